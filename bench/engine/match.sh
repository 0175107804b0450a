#!/usr/bin/env bash
# The standard engine matches, each over the referee's fixed openings with
# colours swapped:
#   oneply     strongest level against the one-ply threat-score player
#   alphabeta  strongest level against the depth-6 alpha-beta pattern player
#   middle     middle level against the one-ply player
#   beginner   beginner level against the one-ply player
#   previous   strongest level against the engine of an earlier commit
#   opponent   strongest level against any Piskvork brain: OPPONENT, a command
#              (run under /bin/sh), at OPPONENT_MS a move (default: ours)
#   rapfi      strongest level against RAPFI, a pbrain-rapfi built by
#              ../shared/yardsticks/build-rapfi.sh, at RAPFI_MS a move
#              (default 100: time odds)
#
#   bash bench/engine/match.sh [MATCH...]        (the first five by default)
#
# BUILD: the build directory (default: build), configured here with the
#   benchmarks (bench/configure.sh) if it is not.
# PREVIOUS: the commit whose engine the previous match plays (default
#   ec1b2d9, the engine before its tuning against these players), built from
#   git under BUILD/previous/<commit>.
# OPENINGS: how many openings (default 50, so 100 games per match; 75 at most).
# OURS: the command for our brain at a level, with %LEVEL% in it
#   (default: the engine's own brain; e.g. "build/src/pelgar-bot --pbrain --level %LEVEL%").
# TURN_MS: our turn time in ms (default 1000), and the others' unless told theirs.
# Timings depend on what else the machine runs; the matches run under nice.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
bench=$build/bench/engine
openings=${OPENINGS:-50}
ours=${OURS:-$bench/pelgar_brain %LEVEL%}
turn=${TURN_MS:-1000}

previous=${PREVIOUS:-ec1b2d9}

# A brain given by the caller, checked before anything is built for it.
needs() {
    if [[ -z ${!1:-} ]]; then
        echo "the $2 match needs $1 set" >&2
        exit 2
    fi
}
for match in "$@"; do
    case $match in
    opponent) needs OPPONENT opponent ;;
    rapfi)
        needs RAPFI rapfi
        [[ -x $RAPFI ]] || { echo "RAPFI is not a program: $RAPFI" >&2; exit 2; }
        ;;
    esac
done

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

# run TITLE OURS THEIRS [THEIR_TURN_MS]
run() {
    echo "== $1"
    nice -n 10 "$bench/referee" --openings "$openings" --turn-ms "$turn" --turn-ms-b "${4:-$turn}" "$2" "$3"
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
    opponent)
        run "strongest vs $OPPONENT" "$(level 3)" "$OPPONENT" "${OPPONENT_MS:-$turn}"
        ;;
    rapfi)
        run "strongest vs Rapfi at ${RAPFI_MS:-100} ms" "$(level 3)" "$RAPFI" "${RAPFI_MS:-100}"
        ;;
    *) echo "unknown match: $match (oneply, alphabeta, middle, beginner, previous, opponent, rapfi)" >&2; exit 2 ;;
    esac
done
