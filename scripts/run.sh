#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

# The window does not exist yet; until it does, this runs the XML reader and
# writer benchmark on a synthetic 10,000-page site.
exec build/bin/xml_bench "$@"
