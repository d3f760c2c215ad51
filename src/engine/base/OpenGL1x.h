// OpenGL binding: every entry point as a pointer, the token constants, the per-thread capability flags and the
// OpenGL error check.
//
// The OpenGL 1.1 and GLU entry points are process-wide and loaded once by InitOpenGL; every later entry point
// is a thread_local pointer filled by ReadExtensions while a context is current. Whether a feature may be used
// is decided by the flags (from the version and extension strings), never by a non-null pointer. All entry
// points are fetched through one loader callback, which tests replace with a recording stub.
//
// The system's GL headers are never included here: their feature macros carry the flags' names. The tokens
// and prototypes come from tables generated from those headers at build time.
#pragma once

#include "rtl/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx {

using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLvoid = void;
using GLbyte = signed char;
using GLubyte = unsigned char;
using GLshort = short;
using GLushort = unsigned short;
using GLint = int;
using GLuint = unsigned int;
using GLsizei = int;
using GLfloat = float;
using GLclampf = float;
using GLdouble = double;
using GLclampd = double;
using GLchar = char;
using GLcharARB = char;
using GLhandleARB = unsigned int;
using GLhalfARB = unsigned short;
using GLhalfNV = unsigned short;
using GLintptr = std::ptrdiff_t;
using GLsizeiptr = std::ptrdiff_t;
using GLintptrARB = std::ptrdiff_t;
using GLsizeiptrARB = std::ptrdiff_t;
using GLint64 = std::int64_t;
using GLuint64 = std::uint64_t;
using GLint64EXT = std::int64_t;
using GLuint64EXT = std::uint64_t;
struct GLUnurbs;
struct GLUquadric;
struct GLUtesselator;
using TGLUCallback = void (*)();

// The engine's own names of the scalar types.
using TGLenum = GLenum;
using TGLboolean = GLboolean;
using TGLbitfield = GLbitfield;
using TGLbyte = GLbyte;
using TGLshort = GLshort;
using TGLint = GLint;
using TGLsizei = GLsizei;
using TGLubyte = GLubyte;
using TGLushort = GLushort;
using TGLuint = GLuint;
using TGLfloat = GLfloat;
using TGLclampf = GLclampf;
using TGLdouble = GLdouble;
using TGLclampd = GLdouble;

#include "OpenGL1xTokens.inc"

// ---- Entry points ----

#define VX_GL11_ENTRY(Ret, Name, Params, Args) extern Ret(*Name) Params;
#define VX_GLEXT_ENTRY(Ret, Name, Params, Args) extern thread_local Ret(*Name) Params;
#define VX_GLU_ENTRY(Ret, Name, Params, Args) extern Ret(*Name) Params;
#include "OpenGL1xEntries.inc"
#undef VX_GL11_ENTRY
#undef VX_GLEXT_ENTRY
#undef VX_GLU_ENTRY

// The window-system binding of the original platform has no counterpart here: its 21 extension slots stay nil
// and its flags False. wglGetProcAddress asks the loader; the other routines raise "not supported".
using TWGLEntry = void (*)();
#define VX_WGL_EXTENSION_SLOTS(X)   \
    X(wglCreateBufferRegionARB)     \
    X(wglDeleteBufferRegionARB)     \
    X(wglSaveBufferRegionARB)       \
    X(wglRestoreBufferRegionARB)    \
    X(wglGetExtensionsStringARB)    \
    X(wglGetPixelFormatAttribivARB) \
    X(wglGetPixelFormatAttribfvARB) \
    X(wglChoosePixelFormatARB)      \
    X(wglMakeContextCurrentARB)     \
    X(wglGetCurrentReadDCARB)       \
    X(wglCreatePbufferARB)          \
    X(wglGetPbufferDCARB)           \
    X(wglReleasePbufferDCARB)       \
    X(wglDestroyPbufferARB)         \
    X(wglQueryPbufferARB)           \
    X(wglBindTexImageARB)           \
    X(wglReleaseTexImageARB)        \
    X(wglSetPbufferAttribARB)       \
    X(wglCreateContextAttribsARB)   \
    X(wglSwapIntervalEXT)           \
    X(wglGetSwapIntervalEXT)
#define VX_DECLARE_WGL_SLOT(Name) extern thread_local TWGLEntry Name;
VX_WGL_EXTENSION_SLOTS(VX_DECLARE_WGL_SLOT)
#undef VX_DECLARE_WGL_SLOT
// wglAllocateMemoryNV and wglFreeMemoryNV belong to the vertex-array-range group and stay nil likewise.
extern thread_local TWGLEntry wglAllocateMemoryNV;
extern thread_local TWGLEntry wglFreeMemoryNV;

// The device-context id of the forms layer (32-bit, from its handle table), so both can be seen together.
using HDC = std::uint32_t;
using HGLRC = void*;
void* wglGetProcAddress(const char* name);
int wglCopyContext(HGLRC source, HGLRC destination, unsigned mask);
HGLRC wglCreateContext(HDC dc);
HGLRC wglCreateLayerContext(HDC dc, int layer);
int wglDeleteContext(HGLRC rc);
int wglDescribeLayerPlane(HDC dc, int pixelFormat, int layer, unsigned bytes, void* descriptor);
HGLRC wglGetCurrentContext();
HDC wglGetCurrentDC();
int wglGetLayerPaletteEntries(HDC dc, int layer, int start, int count, void* entries);
int wglMakeCurrent(HDC dc, HGLRC rc);
int wglRealizeLayerPalette(HDC dc, int layer, int realize);
int wglSetLayerPaletteEntries(HDC dc, int layer, int start, int count, const void* entries);
int wglShareLists(HGLRC rc1, HGLRC rc2);
int wglSwapLayerBuffers(HDC dc, unsigned planes);
unsigned wglSwapMultipleBuffers(unsigned count, const void* swaps);
int wglUseFontBitmapsA(HDC dc, unsigned first, unsigned count, unsigned listBase);
int wglUseFontBitmapsW(HDC dc, unsigned first, unsigned count, unsigned listBase);
int wglUseFontOutlinesA(HDC dc, unsigned first, unsigned count, unsigned listBase, float deviation, float extrusion,
                        int format, void* metrics);
int wglUseFontOutlinesW(HDC dc, unsigned first, unsigned count, unsigned listBase, float deviation, float extrusion,
                        int format, void* metrics);

// ---- Loading ----

// Looks up one entry point by its published name; nullptr when there is none.
using TGLProcLoader = void* (*)(const char* name);

// Replaces the loader (nullptr restores the system libraries and EGL) and reloads every entry point: the
// OpenGL 1.1 and GLU ones, and the calling thread's extension slots when that thread has read them before.
void SetGLProcLoader(TGLProcLoader loader);
TGLProcLoader GetGLProcLoader();

bool InitOpenGL();
// "OpenGL32.dll" and "GLU32.dll" stand for the system's OpenGL and GLU libraries.
bool InitOpenGLFromLibrary(const std::string& GLName, const std::string& GLUName);
bool IsOpenGLInitialized();
void CloseOpenGL();
bool LoadOpenGL();
bool LoadOpenGLFromLibrary(const std::string& GLName, const std::string& GLUName);
bool IsOpenGLLoaded();
void UnloadOpenGL();

void ReadExtensions();
void ReadWGLExtensions();
void ReadImplementationProperties();
void ReadWGLImplementationProperties();
// True when the calling thread has read its extension slots since it started or since the last loader change.
bool ExtensionsRead();

bool IsMesaGL();
bool IsOpenGLVersionMet(int MajorVersion, int MinorVersion);

// Helpers of the reads, public for their tests.
struct TGLVersion {
    int Major = 0;
    int Minor = 0;
    friend bool operator==(const TGLVersion&, const TGLVersion&) = default;
};
TGLVersion ParseVersionNumbers(const std::string& text);
bool VersionAtLeast(int major, int minor, int haveMajor, int haveMinor);
bool HasExtension(const std::string& name, const std::string& list);

// ---- Capability flags ----

// The 182 flags in their fixed order: X(Name, text sought in the extension list, kind).
#define VX_GL_FLAGS(X)                                                             \
    X(GL_VERSION_1_0, "", Version)                                                 \
    X(GL_VERSION_1_1, "", Version)                                                 \
    X(GL_VERSION_1_2, "", Version)                                                 \
    X(GL_VERSION_1_3, "", Version)                                                 \
    X(GL_VERSION_1_4, "", Version)                                                 \
    X(GL_VERSION_1_5, "", Version)                                                 \
    X(GL_VERSION_2_0, "", Version)                                                 \
    X(GL_VERSION_2_1, "", Version)                                                 \
    X(GL_VERSION_3_0, "", Version)                                                 \
    X(GLU_VERSION_1_1, "", Version)                                                \
    X(GLU_VERSION_1_2, "", Version)                                                \
    X(GLU_VERSION_1_3, "", Version)                                                \
    X(GL_ARB_color_buffer_float, "GL_ARB_color_buffer_float", GL)                  \
    X(GL_ARB_depth_buffer_float, "GL_ARB_depth_buffer_float", GL)                  \
    X(GL_ARB_depth_texture, "GL_ARB_depth_texture", GL)                            \
    X(GL_ARB_draw_buffers, "GL_ARB_draw_buffers", GL)                              \
    X(GL_ARB_draw_instanced, "GL_ARB_draw_instanced", GL)                          \
    X(GL_ARB_fragment_program, "GL_ARB_fragment_program", GL)                      \
    X(GL_ARB_fragment_program_shadow, "GL_ARB_fragment_program_shadow", GL)        \
    X(GL_ARB_fragment_shader, "GL_ARB_fragment_shader", GL)                        \
    X(GL_ARB_framebuffer_sRGB, "GL_ARB_framebuffer_sRGB", GL)                      \
    X(GL_ARB_geometry_shader4, "GL_ARB_geometry_shader4", GL)                      \
    X(GL_ARB_half_float_pixel, "GL_ARB_half_float_pixel", GL)                      \
    X(GL_ARB_half_float_vertex, "GL_ARB_half_float_vertex", GL)                    \
    X(GL_ARB_imaging, "GL_ARB_imaging", GL)                                        \
    X(GL_ARB_instanced_arrays, "GL_ARB_instanced_arrays", GL)                      \
    X(GL_ARB_map_buffer_range, "GL_ARB_map_buffer_range", GL)                      \
    X(GL_ARB_matrix_palette, "GL_ARB_matrix_palette", GL)                          \
    X(GL_ARB_multisample, " GL_ARB_multisample", GL)                               \
    X(GL_ARB_multitexture, "GL_ARB_multitexture", GL)                              \
    X(GL_ARB_occlusion_query, "GL_ARB_occlusion_query", GL)                        \
    X(GL_ARB_pixel_buffer_object, "GL_ARB_pixel_buffer_object", GL)                \
    X(GL_ARB_point_parameters, "GL_ARB_point_parameters", GL)                      \
    X(GL_ARB_point_sprite, "GL_ARB_point_sprite", GL)                              \
    X(GL_ARB_shading_language_100, "GL_ARB_shading_language_100", GL)              \
    X(GL_ARB_shadow, "GL_ARB_shadow", GL)                                          \
    X(GL_ARB_shadow_ambient, "GL_ARB_shadow_ambient", GL)                          \
    X(GL_ARB_shader_objects, "GL_ARB_shader_objects", GL)                          \
    X(GL_ARB_texture_border_clamp, "GL_ARB_texture_border_clamp", GL)              \
    X(GL_ARB_texture_buffer_object, "GL_ARB_texture_buffer_object", GL)            \
    X(GL_ARB_texture_compression, "GL_ARB_texture_compression", GL)                \
    X(GL_ARB_texture_compression_rgtc, "GL_ARB_texture_compression_rgtc", GL)      \
    X(GL_ARB_texture_cube_map, "GL_ARB_texture_cube_map", GL)                      \
    X(GL_ARB_texture_env_add, "GL_ARB_texture_env_add", GL)                        \
    X(GL_ARB_texture_env_combine, "GL_ARB_texture_env_combine", GL)                \
    X(GL_ARB_texture_env_crossbar, "GL_ARB_texture_env_crossbar", GL)              \
    X(GL_ARB_texture_env_dot3, "GL_ARB_texture_env_dot3", GL)                      \
    X(GL_ARB_texture_float, "GL_ARB_texture_float", GL)                            \
    X(GL_ARB_texture_mirrored_repeat, "GL_ARB_texture_mirrored_repeat", GL)        \
    X(GL_ARB_texture_non_power_of_two, "GL_ARB_texture_non_power_of_two", GL)      \
    X(GL_ARB_texture_rectangle, "GL_ARB_texture_rectangle", GL)                    \
    X(GL_ARB_texture_rg, "GL_ARB_texture_rg", GL)                                  \
    X(GL_ARB_transpose_matrix, "GL_ARB_transpose_matrix", GL)                      \
    X(GL_ARB_vertex_array_object, "GL_ARB_vertex_array_object", GL)                \
    X(GL_ARB_vertex_blend, "GL_ARB_vertex_blend", GL)                              \
    X(GL_ARB_vertex_buffer_object, "GL_ARB_vertex_buffer_object", GL)              \
    X(GL_ARB_vertex_program, "GL_ARB_vertex_program", GL)                          \
    X(GL_ARB_vertex_shader, "GL_ARB_vertex_shader", GL)                            \
    X(GL_ARB_window_pos, "GL_ARB_window_pos", GL)                                  \
    X(GL_3DFX_multisample, "GL_3DFX_multisample", GL)                              \
    X(GL_3DFX_tbuffer, "GL_3DFX_tbuffer", GL)                                      \
    X(GL_3DFX_texture_compression_FXT1, "GL_3DFX_texture_compression_FXT1", GL)    \
    X(GL_ATI_draw_buffers, "GL_ATI_draw_buffers", GL)                              \
    X(GL_ATI_texture_float, "GL_ATI_texture_float", GL)                            \
    X(GL_ATI_texture_mirror_once, "GL_ATI_texture_mirror_once", GL)                \
    X(GL_EXT_abgr, "GL_EXT_abgr", GL)                                              \
    X(GL_EXT_bgra, "GL_EXT_bgra", GL)                                              \
    X(GL_EXT_bindable_uniform, "GL_EXT_bindable_uniform", GL)                      \
    X(GL_EXT_blend_color, "GL_EXT_blend_color", GL)                                \
    X(GL_EXT_blend_equation_separate, "GL_EXT_blend_equation_separate", GL)        \
    X(GL_EXT_blend_func_separate, "GL_EXT_blend_func_separate", GL)                \
    X(GL_EXT_blend_logic_op, "GL_EXT_blend_logic_op", GL)                          \
    X(GL_EXT_blend_minmax, "GL_EXT_blend_minmax", GL)                              \
    X(GL_EXT_blend_subtract, "GL_EXT_blend_subtract", GL)                          \
    X(GL_EXT_Cg_shader, "GL_EXT_Cg_shader", GL)                                    \
    X(GL_EXT_clip_volume_hint, "GL_EXT_clip_volume_hint", GL)                      \
    X(GL_EXT_compiled_vertex_array, "GL_EXT_compiled_vertex_array", GL)            \
    X(GL_EXT_copy_texture, "GL_EXT_copy_texture", GL)                              \
    X(GL_EXT_depth_bounds_test, "GL_EXT_depth_bounds_test", GL)                    \
    X(GL_EXT_draw_buffers2, "GL_EXT_draw_buffers2", GL)                            \
    X(GL_EXT_draw_instanced, "GL_EXT_draw_instanced", GL)                          \
    X(GL_EXT_draw_range_elements, "GL_EXT_draw_range_elements", GL)                \
    X(GL_EXT_fog_coord, "GL_EXT_fog_coord", GL)                                    \
    X(GL_EXT_framebuffer_blit, "GL_EXT_framebuffer_blit", GL)                      \
    X(GL_EXT_framebuffer_multisample, "GL_EXT_framebuffer_multisample", GL)        \
    X(GL_EXT_framebuffer_object, "GL_EXT_framebuffer_object", GL)                  \
    X(GL_EXT_framebuffer_sRGB, "GL_EXT_framebuffer_sRGB", GL)                      \
    X(GL_EXT_geometry_shader4, "GL_EXT_geometry_shader4", GL)                      \
    X(GL_EXT_gpu_program_parameters, "GL_EXT_gpu_program_parameters", GL)          \
    X(GL_EXT_gpu_shader4, "GL_EXT_gpu_shader4", GL)                                \
    X(GL_EXT_multi_draw_arrays, "GL_EXT_multi_draw_arrays", GL)                    \
    X(GL_EXT_multisample, "GL_EXT_multisample", GL)                                \
    X(GL_EXT_packed_depth_stencil, "GL_EXT_packed_depth_stencil", GL)              \
    X(GL_EXT_packed_float, "GL_EXT_packed_float", GL)                              \
    X(GL_EXT_packed_pixels, "GL_EXT_packed_pixels", GL)                            \
    X(GL_EXT_paletted_texture, "GL_EXT_paletted_texture", GL)                      \
    X(GL_EXT_pixel_buffer_object, "GL_EXT_pixel_buffer_object", GL)                \
    X(GL_EXT_polygon_offset, "GL_EXT_polygon_offset", GL)                          \
    X(GL_EXT_rescale_normal, "GL_EXT_rescale_normal", GL)                          \
    X(GL_EXT_secondary_color, "GL_EXT_secondary_color", GL)                        \
    X(GL_EXT_separate_specular_color, "GL_EXT_separate_specular_color", GL)        \
    X(GL_EXT_shadow_funcs, "GL_EXT_shadow_funcs", GL)                              \
    X(GL_EXT_shared_texture_palette, "GL_EXT_shared_texture_palette", GL)          \
    X(GL_EXT_stencil_clear_tag, "GL_EXT_stencil_clear_tag", GL)                    \
    X(GL_EXT_stencil_two_side, "EXT_stencil_two_side", GL)                         \
    X(GL_EXT_stencil_wrap, "GL_EXT_stencil_wrap", GL)                              \
    X(GL_EXT_texture3D, "GL_EXT_texture3D", GL)                                    \
    X(GL_EXT_texture_array, "GL_EXT_texture_array", GL)                            \
    X(GL_EXT_texture_buffer_object, "GL_EXT_texture_buffer_object", GL)            \
    X(GL_EXT_texture_compression_latc, "GL_EXT_texture_compression_latc", GL)      \
    X(GL_EXT_texture_compression_rgtc, "GL_EXT_texture_compression_rgtc", GL)      \
    X(GL_EXT_texture_compression_s3tc, "GL_EXT_texture_compression_s3tc", GL)      \
    X(GL_EXT_texture_cube_map, "GL_EXT_texture_cube_map", GL)                      \
    X(GL_EXT_texture_edge_clamp, "GL_EXT_texture_edge_clamp", GL)                  \
    X(GL_EXT_texture_env_add, "GL_EXT_texture_env_add", GL)                        \
    X(GL_EXT_texture_env_combine, "GL_EXT_texture_env_combine", GL)                \
    X(GL_EXT_texture_env_dot3, "GL_EXT_texture_env_dot3", GL)                      \
    X(GL_EXT_texture_filter_anisotropic, "GL_EXT_texture_filter_anisotropic", GL)  \
    X(GL_EXT_texture_integer, "GL_EXT_texture_integer", GL)                        \
    X(GL_EXT_texture_lod, "GL_EXT_texture_lod", GL)                                \
    X(GL_EXT_texture_lod_bias, "GL_EXT_texture_lod_bias", GL)                      \
    X(GL_EXT_texture_mirror_clamp, "GL_EXT_texture_mirror_clamp", GL)              \
    X(GL_EXT_texture_object, "GL_EXT_texture_object", GL)                          \
    X(GL_EXT_texture_rectangle, "GL_EXT_texture_rectangle", GL)                    \
    X(GL_EXT_texture_sRGB, "GL_EXT_texture_sRGB", GL)                              \
    X(GL_EXT_texture_shared_exponent, "GL_EXT_texture_shared_exponent", GL)        \
    X(GL_EXT_timer_query, "GL_EXT_timer_query", GL)                                \
    X(GL_EXT_transform_feedback, "GL_EXT_transform_feedback", GL)                  \
    X(GL_EXT_vertex_array, "GL_EXT_vertex_array", GL)                              \
    X(GL_HP_occlusion_test, "GL_HP_occlusion_test", GL)                            \
    X(GL_IBM_rasterpos_clip, "GL_IBM_rasterpos_clip", GL)                          \
    X(GL_KTX_buffer_region, "GL_KTX_buffer_region", GL)                            \
    X(GL_MESA_resize_buffers, "GL_MESA_resize_buffers", GL)                        \
    X(GL_NV_blend_square, "GL_NV_blend_square", GL)                                \
    X(GL_NV_conditional_render, "GL_NV_conditional_render", GL)                    \
    X(GL_NV_fence, "GL_NV_fence", GL)                                              \
    X(GL_NV_float_buffer, "GL_NV_float_buffer", GL)                                \
    X(GL_NV_fog_distance, "GL_NV_fog_distance", GL)                                \
    X(GL_NV_light_max_exponent, "GL_NV_light_max_exponent", GL)                    \
    X(GL_NV_multisample_filter_hint, "GL_NV_multisample_filter_hint", GL)          \
    X(GL_NV_occlusion_query, "GL_NV_occlusion_query", GL)                          \
    X(GL_NV_point_sprite, "GL_NV_point_sprite", GL)                                \
    X(GL_NV_register_combiners, "GL_NV_register_combiners", GL)                    \
    X(GL_NV_texgen_reflection, "GL_NV_texgen_reflection", GL)                      \
    X(GL_NV_texture_env_combine4, "GL_NV_texture_env_combine4", GL)                \
    X(GL_NV_texture_rectangle, "GL_NV_texture_rectangle", GL)                      \
    X(GL_NV_transform_feedback, "GL_NV_transform_feedback", GL)                    \
    X(GL_NV_vertex_array_range, "GL_NV_vertex_array_range", GL)                    \
    X(GL_NV_vertex_array_range2, "GL_NV_vertex_array_range2", GL)                  \
    X(GL_NV_vertex_program, "GL_NV_vertex_program", GL)                            \
    X(GL_SGI_color_matrix, "GL_SGI_color_matrix", GL)                              \
    X(GL_SGIS_generate_mipmap, "GL_SGIS_generate_mipmap", GL)                      \
    X(GL_SGIS_multisample, "GL_SGIS_multisample", GL)                              \
    X(GL_SGIS_texture_border_clamp, "GL_SGIS_texture_border_clamp", GL)            \
    X(GL_SGIS_texture_color_mask, "GL_SGIS_texture_color_mask", GL)                \
    X(GL_SGIS_texture_edge_clamp, "GL_SGIS_texture_edge_clamp", GL)                \
    X(GL_SGIS_texture_lod, "GL_SGIS_texture_lod", GL)                              \
    X(GL_SGIX_depth_texture, "GL_SGIX_depth_texture", GL)                          \
    X(GL_SGIX_shadow, "GL_SGIX_shadow", GL)                                        \
    X(GL_SGIX_shadow_ambient, "GL_SGIX_shadow_ambient", GL)                        \
    X(GL_WIN_swap_hint, "GL_WIN_swap_hint", GL)                                    \
    X(WGL_ARB_buffer_region, "WGL_ARB_buffer_region", WGL)                         \
    X(WGL_ARB_create_context, "WGL_ARB_create_context", WGL)                       \
    X(WGL_ARB_extensions_string, "WGL_ARB_extensions_string", WGL)                 \
    X(WGL_ARB_framebuffer_sRGB, "WGL_ARB_framebuffer_sRGB", WGL)                   \
    X(WGL_ARB_make_current_read, "WGL_ARB_make_current_read", WGL)                 \
    X(WGL_ARB_multisample, "WGL_ARB_multisample", WGL)                             \
    X(WGL_ARB_pbuffer, "WGL_ARB_pbuffer", WGL)                                     \
    X(WGL_ARB_pixel_format, "WGL_ARB_pixel_format", WGL)                           \
    X(WGL_ARB_pixel_format_float, "WGL_ARB_pixel_format_float", WGL)               \
    X(WGL_ARB_render_texture, "WGL_ARB_render_texture", WGL)                       \
    X(WGL_ATI_pixel_format_float, "WGL_ATI_pixel_format_float", WGL)               \
    X(WGL_EXT_framebuffer_sRGB, "WGL_EXT_framebuffer_sRGB", WGL)                   \
    X(WGL_EXT_pixel_format_packed_float, "WGL_EXT_pixel_format_packed_float", WGL) \
    X(WGL_EXT_swap_control, "WGL_EXT_swap_control", WGL)                           \
    X(GLX_ARB_framebuffer_sRGB, "", GLX)                                           \
    X(GLX_EXT_framebuffer_sRGB, "", GLX)                                           \
    X(GLX_EXT_fbconfig_packed_float, "", GLX)                                      \
    X(GLX_SGI_swap_control, "", GLX)                                               \
    X(GLU_EXT_object_space_tess, "GLU_EXT_object_space_tess", GLU)                 \
    X(GLU_EXT_nurbs_tessellator, "GLU_EXT_nurbs_tessellator", GLU)                 \
    X(GLU_EXT_Texture, "GLU_EXT_TEXTURE", GLU)

// The calling thread's flags: one byte each, in the order above (scripts see them by address).
struct TGLCapabilities {
#define VX_DECLARE_FLAG(Name, Text, Kind) bool Name = false;
    VX_GL_FLAGS(VX_DECLARE_FLAG)
#undef VX_DECLARE_FLAG
};
extern thread_local TGLCapabilities vGLCapabilities;

#define VX_FLAG_REFERENCE(Name, Text, Kind) inline thread_local bool& Name = vGLCapabilities.Name;
VX_GL_FLAGS(VX_FLAG_REFERENCE)
#undef VX_FLAG_REFERENCE

// ---- Errors ----

VX_DECLARE_EXCEPTION(EOpenGLError, Exception, "")

// While set, CheckOpenGLError drains the error queue without raising. It is the engine's one ignore flag: the
// context unit's flag of the same name is this variable, and both units' checks read it.
extern bool vIgnoreOpenGLErrors;

// Raises EOpenGLError with the GLU text of the first queued error, after draining up to seven more.
void CheckOpenGLError();
// Reads glGetError until the queue is empty, at most seven reads.
void ClearGLError();
[[noreturn]] void RaiseOpenGLError(const std::string& msg);

// The first queued error after draining up to seven more, GL_NO_ERROR when the queue is empty or GL is not
// loaded; both error sets (this unit's and the context unit's) read the queue through it.
GLenum TakeOpenGLError();
// Reads glGetError until it reports GL_NO_ERROR, at most seven reads; both ClearGLError routines use it.
void DiscardOpenGLErrors();
// The GLU text of an error code.
std::string OpenGLErrorText(GLenum code);

// The check both error sets make, each raising its own exception class: drains the queue, then, unless
// vIgnoreOpenGLErrors is set, raises E with the text of the first queued error.
template <class E> void CheckOpenGLErrorRaising()
{
    const GLenum first = TakeOpenGLError();
    if (first != GL_NO_ERROR && !vIgnoreOpenGLErrors)
        throw E(OpenGLErrorText(first));
}

// ---- The default framebuffer of off-screen contexts ----

// While a context that renders into its own framebuffer object is current, binding framebuffer 0 binds that
// object, and the window buffers (front, back, left, auxiliary) name its colour attachments.
struct TGLDefaultFramebuffer {
    GLuint Framebuffer = 0;
    int AttachmentCount = 0;
};
// The calling thread's mapping, or nullptr while a context without one (or none) is current.
void SetDefaultFramebuffer(const TGLDefaultFramebuffer* mapping);
const TGLDefaultFramebuffer* DefaultFramebuffer();

} // namespace vx
