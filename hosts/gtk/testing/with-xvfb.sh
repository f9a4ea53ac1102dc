#!/usr/bin/env bash
# Runs one command against a private X server with scratch HOME and XDG folders:
#   with-xvfb.sh COMMAND [ARGS...]
# The server is stopped by its process id however the command ends.
set -euo pipefail
scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
if ! read -r -t 30 display <"$scratch/display" || [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start:" >&2; cat "$scratch/xvfb.log" >&2; exit 1
fi
mkdir -m 0700 "$scratch/home" "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
export XDG_CACHE_HOME="$scratch/home/.cache" XDG_STATE_HOME="$scratch/home/.local/state" XDG_RUNTIME_DIR="$scratch/runtime"
export DISPLAY=":$display" GDK_BACKEND=x11 GSK_RENDERER=cairo GSETTINGS_BACKEND=memory GTK_A11Y=test
unset WAYLAND_DISPLAY
export DBUS_SESSION_BUS_ADDRESS="disabled:"
status=0
"$@" || status=$?
exit "$status"
