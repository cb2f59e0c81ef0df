# shellcheck shell=bash
# Sourced by every command under tools/: what they all do alike. A command's
# help is its opening comment, written once, from the line after "#!" to the
# first line that is blank or not a comment, its first line "usage:
# tools/...": then the line of -h and --help, which every command takes.
# Notes for maintainers follow it, after a blank line. A command's errors are one line each on standard
# error, "NAME: message", NAME its file's name. Its options are read one way,
# by parse_options.

command_name=${0##*/}

# print_help: prints the opening comment of the command that runs, and the
# line of -h and --help.
print_help() {
    sed -n '2,/^$\|^[^#]/ s/^# \{0,1\}//p' "$0"
    printf '\n  -h, --help  this text\n'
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

# parse_options NAMES ARGS...: reads the options in ARGS as NAMES names them,
# one word each: NAME, a flag; NAME=, an option with a value, given as
# --NAME VALUE or --NAME=VALUE; NAME=*, such an option that may be given
# again, each value added to the array option_NAME; NAME=?, one whose value
# may be left out: --NAME=VALUE, or --NAME VALUE where the command's function
# takes_value NAME VALUE says that the next word is its value. A one-letter
# NAME is written -N. Options come before the arguments or among them, up to
# "--"; where NAMES begins with "+", the first argument ends them, the words
# after it are arguments whatever they look like, and a single-dash word
# that NAMES does not name is an argument. A negative number is an
# argument. -h and --help print the help (the
# command's usage function, where it has one) and end the command. Sets
# option_NAME (dashes as _) to the option's value, "yes" for a flag, ""
# for an option given without its value, and leaves the variable as it was
# where the option is not given; leaves the arguments in the array
# arguments. A word that NAMES does not name, and an option without the
# value it needs, are usage errors.
parse_options() {
    local known=" ${1#+} " stop=no word name value given kind names
    [[ $1 != +* ]] || stop=yes
    shift
    arguments=()
    read -ra names <<<"$known"
    for name in ${names[@]+"${names[@]}"}; do
        [[ $name != *=\* ]] || { name=${name%=\*} && declare -ga "option_${name//-/_}=()"; }
    done
    while [ $# -gt 0 ]; do
        word=$1
        shift
        case $word in
        -h | --help)
            if declare -F usage >/dev/null; then usage; else print_help; fi
            exit 0
            ;;
        --) arguments+=("$@"); return 0 ;;
        -[0-9]*)
            if [[ $word =~ ^-[0-9]+$ ]]; then
                arguments+=("$word")
                [ "$stop" = no ] || { arguments+=("$@"); return 0; }
                continue
            fi
            name='' given=no
            ;;
        --??*=*) name=${word%%=*} name=${name#--} value=${word#*=} given=yes ;;
        --??*) name=${word#--} value='' given=no ;;
        -[!-]) name=${word#-} value='' given=no ;;
        -?*) name='' given=no ;;
        *)
            arguments+=("$word")
            [ "$stop" = no ] || { arguments+=("$@"); return 0; }
            continue
            ;;
        esac
        kind=
        case $known in
        *" $name "*) kind=flag ;;
        *" $name= "*) kind=value ;;
        *" $name=* "*) kind=list ;;
        *" $name=? "*) kind=optional ;;
        esac
        [ -n "$name" ] || kind=
        # Where the first argument ends the options, a single-dash word that
        # NAMES does not name is one: another program's option.
        if [ -z "$kind" ] && [ "$stop" = yes ] && [[ $word != --* ]]; then
            arguments+=("$word" "$@")
            return 0
        fi
        case $kind,$given in
        ,*) usage_error "unknown option ${word%%=*} (see --help)" ;;
        flag,yes) usage_error "${word%%=*} takes no value (see --help)" ;;
        flag,no) value=yes ;;
        value,no | list,no)
            [ $# -gt 0 ] || usage_error "$word needs a value (see --help)"
            value=$1
            shift
            ;;
        optional,no)
            if [ $# -gt 0 ] && declare -F takes_value >/dev/null && takes_value "$name" "$1"; then
                value=$1
                shift
            fi
            ;;
        esac
        if [ "$kind" = list ]; then
            local -n list=option_${name//-/_}
            list+=("$value")
            unset -n list
        else
            printf -v "option_${name//-/_}" '%s' "$value"
        fi
    done
}

# takes_no_arguments ARGS...: for a command that takes none: its help for -h
# or --help, a usage error for anything else.
takes_no_arguments() {
    parse_options '' "$@"
    [ ${#arguments[@]} -eq 0 ] || usage_error "takes no arguments (see --help)"
}
