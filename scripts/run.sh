#!/bin/sh
# Sets up a fresh machine, builds the program (and the host simulator beside
# it) and opens it on a bundled sample photograph (a copy, so the sample itself
# is never overwritten).
#   ./scripts/run.sh [PHOTO.png|PHOTO.tif]
# The program takes the image path as the second argument after its own name
# (the first is a placeholder), as a host application starts it.
set -eu

# A photograph named by the caller is found from the caller's folder, and one
# that cannot be read stops the run before anything is installed or built.
source=""
if [ $# -gt 0 ]; then
    if [ ! -f "$1" ] || [ ! -r "$1" ]; then
        echo "run.sh: cannot read $1" >&2
        exit 1
    fi
    source="$(realpath -- "$1")"
fi

# The dialog needs a screen; say how to get one before the long build.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: no display to show the dialog on. Run it in a desktop session, or on a virtual screen:" >&2
    # Quoted for the shell, so a path with spaces or quotes pastes as it is.
    quoted=""
    for word in "$0" "$@"; do
        quoted="$quoted '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"
    done
    echo "    xvfb-run -a -s \"-screen 0 1600x1000x24\"$quoted" >&2
    if ! command -v xvfb-run >/dev/null 2>&1; then
        echo "run.sh: xvfb-run comes with the Debian package xvfb (./scripts/setup.sh installs it)" >&2
    fi
    exit 1
fi

cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target quillexhushmark5 qxihushmark50 qxImageIO qxhostsim
[ -n "$source" ] || source="$PWD/data/photos/coffee.png"
work="${TMPDIR:-/tmp}/quillexhushmark5-sample"
mkdir -p "$work"
copy="$work/$(basename "$source")"
cp "$source" "$copy"

# Without a runtime folder Qt makes one of its own in the temporary folder and
# leaves it there; this run gets a private one, removed when it ends.
runtime=""
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    runtime="$(mktemp -d "${TMPDIR:-/tmp}/quillexhushmark5-runtime.XXXXXX")"
    trap 'rm -rf "$runtime"' EXIT
    trap 'exit 130' INT TERM
    export XDG_RUNTIME_DIR="$runtime"
fi

echo "run.sh: OK saves the result over $copy"
./build/release/bin/quillexhushmark5 quillexhushmark5 "$copy"
