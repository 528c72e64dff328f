#!/usr/bin/env bash
# run_benchmarks.sh BUILD_FOLDER: runs every benchmark program the build lists in
# bench-programs.txt, each with its own table, and ends with the summary lines of all of them.
# A program's output is kept in BUILD_FOLDER/bench-output/<program>.txt.
set -uo pipefail
build=$1
list=$build/bench-programs.txt
out=$build/bench-output
[ -f "$list" ] || { echo "no $list: build the target 'benchmarks' first" >&2; exit 1; }
mkdir -p "$out"
failed=()
while read -r program; do
  [ -n "$program" ] || continue
  name=$(basename "$program")
  echo "== $name"
  # The editor's benchmark draws its window off screen.
  if ! QT_QPA_PLATFORM=offscreen "$program" | tee "$out/$name.txt"; then failed+=("$name"); fi
  echo
done < "$list"

echo "== Summary of every benchmark program (ratio = figure / budget; at most 1 is within budget)"
while read -r program; do
  [ -n "$program" ] || continue
  name=$(basename "$program")
  echo "$name:"
  grep '^SUMMARY ' "$out/$name.txt" || echo "SUMMARY $name: no summary lines"
done < "$list"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Benchmark programs that failed: ${failed[*]}"
  exit 1
fi
