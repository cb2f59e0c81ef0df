#!/usr/bin/env bash
# Builds pllpeek as board teams would, with the toolchain file that the
# README shows (its compiler and nothing else), a plain configure without a
# build type or tests, an install into a staging tree; static by default and
# dynamically linked with one option. pllpeek's own objects carry no unwind
# tables and ask for no personality routine, whatever the toolchain, so
# that its code brings no unwinder into a static file (their C library may
# bring one of its own).
# - With the README's compiler (an ARMv5TE soft-float armel one): the tree
#   and the man page are checked, the report cases run on the installed
#   executables under qemu-arm with the toolchain's libraries, and the
#   executables meet tools/emulated-board.sh, which runs the static one on a
#   real kernel, its page watched, and turns each away with one line and
#   status 2 where it cannot run it.
# - With Debian's armhf compiler, another team's: the same build runs.
# Each run on a page file is watched with PLUGIN (page_watch.so), where
# given, as end_to_end.sh says, after a write by a program of the same
# toolchain.
#   integrator_build.sh ARMHF_CXX MODEL [PLUGIN]
# MODEL is the report's model (report-model), run on this machine.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source=$(dirname "$here")
board=$source/tools/emulated-board.sh
source "$here/checks.sh"
source "$here/report_checks.sh"
source "$here/page_watch.sh"
source "$source/tools/lib/qemu-user.sh"
armhf=$1 report_model=$2 watch=${3:-}

# The README's toolchain file: the lines of the block after the sentence
# that introduces it.
awk '/^where `arm-linux.cmake` names your compiler and nothing else:$/ { found = 1; next }
    found && /^```$/ { if (inside) exit; inside = 1; next } inside' "$source/README.md" >"$tmp/readme.cmake"
readme_cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER \(.*\))$/\1/p' "$tmp/readme.cmake")
if [ "$(grep -c . "$tmp/readme.cmake")" -ne 3 ] || [ -z "$readme_cxx" ]; then
    echo "FAIL the README shows no toolchain file of three lines that names a compiler: $(cat "$tmp/readme.cmake")"
    exit 1
fi
command -v "$readme_cxx" >/dev/null || { echo "FAIL no $readme_cxx, the README's compiler"; exit 1; }

# build NAME CXX [CONFIGURE ARGS...]: configures and builds in $tmp/NAME.build
# with the README's toolchain file naming CXX, and installs into $tmp/NAME.
build() {
    local name=$1 cxx=$2
    shift 2
    sed "s|^set(CMAKE_CXX_COMPILER .*)$|set(CMAKE_CXX_COMPILER $cxx)|" "$tmp/readme.cmake" >"$tmp/$name.cmake"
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

# page_file_runs NAME CXX: end_to_end.sh's options for a build of CXX: the
# writer it must see first, built by CXX, and the watch.
page_file_runs() {
    "$2" -static -O2 -o "$tmp/$1.writer" "$here/page_writer.cpp" || { fail "$1: cannot build the page writer"; return 1; }
    echo "--writer $tmp/$1.writer ${watch:+--watch $watch}"
}

# sysroot CXX: where a Debian cross compiler's libraries are: not in its
# sysroot, /, but in /usr/TARGET.
sysroot() {
    local dir
    dir=$("$1" -print-sysroot)
    [ -n "$dir" ] && [ "$dir" != / ] || dir=/usr/$("$1" -dumpmachine)
    echo "$dir"
}

# The README's toolchain: the installed executables under qemu-arm, and on
# the emulated boards.
libraries=$(sysroot "$readme_cxx")
if build static "$readme_cxx"; then
    exe=$tmp/static/usr/bin/pllpeek
    elf=$(readelf -hlW "$exe")
    grep -q 'Machine: *ARM$' <<<"$elf" || fail "the installed executable is not ARM"
    grep -q INTERP <<<"$elf" && fail "the default build is not static"
    # shellcheck disable=SC2046 # the options' words
    bash "$here/end_to_end.sh" --only report $(page_file_runs static "$readme_cxx") "$report_model" \
        "$(qemu_user arm)" -L "$libraries" "$exe" || fail "the installed executable reports register pages wrongly"
    try "static, user-mode board" "is built for ARMv5TE, .* try --kernel" 2 --pllpeek "$exe"
    try "static, --kernel" "0x10e 0x10a 0x110 2 2 4" 0 --kernel --watch --pllpeek "$exe"
    watched_ok "$tmp/err" 1 "$exe" 0x10e 0x10a 0x110 2 2 4
fi
if build dynamic "$readme_cxx" -DPLLPEEK_STATIC=OFF; then
    exe=$tmp/dynamic/usr/bin/pllpeek
    readelf -lW "$exe" | grep -q INTERP || fail "PLLPEEK_STATIC=OFF still links statically"
    # shellcheck disable=SC2046 # the options' words
    bash "$here/end_to_end.sh" --only core $(page_file_runs dynamic "$readme_cxx") "$report_model" \
        "$(qemu_user arm)" -L "$libraries" "$exe" || fail "the dynamically linked executable fails"
    try "dynamic, user-mode board" "is dynamically linked" 2 --pllpeek "$exe"
    try "dynamic, --kernel" "is dynamically linked" 2 --kernel --pllpeek "$exe"
fi

# Another team's toolchain, armhf: the same build, which runs.
if build armhf "$armhf"; then
    # shellcheck disable=SC2046 # the options' words
    bash "$here/end_to_end.sh" --only core $(page_file_runs armhf "$armhf") "$report_model" \
        "$(qemu_user arm)" -L "$(sysroot "$armhf")" "$tmp/armhf/usr/bin/pllpeek" || fail "the armhf executable fails"
fi

finish "integrator build checks" \
    "the README's toolchain ($("$readme_cxx" -dumpmachine)) and $("$armhf" -dumpmachine) build and install pllpeek, which runs where it can"
