// Connectivity of base meshes for silhouettes, bound to the mesh objects' own vertex lists.
#include "engine/objects/GLBaseMeshSilhouette.h"

#include "rtl/SysUtils.h"

namespace vx {

// ---- TFaceGroupConnectivity ----

TFaceGroupConnectivity::TFaceGroupConnectivity(bool precomputeFaceNormal) : TConnectivity(precomputeFaceNormal) {}

// The delegated constructor runs first, so the object is fully set up with its own vertex list
// rules before SetMeshObject exchanges that list.
TFaceGroupConnectivity::TFaceGroupConnectivity(TMeshObject* aMeshObject, bool precomputeFaceNormal)
    : TFaceGroupConnectivity(precomputeFaceNormal)
{
    SetMeshObject(aMeshObject);
}

TFaceGroupConnectivity::~TFaceGroupConnectivity()
{
    // The mesh object's list is not ours to empty or free.
    if (!ownsVertices_)
        FVertices = nullptr;
}

// aMeshObject must not be null, and the mesh object bound before must still exist, because Clear
// fetches that object's Vertices once more.
void TFaceGroupConnectivity::SetMeshObject(TMeshObject* aMeshObject)
{
    Clear();
    meshObject_ = aMeshObject;
    // An own list is freed at the first binding only; later FVertices points at a mesh object's
    // list, which the flag keeps from being deleted.
    if (ownsVertices_)
        delete FVertices;
    FVertices = aMeshObject->Vertices();
    ownsVertices_ = false;
    Rebuild();
}

// A borrowed list is unhooked while the base class clears, so that the mesh object's vertices stay
// out of its reach, and is fetched again afterwards. An own list is emptied and kept.
void TFaceGroupConnectivity::Clear()
{
    if (FVertices != nullptr) {
        if (ownsVertices_)
            FVertices->Clear();
        else
            FVertices = nullptr;
    }
    TConnectivity::Clear();
    if (!ownsVertices_ && meshObject_ != nullptr)
        FVertices = meshObject_->Vertices();
}

void TFaceGroupConnectivity::Rebuild()
{
    Clear();
    if (meshObject_ == nullptr)
        return;
    const int vertexCount = FVertices->Count();
    builtVertexCount_ = vertexCount;
    // A face naming a vertex the mesh object does not have is left out rather than read past the list.
    auto addFace = [&](int32_t a, int32_t b, int32_t c) {
        if (a >= 0 && b >= 0 && c >= 0 && a < vertexCount && b < vertexCount && c < vertexCount)
            AddFace(a, b, c);
    };
    TFaceGroups* groups = meshObject_->FaceGroups();
    for (int g = 0; g < groups->Count(); ++g) {
        auto* group = dynamic_cast<TFGVertexIndexList*>(groups->Items(g));
        Assert(group != nullptr, "Method only works for descendants of TFGVertexIndexList.");
        const TIntegerList& I = *group->VertexIndices();
        const int n = I.Count();
        switch (group->Mode()) {
        case fgmmTriangleStrip:
            // Every second triangle of a strip is turned round to keep one winding: indices 0 1 2
            // 3 give the faces 0 1 2 and 3 2 1.
            for (int j = 0; j + 2 < n; ++j)
                if (j % 2 == 0)
                    addFace(I[j], I[j + 1], I[j + 2]);
                else
                    addFace(I[j + 2], I[j + 1], I[j]);
            break;
        case fgmmTriangleFan:
            // All triangles of a fan share its first index: 0 1 2 3 gives 0 1 2 and 0 2 3.
            for (int j = 2; j < n; ++j)
                addFace(I[0], I[j - 1], I[j]);
            break;
        case fgmmTriangles:
        case fgmmFlatTriangles: {
            const int triangles = group->TriangleCount();
            // The index count is tested too, so an incomplete last triple is dropped: with 7
            // indices k ends at 1, since 3 * 2 + 2 is not below 7.
            for (int k = 0; k < triangles && 3 * k + 2 < n; ++k)
                addFace(I[3 * k], I[3 * k + 1], I[3 * k + 2]);
            break;
        }
        default:
            Assert(false, "Not supported");
        }
    }
}

void TFaceGroupConnectivity::BuildSilhouette(const TGLSilhouetteParameters& silhouetteParameters,
                                             TGLSilhouette*& aSilhouette, bool addToSilhouette)
{
    // Faces are added by index, so vertices that merely move need no rebuild; only a changed count
    // does.
    if (meshObject_ != nullptr && meshObject_->Vertices()->Count() != builtVertexCount_)
        Rebuild();
    TConnectivity::BuildSilhouette(silhouetteParameters, aSilhouette, addToSilhouette);
}

// ---- TGLBaseMeshConnectivity ----

TGLBaseMeshConnectivity::TGLBaseMeshConnectivity(bool precomputeFaceNormal) : TBaseConnectivity(precomputeFaceNormal) {}

TGLBaseMeshConnectivity::TGLBaseMeshConnectivity(TGLBaseMesh* aBaseMesh)
    : TGLBaseMeshConnectivity(dynamic_cast<TGLActor*>(aBaseMesh) == nullptr)
{
    SetBaseMesh(aBaseMesh);
}

TGLBaseMeshConnectivity::~TGLBaseMeshConnectivity()
{
    ClearFaceGroups(false);
}

void TGLBaseMeshConnectivity::ClearFaceGroups(bool keep)
{
    if (keep) {
        for (auto& fg : faceGroups_)
            fg->Clear();
    } else {
        faceGroups_.clear();
    }
}

// Takes the mesh objects as they are now, so one added to the mesh later needs another call.
// aBaseMesh must not be null and is not owned.
void TGLBaseMeshConnectivity::SetBaseMesh(TGLBaseMesh* aBaseMesh)
{
    ClearFaceGroups(false);
    baseMesh_ = aBaseMesh;
    FPrecomputeFaceNormal = dynamic_cast<TGLActor*>(aBaseMesh) == nullptr;
    TMeshObjectList* meshes = aBaseMesh->MeshObjects();
    faceGroups_.reserve(static_cast<size_t>(meshes->Count()));
    for (int i = 0; i < meshes->Count(); ++i)
        faceGroups_.push_back(std::make_unique<TFaceGroupConnectivity>(meshes->Items(i), FPrecomputeFaceNormal));
}

std::int32_t TGLBaseMeshConnectivity::CountEdges()
{
    std::int32_t sum = 0;
    for (auto& fg : faceGroups_)
        sum += fg->CountEdges();
    return sum;
}

std::int32_t TGLBaseMeshConnectivity::CountFaces()
{
    std::int32_t sum = 0;
    for (auto& fg : faceGroups_)
        sum += fg->CountFaces();
    return sum;
}

// The last parameter is ignored: the silhouette is emptied once here, and each part is then told
// to add to those before it. A silhouette created here passes to the caller through the reference.
void TGLBaseMeshConnectivity::BuildSilhouette(const TGLSilhouetteParameters& silhouetteParameters,
                                              TGLSilhouette*& aSilhouette, bool)
{
    if (aSilhouette != nullptr)
        aSilhouette->Flush();
    else
        aSilhouette = new TGLSilhouette;
    for (auto& fg : faceGroups_)
        fg->BuildSilhouette(silhouetteParameters, aSilhouette, true);
}

} // namespace vx
