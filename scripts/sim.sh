#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: installs what the simulator needs and is missing (as root:
# scripts/ensure-packages.sh sim), builds the plug-in and
# sc2335-sim in build/sim (Release, no tests), and runs the virtual camera on
# a short default scenario: 300 frames (10 s at 30 fps) of a light ramp. It
# prints the table and writes the plot, the CSV, the trace and the dump to
# build/sim/out/. With arguments, it runs sc2335-sim with those instead.
set -euo pipefail
cd "$(dirname "$0")/.."

# The set-up's lines go to stderr: stdout is the simulator's alone.
scripts/ensure-packages.sh sim >&2
jobs=$(nproc)
((jobs > 6)) && jobs=6
# Quiet unless it fails: the build's output in a log, its last lines shown.
log=build/sim-build.log
t=${SECONDS}
echo "building the plug-in and sc2335-sim in build/sim" >&2
mkdir -p build
if ! { cmake --preset sim && cmake --build --preset sim -j "${jobs}"; } >"${log}" 2>&1; then
  echo "the build FAILED; the last lines of ${log}:" >&2
  tail -n 30 "${log}" | sed 's/^/    /' >&2
  exit 1
fi
echo "built in $((SECONDS - t)) s" >&2
sim=build/sim/sim/sc2335-sim

if (($#)); then
  exec "${sim}" "$@"
fi

out=build/sim/out
mkdir -p "${out}"
"${sim}" --scene ramp --frames 300 --every 10 --set-reg 0x3040=0x40 \
  --csv "${out}/ramp.csv" --plot "${out}/ramp.svg" --trace "${out}/ramp-trace.sh" --dump "${out}/ramp-dump.txt"
echo
echo "what the files in ${out}/ hold:"
echo "  ramp.svg        the plot: scene, brightness, integration time, gains and frame rate per frame"
echo "  ramp.csv        the table, every frame"
echo "  ramp-trace.sh   every I2C transfer as i2ctransfer commands, to replay on a board"
echo "  ramp-dump.txt   the registers written, as read back: ${sim} --decode ${out}/ramp-dump.txt"
