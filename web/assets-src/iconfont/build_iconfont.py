#!/usr/bin/python3
"""Compiles the glyph drawings of this folder into the interface's icon font `iconfont`.

Each NAME.svg is drawn on a 1024 x 1024 canvas with strokes; FontForge expands the strokes into
outlines. The generated iconfont.woff2 goes to web/src/assets/iconfont/ and is committed, so the web build
does not need FontForge. Run with Debian's python3 and python3-fontforge:
    /usr/bin/python3 web/assets-src/iconfont/build_iconfont.py
"""
import os
import fontforge

GLYPHS = {
    "weixin": 0xE63D,
    "zhifubao": 0xE654,
    "gongsi": 0xE619,
    "shuaxin": 0xE61C,
    "shezhi": 0xE643,
    "kehuguanli-zhanghuguanli": 0xE6A8,
    "tuichu": 0xE6BC,
    "chongzhi": 0xE665,
    "IPtianjia": 0xE628,
    "huanying": 0xE61D,
    "huoquIPdizhi": 0xE9AB,
    "tuichudenglu": 0xE67F,
}

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "..", "src", "assets", "iconfont")

font = fontforge.font()
font.fontname = font.familyname = font.fullname = "iconfont"
font.copyright = "korvane interface icons"
font.encoding = "UnicodeFull"
font.em = 1024
# With this split an SVG y coordinate maps to 896 - y, so the canvas centre sits where the
# glyph is centred on the line box.
font.ascent, font.descent = 896, 128

for name, code in GLYPHS.items():
    glyph = font.createChar(code, name)
    glyph.importOutlines(os.path.join(here, name + ".svg"))
    glyph.removeOverlap()
    glyph.correctDirection()
    glyph.round()
    glyph.width = 1024

os.makedirs(out, exist_ok=True)
font.generate(os.path.join(out, "iconfont.woff2"))
