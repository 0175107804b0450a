#!/usr/bin/env bash
# Runs the game as a native Wayland client of a headless weston, takes a
# screenshot of the compositor's output and finds in it, pixel for pixel,
# the window as X11 shows it (docs/screenshots/start.png, from
# scripts/screenshots.sh). The log box is left out: its caret blinks.
# Then, under the same compositor, the close test presses the close sign of a
# window (headless weston takes no input from outside, so the press comes
# from inside the test program) and checks that the program ends with 0.
#   scripts/wayland.sh [build-dir]     (default: build)
# Exit 0 when the faces match, 1 when not.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
reference=$root/docs/screenshots/start.png

bash scripts/deps.sh weston qt6-wayland python3
[[ -f $build/CMakeCache.txt ]] || cmake -S . -B "$build"
cmake --build "$build" --target pelgar tst_window_close -j"$(nproc)"
game=$root/$build/src/pelgar
close_test=$root/$build/tests/tst_window_close

runtime=$(mktemp -d)
chmod 700 "$runtime"
weston_pid=
game_pid=
cleanup() {
  # Only what this script started, by its PID.
  local pid
  for pid in $game_pid $weston_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$runtime"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$runtime
export WAYLAND_DISPLAY=pelgar-$$

# --debug lets weston-screenshooter read the output.
weston --backend=headless-backend.so --use-pixman --width=1024 --height=768 \
  --socket="$WAYLAND_DISPLAY" --idle-time=0 --debug >"$runtime/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 50); do
  [[ -S $runtime/$WAYLAND_DISPLAY ]] && break
  sleep 0.1
done
[[ -S $runtime/$WAYLAND_DISPLAY ]] || { cat "$runtime/weston.log" >&2; echo "weston did not start" >&2; exit 1; }

QT_QPA_PLATFORM=wayland "$game" 2>"$runtime/game.log" &
game_pid=$!

# weston-screenshooter writes wayland-screenshot-<time>.png into the current
# directory; try until the face shows (the window takes a moment to map).
match() {
  python3 - "$1" "$reference" <<'PY'
import struct, sys, zlib

def load(path):
    data = open(path, 'rb').read()
    pos, chunks = 8, b''
    while pos < len(data):
        size, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        pos += 12 + size
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, 'plain 8-bit RGB(A) only'
        elif kind == b'IDAT':
            chunks += body
    step = 3 if colour == 2 else 4
    raw, stride, rows, prev = zlib.decompress(chunks), width * step, [], bytearray(width * step)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = prev[i], prev[i - step] if i >= step else 0
            if kind == 1: line[i] = (line[i] + a) & 255
            elif kind == 2: line[i] = (line[i] + b) & 255
            elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        prev = line
    return width, height, rows

sw, sh, shot = load(sys.argv[1])
rw, rh, ref = load(sys.argv[2])
# The window's top left: where the reference's first row starts in the shot.
first = ref[0]
for oy in range(sh - rh + 1):
    row = shot[oy]
    for ox in range(sw - rw + 1):
        if row[ox:ox + rw] != first:
            continue
        log = (377, 280, 377 + 171, 280 + 57)
        differ = sum(1 for y in range(rh) for x in range(rw)
                     if not (log[0] <= x < log[2] and log[1] <= y < log[3])
                     and shot[oy + y][ox + x] != ref[y][x])
        print(f'window at ({ox}, {oy}) of the output, {differ} pixels differ from X11 outside the log box')
        sys.exit(0 if differ == 0 else 1)
print('the window was not found on the output')
sys.exit(2)
PY
}

cd "$runtime"
result=2
for _ in $(seq 10); do
  sleep 1
  kill -0 "$game_pid" 2>/dev/null || { cat game.log >&2; echo "the game ended by itself" >&2; exit 1; }
  rm -f wayland-screenshot-*.png
  weston-screenshooter >/dev/null 2>&1 || continue
  shot=$(ls wayland-screenshot-*.png 2>/dev/null | head -n1)
  [[ -n $shot ]] || continue
  match "$shot" && result=0 || result=$?
  [[ $result -eq 2 ]] || break
done
cp "$runtime/$shot" "$root/$build/wayland-start.png" 2>/dev/null || true
if [[ -s game.log ]]; then
  echo "the game wrote to stderr:" >&2
  cat game.log >&2
  result=1
fi
[[ $result -eq 0 ]] && echo "PASS: the window on Wayland is the window on X11 ($build/wayland-start.png)"
kill "$game_pid" 2>/dev/null || true
wait "$game_pid" 2>/dev/null || true
game_pid=

if QT_QPA_PLATFORM=wayland "$close_test" >close.log 2>&1; then
  echo "PASS: on Wayland the close sign ends the program with 0"
else
  cat close.log >&2
  echo "FAIL: the close test on Wayland" >&2
  result=1
fi
exit "$result"
