#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Hostile tuning names, tuning paths and install folders: configure quotes them into the package files or refuses.
"""package_strings_test.py WORK_DIR CMAKE PKG_CONFIG

Configures the project (library only) with tuning names, tuning paths and
install folders that hold newlines, quotes, $(...), backslashes and invalid
UTF-8. Each either configures, and then the .pc file reads back through
pkg-config, the CMake package file through cmake and the build's rules run
the generator on that path; or it fails configure with its one "sc2335:"
line and leaves the package files of the last good configure as they were;
the compiler define that carries the name compiles to the name as given.
Nothing runs a command out of a name. Exit 0: passed, 1: failed (one line
per failed case).
"""

import json
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE_FILES = ["sc2335.pc", "sc2335Config.cmake", "sc2335ConfigVersion.cmake"]
OPTIONS = [b"-DSC2335_BUILD_TESTS=OFF", b"-DSC2335_BUILD_SIM=OFF", b"-DSC2335_BUILD_EXAMPLES=OFF",
           b"-DSC2335_BUILD_BENCHMARKS=OFF", b"-DSC2335_ABI_CHECK=OFF"]
PWNED = b"pwned"
GOOD_DIRS = [b"-DCMAKE_INSTALL_LIBDIR:STRING=lib", b"-DCMAKE_INSTALL_INCLUDEDIR:STRING=include",
             b"-DCMAKE_INSTALL_PREFIX:STRING=/usr/local"]
with open(os.path.join(ROOT, "src", "defaults", "tuning.json"), "rb") as f:
    DEFAULT = f.read()


def tuning_file(folder, file_name, name_bytes):
    """The default tuning under FILE_NAME, with its name's JSON text replaced."""
    path = os.path.join(folder, file_name)
    with open(path, "wb") as f:
        f.write(DEFAULT.replace(b'"name": "default"', b'"name": "' + name_bytes + b'"'))
    return path


def configure(cmake, build, tuning, extra=()):
    argv = [cmake, b"-S", ROOT.encode(), b"-B", build] + OPTIONS + [b"-DSC2335_TUNING=" + tuning] + list(extra)
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=build)


def package_files(build):
    out = {}
    for name in PACKAGE_FILES:
        try:
            with open(os.path.join(build, name.encode()), "rb") as f:
                out[name] = f.read()
        except OSError:
            out[name] = None
    return out


def read_back(cmake, pkg_config, build, work):
    """The tuning's name as pkg-config and the CMake package file give it."""
    env = dict(os.environ, PKG_CONFIG_PATH=build.decode(), PKG_CONFIG_LIBDIR="")
    pc = subprocess.run([pkg_config, "--variable=tuning", "sc2335"], stdout=subprocess.PIPE, env=env,
                        universal_newlines=True)
    flags = subprocess.run([pkg_config, "--cflags", "--libs", "sc2335"], stdout=subprocess.PIPE, env=env,
                           universal_newlines=True)
    # The package file beside an empty targets file, read by cmake itself.
    pkg = os.path.join(work, b"package")
    shutil.rmtree(pkg, ignore_errors=True)
    os.makedirs(pkg)
    shutil.copy(os.path.join(build, b"sc2335Config.cmake"), pkg)
    open(os.path.join(pkg, b"sc2335Targets.cmake"), "wb").close()
    script = os.path.join(pkg, b"read.cmake")
    with open(script, "w") as f:
        f.write('include("${CMAKE_CURRENT_LIST_DIR}/sc2335Config.cmake")\nmessage("${sc2335_TUNING}")\n')
    cm = subprocess.run([cmake, b"-P", script], stderr=subprocess.PIPE, universal_newlines=True)
    return (pc.stdout.rstrip("\n") if pc.returncode == 0 else None,
            flags.returncode == 0 and "-lsc2335" in flags.stdout,
            cm.stderr.rstrip("\n") if cm.returncode == 0 else None)


def main(argv):
    work, cmake, pkg_config = os.path.abspath(argv[0]).encode(), argv[1].encode(), argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    build = os.path.join(work, b"build")
    os.makedirs(build)
    failures = []

    # Names and paths that configure, read back as given.
    accepted = [
        ("a plain name", b"t.json", b"Tuned-1.0_x"),
        ("a path with $(...) and a space", b"$(touch pwned) x.json", b"dollar"),
        ("a path with invalid UTF-8 and '#'", b"bad\xff#.json", b"utf"),
    ]
    for case, file_name, name in accepted:
        r = configure(cmake, build, tuning_file(work, file_name, name))
        got = read_back(cmake, pkg_config, build, work) if r.returncode == 0 else None
        gen = subprocess.run([cmake, b"--build", build, b"--target", b"sc2335_tuning"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE) if r.returncode == 0 else None
        frag = os.path.join(build, b"tuning", b"defaults", b"tuning", b"awb_default.inc")
        if got != (name.decode(), True, name.decode()) or not gen or gen.returncode != 0 or not os.path.exists(frag):
            failures.append("%s: configure %d, read back %s, build %s" % (case, r.returncode, got,
                                                                        gen and gen.returncode))
        if os.path.exists(frag):
            os.unlink(frag)
    good = package_files(build)

    # The compiler define that carries the name into the simulator: the
    # object compiled with it holds the name as given.
    sim_build = os.path.join(work, b"sim")
    os.makedirs(sim_build)
    r = configure(cmake, sim_build, tuning_file(work, b"t.json", b"Tuned-1.0_x"),
                  [b"-DSC2335_BUILD_SIM=ON", b"-DSC2335_SIM_PAGE=OFF"])
    obj = os.path.join(sim_build, b"sim", b"report", b"CMakeFiles", b"sc2335_sim_tuning_built.dir", b"tuning_ref.cpp.o")
    if r.returncode == 0:
        subprocess.run([cmake, b"--build", sim_build, b"--target", b"sc2335_sim_tuning_built"], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    try:
        with open(obj, "rb") as f:
            compiled = b"\0Tuned-1.0_x\0" in f.read()
    except OSError:
        compiled = False
    if not compiled:
        failures.append("the simulator's tuning record compiled without the name as given (configure %d)"
                        % r.returncode)

    hostile = [b"a\\nb", b"ok\\n", b'a\\"b', b"$(touch pwned)", b"a\\\\b", b"\xff\xfe", b"a\\ud800", b"`touch pwned`"]
    refused = [("name %s" % json.dumps(n.decode("utf-8", "replace")), b"t.json", n, []) for n in hostile]
    paths = [b"new\nline.json", b'q"uote.json', b"semi;colon.json", b"back\\slash.json"]
    refused += [("path %r" % p, p, b"fine", []) for p in paths]
    # Typed, so that CMake passes them on as given (a PATH turns '\\' into '/').
    for var, values in [(b"CMAKE_INSTALL_LIBDIR:STRING", [b"lib\n$(touch pwned)", b'lib"x', b"lib\\x", b"lib\xff", b"lib x",
                                                   b"lib$(touch pwned)"]),
                        (b"CMAKE_INSTALL_INCLUDEDIR:STRING", [b"include\nx", b"inc`touch pwned`"])]:
        refused += [("%s %r" % (var.decode(), v), b"t.json", b"fine", [var + b"=" + v]) for v in values]
    refused.append(("CMAKE_INSTALL_PREFIX with $(...), beside an absolute library folder", b"t.json", b"fine",
                    [b"CMAKE_INSTALL_PREFIX:STRING=/opt/$(touch pwned)", b"CMAKE_INSTALL_LIBDIR:STRING=/usr/lib"]))
    for case, file_name, name, sets in refused:
        extra = [b"-D" + s for s in sets] or GOOD_DIRS
        r = configure(cmake, build, tuning_file(work, file_name, name), extra)
        err = r.stderr.decode("utf-8", "replace")
        if r.returncode == 0 or "sc2335:" not in err:
            failures.append("%s: configure %d without a refusal: %s" % (case, r.returncode, err.strip()[-200:]))
        if package_files(build) != good:
            failures.append("%s: a failed configure rewrote the package files" % case)
        # The next case starts from the good settings again.
        configure(cmake, build, tuning_file(work, b"t.json", b"fine"), GOOD_DIRS)
        good = package_files(build)

    for root, _, files in os.walk(work):
        if PWNED in files:
            failures.append("a name ran a command: %s" % os.path.join(root, PWNED))
    if os.path.exists(os.path.join(ROOT.encode(), PWNED)):
        failures.append("a name ran a command in the source folder")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
