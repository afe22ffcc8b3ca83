#!/bin/sh
# Launch command -> first picture of the film on gmediarender, for the
# pre-roll settings given (default: 240, the code's default, and 60, the
# shipped StreamConfig.txt), inside a network namespace of its own.
# Usage: bench/first_picture.sh [RUNS] [PREROLL ...]   (needs root; build first)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
exec sh "$here/tests/run_in_namespace.sh" "$here/build/bench/first_picture_bench" "$@"
