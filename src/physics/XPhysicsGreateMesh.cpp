/*
 * Turns a scene object into the points of a collision shape and three inertia terms, one per axis.
 * BuildPhysicsPoints is the entry: it resets both outputs, then takes the first branch whose class
 * matches the object. Such a branch usually has one Add helper append the points and one of
 * Ellipsoid, Box or CylinderForm work out the inertia from the mass and half sizes. The helpers
 * keep no state and only append, so the list has to be cleared before they run. Points may repeat
 * where a ring closes or two bands meet.
 */
#include "physics/XPhysicsGreateMesh.h"

#include "engine/base/VectorGeometry.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/effects/GLParticles.h"
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLExtrusion.h"
#include "engine/objects/GLGeomObjects.h"
#include "engine/objects/GLGui.h"
#include "engine/objects/GLHUDObjects.h"
#include "engine/objects/GLImposter.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLPolyhedron.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/objects/SGLHUDStrings.h"
#include "engine/scene/GLStage.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <numbers>

namespace vx {

namespace {

constexpr double cTwoPi = 2 * std::numbers::pi;
constexpr double cDegToRad = std::numbers::pi / 180;

// The dodecahedron the scene draws; the body collides with its face directions.
constexpr float cDodA = 0.4854102f;
// With cDodC these satisfy A² + B² = 3C² = 0.27, so all twenty vertices lie about 0.52 from the
// centre. Changing one constant alone would bend the faces.
constexpr float cDodB = 0.1854102f;
constexpr float cDodC = 0.3f;
constexpr float cDodecahedronVertices[20][3] = {
    {-cDodA, 0, cDodB},      {-cDodA, 0, -cDodB},      {cDodA, 0, -cDodB},      {cDodA, 0, cDodB},
    {cDodB, -cDodA, 0},      {-cDodB, -cDodA, 0},      {-cDodB, cDodA, 0},      {cDodB, cDodA, 0},
    {0, cDodB, -cDodA},      {0, -cDodB, -cDodA},      {0, -cDodB, cDodA},      {0, cDodB, cDodA},
    {-cDodC, -cDodC, cDodC}, {-cDodC, -cDodC, -cDodC}, {cDodC, -cDodC, -cDodC}, {cDodC, -cDodC, cDodC},
    {-cDodC, cDodC, cDodC},  {-cDodC, cDodC, -cDodC},  {cDodC, cDodC, -cDodC},  {cDodC, cDodC, cDodC}};
// Each row indexes five vertices in order around a face. The first three give the normal in
// AddDodecahedron, so reversing a row would flip its point to the opposite side.
constexpr int cDodecahedronFaces[12][5] = {{0, 12, 10, 11, 16}, {1, 17, 8, 9, 13},  {2, 14, 9, 8, 18},
                                           {3, 19, 11, 10, 15}, {4, 14, 2, 3, 15},  {5, 12, 0, 1, 13},
                                           {6, 17, 1, 0, 16},   {7, 19, 3, 2, 18},  {8, 17, 6, 7, 18},
                                           {9, 14, 4, 5, 13},   {10, 12, 5, 4, 15}, {11, 19, 7, 6, 16}};

// Gives the object as a T, or nil when it is of another class, so that an if can test and bind in
// one step.
template <class T> T* As(TGLBaseSceneObject* obj)
{
    return Is<T>(obj) ? static_cast<T*>(obj) : nullptr;
}

// Lets the callers compute in double and narrow to float only when the point is stored.
TAffineVector P(double x, double y, double z)
{
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// Inertia of a solid ellipsoid with semi-axes a, b and c. A mass of 5 with all semi-axes 1 gives
// 0.2 * 5 * 2 = 2 on each axis. A zero semi-axis is allowed and serves for flat shapes.
TAffineVector Ellipsoid(float m, float a, float b, float c)
{
    return {0.2f * m * (b * b + c * c), 0.2f * m * (a * a + c * c), 0.2f * m * (a * a + b * b)};
}

// Inertia of a solid box; a, b and c are half edges, so callers halve full sizes first. A unit
// cube of mass 6 gives 6 / 3 * (0.25 + 0.25) = 1 on each axis.
TAffineVector Box(float m, float a, float b, float c)
{
    return {m / 3 * (b * b + c * c), m / 3 * (a * a + c * c), m / 3 * (a * a + b * b)};
}

TAffineVector CylinderForm(float m, float a, float h, float c)
{
    return {0.5f * m * a * a, m * h * h / 12 + 0.25f * m * a * c, 0.5f * m * c * c};
}

void AddAll(TAffineVectorList& points, std::initializer_list<TAffineVector> list)
{
    for (const TAffineVector& p : list)
        points.Add(p);
}

// Takes full edge lengths and adds fourteen points around the origin: the eight corners, then the
// six face centres.
void AddBox(TAffineVectorList& points, float w, float h, float d)
{
    const float x = w / 2, y = h / 2, z = d / 2;
    AddAll(points, {{x, y, z},
                    {-x, y, z},
                    {-x, -y, z},
                    {x, -y, z},
                    {x, -y, -z},
                    {x, y, -z},
                    {-x, y, -z},
                    {-x, -y, -z},
                    {0, 0, -z},
                    {0, y, 0},
                    {0, 0, z},
                    {0, -y, 0},
                    {-x, 0, 0},
                    {x, 0, 0}});
}

// A flat shape in the plane z = 0, centred on the origin; only its four corners are added.
void AddRectangle(TAffineVectorList& points, float w, float h)
{
    const float x = w / 2, y = h / 2;
    AddAll(points, {{-x, -y, 0}, {x, -y, 0}, {x, y, 0}, {-x, y, 0}});
}

void AddCylinder(TAffineVectorList& points, int32_t slices, int32_t stacks, float height, float topRadius,
                 float bottomRadius)
{
    // Widened to double so that the ring heights and the end points are computed in double.
    const double h = height;
    // Without slices or stacks the rings would divide by zero: the axis alone is left.
    if (slices > 0 && stacks > 0)
        for (int32_t k = 0; k <= stacks; ++k) {
            // Rings run from the top down, both ends included: height 2 with 4 stacks gives y = 1,
            // 0.5, 0, -0.5, -1.
            const double y = h / 2 - k * h / stacks;
            // The radius goes linearly from top to bottom: 0.5 at the top and 1 at the bottom with
            // 4 stacks gives 0.5, 0.625, 0.75, 0.875, 1.
            const double r = topRadius - k * (double(topRadius) - bottomRadius) / stacks;
            // The last step is a full turn and repeats the first point, so a ring has slices + 1
            // points. With 16 slices and 4 stacks that makes 5 * 17 ring points, plus the two axis
            // ends.
            for (int32_t j = 0; j <= slices; ++j) {
                const double theta = j * cTwoPi / slices;
                points.Add(P(r * std::sin(theta), y, r * std::cos(theta)));
            }
        }
    points.Add(P(0, h / 2, 0));
    points.Add(P(0, -h / 2, 0));
}

void AddCone(TAffineVectorList& points, const TGLCone& cone)
{
    const int32_t slices = cone.Slices(), stacks = cone.Stacks();
    const double h = cone.Height();
    // Ring 0 would have radius zero, so the loop starts at 1 and the apex is added once after it.
    // Stacks of zero or less skip the loop, which leaves the two axis points.
    if (slices > 0)
        for (int32_t k = 1; k <= stacks; ++k) {
            const double y = h / 2 - k * h / stacks;
            const double r = k * double(cone.BottomRadius()) / stacks;
            for (int32_t j = 0; j <= slices; ++j) {
                const double theta = j * cTwoPi / slices;
                points.Add(P(-r * std::sin(theta), y, -r * std::cos(theta)));
            }
        }
    points.Add(P(0, h / 2, 0));
    points.Add(P(0, -h / 2, 0));
}

void AddFrustum(TAffineVectorList& points, const TGLFrustrum& f)
{
    const float a = f.ApexHeight(), h = f.Height();
    const float bw = f.BaseWidth() / 2, bd = f.BaseDepth() / 2;
    // Similar triangles give the half sizes at the top: apex height 2, height 1 and base half
    // width 1 give (2 - 1) * 1 / 2 = 0.5. The apex height is a divisor and must not be zero.
    const float tw = (a - h) * bw / a, td = (a - h) * bd / a;
    const float mw = (bw + tw) / 2, md = (bd + td) / 2;
    AddAll(points, {{tw, h, td},
                    {-tw, h, td},
                    {tw, h, -td},
                    {-tw, h, -td},
                    {bw, 0, bd},
                    {-bw, 0, bd},
                    {bw, 0, -bd},
                    {-bw, 0, -bd},
                    {mw, md, 0},
                    {-mw, md, 0},
                    {0, md, 0},
                    {0, md, h / 2},
                    {0, md, -h / 2}});
}

void AddTorus(TAffineVectorList& points, const TGLTorus& t)
{
    const uint32_t rings = t.Rings(), sides = t.Sides();
    // Both counts are divisors below; a torus without rings or sides adds no points.
    if (rings == 0 || sides == 0)
        return;
    const double major = t.MajorRadius(), minor = t.MinorRadius();
    // Angle of the ring before the current one. It starts at 0, which the last ring meets again
    // after a full turn, so the torus closes.
    double previous = 0;
    for (uint32_t i = 1; i <= rings; ++i) {
        const double angle = i * cTwoPi / rings;
        // Each step adds a point on this ring and its counterpart on the previous one; step sides
        // + 1 repeats step 1. With 25 rings and 15 sides that is 25 * 16 * 2 = 800 points.
        for (uint32_t k = 1; k <= sides + 1; ++k) {
            const double side = k * cTwoPi / sides;
            // Distance from the z axis, which is the torus axis; it varies between major - minor
            // and major + minor.
            const double u = major + minor * std::cos(side);
            const double z = minor * std::sin(side);
            points.Add(P(u * std::cos(angle), -u * std::sin(angle), z));
            points.Add(P(u * std::cos(previous), -u * std::sin(previous), z));
        }
        previous = angle;
    }
}

void AddDodecahedron(TAffineVectorList& points)
{
    for (const auto& face : cDodecahedronFaces) {
        const auto v = [&face](int i) {
            const float* p = cDodecahedronVertices[face[i]];
            return TAffineVector{p[0], p[1], p[2]};
        };
        // The cross product of two edges from the first vertex is perpendicular to the face. The
        // first face gives about (-0.53, 0, 0.85), which is stored at half length as (-0.26, 0,
        // 0.43).
        const TAffineVector normal =
            VectorNormalize(VectorCrossProduct(VectorSubtract(v(1), v(0)), VectorSubtract(v(2), v(0))));
        points.Add(VectorScale(normal, 0.5f));
    }
}

// The unit direction at latitude lat and longitude lon, both in radians.
std::array<double, 3> Direction(double lat, double lon)
{
    // Latitude 90° points to +y; at latitude 0, longitude 0 points to +z and longitude 90° to +x.
    return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

// The half of up (0, ±1, 0) that is perpendicular to d.
TAffineVector PerpendicularHalf(double up, const std::array<double, 3>& d)
{
    // Subtracting the part of up along d leaves the perpendicular part. For up = 1, latitude 30°
    // and longitude 0, d is (0, 0.5, 0.87) and the result about (0, 0.38, -0.22).
    const double dot = up * d[1];
    return P(0.5 * -dot * d[0], 0.5 * (up - dot * d[1]), 0.5 * -dot * d[2]);
}

void AddSphere(TAffineVectorList& points, const TGLSphere& s)
{
    const int32_t slices = s.Slices(), stacks = s.Stacks();
    if (slices <= 0 || stacks <= 0)
        return;
    // The sphere's limits are in degrees and the trigonometry needs radians; the cap tests below
    // still compare the degrees.
    const double top = s.Top() * cDegToRad, bottom = s.Bottom() * cDegToRad;
    const double start = s.Start() * cDegToRad, stop = s.Stop() * cDegToRad;
    const double dLat = (top - bottom) / stacks, dLon = (stop - start) / slices;
    // A cap is needed only where the sphere is cut off before its pole, and only if one is chosen.
    if (s.Top() < 90 && s.TopCap() != ctNone) {
        points.Add(P(0, 0.5, 0));
        points.Add(s.TopCap() == ctCenter ? P(0, 0, 0) : P(0, std::sin(top), 0));
        for (int32_t j = 0; j <= slices; ++j)
            points.Add(s.TopCap() == ctFlat ? P(0, 0.5, 0) : PerpendicularHalf(1, Direction(top, start + j * dLon)));
    }
    double a = top;
    for (int32_t band = 0; band < stacks; ++band) {
        // Bands go down from the top latitude. From 90° to -90° with 2 stacks the edges are 90°,
        // 0° and -90°; the shared edge at 0° is added by both bands.
        const double b = a - dLat;
        for (int32_t j = 0; j <= slices; ++j) {
            const double lon = start + j * dLon;
            const auto da = Direction(a, lon), db = Direction(b, lon);
            points.Add(P(0.5 * da[0], 0.5 * da[1], 0.5 * da[2]));
            points.Add(P(0.5 * db[0], 0.5 * db[1], 0.5 * db[2]));
        }
        a = b;
    }
    if (s.Bottom() > -90 && s.BottomCap() != ctNone) {
        points.Add(P(0, -0.5, 0));
        points.Add(s.BottomCap() == ctCenter ? P(0, 0, 0) : P(0, std::sin(bottom), 0));
        for (int32_t j = 0; j <= slices; ++j)
            points.Add(s.BottomCap() == ctFlat ? P(0, 0.5, 0)
                                               : PerpendicularHalf(-1, Direction(bottom, stop - j * dLon)));
    }
}

// Node positions are taken in order as they stand, without points between them; a nil list adds
// nothing.
void AddNodes(TAffineVectorList& points, const TGLNodes* nodes)
{
    if (!nodes)
        return;
    for (int i = 0; i < nodes->Count(); ++i)
        points.Add(nodes->Items(i)->AsAffineVector());
}

} // namespace

void BuildPhysicsPoints(TAffineVectorList* points, TGLBaseSceneObject* obj, TAffineVector& inertia, float mass)
{
    // Without a list nothing is written, and the caller's inertia keeps its value.
    if (!points)
        return;
    // Reset before the object is looked at, so a nil object yields an empty list and zero inertia,
    // as do branches that set neither.
    inertia = {0, 0, 0};
    points->Clear();
    if (!obj)
        return;
    const TAffineVector scale = obj->Scale()->AsAffineVector();
    const float sx = scale[0], sy = scale[1], sz = scale[2];
    const float m = mass;
    // The first match ends the chain, so a class derived from another one tested here has to come
    // before its base.
    if (auto* cube = As<TGLCube>(obj)) {
        AddBox(*points, cube->CubeWidth(), cube->CubeHeight(), cube->CubeDepth());
        inertia = Box(m, cube->CubeWidth() / 2, cube->CubeHeight() / 2, cube->CubeDepth() / 2);
    } else if (auto* sphere = As<TGLSphere>(obj)) {
        AddSphere(*points, *sphere);
        const float r = sphere->Radius();
        inertia = Ellipsoid(m, r * sx, r * sy, r * sz);
    } else if (auto* annulus = As<TGLAnnulus>(obj)) {
        AddCylinder(*points, annulus->Slices(), annulus->Stacks(), annulus->Height(), annulus->TopRadius(),
                    annulus->BottomRadius());
        // A tapered shape counts as a straight one with the mean radius: 0.5 and 1 give 0.75, then
        // stretched by the x and z scale.
        const float u = (annulus->TopRadius() + annulus->BottomRadius()) / 2;
        inertia = CylinderForm(m, u * sx, annulus->Height(), u * sz);
    } else if (auto* cylinder = As<TGLCylinder>(obj)) {
        AddCylinder(*points, cylinder->Slices(), cylinder->Stacks(), cylinder->Height(), cylinder->TopRadius(),
                    cylinder->BottomRadius());
        const float u = (cylinder->TopRadius() + cylinder->BottomRadius()) / 2;
        inertia = CylinderForm(m, u * sx, cylinder->Height(), u * sz);
    } else if (auto* cone = As<TGLCone>(obj)) {
        AddCone(*points, *cone);
        // The ellipsoid stands in for the real shape here and in other branches below: its
        // semi-axes are the scale factors, so the object's own dimensions do not change the
        // inertia.
        inertia = Ellipsoid(m, sx, sy, sz);
    } else if (auto* frustum = As<TGLFrustrum>(obj)) {
        AddFrustum(*points, *frustum);
        inertia = Box(m, frustum->BaseWidth() / 2 * sx, frustum->Height() * sy, frustum->BaseDepth() / 2 * sz);
    } else if (auto* torus = As<TGLTorus>(obj)) {
        AddTorus(*points, *torus);
        inertia = Ellipsoid(m, sx, sy, sz);
    } else if (auto* mesh = As<TGLBaseMesh>(obj)) {
        // The extracted list belongs to this branch and is freed at its end.
        const std::unique_ptr<TAffineVectorList> triangles(mesh->MeshObjects()->ExtractTriangles());
        points->Add(triangles.get());
        inertia = Ellipsoid(m, sx, sy, sz);
    } else if (Is<TGLFlatText>(obj)) {
        AddRectangle(*points, sx, sy);
        inertia = Ellipsoid(m, sx / 2 * sx, sy / 2 * sy, 0);
    } else if (auto* dummy = As<TGLDummyCube>(obj)) {
        const float size = dummy->CubeSize();
        AddBox(*points, size, size, size);
        inertia = Box(m, size / 2, size / 2, size / 2);
    } else if (auto* plane = As<TGLPlane>(obj)) {
        AddRectangle(*points, plane->Width(), plane->Height());
        // With no thickness the z term is the sum of the other two: mass 5, width 2, height 4 and
        // scale 1 give 4, 1 and 5.
        inertia = Ellipsoid(m, plane->Width() / 2 * sx, plane->Height() / 2 * sy, 0);
    } else if (auto* sprite = As<TGLSprite>(obj)) {
        AddRectangle(*points, sprite->Width(), sprite->Height());
        inertia = Ellipsoid(m, sprite->Width() / 2 * sx, sprite->Height() / 2 * sy, 0);
    } else if (Is<TGLDodecahedron>(obj)) {
        AddDodecahedron(*points);
        inertia = Ellipsoid(m, sx, sy, sz);
    } else if (Is<TGLPoints>(obj)) {
        // A single point at the origin, whatever the object holds; the inertia stays zero.
        points->Add(TAffineVector{0, 0, 0});
    } else if (auto* pipe = As<TGLPipe>(obj)) {
        AddNodes(*points, pipe->Nodes());
        inertia = Ellipsoid(m, sx, sy, sz);
    } else if (auto* lines = As<TGLLines>(obj)) {
        AddNodes(*points, lines->Nodes());
        inertia = Ellipsoid(m, sx, sy, sz);
    } else if (auto* polygon = As<TGLPolygon>(obj)) {
        AddNodes(*points, polygon->Nodes());
        inertia = Ellipsoid(m, sx, sy, sz);
    } else if (Is<TGLImposter>(obj) || Is<TGLParticleFXRenderer>(obj) || Is<TGLParticles>(obj) ||
               Is<TGLRenderPoint>(obj)) {
        points->Add(obj->Position()->AsAffineVector());
    } else if (Is<TGLBaseGuiObject>(obj) || Is<TGLHUDText>(obj) || Is<TGLHUDStrings>(obj)) {
        // Screen-space objects do not collide.
    } else {
        // A class not tested above becomes a box whose edge lengths are the object's scale.
        AddBox(*points, sx, sy, sz);
        inertia = Box(m, sx / 2, sy / 2, sz / 2);
    }
}

} // namespace vx
