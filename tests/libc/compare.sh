#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The plug-in built against musl beside the plug-in built against glibc:
# each build's C driver (tests/libc/libc_driver.c) runs the same camera's
# life on its own build of the plug-in, under qemu-arm on the driver's
# stand-in device and in the emulated ARM machine on the kernel's i2c-dev
# stack (one guest, both runs in turn), and the two outputs must be the
# same bytes: every I2C call and sleep in order, every default record, the
# plug-in's report lines on standard output and standard error in their
# order. First the musl build's own facts: its NEEDED entries (musl's libc
# alone), its exported names (those of the glibc build), its size.
#
#   tests/libc/compare.sh --work DIR --glibc BUILD --musl BUILD
#
# BUILD are the build folders of the armhf and armhf-musl presets; DIR
# holds the outputs, their differences and the guest's console. The guest
# takes its inputs as sim/e2e/run.sh does (scripts/ensure-packages.sh).
# Exit status: 0 the same, 1 a difference or a failed run, 2 bad usage,
# 77 the qemu-arm runs the same but the guest's inputs missing.
# E2E_GUEST_TIMEOUT (seconds, default 100) bounds the guest's run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "${here}/../.." && pwd)
readonly guest_timeout=${E2E_GUEST_TIMEOUT:-100}

work="" glibc="" musl=""
usage() {
  echo "usage: $0 --work DIR --glibc BUILD --musl BUILD" >&2
  exit 2
}
while (($#)); do
  case "$1" in
    --work) work=${2:-} ;;
    --glibc) glibc=${2:-} ;;
    --musl) musl=${2:-} ;;
    *) echo "$0: unknown option '$1'" >&2; usage ;;
  esac
  (($# >= 2)) || usage
  shift 2
done
[[ -n ${work} && -n ${glibc} && -n ${musl} ]] || usage
declare -A lib driver
for c in glibc musl; do
  b=${!c}
  lib[${c}]=${b}/libsc2335.so driver[${c}]=${b}/tests/libc/sc2335_libc_driver
  for f in "${lib[${c}]}" "${driver[${c}]}"; do
    [[ -f ${f} ]] || { echo "$0: no such file: ${f} (build the ${c} preset)" >&2; exit 2; }
  done
done
mkdir -p "${work}"
work=$(cd "${work}" && pwd)

e2e_tag=musl
stage() { printf 'musl: %-8s %s\n' "$1" "$2"; }
since() { echo "$((SECONDS - $1)) s"; }
die() { echo "musl: FAILED: $*" >&2; exit 1; }
trap 'echo "musl: FAILED: line ${LINENO}: ${BASH_COMMAND} (status $?)" >&2' ERR

# --- the build: NEEDED, exports, size ---------------------------------------
elf() { arm-linux-gnueabihf-readelf -W "$@"; }
needed() { elf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ' | sed 's/ $//'; }
# The names of .dynsym: defined (not local), and undefined (weak marked "(weak)").
exports() { elf --dyn-syms "$1" | awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && $8 != "" { print $8 }' | sort; }
undefined() { elf --dyn-syms "$1" | awk '$1 ~ /^[0-9]+:$/ && $7 == "UND" && $8 != "" { print $8 ($5 == "WEAK" ? " (weak)" : "") }' | sort; }
for f in "${lib[musl]}" "${driver[musl]}"; do
  [[ $(needed "${f}") == libc.so ]] || die "$(basename "${f}") needs $(needed "${f}"), not musl's libc.so alone"
done
exports "${lib[glibc]}" >"${work}/exports.glibc"
exports "${lib[musl]}" >"${work}/exports.musl"
diff -u "${work}/exports.glibc" "${work}/exports.musl" >"${work}/exports.diff" ||
  { cat "${work}/exports.diff"; die "the builds export different names"; }
undefined "${lib[musl]}" >"${work}/undefined.musl"
undefined "${lib[glibc]}" >"${work}/undefined.glibc"
size_of() { arm-linux-gnueabihf-size "$1" | awk 'NR == 2 { printf "text %d, data %d, bss %d", $1, $2, $3 }'; }
stage build "NEEDED $(needed "${lib[musl]}") (glibc: $(needed "${lib[glibc]}")), $(wc -l <"${work}/exports.musl") exports as glibc's, $(wc -l <"${work}/undefined.musl") undefined (in ${work}/undefined.musl)"
stage size "musl $(size_of "${lib[musl]}"); glibc $(size_of "${lib[glibc]}")"

# same NAME FILE_GLIBC FILE_MUSL: the two outputs compared byte for byte.
same() {
  local name=$1 g=$2 m=$3
  if [[ ! -s ${g} || ! -s ${m} ]]; then
    stage "${name}" "no output (glibc $(wc -l <"${g}") lines, musl $(wc -l <"${m}") lines)"
    return 1
  fi
  if cmp -s "${g}" "${m}"; then
    stage "${name}" "the same bytes: $(wc -l <"${g}") lines, $(grep -c '^i2c w ' "${g}") register writes, $(grep -c '^record ' "${g}") record lines, $(grep -c -e '^\[Func\]' -e '^R5787' -e '^linear mode' -e 'init success' "${g}") report lines"
    return 0
  fi
  diff -u "${g}" "${m}" >"${work}/${name}.diff" || true
  stage "${name}" "they differ (- glibc, + musl; all of it in ${work}/${name}.diff):"
  head -n 40 "${work}/${name}.diff" | sed 's/^/    /'
  return 1
}

# --- qemu-arm: the stand-in device ------------------------------------------
t=${SECONDS}
status=0
qemu-arm -L /usr/arm-linux-gnueabihf "${driver[glibc]}" "${lib[glibc]}" >"${work}/qemu.glibc" 2>&1 || status=1
qemu-arm "${driver[musl]}" "${lib[musl]}" >"${work}/qemu.musl" 2>&1 || status=1
((status == 0)) || { tail -n 5 "${work}"/qemu.*; die "a driver under qemu-arm failed"; }
same qemu-arm "${work}/qemu.glibc" "${work}/qemu.musl" || die "the qemu-arm runs differ"
stage time "qemu-arm runs $(since "${t}")"

# --- the guest: the kernel's i2c-dev, both runs in one boot -----------------
# shellcheck source=sim/e2e/guest.sh
source "${source_dir}/sim/e2e/guest.sh"
e2e_inputs
e2e_kernel
e2e_init
# One root with both C libraries: glibc's loader and libraries from the
# cross sysroot, musl's loader (which is its libc) beside them.
root=${work}/guest/root
rm -rf "${root}"
mkdir -p "${root}"/{bin,dev,proc,sys,e2e,lib/modules,lib/arm-linux-gnueabihf,lib/glibc,lib/musl}
cp "${work}/init" "${root}/init"
cp "${kroot}"/lib/modules/*/kernel/drivers/i2c/busses/i2c-versatile.ko \
  "${kroot}"/lib/modules/*/kernel/drivers/i2c/i2c-dev.ko "${root}/lib/modules/"
cp -L "${sysroot}/ld-linux-armhf.so.3" /lib/ld-musl-armhf.so.1 "${root}/lib/"
args=()
for c in glibc musl; do
  cp "${driver[${c}]}" "${root}/bin/libc_driver-${c}"
  cp -L "${lib[${c}]}" "${root}/lib/${c}/libsc2335.so"
  args+=(/bin/libc_driver-"${c}" "/lib/${c}/libsc2335.so" --i2c real --bus @BUS@ @THEN@)
done
copy_libs "${root}" "${root}/bin/libc_driver-glibc" "${root}/lib/glibc/libsc2335.so"
printf '%s\n' "${args[@]}" >"${root}/e2e/args"
(cd "${root}" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) >"${work}/guest/initrd.cpio"

seeds=()
console_lines=("e2e-init: running /bin/libc_driver-musl" "e2e-init: exit status 0")
guest_with_retry guest || die "the guest's run (console: ${work}/guest/console.log)"
# Each program's lines, between its start and its exit, the console's line ends dropped.
for c in glibc musl; do
  tr -d '\r' <"${work}/guest/console.log" |
    awk -v p="e2e-init: running /bin/libc_driver-${c} " '
      index($0, p) == 1 { on = 1; next }
      on && /^e2e-init: / { print > "/dev/stderr"; on = 0 }
      on { print }' >"${work}/guest.${c}" 2>"${work}/guest.${c}.exit"
  grep -qx 'e2e-init: exit status 0' "${work}/guest.${c}.exit" ||
    die "the ${c} driver in the guest: $(cat "${work}/guest.${c}.exit") (console: ${work}/guest/console.log)"
done
same guest "${work}/guest.glibc" "${work}/guest.musl" || die "the guest's runs differ"
echo "musl: PASSED"
