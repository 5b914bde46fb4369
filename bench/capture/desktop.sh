# Sourced by the capture benchmarks: the private display of display.sh
# with a clock and a logo that crosses the screen back and forth.
# shellcheck source=bench/capture/display.sh
source bench/capture/display.sh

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
