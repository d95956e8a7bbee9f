#!/usr/bin/env bash
# Builds the shipped programs (build/shipped/bin) and the unconfigured ones
# (build/unconfigured/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
for preset in shipped unconfigured; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
