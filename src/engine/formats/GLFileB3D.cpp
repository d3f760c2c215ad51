/*
 * Turns a parsed Blitz3D model into the owner's materials and mesh objects. After the index check,
 * a first pass over the brushes fills the material and lightmap libraries and notes a lightmap
 * index per brush; a second pass over the linked nodes builds the geometry. The two passes meet in
 * the material name, which is the brush name followed by its number, and in the table of lightmap
 * indices. Positions, normals, rotation and scale have their first two axes swapped, and the
 * triangle corners are reversed to match that mirroring, so these places must change together.
 */
#include "engine/formats/GLFileB3D.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryQuaternion.h"
#include "engine/formats/FileB3D.h"
#include "engine/formats/VectorFileReading.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/System.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vx {

namespace {

const char* const cFormat = "B3D";

// Both kinds of slash count, so "maps\wall.png" gives "wall.png"; a name without one comes back
// whole.
std::string BareFileName(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of("/\\");
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// The name itself when a file of it exists, else its file-name part.
std::string ExistingOrBare(const std::string& fileName)
{
    return FileStreamExists(fileName) ? fileName : BareFileName(fileName);
}

// The letters are folded for ASCII only, and the mark may stand anywhere: "my_ent_door" matches. A
// match keeps the loader from applying the node's position.
bool ContainsEnt(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper.find("ENT_") != std::string::npos;
}

// What a brush's texture numbers select: its texture and its lightmap texture, -1 for none.
struct TBrushTextures {
    int Texture = -1;
    int Lightmap = -1;
};

// The third number is looked at only when the second is present but negative: {4, 2, 7} gives
// lightmap 2, {4, -1, 7} gives 7 and {4} gives none. A negative first number leaves the texture at
// -1 without affecting the lightmap.
TBrushTextures TexturesOf(const TB3DMaterial& brush)
{
    TBrushTextures t;
    const std::vector<int32_t>& ids = brush.TextureIDs;
    if (!ids.empty() && ids[0] >= 0)
        t.Texture = ids[0];
    if (ids.size() > 1) {
        if (ids[1] >= 0)
            t.Lightmap = ids[1];
        else if (ids.size() > 2 && ids[2] >= 0)
            t.Lightmap = ids[2];
    }
    return t;
}

void SetTextureTransform(TGLLibMaterial* material, const TB3DTexture& texture)
{
    material->TextureOffset()->SetAsAffineVector({texture.XPos, texture.YPos, 0});
    material->TextureScale()->SetAsAffineVector({texture.XScale, texture.YScale, 1});
}

// Goes through the same brushes and mesh nodes as the loader, which afterwards indexes textures,
// brushes and vertices without tests of its own. Negative texture and brush numbers pass, as they
// mean none; a negative vertex number does not.
void Check(const TFileB3D& file)
{
    const auto textureCount = static_cast<int64_t>(file.Textures().size());
    const auto brushCount = static_cast<int64_t>(file.Materials().size());
    for (size_t b = 0; b < file.Materials().size(); ++b) {
        const TBrushTextures t = TexturesOf(file.Materials()[b]);
        if (t.Texture >= 0)
            CheckIndex(cFormat, "texture number", t.Texture, textureCount, "brush", static_cast<int64_t>(b));
        if (t.Lightmap >= 0)
            CheckIndex(cFormat, "lightmap texture number", t.Lightmap, textureCount, "brush", static_cast<int64_t>(b));
    }
    for (const TB3DNode* node = file.RootNode(); node != nullptr; node = node->Next) {
        if (node->Mesh == nullptr)
            continue;
        const TB3DMesh& mesh = *node->Mesh;
        for (size_t s = 0; s < mesh.TriangleSets.size(); ++s) {
            const TB3DTriangleSet& set = mesh.TriangleSets[s];
            if (set.BrushID >= 0)
                CheckIndex(cFormat, "brush number", set.BrushID, brushCount, "triangle set", static_cast<int64_t>(s));
            const int count = mesh.Vertices.VertexCount;
            // The range is tested here first so that the message with the node name is built only
            // for a bad number, not for each good one.
            for (int32_t v : set.VertexIDs)
                if (v < 0 || v >= count)
                    CheckIndex(cFormat, ("vertex number in node " + node->Name).c_str(), v, count, "triangle set",
                               static_cast<int64_t>(s));
        }
    }
}

} // namespace

void TGLB3DVectorFile::LoadFromStream(TStream* aStream)
{
    TFileB3D file;
    file.LoadFromStream(aStream);
    Check(file);

    TGLBaseMesh* owner = Owner();
    TGLMaterialLibrary* library = owner->MaterialLibrary();
    TGLMaterialLibrary* lightmaps = owner->LightmapLibrary();
    const std::vector<TB3DTexture>& textures = file.Textures();
    // Per brush the lightmap index its triangle sets take.
    std::vector<int> lightmapIndex(file.Materials().size(), -1);
    for (size_t i = 0; i < file.Materials().size(); ++i) {
        const TB3DMaterial& brush = file.Materials()[i];
        const TBrushTextures t = TexturesOf(brush);
        const TB3DTexture* texture = t.Texture >= 0 ? &textures[static_cast<size_t>(t.Texture)] : nullptr;
        // The number keeps brushes of equal name apart: two called "wall" at 3 and 5 become
        // "wall3" and "wall5". The triangle sets below build the same string to name their
        // material.
        const std::string name = brush.Name + std::to_string(i);
        // A material already in the library under this name keeps its colours, texture and
        // options.
        if (library != nullptr && library->Materials()->GetLibMaterialByName(name) == nullptr) {
            std::string textureFile = texture != nullptr ? texture->Name : std::string();
            if (!textureFile.empty())
                textureFile = ExistingOrBare(textureFile);
            TGLLibMaterial* libMaterial;
            if (!textureFile.empty()) {
                libMaterial = library->AddTextureMaterial(name, textureFile, false);
            } else {
                libMaterial = library->Materials()->Add();
                libMaterial->SetName(name);
            }
            TGLMaterial* material = libMaterial->Material();
            material->FrontProperties()->Diffuse()->SetColor(
                TColorVector{brush.Red, brush.Green, brush.Blue, brush.Alpha});
            // NaN would pass through the clamp and has no int value, so it becomes 0. Otherwise
            // 0.5 gives 50, and 2 gives 200, which is cut to 128.
            const double shininess = static_cast<double>(brush.Shininess) * 100;
            material->FrontProperties()->SetShininess(
                std::isnan(shininess) ? 0 : static_cast<int>(Round(std::clamp(shininess, 0.0, 128.0))));
            material->SetMaterialOptions({moNoLighting});
            const bool translucent = brush.Alpha != 1;
            if (translucent) {
                material->SetFaceCulling(fcNoCull);
                material->SetBlendingMode(bmTransparency);
            }
            if (texture != nullptr) {
                SetTextureTransform(libMaterial, *texture);
                // Turns blending on even for a brush whose own alpha is 1.
                if (texture->Flags == 2) {
                    material->SetFaceCulling(fcNoCull);
                    material->SetBlendingMode(bmTransparency);
                }
                if (translucent) {
                    TGLTexture* tex = material->Texture();
                    tex->SetImageAlpha(tiaAlphaFromIntensity);
                    tex->SetTextureFormat(tfRGBA);
                    tex->SetTextureMode(tmModulate);
                }
            }
        }
        // Lightmaps are looked up by texture name alone, so brushes with the same lightmap share
        // one entry. This runs even when the brush's material already existed, since the new face
        // groups need the index.
        if (lightmaps != nullptr && t.Lightmap >= 0) {
            const TB3DTexture& lightmap = textures[static_cast<size_t>(t.Lightmap)];
            TGLLibMaterial* libMaterial = lightmaps->Materials()->GetLibMaterialByName(lightmap.Name);
            if (libMaterial == nullptr) {
                const std::string used = ExistingOrBare(lightmap.Name);
                // A name shortened on an earlier load is found under what it was made with.
                libMaterial = used != lightmap.Name ? lightmaps->Materials()->GetLibMaterialByName(used) : nullptr;
                if (libMaterial == nullptr) {
                    libMaterial = lightmaps->AddTextureMaterial(used, used, false);
                    libMaterial->Material()->Texture()->SetTextureMode(tmReplace);
                    SetTextureTransform(libMaterial, lightmap);
                }
            }
            lightmapIndex[i] = libMaterial->Index();
        }
    }
    owner->SetNormalsOrientation(mnoDefault);

    for (const TB3DNode* node = file.RootNode(); node != nullptr; node = node->Next) {
        if (node->Mesh == nullptr)
            continue;
        const TB3DMesh& b3d = *node->Mesh;
        const TB3DVertexData& data = b3d.Vertices;
        TMeshObject* mesh = TMeshObject::CreateOwned(owner->MeshObjects());
        mesh->SetName(node->Name);
        mesh->SetMode(momFaceGroups);
        const int count = data.VertexCount;
        // Other layouts leave the mesh without texture coordinates; its positions, normals and
        // colours are still read.
        const bool texCoords = (data.SetCount == 1 || data.SetCount == 2) && (data.SetSize == 2 || data.SetSize == 3);
        const bool lightmapCoords = texCoords && data.SetCount == 2;
        TAffineVectorList* vertices = mesh->Vertices();
        vertices->SetCount(count);
        if (data.HasNormals())
            mesh->Normals()->SetCount(count);
        if (data.HasColours())
            mesh->Colors()->SetCount(count);
        if (texCoords)
            mesh->TexCoords()->SetCount(count);
        if (lightmapCoords)
            mesh->LightMapTexCoords()->SetCount(count);
        // The values of a vertex lie one after another, and p moves past normals and colours only
        // when they are present. With both, the first texture set starts at value 10, and a second
        // one of size 2 at value 12.
        for (int v = 0; v < count; ++v) {
            const float* p = data.Vertex(v);
            (*vertices)[v] = {p[1], p[0], p[2]};
            p += 3;
            if (data.HasNormals()) {
                (*mesh->Normals())[v] = VectorNormalize(TAffineVector{p[1], p[0], p[2]});
                p += 3;
            }
            if (data.HasColours()) {
                (*mesh->Colors())[v] = TVector{p[0], p[1], p[2], p[3]};
                p += 4;
            }
            if (texCoords) {
                (*mesh->TexCoords())[v] = {p[0], -p[1], data.SetSize == 3 ? p[2] : 0.0f};
                if (lightmapCoords)
                    (*mesh->LightMapTexCoords())[v] = {p[data.SetSize], -p[data.SetSize + 1], 0};
            }
        }
        for (const TB3DTriangleSet& set : b3d.TriangleSets) {
            TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
            // Without a brush the group is given no material name.
            if (set.BrushID < 0) {
                group->SetLightMapIndex(-1);
            } else {
                const auto b = static_cast<size_t>(set.BrushID);
                group->SetMaterialName(file.Materials()[b].Name + std::to_string(set.BrushID));
                group->SetLightMapIndex(lightmapIndex[b]);
            }
            // Whole triangles only, in reverse order: every triangle's corners turn the other way.
            const auto kept = static_cast<int>(set.VertexIDs.size() - set.VertexIDs.size() % 3);
            TIntegerList* indices = group->VertexIndices();
            indices->SetCount(kept);
            int32_t* out = indices->List();
            // Swapping two axes mirrors the shape, which would turn its faces inside out; reading
            // the corners backwards undoes that. Seven entries 0 to 6 keep six and give 5, 4, 3,
            // 2, 1, 0.
            for (int k = 0; k < kept; ++k)
                out[k] = set.VertexIDs[static_cast<size_t>(kept - 1 - k)];
        }
        // The file puts the real part first; the imaginary parts take the same swap as the
        // positions.
        const TQuaternion q = QuaternionMake(
            std::array<float, 3>{node->Rotation[2], node->Rotation[1], node->Rotation[3]}, node->Rotation[0]);
        vertices->TransformAsVectors(QuaternionToMatrix(q));
        const TVector offset = ContainsEnt(node->Name)
                                   ? TVector{0, 0, 0, 0}
                                   : TVector{node->Position[1], node->Position[0], node->Position[2], 0};
        // Scale and offset come after the rotation, so the scale acts along the axes as they are
        // after turning and the offset is not itself rotated.
        vertices->TransformAsPoints(
            CreateScaleAndTranslationMatrix(TVector{node->Scale[1], node->Scale[0], node->Scale[2], 0}, offset));
    }
}

} // namespace vx
