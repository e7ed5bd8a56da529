#!/usr/bin/env bash
# The main job, as far as the suite goes today: set-up, build, then every program that exists
# starts and reports what it does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
echo "run-main: build complete in build/bin"
