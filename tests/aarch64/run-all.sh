#!/usr/bin/env bash
# Runs every AArch64 image test under U-Boot's UEFI in QEMU (and the hostfw halves).
#   tests/aarch64/run-all.sh AARCH64_IMAGES HOST_BUILD [CASE...]
# AARCH64_IMAGES: the images linked for the virt board's PL011 (build/aarch64/images-qemu).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if ! command -v qemu-system-aarch64 >/dev/null || ! command -v mcopy >/dev/null ||
   ! command -v sfdisk >/dev/null || [ ! -f /usr/lib/u-boot/qemu_arm64/u-boot.bin ]; then
  "$here/../../tools/install-deps.sh"
fi

exec python3 "$here/run_tests.py" "$@"
