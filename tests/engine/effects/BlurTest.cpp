// The blur sprite: presets, stored form, the capture schedule and its restored camera, the advanced read-back and
// kernel, the squared-up quad (through the GL stub); the motion blur: fading by Intensity, hidden without the
// rectangle-texture extensions, and a moving cube on Mesa.
#include "engine/effects/GLBlur.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

using test::TGLStub;

// Each row runs on a freshly constructed blur, so nothing set by one preset can hide a value the
// next one fails to set. The exact comparisons hold because the table uses the very literals the
// presets are expected to store.
TEST(Blur, PresetsSetTheirTableAndReadBackAsNone)
{
    struct TCase {
        TGLBlurPreset preset;
        TGLBlurkind blur;
        TBlendingMode blending;
        TColorVector diffuse;
        float topBottom, leftRight;
        double deltaTime;
        bool blurSelf;
    };
    // A row gives one number for top and bottom and one for left and right. pBeastView, for
    // example, expects 0.001 vertically and 0.03 horizontally, so swapped margin pairs would show
    // there.
    const TCase cases[] = {
        {pGlossy, bNone, bmAdditive, {1, 1, 1, 0.7f}, 0.02f, 0.02f, 0.02, true},
        {pBeastView, bSimple, bmAdditive, {1, 0, 0, 0.8f}, 0.001f, 0.03f, 0.02, true},
        {pOceanDepth, bSimple, bmTransparency, {0.2f, 0.2f, 1, 0.99f}, 0.04f, 0.02f, 0.02, true},
        {pDream, bSimple, bmTransparency, {1, 1, 1, 0.992f}, 0.02f, 0.02f, 0.1, true},
        {pOverBlur, bSimple, bmAdditive, {0.95f, 0.95f, 0.95f, 0.98f}, 0.01f, 0.01f, 0.02, true},
        {pAdvancedBlur, bAdvanced, bmAdditive, {1, 1, 1, 1}, 0, 0, 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.preset));
        TGLBlur blur(nullptr);
        blur.SetPreset(c.preset);
        EXPECT_EQ(blur.Blur(), c.blur);
        EXPECT_EQ(blur.Material()->BlendingMode(), c.blending);
        EXPECT_EQ(blur.Material()->FrontProperties()->Diffuse()->Color(), c.diffuse);
        EXPECT_EQ(blur.BlurTop, c.topBottom);
        EXPECT_EQ(blur.BlurBottom, c.topBottom);
        EXPECT_EQ(blur.BlurLeft, c.leftRight);
        EXPECT_EQ(blur.BlurRight, c.leftRight);
        EXPECT_EQ(blur.BlurDeltaTime, c.deltaTime);
        EXPECT_EQ(blur.BlurSelf, c.blurSelf);
    }
    TGLBlur advanced(nullptr);
    advanced.SetPreset(pAdvancedBlur);
    EXPECT_EQ(advanced.AdvancedBlurPasses, 1);
    EXPECT_FLOAT_EQ(advanced.AdvancedBlurAmp, 1.2f);
    // The advanced preset also fixes the render size, and that size has to reach three places
    // together: the picture of the texture image, the viewer, and the pixel buffer, which holds 64
    // × 64 = 4096 entries.
    EXPECT_EQ(advanced.RenderWidth(), 64);
    auto* image = dynamic_cast<TGLPersistentImage*>(advanced.Material()->Texture()->Image());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Picture()->Bitmap()->Width(), 64);
    EXPECT_EQ(advanced.Viewer()->Width(), 64);
    EXPECT_EQ(advanced.PixelBuffer().size(), 64u * 64u);

    // The preset is not stored: a reloaded blur keeps its values and reads pNone.
    test::TObjectsScene s;
    s.Add<TGLBlur>("Blur")->SetPreset(pDream);
    auto* copy = s.RoundTrip<TGLBlur>("Blur");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Preset(), pNone);
    EXPECT_EQ(copy->Blur(), bSimple);
    EXPECT_EQ(copy->BlurDeltaTime, 0.1);
    EXPECT_EQ(copy->Material()->FrontProperties()->Diffuse()->Color(), (TColorVector{1, 1, 1, 0.992f}));
}

// Sizing is left to the property setters: a new blur owns an empty pixel buffer until SetBlur or a
// size setter runs.
TEST(Blur, ConstructionSizesNothingAndTheSameBlurValueResizesNothing)
{
    TGLBlur blur(nullptr);
    EXPECT_FALSE(blur.Material()->Texture()->Disabled());
    EXPECT_TRUE(blur.PixelBuffer().empty()) << "sized only by the writers";
    blur.SetBlur(bSimple);
    auto* blank = dynamic_cast<TGLBlankImage*>(blur.Material()->Texture()->Image());
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->Width(), 256);
    // The odd width 5 is a marker. If setting the same blur kind again rebuilt or resized the
    // image, the width would be back at 256 or the image pointer would differ.
    blank->SetWidth(5);
    blur.SetBlur(bSimple);
    EXPECT_EQ(blur.Material()->Texture()->Image(), blank);
    EXPECT_EQ(blank->Width(), 5);
    // A real change of width is passed on to the image, the viewer and the buffer at once. The
    // height is still 256, so the buffer becomes 32 × 256 = 8192 entries.
    blur.SetRenderWidth(32);
    EXPECT_EQ(blank->Width(), 32);
    EXPECT_EQ(blur.Viewer()->Width(), 32);
    EXPECT_EQ(blur.PixelBuffer().size(), 32u * 256u);

    // Sizes from a stream are checked before they size anything.
    for (int32_t bad : {-1, 1 << 30}) {
        // A negative size and a huge one (1 << 30 = 1073741824) are refused with the same message,
        // by the width setter and the height setter alike.
        EXPECT_NE(ErrorOf([&] { blur.SetRenderWidth(bad); }).find("exceeds the limit"), std::string::npos);
        EXPECT_NE(ErrorOf([&] { blur.SetRenderHeight(bad); }).find("exceeds the limit"), std::string::npos);
    }
    // A refused size leaves the previous state whole: the range check has to come before the
    // field, the viewer or the buffer is changed.
    EXPECT_EQ(blur.RenderWidth(), 32);
    EXPECT_EQ(blur.RenderHeight(), 256);
    EXPECT_EQ(blur.PixelBuffer().size(), 32u * 256u);
}

TEST(BlurStreams, ChangedValuesRoundTripAndMarginsWithinToleranceAreNotStored)
{
    test::TObjectsScene s;
    auto* target = s.Add<TGLDummyCube>("Target");
    auto* blur = s.Add<TGLBlur>("Blur");
    // Both values are 0.0005 away from their defaults, 0.02 for the time and 0.01 for the margin.
    // That is inside the tolerance, so neither is written although neither equals its default.
    blur->BlurDeltaTime = 0.0205;
    blur->BlurLeft = 0.0105f;
    std::string text = s.StoredText();
    for (const char* absent : {"BlurDeltaTime", "BlurLeft", "Preset", "RenderWidth"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;
    blur->SetBlur(bAdvanced);
    // From here every value lies clearly outside the tolerance; 0.022 is 0.002 from the default
    // and must appear in the text. The four margins all differ, so a mix-up between sides would be
    // seen.
    blur->BlurDeltaTime = 0.022;
    blur->BlurLeft = 0.02f;
    blur->BlurTop = 0.03f;
    blur->BlurRight = 0.04f;
    blur->BlurBottom = 0.05f;
    blur->SetRenderWidth(48);
    blur->SetRenderHeight(40);
    blur->SetTargetObject(target);
    blur->AdvancedBlurPasses = 3;
    blur->AdvancedBlurAmp = 1.5f;
    blur->AdvancedBlurLowClamp = 7;
    blur->AdvancedBlurHiClamp = 200;
    blur->BlurSelf = false;
    blur->RenderBackgroundColor = 0x00336699;
    text = s.StoredText();
    // Only the leading digits are matched, because the stored text spells the value out as a long
    // decimal just below 0.022. The exact comparison on the copy shows that reading it back loses
    // nothing.
    EXPECT_NE(text.find("BlurDeltaTime = 0.02199"), std::string::npos) << text;
    auto* copy = s.RoundTrip<TGLBlur>("Blur");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Blur(), bAdvanced);
    EXPECT_EQ(copy->BlurDeltaTime, 0.022);
    EXPECT_EQ(copy->BlurLeft, 0.02f);
    EXPECT_EQ(copy->BlurTop, 0.03f);
    EXPECT_EQ(copy->BlurRight, 0.04f);
    EXPECT_EQ(copy->BlurBottom, 0.05f);
    EXPECT_EQ(copy->RenderWidth(), 48);
    EXPECT_EQ(copy->RenderHeight(), 40);
    // The reference must resolve to the object named Target in the copied scene, not to the
    // original that the source blur points at.
    EXPECT_EQ(copy->TargetObject(), s.copy->FindSceneObject("Target"));
    EXPECT_EQ(copy->AdvancedBlurPasses, 3);
    EXPECT_EQ(copy->AdvancedBlurAmp, 1.5f);
    EXPECT_EQ(copy->AdvancedBlurLowClamp, 7);
    EXPECT_EQ(copy->AdvancedBlurHiClamp, 200);
    EXPECT_FALSE(copy->BlurSelf);
    EXPECT_EQ(copy->RenderBackgroundColor, 0x00336699);
    EXPECT_EQ(copy->Viewer()->Width(), 48) << "the writers sized the viewer while loading";

    auto* motion = s.Add<TGLMotionBlur>("Motion");
    // An Intensity still at its default, 0.975, is left out of the stream. After the change to 0.5
    // it has to survive both ways of copying, streaming and Assign.
    EXPECT_EQ(s.StoredText().find("Intensity"), std::string::npos);
    motion->Intensity = 0.5f;
    auto* motionCopy = s.RoundTrip<TGLMotionBlur>("Motion");
    ASSERT_NE(motionCopy, nullptr);
    EXPECT_EQ(motionCopy->Intensity, 0.5f);
    TGLMotionBlur assigned(nullptr);
    assigned.Assign(motion);
    EXPECT_EQ(assigned.Intensity, 0.5f);
}

// A bitmap of one grey.
std::unique_ptr<TGLBitmap32> Grey(int w, int h, uint8_t v)
{
    // The alpha of 9 matches no grey used by the callers, so the kernel test can tell whether
    // alpha was left alone. Callers choose widths that are multiples of four.
    auto bitmap = std::make_unique<TGLBitmap32>();
    bitmap->SetWidth(w);
    bitmap->SetHeight(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap->ScanLine(y)[x] = TGLPixel32{v, v, v, 9};
    return bitmap;
}

TEST(Blur, KernelRunsPassesPlusOneTimesOverTheInnerRows)
{
    TGLBlur blur(nullptr);
    blur.AdvancedBlurAmp = 1;
    // Four columns (bitmap rows are multiples of four): seven samples at either end, eight between; the left
    // neighbours are already new. One run over row 2: 630 × 0.1111 = 70, (70 + 630) → 78, (78 + 70 + 540) → 76,
    // (76 + 78 + 450) → 67; a second run at the first column: (70 + 78 + 76 + 360) × 0.1111 = 64.9 → 65.
    struct TCase {
        // The kernel runs passes + 1 times: -1 leaves the bitmap as it was, 0 runs it once and 1
        // runs it twice.
        int passes;
        // The list may be shorter than the row; only the listed columns are compared, which is why
        // the two-run case names just its first column.
        std::vector<int> row2;
    };
    for (const TCase& c : {TCase{-1, {90, 90, 90, 90}}, TCase{0, {70, 78, 76, 67}}, TCase{1, {65}}}) {
        auto bitmap = Grey(4, 5, 90);
        blur.BlurImage(c.passes, bitmap.get());
        for (size_t x = 0; x < c.row2.size(); ++x)
            EXPECT_EQ(bitmap->ScanLine(2)[x].r, c.row2[x]) << c.passes << ", column " << x;
        // With five rows only row 2 is an inner one. The kernel leaves two rows at the top and two
        // at the bottom untouched, so these keep their 90.
        for (int y : {0, 1, 3, 4})
            EXPECT_EQ(bitmap->ScanLine(y)[0].r, 90);
        // Alpha takes no part in the blur and keeps the 9 that Grey wrote.
        EXPECT_EQ(bitmap->ScanLine(2)[0].a, 9);
    }

    // White with the amplification 1.2: 2295 × 1.2 × 0.1111 = 306, lowered to the high clamp; at the first
    // column seven samples: 1785 × 1.2 × 0.1111 = 238.
    blur.AdvancedBlurAmp = 1.2f;
    // The high clamp is set below 255 to make it visible: a clamped texel reads 250, which neither
    // the white source nor plain byte saturation would give.
    blur.AdvancedBlurHiClamp = 250;
    auto white = Grey(64, 64, 255);
    blur.BlurImage(0, white.get());
    EXPECT_EQ(white->ScanLine(2)[0].g, 238);
    EXPECT_EQ(white->ScanLine(2)[1].g, 250);
    EXPECT_EQ(white->ScanLine(32)[32].g, 250);
    // The last column of row 2: two new left neighbours, 1775 × 1.2 × 0.1111 = 236.6.
    EXPECT_EQ(white->ScanLine(2)[63].g, 237);
    for (int y : {0, 1, 62, 63})
        for (int x : {0, 31, 63})
            EXPECT_EQ(white->ScanLine(y)[x].b, 255) << y;
    // With the clamp at the top of the byte range, a sum such as 306 must end at 255. Stored in a
    // byte without the clamp, it would wrap to 306 - 256 = 50.
    blur.AdvancedBlurHiClamp = 255;
    auto again = Grey(64, 64, 255);
    blur.BlurImage(0, again.get());
    EXPECT_EQ(again->ScanLine(32)[32].r, 255);
}

// Counts captures and what the camera looked like during them.
struct TCaptureLog : TObject {
    void Before(TObject*)
    {
        // The count goes up before the possible throw, so a capture that fails is counted too.
        // Tests that go on after a failure have to read the counter again.
        ++captures;
        if (blur != nullptr) {
            // This is read inside the event, while the camera is framed for the copy; after the
            // capture the same camera shows its restored focal length.
            focal = blur->Scene()->CurrentGLCamera()->FocalLength();
            capturing = blur->Capturing();
        }
        if (fail)
            throw Exception("before failed");
    }
    void Prepare(TObject*, TGLBitmap32* bitmap, bool& doBlur)
    {
        // One texel away from the border stands for the whole bitmap. It is sampled before the
        // kernel, so it shows the effect of the clamping alone.
        const TGLPixel32& p = bitmap->ScanLine(3)[3];
        prepared = {p.r, p.g, p.b};
        // The event decides through this reference whether the kernel runs on the captured bitmap.
        doBlur = blurPrepared;
    }
    TGLBlur* blur = nullptr;
    int captures = 0;
    float focal = 0;
    bool capturing = false;
    bool fail = false;
    bool blurPrepared = false;
    test::TRGB prepared{};
};

// Gives each test a 32 × 32 simple blur aimed at a cube, with the log hooked to the event before a
// capture. One frame is drawn at the end of the constructor, before any test steps the time.
class BlurFrame : public ::testing::Test {
protected:
    BlurFrame()
    {
        target = s.Add<TGLCube>("Cube");
        blur = s.Add<TGLBlur>("Blur");
        blur->SetBlur(bSimple);
        blur->SetRenderWidth(32);
        blur->SetRenderHeight(32);
        blur->SetTargetObject(target);
        log.blur = blur;
        blur->OnBeforeTargetRender = MakeMethod<&TCaptureLog::Before>(&log);
        s.Frame();
    }
    // Steps of 0.01 s; the steps that captured, counted from 1.
    std::vector<int> Steps(int count)
    {
        std::vector<int> captured;
        for (int k = 1; k <= count; ++k) {
            // A step is recorded when the counter moved during it. Each call starts its clock
            // again at 0.01, so a test that has to continue from an earlier time steps the scene
            // itself.
            const int before = log.captures;
            s.scene->Progress(0.01, k * 0.01);
            if (log.captures > before)
                captured.push_back(k);
        }
        return captured;
    }
    test::TObjectsScene s;
    TGLCube* target = nullptr;
    TGLBlur* blur = nullptr;
    TCaptureLog log;
};

TEST_F(BlurFrame, CapturesEveryOtherStepAtTwiceTheStepAndEveryStepAtZero)
{
    // With 0.02 between captures and steps of 0.01, reaching 0.02 at step 2 is not enough: the
    // first capture falls on step 3, and then every second step captures.
    EXPECT_EQ(Steps(8), (std::vector<int>{3, 5, 7}));
    blur->BlurDeltaTime = 0;
    const int before = log.captures;
    // The loop goes on from step 9 instead of calling Steps, which would turn the clock back to
    // 0.01. Four steps with no minimum interval give four captures.
    for (int k = 9; k <= 12; ++k)
        s.scene->Progress(0.01, k * 0.01);
    EXPECT_EQ(log.captures, before + 4);
}

TEST_F(BlurFrame, GlossyOnANoneBlurCapturesNothingAndAFreedTargetIsForgotten)
{
    // The fixture chose bSimple, so the kind is set back first. A blur of kind bNone takes no copy
    // even with a target set, yet the preset still changes its material.
    blur->SetBlur(bNone);
    blur->SetPreset(pGlossy);
    EXPECT_TRUE(Steps(6).empty());
    EXPECT_EQ(blur->Material()->FrontProperties()->Diffuse()->Color(), (TColorVector{1, 1, 1, 0.7f}));
    // The blur must drop its reference when the target dies. Switching back to bSimple then proves
    // it: six more steps would otherwise render a freed object.
    delete target;
    EXPECT_EQ(blur->TargetObject(), nullptr);
    blur->SetBlur(bSimple);
    EXPECT_TRUE(Steps(6).empty());
}

TEST_F(BlurFrame, TheCameraIsFramedForTheCopyAndRestoredAlsoWhenAnEventRaises)
{
    // 32 / max(64, 64): the focal length halves while capturing.
    Steps(3);
    // Three steps hold exactly one capture, at step 3, so the logged focal length belongs to it:
    // 10 × 32 / 64 = 5.
    ASSERT_EQ(log.captures, 1);
    EXPECT_FLOAT_EQ(log.focal, 5);
    EXPECT_TRUE(log.capturing);
    EXPECT_FLOAT_EQ(s.camera->FocalLength(), 10);
    EXPECT_FALSE(blur->Capturing());

    // The event throws while the camera is framed and the capturing flag is set. The exception
    // must reach the caller, with the focal length, the update bracket of the camera and the flag
    // all put back on the way out.
    log.fail = true;
    EXPECT_EQ(ErrorOf([&] { blur->RenderTargetImage(target); }), "before failed");
    EXPECT_FLOAT_EQ(s.camera->FocalLength(), 10);
    EXPECT_FALSE(s.camera->IsUpdating());
    EXPECT_FALSE(blur->Capturing());
    log.fail = false;
    const int before = log.captures;
    blur->RenderTargetImage(target);
    EXPECT_EQ(log.captures, before + 1) << "the blur still captures";
}

TEST_F(BlurFrame, AdvancedCaptureClampsDarkChannelsBeforeTheKernel)
{
    blur->SetBlur(bAdvanced);
    // The target is cleared so that only the direct RenderTargetImage calls below, with their own
    // object, produce copies.
    blur->SetTargetObject(nullptr);
    blur->RenderBackgroundColor = 0x00C82814; // red 20, green 40, blue 200
    // Channels below the low clamp become 0: red 20 is under 30 and drops out, while green 40 and
    // blue 200 pass unchanged.
    blur->AdvancedBlurLowClamp = 30;
    blur->OnAdvancedBlurImagePrepareEvent = MakeMethod<&TCaptureLog::Prepare>(&log);
    // The target is an empty dummy: only the background is captured.
    auto* empty = s.Add<TGLDummyCube>("Empty");
    blur->RenderTargetImage(empty);
    EXPECT_EQ(log.prepared, (test::TRGB{0, 40, 200}));
    auto* image = dynamic_cast<TGLPersistentImage*>(blur->Material()->Texture()->Image());
    ASSERT_NE(image, nullptr);
    const TGLPixel32& unblurred = image->GetBitmap32(GL_TEXTURE_2D)->ScanLine(10)[10];
    EXPECT_EQ((test::TRGB{unblurred.r, unblurred.g, unblurred.b}), (test::TRGB{0, 40, 200}));
    // One run with the amplification 1.1: the first column of row 2 sums seven samples, 280 × 1.1 × 0.1111 = 34.2.
    log.blurPrepared = true;
    // Zero passes still mean one run of the kernel. Row 2 is the first row it changes, and the red
    // already clamped to 0 stays 0.
    blur->AdvancedBlurPasses = 0;
    blur->RenderTargetImage(empty);
    const TGLPixel32& blurred = image->GetBitmap32(GL_TEXTURE_2D)->ScanLine(2)[0];
    EXPECT_EQ(blurred.g, 34);
    EXPECT_EQ(blurred.r, 0);
    EXPECT_EQ(image->GetBitmap32(GL_TEXTURE_2D)->ScanLine(1)[0].g, 40) << "row 1 is left";
}

// The corners of the quads drawn, as (x, y) pairs.
std::vector<std::pair<float, float>> Corners(const std::vector<std::string>& calls)
{
    std::vector<std::pair<float, float>> corners;
    for (const std::string& call : calls) {
        float x = 0, y = 0;
        // Only calls that parse as glVertex2f with both numbers count; all others are skipped. The
        // drawing order is kept, so the comparisons check the winding as well.
        if (std::sscanf(call.c_str(), "glVertex2f(%f, %f)", &x, &y) == 2)
            corners.emplace_back(x, y);
    }
    return corners;
}

// Draws the blur from within the event before a capture, since the margins and the BlurSelf rule
// apply only while capturing. It uses a stub and state cache of its own; corners stays empty when
// no quad is drawn.
struct TQuadProbe : TObject {
    void Before(TObject*)
    {
        TGLStub stub;
        TGLStateCache states;
        TRenderContextInfo rci;
        rci.GLStates = &states;
        rci.viewPortSize = {800, 600};
        rci.renderDPI = 96;
        blur->DoRender(rci, true, true);
        corners = Corners(stub.Calls());
    }
    TGLBlur* blur = nullptr;
    std::vector<std::pair<float, float>> corners;
};

TEST_F(BlurFrame, TheQuadIsSquaredUpToTheLargerSideAndGrowsByTheMarginsWhileCapturing)
{
    using TCorners = std::vector<std::pair<float, float>>;
    {
        // The enclosing block ends this stub before the real captures further down, during which
        // the probe creates another.
        TGLStub stub;
        TGLStateCache states;
        TRenderContextInfo rci;
        rci.GLStates = &states;
        rci.viewPortSize = {800, 600};
        rci.renderDPI = 96;
        blur->DoRender(rci, true, true);
        // B = (800 - 600) / 2 = 100 above and below.
        EXPECT_EQ(Corners(stub.Calls()), (TCorners{{-400, -400}, {400, -400}, {400, 400}, {-400, 400}}));
        // Twice the 96 DPI doubles the sprite but not the added border: 400 × 2 = 800 across, and
        // 300 × 2 + 100 = 700 up and down.
        rci.renderDPI = 192;
        stub.Clear();
        blur->DoRender(rci, true, true);
        EXPECT_EQ(Corners(stub.Calls()), (TCorners{{-800, -700}, {800, -700}, {800, 700}, {-800, 700}}));
        blur->BlurSelf = false;
        stub.Clear();
        blur->DoRender(rci, true, true);
        EXPECT_EQ(stub.Count("glBegin"), 1) << "only a capture leaves it out";
        blur->BlurSelf = true;
    }
    // 0.01 × 800 = 8 more on each side.
    TQuadProbe probe;
    probe.blur = blur;
    // This replaces the handler of the fixture, so the log counts nothing from here on. The half
    // side becomes 400 + 8 = 408.
    blur->OnBeforeTargetRender = MakeMethod<&TQuadProbe::Before>(&probe);
    blur->RenderTargetImage(target);
    EXPECT_EQ(probe.corners, (TCorners{{-408, -408}, {408, -408}, {408, 408}, {-408, 408}}));
    blur->BlurSelf = false;
    // Emptied first, as the corners of the previous capture would otherwise still be there if no
    // event stored new ones.
    probe.corners.clear();
    blur->RenderTargetImage(target);
    EXPECT_TRUE(probe.corners.empty()) << "without BlurSelf it is left out of its own copy";
}

// ---- Motion blur ----

TEST(MotionBlur, ConstructionAndHiddenWithoutTheRectangleExtensionsOutsideDesignState)
{
    TGLMotionBlur blur(nullptr);
    EXPECT_EQ(blur.Intensity, 0.975f);
    EXPECT_EQ(blur.Material()->FrontProperties()->Diffuse()->Color(), (TColorVector{0, 0, 0, 1}));
    EXPECT_EQ(blur.Material()->MaterialOptions(), (TMaterialOptions{moIgnoreFog, moNoLighting}));
    EXPECT_EQ(blur.Material()->BlendingMode(), bmTransparency);
    EXPECT_FALSE(blur.Material()->Texture()->Disabled());

    TGLStub stub;
    TRenderContextInfo rci;
    struct TDriver {
        const char* extensions;
        bool designing;
        bool visible;
    };
    // Any one of the three extension names is enough to keep the object visible. With none of them
    // it hides itself, except in design state.
    for (const TDriver& d :
         {TDriver{"", false, false}, TDriver{"", true, true}, TDriver{"GL_NV_texture_rectangle", false, true},
          TDriver{"GL_EXT_texture_rectangle", false, true}, TDriver{"GL_ARB_texture_rectangle", false, true}}) {
        SCOPED_TRACE(d.extensions);
        stub.ReadDriver("1.1", d.extensions);
        TGLMotionBlur b(nullptr);
        // The design state must be set before InitializeObject, which is where the visibility is
        // decided.
        b.SetDesigning(d.designing);
        b.InitializeObject(nullptr, rci);
        EXPECT_EQ(b.Visible(), d.visible);
    }
    // Reads an empty extension list again, so that the rectangle support from the last row does
    // not stay on for later tests.
    stub.ReadDriver("1.1", "");
}

TEST(MotionBlur, AddedToASceneItIsInitialisedAtTheFirstFrame)
{
    test::TObjectsScene s;
    auto* blur = s.Add<TGLMotionBlur>("Motion");
    // Adding the object queues it for initialisation, and drawing the first frame empties that
    // queue.
    EXPECT_GT(s.scene->InitializableObjects()->Count(), 0);
    s.Frame();
    EXPECT_EQ(s.scene->InitializableObjects()->Count(), 0);
    EXPECT_TRUE(blur->Visible()) << "Mesa has the rectangle textures";
}

// A cube moving right each frame, with a motion blur drawn after it.
struct TMotionScene {
    explicit TMotionScene(float intensity, bool withBlur = true)
    {
        cube = s.Add<TGLCube>("Cube");
        cube->Material()->FrontProperties()->Diffuse()->SetColor(1, 1, 1, 1);
        // Drawn with the opaque objects, before the blur whatever the distances.
        cube->Material()->SetBlendingMode(bmOpaque);
        // Without the blur the scene serves as the reference picture, and the intensity is not
        // used.
        if (withBlur)
            s.Add<TGLMotionBlur>("Motion")->Intensity = intensity;
    }
    test::TRGBAImage Frame(int n)
    {
        // Frames 0, 1 and 2 put the cube at x = -2, -1 and 0.
        cube->Position()->SetX(-2.0f + n);
        return s.Frame();
    }
    test::TObjectsScene s;
    TGLCube* cube;
};

TEST(MotionBlurFrame, IntensityZeroShowsTheCurrentFrameAndOneKeepsTheFirstCopy)
{
    // The three scenes go through the same movement, so each frame of one can be compared with the
    // same frame of another.
    TMotionScene zero(0), one(1), plain(0, false);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        test::TRGBAImage expected = plain.Frame(n);
        test::TRGBAImage z = zero.Frame(n);
        test::TRGBAImage o = one.Frame(n);
        // The first frame draws the blank copy, opaque black, over everything.
        if (n == 0) {
            EXPECT_EQ(test::TObjectsScene::At(z, test::TObjectsScene::Column(-2), 32), (test::TRGB{0, 0, 0}));
            continue;
        }
        // At intensity 0 the previous copy has no weight, so from the second frame on the picture
        // equals the scene without a blur, pixel for pixel.
        EXPECT_EQ(z.Pixels, expected.Pixels);
        // The first copy is that black frame, drawn opaque again and again.
        const test::TRGB onCube = test::TObjectsScene::At(o, test::TObjectsScene::Column(-2.0f + n), 32);
        EXPECT_EQ(onCube, (test::TRGB{0, 0, 0}));
        EXPECT_EQ(test::TObjectsScene::At(expected, test::TObjectsScene::Column(-2.0f + n), 32),
                  (test::TRGB{255, 255, 255}));
    }
}

TEST(MotionBlurFrame, AMovingCubeLeavesATrailThatFadesByTheIntensity)
{
    TMotionScene half(0.5f);
    // The results of the first two frames are dropped, but they have to be drawn: each leaves the
    // copy that the next one blends in.
    half.Frame(0);
    half.Frame(1);
    test::TRGBAImage image = half.Frame(2);
    // Each frame is half the copy of the last over half the scene: frame 0 black (the blank copy), frame 1 the cube
    // at -1 at half, frame 2 the cube at 0 at half and the one at -1 at a quarter.
    const auto red = [&](float x) { return test::TObjectsScene::At(image, test::TObjectsScene::Column(x), 32)[0]; };
    // Half of 255 is about 128 and a quarter about 64; the tolerance of 1 allows for rounding in
    // the blend.
    EXPECT_NEAR(red(0), 128, 1);
    EXPECT_NEAR(red(-1), 64, 1);
    // Nothing is left at -2, because frame 0 was covered by the opaque black copy before the cube
    // there could be kept. The cube has not reached 1.
    EXPECT_EQ(red(-2), 0);
    EXPECT_EQ(red(1), 0);
    EXPECT_TRUE(
        test::MatchesGolden(image, (test::SourceFolder(__FILE__) / "fixtures" / "motion_blur_cube.png").string()));
}

} // namespace
} // namespace vx
