#!/usr/bin/env python3
"""Reports every #include in the source tree that reaches a folder beside or above the including one.

Each folder of src/ is one library, and a library uses only the layers below it. LAYERS names, for every
folder, the folders it stands on directly; a file may include headers of its own folder and of every folder
reachable from it through the table. Folders that do not exist yet are fine; a folder of src/ that the table
does not name is reported, so that a new library takes its place in the table first.

Quoted includes are resolved as the build does: against the including file's folder first, then against src/.
An include that is not found in either (a generated file, a system header) is not a folder of ours and is
skipped. Of the angle-bracket includes only the Qt and OpenGL families are checked (SYSTEM_FAMILIES).

Usage: check_include_layers.py SRC_DIR ; exit status 1 when something is found.
"""

import os
import re
import sys

# Folder (relative to src/) -> the folders it stands on directly. Bottom up: the run-time layer; over it the
# raster library, the engine folders (each over the one before it, the first over the raster library, whose
# 32-bit bitmaps the engine's bitmap blocks and texture images take), physics over the engine (its bridge puts
# scene objects into the simulation) and the script core; the script compiler and the script machine beside each
# other over the script core; the scripter over both; the forms layer's control model over the raster library
# (its image controls show 32-bit bitmaps and their layers), and its Qt side, which brings Qt, over the model; the engine's window classes over the Qt side and the engine;
# the kernel; the script bindings; the two programs. The script folders use the run-time layer alone.
LAYERS = {
    "rtl": [],
    "rtl/graphics": ["rtl"],
    "raster": ["rtl/graphics"],
    "engine/base": ["raster"],
    "engine/scene": ["engine/base"],
    "engine/objects": ["engine/scene"],
    "engine/effects": ["engine/objects"],
    "engine/terrain": ["engine/effects"],
    "engine/formats": ["engine/terrain"],
    "physics": ["engine/formats"],
    "script/core": ["rtl"],
    "script/compiler": ["script/core"],
    "script/machine": ["script/core"],
    "script/scripter": ["script/compiler", "script/machine"],
    "forms": ["raster"],
    "forms/qt": ["forms"],
    "engine/window": ["forms/qt", "engine/formats"],
    "kernel": ["engine/window", "raster", "physics", "script/scripter"],
    "script/bindings": ["kernel"],
    "player": ["script/bindings"],
    "ide": ["script/bindings"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')

# System headers a layer may not use, by the folders that bring them: Qt only from the forms layer's Qt side up,
# OpenGL and EGL only in the engine and above. A folder may use such a header when the folder that brings it is
# below it.
SYSTEM_FAMILIES = [
    ("Qt", re.compile(r"^(Q[A-Za-z]|Qt)"), "forms/qt"),
    ("OpenGL", re.compile(r"^(GL|EGL|KHR)/"), "engine/base"),
]


def reachable(folder):
    """The folders a file of folder may include: its own and every folder below it."""
    seen, todo = set(), [folder]
    while todo:
        f = todo.pop()
        if f not in seen:
            seen.add(f)
            todo.extend(LAYERS.get(f, []))
    return seen


def folder_of(relative_dir):
    """The table's folder that holds a directory of src/ (the longest match), or None."""
    parts = relative_dir.split("/") if relative_dir else []
    for n in range(len(parts), 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in LAYERS:
            return candidate
    return None


def check(src):
    findings = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        relative_dir = os.path.relpath(root, src).replace(os.sep, "/")
        if relative_dir == ".":
            relative_dir = ""
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            path = os.path.join(root, name)
            shown = os.path.join(relative_dir, name) if relative_dir else name
            here = folder_of(relative_dir)
            if here is None:
                findings.append(f"{shown}: folder '{relative_dir or '.'}' has no place in the layer table")
                continue
            allowed = reachable(here)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        system = SYSTEM_INCLUDE.match(line)
                        if system:
                            for family, pattern, brought_by in SYSTEM_FAMILIES:
                                if pattern.match(system.group(1)) and brought_by not in allowed:
                                    findings.append(f"{shown}:{number}: {here} includes <{system.group(1)}>, but "
                                                    f"{family} is for {brought_by} and the layers over it")
                        continue
                    target = m.group(1)
                    if os.path.exists(os.path.join(root, target)):
                        resolved = os.path.normpath(os.path.join(relative_dir, target)).replace(os.sep, "/")
                    elif os.path.exists(os.path.join(src, target)):
                        resolved = os.path.normpath(target).replace(os.sep, "/")
                    else:
                        continue
                    there = folder_of(os.path.dirname(resolved))
                    if there is None or there not in allowed:
                        findings.append(f"{shown}:{number}: {here} includes \"{target}\" of "
                                        f"{there or 'a folder outside the table'}, which is not below it")
    return findings


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    findings = check(argv[1])
    for line in findings:
        print(line)
    if findings:
        print(f"\n{len(findings)} include(s) reach a folder beside or above the including one; see LAYERS in "
              f"{os.path.basename(__file__)}.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
