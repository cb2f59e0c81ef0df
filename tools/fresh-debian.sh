#!/usr/bin/env bash
# Runs the README's two commands, tools/setup.sh and then tools/test.sh, on a
# clone of this repository's HEAD in a fresh Debian root, as on a newcomer's
# machine; --help tells how.
set -euo pipefail
me=tools/fresh-debian.sh

usage() {
    cat <<EOF
usage: $me [--user] 12|13

Runs the README's two commands, tools/setup.sh and then tools/test.sh, on a
clone of this repository's HEAD (what is not committed is not there) in a
fresh root of Debian 12 or 13, as root or, with --user, as a user who has
sudo. The root is made once with debootstrap, from the Debian mirrors this
machine's apt names, with git and sudo as on a minimal install, and kept in
\${PLLPEEK_CACHE:-~/.cache/pllpeek}/debian-RELEASE. Each run has an overlay
of it to itself, in mount and process namespaces of its own: no run sees
another's packages, and nothing stays mounted or running after it. The
packages apt downloads and the cache of musl and kernel builds are kept per
release and per user, so that a later run is shorter. Needs root.
PLLPEEK_LINUX_2614, PLLPEEK_LINUX_2616 and the like, where they name copies
of a Linux release's source, are copied into the root and named there the
same way.

  --user      run the two commands as a user with sudo, not as root
  -h, --help  this text
EOF
}

# The whole script is read before it runs: it runs long, and may be edited
# meanwhile.
main() {
    as=root
    release=
    while [ $# -gt 0 ]; do
        case $1 in
        -h | --help) usage; exit 0 ;;
        --user) as=user ;;
        12 | 13) release=$1 ;;
        *) echo "$me: unknown argument $1 (see --help)" >&2; exit 2 ;;
        esac
        shift
    done
    case $release in
    12) codename=bookworm ;;
    13) codename=trixie ;;
    *) echo "$me: name a release, 12 or 13 (see --help)" >&2; exit 2 ;;
    esac
    [ "$(id -u)" -eq 0 ] || { echo "$me: needs root, for debootstrap, mounts and namespaces" >&2; exit 1; }
    # Each release's source the caller names, as VARIABLE=PATH lines.
    linux_sources=
    for variable in $(compgen -e PLLPEEK_LINUX_ | grep -x 'PLLPEEK_LINUX_[0-9]*'); do
        if [ ! -f "${!variable}" ]; then
            echo "$me: $variable names ${!variable}, which is not a file" >&2
            exit 1
        fi
        linux_sources+="$variable=$(realpath "${!variable}")"$'\n'
    done

    top=$(cd "$(dirname "$0")/.." && pwd)
    commit=$(git -C "$top" rev-parse HEAD)
    cache=${PLLPEEK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pllpeek}/debian-$release
    mkdir -p "$cache"

    # The machine's own Debian mirror and security mirror, from its apt
    # configuration: no address is written here.
    mirrors() {
        local d=/etc/apt/sources.list.d
        if [ -f "$d/debian.sources" ]; then
            awk 'BEGIN { RS = ""; FS = "\n" }
                { uri = ""; suites = ""
                  for (i = 1; i <= NF; i++) {
                      if ($i ~ /^URIs:/) { split(substr($i, 6), u, " "); uri = u[1] }
                      if ($i ~ /^Suites:/) suites = substr($i, 8) }
                  if (uri == "") next
                  if (suites ~ /-security/) { if (security == "") security = uri }
                  else if (archive == "") archive = uri }
                END { print archive; print security }' "$d/debian.sources"
        else
            awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
                  if ($(i + 1) ~ /-security$/) { if (security == "") security = $i }
                  else if (archive == "") archive = $i }
                END { print archive; print security }' /etc/apt/sources.list
        fi
    }
    { read -r archive; read -r security; } < <(mirrors 2>/dev/null || true)
    [ -n "${archive:-}" ] || { echo "$me: this machine's apt names no Debian mirror to make the root from" >&2; exit 1; }

    # The root, made once and then only read. A run holds a shared lock on it,
    # its making an exclusive one; it is renamed into place whole.
    root=$cache/root
    made="debootstrap $codename from $archive, security from ${security:-nowhere}, git and sudo"
    exec {lock}>"$cache/root.lock"
    flock "$lock"
    if [ ! -f "$root/.made" ] || [ "$(cat "$root/.made")" != "$made" ]; then
        if ! command -v debootstrap >/dev/null; then
            echo "fresh-debian: installing debootstrap"
            install=(env DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap)
            { "${install[@]}" || { apt-get update -q && "${install[@]}"; }; } >"$cache/apt.log" 2>&1 ||
                { echo "$me: cannot install debootstrap: $(tail -n 1 "$cache/apt.log")" >&2; exit 1; }
        fi
        echo "fresh-debian: making a Debian $release root with debootstrap, once (a few minutes)"
        rm -rf "$root" "$root.new"
        if ! debootstrap --include=git,sudo "$codename" "$root.new" "$archive" >"$cache/debootstrap.log" 2>&1; then
            tail -n 20 "$cache/debootstrap.log" >&2
            echo "$me: debootstrap failed; its log is $cache/debootstrap.log" >&2
            exit 1
        fi
        # The entries a Debian installer writes: the release and its updates,
        # and the security updates.
        rm -f "$root.new/etc/apt/sources.list"
        {
            printf '%s\n' "Types: deb" "URIs: $archive" "Suites: $codename $codename-updates" "Components: main" \
                "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
            [ -z "$security" ] || printf '%s\n' "" "Types: deb" "URIs: $security" "Suites: $codename-security" \
                "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
        } >"$root.new/etc/apt/sources.list.d/debian.sources"
        echo "$made" >"$root.new/.made"
        mv -T "$root.new" "$root"
    fi
    flock -s "$lock"

    # What later runs reuse: apt's downloads, and the pllpeek cache of the user
    # the commands run as.
    archives=$cache/apt-archives
    builds=$cache/pllpeek-$as
    mkdir -p "$archives/partial" "$builds"
    home=/root
    if [ "$as" = user ]; then
        home=/home/builder
        chown 1000:1000 "$builds"
    fi

    # Each run's overlay, locked for its life; one that a SIGKILL left goes.
    for old in "$cache"/run.??????; do
        [ ! -d "$old" ] || flock -n "$old" rm -rf "$old" || true
    done
    run=$(mktemp -d "$cache/run.XXXXXX")
    trap 'rm -rf "$run"' EXIT
    exec {run_lock}<"$run"
    flock -n "$run_lock"
    mkdir "$run/upper" "$run/work" "$run/root"

    # Inside the namespaces: the overlay and what a machine has mounted, the
    # caches, the clone, and the two commands.
    # shellcheck disable=SC2016 # the inner shell expands these
    inside='
    set -euo pipefail
    run=$1 lower=$2 as=$3 home=$4 builds=$5 archives=$6 top=$7 commit=$8 linux_sources=$9
    root=$run/root
    mount -t overlay overlay -o "lowerdir=$lower,upperdir=$run/upper,workdir=$run/work" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    rm -f "$root/etc/resolv.conf" && cp /etc/resolv.conf "$root/etc/resolv.conf"
    echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"
    if [ "$as" = user ]; then
        chroot "$root" useradd --create-home --uid 1000 --shell /bin/bash builder
        echo "builder ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/builder"
    fi
    mkdir -p "$root$home/.cache/pllpeek"
    [ "$as" = root ] || chown 1000:1000 "$root$home/.cache"
    mount --bind "$builds" "$root$home/.cache/pllpeek"
    git clone -q --no-checkout "$top" "$root$home/pllpeek"
    git -C "$root$home/pllpeek" checkout -q --detach "$commit"
    [ "$as" = root ] || chown -R 1000:1000 "$root$home/pllpeek"
    given=
    while IFS== read -r variable file; do
        [ -n "$variable" ] || continue
        cp "$file" "$root/tmp/"
        given+="export $variable=/tmp/${file##*/} && "
    done <<<"$linux_sources"
    # The root becomes the root of the namespace, not a chroot, in which the
    # kernel would refuse the user namespaces that tests make without root.
    cd "$root"
    mkdir -p .old-root
    pivot_root . .old-root
    cd /
    umount -l /.old-root
    rmdir /.old-root
    commands="${given}cd ~/pllpeek && start=\$SECONDS && tools/setup.sh &&
        echo \"fresh-debian: tools/setup.sh passed in \$((SECONDS - start)) s\" && start=\$SECONDS && tools/test.sh &&
        echo \"fresh-debian: tools/test.sh passed in \$((SECONDS - start)) s\""
    # This shell stays the first process of the namespace, which, like the
    # init of a machine, reaps the processes that others leave behind.
    if [ "$as" = user ]; then
        runuser -l builder -c "$commands"
    else
        env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -lc "$commands"
    fi
    '
    echo "fresh-debian: Debian $release, as $as, commit ${commit:0:12}"
    start=$SECONDS
    status=0
    unshare --mount --pid --fork --propagation private -- bash -c "$inside" inside "$run" "$root" "$as" "$home" \
        "$builds" "$archives" "$top" "$commit" "$linux_sources" </dev/null || status=$?
    if [ "$status" -eq 0 ]; then
        echo "fresh-debian: Debian $release, as $as: both commands passed in $((SECONDS - start)) s"
    else
        echo "fresh-debian: Debian $release, as $as: failed with status $status after $((SECONDS - start)) s" >&2
    fi
    exit "$status"
}
main "$@"
