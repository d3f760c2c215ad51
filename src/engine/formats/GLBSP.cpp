/*
 * Draws, searches, builds and prunes a mesh whose face groups form a binary space partition tree.
 * Nodes name their children by position in the shared face-group list, with the root at 0, so
 * whatever moves groups in that list has to renumber the links. Drawing collects the nodes that
 * hold vertex indices in the order renderSort_ asks for, consults the cluster table and draws
 * neighbours of equal material as one run. Building splits a node along a plane, appends its
 * children to the list and goes on with those that are still too large. Vertices made by cuts are
 * appended to the mesh's tables, so indices already in use keep their meaning.
 */
#include "engine/formats/GLBSP.h"

#include "engine/base/VectorGeometry.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <typeinfo>
#include <utility>

namespace vx {

namespace {

// Plane values within this distance count as on the plane when a node is split.
constexpr float cOnPlaneTolerance = 1e-5f;
// Agreement of the edge parameters, and of interpolated attributes, when T-junctions are fixed.
constexpr float cTJunctionTolerance = 1e-4f;

// The group as a tree node, nil when it is none; the common case without the cost of a cast through the hierarchy.
TFGBSPNode* AsNode(TFaceGroup* group)
{
    // The null test has to come first, because typeid of a dereferenced null pointer throws.
    // Classes derived from the node fail the exact comparison and are found by the dynamic_cast,
    // which also passes a null through.
    if (group != nullptr && typeid(*group) == typeid(TFGBSPNode))
        return static_cast<TFGBSPNode*>(group);
    return dynamic_cast<TFGBSPNode*>(group);
}

// The tree node at a child index of groups: nil for "no child" (0 or below), an index past the list, or a group
// that is not a node.
TFGBSPNode* NodeAt(const TFaceGroups* groups, int index)
{
    // Position 0 belongs to the root, which is nobody's child; that is why 0 is free to mean "no
    // child".
    if (groups == nullptr || index <= 0 || index >= groups->Count())
        return nullptr;
    return AsNode(groups->Items(index));
}

const TAffineVector& VertexAt(const TAffineVectorList* vertices, int32_t index)
{
    // The result is a reference into the list, not a copy. Code that adds vertices while it still
    // needs a point takes a copy first, as FixTJunctions does.
    Assert(index >= 0 && index < vertices->Count(), "Vertex index out of range");
    return (*vertices)[index];
}

// Holding indices is not the same as being a leaf: SplitOnce leaves the triangles that lie in the
// split plane on the inner node.
bool HoldsIndices(const TFGBSPNode* node)
{
    return node->VertexIndices()->Count() > 0;
}

// The in-order walk under the collect routines: at each node the child that firstChild picks, the node itself
// (when it holds indices), then the other child. Iterative, so that a deep tree cannot exhaust the stack, and each
// node is entered once, so that child indices forming a cycle end.
template <class TFirstIsPositive>
void CollectInOrder(TFGBSPNode* start, TBSPRenderContextInfo& bsprci, TFirstIsPositive firstIsPositive)
{
    Assert(bsprci.faceGroups != nullptr, "The render context info has no list to collect into");
    TFaceGroups* groups = start->Owner();
    // One flag per list position. Without an owner the vector is empty, which is fine because
    // NodeAt then returns nil before a flag is looked up.
    std::vector<bool> visited(groups != nullptr ? static_cast<size_t>(groups->Count()) : 0, false);
    if (groups != nullptr) {
        // The usual start is the root, so position 0 is tried before the list is searched.
        const int self = groups->Count() > 0 && groups->Items(0) == start ? 0 : groups->IndexOf(start);
        if (self >= 0)
            visited[static_cast<size_t>(self)] = true;
    }
    // Marks a child as it hands it out. NodeAt runs first and rules out positions outside the
    // list, so the flag lookup that follows stays in range.
    auto enter = [&](int index) -> TFGBSPNode* {
        TFGBSPNode* node = NodeAt(groups, index);
        if (node == nullptr || visited[static_cast<size_t>(index)])
            return nullptr;
        visited[static_cast<size_t>(index)] = true;
        return node;
    };
    // A node passes over the stack twice: first with Emit false, to have its children queued, then
    // with Emit true, to be collected once its first subtree is done.
    struct TStep {
        TFGBSPNode* Node;
        bool Emit;
    };
    std::vector<TStep> steps{{start, false}};
    while (!steps.empty()) {
        const TStep step = steps.back();
        steps.pop_back();
        if (step.Emit) {
            if (HoldsIndices(step.Node))
                bsprci.faceGroups->push_back(step.Node);
            continue;
        }
        const bool positiveFirst = firstIsPositive(step.Node);
        const int first = positiveFirst ? step.Node->PositiveSubNodeIndex() : step.Node->NegativeSubNodeIndex();
        const int second = positiveFirst ? step.Node->NegativeSubNodeIndex() : step.Node->PositiveSubNodeIndex();
        // A node reachable twice is walked where it is first entered.
        TFGBSPNode* firstNode = enter(first);
        TFGBSPNode* secondNode = enter(second);
        // Pushed in reverse, since the stack gives back the last entry first: for a node N with
        // first child A and second child B the pushes are B, N, A and the walk is A, N, B.
        if (secondNode != nullptr)
            steps.push_back({secondNode, false});
        steps.push_back({step.Node, true});
        if (firstNode != nullptr)
            steps.push_back({firstNode, false});
    }
}

// Sign of a plane value for splitting: 0 on the plane, else 1 or -1 (NaN counts as negative).
int SideOf(float d)
{
    if (std::fabs(d) < cOnPlaneTolerance)
        return 0;
    return d > 0 ? 1 : -1;
}

float AttributeDistance(const TAffineVector& a, const TAffineVector& b)
{
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

// The differences are summed, so the tolerance covers all components together: four components
// each off by 0.00003 make 0.00012, which is already more than 0.0001.
float AttributeDistance(const TVector& a, const TVector& b)
{
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]) + std::fabs(a[3] - b[3]);
}

// Returns a copy, since auto drops the reference. AddBlendedVertex depends on that: it reads two
// entries of a list in the same expression that appends to it.
template <class TList> auto EntryAt(const TList* list, int32_t index)
{
    Assert(index >= 0 && index < list->Count(), "Vertex index out of range");
    return (*list)[index];
}

// Appends to every per-vertex list of mesh that is not empty the value between entries i1 and i2 with the
// weights w1 and w2; the position is given.
int AddBlendedVertex(TMeshObject* mesh, const TAffineVector& position, int32_t i1, int32_t i2, float w1, float w2)
{
    // The attribute lists run parallel to the vertices, so each list in use must grow by one entry
    // here for the new index to be valid in it. A list that is empty stays empty, which the other
    // code reads as "attribute not present".
    const int index = mesh->Vertices()->Add(position);
    if (mesh->Normals()->Count() > 0)
        mesh->Normals()->Add(VectorCombine(EntryAt(mesh->Normals(), i1), EntryAt(mesh->Normals(), i2), w1, w2));
    if (mesh->Colors()->Count() > 0)
        mesh->Colors()->Add(VectorCombine(EntryAt(mesh->Colors(), i1), EntryAt(mesh->Colors(), i2), w1, w2));
    if (mesh->TexCoords()->Count() > 0)
        mesh->TexCoords()->Add(VectorCombine(EntryAt(mesh->TexCoords(), i1), EntryAt(mesh->TexCoords(), i2), w1, w2));
    if (mesh->LightMapTexCoords()->Count() > 0)
        mesh->LightMapTexCoords()->Add(
            VectorCombine(EntryAt(mesh->LightMapTexCoords(), i1), EntryAt(mesh->LightMapTexCoords(), i2), w1, w2));
    return index;
}

// Where candidate lies strictly inside the edge from p to q: its parameter along the edge. Components in which the
// edge does not move must hold the candidate on the edge's line; the others give parameters that must agree.
bool ParameterOnEdge(const TAffineVector& p, const TAffineVector& q, const TAffineVector& candidate, float& t)
{
    bool any = false;
    float first = 0;
    float low = 0;
    float high = 0;
    // For the edge (0,0,0) to (4,2,0) and the candidate (1,0.5,0), x and y both give 0.25, and z,
    // which does not move, only has to match; the result is 0.25. With the candidate (1,1,0) they
    // give 0.25 and 0.5 and it is rejected as off the line.
    for (int k = 0; k < 3; ++k) {
        const float edge = q[k] - p[k];
        const float offset = candidate[k] - p[k];
        if (edge == 0) {
            if (std::fabs(offset) > cTJunctionTolerance)
                return false;
            continue;
        }
        // Both ends are excluded, so a point that coincides with a corner is no junction. Written
        // as a negated test, it also turns away NaN.
        if (!(candidate[k] > std::min(p[k], q[k]) && candidate[k] < std::max(p[k], q[k])))
            return false;
        const float value = offset * (1.0f / edge);
        if (!any) {
            first = low = high = value;
            any = true;
        } else {
            low = std::min(low, value);
            high = std::max(high, value);
        }
    }
    // No moving component means p and q coincide, and such an edge has no inside. t is left
    // untouched whenever the result is false.
    if (!any || high - low > cTJunctionTolerance)
        return false;
    t = first;
    return true;
}

} // namespace

// ---- TBSPClusterVisibility ----

void TBSPClusterVisibility::SetCount(int value)
{
    if (value == count_)
        return;
    if (value < 0)
        throw EInvalidOperation("Cluster visibility: negative cluster count " + std::to_string(value));
    // Computed in 64 bits because the table grows with the square of the count; the limit below is
    // tested on the true size before anything is allocated.
    const int64_t bytes = int64_t{value} * RowBytes(value);
    if (bytes > INT32_MAX)
        throw EInvalidOperation("Cluster visibility: " + std::to_string(value) + " clusters make a table of " +
                                std::to_string(bytes) + " bytes");
    // The swap gives the memory back, whereas a resize to 0 would keep the capacity.
    if (value == 0) {
        std::vector<uint8_t>().swap(data_);
    } else {
        data_.resize(static_cast<size_t>(bytes), 0);
    }
    // Set after the table has its new size, so that a failed allocation leaves the old count with
    // the old table.
    count_ = value;
}

void TBSPClusterVisibility::SetData(std::span<const uint8_t> source, int numClusters)
{
    if (numClusters < 0)
        throw EInvalidOperation("Cluster visibility: negative cluster count " + std::to_string(numClusters));
    const int64_t bytes = int64_t{numClusters} * RowBytes(numClusters);
    // A source longer than the table is accepted and its extra bytes are ignored; a shorter one is
    // refused before the present table is touched.
    if (static_cast<int64_t>(source.size()) < bytes)
        throw EInvalidOperation("Cluster visibility: " + std::to_string(source.size()) + " bytes for " +
                                std::to_string(numClusters) + " clusters, " + std::to_string(bytes) + " needed");
    // Sizes the table first, since the copy below writes into it without growing it.
    SetCount(numClusters);
    std::copy_n(source.begin(), static_cast<size_t>(bytes), data_.begin());
}

void TBSPClusterVisibility::CheckIndices(int src, int dst) const
{
    Assert(src >= 0 && src < count_ && dst >= 0 && dst < count_, "Node index out of bounds!");
}

bool TBSPClusterVisibility::Visibility(int src, int dst) const
{
    CheckIndices(src, dst);
    // Row src, one bit per dst, lowest bit first: dst 11 is bit 3 of byte 1 in its row.
    // SetVisibility must use the same layout.
    const size_t byte = static_cast<size_t>(int64_t{src} * RowBytes(count_) + dst / 8);
    return ((data_[byte] >> (dst % 8)) & 1) != 0;
}

void TBSPClusterVisibility::SetVisibility(int src, int dst, bool visible)
{
    CheckIndices(src, dst);
    const size_t byte = static_cast<size_t>(int64_t{src} * RowBytes(count_) + dst / 8);
    // The complement of the bit is computed as an int, so it is narrowed back to a byte before the
    // AND below.
    const auto bit = static_cast<uint8_t>(1u << (dst % 8));
    if (visible)
        data_[byte] |= bit;
    else
        data_[byte] &= static_cast<uint8_t>(~bit);
}

// ---- TBSPMeshObject ----

TBSPMeshObject::TBSPMeshObject() : clusterVisibility_(std::make_unique<TBSPClusterVisibility>())
{
    // The tree nodes are face groups; in another mode BuildList would pass the drawing on to the
    // inherited method.
    SetMode(momFaceGroups);
}

TBSPMeshObject* TBSPMeshObject::CreateOwned(TMeshObjectList* AOwner)
{
    auto* mo = new TBSPMeshObject();
    mo->AttachToList(AOwner);
    return mo;
}

TBSPMeshObject::~TBSPMeshObject() = default;

void TBSPMeshObject::BuildList(TRenderContextInfo& mrci)
{
    if (Mode() != momFaceGroups) {
        inherited::BuildList(mrci);
        return;
    }
    TFaceGroups* groups = FaceGroups();
    std::vector<TFaceGroup*> toDraw;
    TBSPRenderContextInfo bsprci;
    bool cameraFound = false;
    int cameraCluster = 0;
    if (groups->Count() > 0) {
        // The split planes are in the mesh's own space while the context gives the camera in world
        // space, so points are converted first. A mesh without a base object takes world
        // coordinates as they are.
        TGLBaseMesh* base = Owner() != nullptr ? Owner()->Owner() : nullptr;
        auto local = [base](const TVector& v) { return base != nullptr ? base->AbsoluteToLocal(v) : v; };
        bsprci.cameraLocal = local(mrci.cameraPosition);
        bsprci.rci = &mrci;
        // Only a guess at the size: in a binary tree about half the nodes are leaves.
        toDraw.reserve(static_cast<size_t>(groups->Count() / 2));
        bsprci.faceGroups = &toDraw;
        TVector farPoint =
            VectorCombine(mrci.cameraPosition, mrci.cameraDirection, 1.0f, mrci.rcci.farClippingDistance);
        // Adding the scaled direction can disturb w; it has to be 1 for the conversion to treat
        // the result as a point and apply the translation.
        farPoint[3] = 1;
        bsprci.cullingSpheres = {{bsprci.cameraLocal, 0}, {local(farPoint), 0}};
        // When the first group is not a tree node, nothing is collected and the loop below has no
        // work.
        if (auto* root = AsNode(groups->Items(0))) {
            switch (renderSort_) {
            case rsNone:
                root->CollectNoSort(bsprci);
                break;
            case rsBackToFront:
                root->CollectBackToFront(bsprci);
                break;
            case rsFrontToBack:
                root->CollectFrontToBack(bsprci);
                break;
            }
        }
        // The camera's cluster is that of the node its position falls into. If no node is found,
        // cameraFound stays false and the table is not consulted.
        if (useClusterVisibility_) {
            if (TFGBSPNode* node = FindNodeByPoint(bsprci.cameraLocal)) {
                cameraFound = true;
                cameraCluster = node->Cluster();
            }
        }
    }
    // A cluster the table does not hold (a solid leaf, a camera outside the level) sees and is seen by everything.
    const int clusters = clusterVisibility_->Count();
    auto visible = [&](TFaceGroup* group) {
        if (!useClusterVisibility_ || !cameraFound)
            return true;
        // The cast needs no check because the list was filled by the collect routines, which put
        // in tree nodes only.
        const int cluster = static_cast<TFGBSPNode*>(group)->Cluster();
        if (cameraCluster < 0 || cameraCluster >= clusters || cluster < 0 || cluster >= clusters)
            return true;
        return clusterVisibility_->Visibility(cameraCluster, cluster);
    };
    // Without a material library every group counts as having no material, so the groups are drawn
    // without any Apply.
    auto materialOf = [&mrci](TFaceGroup* group) {
        return mrci.materialLibrary != nullptr ? group->MaterialCache() : nullptr;
    };
    // Culling as the buffer has it, whatever the materials left.
    auto restoreCulling = [&mrci] {
        if (mrci.GLStates == nullptr)
            return;
        const bool culling = mrci.GLStates->States().Contains(stCullFace);
        if (culling && !mrci.bufferFaceCull)
            mrci.GLStates->UnSetGLState(stCullFace);
        else if (!culling && mrci.bufferFaceCull)
            mrci.GLStates->SetGLState(stCullFace);
    };
    try {
        const size_t count = toDraw.size();
        for (size_t k = 0; k < count;) {
            TFaceGroup* group = toDraw[k];
            if (!visible(group)) {
                ++k;
                continue;
            }
            TGLLibMaterial* material = materialOf(group);
            size_t end = k + 1;
            // Neighbours with the same material form a run that shares one Apply. Groups are not
            // reordered to make runs longer, as that would break the front-to-back or
            // back-to-front order.
            while (end < count && materialOf(toDraw[end]) == material)
                ++end;
            if (material == nullptr) {
                for (size_t i = k; i < end; ++i)
                    toDraw[i]->BuildList(mrci);
            } else {
                material->Apply(mrci);
                bool again = false;
                // A material may need several passes: as long as UnApply returns true, the whole
                // run is drawn again.
                do {
                    try {
                        for (size_t i = k; i < end; ++i)
                            toDraw[i]->BuildList(mrci);
                    } catch (...) {
                        // A failed draw must not leave the material applied, so its remaining
                        // passes are wound down without drawing before the exception goes on.
                        while (material->UnApply(mrci)) {
                        }
                        throw;
                    }
                    again = material->UnApply(mrci);
                } while (again);
            }
            k = end;
        }
    } catch (...) {
        // The same clean-up as on the normal way out, so that an exception does not leave this
        // mesh's culling state and arrays to whatever is drawn next.
        restoreCulling();
        UnbindArrays(mrci);
        throw;
    }
    restoreCulling();
    UnbindArrays(mrci);
}

TFGBSPNode* TBSPMeshObject::FindNodeByPoint(const TVector& aPoint)
{
    TFaceGroups* groups = FaceGroups();
    if (groups->Count() == 0)
        return nullptr;
    auto* node = AsNode(groups->Items(0));
    // Child links are plain numbers and may form a loop; the flags make the descent end with nil
    // when it comes back to a position it has passed.
    std::vector<bool> visited(static_cast<size_t>(groups->Count()), false);
    visited[0] = true;
    while (node != nullptr) {
        // The descent stops at the first node that holds indices, even if that node has children.
        if (HoldsIndices(node))
            return node;
        // A point exactly on the plane goes to the positive side, as it does in
        // CollectFrontToBack. A side without a child ends the search with nil.
        const int next = PlaneEvaluatePoint(node->SplitPlane(), aPoint) >= 0 ? node->PositiveSubNodeIndex()
                                                                             : node->NegativeSubNodeIndex();
        node = NodeAt(groups, next);
        if (node == nullptr || visited[static_cast<size_t>(next)])
            return nullptr;
        visited[static_cast<size_t>(next)] = true;
    }
    return nullptr;
}

float TBSPMeshObject::AverageDepth()
{
    TFaceGroups* groups = FaceGroups();
    if (groups->Count() == 0)
        return 1;
    std::vector<bool> visited(static_cast<size_t>(groups->Count()), false);
    std::vector<std::pair<TFGBSPNode*, int>> stack;
    if (auto* root = AsNode(groups->Items(0))) {
        visited[0] = true;
        stack.emplace_back(root, 1);
    }
    // The root has depth 1. If it has two children and one of them has two of its own, the leaves
    // lie at 2, 3 and 3 and the average is 8 / 3, about 2.67.
    int64_t depthSum = 0;
    int64_t leaves = 0;
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        // A child reached before (a cycle) is not walked again and so does not count.
        bool hasChild = false;
        for (const int child : {node->PositiveSubNodeIndex(), node->NegativeSubNodeIndex()}) {
            if (NodeAt(groups, child) == nullptr || visited[static_cast<size_t>(child)])
                continue;
            hasChild = true;
            visited[static_cast<size_t>(child)] = true;
            stack.emplace_back(NodeAt(groups, child), depth + 1);
        }
        if (!hasChild) {
            depthSum += depth;
            ++leaves;
        }
    }
    // Fails when the list is not empty but its first group is no tree node; this also keeps the
    // division below from having a zero divisor.
    Assert(leaves > 0, "The tree has no leaf");
    return static_cast<float>(static_cast<double>(depthSum) / static_cast<double>(leaves));
}

void TBSPMeshObject::CleanupUnusedNodes()
{
    TFaceGroups* groups = FaceGroups();
    const int n = groups->Count();
    auto child = [n](int index) { return index > 0 && index < n; };
    // Maps each child to its parent, so that a removal can send the walk back up. With two parents
    // the one later in the list is remembered.
    std::vector<int> parents(static_cast<size_t>(n), -1);
    for (int i = 0; i < n; ++i)
        if (auto* node = AsNode(groups->Items(i)))
            for (const int c : {node->PositiveSubNodeIndex(), node->NegativeSubNodeIndex()})
                if (child(c))
                    parents[static_cast<size_t>(c)] = i;

    std::vector<bool> removed(static_cast<size_t>(n), false);
    std::vector<int> stack;
    stack.reserve(static_cast<size_t>(n));
    // Every node is looked at once, and a parent again after a child of its has gone. In the chain
    // 0, 1, 2 with no indices at all, 2 is removed first, which leaves 1 without a child and then
    // 0, so whole empty branches disappear. Each extra visit follows a removal, so the loop ends.
    for (int i = n - 1; i >= 0; --i)
        stack.push_back(i);
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        auto* node = AsNode(groups->Items(i));
        // Groups that are not tree nodes are left alone and stay in the list.
        if (removed[static_cast<size_t>(i)] || node == nullptr)
            continue;
        // Links to removed children are cleared when the parent is visited again; only then does
        // the test below see that the node has become childless.
        if (child(node->PositiveSubNodeIndex()) && removed[static_cast<size_t>(node->PositiveSubNodeIndex())])
            node->SetPositiveSubNodeIndex(0);
        if (child(node->NegativeSubNodeIndex()) && removed[static_cast<size_t>(node->NegativeSubNodeIndex())])
            node->SetNegativeSubNodeIndex(0);
        if (child(node->PositiveSubNodeIndex()) || child(node->NegativeSubNodeIndex()) || HoldsIndices(node))
            continue;
        removed[static_cast<size_t>(i)] = true;
        if (parents[static_cast<size_t>(i)] >= 0)
            stack.push_back(parents[static_cast<size_t>(i)]);
    }

    // Positions once the removed slots are gone; a child that was removed (reached from a second parent) is none.
    std::vector<int> newIndex(static_cast<size_t>(n), 0);
    int next = 0;
    for (int i = 0; i < n; ++i)
        if (!removed[static_cast<size_t>(i)])
            newIndex[static_cast<size_t>(i)] = next++;
    // Removing position 2 of five turns a link to 3 into 2 and a link to 4 into 3. Values that
    // name no child, such as 0 or a number past the list, are passed through unchanged.
    auto renumber = [&](int index) {
        if (!child(index))
            return index;
        return removed[static_cast<size_t>(index)] ? 0 : newIndex[static_cast<size_t>(index)];
    };
    std::vector<TFaceGroup*> kept;
    std::vector<TFaceGroup*> freed;
    kept.reserve(static_cast<size_t>(next));
    for (int i = 0; i < n; ++i) {
        TFaceGroup* group = groups->Items(i);
        if (removed[static_cast<size_t>(i)]) {
            freed.push_back(group);
            continue;
        }
        // Links are rewritten while the list is still whole, and just once per node, since a
        // second pass would shift numbers that are already new.
        if (auto* node = AsNode(group)) {
            node->SetPositiveSubNodeIndex(renumber(node->PositiveSubNodeIndex()));
            node->SetNegativeSubNodeIndex(renumber(node->NegativeSubNodeIndex()));
        }
        kept.push_back(group);
    }
    // Emptied first, so that a freed node leaving its list finds nothing to search.
    groups->SetCount(0);
    for (TFaceGroup* group : freed)
        delete group;
    // Added in the old order, which puts each group at exactly the position newIndex gave it.
    for (TFaceGroup* group : kept)
        groups->Add(group);
}

// ---- TFGBSPNode ----

TFGBSPNode* TFGBSPNode::CreateOwned(TFaceGroups* AOwner)
{
    auto* node = new TFGBSPNode();
    node->Attach(AOwner);
    return node;
}

TFGBSPNode::~TFGBSPNode() = default;

TMeshObject* TFGBSPNode::Mesh() const
{
    // The callers use the result without a test of their own, so a node outside a mesh stops here.
    TMeshObject* mesh = OwnerMesh();
    Assert(mesh != nullptr, "BSP node without a mesh object");
    return mesh;
}

void TFGBSPNode::CollectNoSort(TBSPRenderContextInfo& bsprci)
{
    // The positive side always comes first, without evaluating a plane.
    CollectInOrder(this, bsprci, [](TFGBSPNode*) { return true; });
}

void TFGBSPNode::CollectFrontToBack(TBSPRenderContextInfo& bsprci)
{
    // The child on the camera's side is nearer, so it goes first; a camera on the plane counts as
    // positive.
    const TVector camera = bsprci.cameraLocal;
    CollectInOrder(this, bsprci,
                   [camera](TFGBSPNode* node) { return PlaneEvaluatePoint(node->SplitPlane(), camera) >= 0; });
}

void TFGBSPNode::CollectBackToFront(TBSPRenderContextInfo& bsprci)
{
    const TVector camera = bsprci.cameraLocal;
    // The opposite test to the one in CollectFrontToBack, with the tie going the other way too, so
    // on a proper tree this gives exactly the reverse order.
    CollectInOrder(this, bsprci,
                   [camera](TFGBSPNode* node) { return PlaneEvaluatePoint(node->SplitPlane(), camera) < 0; });
}

void TFGBSPNode::IsCulled(const TBSPRenderContextInfo& bsprci, bool& positive, bool& negative)
{
    // Without spheres nothing is culled. Left to the loop, both flags would keep their starting
    // value of true.
    if (bsprci.cullingSpheres.empty()) {
        positive = false;
        negative = false;
        return;
    }
    positive = true;
    negative = true;
    for (const TBSPCullingSphere& sphere : bsprci.cullingSpheres) {
        // A side is culled only if each sphere lies wholly on the other side: with radius 2 a
        // distance of -3 culls the positive side, while -1 touches both and culls neither.
        const float d = PlaneEvaluatePoint(splitPlane_, sphere.position);
        positive = positive && d < -sphere.radius;
        negative = negative && d > sphere.radius;
    }
}

THmgPlane TFGBSPNode::FindSplitPlane(float triangleSplitCost, float triangleImbalanceCost)
{
    THmgPlane best{0, 0, 0, 0};
    // With fewer than three indices there is no triangle to take a plane from, and the all-zero
    // plane is returned.
    const int n = VertexIndices()->Count();
    if (n < 3)
        return best;
    const TAffineVectorList* vertices = Mesh()->Vertices();
    float bestCost = 1e30f;
    // The number of samples grows with the node: 12 indices give 4 tries. Each one evaluates the
    // whole node, so the work grows with the square of its size.
    const int tries = n / 4 + 1;
    for (int attempt = 0; attempt < tries; ++attempt) {
        int a, b, c;
        switch (Mode()) {
        case fgmmTriangles:
        case fgmmFlatTriangles:
            a = 3 * Random(n / 3 - 1);
            b = a + 1;
            c = a + 2;
            break;
        case fgmmTriangleStrip:
            a = Random(n - 2);
            b = a + 1;
            c = a + 2;
            break;
        default: {
            // One of the fan's own triangles (0, k, k + 1).
            const int k = Random(n - 2) + 1;
            a = 0;
            b = k;
            c = k + 1;
            break;
        }
        }
        const TIntegerList& I = *VertexIndices();
        const THmgPlane plane = PlaneMake(VertexAt(vertices, I[a]), VertexAt(vertices, I[b]), VertexAt(vertices, I[c]));
        // Zeroed for each try, because EvaluateSplitPlane adds to the counters instead of setting
        // them.
        int splits = 0, positives = 0, negatives = 0;
        EvaluateSplitPlane(plane, splits, positives, negatives);
        // With costs 1 and 0.5, a plane that cuts 4 triangles and leaves 6 pieces in front and 10
        // behind costs 4 + 0.5 x 4 x 0.5 = 5. On a tie the earlier plane stays.
        const float cost = triangleSplitCost * static_cast<float>(splits) +
                           triangleImbalanceCost * static_cast<float>(std::abs(negatives - positives)) * 0.5f;
        if (cost < bestCost) {
            bestCost = cost;
            best = plane;
        }
    }
    return best;
}

void TFGBSPNode::EvaluateSplitPlane(const THmgPlane& splitPlane, int& nbTriangleSplit, int& nbPositiveTriangles,
                                    int& nbNegativeTriangles)
{
    // Indexed by the three vertices' sides, 4 for a, 2 for b and 1 for c when in front. Pattern 4
    // has a alone in front: one cut, one piece in front and two behind, as SplitOnce would make
    // them.
    static constexpr int cSplit[8] = {0, 1, 1, 1, 1, 1, 1, 0};
    static constexpr int cPositive[8] = {0, 1, 1, 2, 1, 2, 2, 1};
    static constexpr int cNegative[8] = {1, 2, 2, 1, 2, 1, 1, 0};
    const TIntegerList& I = *VertexIndices();
    const int n = I.Count();
    if (n < 3)
        return;
    const TAffineVectorList* vertices = Mesh()->Vertices();
    auto count = [&](int a, int b, int c) {
        // There is no tolerance here, unlike in SplitOnce: a vertex on the plane counts as behind,
        // and so does a triangle lying in it. The counts are therefore an estimate for comparing
        // planes.
        const int pattern = (PlaneEvaluatePoint(splitPlane, VertexAt(vertices, I[a])) > 0 ? 4 : 0) +
                            (PlaneEvaluatePoint(splitPlane, VertexAt(vertices, I[b])) > 0 ? 2 : 0) +
                            (PlaneEvaluatePoint(splitPlane, VertexAt(vertices, I[c])) > 0 ? 1 : 0);
        nbTriangleSplit += cSplit[pattern];
        nbPositiveTriangles += cPositive[pattern];
        nbNegativeTriangles += cNegative[pattern];
    };
    switch (Mode()) {
    case fgmmTriangleStrip:
        for (int i = 0; i < n - 2; ++i)
            count(i, i + 1, i + 2);
        break;
    case fgmmTriangleFan:
        for (int i = 1; i <= n - 2; ++i)
            count(0, i, i + 1);
        break;
    default:
        for (int i = 0; i + 2 < n; i += 3)
            count(i, i + 1, i + 2);
        break;
    }
}

void TFGBSPNode::SplitOnce(const THmgPlane& splitPlane, int maxTrianglesPerLeaf, std::vector<TFGBSPNode*>& toSplit)
{
    TMeshObject* mesh = Mesh();
    // Has to precede the reading of the indices, since the loop below takes them three at a time.
    ConvertToList();
    splitPlane_ = splitPlane;
    const int n = VertexIndices()->Count() / 3 * 3;
    std::vector<int32_t> kept, positives, negatives;
    bool cut = false;
    // The crossing of the edge from i1 to i2, whose plane values are d1 and d2 (of opposite signs).
    auto crossing = [mesh](int32_t i1, float d1, int32_t i2, float d2) {
        // The weights are crosswise, so the nearer end counts for more: with plane values 3 and -1
        // they are 0.25 and 0.75. Both ends lie off the plane by at least the tolerance, so the
        // sum is not zero.
        const float a1 = std::fabs(d1), a2 = std::fabs(d2);
        const float w1 = a2 / (a1 + a2), w2 = a1 / (a1 + a2);
        const TAffineVector position =
            VectorCombine(VertexAt(mesh->Vertices(), i1), VertexAt(mesh->Vertices(), i2), w1, w2);
        return AddBlendedVertex(mesh, position, i1, i2, w1, w2);
    };
    auto sideList = [&](int side) -> std::vector<int32_t>& { return side > 0 ? positives : negatives; };
    for (int t = 0; t < n; t += 3) {
        const TIntegerList& I = *VertexIndices();
        int32_t v[3] = {I[t], I[t + 1], I[t + 2]};
        float d[3];
        int s[3];
        for (int k = 0; k < 3; ++k) {
            d[k] = PlaneEvaluatePoint(splitPlane, VertexAt(mesh->Vertices(), v[k]));
            s[k] = SideOf(d[k]);
        }
        const int zeros = (s[0] == 0) + (s[1] == 0) + (s[2] == 0);
        const bool anyNegative = s[0] < 0 || s[1] < 0 || s[2] < 0;
        const bool anyPositive = s[0] > 0 || s[1] > 0 || s[2] > 0;
        // Triangles lying in the plane stay on this node. One that only touches the plane with a
        // corner or an edge goes uncut to the side where the rest of it lies.
        if (zeros == 3) {
            kept.insert(kept.end(), v, v + 3);
        } else if (!anyNegative) {
            positives.insert(positives.end(), v, v + 3);
        } else if (!anyPositive) {
            negatives.insert(negatives.end(), v, v + 3);
        } else {
            cut = true;
            // Turned (keeping the winding) so that the vertex on the plane, or the one alone on its side, is first.
            int r = 0;
            if (zeros == 1)
                r = s[0] == 0 ? 0 : (s[1] == 0 ? 1 : 2);
            else
                r = s[0] != s[1] && s[0] != s[2] ? 0 : (s[1] != s[0] && s[1] != s[2] ? 1 : 2);
            const int32_t a = v[r], b = v[(r + 1) % 3], c = v[(r + 2) % 3];
            const float da = d[r], db = d[(r + 1) % 3], dc = d[(r + 2) % 3];
            const int sb = s[(r + 1) % 3], sc = s[(r + 2) % 3];
            // With a on the plane and b and c on opposite sides, only the edge from b to c is
            // crossed: one new vertex and one triangle for each side.
            if (zeros == 1) {
                const int32_t m = crossing(b, db, c, dc);
                sideList(sb).insert(sideList(sb).end(), {a, b, m});
                sideList(sc).insert(sideList(sc).end(), {a, m, c});
            } else {
                // a is alone on its side and gets one triangle; the other side is left with the
                // four-cornered mb, b, c, mc, which becomes two. New vertices are not looked up or
                // shared, so a neighbour cut along the same edge adds its own.
                const int sa = s[r];
                const int32_t mb = crossing(a, da, b, db);
                const int32_t mc = crossing(a, da, c, dc);
                sideList(sa).insert(sideList(sa).end(), {a, mb, mc});
                sideList(sb).insert(sideList(sb).end(), {mb, b, c, mb, c, mc});
            }
        }
    }
    // Replaced only after the loop, which reads the old list to its end.
    TIntegerList list;
    list.AddIntegers(std::span<const int32_t>(kept));
    SetVertexIndices(&list);
    // Only children that receive triangles are made: the indices are those a positive and a negative child would
    // have once an empty one is freed.
    const bool progress = cut || !kept.empty() || (!positives.empty() && !negatives.empty());
    // If nothing was cut or kept and one side is empty, the child holds the same triangles as this
    // node did. It is then not queued however large it is, because splitting the same set could go
    // on without end.
    auto makeChild = [&](const std::vector<int32_t>& indices) {
        if (indices.empty())
            return 0;
        TFGBSPNode* node = CreateOwned(Owner());
        node->VertexIndices()->AddIntegers(std::span<const int32_t>(indices));
        if (progress && static_cast<int64_t>(indices.size() / 3) > maxTrianglesPerLeaf)
            toSplit.push_back(node);
        // A new node is the last in the list, so its position is the count less one.
        return Owner()->Count() - 1;
    };
    // The positive child comes first in the list and in toSplit; PerformSplit depends on this
    // order.
    positiveSubNodeIndex_ = makeChild(positives);
    negativeSubNodeIndex_ = makeChild(negatives);
}

void TFGBSPNode::PerformSplit(const THmgPlane& splitPlane, int maxTrianglesPerLeaf)
{
    // Existing children would lose their only link from this node, since SplitOnce overwrites both
    // indices.
    Assert(positiveSubNodeIndex_ == 0 && negativeSubNodeIndex_ == 0);
    Assert(Owner() != nullptr, "BSP node without a face-group list");
    // Depth first, the positive child's subtree before the negative child, as a recursion would: the random
    // planes are drawn in the same order.
    std::vector<TFGBSPNode*> pending;
    std::vector<TFGBSPNode*> children;
    // The given plane serves this node alone; the nodes below it look for their own with
    // FindSplitPlane.
    SplitOnce(splitPlane, maxTrianglesPerLeaf, children);
    // Inserted back to front, so that the positive child ends up on top of the stack and is taken
    // first.
    pending.insert(pending.end(), children.rbegin(), children.rend());
    while (!pending.empty()) {
        TFGBSPNode* node = pending.back();
        pending.pop_back();
        const THmgPlane plane = node->FindSplitPlane(1, 0.5f);
        children.clear();
        node->SplitOnce(plane, maxTrianglesPerLeaf, children);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

void TFGBSPNode::FixTJunctions(const TIntegerList* tJunctionsCandidates)
{
    Assert(Mode() == fgmmTriangles || Mode() == fgmmFlatTriangles, "FixTJunctions: triangle modes only");
    if (tJunctionsCandidates == nullptr)
        return;
    TMeshObject* mesh = Mesh();
    TIntegerList* indices = VertexIndices();
    const int candidates = tJunctionsCandidates->Count();
    // The attributes at parameter t along the edge differ from those of the candidate.
    auto differs = [mesh](int32_t p, int32_t q, int32_t candidate, float t) {
        if (mesh->Normals()->Count() > 0 &&
            AttributeDistance(VectorLerp(EntryAt(mesh->Normals(), p), EntryAt(mesh->Normals(), q), t),
                              EntryAt(mesh->Normals(), candidate)) > cTJunctionTolerance)
            return true;
        if (mesh->Colors()->Count() > 0 &&
            AttributeDistance(VectorLerp(EntryAt(mesh->Colors(), p), EntryAt(mesh->Colors(), q), t),
                              EntryAt(mesh->Colors(), candidate)) > cTJunctionTolerance)
            return true;
        if (mesh->TexCoords()->Count() > 0 &&
            AttributeDistance(VectorLerp(EntryAt(mesh->TexCoords(), p), EntryAt(mesh->TexCoords(), q), t),
                              EntryAt(mesh->TexCoords(), candidate)) > cTJunctionTolerance)
            return true;
        if (mesh->LightMapTexCoords()->Count() > 0 &&
            AttributeDistance(
                VectorLerp(EntryAt(mesh->LightMapTexCoords(), p), EntryAt(mesh->LightMapTexCoords(), q), t),
                EntryAt(mesh->LightMapTexCoords(), candidate)) > cTJunctionTolerance)
            return true;
        return false;
    };
    // The count is read anew each time because splits append triangles, and those have to be
    // examined as well. t moves on only when no edge was split, so a shortened triangle is tested
    // again.
    for (int t = 0; 3 * t + 2 < indices->Count();) {
        bool split = false;
        for (int e = 0; e < 3 && !split; ++e) {
            int32_t tri[3] = {(*indices)[3 * t], (*indices)[3 * t + 1], (*indices)[3 * t + 2]};
            const int32_t p = tri[e], q = tri[(e + 1) % 3];
            // The ends are copied because AddBlendedVertex may add to the vertex list while they
            // are in use.
            const TAffineVector P = VertexAt(mesh->Vertices(), p);
            const TAffineVector Q = VertexAt(mesh->Vertices(), q);
            for (int k = 0; k < candidates && !split; ++k) {
                const int32_t candidate = (*tJunctionsCandidates)[k];
                if (candidate == tri[0] || candidate == tri[1] || candidate == tri[2])
                    continue;
                const TAffineVector C = VertexAt(mesh->Vertices(), candidate);
                float along = 0;
                if (!ParameterOnEdge(P, Q, C, along))
                    continue;
                // The candidate itself is used when its attributes fit this edge. Otherwise a
                // second vertex at the same place carries the edge's own blend, which closes the
                // gap without bending the texture or shading of the triangle.
                int32_t corner = candidate;
                if (differs(p, q, candidate, along))
                    corner = AddBlendedVertex(mesh, C, p, q, 1 - along, along);
                // The triangle keeps the part from p to the corner; the part from the corner to q is appended.
                int32_t appended[3] = {tri[0], tri[1], tri[2]};
                // Splitting the first edge of (a, b, c) at m leaves (a, m, c) in place and appends
                // (m, b, c), both with the old winding. The candidate is now an end of both halves
                // and no longer inside either, so it does not split them again.
                appended[e] = corner;
                (*indices)[3 * t + (e + 1) % 3] = corner;
                indices->Add(appended[0], appended[1], appended[2]);
                // The index list was changed in place, so a buffer built from the old indices
                // would be out of date.
                InvalidateIndexBuffer();
                split = true;
            }
        }
        if (!split)
            ++t;
    }
}

// ---- Registration ----

void RegisterBSPClasses()
{
    RegisterClasses({TBSPMeshObject::StaticClass(), TFGBSPNode::StaticClass()});
}

void UnregisterBSPClasses()
{
    // Takes the classes out in the reverse of the order in which they were registered.
    UnRegisterClass(TFGBSPNode::StaticClass());
    UnRegisterClass(TBSPMeshObject::StaticClass());
}

} // namespace vx
