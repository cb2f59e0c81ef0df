#!/usr/bin/env bash
# usage: tools/fresh-debian.sh [--user] 12|13
#
# Runs the README's two commands, tools/setup.sh and then tools/test.sh, on a
# clone of this repository's HEAD (what is not committed is not there) in a
# fresh root of Debian 12 or 13, as root or, with --user, as a user who has
# sudo. The root is made once with mmdebstrap, from the Debian mirrors this
# machine's apt names, with git and sudo as on a minimal install, and kept in
# ${PLLPEEK_CACHE:-~/.cache/pllpeek}/debian-RELEASE. Each run is a
# systemd-nspawn container on a throw-away overlay of it: no run sees
# another's packages, and nothing stays mounted or running after it. The
# packages apt downloads and the cache of musl and kernel builds are kept per
# release and per user, so that a later run is shorter. Needs root.
# Each PLLPEEK_LINUX_<VERSION> that names a copy of a Linux release's source
# (tools/libexec/fetch-linux.sh --help) is handed into the root and named
# there the same way.
#
#   --user  run the two commands as a user with sudo, not as root
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/command.sh"
source "$here/lib/cache.sh"
source "$here/lib/apt-sources.sh"

# The whole script is read before it runs: it runs long, and may be edited
# meanwhile.
main() {
    parse_arguments "$@"
    [ "$(id -u)" -eq 0 ] || die "needs root, for the root's making and the container"
    take_linux_sources
    top=$(dirname "$here")
    commit=$(git -C "$top" rev-parse HEAD)
    cache=$pllpeek_cache/debian-$release
    mkdir -p "$cache"
    install_tools
    make_root
    run_in_root
}

parse_arguments() {
    as=root option_user=no
    parse_options user "$@"
    [ "$option_user" = no ] || as=user
    [ ${#arguments[@]} -le 1 ] || usage_error "name one release, not ${#arguments[@]} (see --help)"
    release=${arguments[0]:-}
    case $release in
    12) codename=bookworm ;;
    13) codename=trixie ;;
    *) usage_error "name a release, 12 or 13 (see --help)" ;;
    esac
}

# Each release's source the caller names, as VARIABLE=PATH lines.
take_linux_sources() {
    local variable
    linux_sources=
    for variable in $(compgen -e PLLPEEK_LINUX_ | grep -x 'PLLPEEK_LINUX_[0-9]*'); do
        [ -f "${!variable}" ] || die "$variable names ${!variable}, which is not a file"
        linux_sources+="$variable=$(realpath "${!variable}")"$'\n'
    done
}

install_tools() {
    local install
    command -v mmdebstrap >/dev/null && command -v systemd-nspawn >/dev/null && return
    echo "fresh-debian: installing mmdebstrap and systemd-container"
    install=(env DEBIAN_FRONTEND=noninteractive apt-get install -y -q mmdebstrap systemd-container)
    { "${install[@]}" || { apt-get update -q && "${install[@]}"; }; } >"$cache/apt.log" 2>&1 ||
        die "cannot install them: $(tail -n 1 "$cache/apt.log")"
}

# The root, made once and then only read. A run holds a shared lock on it,
# its making an exclusive one; it is renamed into place whole.
make_root() {
    local archive security made
    { read -r archive; read -r security; } < <(debian_archives 2>/dev/null || true)
    [ -n "${archive:-}" ] || die "this machine's apt names no Debian mirror to make the root from"
    root=$cache/root
    made="mmdebstrap $codename from $archive, security from ${security:-nowhere}, git and sudo"
    exec {root_lock}>"$cache/root.lock"
    flock "$root_lock"
    if [ ! -f "$root/.made" ] || [ "$(cat "$root/.made")" != "$made" ]; then
        echo "fresh-debian: making a Debian $release root with mmdebstrap, once (about a minute)"
        rm -rf "$root" "$root.new"
        # The entries a Debian installer writes, in the file it writes them
        # to: the release and its updates, and the security updates.
        # shellcheck disable=SC2016 # mmdebstrap's hook expands $1
        if ! {
            printf '%s\n' "Types: deb" "URIs: $archive" "Suites: $codename $codename-updates" "Components: main" \
                "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
            [ -z "$security" ] || printf '%s\n' "" "Types: deb" "URIs: $security" "Suites: $codename-security" \
                "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
        } | mmdebstrap --include=git,sudo \
            --customize-hook='mv "$1"/etc/apt/sources.list.d/*.sources "$1"/etc/apt/sources.list.d/debian.sources' \
            "$codename" "$root.new" - >"$cache/mmdebstrap.log" 2>&1; then
            tail -n 20 "$cache/mmdebstrap.log" >&2
            die "mmdebstrap failed; its log is $cache/mmdebstrap.log"
        fi
        echo "$made" >"$root.new/.made"
        mv -T "$root.new" "$root"
    fi
    flock -s "$root_lock"
}

# One run: the clone and what later runs reuse (apt's downloads, and the
# pllpeek cache of the user the commands run as), bound into a container on
# a throw-away overlay of the root.
run_in_root() {
    local home=/root archives=$cache/apt-archives builds=$cache/pllpeek-$as run binds=() given='' variable file
    mkdir -p "$archives/partial" "$builds"
    [ "$as" = root ] || { home=/home/builder && chown 1000:1000 "$builds"; }
    new_run_tree
    git clone -q --no-checkout "$top" "$run/pllpeek"
    git -C "$run/pllpeek" checkout -q --detach "$commit"
    [ "$as" = root ] || chown -R 1000:1000 "$run/pllpeek"
    binds=(--bind="$archives:/var/cache/apt/archives" --bind="$builds:$home/.cache/pllpeek" --bind="$run/pllpeek:$home/pllpeek")
    while IFS='=' read -r variable file; do
        [ -n "$variable" ] || continue
        binds+=(--bind-ro="$file:/srv/${file##*/}")
        given+="export $variable=/srv/${file##*/} && "
    done <<<"$linux_sources"

    echo "fresh-debian: Debian $release, as $as, commit ${commit:0:12}"
    local start=$SECONDS status=0
    # systemd-nspawn leaves the container running when it is killed itself:
    # as the first process of a PID namespace that dies with this shell, it
    # takes every process of the container with it.
    # Where /run is no tmpfs (a container host), nspawn ends by saying that it
    # will not remove a disk file system under /run/systemd/nspawn: harmless.
    # shellcheck disable=SC2016 # the container's shell expands these
    setpriv --pdeathsig KILL unshare --pid --fork --kill-child \
        systemd-nspawn --quiet --register=no --keep-unit --pipe --as-pid2 --machine="fresh-debian-$release-${run##*.}" \
        --directory="$root" --volatile=overlay --tmpfs=/tmp:mode=1777 "${binds[@]}" -- /bin/bash -c '
        set -euo pipefail
        echo "127.0.1.1 $(hostname)" >>/etc/hosts
        commands="$1cd ~/pllpeek && start=\$SECONDS && tools/setup.sh &&
            echo \"fresh-debian: tools/setup.sh passed in \$((SECONDS - start)) s\" && start=\$SECONDS && tools/test.sh &&
            echo \"fresh-debian: tools/test.sh passed in \$((SECONDS - start)) s\""
        if [ "$2" = user ]; then
            useradd --uid 1000 --shell /bin/bash builder
            cp -rT /etc/skel ~builder
            chown builder: ~builder ~builder/.cache
            echo "builder ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/builder
            exec runuser -l builder -c "$commands"
        fi
        exec bash -lc "$commands"' container "$given" "$as" </dev/null || status=$?
    if [ "$status" -eq 0 ]; then
        echo "fresh-debian: Debian $release, as $as: both commands passed in $((SECONDS - start)) s"
    else
        error "Debian $release, as $as: failed with status $status after $((SECONDS - start)) s"
    fi
    exit "$status"
}

# new_run_tree: a directory of the cache for this run's clone, locked for the
# run's life and removed at its end; one that a SIGKILL left goes.
new_run_tree() {
    local old
    for old in "$cache"/run.??????; do
        [ ! -d "$old" ] || flock -n "$old" rm -rf "$old" || true
    done
    run=$(mktemp -d "$cache/run.XXXXXX")
    trap 'rm -rf "$run"' EXIT
    exec {run_lock}<"$run"
    flock -n "$run_lock"
}

main "$@"
