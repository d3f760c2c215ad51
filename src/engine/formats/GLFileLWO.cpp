/*
 * Turns a chunked object file into library materials and mesh objects. The chunk tree is parsed
 * whole, then walked twice: surfaces become materials, after which each layer becomes a mesh with
 * points, texture coordinates and one face group per surface tag. The tree in lwo_ and the pointer
 * pnts_ into it live only for the duration of a load and are cleared on every way out. On failure
 * the materials added by this load are removed again.
 */
#include "engine/formats/GLFileLWO.h"

#include "engine/formats/VectorFileReading.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/System.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

namespace vx {

namespace {

const char* const cFormat = "LWO";

TColorVector Scaled(const TAffineVector& c, float f, float alpha)
{
    return {c[0] * f, c[1] * f, c[2] * f, alpha};
}

// The corners a polygon of n vertices adds: a triangle, two of a quad, a degenerate one of a line.
int CornersOf(int n)
{
    // Polygons with one vertex or more than four add nothing. The result must agree with the
    // corners AddFaces really adds, since it sizes the index lists and the normals there.
    return n == 4 ? 6 : (n == 3 || n == 2) ? 3 : 0;
}

} // namespace

TGLLWOVectorFile::~TGLLWOVectorFile() = default;

void TGLLWOVectorFile::LoadFromStream(TStream* aStream)
{
    TGLMaterialLibrary* library = Owner()->MaterialLibrary();
    // Marks where this load's additions begin. Materials are added at the end, so on failure those
    // from this position up are deleted, last first, which keeps the remaining positions valid.
    const int materials = library != nullptr ? library->Materials()->Count() : 0;
    try {
        lwo_ = std::make_unique<TLWObjectFile>();
        lwo_->LoadFromStream(aStream);
        TLWChunkList* chunks = lwo_->Chunks();
        // Surfaces go first, so that the library materials exist before the layers' face groups
        // refer to them by name.
        for (int i = 0; i < chunks->Count(); ++i)
            if (auto* surf = dynamic_cast<TLWSurf*>(chunks->Items(i)))
                AddSurf(surf);
        for (int i = 0; i < chunks->Count(); ++i)
            if (auto* layr = dynamic_cast<TLWLayr*>(chunks->Items(i)))
                AddLayr(layr);
    } catch (...) {
        // The mesh takes back its mesh objects; the materials this read made go as well.
        if (library != nullptr)
            for (int i = library->Materials()->Count() - 1; i >= materials; --i)
                delete library->Materials()->Items(i);
        // pnts_ points into the tree owned by lwo_ and would dangle if it were left set.
        lwo_.reset();
        pnts_ = nullptr;
        throw;
    }
    lwo_.reset();
    pnts_ = nullptr;
}

// Builds one library material from a surface's parameters, then adds a reflection picture if the
// surface has one. A material of the same name already in the library is left as it is.
void TGLLWOVectorFile::AddSurf(TLWSurf* surf)
{
    TGLMaterialLibrary* library = Owner()->MaterialLibrary();
    if (library == nullptr || library->Materials()->GetLibMaterialByName(surf->Name) != nullptr)
        return;
    TGLLibMaterial* libMaterial = library->Materials()->Add();
    libMaterial->SetName(surf->Name);
    TGLMaterial* material = libMaterial->Material();
    TGLFaceProperties* front = material->FrontProperties();
    // Transparency is turned into the diffuse alpha: 0.25 gives 0.75. Values beyond 1 are clamped
    // to a fully transparent 0.
    const float transparency = surf->FloatParam(ID4("TRAN"));
    if (transparency != 0)
        material->SetBlendingMode(bmTransparency);
    const TAffineVector colour = surf->Vec3Param(ID4("COLR"));
    front->Ambient()->SetColor(TColorVector{0, 0, 0, 1});
    front->Diffuse()->SetColor(Scaled(colour, surf->FloatParam(ID4("DIFF")), std::clamp(1 - transparency, 0.0f, 1.0f)));
    front->Emission()->SetColor(Scaled(colour, surf->FloatParam(ID4("LUMI")), 1));
    front->Specular()->SetColor(Scaled(colour, surf->FloatParam(ID4("SPEC")), 1));
    // Glossiness runs from 0 to 1 in the file, and the material's shininess to 128.
    const double shininess = std::pow(2.0, 7.0 * static_cast<double>(surf->FloatParam(ID4("GLOS"))));
    // A glossiness of 1 gives 128 and 0.4 gives 2^2.8, rounded to 7. A NaN is caught first because
    // clamp would let it through to the integer conversion.
    front->SetShininess(std::isnan(shininess) ? 0 : static_cast<int>(Round(std::clamp(shininess, 0.0, 128.0))));
    // Bit 1 asks for the back side as well; the copy is made only now, when the front is complete.
    if ((surf->WordParam(ID4("SIDE")) & 2) != 0)
        material->BackProperties()->Assign(front);

    // Written as a negated comparison so that a NaN also ends here.
    const float reflection = surf->FloatParam(ID4("REFL"));
    if (!(reflection > 0) || surf->WordParam(ID4("RFOP")) <= 1)
        return;
    TLWChunkList* root = surf->RootChunks();
    TLWClip* clip = root != nullptr ? root->ClipByIndex(surf->VXParam(ID4("RIMG"))) : nullptr;
    if (clip == nullptr)
        return;
    const std::span<const uint8_t> still = clip->ParamAddr(ID4("STIL"));
    if (still.empty())
        return;
    TLWReader reader(still.data(), static_cast<uint32_t>(still.size()));
    // An empty result means the picture was not found, and the material stays without a
    // reflection.
    const std::string fileName = LWContentDir()->FindContent(reader.S0());
    if (fileName.empty())
        return;
    const std::string bareName = LWBareFileName(fileName);
    TGLLibMaterial* receiver = libMaterial;
    // A texture already in use must not be overwritten, so the reflection then gets a library
    // material of its own. Its name has to match the one given to SetTexture2Name below.
    if (material->Texture()->Enabled()) {
        receiver = library->Materials()->Add();
        receiver->SetName("REFL_" + bareName);
    }
    try {
        TGLTexture* texture = receiver->Material()->Texture();
        texture->Image()->LoadFromFile(fileName);
        texture->SetDisabled(false);
        texture->SetMappingMode(tmmCubeMapReflection);
        texture->SetTextureMode(reflection >= 100 ? tmDecal : tmBlend);
    } catch (const ETexture&) {
        // Without the owner's consent a missing picture ends the whole load, and LoadFromStream
        // then removes the materials made so far.
        if (!Owner()->IgnoreMissingTextures())
            throw;
    }
    libMaterial->SetTexture2Name("REFL_" + bareName);
}

void TGLLWOVectorFile::AddLayr(TLWLayr* layr)
{
    TMeshObject* mesh = TMeshObject::CreateOwned(Owner()->MeshObjects());
    mesh->SetName(layr->Name);
    mesh->SetMode(momFaceGroups);
    // A layer without content still leaves a named, empty mesh object.
    if (!layr->HasItems())
        return;
    TLWChunkList* children = layr->Items();
    pnts_ = dynamic_cast<TLWPnts*>(children->FirstChunk(TLWPnts::GetID()));
    if (pnts_ != nullptr) {
        const int count = pnts_->PntsCount();
        mesh->Vertices()->SetCapacity(count);
        mesh->TexCoords()->SetCapacity(count);
        for (const TAffineVector& point : pnts_->Pnts)
            mesh->Vertices()->Add(point);
        // Every point gets a zero coordinate at its own index. AddFaces uses one number for both
        // vertex and texture coordinate, so the two lists must have equal length.
        mesh->TexCoords()->AddNulls(count);
        if (pnts_->HasItems()) {
            TLWChunkList* maps = pnts_->Items();
            for (int m = 0; m < maps->Count(); ++m) {
                auto* vmap = dynamic_cast<TLWVMap*>(maps->Items(m));
                if (vmap == nullptr || vmap->VMapType != ID4("TXUV"))
                    continue;
                // Two values are read for each entry below. When several maps name the same
                // vertex, the last one stands.
                if (vmap->ValueCount() > 0)
                    CheckRange(cFormat, "VMAP TXUV dimension", vmap->Dimensions, 2, UINT16_MAX, "map", m);
                for (int e = 0; e < vmap->ValueCount(); ++e) {
                    const uint32_t v = vmap->Vertices[static_cast<size_t>(e)];
                    // Checked while still unsigned, before the conversion to int.
                    CheckIndex(cFormat, "VMAP vertex index", v, count, "entry", e);
                    const float* values = vmap->Values(e);
                    mesh->TexCoords()->SetItems(static_cast<int>(v), TAffineVector{values[0], values[1], 0});
                }
            }
        }
    }
    for (int i = 0; i < children->Count(); ++i) {
        auto* pols = dynamic_cast<TLWPols*>(children->Items(i));
        if (pols != nullptr && pols->PolsType == ID4("FACE"))
            AddFaces(pols, mesh);
    }
}

// Works in two passes over the polygon-tag pairs: the first counts the corners of each group, so
// that normals and index lists can be sized once, and the second fills them.
void TGLLWOVectorFile::AddFaces(TLWPols* pols, TMeshObject* mesh)
{
    if (!pols->HasItems())
        return;
    TLWChunkList* root = lwo_->Chunks();
    auto* tags = dynamic_cast<TLWTags*>(root->FirstChunk(TLWTags::GetID()));
    TLWChunkList* children = pols->Items();
    for (int i = 0; i < children->Count(); ++i) {
        auto* ptag = dynamic_cast<TLWPTag*>(children->Items(i));
        if (ptag == nullptr || ptag->MapType != ID4("SURF"))
            continue;
        // One group per distinct tag, in order of first appearance, each holding its polygons in pair order; the
        // corners' new normals follow group by group. The pairs were checked against the polygons and the tags when
        // the polygons were loaded.
        const std::vector<uint16_t>& distinct = ptag->Tags();
        std::unordered_map<uint16_t, size_t> groupOf;
        for (size_t g = 0; g < distinct.size(); ++g)
            groupOf.emplace(distinct[g], g);
        std::vector<int64_t> corners(distinct.size(), 0);
        std::vector<size_t> pairGroups(static_cast<size_t>(ptag->TagCount()));
        // Neighbouring pairs often share a tag, so the last lookup is remembered. SIZE_MAX stands
        // for no lookup yet, because 0 is a valid tag.
        uint16_t lastTag = 0;
        size_t lastGroup = SIZE_MAX;
        for (int pair = 0; pair < ptag->TagCount(); ++pair) {
            const uint16_t tag = ptag->TagIndices[static_cast<size_t>(pair)];
            if (lastGroup == SIZE_MAX || tag != lastTag) {
                lastTag = tag;
                lastGroup = groupOf.find(tag)->second;
            }
            pairGroups[static_cast<size_t>(pair)] = lastGroup;
            corners[lastGroup] +=
                CornersOf(pols->VertexCount(static_cast<int>(ptag->Polygons[static_cast<size_t>(pair)])));
        }
        TAffineVectorList* normals = mesh->Normals();
        // Earlier polygon chunks of the layer may have added normals already. With 10 present and
        // groups of 6 and 3 corners, the groups start at 10 and 16, and the total is 19.
        int64_t total = normals->Count();
        std::vector<int32_t> nextNormal(distinct.size());
        std::vector<TFGVertexNormalTexIndexList*> groups(distinct.size());
        for (size_t g = 0; g < distinct.size(); ++g) {
            nextNormal[g] = static_cast<int32_t>(total);
            total += corners[g];
            if (total > INT32_MAX)
                RaiseInvalidFile(cFormat,
                                 "more than " + std::to_string(INT32_MAX) + " corners in layer " + mesh->Name());
            auto* group = TFGVertexNormalTexIndexList::CreateOwned(mesh->FaceGroups());
            group->SetMode(fgmmTriangles);
            TLWSurf* surf = root->SurfaceNamed(tags->Tags[distinct[g]]);
            if (surf != nullptr)
                group->SetMaterialName(surf->Name);
            const auto n = static_cast<int>(corners[g]);
            group->VertexIndices()->SetCapacity(n);
            group->NormalIndices()->SetCapacity(n);
            group->TexCoordIndices()->SetCapacity(n);
            groups[g] = group;
        }
        normals->SetCount(static_cast<int>(total));
        // Taken only after SetCount, which may move the storage.
        TAffineVector* normalData = normals->List();
        for (int pair = 0; pair < ptag->TagCount(); ++pair) {
            const size_t g = pairGroups[static_cast<size_t>(pair)];
            TFGVertexNormalTexIndexList* group = groups[g];
            const auto p = static_cast<int>(ptag->Polygons[static_cast<size_t>(pair)]);
            const int n = pols->VertexCount(p);
            auto corner = [&](int k) {
                const auto v = static_cast<int>(pols->Vertex(p, k));
                // Each corner has a normal of its own, even where triangles share a vertex, so one
                // vertex can be smooth in one polygon and sharp in another.
                const int32_t normal = nextNormal[g]++;
                normalData[normal] = pols->VertexNormal(p, k);
                group->Add(v, normal, v);
            };
            // A quad is split into 0, 1, 2 and 0, 2, 3, and a line becomes the flat triangle 0, 1,
            // 0. These numbers of corners are the ones CornersOf announced.
            if (n == 3) {
                corner(0), corner(1), corner(2);
            } else if (n == 4) {
                corner(0), corner(1), corner(2);
                corner(0), corner(2), corner(3);
            } else if (n == 2) {
                corner(0), corner(1), corner(0);
            }
        }
    }
}

} // namespace vx
