#!/usr/bin/env python3
"""Cases for check_qt_includes.py: small source trees, each with the findings it must give."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import check_qt_includes  # noqa: E402


def findings_of(files):
    """Writes files (path under src/ -> text) into a fresh tree and checks it."""
    with tempfile.TemporaryDirectory() as src:
        for path, text in files.items():
            full = os.path.join(src, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        return check_qt_includes.check(src)


BELONG = "src/forms/qt, src/engine/window's sources and the headers of QT_HEADERS"
ONLY = "only what may include Qt's headers (" + BELONG + ") includes those"


class QtIncludes(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("Qt in the Qt side and the GL window classes, the model without it",
             {"forms/qt/QtBackends.cpp": '#include <QWidget>\n#include <QtCore/QString>\n#include "forms/Forms.h"\n',
              "forms/qt/ControlWidgets.h": '#include <Qt>\nclass QWidget;\n',
              "engine/window/GLWin32Context.cpp": '#include <QOpenGLWidget>\n#include "GLSurfaceWidget.h"\n',
              "engine/window/GLSurfaceWidget.h": '#include <QOpenGLWidget>\nclass QOpenGLContext;\n',
              "forms/Forms.h": '#include "forms/Controls.h"\n#include <vector>\n// QWidget in a comment\n',
              "forms/Controls.h": '#include <cstdint>\n',
              "forms/Controls.cpp": '#include "forms/Controls.h"\n#include <queue>\n'},
             []),
            ("a Qt header or a declaration of Qt's class in the model or above it",
             {"forms/Controls.cpp": '#include "forms/Controls.h"\n  #  include <QPainter>\n',
              "forms/Controls.h": 'class QWindow;\nstruct TNativeWidget;\n',
              "kernel/Devices.cpp": '#include <QKeyEvent>\n',
              "forms/qt/sub/Deeper.cpp": '#include <QWidget>\n'},
             ['forms/Controls.cpp:2: includes <QPainter>; Qt\'s headers belong in ' + BELONG,
              'forms/Controls.h:1: declares Qt\'s class QWindow; Qt\'s types belong in ' + BELONG,
              'kernel/Devices.cpp:1: includes <QKeyEvent>; Qt\'s headers belong in ' + BELONG]),
            ("a Qt header or a declaration in a header of the GL window classes not named as one that shows Qt",
             {"engine/window/GLWin32Viewer.h": '#include <QMetaObject>\n',
              "engine/window/GLScreen.h": 'class QScreen;\n'},
             ['engine/window/GLScreen.h:1: declares Qt\'s class QScreen; Qt\'s types belong in ' + BELONG,
              'engine/window/GLWin32Viewer.h:1: includes <QMetaObject>; Qt\'s headers belong in ' + BELONG]),
            ("Qt reached through our headers: the model through the Qt side, the kernel and a public header of the "
             "GL window classes through the header that shows Qt, a circle of headers through one of them",
             {"forms/qt/ControlWidgets.h": '#include <QWidget>\n',
              "forms/Forms.h": '#include "forms/Controls.h"\n',
              "forms/Controls.h": '#include "qt/ControlWidgets.h"\n',
              "engine/window/GLSurfaceWidget.h": '#include <QOpenGLWidget>\n',
              "engine/window/GLWin32Viewer.h": '#include "engine/window/GLSurfaceWidget.h"\n',
              "engine/window/GLWin32Viewer.cpp": '#include "engine/window/GLWin32Viewer.h"\n',
              "kernel/World.cpp": '#include "engine/window/GLWin32Viewer.h"\n',
              "kernel/A.h": '#include "kernel/B.h"\n',
              "kernel/B.h": '#include "kernel/A.h"\n#include "forms/Forms.h"\n',
              "kernel/Plain.h": '#include "kernel/Plain2.h"\n', "kernel/Plain2.h": '#include <vector>\n'},
             ["engine/window/GLWin32Viewer.h: reaches <QOpenGLWidget> through engine/window/GLSurfaceWidget.h; " + ONLY,
              "forms/Controls.h: reaches <QWidget> through forms/qt/ControlWidgets.h; " + ONLY,
              "forms/Forms.h: reaches <QWidget> through forms/Controls.h -> forms/qt/ControlWidgets.h; " + ONLY,
              "kernel/A.h: reaches <QWidget> through kernel/B.h -> forms/Forms.h -> forms/Controls.h -> "
              "forms/qt/ControlWidgets.h; " + ONLY,
              "kernel/B.h: reaches <QWidget> through forms/Forms.h -> forms/Controls.h -> forms/qt/ControlWidgets.h; "
              + ONLY,
              "kernel/World.cpp: reaches <QOpenGLWidget> through engine/window/GLWin32Viewer.h -> "
              "engine/window/GLSurfaceWidget.h; " + ONLY]),
            ("units that include each other's headers, through a third, across the two folders",
             {"forms/Controls.h": "",
              "forms/Controls.cpp": '#include "forms/Controls.h"\n#include "forms/qt/ControlWidgets.h"\n',
              "forms/qt/ControlWidgets.h": '#include "forms/Controls.h"\n',
              "forms/qt/ControlWidgets.cpp": '#include "forms/qt/ControlWidgets.h"\n#include "forms/Menus.h"\n',
              "forms/Menus.h": "",
              "forms/Menus.cpp": '#include "forms/Menus.h"\n#include "Controls.h"\n',
              "forms/Forms.h": '#include "forms/Controls.h"\n',
              "forms/Forms.cpp": '#include "forms/Forms.h"\n'},
             ["units depend on each other in a circle: forms/Controls, forms/Menus, forms/qt/ControlWidgets"]),
            ("a header pair included both ways is a circle; includes of other folders are not followed",
             {"forms/A.h": '#include "forms/B.h"\n', "forms/B.h": '#include "forms/A.h"\n',
              "forms/C.cpp": '#include "engine/window/D.h"\n', "engine/window/D.h": '#include "forms/C.h"\n',
              "forms/C.h": ""},
             ["units depend on each other in a circle: forms/A, forms/B"]),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                self.assertEqual(findings_of(files), expected)


if __name__ == "__main__":
    unittest.main()
