#!/usr/bin/env bash
# Installs the game's .deb with apt into a fresh Debian bookworm root made by
# debootstrap, and starts the game from its installed path there under Qt's
# offscreen platform. Needs root, debootstrap and a Debian mirror; without
# root or debootstrap it skips with exit code 77.
#   scripts/test-package.sh [package.deb]   (default: build one with scripts/package.sh)
# PELGAR_MIRROR overrides the mirror (default http://deb.debian.org/debian).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: installing into a new root needs root"
  exit 77
fi
if ! command -v debootstrap >/dev/null; then
  echo "skipped: debootstrap is not installed (apt-get install debootstrap)"
  exit 77
fi

deb=${1:-}
[[ -n $deb ]] || deb=$(bash scripts/package.sh | tail -n1)
deb=$(realpath "$deb")
mirror=${PELGAR_MIRROR:-http://deb.debian.org/debian}

root=$(mktemp -d /var/tmp/pelgar-root.XXXXXX)
mounted=()
cleanup() {
  local m
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

# Packages this machine already fetched are taken from its apt cache, not the
# mirror; debootstrap checks each against the mirror's lists all the same.
cache=()
[[ -d /var/cache/apt/archives ]] && cache=(--cache-dir=/var/cache/apt/archives)
echo "== debootstrap bookworm into $root"
debootstrap --variant=minbase "${cache[@]}" bookworm "$root" "$mirror" >/dev/null
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
if [[ -d /var/cache/apt/archives ]] && mount --bind /var/cache/apt/archives "$root/var/cache/apt/archives"; then
  mounted+=("$root/var/cache/apt/archives")
fi

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "== apt installs $(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get update -q >/dev/null
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== the installed files"
for f in /usr/bin/pelgar /usr/share/applications/org.pelgar.Pelgar.desktop \
         /usr/share/metainfo/org.pelgar.Pelgar.metainfo.xml \
         /usr/share/icons/hicolor/48x48/apps/org.pelgar.Pelgar.png; do
  [[ -e $root$f ]] || fail "missing $f"
done
# The captions' faces come by name at run time, so a missing one would not fail.
in_root fc-list : family | grep -qx "Liberation Sans" || fail "the Liberation Sans face is not installed"
in_root fc-list : family | grep -qx "Liberation Mono" || fail "the Liberation Mono face is not installed"
# Qt's texts in Russian come with the package itself, not a recommendation
# (installed above without those).
[[ -e $root/usr/share/qt6/translations/qtbase_ru.qm ]] || fail "Qt's Russian texts (qtbase_ru.qm) are not installed"
# The network module is loaded when the player hosts or joins, not at start.
module=$(cd "$root" && echo usr/lib/*/pelgar/libpelgar-network.so)
[[ -e $root/$module ]] || fail "missing the network module /usr/lib/<arch>/pelgar/libpelgar-network.so"
for f in /usr/bin/pelgar "/$module"; do
  in_root ldd "$f" | grep -q "not found" && fail "unresolved libraries of $f: $(in_root ldd "$f" | grep 'not found')"
done

echo "== pelgar --version"
version=$(in_root /usr/bin/pelgar --version)
echo "$version"
[[ $version == "Pelgar 1.1"* ]] || fail "unexpected --version output"

echo "== pelgar under the offscreen platform"
# The game runs until it is closed: alive after a few seconds, without a word
# on stderr (a missing plugin, font or picture would say so), it started.
log=$root/tmp/pelgar.log
install -d -m 0700 "$root/tmp/runtime"
in_root env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime timeout -s TERM 5 /usr/bin/pelgar 2>"$log" && rc=0 || rc=$?
[[ $rc -eq 124 ]] || { cat "$log" >&2; fail "the game ended by itself with $rc instead of running"; }
if grep -v '^$' "$log" >&2; then
  fail "the game wrote the above to stderr"
fi
echo "PASS: installed from $(basename "$deb") and started"
