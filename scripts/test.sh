#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: unit tests first, then the unit tests again under the sanitizers
# (scripts/sanitize.sh), then the end-to-end tests in real windows under Xvfb
# with a private D-Bus session bus, then the unit tests built with other build
# settings, then the Debian package: built, validated, installed, run, purged.
#   scripts/test.sh              everything
#   scripts/test.sh sanitizers   only the quick sanitizer stage
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
if [[ "${1:-}" == "sanitizers" ]]; then
  exec scripts/sanitize.sh
fi
# ccache (a test dependency) lets the later builds with other settings reuse
# what this one compiled.
cmake --preset debug -DTALMO_WERROR=ON -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build --preset debug
cd build/debug
ctest -L unit --output-on-failure
(cd ../.. && scripts/sanitize.sh)
dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  ctest -L e2e --output-on-failure --timeout 180

# Other settings: the unit tests built with another service origin and key.
(cd ../.. && scripts/other-settings-test.sh)

# Package: build the .deb, validate and lint it, install it, run it, purge it.
(cd ../.. && deb=$(scripts/package.sh | tail -n 1) && scripts/install-test.sh "$deb")
