// Scripts over the texture bitmap's pixel blocks and its overloads, the dynamic texture's dirty rectangle on the GL
// fixture, the Perlin octaves' lattice reads and the asynchronous filter's defaults.
#include "engine/scene/GLGraphics.h"
#include "engine/terrain/GLAsyncHDS.h"
#include "engine/terrain/GLPerlin.h"

#include "engine/base/OpenGL1x.h"
#include "support/GLFixture.h"
#include "support/Goldens.h"

#include "BindingTestSupport.h"
#include "GLStageSceneFixtures.h"
#include "TextureImageFixtures.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vx {
namespace {

// The refusal tests handle the exception inside the script, so its message has to be fetched from
// the scripter: the callback copies s.Error->Description into the caller's string. Nothing else
// here writes error, so the caller starts from an empty one or lives with the text of an earlier
// run.
TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

// A 4 × 2 bitmap whose pixel i is (i, 10 + i, 20 + i, 30 + i), pixel 5 (10, 20, 30, 200).
class TBitmapScripts : public ::testing::Test {
protected:
    // The size is set before the pixels are written, because Data() has to cover all 8 of them by
    // then.
    void SetUp() override
    {
        bitmap_.SetWidth(4);
        bitmap_.SetHeight(2);
        for (uint8_t i = 0; i < 8; ++i)
            bitmap_.Data()[i] =
                TGLPixel32{i, static_cast<uint8_t>(10 + i), static_cast<uint8_t>(20 + i), static_cast<uint8_t>(30 + i)};
        // The loop left (5, 15, 25, 35) here. The new red, green and blue occur in no other pixel,
        // so a search for that colour can match only this one.
        bitmap_.Data()[5] = TGLPixel32{10, 20, 30, 200};
    }

    TGLBitmap32 bitmap_;
    // Holds the address of bitmap_, so it stays declared after it: members are destroyed in
    // reverse order, and the script's name goes before the bitmap does.
    THostObjects objects_{{"Pic", &bitmap_}};
};

TEST_F(TBitmapScripts, PixelBlocksAreCheckedForTheBytesTheCountImplies)
{
    // The count of 4 is the largest that fits: the target starts 16 bytes into the 32, and 4
    // pixels of 4 bytes fill the rest exactly. Pixel 2 is (2, 12, 22, 32), so pixel 6 below it
    // becomes (22, 12, 2, 32).
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  print Pic.DataSize; print ' '; print Pic.ScanLine[1] - Pic.Data;\n"
                                            "  BGRA32ToRGBA32(Pic.Data, Pic.ScanLine[1], 4);\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // 8 pixels of 4 bytes; row 1 starts 4 pixels in.
    EXPECT_EQ(run.Printed, "32 16");
    // Row 0 copied over row 1 with red and blue swapped.
    EXPECT_EQ(bitmap_.Data()[6], (TGLPixel32{22, 12, 2, 32}));

    // Each call goes just past a limit. Five pixels need 20 bytes where row 1 leaves 16; 11
    // colours of 3 bytes need 33 of the 32; 8 such colours from byte 9 need 24 where 23 remain.
    // 4096 is a plain number and no block of the bitmap, p was taken before the width changed, and
    // row 2 does not exist in a bitmap of two rows.
    for (const char* call : {"BGRA32ToRGBA32(Pic.Data, Pic.ScanLine[1], 5);", "GammaCorrectRGBArray(Pic.Data, 11, 2);",
                             "BGR24ToRGBA32(Pic.Data + 9, Pic.Data, 8);", "BrightenRGBArray(4096, 1, 2);",
                             "p := Pic.Data; Pic.Width := 8; BGRA32ToRGBA32(p, p, 1);", "p := Pic.ScanLine[2];"}) {
        SCOPED_TRACE(call);
        std::string error;
        // The declaration of p stands in every program, though only two of the calls use it, so
        // that one frame serves them all. The script prints only when the call raised, which tells
        // a refusal from a call that went through.
        const TPascalRun refused = RunCatching(std::string("var p: Variant;\nbegin\n  try\n    ") + call +
                                                   "\n  except\n    print 'refused';\n  end;\nend.",
                                               error);
        EXPECT_EQ(refused.Printed, "refused");
        // The scan line fails on its index and the other calls on their pointer, hence two
        // accepted messages. The text is streamed out on failure to show which other error came.
        EXPECT_TRUE(error == "Invalid pointer" || error == "List index out of bounds (2)") << error;
    }
}

TEST_F(TBitmapScripts, TransparentColourAsARecordOrAColour)
{
    // Each form makes the pixels of its colour transparent and every other one opaque: the record names pixel 5,
    // the colour $150B01 (blue $15, green $0B, red $01) pixel 1.
    for (const auto& [statements, clear] :
         {std::pair{"px.r := 10; px.g := 20; px.b := 30; Pic.SetAlphaTransparentForColor(px);", 5},
          std::pair{"Pic.SetAlphaTransparentForColor($150B01);", 1}}) {
        SCOPED_TRACE(statements);
        const TPascalRun run = RunPascalProgram(std::string("var px: TGLPixel32;\nbegin\n  ") + statements + "\nend.");
        EXPECT_EQ(run.Error, "");
        // The bitmap is not reset between the two forms. The second call has to rewrite every
        // alpha, taking pixel 5 from 0 back to 255, so a form that only cleared its own pixel
        // would fail here.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(bitmap_.Data()[i].a, i == clear ? 0 : 255) << i;
    }
}

TEST(NoiseTextureScripts, NamesPictureAndAnimation)
{
    // Declared before the host objects, which keep a pointer to its noise, so that it outlives
    // them.
    TNoiseFixture noise;
    THostObjects objects({{"Noise", noise.ScriptNoise()}});
    const TPascalRun run =
        RunPascalProgram("var b: TGLBitmap32;\nbegin\n"
                         "  print Noise.FriendlyName; print '|'; print Noise.FriendlyDescription;\n"
                         "  b := Noise.GetBitmap32(3553); print '|'; print b.Width; print b.Height;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    // Width and height are printed without a separator, so 128128 is a picture of 128 × 128.
    EXPECT_EQ(run.Printed, "Procedural Noise|Procedural Noise (Animated)|128128");
    // The same settings make the same picture; a step through the third dimension another.
    EXPECT_EQ(noise.ScriptPicture(), noise.OwnPicture());
    // Only the script's noise is animated. The test's own one keeps its first picture and serves
    // as the reference for the comparison that follows.
    EXPECT_EQ(RunPascalProgram("begin\n  Noise.NoiseAnimate(0.5);\nend.").Error, "");
    EXPECT_NE(noise.ScriptPicture(), noise.OwnPicture());
}

TEST(NoiseTextureScripts, APermutationFromAScriptsBytes)
{
    TNoiseFixture noise;
    THostObjects objects({{"Noise", noise.ScriptNoise()}});
    const TPascalRun run = RunPascalProgram("var perm: array of Byte;\nbegin\n"
                                            "  SetLength(perm, 3); perm[0] := 7; perm[1] := 200; perm[2] := 9;\n"
                                            "  Noise.SetPermFromData(perm);\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // The script's three bytes lead the table: the picture is no longer the default one, but the one the same bytes
    // give from C++.
    EXPECT_NE(noise.ScriptPicture(), noise.OwnPicture());
    // Both noises share one seed, so once the same three bytes lead both tables the rest agrees
    // too. Equal pictures then show that the script's array arrived with the right length, order
    // and values.
    noise.SetOwnPermutation({7, 200, 9});
    EXPECT_EQ(noise.ScriptPicture(), noise.OwnPicture());
}

// The centre (20, 15) and radii (10, 5) as two Integers and two Singles, as four Singles, and as the four Integers
// of the bounding box (10, 10) - (30, 20).
const char* const EllipseCalls[] = {"c.Ellipse(20, 15, 10.0, 5.0);", "c.Ellipse(20.0, 15.0, 10.0, 5.0);",
                                    "c.Ellipse(10, 10, 30, 20);"};

// The pictures of the three calls, 64 × 64, are one outline: lit within a pixel of its four extreme points (y down
// from the top), dark at the centre, between and beyond, and the golden's. The golden is rewritten only where
// updatable (by the test that draws it first hand).
void ExpectOneEllipse(std::vector<test::TRGBAImage>& images, bool updatable)
{
    // A fatal check, since the lines below index three images.
    ASSERT_EQ(images.size(), 3u);
    // The three pictures must agree byte for byte, so what is checked on the first one afterwards
    // holds for the other two.
    EXPECT_EQ(images[0].Pixels, images[1].Pixels);
    EXPECT_EQ(images[0].Pixels, images[2].Pixels);
    test::TRGBAImage& image = images[0];
    // Looks at the 3 × 3 block around the point, because rasterising may put the outline one pixel
    // to either side. It does no bounds check of its own: callers must pass points at least one
    // pixel inside the image.
    auto litNear = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.Pixel(x + dx, y + dy)[0] > 128)
                    return true;
        return false;
    };
    // The extremes are the centre plus and minus the radii: 20 ± 10 across at y = 15, and 15 ± 5
    // down at x = 20.
    EXPECT_TRUE(litNear(30, 15));
    EXPECT_TRUE(litNear(10, 15));
    EXPECT_TRUE(litNear(20, 10));
    EXPECT_TRUE(litNear(20, 20));
    // The range stops two pixels short of the outline at 10 and 30, which leaves room for the
    // one-pixel tolerance. A filled ellipse would light this row and fail.
    for (int x = 12; x <= 28; ++x)
        EXPECT_LT(image.Pixel(x, 15)[0], 128) << x;
    EXPECT_LT(image.Pixel(40, 15)[0], 128);
    EXPECT_TRUE(test::MatchesGolden(
        image, (test::SourceFolder(__FILE__) / "fixtures" / "script_canvas_ellipse.png").string(), 2, updatable));
}

// Adds nothing to the fixture; it gives these tests a suite name of their own with the fixture's
// context, its Width and Height and its ReadPixels.
class TCanvasScripts : public test::TGLFixture {};

TEST_F(TCanvasScripts, AnEllipseFromAScriptOnTheFixture)
{
    std::vector<test::TRGBAImage> images;
    for (const char* call : EllipseCalls) {
        SCOPED_TRACE(call);
        // The fixture's frame is shared by the three passes. Without the clear an earlier ellipse
        // would still be there and could hide a form that drew nothing.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const TPascalRun run = RunPascalProgram(std::string("var c: TGLCanvas;\nbegin\n  c := TGLCanvas.Create(") +
                                                std::to_string(Width) + ", " + std::to_string(Height) +
                                                ");\n  c.PenColor := $FFFFFF;\n  " + call + "\n  c.Free;\nend.");
        EXPECT_EQ(run.Error, "");
        // Waits until the drawing is complete before the frame is read back.
        glFinish();
        images.push_back(ReadPixels());
    }
    ExpectOneEllipse(images, true);
}

// The same three calls from a direct-render object's handler, drawn into a memory viewer of the fixture's size:
// the viewer's frame is the picture the canvas drew straight into the fixture.
TEST(CanvasViewerScripts, TheEllipseFormsDrawOneOutlineInAMemoryViewer)
{
    std::vector<test::TRGBAImage> images;
    for (const char* call : EllipseCalls) {
        SCOPED_TRACE(call);
        // A new scene for each call, so no drawing object or handler of the pass before takes part
        // in the frame. It is declared before the host objects that point into it.
        TStageScene scene;
        THostObjects objects({{"Stage", scene.Stage()}, {"Viewer", scene.Viewer()}});
        // Draw is a script procedure that runs while mv.Render is still executing, thus inside the
        // same program. The black background matches the clear colour of the fixture test, and the
        // canvas size of 64 × 64 is written out because ExpectOneEllipse expects that picture.
        const TPascalRun run = RunPascalProgram(
            std::string("var d: TGLBaseSceneObject; mv: TGLMemoryViewer;\n"
                        "procedure Draw(Sender: TObject; var rci: TRenderContextInfo);\nvar c: TGLCanvas;\nbegin\n"
                        "  c := TGLCanvas.Create(64, 64); c.PenColor := $FFFFFF;\n  ") +
            call +
            "\n  c.Free;\nend;\n"
            "begin\n  d := Stage.Objects.AddNewChild(TGLDirectOpenGL); d.OnRender := @Draw;\n"
            "  mv := Viewer; mv.Buffer.BackgroundColor := 0; mv.Render(nil);\nend.");
        EXPECT_EQ(run.Error, "");
        // The snapshot comes back top row first, so y counts down from the top as ExpectOneEllipse
        // needs it.
        images.push_back(SnapshotOfBuffer(scene.Buffer()));
    }
    ExpectOneEllipse(images, false);
}

class TDynamicTextureScripts : public test::TGLFixture {};

TEST_F(TDynamicTextureScripts, TheDirtyRectangleAScriptWritesIsTheOneTransferred)
{
    // The first update puts 10 into the whole texture. The second fills the image's buffer with
    // 200 but stays open, so that the script can narrow the rectangle before it ends the update
    // itself; texels still at 10 afterwards were not transferred.
    TDynamicImageFixture image;
    image.BeginUpdate();
    image.Fill(10);
    image.EndUpdate();
    image.BeginUpdate();
    image.Fill(200);

    THostObjects objects({{"Img", image.Image()}});
    const TPascalRun run = RunPascalProgram("var r: TGLRect;\nbegin\n"
                                            "  r := Img.DirtyRectangle; print r.Right; print r.Bottom; print ' ';\n"
                                            "  r.Left := 2; r.Top := 3; r.Right := 5; r.Bottom := 6;\n"
                                            "  Img.DirtyRectangle := r;\n"
                                            "  r := Img.DirtyRectangle;\n"
                                            "  print r.Left; print r.Top; print r.Right; print r.Bottom;\n"
                                            "  Img.EndUpdate;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // The first pair, 8 and 8, shows that an update opens with the whole image as its rectangle.
    // 2356 is the rectangle read back as left 2, top 3, right 5, bottom 6.
    EXPECT_EQ(run.Printed, "88 2356");

    const std::vector<uint8_t> red = image.ReadRed();
    int changed = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Right and bottom are exclusive: columns 2 to 4 and rows 3 to 5 change, which makes
            // the 9 texels counted below.
            const bool inside = x >= 2 && x < 5 && y >= 3 && y < 6;
            EXPECT_EQ(red[static_cast<size_t>(y) * 8 + x], inside ? 200 : 10) << x << ", " << y;
            changed += inside;
        }
    EXPECT_EQ(changed, 9);

    // The whole rectangle reaches the setter, which clips it to the image.
    const TPascalRun clipped = RunPascalProgram("var r: TGLRect;\nbegin\n  Img.BeginUpdate;\n"
                                                "  r.Left := -5; r.Top := 1; r.Right := 100; r.Bottom := 7;\n"
                                                "  Img.DirtyRectangle := r; r := Img.DirtyRectangle;\n"
                                                "  print r.Left; print r.Top; print r.Right; print r.Bottom;\n"
                                                "  Img.EndUpdate;\nend.");
    EXPECT_EQ(clipped.Error, "");
    // Left −5 becomes 0 and right 100 becomes 8, while top 1 and bottom 7 already lie inside and
    // stay as they are.
    EXPECT_EQ(clipped.Printed, "0187");
}

TEST(PerlinScripts, OctaveReadsStayInsideTheLattice)
{
    TGL2DPerlin noise(nullptr);
    noise.Width = 8;
    noise.Height = 8;
    noise.SetNumber_Of_Octaves(2);
    // The sizes and the number of octaves are set first, as Generate builds the octaves from them.
    noise.Generate();
    auto* octave = static_cast<TGL2DPerlinOctav*>(noise.Octaves(0));
    std::ostringstream expected;
    // The results are compared as text, so the stream must write as many digits as the script's
    // print; the default of 6 would cut a value short and make equal numbers differ.
    expected.precision(15);
    expected << octave->GetData(2, 1) << ' ' << octave->GetCubic(1.5, 2.25);
    THostObjects objects({{"Noise", &noise}});
    const TPascalRun run = RunPascalProgram("var o: TGL2DPerlinOctav;\nbegin\n  o := Noise.Octaves[0];\n"
                                            "  print o.GetData(2, 1); print ' '; print o.GetCubic(1.5, 2.25);\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, expected.str());

    const size_t rows = octave->Values.size();
    // The upper limits are computed from the table's own row count, so they follow the lattice if
    // its size changes. The cubic and smoothed reads also take neighbouring rows and are therefore
    // refused at rows − 3 and rows − 2, before y itself leaves the table. With two octaves, index
    // 2 is the first one missing.
    for (const std::string& read :
         {std::string("o.GetData(0, ") + std::to_string(rows) + ")", std::string("o.GetData(-1, 0)"),
          std::string("o.GetCubic(0, ") + std::to_string(rows - 3) + ")", std::string("o.GetCosine(-0.5, 0)"),
          std::string("o.GetDataSmoothed(0, ") + std::to_string(rows - 2) + ")", std::string("Noise.Octaves[2]")}) {
        SCOPED_TRACE(read);
        std::string error;
        const TPascalRun refused = RunCatching("var o: TGL2DPerlinOctav;\nbegin\n  o := Noise.Octaves[0];\n  try\n"
                                               "    print " +
                                                   read + ";\n  except\n    print 'refused';\n  end;\nend.",
                                               error);
        EXPECT_EQ(refused.Printed, "refused");
        // Only the start of the message is compared, because the index in the brackets differs
        // from read to read.
        EXPECT_NE(error.find("List index out of bounds ("), std::string::npos) << error;
    }
}

TEST(PerlinScripts, TheSourcesLogAsAStringList)
{
    const TPascalRun run = RunPascalProgram("var p: TGLPerlinHDS; t: THeightData;\nbegin\n"
                                            "  p := TGLPerlinHDS.Create(nil);\n"
                                            "  print p.Lines <> nil; print p.LinesChanged;\n"
                                            "  p.LinesChanged := True; print p.LinesChanged; print p.Lines = p.Lines;\n"
                                            "  p.WaitFor;\n"
                                            "  p.Free;\nend.");
    EXPECT_EQ(run.Error, "");
    // In order: the list exists, the flag starts false, it takes the value written, and two reads
    // of Lines give the same object. The printed text is complete only if WaitFor and Free raised
    // nothing before the program ended.
    EXPECT_EQ(run.Printed, "truefalsetruetrue");
}

TEST(AsyncHDSScripts, WaitForWithoutAnArgument)
{
    TGLAsyncHDS filter(nullptr);
    // WaitFor is accepted only on an inactive filter, as the second half of the test shows, so the
    // filter is switched off before the script runs.
    filter.SetActive(false);
    THostObjects objects({{"Async", &filter}});
    std::string error;
    const TPascalRun run = RunCatching("begin\n  Async.WaitFor; print Async.ThreadCount; print Async.TilesUpdated;\n"
                                       "  Async.TilesUpdatedFlagReset; print Async.TilesUpdated;\nend.",
                                       error);
    EXPECT_EQ(error, "");
    // The thread count is 0, the updated flag starts true, and the reset turns it false.
    EXPECT_EQ(run.Printed, "0truefalse");
    // Active, the filter refuses to wait, whatever the time-out.
    filter.SetActive(true);
    const TPascalRun active =
        RunCatching("begin\n  try\n    Async.WaitFor;\n  except\n    print 'refused';\n  end;\nend.", error);
    EXPECT_EQ(active.Printed, "refused");
}

} // namespace
} // namespace vx
