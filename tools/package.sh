#!/usr/bin/env bash
# Builds the Debian package build/bjt_VERSION_amd64.deb: a release build of the programs in a
# folder of its own (build/package; BUILD_DIR picks another parent), installed under /usr by
# CPack. Further arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-$PWD/build}"
tools/install_deps.sh
# Debian's hardening flags (fortified calls, read-only relocations bound at start), as a
# package built by dpkg-buildpackage gets them.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
# The tests, benchmarks and fuzz targets are no part of the package.
cmake -S . -B "$build/package" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  "-DCMAKE_C_FLAGS=$(flags CPPFLAGS) $(flags CFLAGS)" \
  "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "-DBJT_SKIP_DIRS=tests/support;tests;bench;fuzz" "$@"
cmake --build "$build/package"
rm -f "$build"/package/bjt_*.deb
(cd "$build/package" && cpack -G DEB)
mv -f "$build"/package/bjt_*.deb "$build"/
ls "$build"/bjt_*.deb
# Debian's checks of the package, when lintian is installed (apt-get install lintian).
if command -v lintian >/dev/null; then lintian "$build"/bjt_*.deb; fi
