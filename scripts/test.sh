#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's test command: every preset built, every test run.
#
# Builds every preset and runs every test: host, host-asan and armhf (the
# armhf tests run under qemu-arm), and builds the armhf-release preset; then
# the fuzz targets' bounded run (fuzz/run.sh, the fuzz preset with clang);
# then the Debian packages (scripts/package.sh, scripts/package-test.sh).
# First the install step, scripts/ensure-packages.sh: installs what is
# missing when run as root. Ends with one summary line per preset and a
# total (skipped tests counted apart); exits 1 when a build or a test failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

scripts/ensure-packages.sh || exit 1

# At most 6 jobs: the machine may be shared.
jobs=$(nproc)
((jobs > 6)) && jobs=6

tested=(host host-asan armhf)
built_only=(armhf-release)
declare -A summary
failed=0
total=0
total_not_passed=0
total_skipped=0

for preset in "${tested[@]}" "${built_only[@]}"; do
  echo "=== ${preset}: configure and build"
  if ! cmake --preset "${preset}" >/dev/null || ! cmake --build --preset "${preset}" -j "${jobs}"; then
    summary[${preset}]="build FAILED"
    failed=1
  fi
done

for preset in "${tested[@]}"; do
  [[ -n ${summary[${preset}]:-} ]] && continue
  echo "=== ${preset}: test"
  if [[ ${preset} == armhf ]]; then
    echo "armhf tests run under the emulator, e.g.:"
    ctest --preset armhf -N -V 2>/dev/null | grep -m1 'Test command:' || true
    ctest --preset armhf -R TargetTest -V 2>/dev/null | grep -m1 'machine:' || true
  fi
  log=$(mktemp)
  ctest --preset "${preset}" -j "${jobs}" 2>&1 | tee "${log}"
  rc=${PIPESTATUS[0]}
  # The end-to-end test's stages, from its output in the ctest log, so that
  # a person sees where its minute went.
  if [[ ${preset} == armhf && -f build/armhf/Testing/Temporary/LastTest.log ]]; then
    awk '/^[0-9]+\/[0-9]+ Testing: / { on = ($3 == "e2e.real_i2c_stack") } on && /^e2e: /' \
      build/armhf/Testing/Temporary/LastTest.log
  fi
  # "100% tests passed, 0 tests failed out of 170"
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "${log}" | tail -1)
  # "  12 - e2e.real_i2c_stack (Skipped)": a test that could not run passed nothing.
  n_skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "${log}" || true)
  rm -f "${log}"
  if [[ ${line} =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    n_failed=${BASH_REMATCH[1]}
    n=${BASH_REMATCH[2]}
    total=$((total + n))
    total_not_passed=$((total_not_passed + n_failed + n_skipped))
    total_skipped=$((total_skipped + n_skipped))
    summary[${preset}]="$((n - n_failed - n_skipped)) of ${n} tests passed"
    ((n_skipped == 0)) || summary[${preset}]+=", ${n_skipped} skipped"
  else
    summary[${preset}]="tests did not run"
  fi
  ((rc != 0)) && failed=1 && summary[${preset}]+=", FAILED"
done
for preset in "${built_only[@]}"; do
  [[ -z ${summary[${preset}]:-} ]] && summary[${preset}]="built (no tests)"
done

fuzz_rc=0
fuzz/run.sh || fuzz_rc=$?
case ${fuzz_rc} in
  0) fuzz_summary="no finding" ;;
  1) fuzz_summary="FINDING (input printed above), FAILED" ;;
  *) fuzz_summary="build FAILED" ;;
esac
((fuzz_rc != 0)) && failed=1

# The Debian packages: built here and checked with lintian, then the gates
# of scripts/package-test.sh (new roots, autopkgtest, reproducibility, piuparts).
echo "=== packages"
if scripts/package.sh amd64; then
  scripts/package-test.sh
  case $? in
    0) packages_summary="built native and cross in new roots, lintian-clean, autopkgtest, installed, reproducible, piuparts" ;;
    77) packages_summary="built; install test skipped (reason above)" ;;
    *) packages_summary="install test FAILED" && failed=1 ;;
  esac
else
  packages_summary="build or lintian FAILED" && failed=1
fi

echo "=== summary"
for preset in "${tested[@]}" "${built_only[@]}"; do
  printf '%-14s %s\n' "${preset}:" "${summary[${preset}]}"
done
printf '%-14s %s\n' "fuzz:" "${fuzz_summary}"
printf '%-14s %s\n' "packages:" "${packages_summary}"
printf '%-14s %s\n' "total:" "$((total - total_not_passed)) of ${total} tests passed$( ((total_skipped)) && echo ", ${total_skipped} skipped")$( ((failed)) && echo ', FAILED')"
exit "${failed}"
