#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Generates the tuning data fragments of the ISP tables in src/defaults/tuning/.
"""Generates the free-form tuning data of the SC2335 ISP tables.

The ISP tables fix some values exactly and leave the shape of others to
tuning: the body of the 200-point curve of table 0, the curves of tables 2,
3 and 11, the two 32-row tables of table 4 and the eight grids of table 7.
This script builds those from a few knots and shape parameters, checks every
rule the data has to keep, and writes one brace-initialiser fragment per
array to src/defaults/tuning/, which src/defaults/isp_tables.cpp includes in place.

Run from anywhere:  python3 tools/gen_isp_tables.py
With --check it only verifies that the committed fragments are up to date.
Standard library only; the output is deterministic.
"""

import math
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(ROOT, "src", "defaults", "tuning")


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
    assert 0 <= short <= len(steps), (short, len(steps))
    n = len(steps)
    for j in range(short):
        steps[n - 1 - j if monotone == "rising" else j] += 1
    assert sum(steps) == total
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


# --------------------------------------------------------------------------
# Table 0: 200-point curve from 8 to 65234. Segments between the stated
# points 2, 50, 96, 136, 168 and 199 have linearly growing steps; each
# segment starts at the last step of the one before, except at 96, 136 and
# 168, where it starts at half of it.

T0_POINTS = {0: 8, 1: 8, 2: 16, 50: 1543, 96: 19458, 136: 42201, 168: 56586, 199: 65234}
T0_HALVED = (96, 136, 168)


def table0_curve():
    knots = [2, 50, 96, 136, 168, 199]
    curve = [8, 8, 16]
    last_step = 8.0  # the step from point 1 to point 2
    for a, b in zip(knots, knots[1:]):
        n = b - a
        total = T0_POINTS[b] - T0_POINTS[a]
        first = last_step / 2 if a in T0_HALVED else last_step
        # first + k*i for i in 0..n-1 adds up to total
        k = (total - n * first) / (n * (n - 1) / 2)
        assert k > 0, (a, b, k)
        steps = int_steps([first + k * i for i in range(n)], total, "rising")
        curve += cumulate(T0_POINTS[a], steps)[1:]
        last_step = float(steps[-1])
    assert len(curve) == 200
    for i, v in T0_POINTS.items():
        assert curve[i] == v, (i, curve[i], v)
    s = diffs(curve)
    for i in range(1, len(s)):
        if i in T0_HALVED:
            assert 0.4 <= s[i] / s[i - 1] <= 0.6, (i, s[i - 1], s[i])
        else:
            assert s[i] >= s[i - 1], (i, s[i - 1], s[i])
    return curve


# --------------------------------------------------------------------------
# Table 2: 258-point curve from 0 to 1048575, built of segments whose steps
# shrink strictly and jump up at the start of the next segment. Knots are
# the stated points plus one chosen value at each segment start; between
# two knots the steps fall linearly by the given amount per step.

T2_STATED = {0: 0, 1: 3821, 2: 7131, 4: 11691, 8: 17118, 16: 28659, 32: 50066,
             64: 105708, 128: 269464, 192: 529147, 256: 1033701, 257: 1048575}
T2_JUMPS = (9, 21, 37, 53, 69, 102, 134, 166, 202, 233, 249)

# (point, value, fall per step of the steps up to the next knot)
T2_KNOTS = [
    (0, 0, 0), (1, 3821, 0), (2, 7131, 200), (4, 11691, 40), (8, 17118, 0),
    (9, 18378, 20),       # segment start
    (16, 28659, 20),
    (21, 35402, 20),      # segment start
    (32, 50066, 20),
    (37, 55931, 20),      # segment start
    (53, 84731, 20),      # segment start
    (64, 105708, 20),
    (69, 114443, 25),     # segment start
    (102, 193643, 30),    # segment start
    (128, 269464, 30),
    (134, 284080, 40),    # segment start
    (166, 408880, 40),    # segment start
    (192, 529147, 40),
    (202, 568203, 60),    # segment start
    (233, 769703, 100),   # segment start
    (249, 924501, 200),   # segment start
    (256, 1033701, 0),
    (257, 1048575, 0),
]


def table2_curve():
    curve = [0]
    for (a, va, fall), (b, vb, _) in zip(T2_KNOTS, T2_KNOTS[1:]):
        n = b - a
        steps = int_steps(ramp(n, (vb - va) / n, -fall), vb - va, "falling")
        curve += cumulate(va, steps)[1:]
    assert len(curve) == 258
    for i, v in T2_STATED.items():
        assert curve[i] == v, (i, curve[i], v)
    s = diffs(curve)
    for i in range(1, len(s)):
        if i in T2_JUMPS:
            assert s[i] > s[i - 1], (i, s[i - 1], s[i])
        else:
            assert s[i] < s[i - 1], (i, s[i - 1], s[i])
    assert min(s) > 0 and curve[-1] == (1 << 20) - 1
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
# Table 3: 1025-point curve from 0 to 4095. Straight between the stated
# points up to point 32 (steps 17 to 21); from there a monotone cubic
# through the stated points, leaving point 32 at the slope it arrives with,
# so the steps fall off smoothly to 1 or 2 at the end.

T3_STATED = {0: 0, 1: 19, 2: 38, 4: 77, 8: 156, 16: 308, 32: 596, 64: 981,
             128: 1466, 256: 2164, 512: 3012, 768: 3608, 1024: 4095}


def table3_curve():
    xs = sorted(T3_STATED)
    head = [x for x in xs if x <= 32]
    tail = [x for x in xs if x >= 32]
    curve = []
    for a, b in zip(head, head[1:]):
        for i in range(a, b):
            curve.append(round(T3_STATED[a] + (T3_STATED[b] - T3_STATED[a]) * (i - a) / (b - a)))
    f = pchip(tail, [T3_STATED[x] for x in tail], d_first=18.0)
    curve += [round(f(i)) for i in range(32, 1025)]
    assert len(curve) == 1025
    for i, v in T3_STATED.items():
        assert curve[i] == v, (i, curve[i], v)
    s = diffs(curve)
    assert all(17 <= x <= 21 for x in s[:32]), s[:32]
    assert all(1 <= x <= 2 for x in s[-101:]), s[-101:]
    assert all(x >= 1 for x in s)
    return curve


# --------------------------------------------------------------------------
# Table 11: 128-point curve from 516 to 1024 through the stated points,
# steep at first and flat at the end: a monotone cubic, rounded.

T11_STATED = {0: 516, 16: 674, 32: 811, 64: 924, 96: 993, 127: 1024}


def table11_curve():
    xs = sorted(T11_STATED)
    f = pchip(xs, [T11_STATED[x] for x in xs])
    curve = [round(f(i)) for i in range(128)]
    for i, v in T11_STATED.items():
        assert curve[i] == v, (i, curve[i], v)
    s = diffs(curve)
    assert min(s) >= 0
    assert sum(s[:32]) > 2 * sum(s[-32:])
    return curve


# --------------------------------------------------------------------------
# Table 4: the two 32-row tables of 16 columns. Rows 0 and 31 are stated;
# columns that only need to get from one to the other do so in a straight
# line. The shared value of columns 5 to 12 of the first table rises to its
# peak along a quarter sine wave and falls back in a straight line, as does
# that of columns 13 to 15.

T4A_ROW0 = [269, 262, 190, 135, 160] + [128] * 8 + [28] * 3
T4A_ROW31 = [258, 258, 265, 275, 207] + [207] * 8 + [186] * 3
T4A_PEAKS = {"mid": (128, 11, 352, 207), "high": (28, 23, 353, 186)}

T4B_ROW0 = [250, 256, 262, 279, 320, 417, 320, 320, 432, 258, 400] + [224] * 5
T4B_ROW31 = [235, 349, 375, 364, 423, 444, 498, 600, 700, 700, 700] + [402] * 5


def straight(a, b, r, rows=32):
    return round(a + (b - a) * r / (rows - 1))


def rise_and_fall(start, peak_row, peak, end, r, rows=32):
    if r <= peak_row:
        return round(start + (peak - start) * math.sin(math.pi / 2 * r / peak_row))
    return round(peak - (peak - end) * (r - peak_row) / (rows - 1 - peak_row))


def table4_first():
    rows = []
    for r in range(32):
        row = [straight(T4A_ROW0[c], T4A_ROW31[c], r) for c in range(5)]
        row += [rise_and_fall(*T4A_PEAKS["mid"], r)] * 8
        row += [rise_and_fall(*T4A_PEAKS["high"], r)] * 3
        rows.append(row)
    assert rows[0] == T4A_ROW0 and rows[31] == T4A_ROW31
    for col, (start, peak_row, peak, end) in ((5, T4A_PEAKS["mid"]), (13, T4A_PEAKS["high"])):
        v = [row[col] for row in rows]
        assert max(v) == peak and v.index(peak) == peak_row
        assert all(a < b for a, b in zip(v[:peak_row], v[1:peak_row + 1]))
        assert all(a > b for a, b in zip(v[peak_row:], v[peak_row + 1:]))
    return rows


def table4_second():
    rows = [[straight(T4B_ROW0[c], T4B_ROW31[c], r) for c in range(16)] for r in range(32)]
    assert rows[0] == T4B_ROW0 and rows[31] == T4B_ROW31
    col0 = [row[0] for row in rows]
    assert all(a >= b for a, b in zip(col0, col0[1:]))
    return rows


# --------------------------------------------------------------------------
# Table 7: eight 17 x 17 grids, lowest at the centre and rising towards the
# edges, highest at row 0, column 16. Grid 0 holds the stated top row and
# centre row; the rows between blend the two with a weight falling as the
# square of the distance to the centre row, and the bottom half mirrors the
# top towards a slightly lower bottom edge. The other grids take the shape
# of grid 0, scaled to their own largest value, each with its own bottom
# edge.

T7_TOP = [619, 478, 377, 298, 238, 196, 162, 148, 148, 151, 173, 200, 269, 307, 388, 509, 644]
T7_MID = [413, 308, 232, 172, 117, 72, 52, 4, 0, 10, 37, 80, 126, 181, 248, 336, 445]
T7_MAX = [644, 683, 689, 694, 994, 914, 909, 862]
# Height of the bottom edge above the centre row, relative to the top edge.
T7_BOTTOM = [0.90, 0.92, 0.88, 0.90, 0.86, 0.88, 0.91, 0.89]


def valley(v):
    """Non-increasing down to its lowest point, non-decreasing after it."""
    lo = v.index(min(v))
    return (all(a >= b for a, b in zip(v[:lo], v[1:lo + 1]))
            and all(a <= b for a, b in zip(v[lo:], v[lo + 1:])))


def table7_grid(g):
    scale = T7_MAX[g] / T7_MAX[0]
    grid = []
    for r in range(17):
        if r <= 8:
            w, edge = ((8 - r) / 8) ** 2, 1.0
        else:
            w, edge = ((r - 8) / 8) ** 2, T7_BOTTOM[g]
        grid.append([round(scale * (m + (t - m) * edge * w)) for t, m in zip(T7_TOP, T7_MID)])
    if g == 0:
        assert grid[0] == T7_TOP and grid[8] == T7_MID
    flat = [v for row in grid for v in row]
    assert grid[0][16] == T7_MAX[g] and flat.count(T7_MAX[g]) == 1
    assert grid[8][8] == min(flat) and min(flat) in (0, 1)
    for i in range(17):
        assert valley(grid[i]) and valley([row[i] for row in grid])
    return grid


# --------------------------------------------------------------------------
# Output

HEADER = """\
// SPDX-License-Identifier: MIT
// Generated by tools/gen_isp_tables.py; do not edit, change the generator
// and run it again.
// {what}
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


def fmt_grids(grids):
    out = []
    for g, grid in enumerate(grids):
        out.append("    // grid %d, largest %d" % (g, T7_MAX[g]))
        out.append("    {")
        out += ["        {" + ", ".join("%3d" % v for v in row) + "}," for row in grid]
        out.append("    },")
    return "\n".join(out) + "\n"


def fragments():
    return {
        "table0_curve.inc": (
            "Table 0, 200-point curve from 8 to 65234: growing steps between the "
            "stated\n// points, halved at points 96, 136 and 168.",
            fmt_flat(table0_curve(), 10)),
        "table2_curve.inc": (
            "Table 2, 258-point curve from 0 to 1048575: segments of strictly "
            "shrinking\n// steps through the stated points, jumping up at each "
            "segment start.",
            fmt_flat(table2_curve(), 8)),
        "table3_curve.inc": (
            "Table 3, 1025-point curve from 0 to 4095: straight to point 32, then "
            "a\n// monotone cubic through the stated points.",
            fmt_flat(table3_curve(), 16)),
        "table4_first.inc": (
            "Table 4, first 32-row table: stated rows 0 and 31, straight columns "
            "0 to 4,\n// sine-shaped rise and straight fall of columns 5 to 12 and 13 to 15.",
            fmt_table(table4_first())),
        "table4_second.inc": (
            "Table 4, second 32-row table: every column straight from the stated "
            "row 0\n// to the stated row 31.",
            fmt_table(table4_second())),
        "table7_grids.inc": (
            "Table 7, eight 17 x 17 grids: grid 0 blends its stated top and centre "
            "rows,\n// the others take its shape scaled to their largest value, each "
            "with its own\n// bottom edge.",
            fmt_grids([table7_grid(g) for g in range(8)])),
        "table11_curve.inc": (
            "Table 11, 128-point curve from 516 to 1024: a monotone cubic through "
            "the\n// stated points.",
            fmt_flat(table11_curve(), 16)),
    }


def main(argv):
    check = "--check" in argv
    stale = []
    for name, (what, body) in fragments().items():
        text = HEADER.format(what=what) + body
        path = os.path.join(OUT_DIR, name)
        if check:
            try:
                with open(path) as f:
                    if f.read() != text:
                        stale.append(name)
            except FileNotFoundError:
                stale.append(name)
        else:
            os.makedirs(OUT_DIR, exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
    if stale:
        print("out of date: " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
