# shellcheck shell=bash
# Sourced, after checks.sh, by the tests that watch the register page
# (board/common/watch/page_watch.c), as a logic analyser on the bus would:
# what the watch's record must hold.

register_offsets=(0x200 0x204 0x208 0x300 0x304 0x310)
watched_page=0xD8130000

# page_words FILE OFFSET: the six registers' words in FILE, whose page
# begins at OFFSET, in offset order.
page_words() {
    local register
    for register in "${register_offsets[@]}"; do
        od -A n -t u4 -j $(($2 + register)) -N 4 "$1" | tr -d ' '
    done
}

# watched_ok RECORD READS PLLPEEK [WORD...]: the watch's RECORD of a board's
# boot, or of a run on a page file, is whole, and holds READS times
# pllpeek's six loads, one a register in offset order, 32 bits each, from
# user space in PLLPEEK's read_clock_snapshot (in its code, where it is
# stripped; anywhere, where it is position-independent, since where it
# lies is the loader's), each with its register's WORD where the qemu gives
# a value;
# and nothing else: no store, no other access, the kernel's included. A
# record of no access at all, where pllpeek read the page, is a watch that
# does not see it. Says each fault with fail.
watched_ok() {
    local record=$1 reads=$2 pllpeek=$3 code low high access address width value pc by n=0 k want
    shift 3
    if ! [[ $(tail -n 1 "$record" 2>/dev/null) =~ ^watched\ ([0-9]+)$ ]]; then
        fail "the watch's record does not end as a whole one does: $(tail -n 2 "$record" 2>/dev/null | tr '\n' ' ')"
        return
    fi
    if [ "${BASH_REMATCH[1]}" -eq 0 ] && [ "$reads" -ne 0 ]; then
        fail "the watch saw no access at all, where pllpeek read the page: it does not see the page here"
        return
    fi
    # shellcheck disable=SC2016 # awk's fields
    code=$(nm -S --defined-only "$pllpeek" 2>/dev/null | awk '$4 ~ /read_clock_snapshot/ { print $1, $2; exit }'
        readelf -lW "$pllpeek" 2>/dev/null | awk '$1 == "LOAD" && $(NF - 1) ~ /E/ { print substr($3, 3), substr($6, 3) }')
    read -r low high <<<"$code"
    [ -n "$low" ] || { fail "$pllpeek has no code to tell its loads by"; return; }
    low=$((16#$low)) high=$((16#$low + 16#$high))
    if readelf -h "$pllpeek" | grep -q 'Type: *DYN'; then low=0 high=$((1 << 62)); fi
    while read -r access address width value _ pc by; do
        [ "$access" != watched ] || break
        k=$((n % 6)) n=$((n + 1))
        want=${*:k+1:1}
        if [ "$n" -gt $((reads * 6)) ]; then
            fail "access $n to the page is one more than pllpeek's six loads $reads times: $access $address" \
                "$width $value pc $pc $by"
            return
        fi
        if [ "$access $width $by" != "load 32 user" ] || ((address != watched_page + register_offsets[k])) ||
            ((pc < low || pc >= high)) || { [ "$value" != - ] && [ -n "$want" ] && ((value != want)); }; then
            fail "access $n to the page is not pllpeek's load of $(printf '0x%X' $((watched_page + register_offsets[k]))):" \
                "$access $address $width $value pc $pc $by"
            return
        fi
    done <"$record"
    [ "$n" -eq $((reads * 6)) ] || fail "the page was read $n times, want pllpeek's six loads $reads times"
}

# no_user_access RECORD: the watch's RECORD is whole, and holds no access by
# user space: where the page is the kernel's own RAM, the kernel's.
no_user_access() {
    if ! [[ $(tail -n 1 "$1" 2>/dev/null) =~ ^watched\ [0-9]+$ ]]; then
        fail "the watch's record does not end as a whole one does: $(tail -n 2 "$1" 2>/dev/null | tr '\n' ' ')"
    elif grep -q ' user$' "$1"; then
        fail "user space accessed the page: $(grep -m 1 ' user$' "$1")"
    fi
}
