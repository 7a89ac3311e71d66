#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's test command: every preset built, every test run.
#
# Builds every preset and runs every test: host, host-asan and armhf (the
# armhf tests run under qemu-arm), and builds the armhf-release preset; then
# the musl build beside the armhf build (tests/libc/compare.sh); then the
# fuzz targets' bounded run (fuzz/run.sh, the fuzz preset with clang);
# and, beside all of these from the start, the Debian packages' gates
# (scripts/package-test.sh), whose line comes last.
# First the install step, scripts/ensure-packages.sh: installs what is
# missing when run as root.
#
# Quiet unless something fails: one line per stage with its time and
# result, and a total (skipped tests counted apart); the whole output of
# every stage goes to build/test.log. A failed build shows its last lines,
# failed tests their own output, a fuzz finding its input, each with the
# log's path. Exit status: 0 everything passed, 1 a build or a test failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

scripts/ensure-packages.sh || exit 1

# At most 6 jobs: the machine may be shared.
jobs=$(nproc)
((jobs > 6)) && jobs=6

mkdir -p build
log=build/test.log
: >"${log}"
echo "scripts/test.sh: every preset built and tested; the whole output in ${log}"

# The Debian packages' gates (scripts/package-test.sh: every build in new
# roots, -B and -A identical to the full build, autopkgtest, install,
# lintian, copyright, piuparts; dh_auto_test runs the tests in the full build
# of the native gate's root) build from a clone of HEAD in roots of their
# own, so they run beside the other stages from the start: on a machine of
# few cores they fill the time those leave idle (apt, the emulators, a
# suite's last test, the links). Their line comes last; their output is in
# the log after the other stages'.
pkg_log=build/packages.log
# In a process group of its own, so that an interrupted run stops all of it.
setsid scripts/package-test.sh >"${pkg_log}" 2>&1 &
pkg_pid=$!
pkg_t=${SECONDS}
trap 'kill -- "-${pkg_pid}" 2>/dev/null' EXIT

tested=(host host-asan armhf)
built_only=(armhf-release)
declare -A built
failed=0
total=0
total_passed=0
total_skipped=0
t_all=${SECONDS}

# stage NAME COMMAND...: runs COMMAND with its output in the log and prints
# NAME; the caller prints the rest of the line with done_stage. Sets
# stage_rc, and stage_from to the log's first line of the stage.
stage() {
  local name=$1
  shift
  printf '%-22s' "${name}"
  printf '\n=== %s: %s\n' "${name}" "$*" >>"${log}"
  stage_from=$(($(wc -l <"${log}") + 1))
  stage_t=${SECONDS}
  "$@" >>"${log}" 2>&1
  stage_rc=$?
}
done_stage() { printf '%5d s  %s\n' "$((SECONDS - stage_t))" "$1"; }
stage_output() { tail -n "+${stage_from}" "${log}"; }
indent() { sed 's/^/    /'; }

# What a failed stage said: 30 lines from its first error, else its last 30.
show_tail() {
  local first
  first=$(stage_output | grep -n -m1 -E 'error:|CMake Error|FAILED' | cut -d: -f1)
  if [[ -n ${first} ]]; then
    echo "  its output from the first error (all of it in ${log}):"
    stage_output | tail -n "+${first}" | head -n 30 | indent
  else
    echo "  the last lines of its output (all of it in ${log}):"
    stage_output | tail -n 30 | indent
  fi
}

# shellcheck disable=SC2317 # run through stage
build() { cmake --preset "$1" && cmake --build --preset "$1" -j "${jobs}"; }

for preset in "${tested[@]}" "${built_only[@]}"; do
  stage "build ${preset}" build "${preset}"
  if ((stage_rc == 0)); then
    built[${preset}]=1
    done_stage "ok"
  else
    failed=1
    done_stage "FAILED"
    show_tail
  fi
done

# The output of each failed test of PRESET, from ctest's own log of the run
# (at most 5 tests shown, 60 lines each).
show_failed_tests() {
  local preset=$1 shown=0 name
  local last=build/${preset}/Testing/Temporary/LastTest.log
  # After "The following tests FAILED:": "  12 - e2e.real_i2c_stack (Failed)".
  while read -r name; do
    if ((shown == 5)); then
      echo "  more failed tests: see ${log}"
      break
    fi
    shown=$((shown + 1))
    echo "  ${name}: its output (all of it in ${last}):"
    awk -v n="${name}" '
      /^[0-9]+\/[0-9]+ Testing: / { on = ($3 == n); out = 0; next }
      on && /^<end of output>$/ { on = 0 }
      on && out { print }
      on && /^Output:$/ { getline; out = 1 }' "${last}" | tail -n 60 | indent
  done < <(stage_output | awk '/^The following tests FAILED:/ { on = 1; next }
                               on && !/^[[:space:]]*[0-9]+ - / { on = 0 }
                               on { sub(/^[[:space:]]*[0-9]+ - /, ""); sub(/ .*/, ""); print }')
}

# The end-to-end test's stages in one line, so that a person sees where its
# minute went: "kernel 0 s, build 4 s, boot plain 7 s, ...; PASSED (17 s in all)".
e2e_line() {
  local last=build/armhf/Testing/Temporary/LastTest.log
  [[ -f ${last} ]] || return 0
  awk '/^[0-9]+\/[0-9]+ Testing: / { on = ($3 == "e2e.real_i2c_stack") }
       on && /^e2e: (kernel|build|boot|run|compare) .*\([0-9]+ s/ {
         t = $0; sub(/.*\(/, "", t); sub(/ s.*/, "", t); v = ($3 ~ /:$/) ? " " substr($3, 1, length($3) - 1) : ""
         steps = steps sep $2 v " " t " s"; sep = ", " }
       on && /^e2e: (PASSED|FAILED|SKIPPED)/ { end = substr($0, 6) }
       END { if (end != "") print "  e2e: " steps (steps != "" ? "; " : "") end }' "${last}"
}

for preset in "${tested[@]}"; do
  if [[ -z ${built[${preset}]:-} ]]; then
    printf '%-22s%5s    %s\n' "test ${preset}" "-" "not run (the build failed)"
    continue
  fi
  if [[ ${preset} == armhf ]]; then
    {
      echo "armhf tests run under the emulator, e.g.:"
      ctest --preset armhf -N -V 2>/dev/null | grep -m1 'Test command:.*qemu' || true
    } >>"${log}"
  fi
  # The end-to-end test's host reference is the host build, when there is one.
  host_build=()
  [[ ${preset} == armhf && -n ${built[host]:-} ]] && host_build=(env "SC2335_E2E_HOST_BUILD=${PWD}/build/host")
  stage "test ${preset}" "${host_build[@]}" ctest --preset "${preset}" -j "${jobs}"
  # "100% tests passed, 0 tests failed out of 170"
  line=$(stage_output | grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' | tail -1)
  # "  12 - e2e.real_i2c_stack (Skipped)": a test that could not run passed nothing.
  n_skipped=$(stage_output | grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' || true)
  if [[ ${line} =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    n_failed=${BASH_REMATCH[1]}
    n=${BASH_REMATCH[2]}
    n_passed=$((n - n_failed - n_skipped))
    total=$((total + n))
    total_passed=$((total_passed + n_passed))
    total_skipped=$((total_skipped + n_skipped))
    result="${n_passed} of ${n} tests passed"
    ((n_skipped == 0)) || result+=", ${n_skipped} skipped"
  else
    result="tests did not run"
  fi
  ((stage_rc != 0)) && failed=1 && result+=", FAILED"
  done_stage "${result}"
  [[ ${preset} == armhf ]] && e2e_line
  if ((stage_rc != 0)); then
    if [[ ${result} == "tests did not run, FAILED" ]]; then
      show_tail
    else
      show_failed_tests "${preset}"
    fi
  fi
done

# The plug-in built against musl (the armhf-musl preset) beside the armhf
# build: each build's C driver under qemu-arm and in one emulated machine.
# shellcheck disable=SC2317 # run through stage
musl_compare() {
  build armhf-musl && tests/libc/compare.sh --work build/libc-compare --glibc build/armhf --musl build/armhf-musl
}
if [[ -n ${built[armhf]:-} ]]; then
  stage "musl" musl_compare
  # "musl: qemu-arm the same bytes: 1333 lines, ..." and the guest's line.
  same=$(stage_output | sed -n 's/^musl: \(qemu-arm\|guest\) *the same bytes: \([0-9]*\) lines.*/\1 \2 lines/p' | paste -sd, | sed 's/,/, /')
  # "musl: size     musl text 27159, data 625, bss 96; glibc text 27094, ..."
  size=$(stage_output | sed -n 's/^musl: size *musl text \([0-9]*\),.*; glibc text \([0-9]*\),.*/text \1 B (glibc \2 B)/p')
  case ${stage_rc} in
    0) done_stage "musl build ${size}, NEEDED libc.so, the same bytes as glibc's: ${same}" ;;
    77) done_stage "musl build ${size} the same as glibc's: ${same}; guest skipped" ;;
    *)
      failed=1
      done_stage "FAILED"
      show_tail
      ;;
  esac
else
  printf '%-22s%5s    %s\n' "musl" "-" "not run (the armhf build failed)"
fi

stage "fuzz" fuzz/run.sh
case ${stage_rc} in
  0) done_stage "no finding" ;;
  1)
    failed=1
    done_stage "FINDING, FAILED"
    echo "  the finding (all of the run in ${log}):"
    stage_output | sed -n '/FOUND A FAULT/,$p' | head -n 60 | indent
    ;;
  *)
    failed=1
    done_stage "build FAILED"
    show_tail
    ;;
esac

# The packages' gates, started at the beginning.
printf '%-22s' "packages"
stage_rc=0
wait "${pkg_pid}" || stage_rc=$?
trap - EXIT
printf '\n=== packages: scripts/package-test.sh (beside the stages above)\n' >>"${log}"
stage_from=$(($(wc -l <"${log}") + 1))
cat "${pkg_log}" >>"${log}" && rm -f "${pkg_log}"
stage_t=${pkg_t}
case ${stage_rc} in
  0) done_stage "every build in new roots, identical, autopkgtest, installed, lintian-clean, piuparts" ;;
  77)
    done_stage "skipped"
    stage_output | grep -E '^package-test.sh: skipped' | tail -n 1 | indent
    ;;
  *)
    failed=1
    done_stage "FAILED"
    show_tail
    ;;
esac

result="${total_passed} of ${total} tests passed"
((total_skipped)) && result+=", ${total_skipped} skipped"
((failed)) && result+=", FAILED"
printf '%-22s%5d s  %s\n' "total" "$((SECONDS - t_all))" "${result}"
((failed)) && echo "the whole output: ${log}"
exit "${failed}"
