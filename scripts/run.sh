#!/usr/bin/env bash
# Builds Tavrel and starts it. Without a display, says so and shows the command-line front end.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
if [[ -x build/tavrel && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]; then
  exec build/tavrel "$@"
fi
if [[ -x build/tavrel ]]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): the desktop program needs one." >&2
  echo "Everything Tavrel keeps is also reachable from the command line: build/tavrel-cli" >&2
  echo >&2
fi
exec build/tavrel-cli --help
