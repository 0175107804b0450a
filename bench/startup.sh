#!/usr/bin/env bash
# Start-up and idle cost of the game next to a bare Qt window of the same size,
# measured from outside by the same helper (startup/mapwatch.c) on a private Xvfb.
#   bench/startup.sh [-n runs] [-i idle_seconds] [-b build_dir] [-u]
#     -n  runs of each program, alternating (default 15)
#     -i  idle period on the start screen (default 5 s)
#     -b  the game's build directory (default build)
#     -u  leave the new window without keyboard focus
set -euo pipefail
cd "$(dirname "$0")/.."

runs=15
idle=5
build=build
focus_flag=
while getopts "n:i:b:u" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    i) idle=$OPTARG ;;
    b) build=$OPTARG ;;
    u) focus_flag=-n ;;
    *) sed -n '2,9p' "$0" >&2; exit 2 ;;
  esac
done

# --- tools -----------------------------------------------------------------
bash scripts/deps.sh xvfb x11-utils libx11-dev

scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# --- build -----------------------------------------------------------------
quietly() { "$@" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log" >&2; exit 1; }; }
quietly cmake -S . -B "$build" -DPELGAR_BENCH=ON
quietly cmake --build "$build" --target pelgar barewindow mapwatch -j"$(nproc)"
# Copies, so that a rebuild in the build directory during the run cannot mix
# two versions of the game into one set of figures.
mkdir "$scratch/bin" "$scratch/results"
cp "$build/src/pelgar" "$build/bench/startup/barewindow" "$build/bench/startup/mapwatch" "$scratch/bin/"
game=$scratch/bin/pelgar
bare=$scratch/bin/barewindow
mapwatch=$scratch/bin/mapwatch
results=$scratch/results

# --- a display of our own ----------------------------------------------------
source scripts/xvfb.sh
start_xvfb

# Both programs see the same environment; a runtime dir keeps Qt from warning.
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR=$scratch/runtime QT_QPA_PLATFORM=xcb

measure() { # program-name program... ; appends one result line to its file
  local name=$1
  shift
  "$mapwatch" ${focus_flag:-} -s 1000 -i "$idle" -- "$@" 2>>"$results/$name.err" >>"$results/$name" \
    || { echo "run of $name failed:" >&2; cat "$results/$name.err" >&2; exit 1; }
}

echo "Measuring on $DISPLAY: $runs runs each, idle ${idle} s$([[ -n $focus_flag ]] && echo ', no focus')"
# One unrecorded run each first, so that neither pays for a cold disk cache.
"$mapwatch" -s 0 -i 0 -- "$game" >/dev/null 2>&1 || true
"$mapwatch" -s 0 -i 0 -- "$bare" >/dev/null 2>&1 || true
for ((r = 1; r <= runs; r++)); do
  # Alternate who goes first, so a drift in the machine's load hits both alike.
  if ((r % 2)); then
    measure pelgar "$game"; measure bare "$bare"
  else
    measure bare "$bare"; measure pelgar "$game"
  fi
  printf '.'
done
# What one blinking caret costs a Qt program here: the yardstick for idle.
# A caret blinks only in the focused window, so this one always has the focus.
for ((r = 1; r <= (runs < 5 ? runs : 5); r++)); do
  focus_flag= measure caret "$bare" --cursor
  printf '.'
done
echo

# --- figures -----------------------------------------------------------------
# column NAME KEY [SCALE]: the KEY values of every run, times SCALE
column() {
  awk -v key="$2" -v scale="${3:-1}" '{
    for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == key) print kv[2] * scale }
  }' "$results/$1"
}
# stats: "median min max" of numbers on stdin
stats() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    print m, v[1], v[NR] }'
}
per_second=$(awk -v s="$idle" 'BEGIN { print 1 / s }')

row() { # label key scale format
  local g b
  g=($(column pelgar "$2" "$3" | stats))
  b=($(column bare "$2" "$3" | stats))
  printf "%-28s %8s %-16s %8s %-16s\n" "$1" \
    "$(printf "$4" "${g[0]}")" "($(printf "$4" "${g[1]}")-$(printf "$4" "${g[2]}"))" \
    "$(printf "$4" "${b[0]}")" "($(printf "$4" "${b[1]}")-$(printf "$4" "${b[2]}"))"
  eval "${2}_game=${g[0]} ${2}_bare=${b[0]}"
}

echo
printf "%-28s %-25s %-25s\n" "" "pelgar" "bare Qt window"
printf "%-28s %-25s %-25s\n" "" "median (min-max)" "median (min-max)"
row "start to map (ms)"           map_ms    1                "%.1f"
row "RSS 1 s after map (MB)"      rss_kb    0.0009765625     "%.1f"
row "idle CPU, stat (ms/s)"       cpu_ticks "$(awk -v s="$idle" -v hz="$(getconf CLK_TCK)" 'BEGIN { print 1000 / hz / s }')" "%.1f"
row "idle CPU, schedstat (ms/s)"  cpu_us    "$(awk -v s="$idle" 'BEGIN { print 0.001 / s }')" "%.2f"
row "idle wake-ups (/s)"          switches  "$per_second"    "%.1f"
row "threads"                     threads   1                "%.0f"

echo
echo "Goals (on the medians):"
awk -v g="$map_ms_game" -v b="$map_ms_bare" 'BEGIN {
  r = g / b; printf "  %-7s %-26s %-36s %s\n", "start", sprintf("%.2f x the bare window", r), "goal <= 1.30 x", r <= 1.3 ? "met" : "MISSED" }'
awk -v g="$rss_kb_game" -v b="$rss_kb_bare" 'BEGIN {
  d = g - b; printf "  %-7s %-26s %-36s %s\n", "memory", sprintf("bare + %.1f MB", d), "goal <= bare + 8 MB", d <= 8 ? "met" : "MISSED" }'
# The idle goal is what one blinking caret costs a Qt window on this machine.
caret=($(column caret switches "$per_second" | stats))
awk -v g="$switches_game" -v c="${caret[0]}" 'BEGIN {
  printf "  %-7s %-26s %-36s %s\n", "idle", sprintf("%.1f wake-ups/s", g), sprintf("goal <= one blinking caret, %.1f/s", c), g <= c + 0.5 ? "met" : "MISSED" }'
printf "  (the caret: a bare Qt window with one focused, blinking line edit, median of %d runs)\n" \
  "$(wc -l <"$results/caret")"
