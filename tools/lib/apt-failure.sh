# shellcheck shell=bash
# Sourced by the scripts that run apt.

# apt_failure LOG: one line from apt's messages in LOG: what it could not
# fetch and why, or else its first error.
apt_failure() {
    local said
    said=$(sed -n 's/^[EW]: Failed to fetch \([^ ]*\)  *\(.*\)$/cannot fetch \1: \2/p' "$1" | head -n 1)
    [ -n "$said" ] || said=$(sed -n 's/^E: //p' "$1" | head -n 1)
    echo "${said:-apt failed and gave no reason}"
}
