#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts instructions per frame under callgrind: the plug-in's own on its frame
# road, and the whole simulator's.
#
# Runs exposure_bench's counting mode (--frames=N) for each road, collecting
# instructions only inside the five frame-road callbacks (integration time,
# both gain snaps, gain update, hand-over) and the library code they call,
# and not inside the stand-ins they call (the platform's exposure query and
# the virtual sensor's read, write and ioctl). Two runs of 1024 and 3072
# frames per road; their difference over 2048 frames leaves out the set-up.
#
# Then sc2335-sim, every instruction of the process, with no output
# (--every 0) and with every output (the table each frame, CSV, plot, trace
# and dump into files); the difference between runs of 20000 and 10000
# frames, over 10000, leaves out the start-up and the read-back.
#
# An instruction count does not depend on the machine's load, so the figure
# can be checked anywhere (it does depend on the compiler and the C library).
#
# Usage: benchmarks/count_instructions.sh [BENCH [SIM]]
#   BENCH  the exposure_bench program (default: build/host/benchmarks/exposure_bench)
#   SIM    the sc2335-sim program (default: build/host/sim/sc2335-sim; "-": none)
# Prints one line per count: "<road>: <instructions> instructions per frame",
# the simulator's as "sim, no output" and "sim, every output".
# Exit status: 0; 1 when valgrind or a program fails; 2 for a bad argument.
set -euo pipefail

here=$(dirname "$0")
bench=${1:-"$here/../build/host/benchmarks/exposure_bench"}
sim=${2:-"$here/../build/host/sim/sc2335-sim"}
if [[ $# -gt 2 ]]; then
  echo "count_instructions.sh: two arguments at most (the exposure_bench and sc2335-sim programs)" >&2
  exit 2
fi
if [[ ! -x "$bench" ]]; then
  echo "count_instructions.sh: no exposure_bench program at '$bench' (build the host preset)" >&2
  exit 2
fi
if [[ "$sim" != - && ! -x "$sim" ]]; then
  echo "count_instructions.sh: no sc2335-sim program at '$sim' (build the host preset, or pass -)" >&2
  exit 2
fi
if ! command -v valgrind >/dev/null; then
  echo "count_instructions.sh: valgrind is not installed" >&2
  exit 1
fi

toggles=(
  '*cmos_inttime_update*' '*cmos_again_calc_table*' '*cmos_dgain_calc_table*'
  '*cmos_gains_update*' '*cmos_get_sns_regs_info*'
  'QZ_API_ISP_QueryExposureInfo' 'read' 'write' 'ioctl'
)
args=(--tool=callgrind --collect-atstart=no)
for t in "${toggles[@]}"; do
  args+=("--toggle-collect=$t")
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Instructions collected in a run of N frames of a road.
count() {
  local road=$1 frames=$2 out="$tmp/$1.$2"
  if ! valgrind "${args[@]}" --callgrind-out-file="$out" "$bench" --frames="$frames" --road="$road" \
    >"$tmp/log" 2>&1; then
    echo "count_instructions.sh: $bench --frames=$frames --road=$road failed:" >&2
    tail -5 "$tmp/log" >&2
    exit 1
  fi
  local n
  n=$(awk '/^totals:/ { print $2 }' "$out")
  if [[ -z "$n" || "$n" == 0 ]]; then
    echo "count_instructions.sh: no instruction of the plug-in's frame road was counted in $bench" >&2
    exit 1
  fi
  echo "$n"
}

for road in changing constant; do
  short=$(count "$road" 1024)
  long=$(count "$road" 3072)
  echo "$road: $(((long - short) / 2048)) instructions per frame"
done
[[ "$sim" == - ]] && exit 0

# Instructions of a whole simulator run of N frames; the options after N.
count_sim() {
  local frames=$1 out="$tmp/sim.out"
  shift
  if ! valgrind --tool=callgrind --callgrind-out-file="$out" "$sim" --frames "$frames" "$@" \
    >"$tmp/stdout" 2>"$tmp/log"; then
    echo "count_instructions.sh: $sim --frames $frames $* failed:" >&2
    tail -5 "$tmp/log" >&2
    exit 1
  fi
  awk '/^totals:/ { print $2 }' "$out"
}

every=(--every 1 --csv "$tmp/run.csv" --plot "$tmp/run.svg" --trace "$tmp/run.sh" --dump "$tmp/run.txt")
for mode in "no output" "every output"; do
  if [[ "$mode" == "no output" ]]; then
    opts=(--every 0)
  else
    opts=("${every[@]}")
  fi
  short=$(count_sim 10000 "${opts[@]}")
  long=$(count_sim 20000 "${opts[@]}")
  echo "sim, $mode: $(((long - short) / 10000)) instructions per frame"
done
