#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The defaults page in headless Chromium at 1400 and 400 px: no console error, nothing wider than the window,
# the compare view of a one-knot tuning naming its key, its table and the points, hostile names kept as text.
"""page_check.py --sim CMD --before PLUGIN --after PLUGIN --colour PLUGIN --work DIR --shots DIR

CMD runs sc2335-sim ('|' between the words, for an emulator in front).
The before plug-in is built from the default tuning, the after one from it
with knot 7 of table 3 changed, the colour one with row 0 of colour matrix 1
changed. Chromium is driven over its DevTools pipe, so
that the viewport is exactly the width asked for. Screenshots land in the
shots folder as page-1400.png, page-400.png, compare-1400.png, compare-400.png.
Exit 0: passed; 1: failed (one line says why); 77: no Chromium.
"""

import html.parser
import json
import os
import re
import select
import shutil
import subprocess
import sys
import base64

KNOT = "table3.knots[7]: [64, 981] \u2192 [64, 1000]"
TABLE = "isp.apTable[3].au16Curve"
COLOUR_KEY = "awb.colour_matrices[1].matrix[0]: [480, -198, -26] \u2192 [472, -190, -26]"
COLOUR = "awb.stColorMatrixTable.astMatrix[1].au16Coef"
COLOUR_LINE = "colour matrix at 5232 K (1/256) %s: 2 values differ at row 0, columns 0\u20131, largest change -8 at row 0, column 0" % COLOUR
IDENTITY = {"tuning.name", "tuning.sha256"}
DERIVED = re.compile(r"_(us|gain|dB|fps|factor)$")  # decoded beside a field: the page lists the field
WIDTHS = (1400, 400)
# What the tooltip says over the after side's point of the knot HOVER_KEY ('' when no chart has it).
HOVER_KEY = "table3.knots[7]"
HOVER = """() => {
  for (const chart of [...document.querySelectorAll('canvas')].map(c => Chart.getChart(c)).filter(Boolean))
    for (const [d, set] of chart.data.datasets.entries()) {
      const i = set.data.findIndex(p => p && p.key === '%s');
      if (i < 0) continue;
      chart.tooltip.setActiveElements([{ datasetIndex: d, index: i }], { x: 0, y: 0 });
      chart.update();
      return chart.tooltip.body.map(b => b.lines.join(' ')).join(' | ');
    }
  return '';
}""" % HOVER_KEY


def fail(msg):
    print("page_check: " + msg)
    sys.exit(1)


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if r.returncode != 0:
        fail("%r exited %d: %s" % (cmd, r.returncode, r.stderr.decode(errors="replace").strip()))
    return r.stdout.decode(errors="replace")


class Browser:
    """Headless Chromium over --remote-debugging-pipe (fd 3 in, fd 4 out)."""

    def __init__(self, binary, profile):
        to_chrome, self.w = os.pipe()
        self.r, from_chrome = os.pipe()
        shutil.rmtree(profile, ignore_errors=True)
        flags = ["--headless", "--disable-gpu", "--remote-debugging-pipe", "--no-first-run", "--disable-quic",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--hide-scrollbars", "--user-data-dir=" + profile]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to sandbox as root

        def fds():  # copies first: either pipe end may already be 3 or 4
            a, b = os.dup(to_chrome), os.dup(from_chrome)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.proc = subprocess.Popen([binary] + flags, preexec_fn=fds, pass_fds=(3, 4),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_chrome)
        os.close(from_chrome)
        self.buf, self.next_id, self.events = b"", 0, []

    def _read(self):
        while b"\0" not in self.buf:
            if not select.select([self.r], [], [], 120)[0]:
                fail("Chromium did not answer over its DevTools pipe in 120 s")
            chunk = os.read(self.r, 1 << 20)
            if not chunk:
                fail("Chromium closed its DevTools pipe")
            self.buf += chunk
        msg, self.buf = self.buf.split(b"\0", 1)
        return json.loads(msg)

    def call(self, method, session=None, **params):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params}
        if session:
            msg["sessionId"] = session
        os.write(self.w, json.dumps(msg).encode() + b"\0")
        while True:
            m = self._read()
            if m.get("id") == self.next_id:
                if "error" in m:
                    fail("%s: %s" % (method, m["error"]))
                return m.get("result", {})
            self.events.append(m)

    def wait(self, method):
        for i, m in enumerate(self.events):
            if m.get("method") == method:
                del self.events[i]
                return m
        while True:
            m = self._read()
            if m.get("method") == method:
                return m
            self.events.append(m)

    def open(self, url, width):
        """The page at url in a viewport width px wide: its state, its console errors and the session."""
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        s = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.call(domain + ".enable", s)
        self.call("Emulation.setDeviceMetricsOverride", s, width=width, height=900, deviceScaleFactor=1, mobile=False)
        self.events = [m for m in self.events if m.get("sessionId") != s]
        self.call("Page.navigate", s, url=url)
        self.wait("Page.loadEventFired")
        state = self.call("Runtime.evaluate", s, returnByValue=True, expression=(
            "JSON.stringify(Object.assign({scripts: document.scripts.length, text: document.body.innerText, "
            "hover: typeof Chart === 'undefined' ? '' : (%s)()}, document.documentElement.dataset))" % HOVER))
        errors = []
        for m in self.events:
            p = m.get("params", {})
            if m.get("sessionId") != s:
                continue
            if m.get("method") == "Runtime.consoleAPICalled" and p.get("type") in ("error", "warning", "assert"):
                errors.append(" ".join(str(a.get("value", a.get("description", ""))) for a in p.get("args", [])))
            elif m.get("method") == "Runtime.exceptionThrown":
                errors.append(p["exceptionDetails"].get("text", "exception"))
            elif m.get("method") == "Log.entryAdded" and p["entry"].get("level") == "error":
                errors.append(p["entry"].get("text", ""))
        return json.loads(state["result"]["value"]), errors, s

    def shot(self, session, width, height, path):
        self.call("Emulation.setDeviceMetricsOverride", session, width=width, height=min(height, 16000),
                  deviceScaleFactor=1, mobile=False)
        png = self.call("Page.captureScreenshot", session, format="png", captureBeyondViewport=True,
                        clip={"x": 0, "y": 0, "width": width, "height": min(height, 16000), "scale": 1})
        with open(path, "wb") as f:
            f.write(base64.b64decode(png["data"]))

    def close(self):
        try:
            self.call("Browser.close")
        except (SystemExit, OSError):
            pass
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def checked(browser, page, width, shot=None):
    """The page's state at one width, after the checks every page passes."""
    url = "file://" + page
    state, errors, s = browser.open(url, width)
    if errors:
        fail("%s at %d px: console error: %s" % (page, width, errors[0]))
    if state.get("status") != "rendered":
        fail("%s at %d px: page status %s" % (page, width, state.get("status", "missing (the scripts did not run)")))
    if shot:
        browser.shot(s, width, int(state["height"]), shot)
    # Everything unfolded, too, must fit.
    unfolded, errors, _ = browser.open(url + "#open", width)
    for st in (state, unfolded):
        if int(st["window"]) != width or int(st["width"]) > width or "wide" in st:
            fail("%s at %d px: the document is %s px wide in a %s px window (%s)" %
                 (page, width, st["width"], st["window"], st.get("wide", "")))
    return state


def leaves(v, path, out):
    """Dotted paths of every field (lists of numbers or of lists count as one), as the page computes them."""
    if isinstance(v, dict):
        for k, x in v.items():
            leaves(x, (path + "." if path else "") + k, out)
    elif isinstance(v, list) and any(isinstance(x, dict) or x is None for x in v):
        for i, x in enumerate(v):
            leaves(x, "%s[%d]" % (path, i), out)
    else:
        out[path] = v
    return out


class Parts(html.parser.HTMLParser):
    """The page's script elements, with their text."""

    def __init__(self):
        super().__init__()
        self.scripts, self.inside = [], None

    def handle_starttag(self, tag, attrs):
        if tag == "script":
            self.inside = dict(attrs).get("id", "")
            self.scripts.append([self.inside, ""])

    def handle_endtag(self, tag):
        if tag == "script":
            self.inside = None

    def handle_data(self, data):
        if self.inside is not None:
            self.scripts[-1][1] += data


def scripts(path):
    p = Parts()
    with open(path, encoding="utf-8") as f:
        p.feed(f.read())
    return p.scripts


def knot_change(before, after):
    """What the page must say of table 3: the changed points, the largest change and where."""
    a, b = after["isp"]["apTable"][3]["au16Curve"], before["isp"]["apTable"][3]["au16Curve"]
    pts = [i for i in range(len(a)) if a[i] != b[i]]
    big = max(pts, key=lambda i: abs(a[i] - b[i]))
    return "%d values differ at points %d\u2013%d, largest change %+d at point %d" % (
        len(pts), pts[0], pts[-1], a[big] - b[big], big)


def plugin_json(sim, plugin, name):
    d = json.loads(run(sim + ["--plugin", plugin, "--defaults", "--json"]))
    if d["tuning"]["name"] != name:
        fail("%s reads as tuning %r, not %r" % (plugin, d["tuning"]["name"], name))
    return d


def differences(a, b):
    la, lb = leaves(a, "", {}), leaves(b, "", {})
    return {p for p in set(la) | set(lb) if la.get(p) != lb.get(p) and not DERIVED.search(p)} - IDENTITY


def check_compare(state, page, key, line, changed):
    """The compare page names the one key that changed, says what it did to the table, lists that table only."""
    text = "\n" + state["text"].replace("\r", "") + "\n"
    if "\n%s\n" % key not in text or "1 key of the tuning file" not in text:
        fail("%s does not name the one changed key as %s" % (page, key))
    if line not in text:
        fail("%s does not say of the table: %s" % (page, line))
    if key == KNOT and state["hover"] != "table3.knots[7]: [64, 1000] (after)":
        fail("%s: the hover over the changed knot says %r" % (page, state["hover"]))
    listed = set(json.loads(state.get("paths", "[]")))
    if listed != changed:
        fail("%s lists %s, the records differ in %s" % (page, sorted(listed), sorted(changed)))


def main(argv):
    args = dict(zip(argv[::2], argv[1::2]))
    sim = args["--sim"].split("|")
    work, shots = os.path.abspath(args["--work"]), os.path.abspath(args["--shots"])
    before_so, after_so = os.path.abspath(args["--before"]), os.path.abspath(args["--after"])
    colour_so = os.path.abspath(args["--colour"])
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    if not binary:
        print("page_check: SKIP: no chromium; install it with scripts/ensure-packages.sh (as root)")
        return 77
    os.makedirs(work, exist_ok=True)
    os.makedirs(shots, exist_ok=True)
    at = lambda n: os.path.join(work, n)

    # Neither changed plug-in is a tuning this build records: each is named by its file's note. The colour
    # plug-in differs from the default one only in its colour section: it reads as its own only if the colour
    # data count in telling the tuning (else it passes for the default).
    before = plugin_json(sim, before_so, "default")
    after, colour = plugin_json(sim, after_so, "one-knot"), plugin_json(sim, colour_so, "one-colour")
    with open(at("before.json"), "w") as f:
        json.dump(before, f)
    changed = differences(after, before)
    if changed != {TABLE} or differences(colour, before) != {COLOUR}:
        fail("the fixtures change %s and %s, not just %s and %s" %
             (sorted(changed), sorted(differences(colour, before)), TABLE, COLOUR))
    want = "table3: 1025-point curve %s: %s" % (TABLE, knot_change(before, after))

    browser = Browser(binary, at("profile"))
    try:
        # The page of one plug-in: its data is the --defaults --json output.
        out = run(sim + ["--plugin", before_so, "--page", at("page.html")])
        if out.strip() != "[sim] page written to " + at("page.html"):
            fail("--page printed %r, not where the page went" % out)
        data = dict(scripts(at("page.html")))
        if json.loads(data["defaults"]) != before:
            fail("the page's embedded data is not the --defaults --json output")
        for w in WIDTHS:
            hover = checked(browser, at("page.html"), w, os.path.join(shots, "page-%d.png" % w))["hover"]
            if hover != "table3.knots[7]: [64, 981]":
                fail("page.html: the hover over a knot of table 3 says %r" % hover)

        # Compared with the before plug-in, with its saved JSON, and the other way round.
        for name, cmd in (("compare.html", ["--plugin", after_so, "--compare", before_so]),
                          ("compare_json.html", ["--plugin", after_so, "--compare", at("before.json")]),
                          ("compare_after.html", ["--plugin", before_so, "--compare", after_so, "--compare-after"])):
            run(sim + cmd + ["--page", at(name)])
            for w in WIDTHS:
                shot = os.path.join(shots, "compare-%d.png" % w) if name == "compare.html" else None
                check_compare(checked(browser, at(name), w, shot), name, KNOT, want, changed)
        run(sim + ["--plugin", colour_so, "--compare", before_so, "--page", at("colour.html")])
        for w in WIDTHS:
            check_compare(checked(browser, at("colour.html"), w), "colour.html", COLOUR_KEY, COLOUR_LINE, {COLOUR})

        # Hostile names stay text: the plug-in's path and a compared file's name (no '/' in a name).
        hostile = at("q\"'<script>alert(1)<!--\n$(x)\\\udcff")
        shutil.copyfile(after_so, os.fsencode(hostile + ".so"))
        shutil.copyfile(at("before.json"), os.fsencode(hostile + ".json"))
        page = at("hostile.html")
        run([os.fsencode(a) for a in sim + ["--plugin", hostile + ".so", "--page", page, "--compare", hostile + ".json"]])
        parts = scripts(page)
        if [i for i, _ in parts] != ["", "", "defaults", "compare", "sides", ""]:
            fail("the page of hostile names has the script elements %s" % [i for i, _ in parts])
        sides = json.loads(dict(parts)["sides"])
        shown = os.fsencode(hostile).decode("utf-8", errors="replace")
        if sides["main"]["label"] != shown + ".so" or sides["other"]["label"] != shown + ".json":
            fail("the page carries the names as %r and %r" % (sides["main"]["label"], sides["other"]["label"]))
        state = checked(browser, page, 1400)
        if state["scripts"] != 6 or "<script>alert(1)<!--" not in state["text"]:
            fail("the hostile names did not stay text in the rendered page")
        check_compare(state, page, KNOT, want, changed)
    finally:
        browser.close()
    print("page_check: passed; screenshots in " + shots)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
