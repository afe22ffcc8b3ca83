#!/usr/bin/env bash
# Sets up, builds and runs Morvext in the foreground from its program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
cd build/program
exec ./Morvext "$@"
