#!/usr/bin/env bash
# The standard engine matches, each over the referee's fixed openings with
# colours swapped:
#   oneply     strongest level against the one-ply threat-score player
#   alphabeta  strongest level against the depth-6 alpha-beta pattern player
#   middle     middle level against the one-ply player
#   beginner   beginner level against the one-ply player
#   previous   strongest level against the engine of an earlier commit
#
#   bash bench/engine/match.sh [MATCH...]        (all five by default)
#
# BUILD: the build directory (default: build), configured here with the
#   benchmarks (bench/configure.sh) if it is not.
# PREVIOUS: the commit whose engine the previous match plays (default
#   ec1b2d9, the engine before its tuning against these players), built from
#   git under BUILD/previous/<commit>.
# OPENINGS: how many openings (default 50, so 100 games per match; 75 at most).
# OURS: the command for our brain at a level, with %LEVEL% in it
#   (default: the engine's own brain; e.g. "build/src/pelgar-bot --pbrain --level %LEVEL%").
# Timings depend on what else the machine runs; the matches run under nice.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
bench=$build/bench/engine
openings=${OPENINGS:-50}
ours=${OURS:-$bench/pelgar_brain %LEVEL%}

previous=${PREVIOUS:-ec1b2d9}

bash "$root/bench/configure.sh" "$build" >/dev/null
cmake --build "$build" --target referee pelgar_brain oneply_brain alphabeta_brain -j2 >/dev/null

# The engine of a commit, as that commit's own brain: the tree is taken from
# git, never kept beside the live one.
previous_brain=
build_previous() {
    local commit dir
    commit=$(git -C "$root" rev-parse --verify --short "$previous^{commit}")
    dir=$build/previous/$commit
    if [[ ! -x $dir/build/bench/engine/pelgar_brain ]]; then
        rm -rf "$dir"
        mkdir -p "$dir/tree"
        git -C "$root" archive "$commit" | tar -x -C "$dir/tree"
        cmake -S "$dir/tree" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DPELGAR_BENCH=ON -DPELGAR_TESTS=OFF >/dev/null
        cmake --build "$dir/build" --target pelgar_brain -j2 >/dev/null
    fi
    previous_brain=$dir/build/bench/engine/pelgar_brain
}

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
    previous)
        build_previous
        run "strongest vs the strongest of $previous" "$(level 3)" "$previous_brain 3"
        ;;
    *) echo "unknown match: $match (oneply, alphabeta, middle, beginner, previous)" >&2; exit 2 ;;
    esac
done
