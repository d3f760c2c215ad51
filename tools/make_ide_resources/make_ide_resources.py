#!/usr/bin/env python3
"""Draws the IDE's program resources and writes them as a C++ table.

Every icon named in the list file (one resource name per line, "#" starts a comment) becomes a plain 16 x 16
24-bit BMP: a square in a colour taken from the name, framed darker, on white, which the image lists take as
transparent. The category bitmap and the eleven scene-tool cursors (32 x 32, 32-bit with alpha, an arrow with a
mark in the tool's colour) are drawn the same way. The output defines FindIDEResource over the sorted names.
"""
import struct
import sys
import zlib


def bmp(width, height, pixels, alpha):
    """pixels: rows top to bottom of (r, g, b, a) tuples."""
    bpp = 32 if alpha else 24
    row_bytes = (width * (bpp // 8) + 3) & ~3
    data = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b, a in row:
            line += bytes((b, g, r, a)) if alpha else bytes((b, g, r))
        line += b"\0" * (row_bytes - len(line))
        data += line
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, 0, len(data), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return header + info + bytes(data)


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
    return bmp(16, 16, pixels, False)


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
    return bmp(16, 16, pixels, False)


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
    return bmp(32, 32, pixels, True)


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


def main():
    list_file, out_file = sys.argv[1], sys.argv[2]
    resources = {}
    with open(list_file, encoding="utf-8") as f:
        for line in f:
            name = line.split("#", 1)[0].strip()
            if name:
                resources[name] = icon(name)
    resources["GENIMAGE_CATEGORY"] = category()
    for name, mark in CURSORS:
        resources[name.upper()] = cursor(name, mark)
    names = sorted(resources)
    out = ["// Written by tools/make_ide_resources from src/ide/shell/resources; not to be edited.",
           '#include "ide/shell/IDEResources.h"', "", '#include "rtl/SysUtils.h"', "", "#include <algorithm>",
           "#include <array>", "#include <cstddef>", "", "namespace vx {", "", "namespace {", ""]
    for i, name in enumerate(names):
        data = resources[name]
        out.append("constexpr unsigned char Resource%d[] = {" % i)
        for k in range(0, len(data), 24):
            out.append("    " + ", ".join(str(b) for b in data[k:k + 24]) + ",")
        out.append("};")
    out.append("")
    out.append("struct TEntry {")
    out.append("    const char* Name;")
    out.append("    const unsigned char* Data;")
    out.append("    std::size_t Size;")
    out.append("};")
    out.append("// Sorted by name.")
    out.append("constexpr std::array<TEntry, %d> Entries = {{" % len(names))
    for i, name in enumerate(names):
        out.append('    {"%s", Resource%d, sizeof(Resource%d)},' % (name, i, i))
    out.append("}};")
    out.append("")
    out.append("} // namespace")
    out.append("")
    out.append("bool FindIDEResource(const std::string& name, std::string_view& data)")
    out.append("{")
    out.append("    const std::string key = UpperCase(name);")
    out.append("    const auto it = std::lower_bound(Entries.begin(), Entries.end(), key,")
    out.append("                                     [](const TEntry& e, const std::string& n) { return n.compare(e.Name) > 0; });")
    out.append("    if (it == Entries.end() || key != it->Name)")
    out.append("        return false;")
    out.append("    data = std::string_view(reinterpret_cast<const char*>(it->Data), it->Size);")
    out.append("    return true;")
    out.append("}")
    out.append("")
    out.append("} // namespace vx")
    with open(out_file, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
