#!/usr/bin/env bash
# Runs the CI's test command (.ci/run) in a fresh minimal Debian 12, as the
# linux job's bare debian:12 container has it: no g++, no LANG or LC_*, only
# git and the CA certificates before the checkout, everything else from
# scripts/install-deps.sh. Needs root and debootstrap. The system is made
# in DIR on the first run (debootstrap --variant=minbase, from Debian's
# mirror) and kept for later runs; each run copies in a clean clone of the
# current commit (uncommitted changes are not tested). Extra arguments go
# to CTest. The build uses every core it may: taskset limits them.
#   sudo [taskset -c 0-3] scripts/fresh-debian-check.sh [--dir DIR] [ctest arguments]
# DIR defaults to /var/tmp/launcher-fresh-debian.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
system=/var/tmp/launcher-fresh-debian
if [ "${1:-}" = --dir ]; then
  system="$2"
  shift 2
fi
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, chroot and mounts)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "$0: needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }

if [ ! -x "$system/usr/bin/apt-get" ]; then
  echo "fresh-debian-check: making Debian 12 in $system"
  debootstrap --variant=minbase bookworm "$system" http://deb.debian.org/debian >"$system.debootstrap.log" 2>&1 ||
    { tail -n 20 "$system.debootstrap.log" >&2; echo "$0: debootstrap failed" >&2; exit 1; }
fi
cp /etc/resolv.conf "$system/etc/resolv.conf"
# This machine's own certificate authorities, for a network that inspects
# TLS (apt's mirror is plain HTTP; npm's registry is not): what a CI
# runner's network needs it provides itself.
local_authorities=(/usr/local/share/ca-certificates/*.crt)
if [ -e "${local_authorities[0]}" ]; then
  mkdir -p "$system/usr/local/share/ca-certificates"
  cp "${local_authorities[@]}" "$system/usr/local/share/ca-certificates/"
fi

# What the container gives its steps: processes, devices, a terminal layer,
# shared memory (Wine's server needs it) and a /tmp. Each mount is undone on
# every exit, in reverse order.
mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" || true; done
}
trap unmount_all EXIT
mount -t proc proc "$system/proc" && mounted+=("$system/proc")
for place in /dev /dev/pts /dev/shm /tmp; do
  mkdir -p "$system$place"
  mount --bind "$place" "$system$place" && mounted+=("$system$place")
done

# A clean clone of this commit, owned by root as the container's workspace
# is not: the job's own safe.directory step is not needed here.
work="$system/root/launcher"
rm -rf "$work"
git clone -q --no-hardlinks "$root" "$work"
git -C "$work" checkout -q "$(git -C "$root" rev-parse HEAD)"
echo "fresh-debian-check: testing $(git -C "$work" log -1 --format='%h %s')"

chroot "$system" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  TERM=dumb /bin/bash -c '
  set -euo pipefail
  apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q git ca-certificates >/dev/null
  # Node reads its own list of authorities unless told of the system one.
  export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
  echo "fresh-debian-check: g++ $(command -v g++ || echo absent), c++ $(readlink -f "$(command -v c++ || echo /absent)")," \
       "LANG=${LANG-unset}, charset $(locale charmap)"
  cd /root/launcher
  # .ci/run is this command without arguments.
  ./scripts/test.sh "$@"
' bash "$@"
