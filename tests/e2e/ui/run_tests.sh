#!/bin/sh
# Runs the browser tests of the interface inside a network namespace of
# their own (Morvext and the test renderer multicast); installs
# playwright-core from the lock file first when it is missing.
set -e
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund
fi
# The test files to run: those given, else the interface's own.
if [ $# -eq 0 ]; then set -- ui.test.mjs tv_state.test.mjs live_pictures.test.mjs; fi
exec sh ../../run_in_namespace.sh node --test "$@"
