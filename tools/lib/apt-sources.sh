# shellcheck shell=bash
# Sourced by the scripts that take the machine's Debian archives: the one
# place that reads apt's source files. A machine names them in
# /etc/apt/sources.list.d/debian.sources, in deb822 form (Debian's images,
# Debian 13's installer), or else one entry a line in /etc/apt/sources.list.

# apt_sources_form: deb822 or one-line, as the machine writes its Debian
# entries; fails where it has neither file.
apt_sources_form() {
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        echo deb822
    elif [ -f /etc/apt/sources.list ]; then
        echo one-line
    else
        return 1
    fi
}

# read_apt_sources DEB822 ONE_LINE: runs the awk program DEB822 on the
# deb822 entries, a stanza a record and its lines the fields, or ONE_LINE on
# the one-line entries, a line a record. In ONE_LINE, archive_field() is the
# number of the field that holds the archive, after any [options]; the suite
# follows it.
read_apt_sources() {
    # shellcheck disable=SC2016 # awk's fields
    local functions='
function archive_field(    i) {
    i = 2
    if ($2 ~ /^\[/) {
        while (i < NF && $i !~ /\]$/)
            i++
        i++
    }
    return i
}'
    case $(apt_sources_form) in
    deb822) awk 'BEGIN { RS = ""; FS = "\n" }'"$1" /etc/apt/sources.list.d/debian.sources ;;
    one-line) awk "$functions$2" /etc/apt/sources.list ;;
    *) return 1 ;;
    esac
}

# debian_archives: the machine's Debian archive and its security archive, a
# line each, the second empty where it names none.
debian_archives() {
    # shellcheck disable=SC2016 # awk's fields
    read_apt_sources '
{
    uri = ""; suites = ""
    for (i = 1; i <= NF; i++) {
        if ($i ~ /^URIs:/) { split(substr($i, 6), u, " "); uri = u[1] }
        if ($i ~ /^Suites:/) suites = substr($i, 8)
    }
    if (uri == "") next
    if (suites ~ /-security/) { if (security == "") security = uri }
    else if (archive == "") archive = uri
}
END { print archive; print security }' '
$1 == "deb" {
    i = archive_field()
    if ($(i + 1) ~ /-security$/) { if (security == "") security = $i }
    else if (archive == "") archive = $i
}
END { print archive; print security }'
}
