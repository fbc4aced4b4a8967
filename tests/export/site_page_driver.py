#!/usr/bin/env python3
"""Drives headless Chromium over its DevTools pipe (--remote-debugging-pipe) for the tests and the
benchmark of the exported web page. Standard library only.

Usage: site_page_driver.py PAGE.html < steps.json > results.json

steps.json is a list; each step is one of
  {"open": "q=*.mp3&type=wildcard"}  load file://PAGE#<that> afresh, wait until the page is ready
                                     and its search has ended; gives {"ms": load-to-end time,
                                     "page_ms": from navigation to the disc list, as the page
                                     measured it, ...}; "without": "Name" removes
                                     that global before the page runs (for good),
                                     "state": ..., "hits": [{"name","disc","kind","path"}]}
  {"eval": "JS expression"}          gives the value (promises are awaited)
  {"type": "text"}                   types into the focused element, then waits for the search
  {"viewport": [390, 844, 2]}        the page's width, height and pixel ratio from now on (a
                                     width under 800 is a phone's); load the page afterwards
  {"screenshot": "out.png"}          saves a screenshot
Every result also carries "requests": the URLs the page asked for that are not the page itself
(it must ask for none). Exit status 0 unless the browser could not be driven; 77 when no
Chromium is installed.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    def __init__(self, exe, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def wire():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        args = [exe, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--no-first-run",
                "--disable-default-apps", "--disable-extensions", "--mute-audio", "--disable-dev-shm-usage",
                "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=1200,900"]
        self.proc = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=wire,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.buffer = b""
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page.enable", "Runtime.enable", "Network.enable"):
            self.call(domain, session=True)

    def send(self, method, params=None, session=False):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(msg).encode() + b"\0")
        return self.next_id

    def read(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(raw)

    def call(self, method, params=None, session=False):
        want = self.send(method, params, session)
        while True:
            msg = self.read()
            if msg.get("id") == want:
                if "error" in msg:
                    raise RuntimeError(method + ": " + json.dumps(msg["error"]))
                return msg.get("result", {})
            if "method" in msg:
                self.events.append(msg)

    def evaluate(self, expr):
        r = self.call("Runtime.evaluate", {"expression": expr, "awaitPromise": True, "returnByValue": True},
                      session=True)
        if "exceptionDetails" in r:
            raise RuntimeError("script failed: " + json.dumps(r["exceptionDetails"])[:500])
        return r["result"].get("value")

    def wait_for(self, expr, timeout=60.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.evaluate(expr):
                return True
            time.sleep(0.01)
        return False

    def close(self):
        try:
            self.send("Browser.close")
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()
            self.proc.wait()


READY = ("document.body && document.body.dataset.ready === 'true' && "
         "['done','error'].includes(document.getElementById('results').dataset.state)")
HITS = ("Array.from(document.querySelectorAll('#results > li'), li => ({name: li.dataset.name, "
        "disc: li.dataset.disc, kind: li.dataset.kind || 'entry', path: li.dataset.path}))")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    exe = find_chromium()
    if exe is None:
        print("chromium is not installed", file=sys.stderr)
        return 77
    page = os.path.abspath(sys.argv[1])
    url = "file://" + page
    steps = json.load(sys.stdin)
    out = []
    with tempfile.TemporaryDirectory() as profile:
        b = Browser(exe, profile)
        try:
            for step in steps:
                b.events.clear()
                r = {}
                if "open" in step:
                    b.call("Page.navigate", {"url": "about:blank"}, session=True)
                    if "without" in step:  # a browser without this global
                        b.call("Page.addScriptToEvaluateOnNewDocument",
                               {"source": "delete window." + step["without"]}, session=True)
                    b.wait_for("document.readyState === 'complete'")
                    start = time.monotonic()
                    b.call("Page.navigate", {"url": url + ("#" + step["open"] if step["open"] else "")},
                           session=True)
                    ok = b.wait_for(READY, step.get("timeout", 60))
                    r["ms"] = round((time.monotonic() - start) * 1000)
                    r["ready"] = ok
                    r["page_ms"] = b.evaluate("Number(document.body && document.body.dataset.readyMs)")
                    r["state"] = b.evaluate("document.getElementById('results').dataset.state || ''")
                    r["count"] = b.evaluate("document.getElementById('count').textContent")
                    r["hits"] = b.evaluate(HITS)
                elif "eval" in step:
                    r["value"] = b.evaluate(step["eval"])
                elif "type" in step:
                    start = time.monotonic()
                    b.call("Input.insertText", {"text": step["type"]}, session=True)
                    b.wait_for("document.getElementById('results').dataset.state === 'running' || "
                               "document.querySelector('#results > li') !== null", 5)
                    b.wait_for("document.querySelector('#results > li') !== null || " + READY, 60)
                    r["first_ms"] = round((time.monotonic() - start) * 1000)
                    b.wait_for(READY, 120)
                    r["done_ms"] = round((time.monotonic() - start) * 1000)
                    r["hits"] = b.evaluate("document.querySelectorAll('#results > li').length")
                elif "viewport" in step:
                    width, height, scale = step["viewport"]
                    b.call("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": scale,
                            "mobile": width < 800}, session=True)
                elif "screenshot" in step:
                    shot = b.call("Page.captureScreenshot", {"format": "png"}, session=True)
                    with open(step["screenshot"], "wb") as f:
                        f.write(base64.b64decode(shot["data"]))
                    r["saved"] = step["screenshot"]
                r["requests"] = [e["params"]["request"]["url"] for e in b.events
                                 if e.get("method") == "Network.requestWillBeSent"
                                 and not e["params"]["request"]["url"].startswith(("file://", "about:", "blob:", "data:"))]
                out.append(r)
        finally:
            b.close()
    json.dump(out, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
