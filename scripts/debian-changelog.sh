#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes debian/changelog from CHANGELOG.md, or checks that it is in step.
#
#   scripts/debian-changelog.sh           rewrite debian/changelog
#   scripts/debian-changelog.sh --check   exit 1 if its releases differ
#
# One Debian entry per dated release of CHANGELOG.md ("## 1.1.0 — 2026-12-21"),
# newest first: its bullets as items wrapped to 78 columns, its headings as
# lines, signed by debian/control's Maintainer at midnight UTC of its date.
# Undated releases (before the first package) are left out. The newest entry
# must be the version of the public header. --check compares the releases
# (each entry's first line and signature: version, maintainer, date), so
# that a reworded CHANGELOG bullet does not fail the tests; a new or
# re-dated release does. Exit status: 0 written or in step, 1 out of step or
# a broken CHANGELOG.md, 2 bad usage.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "debian-changelog.sh: $2" >&2; exit "$1"; }
check=0
case ${1:-} in
  --check) check=1 ;;
  "") ;;
  *) fail 2 "unknown argument '$1' (expected nothing or --check)" ;;
esac

version=$(sed -n 's/^#define SC2335_VERSION_STRING "\([0-9.]*\)".*/\1/p' include/sc2335/sc2335.h)
maintainer=$(sed -n 's/^Maintainer: //p' debian/control)
[[ -n ${version} && -n ${maintainer} ]] || fail 1 "no version in include/sc2335/sc2335.h or no Maintainer in debian/control"
newest=$(sed -n 's/^## \([^ ]*\) — [0-9-]*$/\1/p' CHANGELOG.md | head -n1)
[[ ${newest} == "${version}" ]] ||
  fail 1 "CHANGELOG.md: the newest dated entry is '${newest}', the header's version is ${version}"

# The whole file: each dated "## V — DATE" section until the next "## ".
render() {
  awk -v maint="${maintainer}" '
    function flush(  n, i, w, line) {
      if (item == "") return
      n = split(item, w, " "); line = "  *"
      for (i = 1; i <= n; i++) {
        if (length(line) + 1 + length(w[i]) > 78) { print line; line = "   " }
        line = line " " w[i]
      }
      print line; item = ""
    }
    function close_entry() {
      if (!open) return
      flush(); print ""; print " -- " maint "  " stamp; open = 0
    }
    /^## / {
      close_entry()
      if ($0 !~ /^## [0-9.]+ — [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/) next
      cmd = "LC_ALL=C date -u -R -d \"" $4 " 00:00\""; cmd | getline stamp; close(cmd)
      if (entries++) print ""
      print "sc2335 (" $2 ") unstable; urgency=medium"; print ""; open = 1; next
    }
    !open { next }
    /^### / { flush(); print "  " substr($0, 5) ":"; next }
    /^- / { flush(); item = substr($0, 3); next }
    /^  [^ ]/ && item != "" { item = item " " substr($0, 3); next }
    { flush() }
    END { close_entry() }' CHANGELOG.md
}

if ((check)); then
  releases() { grep -E '^(sc2335 \(| -- )'; }
  diff -u <(releases <debian/changelog) <(render | releases) >&2 ||
    fail 1 "debian/changelog's releases are not CHANGELOG.md's (run scripts/debian-changelog.sh)"
else
  render >debian/changelog
fi
