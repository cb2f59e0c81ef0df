#!/usr/bin/env bash
# A board is read once, whole, by tools/lib/boards.sh, and a wrong line
# stops the command that reads it there, in one line that names the file and
# the line. In a copy of the tracked sources, a board of the test's own that
# shares lines with another through files that include each other: each
# include and each path is read from the file that names it, the lists
# (config+=, patches+=) add up in order, a later line wins over an earlier
# one, and the kernel line is taken apart. Then each kind of wrong line, a
# case a line, through tools/libexec/get-kernel.sh, which reads the board
# before anything else.
#   load_board.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
source "$(dirname "$0")/checks.sh"
copy=$tmp/pllpeek-copy
copy_sources "$source_dir" "$copy"

# The shared files: one that includes its neighbour by its bare name, each
# with a fragment and a patch of its own folder.
shared=$copy/board/common/test-shared
mkdir -p "$shared" "$copy/board/test-board"
printf '%s\n' "include=inner.conf" "config+=outer.config" "patches+=*.patch" "memory=1G" >"$shared/outer.conf"
printf '%s\n' "machine=integratorcp arm926" "ram_start=0x80000000" "memory=2G" "kernel_ram=256M" \
    "config+=inner.config" >"$shared/inner.conf"
touch "$shared/inner.config" "$shared/outer.config" "$shared/0002-second.patch" "$shared/0001-first.patch" \
    "$copy/board/test-board/own.config" "$copy/board/test-board/linux-9.9.hash"
# write_board LINE...: the test's board.conf, of those lines.
write_board() { printf '%s\n' "$@" >"$copy/board/test-board/board.conf"; }
good=("about=the test's board, Linux 9.9, old ABI" "include=../common/test-shared/outer.conf"
      "kernel=release linux-9.9.hash" "config+=own.config")

subject="a board of shared lines"
write_board "${good[@]}"
# shellcheck disable=SC2016 # the inner shell expands these
read_back=$(cd "$copy" && bash -c 'source tools/lib/boards.sh && load_board test-board &&
    printf "%s\n" "$board_kernel_from $board_kernel_pins $board_linux_version" "$board_memory $board_machine_name $board_cpu" \
        "${board_config[@]}" "${board_patches[@]}"' 2>&1)
want="release $copy/board/test-board/linux-9.9.hash 9.9
1G integratorcp arm926
$shared/inner.config
$shared/outer.config
$copy/board/test-board/own.config
$shared/0001-first.patch
$shared/0002-second.patch"
[ "$read_back" = "$want" ] || fail "read as: $(diff <(echo "$want") <(echo "$read_back"))"

# Each wrong line: the case, the line that replaces the good board's line N
# (0: a line added), and the one message. The board.conf in the message is
# the test board's unless the case names another.
#   case                         | N | line                                      | message
trim() { sed 's/^ *//; s/ *$//' <<<"$1"; }
while IFS='|' read -r name n line message; do
    subject=$(trim "$name") n=$(trim "$n") line=$(trim "$line") message=$(trim "$message")
    lines=("${good[@]}")
    if [ "$n" -eq 0 ]; then lines+=("$line"); else lines[n - 1]=$line; fi
    write_board "${lines[@]}"
    (cd "$copy" && tools/libexec/get-kernel.sh test-board) </dev/null >"$tmp/out" 2>"$tmp/err"
    status=$?
    [ "$status" -eq 2 ] || fail "status $status, want 2"
    [ "$(cat "$tmp/err")" = "get-kernel.sh: $message" ] || fail "want the one line '$message', got: $(cat "$tmp/err")"
    [ -s "$tmp/out" ] && fail "says on stdout: $(cat "$tmp/out")"
done <<'EOF'
a misspelt kind of kernel    | 3 | kernel=debian-sorce linux-source-7.2          | board/test-board/board.conf, line 3: kernel=debian-sorce linux-source-7.2: not debian-image PACKAGE SERIES, debian-source PACKAGE or release PINS
a source without its series  | 3 | kernel=debian-source linux-source             | board/test-board/board.conf, line 3: kernel=debian-source linux-source: not a linux-source-X.Y
an image without its series  | 3 | kernel=debian-image linux-image-armmp         | board/test-board/board.conf, line 3: kernel=debian-image linux-image-armmp: not debian-image PACKAGE SERIES, debian-source PACKAGE or release PINS
pins that are not there      | 3 | kernel=release linux-9.8.hash                 | board/test-board/board.conf, line 3: kernel=release linux-9.8.hash: no file board/test-board/linux-9.8.hash
pins of no release           | 3 | kernel=release own.config                     | board/test-board/board.conf, line 3: kernel=release own.config: pins a file not named linux-VERSION.hash
a missing include            | 2 | include=../common/test-shared/outr.conf       | board/test-board/board.conf, line 2: include=../common/test-shared/outr.conf: no file board/common/test-shared/outr.conf
an include from the board's  | 2 | include=outer.conf                            | board/test-board/board.conf, line 2: include=outer.conf: no file board/test-board/outer.conf
a missing fragment           | 4 | config+=own.confg                             | board/test-board/board.conf, line 4: config+=own.confg: no file own.confg in board/test-board
a pattern that finds none    | 0 | patches+=*.diff                               | board/test-board/board.conf, line 5: patches+=*.diff: no file *.diff in board/test-board
a list set as one value      | 4 | config=own.config                             | board/test-board/board.conf, line 4: not one of include about default kernel config+ patches+ cc dtb machine ram_start ram_region memory kernel_ram append: config=own.config
an unknown setting           | 0 | colour=red                                    | board/test-board/board.conf, line 5: not one of include about default kernel config+ patches+ cc dtb machine ram_start ram_region memory kernel_ram append: colour=red
an about of another Linux    | 1 | about=the test's board, Linux 9.99            | board/test-board/board.conf, line 1: its about line does not name its kernel, Linux 9.9
a machine without its core   | 0 | machine=integratorcp                          | board/test-board/board.conf, line 5: machine=integratorcp: not qemu's MACHINE and CPU
a board that includes itself | 2 | include=board.conf                            | board/test-board/board.conf, line 2: include=board.conf: includes nest more than 8 deep
EOF

subject="a setting that none of its lines gives"
write_board "about=the test's board, Linux 9.9" "kernel=release linux-9.9.hash"
(cd "$copy" && tools/libexec/get-kernel.sh test-board) </dev/null >/dev/null 2>"$tmp/err"
[ "$(cat "$tmp/err")" = "get-kernel.sh: board/test-board/board.conf has no machine" ] ||
    fail "want the one line naming it, got: $(cat "$tmp/err")"

finish "board reading checks" \
    "a board is read whole, each path from the file that names it, and a wrong line is refused where it is written"
