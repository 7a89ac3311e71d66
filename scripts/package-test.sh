#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package gates: built in brand-new roots, installed, tested, compared and checked.
#
#   scripts/package-test.sh
#
# After scripts/package.sh amd64 (its packages in build/packages/), each
# gate in turn, with its time:
#   cross        in a brand-new root (scripts/fresh-machine.sh): only
#                crossbuild-essential-armhf and apt-get build-dep -a armhf,
#                then dpkg-buildpackage -aarmhf -Pcross,nocheck; lintian
#                --pedantic on its packages (into build/packages/cross/)
#   native       in another brand-new root: only apt-get build-dep ./, then
#                dpkg-buildpackage -us -uc with the tests (build/packages/native/);
#   autopkgtest  debian/tests on those packages, that root as the testbed;
#   install      tests/packages/in_fresh_root.sh there: those packages and
#                the cross ones installed and used, then purged
#   reproducible scripts/package-repro.sh: a second build of build/packages'
#                elsewhere, at another time and umask, byte for byte
#   piuparts     install and purge of the amd64 packages in a new root
# (tests/packages/build_in_fresh_root.sh holds the in-root steps). Ends with
# one line per gate. Exit status: 0 all passed, 1 a gate failed, 2 the
# packages of scripts/package.sh amd64 are missing, 77 skipped (no root, or
# a missing tool: the line names the command and its Debian package).
set -uo pipefail
cd "$(dirname "$0")/.."

skip() { echo "package-test.sh: skipped: $*" >&2; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "needs root (for chroot, mount and apt-get in the fresh roots)"
# A test only reads the machine: without the tools it skips rather than let
# scripts/fresh-machine.sh install them.
for tool in git:git mmdebstrap:mmdebstrap piuparts:piuparts lintian:lintian dpkg-buildpackage:dpkg-dev; do
  command -v "${tool%%:*}" >/dev/null ||
    skip "needs ${tool%%:*} (Debian: ${tool#*:}; as root, run: scripts/ensure-packages.sh packages fresh-machine)"
done
shopt -s nullglob
built=(build/packages/libsc2335-1_*_amd64.deb build/packages/libsc2335-dev_*_amd64.deb
  build/packages/sc2335-tools_*_amd64.deb build/packages/libsc2335-doc_*_all.deb)
if ((${#built[@]} != 4)); then
  echo "package-test.sh: expected the 4 packages of scripts/package.sh amd64 in build/packages/, found ${#built[@]}" >&2
  exit 2
fi

declare -a names=() results=()
failed=0
# gate NAME COMMAND...: runs one gate, records its result and time.
gate() {
  local name=$1 t=${SECONDS} rc=0
  shift
  echo "=== package gate: ${name}"
  "$@" || rc=$?
  names+=("${name}")
  if ((rc == 0)); then
    results+=("passed in $((SECONDS - t)) s")
  else
    results+=("FAILED (exit ${rc}) after $((SECONDS - t)) s") && failed=1
  fi
  return "${rc}"
}

cross=build/packages/cross native=build/packages/native
rm -rf "${cross}" "${native}" && mkdir -p "${cross}" "${native}"

cross_build() {
  scripts/fresh-machine.sh --out "${cross}" . 'tests/packages/build_in_fresh_root.sh cross' &&
    lintian --pedantic --fail-on error,warning,pedantic --display-info "${cross}"/*.deb
}
native_build() {
  local with=() deb
  for deb in "${cross}"/libsc2335-1_*_armhf.deb "${cross}"/libsc2335-dev_*_armhf.deb; do with+=(--with "${deb}"); done
  ((${#with[@]} == 4)) || { echo "package-test.sh: the cross build made no armhf runtime and -dev" >&2; return 1; }
  # One root for the three: the build sees only its build dependencies, the
  # tests run on what it made.
  scripts/fresh-machine.sh --out "${native}" "${with[@]}" . 'tests/packages/build_in_fresh_root.sh native' \
    'tests/packages/build_in_fresh_root.sh autopkgtest' 'tests/packages/in_fresh_root.sh'
}
piuparts_run() {
  local base=/var/cache/sc2335-fresh-machine/bookworm.tar work rc=0
  work=$(mktemp -d /tmp/sc2335-piuparts.XXXXXX)
  mkdir "${work}/base" && tar -xf "${base}" -C "${work}/base" || { rm -rf "${work}"; return 1; }
  piuparts --existing-chroot="${work}/base" -d bookworm -m http://deb.debian.org/debian --no-upgrade-test \
    -l "${work}/piuparts.log" "${built[@]}" >/dev/null 2>&1 || rc=$?
  grep -E "INFO: PASS|ERROR|FAIL" "${work}/piuparts.log" | tail -n 20
  rm -rf "${work}"
  return "${rc}"
}

gate "cross build, lintian" cross_build
gate "native build, autopkgtest, install" native_build
gate "reproducible" scripts/package-repro.sh
gate "piuparts" piuparts_run

echo "=== package gates"
for i in "${!names[@]}"; do printf '%-36s %s\n' "${names[i]}:" "${results[i]}"; done
((failed == 0)) || exit 1
