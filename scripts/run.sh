#!/bin/sh
# Sets up a fresh machine, builds the program and opens it on a bundled sample
# photograph (a copy, so the sample itself is never overwritten).
#   ./scripts/run.sh [PHOTO.png|PHOTO.tif]
# The program takes the image path as the second argument after its own name
# (the first is a placeholder), as a host application starts it.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target quillexhushmark5 qxihushmark50 qxImageIO
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: no display; run it in a desktop session, or under xvfb-run -a" >&2
    exit 1
fi
source="${1:-data/photos/coffee.png}"
work="${TMPDIR:-/tmp}/quillexhushmark5-sample"
mkdir -p "$work"
copy="$work/$(basename "$source")"
cp "$source" "$copy"
echo "run.sh: OK saves the result over $copy"
exec ./build/release/bin/quillexhushmark5 quillexhushmark5 "$copy"
