#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The calibration report's page in headless Chromium at 1400 and 400 px: no console error, nothing wider than
# the window, every illuminant with its 24 patches (each patch's CIEDE2000 the JSON report's), both
# thumbnails of each capture with its 24 sampled squares, the charts drawn; a screenshot at each width.
"""page_check.py --calibrate BIN --fixture MAKE_FIXTURE --tuning FILE --work DIR --shots DIR

Chromium is driven as the defaults page's test drives it (sim/tests/page_check.py).
Exit 0: passed; 1: failed (one line says why); 77: no Chromium."""

import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim", "tests"))
from page_check import Browser, checked, fail  # noqa: E402  (the defaults page's driver)

WIDTHS = (1400, 400)
CAPTURES = ["2570k_200l.raw", "3213k_300l.raw", "5232k_800l.raw", "7783k_800l.raw"]


def run(cmd, cwd=None):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if r.returncode != 0:
        fail("%s exited %d: %s" % (" ".join(cmd), r.returncode, r.stderr.decode(errors="replace").strip()))
    return r.stdout.decode()


def check_dom(page, rep):
    with open(page, encoding="utf-8") as f:
        dom = f.read()
    sections = re.findall(r'<section class="illuminant" data-temp="(\d+)">(.*?)</section>', dom, re.S)
    if [int(t) for t, _ in sections] != [c["colour_temperature"] for c in rep["captures"]]:
        fail("the page shows %s, the report has %s" % ([t for t, _ in sections],
                                                        [c["colour_temperature"] for c in rep["captures"]]))
    for (temp, body), cap in zip(sections, rep["captures"]):
        shown = re.findall(r'data-id="([A-D]0[1-6])" data-de="([0-9.]+)"', body)
        want = [(p["id"], p["after"]) for p in cap["patches"] if p["used"]]
        # The page's two decimals of the JSON's four (which may round the other way at a half).
        if [i for i, _ in shown] != [i for i, _ in want] or \
                any(abs(float(v) - w) > 0.0051 for (_, v), (_, w) in zip(shown, want)) or \
                len(re.findall(r'class="patch', body)) != 24:
            fail("%s K: the patches shown %s are not the report's %s" % (temp, shown, want))
        thumbs = re.findall(r'<svg class="thumb".*?</svg>', body, re.S)
        if len(thumbs) != 2 or any(len(re.findall(r'<polygon class="sq', t)) != 24 for t in thumbs) or \
                any('href="data:image/png;base64,' not in t for t in thumbs):
            fail("%s K: wanted two PNG thumbnails with 24 sampled squares each, got %d" % (temp, len(thumbs)))
        gates = re.findall(r'<tr data-gate="([a-z-]+)">', body)
        if gates != [g["gate"] for g in cap["gates"]]:
            fail("%s K: the gates' table %s, the report's %s" % (temp, gates, [g["gate"] for g in cap["gates"]]))


def main(argv):
    a = dict(zip(argv[::2], argv[1::2]))
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    if not binary:
        print("page_check: SKIP: no chromium; install it with scripts/ensure-packages.sh (as root)")
        return 77
    work, shots = os.path.abspath(a["--work"]), os.path.abspath(a["--shots"])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.makedirs(shots, exist_ok=True)
    run([a["--fixture"], work, "1280", "720"])
    run([os.path.abspath(a["--calibrate"]), "--tuning", os.path.abspath(a["--tuning"]), "--out", "tuned.json",
         "--name", "page-check", "--raw", "1280x720", "--dark", "dark.raw", "--report", "report"] + CAPTURES, cwd=work)
    page = os.path.join(work, "report.html")
    with open(os.path.join(work, "report.json")) as f:
        rep = json.load(f)
    check_dom(page, rep)
    browser = Browser(binary, os.path.join(work, "profile"))
    try:
        for width in WIDTHS:
            state = checked(browser, page, width, os.path.join(shots, "calibrate-page-%d.png" % width))
            if int(state.get("thumbs", 0)) != 2 * len(rep["captures"]):
                fail("at %d px: %s thumbnails drawn, wanted %d" % (width, state.get("thumbs"), 2 * len(rep["captures"])))
            if int(state.get("charts", 0)) != 2 * len(rep["captures"]) + 1:
                fail("at %d px: %s charts drawn, wanted %d" % (width, state.get("charts"), 2 * len(rep["captures"]) + 1))
    finally:
        browser.close()
    print("page_check: passed at %s px; screenshots in %s" % (" and ".join(map(str, WIDTHS)), shots))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
