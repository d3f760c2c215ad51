// The extent of a scene object: its dimensions, bounding boxes (with the cached boxes refreshed along BBChanges),
// bounding sphere, point containment, the default ray cast and silhouette, and the scene's ray cast.
#include "engine/scene/GLStage.h"
#include "rtl/SysUtils.h"

#include <cmath>

namespace vx {

namespace {

// Measures how much room an object takes and uses it for hit tests. The plain box methods compute
// from AxisAlignedDimensionsUnscaled at each call, going down into the children on request; the Ex
// methods keep three boxes and rebuild them when bbChanges_ says so. Boxes start unscaled in the
// object's own space and then get either its scale or its absolute matrix, which contains the
// scale already. The scene's ray cast rejects whole subtrees by their cached absolute boxes before
// it asks an object's own RayCastIntersect, which by default tests the bounding sphere.
bool IsNullBox(const THmgBoundingBox& box)
{
    return BoundingBoxesAreEqual(box, cNullHmgBoundingBox);
}

TAffineVector Affine(const TVector& v)
{
    return TAffineVector{v[0], v[1], v[2]};
}

} // namespace

// ---- Dimensions ----

TVector TGLBaseSceneObject::AxisAlignedDimensionsUnscaled()
{
    // Half extents, measured from the centre: 0.5 on each axis stands for a cube of side 1. The
    // box and sphere methods build on this value.
    return TVector{0.5f, 0.5f, 0.5f, 0};
}

TVector TGLBaseSceneObject::AxisAlignedDimensions()
{
    const TVector dimensions = AxisAlignedDimensionsUnscaled();
    const TVector& scale = scale_->AsVector();
    return TVector{dimensions[0] * scale[0], dimensions[1] * scale[1], dimensions[2] * scale[2], dimensions[3]};
}

// The distance from the centre to a corner of the box: half extents of 0.5 at scale 1 give the
// root of 0.75, about 0.87.
float TGLBaseSceneObject::BoundingSphereRadius()
{
    return VectorLength(Affine(AxisAlignedDimensions()));
}

float TGLBaseSceneObject::BoundingSphereRadiusUnscaled()
{
    return VectorLength(Affine(AxisAlignedDimensionsUnscaled()));
}

// ---- Boxes ----

TAABB TGLBaseSceneObject::AxisAlignedBoundingBoxUnscaled(bool AIncludeChilden)
{
    TAABB aabb;
    SetAABB(aabb, AxisAlignedDimensionsUnscaled());
    if (AIncludeChilden)
        for (int i = 0; i < GetCount(); ++i) {
            TGLBaseSceneObject* child = GetChild(i);
            // The child's box is taken unscaled because its matrix, applied next, brings in its
            // scale together with its rotation and place. The transformed box is again aligned to
            // this object's axes and may be larger than the child.
            TAABB childBox = child->AxisAlignedBoundingBoxUnscaled(true);
            AABBTransform(childBox, child->GetMatrix());
            AddAABB(aabb, childBox);
        }
    return aabb;
}

TAABB TGLBaseSceneObject::AxisAlignedBoundingBox(bool AIncludeChilden)
{
    TAABB aabb = AxisAlignedBoundingBoxUnscaled(AIncludeChilden);
    // The own scale is applied once, after the children have been merged, so it stretches them
    // along with the object.
    AABBScale(aabb, scale_->AsAffineVector());
    return aabb;
}

THmgBoundingBox TGLBaseSceneObject::BoundingBox(bool AIncludeChilden, bool AUseBaryCenter)
{
    THmgBoundingBox box = AABBToBB(AxisAlignedBoundingBox(AIncludeChilden));
    if (AUseBaryCenter)
        OffsetBB(box, VectorSubtract(AbsoluteToLocal(BarycenterAbsolutePosition()), position_->AsVector()));
    return box;
}

THmgBoundingBox TGLBaseSceneObject::BoundingBoxUnscaled(bool AIncludeChilden, bool AUseBaryCenter)
{
    THmgBoundingBox box = AABBToBB(AxisAlignedBoundingBoxUnscaled(AIncludeChilden));
    if (AUseBaryCenter)
        OffsetBB(box, VectorSubtract(AbsoluteToLocal(BarycenterAbsolutePosition()), position_->AsVector()));
    return box;
}

THmgBoundingBox TGLBaseSceneObject::BoundingBoxAbsolute(bool AIncludeChilden, bool AUseBaryCenter)
{
    // The barycentre shift is left out here and added after the transform, since it is measured in
    // world space.
    THmgBoundingBox box = BoundingBoxUnscaled(AIncludeChilden, false);
    for (TVector& corner : box)
        corner = LocalToAbsolute(corner);
    if (AUseBaryCenter)
        OffsetBB(box, VectorSubtract(BarycenterAbsolutePosition(), GetAbsolutePosition()));
    return box;
}

TAABB TGLBaseSceneObject::AxisAlignedBoundingBoxAbsolute(bool AIncludeChilden, bool AUseBaryCenter)
{
    return BBToAABB(BoundingBoxAbsolute(AIncludeChilden, AUseBaryCenter));
}

bool TGLBaseSceneObject::PointInObject(const TVector& point)
{
    // The inverse matrix also divides the scale out, while the dimensions compared with include
    // it; multiplying by the scale puts both on the same footing. A point exactly on a face counts
    // as inside.
    const TVector local = VectorTransform(point, *InvAbsoluteMatrixAsAddress());
    const TVector& scale = scale_->AsVector();
    const TVector dimensions = AxisAlignedDimensions();
    for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(local[axis] * scale[axis]) > dimensions[axis])
            return false;
    return true;
}

// ---- Cached boxes ----

THmgBoundingBox TGLBaseSceneObject::BoundingBoxPersonalUnscaled()
{
    THmgBoundingBox box = AABBToBB(AxisAlignedBoundingBoxUnscaled(false));
    OffsetBB(box, AbsoluteToLocal(BarycenterAbsolutePosition()));
    return box;
}

// The flag is cleared after the rebuild, so later calls return the stored box until the structure
// is marked as changed again.
THmgBoundingBox TGLBaseSceneObject::BoundingBoxPersonalUnscaledEx()
{
    if (bbChanges_.Contains(oBBcStructure)) {
        boundingBoxPersonalUnscaled_ = BoundingBoxPersonalUnscaled();
        bbChanges_.Exclude(oBBcStructure);
    }
    return boundingBoxPersonalUnscaled_;
}

THmgBoundingBox TGLBaseSceneObject::BoundingBoxOfChildrenEx()
{
    if (bbChanges_.Contains(oBBcChild)) {
        boundingBoxOfChildren_ = cNullHmgBoundingBox;
        for (int i = 0; i < GetCount(); ++i) {
            TGLBaseSceneObject* child = GetChild(i);
            THmgBoundingBox childBox = child->BoundingBoxIncludingChildrenEx();
            // An empty child is dropped before the transform, as the test compares with the
            // untouched null box and a moved one might no longer match.
            if (IsNullBox(childBox))
                continue;
            BBTransform(childBox, child->GetMatrix());
            // The first real box replaces the null one instead of being merged with it; otherwise
            // the null box would take part in the union as if it had an extent.
            if (IsNullBox(boundingBoxOfChildren_))
                boundingBoxOfChildren_ = childBox;
            else
                AddBB(boundingBoxOfChildren_, childBox);
        }
        bbChanges_.Exclude(oBBcChild);
    }
    return boundingBoxOfChildren_;
}

THmgBoundingBox TGLBaseSceneObject::BoundingBoxIncludingChildrenEx()
{
    // The flags have to be tested before the two calls below, which clear them.
    if (bbChanges_.Contains(oBBcChild) || bbChanges_.Contains(oBBcStructure)) {
        const THmgBoundingBox own = BoundingBoxPersonalUnscaledEx();
        const THmgBoundingBox ofChildren = BoundingBoxOfChildrenEx();
        // If one of the two boxes is null the other is taken alone, and two null boxes give a null
        // box.
        boundingBoxIncludingChildren_ = IsNullBox(own) ? ofChildren : own;
        if (!IsNullBox(own) && !IsNullBox(ofChildren))
            AddBB(boundingBoxIncludingChildren_, ofChildren);
    }
    return boundingBoxIncludingChildren_;
}

TAABB TGLBaseSceneObject::AxisAlignedBoundingBoxEx()
{
    TAABB aabb = BBToAABB(BoundingBoxIncludingChildrenEx());
    AABBScale(aabb, scale_->AsAffineVector());
    return aabb;
}

TAABB TGLBaseSceneObject::AxisAlignedBoundingBoxAbsoluteEx()
{
    // The absolute matrix carries the object's own scale already: the unscaled box goes through it.
    THmgBoundingBox box = BoundingBoxIncludingChildrenEx();
    BBTransform(box, *AbsoluteMatrixAsAddress());
    return BBToAABB(box);
}

// ---- Ray cast and silhouette ----

bool TGLBaseSceneObject::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                          PVector intersectNormal)
{
    // The default test is against the bounding sphere, so the answer is only as close as the
    // sphere fits. Classes with a better shape can override it.
    const TVector centre = GetAbsolutePosition();
    TVector first{};
    TVector second{};
    if (RayCastSphereIntersect(rayStart, rayVector, centre, BoundingSphereRadius(), first, second) <= 0)
        return false;
    if (intersectPoint != nullptr)
        *intersectPoint = first;
    if (intersectNormal != nullptr) {
        TVector normal = VectorSubtract(first, centre);
        // A direction needs a fourth component of 0; it is cleared before normalizing so that it
        // does not count towards the length.
        normal[3] = 0;
        NormalizeVector(normal);
        *intersectNormal = normal;
    }
    return true;
}

TGLSilhouette* TGLBaseSceneObject::GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters)
{
    constexpr int cSegments = 21;
    // A full turn divided by 21: 21 * 0.2991993 is about 6.28319. It has to change together with
    // cSegments.
    constexpr float cAngleStep = 0.2991993f;
    // The unscaled radius keeps the outline in the object's own space.
    float radius = BoundingSphereRadiusUnscaled();
    const TAffineVector& seenFrom = silhouetteParameters.SeenFrom;
    switch (silhouetteParameters.Style) {
    case ssOmni:
        // From a point at a finite distance the visible outline depends on that distance, whereas
        // parallel light sees the full radius.
        radius = SphereVisibleRadius(VectorLength(seenFrom), radius);
        break;
    case ssParallel:
        break;
    default:
        Assert(false, "Unknown silhouette style");
    }
    // s and t span the plane perpendicular to the viewing direction. A direction along X has no
    // cross product with X, so Y takes its place there.
    TAffineVector s = VectorCrossProduct(seenFrom, TAffineVector{1, 0, 0});
    if (VectorLength(s) < 0.001f)
        s = VectorCrossProduct(seenFrom, TAffineVector{0, 1, 0});
    TAffineVector t = VectorCrossProduct(seenFrom, s);
    NormalizeVector(s);
    NormalizeVector(t);
    // Draws the outline 2 percent inside the sphere.
    radius *= 0.98f;
    auto silhouette = std::make_unique<TGLSilhouette>();
    silhouette->SetParameters(silhouetteParameters);
    for (int i = 0; i < cSegments; ++i) {
        float sine = 0;
        float cosine = 0;
        SinCos(static_cast<float>(i) * cAngleStep, sine, cosine);
        silhouette->Vertices()->Add(VectorCombine(s, t, cosine * radius, sine * radius), 1);
        // Closes the ring: after vertex 20 comes vertex 0 again.
        const int next = (i + 1) % cSegments;
        silhouette->Indices()->Add(i, next);
        // The cap is a fan around vertex 21, which is added after the loop. The ring fills 0 to
        // 20, so nothing else may be added to the vertices in between.
        if (silhouetteParameters.CappingRequired)
            silhouette->CapIndices()->Add(cSegments, i, next);
    }
    if (silhouetteParameters.CappingRequired)
        silhouette->Vertices()->Add(TVector{0, 0, 0, 1});
    // Ownership passes to the caller, who has to delete the silhouette.
    return silhouette.release();
}

// ---- The scene's ray cast ----

namespace {

// Carries the ray and the best hit so far through the recursion. The outputs are written only when
// a nearer hit is found, so without one the caller's variables keep their values.
struct TSceneRayCast {
    const TVector& rayStart;
    const TVector& rayVector;
    PVector intersectPoint;
    PVector intersectNormal;
    float bestDistance2 = 1e20f;
    TGLBaseSceneObject* bestObject = nullptr;

    // Tests the children of node but not node itself, so the scene's root is not a candidate. An
    // invisible child is skipped together with its subtree.
    void Search(TGLBaseSceneObject* node)
    {
        TVector point{};
        TVector normal{};
        for (int i = 0; i < node->Count(); ++i) {
            TGLBaseSceneObject* child = node->Children(i);
            if (!child->Visible())
                continue;
            // This box covers the child's descendants too, which is why a miss may skip them as
            // well.
            const TAABB box = child->AxisAlignedBoundingBoxAbsoluteEx();
            float tNear = 0;
            float tFar = 0;
            if (!RayCastAABBIntersect(rayStart, rayVector, box, tNear, tFar))
                continue;
            // A box that begins beyond the best hit cannot hold a nearer one. Comparing tNear
            // squared with a squared distance needs a rayVector of length 1. With the start inside
            // the box, tNear says nothing about the nearest hit, so the box is searched anyway.
            if (tNear * tNear > bestDistance2 && !PointInAABB(rayStart, box))
                continue;
            if (child->RayCastIntersect(rayStart, rayVector, &point, intersectNormal != nullptr ? &normal : nullptr)) {
                const float distance2 = VectorDistance2(rayStart, point);
                // On equal distances the object found first stays.
                if (distance2 < bestDistance2) {
                    bestDistance2 = distance2;
                    bestObject = child;
                    if (intersectPoint != nullptr)
                        *intersectPoint = point;
                    if (intersectNormal != nullptr)
                        *intersectNormal = normal;
                }
            }
            // Runs whether or not the child itself was hit, since its children may lie outside its
            // own shape.
            Search(child);
        }
    }
};

} // namespace

// Returns the nearest object hit or null. Both output pointers may be null.
TGLBaseSceneObject* TGLStage::RayCastIntersect(const TVector& rayStart, const TVector& rayVector,
                                               PVector intersectPoint, PVector intersectNormal)
{
    TSceneRayCast rayCast{rayStart, rayVector, intersectPoint, intersectNormal};
    rayCast.Search(objects_);
    return rayCast.bestObject;
}

} // namespace vx
