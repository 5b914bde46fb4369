# Sourced by the benchmarks: a private Xvfb of $SCREEN (1920x1080 unless
# set; DISPLAY points at it), a scratch folder in $work, and everything in
# $pids stopped (and $work removed) on exit; and what the benchmarks share.
SCREEN=${SCREEN:-1920x1080}
work=$(mktemp -d)
fifo=$work/display
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${SCREEN}x24" -nolisten tcp 3>"$fifo" 2>/dev/null &
pids=($!)
cleanup() { kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
read -r number <"$fifo"
export DISPLAY=":$number"

# Our resident memory (MB) after one minute and five seconds before the end
# of a recording of LENGTH seconds into $work/v.avi, into $work/rss ("- -"
# for recordings shorter than two minutes).
sample_memory() {
  local length=$1 pid="" rss1=- rss2=-
  if [ "$length" -ge 120 ]; then
    for _ in $(seq 50); do
      pid=$(pgrep -n -f "vistrel --record $work/v.avi") && break
      sleep 0.1
    done
    sleep 60
    rss1=$(awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status" 2>/dev/null || echo -)
    sleep $((length - 65))
    rss2=$(awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status" 2>/dev/null || echo -)
  fi
  echo "$rss1 $rss2" >"$work/rss"
}

# The options that give ffmpeg's encoder the codec and settings ours has
# for CODEC (our default qualities: 8000 is q scale 8, crf 23).
ffmpeg_codec() {
  case $1 in
  dib) echo "-c:v rawvideo -pix_fmt bgr24" ;;
  h264rgb) echo "-c:v libx264rgb -preset ultrafast -tune zerolatency -qp 0" ;;
  ffvhuff) echo "-c:v ffvhuff -pix_fmt rgb24" ;;
  utvideo) echo "-c:v utvideo -pix_fmt gbrp" ;;
  ffv1) echo "-c:v ffv1 -level 3 -threads 2 -pix_fmt bgr0" ;;
  zmbv) echo "-c:v zmbv -pix_fmt bgr0" ;;
  # Our default quality (8000) is q scale 8.
  mjpeg) echo "-c:v mjpeg -q:v 8 -pix_fmt yuvj420p" ;;
  h264) echo "-c:v libx264 -preset ultrafast -tune zerolatency -crf 23 -pix_fmt yuv420p" ;;
  mpeg4) echo "-c:v mpeg4 -q:v 8 -pix_fmt yuv420p" ;;
  esac
}

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
