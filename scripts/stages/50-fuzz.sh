#!/usr/bin/env bash
# Every libFuzzer target (clang, ASan + UBSan): the fuzz preset builds them
# and replays each one's seed corpus and committed regression inputs (CTest),
# then each target fuzzes for a fixed time, two targets at a time.  Any
# crash, leak, sanitizer report, failed check or timeout fails the stage; the
# input is kept under build/fuzz/fuzz-work/ and its Base64 form is printed.
#   cmake --workflow --preset fuzz       (build and replay)
#
# DRELO_FUZZ_SECONDS sets the time per target (default 10: every target
# runs on every push; longer runs by hand or on a schedule find more).
set -uo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=../lib/steps.sh
source scripts/lib/steps.sh
scripts/deps.sh --stages "$0" || exit 1

seconds=${DRELO_FUZZ_SECONDS:-10}
build=build/fuzz
work=$build/fuzz-work

step "build and replay" cmake --workflow --preset fuzz || finish_steps "fuzzing"
mapfile -t targets < "$build/fuzz/targets.txt"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1

# The tool's target writes option diagnostics and reports; keep them out of
# the log (libFuzzer's own output and sanitizer reports still appear).
fd_mask() { [ "$1" = tool ] && echo 3 || echo 0; }

echo "--- fuzzing each target for $seconds s, two at a time"
rm -rf "$work"
mkdir -p "$work"
start_target() {
  local t=$1
  # The targets that read tokens, query strings or command lines get the
  # words of the format as a dictionary.
  local extra=()
  case $t in
    decode_url | encode_url | tool | token_api) extra=(-dict=fuzz/token.dict) ;;
  esac
  mkdir -p "$work/$t"
  timeout $((seconds + 120)) "$build/fuzz/fuzz_$t" "$work/$t" "fuzz/corpus/$t" "${extra[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask="$(fd_mask "$t")" -artifact_prefix="$work/$t-" \
    > "$work/$t.log" 2>&1
}

# report TARGET STATUS: the target's outcome, recorded as a step's would be.
report() {
  local t=$1 status=$2
  local runs
  runs=$(grep -oE '^Done [0-9]+ runs' "$work/$t.log" | grep -oE '[0-9]+' || echo "?")
  if [ "$status" -eq 0 ]; then
    echo "fuzz_$t: $runs executions, no findings"
  else
    failures+=("fuzz_$t")
    echo "fuzz_$t: FAILED (status $status; inputs in $work)"
    grep -E 'SUMMARY|fuzz check failed|ERROR|Base64:|Test unit written' "$work/$t.log" | tail -n 20 || true
  fi
}

i=0
while [ $i -lt ${#targets[@]} ]; do
  pids=()
  names=()
  for t in "${targets[@]:i:2}"; do
    start_target "$t" &
    pids+=($!)
    names+=("$t")
  done
  for k in "${!pids[@]}"; do
    status=0
    wait "${pids[$k]}" || status=$?
    report "${names[$k]}" "$status"
  done
  i=$((i + 2))
done

finish_steps "fuzzing"
