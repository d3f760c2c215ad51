// The post effect's presets on small buffers, what it reads and draws (through the GL stub), and the post shader
// holder: its item checks, free notification, passes, texture copies and the name of its frame copy.
#include "engine/effects/GLPostEffects.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/System.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TGLStub;

// Gives a braced list of colours the buffer's type. A bare braced list cannot be compared inside
// EXPECT_EQ, so the expected frames go through here.
TGLPostEffectBuffer Pixels(std::initializer_list<TGLPostEffectColor> pixels)
{
    return TGLPostEffectBuffer(pixels);
}

TEST(PostEffect, GrayAndNegativeOnSmallBuffers)
{
    TGLPostEffect effect(nullptr);
    // The three alphas differ from each other and from the colours, so a preset that touched or
    // mixed up alpha would show. The first pixel gives 3 + 11.8 + 3.3 = 18.1, hence 18 in all
    // three channels.
    effect.MutableBuffer() = Pixels({{10, 20, 30, 77}, {255, 0, 0, 9}, {255, 255, 255, 0}});
    effect.ApplyGray();
    // 76.5 rounds to the even neighbour.
    EXPECT_EQ(effect.Buffer(), Pixels({{18, 18, 18, 77}, {76, 76, 76, 9}, {255, 255, 255, 0}}));

    const TGLPostEffectBuffer frame = Pixels({{1, 2, 3, 4}, {200, 100, 0, 255}});
    effect.MutableBuffer() = frame;
    // Each channel c becomes 255 - c and alpha stays: {200, 100, 0, 255} turns into {55, 155, 255,
    // 255}. Applying it twice must therefore give back the frame exactly, which is checked next.
    effect.ApplyNegative();
    EXPECT_EQ(effect.Buffer(), Pixels({{254, 253, 252, 4}, {55, 155, 255, 255}}));
    effect.ApplyNegative();
    EXPECT_EQ(effect.Buffer(), frame);

    effect.MutableBuffer().clear();
    // An empty buffer must come through each of these presets without a change and without a draw
    // from the random generator. ApplyBlur cannot join the list, because it also takes the render
    // context and so has another member pointer type.
    for (auto apply : {&TGLPostEffect::ApplyGray, &TGLPostEffect::ApplyNegative, &TGLPostEffect::ApplyDistort,
                       &TGLPostEffect::ApplyNoise, &TGLPostEffect::ApplyNightVision}) {
        // RandSeed is the global state behind Random. An equal value afterwards shows that no
        // number was drawn.
        const uint32_t seed = RandSeed;
        (effect.*apply)();
        EXPECT_TRUE(effect.Buffer().empty());
        EXPECT_EQ(RandSeed, seed);
    }
}

// A 3-pixel-wide frame: R holds one bright pixel at row 4, column 1; G marks the two rows at either end.
TGLPostEffectBuffer BlurFrame(int rows)
{
    // The constant alpha of 33 lets the blur test see that alpha is left out of the averaging.
    TGLPostEffectBuffer b(static_cast<size_t>(3 * rows), TGLPostEffectColor{0, 0, 0, 33});
    for (int i = 0; i < 3 * rows; ++i)
        if (i / 3 < 2 || i / 3 >= rows - 2)
            b[i].G = 200;
    // Pixel 13 is row 4, column 1 (3 × 4 + 1). It exists from five rows on; a four-row buffer ends
    // at index 11, so without the check this would write past the end.
    if (rows > 4)
        b[13].R = 250;
    return b;
}

// Gray and negative go several pixels at a time: every colour through every path gives the plain path's bytes.
TEST(PostEffect, PackedGrayAndNegativeEqualThePlainFormulaForEveryColour)
{
    // The buffer is held by reference, so the assignments below change the effect's own pixels and
    // the presets work on them directly.
    TGLPostEffect effect(nullptr);
    TGLPostEffectBuffer& buffer = effect.MutableBuffer();
    // One extra pixel so that the last goes through the one-at-a-time loop.
    buffer.resize((1u << 24) + 1);
    // The low three bytes of i run through the 2^24 colours once each, and the extra pixel at i =
    // 2^24 wraps round to black. Alpha takes i × 7 cut to a byte, so neighbouring pixels have
    // different alphas.
    for (uint32_t i = 0; i < buffer.size(); ++i)
        buffer[i] = {GLubyte(i), GLubyte(i >> 8), GLubyte(i >> 16), GLubyte(i * 7)};
    // A copy and not a reference: the presets overwrite the buffer in place, and both formulas
    // below need the untouched input.
    const TGLPostEffectBuffer frame = buffer;
    effect.ApplyGray();
    // Differences are counted and checked once after the loop, so a broken formula gives a single
    // failure and not millions of messages.
    size_t wrong = 0;
    for (size_t i = 0; i < buffer.size(); ++i) {
        const TGLPostEffectColor& f = frame[i];
        // nearbyint follows the current rounding mode, by default to the nearest even number on
        // ties. The packed code has to agree with that on ties such as 76.5, which gives 76.
        const auto v = GLubyte(std::nearbyint(f.R * 0.3f + f.G * 0.59f + f.B * 0.11f));
        wrong += buffer[i] != TGLPostEffectColor{v, v, v, f.A};
    }
    EXPECT_EQ(wrong, 0u);
    // Each narrower way the processor has gives the widest way's bytes.
    const TGLPostEffectBuffer widest = buffer;
    // GrayPostEffectPixels takes the width as an argument, so the narrower paths can be run on a
    // processor for which ApplyGray would pick a wider one.
    for (TPostEffectWidth width : {TPostEffectWidth::Plain, TPostEffectWidth::Sse2, TPostEffectWidth::Avx2}) {
        // A width the processor lacks is skipped, since running its instructions would stop the
        // test program with an illegal instruction.
        if (!PostEffectWidthAvailable(width))
            continue;
        // Each width starts again from the original frame. Gray applied to an already gray buffer
        // would hardly test the weights, as the three channels would be equal.
        buffer = frame;
        GrayPostEffectPixels(buffer.data(), buffer.size(), width);
        EXPECT_TRUE(buffer == widest) << "width " << int(width);
    }
    buffer = frame;
    effect.ApplyNegative();
    wrong = 0;
    for (size_t i = 0; i < buffer.size(); ++i) {
        const TGLPostEffectColor& f = frame[i];
        wrong += buffer[i] != TGLPostEffectColor{GLubyte(255 - f.R), GLubyte(255 - f.G), GLubyte(255 - f.B), f.A};
    }
    EXPECT_EQ(wrong, 0u);
    // The hand-made pixels again, now inside the packed part.
    buffer = Pixels({{10, 20, 30, 77}, {255, 0, 0, 9}, {0, 0, 255, 1}, {3, 3, 3, 3}, {1, 1, 1, 1}});
    // Pixel 0 has three different channels and pixels 1 and 2 a single full one, so a swapped
    // weight for red or blue shows up here: red gives 76 and blue 28.
    effect.ApplyGray();
    EXPECT_EQ(buffer[0], (TGLPostEffectColor{18, 18, 18, 77}));
    EXPECT_EQ(buffer[1], (TGLPostEffectColor{76, 76, 76, 9}));
    EXPECT_EQ(buffer[2], (TGLPostEffectColor{28, 28, 28, 1})); // 28.05
}

TEST(PostEffect, BlurKeepsTwoRowsAtEitherEndAndUsesNeighboursAlreadyBlurred)
{
    TGLPostEffect effect(nullptr);
    TRenderContextInfo rci;
    // The blur takes the row length and the number of rows from the viewport, so its size has to
    // match the buffer: 3 × 4 pixels here and 3 × 8 below.
    rci.viewPortSize = {3, 4};
    effect.MutableBuffer() = BlurFrame(4);
    effect.ApplyBlur(rci);
    EXPECT_EQ(effect.Buffer(), BlurFrame(4)) << "four rows: nothing";

    rci.viewPortSize = {3, 8};
    const TGLPostEffectBuffer before = BlurFrame(8);
    effect.MutableBuffer() = before;
    effect.ApplyBlur(rci);
    const TGLPostEffectBuffer& after = effect.Buffer();
    // Indices 0 to 5 and 18 to 23 are the two first and two last of eight rows. The blur reaches
    // two rows up and down, so for the rows between them the samples i - 6 and i + 6 stay within 0
    // to 23.
    for (int i : {0, 1, 2, 3, 4, 5, 18, 19, 20, 21, 22, 23})
        EXPECT_EQ(after[i], before[i]) << i;
    // Samples i - 2, i, i + 2, i - 6, i + 6, those below i already blurred.
    EXPECT_EQ(after[7].R, 50); // (0 + 0 + 0 + 0 + 250) / 5
    // Pixel 8 samples 6, 8, 10, 2 and 14, all without red. The offsets of 2 count along the buffer
    // and not within a row: pixel 7 in row 2 samples pixel 5, the last of row 1.
    EXPECT_EQ(after[8].R, 0);
    EXPECT_EQ(after[9].R, 10);  // (50 + 0 + 0 + 0 + 0) / 5
    EXPECT_EQ(after[11].R, 52); // (10 + 0 + 250 + 0 + 0) / 5
    // The sum is 352, and 352 / 5 = 70.4 is stored as 70. Had the blur read from an untouched
    // copy, pixels 11 and 7 would add nothing and the result would be 50.
    EXPECT_EQ(after[13].R, 70); // (52 + 250 + 0 + 50 + 0) / 5
    for (const TGLPostEffectColor& c : after)
        EXPECT_EQ(c.A, 33);
}

// The draws of Random(range) that count calls make from seed.
std::vector<int> Draws(uint32_t seed, int range, int count)
{
    // The global seed is put back before returning, so a test can work out the expected draws
    // without shifting the generator for the code it checks.
    const uint32_t saved = RandSeed;
    RandSeed = seed;
    std::vector<int> draws;
    for (int i = 0; i < count; ++i)
        draws.push_back(Random(range));
    RandSeed = saved;
    return draws;
}

// Gives the seed left after count draws. The presets use other ranges than the 2 used here (75 for
// noise, 20 for night vision), so the comparison relies on a draw moving the seed on by the same
// step whatever its range.
uint32_t SeedAfter(uint32_t seed, int count)
{
    const uint32_t saved = RandSeed;
    RandSeed = seed;
    for (int i = 0; i < count; ++i)
        Random(2);
    const uint32_t after = RandSeed;
    RandSeed = saved;
    return after;
}

TEST(PostEffect, RandomPresetsRepeatWithTheSeedAndDrawOncePerPixel)
{
    TGLPostEffect effect(nullptr);
    TGLPostEffectBuffer frame;
    // Red holds the pixel's own index, so after distorting it tells where a pixel came from. Green
    // is a constant 100 to make the noise factor readable, and blue runs down from 255.
    for (int i = 0; i < 40; ++i)
        frame.push_back({static_cast<GLubyte>(i), 100, static_cast<GLubyte>(255 - i), 5});
    for (auto apply : {&TGLPostEffect::ApplyDistort, &TGLPostEffect::ApplyNoise, &TGLPostEffect::ApplyNightVision}) {
        // The same seed and the same frame are set before both runs, since a preset changes the
        // two of them.
        RandSeed = 4321;
        effect.MutableBuffer() = frame;
        (effect.*apply)();
        const TGLPostEffectBuffer first = effect.Buffer();
        // Forty pixels must take exactly forty draws, no matter which values come up. A preset
        // that skipped a draw for some pixels would leave another seed.
        EXPECT_EQ(RandSeed, SeedAfter(4321, 40));
        RandSeed = 4321;
        effect.MutableBuffer() = frame;
        (effect.*apply)();
        EXPECT_EQ(effect.Buffer(), first);
        for (const TGLPostEffectColor& c : first)
            EXPECT_EQ(c.A, 5);
    }

    // Noise: a channel of 100 becomes 100 × (r / 100 + 0.25) = r + 25, within [0.25 c, c] for every channel.
    RandSeed = 99;
    effect.MutableBuffer() = frame;
    effect.ApplyNoise();
    // Repeats the draws ApplyNoise made from seed 99. They run from 0 to 74, so the factor lies
    // between 0.25 and 0.99; a draw of 40 gives 100 × 0.65 = 65.
    const std::vector<int> r = Draws(99, 75, 40);
    for (int i = 0; i < 40; ++i) {
        const TGLPostEffectColor& c = effect.Buffer()[i];
        EXPECT_EQ(c.G, r[i] + 25) << i;
        // The half allows for rounding to a whole byte: red 1 has a lower bound of 0.25, yet may
        // be stored as 0.
        EXPECT_GE(c.R, frame[i].R * 0.25 - 0.5);
        EXPECT_LE(c.R, frame[i].R);
        EXPECT_GE(c.B, frame[i].B * 0.25 - 0.5);
        EXPECT_LE(c.B, frame[i].B);
    }

    // Distort: each pixel takes a pixel at most four to its right (or one already taken from further left).
    RandSeed = 7;
    effect.MutableBuffer() = frame;
    effect.ApplyDistort();
    // Red is the source index, so the bound is the index four to the right, held at the last
    // pixel: pixel 10 may show at most 14 and pixel 38 at most 39. There is no lower bound,
    // because a pixel may pass on what an earlier one has taken.
    for (int i = 0; i < 40; ++i)
        EXPECT_LE(effect.Buffer()[i].R, std::min(i + 4, 39)) << i;
}

TEST(PostEffect, NightVisionSamplesPixelsItHasAlreadyChanged)
{
    TGLPostEffect effect(nullptr);
    // Black: L = 60, so (Round(15), Round(38.4), Round(7.04)); from that pixel again L = 87.69: (22, 55, 10).
    const TGLPostEffectColor once{15, 38, 7, 1};
    // The result of the formula applied to its own output. It differs clearly from a single
    // application, which makes it visible whether a changed or an unchanged pixel was sampled.
    const TGLPostEffectColor twice{22, 55, 10, 1};
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        RandSeed = seed;
        effect.MutableBuffer() = Pixels({{0, 0, 0, 1}, {0, 0, 0, 1}});
        effect.ApplyNightVision();
        // One draw is made per pixel, so the second draw belongs to the second pixel. From 0 to 9
        // it samples the first pixel, which is already {15, 38, 7}; from 10 to 19 it samples one
        // that is still black.
        const int second = Draws(seed, 20, 2)[1];
        EXPECT_EQ(effect.Buffer()[0], once);
        EXPECT_EQ(effect.Buffer()[1], second <= 9 ? twice : once) << "draw " << second;
    }
}

// Counts its drawings.
class TProbeChild : public TGLBaseSceneObject {
    VX_CLASS(TProbeChild, TGLBaseSceneObject)
public:
    explicit TProbeChild(TComponent* AOwner) : TGLBaseSceneObject(AOwner) {}
    // Does not call the base method, so drawing the probe adds no GL calls to the stub's log; the
    // calls counted there come from the object under test.
    void DoRender(TRenderContextInfo&, bool, bool) override { ++drawings; }
    int drawings = 0;
};

// A context without a window or driver. Creating and destroying just switch the valid flag, which
// is enough for texture handles to be given names through the stub.
class TFakeContext : public TGLContext {
    VX_CLASS(TFakeContext, TGLContext)
public:
    // The context has to be destroyed here: once the base destructor runs, a virtual call no
    // longer reaches DoDestroyContext of this class.
    ~TFakeContext() override
    {
        if (IsValid())
            DestroyContext();
    }
    bool IsValid() const override { return valid; }
    void SwapBuffers() override {}
    std::uintptr_t RenderOutputDevice() const override { return 0; }
    bool valid = false;

protected:
    void DoActivate() override {}
    void DoDeactivate() override {}
    void DoCreateContext(std::uintptr_t) override { valid = true; }
    void DoCreateMemoryContext(std::uintptr_t, int, int, int) override { valid = true; }
    void DoShareLists(TGLContext*) override {}
    void DoDestroyContext() override { valid = false; }
};

// Counts up over the whole test program, so a name is neither 0 nor repeated, and a texture that
// was made anew can be told from one that was kept.
GLuint gNextName = 40;
// Put in place of glGenTextures through an untyped pointer, so its parameters have to match the GL
// function exactly; the compiler cannot check them.
void GenTextures(GLsizei count, GLuint* names)
{
    for (GLsizei i = 0; i < count; ++i)
        names[i] = gNextName++;
}

// The GL stub with a context current, so that handles get names.
class PostCalls : public ::testing::Test {
protected:
    PostCalls()
    {
        // The replacement has to be in place before the first texture handle is allocated. The log
        // is cleared last, so that calls made while setting up do not count in the tests.
        stub.Override("glGenTextures", reinterpret_cast<void*>(&GenTextures));
        context.CreateContext(0);
        context.Activate();
        rci.viewPortSize = {4, 3};
        stub.Clear();
    }
    ~PostCalls() override { context.Deactivate(); }

    // Members are destroyed in reverse order, so the stub declared first outlives the context and
    // is still there while that one is destroyed.
    TGLStub stub;
    TFakeContext context;
    TRenderContextInfo rci;
};

TEST_F(PostCalls, EffectReadsAndDrawsOnlyForARealPassButAlwaysRendersTheChildren)
{
    TGLPostEffect effect(nullptr);
    auto* child = new TProbeChild(&effect);
    effect.AddChild(child);
    struct TCase {
        TGLPostEffectPreset preset;
        bool ignoreMaterials;
        TDrawState drawState;
        bool reads;
    };
    // The first three cases each break one condition: no preset, ignored materials, picking. The
    // last two show that rendering and printing both count as real passes.
    const TCase cases[] = {
        {pepNone, false, dsRendering, false}, {pepGray, true, dsRendering, false}, {pepGray, false, dsPicking, false},
        {pepGray, false, dsRendering, true},  {pepBlur, false, dsPrinting, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.preset));
        effect.SetPreset(c.preset);
        rci.ignoreMaterials = c.ignoreMaterials;
        rci.drawState = c.drawState;
        stub.Clear();
        // The child's count is taken before each case, as the same probe serves all of them.
        const int drawings = child->drawings;
        effect.DoRender(rci, true, true);
        EXPECT_EQ(child->drawings, drawings + 1);
        EXPECT_EQ(stub.Count("glReadPixels"), c.reads ? 1 : 0);
        EXPECT_EQ(stub.Count("glDrawPixels"), c.reads ? 1 : 0);
        if (c.reads) {
            // Reading must come before any other GL call, from the viewport's lower left corner
            // over its full 4 × 3 pixels. The stub logs a pointer argument as "ptr", so the
            // address itself is not compared.
            EXPECT_EQ(stub.Calls().front(),
                      TGLStub::Call("glReadPixels", 0, 0, 4, 3, GL_RGBA, GL_UNSIGNED_BYTE, "ptr"));
            EXPECT_EQ(effect.Buffer().size(), 12u);
        }
        effect.DoRender(rci, true, false);
        EXPECT_EQ(child->drawings, drawings + 1) << "children only when asked";
    }
}

TEST_F(PostCalls, CustomEffectChangesTheBufferThatIsDrawn)
{
    TGLPostEffect effect(nullptr);
    effect.SetPreset(pepCustom);
    struct TListener : TObject {
        void Change(TObject* Sender, TRenderContextInfo& r, TGLPostEffectBuffer& buffer)
        {
            sender = Sender;
            rci = &r;
            size = buffer.size();
            // The handler gets the buffer by reference. This write must show both in what is drawn
            // and in effect.Buffer() afterwards.
            buffer[0].R = 9;
        }
        TObject* sender = nullptr;
        TRenderContextInfo* rci = nullptr;
        size_t size = 0;
    } listener;
    effect.DoRender(rci, true, true);
    EXPECT_EQ(stub.Count("glDrawPixels"), 1) << "without an event the frame goes back as read";
    effect.OnCustomEffect = MakeMethod<&TListener::Change>(&listener);
    effect.DoRender(rci, true, true);
    EXPECT_EQ(listener.sender, &effect);
    EXPECT_EQ(listener.rci, &rci);
    EXPECT_EQ(listener.size, 12u);
    EXPECT_EQ(effect.Buffer()[0].R, 9);
}

// A post shader of one pass sampling the given target; it logs its passes.
class TTestPostShader : public TGLShader, public IGLPostShader {
    VX_CLASS(TTestPostShader, TGLShader)
public:
    explicit TTestPostShader(TComponent* AOwner, TGLTextureTarget target = ttTexture2d)
        : TGLShader(AOwner), target_(target)
    {}
    void BindTempTexture(TGLTextureHandle& TempTexture, GLenum TextureTarget) override
    {
        // Logs the texture name and the target as plain numbers, so the test can tell which
        // texture was handed over; GL_TEXTURE_2D appears as 3553.
        log.push_back(Name() + " bind " + std::to_string(TempTexture.Handle()) + " " + std::to_string(TextureTarget));
    }
    TGLTextureTarget RequiredTextureTarget() const override { return target_; }
    std::vector<std::string> log;
    int passes = 1;

protected:
    void DoApply(TRenderContextInfo&, TObject* Sender) override
    {
        log.push_back(Name() + (Sender != nullptr ? " apply" : " apply nil"));
        // Starts the pass count afresh for each application, so the same shader can be rendered
        // again in a later frame.
        pass_ = 0;
    }
    // True asks for another pass. With passes = 2 the first call gives 1 < 2, true, and the second
    // 2 < 2, false; with passes = 1 the first call already ends it.
    bool DoUnApply(TRenderContextInfo&) override { return ++pass_ < passes; }

private:
    TGLTextureTarget target_;
    int pass_ = 0;
};

// A shader without the post-shader interface.
class TPlainShader : public TGLShader {
    VX_CLASS(TPlainShader, TGLShader)
public:
    using TGLShader::TGLShader;

protected:
    void DoApply(TRenderContextInfo&, TObject*) override {}
    bool DoUnApply(TRenderContextInfo&) override { return false; }
};

TEST_F(PostCalls, HolderRunsEachEnabledShaderOverACopyOfTheFrameAndSkipsDisabledOnes)
{
    TGLPostShaderHolder holder(nullptr);
    TTestPostShader a(nullptr), off(nullptr), b(nullptr);
    a.SetName("A");
    off.SetName("Off");
    b.SetName("B");
    b.passes = 2;
    // The disabled shader stands between the two enabled ones, so the holder has to step over it
    // and go on, not stop at it.
    off.SetEnabled(false);
    for (TGLShader* s : std::initializer_list<TGLShader*>{&a, &off, &b})
        holder.Shaders()->Add()->SetShader(s);
    auto* child = new TProbeChild(&holder);
    holder.AddChild(child);

    holder.DoRender(rci, true, true);
    const GLuint name = holder.TempTexture()->Handle();
    EXPECT_NE(name, 0u);
    // The image is allocated once, while the frame is copied into it again before each pass. In
    // that way a pass sees what the passes before it have drawn.
    EXPECT_EQ(stub.Count("glCopyTexImage2D"), 1);
    // A: one pass; B: two.
    EXPECT_EQ(stub.Count("glCopyTexSubImage2D"), 3);
    EXPECT_EQ(stub.Count("glBegin"), 3);
    EXPECT_EQ(a.log, (std::vector<std::string>{"A apply", "A bind " + std::to_string(name) + " 3553"}));
    // One entry more than A's log, for the second pass.
    EXPECT_EQ(b.log.size(), 3u);
    EXPECT_TRUE(off.log.empty());
    EXPECT_EQ(child->drawings, 1);
    for (const std::string& call : stub.Calls())
        EXPECT_NE(call, TGLStub::Call("glBindTexture", GL_TEXTURE_2D, 0)) << "never the default texture";

    // Same size: no new image; another size: a new one first.
    stub.Clear();
    holder.DoRender(rci, true, false);
    EXPECT_EQ(stub.Count("glCopyTexImage2D"), 0);
    EXPECT_EQ(holder.TempTexture()->Handle(), name) << "one name for the holder's life";
    // The texture image has to fit the viewport, so a new size needs new storage. The handle stays
    // the same; its image is replaced.
    rci.viewPortSize = {8, 6};
    stub.Clear();
    holder.DoRender(rci, true, false);
    ASSERT_EQ(stub.Count("glCopyTexImage2D"), 1);
    const auto init = std::find(stub.Calls().begin(), stub.Calls().end(),
                                TGLStub::Call("glCopyTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 8, 6, 0));
    const auto copy = std::find(stub.Calls().begin(), stub.Calls().end(),
                                TGLStub::Call("glCopyTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 0, 0, 8, 6));
    // Storage must be allocated at the new size before the copy, or the 8 × 6 copy would run over
    // the old 4 × 3 image. Had the first call other arguments, init would be the end and this
    // would fail.
    EXPECT_LT(init, copy);

    // Picking, design state and ignored materials copy nothing.
    for (int i = 0; i < 2; ++i) {
        stub.Clear();
        rci.drawState = i == 0 ? dsPicking : dsRendering;
        rci.ignoreMaterials = i == 1;
        holder.DoRender(rci, true, true);
        EXPECT_EQ(stub.Count("glCopyTexSubImage2D"), 0);
    }
    // One drawing from the first frame and one from each of these two. The two frames between them
    // were rendered without children.
    EXPECT_EQ(child->drawings, 3);
}

TEST_F(PostCalls, AnItemWithoutShaderFailsTheAssertion)
{
    TGLPostShaderHolder holder(nullptr);
    holder.Shaders()->Add();
    // Compares just the start of the message, so whatever follows it does not matter.
    EXPECT_EQ(ErrorOf([&] { holder.DoRender(rci, true, true); }).rfind("Assertion failure", 0), 0u);
}

TEST(PostShaderHolder, RefusedShadersLeaveTheItemAsItWas)
{
    TGLPostShaderHolder holder(nullptr);
    // The target is set before the first shader is assigned, because SetShader compares it with
    // the target the shader requires.
    holder.SetTempTextureTarget(ttTextureRect);
    TTestPostShader rect(nullptr, ttTextureRect);
    TGLPostShaderCollectionItem* item = holder.Shaders()->Add();
    item->SetShader(&rect);
    {
        TPlainShader plain(nullptr);
        TTestPostShader flat(nullptr, ttTexture2d);
        EXPECT_EQ(ErrorOf([&] { item->SetShader(&plain); }), "Shader must support interface IGLPostShader!");
        EXPECT_EQ(ErrorOf([&] { item->SetShader(nullptr); }), "Shader must support interface IGLPostShader!");
        EXPECT_EQ(ErrorOf([&] { item->SetShader(&flat); }), "Error: TextureTarget is not compatible!");
        EXPECT_EQ(item->Shader(), &rect);
        // The shader has two base classes, so its interface lies at another address than its
        // TGLShader part. The cast converts to the interface before the pointers are compared.
        EXPECT_EQ(item->PostShaderInterface(), static_cast<IGLPostShader*>(&rect));
    }
    // The refused shaders are gone; the kept one still takes its item with it.
    EXPECT_EQ(holder.Shaders()->Count(), 1);
}

TEST(PostShaderHolder, AFreedShaderTakesEveryItemUsingItAndAnItemLeavingKeepsTheOthersLinked)
{
    TGLPostShaderHolder holder(nullptr);
    auto* shared = new TTestPostShader(nullptr);
    TTestPostShader other(nullptr);
    holder.Shaders()->Add()->SetShader(shared);
    holder.Shaders()->Add()->SetShader(&other);
    holder.Shaders()->Add()->SetShader(shared);
    holder.Shaders()->Add()->SetShader(shared);
    // The last item moves to another shader, the third goes: the second item still needs the link.
    holder.Shaders()->Items(3)->SetShader(&other);
    holder.Shaders()->Delete(2);
    // Before this the items hold shared, other, other: the former third is deleted and the former
    // fourth moved up. Freeing shared has to take item 0 with it, although two other items stopped
    // using the same shader earlier.
    delete shared;
    ASSERT_EQ(holder.Shaders()->Count(), 2);
    EXPECT_EQ(holder.Shaders()->Items(0)->Shader(), &other);
    EXPECT_EQ(holder.Shaders()->Items(1)->Shader(), &other);
}

TEST(PostShaderHolder, DisplayNamesTargetAndAssignment)
{
    TGLPostShaderHolder holder(nullptr);
    TTestPostShader named(nullptr), unnamed(nullptr);
    named.SetName("Glow");
    TGLPostShaderCollectionItem* item = holder.Shaders()->Add();
    EXPECT_EQ(item->GetDisplayName(), "");
    EXPECT_EQ(item->GetHolder(), &holder);
    item->SetShader(&named);
    EXPECT_EQ(item->GetDisplayName(), "Glow");
    holder.Shaders()->Add()->SetShader(&unnamed);
    // A shader without a name is shown by its class name, while an item without a shader shows an
    // empty text.
    EXPECT_EQ(holder.Shaders()->Items(1)->GetDisplayName(), "TTestPostShader");
    EXPECT_EQ(holder.TempTextureTarget(), ttTexture2d);

    TGLPostShaderHolder copy(nullptr);
    copy.Assign(&holder);
    ASSERT_EQ(copy.Shaders()->Count(), 2);
    // Assigning copies the items but not the shaders: both holders now refer to the same objects.
    EXPECT_EQ(copy.Shaders()->Items(0)->Shader(), &named);
    // Removes by shader and not by item, so the item of the unnamed shader moves to index 0.
    holder.Shaders()->Remove(&named);
    EXPECT_EQ(holder.Shaders()->Count(), 1);
    EXPECT_EQ(holder.Shaders()->Items(0)->Shader(), &unnamed);

    TGLPostEffect effect(nullptr), effectCopy(nullptr);
    effect.SetPreset(pepNightVision);
    effectCopy.Assign(&effect);
    EXPECT_EQ(effectCopy.Preset(), pepNightVision);
}

TEST(PostEffectStreams, ChangedValuesRoundTrip)
{
    test::TObjectsScene s;
    s.Add<TGLPostEffect>("Effect")->SetPreset(pepBlur);
    s.Add<TGLPostShaderHolder>("Holder")->SetTempTextureTarget(ttTextureRect);
    s.Add<TGLPostEffect>("Plain");
    const std::string text = s.StoredText();
    EXPECT_NE(text.find("Preset = pepBlur"), std::string::npos) << text;
    EXPECT_NE(text.find("TempTextureTarget = ttTextureRect"), std::string::npos) << text;
    // The object "Plain" keeps its default preset, and defaults are not written to the stream. The
    // value's name must therefore not occur anywhere in the text.
    EXPECT_EQ(text.find("pepNone"), std::string::npos) << text;
    auto* copy = s.RoundTrip<TGLPostEffect>("Effect");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Preset(), pepBlur);
    // RoundTrip has filled s.copy, so further objects of the loaded scene can be looked up there.
    // Before that call there would be nothing to search.
    auto* holder = dynamic_cast<TGLPostShaderHolder*>(s.copy->FindSceneObject("Holder"));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->TempTextureTarget(), ttTextureRect);
}

// On Mesa: the frame comes back changed and the copy has a texture name of its own.
class PostEffectsGL : public test::TGLFixture {
protected:
    PostEffectsGL()
    {
        Width = 8;
        Height = 6;
    }
};

TEST_F(PostEffectsGL, NegativeRedrawsTheViewportAndTheHolderCopiesIntoItsOwnTexture)
{
    // These values fall on whole bytes: 0.2 × 255 = 51, 0.4 × 255 = 102 and 255. The negative is
    // thus expected to be exactly 204, 153 and 0.
    glClearColor(0.2f, 0.4f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    TRenderContextInfo rci;
    rci.viewPortSize = {8, 6};
    TGLPostEffect effect(nullptr);
    effect.SetPreset(pepNegative);
    effect.DoRender(rci, true, true);
    test::TRGBAImage image = ReadPixels();
    // The four corners show that the frame was put back over the whole 8 × 6 viewport and not
    // shifted or cut.
    for (int y : {0, 5})
        for (int x : {0, 7}) {
            const uint8_t* p = image.Pixel(x, y);
            EXPECT_EQ(p[0], 255 - 51);
            EXPECT_EQ(p[1], 255 - 102);
            EXPECT_EQ(p[2], 0);
        }

    TGLPostShaderHolder holder(nullptr);
    TTestPostShader shader(nullptr);
    holder.Shaders()->Add()->SetShader(&shader);
    holder.DoRender(rci, true, true);
    const GLuint name = holder.TempTexture()->Handle();
    ASSERT_NE(name, 0u);
    EXPECT_TRUE(glIsTexture(name));
    glBindTexture(GL_TEXTURE_2D, 0);
    // Starts at -1, so a query that failed and wrote nothing could not pass for the expected width
    // of 0.
    GLint width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 0) << "the default texture holds no frame";
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 8);
    // GL keeps an error until it is asked for, so this also catches one raised by the effect or
    // the holder further up.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace vx
