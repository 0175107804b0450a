#!/usr/bin/env bash
# Hosting behind a router that forwards the port: the time from the host
# button's second press to the log's address line, and the waiting screen's
# first paint asking the router and not, against miniupnpd in network
# namespaces of the benchmark's own (needs root).
#   bench/router.sh [-n hostings] [-b build_dir]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=20
build=build
while getopts "n:b:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '2,6p' "$0" >&2; exit 2 ;;
  esac
done
if [[ $(id -u) -ne 0 ]]; then
  echo "router.sh: needs root, for network namespaces" >&2
  exit 77
fi
bash scripts/deps.sh iproute2 nftables miniupnpd-nftables
bash bench/configure.sh "$build"
cmake --build "$build" --target router_bench -j"$(nproc)"
QT_QPA_PLATFORM=offscreen "$build/bench/router/router_bench" "$runs"
