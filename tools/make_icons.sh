#!/usr/bin/env bash
# Draws the program's mark (a sail boat on a teal tile) and writes icons/icon.ico and
# icons/tray-use.ico (the same mark with a green "connected" dot). Run by hand; the .ico files are
# committed. Every image is stored PNG-compressed, in the order 32, 16, 24, 48, 64, 256.
set -euo pipefail
cd "$(dirname "$0")/.."
convert=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mark() {  # $1: output PNG at 1024 px, $2: extra draw arguments
  "$convert" -size 1024x1024 xc:none \
    -fill '#0f766e' -draw 'roundrectangle 48,48 975,975 200,200' \
    -fill '#ffffff' -draw 'polygon 512,190 512,690 280,690' \
    -fill '#ccfbf1' -draw 'polygon 560,260 560,690 760,690' \
    -fill '#ffffff' -draw 'polygon 230,730 794,730 700,840 324,840' \
    "${@:2}" "$1"
}

pack_ico() {  # $1: output .ico, rest: PNG files in image order
  python3 - "$@" <<'PY'
import struct, sys
out, pngs = sys.argv[1], sys.argv[2:]
blobs = [open(p, 'rb').read() for p in pngs]
sizes = [struct.unpack('>II', b[16:24]) for b in blobs]
header = struct.pack('<HHH', 0, 1, len(blobs))
offset = 6 + 16 * len(blobs)
entries = b''
for (w, h), blob in zip(sizes, blobs):
    entries += struct.pack('<BBBBHHII', w % 256, h % 256, 0, 0, 1, 32, len(blob), offset)
    offset += len(blob)
open(out, 'wb').write(header + entries + b''.join(blobs))
PY
}

build() {  # $1: output .ico, $2: master PNG
  local files=()
  for size in 32 16 24 48 64 256; do
    "$convert" "$2" -filter Lanczos -resize "${size}x${size}" -define png:color-type=6 "PNG32:$work/$size.png"
    files+=("$work/$size.png")
  done
  pack_ico "$1" "${files[@]}"
}

mark "$work/default.png"
mark "$work/use.png" -fill '#22c55e' -stroke '#ffffff' -strokewidth 40 -draw 'circle 790,790 790,960'
build icons/icon.ico "$work/default.png"
build icons/tray-use.ico "$work/use.png"
