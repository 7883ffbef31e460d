#!/bin/sh
# valgrind_tool.sh: the tool's libswscale paths under valgrind's memcheck:
# import of pictures and a video whose rows are no multiple of libswscale's
# vector step, and export and sheet of a series of such frames.
# Usage: valgrind_tool.sh TOOL MODULE FFMPEG
set -eu
tool=$1 module=$2 ffmpeg=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
memcheck() { valgrind -q --error-exitcode=1 "$tool" --module "$module" "$@" -q; }
"$ffmpeg" -v error -f lavfi -i testsrc2=size=30x10 -frames:v 1 "$work/w30.jpg"
"$ffmpeg" -v error -f lavfi -i testsrc2=size=202x100:rate=15 -frames:v 2 -c:v ffv1 "$work/w202.mkv"
"$ffmpeg" -v error -f lavfi -i testsrc=size=95x63 -frames:v 1 "$work/o95.png"
memcheck import "$work/w30.jpg" "$work/a/A0000.TGA"
memcheck import "$work/w202.mkv" "$work/b/B0000.TGA"
memcheck import "$work/o95.png" "$work/c/C0000.TGA"
memcheck export "$work/c/C0000.TGA" "$work/c.jpg"
memcheck sheet "$work/c/C0000.TGA" "$work/c-sheet.png" --width 37
echo "valgrind_tool: no memcheck errors"
