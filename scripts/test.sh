#!/usr/bin/env bash
# Installs what is missing, builds the test build and runs every test: the unit
# tests and the end-to-end tests, under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset test >/dev/null
cmake --build --preset test
tests/wine/run --start
trap 'tests/wine/run --stop' EXIT
ctest --preset test -j "$(nproc)" "$@"
