#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The house's map checked against the tree: ARCHITECTURE.md's folder tables and dependency diagrams.
#
#   architecture_check.py --root SOURCE [--white-box LIST --private-reach TARGETS --plugin-users USERS]
#   architecture_check.py --self-test
#
# Checks, and prints one line per fault saying what to add or remove where:
# - every folder that holds code has a row of its own in a folder table, or
#   is named in a row (a folder of data only may lean on a named ancestor),
#   and every row's folder exists;
# - every arrow of the two diagrams ("a ──> b, c ──> d", labels in
#   parentheses) is an include: some file of folder a includes one of b;
#   and every include from one diagram folder into another is an arrow
#   (a file belongs to the deepest diagram folder that holds it). A dotted
#   arrow "··>" is a tie that is not an include (a build run in a guest)
#   and is not checked. The diagrams draw no circle, and inside a folder of
#   the workbench no module (x.h with x.cpp) includes its way back to itself;
# - with USERS (one "target folder/ how" a line, written by the build),
#   every program takes the plug-in (dlopen, links or none) as its row of
#   the table "Which programs load the plug-in" says, or its folder's row;
# - with LIST (one absolute path a line, written by the build from
#   sc2335_white_box), no file outside src/ includes a private header of
#   the plug-in unless it is listed, or is a header only listed files
#   include; and no target in TARGETS (one "target folder/" a line: the
#   build's targets other than the plug-in's and the white-box users' that
#   have src/ in reach anyway) exists.
# Exit status: 0 the map is true; 1 it is not (the lines say where); 2 bad
# arguments or an unreadable ARCHITECTURE.md.
import argparse
import os
import re
import sys
import tempfile

ARROW = "──>"
DOTTED = "··>"
CODE_EXT = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".py", ".sh", ".cmake")
SOURCE_EXT = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
PLUGIN_TOP = ("include", "src", "tools", "cmake", "debian")
SKIP_TOP = ("build", ".git")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)
MENTION_RE = re.compile(r"(?<![\w./-])((?:\.?[\w-]+/)+)(?=[\s,;:)`*]|$)")


class Fault(Exception):
    pass


def is_code(root, rel):
    name = os.path.basename(rel)
    if name == "CMakeLists.txt" or name.endswith(CODE_EXT):
        return True
    path = os.path.join(root, rel)
    if os.access(path, os.X_OK):
        return True
    try:
        with open(path, "rb") as f:
            return f.read(2) == b"#!"
    except OSError:
        return False


def tree_files(root):
    """Every file of the tree, as paths relative to root, without build output."""
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        rel = "" if rel == "." else rel + "/"
        if rel == "":
            # build*/ ours, obj-<triplet>/ dpkg-buildpackage's (debhelper's CMake build folder).
            dirnames[:] = [d for d in dirnames if d not in SKIP_TOP and not d.startswith(("build", "obj-"))]
        dirnames[:] = [d for d in dirnames if d != "__pycache__"]
        dirnames.sort()
        out += [rel + f for f in sorted(filenames)]
    return out


def section(text, title):
    m = re.search(r"^## " + re.escape(title) + r"\s*$(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not m:
        raise Fault(f'ARCHITECTURE.md: no section "## {title}"')
    return m.group(1)


def parse_tables(text):
    """The folder tables: {folder/: wing}, and the folders named in the rows' texts."""
    rows, mentioned = {}, set()
    wing = None
    for line in section(text, "Folders").splitlines():
        if line.startswith("The plug-in"):
            wing = "the plug-in's"
        elif line.startswith("The workbench"):
            wing = "the workbench's"
        if not line.startswith("|") or set(line) <= set("|- "):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if cells[0] == "folder":
            continue
        for key in cells[0].split(","):
            key = key.strip().strip("`")
            if key:
                rows[key if key.endswith("/") else key + "/"] = wing
        mentioned |= set(MENTION_RE.findall(" ".join(cells[1:]).replace("`", " ")))
    return rows, mentioned


def parse_diagrams(text):
    """[(wing, {(a, b)}, {nodes})]: the arrows of each diagram, by node name."""
    out = []
    wing = None
    body = section(text, "Which way the dependencies point")
    for line in body.splitlines():
        if line.startswith("In the plug-in"):
            wing = ("the plug-in's", set(), set())
            out.append(wing)
        elif line.startswith("In the workbench"):
            wing = ("the workbench's", set(), set())
            out.append(wing)
        if not line.startswith("    ") or wing is None or (ARROW not in line and DOTTED not in line):
            continue
        line = re.sub(r"\([^)]*\)", "", line)
        # A dotted arrow only names its ends.
        groups = re.split(f"({ARROW}|{DOTTED})", line)
        lists = [[n.strip() for n in g.split(",") if n.strip()] for g in groups[0::2]]
        kinds = groups[1::2]
        for names in lists:
            wing[2].update(names)
        for kind, left, right in zip(kinds, lists, lists[1:]):
            if kind == ARROW:
                wing[1].update((a, b) for a in left for b in right)
    return out


def node_folder(root, name):
    for cand in (name, "src/" + name):
        if os.path.isdir(os.path.join(root, cand)):
            return cand + "/"
    return None


def resolve(root, roots, includer, quote, target):
    """The tree file an include names, or None (a system or generated header)."""
    dirs = []
    if quote == '"':
        d = os.path.dirname(includer)
        while True:
            dirs.append(d)
            if not d:
                break
            d = os.path.dirname(d)
    dirs += roots
    for d in dirs:
        cand = os.path.normpath(os.path.join(root, d, target))
        if os.path.isfile(cand):
            rel = os.path.relpath(cand, root)
            if not rel.startswith(".."):
                return rel
    return None


def owner(nodes, rel):
    best = None
    for n in nodes:
        if rel.startswith(n) and (best is None or len(n) > len(best)):
            best = n
    return best


def show(folder):
    return folder.rstrip("/")


def parse_loaders(text):
    """{program or folder/: how} of the table of which programs load the plug-in."""
    rows = {}
    for line in section(text, "Which programs load the plug-in").splitlines():
        if not line.startswith("|") or set(line) <= set("|- "):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if cells[0] != "program or folder" and len(cells) > 1:
            rows[cells[0].strip("`")] = re.split(r"[\s:]", cells[1], 1)[0]
    return rows


def check_loaders(text, users):
    """Faults of the table against the build's "target folder/ how" lines."""
    rows = parse_loaders(text)
    faults = []
    for line in users:
        target, folder, how = line.split()
        key = target if target in rows else max((k for k in rows if k.endswith("/") and folder.startswith(k)),
                                                key=len, default=None)
        if key is None:
            faults.append(f"ARCHITECTURE.md: the program {target} ({folder}) is in no row of \"Which programs load "
                          f"the plug-in\": add `| {target} | {how}: ... |` or a row for {folder}")
        elif rows[key] != how:
            faults.append(f"ARCHITECTURE.md: the row {key} says the program {target} takes the plug-in by "
                          f"{rows[key]}, but its target says {how}: mend the row or the target (a row of its own "
                          f"for {target} when it differs from its folder)")
    return faults


def check(root, white_box, reach=(), users=None):
    try:
        with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise Fault(f"cannot read ARCHITECTURE.md: {e.strerror}")
    faults = []
    files = tree_files(root)
    rows, mentioned = parse_tables(text)
    named = set(rows) | mentioned

    for line in reach:
        target, _, folder = line.partition(" ")
        faults.append(f"the target {target} ({folder}) has the plug-in's private headers in reach (src/ among its "
                      f"include folders, or sc2335_private linked) but is no white-box user: take the plug-in "
                      f"through include/, or give it them with sc2335_white_box(TARGETS {target}) and name it "
                      f"in ARCHITECTURE.md")

    if users is not None:
        faults += check_loaders(text, users)

    # Folders.
    folders = {}
    for rel in files:
        d = os.path.dirname(rel)
        if d:
            folders.setdefault(d + "/", []).append(rel)
    for d in sorted(folders):
        if d in named:
            continue
        code = any(is_code(root, f) for f in folders[d])
        parts = d.rstrip("/").split("/")
        ancestors = ["/".join(parts[:i]) + "/" for i in range(1, len(parts))]
        if not code and any(a in named for a in ancestors):
            continue
        wing = "plug-in's" if parts[0] in PLUGIN_TOP else "workbench's"
        parent = next((a for a in reversed(ancestors) if a in rows), None)
        hint = f" (or name {d} in the {parent} row)" if parent else ""
        faults.append(f"ARCHITECTURE.md: the folder {d} is in no row: add `| {d} | what it owns |` "
                      f"to the {wing} folder table{hint}")
    for d in sorted(rows):
        if not os.path.isdir(os.path.join(root, d)):
            faults.append(f"ARCHITECTURE.md: the row {d} names no folder of the tree: remove the row")

    # Diagrams.
    diagrams = parse_diagrams(text)
    if len(diagrams) != 2:
        raise Fault('ARCHITECTURE.md: expected two diagrams, after "In the plug-in" and "In the workbench"')
    node_of = {}
    arrows = {}
    for wing, drawn, names in diagrams:
        for n in sorted(names):
            f = node_folder(root, n)
            if f is None:
                faults.append(f"ARCHITECTURE.md: {wing} diagram names {n}, which is no folder: "
                              f"rename it to its folder or remove it")
            else:
                node_of[n] = f
        for a, b in drawn:
            if a in node_of and b in node_of:
                arrows[(node_of[a], node_of[b])] = (wing, a, b)
    nodes = set(node_of.values())
    roots = sorted({os.path.dirname(k.rstrip("/")) for k in list(rows) + list(nodes)} |
                   {k.rstrip("/") for k in list(rows) + list(nodes)})
    # Each diagram's own name for a folder; a folder it does not draw by its path.
    names = {}
    for wing, _, ns in diagrams:
        names[wing] = {node_of[n]: n for n in sorted(ns) if n in node_of}

    def name_in(wing, folder):
        return names[wing].get(folder, show(folder))

    def wing_of(path):
        return "the plug-in's" if path.split("/")[0] in PLUGIN_TOP else "the workbench's"

    includes = []  # (file, included file)
    for rel in files:
        if not rel.endswith(SOURCE_EXT):
            continue
        try:
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                src = f.read()
        except OSError:
            continue
        for quote, target in INCLUDE_RE.findall(src):
            hit = resolve(root, roots, rel, quote, target)
            if hit:
                includes.append((rel, hit))

    # The wall: private headers only in the white-box users. An include
    # through the wall is that fault alone, not a missing arrow.
    through_wall = set()
    if white_box is not None:
        allowed = set(white_box)
        private = {}
        for a_file, b_file in includes:
            if b_file.startswith("src/") and not a_file.startswith("src/"):
                private.setdefault(a_file, b_file)
        includers = {}
        for a_file, b_file in includes:
            includers.setdefault(b_file, set()).add(a_file)
        changed = True
        while changed:
            changed = False
            for f in private:
                if f not in allowed and includers.get(f) and includers[f] <= allowed:
                    allowed.add(f)
                    changed = True
        for f, header in sorted(private.items()):
            if f not in allowed:
                through_wall.add(f)
                faults.append(f"{f} includes the plug-in's private header {header} but is no white-box user: "
                              f"reach the plug-in through include/, or link its target with "
                              f"sc2335_white_box(TARGETS ...) and name it in ARCHITECTURE.md")

    seen = {}
    outside = {}  # a top folder the diagrams do not draw: (folder, node) -> a file
    for a_file, b_file in includes:
        a, b = owner(nodes, a_file), owner(nodes, b_file)
        if a is None and b is not None and "/" in a_file:
            outside.setdefault((a_file.split("/")[0] + "/", b), a_file)
            continue
        if a is None or b is None or a == b or (a_file in through_wall and b_file.startswith("src/")):
            continue
        seen.setdefault((a, b), (a_file, b_file))
    for (a, b), a_file in sorted(outside.items()):
        wing = wing_of(a)
        faults.append(f"ARCHITECTURE.md: {a_file} lies in no folder of the diagrams: add "
                      f"`{show(a)} {ARROW} {name_in(wing, b)}` to {wing} diagram")
    for (a, b), (a_file, b_file) in sorted(seen.items()):
        if (a, b) not in arrows:
            wing = wing_of(a)
            faults.append(f"ARCHITECTURE.md: {a_file} includes {b_file}, but {wing} diagram has no arrow "
                          f"{name_in(wing, a)} {ARROW} {name_in(wing, b)}: add it")
    for (a, b), (wing, an, bn) in sorted(arrows.items()):
        if (a, b) not in seen:
            faults.append(f"ARCHITECTURE.md: {wing} diagram draws {an} {ARROW} {bn}, but no file of {a} "
                          f"includes one of {b}: remove the arrow")

    # No circle among the folders.
    graph = {}
    for a, b in seen:
        graph.setdefault(a, set()).add(b)
    for loop in circles(graph):
        wing = wing_of(loop[0])
        faults.append("the includes run in a circle: " + f" {ARROW} ".join(name_in(wing, x) for x in loop) +
                      ": break it")

    return faults + module_circles(includes)


def circles(graph):
    """Each circle a depth-first walk of {node: {node}} closes, as the list of
    its nodes from the first back to it."""
    loops, state = [], {}

    def visit(n, path):
        state[n] = 1
        for m in sorted(graph.get(n, ())):
            if state.get(m) == 1:
                loops.append(path[path.index(m):] + [m])
            elif m not in state:
                visit(m, path + [m])
        state[n] = 2

    for n in sorted(graph):
        if n not in state:
            visit(n, [n])
    return loops


def module_circles(includes):
    """Inside a folder of the workbench, a module is a stem (x.h with x.cpp):
    no module's includes lead back to it."""
    graph = {}
    for a_file, b_file in includes:
        a_dir, b_dir = os.path.dirname(a_file), os.path.dirname(b_file)
        if a_file.split("/")[0] in PLUGIN_TOP:
            continue
        a, b = os.path.splitext(a_file)[0], os.path.splitext(b_file)[0]
        if a_dir == b_dir and a != b:
            graph.setdefault(a, set()).add(b)
    return [f"{os.path.dirname(loop[0])}/: its files include in a circle: " +
            f" {ARROW} ".join(os.path.basename(x) for x in loop) + ": move what both need into a header of its own"
            for loop in circles(graph)]


def self_test():
    """Each planted fault gives its line; the sound tree gives none."""
    base = {
        "ARCHITECTURE.md": "## Folders\n\nThe plug-in:\n\n| folder | owns |\n|---|---|\n"
                           "| include/sc2335/ | records |\n| src/core/ | core |\n| src/wiring/ | wiring |\n\n"
                           "The workbench:\n\n| folder | owns |\n|---|---|\n| support/ | support; `support/vsensor/` |\n"
                           "| tests/ | tests; fixtures in tests/data/ |\n\n"
                           "## Which way the dependencies point\n\nIn the plug-in:\n\n"
                           "    wiring ──> core (the trace) ──> include\n\n"
                           "In the workbench:\n\n    tests ──> support ──> include\n    tests ──> core (the white box)\n"
                           "    tests ··> wiring (runs it)\n\n## Which programs load the plug-in\n\n"
                           "| program or folder | the plug-in |\n|---|---|\n| tests/ | dlopen: all |\n"
                           "| a_test | none: the support alone |\n\n## End\n",
        "include/sc2335/sc2335.h": "",
        "src/core/core.h": '#include "sc2335/sc2335.h"\n',
        "src/wiring/wiring.cpp": '#include "core/core.h"\n',
        "support/vsensor/vsensor.h": "#include <sc2335/sc2335.h>\n",
        "tests/a_test.cpp": '#include "vsensor/vsensor.h"\n#include <vector>\n',
        "tests/data/seed": "x",
        "tests/corpus/one": "x",
        "tests/wb_test.cpp": '#include "core/core.h"\n#include "vsensor/vsensor.h"\n',
    }
    cases = [
        ("sound tree", {}, None),
        ("new code folder", {"support/colour/icc.cpp": '#include "vsensor/vsensor.h"\n'},
         "the folder support/colour/ is in no row: add `| support/colour/ | what it owns |` to the "
         "workbench's folder table (or name support/colour/ in the support/ row)"),
        ("code outside the diagrams", {"calibrate/fit.cpp": '#include "vsensor/vsensor.h"\n',
                                       "calibrate/fit.h": '#include "vsensor/vsensor.h"\n',
                                       "ARCHITECTURE.md": ("| tests/ |", "| calibrate/ | fits |\n| tests/ |")},
         "calibrate/fit.cpp lies in no folder of the diagrams: add `calibrate ──> support` to the workbench's diagram"),
        ("row of no folder", {"ARCHITECTURE.md": ("| src/core/ | core |", "| src/core/ | core |\n| src/gone/ | x |")},
         "the row src/gone/ names no folder"),
        ("include without arrow", {"src/wiring/table.cpp": '#include "sc2335/sc2335.h"\n'},
         "src/wiring/table.cpp includes include/sc2335/sc2335.h, but the plug-in's diagram has no arrow "
         "wiring ──> include: add it"),
        ("arrow without include", {"ARCHITECTURE.md": ("tests ──> core (", "tests ──> core, wiring (")},
         "the workbench's diagram draws tests ──> wiring, but no file of tests/ includes one of src/wiring/"),
        ("circle", {"src/core/loop.h": '#include "wiring/wiring.cpp"\n',
                    "ARCHITECTURE.md": ("(the trace) ──> include\n", "──> include\n    core ──> wiring\n")},
         "the includes run in a circle: core ──> wiring ──> core"),
        ("private include, no white box", {"tests/sneak_test.cpp": '#include "../src/core/core.h"\n'},
         "tests/sneak_test.cpp includes the plug-in's private header src/core/core.h but is no white-box user"),
    ]
    cases.append(("target with src/ in reach", {},
                  "the target sim_capture (sim/capture/) has the plug-in's private headers in reach"))
    cases.append(("files of a folder in a circle", {"support/vsensor/model.h": '#include "vsensor.h"\n',
                                                    "support/vsensor/vsensor.cpp": '#include "model.h"\n'},
                  "support/vsensor/: its files include in a circle: model "))
    cases.append(("program loading otherwise than its row", {},
                  "the row tests/ says the program wb_test takes the plug-in by dlopen, but its target says links"))
    cases.append(("program in no row", {}, "the program sim_tool (sim/) is in no row"))
    reach = {"target with src/ in reach": ["sim_capture sim/capture/"]}
    users = {"program loading otherwise than its row": ["a_test tests/ none", "wb_test tests/ links"],
             "program in no row": ["sim_tool sim/ dlopen"]}
    failed = 0
    for name, change, expect in cases:
        with tempfile.TemporaryDirectory() as root:
            files = dict(base)
            for path, content in change.items():
                if isinstance(content, tuple):
                    assert content[0] in files[path], name
                    files[path] = files[path].replace(*content)
                else:
                    files[path] = content
            for path, content in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)) or root, exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(content)
            faults = check(root, ["tests/wb_test.cpp"], reach.get(name, []),
                           users.get(name, ["a_test tests/ none", "wb_test tests/ dlopen"]))
            wanted = [] if expect is None else [x for x in faults if expect in x]
            if (expect is None and faults) or (expect is not None and (not wanted or len(faults) != 1)):
                failed += 1
                print(f"self-test {name}: expected {expect!r}, got {faults}")
    print(f"architecture check self-test: {len(cases) - failed} of {len(cases)} cases as expected")
    return 1 if failed else 0


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip()]


def main():
    ap = argparse.ArgumentParser(description="Checks ARCHITECTURE.md's folders and arrows against the tree.")
    ap.add_argument("--root")
    ap.add_argument("--white-box", help="file listing the white-box users' sources, one absolute path a line")
    ap.add_argument("--private-reach", help="file listing the targets with src/ in reach that are no white-box "
                    "users, one \"target folder/\" a line")
    ap.add_argument("--plugin-users", help="file listing the build's programs and how each takes the plug-in, "
                    "one \"target folder/ dlopen|links|none\" a line")
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    if not args.root:
        ap.error("--root is needed")
    root = os.path.abspath(args.root)
    white_box = None
    if args.white_box:
        try:
            with open(args.white_box, encoding="utf-8") as f:
                white_box = [os.path.relpath(line.strip(), root) for line in f if line.strip()]
        except OSError as e:
            print(f"architecture_check: {args.white_box}: {e.strerror}", file=sys.stderr)
            return 2
    try:
        reach = read_lines(args.private_reach) if args.private_reach else []
        users = read_lines(args.plugin_users) if args.plugin_users else None
    except OSError as e:
        print(f"architecture_check: {e.filename}: {e.strerror}", file=sys.stderr)
        return 2
    try:
        faults = check(root, white_box, reach, users)
    except Fault as e:
        print(f"architecture_check: {e}", file=sys.stderr)
        return 2
    for line in faults:
        print(line)
    if faults:
        n = f"{len(faults)} fault" + ("s" if len(faults) != 1 else "")
        print(f"architecture check: {n}; ARCHITECTURE.md is the house's map: mend it or the tree")
        return 1
    print("architecture check: every folder and every arrow of ARCHITECTURE.md holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
