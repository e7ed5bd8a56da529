#!/usr/bin/env bash
# Opens the viewer on the main job's data (build/main-data, or $VIREONIX_DATA_DIR).
# Uses the display you have; without one it starts a virtual screen (Xvfb) and says how to
# photograph it. Run scripts/run-main.sh once first: it builds the programs and fills the data.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="$PWD/build/bin"
export VIREONIX_DATA_DIR="${VIREONIX_DATA_DIR:-$PWD/build/main-data}"
if [ ! -x "$BIN/Vireonix" ]; then
  echo "run-viewer: $BIN/Vireonix is missing: run 'bash scripts/run-main.sh' first" >&2
  exit 1
fi
if [ ! -f "$VIREONIX_DATA_DIR/Velk/VireonixCommonConfig_V2_2.ini" ]; then
  echo "run-viewer: no configuration in $VIREONIX_DATA_DIR/Velk: run 'bash scripts/run-main.sh' first," >&2
  echo "            or the viewer starts with its first-start dialog and a new database" >&2
fi
# The calculation manager the viewer starts runs the distributor on the data folder's keys,
# the same set scripts/run-server.sh uses (made once).
bash scripts/install-hub-keys.sh --data-folder >/dev/null
# The viewer user's own settings stay beside the data, as in the main job.
VIEWER_HOME="$VIREONIX_DATA_DIR/ViewerUser"
mkdir -p "$VIEWER_HOME/data" "$VIEWER_HOME/config"

XVFB=
end() { [ -z "$XVFB" ] || kill "$XVFB" 2>/dev/null || true; }
trap end EXIT
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  DISPLAY_FILE="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 2048x1400x24 -nolisten tcp 3>"$DISPLAY_FILE" >/dev/null 2>&1 &
  XVFB=$!
  for _ in $(seq 100); do [ -s "$DISPLAY_FILE" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$DISPLAY_FILE")"
  rm -f "$DISPLAY_FILE"
  [ "$DISPLAY" != ":" ] || { echo "run-viewer: Xvfb gave no display" >&2; exit 1; }
  echo "run-viewer: no display; the viewer runs on the virtual screen $DISPLAY"
  echo "            photograph it with: DISPLAY=$DISPLAY import -window root shot.png"
fi
cd "$BIN"
status=0
env XDG_DATA_HOME="$VIEWER_HOME/data" XDG_CONFIG_HOME="$VIEWER_HOME/config" ./Vireonix /TID:viewer || status=$?
echo "run-viewer: the viewer ended with $status"
exit "$status"
