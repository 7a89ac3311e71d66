#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts the plug-in's own instructions per frame on the frame road, under callgrind.
#
# Runs exposure_bench's counting mode (--frames=N) for each road, collecting
# instructions only inside the five frame-road callbacks (integration time,
# both gain snaps, gain update, hand-over) and the library code they call,
# and not inside the stand-ins they call (the platform's exposure query and
# the virtual sensor's read, write and ioctl). Two runs of 1024 and 3072
# frames per road; their difference over 2048 frames leaves out the set-up.
# An instruction count does not depend on the machine's load, so the figure
# can be checked anywhere (it does depend on the compiler and the C library).
#
# Usage: benchmarks/count_instructions.sh [BENCH]
#   BENCH  the exposure_bench program (default: build/host/benchmarks/exposure_bench)
# Prints one line per road: "<road>: <instructions> instructions per frame".
# Exit status: 0; 1 when valgrind or the program fails; 2 for a bad argument.
set -euo pipefail

bench=${1:-"$(dirname "$0")/../build/host/benchmarks/exposure_bench"}
if [[ $# -gt 1 ]]; then
  echo "count_instructions.sh: one argument at most (the exposure_bench program)" >&2
  exit 2
fi
if [[ ! -x "$bench" ]]; then
  echo "count_instructions.sh: no exposure_bench program at '$bench' (build the host preset)" >&2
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
