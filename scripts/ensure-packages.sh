#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing
# (only as root; otherwise it names them and fails).
set -euo pipefail
packages=(cmake g++ g++-arm-linux-gnueabihf qemu-user libgtest-dev libbenchmark-dev nlohmann-json3-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "installing: ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
  else
    echo "missing packages (run as root to install them): ${missing[*]}" >&2
    exit 1
  fi
fi
