/*
 * Finds pairs of scene objects that touch and reports them to an event. An object takes part
 * through a behaviour that holds its manager, group and bounding mode. CheckCollisions sorts the
 * world boxes of the clients along Z, sweeps them to drop distant pairs, and hands the rest to the
 * check that CollisionChecker picks from the two modes. The handler may remove clients or free the
 * manager: checking_ and nodeIndex_ tie both to the running check, which skips nodes marked dead.
 * Streaming stores the manager by name and binds it in Loaded.
 */
#include "engine/effects/GLCollision.h"

#include "engine/base/VectorGeometry.h"
#include "engine/base/XCollection.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLManager.h"
#include "rtl/ClassesFiler.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace vx {

namespace {

// Squared length of the x, y and z parts; w is ignored. The checks compare it with squared radii,
// which saves the square root.
float L2(const TVector& v)
{
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

// p in o's frame.
TVector InFrameOf(const TVector& p, TGLBaseSceneObject* o)
{
    return VectorTransform(p, o->InvAbsoluteMatrix());
}

TVector ScaleOf(TGLBaseSceneObject* o)
{
    return o->Scale()->AsVector();
}

// One side of the cube test: whether a corner of obj1's box lies in obj2's, or an edge of it crosses a face.
bool CubeHitsCube(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    // The dimensions are half extents: the box reaches from -d to +d on each axis of its own
    // frame.
    const TVector d1 = obj1->AxisAlignedDimensionsUnscaled();
    const TVector d2 = obj2->AxisAlignedDimensionsUnscaled();
    // Takes a point from obj1's frame to the world and on into obj2's, where obj2's box is aligned
    // with the axes and each test is a plain range comparison.
    const TMatrix m = MatrixMultiply(obj1->AbsoluteMatrix(), obj2->InvAbsoluteMatrix());
    // Corners 0 to 3 go round the lower Z face and 4 to 7 round the upper one. The edge table
    // below relies on this order.
    static constexpr std::array<std::array<float, 3>, 8> signs{
        {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}};
    std::array<TAffineVector, 8> corners;
    for (size_t i = 0; i < 8; ++i) {
        const TVector c{signs[i][0] * d1[0], signs[i][1] * d1[1], signs[i][2] * d1[2], 1};
        const TVector t = VectorTransform(c, m);
        corners[i] = {t[0], t[1], t[2]};
    }
    // Whether p lies within the box on each axis except skip; -1 skips none. A point computed to
    // lie on a face of axis k is not tested on k, where rounding could put it just outside.
    const auto inside = [&](const TAffineVector& p, int skip) {
        for (int k = 0; k < 3; ++k)
            if (k != skip && (p[k] < -d2[k] || p[k] > d2[k]))
                return false;
        return true;
    };
    for (const TAffineVector& c : corners)
        if (inside(c, -1))
            return true;
    // Four edges round each Z face, then the four that join them.
    static constexpr std::array<std::array<int, 2>, 12> edges{
        {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}};
    for (const auto& e : edges) {
        const TAffineVector& s = corners[static_cast<size_t>(e[0])];
        const TAffineVector& f = corners[static_cast<size_t>(e[1])];
        const TAffineVector dir{f[0] - s[0], f[1] - s[1], f[2] - s[2]};
        for (int k = 0; k < 3; ++k) {
            // The edge runs parallel to this pair of faces, and the division below would be by
            // zero.
            if (dir[k] == 0)
                continue;
            for (float c : {d2[k], -d2[k]}) {
                // Position of the crossing along the edge, 0 at its start and 1 at its end. An
                // edge from (-2, 0, 0) to (2, 0, 0) against half extents of 1 meets the face x = 1
                // at t = (1 + 2) / 4 = 0.75, at (1, 0, 0). That is within y and z, so it hits
                // although both ends are outside.
                const float t = (c - s[k]) / dir[k];
                if (t < 0 || t > 1)
                    continue;
                const TAffineVector p{s[0] + t * dir[0], s[1] + t * dir[1], s[2] + t * dir[2]};
                if (inside(p, k))
                    return true;
            }
        }
    }
    return false;
}

// Null for an object that is not a free form. Otherwise the octree is built by the first check
// that needs it and reused afterwards, so that first check costs more.
TGLFreeForm* WithOctree(TGLBaseSceneObject* o)
{
    auto* ff = dynamic_cast<TGLFreeForm*>(o);
    if (ff != nullptr && ff->Octree() == nullptr)
        ff->BuildOctree(3);
    return ff;
}

} // namespace

// ---- Checks ----

bool FastCheckPointVsPoint(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    TVector d = VectorSubtract(obj1->AbsolutePosition(), obj2->AbsolutePosition());
    d[3] = 0;
    // The limit is a squared distance: points up to 0.001 units apart count as touching.
    return L2(d) <= 1e-6f;
}

bool FastCheckPointVsSphere(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    TVector d = VectorSubtract(obj1->AbsolutePosition(), obj2->AbsolutePosition());
    d[3] = 0;
    const float r = obj2->BoundingSphereRadius();
    return L2(d) <= r * r;
}

bool FastCheckSphereVsPoint(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    TVector d = VectorSubtract(obj1->AbsolutePosition(), obj2->AbsolutePosition());
    d[3] = 0;
    const float r = obj1->BoundingSphereRadius();
    return L2(d) <= r * r;
}

bool FastCheckSphereVsSphere(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    TVector d = VectorSubtract(obj1->AbsolutePosition(), obj2->AbsolutePosition());
    d[3] = 0;
    const float r = obj1->BoundingSphereRadius() + obj2->BoundingSphereRadius();
    return L2(d) <= r * r;
}

// Dividing by the half extents turns the ellipsoid into a unit sphere. With half extents (2, 1,
// 1), a point at (1.5, 0.5, 0) becomes (0.75, 0.5, 0), whose squared length 0.8125 is a hit.
bool FastCheckPointVsEllipsoid(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    TVector v = InFrameOf(obj1->AbsolutePosition(), obj2);
    const TVector d = obj2->AxisAlignedDimensionsUnscaled();
    for (int k = 0; k < 3; ++k)
        v[k] /= d[k];
    v[3] = 0;
    return L2(v) <= 1;
}

// Divides by the half extents as for the ellipsoid, but the largest coordinate decides instead of
// the length, which gives a box.
bool FastCheckPointVsCube(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    TVector v = InFrameOf(obj1->AbsolutePosition(), obj2);
    const TVector d = obj2->AxisAlignedDimensionsUnscaled();
    for (int k = 0; k < 3; ++k)
        v[k] /= d[k];
    return std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])}) <= 1;
}

bool FastCheckSphereVsEllipsoid(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    TVector v = InFrameOf(obj1->AbsolutePosition(), obj2);
    const TVector ds = obj2->AxisAlignedDimensions();
    const TVector s = ScaleOf(obj2);
    const float r = obj1->BoundingSphereRadius();
    // The local position is multiplied by the scale to bring it to the size in which ds and r are
    // measured, and the ellipsoid is widened by r on each axis. With scale 2, ds 2 and r 1, a
    // local 1.5 gives 1.5 / 3 * 2 = 1, just touching.
    for (int k = 0; k < 3; ++k)
        v[k] = v[k] / (ds[k] + r) * s[k];
    v[3] = 0;
    return L2(v) <= 1;
}

bool FastCheckSphereVsCube(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    const TVector p = InFrameOf(obj1->AbsolutePosition(), obj2);
    const TVector ds = obj2->AxisAlignedDimensions();
    const TVector s = ScaleOf(obj2);
    TVector v{0, 0, 0, 0};
    // How far the centre lies outside the box on each axis, 0 where it is within. With half
    // extents and radius 1 and no scaling, a centre at (1.5, 1.5, 0) leaves (0.5, 0.5, 0), squared
    // length 0.5, a hit; (1.8, 1.8, 0) gives 1.28, a miss past the edge.
    for (int k = 0; k < 3; ++k)
        v[k] = std::max(std::fabs(p[k]) * s[k] - ds[k], 0.0f);
    const float r = obj1->BoundingSphereRadius();
    return L2(v) <= r * r;
}

bool FastCheckEllipsoidVsEllipsoid(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    TVector a = InFrameOf(obj1->AbsolutePosition(), obj2);
    TVector b = InFrameOf(obj2->AbsolutePosition(), obj1);
    const TVector ds2 = obj2->AxisAlignedDimensions();
    const TVector ds1 = obj1->AxisAlignedDimensions();
    for (int k = 0; k < 3; ++k) {
        a[k] /= ds2[k];
        b[k] /= ds1[k];
    }
    a[3] = 0;
    b[3] = 0;
    return L2(a) + L2(b) <= 2;
}

bool FastCheckEllipsoidVsCube(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    TVector v = InFrameOf(obj1->AbsolutePosition(), obj2);
    const TVector d = obj2->AxisAlignedDimensionsUnscaled();
    const float r = obj1->BoundingSphereRadius();
    for (int k = 0; k < 3; ++k)
        v[k] /= d[k] + r;
    v[3] = 0;
    return L2(v) <= 1;
}

bool FastCheckEllipsoidVsPoint(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    return FastCheckPointVsEllipsoid(obj2, obj1);
}

bool FastCheckEllipsoidVsSphere(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    return FastCheckSphereVsEllipsoid(obj2, obj1);
}

bool FastCheckCubeVsPoint(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    return FastCheckPointVsCube(obj2, obj1);
}

bool FastCheckCubeVsSphere(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    return FastCheckSphereVsCube(obj2, obj1);
}

bool FastCheckCubeVsEllipsoid(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    return FastCheckEllipsoidVsCube(obj2, obj1);
}

bool FastCheckCubeVsCube(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    // Both directions are needed: when obj2 lies wholly inside obj1, no corner or edge of obj1
    // reaches obj2's box, but obj2's corners are inside obj1's.
    return CubeHitsCube(obj1, obj2) || CubeHitsCube(obj2, obj1);
}

bool FastCheckCubeVsFace(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    // The triangles of obj2 are used only if it is a free form; other objects fall back to a test
    // of box against box.
    TGLFreeForm* ff = WithOctree(obj2);
    if (ff == nullptr)
        return IntersectCubes(obj1, obj2);
    return ff->OctreeAABBIntersect(obj1->AxisAlignedBoundingBoxUnscaled(true), obj1->AbsoluteMatrix(),
                                   obj1->InvAbsoluteMatrix());
}

bool FastCheckFaceVsCube(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    return FastCheckCubeVsFace(obj2, obj1);
}

bool FastCheckFaceVsFace(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    // Both types are tested before WithOctree is called, so no octree is built for a pair that
    // ends in the box test.
    if (dynamic_cast<TGLFreeForm*>(obj1) == nullptr || dynamic_cast<TGLFreeForm*>(obj2) == nullptr)
        return IntersectCubes(obj1, obj2);
    TGLFreeForm* ff1 = WithOctree(obj1);
    TGLFreeForm* ff2 = WithOctree(obj2);
    const TMatrix m2To1 = MatrixMultiply(obj2->AbsoluteMatrix(), obj1->InvAbsoluteMatrix());
    const TMatrix m1To2 = MatrixMultiply(obj1->AbsoluteMatrix(), obj2->InvAbsoluteMatrix());
    // Only triangles from octree nodes that meet obj2's box are candidates. The list belongs to
    // this function.
    std::unique_ptr<TAffineVectorList> triangles(
        ff1->Octree()->GetTrianglesFromNodesIntersectingCube(obj2->AxisAlignedBoundingBoxUnscaled(true), m2To1, m1To2));
    const TMatrix toAbsolute = obj1->AbsoluteMatrix();
    // Three vertices make a triangle; an incomplete rest is dropped, so 8 entries are read as 6.
    const int n = triangles->Count() - triangles->Count() % 3;
    for (int i = 0; i < n; i += 3) {
        // The candidates come in obj1's frame and are moved to world coordinates before ff2 is
        // asked.
        const TAffineVector a = VectorTransform(triangles->Items(i), toAbsolute);
        const TAffineVector b = VectorTransform(triangles->Items(i + 1), toAbsolute);
        const TAffineVector c = VectorTransform(triangles->Items(i + 2), toAbsolute);
        if (ff2->OctreeTriangleIntersect(a, b, c))
            return true;
    }
    return false;
}

bool IntersectCubes(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    const TAABB box1 = obj1->AxisAlignedBoundingBoxUnscaled(true);
    const TAABB box2 = obj2->AxisAlignedBoundingBoxUnscaled(true);
    const TMatrix m1To2 = MatrixMultiply(obj1->AbsoluteMatrix(), obj2->InvAbsoluteMatrix());
    const TMatrix m2To1 = MatrixMultiply(obj2->AbsoluteMatrix(), obj1->InvAbsoluteMatrix());
    return IntersectAABBs(box1, box2, m1To2, m2To1);
}

// Row is the first object's mode, column the second's, so the objects must be passed to the
// returned check in the same order. Faces count as a cube against points, spheres and ellipsoids;
// triangles matter only against cubes and other faces.
TFastCollisionChecker CollisionChecker(TCollisionBoundingMode mode1, TCollisionBoundingMode mode2)
{
    static constexpr TFastCollisionChecker table[5][5] = {
        {FastCheckPointVsPoint, FastCheckPointVsSphere, FastCheckPointVsEllipsoid, FastCheckPointVsCube,
         FastCheckPointVsCube},
        {FastCheckSphereVsPoint, FastCheckSphereVsSphere, FastCheckSphereVsEllipsoid, FastCheckSphereVsCube,
         FastCheckSphereVsCube},
        {FastCheckEllipsoidVsPoint, FastCheckEllipsoidVsSphere, FastCheckEllipsoidVsEllipsoid, FastCheckEllipsoidVsCube,
         FastCheckEllipsoidVsCube},
        {FastCheckCubeVsPoint, FastCheckCubeVsSphere, FastCheckCubeVsEllipsoid, FastCheckCubeVsCube,
         FastCheckCubeVsFace},
        {FastCheckCubeVsPoint, FastCheckCubeVsSphere, FastCheckCubeVsEllipsoid, FastCheckFaceVsCube,
         FastCheckFaceVsFace},
    };
    // The modes index the table directly, so a value outside the range would read past it.
    Assert(mode1 >= cbmPoint && mode1 <= cbmFaces && mode2 >= cbmPoint && mode2 <= cbmFaces,
           "Invalid collision bounding mode");
    return table[mode1][mode2];
}

// ---- Manager ----

TCollisionManager::TCollisionManager(TComponent* AOwner) : TComponent(AOwner)
{
    RegisterManager(this);
}

TCollisionManager::~TCollisionManager()
{
    // Freed by a handler of its own check: the check stops and leaves the manager alone.
    if (destroyedDuringCheck_ != nullptr)
        *destroyedDuringCheck_ = true;
    // Runs while checking_ may still be set, so the nodes of a running check are marked dead and
    // its clean-up touches no client that may be gone.
    RemoveAllClients();
    DeRegisterManager(this);
}

void TCollisionManager::Publish(TPublisher& p)
{
    p.Property("OnCollision", &TCollisionManager::OnCollision);
}

// Null and clients already listed are ignored. A former manager is not told; SetManager takes the
// client out there first.
void TCollisionManager::AddClient(TGLBCollision* aClient)
{
    if (aClient == nullptr || std::find(clients_.begin(), clients_.end(), aClient) != clients_.end())
        return;
    clients_.push_back(aClient);
    aClient->manager_ = this;
}

void TCollisionManager::RemoveClient(TGLBCollision* aClient)
{
    if (aClient == nullptr)
        return;
    aClient->manager_ = nullptr;
    // A running check walks its own node list, so the node stays in place and is only marked.
    // Erasing it would shift the indices held by the other clients.
    if (checking_ != nullptr && aClient->nodeIndex_ >= 0) {
        (*checking_)[static_cast<size_t>(aClient->nodeIndex_)].Dead = true;
        aClient->nodeIndex_ = -1;
    }
    const auto it = std::find(clients_.begin(), clients_.end(), aClient);
    if (it != clients_.end())
        clients_.erase(it);
}

// Does the work of RemoveClient in its own loop, since RemoveClient erases from the list being
// walked here.
void TCollisionManager::RemoveAllClients()
{
    for (TGLBCollision* client : clients_) {
        client->manager_ = nullptr;
        if (checking_ != nullptr && client->nodeIndex_ >= 0) {
            (*checking_)[static_cast<size_t>(client->nodeIndex_)].Dead = true;
            client->nodeIndex_ = -1;
        }
    }
    clients_.clear();
}

void TCollisionManager::CheckCollisions()
{
    narrowPhaseChecks_ = 0;
    // Without a handler there is nobody to report to, and a call from within a handler must not
    // start a second check over the first one's state.
    if (!OnCollision || checking_ != nullptr)
        return;
    std::vector<TCollisionNode> nodes;
    nodes.reserve(clients_.size());
    for (TGLBCollision* client : clients_) {
        // A negative group takes the client out of the check.
        if (client->GroupIndex() < 0)
            continue;
        TGLBaseSceneObject* obj = client->GetOwnerObject();
        if (obj == nullptr)
            continue;
        TAABB box = obj->AxisAlignedBoundingBoxUnscaled(true);
        // A box with no extent along Z, as an empty one has, is left out.
        if (box.min[2] >= box.max[2])
            continue;
        AABBTransform(box, obj->AbsoluteMatrix());
        nodes.emplace_back(client, box);
    }
    if (nodes.size() < 2)
        return;
    // Sorted by lower Z for the sweep below. The stable sort keeps clients with equal values in
    // the order they were added.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const TCollisionNode& a, const TCollisionNode& b) { return a.AABB.min[2] < b.AABB.min[2]; });

    // The clients learn where their nodes stand, so that one leaving during the check marks its node dead.
    struct TCheckScope {
        TCollisionManager* manager;
        std::vector<TCollisionNode>& nodes;
        bool destroyed = false;
        // Runs on every way out, also when the handler throws. Dead nodes are skipped because
        // their clients may be freed, and after the manager's destruction its fields are not
        // touched.
        ~TCheckScope()
        {
            for (TCollisionNode& node : nodes)
                if (!node.Dead)
                    node.Collision->nodeIndex_ = -1;
            if (destroyed)
                return;
            manager->checking_ = nullptr;
            manager->destroyedDuringCheck_ = nullptr;
        }
    } scope{this, nodes};
    destroyedDuringCheck_ = &scope.destroyed;
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i].Collision->nodeIndex_ = static_cast<int>(i);
    checking_ = &nodes;

    for (size_t i = 0; i + 1 < nodes.size(); ++i) {
        for (size_t j = i + 1; j < nodes.size(); ++j) {
            // Tested again for each j, because the handler of the previous pair may have removed
            // client i.
            if (nodes[i].Dead)
                break;
            // Later nodes start at least as high, so none of them can reach node i. If i spans Z 0
            // to 2 and the next nodes start at 1 and 3, the sweep for i ends at 3.
            if (nodes[j].AABB.min[2] > nodes[i].AABB.max[2])
                break;
            if (nodes[j].Dead)
                continue;
            TGLBCollision* ci = nodes[i].Collision;
            TGLBCollision* cj = nodes[j].Collision;
            // Members of the same group do not collide with each other, except in group 0, where
            // each client meets the others.
            if (ci->GroupIndex() == cj->GroupIndex() && ci->GroupIndex() != 0)
                continue;
            // The sort and the break above have already settled the overlap in Z, so X and Y are
            // enough.
            if (!IntersectAABBsAbsoluteXY(nodes[i].AABB, nodes[j].AABB))
                continue;
            TGLBaseSceneObject* oi = ci->GetOwnerObject();
            TGLBaseSceneObject* oj = cj->GetOwnerObject();
            ++narrowPhaseChecks_;
            if (CollisionChecker(ci->BoundingMode(), cj->BoundingMode())(oi, oj)) {
                OnCollision(this, oi, oj);
                // The handler freed the manager: no member may be used from here on.
                if (scope.destroyed)
                    return;
            }
        }
    }
}

// ---- Behaviour ----

TGLBCollision::~TGLBCollision()
{
    // Leaves the manager, which also marks the node dead if a check is running.
    SetManager(nullptr);
}

void TGLBCollision::Publish(TPublisher& p)
{
    using C = TGLBCollision;
    p.Property("Manager", &C::Manager, &C::SetManager);
    p.Property("BoundingMode", &C::BoundingMode, &C::SetBoundingMode);
    p.Property("GroupIndex", &C::GroupIndex, &C::SetGroupIndex);
}

// Leaves the old manager before joining the new one, so a behaviour is never listed in two.
void TGLBCollision::SetManager(TCollisionManager* value)
{
    if (value == manager_)
        return;
    if (manager_ != nullptr)
        manager_->RemoveClient(this);
    if (value != nullptr)
        value->AddClient(this);
}

void TGLBCollision::Assign(TPersistent* Source)
{
    if (auto* other = dynamic_cast<TGLBCollision*>(Source)) {
        SetManager(other->manager_);
        boundingMode_ = other->boundingMode_;
    }
    inherited::Assign(Source);
}

// ReadFromFiler reads the fields in this same order; the leading number is the version it tests.
void TGLBCollision::WriteToFiler(TWriter& writer)
{
    writer.WriteInteger(1);
    writer.WriteString(manager_ != nullptr ? manager_->GetNamePath() : std::string());
    writer.WriteInteger(static_cast<int32_t>(boundingMode_));
    writer.WriteInteger(groupIndex_);
}

void TGLBCollision::ReadFromFiler(TReader& reader)
{
    const int32_t version = reader.ReadInteger();
    // The cast to unsigned also rejects negative versions: -1 becomes 4294967295.
    Assert(static_cast<uint32_t>(version) <= 1, cUnknownArchiveVersion + IntToStr(version));
    // Only the name is kept for now; Loaded looks the manager up and binds it.
    managerName_ = reader.ReadString();
    SetManager(nullptr);
    const int32_t mode = reader.ReadInteger();
    // The mode picks a row and a column of the checker table.
    if (mode < cbmPoint || mode > cbmFaces)
        throw EReadError(Format("Invalid collision bounding mode %d", {mode}));
    boundingMode_ = static_cast<TCollisionBoundingMode>(mode);
    // Version 0 carries no group, and such clients go into group 0.
    groupIndex_ = version == 1 ? reader.ReadInteger() : 0;
}

void TGLBCollision::Loaded()
{
    inherited::Loaded();
    if (managerName_.empty())
        return;
    // If no manager has that name the behaviour stays without one. The name is cleared either way,
    // so a later Loaded does not bind again.
    if (TComponent* found = FindManager(TCollisionManager::StaticClass(), managerName_))
        SetManager(static_cast<TCollisionManager*>(found));
    managerName_.clear();
}

TGLBCollision* GetOrCreateCollision(TGLBehaviours* behaviours)
{
    // The cast relies on GetOrCreate being asked for exactly this class.
    return static_cast<TGLBCollision*>(behaviours->GetOrCreate(XCollectionItemClassOf<TGLBCollision>()));
}

TGLBCollision* GetOrCreateCollision(TGLBaseSceneObject* obj)
{
    return GetOrCreateCollision(obj->Behaviours());
}

// ---- Unit start-up ----

void GLCollisionInitialization()
{
    RegisterClasses({TCollisionManager::StaticClass()});
    RegisterXCollectionItemClass(XCollectionItemClassOf<TGLBCollision>());
}

void GLCollisionFinalization()
{
    // Undoes the registrations in reverse order.
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TGLBCollision>());
    UnRegisterClass(TCollisionManager::StaticClass());
}

} // namespace vx
