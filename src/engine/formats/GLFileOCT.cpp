/*
 * Loads a lightmapped polygon mesh in two stages. TOCTFile first reads the header and every
 * section into plain records, checking the counts against the stream's size before it allocates.
 * The vector file then checks the faces against those records, turns the lightmaps into texture
 * materials if the owner has a lightmap library, and builds the vertex lists and one fan group per
 * face. The sections follow each other without markers, so their reading order is fixed.
 */
#include "engine/formats/GLFileOCT.h"

#include "engine/formats/VectorFileReading.h"
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtils.h"

#include <cstring>
#include <memory>

namespace vx {

namespace {

const char* const cFormat = "OCT";
// Two pairs of texture coordinates and a position: 7 floats of 4 bytes.
constexpr int64_t cVertexSize = 28;
// Four integers and four floats of 4 bytes each.
constexpr int64_t cFaceSize = 32;
constexpr int64_t cTextureSize = 68;
// 128 * 128 * 3 = 49152 bytes; a lightmap record has a 4-byte ID in front of them.
constexpr int64_t cLightmapBytes = cOCTLightmapSize * cOCTLightmapSize * 3;
constexpr int64_t cLightmapSize = 4 + cLightmapBytes;
constexpr int64_t cLightSize = 28;
constexpr int64_t cTrailerSize = 12;

TTexPoint ReadTexPoint(TLittleEndianReader& reader)
{
    TTexPoint p;
    p.S = reader.Single();
    p.T = reader.Single();
    return p;
}

} // namespace

void TOCTFile::LoadFromStream(TStream& aStream)
{
    TLittleEndianReader reader(aStream);
    Header.NumVerts = reader.Int32();
    Header.NumFaces = reader.Int32();
    Header.NumTextures = reader.Int32();
    Header.NumLightmaps = reader.Int32();
    Header.NumLights = reader.Int32();
    // Every section must fit in what is left after the ones before it.
    int64_t left = reader.BytesLeft();
    const struct {
        const char* Items;
        int32_t Count;
        int64_t Size;
    } sections[] = {{"vertices", Header.NumVerts, cVertexSize},
                    {"faces", Header.NumFaces, cFaceSize},
                    {"textures", Header.NumTextures, cTextureSize},
                    {"lightmaps", Header.NumLightmaps, cLightmapSize},
                    {"lights", Header.NumLights, cLightSize}};
    // The room shrinks section by section: with 100 bytes left, 3 vertices take 84, and a single
    // face of 32 bytes no longer fits in the remaining 16. The product is formed in 64 bits, so a
    // large count cannot wrap.
    for (const auto& section : sections) {
        CheckRecordCount(cFormat, section.Items, section.Count, section.Size, left);
        left -= section.Count * section.Size;
    }

    Vertices.resize(static_cast<size_t>(Header.NumVerts));
    for (TOCTVertex& v : Vertices) {
        v.TV = ReadTexPoint(reader);
        v.LV = ReadTexPoint(reader);
        v.Pos = reader.AffineVector();
    }
    Faces.resize(static_cast<size_t>(Header.NumFaces));
    for (TOCTFace& f : Faces) {
        f.Start = reader.Int32();
        f.Num = reader.Int32();
        f.ID = reader.Int32();
        f.LID = reader.Int32();
        for (float& p : f.P)
            p = reader.Single();
    }
    Textures.resize(static_cast<size_t>(Header.NumTextures));
    for (TOCTTexture& t : Textures) {
        t.ID = reader.Int32();
        // The 64 bytes are taken raw, so a name that fills them has no terminating zero.
        reader.Read(t.Name.data(), static_cast<int64_t>(t.Name.size()));
    }
    Lightmaps.resize(static_cast<size_t>(Header.NumLightmaps));
    for (TOCTLightmap& l : Lightmaps) {
        l.ID = reader.Int32();
        l.Map.resize(static_cast<size_t>(cLightmapBytes));
        reader.Read(l.Map.data(), cLightmapBytes);
    }
    Lights.resize(static_cast<size_t>(Header.NumLights));
    for (TOCTLight& l : Lights) {
        l.Pos = reader.AffineVector();
        l.Color = reader.AffineVector();
        l.Intensity = reader.Int32();
    }
    reader.Skip(cTrailerSize);
}

void TGLOCTVectorFile::LoadFromStream(TStream* aStream)
{
    TMeshObject* mesh = TMeshObject::CreateOwned(Owner()->MeshObjects());
    mesh->SetMode(momFaceGroups);
    const TOCTFile oct(*aStream);
    const int vertexCount = oct.Header.NumVerts;
    const int lightmapCount = oct.Header.NumLightmaps;

    // The file's faces must stay inside its lists before any of them goes into the mesh.
    TGLMaterialLibrary* lightmaps = Owner()->LightmapLibrary();
    for (size_t i = 0; i < oct.Faces.size(); ++i) {
        const TOCTFace& face = oct.Faces[i];
        const auto number = static_cast<int64_t>(i) + 1;
        // The sum is made in 64 bits, since Start and Num near the 32-bit limit would overflow and
        // could pass the test. A face with Start 6 and Num 4 needs at least 10 vertices.
        if (face.Start < 0 || face.Num < 0 || int64_t{face.Start} + face.Num > vertexCount)
            RaiseInvalidFile(cFormat, "face vertices " + std::to_string(face.Start) + " + " + std::to_string(face.Num) +
                                          " out of range (face " + std::to_string(number) + ")");
        // The lightmap id is used only when there is a library, so it is checked only then. -1 is
        // accepted as well as the positions 0 to lightmapCount - 1.
        if (lightmaps != nullptr)
            CheckRange(cFormat, "lightmap id", face.LID, -1, lightmapCount - 1, "face", number);
    }

    if (lightmaps != nullptr) {
        // Materials are named by the lightmap's position in the file, "0", "1" and so on; the ID
        // stored in the record plays no part.
        for (int i = 0; i < lightmapCount; ++i) {
            const std::vector<uint8_t>& map = oct.Lightmaps[static_cast<size_t>(i)].Map;
            // The bitmap is freed at the end of each turn, so the library gets only a borrowed
            // pointer.
            const auto bitmap = std::make_unique<TGLBitmap>();
            bitmap->SetPixelFormat(pf24bit);
            bitmap->SetSize(cOCTLightmapSize, cOCTLightmapSize);
            // File rows run top down, the bitmap's bottom up.
            for (int row = 0; row < cOCTLightmapSize; ++row)
                std::memcpy(bitmap->ScanLine(cOCTLightmapSize - 1 - row), map.data() + row * cOCTLightmapSize * 3,
                            cOCTLightmapSize * 3);
            TGLLibMaterial* material = lightmaps->AddTextureMaterial(IntToStr(i), bitmap.get());
            TGLTexture* texture = material->Material()->Texture();
            texture->SetMinFilter(miLinear);
            texture->SetTextureWrap(twNone);
            texture->SetTextureFormat(tfRGB);
        }
    }

    mesh->Vertices()->SetCapacity(vertexCount);
    mesh->TexCoords()->SetCapacity(vertexCount);
    mesh->LightMapTexCoords()->SetCapacity(vertexCount);
    for (const TOCTVertex& v : oct.Vertices) {
        mesh->Vertices()->Add(v.Pos);
        mesh->TexCoords()->Add(v.TV);
        mesh->LightMapTexCoords()->Add(v.LV);
    }
    for (const TOCTFace& face : oct.Faces) {
        TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
        group->SetMode(fgmmTriangleFan);
        group->VertexIndices()->SetCapacity(face.Num);
        // The vertices of a face are consecutive in the file: Start 10 and Num 4 give 10, 11, 12,
        // 13, drawn as the triangles 10-11-12 and 10-12-13.
        for (int k = 0; k < face.Num; ++k)
            group->Add(face.Start + k);
        if (lightmaps != nullptr)
            group->SetLightMapIndex(face.LID);
    }
}

} // namespace vx
