#!/usr/bin/env bash
# Installs what is missing, builds the game with its tests and runs every test:
# once as built for players, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (leaks checked) with a short run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

# On a failure the checks that failed are repeated last, where a log cut to
# its head and tail still shows them.
run_tests() {
  if ! ctest --test-dir "$1" --output-on-failure -j"$(nproc)"; then
    echo "== what failed in $1:"
    grep -E -A2 '^(FAIL!|XPASS|QFATAL)|Received signal|ERROR: (Address|Leak)Sanitizer|runtime error:' \
      "$1"/Testing/Temporary/LastTest.log | cut -c1-300 | head -60 || true
    return 1
  fi
}

bash scripts/deps.sh --tests
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELGAR_WERROR=ON -DPELGAR_TESTS=ON
cmake --build build-tests -j"$(nproc)"
run_tests build-tests

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELGAR_WERROR=ON -DPELGAR_TESTS=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPELGAR_SANITIZE=ON -DPELGAR_FUZZ=ON
cmake --build build-sanitize -j"$(nproc)"
run_tests build-sanitize
