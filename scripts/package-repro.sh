#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the packages a second time elsewhere and compares them byte for byte with build/packages/.
#
#   scripts/package-repro.sh
#
# Takes build/packages/*_amd64.deb and *_all.deb from scripts/package.sh
# amd64 and builds the same tree again with dpkg-buildpackage -b in another
# folder (a temporary one, of another name and depth), with umask 0002,
# another time zone and, when faketime is installed, the clock three days
# ahead; DEB_BUILD_OPTIONS=nocheck (the tests do not change what is
# shipped). Each .deb must be identical; for one that is not, diffoscope
# (when installed) shows where. Exit status: 0 identical, 1 a difference or
# a failed build, 2 the first build's packages are missing.
set -uo pipefail
cd "$(dirname "$0")/.."
say() { echo "package-repro.sh: $*"; }

shopt -s nullglob
first=(build/packages/*_amd64.deb build/packages/*_all.deb)
((${#first[@]})) || { say "no packages in build/packages/ (run scripts/package.sh amd64)" >&2; exit 2; }
work=$(mktemp -d /tmp/sc2335-repro.XXXXXX)
trap 'rm -rf "${work}"' EXIT
src=${work}/another/place/sc2335-1.1
mkdir -p "${src}"
git ls-files -z --cached --others --exclude-standard | tar -c --null -T - | tar -x -C "${src}"

clock=()
command -v faketime >/dev/null && clock=(faketime -f +3d)
say "second build in ${src} (umask 0002, TZ=Pacific/Auckland${clock:+, ${clock[*]}})"
if ! (cd "${src}" && umask 0002 && TZ=Pacific/Auckland DEB_BUILD_OPTIONS="nocheck parallel=4" \
  "${clock[@]}" dpkg-buildpackage -us -uc -b) >"${work}/build.log" 2>&1; then
  tail -n 30 "${work}/build.log" >&2
  say "the second build failed" >&2
  exit 1
fi
status=0 same=0
for deb in "${first[@]}"; do
  other=${src%/*}/${deb##*/}
  if [[ ! -f ${other} ]]; then
    say "the second build made no ${deb##*/}" >&2 && status=1
  elif cmp -s "${deb}" "${other}"; then
    same=$((same + 1))
  else
    say "${deb##*/} differs" >&2 && status=1
    command -v diffoscope >/dev/null && diffoscope --text - "${deb}" "${other}" | head -n 60 >&2
  fi
done
((status == 0)) && say "${same} packages identical byte for byte"
exit "${status}"
