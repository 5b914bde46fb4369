#!/usr/bin/env bash
# The save into each kind of file, timed against its peers on the same
# recordings: a 1080p recording with sound (the default codec, h264rgb) of
# SECONDS (600 by default) saved as MP4, WebM and Matroska, one in 4:2:0
# H.264 (the h264 codec) saved as MP4 (its picture copied) and Matroska,
# and one of 20 seconds saved as GIF. Each conversion's wall time and CPU
# time (user + system) is printed beside `cp` of the AVI (and a sync of the
# copy, as the save syncs what it wrote) and beside the
# ffmpeg command line that makes the same file with the same settings, with
# the ratios. The AVIs are read once before each run, so every run reads
# from memory, as a save right after the recording does.
#
#   bench/vfw/convert_vs_ffmpeg.sh [SECONDS]
#   (build first: TARGETS="vistrel vfw_convert_bench" bash scripts/build)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
vistrel=$(realpath build/app/vistrel)
convert=$(realpath build/bench/vfw/vfw_convert_bench)
# shellcheck source=bench/capture/desktop.sh
source bench/capture/desktop.sh
sound=$work/sound
bash scripts/sound-server start "$sound" >/dev/null
export PULSE_SERVER="unix:$sound/native"
trap 'bash scripts/sound-server stop "$sound" >/dev/null 2>&1 || true; cleanup' EXIT
bash scripts/sound-server tone "$sound" 440 $((2 * seconds + 120)) >/dev/null

record() { # NAME CODEC SECONDS
  TMPDIR=$work "$vistrel" --record "$work/$1.avi" --area 0,0,1920,1080 --seconds "$3" \
    --codec "$2" --audio 48000,16,2 >/dev/null 2>"$work/$1.log"
}
echo "recording ${seconds} s of 1080p with sound (h264rgb, then h264) and 20 s for GIF..."
record rgb h264rgb "$seconds"
record yuv h264 "$seconds"
record clip h264rgb 20

# Runs a command after reading its input into memory; prints "wall cpu".
measure() { # INPUT COMMAND...
  local input=$1
  shift
  cat "$input" >/dev/null
  rm -f "$work"/out.* "$work"/pal.png
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; return 1; }
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$work/time"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.2f" : "-"), a / b }'; }

row() { # LABEL OURS PEER-LABEL PEER
  read -r ow oc <<<"$2"
  read -r pw pc <<<"$4"
  printf "%-28s %8.2f %8.2f   %-16s %8.2f %8.2f   %6s %6s\n" "$1" "$ow" "$oc" "$3" "$pw" "$pc" \
    "$(ratio "$ow" "$pw")" "$(ratio "$oc" "$pc")"
}

quiet=(-y -v error -nostdin)
mp4_video=(-c:v libx264 -preset veryfast -crf 23 -bf 0 -pix_fmt yuv420p -colorspace bt470bg
  -color_range tv)
mp4_audio=(-c:a aac -b:a 128k)
webm=(-c:v libvpx-vp9 -crf 28 -b:v 0 -deadline realtime -cpu-used 8 -row-mt 1 -pix_fmt yuv420p
  -colorspace bt470bg -color_range tv -c:a libopus -b:a 96k -ar 48000)
use='[0:v][1:v]paletteuse=dither=sierra2_4a:diff_mode=rectangle'

for name in rgb yuv clip; do
  printf "%-6s %s, %s MB\n" "$name.avi" "$(ffprobe -v error -show_entries format=duration \
    -of csv=p=0 "$work/$name.avi") s" "$(($(stat -c %s "$work/$name.avi") >> 20))"
done
echo
printf "%-28s %8s %8s   %-16s %8s %8s   %6s %6s\n" "save as" "wall s" "cpu s" "peer" "wall s" \
  "cpu s" "wall x" "cpu x"
# The save syncs the new file to disk before it takes its name: so does the copy.
cp_rgb=$(measure "$work/rgb.avi" sh -c "cp '$work/rgb.avi' '$work/out.avi' && sync '$work/out.avi'")
cp_yuv=$(measure "$work/yuv.avi" sh -c "cp '$work/yuv.avi' '$work/out.avi' && sync '$work/out.avi'")
ours=$(measure "$work/rgb.avi" "$convert" "$work/rgb.avi" "$work/out.mkv")
row "Matroska (h264rgb)" "$ours" "cp, sync" "$cp_rgb"
row "" "$ours" "ffmpeg -c copy" "$(measure "$work/rgb.avi" ffmpeg "${quiet[@]}" -i "$work/rgb.avi" \
  -c copy "$work/out.mkv")"
ours=$(measure "$work/yuv.avi" "$convert" "$work/yuv.avi" "$work/out.mkv")
row "Matroska (h264)" "$ours" "cp, sync" "$cp_yuv"
ours=$(measure "$work/yuv.avi" "$convert" "$work/yuv.avi" "$work/out.mp4")
row "MP4, picture copied (h264)" "$ours" "cp, sync" "$cp_yuv"
row "" "$ours" "ffmpeg" "$(measure "$work/yuv.avi" ffmpeg "${quiet[@]}" -i "$work/yuv.avi" \
  -c:v copy "${mp4_audio[@]}" -movflags +faststart "$work/out.mp4")"
ours=$(measure "$work/rgb.avi" "$convert" "$work/rgb.avi" "$work/out.mp4")
row "MP4, encoded (h264rgb)" "$ours" "ffmpeg" "$(measure "$work/rgb.avi" ffmpeg "${quiet[@]}" \
  -i "$work/rgb.avi" "${mp4_video[@]}" "${mp4_audio[@]}" -movflags +faststart "$work/out.mp4")"
row "" "$ours" "cp, sync" "$cp_rgb"
ours=$(measure "$work/rgb.avi" "$convert" "$work/rgb.avi" "$work/out.webm")
row "WebM (h264rgb)" "$ours" "ffmpeg" "$(measure "$work/rgb.avi" ffmpeg "${quiet[@]}" \
  -i "$work/rgb.avi" "${webm[@]}" "$work/out.webm")"
ours=$(measure "$work/clip.avi" "$convert" "$work/clip.avi" "$work/out.gif")
two_pass=(sh -c "ffmpeg ${quiet[*]} -i '$work/clip.avi' -vf palettegen=stats_mode=full \
  '$work/pal.png' && ffmpeg ${quiet[*]} -i '$work/clip.avi' -i '$work/pal.png' -lavfi '$use' \
  '$work/out.gif'")
row "GIF, 20 s (h264rgb)" "$ours" "ffmpeg 2 passes" "$(measure "$work/clip.avi" "${two_pass[@]}")"
row "" "$ours" "ffmpeg 1 pass" "$(measure "$work/clip.avi" ffmpeg "${quiet[@]}" \
  -i "$work/clip.avi" -lavfi \
  "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=sierra2_4a:diff_mode=rectangle" \
  "$work/out.gif")"
