#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the built Debian packages in a brand-new Debian root and uses them there.
#
#   scripts/package-test.sh
#
# Takes build/packages/*_amd64.deb and the armhf runtime and -dev packages
# (scripts/package.sh host and armhf-release make them) into a fresh root of
# scripts/fresh-machine.sh, which clones this repository's HEAD, and runs
# tests/packages/in_fresh_root.sh there. Exit status: 0 passed, 1 failed,
# 2 the packages are missing, 77 skipped (no root, or a missing tool: the
# line names the command and its Debian package).
set -uo pipefail
cd "$(dirname "$0")/.."

skip() { echo "package-test.sh: skipped: $*" >&2; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "needs root (for chroot, mount and apt-get in the fresh root)"
# A test only reads the machine: without the fresh-machine tools it skips
# rather than let scripts/fresh-machine.sh install them.
for tool in git mmdebstrap; do
  command -v "${tool}" >/dev/null || skip "needs ${tool} (as root, run: scripts/ensure-packages.sh fresh-machine)"
done

shopt -s nullglob
debs=(build/packages/*_amd64.deb build/packages/libsc2335-1_*_armhf.deb build/packages/libsc2335-dev_*_armhf.deb)
if ((${#debs[@]} != 5)); then
  echo "package-test.sh: expected 3 amd64 and 2 armhf packages in build/packages/ (scripts/package.sh host," \
    "scripts/package.sh armhf-release), found ${#debs[@]}" >&2
  exit 2
fi
with=()
for deb in "${debs[@]}"; do with+=(--with "${deb}"); done
start=${SECONDS}
scripts/fresh-machine.sh "${with[@]}" . 'tests/packages/in_fresh_root.sh'
rc=$?
echo "package-test.sh: $( ((rc == 0)) && echo passed || echo "FAILED (exit ${rc})") in $((SECONDS - start)) s"
((rc == 0)) || exit 1
