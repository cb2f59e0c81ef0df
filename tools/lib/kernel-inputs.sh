# shellcheck shell=bash
# Sourced by tools/libexec/get-kernel.sh: what a board's kernel is made
# from, whose text is the kernel's cache key. Nothing else goes into the key:
# not the code that finds, fetches or keeps the kernel, so that an edit there
# rebuilds no kernel.

kernel_build_step=$(cd "$(dirname "${BASH_SOURCE[0]}")/../libexec" && pwd)/build-kernel.sh

# kernel_inputs PINNED COMPILER: for the board load_board loaded, all that
# goes into its kernel: where it comes from (board.conf's kernel line) and
# what pins it, PINNED (a release's pins, or the Debian packages as Debian's
# index records them); for a kernel built here also the board's fragments
# and patches, its cc flags and device tree, COMPILER, the build's time
# (SOURCE_DATE_EPOCH) and the build step itself.
# shellcheck disable=SC2154 # load_board's settings
kernel_inputs() {
    local file
    echo "kernel=$board_kernel"
    echo "$1"
    [ "$board_kernel_from" != debian-image ] || return 0
    # What the files say, not where they lie: two boards that name the same
    # files, or copies of them, have one kernel.
    for file in ${board_config[@]+"${board_config[@]}"}; do
        echo "config fragment"
        cat "$file"
    done
    for file in ${board_patches[@]+"${board_patches[@]}"}; do
        echo "patch"
        cat "$file"
    done
    echo "cc=$board_cc"
    echo "dtb=$board_dtb"
    echo "$2"
    echo "time=${SOURCE_DATE_EPOCH:-}"
    cat "$kernel_build_step"
}
