#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts the application.
# Arguments of the form -DNAME=value set a configuration value of the build (a CMake cache
# variable, such as KAVREL_UPDATE_FEED_URL); it stays in build/'s cache for later runs, and
# -DNAME= empties it again. Every other argument goes to the application.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
configure=()
application=()
for argument in "$@"; do
  case "$argument" in
    -D?*=*) configure+=("$argument") ;;
    *) application+=("$argument") ;;
  esac
done
bash scripts/setup.sh
cmake -S . -B build -G Ninja -Wno-dev "${configure[@]}" >/dev/null
cmake --build build -j "$(nproc)" --target Kavrel
exec ./build/Kavrel/Kavrel "${application[@]}"
