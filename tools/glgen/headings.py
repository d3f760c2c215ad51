"""The script declarations of the OpenGL 1.1 commands (from the Khronos registry's gl.xml) and the GLU routines
(from GL/glu.h), with the C signature each is called through.

Scalar types are written as the T-prefixed aliases (TGLenum, TGLfloat ...), pointers to scalars as PGLfloat,
PGLint ..., untyped data as Pointer, GLU objects as PGLUquadric, PGLUtesselator, PGLUnurbs, and GLU matrices and
viewports as const parameters of TMatrix4d, TMatrix4f, TVector4i and TVector3d. Consecutive parameters of one type
share it ("x, y, width, height: TGLdouble"). A few declarations are the binding's own and stand in OVERRIDES.

Each output line is one X-macro call:
  VX_GL11_ROUTINE(Name, "declaration")
  VX_GLU_ROUTINE(Name, "declaration")
OpenGL 1.1 commands come in alphabetical order, GLU routines in the binding's order.
"""
import re
import xml.etree.ElementTree as ET

GL_SUFFIX = "; stdcall; external opengl32;"
GLU_SUFFIX = "; stdcall; external glu32;"

# Declarations that differ from the pattern.
OVERRIDES = {
    "glAccum": "procedure glAccum(op: TGLuint; value: TGLfloat)",
    "glAreTexturesResident": "function glAreTexturesResident(n: TGLsizei; Textures: PGLuint; residences: PGLboolean): "
    "TGLboolean",
    "glGetPointerv": "procedure glGetPointerv(pname: TGLenum; var params)",
    "gluPickMatrix": "procedure gluPickMatrix(x, y, width, height: TGLdouble; const viewport: TVector4i)",
    "gluQuadricCallback": "procedure gluQuadricCallback(quadObject: PGLUquadric; which: TGLenum; fn: "
    "TGLUQuadricErrorProc)",
    "gluNurbsCallback": "procedure gluNurbsCallback(nobj: PGLUnurbs; which: TGLenum; fn: TGLUNurbsErrorProc)",
    "gluTessCallback": "procedure gluTessCallback(tess: PGLUtesselator; which: TGLenum; fn: Pointer)",
}

PASCAL_RESERVED = {"type", "end", "in", "object", "string", "array", "set", "file", "label", "program", "unit",
                   "begin", "do", "to", "of", "or", "and", "not", "mod", "div", "with", "var", "const", "function",
                   "procedure", "record", "case", "then", "else", "repeat", "until", "while", "for", "goto", "nil",
                   "packed", "downto", "if", "shl", "shr", "xor", "inline", "interface", "implementation", "uses"}

GLU_OBJECTS = {"GLUquadric": "PGLUquadric", "GLUtesselator": "PGLUtesselator", "GLUnurbs": "PGLUnurbs",
               "GLUquadricObj": "PGLUquadric", "GLUtesselatorObj": "PGLUtesselator", "GLUnurbsObj": "PGLUnurbs"}


def ParamName(name):
    return "a" + name[0].upper() + name[1:] if name.lower() in PASCAL_RESERVED else name


def TypeText(ctype, name, isGlu):
    """The script type of a C parameter type ("const GLfloat *"), and whether it is a const matrix/vector."""
    t = " ".join(ctype.replace("*", " * ").split())
    stars = t.count("*")
    base = t.replace("const", "").replace("*", "").strip()
    if isGlu and stars == 1 and base in ("GLdouble", "GLfloat", "GLint"):
        lower = name.lower()
        if lower in ("model", "modelmatrix", "proj", "projmatrix", "perspective"):
            return ("TMatrix4d" if base == "GLdouble" else "TMatrix4f"), True
        if lower in ("view", "viewport"):
            return "TVector4i", True
        if lower == "location":
            return "TVector3d", True
    if base in GLU_OBJECTS and stars == 1:
        return GLU_OBJECTS[base], False
    if stars == 0:
        return "T" + base if base.startswith("GL") else base, False
    if base in ("void", "GLvoid"):
        return "Pointer", False
    if stars == 1 and base.startswith("GL"):
        return "P" + base, False
    raise SystemExit(f"glgen: no script type for {ctype}")


def Declaration(name, ret, params, isGlu):
    """params: [(C type, name)]; ret: the C result type."""
    groups = []
    for ctype, pname in params:
        text, isConst = TypeText(ctype, pname, isGlu)
        key = ("const " if isConst else "") + text
        if groups and groups[-1][0] == key:
            groups[-1][1].append(ParamName(pname))
        else:
            groups.append((key, [ParamName(pname)]))
    args = "; ".join(
        (key[:6] if key.startswith("const ") else "") + ", ".join(names) + ": " + key.removeprefix("const ")
        for key, names in groups)
    head = ("procedure " if ret.strip() == "void" else "function ") + name
    if args:
        head += "(" + args + ")"
    if ret.strip() != "void":
        head += ": " + TypeText(ret, "", isGlu)[0]
    return head


def Gl11Commands(registryFolder):
    root = ET.parse(f"{registryFolder}/gl.xml").getroot()
    wanted = []
    for f in root.iter("feature"):
        if f.get("api") == "gl" and f.get("name") in ("GL_VERSION_1_0", "GL_VERSION_1_1"):
            for r in f.findall("require"):
                wanted += [c.get("name") for c in r.findall("command")]
    commands = {}
    for c in root.find("commands").findall("command"):
        proto = c.find("proto")
        name = proto.find("name").text
        if name not in wanted:
            continue
        ret = "".join(proto.itertext())[: -len(name)].strip()
        params = []
        for p in c.findall("param"):
            pname = p.find("name").text
            params.append(("".join(p.itertext())[: -len(pname)].strip(), pname))
        commands[name] = (ret, params)
    if len(commands) != 336:
        raise SystemExit(f"glgen: {len(commands)} OpenGL 1.1 commands, not 336")
    return commands


GLU_PROTO_RE = re.compile(r"^GLAPI\s+([^#;()]+?)\s*GLAPIENTRY\s+(\w+)\s*\(([^;]*?)\)\s*;", re.M)


def GluRoutines(gluHeader, names):
    with open(gluHeader, encoding="utf-8") as f:
        text = f.read()
    found = {}
    for m in GLU_PROTO_RE.finditer(text):
        ret, name, params = m.group(1), m.group(2), " ".join(m.group(3).split())
        plist = []
        if params not in ("", "void"):
            for p in params.split(","):
                p = p.strip()
                pm = re.match(r"(.*?)(\w+)\s*$", p)
                plist.append((pm.group(1).strip(), pm.group(2)))
        found[name] = (ret, plist)
    return [(n, found[n]) for n in names]


def Write(registryFolder, gluHeader, gluNames, path):
    lines = ["// Generated by tools/glgen from the Khronos XML registry and GL/glu.h; do not edit.",
             "// Regenerate with tools/glgen/glgen.py --headings <registry folder> <GL/glu.h> <this file>."]
    for name, (ret, params) in sorted(Gl11Commands(registryFolder).items()):
        text = OVERRIDES.get(name) or Declaration(name, ret, params, False)
        lines.append(f'VX_GL11_ROUTINE({name}, "{text}{GL_SUFFIX}")')
    for name, (ret, params) in GluRoutines(gluHeader, gluNames):
        text = OVERRIDES.get(name) or Declaration(name, ret, params, True)
        lines.append(f'VX_GLU_ROUTINE({name}, "{text}{GLU_SUFFIX}")')
    text = "\n".join(lines) + "\n"
    import os
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)
