#!/usr/bin/env python3
"""Builds the engine's OpenGL tables from the system's GL headers.

Writes two files into the output folder:
  OpenGL1xTokens.inc   one constant per GL/GLU token (value as the header gives it)
  OpenGL1xEntries.inc  one X-macro line per entry point:
                         VX_GL11_ENTRY(Ret, Name, (typed parameters), (argument names))
                         VX_GLEXT_ENTRY(Ret, Name, (typed parameters), (argument names))
                         VX_GLU_ENTRY(Ret, Name, (typed parameters), (argument names))
The engine's headers never include the system headers themselves: their feature macros carry the names
of the engine's capability flags.

usage: glgen.py <GL include folder> <output folder>
       glgen.py --tokens <Khronos XML registry folder> <GL/glu.h> <output file>
       glgen.py --headings <Khronos XML registry folder> <GL/glu.h> <output file>
The second form writes the script binding's token table (see tokentable.py), which is checked in; CI
regenerates it and compares. The third writes the script declarations of the OpenGL 1.1 and GLU routines
(see headings.py), checked in and compared likewise.
"""
import os
import re
import sys

# Extension and version blocks of glext.h whose entry points the engine loads per thread, in loading order.
EXT_BLOCKS = """
GL_VERSION_1_2 GL_VERSION_1_3 GL_VERSION_1_4 GL_VERSION_1_5 GL_VERSION_2_0 GL_VERSION_2_1 GL_VERSION_3_0
GL_ARB_multitexture GL_ARB_transpose_matrix GL_ARB_multisample GL_ARB_texture_compression GL_ARB_point_parameters
GL_ARB_vertex_blend GL_ARB_matrix_palette GL_ARB_window_pos GL_ARB_vertex_program GL_ARB_fragment_program
GL_ARB_vertex_buffer_object GL_ARB_occlusion_query GL_ARB_shader_objects GL_ARB_vertex_shader GL_ARB_draw_buffers
GL_ARB_color_buffer_float GL_ARB_draw_instanced GL_ARB_framebuffer_object GL_ARB_geometry_shader4
GL_ARB_instanced_arrays GL_ARB_map_buffer_range GL_ARB_texture_buffer_object GL_ARB_vertex_array_object
GL_EXT_vertex_array GL_WIN_swap_hint GL_EXT_blend_color GL_EXT_polygon_offset GL_EXT_texture3D GL_EXT_subtexture
GL_EXT_copy_texture GL_EXT_texture_object GL_SGIS_multisample GL_EXT_blend_minmax GL_EXT_paletted_texture
GL_EXT_index_material GL_EXT_index_func GL_EXT_compiled_vertex_array GL_EXT_draw_range_elements
GL_EXT_secondary_color GL_EXT_multi_draw_arrays GL_EXT_fog_coord GL_EXT_blend_func_separate
GL_NV_vertex_array_range GL_NV_register_combiners GL_MESA_resize_buffers GL_3DFX_tbuffer GL_EXT_multisample
GL_SGIS_texture_color_mask GL_NV_fence GL_NV_vertex_program GL_NV_occlusion_query GL_NV_point_sprite
GL_EXT_stencil_two_side GL_ATI_draw_buffers GL_EXT_depth_bounds_test GL_EXT_blend_equation_separate
GL_EXT_framebuffer_object GL_EXT_stencil_clear_tag GL_EXT_framebuffer_blit GL_EXT_framebuffer_multisample
GL_EXT_timer_query GL_EXT_gpu_program_parameters GL_EXT_geometry_shader4 GL_EXT_gpu_shader4 GL_EXT_draw_instanced
GL_EXT_texture_buffer_object GL_EXT_draw_buffers2 GL_NV_transform_feedback GL_EXT_bindable_uniform
GL_EXT_texture_integer GL_NV_conditional_render GL_EXT_transform_feedback
""".split()

# The GLU routines the engine binds.
GLU_NAMES = """
gluErrorString gluGetString gluOrtho2D gluPerspective gluPickMatrix gluLookAt gluProject gluUnProject gluScaleImage
gluBuild1DMipmaps gluBuild2DMipmaps gluNewQuadric gluDeleteQuadric gluQuadricNormals gluQuadricTexture
gluQuadricOrientation gluQuadricDrawStyle gluCylinder gluDisk gluPartialDisk gluSphere gluQuadricCallback gluNewTess
gluDeleteTess gluTessBeginPolygon gluTessBeginContour gluTessVertex gluTessEndContour gluTessEndPolygon
gluTessProperty gluTessNormal gluTessCallback gluGetTessProperty gluNewNurbsRenderer gluDeleteNurbsRenderer
gluBeginSurface gluBeginCurve gluEndCurve gluEndSurface gluBeginTrim gluEndTrim gluPwlCurve gluNurbsCurve
gluNurbsSurface gluLoadSamplingMatrices gluNurbsProperty gluGetNurbsProperty gluNurbsCallback gluBeginPolygon
gluNextContour gluEndPolygon
""".split()

TOKEN_RE = re.compile(r"^#define\s+(GLU?_[A-Z0-9_]+)\s+(0x[0-9A-Fa-f]+|\d+)(u|ull|ULL)?\s*$")
GUARD_RE = re.compile(r"^GLU?_VERSION_\d_\d$")
PROTO_RE = re.compile(r"GLAPI\s+(.+?)\s*(?:GLAPIENTRY|APIENTRY)\s+(\w+)\s*\((.*?)\)\s*;", re.S)


def Read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def Tokens(texts):
    seen = {}
    for text in texts:
        for line in text.splitlines():
            m = TOKEN_RE.match(line.strip())
            if not m or GUARD_RE.match(m.group(1)) or m.group(1) in seen:
                continue
            name, value, suffix = m.groups()
            wide = (suffix or "").lower() == "ull" or int(value, 0) > 0xFFFFFFFF
            seen[name] = ("unsigned long long" if wide else "GLenum", value)
    return seen


def SplitParams(params):
    """(typed parameters, argument names) with every parameter renamed a0, a1, ..."""
    params = " ".join(params.replace("_GLUfuncptr", "TGLUCallback").split())
    if params in ("", "void"):
        return "()", "()"
    typed, names = [], []
    for i, p in enumerate(params.split(",")):
        p = p.strip()
        array = re.search(r"\[\s*\d*\s*\]$", p)
        if array:
            p = p[: array.start()].strip()
        m = re.match(r"^(.*?[\s\*])(\w+)$", p)
        base = p
        if m and m.group(1).strip() not in ("", "const") and m.group(2) not in ("GLenum", "GLint", "GLuint"):
            base = m.group(1).strip()
        if array:
            base += " *"
        base = base.replace(" *", "*").replace("GLvoid", "void")
        typed.append("%s a%d" % (base, i))
        names.append("a%d" % i)
    return "(" + ", ".join(typed) + ")", "(" + ", ".join(names) + ")"


def Prototypes(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = "\n".join(l for l in text.splitlines() if not l.lstrip().startswith("#"))
    result = {}
    for m in PROTO_RE.finditer(text):
        ret, name, params = m.groups()
        ret = " ".join(ret.split()).replace("GLvoid", "void").replace(" *", "*")
        result.setdefault(name, (ret, params))
    return result


def Blocks(text):
    """name -> body of each `#ifndef NAME / #define NAME 1 ... #endif /* NAME */` block."""
    blocks = {}
    for m in re.finditer(r"^#ifndef (\w+)\n#define \1 1\n(.*?)^#endif /\* \1 \*/", text, re.S | re.M):
        blocks.setdefault(m.group(1), m.group(2))
    return blocks


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--tokens":
        sys.dont_write_bytecode = True  # nothing written beside the sources
        import tokentable

        tokentable.Write(tokentable.Build(sys.argv[2], sys.argv[3]), sys.argv[4])
        return
    if len(sys.argv) == 5 and sys.argv[1] == "--headings":
        sys.dont_write_bytecode = True
        import headings

        headings.Write(sys.argv[2], sys.argv[3], GLU_NAMES, sys.argv[4])
        return
    include, out = sys.argv[1], sys.argv[2]
    gl, glext, glu = (Read(os.path.join(include, n)) for n in ("gl.h", "glext.h", "glu.h"))
    os.makedirs(out, exist_ok=True)

    lines = ["// Generated by tools/glgen/glgen.py from the system's GL headers. Do not edit."]
    for name, (ctype, value) in Tokens([gl, glext, glu]).items():
        lines.append("inline constexpr %s %s = %s;" % (ctype, name, value))
    WriteIfChanged(os.path.join(out, "OpenGL1xTokens.inc"), lines)

    entries = ["// Generated by tools/glgen/glgen.py from the system's GL headers. Do not edit."]
    core = gl[: gl.index(" * OpenGL 1.2")]
    done = set()
    for name, (ret, params) in Prototypes(core).items():
        typed, args = SplitParams(params)
        entries.append("VX_GL11_ENTRY(%s, %s, %s, %s)" % (ret, name, typed, args))
        done.add(name)
    blocks = Blocks(glext)
    for block in EXT_BLOCKS:
        body = blocks.get(block)
        if body is None:
            continue
        for name, (ret, params) in Prototypes(body).items():
            if name in done:
                continue
            typed, args = SplitParams(params)
            entries.append("VX_GLEXT_ENTRY(%s, %s, %s, %s)" % (ret, name, typed, args))
            done.add(name)
    gluProtos = Prototypes(glu)
    for name in GLU_NAMES:
        ret, params = gluProtos[name]
        typed, args = SplitParams(params)
        entries.append("VX_GLU_ENTRY(%s, %s, %s, %s)" % (ret, name, typed, args))
    WriteIfChanged(os.path.join(out, "OpenGL1xEntries.inc"), entries)


def WriteIfChanged(path, lines):
    text = "\n".join(lines) + "\n"
    if os.path.exists(path) and Read(path) == text:
        return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
