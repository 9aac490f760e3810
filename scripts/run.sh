#!/bin/sh
# Sets up a fresh machine, builds the program and opens it on a bundled sample
# photograph (a copy, so the sample itself is never overwritten).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
work="${TMPDIR:-/tmp}/quillexhushmark5-sample"
mkdir -p "$work"
cp data/photos/coffee.png "$work/coffee.png"
exec ./build/release/bin/quillexhushmark5 quillexhushmark5 "$work/coffee.png" "$@"
