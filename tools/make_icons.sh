#!/usr/bin/env bash
# Draws the program's mark (a sail boat on a teal tile) and writes the icon files of icons/: the
# bundle's 32x32.png, 128x128.png, 128x128@2x.png and icon.icns, icon.ico (six PNG-compressed
# images in the order 32, 16, 24, 48, 64, 256) and tray-use.ico (the same mark with a green
# "connected" dot). Run by hand; the files are committed.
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

png() {  # $1: master PNG, $2: side, $3: output PNG (no time stamps, so that reruns give the same bytes)
  "$convert" "$1" -filter Lanczos -resize "$2x$2" -strip -define png:color-type=6 "PNG32:$3"
}

pack_icns() {  # $1: output .icns; PNG images of 128, 256 and 512 pixels as ic07, ic08, ic09
  python3 - "$@" <<'PY'
import struct, sys
out, pngs = sys.argv[1], sys.argv[2:]
body = b''.join(t + struct.pack('>I', 8 + len(d)) + d for t, d in zip([b'ic07', b'ic08', b'ic09'], [open(p, 'rb').read() for p in pngs]))
open(out, 'wb').write(b'icns' + struct.pack('>I', 8 + len(body)) + body)
PY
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
    png "$2" "$size" "$work/$size.png"
    files+=("$work/$size.png")
  done
  pack_ico "$1" "${files[@]}"
}

mark "$work/default.png"
mark "$work/use.png" -fill '#22c55e' -stroke '#ffffff' -strokewidth 40 -draw 'circle 790,790 790,960'
build icons/icon.ico "$work/default.png"
png "$work/default.png" 32 icons/32x32.png
png "$work/default.png" 128 icons/128x128.png
png "$work/default.png" 256 icons/128x128@2x.png
png "$work/default.png" 512 "$work/512.png"
pack_icns icons/icon.icns icons/128x128.png icons/128x128@2x.png "$work/512.png"
build icons/tray-use.ico "$work/use.png"
