#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, headless;
# then builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them all again (scripts/test-sanitized.sh), unless
# QUILLMARK_SKIP_SANITIZED=1.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
ctest --test-dir build --output-on-failure -j"$(nproc)"

if [ "${QUILLMARK_SKIP_SANITIZED:-0}" != 1 ]; then
  bash scripts/test-sanitized.sh
fi
