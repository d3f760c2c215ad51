#!/usr/bin/env python3
"""Draws the IDE's program resources as PNG files with the Qt resource file that lists them, and embeds the
bundle rcc compiles from it as a C++ array.

  make_ide_resources.py draw LIST OUT_DIR   writes OUT_DIR/png/*.png and OUT_DIR/IDEResources.qrc
  make_ide_resources.py embed RCC OUT_CPP   writes the binary bundle RCC as IDEResourceBundle()

Every icon named in the list file (one resource name per line, "#" starts a comment) becomes a plain 16 x 16 RGB
PNG: a square in a colour taken from the name, framed darker, on white, which the image lists take as transparent.
The category bitmap (16 x 16) and the eleven scene-tool cursors (32 x 32 with alpha, an arrow whose tip is the
hot spot, with a mark in the tool's colour) are drawn the same way. Each file's alias in the resource file is its
resource name in upper case under the prefix "/ide", so that lookups ignore case.
"""
import os
import struct
import sys
import zlib


def png(width, height, pixels, alpha):
    """pixels: rows top to bottom of (r, g, b, a) tuples; RGBA when alpha, else RGB."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a)) if alpha else bytes((r, g, b))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def colour_of(name):
    h = zlib.crc32(name.encode())
    # Away from white, so that no part of an icon is taken as transparent.
    return (40 + (h & 0xFF) % 170, 40 + ((h >> 8) & 0xFF) % 170, 40 + ((h >> 16) & 0xFF) % 170)


def icon(name):
    r, g, b = colour_of(name)
    dark = (r // 2, g // 2, b // 2)
    pixels = []
    for y in range(16):
        row = []
        for x in range(16):
            if 1 <= x <= 14 and 1 <= y <= 14:
                frame = x in (1, 14) or y in (1, 14)
                row.append((*dark, 255) if frame else (r, g, b, 255))
            else:
                row.append((255, 255, 255, 255))
        pixels.append(row)
    return png(16, 16, pixels, False)


def category():
    # A folder: tab on the upper left, body below.
    pixels = []
    for y in range(16):
        row = []
        for x in range(16):
            body = 4 <= y <= 13 and 1 <= x <= 14
            tab = 2 <= y <= 3 and 1 <= x <= 6
            if body or tab:
                edge = (body and (x in (1, 14) or y in (4, 13))) or (tab and (y == 2 or x in (1, 6)))
                row.append((128, 96, 0, 255) if edge else (240, 200, 80, 255))
            else:
                row.append((255, 255, 255, 255))
        pixels.append(row)
    return png(16, 16, pixels, False)


ARROW = [
    "X",
    "XX",
    "X.X",
    "X..X",
    "X...X",
    "X....X",
    "X.....X",
    "X......X",
    "X.......X",
    "X........X",
    "X.....XXXXX",
    "X..X..X",
    "X.X X..X",
    "XX  X..X",
    "X    X..X",
    "     X..X",
    "      XX",
]


def cursor(name, mark):
    pixels = [[(0, 0, 0, 0)] * 32 for _ in range(32)]
    for y, line in enumerate(ARROW):
        for x, ch in enumerate(line):
            if ch == "X":
                pixels[y][x] = (0, 0, 0, 255)
            elif ch == ".":
                pixels[y][x] = (255, 255, 255, 255)
    if mark is not None:
        for y in range(18, 28):
            for x in range(14, 24):
                edge = x in (14, 23) or y in (18, 27)
                pixels[y][x] = (0, 0, 0, 255) if edge else (*mark, 255)
    return png(32, 32, pixels, True)


# The scene tools' cursors: name, colour of the mark (none for the select mode).
CURSORS = [
    ("Cursornormal", None),
    ("CursorMove", (0, 160, 0)),
    ("CursorRotate", (0, 96, 224)),
    ("CursorScale", (224, 128, 0)),
    ("CursorPointTo", (200, 0, 200)),
    ("CursorMeshEdit", (0, 176, 176)),
    ("CursorOBJECTNEW", (224, 224, 0)),
    ("CursorTexture", (128, 64, 0)),
    ("CursorMaterial", (224, 0, 0)),
    ("CursorEffects", (96, 0, 160)),
    ("CursorBehaviours", (64, 128, 64)),
]


def draw(list_file, out_dir):
    resources = {}
    with open(list_file, encoding="utf-8") as f:
        for line in f:
            name = line.split("#", 1)[0].strip()
            if name:
                resources[name.upper()] = icon(name)
    resources["GENIMAGE_CATEGORY"] = category()
    for name, mark in CURSORS:
        resources[name.upper()] = cursor(name, mark)
    os.makedirs(os.path.join(out_dir, "png"), exist_ok=True)
    lines = ["<!DOCTYPE RCC>", '<RCC version="1.0">', '<qresource prefix="/ide">']
    for name in sorted(resources):
        write_if_changed(os.path.join(out_dir, "png", name + ".png"), resources[name])
        lines.append('    <file alias="%s">png/%s.png</file>' % (name, name))
    lines += ["</qresource>", "</RCC>"]
    # Written every time: rcc runs after it and picks up a changed picture.
    with open(os.path.join(out_dir, "IDEResources.qrc"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def embed(rcc_file, out_file):
    with open(rcc_file, "rb") as f:
        data = f.read()
    out = ["// Written by tools/make_ide_resources from the bundle rcc compiled of the IDE's resource file; not to be",
           "// edited.", '#include "ide/shell/IDEResources.h"', "", "namespace vx {", "", "namespace {", "",
           "alignas(16) const unsigned char Bundle[] = {"]
    for k in range(0, len(data), 24):
        out.append("    " + ", ".join(str(b) for b in data[k:k + 24]) + ",")
    out += ["};", "", "} // namespace", "", "const unsigned char* IDEResourceBundle()", "{", "    return Bundle;",
            "}", "", "} // namespace vx"]
    write_if_changed(out_file, ("\n".join(out) + "\n").encode())


def write_if_changed(path, data):
    """Leaves an unchanged file alone, so that what depends on it is not rebuilt."""
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "draw":
        draw(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "embed":
        embed(sys.argv[2], sys.argv[3])
    else:
        sys.exit("usage: make_ide_resources.py draw LIST OUT_DIR | embed RCC OUT_CPP")


if __name__ == "__main__":
    main()
