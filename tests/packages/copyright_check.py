#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Holds debian/copyright to the works of others compiled into the built packages.
"""Holds debian/copyright to the works of others compiled into the built packages.

    copyright_check.py [--copyright debian/copyright] FILE.changes|FILE.deb...

Unpacks the packages and finds the works of others they carry:
  - headers whose code was compiled in: the /usr/include folders in the
    line tables of the debug files (the -dbgsym packages), less those of
    the C and C++ libraries, the kernel's interface, and every -dev package
    that ships a shared library (its code stays in that library); each
    folder stands for its owning package's headers;
  - scripts embedded whole in a program: each "/*! NAME vX.Y ... (c) YEAR
    HOLDER" banner in an ELF file, named by the file of /usr/share/javascript
    with the first banner that the ELF file holds whole;
  - scripts with a licence notice of their own in a package ("@licstart",
    as Doxygen writes), named by their path in it.
Each must be covered by a Files paragraph other than "Files: *" whose
Copyright names every holder its banners or notices name, and whose licence
is there in full (ten lines at least, not a pointer to another file); and
every such paragraph must cover a work found, or a file of the source. One
line per fault, naming it. Exit status: 0 in step, 1 a fault, 2 bad usage
or a package that cannot be read.
"""
import argparse
import fnmatch
import os
import re
import subprocess
import sys
import tempfile

# Interfaces whose headers bring no work of others into a program.
SYSTEM_PACKAGES = re.compile(r"^(libc6-dev|linux-libc-dev|libstdc\+\+-\d+-dev|libgcc-\d+-dev)(:.*)?$")
BANNER = re.compile(rb"/\*!\s*\n \* (\S+) v([0-9][0-9.]*)\n(?: \* .*\n)*? \* \(c\) [0-9-]+ ([^\n]+)\n")
NOTICE_HOLDER = re.compile(r"Copyright \(C\) [0-9-]+ by ([^\n]+)")
MIN_LICENCE_LINES = 10


def fail(status, message):
    print(f"copyright_check.py: {message}", file=sys.stderr)
    sys.exit(status)


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def packages_of(paths):
    """The .deb files the arguments name (a .changes names its files)."""
    debs = []
    for path in paths:
        if path.endswith(".changes"):
            with open(path, encoding="utf-8") as f:
                names = re.findall(r"^ [0-9a-f]{32} \d+ \S+ \S+ (\S+\.deb)$", f.read(), re.M)
            debs += [os.path.join(os.path.dirname(path), n) for n in names]
        elif path.endswith(".deb"):
            debs.append(path)
        else:
            fail(2, f"expected a .changes or .deb file, got {path}")
    return debs


def parse_copyright(path):
    """Paragraphs as dicts of field name to value (continuation lines kept)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith((" ", "\t")) and name:
                fields[name] += "\n" + line
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def licence_lines(paragraphs, files_paragraph):
    """The licence text of a Files paragraph: its own, else its stand-alone License paragraph's."""
    value = files_paragraph.get("License", "")
    short, _, text = value.partition("\n")
    if not text:
        for p in paragraphs:
            if "Files" not in p and p.get("License", "").partition("\n")[0].strip() == short.strip():
                text = p["License"].partition("\n")[2]
    return short.strip(), [line for line in text.split("\n") if line.strip()]


def debug_header_folders(root):
    """The /usr/include folders of the debug files' line tables."""
    folders = set()
    for top, _, names in os.walk(os.path.join(root, "usr/lib/debug")):
        for name in names:
            if name.endswith(".debug"):
                out = run("readelf", "--debug-dump=line", os.path.join(top, name))
                folders.update(re.findall(r"(/usr/include/[^\s]+)", out))
    return {f.rstrip("/") for f in folders}


def owners(folders):
    """The package owning each folder (folders several packages share are left out)."""
    found = {}
    for folder in sorted(folders):
        result = subprocess.run(["dpkg-query", "-S", folder], capture_output=True, text=True)
        # "libc6-dev:amd64, linux-libc-dev:amd64: /usr/include/x86_64-linux-gnu"
        names = {n.strip() for line in result.stdout.splitlines() for n in line.rsplit(": ", 1)[0].split(",")}
        if result.returncode != 0:
            fail(2, f"no installed package owns {folder}: are the build dependencies installed?")
        if len(names) == 1:
            found.setdefault(names.pop(), folder)
    return found


def ships_shared_library(package):
    return any(re.search(r"/lib[^/]*\.so$", line) for line in run("dpkg-query", "-L", package).splitlines())


def compiled_headers(root):
    """{work: (sample path, holders)} of the header-only packages compiled in."""
    works = {}
    for package, folder in owners(debug_header_folders(root)).items():
        if SYSTEM_PACKAGES.match(package) or ships_shared_library(package):
            continue
        works[f"{package.split(':')[0]}'s headers ({folder})"] = (folder.lstrip("/") + "/", set())
    return works


def whole_in(path, data):
    with open(path, "rb") as f:
        return f.read().strip() in data


def embedded_scripts(root):
    """{work: (sample path, holders)} of the scripts embedded whole in ELF files."""
    works = {}
    for top, _, names in os.walk(root):
        for name in names:
            path = os.path.join(top, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if not data.startswith(b"\x7fELF"):
                continue
            banners = BANNER.findall(data)
            if not banners:
                continue
            name_, version, _ = banners[0]
            candidates = subprocess.run(["grep", "-rlF", "--include=*.js", f"{name_.decode()} v{version.decode()}",
                                         "/usr/share/javascript"], capture_output=True, text=True).stdout.split()
            origin = next((c for c in sorted(candidates) if whole_in(c, data)), None)
            if not origin:
                fail(2, f"{path}: no file of /usr/share/javascript is {name_.decode()} {version.decode()} as embedded")
            holders = {b[2].decode().strip() for b in banners}
            works[f"{name_.decode()} {version.decode()} in {os.path.relpath(path, root)}"] = (
                origin.lstrip("/"), holders)
    return works


def noticed_scripts(root):
    """{work: (sample path, holders)} of the scripts with a licence notice of their own."""
    works = {}
    for top, _, names in os.walk(root):
        for name in names:
            path = os.path.join(top, name)
            if not name.endswith(".js") or os.path.islink(path):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                head = f.read(4096)
            if "@licstart" in head:
                rel = os.path.relpath(path, root)
                works[rel] = (rel, set(NOTICE_HOLDER.findall(head)))
    return works


def source_files(copyright_path):
    top = os.path.dirname(os.path.dirname(os.path.abspath(copyright_path)))
    files = []
    for base, dirs, names in os.walk(top):
        dirs[:] = [d for d in dirs if d not in (".git", "build") and not d.startswith("obj-")]
        files += [os.path.relpath(os.path.join(base, n), top) for n in names]
    return files


def covers(paragraph, path):
    return any(fnmatch.fnmatchcase(path + ("x" if path.endswith("/") else ""), pattern)
               for pattern in paragraph["Files"].split())


def check(paragraphs, works, sources):
    faults = []
    embedded = [p for p in paragraphs if "Files" in p and p["Files"].split() != ["*"]]
    for work, (path, holders) in sorted(works.items()):
        matching = [p for p in embedded if covers(p, path)]
        if not matching:
            faults.append(f"{work}: no Files paragraph covers {path}")
            continue
        paragraph = matching[-1]
        for holder in sorted(holders):
            if holder not in paragraph.get("Copyright", ""):
                faults.append(f"{work}: the paragraph of {paragraph['Files'].split()[0]} names no '{holder}'")
        short, text = licence_lines(paragraphs, paragraph)
        if len(text) < MIN_LICENCE_LINES or any("/usr/share/" in line for line in text[:2]):
            faults.append(f"{work}: the licence {short or '(none)'} is not there in full")
    for paragraph in embedded:
        if not any(covers(paragraph, path) for path, _ in works.values()) and \
                not any(covers(paragraph, f) for f in sources):
            faults.append(f"Files: {paragraph['Files'].split()[0]}: covers no work in the packages and no source file")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--copyright", default="debian/copyright")
    parser.add_argument("packages", nargs="+")
    args = parser.parse_args()
    try:
        paragraphs = parse_copyright(args.copyright)
    except OSError as e:
        fail(2, f"cannot read {args.copyright}: {e.strerror}")
    with tempfile.TemporaryDirectory(prefix="sc2335-copyright.") as root:
        for deb in packages_of(args.packages):
            try:
                run("dpkg-deb", "-x", deb, root)
            except subprocess.CalledProcessError:
                fail(2, f"cannot unpack {deb}")
        works = {**compiled_headers(root), **embedded_scripts(root), **noticed_scripts(root)}
    faults = check(paragraphs, works, source_files(args.copyright))
    for fault in faults:
        print(f"copyright_check.py: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(f"copyright_check.py: {len(works)} works of others, each with its paragraph: " +
          "; ".join(sorted(works)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
