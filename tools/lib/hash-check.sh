# shellcheck shell=bash
# Sourced by the scripts that take a download only as its checksum says it
# is: musl's source, Linux releases, Debian's packages. Every such failure is
# said in one form.

# sha256_of FILE: FILE's sha256.
sha256_of() {
    sha256sum <"$1" | cut -d' ' -f1
}

# check_sha256 FILE WANT WHENCE: nothing where FILE's sha256 is WANT, which
# WHENCE records; else says so, GOT "no such file" where there is none, and
# fails.
check_sha256() {
    local came="no such file"
    [ ! -f "$1" ] || came=$(sha256_of "$1")
    [ "$came" != "$2" ] || return 0
    sha256_mismatch "$2" "$came" "$3"
    return 1
}

# sha256_mismatch WANT GOT WHENCE: the one line that says a file's sha256 is
# GOT, not WANT (a sum, or what it is the sum of), which WHENCE records.
sha256_mismatch() {
    echo "sha256 $1 expected ($3), $2 came"
}
