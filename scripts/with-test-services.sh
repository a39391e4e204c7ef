#!/usr/bin/env bash
# Runs a command with the services the tests talk to, and stops them afterwards.
#
#   with-test-services.sh ctest --test-dir build ...
#
# Services, each started by a start_<name> function that registers how to stop it with
# on_exit (add new ones to the list in main):
#   - session bus:    a private D-Bus session bus for the run (never the user's own), from a
#                     configuration of its own whose only service folder is an empty one of the
#                     run: no program of the machine (a desktop portal, a notification daemon, a
#                     keyring) is ever started on it, so the names the tests stand in for are free
#   - secret service: gnome-keyring's Secret Service on that bus, unlocked, with a throw-away
#                     keyring in a temporary folder, for the session store tests
#   - pulseaudio:     a PulseAudio daemon of our own (PULSE_SERVER) with null sinks standing in
#                     for the speakers and a microphone, for the capture tests, and the lock
#                     they take turns with (KAVREL_PULSE_TEST_LOCK); and a second microphone
#                     for the meeting-detection tests
# Works as root without a display. A service that is missing or does not come up ends the
# script with an error before the command runs. Everything started here is stopped when the
# command ends, fails or the script is interrupted; the command's exit status is the script's.
set -euo pipefail

workdir="$(mktemp -d "${TMPDIR:-/tmp}/kavrel-test-services.XXXXXX")"
stop_steps=()
command_pid=""

on_exit() { stop_steps+=("$1"); }
# Ends the script (and so stops what it started) when a service cannot be had.
fail() {
  echo "with-test-services: $*" >&2
  exit 1
}
stop_all() {
  local i
  for ((i = ${#stop_steps[@]} - 1; i >= 0; i--)); do
    eval "${stop_steps[$i]}" || true
  done
  rm -rf "$workdir"
}
on_signal() {
  if [ -n "$command_pid" ]; then
    kill -TERM "$command_pid" 2>/dev/null || true
    wait "$command_pid" 2>/dev/null || true
  fi
  exit "$1"
}
trap stop_all EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM HUP

# True while a process exists and has not ended (an ended one waiting to be reaped counts as gone).
is_running() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 1
  [[ $state != Z* ]]
}

# Stops a process this script started and waits (up to 5 s) until it is gone.
stop_process() {
  kill -TERM "$1" 2>/dev/null || return 0
  local i
  for ((i = 0; i < 50; i++)); do
    is_running "$1" || return 0
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
}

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

start_session_bus() {
  command -v dbus-daemon >/dev/null || fail "dbus-daemon is missing (scripts/setup.sh installs it)"
  local dir="$workdir/bus" info address pid
  mkdir -p "$dir/services"
  chmod 700 "$dir"
  # A session bus as the standard one is, but listening in the run's folder and activating only
  # what is in its own (empty) service folder: a call to a name nobody owns fails at once.
  cat >"$dir/session.conf" <<CONFIG
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$dir/socket</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="auth_timeout">240000</limit>
  <limit name="max_completed_connections">100000</limit>
  <limit name="max_incomplete_connections">10000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
CONFIG
  # The daemon forks, prints its address and its pid, and the parent returns.
  info="$(dbus-daemon --config-file="$dir/session.conf" --fork --nopidfile --print-address=1 --print-pid=1)" ||
    fail "the session bus did not start"
  address="$(sed -n 1p <<<"$info")"
  pid="$(sed -n 2p <<<"$info")"
  [ -n "$address" ] && [ -n "$pid" ] || fail "the session bus did not say where it listens"
  on_exit "stop_process $pid"
  export DBUS_SESSION_BUS_ADDRESS="$address"
  unset DBUS_SESSION_BUS_PID DBUS_SESSION_BUS_WINDOWID
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetId >/dev/null || fail "the session bus does not answer"
}

start_secret_service() {
  command -v gnome-keyring-daemon >/dev/null || fail "gnome-keyring-daemon is missing (scripts/setup.sh installs it)"
  local dir="$workdir/keyring" pid line
  mkdir -p "$dir/data" "$dir/runtime"
  chmod 700 "$dir" "$dir/data" "$dir/runtime"
  # --unlock reads the password of the login keyring from standard input and creates that
  # keyring when it is missing, so the default collection exists, unlocked, without a prompt.
  printf '%s' "kavrel-test-keyring" |
    XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/runtime" \
      gnome-keyring-daemon --foreground --unlock --components=secrets >"$dir/env" 2>"$dir/log" &
  pid=$!
  on_exit "stop_process $pid"
  if ! wait_for_bus_name org.freedesktop.secrets; then
    cat "$dir/log" >&2 2>/dev/null || true
    fail "the Secret Service did not start (its log is above)"
  fi
  # Whatever the daemon asks its clients to know (VAR=value lines).
  while IFS= read -r line; do
    case "$line" in
      [A-Za-z_]*=*) export "${line?}" ;;
    esac
  done <"$dir/env"
}

# A PulseAudio daemon of our own (as root it warns and runs), reachable through PULSE_SERVER,
# with two null sinks: "kavrel_speakers" (48 kHz stereo, the default output) plays the speakers,
# and "kavrel_mic_sink" (44.1 kHz mono) feeds the remapped source "kavrel_mic", the default input,
# which plays a microphone. Tests play tones into both. "kavrel_detect_mic", a silent source,
# is the microphone of the meeting-detection tests: nothing here records from it, so the only
# program that starts using it is the one such a test starts.
start_pulseaudio() {
  command -v pulseaudio >/dev/null || fail "pulseaudio is missing (scripts/setup.sh installs it)"
  command -v pactl >/dev/null || fail "pactl is missing (scripts/setup.sh installs pulseaudio-utils)"
  local dir="$workdir/pulse" pid i
  mkdir -p "$dir"
  chmod 700 "$dir"
  cat >"$dir/default.pa" <<CONFIG
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=kavrel_speakers format=float32le rate=48000 channels=2 sink_properties=device.description=Speakers
load-module module-null-sink sink_name=kavrel_mic_sink format=float32le rate=44100 channels=1 sink_properties=device.description=MicrophoneFeed
load-module module-remap-source source_name=kavrel_mic master=kavrel_mic_sink.monitor channels=1 source_properties=device.description=Microphone
load-module module-null-source source_name=kavrel_detect_mic format=float32le rate=48000 channels=1 description=DetectionMicrophone
set-default-sink kavrel_speakers
set-default-source kavrel_mic
CONFIG
  HOME="$dir" XDG_RUNTIME_DIR="$dir" pulseaudio -n -F "$dir/default.pa" --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no --disallow-exit=yes --log-target=file:"$dir/log" &
  pid=$!
  on_exit "stop_process $pid"
  export PULSE_SERVER="unix:$dir/native"
  # The capture tests take turns on this server's sinks; the lock is this server's alone.
  export KAVREL_PULSE_TEST_LOCK="$dir/tests.lock"
  for ((i = 0; i < 100; i++)); do
    if pactl info >/dev/null 2>&1; then
      # An idle null sink renders in blocks of up to two seconds; a listener on each one's
      # monitor asking for shorter blocks keeps them about as prompt as real devices. (Never on
      # a microphone: a program recording from it all the time would hide another one starting.)
      parec --device=kavrel_speakers.monitor --latency-msec=100 >/dev/null 2>&1 &
      on_exit "stop_process $!"
      parec --device=kavrel_mic_sink.monitor --latency-msec=100 >/dev/null 2>&1 &
      on_exit "stop_process $!"
      return 0
    fi
    sleep 0.1
  done
  cat "$dir/log" >&2 2>/dev/null || true
  fail "PulseAudio did not come up (its log is above)"
}

main() {
  start_session_bus
  start_secret_service
  start_pulseaudio
  local status=0
  "$@" &
  command_pid=$!
  wait "$command_pid" || status=$?
  command_pid=""
  return "$status"
}

main "$@"
