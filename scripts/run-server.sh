#!/usr/bin/env bash
# Runs the calculation server under the Watchdog on one data folder (build/main-data, or
# $VIREONIX_DATA_DIR): Taskwarden, with the distributor, the seizure worker, Somnograph and
# Noctiscan, analyses every recording imported on this machine that is not yet calculated.
# Recordings come in through the viewer's import (scripts/run-viewer.sh). Ctrl+C ends it all.
# Without a configuration in the data folder it creates a new embedded database there
# (Velk/vireonix_V2_2.FDB, the viewer's default). Missing settings get their defaults; existing
# ones are kept. The distributor's keys are the data folder's, made once (Velk/HubKeys).
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "run-server: $*" >&2; exit 1; }
# The programs of this build, or of the folder $VIREONIX_BIN names (an installed tree).
BIN="${VIREONIX_BIN:-$PWD/build/bin}"
export VIREONIX_DATA_DIR="${VIREONIX_DATA_DIR:-$PWD/build/main-data}"
DBDIR="$VIREONIX_DATA_DIR/Velk"
CONF="$DBDIR/VireonixCommonConfig_V2_2.ini"
RUN="$VIREONIX_DATA_DIR/ServerRun"
DBNAME=vireonix_V2_2.FDB
for P in Taskwarden VireonixHub VireonixPlugin Somnograph Noctiscan Watchdog ConfigDefaults; do
  [ -x "$BIN/$P" ] || fail "$BIN/$P is missing: build first (bash scripts/build.sh)"
done
mkdir -p "$DBDIR" "$VIREONIX_DATA_DIR/FileCache"

# The server's program folder: every program the calculation starts, beside each other.
rm -rf "$RUN"
mkdir -p "$RUN/Resources"
cp "$BIN"/{Taskwarden,VireonixHub,VireonixPlugin,Somnograph,Noctiscan,Watchdog,firebird.conf} "$BIN"/lib*.so "$RUN/"
for D in F2BT intl; do [ -d "$BIN/$D" ] && cp -r "$BIN/$D" "$RUN/"; done
cp "$BIN"/Resources/* "$RUN/Resources/"
bash scripts/install-hub-keys.sh --data-folder >/dev/null || fail "the distributor's keys could not be made"

if [ ! -f "$CONF" ]; then
  echo "run-server: no configuration in $DBDIR: creating the embedded database $DBNAME"
  [ -f "$DBDIR/$DBNAME" ] || (cd "$BIN" && ./VireonixHub createsilent firebird "$DBDIR/" "$DBNAME") || true
  # The creation ends with 0 whatever happened to a Firebird file: its file tells.
  [ -f "$DBDIR/$DBNAME" ] || fail "the database $DBDIR/$DBNAME could not be created (see $DBDIR/Log)"
  "$BIN/ConfigDefaults" DatabaseConfig/storageMode=singleuser "DatabaseConfig/DatabaseName=$DBNAME" \
    DatabaseConfig/DatabaseDriver=QIBASE "DatabaseConfig/DatabaseLocation=$DBDIR/" \
    DatabaseConfig/UseWindowsAuthentication=false || fail "the configuration $CONF could not be written"
fi
# Every setting the server programs read, with its default where the configuration lacks it.
"$BIN/ConfigDefaults" "VireonixServer/FileCachePath=$VIREONIX_DATA_DIR/FileCache" \
  || fail "the configuration $CONF could not be completed"
# The distributor listens where the configuration says (default 127.0.0.1:7070).
PORT="$(awk -F= '/^\[/{s=$0} s=="[Distributor]" && $1=="port"{print $2}' "$CONF" | tr -d '\r')"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<VireonixHub>\n  <General ipaddress="127.0.0.1" ipport="%s"/>\n</VireonixHub>\n' \
  "${PORT:-7070}" > "$RUN/Resources/VireonixHub.xml"

# The Watchdog keeps Taskwarden running and ends it through its stop token on SIGTERM.
printf 'WatchedAppPaths=%s/Taskwarden\nWatchedAppNames=Taskwarden\nCheckPeriod=5000' "$RUN" > "$DBDIR/watchdog.ini"
(cd "$RUN" && exec env -u DISPLAY -u WAYLAND_DISPLAY ./Watchdog) &
WATCHDOG=$!
trap 'kill -TERM "$WATCHDOG" 2>/dev/null || true' INT TERM
echo "run-server: the Watchdog (process $WATCHDOG) runs Taskwarden from $RUN; logs in $DBDIR/Log; Ctrl+C ends it all"
status=0
wait "$WATCHDOG" || status=$?
# A first wait returns on the signal; the second waits for the Watchdog's own end.
if kill -0 "$WATCHDOG" 2>/dev/null; then status=0; wait "$WATCHDOG" || status=$?; fi
echo "run-server: the Watchdog ended with $status"
exit "$status"
