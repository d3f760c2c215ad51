#!/usr/bin/env python3
"""Cases of the namespace-scope initialiser check: what it must report and what it must leave alone."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import check_static_init  # noqa: E402


def findings_in(code, name="Unit.cpp"):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, name), "w") as f:
            f.write(code)
        return [f"{f.line}: {f.message}" for f in check_static_init.check([folder])]


# Each snippet holds one offender, on the line given; the text names what it found.
OFFENDERS = [
    ("namespace vx {\nnamespace {\nconst bool registered = (RegisterClass(TFoo::StaticClass()), true);\n}\n}\n",
     3, "'registered' runs code when the program starts (RegisterClass, TFoo::StaticClass)"),
    ("const bool mapped = [] {\n    Map();\n    return true;\n}();\n", 1, "'mapped' runs code when the program starts "
                                                                      "(an immediately invoked lambda)"),
    ("[[maybe_unused]] static const bool probed = (vSIMD = Probe(), true);\n", 1,
     "'[[maybe_unused]] static probed' runs code"),
    ("struct {\n    int a;\n} point = MakePoint();\n", 1, "'point' runs code when the program starts (MakePoint)"),
    ("namespace {\nstruct TUnit {\n    TUnit() { Start(); }\n    ~TUnit() { Stop(); }\n} vUnit;\n}\n", 2,
     "object 'vUnit' of class TUnit"),
    ("class TManager {\npublic:\n    TManager();\n};\nTManager vManager;\n", 5, "object 'vManager' of class TManager"),
    ("class TManager {\npublic:\n    explicit TManager(int n);\n};\nstatic TManager vManager(3);\n", 5,
     "object 'vManager' of class TManager"),
    ("using TThreadID = unsigned;\nconst TThreadID MainThreadID = GetCurrentThreadID();\n", 2,
     "'MainThreadID' runs code when the program starts (GetCurrentThreadID)"),
    ("#define VX_REGISTER(T) \\\n    static const bool registered##T = (RegisterClass(T::StaticClass()), true);\n", 1,
     "macro VX_REGISTER"),
    ("namespace a {\nnamespace b {\nint x = Compute();\n}\n}\n", 3, "'x' runs code when the program starts (Compute)"),
    ("TFoo* TBar::instance = MakeFoo();\n", 1, "'instance' runs code when the program starts (MakeFoo)"),
    ("inline const std::string name = BuildName();\n", 1, "'name' runs code when the program starts (BuildName)"),
    ("thread_local int depth = Depth();\n", 1, "'depth' runs code when the program starts (Depth)"),
    ("int Square(int x)\n{\n    return x * x;\n}\nconst int area = Square(3);\n", 5, "(Square)"),
]

# None of these does work when the program starts.
CLEAN = [
    "constexpr int Square(int x) { return x * x; }\nconstexpr int N = Square(3);\nconst int M = Square(4);\n",
    "class Variant {\npublic:\n    constexpr Variant() noexcept {}\n    ~Variant();\n};\n"
    "constinit const Variant Unassigned;\nextern const Variant Unassigned;\n",
    "int Count();\nint Square(int x)\n{\n    static int calls = Count();\n    return x * x + calls;\n}\n",
    "class TManager {\npublic:\n    TManager();\n};\nTManager* vManager = nullptr;\nTManager& Manager();\n",
    "const char* const Message = \"A class named %s\";\nconst char* const Hint = \"(Register(), true)\";\n"
    "// const bool x = (Register(), true);\n/* [[maybe_unused]] static const bool y = (f(), true); */\n",
    "std::vector<std::string> names;\nconst std::vector<std::string> Keywords = {\"AND\", \"ARRAY\"};\n"
    "std::mutex lock;\nstd::atomic<int> counter{0};\nconst int table[] = {1, 2, 3};\n",
    "void Register();\nvoid Register()\n{\n    RegisterClass(TFoo::StaticClass());\n}\n",
    "class TManager {\npublic:\n    TManager();\n    ~TManager();\n\nprivate:\n    int a_, b_;\n};\n"
    "TManager::TManager() : a_(Make()), b_{Other()}\n{\n    Start();\n}\nTManager::~TManager() = default;\n",
    "struct TPoint {\n    int x, y;\n} origin = {0, 0};\n",
    "void (*handler)() = [] { Work(); };\nthread_local void (*glFoo)(int) = nullptr;\n",
    "auto Run() -> int\n{\n    return Go();\n}\nbool operator==(const A& a, const B& b)\n{\n    return Equal(a, b);\n}\n",
    "template <class T> T* Make()\n{\n    return new T();\n}\n",
    "int Compute(int a, int b);\nVX_DECLARE_EXCEPTION(EFoo, Exception, \"\")\nvoid f();\n",
    "const auto Mask = static_cast<unsigned>(sizeof(int) * 8);\nstatic const EGLContext vNone = EGL_NO_CONTEXT;\n",
    "#define VX_CLASS(Name, Base) \\\n    static TClass StaticClass() \\\n    { \\\n"
    "        static const TClassInfo info = Describe<Name>(#Name); \\\n        return &info; \\\n    }\n",
    "class TObject {\npublic:\n    TObject() = default;\n    virtual ~TObject();\n};\n"
    "class TItem : public TObject {\n    VX_CLASS(TItem, TObject)\npublic:\n    static int Count() { return 1; }\n};\n",
]


class CheckStaticInit(unittest.TestCase):
    def test_reports_each_offender_once_with_its_line(self):
        for code, line, text in OFFENDERS:
            with self.subTest(code=code):
                found = findings_in(code)
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(f"{line}: "), found)
                self.assertIn(text, found[0])

    def test_leaves_data_functions_and_constant_initialisation_alone(self):
        for code in CLEAN:
            with self.subTest(code=code):
                self.assertEqual(findings_in(code), [])

    def test_headers_are_read_too_and_the_exit_status_tells(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "sub"))
            with open(os.path.join(folder, "sub", "Unit.h"), "w") as f:
                f.write("inline const bool started = (Start(), true);\n")
            with open(os.path.join(folder, "Clean.cpp"), "w") as f:
                f.write("int x = 0;\n")
            self.assertEqual(check_static_init.main(["check", folder]), 1)
            os.remove(os.path.join(folder, "sub", "Unit.h"))
            self.assertEqual(check_static_init.main(["check", folder]), 0)


if __name__ == "__main__":
    unittest.main()
