#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Generates the tuning data fragments of the ISP tables and the AWB constants from a tuning file.
"""Generates the free-form tuning data of the SC2335 ISP tables and AWB record.

The ISP tables fix some values exactly and leave the shape of others to
tuning: the body of the 200-point curve of table 0, the curves of tables 2,
3 and 11, the two 32-row tables of table 4 and the eight grids of table 7.
This script builds those from the knots and shape parameters of a tuning
file (src/defaults/tuning.json by default; its schema is docs/tuning.md),
checks every rule the data has to keep, and writes one brace-initialiser
fragment per array, which src/defaults/isp_tables.cpp includes in place.
The file's awb section (the reference colour temperature and gains, the
colour matrices and the AWB library's own given values) becomes the
fragment awb_default.inc, which src/defaults/awb_default.cpp includes; its
black_level (R, Gr, Gb, B) becomes black_level.inc, which
src/defaults/isp_default.cpp includes.

    python3 tools/gen_isp_tables.py                 # the default tuning, into src/defaults/tuning/
    python3 tools/gen_isp_tables.py --check         # are the committed fragments up to date?
    python3 tools/gen_isp_tables.py --tuning F --out DIR   # another tuning, into DIR
    python3 tools/gen_isp_tables.py --tuning F --validate  # the rules only, nothing written

A file that breaks a rule gives one line per problem on standard error,
"FILE: KEY.PATH: RULE, got VALUE", and exit status 1; nothing is written.
The file is read as a strict reader would: at most 1 MiB of UTF-8 (one
byte-order mark at the start skipped), at most 64 levels deep, no key written
twice in an object, no lone surrogate escape, no NaN or Infinity.
Exit status: 0 done; 1 the file breaks a rule or cannot be read, --check
found a fragment out of date, or OUT cannot be written (one line each, on
standard error, and OUT as it was); 2 bad command line.
Standard library only; deterministic.
"""

import signal

# SIGINT ends the program as the other signals do (no traceback); the
# fragments' writer holds them off while it renames.
signal.signal(signal.SIGINT, signal.SIG_DFL)

import json
import math
import os
import re
import stat
import sys
import tempfile
import textwrap

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_TUNING = os.path.join(ROOT, "src", "defaults", "tuning.json")
OUT_DIR = os.path.join(ROOT, "src", "defaults", "tuning")
LIMITS_FILE = os.path.join(ROOT, "tools", "tuning_limits.json")
RECORDS_DIR = os.path.join(ROOT, "include", "sc2335")

U16 = 65535
U20 = (1 << 20) - 1


class Problems:
    """Rule violations, each with the key path, the rule and the value."""

    def __init__(self):
        self.items = []

    def add(self, path, rule, value):
        # One line per key path and rule: the first value that breaks it.
        if not any(i[:2] == (path, rule) for i in self.items):
            self.items.append((path, rule, value))

    def check(self, ok, path, rule, value):
        if not ok:
            self.add(path, rule, value)
        return ok

    def __len__(self):
        return len(self.items)


def shown(value):
    text = json.dumps(value, separators=(", ", ": "))
    return text if len(text) <= 60 else text[:57] + "..."


PLAIN = re.compile(r"[A-Za-z0-9_]+")
SAFE_TEXT = re.compile(r"[^\x00-\x1f\x7f-\x9f\ud800-\udfff\u2028\u2029]*")


def key_shown(key):
    """A key in a key path: as it is when plain, else quoted as JSON (ASCII)."""
    return key if PLAIN.fullmatch(key) else json.dumps(key)


def path_shown(path):
    """A file name in a message: as given when it is printable text, else
    quoted as JSON (ASCII), so that the message stays one line."""
    return path if SAFE_TEXT.fullmatch(path) else json.dumps(path)


# --------------------------------------------------------------------------
# The schema: every key, its type and its bounds. A node is a scalar rule,
# a list (fixed length or a minimum) or an object of named nodes.

def integer(lo, hi, rule=None):
    return ("int", lo, hi, rule)


def number(lo, hi):
    return ("num", lo, hi, None)


def listof(item, n=None, at_least=None, at_most=None):
    return ("list", item, n, at_least, at_most)


def obj(**keys):
    return ("obj", keys)


NAME = ("name",)
TEXT = ("text",)
POINT_U16 = listof(integer(0, U16), 2)
SHAPE = obj(row0=integer(0, U16), peak_row=integer(1, 30), peak=integer(0, U16), row31=integer(0, U16))

def platform_constant(name):
    """A constant of the platform's records, as include/sc2335/ defines it."""
    define = re.compile(r"#define\s+%s\s+\(?(-?[0-9]+)[uU]?\)?\s*$" % re.escape(name), re.M)
    for header in sorted(os.listdir(RECORDS_DIR)):
        with open(os.path.join(RECORDS_DIR, header)) as f:
            m = define.search(f.read())
        if m:
            return int(m.group(1))
    raise SystemExit("gen_isp_tables.py: %s: %s is defined in no header of %s" % (LIMITS_FILE, name, RECORDS_DIR))


def load_limits():
    """The tuning file's limits ({key: {member: number}}), a constant's name
    taken from the platform's records."""
    with open(LIMITS_FILE) as f:
        limits = json.load(f)
    return {key: {m: platform_constant(v) if isinstance(v, str) else v for m, v in node.items()}
            for key, node in limits.items() if isinstance(node, dict)}


# The AWB record's colour data. Gains and matrix coefficients are in 1/256
# (256 = 1.0); a coefficient is stored as sign-magnitude, 15 bits and a sign.
LIMITS = load_limits()
AWB_MATRICES = platform_constant("AWB_COLOR_MATRIX_NUM")
ROW_SUM = LIMITS["matrix_row"]["sum"]


def limited(key, rule=None):
    return integer(LIMITS[key]["min"], LIMITS[key]["max"], rule and rule % (LIMITS[key]["min"], LIMITS[key]["max"]))


COLOUR_TEMP = limited("colour_temperature")
GAIN = limited("gain")
COEF = limited("coefficient", "must fit a sign-magnitude coefficient, %d to %d")
AWB = obj(
    reference_colour_temperature=COLOUR_TEMP,
    reference_gains=listof(GAIN, 4),
    colour_matrices=listof(obj(colour_temperature=COLOUR_TEMP, matrix=listof(listof(COEF, 3), 3)),
                           at_least=LIMITS["colour_matrices"]["min"], at_most=LIMITS["colour_matrices"]["max"]),
    calibration_coefficients=listof(limited("calibration_coefficient"), 6),
    step_table=listof(limited("step"), 16),
)

# The ISP's black level per channel, R, Gr, Gb, B, in 12-bit codes: the
# sensor's range, below its white level. A file without the key gets the
# sensor's own 260 in every channel.
WHITE_LEVEL = LIMITS["black_level"]["white_level"]
BLACK_LEVEL_DEFAULT = [260, 260, 260, 260]
BLACK_LEVEL = listof(integer(LIMITS["black_level"]["min"], LIMITS["black_level"]["max"],
                             "must lie in the sensor's 12-bit range and below its white level %d, %d to %d"
                             % (WHITE_LEVEL, LIMITS["black_level"]["min"], LIMITS["black_level"]["max"])),
                     LIMITS["black_level"]["count"])

SCHEMA = obj(
    license=TEXT,
    name=NAME,
    description=TEXT,
    table0=obj(knots=listof(POINT_U16, at_least=4), halved_at=listof(integer(3, 198))),
    table2=obj(knots=listof(listof(integer(0, U20), 3), at_least=2), segment_starts=listof(integer(1, 256))),
    table3=obj(knots=listof(POINT_U16, at_least=3), slope_at_point_32=number(0, 4095)),
    table4_first=obj(columns_0_to_4=obj(row0=listof(integer(0, U16), 5), row31=listof(integer(0, U16), 5)),
                     columns_5_to_12=SHAPE, columns_13_to_15=SHAPE),
    table4_second=obj(row0=listof(integer(0, U16), 12), row31=listof(integer(0, U16), 12)),
    table7=obj(top=listof(integer(0, U16), 17), centre=listof(integer(0, U16), 17),
               largest=listof(integer(1, U16), 8), bottom_edge=listof(number(0, 2), 8)),
    table11=obj(knots=listof(POINT_U16, at_least=2)),
    awb=AWB,
    black_level=BLACK_LEVEL,
)
OPTIONAL = {"license", "description", "black_level"}
NAME_RE = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]{0,63}")


def validate(node, value, path, p):
    kind = node[0]
    if kind == "obj":
        if not isinstance(value, dict):
            return p.add(path, "must be an object", value)
        for key, sub in node[1].items():
            where = path + "." + key if path else key
            if key in value:
                validate(sub, value[key], where, p)
            elif key not in OPTIONAL or path:
                p.add(where, "missing key", None)
        for key in value:
            if key not in node[1]:
                p.add(path + "." + key_shown(key) if path else key_shown(key), "unknown key", value[key])
    elif kind == "list":
        _, item, n, at_least, at_most = node
        if not isinstance(value, list):
            return p.add(path, "must be a list", value)
        if n is not None and len(value) != n:
            return p.add(path, "must hold %d values" % n, value)
        if at_most is not None and not at_least <= len(value) <= at_most:
            return p.add(path, "must hold %d to %d entries" % (at_least, at_most), value)
        if at_least is not None and len(value) < at_least:
            return p.add(path, "must hold at least %d entries" % at_least, value)
        for i, v in enumerate(value):
            validate(item, v, "%s[%d]" % (path, i), p)
    elif kind in ("int", "num"):
        _, lo, hi, rule = node
        ok = isinstance(value, int) or (kind == "num" and isinstance(value, float))
        if isinstance(value, bool) or not ok:
            return p.add(path, "must be an integer" if kind == "int" else "must be a number", value)
        p.check(lo <= value <= hi, path, rule or "must lie in %s to %s" % (lo, hi), value)
    elif kind == "name":
        p.check(isinstance(value, str) and NAME_RE.fullmatch(value), path,
                "must be 1 to 64 letters, digits, '.', '_' or '-', starting with a letter or digit", value)
    elif kind == "text":
        p.check(isinstance(value, str), path, "must be a string", value)


def knot_points(knots, path, first, last, p):
    """Knot points rise strictly from `first` to `last`."""
    pts = [k[0] for k in knots]
    p.check(pts[0] == first, path + "[0][0]", "the first knot must be point %d" % first, pts[0])
    p.check(pts[-1] == last, "%s[%d][0]" % (path, len(pts) - 1), "the last knot must be point %d" % last,
            pts[-1])
    for i in range(1, len(pts)):
        p.check(pts[i] > pts[i - 1], "%s[%d][0]" % (path, i), "knot points must rise strictly", pts[i])
        p.check(knots[i][1] >= knots[i - 1][1], "%s[%d][1]" % (path, i), "knot values must not fall",
                knots[i][1])
    return len(p) == 0


# --------------------------------------------------------------------------
# Integer step sequences

def int_steps(reals, total, monotone):
    """Integer steps close to `reals` that add up to `total` exactly.

    Floors keep the order of a sorted sequence; the shortfall (less than one
    per step) is handed out one by one, at the end of a rising sequence or at
    the start of a falling one, so the order survives.
    """
    steps = [math.floor(r) for r in reals]
    short = total - sum(steps)
    n = len(steps)
    for j in range(short):
        steps[n - 1 - j if monotone == "rising" else j] += 1
    return steps


def ramp(n, mean, slope):
    """n real steps around `mean`, changing by `slope` per step."""
    centre = (n - 1) / 2.0
    return [mean + slope * (i - centre) for i in range(n)]


def cumulate(start, steps):
    out = [start]
    for s in steps:
        out.append(out[-1] + s)
    return out


def diffs(v):
    return [b - a for a, b in zip(v, v[1:])]


def through_knots(curve, knots, path, p):
    for i, (x, y) in enumerate(knots):
        p.check(curve[x] == y, "%s[%d]" % (path, i), "the curve must pass through its knot (it holds %d)"
                % curve[x], [x, y])


def knot_of(knots, point):
    """Index of the knot that starts the segment holding `point`."""
    return max(i for i, k in enumerate(knots) if k[0] <= point)


# --------------------------------------------------------------------------
# Table 0: 200-point curve. The first three knots are points 0, 1 and 2;
# from there the segments between knots have linearly growing steps, each
# starting at the last step of the one before, or at half of it where a
# segment starts at a point of halved_at.

def table0_curve(t, p):
    knots, halved = t["knots"], t["halved_at"]
    if not knot_points(knots, "table0.knots", 0, 199, p):
        return None
    if not p.check([k[0] for k in knots[:3]] == [0, 1, 2], "table0.knots", "the first three knots must be "
                   "points 0, 1 and 2", [k[0] for k in knots[:3]]):
        return None
    pts = [k[0] for k in knots]
    for i, h in enumerate(halved):
        p.check(h in pts[3:-1], "table0.halved_at[%d]" % i, "must be a knot point between 2 and 199", h)
    curve = [k[1] for k in knots[:3]]
    last_step = float(curve[2] - curve[1])
    for j in range(2, len(knots) - 1):
        (a, va), (b, vb) = knots[j], knots[j + 1]
        n, total = b - a, vb - va
        first = last_step / 2 if a in halved else last_step
        # first + k*i for i in 0..n-1 adds up to total
        k = (total - n * first) / (n * (n - 1) / 2) if n > 1 else 1.0
        if not p.check(k > 0, "table0.knots[%d]" % (j + 1), "steps growing from %g must add up to the "
                       "rise %d from the knot before" % (first, total), knots[j + 1]):
            return None
        steps = int_steps([first + k * i for i in range(n)], total, "rising")
        curve += cumulate(va, steps)[1:]
        last_step = float(steps[-1])
    through_knots(curve, knots, "table0.knots", p)
    s = diffs(curve)
    for i in range(1, len(s)):
        where = "table0.knots[%d]" % knot_of(knots, i)
        if i in halved:
            p.check(0.4 <= s[i] / max(s[i - 1], 1) <= 0.6, where, "the step at a halved point must be 0.4 to "
                    "0.6 of the step before", [s[i - 1], s[i]])
        else:
            p.check(s[i] >= s[i - 1], where, "steps must grow along the curve (point, step before, step)", [i, s[i - 1], s[i]])
    p.check(max(curve) <= U16, "table0.knots", "the curve must fit 16 bits", max(curve))
    return curve


# --------------------------------------------------------------------------
# Table 2: 258-point curve from 0 to 1048575, built of segments whose steps
# shrink strictly and jump up at the start of the next segment. Each knot is
# (point, value, fall): between a knot and the next the steps fall linearly
# by `fall` per step.

def table2_curve(t, p):
    knots, starts = t["knots"], t["segment_starts"]
    if not knot_points(knots, "table2.knots", 0, 257, p):
        return None
    p.check(knots[0][1] == 0, "table2.knots[0][1]", "the curve must start at 0", knots[0][1])
    p.check(knots[-1][1] == U20, "table2.knots[%d][1]" % (len(knots) - 1),
            "the curve must end at 1048575, the largest 20-bit value", knots[-1][1])
    curve = [knots[0][1]]
    for (a, va, fall), (b, vb, _) in zip(knots, knots[1:]):
        n = b - a
        curve += cumulate(va, int_steps(ramp(n, (vb - va) / n, -fall), vb - va, "falling"))[1:]
    through_knots(curve, [k[:2] for k in knots], "table2.knots", p)
    s = diffs(curve)
    if not p.check(min(s) > 0, "table2.knots[%d]" % knot_of(knots, s.index(min(s))),
                   "the curve must rise strictly", min(s)):
        return None
    for i in range(1, len(s)):
        where = "table2.knots[%d]" % knot_of(knots, i)
        if i in starts:
            p.check(s[i] > s[i - 1], where, "the step must jump up at a segment start (point, step before, step)", [i, s[i - 1], s[i]])
        else:
            p.check(s[i] < s[i - 1], where, "steps must shrink strictly within a segment (point, step before, step)", [i, s[i - 1], s[i]])
    return curve


# --------------------------------------------------------------------------
# Monotone cubic interpolation (Fritsch-Carlson), for the smooth curves.

def pchip(xs, ys, d_first=None):
    """A function through the points whose slopes follow the data's."""
    h = [b - a for a, b in zip(xs, xs[1:])]
    sec = [(ys[i + 1] - ys[i]) / h[i] for i in range(len(h))]
    d = [0.0] * len(xs)
    for i in range(1, len(xs) - 1):
        if sec[i - 1] * sec[i] <= 0:
            d[i] = 0.0
        else:
            w1, w2 = 2 * h[i] + h[i - 1], h[i] + 2 * h[i - 1]
            d[i] = (w1 + w2) / (w1 / sec[i - 1] + w2 / sec[i])
    d[0] = sec[0] if d_first is None else d_first
    d[-1] = sec[-1]

    def f(x):
        for i in range(len(h)):
            if xs[i] <= x <= xs[i + 1]:
                t = (x - xs[i]) / h[i]
                h00 = 2 * t ** 3 - 3 * t ** 2 + 1
                h10 = t ** 3 - 2 * t ** 2 + t
                h01 = -2 * t ** 3 + 3 * t ** 2
                h11 = t ** 3 - t ** 2
                return (h00 * ys[i] + h10 * h[i] * d[i] + h01 * ys[i + 1]
                        + h11 * h[i] * d[i + 1])
        raise ValueError(x)

    return f


# --------------------------------------------------------------------------
# Table 3: 1025-point curve from 0 to 4095. Straight between the knots up to
# point 32 (steps 17 to 21); from there a monotone cubic through the knots,
# leaving point 32 at slope_at_point_32, so the steps fall off smoothly to 1
# or 2 at the end.

def table3_curve(t, p):
    knots = t["knots"]
    if not knot_points(knots, "table3.knots", 0, 1024, p):
        return None
    p.check(knots[0][1] == 0, "table3.knots[0][1]", "the curve must start at 0", knots[0][1])
    p.check(knots[-1][1] == 4095, "table3.knots[%d][1]" % (len(knots) - 1),
            "the curve must end at 4095, the largest 12-bit value", knots[-1][1])
    stated = dict((x, y) for x, y in knots)
    if not p.check(32 in stated, "table3.knots", "must hold point 32, where the straight start ends",
                   sorted(stated)) or len(p):
        return None
    xs = sorted(stated)
    head = [x for x in xs if x <= 32]
    tail = [x for x in xs if x >= 32]
    curve = []
    for a, b in zip(head, head[1:]):
        for i in range(a, b):
            curve.append(round(stated[a] + (stated[b] - stated[a]) * (i - a) / (b - a)))
    f = pchip(tail, [stated[x] for x in tail], d_first=float(t["slope_at_point_32"]))
    curve += [round(f(i)) for i in range(32, 1025)]
    through_knots(curve, knots, "table3.knots", p)
    s = diffs(curve)
    p.check(all(17 <= x <= 21 for x in s[:32]), "table3.knots", "steps over the first 33 points must be "
            "17 to 21", [min(s[:32]), max(s[:32])])
    p.check(all(1 <= x <= 2 for x in s[-101:]), "table3.knots", "steps over the last 100 points must be "
            "1 or 2", [min(s[-101:]), max(s[-101:])])
    p.check(all(x >= 1 for x in s), "table3.slope_at_point_32", "the curve must rise strictly", min(s))
    return curve


# --------------------------------------------------------------------------
# Table 11: 128-point curve through its knots, steep at first and flat at
# the end: a monotone cubic, rounded.

def table11_curve(t, p):
    knots = t["knots"]
    if not knot_points(knots, "table11.knots", 0, 127, p):
        return None
    xs = [k[0] for k in knots]
    f = pchip(xs, [k[1] for k in knots])
    curve = [round(f(i)) for i in range(128)]
    through_knots(curve, knots, "table11.knots", p)
    s = diffs(curve)
    p.check(min(s) >= 0, "table11.knots[%d]" % knot_of(knots, s.index(min(s))),
            "the curve must not fall", min(s))
    p.check(sum(s[:32]) > 2 * sum(s[-32:]), "table11.knots", "the first 32 steps must rise more than "
            "twice the last 32", [sum(s[:32]), sum(s[-32:])])
    return curve


# --------------------------------------------------------------------------
# Table 4: the two 32-row tables of 16 columns. Columns that only need to
# get from row 0 to row 31 do so in a straight line. In the first table the
# shared value of columns 5 to 12 rises to its peak along a quarter sine
# wave and falls back in a straight line, as does that of columns 13 to 15.

def straight(a, b, r, rows=32):
    return round(a + (b - a) * r / (rows - 1))


def rise_and_fall(shape, r, rows=32):
    start, peak_row, peak, end = shape["row0"], shape["peak_row"], shape["peak"], shape["row31"]
    if r <= peak_row:
        return round(start + (peak - start) * math.sin(math.pi / 2 * r / peak_row))
    return round(peak - (peak - end) * (r - peak_row) / (rows - 1 - peak_row))


def table4_first(t, p):
    edge = t["columns_0_to_4"]
    rows = []
    for r in range(32):
        row = [straight(edge["row0"][c], edge["row31"][c], r) for c in range(5)]
        row += [rise_and_fall(t["columns_5_to_12"], r)] * 8
        row += [rise_and_fall(t["columns_13_to_15"], r)] * 3
        rows.append(row)
    for col, key in ((5, "columns_5_to_12"), (13, "columns_13_to_15")):
        shape, v = t[key], [row[col] for row in rows]
        pr = shape["peak_row"]
        ok = (max(v) == shape["peak"] and v.index(shape["peak"]) == pr
              and all(a < b for a, b in zip(v[:pr], v[1:pr + 1]))
              and all(a > b for a, b in zip(v[pr:], v[pr + 1:])))
        p.check(ok, "table4_first." + key, "must rise strictly to its peak and fall strictly after it",
                [shape["row0"], shape["peak"], shape["row31"]])
    return rows


def table4_second(t, p):
    row0 = t["row0"] + [t["row0"][11]] * 4
    row31 = t["row31"] + [t["row31"][11]] * 4
    rows = [[straight(row0[c], row31[c], r) for c in range(16)] for r in range(32)]
    p.check(row31[0] <= row0[0], "table4_second.row31[0]", "column 0 must not rise over the rows",
            [row0[0], row31[0]])
    return rows


# --------------------------------------------------------------------------
# Table 7: eight 17 x 17 grids, lowest at the centre and rising towards the
# edges, highest at row 0, column 16. Grid 0 holds the top row and the centre
# row; the rows between blend the two with a weight falling as the square of
# the distance to the centre row, and the bottom half mirrors the top towards
# a lower bottom edge. The other grids take the shape of grid 0, scaled to
# their own largest value, each with its own bottom edge (its height above
# the centre row, relative to the top edge).

def valley(v):
    """Non-increasing down to its lowest point, non-decreasing after it."""
    lo = v.index(min(v))
    return (all(a >= b for a, b in zip(v[:lo], v[1:lo + 1]))
            and all(a <= b for a, b in zip(v[lo:], v[lo + 1:])))


def table7_grid(t, g, p):
    top, mid, largest = t["top"], t["centre"], t["largest"]
    scale = largest[g] / largest[0]
    grid = []
    for r in range(17):
        if r <= 8:
            w, edge = ((8 - r) / 8) ** 2, 1.0
        else:
            w, edge = ((r - 8) / 8) ** 2, t["bottom_edge"][g]
        grid.append([round(scale * (m + (tv - m) * edge * w)) for tv, m in zip(top, mid)])
    flat = [v for row in grid for v in row]
    p.check(grid[0][16] == largest[g] and flat.count(largest[g]) == 1 and max(flat) == largest[g],
            "table7.largest[%d]" % g, "must be the grid's one largest value, at row 0, column 16",
            [largest[g], grid[0][16], max(flat)])
    p.check(grid[8][8] == min(flat) and min(flat) in (0, 1), "table7.centre[8]",
            "grid %d must be lowest, 0 or 1, at its centre" % g, [grid[8][8], min(flat)])
    for i in range(17):
        if not (valley(grid[i]) and valley([row[i] for row in grid])):
            p.add("table7.bottom_edge[%d]" % g if i > 8 else "table7.top",
                  "grid %d must fall to its centre and rise to its edges in every row and column" % g, i)
            break
    p.check(max(flat) <= U16, "table7.largest[%d]" % g, "the grid must fit 16 bits", max(flat))
    return grid


# --------------------------------------------------------------------------
# AWB: the reference colour temperature and its gains, the colour matrices
# by colour temperature, and the AWB library's own calibration coefficients
# and step table, which are carried as given. The matrices are stored as the
# record stores them: rows summing to 1.0, in strictly falling colour
# temperature, one of them at the reference temperature.

def awb_data(t, p):
    entries = t["colour_matrices"]
    temps = [e["colour_temperature"] for e in entries]
    for i, e in enumerate(entries):
        where = "awb.colour_matrices[%d]" % i
        for r, row in enumerate(e["matrix"]):
            p.check(sum(row) == ROW_SUM, "%s.matrix[%d]" % (where, r), "each row must sum to %d (1.0), so that "
                    "white stays white; it sums to %d" % (ROW_SUM, sum(row)), row)
        if i:
            p.check(temps[i] < temps[i - 1], where + ".colour_temperature", "entries must stand in strictly "
                    "falling colour temperature, after %d" % temps[i - 1], temps[i])
    p.check(t["reference_colour_temperature"] in temps, "awb.reference_colour_temperature",
            "must be the colour temperature of one of the colour matrices %s" % temps,
            t["reference_colour_temperature"])
    return t


# --------------------------------------------------------------------------
# Output

HEADER = """\
// SPDX-License-Identifier: MIT
// Generated by tools/gen_isp_tables.py from a tuning file; do not edit,
// change the tuning file or the generator and run it again.
{what}
"""


def fmt_rows(values, per_line, indent="    "):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append(indent + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    return lines


def fmt_flat(values, per_line=16):
    return "\n".join(fmt_rows(values, per_line)) + "\n"


def fmt_table(rows):
    return "\n".join("    {" + ", ".join(str(v) for v in row) + "}," for row in rows) + "\n"


def fmt_grids(grids, largest):
    out = []
    for g, grid in enumerate(grids):
        out.append("    // grid %d, largest %d" % (g, largest[g]))
        out.append("    {")
        out += ["        {" + ", ".join("%3d" % v for v in row) + "}," for row in grid]
        out.append("    },")
    return "\n".join(out) + "\n"


def fmt_awb(awb):
    """The AWB constants as the designated initialiser of AwbCalibration."""
    def cc(v):
        return "cc(%d)" % v

    out = ["    .u16RefColorTemp = %d," % awb["reference_colour_temperature"],
           "    .au16RefWbGain = {%s}," % ", ".join(str(v) for v in awb["reference_gains"]),
           "    .as32WbCalibCoef = {%s}," % ", ".join(str(v) for v in awb["calibration_coefficients"]),
           "    .au8WbStep = {%s}," % ", ".join(str(v) for v in awb["step_table"]),
           "    .stColorMatrixTable =",
           "        {",
           "            %d," % len(awb["colour_matrices"]),
           "            {"]
    for e in awb["colour_matrices"]:
        coef = [v for row in e["matrix"] for v in row]
        out.append("                {%d, {%s}}," % (e["colour_temperature"], ", ".join(cc(v) for v in coef)))
    for _ in range(AWB_MATRICES - len(awb["colour_matrices"])):
        out.append("                {0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},")
    out += ["            },", "        },"]
    return "\n".join(out) + "\n"


# (file, header text, builder, formatter)
def points(knots):
    return ", ".join(str(k[0]) for k in knots)


def head_table0(t, v):
    return ("Table 0 (table0), 200-point curve from %d to %d through the knots at points %s: steps growing "
            "linearly between them, halved at points %s."
            % (v[0], v[-1], points(t["knots"]), ", ".join(str(h) for h in t["halved_at"]) or "none"))


def head_table2(t, v):
    return ("Table 2 (table2), 258-point curve from %d to %d through the knots at points %s: segments of "
            "strictly shrinking steps, jumping up at each segment start (points %s)."
            % (v[0], v[-1], points(t["knots"]), ", ".join(str(x) for x in t["segment_starts"])))


def head_table3(t, v):
    s = diffs(v)
    return ("Table 3 (table3), 1025-point curve from %d to %d through the knots at points %s: straight to "
            "point 32 (steps %d to %d), then a monotone cubic leaving point 32 at slope %g; the last 100 steps "
            "%d to %d." % (v[0], v[-1], points(t["knots"]), min(s[:32]), max(s[:32]), t["slope_at_point_32"],
                           min(s[-101:]), max(s[-101:])))


def head_table4_first(t, v):
    a, b = t["columns_5_to_12"], t["columns_13_to_15"]
    return ("Table 4 (table4_first), first 32-row table: rows 0 and 31 as stated, columns 0 to 4 straight "
            "between them; columns 5 to 12 rise along a quarter sine from %d to their peak %d at row %d and "
            "fall straight to %d, columns 13 to 15 from %d to %d at row %d and on to %d."
            % (a["row0"], a["peak"], a["peak_row"], a["row31"], b["row0"], b["peak"], b["peak_row"],
               b["row31"]))


def head_table4_second(t, v):
    return ("Table 4 (table4_second), second 32-row table: every column straight from row 0 (%s) to row 31 "
            "(%s); columns 11 to 15 share one value."
            % (", ".join(str(x) for x in v[0][:12]), ", ".join(str(x) for x in v[31][:12])))


def head_table7(t, v):
    return ("Table 7 (table7), eight 17 x 17 grids, largest %s at row 0, column 16: grid 0 blends its stated "
            "top and centre rows, the others take its shape scaled to their largest value, each with its own "
            "bottom edge (%s)." % (", ".join(str(x) for x in t["largest"]),
                                   ", ".join("%g" % x for x in t["bottom_edge"])))


def head_table11(t, v):
    return ("Table 11 (table11), 128-point curve from %d to %d: a monotone cubic through the knots at points "
            "%s." % (v[0], v[-1], points(t["knots"])))


def head_awb(t, v):
    return ("AWB calibration (awb): reference %d K with gains %s, the AWB library's calibration coefficients "
            "and step table, and %d colour matrices (coefficients in 1/256, row by row) at %s K."
            % (t["reference_colour_temperature"], ", ".join(str(g) for g in t["reference_gains"]),
               len(t["colour_matrices"]), ", ".join(str(e["colour_temperature"]) for e in t["colour_matrices"])))


def head_black_level(t, v):
    return ("The ISP's black level (black_level), R, Gr, Gb, B in 12-bit codes: %s."
            % ", ".join(str(b) for b in v))


# (file, tuning key, builder, formatter, header text)
FRAGMENTS = [
    ("table0_curve.inc", "table0", table0_curve, lambda v, t: fmt_flat(v, 10), head_table0),
    ("table2_curve.inc", "table2", table2_curve, lambda v, t: fmt_flat(v, 8), head_table2),
    ("table3_curve.inc", "table3", table3_curve, lambda v, t: fmt_flat(v, 16), head_table3),
    ("table4_first.inc", "table4_first", table4_first, lambda v, t: fmt_table(v), head_table4_first),
    ("table4_second.inc", "table4_second", table4_second, lambda v, t: fmt_table(v), head_table4_second),
    ("table7_grids.inc", "table7", lambda t, p: [table7_grid(t, g, p) for g in range(8)],
     lambda v, t: fmt_grids(v, t["largest"]), head_table7),
    ("table11_curve.inc", "table11", table11_curve, lambda v, t: fmt_flat(v, 16), head_table11),
    ("awb_default.inc", "awb", awb_data, lambda v, t: fmt_awb(v), head_awb),
    ("black_level.inc", "black_level", lambda t, p: t, lambda v, t: "    " + ", ".join(str(b) for b in v) + "\n",
     head_black_level),
]


# The reader's bounds: a tuning file is a few kilobytes, five levels deep.
SIZE_CAP = 1 << 20
DEPTH_CAP = 64
BOM = b"\xef\xbb\xbf"


def line_col(text, pos):
    line = text.count("\n", 0, pos) + 1
    return line, pos - (text.rfind("\n", 0, pos) + 1) + 1


def scan(text, p):
    """Walks the text's structure without recursion, before the parser sees
    it: no deeper than DEPTH_CAP levels, and no key written twice in one
    object (both places named). False when the text must not be parsed."""
    stack = []  # one frame per open object or list
    i, n = 0, len(text)
    while i < n:
        ch = text[i]
        top = stack[-1] if stack else None
        if ch == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            if top and top["object"] and top["awaiting_key"]:
                try:
                    key = json.loads(text[i:j + 1])
                except ValueError:
                    return True  # the parser names the fault
                where = top["path"] + "." + key_shown(key) if top["path"] else key_shown(key)
                if key in top["keys"]:
                    p.add(where, "key written twice, at line %d column %d and at line %d column %d"
                          % (line_col(text, top["keys"][key]) + line_col(text, i)), None)
                else:
                    top["keys"][key] = i
                top["child"], top["awaiting_key"] = where, False
            i = j + 1
            continue
        if ch in "[{":
            if len(stack) == DEPTH_CAP:
                p.add("line %d column %d" % line_col(text, i), "must not nest deeper than %d levels" % DEPTH_CAP,
                      None)
                return False
            path = "" if top is None else top["child"] if top["object"] else "%s[%d]" % (top["path"], top["index"])
            stack.append({"object": ch == "{", "keys": {}, "path": path, "awaiting_key": ch == "{", "child": path,
                          "index": 0})
        elif ch in "]}" and stack:
            stack.pop()
        elif ch == "," and top:
            top["awaiting_key"] = top["object"]
            top["index"] += 1
        i += 1
    return True


def surrogates(node, path, p):
    """Lone surrogates (from \\ud800 to \\udfff escapes) in keys and strings:
    no UTF-8 file or JSON reader can carry them on."""
    todo = [(node, path)]
    while todo:
        node, path = todo.pop()
        if isinstance(node, str):
            if re.search("[\ud800-\udfff]", node):
                p.add(path, "must not hold a lone surrogate escape (\\ud800 to \\udfff)", None)
        elif isinstance(node, dict):
            for k, v in node.items():
                where = path + "." + key_shown(k) if path else key_shown(k)
                if re.search("[\ud800-\udfff]", k):
                    p.add(where, "a key must not hold a lone surrogate escape (\\ud800 to \\udfff)", None)
                todo.append((v, where))
        elif isinstance(node, list):
            todo += [(v, "%s[%d]" % (path, i)) for i, v in enumerate(node)]


def refuse_constant(name):
    raise ValueError("%s is not a JSON number" % name)


def load(path, p):
    try:
        # Not blocking on a FIFO or a device: only a regular file is read.
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        with os.fdopen(fd, "rb") as f:
            if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
                p.add("", "must be a regular file", None)
                return None
            data = f.read(SIZE_CAP + 1)
    except OSError as e:
        p.add("", "cannot read the file", e.strerror)
        return None
    if len(data) > SIZE_CAP:
        p.add("", "must be at most %d bytes (1 MiB)" % SIZE_CAP, None)
        return None
    # A UTF-8 byte-order mark at the start is skipped, as the simulator's readers do.
    if data.startswith(BOM):
        data = data[len(BOM):]
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        p.add("byte %d" % (e.start + 1), "must be UTF-8 text", None)
        return None
    if not scan(text, p):
        return None
    try:
        tuning = json.loads(text, parse_constant=refuse_constant)
    except ValueError as e:
        if hasattr(e, "lineno"):
            p.add("line %d column %d" % (e.lineno, e.colno), "must be valid JSON (%s)" % e.msg, None)
        else:
            p.add("", "must be valid JSON (%s)" % e, None)
        return None
    if len(p):
        return None
    surrogates(tuning, "", p)
    if len(p):
        return None
    validate(SCHEMA, tuning, "", p)
    return tuning if not len(p) else None


def fragments(path, p):
    """{file name: text} of a tuning file, or None with its problems in `p`."""
    tuning = load(path, p)
    if tuning is None:
        return None
    tuning.setdefault("black_level", BLACK_LEVEL_DEFAULT)
    out = {}
    for name, key, build, fmt, head in FRAGMENTS:
        before = len(p)
        values = build(tuning[key], p)
        if values is not None and len(p) == before:
            what = "\n".join(textwrap.wrap(head(tuning[key], values), 77, initial_indent="// ",
                                            subsequent_indent="// ", break_on_hyphens=False))
            out[name] = HEADER.format(what=what) + fmt(values, tuning[key])
    return out if not len(p) else None


# Signals whose default action ends the process: each removes the temporary
# files first, then ends the process as it would have.
FATAL_SIGNALS = [getattr(signal, "SIG" + n) for n in ("HUP", "INT", "QUIT", "PIPE", "ALRM", "TERM", "USR1",
                                                       "USR2", "XCPU", "XFSZ", "VTALRM", "PROF")]


def on_fatal_signal(pending):
    def handler(sig, _frame):
        for tmp, _ in pending:
            try:
                os.unlink(tmp)
            except OSError:
                pass
        signal.signal(sig, signal.SIG_DFL)
        os.kill(os.getpid(), sig)
    for sig in FATAL_SIGNALS:
        if signal.getsignal(sig) not in (signal.SIG_IGN, None):
            signal.signal(sig, handler)


def fragment_target(out_dir, name):
    """Where a fragment goes: a symbolic link is written through to its
    target, as the workbench's other tools write through one."""
    return os.path.realpath(os.path.join(out_dir, name))


def write_all(out_dir, frags):
    """Writes the fragments that changed, each first to a temporary file
    beside its target; they are renamed into place only when all are
    written, with the fatal signals held off, and on a failure or a signal
    no temporary file (nor a folder made for them) is left. A FIFO or a
    character device is written directly."""
    made = not os.path.isdir(out_dir)
    if made:
        os.makedirs(out_dir)
    pending = []
    on_fatal_signal(pending)
    try:
        for name, text in frags.items():
            target, data = fragment_target(out_dir, name), text.encode()
            try:
                if not stat.S_ISREG(os.stat(target).st_mode):
                    with open(target, "wb") as f:
                        f.write(data)
                    continue
                with open(target, "rb") as f:
                    if f.read() == data:
                        continue
            except FileNotFoundError:
                pass
            # Made and entered in the list with the signals held off, so that
            # none comes between the two.
            held = signal.pthread_sigmask(signal.SIG_BLOCK, FATAL_SIGNALS)
            try:
                fd, tmp = tempfile.mkstemp(prefix=".", suffix=".tmp", dir=os.path.dirname(target))
                pending.append((tmp, target))
            finally:
                signal.pthread_sigmask(signal.SIG_SETMASK, held)
            with os.fdopen(fd, "wb") as f:
                f.write(data)
        held = signal.pthread_sigmask(signal.SIG_BLOCK, FATAL_SIGNALS)
        try:
            while pending:
                os.replace(*pending[0])
                pending.pop(0)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)
        made = False
    finally:
        for tmp, _ in pending:
            try:
                os.unlink(tmp)
            except OSError:
                pass
        if made:
            try:
                os.rmdir(out_dir)
            except OSError:
                pass


def stale_fragments(out_dir, frags):
    stale = []
    for name, text in frags.items():
        try:
            with open(os.path.join(out_dir, name), "rb") as f:
                if f.read() != text.encode():
                    stale.append(name)
        except OSError:
            stale.append(name)
    return stale


def usage(msg):
    print("gen_isp_tables.py: " + msg + " (usage: [--tuning FILE] [--out DIR] [--check | --validate])",
          file=sys.stderr)
    return 2


def main(argv):
    opts = {"--tuning": DEFAULT_TUNING, "--out": OUT_DIR}
    flags = set()
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in opts and i + 1 < len(argv):
            opts[a] = argv[i + 1]
            i += 2
        elif a in ("--check", "--validate"):
            flags.add(a)
            i += 1
        else:
            return usage("unknown or incomplete argument %s" % json.dumps(a))
    if len(flags) > 1:
        return usage("--check and --validate exclude each other")
    path, out_dir = opts["--tuning"], opts["--out"]
    p = Problems()
    frags = fragments(path, p)
    if frags is None:
        for where, rule, value in p.items:
            print("%s: %s%s%s" % (path_shown(path), where + ": " if where else "", rule,
                                  "" if value is None else ", got " + shown(value)), file=sys.stderr)
        return 1
    if "--validate" in flags:
        return 0
    if "--check" in flags:
        stale = stale_fragments(out_dir, frags)
        if stale:
            print("gen_isp_tables.py: %s: out of date: %s" % (path_shown(out_dir), ", ".join(stale)),
                  file=sys.stderr)
            return 1
        return 0
    inside = [n for n in frags if os.path.exists(path) and os.path.exists(fragment_target(out_dir, n)) and
              os.path.samefile(path, fragment_target(out_dir, n))]
    if inside:
        return usage("--out %s: its %s is the input --tuning %s" % (path_shown(out_dir), inside[0], path_shown(path)))
    try:
        write_all(out_dir, frags)
    except OSError as e:
        print("gen_isp_tables.py: %s: cannot write: %s" % (path_shown(out_dir), e.strerror), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
