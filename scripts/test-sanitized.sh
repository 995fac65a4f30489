#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan (no benchmarks, no packaging, no
# fuzz targets) and runs every test there, the window tests included,
# headless. A finding stops the test program it happens in, and so fails
# that test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_SANITIZE=ON \
      -DQUILLMARK_BUILD_BENCH=OFF -DQUILLMARK_BUILD_PACKAGING=OFF -DQUILLMARK_BUILD_FUZZ=OFF
cmake --build build-asan -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# new_delete_type_mismatch=0: the web engine (libQt6WebEngineCore, built
#   without the sanitizers) frees some of its own objects through a base of
#   another size; that check alone is off, every other one stays.
export ASAN_OPTIONS=new_delete_type_mismatch=0
# suppressions: the memory the web engine and the libraries it loads keep
#   until the process ends is not reported as leaked; leaks of the program's
#   own still fail their test.
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
# halt_on_error=1: an undefined operation stops the program (the build's
#   -fno-sanitize-recover=undefined does too); print_stacktrace=1: the report
#   says where it happened.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
