/*
 * Gathers the text lines that start with "t " and hold nine numbers into one mesh object, a
 * triangle per line, whose three corners share the normal of their plane.
 */
#include "engine/formats/GLFileTIN.h"

#include "engine/base/VectorGeometry.h"
#include "engine/formats/VectorFileReading.h"

#include <vector>

namespace vx {

void TGLTINVectorFile::LoadFromStream(TStream* aStream)
{
    TMeshObject* mesh = TMeshObject::CreateOwned(Owner()->MeshObjects());
    mesh->SetMode(momTriangles);
    const TTextLines lines(*aStream);
    std::vector<std::string_view> items;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string_view line = lines.Line(i);
        if (!line.starts_with("t "))
            continue;
        SplitItems(TrimView(line.substr(2)), items);
        // A line with another number of items is passed over without an error, so a text without
        // usable lines leaves an empty mesh.
        if (items.size() != 9)
            continue;
        TAffineVector corners[3];
        for (int k = 0; k < 9; ++k)
            corners[k / 3][k % 3] = ItemToFloat(items[static_cast<size_t>(k)]);
        GrowFor(mesh->Vertices(), 3);
        GrowFor(mesh->Normals(), 3);
        mesh->Vertices()->Add(corners[0], corners[1], corners[2]);
        const TAffineVector normal = CalcPlaneNormal(corners[0], corners[1], corners[2]);
        mesh->Normals()->Add(normal, normal, normal);
    }
}

} // namespace vx
