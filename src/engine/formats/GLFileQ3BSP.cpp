/*
 * Turns a Quake III BSP file into one BSP mesh object whose face groups form the tree. The parsed
 * file is range-checked first, and only then are the mesh, the texture materials, the lightmaps
 * and the vertex lists made. Groups are laid out as nodes, then leaves, then extra groups for the
 * further faces of a leaf, so child numbers can be turned into group indices by arithmetic alone.
 * The cluster visibility table is handed over near the end, before unused nodes are cleaned up.
 */
#include "engine/formats/GLFileQ3BSP.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/formats/GLBSP.h"
#include "engine/formats/Q3BSP.h"
#include "engine/formats/VectorFileReading.h"
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vx {

namespace {

const char* const cFormat = "Q3BSP";
constexpr int32_t cPolygonFace = 1;
constexpr float cLightmapBrightness = 2.0f;
constexpr float cLightmapGamma = 2.5f;

// The texture file of a texture name: the name itself when it has an extension, else the first picture beside it
// under one of three extensions, tried again with the name's last path part; empty when none exists.
std::string TextureFileName(const std::string& name)
{
    // A dot anywhere in the name counts as an extension, and such a name is returned without
    // looking for the file.
    if (name.find('.') != std::string::npos)
        return name;
    auto search = [](const std::string& base) -> std::string {
        for (const char* extension : {".bmp", ".jpg", ".tga"})
            if (FileStreamExists(base + extension))
                return base + extension;
        return {};
    };
    // For "textures/base/wall" this tries wall.bmp, wall.jpg and wall.tga in textures/base, then
    // the same three as bare file names; the first hit wins.
    std::string found = search(name);
    if (found.empty()) {
        const size_t slash = name.find_last_of("\\/");
        if (slash != std::string::npos)
            found = search(name.substr(slash + 1));
    }
    return found;
}

// The face-group index of a child of a node: nodes first, then the leaves.
int ChildGroupIndex(int64_t child, int64_t nodeCount, int64_t leafCount)
{
    // A negative child is a leaf, counted from -1: with 5 nodes, -1 gives group 5 and -2 gives
    // group 6. The 64-bit arithmetic keeps even the lowest 32-bit child from overflowing.
    const int64_t index = child >= 0 ? child : nodeCount - child - 1;
    // Index 0 is refused because group 0 is the first node, which the tree starts from and no node
    // may have as its child.
    Assert(child < nodeCount + leafCount && index >= 1 && index < nodeCount + leafCount);
    return static_cast<int>(index);
}

} // namespace

// Either library may be null: without a material library no texture materials are made, though
// groups still get their material names, and without a lightmap library all lightmap data is left
// out.
void TGLQ3BSPVectorFile::LoadFromStream(TStream* aStream)
{
    const auto bsp = std::make_unique<TQ3BSP>(*aStream);
    const auto nodeCount = static_cast<int64_t>(bsp->Nodes.size());
    const auto leafCount = static_cast<int64_t>(bsp->Leaves.size());
    const auto faceCount = static_cast<int64_t>(bsp->Faces.size());
    const auto vertexCount = static_cast<int64_t>(bsp->Vertices.size());
    const auto lightmapCount = static_cast<int64_t>(bsp->Lightmaps.size());
    TGLMaterialLibrary* library = Owner()->MaterialLibrary();
    TGLMaterialLibrary* lightmaps = Owner()->LightmapLibrary();

    // Everything the tree is built from is checked before anything changes.
    for (size_t i = 0; i < bsp->Nodes.size(); ++i) {
        const TQ3BSPNode& node = bsp->Nodes[i];
        CheckIndex(cFormat, "plane index", node.Plane, static_cast<int64_t>(bsp->Planes.size()), "node",
                   static_cast<int64_t>(i) + 1);
        // Called only for its assertion here; the result is computed again when the groups are
        // linked.
        for (const int32_t child : node.Children)
            ChildGroupIndex(child, nodeCount, leafCount);
    }
    for (size_t i = 0; i < bsp->Leaves.size(); ++i) {
        const TQ3BSPLeaf& leaf = bsp->Leaves[i];
        // The sum is taken in 64 bits, since two large 32-bit values could wrap to a negative
        // number and pass.
        if (leaf.FirstFace < 0 || leaf.FaceCount < 0 || int64_t{leaf.FirstFace} + leaf.FaceCount > faceCount)
            RaiseInvalidFile(cFormat, "leaf faces " + std::to_string(leaf.FirstFace) + " + " +
                                          std::to_string(leaf.FaceCount) + " out of range (leaf " +
                                          std::to_string(i + 1) + ")");
    }
    for (size_t i = 0; i < bsp->Faces.size(); ++i) {
        const TQ3BSPFace& face = bsp->Faces[i];
        // Faces of other types are skipped here and again when the groups are built, so their
        // vertex ranges are never used.
        if (face.Type != cPolygonFace)
            continue;
        // FirstVertex must be a valid index even for a face of no vertices, because the fan built
        // below adds it in any case.
        if (face.FirstVertex < 0 || face.FirstVertex >= vertexCount || face.VertexCount < 0 ||
            int64_t{face.FirstVertex} + face.VertexCount > vertexCount)
            RaiseInvalidFile(cFormat, "face vertices " + std::to_string(face.FirstVertex) + " + " +
                                          std::to_string(face.VertexCount) + " out of range (face " +
                                          std::to_string(i + 1) + ")");
        if (lightmaps != nullptr)
            CheckRange(cFormat, "lightmap index", face.LightmapIndex, -1, lightmapCount - 1, "face",
                       static_cast<int64_t>(i) + 1);
    }

    // Leaves may share faces and faces their vertices, so the nodes and indices made could outgrow the file as
    // leaves times faces times vertices: all leaves together make at most one face reference or fan index per byte
    // of the file. The indices of the faces before each face answer a leaf's share without a walk over its faces.
    std::vector<int64_t> indicesBefore(bsp->Faces.size() + 1, 0);
    // Running totals: polygon faces of 4 and 0 vertices with another type between them give 0, 4,
    // 4, 5. The minimum of 1 matches the first index that every fan gets. A leaf holding all three
    // faces then adds 3 + 5 - 0 = 8 to the sum.
    for (size_t i = 0; i < bsp->Faces.size(); ++i) {
        const TQ3BSPFace& face = bsp->Faces[i];
        indicesBefore[i + 1] =
            indicesBefore[i] + (face.Type == cPolygonFace ? std::max<int64_t>(face.VertexCount, 1) : 0);
    }
    const int64_t fileSize = aStream->Size();
    int64_t made = 0;
    for (size_t i = 0; i < bsp->Leaves.size(); ++i) {
        const TQ3BSPLeaf& leaf = bsp->Leaves[i];
        const auto first = static_cast<size_t>(leaf.FirstFace);
        made += leaf.FaceCount + indicesBefore[first + static_cast<size_t>(leaf.FaceCount)] - indicesBefore[first];
        if (made > fileSize)
            RaiseInvalidFile(cFormat, std::to_string(made) + " face references and fan indices from a file of " +
                                          std::to_string(fileSize) + " bytes (leaf " + std::to_string(i + 1) + ")");
    }

    TBSPMeshObject* mesh = TBSPMeshObject::CreateOwned(Owner()->MeshObjects());

    std::vector<std::string> textureNames;
    textureNames.reserve(bsp->Textures.size());
    for (const TQ3BSPTexture& texture : bsp->Textures) {
        // The name is stored before any skip, so that textureNames stays parallel to the file's
        // textures and a face's texture number can index it. A material already in the library
        // under that name is kept as it is.
        textureNames.push_back(Trim(texture.Name));
        const std::string& name = textureNames.back();
        if (library == nullptr || library->Materials()->GetLibMaterialByName(name) != nullptr)
            continue;
        TGLLibMaterial* material = library->AddTextureMaterial(name, TextureFileName(name), true);
        material->Material()->Texture()->SetTextureMode(tmModulate);
    }

    if (lightmaps != nullptr && lightmapCount > 0) {
        constexpr int size = cQ3BSPLightmapSize;
        constexpr int rowBytes = size * 3;
        const auto bitmap = std::make_unique<TGLBitmap>();
        bitmap->SetPixelFormat(pf24bit);
        bitmap->SetSize(size, size);
        std::vector<uint8_t> pixels(static_cast<size_t>(cQ3BSPLightmapBytes));
        for (int64_t i = 0; i < lightmapCount; ++i) {
            // Brightness and gamma are applied to a copy, which leaves the parsed lightmap
            // unchanged.
            std::memcpy(pixels.data(), bsp->Lightmaps[static_cast<size_t>(i)].data(), pixels.size());
            BrightenRGBArray(pixels.data(), size * size, cLightmapBrightness);
            GammaCorrectRGBArray(pixels.data(), size * size, cLightmapGamma);
            // Rows are stored upside down: the file's row 0 goes to the last scan line. Red and
            // blue change places on the way.
            for (int row = 0; row < size; ++row)
                BGR24ToRGB24(pixels.data() + row * rowBytes, bitmap->ScanLine(size - 1 - row), size);
            TGLLibMaterial* material = lightmaps->AddTextureMaterial(IntToStr(static_cast<int>(i)), bitmap.get());
            TGLTexture* texture = material->Material()->Texture();
            texture->SetMinFilter(miLinear);
            texture->SetTextureWrap(twNone);
            texture->SetTextureFormat(tfRGB);
        }
    }

    // The lists keep the file's vertex order, so a face's vertex numbers serve as indices
    // unchanged.
    const int vertices = static_cast<int>(vertexCount);
    mesh->Vertices()->SetCapacity(vertices);
    mesh->Normals()->SetCapacity(vertices);
    mesh->TexCoords()->SetCapacity(vertices);
    if (lightmaps != nullptr)
        mesh->LightMapTexCoords()->SetCapacity(vertices);
    for (const TQ3BSPVertex& vertex : bsp->Vertices) {
        mesh->Vertices()->Add(vertex.Position);
        mesh->Normals()->Add(vertex.Normal);
        mesh->TexCoords()->Add(vertex.TexCoord[0], vertex.TexCoord[1], 0.0f);
        if (lightmaps != nullptr)
            mesh->LightMapTexCoords()->Add(vertex.LightmapCoord[0], vertex.LightmapCoord[1], 0.0f);
    }
    // Together these two steps turn v into 1 - v, for example 0.25 into -0.25 and then 0.75. In
    // the other order the result would be -1.25. Lightmap coordinates stay as read.
    mesh->TexCoords()->Scale(TAffineVector{1, -1, 0});
    mesh->TexCoords()->Translate(TAffineVector{0, 1, 0});

    mesh->SetRenderSort(rsBackToFront);

    TFaceGroups* groups = mesh->FaceGroups();
    groups->RequiredCapacity(static_cast<int>(nodeCount + leafCount));
    for (const TQ3BSPNode& node : bsp->Nodes) {
        TFGBSPNode* group = TFGBSPNode::CreateOwned(groups);
        const TQ3BSPPlane& plane = bsp->Planes[static_cast<size_t>(node.Plane)];
        // Stored as (normal, -distance), so that a point's plane value is its distance in front of the plane.
        group->SetSplitPlane({plane.Normal[0], plane.Normal[1], plane.Normal[2], -plane.Distance});
        // The first child is the side in front of the plane, where the plane value is positive.
        group->SetPositiveSubNodeIndex(ChildGroupIndex(node.Children[0], nodeCount, leafCount));
        group->SetNegativeSubNodeIndex(ChildGroupIndex(node.Children[1], nodeCount, leafCount));
    }
    // All leaf groups must exist before the first extra face group is appended; otherwise leaf l
    // would not sit at nodeCount + l.
    for (int64_t l = 0; l < leafCount; ++l)
        TFGBSPNode::CreateOwned(groups);

    // A group holds one face, so a leaf with several becomes a chain through the positive
    // sub-nodes. With 3 nodes and 4 leaves, leaf 0 with three polygon faces uses group 3, then the
    // new groups 7 and 8.
    for (int64_t l = 0; l < leafCount; ++l) {
        const TQ3BSPLeaf& leaf = bsp->Leaves[static_cast<size_t>(l)];
        TFGBSPNode* previous = nullptr;
        for (int32_t k = 0; k < leaf.FaceCount; ++k) {
            const TQ3BSPFace& face = bsp->Faces[static_cast<size_t>(leaf.FirstFace + k)];
            if (face.Type != cPolygonFace)
                continue;
            TFGBSPNode* node;
            if (previous == nullptr) {
                node = static_cast<TFGBSPNode*>(groups->Items(static_cast<int>(nodeCount + l)));
            } else {
                node = TFGBSPNode::CreateOwned(groups);
                previous->SetPositiveSubNodeIndex(groups->Count() - 1);
            }
            // A texture number outside the list is no error; the group just gets no material name.
            if (face.Texture >= 0 && face.Texture < static_cast<int32_t>(textureNames.size()))
                node->SetMaterialName(textureNames[static_cast<size_t>(face.Texture)]);
            if (lightmaps != nullptr)
                node->SetLightMapIndex(face.LightmapIndex);
            node->SetMode(fgmmTriangleFan);
            TIntegerList* indices = node->VertexIndices();
            indices->SetCapacity(std::max(face.VertexCount, 1));
            // The fan starts at the first vertex and takes the others backwards, which reverses
            // the winding: FirstVertex 10 with 4 vertices gives 10, 13, 12, 11.
            indices->Add(face.FirstVertex);
            for (int32_t v = face.VertexCount - 1; v >= 1; --v)
                indices->Add(face.FirstVertex + v);
            node->SetCluster(leaf.Cluster);
            previous = node;
        }
    }

    if (bsp->ClusterCount > 0) {
        // The table's rows are longer or shorter than the file's: each is copied as far as both go, the rest zero.
        const int64_t count = bsp->ClusterCount;
        const int64_t tableRow = TBSPClusterVisibility::RowBytes(count);
        const int64_t fileRow = bsp->BytesPerCluster;
        const int64_t copied = std::min(tableRow, fileRow);
        std::vector<uint8_t> table(static_cast<size_t>(count * tableRow), 0);
        // Each side steps by its own row length: with file rows of 8 bytes and table rows of 4,
        // row 1 is copied from byte 8 to byte 4. File rows of no bytes leave the table all zero.
        for (int64_t row = 0; row < count && copied > 0; ++row)
            std::memcpy(table.data() + row * tableRow, bsp->VisibilityRows.data() + row * fileRow,
                        static_cast<size_t>(copied));
        mesh->ClusterVisibility()->SetData(std::span<const uint8_t>(table), static_cast<int>(count));
    }

    // Has to come last, because the linking above relies on groups keeping their positions.
    mesh->CleanupUnusedNodes();
}

} // namespace vx
