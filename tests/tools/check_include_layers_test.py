#!/usr/bin/env python3
"""Cases for check_include_layers.py: small source trees, each with the findings it must give."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import check_include_layers  # noqa: E402


def findings_of(files):
    """Writes files (path under src/ -> text) into a fresh tree and checks it."""
    with tempfile.TemporaryDirectory() as src:
        for path, text in files.items():
            full = os.path.join(src, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        return check_include_layers.check(src)


class IncludeLayers(unittest.TestCase):
    def test_cases(self):
        headers = {
            "rtl/SysUtils.h": "",
            "rtl/graphics/Graphics.h": '#include "rtl/SysUtils.h"\n',
            "engine/base/Vectors.h": "",
            "script/core/KrellRunTime.h": '#include "rtl/SysUtils.h"\n',
            "script/compiler/KrellScanner.h": '#include "script/core/KrellRunTime.h"\n',
            "script/machine/KrellHandlers.h": "",
            "script/scripter/KrellBaseScripter.h": "",
        }
        cases = [
            ("downward includes and includes within a folder",
             {"script/scripter/A.cpp": '#include "script/compiler/KrellScanner.h"\n'
                                       '#include "script/machine/KrellHandlers.h"\n'
                                       '#include "script/core/KrellRunTime.h"\n'
                                       '#include "rtl/SysUtils.h"\n'
                                       '#include "script/scripter/KrellBaseScripter.h"\n'
                                       '#include "KrellBaseScripter.h"\n'
                                       '#include <vector>\n'
                                       '#include "Generated.inc"\n'},
             []),
            ("compiler and machine stand beside each other",
             {"script/compiler/B.cpp": '#include "rtl/SysUtils.h"\n#include "script/machine/KrellHandlers.h"\n'},
             ['script/compiler/B.cpp:2: script/compiler includes "script/machine/KrellHandlers.h" of '
              'script/machine, which is not below it']),
            ("the core reaches up",
             {"script/core/C.h": '  #  include "script/scripter/KrellBaseScripter.h"\n'},
             ['script/core/C.h:1: script/core includes "script/scripter/KrellBaseScripter.h" of script/scripter, '
              'which is not below it']),
            ("the script folders use the run-time layer alone",
             {"script/core/D.cpp": '#include "engine/base/Vectors.h"\n#include "rtl/graphics/Graphics.h"\n'},
             ['script/core/D.cpp:1: script/core includes "engine/base/Vectors.h" of engine/base, which is not '
              'below it',
              'script/core/D.cpp:2: script/core includes "rtl/graphics/Graphics.h" of rtl/graphics, which is not '
              'below it']),
            ("a relative include that climbs into another folder",
             {"rtl/E.cpp": '#include "../engine/base/Vectors.h"\n'},
             ['rtl/E.cpp:1: rtl includes "../engine/base/Vectors.h" of engine/base, which is not below it']),
            ("a subfolder belongs to the folder the table names",
             {"ide/shell/F.cpp": '#include "script/scripter/KrellBaseScripter.h"\n'},
             []),
            ("Qt and OpenGL headers only where the layers that bring them are below",
             {"script/machine/H.cpp": '#include <QtCore/QString>\n#include <GL/gl.h>\n#include <queue>\n',
              "engine/base/I.cpp": '#include <EGL/egl.h>\n#include <QWidget>\n',
              "player/J.cpp": '#include <QWidget>\n#include <GL/gl.h>\n',
              "forms/K.cpp": '#include <QWidget>\n',
              "forms/qt/L.cpp": '#include <QWidget>\n#include "forms/K.h"\n',
              "forms/K.h": '#include "forms/qt/L.h"\n',
              "forms/qt/L.h": ""},
             ['engine/base/I.cpp:2: engine/base includes <QWidget>, but Qt is for forms/qt and the layers over it',
              'forms/K.cpp:1: forms includes <QWidget>, but Qt is for forms/qt and the layers over it',
              'forms/K.h:1: forms includes "forms/qt/L.h" of forms/qt, which is not below it',
              'script/machine/H.cpp:1: script/machine includes <QtCore/QString>, but Qt is for forms/qt and the '
              'layers over it',
              'script/machine/H.cpp:2: script/machine includes <GL/gl.h>, but OpenGL is for engine/base and the '
              'layers over it']),
            ("a folder the table does not name",
             {"audio/G.cpp": '#include "rtl/SysUtils.h"\n'},
             ["audio/G.cpp: folder 'audio' has no place in the layer table"]),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                self.assertEqual(findings_of({**headers, **files}), expected)

    def test_the_table_is_acyclic_and_names_only_its_own_folders(self):
        for folder, below in check_include_layers.LAYERS.items():
            for b in below:
                self.assertIn(b, check_include_layers.LAYERS, folder)
                self.assertNotIn(folder, check_include_layers.reachable(b), f"{folder} and {b} form a cycle")


if __name__ == "__main__":
    unittest.main()
