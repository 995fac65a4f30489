#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the program: the
# window, with the demo site unless another site file is named. Run as root
# (a fresh machine) the window starts too, its preview without the web
# engine's sandbox, which the program says in one line.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

if [ "$#" -eq 0 ]; then
  set -- examples/demo/demo.xml
fi
exec build/bin/quillmark "$@"
