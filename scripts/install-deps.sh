#!/usr/bin/env bash
# Installs what building and testing the launcher needs on Debian 12, and
# nothing that is there already. Everything the scripts and the tests call
# by name is listed, even what a full system has anyway: a bare debian:12
# image has no g++ (CMake's dependencies bring gcc, and c++ may then be
# clang++; scripts/release.sh builds the Linux brand with g++), no unzip
# (the release check skips without it) and no UTF-8 locale but C.UTF-8.
set -euo pipefail
packages=(cmake make g++ g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xvfb xauth googletest
          osslsigncode openssl clang libclang-rt-14-dev llvm-14 locales openjdk-17-jdk-headless junit5 zip unzip nsis python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}"
fi
# The CI workflow's validator, from npm, at the version tested (it works
# offline once installed).
if ! command -v action-validator >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  if ! command -v npm >/dev/null; then
    echo "installing: nodejs npm"
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q nodejs npm
  fi
  echo "installing: @action-validator/cli (npm)"
  "${sudo_cmd[@]}" npm install -g -q @action-validator/cli@0.6.0
fi
