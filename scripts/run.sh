#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts the desktop tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABULO_TESTS=OFF
cmake --build build/release -j "$(nproc)"
if [ -x build/release/app/plotbase-species ]; then
    exec build/release/app/plotbase-species "$@"
else
    echo "Built the library and tools in build/release; the window is not built yet."
fi
