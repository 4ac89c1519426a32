#!/usr/bin/env bash
# Leak check of one full cycle of the application: start, load a local page,
# answer bridge calls (on the main thread and on workers), emit an event,
# close the window, exit. The test host runs under valgrind; only definite
# leaks count, minus the one-time allocations of the libraries listed in
# scripts/leakcheck.supp. Needs a debug build: scripts/leakcheck.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

if [[ -z "${TALMO_LEAKCHECK_SESSION:-}" ]]; then
  ninja -C "$build" talmo-testhost >/dev/null
  export TALMO_LEAKCHECK_SESSION=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" "$build"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config
export TALMO_TEST_APP_ID=com.talmo.leakcheck$$
export TALMO_TEST_SETUP=none
export TALMO_TEST_WINDOWS='[{"title":"Talmo","width":800,"height":600,"url":"local.html"}]'
export TALMO_TEST_ALLOW='["plugin:load|echo"]'
export GSK_RENDERER=cairo WEBKIT_DISABLE_COMPOSITING_MODE=1
# GLib hands out memory through malloc and clears pointers it frees, so that
# valgrind sees what really stays allocated.
export G_SLICE=always-malloc G_DEBUG=gc-friendly

# Kept after the run, with a suppression stanza under every reported leak.
log=$build/leakcheck.log
coproc HOST {
  exec valgrind --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
    --suppressions=scripts/leakcheck.supp --num-callers=40 --gen-suppressions=all --log-file="$log" \
    "$build/tests/e2e/talmo-testhost" 2>"$tmp/stderr"
}
host_pid=$HOST_PID

# Reads the host's lines until one contains $1 (a fixed string); the line is
# left in $seen.
seen=
wait_for() {
  while IFS= read -r -t 600 seen <&"${HOST[0]}"; do
    [[ "$seen" == *"$1"* ]] && return 0
  done
  echo "leakcheck: no line with $1 from the test host" >&2
  cat "$tmp/stderr" >&2
  return 1
}

wait_for '"event":"ready"'
script=$(cat <<'JS'
await new Promise((resolve) => {
  if (window.__SHELL_INTERNALS__ && document.readyState === 'complete') resolve();
  else addEventListener('load', resolve);
});
const internals = window.__SHELL_INTERNALS__;
const echoes = await Promise.all(
  Array.from({length: 50}, (_, i) => internals.invoke('plugin:load|echo', {value: i})));
let heard = 0;
const handler = internals.transformCallback(() => heard++);
await internals.invoke('plugin:event|listen', {event: 'leak', target: {kind: 'Any'}, handler});
await internals.invoke('plugin:event|emit', {event: 'leak', payload: {big: 'x'.repeat(20000)}});
const version = await internals.invoke('plugin:app|version');
return {echoes: echoes.length, version};
JS
)
# The script holds no double quotes or backslashes, so it goes into the JSON
# line as it is, on one line. The first tries may meet the blank document
# that comes before the page (slow under valgrind), so failures are retried.
line=$(tr '\n' ' ' <<<"$script")
answered=
for id in $(seq 1 30); do
  printf '{"id":%d,"op":"eval","script":"%s"}\n' "$id" "$line" >&"${HOST[1]}"
  wait_for "\"id\":$id,"
  if [[ "$seen" == *'"ok":true'* && "$seen" == *'"echoes":50'* ]]; then
    answered=1
    break
  fi
  sleep 2
done
if [[ -z "$answered" ]]; then
  echo "leakcheck: the page cycle failed: $seen" >&2
  kill "$host_pid" 2>/dev/null || true
  exit 1
fi
echo "leakcheck: page answered: $seen"
printf '%s\n' '{"id":100,"op":"close"}' >&"${HOST[1]}"
wait "$host_pid" || true

sed -n '/HEAP SUMMARY/,$p' "$log"
definite=$(grep -oP 'definitely lost: \K[0-9,]+(?= bytes)' "$log" | tr -d , || echo unknown)
echo "leakcheck: definitely lost (after suppressions): ${definite} bytes"
if ! grep -q 'ERROR SUMMARY: 0 errors' "$log"; then
  echo "leakcheck: leaks or memory errors; details in $log" >&2
  exit 1
fi
