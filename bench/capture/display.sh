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
