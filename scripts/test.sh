#!/usr/bin/env bash
# Builds Tavrel and runs every test (core tests, command-line tests and the window tests on Qt's
# offscreen platform).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
cd build
ctest --output-on-failure -j2
