#!/bin/busybox sh
# The init of the emulated board with a real kernel. It runs what /runs
# lists and reports each run on the console in lines the host picks out of
# the boot messages:
#   @@run NAME stdout|stderr|kernel BASE64   (the kernel's log during the run)
#   @@run NAME status N
# and then "@@board done" before it powers the board off.
/bin/busybox mount -t proc proc /proc
/bin/busybox --install -s /bin
export PATH=/bin
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
# As a board's udev leaves it: root may read and write, the kmem group read.
chgrp kmem /dev/mem && chmod 0640 /dev/mem

report() {
    base64 "$3" | sed "s/^/@@run $1 $2 /"
}

# run NAME [--user USER] COMMAND [ARGS...]
run() {
    name=$1
    shift
    dmesg -c >/dev/null
    if [ "$1" = --user ]; then
        user=$2
        shift 2
        su "$user" -c "$*" >/tmp/stdout 2>/tmp/stderr
    else
        "$@" >/tmp/stdout 2>/tmp/stderr
    fi
    status=$?
    dmesg -c >/tmp/kernel
    report "$name" stdout /tmp/stdout
    report "$name" stderr /tmp/stderr
    report "$name" kernel /tmp/kernel
    echo "@@run $name status $status"
}

. /runs
echo "@@board done"
poweroff -f
