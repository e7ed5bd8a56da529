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
#   6. the seizure worker analyses the recording: registered for a patient as the file manager
#      would, driven over its standard input and output as the distributor would.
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

# ---- 6. analysis -------------------------------------------------------------------------
if [ -x "$BIN/VireonixPlugin" ] && [ -f "$DBDIR/VelkDatabase.FDB" ] && command -v isql-fb >/dev/null; then
  echo "== analysis: VireonixPlugin analyses the implant recording of patient 1"
  REC1="$CACHE/implant/implant_01.edf"; REC2="$CACHE/implant/implant_02.edf"
  printf "INSERT INTO vireonix_patients (patientID, patientLabel) VALUES (1, 'Implant');\n%s\n%s\nCOMMIT;\n" \
    "INSERT INTO vireonix_fileassociations (patientID, filepath, modality, cacheState, calculationState) VALUES (1, '$REC1', 'EEG', 2, 0);" \
    "INSERT INTO vireonix_fileassociations (patientID, filepath, modality, cacheState, calculationState) VALUES (1, '$REC2', 'EEG', 2, 0);" \
    | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
  # The recording's start from its EDF header (dd.mm.yy, hh.mm.ss).
  D=$(dd if="$REC1" bs=1 skip=168 count=8 2>/dev/null); T=$(dd if="$REC1" bs=1 skip=176 count=8 2>/dev/null)
  BEGIN="20${D:6:2}-${D:3:2}-${D:0:2} ${T:0:2}:${T:3:2}:${T:6:2}"
  INIT="5;-;7;-;pluginConfig;-;<?xml version=\"1.0\" encoding=\"UTF-8\"?><PluginSpecificMessage messageType=\"VireonixInitialConfig\"><SessionInformation><PatientID>1</PatientID><ResultStorageLocation>$DBDIR/</ResultStorageLocation><DatabaseName>VelkDatabase.FDB</DatabaseName><TrustServerCertificate>false</TrustServerCertificate></SessionInformation><PluginControl><EEGDataTransferFromOutside>off</EEGDataTransferFromOutside></PluginControl><PatientSourceDataInformation><SamplesPerSecond>26500/128</SamplesPerSecond><BeginTime>$BEGIN</BeginTime><ChannelSetup><Channel posLabel=\"__TesselHalden__KX_P\" negLabel=\"__TesselHalden__KX_C\" channelType=\"EEG\"/><Channel posLabel=\"__TesselHalden__KX_D\" negLabel=\"__TesselHalden__KX_C\" channelType=\"EEG\"/></ChannelSetup></PatientSourceDataInformation></PluginSpecificMessage>;-;"
  BTC="5;-;7;-;pluginBeginTimeConfig;-;<?xml version=\"1.0\" encoding=\"UTF-8\"?><PluginSpecificMessage messageType=\"VireonixBeginTimeConfig\"><BeginTime>$BEGIN</BeginTime></PluginSpecificMessage>;-;"
  OUT="$VIREONIX_DATA_DIR/VireonixPlugin.out"
  coproc WORKER { cd "$BIN" && exec ./VireonixPlugin 5 7; }
  # Waits (up to $2 s) until the worker's output holds $1.
  wait_for() {
    local got="" piece
    while IFS= read -r -t "$2" -d ';' piece <&"${WORKER[0]}"; do
      got+="$piece;"; printf '%s;' "$piece" >> "$OUT"
      [[ "$got" == *"$1"* ]] && return 0
    done
    return 1
  }
  : > "$OUT"
  printf '%s' "$INIT" >&"${WORKER[1]}"
  wait_for "pluginSpecificMessageAck" 60 || { echo "run-main: the worker did not take its configuration"; cat "$OUT"; exit 1; }
  printf '%s' "$BTC" >&"${WORKER[1]}"
  wait_for "RequestExit" 600 || { echo "run-main: the worker did not finish"; cat "$OUT"; exit 1; }
  printf '7;-;exitPlugin;-;' >&"${WORKER[1]}"
  WPID=$WORKER_PID
  wait "$WPID"; echo "VireonixPlugin exit code: $?"
  echo; echo "worker output:"; cat "$OUT"; echo
  printf '%s\n' "SELECT t.markerTypeName, m.beginTime, m.endTime FROM vireonix_markers m JOIN vireonix_markerTypes t ON t.markerTypeID = m.markertypeid ORDER BY m.beginTime;" \
    "SELECT filepath, calculationState FROM vireonix_fileassociations;" \
    "SELECT pluginName, processedBegin, processedEnd, isCalculating FROM vireonix_SessionsWorkedUp;" \
    "SELECT appSpecificInfo, lastRecordIndex FROM vireonix_timeSeriesMetaData;" \
    | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
fi

echo "== logs: $DBDIR/Log"
ls "$DBDIR/Log" 2>/dev/null || true
echo "run-main: done"
