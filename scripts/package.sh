#!/usr/bin/env bash
# Builds the Debian package talmo_<version>_<arch>.deb: a Release build for
# the prefix /usr (the web-process helper's path is compiled in for it),
# with Debian's hardening flags, packed by CPack; dpkg-shlibdeps writes the
# dependencies. The build directory build/package is reused between runs.
# Prints the package's path as the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
build=build/package
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# CMake reads CFLAGS and CXXFLAGS but not CPPFLAGS (the fortify level).
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTALMO_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" --target talmo talmo_webext talmo_package_docs >&2
rm -f "$build"/talmo_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$build"/talmo_*.deb
