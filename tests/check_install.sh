#!/usr/bin/env bash
# Installs a build as a package build would, into a staging tree with
# DESTDIR and --strip under the prefix /usr, and checks the tree: exactly the
# files given, a stripped executable that names its version to strings, a man
# page that renders cleanly with every section and the version in its footer.
#   check_install.sh BUILD_DIR STAGE FILE...   (FILEs relative to /usr)
set -uo pipefail

build=$1 stage=$2
shift 2
source "$(dirname "$0")/checks.sh"

rm -rf "$stage"
if ! out=$(DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip 2>&1); then
    echo "FAIL install: $out"
    exit 1
fi

tree=$(cd "$stage/usr" && find . -type f -printf '%P\n' | sort)
want=$(printf '%s\n' "$@" | sort)
[ "$tree" = "$want" ] || fail "installed files:"$'\n'"$tree"$'\n'"want:"$'\n'"$want"

executable=$stage/usr/bin/pllpeek
[ -x "$executable" ] || fail "no executable bin/pllpeek"
readelf -S "$executable" 2>/dev/null | grep -q '\.symtab' && fail "bin/pllpeek is not stripped"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
strings "$executable" | grep -x "pllpeek $version" >/dev/null || fail "strings finds no 'pllpeek $version' in bin/pllpeek"

man_page=$stage/usr/share/man/man1/pllpeek.1
page=$(MANWIDTH=80 man --warnings -l "$man_page" 2>"$stage.man-warnings")
[ -s "$stage.man-warnings" ] && fail "the man page renders with warnings: $(cat "$stage.man-warnings")"
rm -f "$stage.man-warnings"
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES NOTES EXAMPLE; do
    grep -q "^$section\$" <<<"$page" || fail "the man page has no $section section"
done
released=$(sed -n 's/^PLLPEEK_RELEASE_DATE:INTERNAL=//p' "$build/CMakeCache.txt")
[[ $(tail -n 1 <<<"$page") == *"pllpeek $version"*"$released"* ]] ||
    fail "the man page's footer does not show pllpeek $version of $released: $(tail -n 1 <<<"$page")"

finish "install checks" "installed: $(tr '\n' ' ' <<<"$tree")"
