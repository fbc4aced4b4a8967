#!/usr/bin/env bash
# End to end: the real desktop program on a virtual X display with a private home and a generated
# catalogue. Its own X server picks a free display (Xvfb -displayfd). Waits for the window, lets
# the program end through its own Exit command and checks what it left behind.
# Usage: desktop_xvfb.sh BUILD_DIR
set -euo pipefail
build=$1
if ! command -v Xvfb >/dev/null || ! command -v xwininfo >/dev/null; then
  echo "Xvfb or xwininfo missing: skipped"
  exit 77
fi
# shellcheck source=xserver.sh
source "$(dirname "$0")/xserver.sh"
tmp=$(mktemp -d)
trap 'xserver_stop; rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/tavrel" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
"$build/tavrel-cli" generate "$tmp/cat" --discs 3 --entries 40 >/dev/null
printf '[MAIN]\nBaseLocation=%s\nCompress=1\n' "$tmp/cat/base.cdb" >"$XDG_CONFIG_HOME/tavrel/tavrel.ini"

cat >"$tmp/session.sh" <<'INNER'
#!/usr/bin/env bash
set -u
TAVREL_TEST_EXIT_AFTER_MS=6000 "$1/tavrel" &
pid=$!
seen=0
for _ in $(seq 1 300); do
  if xwininfo -root -tree 2>/dev/null | grep -q '("tavrel" "Tavrel")'; then seen=1; break; fi
  sleep 0.2
done
rc=124
for _ in $(seq 1 600); do
  if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; rc=$?; break; fi
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
echo "window=$seen rc=$rc"
[[ $seen == 1 && $rc == 0 ]]
INNER
chmod +x "$tmp/session.sh"
xserver_start
"$tmp/session.sh" "$build"
xserver_stop

ini=$XDG_CONFIG_HOME/tavrel/tavrel.ini
grep -q "^BaseLocation=$tmp/cat/base.cdb$" "$ini" || { echo "BaseLocation lost"; cat "$ini"; exit 1; }
grep -q '^CompressLimit=100$' "$ini" || { echo "CompressLimit not written at exit"; cat "$ini"; exit 1; }
[[ -s $XDG_CONFIG_HOME/tavrel/tavrel.log ]] || { echo "no log file"; exit 1; }
[[ ! -e $XDG_CONFIG_HOME/autostart/tavrel-runonce.desktop ]]
echo "desktop program started, showed its window and ended through Exit"
