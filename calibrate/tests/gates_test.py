#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The capture gates, each both ways, on the virtual camera's captures as a bench gets them wrong: turned a
# quarter, a half and three quarters (read and fitted as upright), mirrored, read in the wrong Bayer order,
# with the corners off, clipped, dim, noisy, too small, partly outside the frame and dark. A refusal is one
# line naming the capture, the gate and the measured value against its limit, status 1 and nothing written
# (a chart not found: only the search picture); a limit moved with --gate lets the capture through and the
# report says so.
"""gates_test.py --calibrate BIN --fixture MAKE_FIXTURE --tuning FILE --work DIR"""

import json
import os
import re
import shutil
import subprocess
import sys

W, H = 960, 540
CAPTURES = ["2570k_200l.raw", "3213k_300l.raw", "5232k_800l.raw", "7783k_800l.raw"]


def turn(corners, k):
    """The corners named k places round: A01's given for A06's and so on, as for a chart turned k quarters."""
    c = corners.split(",")
    return ",".join(c[2 * k:] + c[:2 * k])


def shift(corners, d):
    """The corners with A01 and D06 moved d pixels towards the chart's centre."""
    c = [float(v) for v in corners.split(",")]
    c[0] += d
    c[1] += d
    c[4] -= d
    c[5] -= d
    return ",".join("%.1f" % v for v in c)


# name, fixture case, extra options (CORNERS: the fixture's corners), exit status, what stderr must hold
# (a refusal: the gate and the measured words), the turn read (of the chart, or of the corners given).
CASES = [
    ("upright", "good", [], 0, None, 0),
    ("turned 90", "turn90", [], 0, None, 90),
    ("turned 180", "turn180", [], 0, None, 180),
    ("turned 270", "turn270", [], 0, None, 270),
    ("mirrored", "mirrored", [], 1, r"refused by the orientation gate: the chart is seen mirrored", None),
    ("orientation limit raised", "good", ["--gate", "orientation=0.9999"], 1,
     r"refused by the orientation gate: read at 0 degrees", None),
    ("wrong Bayer order", "good", ["--bayer", "BGGR"], 1, r"refused by the channels gate: ", None),
    ("corners given", "good", ["--corners", "CORNERS"], 0, None, 0),
    ("corners given turned", "good", ["--corners", "CORNERS/2"], 0, None, 180),
    ("corners off", "good", ["--corners", "CORNERS+20"], 1,
     r"refused by the placement gate: the square sampled in [A-D]0[1-6] spreads", None),
    ("corners off, placement moved", "good", ["--corners", "CORNERS+20", "--gate", "placement=1000",
                                              "--gate", "fit-max=100", "--gate", "fit-mean=100"], 0, None, 0),
    ("clipped", "clipped", [], 1, r"refused by the clipped gate: \d+ patches clipped \(.*D01.*\) \(\d+, limit at most 0\): expose again", None),
    ("dim", "dim", [], 1, r"refused by the white gate: the white patch D01 at [0-9.]+ % of the range \(0\.\d+, limit at least 0\.25\)", None),
    ("dim, white moved", "dim", ["--gate", "white=0.05"], 0, None, 0),
    ("noisy", "noisy", [], 1, r"refused by the snr gate: the mean of [A-D]0[1-6] over \d+ pixels", None),
    ("fit ceiling lowered", "good", ["--gate", "fit-mean=0.01"], 1, r"refused by the fit-mean gate: mean CIEDE2000", None),
    ("fit-max lowered", "good", ["--gate", "fit-max=0.05"], 1, r"refused by the fit-max gate: largest CIEDE2000 [0-9.]+ at", None),
    ("coverage raised", "good", ["--gate", "coverage=25"], 1, r"refused by the coverage gate: 24 of 24 patches used", None),
    ("too small", "small", [], 1, r"chart not found: too small: ", None),
    ("partly outside", "outside", [], 1, r"chart not found: partly outside the frame: ", None),
    ("dark", "dark", [], 1, r"chart not found: too dark: the brightest 1 % of the frame at [0-9.]+ % of the range", None),
    ("no chart", "good", ["GREY"], 1, r"grey.raw: chart not found: no grid: ", None),
    ("validation capture", "good", ["--check", "CHECK"], 0, None, 0),
    ("validation capture mirrored", "good", ["--check", "CHECK-MIRRORED"], 1,
     r"mirrored/4000k_500l.raw: refused by the orientation gate: the chart is seen mirrored", None),
]


def fail(msg):
    print("gates_test: FAILED: " + msg)
    sys.exit(1)


def main(argv):
    a = dict(zip(argv[::2], argv[1::2]))
    work = os.path.abspath(a["--work"])
    shutil.rmtree(work, ignore_errors=True)
    fixtures = {}
    for fx in sorted({c[1] for c in CASES}):
        d = os.path.join(work, "fx", fx)
        os.makedirs(d)
        r = subprocess.run([a["--fixture"], d, str(W), str(H), fx], stdout=subprocess.PIPE, check=True)
        fixtures[fx] = (d, r.stdout.decode().strip())
    rows = []
    matrices = {}
    for name, fx, extra, want_rc, want_err, want_turn in CASES:
        d, corners = fixtures[fx]
        case = os.path.join(work, re.sub(r"[^a-z0-9]+", "-", name))
        os.makedirs(case)
        opts = []
        for o in extra:
            opts.append(shift(corners, 20) if o == "CORNERS+20" else turn(corners, 2) if o == "CORNERS/2"
                        else corners if o == "CORNERS" else os.path.join(d, "4000k_500l.raw") if o == "CHECK"
                        else os.path.join(fixtures["mirrored"][0], "4000k_500l.raw") if o == "CHECK-MIRRORED" else o)
        caps = [os.path.join(d, c) for c in CAPTURES]
        if "GREY" in opts:
            opts.remove("GREY")
            caps[-1] = os.path.join(d, "grey.raw")
            opts += ["--temps", "2570,3213,5232,7783"]
        cmd = [a["--calibrate"], "--tuning", a["--tuning"], "--out", "t.json", "--name", "gates", "--raw",
               "%dx%d" % (W, H), "--dark", os.path.join(d, "dark.raw")] + opts + caps
        r = subprocess.run(cmd, cwd=case, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        err = r.stderr.decode(errors="replace")
        left = sorted(os.listdir(case))
        where = "%s: %s" % (name, " ".join(cmd[1:]))
        if r.returncode != want_rc:
            fail("%s: status %d, wanted %d: %s" % (where, r.returncode, want_rc, err.strip()))
        if want_rc != 0:
            if err.count("\n") != 1 or not re.search(want_err, err):
                fail("%s: wanted one line matching %r, got %r" % (where, want_err, err))
            found = "chart not found" in err
            if left != (["t-report-search.pgm"] if found else []):
                fail("%s: refused, but wrote %s" % (where, left))
            rows.append((name, r.returncode, err.split(": ", 2)[2].strip()))
            continue
        with open(os.path.join(case, "t-report.json")) as f:
            rep = json.load(f)
        for c in rep["captures"]:
            if c["turn"] != want_turn:
                fail("%s: %s read at %d degrees, wanted %d" % (where, c["file"], c["turn"], want_turn))
            bad = [g for g in c["gates"] if not g["passed"]]
            if bad or len(c["gates"]) != 9:
                fail("%s: %s: the report's gates %s" % (where, c["file"], c["gates"]))
            moved = sorted(g["gate"] for g in c["gates"] if g["moved"])
            want_moved = sorted(o.split("=")[0] for o in opts if "=" in o)
            if moved != want_moved:
                fail("%s: the report records %s moved, wanted %s" % (where, moved, want_moved))
        matrices[name] = [c["matrix"] for c in rep["captures"]]
        if "--check" in opts:
            v = rep["validation"][0]
            if v["colour_temperature"] != 4000 or "3213 K and 5232 K" not in v["matrix_from"] or \
                    v["delta_e"]["mean"] > 1.0:
                fail("%s: the validation capture scored %s" % (where, v))
        g = {x["gate"]: x for x in rep["captures"][0]["gates"]}
        rows.append((name, 0, "passed; orientation %.3f, fit-mean %.2f" % (g["orientation"]["value"],
                                                                          g["fit-mean"]["value"])))
    # A turned chart is fitted as the upright one is: its matrices within a few 1/256 (the quarter turns
    # stand a smaller chart, to fit the frame, so more noise).
    for name in ("turned 90", "turned 180", "turned 270", "corners given", "corners given turned"):
        for m, up in zip(matrices[name], matrices["upright"]):
            off = max(abs(x - y) for rm, ru in zip(m, up) for x, y in zip(rm, ru))
            if off > 12:
                fail("%s: a matrix %s is %d/256 from the upright chart's %s" % (name, m, off, up))
    for name, rc, what in rows:
        print("  %-30s %d  %s" % (name, rc, what))
    print("gates_test: passed, %d cases" % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
