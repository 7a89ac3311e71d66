#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The defaults page in headless Chromium: it renders without a console error, its embedded data is
# the --defaults --json output, and its compare view lists exactly what a one-knot tuning changes.
"""page_check.py --sim CMD --tuned PLUGIN --work DIR --shot PNG

CMD runs sc2335-sim ('|' between the words, for an emulator in front).
PLUGIN is a plug-in built from the default tuning with one table-2 knot
changed. Exit 0: passed; 1: failed (one line says why); 77: no Chromium.
"""

import json
import os
import re
import shutil
import subprocess
import sys

KNOT_SHAPES = {"isp.apTable[2].au32Curve"}  # what the changed table-2 knot may change
IDENTITY = {"tuning.name", "tuning.sha256"}


def fail(msg):
    print("page_check: " + msg)
    sys.exit(1)


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if r.returncode != 0:
        fail("%s exited %d: %s" % (" ".join(cmd), r.returncode, r.stderr.decode(errors="replace").strip()))
    return r.stdout.decode(), r.stderr.decode(errors="replace")


def chromium(binary, work, name, *extra):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + os.path.join(work, "profile-" + name), "--enable-logging=stderr", "--v=0"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to sandbox as root
    shutil.rmtree(os.path.join(work, "profile-" + name), ignore_errors=True)
    return run([binary] + flags + list(extra))


def rendered(binary, work, page):
    """The page's DOM after its scripts ran, checked for errors."""
    dom, log = chromium(binary, work, os.path.basename(page), "--dump-dom", "file://" + page)
    console = [l for l in log.splitlines() if "CONSOLE" in l]
    if console:
        fail("%s: console output: %s" % (page, console[0]))
    status = re.search(r'data-status="([^"]*)"', dom)
    if not status or status.group(1) != "rendered":
        fail("%s: page status %s" % (page, status.group(1) if status else "missing (the scripts did not run)"))
    return dom


def leaves(v, path, out):
    """Dotted paths of every leaf, as the page computes them."""
    if isinstance(v, list) and all(not isinstance(x, (list, dict)) for x in v):
        out[path] = v
    elif isinstance(v, dict):
        for k, x in v.items():
            leaves(x, (path + "." if path else "") + k, out)
    elif isinstance(v, list):
        for i, x in enumerate(v):
            leaves(x, "%s[%d]" % (path, i), out)
    else:
        out[path] = v
    return out


def differences(a, b):
    la, lb = leaves(a, "", {}), leaves(b, "", {})
    return {p for p in set(la) | set(lb) if la.get(p) != lb.get(p)}


def listed(dom):
    box = re.search(r'<ul id="diffs">(.*?)</ul>', dom, re.S)
    return {re.sub(r"<[^>]*>", "", li).split(": ")[0] for li in re.findall(r"<li>(.*?)</li>", box.group(1), re.S)} \
        if box else set()


def main(argv):
    args = dict(zip(argv[::2], argv[1::2]))
    sim = args["--sim"].split("|")
    work, shot, tuned = os.path.abspath(args["--work"]), os.path.abspath(args["--shot"]), args["--tuned"]
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    if not binary:
        print("page_check: SKIP: no chromium; install it with scripts/ensure-packages.sh (as root)")
        return 77
    os.makedirs(work, exist_ok=True)
    page, cmp_so, cmp_json, saved = (os.path.join(work, n) for n in
                                     ("page.html", "compare.html", "compare_json.html", "tuned.json"))

    shown = json.loads(run(sim + ["--defaults", "--json"])[0])
    other_text = run(sim + ["--plugin", tuned, "--defaults", "--json"])[0]
    with open(saved, "w") as f:
        f.write(other_text)
    other = json.loads(other_text)
    if other["tuning"]["name"] != "unknown":
        fail("a plug-in of an unrecorded tuning is labelled %r" % other["tuning"]["name"])
    changed = differences(shown, other)
    if changed - IDENTITY != KNOT_SHAPES:
        fail("the one-knot tuning changes %s, not just %s" % (sorted(changed - IDENTITY), sorted(KNOT_SHAPES)))

    run(sim + ["--page", page])
    with open(page) as f:
        embedded = re.search(r'<script type="application/json" id="defaults">(.*?)</script>', f.read(), re.S)
    if not embedded or json.loads(embedded.group(1)) != shown:
        fail("the page's embedded data is not the --defaults --json output")
    rendered(binary, work, page)
    os.makedirs(os.path.dirname(shot), exist_ok=True)
    chromium(binary, work, "shot", "--window-size=1400,3200", "--screenshot=" + shot, "file://" + page)
    if not os.path.isfile(shot) or os.path.getsize(shot) < 10000:
        fail("no screenshot at " + shot)

    for out, against in ((cmp_so, tuned), (cmp_json, saved)):
        run(sim + ["--page", out, "--compare", against])
        got = listed(rendered(binary, work, out))
        if got != changed:
            fail("%s lists %s, the records differ in %s" % (out, sorted(got), sorted(changed)))
    print("page_check: passed; screenshot " + shot)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
