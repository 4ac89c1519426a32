#!/usr/bin/env bash
# The installed Talmo in a user's session; run by scripts/install-test.sh
# inside a private session bus and X server, with a fresh home:
#   1. /usr/bin/talmo shows its window, of the class its desktop entry names;
#   2. `xdg-open talmo://open/x`, with Talmo made the talmo: handler, hands the
#      link over the session bus to the running Talmo and ends with status 0,
#      leaving that one process and one window;
#   3. a close request ends Talmo with status 0, and it printed nothing.
# Every wait is for an effect, bounded generously for a loaded machine.
#   tests/install/session.sh <work dir holding close-window>
set -euo pipefail
work=$1
url=talmo://open/x

fail() {
  echo "install test: $*" >&2
  exit 1
}
# Runs a command until it succeeds, for at most $1 seconds.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}
talmo_windows() { xdotool search --onlyvisible --pid "$talmo" 2>/dev/null || true; }
one_window() { [[ $(talmo_windows | wc -l) -eq 1 ]]; }

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# Everything on the private bus, to see the hand-over reach the running Talmo.
dbus-monitor --session "type='method_call'" >"$work/bus.log" 2>&1 &
pids+=($!)
wait_for 30 grep -q "member=NameLost" "$work/bus.log" || fail "dbus-monitor did not start"

/usr/bin/talmo >"$work/talmo.out" 2>&1 &
talmo=$!
pids+=("$talmo")
wait_for 120 one_window || fail "no window of /usr/bin/talmo appeared"
echo "window $(talmo_windows) of /usr/bin/talmo (pid $talmo) is up"
# Desktops find the window's entry (its icon, its place in the task bar) by
# the window's class.
entry=/usr/share/applications/com.talmo.desktop.desktop
wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
class=$("$work/window-class" "$(talmo_windows)")
[[ -n $wanted && $class == "$wanted" ]] ||
  fail "the window's class is '$class', the desktop entry expects '$wanted'"
echo "the window's class matches the desktop entry: $class"

xdg-mime default com.talmo.desktop.desktop x-scheme-handler/talmo
[[ $(xdg-mime query default x-scheme-handler/talmo) == com.talmo.desktop.desktop ]] ||
  fail "xdg-mime did not make Talmo the talmo: handler"
# The second start hands the link over and ends; were it to stay (no
# hand-over), the time limit would end it and fail the test.
timeout 120 xdg-open "$url" || fail "xdg-open $url failed or did not end (status $?)"

owner=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetNameOwner com.talmo.desktop | sed -E "s/^\('([^']*)',\)$/\1/")
# The method call that carried the link, and whom it went to.
carrier() {
  awk -v url="\"$url\"" '/^method call/ { call = $0 } index($0, url) { print call; exit }' \
    "$work/bus.log"
}
has_carrier() { [[ -n $(carrier) ]]; }
wait_for 30 has_carrier || fail "the link never crossed the session bus"
call=$(carrier)
[[ $call == *"destination=com.talmo.desktop "* || $call == *"destination=$owner "* ]] ||
  fail "the link went elsewhere than the running Talmo ($owner): $call"
echo "the link reached the running Talmo ($owner): ${call#*path=}"
kill -0 "$talmo" 2>/dev/null || fail "the running Talmo ended on the hand-over"
one_window || fail "expected one window after the hand-over, found: $(talmo_windows | xargs)"

"$work/close-window" "$(talmo_windows)"
status=0
wait "$talmo" || status=$?
[[ $status -eq 0 ]] || fail "Talmo ended with status $status on a close request"
[[ ! -s $work/talmo.out ]] || fail "Talmo printed: $(cat "$work/talmo.out")"
echo "Talmo closed with status 0 and printed nothing"
