#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's test command: every preset built, every test run.
#
# Builds every preset (host, host-asan, armhf) and runs every test; the
# armhf tests run under qemu-arm. Installs what is missing when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-packages.sh

jobs=$(nproc)
for preset in host host-asan armhf; do
  echo "=== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
done
for preset in host host-asan armhf; do
  echo "=== ${preset}: test"
  if [[ ${preset} == armhf ]]; then
    echo "armhf tests run under the emulator, e.g.:"
    ctest --preset armhf -N -V 2>/dev/null | grep -m1 'Test command:' || true
    ctest --preset armhf -R TargetTest -V 2>/dev/null | grep -m1 'machine:' || true
  fi
  ctest --preset "${preset}" -j "${jobs}"
done
