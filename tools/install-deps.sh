#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

packages=(cmake ninja-build g++ clang-14 lld-14 llvm-14 python3 libgtest-dev libgmock-dev libssl-dev
          libclang-rt-14-dev qemu-system-arm u-boot-qemu mtools dosfstools fdisk pciutils dmidecode
          libefiboot-dev acpica-tools libslirp-dev iproute2 tcpdump iputils-ping)

# An independent encoder of crafted datagrams for the network cases (run on Debian's python3).
packages+=(python3-scapy)

# The DHCP and DNS server of the network cases.
packages+=(dnsmasq-base)

# What some tests compare with: xxd's hex dump, man's rendering of a help page.
packages+=(man-db xxd)

# The iSCSI peer of the network cases (tgtd) and libiscsi's tools that check it.
packages+=(tgt libiscsi-bin)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# No recommended packages: those of qemu-system-arm are prebuilt firmware.
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
