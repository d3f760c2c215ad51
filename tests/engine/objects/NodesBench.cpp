// The tessellated outline of 1,000 nodes against calling GLU directly with the same vertices, and compiling a
// 10,000-node cubic-spline line, each into a display list of an off-screen context.
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace vx {
namespace {

// A star-free wavy outline of n nodes.
void Outline(TGLNodes& nodes, int n)
{
    for (int i = 0; i < n; ++i) {
        const float a = 2 * 3.14159265f * static_cast<float>(i) / static_cast<float>(n);
        const float r = 2 + 0.2f * std::sin(7 * a);
        nodes.AddNode(r * std::cos(a), r * std::sin(a), 0);
    }
}

// A context made current for the benchmark, and a list name to compile into.
struct TBenchContext {
    test::TObjectsScene scene;
    TGLContext* context = nullptr;
    GLuint list = 0;
    TBenchContext()
    {
        scene.Frame();
        context = scene.viewer->Buffer()->RenderingContext();
        context->Activate();
        list = glGenLists(1);
    }
    ~TBenchContext()
    {
        glDeleteLists(list, 1);
        context->Deactivate();
    }
};

void BM_RenderTesselatedPolygon(benchmark::State& state)
{
    TBenchContext bench;
    TGLNodes nodes(nullptr);
    Outline(nodes, 1000);
    for (auto _ : state) {
        glNewList(bench.list, GL_COMPILE);
        nodes.RenderTesselatedPolygon(false);
        glEndList();
    }
}
BENCHMARK(BM_RenderTesselatedPolygon)->Unit(benchmark::kMicrosecond);

void PeerBegin(GLenum mode)
{
    glBegin(mode);
}
void PeerEnd()
{
    glEnd();
}
void PeerVertex(void* data)
{
    glVertex3fv(static_cast<const float*>(data));
}

// The peer: one tessellator, the same vertices and plain callbacks.
void BM_GluDirect(benchmark::State& state)
{
    TBenchContext bench;
    TGLNodes nodes(nullptr);
    Outline(nodes, 1000);
    for (auto _ : state) {
        glNewList(bench.list, GL_COMPILE);
        GLUtesselator* tess = gluNewTess();
        gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<TGLUCallback>(&PeerBegin));
        gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<TGLUCallback>(&PeerEnd));
        gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<TGLUCallback>(&PeerVertex));
        gluTessBeginPolygon(tess, nullptr);
        gluTessBeginContour(tess);
        for (int i = 0; i < nodes.Count(); ++i) {
            TGLNode* node = nodes.Items(i);
            GLdouble coords[3] = {node->X(), node->Y(), node->Z()};
            gluTessVertex(tess, coords, node->AsAddress());
        }
        gluTessEndContour(tess);
        gluTessEndPolygon(tess);
        gluDeleteTess(tess);
        glEndList();
    }
}
BENCHMARK(BM_GluDirect)->Unit(benchmark::kMicrosecond);

void BM_CompileCubicSplineLine(benchmark::State& state)
{
    TBenchContext bench;
    auto* lines = bench.scene.Add<TGLLines>("Lines");
    lines->SetNodesAspect(lnaInvisible);
    lines->SetSplineMode(lsmCubicSpline);
    lines->Nodes()->BeginUpdate();
    for (int i = 0; i < 10000; ++i)
        lines->Nodes()->AddNode(static_cast<float>(i) * 0.001f, std::sin(static_cast<float>(i) * 0.01f), 0);
    lines->Nodes()->EndUpdate();
    TRenderContextInfo rci;
    for (auto _ : state) {
        glNewList(bench.list, GL_COMPILE);
        lines->BuildList(rci);
        glEndList();
    }
}
BENCHMARK(BM_CompileCubicSplineLine)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
