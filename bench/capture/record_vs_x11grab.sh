#!/usr/bin/env bash
# Records the whole 1920 x 1080 screen of a private Xvfb with `vistrel
# --record` and with `ffmpeg -f x11grab` at 15 frames a second, same codec and
# settings, same activity on the screen (a window moving over a still
# desktop), and prints frames a second, CPU time per frame and peak memory,
# with ffmpeg's figures and the ratios beside ours.
#
#   bench/capture/record_vs_x11grab.sh [SECONDS] [CODEC...]
#   (default: 10 seconds; h264rgb h264 mjpeg dib)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
shift || true
codecs=("$@")
[ ${#codecs[@]} -gt 0 ] || codecs=(h264rgb h264 mjpeg dib)
vistrel=$(realpath build/app/vistrel)
work=$(mktemp -d)

fifo=$work/display
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
pids=($!)
cleanup() { kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
read -r number <"$fifo"
export DISPLAY=":$number"

xclock -geometry 400x400+100+100 -update 1 2>/dev/null & pids+=($!)
xlogo -geometry 300x300+0+600 2>/dev/null & pids+=($!)
sleep 1
# The activity: the logo crosses the screen back and forth.
(
  while true; do
    for x in $(seq 0 40 1600) $(seq 1600 -40 0); do
      xdotool search --name xlogo windowmove %@ "$x" 600 2>/dev/null || true
      sleep 0.05
    done
  done
) & pids+=($!)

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

printf '%-8s %10s %10s %12s %12s %10s %10s %8s\n' codec "fps" "ffmpeg" "ms/frame" "ffmpeg" "ratio" "peak MB" "ffmpeg"
for codec in "${codecs[@]}"; do
  read -r vf vcpu vpeak < <(measure "$work/v.avi" "$vistrel" --record "$work/v.avi" \
    --area 0,0,1920,1080 --seconds "$seconds" --codec "$codec")
  # shellcheck disable=SC2046
  read -r ff fcpu fpeak < <(measure "$work/f.avi" ffmpeg -v error -y -f x11grab -framerate 15 \
    -video_size 1920x1080 -i "$DISPLAY" -t "$seconds" $(ffmpeg_codec "$codec") "$work/f.avi")
  awk -v c="$codec" -v s="$seconds" -v vf="$vf" -v vc="$vcpu" -v vp="$vpeak" -v ff="$ff" -v fc="$fcpu" -v fp="$fpeak" \
    'BEGIN { vm = vf ? vc * 1000 / vf : 0; fm = ff ? fc * 1000 / ff : 0;
             printf "%-8s %10.2f %10.2f %12.2f %12.2f %10.2f %10.1f %8.1f\n", c, vf / s, ff / s, vm, fm, fm ? vm / fm : 0, vp / 1024, fp / 1024 }'
  rm -f "$work/v.avi" "$work/f.avi"
done
