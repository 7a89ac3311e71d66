#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Broken tuning files: each fails the generator with its one line and leaves nothing written.
"""tuning_file_test.py WORK_DIR  (exit 0: passed, 1: failed, one line per failed case)"""

import copy
import json
import os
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
    ("name unsafe in the package files", setitem(["name"], 'a"b'),
     "name: must be 1 to 64 letters, digits, '.', '_' or '-', starting with a letter or digit, got \"a\\\"b\""),
]


def main(argv):
    work = os.path.abspath(argv[0])
    os.makedirs(work, exist_ok=True)
    failed = 0
    for i, (case, change, want) in enumerate(CASES):
        tuning = copy.deepcopy(DEFAULT)
        change(tuning)
        path, out = os.path.join(work, "case%d.json" % i), os.path.join(work, "out%d" % i)
        with open(path, "w") as f:
            json.dump(tuning, f, indent=2)
        r = subprocess.run([sys.executable, GEN, "--tuning", path, "--out", out],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        got = r.stderr.splitlines()
        if r.returncode != 1 or got != [path + ": " + want] or os.path.exists(out):
            print("%s: exit %d, %s, %s" % (case, r.returncode, got, "wrote " + out if os.path.exists(out) else
                                           "nothing written"))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
