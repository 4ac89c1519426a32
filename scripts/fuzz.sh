#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build/fuzz and runs
# each for a bounded time on one core, starting from its seed corpus.
#   scripts/fuzz.sh [seconds per target] [target...]
# New inputs go to build/fuzz/corpus/<target>/ (the seeds in fuzz/corpus/ stay
# as they are); a crash leaves its reproducer in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALMO_FUZZ=ON -DTALMO_BUILD_TESTS=OFF >/dev/null
ninja -C build/fuzz -j2 talmo_fuzzers

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

mkdir -p build/fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
           -artifact_prefix="build/fuzz/artifacts/$target-" -print_final_stats=1)
  [[ -f fuzz/dict/$target.dict ]] && options+=(-dict="fuzz/dict/$target.dict")
  echo "== $target (${seconds}s)"
  if ! build/fuzz/fuzz/${target}_fuzz "${options[@]}" "$corpus" "fuzz/corpus/$target" \
       2>"build/fuzz/$target.log"; then
    status=1
    tail -n 40 "build/fuzz/$target.log"
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' "build/fuzz/$target.log" || true
done
exit $status
