#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, and runs each for a while.
#
#   fuzz/run-fuzz.sh [--build-only | --from-seeds] [SECONDS] [TARGET...]
#
# SECONDS per target (default 300); TARGET is decoder, classifier or session
# (default all three). Normally a target keeps what it found in
# build-fuzz/corpus/TARGET and starts from there next time; --from-seeds
# starts from the committed seeds (fuzz/corpus/TARGET) alone. Crash inputs
# are written to build-fuzz/crashes/. Prints executions, executions a
# second, coverage and crashes per target; exits non-zero on a crash.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=keep
case "${1:-}" in
  --build-only) mode=build; shift ;;
  --from-seeds) mode=seeds; shift ;;
esac
seconds=${1:-300}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(decoder classifier session)

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTREL_FUZZ=ON -DBUILD_TESTING=OFF -DKESTREL_BUILD_GUI=OFF -DKESTREL_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_decoder fuzz_classifier fuzz_session
[ "$mode" = build ] && exit 0

mkdir -p build-fuzz/crashes
summary=()
crashed=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  [ "$mode" = seeds ] && corpus=build-fuzz/seed-run/$target && rm -rf "$corpus"
  mkdir -p "$corpus"
  log=build-fuzz/fuzz-$target.log
  before=$(find build-fuzz/crashes -name "$target-*" | wc -l)
  echo "fuzzing $target for ${seconds} s (log: $log)"
  status=0
  build-fuzz/fuzz/fuzz_"$target" -dict=fuzz/kestrel.dict -max_total_time="$seconds" \
    -timeout=30 -max_len=40000 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crashes/$target-" "$corpus" "fuzz/corpus/$target" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n1)
  crashes=$(( $(find build-fuzz/crashes -name "$target-*" | wc -l) - before ))
  if [ "$status" -ne 0 ] || [ "$crashes" -gt 0 ]; then
    crashed=1
    grep -m1 -E 'invariant broken|ERROR: (AddressSanitizer|libFuzzer|UndefinedBehavior)|runtime error' "$log" || true
  fi
  summary+=("$(printf '%-10s %12s runs %8s/s  %-20s %s crash(es)' "$target" "${runs:-?}" \
    "${speed:-?}" "${coverage:-cov: ?}" "$crashes")")
done

echo "== fuzz summary (${seconds} s per target) =="
printf '%s\n' "${summary[@]}"
if [ "$crashed" -ne 0 ]; then
  echo "fuzz: FAILED, crash inputs in build-fuzz/crashes/"
  exit 1
fi
echo "fuzz: ${#targets[@]} target(s), no crash, every invariant held"
