// ROAM patches: the node store, splits with their forced splits and link replacement, the variance trees, the
// observer-driven tessellation with the edge matching against full-resolution neighbours, and the three drawing
// paths (display list, accumulation with occlusion tests, flush).
#include "engine/terrain/GLROAMPatch.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/terrain/EngineTerrainUnitSections.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vx {

namespace {

// Builds and draws level-of-detail terrain tiles as binary trees of right triangles. One
// process-wide node store holds the triangles of the patches, and links between nodes carry a
// split over to the neighbours. ComputeVariance has to prepare the error trees first; after a
// store reset each patch then needs ResetTessellation, the connections to its neighbours,
// Tesselate and RenderAccum, in that order. Geometry gathers in lists shared by the patches and
// goes to GL through FlushAccum, while RenderHighRes keeps a full-detail tile in a display list.
struct TTriangleStore {
    std::vector<TROAMTriangleNode> nodes;
    int32_t count = 0;
};

// Constant-initialised: the store exists before any start-up code runs and needs none.
constinit TTriangleStore gStore;

TTriangleStore& Store()
{
    return gStore;
}

TROAMTriangleNode& Node(int32_t index)
{
    return Store().nodes[static_cast<size_t>(index)];
}

// Patches created so far in the process; each takes the next as its ID.
constinit int32_t gPatchCounter = 0;

int32_t& PatchCounter()
{
    return gPatchCounter;
}

// The two vertex-array buffers and the element buffer the unit owns; no drawing path uses them.
std::vector<std::unique_ptr<TGLContextHandle>>& BufferHandles()
{
    static std::vector<std::unique_ptr<TGLContextHandle>> handles;
    return handles;
}

// The client-array addresses last given to GL by this unit, so that a flush re-points the arrays only after
// the shared lists moved.
struct TPointedArrays {
    const void* vertices = nullptr;
    const void* texCoords = nullptr;
};

TPointedArrays& PointedArrays()
{
    // One record per thread, as a GL context is current to one thread at a time.
    static thread_local TPointedArrays pointed;
    return pointed;
}

// A store of fewer than two nodes grows by one at least.
[[gnu::noinline]] void GrowTriangleStore()
{
    // Starting from an empty store the capacity runs 0, 1, 2, 3, 4, 6, 9. The resize may move the
    // nodes, so references taken before it are lost while indices stay good.
    const auto capacity = static_cast<int32_t>(gStore.nodes.size());
    gStore.nodes.resize(static_cast<size_t>(capacity + std::max<int32_t>(1, capacity / 2)));
}

inline int32_t AllocateTriangleNode()
{
    TTriangleStore& store = gStore;
    if (static_cast<size_t>(store.count) >= store.nodes.size())
        GrowTriangleStore();
    // The slot may hold links from before the last reset. The base link is not cleared here, so
    // the caller has to set it at once, as SplitNode and ResetTessellation do.
    TROAMTriangleNode& node = store.nodes[static_cast<size_t>(store.count)];
    node.left = cNoROAMNode;
    node.right = cNoROAMNode;
    node.leftChild = cNoROAMNode;
    node.rightChild = cNoROAMNode;
    return store.count++;
}

// In the neighbour, the link that points to t now points to replacement.
void ReplaceLink(int32_t neighbour, int32_t t, int32_t replacement)
{
    // The neighbour must already link to t: when neither base nor left matches, the right link is
    // overwritten without a test.
    TROAMTriangleNode& n = Node(neighbour);
    if (n.base == t)
        n.base = replacement;
    else if (n.left == t)
        n.left = replacement;
    else
        n.right = replacement;
}

void SplitNode(int32_t t)
{
    // A node may have been split already through a neighbour, so asking again is harmless. This
    // test also ends the mutual recursion between the two halves of a diamond.
    if (Node(t).leftChild != cNoROAMNode)
        return;
    {
        // If the base neighbour does not point back, it is a larger triangle that meets t with one
        // of its legs. Splitting it first leaves a child whose hypotenuse matches that of t, and
        // ReplaceLink puts that child into t's base link.
        const int32_t b = Node(t).base;
        if (b != cNoROAMNode && Node(b).base != t)
            SplitNode(b);
    }
    const int32_t lc = AllocateTriangleNode();
    const int32_t rc = AllocateTriangleNode();
    // References are taken only after the allocations, which may move the store.
    TROAMTriangleNode& tn = Node(t);
    tn.leftChild = lc;
    tn.rightChild = rc;
    const int32_t left = tn.left;
    const int32_t right = tn.right;
    // Read only now, because the forced split above may have changed the base link of t.
    const int32_t b = tn.base;
    // The legs of t become the hypotenuses of its children, so the outer left and right neighbours
    // turn into base neighbours. The children touch each other along the new cut.
    Node(lc).base = left;
    Node(lc).left = rc;
    Node(rc).base = right;
    Node(rc).right = lc;
    if (left != cNoROAMNode)
        ReplaceLink(left, t, lc);
    if (right != cNoROAMNode)
        ReplaceLink(right, t, rc);
    if (b == cNoROAMNode)
        return;
    // The second half of the diamond to be split finds the first one's children here and ties the
    // four together crosswise. The first half takes the other branch and calls SplitNode for its
    // partner, which then arrives here.
    if (Node(b).leftChild != cNoROAMNode) {
        const int32_t bl = Node(b).leftChild;
        const int32_t br = Node(b).rightChild;
        Node(bl).right = rc;
        Node(rc).left = bl;
        Node(br).left = lc;
        Node(lc).right = br;
    } else {
        SplitNode(b);
    }
}

// Room for needed items, growing by half at least so that lists filled patch by patch stay linear.
void Reserve(TBaseList* list, int32_t needed)
{
    if (list->Capacity() < needed)
        list->SetCapacity(static_cast<int>(
            std::min<int64_t>(std::max<int64_t>(needed, int64_t{list->Capacity()} + list->Capacity() / 2), INT32_MAX)));
}

// Raises the count to n without clearing the new items, which the caller writes at once.
void ExtendCount(TBaseList* list, int32_t n)
{
    // The list's own setting is put back afterwards, so other users of the list see no change in
    // how it clears memory.
    const bool resets = list->SetCountResetsMemory();
    list->SetSetCountResetsMemory(false);
    list->SetCount(n);
    list->SetSetCountResetsMemory(resets);
}

// A triangle corner in samples together with its place in the vertex list, so that triangles below
// the same corner reuse the vertex.
struct TRenderPoint {
    int32_t X;
    int32_t Y;
    int32_t idx;
};

} // namespace

void ResetTriangleStore(int32_t n)
{
    TTriangleStore& store = Store();
    n = std::max(n, 0);
    // Node indices handed out earlier lose their meaning here, so each patch must take new roots
    // before it is split or drawn again.
    store.count = 0;
    // With an unchanged budget the memory is kept and the old nodes stay in place until
    // AllocateTriangleNode overwrites their links.
    if (static_cast<size_t>(n) != store.nodes.size()) {
        store.nodes.resize(static_cast<size_t>(n));
        store.nodes.shrink_to_fit();
    }
}

void SplitTriangle(int32_t t)
{
    SplitNode(t);
}

int32_t TriangleStoreCapacity()
{
    return static_cast<int32_t>(Store().nodes.size());
}

int32_t TriangleStoreCount()
{
    return Store().count;
}

const TROAMTriangleNode& TriangleStoreNode(int32_t index)
{
    // The reference returned below holds until the store next grows or is resized, so it must not
    // be kept across a split.
    Assert(index >= 0 && index < Store().count, "ROAM node index out of range");
    return Node(index);
}

void GLROAMPatchInitialization()
{
    std::vector<std::unique_ptr<TGLContextHandle>>& handles = BufferHandles();
    handles.push_back(std::make_unique<TGLVBOArrayBufferHandle>());
    handles.push_back(std::make_unique<TGLVBOArrayBufferHandle>());
    handles.push_back(std::make_unique<TGLVBOElementArrayHandle>());
}

void GLROAMPatchFinalization()
{
    BufferHandles().clear();
    ResetTriangleStore(0);
}

// ---- Patch ----

struct TGLROAMPatch::TVarianceLattice {
    const TGLROAMPatch& patch;
    std::vector<uint32_t>& variance;
    float inv;

    // Samples are widened by 256 to keep fractions of a height step through the integer scaling.
    // The raster is addressed by row first, then column.
    int32_t Z(int32_t x, int32_t y) const { return int32_t{patch.heightRaster_[y][x]} * 256; }

    // Nodes are numbered as in a heap: the children of n are 2n and 2n + 1. The corners are the
    // two ends of the hypotenuse and the right angle, and the children receive them in the same
    // order as in TessellateTriangle and the geometry walk; changing one of these means changing
    // all three.
    uint32_t Compute(int32_t n, int32_t e1x, int32_t e1y, int32_t e1z, int32_t e2x, int32_t e2y, int32_t e2z,
                     int32_t ax, int32_t ay, int32_t az)
    {
        const int32_t mx = (e1x + e2x) >> 1;
        const int32_t my = (e1y + e2y) >> 1;
        const int32_t mz = Z(mx, my);
        // The error is the gap between the straight hypotenuse and the real sample at its middle.
        // With ends 10 and 20 and a middle sample of 18 it is |3840 - 4608| = 768 before inv is
        // applied.
        int32_t v = ScaleAndRound(std::abs((e1z + e2z) / 2 - mz), inv);
        if (2 * n < patch.maxDepth_) {
            const int32_t l = static_cast<int32_t>(Compute(2 * n, ax, ay, az, e1x, e1y, e1z, mx, my, mz));
            const int32_t r = static_cast<int32_t>(Compute(2 * n + 1, e2x, e2y, e2z, ax, ay, az, mx, my, mz));
            // A parent takes the largest error below it, so a coarse triangle cannot look flat
            // while it hides a bump deeper down.
            v = std::max({v, l, r});
        }
        variance[static_cast<size_t>(n)] = static_cast<uint32_t>(v);
        return static_cast<uint32_t>(v);
    }

    // Must run after Compute has finished the whole tree, since the maxima there compare unscaled
    // errors. The shift drops by one per level and is halved on use, so the weight halves every
    // two levels, just as the edge length does.
    void Scale(int32_t n, int32_t s, int32_t& maxIndex)
    {
        uint32_t& v = variance[static_cast<size_t>(n)];
        if (s >= 0)
            v <<= (s >> 1);
        else
            v >>= ((-s) >> 1);
        // Remembers the highest node whose error is still above zero, which lets ComputeVariance
        // cut off the zeros behind it.
        if (v > 0 && n > maxIndex)
            maxIndex = n;
        if (2 * n < patch.maxDepth_) {
            Scale(2 * n, s - 1, maxIndex);
            Scale(2 * n + 1, s - 1, maxIndex);
        }
    }
};

// The ID later staggers the occlusion tests of the patches, see RenderAccum.
TGLROAMPatch::TGLROAMPatch() : id_(PatchCounter()++), listHandle_(std::make_unique<TGLListHandle>()) {}

TGLROAMPatch::~TGLROAMPatch() = default;

void TGLROAMPatch::SetHeightData(THeightData* value)
{
    heightData_ = value;
    // A tile of 17 samples per side has 16 cells. The variance trees and maxDepth_ keep describing
    // the previous tile until ComputeVariance runs again.
    patchSize_ = value != nullptr ? value->Size() - 1 : 0;
    heightRaster_ = value != nullptr ? value->SmallIntRaster() : nullptr;
}

void TGLROAMPatch::SetOcclusionSkip(int32_t value)
{
    value = std::max(value, 0);
    // Setting the same value again keeps the running query and its counter.
    if (value == occlusionSkip_)
        return;
    occlusionSkip_ = value;
    occlusionQuery_.reset();
    queryIssued_ = false;
}

void TGLROAMPatch::ConnectToTheWest(TGLROAMPatch* westPatch)
{
    if (westPatch == nullptr)
        return;
    // The west edge is the left leg of root A here and of root B in the western patch. Both
    // patches need their roots from ResetTessellation first, which would also wipe the patch links
    // set below.
    if (!highRes_ && !westPatch->highRes_) {
        Node(rootA_).left = westPatch->rootB_;
        Node(westPatch->rootB_).left = rootA_;
    }
    west_ = westPatch;
    westPatch->east_ = this;
}

void TGLROAMPatch::ConnectToTheNorth(TGLROAMPatch* northPatch)
{
    if (northPatch == nullptr)
        return;
    // The north edge lies at y = 0 and is the right leg of root A; it meets the right leg of the
    // northern patch's root B at that patch's y = PatchSize.
    if (!highRes_ && !northPatch->highRes_) {
        Node(rootA_).right = northPatch->rootB_;
        Node(northPatch->rootB_).right = rootA_;
    }
    north_ = northPatch;
    northPatch->south_ = this;
}

void TGLROAMPatch::ComputeVariance(int32_t variance)
{
    Assert(heightRaster_ != nullptr, "ROAM patch without small-integer samples");
    float inv = 1.0f / static_cast<float>(variance);
    maxDepth_ = 1;
    int32_t k = 0;
    // Widened before multiplying so that a large tile does not overflow.
    const int64_t cells = int64_t{patchSize_} * patchSize_;
    // Finds the smallest power of four that covers the cells. A patch size of 16 has 256 cells,
    // which gives maxDepth_ = 256 and k = 4.
    while (maxDepth_ < cells) {
        maxDepth_ *= 4;
        ++k;
    }
    // Zero for a patch size of 512, where k is 9; smaller tiles get a negative shift that lowers
    // their errors.
    const int32_t shift = k - 9;
    const int32_t p = patchSize_;
    for (int root = 0; root < 2; ++root) {
        std::vector<uint32_t>& tree = root == 0 ? varianceA_ : varianceB_;
        tree.assign(static_cast<size_t>(maxDepth_), 0);
        TVarianceLattice lattice{*this, tree, inv};
        // A tile of a single cell has no midpoint sample to measure, so its tree stays one zero.
        if (maxDepth_ > 1) {
            if (root == 0)
                lattice.Compute(1, 0, p, lattice.Z(0, p), p, 0, lattice.Z(p, 0), 0, 0, lattice.Z(0, 0));
            else
                lattice.Compute(1, p, 0, lattice.Z(p, 0), 0, p, lattice.Z(0, p), p, p, lattice.Z(p, p));
        }
        int32_t maxIndex = 1;
        if (maxDepth_ > 1)
            lattice.Scale(1, shift, maxIndex);
        // Dropping the zero tail is safe for readers because TessellateTriangle takes an index
        // past the end as zero.
        tree.resize(static_cast<size_t>(std::min(maxIndex + 1, maxDepth_)));
    }
}

void TGLROAMPatch::ResetTessellation()
{
    // The two roots share the diagonal as hypotenuse and so form a diamond from the start.
    // Neighbours must be connected again after this call, because their own roots change as well.
    rootA_ = AllocateTriangleNode();
    rootB_ = AllocateTriangleNode();
    Node(rootA_).base = rootB_;
    Node(rootB_).base = rootA_;
    north_ = nullptr;
    south_ = nullptr;
    west_ = nullptr;
    east_ = nullptr;
}

int32_t TGLROAMPatch::DetailDistance(int32_t x, int32_t y) const
{
    float d;
    if (highRes_) {
        // A full-resolution patch uses a fixed value that depends on its size and not on the
        // observer, so a tessellation kept in a display list does not depend on where it was built
        // from.
        d = static_cast<float>(patchSize_) * static_cast<float>(patchSize_) * 0.2f;
    } else {
        // x and y are samples of this patch, so the observer's position has to be given in the
        // same units, relative to the patch's corner.
        const int64_t dx = int64_t{x} - Round(observerPosition_[0]);
        const int64_t dy = int64_t{y} - Round(observerPosition_[1]);
        int64_t ez = 0;
        if (observerPosition_[2] > 0) {
            // Height counts for a sixteenth of horizontal distance: an observer at z = 160 adds 10
            // squared, or 100. At or below zero it adds nothing.
            const float z = observerPosition_[2] * 0.0625f;
            ez = Round64(z * z);
        }
        d = static_cast<float>(dx * dx + dy * dy + ez);
    }
    // The quadratic term makes the allowance grow faster than distance: offsets of 30 and 40 at z
    // = 0 give 50 + 25 = 75.
    return Round(std::sqrt(d) + 0.01f * d);
}

bool TGLROAMPatch::TessellateTriangle(int32_t t, const std::vector<uint32_t>& variance, int32_t node, int32_t d1,
                                      int32_t d2, int32_t da)
{
    // The distance at the hypotenuse's middle is estimated as the mean of its ends, which saves
    // measuring it for each node. Ends of 40 and 60 give 50, so an error of 50 leaves the triangle
    // whole and 51 splits it.
    const int32_t dm = (d1 + d2) >> 1;
    // The trimmed end of a tree holds zeros.
    const int64_t v = static_cast<size_t>(node) < variance.size() ? variance[static_cast<size_t>(node)] : 0;
    if (dm >= v)
        return true;
    // Has no effect when a forced split or an edge match has already divided this triangle; the
    // walk then simply goes on into its children.
    SplitNode(t);
    // The children have no stored error and would count as zero, so there is nothing further to
    // decide below this split.
    if (int64_t{2} * node >= static_cast<int64_t>(variance.size()))
        return false;
    const int32_t lc = Node(t).leftChild;
    const int32_t rc = Node(t).rightChild;
    TessellateTriangle(lc, variance, 2 * node, da, d1, dm);
    return TessellateTriangle(rc, variance, 2 * node + 1, d2, da, dm);
}

// Cuts the left leg of t down to single samples. After the split that leg is the hypotenuse of the
// left child, so SplitBase carries on there; the right-hand version mirrors this.
void TGLROAMPatch::SplitLeftEdge(int32_t t, int32_t node)
{
    if (node >= maxDepth_)
        return;
    SplitNode(t);
    SplitBase(Node(t).leftChild, 2 * node);
}

void TGLROAMPatch::SplitRightEdge(int32_t t, int32_t node)
{
    if (node >= maxDepth_)
        return;
    SplitNode(t);
    SplitBase(Node(t).rightChild, 2 * node + 1);
}

// Halves the hypotenuse. Its two halves are the right leg of the left child and the left leg of
// the right child, which is why the calls below cross over. The recursion ends at maxDepth_, where
// the edge has reached full resolution.
void TGLROAMPatch::SplitBase(int32_t t, int32_t node)
{
    if (node >= maxDepth_)
        return;
    SplitNode(t);
    const int32_t lc = Node(t).leftChild;
    const int32_t rc = Node(t).rightChild;
    SplitRightEdge(lc, 2 * node);
    SplitLeftEdge(rc, 2 * node + 1);
}

bool TGLROAMPatch::Tesselate()
{
    // No node links exist towards or from a full-resolution patch, so splits cannot cross that
    // border. Both sides instead cut the shared edge to every sample, which makes their vertices
    // meet.
    if (highRes_) {
        SplitRightEdge(rootA_, 1);
        SplitRightEdge(rootB_, 1);
        SplitLeftEdge(rootB_, 1);
        SplitLeftEdge(rootA_, 1);
    } else {
        if (north_ != nullptr && north_->highRes_)
            SplitRightEdge(rootA_, 1);
        if (south_ != nullptr && south_->highRes_)
            SplitRightEdge(rootB_, 1);
        if (east_ != nullptr && east_->highRes_)
            SplitLeftEdge(rootB_, 1);
        if (west_ != nullptr && west_->highRes_)
            SplitLeftEdge(rootA_, 1);
    }
    const int32_t p = patchSize_;
    // Distances are taken at the four corners alone; everything inside is interpolated from them
    // during the walk.
    const int32_t d00 = DetailDistance(0, 0);
    const int32_t dp0 = DetailDistance(p, 0);
    const int32_t d0p = DetailDistance(0, p);
    const int32_t dpp = DetailDistance(p, p);
    if (TessellateTriangle(rootA_, varianceA_, 1, d0p, dp0, d00))
        return TessellateTriangle(rootB_, varianceB_, 1, dp0, d0p, dpp);
    return false;
}

void TGLROAMPatch::BuildROAMGeometry(TAffineVectorList* vertices, TIntegerList* vertexIndices, TTexPointList* texCoords)
{
    const int32_t p = patchSize_;
    int16_t** raster = heightRaster_;
    // A root refines to at most MaxDepth leaves, each split adding one vertex: room for all before the walk.
    const int64_t maxLeaves = int64_t{2} * maxDepth_;
    // Making room happens before any pointer into the lists is taken, as growing a list later
    // would leave the walker with stale addresses.
    vertexIndices->AdjustCapacityToAtLeast(vertexIndices->Count() + p * p * 6 + 15000);
    Reserve(vertexIndices, static_cast<int32_t>(std::min<int64_t>(vertexIndices->Count() + 3 * maxLeaves, INT32_MAX)));
    Reserve(vertices, static_cast<int32_t>(std::min<int64_t>(vertices->Count() + 4 + maxLeaves, INT32_MAX)));
    Reserve(texCoords, static_cast<int32_t>(std::min<int64_t>(texCoords->Count() + 4 + maxLeaves, INT32_MAX)));
    // The walk writes into the room made and adds no node, so it holds plain pointers; the counts follow after.
    struct TWalker {
        int16_t** raster;
        const TROAMTriangleNode* nodes;
        TAffineVector* vertices;
        TTexPoint* texCoords;
        int32_t vertexCount;
        int32_t* indices;

        int32_t Add(int32_t x, int32_t y)
        {
            const auto fx = static_cast<float>(x);
            const auto fy = static_cast<float>(y);
            *vertices++ = TAffineVector{fx, fy, static_cast<float>(raster[y][x])};
            *texCoords++ = TTexPoint{fx, fy};
            // Counting starts at the vertices already in the list, so the indices stay right when
            // several patches share it.
            return vertexCount++;
        }
        void Walk(int32_t t, const TRenderPoint& e1, const TRenderPoint& e2, const TRenderPoint& a)
        {
            const TROAMTriangleNode& n = nodes[t];
            if (n.leftChild != cNoROAMNode) {
                const int32_t mx = (e1.X + e2.X) >> 1;
                const int32_t my = (e1.Y + e2.Y) >> 1;
                // Each split node adds its own midpoint, so the two halves of a diamond write the
                // same position twice.
                const TRenderPoint m{mx, my, Add(mx, my)};
                Walk(n.leftChild, a, e1, m);
                Walk(n.rightChild, e2, a, m);
            } else {
                // This corner order runs counter-clockwise in the x, y plane for root and child
                // alike, so face culling treats the leaves the same way.
                indices[0] = e1.idx;
                indices[1] = a.idx;
                indices[2] = e2.idx;
                indices += 3;
            }
        }
    };
    const int32_t vertexBase = vertices->Count();
    const int32_t texBase = texCoords->Count();
    const int32_t indexBase = vertexIndices->Count();
    // The counts are raised to the full capacity for now, so that the walk writes inside the
    // lists; they are cut back to what was really written at the end.
    ExtendCount(vertices, vertices->Capacity());
    ExtendCount(texCoords, texCoords->Capacity());
    ExtendCount(vertexIndices, vertexIndices->Capacity());
    TWalker walker{raster,
                   Store().nodes.data(),
                   vertices->List() + vertexBase,
                   texCoords->List() + texBase,
                   vertexBase,
                   vertexIndices->List() + indexBase};
    // The corners are added once and shared by both roots.
    const TRenderPoint c00{0, 0, walker.Add(0, 0)};
    const TRenderPoint cp0{p, 0, walker.Add(p, 0)};
    const TRenderPoint c0p{0, p, walker.Add(0, p)};
    const TRenderPoint cpp{p, p, walker.Add(p, p)};
    walker.Walk(rootA_, c0p, cp0, c00);
    walker.Walk(rootB_, cp0, c0p, cpp);
    const int32_t added = walker.vertexCount - vertexBase;
    vertices->SetCount(vertexBase + added);
    texCoords->SetCount(texBase + added);
    // The index pointer is measured from the start of the list, so this count already includes
    // earlier patches.
    vertexIndices->SetCount(static_cast<int32_t>(walker.indices - vertexIndices->List()));
}

void TGLROAMPatch::BuildFullGrid(TAffineVectorList* vertices, TIntegerList* vertexIndices, TTexPointList* texCoords)
{
    const int32_t p = patchSize_;
    const int32_t w = p + 1;
    const int32_t base = vertices->Count();
    const int32_t texBase = texCoords->Count();
    Reserve(vertices, base + w * w);
    Reserve(texCoords, texBase + w * w);
    ExtendCount(vertices, base + w * w);
    ExtendCount(texCoords, texBase + w * w);
    TAffineVector* v = vertices->List() + base;
    TTexPoint* t = texCoords->List() + texBase;
    for (int32_t y = 0; y <= p; ++y) {
        const int16_t* row = heightRaster_[y];
        for (int32_t x = 0; x <= p; ++x) {
            *v++ = TAffineVector{static_cast<float>(x), static_cast<float>(y), static_cast<float>(row[x])};
            *t++ = TTexPoint{static_cast<float>(x), static_cast<float>(y)};
        }
    }
    // Per pair of rows 4w + 3 indices, one more to join each pair after the first; the very last is dropped.
    const int32_t pairs = (p + 1) / 2;
    // For a patch size of 2, w is 3 and there is one pair, giving 15 indices, of which 14 are
    // kept. For 4 it is 2 * 23 + 1 = 47, of which 46 are kept.
    const int32_t count = pairs * (4 * w + 3) + std::max(pairs - 1, 0);
    const int32_t indexBase = vertexIndices->Count();
    Reserve(vertexIndices, indexBase + count);
    ExtendCount(vertexIndices, indexBase + count);
    int32_t* i = vertexIndices->List() + indexBase;
    // Each pass covers rows r to r + 2, so the patch size must be even. For a size of 2 the
    // indices from base 0 are 2 5 1 4 0 3, 3 6, 6 3 7 4 8 5 and a final 5; the repeated ones form
    // triangles without area that turn the strip round.
    for (int32_t r = 0; r < p; r += 2) {
        const int32_t s = base + r * w;
        if (r > 0)
            *i++ = s + p;
        for (int32_t x = p; x >= 0; --x) {
            *i++ = s + x;
            *i++ = s + x + w;
        }
        *i++ = s + w;
        *i++ = s + 2 * w;
        // Running back from left to right ends the pass at x = p, the side where the next pass
        // begins.
        for (int32_t x = 0; x <= p; ++x) {
            *i++ = s + 2 * w + x;
            *i++ = s + w + x;
        }
        *i++ = s + w + p;
    }
    vertexIndices->SetCount(indexBase + count - 1);
}

void TGLROAMPatch::AppendPlacedGeometry(TAffineVectorList* vertices, TIntegerList* vertexIndices,
                                        TTexPointList* texCoords, bool fullGrid)
{
    // The counts before the build mark where the new part starts, so geometry of other patches
    // waiting in the lists is not moved a second time.
    const int32_t vertexBase = vertices->Count();
    const int32_t texBase = texCoords->Count();
    if (fullGrid)
        BuildFullGrid(vertices, vertexIndices, texCoords);
    else
        BuildROAMGeometry(vertices, vertexIndices, texCoords);
    vertices->Translate(vertexOffset_, vertexBase, vertices->Count() - vertexBase);
    texCoords->ScaleAndTranslate(TTexPoint{textureScale_[0], textureScale_[1]},
                                 TTexPoint{textureOffset_[0], textureOffset_[1]}, texBase,
                                 texCoords->Count() - texBase);
}

void TGLROAMPatch::RenderHighRes(TAffineVectorList* vertices, TIntegerList* vertexIndices, TTexPointList* texCoords,
                                 bool forceROAM)
{
    // The lists must be empty on entry, because their whole content is compiled and counted as
    // this patch.
    if (listHandle_->Handle() == 0) {
        GLenum mode;
        if (forceROAM) {
            ResetTessellation();
            Tesselate();
            AppendPlacedGeometry(vertices, vertexIndices, texCoords, false);
            listTriangleCount_ = vertexIndices->Count() / 3;
            mode = GL_TRIANGLES;
        } else {
            AppendPlacedGeometry(vertices, vertexIndices, texCoords, true);
            listTriangleCount_ = vertexIndices->Count() - 2 * patchSize_;
            mode = GL_TRIANGLE_STRIP;
        }
        // Array pointers are client state and are not recorded in a display list, so they are set
        // before it is opened. Forcing covers the case where other code has pointed the arrays
        // elsewhere.
        PointROAMArrays(vertices, texCoords, true);
        listHandle_->AllocateHandle();
        listHandle_->NewList(GL_COMPILE);
        glDrawElements(mode, vertexIndices->Count(), GL_UNSIGNED_INT, vertexIndices->List());
        listHandle_->EndList();
        // Compiling read the vertex data into the display list, so the shared lists can be emptied
        // for the next user.
        vertices->Flush();
        vertexIndices->Flush();
        texCoords->Flush();
    }
    triangleCount_ = listTriangleCount_;
    listHandle_->CallList();
}

void TGLROAMPatch::RenderAccum(TAffineVectorList* vertices, TIntegerList* vertexIndices, TTexPointList* texCoords,
                               int32_t autoFlushVertexCount)
{
    bool passed = true;
    bool querying = false;
    if (occlusionSkip_ > 0 && (GL_ARB_occlusion_query || GL_NV_occlusion_query)) {
        if (occlusionQuery_ == nullptr) {
            occlusionQuery_ = std::make_unique<TGLOcclusionQueryHandle>();
            occlusionQuery_->AllocateHandle();
            // Spreads the tests over frames: with a skip of 4, IDs 0 to 3 start at 0, -1, -2 and
            // -3 and come out of the first frame with 3, 2, 1 and 0.
            occlusionCounter_ = -(id_ % occlusionSkip_);
            queryIssued_ = false;
        }
        // The query of an earlier frame is read now, when the patch is tested again.
        passed = occlusionCounter_ <= 0 || (queryIssued_ && occlusionQuery_->PixelCount() > 0);
        // Counted down even while the patch is culled, which is what brings it back. With a skip
        // of 4, a patch left at 3 by a query that saw no pixels is skipped for three frames, then
        // drawn and tested again.
        --occlusionCounter_;
        if (passed && occlusionCounter_ <= 0 && occlusionQuery_->Handle() != 0) {
            occlusionCounter_ += occlusionSkip_;
            occlusionQuery_->BeginOcclusionQuery();
            querying = true;
        }
    }
    lastOcclusionTestPassed_ = passed;
    if (!passed) {
        triangleCount_ = 0;
        return;
    }
    const int32_t indexBase = vertexIndices->Count();
    AppendPlacedGeometry(vertices, vertexIndices, texCoords, false);
    // Counts this patch alone, while the lists may hold others too.
    triangleCount_ = (vertexIndices->Count() - indexBase) / 3;
    // The draw has to fall between the begin and the end of the query, so the lists are flushed
    // now whatever their size.
    if (querying) {
        FlushAccum(vertices, vertexIndices, texCoords);
        occlusionQuery_->EndOcclusionQuery();
        queryIssued_ = true;
    } else if (vertexIndices->Count() > autoFlushVertexCount) {
        // The limit is compared with the number of indices, not vertices. Geometry below it stays
        // in the lists, so the caller must finish with a FlushAccum after the last patch.
        FlushAccum(vertices, vertexIndices, texCoords);
    }
}

void TGLROAMPatch::FlushAccum(TAffineVectorList* vertices, TIntegerList* vertexIndices, TTexPointList* texCoords)
{
    // Besides saving a draw, this keeps vertexCount - 1 below from wrapping around when the lists
    // are empty.
    if (vertexIndices->Count() == 0)
        return;
    PointROAMArrays(vertices, texCoords);
    const int32_t vertexCount = vertices->Count();
    if (GL_EXT_compiled_vertex_array && (GL_VERSION_1_2 || GL_EXT_draw_range_elements)) {
        // The pointers must be set before locking, as the lock covers the arrays in use at that
        // moment.
        glLockArraysEXT(0, vertexCount);
        glDrawRangeElements(GL_TRIANGLES, 0, static_cast<GLuint>(vertexCount - 1), vertexIndices->Count(),
                            GL_UNSIGNED_INT, vertexIndices->List());
        glUnlockArraysEXT();
    } else {
        glDrawElements(GL_TRIANGLES, vertexIndices->Count(), GL_UNSIGNED_INT, vertexIndices->List());
    }
    vertices->Flush();
    vertexIndices->Flush();
    texCoords->Flush();
}

void PointROAMArrays(TAffineVectorList* vertices, TTexPointList* texCoords, bool force)
{
    TPointedArrays& pointed = PointedArrays();
    // The lists may have moved while growing, so the addresses are taken afresh at each call.
    const void* v = vertices->List();
    const void* t = texCoords->List();
    // The record knows only the pointers set here. After other code has changed the arrays, the
    // caller must pass force, or an unchanged address would be skipped wrongly.
    if (force || v != pointed.vertices) {
        glVertexPointer(3, GL_FLOAT, 0, v);
        pointed.vertices = v;
    }
    if (force || t != pointed.texCoords) {
        // Both texture units take the points where multitexturing exists, whatever a material mapped.
        xglPushState();
        if (GL_ARB_multitexture)
            xglMapTexCoordToDual();
        else
            xglMapTexCoordToMain();
        xglTexCoordPointer(2, GL_FLOAT, 0, t);
        xglPopState();
        pointed.texCoords = t;
    }
}

} // namespace vx
