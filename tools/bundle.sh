#!/usr/bin/env bash
# usage: tools/bundle.sh [-o DIR]
#
# Makes pllpeek-VERSION-armv4t.tar.gz in DIR (default dist/) from the armv4t
# build (tools/setup.sh makes it), VERSION the release's from the release's
# own commit, else as git describe names the commit, the release's followed
# by how many commits after it, its hash and -dirty for changes not
# committed (1.1.0-38-g5103688): the stripped executable, its man page, the
# licence and the notices of what it carries, BUILDINFO (how it was made: the
# source commit, the C library and its patches, the Debian packages of the
# compilers, the flags, the executable's sha256) and SHA256SUMS, and prints
# the bundle's sha256, which a release publishes, and the executable's. The
# same sources and packages give the same bytes, on any machine.
#
#   -o DIR  where the bundle goes
set -euo pipefail
source "$(dirname "$0")/lib/command.sh"

option_o=dist
parse_options 'o=' "$@"
[ ${#arguments[@]} -eq 0 ] || usage_error "takes no arguments but -o DIR (see --help)"
[ -n "$option_o" ] || usage_error "-o needs a directory (see --help)"
out=$option_o
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$(dirname "$0")/.."
top=$PWD
build=$top/build/armv4t
[ -f "$build/CMakeCache.txt" ] || die "no armv4t build: run tools/setup.sh first"
cmake --build "$build" --target pllpeek >/dev/null

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cached CMAKE_PROJECT_VERSION)
released=$(cached PLLPEEK_RELEASE_DATE)
# What the bundle is: the release, made from the release's own commit, the
# one that sets its date; else, as git describe names a later commit,
# VERSION-COMMITS-gHASH, with -dirty for changes not committed. The
# executable names the release it comes from, so that it keeps its bytes
# from one release to the next.
described=$version summary="$version ($released)"
if head=$(git rev-parse --short HEAD 2>/dev/null); then
    release=$(git log -1 --format=%H -G'^set\(PLLPEEK_RELEASE_DATE ' -- CMakeLists.txt)
    commits=$(git rev-list --count "${release:-HEAD}..HEAD")
    if [ -z "$release" ] || [ "$commits" -ne 0 ]; then
        described=$version-${release:+$commits-}g$head summary="$described, after release $version ($released)"
    fi
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        described+=-dirty summary="$described, after release $version ($released)"
    fi
fi
name=pllpeek-$described-armv4t

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --strip --prefix "$stage/install" >/dev/null
dir=$stage/$name
mkdir "$dir"
cp "$stage/install/bin/pllpeek" "$stage/install/share/man/man1/pllpeek.1" "$stage"/install/share/doc/pllpeek/* "$dir/"

# The Debian package of each program and library that went into the file.
compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake)
libgcc=$(arm-none-eabi-gcc -march=armv4t -marm -mfloat-abi=soft -print-libgcc-file-name)
parts=("$compiler" "$("$compiler" -print-prog-name=cc1plus)" "$("$compiler" -print-prog-name=as)"
       "$("$compiler" -print-prog-name=ld)" "$libgcc"
       "$(command -v arm-linux-gnueabi-gcc)" "$(arm-linux-gnueabi-gcc -print-prog-name=cc1)")
# shellcheck disable=SC2016 # dpkg-query's fields
packages=$(for part in "${parts[@]}"; do dpkg -S "$(readlink -f "$(command -v "$part" || echo "$part")")"; done |
    cut -d: -f1 | sort -u | xargs dpkg-query -W -f ' ${Package} (= ${Version}),\n' | sed '$ s/,$//')
source=$(git rev-parse HEAD 2>/dev/null || echo unknown)
[ -z "$(git status --porcelain --untracked-files=no 2>/dev/null)" ] || source="$source, with changes not committed"
# Paths inside the tree are written from its top, so that no clone's place shows.
relative() { sed "s|$top/cmake/\.\./||g; s|$top/||g"; }
{
    echo "Format: pllpeek BUILDINFO 1"
    echo "Version: $summary"
    echo "Source: git commit $source"
    echo "Build: cmake --preset armv4t (cmake/armv4t-musl.cmake), then cmake --install --strip"
    echo "Compile-Flags: $(sed -n 's/^CXX_FLAGS = //p' "$build/CMakeFiles/pllpeek.dir/flags.make" | relative)"
    echo "Link-Flags: $(cached CMAKE_EXE_LINKER_FLAGS | relative)"
    echo "C-Library:"
    sed 's/^/ /' "$stage/install/share/doc/pllpeek/musl.source"
    echo "Installed-Build-Depends:"
    echo "$packages"
    echo "Executable-SHA256: $(sha256sum <"$dir/pllpeek" | cut -d' ' -f1)"
} >"$dir/BUILDINFO"
sums=$(cd "$dir" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs sha256sum)
echo "$sums" >"$dir/SHA256SUMS"

# Names sorted, one time and owner for all: the same bytes from the same files.
tar -C "$stage" --sort=name --mtime="$released 00:00Z" --owner=0 --group=0 --numeric-owner \
    --mode=u=rwX,go=rX -cf - "$name" | gzip -n -9 >"$out/$name.tar.gz.new"
mv "$out/$name.tar.gz.new" "$out/$name.tar.gz"
echo "$command_name: $out/$name.tar.gz"
echo "the bundle's sha256, which a release publishes beside it:"
(cd "$out" && sha256sum "$name.tar.gz")
echo "its executable's, BUILDINFO's Executable-SHA256:"
(cd "$dir" && sha256sum pllpeek)
