"""The script binding's OpenGL token table.

Values come from the Khronos XML registry (gl.xml, glx.xml, wgl.xml), GLU tokens from GL/glu.h. Tokens come in
twelve sections: the two library names, the OpenGL versions 1.1 to 3.0, the ARB extensions, the EXT and vendor
extensions, GLU and GLX. A version or extension contributes its tokens in the registry's order, skipping names
an earlier one has emitted. The registry has grown since the binding's token set was fixed: the adjustment
tables below name the tokens it added to old extensions and the historic names it no longer lists, so that
every section keeps its count and its first and last names; the generator stops when one does not.

Each output line is one X-macro call:
  VX_GL_INT(section, "NAME", value)      integer token (32-bit signed)
  VX_GL_FLOAT(section, "NAME", value)    the all-ones tokens, which do not fit the signed range
  VX_GL_STRING(section, "NAME", "text")  string constants
  VX_GL_EXTENDED(section, "NAME", value) passed to the Extended entry, which registers nothing
section is the registration section, 1 to 6.
"""
import re
import xml.etree.ElementTree as ET

APIS = (None, "gl", "glx", "wgl")

ARB_EXTENSIONS = """
GL_ARB_multitexture GL_ARB_transpose_matrix WGL_ARB_buffer_region GL_ARB_multisample+GLX_ARB_multisample+WGL_ARB_multisample
GL_ARB_texture_cube_map WGL_ARB_pixel_format+WGL_ARB_make_current_read WGL_ARB_pbuffer GL_ARB_texture_compression
GL_ARB_texture_border_clamp GL_ARB_point_parameters GL_ARB_vertex_blend GL_ARB_matrix_palette GL_ARB_texture_env_combine
GL_ARB_texture_env_dot3 WGL_ARB_render_texture GL_ARB_texture_mirrored_repeat GL_ARB_depth_texture GL_ARB_shadow
GL_ARB_shadow_ambient GL_ARB_vertex_program GL_ARB_fragment_program GL_ARB_vertex_buffer_object GL_ARB_occlusion_query
GL_ARB_shader_objects GL_ARB_vertex_shader GL_ARB_fragment_shader GL_ARB_shading_language_100 GL_ARB_point_sprite
GL_ARB_draw_buffers GL_ARB_texture_rectangle GL_ARB_color_buffer_float+WGL_ARB_pixel_format_float+GLX_ARB_fbconfig_float
GL_ARB_half_float_pixel GL_ARB_texture_float GL_ARB_pixel_buffer_object GL_ARB_depth_buffer_float GL_ARB_framebuffer_object
GL_ARB_framebuffer_sRGB+GLX_ARB_framebuffer_sRGB+WGL_ARB_framebuffer_sRGB GL_ARB_geometry_shader4 GL_ARB_half_float_vertex
GL_ARB_instanced_arrays GL_ARB_map_buffer_range GL_ARB_texture_buffer_object GL_ARB_texture_compression_rgtc
GL_ARB_texture_rg GL_ARB_vertex_array_object WGL_ARB_create_context
""".split()

# ARB extensions that OpenGL 3.0 absorbed: their unsuffixed tokens stand in the ARB section, not in 3.0's.
ABSORBED_BY_3_0 = """
GL_ARB_depth_buffer_float GL_ARB_framebuffer_object GL_ARB_framebuffer_sRGB GL_ARB_half_float_vertex
GL_ARB_map_buffer_range GL_ARB_texture_compression_rgtc GL_ARB_texture_rg GL_ARB_vertex_array_object
""".split()

EXT_EXTENSIONS = """
GL_EXT_texture_rectangle GL_EXT_abgr GL_EXT_blend_color GL_EXT_polygon_offset GL_EXT_texture GL_EXT_texture3D
GL_EXT_histogram GL_EXT_convolution GL_SGI_color_matrix GL_EXT_texture_object GL_EXT_packed_pixels GL_SGIS_texture_lod
GL_SGIS_multisample GL_EXT_rescale_normal GL_SGIS_generate_mipmap GL_SGIX_shadow GL_SGIS_texture_edge_clamp
GL_SGIS_texture_border_clamp GL_EXT_blend_minmax+GL_EXT_blend_subtract GLU_EXT_object_space_tess GL_EXT_paletted_texture
GL_EXT_clip_volume_hint GL_SGIX_shadow_ambient GL_EXT_compiled_vertex_array GLU_EXT_nurbs_tessellator GL_IBM_rasterpos_clip
GL_EXT_draw_range_elements GL_EXT_bgra GL_HP_occlusion_test GL_EXT_shared_texture_palette GL_EXT_separate_specular_color
GL_EXT_secondary_color GL_EXT_fog_coord GL_EXT_texture_env_combine GL_EXT_blend_func_separate GL_EXT_texture_cube_map
GL_EXT_stencil_wrap GL_NV_texgen_reflection GL_EXT_texture_lod_bias GL_EXT_texture_filter_anisotropic
GL_NV_light_max_exponent GL_NV_vertex_array_range GL_NV_register_combiners GL_NV_fog_distance GL_NV_texture_env_combine4
GL_EXT_texture_compression_s3tc GL_3DFX_texture_compression_FXT1 GL_3DFX_multisample GL_EXT_multisample+WGL_EXT_multisample
GL_SGIS_texture_color_mask GL_EXT_texture_env_dot3 GL_ATI_texture_mirror_once GL_NV_fence GL_NV_texture_rectangle
GL_NV_vertex_array_range2 GL_NV_vertex_program GL_NV_multisample_filter_hint GL_NV_occlusion_query GL_NV_point_sprite
GL_EXT_stencil_two_side GL_ATI_draw_buffers GL_ATI_pixel_format_float+WGL_ATI_pixel_format_float GL_ATI_texture_float
GL_NV_float_buffer+WGL_NV_float_buffer+GLX_NV_float_buffer GL_EXT_depth_bounds_test GL_EXT_texture_mirror_clamp
GL_EXT_blend_equation_separate GL_EXT_pixel_buffer_object GL_EXT_framebuffer_object GL_EXT_packed_depth_stencil
GL_EXT_stencil_clear_tag GL_EXT_texture_sRGB GL_EXT_framebuffer_blit GL_EXT_framebuffer_multisample GL_EXT_timer_query
GL_EXT_geometry_shader4 GL_EXT_gpu_shader4 GL_EXT_packed_float+WGL_EXT_pixel_format_packed_float+GLX_EXT_fbconfig_packed_float
GL_EXT_texture_array GL_EXT_texture_buffer_object GL_EXT_texture_compression_latc GL_EXT_texture_compression_rgtc
GL_EXT_texture_shared_exponent GL_EXT_framebuffer_sRGB+GLX_EXT_framebuffer_sRGB+WGL_EXT_framebuffer_sRGB
GL_NV_transform_feedback GL_EXT_bindable_uniform GL_EXT_texture_integer GL_NV_conditional_render GL_EXT_transform_feedback
""".split()

# Tokens the registry lists for a version or extension that the binding's set does not hold (later additions).
DROPPED = {
    "GL_VERSION_1_5": ["GL_WEIGHT_ARRAY_BUFFER_BINDING"],
    "GL_VERSION_3_0": """GL_BUFFER_ACCESS_FLAGS GL_BUFFER_MAP_LENGTH GL_BUFFER_MAP_OFFSET GL_TEXTURE_RED_TYPE
        GL_TEXTURE_GREEN_TYPE GL_TEXTURE_BLUE_TYPE GL_TEXTURE_ALPHA_TYPE GL_TEXTURE_DEPTH_TYPE GL_TEXTURE_LUMINANCE_TYPE
        GL_TEXTURE_INTENSITY_TYPE""".split() + ["GL_COLOR_ATTACHMENT%d" % i for i in range(16, 32)],
    "GL_NV_transform_feedback": """GL_NEXT_BUFFER_NV GL_SKIP_COMPONENTS4_NV GL_SKIP_COMPONENTS3_NV GL_SKIP_COMPONENTS2_NV
        GL_SKIP_COMPONENTS1_NV""".split(),
    "GL_EXT_texture_array": ["GL_COMPARE_REF_DEPTH_TO_TEXTURE_EXT"],
    "GLX_ARB_fbconfig_float": ["GLX_RGBA_FLOAT_TYPE_ARB", "GLX_RGBA_FLOAT_BIT_ARB"],
    # The event codes and the pbuffer clobber event's fields: a script receives no X events.
    "GLX_VERSION_1_0": ["GLX_PbufferClobber", "GLX_BufferSwapComplete", "__GLX_NUMBER_EVENTS"],
    "GLX_VERSION_1_3": """GLX_PBUFFER_CLOBBER_MASK GLX_EVENT_MASK GLX_DAMAGED GLX_SAVED GLX_WINDOW GLX_PBUFFER
        GLX_PBUFFER_HEIGHT GLX_PBUFFER_WIDTH""".split(),
}

# Names the binding holds that the registry does not list under that version or extension, appended to it:
# (name, value) with the value derived from the registry's own tokens where one stands for it.
ADDED = {
    "GL_ARB_framebuffer_object": [(n, n) for n in """GL_TEXTURE_RED_TYPE GL_TEXTURE_GREEN_TYPE GL_TEXTURE_BLUE_TYPE
        GL_TEXTURE_ALPHA_TYPE GL_TEXTURE_DEPTH_TYPE GL_TEXTURE_LUMINANCE_TYPE GL_TEXTURE_INTENSITY_TYPE""".split()],
    "GL_ARB_geometry_shader4": [("GL_MAX_VARYING_COMPONENTS_ARB", "GL_MAX_VARYING_COMPONENTS")],
    "GLX_ARB_fbconfig_float": [("GLX_RGBA_FLOAT_TYPE", "GLX_RGBA_FLOAT_TYPE_ARB"),
                               ("GLX_RGBA_FLOAT_BIT", "GLX_RGBA_FLOAT_BIT_ARB")],
    "GL_EXT_texture_rectangle": [("GL_TEXTURE_RECTANGLE_EXT", "GL_TEXTURE_RECTANGLE_ARB"),
                                 ("GL_TEXTURE_BINDING_RECTANGLE_EXT", "GL_TEXTURE_BINDING_RECTANGLE_ARB"),
                                 ("GL_PROXY_TEXTURE_RECTANGLE_EXT", "GL_PROXY_TEXTURE_RECTANGLE_ARB"),
                                 ("GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT", "GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB")],
    # The combiner's sources and operands 3 to 7 under the combine extension's suffix.
    "GL_EXT_texture_env_combine": [("GL_SOURCE%d_RGB_EXT" % i, str(0x8580 + i)) for i in range(3, 8)]
    + [("GL_SOURCE%d_ALPHA_EXT" % i, str(0x8588 + i)) for i in range(3, 8)]
    + [("GL_OPERAND%d_RGB_EXT" % i, str(0x8590 + i)) for i in range(3, 8)]
    + [("GL_OPERAND%d_ALPHA_EXT" % i, str(0x8598 + i)) for i in range(3, 8)],
}

# Section names as the table lists them, with their registration section, count, first and last name.
SECTIONS = [
    ("names", 1, 2, "opengl32", "glu32"),
    ("1.1", 1, 529, "GL_NO_ERROR", "GL_DITHER"),
    ("1.2", 2, 116, "GL_UNSIGNED_BYTE_3_3_2", "GL_CONVOLUTION_BORDER_COLOR"),
    ("1.3", 2, 96, "GL_TEXTURE0", "GL_DOT3_RGBA"),
    ("1.4", 2, 39, "GL_BLEND_DST_RGB", "GL_COMPARE_R_TO_TEXTURE"),
    ("1.5", 2, 49, "GL_BUFFER_SIZE", "GL_SRC2_ALPHA"),
    ("2.0", 2, 84, "GL_BLEND_EQUATION_RGB", "GL_STENCIL_BACK_WRITEMASK"),
    ("2.1", 2, 23, "GL_CURRENT_RASTER_SECONDARY_COLOR", "GL_COMPRESSED_SLUMINANCE_ALPHA"),
    ("3.0", 2, 100, "GL_COMPARE_REF_TO_TEXTURE", "GL_QUERY_BY_REGION_NO_WAIT"),
    ("ARB", 3, 645, "GL_ACTIVE_TEXTURE_ARB", "ERROR_INVALID_VERSION_ARB"),
    ("EXT", 4, 804, "GL_TEXTURE_RECTANGLE_EXT", "GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH_EXT"),
    ("GLU", 5, 114, "GLU_INVALID_ENUM", "GLU_EDGE_FLAG"),
    ("GLX", 6, 104, "GLX_VERSION_1_1", "GLX_3DFX_FULLSCREEN_MODE_MESA"),
]

# The GLU 1.0 names, which close the GLU section.
GLU_COMPATIBILITY = """GLU_CW GLU_CCW GLU_INTERIOR GLU_EXTERIOR GLU_UNKNOWN GLU_BEGIN GLU_VERTEX GLU_END GLU_ERROR
    GLU_EDGE_FLAG""".split()

# Names the binding holds beside the token they repeat: placed right after it.
AFTER = {"GL_DOUBLE": "GL_DOUBLE_EXT"}

# Tokens whose value the registry gives as later OpenGL versions widened it, where the binding keeps the OpenGL 1.1
# value.
OVERRIDES = {"GL_ALL_ATTRIB_BITS": "0x000FFFFF"}

ALL_ONES = {"GL_CLIENT_ALL_ATTRIB_BITS", "GLX_DONT_CARE"}


class Registry:
    def __init__(self, folder):
        self.values, self.features, self.extensions = {}, {}, {}
        for name in ("gl.xml", "glx.xml", "wgl.xml"):
            root = ET.parse(f"{folder}/{name}").getroot()
            for block in root.iter("enums"):
                for e in block.findall("enum"):
                    if e.get("api") in APIS:
                        self.values.setdefault(e.get("name"), e.get("value"))
            for f in root.iter("feature"):
                if f.get("api") in APIS:
                    self.features[f.get("name")] = self.Enums(f)
            for x in root.iter("extension"):
                self.extensions[x.get("name")] = self.Enums(x)

    @staticmethod
    def Enums(element):
        names = []
        for r in element.findall("require"):
            if r.get("api") in APIS:
                names += [e.get("name") for e in r.findall("enum")]
        return names

    def Block(self, name):
        if name in self.features:
            return self.features[name]
        return self.extensions.get(name, [])


GLU_TOKEN_RE = re.compile(r"^#define\s+(GLU_[A-Za-z0-9_]+)\s+(\S+)\s*$")


def GluTokens(path):
    tokens = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = GLU_TOKEN_RE.match(line.strip())
            if m:
                tokens.append(m.groups())
    return tokens


def Build(registryFolder, gluHeader):
    reg = Registry(registryFolder)
    values = dict(reg.values)
    values.update(OVERRIDES)
    seen = set()
    sections = {s[0]: [] for s in SECTIONS}

    def Emit(section, name, value):
        if name in seen:
            return
        seen.add(name)
        sections[section].append((name, value))

    def EmitBlock(section, block, exclude=()):
        names = reg.Block(block)
        if block not in reg.features and block not in reg.extensions and block not in ADDED:
            raise SystemExit(f"glgen: the registry has no {block}")
        dropped = set(DROPPED.get(block, ())) | set(exclude)
        for n in names:
            if n not in dropped:
                Emit(section, n, values[n])
                if n in AFTER:
                    Emit(section, AFTER[n], values[n])
        for n, v in ADDED.get(block, ()):
            Emit(section, n, values.get(v, v))

    sections["names"] = [("opengl32", '"OpenGL32.dll"'), ("glu32", '"GLU32.dll"')]
    seen.update(("opengl32", "glu32"))
    for v in ("GL_VERSION_1_0", "GL_VERSION_1_1"):
        EmitBlock("1.1", v)
    EmitBlock("1.2", "GL_VERSION_1_2")
    EmitBlock("1.2", "GL_ARB_imaging")
    for sec, v in (("1.3", "GL_VERSION_1_3"), ("1.4", "GL_VERSION_1_4"), ("1.5", "GL_VERSION_1_5"),
                   ("2.0", "GL_VERSION_2_0"), ("2.1", "GL_VERSION_2_1")):
        EmitBlock(sec, v)
    absorbed = set()
    for x in ABSORBED_BY_3_0:
        absorbed |= set(reg.extensions[x])
    EmitBlock("3.0", "GL_VERSION_3_0", absorbed)
    for group in ARB_EXTENSIONS:
        for x in group.split("+"):
            EmitBlock("ARB", x)
    glu = GluTokens(gluHeader)
    gluNames = {n for n, _ in glu}
    gluExt = {"GLU_EXT_object_space_tess": [], "GLU_EXT_nurbs_tessellator": []}
    for n, v in glu:
        if n.endswith("_EXT") and n not in gluExt:
            key = "GLU_EXT_object_space_tess" if "OBJECT" in n else "GLU_EXT_nurbs_tessellator"
            gluExt[key].append((n, v))
    for group in EXT_EXTENSIONS:
        for x in group.split("+"):
            if x in gluExt:
                for n, v in gluExt[x]:
                    Emit("EXT", n, v)
            else:
                EmitBlock("EXT", x)
    for n, v in glu:
        # GLU 1.3 gave the NURBS tessellator and object-space names of the two extensions unsuffixed twins;
        # the binding holds the suffixed ones only.
        twin = n.replace("TEXTURE_COORD", "TEX_COORD") + "_EXT"
        if n.endswith("_EXT") or n in gluExt or twin in gluNames or n in GLU_COMPATIBILITY:
            continue
        if re.match(r"GLU_(VERSION_\d_\d|TRUE|FALSE)$", n):
            continue
        if n == "GLU_TESS_MAX_COORD":
            # Registered through the Extended entry, which drops it: the section counts it, scripts never see it.
            sections["GLU"].append((n, v))
            seen.add(n)
            continue
        Emit("GLU", n, values.get(v, v))
    gluValues = dict(glu)
    for n in GLU_COMPATIBILITY:
        Emit("GLU", n, gluValues[n])
    Glx(reg, values, Emit)
    # The version blocks of the binding open and close with these names; the registry files them elsewhere
    # in the same block.
    for name, _, _, first, last in SECTIONS:
        items = sections[name]
        for pinned, index in ((first, 0), (last, len(items))):
            at = next((i for i, (n, _) in enumerate(items) if n == pinned), None)
            if at is None:
                raise SystemExit(f"glgen: section {name} has no {pinned}")
            item = items.pop(at)
            items.insert(index if index == 0 else len(items), item)
    for name, _, count, first, last in SECTIONS:
        items = sections[name]
        if len(items) != count or items[0][0] != first or items[-1][0] != last:
            raise SystemExit(f"glgen: section {name} holds {len(items)} tokens {items[0][0]} .. {items[-1][0]}, "
                             f"not {count} {first} .. {last}")
    return sections


def Glx(reg, values, Emit):
    Emit("GLX", "GLX_VERSION_1_1", "1")
    Emit("GLX", "GLX_VERSION_1_2", "1")
    Emit("GLX", "GLX_VERSION_1_3", "1")
    Emit("GLX", "GLX_EXTENSION_NAME", '"GLX"')
    for v in ("GLX_VERSION_1_0", "GLX_VERSION_1_1", "GLX_VERSION_1_2", "GLX_VERSION_1_3"):
        for n in reg.features[v]:
            if n not in DROPPED.get(v, ()):
                Emit("GLX", n, values[n])
    Emit("GLX", "GLX_EXT_visual_info", "1")
    for x in ("GLX_EXT_visual_info", "GLX_EXT_visual_rating", "GLX_EXT_import_context"):
        for n in reg.extensions[x]:
            Emit("GLX", n, values[n])
    Emit("GLX", "GLX_3DFX_WINDOW_MODE_MESA", values.get("GLX_3DFX_WINDOW_MODE_MESA", "1"))
    Emit("GLX", "GLX_3DFX_FULLSCREEN_MODE_MESA", values.get("GLX_3DFX_FULLSCREEN_MODE_MESA", "2"))


def Write(sections, path):
    lines = ["// Generated by tools/glgen from the Khronos XML registry and GL/glu.h; do not edit.",
             "// Regenerate with tools/glgen/glgen.py --tokens <registry folder> <GL/glu.h> <this file>."]
    for name, reg, count, _, _ in SECTIONS:
        lines.append(f"// {name}: {count}")
        for n, v in sections[name]:
            if v.startswith('"'):
                lines.append(f'VX_GL_STRING({reg}, "{n}", {v})')
            elif n in ALL_ONES:
                lines.append(f'VX_GL_FLOAT({reg}, "{n}", 4294967295.0)')
            elif n == "GLU_TESS_MAX_COORD":
                lines.append(f'VX_GL_EXTENDED({reg}, "{n}", {v})')
            else:
                value = int(v, 0)
                if value > 0x7FFFFFFF:
                    raise SystemExit(f"glgen: {n} = {v} does not fit a signed 32-bit constant")
                lines.append(f'VX_GL_INT({reg}, "{n}", {value})')
    text = "\n".join(lines) + "\n"
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    import os
    os.replace(path + ".tmp", path)
