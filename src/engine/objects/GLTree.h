// The procedural tree: branches as tapered tubes that split into up to three children, two-sided leaf quads where a
// branch stops, grown from a few shape parameters and a random seed; drawn from vertex arrays, copied into mesh
// objects, and saved to and read from a small text format.
#pragma once

#include "engine/base/VectorLists.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesStreams.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLBaseMesh;
class TGLTree;
class TGLTreeBranches;

// The leaf quads: four vertices and one normal each.
class TGLTreeLeaves : public TObject {
    VX_CLASS(TGLTreeLeaves, TObject)
public:
    explicit TGLTreeLeaves(TGLTree* AOwner);
    ~TGLTreeLeaves() override;

    // A leaf of the tree's LeafSize on the branch end of matrix, turned by Count / 10 radians about the end's
    // direction.
    void AddNew(const TMatrix& matrix);
    // The front faces with the leaf material, then the back faces with the back material.
    void BuildList(TRenderContextInfo& rci);
    void Clear();

    TGLTree* Owner() const { return owner_; }
    int32_t Count() const { return count_; }
    TAffineVectorList* Vertices() const { return vertices_.get(); }
    TAffineVectorList* Normals() const { return normals_.get(); }
    TAffineVectorList* TexCoords() const { return texCoords_.get(); }

private:
    TGLTree* owner_;
    int32_t count_ = 0;
    std::unique_ptr<TAffineVectorList> vertices_;
    std::unique_ptr<TAffineVectorList> normals_;
    std::unique_ptr<TAffineVectorList> texCoords_;
};

// The random values of the branch shapes: one a node, the children drawn when first asked for, so that the same
// seed gives the same tree however deep it grows.
class TGLTreeBranchNoise : public TObject {
    VX_CLASS(TGLTreeBranchNoise, TObject)
public:
    // Draws BranchNoise from the run-time's generator.
    TGLTreeBranchNoise();
    ~TGLTreeBranchNoise() override;

    TGLTreeBranchNoise* Left();
    TGLTreeBranchNoise* Center();
    TGLTreeBranchNoise* Right();
    float BranchNoise() const { return branchNoise_; }

private:
    float branchNoise_;
    std::unique_ptr<TGLTreeBranchNoise> left_;
    std::unique_ptr<TGLTreeBranchNoise> center_;
    std::unique_ptr<TGLTreeBranchNoise> right_;
};

// One tube segment of the tree with its lower and upper ring of vertices.
class TGLTreeBranch : public TObject {
    VX_CLASS(TGLTreeBranch, TObject)
public:
    // The caller has counted the branch in AOwner's Count already: the branch takes Count − 1 as its id and joins
    // the owner's list of branches.
    TGLTreeBranch(TGLTreeBranches* AOwner, TGLTreeBranch* AParent);
    ~TGLTreeBranch() override;

    // The branch on matrix at level, twisted by twist, its texture rows from texCoordY, then its children and
    // leaves, grown from an explicit stack so that no Depth runs out of call stack. Without an owner: the assertion
    // "Incorrect use of TGLTreeBranch".
    void BuildBranch(TGLTreeBranchNoise* branchNoise, const TMatrix& matrix, float texCoordY, float twist,
                     int32_t level);

    TGLTreeBranches* Owner() const { return owner_; }
    TGLTreeBranch* Left() const { return left_.get(); }
    TGLTreeBranch* Center() const { return center_.get(); }
    TGLTreeBranch* Right() const { return right_.get(); }
    TGLTreeBranch* Parent() const { return parent_; }
    const TMatrix& Matrix() const { return matrix_; }
    TIntegerList* Lower() const { return lower_.get(); }
    TIntegerList* Upper() const { return upper_.get(); }
    int32_t BranchID() const { return branchID_; }
    int32_t ParentID() const { return parentID_; }
    bool CentralLeader() const { return centralLeader_; }
    void SetCentralLeader(bool value) { centralLeader_ = value; }

private:
    struct TGrowth;

    // The branch's own rings, and in growth the matrices and scales of its three children.
    void BeginBranch(TGrowth& growth, TGLTreeBranchNoise* branchNoise, const TMatrix& matrix, float texCoordY,
                     float twist, int32_t level);
    // The strips of the branch and of its children, once they have grown.
    void AddStrips();

    TGLTreeBranches* owner_;
    std::unique_ptr<TGLTreeBranch> left_;
    std::unique_ptr<TGLTreeBranch> center_;
    std::unique_ptr<TGLTreeBranch> right_;
    TGLTreeBranch* parent_;
    int32_t branchID_ = -1;
    int32_t parentID_ = -1;
    TMatrix matrix_{};
    std::unique_ptr<TIntegerList> lower_;
    std::unique_ptr<TIntegerList> upper_;
    bool centralLeader_ = false;
};

// The branch geometry of a tree: the rings' vertices, normals and texture coordinates, the triangle strips
// joining them, and the branches that made them.
class TGLTreeBranches : public TObject {
    VX_CLASS(TGLTreeBranches, TObject)
public:
    explicit TGLTreeBranches(TGLTree* AOwner);
    ~TGLTreeBranches() override;

    // Grows the whole tree (branches and leaves) from the seed and the owner's noise. Without an owner: the
    // assertion "Incorrect use of TGLTreeBranches".
    void Initialize();
    // Every strip, repeated while the branch material asks for another pass.
    void BuildList(TRenderContextInfo& rci);
    void Clear();

    TGLTree* Owner() const { return owner_; }
    TSingleList* SinList() const { return sinList_.get(); }
    TSingleList* CosList() const { return cosList_.get(); }
    TAffineVectorList* Vertices() const { return vertices_.get(); }
    TAffineVectorList* Normals() const { return normals_.get(); }
    TAffineVectorList* TexCoords() const { return texCoords_.get(); }
    // The strips, 2 × BranchFacets + 2 indices each, one after the other.
    TIntegerList* Indices() const { return indices_.get(); }
    // The branches in creation order, not owned; the root owns them.
    const std::vector<TGLTreeBranch*>& BranchList() const { return branchList_; }
    // The id of the branch of each vertex.
    TIntegerList* BranchIDs() const { return branchIDs_.get(); }
    TGLTreeBranch* Root() const { return root_.get(); }
    int32_t Count() const { return count_; }
    void SetCount(int32_t value) { count_ = value; }

private:
    friend class TGLTreeBranch;

    TGLTree* owner_;
    std::unique_ptr<TSingleList> sinList_;
    std::unique_ptr<TSingleList> cosList_;
    std::unique_ptr<TAffineVectorList> vertices_;
    std::unique_ptr<TAffineVectorList> normals_;
    std::unique_ptr<TAffineVectorList> texCoords_;
    std::unique_ptr<TIntegerList> indices_;
    std::unique_ptr<TGLTreeBranch> root_;
    std::vector<TGLTreeBranch*> branchList_;
    std::unique_ptr<TIntegerList> branchIDs_;
    int32_t count_ = 0;
};

// The tree scene object. Shape setters regrow the tree at the next build (RebuildTree) or at once with new noise
// (ForceTotalRebuild) only while AutoRebuild is on.
class TGLTree : public TGLImmaterialSceneObject {
    VX_CLASS(TGLTree, TGLImmaterialSceneObject)
public:
    explicit TGLTree(TComponent* AOwner);
    ~TGLTree() override;
    static void Publish(TPublisher& p);

    // The cached half extents: the largest distance from the origin along each axis.
    TVector AxisAlignedDimensionsUnscaled() override;
    void BuildList(TRenderContextInfo& rci) override;
    // Prepares the three named library materials when the list is to be built again, then draws as an immaterial
    // object.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    // Also forgets the cached dimensions.
    void StructureChanged() override;

    // Clears the geometry and grows it again at the next build, with the same noise.
    void RebuildTree();
    // Clears the geometry, draws new noise from Seed and grows the tree at once.
    void ForceTotalRebuild();
    void Clear();
    // Two mesh objects into GLBaseMesh: the branches as one strip face group each, the leaves as two face groups
    // each (front and back).
    void BuildMesh(TGLBaseMesh* GLBaseMesh);
    // The box of the leaves and the branches, grown first when empty.
    void GetExtents(TAffineVector& min, TAffineVector& max);

    // The text format: "key, value" lines. Reading checks every value before it changes anything: a bad number
    // raises EConvertError and the tree stays as it was.
    void LoadFromStream(TStream& aStream);
    void SaveToStream(TStream& aStream);
    void LoadFromFile(const std::string& aFileName);
    void SaveToFile(const std::string& aFileName);

    int32_t Depth() const { return depth_; }
    void SetDepth(int32_t value);
    // 1 … 1024; other values raise EPropertyError and change nothing.
    int32_t BranchFacets() const { return branchFacets_; }
    void SetBranchFacets(int32_t value);
    float LeafSize() const { return leafSize_; }
    void SetLeafSize(float value);
    float BranchSize() const { return branchSize_; }
    void SetBranchSize(float value);
    float BranchNoise() const { return branchNoise_; }
    void SetBranchNoise(float value);
    float BranchAngleBias() const { return branchAngleBias_; }
    void SetBranchAngleBias(float value);
    float BranchAngle() const { return branchAngle_; }
    void SetBranchAngle(float value);
    float BranchTwist() const { return branchTwist_; }
    void SetBranchTwist(float value);
    float BranchRadius() const { return branchRadius_; }
    void SetBranchRadius(float value);
    float LeafThreshold() const { return leafThreshold_; }
    void SetLeafThreshold(float value);
    float CentralLeaderBias() const { return centralLeaderBias_; }
    void SetCentralLeaderBias(float value);
    bool CentralLeader() const { return centralLeader_; }
    void SetCentralLeader(bool value);
    int32_t Seed() const { return seed_; }
    void SetSeed(int32_t value);
    bool AutoCenter() const { return autoCenter_; }
    void SetAutoCenter(bool value);
    bool AutoRebuild() const { return autoRebuild_; }
    void SetAutoRebuild(bool value) { autoRebuild_ = value; }
    float CenterBranchConstant() const { return centerBranchConstant_; }
    void SetCenterBranchConstant(float value);
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    const std::string& LeafMaterialName() const { return leafMaterialName_; }
    void SetLeafMaterialName(const std::string& value);
    const std::string& LeafBackMaterialName() const { return leafBackMaterialName_; }
    void SetLeafBackMaterialName(const std::string& value);
    const std::string& BranchMaterialName() const { return branchMaterialName_; }
    void SetBranchMaterialName(const std::string& value);

    TGLTreeLeaves* Leaves() const { return leaves_.get(); }
    TGLTreeBranches* Branches() const { return branches_.get(); }
    TGLTreeBranchNoise* Noise() const { return noise_.get(); }

protected:
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TGLTreeBranches;

    // A library material by name; nil without a library or such a material.
    TGLLibMaterial* LibMaterial(const std::string& name) const;
    // Grows the tree when a rebuild is pending.
    void GrowWhenPending();
    // The shape setters' common tail.
    void ShapeChanged();
    void NoiseChanged();

    int32_t depth_ = 5;
    int32_t branchFacets_ = 6;
    float leafSize_ = 0.1f;
    float branchSize_ = 1;
    float branchNoise_ = 0.7f;
    float branchAngleBias_ = 0.6f;
    float branchAngle_ = 0.4f;
    float branchTwist_ = 45;
    float branchRadius_ = 0.12f;
    float leafThreshold_ = 0.02f;
    float centralLeaderBias_ = 0;
    bool centralLeader_ = false;
    int32_t seed_ = 0;
    bool autoCenter_ = false;
    bool autoRebuild_ = true;
    float centerBranchConstant_ = 0.5f;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    std::string leafMaterialName_;
    std::string leafBackMaterialName_;
    std::string branchMaterialName_;

    std::unique_ptr<TGLTreeLeaves> leaves_;
    std::unique_ptr<TGLTreeBranches> branches_;
    std::unique_ptr<TGLTreeBranchNoise> noise_;
    bool rebuildTree_ = false;
    TAffineVector axisAlignedDimensionsCache_{-1, 0, 0};
};

} // namespace vx
