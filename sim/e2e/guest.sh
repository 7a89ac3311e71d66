#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The emulated ARM machine of the end-to-end tests, sourced by them: the
# inputs checked, Debian's kernel taken out of its package, the guest's
# /init built, the shared libraries a program needs, and one guest booted
# with a timeout (once more after a timeout, never after a wrong result).
#
# The caller sets source_dir, work, guest_timeout, seeds (the
# EEPROM's "ADDR=VALUE" seeds) and console_lines (what a completed run
# prints), and defines stage, since and die; e2e_tag (default e2e) starts
# the skip line.
# shellcheck disable=SC2154 # the caller's variables
e2e_inputs() {
  # The test only reads the machine; scripts/ensure-packages.sh (as root)
  # provides what is missing.
  kernel_cache=${SC2335_KERNEL_CACHE:-/var/cache/sc2335/kernel}
  missing=()
  for cmd in qemu-system-arm cpio arm-linux-gnueabihf-gcc arm-linux-gnueabihf-readelf python3 dpkg-deb; do
    command -v "${cmd}" >/dev/null || missing+=("${cmd}")
  done
  shopt -s nullglob
  debs=("${kernel_cache}"/linux-image-*-armmp_*_armhf.deb)
  ((${#debs[@]})) || missing+=("the armhf kernel package in ${kernel_cache}")
  if ((${#missing[@]})); then
    joined=$(printf '%s, ' "${missing[@]}")
    echo "${e2e_tag:-e2e}: SKIPPED: missing ${joined%, } (as root, run: ${source_dir}/scripts/ensure-packages.sh)"
    exit 77
  fi
  # The newest, should the cache hold more than one.
  deb=$(printf '%s\n' "${debs[@]}" | sort -V | tail -n1)
}

e2e_kernel() {
  t=${SECONDS}
  kroot=${work}/kernel/$(basename "${deb}" .deb)
  if [[ ! -d ${kroot} ]]; then
    rm -rf "${work}/kernel" && mkdir -p "${kroot}.part"
    dpkg-deb --fsys-tarfile "${deb}" | tar -x -C "${kroot}.part" --wildcards \
      './boot/vmlinuz-*' './usr/lib/linux-image-*/vexpress-v2p-ca9.dtb' \
      './lib/modules/*/kernel/drivers/i2c/busses/i2c-versatile.ko' \
      './lib/modules/*/kernel/drivers/i2c/i2c-dev.ko'
    mv "${kroot}.part" "${kroot}"
  fi
  files=("${kroot}"/boot/vmlinuz-* "${kroot}"/usr/lib/linux-image-*/vexpress-v2p-ca9.dtb)
  ((${#files[@]} == 2)) || die "no kernel and device tree in ${deb}"
  kernel=${files[0]} dtb=${files[1]}
  stage kernel "$(basename "${deb}") from ${kernel_cache} ($(since "${t}"))"
}

# /init, static, into ${work}/init.
e2e_init() {
  arm-linux-gnueabihf-gcc -std=gnu11 -O2 -static -Wall -Wextra -Wconversion -Wshadow -Werror \
    -o "${work}/init" "${source_dir}/sim/e2e/guest_init.c"
}

sysroot=/usr/arm-linux-gnueabihf/lib
# The shared libraries a program needs, from the cross sysroot (recursively).
needed() {
  arm-linux-gnueabihf-readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}
copy_libs() {
  local dest=$1 todo=("${@:2}") seen=" " lib
  while ((${#todo[@]})); do
    for lib in $(needed "${todo[0]}"); do
      [[ ${seen} == *" ${lib} "* ]] && continue
      seen+="${lib} "
      [[ -f ${sysroot}/${lib} ]] || die "no ${lib} in ${sysroot}"
      cp -L "${sysroot}/${lib}" "${dest}/lib/arm-linux-gnueabihf/"
      todo+=("${sysroot}/${lib}")
    done
    todo=("${todo[@]:1}")
  done
}

# guest NAME: boots the guest once, prints "boot" when the program starts and
# "run" when the guest has powered off. Status 0: the program ended with 0;
# 124: timed out; otherwise failed.
guest() {
  local name=$1 t_start=${SECONDS} booted="" t_run=0 pid status
  local dir=${work}/${name}
  local log=${dir}/console.log
  python3 - "${dir}/eeprom.bin" "${seeds[@]}" <<'EOF'
import sys
rom = bytearray(65536)
for seed in sys.argv[2:]:
    addr, value = (int(x, 0) for x in seed.split("="))
    rom[addr] = value
open(sys.argv[1], "wb").write(rom)
EOF
  : >"${log}"
  # The virtual clock counts instructions (-icount): with it tied to the
  # host's clock, a guest program's short sleep was seen, about once in ten
  # runs with several guests on a busy machine, to last until something else
  # woke the emulator; counted in instructions, not once in 68 runs.
  timeout --kill-after=5 "${guest_timeout}" qemu-system-arm -M vexpress-a9 -m 256 -smp 1 \
    -icount shift=auto,sleep=on -nographic -no-reboot -nic none -audiodev none,id=snd0 -global pl041.audiodev=snd0 \
    -kernel "${kernel}" -dtb "${dtb}" -initrd "${dir}/initrd.cpio" \
    -append "console=ttyAMA0 rdinit=/init panic=-1 quiet cryptomgr.notests" \
    -drive if=none,id=sensor,file="${dir}/eeprom.bin",format=raw \
    -device at24c-eeprom,bus=i2c,address=0x30,rom-size=65536,drive=sensor \
    </dev/null >"${log}" 2>&1 &
  pid=$!
  while kill -0 "${pid}" 2>/dev/null; do
    if [[ -z ${booted} ]] && grep -q '^e2e-init: running' "${log}"; then
      booted=1 t_run=${SECONDS}
      stage boot "${name}: guest up, program started ($(since "${t_start}"))"
    fi
    sleep 0.5
  done
  status=0
  wait "${pid}" || status=$?
  if ((status == 124 || status == 137)); then
    stage run "${name}: TIMEOUT after ${guest_timeout} s; last console lines:"
    tail -n 5 "${log}" | sed 's/^/    /'
    return 124
  fi
  ((status == 0)) || { stage run "${name}: QEMU ended with status ${status}"; return 1; }
  if [[ -z ${booted} ]] && grep -q '^e2e-init: running' "${log}"; then
    t_run=${SECONDS}
    stage boot "${name}: guest up, program started ($(since "${t_start}"))"
  fi
  local want missing_line=""
  for want in "${console_lines[@]}"; do
    grep -qF -- "${want}" "${log}" || { missing_line=${want}; break; }
  done
  if [[ -n ${missing_line} ]]; then
    stage run "${name}: no line '${missing_line}' on the console; last console lines:"
    tail -n 12 "${log}" | sed 's/^/    /'
    return 1
  fi
  stage run "${name}: done, guest powered off ($(since "${t_run}"); $(since "${t_start}") from boot)"
}

# guest_with_retry NAME: a run that timed out is booted once more; a wrong
# result is never retried.
guest_with_retry() {
  local status=0
  guest "$1" || status=$?
  if ((status == 124)); then
    cp "${work}/$1/console.log" "${work}/$1/console-timeout.log"
    stage boot "$1: booting once more after the timeout (first console kept in $1/console-timeout.log)"
    status=0
    guest "$1" || status=$?
  fi
  return "${status}"
}
