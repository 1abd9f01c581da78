#!/usr/bin/env bash
# Redraws the application icon at its four sizes and the hand cursor. The results are committed;
# run this only after changing the drawing. Needs ImageMagick and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/resources/icons"
mkdir -p "$out"

# A label sheet: a white page with a 3 x 6 grid of labels, the first row addressed.
draw=(-fill '#0000002a' -draw 'roundrectangle 44,26 232,250 16,16'
      -fill white -stroke '#3d4b59' -strokewidth 6 -draw 'roundrectangle 32,12 220,236 14,14'
      -stroke none -fill '#d7eeea')
for row in 0 1 2 3 4 5; do
    for col in 0 1 2; do
        x=$((48 + col * 56)); y=$((32 + row * 33))
        draw+=(-draw "roundrectangle $x,$y $((x + 48)),$((y + 25)) 5,5")
    done
done
draw+=(-fill '#1f7a70')
for col in 0 1 2; do
    x=$((53 + col * 56))
    draw+=(-draw "rectangle $x,38 $((x + 30)),42" -draw "rectangle $x,46 $((x + 38)),49"
           -draw "rectangle $x,53 $((x + 24)),56")
done
convert -size 256x256 xc:none "${draw[@]}" "$out/corvenna-256.png"
for size in 128 48 32; do
    convert "$out/corvenna-256.png" -filter Lanczos -resize ${size}x${size} "$out/corvenna-$size.png"
done

python3 "$here/scripts/make-cursor.py" "$here/resources/HAND-M.CUR"
