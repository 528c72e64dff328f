#!/usr/bin/env bash
# run_fuzzers.sh BUILD_FOLDER SECONDS: runs every fuzz target the build lists in
# fuzz-programs.txt for SECONDS each, from its corpus (fuzz/corpus/<target>, kept between runs)
# and its seeds (fuzz/<folder>/seeds), and gives one verdict line per target: runs, coverage,
# corpus, and whether an input broke the target and where that input was kept. An input found
# is kept in fuzz/regressions/, which the tests replay; the run then ends with a failure.
set -uo pipefail
build=$1
seconds=${2:-60}
list=$build/fuzz-programs.txt
logs=$build/fuzz-logs
[ -f "$list" ] || { echo "no $list: build the target 'fuzzers' first" >&2; exit 1; }
mkdir -p "$logs" fuzz/regressions
verdicts=()
found=0
while read -r folder program; do
  [ -n "$program" ] || continue
  name=$(basename "$program")
  corpus=fuzz/corpus/$name
  seeds=fuzz/$folder/seeds
  log=$logs/$name.log
  mkdir -p "$corpus"
  echo "== $name: ${seconds} s from $corpus$([ -d "$seeds" ] && echo " and $seeds")"
  "$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="fuzz/regressions/$name-" "$corpus" $([ -d "$seeds" ] && echo "$seeds") > "$log" 2>&1
  rc=$?
  grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs)' "$log"
  # The last status line carries the coverage (edges), the features and the corpus size.
  status=$(grep -E '^#[0-9]+' "$log" | grep ' cov: ' | tail -1)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<< "$status")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<< "$status")
  runs=$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)/\1/p' "$log" | tail -1)
  [ -n "$runs" ] || runs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<< "$status")
  took=$(sed -nE 's/^Done [0-9]+ runs in ([0-9]+) second.*/\1/p' "$log" | tail -1)
  kept=$(find "$corpus" -type f | wc -l)
  coverage="coverage not reported"
  [ -n "$cov" ] && coverage="coverage $cov edges and ${ft:-?} features"
  line="FUZZ $name: ${runs:-0} runs${took:+ in $took s}, $coverage, corpus $kept inputs in $corpus"
  artifact=$(sed -nE 's/.*Test unit written to (.*)$/\1/p' "$log" | tail -1)
  if [ $rc -eq 0 ] && [ -z "$artifact" ]; then
    line="$line: nothing found"
  else
    found=1
    what=$(grep -m1 -oE 'ERROR: [A-Za-z]+: [a-z -]+|ERROR: libFuzzer: [a-z -]+|fuzz_[a-z]+: .*' "$log")
    line="$line: FOUND ${what:-a failure (exit $rc)}, input kept in ${artifact:-(none written)}, log in $log"
  fi
  verdicts+=("$line")
done < "$list"

echo
echo "== Verdict per fuzz target"
printf '%s\n' "${verdicts[@]}"
exit $found
