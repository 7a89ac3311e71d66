#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages installed and used as a user would, inside a brand-new root.
#
# Runs as root in a fresh Debian root, from the project's clone, with the
# packages in /root/ (where the build in this root left them, and the armhf
# ones that scripts/package-test.sh copies in). amd64: apt
# installs the three packages; a consumer builds against /usr with
# pkg-config and with CMake and runs; sc2335-sim runs from PATH; the example
# runs under the installed virtual sensor. armhf: the runtime and -dev
# packages install beside the amd64 ones (multiarch); a consumer is
# cross-built against them with pkg-config and with CMake and runs under
# qemu-arm. Then apt-get purge, after which no file of theirs may remain.
# Each step prints one "packages: " line; the first failure stops the run.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
work=/tmp/package-test
rm -rf "${work}" && mkdir -p "${work}"
step() { echo "packages: $*"; }
fail() { echo "packages: FAILED: $*" >&2; exit 1; }
expect() { # expect WHAT PATTERN COMMAND...: COMMAND succeeds and prints PATTERN
  local what=$1 pattern=$2 out
  shift 2
  out=$("$@" 2>&1) || fail "${what} (exit $?): ${out}"
  grep -qE "${pattern}" <<<"${out}" || fail "${what}: no \"${pattern}\" in: ${out}"
}
shopt -s nullglob
amd64=(/root/libsc2335-1_*_amd64.deb /root/libsc2335-dev_*_amd64.deb /root/sc2335-tools_*_amd64.deb)
armhf=(/root/libsc2335-1_*_armhf.deb /root/libsc2335-dev_*_armhf.deb)
((${#amd64[@]} == 3 && ${#armhf[@]} == 2)) || fail "expected 3 amd64 and 2 armhf packages in /root/"

step "the build tools and the armhf C library, before the packages"
dpkg --add-architecture armhf
apt-get update -qq
apt-get install -y -qq --no-install-recommends gcc libc6-dev cmake make pkg-config \
  gcc-arm-linux-gnueabihf libc6-dev-armhf-cross qemu-user libc6:armhf >/dev/null
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /root \
    -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \) -prune -o -print | sort
}
snapshot >"${work}/before.txt"

step "amd64: apt-get install ${amd64[*]##*/}"
apt-get install -y -qq "${amd64[@]}" >/dev/null
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
vsensor=/usr/lib/${multiarch}/sc2335/libsc2335-vsensor.so

step "amd64: a consumer with pkg-config"
# The packaged .pc names /usr itself: pkg-config drops the system's -I and -L.
pc="$(pkg-config --cflags sc2335)|$(pkg-config --libs sc2335)"
[[ ${pc// /} == "|-lsc2335" ]] || fail "pkg-config --cflags|--libs sc2335 gives '${pc}', expected '|-lsc2335'"
# shellcheck disable=SC2046 # the flags are words
gcc -o "${work}/consumer_pc" tests/install_consumer/consumer.c $(pkg-config --cflags --libs sc2335) ||
  fail "the pkg-config consumer does not build"
expect "the pkg-config consumer" "" "${work}/consumer_pc"
# shellcheck disable=SC2046
gcc -o "${work}/example_pc" examples/sc2335_example.c $(pkg-config --cflags sc2335) -rdynamic -ldl ||
  fail "the example does not build with pkg-config"
expect "the pkg-config example under the virtual sensor" "all steps succeeded" \
  env LD_PRELOAD="${vsensor}" "${work}/example_pc" "$(pkg-config --variable=plugin sc2335)"

step "amd64: a consumer with CMake"
cmake -S tests/install_consumer -B "${work}/cmake" -DSC2335_EXAMPLES_DIR="${PWD}/examples" \
  -DEXPECTED_I2C_READ=plain >/dev/null || fail "the CMake consumer does not configure"
cmake --build "${work}/cmake" >/dev/null || fail "the CMake consumer does not build"
for program in consumer consumer_static; do
  expect "the CMake ${program}" "" "${work}/cmake/${program}"
done

step "amd64: sc2335-sim from PATH, the installed example beside the installed virtual sensor"
expect "sc2335-sim" "summary: 30 frames" sc2335-sim --frames 30 --every 10
expect "sc2335_example" "all steps succeeded" env LD_PRELOAD="${vsensor}" "${vsensor%/*}/sc2335_example"
man -w sc2335-sim >/dev/null 2>&1 || [[ -f /usr/share/man/man1/sc2335-sim.1.gz ]] || fail "no manual page of sc2335-sim"

step "armhf: apt-get install ${armhf[*]##*/} beside the amd64 packages"
apt-get install -y -qq "${armhf[@]}" >/dev/null

step "armhf: a consumer cross-built with pkg-config and with CMake, run under qemu-arm"
export PKG_CONFIG_LIBDIR=/usr/lib/arm-linux-gnueabihf/pkgconfig
# shellcheck disable=SC2046
arm-linux-gnueabihf-gcc -o "${work}/consumer_pc_armhf" tests/install_consumer/consumer.c \
  $(pkg-config --cflags --libs sc2335) || fail "the armhf pkg-config consumer does not build"
unset PKG_CONFIG_LIBDIR
expect "the armhf pkg-config consumer" "" qemu-arm "${work}/consumer_pc_armhf"
cmake -S tests/install_consumer -B "${work}/cmake-armhf" -DSC2335_EXAMPLES_DIR="${PWD}/examples" \
  -DEXPECTED_I2C_READ=plain -DCMAKE_TOOLCHAIN_FILE=/usr/share/sc2335/toolchain-armhf.cmake \
  -DCMAKE_PREFIX_PATH=/usr >/dev/null || fail "the armhf CMake consumer does not configure"
cmake --build "${work}/cmake-armhf" >/dev/null || fail "the armhf CMake consumer does not build"
file_of() { od -An -tx1 -j18 -N2 "$1" | tr -d ' '; } # ELF machine: 2800 is ARM
[[ $(file_of "${work}/cmake-armhf/consumer") == 2800 ]] || fail "the armhf consumer is not an ARM program"
for program in consumer consumer_static; do
  expect "the armhf CMake ${program}" "" qemu-arm "${work}/cmake-armhf/${program}"
done

step "apt-get purge: no file left behind"
apt-get purge -y -qq libsc2335-1:amd64 libsc2335-dev:amd64 sc2335-tools:amd64 \
  libsc2335-1:armhf libsc2335-dev:armhf >/dev/null
snapshot >"${work}/after.txt"
left=$(comm -13 "${work}/before.txt" "${work}/after.txt")
[[ -z ${left} ]] || fail "left behind after purge: ${left}"
step "all passed"
