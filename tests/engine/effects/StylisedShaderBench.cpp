// A four-line combiner program beside the same glActiveTexture and glTexEnv calls made directly; and 512 × 512
// frames of a 10,000-triangle mesh through the cel and hidden-line shaders beside hand-written GL loops drawing
// the same passes with the same state.
#include "engine/base/GLContext.h"
#include "engine/base/GLState.h"
#include "engine/effects/GLCelShader.h"
#include "engine/effects/GLHiddenLineShader.h"
#include "engine/effects/GLTextureCombiners.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace vx {
namespace {

// Times four workloads, each driven once through the engine and once by plain GL calls, so that
// the engine's overhead can be read off as the difference between the two. Each benchmark first
// builds a 512 × 512 memory context and keeps it current while it runs; shaders, meshes and state
// caches are declared after it and so are destroyed before it is deactivated. The frame benchmarks
// share StartFrame and TMesh, which gives both sides the same initial state and geometry, and they
// end each frame with glFinish. A change to a shader's passes or to a program line has to be
// repeated in its peer, or the two no longer measure the same work.
class TContextBed {
public:
    TContextBed()
    {
        context_.reset(GLContextManager->CreateContext());
        // Depth bits are requested before the context is created, since the frames rely on a depth
        // buffer.
        context_->SetDepthBits(24);
        context_->CreateMemoryContext(0, 512, 512, 1);
        context_->Activate();
    }
    // The body runs before the members are destroyed, so the context is deactivated first and
    // freed afterwards.
    ~TContextBed() { context_->Deactivate(); }

private:
    std::unique_ptr<TGLContext> context_;
};

const char* const kProgram = "tex0 := tex * col;\r\n"
                             "tex1 := tex0 + tex1;\r\n"
                             "tex1.a := ~col.a;\r\n"
                             "tex2 := interpolate(tex, tex1, col.a);\r\n";

void BM_CombinerProgram(benchmark::State& state)
{
    TContextBed bed;
    // The program text is passed again on each iteration, so handling the text is part of the
    // measured time.
    for (auto _ : state)
        ApplyCombinerProgram(kProgram);
}
BENCHMARK(BM_CombinerProgram);

void SetArgument(GLenum source, GLenum operand, GLint sourceValue, GLint operandValue)
{
    // The arguments go through the float call, unlike the modes set with glTexEnvi. GL's
    // enumerants here are far below 2^24, so the conversion to float loses nothing.
    glTexEnvf(GL_TEXTURE_ENV, source, static_cast<GLfloat>(sourceValue));
    glTexEnvf(GL_TEXTURE_ENV, operand, static_cast<GLfloat>(operandValue));
}

// The peer: the calls the program makes, without parsing or error checks.
void BM_CombinerCallsDirectly(benchmark::State& state)
{
    TContextBed bed;
    for (auto _ : state) {
        // First line, tex0 := tex * col: unit 0 multiplies its own texture by the primary colour.
        glActiveTexture(GL_TEXTURE0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
        SetArgument(GL_SOURCE0_RGB, GL_OPERAND0_RGB, GL_TEXTURE, GL_SRC_COLOR);
        SetArgument(GL_SOURCE1_RGB, GL_OPERAND1_RGB, GL_PRIMARY_COLOR, GL_SRC_COLOR);
        // Each program line ends by selecting unit 0 again, so the doubled glActiveTexture calls
        // belong to the sequence being compared and should not be merged.
        glActiveTexture(GL_TEXTURE0);
        glActiveTexture(GL_TEXTURE1);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        // Second line: seen from unit 1, tex0 is the result of the previous unit and tex1 is the
        // unit's own texture.
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_ADD);
        SetArgument(GL_SOURCE0_RGB, GL_OPERAND0_RGB, GL_PREVIOUS, GL_SRC_COLOR);
        SetArgument(GL_SOURCE1_RGB, GL_OPERAND1_RGB, GL_TEXTURE, GL_SRC_COLOR);
        glActiveTexture(GL_TEXTURE0);
        glActiveTexture(GL_TEXTURE1);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        // Third line: only the alpha combiner changes, so the colour sum set up on unit 1 stays.
        // The ~ becomes the one-minus-alpha operand.
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
        SetArgument(GL_SOURCE0_ALPHA, GL_OPERAND0_ALPHA, GL_PRIMARY_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
        glActiveTexture(GL_TEXTURE2);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        // Fourth line: GL_INTERPOLATE gives arg0 * arg2 + arg1 * (1 - arg2), so a primary alpha of
        // 1 selects the texture and 0 selects the result of unit 1.
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
        SetArgument(GL_SOURCE0_RGB, GL_OPERAND0_RGB, GL_TEXTURE, GL_SRC_COLOR);
        SetArgument(GL_SOURCE1_RGB, GL_OPERAND1_RGB, GL_PREVIOUS, GL_SRC_COLOR);
        SetArgument(GL_SOURCE2_RGB, GL_OPERAND2_RGB, GL_PRIMARY_COLOR, GL_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
    }
}
BENCHMARK(BM_CombinerCallsDirectly);

// A sphere of 100 × 50 quads, 10,000 triangles, as client arrays of positions and normals.
class TMesh {
public:
    TMesh()
    {
        const int slices = 100, stacks = 50;
        auto vertex = [&](int i, int j) {
            // theta runs from the +y pole down to the -y pole and phi once round the axis. For i =
            // 25 and j = 25 both are a right angle, which gives the normal (1, 0, 0).
            const double theta = std::numbers::pi * j / stacks, phi = 2 * std::numbers::pi * i / slices;
            const float n[3] = {static_cast<float>(std::sin(theta) * std::sin(phi)),
                                static_cast<float>(std::cos(theta)),
                                static_cast<float>(std::sin(theta) * std::cos(phi))};
            // The normal has length 1, so scaling it gives a sphere of radius 0.8, which fits
            // inside the -1 to 1 clip volume of identity matrices.
            for (float c : n) {
                normals_.push_back(c);
                positions_.push_back(c * 0.8f);
            }
        };
        // Two triangles per quad, with no sharing of vertices: 100 * 50 * 6 = 30,000 vertices. The
        // corners run counterclockwise seen from outside; reversing them would swap the faces that
        // the culling passes draw.
        for (int j = 0; j < stacks; ++j)
            for (int i = 0; i < slices; ++i)
                for (auto [di, dj] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}})
                    vertex(i + di, j + dj);
    }
    void Draw() const
    {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        // Both arrays are tightly packed and read from client memory during glDrawArrays, so the
        // vectors must stay unchanged while drawing.
        glVertexPointer(3, GL_FLOAT, 0, positions_.data());
        glNormalPointer(GL_FLOAT, 0, normals_.data());
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(positions_.size() / 3));
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }

private:
    std::vector<float> positions_;
    std::vector<float> normals_;
};

void StartFrame()
{
    // The depth buffer has to be cleared too: the next frame draws the same geometry at the same
    // depths, which GL's default less-than test would reject.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
}

void FrameThrough(TGLShader& shader, const TMesh& mesh, TRenderContextInfo& rci)
{
    StartFrame();
    shader.Apply(rci, nullptr);
    // UnApply returns true while the shader wants another pass, so the mesh is drawn at least once
    // and then once more for each further pass.
    do
        mesh.Draw();
    while (shader.UnApply(rci));
    // Waits until GL has finished, so that the time covers the rendering and not just the issuing
    // of commands.
    glFinish();
}

void BM_CelFrame(benchmark::State& state)
{
    TContextBed bed;
    TMesh mesh;
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    TGLCelShader shader(nullptr);
    // No stream loads this shader, so Loaded is called by hand before the first frame.
    shader.Loaded();
    for (auto _ : state)
        FrameThrough(shader, mesh, rci);
}
BENCHMARK(BM_CelFrame)->Unit(benchmark::kMillisecond);

// The peer: the cel passes written out, on the shader's own program and ramp texture.
void BM_CelFrameByHand(benchmark::State& state)
{
    TContextBed bed;
    TMesh mesh;
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    TGLCelShader shader(nullptr);
    shader.Loaded();
    // One frame goes through the shader before its handles are read, outside the timed loop, so
    // the loop can use an existing program and texture.
    FrameThrough(shader, mesh, rci);
    const GLuint program = shader.VertexProgramHandle();
    const GLuint texture = shader.ShadeTexture()->Handle();
    for (auto _ : state) {
        StartFrame();
        // Saves the groups the two passes change. The texture binding and environment mode are not
        // among them, so they outlast glPopAttrib and are simply set again in each frame.
        glPushAttrib(GL_HINT_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT |
                     GL_LINE_BIT | GL_CURRENT_BIT);
        glDisable(GL_LIGHTING);
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
        GLfloat light[4];
        // GL returns the light position in eye coordinates; it is handed to the vertex program as
        // local parameter 0.
        glGetLightfv(GL_LIGHT0, GL_POSITION, light);
        glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, light);
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        mesh.Draw();
        // The outline pass: front faces are culled and the remaining back faces are drawn as black
        // lines, 3 wide and smoothed by blending.
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_CULL_FACE);
        glPolygonMode(GL_BACK, GL_LINE);
        glCullFace(GL_FRONT);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Less-or-equal lets lines through where their depth equals that left by the filled pass;
        // the default less-than would drop them.
        glDepthFunc(GL_LEQUAL);
        glColor4f(0, 0, 0, 1);
        glLineWidth(3);
        mesh.Draw();
        glPopAttrib();
        glFinish();
    }
}
BENCHMARK(BM_CelFrameByHand)->Unit(benchmark::kMillisecond);

void BM_HiddenLineFrame(benchmark::State& state)
{
    TContextBed bed;
    TMesh mesh;
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    TGLHiddenLineShader shader(nullptr);
    // The peer passes the same pattern to glLineStipple, so the two must change together.
    shader.BackLine()->SetPattern(61680);
    for (auto _ : state)
        FrameThrough(shader, mesh, rci);
}
BENCHMARK(BM_HiddenLineFrame)->Unit(benchmark::kMillisecond);

// The peer: the two hidden-line passes written out.
void BM_HiddenLineFrameByHand(benchmark::State& state)
{
    TContextBed bed;
    TMesh mesh;
    for (auto _ : state) {
        StartFrame();
        glPushAttrib(GL_HINT_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_POLYGON_BIT |
                     GL_LINE_BIT | GL_CURRENT_BIT);
        glDisable(GL_LIGHTING);
        // First pass: only back faces, drawn as stippled lines.
        glLineWidth(2);
        glColor4f(0.2f, 0.2f, 0.2f, 1);
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 61680);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glPolygonMode(GL_BACK, GL_LINE);
        glEnable(GL_POLYGON_OFFSET_LINE);
        // Positive factors push these lines slightly away from the viewer, so that lines at the
        // same place in the next pass win the depth test.
        glPolygonOffset(1, 2);
        mesh.Draw();
        glLineWidth(2);
        glColor4f(0.2f, 0.2f, 0.2f, 1);
        glDisable(GL_LINE_STIPPLE);
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_BLEND);
        // Second pass: front faces as solid lines, at their true depth because the offset is
        // switched off again.
        glPolygonMode(GL_FRONT, GL_LINE);
        glCullFace(GL_BACK);
        glDisable(GL_POLYGON_OFFSET_LINE);
        mesh.Draw();
        glPopAttrib();
        glFinish();
    }
}
BENCHMARK(BM_HiddenLineFrameByHand)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
