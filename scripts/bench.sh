#!/usr/bin/env bash
# Installs what is missing, builds Release (with the test host, which drives the
# real app) and runs every benchmark several times: the micro-benchmarks, then
# Talmo beside the floor program in real windows under Xvfb with a private
# D-Bus session, then the user's path: the shipped executable, built for a
# service on loopback, beside the load floor. Prints medians and spread. Not
# part of scripts/test.sh.
#   TALMO_BENCH_RUNS   fresh processes per side and micro-benchmark repetitions (default 5)
#   TALMO_BENCH_PORT   loopback port of the user's path's service (default 47543)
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

# The shipped executable as a user starts it, in a build of its own whose
# service origin is the loopback service that bench/driver/user_path.py plays.
# The engine trusts the service's test certificate as a system one, inside the
# run's own mount namespace only (scripts/with-test-trust.sh).
user_build=build/bench-user
port=${TALMO_BENCH_PORT:-47543}
cmake -S . -B "$user_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMO_BUILD_TESTS=OFF \
  -DTALMO_SERVICE_ORIGIN="https://localhost:$port" >/dev/null
cmake --build "$user_build" -j "$(nproc)" --target talmo talmo_load_floor
certs=$user_build/user-path-certs
if [[ ! -f "$certs/cert.pem" ]] || ! openssl x509 -checkend 86400 -noout -in "$certs/cert.pem" >/dev/null; then
  mkdir -p "$certs"
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
    -keyout "$certs/key.pem" -out "$certs/cert.pem" 2>/dev/null
fi

echo "== the user's path: talmo and the load floor ($runs launches each per round trip, after one warm-up; engine noise in $user_build/user-path-stderr.log)"
scripts/with-test-trust.sh "$certs/cert.pem" \
  dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  python3 bench/driver/user_path.py --build "$user_build" --cert "$certs/cert.pem" --key "$certs/key.pem" \
  --runs "$runs" --json "$user_build/user-path-results.json" \
  2>"$user_build/user-path-stderr.log" || { tail -40 "$user_build/user-path-stderr.log"; exit 1; }
