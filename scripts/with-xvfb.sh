#!/usr/bin/env bash
# Runs one command against a private X server, the way the window tests need it:
#   scripts/with-xvfb.sh COMMAND [ARGS...]
# Xvfb picks a free display itself (-displayfd); GTK renders with cairo, keeps its settings in
# memory and uses its test accessibility back end, so nothing reaches a session bus or the
# real home folder: HOME and the XDG folders are scratch folders removed afterwards. The server
# is stopped by its process id whatever way the command ends.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: scripts/with-xvfb.sh COMMAND [ARGS...]" >&2
  exit 2
fi

scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb writes the display number to the pipe once it accepts connections; reading it is the
# wait, bounded by read's time-out.
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
if ! read -r -t 30 display <"$scratch/display" || [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi

mkdir -m 0700 "$scratch/home" "$scratch/runtime"
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$scratch/runtime"
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11 GSK_RENDERER=cairo GSETTINGS_BACKEND=memory GTK_A11Y=test
# No session bus: nothing here may talk to the developer's desktop.
export DBUS_SESSION_BUS_ADDRESS="disabled:"

# Not exec: the trap must still stop the server when the command ends.
status=0
"$@" || status=$?
exit "$status"
