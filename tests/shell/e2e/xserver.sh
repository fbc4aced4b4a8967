# Sourced by the end-to-end scripts: a private X server that picks its own display number
# (Xvfb -displayfd: no fixed or guessed number, so no race with another server starting beside
# it), an optional window manager, and clean-up of both.
#
#   xserver_start          starts Xvfb (1280x1024x24) and exports DISPLAY
#   wm_start icewm|openbox starts a window manager and waits until it manages the screen
#   xserver_stop           ends what xserver_start and wm_start started (also from a trap)

XSERVER_PID=
WM_PID=

xserver_start() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$fifo" 2>/dev/null &
  XSERVER_PID=$!
  local number
  if ! read -r -t 30 number <"$fifo"; then
    rm -f "$fifo"
    echo "Xvfb did not report a display" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$number"
}

wm_start() {
  case $1 in
  icewm)
    # IceWM's task bar holds a notification area (system tray).
    mkdir -p "$HOME/.icewm"
    printf 'TaskBarShowTray=1\nShowTaskBar=1\nTaskBarAutoHide=0\n' >"$HOME/.icewm/preferences"
    icewm >/dev/null 2>&1 &
    ;;
  openbox)
    openbox >/dev/null 2>&1 &
    ;;
  *)
    echo "unknown window manager $1" >&2
    return 1
    ;;
  esac
  WM_PID=$!
  # A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root window.
  for _ in $(seq 1 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      return 0
    fi
    sleep 0.1
  done
  echo "window manager $1 did not start" >&2
  return 1
}

xserver_stop() {
  [[ -n $WM_PID ]] && kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
  [[ -n $XSERVER_PID ]] && kill "$XSERVER_PID" 2>/dev/null && wait "$XSERVER_PID" 2>/dev/null
  WM_PID=
  XSERVER_PID=
  return 0
}
