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
  if [[ -n ${SHOTS:-} && -f ${HOME:-}/tavrel.out ]]; then
    cp "$HOME/tavrel.out" "$SHOTS/$run-tavrel.out"
  fi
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
  for _ in $(seq 1 300); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}
# Waits until a command succeeds (the machine may be slow): up to 60 s.
until_true() {
  for _ in $(seq 1 300); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
disc_added() {
  "$build/tavrel-cli" --catalogue "$1" info 2>/dev/null | grep -q 'Holiday_Photos'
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

  # Where things are in the 900 x 620 window (points relative to its top-left corner), on
  # Debian's default fonts; the German texts make the tool bar wider. The menu bar (mb pixels
  # high) moves what hangs from the top down; the buttons at the bottom stay.
  local mb=20
  local add_arrow=(224 $((53 + mb))) disc_info_tab=(274 $((95 + mb))) description=(526 470)
  local apply=(848 575) first_hit=(200 $((174 + mb))) language_tab=(278 $((13 + mb)))
  local deutsch=(58 $((82 + mb))) apply_language=(850 577) base_tab=(26 $((13 + mb)))
  local exit_de=(646 $((54 + mb))) find_tab=(93 $((13 + mb))) search_box=(300 $((43 + mb)))

  # 1. "Add Disc" > "Folder...": the folder becomes a disc.
  click "$main" "${add_arrow[@]}"
  keys Down Down Down Down Return
  local dialog
  dialog=$(window_named '^Scan a folder as a disc$') || fail "no folder dialog"
  focus "$dialog"
  type_text "$photos"
  # Tab closes the name completer's pop-up (a pop-up left open by the dialog's end keeps the
  # keyboard), then Return chooses the folder.
  keys Tab
  keys Return
  dialog=$(window_named '^New Disc Properties$') || fail "no new-disc dialog"
  shot "2-new-disc"
  keys Return # OK: the name is the folder's
  gone '^New Disc Properties$' || fail "new-disc dialog stays"
  until_true disc_added "$cat" || fail "disc not added"
  sleep 1

  # 2. "Find Files", a click into "Search for", a pattern and Enter: the search runs.
  click "$main" "${find_tab[@]}"
  click "$main" "${search_box[@]}"
  type_text '*_e2e.png'
  keys Return
  sleep 1
  shot "3-search"
  # 3. A hit opens with a click and Enter: the "Base" page shows it.
  click "$main" "${first_hit[@]}"
  keys Return
  shot "4-hit"
  # 4. An edit of the description, applied.
  click "$main" "${disc_info_tab[@]}"
  click "$main" "${description[@]}"
  type_text 'Edited in the e2e session'
  click "$main" "${apply[@]}"
  shot "5-applied"
  # 5. German.
  click "$main" "${language_tab[@]}"
  click "$main" "${deutsch[@]}"
  click "$main" "${apply_language[@]}"
  click "$main" "${base_tab[@]}"
  shot "6-german"
  # 6. The end: "Exit" with a tray, closing the window without one.
  if [[ $run == icewm ]]; then
    click "$main" "${exit_de[@]}"
  else
    focus "$main"
    keys alt+F4
  fi
  local rc=124
  for _ in $(seq 1 600); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      wait "$app_pid" && rc=0 || rc=$?
      break
    fi
    sleep 0.1
  done
  [[ $rc == 0 ]] || fail "the program did not end through the normal exit path (rc=$rc)"
  app_pid=
  xserver_stop

  # What the session left: the disc with its edited description, German, the settings written.
  local json
  json=$("$build/tavrel-cli" --catalogue "$cat" info --json)
  [[ $(grep -c '"Name": "Holiday_Photos"' <<<"$json") == 1 ]] || fail "the disc is not there once"
  grep -q '"Description": "Edited in the e2e session"' <<<"$json" || fail "the edit was not applied"
  "$build/tavrel-cli" --catalogue "$cat" search '*_e2e.png' 2>/dev/null | grep -q 'sunset_e2e.png' ||
    fail "the new disc's files are not searchable"
  local ini=$XDG_CONFIG_HOME/tavrel/tavrel.ini
  grep -q '^AppLanguage=1031$' "$ini" || fail "language not kept: $(cat "$ini")"
  grep -q '^CompressLimit=' "$ini" || fail "settings not written at the end: $(cat "$ini")"
  echo "$run: added, searched, opened, edited, switched language, ended"
}

for r in "${runs[@]}"; do
  session "$r"
done
echo "desktop sessions passed: ${runs[*]}"
