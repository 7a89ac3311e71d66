#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# sc2335-calibrate's command line, seeded: valid, edge and invalid option values, hostile file names, empty,
# binary and endless inputs. Each run keeps the contract: status 0 with every output complete, valid and
# the same bytes again; or status 2 (a bad option or value) or 1 (an input, the chart or an output) with
# one line on standard error and nothing written.
"""cli_property_test.py --calibrate BIN --fixture MAKE_FIXTURE --tuning FILE --generator GEN --work DIR
                        [--seed N] [--runs N]"""

import html
import json
import os
import random
import shutil
import subprocess
import sys

W, H = 640, 360
CAPTURES = ["2570k_200l.raw", "3213k_300l.raw", "5232k_800l.raw", "7783k_800l.raw"]
HOSTILE = ["a b.raw", "quote\"s.raw", "<script>x.raw", "amp&er'sand.raw", "ünï cødé.raw",
           "-dash.raw", "new\nline.raw", "$(touch pwned).raw"]
BAD_VALUES = [
    ("--temps", ["abc", "0", "99999", "1e3", "nan", "", "5232,,3213", "-5232"]),
    ("--raw", ["0x0", "640x", "12x12", "641x360", "640x361", "640x360x2", "99999x99999", "inf"]),
    ("--raw-bits", ["7", "17", "twelve", "", "1e1"]),
    ("--raw-packing", ["tight", ""]),
    ("--raw-order", ["middle"]),
    ("--bayer", ["XYZW", "rggb", "RGBG", ""]),
    ("--corners", ["1,2,3", "1,2,3,4,5,6,7,8,9", "a,b,c,d,e,f,g,h", "nan,0,0,0,0,0,0,0"]),
    ("--name", ["", "../x", "a b", "x" * 65, "-lead", "naïve"]),
    ("--before", ["both", ""]),
    ("--reference-temp", ["1234", "0", "abc"]),
    ("--gate", ["fit-mean", "fit-mean=", "nope=1", "channels=1", "fit-mean=-1", "fit-mean=abc", "snr=1e9", "=3"]),
    ("--check", ["check.raw", "1234k_1l.raw", "99999k_1l.raw"]),
    ("--bogus", ["1"]),
]
# Limits a tuner may move, each loose enough for the fixture to pass.
LOOSER = ["fit-mean=5", "fit-max=20", "placement=10", "snr=5", "white=0.05", "coverage=12", "orientation=0.1"]


def fail(msg):
    print("cli_property_test: " + msg)
    sys.exit(1)


def run(cmd, cwd):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return r.returncode, r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")


def listing(d):
    out = set()
    for root, _, files in os.walk(d):
        for f in files:
            out.add(os.path.relpath(os.path.join(root, f), d))
    return out


def main(argv):
    a = dict(zip(argv[::2], argv[1::2]))
    seed, runs = int(a.get("--seed", "2335")), int(a.get("--runs", "48"))
    rng = random.Random(seed)
    work = os.path.abspath(a["--work"])
    shutil.rmtree(work, ignore_errors=True)
    fx = os.path.join(work, "fixture")
    os.makedirs(fx)
    subprocess.run([a["--fixture"], fx, str(W), str(H)], check=True)
    with open(os.path.join(fx, "binary.raw"), "wb") as f:
        f.write(bytes(rng.randrange(256) for _ in range(4096)))
    open(os.path.join(fx, "empty.raw"), "wb").close()
    with open(os.path.join(fx, "binary.json"), "wb") as f:
        f.write(b"\x00\xff{\"name\": 1" + bytes(range(256)))
    calibrate = os.path.abspath(a["--calibrate"])
    tuning = os.path.abspath(a["--tuning"])
    kinds = {"ok": 0, "usage": 0, "input": 0, "notfound": 0}

    for i in range(runs):
        case = os.path.join(work, "case%02d" % i)
        out = os.path.join(case, "out")
        os.makedirs(out)
        names = rng.sample(CAPTURES, rng.randint(2, 4))
        files = []
        for n in names:
            dst = n
            if rng.random() < 0.4:
                dst = n.split(".")[0] + " " + rng.choice(HOSTILE)
            shutil.copy(os.path.join(fx, n), os.path.join(case, dst))
            files.append("./" + dst)
        temps = [int(n.split("k")[0]) for n in names]
        name = rng.choice(["mod", "my-module_2.0", "A" * 64, "x"])
        prefix = "out/" + rng.choice(["r", "rep <b>&\"'", "ünï", "x y"])
        cmd = [calibrate, "--tuning", tuning, "--out", "out/t.json", "--name", name, "--raw", "%dx%d" % (W, H),
               "--report", prefix]
        if rng.random() < 0.5:
            cmd += ["--dark", os.path.join(fx, "dark.raw")]
        if rng.random() < 0.3:
            cmd += ["--before", rng.choice(["auto", "tuning", "identity"])]
        if rng.random() < 0.3:
            cmd += ["--reference-temp", str(rng.choice(temps))]
        moved = sorted(set(rng.sample(LOOSER, rng.randint(1, 3)))) if rng.random() < 0.3 else []
        for g in moved:
            cmd += ["--gate", g]
        check = rng.random() < 0.3
        if check:
            cmd += ["--check", os.path.join(fx, "4000k_500l.raw")]
        if rng.random() < 0.3:
            cmd += ["--description", rng.choice(["<script>alert(1)</script>", "a \"quoted\" & 'odd' one", "ü"])]
        renamed = any(" " in f for f in files)
        if renamed or rng.random() < 0.3:
            cmd += ["--temps", ",".join(map(str, temps))]
        kind = rng.choice(["ok", "ok", "usage", "input", "notfound"])
        expect_rc = 0
        if kind == "usage":
            opt, values = rng.choice(BAD_VALUES)
            cmd += [opt, rng.choice(values)]
            if rng.random() < 0.2:
                cmd = cmd[:-2] + ["--name", "a", "--name", "b"]
            expect_rc = 2
        elif kind == "input":
            what = rng.choice(["capture", "dark", "tuning", "reference", "check"])
            bad = rng.choice([os.path.join(fx, "empty.raw"), os.path.join(fx, "binary.raw"), "/dev/zero", fx,
                              os.path.join(fx, "none.raw"), os.path.join(fx, "binary.json")])
            if what == "capture":
                files[0] = bad
                if "--temps" not in cmd:
                    cmd += ["--temps", ",".join(map(str, temps))]
            elif what == "dark":
                cmd += ["--dark", bad]
            elif what == "check":
                name = os.path.join(case, "4000k_1l.raw")  # a name with its temperature, for the bad file
                os.symlink(bad, name)
                cmd += ["--check", name]
            elif what == "tuning":
                cmd[cmd.index("--tuning") + 1] = bad
            else:
                cmd += ["--reference", bad]
            expect_rc = 1
        elif kind == "notfound":
            files[-1] = os.path.join(fx, "grey.raw")
            if "--temps" not in cmd:
                cmd += ["--temps", ",".join(map(str, temps))]
            expect_rc = 1
        cmd += files
        rc, so, se = run(cmd, case)
        kinds[kind] += 1
        where = "case %d (%s): %r" % (i, kind, cmd[1:])
        left = listing(out)
        if rc != expect_rc:
            fail("%s: status %d, wanted %d; stderr: %s" % (where, rc, expect_rc, se.strip()))
        if any(".tmp" in f or f.startswith(".") or "/." in f for f in left):
            fail("%s: temporary file left: %s" % (where, sorted(left)))
        if rc != 0:
            if se.count("\n") != 1 or not se.startswith("sc2335-calibrate: "):
                fail("%s: standard error is not one line: %r" % (where, se))
            if kind == "usage" and cmd[-len(files) - 2] not in se and "--name" not in se:
                fail("%s: the error does not name the option: %s" % (where, se.strip()))
            if kind == "notfound":
                want = {os.path.relpath(os.path.join(case, prefix + "-search.pgm"), out)}
                if "chart not found" not in se or left != want:
                    fail("%s: wanted 'chart not found' and only the search picture, got %s / %s"
                         % (where, se.strip(), sorted(left)))
                with open(os.path.join(case, prefix + "-search.pgm"), "rb") as f:
                    if not f.read(16).startswith(b"P5\n%d %d\n" % (W // 2, H // 2)):
                        fail("%s: the search picture is not a PGM of the half-size frame" % where)
            elif left:
                fail("%s: files written on failure: %s" % (where, sorted(left)))
            continue
        base = os.path.relpath(os.path.join(case, prefix), out)
        want = {"t.json", base + ".txt", base + ".json", base + ".html"}
        if left != want:
            fail("%s: wrote %s, wanted %s" % (where, sorted(left), sorted(want)))
        v = subprocess.run([sys.executable, a["--generator"], "--tuning", os.path.join(out, "t.json"), "--validate"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if v.returncode != 0:
            fail("%s: the tuning written breaks the rules: %s" % (where, v.stdout.decode()))
        with open(os.path.join(out, base + ".json")) as f:
            rep = json.load(f)
        with open(os.path.join(out, "t.json")) as f:
            tuned = json.load(f)
        if tuned["name"] != name or len(tuned["awb"]["colour_matrices"]) != len(names):
            fail("%s: the tuning's name or matrices are wrong" % where)
        if sorted(c["colour_temperature"] for c in rep["captures"]) != sorted(temps):
            fail("%s: the report's temperatures are wrong" % where)
        for c in rep["captures"]:
            got = sorted(g["gate"] + "=" + ("%g" % g["limit"]) for g in c["gates"] if g["moved"])
            if got != sorted(g for g in moved if not g.startswith("channels")) or not all(g["passed"] for g in c["gates"]):
                fail("%s: %s: the gates moved %s, the report records %s" % (where, c["file"], moved, got))
        if check != ("validation" in rep and rep["validation"][0]["colour_temperature"] == 4000):
            fail("%s: the validation capture is %s in the report" % (where, "missing" if check else "unasked"))
        with open(os.path.join(out, base + ".html"), encoding="utf-8") as f:
            page = f.read()
        for f_ in files + [prefix, name]:
            if any(c in f_ for c in "<>&\"'") and f_ in page:
                fail("%s: %r reaches the page unquoted" % (where, f_))
        # The page's own scripts only: the error marker, the charting library, the data, the drawing.
        if page.count("<script") > 4:
            fail("%s: %d script elements in the page, 4 its own" % (where, page.count("<script")))
        if i % 4 == 0:
            snap = {f: open(os.path.join(out, f), "rb").read() for f in left}
            shutil.rmtree(out)
            os.makedirs(out)
            rc2, so2, _ = run(cmd, case)
            if rc2 != 0 or so2 != so or any(open(os.path.join(out, f), "rb").read() != b for f, b in snap.items()):
                fail("%s: a second run does not give the same bytes" % where)
    print("cli_property_test: passed, seed %d: %s" % (seed, ", ".join("%d %s" % (n, k) for k, n in kinds.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
