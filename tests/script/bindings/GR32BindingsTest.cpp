// The bitmap library's binding unit: what it registers, against the golden written from its list, and scripts that
// read its constants, reach each pixel property and overload, and are refused stale or forged pixel pointers,
// unknown canvas handles and oversized bitmaps.
#include "raster/GR32.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

namespace vx {
namespace {

TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

TEST(GR32Bindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/GR32Bindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits({"GR32_imp"});
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(GR32Bindings, CountsOfEachKind)
{
    std::map<TBindingKind, int> counts;
    for (const TBindingRecord& r : BindingUnitRecords("GR32_imp"))
        ++counts[r.Kind];
    EXPECT_EQ(counts[TBindingKind::Class], 6);
    EXPECT_EQ(counts[TBindingKind::Method], 130);
    EXPECT_EQ(counts[TBindingKind::Property], 29);
    EXPECT_EQ(counts[TBindingKind::Reader] + counts[TBindingKind::Writer], 47);
    EXPECT_EQ(counts[TBindingKind::Routine], 56);
    EXPECT_EQ(counts[TBindingKind::Constant], 29);
    EXPECT_EQ(counts[TBindingKind::RttiType], 9);
    EXPECT_EQ(counts[TBindingKind::Record], 3);
    EXPECT_EQ(counts[TBindingKind::ArrayType], 11);
    EXPECT_EQ(counts[TBindingKind::DynamicArrayType], 17);
    EXPECT_EQ(counts[TBindingKind::Alias], 3);
    EXPECT_EQ(counts[TBindingKind::Variable], 0);
}

// A bitmap's change and resize events run the script's routines, from script calls and from host code alike; a
// bitmap the script frees takes its handlers with it.
TEST(GR32Bindings, ChangeAndResizeEventsCallTheScript)
{
    TBitmap32 host;
    THostObjects objects({{"Bmp", &host}});
    std::string error;
    const TPascalRun run = RunPascalProgram(
        "procedure Resized(Sender: TObject); begin print 'resized' + IntToStr(Sender.Width) + ' '; end;\n"
        "procedure Changed(Sender: TObject); begin print 'changed '; end;\n"
        "var b: TBitmap32;\n"
        "begin\n  b := TBitmap32.Create; b.OnResize := Resized; b.OnChange := Changed; b.SetSize(3, 2); b.Free;\n"
        "  Bmp.OnResize := Resized; Bmp.OnChange := Changed; print '/ ';\nend.",
        nullptr, [&](TKrellBaseScripter& s) {
            error = s.Error != nullptr ? s.Error->Description : "";
            host.SetSize(5, 4);
            host.BeginUpdate();
            host.Changed();
            host.Changed();
            host.EndUpdate();
        });
    EXPECT_EQ(run.Error, "") << error;
    EXPECT_EQ(run.Printed, "resized3 changed / resized5 changed changed ");
    EXPECT_FALSE(host.OnChange.Assigned());
}

TEST(GR32Bindings, ConstantsAndThePixelOfAClearedBitmap)
{
    std::string error;
    const TPascalRun run = RunCatching("var b: TBitmap32;\nbegin\n"
                                       "  b := TBitmap32.Create; b.SetSize(2, 2); b.Clear(clWhite32);\n"
                                       "  print clWhite32; print ' '; print b.Pixel[0, 0] = clWhite32; print ' ';\n"
                                       "  b.Pixel[0, 0] := clRed32; print b.Pixel[0, 0] = $FFFF0000; print ' ';\n"
                                       "  print clTrBlue32; print ' '; print FixedPI; print ' '; print FixedOne;\n"
                                       "  print ' '; print AREAINFO_RECT; print ' '; print AREAINFO_LINE;\n"
                                       "  b.Free;\nend.",
                                       error);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "4294967295 true true 2130706687 205887 65536 2147483648 1073741824");
    // The extended constant is kept nowhere.
    EXPECT_NE(RunPascalProgram("begin\n  print FixedToFloat;\nend.").Error, "");
    // Nor is the reader-only pixel property written: it has no writer to reach, and the pixel stays.
    TBitmap32 b;
    b.SetSize(1, 1);
    THostObjects objects({{"Bmp", &b}});
    EXPECT_NE(RunPascalProgram("begin\n  Bmp.PixelR[0, 0] := 1;\nend.").Error, "");
    EXPECT_EQ(b.Pixel(0, 0), 0u);
}

// A 3 x 2 bitmap of distinct colours, its outer colour and wrap mode set, for reading the same points from C++.
std::unique_ptr<TBitmap32> Pattern()
{
    auto b = std::make_unique<TBitmap32>();
    b->SetSize(3, 2);
    const TColor32 colours[] = {0xFF102030, 0xFF405060, 0xFF708090, 0x80A0B0C0, 0xFFD0E0F0, 0x40FFFFFF};
    for (int i = 0; i < 6; ++i)
        b->SetPixel(i % 3, i / 3, colours[i]);
    b->SetOuterColor(0x11223344);
    b->SetWrapMode(wmRepeat);
    return b;
}

TEST(GR32Bindings, EachPixelPropertyReadsAndWritesItsOwnLibraryProperty)
{
    const std::unique_ptr<TBitmap32> b = Pattern();
    THostObjects objects({{"Bmp", b.get()}});
    struct Case {
        const char* Expression;
        TColor32 Expected;
    } cases[] = {
        {"Bmp.PixelS[-1, 0]", b->PixelS(-1, 0)},
        {"Bmp.PixelW[-1, 0]", b->PixelW(-1, 0)},
        {"Bmp.PixelX[98304, 32768]", b->PixelX(98304, 32768)},
        {"Bmp.PixelXS[-16384, 40000]", b->PixelXS(-16384, 40000)},
        {"Bmp.PixelXW[-16384, 40000]", b->PixelXW(-16384, 40000)},
        {"Bmp.PixelF[0.25, 0.75]", b->PixelF(0.25f, 0.75f)},
        {"Bmp.PixelFS[2.5, 1.5]", b->PixelFS(2.5f, 1.5f)},
        {"Bmp.PixelFW[-0.5, 0.25]", b->PixelFW(-0.5f, 0.25f)},
        {"Bmp.PixelR[1.3, 0.6]", b->PixelR(1.3f, 0.6f)},
    };
    // The wrapped and outer answers differ, so each property is told from its neighbours.
    ASSERT_NE(b->PixelS(-1, 0), b->PixelW(-1, 0));
    ASSERT_NE(b->PixelXS(-16384, 40000), b->PixelXW(-16384, 40000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expression);
        const TPascalRun run = RunPascalProgram(std::string("begin\n  print ") + c.Expression + ";\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, std::to_string(c.Expected));
    }

    // The writes blend into the neighbours; the same writes in C++ on a twin give the same pixels.
    const std::unique_ptr<TBitmap32> twin = Pattern();
    twin->SetPixelXW(-16384, 40000, 0xFF00FF00);
    twin->SetPixelFW(2.75f, 1.25f, 0x80FF0000);
    twin->SetPixelF(0.5f, 0.5f, 0xFF0000FF);
    const TPascalRun run = RunPascalProgram("var x, y: Integer;\nbegin\n"
                                            "  Bmp.PixelXW[-16384, 40000] := $FF00FF00;\n"
                                            "  Bmp.PixelFW[2.75, 1.25] := $80FF0000;\n"
                                            "  Bmp.PixelF[0.5, 0.5] := $FF0000FF;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(b->Pixel(x, y), twin->Pixel(x, y)) << x << "," << y;
    EXPECT_NE(b->Pixel(0, 0), Pattern()->Pixel(0, 0));
}

// Pixel writes and fills made again and again at one place of a script, on bitmaps taking turns and with values of
// every kind, land where C++ reads them: an Integer as it is (a negative one wrapped), a floating value rounded.
TEST(GR32Bindings, RepeatedPixelWritesAndFillsReachEachBitmapWithAnyValue)
{
    TBitmap32 a;
    TBitmap32 b;
    for (TBitmap32* bitmap : {&a, &b}) {
        bitmap->SetSize(3, 2);
        bitmap->Clear(0);
    }
    THostObjects objects({{"A", &a}, {"B", &b}});
    const TPascalRun run = RunPascalProgram(
        "procedure Put(b: TBitmap32; x: Integer; c: Variant); begin b.Pixel[x, 0] := c; end;\n"
        "procedure Fill(b: TBitmap32; x: Integer; c: Variant); begin b.FillRectS(x, 1, x + 1, 2, c); end;\n"
        "var x, y: Integer;\nbegin\n"
        "  for y := 0 to 1 do\n    for x := 0 to 2 do\n      A.Pixel[x, y] := x + y * 3 + 1;\n"
        "  Put(B, 0, 7); Put(A, 0, 8); Put(B, 1, -1); Put(B, 2, clRed32); Put(A, 1, 2.6);\n"
        "  Fill(B, 0, 9); Fill(A, 2, 10); Fill(B, 1, -2); Fill(A, 1, 4.4);\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    const TColor32 expectedA[] = {8, 3, 3, 4, 4, 10};
    const TColor32 expectedB[] = {7, 0xFFFFFFFF, 0xFFFF0000, 9, 0xFFFFFFFE, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(a.Pixel(i % 3, i / 3), expectedA[i]) << "A " << i;
        EXPECT_EQ(b.Pixel(i % 3, i / 3), expectedB[i]) << "B " << i;
    }
}

// A write or fill that a place of the script has made many times before fails as the first one there would: the
// same message for an index past the edge, a freed bitmap and a text where a number goes.
TEST(GR32Bindings, AWarmWriteOrFillFailsAsAFirstOneDoes)
{
    TBitmap32 bitmap;
    bitmap.SetSize(3, 3);
    THostObjects objects({{"Bmp", &bitmap}});
    struct Case {
        const char* Name;
        const char* Loop;
    } cases[] = {
        {"index past the edge", "Bmp.Pixel[i, 0] := i;"},
        {"freed bitmap", "begin if i = 3 then b.Free; b.Pixel[0, 0] := i; end;"},
        {"freed bitmap filled", "begin if i = 3 then b.Free; b.FillRectS(0, 0, 1, 1, i); end;"},
        {"text index", "begin if i = 3 then v := 'x' else v := i; Bmp.Pixel[v, 0] := 1; end;"},
        {"text in a fill", "begin if i = 3 then v := 'x' else v := i; Bmp.FillRectS(v, 0, 1, 1, 5); end;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The warm run starts the loop at 0, the cold one at the failing turn.
        auto program = [&](int first) {
            return RunPascalProgram(std::string("var i: Integer; v: Variant; b: TBitmap32;\nbegin\n"
                                                "  b := TBitmap32.Create; b.SetSize(2, 2);\n  try\n    for i := ") +
                                    std::to_string(first) + " to 3 do " + c.Loop +
                                    "\n    print 'done';\n  except\n    on E: Exception do print E.Message;\n"
                                    "  end;\nend.");
        };
        const TPascalRun cold = program(3);
        const TPascalRun warm = program(0);
        // Caught by the script, or ending the run.
        EXPECT_TRUE(cold.Error != "" || (cold.Printed != "" && cold.Printed != "done")) << cold.Printed;
        EXPECT_EQ(warm.Printed, cold.Printed);
        EXPECT_EQ(warm.Error, cold.Error);
    }
}

// A value of any kind given to a fill or a pixel write at a place of the script warmed by Integers lands, or fails,
// as at a place met for the first time.
TEST(GR32Bindings, AnyValueAtAWarmFillOrWriteActsAsAtAColdOne)
{
    struct Case {
        const char* Name;
        const char* Value;
    } values[] = {
        {"Boolean", "True"},
        {"real", "2.5"},
        {"negative real", "-1.5"},
        {"Cardinal range", "$FFFFFFFF"},
        {"past Cardinal", "$1FFFFFFFF"},
        {"negative", "-3"},
        {"text of a number", "'2'"},
    };
    const char* places[] = {"b.FillRectS(0, 0, 2, 2, v)", "b.FillRectS(v, 0, 2, 2, 7)", "b.Pixel[0, 1] := v",
                            "b.Pixel[v, 1] := 7", "b.FillRect(v, 0, 2, 2, 7)"};
    for (const char* place : places)
        for (const Case& c : values) {
            SCOPED_TRACE(std::string(place) + " with " + c.Name);
            auto program = [&](int first) {
                return RunPascalProgram(
                    std::string("var i, x, y: Integer; v: Variant; b: TBitmap32;\nbegin\n"
                                "  b := TBitmap32.Create; b.SetSize(3, 3);\n  try\n    for i := ") +
                    std::to_string(first) + " to 3 do begin if i = 3 then begin v := " + c.Value +
                    "; b.Clear(0); end else v := i; " + place +
                    "; end;\n    for y := 0 to 2 do for x := 0 to 2 do begin print b.Pixel[x, y]; print ' '; end;\n"
                    "  except\n    on E: Exception do print E.Message;\n  end;\nend.");
            };
            const TPascalRun cold = program(3);
            const TPascalRun warm = program(0);
            EXPECT_EQ(warm.Printed, cold.Printed);
            EXPECT_EQ(warm.Error, cold.Error);
        }
}

// A fill whose change event fills again at the same place of the script, while that place's call is still under
// way: each call fills its own cells.
TEST(GR32Bindings, AFillReachedAgainFromItsOwnChangeEventFillsItsOwnCells)
{
    const TPascalRun run = RunPascalProgram(
        "var b: TBitmap32; depth, i: Integer;\n"
        "procedure Fill(x, c: Integer); var t: TBitmap32; begin t := b; t.FillRectS(x, 0, x + 1, 1, c); end;\n"
        "procedure Changed(Sender: TObject);\nbegin\n"
        "  if depth < 2 then begin depth := depth + 1; Fill(depth + 2, 10 + depth); depth := depth - 1; end;\n"
        "  print 'c';\nend;\n"
        "begin\n  b := TBitmap32.Create; b.SetSize(6, 1); b.Clear(0); b.OnChange := Changed;\n"
        "  for i := 0 to 2 do Fill(i, i + 1);\n  print ' ';\n"
        "  for i := 0 to 5 do print IntToStr(b.Pixel[i, 0]) + ' ';\n  b.Free;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "ccccccccc 1 2 3 11 12 0 ");
}

// The constant registered under name, or nil.
TKrellDefinition* ConstantNamed(const std::string& name)
{
    for (TKrellDefinition* d : GlobalDefinitionList->FindDefs(name, dkAny, nullptr))
        if (d->Kind == dkConstant)
            return d;
    return nullptr;
}

// The colours, FixedPI and the two masks at or above $80000000 are floating constants; the rest are integers.
TEST(GR32Bindings, ConstantKindsFollowTheirValues)
{
    for (const char* name : {"clBlack32", "clWhite32", "clTrBlue32", "FixedPI", "AREAINFO_RECT", "AREAINFO_MASK",
                             "LOB_VISIBLE", "LOB_RESERVED_MASK"}) {
        TKrellDefinition* d = ConstantNamed(name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(d->Value.VType, varDouble) << name;
    }
    for (const char* name : {"FixedOne", "AREAINFO_LINE", "AREAINFO_ABSOLUTE", "LOB_GDI_OVERLAY", "LOB_RESERVED_24",
                             "PST_CUSTOM", "PST_BITMAP_FRAME"}) {
        TKrellDefinition* d = ConstantNamed(name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(d->Value.VType, varInteger) << name;
    }
    EXPECT_EQ(ConstantNamed("FixedToFloat"), nullptr);
}

// Each area the bitmap reports, as "left,top,right,bottom:info".
struct TAreaLog : TObject {
    std::string Text;
    void AreaChanged(TObject*, const TRect& area, uint32_t info)
    {
        std::ostringstream s;
        s << area.Left << ',' << area.Top << ',' << area.Right << ',' << area.Bottom << ':' << std::hex << info << ' ';
        Text += s.str();
    }
};

TEST(GR32Bindings, DefaultsAndOverloadsReachTheirOwnForms)
{
    TBitmap32 b;
    b.SetSize(4, 4);
    TAreaLog log;
    b.OnAreaChanged = MakeMethod<&TAreaLog::AreaChanged>(&log);
    THostObjects objects({{"Bmp", &b}});
    std::string error;
    const TPascalRun run = RunCatching(
        "var r, r2: TRect; fr: TFloatRect; p: TPoint; hb, sb, lb: Byte; rb, gb, bb: Byte;\n"
        "begin\n"
        "  print Color32(255, 0, 0) = $FFFF0000; print Color32(1, 2, 3, 4); print ' ';\n"
        "  r := MakeRect(1, 2, 3, 4); Bmp.Changed(r); Bmp.Changed(r, AREAINFO_LINE + 2);\n"
        "  p := Point(FixedPoint(2, 3)); print p.X; print p.Y; print ' ';\n"
        "  p := Point(FixedPoint(Point(4, 5))); print p.X; print p.Y; print ' ';\n"
        "  p := Point(FixedPoint(FloatPoint(1.6, 2.4))); print p.X; print p.Y; print ' ';\n"
        "  p := Point(FloatPoint(FixedPoint(7, 8))); print p.X; print p.Y; print ' ';\n"
        "  print Fixed(2); print ' ';\n"
        "  RGBtoHSL($FF00FF00, hb, sb, lb); print hb; print ','; print sb; print ','; print lb; print ' ';\n"
        "  Color32ToRGB($FF0A141E, rb, gb, bb); print rb; print ','; print gb; print ','; print bb; print ' ';\n"
        "  print IntersectRect(r2, MakeRect(0, 0, 4, 4), MakeRect(2, 1, 9, 3)); print r2.Left; print r2.Top;\n"
        "  print r2.Right; print r2.Bottom; print ' ';\n"
        "  print IntersectRect(fr, FloatRect(0, 0, 1, 1), FloatRect(0.5, 0.5, 2, 2)); print fr.Left; print ' ';\n"
        "  InflateRect(r2, 1, 2); print r2.Top; print ' ';\n"
        "  r2 := MakeRect(FloatRect(0.4, 0.6, 2.5, 3.5)); print r2.Top; print r2.Right; print ' ';\n"
        "  r2 := MakeRect(FloatRect(0.4, 0.6, 2.5, 3.4), rrOutside); print r2.Left; print r2.Bottom; print ' ';\n"
        "  Bmp.StippleStep := 0.5; print Bmp.StippleStep;\n"
        "end.",
        error);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(error, "");
    // Color32 packs alpha on top; the fixed points of integers, of a TPoint and of a TFloatPoint each come back
    // whole (1.6 and 2.4 round to 2); green is 85, 255, 128 in hue, saturation and lightness bytes; the float
    // rectangle rounds each side to the nearest, or outward.
    EXPECT_EQ(run.Printed, "true67174915 23 45 22 78 131072 85,255,128 10,20,30 true2143 true0.5 -1 12 04 0.5");
    EXPECT_EQ(log.Text, "1,2,3,4:80000000 1,2,3,4:40000002 ");
}

TEST(GR32Bindings, ColourArraysSetsSingleFormsAndTheBitmapHeader)
{
    TBitmap32 b;
    b.SetSize(4, 3);
    THostObjects objects({{"Bmp", &b}});
    std::string error;
    const TPascalRun run = RunCatching(
        "var a: TArrayOfColor32; pal: TPalette32; c: TColor32Components; h, s, l: Single; fp: TFloatPoint;\n"
        "  fx: TFixedPoint; id: Cardinal;\nbegin\n"
        "  a := ArrayOfColor32([clRed32, $00000001]); print Length(a); print a[0]; print a[1]; print ' ';\n"
        "  Bmp.SetStipple(a); print Bmp.GetStippleColor = clRed32; print ' ';\n"
        "  SetLength(pal, 2); pal[0] := clBlack32; pal[1] := clWhite32; print Color32(1, pal) = clWhite32;\n"
        "  print ' '; c := Color32Components(True, False, False, True); print ccRed in c; print ccBlue in c;\n"
        "  print ccAlpha in c; print ' '; print Fixed(0.5); print Fixed(2); print ' ';\n"
        "  h := 0.0; s := 0.0; l := 0.0; RGBtoHSL($FF00FF00, h, s, l); print Round(h * 300); print s; print l;\n"
        "  print ' '; print HSLtoRGB(0.0, 1.0, 0.5) = clRed32; print HSLtoRGB(0, 255, 128) = $FFFF0101; print ' ';\n"
        "  fp := FloatPoint(1.5, 2.25); print fp.Y; fx := FixedPoint(1, 2); print fx.Y; print ' ';\n"
        "  print Bmp.BitmapInfo.bmiHeader.biWidth; print Bmp.BitmapInfo.bmiHeader.biHeight;\n"
        "  print Bmp.BitmapInfo.bmiHeader.biBitCount; print ' ';\n"
        "  id := WinPalette(pal); print id <> 0; print ' ';\n"
        "  Bmp.SetStipple([clBlue32, clGreen32, clRed32]);\n"
        "  print Color32(2, pal);\n"
        "end.",
        error);
    EXPECT_EQ(run.Error, "Range check error @16");
    // The array's elements are host memory, whose Cardinals scripts read as their 32 bits (clRed32 as -65536); H of
    // green is a third; the header is the library's
    // top-down 32-bit one (a negative height); a palette index past its end is the library's range error.
    EXPECT_EQ(run.Printed, "2-655361 true true truefalsetrue 32768131072 10010.5 truetrue 2.25131072 4-332 true ");
    EXPECT_EQ(error, "Range check error");
    EXPECT_EQ(b.Stipple(), (TArrayOfColor32{clBlue32, clGreen32, clRed32}));
}

TEST(GR32Bindings, PixelWalksStayInsideTheMemoryHandedOut)
{
    std::string error;
    const TPascalRun run = RunCatching("var b: TBitmap32; p: Variant;\nbegin\n"
                                       "  b := TBitmap32.Create; b.SetSize(2, 2); b.Clear;\n"
                                       "  p := b.Bits; b.SetPixelT(p, clRed32); b.SetPixelT(p, clBlue32);\n"
                                       "  b.SetPixelT(p, clLime32); print b.Pixel[0, 1] = clLime32;\n"
                                       "  p := b.ScanLine[1]; b.SetPixelT(p, clWhite32); print b.Pixel[0, 1];\n"
                                       "  b.SetPixelT(1, 1, $80000000); print ' '; print b.Pixel[1, 1];\n"
                                       "  b.Free;\nend.",
                                       error);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "true4294967295 4278190080");

    struct Refusal {
        const char* Statements;
        const char* Error;
    } refusals[] = {
        // The pixels the pointer was handed out of are gone.
        {"p := b.Bits; b.SetSize(8, 8); b.SetPixelT(p, clRed32);", "Invalid pointer"},
        {"p := b.Bits; b.Delete; b.SetSize(2, 2); b.SetPixelT(p, clRed32);", "Invalid pointer"},
        // The walk reaches the end of what was handed out: the last pixel, a row.
        {"p := b.PixelPtr[1, 1]; b.SetPixelT(p, clRed32); b.SetPixelT(p, clRed32);", "Invalid pointer"},
        {"p := b.ScanLine[0]; b.SetPixelT(p, 1); b.SetPixelT(p, 2); b.SetPixelT(p, 3);", "Invalid pointer"},
        // Numbers that were never handed out, and another bitmap's pixels.
        {"p := 12345; b.SetPixelT(p, clRed32);", "Invalid pointer"},
        {"p := b.Bits; p := p + 2; b.SetPixelT(p, clRed32);", "Invalid pointer"},
        {"p := c.Bits; b.SetPixelT(p, clRed32);", "Invalid pointer"},
        // Canvas ids: none, and a bitmap's pixels rather than its canvas.
        {"b.Draw(MakeRect(0, 0, 1, 1), MakeRect(0, 0, 1, 1), 777777);", "Invalid handle"},
        {"b.DrawTo(c.BitmapHandle, 0, 0);", "Invalid handle"},
        {"b.TileTo(0, MakeRect(0, 0, 1, 1), MakeRect(0, 0, 1, 1));", "Invalid handle"},
        {"b.SetSize(100000, 100000);", "Image size 100000 x 100000 exceeds the limit of 268435455 pixels"},
        {"print b.Pixel[2, 0];", "Range check error"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.Statements);
        error.clear();
        const TPascalRun refused = RunCatching(
            std::string("var b, c: TBitmap32; p: Variant;\nbegin\n"
                        "  b := TBitmap32.Create; b.SetSize(2, 2); c := TBitmap32.Create; c.SetSize(2, 2);\n"
                        "  try\n    try\n      ") +
                r.Statements +
                "\n    finally\n      b.Free; c.Free;\n    end;\n  except\n    print 'caught';\n  end;\nend.",
            error);
        EXPECT_EQ(refused.Printed, "caught");
        EXPECT_EQ(error, r.Error);
    }
}

// Pixels the engine replaces on its own, not through a script's call, end what was handed out of them, even where
// the new block lands where the old one was (the allocator gives back a block of the size just freed); other
// units' pointer routines, which check through the bound memory, ask the bitmap the same.
TEST(GR32Bindings, PixelsTheEngineReplacesEndThePointersHandedOutOfThem)
{
    TBitmap32 host;
    host.SetSize(13, 7);
    host.SetPixel(0, 6, 0xFF102030);
    THostObjects objects({{"Bmp", &host}});
    const TColor32* before = host.Bits();
    std::string error;
    const TPascalRun run = RunPascalProgram(
        "var p, r: Variant;\n"
        "procedure Replaced(Sender: TObject);\nbegin\n"
        "  try Bmp.SetPixelT(p, clRed32); print 'walked '; except print 'refused '; end;\n"
        "  try Bmp.SetPixelT(r, clRed32); print 'walked '; except print 'refused '; end;\n"
        "  try BGR24ToRGBA32(r, p, 1); print 'converted '; except print 'refused '; end;\n"
        "  p := Bmp.Bits; Bmp.SetPixelT(p, clBlue32); print 'new';\nend;\n"
        "begin\n"
        "  p := Bmp.Bits; r := Bmp.ScanLine[6]; BGR24ToRGBA32(r, p, 1); print Bmp.Pixel[0, 0]; print ' ';\n"
        "  Bmp.OnChange := Replaced;\nend.",
        nullptr, [&](TKrellBaseScripter& s) {
            error = s.Error != nullptr ? s.Error->Description : "";
            // One change announced for all: nothing runs between the free and the new block.
            host.BeginUpdate();
            host.Delete();
            host.SetSize(13, 7);
            host.Clear(clBlack32);
            host.EndUpdate();
        });
    EXPECT_EQ(run.Error, "") << error;
    SCOPED_TRACE(host.Bits() == before ? "the new block took the old address" : "the new block lies elsewhere");
    // The row's bytes 30 20 10 in red-green-blue order with alpha 255: $FF302010.
    EXPECT_EQ(run.Printed, "4281344016 refused refused refused new");
    EXPECT_EQ(host.Pixel(0, 0), clBlue32);
    EXPECT_EQ(host.Pixel(1, 0), clBlack32);
    EXPECT_EQ(host.Pixel(0, 6), clBlack32);
}

// Measuring: drawing leaves the pixels and reports its areas to the script's routine; the routine outliving the
// script's run is called no more.
TEST(GR32Bindings, MeasuringReportsAreasToTheScriptsRoutine)
{
    TBitmap32 host;
    host.SetSize(4, 3);
    THostObjects objects({{"Bmp", &host}});
    std::string error;
    const TPascalRun run = RunCatching(
        "procedure Measured(Sender: TObject; const Area: TRect; Info: Cardinal);\nbegin\n"
        "  print Area.Left; print ','; print Area.Top; print ','; print Area.Right; print ','; print Area.Bottom;\n"
        "  print ':'; print Info; print ' ';\nend;\n"
        "begin\n"
        "  Bmp.BeginMeasuring(Measured); print Bmp.MeasuringMode; print ' ';\n"
        "  Bmp.FillRectS(1, 1, 9, 2, clRed32); Bmp.Clear(clRed32); Bmp.Changed(MakeRect(0, 0, 1, 1), 7);\n"
        "  Bmp.EndMeasuring; print Bmp.MeasuringMode; Bmp.FillRectS(0, 0, 1, 1, clRed32);\n"
        "  Bmp.BeginMeasuring(Measured);\nend.",
        error);
    EXPECT_EQ(run.Error, "") << error;
    // The fill clipped to the 4 x 3 bounds, the whole bitmap for Clear, each as a rectangle ($80000000); the area
    // given with its own info; nothing once measuring ended.
    EXPECT_EQ(run.Printed, "true 1,1,4,2:2147483648 0,0,4,3:2147483648 0,0,1,1:7 false");
    EXPECT_EQ(host.Pixel(1, 1), 0u);
    EXPECT_EQ(host.Pixel(0, 0), clRed32);
    // Still measuring for a routine whose script is gone: the drawing reports to nothing.
    EXPECT_TRUE(host.MeasuringMode());
    host.FillRectS(0, 0, 2, 2, clWhite32);
    EXPECT_EQ(host.Pixel(1, 1), 0u);
    host.EndMeasuring();
}

TEST(GR32Bindings, CanvasIdsDrawBetweenBitmaps)
{
    std::string error;
    const TPascalRun run =
        RunCatching("var a, b: TBitmap32;\nbegin\n"
                    "  a := TBitmap32.Create; a.SetSize(2, 2); a.Clear(clRed32);\n"
                    "  b := TBitmap32.Create; b.SetSize(3, 3); b.Clear(clBlue32);\n"
                    "  a.DrawTo(b.Handle, 1, 1); print b.Pixel[0, 0] = clBlue32; print b.Pixel[2, 2] = clRed32;\n"
                    "  b.Clear(clLime32); a.Draw(MakeRect(0, 0, 2, 2), MakeRect(0, 0, 1, 1), b.Handle);\n"
                    "  print a.Pixel[1, 1] = clLime32;\n"
                    "  a.Free; b.Free;\nend.",
                    error);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truetruetrue");
}

// Names two units define: the compiler's name lookup finds the first registration, so a script gets this unit's
// one-element arrays for both names.
TEST(GR32Bindings, SharedTypeNamesReachTheFirstUnitsArrays)
{
    // TSingleArray: this unit's [0..0] array at place 10, before the geometry unit's dynamic array at place 14;
    // TIntegerArray: this unit's, before the height-tile unit's [0..268435455] at place 18.
    for (const char* type : {"TSingleArray", "TIntegerArray"}) {
        SCOPED_TRACE(type);
        std::string error;
        const TPascalRun run = RunCatching(std::string("var a: ") + type +
                                               ";\nbegin\n  a[0] := 7; print a[0];\n  try\n    a[1] := 8;\n"
                                               "  except\n    print ' out';\n  end;\nend.",
                                           error);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, "7 out");
        EXPECT_NE(RunPascalProgram(std::string("var a: ") + type + ";\nbegin\n  SetLength(a, 3);\nend.").Error, "");
    }
}

// The engine's 46 binding units of places 10-12 and 16-58 together add up to the program's totals: 140 classes,
// 1,014 methods, 269 properties through 460 accessor registrations, 231 routines, 101 constants, 83 run-time-typed
// types, 17 records, 26 static and 20 dynamic arrays, 8 aliases and 15 variables. The units' lists add up to the
// same; where the registrations differ from the lists, each difference is named at its figure.
TEST(EngineBindingTotals, TheUnitsAddUpToTheProgramsTotals)
{
    const std::vector<std::string> order = SplitLines(ReadTextFile("fixtures/BindingUnitOrder.txt"));
    ASSERT_EQ(order.size(), 153u);
    std::map<TBindingKind, int> sum;
    std::vector<std::string> missing;
    for (size_t place = 10; place <= 58; ++place) {
        if (place >= 13 && place <= 15)
            continue;
        const std::vector<TBindingRecord> records = BindingUnitRecords(order[place - 1]);
        if (records.empty())
            missing.push_back(order[place - 1]);
        for (const TBindingRecord& r : records)
            ++sum[r.Kind];
    }
    EXPECT_EQ(missing, std::vector<std::string>{});

    EXPECT_EQ(sum[TBindingKind::Class], 140);
    EXPECT_EQ(sum[TBindingKind::Method], 1014);
    EXPECT_EQ(sum[TBindingKind::Property], 269);
    EXPECT_EQ(sum[TBindingKind::Reader] + sum[TBindingKind::Writer], 460);
    // GLWin32Context_imp: CreateTempWnd is not registered: its hidden window is a bare widget, not a control that
    // window-handle ids name, and nothing a script can call would free it.
    EXPECT_EQ(sum[TBindingKind::Routine], 231 - 1);
    EXPECT_EQ(sum[TBindingKind::Constant], 101);
    // Joystick_imp: TJoystickDesignMode, TJoyPos and TJoyAxis are not registered (the engine unit defines no such
    // types); GLWin32Viewer_imp: TOperation, which the Notification members name; GLSimpleNavigation_imp:
    // TShiftState, which its Add takes. No earlier unit registers either.
    EXPECT_EQ(sum[TBindingKind::RttiType], 83 - 3 + 1 + 1);
    // GLCanvas_imp: TGLPoint, which its declarations take.
    EXPECT_EQ(sum[TBindingKind::Record], 17 + 1);
    EXPECT_EQ(sum[TBindingKind::ArrayType], 26);
    EXPECT_EQ(sum[TBindingKind::DynamicArrayType], 20);
    // HeightTileFile_imp: the pointer types PHeightTile, PHeightTileInfo, PPHeightTileInfo and PSmallIntArray;
    // GLGraphics_imp: TGLRect and PGLPixel32Array; all named by the units' declarations.
    EXPECT_EQ(sum[TBindingKind::Alias], 8 + 4 + 2);
    EXPECT_EQ(sum[TBindingKind::Variable], 15);
}

} // namespace
} // namespace vx
