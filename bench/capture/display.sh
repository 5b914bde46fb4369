# Sourced by the benchmarks: a private Xvfb of $SCREEN (1920x1080 unless
# set; DISPLAY points at it), a scratch folder in $work, and everything in
# $pids stopped (and $work removed) on exit.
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
