#!/usr/bin/env bash
# Shows that the session fuzzer, and the test suites, can fail. Each patch of
# fuzz/seeded-faults/ puts one fault into a copy of the sources.
#
#   fuzz/seeded-faults.sh [SECONDS] [PATCH...]
#   fuzz/seeded-faults.sh --ctest [PATCH...]
#
# The first form builds, for each fault in turn, the session target (clang
# 14, libFuzzer, ASan, UBSan, as run-fuzz.sh does), fuzzes it from the
# committed seeds for up to SECONDS (default 300) and reports whether an
# invariant broke, how soon, and after how many executions.
#
# --ctest builds instead the normal test build of the patched copy (the
# suites that drive the session: the session and vocabulary tests, the
# hostile consoles, the runs through inetutils-telnetd), runs its CTest
# tests whose names match KESTREL_FAULT_TESTS (default: those suites' test
# names) inside scripts/in-netns.sh, as make test does, and reports which
# test failed first (ctest stops there) and how many failed by then. The
# suites are run once without any fault first: a test that fails there is
# named and not counted for the faults (and the runs do not stop early). ctest runs KESTREL_JOBS tests at once (default: the number of
# processors).
#
# PATCH defaults to every fuzz/seeded-faults/*.patch. Works in
# build-fuzz/seeded-faults/ and leaves the worktree as it is. Not part of
# make test. Prints a Markdown table; exits non-zero when a fault was not
# found or a patch did not apply.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=fuzz
if [ "${1:-}" = --ctest ]; then
  mode=ctest
  shift
else
  seconds=${1:-300}
  [ $# -gt 0 ] && shift
fi
patches=("$@")
[ ${#patches[@]} -gt 0 ] || patches=(fuzz/seeded-faults/*.patch)
jobs=${KESTREL_JOBS:-$(nproc)}

# Test names, not program names: gtest_discover_tests makes one CTest test
# of each case, named SUITE.CASE (or PREFIX/SUITE.CASE/PARAMETER).
tests=${KESTREL_FAULT_TESTS:-'RouterSessionTest|WholeExecution|OpenFailures|FailedSettings|ReplyRecognitionTest|CommandTableTest|HostileConsoleTest|Telnetd'}
test_programs=(kestrel_session_tests kestrel_vocabulary_tests kestrel_ui_hostile_tests
  kestrel_interop_tests kestrel_interop_console)

work=build-fuzz/seeded-faults
src=$work/src
rm -rf "$src"
mkdir -p "$src"
# The worktree's files as they are now: tracked ones with their uncommitted
# edits, and new ones not yet added (but nothing the build leaves), with
# their times, so that a build left from an earlier run goes on from there.
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do if [ -e "$file" ]; then printf '%s\0' "$file"; fi; done |
  xargs -0 cp -p --parents -t "$src"
# The run before may have ended on a patched copy of the files the patches
# change, built after the worktree's file was last changed: those files are
# made newer than any such build, so they are built again from what is here.
sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' fuzz/seeded-faults/*.patch | sort -u |
  while IFS= read -r file; do touch "$src/$file"; done

if [ "$mode" = fuzz ]; then
  build=$work/build
  CC=clang-14 CXX=clang++-14 cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_FUZZ=ON -DBUILD_TESTING=OFF \
    -DKESTREL_BUILD_GUI=OFF -DKESTREL_BUILD_BENCH=OFF >/dev/null
else
  build=$work/build-tests
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTREL_BUILD_GUI=OFF -DKESTREL_BUILD_BENCH=OFF >/dev/null
fi

# One fault under fuzzing, its fields separated by the byte 037: found (yes or no),
# the time it took, executions, the invariant that broke.
fuzz_fault() {
  local name=$1 corpus=$work/corpus-$1 log=$work/$1.log status=0 start end runs invariant
  rm -rf "$corpus" "$work/crash-$name"*
  mkdir -p "$corpus"
  start=$(date +%s.%N)
  "$build/fuzz/fuzz_session" -dict=fuzz/kestrel.dict -max_total_time="$seconds" \
    -timeout=30 -max_len=40000 -print_final_stats=1 -artifact_prefix="$work/crash-$name-" \
    "$corpus" fuzz/corpus/session >"$log" 2>&1 || status=$?
  end=$(date +%s.%N)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  if [ -z "$runs" ]; then
    runs=$(grep -o '^#[0-9]*' "$log" | tail -n1 | tr -d '#')
  fi
  invariant=$(grep -m1 'invariant broken: ' "$log" | sed 's/.*invariant broken: //; s/|/\\|/g' || true)
  [ -n "$invariant" ] || invariant=$(grep -m1 -o 'ERROR: [A-Za-z]*Sanitizer[^ ]*\|runtime error' "$log" || true)
  if [ "$status" -ne 0 ]; then
    printf 'yes\037%.0f s\037%s\037%s' "$(awk "BEGIN { print $end - $start }")" "${runs:-?}" "$invariant"
  else
    printf 'no\037> %s s\037%s\037' "$seconds" "${runs:-?}"
  fi
}

# Runs the suites into the log, with ctest's further options; prints the
# tests that failed, in the order they ended ("3/70 Test #12: NAME
# ....***Failed" as ctest prints it).
run_tests() {
  local log=$1
  shift
  scripts/in-netns.sh ctest --test-dir "$build" -R "$tests" -j "$jobs" --output-on-failure "$@" \
    >"$log" 2>&1 || true
  grep -q 'tests passed\|Test #' "$log" || { echo "no test ran: see $log" >&2; exit 1; }
  grep -E '^ *[0-9]+/[0-9]+ +Test +#[0-9]+: ' "$log" | grep -vE '(Passed|Skipped) ' |
    sed -E 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) .*/\1/' || true
}

# One fault under the suites, its fields separated by the byte 037: found
# (yes or no), the test that failed first, how many failed, tests that
# also fail without a fault left out. When none does, the run stops at the
# first failure.
ctest_fault() {
  local name=$1 failed stop=()
  [ "$(cat "$work/baseline-failures")" != - ] || stop=(--stop-on-failure)
  failed=$(run_tests "$work/$name.ctest.log" "${stop[@]}" |
    grep -vxF -f "$work/baseline-failures" || true)
  if [ -z "$failed" ]; then
    printf 'no\037\037%s' 0
    return
  fi
  printf 'yes\037%s\037%s' "$(head -n1 <<<"$failed")" "$(wc -l <<<"$failed")"
}

if [ "$mode" = ctest ]; then
  cmake --build "$build" -j "$jobs" --target "${test_programs[@]}" >/dev/null
  echo "running the tests matching '$tests' without a fault (log: $work/baseline.ctest.log)" >&2
  run_tests "$work/baseline.ctest.log" >"$work/baseline-failures"
  # An empty list still needs a line that matches no test name for grep -f.
  [ -s "$work/baseline-failures" ] || echo '-' >"$work/baseline-failures"
  if [ "$(cat "$work/baseline-failures")" != - ]; then
    echo "failing without any fault, not counted:" $(cat "$work/baseline-failures") >&2
  fi
fi

rows=()
missed=0
for patch in "${patches[@]}"; do
  name=$(basename "$patch" .patch)
  fault=$(sed -n 's/^Fault: //p' "$patch" | head -n1)
  if ! patch -d "$src" -p1 --forward --silent <"$patch"; then
    rows+=("| $fault | patch did not apply | | | |")
    missed=1
    continue
  fi
  if [ "$mode" = fuzz ]; then
    cmake --build "$build" -j "$jobs" --target fuzz_session >/dev/null
    echo "fuzzing with the fault '$fault' for up to ${seconds} s (log: $work/$name.log)" >&2
    IFS=$'\037' read -r found took runs invariant <<<"$(fuzz_fault "$name")"
    [ "$found" = yes ] || { found='**no**'; missed=1; }
    rows+=("| $fault (\`$name.patch\`) | $found | $took | $runs | $invariant |")
  else
    cmake --build "$build" -j "$jobs" --target "${test_programs[@]}" >/dev/null
    echo "running the tests matching '$tests' with the fault '$fault' (log: $work/$name.ctest.log)" >&2
    IFS=$'\037' read -r found first count <<<"$(ctest_fault "$name")"
    [ "$found" = yes ] || { found="**$found**"; missed=1; }
    rows+=("| $fault (\`$name.patch\`) | $found | $first | $count |")
  fi
  patch -d "$src" -p1 -R --silent <"$patch"
done

if [ "$mode" = fuzz ]; then
  echo "| Seeded fault | Found | Time to find | Executions | Invariant that broke |"
  echo "|---|---|---|---|---|"
else
  echo "| Seeded fault | Found by the tests | First failed test | Failed tests by then |"
  echo "|---|---|---|---|"
fi
printf '%s\n' "${rows[@]}"
if [ "$mode" = ctest ] && [ "$(cat "$work/baseline-failures")" != - ]; then
  echo
  echo "Failing without any fault, and not counted:" $(cat "$work/baseline-failures")
fi
exit "$missed"
