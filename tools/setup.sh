#!/usr/bin/env bash
# Sets up a Debian 12 machine for pllpeek: the packages its builds and tests
# need, musl for ARMv4T, the kernel of the emulated board, and the native,
# sanitizer and ARMv4T builds. A few minutes, most of them musl's build.
# The ARM9 board's kernels take longer: they are built when first asked for
# (tools/emulated-board.sh --kernel=arm9-oabi, tools/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

packages=(cmake make g++ libgtest-dev libbenchmark-dev dpkg-dev xz-utils
          g++-arm-linux-gnueabi gcc-arm-none-eabi qemu-user qemu-system-arm cpio
          g++-arm-linux-gnueabihf man-db python3 shellcheck bc bison flex)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f '${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
    echo "setup: installing ${#missing[@]} Debian packages (1-2 minutes): ${missing[*]}"
    as_root apt-get update -q >/dev/null
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

tools/build-musl.sh
tools/fetch-kernel-board.sh

for preset in host sanitize armv4t; do
    echo "setup: building the $preset preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$(nproc)" >/dev/null
done
echo "setup: done in $((SECONDS - start)) s; tools/emulated-board.sh runs pllpeek on the emulated board"
