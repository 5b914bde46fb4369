#!/usr/bin/env bash
# What a recording costs as more of the screen changes, against the peers:
# `vistrel --record` of the whole of a private Xvfb at 15 frames a second,
# `ffmpeg -f x11grab` with the same codec and settings and, for the still
# and the typing activities, GStreamer's `ximagesrc use-damage=true` (which
# grabs only what X Damage reports, then encodes every frame). Each codec
# and activity runs REPEAT times, ours and the peers' in turn; the medians
# are printed: CPU seconds (user + system) per second of movie, our ratio to
# each peer, the pictures a second each movie holds, our movie's chunks of
# length zero (ticks that repeated the picture before), and the peak memory
# of ours and ffmpeg's (the largest of the runs). Runs of two minutes or
# more also print our resident memory after one minute and near the end.
#
# Activities, on a desktop of one xterm and a logo:
#   still   nothing moves (the pointer away from the windows), STILL_SECONDS
#   typing  "abc " typed into the xterm every 100 ms
#   window  the logo crossing the screen, 40 pixels every 50 ms
#   whole   every pixel changes at every tick (bench/capture/screen_player
#           shows hue-turning pictures at 30 a second)
# For whole, "pictures/s" is the rate each recorder kept; for the others our
# figure is the rate the program says it reached when it fell short (a
# little below 15 when it did not: the screen did not change at every
# tick), and ffmpeg's is the frames it encoded.
#
#   bench/capture/change_cost.sh [SECONDS] [CODEC...]   (default: 20 s; every codec)
#   ACTIVITIES="still typing window whole"  REPEAT=5  STILL_SECONDS=60
#   SCREEN=1920x1080   PEERS="ffmpeg gst" (empty: ours alone)
#   CPUS=0,1: everything (the display, the activity, the recorders) on those CPUs
#   CHECKPOINT_OFF=1: ours again without the once-a-second checkpoint
#   VISTREL=build/app/vistrel
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -n "${CPUS:-}" ] && [ -z "${CHANGE_COST_PINNED:-}" ]; then
  CHANGE_COST_PINNED=1 exec taskset -c "$CPUS" bash "$0" "$@"
fi
seconds=${1:-20}
shift || true
vistrel=$(realpath "${VISTREL:-build/app/vistrel}")
player=$(realpath "${PLAYER:-$(dirname "$vistrel")/../bench/capture/screen_player}")
codecs=("$@")
[ ${#codecs[@]} -gt 0 ] || mapfile -t codecs < <("$vistrel" --list-codecs | awk '{ print $1 }')
repeat=${REPEAT:-5}
still_seconds=${STILL_SECONDS:-60}
peers=${PEERS-ffmpeg gst}
SCREEN=${SCREEN:-1920x1080}
w=${SCREEN%x*}
h=${SCREEN#*x}
[ -x "$player" ] || { echo "no $player: build the benchmarks first" >&2; exit 1; }

# shellcheck source=bench/capture/display.sh
source bench/capture/display.sh
xterm -geometry 100x30+100+100 -xrm 'XTerm*cursorBlink: false' &
pids+=($!)
xlogo -geometry 300x300+900+600 2>/dev/null &
pids+=($!)
sleep 1
# Without the terminal "typing" would measure a still screen.
xdotool search --class xterm >/dev/null || { echo "no xterm window came up" >&2; exit 1; }
xdotool mousemove "$((w - 20))" "$((h - 20))"

# The same codec's GStreamer elements from the grab's BGRx on, where it has
# them and a muxer of AVI that takes them.
gst_codec() {
  case $1 in
  dib) echo "video/x-raw,format=BGR" ;;
  h264rgb) echo "video/x-raw,format=Y444 ! x264enc speed-preset=ultrafast tune=zerolatency pass=quant quantizer=0" ;;
  mjpeg) echo "video/x-raw,format=I420 ! jpegenc" ;;
  h264) echo "video/x-raw,format=I420 ! x264enc speed-preset=ultrafast tune=zerolatency pass=qual quantizer=23" ;;
  mpeg4) echo "video/x-raw,format=I420 ! avenc_mpeg4 pass=quant quantizer=8" ;;
  esac
}

# Starts what makes the activity; prints the process to stop, if any.
start_activity() {
  case $1 in
  typing)
    (
      wid=$(xdotool search --class xterm | head -1)
      xdotool windowfocus "$wid" 2>/dev/null || true
      while true; do
        xdotool type --window "$wid" --delay 20 "abc " 2>/dev/null || true
        sleep 0.1
      done
    ) >/dev/null 2>&1 &
    echo $!
    ;;
  window)
    (
      while true; do
        for x in $(seq 0 40 $((w - 300))) $(seq $((w - 300)) -40 0); do
          xdotool search --name xlogo windowmove %@ "$x" $((h / 2)) 2>/dev/null || true
          sleep 0.05
        done
      done
    ) >/dev/null 2>&1 &
    echo $!
    ;;
  whole)
    if [ ! -s "$work/pictures" ]; then
      ffmpeg -v error -f lavfi -i "testsrc2=size=${SCREEN}:rate=15,hue=H=2*PI*t/3" -frames:v 15 \
        -pix_fmt bgr0 -f rawvideo "$work/pictures"
    fi
    "$player" "$work/pictures" 30 >/dev/null 2>&1 &
    echo $!
    ;;
  esac
}

# "cpu_seconds peak_kB" of one command, its output ignored.
measure() {
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || true
  awk '{ printf "%f %d\n", $1 + $2, $3 }' "$work/time"
}

# "chunks pictures" of a movie (repeats are chunks, never read as packets).
chunks() {
  ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_frames,nb_read_packets \
    -of csv=p=0 "$1" 2>/dev/null | tr ',' ' ' || echo "0 0"
}

# One run of ours: "cpu peak pictures_per_s empty rate_said".
ours() {
  local codec=$1 length=$2 checkpoint=$3
  sample_memory "$length" &
  local sampler=$!
  local cpu peak chunks pictures
  # VISTREL_CHECKPOINT_MS=0: no checkpoint (this function runs in a subshell of its own).
  [ -z "$checkpoint" ] || export VISTREL_CHECKPOINT_MS=$checkpoint
  read -r cpu peak < <(measure "$vistrel" --record "$work/v.avi" --area "0,0,$w,$h" \
    --seconds "$length" --codec "$codec")
  wait "$sampler" || true
  read -r chunks pictures < <(chunks "$work/v.avi")
  rm -f "$work/v.avi"
  [ "$chunks" -gt 0 ] || { echo "no movie of ours: $(cat "$work/err")" >&2; exit 1; }
  local said
  said=$(sed -n 's/.*picture of its own for \([0-9.]*\) of its.*/\1/p' "$work/err")
  echo "$cpu $peak $(echo "$pictures / $length" | bc -l) $((chunks - pictures)) ${said:--}"
}

# One run of ffmpeg's: "cpu peak pictures_per_s".
theirs() {
  local codec=$1 length=$2 cpu peak pictures
  # shellcheck disable=SC2046
  read -r cpu peak < <(measure ffmpeg -v error -y -f x11grab -framerate 15 -video_size "${w}x${h}" \
    -i "$DISPLAY" -t "$length" $(ffmpeg_codec "$codec") "$work/f.avi")
  read -r _ pictures < <(chunks "$work/f.avi")
  rm -f "$work/f.avi"
  echo "$cpu $peak $(echo "${pictures:-0} / $length" | bc -l)"
}

# One run of GStreamer's: "cpu".
gstreamer() {
  local codec=$1 length=$2 elements
  elements=$(gst_codec "$codec")
  # shellcheck disable=SC2086
  read -r cpu _ < <(measure gst-launch-1.0 -q ximagesrc display-name="$DISPLAY" use-damage=true \
    show-pointer=false num-buffers=$((length * 15)) ! video/x-raw,framerate=15/1 ! videoconvert ! \
    $elements ! avimux ! filesink location="$work/g.avi")
  # A pipeline that failed would pass for a cheap one.
  [ -s "$work/g.avi" ] || { echo "GStreamer wrote no $codec movie: $(cat "$work/err")" >&2; exit 1; }
  rm -f "$work/g.avi"
  echo "$cpu"
}

largest() { sort -g | tail -1; }
# Column C of the runs file, through F.
column() { awk -v c="$1" '{ print $c }' "$work/runs" | "$2"; }

printf '%-8s %-7s %8s %8s %7s %8s %7s %9s %9s %7s %8s %8s %7s %7s\n' codec activity "ours s/s" \
  "ffmpeg" ratio "gst" ratio "pict/s" "ffm pict" empty "peak MB" ffmpeg "1 min" end
for activity in ${ACTIVITIES:-still typing window whole}; do
  length=$seconds
  [ "$activity" != still ] || length=$still_seconds
  mover=$(start_activity "$activity")
  [ -z "$mover" ] || pids+=("$mover")
  sleep 2
  variants=("$activity")
  [ -z "${CHECKPOINT_OFF:-}" ] || variants+=("$activity-nocp")
  for codec in "${codecs[@]}"; do
    for variant in "${variants[@]}"; do
      checkpoint=""
      [ "$variant" = "$activity" ] || checkpoint=0
      : >"$work/runs"
      for _ in $(seq "$repeat"); do
        read -r vc vp vpps ve vsaid < <(ours "$codec" "$length" "$checkpoint")
        [ -n "${vsaid:-}" ] || exit 1 # ours said why
        read -r r1 r2 <"$work/rss"
        fc=0 fp=0 fpps=0 gc=0
        if [[ " $peers " == *" ffmpeg "* ]] && [ -z "$checkpoint" ]; then
          read -r fc fp fpps < <(theirs "$codec" "$length")
        fi
        if [[ " $peers " == *" gst "* ]] && [ -z "$checkpoint" ] && [ -n "$(gst_codec "$codec")" ] &&
          { [ "$activity" = still ] || [ "$activity" = typing ]; }; then
          gc=$(gstreamer "$codec" "$length")
        fi
        echo "$vc $fc $gc $vpps $fpps $ve $((vp / 1024)) $((fp / 1024)) $r1 $r2 $vsaid" >>"$work/runs"
      done
      vc=$(column 1 median) fc=$(column 2 median) gc=$(column 3 median)
      vpps=$(column 4 median) fpps=$(column 5 median) ve=$(column 6 median)
      vp=$(column 7 largest) fp=$(column 8 largest)
      read -r r1 r2 vsaid < <(tail -1 "$work/runs" | awk '{ print $9, $10, $11 }')
      if [ "$activity" != whole ] && [ "$vsaid" != - ]; then vpps=$vsaid; fi
      if [ "$activity" = typing ] && [ "$(echo "$vpps < 1" | bc -l)" = 1 ]; then
        echo "typing changed nothing our $codec movie shows" >&2
        exit 1
      fi
      awk -v c="$codec" -v a="$variant" -v s="$length" -v vc="$vc" -v fc="$fc" -v gc="$gc" \
        -v vpps="$vpps" -v fpps="$fpps" -v ve="$ve" -v vp="$vp" -v fp="$fp" -v r1="$r1" -v r2="$r2" \
        'function ratio(a, b) { return b > 0 ? sprintf("%7.3f", a / b) : sprintf("%7s", "-") }
         function per(x) { return x > 0 ? sprintf("%8.4f", x / s) : sprintf("%8s", "-") }
         BEGIN { printf "%-8s %-7s %8.4f %s %s %s %s %9.2f %9s %7d %8d %8s %7s %7s\n", c, a, vc / s,
                 per(fc), ratio(vc, fc), per(gc), ratio(vc, gc), vpps,
                 (fpps > 0 ? sprintf("%.2f", fpps) : "-"), ve, vp, (fp > 0 ? fp : "-"), r1, r2 }'
    done
  done
  [ -z "$mover" ] || kill "$mover" 2>/dev/null || true
done
