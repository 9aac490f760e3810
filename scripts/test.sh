#!/bin/sh
# Sets up a fresh machine, builds everything (Release with assertions) and runs
# every test.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
ctest --preset release -j "$(nproc)" "$@"
