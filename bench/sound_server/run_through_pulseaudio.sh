#!/usr/bin/env bash
# The soundtrack through a real sound server, as a desktop plays it: each run
# starts a PulseAudio of its own (own runtime dir and configuration, a null
# sink at 44100 Hz float), points ALSA's default PCM at it with an ALSA
# configuration of its own (the one the pulseaudio package installs is not
# read), runs the real program under a 640 x 360 virtual X display, records
# the sink's monitor with parec and reports the dropouts in the music (silent
# runs over 5 ms, found by sound_gaps) and the underruns in the server's log.
#
#     run_through_pulseaudio.sh <program> <sound_gaps> <out dir> <busy>...
#
# One run per <busy> argument: the number of busy processes (stress-ng --cpu,
# normal priority) beside the program, 0 for none; "2x" means twice as many as
# there are cores. For example, two quiet and four loaded runs:
#
#     bench/sound_server/run_through_pulseaudio.sh build/demo/zendivarus \
#         build/bench/sound_server/sound_gaps /tmp/pulse-runs 0 0 2x 2x 2x 2x
#
# Each run takes about 75 s. Needs pulseaudio, pulseaudio-utils (parec),
# stress-ng, xvfb-run and the ALSA pulse plugin:
# scripts/install-deps --sound-server-bench installs them.
# Leaves per run in <out dir>/run-<n>: the recording, the server's log, what
# the program printed, its threads' scheduling 20 s in, and summary.txt.
set -euo pipefail
if [ $# -lt 4 ]; then
  sed -n '2,23p' "$0" >&2
  exit 2
fi
program=$(realpath "$1") gaps=$(realpath "$2") out=$3
shift 3
limit=150   # seconds before the program is taken for hung
pulse_modules=$(dirname "$(find /usr/lib -name module-null-sink.so -path '*pulse*' | head -n 1)")
pulse_plugin=$(find /usr/lib -name libasound_module_pcm_pulse.so | head -n 1)
for tool in pulseaudio parec stress-ng xvfb-run; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps --sound-server-bench)" >&2; exit 1; }
done
[ -n "$pulse_plugin" ] || { echo "missing: the ALSA pulse plugin (scripts/install-deps)" >&2; exit 1; }

mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# One run: $1 its number, $2 the busy processes.
run_once() {
  local n=$1 busy=$2 dir="$out/run-$1" w="$work/run-$1"
  rm -rf "$dir" "$w"
  mkdir -p "$dir" "$w/runtime" "$w/state" "$w/home"
  local socket="$w/runtime/native"

  cat >"$w/default.pa" <<PA
load-module module-null-sink sink_name=zen rate=44100 channels=2 format=float32le
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
set-default-sink zen
PA
  cat >"$w/client.conf" <<CLIENT
autospawn = no
CLIENT
  # The program's ALSA sees this file alone: "default" is the pulse plugin on
  # this run's server.
  cat >"$w/asound.conf" <<ASOUND
pcm_type.pulse { lib "$pulse_plugin" }
pcm.!default { type pulse server "unix:$socket" }
ASOUND
  local envs=(HOME="$w/home" XDG_CONFIG_HOME="$w/home" PULSE_RUNTIME_PATH="$w/runtime"
              PULSE_STATE_PATH="$w/state" PULSE_CLIENTCONFIG="$w/client.conf"
              PULSE_SERVER="unix:$socket")

  env "${envs[@]}" pulseaudio -n -F "$w/default.pa" --daemonize=no --use-pid-file=no \
      --exit-idle-time=-1 --disallow-exit=no -p "$pulse_modules" \
      --log-target=file:"$dir/server.log" --log-level=debug --log-time=1 2>/dev/null &
  local server=$!
  pids+=("$server")
  for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
  [ -S "$socket" ] || { echo "run $n: the server did not start" >&2; return 1; }

  env "${envs[@]}" parec --device=zen.monitor --format=float32le --rate=44100 --channels=2 \
      --raw --latency-msec=200 >"$dir/monitor.f32" &
  local recorder=$!
  pids+=("$recorder")

  local stress=""
  if [ "$busy" != 0 ]; then
    stress-ng --cpu "$busy" --quiet >/dev/null 2>&1 &
    stress=$!
    pids+=("$stress")
    sleep 2
  fi

  local start end status
  start=$(date +%s.%N)
  set +e
  env "${envs[@]}" ALSA_CONFIG_PATH="$w/asound.conf" \
      xvfb-run -a -s "-screen 0 640x360x24" timeout -s KILL "$limit" "$program" \
      >"$dir/stdout.txt" 2>"$dir/stderr.txt" &
  local runner=$!
  # The program's threads and their scheduling, well into the music.
  ( sleep 20
    name=$(basename "$program")
    pid=$(pgrep -n -x "${name:0:15}" || true)
    [ -n "$pid" ] && ps -L -o tid,cls,rtprio,ni,comm -p "$pid" >"$dir/threads.txt" ) &
  wait "$runner"
  status=$?
  set -e
  end=$(date +%s.%N)
  [ -n "$stress" ] && kill "$stress" 2>/dev/null && wait "$stress" 2>/dev/null || true
  sleep 1   # the last of the sound reaches the monitor
  kill "$recorder" 2>/dev/null; wait "$recorder" 2>/dev/null || true
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true

  local underruns streams
  underruns=$(grep -c -E "[Uu]nderrun of '" "$dir/server.log" || true)
  streams=$(grep -c "Created input" "$dir/server.log" || true)
  {
    echo "run $n: $busy busy processes on $(nproc) cores, load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
    awk -v s="$start" -v e="$end" -v st="$status" \
        'BEGIN { printf "  exit status %d after %.1f s; ", st, e - s }'
    echo "printed $(wc -c <"$dir/stdout.txt") + $(wc -c <"$dir/stderr.txt") bytes"
    echo "  server: $underruns underruns, $streams playback streams made"
    "$gaps" "$dir/monitor.f32" 2 5 | sed 's/^/  /'
  } | tee "$dir/summary.txt"
}

n=0
for busy in "$@"; do
  n=$((n + 1))
  [ "$busy" = 2x ] && busy=$((2 * $(nproc)))
  run_once "$n" "$busy"
done
