#!/usr/bin/env bash
# Reads every script of the project with shellcheck (.shellcheckrc at the
# top), after seeing it find the faults of a small probe. A finding that is
# meant is disabled at its line, with the reason.
#   check_scripts.sh SHELLCHECK
set -uo pipefail

shellcheck=$1
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
source "$here/checks.sh"

cat >"$tmp/probe.sh" <<'PROBE'
#!/usr/bin/env bash
cd $1
rm -rf "$dir/"*
PROBE
found=$("$shellcheck" -f gcc "$tmp/probe.sh" | grep -o 'SC[0-9]*' | sort -u | tr '\n' ' ')
[ "$found" = "SC2086 SC2115 SC2154 SC2164 " ] || fail "on its probe shellcheck finds '$found'"

cd "$top" || exit 1
scripts=(tools/*.sh tools/libexec/*.sh tools/lib/*.sh tests/*.sh .ci/run)
"$shellcheck" -x "${scripts[@]}" || fail "shellcheck's findings above"

finish "script checks" "shellcheck finds nothing in ${#scripts[@]} scripts"
