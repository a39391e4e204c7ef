#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test under the sanitizers.
#   build-asan/  everything (core, platform, ui, integration, benchmarks) under AddressSanitizer,
#                leak detection included, and UndefinedBehaviorSanitizer; all its tests with
#                PulseAudio as the sound server, then those that talk to a sound server on PipeWire
#   build-tsan/  the core library and the platform layer (capture threads, sound-server callbacks,
#                the encoder hand-off, the session store) with their tests under ThreadSanitizer,
#                without the application
# The optimised tree (build/) is the run command's and the benchmarks'; this command leaves it be.
#
# Every test must run: the services the tests need are started for them and required
# (KAVREL_TEST_SERVICES_REQUIRED=1), so a test that cannot reach one fails, and a test that is
# skipped or not run all the same fails the run. A failed test gets one more run, on services
# started afresh; the tests that needed it are listed at the end. The command's total time and
# exit status are the last line it prints; a run cut off by a signal says so there, and ends with
# 128 + the signal's number (scripts/test-command-end.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/test-command-end.sh
# Kept in a temporary folder: every sanitizer report, whichever process made it (a test, or a
# program a test started), in a file of its own; and each run's ctest log and results.
reports="$(mktemp -d "${TMPDIR:-/tmp}/kavrel-sanitizer-reports.XXXXXX")"
results="$(mktemp -d "${TMPDIR:-/tmp}/kavrel-test-results.XXXXXX")"
test_command_cleanup() { rm -rf "${reports:-}" "${results:-}"; }

in_child bash scripts/setup.sh

jobs=$(nproc)
configure() { # dir, extra cmake arguments
  local dir=$1 started=$SECONDS; shift
  echo "== build: $dir"
  in_child cmake -S . -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
  in_child cmake --build "$dir" -j "$jobs"
  echo "== build: $dir took $((SECONDS - started)) s"
}
configure build-asan -DKAVREL_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug
configure build-tsan -DKAVREL_CORE_ONLY=OFF -DKAVREL_APP=OFF -DKAVREL_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug

export KAVREL_TEST_SERVICES_REQUIRED=1
status=0
runs=0

# The test folder a ctest command line names (--test-dir <dir>).
test_dir_of() {
  while [ $# -gt 1 ]; do
    if [ "$1" = "--test-dir" ]; then
      echo "$2"
      return
    fi
    shift
  done
  echo .
}

# The names of the tests that a ctest results file gives one of these statuses (run, fail,
# notrun, disabled; an alternation).
tests_with_status() { # results file, statuses
  grep -oE "<testcase name=\"[^\"]*\"[^>]*status=\"($2)\"" "$1" 2>/dev/null |
    sed -E 's/^<testcase name="([^"]*)".*$/\1/' || true
}

# One ctest run under test services started for it alone. Its results and log are kept as
# $results/run-<n>.xml and .log (the log before a later run in the same folder writes over it);
# `junit` is set to the results file. Answers ctest's exit status.
ctest_under_services() { # test folder, ctest arguments
  local dir=$1 rc=0
  shift
  runs=$((runs + 1))
  junit="$results/run-$runs.xml"
  in_child bash scripts/with-test-services.sh \
    ctest --output-on-failure -j "$jobs" --timeout 600 --no-tests=error --output-junit "$junit" "$@" || rc=$?
  cp "$dir/Testing/Temporary/LastTest.log" "$results/run-$runs.log" 2>/dev/null || : >"$results/run-$runs.log"
  return "$rc"
}

run() { # name, ctest arguments
  local name=$1 started=$SECONDS; shift
  local dir junit first_status=0 failed not_run passed test
  dir="$(test_dir_of "$@")"
  echo "== tests: $name"
  ctest_under_services "$dir" "$@" || first_status=$?
  if [ ! -s "$junit" ]; then
    echo "== tests: $name: ctest wrote no results, so the run fails"
    status=1
    return
  fi
  # A test that was skipped or did not run fails the run: nothing passes by not running.
  not_run=$(grep -oE '<testcase name="[^"]*"[^>]*status="(notrun|disabled)"' "$junit" |
              sed -E 's/^<testcase name="([^"]*)".*status="([^"]*)"$/  \1 (\2)/' || true)
  if [ -n "$not_run" ]; then
    echo "== tests: $name: these tests did not run, so the run fails:"
    echo "$not_run"
    status=1
  fi
  # Tests against the real audio server and session bus can miss their moment on a loaded
  # machine, so a failed test gets one more run; its first failure stays in the log, and a
  # sanitizer report fails the run below even when the second run passed. The second run has
  # services of its own, started afresh: a sound server that a failure left stuck, or that a
  # test left changed, would fail it again whatever the test does.
  failed=$(tests_with_status "$junit" fail)
  if [ -n "$failed" ]; then
    echo "== tests: $name: $(wc -l <<<"$failed") failed; they run once more, on services started afresh"
    ctest_under_services "$dir" --rerun-failed "$@" || true
    passed=$(tests_with_status "$junit" run)
    while IFS= read -r test; do
      if grep -qxF "$test" <<<"$passed"; then
        echo "  $test ($name): passed on its second run"
      else
        echo "  $test ($name): failed on its second run"
        status=1
      fi
    done <<<"$failed" >>"$results/second-runs"
  elif ((first_status != 0)); then
    echo "== tests: $name: ctest failed (exit status $first_status) though no test did, so the run fails"
    status=1
  fi
  echo "== tests: $name took $((SECONDS - started)) s"
}
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:log_path=$reports/address" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/undefined" \
  run "address and undefined-behaviour sanitizers, capture on PulseAudio" --test-dir build-asan

# Capture on PipeWire: most desktops run PipeWire with its PulseAudio server, which the app
# talks to as to PulseAudio but which mixes, moves streams and picks defaults in its own way.
# The tests that talk to a sound server run once more there, in the tree built above (the test
# services script downloads and runs PipeWire privately; a failed download fails the run).
# (The README gives the same selection for a run by hand: keep the two alike.)
sound_server_tests='^(PulseEngineTest|PulseRecorderTest|PipelineFaultTable|MeetingDetectionOnTheSoundServer|AudioTestPulseTest)\.'
KAVREL_SOUND_SERVER=pipewire \
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:log_path=$reports/address" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/undefined" \
  run "capture on PipeWire" --test-dir build-asan -R "$sound_server_tests"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/thread" \
  run "thread sanitizer" --test-dir build-tsan

sanitizer_report='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer'
found=$(find "$reports" -type f | sort)
logged=$(grep -lE "$sanitizer_report" "$results"/run-*.log 2>/dev/null || true)
if [ -n "$found" ] || [ -n "$logged" ]; then
  echo "== sanitizer reports: the run fails"
  for file in $found; do
    echo "-- $file"
    cat "$file"
  done
  for file in $logged; do
    echo "-- in the ctest log of run ${file##*/run-}:"
    grep -nE -B2 -A20 "$sanitizer_report" "$file" | head -200
  done
  status=1
fi

echo "== tests that needed a second run (each failed its first run)"
if [ -s "$results/second-runs" ]; then
  cat "$results/second-runs"
else
  echo "  none"
fi
exit $status
