#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Broken tuning files fail the generator with their one line each; a tuned plug-in holds its file's AWB section.
"""tuning_file_test.py WORK_DIR                        broken files: one line each, nothing written
tuning_file_test.py --record SIM PLUGIN TUNING      the plug-in's AWB record holds TUNING's awb section
                                                    (SIM: the simulator, '|' between emulator words)
exit 0: passed, 1: failed, one line per failed case"""

import copy
import json
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GEN = os.path.join(ROOT, "tools", "gen_isp_tables.py")
with open(os.path.join(ROOT, "src", "defaults", "tuning.json")) as f:
    DEFAULT = json.load(f)


def setitem(path, value):
    def change(t):
        for k in path[:-1]:
            t = t[k]
        t[path[-1]] = value
    return change


def remove(path):
    def change(t):
        for k in path[:-1]:
            t = t[k]
        del t[path[-1]]
    return change


# (case, change to the default file, the one line after "FILE: ")
CASES = [
    ("non-monotone curve", setitem(["table11", "knots", 3], [64, 700]),
     "table11.knots[3][1]: knot values must not fall, got 700"),
    ("segment no longer sums", setitem(["table0", "knots", 3], [50, 200]),
     "table0.knots[3]: steps growing from 8 must add up to the rise 184 from the knot before, got [50, 200]"),
    ("wrong type", setitem(["table2", "knots", 3, 1], "11691"),
     'table2.knots[3][1]: must be an integer, got "11691"'),
    ("missing key", remove(["table7", "bottom_edge"]), "table7.bottom_edge: missing key"),
    ("shape broken", setitem(["table2", "knots", 5, 2], 0),
     "table2.knots[5]: steps must shrink strictly within a segment (point, step before, step), got [10, 1469, 1469]"),
    ("matrix row does not keep white", setitem(["awb", "colour_matrices", 1, "matrix", 2], [-78, -197, 532]),
     "awb.colour_matrices[1].matrix[2]: each row must sum to 256 (1.0), so that white stays white; it sums to "
     "257, got [-78, -197, 532]"),
    ("coefficient past sign-magnitude", setitem(["awb", "colour_matrices", 0, "matrix", 0], [33000, -32744, 0]),
     "awb.colour_matrices[0].matrix[0][0]: must fit a sign-magnitude coefficient, -32767 to 32767, got 33000"),
    ("matrices out of order", setitem(["awb", "colour_matrices", 2, "colour_temperature"], 5232),
     "awb.colour_matrices[2].colour_temperature: entries must stand in strictly falling colour temperature, "
     "after 5232, got 5232"),
    ("reference temperature without a matrix", setitem(["awb", "reference_colour_temperature"], 5000),
     "awb.reference_colour_temperature: must be the colour temperature of one of the colour matrices "
     "[7783, 5232, 3213, 2570], got 5000"),
    ("no colour matrix", setitem(["awb", "colour_matrices"], []),
     "awb.colour_matrices: must hold 1 to 7 entries, got []"),
    ("gain out of range", setitem(["awb", "reference_gains", 3], 4096),
     "awb.reference_gains[3]: must lie in 64 to 4095, got 4096"),
    ("black level at the white level", setitem(["black_level", 2], 4095),
     "black_level[2]: must lie in the sensor's 12-bit range and below its white level 4095, 0 to 4094, got 4095"),
    ("black level of three channels", setitem(["black_level"], [260, 260, 260]),
     "black_level: must hold 4 values, got [260, 260, 260]"),
    ("name unsafe in the package files", setitem(["name"], 'a"b'),
     "name: must be 1 to 64 letters, digits, '.', '_' or '-', starting with a letter or digit, got \"a\\\"b\""),
]


with open(os.path.join(ROOT, "src", "defaults", "tuning.json"), "rb") as f:
    DEFAULT_TEXT = f.read()

# (case, the default file's bytes changed, the one line after "FILE: "; None: accepted)
RAW_CASES = [
    ("key written twice", lambda b: b.replace(b'  "name": "default",', b'  "name": "a",\n  "name": "default",'),
     "name: key written twice, at line 3 column 3 and at line 4 column 3"),
    ("nested too deep", lambda b: b.replace(b'"name"', b'"x": ' + b"[" * 65 + b"]" * 65 + b', "name"'),
     "line 3 column 71: must not nest deeper than 64 levels"),
    ("lone surrogate", lambda b: b.replace(b'"SPDX', b'"\\udc00SPDX'),
     "license: must not hold a lone surrogate escape (\\ud800 to \\udfff)"),
    ("name with a newline at its end", lambda b: b.replace(b'"default"', b'"default\\n"'),
     "name: must be 1 to 64 letters, digits, '.', '_' or '-', starting with a letter or digit, got \"default\\n\""),
    ("NaN", lambda b: b.replace(b"18.0", b"NaN"), "must be valid JSON (NaN is not a JSON number)"),
    ("over 1 MiB", lambda b: b.replace(b'"name"', b'"x": "' + b"x" * (1 << 20) + b'", "name"'),
     "must be at most 1048576 bytes (1 MiB)"),
    ("byte-order mark", lambda b: b"\xef\xbb\xbf" + b, None),
]


def sign_magnitude(v):
    return 0x8000 | -v if v < 0 else v


def record_check(sim, plugin, tuning_path):
    """The AWB and black-level records that the plug-in gives, against the tuning file's awb section and
    black_level."""
    with open(tuning_path) as f:
        tuning = json.load(f)
    awb = tuning["awb"]
    r = subprocess.run(sim.split("|") + ["--plugin", plugin, "--defaults", "--json"], stdout=subprocess.PIPE,
                       universal_newlines=True)
    if r.returncode != 0:
        print("sc2335-sim --defaults --json: exit %d" % r.returncode)
        return 1
    defaults = json.loads(r.stdout)
    rec = defaults["awb"]
    table = rec["stColorMatrixTable"]
    entries = awb["colour_matrices"]
    want_entries = [{"u16ColorTemp": e["colour_temperature"],
                     "au16Coef": [sign_magnitude(v) for row in e["matrix"] for v in row]} for e in entries]
    got_entries = [{k: m[k] for k in ("u16ColorTemp", "au16Coef")} for m in table["astMatrix"]]
    checks = [
        ("u16RefColorTemp", rec["u16RefColorTemp"], awb["reference_colour_temperature"]),
        ("au16RefWbGain", rec["au16RefWbGain"], awb["reference_gains"]),
        ("as32WbCalibCoef", rec["as32WbCalibCoef"], awb["calibration_coefficients"]),
        ("stWbStepTable", rec["stWbStepTable"], {"u32Flag": 1, "au8Value": awb["step_table"]}),
        ("u16Count", table["u16Count"], len(entries)),
        ("astMatrix", got_entries[:len(entries)], want_entries),
        ("unused entries zero", table["unused_entries_zero"], True),
        ("au16BlackLevel", defaults["black"]["au16BlackLevel"], tuning["black_level"]),
    ]
    # Its ISP tables are the default file's, its AWB constants not: not the default tuning.
    if defaults["tuning"]["name"] == "default":
        checks.append(("taken for the tuning", "default", "another"))
    failed = [c for c in checks if c[1] != c[2]]
    for name, got, want in failed:
        print("record %s: %s, the tuning file gives %s" % (name, got, want))
    return 1 if failed else 0


def main(argv):
    if argv[:1] == ["--record"] and len(argv) == 4:
        return record_check(*argv[1:])
    work = os.path.abspath(argv[0])
    # A folder of this run's own: a case's output left by an earlier run would read as written now.
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failed = 0
    cases = []
    for case, change, want in CASES:
        tuning = copy.deepcopy(DEFAULT)
        change(tuning)
        cases.append((case, json.dumps(tuning, indent=2).encode(), want))
    cases += [(case, change(DEFAULT_TEXT), want) for case, change, want in RAW_CASES]
    for i, (case, text, want) in enumerate(cases):
        path, out = os.path.join(work, "case%d.json" % i), os.path.join(work, "out%d" % i)
        with open(path, "wb") as f:
            f.write(text)
        r = subprocess.run([sys.executable, GEN, "--tuning", path, "--out", out],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        got = r.stderr.splitlines()
        if want is None:
            if r.returncode != 0 or got or len(os.listdir(out)) != 9:
                print("%s: exit %d, %s, not accepted" % (case, r.returncode, got))
                failed += 1
            continue
        if r.returncode != 1 or got != [path + ": " + want] or os.path.exists(out):
            print("%s: exit %d, %s, %s" % (case, r.returncode, got, "wrote " + out if os.path.exists(out) else
                                           "nothing written"))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
