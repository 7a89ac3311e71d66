#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes sure the Debian packages of the build, the tests and the tools are installed.
#
# Installs the Debian packages the build and the tests need, when missing
# (only as root; otherwise it names them and fails). With --list or
# --list-headless it only prints the one list or the other, for CI.
set -euo pipefail
packages=(cmake g++ g++-arm-linux-gnueabihf qemu-user libgtest-dev libbenchmark-dev nlohmann-json3-dev python3 pkg-config doxygen valgrind libcli11-dev clang libclang-rt-14-dev)
# The end-to-end test's emulated machine, headless: without its recommends.
headless=(qemu-system-arm cpio)
case ${1:-} in
  --list) echo "${packages[*]}"; exit 0 ;;
  --list-headless) echo "${headless[*]}"; exit 0 ;;
esac
missing=() missing_headless=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
for p in "${headless[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing_headless+=("$p")
done
if ((${#missing[@]} + ${#missing_headless[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "installing: ${missing[*]} ${missing_headless[*]}"
    apt-get update
    ((${#missing[@]} == 0)) || DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
    ((${#missing_headless[@]} == 0)) ||
      DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing_headless[@]}"
  else
    echo "missing packages (run as root to install them): ${missing[*]} ${missing_headless[*]}" >&2
    exit 1
  fi
fi
