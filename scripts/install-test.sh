#!/usr/bin/env bash
# The package as a user meets it, on this machine (root or sudo):
#   1. its desktop file and AppStream metadata validate, lintian finds no error;
#   2. apt-get installs it;
#   3. /usr/bin/talmo runs in a private session bus and X server with a fresh
#      home, takes a talmo: link through xdg-open and closes cleanly
#      (tests/install/session.sh);
#   4. apt-get purge leaves no file of it, and the user's files as they were.
#   scripts/install-test.sh path/to/talmo_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "$1")
package=talmo
sudo=""
[[ $(id -u) -ne 0 ]] && sudo=sudo
apt_get() {
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@" </dev/null
}
installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; }
fail() {
  echo "install test: $*" >&2
  exit 1
}

if installed; then
  fail "$package is installed already; this test installs and purges it, so remove it first"
fi
work=$(mktemp -d)
we_installed=no
cleanup() {
  [[ $we_installed == yes ]] && installed && apt_get purge "$package" >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo "== metadata and lint: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb -x "$deb" "$work/unpacked"
desktop-file-validate "$work/unpacked/usr/share/applications/com.talmo.desktop.desktop"
appstreamcli validate --no-net --pedantic \
  "$work/unpacked/usr/share/metainfo/com.talmo.desktop.metainfo.xml"
lintian --fail-on error "$deb"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

echo "== install"
# apt's download user must be able to read the file.
chmod 755 "$work"
install -m 644 "$deb" "$work/"
we_installed=yes
apt_get install "$work/$(basename "$deb")" >/dev/null
dpkg-query -L "$package" >"$work/files"

echo "== run with a fresh home"
cc -o "$work/close-window" tests/install/close_window.c -lX11
cc -o "$work/window-class" tests/install/window_class.c -lX11
home=$work/home
# What the user already keeps in the XDG directories; it must survive.
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/.local/state"
for dir in .config .local/share .cache .local/state; do
  echo "the user's own $dir" >"$home/$dir/user-file"
done
mkdir -m 700 "$home/runtime"
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u XDG_DATA_DIRS \
  -u XDG_CONFIG_DIRS -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u WAYLAND_DISPLAY -u BROWSER \
  HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  tests/install/session.sh "$work"
user_files() { (cd "$home" && find . -path ./runtime -prune -o -type f -print0 | sort -z | xargs -0 sha256sum); }
user_files >"$work/user-files.before"

echo "== purge"
apt_get purge "$package" >/dev/null
we_installed=no
! installed || fail "$package is still installed after the purge"
left=()
while read -r path; do
  [[ $path == /. ]] && continue
  # Directories shared with other packages stay; the package's own go.
  if [[ -d $path ]]; then
    dpkg-query -S "$path" >/dev/null 2>&1 || left+=("$path/")
  elif [[ -e $path || -L $path ]]; then
    left+=("$path")
  fi
done <"$work/files"
((${#left[@]} == 0)) || fail "left behind by the purge: ${left[*]}"
user_files | diff "$work/user-files.before" - || fail "the purge changed the user's files"
echo "purged: no file of $package remains, $(wc -l <"$work/user-files.before") user files untouched"
