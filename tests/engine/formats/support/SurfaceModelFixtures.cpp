/*
 * Writes model files as text in memory: a wavy grid as VRML, as OBJ and as a B-spline surface, and
 * the seed list built from small grids and handwritten snippets. The grid writers take their
 * heights from one wave function and print them through one number format. The VRML and OBJ
 * writers also share the row order and the band split, so equal arguments give the same vertices,
 * quads and bands in both formats.
 */
#include "engine/formats/support/SurfaceModelFixtures.h"

#include <cmath>

namespace vx::fixtures {

namespace {

// Four fixed decimals, so a knot of 1/3 is written as 0.3333; the values passed here lie between
// -0.5 and 1 and fit the buffer easily.
std::string Number(float v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f", static_cast<double>(v));
    return buffer;
}

float Height(int x, int y)
{
    return 0.5f * std::sin(0.05f * static_cast<float>(x)) * std::cos(0.07f * static_cast<float>(y));
}

// Rows of the band b of rows rows cut into bands.
int BandStart(int b, int rows, int bands)
{
    // Band b ends where band b + 1 starts, so the bands cover all rows without gap or overlap: 5
    // rows in 2 bands start at 0 and 2 and end at 5. The product is taken in 64 bits before the
    // division; more bands than rows leaves some bands empty.
    return static_cast<int>(static_cast<int64_t>(rows) * b / bands);
}

} // namespace

std::string VRMLGrid(int columns, int rows, int bands)
{
    std::string text = "#VRML V1.0 ascii\nSeparator {\n ShapeHints { creaseAngle 0.8 }\n Coordinate3 { point [\n";
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= columns; ++x)
            text += "  " + std::to_string(x) + " " + std::to_string(y) + " " + Number(Height(x, y)) + ",\n";
    text += " ] }\n";
    // A row of squares has one vertex more than it has squares.
    const int stride = columns + 1;
    for (int b = 0; b < bands; ++b) {
        text += " Separator {\n  DEF band" + std::to_string(b) + " Material { diffuseColor " +
                Number(static_cast<float>(b) / static_cast<float>(bands)) + " 0.5 0.5 shininess 0.3 }\n" +
                "  IndexedFaceSet { coordIndex [\n";
        for (int y = BandStart(b, rows, bands); y < BandStart(b + 1, rows, bands); ++y)
            for (int x = 0; x < columns; ++x) {
                // With 3 columns the stride is 4, so the square at x = 1, y = 1 has the corners 5,
                // 6, 10, 9; the -1 closes the face.
                const int p = x + stride * y;
                text += "   " + std::to_string(p) + ", " + std::to_string(p + 1) + ", " +
                        std::to_string(p + 1 + stride) + ", " + std::to_string(p + stride) + ", -1,\n";
            }
        text += "  ] }\n }\n";
    }
    return text + "}\n";
}

std::string OBJGrid(int columns, int rows, int bands)
{
    std::string text;
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= columns; ++x)
            text += "v " + std::to_string(x) + " " + std::to_string(y) + " " + Number(Height(x, y)) + "\n";
    const int stride = columns + 1;
    for (int b = 0; b < bands; ++b) {
        text += "usemtl band" + std::to_string(b) + "\n";
        for (int y = BandStart(b, rows, bands); y < BandStart(b + 1, rows, bands); ++y)
            for (int x = 0; x < columns; ++x) {
                // OBJ counts vertices from 1, VRML from 0, hence the extra 1.
                const int p = x + stride * y + 1;
                text += "f " + std::to_string(p) + " " + std::to_string(p + 1) + " " + std::to_string(p + 1 + stride) +
                        " " + std::to_string(p + stride) + "\n";
            }
    }
    return text;
}

std::string NurbsGrid(int count, int order)
{
    std::string knots;
    const int n = count + order;
    for (int i = 0; i < n; ++i) {
        // Clamps the knots at both ends. Count 4 and order 3 give 7 knots with inner = 0 0 0 1 2 2
        // 2, written as 0, 0, 0, 0.5, 1, 1, 1. The count must be at least the order, or the
        // divisor drops to zero or below.
        const int inner = std::min(std::max(i - order + 1, 0), count - order + 1);
        knots += Number(static_cast<float>(inner) / static_cast<float>(count - order + 1)) + (i + 1 < n ? " " : "");
    }
    std::string text = "# B-spline grid\nuorder " + std::to_string(order) + "\nvorder " + std::to_string(order) +
                       "\nudimension " + std::to_string(count) + "\nvdimension " + std::to_string(count) +
                       "\nuknot [\n" + knots + "\n]\nvknot [\n" + knots + "\n]\nweight [\n";
    // Equal weights make the surface a plain, non-rational B-spline.
    for (int k = 0; k < count * count; ++k)
        text += "1\n";
    text += "]\ncontrolpoint [\n";
    for (int j = 0; j < count; ++j)
        for (int i = 0; i < count; ++i)
            text += std::to_string(i) + ", " + std::to_string(j) + ", " + Number(Height(3 * i, 3 * j)) + "\n";
    return text + "]\nccw false\n";
}

std::vector<TSeed> SurfaceModelFuzzSeeds()
{
    // The grids give well-formed input of a few lines. The handwritten texts add DEF and USE,
    // index lists for normals and texture coordinates, keywords in mixed case, a comment inside a
    // list and an order that is not a number.
    return {
        {"wrl", "grid.wrl", VRMLGrid(3, 2, 2)},
        {"wrl", "nodes.wrl",
         "#VRML V1.0 ascii\nDEF Root Separator { Transform { rotation 0 0 1 0.5 center 1 2 3 scaleFactor 1 2 1 }\n"
         "Material { diffuseColor 1 0 0 ambientColor 0 1 0 specularColor 1 1 1 emissiveColor 0 0 1 transparency "
         "0.5 shininess 0.2 }\nUSE Root ShapeHints { creaseAngle 1 } Group { Cube { } }\n"
         "Coordinate3 { point [ 0 0 1, 2 0 1, 2 2 1, 1 3 1, 0 2 1, 1 1 1 ] }\n"
         "Normal { vector [ 0 0 1, 0 1 0 ] } TextureCoordinate2 { point [ 0 0, 1 0, 1 1 ] }\n"
         "IndexedFaceSet { coordIndex [ 0, 1, 2, 3, 4, -1, 0, 1, 5, -1 ] normalIndex [ 0 0 1 1 0 -1 ]\n"
         "textureCoordIndex [ 0 1 2 -1 ] } }\n"},
        {"nurbs", "grid.nurbs", NurbsGrid(4, 3)},
        {"nurbs", "keywords.nurbs",
         "UOrder 2\nvorder x\nudimension 2\nvdimension 1\nuknot [\n0, 0, 1, 1 # end\n]\nvknot [\n0 1\n]\n"
         "controlpoint [\n0 0 0\n1 0 0\n]\nccw FALSE\n"},
    };
}

} // namespace vx::fixtures
