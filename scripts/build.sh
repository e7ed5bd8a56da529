#!/usr/bin/env bash
# Configures and builds the whole suite into build/ (Ninja, ccache when present).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# One build of a build folder at a time (a second waits, then finds it up to date): two ninja
# processes in one folder run the same compile at once, and the one that finishes first deletes
# the dependency file while the other's ccache reads it ("ccache: error: Failed to read ….o.d").
mkdir -p "$BUILD_DIR"
exec 9>"$BUILD_DIR/.build.lock"
flock 9
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
