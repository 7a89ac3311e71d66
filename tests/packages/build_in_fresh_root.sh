#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The source package built as a packager builds it, inside a brand-new root.
#
#   tests/packages/build_in_fresh_root.sh native|cross|autopkgtest
#
# Runs as root in a fresh Debian root, from the project's clone
# (scripts/package-test.sh runs it through scripts/fresh-machine.sh), with
# /root/out bound to a folder of the host. native: apt-get build-dep ./ and
# dpkg-buildpackage -us -uc (source and binaries, with the tests). cross:
# crossbuild-essential-armhf, apt-get build-dep -a armhf -Pcross,nocheck ./
# and dpkg-buildpackage -us -uc -aarmhf -Pcross,nocheck. Both copy what
# the .changes names and the .changes into /root/out, the build's log as
# /root/out/build-MODE.log, apt's as build-MODE-apt.log. autopkgtest: after native, runs
# debian/tests on the packages just built, with this root as the testbed
# (autopkgtest's null runner installs each test's Depends), then purges
# them. Each step prints one "build: " line; the first failure stops the run.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
step() { echo "build: $*"; }
log=/root/out/build-${1:-}.log
# apt's output into the log, its last lines shown when it fails.
apt_q() {
  apt-get -y -q -o Dpkg::Use-Pty=0 "$@" >>"${log%.log}-apt.log" 2>&1 && return
  tail -n 15 "${log%.log}-apt.log" >&2
  echo "build: FAILED: apt-get $*" >&2
  return 1
}

case ${1:-} in
  native)
    step "apt-get build-dep ./"
    apt_q update
    apt_q build-dep ./
    step "dpkg-buildpackage -us -uc (log: ${log##*/})"
    opts=()
    ;;
  cross)
    step "crossbuild-essential-armhf, apt-get build-dep -a armhf -Pcross,nocheck ./"
    dpkg --add-architecture armhf
    apt_q update
    apt_q install --no-install-recommends crossbuild-essential-armhf
    apt_q build-dep -a armhf -Pcross,nocheck ./
    step "dpkg-buildpackage -us -uc -aarmhf -Pcross,nocheck (log: ${log##*/})"
    opts=(-aarmhf -Pcross,nocheck)
    export DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}"
    ;;
  autopkgtest)
    step "autopkgtest on the packages built here"
    apt_q install --no-install-recommends autopkgtest
    debs=()
    for deb in ../*_amd64.deb; do [[ ${deb} == *-dbgsym_* ]] || debs+=("${deb}"); done
    autopkgtest -q "${debs[@]}" ./ -- null
    apt_q purge libsc2335-1 libsc2335-dev sc2335-tools
    exit 0
    ;;
  *) echo "usage: $0 native|cross|autopkgtest" >&2 && exit 2 ;;
esac
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} parallel=$(nproc)"
if ! dpkg-buildpackage -us -uc "${opts[@]}" >"${log}" 2>&1; then
  tail -n 30 "${log}" >&2
  echo "build: FAILED (log: ${log})" >&2
  exit 1
fi
cp ../*.deb ../*.changes ../*.buildinfo ../*.dsc ../*.tar.* /root/out/
step "built: $(cd .. && echo *.deb)"
