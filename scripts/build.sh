#!/usr/bin/env bash
# Configures and builds Tavrel (release build with debug information) in build/, with warnings
# as errors. Uses ccache when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # The window code and the tests use precompiled headers, which ccache caches only when told
  # that the header's own macros and time stamps may differ.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_WERROR=ON \
  "${launcher[@]}" "$@" >/dev/null
ninja -C build
