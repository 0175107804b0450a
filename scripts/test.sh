#!/usr/bin/env bash
# Installs what is missing, builds the game with its tests and runs every test:
# once as built for players, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (leaks checked) with a short run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELGAR_WERROR=ON -DPELGAR_TESTS=ON
cmake --build build-tests -j"$(nproc)"
ctest --test-dir build-tests --output-on-failure -j"$(nproc)"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELGAR_WERROR=ON -DPELGAR_TESTS=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPELGAR_SANITIZE=ON -DPELGAR_FUZZ=ON
cmake --build build-sanitize -j"$(nproc)"
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
