#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The tuning file's limits, one value just inside and one just outside each: the checker, sc2335-calibrate
# and the simulator's record check must all take the first and all refuse the second.
"""tuning_limits_test.py --calibrate CAL --probe PROBE --work DIR

Every limit of tools/tuning_limits.json is planted in turn into the default
tuning file: tools/gen_isp_tables.py --validate, sc2335-calibrate (which
reads the file as its --tuning) and awb_limits_probe (the simulator's check
of a plug-in's AWB record, on the record the file makes) give their verdicts.
sc2335-calibrate's own limits (the captures' colour temperatures, their
number) are tried on its command line too. Prints one line per case and
verdicts; exit 0 when every tool agrees with the limits, 1 otherwise."""

import copy
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GEN = os.path.join(ROOT, "tools", "gen_isp_tables.py")
with open(os.path.join(ROOT, "src", "defaults", "tuning.json")) as f:
    DEFAULT = json.load(f)


def constant(name):
    """A constant of the platform's records (include/sc2335/)."""
    folder = os.path.join(ROOT, "include", "sc2335")
    for header in sorted(os.listdir(folder)):
        with open(os.path.join(folder, header)) as f:
            m = re.search(r"#define\s+%s\s+([0-9]+)\s*$" % name, f.read(), re.M)
        if m:
            return int(m.group(1))
    raise SystemExit("no %s in include/sc2335/" % name)


with open(os.path.join(ROOT, "tools", "tuning_limits.json")) as f:
    LIMITS = {k: {m: constant(v) if isinstance(v, str) else v for m, v in node.items()}
              for k, node in json.load(f).items() if isinstance(node, dict)}


def at(*path):
    def plant(t, v):
        for k in path[:-1]:
            t = t[k]
        t[path[-1]] = v
    return plant


def row(v, fill):
    """Matrix A's first row with v first, the rest bringing it to the row sum."""
    def plant(t, _):
        t["awb"]["colour_matrices"][0]["matrix"][0] = fill(v)
    return plant


def matrices(n):
    """n identity matrices by falling temperature, one at the reference's."""
    ref = DEFAULT["awb"]["reference_colour_temperature"]
    temps = [ref + 300 * (n // 2 - k) for k in range(n)]
    one = LIMITS["matrix_row"]["sum"]
    return [{"colour_temperature": t, "matrix": [[one, 0, 0], [0, one, 0], [0, 0, one]]} for t in temps]


def count(t, n):
    t["awb"]["colour_matrices"] = matrices(n)


def cases():
    """(limit, value, planter, inside) for each limit's value and its neighbour beyond."""
    L = LIMITS
    s = L["matrix_row"]["sum"]
    first_row = DEFAULT["awb"]["colour_matrices"][0]["matrix"][0]
    table = [
        ("colour_temperature.max", L["colour_temperature"]["max"], +1, at("awb", "colour_matrices", 0,
                                                                          "colour_temperature")),
        ("colour_temperature.min", L["colour_temperature"]["min"], -1, at("awb", "colour_matrices", -1,
                                                                          "colour_temperature")),
        ("gain.max", L["gain"]["max"], +1, at("awb", "reference_gains", 0)),
        ("gain.min", L["gain"]["min"], -1, at("awb", "reference_gains", 3)),
        ("coefficient.max", L["coefficient"]["max"], +1, None),
        ("coefficient.min", L["coefficient"]["min"], -1, None),
        ("matrix_row.sum", s, +1, None),
        ("matrix_row.sum", s, -1, None),
        ("colour_matrices.max", L["colour_matrices"]["max"], +1, count),
        ("colour_matrices.min", L["colour_matrices"]["min"], -1, count),
        ("calibration_coefficient.max", L["calibration_coefficient"]["max"], +1,
         at("awb", "calibration_coefficients", 0)),
        ("calibration_coefficient.min", L["calibration_coefficient"]["min"], -1,
         at("awb", "calibration_coefficients", 0)),
        ("step.max", L["step"]["max"], +1, at("awb", "step_table", 0)),
        ("step.min", L["step"]["min"], -1, at("awb", "step_table", 0)),
        ("black_level.max", L["black_level"]["max"], +1, at("black_level", 1)),
        ("black_level.min", L["black_level"]["min"], -1, at("black_level", 2)),
    ]
    fills = {
        "coefficient.max": lambda v: [v, s - v, 0],
        "coefficient.min": lambda v: [v, (s - v) // 2, s - v - (s - v) // 2],
        "matrix_row.sum": lambda v: [v - first_row[1] - first_row[2]] + first_row[1:],
    }
    for limit, edge, beyond, plant in table:
        for value, inside in ((edge, True), (edge + beyond, False)):
            if plant is None:
                yield limit, value, row(value, fills[limit]), inside
            else:
                yield limit, value, plant, inside


# Limits of the ISP's records, which the simulator's AWB record check does not see.
ISP_ONLY = {"black_level.max", "black_level.min"}


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)


def verdicts(a, path):
    """Each tool's verdict on a tuning file: True taken, False refused."""
    gen = run([sys.executable, GEN, "--tuning", path, "--validate"]).returncode
    cal = run([a["--calibrate"], "--tuning", path, "--out", os.path.join(a["--work"], "o.json"),
                               "--name", "n", "--raw", "64x64", os.path.join(a["--work"], "3000k_1l.raw"),
                               os.path.join(a["--work"], "4000k_1l.raw")])
    sim = run([a["--probe"], path]).returncode
    cal_refused = cal.returncode == 1 and cal.stderr.startswith("sc2335-calibrate: %s: " % path)
    return {"checker": gen == 0, "calibrate": not cal_refused, "simulator": sim == 0}, (gen, cal, sim)


def command_line_cases(a):
    """sc2335-calibrate's own limits: (case, arguments, inside)."""
    L = LIMITS
    t = L["colour_temperature"]
    caps = lambda temps: [os.path.join(a["--work"], "%dk_1l.raw" % k) for k in temps]
    n = L["colour_matrices"]["max"]
    spread = lambda k: [2000 + 500 * i for i in range(k)]
    return [
        ("--temps at colour_temperature.max", ["--temps", "%d,4000" % t["max"]] + caps([3000, 4000]), True),
        ("--temps past colour_temperature.max", ["--temps", "%d,4000" % (t["max"] + 1)] + caps([3000, 4000]), False),
        ("--temps at colour_temperature.min", ["--temps", "%d,4000" % t["min"]] + caps([3000, 4000]), True),
        ("--temps past colour_temperature.min", ["--temps", "%d,4000" % (t["min"] - 1)] + caps([3000, 4000]), False),
        ("captures at colour_matrices.max", caps(spread(n)), True),
        ("captures past colour_matrices.max", caps(spread(n + 1)), False),
    ]


def main(argv):
    a = dict(zip(argv[::2], argv[1::2]))
    os.makedirs(a["--work"], exist_ok=True)
    failed = 0
    for i, (limit, value, plant, inside) in enumerate(cases()):
        tuning = copy.deepcopy(DEFAULT)
        tuning.setdefault("black_level", [260] * LIMITS["black_level"]["count"])
        plant(tuning, value)
        path = os.path.join(a["--work"], "limit%d.json" % i)
        with open(path, "w") as f:
            json.dump(tuning, f, indent=2)
        got, raw = verdicts(a, path)
        if limit in ISP_ONLY:
            del got["simulator"]
        wrong = [tool for tool, ok in got.items() if ok != inside]
        print("%-28s %12d %-7s %s" % (limit, value, "inside" if inside else "outside",
                                     " ".join("%s %s" % (k, "takes" if v else "refuses") for k, v in got.items())))
        if wrong:
            failed += 1
            print("  disagrees with the limit: %s (checker %d; calibrate %d %s; simulator %d)"
                  % (", ".join(wrong), raw[0], raw[1].returncode, raw[1].stderr.strip(), raw[2]))
    for case, args, inside in command_line_cases(a):
        r = run([a["--calibrate"], "--tuning", os.path.join(ROOT, "src", "defaults", "tuning.json"),
                                 "--out", os.path.join(a["--work"], "o.json"), "--name", "n", "--raw", "64x64"] + args)
        took = r.returncode != 2
        print("%-40s calibrate %s" % (case, "takes" if took else "refuses"))
        if took != inside or (took and r.returncode != 1):
            failed += 1
            print("  disagrees with the limit: exit %d: %s" % (r.returncode, r.stderr.strip()))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
