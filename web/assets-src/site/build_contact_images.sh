#!/usr/bin/env bash
# Draws the two contact images that the web site serves under /static/202403/default/images/:
# the official account's QR code (ewm_gzh.png) and the support account's QR code (ewm_png.png),
# 200 x 200 pixels, shown at 100 x 100 in the main layout's contact popover. The codes carry a
# sample text until the operator puts the real accounts' codes in their place.
# Needs Debian's qrencode and imagemagick.
set -euo pipefail
out="$(dirname "$0")/../../site/static/202403/default/images"
mkdir -p "$out"
draw() {
  qrencode -8 -l M -m 2 -s 5 --foreground=1F6F73 -o "$1.tmp.png" "$2"
  convert "$1.tmp.png" -background white -gravity center -extent 200x200 -strip "$1"
  rm "$1.tmp.png"
}
draw "$out/ewm_gzh.png" "岚舟代理 公众号（示例）"
draw "$out/ewm_png.png" "岚舟代理 客服微信号（示例）"
