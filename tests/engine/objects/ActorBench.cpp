// 100 morph actors of 2,000 vertices stepped and posed each frame, beside a plain loop interpolating and drawing the
// same arrays; and the silhouette of a 100,000-triangle free form from its kept connectivity, beside the face-normal
// dot products that any silhouette of that mesh needs.
#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/objects/GLBaseMeshSilhouette.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace vx {
namespace {

constexpr int cActors = 100;
// Not a multiple of three: the peer below draws 1998 of them, the whole triangles.
constexpr int cActorVertices = 2000;
constexpr int cFrames = 4;

struct TActorSetup {
    std::unique_ptr<TGLContext> Context;
    std::vector<std::unique_ptr<TGLActor>> Actors;

    TActorSetup()
    {
        // Only created here; each benchmark activates the context before its loop and deactivates
        // it after.
        Context.reset(GLContextManager->CreateContext());
        Context->CreateMemoryContext(0, 64, 64, 1);
        for (int a = 0; a < cActors; ++a) {
            auto actor = std::make_unique<TGLActor>(nullptr);
            auto* mo = new TMorphableMeshObject();
            actor->MeshObjects()->Add(mo);
            mo->SetMode(momTriangles);
            for (int f = 0; f < cFrames; ++f) {
                TMeshMorphTarget* t = TMeshMorphTarget::CreateOwned(mo->MorphTargets());
                for (int v = 0; v < cActorVertices; ++v) {
                    // Lays the vertices out in 40 columns and 50 rows, each frame 0.01 farther
                    // along x. Vertex 85 of frame 0 is column 5, row 2, so x = 0.125 and y = 0.04;
                    // the integer division v / 40 gives the row.
                    const float x = static_cast<float>(v % 40) / 40 + static_cast<float>(f) * 0.01f;
                    t->Vertices()->Add(TAffineVector{x, static_cast<float>(v / 40) / 50, 0});
                    t->Normals()->Add(TAffineVector{0, 0, 1});
                }
            }
            // Comes after the loop above because target 0 has to exist before the object can morph
            // to it.
            mo->MorphTo(0);
            actor->PrepareMesh();
            actor->SetAnimationMode(aamLoop);
            Actors.push_back(std::move(actor));
        }
    }
};

// Built on the first call and shared by both actor benchmarks, so the setup stays outside the
// timed loops and the actors carry their current frame from one run into the next.
TActorSetup& Actors()
{
    // Left alive at exit: its GL names belong to a context that is no longer current then.
    static TActorSetup* setup = new TActorSetup;
    return *setup;
}

void BM_ActorsProgressAndBuildList(benchmark::State& state)
{
    TActorSetup& setup = Actors();
    setup.Context->Activate();
    TRenderContextInfo rci{};
    TProgressTimes step;
    // At an interval of 100 ms a step of 0.016 s is 0.16 of a frame, the same amount the peer adds
    // to its delta.
    step.deltaTime = 0.016;
    for (auto _ : state) {
        for (auto& actor : setup.Actors) {
            actor->DoProgress(step);
            actor->BuildList(rci);
        }
        // Waits until the issued GL commands are done, so that the drawing counts in the measured
        // time and does not spill into the next pass.
        glFinish();
    }
    setup.Context->Deactivate();
}
BENCHMARK(BM_ActorsProgressAndBuildList)->Unit(benchmark::kMillisecond);

// The peer: the same interpolation written by hand and the same arrays drawn.
void BM_ActorsPlainLerpAndDrawPeer(benchmark::State& state)
{
    TActorSetup& setup = Actors();
    setup.Context->Activate();
    std::vector<TAffineVector> vertices(cActorVertices), normals(cActorVertices);
    float delta = 0;
    int frame = 0;
    for (auto _ : state) {
        for (auto& actor : setup.Actors) {
            // One clock serves all actors and moves on by 0.16 for each, so neighbours get
            // different blends at the same cost. Past 1 it keeps the remainder: 0.96 becomes 1.12,
            // then 0.12 in the next frame.
            delta += 0.16f;
            if (delta > 1) {
                delta -= 1;
                frame = (frame + 1) % cFrames;
            }
            // The cast holds because the setup gives each actor a single mesh object of this type.
            auto* mo = static_cast<TMorphableMeshObject*>(actor->MeshObjects()->Items(0));
            const TAffineVectorList& a = *mo->MorphTargets()->Items(frame)->Vertices();
            const TAffineVectorList& b = *mo->MorphTargets()->Items((frame + 1) % cFrames)->Vertices();
            const TAffineVectorList& na = *mo->MorphTargets()->Items(frame)->Normals();
            const TAffineVectorList& nb = *mo->MorphTargets()->Items((frame + 1) % cFrames)->Normals();
            for (int v = 0; v < cActorVertices; ++v) {
                vertices[v] = VectorLerp(a[v], b[v], delta);
                // A blend of two unit vectors is in general shorter than 1, hence the normalizing.
                normals[v] = VectorNormalize(VectorLerp(na[v], nb[v], delta));
            }
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_NORMAL_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, vertices.data());
            glNormalPointer(GL_FLOAT, 0, normals.data());
            // Rounds down to whole triangles: 2000 / 3 * 3 = 1998.
            glDrawArrays(GL_TRIANGLES, 0, cActorVertices / 3 * 3);
            glDisableClientState(GL_NORMAL_ARRAY);
            glDisableClientState(GL_VERTEX_ARRAY);
        }
        glFinish();
    }
    setup.Context->Deactivate();
}
BENCHMARK(BM_ActorsPlainLerpAndDrawPeer)->Unit(benchmark::kMillisecond);

// A grid of 250 × 200 squares: 100,000 triangles, every inner edge shared.
constexpr int cColumns = 250;
constexpr int cRows = 200;

// Mesh and Indices point into what Model holds and are valid only as long as it lives.
struct TSilhouetteSetup {
    std::unique_ptr<TGLFreeForm> Model;
    TMeshObject* Mesh = nullptr;
    const TIntegerList* Indices = nullptr;

    TSilhouetteSetup()
    {
        Model = std::make_unique<TGLFreeForm>(nullptr);
        Mesh = TMeshObject::CreateOwned(Model->MeshObjects());
        Mesh->SetMode(momFaceGroups);
        // The height steps through 0 to 0.30 with (x * y) % 7, so the faces tilt in different
        // directions and the silhouette has edges inside the grid as well as on its border.
        for (int y = 0; y <= cRows; ++y)
            for (int x = 0; x <= cColumns; ++x)
                Mesh->Vertices()->Add(TAffineVector{static_cast<float>(x) / 100, static_cast<float>(y) / 100,
                                                    0.05f * static_cast<float>((x * y) % 7)});
        TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(Mesh->FaceGroups());
        for (int y = 0; y < cRows; ++y)
            for (int x = 0; x < cColumns; ++x) {
                // Two triangles a square, wound alike. They run along their common diagonal in
                // opposite directions, v + 1 to v + 251 in the first and back in the second, as
                // neighbours of a consistently wound surface do.
                const int v = y * (cColumns + 1) + x;
                for (int i : {v, v + 1, v + cColumns + 1, v + 1, v + cColumns + 2, v + cColumns + 1})
                    group->Add(i);
            }
        Indices = group->VertexIndices();
        // Has to follow the filling of vertices and indices, since the connectivity is derived
        // from them. Done here once, it stays out of the timed loop.
        Model->BuildSilhouetteConnectivityData();
    }
};

TSilhouetteSetup& Silhouette()
{
    static TSilhouetteSetup* setup = new TSilhouetteSetup;
    return *setup;
}

// The eye stands near the middle of the 2.5 by 2.0 grid, well above its highest point of 0.30.
// Both silhouette benchmarks take it from here and so classify the faces from the same place.
TGLSilhouetteParameters Params()
{
    TGLSilhouetteParameters p{};
    p.SeenFrom = {1.2f, 1.0f, 3};
    p.Style = ssOmni;
    return p;
}

void BM_GenerateSilhouetteKeptConnectivity(benchmark::State& state)
{
    TSilhouetteSetup& setup = Silhouette();
    for (auto _ : state) {
        // The caller owns the returned silhouette; freeing it at the end of each pass is part of
        // the measured time.
        std::unique_ptr<TGLSilhouette> silhouette(setup.Model->GenerateSilhouette(Params()));
        benchmark::DoNotOptimize(silhouette->Indices()->Count());
    }
}
BENCHMARK(BM_GenerateSilhouetteKeptConnectivity)->Unit(benchmark::kMillisecond);

// The peer: one plane normal and one dot product per face, the least any silhouette of the mesh takes.
void BM_FaceNormalDotProductsPeer(benchmark::State& state)
{
    TSilhouetteSetup& setup = Silhouette();
    const TAffineVectorList& v = *setup.Mesh->Vertices();
    const TIntegerList& I = *setup.Indices;
    const TAffineVector eye = Params().SeenFrom;
    // One byte a face, allocated before the loop so that the peer's time holds no allocation.
    std::vector<uint8_t> facing(static_cast<size_t>(I.Count() / 3));
    for (auto _ : state) {
        for (int f = 0; f < I.Count() / 3; ++f) {
            const TAffineVector& a = v[I[3 * f]];
            const TAffineVector n = CalcPlaneNormal(a, v[I[3 * f + 1]], v[I[3 * f + 2]]);
            // The sign tells on which side of the face's plane the eye lies; a face seen exactly
            // edge-on counts as facing.
            facing[static_cast<size_t>(f)] = PointProject(eye, a, n) >= 0;
        }
        benchmark::DoNotOptimize(facing.data());
    }
}
BENCHMARK(BM_FaceNormalDotProductsPeer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
