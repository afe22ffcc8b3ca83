#!/bin/sh
# The soak: Morvext streaming a film to gmediarender, relaunched at its end,
# with the status document fetched every second; resident memory,
# descriptors and threads printed every minute. Inside a network namespace
# of its own.
# Usage: bench/soak.sh [MINUTES] [FILM_SECONDS]   (default 120 minutes; needs root; build first)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
exec sh "$here/tests/run_in_namespace.sh" "$here/build/bench/soak_bench" "$@"
