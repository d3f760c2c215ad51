// The OpenGL 1.1, GLU and WGL routines of OpenGL1x_imp: one thunk per routine over the engine's loaded entry point,
// the script's arrays at pointer positions copied into blocks of the pointee's type around the call, GLU objects as
// 32-bit ids and the window-system stand-ins.
#include "script/bindings/OpenGL1x_imp.h"

#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "rtl/SysUtils.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLContext_imp.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellScriptObjects.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vx {

namespace {

// ---- what each position of a routine is

// How a position reaches the routine. The scalar kinds travel as the machine converts their declared type; the
// names no binding registers, which the registration types as the fallback class type, are read as the kind given here.
enum class TPos : uint8_t {
    Scalar,    // a number of the declared type
    Flag,      // TGLboolean: a Boolean byte
    Handle,    // HDC, HGLRC: a 32-bit id
    Text,      // a text (wglGetProcAddress's name)
    Array,     // TMatrix4d, TMatrix4f, TVector4i, TVector3d: the machine's element block
    Block,     // PGLfloat, Pointer ...: nil, a script array copied around the call, or engine-handed memory
    GLUObject, // PGLUquadric, PGLUtesselator, PGLUnurbs: an id of this unit's table
    Callback,  // a procedure pointer: nil only, as scripts cannot make code addresses
    Untyped,   // an untyped var parameter
};

// The element types of blocks.
enum class TElem : uint8_t { None, U8, S8, U16, S16, U32, S32, F32, F64 };

size_t SizeOf(TElem e)
{
    switch (e) {
    case TElem::U8:
    case TElem::S8:
        return 1;
    case TElem::U16:
    case TElem::S16:
        return 2;
    case TElem::U32:
    case TElem::S32:
    case TElem::F32:
        return 4;
    case TElem::F64:
        return 8;
    default:
        return 1;
    }
}

template <class T> constexpr TElem ElemOf()
{
    using V = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<V, float>)
        return TElem::F32;
    else if constexpr (std::is_same_v<V, double>)
        return TElem::F64;
    else if constexpr (std::is_same_v<V, int>)
        return TElem::S32;
    else if constexpr (std::is_same_v<V, unsigned>)
        return TElem::U32;
    else if constexpr (std::is_same_v<V, short>)
        return TElem::S16;
    else if constexpr (std::is_same_v<V, unsigned short>)
        return TElem::U16;
    else if constexpr (std::is_same_v<V, signed char>)
        return TElem::S8;
    else if constexpr (std::is_same_v<V, unsigned char>)
        return TElem::U8;
    else
        return TElem::None;
}

// The pointee's element type of a C parameter type (None for untyped data and for objects), and whether the routine
// writes through it.
template <class A> struct TCPointer {
    static constexpr bool IsPointer = false;
    static constexpr TElem Elem = TElem::None;
    static constexpr bool Writes = false;
};
template <class T> struct TCPointer<T*> {
    static constexpr bool IsPointer = true;
    static constexpr TElem Elem = ElemOf<T>();
    static constexpr bool Writes =
        !std::is_const_v<T> && !std::is_function_v<T> && !std::is_class_v<T> && !std::is_pointer_v<T>;
};

// What a routine needs at one block position for this call: how many elements of which type, whether nil is taken,
// and whether the routine keeps the pointer after it returns (so a copy made for the call cannot serve).
struct TNeed {
    size_t Count = 1;
    TElem Elem = TElem::None;
    bool NilTaken = false;
    bool Kept = false;
};

struct TGLCommand;

// The scalar arguments of a call, read by position, for the extent rules: Values[i] is the address of the value of
// position i in its host representation.
struct TCallView {
    std::span<const void* const> Values;
    int32_t Int(size_t i) const { return *static_cast<const int32_t*>(Values[i]); }
    uint32_t Enum(size_t i) const { return *static_cast<const uint32_t*>(Values[i]); }
    size_t Count(size_t i) const { return Int(i) > 0 ? static_cast<size_t>(Int(i)) : 0; }
};

// Fills the needs of the block positions (indexed by position; non-block positions are left alone).
using TExtentRule = void (*)(const TCallView& call, std::span<TNeed> needs);

// What a GLU routine does to the data this unit keeps for its object.
enum class TGLUHook : uint8_t {
    None,
    TessVertex,
    TessBeginPolygon,
    TessEndPolygon,
    NurbsData,
    BeginSurface,
    EndSurface,
    EndCurve,
    Delete
};

// The most positions a routine has (gluNurbsSurface's eleven).
constexpr size_t MaxPositions = 12;

struct TGLCommand {
    std::string Name;
    std::vector<TPos> Positions;
    TExtentRule Rule = nullptr;
    TGLUHook Hook = TGLUHook::None;
};

TGLUHook HookOf(std::string_view name)
{
    static const std::unordered_map<std::string_view, TGLUHook> hooks = {
        {"gluTessVertex", TGLUHook::TessVertex},
        {"gluTessBeginPolygon", TGLUHook::TessBeginPolygon},
        {"gluTessEndPolygon", TGLUHook::TessEndPolygon},
        {"gluNurbsCurve", TGLUHook::NurbsData},
        {"gluNurbsSurface", TGLUHook::NurbsData},
        {"gluPwlCurve", TGLUHook::NurbsData},
        {"gluBeginSurface", TGLUHook::BeginSurface},
        {"gluEndSurface", TGLUHook::EndSurface},
        {"gluEndCurve", TGLUHook::EndCurve},
        {"gluDeleteQuadric", TGLUHook::Delete},
        {"gluDeleteTess", TGLUHook::Delete},
        {"gluDeleteNurbsRenderer", TGLUHook::Delete},
    };
    auto it = hooks.find(name);
    return it != hooks.end() ? it->second : TGLUHook::None;
}

// ---- extents

GLint IntegerState(GLenum pname)
{
    GLint v = 0;
    if (glGetIntegerv != nullptr)
        glGetIntegerv(pname, &v);
    return v;
}

TElem ElemOfGLType(GLenum type)
{
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BITMAP:
    case GL_UNSIGNED_BYTE_3_3_2:
    case GL_UNSIGNED_BYTE_2_3_3_REV:
    case GL_2_BYTES:
    case GL_3_BYTES:
    case GL_4_BYTES:
        return TElem::U8;
    case GL_BYTE:
        return TElem::S8;
    case GL_UNSIGNED_SHORT:
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV:
    case GL_HALF_FLOAT:
        return TElem::U16;
    case GL_SHORT:
        return TElem::S16;
    case GL_UNSIGNED_INT:
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_24_8:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
        return TElem::U32;
    case GL_INT:
        return TElem::S32;
    case GL_FLOAT:
        return TElem::F32;
    case GL_DOUBLE:
        return TElem::F64;
    default:
        return TElem::None;
    }
}

bool IsPackedType(GLenum type)
{
    switch (type) {
    case GL_UNSIGNED_BYTE_3_3_2:
    case GL_UNSIGNED_BYTE_2_3_3_REV:
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV:
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_24_8:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
        return true;
    default:
        return false;
    }
}

size_t ComponentsOf(GLenum format)
{
    switch (format) {
    case GL_RGBA:
    case GL_BGRA:
    case GL_ABGR_EXT:
    case GL_RGBA_INTEGER:
    case GL_BGRA_INTEGER:
        return 4;
    case GL_RGB:
    case GL_BGR:
    case GL_RGB_INTEGER:
    case GL_BGR_INTEGER:
        return 3;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
    case GL_RG_INTEGER:
    case GL_DEPTH_STENCIL:
        return 2;
    default:
        return 1;
    }
}

// The elements of type ElemOfGLType(type) that a w x h image of format and type takes in client memory under the
// current pack (reading back) or unpack (drawing, uploading) state: rows padded to the alignment, skipped rows and
// pixels in front, the row length when one is set.
size_t ImageElements(GLsizei w, GLsizei h, GLenum format, GLenum type, bool pack)
{
    if (w <= 0 || h <= 0)
        return 0;
    const GLint rowLength = IntegerState(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH);
    const GLint skipRows = IntegerState(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS);
    const GLint skipPixels = IntegerState(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS);
    GLint alignment = IntegerState(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT);
    if (alignment <= 0)
        alignment = 1;
    const size_t length = static_cast<size_t>(rowLength > 0 ? rowLength : w);
    const size_t rows = static_cast<size_t>(std::max(skipRows, 0)) + static_cast<size_t>(h);
    const size_t first = static_cast<size_t>(std::max(skipPixels, 0));
    const auto a = static_cast<size_t>(alignment);
    if (type == GL_BITMAP) {
        // Bits: each row a whole number of alignment units of bytes.
        const size_t rowBytes = (length + 8 * a - 1) / (8 * a) * a;
        return (rows - 1) * rowBytes + (first + static_cast<size_t>(w) + 7) / 8;
    }
    const TElem e = ElemOfGLType(type);
    if (e == TElem::None)
        return 0;
    const size_t size = SizeOf(e);
    const size_t group = IsPackedType(type) ? 1 : ComponentsOf(format);
    const size_t rowElems = length * group;
    const size_t stride = size >= a ? rowElems : (rowElems * size + a - 1) / a * a / size;
    return (rows - 1) * stride + (first + static_cast<size_t>(w)) * group;
}

// How many values glGet*v gives for pname; 1 for those not listed.
size_t GetValueCount(GLenum pname)
{
    switch (pname) {
    case GL_DEPTH_RANGE:
    case GL_LINE_WIDTH_RANGE:
    case GL_POINT_SIZE_RANGE:
    case GL_MAX_VIEWPORT_DIMS:
    case GL_POLYGON_MODE:
    case GL_MAP1_GRID_DOMAIN:
    case GL_MAP2_GRID_SEGMENTS:
    case GL_ALIASED_POINT_SIZE_RANGE:
    case GL_ALIASED_LINE_WIDTH_RANGE:
    case GL_DEPTH_BOUNDS_EXT:
        return 2;
    case GL_CURRENT_NORMAL:
    case GL_POINT_DISTANCE_ATTENUATION:
        return 3;
    case GL_ACCUM_CLEAR_VALUE:
    case GL_BLEND_COLOR:
    case GL_COLOR_CLEAR_VALUE:
    case GL_COLOR_WRITEMASK:
    case GL_CURRENT_COLOR:
    case GL_CURRENT_RASTER_COLOR:
    case GL_CURRENT_RASTER_POSITION:
    case GL_CURRENT_RASTER_SECONDARY_COLOR:
    case GL_CURRENT_RASTER_TEXTURE_COORDS:
    case GL_CURRENT_SECONDARY_COLOR:
    case GL_CURRENT_TEXTURE_COORDS:
    case GL_FOG_COLOR:
    case GL_LIGHT_MODEL_AMBIENT:
    case GL_MAP2_GRID_DOMAIN:
    case GL_SCISSOR_BOX:
    case GL_VIEWPORT:
        return 4;
    case GL_COLOR_MATRIX:
    case GL_MODELVIEW_MATRIX:
    case GL_PROJECTION_MATRIX:
    case GL_TEXTURE_MATRIX:
    case GL_TRANSPOSE_COLOR_MATRIX:
    case GL_TRANSPOSE_MODELVIEW_MATRIX:
    case GL_TRANSPOSE_PROJECTION_MATRIX:
    case GL_TRANSPOSE_TEXTURE_MATRIX:
        return 16;
    // The lists whose length another query gives.
    case GL_COMPRESSED_TEXTURE_FORMATS:
        return static_cast<size_t>(std::max(IntegerState(GL_NUM_COMPRESSED_TEXTURE_FORMATS), 0));
    case GL_PROGRAM_BINARY_FORMATS:
        return static_cast<size_t>(std::max(IntegerState(GL_NUM_PROGRAM_BINARY_FORMATS), 0));
    case GL_SHADER_BINARY_FORMATS:
        return static_cast<size_t>(std::max(IntegerState(GL_NUM_SHADER_BINARY_FORMATS), 0));
    default:
        return 1;
    }
}

// Components of an evaluator target (glMap*, glGetMap*, the NURBS control points).
size_t TargetComponents(GLenum target)
{
    switch (target) {
    case GL_MAP1_INDEX:
    case GL_MAP2_INDEX:
    case GL_MAP1_TEXTURE_COORD_1:
    case GL_MAP2_TEXTURE_COORD_1:
        return 1;
    case GL_MAP1_TEXTURE_COORD_2:
    case GL_MAP2_TEXTURE_COORD_2:
    case GLU_MAP1_TRIM_2:
        return 2;
    case GL_MAP1_VERTEX_3:
    case GL_MAP2_VERTEX_3:
    case GL_MAP1_NORMAL:
    case GL_MAP2_NORMAL:
    case GL_MAP1_TEXTURE_COORD_3:
    case GL_MAP2_TEXTURE_COORD_3:
    case GLU_MAP1_TRIM_3:
        return 3;
    default:
        return 4;
    }
}

// The values of the parameter-vector forms (glLightfv, glMaterialiv, glTexEnvfv ...) by parameter name.
size_t ParameterCount(GLenum pname)
{
    switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_POSITION:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
    case GL_LIGHT_MODEL_AMBIENT:
    case GL_FOG_COLOR:
    case GL_TEXTURE_ENV_COLOR:
    case GL_OBJECT_PLANE:
    case GL_EYE_PLANE:
    case GL_TEXTURE_BORDER_COLOR:
    case GL_TEXTURE_SWIZZLE_RGBA:
        return 4;
    case GL_SPOT_DIRECTION:
    case GL_COLOR_INDEXES:
        return 3;
    default:
        return 1;
    }
}

// A fixed count at every block position (the v forms, the matrices).
template <size_t N> void Fixed(const TCallView&, std::span<TNeed> needs)
{
    for (TNeed& n : needs)
        n.Count = N;
}
// N at the last position: the rectangle forms take two corners, each its own block.
void ByParameterName(const TCallView& c, std::span<TNeed> needs)
{
    needs.back().Count = ParameterCount(c.Enum(needs.size() - 2));
}
void GetValues(const TCallView& c, std::span<TNeed> needs)
{
    needs[1].Count = GetValueCount(c.Enum(0));
}
template <size_t CountAt> void Counted(const TCallView& c, std::span<TNeed> needs)
{
    for (size_t i = 0; i < needs.size(); ++i)
        if (i != CountAt)
            needs[i].Count = c.Count(CountAt);
}
void CallLists(const TCallView& c, std::span<TNeed> needs)
{
    const GLenum type = c.Enum(1);
    const size_t per = type == GL_2_BYTES ? 2 : type == GL_3_BYTES ? 3 : type == GL_4_BYTES ? 4 : 1;
    needs[2] = {c.Count(0) * per, ElemOfGLType(type), false, false};
}
void DrawElements(const TCallView& c, std::span<TNeed> needs)
{
    needs[3] = {c.Count(1), ElemOfGLType(c.Enum(2)), false, false};
}
// Client arrays and the selection and feedback buffers: GL keeps the pointer, so only nil serves. A copy made for the
// call goes with it, and an engine-handed block may move or be freed (its list grown or freed) while GL still holds
// it for the next draw.
template <size_t At> void KeptPointer(const TCallView&, std::span<TNeed> needs)
{
    needs[At] = {0, TElem::U8, true, true};
}
// A procedure pointer given as Pointer: nil only (see CArgument).
template <size_t At> void CallbackPointer(const TCallView&, std::span<TNeed> needs)
{
    needs[At] = {0, TElem::U8, true, true};
}
void FeedbackBuffer(const TCallView& c, std::span<TNeed> needs)
{
    needs[2] = {c.Count(0), TElem::F32, true, true};
}
void SelectBuffer(const TCallView& c, std::span<TNeed> needs)
{
    needs[1] = {c.Count(0), TElem::U32, true, true};
}
void PixelMap(const TCallView& c, std::span<TNeed> needs)
{
    needs[2].Count = c.Count(1);
}
void GetPixelMap(const TCallView& c, std::span<TNeed> needs)
{
    // Each map's size query follows its map name at the same distance (GL_PIXEL_MAP_I_TO_I_SIZE ...).
    const GLint size = IntegerState(c.Enum(0) - GL_PIXEL_MAP_I_TO_I + GL_PIXEL_MAP_I_TO_I_SIZE);
    needs[1].Count = static_cast<size_t>(std::max(size, 0));
}
void GetMap(const TCallView& c, std::span<TNeed> needs)
{
    const GLenum target = c.Enum(0);
    const bool twoD = target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4;
    switch (c.Enum(1)) {
    case GL_ORDER:
        needs[2].Count = twoD ? 2 : 1;
        return;
    case GL_DOMAIN:
        needs[2].Count = twoD ? 4 : 2;
        return;
    default: {
        GLint order[2] = {0, 0};
        if (glGetMapiv != nullptr)
            glGetMapiv(target, GL_ORDER, order);
        const size_t points =
            static_cast<size_t>(std::max(order[0], 0)) * (twoD ? static_cast<size_t>(std::max(order[1], 0)) : 1);
        needs[2].Count = points * TargetComponents(target);
        return;
    }
    }
}
// The last control point ends at (order - 1) * stride + components.
size_t Strided(int32_t order, int32_t stride, size_t components)
{
    if (order <= 0)
        return 0;
    return static_cast<size_t>(order - 1) * static_cast<size_t>(std::max(stride, 0)) + components;
}
void Map1(const TCallView& c, std::span<TNeed> needs)
{
    needs[5].Count = Strided(c.Int(4), c.Int(3), TargetComponents(c.Enum(0)));
}
void Map2(const TCallView& c, std::span<TNeed> needs)
{
    const size_t k = TargetComponents(c.Enum(0));
    const size_t u = Strided(c.Int(4), c.Int(3), 0);
    const size_t v = Strided(c.Int(8), c.Int(7), 0);
    needs[9].Count = c.Int(4) <= 0 || c.Int(8) <= 0 ? 0 : u + v + k;
}
void Bitmap(const TCallView& c, std::span<TNeed> needs)
{
    needs[6].Count = ImageElements(c.Int(0), c.Int(1), GL_COLOR_INDEX, GL_BITMAP, false);
}
void PolygonStipple(const TCallView&, std::span<TNeed> needs)
{
    needs[0].Count = ImageElements(32, 32, GL_COLOR_INDEX, GL_BITMAP, false);
}
void GetPolygonStipple(const TCallView&, std::span<TNeed> needs)
{
    needs[0].Count = ImageElements(32, 32, GL_COLOR_INDEX, GL_BITMAP, true);
}
void ReadPixels(const TCallView& c, std::span<TNeed> needs)
{
    needs[6] = {ImageElements(c.Int(2), c.Int(3), c.Enum(4), c.Enum(5), true), ElemOfGLType(c.Enum(5)), false, false};
}
void DrawPixels(const TCallView& c, std::span<TNeed> needs)
{
    needs[4] = {ImageElements(c.Int(0), c.Int(1), c.Enum(2), c.Enum(3), false), ElemOfGLType(c.Enum(3)), false, false};
}
// Uploads take nil: the texture is then made without contents.
void TexImage1D(const TCallView& c, std::span<TNeed> needs)
{
    needs[7] = {ImageElements(c.Int(3), 1, c.Enum(5), c.Enum(6), false), ElemOfGLType(c.Enum(6)), true, false};
}
void TexImage2D(const TCallView& c, std::span<TNeed> needs)
{
    needs[8] = {ImageElements(c.Int(3), c.Int(4), c.Enum(6), c.Enum(7), false), ElemOfGLType(c.Enum(7)), true, false};
}
void TexSubImage1D(const TCallView& c, std::span<TNeed> needs)
{
    needs[6] = {ImageElements(c.Int(3), 1, c.Enum(4), c.Enum(5), false), ElemOfGLType(c.Enum(5)), false, false};
}
void TexSubImage2D(const TCallView& c, std::span<TNeed> needs)
{
    needs[8] = {ImageElements(c.Int(4), c.Int(5), c.Enum(6), c.Enum(7), false), ElemOfGLType(c.Enum(7)), false, false};
}
void GetTexImage(const TCallView& c, std::span<TNeed> needs)
{
    GLint w = 0;
    GLint h = 0;
    if (glGetTexLevelParameteriv != nullptr) {
        glGetTexLevelParameteriv(c.Enum(0), c.Int(1), GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(c.Enum(0), c.Int(1), GL_TEXTURE_HEIGHT, &h);
    }
    needs[4] = {ImageElements(w, h, c.Enum(2), c.Enum(3), true), ElemOfGLType(c.Enum(3)), false, false};
}
void ScaleImage(const TCallView& c, std::span<TNeed> needs)
{
    needs[4] = {ImageElements(c.Int(1), c.Int(2), c.Enum(0), c.Enum(3), false), ElemOfGLType(c.Enum(3)), false, false};
    needs[8] = {ImageElements(c.Int(5), c.Int(6), c.Enum(0), c.Enum(7), true), ElemOfGLType(c.Enum(7)), false, false};
}
void Build1DMipmaps(const TCallView& c, std::span<TNeed> needs)
{
    needs[5] = {ImageElements(c.Int(2), 1, c.Enum(3), c.Enum(4), false), ElemOfGLType(c.Enum(4)), false, false};
}
void Build2DMipmaps(const TCallView& c, std::span<TNeed> needs)
{
    needs[6] = {ImageElements(c.Int(2), c.Int(3), c.Enum(4), c.Enum(5), false), ElemOfGLType(c.Enum(5)), false, false};
}
void PwlCurve(const TCallView& c, std::span<TNeed> needs)
{
    needs[2].Count = Strided(c.Int(1), c.Int(3), TargetComponents(c.Enum(4)));
}
void NurbsCurve(const TCallView& c, std::span<TNeed> needs)
{
    needs[2].Count = c.Count(1);
    needs[4].Count = Strided(c.Int(1) - c.Int(5), c.Int(3), TargetComponents(c.Enum(6)));
}
void NurbsSurface(const TCallView& c, std::span<TNeed> needs)
{
    needs[2].Count = c.Count(1);
    needs[4].Count = c.Count(3);
    const int32_t s = c.Int(1) - c.Int(8);
    const int32_t t = c.Int(3) - c.Int(9);
    needs[7].Count =
        s <= 0 || t <= 0 ? 0 : Strided(s, c.Int(5), 0) + Strided(t, c.Int(6), 0) + TargetComponents(c.Enum(10));
}
void OneValue(const TCallView&, std::span<TNeed> needs)
{
    for (TNeed& n : needs)
        n.Count = 1;
}

// The rule of a routine by its name (the routines without blocks need none).
TExtentRule RuleOf(std::string_view name)
{
    static const std::unordered_map<std::string_view, TExtentRule> rules = {
        {"glPolygonStipple", &PolygonStipple},
        {"glGetPolygonStipple", &GetPolygonStipple},
        {"glEdgeFlagv", &Fixed<1>},
        {"glClipPlane", &Fixed<4>},
        {"glGetClipPlane", &Fixed<4>},
        {"glGetBooleanv", &GetValues},
        {"glGetDoublev", &GetValues},
        {"glGetFloatv", &GetValues},
        {"glGetIntegerv", &GetValues},
        {"glLoadMatrixd", &Fixed<16>},
        {"glLoadMatrixf", &Fixed<16>},
        {"glMultMatrixd", &Fixed<16>},
        {"glMultMatrixf", &Fixed<16>},
        {"glCallLists", &CallLists},
        {"glVertexPointer", &KeptPointer<3>},
        {"glNormalPointer", &KeptPointer<2>},
        {"glColorPointer", &KeptPointer<3>},
        {"glIndexPointer", &KeptPointer<2>},
        {"glTexCoordPointer", &KeptPointer<3>},
        {"glEdgeFlagPointer", &KeptPointer<1>},
        {"glInterleavedArrays", &KeptPointer<2>},
        {"glDrawElements", &DrawElements},
        {"glFeedbackBuffer", &FeedbackBuffer},
        {"glSelectBuffer", &SelectBuffer},
        {"glPixelMapfv", &PixelMap},
        {"glPixelMapuiv", &PixelMap},
        {"glPixelMapusv", &PixelMap},
        {"glGetPixelMapfv", &GetPixelMap},
        {"glGetPixelMapuiv", &GetPixelMap},
        {"glGetPixelMapusv", &GetPixelMap},
        {"glBitmap", &Bitmap},
        {"glReadPixels", &ReadPixels},
        {"glDrawPixels", &DrawPixels},
        {"glTexImage1D", &TexImage1D},
        {"glTexImage2D", &TexImage2D},
        {"glTexSubImage1D", &TexSubImage1D},
        {"glTexSubImage2D", &TexSubImage2D},
        {"glGetTexImage", &GetTexImage},
        {"glGenTextures", &Counted<0>},
        {"glDeleteTextures", &Counted<0>},
        {"glPrioritizeTextures", &Counted<0>},
        {"glAreTexturesResident", &Counted<0>},
        {"glMap1d", &Map1},
        {"glMap1f", &Map1},
        {"glMap2d", &Map2},
        {"glMap2f", &Map2},
        {"glGetMapdv", &GetMap},
        {"glGetMapfv", &GetMap},
        {"glGetMapiv", &GetMap},
        {"glGetTexLevelParameterfv", &OneValue},
        {"glGetTexLevelParameteriv", &OneValue},
        {"gluProject", &OneValue},
        {"gluUnProject", &OneValue},
        {"gluScaleImage", &ScaleImage},
        {"gluBuild1DMipmaps", &Build1DMipmaps},
        {"gluBuild2DMipmaps", &Build2DMipmaps},
        {"gluTessBeginPolygon", &KeptPointer<1>},
        {"gluTessVertex", &KeptPointer<2>},
        {"gluTessCallback", &CallbackPointer<2>},
        {"gluGetTessProperty", &OneValue},
        {"gluPwlCurve", &PwlCurve},
        {"gluNurbsCurve", &NurbsCurve},
        {"gluNurbsSurface", &NurbsSurface},
        {"gluGetNurbsProperty", &OneValue},
    };
    if (auto it = rules.find(name); it != rules.end())
        return it->second;
    // The parameter-vector forms and their queries: glLightfv, glGetMaterialiv, glTexParameterfv ...
    for (std::string_view family : {"glLight", "glGetLight", "glMaterial", "glGetMaterial", "glTexEnv", "glGetTexEnv",
                                    "glTexGen", "glGetTexGen", "glTexParameter", "glGetTexParameter", "glFog"})
        if (name.starts_with(family) && name.ends_with("v"))
            return &ByParameterName;
    // The vertex forms carry their count in the name: glVertex3fv, glColor4ubv, glRasterPos2sv ...
    if (name.ends_with("v")) {
        if (name.starts_with("glNormal"))
            return &Fixed<3>;
        if (name.starts_with("glIndex"))
            return &Fixed<1>;
        if (name.starts_with("glRect"))
            return &Fixed<2>;
        for (std::string_view family : {"glVertex", "glColor", "glTexCoord", "glRasterPos", "glEvalCoord"})
            if (name.starts_with(family) && name.size() > family.size()) {
                switch (name[family.size()]) {
                case '1':
                    return &Fixed<1>;
                case '2':
                    return &Fixed<2>;
                case '3':
                    return &Fixed<3>;
                case '4':
                    return &Fixed<4>;
                default:
                    break;
                }
            }
    }
    return nullptr;
}

// ---- GLU objects as ids

enum class TGLUKind : uint8_t { Quadric, Tesselator, Nurbs };

struct TGLUObject {
    TGLUKind Kind;
    void* Object;
    // What the object keeps pointers to until its polygon or curve ends: the vertices given to gluTessVertex, and
    // the knots and control points of the NURBS calls.
    std::deque<std::array<double, 3>> Vertices;
    std::vector<std::vector<double>> Blocks;
    bool SurfaceOpen = false;
};

struct TGLUObjects {
    std::mutex Lock;
    std::unordered_map<uint32_t, TGLUObject> Objects;
    uint32_t Next = 1;
};

TGLUObjects& GLUObjects()
{
    static TGLUObjects table;
    return table;
}

uint32_t AddGLUObject(TGLUKind kind, void* object)
{
    if (object == nullptr)
        return 0;
    TGLUObjects& t = GLUObjects();
    std::lock_guard lock(t.Lock);
    const uint32_t id = t.Next++;
    t.Objects.emplace(id, TGLUObject{kind, object, {}, {}, false});
    return id;
}

// The live object of an id, of the kind the position names; "Invalid pointer" for anything else.
TGLUObject& GLUObjectOf(uint32_t id, TGLUKind kind)
{
    TGLUObjects& t = GLUObjects();
    std::lock_guard lock(t.Lock);
    auto it = t.Objects.find(id);
    if (it == t.Objects.end() || it->second.Kind != kind)
        throw EInvalidPointer();
    return it->second;
}

void RemoveGLUObject(uint32_t id)
{
    TGLUObjects& t = GLUObjects();
    std::lock_guard lock(t.Lock);
    t.Objects.erase(id);
}

// ---- blocks

// The script's elements behind a pointer argument: a static array's host array, or a dynamic array's host block.
struct TElements {
    TKrellArray* Array = nullptr;
    TKrellScriptObject* DynArray = nullptr;

    explicit operator bool() const { return Array != nullptr || DynArray != nullptr; }
    size_t Count() const
    {
        if (Array != nullptr)
            return static_cast<size_t>(std::max(Array->ElementCount, 0));
        return DynArray->Data != nullptr ? static_cast<size_t>(std::max(HostDynArrayLength(DynArray->Data), 0)) : 0;
    }
    // The base type of typed elements, typeVARIANT for Variant elements.
    int32_t ElemType() const { return Array != nullptr ? Array->ElemTypeId : DynArrayElementType(*DynArray); }
    size_t ElemSize() const
    {
        return Array != nullptr ? static_cast<size_t>(Array->ElemSize)
                                : static_cast<size_t>(HostTypeSize(DynArrayElementType(*DynArray)));
    }
    uint8_t* Data() const { return static_cast<uint8_t*>(Array != nullptr ? Array->ElementPtr(0) : DynArray->Data); }
    void Get(size_t i, Variant& v) const
    {
        if (Array != nullptr)
            Array->GetElement(static_cast<int32_t>(i), v);
        else
            HostValueToVariant(nullptr, Data() + i * ElemSize(), ElemType(), std::string(), v);
    }
    void Put(size_t i, const Variant& v) const
    {
        if (Array != nullptr)
            Array->PutElement(static_cast<int32_t>(i), v);
        else
            VariantToHostValue(nullptr, Data() + i * ElemSize(), v, ElemType());
    }
    bool Live() const { return Array != nullptr ? IsLiveInstance(Array) : IsLiveInstance(DynArray); }
};

// The elements of a static array the script declared itself (a record holding its bounds and, in fItems, the
// storage object that owns the element array); nil when it holds none.
TKrellArray* ScriptDeclaredArray(const TKrellScriptObject& object)
{
    // The name's index as the class keeps it once the script has indexed an array of it (its bounds' names, then
    // fItems'); found in the scripter's table before that.
    const TKrellClassRec& c = *object.ClassRec;
    int32_t itemsName = 0;
    if (!c.ScriptArrayNames.empty()) {
        itemsName = c.ScriptArrayNames.back();
    } else {
        TKrellEngineCore* core = object.GetScripter();
        if (core == nullptr)
            return nullptr;
        itemsName = NameIndexOf("fItems", *core);
    }
    const TKrellProperty* items = object.FindProperty(itemsName);
    if (items == nullptr || items->ValuePtr == nullptr)
        return nullptr;
    const TKrellScriptObject* storage = FindLiveScriptObject(*DerefVariant(items->ValuePtr));
    if (storage == nullptr || storage->ClassRec == nullptr || storage->ClassRec->Kind != ckStaticArray)
        return nullptr;
    return dynamic_cast<TKrellArray*>(storage->GetInstance());
}

TElements ElementsOf(const void* p)
{
    TElements e;
    if (p == nullptr || !IsLiveInstance(p))
        return e;
    auto* object = static_cast<TObject*>(const_cast<void*>(p));
    if ((e.Array = dynamic_cast<TKrellArray*>(object)) != nullptr)
        return e;
    if (auto* scriptObject = dynamic_cast<TKrellScriptObject*>(object)) {
        if (IsDynArrayObject(*scriptObject))
            e.DynArray = scriptObject;
        else if (scriptObject->ClassRec != nullptr && scriptObject->ClassRec->ScriptArrayRank > 0)
            e.Array = ScriptDeclaredArray(*scriptObject);
        else
            e.Array = dynamic_cast<TKrellArray*>(scriptObject->GetInstance());
    }
    return e;
}

// The runs of elements a pointer argument stands for, in memory order: one array (first), or the rows of a matrix
// (an array whose elements are arrays, each row in turn, into rows). False when the argument is no script array;
// "Invalid pointer" when a matrix has a row that is no array of numbers.
bool RunsOf(const void* p, TElements& first, std::vector<TElements>& rows)
{
    first = ElementsOf(p);
    if (!first)
        return false;
    TKrellArray* a = first.Array;
    if (a == nullptr || a->ElementCount == 0 || (a->HasTypedElements() && a->ElemTypeId != typeCLASS))
        return true;
    Variant v;
    for (int32_t i = 0; i < a->ElementCount; ++i) {
        a->GetElement(i, v);
        TKrellArray* row = ScriptValueToArray(*DerefVariant(&v));
        if (row == nullptr) {
            // Variant elements holding numbers: the array itself is the run.
            if (i == 0)
                return true;
            throw EInvalidPointer();
        }
        if (!row->HasTypedElements() || row->ElemTypeId == typeCLASS)
            throw EInvalidPointer();
        TElements r;
        r.Array = row;
        rows.push_back(r);
    }
    return true;
}

int32_t ArrayTypeOf(TElem e)
{
    switch (e) {
    case TElem::U8:
        return typeBYTE;
    case TElem::S8:
        return typeSHORTINT;
    case TElem::U16:
        return typeWORD;
    case TElem::S16:
        return typeSMALLINT;
    case TElem::U32:
        return typeCARDINAL;
    case TElem::S32:
        return typeINTEGER;
    case TElem::F32:
        return typeSINGLE;
    case TElem::F64:
        return typeDOUBLE;
    default:
        return -1;
    }
}

bool IsNumberElement(const Variant& v)
{
    switch (v.VType) {
    case varEmpty:
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return true;
    default:
        return false;
    }
}

template <class T> void StoreAs(uint8_t* at, const Variant& v)
{
    T value;
    if constexpr (std::is_same_v<T, float>) {
        // A number beyond the Single range becomes the infinity of its sign (a plain conversion is undefined).
        const double d = v.AsDouble();
        constexpr double largest = std::numeric_limits<float>::max();
        value = d > largest    ? std::numeric_limits<float>::infinity()
                : d < -largest ? -std::numeric_limits<float>::infinity()
                               : static_cast<float>(d);
    } else if constexpr (std::is_floating_point_v<T>) {
        value = static_cast<T>(v.AsDouble());
    } else {
        value = static_cast<T>(v.AsInt64());
    }
    std::memcpy(at, &value, sizeof(T));
}

void StoreElement(TElem e, uint8_t* at, const Variant& v)
{
    switch (e) {
    case TElem::U8:
        return StoreAs<uint8_t>(at, v);
    case TElem::S8:
        return StoreAs<int8_t>(at, v);
    case TElem::U16:
        return StoreAs<uint16_t>(at, v);
    case TElem::S16:
        return StoreAs<int16_t>(at, v);
    case TElem::U32:
        return StoreAs<uint32_t>(at, v);
    case TElem::S32:
        return StoreAs<int32_t>(at, v);
    case TElem::F32:
        return StoreAs<float>(at, v);
    case TElem::F64:
        return StoreAs<double>(at, v);
    default:
        return;
    }
}

template <class T> T Load(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

Variant LoadElement(TElem e, const uint8_t* at)
{
    switch (e) {
    case TElem::U8:
        return Variant(static_cast<int32_t>(Load<uint8_t>(at)));
    case TElem::S8:
        return Variant(static_cast<int32_t>(Load<int8_t>(at)));
    case TElem::U16:
        return Variant(static_cast<int32_t>(Load<uint16_t>(at)));
    case TElem::S16:
        return Variant(static_cast<int32_t>(Load<int16_t>(at)));
    case TElem::U32: {
        const uint32_t u = Load<uint32_t>(at);
        return u <= INT32_MAX ? Variant(static_cast<int32_t>(u)) : Variant(static_cast<double>(u));
    }
    case TElem::S32:
        return Variant(Load<int32_t>(at));
    case TElem::F32:
        return Variant(static_cast<double>(Load<float>(at)));
    case TElem::F64:
        return Variant(Load<double>(at));
    default:
        return Variant();
    }
}

// One block position of a call: the pointer the routine receives and, for a script array, the copy made for it.
struct TBlock {
    void* CPointer = nullptr;
    // The script's elements: one run, or a matrix's rows.
    TElements First;
    std::vector<TElements> Rows;
    TElem Elem = TElem::None;
    bool Writes = false;
    // The copy: zeroed, 8-byte aligned, at least as long as the routine needs and as the array is, plus a margin
    // for parameter names this unit counts one value for; in place when small enough, else on the heap.
    alignas(8) uint8_t Inline[160];
    std::vector<double> Heap;
    uint8_t* Bytes = nullptr;
    size_t ByteCount = 0;

    std::span<const TElements> Runs() const
    {
        return !Rows.empty() ? std::span<const TElements>(Rows) : std::span<const TElements>(&First, First ? 1 : 0);
    }
    void Allocate(size_t bytes)
    {
        ByteCount = bytes;
        if (bytes <= sizeof(Inline)) {
            std::memset(Inline, 0, bytes);
            Bytes = Inline;
        } else {
            Heap.assign((bytes + sizeof(double) - 1) / sizeof(double), 0.0);
            Bytes = reinterpret_cast<uint8_t*>(Heap.data());
        }
    }
};

// Extra elements behind every copy, so that a query of a parameter name counted short writes into the copy.
constexpr size_t BlockMargin = 16;

void ResolveBlock(const void* p, const TNeed& need, bool writes, TBlock& block)
{
    block.Elem = need.Elem;
    block.Writes = writes;
    const size_t size = SizeOf(need.Elem);
    if (p == nullptr) {
        if (need.Count > 0 && !need.NilTaken)
            throw EInvalidPointer();
        return;
    }
    if (!RunsOf(p, block.First, block.Rows)) {
        // Memory the engine handed out, long enough, to a routine that is done with it when it returns.
        if (need.Kept)
            throw EInvalidPointer();
        block.CPointer = const_cast<void*>(CheckBoundMemory(p, need.Count * size));
        block.Writes = false;
        return;
    }
    // A copy made for the call cannot serve a routine that keeps the pointer; nor a too-short array.
    size_t count = 0;
    for (const TElements& run : block.Runs())
        count += run.Count();
    if (need.Kept || count < need.Count || need.Elem == TElem::None)
        throw EInvalidPointer();
    block.Allocate((std::max(count, need.Count) + BlockMargin) * size);
    uint8_t* bytes = block.Bytes;
    Variant v;
    for (const TElements& run : block.Runs()) {
        const size_t n = run.Count();
        if (run.ElemType() == ArrayTypeOf(need.Elem) && run.ElemSize() == size) {
            if (n > 0)
                std::memcpy(bytes, run.Data(), n * size);
        } else {
            for (size_t i = 0; i < n; ++i) {
                run.Get(i, v);
                if (!IsNumberElement(*DerefVariant(&v)))
                    throw TKrellScriptFailure("Incompatible types");
                StoreElement(need.Elem, bytes + i * size, *DerefVariant(&v));
            }
        }
        bytes += n * size;
    }
    block.CPointer = block.Bytes;
}

void CopyBlockBack(TBlock& block)
{
    if (!block.Writes || block.Bytes == nullptr)
        return;
    const size_t size = SizeOf(block.Elem);
    const uint8_t* bytes = block.Bytes;
    const uint8_t* end = bytes + block.ByteCount;
    for (const TElements& run : block.Runs()) {
        if (!run.Live())
            return;
        const size_t n = std::min(run.Count(), static_cast<size_t>(end - bytes) / size);
        if (run.ElemType() == ArrayTypeOf(block.Elem) && run.ElemSize() == size) {
            if (n > 0)
                std::memcpy(run.Data(), bytes, n * size);
        } else {
            for (size_t i = 0; i < n; ++i)
                run.Put(i, LoadElement(block.Elem, bytes + i * size));
        }
        bytes += n * size;
    }
}

// The arguments of one call as the routine receives them.
class TGLCallArgs {
public:
    TGLCallArgs(const TGLCommand& command, std::span<const void* const> values, std::span<const TElem> elems,
                std::span<const bool> writes)
        : values_(values), count_(command.Positions.size())
    {
        const size_t n = count_;
        std::array<TNeed, MaxPositions> needs{};
        for (size_t i = 0; i < n; ++i)
            needs[i].Elem = elems[i];
        if (command.Rule != nullptr)
            command.Rule(TCallView{values}, std::span<TNeed>(needs.data(), n));
        for (size_t i = 0; i < n; ++i) {
            switch (command.Positions[i]) {
            case TPos::Block:
                ResolveBlock(*static_cast<const void* const*>(values[i]), needs[i], writes[i], blocks_[i]);
                break;
            case TPos::Array:
                blocks_[i].CPointer = const_cast<void*>(values[i]);
                break;
            case TPos::Callback:
                // Scripts make no code addresses: only nil, which removes the callback.
                if (*static_cast<const void* const*>(values[i]) != nullptr)
                    throw EInvalidPointer();
                break;
            default:
                break;
            }
        }
    }

    void* Pointer(size_t i) const { return blocks_[i].CPointer; }
    void SetPointer(size_t i, void* p) { blocks_[i].CPointer = p; }
    uint32_t Id(size_t i) const { return *static_cast<const uint32_t*>(values_[i]); }
    const void* Value(size_t i) const { return values_[i]; }
    // The copy made for position i, handed over to be kept past the call (the routine then receives the kept
    // block, which moving never relocates); nothing is written back from it.
    void KeepCopy(size_t i, std::vector<std::vector<double>>& keeper)
    {
        TBlock& b = blocks_[i];
        if (b.Bytes == nullptr)
            return;
        if (b.Bytes == b.Inline) {
            b.Heap.assign((b.ByteCount + sizeof(double) - 1) / sizeof(double), 0.0);
            std::memcpy(b.Heap.data(), b.Inline, b.ByteCount);
        }
        keeper.push_back(std::move(b.Heap));
        b.CPointer = keeper.back().data();
        b.Heap.clear();
        b.Bytes = nullptr;
        b.ByteCount = 0;
        b.Rows.clear();
        b.First = {};
    }

    void CopyBack()
    {
        for (size_t i = 0; i < count_; ++i)
            CopyBlockBack(blocks_[i]);
    }

private:
    std::span<const void* const> values_;
    size_t count_;
    std::array<TBlock, MaxPositions> blocks_;
};

template <class T> constexpr TGLUKind GLUKindOf()
{
    if constexpr (std::is_same_v<T, GLUquadric>)
        return TGLUKind::Quadric;
    else if constexpr (std::is_same_v<T, GLUtesselator>)
        return TGLUKind::Tesselator;
    else
        return TGLUKind::Nurbs;
}

template <class A>
constexpr bool IsGLUObject =
    std::is_same_v<A, GLUquadric*> || std::is_same_v<A, GLUtesselator*> || std::is_same_v<A, GLUnurbs*>;

// What the entry receives at position i, of C type A.
template <class A> A CArgument(TGLCallArgs& args, size_t i)
{
    if constexpr (IsGLUObject<A>) {
        return static_cast<A>(GLUObjectOf(args.Id(i), GLUKindOf<std::remove_pointer_t<A>>()).Object);
    } else if constexpr (std::is_pointer_v<A>) {
        if constexpr (std::is_function_v<std::remove_pointer_t<A>>)
            return nullptr;
        else
            return static_cast<A>(args.Pointer(i));
    } else {
        return *static_cast<const A*>(args.Value(i));
    }
}

// The GLU routines that keep data past the call, and those that end or free objects.
void BeforeGLU(const TGLCommand& command, TGLCallArgs& args)
{
    switch (command.Hook) {
    case TGLUHook::TessVertex: {
        // The tesselator reads the vertex when the polygon ends: it keeps its own copy until then.
        TGLUObject& tess = GLUObjectOf(args.Id(0), TGLUKind::Tesselator);
        const auto* location = static_cast<const double*>(args.Value(1));
        tess.Vertices.push_back({location[0], location[1], location[2]});
        args.SetPointer(1, tess.Vertices.back().data());
        return;
    }
    case TGLUHook::TessBeginPolygon:
        GLUObjectOf(args.Id(0), TGLUKind::Tesselator).Vertices.clear();
        return;
    case TGLUHook::NurbsData: {
        // The renderer may read knots and control points until the curve or surface ends.
        TGLUObject& nurbs = GLUObjectOf(args.Id(0), TGLUKind::Nurbs);
        for (size_t i = 1; i < command.Positions.size(); ++i)
            if (command.Positions[i] == TPos::Block)
                args.KeepCopy(i, nurbs.Blocks);
        return;
    }
    case TGLUHook::BeginSurface:
        GLUObjectOf(args.Id(0), TGLUKind::Nurbs).SurfaceOpen = true;
        return;
    default:
        return;
    }
}

void AfterGLU(const TGLCommand& command, TGLCallArgs& args)
{
    switch (command.Hook) {
    case TGLUHook::Delete:
        RemoveGLUObject(args.Id(0));
        return;
    case TGLUHook::TessEndPolygon:
        GLUObjectOf(args.Id(0), TGLUKind::Tesselator).Vertices.clear();
        return;
    case TGLUHook::EndSurface: {
        TGLUObject& nurbs = GLUObjectOf(args.Id(0), TGLUKind::Nurbs);
        nurbs.SurfaceOpen = false;
        nurbs.Blocks.clear();
        return;
    }
    case TGLUHook::EndCurve: {
        TGLUObject& nurbs = GLUObjectOf(args.Id(0), TGLUKind::Nurbs);
        if (!nurbs.SurfaceOpen)
            nurbs.Blocks.clear();
        return;
    }
    default:
        return;
    }
}

} // namespace

// ---- host types of the declared names no binding registers

// A value at a position whose declared type name the registration reads as the fallback class type (TGLboolean,
// HDC, HGLRC, the GLU object pointers, PAnsiChar, the PGLubyte results): checked as that class type at
// registration, then converted by the machine as what it holds (SetOpenGL1xPassing), which the value's layout is.
template <class T> struct TFallbackTyped {
    T Value{};
};
template <class T> struct TKrellHostType<TFallbackTyped<T>> {
    static constexpr int32_t Id = typeCLASS;
    static constexpr int32_t Shape = 0;
};
// An untyped var parameter.
struct TUntypedVar {};
template <> struct TKrellHostType<TUntypedVar> {
    static constexpr int32_t Id = typeVOID;
    static constexpr int32_t Shape = 0;
};

namespace {

using TFlagValue = TFallbackTyped<uint8_t>;
using TIdValue = TFallbackTyped<uint32_t>;
using TTextValue = TFallbackTyped<const char*>;
using TTextResult = TFallbackTyped<std::string>;

// What the declaration makes of the C types of a routine, by name: which unsigned-char positions are flags
// (TGLboolean, not TGLubyte), which pointer positions are GLU matrices and vectors (static arrays), and which
// procedure pointer is declared a plain Pointer.
enum class TArrayKind : uint8_t { None, Matrix4d, Matrix4f, Vector4i, Vector3d, PlainPointer };
struct TGLTraits {
    bool Flags = false;
    std::array<TArrayKind, 12> Arrays{};
};

consteval TGLTraits TraitsOf(std::string_view name)
{
    TGLTraits t;
    for (std::string_view flagged : {"glColorMask", "glDepthMask", "glEdgeFlag", "gluQuadricTexture"})
        t.Flags = t.Flags || name == flagged;
    if (name == "gluPickMatrix")
        t.Arrays[4] = TArrayKind::Vector4i;
    if (name == "gluProject" || name == "gluUnProject") {
        t.Arrays[3] = TArrayKind::Matrix4d;
        t.Arrays[4] = TArrayKind::Matrix4d;
        t.Arrays[5] = TArrayKind::Vector4i;
    }
    if (name == "gluLoadSamplingMatrices") {
        t.Arrays[1] = TArrayKind::Matrix4f;
        t.Arrays[2] = TArrayKind::Matrix4f;
        t.Arrays[3] = TArrayKind::Vector4i;
    }
    if (name == "gluTessVertex")
        t.Arrays[1] = TArrayKind::Vector3d;
    if (name == "gluTessCallback")
        t.Arrays[2] = TArrayKind::PlainPointer;
    return t;
}

// The host type of a position of C type A.
template <class A, TArrayKind K, bool Flags> struct THostOf {
    using Type = A;
};
template <bool Flags> struct THostOf<unsigned char, TArrayKind::None, Flags> {
    using Type = std::conditional_t<Flags, TFlagValue, uint8_t>;
};
template <class T, bool Flags> struct THostOf<T*, TArrayKind::None, Flags> {
    using V = std::remove_cv_t<T>;
    // Untyped data and procedure pointers as Pointer; the GLU callbacks' procedure types and the scalar pointers
    // (PGLfloat ...) as their fallback class type, which the machine hands over as a pointer.
    using Type = std::conditional_t<std::is_same_v<V, GLUquadric> || std::is_same_v<V, GLUtesselator> ||
                                        std::is_same_v<V, GLUnurbs>,
                                    TIdValue, std::conditional_t<std::is_void_v<V>, void*, TObject*>>;
};
template <bool Flags> struct THostOf<TGLUCallback, TArrayKind::None, Flags> {
    using Type = TObject*;
};
template <class A, bool Flags> struct THostOf<A, TArrayKind::Matrix4d, Flags> {
    using Type = const std::array<std::array<double, 4>, 4>&;
};
template <class A, bool Flags> struct THostOf<A, TArrayKind::Matrix4f, Flags> {
    using Type = const std::array<std::array<float, 4>, 4>&;
};
template <class A, bool Flags> struct THostOf<A, TArrayKind::Vector4i, Flags> {
    using Type = const std::array<int32_t, 4>&;
};
template <class A, bool Flags> struct THostOf<A, TArrayKind::Vector3d, Flags> {
    using Type = const std::array<double, 3>&;
};
template <class A, bool Flags> struct THostOf<A, TArrayKind::PlainPointer, Flags> {
    using Type = void*;
};

template <class R> struct THostResult {
    using Type = R;
};
template <> struct THostResult<GLboolean> {
    using Type = TFlagValue;
};
template <> struct THostResult<const GLubyte*> {
    using Type = TTextResult;
};
template <> struct THostResult<GLUquadric*> {
    using Type = TIdValue;
};
template <> struct THostResult<GLUtesselator*> {
    using Type = TIdValue;
};
template <> struct THostResult<GLUnurbs*> {
    using Type = TIdValue;
};

// The adaptor of the routine bound to the entry-point variable Entry (the engine's loaded pointer, called through
// it): KrellNative makes its thunk; the command it works on comes with the call.
template <auto* Entry, TGLTraits T, class Fn, class Seq> struct TGLAdaptor;
template <auto* Entry, TGLTraits T, class R, class... A, size_t... I>
struct TGLAdaptor<Entry, T, R (*)(A...), std::index_sequence<I...>> {
    static constexpr std::array<TElem, sizeof...(A) + 1> Elems = {TCPointer<A>::Elem..., TElem::None};
    static constexpr std::array<bool, sizeof...(A) + 1> Writes = {
        (TCPointer<A>::Writes && T.Arrays[I] == TArrayKind::None)..., false};
    using HR = typename THostResult<R>::Type;

    static_assert(sizeof...(A) <= MaxPositions);

    static HR Call(TKrellContext context, typename THostOf<A, T.Arrays[I], T.Flags>::Type... a)
    {
        const auto& command = *static_cast<const TGLCommand*>(context.Data);
        R (*fn)(A...) = *Entry;
        if (fn == nullptr)
            RaiseOpenGLError("OpenGL function " + command.Name + " not loaded");
        const std::array<const void*, sizeof...(A) + 1> values = {static_cast<const void*>(&a)..., nullptr};
        TGLCallArgs args(command, std::span<const void* const>(values.data(), sizeof...(A)),
                         std::span<const TElem>(Elems.data(), sizeof...(A)),
                         std::span<const bool>(Writes.data(), sizeof...(A)));
        const bool glu = command.Hook != TGLUHook::None;
        if (glu)
            BeforeGLU(command, args);
        if constexpr (std::is_void_v<R>) {
            fn(CArgument<A>(args, I)...);
            args.CopyBack();
            if (glu)
                AfterGLU(command, args);
        } else {
            R result = fn(CArgument<A>(args, I)...);
            args.CopyBack();
            if (glu)
                AfterGLU(command, args);
            if constexpr (IsGLUObject<R>)
                return TIdValue{AddGLUObject(GLUKindOf<std::remove_pointer_t<R>>(), result)};
            else if constexpr (std::is_pointer_v<R>)
                // The version and extension strings, GLU's error texts.
                return TTextResult{result != nullptr ? std::string(reinterpret_cast<const char*>(result))
                                                     : std::string()};
            else if constexpr (std::is_same_v<HR, TFlagValue>)
                return TFlagValue{result};
            else
                return result;
        }
    }
};

template <auto* Entry, TGLTraits T, class Fn = std::remove_cv_t<std::remove_pointer_t<decltype(Entry)>>>
struct TGLRoutineOf;
template <auto* Entry, TGLTraits T, class R, class... A> struct TGLRoutineOf<Entry, T, R (*)(A...)> {
    using Adaptor = TGLAdaptor<Entry, T, R (*)(A...), std::index_sequence_for<A...>>;
    static TKrellNativeRoutine Make() { return KrellNative<&Adaptor::Call>(); }
};

// ---- declarations

// The kind of a declared type name, the type the registration checks it as (the fallback class type for names no
// binding registers) and the type the machine converts it by.
struct TDeclared {
    TPos Pos;
    int32_t HostType;
    // The type the machine converts the position by (after registration).
    int32_t Passing;
};

TDeclared DeclaredOf(const std::string& typeName)
{
    static const std::unordered_map<std::string, TDeclared> kinds = {
        {"TGLenum", {TPos::Scalar, typeCARDINAL, typeCARDINAL}},
        {"TGLbitfield", {TPos::Scalar, typeCARDINAL, typeCARDINAL}},
        {"TGLuint", {TPos::Scalar, typeCARDINAL, typeCARDINAL}},
        {"UINT", {TPos::Scalar, typeCARDINAL, typeCARDINAL}},
        {"DWORD", {TPos::Scalar, typeCARDINAL, typeCARDINAL}},
        {"Cardinal", {TPos::Scalar, typeCARDINAL, typeCARDINAL}},
        {"TGLbyte", {TPos::Scalar, typeSHORTINT, typeSHORTINT}},
        {"TGLshort", {TPos::Scalar, typeSMALLINT, typeSMALLINT}},
        {"TGLint", {TPos::Scalar, typeINTEGER, typeINTEGER}},
        {"TGLsizei", {TPos::Scalar, typeINTEGER, typeINTEGER}},
        {"Integer", {TPos::Scalar, typeINTEGER, typeINTEGER}},
        {"TGLubyte", {TPos::Scalar, typeBYTE, typeBYTE}},
        {"TGLushort", {TPos::Scalar, typeWORD, typeWORD}},
        {"TGLfloat", {TPos::Scalar, typeSINGLE, typeSINGLE}},
        {"TGLclampf", {TPos::Scalar, typeSINGLE, typeSINGLE}},
        {"Single", {TPos::Scalar, typeSINGLE, typeSINGLE}},
        {"TGLdouble", {TPos::Scalar, typeDOUBLE, typeDOUBLE}},
        {"TGLclampd", {TPos::Scalar, typeDOUBLE, typeDOUBLE}},
        {"BOOL", {TPos::Scalar, typeLONGBOOL, typeLONGBOOL}},
        {"TGLboolean", {TPos::Flag, typeCLASS, typeBOOLEAN}},
        {"HDC", {TPos::Handle, typeCLASS, typeCARDINAL}},
        {"HGLRC", {TPos::Handle, typeCLASS, typeCARDINAL}},
        {"PAnsiChar", {TPos::Text, typeCLASS, typePCHAR}},
        {"Pointer", {TPos::Block, typePOINTER, typePOINTER}},
        {"PGLUquadric", {TPos::GLUObject, typeCLASS, typeCARDINAL}},
        {"PGLUtesselator", {TPos::GLUObject, typeCLASS, typeCARDINAL}},
        {"PGLUnurbs", {TPos::GLUObject, typeCLASS, typeCARDINAL}},
        {"TGLUQuadricErrorProc", {TPos::Callback, typeCLASS, typeCLASS}},
        {"TGLUNurbsErrorProc", {TPos::Callback, typeCLASS, typeCLASS}},
        {"TMatrix4d", {TPos::Array, typeARRAY, typeCLASS}},
        {"TMatrix4f", {TPos::Array, typeARRAY, typeCLASS}},
        {"TVector4i", {TPos::Array, typeARRAY, typeCLASS}},
        {"TVector3d", {TPos::Array, typeARRAY, typeCLASS}},
    };
    if (auto it = kinds.find(typeName); it != kinds.end())
        return it->second;
    // PGLfloat, PGLint, PGLubyte ... and the window-system records: script arrays or engine memory, converted as
    // pointers (a number, which is no script array, is then refused by the pointer rule).
    return {TPos::Block, typeCLASS, typePOINTER};
}

std::string Trimmed(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return std::string(s);
}

// One declared position: its type name and whether it is a var parameter.
struct TParam {
    std::string TypeName;
    bool IsVar = false;
};

// The positions and the result type of a heading ("function name(a, b: T; var c): R; ...").
void ReadHeading(const std::string& text, std::vector<TParam>& params, std::string& resultType)
{
    const size_t open = text.find('(');
    const size_t colonAfter = text.find(':');
    const size_t headEnd = text.find(';');
    std::string_view rest;
    if (open != std::string::npos && open < headEnd) {
        const size_t close = text.find(')', open);
        std::string_view list(text.data() + open + 1, close - open - 1);
        while (!list.empty()) {
            const size_t semicolon = list.find(';');
            std::string_view group = list.substr(0, semicolon);
            list = semicolon == std::string_view::npos ? std::string_view() : list.substr(semicolon + 1);
            std::string g = Trimmed(group);
            bool isVar = false;
            if (g.starts_with("var ")) {
                isVar = true;
                g = Trimmed(std::string_view(g).substr(4));
            } else if (g.starts_with("const ")) {
                g = Trimmed(std::string_view(g).substr(6));
            }
            const size_t colon = g.find(':');
            const std::string names = colon == std::string::npos ? g : g.substr(0, colon);
            const std::string type = colon == std::string::npos ? std::string() : Trimmed(g.substr(colon + 1));
            const size_t count = static_cast<size_t>(std::count(names.begin(), names.end(), ',')) + 1;
            for (size_t i = 0; i < count; ++i)
                params.push_back({type, isVar});
        }
        rest = std::string_view(text).substr(close + 1);
    } else {
        rest = std::string_view(text).substr(colonAfter == std::string::npos ? text.size() : colonAfter);
    }
    resultType.clear();
    if (text.starts_with("function")) {
        const size_t colon = rest.find(':');
        const size_t end = rest.find(';');
        resultType = Trimmed(rest.substr(colon + 1, end - colon - 1));
    }
}

// The commands by name, which the thunks' call records point at: one per routine, made once, never moved.
std::unordered_map<std::string, TGLCommand>& Commands()
{
    static std::unordered_map<std::string, TGLCommand> commands;
    return commands;
}

// The positions whose conversion differs from their registration's, per routine.
struct TPassing {
    std::string Name;
    std::vector<int32_t> Params;
    int32_t Result = typeVOID;
};

std::unordered_map<std::string, TPassing>& Passings()
{
    static std::unordered_map<std::string, TPassing> passings;
    return passings;
}

// The routine of a declaration over the routine KrellNative made: the command it works on comes as its context.
void AddRoutine(TBindingUnit& u, const std::string& name, const std::string& text, TKrellNativeRoutine routine)
{
    std::vector<TParam> params;
    std::string resultType;
    ReadHeading(text, params, resultType);
    TGLCommand& command = Commands()[name];
    command = TGLCommand{};
    command.Name = name;
    command.Rule = RuleOf(name);
    command.Hook = HookOf(name);
    TPassing passing{name, {}, typeVOID};
    bool differs = false;
    for (const TParam& p : params) {
        const TDeclared d = p.TypeName.empty() ? TDeclared{TPos::Untyped, typeVOID, typeVOID} : DeclaredOf(p.TypeName);
        command.Positions.push_back(d.Pos);
        passing.Params.push_back(d.Passing);
        differs = differs || d.Passing != d.HostType;
    }
    if (!resultType.empty()) {
        const TDeclared d = DeclaredOf(resultType);
        // A text result reads as a String.
        passing.Result = resultType == "PGLubyte" ? static_cast<int32_t>(typeSTRING) : d.Passing;
        differs = differs || passing.Result != d.HostType;
    }
    if (differs)
        Passings()[name] = std::move(passing);
    routine.Signature.Context = &command;
    u.NativeRoutine(text, routine);
}

// ---- the window-system stand-ins

const std::string& NameOf(TKrellContext context)
{
    return static_cast<const TGLCommand*>(context.Data)->Name;
}

template <class R, class... P> R NotSupported(TKrellContext context, P...)
{
    RaiseNotSupported(NameOf(context));
}

void* WglGetProcAddress(TKrellContext, TTextValue name)
{
    return name.Value != nullptr ? wglGetProcAddress(name.Value) : nullptr;
}

// The handle-table ids of the current context and the device it renders into; 0 without a current context.
TIdValue WglGetCurrentContext(TKrellContext)
{
    TGLContext* context = CurrentGLContext();
    return {context != nullptr ? ScriptDeviceId(reinterpret_cast<std::uintptr_t>(context)) : 0};
}

TIdValue WglGetCurrentDC(TKrellContext)
{
    TGLContext* context = CurrentGLContext();
    return {context != nullptr ? ScriptDeviceId(context->RenderOutputDevice()) : 0};
}

// glGetPointerv hands back pointers GL keeps, which scripts cannot hold.
void GetPointerv(TKrellContext context, uint32_t, TUntypedVar&)
{
    RaiseNotSupported(NameOf(context));
}

using TBool = TLongBool;
using THandle = TIdValue;

void RegisterWGLRoutines(TBindingUnit& u)
{
    struct TLine {
        const char* Name;
        const char* Text;
        TKrellNativeRoutine Routine;
    };
    const TLine lines[] = {
        {"wglGetProcAddress", "function wglGetProcAddress(ProcName: PAnsiChar): Pointer; stdcall; external opengl32;",
         KrellNative<&WglGetProcAddress>()},
        {"wglCopyContext",
         "function wglCopyContext(p1: HGLRC; p2: HGLRC; p3: Cardinal): BOOL; stdcall; external opengl32;",
         KrellNative<&NotSupported<TBool, THandle, THandle, uint32_t>>()},
        {"wglCreateContext", "function wglCreateContext(DC: HDC): HGLRC; stdcall; external opengl32;",
         KrellNative<&NotSupported<THandle, THandle>>()},
        {"wglCreateLayerContext",
         "function wglCreateLayerContext(p1: HDC; p2: Integer): HGLRC; stdcall; external opengl32;",
         KrellNative<&NotSupported<THandle, THandle, int32_t>>()},
        {"wglDeleteContext", "function wglDeleteContext(p1: HGLRC): BOOL; stdcall; external opengl32;",
         KrellNative<&NotSupported<TBool, THandle>>()},
        {"wglDescribeLayerPlane",
         "function wglDescribeLayerPlane(p1: HDC; p2, p3: Integer; p4: Cardinal; var p5: TLayerPlaneDescriptor): "
         "BOOL; stdcall; external opengl32;",
         KrellNative<&NotSupported<TBool, THandle, int32_t, int32_t, uint32_t, TObject*&>>()},
        {"wglGetCurrentContext", "function wglGetCurrentContext: HGLRC; stdcall; external opengl32;",
         KrellNative<&WglGetCurrentContext>()},
        {"wglGetCurrentDC", "function wglGetCurrentDC: HDC; stdcall; external opengl32;",
         KrellNative<&WglGetCurrentDC>()},
        {"wglGetLayerPaletteEntries",
         "function wglGetLayerPaletteEntries(p1: HDC; p2, p3, p4: Integer; var pcr): Integer; stdcall; external "
         "opengl32;",
         KrellNative<&NotSupported<int32_t, THandle, int32_t, int32_t, int32_t, TUntypedVar&>>()},
        {"wglMakeCurrent", "function wglMakeCurrent(DC: HDC; p2: HGLRC): BOOL; stdcall; external opengl32;",
         KrellNative<&NotSupported<TBool, THandle, THandle>>()},
        {"wglRealizeLayerPalette",
         "function wglRealizeLayerPalette(p1: HDC; p2: Integer; p3: BOOL): BOOL; stdcall; external opengl32;",
         KrellNative<&NotSupported<TBool, THandle, int32_t, TBool>>()},
        {"wglSetLayerPaletteEntries",
         "function wglSetLayerPaletteEntries(p1: HDC; p2, p3, p4: Integer; var pcr): Integer; stdcall; external "
         "opengl32;",
         KrellNative<&NotSupported<int32_t, THandle, int32_t, int32_t, int32_t, TUntypedVar&>>()},
        {"wglShareLists", "function wglShareLists(p1, p2: HGLRC): BOOL; stdcall; external opengl32;",
         KrellNative<&NotSupported<TBool, THandle, THandle>>()},
        {"wglSwapLayerBuffers",
         "function wglSwapLayerBuffers(p1: HDC; p2: Cardinal): BOOL; stdcall; external opengl32;",
         KrellNative<&NotSupported<TBool, THandle, uint32_t>>()},
        {"wglSwapMultipleBuffers",
         "function wglSwapMultipleBuffers(p1: UINT; const p2: PWGLSwap): DWORD; stdcall; external opengl32;",
         KrellNative<&NotSupported<uint32_t, uint32_t, TObject*>>()},
        {"wglUseFontBitmapsA",
         "function wglUseFontBitmapsA(DC: HDC; p2, p3, p4: DWORD): BOOL; stdcall; external opengl32;",
         KrellNative<&NotSupported<TBool, THandle, uint32_t, uint32_t, uint32_t>>()},
        {"wglUseFontOutlinesA",
         "function wglUseFontOutlinesA(p1: HDC; p2, p3, p4: DWORD; p5, p6: Single; p7: Integer; p8: "
         "PGlyphMetricsFloat): BOOL; stdcall; external opengl32;",
         KrellNative<&NotSupported<TBool, THandle, uint32_t, uint32_t, uint32_t, float, float, int32_t, TObject*>>()},
        {"wglUseFontBitmapsW",
         "function wglUseFontBitmapsW(DC: HDC; p2, p3, p4: DWORD): BOOL; stdcall; external opengl32;",
         KrellNative<&NotSupported<TBool, THandle, uint32_t, uint32_t, uint32_t>>()},
        {"wglUseFontOutlinesW",
         "function wglUseFontOutlinesW(p1: HDC; p2, p3, p4: DWORD; p5, p6: Single; p7: Integer; p8: "
         "PGlyphMetricsFloat): BOOL; stdcall; external opengl32;",
         KrellNative<&NotSupported<TBool, THandle, uint32_t, uint32_t, uint32_t, float, float, int32_t, TObject*>>()},
    };
    for (const TLine& line : lines)
        AddRoutine(u, line.Name, line.Text, line.Routine);
}

// The routines of the engine's entry table by name.
const std::unordered_map<std::string_view, TKrellNativeRoutine (*)()>& EntryRoutines()
{
    static const std::unordered_map<std::string_view, TKrellNativeRoutine (*)()> routines = {
#define VX_GL11_ENTRY(Ret, Name, Params, Args) {#Name, &TGLRoutineOf<&Name, TraitsOf(#Name)>::Make},
#define VX_GLEXT_ENTRY(Ret, Name, Params, Args)
#define VX_GLU_ENTRY(Ret, Name, Params, Args) {#Name, &TGLRoutineOf<&Name, TraitsOf(#Name)>::Make},
#include "OpenGL1xEntries.inc"
#undef VX_GL11_ENTRY
#undef VX_GLEXT_ENTRY
#undef VX_GLU_ENTRY
    };
    return routines;
}

TKrellNativeRoutine EntryRoutine(std::string_view name)
{
    if (name == "glGetPointerv")
        return KrellNative<&GetPointerv>();
    const auto& routines = EntryRoutines();
    auto it = routines.find(name);
    if (it == routines.end())
        throw Exception("No OpenGL entry point for " + std::string(name));
    return it->second();
}

} // namespace

void RegisterOpenGL1xRoutines(TBindingUnit& u)
{
#define VX_GL11_ROUTINE(Name, Text) AddRoutine(u, #Name, Text, EntryRoutine(#Name));
#define VX_GLU_ROUTINE(Name, Text) AddRoutine(u, #Name, Text, EntryRoutine(#Name));
#include "script/bindings/OpenGL1xHeadings.inc"
#undef VX_GL11_ROUTINE
#undef VX_GLU_ROUTINE
    RegisterWGLRoutines(u);
}

void SetOpenGL1xPassing()
{
    if (GlobalDefinitionList == nullptr)
        return;
    GlobalDefinitionList->ParsePendingDeclarations();
    for (const auto& [name, p] : Passings())
        // Every definition of the name is this unit's (a unit started again registers its routines again).
        for (TKrellDefinition* found : GlobalDefinitionList->FindDefs(name, dkMethod)) {
            auto* d = dynamic_cast<TKrellMethodDefinition*>(found);
            if (d == nullptr || d->ParamTypes.size() != p.Params.size() + 1)
                continue;
            for (size_t k = 0; k < p.Params.size(); ++k)
                d->ParamTypes[k] = p.Params[k];
            if (p.Result != typeVOID)
                d->ParamTypes[p.Params.size()] = p.Result;
        }
}

} // namespace vx
