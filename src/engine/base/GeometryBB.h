// Bounding volumes: the axis-aligned box TAABB, the eight-corner homogeneous box THmgBoundingBox and the bounding
// sphere; building, merging, transforming and converting them, and overlap and containment tests with a
// three-valued answer.
//
// Two corner orders exist and must not be mixed. A THmgBoundingBox numbers its corners by the plane table:
// corners 0-3 have x = max, 4-7 x = min; 0, 4, 7, 3 y = max, 1, 5, 6, 2 y = min; 0, 1, 5, 4 z = max,
// 2, 3, 7, 6 z = min. TAABBCorners numbers them by bits: corner i has x = max when bit 2 is set, y = max for
// bit 1 and z = max for bit 0 (corner 0 = min, corner 7 = max).
#pragma once

#include "engine/base/VectorGeometry.h"

#include <array>
#include <cstdint>

namespace vx {

struct TAABB {
    TAffineVector min;
    TAffineVector max;
};
using PAABB = TAABB*;

using THmgBoundingBox = std::array<TVector, 8>;
using PHmgBoundingBox = THmgBoundingBox*;

using TAABBCorners = std::array<TAffineVector, 8>;

// The four THmgBoundingBox corners of each of the six planes, and the axis each plane cuts.
using TPlanIndices = std::array<std::int32_t, 4>;
using TPlanBB = std::array<TPlanIndices, 6>;
using TDirPlan = std::array<std::int32_t, 6>;

struct TBSphere {
    TAffineVector Center;
    float Radius;
};

struct TClipRect {
    float Left;
    float Top;
    float Right;
    float Bottom;
};

enum TSpaceContains : std::uint8_t { scNoOverlap, scContainsFully, scContainsPartially };

static_assert(sizeof(TAABB) == 24 && sizeof(THmgBoundingBox) == 128 && sizeof(TAABBCorners) == 96);
static_assert(sizeof(TBSphere) == 16 && sizeof(TClipRect) == 16);

// ---- Homogeneous boxes ------------------------------------------------------------------------------------------

// Plane 0 = max x, 1 = min x, 2 = max y, 3 = min y, 4 = max z, 5 = min z: writes value into that component of the
// plane's four corners and sets their w to 1.
void SetBBPlane(THmgBoundingBox& bb, std::int32_t plane, float value);
// Byte comparison.
bool BoundingBoxesAreEqual(const THmgBoundingBox& ABoundingBox1, const THmgBoundingBox& ABoundingBox2);
bool BoundingBoxesAreEqual(const PHmgBoundingBox ABoundingBox1, const PHmgBoundingBox ABoundingBox2);
// Widens c1's planes to take in every corner of c2; returns the enlarged c1.
THmgBoundingBox AddBB(THmgBoundingBox& c1, const THmgBoundingBox& c2);
// The box centred on the origin with half-size v.
void SetBB(THmgBoundingBox& c, const TVector& v);
void BBTransform(THmgBoundingBox& c, const TMatrix& m);
float BBMinX(const THmgBoundingBox& c);
float BBMaxX(const THmgBoundingBox& c);
float BBMinY(const THmgBoundingBox& c);
float BBMaxY(const THmgBoundingBox& c);
float BBMinZ(const THmgBoundingBox& c);
float BBMaxZ(const THmgBoundingBox& c);
TAABB BBToAABB(const THmgBoundingBox& aBB);
THmgBoundingBox AABBToBB(const TAABB& anAABB);
// The box of anAABB, then transformed by m.
THmgBoundingBox AABBToBB(const TAABB& anAABB, const TMatrix& m);
// Both forms add x, y, z to every corner and keep its w.
void OffsetBB(THmgBoundingBox& bb, const TAffineVector& delta);
void OffsetBB(THmgBoundingBox& bb, const TVector& delta);
// Adds x, y, z to every corner and sets its w to 1.
void OffsetBBPoint(THmgBoundingBox& bb, const TVector& delta);

// ---- Axis-aligned boxes -----------------------------------------------------------------------------------------

void AddAABB(TAABB& aabb, const TAABB& aabb1);
// max := |v|, min := -max.
void SetAABB(TAABB& bb, const TVector& v);
// The box around the transformed box.
void AABBTransform(TAABB& bb, const TMatrix& m);
void AABBScale(TAABB& bb, const TAffineVector& v);
void AABBInclude(TAABB& bb, const TAffineVector& p);
// The box swept by a sphere of that radius moving from Start to Dest.
void AABBFromSweep(TAABB& SweepAABB, const TVector& Start, const TVector& Dest, float Radius);
// Not normalised when the boxes do not overlap.
TAABB AABBIntersection(const TAABB& aabb1, const TAABB& aabb2);
void OffsetAABB(TAABB& aabb, const TAffineVector& delta);
void OffsetAABB(TAABB& aabb, const TVector& delta);
bool PointInAABB(const TAffineVector& p, const TAABB& aabb);
bool PointInAABB(const TVector& p, const TAABB& aabb);
TAffineVector ClipToAABB(const TAffineVector& v, const TAABB& AABB);
void ExtractAABBCorners(const TAABB& AABB, TAABBCorners& AABBCorners);
void AABBToBSphere(const TAABB& AABB, TBSphere& BSphere);
void BSphereToAABB(const TBSphere& BSphere, TAABB& AABB);
TAABB BSphereToAABB(const TAffineVector& center, float radius);
TAABB BSphereToAABB(const TVector& center, float radius);

// ---- Overlap and containment ------------------------------------------------------------------------------------

// Overlap in x and y, touching included.
bool IntersectAABBsAbsoluteXY(const TAABB& aabb1, const TAABB& aabb2);
// Overlap in x and z, touching excluded.
bool IntersectAABBsAbsoluteXZ(const TAABB& aabb1, const TAABB& aabb2);
// Overlap on all three axes, touching included.
bool IntersectAABBsAbsolute(const TAABB& aabb1, const TAABB& aabb2);
// aabb1 lies inside aabb2.
bool AABBFitsInAABBAbsolute(const TAABB& aabb1, const TAABB& aabb2);
// Two boxes, each in its own space, with the matrices from each space to the other.
bool IntersectAABBs(const TAABB& aabb1, const TAABB& aabb2, const TMatrix& m1To2, const TMatrix& m2To1);
// The plane Normal . p + d = 0 against the box.
bool PlaneIntersectAABB(const TAffineVector& Normal, float d, const TAABB& aabb);
// Separating-axis test of a triangle against the box.
bool TriangleIntersectAABB(const TAABB& aabb, const TAffineVector& v1, const TAffineVector& v2,
                           const TAffineVector& v3);
// Touching boxes do not overlap.
TSpaceContains AABBContainsAABB(const TAABB& mainAABB, const TAABB& testAABB);
TSpaceContains AABBContainsBSphere(const TAABB& mainAABB, const TBSphere& testBSphere);
// Fully when the sphere lies wholly behind the plane, no overlap when wholly in front.
TSpaceContains PlaneContainsBSphere(const TAffineVector& Location, const TAffineVector& Normal,
                                    const TBSphere& testBSphere);
TSpaceContains FrustumContainsBSphere(const TFrustum& Frustum, const TBSphere& testBSphere);
TSpaceContains FrustumContainsAABB(const TFrustum& Frustum, const TAABB& testAABB);
TSpaceContains BSphereContainsAABB(const TBSphere& mainBSphere, const TAABB& testAABB);
TSpaceContains BSphereContainsBSphere(const TBSphere& mainBSphere, const TBSphere& testBSphere);
bool BSphereIntersectsBSphere(const TBSphere& mainBSphere, const TBSphere& testBSphere);

// ---- Screen and ray ---------------------------------------------------------------------------------------------

void IncludeInClipRect(TClipRect& clipRect, float x, float y);
// The viewport rectangle around the projected corners; corners behind the viewer are not treated specially.
TClipRect AABBToClipRect(const TAABB& aabb, const TMatrix& modelViewProjection, std::int32_t viewportSizeX,
                         std::int32_t viewportSizeY);
// Slab test; tNear < 0 <= tFar when the origin lies inside.
bool RayCastAABBIntersect(const TVector& rayOrigin, const TVector& rayDirection, const TAABB& aabb, float& tNear,
                          float& tFar);
// The entry point origin + tNear * direction (w = 1), or the origin when it lies inside.
bool RayCastAABBIntersect(const TVector& rayOrigin, const TVector& rayDirection, const TAABB& aabb,
                          PVector intersectPoint = nullptr);

} // namespace vx
