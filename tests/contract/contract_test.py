#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The workbench's contract, stated once and checked against every tool: one table entry per tool, seeded
# cases drawn per class of the contract.
"""contract_test.py --build DIR --source DIR --work DIR [--seed N] [--cases N] [--class C,...] [--tool T,...]
                    [--jobs N] [--case LABEL] [--long]

The contract every tool of the workbench keeps, whatever it is given:
  outputs   an output is a file the tool creates: a FIFO or a character device (/dev/null, through a link
            too) is written through, never replaced; a symbolic link is written through to its target and
            stays a link; a folder where a file goes is refused;
  collide   no output is an input or another output, by path, link, hard link or inode, in every form
            (file, folder, prefix): refused with status 2 and nothing touched;
  atomic    all or nothing: a run that fails at its last output (a full device, a file-size limit) leaves
            every file as it was;
  signals   a fatal signal at any moment leaves no temporary file, and the outputs all new or all old;
  stdout    standard output that cannot be written (closed, /dev/full) fails the run, --help included;
  numbers   numbers are decimal as written ("010" is ten, or refused), lists have their exact arity, values
            are finite and in range; anything else is status 2 naming the option;
  inputs    any file input (empty, binary, truncated, endless, deep, huge, a folder, missing) gives status
            1 or 2 and one line naming the file, never a crash, and nothing written;
  names     any byte in a path is handled: no abort, messages in printable UTF-8, and the generated files
            (page, plot, script, JSON) valid with the name quoted for their language;
  tuning    a tuning held to the checker's rules, in and out: the tool refuses what the checker refuses,
            and what it writes passes the checker;
  meaning   a dark frame that is lit, one frame in two roles (a copy, a link), a run that captures
            nothing: each refused;
  race      each fatal signal at 0 to 100 ms in 5 ms steps and at random moments of a long run leaves
            nothing behind (--long: 10 runs of each; else one, the signals spread over the steps).
On every run: the status is 0, 1 or 2 (or the signal sent), no sanitizer report, no temporary file; a
failure ends standard error with one "PROGRAM: ..." line and leaves the case's folder as it was.

A tool joins by one entry of TOOLS: its command, the files of a valid run, its options (every option its
--help lists must be in the entry, so that a new one is not left out), inputs, outputs and numbers.
Failing cases print their label and the command that reproduces them; the corpus (tests/contract/corpus/,
damaged files and cases found) is replayed first. Exit status: 0 passed, 1 a case broke the contract.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import re
import resource
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
CLASSES = ["outputs", "collide", "atomic", "signals", "stdout", "numbers", "inputs", "names", "tuning", "meaning",
           "race"]
FATAL = ["HUP", "INT", "QUIT", "PIPE", "ALRM", "TERM", "USR1", "USR2", "XCPU", "XFSZ", "VTALRM", "PROF"]
TEMP = re.compile(rb"\.tmp-|\.tmp$|^\.[^.].*\.[A-Za-z0-9]{6}$")
SANITIZER = re.compile(rb"AddressSanitizer|runtime error:|LeakSanitizer|Traceback \(most recent")
HOSTILE = ["a\nb", "$(touch PWNED)", "`touch PWNED`", "q'u\"o\\te", "<b>&amp;", "]]>--><!--", " sp ", "-dash",
           b"bad\xff\xfe", "\u00e9t\u00e9"]
BAD_NUMBERS = ["", "+1", " 1", "1 ", "1e1", "0x10", "nan", "inf", "-nan", "1.5.1", "99999999999999999999",
               "\u0663", "1,", "0b1"]


def fs(s):
    return os.fsencode(s) if isinstance(s, str) else s


# ---- The tools ------------------------------------------------------------------------------------------
#
# An entry: prog (the name its error lines start with), cmd(ctx), files (the case folder's inputs, copied
# from the shared folder), base (a valid run's arguments), outputs {option: (kind, value)} with kind file,
# folder or prefix (then the suffixes), inputs {option: (kind, value)}, numbers {option: valid value},
# lists {option: (arity, valid value)}, other (options the contract has nothing to say of), the tool's
# one-line rule and the long run for the signals.


def sim_cmd(ctx):
    return ctx.sim + ["--plugin", ctx.plugin]


SIM_OTHER = ["--plugin", "--i2c", "--bus", "--pipe", "--pixel-detect", "--set-reg", "--trace-paced", "--decode",
             "--defaults", "--json", "--page", "--compare", "--compare-after", "--version", "--noise-free",
             "--dark", "--scene", "--capture-every", "--reference", "--capture", "--csv", "--plot", "--trace",
             "--dump", "--width", "--height", "--init-exposure", "--lines-per-500ms", "--chart", "--seed"]
SIM_NUMBERS = {"--frames": "8", "--every": "3", "--target": "100", "--min-fps": "12.5", "--fps": "25",
               "--illuminant": "5232", "--lux": "500", "--lens-shading": "0.2", "--seed": "7"}

TOOLS = {
    "sim-run": dict(
        prog="sc2335-sim", cmd=sim_cmd, files=["scene.csv"],
        base=["--frames", "8", "--every", "3", "--scene", "file:scene.csv", "--csv", "a.csv", "--trace", "a.sh",
              "--plot", "a.svg", "--dump", "a.txt"],
        outputs={"--csv": ("file", "a.csv"), "--trace": ("file", "a.sh"), "--plot": ("file", "a.svg"),
                 "--dump": ("file", "a.txt")},
        inputs={"--scene": ("csv", "scene.csv")},
        numbers={k: v for k, v in SIM_NUMBERS.items() if k in ("--frames", "--every", "--target", "--min-fps", "--fps")},
        lists={"--wb-gains": (3, "256,256,256"), "--wb-calib": (2, "256,256")},
        other=SIM_OTHER + ["--illuminant", "--lux", "--lens-shading"],
        long=["--frames", "100000000", "--every", "0"]),
    "sim-chart": dict(
        prog="sc2335-sim", cmd=sim_cmd, files=["ref.cie"],
        base=["--scene", "chart", "--frames", "2", "--every", "0", "--noise-free", "--reference", "ref.cie",
              "--capture", "c.dng", "--csv", "a.csv", "--write-chart", "w.cie"],
        outputs={"--capture": ("file", "c.dng"), "--csv": ("file", "a.csv"), "--write-chart": ("file", "w.cie")},
        folder_output=("--capture", "caps", ["5232k_500l.dng"]),
        meaning=[("a capture run that captures nothing", [], {"--capture": "caps", "--capture-every": "5"}, (2,))],
        inputs={"--reference": ("cgats", "ref.cie")},
        numbers={k: v for k, v in SIM_NUMBERS.items() if k in ("--illuminant", "--lux", "--lens-shading", "--seed")},
        lists={"--chart": (4, "960,540,1200,0"), "--colour-shading": (2, "1,1"), "--lens-axis": (2, "960,540")},
        other=SIM_OTHER + list(SIM_NUMBERS) + ["--wb-gains", "--wb-calib", "--sensor-model", "--flat"],
        long=["--frames", "100000", "--every", "0"]),
    "sim-decode": dict(
        prog="sc2335-sim", cmd=sim_cmd, files=["dump.txt"], base=["--decode", "dump.txt"], outputs={},
        inputs={"--decode": ("dump", "dump.txt")}, numbers={}, lists={}, other=None),
    "sim-page": dict(
        prog="sc2335-sim", cmd=sim_cmd, files=["defaults.json"], base=["--page", "p.html", "--compare", "defaults.json"],
        outputs={"--page": ("file", "p.html")}, inputs={"--compare": ("json", "defaults.json")}, numbers={},
        lists={}, other=None),
    "sim-defaults": dict(
        prog="sc2335-sim", cmd=sim_cmd, files=[], base=["--defaults", "--json"], outputs={}, inputs={},
        numbers={}, lists={}, other=None),
    "calibrate": dict(
        prog="sc2335-calibrate", cmd=lambda ctx: [ctx.calibrate], files=["3213k_300l.raw", "5232k_800l.raw",
                                                                        "dark.raw", "tuning.json", "ref.cie"],
        base=["--tuning", "tuning.json", "--out", "t.json", "--name", "m", "--raw", "640x360", "--report", "r",
              "--reference", "ref.cie", "--dark", "dark.raw", "3213k_300l.raw", "5232k_800l.raw"],
        outputs={"--out": ("file", "t.json"), "--report": ("prefix", "r", [".txt", ".json", ".html"])},
        inputs={"--tuning": ("tuning", "tuning.json"), "--reference": ("cgats", "ref.cie"),
                "--dark": ("raw", "dark.raw"), "": ("raw", "5232k_800l.raw")},
        numbers={"--raw-bits": "12", "--reference-temp": "5232"},
        lists={"--temps": (2, "3213,5232"), "--corners": (8, None)}, tunings_out=["--out"],
        meaning=[("a lit capture as the dark frame", [["copy", "3213k_300l.raw", "lit.raw"]],
                  {"--dark": "lit.raw"}, (1,)),
                 ("one capture twice, copied under another temperature's name",
                  [["copy", "5232k_800l.raw", "2570k_200l.raw"]], {"": "2570k_200l.raw"}, (1,)),
                 ("one capture twice, linked under another temperature's name",
                  [["symlink", "5232k_800l.raw", "2570k_200l.raw"]], {"": "2570k_200l.raw"}, (2,)),
                 ("one capture given twice", [], {"": "3213k_300l.raw", "--temps": "5232,3213"}, (2,))],
        other=["--name", "--description", "--before", "--gate", "--check", "--raw", "--raw-packing", "--raw-order",
               "--bayer", "--dark", "--flat",
               "--tuning", "--out", "--report", "--reference"],
        long=None),
    "checker": dict(
        prog="gen_isp_tables.py", cmd=lambda ctx: [sys.executable, ctx.generator], files=["tuning.json"],
        base=["--tuning", "tuning.json", "--out", "gen"], outputs={"--out": ("folder", "gen")},
        folder_output=("--out", "gen", ["awb_default.inc", "table0_curve.inc"]),
        inputs={"--tuning": ("tuning", "tuning.json")}, numbers={}, lists={}, other=None, many_lines=True),
}


# ---- The shared files -----------------------------------------------------------------------------------


class Ctx:
    pass


CTX = Ctx()


def make_shared(ctx):
    sh = ctx.shared
    os.makedirs(sh, exist_ok=True)
    with open(os.path.join(sh, "scene.csv"), "w") as f:
        f.write("frame,brightness\n0,1000\n1,200000\n2,5000\n")
    with open(os.path.join(sh, "dump.txt"), "w") as f:
        f.write("0x3e01 0x8c\n0x3e02 0x10\n")
    r = subprocess.run(ctx.sim + ["--plugin", ctx.plugin, "--defaults", "--json"], capture_output=True, check=True)
    open(os.path.join(sh, "defaults.json"), "wb").write(r.stdout)
    if os.path.isfile(ctx.reference):
        shutil.copy(ctx.reference, os.path.join(sh, "ref.cie"))
    shutil.copy(ctx.tuning, os.path.join(sh, "tuning.json"))
    if ctx.calibrate:
        subprocess.run([ctx.fixture, sh, "640", "360"], check=True, stdout=subprocess.DEVNULL)


def case_files(tool, case_dir, shared):
    os.makedirs(case_dir)
    for n in tool["files"]:
        shutil.copy(os.path.join(shared, n), os.path.join(case_dir, n))
    for opt, role in tool["outputs"].items():  # every output there before the run, to see what changes
        if role[0] == "file":
            open(os.path.join(case_dir, role[1]), "wb").write(b"old " + role[1].encode() + b"\n")
        elif role[0] == "prefix":
            for suf in role[2]:
                open(os.path.join(case_dir, role[1] + suf), "wb").write(b"old\n")
        elif role[0] == "folder":
            os.makedirs(os.path.join(case_dir, role[1]), exist_ok=True)
    fo = tool.get("folder_output")
    if fo:
        os.makedirs(os.path.join(case_dir, fo[1]), exist_ok=True)


# ---- Damaged inputs -------------------------------------------------------------------------------------


def damaged(kind, how, shared, case_dir, rng):
    """A damaged input file of `kind`, made in the case folder; returns its name."""
    good = {"csv": "scene.csv", "dump": "dump.txt", "json": "defaults.json", "tuning": "tuning.json",
            "cgats": "ref.cie", "raw": "5232k_800l.raw"}[kind]
    data = open(os.path.join(shared, good), "rb").read()
    name = "bad-" + how + os.path.splitext(good)[1]
    p = os.path.join(case_dir, name)
    if how == "empty":
        data = b""
    elif how == "binary":
        data = bytes(rng.randrange(256) for _ in range(4096))
    elif how == "truncated":
        data = data[: rng.randint(1, max(1, len(data) - 1))]
    elif how == "flipped":
        b = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            i = rng.randrange(len(b))
            b[i] = rng.randrange(256)
        data = bytes(b)
    elif how == "deep":
        data = (b'{"name": "x", "a": ' + b"[" * 100000 + b"]" * 100000 + b"}") if kind in ("json", "tuning") \
            else b"[" * 100000
    elif how == "huge":
        with open(p, "wb") as f:
            f.truncate(65 << 20)
        return name
    elif how == "nul":
        data = data.replace(b"\n", b"\x00\n", 3)
    elif how == "bom2":
        data = b"\xef\xbb\xbf\xef\xbb\xbf" + data
    elif how == "zero":
        return "/dev/zero"
    elif how == "folder":
        os.mkdir(p)
        return name
    elif how == "missing":
        return "none-" + name
    open(p, "wb").write(data)
    return name


DAMAGE = ["empty", "binary", "truncated", "flipped", "deep", "huge", "nul", "bom2", "zero", "folder", "missing"]


# ---- The classes: each draws one case (argv, setup, what to check) for a tool ------------------------


def with_value(argv, opt, value):
    """argv with opt's value replaced (or the option added); "" is the positional capture."""
    argv = list(argv)
    if opt == "":
        argv[-1] = value
        return argv
    if opt in argv:
        argv[argv.index(opt) + 1] = value
    else:
        argv += [opt, value]
    return argv


def draw_outputs(tool, rng):
    files = [(o, s) for o, s in tool["outputs"].items() if s[0] == "file"]
    if not files:
        return None
    opt, role = rng.choice(files)
    forms = ["null", "null-link", "fifo", "link", "dangling", "chain", "folder", "full"]
    if tool.get("folder_output") and tool["folder_output"][0] == opt:
        forms.remove("folder")  # a folder is its other form
    form = rng.choice(forms)
    ext = os.path.splitext(role[1])[1]
    argv, setup, expect = list(tool["base"]), [], {}
    if form == "null":
        argv = with_value(argv, opt, "@NULL@")
        expect["rc"] = (0, 2)  # written through, or refused
    elif form == "null-link":
        setup.append(["symlink", "@NULL@", "nl"])
        argv = with_value(argv, opt, "nl")
        expect["link"] = ("nl", "@NULL@")
        expect["rc"] = (0, 2)
    elif form == "fifo":
        setup.append(["fifo", "ff" + ext])
        argv = with_value(argv, opt, "ff" + ext)
        expect["fifo"] = "ff" + ext
    elif form == "link":
        setup.append(["symlink", role[1], "ln" + ext])
        argv = with_value(argv, opt, "ln" + ext)
        expect["link"] = ("ln" + ext, role[1])
        expect["new"] = [role[1]]
    elif form == "dangling":
        setup.append(["symlink", "made" + ext, "dl" + ext])
        argv = with_value(argv, opt, "dl" + ext)
        expect["link"] = ("dl" + ext, "made" + ext)
        expect["new"] = ["made" + ext]
    elif form == "chain":
        setup += [["symlink", role[1], "l1" + ext], ["symlink", "l1" + ext, "l2" + ext]]
        argv = with_value(argv, opt, "l2" + ext)
        expect["link"] = ("l2" + ext, "l1" + ext)
        expect["new"] = [role[1]]
    elif form == "folder":
        setup.append(["mkdir", "dir" + ext])
        argv = with_value(argv, opt, "dir" + ext)
        expect["rc"] = (1, 2)
    else:
        argv = with_value(argv, opt, "@FULL@")
        expect["rc"] = (1, 2)
    if "rc" not in expect:
        expect["rc"] = (0,)
    return dict(argv=argv, setup=setup, expect=expect, what="%s %s" % (opt, form))


def draw_collide(tool, rng):
    outs = [(o, s) for o, s in tool["outputs"].items()]
    ins = [(o, s) for o, s in tool["inputs"].items()]
    if not outs or (not ins and len(outs) < 2):
        return None
    argv, setup = list(tool["base"]), []
    opt, role = rng.choice(outs)
    fo = tool.get("folder_output")
    forms = ["same", "dot", "updown", "link", "hardlink"]
    if fo:
        forms += ["folder", "folder-link"]
    if role[0] == "prefix":
        forms += ["prefix"]
    form = rng.choice(forms)
    others = [(o, s[1]) for o, s in ins] + [(o, s[1]) for o, s in outs if o != opt and s[0] == "file" and
                                            not (fo and o == fo[0])]
    if not others:
        return None
    other_opt, other = rng.choice(others)
    if form == "folder":
        # An input or another output named as a file the folder form writes.
        name = fo[1] + "/" + rng.choice(fo[2])
        if other_opt in tool["outputs"]:
            argv = with_value(argv, other_opt, name)
        else:
            setup.append(["copy", other, name])
            argv = with_value(argv, other_opt, name)
        argv = with_value(argv, fo[0], fo[1])
    elif form == "folder-link":
        setup.append(["symlink", "../" + other, fo[1] + "/" + rng.choice(fo[2])])
        argv = with_value(argv, fo[0], fo[1])
        if other_opt in tool["outputs"]:
            argv = with_value(argv, other_opt, other)
    elif form == "prefix":
        suffix = rng.choice(role[2])
        base = os.path.splitext(other)[0] if other.endswith(suffix) else other
        if other.endswith(suffix):
            argv = with_value(argv, opt, base)
        else:  # the other file named as one of the prefix's
            setup.append(["copy", other, role[1] + suffix]) if other_opt not in tool["outputs"] else None
            argv = with_value(argv, other_opt, role[1] + suffix)
    else:
        path = {"same": other, "dot": "./" + other, "updown": "sub/../" + other, "link": "lk", "hardlink": "hl"}[form]
        if form == "updown":
            setup.append(["mkdir", "sub"])
        if form == "link":
            setup.append(["symlink", other, "lk"])
        if form == "hardlink":
            setup.append(["hardlink", other, "hl"])
        if role[0] == "folder":
            return None
        argv = with_value(argv, opt, path) if role[0] == "file" else argv
        if role[0] == "prefix":
            setup.append(["copy", other, "pf.txt"])
            argv = with_value(with_value(argv, opt, "pf"), other_opt, "pf.txt") if other_opt not in \
                tool["outputs"] else with_value(with_value(argv, opt, "pf"), other_opt, "pf.txt")
    return dict(argv=argv, setup=setup, expect={"rc": (2,)}, what="%s %s / %s" % (opt, form, other_opt))


def draw_atomic(tool, rng):
    files = [o for o, s in tool["outputs"].items() if s[0] == "file"]
    if len(tool["outputs"]) < 2 and not files:
        return None
    if rng.random() < 0.5 and files:
        opt = rng.choice(files)
        return dict(argv=with_value(tool["base"], opt, "@FULL@"), setup=[], expect={"rc": (1, 2)},
                    what="%s on /dev/full" % opt)
    limit = rng.choice([1, 100, 4096, 20000])
    return dict(argv=list(tool["base"]), setup=[], fsize=limit, expect={"rc": (0, 1, -signal.SIGXFSZ)},
                what="file-size limit %d" % limit)


def draw_signals(tool, rng, args):
    if not tool["outputs"]:
        return None
    argv = list(tool["base"])
    if tool.get("long") and rng.random() < 0.5:
        argv = argv + tool["long"]
    return dict(argv=argv, setup=[], signal=rng.choice(FATAL), delay_ms=rng.choice([0, 2, 5, 10, 20, 40, 80, 150]),
                expect={"rc": None}, what="signal")


def draw_stdout(tool, rng):
    how = rng.choice(["closed", "full"])
    argv = ["--help"] if rng.random() < 0.4 else list(tool["base"])
    if tool["prog"] == "gen_isp_tables.py" and argv == ["--help"]:
        return None
    if tool["prog"] == "gen_isp_tables.py" or (not tool["outputs"] and argv != ["--help"] and
                                               tool["prog"] == "sc2335-sim" and "--page" in argv):
        return None
    return dict(argv=argv, setup=[], stdout=how, expect={"rc": (1,)}, what="stdout %s %s" % (how, argv[0]))


def draw_numbers(tool, rng):
    nums = list(tool["numbers"].items())
    lists = list(tool["lists"].items())
    if not nums and not lists:
        return None
    if nums and (not lists or rng.random() < 0.6):
        opt, good = rng.choice(nums)
        if rng.random() < 0.5:
            zeros = "0" * rng.randint(1, 3)
            return dict(argv=with_value(tool["base"], opt, zeros + good), setup=[], twin=with_value(tool["base"], opt, good),
                        expect={"rc": None}, what="%s %s" % (opt, zeros + good))
        bad = rng.choice(BAD_NUMBERS + ["-" + good, good + "x"])
        return dict(argv=with_value(tool["base"], opt, bad), setup=[], expect={"rc": (2,), "names": opt},
                    what="%s %r" % (opt, bad))
    opt, (arity, good) = rng.choice(lists)
    parts = good.split(",") if good else ["100"] * arity
    k = rng.choice([arity - 1, arity + 1, 1])
    if k == arity or k < 1:
        k = arity + 1
    vals = (parts * 3)[:k]
    if rng.random() < 0.3:
        vals = list(parts)
        vals[rng.randrange(len(vals))] = rng.choice(["nan", "inf", "1e999", "", "x"])
    return dict(argv=with_value(tool["base"], opt, ",".join(vals)), setup=[], expect={"rc": (2,), "names": opt},
                what="%s with %d values" % (opt, len(vals)))


def draw_inputs(tool, rng, shared):
    ins = list(tool["inputs"].items())
    if not ins:
        return None
    opt, (kind, _) = rng.choice(ins)
    how = rng.choice(DAMAGE if kind in ("json", "tuning") else [d for d in DAMAGE if d != "deep"] + ["deep"])
    return dict(argv=None, setup=[], damage=[opt, kind, how], expect={"rc": (0, 1, 2), "file": True},
                what="%s %s" % (opt or "capture", how))


def draw_names(tool, rng):
    cand = [(o, s) for o, s in tool["outputs"].items() if s[0] in ("file", "prefix")] + \
           [(o, ("in", s[1])) for o, s in tool["inputs"].items()]
    if not cand:
        return None
    opt, role = rng.choice(cand)
    h = rng.choice(HOSTILE)
    h = h if isinstance(h, str) else os.fsdecode(h)
    argv = list(tool["base"])
    setup = []
    if role[0] == "in":
        ext = os.path.splitext(role[1])[1]
        name = h + ext
        if opt == "":  # a capture keeps its temperature
            name = "5232k_800l " + h + ext
            argv = with_value(argv, "--temps", "3213,5232")
        setup.append(["copy", role[1], name])
        argv = with_value(argv, opt, name)
    else:
        ext = os.path.splitext(role[1])[1]
        argv = with_value(argv, opt, h + ext)
    return dict(argv=argv, setup=setup, expect={"rc": (0, 1, 2), "generated": True}, what="%s %r" % (opt, h))


TUNING_BREAKS = [
    ("a negative knot", lambda d: d["table0"]["knots"][1].__setitem__(1, -8)),
    ("an unknown key", lambda d: d.__setitem__("unknown_key", 1)),
    ("the name too long", lambda d: d.__setitem__("name", "x" * 65)),
    ("the name a number", lambda d: d.__setitem__("name", 5)),
    ("no awb section", lambda d: d.pop("awb", None)),
    ("a string for a number", lambda d: first_number(d, "7")),
    ("a huge number", lambda d: first_number(d, 10 ** 30)),
    ("a float for a whole number", lambda d: first_number(d, 0.5)),
]


def first_number(doc, value):
    def walk(node):
        items = node.items() if isinstance(node, dict) else enumerate(node) if isinstance(node, list) else []
        for k, v in items:
            if isinstance(v, int) and not isinstance(v, bool):
                node[k] = value
                return True
            if walk(v):
                return True
        return False
    walk(doc)


def draw_tuning(tool, rng):
    opts = [o for o, s in tool["inputs"].items() if s[0] == "tuning"]
    if not opts:
        return None
    what, _ = rng.choice(TUNING_BREAKS)
    return dict(argv=list(tool["base"]), setup=[], tuning_break=what, expect={"rc": None}, what=what)


def draw_meaning(tool, rng):
    """Files that are what they should not be: a lit frame as dark, one frame in two roles, nothing captured."""
    if not tool.get("meaning"):
        return None
    what, setup, values, rc = rng.choice(tool["meaning"])
    argv = list(tool["base"])
    if "" in values:  # a capture added (or the second one replaced)
        argv = argv[:-1] + [values[""]] if "--temps" in values else argv + [values[""]]
    for opt, v in values.items():
        argv = with_value(argv, opt, v) if opt else argv
    return dict(argv=argv, setup=[list(x) for x in setup], expect={"rc": rc}, what=what)


def draw(cls, tool, rng, args, shared):
    f = {"outputs": draw_outputs, "collide": draw_collide, "atomic": draw_atomic, "stdout": draw_stdout,
         "numbers": draw_numbers, "names": draw_names, "tuning": draw_tuning, "meaning": draw_meaning}.get(cls)
    if f:
        return f(tool, rng)
    if cls == "signals":
        return draw_signals(tool, rng, args)
    if cls == "inputs":
        return draw_inputs(tool, rng, shared)
    return None


# ---- Running a case --------------------------------------------------------------------------------------


def snapshot(folder):
    snap = {}
    for root, dirs, files in os.walk(fs(folder)):
        for n in dirs + files:
            p = os.path.join(root, n)
            st = os.lstat(p)
            info = [stat.S_IFMT(st.st_mode), st.st_ino]
            if stat.S_ISREG(st.st_mode):
                info.append(hashlib.sha1(open(p, "rb").read()).hexdigest() if st.st_size < (8 << 20) else st.st_size)
            elif stat.S_ISLNK(st.st_mode):
                info.append(os.readlink(p))
            snap[os.path.relpath(p, fs(folder))] = info
    return snap


def fifo_reader(path, stop, got):
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        while not stop.is_set():
            try:
                b = os.read(fd, 65536)
                got[0] += len(b)
                if not b:
                    time.sleep(0.002)
            except BlockingIOError:
                time.sleep(0.002)
    finally:
        try:
            while True:
                b = os.read(fd, 65536)
                got[0] += len(b)
                if not b:
                    break
        except BlockingIOError:
            pass
        os.close(fd)


# The character devices a case writes to: run as root, nodes of the case's own (a tool that replaced
# one would replace only that), else the system's, which only root could replace.
DEVICES = {"@NULL@": ("null.dev", 3, "/dev/null"), "@FULL@": ("full.dev", 7, "/dev/full")}


def devices(case, case_dir):
    def place(v):
        for key, (name, minor, system) in DEVICES.items():
            if isinstance(v, str) and key in v:
                if os.geteuid() != 0:
                    return v.replace(key, system)
                p = os.path.join(case_dir, name)
                if not os.path.exists(p):
                    os.mknod(p, 0o666 | stat.S_IFCHR, os.makedev(1, minor))
                return v.replace(key, name)
        return v
    for k in ("argv", "twin"):
        if case.get(k):
            case[k] = [place(a) for a in case[k]]
    case["setup"] = [[place(x) for x in s] for s in case["setup"]]
    if "link" in case["expect"]:
        case["expect"]["link"] = [place(x) for x in case["expect"]["link"]]


def prepare(tool, case, case_dir, ctx):
    case_files(tool, case_dir, ctx.shared)
    devices(case, case_dir)
    argv = case["argv"]
    if case.get("damage"):
        opt, kind, how = case["damage"]
        name = damaged(kind, how, ctx.shared, case_dir, random.Random(case.get("seed", 0)))
        argv = with_value(tool["base"], opt, name)
        if opt == "" and "--temps" not in argv:
            argv = with_value(argv, "--temps", "3213,5232")
        case["file"] = name
    if case.get("tuning_break"):
        doc = json.load(open(os.path.join(case_dir, "tuning.json")))
        dict(TUNING_BREAKS)[case["tuning_break"]](doc)
        json.dump(doc, open(os.path.join(case_dir, "tuning.json"), "w"), indent=1)
    readers, stop = [], threading.Event()
    for s in case["setup"]:
        p = os.path.join(fs(case_dir), fs(s[-1]))
        if s[0] == "symlink":
            os.makedirs(os.path.dirname(p), exist_ok=True)
            os.symlink(fs(s[1]), p)
        elif s[0] == "hardlink":
            os.link(os.path.join(fs(case_dir), fs(s[1])), p)
        elif s[0] == "copy":
            shutil.copy(os.path.join(fs(case_dir), fs(s[1])), p)
        elif s[0] == "mkdir":
            os.makedirs(p, exist_ok=True)
        elif s[0] == "fifo":
            os.mkfifo(p)
            got = [0]
            t = threading.Thread(target=fifo_reader, args=(p, stop, got), daemon=True)
            t.start()
            readers.append((t, got))
            time.sleep(0.005)
    return argv, readers, stop


def execute(tool, ctx, argv, case, case_dir):
    cmd = [fs(x) for x in tool["cmd"](ctx)] + [fs(a) for a in argv]
    out = case.get("stdout", "file")
    so = open(case_dir + ".stdout", "wb") if out == "file" else open("/dev/full", "wb") if out == "full" else None
    limit = case.get("fsize")

    def child():
        if out == "closed":
            os.close(1)
        if limit:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    try:
        p = subprocess.Popen(cmd, cwd=case_dir, stdout=so, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                             preexec_fn=child)
        if "signal" in case:
            time.sleep(case["delay_ms"] / 1000.0)
            p.send_signal(getattr(signal, "SIG" + case["signal"]))
        _, err = p.communicate(timeout=120)
        rc = p.returncode
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        rc, err = "timeout", b""
    finally:
        if so:
            so.close()
    return rc, err


def run_case(tool, ctx, case, case_dir):
    argv, readers, stop = prepare(tool, case, case_dir, ctx)
    before = snapshot(case_dir)
    try:
        rc, err = execute(tool, ctx, argv, case, case_dir)
    finally:
        stop.set()
        for t, _ in readers:
            t.join()
    faults = check(tool, ctx, case, case_dir, argv, before, rc, err, readers)
    return faults, rc, err, argv


def temps_left(case_dir):
    return [n for n in snapshot(case_dir) if TEMP.search(os.path.basename(n))]


def output_paths(tool, argv):
    """The regular files a run of argv writes, as named (relative to the case folder)."""
    paths = []
    for opt, role in tool["outputs"].items():
        v = argv[argv.index(opt) + 1] if opt in argv else None
        if v is None or v.startswith("/dev/"):
            continue
        if role[0] == "prefix":
            paths += [v + s for s in role[2]]
        elif role[0] == "file":
            paths.append(v)
    return paths


def check(tool, ctx, case, case_dir, argv, before, rc, err, readers):
    faults, expect = [], case["expect"]
    if rc == "timeout":
        return ["no exit in 120 s"]
    if SANITIZER.search(err) and not interpreter_start(tool, case, err):
        faults.append("sanitizer or traceback: %r" % err[-400:])
    left = temps_left(case_dir)
    if left:
        faults.append("temporary file left: %r" % left[0])
    if "signal" in case:
        sig = getattr(signal, "SIG" + case["signal"])
        if rc not in (0, 1, 2, -sig):
            faults.append("SIG%s gave status %s" % (case["signal"], rc))
        faults += all_or_nothing(tool, argv, case_dir, before)
        return faults
    if isinstance(rc, int) and rc < 0 and (expect["rc"] is None or rc not in expect["rc"]):
        faults.append("ended by signal %d" % -rc)
    elif rc not in (0, 1, 2) and (expect["rc"] is None or rc not in expect["rc"]):
        faults.append("exit status %s" % rc)
    elif expect["rc"] is not None and rc not in expect["rc"]:
        faults.append("status %s, wanted %s" % (rc, " or ".join(map(str, expect["rc"]))))
    after = snapshot(case_dir)
    if rc != 0:
        faults += failed_run(tool, case, before, after, err if rc > 0 else None)
    if rc == 0:
        faults += kept(tool, case, case_dir, argv, before, after, readers)
    if "twin" in case and not faults:
        faults += twins(tool, ctx, case, case_dir, argv, rc)
    if case.get("tuning_break") is not None:
        faults += tuning_agrees(tool, ctx, case, case_dir, rc)
    written = [argv[i + 1] for i, a in enumerate(argv[:-1]) if a in tool.get("tunings_out", ())]
    for t in written if rc == 0 else []:
        p = os.path.join(fs(case_dir), fs(t))
        if os.path.isfile(p) and before.get(fs(t)) != snapshot_one(case_dir, t):
            v = subprocess.run([sys.executable, ctx.generator, "--tuning", p, "--validate"], capture_output=True)
            if v.returncode != 0:
                faults.append("the tuning written breaks the checker's rules: %r" % v.stderr[-200:])
    return faults


def interpreter_start(tool, case, err):
    """SIGINT while a Python tool's interpreter starts, before the tool's first line: its traceback."""
    return tool["cmd"](CTX)[0] == sys.executable and case.get("signal") == "INT" and \
        err.rstrip().endswith(b"KeyboardInterrupt")


def failed_run(tool, case, before, after, err):
    faults = []
    changed = sorted(set(before) ^ set(after)) + sorted(n for n in before if n in after and before[n] != after[n]
                                                       and before[n][0] != stat.S_IFIFO)
    changed = [c for c in changed if not c.endswith(b"-search.pgm")]
    if changed:
        faults.append("a failed run changed the folder: %r" % changed[0])
    if err is None:  # ended by the signal the case expects: no line to say so
        return faults
    lines = err.rstrip(b"\n").split(b"\n") if err.strip() else []
    prog = tool["prog"].encode() + b": "
    if not lines or not lines[-1].startswith(prog) and not tool.get("many_lines"):
        faults.append("no closing %s line on standard error: %r" % (tool["prog"], err[-200:]))
    elif not tool.get("many_lines") and any(l.startswith(prog) for l in lines[:-1]):
        faults.append("more than one error line: %r" % err[-300:])
    try:
        err.decode("utf-8")
    except UnicodeDecodeError:
        faults.append("standard error is not UTF-8: %r" % err[-200:])
    if re.search(rb"[\x00-\x08\x0b-\x1f\x7f]", err):
        faults.append("a control character on standard error: %r" % err[-200:])
    if case["expect"].get("names") and case["expect"]["names"].encode() not in err:
        faults.append("the error does not name %s: %r" % (case["expect"]["names"], err[-200:]))
    f = case.get("file")
    if case["expect"].get("file") and f and os.path.basename(f).encode() not in err and \
            os.path.basename(f).encode("unicode_escape") not in err:
        faults.append("the error does not name the file %s: %r" % (f, err[-200:]))
    return faults


def kept(tool, case, case_dir, argv, before, after, readers):
    faults, ex = [], case["expect"]
    if case.get("stdout", "file") != "file":
        faults.append("standard output %s, yet status 0" % case["stdout"])
    if "link" in ex:
        name, target = ex["link"]
        p = os.path.join(case_dir, name)
        if not os.path.islink(p) or os.readlink(p) != target:
            faults.append("the link %s was replaced" % name)
    for n in ex.get("new", []):
        b, a = before.get(fs(n)), after.get(fs(n))
        if a is None or a == b:
            faults.append("%s, the link's target, not written through" % n)
    if "fifo" in ex:
        if not stat.S_ISFIFO(os.lstat(os.path.join(case_dir, ex["fifo"])).st_mode):
            faults.append("the FIFO was replaced")
        elif readers and readers[0][1][0] == 0:
            faults.append("nothing written into the FIFO")
    for name, _, system in DEVICES.values():
        p = os.path.join(case_dir, name) if os.geteuid() == 0 else system
        if os.path.lexists(p) and not stat.S_ISCHR(os.lstat(p).st_mode):
            faults.append("the device %s was replaced" % p)
    if ex.get("generated"):
        faults += generated(tool, case_dir, argv)
    return faults


def all_or_nothing(tool, argv, case_dir, before):
    paths = [p for p in output_paths(tool, argv) if os.path.lexists(os.path.join(fs(case_dir), fs(p))) or
             fs(p) in before]
    news = [p for p in paths if before.get(fs(p)) != snapshot_one(case_dir, p)]
    if news and len(news) != len(paths):
        return ["outputs half placed: %s new, %s old" % (news, sorted(set(paths) - set(news)))]
    return []


def snapshot_one(case_dir, p):
    full = os.path.join(fs(case_dir), fs(p))
    if not os.path.lexists(full):
        return None
    st = os.lstat(full)
    return [stat.S_IFMT(st.st_mode), st.st_ino] + ([hashlib.sha1(open(full, "rb").read()).hexdigest()]
                                                   if stat.S_ISREG(st.st_mode) and st.st_size < (8 << 20) else
                                                   [st.st_size] if stat.S_ISREG(st.st_mode) else [])


def generated(tool, case_dir, argv):
    """Every file written: UTF-8, and valid for its language."""
    faults = []
    for p in output_paths(tool, argv):
        full = os.path.join(fs(case_dir), fs(p))
        if not os.path.isfile(full):
            continue
        data = open(full, "rb").read()
        ext = os.path.splitext(p)[1]
        if ext in (".html", ".svg", ".json", ".sh", ".txt", ".csv"):
            try:
                text = data.decode("utf-8")
            except UnicodeDecodeError:
                faults.append("%r is not UTF-8" % p)
                continue
        if ext == ".svg":
            try:
                ET.fromstring(data)
            except ET.ParseError as e:
                faults.append("%r is not XML: %s" % (p, e))
        if ext == ".json":
            try:
                json.loads(text)
            except ValueError as e:
                faults.append("%r is not JSON: %s" % (p, e))
        elif ext in (".html", ".svg"):
            raw = [v for v in argv if any(c in v for c in "<>&\"'") and v in text]
            if raw:
                faults.append("%r holds the name %r unquoted" % (p, raw[0]))
        elif ext == ".sh":
            sandbox = case_dir + ".replay"
            os.makedirs(sandbox, exist_ok=True)
            r = subprocess.run([b"sh", b"-c", b"i2ctransfer() { echo 0x00; }; sleep() { :; }; . \"$1\"", b"sh",
                                os.path.abspath(full)], cwd=sandbox, capture_output=True, stdin=subprocess.DEVNULL,
                               timeout=60)
            if os.listdir(sandbox) or r.returncode != 0:
                faults.append("the script ran something or failed: %r" % os.listdir(sandbox))
            shutil.rmtree(sandbox, ignore_errors=True)
    return faults


def twins(tool, ctx, case, case_dir, argv, rc):
    """A number with leading zeros against the same number without: one result."""
    twin_dir = case_dir + ".twin"
    twin = dict(case, argv=case["twin"])
    twin.pop("twin")
    targv, readers, stop = prepare(tool, twin, twin_dir, ctx)
    rc2, _ = execute(tool, ctx, targv, twin, twin_dir)
    faults = []
    if rc2 != rc and rc != 2:
        faults.append("%s gave status %s, without its zeros %s" % (case["what"], rc, rc2))
    elif rc == 0:
        for p in output_paths(tool, argv):
            a, b = os.path.join(case_dir, p), os.path.join(twin_dir, p)
            if os.path.isfile(a) and open(a, "rb").read() != open(b, "rb").read():
                faults.append("%s not read as decimal: %s differs" % (case["what"], p))
    shutil.rmtree(twin_dir, ignore_errors=True)
    return faults


def tuning_agrees(tool, ctx, case, case_dir, rc):
    """The checker's verdict on the broken tuning, against the tool's."""
    v = subprocess.run([sys.executable, ctx.generator, "--tuning", os.path.join(case_dir, "tuning.json"),
                        "--validate"], capture_output=True)
    if (v.returncode == 0) != (rc == 0):
        return ["tuning with %s: the checker says %d, the tool %d" % (case["tuning_break"], v.returncode, rc)]
    return []


# ---- The signal race --------------------------------------------------------------------------------------


def race_cases(tool, args, rng):
    """Each fatal signal at 0..100 ms in 5 ms steps and at random moments of a long run."""
    runs = 10 if args.long else 1
    cases = []
    if not tool.get("long"):
        return cases
    argv = tool["base"] + tool["long"]
    steps = list(range(0, 101, 5))
    for k, sig in enumerate(FATAL):
        for r in range(runs):
            mine = steps if args.long else steps[k % 3::3]
            for ms in mine:
                cases.append(dict(argv=argv, setup=[], signal=sig, delay_ms=ms, expect={"rc": None},
                                  what="SIG%s at %d ms" % (sig, ms)))
            cases.append(dict(argv=argv, setup=[], signal=sig, delay_ms=rng.randint(150, 2500 if args.long else 600),
                              expect={"rc": None}, what="SIG%s in the run" % sig))
    return cases


# ---- The driver --------------------------------------------------------------------------------------------


def help_options(tool, ctx):
    r = subprocess.run(tool["cmd"](ctx) + ["--help"], capture_output=True)
    return set(re.findall(r"^\s+(?:-\w,)?(--[\w-]+)", r.stdout.decode(errors="replace"), re.M)) - {"--help"}


def check_table(ctx, tools):
    """Every option a tool's --help lists is in its entry."""
    faults, seen = [], {}
    for name, t in tools.items():
        if t.get("other") is None:
            continue
        known = set(t["numbers"]) | set(t["lists"]) | set(t["inputs"]) | set(t["outputs"]) | set(t["other"])
        seen.setdefault(t["prog"], [set(), t])[0].update(known)
    for prog, (known, t) in seen.items():
        missing = help_options(t, ctx) - known
        if missing:
            faults.append("%s: options the contract's table lacks: %s" % (prog, " ".join(sorted(missing))))
    return faults


def command_line(tool, ctx, case, argv):
    redir = {"file": "", "full": " >/dev/full", "closed": " >&-"}[case.get("stdout", "file")]
    lim = "ulimit -f %d; " % ((case["fsize"] + 511) // 512) if case.get("fsize") else ""
    return lim + " ".join(shlex.quote(os.fsdecode(fs(x))) for x in tool["cmd"](ctx) + argv) + redir


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sim", required=True, help="sc2335-sim, words separated by '|' (an emulator first)")
    ap.add_argument("--plugin", required=True)
    ap.add_argument("--calibrate", default="", help="sc2335-calibrate (none: its entry is left out)")
    ap.add_argument("--fixture", default="", help="calibrate's fixture maker")
    ap.add_argument("--generator", required=True, help="the tuning checker, tools/gen_isp_tables.py")
    ap.add_argument("--tuning", required=True)
    ap.add_argument("--reference", required=True, help="the chart's CGATS reference")
    ap.add_argument("--work", required=True)
    ap.add_argument("--seed", type=int, default=int(os.environ.get("SC2335_CONTRACT_SEED", "34")))
    ap.add_argument("--cases", type=int, default=int(os.environ.get("SC2335_CONTRACT_CASES", "6")),
                    help="cases per class and tool")
    ap.add_argument("--class", dest="classes", default=",".join(CLASSES))
    ap.add_argument("--tool", dest="tools", default="")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--case", help="run only the case of this label")
    ap.add_argument("--long", action="store_true", help="the signal race at full length")
    args = ap.parse_args()
    ctx = CTX
    ctx.sim, ctx.plugin, ctx.calibrate, ctx.fixture = args.sim.split("|"), args.plugin, args.calibrate, args.fixture
    ctx.generator, ctx.tuning, ctx.reference = args.generator, args.tuning, args.reference
    shutil.rmtree(args.work, ignore_errors=True)
    ctx.shared = os.path.join(args.work, "shared")
    make_shared(ctx)
    chart = os.path.isfile(ctx.reference) and subprocess.run(
        ctx.sim + ["--plugin", ctx.plugin, "--scene", "chart", "--frames", "1", "--every", "0"],
        capture_output=True).returncode == 0
    tools = {k: v for k, v in TOOLS.items() if (ctx.calibrate or v["prog"] != "sc2335-calibrate") and
             (chart or "ref.cie" not in v["files"]) and (not args.tools or k in args.tools.split(","))}
    print("tools: " + " ".join(tools))
    for k, v in tools.items():
        v["name"] = k
    table_faults = check_table(ctx, tools)

    cases = []
    corpus = os.path.join(HERE, "corpus")
    for f in sorted(os.listdir(corpus)) if os.path.isdir(corpus) else []:
        c = json.load(open(os.path.join(corpus, f)))
        if c["tool"] in tools and c["class"] in args.classes.split(","):
            cases.append(("corpus/" + f, c["tool"], c["class"], c))
    for cls in args.classes.split(","):
        for name, tool in tools.items():
            rng = random.Random("%d %s %s" % (args.seed, cls, name))
            if cls == "race":
                cases += [("%s %s %d" % (cls, name, i), name, cls, c) for i, c in enumerate(race_cases(tool, args, rng))]
                continue
            n = 0
            for i in range(args.cases * 4):
                if n == args.cases:
                    break
                c = draw(cls, tool, rng, args, ctx.shared)
                if c is not None:
                    c["seed"] = rng.randrange(1 << 30)
                    cases.append(("seed %d %s %s %d" % (args.seed, cls, name, n), name, cls, c))
                    n += 1
    if args.case:
        cases = [c for c in cases if c[0] == args.case]
    start = time.monotonic()
    failures, counts, lock = [], {}, threading.Lock()

    def one(k):
        label, name, cls, case = cases[k]
        case = json.loads(json.dumps(case))
        case_dir = os.path.join(args.work, "c%05d" % k)
        faults, rc, err, argv = run_case(tools[name], ctx, case, case_dir)
        with lock:
            counts[(cls, name)] = counts.get((cls, name), 0) + 1
            if faults:
                failures.append((label, name, cls, case, faults, rc, err, argv))
        if not faults:
            shutil.rmtree(case_dir, ignore_errors=True)
            for extra in (".stdout",):
                if os.path.exists(case_dir + extra):
                    os.unlink(case_dir + extra)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        list(ex.map(one, range(len(cases))))
    secs = time.monotonic() - start
    for f in table_faults:
        print("FAIL table: " + f)
    for label, name, cls, case, faults, rc, err, argv in sorted(failures, key=lambda f: f[0]):
        print("FAIL %s [%s] %s (status %s): %s" % (label, case.get("what", ""), name, rc, "; ".join(faults)))
        print("  stderr: %r" % err[-300:])
        print("  command (in its case folder): %s" % command_line(tools[name], ctx, case, argv))
        print("  reproduce: %s ... --seed %d --case '%s'" % (sys.argv[0], args.seed, label))
    for cls in args.classes.split(","):
        row = ["%s %d" % (n, counts.get((cls, n), 0)) for n in tools if counts.get((cls, n))]
        print("%-8s %5d cases: %s" % (cls, sum(counts.get((cls, n), 0) for n in tools), ", ".join(row)))
    print("%d cases (seed %d, %d per class and tool, %d from the corpus) in %.1f s, %d failed" %
          (len(cases), args.seed, args.cases, sum(1 for c in cases if c[0].startswith("corpus")), secs,
           len(failures) + len(table_faults)))
    return 1 if failures or table_faults else 0


if __name__ == "__main__":
    sys.exit(main())
