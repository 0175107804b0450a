#!/usr/bin/env bash
# Formats the C++ sources by .clang-format, or with --check lists what does
# not follow it and fails. One clang-format version for everyone: its output
# differs between versions.
#   scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
mapfile -d '' files < <(find src tests fuzz bench resources/generator \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [[ ${1:-} == --check ]]; then
  "$format" --dry-run -Werror "${files[@]}"
  echo "${#files[@]} files follow .clang-format"
else
  "$format" -i "${files[@]}"
fi
