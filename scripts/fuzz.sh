#!/usr/bin/env bash
# Long fuzzing runs: builds the fuzzers (clang, sanitizers) if needed and runs
# each one given, or all, for a number of executions, growing a corpus kept
# under build-sanitize/fuzz-long/ between runs.
#   scripts/fuzz.sh [RUNS] [fuzz_message fuzz_chat ...]     (RUNS: 10000000 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10000000}
shift || true
bash scripts/deps.sh --tests
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELGAR_TESTS=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPELGAR_SANITIZE=ON -DPELGAR_FUZZ=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)"
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  mapfile -t targets < <(sed -n 's/^pelgar_add_fuzzer(\([a-z_]*\) .*/\1/p' fuzz/CMakeLists.txt)
fi
for t in "${targets[@]}"; do
  seeds=$(sed -n "s/^pelgar_add_fuzzer($t \([a-z_]*\) .*/\1/p" fuzz/CMakeLists.txt)
  flags=$(sed -n "s/^pelgar_add_fuzzer($t [a-z_]* \"\([^\"]*\)\" .*/\1/p" fuzz/CMakeLists.txt)
  work=build-sanitize/fuzz-long/$t
  mkdir -p "$work"
  cp -n fuzz/corpus/"$seeds"/* "$work"/
  echo "== $t: $runs executions"
  leaks=1
  [[ $flags == *detect_leaks=0* ]] && leaks=0
  if ! QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=$leaks LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp build-sanitize/fuzz/"$t" -runs="$runs" -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="$work"/ -print_final_stats=1 $flags "$work" >"$work.log" 2>&1; then
    tail -40 "$work.log"
    echo "$t: a finding; the input is in $work/"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)|DONE' "$work.log"
done
