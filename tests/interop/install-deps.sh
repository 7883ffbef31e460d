#!/bin/sh
# install-deps.sh: installs what the interop suite needs (ffmpeg, ImageMagick, Debian's python3
# with Pillow and numpy) when it is missing; does nothing when all is there.
set -eu

missing=""
[ -x /usr/bin/ffmpeg ] || missing="$missing ffmpeg"
# The suite calls ImageMagick by absolute path; a convert elsewhere on PATH does not count.
if ! { [ -x /usr/bin/magick ] || { [ -x /usr/bin/convert ] && /usr/bin/convert -version 2>/dev/null | grep -q ImageMagick; }; }; then
  missing="$missing imagemagick"
fi
if [ -x /usr/bin/python3 ]; then
  /usr/bin/python3 -c 'import PIL' 2>/dev/null || missing="$missing python3-pil"
  /usr/bin/python3 -c 'import numpy' 2>/dev/null || missing="$missing python3-numpy"
else
  missing="$missing python3 python3-pil python3-numpy"
fi

if [ -z "$missing" ]; then
  exit 0
fi
echo "install-deps.sh: installing$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
# shellcheck disable=SC2086  # the list is meant to split into package names
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y $missing
