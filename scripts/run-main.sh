#!/usr/bin/env bash
# The main job, as far as the suite goes today, on the embedded default database:
#   1. set-up and build,
#   2. a recording arrives: the fixture generator writes a two-channel implant recording
#      (EDF and encrypted EDF, with its Events.xml) into the file cache,
#   3. the distributor's database-creation mode creates the embedded Firebird database
#      of layout 2.2 with its default contents, and its contents are shown,
#   4. the synthetic head model for the spike algorithms is written,
#   5. the first run through the distributor: VireonixHub with a test worker, a client that
#      loads libHublink.so by name, starts the worker, configures it, sends it data blocks,
#      reads its results until it asks to exit and ends it (the seizure worker takes the
#      test worker's place once it exists).
# Everything lands under $VIREONIX_DATA_DIR (default: build/main-data), never in the
# user's own folders.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BIN="$PWD/build/bin"
export VIREONIX_DATA_DIR="${VIREONIX_DATA_DIR:-$PWD/build/main-data}"
mkdir -p "$VIREONIX_DATA_DIR"
CACHE="$VIREONIX_DATA_DIR/FileCache"
DBDIR="$VIREONIX_DATA_DIR/Velk"
mkdir -p "$CACHE" "$DBDIR"

echo "== recording: FixtureGen writes an implant recording into $CACHE"
"$BIN/FixtureGen" --out "$CACHE" --kind implant,encrypted
ls -l "$CACHE"

if [ -x "$BIN/VireonixHub" ]; then
  echo "== database: VireonixHub creates the embedded database $DBDIR/VelkDatabase.FDB (layout 2.2)"
  rm -f "$DBDIR/VelkDatabase.FDB"
  "$BIN/VireonixHub" createsilent firebird "$DBDIR/" VelkDatabase.FDB
  echo "VireonixHub exit code: $?"
  ls -l "$DBDIR/VelkDatabase.FDB"
  if command -v isql-fb >/dev/null; then
    # With the programs' own engine configuration (shared mode, build/bin/firebird.conf).
    echo "== database contents (isql-fb): layout version, default marker types, tables"
    printf 'SELECT version FROM vireonix_dbVersion;\nSELECT COUNT(*) AS markertypes FROM VIREONIX_MARKERTYPES;\nSHOW TABLES;\n' \
      | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
  fi
fi

echo "== head model: HeadModelGen writes the enciphered synthetic head model the spike algorithms read"
"$BIN/HeadModelGen" "$DBDIR/HeadModel.dat"
ls -l "$DBDIR/HeadModel.dat"

if [ -x "$BIN/VireonixHub" ] && [ -x "$BIN/HublinkTestClient" ] && [ -x "$BIN/HubScriptWorker" ]; then
  echo "== distributor: VireonixHub with a test worker, a client through Hublink"
  HUB="$VIREONIX_DATA_DIR/HubRun"
  rm -rf "$HUB"
  mkdir -p "$HUB/Resources"
  cp "$BIN/VireonixHub" "$HUB/"
  cp "$BIN/Resources/VireonixHub.xsd" "$HUB/Resources/"
  cp "$BIN/HubScriptWorker" "$HUB/EchoPlugin"
  printf 'on finish out {src};-;{tgt};-;RequestExit;-;\n' > "$HUB/EchoPlugin.script"
  bash scripts/install-hub-keys.sh "$HUB"
  # The client's pair where Hublink looks first; the distributor copies its certificate there.
  install -m 0600 "$HUB/CorvaneClient.key" "$DBDIR/CorvaneClient.key"
  install -m 0644 "$HUB/CorvaneClient.crt" "$DBDIR/CorvaneClient.crt"
  PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<VireonixHub>\n  <General ipaddress="127.0.0.1" ipport="%s"/>\n</VireonixHub>\n' \
    "$PORT" > "$HUB/Resources/VireonixHub.xml"
  (cd "$HUB" && exec env -u DISPLAY -u WAYLAND_DISPLAY ./VireonixHub) &
  HUBPID=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
    sleep 0.1
  done
  status=0
  "$BIN/HublinkTestClient" "$PORT" Echo 3 || status=$?
  kill "$HUBPID" 2>/dev/null || true
  wait "$HUBPID" 2>/dev/null || true
  echo "HublinkTestClient exit code: $status"
fi

echo "== logs: $DBDIR/Log"
ls "$DBDIR/Log" 2>/dev/null || true
echo "run-main: done"
