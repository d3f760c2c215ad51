// The post effect's presets on a 1920 × 1080 buffer beside copying it; a holder pass and a post-blur pass at
// 1024 × 1024 beside the same copies, binds and quads made directly; the advanced blur's kernel at 256 × 256 beside
// the same kernel over a plain array; and a projected-textures frame with four emitters over a 10,000-triangle
// grid beside a hand-written GL loop drawing the same passes with the same state.
#include "engine/base/GLContext.h"
#include "engine/base/GLState.h"
#include "engine/effects/GLBlur.h"
#include "engine/effects/GLCustomShader.h"
#include "engine/effects/GLPostEffects.h"
#include "engine/effects/GLProjectedTextures.h"
#include "engine/effects/GLSLPostBlurShader.h"
#include "rtl/System.h"
#include "rtl/graphics/Graphics.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace vx {
namespace {

// Times engine passes against peers that do comparable work by hand, so the difference between two
// results shows what the engine adds. GL benchmarks first create a TContextBed, which makes an
// off-screen context current; being declared first, it is destroyed last, after the objects that
// use the context. They run one pass or create their resources before the timed loop, and end each
// iteration with glFinish, since GL may otherwise return before the work is done. The preset and
// blur kernel benchmarks work on pixels in memory and need no context.
class TContextBed {
public:
    explicit TContextBed(int size)
    {
        context_.reset(GLContextManager->CreateContext());
        // Asked for before the context is created, as the depth buffer belongs to what is created;
        // the projected-textures frames rely on depth testing.
        context_->SetDepthBits(24);
        context_->CreateMemoryContext(0, size, size, 1);
        context_->Activate();
        glViewport(0, 0, size, size);
    }
    // Runs before the context_ member is destroyed, so the context is released from the thread
    // first and deleted afterwards.
    ~TContextBed() { context_->Deactivate(); }

private:
    std::unique_ptr<TGLContext> context_;
};

// ---- Presets ----

TGLPostEffectBuffer FullHD()
{
    TGLPostEffectBuffer buffer(1920u * 1080u);
    // The casts keep the low 8 bits, which gives a repeatable pattern: entry 1000 becomes 232,
    // 125, 7, 255.
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = {static_cast<GLubyte>(i), static_cast<GLubyte>(i >> 3), static_cast<GLubyte>(i >> 7), 255};
    return buffer;
}

// Presets change the buffer in place, so the frame is restored before each run. Without that, a
// second negative would work on the output of the first. The restoring copy is kept out of the
// time by pausing the timer.
void BM_PresetOnFullHD(benchmark::State& state)
{
    TGLPostEffect effect(nullptr);
    const TGLPostEffectBuffer frame = FullHD();
    TRenderContextInfo rci;
    rci.viewPortSize = {1920, 1080};
    // Fixes the start of the random sequence, so presets that draw random numbers see the same one
    // in each run. It is set before the loop, and later iterations continue the sequence.
    RandSeed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        effect.MutableBuffer() = frame;
        state.ResumeTiming();
        switch (state.range(0)) {
        case pepGray:
            effect.ApplyGray();
            break;
        case pepNegative:
            effect.ApplyNegative();
            break;
        case pepDistort:
            effect.ApplyDistort();
            break;
        case pepNoise:
            effect.ApplyNoise();
            break;
        case pepNightVision:
            effect.ApplyNightVision();
            break;
        // Takes pepBlur and also any preset without a case above, so a newly registered preset
        // needs its own case or it will time the blur.
        default:
            effect.ApplyBlur(rci);
            break;
        }
        benchmark::DoNotOptimize(effect.Buffer().data());
    }
}
BENCHMARK(BM_PresetOnFullHD)
    ->ArgName("preset")
    ->Arg(pepGray)
    ->Arg(pepNegative)
    ->Arg(pepDistort)
    ->Arg(pepNoise)
    ->Arg(pepNightVision)
    ->Arg(pepBlur);

// The peer: one copy of the same buffer.
void BM_CopyFullHD(benchmark::State& state)
{
    const TGLPostEffectBuffer frame = FullHD();
    // Allocated at full size before the loop, so the time holds the copy and no allocation.
    TGLPostEffectBuffer target(frame.size());
    for (auto _ : state) {
        std::memcpy(target.data(), frame.data(), frame.size() * sizeof(TGLPostEffectColor));
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler assume that memory is read here, so it cannot drop the copy as
        // unused.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyFullHD);

// ---- Holder passes ----

// A post shader that only samples the copy: the pass is the holder's own work.
class TPlainPostShader : public TGLShader, public IGLPostShader {
    VX_CLASS(TPlainPostShader, TGLShader)
public:
    using TGLShader::TGLShader;
    // Binds to whichever texture unit is active. This is the bind that BM_HolderPassDirect repeats
    // just before its quad.
    void BindTempTexture(TGLTextureHandle& TempTexture, GLenum TextureTarget) override
    {
        glBindTexture(TextureTarget, TempTexture.Handle());
    }
    TGLTextureTarget RequiredTextureTarget() const override { return ttTexture2d; }

protected:
    void DoApply(TRenderContextInfo&, TObject*) override {}
    // False asks for no further pass, so the shader accounts for one quad per render.
    bool DoUnApply(TRenderContextInfo&) override { return false; }
};

void BM_HolderPass(benchmark::State& state)
{
    TContextBed bed(1024);
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    rci.viewPortSize = {1024, 1024};
    TPlainPostShader shader(nullptr);
    TGLPostShaderHolder holder(nullptr);
    holder.Shaders()->Add()->SetShader(&shader);
    // An untimed pass absorbs any setup done on first use, and the glFinish after it keeps that
    // work from spilling into the first iteration.
    holder.DoRender(rci, true, false);
    glFinish();
    for (auto _ : state) {
        holder.DoRender(rci, true, false);
        glFinish();
    }
}
BENCHMARK(BM_HolderPass)->Unit(benchmark::kMicrosecond);

// The peer: the same copy, bind and quad.
void BM_HolderPassDirect(benchmark::State& state)
{
    TContextBed bed(1024);
    GLuint name = 0;
    glGenTextures(1, &name);
    const TGLSize size{1024, 1024};
    // Storage is created once here; the loop then only copies the screen into it.
    InitTexture(name, size);
    glFinish();
    for (auto _ : state) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, name);
        CopyScreentoTexture(size);
        // Repeats a bind that is already in force on purpose: the first serves the copy, and this
        // one matches the shader's BindTempTexture.
        glBindTexture(GL_TEXTURE_2D, name);
        DrawTexturedScreenQuad5(size);
        glDisable(GL_TEXTURE_2D);
        glFinish();
    }
    glDeleteTextures(1, &name);
}
BENCHMARK(BM_HolderPassDirect)->Unit(benchmark::kMicrosecond);

void BM_PostBlurPass(benchmark::State& state)
{
    TContextBed bed(1024);
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    rci.viewPortSize = {1024, 1024};
    TGLSLPostBlurShader shader(nullptr);
    TGLPostShaderHolder holder(nullptr);
    // Rectangle textures are addressed in pixels, 0 to 1024 here, and not 0 to 1. The direct peer
    // must use the same target for the two times to be comparable.
    holder.SetTempTextureTarget(ttTextureRect);
    holder.Shaders()->Add()->SetShader(&shader);
    holder.DoRender(rci, true, false);
    glFinish();
    for (auto _ : state) {
        holder.DoRender(rci, true, false);
        glFinish();
    }
}
BENCHMARK(BM_PostBlurPass)->Unit(benchmark::kMicrosecond);

// The peer: the blur's own program, its uniforms set by location, the copy and the quad.
void BM_PostBlurPassDirect(benchmark::State& state)
{
    TContextBed bed(1024);
    // Supplies the source texts of the two programs and is not applied, so both benchmarks run the
    // same shader code.
    TGLSLPostBlurShader texts(nullptr);
    const auto compile = [](GLenum type, const std::string& text) {
        const GLuint shader = glCreateShader(type);
        const char* source = text.c_str();
        // A null length array means the text ends at its zero byte. GL copies the source during
        // the call, so the pointer need not outlive it.
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, texts.VertexProgram()->Code()->Text()));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, texts.FragmentProgram()->Code()->Text()));
    glLinkProgram(program);
    // Locations exist only once the program is linked. They are looked up outside the loop, so the
    // time covers setting the uniforms and not finding them.
    const GLint threshold = glGetUniformLocation(program, "threshold");
    const GLint extents = glGetUniformLocation(program, "ScreenExtents");
    const GLint image = glGetUniformLocation(program, "Image");
    GLuint name = 0;
    glGenTextures(1, &name);
    const TGLSize size{1024, 1024};
    InitTexture(name, size, GL_TEXTURE_RECTANGLE);
    glFinish();
    for (auto _ : state) {
        glEnable(GL_TEXTURE_RECTANGLE);
        glUseProgram(program);
        // glUniform calls act on the program in use, so they must follow glUseProgram.
        glUniform1f(threshold, 0.1f);
        glUniform2f(extents, 1024, 1024);
        glBindTexture(GL_TEXTURE_RECTANGLE, name);
        CopyScreentoTexture(size, GL_TEXTURE_RECTANGLE);
        // The copy went through unit 0, but the program samples from unit 2, so the texture is
        // bound there too. The sampler uniform takes the unit number 2, not the texture name.
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_RECTANGLE, name);
        glUniform1i(image, 2);
        // Back to unit 0, so that the next iteration's enable, bind and copy reach the same unit.
        glActiveTexture(GL_TEXTURE0);
        DrawTexturedScreenQuad5(size);
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(0);
        glDisable(GL_TEXTURE_RECTANGLE);
        glFinish();
    }
    glDeleteTextures(1, &name);
    glDeleteProgram(program);
}
BENCHMARK(BM_PostBlurPassDirect)->Unit(benchmark::kMicrosecond);

// ---- Advanced blur kernel ----

std::unique_ptr<TGLBitmap32> Noise256()
{
    auto bitmap = std::make_unique<TGLBitmap32>();
    bitmap->SetWidth(256);
    bitmap->SetHeight(256);
    // A fixed pattern despite the name, with sums and products cut to 8 bits: x 200, y 100 gives r
    // 220 (1500 mod 256), g 172 and b 44 (300 mod 256).
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            bitmap->ScanLine(y)[x] = TGLPixel32{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x ^ y),
                                                static_cast<uint8_t>(y * 3), 255};
    return bitmap;
}

void BM_BlurImage256(benchmark::State& state)
{
    TGLBlur blur(nullptr);
    auto bitmap = Noise256();
    for (auto _ : state) {
        // The bitmap is not restored between iterations, so each blur works on the previous
        // result. The plain-array peer does the same.
        blur.BlurImage(0, bitmap.get());
        benchmark::DoNotOptimize(bitmap->Data());
    }
}
BENCHMARK(BM_BlurImage256)->Unit(benchmark::kMicrosecond);

// The peer: the same in-place kernel written over a plain array.
void BM_BlurKernelPlainArray(benchmark::State& state)
{
    auto source = Noise256();
    std::vector<TGLPixel32> pixels(source->Data(), source->Data() + 256 * 256);
    const int w = 256, h = 256;
    for (auto _ : state) {
        // Rows 0, 1, 254 and 255 are left out, so the samples two rows up and down stay inside the
        // array without a test.
        for (int y = 2; y <= h - 3; ++y) {
            for (int x = 0; x < w; ++x) {
                float s[3] = {0, 0, 0};
                const auto add = [&](const TGLPixel32& p) {
                    s[0] += p.r;
                    s[1] += p.g;
                    s[2] += p.b;
                };
                // A reference into the array being blurred: pixels above and to the left already
                // hold this pass's results when they are sampled.
                TGLPixel32& p = pixels[y * w + x];
                add(p);
                // Without the test, a sample past the left or right edge would land in the
                // neighbouring row. The weight is not adjusted for skipped samples, so edges
                // darken: at x 0 seven samples of 100 give 86.
                for (int dx : {-1, 1, -2, 2})
                    if (x + dx >= 0 && x + dx < w)
                        add(pixels[y * w + x + dx]);
                for (int dy : {-1, 1, -2, 2})
                    add(pixels[(y + dy) * w + x]);
                uint8_t* c[3] = {&p.r, &p.g, &p.b};
                // Nine samples of 100 sum to 900, and 900 × 1.1 × 0.1111 rounds to 110, so a pass
                // brightens slightly. Nine of 255 would give 280, which is why the result is
                // capped before the cast. Alpha is left as it was.
                for (int k = 0; k < 3; ++k)
                    *c[k] =
                        static_cast<uint8_t>(std::min<int64_t>(Round(static_cast<double>(s[k] * 1.1f * 0.1111f)), 255));
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_BlurKernelPlainArray)->Unit(benchmark::kMicrosecond);

// ---- Projected textures ----

constexpr int kGrid = 71; // 71 × 71 quads: 10,082 triangles

// Covers -2 to 2 on x and y in the plane z 0, each quad split along its diagonal into two
// triangles that run counter-clockwise seen from +z. Both frame benchmarks draw through it, so
// their vertex work is the same.
void DrawGrid()
{
    glBegin(GL_TRIANGLES);
    const float step = 4.0f / kGrid;
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            const float x = -2 + i * step, y = -2 + j * step;
            glNormal3f(0, 0, 1);
            glVertex3f(x, y, 0);
            glVertex3f(x + step, y, 0);
            glVertex3f(x + step, y + step, 0);
            glVertex3f(x, y, 0);
            glVertex3f(x + step, y + step, 0);
            glVertex3f(x, y + step, 0);
        }
    glEnd();
}

class TGrid : public TGLBaseSceneObject {
    VX_CLASS(TGrid, TGLBaseSceneObject)
public:
    // osDirectDraw makes BuildList run at each drawing in place of a stored display list, as the
    // peer's direct calls do.
    explicit TGrid(TComponent* AOwner) : TGLBaseSceneObject(AOwner) { SetObjectStyle(TGLObjectStyles{osDirectDraw}); }
    void BuildList(TRenderContextInfo&) override { DrawGrid(); }
};

void FillChecker(TGLTexture* texture)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(64, 64);
    for (int y = 0; y < 64; y += 8)
        for (int x = 0; x < 64; x += 8) {
            // Squares are 8 pixels wide and alternate: the one at (0, 0) is black, the one at (8,
            // 0) white.
            bitmap.Canvas()->Brush()->SetColor(((x + y) / 8) % 2 ? clWhite : clBlack);
            bitmap.Canvas()->FillRect(TRect{x, y, x + 8, y + 8});
        }
    // Must come before the cast below, which relies on the image being a TGLPictureImage.
    texture->SetImageClassName("TGLPersistentImage");
    static_cast<TGLPictureImage*>(texture->Image())->Picture()->Assign(&bitmap);
    texture->SetTextureMode(tmModulate);
    texture->SetDisabled(false);
}

// Puts the eye at z 5, where the frustum spans -2.5 to 2.5 on the grid's plane, so the whole grid
// is visible and fills 80 percent of each axis. Leaves the modelview matrix selected, which the
// frames' push and pop calls need.
void SetView()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -5);
    glEnable(GL_DEPTH_TEST);
}

void BM_ProjectedTexturesFrame(benchmark::State& state)
{
    TContextBed bed(512);
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    rci.viewPortSize = {512, 512};
    TGLProjectedTextures projector(nullptr);
    projector.AddChild(new TGrid(&projector));
    std::vector<std::unique_ptr<TGLTextureEmitter>> emitters;
    for (int i = 0; i < 4; ++i) {
        emitters.push_back(std::make_unique<TGLTextureEmitter>(nullptr));
        // The emitters stand at x -1.5, -0.5, 0.5 and 1.5, at z 3 between the eye and the grid.
        emitters.back()->Position()->SetPoint(-1.5f + i, 0, 3);
        FillChecker(emitters.back()->Material()->Texture());
        projector.Emitters()->AddEmitter(emitters.back().get());
    }
    SetView();
    const auto frame = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The second true includes the children; the grid is one, and without it there would be
        // nothing to project on.
        projector.DoRender(rci, true, true);
        glFinish();
    };
    frame();
    for (auto _ : state)
        frame();
}
BENCHMARK(BM_ProjectedTexturesFrame)->Unit(benchmark::kMillisecond);

// The peer: the normal drawing, then per emitter the blending, its texture and projection matrix and the grid again.
void BM_ProjectedTexturesDirect(benchmark::State& state)
{
    TContextBed bed(512);
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    std::vector<std::unique_ptr<TGLTextureEmitter>> emitters;
    std::vector<GLuint> names;
    for (int i = 0; i < 4; ++i) {
        emitters.push_back(std::make_unique<TGLTextureEmitter>(nullptr));
        emitters.back()->Position()->SetPoint(-1.5f + i, 0, 3);
        FillChecker(emitters.back()->Material()->Texture());
        // Asking for the handle needs the context made current above; doing it here keeps the
        // texture's creation out of the frames.
        names.push_back(emitters.back()->Material()->Texture()->Handle());
    }
    SetView();
    static constexpr GLfloat planes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    static constexpr GLenum coordinates[4] = {GL_S, GL_T, GL_R, GL_Q};
    static constexpr GLenum generations[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    const auto frame = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPushMatrix();
        DrawGrid();
        glPopMatrix();
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        // GL multiplies an eye plane by the inverse of the modelview matrix in force at this call.
        // With the view loaded, identity planes therefore yield world positions: vertex (1, 2, 0)
        // gets (1, 2, 0, 1), although its eye z is -5.
        for (int c = 0; c < 4; ++c) {
            glTexGeni(coordinates[c], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
            glTexGenfv(coordinates[c], GL_EYE_PLANE, planes[c]);
        }
        glDisable(GL_LIGHTING);
        // The grid is drawn again at exactly the same depth, so the default GL_LESS would reject
        // each emitter's pass.
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        for (GLenum g : generations)
            glEnable(g);
        for (size_t i = 0; i < emitters.size(); ++i) {
            // The result is the old colour times (1 + texel): black leaves it alone, white doubles
            // it up to the limit of 1, and 0.4 under a texel of 0.5 becomes 0.6.
            glBlendFunc(GL_DST_COLOR, GL_ONE);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, names[i]);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            emitters[i]->LoadProjectionTextureMatrix();
            glPushMatrix();
            DrawGrid();
            glPopMatrix();
            glDisable(GL_TEXTURE_2D);
        }
        glBlendFunc(GL_ONE, GL_ZERO);
        for (GLenum g : generations)
            glDisable(g);
        // glPopAttrib does not restore matrices, so the last emitter's texture matrix has to be
        // cleared by hand.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPopAttrib();
        glFinish();
    };
    frame();
    for (auto _ : state)
        frame();
}
BENCHMARK(BM_ProjectedTexturesDirect)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
