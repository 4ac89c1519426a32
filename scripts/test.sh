#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: unit tests first, then the unit tests again under the sanitizers
# (scripts/sanitize.sh), then the end-to-end tests in real windows, once on
# X11 (Xvfb) and once on Wayland (headless weston, scripts/with-weston.sh),
# each with a private D-Bus session bus, then the unit tests built with other
# build settings, then the Debian package: built, validated, installed, run,
# purged.
#   scripts/test.sh              everything
#   scripts/test.sh sanitizers   only the quick sanitizer stage
#   scripts/test.sh e2e-x11      build, then only the end-to-end tests on X11
#   scripts/test.sh e2e-wayland  build, then only the end-to-end tests on Wayland
#   scripts/test.sh e2e-asan     the end-to-end tests on X11 with the shell built
#                                under AddressSanitizer + UBSan (not in "everything":
#                                it adds a whole build)
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-all}"
case "$mode" in
  all | sanitizers | e2e-x11 | e2e-wayland | e2e-asan) ;;
  *)
    echo "usage: $0 [sanitizers|e2e-x11|e2e-wayland|e2e-asan]" >&2
    exit 2
    ;;
esac
scripts/install-deps.sh --test
# The layering is a property of the sources: checked before anything builds.
scripts/check-layers.sh
if [[ "$mode" == "sanitizers" ]]; then
  exec scripts/sanitize.sh
fi
# ccache (a test dependency) lets the later builds with other settings reuse
# what this one compiled.
preset=debug
[[ "$mode" == "e2e-asan" ]] && preset=asan
cmake --preset "$preset" -DTALMO_WERROR=ON -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build --preset "$preset"
cd "build/$preset"
if [[ "$mode" == "e2e-asan" ]]; then
  # The toolkit and the engine keep allocations for the life of the process,
  # so leak checks would report theirs; memory errors and undefined behaviour
  # in the shell end the run.
  export ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
if [[ "$mode" == "all" ]]; then
  ctest -L unit --output-on-failure
  (cd ../.. && scripts/sanitize.sh)
fi

# ---- end-to-end tests on both display servers ----
# Each run gets its own session bus; GDK_BACKEND pins the display server so a
# developer's own Wayland session never takes the X11 run's windows.
e2e_x11() {
  dbus-run-session -- env -u WAYLAND_DISPLAY GDK_BACKEND=x11 \
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    ctest -L e2e --output-on-failure --timeout 180
}
e2e_wayland() {
  dbus-run-session -- ../../scripts/with-weston.sh \
    ctest -L e2e --output-on-failure --timeout 180
}
failed=()
if [[ "$mode" == "all" || "$mode" == "e2e-x11" || "$mode" == "e2e-asan" ]]; then
  e2e_x11 || failed+=(X11)
fi
if [[ "$mode" == "all" || "$mode" == "e2e-wayland" ]]; then
  e2e_wayland || failed+=(Wayland)
fi
if ((${#failed[@]})); then
  echo "end-to-end tests failed on: ${failed[*]}" >&2
  exit 1
fi
# ---- end of the end-to-end tests ----

if [[ "$mode" == "all" ]]; then
  # Other settings: the unit tests built with another service origin and key.
  (cd ../.. && scripts/other-settings-test.sh)
  # Package: build the .deb, validate and lint it, install it, run it, purge it.
  (cd ../.. && deb=$(scripts/package.sh | tail -n 1) && scripts/install-test.sh "$deb")
fi
