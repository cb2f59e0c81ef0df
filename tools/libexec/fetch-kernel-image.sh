#!/usr/bin/env bash
# usage: tools/libexec/fetch-kernel-image.sh RESULT PART...
#
# Puts Debian's kernel image that the packages PART hold (each "PACKAGE
# VERSION SHA256 SIZE", as tools/libexec/find-debian-package.sh prints them)
# into the directory RESULT: zImage and config, from /boot of the image's
# package or from /usr/lib/modules/RELEASE of its parts, and versions, which
# names each package. Each package is checked against its sha256
# (tools/libexec/fetch-debian-package.sh); where the mirror does not give
# one, it says why in one line, with status 3.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/command.sh"
source "$here/../lib/work-trees.sh"

parse_options '' "$@"
[ ${#arguments[@]} -ge 2 ] || usage_error "give RESULT and the image's packages (see --help)"
result=${arguments[0]}
parts=("${arguments[@]:1}")
[ -d "$result" ] || die "no directory $result"

new_work_tree kernel-image
mkdir "$work_tree/root"
for part in "${parts[@]}"; do
    read -r package version sha256 _ <<<"$part"
    status=0
    deb=$("$here/fetch-debian-package.sh" "$work_tree" "$package" "$version" "$sha256") || status=$?
    [ "$status" -eq 0 ] || exit "$status"
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work_tree/root" --wildcards \
        './boot/vmlinuz-*' './boot/config-*' './usr/lib/modules/*/vmlinuz' './usr/lib/modules/*/config' \
        2>/dev/null || true
    rm "$deb"
done
read -r image image_version _ <<<"${parts[0]}"
for member in zImage:vmlinuz config:config; do
    for file in "$work_tree"/root/boot/"${member#*:}"-* "$work_tree"/root/usr/lib/modules/*/"${member#*:}"; do
        [ ! -f "$file" ] || { cp "$file" "$result/${member%%:*}"; break; }
    done
    [ -f "$result/${member%%:*}" ] || die "$image $image_version holds no ${member#*:}"
done
printf '%s\n' "${parts[@]}" | awk '{ print $1 " " $2 ", Debian'"'"'s, sha256 " $3 }' >"$result/versions"
