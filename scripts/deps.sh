#!/usr/bin/env bash
# Installs the Debian packages the game needs that are not there yet.
#   scripts/deps.sh                 to build and play
#   scripts/deps.sh --tests         to build and run the test suite as well
#   scripts/deps.sh [--tests] P...  and the packages P... besides (for the scripts)
set -euo pipefail

# miniupnpc and libnatpmp: asking the home router to forward the port.
packages=(ca-certificates cmake g++ make pkg-config qt6-base-dev fonts-liberation2 qt6-translations-l10n
  libminiupnpc-dev libnatpmp-dev)
if [[ ${1:-} == --tests ]]; then
  # The suite validates the desktop entry and the metainfo file, checks the
  # sources' format, and runs once more built by clang with its sanitizers
  # and libFuzzer. Network namespaces with a router daemon between them
  # (miniupnpd, with its nftables) stand in for two home networks.
  packages+=(desktop-file-utils appstream clang-format-14 clang libclang-rt-14-dev
    iproute2 nftables miniupnpd-nftables)
  shift
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
