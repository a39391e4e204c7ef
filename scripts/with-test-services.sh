#!/usr/bin/env bash
# Runs a command with the services the integration tests talk to, and stops them afterwards.
set -euo pipefail

# A PulseAudio daemon of our own (as root it warns and runs), reachable through PULSE_SERVER,
# with two null sinks: "kavrel_speakers" (48 kHz stereo, the default output) plays the speakers,
# and "kavrel_mic_sink" (44.1 kHz mono) feeds the remapped source "kavrel_mic", the default input,
# which plays a microphone. Tests play tones into both.
pulse_dir=""
pulse_pid=""
pulse_keeper_pid=""
start_pulseaudio() {
  if ! command -v pulseaudio >/dev/null; then
    echo "with-test-services: pulseaudio is not installed; capture tests cannot run" >&2
    return 0
  fi
  pulse_dir=$(mktemp -d /tmp/kavrel-pulse.XXXXXX)
  cat >"$pulse_dir/default.pa" <<CONFIG
load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse_dir/native
load-module module-null-sink sink_name=kavrel_speakers format=float32le rate=48000 channels=2 sink_properties=device.description=Speakers
load-module module-null-sink sink_name=kavrel_mic_sink format=float32le rate=44100 channels=1 sink_properties=device.description=MicrophoneFeed
load-module module-remap-source source_name=kavrel_mic master=kavrel_mic_sink.monitor channels=1 source_properties=device.description=Microphone
set-default-sink kavrel_speakers
set-default-source kavrel_mic
CONFIG
  HOME="$pulse_dir" XDG_RUNTIME_DIR="$pulse_dir" pulseaudio -n -F "$pulse_dir/default.pa" --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no --disallow-exit=yes --log-target=file:"$pulse_dir/log" &
  pulse_pid=$!
  export PULSE_SERVER="unix:$pulse_dir/native"
  for _ in $(seq 100); do
    if pactl info >/dev/null 2>&1; then
      # An idle null sink renders in blocks of up to two seconds; a listener asking for shorter
      # blocks keeps it about as prompt as a real output.
      parec --device=kavrel_speakers.monitor --latency-msec=100 >/dev/null 2>&1 &
      pulse_keeper_pid=$!
      return 0
    fi
    sleep 0.1
  done
  echo "with-test-services: PulseAudio did not come up; see $pulse_dir/log" >&2
}
stop_pulseaudio() {
  if [ -n "$pulse_keeper_pid" ]; then
    kill "$pulse_keeper_pid" 2>/dev/null || true
    wait "$pulse_keeper_pid" 2>/dev/null || true
  fi
  if [ -n "$pulse_pid" ]; then
    kill "$pulse_pid" 2>/dev/null || true
    wait "$pulse_pid" 2>/dev/null || true
  fi
  if [ -n "$pulse_dir" ]; then
    rm -rf "$pulse_dir"
  fi
}

stop_services() {
  stop_pulseaudio
}
trap stop_services EXIT

start_pulseaudio
status=0
"$@" || status=$?
exit $status
