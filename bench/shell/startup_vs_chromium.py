"""The start-up comparison behind bench/shell/startup-vs-chromium, run under a private X
display: PROBE EXPORT_DIR. Prints the medians of each kind of start and their ratios."""

import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PROBE, EXPORT_DIR = sys.argv[1], sys.argv[2]
ROUNDS = int(os.environ.get("ROUNDS", "5"))

PAINT_SCRIPT = """
  const paint = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint')
             || performance.getEntriesByType('paint')[0];
  return { first_paint_epoch_ms: performance.timeOrigin + (paint ? paint.startTime : NaN) };
"""

# Added to each page served to Chromium: posts the epoch time of the first paint.
BEACON = (b"<script>new PerformanceObserver((list) => { const e = list.getEntries()[0];"
          b" if (e) navigator.sendBeacon('/__paint', String(performance.timeOrigin + e.startTime)); })"
          b".observe({ type: 'paint', buffered: true });</script>")


class ExportServer(http.server.SimpleHTTPRequestHandler):
    paints = []
    paint_seen = threading.Event()

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=EXPORT_DIR, **kwargs)

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.send_response(204)
        self.end_headers()
        if self.path == "/__paint":
            ExportServer.paints.append(float(body))
            ExportServer.paint_seen.set()

    def do_GET(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        if path.endswith(".html") and os.path.isfile(path):
            with open(path, "rb") as f:
                page = f.read() + BEACON
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
            return
        super().do_GET()


def program_start(home):
    """Process start to first paint of the program, and its resident memory (MiB)."""
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=f"{home}/.cache", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CONFIG_HOME=f"{home}/.config", NERIO_E2E_SCENARIO="page", NERIO_E2E_SCRIPT=script_file,
               SDL_AUDIODRIVER="dummy", NERIO_E2E_READY="performance.getEntriesByType('paint').length > 0")
    start = time.time() * 1000
    out = subprocess.run([PROBE], env=env, capture_output=True, text=True, timeout=120).stdout
    paint = rss = None
    for line in out.splitlines():
        if line.startswith("RESULT ") and "first_paint_epoch_ms" in line:
            paint = float(line.split('"first_paint_epoch_ms":')[1].rstrip("}"))
        if line.startswith("RSS_KIB "):
            rss = int(line.split()[1]) / 1024
    return paint - start, rss


def chromium_start(profile, port):
    ExportServer.paint_seen.clear()
    start = time.time() * 1000
    browser = subprocess.Popen(
        ["chromium", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--no-default-browser-check", f"--user-data-dir={profile}", "--window-size=1400,900",
         f"http://127.0.0.1:{port}/start/"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not ExportServer.paint_seen.wait(120):
            raise RuntimeError("Chromium reported no paint")
        return ExportServer.paints[-1] - start
    finally:
        browser.terminate()
        browser.wait(30)


with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
    f.write(PAINT_SCRIPT)
    script_file = f.name
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ExportServer)
threading.Thread(target=server.serve_forever, daemon=True).start()
port = server.server_address[1]

results = {"program cold": [], "program warm": [], "chromium cold": [], "chromium warm": []}
memory = []
for _ in range(ROUNDS):
    home = tempfile.mkdtemp(prefix="nerio-home.")
    profile = tempfile.mkdtemp(prefix="chromium-profile.")
    try:
        for kind in ("cold", "warm"):
            paint, rss = program_start(home)
            results[f"program {kind}"].append(paint)
            memory.append(rss)
            results[f"chromium {kind}"].append(chromium_start(profile, port))
    finally:
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(profile, ignore_errors=True)
os.unlink(script_file)

median = {k: statistics.median(v) for k, v in results.items()}
print(f"rounds: {ROUNDS} (program and Chromium interleaved)")
for kind, values in results.items():
    print(f"{kind:14} start to first paint: median {median[kind]:.0f} ms (all: {', '.join(f'{v:.0f}' for v in values)})")
for kind in ("cold", "warm"):
    print(f"ratio program / Chromium, {kind}: {median['program ' + kind] / median['chromium ' + kind]:.2f}")
print(f"program resident memory after first paint: median {statistics.median(m for m in memory if m):.0f} MiB")
