#!/usr/bin/env bash
# Shows that the session fuzzer can fail. Each patch of fuzz/seeded-faults/
# puts one fault into a copy of the sources; for each in turn this builds the
# session target (clang 14, libFuzzer, ASan, UBSan, as run-fuzz.sh does),
# fuzzes it from the committed seeds for up to SECONDS, and reports whether an
# invariant broke, how soon, and after how many executions. Not part of
# make test: up to SECONDS per fault.
#
#   fuzz/seeded-faults.sh [SECONDS] [PATCH...]
#
# SECONDS defaults to 300; PATCH defaults to every fuzz/seeded-faults/*.patch.
# Works in build-fuzz/seeded-faults/ and leaves the worktree as it is. Prints
# a Markdown table; exits non-zero when a fault was not found or a patch did
# not apply.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
[ $# -gt 0 ] && shift
patches=("$@")
[ ${#patches[@]} -gt 0 ] || patches=(fuzz/seeded-faults/*.patch)

work=build-fuzz/seeded-faults
src=$work/src
rm -rf "$src"
mkdir -p "$src"
# The worktree's tracked files as they are now, uncommitted edits included.
git ls-files -z | xargs -0 cp --parents -t "$src"

CC=clang-14 CXX=clang++-14 cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_FUZZ=ON -DBUILD_TESTING=OFF \
  -DKESTREL_BUILD_GUI=OFF -DKESTREL_BUILD_BENCH=OFF >/dev/null
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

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
  cmake --build "$work/build" -j "$jobs" --target fuzz_session >/dev/null
  corpus=$work/corpus-$name
  rm -rf "$corpus" "$work/crash-$name"*
  mkdir -p "$corpus"
  log=$work/$name.log
  echo "fuzzing with the fault '$fault' for up to ${seconds} s (log: $log)" >&2
  start=$(date +%s.%N)
  status=0
  "$work/build/fuzz/fuzz_session" -dict=fuzz/kestrel.dict -max_total_time="$seconds" \
    -timeout=30 -max_len=40000 -print_final_stats=1 -artifact_prefix="$work/crash-$name-" \
    "$corpus" fuzz/corpus/session >"$log" 2>&1 || status=$?
  end=$(date +%s.%N)
  patch -d "$src" -p1 -R --silent <"$patch"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  if [ -z "$runs" ]; then
    runs=$(grep -o '^#[0-9]*' "$log" | tail -n1 | tr -d '#')
  fi
  invariant=$(grep -m1 'invariant broken: ' "$log" | sed 's/.*invariant broken: //; s/|/\\|/g' || true)
  [ -n "$invariant" ] || invariant=$(grep -m1 -o 'ERROR: [A-Za-z]*Sanitizer[^ ]*\|runtime error' "$log" || true)
  if [ "$status" -ne 0 ]; then
    rows+=("$(printf '| %s | yes | %.0f s | %s | %s |' "$fault" "$(awk "BEGIN { print $end - $start }")" "${runs:-?}" "$invariant")")
  else
    rows+=("| $fault | **no** | > ${seconds} s | ${runs:-?} | |")
    missed=1
  fi
done

echo "| Seeded fault | Found | Time to find | Executions | Invariant that broke |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
exit "$missed"
