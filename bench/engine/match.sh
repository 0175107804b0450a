#!/usr/bin/env bash
# The standard engine matches, each over the referee's fixed openings with
# colours swapped:
#   oneply     strongest level against the one-ply threat-score player
#   alphabeta  strongest level against the depth-6 alpha-beta pattern player
#   middle     middle level against the one-ply player
#   beginner   beginner level against the one-ply player
#   previous   strongest level against the engine's frozen previous version
#
#   bash bench/engine/match.sh [MATCH...]        (all five by default)
#
# BUILD: a build configured with -DPELGAR_BENCH=ON (default: build).
# OPENINGS: how many openings (default 50, so 100 games per match; 75 at most).
# OURS: the command for our brain at a level, with %LEVEL% in it
#   (default: the engine's own brain; e.g. "build/src/bot/pelgar-bot --pbrain --level %LEVEL%").
# Timings depend on what else the machine runs; the matches run under nice.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
bench=$build/bench/engine
openings=${OPENINGS:-50}
ours=${OURS:-$bench/pelgar_brain %LEVEL%}

cmake --build "$build" --target referee pelgar_brain oneply_brain alphabeta_brain previous_brain -j2 >/dev/null

level() { echo "${ours//%LEVEL%/$1}"; }

run() {
    echo "== $1"
    nice -n 10 "$bench/referee" --openings "$openings" "$2" "$3"
    echo
}

matches=("$@")
[ ${#matches[@]} -gt 0 ] || matches=(oneply alphabeta middle beginner previous)
for match in "${matches[@]}"; do
    case $match in
    oneply) run "strongest vs one-ply" "$(level 3)" "$bench/oneply_brain" ;;
    alphabeta) run "strongest vs alpha-beta depth 6" "$(level 3)" "$bench/alphabeta_brain 6" ;;
    middle) run "middle vs one-ply" "$(level 2)" "$bench/oneply_brain" ;;
    beginner) run "beginner vs one-ply" "$(level 1)" "$bench/oneply_brain" ;;
    previous) run "strongest vs previous strongest" "$(level 3)" "$bench/previous_brain 3" ;;
    *) echo "unknown match: $match (oneply, alphabeta, middle, beginner, previous)" >&2; exit 2 ;;
    esac
done
