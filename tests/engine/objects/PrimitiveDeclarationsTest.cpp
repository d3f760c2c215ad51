// The members that scripts reach on node lists, the simple primitives, lines, splines and polynomials exist with
// the forms scripts call: this source takes the address of each (one overload at a time where a name has several),
// so that it stops compiling when one goes missing or changes its form.
#include "engine/base/Polynomials.h"
#include "engine/base/Spline.h"
#include "engine/objects/GLNodes.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLPolyhedron.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Each argument is deduced as a pointer type of its own, so data of different classes can share
// one call. Deduction cannot choose among overloads, which is why an overloaded name has to arrive
// through a static_cast to one exact signature. The pointers themselves are neither called nor
// read.
template <class... M> size_t CountMembers(M...)
{
    // The result comes from the length of the parameter pack alone; three pointers give 3 whatever
    // they point to.
    return sizeof...(M);
}

// The compiler does the real checking here: a member that is gone, no longer public or, behind a
// cast, of another signature stops the build. The expected numbers only guard the lists
// themselves, so adding or dropping an entry means changing the number beside it.
TEST(PrimitiveDeclarations, NodesAndSplines)
{
    using N = TGLNodes;
    // AddNode takes four entries and Scale two, one for each overload named by its cast; the other
    // twenty names stand without a cast and would become ambiguous if they gained an overload.
    EXPECT_EQ(
        CountMembers(&N::Add, &N::Barycenter, &N::CreateCopy, &N::CreateNewCubicSpline, &N::FindItemID, &N::First,
                     &N::Last, &N::Normal, &N::Vector, static_cast<void (N::*)(const TAffineVector&)>(&N::AddNode),
                     static_cast<void (N::*)(const TGLCustomCoordinates*)>(&N::AddNode),
                     static_cast<void (N::*)(float, float, float)>(&N::AddNode),
                     static_cast<void (N::*)(const TVector&)>(&N::AddNode), &N::AddXYArc, &N::EndUpdate, &N::GetExtents,
                     &N::NotifyChange, &N::RenderTesselatedPolygon, &N::RotateAroundX, &N::RotateAroundY,
                     &N::RotateAroundZ, static_cast<void (N::*)(const TAffineVector&)>(&N::Scale),
                     static_cast<void (N::*)(float)>(&N::Scale), &N::Translate, &N::Items, &N::SetItems),
        26u);
    EXPECT_EQ(CountMembers(&TGLNode::AsAddress, &TGLNode::Assign, &TGLNode::AsVector, &TGLNode::SetAsVector,
                           &TGLNode::AsAffineVector, &TGLNode::SetAsAffineVector, &TGLNode::W, &TGLNode::SetW),
              8u);
    using S = TCubicSpline;
    // The const inside the casts belongs to the signature: an evaluation function that stopped
    // being const would no longer match. SplineAffineVector and SplineVector are each listed
    // twice, once returning the point and once filling a reference.
    EXPECT_EQ(CountMembers(static_cast<TAffineVector (S::*)(float) const>(&S::SplineAffineVector),
                           static_cast<void (S::*)(float, TAffineVector&) const>(&S::SplineAffineVector),
                           &S::SplineIntersecXY, &S::SplineIntersecXZ, &S::SplineIntersecYZ, &S::SplineSlopeVector,
                           &S::SplineSlopeW, &S::SplineSlopeX, &S::SplineSlopeY, &S::SplineSlopeZ,
                           static_cast<TVector (S::*)(float) const>(&S::SplineVector),
                           static_cast<void (S::*)(float, TVector&) const>(&S::SplineVector), &S::SplineW, &S::SplineX,
                           &S::SplineY, &S::SplineZ, &S::SplineXY, &S::SplineXYZ, &S::SplineXYZW),
              19u);
    // These are free functions, so plain function pointers go into the pack. The qualified
    // vx::cbrt keeps the C library's function of the same name from standing in should the one in
    // this namespace go.
    EXPECT_EQ(CountMembers(&EvalPolynom, &DerivatedPolynom, &FindRoot, &MinPositiveCoef, &vx::cbrt, &SolveQuadric,
                           &SolveCubic, &SolveQuartic),
              8u);
}

// Naming a member through a derived class also compiles when the class merely inherits it, so an
// entry shows that the call is possible on that class, not that the class overrides it.
TEST(PrimitiveDeclarations, ObjectsAndLines)
{
    EXPECT_EQ(CountMembers(&TGLDummyCube::AxisAlignedDimensionsUnscaled, &TGLDummyCube::BarycenterAbsolutePosition,
                           &TGLDummyCube::RayCastIntersect, &TGLDummyCube::Assign, &TGLDummyCube::BuildList,
                           &TGLDummyCube::DoRender, &TGLDummyCube::StructureChanged),
              7u);
    EXPECT_EQ(CountMembers(&TGLPlane::AxisAlignedDimensionsUnscaled, &TGLPlane::GenerateSilhouette,
                           &TGLPlane::PointDistance, &TGLPlane::RayCastIntersect, &TGLPlane::ScreenRect,
                           &TGLPlane::Assign, &TGLPlane::BuildList),
              7u);
    EXPECT_EQ(CountMembers(&TGLSprite::AxisAlignedDimensionsUnscaled, &TGLSprite::Assign, &TGLSprite::BuildList,
                           &TGLSprite::SetSize, &TGLSprite::SetSquareSize),
              5u);
    EXPECT_EQ(CountMembers(&TGLPointParameters::Apply, &TGLPointParameters::Assign, &TGLPointParameters::UnApply,
                           &TGLPoints::Assign, &TGLPoints::BuildList, &TGLPoints::Positions, &TGLPoints::SetPositions,
                           &TGLPoints::Colors, &TGLPoints::SetColors),
              9u);
    using L = TGLNodedLines;
    // Members are named through the class scripts use or through the one that introduces the
    // setting, so this list spans the nodes, their collection and both line classes.
    EXPECT_EQ(CountMembers(&L::AxisAlignedDimensionsUnscaled, static_cast<void (L::*)(const TVector&)>(&L::AddNode),
                           static_cast<void (L::*)(const TAffineVector&)>(&L::AddNode),
                           static_cast<void (L::*)(float, float, float)>(&L::AddNode),
                           static_cast<void (L::*)(const TGLCoordinates*)>(&L::AddNode), &L::Assign,
                           &TGLLines::BuildList, &TGLLines::NURBSKnots, &TGLLines::NURBSOrder, &TGLLines::SetNURBSOrder,
                           &TGLLines::NURBSTolerance, &TGLLines::SetNURBSTolerance, &TGLLinesNodes::NotifyChange,
                           &TGLLinesNode::Assign, &TGLLineBase::Assign),
              15u);
    // The last three entries are functions outside any class, counted with the member functions:
    // seven members of cube, sphere and quadric base, two BuildList members of the polyhedra and
    // these three make 12.
    EXPECT_EQ(CountMembers(&TGLCube::RayCastIntersect, &TGLCube::GenerateSilhouette, &TGLCube::BuildList,
                           &TGLSphere::RayCastIntersect, &TGLSphere::GenerateSilhouette, &TGLSphere::BuildList,
                           &TGLQuadricObject::SetupQuadricParams, &TGLDodecahedron::BuildList,
                           &TGLIcosahedron::BuildList, &DodecahedronBuildList, &IcosahedronBuildList,
                           &CubeWireframeBuildList),
              12u);
}

} // namespace
} // namespace vx
