#!/usr/bin/env python3
"""Plays a movie in a real browser: headless Chromium loads a page with a
<video> of the file (served from 127.0.0.1 with byte ranges), seeks to each
time given, draws the picture to a canvas and posts the colour at its centre
and the duration back here. Prints that answer as JSON; exits 1 when the
browser gave none within the time allowed.

  browser_play.py FILE TIME...
"""
import http.server
import json
import os
import shutil
import signal
import socketserver
import subprocess
import sys
import tempfile
import threading

movie, times = sys.argv[1], [float(t) for t in sys.argv[2:]]
name = os.path.basename(movie)
answer = {}
answered = threading.Event()

PAGE = """<!doctype html><html><body>
<video id="v" muted preload="auto" src="/%(name)s"></video><canvas id="c"></canvas>
<script>
const times = %(times)s, v = document.getElementById('v'), c = document.getElementById('c');
const out = {colours: [], duration: null, error: null};
const post = () => fetch('/result', {method: 'POST', body: JSON.stringify(out)});
v.onerror = () => { out.error = 'media error ' + (v.error && v.error.code); post(); };
// 'seeked' can come before the picture at the new time is ready to draw
// (seen on a loaded machine): wait for that picture to be presented too.
const seek = t => new Promise(done => {
  let seeked = false, shown = false;
  const ready = () => { if (seeked && shown) done(); };
  const watch = () => v.requestVideoFrameCallback((now, frame) => {
    if (Math.abs(frame.mediaTime - t) < 0.2) { shown = true; ready(); } else watch();
  });
  watch();
  v.onseeked = () => { seeked = true; ready(); };
  v.currentTime = t;
});
v.onloadeddata = async () => {
  out.duration = v.duration;
  c.width = v.videoWidth; c.height = v.videoHeight;
  const g = c.getContext('2d');
  for (const t of times) {
    await seek(t);
    g.drawImage(v, 0, 0);
    const p = g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data;
    out.colours.push([p[0], p[1], p[2]]);
  }
  post();
};
</script></body></html>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/":
            body = (PAGE % {"name": name, "times": json.dumps(times)}).encode()
            self.send(200, "text/html", body)
            return
        if self.path != "/" + name:
            self.send(404, "text/plain", b"")
            return
        with open(movie, "rb") as f:
            data = f.read()
        kind = {"mp4": "video/mp4", "webm": "video/webm"}.get(name.rsplit(".", 1)[-1], "video/x-msvideo")
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes="):
            first, _, last = wanted[6:].partition("-")
            first = int(first or 0)
            last = int(last) if last else len(data) - 1
            self.send(206, kind, data[first:last + 1],
                      {"Content-Range": "bytes %d-%d/%d" % (first, last, len(data))})
        else:
            self.send(200, kind, data)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        answer.update(json.loads(body))
        self.send(200, "text/plain", b"")
        answered.set()

    def send(self, status, kind, body, extra=None):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Accept-Ranges", "bytes")
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
profile = tempfile.mkdtemp(prefix="vistrel-chromium-")
browser = subprocess.Popen(
    ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu",
     "--disable-background-networking", "--disable-component-update", "--disable-sync",
     "--no-first-run", "--user-data-dir=" + profile,
     "http://127.0.0.1:%d/" % server.server_address[1]],
    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
try:
    got = answered.wait(90)
finally:
    os.killpg(browser.pid, signal.SIGKILL)
    browser.wait()
    server.shutdown()
    shutil.rmtree(profile, ignore_errors=True)
print(json.dumps(answer))
sys.exit(0 if got else 1)
