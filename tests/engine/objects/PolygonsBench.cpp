// The outline of a 1,000-point contour with a hole against the same points through GLU's tessellator called
// directly; and compiling a 100-node, 64-slice revolution solid and a 1,000-node, 16-slice spline pipe into a
// display list against replaying the same vertices, recorded once, from memory.
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLCallTap.h"
#include "engine/objects/GLExtrusion.h"
#include "engine/objects/ObjectsScene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <memory>
#include <vector>

namespace vx {
namespace {

constexpr float cPi = 3.14159265f;

// Holds a current GL context and a display list for the life of one benchmark. Declare it before
// anything that calls GL or GLU.
struct TBenchContext {
    test::TObjectsScene scene;
    TGLContext* context = nullptr;
    GLuint list = 0;
    TBenchContext()
    {
        // Rendering one frame first gives the viewer's buffer a rendering context to hand out.
        scene.Frame();
        context = scene.viewer->Buffer()->RenderingContext();
        context->Activate();
        list = glGenLists(1);
    }
    ~TBenchContext()
    {
        // The list is deleted while its context is still current; the scene member is destroyed
        // after this body has run.
        glDeleteLists(list, 1);
        context->Deactivate();
    }
};

// ---- Outline ----

// A wavy ring of 1,000 points and a circular hole of 1,000 in it, both counter-clockwise.
std::vector<TAffineVector> Ring(float radius, float wave)
{
    std::vector<TAffineVector> points;
    for (int i = 0; i < 1000; ++i) {
        const float a = static_cast<float>(i) * 2 * cPi / 1000;
        // The radius swings by the fraction wave, twelve times around. Radius 2 with wave 0.1
        // stays between 1.8 and 2.2, clear of the hole at radius 1; wave 0 gives a plain circle.
        const float r = radius * (1 + wave * std::sin(12 * a));
        points.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    return points;
}

// Makes RetrieveOutline callable from the benchmark and inherits the constructors that Add needs.
class TBenchMultiPolygon : public TGLMultiPolygon {
public:
    using TGLMultiPolygon::RetrieveOutline;
    using TGLMultiPolygon::TGLMultiPolygon;
};

void BM_RetrieveOutline(benchmark::State& state)
{
    TBenchContext bench;
    auto* m = bench.scene.Add<TBenchMultiPolygon>("Multi");
    for (const TAffineVector& p : Ring(2, 0.1f))
        m->AddNode(0, p);
    for (const TAffineVector& p : Ring(1, 0))
        m->AddNode(1, p);
    TPolygonList list;
    for (auto _ : state) {
        // The same list object is passed in every iteration, so its construction is not part of
        // the measured time.
        m->RetrieveOutline(&list);
        benchmark::DoNotOptimize(list.Count());
    }
    // Counts the points of the last result, taking list 0 and list 1 as the two boundaries. The
    // peer reports the same counter for comparison.
    state.counters["points"] = list.List(0)->Count() + list.List(1)->Count();
}

// The same boundary straight from GLU: the points in plain arrays, the output in vectors, the combined points in
// a deque.
struct TPeerOutline {
    std::vector<std::vector<TAffineVector>> polygons;
    // GLU keeps the address of each combined point until the polygon ends. A deque's push_back
    // leaves existing elements in place, where a growing vector would move them.
    std::deque<TAffineVector> combined;
};

// With boundary-only output GLU begins one loop per contour, so every begin opens a new polygon
// and PeerVertex appends to the last one.
void PeerBegin(GLenum, void* data)
{
    static_cast<TPeerOutline*>(data)->polygons.emplace_back();
}
void PeerVertex(void* vertex, void* data)
{
    const auto* v = static_cast<const float*>(vertex);
    static_cast<TPeerOutline*>(data)->polygons.back().push_back({v[0], v[1], v[2]});
}
// Only the position is kept; the parent vertices and their weights are not needed for an outline.
void PeerCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* data)
{
    auto& combined = static_cast<TPeerOutline*>(data)->combined;
    combined.push_back({static_cast<float>(coords[0]), static_cast<float>(coords[1]), static_cast<float>(coords[2])});
    *out = combined.back().data();
}

void BM_RetrieveOutlinePeer(benchmark::State& state)
{
    TBenchContext bench;
    std::vector<TAffineVector> outer = Ring(2, 0.1f);
    const std::vector<TAffineVector> inner = Ring(1, 0);
    // The hole has to run clockwise here. Under the positive winding rule the region inside it
    // then counts 1 - 1 = 0 and stays empty; with both rings counter-clockwise it would count 2
    // and be filled, and the hole would vanish from the outline.
    std::vector<TAffineVector> reversed(inner.rbegin(), inner.rend());
    TPeerOutline outline;
    for (auto _ : state) {
        // Clearing keeps the outer vector's capacity, but the polygons inside it are allocated
        // anew each time.
        outline.polygons.clear();
        outline.combined.clear();
        GLUtesselator* tess = gluNewTess();
        gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<TGLUCallback>(&PeerBegin));
        gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<TGLUCallback>(&PeerVertex));
        gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<TGLUCallback>(&PeerCombine));
        // Giving the normal spares GLU from working one out and fixes which direction counts as
        // positive winding.
        gluTessNormal(tess, 0, 0, 1);
        gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_POSITIVE);
        gluTessProperty(tess, GLU_TESS_BOUNDARY_ONLY, GL_TRUE);
        gluTessBeginPolygon(tess, &outline);
        for (std::vector<TAffineVector>* contour : {&outer, &reversed}) {
            gluTessBeginContour(tess);
            for (TAffineVector& p : *contour) {
                GLdouble coords[3] = {p[0], p[1], p[2]};
                // GLU returns this pointer to PeerVertex later, so it must point into the vectors
                // that outlive the polygon, not at the local coords.
                gluTessVertex(tess, coords, p.data());
            }
            gluTessEndContour(tess);
        }
        gluTessEndPolygon(tess);
        gluDeleteTess(tess);
        benchmark::DoNotOptimize(outline.polygons.size());
    }
    state.counters["points"] = static_cast<double>(outline.polygons[0].size() + outline.polygons[1].size());
}

// ---- Compiling ----

void Revolution(TGLRevolutionSolid& solid)
{
    for (int i = 0; i < 100; ++i) {
        // The height runs from 1.5 down to -1.5, as y goes from 0 to 99 / 33 = 3, and the radius
        // varies between about 0.7 and 1.3.
        const float y = static_cast<float>(i) / 33;
        solid.AddNode(1 + 0.3f * std::sin(2 * y), 1.5f - y, 0);
    }
    solid.SetSlices(64);
    solid.SetNormals(nsSmooth);
}

void Pipe(TGLPipe& pipe)
{
    for (int i = 0; i < 1000; ++i) {
        // t reaches 19.98, so the path is a helix of a little over three turns that rises to about
        // 2.
        const float t = static_cast<float>(i) / 50;
        pipe.AddNode(std::cos(t), std::sin(t), 0.1f * t);
    }
    pipe.SetSlices(16);
    pipe.SetRadius(0.05f);
    pipe.SetSplineMode(lsmCubicSpline);
}

// Times BuildList itself, called straight into a list, so the geometry is worked out again in
// every iteration. The setup runs once, outside the loop.
template <class T> void BM_Compile(benchmark::State& state, void (*setup)(T&))
{
    TBenchContext bench;
    T* solid = bench.scene.Add<T>("Solid");
    setup(*solid);
    TRenderContextInfo rci;
    for (auto _ : state) {
        glNewList(bench.list, GL_COMPILE);
        solid->BuildList(rci);
        glEndList();
    }
    state.counters["triangles"] = solid->TriangleCount();
}

// The same primitives recorded once through the tap, replayed with their normals and texture coordinates.
template <class T> void BM_CompilePeer(benchmark::State& state, void (*setup)(T&))
{
    TBenchContext bench;
    T* solid = bench.scene.Add<T>("Solid");
    setup(*solid);
    std::vector<test::TTapPrimitive> primitives;
    {
        // The tap lives only in this block, so it is gone before the timed loop and cannot slow
        // the replay. The primitives are moved out before it is destroyed.
        test::TGLCallTap tap;
        TRenderContextInfo rci;
        glNewList(bench.list, GL_COMPILE);
        solid->BuildList(rci);
        glEndList();
        primitives = std::move(tap.primitives);
    }
    for (auto _ : state) {
        glNewList(bench.list, GL_COMPILE);
        for (const test::TTapPrimitive& p : primitives) {
            glBegin(p.mode);
            // Each vertex sends a normal, a texture coordinate and a position, in that order,
            // because glVertex takes up the current values of the other two.
            for (const test::TTapVertex& v : p.vertices) {
                glNormal3fv(v.normal.data());
                glTexCoord2fv(v.tex.data());
                glVertex3fv(v.position.data());
            }
            glEnd();
        }
        glEndList();
    }
    state.counters["triangles"] = solid->TriangleCount();
}

void BM_CompileRevolution(benchmark::State& state)
{
    BM_Compile<TGLRevolutionSolid>(state, &Revolution);
}
void BM_CompileRevolutionPeer(benchmark::State& state)
{
    BM_CompilePeer<TGLRevolutionSolid>(state, &Revolution);
}
void BM_CompilePipe(benchmark::State& state)
{
    BM_Compile<TGLPipe>(state, &Pipe);
}
void BM_CompilePipePeer(benchmark::State& state)
{
    BM_CompilePeer<TGLPipe>(state, &Pipe);
}

// Each benchmark and its peer use the same time unit, so their rows can be compared directly.
BENCHMARK(BM_RetrieveOutline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RetrieveOutlinePeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileRevolution)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileRevolutionPeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompilePipe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompilePipePeer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
