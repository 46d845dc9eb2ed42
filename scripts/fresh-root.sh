#!/usr/bin/env bash
# Tries the README's set-up commands on a bare Debian: bootstraps a minimal root
# of the release named (bookworm for Debian 12, trixie for Debian 13) from the
# archive this machine's apt uses, clones this checkout into it and runs a make
# target there (`make test` unless told otherwise), as root, in a mount and pid
# namespace of its own, so that nothing it mounts or starts outlives it.
#
#   scripts/fresh-root.sh SUITE DIR [TARGET...]
#
# DIR is made if it is missing and kept afterwards, so that a second run starts
# from the packages the first one installed; remove it for a truly fresh try.
# Needs root and debootstrap. Not part of `make test`: on 2 cores one run takes
# about 40 minutes. docs/fresh-debian.md tells what it does step by step.
set -euo pipefail
suite=${1:?usage: $0 SUITE DIR [TARGET...]}
root=${2:?usage: $0 SUITE DIR [TARGET...]}
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(test)
checkout=$(cd "$(dirname "$0")/.." && pwd)

[ "$(id -u)" -eq 0 ] || { echo "$0: needs root" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "$0: needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }

# The archives this machine's apt uses: the first URI of the main archive and
# of the security archive, from deb822 .sources files or one-line lists.
archive_uris() {
  cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 's/^URIs:[[:space:]]*//p'
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p'
}
uris=$(archive_uris | tr ' ' '\n' | grep -v '^$' || true)
mirror=$(grep -v -- '-security' <<<"$uris" | grep '/debian/\?$' | head -n 1 || true)
security=$(grep -- '-security' <<<"$uris" | head -n 1 || true)
[ -n "$mirror" ] || { echo "$0: found no Debian archive in this machine's apt sources" >&2; exit 1; }

if [ ! -x "$root/usr/bin/apt-get" ]; then
  debootstrap --variant=minbase --include=make,git,g++,cmake,ca-certificates,sudo,iproute2 \
    "$suite" "$root" "$mirror"
fi
{
  echo "deb $mirror $suite main"
  echo "deb $mirror $suite-updates main"
  [ -z "$security" ] || echo "deb $security $suite-security main"
} >"$root/etc/apt/sources.list"

rm -rf "$root/src"
git clone -q "$checkout" "$root/src"

# The commands run as CI runs them: root, no display, CI=true.
inner="cd /src && for t in ${targets[*]}; do env -u DISPLAY -u WAYLAND_DISPLAY CI=true make \$t || exit 1; done"
unshare --mount --pid --fork --propagation private sh -c '
  root=$1 inner=$2
  # The root is a mount point of its own, as / is on a machine: ip netns
  # exec remounts it, which a plain directory refuses.
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs tmpfs "$root/run"
  mount -t tmpfs tmpfs "$root/tmp"
  cp /etc/resolv.conf "$root/etc/" 2>/dev/null || true
  exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root TERM=dumb LANG=C.UTF-8 sh -c "$inner"
' sh "$root" "$inner"
