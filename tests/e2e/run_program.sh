#!/usr/bin/env bash
# One end-to-end run of the real program, as the fixture of the e2e checks.
#
#     run_program.sh <program> <virtual display> <fifo reader> <screen recorder> <artifact dir>
#                    [<wayland compositor>]
#
# Runs the program under a 640 x 360 virtual X display with ALSA's default PCM
# redirected into a FIFO (read at the real rate by the fifo reader), takes
# screenshots at set times of the programme's own clock (from its first frame,
# which the screen recorder watches for), and leaves in the artifact dir:
#   exit_status, run_seconds          the program's status and its wall time
#   first_frame.txt                   when the first frame showed, after launch
#   stdout.txt, stderr.txt            what it printed
#   shots.txt, shot-<t>.ppm           "<requested s> <taken s> <file>" per screenshot
#   sound.f32, sound_info.txt         the recorded sound, FLOAT_LE stereo 44100 Hz
# With the Wayland compositor launcher (tests/e2e/support) the program runs on
# Wayland instead: weston nested in the virtual display (its x11 back end gives
# it a seat, pixman draws without a GPU, kiosk-shell shows the window over a
# black background) and the program started with no DISPLAY, so that it sees
# no X server. Weston's window covers the virtual display, whose screen the
# recorder reads as before.
# The run itself fails only when the harness cannot do its work; the checks
# judge what the program did.
set -euo pipefail
program=$1 display=$2 reader=$3 recorder=$4 out=$5 compositor=${6:-}
# Times of the programme's clock. The zero (the first frame's appearance) is
# late by that frame's own way to the screen, so a screenshot may show a frame
# a little later than its time: the last title-scene one keeps well clear of
# the scene change at 2 s.
shot_times=(1.0 1.4 1.6 4.5 15 28 40 60)
limit=150   # seconds before the program is taken for hung
width=640 height=360

launch=("$program")
if [ -n "$compositor" ]; then
  launch=("$compositor" --backend=x11-backend.so --use-pixman --width=$width --height=$height
    --shell=kiosk-shell.so -- env -u DISPLAY -u XAUTHORITY "$program")
fi

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill "$reader_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

# ALSA's default PCM converts whatever the program opens to FLOAT_LE stereo
# 44100 Hz and writes it to the FIFO, ahead of any default the system's ALSA
# files set, the way scripts/run --no-sound sets its own. The program gets a
# HOME of its own too (nothing of the caller's is read or written).
mkdir -p "$work/home"
mkfifo "$work/sound.fifo"
ALSA_CONFIG_PATH=$(bash "$(dirname "$0")/../../scripts/alsa-default-device" "$work" "{
    type plug
    slave {
        pcm {
            type file
            slave.pcm { type null }
            file \"$work/sound.fifo\"
            format \"raw\"
        }
        format FLOAT_LE
        channels 2
        rate 44100
    }
}")
export ALSA_CONFIG_PATH

"$reader" "$work/sound.fifo" "$out/sound.f32" "$out/sound_info.txt" &
reader_pid=$!

cat >"$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
# Inside the virtual display: start the program and the screen recorder, wait.
#     inner.sh <recorder> <out> <home> <limit> "<shot times>" <program command...>
set -u
recorder=$1 out=$2 home=$3 limit=$4 shots=$5; shift 5
start=$(date +%s.%N)
# No session bus to look up (its "autolaunch" would start a bus daemon that
# outlives the run).
HOME="$home" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zen-no-session-bus \
  timeout --foreground -s KILL "$limit" "$@" >"$out/stdout.txt" 2>"$out/stderr.txt" &
pid=$!
: >"$out/shots.txt"
# $shots unquoted: one argument per time.
"$recorder" "$out" "$start" $shots &
recorder_pid=$!
wait "$pid"
status=$?
end=$(date +%s.%N)
kill "$recorder_pid" 2>/dev/null
wait "$recorder_pid" 2>/dev/null
echo "$status" >"$out/exit_status"
awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }' >"$out/run_seconds"
INNER

"$display" ${width}x${height}x24 bash "$work/inner.sh" "$recorder" "$out" "$work/home" "$limit" \
  "${shot_times[*]}" "${launch[@]}"

kill -TERM "$reader_pid"
wait "$reader_pid" || true

echo "exit status $(cat "$out/exit_status"), run $(cat "$out/run_seconds") s, $(wc -l <"$out/shots.txt") screenshots"
cat "$out/first_frame.txt" 2>/dev/null || echo "no first frame seen"
cat "$out/sound_info.txt"
