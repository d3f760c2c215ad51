// The skies, each beside a peer doing the same work in the same run:
// - a frame of the earth sky dome at 48 × 24 (its sky model worked out per vertex every frame) on Mesa, beside a
//   hand-written loop drawing the same strips and fans with the same colours and states, in the same scene;
// - a frame of 20,000 stars beside a loop drawing the same points in the same batches;
// - loading a catalogue of 100,000 stars beside adding as many stars through Stars.Add with fixed values;
// - freeing a dome with those stars beside freeing as many stars outside any collection.
#include "engine/terrain/GLSkydome.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "rtl/System.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// One run of the sky model as the dome drew it, or one batch of stars.
struct TRun {
    GLenum mode;
    float pointSize;
    std::vector<TVector> vertices;
    std::vector<TColorVector> colors;
};

// A 256 × 256 memory viewer at the origin looking towards the sun's azimuth, with the sky under test and the peer,
// an object that draws captured runs with the dome's own states.
struct TSkySetup : TObject {
    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
    TGLStage* scene = new TGLStage(owner.get());
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = new TGLMemoryViewer(owner.get());
    TGLSkyDome* sky = nullptr;
    TGLDirectOpenGL* peer = nullptr;
    std::vector<TRun> runs;
    float farScale = 0.95f;
    bool points = false;

    explicit TSkySetup(bool earth)
    {
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->SetDepthOfView(1000);
        camera->SetFocalLength(20);
        camera->Direction()->SetVector(1, 0, 0.3f);
        camera->Up()->SetVector(0, 0, 1);
        viewer->SetWidth(256);
        viewer->SetHeight(256);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        viewer->SetCamera(camera);
        if (earth) {
            auto* dome = new TGLEarthSkyDome(owner.get());
            dome->SetSunElevation(20);
            sky = dome;
            scene->Objects()->AddChild(sky);
            dome->GenerateDome([this](GLenum mode, const TVector* v, const TColorVector* c, int count) {
                runs.push_back({mode, 1, std::vector<TVector>(v, v + count), std::vector<TColorVector>(c, c + count)});
            });
        } else {
            sky = new TGLSkyDome(owner.get());
            sky->Bands()->Clear();
            RandSeed = 12;
            sky->Stars()->AddRandomStars(20000, TVector3b{128, 128, 128}, TVector3b{255, 255, 255}, 0, 5);
            scene->Objects()->AddChild(sky);
            farScale = 0.9f;
            points = true;
            CaptureStars();
        }
        peer = new TGLDirectOpenGL(owner.get());
        scene->Objects()->AddChild(peer);
        peer->OnRender = MakeMethod<&TSkySetup::DrawPeer>(this);
        peer->SetVisible(false);
        viewer->Render();
    }

    // The stars in the batches the dome draws them in: a new point size where the size code asks for one.
    void CaptureStars()
    {
        TSkyDomeStars* stars = sky->Stars();
        float size = 0;
        for (int i = 0; i < stars->Count(); ++i) {
            const TSkyDomeStar* star = stars->Items(i);
            const int64_t n = Round((4.5 - static_cast<double>(star->Magnitude())) * 10);
            const float wanted = n > 15 ? static_cast<float>(static_cast<double>(n) * 0.1) : 1.5f;
            if (runs.empty() || wanted != size) {
                runs.push_back({GL_POINTS, wanted, {}, {}});
                size = wanted;
            }
            const float dec = DegToRad(star->Dec());
            const float ra = DegToRad(star->RA());
            runs.back().vertices.push_back(
                {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec), 1});
            runs.back().colors.push_back(ConvertWinColor(star->Color(), 1));
        }
    }

    // What a hand-written loop does for the same geometry: the same disabled states, depth writes and scale, the
    // runs drawn from memory.
    void DrawPeer(TObject*, TRenderContextInfo& rci)
    {
        glPushMatrix();
        glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_FOG);
        glDisable(GL_CULL_FACE);
        glDisable(GL_ALPHA_TEST);
        glDepthMask(GL_FALSE);
        glPolygonMode(GL_FRONT, GL_FILL);
        const float f = farScale * rci.rcci.farClippingDistance;
        glScalef(f, f, f);
        if (points) {
            glPushAttrib(GL_ENABLE_BIT);
            glEnable(GL_POINT_SMOOTH);
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_NOTEQUAL, 0);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        }
        for (const TRun& run : runs) {
            if (points)
                glPointSize(run.pointSize);
            glBegin(run.mode);
            for (size_t i = 0; i < run.vertices.size(); ++i) {
                glColor4fv(run.colors[i].data());
                glVertex4fv(run.vertices[i].data());
            }
            glEnd();
        }
        if (points) {
            glPointSize(1);
            glPopAttrib();
            glAlphaFunc(GL_GREATER, 0);
        }
        glDepthMask(GL_TRUE);
        glPopAttrib();
        glPopMatrix();
    }

    void Frame()
    {
        viewer->Render();
        TGLContext* context = viewer->Buffer()->RenderingContext();
        context->Activate();
        glFinish();
        context->Deactivate();
    }
};

std::unique_ptr<TSkySetup> gSky;

void MakeEarth(const benchmark::State&)
{
    gSky = std::make_unique<TSkySetup>(true);
}
void MakeStars(const benchmark::State&)
{
    gSky = std::make_unique<TSkySetup>(false);
}
void FreeSky(const benchmark::State&)
{
    gSky.reset();
}

void RunFrames(benchmark::State& state, bool peer)
{
    gSky->sky->SetVisible(!peer);
    gSky->peer->SetVisible(peer);
    for (auto _ : state)
        gSky->Frame();
    int64_t vertices = 0;
    for (const TRun& run : gSky->runs)
        vertices += static_cast<int64_t>(run.vertices.size());
    state.counters["vertices"] = double(vertices);
}

void BM_EarthDomeFrame(benchmark::State& state)
{
    RunFrames(state, false);
}
BENCHMARK(BM_EarthDomeFrame)->Setup(MakeEarth)->Teardown(FreeSky)->Unit(benchmark::kMicrosecond);

void BM_EarthDomePeerFrame(benchmark::State& state)
{
    RunFrames(state, true);
}
BENCHMARK(BM_EarthDomePeerFrame)->Setup(MakeEarth)->Teardown(FreeSky)->Unit(benchmark::kMicrosecond);

void BM_StarsFrame(benchmark::State& state)
{
    RunFrames(state, false);
}
BENCHMARK(BM_StarsFrame)->Setup(MakeStars)->Teardown(FreeSky)->Unit(benchmark::kMicrosecond);

void BM_StarsPeerFrame(benchmark::State& state)
{
    RunFrames(state, true);
}
BENCHMARK(BM_StarsPeerFrame)->Setup(MakeStars)->Teardown(FreeSky)->Unit(benchmark::kMicrosecond);

// ---- The catalogue ----

constexpr int kCatalogueStars = 100000;

// A catalogue of records over the whole sky and every colour, written once.
const std::string& CatalogueFile()
{
    static TTempFolder folder("vx_sky_bench");
    static const std::string file = [] {
        const std::string name = (folder.Path() / "catalogue.stars").string();
        std::vector<uint8_t> bytes;
        bytes.reserve(kCatalogueStars * 6);
        uint32_t noise = 99;
        for (int i = 0; i < kCatalogueStars; ++i) {
            noise = noise * 1103515245u + 12345u;
            const auto ra = static_cast<uint16_t>(noise % 36000);
            const auto dec = static_cast<uint16_t>(static_cast<int16_t>((noise >> 8) % 18000) - 9000);
            bytes.insert(bytes.end(), {static_cast<uint8_t>(ra), static_cast<uint8_t>(ra >> 8),
                                       static_cast<uint8_t>(dec), static_cast<uint8_t>(dec >> 8),
                                       static_cast<uint8_t>(noise >> 16), static_cast<uint8_t>((noise >> 24) % 70)});
        }
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return name;
    }();
    return file;
}

void BM_LoadStarsFile(benchmark::State& state)
{
    const std::string& file = CatalogueFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto dome = std::make_unique<TGLSkyDome>(nullptr);
        state.ResumeTiming();
        dome->Stars()->LoadStarsFile(file);
        benchmark::DoNotOptimize(dome->Stars()->Items(kCatalogueStars - 1));
        state.PauseTiming();
        dome.reset();
        state.ResumeTiming();
    }
    state.counters["stars/s"] =
        benchmark::Counter(double(state.iterations()) * kCatalogueStars, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadStarsFile)->Unit(benchmark::kMillisecond);

void BM_StarsAdd(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto dome = std::make_unique<TGLSkyDome>(nullptr);
        state.ResumeTiming();
        TSkyDomeStars* stars = dome->Stars();
        for (int i = 0; i < kCatalogueStars; ++i) {
            TSkyDomeStar* star = stars->Add();
            star->SetRA(12.5f);
            star->SetDec(-30);
            star->SetMagnitude(3.2f);
            star->SetColor(0x80C0FF);
        }
        benchmark::DoNotOptimize(stars->Items(kCatalogueStars - 1));
        state.PauseTiming();
        dome.reset();
        state.ResumeTiming();
    }
    state.counters["stars/s"] =
        benchmark::Counter(double(state.iterations()) * kCatalogueStars, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StarsAdd)->Unit(benchmark::kMillisecond);

// Freeing a dome with the catalogue's 100,000 stars, beside freeing as many stars that belong to no collection.
void BM_FreeDomeWithCatalogue(benchmark::State& state)
{
    const std::string& file = CatalogueFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto dome = std::make_unique<TGLSkyDome>(nullptr);
        dome->Stars()->LoadStarsFile(file);
        state.ResumeTiming();
        dome.reset();
    }
    state.counters["stars/s"] =
        benchmark::Counter(double(state.iterations()) * kCatalogueStars, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FreeDomeWithCatalogue)->Unit(benchmark::kMillisecond);

void BM_FreeLooseStarsPeer(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<TSkyDomeStar>> stars;
        stars.reserve(kCatalogueStars);
        for (int i = 0; i < kCatalogueStars; ++i)
            stars.push_back(std::make_unique<TSkyDomeStar>(nullptr));
        state.ResumeTiming();
        while (!stars.empty())
            stars.pop_back();
    }
    state.counters["stars/s"] =
        benchmark::Counter(double(state.iterations()) * kCatalogueStars, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FreeLooseStarsPeer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
