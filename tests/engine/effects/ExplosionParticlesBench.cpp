// One explosion frame of a 100,000-triangle mesh beside a plain GL loop issuing the same triangles unchanged with
// a normal per face; and 10,000 particle create/kill cycles of a particles object with a pool of 1,000 beside the
// same cycles without a pool.
#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "engine/effects/GLExplosionFx.h"
#include "engine/effects/GLParticles.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "rtl/System.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace vx {
namespace {

constexpr int kTriangles = 100000;
constexpr int kBatch = 1000;
constexpr int kCycles = 10000;

class TContextBed {
public:
    TContextBed()
    {
        context_.reset(GLContextManager->CreateContext());
        context_->SetDepthBits(24);
        context_->CreateMemoryContext(0, 128, 128, 1);
        context_->Activate();
    }
    ~TContextBed() { context_->Deactivate(); }

private:
    std::unique_ptr<TGLContext> context_;
};

// A strip of small triangles over the unit square.
void FillMesh(TGLFreeForm& mesh)
{
    TMeshObject* mo = TMeshObject::CreateOwned(mesh.MeshObjects());
    mo->SetMode(momTriangles);
    for (int i = 0; i < kTriangles; ++i) {
        const float x = float(i % 316) / 316, y = float(i / 316) / 316;
        mo->Vertices()->Add(TAffineVector{x, y, 0});
        mo->Vertices()->Add(TAffineVector{x + 0.003f, y, 0});
        mo->Vertices()->Add(TAffineVector{x, y + 0.003f, 0});
    }
}

void BM_ExplosionFrame(benchmark::State& state)
{
    TContextBed bed;
    RandSeed = 99;
    TGLFreeForm mesh(nullptr);
    FillMesh(mesh);
    auto* effect = TXCollectionItem::Create<TGLBExplosionFX>(mesh.Effects());
    effect->SetSpeed(1e-6f);
    effect->Enabled = true;
    TRenderContextInfo rci;
    effect->Render(nullptr, rci); // the split, outside the measure
    for (auto _ : state) {
        effect->Render(nullptr, rci);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_ExplosionFrame)->Unit(benchmark::kMillisecond);

void BM_PlainGLSameTriangles(benchmark::State& state)
{
    TContextBed bed;
    TGLFreeForm mesh(nullptr);
    FillMesh(mesh);
    std::unique_ptr<TAffineVectorList> triangles(mesh.MeshObjects()->ExtractTriangles());
    const TAffineVector* v = triangles->List();
    for (auto _ : state) {
        glDisable(GL_CULL_FACE);
        glBegin(GL_TRIANGLES);
        for (int face = 0; face < kTriangles; ++face) {
            glNormal3f(0, 0, 1);
            for (int k = 0; k < 3; ++k)
                glVertex3f(v[3 * face + k][0], v[3 * face + k][1], v[3 * face + k][2]);
        }
        glEnd();
        glEnable(GL_CULL_FACE);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_PlainGLSameTriangles)->Unit(benchmark::kMillisecond);

// Batches of kBatch particles created and killed until kCycles cycles are done.
void ParticleCycles(benchmark::State& state, int poolSize)
{
    TGLParticles particles(nullptr);
    particles.AddChild(new TGLDummyCube(&particles));
    particles.SetParticlePoolSize(poolSize);
    std::vector<TGLBaseSceneObject*> live(kBatch);
    for (auto _ : state) {
        for (int round = 0; round < kCycles / kBatch; ++round) {
            for (TGLBaseSceneObject*& p : live)
                p = particles.CreateParticle();
            // The newest first, as children leave cheapest from the end.
            for (int i = kBatch - 1; i >= 0; --i)
                particles.KillParticle(live[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCycles);
}

void BM_ParticleCyclesPool1000(benchmark::State& state)
{
    ParticleCycles(state, kBatch);
}
BENCHMARK(BM_ParticleCyclesPool1000)->Unit(benchmark::kMillisecond);

void BM_ParticleCyclesNoPool(benchmark::State& state)
{
    ParticleCycles(state, 0);
}
BENCHMARK(BM_ParticleCyclesNoPool)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
