// A free form of 1,000,000 triangles: loading its engine mesh file beside Assimp importing the same mesh as binary
// PLY without post-processing, ray casts with and without the octree, and one frame of it through client arrays
// and through buffer objects beside a plain fixed-function loop drawing the same arrays.
#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/GLState.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#ifdef VX_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Times loading, ray casting and drawing on one grid mesh that is built once, on the first call of
// Setup, and then shared by the benchmarks. The setup writes the mesh to two files, builds the
// octree and draws some warm-up frames, all with its own memory context current, and then releases
// the context. The loading benchmarks read only the files, the ray casts use the model in memory,
// and the frame benchmarks make the context current again for their own duration. Because the
// model is shared, a benchmark that changes it has to put it back.
constexpr int cColumns = 1000;
constexpr int cRows = 500;

struct TModelSetup {
    TTempFolder Folder{"vx_freeform_bench"};
    std::string GlsmFile;
    std::string PlyFile;
    std::unique_ptr<TGLContext> Context;
    std::unique_ptr<TGLFreeForm> Model;

    TModelSetup()
    {
        Context.reset(GLContextManager->CreateContext());
        Context->CreateMemoryContext(0, 256, 256, 1);
        Context->Activate();
        Model = std::make_unique<TGLFreeForm>(nullptr);
        TMeshObject* mo = TMeshObject::CreateOwned(Model->MeshObjects());
        mo->SetMode(momFaceGroups);
        // Both bounds are inclusive: 1000 by 500 cells need 1001 * 501 = 501,501 vertices. X and Y
        // span -1 to 1, and Z takes one of seven heights from 0 to 0.6.
        for (int y = 0; y <= cRows; ++y)
            for (int x = 0; x <= cColumns; ++x) {
                mo->Vertices()->Add(TAffineVector{x / 500.0f - 1, y / 250.0f - 1, 0.1f * ((x * y) % 7)});
                mo->Normals()->Add(TAffineVector{0, 0, 1});
            }
        TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
        // Two triangles a cell make six indices, 3,000,000 in all; reserving them first avoids
        // regrowing the list.
        group->VertexIndices()->SetCapacity(cColumns * cRows * 6);
        for (int y = 0; y < cRows; ++y)
            for (int x = 0; x < cColumns; ++x) {
                // A row holds cColumns + 1 vertices, so the vertex above v is v + 1001. The first
                // cell gives the triangles 0, 1, 1001 and 1, 1002, 1001, which share the diagonal
                // from 1 to 1001.
                const int v = y * (cColumns + 1) + x;
                for (int i : {v, v + 1, v + cColumns + 1, v + 1, v + cColumns + 2, v + cColumns + 1})
                    group->VertexIndices()->Add(i);
            }
        GlsmFile = (Folder.Path() / "grid.glsm").string();
        Model->SaveToFile(GlsmFile);
        WritePly(mo);
        Model->BuildOctree();
        // Needs the context still current, so it comes before Deactivate.
        WarmUp(mo);
        Context->Deactivate();
    }

    // The driver's first frames of a large mesh are slower whoever draws them: a few plain frames come first, so
    // that the frame benchmarks compare like with like.
    void WarmUp(TMeshObject* mo)
    {
        glViewport(0, 0, 256, 256);
        const TIntegerList* indices = static_cast<TFGVertexIndexList*>(mo->FaceGroups()->Items(0))->VertexIndices();
        glVertexPointer(3, GL_FLOAT, 0, mo->Vertices()->List());
        glEnableClientState(GL_VERTEX_ARRAY);
        for (int i = 0; i < 10; ++i) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glDrawElements(GL_TRIANGLES, indices->Count(), GL_UNSIGNED_INT, indices->List());
            // Waits until the frame is really drawn; otherwise the commands could queue up and run
            // into a later measurement.
            glFinish();
        }
        glDisableClientState(GL_VERTEX_ARRAY);
    }

    // Writes the header as text and the data as raw memory: 24 bytes a vertex (position, then
    // normal) and 13 bytes a face. The header promises little-endian 4-byte values, so the machine
    // running this has to store them that way.
    void WritePly(TMeshObject* mo)
    {
        PlyFile = (Folder.Path() / "grid.ply").string();
        // Binary mode keeps newlines and data bytes untranslated; a single changed byte would
        // shift all that follows.
        std::ofstream out(PlyFile, std::ios::binary);
        const TIntegerList* indices = static_cast<TFGVertexIndexList*>(mo->FaceGroups()->Items(0))->VertexIndices();
        out << "ply\nformat binary_little_endian 1.0\nelement vertex " << mo->Vertices()->Count()
            << "\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\nproperty float ny\n"
               "property float nz\nelement face "
            << indices->Count() / 3 << "\nproperty list uchar int vertex_indices\nend_header\n";
        for (int i = 0; i < mo->Vertices()->Count(); ++i) {
            out.write(reinterpret_cast<const char*>((*mo->Vertices())[i].data()), 12);
            out.write(reinterpret_cast<const char*>((*mo->Normals())[i].data()), 12);
        }
        for (int i = 0; i < indices->Count(); i += 3) {
            // Each PLY list starts with its length, declared in the header as one unsigned byte.
            const uint8_t three = 3;
            out.write(reinterpret_cast<const char*>(&three), 1);
            out.write(reinterpret_cast<const char*>(indices->List() + i), 12);
        }
    }
};

TModelSetup& Setup()
{
    // Left alive at exit: its GL names belong to a context that is no longer current then.
    static TModelSetup* setup = new TModelSetup;
    return *setup;
}

void BM_LoadGlsm(benchmark::State& state)
{
    // Fetched before the loop, so that building the shared setup is not timed.
    const std::string file = Setup().GlsmFile;
    for (auto _ : state) {
        // A fresh object each time: the measurement covers creating, filling and destroying it.
        TGLFreeForm ff(nullptr);
        ff.LoadFromFile(file);
        benchmark::DoNotOptimize(ff.MeshObjects()->Count());
    }
}
BENCHMARK(BM_LoadGlsm)->Unit(benchmark::kMillisecond);

#ifdef VX_HAVE_ASSIMP
void BM_LoadPlyAssimpPeer(benchmark::State& state)
{
    const std::string file = Setup().PlyFile;
    for (auto _ : state) {
        // The importer owns the scene it returns, so the scene's release falls inside the timed
        // iteration too.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(file, 0);
        if (scene == nullptr || scene->mNumMeshes != 1) {
            state.SkipWithError("Assimp could not read the PLY file");
            return;
        }
        benchmark::DoNotOptimize(scene->mMeshes[0]->mNumFaces);
    }
}
BENCHMARK(BM_LoadPlyAssimpPeer)->Unit(benchmark::kMillisecond);
#endif

// The ray starts above the grid and goes straight down at x 0.3, y 0.2, which is column 650 and
// row 300. The octree variant casts the same ray, so the two times compare directly, but mind
// their units: milliseconds here, microseconds there.
void BM_RayCastIntersect(benchmark::State& state)
{
    TGLFreeForm* model = Setup().Model.get();
    TVector point;
    for (auto _ : state)
        benchmark::DoNotOptimize(model->RayCastIntersect({0.3f, 0.2f, 5, 1}, {0, 0, -1, 0}, &point));
}
BENCHMARK(BM_RayCastIntersect)->Unit(benchmark::kMillisecond);

void BM_OctreeRayCastIntersect(benchmark::State& state)
{
    TGLFreeForm* model = Setup().Model.get();
    TVector point;
    for (auto _ : state)
        benchmark::DoNotOptimize(model->OctreeRayCastIntersect({0.3f, 0.2f, 5, 1}, {0, 0, -1, 0}, &point));
}
BENCHMARK(BM_OctreeRayCastIntersect)->Unit(benchmark::kMicrosecond);

// Keeps a context current for one scope, so that an early return releases it as well. Declare it
// before anything that makes GL calls on construction or destruction.
struct TCurrent {
    explicit TCurrent(TGLContext* context) : Context(context) { Context->Activate(); }
    ~TCurrent() { Context->Deactivate(); }
    TGLContext* Context;
};

// With identity matrices the grid's -1 to 1 in X and Y fills the whole viewport, and its heights
// up to 0.6 stay inside the clip range.
void FrameSetup()
{
    glViewport(0, 0, 256, 256);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// One frame: clear, draw, wait for the pixels.
void BM_Frame(benchmark::State& state)
{
    TModelSetup& setup = Setup();
    TCurrent current(setup.Context.get());
    FrameSetup();
    TMeshObject* mo = setup.Model->MeshObjects()->Items(0);
    mo->SetUseVBO(state.range(0) != 0);
    TGLStateCache states;
    TRenderContextInfo rci{};
    // The render context only points at the cache, so the cache has to outlive each BuildList
    // call.
    rci.GLStates = &states;
    auto frame = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        mo->BuildList(rci);
        glFinish();
    };
    // One frame untimed: uploads and the driver's first-use work.
    frame();
    for (auto _ : state)
        frame();
    // Puts the shared mesh back to client arrays for whatever runs next.
    mo->SetUseVBO(false);
}
BENCHMARK(BM_Frame)->Arg(0)->ArgName("bufferObjects")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame)->Arg(1)->ArgName("bufferObjects")->Unit(benchmark::kMillisecond);

// The same arrays drawn by hand with the same state: client arrays, or buffer objects made once.
void BM_FramePeer(benchmark::State& state)
{
    TModelSetup& setup = Setup();
    TCurrent current(setup.Context.get());
    FrameSetup();
    TMeshObject* mo = setup.Model->MeshObjects()->Items(0);
    const TIntegerList* indices = static_cast<TFGVertexIndexList*>(mo->FaceGroups()->Items(0))->VertexIndices();
    const bool vbo = state.range(0) != 0;
    GLuint buffers[3] = {0, 0, 0};
    if (vbo) {
        glGenBuffers(3, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, mo->Vertices()->Count() * 12, mo->Vertices()->List(), GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, mo->Normals()->Count() * 12, mo->Normals()->List(), GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices->Count() * 4, indices->List(), GL_STATIC_DRAW);
    }
    auto frame = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (vbo)
            glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        // With a buffer bound, the pointer argument is an offset into it, so null means its start.
        // The call also remembers the buffer bound at that moment, which is why each array binds
        // its own buffer first.
        glVertexPointer(3, GL_FLOAT, 0, vbo ? nullptr : mo->Vertices()->List());
        glEnableClientState(GL_VERTEX_ARRAY);
        if (vbo)
            glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glNormalPointer(GL_FLOAT, 0, vbo ? nullptr : mo->Normals()->List());
        glEnableClientState(GL_NORMAL_ARRAY);
        if (vbo) {
            // The array pointers have already taken their buffers, so this binding can go; the
            // index buffer, by contrast, must stay bound during the draw.
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
        }
        glDrawElements(GL_TRIANGLES, indices->Count(), GL_UNSIGNED_INT, vbo ? nullptr : indices->List());
        // A leftover index buffer would make a later draw from client memory treat its index
        // pointer as an offset.
        if (vbo)
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glFinish();
    };
    // Untimed, as in BM_Frame, so that first-use work is left out on both sides.
    frame();
    for (auto _ : state)
        frame();
    if (vbo)
        glDeleteBuffers(3, buffers);
}
BENCHMARK(BM_FramePeer)->Arg(0)->ArgName("bufferObjects")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePeer)->Arg(1)->ArgName("bufferObjects")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
