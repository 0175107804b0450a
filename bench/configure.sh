#!/usr/bin/env bash
# Configures a build directory for the benchmarks:
#   bash bench/configure.sh BUILD_DIR
# A new one is made without the test suite, whose tools (scripts/deps.sh
# --tests) a benchmark does not install; one that exists keeps its settings
# and only gets the benchmarks switched on.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
tests=()
[[ -f $build/CMakeCache.txt ]] || tests=(-DPELGAR_TESTS=OFF)
cmake -S . -B "$build" -DPELGAR_BENCH=ON "${tests[@]}"
