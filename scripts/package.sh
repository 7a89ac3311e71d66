#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages of one preset into build/packages/ and checks them with lintian.
#
#   scripts/package.sh PRESET     (host: amd64, armhf-release: armhf)
#
# Writes libsc2335-1, libsc2335-dev and sc2335-tools as
# build/packages/NAME_VERSION_ARCH.deb, built with debhelper from debian/ in
# a copy of the source under build/packages/ARCH/ (its log: build.log there).
# The version is the public header's; the Debian changelog is made from
# CHANGELOG.md's entry of that version, which must be dated; the copyright
# file from LICENSE. Exit status: 0 built and lintian-clean, 1 a build or
# lintian failure (named on standard error), 2 a bad argument or a missing
# tool (the line names its Debian package).
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "package.sh: $2" >&2; exit "$1"; }

case ${1:-} in
  host) arch=amd64 ;;
  armhf-release) arch=armhf ;;
  *) fail 2 "expected the preset host or armhf-release, got '${1:-}'" ;;
esac
preset=$1
for tool in dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian git:git; do
  command -v "${tool%%:*}" >/dev/null || fail 2 "needs ${tool%%:*} (Debian: ${tool#*:})"
done

header=include/sc2335/sc2335.h
version=$(sed -n 's/^#define SC2335_VERSION_STRING "\([0-9.]*\)".*/\1/p' "${header}")
[[ -n ${version} ]] || fail 1 "${header}: no SC2335_VERSION_STRING"

# CHANGELOG.md's entry of this version: "## 1.1.0 — 2026-12-21", then its lines.
entry=$(awk -v v="${version}" '
  /^## / { if (found) exit; if ($2 == v) { found = 1; print; next } }
  found { print }' CHANGELOG.md)
[[ -n ${entry} ]] || fail 1 "CHANGELOG.md: no entry for ${version}"
date=$(sed -n '1s/^## [^ ]* — \([0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\)$/\1/p' <<<"${entry}")
[[ -n ${date} ]] || fail 1 "CHANGELOG.md: the entry for ${version} is not dated (## ${version} — YYYY-MM-DD)"
maintainer=$(sed -n 's/^Maintainer: //p' debian/control)

out=build/packages
work=${out}/${arch}
rm -rf "${work}"
rm -f "${out}"/*_"${arch}".deb
mkdir -p "${work}/src"
# The tracked and the new files, as they are in the working tree.
git ls-files -z --cached --others --exclude-standard | tar -c --null -T - | tar -x -C "${work}/src"

# The Debian changelog: the entry's bullets as items wrapped to 78 columns,
# its headings as lines.
{
  echo "sc2335 (${version}) unstable; urgency=medium"
  echo
  tail -n +2 <<<"${entry}" | awk '
    function flush(  n, i, w, line) {
      if (item == "") return
      n = split(item, w, " "); line = "  *"
      for (i = 1; i <= n; i++) {
        if (length(line) + 1 + length(w[i]) > 78) { print line; line = "   " }
        line = line " " w[i]
      }
      print line; item = ""
    }
    /^### / { flush(); print "  " substr($0, 5) ":"; next }
    /^- / { flush(); item = substr($0, 3); next }
    /^  [^ ]/ && item != "" { item = item " " substr($0, 3); next }
    { flush() }
    END { flush() }'
  echo
  echo " -- ${maintainer}  $(LC_ALL=C date -u -R -d "${date} 00:00")"
} >"${work}/src/debian/changelog"

# The copyright file, machine-readable, with the licence text of LICENSE.
holder=$(sed -n 's/^Copyright (c) //p' LICENSE)
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: sc2335"
  echo
  echo "Files: *"
  echo "Copyright: ${holder}"
  echo "License: Expat"
  sed -n '/^Permission is hereby granted/,$p' LICENSE | sed -e 's/^$/./' -e 's/^/ /'
} >"${work}/src/debian/copyright"

echo "package.sh: building ${arch} packages ${version} from the ${preset} preset (log: ${work}/build.log)"
if ! (cd "${work}/src" &&
  DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=4" SC2335_PRESET=${preset} \
    dpkg-buildpackage -b -us -uc -d --host-arch="${arch}") >"${work}/build.log" 2>&1; then
  tail -n 30 "${work}/build.log" >&2
  fail 1 "the ${arch} build failed (log: ${work}/build.log)"
fi
debs=()
for name in libsc2335-1 libsc2335-dev sc2335-tools; do
  deb=${name}_${version}_${arch}.deb
  [[ -f ${work}/${deb} ]] || fail 1 "the build made no ${deb}"
  mv "${work}/${deb}" "${out}/${deb}"
  debs+=("${out}/${deb}")
done

status=0
for deb in "${debs[@]}"; do
  echo "=== ${deb##*/}: $(du -k "${deb}" | cut -f1) KiB"
  lintian --fail-on error,warning --display-info "${deb}" || status=1
done
((status == 0)) || fail 1 "lintian reports the ${arch} packages above"
echo "package.sh: ${debs[*]}"
