#!/bin/sh
# Sets up a fresh machine, builds everything and runs every test twice: in the
# release build (assertions on, benchmarks built) and in the sanitizer build
# (address and undefined-behaviour sanitizers, any report fatal).
#   ./scripts/test.sh [ctest arguments, given to both runs]
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs="$(nproc)"
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs" "$@"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" "$@"
