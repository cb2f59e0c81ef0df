# shellcheck shell=bash
# Sourced by the scripts: a script's help is its opening comment, written
# once, from the line after "#!" to the first line that is blank or not a
# comment. Notes for maintainers follow it, after a blank line.

# print_help: prints the opening comment of the script that runs.
print_help() {
    sed -n '2,/^$\|^[^#]/ s/^# \{0,1\}//p' "$0"
}

# takes_no_arguments ARGS...: for a script that takes none: its help for -h
# or --help, one line and status 2 for anything else.
takes_no_arguments() {
    local name=/$0
    case ${1:-} in
    -h | --help) print_help; exit 0 ;;
    "") ;;
    *) echo "tools/${name##*/tools/}: takes no arguments (see --help)" >&2; exit 2 ;;
    esac
}
