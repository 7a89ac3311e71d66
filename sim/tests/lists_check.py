#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A tool's user-facing lists (options, scenes, report files) against their table: --help,
# the manual page and the README name each row, and nothing the table lacks.
#
#   lists_check.py --tables JSON --program CMD --man PAGE --readme README.md --section TITLE
#   lists_check.py --self-test    (planted faults, each found)
#
# JSON is the build's reading of the tool's tables ({"options": [{name,
# value, group, help, manual}...], "scenes": [{name, argument, what}...],
# "report_files": [{suffix, what}...]);
# CMD the program ("|" between an emulator's words); PAGE its generated
# manual page; TITLE the README's "## " section about the tool. Prints one
# line per fault saying what to add or remove where. Exit status: 0 every
# list matches its table, 1 some do not, 2 bad arguments or an unreadable file.
import argparse
import json
import re
import subprocess
import sys
import tempfile
import os

OPTION_RE = re.compile(r"(?<![\w-])(--[a-z0-9]+(?:-[a-z0-9]+)*)")


def flat(text):
    return " ".join(text.split())


def sentence(help_text, manual=""):
    s = help_text[:1].upper() + help_text[1:] + ("" if help_text.endswith(".") else ".")
    return s + (" " + manual if manual else "")


def spelled(scene):
    return scene["name"] + (":" + scene["argument"] if scene.get("argument") else "")


def help_lists(text):
    """({option: the text of its lines}, [scenes]) from --help."""
    options = {}
    body = text.split("Options:", 1)[1] if "Options:" in text else ""
    current = None
    for line in body.splitlines():
        m = re.match(r"^\s+(?:-\w,)?(--[\w-]+)(.*)$", line)
        if m:
            current = m.group(1)
            options[current] = m.group(2)
        elif current and line.startswith(" " * 10):
            options[current] += " " + line
    scenes = []
    block = re.search(r"^Scenes \(--scene\)[^\n]*\n(.*?)\n\n", text, re.M | re.S)
    for line in (block.group(1) if block else "").splitlines():
        m = re.match(r"^  (\S+)\s", line)
        if m:
            scenes.append(m.group(1))
    return options, scenes


def roff_text(s):
    s = re.sub(r"\\f[BIRP]", "", s).replace("\\-", "-").replace("\\&", "").replace("\\e", "\\")
    return s


def man_entries(page, title):
    """{name: text} of the .TP entries of a manual's section."""
    m = re.search(r"^\.SH " + title + r"\n(.*?)(?=^\.SH |\Z)", page, re.M | re.S)
    out = {}
    if not m:
        return out
    for entry in m.group(1).split(".TP\n")[1:]:
        lines = entry.split("\n")
        head = roff_text(re.sub(r"^\.(?:B|I|BI|IB|BR|RB|IR|RI) ", "", lines[0])).replace('"', "")
        name = re.sub(r"\s.*", "", head) if head.startswith("--") else head.replace(" ", "")
        if head.startswith("--") and ": " not in head:
            name = head.split()[0]
        body = []
        for line in lines[1:]:
            if line.startswith("."):
                break
            body.append(line)
        text = " ".join(body)
        out[name] = flat(roff_text(text))
    return out


def readme_section(readme, title):
    m = re.search(r"^## " + re.escape(title) + r"\s*$(.*?)(?=^## |\Z)", readme, re.M | re.S)
    return m.group(1) if m else None


def readme_commands(section):
    """The section's `code` spans and the commands of its code blocks (a
    line ending in a backslash goes on), each as (program, text): program is
    the sc2335- program the command runs, "" for prose, or "other"."""
    def tool(text, default):
        tools = [os.path.basename(w) for w in text.split() if re.search(r"sc2335-[\w-]+$", w)]
        return tools[0] if tools else default

    out = [(tool(span, ""), span) for span in re.findall(r"`([^`\n]+)`", section)]
    command = ""
    for line in section.splitlines() + [""]:
        if line.startswith("    "):
            command += " " + line.strip()
            if line.rstrip().endswith("\\"):
                continue
        if command:
            out.append((tool(command, "other"), command))
            command = ""
    return out


def readme_mentions(section, program):
    """The options and --scene values the section names in `code` and in the
    commands of `program`; a command of another program names its own."""
    options, scenes = set(), set()
    for tool, text in readme_commands(section):
        if tool not in ("", program):
            continue
        options |= set(OPTION_RE.findall(text))
        for v in re.findall(r"--scene[ =](\S+)", text):
            scenes |= {x for x in v.strip(",.;").split("|") if x}
    return options, scenes


def check(tables, help_text, page, readme, title, program):
    faults = []
    rows = tables.get("options", [])
    names = [r["name"] for r in rows]
    table = set(names)
    opts, help_scenes = help_lists(help_text)
    man = man_entries(page, "OPTIONS")
    for n in names:
        if n not in opts:
            faults.append(f"{n}: a row of the option table, not in --help: add its option")
        elif flat(rows[names.index(n)]["help"]) not in flat(opts[n]):
            faults.append(f"{n}: --help does not give the table's help text")
        want = flat(sentence(rows[names.index(n)]["help"], rows[names.index(n)]["manual"]))
        if n not in man:
            faults.append(f"{n}: a row of the option table, not in the manual's OPTIONS")
        elif man[n] != want:
            faults.append(f"{n}: the manual says \"{man[n]}\", the table \"{want}\"")
    faults += [f"{n}: in --help, not in the option table: add its row" for n in sorted(set(opts) - table)]
    faults += [f"{n}: in the manual's OPTIONS, not in the option table" for n in sorted(set(man) - table)]
    section = readme_section(readme, title)
    if section is None:
        return faults + [f'README.md: no section "## {title}"']
    named, named_scenes = readme_mentions(section, program)
    faults += [f"README.md ({title}): names {n}, which the option table lacks" for n in sorted(named - table)]
    faults += [f"README.md ({title}): does not name {n}: add it" for n in names if n not in named]
    if "scenes" in tables:
        scenes = [spelled(s) for s in tables["scenes"]]
        man_scenes = man_entries(page, "SCENES")
        for s in tables["scenes"]:
            key = spelled(s)
            if key not in help_scenes:
                faults.append(f"scene {key}: a row of the scene table, not in --help's Scenes")
            if man_scenes.get(key) != flat(sentence(s["what"])):
                faults.append(f"scene {key}: not in the manual's SCENES as the table has it")
            if key not in named_scenes:
                faults.append(f"README.md ({title}): does not name the scene {key} (as `--scene {key}`): add it")
        faults += [f"scene {s}: in --help's Scenes, not in the scene table" for s in help_scenes if s not in scenes]
        faults += [f"scene {s}: in the manual's SCENES, not in the scene table" for s in man_scenes if s not in scenes]
        faults += [f"README.md ({title}): names the scene {s}, which the scene table lacks"
                   for s in sorted(named_scenes - set(scenes))]
    if "report_files" in tables:
        suffixes = [f["suffix"] for f in tables["report_files"]]
        man_files = man_entries(page, "FILES")
        help_files = re.findall(r"^  PREFIX(\.\w+) ", help_text, re.M)
        spans = re.findall(r"`([^`\n]+)`", section)
        named_files = {m.group(1) for s in spans for m in [re.search(r"(?:^|-report)(\.\w+)$", s)] if m}
        for f in tables["report_files"]:
            if f["suffix"] not in help_files:
                faults.append(f"report file {f['suffix']}: a row of the table, not in --help")
            if man_files.get("PREFIX" + f["suffix"]) != flat(sentence(f["what"])):
                faults.append(f"report file {f['suffix']}: not in the manual's FILES as the table has it")
            if f["suffix"] not in named_files:
                faults.append(f"README.md ({title}): does not name the report file {f['suffix']}: add it")
        faults += [f"README.md ({title}): names the report file {x}, which the table lacks"
                   for x in sorted(named_files - set(suffixes))]
    return faults


def self_test():
    """Each planted fault gives its line; the sound lists give none."""
    tables = {"options": [{"name": "--frames", "value": "N", "group": "", "help": "frames of the loop",
                           "manual": "0 to 9."},
                          {"name": "--scene", "value": "NAME", "group": "", "help": "the scene", "manual": ""}],
              "scenes": [{"name": "ramp", "argument": "", "what": "up and down"},
                         {"name": "file", "argument": "CSV", "what": "a file's values"}],
              "report_files": [{"suffix": ".txt", "what": "the report as text"}]}
    help_text = ("Scenes (--scene), brightness:\n  ramp      up and down\n  file:CSV  a file's values\n\n"
                 "  PREFIX.txt   the report as text\nOptions:\n"
                 "  --frames UINT    frames of the loop\n  --scene NAME     the scene\n")
    page = (".SH OPTIONS\n.TP\n.BI \\-\\-frames \" N\"\n\\&Frames of the loop. 0 to 9.\n"
            ".TP\n.BI \\-\\-scene \" NAME\"\n\\&The scene.\n"
            ".SH SCENES\n.TP\n.B ramp\n\\&Up and down.\n.TP\n.BI file \":CSV\"\n\\&A file's values.\n"
            ".SH FILES\n.TP\n.IB PREFIX .txt\n\\&The report as text.\n.SH END\n")
    readme = ("## Tool\n\n`--scene ramp|file:CSV` for `--frames N`, into `x-report.txt`.\n\n"
              "    sc2335-other --lux 3\n\n## Next\n")
    cases = [
        ("sound lists", {}, None),
        ("README lacks a scene", {"readme": ("ramp|file:CSV", "ramp")}, "does not name the scene file:CSV"),
        ("README names an option the table lacks", {"readme": ("for `--frames N`", "for `--frames N --fps 3`")},
         "names --fps, which the option table lacks"),
        ("manual's words not the table's", {"page": ("0 to 9.", "0 to 8.")}, "--frames: the manual says"),
        ("option without a row", {"help": ("Options:\n", "Options:\n  --fps FLOAT  rate\n")},
         "--fps: in --help, not in the option table"),
        ("README names a report file the table lacks", {"readme": ("`x-report.txt`", "`x-report.txt`, `.csv`")},
         "names the report file .csv"),
    ]
    failed = 0
    for name, change, expect in cases:
        parts = {"help": help_text, "page": page, "readme": readme}
        for key, (a, b) in change.items():
            assert a in parts[key], name
            parts[key] = parts[key].replace(a, b)
        faults = check(tables, parts["help"], parts["page"], parts["readme"], "Tool", "sc2335-tool")
        wanted = [] if expect is None else [f for f in faults if expect in f]
        if (expect is None and faults) or (expect is not None and (not wanted or len(faults) != 1)):
            failed += 1
            print(f"self-test {name}: expected {expect!r}, got {faults}")
    print(f"lists_check self-test: {len(cases) - failed} of {len(cases)} cases as expected")
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    ap = argparse.ArgumentParser(description="A tool's options and scenes against their tables.")
    ap.add_argument("--tables")
    ap.add_argument("--program")
    ap.add_argument("--man")
    ap.add_argument("--readme")
    ap.add_argument("--section")
    args = ap.parse_args()
    if not all([args.tables, args.program, args.man, args.readme, args.section]):
        ap.error("--tables, --program, --man, --readme and --section are needed")
    try:
        tables = json.load(open(args.tables, encoding="utf-8"))
        page = open(args.man, encoding="utf-8").read()
        readme = open(args.readme, encoding="utf-8").read()
    except (OSError, ValueError) as e:
        print(f"lists_check: {e}", file=sys.stderr)
        return 2
    cmd = args.program.split("|")
    help_text = subprocess.run(cmd + ["--help"], capture_output=True, check=True, text=True).stdout
    faults = check(tables, help_text, page, readme, args.section, os.path.basename(cmd[-1]))
    for f in faults:
        print("lists_check: " + f)
    n = len(tables.get("options", []))
    print(f"lists_check: {n} options" + (f", {len(tables['scenes'])} scenes" if "scenes" in tables else "") +
          (f"; {len(faults)} faults" if faults else ": --help, the manual and the README name each, and no other"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
