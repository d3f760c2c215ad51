#!/usr/bin/env python3
"""Keeps Qt behind the forms layer's seam and the forms folders free of dependency circles.

Qt's headers are included only in the forms layer's Qt side (src/forms/qt), in the sources of the engine's GL
window classes (src/engine/window/*.cpp) and in the few headers named in QT_HEADERS with the reason they must
show Qt's types; everywhere else, the control model in src/forms and engine/window's other headers above all, a Qt
header is a finding, and so is a forward declaration of one of Qt's classes (a way to name Qt's types without its
headers). Nor may any of those files reach a Qt header through our own headers: each "..." include is followed,
as the build resolves it, through every file it reaches; a Qt header at the end of such a chain is a finding.

The units of src/forms and src/forms/qt (a unit is a header with its source file, named alike) depend on each
other through their includes: a unit depends on another when its header or its source includes the other's
header. No unit may depend on itself through others; each circle is a finding.

Usage: check_qt_includes.py SRC_DIR ; exit status 1 when something is found.
"""

import collections
import os
import re
import sys

# Folders (relative to src/) all of whose files may include Qt's headers.
QT_FOLDERS = ["forms/qt"]
# Folders whose sources (not their headers) may include Qt's headers.
QT_SOURCE_FOLDERS = ["engine/window"]
# Headers outside QT_FOLDERS that must show Qt's types, each with the reason. What includes one reaches Qt, so only
# the files that may include Qt themselves can include it.
QT_HEADERS = {
    "engine/window/GLSurfaceWidget.h":
        "the viewers' OpenGL widget is a QOpenGLWidget its sources make and its tests read back; with it the "
        "surface format of a context's wishes and the hidden helper window",
}
# Folders whose units may not depend on each other in a circle.
UNIT_FOLDERS = ["forms", "forms/qt"]

QT_INCLUDE = re.compile(r'^\s*#\s*include\s*<((?:Q[A-Za-z]|Qt)[^>]*)>')
QT_DECLARATION = re.compile(r'^\s*(?:class|struct)\s+(Q[A-Z][A-Za-z0-9]*)\s*;')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = (".h", ".cpp", ".inc")
WHERE_QT_BELONGS = "src/forms/qt, src/engine/window's sources and the headers of QT_HEADERS"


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


def may_include_qt(path):
    """Whether the file (relative to src/) may include Qt's headers itself."""
    return (any(in_folder(path, folder) for folder in QT_FOLDERS)
            or (path.endswith(".cpp") and any(in_folder(path, folder) for folder in QT_SOURCE_FOLDERS))
            or path in QT_HEADERS)


def resolve(src, full, target):
    """An include of ours as the build resolves it (beside the file first, then from src/), relative to src/;
    None for a file outside the tree (a generated one)."""
    folder = os.path.dirname(os.path.relpath(full, src))
    if os.path.exists(os.path.join(os.path.dirname(full), target)):
        return os.path.normpath(os.path.join(folder, target)).replace(os.sep, "/")
    if os.path.exists(os.path.join(src, target)):
        return os.path.normpath(target).replace(os.sep, "/")
    return None


def read_includes(src):
    """Path -> (the Qt headers it includes, the files of ours it includes), for every file of the tree."""
    includes = {}
    for shown, full in relative_files(src):
        qt, ours = [], []
        with open(full, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = QT_INCLUDE.match(line)
                if m:
                    qt.append(m.group(1))
                    continue
                m = INCLUDE.match(line)
                if m:
                    resolved = resolve(src, full, m.group(1))
                    if resolved is not None and resolved != shown:
                        ours.append(resolved)
        includes[shown] = (qt, ours)
    return includes


def qt_findings(src):
    findings = []
    for shown, full in relative_files(src):
        if may_include_qt(shown):
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = QT_INCLUDE.match(line)
                if m:
                    findings.append(f"{shown}:{number}: includes <{m.group(1)}>; Qt's headers belong in "
                                    f"{WHERE_QT_BELONGS}")
                    continue
                m = QT_DECLARATION.match(line)
                if m:
                    findings.append(f"{shown}:{number}: declares Qt's class {m.group(1)}; Qt's types belong in "
                                    f"{WHERE_QT_BELONGS}")
    return findings


def reach_findings(src):
    """Files that may not include Qt but reach a Qt header through includes of ours: one finding each, naming a
    shortest chain of includes to it."""
    includes = read_includes(src)
    direct = {path: qt[0] for path, (qt, _) in includes.items() if qt}
    included_by = {}
    for path, (_, ours) in includes.items():
        for other in ours:
            included_by.setdefault(other, []).append(path)
    # Breadth first from the files that include Qt, against the includes: each file reached learns the file of
    # ours it includes on a shortest way there (include circles included).
    next_hop = {}
    queue = collections.deque(sorted(direct))
    while queue:
        path = queue.popleft()
        for includer in sorted(included_by.get(path, ())):
            if includer not in direct and includer not in next_hop:
                next_hop[includer] = path
                queue.append(includer)
    findings = []
    for shown in sorted(next_hop):
        if may_include_qt(shown):
            continue
        chain = [next_hop[shown]]
        while chain[-1] not in direct:
            chain.append(next_hop[chain[-1]])
        findings.append(f"{shown}: reaches <{direct[chain[-1]]}> through {' -> '.join(chain)}; only what may "
                        f"include Qt's headers ({WHERE_QT_BELONGS}) includes those")
    return findings


def unit_graph(src):
    """Unit (folder/name without extension) -> the units of UNIT_FOLDERS it depends on."""
    graph = {}
    for shown, (_, ours) in read_includes(src).items():
        folder = os.path.dirname(shown)
        if folder not in UNIT_FOLDERS:
            continue
        unit = os.path.splitext(shown)[0]
        deps = graph.setdefault(unit, set())
        for resolved in ours:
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
    return qt_findings(src) + reach_findings(src) + circle_findings(src)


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
