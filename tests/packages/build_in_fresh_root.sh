#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The source package built as Debian builds it, every way, inside a brand-new root.
#
#   tests/packages/build_in_fresh_root.sh native|cross|autopkgtest
#
# Runs as root in a fresh Debian root, from the project's clone
# (scripts/package-test.sh runs it through scripts/fresh-machine.sh), with
# /root/out bound to a folder of the host. Before the first build it copies
# the clean clone once for each further build, and makes the upstream
# tarball (scripts/package-orig.sh) into /root/; a build with the source
# takes it along (-sa: 1.1.0 was the native package, so dpkg-genchanges
# would leave it out).
#   native: apt-get build-dep ./ only, then
#     dpkg-buildpackage -b           with the tests, in the clone: the full build
#     dpkg-buildpackage -sa -S       in a copy
#     dpkg-buildpackage -B, and -A   nocheck, each in a copy of another path
#                                    and depth, with umask 0002, another time
#                                    zone and locale and the clock three days
#                                    ahead (faketime)
#     and each package of -B and -A must be the full build's, byte for byte.
#   cross: crossbuild-essential-armhf and apt-get build-dep -a armhf -Pcross
#     ./ only, then dpkg-buildpackage -sa -aarmhf -Pcross (source and binaries;
#     the tests are left out in a cross build); then, in a copy, the proof
#     that -aarmhf -Pcross,nocheck is the same build: debian/rules
#     configures both alike (dh_auto_configure's commands printed, not run)
#     or, with SC2335_EVERY_BUILD=1, dpkg-buildpackage -aarmhf
#     -Pcross,nocheck -B, whose packages must be the first's, byte for byte.
# Each build's .changes and the files it names go to /root/out/ (the
# first's) or /root/out/MODE-OPTION/, its log to /root/out/build-MODE*.log,
# apt's to build-MODE-apt.log. autopkgtest: after native, runs debian/tests
# on the packages of the full build, with this root as the testbed
# (autopkgtest's null runner installs each test's Depends), then purges
# them. Each step prints one "build: " line; the first failure stops the run.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
mode=${1:-}
step() { echo "build: $*"; }
fail() { echo "build: FAILED: $*" >&2; exit 1; }
log=/root/out/build-${mode}.log
# apt's output into the log, its last lines shown when it fails.
apt_q() {
  apt-get -y -q -o Dpkg::Use-Pty=0 "$@" >>"${log%.log}-apt.log" 2>&1 && return
  tail -n 15 "${log%.log}-apt.log" >&2
  fail "apt-get $*"
}

# copy DIR: the clean clone (as yet unbuilt) into DIR.
copy() { mkdir -p "$1" && cp -a /root/project/. "$1/"; }

# build NAME DIR BUILD_OPTIONS -- OPTIONS...: dpkg-buildpackage -us -uc
# OPTIONS in DIR with DEB_BUILD_OPTIONS="BUILD_OPTIONS parallel=N", through
# the command in ${around[@]} when set; its .changes and the files it names
# into /root/out/ (NAME "full") or /root/out/MODE-NAME/, its log
# /root/out/build-MODE[-NAME].log.
around=()
build() {
  local name=$1 dir=$2 options=$3 out=/root/out blog=${log} changes f
  shift 4
  if [[ ${name} != full ]]; then
    out=/root/out/${mode}-${name} blog=${log%.log}-${name}.log
  fi
  step "dpkg-buildpackage $* (${options:+${options}, }${around[*]:-here}; log: ${blog##*/})"
  mkdir -p "${out}"
  if ! (cd "${dir}" && DEB_BUILD_OPTIONS="${options:+${options} }parallel=$(nproc)" \
    "${around[@]}" dpkg-buildpackage -us -uc "$@") >"${blog}" 2>&1; then
    tail -n 30 "${blog}" >&2
    fail "dpkg-buildpackage $* (log: ${blog})"
  fi
  # The newest .changes beside DIR; the names it lists are plain words.
  # shellcheck disable=SC2012,SC2013
  changes=$(ls -t "${dir}"/../sc2335_*.changes | head -n1)
  # shellcheck disable=SC2013
  for f in $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* [^ ]* [^ ]* //p' "${changes}"); do
    cp "${dir}/../${f}" "${out}/"
  done
  cp "${changes}" "${out}/"
}

# same NAME: every package of /root/out/MODE-NAME/ is the full build's, byte for byte.
same() {
  local deb n=0
  for deb in /root/out/"${mode}-$1"/*.deb; do
    cmp -s "${deb}" "/root/out/${deb##*/}" || fail "$1: ${deb##*/} is not the full build's"
    n=$((n + 1))
  done
  ((n > 0)) || fail "$1 made no package"
  step "$1: ${n} packages identical to the full build's"
}

# same_configure DIR: in DIR, debian/rules configures a cross build with
# -Pcross,nocheck exactly as with -Pcross (dh_auto_configure's commands
# printed, not run), so that build is the one just made.
same_configure() {
  local with without
  with=$(cd "$1" && dpkg-architecture -aarmhf -c env DH_NO_ACT=1 DEB_BUILD_PROFILES=cross DEB_BUILD_OPTIONS= \
    debian/rules override_dh_auto_configure 2>&1) || fail "debian/rules override_dh_auto_configure: ${with}"
  without=$(cd "$1" && dpkg-architecture -aarmhf -c env DH_NO_ACT=1 DEB_BUILD_PROFILES="cross nocheck" \
    DEB_BUILD_OPTIONS=nocheck debian/rules override_dh_auto_configure 2>&1)
  [[ ${with} == *cmake* && ${with} == "${without}" ]] ||
    fail "-Pcross,nocheck configures otherwise than -Pcross: ${with} / ${without}"
  step "-aarmhf -Pcross,nocheck configures as -aarmhf -Pcross: the same build"
}

# Another place, user mask, time zone, locale and clock: what must not
# reach a package.
elsewhere=(env TZ=Pacific/Auckland LC_ALL=C.UTF-8 LANG=C.UTF-8 faketime -f +3d)

case ${mode} in
  native)
    step "apt-get build-dep ./ (and faketime for the builds elsewhere)"
    apt_q update
    apt_q build-dep ./
    apt_q install --no-install-recommends faketime
    copy /root/source/sc2335
    copy /root/another/place/sc2335-1.1
    copy /root/yet/another/place/for/sc2335
    scripts/package-orig.sh . /root >/dev/null
    for d in /root/source /root/another/place /root/yet/another/place/for; do ln -s /root/sc2335_*.orig.tar.gz "${d}/"; done
    build full . "" -- -b
    build source /root/source/sc2335 "" -- -sa -S
    around=("${elsewhere[@]}")
    (umask 0002 && build arch /root/another/place/sc2335-1.1 nocheck -- -B)
    (umask 0002 && build indep /root/yet/another/place/for/sc2335 nocheck -- -A)
    around=()
    same arch
    same indep
    ;;
  cross)
    step "crossbuild-essential-armhf, apt-get build-dep -a armhf -Pcross ./"
    dpkg --add-architecture armhf
    apt_q update
    apt_q install --no-install-recommends crossbuild-essential-armhf
    apt_q build-dep -a armhf -Pcross ./
    copy /root/nocheck/sc2335
    scripts/package-orig.sh . /root >/dev/null
    build full . "" -- -sa -aarmhf -Pcross
    if [[ ${SC2335_EVERY_BUILD:-} == 1 ]]; then
      build nocheck /root/nocheck/sc2335 nocheck -- -aarmhf -Pcross,nocheck -B
      same nocheck
    else
      same_configure /root/nocheck/sc2335
    fi
    ;;
  autopkgtest)
    step "autopkgtest on the packages built here"
    apt_q install --no-install-recommends autopkgtest
    debs=()
    for deb in ../*_amd64.deb; do [[ ${deb} == *-dbgsym_* ]] || debs+=("${deb}"); done
    autopkgtest -q "${debs[@]}" ./ -- null
    apt_q purge libsc2335-1 libsc2335-dev sc2335-tools
    ;;
  *) echo "usage: $0 native|cross|autopkgtest" >&2 && exit 2 ;;
esac
