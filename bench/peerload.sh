#!/usr/bin/env bash
# What a peer's stream costs the form: resident memory and the event loop's
# longest pause, one load a process (see bench/peerload/peerload_bench.cpp).
#   bench/peerload.sh [build_dir] [LOAD...]     (build, every load)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
loads=("$@")
[ ${#loads[@]} -gt 0 ] || loads=(idle chat glued chat50 moves50)
bash scripts/deps.sh
bash bench/configure.sh "$build" >/dev/null
cmake --build "$build" --target bench_peerload -j"$(nproc)"
for load in "${loads[@]}"; do
  QT_QPA_PLATFORM=offscreen "$build"/bench/peerload/bench_peerload "$load"
done
