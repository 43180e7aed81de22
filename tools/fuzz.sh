#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) and runs
# each for a bounded time. Any crash, leak or sanitizer report fails.
#
#   tools/fuzz.sh [SECONDS-PER-TARGET]       default 15
#
# For a longer hunt keep a corpus per target, e.g.
#   build/fuzz/fuzz/fuzz_ContainerFuzz -max_total_time=3600 -jobs=2 corpus/container
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-15}
mkdir -p build
if ! cmake --preset fuzz >build/fuzz-configure.log 2>&1; then
  echo "fuzz: configuring FAILED" >&2
  cat build/fuzz-configure.log >&2
  exit 1
fi
targets=()
for src in tests/fuzz/*Fuzz.cpp; do targets+=("fuzz_$(basename "$src" .cpp)"); done
if ! cmake --build --preset fuzz -j "${KUV_JOBS:-2}" --target "${targets[@]}" >build/fuzz/build.log 2>&1; then
  echo "fuzz: building FAILED" >&2
  cat build/fuzz/build.log >&2
  exit 1
fi
status=0
for name in "${targets[@]}"; do
  target=build/fuzz/fuzz/$name
  corpus=$(mktemp -d)
  if "$target" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 "$corpus" \
       >"build/fuzz/$name.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/$name.log")
    echo "fuzz: $name: ${runs:-?} runs in ${SECONDS_PER_TARGET}s, no finding"
  else
    echo "fuzz: $name FAILED; see build/fuzz/$name.log" >&2
    tail -30 "build/fuzz/$name.log" >&2
    status=1
  fi
  rm -rf "$corpus"
done
exit $status
