#!/usr/bin/env bash
# Records the whole screen of a private Xvfb with `vistrel --record` and with
# `ffmpeg -f x11grab` at 15 frames a second, same codec and settings, same
# activity on the screen, and prints frames a second, CPU time per frame and
# peak memory, with ffmpeg's figures and the ratios beside ours. Each pair
# runs REPEAT times, ours and ffmpeg's in turn, and the medians are printed
# (a virtual machine's neighbours make single runs wander by 10 % or more).
# Two activities: "window", a window moving over a still desktop, and
# "whole", a full-screen picture whose every pixel changes each frame. Runs
# of two minutes or more also print our resident memory after one minute and
# just before the end (growth shows a leak).
#
#   bench/capture/record_vs_x11grab.sh [SECONDS] [CODEC...]
#   (default: 10 seconds; h264rgb h264 mjpeg dib ffvhuff)
#   ACTIVITIES="window whole"  REPEAT=3  SCREEN=1920x1080 (3840x2160 for 4K)
#   AREAS="640x480 1920x1080 3840x2160": instead of the whole screen, our CPU
#   per frame for areas of these sizes at the screen's top-left, against
#   ffmpeg's for the same areas, with the cost per megapixel.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
shift || true
codecs=("$@")
[ ${#codecs[@]} -gt 0 ] || codecs=(h264rgb h264 mjpeg dib ffvhuff)
repeat=${REPEAT:-3}
vistrel=$(realpath "${VISTREL:-build/app/vistrel}") # VISTREL: another build to measure
# shellcheck source=bench/capture/desktop.sh
source bench/capture/desktop.sh
screen_w=${SCREEN%x*}
screen_h=${SCREEN#*x}

# A full-screen picture whose hue turns all the time; shown only for "whole".
whole_screen() {
  SDL_VIDEODRIVER=x11 ffplay -v error -nostats -noborder -left 0 -top 0 -x "$screen_w" \
    -y "$screen_h" -f lavfi -i "testsrc2=size=${SCREEN}:rate=15,hue=H=2*PI*t/3" \
    >/dev/null 2>&1 &
  echo $!
}


# frames, CPU seconds, peak kB of one run
measure() {
  local out=$1
  shift
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || true
  local frames
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
    -of csv=p=0 "$out" 2>/dev/null || echo 0)
  rm -f "$out"
  read -r user sys peak <"$work/time"
  echo "$frames $(echo "$user + $sys" | bc -l) $peak"
}


# REPEAT runs of ours and ffmpeg's for one codec and area; prints
# "fps ffps ms fms vpeak fpeak rss1 rss2" as medians (memory: the largest).
compare() {
  local codec=$1 w=$2 h=$3
  : >"$work/runs"
  for _ in $(seq "$repeat"); do
    echo "- -" >"$work/rss"
    sample_memory "$seconds" &
    local sampler=$!
    read -r vf vcpu vpeak < <(measure "$work/v.avi" "$vistrel" --record "$work/v.avi" \
      --area "0,0,$w,$h" --seconds "$seconds" --codec "$codec")
    wait "$sampler" || true
    read -r rss1 rss2 <"$work/rss"
    # shellcheck disable=SC2046
    read -r ff fcpu fpeak < <(measure "$work/f.avi" ffmpeg -v error -y -f x11grab -framerate 15 \
      -video_size "${w}x${h}" -i "$DISPLAY" -t "$seconds" $(ffmpeg_codec "$codec") "$work/f.avi")
    awk -v s="$seconds" -v vf="$vf" -v vc="$vcpu" -v vp="$vpeak" -v ff="$ff" -v fc="$fcpu" \
      -v fp="$fpeak" -v r1="$rss1" -v r2="$rss2" \
      'BEGIN { printf "%f %f %f %f %f %f %s %s\n", vf / s, ff / s, vf ? vc * 1000 / vf : 0,
               ff ? fc * 1000 / ff : 0, vp / 1024, fp / 1024, r1, r2 }' >>"$work/runs"
  done
  local columns=()
  for c in 1 2 3 4; do columns+=("$(awk -v c=$c '{ print $c }' "$work/runs" | median)"); done
  for c in 5 6; do columns+=("$(awk -v c=$c '{ print $c }' "$work/runs" | sort -g | tail -1)"); done
  columns+=("$(tail -1 "$work/runs" | awk '{ print $7, $8 }')")
  echo "${columns[*]}"
}

if [ -n "${AREAS:-}" ]; then
  printf '%-8s %-10s %8s %10s %10s %7s %12s %12s\n' codec area fps ms/frame ffmpeg ratio \
    "ms/Mpixel" ffmpeg
  for codec in "${codecs[@]}"; do
    for area in $AREAS; do
      w=${area%x*} h=${area#*x}
      read -r fps _ vm fm _ _ _ _ < <(compare "$codec" "$w" "$h")
      awk -v c="$codec" -v a="$area" -v fps="$fps" -v vm="$vm" -v fm="$fm" -v px="$((w * h))" \
        'BEGIN { printf "%-8s %-10s %8.2f %10.2f %10.2f %7.2f %12.2f %12.2f\n", c, a, fps, vm, fm,
                 fm ? vm / fm : 0, vm * 1e6 / px, fm * 1e6 / px }'
    done
  done
  exit 0
fi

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
    read -r vfps ffps vm fm vp fp r1 r2 < <(compare "$codec" "$screen_w" "$screen_h")
    awk -v c="$codec" -v a="$activity" -v vfps="$vfps" -v ffps="$ffps" -v vm="$vm" -v fm="$fm" \
      -v vp="$vp" -v fp="$fp" -v r1="$r1" -v r2="$r2" \
      'BEGIN { printf "%-8s %-7s %8.2f %8.2f %10.2f %10.2f %7.2f %8.1f %8.1f %8s %8s\n",
               c, a, vfps, ffps, vm, fm, fm ? vm / fm : 0, vp, fp, r1, r2 }'
  done
  [ -z "$player" ] || kill "$player" 2>/dev/null || true
done
