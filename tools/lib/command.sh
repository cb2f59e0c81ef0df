# shellcheck shell=bash
# Sourced by every command under tools/: what they all do alike. A command's
# help is its opening comment, written once, from the line after "#!" to the
# first line that is blank or not a comment; notes for maintainers follow it,
# after a blank line. A command's errors are one line each on standard
# error, "NAME: message", NAME its file's name.

command_name=${0##*/}

# print_help: prints the opening comment of the command that runs.
print_help() {
    sed -n '2,/^$\|^[^#]/ s/^# \{0,1\}//p' "$0"
}

# error MESSAGE...: says MESSAGE on standard error, after the command's name.
error() {
    echo "$command_name: $*" >&2
}

# die MESSAGE...: error, then ends the command with status 1.
die() {
    error "$@"
    exit 1
}

# usage_error MESSAGE...: an argument the command does not take: error, then
# status 2.
usage_error() {
    error "$@"
    exit 2
}

# takes_no_arguments ARGS...: for a command that takes none: its help for -h
# or --help, a usage error for anything else.
takes_no_arguments() {
    case ${1:-} in
    -h | --help) print_help; exit 0 ;;
    "") ;;
    *) usage_error "takes no arguments (see --help)" ;;
    esac
}
