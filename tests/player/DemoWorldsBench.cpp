// A frame of each of the demo's worlds at 640 × 480 in a memory viewer (the cadencer stepped by 1/50 s, the scene
// progressed and drawn, the frame finished), beside the peer: a hand-written fixed-function loop on the same
// context drawing geometry of the same kind and size as the world, lit, fogged and blended as the world is.
#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace vx {
namespace {

// The memory viewer, the pixel readback and the peer's viewport and 2D projection share this size.
// The peer's frustum is fixed at 4:3 to match it, so a change of shape here needs a change there
// too.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr float kPi = 3.14159265358979f;

// The demo's project loaded as the player loads it, one world live and drawn by a memory viewer of the benchmark's
// size through the world's own camera, with the world's background and fog.
class TDemoBed {
public:
    // The world is made live before anything is taken from it: background, fog, camera and
    // cadencer all belong to that one world, so a bed stays with the world it was made for. The
    // render at the end comes before anyone asks for the rendering context, which Finish(),
    // Context() and Colours() all use.
    explicit TDemoBed(int world)
    {
        viewer_ = new TGLStageViewer(&owner_);
        project_ = TVelmarProject::CreateEx(&owner_, XPlayerNP, viewer_);
        project_->LoadFromFile(VX_DEMO_PROJECT, 0);
        project_->SwitchToWorld(world);
        TWorld& live = *project_->World()->World();
        memory_ = new TGLMemoryViewer(&owner_);
        memory_->SetWidth(kWidth);
        memory_->SetHeight(kHeight);
        const TGLStageBuffer& own = *live.SceneViewer()->Buffer();
        memory_->Buffer()->SetBackgroundColor(own.BackgroundColor());
        memory_->Buffer()->FogEnvironment()->Assign(own.FogEnvironment());
        memory_->Buffer()->SetFogEnable(own.FogEnable());
        memory_->SetCamera(live.MainCamera());
        cadencer_ = live.Cadencer();
        // World time now moves only where Frame() sets it, so a frame is the same step however
        // long the drawing took.
        cadencer_->SetMode(cmManual);
        cadencer_->SetTimeReference(cmExternal);
        cadencer_->SetEnabled(true);
        memory_->Render();
    }
    // The project goes while both viewers still exist; owner_, their owner, is destroyed only
    // after this body.
    ~TDemoBed() { delete project_; }

    void Frame()
    {
        ++frame_;
        // The time comes from the frame count and is not summed up, so no rounding gathers: frame
        // 1 is 0.02 s, frame 50 is 1 s.
        cadencer_->SetCurrentTime(frame_ / 50.0);
        cadencer_->Progress();
        memory_->Render();
        Finish();
    }
    // OpenGL may queue commands and return early. Waiting here puts the drawing itself into the
    // measured time, not just the issuing of it.
    void Finish() const
    {
        TGLContext* context = memory_->Buffer()->RenderingContext();
        context->Activate();
        glFinish();
        context->Deactivate();
    }
    TGLContext* Context() const { return memory_->Buffer()->RenderingContext(); }
    // The colours of the last frame: a frame of the world shows many, a blank one one.
    int Colours() const
    {
        // One 32-bit value holds the four bytes of a pixel, 307,200 in all, so two pixels that
        // differ only in alpha count as two colours.
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        TGLContext* context = Context();
        context->Activate();
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        context->Deactivate();
        return static_cast<int>(std::set<uint32_t>(pixels.begin(), pixels.end()).size());
    }

private:
    // Declared first, so it exists before the constructor makes the viewers and outlives the other
    // members.
    TComponent owner_{nullptr};
    TGLStageViewer* viewer_ = nullptr;
    TVelmarProject* project_ = nullptr;
    TGLMemoryViewer* memory_ = nullptr;
    TGLCadencer* cadencer_ = nullptr;
    int frame_ = 0;
};

void BM_DemoWorldFrame(benchmark::State& state)
{
    TDemoBed bed(static_cast<int>(state.range(0)));
    // One frame outside the timed loop gives Colours() something to judge. A world with fewer than
    // 20 colours is reported as an error, not timed.
    bed.Frame();
    if (bed.Colours() < 20)
        state.SkipWithError("the world's frame is blank");
    for (auto _ : state)
        bed.Frame();
    state.counters["colours"] = bed.Colours();
    state.SetLabel(state.range(0) == 0 ? "scene" : state.range(0) == 1 ? "interactive" : "terrain and physics");
}
// The arguments 0, 1 and 2 are the world numbers given to SwitchToWorld.
BENCHMARK(BM_DemoWorldFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// ---- The peer ----

void Sphere(float x, float y, float z, float radius, int slices, int stacks)
{
    // Each stack is one strip between two latitudes, from the lower pole to the upper along y.
    // With 6 stacks the first runs from -90 to -60 degrees.
    for (int j = 0; j < stacks; ++j) {
        const float a0 = kPi * (static_cast<float>(j) / stacks - 0.5f);
        const float a1 = kPi * (static_cast<float>(j + 1) / stacks - 0.5f);
        glBegin(GL_QUAD_STRIP);
        // The last step repeats the first meridian, which closes the strip and lets the texture
        // end at 1 instead of running back to 0.
        for (int i = 0; i <= slices; ++i) {
            const float b = 2 * kPi * static_cast<float>(i) / slices;
            for (const float a : {a1, a0}) {
                const float nx = std::cos(a) * std::cos(b), ny = std::sin(a), nz = std::cos(a) * std::sin(b);
                glNormal3f(nx, ny, nz);
                glTexCoord2f(static_cast<float>(i) / slices, a / kPi + 0.5f);
                glVertex3f(x + radius * nx, y + radius * ny, z + radius * nz);
            }
        }
        glEnd();
    }
}

// The last argument is half the edge: 0.4 gives a box 0.8 wide.
void Box(float x, float y, float z, float half)
{
    static const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    glBegin(GL_QUADS);
    for (const auto& n : faces) {
        // The face's normal also places it. For n = (1, 0, 0) the axes below come out as u = (0,
        // 1, 0) and v = (0, 0, 1), so with half 0.7 at the origin the first corner is (0.7, -0.7,
        // -0.7).
        glNormal3fv(n);
        // Two axes across the face.
        const float u[3] = {n[1] + n[2], n[0], 0};
        const float v[3] = {0, n[2], n[0] + n[1]};
        // The corners go round the face in order, as GL_QUADS needs; a zigzag order would fold the
        // quad over itself.
        for (const auto& [s, t] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
            glTexCoord2f(s * 0.5f + 0.5f, t * 0.5f + 0.5f);
            glVertex3f(x + half * (n[0] + s * u[0] + t * v[0]), y + half * (n[1] + s * u[1] + t * v[1]),
                       z + half * (n[2] + s * u[2] + t * v[2]));
        }
    }
    glEnd();
}

void Torus(float x, float y, float z, float major, float minor, int rings, int sides)
{
    for (int i = 0; i < rings; ++i) {
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= sides; ++j) {
            const float b = 2 * kPi * static_cast<float>(j) / sides;
            for (const int k : {i, i + 1}) {
                const float a = 2 * kPi * static_cast<float>(k) / rings;
                glNormal3f(std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b));
                glVertex3f(x + (major + minor * std::cos(b)) * std::cos(a), y + minor * std::sin(b),
                           z + (major + minor * std::cos(b)) * std::sin(a));
            }
        }
        glEnd();
    }
}

// A grid of cells × cells quads in the z = 0 plane, with a height wave.
void Grid(int cells, float size)
{
    // The grid is centred on the origin: 63 cells over 16 units are about 0.254 each, from -8 to
    // 8. The height depends on the grid indices alone, so neighbouring strips meet without gaps.
    const float step = size / cells;
    for (int j = 0; j < cells; ++j) {
        glBegin(GL_TRIANGLE_STRIP);
        for (int i = 0; i <= cells; ++i)
            for (const int k : {j, j + 1}) {
                glNormal3f(0, 0, 1);
                glVertex3f(i * step - size / 2, k * step - size / 2, 0.3f * std::sin(i * 0.4f) * std::cos(k * 0.3f));
            }
        glEnd();
    }
}

// Screen-facing blended quads of a texture: particles, glyphs, GUI pieces, in pixels when drawn in 2D.
void Quads(int count, float size, float spread)
{
    glBegin(GL_QUADS);
    for (int i = 0; i < count; ++i) {
        // The remainders scatter the quads the same way on every run. With a spread of 600, quad
        // 100 would land at about (131, 317).
        const float x = std::fmod(i * 7.31f, spread), y = std::fmod(i * 3.17f, spread);
        glTexCoord2f(0, 0);
        glVertex2f(x, y);
        glTexCoord2f(1, 0);
        glVertex2f(x + size, y);
        glTexCoord2f(1, 1);
        glVertex2f(x + size, y + size);
        glTexCoord2f(0, 1);
        glVertex2f(x, y + size);
    }
    glEnd();
}

class TPeer {
public:
    explicit TPeer(TGLContext* context) : context_(context)
    {
        context_->Activate();
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        std::vector<uint32_t> texels(64 * 64);
        // Squares of 8 × 8 texels: the first term is the square's column, i / 512 its row. Texel 8
        // gives 1 + 0, the second colour; texel 520 gives 1 + 1, the first again.
        for (int i = 0; i < 64 * 64; ++i)
            texels[static_cast<size_t>(i)] = ((i % 64) / 8 + i / 512) % 2 == 0 ? 0xFFE02020u : 0xFFF0F0F0u;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        // Only level 0 is uploaded. The default minifying filter expects mipmaps, and without them
        // the texture would count as incomplete and not be applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        context_->Deactivate();
    }
    // The texture can be deleted only with its context current, so the peer must go before the bed
    // that owns the context.
    ~TPeer()
    {
        context_->Activate();
        glDeleteTextures(1, &texture_);
        context_->Deactivate();
    }

    void Frame(int world, int frame)
    {
        context_->Activate();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.2f, 0.3f, 0.4f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // 0.8 by 0.6 at the near plane is 4:3 like the viewport. The far plane at 400 leaves room
        // for the sky sphere of radius 200 around a centre 10 away.
        glFrustum(-0.4, 0.4, -0.3, 0.3, 1, 400);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Vertices are turned first and moved back afterwards, so the scene spins in place, one
        // degree a frame.
        glTranslatef(0, 0, -10);
        glRotatef(static_cast<float>(frame), 0, 1, 0);
        // Hud() leaves depth test and lighting off at the end of a frame, so they are set again
        // each time.
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_NORMALIZE);
        if (world == 0)
            SceneWorld(frame);
        else if (world == 1)
            InteractiveWorld();
        else
            TerrainWorld();
        Hud(world == 1 ? 100 : 90);
        glFinish();
        context_->Deactivate();
    }

private:
    void SceneWorld(int frame)
    {
        // The sky dome first, without depth, then the fogged solids, then the fire and the flare blended.
        glDepthMask(GL_FALSE);
        glDisable(GL_LIGHTING);
        Sphere(0, 0, 0, 200, 12, 6);
        glEnable(GL_LIGHTING);
        glDepthMask(GL_TRUE);
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        // Fog grows from 6 to 30 units from the eye: at the scene's middle, 10 away, a solid keeps
        // 20/24 of its own colour. The sky is drawn before fog is on, since at its distance it
        // would be nothing but fog.
        glFogf(GL_FOG_START, 6);
        glFogf(GL_FOG_END, 30);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture_);
        Box(0, 0, 0, 0.7f);
        // An orbit of radius 2 at 0.025 radians a frame, about 251 frames a round.
        Sphere(2 * std::cos(frame * 0.025f), 0, 2 * std::sin(frame * 0.025f), 0.45f, 32, 24);
        glDisable(GL_TEXTURE_2D);
        Torus(-1.2f, -0.6f, 2.4f, 0.6f, 0.15f, 25, 15);
        Sphere(1.5f, -0.2f, -2.2f, 0.35f, 16, 4);
        Box(-2.4f, 1.4f, -1.0f, 0.1f);
        Box(-2.4f, 0.8f, -1.0f, 0.25f);
        glDisable(GL_FOG);
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        // Light is added to what is there, so the quads need no sorting. Depth writing is off so
        // they don't hide one another, while the depth test still lets the solids hide them.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glDepthMask(GL_FALSE);
        glEnable(GL_TEXTURE_2D);
        Quads(256, 0.35f, 0.5f);
        glDisable(GL_TEXTURE_2D);
        Quads(80, 0.6f, 2.0f);
        // glClear obeys the depth mask: left off, the next frame would keep this frame's depths.
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    // Only the ground, as no key or click reaches the world in the benchmark and nothing gets
    // built.
    static void InteractiveWorld()
    {
        glBegin(GL_QUADS);
        glNormal3f(0, 1, 0);
        glVertex3f(-5, -1, -5);
        glVertex3f(5, -1, -5);
        glVertex3f(5, -1, 5);
        glVertex3f(-5, -1, 5);
        glEnd();
    }
    static void TerrainWorld()
    {
        // Tips the grid's z axis up and towards the eye, so the terrain is seen from above.
        glRotatef(-60, 1, 0, 0);
        Grid(63, 16);
        // Centres at x = -1.5, -0.5 and 0.5; a height equal to the half edge stands each box on z
        // = 0, as the radius does for the balls below.
        for (int i = 0; i < 3; ++i)
            Box(-1.5f + i, 0.5f, 0.4f, 0.4f);
        Sphere(0, 0, 0.5f, 0.5f, 16, 16);
        Sphere(-0.8f, -1.7f, 0.5f, 0.5f, 16, 16);
    }
    // The caption's glyphs (and the interactive world's panel) as textured blended quads in pixels.
    void Hud(int glyphs)
    {
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom and top are swapped, so y runs down from the top edge, one unit a pixel.
        glOrtho(0, kWidth, kHeight, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture_);
        // At most 100 quads are asked for, so y stays below 322 and x below 608, all within the
        // window.
        Quads(glyphs, 8, 600);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
    }

    TGLContext* context_;
    GLuint texture_ = 0;
};

void BM_DemoWorldFramePeer(benchmark::State& state)
{
    // The same memory context as the world's frame, made by a bed of that world.
    TDemoBed bed(static_cast<int>(state.range(0)));
    // Declared after the bed and so destroyed before it, while the context still exists.
    TPeer peer(bed.Context());
    int frame = 0;
    for (auto _ : state)
        peer.Frame(static_cast<int>(state.range(0)), ++frame);
    state.SetLabel(state.range(0) == 0 ? "scene" : state.range(0) == 1 ? "interactive" : "terrain and physics");
}
BENCHMARK(BM_DemoWorldFramePeer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
