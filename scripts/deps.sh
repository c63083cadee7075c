#!/bin/sh
# Installs the Debian packages the build and the tests need, only those missing; silent otherwise.
set -e
PKGS="g++ make cmake pkg-config libsdl2-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev \
      xvfb xdotool imagemagick libx11-dev"
PKGS="$PKGS libxtst-dev libxext-dev libxdamage-dev" # make bench-launch: keys, grabs, damage
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing missing packages:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
