#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages with dpkg-buildpackage into build/packages/ and checks them with lintian.
#
#   scripts/package.sh [amd64|armhf]   (default amd64; armhf is a cross build)
#
# Copies the committed and new files of the working tree into
# build/packages/ARCH/src, makes the upstream tarball from that copy
# (scripts/package-orig.sh) and runs there, as a packager would,
#   amd64: dpkg-buildpackage -us -uc -sa
#   armhf: dpkg-buildpackage -us -uc -sa -aarmhf -Pcross   (the tests left out)
# (-sa: the upstream tarball goes with the source) with DEB_BUILD_OPTIONS
# as given (plus parallel=4 when it names no
# parallel), then moves what the .changes names (source and binaries) and it to
# build/packages/ and runs lintian --pedantic on the .changes (failing on
# error, warning and pedantic tags), and tests/packages/copyright_check.py
# on its binary packages. The build's log: build/packages/ARCH/build.log.
# The build dependencies must be installed (as root: apt-get build-dep ./,
# with -a armhf for the cross build; scripts/ensure-packages.sh packages).
# Exit status: 0 built and lintian-clean, 1 a build or lintian failure
# (named on standard error), 2 a bad argument or a missing tool.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "package.sh: $2" >&2; exit "$1"; }

arch=${1:-amd64}
case ${arch} in
  amd64 | host) arch=amd64 opts=(-sa) ;;
  armhf | armhf-release) arch=armhf opts=(-sa -aarmhf -Pcross) ;;
  *) fail 2 "expected amd64 or armhf, got '${arch}'" ;;
esac
for tool in dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian git:git python3:python3 readelf:binutils; do
  command -v "${tool%%:*}" >/dev/null || fail 2 "needs ${tool%%:*} (Debian: ${tool#*:})"
done
scripts/debian-changelog.sh --check || fail 1 "debian/changelog is not at the upstream version"

out=build/packages
work=${out}/${arch}
rm -rf "${work}"
mkdir -p "${work}/src"
git ls-files -z --cached --others --exclude-standard | tar -c --null -T - | tar -x -C "${work}/src"
scripts/package-orig.sh "${work}/src" "${work}" >/dev/null || fail 1 "no upstream tarball"

export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-}
[[ ${DEB_BUILD_OPTIONS} == *parallel=* ]] || DEB_BUILD_OPTIONS+="${DEB_BUILD_OPTIONS:+ }parallel=4"
echo "package.sh: dpkg-buildpackage -us -uc${opts:+ }${opts[*]} (DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS}; log: ${work}/build.log)"
if ! (cd "${work}/src" && dpkg-buildpackage -us -uc "${opts[@]}") >"${work}/build.log" 2>&1; then
  tail -n 30 "${work}/build.log" >&2
  fail 1 "the ${arch} build failed (log: ${work}/build.log)"
fi
changes=$(ls "${work}"/sc2335_*_"${arch}".changes)
# The files the .changes names, then the .changes itself.
files=$(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* [^ ]* [^ ]* //p' "${changes}")
for f in ${files}; do
  rm -f "${out}/${f}"
  mv "${work}/${f}" "${out}/"
done
mv "${changes}" "${out}/"
changes=${out}/${changes##*/}
for f in ${files}; do
  [[ ${f} == *.deb ]] && echo "=== ${f}: $(du -k "${out}/${f}" | cut -f1) KiB"
done
lintian --pedantic --fail-on error,warning,pedantic --display-info "${changes}" ||
  fail 1 "lintian reports the ${arch} packages above"
python3 tests/packages/copyright_check.py --copyright debian/copyright "${changes}" ||
  fail 1 "debian/copyright does not match the works compiled into the ${arch} packages"
echo "package.sh: ${changes}"
