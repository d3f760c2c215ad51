// Silhouettes of base meshes: one connectivity per mesh object over its own vertex list (so that an actor's
// silhouette follows its current pose), gathered under one connectivity for the whole mesh.
#pragma once

#include "engine/base/GLSilhouette.h"
#include "engine/objects/GLVectorFileObjects.h"

#include <memory>
#include <vector>

namespace vx {

// The faces of one mesh object's vertex-index face groups, over the mesh object's own Vertices once bound.
class TFaceGroupConnectivity : public TConnectivity {
    VX_CLASS(TFaceGroupConnectivity, TConnectivity)
public:
    explicit TFaceGroupConnectivity(bool precomputeFaceNormal);
    TFaceGroupConnectivity(TMeshObject* aMeshObject, bool precomputeFaceNormal);
    ~TFaceGroupConnectivity() override;

    // Leaves a bound mesh object's vertices as they are.
    void Clear() override;
    // Rebuilds the faces from the mesh object's face groups. Face groups other than vertex-index lists, and quads,
    // raise the assertion error.
    void Rebuild();
    // Rebuilds first when the bound mesh object's vertex count is no longer the one the faces were taken over, so
    // that no face names a vertex the list has lost (a morph target of another size, vertices cleared).
    void BuildSilhouette(const TGLSilhouetteParameters& silhouetteParameters, TGLSilhouette*& aSilhouette,
                         bool addToSilhouette) override;

    TMeshObject* MeshObject() const { return meshObject_; }
    void SetMeshObject(TMeshObject* aMeshObject);

private:
    TMeshObject* meshObject_ = nullptr;
    bool ownsVertices_ = true;
    int builtVertexCount_ = 0;
};

// The face-group connectivities of every mesh object of a base mesh, in list order.
class TGLBaseMeshConnectivity : public TBaseConnectivity {
    VX_CLASS(TGLBaseMeshConnectivity, TBaseConnectivity)
public:
    explicit TGLBaseMeshConnectivity(bool precomputeFaceNormal);
    // Face normals are precomputed unless the mesh is an actor, whose vertices move.
    explicit TGLBaseMeshConnectivity(TGLBaseMesh* aBaseMesh);
    ~TGLBaseMeshConnectivity() override;

    std::int32_t CountEdges() override;
    std::int32_t CountFaces() override;
    // Empties the given silhouette (or creates one), then every mesh object's part is added.
    void BuildSilhouette(const TGLSilhouetteParameters& silhouetteParameters, TGLSilhouette*& aSilhouette,
                         bool addToSilhouette) override;

    // Keep: each face-group connectivity is cleared; otherwise they are freed.
    void ClearFaceGroups(bool keep);
    int FaceGroupCount() const { return static_cast<int>(faceGroups_.size()); }
    TFaceGroupConnectivity* FaceGroupConnectivity(int index) const { return faceGroups_.at(index).get(); }
    TGLBaseMesh* BaseMesh() const { return baseMesh_; }
    void SetBaseMesh(TGLBaseMesh* aBaseMesh);

private:
    TGLBaseMesh* baseMesh_ = nullptr;
    std::vector<std::unique_ptr<TFaceGroupConnectivity>> faceGroups_;
};

} // namespace vx
