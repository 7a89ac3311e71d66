#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Keeps debian/changelog, the packaging's own record, at the upstream version, or checks that it is.
#
#   scripts/debian-changelog.sh           add an entry for a new upstream release
#   scripts/debian-changelog.sh --check   exit 1 if it is not at the upstream version
#
# Upstream's changes are in CHANGELOG.md; debian/changelog records the
# packaging's. Its newest entry must be VERSION-N, VERSION the version of
# the public header and of CHANGELOG.md's newest dated release ("## 1.1.0 —
# 2026-12-21"). Without --check, when the header's version is newer than
# the newest entry's, a "New upstream release." entry VERSION-1 is added on
# top, signed by debian/control's first Uploader (else its Maintainer) at
# midnight UTC of the release's date; then write in it what changed in the
# packaging. Exit status: 0 written or in step, 1 out of step or a broken
# file, 2 bad usage.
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
[[ -n ${version} ]] || fail 1 "no SC2335_VERSION_STRING in include/sc2335/sc2335.h"
release=$(sed -n 's/^## \([^ ]*\) — \([0-9-]*\)$/\1 \2/p' CHANGELOG.md | head -n1)
[[ ${release%% *} == "${version}" ]] ||
  fail 1 "CHANGELOG.md: the newest dated entry is '${release%% *}', the header's version is ${version}"
packaged=$(dpkg-parsechangelog -SVersion) || fail 1 "debian/changelog cannot be read"
[[ ${packaged} =~ ^([0-9.]+)-[0-9]+$ ]] || fail 1 "debian/changelog: '${packaged}' is not UPSTREAM-REVISION"
upstream=${BASH_REMATCH[1]}
[[ ${upstream} == "${version}" ]] && exit 0
((check == 0)) || fail 1 "debian/changelog is at ${packaged}, upstream at ${version} (run scripts/debian-changelog.sh)"
dpkg --compare-versions "${version}" gt "${upstream}" ||
  fail 1 "debian/changelog's ${packaged} is newer than upstream's ${version}"

signer=$(sed -n 's/^Uploaders: \([^,]*\).*/\1/p' debian/control)
[[ -n ${signer} ]] || signer=$(sed -n 's/^Maintainer: //p' debian/control)
stamp=$(LC_ALL=C date -u -R -d "${release#* } 00:00")
entry=$(mktemp debian/changelog.XXXXXX)
trap 'rm -f "${entry}"' EXIT
printf 'sc2335 (%s-1) unstable; urgency=medium\n\n  * New upstream release.\n\n -- %s  %s\n\n' \
  "${version}" "${signer}" "${stamp}" >"${entry}"
cat debian/changelog >>"${entry}"
chmod 0644 "${entry}" && mv "${entry}" debian/changelog
trap - EXIT
echo "debian-changelog.sh: added ${version}-1; say in it what changed in the packaging"
