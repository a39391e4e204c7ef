#!/usr/bin/env bash
# Runs a command with the services the tests talk to, and stops them afterwards.
#
#   with-test-services.sh ctest --test-dir build ...
#
# The command runs on a private D-Bus session bus (never the user's own), with:
#   - secret service: gnome-keyring's Secret Service, unlocked, with a throw-away keyring in a
#     temporary folder, for the session store tests.
# Each service is a start_<name> function that records how to stop it with on_exit; add new
# ones to the list in main. Works as root without a display; leaves nothing running.
set -euo pipefail

# A private session bus for the whole run: re-run this script under dbus-run-session, which
# ends the bus (and what hangs on it) when the command ends.
if [ -z "${KAVREL_TEST_SERVICES_BUS:-}" ]; then
  export KAVREL_TEST_SERVICES_BUS=1
  exec dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@"
fi

workdir="$(mktemp -d "${TMPDIR:-/tmp}/kavrel-test-services.XXXXXX")"
stop_steps=()
on_exit() { stop_steps+=("$1"); }
stop_all() {
  local i
  for ((i = ${#stop_steps[@]} - 1; i >= 0; i--)); do
    eval "${stop_steps[$i]}" || true
  done
  rm -rf "$workdir"
}
trap stop_all EXIT

# Waits (up to 10 s) until a name is owned on the session bus.
wait_for_bus_name() {
  local name=$1 i
  for ((i = 0; i < 100; i++)); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$name" 2>/dev/null | grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

start_secret_service() {
  if ! command -v gnome-keyring-daemon >/dev/null; then
    echo "with-test-services: gnome-keyring-daemon is missing; the session store tests will say so" >&2
    return 0
  fi
  local dir="$workdir/keyring" pid
  mkdir -p "$dir/data" "$dir/runtime"
  chmod 700 "$dir" "$dir/data" "$dir/runtime"
  # --unlock reads the password of the login keyring from standard input and creates that
  # keyring when it is missing, so the default collection exists and is unlocked, no prompt.
  printf '%s' "kavrel-test-keyring" |
    XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/runtime" \
      gnome-keyring-daemon --foreground --unlock --components=secrets >"$dir/env" 2>"$dir/log" &
  pid=$!
  on_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null"
  if ! wait_for_bus_name org.freedesktop.secrets; then
    echo "with-test-services: the Secret Service did not start:" >&2
    cat "$dir/log" >&2 || true
    return 0
  fi
  # Whatever the daemon asks its clients to know (VAR=value lines).
  local line
  while IFS= read -r line; do
    case "$line" in
      [A-Za-z_]*=*) export "${line?}" ;;
    esac
  done <"$dir/env"
}

main() {
  start_secret_service
  "$@"
}

main "$@"
