#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The manual's option list against the program's own option table (--help):
# every option in one is in the other.
import re
import subprocess
import sys


def help_options(sim):
    out = subprocess.run(sim + ["--help"], capture_output=True, check=True, text=True).stdout
    return set(re.findall(r"^\s+(?:-h,)?(--[a-z0-9-]+)", out.split("Options:", 1)[1], re.M))


def man_options(path):
    text = open(path, encoding="utf-8").read()
    section = text.split(".SH OPTIONS", 1)[1].split("\n.SH ", 1)[0]
    section = re.sub(r"\\f[BIRP]", " ", section).replace("\\-", "-")
    return set(re.findall(r"(?<![\w-])(--[a-z0-9]+(?:-[a-z0-9]+)*)", section))


def main(argv):
    sim, page = argv[1].split("|"), argv[2]
    have, documented = help_options(sim), man_options(page)
    problems = ["%s: in --help, not in the manual's OPTIONS" % o for o in sorted(have - documented)]
    problems += ["%s: in the manual's OPTIONS, not in --help" % o for o in sorted(documented - have)]
    for p in problems:
        print("man_check: " + p)
    print("man_check: %d options in --help, %d in the manual" % (len(have), len(documented)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
