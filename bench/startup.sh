#!/usr/bin/env bash
# Start-up and idle cost of the game next to two yardsticks of the same size:
# a Qt window with a caption and a focused line edit (the label floor: the
# least a window that shows text pays) and a bare one, measured from outside
# by the same helper (startup/mapwatch.c) on a private Xvfb and session bus.
# The headline is the first full paint: what a player waits for.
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
bash scripts/deps.sh xvfb x11-utils libx11-dev libxdamage-dev libxtst-dev dbus-daemon

# Without a session bus, Qt's accessibility bridge waits for one at start-up
# and that wait, not the program, would be measured.
if [[ -z ${PELGAR_BENCH_BUS:-} ]]; then
  PELGAR_BENCH_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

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
quietly bash bench/configure.sh "$build"
quietly cmake --build "$build" --target pelgar barewindow mapwatch -j"$(nproc)"
# Copies, so that a rebuild in the build directory during the run cannot mix
# two versions of the game into one set of figures.
mkdir "$scratch/bin" "$scratch/results"
cp "$build/src/pelgar" "$build/src/libpelgar-network.so" "$build/bench/startup/barewindow" "$build/bench/startup/mapwatch" "$scratch/bin/"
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

echo "Measuring on $DISPLAY: $runs runs each, idle ${idle} s$([[ -n $focus_flag ]] && echo ', no focus'), load $(cut -d' ' -f1-3 /proc/loadavg)"
# One unrecorded run each first, so that none pays for a cold disk cache.
"$mapwatch" -s 0 -i 0 -- "$game" >/dev/null 2>&1 || true
"$mapwatch" -s 0 -i 0 -- "$bare" --label >/dev/null 2>&1 || true
"$mapwatch" -s 0 -i 0 -- "$bare" >/dev/null 2>&1 || true
for ((r = 1; r <= runs; r++)); do
  # Rotate who goes first, so a drift in the machine's load hits all alike.
  case $((r % 3)) in
    1) measure pelgar "$game"; measure label "$bare" --label; measure bare "$bare" ;;
    2) measure label "$bare" --label; measure bare "$bare"; measure pelgar "$game" ;;
    0) measure bare "$bare"; measure pelgar "$game"; measure label "$bare" --label ;;
  esac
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
  local g l b
  g=($(column pelgar "$2" "$3" | stats))
  l=($(column label "$2" "$3" | stats))
  b=($(column bare "$2" "$3" | stats))
  printf "%-28s %8s %-14s %8s %-14s %8s %-14s\n" "$1" \
    "$(printf "$4" "${g[0]}")" "($(printf "$4" "${g[1]}")-$(printf "$4" "${g[2]}"))" \
    "$(printf "$4" "${l[0]}")" "($(printf "$4" "${l[1]}")-$(printf "$4" "${l[2]}"))" \
    "$(printf "$4" "${b[0]}")" "($(printf "$4" "${b[1]}")-$(printf "$4" "${b[2]}"))"
  eval "${2}_game=${g[0]} ${2}_label=${l[0]} ${2}_bare=${b[0]}"
}

echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf "%-28s %-23s %-23s %-23s\n" "" "pelgar" "label floor" "bare Qt window"
printf "%-28s %-23s %-23s %-23s\n" "" "median (min-max)" "median (min-max)" "median (min-max)"
row "first full paint (ms)"       paint_ms  1                "%.1f"
row "start to map (ms)"           map_ms    1                "%.1f"
row "RSS 1 s after map (MB)"      rss_kb    0.0009765625     "%.1f"
row "idle CPU, stat (ms/s)"       cpu_ticks "$(awk -v s="$idle" -v hz="$(getconf CLK_TCK)" 'BEGIN { print 1000 / hz / s }')" "%.1f"
row "idle CPU, schedstat (ms/s)"  cpu_us    "$(awk -v s="$idle" 'BEGIN { print 0.001 / s }')" "%.2f"
row "idle wake-ups (/s)"          switches  "$per_second"    "%.1f"
row "threads"                     threads   1                "%.0f"

# The ratio of the runs side by side, each game run against the label run next to it.
ratios=($(paste -d' ' <(column pelgar paint_ms) <(column label paint_ms) | awk '{ print $1 / $2 }' | stats))
printf "\nfirst full paint, pelgar / label floor run by run: median %.2f (%.2f-%.2f)\n" "${ratios[@]}"

echo
echo "Goals (on the medians):"
awk -v g="$paint_ms_game" -v l="$paint_ms_label" 'BEGIN {
  r = g / l; printf "  %-7s %-26s %-36s %s\n", "start", sprintf("%.2f x the label floor", r), "goal <= 1.10 x", r <= 1.1 ? "met" : "MISSED" }'
awk -v g="$rss_kb_game" -v l="$rss_kb_label" 'BEGIN {
  d = g - l; printf "  %-7s %-26s %-36s %s\n", "memory", sprintf("label floor + %.1f MB", d), "goal <= label floor + 4 MB", d <= 4 ? "met" : "MISSED" }'
# The idle goal is what one blinking caret costs a Qt window on this machine.
caret=($(column caret switches "$per_second" | stats))
awk -v g="$switches_game" -v c="${caret[0]}" 'BEGIN {
  printf "  %-7s %-26s %-36s %s\n", "idle", sprintf("%.1f wake-ups/s", g), sprintf("goal <= one blinking caret, %.1f/s", c), g <= c + 0.5 ? "met" : "MISSED" }'
printf "  (the caret: a bare Qt window with one focused, blinking line edit, median of %d runs)\n" \
  "$(wc -l <"$results/caret")"
