// The exact ray casts of the torus, cylinder and annulus against casting the same rays at the triangles they are
// drawn with; and compiling each round solid at 64 slices into a display list against emitting the same strips
// from precomputed vertices.
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/objects/GLGeomObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "support/GLStub.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace vx {
namespace {

// Two groups of benchmarks, each setting an object's own code beside a simpler peer doing
// comparable work. In the first, a fixed set of rays is cast at a solid through its
// RayCastIntersect and then through a linear search over a triangle mesh made from the solid's
// dimensions. In the second, BuildList is compiled into a display list over and over, while the
// peer replays ready-made vertices into a list of its own. Those vertices come either from
// TQuadricStrips, which computes them, or from TRecorder, which captures what an object emits.
// Meshes, rays and strips are prepared before the timed loops.
constexpr float cPi = 3.14159265f;

// ---- Ray casts ----

struct TRay {
    TVector start;
    TVector vector;
};

// 256 rays from a sphere of radius 3 at points near the origin, about half of them hitting a solid of radius 0.5.
std::vector<TRay> Rays()
{
    // The directions come from fixed formulas rather than a random source, so both kinds of cast
    // get the same rays on every run.
    std::vector<TRay> rays;
    for (int i = 0; i < 256; ++i) {
        const float a = 0.37f * static_cast<float>(i);
        const float b = 0.23f * static_cast<float>(i) + 0.5f;
        const TVector start{3 * std::cos(a) * std::sin(b), 3 * std::cos(b), 3 * std::sin(a) * std::sin(b), 1};
        // Each coordinate stays within 0.6 of the origin, slightly more than the solid's 0.5, so
        // some rays pass it by.
        const TVector target{0.6f * std::sin(1.7f * a), 0.6f * std::cos(2.3f * b), 0.6f * std::sin(a + b), 1};
        rays.push_back({start, VectorSubtract(target, start)});
        // A zero fourth component marks a direction: converting it to local coordinates then
        // rotates and scales it but does not translate it. The vector is not normalised.
        rays.back().vector[3] = 0;
    }
    return rays;
}

using TTriangles = std::vector<std::array<TAffineVector, 3>>;

// Splits the quad along the diagonal from a to c, keeping the corner order in both halves. Where
// two neighbouring corners coincide, as at the centre of a disc, one of the halves has no area but
// is still stored.
void AddQuad(TTriangles& triangles, const TAffineVector& a, const TAffineVector& b, const TAffineVector& c,
             const TAffineVector& d)
{
    triangles.push_back({a, b, c});
    triangles.push_back({a, c, d});
}

// The torus's quads as BuildList makes them.
TTriangles TorusTriangles(const TGLTorus& torus)
{
    TTriangles triangles;
    const int rings = static_cast<int>(torus.Rings());
    const int sides = static_cast<int>(torus.Sides());
    auto point = [&](int ring, int side) {
        const float theta = 2 * cPi * static_cast<float>(ring) / static_cast<float>(rings);
        const float phi = 2 * cPi * static_cast<float>(side) / static_cast<float>(sides);
        // The distance from the Z axis: side 0 lies on the outer rim at major + minor, and the
        // side half way round on the inner rim at major - minor.
        const float m = torus.MinorRadius() * std::cos(phi) + torus.MajorRadius();
        return TAffineVector{m * std::cos(theta), -m * std::sin(theta), torus.MinorRadius() * std::sin(phi)};
    };
    for (int i = 0; i < rings; ++i)
        for (int k = 0; k < sides; ++k)
            AddQuad(triangles, point(i + 1, k), point(i, k), point(i, k + 1), point(i + 1, k + 1));
    return triangles;
}

// A tube along local Y between the radii, slices by stacks quads, and optionally its end rings (discs when inner is
// 0), as the quadrics draw them.
void AddTube(TTriangles& triangles, int slices, int stacks, float outer, float inner, float height, bool ends,
             bool innerSide)
{
    auto at = [&](float radius, int slice, float y) {
        const float a = 2 * cPi * static_cast<float>(slice) / static_cast<float>(slices);
        // Slice 0 points along +Z and a quarter turn along +X.
        return TAffineVector{radius * std::sin(a), y, radius * std::cos(a)};
    };
    const float h = height / 2;
    for (int i = 0; i < slices; ++i) {
        for (int j = 0; j < stacks; ++j) {
            // The tube is centred on the origin: height 1 in 4 stacks gives the levels -0.5,
            // -0.25, 0, 0.25 and 0.5.
            const float y0 = -h + height * static_cast<float>(j) / static_cast<float>(stacks);
            const float y1 = -h + height * static_cast<float>(j + 1) / static_cast<float>(stacks);
            AddQuad(triangles, at(outer, i, y0), at(outer, i + 1, y0), at(outer, i + 1, y1), at(outer, i, y1));
            if (innerSide)
                AddQuad(triangles, at(inner, i, y0), at(inner, i + 1, y0), at(inner, i + 1, y1), at(inner, i, y1));
        }
        if (ends)
            for (float y : {-h, h})
                AddQuad(triangles, at(inner, i, y), at(outer, i, y), at(outer, i + 1, y), at(inner, i + 1, y));
    }
}

// The nearest triangle hit, with the ray taken into and the result out of the object's coordinates as the exact
// casts do.
bool TrianglesRayCast(TGLBaseSceneObject& object, const TTriangles& triangles, const TRay& ray, TVector& point,
                      TVector& normal)
{
    // The ray is converted once and tested against local triangles, which is cheaper than
    // converting every triangle.
    const TVector s = object.AbsoluteToLocal(ray.start);
    const TVector v = object.AbsoluteToLocal(ray.vector);
    bool hit = false;
    float nearest = 0;
    for (const auto& t : triangles) {
        TVector ip{};
        TVector in{};
        // No early exit on a hit: the triangles are in no useful order, so a later one may still
        // be nearer.
        if (!RayCastTriangleIntersect(s, v, t[0], t[1], t[2], &ip, &in))
            continue;
        const float d = VectorDistance2(s, ip);
        // The flag decides the first hit, as nearest holds nothing meaningful before it. On equal
        // distances the earlier triangle wins.
        if (!hit || d < nearest) {
            hit = true;
            nearest = d;
            point = ip;
            normal = in;
        }
    }
    // On a miss point and normal are left as the caller passed them.
    if (hit) {
        point = object.LocalToAbsolute(point);
        normal = object.LocalToAbsolute(normal);
    }
    return hit;
}

// One iteration casts the whole set of 256 rays, so the reported time is for a pass, while the
// items rate counts single rays.
template <class T> void BM_ExactRayCast(benchmark::State& state)
{
    test::TObjectsScene s;
    T* solid = s.Add<T>("Solid");
    const std::vector<TRay> rays = Rays();
    int hits = 0;
    for (auto _ : state)
        for (const TRay& ray : rays) {
            TVector point{};
            TVector normal{};
            hits += solid->RayCastIntersect(ray.start, ray.vector, &point, &normal) ? 1 : 0;
            benchmark::DoNotOptimize(point);
        }
    // hits adds up over all iterations, so dividing gives the hits of one pass. Comparing this
    // counter with the triangle version's shows whether both casts agree on what is hit.
    state.counters["hits/pass"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rays.size()));
}

template <class T> void BM_TrianglesRayCast(benchmark::State& state, TTriangles (*triangles)(T&))
{
    test::TObjectsScene s;
    T* solid = s.Add<T>("Solid");
    // Built from the solid's own dimensions, outside the timed loop.
    const TTriangles mesh = triangles(*solid);
    const std::vector<TRay> rays = Rays();
    int hits = 0;
    for (auto _ : state)
        for (const TRay& ray : rays) {
            TVector point{};
            TVector normal{};
            hits += TrianglesRayCast(*solid, mesh, ray, point, normal) ? 1 : 0;
            benchmark::DoNotOptimize(point);
        }
    state.counters["hits/pass"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    state.counters["triangles"] = static_cast<double>(mesh.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rays.size()));
}

// Adapts TorusTriangles, which takes a const reference, to the function pointer type
// BM_TrianglesRayCast expects.
TTriangles TorusMesh(TGLTorus& torus)
{
    return TorusTriangles(torus);
}

TTriangles CylinderMesh(TGLCylinder& cylinder)
{
    TTriangles triangles;
    // One radius serves the whole tube, so the mesh fits only a cylinder whose top and bottom
    // radii are equal. It has slices * stacks * 2 side triangles and slices * 4 for the ends.
    AddTube(triangles, cylinder.Slices(), cylinder.Stacks(), cylinder.TopRadius(), 0, cylinder.Height(), true, false);
    return triangles;
}

TTriangles AnnulusMesh(TGLAnnulus& annulus)
{
    TTriangles triangles;
    // Takes the top radii for the full height, as CylinderMesh does, and adds the inner wall.
    AddTube(triangles, annulus.Slices(), annulus.Stacks(), annulus.TopRadius(), annulus.TopInnerRadius(),
            annulus.Height(), true, true);
    return triangles;
}

void BM_RayCastTorusExact(benchmark::State& state)
{
    BM_ExactRayCast<TGLTorus>(state);
}
void BM_RayCastTorusTriangles(benchmark::State& state)
{
    BM_TrianglesRayCast<TGLTorus>(state, &TorusMesh);
}
void BM_RayCastCylinderExact(benchmark::State& state)
{
    BM_ExactRayCast<TGLCylinder>(state);
}
void BM_RayCastCylinderTriangles(benchmark::State& state)
{
    BM_TrianglesRayCast<TGLCylinder>(state, &CylinderMesh);
}
void BM_RayCastAnnulusExact(benchmark::State& state)
{
    BM_ExactRayCast<TGLAnnulus>(state);
}
void BM_RayCastAnnulusTriangles(benchmark::State& state)
{
    BM_TrianglesRayCast<TGLAnnulus>(state, &AnnulusMesh);
}
BENCHMARK(BM_RayCastTorusExact)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayCastTorusTriangles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayCastCylinderExact)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayCastCylinderTriangles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayCastAnnulusExact)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayCastAnnulusTriangles)->Unit(benchmark::kMicrosecond);

// ---- Compiling ----

// A context made current for the benchmark, and a list name to compile into.
struct TBenchContext {
    test::TObjectsScene scene;
    TGLContext* context = nullptr;
    GLuint list = 0;
    TBenchContext()
    {
        // A frame is drawn before the viewer's buffer is asked for its rendering context.
        scene.Frame();
        context = scene.viewer->Buffer()->RenderingContext();
        context->Activate();
        // List names belong to a context, so this one is made only after Activate.
        list = glGenLists(1);
    }
    ~TBenchContext()
    {
        // Deleted while the context is still current. The scene member is destroyed after this
        // body, so the context pointer is still good here.
        glDeleteLists(list, 1);
        context->Deactivate();
    }
};

// One primitive's vertices, each with its normal and texture coordinates.
struct TStrip {
    GLenum mode;
    // Eight floats a vertex: normal at 0 to 2, texture coordinates at 3 and 4, position at 5 to 7.
    // Emit passes pointers to these offsets, and TRecorder fills the same layout.
    std::vector<std::array<float, 8>> vertices;
};

// The strips the quadrics make, from precomputed sines and cosines.
struct TQuadricStrips {
    std::vector<TStrip> strips;

    // Makes one quad strip per stack along Z, from radius bottom at z = 0 to radius top at z =
    // height. With 64 slices and 4 stacks that is 4 strips of 65 * 2 = 130 vertices, 520 in all.
    void Tube(int slices, int stacks, float bottom, float top, float height)
    {
        for (int j = 0; j < stacks; ++j) {
            TStrip strip{GL_QUAD_STRIP, {}};
            // The bound is inclusive: the last pair repeats the first position to close the tube,
            // but with texture coordinate 0 instead of 1.
            for (int i = 0; i <= slices; ++i) {
                const float a = 2 * cPi * static_cast<float>(i) / static_cast<float>(slices);
                // Lower then upper edge at each angle, the pairing a quad strip expects.
                for (int k : {j, j + 1}) {
                    const float t = static_cast<float>(k) / static_cast<float>(stacks);
                    const float r = bottom + (top - bottom) * t;
                    strip.vertices.push_back({std::sin(a), std::cos(a), 0, 1 - static_cast<float>(i) / slices, t,
                                              r * std::sin(a), r * std::cos(a), height * t});
                }
            }
            strips.push_back(strip);
        }
    }

    // Makes one ring per loop in the plane z = 0. Disc(64, 2, 0, 0.5) gives a fan of 1 + 65 = 66
    // vertices out to 0.25 and a quad strip of 130 from there to 0.5.
    void Disc(int slices, int loops, float inner, float outer)
    {
        for (int j = 0; j < loops; ++j) {
            const float r0 = inner + (outer - inner) * static_cast<float>(j) / static_cast<float>(loops);
            const float r1 = inner + (outer - inner) * static_cast<float>(j + 1) / static_cast<float>(loops);
            // The radius is exactly 0 only in the first loop of a disc without a hole, where the
            // ring shrinks to a fan around the centre.
            TStrip strip{r0 == 0 ? static_cast<GLenum>(GL_TRIANGLE_FAN) : static_cast<GLenum>(GL_QUAD_STRIP), {}};
            if (r0 == 0)
                strip.vertices.push_back({0, 0, 1, 0.5f, 0.5f, 0, 0, 0});
            for (int i = slices; i >= 0; --i) {
                const float a = 2 * cPi * static_cast<float>(i) / static_cast<float>(slices);
                for (float r : {r1, r0}) {
                    // The centre is already the fan's first vertex; adding it again at each angle
                    // would break the fan into empty triangles.
                    if (r == 0)
                        continue;
                    // Texture coordinates map the outer edge to a circle of radius 0.5 around
                    // (0.5, 0.5): at r 0.25, outer 0.5 and angle 0 they are (0.5, 0.75).
                    strip.vertices.push_back({0, 0, 1, 0.5f + 0.5f * std::sin(a) * r / outer,
                                              0.5f + 0.5f * std::cos(a) * r / outer, r * std::sin(a), r * std::cos(a),
                                              0});
                }
            }
            strips.push_back(strip);
        }
    }

    void Emit() const
    {
        for (const TStrip& strip : strips) {
            glBegin(strip.mode);
            for (const auto& v : strip.vertices) {
                // The vertex call comes last because it takes the normal and texture coordinate
                // current at that moment.
                glNormal3fv(&v[0]);
                glTexCoord2fv(&v[3]);
                glVertex3fv(&v[5]);
            }
            glEnd();
        }
    }
};

// What our own code emits for an object (the capsule, the torus), recorded once through the stand-in: the same
// vertices, normals and texture coordinates, replayed from memory.
struct TRecorder {
    static inline std::vector<TStrip>* strips = nullptr;
    // The latest normal (0 to 2) and texture coordinate (3 and 4), copied into each vertex. It is
    // not cleared between recordings, so an object that sets no normal inherits the last one seen.
    static inline std::array<float, 5> current{};

    static std::vector<TStrip> Record(TGLBaseSceneObject& object)
    {
        std::vector<TStrip> recorded;
        strips = &recorded;
        {
            test::TGLStub stub;
            // The unary plus turns the lambda into a function pointer, which can then be cast to
            // void*. Each signature has to match its GL entry point, since the cast removes the
            // type check.
            stub.Override("glBegin", reinterpret_cast<void*>(+[](GLenum mode) { strips->push_back({mode, {}}); }));
            stub.Override("glNormal3d", reinterpret_cast<void*>(+[](GLdouble x, GLdouble y, GLdouble z) {
                              current[0] = static_cast<float>(x);
                              current[1] = static_cast<float>(y);
                              current[2] = static_cast<float>(z);
                          }));
            stub.Override("glNormal3f", reinterpret_cast<void*>(+[](GLfloat x, GLfloat y, GLfloat z) {
                              current[0] = x;
                              current[1] = y;
                              current[2] = z;
                          }));
            stub.Override("glTexCoord2f", reinterpret_cast<void*>(+[](GLfloat s, GLfloat t) {
                              current[3] = s;
                              current[4] = t;
                          }));
            stub.Override("glVertex3d", reinterpret_cast<void*>(+[](GLdouble x, GLdouble y, GLdouble z) {
                              // Appends to the primitive opened last, so a vertex is valid only
                              // after a glBegin. Doubles are narrowed to the float layout of
                              // TStrip.
                              strips->back().vertices.push_back({current[0], current[1], current[2], current[3],
                                                                 current[4], static_cast<float>(x),
                                                                 static_cast<float>(y), static_cast<float>(z)});
                          }));
            stub.Override("glVertex3f", reinterpret_cast<void*>(+[](GLfloat x, GLfloat y, GLfloat z) {
                              strips->back().vertices.push_back(
                                  {current[0], current[1], current[2], current[3], current[4], x, y, z});
                          }));
            TRenderContextInfo rci;
            object.BuildList(rci);
        }
        strips = nullptr;
        return recorded;
    }
};

// Reuses one list name: compiling into it again replaces its contents, so lists don't pile up over
// the iterations. GL_COMPILE stores the commands without drawing them.
void Compile(benchmark::State& state, const std::function<void(TBenchContext&)>& draw)
{
    TBenchContext bench;
    for (auto _ : state) {
        glNewList(bench.list, GL_COMPILE);
        draw(bench);
        glEndList();
    }
}

// Times BuildList itself, with the calculations it makes for its vertices, inside the same
// glNewList and glEndList pair as the peers.
template <class T> void BM_CompileSolid(benchmark::State& state, void (*setup)(T&))
{
    TBenchContext bench;
    T* solid = bench.scene.Add<T>("Solid");
    // Applied before the loop, so that only building the list is timed.
    setup(*solid);
    TRenderContextInfo rci;
    for (auto _ : state) {
        glNewList(bench.list, GL_COMPILE);
        solid->BuildList(rci);
        glEndList();
    }
}

void BM_CompilePeer(benchmark::State& state, TQuadricStrips (*make)())
{
    // All sines and cosines are computed here, which leaves the timed loop with the bare GL calls.
    const TQuadricStrips strips = make();
    int vertices = 0;
    for (const TStrip& strip : strips.strips)
        vertices += static_cast<int>(strip.vertices.size());
    // The size of the peer's work; by the counts above it is 196 for the disk, 586 for the cone
    // and 652 for the cylinder.
    state.counters["vertices"] = vertices;
    Compile(state, [&](TBenchContext&) { strips.Emit(); });
}

template <class T> void BM_CompileRecordedPeer(benchmark::State& state, void (*setup)(T&))
{
    auto owner = std::make_unique<TComponent>(nullptr);
    T* solid = new T(owner.get());
    setup(*solid);
    TQuadricStrips strips;
    strips.strips = TRecorder::Record(*solid);
    int vertices = 0;
    for (const TStrip& strip : strips.strips)
        vertices += static_cast<int>(strip.vertices.size());
    state.counters["vertices"] = vertices;
    Compile(state, [&](TBenchContext&) { strips.Emit(); });
}

// Changes only the slices. The strips below are written for 64 slices and 4 stacks, so a change
// here has to be repeated there.
template <class T> void Slices64(T& o)
{
    o.SetSlices(64);
}
void Torus64(TGLTorus& o)
{
    // 64 rings of 64 sides are 4096 quads.
    o.SetRings(64);
    o.SetSides(64);
}

TQuadricStrips DiskStrips()
{
    TQuadricStrips s;
    s.Disc(64, 2, 0, 0.5f);
    return s;
}
// The tube narrows from 0.5 to 0, so its top edge is 65 vertices at one point; a single disc
// closes the base.
TQuadricStrips ConeStrips()
{
    TQuadricStrips s;
    s.Tube(64, 4, 0.5f, 0, 1);
    s.Disc(64, 1, 0, 0.5f);
    return s;
}
TQuadricStrips CylinderStrips()
{
    TQuadricStrips s;
    s.Tube(64, 4, 0.5f, 0.5f, 1);
    // The two discs are identical and both lie at z = 0, as Emit applies no transform: the peer
    // matches the amount of vertex data, not the placement.
    s.Disc(64, 1, 0, 0.5f);
    s.Disc(64, 1, 0, 0.5f);
    return s;
}
TQuadricStrips AnnulusStrips()
{
    TQuadricStrips s;
    s.Tube(64, 4, 0.5f, 0.5f, 1);
    // With a hole each end is a quad strip of 130 vertices rather than a fan of 66, which brings
    // the annulus to 1300 with its two walls.
    s.Disc(64, 1, 0.3f, 0.5f);
    s.Disc(64, 1, 0.3f, 0.5f);
    s.Tube(64, 4, 0.3f, 0.3f, 1);
    return s;
}
// The default arrow: the top head, its ring round the shaft, the shaft and its bottom disc.
TQuadricStrips ArrowLineStrips()
{
    TQuadricStrips s;
    // Head and shaft take 520 vertices each, the ring 130 and the bottom disc 66, so 1236 in all.
    s.Tube(64, 4, 0.2f, 0, 0.5f);
    s.Disc(64, 1, 0.1f, 0.2f);
    s.Tube(64, 4, 0.1f, 0.1f, 1);
    s.Disc(64, 1, 0, 0.1f);
    return s;
}

void BM_Compile64Disk(benchmark::State& state)
{
    BM_CompileSolid<TGLDisk>(state, &Slices64<TGLDisk>);
}
void BM_Compile64DiskPeer(benchmark::State& state)
{
    BM_CompilePeer(state, &DiskStrips);
}
void BM_Compile64Cone(benchmark::State& state)
{
    BM_CompileSolid<TGLCone>(state, &Slices64<TGLCone>);
}
void BM_Compile64ConePeer(benchmark::State& state)
{
    BM_CompilePeer(state, &ConeStrips);
}
void BM_Compile64Cylinder(benchmark::State& state)
{
    BM_CompileSolid<TGLCylinder>(state, &Slices64<TGLCylinder>);
}
void BM_Compile64CylinderPeer(benchmark::State& state)
{
    BM_CompilePeer(state, &CylinderStrips);
}
void BM_Compile64Annulus(benchmark::State& state)
{
    BM_CompileSolid<TGLAnnulus>(state, &Slices64<TGLAnnulus>);
}
void BM_Compile64AnnulusPeer(benchmark::State& state)
{
    BM_CompilePeer(state, &AnnulusStrips);
}
void BM_Compile64ArrowLine(benchmark::State& state)
{
    BM_CompileSolid<TGLArrowLine>(state, &Slices64<TGLArrowLine>);
}
void BM_Compile64ArrowLinePeer(benchmark::State& state)
{
    BM_CompilePeer(state, &ArrowLineStrips);
}
void BM_Compile64Capsule(benchmark::State& state)
{
    BM_CompileSolid<TGLCapsule>(state, &Slices64<TGLCapsule>);
}
// Capsule and torus use the recorded peer, so their vertex counts follow from BuildList and need
// no update when that changes.
void BM_Compile64CapsulePeer(benchmark::State& state)
{
    BM_CompileRecordedPeer<TGLCapsule>(state, &Slices64<TGLCapsule>);
}
void BM_Compile64Torus(benchmark::State& state)
{
    BM_CompileSolid<TGLTorus>(state, &Torus64);
}
void BM_Compile64TorusPeer(benchmark::State& state)
{
    BM_CompileRecordedPeer<TGLTorus>(state, &Torus64);
}
// Each solid is registered next to its peer and in the same unit, so the two times can be read as
// a pair.
BENCHMARK(BM_Compile64Disk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile64DiskPeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile64Cone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile64ConePeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile64Cylinder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile64CylinderPeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile64Annulus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile64AnnulusPeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile64ArrowLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile64ArrowLinePeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile64Capsule)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile64CapsulePeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile64Torus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile64TorusPeer)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
