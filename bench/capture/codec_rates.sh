#!/usr/bin/env bash
# Whether each compressor keeps the frame rate: `vistrel --record` of the
# whole screen of a private Xvfb (1280x800 unless SCREEN says otherwise)
# for SECONDS, with four activities on it: "still" (nothing moves),
# "typing" (a few characters every 100 ms into a text window), "window" (a
# window moving over a still desktop) and "whole" (every pixel changing
# each frame). Prints, for each compressor and activity, the pictures a
# second the movie holds (its chunks with a picture of their own; the
# timer's own cadence is 14.9) and the CPU time per second of movie.
#
#   bench/capture/codec_rates.sh [SECONDS] [CODEC...]
#   (default: 10 seconds; every compressor)   ACTIVITIES="still typing window whole"
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
shift || true
vistrel=$(realpath "${VISTREL:-build/app/vistrel}") # VISTREL: another build to measure
codecs=("$@")
[ ${#codecs[@]} -gt 0 ] || mapfile -t codecs < <("$vistrel" --list-codecs | awk '{ print $1 }')
SCREEN=${SCREEN:-1280x800}
screen_w=${SCREEN%x*}
screen_h=${SCREEN#*x}

# shellcheck source=bench/capture/display.sh
source bench/capture/display.sh
# A still desktop: a clock without a second hand, a logo, a text window.
xclock -geometry 300x300+40+40 2>/dev/null & pids+=($!)
xlogo -geometry 200x200+400+500 2>/dev/null & pids+=($!)
xedit -geometry 700x400+500+40 2>/dev/null & pids+=($!)
sleep 1

# Starts what makes the activity; prints the process to stop, if any.
start_activity() {
  case $1 in
  still) ;;
  typing)
    (
      xdotool search --sync --name xedit windowfocus 2>/dev/null || true
      xdotool mousemove 800 300
      while true; do xdotool type --delay 100 "the quick brown fox jumps over the lazy dog "; done
    ) >/dev/null 2>&1 &
    echo $!
    ;;
  window)
    (
      while true; do
        for x in $(seq 0 40 1000) $(seq 1000 -40 0); do
          xdotool search --name xlogo windowmove %@ "$x" 500 2>/dev/null || true
          sleep 0.05
        done
      done
    ) >/dev/null 2>&1 &
    echo $!
    ;;
  whole)
    SDL_VIDEODRIVER=x11 ffplay -v error -nostats -noborder -left 0 -top 0 -x "$screen_w" \
      -y "$screen_h" -f lavfi -i "testsrc2=size=${SCREEN}:rate=15,hue=H=2*PI*t/3" \
      >/dev/null 2>&1 &
    echo $!
    ;;
  esac
}

printf '%-8s %-7s %9s %12s\n' codec activity pictures/s "CPU ms/s"
for activity in ${ACTIVITIES:-still typing window whole}; do
  mover=$(start_activity "$activity")
  sleep 2
  for codec in "${codecs[@]}"; do
    /usr/bin/time -f "%U %S" -o "$work/time" "$vistrel" --record "$work/v.avi" \
      --area "0,0,$screen_w,$screen_h" --seconds "$seconds" --codec "$codec" \
      >/dev/null 2>"$work/err" || true
    pictures=$(ffprobe -v error -count_packets -select_streams v:0 \
      -show_entries stream=nb_read_packets -of csv=p=0 "$work/v.avi" 2>/dev/null || echo 0)
    rm -f "$work/v.avi"
    read -r user sys <"$work/time"
    awk -v c="$codec" -v a="$activity" -v p="$pictures" -v s="$seconds" -v u="$user" -v y="$sys" \
      'BEGIN { printf "%-8s %-7s %9.2f %12.1f\n", c, a, p / s, (u + y) * 1000 / s }'
  done
  [ -z "$mover" ] || kill "$mover" 2>/dev/null || true
done
