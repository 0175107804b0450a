# Sourced by the scripts that need a display of their own.
# start_xvfb: starts Xvfb on the first free display from :21, exports DISPLAY
# and leaves its PID in xvfb_pid. Other people may run Xvfb here too.
start_xvfb() {
  local n
  xvfb_pid=
  for ((n = 21; n < 100; n++)); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      DISPLAY=:$n xdpyinfo >/dev/null 2>&1 && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if DISPLAY=:$n xdpyinfo >/dev/null 2>&1; then
      export DISPLAY=:$n
      return 0
    fi
    # Lost the race for this number to someone else; try the next one.
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  echo "no free X display between :21 and :99" >&2
  return 1
}
