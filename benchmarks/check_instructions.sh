#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when an instruction count per frame has doubled against its baseline.
#
# Usage: benchmarks/check_instructions.sh BASELINE BENCH SIM
#   BASELINE  "<name>: <instructions>" lines ('#' starts a comment)
#   BENCH, SIM  as for count_instructions.sh
# Prints each count beside its baseline. Exit status: 0 when every count is
# under twice its baseline; 1 when one is not, when one is missing from
# either side, or when counting failed; 2 for a bad argument.
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "check_instructions.sh: expected BASELINE BENCH SIM" >&2
  exit 2
fi
baseline=$1
if [[ ! -r "$baseline" ]]; then
  echo "check_instructions.sh: cannot read '$baseline'" >&2
  exit 2
fi
counts=$("$(dirname "$0")/count_instructions.sh" "$2" "$3")

declare -A base
while IFS= read -r line; do
  [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
  if [[ ! "$line" =~ ^([^:]+):\ *([0-9]+)$ ]]; then
    echo "check_instructions.sh: $baseline: not \"<name>: <instructions>\": $line" >&2
    exit 1
  fi
  base[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
done <"$baseline"

status=0
seen=0
while IFS= read -r line; do
  name=${line%%:*}
  n=${line#*: }
  n=${n%% *}
  seen=$((seen + 1))
  if [[ -z "${base[$name]+set}" ]]; then
    echo "$name: $n instructions per frame, no baseline in $baseline"
    status=1
    continue
  fi
  b=${base[$name]}
  if ((n >= 2 * b)); then
    echo "$name: $n instructions per frame, twice the baseline $b or more"
    status=1
  else
    echo "$name: $n instructions per frame (baseline $b)"
  fi
done <<<"$counts"
if ((seen != ${#base[@]})); then
  echo "check_instructions.sh: $baseline has ${#base[@]} counts, $seen were counted"
  status=1
fi
exit $status
