// The texture, font, canvas, Perlin, ROAM, height-tile and height-data binding units: what they register, against
// the goldens written from their lists, and scripts that reach the canvas overloads, the height tiles' raw samples,
// the abstract and overriding source members, the tile file's script pointers and the ROAM store through them.
#include "engine/base/OpenGL1x.h"
#include "engine/terrain/GLBumpmapHDS.h"
#include "engine/terrain/GLHeightData.h"
#include "engine/terrain/GLShadowHDS.h"
#include "engine/terrain/GLROAMPatch.h"
#include "engine/terrain/HeightTileFile.h"
#include "rtl/graphics/Graphics.h"
#include "rtl/Classes.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLHeightData_imp.h"

#include "support/GLStub.h"
#include "support/TempFolder.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <map>

namespace vx {
namespace {

using test::TGLStub;

// Kinds that a unit does not register have no entry in the map. Callers read it with operator[],
// which then answers 0.
std::map<TBindingKind, int> CountsOf(const std::string& unit)
{
    std::map<TBindingKind, int> counts;
    for (const TBindingRecord& r : BindingUnitRecords(unit))
        ++counts[r.Kind];
    return counts;
}

// Compares the dump with the golden by position. The loop runs to the longer of the two, and the
// one that ended shows as <end>, so surplus lines are found on either side.
void ExpectGolden(const std::string& file, const std::vector<std::string>& units)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile(file));
    const std::vector<std::string> dump = DumpOfUnits(units);
    ASSERT_FALSE(golden.empty());
    // A fatal check: after one inserted or lost line all later ones would differ too, so only the
    // first difference is reported, counted from 1.
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

// The refusal tests catch the exception within the script, which leaves run.Error empty. The
// callback therefore takes the message from the scripter, and the tests can check both that a call
// was refused and for which reason.
TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

TEST(TextureTerrainBindings, RegistrationsMatchTheGoldens)
{
    ExpectGolden("golden/TextureTerrainBindings.txt",
                 {"HeightTileFile_imp", "GLCanvas_imp", "GLGraphics_imp", "GLPerlinPFX_imp", "GLROAMPatch_imp",
                  "GLWindowsFont_imp", "GLProcTextures_imp", "GLPerlinBase_imp", "GLHeightTileFileHDS_imp",
                  "GLPerlin_imp", "GLWideBitmapFont_imp", "GLAsyncHDS_imp", "GLDynamicTexture_imp"});
    ExpectGolden("golden/HeightDataBindings.txt", {"GLBumpmapHDS_imp", "GLHeightData_imp"});
}

TEST(TextureTerrainBindings, CountsOfEachUnit)
{
    // The lists' counts, with what the units add (the TGLPoint record; the TGLRect alias and the pointer types as
    // aliases of Pointer).
    struct Row {
        const char* Unit;
        // Sums such as 1 + 2 keep the number from the list apart from what the unit adds, so a
        // changed list can be followed term by term.
        int Classes, Methods, Properties, Routines, Constants, Types, Records, Arrays;
    } rows[] = {
        {"GLCanvas_imp", 1, 27, 5, 0, 0, 0, 0 + 1, 0},
        {"GLGraphics_imp", 1, 26, 7, 6, 0, 2, 2, 1 + 2},
        {"GLWindowsFont_imp", 2, 11, 0, 0, 0, 0, 0, 0},
        {"GLWideBitmapFont_imp", 1, 7, 0, 0, 0, 0, 0, 0},
        {"GLProcTextures_imp", 1, 12, 0, 0, 2, 0, 0, 0},
        {"GLDynamicTexture_imp", 1, 7, 4, 0, 0, 0, 0, 0},
        {"GLPerlin_imp", 7, 23, 7, 0, 0, 1, 0, 0},
        {"GLPerlinBase_imp", 0, 0, 0, 9, 0, 0, 0, 2},
        {"GLPerlinPFX_imp", 1, 2, 0, 0, 0, 0, 0, 0},
        {"GLROAMPatch_imp", 1, 10, 13, 2, 0, 0, 2, 1},
        {"GLHeightTileFileHDS_imp", 1, 6, 0, 0, 0, 0, 0, 0},
        {"HeightTileFile_imp", 1, 13, 5, 0, 2, 0, 1, 3 + 4},
        {"GLAsyncHDS_imp", 2, 12, 0, 0, 0, 3, 0, 0},
        // 19 + 14 + 1 + 6 + 4 + 3 + 7 methods, 4 + 27 + 1 + 1 properties, 6 arrays and 7 types in the list.
        {"GLHeightData_imp", 7, 54, 33, 0, 0, 7, 1, 6 + 5},
        {"GLBumpmapHDS_imp", 1, 7, 0, 0, 0, 1, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Unit);
        // A copy that is not const, because operator[] inserts a zero for a kind the unit lacks.
        std::map<TBindingKind, int> c = CountsOf(r.Unit);
        EXPECT_EQ(c[TBindingKind::Class], r.Classes);
        EXPECT_EQ(c[TBindingKind::Method], r.Methods);
        EXPECT_EQ(c[TBindingKind::Property], r.Properties);
        EXPECT_EQ(c[TBindingKind::Routine], r.Routines);
        EXPECT_EQ(c[TBindingKind::Constant], r.Constants);
        EXPECT_EQ(c[TBindingKind::RttiType], r.Types);
        EXPECT_EQ(c[TBindingKind::Record], r.Records);
        // Static arrays, dynamic arrays and aliases share one column, so the sum alone would not
        // notice one kind exchanged for another; the goldens compare the records themselves.
        EXPECT_EQ(c[TBindingKind::ArrayType] + c[TBindingKind::DynamicArrayType] + c[TBindingKind::Alias], r.Arrays);
        // None of these units registers a variable, so the table has no column for it.
        EXPECT_EQ(c[TBindingKind::Variable], 0);
    }
}

// The vertices a script's canvas sends, "x,y" each.
std::vector<std::string> Vertices(const TGLStub& stub)
{
    // Keeps the calls whose text starts with the float form. Vertices sent as integers are left
    // out, so a test that expects both forms has to filter the calls itself.
    std::vector<std::string> v;
    for (const std::string& call : stub.Calls())
        if (call.rfind("glVertex2f(", 0) == 0)
            v.push_back(call);
    return v;
}

TEST(TextureTerrainBindings, EllipseOverloadsAndTheCanvasConstructors)
{
    struct Case {
        const char* Statements;
        // The first point of the outline, (x + xRadius, y), and the point count 4n - 3 with n = Round(r / 10) + 5.
        const char* First;
        // With the 10 of the first two cases n is 1 + 5 = 6 and the outline has 21 points; with
        // the 40 of the last one n is 4 + 5 = 9 and it has 33.
        size_t Points;
    } cases[] = {
        // The centre and the radii as Singles, and as two Integers and two Singles with the same numbers.
        {"c := TGLCanvas.Create(64, 64); c.Ellipse(20.5, 15.0, 10.0, 5.0);", "glVertex2f(30.5, 15)", 4 * 6 - 3},
        {"c := TGLCanvas.Create(64, 64); c.Ellipse(20, 15, 10.0, 5.0);", "glVertex2f(30, 15)", 4 * 6 - 3},
        // The constructor with a base transform.
        {"a[0] := 1; a[1] := 1; a[2] := 1; c := TGLCanvas.Create(64, 64, CreateScaleMatrix(a)); "
         "c.Ellipse(7.0, 8.0, 40.0, 2.0);",
         "glVertex2f(47, 8)", 4 * 9 - 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Statements);
        // Made before the script runs, so that the canvas's calls land in it, and made anew for
        // each case, so that the log starts empty.
        TGLStub stub;
        const TPascalRun run = RunPascalProgram(std::string("var c: TGLCanvas; a: TAffineVector;\nbegin\n  ") +
                                                k.Statements + "\n  print c.CanvasSizeX;\n  c.Free;\nend.");
        EXPECT_EQ(run.Error, "");
        // The canvas width shows that both constructors received their size, the one with the
        // extra matrix included.
        EXPECT_EQ(run.Printed, "64");
        const std::vector<std::string> v = Vertices(stub);
        // A fatal check, since front() on an empty vector would be undefined.
        ASSERT_EQ(v.size(), k.Points);
        EXPECT_EQ(v.front(), k.First);
    }
}

TEST(TextureTerrainBindings, IntegerArgumentsReachTheIntegerFormsOfTheCanvas)
{
    // The literals decide the overload: four whole numbers reach glVertex2i, and a single fraction
    // among them, as in Line(1.5, 2, 3, 4), moves the whole call to glVertex2f. The relative calls
    // go on from the pen's place: (3, 4) moved by (1, 1) is (4, 5), and the line by (−1, 0) ends
    // at (3, 5).
    struct Case {
        const char* Statements;
        // The vertex calls, in order.
        std::vector<std::string> Vertices;
    } cases[] = {
        // The bounding box (10, 10) - (30, 20): the ellipse about (20, 15) with radii 10 and 5, from (30, 15).
        {"c.Ellipse(10, 10, 30, 20);", {}},
        {"c.Line(1, 2, 3, 4);", {"glVertex2i(1, 2)", "glVertex2i(3, 4)"}},
        {"c.Line(1.5, 2, 3, 4);", {"glVertex2f(1.5, 2)", "glVertex2f(3, 4)"}},
        {"c.FillRect(0, 1, 2, 3);", {"glVertex2i(0, 1)", "glVertex2i(2, 1)", "glVertex2i(2, 3)", "glVertex2i(0, 3)"}},
        {"c.FrameRect(0, 1, 2, 3.5);",
         {"glVertex2f(0, 1)", "glVertex2f(2, 1)", "glVertex2f(2, 3.5)", "glVertex2f(0, 3.5)"}},
        {"c.FrameRect(4, 5, 6, 7);", {"glVertex2i(4, 5)", "glVertex2i(6, 5)", "glVertex2i(6, 7)", "glVertex2i(4, 7)"}},
        {"c.PlotPixel(5, 6); c.PlotPixel(5.5, 6);", {"glVertex2i(5, 6)", "glVertex2f(5.5, 6)"}},
        {"c.MoveTo(1, 2); c.LineTo(3, 4); c.MoveToRel(1, 1); c.LineToRel(-1, 0);",
         {"glVertex2f(1, 2)", "glVertex2f(3, 4)", "glVertex2f(4, 5)", "glVertex2f(3, 5)"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Statements);
        TGLStub stub;
        const TPascalRun run = RunPascalProgram(std::string("var c: TGLCanvas;\nbegin\n  c := TGLCanvas.Create(64, "
                                                            "64);\n  ") +
                                                k.Statements + "\n  c.Free;\nend.");
        EXPECT_EQ(run.Error, "");
        std::vector<std::string> v;
        // The prefix ends before the type letter, so integer and float vertices are both kept and
        // a call that took the wrong form shows up in the comparison.
        for (const std::string& call : stub.Calls())
            if (call.rfind("glVertex2", 0) == 0)
                v.push_back(call);
        // An empty list marks the ellipse. Its points are computed, so instead of a full list its
        // count and two of its points are checked below.
        if (!k.Vertices.empty()) {
            EXPECT_EQ(v, k.Vertices);
            continue;
        }
        // Radius 10 gives n = 6 and so 21 points, as for the ellipses given by centre and radii.
        ASSERT_EQ(v.size(), 4u * 6 - 3);
        EXPECT_EQ(v.front(), "glVertex2f(30, 15)");
        // The 21 points make 20 steps round the closed outline, so index 10 lies half-way,
        // opposite the start: 20 − 10 = 10 at the same height.
        EXPECT_EQ(v[10], "glVertex2f(10, 15)");
    }
}

TEST(TextureTerrainBindings, EncodeTakesACharacterOrAText)
{
    // Alpha and beta at the first two codes after the 32 control codes.
    const TPascalRun run =
        RunPascalProgram("var f: TGLWideBitmapFont; s: String;\nbegin\n"
                         "  f := TGLWideBitmapFont.Create(nil); f.WideCharacters := '\u0391\u0392';\n"
                         "  print Ord(f.Encode('\u0392')); print ' ';\n"
                         "  s := f.Encode('\u0391\u0392'); print Length(s); print Ord(s[1]); print Ord(s[2]);\n"
                         "  f.Free;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    // Beta alone is code 33. The text form returns two characters, so the second group reads as
    // length 2, then 32 and 33.
    EXPECT_EQ(run.Printed, "33 23233");
}

TEST(TextureTerrainBindings, PolygonAndPolylineTakeAnOpenArrayOfPoints)
{
    TGLStub stub;
    // The loop fills one record again and again and stores it in the array. The points (0, 5),
    // (10, 4) and (20, 3) come out distinct only if each store copies the record.
    const TPascalRun run = RunPascalProgram(
        "var c: TGLCanvas; pts: array of TGLPoint; pt: TGLPoint; k: Integer;\nbegin\n"
        "  c := TGLCanvas.Create(64, 64);\n"
        "  SetLength(pts, 3); for k := 0 to 2 do begin pt.X := k * 10; pt.Y := 5 - k; pts[k] := pt; end;\n"
        "  c.Polyline(pts); c.Polygon(pts);\n"
        "  c.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The glBegin calls are kept along with the vertices, since the points are the same for both
    // shapes and only the primitive tells them apart.
    std::vector<std::string> v;
    for (const std::string& call : stub.Calls())
        if (call.rfind("glVertex2", 0) == 0 || call.rfind("glBegin", 0) == 0)
            v.push_back(call);
    // A line strip, then a line loop, through the three points.
    EXPECT_EQ(v,
              (std::vector<std::string>{"glBegin(3)", "glVertex2i(0, 5)", "glVertex2i(10, 4)", "glVertex2i(20, 3)",
                                        "glBegin(2)", "glVertex2i(0, 5)", "glVertex2i(10, 4)", "glVertex2i(20, 3)"}));
}

// A 64 × 64 grey picture whose pixel (x, y) is x + 2y, in a bitmap source the scripts see as Bmp.
class THeightScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A local that is gone when SetUp returns, so the source's picture has to hold its own
        // copy of the pixels.
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(64, 64);
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                // The largest value is 63 + 2 · 63 = 189, so the cast to a byte loses nothing.
                const auto g = static_cast<uint8_t>(x + 2 * y);
                bitmap.SetPixelBGRA(x, y, TBGRA{g, g, g, 255});
            }
        source_.Picture()->SetBitmap(&bitmap);
    }

    TGLBitmapHDS source_{nullptr};
    // Declared after source_, whose address it holds, so that it is destroyed first.
    THostObjects objects_{{"Bmp", &source_}};
};

TEST_F(THeightScripts, RawBlocksAnswerOnlyForTheTilesType)
{
    // A tile has storage for one sample type at a time. The byte tile answers 0 for the single and
    // small integer blocks, and the tile fetched as hdtSingle answers 0 for the byte block; a
    // script can thus test a block before using it.
    const TPascalRun run = RunPascalProgram("var t: THeightData;\nbegin\n"
                                            "  t := Bmp.GetData(0, 0, 5, hdtByte);\n"
                                            "  print t.ByteData <> 0; print t.ByteRaster <> 0;\n"
                                            "  print t.SingleData = 0; print t.SmallIntData = 0;\n"
                                            "  print t.SingleRaster = 0; print ' ';\n"
                                            "  t := Bmp.GetData(0, 0, 5, hdtSingle);\n"
                                            "  print t.SingleData <> 0; print t.ByteData = 0;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truetruetruetruetrue truetrue");
}

TEST_F(THeightScripts, TileAndFilterEventsCallTheScriptBack)
{
    // A local of the test, so it is destroyed before the fixture's source_ that it is linked to,
    // and after the host objects declared below it.
    TGLBumpmapHDS bump(nullptr);
    bump.SetHeightDataSource(&source_);
    THostObjects objects({{"Bump", &bump}});
    // Fetched runs inside GetData, before the line that prints the state, which is why its text
    // comes first. The tile's handler has run by the time Clear returns, so its text stands before
    // the last word.
    const TPascalRun run =
        RunPascalProgram("var t: THeightData;\n"
                         "procedure Fetched(Sender: THeightDataSourceFilter; heightData: THeightData);\n"
                         "begin\n  print 'fetched '; print Sender = Bump; print heightData.Size; print ' ';\nend;\n"
                         "procedure Gone(Sender: TObject);\nbegin\n  print ' gone'; print Sender = t;\nend;\n"
                         "begin\n  Bump.OnSourceDataFetched := Fetched;\n"
                         "  t := Bump.GetData(0, 0, 5, hdtByte); print t.DataState = hdsReady;\n"
                         "  t.OnDestroy := Gone; Bump.Release(t); Bump.Clear; print ' cleared';\nend.");
    EXPECT_EQ(run.Error, "");
    // The filter tells of the tile its source fetched; the tile tells of its own end.
    EXPECT_EQ(run.Printed, "fetched true5 true gonetrue cleared");
    // The handler belonged to a script that has ended. The event has to be empty again, or the
    // next tile fetched would call into a program that no longer exists.
    EXPECT_FALSE(bump.OnSourceDataFetched.Assigned());
}

TEST_F(THeightScripts, AbstractSizesOfTheBaseAndTheOverridesOfTheBitmapSource)
{
    for (const char* member : {"Width", "Height"}) {
        SCOPED_TRACE(member);
        // The variable s has the base class's type for both sources, so the object decides which
        // code answers: the bitmap source has its own size, the custom one ends in the abstract
        // entry.
        std::string error;
        // The custom source registers no sizes of its own: its calls reach the base's abstract entries.
        const TPascalRun run =
            RunCatching(std::string("var s: THeightDataSource;\nbegin\n"
                                    "  s := Bmp; print s.") +
                            member + "; print ' ';\n  s := TGLCustomHDS.Create(nil);\n  try\n    print s." + member +
                            ";\n  except\n    print 'abstract';\n  end;\n  s.Free;\nend.",
                        error);
        // The grey copy's edge is the picture's width rounded up to a power of two.
        EXPECT_EQ(run.Printed, "64 abstract");
        // The script handled the exception, so the text checked here is the one the callback kept.
        EXPECT_EQ(error, "Abstract Error");
    }
}

TEST_F(THeightScripts, MarkDirtyInItsThreeFormsAndTheDefaultOfTextureCoordinates)
{
    // Tiles of size 5 cover 0 to 4, 16 to 20 and 40 to 44 in both directions. The rectangle at the
    // single point (3, 3) meets only a. The one from 20 to 30 touches b in its last sample, 20,
    // and leaves c alone. The call without arguments then reaches c too. The variable b gets a new
    // tile from Bmp after s is freed, as its old one belonged to s.
    const TPascalRun run = RunPascalProgram(
        "var s: THeightDataSource; a, b, c: THeightData; r: TGLRect;\nbegin\n"
        "  s := TGLTerrainBaseHDS.Create(nil);\n"
        "  a := s.GetData(0, 0, 5, hdtByte); b := s.GetData(16, 16, 5, hdtByte); c := s.GetData(40, 40, 5, hdtByte);\n"
        "  r.Left := 3; r.Top := 3; r.Right := 3; r.Bottom := 3;\n"
        "  s.MarkDirty(r); print a.Dirty; print b.Dirty; print c.Dirty; print ' ';\n"
        "  s.MarkDirty(20, 20, 30, 30); print b.Dirty; print c.Dirty; print ' ';\n"
        "  s.MarkDirty; print c.Dirty; print ' ';\n"
        "  s.Free;\n"
        "  b := Bmp.GetData(16, 16, 5, hdtByte); Bmp.TextureCoordinates(b);\n"
        "  print b.TextureCoordinatesScale.S; print ' '; print b.TextureCoordinatesOffset.S; print ' ';\n"
        "  print b.TextureCoordinatesOffset.T;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // Without stretching, the 64 × 64 source's scale is 64 / (5 - 1) = 16, the offsets -(16 / 64)·16 = -4 and
    // (16 + 4 - 64) / 4 = -11 (stretched they would be 12.8 and so on).
    EXPECT_EQ(run.Printed, "truefalsefalse truefalse true 16 -4 -11");
}

TEST_F(THeightScripts, TileReadsFromScriptsStayInsideTheTile)
{
    // Valid indices of a tile of size 5 run from 0 to 4, and the reads leave that range on either
    // side and on either axis. InterpolatedHeight(4.5, 0) would need the sample after the last
    // one, and −0.5 the one before the first.
    for (const char* read : {"print t.ByteHeight(5, 0);", "print t.ByteHeight(0, -1);", "print t.Height(-1, 2);",
                             "print t.InterpolatedHeight(4.5, 0);", "print t.InterpolatedHeight(0, -0.5);",
                             "print t.Normal(7, 7, v)[0];"}) {
        SCOPED_TRACE(read);
        std::string error;
        const TPascalRun run = RunCatching(std::string("var t: THeightData; v: TAffineVector;\nbegin\n"
                                                       "  t := Bmp.GetData(0, 0, 5, hdtByte);\n"
                                                       "  v[0] := 1; v[1] := 1; v[2] := 1;\n  try\n    ") +
                                               read + "\n  except\n    print 'refused';\n  end;\nend.",
                                           error);
        EXPECT_EQ(run.Printed, "refused");
        EXPECT_NE(error.find("List index out of bounds ("), std::string::npos) << error;
    }
    // Inside, the samples are the grey copy's: its pixel (x, y) is the picture's, x + 2y.
    const TPascalRun run = RunPascalProgram("var t: THeightData;\nbegin\n  t := Bmp.GetData(0, 0, 5, hdtByte);\n"
                                            "  print t.ByteHeight(4, 4); print ' '; print t.InterpolatedHeight(4, 4);\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // Sample (4, 4) is 4 + 2 · 4 = 12. The interpolated height is not the raw byte but the byte
    // taken relative to 128 and multiplied by 128: (12 − 128) · 128 = −14848.
    EXPECT_EQ(run.Printed, "12 " + std::to_string((12 - 128) * 128));
}

TEST_F(THeightScripts, ScriptsMakeTilesWithoutOwnerAndWorkOnlyOnASourcesOwn)
{
    // Each script breaks one rule: a tile with an owner comes only from that source's GetData, the
    // tile size has a limit, a source prepares only its own tiles, and nil is no tile to release.
    // In the third, the finally part frees c while the exception is on its way to the outer
    // handler, so the source is not left behind.
    struct Case {
        const char* Statements;
        const char* Error;
    } cases[] = {
        {"t := THeightData.Create(Bmp, 0, 0, 5, hdtByte);", "A height source makes its own tiles (GetData)"},
        {"t := THeightData.Create(nil, 0, 0, 5000, hdtByte);", "Invalid height-data tile size"},
        {"c := TGLCustomHDS.Create(nil); t := Bmp.GetData(0, 0, 5, hdtByte);\n"
         "    try c.StartPreparingData(t); finally c.Free; end;",
         "The height data belongs to another source"},
        {"Bmp.Release(nil);", "Invalid pointer"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Statements);
        std::string error;
        const TPascalRun run = RunCatching(std::string("var t: THeightData; c: TGLCustomHDS;\nbegin\n  try\n    ") +
                                               k.Statements + "\n  except\n    print 'refused';\n  end;\nend.",
                                           error);
        EXPECT_EQ(run.Printed, "refused");
        // The whole message is compared, because a refusal for some other reason would print the
        // same word.
        EXPECT_EQ(error, k.Error);
    }
    // A tile made without an owner is the script's to free. Its 4 × 4 small integers of 2 bytes
    // take 32 bytes, and the 2 printed after that is the left edge given to the constructor.
    const TPascalRun own =
        RunPascalProgram("var t: THeightData;\nbegin\n  t := THeightData.Create(nil, 2, 3, 4, hdtSmallInt);\n"
                         "  t.Allocate(hdtSmallInt); print t.DataSize; print ' '; print t.XLeft;\n"
                         "  print t.SmallIntData <> 0; t.Free;\nend.");
    EXPECT_EQ(own.Error, "");
    EXPECT_EQ(own.Printed, "32 2true");
}

TEST_F(THeightScripts, ATileFileWrittenAndReadThroughScriptPointers)
{
    // The folder object stays alive for the whole test, since the file is written, closed and
    // opened again by path.
    TTempFolder folder("b111_htf");
    const std::string path = (folder.Path() / "t.htf").string();
    // The first f is freed before the file is opened for reading, so that everything written is in
    // it. ExtractRow puts the 4 samples of row 3 at the start of u's block, which is u's row 0;
    // that is why u's (3, 0) is compared with t's (3, 3). The tile u serves only as a buffer and
    // is taken from another place so that t keeps its samples.
    const TPascalRun run = RunPascalProgram(
        "var f: THeightTileFile; t, u: THeightData;\nbegin\n"
        "  t := Bmp.GetData(0, 0, 4, hdtSmallInt);\n"
        "  f := THeightTileFile.CreateNew('" +
        path +
        "', 8, 8, 4);\n"
        "  f.CompressTile(0, 0, 4, 4, t.SmallIntData);\n"
        "  f.Free;\n"
        "  f := THeightTileFile.Create('" +
        path +
        "');\n"
        "  print f.TileCount; print ' '; print f.XYHeight(1, 2) = t.SmallIntHeight(1, 2); print ' ';\n"
        "  u := Bmp.GetData(32, 32, 4, hdtSmallInt);\n"
        "  f.ExtractRow(0, 3, 4, u.SmallIntData);\n"
        "  print u.SmallIntHeight(3, 0) = t.SmallIntHeight(3, 3); print ' ';\n"
        "  print f.IndexOfTile(f.Tiles[0]); print f.IndexOfTile(f.XYTileInfo(2, 2)); print f.IndexOfTile(nil);\n"
        "  f.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // One tile was written, and both comparisons hold. The last group is index 0 for the first
    // tile, 0 again for the tile that contains (2, 2), and −1 for nil.
    EXPECT_EQ(run.Printed, "1 true true 00-1");
}

TEST_F(THeightScripts, ScriptPointersShortOrStaleAreRefused)
{
    TTempFolder folder("b111_htf");
    const std::string path = (folder.Path() / "t.htf").string();
    // In two cases the length would be enough, so only the rule under test can refuse them. The 4
    // × 4 byte tile has 16 bytes where four small integers need 8, and is refused for its type.
    // The tile changed to singles has ample room as well, but p points to the block it had before.
    // ExtractRow asks for 5 samples of the 4 that s holds.
    struct Case {
        const char* Statements;
    } cases[] = {
        // A 2 × 2 tile holds 4 samples, the 4 × 4 tile asks for 16.
        {"f.CompressTile(0, 0, 4, 4, s.SmallIntData);"},
        {"f.ExtractRow(0, 0, 5, s.SmallIntData);"},
        // A block of another type, a number and a block whose tile changed its samples since.
        {"f.CompressTile(0, 0, 2, 2, b.ByteData);"},
        {"f.CompressTile(0, 0, 1, 1, 4096);"},
        {"p := t.SmallIntData; t.DataType := hdtSingle; f.CompressTile(0, 0, 2, 2, p);"},
        {"f.CompressTile(0, 0, 1, 1, nil);"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Statements);
        std::string error;
        // The file is created anew for each case, and f.Free stands after the except part so that
        // it is closed whether or not the call was refused; the next case uses the same path.
        const TPascalRun run = RunCatching(
            std::string("var f: THeightTileFile; s, t, b: THeightData; p: Variant;\nbegin\n"
                        "  s := Bmp.GetData(0, 0, 2, hdtSmallInt); t := Bmp.GetData(8, 8, 4, hdtSmallInt);\n"
                        "  b := Bmp.GetData(0, 0, 4, hdtByte);\n"
                        "  f := THeightTileFile.CreateNew('") +
                path + "', 8, 8, 4);\n  try\n    " + k.Statements +
                "\n  except\n    print 'refused';\n  end;\n  f.Free;\nend.",
            error);
        EXPECT_EQ(run.Printed, "refused");
        EXPECT_EQ(error, "Invalid pointer");
    }
}

// A tile's samples handed to a script, the tile freed and an object of another class made at its address: the
// samples are refused and the newcomer is not read as a tile.
TEST_F(THeightScripts, SamplesOfAFreedTileAreRefusedThoughAnotherObjectTakesItsAddress)
{
    // Raw storage large enough and aligned for either class, so that the second object is certain
    // to get the first one's address. With the heap that would be left to chance.
    alignas(std::max_align_t) std::array<std::byte, std::max(sizeof(THeightData), sizeof(TStringList))> place{};
    auto* tile = new (place.data()) THeightData(nullptr, 0, 0, 2, hdtSmallInt);
    tile->Allocate(hdtSmallInt);
    // Kept as a bare address for the checks below; it must not be read through once the tile is
    // destroyed.
    const void* samples = tile->SmallIntData();
    {
        // Reading the block from a script is what makes it known to the bindings. The inner scope
        // takes the name Tile away before the tile itself is destroyed.
        THostObjects objects({{"Tile", tile}});
        const TPascalRun run = RunPascalProgram("begin\n  print Tile.SmallIntData <> 0;\nend.");
        ASSERT_EQ(run.Error, "");
        ASSERT_EQ(run.Printed, "true");
    }
    // The tile of size 2 has 2 × 2 = 4 samples. This must hold first, otherwise the refusal
    // further down would prove nothing.
    ASSERT_TRUE(IsScriptTileSmallInts(samples, 4 * sizeof(int16_t)));
    // The destructor is called by hand, as the storage is an array on the stack and must not be
    // deleted.
    tile->~THeightData();
    auto* other = new (place.data()) TStringList;
    // Asks for a single sample, so the block cannot be refused for its length; only the end of the
    // tile is left as a reason.
    EXPECT_FALSE(IsScriptTileSmallInts(samples, sizeof(int16_t)));
    other->~TStringList();
}

// The engine changes a tile's samples without a script's setter (the terrain renderer turns a tile of another type
// into small integers): the blocks the script was given before are refused, the new ones answer for their extent.
TEST_F(THeightScripts, BlocksATileGaveUpAreRefusedHoweverItsSamplesChanged)
{
    // The three cases form a ring, byte to small integer to single to byte, so each type is once
    // the one given up and once the new one.
    struct TCase {
        THeightDataType From, To;
        const char *Data, *Raster, *NewData;
        size_t NewSample;
    } cases[] = {
        {hdtByte, hdtSmallInt, "ByteData", "ByteRaster", "SmallIntData", sizeof(int16_t)},
        {hdtSmallInt, hdtSingle, "SmallIntData", "SmallIntRaster", "SingleData", sizeof(float)},
        {hdtSingle, hdtByte, "SingleData", "SingleRaster", "ByteData", sizeof(uint8_t)},
    };
    // Scripts print a pointer as a decimal number; this turns the text back into the address.
    // stoull throws on text that is no number, so callers check the run's error first.
    auto pointer = [](const std::string& printed) {
        return reinterpret_cast<const void*>(static_cast<uintptr_t>(std::stoull(printed)));
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Data);
        // The tile stays with source_, which frees it; nothing here releases it.
        THeightData* tile = source_.GetData(0, 0, 5, k.From);
        ASSERT_EQ(tile->DataType(), k.From);
        THostObjects objects({{"Tile", tile}});
        // These runs do more than fetch an address: a block is checked against what scripts were
        // given, so each has to be read through the binding once.
        const TPascalRun data = RunPascalProgram(std::string("begin\n  print Tile.") + k.Data + ";\nend.");
        const TPascalRun raster = RunPascalProgram(std::string("begin\n  print Tile.") + k.Raster + ";\nend.");
        // The joined text is empty only if both runs went without an error.
        ASSERT_EQ(data.Error + raster.Error, "");
        // On success CheckBoundMemory returns the pointer it was given, so equality means the
        // block was accepted.
        ASSERT_EQ(CheckBoundMemory(pointer(data.Printed), 1), pointer(data.Printed));
        // The raster is a table of row pointers, one for each of the tile's 5 rows, so its extent
        // is 5 pointers whatever the sample type.
        ASSERT_EQ(CheckBoundMemory(pointer(raster.Printed), 5 * sizeof(void*)), pointer(raster.Printed));

        // Called directly on the engine's object, so no binding code learns of the change from the
        // call itself.
        tile->SetDataType(k.To);
        // One byte is the smallest request, so the throw cannot come from the length.
        EXPECT_THROW(CheckBoundMemory(pointer(data.Printed), 1), EInvalidPointer);
        EXPECT_THROW(CheckBoundMemory(pointer(raster.Printed), 1), EInvalidPointer);
        const TPascalRun now = RunPascalProgram(std::string("begin\n  print Tile.") + k.NewData + ";\nend.");
        ASSERT_EQ(now.Error, "");
        // 5 × 5 samples of the new type.
        EXPECT_EQ(CheckBoundMemory(pointer(now.Printed), 25 * k.NewSample), pointer(now.Printed));
        // One byte more than the samples take: for small integers 25 · 2 = 50 bytes pass and 51 do
        // not.
        EXPECT_THROW(CheckBoundMemory(pointer(now.Printed), 25 * k.NewSample + 1), EInvalidPointer);
    }
}

TEST_F(THeightScripts, MaterialNameGoesThroughTheTilesSetterAndOnDestroyIsCopiedWhole)
{
    // Assigning the library material also sets the name to Rock. Writing Sand afterwards goes
    // through the same setter that scripts would otherwise bypass, and the material reads nil from
    // then on.
    const TPascalRun run = RunPascalProgram("var lib: TGLMaterialLibrary; m: TGLLibMaterial; t: THeightData;\n"
                                            "begin\n"
                                            "  lib := TGLMaterialLibrary.Create(nil); m := lib.Materials.Add;\n"
                                            "  m.Name := 'Rock'; t := Bmp.GetData(0, 0, 5, hdtByte);\n"
                                            "  t.LibMaterial := m; print t.MaterialName; print t.LibMaterial = m;\n"
                                            "  t.MaterialName := 'Sand'; print ' '; print t.LibMaterial = nil;\n"
                                            "  print t.MaterialName;\n"
                                            "  lib.Free;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // The setter lets go of the library material; a plain write of the name would have kept it.
    EXPECT_EQ(run.Printed, "Rocktrue trueSand");

    // The handler read back from one tile and written into another calls the same routine, with that other tile.
    const TPascalRun copied =
        RunPascalProgram("var t, u: THeightData;\n"
                         "procedure Gone(Sender: TObject);\n"
                         "begin\n  print 'gone'; print Sender = u;\nend;\n"
                         "begin\n"
                         "  t := Bmp.GetData(0, 0, 5, hdtByte); u := Bmp.GetData(16, 0, 5, hdtByte);\n"
                         "  t.OnDestroy := Gone; print u.OnDestroy = nil;\n"
                         "  u.OnDestroy := t.OnDestroy; t.OnDestroy := nil;\n"
                         "  print u.OnDestroy <> nil; print ' ';\n"
                         "  Bmp.Clear; print ' cleared';\n"
                         "end.");
    EXPECT_EQ(copied.Error, "");
    // The first two values show u without a handler and then with t's. The word gone appears once,
    // since t's handler was set to nil before the clear, and the true after it shows that Sender
    // was u.
    EXPECT_EQ(copied.Printed, "truetrue gonetrue cleared");
}

TEST_F(THeightScripts, ARoamPatchWhoseNodesWentWithAStoreResetIsRefused)
{
    // The triangle store is shared by the whole process. Its capacity is noted here and restored
    // at the end, so that later tests find it as it was.
    const int32_t capacity = TriangleStoreCapacity();
    std::string error;
    // The order matters: the patch gets its height data, then its variance, then a tessellation in
    // the store, and only then can Tesselate succeed. Setting the capacity again resets the store
    // and takes the patch's nodes with it, so the second Tesselate has to refuse rather than work
    // on nodes that are gone.
    const TPascalRun run = RunCatching("var p: TGLROAMPatch; a: TAffineVector;\nbegin\n"
                                       "  SetROAMTrianglesCapacity(1000); print GetROAMTrianglesCapacity; print ' ';\n"
                                       "  p := TGLROAMPatch.Create;\n"
                                       "  p.HeightData := Bmp.GetData(0, 0, 17, hdtSmallInt);\n"
                                       "  p.ComputeVariance(100);\n"
                                       "  p.ResetTessellation;\n"
                                       "  a[0] := 8; a[1] := 8; a[2] := 0; p.ObserverPosition := a;\n"
                                       "  print p.Tesselate; print ' ';\n"
                                       "  SetROAMTrianglesCapacity(0);\n"
                                       "  try\n    p.Tesselate;\n  except\n    print 'refused';\n  end;\n"
                                       "  p.Free;\n"
                                       "end.",
                                       error);
    EXPECT_EQ(run.Printed, "1000 true refused");
    EXPECT_NE(error.find("has no tessellation in the triangle store"), std::string::npos) << error;
    // The checks above are not fatal ones, so this line is reached even when they fail.
    ResetTriangleStore(capacity);
}

TEST_F(THeightScripts, ARoamPatchLinkedToAFreedPatchIsRefused)
{
    const int32_t capacity = TriangleStoreCapacity();
    std::string error;
    // Patch q lies at 0 and p at 16, so with tiles of size 17 they share column 16 and q is p's
    // western neighbour. Connecting them makes p's tessellation depend on q's nodes. After q is
    // freed p is refused until ResetTessellation drops the link, and then it tessellates alone.
    const TPascalRun run = RunCatching("var p, q: TGLROAMPatch;\nbegin\n"
                                       "  SetROAMTrianglesCapacity(1000);\n"
                                       "  p := TGLROAMPatch.Create; q := TGLROAMPatch.Create;\n"
                                       "  p.HeightData := Bmp.GetData(16, 0, 17, hdtSmallInt);\n"
                                       "  q.HeightData := Bmp.GetData(0, 0, 17, hdtSmallInt);\n"
                                       "  p.ComputeVariance(100); q.ComputeVariance(100);\n"
                                       "  p.ResetTessellation; q.ResetTessellation;\n"
                                       "  p.ConnectToTheWest(q); print p.Tesselate; print ' ';\n"
                                       "  q.Free;\n"
                                       "  try\n    p.Tesselate;\n  except\n    print 'refused';\n  end;\n"
                                       "  p.ResetTessellation; print p.Tesselate;\n"
                                       "  p.Free;\nend.",
                                       error);
    // The last true is the recovery: a refused patch is not lost, it only needs a new
    // tessellation.
    EXPECT_EQ(run.Printed, "true refusedtrue");
    EXPECT_NE(error.find("is linked to a freed patch"), std::string::npos) << error;
    ResetTriangleStore(capacity);
}

TEST(TextureTerrainBindings, NoRegistrationHandsOutOrTakesARoamNode)
{
    // The store keeps nodes as indices: a script's node record is its own copy, and no member or routine of any unit
    // that ran gives one or takes one back.
    int fields = 0;
    // Walks every unit that has started, not only those of this test, so a unit added later is
    // covered without a change here.
    for (const std::string& unit : StartedBindingUnits())
        for (const TBindingRecord& r : BindingUnitRecords(unit)) {
            const bool names = r.Text.find("ROAMTriangleNode") != std::string::npos;
            // The fields of the node record itself may name the type, and they are counted. Any
            // other record that does so fails with its unit and its full text.
            if (r.Kind == TBindingKind::Field && r.Owner == "TROAMTriangleNode")
                fields += names;
            else
                EXPECT_FALSE(names) << unit << ": " << FormatBindingRecord(r);
        }
    // The count also guards the search: if the type were renamed or the record not registered, no
    // text would match and the loop would pass without having tested anything.
    EXPECT_EQ(fields, 5);
}

TEST(TextureTerrainBindings, PerlinRoutinesUnderTheirScriptNames)
{
    // The comparisons with Perlin_Random1 need no fixed random values. The strip starts at 7 and
    // goes on in steps of 2, so its third entry belongs to 7 + 2 · 2 = 11 and carries the factor
    // 2. The smoothing rows have 4 entries for 2 results, as a 3 × 3 kernel needs one neighbour on
    // each side.
    const TPascalRun run = RunPascalProgram(
        "var r, b1, b2, b3: T1DPerlinArray; i: Integer;\nbegin\n"
        "  print Linear_Interpolate(2, 6, 0.25); print ' '; print Cosine_Interpolate(2, 6, 0.5); print ' ';\n"
        "  print Cubic_Interpolate(0, 1, 2, 3, 0.5); print ' '; print ExponateCrap(3, 4); print ' ';\n"
        "  print Perlin_Random2(5, 1) = Perlin_Random1(62); print ' ';\n"
        "  SetLength(r, 3); Perlin_Random1DStrip(7, 3, 2, 2, r);\n"
        "  print r[2] = 2 * Perlin_Random1(11); print ' ';\n"
        "  SetLength(b1, 4); SetLength(b2, 4); SetLength(b3, 4);\n"
        "  for i := 0 to 3 do begin b1[i] := 16; b2[i] := 16; b3[i] := 16; end;\n"
        "  Smooth_Interpolate_Strip(b1, b2, b3, r, 2); print r[0]; print r[1];\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // 2·0.75 + 6·0.25 = 3; the cosine blend's midpoint 4; the cubic through 0 1 2 3 at 0.5 is 1.5; 3^4 = 81; the
    // 3 × 3 kernel of an even field of 16 is 16.
    EXPECT_EQ(run.Printed, "3 4 1.5 81 true true 1616");

    std::string error;
    // Three values are asked for and the array has room for two, so the first index out of range
    // is 2, the one in the message.
    const TPascalRun shortStrip = RunCatching("var r: T1DPerlinArray;\nbegin\n  SetLength(r, 2);\n"
                                              "  try\n    Perlin_Random1DStrip(0, 3, 1, 1, r);\n"
                                              "  except\n    print 'refused';\n  end;\nend.",
                                              error);
    EXPECT_EQ(shortStrip.Printed, "refused");
    EXPECT_EQ(error, "List index out of bounds (2)");
}

// A receiver linked to a component it holds, the script reaching the receiver through a variable of class Declared.
struct TNotifiedLink {
    const char* Declared;
    // Owned here, whereas Component is a bare pointer that the test deletes itself, since its
    // destruction is part of what is tested.
    std::unique_ptr<TComponent> Receiver;
    TComponent* Component;
    // Reads the receiver's link at the time of the call, so it can be asked again after the
    // component is gone.
    std::function<TComponent*()> Held;
};

// Set and Get are member function pointers of the receiver's class or of its base, which lets one
// template serve filters that inherit their link. R is the receiver's class and K the component's.
template <class R, class K, class Set, class Get> TNotifiedLink LinkOf(const char* declared, Set set, Get get)
{
    auto* receiver = new R(nullptr);
    auto* component = new K(nullptr);
    (receiver->*set)(component);
    // The lambda keeps the bare receiver pointer. That stays valid when the link is moved into a
    // vector, because the unique_ptr moves and the object does not, but it must not be called
    // after Receiver is gone.
    return {declared, std::unique_ptr<TComponent>(receiver), component,
            [receiver, get] { return static_cast<TComponent*>((receiver->*get)()); }};
}

TEST(TextureTerrainBindings, NotificationsFromScriptsOfTheHeightFilters)
{
    std::vector<TNotifiedLink> links;
    // The same class is reached once through a variable of its own type and once through the
    // base's, since the two find Notification in different registrations.
    for (const char* declared : {"TGLBumpmapHDS", "THeightDataSourceFilter"})
        links.push_back(LinkOf<TGLBumpmapHDS, TGLCustomHDS>(declared, &THeightDataSourceFilter::SetHeightDataSource,
                                                            &THeightDataSourceFilter::HeightDataSource));
    links.push_back(LinkOf<TGLShadowHDS, TGLCustomHDS>("TGLShadowHDS", &THeightDataSourceFilter::SetHeightDataSource,
                                                       &THeightDataSourceFilter::HeightDataSource));
    for (TNotifiedLink& k : links) {
        SCOPED_TRACE(k.Declared);
        std::string error;
        {
            // The inner scope ends the script's names for both objects before the component is
            // deleted further down.
            THostObjects objects({{"Receiver", k.Receiver.get()}, {"Held", k.Component}});
            // An insert notice is harmless and goes through. A removal notice would make the
            // receiver drop a component that still exists, so it has to raise; the script catches
            // that, and only the callback sees the message.
            const TPascalRun run = RunPascalProgram(
                std::string("var o: ") + k.Declared + ";\nbegin\n  o := Receiver; o.Notification(Held, opInsert); " +
                    "print 'inserted';\n  try\n    o.Notification(Held, opRemove);\n  except\n    print ' refused';\n" +
                    "  end;\nend.",
                nullptr, [&](TKrellBaseScripter& sc) { error = sc.Error->Description; });
            EXPECT_EQ(run.Error, "");
            EXPECT_EQ(run.Printed, "inserted refused");
        }
        EXPECT_EQ(error, "Cannot notify the removal of a live component");
        // The refused notice left the link, and the component's own destruction still reaches the receiver.
        EXPECT_EQ(k.Held(), k.Component);
        // The real removal: the component's destructor notifies the receiver, which must then
        // clear its link. Had the refused notice already broken the connection, the receiver would
        // be left with a dangling pointer.
        delete k.Component;
        EXPECT_EQ(k.Held(), nullptr);
    }
}

} // namespace
} // namespace vx
