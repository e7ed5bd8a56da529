#!/bin/sh
# Builds the EDF parser fuzz targets with clang in a build folder of their own and runs each
# for a bounded time.
#   platform/EDFlib/fuzz/run-fuzz.sh [seconds per target, default 30] [build folder]
# Exits non-zero when a target finds a crash (the reproducer lands in the build folder).
set -eu
seconds="${1:-30}"
here="$(cd "$(dirname "$0")" && pwd)"
build="${2:-$here/../../../build-fuzz}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

mkdir -p "$build/corpus/header" "$build/corpus/annotation"
"$build/edf_fuzz_seeds" "$build/corpus/header" "$build/corpus/annotation"

status=0
for target in header annotation; do
  echo "== edf_${target}_fuzzer for ${seconds} s"
  if ! (cd "$build" && "./edf_${target}_fuzzer" -max_total_time="$seconds" -timeout=10 \
          -rss_limit_mb=2048 -print_final_stats=1 "corpus/$target"); then
    echo "edf_${target}_fuzzer found a failure; see $build for the crash input" >&2
    status=1
  fi
done
exit $status
