# Sourced by the capture benchmarks: a private Xvfb of $SCREEN (1920x1080
# unless set; DISPLAY points at it) with a clock and a logo that crosses the
# screen back and forth, a scratch folder in $work, and everything stopped
# on exit ($pids).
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

xclock -geometry 400x400+100+100 -update 1 2>/dev/null & pids+=($!)
xlogo -geometry 300x300+0+600 2>/dev/null & pids+=($!)
sleep 1
(
  while true; do
    for x in $(seq 0 40 1600) $(seq 1600 -40 0); do
      xdotool search --name xlogo windowmove %@ "$x" 600 2>/dev/null || true
      sleep 0.05
    done
  done
) & pids+=($!)
