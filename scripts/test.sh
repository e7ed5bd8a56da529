#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
cd "$BUILD_DIR"
# Every test runs once: a test that fails under load shows a race to fix, never to retry.
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
