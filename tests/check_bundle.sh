#!/usr/bin/env bash
# Checks the release bundle (tools/bundle.sh): made twice, the same bytes;
# its executable the installed, stripped one of this build; its checksums
# right, and the bundle's and the executable's printed; its BUILDINFO true
# of this machine (the Debian packages' versions, the C library's source and
# patches, the executable's sha256); one owner and one time for every file;
# the release named alike by the executable and the changelog; and the
# bundle named as git describe names its commit from a tag at the release's,
# the one that sets its date: in this tree, in a tree whose one commit is
# the release's, and in one of a commit after it.
#   check_bundle.sh SOURCE_DIR BUILD_DIR
set -uo pipefail

source_dir=$1 build=$2
source "$(dirname "$0")/checks.sh"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
released=$(sed -n 's/^PLLPEEK_RELEASE_DATE:INTERNAL=//p' "$build/CMakeCache.txt")
# described TREE: what git describe names TREE's commit, in a clone with a
# tag of the version at the release's commit, -dirty where the tree has
# changes not committed.
described() {
    local clone=$tmp/described release
    rm -rf "$clone" && git clone -q "$1" "$clone"
    release=$(git -C "$clone" log -1 --format=%H -G'^set\(PLLPEEK_RELEASE_DATE ' -- CMakeLists.txt)
    git -C "$clone" tag "$version" "$release"
    echo "$(git -C "$clone" describe --tags)$([ -z "$(git -C "$1" status --porcelain --untracked-files=no)" ] || echo -dirty)"
}
name=pllpeek-$(described "$source_dir")-armv4t
for copy in first second; do
    "$source_dir/tools/bundle.sh" -o "$tmp/$copy" >"$tmp/$copy.log" 2>&1 ||
        { echo "FAIL bundle.sh: $(cat "$tmp/$copy.log")"; exit 1; }
done
bundle=$tmp/first/$name.tar.gz
[ -f "$bundle" ] || { echo "FAIL no $name.tar.gz: $(cat "$tmp/first.log")"; exit 1; }
cmp -s "$bundle" "$tmp/second/$name.tar.gz" || fail "two bundles of the same build differ"
grep -qx "$(sha256sum <"$bundle" | cut -d' ' -f1)  $name.tar.gz" "$tmp/first.log" ||
    fail "does not print the bundle's sha256: $(cat "$tmp/first.log")"

listing=$(tar -tvzf "$bundle")
[ "$(tar -tzf "$bundle")" = "$(tar -tzf "$bundle" | LC_ALL=C sort)" ] || fail "names not sorted: $listing"
bad=$(awk -v date="$released" '$2 != "0/0" || $4 != date || $5 != "00:00"' <<<"$listing")
[ -z "$bad" ] || fail "entries with another owner or time than 0/0 and $released 00:00: $bad"

tar -xzf "$bundle" -C "$tmp" || { echo "FAIL cannot unpack $bundle"; exit 1; }
dir=$tmp/$name
want_files="BUILDINFO LICENSE SHA256SUMS libgcc.copyright musl.copyright musl.source pllpeek pllpeek.1"
files=$(find "$dir" -mindepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$files" = "$want_files " ] || fail "files: $files"
(cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold"
[ "$(wc -l <"$dir/SHA256SUMS")" -eq 7 ] || fail "SHA256SUMS does not name every other file"
grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$dir/libgcc.copyright" ||
    fail "libgcc.copyright does not give the GCC Runtime Library Exception under which the file carries libgcc"

cmake --install "$build" --strip --prefix "$tmp/installed" >/dev/null || fail "cannot install the build"
cmp -s "$dir/pllpeek" "$tmp/installed/bin/pllpeek" || fail "the bundle's executable is not the installed one"
strings "$dir/pllpeek" | grep -qx "pllpeek $version" || fail "strings finds no 'pllpeek $version'"
grep -qx "## $version — $released" "$source_dir/CHANGELOG.md" ||
    fail "CHANGELOG.md has no section '## $version — $released'"

info=$dir/BUILDINFO
field() { sed -n "s/^$1: //p" "$info"; }
summary="${name#pllpeek-}" && summary=${summary%-armv4t}
if [ "$summary" = "$version" ]; then summary+=" ($released)"; else summary+=", after release $version ($released)"; fi
[ "$(field Version)" = "$summary" ] || fail "BUILDINFO's version: $(field Version), want $summary"
grep -qx "$(field Executable-SHA256)  pllpeek" "$tmp/first.log" ||
    fail "does not print the executable's sha256: $(cat "$tmp/first.log")"
[ "$(field Executable-SHA256)" = "$(sha256sum <"$dir/pllpeek" | cut -d' ' -f1)" ] ||
    fail "BUILDINFO's Executable-SHA256 is not the executable's"
[[ $(field Source) == "git commit $(git -C "$source_dir" rev-parse HEAD)"* ]] ||
    fail "BUILDINFO's source is not this commit: $(field Source)"
diff <(sed -n '/^C-Library:/,/^[^ ]/ s/^ //p' "$info") "$source_dir/.deps/musl-armv4t/share/doc/musl/source" ||
    fail "BUILDINFO's C library is not the one built here"
packages=$(sed -n '/^Installed-Build-Depends:/,/^[^ ]/ s/^ \([^ ]*\) (= \(.*\)),*$/\1 \2/p' "$info")
for want in 'g[+][+]-[0-9]+-arm-linux-gnueabi' binutils-arm-linux-gnueabi gcc-arm-none-eabi; do
    grep -Eq "^$want " <<<"$packages" || fail "BUILDINFO does not name $want"
done
while read -r package recorded; do
    installed=$(dpkg-query -W -f '${Version}' "$package" 2>/dev/null)
    [ "$recorded" = "$installed" ] || fail "BUILDINFO has $package $recorded, this machine ${installed:-none}"
done <<<"$packages"

# A tree whose one commit is the release's, then one of a commit after it,
# each with this build, which is the same executable.
release_tree=$tmp/release-tree
copy_sources "$source_dir" "$release_tree"
mkdir -p "$release_tree/build" && ln -s "$build" "$release_tree/build/armv4t"
git -C "$release_tree" init -q && git -C "$release_tree" add -A &&
    git -C "$release_tree" -c user.name=test -c user.email=test@invalid commit -q -m "Release $version"
for commit in release after; do
    if [ "$commit" = after ]; then
        echo "a line after the release" >>"$release_tree/README.md"
        git -C "$release_tree" -c user.name=test -c user.email=test@invalid commit -q -am "After the release"
    fi
    subject="a bundle of the $commit commit"
    want=pllpeek-$(described "$release_tree")-armv4t
    [ "$commit" = after ] || [ "$want" = "pllpeek-$version-armv4t" ] || fail "git describes the release as $want"
    "$release_tree/tools/bundle.sh" -o "$tmp/$commit" >"$tmp/$commit.log" 2>&1 || fail "bundle.sh: $(cat "$tmp/$commit.log")"
    [ -f "$tmp/$commit/$want.tar.gz" ] || fail "not $want.tar.gz: $(ls "$tmp/$commit")"
done
subject=''

finish "bundle checks" "$name.tar.gz: the same bytes twice, $(sha256sum <"$bundle" | cut -c1-16)...;\
 its executable installed here, BUILDINFO true of this machine"
