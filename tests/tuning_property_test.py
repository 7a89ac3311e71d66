#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Seeded property test of the tuning checker: mutated tuning files and hostile names against its contract.
"""tuning_property_test.py WORK_DIR [--seed N] [--cases N] [--case I] [--jobs N]

Runs tools/gen_isp_tables.py on the corpus (tests/corpus/tuning/) and on
--cases tuning files drawn from --seed: valid, edge and invalid values, empty,
binary, huge and deep files, duplicate keys, byte-order marks, lone
surrogates, hostile names inside the file and in its path. Each run must keep
the contract:
  - exit 0, 1 or 2, never a signal and never a traceback;
  - on non-zero, at least one line on standard error, each naming the file
    (or the generator, for a command-line or output error), and the output
    folder exactly as it was, with no temporary file left;
  - on 0 with --out, every fragment written, and the file accepted only when
    a strict reading of it agrees (UTF-8, one optional byte-order mark, at
    most 1 MiB and 64 levels, no duplicate key, no lone surrogate, the name
    matched whole);
  - the cases built to be valid pass, the ones built to be invalid fail with 1.
A failing case prints its seed, its number and the command that reproduces
it, and leaves its file in WORK_DIR/found/ for the corpus.
Exit status: 0 passed, 1 a case broke the contract, 2 bad command line.
"""

import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GEN = os.path.join(ROOT, "tools", "gen_isp_tables.py")
CORPUS = os.path.join(ROOT, "tests", "corpus", "tuning")
with open(os.path.join(ROOT, "src", "defaults", "tuning.json"), "rb") as f:
    DEFAULT_BYTES = f.read()
DEFAULT = json.loads(DEFAULT_BYTES)
FRAGMENT_COUNT = 9
SIZE_CAP = 1 << 20
DEPTH_CAP = 64
NAME_RE = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]{0,63}")
HOSTILE = ["a\nb", "ok\n", "a\"b", "$(touch pwned)", "a\\b", "`id`", "a;b", "a b", "\u00e9", "\ud800", "",
           "x" * 65, "-lead", "a\x00b", "a\rb", "${prefix}", "@SC2335_TUNING_NAME@"]


# --------------------------------------------------------------------------
# Cases: (label, bytes of the file, expectation: 0, 1 or None for either)

def leaves(node, path=()):
    if isinstance(node, dict):
        for k, v in node.items():
            yield from leaves(v, path + (k,))
    elif isinstance(node, list):
        for i, v in enumerate(node):
            yield from leaves(v, path + (i,))
    else:
        yield path


def put(doc, path, value):
    for k in path[:-1]:
        doc = doc[k]
    doc[path[-1]] = value


def dump(doc):
    return json.dumps(doc, indent=2).encode()


def copy():
    return json.loads(DEFAULT_BYTES)


def random_value(rng):
    return rng.choice([None, True, -1, 0, 1, 255, 256, 65535, 65536, 1 << 20, 1 << 31, -(1 << 31) - 1, 10 ** 30,
                       0.5, -0.0, 1e308, "", "7", [], {}, [1, 2], {"a": 1}, rng.randint(-70000, 70000)])


def valid_awb(rng):
    """A random awb section that keeps every rule."""
    n = rng.randint(1, 7)
    temps = sorted(rng.sample(range(1000, 20001), n), reverse=True)
    entries = []
    for t in temps:
        rows = []
        for _ in range(3):
            a, b = rng.randint(-32767, 32767), rng.randint(-32767, 32767)
            c = 256 - a - b
            if abs(c) > 32767:
                a, b, c = 256, 0, 0
            rows.append([a, b, c])
        entries.append({"colour_temperature": t, "matrix": rows})
    return {"reference_colour_temperature": rng.choice(temps),
            "reference_gains": [rng.randint(64, 4095) for _ in range(4)],
            "colour_matrices": entries,
            "calibration_coefficients": [rng.randint(-(1 << 31), (1 << 31) - 1) for _ in range(6)],
            "step_table": [rng.randint(0, 255) for _ in range(16)]}


def make_case(rng):
    kind = rng.randrange(16)
    doc = copy()
    if kind == 0:
        return "default file", DEFAULT_BYTES, 0
    if kind == 1:
        doc["awb"] = valid_awb(rng)
        doc["name"] = rng.choice("Aa0") + "".join(rng.choice("xyz09._-") for _ in range(rng.randint(0, 63)))
        return "valid awb and name", dump(doc), 0
    if kind == 2:
        path = rng.choice(list(leaves(doc)))
        put(doc, path, random_value(rng))
        return "leaf %s replaced" % (path,), dump(doc), None
    if kind == 3:
        path = rng.choice(list(leaves(doc)))
        parent = doc
        for k in path[:-2]:
            parent = parent[k]
        key = path[-2] if len(path) > 1 else path[-1]
        if isinstance(parent, dict) and key not in ("license", "description"):
            del parent[key]
            return "key %s removed" % (key,), dump(doc), 1
        return "unchanged", dump(doc), 0
    if kind == 4:
        doc[rng.choice(HOSTILE)] = 1
        return "hostile unknown key", dump(doc), 1
    if kind == 5:
        name = rng.choice(HOSTILE)
        doc["name"] = name
        return "hostile name %r" % name, dump(doc), 0 if NAME_RE.fullmatch(name) else 1
    if kind == 6:
        text = DEFAULT_BYTES.decode()
        key = rng.choice(['"name"', '"license"', '"halved_at"', '"reference_gains"', '"step_table"',
                          '"slope_at_point_32"'])
        first = text.index(key)
        line_end = text.index("\n", first)
        dup = text[text.rindex("\n", 0, first) + 1:line_end].rstrip(",") + ","
        return "duplicate %s" % key, (text[:first] + dup.lstrip() + "\n  " + text[first:]).encode(), 1
    if kind == 7:
        depth = rng.choice([DEPTH_CAP - 8, DEPTH_CAP + 1, 1000, 100000])
        doc["extra"] = "@@"
        text = dump(doc).replace(b'"@@"', b"[" * depth + b"]" * depth)
        return "depth %d" % depth, text, 1
    if kind == 8:
        return "empty", b"", 1
    if kind == 9:
        return "binary", bytes(rng.randrange(256) for _ in range(rng.randint(1, 4096))), 1
    if kind == 10:
        pad = rng.choice([SIZE_CAP - len(DEFAULT_BYTES) - 100, SIZE_CAP + 1])
        doc["description"] = "x" * pad
        return "size %d" % (len(DEFAULT_BYTES) + pad), dump(doc), 0 if len(dump(doc)) <= SIZE_CAP else 1
    if kind == 11:
        return "byte-order mark", b"\xef\xbb\xbf" + DEFAULT_BYTES, 0
    if kind == 12:
        where = rng.choice(['"name": "default"', '"license": "SPDX'])
        value = where.replace('"default', '"de\\ud800fault').replace('"SPDX', '"\\udc00SPDX')
        return "lone surrogate", DEFAULT_BYTES.replace(where.encode(), value.encode()), 1
    if kind == 13:
        bad = rng.choice([b"\xff", b"\xc3", b"\xed\xa0\x80", b"\x00"])
        return "bytes %r in the name" % bad, DEFAULT_BYTES.replace(b'"default"', b'"def' + bad + b'ault"'), 1
    if kind == 14:
        cut = rng.randrange(len(DEFAULT_BYTES) - 1)
        return "cut at %d" % cut, DEFAULT_BYTES[:cut], 1
    text = DEFAULT_BYTES.decode()
    for token in rng.sample(["NaN", "Infinity", "-Infinity", "1e999", "9" * 5000, "0x10", "01", "1.", "+1"], 1):
        return "number %s" % token[:12], text.replace("[0, 8]", "[0, %s]" % token, 1).encode(), 1


def hostile_dir_name(rng):
    return rng.choice([b"plain", b"new\nline", b"sp ace", b"$(touch x)", b"q\"uote", b"back\\slash", b"bad\xff",
                       b"-dash", b"x" * 200])


# --------------------------------------------------------------------------
# One run and its contract

def snapshot(folder):
    if not os.path.isdir(folder):
        return None
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def strictly_valid(data):
    """What a strict reader makes of the file: None if it must be refused, else the document."""
    if len(data) > SIZE_CAP:
        return None
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return None
    depth = level = 0
    in_string = escaped = False
    for ch in text:
        if in_string:
            escaped, in_string = (False, True) if escaped else (ch == "\\", ch != '"')
        elif ch == '"':
            in_string = True
        elif ch in "[{":
            level += 1
            depth = max(depth, level)
        elif ch in "]}":
            level -= 1
    if depth > DEPTH_CAP:
        return None

    def pairs(items):
        keys = [k for k, _ in items]
        if len(set(keys)) != len(keys):
            raise ValueError("duplicate key")
        return dict(items)

    def no_constant(name):
        raise ValueError(name)

    try:
        doc = json.loads(text, object_pairs_hook=pairs, parse_constant=no_constant)
    except (ValueError, RecursionError):
        return None
    if re.search(r"[\ud800-\udfff]", json.dumps(doc, ensure_ascii=False)):
        return None
    if not isinstance(doc, dict) or not isinstance(doc.get("name"), str) or not NAME_RE.fullmatch(doc["name"]):
        return None
    return doc


def run_case(work, index, label, data, expect, mode, dir_name):
    case_dir = os.path.join(work, "case%d" % index).encode()
    shutil.rmtree(case_dir, ignore_errors=True)
    os.makedirs(case_dir)
    path = os.path.join(case_dir, dir_name + b".json")
    with open(path, "wb") as f:
        f.write(data)
    out = os.path.join(case_dir, b"out-" + dir_name)
    if mode in ("overwrite", "check"):
        os.makedirs(out)
        with open(os.path.join(out, b"table0_curve.inc"), "wb") as f:
            f.write(b"old\n")
    argv = [sys.executable.encode(), GEN.encode(), b"--tuning", path]
    argv += {"validate": [b"--validate"], "write": [b"--out", out], "overwrite": [b"--out", out],
             "check": [b"--check", b"--out", out],
             "bad-args": [b"--tuning"], "unknown-arg": [b"--frob\nx"]}[mode]
    before = snapshot(out)
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    after = snapshot(out)
    problems = []
    err = r.stderr.decode("utf-8", "replace")
    lines = err.splitlines()
    if r.returncode not in (0, 1, 2):
        problems.append("exit %d (a signal or an unexpected status)" % r.returncode)
    if "Traceback" in err:
        problems.append("a traceback: " + lines[-1] if lines else "")
    if r.returncode != 0:
        if not lines:
            problems.append("exit %d with nothing on standard error" % r.returncode)
        shown = [path.decode("utf-8", "replace"), json.dumps(path.decode("utf-8", "surrogateescape"))]
        for line in lines:
            if not (line.startswith("gen_isp_tables.py: ") or any(line.startswith(s + ": ") for s in shown)):
                problems.append("a line that names neither the file nor the generator: %r" % line[:100])
                break
        if after != before:
            problems.append("the output folder changed on failure")
    elif mode in ("write", "overwrite"):
        if after is None or len(after) != FRAGMENT_COUNT:
            problems.append("exit 0 without every fragment written")
    if after and any(b".tmp" in n for n in after):
        problems.append("a temporary file left behind")
    if mode in ("bad-args", "unknown-arg"):
        if r.returncode != 2:
            problems.append("bad command line gives %d, not 2" % r.returncode)
    elif mode == "check" and r.returncode == 0:
        problems.append("a stale fragment reported current")
    elif r.returncode == 0 and strictly_valid(data) is None:
        problems.append("accepted a file that a strict reading refuses")
    elif expect is not None and r.returncode != expect and r.returncode in (0, 1) and mode != "check":
        problems.append("exit %d where %d was due" % (r.returncode, expect))
    cmd = " ".join(json.dumps(a.decode("utf-8", "surrogateescape")) for a in argv)
    return problems, cmd


def main(argv):
    args = {"--seed": None, "--cases": "400", "--case": None, "--jobs": "4"}
    work = None
    i = 0
    while i < len(argv):
        if argv[i] in args and i + 1 < len(argv):
            args[argv[i]] = argv[i + 1]
            i += 2
        elif work is None and not argv[i].startswith("--"):
            work = os.path.abspath(argv[i])
            i += 1
        else:
            print("tuning_property_test.py: bad argument %r (usage: WORK_DIR [--seed N] [--cases N] [--case I] "
                  "[--jobs N])" % argv[i], file=sys.stderr)
            return 2
    if work is None:
        print("tuning_property_test.py: WORK_DIR missing", file=sys.stderr)
        return 2
    seed = int(args["--seed"]) if args["--seed"] is not None else int(os.environ.get("SC2335_SEED", "2335"))
    count = int(args["--cases"])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "found"))

    cases = []
    for name in sorted(n for n in os.listdir(CORPUS) if n.endswith(".json")):
        with open(os.path.join(CORPUS, name), "rb") as f:
            cases.append(("corpus " + name, f.read(), None, "write", b"corpus"))
    modes = ["validate", "write", "overwrite", "check", "bad-args", "unknown-arg"]
    for n in range(count):
        rng = random.Random("%d/%d" % (seed, n))
        label, data, expect = make_case(rng)
        mode = rng.choice(modes) if rng.random() < 0.3 else "write"
        cases.append((label, data, expect, mode, hostile_dir_name(rng) if rng.random() < 0.3 else b"t"))
    only = int(args["--case"]) if args["--case"] is not None else None

    start = time.monotonic()
    failed = 0
    with ThreadPoolExecutor(max_workers=int(args["--jobs"])) as pool:
        futures = {}
        for index, case in enumerate(cases):
            if only is None or index == only:
                futures[index] = pool.submit(run_case, work, index, *case)
        for index, fut in sorted(futures.items()):
            problems, cmd = fut.result()
            if problems:
                failed += 1
                label, data = cases[index][:2]
                keep = os.path.join(work, "found", hashlib.sha256(data).hexdigest()[:16] + ".json")
                with open(keep, "wb") as f:
                    f.write(data)
                print("case %d (%s, %s): %s\n  seed %d; again: %s %s %s --seed %d --case %d\n  the generator: %s\n"
                      "  the file, for tests/corpus/tuning/: %s"
                      % (index, label, cases[index][3], "; ".join(problems), seed, sys.executable,
                         os.path.abspath(__file__), work, seed, index, cmd, keep))
    print("tuning property test: %d cases, %d failed, seed %d, %.1f s" % (len(futures), failed, seed,
                                                                          time.monotonic() - start))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
