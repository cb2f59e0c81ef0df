#!/usr/bin/env bash
# usage: tools/libexec/user-mode.sh [--cpu CORE] [QEMU_OPTIONS...] PROGRAM [ARGS...]
#
# Runs an ARM program in user mode as the oldest board would: under qemu-arm
# (tools/lib/qemu-user.sh says which) on an ARM9TDMI-class core (ti925t), or on CORE, with uname saying Linux
# 2.6.14, the oldest kernel pllpeek runs on. qemu-arm's own options (-L DIR,
# -strace) may come before PROGRAM. The armv4t preset's tests, the
# benchmark and the user-mode board of tools/emulated-board.sh run the
# release file through it.
set -euo pipefail
source "$(dirname "$0")/../lib/command.sh"
source "$(dirname "$0")/../lib/qemu-user.sh"

option_cpu=ti925t
parse_options +cpu= "$@"
[ ${#arguments[@]} -ne 0 ] || usage_error "give a program to run (see --help)"
exec "$(qemu_user arm)" -cpu "$option_cpu" -r 2.6.14 "${arguments[@]}"
