#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz preset's targets (the fuzz programs and the plug-ins they
# load) and runs each from its seed corpus for a fixed number of inputs with
# a fixed seed, within a time cap. A finding fails the run and its input is
# printed in hex. The run repeats itself: no
# corpus reload during the run, and address-space randomisation off where
# the system allows it (comparison operands with addresses feed the
# mutations).
#
#   fuzz/run.sh    the CI run (about two minutes on two cores)
#   FUZZ_PLUGIN_RUNS=N FUZZ_SIM_RUNS=M fuzz/run.sh   other numbers of inputs
#                  (the plug-in's combined-read twin gets half of N)
#
# Exit status: 0 no finding; 1 a finding; 2 the build failed.
set -euo pipefail
cd "$(dirname "$0")/.."

cap=${FUZZ_MAX_SECONDS:-75}
jobs=$(($(nproc) < 6 ? $(nproc) : 6))

echo "=== fuzz: configure and build"
if ! cmake --preset fuzz >/dev/null || ! cmake --build --preset fuzz -j "${jobs}"; then
  echo "=== fuzz: the fuzz preset did not build"
  exit 2
fi

norand=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  norand=(setarch "$(uname -m)" -R)
fi

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
status=0

# run TARGET RUNS SEEDS...: RUNS inputs, starting from the seed folders
# (new inputs go to a scratch folder).
run() {
  local target=$1 runs=$2
  shift 2
  local bin=build/fuzz/fuzz/${target}
  if [[ ! -x ${bin} ]]; then
    echo "=== fuzz: ${target} not built (its library is not part of this tree)"
    return 0
  fi
  local dir=${work}/${target}
  mkdir -p "${dir}/corpus" "${dir}/artifacts"
  echo "=== fuzz: ${target}, ${runs} inputs (at most ${cap} s)"
  local rc=0
  "${norand[@]}" "${bin}" -seed=1 -runs="${runs}" -reload=0 -max_total_time="${cap}" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="${dir}/artifacts/" "${dir}/corpus" "$@" >"${dir}/log" 2>&1 || rc=$?
  grep -E '^(sc2335 fuzz:|stat::number_of_executed_units|stat::new_units_added|Done )' "${dir}/log" || true
  local found=("${dir}"/artifacts/*)
  if [[ ${rc} -ne 0 || -e ${found[0]} ]]; then
    echo "=== fuzz: ${target} FOUND A FAULT (exit ${rc})"
    grep -E 'invariant violated|ERROR|SUMMARY|^    #[0-9]' "${dir}/log" | head -40 || tail -40 "${dir}/log"
    for f in "${found[@]}"; do
      [[ -e ${f} ]] || continue
      echo "--- input ${f##*/} ($(wc -c <"${f}") bytes):"
      od -A x -t x1z -v "${f}"
    done
    status=1
  fi
}

run plugin_fuzzer "${FUZZ_PLUGIN_RUNS:-25000}" fuzz/corpus/plugin
run plugin_fuzzer_combined "$(((${FUZZ_PLUGIN_RUNS:-25000} + 1) / 2))" fuzz/corpus/plugin
run sim_parsers_fuzzer "${FUZZ_SIM_RUNS:-300000}" fuzz/corpus/sim
exit "${status}"
