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
#   - pipewire:       in place of PulseAudio when KAVREL_SOUND_SERVER=pipewire: PipeWire with
#                     WirePlumber and its PulseAudio server, unpacked from Debian's packages into
#                     a cache folder (KAVREL_PIPEWIRE_CACHE) and run privately, with the same
#                     devices; the capture code speaks the PulseAudio protocol to both
# Works as root without a display. A service that is missing or does not come up ends the
# script with an error before the command runs. When the command fails, the script says how the
# sound server stands (see report_sound_server). Everything started here is stopped when the
# command ends, fails or the script is interrupted; the command's exit status is the script's.
set -euo pipefail

workdir="$(mktemp -d "${TMPDIR:-/tmp}/kavrel-test-services.XXXXXX")"
stop_steps=()
sound_server_pids=()  # the sound server's daemons, for report_sound_server
sound_server_logs=()  # and their log files
sound_server_log_sizes=()  # and their sizes once the command started: its start-up is not news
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
  sound_server_pids+=("$pid")
  sound_server_logs+=("$dir/log")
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

# PipeWire, as most desktops run it: the daemon, WirePlumber and pipewire-pulse (the PulseAudio
# server the app talks to). Debian's pipewire-pulse cannot be installed beside pulseaudio, so the
# packages are downloaded once (apt-get download), unpacked into a cache folder and run from there
# with a private runtime folder; nothing of the machine's own sound setup is touched. WirePlumber
# runs without its device monitors (no sound cards, cameras or Bluetooth: only the virtual
# devices below). The devices match start_pulseaudio's, made with pactl.
pipewire_packages=(pipewire pipewire-bin pipewire-pulse wireplumber libpipewire-0.3-0 libpipewire-0.3-common
                   libpipewire-0.3-modules libspa-0.2-modules libwireplumber-0.4-0 liblua5.3-0)

# Downloads and unpacks the packages into $1 unless a complete unpacked copy is there already.
unpack_pipewire() {
  local cache=$1 staging
  [ -f "$cache/complete" ] && return 0
  mkdir -p "$(dirname "$cache")"
  staging="$(mktemp -d "$cache.XXXXXX")"
  mkdir -p "$staging/debs" "$staging/root"
  # apt-get download needs the package lists; on a fresh machine they may not be there yet.
  if ! (cd "$staging/debs" && apt-get download -qq "${pipewire_packages[@]}" 2>"$staging/download.log"); then
    apt-get update -qq >/dev/null 2>&1 || true
    if ! (cd "$staging/debs" && apt-get download -qq "${pipewire_packages[@]}" 2>"$staging/download.log"); then
      echo "with-test-services: could not download PipeWire's packages:" >&2
      cat "$staging/download.log" >&2
      rm -rf "$staging"
      return 1
    fi
  fi
  local deb
  for deb in "$staging"/debs/*.deb; do
    dpkg-deb -x "$deb" "$staging/root" || return 1
  done
  ls "$staging/debs" >"$staging/complete"
  rm -rf "$cache"
  mv "$staging" "$cache" || return 1
}

start_pipewire() {
  local cache="${KAVREL_PIPEWIRE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kavrel/pipewire-0.3}"
  # Runs of other checkouts share the cache: one unpacks, the others wait for it.
  mkdir -p "$(dirname "$cache")"
  if ! (flock 9 && unpack_pipewire "$cache") 9>"$cache.lock"; then
    return 1
  fi
  local root="$cache/root" lib="$cache/root/usr/lib/x86_64-linux-gnu" dir="$workdir/pipewire" i
  mkdir -p "$dir/run" "$dir/home" "$dir/config"
  chmod 700 "$dir" "$dir/run"
  cp -r "$root/usr/share/wireplumber" "$dir/config/wireplumber"
  cat >"$dir/config/wireplumber/main.lua.d/90-enable-all.lua" <<'CONFIG'
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
load_script("suspend-node.lua")
CONFIG
  sed -i '/bluetooth.lua/d' "$dir/config/wireplumber/wireplumber.conf"
  local -a environment=(
    "XDG_RUNTIME_DIR=$dir/run" "HOME=$dir/home" "XDG_CONFIG_HOME=$dir/home/config"
    "XDG_STATE_HOME=$dir/home/state" "XDG_DATA_HOME=$dir/home/data"
    "LD_LIBRARY_PATH=$lib" "PIPEWIRE_CONFIG_DIR=$root/usr/share/pipewire" "SPA_PLUGIN_DIR=$lib/spa-0.2"
    "PIPEWIRE_MODULE_DIR=$lib/pipewire-0.3" "WIREPLUMBER_MODULE_DIR=$lib/wireplumber-0.4"
    "WIREPLUMBER_CONFIG_DIR=$dir/config/wireplumber" "WIREPLUMBER_DATA_DIR=$dir/config/wireplumber"
  )
  local program
  for program in pipewire wireplumber pipewire-pulse; do
    env "${environment[@]}" "$root/usr/bin/$program" >"$dir/$program.log" 2>&1 &
    on_exit "stop_process $!"
    sound_server_pids+=("$!")
    sound_server_logs+=("$dir/$program.log")
    if [ "$program" = pipewire ]; then
      # WirePlumber and the PulseAudio server connect to the daemon's socket.
      for ((i = 0; i < 100; i++)); do
        [ -S "$dir/run/pipewire-0" ] && break
        sleep 0.1
      done
    fi
  done
  export PULSE_SERVER="unix:$dir/run/pulse/native"
  export KAVREL_PULSE_TEST_LOCK="$dir/tests.lock"
  # The app's capture on PipeWire makes streams of the daemon's own: its library finds this
  # daemon, and the client's configuration and modules of the same packages.
  export PIPEWIRE_RUNTIME_DIR="$dir/run" PIPEWIRE_CONFIG_DIR="$root/usr/share/pipewire"
  export SPA_PLUGIN_DIR="$lib/spa-0.2" PIPEWIRE_MODULE_DIR="$lib/pipewire-0.3"
  # Up once the PulseAudio server answers and WirePlumber has made its default output.
  for ((i = 0; i < 100; i++)); do
    pactl info 2>/dev/null | grep -q '^Default Sink: [^@]' && break
    sleep 0.1
  done
  # PipeWire's PulseAudio server has no null source: the detection microphone is a null node
  # made a source. The speakers and the microphone's feed are the two ends of one card, as a
  # laptop's built-in sound is: one driver times both (node.group). As two drivers, each null
  # sink would keep time of its own, and under load each skips graph cycles of its own while its
  # players wait, so the two feeds' sound itself would move apart, whoever records it.
  if ! pactl info >/dev/null 2>&1 ||
     ! pactl load-module module-null-sink sink_name=kavrel_speakers format=float32le rate=48000 channels=2 \
         "sink_properties=device.description=Speakers node.group=kavrel.card" >/dev/null ||
     ! pactl load-module module-null-sink sink_name=kavrel_mic_sink format=float32le rate=44100 channels=1 \
         "sink_properties=device.description=MicrophoneFeed node.group=kavrel.card" >/dev/null ||
     ! pactl load-module module-remap-source source_name=kavrel_mic master=kavrel_mic_sink.monitor channels=1 \
         source_properties=device.description=Microphone >/dev/null ||
     ! pactl load-module module-null-sink sink_name=kavrel_detect_mic format=float32le rate=48000 channels=1 \
         "sink_properties=media.class=Audio/Source/Virtual device.description=DetectionMicrophone" >/dev/null ||
     ! pactl set-default-sink kavrel_speakers || ! pactl set-default-source kavrel_mic; then
    echo "with-test-services: PipeWire did not come up:" >&2
    tail -n 20 "$dir"/*.log >&2 || true
    return 1
  fi
  # The devices are made asynchronously: wait until they are all there and the defaults hold.
  for ((i = 0; i < 100; i++)); do
    if [ "$(pactl list short sources 2>/dev/null | grep -cE $'\t(kavrel_mic|kavrel_detect_mic)\t')" = 2 ] &&
       pactl info 2>/dev/null | grep -q '^Default Source: kavrel_mic$' &&
       pactl info 2>/dev/null | grep -q '^Default Sink: kavrel_speakers$'; then
      break
    fi
    sleep 0.1
  done
  if ((i == 100)); then
    echo "with-test-services: PipeWire's test devices did not appear:" >&2
    pactl info >&2 || true
    return 1
  fi
  # As with PulseAudio: listeners asking for short blocks keep the idle sinks prompt.
  parec --device=kavrel_speakers.monitor --latency-msec=100 >/dev/null 2>&1 &
  on_exit "stop_process $!"
  parec --device=kavrel_mic_sink.monitor --latency-msec=100 >/dev/null 2>&1 &
  on_exit "stop_process $!"
}

# How the sound server stands once the command failed: whether its daemons still run, its devices
# and streams, whether each test device still delivers sound, and the end of its logs. A server
# that stopped delivering fails every test after it; this tells that apart from a test that
# failed on its own. (Every call is bounded: a stuck server must not hang the report.)
report_sound_server() {
  local log device probe="$workdir/probe.raw" kind
  echo "with-test-services: the command failed; the sound server as it stands now:"
  timeout 10 pactl info 2>&1 | grep -E '^(Server Name|Default Sink|Default Source)' | sed 's/^/  /'
  for kind in sinks sources sink-inputs source-outputs; do
    echo "  $kind:"
    timeout 10 pactl list short "$kind" 2>&1 | sed 's/^/    /'
  done
  for device in kavrel_speakers.monitor kavrel_mic_sink.monitor kavrel_mic; do
    timeout 3 parec --device="$device" --raw --latency-msec=100 >"$probe" 2>/dev/null
    echo "  $device delivered $(stat -c %s "$probe" 2>/dev/null || echo 0) bytes in 3 s"
  done
  local i state
  for i in "${!sound_server_logs[@]}"; do
    log=${sound_server_logs[$i]}
    state=ended
    is_running "${sound_server_pids[$i]}" && state=running
    echo "  ${log##*/} (its daemon $state) since the command started (its last 15 lines):"
    tail -c "+$((${sound_server_log_sizes[$i]:-0} + 1))" "$log" 2>/dev/null | tail -n 15 | sed 's/^/    /'
  done
}

main() {
  start_session_bus
  start_secret_service
  case "${KAVREL_SOUND_SERVER:-pulseaudio}" in
    pulseaudio) start_pulseaudio ;;
    pipewire) start_pipewire || fail "PipeWire did not come up" ;;
    *)
      echo "with-test-services: KAVREL_SOUND_SERVER must be pulseaudio or pipewire" >&2
      exit 2
      ;;
  esac
  local status=0 log
  for log in "${sound_server_logs[@]}"; do
    sound_server_log_sizes+=("$(stat -c %s "$log" 2>/dev/null || echo 0)")
  done
  "$@" &
  command_pid=$!
  wait "$command_pid" || status=$?
  command_pid=""
  if ((status != 0)); then
    report_sound_server >&2 || true
  fi
  return "$status"
}

main "$@"
