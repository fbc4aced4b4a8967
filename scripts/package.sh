#!/usr/bin/env bash
# Builds Tavrel (scripts/build.sh) and packs it as a Debian package:
# build/tavrel_<version>_amd64.deb, its Depends found by dpkg-shlibdeps.
#   apt-get install ./build/tavrel_<version>_amd64.deb     installs it
#   apt-get remove tavrel                                  removes it
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh "$@"
cd build
cpack -G DEB >/dev/null
ls -1 "$PWD"/tavrel_*_amd64.deb
