#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test under the sanitizers.
#   build-asan/  everything (core, platform, ui, integration, benchmarks) under AddressSanitizer,
#                leak detection included, and UndefinedBehaviorSanitizer; all its tests with
#                PulseAudio as the sound server, then those that talk to a sound server on PipeWire
#   build-tsan/  the core library and its tests under ThreadSanitizer
# The optimised tree (build/) is the run command's and the benchmarks'; this command leaves it be.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

jobs=$(nproc)
configure() { # dir, extra cmake arguments
  local dir=$1 started=$SECONDS; shift
  echo "== build: $dir"
  cmake -S . -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== build: $dir took $((SECONDS - started)) s"
}
configure build-asan -DKAVREL_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug
configure build-tsan -DKAVREL_CORE_ONLY=ON -DKAVREL_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug

# Every sanitizer report is also written to a file of its own here, whichever process made it
# (a test, or a program a test started), so that none goes unseen.
reports="$(mktemp -d "${TMPDIR:-/tmp}/kavrel-sanitizer-reports.XXXXXX")"
trap 'rm -rf "$reports"' EXIT

status=0
run() { # name, ctest arguments
  local name=$1 started=$SECONDS; shift
  echo "== tests: $name"
  # Tests against the real audio server and session bus can miss their moment on a loaded
  # machine, so a failed test gets one more run; its first failure stays in the log, and a
  # sanitizer report fails the run below even when the second run passed.
  bash scripts/with-test-services.sh \
    ctest --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2 "$@" || status=1
  echo "== tests: $name took $((SECONDS - started)) s"
}
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:log_path=$reports/address" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/undefined" \
  run "address and undefined-behaviour sanitizers, capture on PulseAudio" --test-dir build-asan

# Capture on PipeWire: most desktops run PipeWire with its PulseAudio server, which the app
# talks to as to PulseAudio but which mixes, moves streams and picks defaults in its own way.
# The tests that talk to a sound server run once more there, in the tree built above (the test
# services script downloads and runs PipeWire privately; a failed download fails the run).
# (ctest writes its log anew: the first run's is kept beside it for the sanitizer check below.)
cp build-asan/Testing/Temporary/LastTest.log build-asan/Testing/Temporary/LastTest_PulseAudio.log 2>/dev/null || true
sound_server_tests='^(PulseEngineTest|PulseRecorderTest|PipelineFaultTable|MeetingDetectionOnTheSoundServer|AudioTestPulseTest)\.'
KAVREL_SOUND_SERVER=pipewire \
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:log_path=$reports/address" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/undefined" \
  run "capture on PipeWire" --test-dir build-asan --no-tests=error -R "$sound_server_tests"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/thread" \
  run "thread sanitizer" --test-dir build-tsan

sanitizer_report='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer'
found=$(find "$reports" -type f | sort)
logged=$(grep -lE "$sanitizer_report" build-asan/Testing/Temporary/LastTest*.log \
           build-tsan/Testing/Temporary/LastTest*.log 2>/dev/null || true)
if [ -n "$found" ] || [ -n "$logged" ]; then
  echo "== sanitizer reports: the run fails"
  for file in $found; do
    echo "-- $file"
    cat "$file"
  done
  for file in $logged; do
    echo "-- in $file:"
    grep -nE -B2 -A20 "$sanitizer_report" "$file" | head -200
  done
  status=1
fi
exit $status
