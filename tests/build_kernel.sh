#!/usr/bin/env bash
# A kernel is built as its board says, shown on a small tree of the test's
# own that stands in for Linux: its make takes allnoconfig, oldconfig, zImage
# and a device tree, over four options, in two forms: today's configurator,
# which takes KCONFIG_ALLCONFIG, and 2.6.14's, which does not.
# tools/libexec/build-kernel.sh there gives the configuration that the
# board's fragments ask for in both forms: on the old one by putting their
# lines in place of allnoconfig's, oldconfig giving the options they bring
# their defaults. A fragment line that does not hold stops the build before
# make, in one line that names it. The board's patches and cc flags reach
# the build; the tree it is given stays as it was. Then
# tools/libexec/get-kernel.sh, in a copy of the tracked sources with a cache
# of its own, for two boards built from a release of the test's own that
# share a file of lines and a fragment: each built once and then taken as it
# is; each input of a kernel, changed in turn (a board's fragment, one they
# share, a patch's text, another patch, the flags, the device tree, a pin,
# the build step, the build's time, the compiler), rebuilds the kernels of
# the boards that take it, and an edit to anything else (how kernels are
# found, fetched or kept, what a board is besides, a comment in the pins)
# rebuilds none; a copied board in the same run takes the kernel built for
# the first, with nothing to wait for.
#   build_kernel.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
source "$(dirname "$0")/checks.sh"
copy=$tmp/pllpeek-copy
copy_sources "$source_dir" "$copy"
export PLLPEEK_CACHE=$tmp/cache MADE=$tmp/made
unset "${!PLLPEEK_LINUX_@}"

# tree DIR ALLCONFIG: the stand-in for Linux in DIR; its configurator takes
# KCONFIG_ALLCONFIG where ALLCONFIG is yes. An option is "NAME DEPENDS
# DEFAULT", and one whose dependency is not set is left out, as Kconfig does.
tree() {
    mkdir -p "$1/scripts/kconfig"
    printf '%s\n' "MMU - y" "BASE - n" "EXTRA BASE y" "OTHER - n" "NEEDY OTHER y" >"$1/Kconfig"
    echo "/* the configurator */" >"$1/scripts/kconfig/conf.c"
    [ "$2" = no ] || echo 'name = getenv("KCONFIG_ALLCONFIG");' >>"$1/scripts/kconfig/conf.c"
    echo "unpatched" >"$1/version"
    cat >"$1/scripts/conf.sh" <<'CONF'
#!/bin/sh
# conf.sh allnoconfig|oldconfig OBJTREE [ALLCONFIG]
tree=$(dirname "$0")/.. config=$2/.config
grep -q KCONFIG_ALLCONFIG "$tree/scripts/kconfig/conf.c" || set -- "$1" "$2"
[ "$1" = allnoconfig ] || cp "$config" "$config.old"
while read -r name depends default; do
    if [ "$depends" != - ] && ! grep -qx "CONFIG_$depends=y" "$config.new" 2>/dev/null; then continue; fi
    given=$(grep -E "^(CONFIG_$name=|# CONFIG_$name is not set)" "${3:-$config.old}" 2>/dev/null)
    if [ -n "$given" ]; then echo "$given"
    elif [ "$1" = oldconfig ] && [ "$default" = y ]; then echo "CONFIG_$name=y"
    else echo "# CONFIG_$name is not set"; fi >>"$config.new"
done <"$tree/Kconfig"
mv "$config.new" "$config"
CONF
    cat >"$1/Makefile" <<'MAKE'
O ?= .
allnoconfig oldconfig:
	@mkdir -p $(O) && rm -f $(O)/.config.new && sh scripts/conf.sh $@ $(O) $(KCONFIG_ALLCONFIG)
zImage:
	@echo zImage >>$(MADE)
	@if [ -n "$(BURIED_ERROR)" ]; then echo "head.S:7: Error: $(BURIED_ERROR)"; seq -f "warning %g" 40; exit 1; fi
	@mkdir -p $(O)/arch/arm/boot && { echo "$(CC)"; cat version $(O)/.config; } >$(O)/arch/arm/boot/zImage
test.dtb other.dtb:
	@mkdir -p $(O)/arch/arm/boot/dts && echo "device tree" >$(O)/arch/arm/boot/dts/$@
MAKE
}

# board NAME FRAGMENT...: a board of the copy's built from linux-9.9, of
# those fragment lines after those of a fragment the boards share, with a
# patch and a device tree.
board() {
    local dir=$copy/board/$1
    mkdir -p "$dir"
    printf '%s\n' "about=the test's board, Linux 9.9" "include=../common/test-boards.conf" "config+=kernel.config" \
        "patches+=*.patch" "cc=-DTHE_BOARDS_FLAG" "dtb=test.dtb" >"$dir/board.conf"
    printf '%s\n' "kernel=release linux-9.9.hash" "config+=test-boards.config" "machine=integratorcp arm926" \
        "ram_start=0x80000000" "memory=2G" "kernel_ram=256M" >"$copy/board/common/test-boards.conf"
    echo "# the boards' options" >"$copy/board/common/test-boards.config"
    printf '%s\n' "# the board's options" "${@:2}" >"$dir/kernel.config"
    printf '%s\n' "--- a/version" "+++ b/version" "@@ -1 +1 @@" "-unpatched" "+patched" >"$dir/0001-patched.patch"
}

# build NAME ALLCONFIG: build-kernel.sh for the files of the board NAME,
# from a tree in that form, leaving $status, $tmp/out, $tmp/err and the
# kernel in $tmp/result.
build() {
    local dir=$copy/board/$1
    rm -rf "$tmp/linux" "$tmp/result" "$MADE" && mkdir "$tmp/result"
    tree "$tmp/linux" "$2"
    (cd "$copy" && tools/libexec/build-kernel.sh --config "$dir/kernel.config" --patch "$dir/0001-patched.patch" \
        --cc -DTHE_BOARDS_FLAG --dtb test.dtb "$1" "$tmp/linux" "$tmp/result") </dev/null >"$tmp/out" 2>"$tmp/err"
    status=$?
}
# built CONFIG: the last build passed and made a kernel of CONFIG, patched,
# with the board's flags, and its device tree, leaving its tree as it was.
built() {
    [ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
    [ "$(cat "$tmp/result/config" 2>/dev/null)" = "$1" ] || fail "config: $(cat "$tmp/result/config" 2>/dev/null)"
    [ "$(head -n 2 "$tmp/result/zImage" 2>/dev/null)" = $'arm-linux-gnueabi-gcc -DTHE_BOARDS_FLAG\npatched' ] ||
        fail "zImage: $(cat "$tmp/result/zImage" 2>/dev/null)"
    [ -f "$tmp/result/test.dtb" ] || fail "no device tree"
    [ "$(cat "$tmp/linux/version")" = unpatched ] || fail "patches the tree it was given"
}

board test-board "CONFIG_BASE=y" "# CONFIG_MMU is not set"
subject="a kernel whose configurator takes KCONFIG_ALLCONFIG"
build test-board yes
built $'# CONFIG_MMU is not set\nCONFIG_BASE=y\n# CONFIG_EXTRA is not set\n# CONFIG_OTHER is not set'
subject="a kernel whose configurator is older"
build test-board no
built $'# CONFIG_MMU is not set\nCONFIG_BASE=y\nCONFIG_EXTRA=y\n# CONFIG_OTHER is not set'

for form in yes no; do
    subject="a fragment line that does not hold, configurator with KCONFIG_ALLCONFIG: $form"
    board test-board "CONFIG_BASE=y" "CONFIG_NEEDY=y"
    build test-board "$form"
    [ "$status" -eq 1 ] || fail "status $status, want 1"
    [ "$(cat "$tmp/err")" = "build-kernel.sh: test-board: CONFIG_NEEDY=y did not hold" ] ||
        fail "want the one line naming it, got: $(cat "$tmp/err")"
    [ -e "$MADE" ] && fail "goes on to make"
done

subject="a build whose first error is under 40 lines of other output"
board test-board "CONFIG_BASE=y"
BURIED_ERROR="junk at end of line" build test-board yes
[ "$status" -eq 1 ] || fail "status $status, want 1"
grep -qx "head.S:7: Error: junk at end of line" "$tmp/err" || fail "does not show the error: $(cat "$tmp/err")"
[ "$(tail -n 1 "$tmp/err")" = "build-kernel.sh: test-board: did not build; the end of its log and its first errors are above" ] ||
    fail "does not end in the one line that says it: $(tail -n 1 "$tmp/err")"

# The release the boards are built from, pinned by its tarball's sha256.
rm -rf "$tmp/linux-9.9" && tree "$tmp/linux-9.9" yes
tar -czf "$tmp/linux-9.9.tar.gz" -C "$tmp" linux-9.9
echo "sha256  $(sha256sum <"$tmp/linux-9.9.tar.gz" | cut -d' ' -f1)  linux-9.9.tar.gz" >"$copy/board/common/linux-9.9.hash"
export PLLPEEK_LINUX_99=$tmp/linux-9.9.tar.gz
board board-a "CONFIG_BASE=y"
board board-b "CONFIG_OTHER=y"
# get BOARD...: gets the boards' kernels; leaves $status, $tmp/out and $tmp/err.
get() {
    rm -f "$MADE"
    (cd "$copy" && tools/libexec/get-kernel.sh "$@") </dev/null >"$tmp/out" 2>"$tmp/err"
    status=$?
}
# rebuilt BOARD...: the last run built the kernels of those boards alone.
rebuilt() {
    [ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
    local said
    said=$(sed -n 's/^\([^ ]*\) kernel: built in [0-9]* s$/\1/p' "$tmp/out" | sort | tr '\n' ' ')
    [ "$said" = "$*${*:+ }" ] || fail "built ${said:-none}, want ${*:-none}: $(cat "$tmp/out")"
}
subject="two boards of one release"
get board-a board-b
rebuilt board-a board-b
grep -qx "CONFIG_OTHER=y" "$copy/.deps/kernels/board-b/config" || fail "board-b's configuration is not its own"
[ "$(grep -c 'building Linux 9.9' "$tmp/out")" -eq 2 ] || fail "does not say what it builds: $(cat "$tmp/out")"
subject="the same, again"
get board-a board-b
rebuilt
[ -s "$tmp/out" ] && fail "says $(cat "$tmp/out")"
# Each input of a kernel, changed: the kernels rebuilt are those of the
# boards that take it, and an edit to anything else rebuilds none. Each
# change stays for the cases after it.
newer_compiler=$tmp/newer-compiler
mkdir "$newer_compiler"
printf '%s\n' '#!/bin/sh' 'echo "arm-linux-gnueabi-gcc (the test) 99.1"' >"$newer_compiler/arm-linux-gnueabi-gcc"
chmod +x "$newer_compiler/arm-linux-gnueabi-gcc"
# shellcheck disable=SC2317 # called by the cases' changes
edit() { echo "# an edit" >>"$copy/$1"; }
#   case                                  | change, made in the copy                                   | rebuilt
while IFS='|' read -r name change boards; do
    subject=${name%"${name##*[! ]}"}
    if [[ $change == " export"* ]]; then eval "$change"; else (cd "$copy" && eval "$change"); fi
    get board-a board-b
    # shellcheck disable=SC2086 # the boards' names
    rebuilt $boards
done <<'CASES'
an edit to how kernels are found, fetched | for f in get-kernel.sh find-debian-package.sh fetch-linux.sh fetch-debian-source.sh fetch-debian-package.sh; do edit tools/libexec/$f; done; for f in cache.sh boards.sh work-trees.sh; do edit tools/lib/$f; done |
an edit to what a board is besides        | sed -i 's/^about=.*/&, as the test has it/' board/board-a/board.conf; echo "append=quiet" >>board/board-a/board.conf; edit board/common/test-boards.conf |
a comment in the pins                     | edit board/common/linux-9.9.hash |
a board's own fragment                    | edit board/board-a/kernel.config | board-a
a fragment the boards share by include=   | edit board/common/test-boards.config | board-a board-b
a patch's text                            | sed -i 's/^+patched$/+patched again/' board/board-a/0001-patched.patch | board-a
a patch more                              | sed 's/^-unpatched$/-patched/; s/^+patched$/+patched twice/' board/board-b/0001-patched.patch >board/board-b/0002-patched-too.patch | board-b
the compiler's flags                      | sed -i 's/^cc=.*/& -DANOTHER/' board/board-b/board.conf | board-b
the device tree                           | sed -i 's/^dtb=.*/dtb=other.dtb/' board/board-a/board.conf | board-a
a pin                                     | echo "sha256  $(printf '0%.0s' {1..64})  linux-9.9.tar.bz2" >>board/common/linux-9.9.hash | board-a board-b
the build step                            | edit tools/libexec/build-kernel.sh | board-a board-b
the build's time                          | export SOURCE_DATE_EPOCH=1000000000 | board-a board-b
the compiler                              | export PATH=$newer_compiler:$PATH | board-a board-b
CASES
subject="the boards, rebuilt"
[ -f "$copy/.deps/kernels/board-a/other.dtb" ] || fail "board-a's kernel is not built with its new device tree"
[ "$(sed -n 2p "$copy/.deps/kernels/board-b/zImage")" = "patched twice" ] ||
    fail "board-b's kernel is not built with its new patch: $(cat "$copy/.deps/kernels/board-b/zImage")"

# A copied folder has the same kernel, kept once: its board takes it from
# the cache, with nothing to wait for.
subject="a copied board in the same run"
cp -R "$copy/board/board-a" "$copy/board/board-c"
echo "# an edit" >>"$copy/board/board-a/kernel.config"
echo "# an edit" >>"$copy/board/board-c/kernel.config"
get board-a board-c
rebuilt board-a
grep -q waiting "$tmp/out" && fail "waits for itself: $(cat "$tmp/out")"

finish "kernel build checks" "a kernel is built as its board says, on either configurator, and only when what it is built from changes"
