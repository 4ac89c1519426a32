#!/usr/bin/env bash
# Builds the unit tests once more with other build settings (the ones the
# README offers to change) and runs them: no test may depend on their values.
# A build directory of its own; ccache speeds it up where it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/other-settings
# A made-up minisign public key (id 0123456789ABCDEF): the form, not the value.
pubkey=dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDEyMzQ1Njc4OUFCQ0RFRgpSV1R2emF1SlowVWpBUUFCQWdNRUJRWUhDQWtLQ3d3TkRnOFFFUklURkJVV0Z4Z1pHaHNjSFI0Zgo=
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALMO_WERROR=ON \
  -DTALMO_SERVICE_ORIGIN=https://service.example.org:8443 -DTALMO_UPDATER_PUBKEY="$pubkey" \
  "${launcher[@]}" >/dev/null
cmake --build "$build" --target talmo_unit_tests
cd "$build"
ctest -L unit --output-on-failure
