#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job.
# Until the simulator lands this builds the plug-in for the host and the
# 32-bit ARM target and says where the libraries are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh
for preset in host armhf; do
  cmake --preset "${preset}" -DSC2335_BUILD_TESTS=OFF -DSC2335_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build --preset "${preset}" -j "$(nproc)" --target sc2335 sc2335_static >/dev/null
  echo "${preset}: $(pwd)/build/${preset}/libsc2335.so and libsc2335.a"
done
