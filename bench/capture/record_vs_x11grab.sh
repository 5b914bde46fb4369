#!/usr/bin/env bash
# Records the whole 1920 x 1080 screen of a private Xvfb with `vistrel
# --record` and with `ffmpeg -f x11grab` at 15 frames a second, same codec and
# settings, same activity on the screen, and prints frames a second, CPU time
# per frame and peak memory, with ffmpeg's figures and the ratios beside ours.
# Two activities: "window", a window moving over a still desktop, and
# "whole", a full-screen picture whose every pixel changes each frame. Runs
# of two minutes or more also print our resident memory after one minute and
# just before the end (growth shows a leak).
#
#   bench/capture/record_vs_x11grab.sh [SECONDS] [CODEC...]
#   (default: 10 seconds; h264rgb h264 mjpeg dib; ACTIVITIES="window whole")
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
shift || true
codecs=("$@")
[ ${#codecs[@]} -gt 0 ] || codecs=(h264rgb h264 mjpeg dib)
vistrel=$(realpath build/app/vistrel)
# shellcheck source=bench/capture/desktop.sh
source bench/capture/desktop.sh

# A full-screen picture whose hue turns all the time; shown only for "whole".
whole_screen() {
  SDL_VIDEODRIVER=x11 ffplay -v error -nostats -noborder -left 0 -top 0 -x 1920 -y 1080 \
    -f lavfi -i "testsrc2=size=1920x1080:rate=15,hue=H=2*PI*t/3" >/dev/null 2>&1 &
  echo $!
}

ffmpeg_codec() {
  case $1 in
  h264rgb) echo "-c:v libx264rgb -preset ultrafast -tune zerolatency -qp 0" ;;
  h264) echo "-c:v libx264 -preset ultrafast -tune zerolatency -crf 23 -pix_fmt yuv420p" ;;
  mjpeg) echo "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p" ;;
  dib) echo "-c:v rawvideo -pix_fmt bgr24" ;;
  esac
}

# frames, CPU seconds, peak kB of one run
measure() {
  local out=$1
  shift
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || true
  local frames
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
    -of csv=p=0 "$out" 2>/dev/null || echo 0)
  read -r user sys peak <"$work/time"
  echo "$frames $(echo "$user + $sys" | bc -l) $peak"
}

# Our resident memory (MB) after one minute and five seconds before the end.
sample_memory() {
  local pid="" rss1=- rss2=-
  [ "$seconds" -ge 120 ] || return 0
  for _ in $(seq 50); do
    pid=$(pgrep -n -f "vistrel --record $work/v.avi") && break
    sleep 0.1
  done
  sleep 60
  rss1=$(awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status" 2>/dev/null || echo -)
  sleep $((seconds - 65))
  rss2=$(awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status" 2>/dev/null || echo -)
  echo "$rss1 $rss2" >"$work/rss"
}

printf '%-8s %-7s %8s %8s %10s %10s %7s %8s %8s %8s %8s\n' codec activity fps ffmpeg \
  ms/frame ffmpeg ratio "peak MB" ffmpeg "1min MB" "end MB"
for activity in ${ACTIVITIES:-window whole}; do
  player=""
  if [ "$activity" = whole ]; then
    player=$(whole_screen)
    pids+=("$player")
    sleep 2
  fi
  for codec in "${codecs[@]}"; do
    echo "- -" >"$work/rss"
    sample_memory &
    sampler=$!
    read -r vf vcpu vpeak < <(measure "$work/v.avi" "$vistrel" --record "$work/v.avi" \
      --area 0,0,1920,1080 --seconds "$seconds" --codec "$codec")
    wait "$sampler" || true
    read -r rss1 rss2 <"$work/rss"
    # shellcheck disable=SC2046
    read -r ff fcpu fpeak < <(measure "$work/f.avi" ffmpeg -v error -y -f x11grab -framerate 15 \
      -video_size 1920x1080 -i "$DISPLAY" -t "$seconds" $(ffmpeg_codec "$codec") "$work/f.avi")
    awk -v c="$codec" -v a="$activity" -v s="$seconds" -v vf="$vf" -v vc="$vcpu" -v vp="$vpeak" \
      -v ff="$ff" -v fc="$fcpu" -v fp="$fpeak" -v r1="$rss1" -v r2="$rss2" \
      'BEGIN { vm = vf ? vc * 1000 / vf : 0; fm = ff ? fc * 1000 / ff : 0;
               printf "%-8s %-7s %8.2f %8.2f %10.2f %10.2f %7.2f %8.1f %8.1f %8s %8s\n",
                      c, a, vf / s, ff / s, vm, fm, fm ? vm / fm : 0, vp / 1024, fp / 1024, r1, r2 }'
    rm -f "$work/v.avi" "$work/f.avi"
  done
  [ -z "$player" ] || kill "$player" 2>/dev/null || true
done
