#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package gates: every build Debian runs, in brand-new roots, then installed, tested and checked.
#
#   scripts/package-test.sh [--every-build]
#
# Each gate in turn, with its time (tests/packages/build_in_fresh_root.sh
# holds the in-root steps; each root is made by scripts/fresh-machine.sh
# from a clone of HEAD, and builds from copies of that clean clone):
#   cross        one new root: only crossbuild-essential-armhf and apt-get
#                build-dep -a armhf -Pcross, then dpkg-buildpackage -aarmhf
#                -Pcross (source and binaries, the tests left out), and the
#                check that -aarmhf -Pcross,nocheck configures alike, so is
#                the same build (with --every-build: that build too, -B,
#                identical byte for byte) (into build/packages/cross/)
#   native       another new root, shared by the gates that need the native
#                packages: only apt-get build-dep ./, then dpkg-buildpackage
#                -b with the tests (the full build), -S, and -B and -A with
#                nocheck (the tests ran in the full build) in other folders,
#                under another umask, time zone and clock, each package
#                identical byte for byte to the full build's
#                (build/packages/native/); then
#   autopkgtest  debian/tests on the full build's packages, that root as the
#                testbed, and
#   install      tests/packages/in_fresh_root.sh there: those packages and
#                the cross ones installed and used, then purged
#   lintian      lintian --pedantic on every .changes of both roots (failing
#                on error, warning and pedantic tags), and
#                tests/packages/copyright_check.py on the full build's
#   piuparts     install and purge of the full build's packages in a new root
# Ends with one line per gate. Exit status: 0 all passed, 1 a gate failed,
# 2 bad usage, 77 skipped (no root, or a missing tool: the line names the command and
# its Debian package).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
every=""
case ${1:-} in
  --every-build) every="SC2335_EVERY_BUILD=1 " ;;
  "") ;;
  *) echo "package-test.sh: unknown argument '$1' (expected nothing or --every-build)" >&2 && exit 2 ;;
esac

skip() { echo "package-test.sh: skipped: $*" >&2; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "needs root (for chroot, mount and apt-get in the fresh roots)"
# A test only reads the machine: without the tools it skips rather than let
# scripts/fresh-machine.sh install them.
for tool in git:git mmdebstrap:mmdebstrap piuparts:piuparts lintian:lintian dpkg-buildpackage:dpkg-dev \
  python3:python3 readelf:binutils; do
  command -v "${tool%%:*}" >/dev/null ||
    skip "needs ${tool%%:*} (Debian: ${tool#*:}; as root, run: scripts/ensure-packages.sh packages fresh-machine)"
done
shopt -s nullglob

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
  scripts/fresh-machine.sh --out "${cross}" . "${every}tests/packages/build_in_fresh_root.sh cross"
}
native_build() {
  local with=() deb
  for deb in "${cross}"/libsc2335-1_*_armhf.deb "${cross}"/libsc2335-dev_*_armhf.deb; do with+=(--with "${deb}"); done
  ((${#with[@]} == 4)) || { echo "package-test.sh: the cross build made no armhf runtime and -dev" >&2; return 1; }
  # One root for the builds and the tests: the builds see only their build
  # dependencies, the tests run on what the full build made.
  scripts/fresh-machine.sh --out "${native}" "${with[@]}" . 'tests/packages/build_in_fresh_root.sh native' \
    'tests/packages/build_in_fresh_root.sh autopkgtest' 'tests/packages/in_fresh_root.sh'
}
lint() {
  local changes rc=0
  for changes in "${cross}"/*.changes "${cross}"/*/*.changes "${native}"/*.changes "${native}"/*/*.changes; do
    echo "lintian --pedantic ${changes}"
    lintian --pedantic --fail-on error,warning,pedantic --display-info "${changes}" || rc=1
  done
  python3 tests/packages/copyright_check.py --copyright debian/copyright "${native}"/sc2335_*_amd64.changes || rc=1
  return "${rc}"
}
piuparts_run() {
  local base=/var/cache/sc2335-fresh-machine/bookworm.tar work rc=0 debs=()
  for deb in "${native}"/*_amd64.deb "${native}"/*_all.deb; do [[ ${deb} == *-dbgsym_* ]] || debs+=("${deb}"); done
  work=$(mktemp -d /tmp/sc2335-piuparts.XXXXXX)
  mkdir "${work}/base" && tar -xf "${base}" -C "${work}/base" || { rm -rf "${work}"; return 1; }
  piuparts --existing-chroot="${work}/base" -d bookworm -m http://deb.debian.org/debian --no-upgrade-test \
    -l "${work}/piuparts.log" "${debs[@]}" >/dev/null 2>&1 || rc=$?
  grep -E "INFO: PASS|ERROR|FAIL" "${work}/piuparts.log" | tail -n 20
  rm -rf "${work}"
  return "${rc}"
}

gate "cross builds" cross_build
gate "native builds, autopkgtest, install" native_build
gate "lintian, copyright" lint
gate "piuparts" piuparts_run

echo "=== package gates"
for i in "${!names[@]}"; do printf '%-36s %s\n' "${names[i]}:" "${results[i]}"; done
((failed == 0)) || exit 1
