#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# sc2335-sim's property test: argument vectors drawn from the program's own
# option table, run against hostile files, each run checked against the
# contract every run keeps.
"""Seeded property test of sc2335-sim.

Every case is a record: the argument vector (paths relative to the case's
folder or in the shared folder), how standard output is connected, and the
links, FIFOs and files set up before the run. The options and their value
types come from `sc2335-sim --help`, and the scenes from the scene table
(--tables), so an option or a scene added later is drawn too.

The contract checked on every run:
  - the exit status is 0, 1 or 2, never a signal, and the run ends;
  - on a non-zero status the case's folder is as it was and no temporary
    file is left; standard error ends in one "sc2335-sim: ..." line, and any
    line before it is a report of the plug-in itself;
  - on 0 no temporary file is left; a standard output that cannot take the
    output (closed, or /dev/full) is not reported as success; a trace runs
    under sh without running anything its names carry; a plot parses as XML
    and a page is UTF-8.

A failing case prints its seed, the command that reproduces it, and is kept
in the corpus folder (--corpus) as JSON, replayed first on every run.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

HOSTILE_NAMES = [
    "a\nb; touch PWNED\n.csv",
    "$(touch PWNED).csv",
    "`touch PWNED`.csv",
    "q'uo\"te\\back.csv",
    "-dash.csv",
    " sp ace .csv",
    b"bad\xff\xfeutf8.csv",
    "<tag>&amp;.csv",
    "]]>--><!--.csv",
]


def fsname(n):
    return os.fsdecode(n) if isinstance(n, bytes) else n


# ---- The option table ----------------------------------------------------------


def option_table(sim):
    """(name, type, description) per option of --help, in order."""
    out = subprocess.run(sim + ["--help"], capture_output=True, check=True).stdout.decode()
    opts = []
    for line in out.split("Options:", 1)[1].splitlines():
        m = re.match(r"^\s+(?:-\w,)?(--[\w-]+)(?:\s+([^\s]+(?: x \d+)?(?: \.\.\.)?))?(?:\s+Needs:\s+\S+)?\s*(.*)$", line)
        if not m or m.group(1) == "--help":
            continue
        typ = m.group(2) or ""
        if typ.startswith("Needs:"):
            typ = ""
        opts.append((m.group(1), typ, m.group(3)))
    return opts


OUTPUT_OPTIONS, INPUT_OPTIONS, NUMBER_OPTIONS, LIST_COUNTS = set(), {"--scene-file"}, set(), {}
SCENES = []  # the scene table's names that take no argument (--tables)


def is_output(opt):
    return re.search(r"\bwrite\b", opt[2].lower()) is not None


# ---- The shared inputs ---------------------------------------------------------


def make_shared(sim, plugin, shared):
    os.makedirs(shared, exist_ok=True)
    huge = os.path.join(shared, "huge.csv")
    if not os.path.exists(huge) or os.path.getsize(huge) < (17 << 20):
        with open(huge, "wb") as f:
            f.write(b"1000\n" * ((17 << 20) // 5 + 1))
    with open(os.path.join(shared, "deep.json"), "w") as f:
        f.write('{"isp": {"apTable": []}, "x": ' + "[" * 200000 + "]" * 200000 + "}")
    res = subprocess.run(sim + ["--plugin", plugin, "--defaults", "--json"], capture_output=True)
    good = res.stdout if res.returncode == 0 else b'{"isp": {"apTable": []}}'
    with open(os.path.join(shared, "defaults.json"), "wb") as f:
        f.write(good)
    shutil.copy(plugin, os.path.join(shared, "good.so"))
    data = open(plugin, "rb").read()
    open(os.path.join(shared, "trunc.so"), "wb").write(data[:3000])
    open(os.path.join(shared, "empty.so"), "wb").close()
    # The dynamic section overwritten: the headers still look right.
    dyn = find_dynamic(data)
    smashed = bytearray(data)
    if dyn is not None:
        off, size = dyn
        smashed[off:off + size] = b"\xff" * size
    open(os.path.join(shared, "smashed.so"), "wb").write(bytes(smashed))
    # The pages after the headers overwritten.
    pages = bytearray(data)
    pages[0x1000:0x3000] = b"\xa5" * 0x2000
    open(os.path.join(shared, "pages.so"), "wb").write(bytes(pages))


def find_dynamic(data):
    import struct
    if data[:4] != b"\x7fELF":
        return None
    is64 = data[4] == 2
    if is64:
        phoff, = struct.unpack_from("<Q", data, 0x20)
        phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    else:
        phoff, = struct.unpack_from("<I", data, 0x1C)
        phentsize, phnum = struct.unpack_from("<HH", data, 0x2A)
    for i in range(phnum):
        p = phoff + i * phentsize
        if is64:
            ptype, _, off, _, _, filesz = struct.unpack_from("<IIQQQQ", data, p)
        else:
            ptype, off, _, _, filesz = struct.unpack_from("<IIIII", data, p)
        if ptype == 2:
            return off, filesz
    return None


def make_fixture(case_dir, shared):
    """The files of every case's folder."""
    os.makedirs(case_dir)
    defaults = open(os.path.join(shared, "defaults.json"), "rb").read()
    files = {
        "old.csv": b"old csv\n", "old.svg": b"<svg/>\n", "old.sh": b"#!/bin/sh\n", "old.txt": b"0x0100 0x01\n",
        "old.html": b"<html></html>\n",
        "scene.csv": b"frame,brightness\n0,1000\n1,200000\n2,5\n",
        "empty.csv": b"", "binary.bin": bytes(random.Random(7).randbytes(4096)),
        "bom.csv": b"\xef\xbb\xbfbrightness\n5000\n",
        "dump.txt": b"0x3e01 0x8c\n0x3e02 0x10\n",
        "defaults.json": defaults,
        "bom.json": b"\xef\xbb\xbf" + defaults,
        "dup.json": defaults.rstrip().rstrip(b"}") + b', "isp": {"apTable": []}}' if defaults.rstrip().endswith(b"}") else defaults,
        "surrogate.json": b'{"isp": {"apTable": []}, "x": "\\ud800"}',
    }
    for name, data in files.items():
        with open(os.path.join(case_dir, name), "wb") as f:
            f.write(data)
    for n in HOSTILE_NAMES:
        with open(os.path.join(os.fsencode(case_dir), os.fsencode(n)), "wb") as f:
            f.write(b"brightness\n3000\n")
    os.mkdir(os.path.join(case_dir, "sub"))


# ---- Drawing a case ------------------------------------------------------------

BAD_NUMBERS = ["", "-1", "+3", " 5", "5 ", "12abc", "0x10", "010", "08", "1e1", "1.5", "nan", "inf", "-0",
               "4294967295", "4294967296", "99999999999999999999", "\u0663", "1,2", "0.5e1", "0x1p3"]


def numeric_range(desc):
    m = re.search(r"(\d+(?:\.\d+)?) to (\d+(?:\.\d+)?)", desc)
    return (float(m.group(1)), float(m.group(2))) if m else None


def draw_number(rng, opt):
    name, typ, desc = opt
    if name in ("--frames",):
        return rng.choice(["0", "1", "2", "5", "30", "300", "1000", "100000001", "010", "abc"])
    if name == "--every":
        return rng.choice(["0", "1", "7", "4294967295", "4294967296", "010"])
    r = numeric_range(desc)
    if rng.random() < 0.6 and r:
        lo, hi = r
        if "FLOAT" in typ:
            return rng.choice([str(lo), str(hi), "%.3f" % rng.uniform(lo, hi), str(hi + 0.001)])
        return rng.choice([str(int(lo)), str(int(hi)), str(rng.randint(int(lo), int(hi))), str(int(hi) + 1),
                           "0" + str(rng.randint(int(lo), int(hi)))])
    if rng.random() < 0.5:
        return str(rng.choice([0, 1, 2, 3, 255, 65535, 65536, 1920, 1080, 4000]))
    return rng.choice(BAD_NUMBERS)


def draw_input(rng, name, shared):
    pool = ["scene.csv", "empty.csv", "binary.bin", "bom.csv", "dump.txt", "defaults.json", "bom.json", "dup.json",
            "surrogate.json", "sub", "missing.csv", "/dev/null", "/dev/zero", os.path.join(shared, "huge.csv"),
            os.path.join(shared, "deep.json"), "fifo-in"] + HOSTILE_NAMES
    if name == "--plugin" or (name == "--compare" and rng.random() < 0.4):
        pool = [os.path.join(shared, n) for n in ("good.so", "good.so", "good.so", "trunc.so", "empty.so",
                                                  "smashed.so", "pages.so")] + ["dump.txt", "sub", "none.so"]
    if name == "--compare" and rng.random() < 0.5:
        pool = ["defaults.json", "bom.json", "dup.json", "surrogate.json", os.path.join(shared, "deep.json"),
                os.path.join(shared, "defaults.json"), "scene.csv"]
    return rng.choice(pool)


def draw_output(rng, taken, setup, inputs):
    kinds = ["new", "new", "new", "existing", "same", "link", "dangling", "hardlink", "fifo", "full", "null",
             "dir", "hostile", "long255", "long254", "input", "nofolder", "stdout"]
    k = rng.choice(kinds)
    n = len(setup) + len(taken)
    if k == "new":
        return "out%d.%s" % (n, rng.choice(["csv", "svg", "sh", "txt", "html"]))
    if k == "existing":
        return rng.choice(["old.csv", "old.svg", "old.sh", "old.txt", "old.html"])
    if k == "same" and taken:
        return rng.choice(taken)
    if k == "link":
        target = rng.choice(taken + ["old.csv", "old.txt"] + inputs[:1])
        setup.append(["symlink", target, "link%d" % n])
        return "link%d" % n
    if k == "dangling":
        setup.append(["symlink", "gone%d.txt" % n, "dl%d" % n])
        return rng.choice(["dl%d" % n, "gone%d.txt" % n]) if rng.random() < 0.3 else "dl%d" % n
    if k == "hardlink":
        setup.append(["hardlink", rng.choice(["old.csv", "old.txt"] + inputs[:1]), "hl%d" % n])
        return "hl%d" % n
    if k == "fifo":
        setup.append(["fifo", "fifo%d" % n])
        return "fifo%d" % n
    if k == "full":
        return "/dev/full"
    if k == "null":
        return "/dev/null"
    if k == "dir":
        return "sub"
    if k == "hostile":
        return fsname(rng.choice(HOSTILE_NAMES)).replace(".csv", ".out")
    if k == "long255":
        return "L" * 255
    if k == "long254":
        return "M" * 254
    if k == "input" and inputs:
        return rng.choice(inputs)
    if k == "nofolder":
        return "nowhere/x.csv"
    if k == "stdout":
        return "/dev/stdout"
    return "out%d.csv" % n


def pair_cases(table):
    """Every pair of the run's outputs, each way they can meet: one name, a
    link to the other, a hard link, a dangling link and its target, one on
    /dev/full beside an existing file, one a FIFO, one the scene's input."""
    outs = [o[0] for o in table if is_output(o) and o[0] != "--page"]
    cases = []
    for i, a in enumerate(outs):
        for b in outs[i + 1:]:
            chart = "--capture" in (a, b)
            base = ["--frames", "5", "--every", "0"] + (["--scene", "chart"] if chart else [])
            kinds = [
                ([a, "x.dng", b, "x.dng"], []),
                ([a, "L", b, "x.dng"], [["symlink", "x.dng", "L"]]),
                ([a, "H", b, "old.txt"], [["hardlink", "old.txt", "H"]]),
                ([a, "D", b, "gone.dng"], [["symlink", "gone.dng", "D"]]),
                ([a, "/dev/full", b, "old.txt"], []),
                ([a, "F", b, "new.dng"], [["fifo", "F"]]),
                ([a, "old.txt", b, "/dev/full"], []),
            ]
            if not chart:
                kinds.append(([a, "scene.csv", b, "new.dng", "--scene", "file:scene.csv"], []))
            for argv, setup in kinds:
                cases.append({"argv": base + argv, "stdout": "file", "setup": setup})
    return cases


def draw_case(rng, table, shared):
    """A record: argv, stdout, setup."""
    argv, setup, outs, inputs = [], [], [], []
    flags = [o for o in table if o[1] == ""]
    valued = [o for o in table if o[1] != ""]
    for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 4, 6])):
        opt = rng.choice(valued + flags)
        name, typ, _ = opt
        if typ == "":
            argv.append(name)
            continue
        if is_output(opt):
            v = draw_output(rng, outs, setup, inputs)
            outs.append(v)
        elif "FILE" in typ or "OTHER" in typ:
            v = draw_input(rng, name, shared)
            inputs.append(v)
        elif name == "--scene":
            if rng.random() < 0.5:
                v = "file:" + fsname(draw_input(rng, name, shared))
                inputs.append(v[5:])
            else:
                v = rng.choice(SCENES + ["sunset", "file:", "RAMP"])
        elif name == "--i2c":
            v = rng.choice(["virtual", "virtual", "real", "Virtual", ""])
        elif name == "--pixel-detect":
            v = rng.choice(["5", "5:2", "0:1", "5:0", "5:", ":3", "010:3", "5:3x", "-1", "100000001"])
        elif name == "--set-reg":
            v = rng.choice(["0x3040=0x40", "0x3e01=0x10", "0x3040=0x40#junk", "0x3040=0x140", "3040=40",
                            "0x3040 0x40", "0x3040=0x40\n0x3041=0x1", "0x13040=0x1"])
        elif " x " in typ:
            count = int(typ.split(" x ")[1].split()[0])
            k = rng.choice([count, count, count - 1, count + 1])
            v = ",".join(rng.choice(["0", "1", "1024", "65535", "65536", "010", "x"]) for _ in range(max(k, 1)))
        elif re.search(r"INT|FLOAT", typ):
            v = draw_number(rng, opt)
        else:
            v = rng.choice(["x", "", "0", "-", "--frames", "a\nb", "\xff"])
        argv += [name, fsname(v)]
    if rng.random() < 0.25:
        argv = ["--frames", rng.choice(["3", "40", "200"])] + argv
    if "--frames" not in argv and rng.random() < 0.8:
        argv = ["--frames", "40"] + argv
    if rng.random() < 0.3:
        v = fsname(rng.choice(HOSTILE_NAMES))
        argv += ["--scene", "file:" + v, "--trace", "t.sh", "--plot", "p.svg"][: rng.choice([4, 6])]
    stdout = rng.choices(["file", "full", "closed"], [0.84, 0.08, 0.08])[0]
    case = {"argv": argv, "stdout": stdout, "setup": setup}
    if rng.random() < 0.12:
        # A signal whose default action ends the process, at a moment of the run.
        case["signal"] = rng.choice(SIGNALS)
        case["delay_ms"] = rng.choice([0, 1, 3, 10, 20, 30, 60, 150])
        case["argv"] = ["--frames", "20000", "--every", rng.choice(["1", "0"])] + [
            "--csv", "s.csv", "--trace", "s.sh", "--plot", "s.svg", "--dump", "old.txt"]
        case["stdout"] = "file"
    return case


# ---- Running a case ------------------------------------------------------------


def snapshot(folder):
    snap = {}
    for e in os.scandir(os.fsencode(folder)):
        st = e.stat(follow_symlinks=False)
        info = [stat.S_IFMT(st.st_mode), st.st_ino, st.st_nlink]
        if stat.S_ISREG(st.st_mode):
            info.append(hashlib.sha1(open(e.path, "rb").read()).hexdigest())
        elif stat.S_ISLNK(st.st_mode):
            info.append(os.readlink(e.path))
        snap[e.name] = info
    return snap


SIGNALS = ["HUP", "INT", "QUIT", "PIPE", "ALRM", "TERM", "USR1", "USR2", "XCPU", "XFSZ", "VTALRM", "PROF"]
TEMP = re.compile(rb"\.tmp-|\.sc2335-sim-")
PLUGIN_REPORT = re.compile(rb"^\[Func\]:\w+ \[Line\]:\d+ \[Info\]:")


def fifo_reader(path, stop):
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        while not stop.is_set():
            try:
                if not os.read(fd, 65536):
                    time.sleep(0.002)
            except BlockingIOError:
                time.sleep(0.002)
    finally:
        os.close(fd)


def run_case(sim, plugin, case, case_dir, shared):
    make_fixture(case_dir, shared)
    readers, stop = [], threading.Event()
    for s in case["setup"]:
        if s[0] == "symlink":
            os.symlink(os.fsencode(s[1]), os.path.join(os.fsencode(case_dir), os.fsencode(s[2])))
        elif s[0] == "hardlink" and not os.path.lexists(os.path.join(os.fsencode(case_dir), os.fsencode(s[2]))):
            src = s[1] if os.path.isabs(s[1]) else os.path.join(case_dir, s[1])
            if os.path.isfile(src):
                os.link(src, os.path.join(case_dir, s[2]))
        elif s[0] == "fifo":
            p = os.path.join(case_dir, s[1])
            os.mkfifo(p)
            t = threading.Thread(target=fifo_reader, args=(p, stop), daemon=True)
            readers.append(t)
            t.start()
            time.sleep(0.005)
    argv = [os.fsencode(a) for a in case["argv"]]
    if not any(a == b"--plugin" for a in argv):
        argv = [b"--plugin", os.fsencode(plugin)] + argv
    before = snapshot(case_dir)
    case = dict(case, ids=file_ids(case, case_dir))
    outpath = os.path.join(case_dir, "..", os.path.basename(case_dir) + ".stdout")
    so = open(outpath, "wb") if case["stdout"] == "file" else open("/dev/full", "wb") if case["stdout"] == "full" \
        else None
    kw = {"stdout": so} if so else {"pass_fds": (), "preexec_fn": lambda: os.close(1)}
    try:
        p = subprocess.Popen([os.fsencode(x) for x in sim] + argv, cwd=case_dir, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, **kw)
        if "signal" in case:
            time.sleep(case["delay_ms"] / 1000.0)
            p.send_signal(getattr(signal, "SIG" + case["signal"]))
        _, err = p.communicate(timeout=20)
        rc = p.returncode
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        rc, err = "timeout", b""
    finally:
        if so:
            so.close()
        stop.set()
        for t in readers:
            t.join()
    faults = check(case, case_dir, before, rc, err)
    return faults, rc, err


def check(case, case_dir, before, rc, err):
    faults = []
    if rc == "timeout":
        return ["hang: no exit in 20 s"]
    if "signal" in case:
        sig = getattr(signal, "SIG" + case["signal"])
        if rc not in (0, 1, 2, -sig):
            faults.append("SIG%s gave status %d" % (case["signal"], rc))
        temps = [n for n in snapshot(case_dir) if TEMP.search(n)]
        if temps:
            faults.append("SIG%s after %d ms left a temporary file" % (case["signal"], case["delay_ms"]))
        return faults
    if rc < 0:
        faults.append("ended by signal %d" % -rc)
    elif rc not in (0, 1, 2):
        faults.append("exit status %d" % rc)
    after = snapshot(case_dir)
    temps = [n for n in after if TEMP.search(n)]
    if temps:
        faults.append("temporary file left: %r" % temps[0])
    if rc != 0:
        changed = sorted(set(before) ^ set(after)) + sorted(n for n in before if n in after and
                                                             before[n] != after[n] and before[n][0] != stat.S_IFIFO)
        if changed:
            faults.append("failed run changed the folder: %r" % changed[0])
        if b"File name too long" in err and all(len(os.fsencode(c)) <= 255 for a in case["argv"]
                                                 for c in a.split("/")):
            faults.append("a legal name refused as too long")
        lines = err.splitlines()
        if not lines or not lines[-1].startswith(b"sc2335-sim: "):
            faults.append("failure without a closing sc2335-sim line on stderr: %r" % err[-200:])
        elif any(not PLUGIN_REPORT.match(l) for l in lines[:-1]):
            faults.append("more than one line on stderr: %r" % err[:300])
        elif b"\n" in err.rstrip(b"\n") and any(l.startswith(b"sc2335-sim: ") for l in lines[:-1]):
            faults.append("two error lines: %r" % err[:300])
    if rc == 0:
        if case["stdout"] != "file" and "--page" not in case["argv"]:
            faults.append("standard output %s, yet status 0" % case["stdout"])
        faults += check_outputs(case, case_dir, after)
        faults += check_files(case, case_dir, before, after)
        faults += check_values(case, case_dir)
    return faults


def check_values(case, case_dir):
    """Values a successful run took: each as written, lists of their count, no register twice."""
    faults, argv, regs = [], case["argv"], []
    out = os.path.join(case_dir, "..", os.path.basename(case_dir) + ".stdout")
    text = open(out, "rb").read() if case["stdout"] == "file" and os.path.exists(out) else b""
    m = re.search(rb"summary: (\d+) frames", text)
    if m and "--frames" in argv:
        want = int(argv[len(argv) - 1 - argv[::-1].index("--frames") + 1], 10)
        if int(m.group(1)) != want:
            faults.append("--frames %s ran %s frames" % (want, m.group(1).decode()))
    for i, a in enumerate(argv[:-1]):
        v = argv[i + 1]
        if a in LIST_COUNTS and len(v.split(",")) != LIST_COUNTS[a]:
            faults.append("%s %r taken with %d values" % (a, v, len(v.split(","))))
        if a in NUMBER_OPTIONS and not re.fullmatch(r"[0-9]+(\.[0-9]+)?", v):
            faults.append("%s %r taken" % (a, v))
        if a == "--set-reg":
            if not re.fullmatch(r"0x[0-9a-fA-F]{1,4}=0x[0-9a-fA-F]{1,2}", v):
                faults.append("--set-reg %r taken" % v)
            regs.append(int(v.split("=")[0], 16) if re.match(r"0x[0-9a-fA-F]+=", v) else v)
    if len(regs) != len(set(regs)):
        faults.append("a register seeded twice taken")
    return faults


def named(case, outputs):
    """The paths inside the case folder given to output (or input) options."""
    argv, out = case["argv"], []
    for i, a in enumerate(argv[:-1]):
        v = argv[i + 1]
        if a == "--scene" and v.startswith("file:"):
            v, a = v[5:], "--scene-file"
        if (a in OUTPUT_OPTIONS) == outputs and (a in OUTPUT_OPTIONS or a in INPUT_OPTIONS) and \
                not os.path.isabs(v) and v:
            out.append(v)
    return out


def file_ids(case, case_dir):
    """Device and inode of every output and input that exists before the run."""
    ids = {}
    for v in named(case, True) + named(case, False):
        try:
            st = os.stat(os.path.join(os.fsencode(case_dir), os.fsencode(v)))
            ids[v] = (st.st_dev, st.st_ino)
        except OSError:
            pass
    return ids


MODES = ("--decode", "--defaults", "--page", "--version")
BAD_JSON = ("dup.json", "surrogate.json", "deep.json")


def check_files(case, case_dir, before, after):
    """After a run that succeeded: every output written, none sharing a file, no input touched."""
    faults, seen = [], {}
    given = [m for m in MODES if m in case["argv"]]
    if len(given) > 1:
        faults.append("modes %s taken together" % " and ".join(given))
    argv = case["argv"]
    for i, a in enumerate(argv[:-1]):
        if a == "--compare" and os.path.basename(argv[i + 1]) in BAD_JSON:
            faults.append("--compare %s taken" % argv[i + 1])
    ids, named_outs = case.get("ids", {}), named(case, True)
    for i, x in enumerate(named_outs):
        for y in named_outs[i + 1:] + named(case, False):
            if x != y and x in ids and ids.get(y) == ids[x]:
                faults.append("%r and %r, one file before the run, both taken" % (x, y))
    for v in named(case, True):
        p = os.path.join(os.fsencode(case_dir), os.fsencode(v))
        if not os.path.exists(p):
            faults.append("output %r never written, yet status 0" % v)
            continue
        st = os.stat(p)
        if stat.S_ISREG(st.st_mode):
            key = (st.st_dev, st.st_ino)
            if key in seen and seen[key] != v:
                faults.append("outputs %r and %r in one file" % (seen[key], v))
            seen[key] = v
    for v in named(case, False):
        p = os.path.join(os.fsencode(case_dir), os.fsencode(v))
        if not os.path.isfile(p):
            continue
        st = os.stat(p)
        if (st.st_dev, st.st_ino) in seen:
            faults.append("input %r written as an output" % v)
        b = before.get(os.path.basename(os.path.realpath(p)))
        a = after.get(os.path.basename(os.path.realpath(p)))
        if b is not None and b != a:
            faults.append("input %r changed by the run" % v)
    return faults


def check_outputs(case, case_dir, after):
    faults = []
    argv = case["argv"]
    for i, a in enumerate(argv[:-1]):
        path = os.path.join(os.fsencode(case_dir), os.fsencode(argv[i + 1]))
        if os.path.isabs(argv[i + 1]) or not os.path.isfile(path):
            continue
        if a == "--trace":
            sandbox = os.path.join(case_dir, "..", os.path.basename(case_dir) + ".replay")
            os.makedirs(sandbox, exist_ok=True)
            r = subprocess.run([b"sh", b"-c", b"i2ctransfer() { echo 0x00; }; sleep() { :; }; . \"$1\"", b"sh",
                                os.path.abspath(path)], cwd=sandbox, capture_output=True, stdin=subprocess.DEVNULL,
                               timeout=60)
            if os.listdir(sandbox) or r.returncode != 0:
                faults.append("trace replay ran something or failed: status %d, made %r, %r" %
                              (r.returncode, os.listdir(sandbox), r.stderr[:200]))
            shutil.rmtree(sandbox, ignore_errors=True)
        elif a == "--plot":
            try:
                ET.parse(path)
            except ET.ParseError as e:
                faults.append("plot is not well-formed XML: %s" % e)
        elif a == "--page":
            try:
                open(path, "rb").read().decode("utf-8")
            except UnicodeDecodeError as e:
                faults.append("page is not UTF-8: %s" % e)
        elif a == "--csv":
            if b"[sim]" in open(path, "rb").read():
                faults.append("stage lines inside the CSV")
    return faults


# ---- The driver ----------------------------------------------------------------


def command_line(sim, plugin, case):
    argv = case["argv"] if "--plugin" in case["argv"] else ["--plugin", plugin] + case["argv"]
    redir = {"file": "", "full": " >/dev/full", "closed": " >&-"}[case["stdout"]]
    return " ".join(shlex.quote(x) for x in sim + argv) + redir


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sim", required=True, help="the program, words separated by '|' (an emulator first)")
    ap.add_argument("--plugin", required=True)
    ap.add_argument("--work", required=True, help="a scratch folder, emptied first")
    ap.add_argument("--seed", type=int, default=int(os.environ.get("SC2335_PROPERTY_SEED", "20261221")))
    ap.add_argument("--cases", type=int, default=int(os.environ.get("SC2335_PROPERTY_CASES", "1500")))
    ap.add_argument("--case", type=int, help="run only this case of the seed")
    ap.add_argument("--budget", type=float, default=80.0, help="seconds; the drawing stops after them")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--tables", required=True, help="the build's JSON of the program's tables (its scenes)")
    ap.add_argument("--corpus", help="folder of kept cases: replayed first; new failures saved there")
    ap.add_argument("--save", action="store_true", help="save new failures into the corpus folder")
    args = ap.parse_args()
    sim = args.sim.split("|")
    shutil.rmtree(args.work, ignore_errors=True)
    shared = os.path.join(args.work, "shared")
    make_shared(sim, args.plugin, shared)
    table = option_table(sim)
    with open(args.tables, encoding="utf-8") as f:
        SCENES.extend(s["name"] for s in json.load(f)["scenes"] if not s["argument"])
    outs = [o[0] for o in table if is_output(o)]
    OUTPUT_OPTIONS.update(outs)
    NUMBER_OPTIONS.update(o[0] for o in table if re.fullmatch(r"(UINT|INT|FLOAT)(=.*)?", o[1]))
    LIST_COUNTS.update((o[0], int(o[1].split(" x ")[1])) for o in table if " x " in o[1])
    INPUT_OPTIONS.update(o[0] for o in table if not is_output(o) and re.search("FILE|OTHER", o[1]))
    print("option table: %d options, outputs %s" % (len(table), " ".join(outs)))

    cases = []
    if args.corpus and os.path.isdir(args.corpus) and args.case is None:
        for f in sorted(os.listdir(args.corpus)):
            if f.endswith(".json"):
                c = json.loads(open(os.path.join(args.corpus, f)).read().replace("@SHARED@", shared))
                cases.append(("corpus/" + f, c))
    if args.case is None:
        cases += [("pair %d" % k, c) for k, c in enumerate(pair_cases(table))]
    indices = [args.case] if args.case is not None else range(args.cases)
    for i in indices:
        cases.append(("seed %d case %d" % (args.seed, i), draw_case(random.Random(args.seed * 1000003 + i), table,
                                                                    shared)))
    start = time.monotonic()
    failures, done, lock = [], [0], threading.Lock()

    def one(k):
        label, case = cases[k]
        if time.monotonic() - start > args.budget:
            return
        faults, rc, err = run_case(sim, args.plugin, case, os.path.join(args.work, "c%05d" % k), shared)
        shutil.rmtree(os.path.join(args.work, "c%05d" % k), ignore_errors=True)
        with lock:
            done[0] += 1
            if faults:
                failures.append((label, case, faults, rc, err))

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        list(ex.map(one, range(len(cases))))
    secs = time.monotonic() - start
    for label, case, faults, rc, err in failures:
        print("FAIL %s (status %s): %s" % (label, rc, "; ".join(faults)))
        print("  stderr: %r" % err[-300:])
        print("  reproduce: %s --sim '%s' --plugin %s --work /tmp/prop --seed %d --case %s" %
              (sys.argv[0], args.sim, args.plugin, args.seed, label.split()[-1]) if label.startswith("seed")
              else "  reproduce: %s" % label)
        print("  command (in a case folder): %s" % command_line(sim, args.plugin, case))
        if args.corpus and args.save and label.startswith("seed"):
            os.makedirs(args.corpus, exist_ok=True)
            name = hashlib.sha1(json.dumps(case, sort_keys=True).encode()).hexdigest()[:12]
            with open(os.path.join(args.corpus, name + ".json"), "w") as f:
                json.dump(dict(case, found=faults[0][:120]), f, indent=1)
    count = lambda prefix: sum(1 for c in cases if c[0].startswith(prefix))
    print("%d cases run (%d drawn with seed %d, %d output pairs, %d from the corpus) in %.1f s, %d failed" %
          (done[0], count("seed"), args.seed, count("pair"), count("corpus"), secs, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
