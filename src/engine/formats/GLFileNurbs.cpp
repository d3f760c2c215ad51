/*
 * Parses a keyword-based NURBS text into one parametric surface. The loader walks the lines with a
 * single index: simple keywords set a property at once, while block keywords hand the following
 * lines to a nested reader that advances the same index. The point order is settled after the
 * whole text is read, because it depends on the dimensions and points, which may come in any
 * order.
 */
#include "engine/formats/GLFileNurbs.h"

#include "engine/formats/GLParametricSurfaces.h"
#include "engine/formats/VectorFileReading.h"

#include <string>

namespace vx {

namespace {

// A line without its comment and its blanks at both ends, letters in lower case.
std::string CleanLine(std::string_view line)
{
    // Without a '#' find gives npos and substr keeps the whole line. "UOrder 4 # x" becomes
    // "uorder 4".
    std::string result(TrimView(line.substr(0, line.find('#'))));
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

int32_t IntegerOr(std::string_view item, int32_t otherwise)
{
    int32_t value = 0;
    return TryStrToInt(std::string(item), value) ? value : otherwise;
}

} // namespace

void TGLNurbsVectorFile::LoadFromStream(TStream* aStream)
{
    TMeshObjectList* meshes = Owner()->MeshObjects();
    TMOParametricSurface* surface = TMOParametricSurface::CreateOwned(meshes);
    surface->SetName("Nurbs" + std::to_string(meshes->IndexOf(surface)));
    surface->SetSurfaceBasis(sbBSpline);
    surface->SetEvaluator(evOpenGL);
    // The knots come from the uknot and vknot blocks.
    surface->SetGenerateKnots(false);

    const TTextLines lines(*aStream);
    TCommaTextItems items;
    bool reverse = false;
    int i = 0;
    // Appends the blocks' lines after the keyword line to "]" or the end of the text; points take three items.
    auto readBlock = [&](TSingleList* values, TAffineVectorList* points) {
        // Moves the outer loop's index: it starts after the keyword line and stops on "]", which
        // the outer loop then steps over.
        for (++i; i < lines.Count(); ++i) {
            const std::string line = CleanLine(lines.Line(i));
            if (line == "]")
                return;
            items.Split(line);
            if (points != nullptr) {
                if (items.Count() >= 3) {
                    GrowFor(points, 1);
                    points->Add(ItemToFloat(items[0], 0), ItemToFloat(items[1], 0), ItemToFloat(items[2], 0));
                }
                continue;
            }
            // Empty items are passed over, so doubled separators add no values.
            for (size_t k = 0; k < items.Count(); ++k)
                if (!items[k].empty()) {
                    GrowFor(values, 1);
                    values->Add(ItemToFloat(items[k], 0));
                }
        }
    };
    for (; i < lines.Count(); ++i) {
        const std::string line = CleanLine(lines.Line(i));
        items.Split(line);
        if (items.Count() < 2)
            continue;
        // The keyword is copied, but value must not be used after readBlock, which splits new
        // lines into the same items.
        const std::string keyword(items[0]);
        const std::string_view value = items[1];
        if (keyword == "uorder")
            surface->SetUOrder(IntegerOr(value, 2));
        else if (keyword == "vorder")
            surface->SetVOrder(IntegerOr(value, 2));
        else if (keyword == "udimension")
            surface->SetUDimension(IntegerOr(value, 0));
        else if (keyword == "vdimension")
            surface->SetVDimension(IntegerOr(value, 0));
        else if (keyword == "uknot")
            readBlock(surface->UKnots(), nullptr);
        else if (keyword == "vknot")
            readBlock(surface->VKnots(), nullptr);
        else if (keyword == "weight")
            readBlock(surface->Weights(), nullptr);
        else if (keyword == "controlpoint")
            readBlock(nullptr, surface->ControlPoints());
        else if (keyword == "ccw")
            reverse = value == "false";
    }

    // Reversing the order of the rows turns the surface's orientation round. PointsFit comes first
    // because the loop reads u * v points. With u = 2 and v = 3, points 0 1 2 3 4 5 become 4 5 2 3
    // 0 1.
    if (reverse && surface->PointsFit()) {
        const int u = surface->UDimension();
        const int v = surface->VDimension();
        TAffineVectorList reversed;
        reversed.SetCapacity(u * v);
        const TAffineVector* points = surface->ControlPoints()->List();
        for (int row = v - 1; row >= 0; --row)
            for (int column = 0; column < u; ++column)
                reversed.Add(points[column + u * row]);
        surface->ControlPoints()->Assign(&reversed);
    }
}

} // namespace vx
