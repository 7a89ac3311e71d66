#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The calibration report's page in headless Chromium: it renders without a console error, shows every
# illuminant with its 24 patches, and each patch's CIEDE2000 is the JSON report's; a screenshot is kept.
"""page_check.py --calibrate BIN --fixture MAKE_FIXTURE --tuning FILE --work DIR --shot PNG

Exit 0: passed; 1: failed (one line says why); 77: no Chromium."""

import json
import os
import re
import shutil
import subprocess
import sys


def fail(msg):
    print("page_check: " + msg)
    sys.exit(1)


def run(cmd, cwd=None):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if r.returncode != 0:
        fail("%s exited %d: %s" % (" ".join(cmd), r.returncode, r.stderr.decode(errors="replace").strip()))
    return r.stdout.decode(), r.stderr.decode(errors="replace")


def chromium(binary, work, name, *extra):
    profile = os.path.join(work, "profile-" + name)
    shutil.rmtree(profile, ignore_errors=True)
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile, "--enable-logging=stderr",
             "--v=0"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to sandbox as root
    return run([binary] + flags + list(extra))


def main(argv):
    a = dict(zip(argv[::2], argv[1::2]))
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    if not binary:
        print("page_check: SKIP: no chromium; install it with scripts/ensure-packages.sh (as root)")
        return 77
    work, shot = os.path.abspath(a["--work"]), os.path.abspath(a["--shot"])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    run([a["--fixture"], work, "1280", "720"])
    caps = ["2570k_200l.raw", "3213k_300l.raw", "5232k_800l.raw", "7783k_800l.raw"]
    run([os.path.abspath(a["--calibrate"]), "--tuning", os.path.abspath(a["--tuning"]), "--out", "tuned.json",
         "--name", "page-check", "--raw", "1280x720", "--dark", "dark.raw", "--report", "report"] + caps, cwd=work)
    page = os.path.join(work, "report.html")
    with open(os.path.join(work, "report.json")) as f:
        rep = json.load(f)
    dom, log = chromium(binary, work, "dom", "--dump-dom", "file://" + page)
    console = [l for l in log.splitlines() if "CONSOLE" in l]
    if console:
        fail("console output: " + console[0])
    if 'data-status="rendered"' not in dom:
        fail("the page did not render")
    sections = re.findall(r'<section class="illuminant" data-temp="(\d+)">(.*?)</section>', dom, re.S)
    if [int(t) for t, _ in sections] != [c["colour_temperature"] for c in rep["captures"]]:
        fail("the page shows %s, the report has %s" % ([t for t, _ in sections],
                                                        [c["colour_temperature"] for c in rep["captures"]]))
    for (temp, body), cap in zip(sections, rep["captures"]):
        shown = re.findall(r'data-id="([A-D]0[1-6])" data-de="([0-9.]+)"', body)
        want = [(p["id"], "%.2f" % p["after"]) for p in cap["patches"] if p["used"]]
        if shown != want or len(re.findall(r'class="patch', body)) != 24:
            fail("%s K: the patches shown %s are not the report's %s" % (temp, shown, want))
        swatches = re.findall(r'background: ?(#[0-9a-f]{6})', body)
        if len(swatches) != 48:
            fail("%s K: %d swatches, wanted 48 (reference and corrected per patch)" % (temp, len(swatches)))
    os.makedirs(os.path.dirname(shot), exist_ok=True)
    chromium(binary, work, "shot", "--window-size=1100,2600", "--screenshot=" + shot, "file://" + page)
    if not os.path.isfile(shot) or os.path.getsize(shot) < 10000:
        fail("no screenshot at " + shot)
    print("page_check: passed; screenshot " + shot)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
