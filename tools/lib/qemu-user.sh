# shellcheck shell=bash
# Sourced by the scripts and tests that run a program in user mode.

# qemu_user TARGET: the qemu-TARGET to run it under (arm, or the machine's
# own for a native program): the one that tools/libexec/build-qemu-user.sh
# built where the installed one cannot load plugins, else the installed one.
qemu_user() {
    local built
    built=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/.deps/qemu-user/bin/qemu-$1
    if [ -x "$built" ]; then echo "$built"; else echo "qemu-$1"; fi
}
