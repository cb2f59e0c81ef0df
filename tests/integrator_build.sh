#!/usr/bin/env bash
# Builds pllpeek as a board team would: a toolchain file that names nothing
# but their cross compiler, a plain configure without tests, an install into
# a staging tree. Checks the tree and the man page, runs the report cases on
# the installed executable under qemu-arm with the toolchain's libraries,
# and shows that a dynamically linked build is one option away.
#   integrator_build.sh CROSS_CXX
set -uo pipefail

cxx=$1
here=$(cd "$(dirname "$0")" && pwd)
source=$(dirname "$here")
source "$here/checks.sh"
machine=$("$cxx" -dumpmachine)
# The cross compiler's own libraries: a Debian cross compiler has none in
# its sysroot, /, but in /usr/TARGET.
sysroot=$("$cxx" -print-sysroot)
[ -n "$sysroot" ] && [ "$sysroot" != / ] || sysroot=/usr/$machine

cat >"$tmp/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CXX_COMPILER $cxx)
EOF

# build NAME [CONFIGURE ARGS...]: configures and builds in $tmp/NAME.build.
build() {
    local name=$1
    shift
    {
        cmake -S "$source" -B "$tmp/$name.build" -DCMAKE_TOOLCHAIN_FILE="$tmp/toolchain.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" &&
            cmake --build "$tmp/$name.build" -j"$(nproc)"
    } >"$tmp/$name.log" 2>&1 || { fail "$name build:"; tail -n 20 "$tmp/$name.log"; return 1; }
}

if build static; then
    bash "$here/check_install.sh" "$tmp/static.build" "$tmp/static" \
        bin/pllpeek share/man/man1/pllpeek.1 share/doc/pllpeek/LICENSE || fail "the installed tree"
    elf=$(readelf -hlW "$tmp/static/usr/bin/pllpeek")
    grep -q 'Machine: *ARM$' <<<"$elf" || fail "the installed executable is not ARM"
    grep -q INTERP <<<"$elf" && fail "the default build is not static"
    bash "$here/end_to_end.sh" --only report qemu-arm -L "$sysroot" "$tmp/static/usr/bin/pllpeek" ||
        fail "the installed executable reports register pages wrongly"
fi

if build dynamic -DPLLPEEK_STATIC=OFF; then
    bash "$here/check_install.sh" "$tmp/dynamic.build" "$tmp/dynamic" \
        bin/pllpeek share/man/man1/pllpeek.1 share/doc/pllpeek/LICENSE >/dev/null || fail "the installed tree"
    readelf -lW "$tmp/dynamic/usr/bin/pllpeek" | grep -q INTERP ||
        fail "PLLPEEK_STATIC=OFF still links statically"
    bash "$here/end_to_end.sh" --only core qemu-arm -L "$sysroot" "$tmp/dynamic/usr/bin/pllpeek" ||
        fail "the dynamically linked executable fails"
fi

finish "integrator build checks" "the $machine toolchain builds, installs and runs pllpeek"
