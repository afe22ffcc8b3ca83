#!/usr/bin/env bash
# Builds everything and makes the Debian package build/morvext_<version>_amd64.deb
# (CPack over the install target). Install it with
#   sudo apt install ./build/morvext_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
cd build
cpack --config CPackConfig.cmake
ls -l morvext_*_amd64.deb
