#!/usr/bin/env bash
# Reads README.md as GitHub shows it, rendered by cmark-gfm with GitHub's
# table extension: every row of every table is a line of the file that
# begins with "|", so that no table swallows the paragraph after it, as a
# table does that no blank line ends. The check first finds the swallowed
# paragraph of a small probe and passes it once it is mended. And the
# README's table of KINDs has exactly one row per board (a folder of
# board/), with the line its board.conf says it with.
#   check_readme.sh CMARK_GFM SOURCE_DIR
set -uo pipefail

cmark=$1 source_dir=$2
source "$(dirname "$0")/checks.sh"

# swallowed MARKDOWN: the table rows of MARKDOWN, rendered, whose line does
# not begin with "|", each as "line N: TEXT".
swallowed() {
    local line
    "$cmark" -e table --sourcepos "$1" | sed -n 's/^<tr data-sourcepos="\([0-9]*\):.*/\1/p' |
        while read -r line; do
            sed -n "${line}{/^ *|/!s/^/line $line: /p}" "$1"
        done
}

printf '%s\n' '| kind | what |' '|---|---|' '| a | b |' 'A paragraph.' >"$tmp/probe.md"
[ "$(swallowed "$tmp/probe.md")" = "line 4: A paragraph." ] ||
    fail "the check does not find its probe's swallowed paragraph: '$(swallowed "$tmp/probe.md")'"
printf '%s\n' '| kind | what |' '|---|---|' '| a | b |' '' 'A paragraph.' >"$tmp/probe.md"
[ -z "$(swallowed "$tmp/probe.md")" ] || fail "the check finds a swallowed paragraph in its mended probe"

readme=$source_dir/README.md
subject="README.md"
found=$(swallowed "$readme")
[ -z "$found" ] || fail "a table swallows what follows it: $found"

# The table of KINDs, from its heading to its last row: "`KIND` ... | ABOUT".
# shellcheck disable=SC2016 # Markdown's backquotes
rows=$(sed -n '/^| KIND | the board |$/,/^[^|]/ s/^| `\([^`]*\)`[^|]* | \(.*\) |$/\1 \2/p' "$readme")
[ -n "$rows" ] || fail "no table of KINDs, headed '| KIND | the board |'"
source "$source_dir/tools/lib/boards.sh"
for kind in $(board_kinds); do
    subject="the README's row of the board $kind"
    load_board "$kind" || { fail "board/$kind/board.conf is not a board's"; continue; }
    [ "$(grep -c "^$kind " <<<"$rows")" -eq 1 ] || { fail "none in the table of KINDs, or more than one"; continue; }
    [ "$(sed -n "s/^$kind //p" <<<"$rows")" = "$board_about" ] || fail "not with its line '$board_about'"
done
subject="the README's table of KINDs"
extra=$(awk '{ print $1 }' <<<"$rows" | grep -vxF -f <(board_kinds))
[ -z "$extra" ] || fail "rows of no board: $(tr '\n' ' ' <<<"$extra")"

finish "README checks" "README.md renders with no table swallowing a paragraph; its table of KINDs names every board"
