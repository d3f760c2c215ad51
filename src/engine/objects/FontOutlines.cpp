/*
 * Turns characters of a font file into OpenGL display lists. For each character the font holds,
 * UseFontOutlines loads the FreeType outline in design units and has FT_Outline_Decompose feed the
 * MoveTo, LineTo, ConicTo and CubicTo callbacks, which flatten curves into a TFlattener's
 * contours. The contours are scaled to em units and passed to EmitGlyph, where GLU tessellates
 * them through the Tess callbacks into a TTessellation before any drawing starts. One tessellator
 * serves the whole run, while the flattener and the tessellation are fresh for each glyph. A
 * current OpenGL context is needed, since lists are compiled on the way.
 */
#include "engine/objects/FontOutlines.h"

#include "rtl/SysUtils.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

namespace vx {

namespace {

// What FreeType's own synthetic styles use: a twenty-fourth of the em for bold, a shear of about 12° for italic.
constexpr int kBoldDivisor = 24;
// In 16.16 fixed point: 0x366A is 13930, and 13930 / 65536 is about 0.2126, the tangent of 12°. A
// point 1000 units above the baseline moves about 213 units to the right.
constexpr FT_Fixed kObliqueShear = 0x0366A;
// No curve is cut into more pieces, whatever the outline's control points say.
constexpr int kMaxCurveSegments = 256;

struct TPoint2 {
    double x = 0;
    double y = 0;
};

using TContour = std::vector<TPoint2>;

// Collects the flattened contours of one outline, in design units.
struct TFlattener {
    std::vector<TContour> contours;
    // The pen position: the start of the next segment, which FreeType's callbacks do not pass
    // along, so Conic and Cubic take it from here. Add keeps it equal to the last point stored.
    TPoint2 current;
    double tolerance = 1;

    void Add(double x, double y)
    {
        current = {x, y};
        contours.back().push_back(current);
    }

    static int Segments(double secondDifference, double tolerance)
    {
        // Written as a negation so that a NaN lands here too, along with a straight curve.
        if (!(secondDifference > 0))
            return 1;
        const double n = std::ceil(std::sqrt(secondDifference / tolerance));
        // Compared as a double before the cast, because a huge or infinite n does not fit an int.
        return n >= kMaxCurveSegments ? kMaxCurveSegments : std::max(1, static_cast<int>(n));
    }

    void Conic(const TPoint2& c, const TPoint2& to)
    {
        const TPoint2 p0 = current;
        // A chord over a parameter step h lies at most |p0 - 2c + p2| h² / 4 from the parabola.
        const double dd = std::hypot(p0.x - 2 * c.x + to.x, p0.y - 2 * c.y + to.y);
        // Cutting into n pieces divides the error by n². With a tolerance of 1 and dd = 400 the
        // bound is 100 / n², so n = 10 just meets it.
        const int n = Segments(dd / 4, tolerance);
        for (int i = 1; i < n; ++i) {
            const double t = static_cast<double>(i) / n;
            const double u = 1 - t;
            Add(u * u * p0.x + 2 * u * t * c.x + t * t * to.x, u * u * p0.y + 2 * u * t * c.y + t * t * to.y);
        }
        // The end point is added as given, not computed at t = 1, so the closing point of a
        // contour matches its first exactly and EmitGlyph can drop it.
        Add(to.x, to.y);
    }

    void Cubic(const TPoint2& c1, const TPoint2& c2, const TPoint2& to)
    {
        const TPoint2 p0 = current;
        // The second derivative is at most 6 times the larger second difference; a chord lies within its h² / 8.
        const double d1 = std::hypot(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y);
        const double d2 = std::hypot(c1.x - 2 * c2.x + to.x, c1.y - 2 * c2.y + to.y);
        // 6 / 8 gives the 0.75: a larger difference of 48 with a tolerance of 1 makes 36, hence 6
        // pieces.
        const int n = Segments(0.75 * std::max(d1, d2), tolerance);
        for (int i = 1; i < n; ++i) {
            const double t = static_cast<double>(i) / n;
            const double u = 1 - t;
            const double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
            Add(a * p0.x + b * c1.x + cc * c2.x + d * to.x, a * p0.y + b * c1.y + cc * c2.y + d * to.y);
        }
        Add(to.x, to.y);
    }
};

TFlattener& Of(void* user)
{
    return *static_cast<TFlattener*>(user);
}

int MoveTo(const FT_Vector* to, void* user)
{
    TFlattener& f = Of(user);
    f.contours.emplace_back();
    f.Add(static_cast<double>(to->x), static_cast<double>(to->y));
    return 0;
}

int LineTo(const FT_Vector* to, void* user)
{
    TFlattener& f = Of(user);
    // A non-zero result makes FT_Outline_Decompose stop and return it, and UseFontOutlines then
    // reports failure.
    if (f.contours.empty())
        return 1;
    f.Add(static_cast<double>(to->x), static_cast<double>(to->y));
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    TFlattener& f = Of(user);
    if (f.contours.empty())
        return 1;
    f.Conic({static_cast<double>(control->x), static_cast<double>(control->y)},
            {static_cast<double>(to->x), static_cast<double>(to->y)});
    return 0;
}

int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
{
    TFlattener& f = Of(user);
    if (f.contours.empty())
        return 1;
    f.Cubic({static_cast<double>(control1->x), static_cast<double>(control1->y)},
            {static_cast<double>(control2->x), static_cast<double>(control2->y)},
            {static_cast<double>(to->x), static_cast<double>(to->y)});
    return 0;
}

// A vertex handed to the tessellator: its coordinates as GLU reads them and as the list receives them.
struct TTessVertex {
    std::array<GLdouble, 3> coords{};
    std::array<GLfloat, 3> v{};
};

// The triangles of one glyph's face, collected from GLU (an edge-flag callback keeps its output to triangles).
struct TTessellation {
    // A deque, because triangles holds pointers to these vertices and emplace_back on a deque
    // leaves existing elements where they are; a vector would move them.
    std::deque<TTessVertex> combined;
    std::vector<const TTessVertex*> triangles;
    GLenum error = 0;
    bool outOfMemory = false;
};

// With an edge-flag callback set GLU sends separate triangles only, so the primitive type carries
// no news and TessVertex can append three vertices per triangle across begin and end pairs.
void TessBegin(GLenum, void*) {}
void TessEnd(void*) {}
void TessEdgeFlag(GLboolean, void*) {}

void TessVertex(void* vertexData, void* polygonData)
{
    auto* tessellation = static_cast<TTessellation*>(polygonData);
    // An exception must not unwind through GLU's C code, so the failure is noted here and
    // EmitGlyph raises it once GLU has returned.
    try {
        tessellation->triangles.push_back(static_cast<const TTessVertex*>(vertexData));
    } catch (const std::bad_alloc&) {
        tessellation->outOfMemory = true;
    }
}

void TessCombine(GLdouble coords[3], void* [4], GLfloat[4], void** outData, void* polygonData)
{
    auto* tessellation = static_cast<TTessellation*>(polygonData);
    *outData = nullptr;
    try {
        // GLU asks for a new vertex where edges cross or points coincide. Only the position
        // matters here, so the four neighbours and their weights go unused.
        TTessVertex& v = tessellation->combined.emplace_back();
        v.coords = {coords[0], coords[1], 0};
        v.v = {static_cast<GLfloat>(coords[0]), static_cast<GLfloat>(coords[1]), 0};
        *outData = &v;
    } catch (const std::bad_alloc&) {
        tessellation->outOfMemory = true;
    }
}

void TessError(GLenum errorCode, void* polygonData)
{
    auto* tessellation = static_cast<TTessellation*>(polygonData);
    if (tessellation->error == 0)
        tessellation->error = errorCode;
}

template <class F> TGLUCallback Callback(F* f)
{
    // GLU calls the pointer back with the signature its callback enum prescribes, so the function
    // passed must match that enum.
    return reinterpret_cast<TGLUCallback>(f);
}

struct TTessDeleter {
    void operator()(GLUtesselator* tess) const { gluDeleteTess(tess); }
};

struct TLibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};

struct TFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// Draws one glyph's solid into the list being compiled; false when the tessellator fails.
bool EmitGlyph(GLUtesselator* tess, const std::vector<TContour>& contours, bool fillsRight, float extrusion)
{
    // The contours in em units, without the closing point that repeats the first.
    std::vector<std::vector<TTessVertex>> vertices(contours.size());
    for (size_t c = 0; c < contours.size(); ++c) {
        const TContour& contour = contours[c];
        size_t n = contour.size();
        if (n > 1 && contour[0].x == contour[n - 1].x && contour[0].y == contour[n - 1].y)
            --n;
        // Sized in full before any address is handed out: GLU keeps the pointers until the polygon
        // ends, and growing the vector would leave them dangling.
        vertices[c].resize(n);
        for (size_t i = 0; i < n; ++i) {
            TTessVertex& v = vertices[c][i];
            v.coords = {contour[i].x, contour[i].y, 0};
            v.v = {static_cast<GLfloat>(contour[i].x), static_cast<GLfloat>(contour[i].y), 0};
        }
    }
    TTessellation tessellation;
    gluTessBeginPolygon(tess, &tessellation);
    for (auto& contour : vertices) {
        if (contour.size() < 3)
            continue;
        gluTessBeginContour(tess);
        for (TTessVertex& v : contour)
            gluTessVertex(tess, v.coords.data(), &v);
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    if (tessellation.outOfMemory)
        throw EOutOfMemory();
    if (tessellation.error != 0)
        return false;
    // Every triangle counter-clockwise seen from +z, whichever way the tessellator turned it.
    auto& tri = tessellation.triangles;
    for (size_t i = 0; i + 2 < tri.size(); i += 3) {
        const auto& a = tri[i]->v;
        const auto& b = tri[i + 1]->v;
        const auto& c = tri[i + 2]->v;
        // Twice the signed area: (0,0), (0,1), (1,0) gives -1, clockwise, and swapping the last
        // two makes it counter-clockwise.
        const double area = (static_cast<double>(b[0]) - a[0]) * (static_cast<double>(c[1]) - a[1]) -
                            (static_cast<double>(b[1]) - a[1]) * (static_cast<double>(c[0]) - a[0]);
        if (area < 0)
            std::swap(tri[i + 1], tri[i + 2]);
    }
    const size_t triangleVertices = tri.size() - tri.size() % 3;
    glBegin(GL_TRIANGLES);
    glNormal3f(0, 0, 1);
    for (size_t i = 0; i < triangleVertices; ++i)
        glVertex3fv(tri[i]->v.data());
    if (extrusion > 0) {
        glNormal3f(0, 0, -1);
        // The second and third vertex trade places, so the back face is counter-clockwise when
        // seen from -z, matching its normal.
        for (size_t i = 0; i < triangleVertices; i += 3)
            for (size_t k : {i, i + 2, i + 1})
                glVertex3f(tri[k]->v[0], tri[k]->v[1], -extrusion);
    }
    glEnd();
    if (extrusion > 0) {
        // The walls, one quad per contour edge, facing away from the filled side.
        glBegin(GL_QUADS);
        for (const auto& contour : vertices) {
            const size_t n = contour.size();
            if (n < 2)
                continue;
            for (size_t i = 0; i < n; ++i) {
                const auto& p = contour[i].v;
                // The modulo joins the last point to the first, in place of the closing point
                // removed above.
                const auto& q = contour[(i + 1) % n].v;
                float nx = q[1] - p[1];
                float ny = p[0] - q[0];
                if (!fillsRight) {
                    nx = -nx;
                    ny = -ny;
                }
                const float length = std::sqrt(nx * nx + ny * ny);
                // Coinciding neighbours give no direction, and dividing by their length would
                // yield NaN normals.
                if (!(length > 0))
                    continue;
                glNormal3f(nx / length, ny / length, 0);
                if (fillsRight) {
                    glVertex3f(p[0], p[1], 0);
                    glVertex3f(p[0], p[1], -extrusion);
                    glVertex3f(q[0], q[1], -extrusion);
                    glVertex3f(q[0], q[1], 0);
                } else {
                    glVertex3f(p[0], p[1], 0);
                    glVertex3f(q[0], q[1], 0);
                    glVertex3f(q[0], q[1], -extrusion);
                    glVertex3f(p[0], p[1], -extrusion);
                }
            }
        }
        glEnd();
    }
    return true;
}

} // namespace

bool UseFontOutlines(const TFont& font, int32_t first, int32_t count, GLuint listBase, float deviation, float extrusion,
                     TGlyphMetricsFloat* metrics)
{
    if (count <= 0 || first < 0 || first + count > 256 || metrics == nullptr || gluNewTess == nullptr)
        return false;
    TResolvedFont resolved;
    try {
        resolved = ResolveFont(font);
    } catch (const Exception&) {
        return false;
    }
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0)
        return false;
    // Declared before the face so that it is destroyed after it: FT_Done_FreeType also frees the
    // library's faces, and FT_Done_Face must not follow it.
    std::unique_ptr<FT_LibraryRec_, TLibraryDeleter> library(rawLibrary);
    FT_Face rawFace = nullptr;
    if (FT_New_Face(library.get(), resolved.FileName.c_str(), resolved.FaceIndex, &rawFace) != 0)
        return false;
    std::unique_ptr<FT_FaceRec_, TFaceDeleter> face(rawFace);
    // A bitmap-only face has no outlines to trace, and a zero em would be divided by below.
    if (!FT_IS_SCALABLE(face.get()) || face->units_per_EM == 0)
        return false;
    const double unitsPerEm = face->units_per_EM;
    const FT_Pos boldStrength = resolved.SyntheticBold ? face->units_per_EM / kBoldDivisor : 0;
    // Both the tolerance and the bold strength are in design units, as the outline is loaded
    // unscaled. For an em of 2048, a deviation of 0.01 becomes 20.48 units and the bold strength
    // 85.
    const double tolerance = deviation > 0 ? static_cast<double>(deviation) * unitsPerEm : 1.0;
    const float depth = extrusion > 0 ? extrusion : 0;

    std::unique_ptr<GLUtesselator, TTessDeleter> tess(gluNewTess());
    if (tess == nullptr)
        return false;
    gluTessCallback(tess.get(), GLU_TESS_BEGIN_DATA, Callback(&TessBegin));
    gluTessCallback(tess.get(), GLU_TESS_END_DATA, Callback(&TessEnd));
    gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG_DATA, Callback(&TessEdgeFlag));
    gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, Callback(&TessVertex));
    gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, Callback(&TessCombine));
    gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, Callback(&TessError));
    // Non-zero winding keeps overlapping strokes of one glyph filled, where the odd rule would
    // punch holes in the overlap.
    gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessNormal(tess.get(), 0, 0, 1);

    FT_Outline_Funcs funcs{};
    funcs.move_to = &MoveTo;
    funcs.line_to = &LineTo;
    funcs.conic_to = &ConicTo;
    funcs.cubic_to = &CubicTo;

    for (int32_t i = 0; i < count; ++i) {
        const auto code = static_cast<uint8_t>(first + i);
        // The code page byte goes through UTF-8 to UTF-16, whose first unit is the character
        // looked up; an empty result counts as a missing glyph.
        const std::u16string text = UTF8Decode(AnsiCharToUTF8(code));
        const FT_UInt glyphIndex = text.empty() ? 0 : FT_Get_Char_Index(face.get(), text[0]);
        TGlyphMetricsFloat& m = metrics[i];
        m = TGlyphMetricsFloat();
        TFlattener flattener;
        flattener.tolerance = tolerance;
        bool fillsRight = true;
        // A character the font does not hold is an empty glyph that advances nothing.
        if (glyphIndex != 0) {
            if (FT_Load_Glyph(face.get(), glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0)
                return false;
            FT_GlyphSlot slot = face->glyph;
            if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
                return false;
            FT_Glyph_Metrics gm = slot->metrics;
            if (boldStrength != 0 && slot->outline.n_points > 0) {
                if (FT_Outline_EmboldenXY(&slot->outline, boldStrength, boldStrength) != 0)
                    return false;
                // Emboldening changes the outline but not the slot's metrics, so the copy is
                // widened by hand.
                gm.width += boldStrength;
                gm.height += boldStrength;
                gm.horiBearingY += boldStrength;
            }
            // Outside the check for points, so that a bold space, which has no outline, still
            // advances further.
            if (boldStrength != 0)
                gm.horiAdvance += boldStrength;
            if (resolved.SyntheticItalic) {
                FT_Matrix shear{0x10000, kObliqueShear, 0, 0x10000};
                FT_Outline_Transform(&slot->outline, &shear);
            }
            fillsRight = FT_Outline_Get_Orientation(&slot->outline) != FT_ORIENTATION_POSTSCRIPT;
            if (FT_Outline_Decompose(&slot->outline, &funcs, &flattener) != 0)
                return false;
            m.BlackBoxX = static_cast<float>(gm.width / unitsPerEm);
            m.BlackBoxY = static_cast<float>(gm.height / unitsPerEm);
            m.GlyphOriginX = static_cast<float>(gm.horiBearingX / unitsPerEm);
            m.GlyphOriginY = static_cast<float>(gm.horiBearingY / unitsPerEm);
            m.CellIncX = static_cast<float>(gm.horiAdvance / unitsPerEm);
        }
        for (TContour& contour : flattener.contours)
            for (TPoint2& p : contour) {
                p.x /= unitsPerEm;
                p.y /= unitsPerEm;
            }
        glNewList(listBase + static_cast<GLuint>(i), GL_COMPILE);
        const bool built = EmitGlyph(tess.get(), flattener.contours, fillsRight, depth);
        glTranslatef(m.CellIncX, m.CellIncY, 0);
        glEndList();
        // Tested after glEndList, so a tessellation error does not leave the list open; that list
        // then holds only the advance.
        if (!built)
            return false;
    }
    return true;
}

} // namespace vx
