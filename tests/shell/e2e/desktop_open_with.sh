#!/usr/bin/env bash
# End to end: the file manager's "Open With Tavrel" and "Add to Tavrel catalogue". Starts the real
# desktop program on its own X server the way the installed desktop entry's Exec line does (the
# line is read from the entry, "%f" replaced by the path, "tavrel" found on PATH), with an ISO
# image made by xorriso: the new-disc dialog must be offered for it. Then, with that copy
# running, the Nautilus script is run on a folder as Nautilus runs it (in the folder's parent,
# the name relative): the running window must be handed the folder and offer the dialog again.
# tavrel-cli then finds both discs and their files.
# Usage: desktop_open_with.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
for tool in Xvfb xdotool xprop xorriso openbox; do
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
  # The window is asked to end; one that does not within five seconds is killed.
  if [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null; then
    for _ in $(seq 1 50); do
      kill -0 "$app_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  xserver_stop
  rm -rf "$tmp"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/config XDG_DATA_HOME=$tmp/home/data
export XDG_RUNTIME_DIR=$tmp/home/run
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/tavrel" && chmod 700 "$XDG_RUNTIME_DIR"
# "tavrel" as the desktop finds it: on PATH.
export PATH="$build:$PATH"
cat=$tmp/cat/base.cdb
"$build/tavrel-cli" generate "$tmp/cat" --discs 1 --entries 10 >/dev/null
printf '[MAIN]\nBaseLocation=%s\nAppLanguage=1033\n' "$cat" >"$XDG_CONFIG_HOME/tavrel/tavrel.ini"

fail() {
  echo "FAIL: $*" >&2
  [[ -f $tmp/tavrel.out ]] && sed 's/^/  tavrel: /' "$tmp/tavrel.out" >&2
  exit 1
}
window_named() {
  local id
  for _ in $(seq 1 300); do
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
has_disc() {
  "$build/tavrel-cli" --catalogue "$cat" info 2>/dev/null | grep -q -- "$1"
}
until_true() {
  for _ in $(seq 1 300); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
# Accepts the offered new-disc dialog (OK keeps the name the volume gave) and waits for the disc.
accept_new_disc() {
  local dialog
  dialog=$(window_named '^New Disc Properties$') || fail "no new-disc dialog for $1"
  xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
  sleep 0.5
  xdotool key --delay 60 Return
  gone '^New Disc Properties$' || fail "the new-disc dialog for $1 stays"
  until_true has_disc "$1" || fail "disc $1 not added"
}

# An ISO image with a name beyond ASCII and a blank, made by xorriso.
mkdir -p "$tmp/iso/Übung"
printf 'x' >"$tmp/iso/Übung/größe_openwith.txt"
printf 'y' >"$tmp/iso/日本語_openwith.txt"
iso="$tmp/Sommer Fotos.iso"
xorriso -as mkisofs -quiet -V SOMMER_2024 -J -R -o "$iso" "$tmp/iso" 2>/dev/null ||
  fail "xorriso made no image"
# A folder for the Nautilus script.
mkdir -p "$tmp/shelf/Club_Archive/minutes"
printf 'z' >"$tmp/shelf/Club_Archive/minutes/meeting_openwith.txt"

# The desktop entry's Exec line, as a launcher expands it for one file.
entry=$source_dir/src/shell/ui/org.tavrel.Tavrel.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
grep -q '^MimeType=.*inode/directory;' "$entry" || fail "the entry does not take folders"
grep -q '^MimeType=.*application/x-iso9660-image;' "$entry" || fail "the entry does not take ISO images"
read -r -a words <<<"$exec_line"
argv=()
for w in "${words[@]}"; do
  [[ $w == %f ]] && argv+=("$iso") || argv+=("$w")
done
[[ ${argv[0]} == tavrel && ${#argv[@]} == 2 ]] || fail "unexpected Exec line: $exec_line"

xserver_start
wm_start openbox
"${argv[@]}" >"$tmp/tavrel.out" 2>&1 &
app_pid=$!
window_named '^Tavrel [0-9]' >/dev/null || fail "no main window"
# 1. First start with the image: the new-disc dialog is offered for it.
accept_new_disc SOMMER_2024
# 2. The Nautilus script on a folder while the program runs: handed over, offered again.
(cd "$tmp/shelf" && "$source_dir/data/file-manager/Add to Tavrel catalogue" Club_Archive) ||
  fail "the Nautilus script failed"
kill -0 "$app_pid" 2>/dev/null || fail "the running copy ended"
accept_new_disc Club_Archive

hits=$("$build/tavrel-cli" --catalogue "$cat" search '*_openwith.txt' 2>/dev/null)
for name in größe_openwith.txt 日本語_openwith.txt meeting_openwith.txt; do
  grep -q "$name" <<<"$hits" || fail "$name not found: $hits"
done
echo "Open With (ISO image, first start) and the Nautilus script (folder, hand-over) offered the new-disc dialog"
