#!/usr/bin/env python3
"""Keeps Qt behind the forms layer's seam and the forms folders free of dependency circles.

Qt's headers are included only in the forms layer's Qt side (src/forms/qt) and in the engine's GL window classes
(src/engine/window); everywhere else, the control model in src/forms above all, a Qt header is a finding, and so
is a forward declaration of one of Qt's classes (a way to name Qt's types without its headers).

The units of src/forms and src/forms/qt (a unit is a header with its source file, named alike) depend on each
other through their includes: a unit depends on another when its header or its source includes the other's
header. No unit may depend on itself through others; each circle is a finding.

Usage: check_qt_includes.py SRC_DIR ; exit status 1 when something is found.
"""

import os
import re
import sys

# Folders (relative to src/) whose files may include Qt's headers.
QT_FOLDERS = ["forms/qt", "engine/window"]
# Folders whose units may not depend on each other in a circle.
UNIT_FOLDERS = ["forms", "forms/qt"]

QT_INCLUDE = re.compile(r'^\s*#\s*include\s*<((?:Q[A-Za-z]|Qt)[^>]*)>')
QT_DECLARATION = re.compile(r'^\s*(?:class|struct)\s+(Q[A-Z][A-Za-z0-9]*)\s*;')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = (".h", ".cpp", ".inc")


def relative_files(src):
    """Every source file under src, as (path relative to src with "/" separators, full path), sorted."""
    found = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCES):
                full = os.path.join(root, name)
                found.append((os.path.relpath(full, src).replace(os.sep, "/"), full))
    return found


def in_folder(path, folder):
    return path.startswith(folder + "/")


def qt_findings(src):
    findings = []
    for shown, full in relative_files(src):
        if any(in_folder(shown, folder) for folder in QT_FOLDERS):
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = QT_INCLUDE.match(line)
                if m:
                    findings.append(f"{shown}:{number}: includes <{m.group(1)}>; Qt's headers belong in "
                                    f"{' and '.join('src/' + f for f in QT_FOLDERS)}")
                    continue
                m = QT_DECLARATION.match(line)
                if m:
                    findings.append(f"{shown}:{number}: declares Qt's class {m.group(1)}; Qt's types belong in "
                                    f"{' and '.join('src/' + f for f in QT_FOLDERS)}")
    return findings


def unit_graph(src):
    """Unit (folder/name without extension) -> the units of UNIT_FOLDERS it depends on."""
    graph = {}
    for shown, full in relative_files(src):
        folder = os.path.dirname(shown)
        if folder not in UNIT_FOLDERS:
            continue
        unit = os.path.splitext(shown)[0]
        deps = graph.setdefault(unit, set())
        with open(full, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                # As the build resolves it: beside the file first, then from src/.
                if os.path.exists(os.path.join(os.path.dirname(full), target)):
                    resolved = os.path.normpath(os.path.join(folder, target)).replace(os.sep, "/")
                elif os.path.exists(os.path.join(src, target)):
                    resolved = os.path.normpath(target).replace(os.sep, "/")
                else:
                    continue
                if os.path.dirname(resolved) in UNIT_FOLDERS:
                    other = os.path.splitext(resolved)[0]
                    if other != unit:
                        deps.add(other)
    return graph


def circles(graph):
    """The strongly connected groups of more than one unit, each sorted, in sorted order (Tarjan's algorithm)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in graph:
                continue
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    sys.setrecursionlimit(max(1000, 4 * len(graph) + 100))
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(groups)


def circle_findings(src):
    return [f"units depend on each other in a circle: {', '.join(group)}" for group in circles(unit_graph(src))]


def check(src):
    return qt_findings(src) + circle_findings(src)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    findings = check(argv[1])
    for line in findings:
        print(line)
    if findings:
        print(f"\n{len(findings)} finding(s); see {os.path.basename(__file__)}.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
