#!/usr/bin/env bash
# Installs what is missing, builds Talmo (release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release -DTALMO_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release --target talmo
command=(build/release/talmo "$@")
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting Talmo on a virtual X server." >&2
  command=(xvfb-run -a -s "-screen 0 1920x1080x24" "${command[@]}")
fi
# Where GLib finds no session bus (no address, no socket in the runtime
# directory) it tries dbus-launch and complains; a private session serves.
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" && ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]]; then
  command=(dbus-run-session --dbus-daemon="$PWD/scripts/quiet-dbus-daemon.sh" -- "${command[@]}")
fi
exec "${command[@]}"
