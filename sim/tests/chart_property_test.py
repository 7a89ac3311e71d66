#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Seeded property test of sc2335-sim's chart scene options: drawn options against the capture's contract.
"""chart_property_test.py SIM WORK_DIR [--seed N] [--cases N]

Draws --cases command lines from --seed, each the chart scene with valid
values of every chart option (colour temperature, light level, placement
and turn, lens shading, noise, seed, capture form), or with one of them
made invalid. Each run must keep the contract:
  - valid: exit 0, and in the capture folder exactly the files the form
    names (CTk_LUXl.dng, CTk_LUXl_fNNNNNN.dng for every K-th frame, dark_
    before them with --dark), each a little-endian TIFF holding the whole
    1920x1080 16-bit frame, no temporary file;
  - invalid: exit 2, one line on standard error naming the option, and the
    folder left empty.
A failing case prints its seed, its number and its command line.
Exit status: 0 passed, 1 a case broke the contract, 2 bad command line.
"""

import os
import random
import shutil
import subprocess
import sys

FRAME_BYTES = 1920 * 1080 * 2


def valid_case(rng):
    kelvin = rng.choice([1667, 2570, 3213, 3999, 4000, 5232, 7783, 25000, rng.randint(1667, 25000)])
    lux = rng.choice([1, 50, 500, 20000, rng.randint(1, 1000000)])
    frames = rng.randint(1, 7)
    args = ["--scene", "chart", "--illuminant", str(kelvin), "--lux", str(lux), "--frames", str(frames),
            "--every", "0"]
    place = "%g,%g,%g,%g" % (rng.uniform(0, 1920), rng.uniform(0, 1080), rng.uniform(64, 3840),
                             rng.uniform(-45, 45))
    args += ["--chart", place]
    if rng.random() < 0.5:
        args += ["--lens-shading", "%g" % rng.uniform(0, 0.9)]
    if rng.random() < 0.5:
        args += ["--noise-free"]
    else:
        args += ["--seed", str(rng.randint(0, 2**63 - 1))]
    dark = rng.random() < 0.3
    if dark:
        args += ["--dark"]
    prefix = "dark_" if dark else ""
    every = min(rng.choice([0, 1, 2, 3]), frames)  # a K past the frames captures nothing: refused
    if every:
        args += ["--capture-every", str(every)]
        names = ["%s%dk_%dl_f%06d.dng" % (prefix, kelvin, lux, n) for n in range(frames) if (n + 1) % every == 0]
    else:
        names = ["%s%dk_%dl.dng" % (prefix, kelvin, lux)]
    return args, names


INVALID = [
    ("--illuminant", ["1666", "25001", "-5", "5e3", "", "warm"]),
    ("--lux", ["0", "1000001", "1.5", "bright"]),
    ("--chart", ["960,540,1200", "960,540,1200,46", "-1,540,1200,0", "960,1081,1200,0", "960,540,63,0",
                 "960,540,1200,nan", "960,540,1200,0,0", "a,b,c,d", ""]),
    ("--lens-shading", ["-0.1", "0.91", "inf", "x"]),
    ("--seed", ["-1", "9223372036854775808", "1.0"]),
    ("--capture-every", ["0", "8", "100000001", "x"]),
]


def invalid_case(rng):
    args, _ = valid_case(rng)
    opt, values = rng.choice(INVALID)
    # The option given once, with a bad value.
    while opt in args:
        i = args.index(opt)
        del args[i:i + 2]
    args += [opt, rng.choice(values)]
    return args, opt


def is_frame_tiff(path):
    with open(path, "rb") as f:
        head = f.read(4)
    return head == b"II*\x00" and os.path.getsize(path) > FRAME_BYTES


def main():
    argv = sys.argv[1:]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    sim, work = argv[0], argv[1]
    seed, cases = 20261221, 24
    rest = argv[2:]
    try:
        while rest:
            if rest[0] == "--seed":
                seed = int(rest[1])
            elif rest[0] == "--cases":
                cases = int(rest[1])
            else:
                raise ValueError(rest[0])
            rest = rest[2:]
    except (ValueError, IndexError):
        print(__doc__, file=sys.stderr)
        return 2
    rng = random.Random(seed)
    shutil.rmtree(work, ignore_errors=True)
    failures = 0
    for case in range(cases):
        folder = os.path.join(work, "case%02d" % case)
        os.makedirs(folder)
        bad = rng.random() < 0.4
        if bad:
            args, opt = invalid_case(rng)
        else:
            args, names = valid_case(rng)
        cmd = [sim] + args + ["--capture", folder]
        p = subprocess.run(cmd, capture_output=True, text=True)
        got = sorted(os.listdir(folder))
        why = None
        if bad:
            lines = p.stderr.splitlines()
            if p.returncode != 2:
                why = "status %d, wanted 2" % p.returncode
            elif len(lines) != 1 or opt not in lines[0]:
                why = "standard error is not one line naming %s: %r" % (opt, p.stderr)
            elif got:
                why = "files left: %s" % got
        else:
            if p.returncode != 0:
                why = "status %d: %s" % (p.returncode, p.stderr.strip())
            elif got != sorted(names):
                why = "files %s, wanted %s" % (got, sorted(names))
            elif not all(is_frame_tiff(os.path.join(folder, n)) for n in got):
                why = "a capture is not a whole little-endian TIFF frame"
        if why:
            failures += 1
            print("case %d of seed %d: %s\n  %s" % (case, seed, why, " ".join(cmd)))
        else:
            shutil.rmtree(folder)
    print("%d cases of seed %d, %d broke the contract" % (cases, seed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
