#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh app
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOPR_TESTS=OFF
cmake --build build/release -j "$(nproc)"
echo "Built the engine and the benchmark tools in build/release."
echo "The application window is not built yet: it comes with the user interface."
