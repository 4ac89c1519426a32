#!/usr/bin/env bash
# The unit tests under AddressSanitizer + UndefinedBehaviorSanitizer (leaks
# included), then the threaded parts (worker pool, responders, channel queue,
# listener table, open web views) under ThreadSanitizer. Only the unit-test
# binary is built for each, so this stays quick; scripts/test.sh runs it
# every time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TALMO_JOBS:-2}

cmake --preset asan -DTALMO_WERROR=ON >/dev/null
cmake --build --preset asan --target talmo_unit_tests -- -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build/asan/tests/talmo_unit_tests --gtest_brief=1

cmake --preset tsan -DTALMO_WERROR=ON >/dev/null
cmake --build --preset tsan --target talmo_unit_tests -- -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  build/tsan/tests/talmo_unit_tests --gtest_brief=1 \
  --gtest_filter='WorkerPool*:Responder*:ChannelDataQueue*:ChannelTest*:EventsTest*:ConcurrentBridge*:OpenWebviews*'
