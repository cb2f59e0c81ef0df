#!/usr/bin/env bash
# Sets up a Debian 12 machine for pllpeek: the packages its builds and tests
# need, musl for ARMv4T, the kernel and busybox of the emulated board, and
# the native, sanitizer and ARMv4T builds.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ libgtest-dev libbenchmark-dev dpkg-dev xz-utils
          g++-arm-linux-gnueabi gcc-arm-none-eabi qemu-user qemu-system-arm cpio
          g++-arm-linux-gnueabihf man-db)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f '${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

tools/build-musl.sh
tools/fetch-kernel-board.sh

for preset in host sanitize armv4t; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$(nproc)"
done
