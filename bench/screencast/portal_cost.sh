#!/usr/bin/env bash
# CPU per frame of recording the screen through the desktop portal's screen
# cast, against recording an X display of the same size, and against
# GStreamer's own PipeWire consumer of the same cast (pipewiresrc ! fakesink,
# which only receives the frames). Each records 1280x800 for SECONDS while a
# player changes the whole screen, so that every frame is new; vistrel writes
# uncompressed frames (codec dib), the same work on both paths besides the
# grab. CPU is the consumer's own user and system time; the compositor's and
# the portal's are not counted.
#
#   bench/screencast/portal_cost.sh [SECONDS]   (default: 10)
#   VISTREL=path: another build of the program
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
vistrel=${VISTREL:-$(realpath build/app/vistrel)}
gst_helper=$(realpath bench/screencast/portal_gst.py)
work=$(mktemp -d /tmp/vportal-XXXXXX)
chmod 755 "$work"
desk=$work/desktop
cleanup() {
  [ -n "${player:-}" ] && kill "$player" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  bash scripts/wayland-desktop stop "$desk" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
play="ffplay -loglevel quiet -an -noborder -left 0 -top 0 -x 1280 -y 800 -f lavfi testsrc2=size=1280x800:rate=30"

# The X11 path: Xvfb of the same size.
Xvfb :$((90 + RANDOM % 100)) -screen 0 1280x800x24 -displayfd 3 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
$play >/dev/null 2>&1 &
player=$!
sleep 1
/usr/bin/time -f "%U %S" -o "$work/x11.time" "$vistrel" --record "$work/x11.avi" \
  --area 0,0,1280,800 --seconds "$seconds" --codec dib >/dev/null 2>&1
kill "$player"
player=
x11_frames=$(ffprobe -v error -select_streams v -show_entries stream=nb_frames -of csv=p=0 "$work/x11.avi")
rm -f "$work/x11.avi"

# The portal path: a headless sway, the player on its XWayland.
bash scripts/wayland-desktop start "$desk" >/dev/null
# The desktop's user may not reach the build (a checkout under /root).
vistrel=$(bash scripts/wayland-desktop reach "$desk" "$vistrel")
gst_helper=$(bash scripts/wayland-desktop reach "$desk" "$gst_helper")
run() { bash scripts/wayland-desktop run "$desk" sh -c "$1"; }
run "$play >/dev/null 2>&1 & echo \$! >$desk/home/player.pid"
sleep 1
run "/usr/bin/time -f '%U %S' -o $desk/home/portal.time $vistrel --record $desk/home/portal.avi \
  --area 0,0,1280,800 --seconds $seconds --codec dib >/dev/null 2>&1"
portal_frames=$(ffprobe -v error -select_streams v -show_entries stream=nb_frames -of csv=p=0 "$desk/home/portal.avi")
rm -f "$desk/home/portal.avi"
run "/usr/bin/time -f '%U %S' -o $desk/home/gst.time timeout -s INT $seconds python3 $gst_helper \
  gst-launch-1.0 -v pipewiresrc fd={fd} path={node} do-timestamp=true ! video/x-raw,format=BGRx ! \
  fakesink silent=false >$desk/home/gst.log 2>&1" || true
gst_frames=$(grep -c 'chain   \*\*\*\*\*\*\*' "$desk/home/gst.log" || true)
run "kill \$(cat $desk/home/player.pid)" || true

python3 - "$work/x11.time" "$x11_frames" "$desk/home/portal.time" "$portal_frames" \
  "$desk/home/gst.time" "$gst_frames" "$seconds" <<'PY'
import sys
def cpu(path):
    for line in open(path):
        parts = line.split()
        if len(parts) == 2:
            try:
                return float(parts[0]) + float(parts[1])
            except ValueError:
                pass
    return float("nan")
rows = [("vistrel, X11 (Xvfb)", cpu(sys.argv[1]), int(sys.argv[2])),
        ("vistrel, portal (sway)", cpu(sys.argv[3]), int(sys.argv[4])),
        ("pipewiresrc ! fakesink", cpu(sys.argv[5]), int(sys.argv[6]))]
print("1280x800, %s s each, a screen that changes every frame" % sys.argv[7])
for name, seconds, frames in rows:
    print("%-24s %5d frames  %6.2f s CPU  %6.2f ms per frame"
          % (name, frames, seconds, 1000 * seconds / max(frames, 1)))
x11, portal, gst = (1000 * s / max(f, 1) for _, s, f in rows)
print("portal / X11: %.2f   portal / pipewiresrc: %.2f" % (portal / x11, portal / gst))
PY
