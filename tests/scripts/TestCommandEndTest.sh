#!/usr/bin/env bash
# The test command's ending (scripts/test-command-end.sh), without a build: a stand-in command
# sources it, starts a step that would run for minutes, and is sent a signal while it waits. Its
# last line must say that the run was cut off and by which signal, it must end with 128 + the
# signal's number, and the step (with what it started) must be gone. A command that ends by
# itself says how long it took and its own status.
#   bash TestCommandEndTest.sh <scripts/test-command-end.sh>
set -euo pipefail
end_script=$1
work="$(mktemp -d "${TMPDIR:-/tmp}/kavrel-test-command-end.XXXXXX")"
started=()  # every process of a stand-in, stopped at the end whatever happened
stop_started() {
  local pid
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_started EXIT
# Background commands of a shell with job control keep INT as it is (else they would ignore it).
set -m

cat >"$work/command.sh" <<STANDIN
set -euo pipefail
source "$end_script"
test_command_cleanup() { echo "cleaned up" >"$work/cleaned"; }
case "\$1" in
  ends) exit 3 ;;
  waits)
    # A step whose own child stays long, its output put aside: both must go when the command is
    # cut off, and the last line still comes out.
    in_child bash -c 'sleep 600 & echo \$! >"$work/grandchild"; echo \$\$ >"$work/child"; wait' >/dev/null
    ;;
esac
STANDIN

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# Waits (on the condition, for at most 60 s) until a file has content.
wait_for_file() {
  local i
  for ((i = 0; i < 600; i++)); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
gone() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 0
  [[ $state == Z* ]]
}
wait_gone() {
  local i
  for ((i = 0; i < 600; i++)); do
    gone "$1" && return 0
    sleep 0.1
  done
  return 1
}

for row in "TERM 143" "INT 130" "HUP 129"; do
  read -r signal expected <<<"$row"
  rm -f "$work/child" "$work/grandchild" "$work/cleaned"
  bash "$work/command.sh" waits >"$work/out" 2>&1 &
  command_pid=$!
  started+=("$command_pid")
  if ! wait_for_file "$work/grandchild" || ! wait_for_file "$work/child"; then
    fail "SIG$signal: the stand-in's step never started"
    continue
  fi
  started+=("$(cat "$work/child")" "$(cat "$work/grandchild")")
  kill -"$signal" "$command_pid"
  if ! wait_gone "$command_pid"; then
    fail "SIG$signal: the command went on after the signal"
    kill -KILL "$command_pid" 2>/dev/null || true
  fi
  status=0
  wait "$command_pid" || status=$?
  last=$(tail -n 1 "$work/out")
  [ "$status" = "$expected" ] || fail "SIG$signal: exit status $status, not $expected"
  [[ $last == "== the test command was cut off by SIG$signal after "*"(exit status $expected)" ]] ||
    fail "SIG$signal: last line \"$last\""
  [ -s "$work/cleaned" ] || fail "SIG$signal: the command's own cleanup did not run"
  for part in child grandchild; do
    pid=$(cat "$work/$part")
    if ! wait_gone "$pid"; then
      fail "SIG$signal: the step's $part ($pid) still runs"
    fi
  done
done

status=0
bash "$work/command.sh" ends >"$work/out" 2>&1 || status=$?
last=$(tail -n 1 "$work/out")
[ "$status" = 3 ] || fail "a command that ends by itself: exit status $status, not 3"
[[ $last == "== the test command took "*" (exit status 3)" ]] || fail "a command that ends by itself: last line \"$last\""

if ((failures > 0)); then
  exit 1
fi
echo "the test command says when a signal cut it off"
