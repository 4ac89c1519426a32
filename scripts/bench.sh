#!/usr/bin/env bash
# Installs what is missing, builds Release (with the test host, which drives the
# real app) and runs every benchmark several times: the micro-benchmarks, then
# Talmo beside the floor program in real windows under Xvfb with a private
# D-Bus session. Prints medians and spread. Not part of scripts/test.sh.
#   TALMO_BENCH_RUNS   fresh processes per side and micro-benchmark repetitions (default 5)
# Extra arguments go to bench/driver/bench.py (see --help there).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build/bench
runs=${TALMO_BENCH_RUNS:-5}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMO_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target talmo-testhost talmo_floor talmo_micro_bench

echo "== micro-benchmarks (median, spread over $runs repetitions)"
"$build/talmo_micro_bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
  --benchmark_out="$build/micro-results.json" --benchmark_out_format=json

echo "== Talmo and the floor ($runs runs each, after one warm-up run; engine noise in $build/bench-stderr.log)"
dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  python3 bench/driver/bench.py --build "$build" --runs "$runs" --json "$build/bench-results.json" "$@" \
  2>"$build/bench-stderr.log" || { tail -40 "$build/bench-stderr.log"; exit 1; }
