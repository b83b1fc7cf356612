#!/bin/sh
# Draws the file-type and library icons under resources/images/ with
# ImageMagick: a page with a folded corner and a coloured label for each file
# class, a folder for a library and a folder with a padlock for an encrypted
# one. Each is drawn at 64 pixels and kept at 32 (name.png) and 64 (name@2x.png).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/resources/images"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
mkdir -p "$out/files"

keep() { # keep <64-pixel image> <target without .png>
    cp "$1" "$2@2x.png"
    convert "$1" -resize 32x32 "$2.png"
}

page() { # page <file> [colour label]
    convert -size 64x64 xc:none -stroke '#9aa3ae' -strokewidth 2 -fill white \
        -draw 'path "M 12,3 L 40,3 L 53,16 L 53,61 L 12,61 Z"' \
        -fill '#dfe3e8' -draw 'path "M 40,3 L 40,16 L 53,16 Z"' "$1"
    if [ $# -eq 3 ]; then
        convert "$1" -stroke none -fill "$2" -draw 'roundrectangle 4,32 48,52 4,4' \
            -font "$font" -pointsize 15 -fill white -gravity northwest \
            -annotate +"$((26 - ${#3} * 5))"+34 "$3" "$1"
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page "$work/p.png"; keep "$work/p.png" "$out/files/file"
while read -r name colour label; do
    page "$work/p.png" "$colour" "$label"
    keep "$work/p.png" "$out/files/file_$name"
done <<LIST
text #7b8794 TXT
zip #d99a21 ZIP
audio #d6457f MP3
pdf #d93a2b PDF
ms_word #2b62c4 DOC
ms_ppt #d0532b PPT
ms_excel #21824a XLS
html #e06b1f HTM
video #7a4fd0 VID
image #1f9e9a IMG
LIST

folder() { # folder <file>
    convert -size 64x64 xc:none -stroke '#3c7bd9' -strokewidth 2 -fill '#6fa5ee' \
        -draw 'roundrectangle 4,10 28,22 3,3' -fill '#8ab8f3' \
        -draw 'roundrectangle 4,16 60,56 4,4' "$1"
}
folder "$work/f.png"; keep "$work/f.png" "$out/repo"
convert "$work/f.png" -stroke '#5b4a1d' -strokewidth 3 -fill none \
    -draw 'arc 35,28 55,50 180,360' -stroke none -fill '#f2c230' \
    -draw 'roundrectangle 32,38 58,60 3,3' -fill '#5b4a1d' -draw 'rectangle 44,45 46,53' "$work/f.png"
keep "$work/f.png" "$out/repo_lock"
