#!/usr/bin/env bash
# Runs every AArch64 image test under U-Boot's UEFI in QEMU (and the hostfw halves).
#   tests/aarch64/run-all.sh AARCH64_IMAGES HOST_BUILD [CASE...]
# AARCH64_IMAGES must be built with -DFW_DEBUG_PORT_BASE=0x09000000 (the virt board's PL011).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if ! command -v qemu-system-aarch64 >/dev/null || ! command -v mcopy >/dev/null ||
   ! command -v sfdisk >/dev/null || [ ! -f /usr/lib/u-boot/qemu_arm64/u-boot.bin ]; then
  "$here/../../tools/install-deps.sh"
fi

exec python3 "$here/run_tests.py" "$@"
