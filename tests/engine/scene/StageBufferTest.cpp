/*
 * Exercises a stage buffer's settings, the events they raise, and the GL state that its context
 * and fog settings produce. The settings tests need no GL context: they attach a TEventCounter,
 * call setters and compare the two counts. The context tests follow a fixed order: set the
 * options, call CreateRC(0, true), activate the context, read GL back (mostly through Integers),
 * then deactivate. Activation comes before the reads because CreateRC leaves the context inactive,
 * and GL queries mean nothing without a current one. The tests share the global GLContextManager,
 * which one of them clears for a moment and has to put back.
 */
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace vx {
namespace {

// Counts the buffer's change and structural-change events.
struct TEventCounter : TObject {
    void Changed(TObject*) { ++changes; }
    void Restructured(TObject*) { ++structural; }
    // Replaces the handlers the buffer had for both events. Signals raised before this call are
    // not counted, so a test chooses its starting point by where it attaches.
    void Attach(TGLStageBuffer& buffer)
    {
        buffer.OnChange = TNotifyEvent(MakeMethod<&TEventCounter::Changed>(this));
        buffer.OnStructuralChange = TNotifyEvent(MakeMethod<&TEventCounter::Restructured>(this));
    }
    int changes = 0;
    int structural = 0;
};

TEST(StageBuffer, DefaultsAreThePublishedOnes)
{
    TGLStageBuffer buffer(nullptr);
    // As a signed 32-bit value this is 0xFF00000F (-16777216 + 15), the clBtnFace default that the
    // memory context test converts to a clear colour.
    EXPECT_EQ(buffer.BackgroundColor(), -16777201);
    EXPECT_EQ(buffer.AmbientColor()->Color(), (TColorVector{0.2f, 0.2f, 0.2f, 1}));
    EXPECT_EQ(buffer.ContextOptions(), (TContextOptions{roDoubleBuffer, roRenderToWindow}));
    EXPECT_TRUE(buffer.DepthTest());
    EXPECT_TRUE(buffer.FaceCulling());
    EXPECT_FALSE(buffer.FogEnable());
    EXPECT_TRUE(buffer.Lighting());
    EXPECT_EQ(buffer.BackgroundAlpha(), 1);
    EXPECT_TRUE(buffer.FogEnvironment()->IsAtDefaultValues());
    EXPECT_FALSE(buffer.RCInstantiated());
    EXPECT_EQ(buffer.Acceleration(), chaUnknown);
}

// Runs each setter on a fresh buffer, so that the value in the table differs from the default and
// the counts start at zero. One call must raise exactly one event, of the kind given in the row,
// and none of the other kind.
TEST(StageBuffer, SettersSignalAChangeOrAStructuralChangeOnlyWhenTheValueDiffers)
{
    struct TCase {
        const char* name;
        std::function<void(TGLStageBuffer&)> set;
        // True expects OnStructuralChange alone, false expects OnChange alone. In the table the
        // structural rows are the context options, accumulation bits, antialiasing, depth
        // precision and colour depth.
        bool structural;
    };
    // Each value has to differ from the buffer's default, or the first call would raise nothing:
    // DepthTest, FaceCulling and Lighting start true and are set false, while FogEnable starts
    // false and is set true.
    const TCase cases[] = {
        {"BackgroundColor", [](TGLStageBuffer& b) { b.SetBackgroundColor(clRed); }, false},
        {"ContextOptions", [](TGLStageBuffer& b) { b.SetContextOptions(TContextOptions{roStencilBuffer}); }, true},
        {"AccumBufferBits", [](TGLStageBuffer& b) { b.SetAccumBufferBits(16); }, true},
        {"DepthTest", [](TGLStageBuffer& b) { b.SetDepthTest(false); }, false},
        {"FaceCulling", [](TGLStageBuffer& b) { b.SetFaceCulling(false); }, false},
        {"FogEnable", [](TGLStageBuffer& b) { b.SetFogEnable(true); }, false},
        {"Lighting", [](TGLStageBuffer& b) { b.SetLighting(false); }, false},
        {"AntiAliasing", [](TGLStageBuffer& b) { b.SetAntiAliasing(aa4x); }, true},
        {"DepthPrecision", [](TGLStageBuffer& b) { b.SetDepthPrecision(dp16bits); }, true},
        {"ColorDepth", [](TGLStageBuffer& b) { b.SetColorDepth(cd16bits); }, true},
        {"ShadeModel", [](TGLStageBuffer& b) { b.SetShadeModel(smFlat); }, false},
        {"ViewPort", [](TGLStageBuffer& b) { b.SetViewPort(1, 2, 3, 4); }, false},
    };
    for (const TCase& c : cases) {
        TGLStageBuffer buffer(nullptr);
        TEventCounter counter;
        counter.Attach(buffer);
        c.set(buffer);
        EXPECT_EQ(counter.structural, c.structural ? 1 : 0) << c.name;
        EXPECT_EQ(counter.changes, c.structural ? 0 : 1) << c.name;
        // The second call passes the same value, so the total must stay at 1. ViewPort is exempt:
        // this test settles nothing about setting an identical viewport twice.
        if (std::string(c.name) != "ViewPort") {
            c.set(buffer);
            EXPECT_EQ(counter.structural + counter.changes, 1) << c.name << " set twice";
        }
    }
}

TEST(StageBuffer, FogAndAmbientChangesReachTheBuffer)
{
    TGLStageBuffer buffer(nullptr);
    TEventCounter counter;
    counter.Attach(buffer);
    // Start is already 10 by default, so this raises nothing; the 20 that follows is the first
    // real difference.
    buffer.FogEnvironment()->SetFogStart(10);
    EXPECT_EQ(counter.changes, 0);
    buffer.FogEnvironment()->SetFogStart(20);
    EXPECT_EQ(counter.changes, 1);
    buffer.AmbientColor()->SetColor(1, 0, 0, 1);
    // Only a lower bound: one fog change is already counted, and the test leaves open how many
    // events a single colour assignment raises.
    EXPECT_GE(counter.changes, 2);
}

// The source differs from a new buffer in background, lighting, colour depth, fog end and ambient
// colour. The counter sits on the target, so the events show that Assign signals there as the
// setters would.
TEST(StageBuffer, AssignCopiesThePublishedSettingsThroughTheirSetters)
{
    TGLStageBuffer source(nullptr);
    source.SetBackgroundColor(clBlue);
    source.SetLighting(false);
    source.SetColorDepth(cd16bits);
    source.FogEnvironment()->SetFogEnd(50);
    source.AmbientColor()->SetColor(0.5f, 0.5f, 0.5f, 1);
    TGLStageBuffer target(nullptr);
    TEventCounter counter;
    counter.Attach(target);
    target.Assign(&source);
    EXPECT_EQ(target.BackgroundColor(), clBlue);
    EXPECT_FALSE(target.Lighting());
    EXPECT_EQ(target.ColorDepth(), cd16bits);
    EXPECT_EQ(target.FogEnvironment()->FogEnd(), 50);
    EXPECT_EQ(target.AmbientColor()->Color(), (TColorVector{0.5f, 0.5f, 0.5f, 1}));
    // Colour depth is the one structural setting that differs, hence exactly one event; settings
    // that are equal on both sides must not add to it.
    EXPECT_EQ(counter.structural, 1);
    EXPECT_GE(counter.changes, 2);
}

TEST(StageBuffer, OnlyACameraInASceneIsTaken)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* scene = new TGLStage(owner.get());
    auto* camera = scene->Cameras()->AddNewChild<TGLCamera>();
    TGLCamera loose(nullptr);
    TGLStageBuffer buffer(nullptr);
    TEventCounter counter;
    counter.Attach(buffer);
    buffer.SetCamera(&loose);
    EXPECT_EQ(buffer.Camera(), nullptr);
    // The camera outside a scene is refused, so Camera() stays null, yet the attempt still counts
    // as a change. The later counts build on this 1: the scene camera makes 2, setting it again
    // adds nothing, and clearing it makes 3.
    EXPECT_EQ(counter.changes, 1);
    buffer.SetCamera(camera);
    EXPECT_EQ(buffer.Camera(), camera);
    buffer.SetCamera(camera);
    EXPECT_EQ(counter.changes, 2);
    buffer.SetCamera(nullptr);
    EXPECT_EQ(buffer.Camera(), nullptr);
    EXPECT_EQ(counter.changes, 3);
}

// Width and height are clamped separately, each to a minimum of 1, so both zero and negative sizes
// give a 1 x 1 buffer.
TEST(StageBuffer, ResizeKeepsAtLeastOnePixel)
{
    TGLStageBuffer buffer(nullptr);
    buffer.Resize(0, -5);
    EXPECT_EQ(buffer.Width(), 1);
    EXPECT_EQ(buffer.Height(), 1);
    buffer.Resize(320, 200);
    EXPECT_EQ(buffer.ViewPort().Width, 320);
    EXPECT_EQ(buffer.ViewPort().Height, 200);
}

// Feeds settings into SetupRCOptions and reads the wishes back from a context object that was only
// constructed, so no GL context is made here.
TEST(StageBuffer, ContextOptionsBecomePixelFormatWishes)
{
    struct TCase {
        TContextOptions options;
        TGLColorDepth colorDepth;
        TGLDepthPrecision depth;
        int accum;
        TGLRCOptions rcOptions;
        int colorBits;
        int depthBits;
        int stencilBits;
        int alphaBits;
    };
    // Default colour and depth settings both ask for 24 bits. The stencil and destination alpha
    // options ask for 8 bits each, and roRenderToWindow adds no context option. roNoColorBuffer
    // wins over the colour depth: with cdFloat128bits the row still expects 0 colour bits, while
    // the same depth without that option gives 128.
    const TCase cases[] = {
        {{roDoubleBuffer, roRenderToWindow}, cdDefault, dpDefault, 0, {rcoDoubleBuffered}, 24, 24, 0, 0},
        {{roStereo, roStencilBuffer}, cd8bits, dp16bits, 16, {rcoStereo}, 8, 16, 8, 0},
        {{roDestinationAlpha, roDoubleBuffer, roStereo},
         cdFloat64bits,
         dp32bits,
         0,
         {rcoDoubleBuffered, rcoStereo},
         64,
         32,
         0,
         8},
        {{roNoColorBuffer}, cdFloat128bits, dp24bits, 0, {}, 0, 24, 0, 0},
        {{}, cd16bits, dpDefault, 0, {}, 16, 24, 0, 0},
        {{}, cd24bits, dpDefault, 0, {}, 24, 24, 0, 0},
        {{}, cdFloat128bits, dpDefault, 0, {}, 128, 24, 0, 0},
    };
    for (const TCase& c : cases) {
        TGLStageBuffer buffer(nullptr);
        buffer.SetContextOptions(c.options);
        buffer.SetColorDepth(c.colorDepth);
        buffer.SetDepthPrecision(c.depth);
        buffer.SetAccumBufferBits(c.accum);
        buffer.SetAntiAliasing(aa2x);
        // Counter and handler belong to one pass of the loop, so the expected single call of
        // OnPrepareGLContext holds for each row by itself.
        int prepared = 0;
        struct TPrepare : TObject {
            explicit TPrepare(int* c) : count(c) {}
            int* count;
            void Prepare(TObject*) { ++*count; }
        } prepare(&prepared);
        buffer.OnPrepareGLContext = TNotifyEvent(MakeMethod<&TPrepare::Prepare>(&prepare));
        std::unique_ptr<TGLContext> context(GLContextManager->CreateContext());
        // A nonzero start value, so that the 0 expected below proves SetupRCOptions resets the
        // auxiliary buffers and does not merely leave them alone.
        context->SetAuxBuffers(3);
        buffer.SetupRCOptions(context.get());
        EXPECT_EQ(context->Options(), c.rcOptions);
        EXPECT_EQ(context->ColorBits(), c.colorBits);
        EXPECT_EQ(context->DepthBits(), c.depthBits);
        EXPECT_EQ(context->StencilBits(), c.stencilBits);
        EXPECT_EQ(context->AlphaBits(), c.alphaBits);
        EXPECT_EQ(context->AccumBits(), c.accum);
        EXPECT_EQ(context->AuxBuffers(), 0);
        EXPECT_EQ(context->AntiAliasing(), aa2x);
        EXPECT_EQ(prepared, 1);
    }
}

TEST(StageBuffer, WithoutAContextClassNoContextIsMade)
{
    TGLStageBuffer buffer(nullptr);
    // The manager is global and later tests create contexts through it, so it has to be restored.
    // ADD_FAILURE does not leave the function, so the restore is also reached when CreateRC fails
    // to throw.
    TGLContextManager* saved = GLContextManager;
    GLContextManager = nullptr;
    try {
        buffer.CreateRC(0, true);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Failed to create RenderingContext.");
    }
    GLContextManager = saved;
    EXPECT_FALSE(buffer.RCInstantiated());
    // A failed creation must not leave the buffer marked as rendering, since changes are silent in
    // that state.
    EXPECT_FALSE(buffer.Rendering());
}

// Reads an integer GL state; a context must be current. GL writes as many values as the state has,
// so only states of up to four values fit. A single value lands in element 0 and the rest stay
// zero.
std::array<GLint, 4> Integers(GLenum what)
{
    std::array<GLint, 4> v{};
    glGetIntegerv(what, v.data());
    return v;
}

TEST(StageBuffer, ChangesAreSilentWhileTheContextIsMade)
{
    struct TProbe : TObject {
        explicit TProbe(TGLStageBuffer* b) : buffer(b) {}
        // Runs inside CreateRC, through OnPrepareGLContext. It records that the buffer counts as
        // rendering at that moment and raises a change that must not get through.
        void Prepare(TObject*)
        {
            renderingSeen = buffer->Rendering();
            buffer->NotifyChange(buffer);
        }
        TGLStageBuffer* buffer;
        bool renderingSeen = false;
    };
    TGLStageBuffer buffer(nullptr);
    TEventCounter counter;
    counter.Attach(buffer);
    TProbe probe(&buffer);
    buffer.OnPrepareGLContext = TNotifyEvent(MakeMethod<&TProbe::Prepare>(&probe));
    buffer.Resize(8, 8);
    buffer.SetContextOptions(TContextOptions{roTwoSideLighting});
    buffer.CreateRC(0, true);
    EXPECT_TRUE(probe.renderingSeen);
    // The counter was attached before Resize and SetContextOptions, so this zero covers them too:
    // the options count as structural, and Resize raises no OnChange.
    EXPECT_EQ(counter.changes, 0);
    EXPECT_FALSE(buffer.Rendering());
    buffer.RenderingContext()->Activate();
    EXPECT_EQ(Integers(GL_LIGHT_MODEL_TWO_SIDE)[0], 1);
    buffer.RenderingContext()->Deactivate();
    // The same call that was swallowed during creation now counts, which shows that the silence
    // ends with CreateRC.
    buffer.NotifyChange(&buffer);
    EXPECT_EQ(counter.changes, 1);
}

// Settings made before CreateRC must already be in GL when it returns, without a frame being
// rendered. The state cache is compared with GL as well, because a cache that disagrees would skip
// calls that are needed or repeat ones that are not.
TEST(StageBuffer, AMemoryContextIsMadeReadyToDraw)
{
    TGLStageBuffer buffer(nullptr);
    buffer.Resize(64, 64);
    buffer.SetFaceCulling(false);
    buffer.SetShadeModel(smFlat);
    buffer.AmbientColor()->SetColor(0.1f, 0.2f, 0.3f, 1);
    buffer.CreateRC(0, true);
    ASSERT_TRUE(buffer.RCInstantiated());
    EXPECT_FALSE(buffer.Rendering());
    EXPECT_EQ(buffer.Acceleration(), buffer.RenderingContext()->Acceleration());
    TGLContext* context = buffer.RenderingContext();
    EXPECT_FALSE(context->Active());
    context->Activate();
    EXPECT_EQ(Integers(GL_VIEWPORT), (std::array<GLint, 4>{0, 0, 64, 64}));
    EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_EQ(Integers(GL_DEPTH_FUNC)[0], static_cast<GLint>(GL_LESS));
    EXPECT_EQ(Integers(GL_SHADE_MODEL)[0], static_cast<GLint>(GL_FLAT));
    EXPECT_EQ(Integers(GL_LIGHT_MODEL_TWO_SIDE)[0], 0);
    std::array<float, 4> ambient{};
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient.data());
    EXPECT_EQ(ambient, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1}));
    // clBtnFace, the default background, is the system's button face colour.
    const TColorVector face = ConvertWinColor(clBtnFace);
    std::array<float, 4> clear{};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
    // The first three components come from the background colour; the fourth is the background
    // alpha, 1 by default.
    EXPECT_EQ(clear, (std::array<float, 4>{face[0], face[1], face[2], 1}));
    EXPECT_TRUE(buffer.GLStates()->States().Contains(stNormalize));
    EXPECT_TRUE(buffer.GLStates()->States().Contains(stDepthTest));
    EXPECT_FALSE(buffer.GLStates()->States().Contains(stCullFace));
    // Eight blue bits: no dithering.
    EXPECT_FALSE(glIsEnabled(GL_DITHER));
    EXPECT_FALSE(buffer.GLStates()->States().Contains(stDither));

    EXPECT_EQ(buffer.LimitOf(limLights), Integers(GL_MAX_LIGHTS)[0]);
    EXPECT_GE(buffer.LimitOf(limLights), 8);
    const std::array<GLint, 4> dims = Integers(GL_MAX_VIEWPORT_DIMS);
    // GL reports a maximum width and a maximum height; the limit is a single number, the larger of
    // the two.
    EXPECT_EQ(buffer.LimitOf(limViewportDims), std::max(dims[0], dims[1]));
    EXPECT_EQ(buffer.LimitOf(limBlueBits), 8);
    // Without the multitexture extension the unit count cannot be queried, and the limit falls
    // back to 1.
    EXPECT_EQ(buffer.LimitOf(limNbTextureUnits), GL_ARB_multitexture ? Integers(GL_MAX_TEXTURE_UNITS)[0] : 1);
    EXPECT_EQ(buffer.LimitOf(limModelViewStack), Integers(GL_MAX_MODELVIEW_STACK_DEPTH)[0]);
    context->Deactivate();

    // Called while the context is inactive: the new size must still reach the GL viewport without
    // the caller activating anything.
    buffer.Resize(32, 16);
    context->Activate();
    EXPECT_EQ(Integers(GL_VIEWPORT), (std::array<GLint, 4>{0, 0, 32, 16}));
    context->Deactivate();
    buffer.DestroyRC();
    EXPECT_FALSE(buffer.RCInstantiated());
}

// ---- Fog ----

TEST(FogEnvironment, OnlyABufferOwnsIt)
{
    TComponent notABuffer(nullptr);
    EXPECT_THROW(TGLFogEnvironment fog(&notABuffer), EInvalidCast);
    // Null is rejected with the same exception as a component of the wrong class, so a fog
    // environment cannot exist without a buffer.
    EXPECT_THROW(TGLFogEnvironment fog(nullptr), EInvalidCast);
}

// Changes one setting per row, so a setting that IsAtDefaultValues overlooked would fail under its
// own name. Assigning to a fresh copy then checks that Assign carries that setting: if it were
// dropped, the copy would still report defaults.
TEST(FogEnvironment, IsAtDefaultValuesUntilAnySettingChanges)
{
    struct TCase {
        const char* name;
        std::function<void(TGLFogEnvironment&)> change;
    };
    const TCase cases[] = {
        {"colour", [](TGLFogEnvironment& f) { f.FogColor()->SetColor(0, 0, 0, 0.5f); }},
        {"start", [](TGLFogEnvironment& f) { f.SetFogStart(11); }},
        {"end", [](TGLFogEnvironment& f) { f.SetFogEnd(999); }},
        {"mode", [](TGLFogEnvironment& f) { f.SetFogMode(fmExp2); }},
        {"distance", [](TGLFogEnvironment& f) { f.SetFogDistance(fdEyePlane); }},
    };
    for (const TCase& c : cases) {
        TGLStageBuffer buffer(nullptr);
        TGLFogEnvironment& fog = *buffer.FogEnvironment();
        EXPECT_TRUE(fog.IsAtDefaultValues());
        c.change(fog);
        EXPECT_FALSE(fog.IsAtDefaultValues()) << c.name;
        TGLStageBuffer copy(nullptr);
        copy.FogEnvironment()->Assign(&fog);
        EXPECT_FALSE(copy.FogEnvironment()->IsAtDefaultValues()) << c.name;
    }
}

TEST(FogEnvironment, ApplyFogSendsTheSettings)
{
    TGLStageBuffer buffer(nullptr);
    TGLFogEnvironment& fog = *buffer.FogEnvironment();
    fog.ApplyFog(); // no context: nothing
    buffer.Resize(16, 16);
    buffer.CreateRC(0, true);
    TGLContext* context = buffer.RenderingContext();

    fog.SetFogMode(fmExp);
    // The alpha doubles as the fog density: 0.05 here is what GL_FOG_DENSITY must return, while
    // the colour is sent with all four components.
    fog.FogColor()->SetColor(0.25f, 0.5f, 0.75f, 0.05f);
    fog.SetFogStart(2);
    fog.SetFogEnd(20);
    fog.ApplyFog();
    // ApplyFog was called with the context inactive, so it activates the context for its own calls
    // and must release it again. Called with the context already active, as further down, it must
    // leave it active.
    EXPECT_FALSE(context->Active());
    context->Activate();
    float density = 0;
    glGetFloatv(GL_FOG_DENSITY, &density);
    EXPECT_FLOAT_EQ(density, 0.05f);
    std::array<float, 4> colour{};
    glGetFloatv(GL_FOG_COLOR, colour.data());
    EXPECT_EQ(colour, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 0.05f}));
    float start = 0;
    float end = 0;
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 20);
    EXPECT_EQ(Integers(GL_FOG_MODE)[0], static_cast<GLint>(GL_EXP));

    // The distance modes, within the active context (the call leaves it active).
    ASSERT_TRUE(GL_NV_fog_distance);
    // Read after an ApplyFog with the default distance, so it is the mode that fdDefault stands
    // for; a second ApplyFog must not move it.
    const GLint initial = Integers(GL_FOG_DISTANCE_MODE_NV)[0];
    fog.ApplyFog();
    EXPECT_EQ(Integers(GL_FOG_DISTANCE_MODE_NV)[0], initial);
    fog.SetFogDistance(fdEyeRadial);
    fog.ApplyFog();
    EXPECT_EQ(Integers(GL_FOG_DISTANCE_MODE_NV)[0], static_cast<GLint>(GL_EYE_RADIAL_NV));
    EXPECT_TRUE(context->Active());
    fog.SetFogDistance(fdDefault);
    fog.ApplyFog();
    // Going back to fdDefault has to restore the initial mode. If ApplyFog simply skipped the
    // distance for fdDefault, the radial mode set before would remain.
    EXPECT_EQ(Integers(GL_FOG_DISTANCE_MODE_NV)[0], initial);
    fog.SetFogMode(fmLinear);
    fog.ApplyFog();
    EXPECT_EQ(Integers(GL_FOG_MODE)[0], static_cast<GLint>(GL_LINEAR));
    context->Deactivate();
}

} // namespace
} // namespace vx
