/*
 * Feeds scene objects of different kinds to BuildPhysicsPoints and checks the sample points and
 * inertia it returns. The object's class decides the result: box points, rings, a single point,
 * nothing or the vertices of a mesh, with a box of its Scale for a kind not listed. Sample hands
 * the list back as a vector in its original order, since many checks address points by index.
 * Inertia comes back through the reference, so it is set to ones where a zero result has to be
 * proved.
 */
#include "physics/XPhysicsGreateMesh.h"

#include "engine/effects/GLParticleFX.h"
#include "engine/effects/GLParticles.h"
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLGeomObjects.h"
#include "engine/objects/GLHUDObjects.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLPolyhedron.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vx {
namespace {

std::vector<TAffineVector> Sample(TGLBaseSceneObject& obj, TAffineVector& inertia, float mass = 1)
{
    TAffineVectorList points;
    points.Add(TAffineVector{9, 9, 9}); // replaced, not appended to
    BuildPhysicsPoints(&points, &obj, inertia, mass);
    std::vector<TAffineVector> result;
    for (int i = 0; i < points.Count(); ++i)
        result.push_back(points[i]);
    return result;
}

float Length(const TAffineVector& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

class TCubeKind : public TGLCube {
public:
    using TGLCube::TGLCube;
};

TEST(XPhysicsGreateMesh, CubesGiveTheirFourteenBoxPointsAndBoxInertia)
{
    TCubeKind cube(nullptr); // a descendant samples as a cube
    cube.SetCubeWidth(2);
    cube.SetCubeHeight(2);
    cube.SetCubeDepth(2);
    cube.Scale()->SetVector(5, 5, 5); // neither points nor the cube's inertia are scaled
    TAffineVector inertia{};
    const std::vector<TAffineVector> expected = {{1, 1, 1},  {-1, 1, 1},  {-1, -1, 1},  {1, -1, 1}, {1, -1, -1},
                                                 {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {0, 0, -1}, {0, 1, 0},
                                                 {0, 0, 1},  {0, -1, 0},  {-1, 0, 0},   {1, 0, 0}};
    // Eight corners come first, then six face centres, at half the edge of 2. With mass 3 the
    // inertia is 3/3 * (1 + 1) = 2; a Scale of 5 would make it 25 times as large.
    EXPECT_EQ(Sample(cube, inertia, 3), expected);
    EXPECT_EQ(inertia, (TAffineVector{2, 2, 2}));

    // Any object of no listed kind, a light say, is a box of its scale: m/3 (0.25 + 1) along X for 1 x 2 x 3.
    TGLLightSource light(nullptr);
    light.Scale()->SetVector(1, 2, 3);
    const std::vector<TAffineVector> box = Sample(light, inertia, 3);
    ASSERT_EQ(box.size(), 14u);
    EXPECT_EQ(box[0], (TAffineVector{0.5f, 1, 1.5f}));
    EXPECT_EQ(box[13], (TAffineVector{0.5f, 0, 0}));
    // Each axis uses the half extents of the other two: 1 and 1.5 for X give 3.25, 0.5 and 1 for Z
    // give 1.25.
    EXPECT_FLOAT_EQ(inertia[0], 1 + 2.25f);
    EXPECT_FLOAT_EQ(inertia[2], 0.25f + 1);
}

TEST(XPhysicsGreateMesh, RoundSolidsGiveTheirRingCounts)
{
    TAffineVector inertia{};
    TGLSphere sphere(nullptr);
    sphere.SetSlices(16);
    sphere.SetStacks(16);
    sphere.SetRadius(3); // the samples stay on the half-unit sphere
    const std::vector<TAffineVector> bands = Sample(sphere, inertia);
    // 544 is 16 * 17 * 2: sixteen slices need 17 longitudes to close, and each band has two edges.
    ASSERT_EQ(bands.size(), 544u);
    for (const TAffineVector& p : bands)
        EXPECT_LE(Length(p), 0.5f + 1e-6f);
    EXPECT_NEAR(bands[0][1], 0.5f, 1e-6f); // the first band starts at the pole
    // Unlike the points, the inertia uses the real radius of 3: 0.2 * 18 = 3.6 at mass 1.
    EXPECT_FLOAT_EQ(inertia[0], 0.2f * (9 + 9));

    // A cap adds its two centre points and one point a slice: with Top 60 a centre cap starts (0, 0.5, 0), (0, 0, 0).
    sphere.SetTop(60);
    sphere.SetTopCap(ctCenter);
    sphere.SetBottom(-30);
    sphere.SetBottomCap(ctFlat);
    const std::vector<TAffineVector> capped = Sample(sphere, inertia);
    ASSERT_EQ(capped.size(), 544u + 2 * (2 + 17));
    EXPECT_EQ(capped[0], (TAffineVector{0, 0.5f, 0}));
    EXPECT_EQ(capped[1], (TAffineVector{0, 0, 0}));
    // At longitude 0 the up direction without its part along d(60°, 0) = (0, sin 60, cos 60), halved.
    EXPECT_NEAR(capped[2][1], 0.5f * 0.25f, 1e-6f);
    EXPECT_NEAR(capped[2][2], -0.5f * std::sin(60 * M_PI / 180) * 0.5f, 1e-6f);
    // The top cap comes first, then the bands, then the bottom cap, which therefore starts at 563
    // of 582 points.
    const size_t bottom = 2 + 17 + 544;
    EXPECT_EQ(capped[bottom], (TAffineVector{0, -0.5f, 0}));
    EXPECT_NEAR(capped[bottom + 1][1], std::sin(-30 * M_PI / 180), 1e-6f);
    EXPECT_EQ(capped.back(), (TAffineVector{0, 0.5f, 0}));

    TGLCylinder cylinder(nullptr);
    cylinder.SetSlices(4);
    cylinder.SetStacks(1);
    cylinder.SetHeight(2);
    const std::vector<TAffineVector> rings = Sample(cylinder, inertia);
    // Two rings of 4 + 1 points, top before bottom, with the two centres at the end.
    ASSERT_EQ(rings.size(), 12u);
    EXPECT_FLOAT_EQ(rings[0][1], 1);
    EXPECT_FLOAT_EQ(rings[5][1], -1);
    EXPECT_EQ(rings[10], (TAffineVector{0, 1, 0}));
    EXPECT_EQ(rings[11], (TAffineVector{0, -1, 0}));

    TGLCone cone(nullptr);
    // Without stacks there are no rings, and only the two single points remain.
    cone.SetStacks(0);
    EXPECT_EQ(Sample(cone, inertia).size(), 2u);
    cone.SetSlices(4);
    cone.SetStacks(2);
    const std::vector<TAffineVector> coneRings = Sample(cone, inertia);
    ASSERT_EQ(coneRings.size(), 2u * 5 + 2);
    // The first ring is at half the radius, θ = 0 on the negative Z side.
    EXPECT_FLOAT_EQ(coneRings[0][2], -cone.BottomRadius() / 2);

    TGLFrustrum frustum(nullptr);
    EXPECT_EQ(Sample(frustum, inertia).size(), 13u);

    TGLTorus torus(nullptr);
    torus.SetRings(5);
    torus.SetSides(7);
    // Seven sides take 8 points to close: 2 * 5 * 8 = 80.
    EXPECT_EQ(Sample(torus, inertia).size(), 2u * 5 * 8);
}

TEST(XPhysicsGreateMesh, PointLikeAndScreenObjects)
{
    TAffineVector inertia{1, 1, 1};
    TGLDodecahedron dodecahedron(nullptr);
    const std::vector<TAffineVector> faces = Sample(dodecahedron, inertia);
    ASSERT_EQ(faces.size(), 12u);
    for (const TAffineVector& p : faces)
        EXPECT_NEAR(Length(p), 0.5f, 1e-6f);

    TGLPoints points(nullptr);
    EXPECT_EQ(Sample(points, inertia), (std::vector<TAffineVector>{{0, 0, 0}}));
    EXPECT_EQ(inertia, (TAffineVector{0, 0, 0}));

    TGLParticleFXRenderer renderer(nullptr);
    renderer.Position()->SetPoint(1, 2, 3);
    EXPECT_EQ(Sample(renderer, inertia), (std::vector<TAffineVector>{{1, 2, 3}}));
    TGLParticles particles(nullptr);
    particles.Position()->SetPoint(-1, 0, 5);
    // With this Scale the fallback box would give 14 points, so a single point shows that
    // particles are a kind of their own.
    particles.Scale()->SetVector(2, 2, 2);
    // Set back to ones, or zeros left by an earlier call would satisfy the check below.
    inertia = {1, 1, 1};
    EXPECT_EQ(Sample(particles, inertia), (std::vector<TAffineVector>{{-1, 0, 5}})) << "not the box of its Scale";
    EXPECT_EQ(inertia, (TAffineVector{0, 0, 0}));

    TGLHUDText text(nullptr);
    inertia = {1, 1, 1};
    // Sample puts a point in first, so an empty result also shows that the list is cleared when
    // there is nothing to sample.
    EXPECT_TRUE(Sample(text, inertia).empty());
    EXPECT_EQ(inertia, (TAffineVector{0, 0, 0}));

    TAffineVector untouched{4, 4, 4};
    // Without a list to fill, the call must leave the inertia alone too.
    BuildPhysicsPoints(nullptr, &points, untouched, 1);
    EXPECT_EQ(untouched, (TAffineVector{4, 4, 4}));
}

TEST(XPhysicsGreateMesh, MeshesGiveEveryTriangleVertex)
{
    TGLFreeForm mesh(nullptr);
    TMeshObject* mo = TMeshObject::CreateOwned(mesh.MeshObjects());
    mo->SetMode(momTriangles);
    for (int i = 0; i < 36; ++i) // the twelve triangles of a cube
        mo->Vertices()->Add(TAffineVector{float(i), 0, 0});
    TAffineVector inertia{};
    const std::vector<TAffineVector> points = Sample(mesh, inertia);
    ASSERT_EQ(points.size(), 36u);
    // x numbers the vertices, so the last point at x = 35 shows that they keep their order.
    EXPECT_EQ(points[35], (TAffineVector{35, 0, 0}));
    // Mass 1 gives 0.4 although the vertices reach x = 35, so the inertia does not follow their
    // extent.
    EXPECT_FLOAT_EQ(inertia[0], 0.4f);
}

} // namespace
} // namespace vx
