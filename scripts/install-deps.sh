#!/bin/sh
# Installs the Debian packages the build and the tests need, only when one is missing.
set -e
PKGS="g++ make cmake pkg-config libncurses-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
tmux libdbd-xbase-perl python3-dbf python3-dbfread clang"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq $missing
