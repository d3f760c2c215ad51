// The ROAM patches and the terrain renderer, each beside a peer doing the same work in the same run:
// - tessellation and ROAM emission over 16 × 16 patches of 65 samples (triangles per second), and the full-grid
//   emission of the same patches (samples per second), beside a plain pass over the same samples that writes one
//   vertex and one texture point per sample (samples per second): the physical limit of any emission;
// - a frame of the renderer over a 1024 × 1024 field on Mesa, beside a hand-written loop drawing the triangles that
//   frame drew, from client arrays with the same matrix, in the same scene.
#include "engine/terrain/GLROAMPatch.h"
#include "engine/terrain/GLTerrainRenderer.h"

#include "TerrainSources.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vx {
namespace {

constexpr int32_t kPatches = 16;
constexpr int32_t kPatchSize = 64;
constexpr int32_t kField = kPatches * kPatchSize;

int16_t FieldHeight(int32_t x, int32_t y)
{
    return int16_t(std::lround(1500 * std::sin(x * 0.013) * std::cos(y * 0.009) + 400 * std::sin((x + y) * 0.05)));
}

// The 256 patches over their tiles, variance trees computed.
struct TPatchField {
    TComponent owner{nullptr};
    test::TFunctionSource* source = new test::TFunctionSource(&owner);
    std::vector<THeightData*> tiles;
    std::vector<std::unique_ptr<TGLROAMPatch>> patches;

    TPatchField()
    {
        source->height = FieldHeight;
        for (int32_t py = 0; py < kPatches; ++py)
            for (int32_t px = 0; px < kPatches; ++px) {
                THeightData* tile = source->GetData(px * kPatchSize, py * kPatchSize, kPatchSize + 1, hdtSmallInt);
                tile->RegisterUse();
                tiles.push_back(tile);
                patches.push_back(std::make_unique<TGLROAMPatch>());
                TGLROAMPatch* patch = patches.back().get();
                patch->SetHeightData(tile);
                patch->SetVertexOffset(TAffineVector{float(px * kPatchSize), float(py * kPatchSize), 0});
                patch->ComputeVariance(50);
            }
    }
    ~TPatchField()
    {
        patches.clear();
        for (THeightData* tile : tiles)
            tile->Release();
    }
    TGLROAMPatch* At(int32_t px, int32_t py) const { return patches[static_cast<size_t>(py * kPatches + px)].get(); }
};

// The field with variance trees for the precision asked for.
TPatchField& Field(int32_t precision)
{
    static TPatchField field;
    static int32_t computed = 50;
    if (precision != computed) {
        for (auto& patch : field.patches)
            patch->ComputeVariance(precision);
        computed = precision;
    }
    return field;
}

// Roots for every patch, linked across the tile edges, then refined for an observer over the field's centre.
int64_t TessellateField(TPatchField& field, TAffineVectorList& vertices, TIntegerList& indices,
                        TTexPointList& texCoords)
{
    ResetTriangleStore(65536);
    for (int32_t py = 0; py < kPatches; ++py)
        for (int32_t px = 0; px < kPatches; ++px) {
            TGLROAMPatch* patch = field.At(px, py);
            patch->ResetTessellation();
            if (px > 0)
                patch->ConnectToTheWest(field.At(px - 1, py));
            if (py > 0)
                patch->ConnectToTheNorth(field.At(px, py - 1));
            const TAffineVector offset = patch->VertexOffset();
            patch->SetObserverPosition(TAffineVector{kField / 2 - offset[0], kField / 2 - offset[1], 60});
        }
    int64_t triangles = 0;
    for (auto& patch : field.patches)
        patch->Tesselate();
    for (auto& patch : field.patches) {
        patch->BuildROAMGeometry(&vertices, &indices, &texCoords);
        triangles += indices.Count() / 3;
        vertices.Flush();
        indices.Flush();
        texCoords.Flush();
    }
    return triangles;
}

void BM_TessellateAndEmitROAM(benchmark::State& state)
{
    TPatchField& field = Field(static_cast<int32_t>(state.range(0)));
    TAffineVectorList vertices;
    TIntegerList indices;
    TTexPointList texCoords;
    int64_t triangles = 0;
    for (auto _ : state)
        triangles += TessellateField(field, vertices, indices, texCoords);
    state.counters["triangles"] = benchmark::Counter(double(triangles) / double(state.iterations()));
    state.counters["triangles/s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TessellateAndEmitROAM)->Arg(50)->Arg(4)->Arg(1)->ArgName("precision")->Unit(benchmark::kMillisecond);

void BM_EmitFullGrid(benchmark::State& state)
{
    TPatchField& field = Field(50);
    TAffineVectorList vertices;
    TIntegerList indices;
    TTexPointList texCoords;
    int64_t samples = 0;
    for (auto _ : state) {
        for (auto& patch : field.patches) {
            patch->BuildFullGrid(&vertices, &indices, &texCoords);
            samples += vertices.Count();
            benchmark::DoNotOptimize(indices.List());
            vertices.Flush();
            indices.Flush();
            texCoords.Flush();
        }
    }
    state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmitFullGrid)->Unit(benchmark::kMillisecond);

// The peer of both: every sample of every tile read once and written as a vertex and a texture point into arrays
// sized beforehand.
void BM_PlainSamplePass(benchmark::State& state)
{
    TPatchField& field = Field(50);
    constexpr int32_t w = kPatchSize + 1;
    std::vector<float> vertices(static_cast<size_t>(w * w * 3));
    std::vector<float> texCoords(static_cast<size_t>(w * w * 2));
    int64_t samples = 0;
    for (auto _ : state) {
        for (THeightData* tile : field.tiles) {
            int16_t** raster = tile->SmallIntRaster();
            float* v = vertices.data();
            float* t = texCoords.data();
            for (int32_t y = 0; y < w; ++y) {
                const int16_t* row = raster[y];
                for (int32_t x = 0; x < w; ++x) {
                    *v++ = float(x);
                    *v++ = float(y);
                    *v++ = float(row[x]);
                    *t++ = float(x);
                    *t++ = float(y);
                }
            }
            benchmark::DoNotOptimize(vertices.data());
            benchmark::DoNotOptimize(texCoords.data());
            benchmark::ClobberMemory();
            samples += int64_t{w} * w;
        }
    }
    state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainSamplePass)->Unit(benchmark::kMillisecond);

// ---- Frames on Mesa ----

// A 256 × 256 memory viewer over the 1024 × 1024 field, the camera above one corner looking across it; the peer's
// object draws the triangles the renderer drew in the frame before it was built.
struct TFrameSetup : TObject {
    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
    TGLStage* scene = new TGLStage(owner.get());
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = new TGLMemoryViewer(owner.get());
    test::TFunctionSource* source = new test::TFunctionSource(owner.get());
    TGLTerrainRenderer* terrain = nullptr;
    TGLDirectOpenGL* peer = nullptr;
    std::vector<TGLROAMPatch*> drawn;
    TAffineVectorList vertices;
    TTexPointList texCoords;
    TIntegerList indices;

    explicit TFrameSetup(int32_t precision)
    {
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->SetDepthOfView(1500);
        camera->SetFocalLength(25);
        camera->Position()->SetPoint(-50, -50, 40);
        camera->PointTo(PointMake(kField / 2, kField / 2, 0), VectorMake(0, 0, 1));
        viewer->SetWidth(256);
        viewer->SetHeight(256);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        viewer->Buffer()->SetLighting(false);
        viewer->Buffer()->SetFaceCulling(false);
        viewer->SetCamera(camera);
        source->height = FieldHeight;
        source->limit = kField;
        terrain = new TGLTerrainRenderer(owner.get());
        scene->Objects()->AddChild(terrain);
        terrain->SetHeightDataSource(source);
        terrain->SetTileSize(kPatchSize);
        terrain->SetCLODPrecision(precision);
        terrain->OnPatchPostRender = MakeMethod<&TFrameSetup::PatchesDrawn>(this);
        peer = new TGLDirectOpenGL(owner.get());
        scene->Objects()->AddChild(peer);
        peer->OnRender = MakeMethod<&TFrameSetup::DrawPeer>(this);
        peer->SetVisible(false);
        // Warm frames, then the last one's triangles kept for the peer while the store still holds them.
        for (int i = 0; i < 3; ++i)
            viewer->Render();
        Capture();
    }

    void PatchesDrawn(const TRenderContextInfo&, TList* patches)
    {
        drawn.clear();
        for (int i = 0; i < patches->Count(); ++i)
            drawn.push_back(static_cast<TGLROAMPatch*>(patches->Items(i)));
    }

    void Capture()
    {
        for (TGLROAMPatch* patch : drawn) {
            const int32_t base = vertices.Count();
            const int32_t texBase = texCoords.Count();
            patch->BuildROAMGeometry(&vertices, &indices, &texCoords);
            vertices.Translate(patch->VertexOffset(), base, vertices.Count() - base);
            const TAffineVector s = patch->TextureScale();
            const TAffineVector o = patch->TextureOffset();
            texCoords.ScaleAndTranslate(TTexPoint{s[0], s[1]}, TTexPoint{o[0], o[1]}, texBase,
                                        texCoords.Count() - texBase);
        }
    }

    // What a hand-written loop does for the same triangles: the terrain's matrix, two client arrays, one draw.
    void DrawPeer(TObject*, TRenderContextInfo&)
    {
        const float half = kPatchSize * 0.5f;
        glPushMatrix();
        glScalef(1, 1, 1.0f / 128);
        glTranslatef(-half, -half, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, vertices.List());
        glTexCoordPointer(2, GL_FLOAT, 0, texCoords.List());
        glDrawElements(GL_TRIANGLES, indices.Count(), GL_UNSIGNED_INT, indices.List());
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glPopMatrix();
    }
};

// Built for each frame benchmark and gone before the libraries finish.
std::unique_ptr<TFrameSetup> gFrames;

void MakeFrames(const benchmark::State& state)
{
    gFrames = std::make_unique<TFrameSetup>(static_cast<int32_t>(state.range(0)));
}

void FreeFrames(const benchmark::State&)
{
    gFrames.reset();
}

TFrameSetup& Frames()
{
    return *gFrames;
}

void FinishFrame(TFrameSetup& setup)
{
    setup.viewer->Render();
    TGLContext* context = setup.viewer->Buffer()->RenderingContext();
    context->Activate();
    glFinish();
    context->Deactivate();
}

void BM_TerrainFrame(benchmark::State& state)
{
    TFrameSetup& setup = Frames();
    setup.terrain->SetVisible(true);
    setup.peer->SetVisible(false);
    for (auto _ : state)
        FinishFrame(setup);
    state.counters["triangles"] = double(setup.terrain->LastTriangleCount());
    state.counters["patches"] = double(setup.drawn.size());
}
BENCHMARK(BM_TerrainFrame)
    ->Setup(MakeFrames)
    ->Teardown(FreeFrames)
    ->Arg(50)
    ->Arg(4)
    ->Arg(1)
    ->ArgName("precision")
    ->Unit(benchmark::kMillisecond);

void BM_TerrainFramePeer(benchmark::State& state)
{
    TFrameSetup& setup = Frames();
    setup.terrain->SetVisible(false);
    setup.peer->SetVisible(true);
    FinishFrame(setup);
    for (auto _ : state)
        FinishFrame(setup);
    state.counters["triangles"] = double(setup.indices.Count() / 3);
}
BENCHMARK(BM_TerrainFramePeer)
    ->Setup(MakeFrames)
    ->Teardown(FreeFrames)
    ->Arg(50)
    ->Arg(4)
    ->Arg(1)
    ->ArgName("precision")
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
