#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the upstream tarball of the Debian source package from a tree, the same bytes every time.
#
#   scripts/package-orig.sh [TREE [OUTDIR]]   (defaults: the repository, TREE/..)
#
# Writes OUTDIR/sc2335_VERSION.orig.tar.gz (VERSION from debian/changelog,
# less its Debian revision): every file of TREE but debian/ (of a git work
# tree, its committed and new files; elsewhere all but .git), under
# sc2335-VERSION/, in name order, owned by 0:0, group and others without
# write, every time stamp that of debian/changelog's newest entry, gzip
# without a name or time. In effect:
#   tar --sort=name --mtime=@STAMP --owner=0 --group=0 --numeric-owner \
#       --mode=go-w --format=gnu --transform 's,^,sc2335-VERSION/,' | gzip -9n
# So a clean clone, or a copy of it anywhere by anyone, gives the same
# tarball, and dpkg-source finds in TREE nothing the tarball does not hold
# (debian/ aside). Prints the tarball's path. Exit status: 0 written, 1 it
# could not be written (nothing is left half-written), 2 bad usage.
set -euo pipefail

fail() { echo "package-orig.sh: $2" >&2; exit "$1"; }
(($# <= 2)) || fail 2 "usage: $0 [TREE [OUTDIR]]"
tree=$(cd "${1:-$(dirname "$0")/..}" && pwd) || fail 2 "no such folder: ${1}"
out=$(cd "${2:-${tree}/..}" && pwd) || fail 2 "no such folder: ${2}"
[[ -f ${tree}/debian/changelog ]] || fail 2 "${tree} holds no debian/changelog"

version=$(cd "${tree}" && dpkg-parsechangelog -SVersion) || fail 1 "cannot read ${tree}/debian/changelog"
stamp=$(cd "${tree}" && dpkg-parsechangelog -STimestamp)
upstream=${version#*:}
upstream=${upstream%-*}
tarball=${out}/sc2335_${upstream}.orig.tar.gz
part=$(mktemp "${tarball}.XXXXXX")
trap 'rm -f "${part}"' EXIT

# The files: of a git work tree's top, its committed and new files (not
# what it ignores, such as build/); elsewhere every file.
files() {
  if [[ $(git -C "${tree}" rev-parse --show-toplevel 2>/dev/null) == "${tree}" ]]; then
    git -C "${tree}" ls-files -z --cached --others --exclude-standard -- . ':!debian'
  else
    find . \( -path ./.git -o -path ./debian \) -prune -o \( -type f -o -type l \) -printf '%P\0'
  fi
}
(cd "${tree}" && files) | LC_ALL=C sort -z |
  LC_ALL=C tar -C "${tree}" -c --null -T - --sort=name --mtime="@${stamp}" --owner=0 --group=0 \
    --numeric-owner --mode=go-w --format=gnu --transform "s,^,sc2335-${upstream}/," |
  gzip -9n >"${part}" || fail 1 "could not write ${tarball}"
chmod 0644 "${part}"
mv "${part}" "${tarball}"
trap - EXIT
echo "${tarball}"
