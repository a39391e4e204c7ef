#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts the application.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -Wno-dev >/dev/null
cmake --build build -j "$(nproc)" --target Kavrel
exec ./build/Kavrel/Kavrel "$@"
