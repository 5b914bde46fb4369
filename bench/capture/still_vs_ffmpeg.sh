#!/usr/bin/env bash
# What a screen that changes little costs: records the whole of a private
# 1920x1080 Xvfb for SECONDS at 15 frames a second with `vistrel --record`,
# with `ffmpeg -f x11grab` and with GStreamer's `ximagesrc use-damage=true`
# (which grabs only what X Damage reports, and encodes every frame), same
# codec, and prints the CPU seconds (user + system) of each, medians of
# REPEAT runs taken in turn, and our ratio to each. GStreamer has no RGB
# H.264 (its h264rgb row is lossless 4:4:4 YUV) and no muxer that takes its
# ffvhuff, so that row shows "-". Two activities on a desktop of one xterm:
#   still   nothing moves (no clock, the pointer away from the windows);
#   typing  a few characters typed into the xterm every 100 ms.
# Our movie's chunks of length zero (ticks that repeated the picture) are
# counted too.
#
#   bench/capture/still_vs_ffmpeg.sh [SECONDS] [CODEC...]
#   (default: 10 seconds; h264rgb h264 ffvhuff)
#   ACTIVITIES="still typing" (empty: the encoder alone)  REPEAT=3  SCREEN=1920x1080
#   VISTREL=build/app/vistrel
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
shift || true
codecs=("$@")
[ ${#codecs[@]} -gt 0 ] || codecs=(h264rgb h264 ffvhuff)
repeat=${REPEAT:-3}
SCREEN=${SCREEN:-1920x1080}
vistrel=$(realpath "${VISTREL:-build/app/vistrel}")

# shellcheck source=bench/capture/display.sh
source bench/capture/display.sh
xterm -geometry 120x40+200+150 -xrm 'XTerm*cursorBlink: false' &
pids+=($!)
sleep 1
# Without the terminal "typing" would measure a still screen.
xdotool search --class xterm >/dev/null || { echo "no xterm window came up" >&2; exit 1; }
xdotool mousemove 1900 1060

ffmpeg_codec() {
  case $1 in
  h264rgb) echo "-c:v libx264rgb -preset ultrafast -tune zerolatency -qp 0" ;;
  h264) echo "-c:v libx264 -preset ultrafast -tune zerolatency -crf 23 -pix_fmt yuv420p" ;;
  ffvhuff) echo "-c:v ffvhuff -pix_fmt rgb24" ;;
  dib) echo "-c:v rawvideo -pix_fmt bgr24" ;;
  esac
}

# The same codec's GStreamer elements, from the grab's BGRx on.
gst_codec() {
  case $1 in
  h264rgb) echo "video/x-raw,format=Y444 ! x264enc speed-preset=ultrafast tune=zerolatency pass=quant quantizer=0" ;;
  h264) echo "video/x-raw,format=I420 ! x264enc speed-preset=ultrafast tune=zerolatency pass=qual quantizer=23" ;;
  dib) echo "video/x-raw,format=BGR" ;;
  esac
}

# A few characters every 100 ms into the focused xterm, until killed.
typist() {
  local wid
  wid=$(xdotool search --class xterm | head -1)
  xdotool windowfocus "$wid" 2>/dev/null || true
  while true; do
    xdotool type --window "$wid" --delay 20 "abc " 2>/dev/null || true
    sleep 0.1
  done
}

# CPU seconds of one command.
cpu() {
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" || true
  tail -1 "$work/time" | awk '{ print $1 + $2 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

w=${SCREEN%x*}
h=${SCREEN#*x}
printf '%-8s %-7s %9s %9s %7s %9s %7s %8s %8s\n' codec activity "vistrel s" "ffmpeg s" ratio \
  "gst s" ratio chunks empty
for activity in ${ACTIVITIES-still typing}; do
  typing=""
  if [ "$activity" = typing ]; then
    typist &
    typing=$!
    pids+=("$typing")
  fi
  for codec in "${codecs[@]}"; do
    : >"$work/v" && : >"$work/f" && : >"$work/g" && : >"$work/e"
    chunks=0
    for _ in $(seq "$repeat"); do
      cpu "$vistrel" --record "$work/v.avi" --area "0,0,$w,$h" --seconds "$seconds" \
        --codec "$codec" >>"$work/v"
      # Repeats are in the header's count of chunks, never read as packets.
      read -r chunks packets < <(ffprobe -v error -count_packets -select_streams v:0 \
        -show_entries stream=nb_frames,nb_read_packets -of csv=p=0 "$work/v.avi" | tr ',' ' ')
      echo $((chunks - packets)) >>"$work/e"
      rm -f "$work/v.avi"
      # shellcheck disable=SC2046
      cpu ffmpeg -v error -y -f x11grab -framerate 15 -video_size "${w}x${h}" -i "$DISPLAY" \
        -t "$seconds" $(ffmpeg_codec "$codec") "$work/f.avi" >>"$work/f"
      rm -f "$work/f.avi"
      gst=$(gst_codec "$codec")
      [ -n "$gst" ] || continue
      # shellcheck disable=SC2086
      cpu gst-launch-1.0 -q ximagesrc display-name="$DISPLAY" use-damage=true show-pointer=false \
        num-buffers=$((seconds * 15)) ! video/x-raw,framerate=15/1 ! videoconvert ! \
        $gst ! avimux ! filesink location="$work/g.avi" >>"$work/g"
      # A pipeline that failed would pass for a cheap one.
      [ -s "$work/g.avi" ] || { echo "GStreamer wrote no $codec movie: $(cat "$work/err")" >&2; exit 1; }
      rm -f "$work/g.avi"
    done
    v=$(median <"$work/v")
    f=$(median <"$work/f")
    g=$([ -s "$work/g" ] && median <"$work/g" || echo 0)
    e=$(median <"$work/e")
    if [ "$activity" = typing ] && [ "$e" -ge $((chunks - 1)) ]; then
      echo "typing changed nothing our $codec movie shows" >&2
      exit 1
    fi
    awk -v c="$codec" -v a="$activity" -v v="$v" -v f="$f" -v g="$g" -v n="$chunks" -v e="$e" \
      'BEGIN { gs = g ? sprintf("%9.2f %7.3f", g, v / g) : sprintf("%9s %7s", "-", "-")
        printf "%-8s %-7s %9.2f %9.2f %7.3f %s %8d %8d\n", c, a, v, f, f ? v / f : 0, gs, n, e }'
  done
  if [ -n "$typing" ]; then kill "$typing" 2>/dev/null || true; fi
done

# The encoder alone, on SCREEN-sized pictures from ffmpeg's own generator
# (the generator's and the pixel conversion's cost taken away with a run
# that only converts): CPU milliseconds a frame for a still picture, one
# where a 16x16 box moves by 16 pixels a frame (a few macroblocks change),
# and one whose every pixel changes.
echo
printf '%-8s %-9s %12s\n' codec picture "ms/frame"
frames=$((seconds * 15))
for codec in h264rgb h264; do
  case $codec in
  h264rgb) enc="-pix_fmt bgr0 -c:v libx264rgb -preset ultrafast -tune zerolatency -qp 0" ;;
  h264) enc="-pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency -crf 23" ;;
  esac
  raw="${enc%%-c:v*} -c:v rawvideo"
  for picture in still box whole; do
    case $picture in
    still) src="color=white:size=$SCREEN:rate=15" ;;
    box) src="color=white:size=$SCREEN:rate=15,drawbox=x=mod(t*240\\,$((w - 16))):y=500:w=16:h=16:color=black:t=fill" ;;
    whole) src="testsrc2=size=$SCREEN:rate=15" ;;
    esac
    : >"$work/x"
    for _ in $(seq "$repeat"); do
      # shellcheck disable=SC2086
      e=$(cpu ffmpeg -v error -f lavfi -i "$src" -frames:v "$frames" $enc -f null -)
      # shellcheck disable=SC2086
      r=$(cpu ffmpeg -v error -f lavfi -i "$src" -frames:v "$frames" $raw -f null -)
      echo "($e - $r) * 1000 / $frames" | bc -l >>"$work/x"
    done
    awk -v c="$codec" -v p="$picture" -v m="$(median <"$work/x")" \
      'BEGIN { printf "%-8s %-9s %12.2f\n", c, p, m }'
  done
done
