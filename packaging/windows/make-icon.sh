#!/bin/sh
# Makes the Windows icon from the agent's logo, as packaging/icon/ makes the Linux ones:
# the logo centred on a square of its own background colour, enlarged by whole pixels
# (it is pixel art), then reduced smoothly to each size Windows asks for.
#   make-icon.sh CONVERT LOGO.xpm OUTPUT.ico
set -eu
convert=$1 logo=$2 output=$3
corner=$("$convert" "$logo" -format '%[pixel:p{0,0}]' info:)
side=$("$convert" "$logo" -format '%[fx:max(w,h)]' info:)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$convert" "$logo" -background "$corner" -gravity center -extent "${side}x${side}" "$work/square.png"
images=""
for size in 256 48 32 16; do
  factor=$(( (size + side - 1) / side ))
  "$convert" "$work/square.png" -filter point -resize "$(( side * factor ))x" \
    -filter Lanczos -resize "${size}x${size}" "$work/$size.png"
  images="$images $work/$size.png"
done
# shellcheck disable=SC2086 # one argument per size
"$convert" $images "$output"
