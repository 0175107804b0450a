#!/usr/bin/env bash
# Takes the screenshots in docs/screenshots/ from the real window on a private
# Xvfb, so they show what a player sees and can be redone after any change.
#   scripts/screenshots.sh [build-dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
out=docs/screenshots

# --- tools -----------------------------------------------------------------
bash scripts/deps.sh xvfb xdotool imagemagick x11-utils

# --- build -----------------------------------------------------------------
# Only the game itself: a test that does not compile must not cost us the pictures.
[[ -f $build/CMakeCache.txt ]] || cmake -S . -B "$build"
cmake --build "$build" --target pelgar -j"$(nproc)"
game=$root/$build/src/pelgar

# --- a display of our own ----------------------------------------------------
xvfb_pid=
game_pid=
runtime=$(mktemp -d)
cleanup() {
  # Only what this script started, by its PID.
  local pid
  for pid in $game_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$runtime"
}
trap cleanup EXIT

source scripts/xvfb.sh
start_xvfb
echo "Xvfb on $DISPLAY"

# --- helpers -----------------------------------------------------------------
# Writes the window's own pixels, without dates in the file, so an unchanged
# screen gives an unchanged PNG.
capture() {
  import -window "$window" +set date:create +set date:modify \
    -define png:exclude-chunks=date,time "$1"
  echo "wrote $1 ($(identify -format '%wx%h' "$1"))"
}

# Lets the window finish painting after a map or a click.
settle() { sleep "${1:-1}"; }

# --- the start screen --------------------------------------------------------
mkdir -p "$out"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$runtime "$game" &
game_pid=$!
if ! window=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$game_pid" --name '^Pelgar$' | head -n1) \
    || [[ -z $window ]]; then
  echo "the game's window did not appear within 20 s" >&2
  exit 1
fi
settle
capture "$out/start.png"

# --- joining: the join button opens the name and address fields --------------
xdotool mousemove --window "$window" 460 80 click 1
settle
capture "$out/join.png"

# --- a round in play -----------------------------------------------------------
# A second copy hosts; this one joins it on 127.0.0.1 and both make a few moves.
# It asks no router for the port: the picture shows the log as players on one network see it.
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$runtime "$game" --no-router &
host_pid=$!
game_pid="$game_pid $host_pid"
if ! host=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$host_pid" --name '^Pelgar$' | head -n1) \
    || [[ -z $host ]]; then
  echo "the second window did not appear within 20 s" >&2
  exit 1
fi
xdotool windowmove "$window" 0 0 windowmove "$host" 0 390
settle 0.5
xdotool mousemove --window "$host" 460 113 click 1      # host button
settle 0.3
xdotool mousemove --window "$host" 460 57 click 1 type "Анна"
xdotool mousemove --window "$host" 460 100 click 1      # host button, second step
xdotool mousemove --window "$window" 460 57 click 1 type "Борис"
xdotool mousemove --window "$window" 460 136 click 1    # join button, second step
settle
# cell (row, col) of the board: the panel lies at (30, 23), cells are 22 px
cell() { xdotool mousemove --window "$1" $((30 + 22 * $3 + 11)) $((23 + 22 * $2 + 11)) click 1; sleep 0.3; }
# Whoever has noughts ignores the first click: its board is locked.
for move in "7 7:6 6" "7 8:8 8" "6 7:8 6" "8 9:5 5"; do
  cell "$window" ${move%%:*}
  cell "$host" ${move##*:}
done
settle
capture "$out/round.png"

echo "done"
