#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end test on a real Linux I2C stack: boots Debian's own armhf kernel
# in QEMU (vexpress-a9), with i2c-dev and the versatile I2C controller driver
# and an EEPROM at 0x30 standing in for the sensor, and runs the armhf
# simulator there with --i2c real for each build of the plug-in. The
# EEPROM's final content must equal the register file of the host
# simulator's virtual sensor after the same scenario from the same seeds.
#
#   sim/e2e/run.sh --work DIR --guest-sim FILE --plugin FILE --plugin-combined FILE
#
# DIR holds everything the test makes (the kernel's files taken out of the
# kernel package, the host reference); FILE are the armhf
# simulator and the two armhf builds of the plug-in (default read and
# combined read). The test only reads the machine: the packages and Debian's
# armhf kernel package (in SC2335_KERNEL_CACHE, default
# /var/cache/sc2335/kernel) come from scripts/ensure-packages.sh.
# Exit status: 0 passed, 1 failed, 2 bad usage, 77 skipped (an input
# missing). E2E_GUEST_TIMEOUT (seconds, default 100)
# bounds each guest run; a run that times out is booted once more.
# E2E_FRAMES (default 90) is the number of frames of the run.
# SC2335_E2E_HOST_BUILD names a host build of this same tree (scripts/test.sh
# gives its build/host) whose sc2335-sim and two plug-ins are the reference;
# without it the test builds them in DIR.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "${here}/../.." && pwd)
readonly guest_timeout=${E2E_GUEST_TIMEOUT:-100}
readonly frames=${E2E_FRAMES:-90}
# The simulator's scenario in the guest and on the host: a light ramp, every
# frame in the table.
readonly scenario=(--scene ramp --every 1)
# Seeds: register 0x3040 and the compensation value 0x3974/0x3975 = 0x1050
# (above 0x1040), which selects the first compensation row.
readonly seeds=(0x3040=0x40 0x3974=0x10 0x3975=0x50)
# What the default read of these registers receives on a standard i2c-dev
# kernel is the data at the device's internal pointer, so the registers
# computed from those reads may differ from the reference.
readonly read_dependent=0x363c,0x5787,0x5788,0x5790,0x5791,0x5799

work="" guest_sim="" plugin="" plugin_combined=""
usage() {
  echo "usage: $0 --work DIR --guest-sim FILE --plugin FILE --plugin-combined FILE" >&2
  exit 2
}
while (($#)); do
  case "$1" in
    --work) work=${2:-} ;;
    --guest-sim) guest_sim=${2:-} ;;
    --plugin) plugin=${2:-} ;;
    --plugin-combined) plugin_combined=${2:-} ;;
    *) echo "$0: unknown option '$1'" >&2; usage ;;
  esac
  (($# >= 2)) || usage
  shift 2
done
[[ -n ${work} && -n ${guest_sim} && -n ${plugin} && -n ${plugin_combined} ]] || usage
for f in "${guest_sim}" "${plugin}" "${plugin_combined}"; do
  [[ -f ${f} ]] || { echo "$0: no such file: ${f}" >&2; exit 2; }
done

t0=${SECONDS}
stage() { printf 'e2e: %-8s %s\n' "$1" "$2"; }
since() { echo "$((SECONDS - $1)) s"; }
die() { echo "e2e: FAILED: $*" >&2; exit 1; }
# A command that fails where nothing checks it still names itself.
trap 'echo "e2e: FAILED: line ${LINENO}: ${BASH_COMMAND} (status $?)" >&2' ERR

# shellcheck source=sim/e2e/guest.sh
source "${here}/guest.sh"
e2e_inputs

mkdir -p "${work}"
work=$(cd "${work}" && pwd)

e2e_kernel

# --- build: /init, the initramfs of each build, the host reference ---------
t=${SECONDS}
e2e_init

# build_initramfs NAME PLUGIN: the guest's whole root file system.
build_initramfs() {
  local name=$1 lib=$2
  local root=${work}/${name}/root
  rm -rf "${root}"
  mkdir -p "${root}"/{bin,dev,proc,sys,e2e,lib/modules,lib/arm-linux-gnueabihf}
  cp "${work}/init" "${root}/init"
  cp "${guest_sim}" "${root}/bin/sc2335-sim"
  cp -L "${lib}" "${root}/lib/libsc2335.so"
  cp "${kroot}"/lib/modules/*/kernel/drivers/i2c/busses/i2c-versatile.ko \
    "${kroot}"/lib/modules/*/kernel/drivers/i2c/i2c-dev.ko "${root}/lib/modules/"
  cp -L "${sysroot}/ld-linux-armhf.so.3" "${root}/lib/"
  copy_libs "${root}" "${root}/bin/sc2335-sim" "${root}/lib/libsc2335.so"
  # One argument per line; /init puts the bus number in for @BUS@.
  printf '%s\n' /bin/sc2335-sim --plugin /lib/libsc2335.so --i2c real --bus @BUS@ \
    --frames "${frames}" "${scenario[@]}" >"${root}/e2e/args"
  (cd "${root}" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) >"${work}/${name}/initrd.cpio"
}
build_initramfs plain "${plugin}"
build_initramfs combined "${plugin_combined}"

# The host reference: the x86-64 simulator and both builds of the plug-in,
# from the host build named, else built in a folder of this test's own.
host=${SC2335_E2E_HOST_BUILD:-}
if [[ -z ${host} ]]; then
  host=${work}/host
  cmake -S "${source_dir}" -B "${host}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSC2335_BUILD_TESTS=ON -DSC2335_BUILD_BENCHMARKS=OFF -DSC2335_ABI_CHECK=OFF >"${work}/host-configure.log" 2>&1 ||
    { cat "${work}/host-configure.log" >&2; die "host reference: configure"; }
  jobs=$(nproc)
  ((jobs <= 6)) || jobs=6
  cmake --build "${host}" -j "${jobs}" --target sc2335-sim sc2335 sc2335_combined >"${work}/host-build.log" 2>&1 ||
    { tail -n 30 "${work}/host-build.log" >&2; die "host reference: build"; }
fi
# Where the tree's build puts them (a tested build holds tuned plug-ins of
# the same name deeper down).
host_sim=${host}/sim/sc2335-sim host_plugin=${host}/libsc2335.so host_plugin_combined=${host}/tests/libsc2335_combined.so
for f in "${host_sim}" "${host_plugin}" "${host_plugin_combined}"; do
  [[ -f ${f} ]] || die "host reference: no ${f}"
done
stage build "/init, two initramfs, host reference ($(since "${t}"))"

# --- boot and run: one guest per build, both at once ------------------------
# What a completed run prints: the start-up banner, the frames, the state
# read back over the bus, the program's exit.
console_lines=(
  "e2e-init: running"
  "===Smart Sc2335 27MInput 2lane 371.25Mbps 1080P30fps(MIPI) init success!====="
  "summary: ${frames} frames"
  "sensor state read back over /dev/i2c-"
  "e2e-init: exit status 0"
)

guest_with_retry plain &
plain_pid=$!
guest_with_retry combined &
combined_pid=$!
plain_status=0 combined_status=0
wait "${plain_pid}" || plain_status=$?
wait "${combined_pid}" || combined_status=$?
echo "e2e: console logs: ${work}/plain/console.log ${work}/combined/console.log"
((plain_status == 0 && combined_status == 0)) || die "guest run (plain: ${plain_status}, combined: ${combined_status})"

# --- compare: the guest against the host simulator -------------------------
# run_record FILE [--no-writes]: the frames of the table and the decoded
# state, as the run printed them (the console's line ends dropped); with
# --no-writes without the per-frame count of register writes and the total.
run_record() {
  tr -d '\r' <"$1" | awk -v nowrites="${2:-}" '
    /^ *[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ / { if (nowrites) $10 = "-"; print; next }
    /^summary: / { if (nowrites) sub(/, [0-9]+ register writes/, ""); print; next }
    /^(integration time|analogue gain|digital gain|frame length|streaming):/ { print }'
}

t=${SECONDS}
set_regs=()
for s in "${seeds[@]}"; do set_regs+=(--set-reg "${s}"); done
compare_status=0
for name in plain combined; do
  dir=${work}/${name}
  lib=${host_plugin} ignore=(--read-dependent "${read_dependent}") nowrites=--no-writes
  if [[ ${name} == combined ]]; then
    lib=${host_plugin_combined} ignore=() nowrites=""
  fi
  "${host_sim}" --plugin "${lib}" --i2c virtual --frames "${frames}" "${scenario[@]}" "${set_regs[@]}" \
    --dump "${dir}/host.dump" >"${dir}/host.out" 2>&1 ||
    { cat "${dir}/host.out" >&2; die "host reference run (${name})"; }

  echo "e2e: compare  ${name}: frames and decoded state, guest against host${nowrites:+ (write counts left out: they follow the reads)}"
  run_record "${dir}/console.log" ${nowrites} >"${dir}/guest.run"
  run_record "${dir}/host.out" ${nowrites} >"${dir}/host.run"
  if [[ ! -s ${dir}/host.run ]]; then
    echo "  the host run printed no frames" && compare_status=1
  elif diff -u "${dir}/host.run" "${dir}/guest.run" >"${dir}/run.diff"; then
    echo "  equal: $(grep -c '^ *[0-9]' "${dir}/host.run") table rows, the summary and the decoded state"
  else
    echo "  they differ (- host, + guest):" && sed 's/^/    /' "${dir}/run.diff" && compare_status=1
  fi

  echo "e2e: compare  ${name}: EEPROM against the host register file"
  python3 "${here}/compare.py" --eeprom "${dir}/eeprom.bin" --dump "${dir}/host.dump" \
    --seeds "$(IFS=,; echo "${seeds[*]}")" "${ignore[@]}" || compare_status=1
done
stage compare "($(since "${t}"))"
echo "e2e: the guest's read-back (combined read), from its console:"
tr -d '\r' <"${work}/combined/console.log" | sed -n '/^summary: /,/^streaming:/s/^/    /p'
((compare_status == 0)) || die "the guest's state differs from the host's"
echo "e2e: PASSED ($(since "${t0}") in all)"
