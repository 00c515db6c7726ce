#!/usr/bin/python3
"""Draws the brand logo images of the interface.

- logo.svg: the emblem for the login page (100 x 97): a sail boat under a misty ridge on a teal tile.
- logo-wide.svg: the emblem and the name 岚舟代理 for the main layout's dark menu (113 x 34).
The name is set in WenQuanYi Zen Hei and turned into outlines here, so the image looks the same
whatever fonts the machine has. Outputs go to web/src/assets/images/ and are committed.
Run with Debian's python3, python3-fontforge and fonts-wqy-zenhei:
    /usr/bin/python3 web/assets-src/brand/build_brand.py
"""
import os
import re
import tempfile
import fontforge

NAME = "岚舟代理"
FONT = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc(WenQuanYi Zen Hei)"

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "..", "src", "assets", "images")

# The emblem on a 100 x 97 canvas.
EMBLEM = """
  <defs><linearGradient id="{id}" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#45c7b4"/><stop offset="1" stop-color="#2a8c95"/>
  </linearGradient></defs>
  <rect x="3.5" y="2" width="93" height="93" rx="22" fill="url(#{id})"/>
  <path d="M14 44L30 30L40 38L55 22L86 50" fill="none" stroke="#fff" stroke-opacity=".45"
        stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/>
  <path d="M52 24V62H76Z" fill="#fff"/>
  <path d="M47 33V62H29Z" fill="#fff" fill-opacity=".85"/>
  <path d="M22 66H80L71 77H31Z" fill="#fff"/>
  <path d="M20 85Q30 79 40 85T60 85T80 85" fill="none" stroke="#fff" stroke-width="3.5"
        stroke-linecap="round"/>
"""


def glyph_path(font, char):
    """The outline of one character as SVG path data in font units, y pointing down from the ascent."""
    with tempfile.NamedTemporaryFile(suffix=".svg") as tmp:
        font[ord(char)].export(tmp.name)
        svg = open(tmp.name).read()
    return re.search(r'\bd="([^"]*)"', svg).group(1).replace("\n", " ")


def write(name, text):
    with open(os.path.join(out, name), "w") as f:
        f.write(text)


def main():
    os.makedirs(out, exist_ok=True)
    write("logo.svg",
          '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="97" viewBox="0 0 100 97">'
          + EMBLEM.format(id="tile") + "</svg>\n")

    font = fontforge.open(FONT)
    scale = 17.5 / font.em
    letters = []
    for i, char in enumerate(NAME):
        x = 38 + i * font.em * scale
        top = 24 - font.ascent * scale
        letters.append(f'<path transform="translate({x:.2f} {top:.2f}) scale({scale:.6f})" '
                       f'd="{glyph_path(font, char)}"/>')
    write("logo-wide.svg",
          '<svg xmlns="http://www.w3.org/2000/svg" width="113" height="34" viewBox="0 0 113 34">'
          '<g transform="translate(2 2.5) scale(.3)">' + EMBLEM.format(id="tile") + "</g>"
          '<g fill="#f1f1f1">' + "".join(letters) + "</g></svg>\n")


main()
