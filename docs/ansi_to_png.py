#!/usr/bin/python3
"""Draws a terminal screen captured with `tmux capture-pane -e -p` (24-bit colour SGR codes and
the half and full block characters the terminal frontend draws with) as a PNG, one cell 8 x 16
pixels. Other characters are drawn with Pillow's default font.  usage: ansi_to_png.py IN OUT"""
import re
import sys

from PIL import Image, ImageDraw, ImageFont

CELL_W, CELL_H = 8, 16


def main():
    text = open(sys.argv[1], encoding="utf-8").read().rstrip("\n").split("\n")
    columns = max(len(re.sub(r"\x1b\[[0-9;]*m", "", line)) for line in text)
    im = Image.new("RGB", (columns * CELL_W, len(text) * CELL_H))
    draw = ImageDraw.Draw(im)
    font = ImageFont.load_default()
    for row, line in enumerate(text):
        fg, bg = (192, 192, 192), (0, 0, 0)
        col = 0
        for token in re.findall(r"\x1b\[[0-9;]*m|.", line):
            if token.startswith("\x1b["):
                codes = [int(c) if c else 0 for c in token[2:-1].split(";")]
                i = 0
                while i < len(codes):
                    if codes[i] in (38, 48) and i + 4 < len(codes) + 1 and codes[i + 1] == 2:
                        colour = tuple(codes[i + 2:i + 5])
                        if codes[i] == 38:
                            fg = colour
                        else:
                            bg = colour
                        i += 5
                        continue
                    if codes[i] == 0:
                        fg, bg = (192, 192, 192), (0, 0, 0)
                    i += 1
                continue
            x, y = col * CELL_W, row * CELL_H
            top, bottom = bg, bg
            if token == "\u2584":
                bottom = fg
            elif token == "\u2580":
                top = fg
            elif token == "\u2588":
                top = bottom = fg
            draw.rectangle([x, y, x + CELL_W - 1, y + CELL_H // 2 - 1], fill=top)
            draw.rectangle([x, y + CELL_H // 2, x + CELL_W - 1, y + CELL_H - 1], fill=bottom)
            if token not in ("\u2584", "\u2580", "\u2588", " "):
                draw.text((x, y + 2), token, fill=fg, font=font)
            col += 1
    im.save(sys.argv[2])


if __name__ == "__main__":
    main()
