#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: unit tests first, then the unit tests again under the sanitizers
# (scripts/sanitize.sh), then the end-to-end tests in real windows under Xvfb
# with a private D-Bus session bus.
#   scripts/test.sh              everything
#   scripts/test.sh sanitizers   only the quick sanitizer stage
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
if [[ "${1:-}" == "sanitizers" ]]; then
  exec scripts/sanitize.sh
fi
cmake --preset debug -DTALMO_WERROR=ON >/dev/null
cmake --build --preset debug
cd build/debug
ctest -L unit --output-on-failure
(cd ../.. && scripts/sanitize.sh)
dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  ctest -L e2e --output-on-failure --timeout 180

# Other settings: the unit tests built with another service origin and key.
(cd ../.. && scripts/other-settings-test.sh)
