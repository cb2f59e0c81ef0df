#!/usr/bin/env bash
# usage: tools/setup.sh [--any-system]
#
# Sets up this Debian 12 or 13 machine for pllpeek, then builds it: installs
# the Debian packages the builds and tests need (with sudo unless you are
# root), builds musl for ARMv4T, fetches the plugin header of the installed
# qemu for the watch of the register page and the default emulated board's
# kernel, Debian's (each once, into .deps/), and builds every preset of
# CMakePresets.json. Then tools/emulated-board.sh runs pllpeek on an emulated
# board. The other boards' kernels come when first asked for.
#
#   --any-system  go on where this is not Debian 12 or 13 (another Debian
#                 release, Ubuntu...), which may work
set -euo pipefail
source "$(dirname "$0")/lib/command.sh"

option_any_system=no
parse_options 'any-system' "$@"
[ ${#arguments[@]} -eq 0 ] || usage_error "takes no arguments but --any-system (see --help)"
# shellcheck disable=SC1091 # the machine's own
system=$( (. /etc/os-release && echo "${ID:-} ${VERSION_ID:-}|${PRETTY_NAME:-$ID}") 2>/dev/null ||
    echo "|a system without /etc/os-release")
case ${system%%|*} in
"debian 12" | "debian 13") ;;
*)
    if [ "$option_any_system" = no ]; then
        die "pllpeek sets up on Debian 12 and 13, not on ${system#*|}; tools/setup.sh --any-system tries"
    fi
    ;;
esac
cd "$(dirname "$0")/.."
source tools/lib/apt-failure.sh
source tools/lib/boards.sh
source tools/lib/suite.sh
start=$SECONDS

packages=(cmake make g++ libgtest-dev libbenchmark-dev dpkg-dev xz-utils
          g++-arm-linux-gnueabi gcc-arm-none-eabi qemu-user qemu-system-arm cpio
          g++-arm-linux-gnueabihf man-db python3 shellcheck cmark-gfm bc bison flex curl bzip2
          libglib2.0-dev pkg-config meson ninja-build python3-venv zlib1g-dev)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f '${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
    echo "setup: installing ${#missing[@]} Debian packages (1-2 minutes): ${missing[*]}"
    log=$(mktemp)
    if ! { as_root apt-get update -q && as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"; } >"$log" 2>&1; then
        error "cannot install ${missing[*]}: $(apt_failure "$log")"
        rm -f "$log"
        exit 1
    fi
    rm -f "$log"
fi

tools/libexec/build-musl.sh
tools/libexec/fetch-qemu-plugin-header.sh >/dev/null
board=$(default_board)
tools/libexec/get-kernel.sh "$board"

for preset in $(presets); do
    echo "setup: building the $preset preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$(nproc)" >/dev/null
done
echo "setup: done in $((SECONDS - start)) s; tools/emulated-board.sh runs pllpeek on the emulated board"
