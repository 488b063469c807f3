#!/usr/bin/env bash
# Builds everything and runs every test: a normal build with warnings as
# errors (once more with the AVX2 paths switched off for the resampling and
# matching tests), a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and a ThreadSanitizer build of the folders
# whose tests run threads (loader threads, worker pools, caches).
# Installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs="${JOBS:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
# The plain paths on a machine whose processor has AVX2.
VANTOR_NO_AVX2=1 ctest --test-dir build --output-on-failure -j"$jobs" -R '^(bitmaps|kestrel)\.'

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOR_SANITIZE=ON
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_TSAN=ON \
  -DVANTOR_DIRS="platform;components/settings;components/bitmaps;components/io;components/layers;components/view;components/mview;plugins/kestrel"
cmake --build build-tsan -j"$jobs"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
  -R '^(platform\.(PostedMessages|Threads|AutoResetEvent)|io\.PipelineTest|bitmaps\.(ParallelRows|Resample)|kestrel\.)'
# The thumbnail view's loader threads, in a window; Qt's own libraries are not
# instrumented, so the races reported inside them are suppressed.
TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$PWD/tests/tsan-qt.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R '^mview\.(TVXLoadRequests|TVantorMViewLoader)'
