// The procedural tree: its noise, the growth of branches and leaves, their drawing, the copy into mesh objects and
// the text format.
#include "engine/objects/GLTree.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryScalar.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "rtl/ClassesStrings.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace vx {

namespace {

constexpr double cPi = 3.14159265358979323846;
constexpr TMatrix cIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Bounds both the setter and the text format, and with them the size of a ring, which is one
// vertex more than the facets.
constexpr int32_t cMaxBranchFacets = 1024;
// The branch vertices a tree may grow to: beyond them branches end in leaves, whatever Depth asks for.
constexpr int32_t cMaxBranchVertices = 1 << 22;

// Room for count more items, the capacity doubling so that growing costs no more than the items themselves.
void Reserve(TBaseList& list, int count)
{
    // With 10 items, a capacity of 12 and 4 more to come, 14 are needed and the capacity goes to
    // 24. A list that has the room already is left alone.
    const int needed = list.Count() + count;
    if (needed > list.Capacity())
        list.SetCapacity(std::max(needed, 2 * list.Capacity()));
}

// The fourth component decides what happens: 1 makes v a point, which the matrix also moves, and 0
// a direction, which it only turns and scales.
TAffineVector Transformed(const TVector& v, const TMatrix& m)
{
    return AffineVectorMake(VectorTransform(v, m));
}

void CheckBranchFacets(int32_t value)
{
    // The number of facets is a divisor in the ring angles and in the texture coordinates, so 0
    // must never get through.
    if (value < 1 || value > cMaxBranchFacets)
        throw EPropertyError(Format("Branch facets %d outside 1 … %d", {value, cMaxBranchFacets}));
}

// NormalizeMatrix, except that a row of length 0 stays 0: the leaf of a child of scale 0 has no extent instead of
// NaN corners.
void NormalizeLeafMatrix(TMatrix& m)
{
    // Branch matrices carry the product of all scales down from the root. Setting the rows back to
    // length 1 gives every leaf the full LeafSize, however thin its branch: a row of length 0.25
    // becomes 1 again. The cross products then rebuild the third and first rows at right angles to
    // the second.
    for (size_t row = 0; row < 2; ++row) {
        m[row][3] = 0;
        if (VectorLength(m[row]) > 0)
            NormalizeVector(m[row]);
    }
    m[2] = VectorCrossProduct(m[0], m[1]);
    m[0] = VectorCrossProduct(m[1], m[2]);
    m[3] = {0, 0, 0, 1};
}

// The extents of a list; the zero vector for an empty one.
void ExtentsOf(TAffineVectorList& list, TAffineVector& min, TAffineVector& max)
{
    min = {0, 0, 0};
    max = {0, 0, 0};
    if (list.Count() > 0)
        list.GetExtents(min, max);
}

// Frees the three children and all below them one node at a time: a tree as deep as the vertex cap lets it grow
// would run out of call stack in a recursive destruction.
template <class TNode, class TChildren> void DestroyChainFree(TNode& root, TChildren children)
{
    // A node's children are moved to this heap vector before the node is destroyed. Its own
    // destructor comes back here but finds no children, so calls never nest deeper than one node,
    // however long the chain is.
    std::vector<std::unique_ptr<TNode>> pending;
    auto take = [&](TNode& node) {
        for (std::unique_ptr<TNode>* child : children(node))
            if (*child != nullptr)
                pending.push_back(std::move(*child));
    };
    take(root);
    while (!pending.empty()) {
        std::unique_ptr<TNode> node = std::move(pending.back());
        pending.pop_back();
        take(*node);
    }
}

} // namespace

void GLTreeInitialization()
{
    RegisterClass(TGLTree::StaticClass());
}

void GLTreeFinalization()
{
    UnRegisterClass(TGLTree::StaticClass());
}

// ---- Leaves ----

TGLTreeLeaves::TGLTreeLeaves(TGLTree* AOwner)
    : owner_(AOwner), vertices_(std::make_unique<TAffineVectorList>()), normals_(std::make_unique<TAffineVectorList>()),
      texCoords_(std::make_unique<TAffineVectorList>())
{}

TGLTreeLeaves::~TGLTreeLeaves() = default;

void TGLTreeLeaves::AddNew(const TMatrix& matrix)
{
    // The running number sets the turn about the branch's own axis: the first leaf turns by 0.1
    // radians, the tenth by 1. Neighbouring leaves thus face different ways, and since Clear
    // resets the number, the same growth repeats the same turns.
    ++count_;
    TMatrix m = matrix;
    // The position is taken out while the matrix is turned and normalized, because the rotation
    // would otherwise swing the leaf about the origin. It is put back unchanged before the corners
    // are computed.
    const TVector translation = m[3];
    m[3] = {0, 0, 0, 1};
    // A branch end of scale 0 has no direction to turn about.
    if (VectorLength(m[2]) > 0)
        m = MatrixMultiply(m, CreateRotationMatrix(m[2], static_cast<float>(count_) / 10));
    NormalizeLeafMatrix(m);
    m[3] = translation;
    const float ls = owner_->LeafSize();
    Reserve(*vertices_, 4);
    // The square starts at the branch end and reaches 2 * LeafSize along the local X axis, with
    // half its width to each side. BuildList draws the corners in this order as quads, and
    // BuildMesh's strip indices rely on it too.
    vertices_->Add(Transformed({0, -ls, 0, 1}, m));
    vertices_->Add(Transformed({0, ls, 0, 1}, m));
    vertices_->Add(Transformed({2 * ls, ls, 0, 1}, m));
    vertices_->Add(Transformed({2 * ls, -ls, 0, 1}, m));
    Reserve(*normals_, 1);
    // One normal serves all four corners, so the length of this list is also the number of leaves
    // that the drawing and BuildMesh count by.
    normals_->Add(Transformed({1, 0, 0, 0}, m));
    Reserve(*texCoords_, 4);
    // These four coordinates are the same for every leaf, which lets BuildMesh index only the
    // first four of the list.
    texCoords_->Add(1.0f, 0.0f, 0.0f);
    texCoords_->Add(0.0f, 0.0f, 0.0f);
    texCoords_->Add(0.0f, 1.0f, 0.0f);
    texCoords_->Add(1.0f, 1.0f, 0.0f);
}

// Draws all leaves twice: first with the front material, then with the winding reversed, the
// normals negated and the back material. Without a library the leaves are still drawn, just
// without applying a material.
void TGLTreeLeaves::BuildList(TRenderContextInfo& rci)
{
    TGLLibMaterial* front = owner_->MaterialLibrary() != nullptr
                                ? owner_->MaterialLibrary()->LibMaterialByName(owner_->LeafMaterialName())
                                : nullptr;
    // Tracks the material applied at the moment, so that exactly that one is taken back at the
    // end. When both names are equal, the front material simply stays on for the second pass.
    TGLLibMaterial* inUse = front;
    if (front != nullptr)
        front->Apply(rci);
    glVertexPointer(3, GL_FLOAT, 0, vertices_->List());
    glEnableClientState(GL_VERTEX_ARRAY);
    xglTexCoordPointer(3, GL_FLOAT, 0, texCoords_->List());
    xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (int i = 0; i < normals_->Count(); ++i) {
        // There is one normal per leaf but four vertices, so a normal array would not fit. The
        // normal is set directly and holds for the whole quad, which needs the normal array to be
        // off; the branches switch it off after drawing.
        glNormal3fv((*normals_)[i].data());
        glDrawArrays(GL_QUADS, 4 * i, 4);
    }
    if (owner_->LeafBackMaterialName() != owner_->LeafMaterialName()) {
        if (inUse != nullptr)
            inUse->UnApply(rci);
        inUse = owner_->MaterialLibrary() != nullptr
                    ? owner_->MaterialLibrary()->LibMaterialByName(owner_->LeafBackMaterialName())
                    : nullptr;
        if (inUse != nullptr)
            inUse->Apply(rci);
    }
    // Where the context has a state object, the change goes through it so that its record matches
    // OpenGL. The same choice is made again below to restore the winding.
    if (rci.GLStates != nullptr)
        rci.GLStates->InvertGLFrontFace();
    else
        glFrontFace(GL_CW);
    for (int i = 0; i < normals_->Count(); ++i) {
        TAffineVector n = (*normals_)[i];
        NegateVector(n);
        glNormal3fv(n.data());
        glDrawArrays(GL_QUADS, 4 * i, 4);
    }
    if (rci.GLStates != nullptr)
        rci.GLStates->InvertGLFrontFace();
    else
        glFrontFace(GL_CCW);
    glDisableClientState(GL_VERTEX_ARRAY);
    xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (inUse != nullptr)
        inUse->UnApply(rci);
}

void TGLTreeLeaves::Clear()
{
    // The counter goes back with the lists, since it determines how far each leaf is turned.
    count_ = 0;
    vertices_->Clear();
    normals_->Clear();
    texCoords_->Clear();
}

// ---- Noise ----

TGLTreeBranchNoise::TGLTreeBranchNoise() : branchNoise_(static_cast<float>(Random())) {}

TGLTreeBranchNoise::~TGLTreeBranchNoise()
{
    // Unlinks the subtree iteratively; the members' own destruction then finds all three pointers
    // empty.
    DestroyChainFree(*this, [](TGLTreeBranchNoise& node) {
        return std::array<std::unique_ptr<TGLTreeBranchNoise>*, 3>{&node.left_, &node.center_, &node.right_};
    });
}

// Children are made on demand, and each draws its random value on creation. The order of the first
// requests therefore decides which node gets which number. Existing nodes keep their value, so a
// regrown tree with another shape setting keeps its random pattern.
TGLTreeBranchNoise* TGLTreeBranchNoise::Left()
{
    if (left_ == nullptr)
        left_ = std::make_unique<TGLTreeBranchNoise>();
    return left_.get();
}

TGLTreeBranchNoise* TGLTreeBranchNoise::Center()
{
    if (center_ == nullptr)
        center_ = std::make_unique<TGLTreeBranchNoise>();
    return center_.get();
}

TGLTreeBranchNoise* TGLTreeBranchNoise::Right()
{
    if (right_ == nullptr)
        right_ = std::make_unique<TGLTreeBranchNoise>();
    return right_.get();
}

// ---- Branch ----

TGLTreeBranch::TGLTreeBranch(TGLTreeBranches* AOwner, TGLTreeBranch* AParent)
    : owner_(AOwner), parent_(AParent), lower_(std::make_unique<TIntegerList>()),
      upper_(std::make_unique<TIntegerList>())
{
    if (owner_ != nullptr) {
        // The owner's count must already include this branch: Initialize sets it to 1 for the
        // root, which gets ID 0, and BuildBranch raises it before it creates each child. The ID is
        // then also the branch's position in branchList_.
        branchID_ = owner_->Count() - 1;
        // The list holds plain pointers only. The branch itself is owned by its parent's child
        // pointer, or by root_ for the first one.
        owner_->branchList_.push_back(this);
    }
    if (parent_ != nullptr)
        parentID_ = parent_->branchID_;
}

TGLTreeBranch::~TGLTreeBranch()
{
    DestroyChainFree(*this, [](TGLTreeBranch& node) {
        return std::array<std::unique_ptr<TGLTreeBranch>*, 3>{&node.left_, &node.center_, &node.right_};
    });
}

// What a branch keeps while its children grow: their matrices and scales, and the child to grow next.
struct TGLTreeBranch::TGrowth {
    // One entry of the stack in BuildBranch. BeginBranch fills it, with index 0 for left, 1 for
    // center and 2 for right in both arrays.
    TGLTreeBranch* branch;
    TGLTreeBranchNoise* noise;
    TMatrix matrices[3];
    float scales[3];
    bool leftLeader;
    float texCoordY;
    float twist;
    int32_t level;
    // The child to handle next, 0 to 2; at 3 all children are done and the branch's strips can be
    // written.
    int next;
};

void TGLTreeBranch::BuildBranch(TGLTreeBranchNoise* branchNoise, const TMatrix& matrix, float texCoordY, float twist,
                                int32_t level)
{
    // Grows the whole subtree with a stack on the heap instead of recursion, so depth is not
    // limited by the call stack. BeginBranch creates a branch's rings and the data for its
    // children; each child then becomes either a branch pushed on the stack or a leaf.
    Assert(owner_ != nullptr, "Incorrect use of TGLTreeBranch");
    TGLTreeBranches& branches = *owner_;
    TGLTree& tree = *branches.Owner();
    TAffineVectorList& vertices = *branches.Vertices();
    const int ring = tree.BranchFacets() + 1;
    // Depth first, Left, Center, Right, each branch's strips after its children: the order of a recursive growth.
    std::vector<TGrowth> stack(1);
    BeginBranch(stack.back(), branchNoise, matrix, texCoordY, twist, level);
    while (!stack.empty()) {
        TGrowth& growth = stack.back();
        // The strips have to wait until here because they also join this branch to the lower rings
        // of its children, which must exist by then.
        if (growth.next == 3) {
            growth.branch->AddStrips();
            stack.pop_back();
            continue;
        }
        const int k = growth.next++;
        TGLTreeBranch& parent = *growth.branch;
        std::unique_ptr<TGLTreeBranch>& child = k == 0 ? parent.left_ : k == 1 ? parent.center_ : parent.right_;
        TGLTreeBranchNoise* childNoise = k == 0   ? growth.noise->Left()
                                         : k == 1 ? growth.noise->Center()
                                                  : growth.noise->Right();
        // A copy, as are the three values taken below: emplace_back may move the stack's storage,
        // after which growth no longer refers to a live entry. The parent reference stays good,
        // since branches live outside the stack.
        const TMatrix m = growth.matrices[k];
        // A branch adds two rings. With 5 facets a ring has 6 vertices, so room for 12 more is
        // needed.
        const bool room = vertices.Count() + 2 * ring <= cMaxBranchVertices;
        // Where any of the three conditions fails, a leaf takes the child's matrix instead. The
        // root is level 0 and built without this test: with Depth 1 it gets just three leaves, and
        // with Depth 3 branches exist on levels 0 to 2.
        if (growth.level + 1 < tree.Depth() && growth.scales[k] >= tree.LeafThreshold() && room) {
            // Raised before the child is constructed, because the constructor derives the branch
            // ID from this count.
            branches.SetCount(branches.Count() + 1);
            child = std::make_unique<TGLTreeBranch>(&branches, &parent);
            child->centralLeader_ = k == 0 && growth.leftLeader;
            const float childTexCoordY = growth.texCoordY;
            const float childTwist = growth.twist;
            const int32_t childLevel = growth.level + 1;
            TGLTreeBranch* grown = child.get();
            stack.emplace_back();
            grown->BeginBranch(stack.back(), childNoise, m, childTexCoordY, childTwist, childLevel);
        } else {
            tree.Leaves()->AddNew(m);
        }
    }
}

void TGLTreeBranch::BeginBranch(TGrowth& growth, TGLTreeBranchNoise* branchNoise, const TMatrix& matrix,
                                float texCoordY, float twist, int32_t level)
{
    // Computes one branch: its two rings of vertices, and for each child the scale, angle and
    // matrix, left in growth for BuildBranch. It creates no children itself. The sine and cosine
    // lists must have been filled for the current number of facets.
    TGLTreeBranches& branches = *owner_;
    TGLTree& tree = *branches.Owner();
    const float radius = tree.BranchRadius();
    const int32_t facets = tree.BranchFacets();
    const float angle = tree.BranchAngle();
    const float bias = tree.BranchAngleBias();
    const float noise = tree.BranchNoise();

    matrix_ = matrix;
    lower_->Clear();
    upper_->Clear();
    lower_->SetCapacity(facets + 1);
    upper_->SetCapacity(facets + 1);
    const float tw = twist + tree.BranchTwist();

    // The children's noise first, in the order Left, Center, Right.
    const float nL = branchNoise->Left()->BranchNoise();
    const float nC = branchNoise->Center()->BranchNoise();
    const float nR = branchNoise->Right()->BranchNoise();
    // A radicand below 0 (an angle far above 1) gives no child: the branch ends in a leaf there.
    auto scaleOf = [](float radicand) { return radicand > 0 ? std::clamp(std::sqrt(radicand), 0.0f, 1.0f) : 0.0f; };
    // With a noise value from 0 up to 1 the factor lies between -0.1 and 0.3, then scaled by
    // BranchNoise. The center's factor reaches 0.8 and the right one's 0.5.
    const float noiseL = (0.4f * nL - 0.1f) * noise;
    // Without noise the squares of the left and right scales add up to 1: a BranchAngle of 0.4
    // gives sqrt(0.6), about 0.77, on the left and sqrt(0.4), about 0.63, on the right. With a
    // bias of 1 they lean 36 and -54 degrees, so the larger child bends less.
    const float scaleL = scaleOf(1 - angle + noiseL);
    const float angleL = angle * 90 * bias + 10 * noiseL;
    const float noiseC = (0.9f * nC - 0.1f) * noise;
    const float scaleC = scaleOf(tree.CenterBranchConstant() - angle + noiseC);
    // Proportional to the noise, so without noise the center child goes straight on.
    const float angleC = (1 - angle) * 50 * noiseC * bias;
    const float noiseR = (0.6f * nR - 0.1f) * noise;
    const float scaleR = scaleOf(angle + noiseR);
    const float angleR = (1 - angle) * -90 * bias + 10 * noiseR;
    // The upper ring narrows to the width of the widest child, so the trunk tapers smoothly into
    // it. Where all three scales are 0, the ring shrinks to a point.
    const float top = std::max({scaleL, scaleC, scaleR});

    TSingleList& sines = *branches.SinList();
    TSingleList& cosines = *branches.CosList();
    TAffineVectorList& vertices = *branches.Vertices();
    TAffineVectorList& normals = *branches.Normals();
    TAffineVectorList& texCoords = *branches.TexCoords();
    TIntegerList& ids = *branches.BranchIDs();
    const int ring = facets + 1;
    Reserve(vertices, 2 * ring);
    Reserve(normals, 2 * ring);
    Reserve(texCoords, 2 * ring);
    Reserve(ids, 2 * ring);
    // Adds one vertex more than there are facets. The last lies where the first does but has the
    // texture coordinate 1 instead of 0, so the texture closes around the branch: 5 facets give 0,
    // 0.2 and so on up to 1.
    auto addRing = [&](TIntegerList& indices, float ringRadius, float z, float t) {
        for (int j = 0; j <= facets; ++j) {
            const float c = cosines[j];
            const float s = sines[j];
            // The list's Add returns the new vertex's index, which the ring keeps for AddStrips.
            // All four lists grow together here, so one index serves position, normal, texture
            // coordinate and branch ID.
            indices.Add(vertices.Add(Transformed({c * ringRadius, s * ringRadius, z, 1}, matrix)));
            normals.Add(Transformed({c, s, 0, 0}, matrix));
            texCoords.Add(static_cast<float>(j) / static_cast<float>(facets), t, 0.0f);
            ids.Add(branchID_);
        }
    };
    // The texture runs on by exactly 1 per level. With a radius of 0.1 and a start of 0, the lower
    // ring gets 0, the upper ring 0.8 and the children start at 1; the remaining 0.2 covers the
    // joint.
    float t = texCoordY;
    addRing(*lower_, radius, radius, t);
    t = t + 1 - 2 * radius;
    addRing(*upper_, radius * top, 1 - radius, t);
    t = t + 2 * radius;

    // The root uses its own flag, and every deeper branch uses its parent's.
    const bool leader = level == 0 ? centralLeader_ : parent_ != nullptr && parent_->centralLeader_;
    float sinTw, cosTw;
    SinCos(tw, sinTw, cosTw);
    // Lies in the branch's XY plane and turns with the twist summed up from the root, so
    // successive forks spread in different planes.
    const TAffineVector axis{sinTw, cosTw, 0};
    auto childMatrix = [&](float childAngle, float childScale, float childNoise) {
        const TMatrix rotation = CreateRotationMatrix(axis, DegToRad(childAngle));
        const TMatrix scale = CreateScaleMatrix(TAffineVector{childScale, childScale, childScale});
        const TMatrix translation = CreateTranslationMatrix(TAffineVector{0, 0, (1 - childNoise) * tree.BranchSize()});
        // Vectors are rows here, so the leftmost matrix acts first: the child is scaled, tilted,
        // moved out along the branch and only then placed by this branch's matrix. Another order
        // would, for instance, scale the distance as well.
        return MatrixMultiply(MatrixMultiply(scale, rotation), MatrixMultiply(translation, matrix));
    };
    growth.branch = this;
    growth.noise = branchNoise;
    growth.matrices[0] = childMatrix(leader ? angleL * tree.CentralLeaderBias() : angleL, scaleL, noiseL);
    growth.matrices[1] = childMatrix(angleC, scaleC, noiseC);
    growth.matrices[2] = childMatrix(angleR, scaleR, noiseR);
    growth.scales[0] = scaleL;
    growth.scales[1] = scaleC;
    growth.scales[2] = scaleR;
    // Passes the leader role to the left child only while it is at least as thick as the right
    // one.
    growth.leftLeader = leader && scaleL >= scaleR;
    growth.texCoordY = t;
    growth.twist = tw;
    growth.level = level;
    growth.next = 0;
}

void TGLTreeBranch::AddStrips()
{
    // Writes one strip for the branch itself and one per existing child, joining the child's lower
    // ring to this branch's upper ring. Where a leaf grew instead of a child there is no strip.
    TIntegerList& strips = *owner_->Indices();
    const int32_t facets = owner_->Owner()->BranchFacets();
    const int ring = facets + 1;
    auto addStrip = [&](const TIntegerList& a, const TIntegerList& b) {
        // Each strip has the same length, 12 indices with 5 facets. BuildList and BuildMesh depend
        // on this to cut the list into strips without storing where they start.
        Reserve(strips, 2 * ring);
        for (int j = 0; j <= facets; ++j)
            strips.Add(a[j], b[j]);
    };
    addStrip(*upper_, *lower_);
    if (right_ != nullptr)
        addStrip(*right_->lower_, *upper_);
    if (center_ != nullptr)
        addStrip(*center_->lower_, *upper_);
    if (left_ != nullptr)
        addStrip(*left_->lower_, *upper_);
}

// ---- Branches ----

TGLTreeBranches::TGLTreeBranches(TGLTree* AOwner)
    : owner_(AOwner), sinList_(std::make_unique<TSingleList>()), cosList_(std::make_unique<TSingleList>()),
      vertices_(std::make_unique<TAffineVectorList>()), normals_(std::make_unique<TAffineVectorList>()),
      texCoords_(std::make_unique<TAffineVectorList>()), indices_(std::make_unique<TIntegerList>()),
      branchIDs_(std::make_unique<TIntegerList>())
{}

TGLTreeBranches::~TGLTreeBranches() = default;

void TGLTreeBranches::Initialize()
{
    Assert(owner_ != nullptr, "Incorrect use of TGLTreeBranches");
    TGLTree& tree = *owner_;
    // Growing starts from nothing: a tree read from a stream may have grown while its properties were set.
    tree.Leaves()->Clear();
    Clear();
    // The seed only matters for noise nodes created during this growth; nodes that exist already
    // keep their values.
    RandSeed = static_cast<uint32_t>(tree.Seed());
    const int32_t facets = tree.BranchFacets();
    sinList_->Clear();
    cosList_->Clear();
    sinList_->SetCapacity(facets + 1);
    cosList_->SetCapacity(facets + 1);
    // Runs up to and including facets, so the last entry is the full turn that closes the ring.
    // The positions of all rings are derived from these two lists.
    for (int32_t i = 0; i <= facets; ++i) {
        float s, c;
        SinCos(static_cast<float>(2 * cPi * i / facets), s, c);
        sinList_->Add(s);
        cosList_->Add(c);
    }
    // Counts the root before it is constructed, since its ID is the count less 1.
    count_ = 1;
    root_ = std::make_unique<TGLTreeBranch>(this, nullptr);
    root_->SetCentralLeader(tree.CentralLeader());
    root_->BuildBranch(tree.Noise(), cIdentity, 0, 0, 0);

    // The root's lower ring is made at a height of one radius. Shifting everything down by that
    // much puts the foot of the trunk at z 0, and the leaves have to move along.
    const TAffineVector down{0, 0, -tree.BranchRadius()};
    vertices_->Translate(down);
    tree.Leaves()->Vertices()->Translate(down);
    if (tree.AutoCenter()) {
        TAffineVector min, max;
        // Asking for the extents starts no second growth from here, because the root has already
        // added its vertices. A height from 0 to 8 gives a shift of -4 and a tree from -4 to 4.
        tree.GetExtents(min, max);
        TAffineVector centre = VectorScale(VectorAdd(min, max), -0.5f);
        vertices_->Translate(centre);
        tree.Leaves()->Vertices()->Translate(centre);
    }
    // A first value below 0 marks the cached size as out of date; AxisAlignedDimensionsUnscaled
    // measures again on the next request.
    tree.axisAlignedDimensionsCache_[0] = -1;
}

void TGLTreeBranches::BuildList(TRenderContextInfo& rci)
{
    TGLTree& tree = *owner_;
    TGLLibMaterial* material = tree.MaterialLibrary() != nullptr
                                   ? tree.MaterialLibrary()->LibMaterialByName(tree.BranchMaterialName())
                                   : nullptr;
    if (material != nullptr)
        material->Apply(rci);
    glVertexPointer(3, GL_FLOAT, 0, vertices_->List());
    glEnableClientState(GL_VERTEX_ARRAY);
    glNormalPointer(GL_FLOAT, 0, normals_->List());
    glEnableClientState(GL_NORMAL_ARRAY);
    xglTexCoordPointer(3, GL_FLOAT, 0, texCoords_->List());
    xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    const int stripLength = 2 * tree.BranchFacets() + 2;
    const int strips = indices_->Count() / stripLength;
    // Without a material the loop runs once. With one, the strips are drawn again for every
    // further pass that UnApply announces.
    do {
        for (int i = 0; i < strips; ++i)
            glDrawElements(GL_TRIANGLE_STRIP, stripLength, GL_UNSIGNED_INT, indices_->List() + i * stripLength);
    } while (material != nullptr && material->UnApply(rci));
    // All three arrays are switched off again. The leaves, drawn next, set their normals singly
    // and need the normal array to be off.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void TGLTreeBranches::Clear()
{
    sinList_->Clear();
    cosList_->Clear();
    vertices_->Clear();
    normals_->Clear();
    texCoords_->Clear();
    indices_->Clear();
    // These are plain pointers into the tree below root_, so they are dropped before the branches
    // are destroyed.
    branchList_.clear();
    root_.reset();
    branchIDs_->Clear();
    count_ = 0;
}

// ---- Tree ----

TGLTree::TGLTree(TComponent* AOwner)
    : TGLImmaterialSceneObject(AOwner), leaves_(std::make_unique<TGLTreeLeaves>(this)),
      branches_(std::make_unique<TGLTreeBranches>(this)), noise_(std::make_unique<TGLTreeBranchNoise>())
{}

TGLTree::~TGLTree()
{
    if (materialLibrary_ != nullptr)
        materialLibrary_->RemoveFreeNotification(this);
}

void TGLTree::Publish(TPublisher& p)
{
    using O = TGLTree;
    p.Property("Depth", &O::Depth, &O::SetDepth);
    p.Property("BranchFacets", &O::BranchFacets, &O::SetBranchFacets);
    p.Property("LeafSize", &O::LeafSize, &O::SetLeafSize);
    p.Property("BranchSize", &O::BranchSize, &O::SetBranchSize);
    p.Property("BranchNoise", &O::BranchNoise, &O::SetBranchNoise);
    p.Property("BranchAngleBias", &O::BranchAngleBias, &O::SetBranchAngleBias);
    p.Property("BranchAngle", &O::BranchAngle, &O::SetBranchAngle);
    p.Property("BranchTwist", &O::BranchTwist, &O::SetBranchTwist);
    p.Property("BranchRadius", &O::BranchRadius, &O::SetBranchRadius);
    p.Property("LeafThreshold", &O::LeafThreshold, &O::SetLeafThreshold);
    p.Property("CentralLeaderBias", &O::CentralLeaderBias, &O::SetCentralLeaderBias);
    p.Property("CentralLeader", &O::CentralLeader, &O::SetCentralLeader);
    p.Property("Seed", &O::Seed, &O::SetSeed);
    p.Property("AutoCenter", &O::AutoCenter, &O::SetAutoCenter);
    p.Property("AutoRebuild", &O::AutoRebuild, &O::SetAutoRebuild);
    p.Property("CenterBranchConstant", &O::CenterBranchConstant, &O::SetCenterBranchConstant);
    p.Property("MaterialLibrary", &O::MaterialLibrary, &O::SetMaterialLibrary);
    p.Property("LeafMaterialName", &O::LeafMaterialName, &O::SetLeafMaterialName);
    p.Property("LeafBackMaterialName", &O::LeafBackMaterialName, &O::SetLeafBackMaterialName);
    p.Property("BranchMaterialName", &O::BranchMaterialName, &O::SetBranchMaterialName);
}

void TGLTree::Loaded()
{
    inherited::Loaded();
    // Grows once with all properties in place. Clearing the flag keeps the first drawing from
    // growing the same tree again.
    branches_->Initialize();
    rebuildTree_ = false;
}

void TGLTree::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == materialLibrary_) {
        // The library is going away, so only the pointer is dropped. Branches and leaves hold no
        // material and stay as grown; just the display list is renewed.
        materialLibrary_ = nullptr;
        StructureChanged();
    }
    inherited::Notification(AComponent, Operation);
}

TGLLibMaterial* TGLTree::LibMaterial(const std::string& name) const
{
    return materialLibrary_ != nullptr ? materialLibrary_->LibMaterialByName(name) : nullptr;
}

void TGLTree::GrowWhenPending()
{
    // Does the growing that RebuildTree put off. BuildList and BuildMesh call it before they read
    // the lists, which are empty while a rebuild is pending.
    if (rebuildTree_) {
        branches_->Initialize();
        rebuildTree_ = false;
    }
}

TVector TGLTree::AxisAlignedDimensionsUnscaled()
{
    if (axisAlignedDimensionsCache_[0] < 0) {
        TAffineVector min, max;
        GetExtents(min, max);
        // These are the greatest distances from the origin on each axis, not half the size of the
        // box: a tree from z 0 to 8 gives 8, and only a centred one gives 4.
        for (size_t k = 0; k < 3; ++k)
            axisAlignedDimensionsCache_[k] = std::max(std::abs(min[k]), std::abs(max[k]));
    }
    return VectorMake(axisAlignedDimensionsCache_, 0);
}

void TGLTree::BuildList(TRenderContextInfo& rci)
{
    // Growing has to come first, as both drawing methods only read the finished lists.
    GrowWhenPending();
    branches_->BuildList(rci);
    leaves_->BuildList(rci);
}

void TGLTree::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // Only a frame that builds the list again needs the materials' textures ready; names, library and its removal
    // all rebuild it.
    if (!ListHandleAllocated())
        for (const std::string* name : {&leafMaterialName_, &leafBackMaterialName_, &branchMaterialName_})
            if (TGLLibMaterial* material = LibMaterial(*name))
                material->PrepareBuildList();
    inherited::DoRender(rci, renderSelf, renderChildren);
}

void TGLTree::StructureChanged()
{
    axisAlignedDimensionsCache_[0] = -1;
    inherited::StructureChanged();
}

void TGLTree::RebuildTree()
{
    // A pending rebuild covers later changes as well, so setting several properties in a row costs
    // one growth at the next drawing. The noise is kept, unlike in ForceTotalRebuild.
    if (rebuildTree_)
        return;
    Clear();
    rebuildTree_ = true;
    StructureChanged();
}

void TGLTree::ForceTotalRebuild()
{
    // Discards the noise as well and grows at once instead of at the next drawing. The seed is set
    // before the new root node draws its value; Initialize sets it again, so the values below the
    // root depend on the seed alone.
    Clear();
    noise_.reset();
    RandSeed = static_cast<uint32_t>(seed_);
    noise_ = std::make_unique<TGLTreeBranchNoise>();
    rebuildTree_ = false;
    branches_->Initialize();
    StructureChanged();
}

void TGLTree::Clear()
{
    leaves_->Clear();
    branches_->Clear();
}

void TGLTree::BuildMesh(TGLBaseMesh* GLBaseMesh)
{
    if (GLBaseMesh == nullptr)
        return;
    // Copies the grown tree into two mesh objects, one for branches and one for leaves. What the
    // mesh contained before, its skeleton included, is cleared first. A nil mesh is ignored.
    GrowWhenPending();
    GLBaseMesh->MeshObjects()->Clear();
    GLBaseMesh->Skeleton()->Clear();

    TMeshObject* branchObject = TMeshObject::CreateOwned(GLBaseMesh->MeshObjects());
    branchObject->SetMode(momFaceGroups);
    branchObject->Vertices()->Assign(branches_->Vertices());
    branchObject->Normals()->Assign(branches_->Normals());
    branchObject->TexCoords()->Assign(branches_->TexCoords());
    const int stripLength = 2 * branchFacets_ + 2;
    const TIntegerList& indices = *branches_->Indices();
    // One face group per strip, cut by the fixed strip length that AddStrips writes.
    for (int first = 0; first + stripLength <= indices.Count(); first += stripLength) {
        TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(branchObject->FaceGroups());
        group->SetMode(fgmmTriangleStrip);
        group->SetMaterialName(branchMaterialName_);
        group->VertexIndices()->AddIntegers(indices.List() + first, stripLength);
    }

    TMeshObject* leafObject = TMeshObject::CreateOwned(GLBaseMesh->MeshObjects());
    leafObject->SetMode(momFaceGroups);
    leafObject->Vertices()->Assign(leaves_->Vertices());
    TAffineVectorList& normals = *leafObject->Normals();
    normals.Assign(leaves_->Normals());
    // Front normals come first and the negated ones after them, so leaf f finds its back normal at
    // leafCount + f: with 10 leaves, leaf 3 uses normals 3 and 13.
    const int leafCount = leaves_->Normals()->Count();
    normals.SetCapacity(2 * leafCount);
    for (int f = 0; f < leafCount; ++f) {
        TAffineVector n = (*leaves_->Normals())[f];
        NegateVector(n);
        normals.Add(n);
    }
    leafObject->TexCoords()->Assign(leaves_->TexCoords());
    for (int f = 0; f < leafCount; ++f) {
        TFGVertexNormalTexIndexList* frontFace = TFGVertexNormalTexIndexList::CreateOwned(leafObject->FaceGroups());
        frontFace->SetMode(fgmmTriangleStrip);
        frontFace->SetMaterialName(leafMaterialName_);
        // A strip takes its corners in zigzag order, so the quad 0, 1, 2, 3 becomes 0, 1, 3, 2.
        // Leaf 3 uses the vertices 12, 13, 15, 14.
        frontFace->VertexIndices()->AddIntegers({4 * f, 4 * f + 1, 4 * f + 3, 4 * f + 2});
        frontFace->NormalIndices()->AddIntegers({f, f, f, f});
        frontFace->TexCoordIndices()->AddIntegers({0, 1, 3, 2});
        TFGVertexNormalTexIndexList* backFace = TFGVertexNormalTexIndexList::CreateOwned(leafObject->FaceGroups());
        backFace->SetMode(fgmmTriangleStrip);
        backFace->SetMaterialName(leafBackMaterialName_);
        // Swapping the middle two corners reverses the winding, so this strip shows from the other
        // side over the same four vertices. Its texture indices are swapped the same way.
        backFace->VertexIndices()->AddIntegers({4 * f, 4 * f + 3, 4 * f + 1, 4 * f + 2});
        const int32_t back = leafCount + f;
        backFace->NormalIndices()->AddIntegers({back, back, back, back});
        backFace->TexCoordIndices()->AddIntegers({0, 3, 1, 2});
    }
    GLBaseMesh->StructureChanged();
}

void TGLTree::GetExtents(TAffineVector& min, TAffineVector& max)
{
    // Grows the tree when it has no vertices, so that a size can be asked for before the first
    // drawing.
    if (branches_->Vertices()->Count() == 0)
        branches_->Initialize();
    TAffineVector lMin, lMax, bMin, bMax;
    // An empty list counts as the single point at the origin, so a tree without leaves gets a box
    // that includes the origin.
    ExtentsOf(*leaves_->Vertices(), lMin, lMax);
    ExtentsOf(*branches_->Vertices(), bMin, bMax);
    for (size_t k = 0; k < 3; ++k) {
        min[k] = std::min(lMin[k], bMin[k]);
        max[k] = std::max(lMax[k], bMax[k]);
    }
}

// ---- Text format ----

void TGLTree::SaveToStream(TStream& aStream)
{
    // Two decimals are written, so 0.126 comes back as 0.13 after loading.
    auto decimal = [](float v) { return Format("%.2f", {static_cast<double>(v)}); };
    // Quotes inside a name are doubled, as the comma-text reader takes them.
    auto quoted = [](const std::string& s) {
        std::string q = "\"";
        for (char c : s) {
            q += c;
            if (c == '"')
                q += c;
        }
        return q + "\"";
    };
    const std::pair<const char*, std::string> lines[] = {
        {"depth", IntToStr(depth_)},
        {"branch_facets", IntToStr(branchFacets_)},
        {"leaf_size", decimal(leafSize_)},
        {"branch_size", decimal(branchSize_)},
        {"branch_noise", decimal(branchNoise_)},
        {"branch_angle_bias", decimal(branchAngleBias_)},
        {"branch_angle", decimal(branchAngle_)},
        {"branch_twist", decimal(branchTwist_)},
        {"branch_radius", decimal(branchRadius_)},
        {"leaf_threshold", decimal(leafThreshold_)},
        {"central_leader_bias", decimal(centralLeaderBias_)},
        {"central_leader", centralLeader_ ? "true" : "false"},
        {"seed", IntToStr(seed_)},
        {"leaf_front_material_name", quoted(leafMaterialName_)},
        {"leaf_back_material_name", quoted(leafBackMaterialName_)},
        {"branch_material_name", quoted(branchMaterialName_)},
    };
    std::string text;
    for (const auto& [key, value] : lines)
        text += std::string(key) + ", " + value + "\r\n";
    aStream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TGLTree::LoadFromStream(TStream& aStream)
{
    // Reads from the current position to the end of the stream, so the tree's text has to be the
    // last thing in it.
    const int64_t size = aStream.Size() - aStream.Position();
    std::string text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    if (!text.empty())
        aStream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));

    // Every value is parsed into a copy first, so that a bad one leaves the tree as it was.
    struct TValues {
        int32_t depth, branchFacets, seed;
        float leafSize, branchSize, branchNoise, branchAngleBias, branchAngle, branchTwist, branchRadius, leafThreshold,
            centralLeaderBias;
        bool centralLeader;
        std::string leafMaterialName, leafBackMaterialName, branchMaterialName;
    } v{depth_,
        branchFacets_,
        seed_,
        leafSize_,
        branchSize_,
        branchNoise_,
        branchAngleBias_,
        branchAngle_,
        branchTwist_,
        branchRadius_,
        leafThreshold_,
        centralLeaderBias_,
        centralLeader_,
        leafMaterialName_,
        leafBackMaterialName_,
        branchMaterialName_};

    TStringList fields;
    size_t start = 0;
    while (start < text.size()) {
        // Either character ends a line. A CR LF pair therefore yields an empty line in between,
        // which is skipped below for having fewer than two fields.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.resize(comment);
        fields.SetCommaText(line);
        if (fields.Count() < 2)
            continue;
        const std::string key = LowerCase(fields[0]);
        std::string value = fields[1];
        // A value written with a decimal comma arrives as two digit fields: "0", "10" is 0.10.
        auto digits = [](const std::string& s, bool sign) {
            size_t i = sign && !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
            if (i == s.size())
                return false;
            for (; i < s.size(); ++i)
                if (s[i] < '0' || s[i] > '9')
                    return false;
            return true;
        };
        // Both fields must consist of digits, the first with an optional sign, so "-0" and "25"
        // become -0.25. An ordinary "0.10" contains a point, fails the test and stays as it is.
        if (fields.Count() >= 3 && digits(fields[1], true) && digits(fields[2], false))
            value = fields[1] + "." + fields[2];
        auto number = [&] { return static_cast<float>(StrToFloat(value)); };
        // Unknown keys fall through without an error, and a key that appears twice takes its last
        // value. A number that cannot be converted raises before any member is touched.
        if (key == "depth")
            v.depth = StrToInt(value);
        else if (key == "branch_facets")
            v.branchFacets = StrToInt(value);
        else if (key == "leaf_size")
            v.leafSize = number();
        else if (key == "branch_size")
            v.branchSize = number();
        else if (key == "branch_noise")
            v.branchNoise = number();
        else if (key == "branch_angle_bias")
            v.branchAngleBias = number();
        else if (key == "branch_angle")
            v.branchAngle = number();
        else if (key == "branch_twist")
            v.branchTwist = number();
        else if (key == "branch_radius")
            v.branchRadius = number();
        else if (key == "leaf_threshold")
            v.leafThreshold = number();
        else if (key == "central_leader_bias")
            v.centralLeaderBias = number();
        else if (key == "central_leader")
            v.centralLeader = SameText(fields[1], "true");
        else if (key == "seed")
            v.seed = StrToInt(value);
        else if (key == "leaf_front_material_name")
            v.leafMaterialName = fields[1];
        else if (key == "leaf_back_material_name")
            v.leafBackMaterialName = fields[1];
        else if (key == "branch_material_name")
            v.branchMaterialName = fields[1];
    }
    // Checked before the values are taken over, for the same reason as in the setter, which is
    // bypassed below.
    if (v.branchFacets < 1 || v.branchFacets > cMaxBranchFacets)
        throw EConvertError(Format("branch_facets %d outside 1 … %d", {v.branchFacets, cMaxBranchFacets}));

    // The members are set directly because each setter could start a rebuild of its own. The
    // single rebuild at the end runs even with AutoRebuild off.
    depth_ = v.depth;
    branchFacets_ = v.branchFacets;
    leafSize_ = v.leafSize;
    branchSize_ = v.branchSize;
    branchNoise_ = v.branchNoise;
    branchAngleBias_ = v.branchAngleBias;
    branchAngle_ = v.branchAngle;
    branchTwist_ = v.branchTwist;
    branchRadius_ = v.branchRadius;
    leafThreshold_ = v.leafThreshold;
    centralLeaderBias_ = v.centralLeaderBias;
    centralLeader_ = v.centralLeader;
    seed_ = v.seed;
    leafMaterialName_ = v.leafMaterialName;
    leafBackMaterialName_ = v.leafBackMaterialName;
    branchMaterialName_ = v.branchMaterialName;
    ForceTotalRebuild();
}

void TGLTree::LoadFromFile(const std::string& aFileName)
{
    std::unique_ptr<TStream> stream(CreateFileStream(aFileName, fmOpenRead | fmShareDenyWrite));
    LoadFromStream(*stream);
}

void TGLTree::SaveToFile(const std::string& aFileName)
{
    SaveFileStream(aFileName, [this](TStream& stream) { SaveToStream(stream); });
}

// ---- Setters ----

void TGLTree::ShapeChanged()
{
    // For settings that leave the random values valid: the tree regrows at the next drawing with
    // the same noise. With AutoRebuild off, the setting is just stored and the grown tree stays.
    if (autoRebuild_)
        RebuildTree();
}

void TGLTree::NoiseChanged()
{
    // For settings that also renew the noise; unlike ShapeChanged, this regrows the tree before it
    // returns.
    if (autoRebuild_)
        ForceTotalRebuild();
}

void TGLTree::SetDepth(int32_t value)
{
    if (value == depth_)
        return;
    depth_ = value;
    ShapeChanged();
}

void TGLTree::SetBranchFacets(int32_t value)
{
    if (value == branchFacets_)
        return;
    // Raises before the member changes, so a refused value leaves the tree as it was.
    CheckBranchFacets(value);
    branchFacets_ = value;
    ShapeChanged();
}

// Generates the setters that differ only in name and member: an equal value does nothing, any
// other is stored and reported through ShapeChanged.
#define VX_TREE_SHAPE_SETTER(Name, field) \
    void TGLTree::Set##Name(float value)  \
    {                                     \
        if (value == field)               \
            return;                       \
        field = value;                    \
        ShapeChanged();                   \
    }
VX_TREE_SHAPE_SETTER(LeafSize, leafSize_)
VX_TREE_SHAPE_SETTER(BranchSize, branchSize_)
VX_TREE_SHAPE_SETTER(BranchNoise, branchNoise_)
VX_TREE_SHAPE_SETTER(BranchAngleBias, branchAngleBias_)
VX_TREE_SHAPE_SETTER(BranchAngle, branchAngle_)
VX_TREE_SHAPE_SETTER(BranchTwist, branchTwist_)
VX_TREE_SHAPE_SETTER(BranchRadius, branchRadius_)
VX_TREE_SHAPE_SETTER(LeafThreshold, leafThreshold_)
VX_TREE_SHAPE_SETTER(CentralLeaderBias, centralLeaderBias_)
#undef VX_TREE_SHAPE_SETTER

void TGLTree::SetCentralLeader(bool value)
{
    if (value == centralLeader_)
        return;
    centralLeader_ = value;
    ShapeChanged();
}

void TGLTree::SetSeed(int32_t value)
{
    if (value == seed_)
        return;
    seed_ = value;
    NoiseChanged();
}

void TGLTree::SetAutoCenter(bool value)
{
    if (value == autoCenter_)
        return;
    // Centring moves the vertices during growth, so switching it takes a regrowth and not just a
    // new display list.
    autoCenter_ = value;
    ShapeChanged();
}

void TGLTree::SetCenterBranchConstant(float value)
{
    if (value == centerBranchConstant_)
        return;
    centerBranchConstant_ = value;
    NoiseChanged();
}

void TGLTree::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    if (value == materialLibrary_)
        return;
    if (materialLibrary_ != nullptr)
        materialLibrary_->RemoveFreeNotification(this);
    materialLibrary_ = value;
    if (value != nullptr)
        value->FreeNotification(this);
    // Materials are looked up while drawing, so a new library needs only a new display list and no
    // regrowth. The same holds for the three material names below.
    StructureChanged();
}

void TGLTree::SetLeafMaterialName(const std::string& value)
{
    if (value == leafMaterialName_)
        return;
    leafMaterialName_ = value;
    StructureChanged();
}

void TGLTree::SetLeafBackMaterialName(const std::string& value)
{
    if (value == leafBackMaterialName_)
        return;
    leafBackMaterialName_ = value;
    StructureChanged();
}

void TGLTree::SetBranchMaterialName(const std::string& value)
{
    if (value == branchMaterialName_)
        return;
    branchMaterialName_ = value;
    StructureChanged();
}

} // namespace vx
