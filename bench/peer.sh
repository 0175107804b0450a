#!/usr/bin/env bash
# A move as the players see it: two copies of the game on a private Xvfb, one
# hosting and one joining over loopback, an XTEST click on one window's cell
# until the X server sees the cell drawn on the other (startup/clickpeer.c).
# Beside it, rounds of the in-process figure (bench/game, offscreen), which
# leaves out the X server.
#   bench/peer.sh [-r rounds] [-n moves] [-b build_dir]
#     -r  rounds of each, alternating (default 5)
#     -n  moves a round (default 200, at most 225)
#     -b  the game's build directory (default build)
# The games run in a network namespace of their own, so that the game's fixed
# port cannot meet another copy of the game on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
moves=200
build=build
while getopts "r:n:b:" opt; do
  case $opt in
    r) rounds=$OPTARG ;;
    n) moves=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '2,10p' "$0" >&2; exit 2 ;;
  esac
done

if [[ -z ${PELGAR_BENCH_NETNS:-} ]]; then
  bash scripts/deps.sh xvfb x11-utils libx11-dev libxdamage-dev libxtst-dev dbus-daemon iproute2 util-linux
  as_root=()
  [[ $(id -u) -ne 0 ]] && as_root=(-r)
  PELGAR_BENCH_NETNS=1 exec unshare "${as_root[@]}" -n -- dbus-run-session -- bash "$0" "$@"
fi
ip link set lo up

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

quietly() { "$@" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log" >&2; exit 1; }; }
quietly bash bench/configure.sh "$build"
quietly cmake --build "$build" --target pelgar clickpeer bench_game -j"$(nproc)"
mkdir "$scratch/bin" "$scratch/runtime"
chmod 700 "$scratch/runtime"
cp "$build/src/pelgar" "$build/src/libpelgar-network.so" "$build/bench/startup/clickpeer" "$build/bench/game/bench_game" "$scratch/bin/"

source scripts/xvfb.sh
start_xvfb
export XDG_RUNTIME_DIR=$scratch/runtime

echo "Measuring on $DISPLAY: $rounds rounds of $moves moves each way, load $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= rounds; r++)); do
  QT_QPA_PLATFORM=xcb "$scratch/bin/clickpeer" -n "$moves" -- "$scratch/bin/pelgar" >"$scratch/x$r" 2>"$scratch/x$r.err" \
    || { cat "$scratch/x$r.err" >&2; exit 1; }
  QT_QPA_PLATFORM=offscreen "$scratch/bin/bench_game" "$moves" 2>&1 | grep 'click to move' >"$scratch/o$r"
  printf '.'
done
echo
echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"

# "median p90 min max" of numbers on stdin
stats() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    p = int(NR * 0.9)
    if (p < NR * 0.9) p++
    print m, v[p], v[1], v[NR] }'
}
all=($(cat "$scratch"/x[0-9]* | sed -n 's/^us=//p' | awk '{ print $1 / 1000 }' | stats))
round_medians=($(sed -n 's/.*median_ms=\([0-9.]*\).*/\1/p' "$scratch"/x[0-9]* | stats))
inproc=($(sed -n 's/.*median *\([0-9.]*\) us.*/\1/p' "$scratch"/o[0-9]* | awk '{ print $1 / 1000 }' | stats))

echo
printf "click to the peer's cell, X server, two processes: median %.2f ms, p90 %.2f ms, range %.2f-%.2f ms (%d moves)\n" \
  "${all[@]}" "$(cat "$scratch"/x[0-9]* | grep -c '^us=')"
printf "  medians of the %d rounds: %.2f-%.2f ms\n" "$rounds" "${round_medians[2]}" "${round_medians[3]}"
printf "click to the other form, in process, offscreen:   median of round medians %.2f ms, range %.2f-%.2f ms\n" \
  "${inproc[0]}" "${inproc[2]}" "${inproc[3]}"
echo
awk -v m="${all[0]}" 'BEGIN { printf "Goal: click to peer <= 2 ms median: %.2f ms, %s\n", m, m <= 2 ? "met" : "MISSED" }'
