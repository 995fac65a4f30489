#!/usr/bin/env bash
# Runs a command (a test program and its arguments) in an X display of its
# own, as on a person's desktop: a virtual X server (Xvfb) on a display no one
# else uses, with the openbox window manager on it, which frames the windows
# and gives them the keyboard as they are shown, clicked or activated. The
# program runs on Qt's X11 platform there. Xvfb and openbox are stopped, by
# their process ids, however the command ends; the command's exit code is the
# script's.
#
# Listing a test program's tests needs no display: the command then runs as
# it is.
set -uo pipefail

for argument in "$@"; do
  if [ "$argument" = "--gtest_list_tests" ]; then
    exec "$@"
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX") || exit 1
xvfb_pid=""
wm_pid=""
# Stops openbox and Xvfb, when they run.
stop_display() {
  local pid
  for pid in "$wm_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    fi
  done
  wm_pid=""
  xvfb_pid=""
}
stop() {
  stop_display
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits (up to 30 s, looking every 50 ms) until the command succeeds; fails
# at once when the process whose id is the first argument has ended.
wait_until() {
  local pid=$1 tries=600
  shift
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || return 1
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

# The window manager is up once it names its check window on the root.
wm_up() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}

# Starts Xvfb and openbox on it. -displayfd: Xvfb takes the first free
# display and writes its number once it accepts clients, so parallel runs
# never share one.
start_display() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
       2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_until "$xvfb_pid" test -s "$work/display" || return 1
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  wait_until "$wm_pid" wm_up
}

# A display taken by another server starting at the same moment fails its
# first client: the whole start is tried again, up to three times.
started=no
for attempt in 1 2 3; do
  if start_display; then
    started=yes
    break
  fi
  stop_display
done
if [ "$started" != yes ]; then
  echo "with-xvfb.sh: no display with a window manager could be started:" >&2
  cat "$work/xvfb.log" "$work/openbox.log" >&2 2>/dev/null
  exit 1
fi

unset WAYLAND_DISPLAY
# Under AddressSanitizer the X11 platform brings in libraries (the session
# bus's among them) that keep memory for the whole process in allocations
# LeakSanitizer cannot trace back to them (no frame pointers), so they
# cannot be told apart from the program's. Here memory errors are checked
# and leaks are not: the headless window tests check the same code for
# leaks.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
fi
QT_QPA_PLATFORM=xcb "$@"
