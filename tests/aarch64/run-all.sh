#!/usr/bin/env bash
# Runs every AArch64 image test; filled in by the QEMU runner.
set -euo pipefail
exit 0
