#!/usr/bin/env bash
# How "Microphone and desktop sound" keeps its two sources in step over a
# long recording: a private PulseAudio server whose desktop (its default
# output) clicks at 1 kHz once a second, and a microphone (a pipe source fed
# by a writer paced by the clock, MIC_PPM parts per million fast, as a sound
# card's own clock may run) that clicks at 440 Hz once a second of its own
# sound. vistrel records the mix for SECONDS; ffmpeg finds each click in the
# movie, and the script prints how far the microphone's clicks moved against
# the desktop's from the start to the end, against what the two clocks make
# them move (a fast microphone's clicks come more often in real time: a mix
# that kept each source where it arrived moves them exactly so; one that let
# the faster source's sound pile up would not), the sound's length against
# the picture's, and the mix's own account of what each source delivered and
# what it left out or filled; last, the largest step in the places of each
# source's clicks (sound left out or filled at once makes one).
#
#   bench/wavein/mix_drift.sh [SECONDS]     (default: 600 s)
#   MIC_PPM=100: the microphone's clock that much fast (default 0; negative: slow)
#   VISTREL=path: another build of the program
#   KEEP=file: keep the recorded movie there
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
ppm=${MIC_PPM:-0}
vistrel=${VISTREL:-$(realpath build/app/vistrel)}
work=$(mktemp -d /tmp/vdrift-XXXXXX)
players=()
cleanup() {
  for p in "${players[@]}"; do kill "$p" 2>/dev/null || true; done
  bash scripts/sound-server stop "$work/s" >/dev/null 2>&1 || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  [ -n "${KEEP:-}" ] && cp "$work/mix.avi" "$KEEP" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

eval "$(bash scripts/sound-server start "$work/s" | tail -1)"
export PULSE_SERVER XDG_RUNTIME_DIR="$work/s" HOME="$work/s"
# The desktop: 10 ms of 1 kHz at the start of every second, for the whole run.
sox -q -n -r 48000 -c 2 -b 16 -e signed -t raw "$work/desktop.raw" \
  synth 0.01 sine 1000 vol 0.5 pad 0 0.99 repeat $((seconds + 10))
# Two seconds of buffer: a player that stalls under load would move the
# desktop's clicks itself, which is not the mix's doing.
players+=("$(bash scripts/sound-server play "$work/s" "$work/desktop.raw" 2000)")
# The microphone: a pipe source (which makes its own FIFO).
pactl load-module module-pipe-source source_name=fastmic file="$work/mic.fifo" \
  format=s16le rate=48000 channels=2 >/dev/null
pactl set-default-source fastmic
# The pipe source passes on what is written as it comes, so the writer's
# pace is the microphone's clock: real time, or MIC_PPM faster.
python3 - "$work/mic.fifo" "$((seconds + 10))" "$ppm" <<'PY' &
import math, struct, sys, time
path, seconds, ppm = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
rate, chunk = 48000, 480
click = [int(16384 * math.sin(2 * math.pi * 440 * i / rate)) for i in range(480)]
with open(path, "wb", buffering=0) as fifo:
    start, frame = time.monotonic(), 0
    while frame < seconds * rate:
        samples = []
        for i in range(frame, frame + chunk):
            v = click[i % rate] if i % rate < 480 else 0
            samples += (v, v)
        fifo.write(struct.pack("<%dh" % len(samples), *samples))
        frame += chunk
        due = start + frame / (rate * (1 + ppm / 1e6))
        time.sleep(max(0.0, due - time.monotonic()))
PY
players+=("$!")
sleep 1

Xvfb :$((90 + RANDOM % 100)) -screen 0 320x240x24 -displayfd 3 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=:$(cat "$work/display") VISTREL_AUDIO_TRACE=1 "$vistrel" --record "$work/mix.avi" --area 0,0,16,16 \
  --seconds "$seconds" --codec mjpeg --audio 48000,16,2 \
  --audio-source "Microphone and desktop sound" >/dev/null 2>"$work/trace.txt" || status=$?
# A recording that ended in trouble is measured all the same, and its
# messages are shown.
if [ -n "${status:-}" ]; then
  echo "vistrel ended with status $status:"
  grep -v '^vistrel: wave-in: ' "$work/trace.txt" || true
fi

# Onsets of each tone's clicks: the ends of the silences of the band around it.
onsets() {
  ffmpeg -v info -nostats -i "$work/mix.avi" -vn \
    -af "bandpass=f=$1:width_type=h:w=40,bandpass=f=$1:width_type=h:w=40,silencedetect=n=-30dB:d=0.3" \
    -f null - 2>&1 |
    sed -n 's/.*silence_end: \([0-9.]*\).*/\1/p'
}
onsets 1000 >"$work/desktop.txt"
onsets 440 >"$work/mic.txt"
picture=$(ffprobe -v error -select_streams v -show_entries stream=duration -of csv=p=0 "$work/mix.avi")
sound=$(ffmpeg -v error -i "$work/mix.avi" -vn -f s16le - | wc -c | awk '{ printf "%.6f", $1 / 192000 }')
python3 - "$work/desktop.txt" "$work/mic.txt" "$seconds" "$picture" "$sound" "$ppm" <<'PY'
import sys
desk = [float(x) for x in open(sys.argv[1])]
mic = [float(x) for x in open(sys.argv[2])]
seconds, picture, sound, ppm = float(sys.argv[3]), sys.argv[4], sys.argv[5], float(sys.argv[6])
if len(desk) < 10 or len(mic) < 10:
    sys.exit("too few clicks found: %d desktop, %d microphone" % (len(desk), len(mic)))
# Each microphone click against the nearest desktop click, in (-500, 500]
# ms. A click missed or found twice gives one wild value: the start and the
# end are each the median of thirty, taken around their circular mean so
# that values near the half second do not split.
import cmath, math
offsets = []
for t in mic:
    o = (t - min(desk, key=lambda d: abs(d - t))) * 1000
    offsets.append((o + 500) % 1000 - 500)
def centre(part):
    mean = math.degrees(cmath.phase(sum(cmath.rect(1, math.radians(o * 0.36)) for o in part))) / 0.36
    return mean + sorted((o - mean + 500) % 1000 - 500 for o in part)[len(part) // 2]
start, end = centre(offsets[2:32]), centre(offsets[-31:-1])
moved = (end - start + 500) % 1000 - 500
span = mic[-16] - mic[17]
expected = -span * ppm / (1e6 + ppm) * 1000
print("recorded %.0f s, microphone %+g ppm; clicks found: %d desktop, %d microphone"
      % (seconds, ppm, len(desk), len(mic)))
print("microphone click after the desktop's: %.1f ms at the start, %.1f ms at the end"
      % (start, end))
print("moved %.1f ms over %.0f s; the microphone's clock alone makes it %.1f ms (the"
      " desktop's own rate, in the account below, adds its part)" % (moved, span, expected))
print("picture %s s, sound %s s" % (picture, sound))
# A source's sound left out or filled at once moves all its later clicks:
# the largest step, past the start's settling, between the median place of
# five clicks and of the five before them (a click missed, found twice or
# found late moves no median).
def largest_step(clicks):
    gaps = sorted(b - a for a, b in zip(clicks, clicks[1:]) if 0.5 < b - a < 1.5)
    usual = gaps[len(gaps) // 2]
    place = [t - clicks[4] - round((t - clicks[4]) / usual) * usual for t in clicks[4:]]
    median = lambda part: sorted(part)[len(part) // 2]
    return max(abs(median(place[i:i + 5]) - median(place[i - 5:i]))
               for i in range(5, len(place) - 4)) * 1000
print("largest step in the places of the clicks: desktop %.1f ms, microphone %.1f ms"
      % (largest_step(desk), largest_step(mic)))
PY
# The mix's own account: what each source delivered and what it changed.
sed -n 's/^vistrel: wave-in: \(mix over .*\)/\1/p' "$work/trace.txt" | tr ';' '\n'
