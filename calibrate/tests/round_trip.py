#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The calibration's round trip: the virtual camera captures the chart under the shipped matrices' four
# colour temperatures, sc2335-calibrate fits them, a plug-in is built from the tuning it writes, and that
# plug-in's AWB record, as sc2335-sim --defaults --json shows it, holds the new values. Checked against the
# sensor model: noise-free, its matrices within quantisation and a mean CIEDE2000 of at most 0.5; with
# noise at the AE's exposure, a mean of at most 1.0, a maximum of at most 3.0 and gains within 1 %; the
# black level from a dark frame exact to the code; the chart found at other places, sizes and turns. On the
# spectral sensor, which no 3x3 fits exactly: each light's mean CIEDE2000 at most 0.1 above the optimal
# 3x3's and the gains within 1.2 % of the ideal ones. With strong colour shading and flat fields, the mean
# within 0.1 of the unshaded calibration's; without them, the report's warning.
"""round_trip.py --sim SIM --calibrate BIN --model MODEL_VALUES --source DIR --cmake CMAKE [--generator G]
                 --work DIR [--jobs N]"""

import json
import os
import re
import shutil
import subprocess
import sys
import time

TEMPS = [2570, 3213, 5232, 7783]
# Bright enough for the noise-free set; the noisy set dim, so that the AE
# raises the gains and with them the read noise.
LUX = 300
DIM_LUX = 50
# Other places, sizes and turns of the chart: centre x, y, width, clockwise degrees.
PLACES = ["640,400,700,30", "1300,620,820,-30", "960,540,1500,-12"]
# The matrix's own step, 1/256, and as much again for the capture's whole
# codes: noise-free, each patch is rounded to a code (D06's blue at 2570 K
# is about 46 codes, so 1 %), which the 2570 K blue row (4.4 x blue) carries
# into its coefficients.
MATRIX_SLACK = 2.0
# The spectral sensor under blackbody, daylight and fluorescent light; calibrate's mean CIEDE2000 against
# the optimal 3x3's, and its gains against the ideal (a perfect white's). The chart's greys are not
# spectrally flat (the white falls from 0.9 to 0.2 below 420 nm), which the sensor and the eye weigh
# differently: the gains the chart gives stay up to 1 % from a perfect white's.
# Two runs: a fluorescent light beside daylight of about its colour temperature breaks the rise of the
# gains with the temperature that the channels gate holds to.
SPECTRAL = [["2856", "4000", "6500"], ["F8", "F1"]]
SPECTRAL_DE_SLACK = 0.1
SPECTRAL_GAIN_SLACK = 0.012
# Strong colour shading about an off-centre axis, the captures exposed lower to leave the correction headroom.
SHADING = ["--lens-shading", "0.9", "--colour-shading", "1.1,0.9", "--lens-axis", "1010,500"]
SHADING_TEMPS = [3213, 5232]
ENV = dict(os.environ)


def fail(msg):
    print("round_trip: FAILED: " + msg)
    sys.exit(1)


def run(cmd, cwd=None):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, env=ENV)
    if r.returncode != 0:
        fail("%s exited %d: %s" % (" ".join(cmd), r.returncode, r.stderr.decode(errors="replace").strip()[-2000:]))
    return r.stdout.decode()


def capture(sim, folder, temp, *extra, lux=LUX, target=32):
    os.makedirs(folder, exist_ok=True)
    out = run(sim + ["--scene", "chart", "--illuminant", str(temp), "--lux", str(lux), "--target", str(target),
                     "--frames", "30", "--every", "0", "--capture", folder + "/"] + list(extra))
    gain = re.search(r"analogue gain: .*= ([0-9.]+x)", out)
    return os.path.join(folder, "%sk_%dl.dng" % (temp, lux)), gain.group(1) if gain else "?"


def calibrate(args, work, name, captures, *extra):
    out = os.path.join(work, name)
    run([args["--calibrate"], "--tuning", os.path.join(args["--source"], "src/defaults/tuning.json"),
         "--out", out + ".json", "--name", name, "--report", out + "-report", "--before", "identity"]
        + list(extra) + captures)
    with open(out + "-report.json") as f:
        return out + ".json", json.load(f)


def main(argv):
    args = dict(zip(argv[::2], argv[1::2]))
    sim = [os.path.abspath(args["--sim"])]
    work = os.path.abspath(args["--work"])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # Under LeakSanitizer (the host-asan build): libtiff 4.5 keeps a few
    # bytes of the EXIF directory's field table that TIFFClose does not free,
    # which is the library's, not the capture's.
    supp = os.path.join(work, "lsan.supp")
    with open(supp, "w") as f:
        f.write("leak:libtiff.so\n")
    ENV["LSAN_OPTIONS"] = "suppressions=" + supp + ":" + ENV.get("LSAN_OPTIONS", "")
    t0 = time.time()
    model = json.loads(run([args["--model"], "--temps", ",".join(map(str, TEMPS)), "--places", ";".join(PLACES)]))
    lines = []

    # Noise-free: the model's matrices within quantisation, mean dE <= 0.5.
    clean = [capture(sim, work + "/clean", t, "--noise-free")[0] for t in TEMPS]
    _, rep = calibrate(args, work, "clean", clean)
    for c in rep["captures"]:
        t = c["colour_temperature"]
        m = model["model"][str(t)]
        dev = max(abs(c["matrix"][r][k] - 256 * m["matrix"][r][k]) for r in range(3) for k in range(3))
        if dev > MATRIX_SLACK:
            fail("noise-free %d K: matrix %s, the model's %s: %.2f/256 apart" % (t, c["matrix"], m["matrix"], dev))
        if c["delta_e_after"]["mean"] > 0.5:
            fail("noise-free %d K: mean CIEDE2000 %.3f > 0.5" % (t, c["delta_e_after"]["mean"]))
        lines.append("noise-free %d K: CIEDE2000 mean %.3f max %.3f; matrix at most %.2f/256 from the model's"
                     % (t, c["delta_e_after"]["mean"], c["delta_e_after"]["max"], dev))

    # With the model's noise at the AE's exposure, and a dark frame.
    shots = [capture(sim, work + "/noisy", t, "--seed", str(t), lux=DIM_LUX) for t in TEMPS]
    noisy = [s[0] for s in shots]
    gains = dict(zip(TEMPS, (s[1] for s in shots)))
    capture(sim, work + "/dark", 5232, "--dark", "--seed", "7", lux=DIM_LUX)
    dark = os.path.join(work, "dark", "dark_5232k_%dl.dng" % DIM_LUX)
    tuned, rep = calibrate(args, work, "noisy", noisy, "--dark", dark)
    for c in rep["captures"]:
        t = c["colour_temperature"]
        m = model["model"][str(t)]
        e = c["delta_e_after"]
        if e["mean"] > 1.0 or e["max"] > 3.0:
            fail("with noise %d K: CIEDE2000 mean %.3f (<= 1.0), max %.3f (<= 3.0)" % (t, e["mean"], e["max"]))
        for i, ch in enumerate("R Gr Gb B".split()):
            if abs(c["gains_exact"][i] / m["gains"][i] - 1) > 0.01:
                fail("with noise %d K: gain %s %.5f, the model's %.5f" % (t, ch, c["gains_exact"][i], m["gains"][i]))
        if any(round(b) != 260 or abs(b - 260) > 0.5 for b in c["black_level"]) or "dark" not in c["black_level_from"]:
            fail("with noise %d K: black level %s (%s), wanted 260 from the dark frame"
                 % (t, c["black_level"], c["black_level_from"]))
        lines.append("with noise (%d lux, analogue gain %s) %d K: CIEDE2000 mean %.3f max %.3f; gains R %.4f B %.4f, "
                     "model R %.4f B %.4f; black %s from the dark frame" % (DIM_LUX, gains[t], t, e["mean"], e["max"],
                                                                           c["gains_exact"][0],
                                                       c["gains_exact"][3], m["gains"][0], m["gains"][3],
                                                       " ".join("%.2f" % b for b in c["black_level"])))

    # The chart found at other places, sizes and turns.
    for i, place in enumerate(PLACES):
        caps = [capture(sim, "%s/place%d" % (work, i), t, "--chart", place, "--seed", str(i))[0] for t in (3213, 5232)]
        _, prep = calibrate(args, work, "place%d" % i, caps)
        for c in prep["captures"]:
            for got, want in zip(c["corner_patch_centres"], model["corners"][i]):
                if c["chart"] != "found" or abs(got[0] - want[0]) > 1.5 or abs(got[1] - want[1]) > 1.5:
                    fail("chart at %s: A01/A06/D06/D01 found at %s, placed at %s"
                         % (place, c["corner_patch_centres"], model["corners"][i]))
        lines.append("chart at %s (x, y, width, turn): found, corner patches within 1.5 px" % place)

    # The spectral sensor: each light calibrated against the chart it renders, beside the optimal 3x3.
    every = [l for group in SPECTRAL for l in group]
    oracle = json.loads(run([args["--model"], "--temps", "5232", "--places", PLACES[0], "--spectral",
                           ",".join(every)]))["spectral"]
    chart = os.path.join(work, "spectral.cie")
    done = []
    for i, group in enumerate(SPECTRAL):
        caps = [capture(sim, work + "/spectral", light, "--sensor-model", "spectral", "--noise-free", "--write-chart",
                        chart)[0].replace("%sk_" % light, "%dk_" % oracle[light]["kelvin"]) for light in group]
        done += calibrate(args, work, "spectral%d" % i, caps, "--reference", chart)[1]["captures"]
    by_temp = {oracle[l]["kelvin"]: l for l in every}
    lines.append("spectral sensor, noise-free: light, optimal 3x3's mean/max CIEDE2000, calibrate's mean/max, gains")
    for c in done:
        light = by_temp[c["colour_temperature"]]
        o, e = oracle[light], c["delta_e_after"]
        if e["mean"] > o["mean"] + SPECTRAL_DE_SLACK:
            fail("spectral %s: mean CIEDE2000 %.3f, the optimal 3x3's %.3f" % (light, e["mean"], o["mean"]))
        dev = max(abs(c["gains_exact"][i] / o["gains"][i] - 1) for i in (0, 3))
        if dev > SPECTRAL_GAIN_SLACK:
            fail("spectral %s: gains %s, the ideal %s" % (light, c["gains_exact"], o["gains"]))
        lines.append("  %-6s (%d K): optimum %.2f / %.2f, calibrate %.2f / %.2f; gains within %.2f %%"
                     % (light, c["colour_temperature"], o["mean"], o["max"], e["mean"], e["max"], 100 * dev))

    # Colour shading: with flat fields as good as unshaded, without them a warning.
    plain = [capture(sim, work + "/unshaded", t, "--seed", str(t), target=20)[0] for t in SHADING_TEMPS]
    shaded = [capture(sim, work + "/shaded", t, "--seed", str(t), *SHADING, target=20)[0] for t in SHADING_TEMPS]
    flats = []
    for t in SHADING_TEMPS:
        capture(sim, work + "/flats", t, "--seed", str(t + 1), "--flat", *SHADING)
        flats += ["--flat", os.path.join(work, "flats", "flat_%dk_%dl.dng" % (t, LUX))]
    _, plain_rep = calibrate(args, work, "unshaded", plain)
    _, bare_rep = calibrate(args, work, "shaded", shaded)
    _, flat_rep = calibrate(args, work, "flats", shaded, *flats)
    if not bare_rep.get("lens_shading", {}).get("warning"):
        fail("shaded without flat fields: no lens-shading warning in the report")
    for p, b, f in zip(plain_rep["captures"], bare_rep["captures"], flat_rep["captures"]):
        gap = f["delta_e_after"]["mean"] - p["delta_e_after"]["mean"]
        if abs(gap) > 0.1:
            fail("shading with flat fields %d K: mean CIEDE2000 %.3f, unshaded %.3f"
                 % (p["colour_temperature"], f["delta_e_after"]["mean"], p["delta_e_after"]["mean"]))
        lines.append("shading 0.9 (R 1.1, B 0.9) %d K: mean CIEDE2000 unshaded %.2f, without flats %.2f (warned), "
                     "with flats %.2f" % (p["colour_temperature"], p["delta_e_after"]["mean"],
                                          b["delta_e_after"]["mean"], f["delta_e_after"]["mean"]))

    # A plug-in built from the noisy calibration, its AWB record read back.
    with open(tuned) as f:
        awb = json.load(f)["awb"]
    build = os.path.join(work, "tuned")
    run([args["--cmake"], "-S", args["--source"], "-B", build, "-G", args.get("--generator", "Unix Makefiles"),
         "-DSC2335_TUNING=" + tuned,
         "-DSC2335_BUILD_TESTS=OFF", "-DSC2335_BUILD_BENCHMARKS=OFF", "-DSC2335_BUILD_EXAMPLES=OFF",
         "-DSC2335_BUILD_SIM=OFF", "-DSC2335_ABI_CHECK=OFF", "-DSC2335_INSTALL=OFF"])
    run([args["--cmake"], "--build", build, "--target", "sc2335", "-j", args.get("--jobs", "2")])
    rec = json.loads(run(sim + ["--plugin", os.path.join(build, "libsc2335.so"), "--defaults", "--json"]))["awb"]
    table = rec["stColorMatrixTable"]
    got = {
        "reference_colour_temperature": rec["u16RefColorTemp"],
        "reference_gains": rec["au16RefWbGain"],
        "colour_matrices": [{"colour_temperature": e["u16ColorTemp"],
                             "matrix": [[round(v * 256) for v in row] for row in e["au16Coef_factor"]]}
                            for e in table["astMatrix"][:table["u16Count"]]],
        "calibration_coefficients": rec["as32WbCalibCoef"],
        "step_table": rec["stWbStepTable"]["au8Value"],
    }
    if got != awb:
        fail("the tuned plug-in's AWB record %s is not the calibration's %s" % (json.dumps(got), json.dumps(awb)))
    lines.append("tuned plug-in: its AWB record holds the calibration (reference %d K, gains %s, %d matrices)"
                 % (awb["reference_colour_temperature"], awb["reference_gains"], len(awb["colour_matrices"])))
    for l in lines:
        print("round_trip: " + l)
    print("round_trip: passed in %.0f s" % (time.time() - t0))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
