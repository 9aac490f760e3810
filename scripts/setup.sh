#!/bin/sh
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent: refreshes the package lists at most once, installs only what is missing.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config
libgtest-dev libgmock-dev libbenchmark-dev
qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libqt6opengl6-dev
libgl-dev libxkbcommon-dev libx11-dev
liblcms2-dev libboost-dev libfftw3-dev libeigen3-dev
libjpeg62-turbo-dev libturbojpeg0-dev libtiff-dev libpng-dev libssl-dev zlib1g-dev
xvfb xauth
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    SUDO=""
    if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
    echo "setup: installing$missing"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
