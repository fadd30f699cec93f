#!/usr/bin/env bash
# The soundtrack as an unprivileged desktop user plays it, with the real
# real-time broker: each run starts a D-Bus system bus of its own (the
# system's bus, if any, is not touched), polkitd and a fresh rtkit-daemon on
# it, a polkit rule that stands in for an active desktop session (granting)
# or refuses, and, as the unprivileged user (RLIMIT_RTPRIO 0, no
# capabilities), a PulseAudio with a null sink at 44100 Hz float and the
# program under a 640 x 360 virtual X display, ALSA's default PCM pointed at
# the server. The sink's monitor is recorded with parec. Reports per run the
# exit status, what was printed, each thread's scheduling 20 s in, the time
# from the opening of the program's stream to its first sound in the server
# (from the server's log), the music's length, its gaps (silent runs over
# 5 ms, found by sound_gaps) and the server's underruns.
#
#     run_with_rtkit.sh <program> <sound_gaps> <out dir> <run>...
#
# A <run> is MODE[:BUSY[:RTTIME[:CPUS]]]:
#   MODE   grant   rtkit grants (the rule says yes for the user)
#          refuse  rtkit refuses (the rule says no)
#          stopped rtkit is stopped (SIGSTOP) once the server has started:
#                  it never answers the program
#          late    rtkit is stopped likewise and continued 3 s after the
#                  program started: it answers late, and grants
#          nobus   the program finds no system bus at all
#   BUSY   busy processes beside the program (stress-ng --cpu, normal
#          priority), 0 for none, "2x" for twice as many as there are cores
#   RTTIME the program's RLIMIT_RTTIME in microseconds, soft and hard
#          (prlimit --rttime=N:N); none when left out
#   CPUS   the CPUs (a taskset list, "0" for one) the server, the recorder,
#          the busy processes and the program all run on; any when left out
# For example:
#
#     sudo bench/sound_server/run_with_rtkit.sh build/demo/zendivarus \
#         build/bench/sound_server/sound_gaps /tmp/rtkit-runs \
#         grant refuse stopped late nobus grant:2x:50000 grant:1:50000:0
#
# Each run takes about 80 s. rtkit refuses everyone for 300 s after its
# watchdog has seen it starved, so every run starts it afresh. Needs root
# (to start the bus, polkitd and rtkit-daemon, and to add the user
# zen-bench and the polkit rule, both removed at the end) and rtkit,
# polkitd, dbus-daemon, pulseaudio, pulseaudio-utils, stress-ng and
# xvfb-run: scripts/install-deps --sound-server-bench installs them.
# Leaves per run in <out dir>/run-<n>: the recording, the logs, what the
# program printed, threads.txt and summary.txt.
set -euo pipefail
if [ $# -lt 4 ]; then
  sed -n '2,/^set -e/{/^set -e/!p}' "$0" >&2
  exit 2
fi
[ "$(id -u)" -eq 0 ] || { echo "run_with_rtkit.sh: needs root" >&2; exit 1; }
program=$(realpath "$1") gaps=$(realpath "$2") out=$(realpath -m "$3")
shift 3
limit=150   # seconds before the program is taken for hung
user=zen-bench
rule=/etc/polkit-1/rules.d/49-zen-bench-rtkit.rules
rtkit_daemon=/usr/libexec/rtkit-daemon
polkitd=/usr/lib/polkit-1/polkitd
pulse_modules=$(dirname "$(find /usr/lib -name module-null-sink.so -path '*pulse*' | head -n 1)")
pulse_plugin=$(find /usr/lib -name libasound_module_pcm_pulse.so | head -n 1)
for tool in dbus-daemon pulseaudio parec stress-ng xvfb-run setpriv prlimit "$rtkit_daemon" "$polkitd"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps --sound-server-bench)" >&2; exit 1; }
done
[ -n "$pulse_plugin" ] || { echo "missing: the ALSA pulse plugin (scripts/install-deps)" >&2; exit 1; }

mkdir -p "$out"
work=$(mktemp -d /tmp/zen-rtkit.XXXXXX)
chmod 755 "$work"
added_user=no
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -f "$rule"
  [ "$added_user" = yes ] && { userdel "$user" 2>/dev/null || echo "could not remove the user $user" >&2; }
  rm -rf "$work"
}
trap cleanup EXIT
if ! id "$user" >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  added_user=yes
fi
uid=$(id -u "$user")

# As the unprivileged user, with no capabilities at all. A command and not a
# function, so that $! of "${as_user[@]}" ... & is the process itself (setpriv
# and env exec what they run) and killing it ends that process.
as_user=(setpriv --reuid="$user" --regid="$user" --init-groups --inh-caps=-all --bounding-set=-all)

# The bus: the system bus's own policy (method calls only where a service's
# policy file allows them) and the installed services' policy files.
write_bus_config() {
  cat >"$1" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$2</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
BUS
}

# The polkit rule: what an active desktop session would get, or a refusal.
write_rule() {
  local answer=$1
  mkdir -p "$(dirname "$rule")"
  cat >"$rule" <<RULE
// bench/sound_server/run_with_rtkit.sh: removed when the script ends.
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.RealtimeKit1.") == 0 && subject.user == "$user") {
        return polkit.Result.$answer;
    }
});
RULE
}

# Waits until a name has an owner on the bus.
wait_for_name() {
  local bus=$1 name=$2
  for _ in $(seq 100); do
    DBUS_SYSTEM_BUS_ADDRESS=$bus dbus-send --system --print-reply --dest=org.freedesktop.DBus \
        / org.freedesktop.DBus.NameHasOwner string:"$name" 2>/dev/null | grep -q "boolean true" && return 0
    sleep 0.1
  done
  return 1
}

# One run: $1 its number, $2 what it is (MODE[:BUSY[:RTTIME[:CPUS]]]).
run_once() {
  local n=$1 what=$2 dir="$out/run-$1" w="$work/run-$1"
  local mode busy rttime cpus
  IFS=: read -r mode busy rttime cpus <<<"$what"
  busy=${busy:-0}
  # A command prefix, like as_user: taskset execs what it runs.
  local pin=()
  [ -n "$cpus" ] && pin=(taskset -c "$cpus")
  [ "$busy" = 2x ] && busy=$((2 * $(nproc)))
  rm -rf "$dir" "$w"
  mkdir -p "$dir" "$w/runtime" "$w/state" "$w/home"
  chown -R "$user" "$w"
  chmod 700 "$w/runtime"
  local bus_socket="$w/system_bus_socket" socket="$w/runtime/native"
  local bus="unix:path=$bus_socket"

  write_bus_config "$w/bus.conf" "$bus_socket"
  dbus-daemon --config-file="$w/bus.conf" --nofork --nopidfile >"$dir/bus.log" 2>&1 &
  local bus_pid=$!
  pids+=("$bus_pid")
  for _ in $(seq 100); do [ -S "$bus_socket" ] && break; sleep 0.1; done
  chmod 666 "$bus_socket"

  if [ "$mode" = refuse ]; then write_rule NO; else write_rule YES; fi
  DBUS_SYSTEM_BUS_ADDRESS=$bus "$polkitd" --no-debug >"$dir/polkitd.log" 2>&1 &
  pids+=($!)
  wait_for_name "$bus" org.freedesktop.PolicyKit1 || { echo "run $n: polkitd did not start" >&2; return 1; }
  # rtkit limits its own file sizes to nothing: its log goes through a pipe.
  DBUS_SYSTEM_BUS_ADDRESS=$bus "$rtkit_daemon" --stderr > >(cat >"$dir/rtkit.log") 2>&1 &
  local rtkit=$!
  pids+=("$rtkit")
  wait_for_name "$bus" org.freedesktop.RealtimeKit1 || { echo "run $n: rtkit did not start" >&2; return 1; }

  cat >"$w/default.pa" <<PA
load-module module-null-sink sink_name=zen rate=44100 channels=2 format=float32le
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
set-default-sink zen
PA
  echo "autospawn = no" >"$w/client.conf"
  cat >"$w/asound.conf" <<ASOUND
pcm_type.pulse { lib "$pulse_plugin" }
pcm.!default { type pulse server "unix:$socket" }
ASOUND
  chown "$user" "$w"/*.pa "$w"/*.conf
  local envs=(HOME="$w/home" XDG_CONFIG_HOME="$w/home" XDG_RUNTIME_DIR="$w/runtime"
              PULSE_RUNTIME_PATH="$w/runtime" PULSE_STATE_PATH="$w/state"
              PULSE_CLIENTCONFIG="$w/client.conf" PULSE_SERVER="unix:$socket"
              DBUS_SYSTEM_BUS_ADDRESS="$bus")

  # The server asks rtkit for its own threads as it starts, as on a desktop.
  "${pin[@]}" "${as_user[@]}" env "${envs[@]}" pulseaudio -n -F "$w/default.pa" --daemonize=no --use-pid-file=no \
      --exit-idle-time=-1 --disallow-exit=no -p "$pulse_modules" \
      --log-target=stderr --log-level=debug --log-time=1 2>"$dir/server.log" &
  local server=$!
  pids+=("$server")
  for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
  [ -S "$socket" ] || { echo "run $n: the server did not start" >&2; return 1; }
  sleep 1
  case $mode in stopped | late) kill -STOP "$rtkit" ;; esac

  # Zeros played into the sink all along keep it running, as a desktop's
  # other sounds would; they add nothing to the music.
  "${pin[@]}" "${as_user[@]}" env "${envs[@]}" pacat --playback --raw --format=float32le --rate=44100 --channels=2 \
      --latency-msec=200 /dev/zero &
  pids+=($!)
  sleep 0.5
  "${pin[@]}" "${as_user[@]}" env "${envs[@]}" parec --device=zen.monitor --format=float32le --rate=44100 --channels=2 \
      --raw --latency-msec=200 >"$dir/monitor.f32" &
  local recorder=$!
  pids+=("$recorder")

  local stress=""
  if [ "$busy" != 0 ]; then
    "${pin[@]}" stress-ng --cpu "$busy" --quiet >/dev/null 2>&1 &
    stress=$!
    pids+=("$stress")
    sleep 2
  fi

  local program_envs=("${envs[@]}" ALSA_CONFIG_PATH="$w/asound.conf")
  [ "$mode" = nobus ] && program_envs+=(DBUS_SYSTEM_BUS_ADDRESS="unix:path=$w/no-bus")
  local limits=()
  [ -n "$rttime" ] && limits=(prlimit --rttime="$rttime:$rttime")
  local start end status
  start=$(date +%s.%N)
  set +e
  "${pin[@]}" "${as_user[@]}" env "${program_envs[@]}" xvfb-run -a -s "-screen 0 640x360x24" \
      "${limits[@]}" timeout -s KILL "$limit" "$program" >"$dir/stdout.txt" 2>"$dir/stderr.txt" &
  local runner=$!
  [ "$mode" = late ] && (sleep 3; kill -CONT "$rtkit") &
  # The threads' scheduling 20 s in, and again 60 s in (a thread that
  # overran its real-time limit is back at normal scheduling by then).
  ( name=$(basename "$program")
    sleep 20
    pid=$(pgrep -n -u "$user" -x "${name:0:15}" || true)
    [ -n "$pid" ] && ps -L -o tid,cls,rtprio,ni,comm -p "$pid" >"$dir/threads.txt"
    spid=$(pgrep -n -u "$user" -x pulseaudio || true)
    [ -n "$spid" ] && ps -L -o tid,cls,rtprio,ni,comm -p "$spid" >"$dir/server-threads.txt"
    sleep 40
    [ -n "$pid" ] && ps -L -o tid,cls,rtprio,ni,comm -p "$pid" >"$dir/threads-60s.txt" ) &
  wait "$runner"
  status=$?
  set -e
  end=$(date +%s.%N)
  [ -n "$stress" ] && kill "$stress" 2>/dev/null && wait "$stress" 2>/dev/null || true
  sleep 1   # the last of the sound reaches the monitor
  kill "$recorder" 2>/dev/null; wait "$recorder" 2>/dev/null || true
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true
  kill -CONT "$rtkit" 2>/dev/null; kill "$rtkit" 2>/dev/null; wait "$rtkit" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()

  local underruns music
  underruns=$(grep -c -E "[Uu]nderrun of '" "$dir/server.log" || true)
  music=$("$gaps" "$dir/monitor.f32" 2 5)
  {
    echo "run $n: $what ($busy busy processes on $(nproc) cores${cpus:+, all pinned to CPUs $cpus}${rttime:+, RLIMIT_RTTIME $rttime us}), load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
    awk -v s="$start" -v e="$end" -v st="$status" \
        'BEGIN { printf "  exit status %d after %.1f s; ", st, e - s }'
    echo "printed $(wc -c <"$dir/stdout.txt") + $(wc -c <"$dir/stderr.txt") bytes"
    # The server's log: when the program's stream was made (as the device
    # opened) and when its first sound reached the server.
    awk -F'[(|]' '/Created input .*"ALSA Playback"/ && !o { o = $2 + 0; next }
                  o && /end of underrun/ { printf "  open to first sound %.0f ms\n", ($2 - o) * 1000; exit }' \
        "$dir/server.log"
    echo "  server: $underruns underruns"
    sed 's/^/  /' <<<"$music"
    if [ -s "$dir/threads.txt" ]; then
      echo "  threads 20 s in (class, rt priority, nice):"
      awk 'NR > 1 { c = $5; for (i = 6; i <= NF; i++) c = c " " $i; printf "    %-12s %s %s %s\n", c, $2, $3, $4 }' "$dir/threads.txt"
    fi
    if [ -s "$dir/threads-60s.txt" ]; then
      echo "  60 s in, the threads at real-time scheduling:" \
           "$(awk 'NR > 1 && ($2 == "RR" || $2 == "FF") { c = $5; for (i = 6; i <= NF; i++) c = c " " $i; printf "%s%s %s %s", n++ ? ", " : "", c, $2, $3 }' "$dir/threads-60s.txt")"
    fi
  } | tee "$dir/summary.txt"
}

n=0
for what in "$@"; do
  n=$((n + 1))
  run_once "$n" "$what"
done
