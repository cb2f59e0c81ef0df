#!/usr/bin/env bash
# Boots the emulated board with a real kernel: Debian 12's ARM multiplatform
# kernel on qemu's virt board (a Cortex-A15, an ARMv7 core; virt has no older
# one), with a register page at physical address 0xD8130000. An initramfs
# holds pllpeek as /pllpeek, busybox and tools/kernel-board-init.sh, which
# runs what RUNS lists, a line each:  run NAME [--user board] COMMAND [ARGS]
# Needs no root: the init mounts devtmpfs for its device nodes.
#   kernel-board.sh [--memory SIZE] [--append ARGS] [--ram-file FILE]
#                   PLLPEEK PAGE RUNS RESULTS
# PAGE is the 4096-byte register page. RESULTS, a directory, receives
# console.log and, per run, NAME.stdout, NAME.stderr, NAME.kernel (the
# kernel's log during the run) and NAME.status.
#   --memory SIZE    emulated memory, default 3G: the page's address is memory
#                    to the emulator (1G leaves nothing there)
#   --append ARGS    kernel arguments, default mem=256M: the kernel keeps its
#                    RAM below the page and maps the page like a device
#   --ram-file FILE  back the emulated memory with FILE, which keeps what the
#                    board's memory held when it powered off
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
board=$here/../.deps/kernel-board

memory=3G
append=mem=256M
ram_file=
while [[ ${1:-} == --* ]]; do
    [ $# -ge 2 ] || { echo "$0: $1 needs a value" >&2; exit 2; }
    case $1 in
    --memory) memory=$2 ;;
    --append) append=$2 ;;
    --ram-file) ram_file=$2 ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
if [ $# -ne 4 ]; then
    echo "usage: $0 [--memory SIZE] [--append ARGS] [--ram-file FILE] PLLPEEK PAGE RUNS RESULTS" >&2
    exit 2
fi
pllpeek=$1 page=$2 runs=$3 results=$4
if [ ! -f "$board/vmlinuz" ]; then
    echo "$0: no kernel in $board; run tools/setup.sh first" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,dev,etc,proc,tmp}
cp "$board/busybox" "$root/bin/busybox"
cp "$here/kernel-board-init.sh" "$root/init"
cp "$pllpeek" "$root/pllpeek"
cp "$runs" "$root/runs"
chmod 0755 "$root/init" "$root/pllpeek" "$root/bin/busybox"
printf '%s\n' root:x:0:0:root:/:/bin/sh board:x:1000:1000:board:/tmp:/bin/sh >"$root/etc/passwd"
printf '%s\n' root:x:0: kmem:x:15: board:x:1000: >"$root/etc/group"
(cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet) >"$work/initramfs"

machine=()
if [ -n "$ram_file" ]; then
    machine=(-object "memory-backend-file,id=ram,size=$memory,mem-path=$ram_file,share=on"
             -machine memory-backend=ram)
fi
mkdir -p "$results"
console=$results/console.log
# A board that hangs is powered off after a minute; panic=-1 turns a kernel
# panic into a reset, which -no-reboot turns into qemu's exit.
timeout 60 qemu-system-arm -M virt -cpu cortex-a15 -m "$memory" "${machine[@]}" \
    -nographic -no-reboot -nic none \
    -kernel "$board/vmlinuz" -initrd "$work/initramfs" \
    -append "console=ttyAMA0 loglevel=1 panic=-1 $append" \
    -device "loader,file=$page,addr=0xD8130000,force-raw=on" \
    </dev/null 2>"$work/qemu.err" | tr -d '\r' >"$console" || true

if ! grep -qx '@@board done' "$console"; then
    echo "$0: the board did not finish its runs; its console ends:" >&2
    tail -n 15 "$console" "$work/qemu.err" >&2
    exit 1
fi
sed -n 's/^@@run \([^ ]*\) status \([0-9]*\)$/\1 \2/p' "$console" | while read -r name status; do
    for stream in stdout stderr kernel; do
        sed -n "s/^@@run $name $stream //p" "$console" | base64 -d >"$results/$name.$stream"
    done
    echo "$status" >"$results/$name.status"
done
