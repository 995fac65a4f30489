#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

# The window does not exist yet; until it does, this generates the demo site
# with the command line and says where to open it.
build/bin/quillmark --generate examples/demo/demo.xml "$@"
echo "Open $(pwd)/build/bin/websites/site/index.html in a web browser."
