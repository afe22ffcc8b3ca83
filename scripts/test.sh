#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite; fails when any test fails.
# Then builds the unit tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-sanitize/) and runs them.
#
# A test that skips itself (most often: the whole-program, renderer and
# browser tests need root to make their network namespaces) fails the run,
# naming it, unless MORVEXT_ALLOW_SKIPS=1 is set.
# Extra arguments go to the main ctest run (for example -R web); with them
# the sanitizer run is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh

jobs="$(nproc)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

check_skips() {
  local skipped
  skipped="$(sed -n '/The following tests did not run:/,/^$/p' "$log" | grep -E '\(Skipped\)' || true)"
  if [ -n "$skipped" ]; then
    if [ "${MORVEXT_ALLOW_SKIPS:-0}" = 1 ]; then
      echo "These tests skipped themselves (allowed by MORVEXT_ALLOW_SKIPS=1):"
      echo "$skipped"
    else
      echo "These tests skipped themselves, so what they check was not checked:" >&2
      echo "$skipped" >&2
      echo "Run as root (they make network namespaces), or set MORVEXT_ALLOW_SKIPS=1 to accept it." >&2
      return 1
    fi
  fi
}

(cd build && ctest --output-on-failure --parallel "$jobs" --timeout 600 "$@") 2>&1 | tee "$log"
check_skips

if [ $# -eq 0 ]; then
  if [ ! -f build-sanitize/CMakeCache.txt ]; then
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEXT_SANITIZE=ON
  fi
  cmake --build build-sanitize --target unit_tests --parallel "$jobs"
  (cd build-sanitize && ctest -L unit --output-on-failure --parallel "$jobs" --timeout 600) 2>&1 | tee "$log"
  check_skips
fi
