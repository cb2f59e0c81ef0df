#!/usr/bin/env bash
# Shows that the product's bytes do not depend on where its sources lie: a
# copy of the tracked sources, in a directory of another name and depth,
# builds its own musl from the same Debian source package and the product with
# the armv4t preset. Its executable, unstripped and installed stripped, must
# be this tree's, byte for byte.
#   reproducible.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -uo pipefail

source_dir=$1 build=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/checks.sh"

# The copy's place stays the same from run to run, so that its musl, once
# built, comes from the cache of builds (tools/libexec/build-musl.sh).
copy=$work/elsewhere/at/another/depth/pllpeek-copy
rm -rf "$copy" && mkdir -p "$copy/.deps"
copy_sources "$source_dir" "$copy"
# The copy fetches through this tree's apt state instead of one of its own.
ln -s "$source_dir/.deps/apt" "$copy/.deps/apt"

# How far musl's build got, and the preset's: the objects each has made.
objects() { find "$@" -name '*.o' 2>/dev/null | wc -l; }
musl_progress() { echo "its scratch tree held $(objects "$copy"/.deps/musl-build.*) of musl's objects"; }
preset_progress() { echo "it had made $(objects "$copy/build/armv4t") objects"; }

# Each limit is ten times what the step takes on a quiet machine (doc/measured.md).
cd "$copy" || exit 1
within 250 "$tmp/musl.log" "the copy's musl build" musl_progress tools/libexec/build-musl.sh ||
    { echo "FAIL the copy's musl does not build:"; tail -n 20 "$tmp/musl.log"; exit 1; }
grep '^musl: ' "$tmp/musl.log"
within 120 "$tmp/build.log" "the copy's armv4t preset to build" preset_progress bash -c \
    'cmake --preset armv4t -DBUILD_TESTING=OFF -DPLLPEEK_BENCHMARKS=OFF -DPLLPEEK_ARMV4T_CHECKS=OFF &&
     cmake --build --preset armv4t' ||
    { echo "FAIL the copy does not build:"; tail -n 20 "$tmp/build.log"; exit 1; }
cd "$tmp" || exit 1

cmp "$build/pllpeek" "$copy/build/armv4t/pllpeek" || fail "the unstripped executables differ"
if ! { cmake --install "$build" --strip --prefix "$tmp/here" &&
    cmake --install "$copy/build/armv4t" --strip --prefix "$tmp/copy"; } >/dev/null; then
    fail "cannot install"
fi
cmp "$tmp/here/bin/pllpeek" "$tmp/copy/bin/pllpeek" || fail "the installed executables differ"

finish "reproducibility checks" "the same bytes from $source_dir and $copy:
$(sha256sum "$build/pllpeek" | cut -c1-16)... unstripped, $(sha256sum "$tmp/here/bin/pllpeek" | cut -c1-16)... installed"
