#!/usr/bin/env bash
# Installs what is missing, builds the desktop tool in the release configuration (the program and
# the library layers it links; no tools, tests or benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Whether CMake found Qt 6 Widgets: only then does the build have the program's target.
has_program() { grep -q '^build plotbase-species:' build/release/build.ninja 2>/dev/null; }
# Configured once: later builds re-run CMake by themselves when a CMake file changes. A build
# configured while Qt was missing looks for it again.
if ! has_program; then
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABULO_TESTS=OFF -DTABULO_BENCH=OFF -DTABULO_APP=ON
fi
if ! has_program; then
    echo "The program cannot be built: CMake found no Qt 6 Widgets (Debian package qt6-base-dev)." >&2
    exit 1
fi
if ! cmake --build build/release --target plotbase-species -j "$(nproc)"; then
    echo "The program was not built: the build stopped; its messages above say why." >&2
    exit 1
fi
exec build/release/app/plotbase-species "$@"
