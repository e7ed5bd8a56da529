#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
cd "$BUILD_DIR"
# Tests that start real database servers run many at once; a case that fails under that load
# gets one more try, and a second failure fails the run.
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --repeat until-pass:2
