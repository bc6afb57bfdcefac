#!/usr/bin/env bash
# Every libFuzzer target (clang, ASan + UBSan): first each replays its seed
# corpus and its committed regression inputs, then each fuzzes for a fixed
# time, two targets at a time.  Any crash, leak, sanitizer report, failed
# check or timeout fails the stage; the input is kept under
# build/fuzz/fuzz-work/ and its Base64 form is printed.
#
# DRELO_FUZZ_SECONDS sets the time per target (default 30; longer runs by
# hand or on a schedule find more).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${DRELO_FUZZ_SECONDS:-30}
build=build/fuzz
work=$build/fuzz-work

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRELO_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDRELO_SANITIZE=address -DDRELO_BUILD_FUZZ=ON \
  -DDRELO_BUILD_TESTS=OFF -DDRELO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_all

mapfile -t targets < "$build/fuzz/targets.txt"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1

# The tool's target writes option diagnostics and reports; keep them out of
# the log (libFuzzer's own output and sanitizer reports still appear).
fd_mask() { [ "$1" = tool ] && echo 3 || echo 0; }

echo "--- replaying seed corpora and regression inputs"
for t in "${targets[@]}"; do
  inputs=(fuzz/corpus/"$t")
  [ -d fuzz/regressions/"$t" ] && inputs+=(fuzz/regressions/"$t")
  if ! "$build/fuzz/fuzz_$t" -runs=0 -close_fd_mask="$(fd_mask "$t")" "${inputs[@]}" \
      > "$build/fuzz/replay-$t.log" 2>&1; then
    tail -n 40 "$build/fuzz/replay-$t.log"
    echo "fuzz_$t: replay FAILED"
    exit 1
  fi
  echo "fuzz_$t: replayed $(find "${inputs[@]}" -type f | wc -l) inputs"
done

echo "--- fuzzing each target for $seconds s"
rm -rf "$work"
mkdir -p "$work"
start_target() {
  local t=$1
  # The targets that read tokens, query strings or command lines get the
  # words of the format as a dictionary.
  local extra=()
  case $t in
    decode_url | encode_url | tool) extra=(-dict=fuzz/token.dict) ;;
  esac
  mkdir -p "$work/$t"
  timeout $((seconds + 120)) "$build/fuzz/fuzz_$t" "$work/$t" "fuzz/corpus/$t" "${extra[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask="$(fd_mask "$t")" -artifact_prefix="$work/$t-" \
    > "$work/$t.log" 2>&1
}

failed=()
report() {
  local t=$1 status=$2
  local runs
  runs=$(grep -oE '^Done [0-9]+ runs' "$work/$t.log" | grep -oE '[0-9]+' || echo "?")
  if [ "$status" -eq 0 ]; then
    echo "fuzz_$t: $runs executions, no findings"
  else
    failed+=("$t")
    echo "fuzz_$t: FAILED (status $status)"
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

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz findings in: ${failed[*]} (inputs in $work)"
  exit 1
fi
