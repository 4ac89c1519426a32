#!/usr/bin/env bash
# Runs a command inside a private headless Wayland session: weston's headless
# backend with its own XDG_RUNTIME_DIR (the engine's sandbox binds only the
# Wayland socket inside that directory into web processes, so the socket must
# live there). The command sees WAYLAND_DISPLAY, no DISPLAY, and
# GDK_BACKEND=wayland; weston is stopped and the directory removed however the
# command ends. The command's exit status is this script's.
#   scripts/with-weston.sh <command> [args...]
set -euo pipefail
if [[ $# -eq 0 ]]; then
  echo "usage: $0 <command> [args...]" >&2
  exit 2
fi

runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/talmo-weston-XXXXXX")  # mode 0700
chmod 0700 "$runtime_dir"
socket=wayland-talmo
weston_pid=
stop_weston() {
  if [[ -n "$weston_pid" ]]; then
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
  fi
  rm -rf "$runtime_dir"
}
trap stop_weston EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# One output as large as the X11 screen the other run uses; no idle blanking.
XDG_RUNTIME_DIR="$runtime_dir" weston --backend=headless-backend.so --socket="$socket" \
  --no-config --idle-time=0 --width=1920 --height=1080 --log="$runtime_dir/weston.log" &
weston_pid=$!

# Wait for the socket, not for a time; give up if weston dies first.
for ((tries = 0; ; tries++)); do
  [[ -S "$runtime_dir/$socket" ]] && break
  if ! kill -0 "$weston_pid" 2>/dev/null || ((tries > 600)); then
    echo "$0: weston did not start; its log:" >&2
    cat "$runtime_dir/weston.log" >&2 || true
    exit 1
  fi
  sleep 0.1
done

set +e
env -u DISPLAY XDG_RUNTIME_DIR="$runtime_dir" WAYLAND_DISPLAY="$socket" GDK_BACKEND=wayland "$@"
status=$?
set -e
exit "$status"
