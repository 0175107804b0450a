#!/usr/bin/env bash
# Long fuzzing runs: builds the fuzzers (clang, sanitizers) if needed and runs
# each one given, or all, for a number of executions, growing a corpus kept
# under build-sanitize/fuzz-long/ between runs.
#   scripts/fuzz.sh [--keep] [RUNS] [fuzz_message fuzz_chat ...]   (RUNS: 10000000 by default)
# --keep: after a clean run, the inputs of the grown corpus that reach code the
# seeds do not are added to fuzz/corpus/<seeds>/ (libFuzzer's merge), which the
# test run starts from; commit them.
set -euo pipefail
cd "$(dirname "$0")/.."
keep=0
if [[ ${1:-} == --keep ]]; then
  keep=1
  shift
fi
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
  fuzz() {
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=$leaks LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp \
      build-sanitize/fuzz/"$t" -timeout=10 -rss_limit_mb=4096 $flags "$@"
  }
  if ! fuzz -runs="$runs" -artifact_prefix="$work"/ -print_final_stats=1 "$work" >"$work.log" 2>&1; then
    tail -40 "$work.log"
    echo "$t: a finding; the input is in $work/"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)|DONE' "$work.log"
  if [[ $keep -eq 1 ]]; then
    before=$(ls fuzz/corpus/"$seeds" | wc -l)
    fuzz -merge=1 fuzz/corpus/"$seeds" "$work" >"$work.merge.log" 2>&1
    echo "$t: fuzz/corpus/$seeds/ holds $(ls fuzz/corpus/"$seeds" | wc -l) inputs (was $before), $(du -sh fuzz/corpus/"$seeds" | cut -f1)"
  fi
done
