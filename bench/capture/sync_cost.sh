#!/usr/bin/env bash
# What keeping a recording recoverable costs: `vistrel --record` of the whole
# 1920 x 1080 screen of a private Xvfb with its temporary movie checkpointed
# and synced to disk once a second (as always) and with that turned off
# (VISTREL_CHECKPOINT_MS=0), same activity, one after the other. Prints
# frames a second, CPU time per frame, ticks dropped (of the 67 ms timer's
# ticks in the time recorded) and the ratios of synced to unsynced. The
# temporary movie goes to $TMPDIR (default /tmp): point it at the disk that
# matters.
#
#   bench/capture/sync_cost.sh [SECONDS] [CODEC...]   (default: 30 s; h264rgb dib)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
shift || true
codecs=("$@")
[ ${#codecs[@]} -gt 0 ] || codecs=(h264rgb dib)
vistrel=$(realpath "${VISTREL:-build/app/vistrel}") # VISTREL: another build to measure
# shellcheck source=bench/capture/desktop.sh
source bench/capture/desktop.sh

# frames and CPU seconds of one run
measure() {
  local checkpoint=$1 codec=$2
  VISTREL_CHECKPOINT_MS=$checkpoint /usr/bin/time -f "%U %S" -o "$work/time" \
    "$vistrel" --record "$work/v.avi" --area 0,0,1920,1080 --seconds "$seconds" \
    --codec "$codec" >/dev/null 2>"$work/err" || true
  local frames
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
    -of csv=p=0 "$work/v.avi" 2>/dev/null || echo 0)
  rm -f "$work/v.avi"
  read -r user sys <"$work/time"
  echo "$frames $(echo "$user + $sys" | bc -l)"
}

printf '%-8s %-9s %8s %10s %8s\n' codec sync fps ms/frame dropped
for codec in "${codecs[@]}"; do
  read -r sf scpu < <(measure 1000 "$codec")
  read -r nf ncpu < <(measure 0 "$codec")
  awk -v c="$codec" -v s="$seconds" -v sf="$sf" -v sc="$scpu" -v nf="$nf" -v nc="$ncpu" \
    'BEGIN { ticks = int(s * 1000 / 67); sm = sf ? sc * 1000 / sf : 0; nm = nf ? nc * 1000 / nf : 0;
             printf "%-8s %-9s %8.2f %10.2f %8d\n", c, "1 s", sf / s, sm, ticks - sf;
             printf "%-8s %-9s %8.2f %10.2f %8d\n", c, "off", nf / s, nm, ticks - nf;
             printf "%-8s %-9s %8.3f %10.3f\n", c, "ratio", nf ? sf / nf : 0, nm ? sm / nm : 0 }'
done
