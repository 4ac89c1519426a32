#!/usr/bin/env bash
# Installs what is missing, builds Talmo (release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release -DTALMO_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release --target talmo
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting Talmo on a virtual X server." >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/release/talmo "$@"
fi
exec build/release/talmo "$@"
