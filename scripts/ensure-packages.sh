#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The install step: everything the build, the tests and the tools need from the machine.
#
#   scripts/ensure-packages.sh [GROUP...]   install what is missing (as root)
#   scripts/ensure-packages.sh --list [GROUP...]   print the packages, one line
#
# Without a GROUP it takes every group (scripts/test.sh); scripts/sim.sh
# takes only `sim`. This is the only script that changes the machine: it
# installs the missing Debian packages, for the `e2e` and `musl` groups it
# adds dpkg's armhf architecture, and for `e2e` it fetches Debian's armhf
# kernel package into ${SC2335_KERNEL_CACHE} (default
# /var/cache/sc2335/kernel), which the end-to-end test only reads. It prints one line per step; apt's whole
# output goes to build/install.log, whose last lines are shown when a step
# fails. When everything is in place it does nothing and runs no apt at all.
# Not root and something missing: one line naming what is missing and the
# command that provides it.
# Exit status: 0 all in place, 1 something missing or a step failed, 2 bad usage.
set -euo pipefail
cd "$(dirname "$0")/.."

# One line per group: its name, whether apt also installs the packages'
# recommends, the packages. A new group is a new line; every group belongs
# to the full set. The end-to-end test's emulated machine runs headless,
# without recommends; the defaults page is drawn with Chart.js and tested in
# headless Chromium; the Debian packages are built with debhelper, checked
# with lintian, installed and purged by piuparts, and built a second time
# with the clock moved by faketime and compared (diffoscope shows a
# difference); scripts/fresh-machine.sh (which the package test runs too)
# needs git for the clone and mmdebstrap for the base system. The colour
# tools (the simulator's chart captures, calibration) take Little CMS 2,
# libtiff, Eigen and LibRaw, the chart's reference from argyll-ref, and
# their tests read the DNGs back with LibRaw's own tools; LibRaw links with
# OpenMP, whose runtime clang (the fuzz build) takes from libomp-dev.
# dpkg-buildpackage wants build-essential itself, not only a compiler.
# The musl build takes Debian's musl for armhf, with its gcc specs file.
readonly group_table="
# group        recommends  packages
sim            yes         cmake make g++ nlohmann-json3-dev libcli11-dev libjs-chart.js
test           yes         g++-arm-linux-gnueabihf qemu-user libgtest-dev libbenchmark-dev python3 pkg-config doxygen valgrind clang libclang-rt-14-dev libomp-dev
e2e            no          qemu-system-arm cpio
musl           no          musl-dev:armhf
page           yes         chromium
colour         no          pkg-config liblcms2-dev libtiff-dev libeigen3-dev libraw-dev zlib1g-dev argyll-ref libraw-bin
packages       no          build-essential dpkg-dev debhelper lintian piuparts faketime diffoscope-minimal
fresh-machine  no          git mmdebstrap
"

readonly kernel_cache=${SC2335_KERNEL_CACHE:-/var/cache/sc2335/kernel}
readonly log=build/install.log
self="$(pwd)/scripts/ensure-packages.sh"

declare -A recommends=() packages=()
names=()
while read -r name rec list; do
  [[ -n ${name} && ${name} != "#"* ]] || continue
  names+=("${name}") recommends[${name}]=${rec} packages[${name}]=${list}
done <<<"${group_table}"

list_only=0
if [[ ${1:-} == --list ]]; then
  list_only=1
  shift
fi
wanted=("$@")
((${#wanted[@]})) || wanted=("${names[@]}")
for g in "${wanted[@]}"; do
  [[ -n ${packages[${g}]:-} ]] || { echo "$0: unknown group '${g}' (groups: ${names[*]})" >&2; exit 2; }
done

all=()
for g in "${wanted[@]}"; do read -ra p <<<"${packages[${g}]}"; all+=("${p[@]}"); done
if ((list_only)); then
  echo "${all[*]}"
  exit 0
fi

# --- what is missing --------------------------------------------------------
# One dpkg-query for all packages: "name arch status" of each one dpkg
# knows; a package is named with or without its architecture.
declare -A installed=()
while read -r name arch status; do
  [[ ${status} == installed ]] && installed[${name}]=1 installed[${name}:${arch}]=1
done < <(dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Status}\n' "${all[@]}" 2>/dev/null || true)

declare -A missing_in=()
missing=()
for g in "${wanted[@]}"; do
  read -ra p <<<"${packages[${g}]}"
  for name in "${p[@]}"; do
    [[ -n ${installed[${name}]:-} ]] && continue
    missing_in[${g}]+="${name} "
    missing+=("${name}")
  done
done

need_arch=0 need_kernel=0
if [[ " ${wanted[*]} " == *" e2e "* || " ${wanted[*]} " == *" musl "* ]]; then
  dpkg --print-foreign-architectures | grep -qx armhf || need_arch=1
fi
if [[ " ${wanted[*]} " == *" e2e "* ]]; then
  compgen -G "${kernel_cache}/linux-image-*-armmp_*_armhf.deb" >/dev/null || need_kernel=1
fi

((${#missing[@]} || need_arch || need_kernel)) || exit 0

if [[ $(id -u) -ne 0 ]]; then
  what=()
  ((${#missing[@]})) && what+=("packages ${missing[*]}")
  ((need_arch)) && what+=("dpkg's armhf architecture")
  ((need_kernel)) && what+=("the armhf kernel package in ${kernel_cache}")
  joined=$(printf '%s, ' "${what[@]}")
  echo "missing: ${joined%, }; as root, run: ${self}${*:+ $*}" >&2
  exit 1
fi

# --- the steps --------------------------------------------------------------
mkdir -p "$(dirname "${log}")"
: >"${log}"
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-q -y -o Dpkg::Use-Pty=0)

# step DONE_WORD COMMAND...: runs the command with its output in the log; on
# failure shows the log's last lines and ends the script.
step() {
  local done_word=$1 t=${SECONDS} status=0
  shift
  echo "+ $*" >>"${log}"
  "$@" >>"${log}" 2>&1 </dev/null || status=$?
  if ((status != 0)); then
    echo "FAILED (status ${status}): $*; the last lines of ${log}:" >&2
    tail -n 15 "${log}" | sed 's/^/    /' >&2
    exit 1
  fi
  [[ -z ${done_word} ]] || echo "${done_word} in $((SECONDS - t)) s"
}

if ((need_arch)); then
  echo "adding dpkg's armhf architecture (for the end-to-end test's kernel package and musl)"
  step "" dpkg --add-architecture armhf
fi
echo "updating the package lists"
step "updated" apt-get "${apt_opts[@]}" update

for g in "${wanted[@]}"; do
  [[ -n ${missing_in[${g}]:-} ]] || continue
  read -ra p <<<"${missing_in[${g}]}"
  opts=("${apt_opts[@]}")
  [[ ${recommends[${g}]} == yes ]] || opts+=(--no-install-recommends)
  echo "installing ${#p[@]} packages (${g}): ${p[*]}"
  step "installed" apt-get "${opts[@]}" install "${p[@]}"
done

# The kernel of linux-image-armmp:armhf today, fetched into a folder of its
# own and moved into the cache once whole. apt verifies it against the
# archive's signed index.
fetch_kernel() {
  local pkg part
  pkg=$(apt-cache depends linux-image-armmp:armhf |
    sed -n 's/^ *Depends: \(linux-image-[0-9].*-armmp\):armhf$/\1/p' | head -n1) || pkg=""
  [[ -n ${pkg} ]] || { echo "apt knows no linux-image-*-armmp:armhf package"; return 1; }
  mkdir -p "${kernel_cache}"
  part=$(mktemp -d "${kernel_cache}/.part.XXXXXX")
  (cd "${part}" && apt-get download -q -o APT::Sandbox::User=root "${pkg}:armhf") || { rm -rf "${part}"; return 1; }
  mv "${part}"/*.deb "${kernel_cache}/" && rm -rf "${part}"
  ls "${kernel_cache}"
}
if ((need_kernel)); then
  echo "fetching Debian's armhf kernel package into ${kernel_cache}"
  step "fetched" fetch_kernel
fi
