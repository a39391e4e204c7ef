# How the test command ends (sourced by scripts/test.sh): its last line says how long it took and
# the status it ends with. A signal (INT, TERM, HUP) cuts the run off at once, also while a step
# runs: the steps started through `in_child` and everything they started are stopped, the last
# line says which signal ended the run, and the command ends with 128 + the signal's number, as
# a program ended by it would.
#   test_command_cleanup  a function of the caller's, when defined: runs first on the way out

command_started=$SECONDS
command_cut_off_by=""
# The last line goes to the command's own output, also when the signal comes while a step's
# output goes elsewhere.
exec {command_output}>&1

# Runs a command as a child the shell waits for: a signal to the shell then takes effect at once
# rather than when the command ends. Standard input stays the shell's. Answers its status.
in_child() {
  "$@" <&0 &
  wait "$!"
}

# Every process below this shell, the deepest first, from one reading of the process table.
descendants_of_this_shell() {
  local -A children=()
  local pid ppid
  while read -r pid ppid; do
    children[$ppid]+=" $pid"
  done < <(ps -e -o pid=,ppid=)
  below() {
    local child
    for child in ${children[$1]:-}; do
      below "$child"
      echo "$child"
    done
  }
  below "$$"
}

cut_off() { # signal name, its number
  trap '' INT TERM HUP
  command_cut_off_by=$1
  local pids
  pids=$(descendants_of_this_shell)
  if [ -n "$pids" ]; then
    # shellcheck disable=SC2086  # one argument per process
    kill -TERM $pids 2>/dev/null || true
  fi
  exit $((128 + $2))
}
trap 'cut_off INT 2' INT
trap 'cut_off TERM 15' TERM
trap 'cut_off HUP 1' HUP

finish_test_command() {
  local status=$? elapsed=$((SECONDS - command_started))
  if declare -F test_command_cleanup >/dev/null; then test_command_cleanup || true; fi
  if [ -n "$command_cut_off_by" ]; then
    echo "== the test command was cut off by SIG$command_cut_off_by after $((elapsed / 60)) min $((elapsed % 60)) s: not every test ran (exit status $status)" >&"$command_output"
  else
    echo "== the test command took $((elapsed / 60)) min $((elapsed % 60)) s (exit status $status)" >&"$command_output"
  fi
}
trap finish_test_command EXIT
