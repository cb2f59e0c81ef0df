#!/usr/bin/env bash
# musl's source package goes into the build only as patches/musl/musl.hash
# records it: with one of its files changed or missing, tools/libexec/build-musl.sh
# stops before it unpacks anything, in one line that names the file, the
# checksum expected and what came; as recorded, it goes on to build. In a
# copy of the tracked sources with a cache of its own, which holds the source
# package as this machine's cache does; musl's make is a stand-in that only
# says it was reached.
#   pinned_inputs.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
source "$(dirname "$0")/checks.sh"
source "$source_dir/tools/lib/cache.sh"
sources=$pllpeek_cache/sources/musl_1.2.3-1
[ -f "$sources/musl_1.2.3-1.dsc" ] || { echo "FAIL no musl source package in $sources: run tools/setup.sh"; exit 1; }

copy=$tmp/pllpeek-copy
copy_sources "$source_dir" "$copy"
mkdir "$tmp/bin"
printf '#!/bin/sh\necho "make reached"\nexit 1\n' >"$tmp/bin/make"
chmod +x "$tmp/bin/make"
export PLLPEEK_CACHE=$tmp/cache

# try CHANGE [FILE]: builds musl from the source package with CHANGE made
# to FILE in the cache's copy of it: none, append (a byte) or remove.
try() {
    subject="${1} ${2:-}"
    rm -rf "$PLLPEEK_CACHE" && mkdir -p "$PLLPEEK_CACHE/sources" && cp -a "$sources" "$PLLPEEK_CACHE/sources/"
    local entry=$PLLPEEK_CACHE/sources/musl_1.2.3-1
    case $1 in
    append) echo >>"$entry/$2" ;;
    remove) rm "$entry/$2" ;;
    esac
    came="no such file"
    [ ! -f "$entry/${2:-none}" ] || came=$(sha256sum <"$entry/$2" | cut -d' ' -f1)
    (cd "$copy" && PATH=$tmp/bin:$PATH tools/libexec/build-musl.sh) >"$tmp/out" 2>"$tmp/err"
    status=$?
}

try none
grep -qx "make reached" "$tmp/out" "$tmp/err" || fail "does not build: $(cat "$tmp/out" "$tmp/err")"

while read -r change file; do
    try "$change" "$file"
    [ "$status" -eq 1 ] || fail "status $status, want 1"
    grep -q "make reached" "$tmp/out" "$tmp/err" && fail "builds from it"
    checksum=$(awk -v f="$file" '$1 == "sha256" && $3 == f { print $2 }' "$copy/patches/musl/musl.hash")
    want="build-musl.sh: $file: sha256 $checksum expected (patches/musl/musl.hash), $came came"
    [ "$(cat "$tmp/err")" = "$want" ] || fail "want the one line '$want', got: $(cat "$tmp/err")"
done <<'EOF'
append musl_1.2.3.orig.tar.gz
append musl_1.2.3-1.debian.tar.xz
remove musl_1.2.3-1.dsc
EOF

finish "pinned input checks" "musl's source package builds as patches/musl/musl.hash records it, and stops in one line otherwise"
