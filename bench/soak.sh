#!/usr/bin/env bash
# Two forms play many rounds against each other in one process (random moves,
# random orders of the rematch answers, chat), boards compared after every move.
#   bench/soak.sh [rounds] [seed] [build_dir]      (1000 rounds, seed 1, build)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-1000}
seed=${2:-1}
build=${3:-build}
bash scripts/deps.sh
bash bench/configure.sh "$build" >/dev/null
cmake --build "$build" --target bench_soak -j"$(nproc)"
QT_QPA_PLATFORM=offscreen "$build"/bench/soak/bench_soak "$rounds" "$seed"
