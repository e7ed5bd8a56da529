#!/usr/bin/env bash
# The main job, as far as the suite goes today, on the embedded default database (a stage that
# fails ends the job with its reason and a non-zero exit code):
#   1. set-up and build,
#   2. a recording arrives: the fixture generator writes a two-channel implant recording
#      (EDF and encrypted EDF, with its Events.xml) into the file cache,
#   3. the distributor's database-creation mode creates the embedded Firebird database
#      of layout 2.2 with its default contents, and its contents are shown,
#   4. the synthetic head model for the spike algorithms is written,
#   5. the seizure worker analyses the recording: registered for a patient as the file manager
#      would, driven over its standard input and output as the distributor would; both files
#      must end calculated, with markers stored.
#   5b. a week in pieces: patient "Week"'s two recordings, two days apart, arrive one after the
#      other; the second one's analysis is stopped with SIGTERM and started again at the processed
#      end the worker reports, as the calculation manager does; its stored trend blocks and
#      markers must equal those of patient "WeekOnce", whose copies of the recordings are analysed
#      in one run.
#   6. the first run through the distributor: VireonixHub with a test worker, a client that
#      loads libHublink.so by name, starts the worker, configures it, sends it data blocks,
#      reads its results until it asks to exit and ends it; then the same client starts the
#      seizure worker on a recording of its own (registered as cached for patient 12), which stores its
#      session, trends and markers and sets the recording calculated.
#   7. the calculation manager: Taskwarden finds a second patient's cached recordings, starts
#      the distributor, drives the seizure worker through Hublink until it asks to exit, and
#      stops on the viewer's stop token with 0; both recordings must end calculated.
#   8. the whole server road: FakeHaldenHost (the host service's stand-in) announces a generated
#      encrypted recording to Fetchwell's HTTPS server, Fetchwell downloads and registers it,
#      Taskwarden hands it to the seizure worker through the distributor, and at each marker
#      sending time Fetchwell posts the markers of recently analysed patients to the host. Both
#      programs run under the Watchdog from one program folder; SIGTERM to the Watchdog ends
#      them through their stop tokens, and each must end with 0. The host's recording carries
#      the implant's electrodes P and D against the common C, and its second file starts three
#      days after the first (FixtureGen --days-apart 3), so that the recording spans the calendar
#      days a report needs; both files must end calculated, and the host must get markers.
#   9. the viewer: Vireonix opens the main job's database and shows its main window on a virtual
#      screen (Xvfb, no window manager), ends through its close question (exit 0, no critical log),
#      whose picture goes to $VIREONIX_DATA_DIR/Screenshots/viewer-window.png; it creates a new
#      patient "Walk-in" through "Create new patient" (patient-created.png; stored with an id past
#      the seeded ones and its viewer session); then it opens the road's
#      analysed patient "Road" through the patient page's search and "Open EEG" and photographs the
#      review page with its detected marker selected (Screenshots/review-page.png), stores the
#      marker's EEG images for the report, rates it and the two seizures added after it by the
#      keys A, R and U with the automatic step to the next marker (review-rated.png; the database
#      must then hold approved, rejected and uncertain), comments the last one with apostrophes
#      (stored as typed), and photographs the spectrogram view with one plot per
#      channel of the first stored montage after "Recorded", "Average reference", three plots
#      under the title that names it (review-spectrogram.png; the viewer's log must name the
#      montage and its three channels); then it returns to the patient
#      page, opens the patient's report ("Open Report", report-view.png) and writes the PDF report
#      through the report page's "Create PDF" and its save dialog into Reports/Road.pdf (OK to the
#      unrated-markers warning, No to opening the file). Every page of the PDF must render
#      (pdftoppm) and none be blank; every page must carry the header and its footer, and the text
#      the report's section titles in order (pdftotext); the first page and the first exemplar page
#      stay as Screenshots/report-page-<N>.png. Last it opens patient "Week" (stage 5b) and
#      photographs its review page at its second recording (review-week.png).
#  10. the migration console: Schemashift copies every patient of the database into a new
#      embedded file; each table's row count, printed for both, must agree.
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
# Each run starts a new database; the logs of earlier runs go with the old one.
rm -rf "$DBDIR/Log"

# A stage that fails ends the job with its reason.
fail() { echo "run-main: $*" >&2; exit 1; }
# The one number that a query of the job's database prints.
sql_count() {
  printf '%s\n' "$1" | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB" | awk 'NF==1 && $1 ~ /^[0-9]+$/ {print $1}'
}
# Rows the job inserts with ids of its own leave the id generators behind: each is set past the
# largest id of its table, as the programs that insert those rows would leave it.
settle_generators() {
  local table key gen most at
  for entry in vireonix_patients:patientID:VIREONIX_PATIENTID_GEN vireonix_implants:implantID:VIREONIX_IMPLANTID_GEN \
               vireonix_treatingPhysicians:treatingPhysicianID:VIREONIX_PHYSICIANSID_GEN; do
    IFS=: read -r table key gen <<<"$entry"
    most="$(sql_count "SELECT COALESCE(MAX($key), 0) FROM $table;")"
    at="$(sql_count "SELECT GEN_ID($gen, 0) FROM RDB\$DATABASE;")"
    [ -n "$most" ] && [ -n "$at" ] || fail "generators: $gen or the ids of $table could not be read"
    if [ "$at" -lt "$most" ]; then
      printf 'SET GENERATOR %s TO %s;\nCOMMIT;\n' "$gen" "$most" \
        | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
    fi
  done
}
for P in FixtureGen VireonixHub HeadModelGen VireonixPlugin HubScriptWorker HublinkTestClient Taskwarden Fetchwell \
         FakeHaldenHost Watchdog Vireonix Schemashift; do
  [ -x "$BIN/$P" ] || fail "the build left no $BIN/$P"
done
command -v isql-fb >/dev/null || fail "no isql-fb (scripts/install-deps.sh installs it)"

# Ends the distributors Taskwarden started (their ids are recorded in the data folder) and
# their workers.
stop_distributors() {
  [ -f "$DBDIR/Taskwarden_distributors.txt" ] || return 0
  while read -r HPID _; do
    for CHILD in $(cat /proc/"$HPID"/task/*/children 2>/dev/null); do kill -KILL "$CHILD" 2>/dev/null || true; done
    kill -KILL "$HPID" 2>/dev/null || true
  done < "$DBDIR/Taskwarden_distributors.txt"
}

echo "== recording: FixtureGen writes an implant recording into $CACHE"
"$BIN/FixtureGen" --out "$CACHE" --kind implant,encrypted
ls -l "$CACHE"

if [ -x "$BIN/VireonixHub" ]; then
  echo "== database: VireonixHub creates the embedded database $DBDIR/VelkDatabase.FDB (layout 2.2)"
  rm -f "$DBDIR/VelkDatabase.FDB"
  "$BIN/VireonixHub" createsilent firebird "$DBDIR/" VelkDatabase.FDB
  echo "VireonixHub exit code: $?"
  ls -l "$DBDIR/VelkDatabase.FDB"
  # The embedded engine removes a database's lock file when the last process detaches; a process
  # attaching at that instant keeps the removed file, shares no lock table with the others and
  # never sees their commits (seen: Taskwarden missing the road's recordings while the job's
  # isql polls came and went). One attachment held until the job ends keeps the file in place.
  (while kill -0 $$ 2>/dev/null; do sleep 1; done) \
    | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB" >/dev/null 2>&1 &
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

# ---- 5. analysis -------------------------------------------------------------------------
if [ -x "$BIN/VireonixPlugin" ] && [ -f "$DBDIR/VelkDatabase.FDB" ] && command -v isql-fb >/dev/null; then
  echo "== analysis: VireonixPlugin analyses the implant recording of patient 1"
  REC1="$CACHE/implant/implant_01.edf"; REC2="$CACHE/implant/implant_02.edf"
  # Every patient as the viewer registers it: with a treating physician and an implant row.
  printf "INSERT INTO vireonix_treatingPhysicians (treatingPhysicianID, treatingPhysicianName) VALUES (101, 'Dr. Main Job');\nINSERT INTO vireonix_implants (implantID, patientID, implantIDHalden, implantLocation, implantOrientation) VALUES (101, 1, '', 2, 1);\nINSERT INTO vireonix_patients (patientID, patientLabel, implantID, treatingPhysicianID) VALUES (1, 'Implant', 101, 101);\n%s\n%s\nCOMMIT;\n" \
    "INSERT INTO vireonix_fileassociations (patientID, filepath, modality, cacheState, calculationState) VALUES (1, '$REC1', 'EEG', 2, 0);" \
    "INSERT INTO vireonix_fileassociations (patientID, filepath, modality, cacheState, calculationState) VALUES (1, '$REC2', 'EEG', 2, 0);" \
    | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
  settle_generators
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
  wstatus=0
  wait "$WPID" || wstatus=$?
  echo "VireonixPlugin exit code: $wstatus"
  echo; echo "worker output:"; cat "$OUT"; echo
  printf '%s\n' "SELECT CAST(t.markerTypeName AS VARCHAR(40)) AS markerTypeName, m.beginTime, m.endTime FROM vireonix_markers m JOIN vireonix_markerTypes t ON t.markerTypeID = m.markertypeid ORDER BY m.beginTime;" \
    "SELECT CAST(filepath AS VARCHAR(100)) AS filepath, calculationState FROM vireonix_fileassociations;" \
    "SELECT pluginName, processedBegin, processedEnd, isCalculating FROM vireonix_SessionsWorkedUp;" \
    "SELECT CAST(appSpecificInfo AS VARCHAR(20)) AS appSpecificInfo, lastRecordIndex FROM vireonix_timeSeriesMetaData;" \
    | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
  [ "$wstatus" = 0 ] || fail "analysis: VireonixPlugin ended with $wstatus"
  [ "$(sql_count "SELECT COUNT(*) FROM vireonix_fileassociations WHERE patientID = 1 AND calculationState <> 2;")" = 0 ] \
    || fail "analysis: the recordings of patient 1 were not all calculated"
  [ "$(sql_count "SELECT COUNT(*) FROM vireonix_markers;")" -gt 0 ] || fail "analysis: the worker stored no markers"
fi

# ---- 5b. a week in pieces: two recordings two days apart, the second arriving later and its ---
# analysis stopped (SIGTERM) and started again as the calculation manager does; its trends and
# markers must equal those of the same recordings analysed in one run (patient "WeekOnce").
if [ -x "$BIN/VireonixPlugin" ] && [ -f "$DBDIR/VelkDatabase.FDB" ]; then
  echo "== a week in pieces: patient Week's recordings arrive two days apart, one analysis is stopped and resumed"
  for W in week week-once; do "$BIN/FixtureGen" --out "$CACHE/$W" --kind implant --against-c --days-apart 2 >/dev/null; done
  # Registers recording $2 of patient $1 as the file manager does (start, rate, length).
  week_register() {
    local f="$2" d t nrec ns spr
    d=$(dd if="$f" bs=1 skip=168 count=8 2>/dev/null); t=$(dd if="$f" bs=1 skip=176 count=8 2>/dev/null)
    nrec=$(dd if="$f" bs=1 skip=236 count=8 2>/dev/null | tr -d ' ')
    ns=$(dd if="$f" bs=1 skip=252 count=4 2>/dev/null | tr -d ' ')
    spr=$(dd if="$f" bs=1 skip=$((256 + ns * 216)) count=8 2>/dev/null | tr -d ' ')
    printf "INSERT INTO vireonix_fileassociations (patientID, filepath, modality, cacheState, calculationState, startTime, samplingRate, numberOfSamples) VALUES (%s, '%s', 'EEG', 2, 0, '20%s-%s-%s %s:%s:%s', '26500/128', %s);\nCOMMIT;\n" \
      "$1" "$f" "${d:6:2}" "${d:3:2}" "${d:0:2}" "${t:0:2}" "${t:3:2}" "${t:6:2}" "$((nrec * spr))" \
      | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
  }
  printf "INSERT INTO vireonix_implants (implantID, patientID, implantIDHalden, implantLocation, implantOrientation) VALUES (104, 4, '', 2, 1);\nINSERT INTO vireonix_implants (implantID, patientID, implantIDHalden, implantLocation, implantOrientation) VALUES (105, 5, '', 2, 1);\nINSERT INTO vireonix_patients (patientID, patientLabel, implantID, treatingPhysicianID) VALUES (4, 'Week', 104, 101);\nINSERT INTO vireonix_patients (patientID, patientLabel, implantID, treatingPhysicianID) VALUES (5, 'WeekOnce', 105, 101);\nCOMMIT;\n" \
    | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
  # One worker run for patient $1 as the calculation manager starts it: the begin is the end of
  # the processed period the worker reports, else the first recording's start; with $2 the run
  # is stopped with SIGTERM after $2 seconds of analysis.
  week_run() {
    local out="$VIREONIX_DATA_DIR/week-$1.out" got="" piece end begin wstatus=0
    coproc WEEK { cd "$BIN" && exec ./VireonixPlugin 5 7; }
    printf '%s' "${INIT/<PatientID>1</<PatientID>$1<}" >&"${WEEK[1]}"
    while IFS= read -r -t 60 -d ';' piece <&"${WEEK[0]}"; do
      got+="$piece;"; [[ "$got" == *pluginSpecificMessageAck* ]] && break
    done
    printf '%s' "$got" >> "$out"
    [[ "$got" == *pluginSpecificMessageAck* ]] || fail "week: the worker of patient $1 did not take its configuration"
    end=$(printf '%s' "$got" | sed -n 's/.*PeriodProcessed Begin="[^"]*" End="\([^"]*\)".*/\1/p' | head -n1)
    begin="${end:-$BEGIN}"
    printf '%s' "${BTC/<BeginTime>$BEGIN</<BeginTime>$begin<}" >&"${WEEK[1]}"
    got=""
    local limit="${2:-600}"
    SECONDS=0
    while [ "$SECONDS" -lt "$limit" ] && IFS= read -r -t "$limit" -d ';' piece <&"${WEEK[0]}"; do
      got+="$piece;"; [[ "$got" == *RequestExit* ]] && break
    done
    printf '%s' "$got" >> "$out"
    local WP=$WEEK_PID
    if [ -n "${2:-}" ] && [[ "$got" != *RequestExit* ]]; then
      echo "week: patient $1's analysis from $begin stopped with SIGTERM after $2 s"
      kill -TERM "$WP"
    else
      [[ "$got" == *RequestExit* ]] || fail "week: the worker of patient $1 did not finish"
      printf '7;-;exitPlugin;-;' >&"${WEEK[1]}"
    fi
    wait "$WP" || wstatus=$?
    [ "$wstatus" = 0 ] || fail "week: the worker of patient $1 ended with $wstatus"
  }
  week_register 5 "$CACHE/week-once/implant/implant_01.edf"
  week_register 5 "$CACHE/week-once/implant/implant_02.edf"
  week_run 5
  week_register 4 "$CACHE/week/implant/implant_01.edf"
  week_run 4
  week_register 4 "$CACHE/week/implant/implant_02.edf"
  week_run 4 2
  week_run 4
  # Trends and markers of the two patients, block by block (the blocks' hashes) and marker by marker.
  week_results() {
    printf '%s\n' "SELECT 'aeeg', a.timeIdx, HASH(a.result) FROM vireonix_aEEGResults a JOIN vireonix_SessionsWorkedUp s ON s.sessionWorkUpID = a.sessionWorkUpID WHERE s.patientID = $1 AND s.pluginName = 'VireonixPlugin' ORDER BY a.timeIdx;" \
      "SELECT 'bg', b.timeIdx, HASH(b.result) FROM vireonix_Freqtrend b JOIN vireonix_SessionsWorkedUp s ON s.sessionWorkUpID = b.sessionWorkUpID WHERE s.patientID = $1 AND s.pluginName = 'VireonixPlugin' ORDER BY b.timeIdx;" \
      "SELECT 'marker', CAST(t.markerTypeName AS VARCHAR(40)), m.beginTime, m.endTime FROM vireonix_markers m JOIN vireonix_markerTypes t ON t.markerTypeID = m.markertypeid JOIN vireonix_SessionsWorkedUp s ON s.sessionWorkUpID = m.sessionWorkUpId WHERE s.patientID = $1 AND s.pluginName = 'VireonixPlugin' ORDER BY m.beginTime;" \
      | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB" | awk '$1 == "aeeg" || $1 == "bg" || $1 == "marker"'
  }
  week_results 5 > "$VIREONIX_DATA_DIR/week-once.txt"
  week_results 4 > "$VIREONIX_DATA_DIR/week-pieces.txt"
  echo "week: $(grep -c '^aeeg' "$VIREONIX_DATA_DIR/week-once.txt") aEEG and $(grep -c '^bg' "$VIREONIX_DATA_DIR/week-once.txt") background blocks, $(grep -c '^marker' "$VIREONIX_DATA_DIR/week-once.txt") markers in one run"
  [ -s "$VIREONIX_DATA_DIR/week-once.txt" ] || fail "week: the one run stored nothing"
  diff "$VIREONIX_DATA_DIR/week-once.txt" "$VIREONIX_DATA_DIR/week-pieces.txt" \
    || fail "week: the week analysed in pieces differs from one run (lines above: < one run, > in pieces)"
  [ "$(sql_count "SELECT COUNT(*) FROM vireonix_fileassociations WHERE patientID IN (4, 5) AND calculationState <> 2;")" = 0 ] \
    || fail "week: the recordings of patients Week and WeekOnce were not all calculated"
fi

# ---- 6. the road through the distributor ------------------------------------------------
if [ -x "$BIN/VireonixHub" ] && [ -x "$BIN/HublinkTestClient" ] && [ -x "$BIN/HubScriptWorker" ]; then
  echo "== distributor: VireonixHub with a test worker, a client through Hublink"
  HUB="$VIREONIX_DATA_DIR/HubRun"
  rm -rf "$HUB"
  mkdir -p "$HUB/Resources"
  cp "$BIN/VireonixHub" "$HUB/"
  cp "$BIN/Resources/VireonixHub.xsd" "$HUB/Resources/"
  cp "$BIN/HubScriptWorker" "$HUB/EchoPlugin"
  # The seizure worker stays beside its plug-ins and resources; the distributor starts it by link.
  [ -x "$BIN/VireonixPlugin" ] && ln -s "$BIN/VireonixPlugin" "$HUB/VireonixPlugin"
  printf 'on finish out {src};-;{tgt};-;RequestExit;-;\n' > "$HUB/EchoPlugin.script"
  # The data folder's key set (made once) and its client pair where Hublink looks first; the
  # distributor copies its certificate there.
  bash scripts/install-hub-keys.sh --data-folder
  PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<VireonixHub>\n  <General ipaddress="127.0.0.1" ipport="%s"/>\n</VireonixHub>\n' \
    "$PORT" > "$HUB/Resources/VireonixHub.xml"
  # The distributor listens first and then copies its certificate where Hublink reads it: the
  # client starts once both are there.
  rm -f "$DBDIR/Corvane.crt"
  (cd "$HUB" && exec env -u DISPLAY -u WAYLAND_DISPLAY ./VireonixHub) &
  HUBPID=$!
  for _ in $(seq 300); do
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && [ -f "$DBDIR/Corvane.crt" ] && break
    sleep 0.1
  done
  status=0
  "$BIN/HublinkTestClient" "$PORT" Echo 3 || status=$?
  echo "HublinkTestClient (test worker) exit code: $status"
  echostatus=$status
  if [ -x "$BIN/VireonixPlugin" ] && command -v isql-fb >/dev/null; then
    # A recording of its own (same generator, own paths) for patient 12.
    ROAD="$CACHE/road"
    rm -rf "$ROAD"
    "$BIN/FixtureGen" --out "$ROAD" --kind implant >/dev/null
    echo "== seizure worker through the distributor on $ROAD/implant"
    FIRST="$ROAD/implant/implant_01.edf"
    BEGIN="$(python3 -c 'import sys; h=open(sys.argv[1],"rb").read(184).decode("ascii"); d,m,y=h[168:176].split("."); t=h[176:184].replace(".",":"); print("20%s-%s-%s %s" % (y,m,d,t))' "$FIRST")"
    {
      echo "INSERT INTO vireonix_implants (implantID, patientID, implantIDHalden, implantLocation, implantOrientation) VALUES (112, 12, '', 2, 1);"
      echo "INSERT INTO vireonix_patients (patientID, patientLabel, implantID, treatingPhysicianID) VALUES (12, 'P', 112, 101);"
      for f in "$ROAD"/implant/implant_*.edf; do
        echo "INSERT INTO vireonix_fileassociations (patientID, filepath, modality, cacheState, calculationState) VALUES (12, '$f', 'EEG', 2, 0);"
      done
      echo "COMMIT;"
    } | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
    settle_generators
    printf '%s' '<?xml version="1.0" encoding="UTF-8"?><PluginSpecificMessage messageType="VireonixInitialConfig"><SessionInformation><PatientID>12</PatientID><ResultStorageLocation>'"$DBDIR/"'</ResultStorageLocation><DatabaseName>VelkDatabase.FDB</DatabaseName><TrustServerCertificate>false</TrustServerCertificate></SessionInformation><PluginControl><EEGDataTransferFromOutside>off</EEGDataTransferFromOutside></PluginControl><PatientSourceDataInformation><SamplesPerSecond>26500/128</SamplesPerSecond><BeginTime>'"$BEGIN"'</BeginTime><ChannelSetup><Channel posLabel="__TesselHalden__KX_P" negLabel="__TesselHalden__KX_C" channelType="EEG"/><Channel posLabel="__TesselHalden__KX_D" negLabel="__TesselHalden__KX_C" channelType="EEG"/></ChannelSetup></PatientSourceDataInformation></PluginSpecificMessage>' > "$HUB/initialconfig.xml"
    printf '%s' '<?xml version="1.0" encoding="UTF-8"?><PluginSpecificMessage messageType="VireonixBeginTimeConfig"><BeginTime>'"$BEGIN"'</BeginTime></PluginSpecificMessage>' > "$HUB/begintime.xml"
    status=0
    "$BIN/HublinkTestClient" "$PORT" Vireonix 0 pluginConfig "$HUB/initialconfig.xml" \
      pluginBeginTimeConfig "$HUB/begintime.xml" || status=$?
    echo "HublinkTestClient (seizure worker) exit code: $status"
    printf 'SELECT calculationState FROM vireonix_fileassociations WHERE patientID = 12;\nSELECT processedBegin, processedEnd FROM vireonix_SessionsWorkedUp WHERE patientID = 12;\nSELECT COUNT(*) AS markers FROM vireonix_markers;\nSELECT COUNT(*) AS aeegblocks FROM vireonix_aEEGResults;\n' \
      | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
  fi
  kill "$HUBPID" 2>/dev/null || true
  wait "$HUBPID" 2>/dev/null || true
  [ "$echostatus" = 0 ] || fail "distributor: the client's run with the test worker ended with $echostatus"
  [ "$status" = 0 ] || fail "distributor: the client's run with the seizure worker ended with $status"
  [ "$(sql_count "SELECT COUNT(*) FROM vireonix_fileassociations WHERE patientID = 12 AND calculationState <> 2;")" = 0 ] \
    || fail "distributor: the recordings of patient 12 were not all calculated"
fi

# ---- 7. calculation manager ----------------------------------------------------------------
if [ -x "$BIN/Taskwarden" ] && [ -x "$BIN/VireonixPlugin" ] && [ -f "$DBDIR/VelkDatabase.FDB" ] && command -v isql-fb >/dev/null; then
  echo "== calculation: Taskwarden calculates patient 2 through the distributor and the seizure worker"
  RUN="$VIREONIX_DATA_DIR/TaskwardenRun"
  rm -rf "$RUN"
  mkdir -p "$RUN/Resources"
  cp "$BIN/Taskwarden" "$BIN/VireonixHub" "$BIN/VireonixPlugin" "$BIN/firebird.conf" "$BIN"/lib*.so "$RUN/"
  [ -x "$BIN/Noctiscan" ] && cp "$BIN/Noctiscan" "$RUN/"
  [ -x "$BIN/Somnograph" ] && cp "$BIN/Somnograph" "$RUN/"
  [ -d "$BIN/F2BT" ] && cp -r "$BIN/F2BT" "$RUN/"
  [ -d "$BIN/intl" ] && cp -r "$BIN/intl" "$RUN/"
  cp "$BIN"/Resources/* "$RUN/Resources/"
  bash scripts/install-hub-keys.sh --data-folder
  PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<VireonixHub>\n  <General ipaddress="127.0.0.1" ipport="%s"/>\n</VireonixHub>\n' \
    "$PORT" > "$RUN/Resources/VireonixHub.xml"
  # Patient 2: the same implant recordings in a cache folder of their own, registered as the
  # file manager registers them (start, rate, length, channels, importing host).
  "$BIN/FixtureGen" --out "$CACHE/patient2" --kind implant >/dev/null
  # With its implant (location and orientation), which the deep-sleep calculator reads.
  SQL="INSERT INTO vireonix_implants (implantID, patientID, implantIDHalden, implantLocation, implantOrientation) VALUES (2, 2, '', 2, 1);"
  SQL="$SQL INSERT INTO vireonix_patients (patientID, patientLabel, implantID, treatingPhysicianID) VALUES (2, 'Calculated', 2, 101);"
  for REC in "$CACHE"/patient2/implant/implant_0*.edf; do
    read -r DAY TIME SAMPLES < <(python3 - "$REC" <<'PY'
import sys
h = open(sys.argv[1], "rb").read(256 * 16)
d, t = h[168:176].decode(), h[176:184].decode()
ns = int(h[252:256]); records = int(h[236:244])
spr = int(h[256 + ns * 216:256 + ns * 216 + 8])
print("20%s-%s-%s %s:%s:%s %d" % (d[6:8], d[3:5], d[0:2], t[0:2], t[3:5], t[6:8], records * spr))
PY
)
    SQL="$SQL INSERT INTO vireonix_fileassociations (patientID, filepath, modality, startTime, samplingRate, numberOfSamples, channelLabels, channelTypes, referenceLabels, importHostName, cacheState, calculationState, calculationStateSleep) VALUES (2, '$REC', 'EEG', '$DAY $TIME', '26500/128', $SAMPLES, 'KX_P,KX_D', 'EEG,EEG', 'KX_C,KX_C', '$(hostname)', 2, 0, 0);"
    P2BEGIN="${P2BEGIN:-$DAY $TIME}"
  done
  # The viewer's own session row, as the patient's creation and the import of the recordings
  # leave it: its processed begin is where the recordings begin.
  SQL="$SQL INSERT INTO vireonix_SessionsWorkedUp (patientID, patientIDString, pluginName, referenceElectrode, pluginInfoVersionID, processedBegin) VALUES (2, '2', 'CorvaneVireonix', 'Unknown', '2.2.0', '$P2BEGIN');"
  printf '%s\nCOMMIT;\n' "$SQL" | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
  settle_generators
  # The common configuration names the embedded database and the distributor.
  CONF="$DBDIR/VireonixCommonConfig_V2_2.ini"
  {
    printf '[DatabaseConfig]\nstorageMode=singleuser\nDatabaseName=VelkDatabase.FDB\nDatabaseHostname=\nDatabaseDriver=QIBASE\nDatabasePort=\n'
    printf 'DatabaseUser=\nDatabasePassword=\nDatabaseLocation=%s/\nTrustServerCertificate=false\nUseWindowsAuthentication=false\n\n' "$DBDIR"
    printf '[Distributor]\nhostname=127.0.0.1\nport=%s\n\n' "$PORT"
    printf '[VireonixServer]\nFileCachePath=%s\nSpyHost=127.0.0.1\nSpyPort=8443\nMarkerSendingTime=02:00:00\nMarkerSendingInterval=24\n\n' "$CACHE"
    printf '[HaldenCommonConfig]\nMaxServerRequestSize=1000000\n\n[DatabaseStoredConfigs]\n'
    for G in Firebird MySQL MSSQL; do
      for K in DatabaseDriver DatabaseHostname DatabasePort DatabaseName DatabaseUser DatabasePassword DatabaseLocation TrustServerCertificate UseWindowsAuthentication; do
        printf 'StoredConfig%s\\%s=\n' "$G" "$K"
      done
    done
  } > "$CONF"
  # The viewer's end of the control pipe: takes the greeting, later sends the stop token.
  SOCK="$VIREONIX_DATA_DIR/Pipes/8b9e8086-5e7b-4624-b4f8-33822ca4bf21"
  mkdir -p -m 700 "$VIREONIX_DATA_DIR/Pipes"
  rm -f "$SOCK" "$SOCK.stop"
  python3 - "$SOCK" <<'PY' &
import os, socket, sys, time
path = sys.argv[1]
server = socket.socket(socket.AF_UNIX)
server.bind(path)
server.listen(1)
conn, _ = server.accept()
print("viewer pipe: greeting received (%d bytes)" % len(conn.recv(64)), flush=True)
while not os.path.exists(path + ".stop"):
    time.sleep(0.2)
conn.sendall(b"VXSTOP--01\n")
time.sleep(2)
PY
  VIEWER=$!
  (cd "$RUN" && exec env -u DISPLAY -u WAYLAND_DISPLAY ./Taskwarden) &
  TW=$!
  state() {
    printf "SELECT COUNT(*) FROM vireonix_fileassociations WHERE patientID = 2 AND calculationState <> 2;\n" \
      | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB" | awk 'NF==1 && $1 ~ /^[0-9]+$/ {print $1}'
  }
  for _ in $(seq 600); do
    [ "$(state)" = "0" ] && break
    sleep 1
  done
  sleep 3
  touch "$SOCK.stop"
  status=0
  wait "$TW" || status=$?
  echo "Taskwarden exit code: $status"
  wait "$VIEWER" 2>/dev/null || true
  stop_distributors
  printf '%s\n' "SELECT CAST(filepath AS VARCHAR(100)) AS filepath, calculationState FROM vireonix_fileassociations WHERE patientID = 2;" \
    "SELECT COUNT(*) AS markers_patient_2 FROM vireonix_markers m JOIN vireonix_SessionsWorkedUp s ON s.sessionWorkUpID = m.sessionWorkUpId WHERE s.patientID = 2;" \
    | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
  grep -h -E "Running the application logic|Starting plugin with the parameters|Calculation is finished|Ending the Calculation Manager" \
    "$DBDIR"/Log/Taskwarden_*.log | tail -8 || true
  [ "$status" = 0 ] || fail "calculation: Taskwarden ended with $status"
  [ "$(state)" = 0 ] || fail "calculation: the recordings of patient 2 were not all calculated"
fi

# ---- 8. the server road: host -> Fetchwell -> Taskwarden -> markers -> host -------------------
if [ -x "$BIN/Fetchwell" ] && [ -x "$BIN/FakeHaldenHost" ] && [ -d "$VIREONIX_DATA_DIR/TaskwardenRun" ] \
   && [ -f "$DBDIR/VelkDatabase.FDB" ] && command -v isql-fb >/dev/null; then
  echo "== server road: the host announces a recording, Fetchwell downloads it, Taskwarden calculates it, the markers go back"
  # A step that fails leaves none of the road's programs behind.
  # The Watchdog's programs run in sessions of their own: it ends them itself on SIGTERM.
  end_road() {
    kill -KILL ${HOST:-} 2>/dev/null || true
    if [ -n "${WATCHDOG:-}" ] && kill -TERM "$WATCHDOG" 2>/dev/null; then
      for _ in $(seq 40); do kill -0 "$WATCHDOG" 2>/dev/null || break; sleep 1; done
      kill -KILL "$WATCHDOG" 2>/dev/null || true
    fi
  }
  trap end_road EXIT
  RUN="$VIREONIX_DATA_DIR/TaskwardenRun"
  PKI="$VIREONIX_DATA_DIR/HostPKI"
  rm -rf "$PKI" "$CACHE/road-guid-3" && mkdir -p "$PKI"
  GUID=road-guid-3
  printf '%s\n' "INSERT INTO vireonix_implants (implantID, patientID, implantIDHalden, implantLocation, implantOrientation) VALUES (3, 3, '', 2, 1);" \
    "INSERT INTO vireonix_patients (patientID, GUID, implantID, patientLabel, connectionState, sex, birthDate, treatingPhysicianID) VALUES (3, '$GUID', 3, 'Road', 10, 1, '1975-01-02', 101);" \
    "INSERT INTO vireonix_SessionsWorkedUp (patientID, patientIDString, pluginName) VALUES (3, '3', 'CorvaneVireonix');" \
    "COMMIT;" | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
  settle_generators
  free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
  SPYPORT="$(free_port)"
  HUBPORT="$(sed -n 's/.*ipport="\([0-9]*\)".*/\1/p' "$RUN/Resources/VireonixHub.xml")"
  # The host's recording: the generated implant recording, encrypted (two files), with the
  # implant's electrodes P and D against the common C.
  # Its second file starts three days after the first, so that the recording spans the calendar
  # days a report needs.
  "$BIN/FixtureGen" --out "$PKI/recording" --kind implant --against-c --days-apart 3 >/dev/null
  "$BIN/FakeHaldenHost" "$PKI" "$PKI/recording/implant/implant_01.edfe,$PKI/recording/implant/implant_02.edfe" \
    "$GUID" road_rec 3 "$SPYPORT" 900 &
  HOST=$!
  for _ in $(seq 100); do [ -s "$PKI/host.url" ] && break; sleep 0.2; done
  HOSTURL="$(cat "$PKI/host.url")"
  printf '%s\n' "INSERT INTO vireonix_globalSettings (settingKey, settingValue) VALUES ('HaldenHostName', '${HOSTURL%:*}');" \
    "INSERT INTO vireonix_globalSettings (settingKey, settingValue) VALUES ('HaldenHostPort', '${HOSTURL##*:}');" \
    "COMMIT;" | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
  CONF="$DBDIR/VireonixCommonConfig_V2_2.ini"
  SEND="$(date -d '+20 seconds' +%H:%M:%S)"
  {
    printf '[DatabaseConfig]\nstorageMode=singleuser\nDatabaseName=VelkDatabase.FDB\nDatabaseHostname=\nDatabaseDriver=QIBASE\nDatabasePort=\n'
    printf 'DatabaseUser=\nDatabasePassword=\nDatabaseLocation=%s/\nTrustServerCertificate=false\nUseWindowsAuthentication=false\n\n' "$DBDIR"
    printf '[Distributor]\nhostname=127.0.0.1\nport=%s\n\n' "$HUBPORT"
    printf '[VireonixServer]\nFileCachePath=%s\nSpyHost=127.0.0.1\nSpyPort=%s\nMarkerSendingTime=%s\nMarkerSendingInterval=0.02\n' "$CACHE" "$SPYPORT" "$SEND"
    printf 'ServerCertificateFile=%s\nServerCertificatePassPhrase=%s\nHostCACertificateFile=%s\n\n' \
      "$PKI/ServerCertificate.pfx" "$(cat "$PKI/server.pass.stored")" "$PKI/ca.pem"
    printf '[HaldenCommonConfig]\nMaxServerRequestSize=1000000\nClientCertificateFile=%s\nClientCertificatePassPhrase=%s\nRootCertificateFile=%s\n\n' \
      "$PKI/client.pfx" "$(cat "$PKI/client.pass.stored")" "$PKI/ca.pem"
    printf '[DatabaseStoredConfigs]\n'
    for G in Firebird MySQL MSSQL; do
      for K in DatabaseDriver DatabaseHostname DatabasePort DatabaseName DatabaseUser DatabasePassword DatabaseLocation TrustServerCertificate UseWindowsAuthentication; do
        printf 'StoredConfig%s\\%s=\n' "$G" "$K"
      done
    done
  } > "$CONF"
  # Fetchwell and Taskwarden under the Watchdog, both from the calculation's program folder; the
  # Watchdog serves both pipes.
  cp "$BIN/Fetchwell" "$BIN/Watchdog" "$RUN/"
  printf 'WatchedAppPaths=%s/Fetchwell;%s/Taskwarden\nWatchedAppNames=Fetchwell;Taskwarden\nCheckPeriod=5000' \
    "$RUN" "$RUN" > "$DBDIR/watchdog.ini"
  (cd "$RUN" && exec env -u DISPLAY -u WAYLAND_DISPLAY ./Watchdog) &
  WATCHDOG=$!
  cached() {
    printf "SELECT COUNT(*) FROM vireonix_fileassociations WHERE patientID = 3 AND cacheState = 2;\n" \
      | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB" | awk 'NF==1 && $1 ~ /^[0-9]+$/ {print $1}'
  }
  for _ in $(seq 300); do [ "$(cached)" = "2" ] && break; sleep 1; done
  echo "recordings of patient 3 downloaded and registered: $(cached)"
  [ "$(cached)" = 2 ] || fail "server road: Fetchwell did not download and register both recordings within 300 s"
  # Once Taskwarden has dealt with both recordings, one marker interval (72 s) for the upload.
  pending() {
    printf "SELECT COUNT(*) FROM vireonix_fileassociations WHERE patientID = 3 AND calculationState NOT IN (2, 4);\n" \
      | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB" | awk 'NF==1 && $1 ~ /^[0-9]+$/ {print $1}'
  }
  # The host may end with the first markers that arrive; the calculation of the later file goes on.
  for _ in $(seq 600); do [ "$(pending)" = "0" ] && break; sleep 1; done
  for _ in $(seq 80); do kill -0 "$HOST" 2>/dev/null || break; sleep 1; done
  touch "$PKI/host.stop"
  status=0
  wait "$HOST" || status=$?
  echo "FakeHaldenHost exit code: $status"
  kill -TERM "$WATCHDOG"
  wstatus=0
  wait "$WATCHDOG" || wstatus=$?
  WATCHDOG=
  WLOG="$(ls -t "$DBDIR"/Log/Watchdog_*.log 2>/dev/null | head -n1)"
  echo "Watchdog exit code: $wstatus"
  grep -h -E "ended with exit code|ended by signal|did not end on its stop token" "$WLOG" || true
  for P in Fetchwell Taskwarden; do
    if ! grep -q -E "$P \(process [0-9]+\) ended with exit code 0" "$WLOG" \
       || grep -q "did not end on its stop token" "$WLOG"; then
      echo "server road: $P did not end with 0 on its stop token" >&2
      exit 1
    fi
  done
  [ "$wstatus" = 0 ] || { echo "server road: the Watchdog ended with $wstatus" >&2; exit 1; }
  stop_distributors
  printf '%s\n' "SELECT CAST(filepath AS VARCHAR(120)) AS filepath, cacheState, calculationState FROM vireonix_fileassociations WHERE patientID = 3;" \
    "SELECT COUNT(*) AS markers_patient_3 FROM vireonix_markers m JOIN vireonix_SessionsWorkedUp s ON s.sessionWorkUpID = m.sessionWorkUpId WHERE s.patientID = 3;" \
    | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
  grep -h -E "Successfully started Fetchwell|FetchwellMarkerSender::requestSendMarker|New markers have been sent" \
    "$DBDIR"/Log/Fetchwell_*.log | tail -6 || true
  trap - EXIT
  [ "$(sql_count "SELECT COUNT(*) FROM vireonix_fileassociations WHERE patientID = 3 AND calculationState <> 2;")" = 0 ] \
    || fail "server road: the recordings of patient 3 were not all calculated"
  # The host ends with 0 only once the patient's markers arrived.
  [ "$status" = 0 ] || fail "server road: FakeHaldenHost ended with $status (no markers arrived)"
fi

# ---- 9. the viewer: the road's patient reviewed and reported on a virtual screen ----------------
if [ -x "$BIN/Vireonix" ]; then
  # Two more detected seizures of the road's patient, 150 s and 300 s after its first one, so that
  # the clinician rates three in a row.
  ROADMARKER="(SELECT MIN(m.markerid) FROM vireonix_markers m JOIN vireonix_SessionsWorkedUp s ON s.sessionWorkUpID = m.sessionWorkUpId JOIN vireonix_markerTypes t ON t.markertypeid = m.markertypeid WHERE s.patientID = 3 AND s.pluginName <> 'CorvaneVireonix' AND t.markerTypeName = 'Seizure-Vireonix')"
  if [ "$(sql_count "SELECT COUNT(*) FROM vireonix_markers WHERE markerid = $ROADMARKER;")" = 1 ]; then
    for LATER in 150 300; do
      printf '%s\nCOMMIT;\n' "INSERT INTO vireonix_markers (markertypeid, montageid, sessionWorkUpId, beginTime, endTime, comment, visible, deleted, channelInfo, creationtimeStamp, isFromFile, rating) SELECT markertypeid, montageid, sessionWorkUpId, SUBSTRING(CAST(DATEADD($LATER SECOND TO CAST(beginTime AS TIMESTAMP)) AS VARCHAR(24)) FROM 1 FOR 23), SUBSTRING(CAST(DATEADD($LATER SECOND TO CAST(endTime AS TIMESTAMP)) AS VARCHAR(24)) FROM 1 FOR 23), '', 1, 0, channelInfo, creationtimeStamp, 0, 0 FROM vireonix_markers WHERE markerid = $ROADMARKER;" \
        | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB"
    done
  else
    fail "viewer: the road's patient has no detected seizure to rate"
  fi
  ROADSEIZURES="SELECT m.rating FROM vireonix_markers m JOIN vireonix_SessionsWorkedUp s ON s.sessionWorkUpID = m.sessionWorkUpId JOIN vireonix_markerTypes t ON t.markertypeid = m.markertypeid WHERE s.patientID = 3 AND t.markerTypeName = 'Seizure-Vireonix' ORDER BY m.beginTime;"
  echo "== viewer: Vireonix on a virtual screen opens the road's patient, its review page, spectrogram and PDF report (Screenshots/, Reports/)"
  SHOTS="$VIREONIX_DATA_DIR/Screenshots"
  VIEWER_HOME="$VIREONIX_DATA_DIR/ViewerUser"
  mkdir -p "$SHOTS" "$VIEWER_HOME/data" "$VIEWER_HOME/config"
  rm -f "$SHOTS"/*.png
  DISPLAY_FILE="$VIREONIX_DATA_DIR/viewer-display"
  rm -f "$DISPLAY_FILE"
  # A stage that fails leaves neither the viewer nor its screen behind.
  end_viewer() { for P in ${VWR:-} ${XVFB:-}; do kill -KILL "$P" 2>/dev/null || true; done; }
  trap end_viewer EXIT
  Xvfb -displayfd 3 -screen 0 2048x1400x24 -nolisten tcp 3>"$DISPLAY_FILE" >/dev/null 2>&1 &
  XVFB=$!
  for _ in $(seq 100); do [ -s "$DISPLAY_FILE" ] && break; sleep 0.1; done
  SCREEN=":$(head -n1 "$DISPLAY_FILE" 2>/dev/null)"
  [ "$SCREEN" != ":" ] || { echo "viewer: Xvfb gave no display" >&2; exit 1; }
  (cd "$BIN" && exec env DISPLAY="$SCREEN" QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$VIEWER_HOME/data" \
     XDG_CONFIG_HOME="$VIEWER_HOME/config" ./Vireonix /TID:mainjob) &
  VWR=$!
  TITLE="Halden Vireonix Vovozede 2.2.0 - not for clinical use"
  shown=0
  for _ in $(seq 60); do
    if DISPLAY="$SCREEN" xdotool search --onlyvisible --name "^${TITLE}\$" >/dev/null 2>&1; then shown=1; break; fi
    kill -0 "$VWR" 2>/dev/null || break
    sleep 1
  done
  if [ "$shown" = 1 ]; then
    sleep 5 # the patient manager page replaces the initializing screen
    DISPLAY="$SCREEN" import -window root "$SHOTS/viewer-window.png"
    # The road's analysed patient: searched by its label, its row selected, its recording opened
    # by "Open EEG" (points inside the window at its first size, 1965 x 1292).
    WID="$(DISPLAY="$SCREEN" xdotool search --onlyvisible --name "^${TITLE}\$" | head -n1)"
    click() { DISPLAY="$SCREEN" xdotool mousemove --window "$WID" "$1" "$2" click 1; sleep 1; }
    # Waits (up to $2 s) for a shown window named $1 and prints its id.
    window_named() {
      local w
      for _ in $(seq "$2"); do
        w="$(DISPLAY="$SCREEN" xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)"
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 1
      done
      return 1
    }
    # Searches the patient page for the label $1, selects the first row and opens its review page
    # ("Open EEG"); fails when the page does not open within 60 s.
    open_patient() {
      click 233 156
      DISPLAY="$SCREEN" xdotool key ctrl+a
      DISPLAY="$SCREEN" xdotool type --delay 50 "$1"
      sleep 2
      click 47 206
      sleep 2
      click 1565 283
      for _ in $(seq 60); do
        if DISPLAY="$SCREEN" xdotool search --onlyvisible --name "^${TITLE} - Patient ID: $1\$" >/dev/null 2>&1; then
          sleep 10 # the trend plots and the EEG page load
          return 0
        fi
        sleep 1
      done
      echo "viewer: the review page of patient $1 did not open within 60 s" >&2
      return 1
    }
    # A new patient, created in the viewer after the seeded ones: "Create new patient", its ID
    # typed into the dialog's first field, Return for its default button "Create", Yes to the
    # question about the unknown implant position.
    click 665 124
    if DLG="$(window_named '^Dialog$' 15)"; then
      DISPLAY="$SCREEN" xdotool mousemove --window "$DLG" 340 72 click 1
      DISPLAY="$SCREEN" xdotool type --delay 50 "Walk-in"
      DISPLAY="$SCREEN" xdotool windowfocus --sync "$DLG" key Return 2>/dev/null || true
      if BOX="$(window_named '^No Implant Location known$' 15)"; then
        DISPLAY="$SCREEN" xdotool windowfocus --sync "$BOX" key Return 2>/dev/null || true
      fi
      sleep 3
      # A dialog still open (the patient was refused) is closed so that the road goes on.
      if DISPLAY="$SCREEN" xdotool search --onlyvisible --name '^Dialog$' >/dev/null 2>&1; then
        DISPLAY="$SCREEN" xdotool windowfocus --sync "$DLG" key Escape 2>/dev/null || true
        sleep 1
      fi
    else
      echo "viewer: the create-patient dialog did not open" >&2
    fi
    DISPLAY="$SCREEN" import -window root "$SHOTS/patient-created.png"
    opened=0
    open_patient Road && opened=1
    # The detected marker, selected in the marker list: the EEG page jumps to it.
    click 1743 153
    sleep 3
    DISPLAY="$SCREEN" import -window root "$SHOTS/review-page.png"
    # "Add EEG trace in report": the marker's EEG images are stored for the report.
    click 1651 1239
    stored=0
    if BOX="$(window_named '^EEG Image generation$' 60)"; then
      stored=1
      DISPLAY="$SCREEN" xdotool windowfocus --sync "$BOX" key Return 2>/dev/null || true
    fi
    [ "$stored" = 1 ] || echo "viewer: the marker's EEG images were not reported stored within 60 s" >&2
    sleep 2
    # The clinician rates the three seizures in a row by key, the automatic step to the next
    # marker on (its default): approved, rejected, uncertain.
    for KEY in a r u; do
      DISPLAY="$SCREEN" xdotool key --window "$WID" "$KEY"
      sleep 2
    done
    # A comment with an apostrophe on the last one, typed into the rating panel's comment field and
    # kept when the marker list takes the focus back (a click on the marker's row).
    click 1790 1000
    DISPLAY="$SCREEN" xdotool type --delay 30 "it's the patient's usual one"
    click 1743 184
    sleep 2
    DISPLAY="$SCREEN" import -window root "$SHOTS/review-rated.png"
    # The spectrogram view of the same page (Ctrl+S), one plot per channel of the montage it
    # opens on ("Average reference", no montage having been chosen).
    DISPLAY="$SCREEN" xdotool key --window "$WID" ctrl+s
    sleep 20
    DISPLAY="$SCREEN" import -window root "$SHOTS/review-spectrogram.png"
    # The report: back to the patient page ("Return to database"), "Open Report", then the report
    # page's "Create PDF"; the file goes into the data folder through the page's save dialog.
    REPORT="$VIREONIX_DATA_DIR/Reports/Road.pdf"
    mkdir -p "$(dirname "$REPORT")"
    rm -f "$REPORT"
    click 176 27
    sleep 3
    click 1643 283 # "Open Report" of the patient page, where the road's patient stays selected
    sleep 10 # the report page loads the patient's data
    DISPLAY="$SCREEN" import -window root "$SHOTS/report-view.png"
    click 1900 112 # "Create PDF"
    # The periods hold the detected marker, which nobody has rated: the page warns first.
    if BOX="$(window_named '^Vireonix reporting$' 15)"; then
      DISPLAY="$SCREEN" xdotool windowfocus --sync "$BOX" key Return 2>/dev/null || true
    fi
    if DIALOG="$(window_named '^Save report data\.\.\.$' 30)"; then
      DISPLAY="$SCREEN" xdotool windowfocus --sync "$DIALOG" key ctrl+a 2>/dev/null || true
      DISPLAY="$SCREEN" xdotool type --delay 20 "$REPORT"
      DISPLAY="$SCREEN" xdotool key Return
      # "Open the generated PDF document?": No (the box's Escape button).
      if BOX="$(window_named '^Vireonix Viewer$' 120)"; then
        DISPLAY="$SCREEN" xdotool windowfocus --sync "$BOX" key Escape 2>/dev/null || true
      fi
    else
      echo "viewer: the report page's save dialog did not open" >&2
    fi
    sleep 2
    # The report page again, its boxes closed.
    DISPLAY="$SCREEN" import -window root "$SHOTS/report-written.png"
    # Patient Week, whose recordings arrived in pieces (stage 5b): its review page moved to the
    # second recording by the page's position field (review-week.png).
    click 176 27
    sleep 3
    weekOpened=0
    open_patient Week && weekOpened=1
    click 820 1257
    DISPLAY="$SCREEN" xdotool key ctrl+a
    DISPLAY="$SCREEN" xdotool type --delay 30 "2026-03-16 22:17:00"
    DISPLAY="$SCREEN" xdotool key Return
    sleep 8
    DISPLAY="$SCREEN" import -window root "$SHOTS/review-week.png"
    # The viewer ends through its close question: a window-manager close request, then Yes
    # (the box's default button) by Return.
    WID="$(DISPLAY="$SCREEN" xdotool search --onlyvisible --name "^${TITLE}" | head -n1)"
    DISPLAY="$SCREEN" python3 - "$WID" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
d = ctypes.c_void_p(x.XOpenDisplay(None))
class Ev(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_char * 96)]
ev = Ev(type=33, window=int(sys.argv[1]), format=32)
ev.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
ev.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, ctypes.c_ulong(int(sys.argv[1])), 0, ctypes.c_long(0), ctypes.byref(ev))
x.XFlush(d)
PY
    if BOX="$(window_named '^Close application$' 10)"; then
      DISPLAY="$SCREEN" xdotool windowfocus --sync "$BOX" key Return 2>/dev/null || true
    fi
  fi
  vstatus=0
  ended=0
  for _ in $(seq 30); do kill -0 "$VWR" 2>/dev/null || { ended=1; break; }; sleep 1; done
  if [ "$ended" != 1 ]; then kill -KILL "$VWR" 2>/dev/null || true; fi
  wait "$VWR" || vstatus=$?
  kill "$XVFB" 2>/dev/null || true
  wait "$XVFB" 2>/dev/null || true
  trap - EXIT
  if [ "$shown" != 1 ]; then
    echo "viewer: no window \"$TITLE\" within 60 s (viewer exit code $vstatus)" >&2
    exit 1
  fi
  if [ "$ended" != 1 ] || [ "$vstatus" != 0 ]; then
    echo "viewer: did not end through its close question within 30 s (exit code $vstatus)" >&2
    exit 1
  fi
  VLOG="$(ls -t "$DBDIR"/Log/Vireonix\ Viewer_*.log 2>/dev/null | head -n1)"
  # The road's host has ended by now: its requests fail, which the viewer logs as critical.
  if [ "${opened:-0}" != 1 ] || [ "${stored:-0}" != 1 ] || [ "${weekOpened:-0}" != 1 ]; then exit 1; fi
  # What the clinician rated is what the database holds.
  rated="$(printf '%s\n' "$ROADSEIZURES" | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$DBDIR/VelkDatabase.FDB" \
             | awk 'NF==1 && $1 ~ /^[0-9]+$/ {print $1}' | tr '\n' ' ')"
  [ "$rated" = "2 1 3 " ] || fail "viewer: the road's seizures hold the ratings '$rated', not approved, rejected, uncertain"
  [ "$(sql_count "SELECT COUNT(*) FROM vireonix_markers m JOIN vireonix_SessionsWorkedUp s ON s.sessionWorkUpID = m.sessionWorkUpId WHERE s.patientID = 3 AND m.comment = 'it''s the patient''s usual one';")" = 1 ] \
    || fail "viewer: the comment with its apostrophes is not stored as typed"
  [ "$(sql_count "SELECT COUNT(*) FROM vireonix_patients WHERE patientLabel = 'Walk-in' AND patientID > 12;")" = 1 ] \
    || fail "viewer: the patient created in the viewer is not stored"
  [ "$(sql_count "SELECT COUNT(*) FROM vireonix_SessionsWorkedUp s JOIN vireonix_patients p ON p.patientID = s.patientID WHERE p.patientLabel = 'Walk-in' AND s.pluginName = 'CorvaneVireonix';")" = 1 ] \
    || fail "viewer: the patient created in the viewer has no session of the viewer"
  echo "viewer: the road's three seizures are stored approved, rejected and uncertain, the comment as typed, and the new patient Walk-in"
  if [ -n "$VLOG" ] && grep -A1 " CRITICAL: " "$VLOG" | grep -v -e " CRITICAL: " -e '^--$' -e '^$' \
       | grep -qv "slot_requestError - Request error of request of type"; then
    echo "viewer: critical entries in $VLOG:" >&2
    grep -A1 " CRITICAL: " "$VLOG" | head -n 20 >&2
    exit 1
  fi
  if [ -z "$VLOG" ] || ! grep -q 'the plots show the montage "Average reference" (3 channels)' "$VLOG"; then
    echo "viewer: the spectrogram did not open on \"Average reference\" with its three channels" >&2
    exit 1
  fi
  # The report: every page renders and none is blank; each page carries the header and its footer,
  # and the text holds the report run's section titles in order. Two pages stay as pictures.
  if [ ! -s "$REPORT" ]; then
    echo "viewer: the PDF report $REPORT was not written" >&2
    exit 1
  fi
  python3 - "$REPORT" "$SHOTS" <<'PY' || { echo "viewer: the PDF report $REPORT is incomplete" >&2; exit 1; }
import glob, os, re, subprocess, sys, tempfile
pdf, shots = sys.argv[1], sys.argv[2]
pages = int(re.search(r"^Pages:\s+(\d+)", subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout, re.M).group(1))
failed = []
with tempfile.TemporaryDirectory() as tmp:
    subprocess.run(["pdftoppm", "-r", "40", "-gray", pdf, os.path.join(tmp, "p")], check=True)
    rendered = sorted(glob.glob(os.path.join(tmp, "p-*.pgm")))
    if len(rendered) != pages:
        failed.append("%d of %d pages rendered" % (len(rendered), pages))
    for n, name in enumerate(rendered, 1):
        data = open(name, "rb").read()
        head = re.match(rb"P5\s+(\d+)\s+(\d+)\s+\d+\s", data)
        if min(data[head.end():head.end() + int(head.group(1)) * int(head.group(2))]) > 200:
            failed.append("page %d is blank" % n)
texts = [subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), pdf, "-"], capture_output=True, text=True, check=True).stdout
         for n in range(1, pages + 1)]
for n, text in enumerate(texts, 1):
    for part in ("EEG report for:", "Generated:", "Reported by:", "Page %d of " % n):
        if part not in text:
            failed.append("page %d lacks %r" % (n, part))
whole, at = "\n".join(texts), 0
titles = ["EEG Report", "Two-channel subcutaneous EEG", "Patient details", "Recording and report summary",
          "Indication for testing", "Summary of the findings", "Diagnostic significance", "Clinical comments",
          "Electrographic seizure details", "Seizure periodicity", "Seizures over time", "Sleep",
          "Sleep stages distribution", "Number of electrographic seizures during nocturnal sleep",
          "Examples of electrographic activity", "Activity 1 - "]
for title in titles:
    found = whole.find(title, at)
    if found < 0:
        failed.append("no section %r after the ones before it" % title)
    else:
        at = found
kept = [1] + [n for n, text in enumerate(texts, 1) if "Examples of electrographic activity" in text][:1]
for n in kept:
    subprocess.run(["pdftoppm", "-r", "60", "-png", "-singlefile", "-f", str(n), "-l", str(n), pdf,
                    os.path.join(shots, "report-page-%d" % n)], check=True)
print("PDF report %s: %d pages, every one rendered with its header and footer; pictures of pages %s" % (pdf, pages, kept))
for line in failed:
    print("  " + line, file=sys.stderr)
sys.exit(1 if failed else 0)
PY
  # The road's host is configured in the database: the viewer polls it and starts no calculation manager.
  if pgrep -f "^$BIN/Taskwarden" >/dev/null; then
    echo "viewer: a calculation manager was started although a host service is configured" >&2
    exit 1
  fi
  echo "viewer: screens in $SHOTS: $(cd "$SHOTS" && ls *.png | tr '\n' ' ')"
fi

# ---- 10. migration: Schemashift copies the database into a new embedded file --------------------
if [ -x "$BIN/Schemashift" ] && [ -f "$DBDIR/VelkDatabase.FDB" ] && command -v isql-fb >/dev/null; then
  echo "== migration: Schemashift copies every patient of the database into a new embedded file"
  COPY="$DBDIR/VelkDatabaseCopy.FDB"
  rm -f "$COPY"
  mstatus=0
  (cd "$BIN" && ./Schemashift -patients all -source "firebird;$DBDIR/VelkDatabase.FDB" -target "firebird;$COPY" -copy) \
    > "$DBDIR/schemashift.txt" 2>&1 || mstatus=$?
  tail -3 "$DBDIR/schemashift.txt"
  if [ "$mstatus" != 0 ]; then
    echo "migration: Schemashift ended with $mstatus" >&2
    cat "$DBDIR/schemashift.txt" >&2
    exit 1
  fi
  # Row counts of every data table in both databases (the copy takes every patient with its results).
  count_rows() {
    local sql=""
    for T in $MIGRATED_TABLES; do sql+="SELECT '$T', COUNT(*) FROM $T;"$'\n'; done
    printf '%s' "$sql" | FIREBIRD="$BIN" isql-fb -q -u SYSDBA "$1" | awk 'NF==2 && $2 ~ /^[0-9]+$/ {print $1, $2}'
  }
  MIGRATED_TABLES="vireonix_patients vireonix_implants vireonix_treatingPhysicians vireonix_fileassociations
    vireonix_systemreportfiles vireonix_Reports vireonix_SessionsWorkedUp vireonix_markers vireonix_markerTypes
    vireonix_montages vireonix_montageChains vireonix_montageReferences vireonix_signalTypes vireonix_EEGImageInfos
    vireonix_EEGImages vireonix_spectrogramImages vireonix_ACNSMarkers vireonix_aEEGResults vireonix_Freqtrend
    vireonix_sleepResults vireonix_nocturnalSleeps vireonix_timeSeriesMetaData vireonix_globalSettings
    vireonix_transactionLog"
  count_rows "$DBDIR/VelkDatabase.FDB" > "$DBDIR/rows-source.txt"
  count_rows "$COPY" > "$DBDIR/rows-copy.txt"
  echo "  table                            database     copy"
  join "$DBDIR/rows-source.txt" "$DBDIR/rows-copy.txt" 2>/dev/null | awk '{printf "  %-32s %8s %8s\n", $1, $2, $3}'
  # Marker types and montages travel only where a patient's markers use them, and the copy keeps
  # the global settings its own creation wrote: those tables may differ; every other must agree.
  SHARED="vireonix_markerTypes vireonix_montages vireonix_montageChains vireonix_montageReferences vireonix_signalTypes vireonix_globalSettings"
  differing=$(join "$DBDIR/rows-source.txt" "$DBDIR/rows-copy.txt" | awk -v shared=" $SHARED " '$2 != $3 && index(shared, " " $1 " ") == 0 {print $1}')
  if [ -n "$differing" ] || [ "$(wc -l < "$DBDIR/rows-copy.txt")" != "$(wc -l < "$DBDIR/rows-source.txt")" ]; then
    echo "migration: the copy's row counts differ in: $differing" >&2
    exit 1
  fi
  echo "every patient table of the copy holds as many rows as the database's"
fi

echo "== logs: $DBDIR/Log"
ls "$DBDIR/Log" 2>/dev/null || true
echo "run-main: done"
