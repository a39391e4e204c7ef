#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test.
#   build/       everything, all tests (core, platform, ui, integration)
#   build-tsan/  the core library and its tests under ThreadSanitizer
#   build-asan/  the core library and its tests, and the composition root (the desktop layer and
#                AppEnvironment) with its test, under AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

jobs=$(nproc)
# The compiler cache (used when installed) keys on paths relative to the checkout, so a fresh
# clone in another folder still finds what an earlier build compiled.
export CCACHE_BASEDIR="$PWD"
configure() { # dir, extra cmake arguments
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
configure build
configure build-tsan -DKAVREL_CORE_ONLY=ON -DKAVREL_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug
configure build-asan -DKAVREL_CORE_ONLY=ON -DKAVREL_WITH_COMPOSITION=ON -DKAVREL_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug

status=0
run() { # name, ctest arguments
  local name=$1; shift
  echo "== tests: $name"
  bash scripts/with-test-services.sh ctest --output-on-failure -j "$jobs" --timeout 600 "$@" || status=1
}
# The normal run holds the tests against the real audio server and session bus; on a loaded
# machine one of them can miss its moment, so a failed test gets one more run (its first failure
# stays in the log). The sanitizer runs never retry: an intermittent report there is a finding.
run all --test-dir build --repeat until-pass:2
# ThreadSanitizer needs the classic address-space layout on newer kernels.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run thread-sanitizer --test-dir build-tsan
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run address-sanitizer --test-dir build-asan
exit $status
