#!/usr/bin/env bash
# Builds pllpeek as board teams would: a toolchain file that names nothing
# but their cross compiler, a plain configure without a build type or tests,
# an install into a staging tree; static by default and dynamically linked
# with one option. pllpeek's own objects carry no unwind tables and ask for
# no personality routine, whatever the toolchain, so that its code brings
# no unwinder into a static file (their C library may bring one of its own).
# - With Debian's armhf compiler: the tree and the man page are checked, and
#   the report cases run on the installed executables under qemu-arm with the
#   toolchain's libraries.
# - With Debian's armel compiler (glibc for ARMv5TE): the executables meet
#   tools/emulated-board.sh, which runs the static one on a real kernel and
#   turns each away with one line and status 2 where it cannot run it.
#   integrator_build.sh ARMHF_CXX ARMEL_CXX
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source=$(dirname "$here")
board=$source/tools/emulated-board.sh
source "$here/checks.sh"
source "$here/report_model.sh"

# build NAME CXX [CONFIGURE ARGS...]: configures and builds in $tmp/NAME.build
# with a toolchain file naming CXX alone, and installs into $tmp/NAME.
build() {
    local name=$1 cxx=$2
    shift 2
    printf '%s\n' "set(CMAKE_SYSTEM_NAME Linux)" "set(CMAKE_SYSTEM_PROCESSOR arm)" \
        "set(CMAKE_CXX_COMPILER $cxx)" >"$tmp/$name.cmake"
    {
        cmake -S "$source" -B "$tmp/$name.build" -DCMAKE_TOOLCHAIN_FILE="$tmp/$name.cmake" \
            -DBUILD_TESTING=OFF "$@" &&
            cmake --build "$tmp/$name.build" -j"$(nproc)"
    } >"$tmp/$name.log" 2>&1 || { fail "$name build:"; tail -n 20 "$tmp/$name.log"; return 1; }
    grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$tmp/$name.build/CMakeCache.txt" ||
        fail "$name: a build without a build type is not Release"
    local objects object
    objects=("$tmp/$name.build"/CMakeFiles/pllpeek{,_core}.dir/src/*.o)
    if [ ! -f "${objects[0]}" ] || [ ! -f "${objects[3]:-}" ]; then
        fail "$name: pllpeek's four objects are not where CMake puts them"
    fi
    for object in "${objects[@]}"; do
        readelf -SW "$object" | grep -Eq '\.ARM\.ex(idx|tab)|\.eh_frame' &&
            fail "$name: ${object##*/} carries unwind tables"
        readelf -sW "$object" | grep -Eq ' UND (__aeabi_unwind_cpp_pr|__gxx_personality)' &&
            fail "$name: ${object##*/} asks for a personality routine"
    done
    bash "$here/check_install.sh" "$tmp/$name.build" "$tmp/$name" \
        bin/pllpeek share/man/man1/pllpeek.1 share/doc/pllpeek/LICENSE >"$tmp/$name.install" ||
        { fail "$name: the installed tree"; cat "$tmp/$name.install"; }
}

# The armhf toolchain: the installed executables under qemu-arm.
armhf=$1
sysroot=$("$armhf" -print-sysroot)
# A Debian cross compiler has its libraries not in its sysroot, /, but in /usr/TARGET.
[ -n "$sysroot" ] && [ "$sysroot" != / ] || sysroot=/usr/$("$armhf" -dumpmachine)
if build armhf-static "$armhf"; then
    elf=$(readelf -hlW "$tmp/armhf-static/usr/bin/pllpeek")
    grep -q 'Machine: *ARM$' <<<"$elf" || fail "the installed executable is not ARM"
    grep -q INTERP <<<"$elf" && fail "the default build is not static"
    bash "$here/end_to_end.sh" --only report qemu-arm -L "$sysroot" "$tmp/armhf-static/usr/bin/pllpeek" ||
        fail "the installed executable reports register pages wrongly"
fi
if build armhf-dynamic "$armhf" -DPLLPEEK_STATIC=OFF; then
    readelf -lW "$tmp/armhf-dynamic/usr/bin/pllpeek" | grep -q INTERP ||
        fail "PLLPEEK_STATIC=OFF still links statically"
    bash "$here/end_to_end.sh" --only core qemu-arm -L "$sysroot" "$tmp/armhf-dynamic/usr/bin/pllpeek" ||
        fail "the dynamically linked executable fails"
fi

# try NAME OUTPUT STATUS ARGS...: runs emulated-board.sh; OUTPUT is the
# one line it must say, or the register values whose report it must print.
# The first run that does not finish ends the checks.
try() {
    subject=$1
    local want=$2 want_status=$3
    shift 3
    local limit=$((120 * ${PLLPEEK_TIME_SCALE:-1}))
    timeout "$limit" "$board" "$@" >"$tmp/out" 2>"$tmp/err"
    local status=$?
    if [ "$status" -eq 124 ]; then
        fail "did not finish within $limit s"
        finish "integrator build checks"
    fi
    [ "$status" -eq "$want_status" ] || fail "status $status, want $want_status: $(cat "$tmp/err")"
    if [ "$want_status" -eq 2 ]; then
        if [ "$(wc -l <"$tmp/err")" -ne 1 ] || ! grep -q "^emulated-board.sh: .*$want" "$tmp/err"; then
            fail "want one line '$want', got: $(cat "$tmp/err")"
        fi
        [ -s "$tmp/out" ] && fail "writes to stdout: $(cat "$tmp/out")"
    else
        # shellcheck disable=SC2086 # the register values
        check_output "$(model_report $want)" "$tmp/out"
    fi
}

# The armel toolchain on the emulated boards.
armel=$2
if build armel-static "$armel"; then
    exe=$tmp/armel-static/usr/bin/pllpeek
    try "armel static, user-mode board" "is built for ARMv5TE, .* try --kernel" 2 --pllpeek "$exe"
    try "armel static, --kernel" "0x10e 0x10a 0x110 2 2 4" 0 --kernel --pllpeek "$exe"
fi
if build armel-dynamic "$armel" -DPLLPEEK_STATIC=OFF; then
    exe=$tmp/armel-dynamic/usr/bin/pllpeek
    try "armel dynamic, user-mode board" "is dynamically linked" 2 --pllpeek "$exe"
    try "armel dynamic, --kernel" "is dynamically linked" 2 --kernel --pllpeek "$exe"
fi

finish "integrator build checks" \
    "$("$armhf" -dumpmachine) and $("$armel" -dumpmachine) toolchains build and install pllpeek, which runs where it can"
