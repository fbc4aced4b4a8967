#!/usr/bin/env bash
# End to end: a user's session with the real desktop program on a real X server (Xvfb) under a
# window manager from Debian, driven with xdotool: real key presses and mouse clicks, focus and
# activation as on a desktop. Two runs:
#   icewm    a task bar with a notification area: the program ends through its Exit command
#   openbox  no notification area: closing the window ends the program
# Each run adds a folder as a disc through the "Add Disc" menu, searches with Enter, opens a hit,
# applies an edit of the disc's description, switches the language and ends; then tavrel-cli
# checks the catalogue and the settings.
# Usage: desktop_session.sh BUILD_DIR [icewm|openbox ...]   (SHOTS=DIR keeps screenshots)
set -euo pipefail
build=$(cd "$1" && pwd)
shift
runs=("$@")
((${#runs[@]})) || runs=(icewm openbox)
for tool in Xvfb xdotool xprop "${runs[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool missing: skipped"
    exit 77
  fi
done
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xserver.sh
source "$here/xserver.sh"
tmp=$(mktemp -d)
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null
  xserver_stop
  rm -rf "$tmp"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP

fail() {
  echo "FAIL ($run): $*" >&2
  shot "failure"
  exit 1
}
shot() {
  if [[ -n ${SHOTS:-} ]] && command -v import >/dev/null; then
    mkdir -p "$SHOTS"
    import -window root "$SHOTS/$run-$1.png" 2>/dev/null || true
  fi
}
# The id of a visible top-level window whose title matches (a regular expression); waits.
window_named() {
  local id
  for _ in $(seq 1 150); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true)
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
gone() {
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}
# A click at a point of a window (relative to its top-left corner).
click() {
  local win=$1 x=$2 y=$3 button=${4:-1}
  xdotool mousemove --window "$win" "$x" "$y" sleep 0.2 click "$button"
  sleep 0.5
}
double_click() {
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.2 click --repeat 2 --delay 80 1
  sleep 0.8
}
keys() {
  xdotool key --delay 60 "$@"
  sleep 0.5
}
type_text() {
  xdotool type --delay 40 "$1"
  sleep 0.3
}
focus() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
  sleep 0.3
}

session() {
  run=$1
  local home=$tmp/$run
  export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
  export XDG_RUNTIME_DIR=$home/run
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/tavrel" && chmod 700 "$XDG_RUNTIME_DIR"
  local cat=$home/cat/base.cdb
  "$build/tavrel-cli" generate "$home/cat" --discs 2 --entries 30 >/dev/null
  printf '[MAIN]\nBaseLocation=%s\nAppLanguage=1033\n' "$cat" >"$XDG_CONFIG_HOME/tavrel/tavrel.ini"
  # The folder that becomes a disc.
  local photos=$home/Holiday_Photos
  mkdir -p "$photos/beach"
  printf 'png' >"$photos/beach/sunset_e2e.png"
  printf 'png' >"$photos/harbour_e2e.png"
  printf 'text' >"$photos/notes.txt"

  xserver_start
  wm_start "$run"
  "$build/tavrel" >"$home/tavrel.out" 2>&1 &
  app_pid=$!
  local main
  main=$(window_named '^Tavrel [0-9]') || fail "no main window"
  focus "$main"
  sleep 1
  shot "1-started"
  source "$here/session_steps.sh"
}

for r in "${runs[@]}"; do
  session "$r"
done
echo "desktop sessions passed: ${runs[*]}"
