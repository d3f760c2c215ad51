// The binding units of the basic and geometric objects, fonts and texts: what they register, against the golden
// written from their lists and against lines typed from them, and scripts that reach each form of the overload
// groups, meet the read-only properties and the index checks, and are refused the engine's render record.
#include "script/core/KrellDefinitions.h"

#include "BindingTestSupport.h"
#include "FontEntryFixtures.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace vx {

// The font manager's message number, as its unit declares it (its header clashes with the script compiler's).
extern uint32_t vFontManagerMsgID;

namespace {

TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

const std::vector<std::string>& Units()
{
    static const std::vector<std::string> units = {"GLSpaceText_imp",  "GLPortal_imp",    "GLHUDObjects_imp",
                                                   "GLGraph_imp",      "GLExtrusion_imp", "GLMultiPolygon_imp",
                                                   "GLBitmapFont_imp", "GLMirror_imp",    "GLObjects_imp"};
    return units;
}

TEST(BasicObjectsBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/BasicObjectsBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits(Units());
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(BasicObjectsBindings, TheListsOwnLines)
{
    const std::vector<std::string> dump = DumpOfUnits(Units());
    auto at = [&](const std::string& line) { return std::find(dump.begin(), dump.end(), line) - dump.begin(); };
    const auto missing = static_cast<std::ptrdiff_t>(dump.size());
    // Typed from the units' lists: overload groups in their order, the one overloaded constructor, read-only
    // properties without a writer.
    const std::vector<std::string> lines = {
        "classes method TGLSpaceText.DefaultHandler \"procedure DefaultHandler(var Message); override;\"",
        "variables variable vFontManagerMsgID \"CARDINAL\"",
        "classes method TPortalMeshObjectList.CreateOwned \"constructor CreateOwned(AOwner : TGLBaseMesh);\"",
        "classes method TSectorMeshObject.CreateOwned \"constructor CreateOwned(AOwner : TMeshObjectList);\"",
        "classes method TFGPolygon.CreateOwned \"constructor CreateOwned(AOwner : TFaceGroups);\"",
        "classes method TFGPortalPolygon.CreateOwned \"constructor CreateOwned(AOwner : TFaceGroups);\"",
        "classes method TGLContours.Create \"constructor Create(AOwner : TComponent); overload;\"",
        "classes property TPolygonList.AktList \"TAffineVectorList\" read",
        "classes property TPolygonList.List \"Property List[I : Integer]:TAffineVectorList; Default;\" read",
        "classes method TMultiPolygonBase.AddNode \"procedure AddNode(const i : Integer; const value : TVector); "
        "overload;\"",
        "classes method TMultiPolygonBase.AddNode \"procedure AddNode(const i : Integer; const value : TAffineVector); "
        "overload;\"",
        "classes method TMultiPolygonBase.AddNode \"procedure AddNode(const i : Integer; const coords : "
        "TGLCoordinates); "
        "overload;\"",
        "classes method TMultiPolygonBase.AddNode \"procedure AddNode(const i : Integer; const X, Y, Z: TGLfloat); "
        "overload;\"",
        "classes property TMultiPolygonBase.Path \"Property Path[i : Integer]:TGLContourNodes; Default;\" read write",
        "classes property TMultiPolygonBase.Outline \"TPolygonList\" read",
        "classes property TMultiPolygonBase.ContoursNormal \"TAffineVector\" read write",
        "types dynarray TDynIntegerArray \"Integer\"",
        "classes method TBitmapFontRanges.Add \"function Add(startASCII, stopASCII : Char) : TBitmapFontRange; "
        "overload;\"",
        "classes method TBitmapFontRanges.Add \"function Add : TBitmapFontRange; overload;\"",
        "classes method TGLCustomBitmapFont.TextOut \"procedure TextOut(var rci : TRenderContextInfo; x, y : Single; "
        "const text : String; const color : TColorVector); overload;\"",
        "classes method TGLCustomBitmapFont.TextOut \"procedure TextOut(var rci : TRenderContextInfo; x, y : Single; "
        "const text : String; const color : TColor); overload;\"",
        "types rtti TAngleLimit1",
        "types rtti TAngleLimit2",
        "classes method TGLLinesNodes.Create \"constructor Create(AOwner : TComponent); overload;\"",
        "classes method TGLNodedLines.AddNode \"procedure AddNode(const value : TVector); overload;\"",
        "classes method TGLNodedLines.AddNode \"procedure AddNode(const value : TAffineVector); overload;\"",
        "classes method TGLNodedLines.AddNode \"procedure AddNode(const X, Y, Z: TGLfloat); overload;\"",
        "classes method TGLNodedLines.AddNode \"procedure AddNode(const coords : TGLCoordinates); overload;\"",
        "classes property TGLLines.NURBSKnots \"TSingleList\" read",
        "classes property TGLLines.NURBSOrder \"Integer\" read write",
        "classes method TGLPolygonBase.AddNode \"procedure AddNode(const X, Y, Z: TGLfloat); overload;\"",
        "classes method TGLPolygonBase.AddNode \"procedure AddNode(const value : TVector); overload;\"",
        "classes method TGLPolygonBase.AddNode \"procedure AddNode(const coords : TGLCoordinates); overload;\"",
        "classes method TGLPolygonBase.AddNode \"procedure AddNode(const value : TAffineVector); overload;\"",
        "routines routine CubeWireframeBuildList \"procedure CubeWireframeBuildList(var rci : TRenderContextInfo; "
        "size : TGLFloat; stipple : Boolean; const color : TColorVector);\"",
    };
    std::ptrdiff_t previous = -1;
    for (const std::string& line : lines) {
        const std::ptrdiff_t place = at(line);
        EXPECT_NE(place, missing) << line;
        EXPECT_GT(place, previous) << line;
        previous = place;
    }
    for (const char* portalClass : {"TPortalMeshObjectList", "TSectorMeshObject", "TFGPolygon", "TFGPortalPolygon"})
        EXPECT_TRUE(std::none_of(dump.begin(), dump.end(), [&](const std::string& l) {
            return l.starts_with(std::string("classes method ") + portalClass + ".Create ");
        })) << portalClass;
    EXPECT_EQ(std::count_if(dump.begin(), dump.end(),
                            [](const std::string& l) { return l.starts_with("classes method TGLLinesNodes.Create"); }),
              1);
    for (const char* absent : {"classes writer TGLLines._SetNURBSKnots", "classes writer TPolygonList.",
                               "classes writer TMultiPolygonBase._SetOutline"})
        EXPECT_TRUE(std::none_of(dump.begin(), dump.end(), [&](const std::string& l) { return l.starts_with(absent); }))
            << absent;
}

TEST(BasicObjectsBindings, EachAddNodeFormReachesItsEngineMember)
{
    const TPascalRun run = RunPascalProgram(
        "var l: TGLLines; p: TGLPolygonBase; c: TGLDummyCube; v: TVector; a: TAffineVector; i: Integer;\nbegin\n"
        "  l := TGLLines.Create(nil); p := TGLPolygonBase.Create(nil); c := TGLDummyCube.Create(nil);\n"
        "  v[0] := 1; v[1] := 2; v[2] := 3; v[3] := 1; a[0] := 4; a[1] := 5; a[2] := 6;\n"
        "  c.Position.SetPoint(7, 8, 9);\n"
        "  l.AddNode(v); l.AddNode(a); l.AddNode(10, 11, 12); l.AddNode(c.Position);\n"
        "  p.AddNode(10, 11, 12); p.AddNode(v); p.AddNode(c.Position); p.AddNode(a);\n"
        "  for i := 0 to 3 do begin print l.Nodes[i].X; print ','; print l.Nodes[i].Z; print ' '; end;\n"
        "  print '|';\n"
        "  for i := 0 to 3 do begin print p.Nodes[i].Y; print ' '; end;\n"
        "  try\n    print l.Nodes[4] = nil;\n  except\n    print 'four';\n  end;\n"
        "  l.Free; p.Free; c.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "1,3 4,6 10,12 7,9 |11 2 8 5 four");
}

TEST(BasicObjectsBindings, MultiPolygonContoursThroughEachFormAndTheirIndexes)
{
    const TPascalRun run = RunPascalProgram(
        "var m: TGLMultiPolygon; c: TGLDummyCube; v: TVector; a, lo, hi: TAffineVector; e: TGLMultiPolygon; ol: "
        "TPolygonList;\nbegin\n"
        "  m := TGLMultiPolygon.Create(nil); c := TGLDummyCube.Create(nil);\n"
        "  v[0] := 1; v[1] := 2; v[3] := 1; a[0] := -3; a[1] := 4; c.Position.SetPoint(5, -6, 0);\n"
        "  m.AddNode(0, v); m.AddNode(0, a); m.AddNode(1, c.Position); m.AddNode(1, 7, 8, 0);\n"
        "  print m.Contours.Items[0].Nodes[1].X; print ' '; print m.Path[1].Items[0].Y; print ' ';\n"
        "  print m[1][1].X; print ' ';\n"
        "  m.Contours.GetExtents(lo, hi); print lo[0]; print ','; print lo[1]; print ','; print hi[0]; print ',';\n"
        "  print hi[1]; print ' ';\n"
        "  a := m.ContoursNormal; print a[2]; a[2] := -1; print m.ContoursNormal[2]; m.ContoursNormal := a;\n"
        "  print m.ContoursNormal[2]; print ' ';\n"
        "  m.Path[0] := m.Path[1]; print m.Path[0].Items[1].X; print ' ';\n"
        "  e := TGLMultiPolygon.Create(nil); ol := e.Outline; ol.Add; ol.Add;\n"
        "  print ol.Count; print ol.AktList = ol.List[1]; print ol[0] = ol[1];\n"
        "  try\n    print ol[2] = nil;\n  except\n    print ' past';\n  end;\n"
        "  try\n    m.AddNode(3, v);\n  except\n    print ' three';\n  end;\n"
        "  try\n    print m.Path[-1] = nil;\n  except\n    print ' minus';\n  end;\n"
        "  try\n    print m.Contours.Items[2] = nil;\n  except\n    print ' none';\n  end;\n"
        "  m.Free; c.Free; e.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // Contour 0 holds (1, 2) and (-3, 4), contour 1 (5, -6) and (7, 8); the normal is a copy until assigned back;
    // the path assignment copies contour 1 into contour 0; the outline of no contours takes the lists added to it;
    // contour 2 is the next, 3 is past it.
    EXPECT_EQ(run.Printed, "-3 -6 7 -3,-6,7,8 11-1 7 2truefalse past three minus none");
    EXPECT_NE(RunPascalProgram("var m: TGLMultiPolygon;\nbegin\n  m := TGLMultiPolygon.Create(nil);\n"
                               "  try\n    m.Outline := nil;\n  finally\n    m.Free;\n  end;\nend.")
                  .Error,
              "");
}

TEST(BasicObjectsBindings, SolidsPipesAndSamplingScales)
{
    const TPascalRun run = RunPascalProgram(
        "var p: TGLPipe; n: TGLPipeNodes; s: TGLSamplingScale; b, st, mx: Single;\nbegin\n"
        "  p := TGLPipe.Create(nil); p.AddNode(1, 2, 3); p.AddNode(4, 5, 6);\n"
        "  n := p.Nodes; print n[1].Y; print ' '; n.Items[0] := n.Items[1]; print n[0].X; print "
        "' ';\n"
        "  try\n    print n[2] = nil;\n  except\n    print 'two ';\n  end;\n"
        "  print p.TriangleCount; print ' ';\n"
        "  s := TGLSamplingScale.Create(nil); s.Min := -1; s.Max := 2; s.Step := 0.5; s.Origin := 0.25;\n"
        "  s.SetBaseStepMaxToVars(b, st, mx); print b; print ','; print st; print ','; print mx > 2; print ' ';\n"
        "  s.SetBaseStepMaxToVars(b, st, mx, False); print b; print ','; print mx; print ' '; print s.MaxStepCount;\n"
        "  s.Free; p.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // A pipe's nodes are pipe nodes; nothing built yet; from origin 0.25 down by steps of 0.5 to the first at or above
    // -1 is -0.75, and the walk ends a millionth of the steps past Max; without sampling base and max are the origin;
    // (2 − (−1)) / 0.5 + 0.5 = 6.5 rounds half to even.
    EXPECT_EQ(run.Printed, "5 4 two 0 -0.75,0.5,true 0.25,0.25 6");

    // The triangle counts are read-only.
    for (const char* type : {"TGLRevolutionSolid", "TGLExtrusionSolid", "TGLPipe", "TGLHeightField"}) {
        SCOPED_TRACE(type);
        EXPECT_NE(
            RunPascalProgram(std::string("var o: ") + type + ";\nbegin\n  o := " + type +
                             ".Create(nil);\n  try\n    o.TriangleCount := 1;\n  finally\n    o.Free;\n  end;\nend.")
                .Error,
            "");
    }
}

TEST(BasicObjectsBindings, BitmapFontRangesThroughBothAddForms)
{
    std::string error;
    const TPascalRun run =
        RunCatching("var f: TGLBitmapFont; r: TBitmapFontRange;\nbegin\n"
                    "  f := TGLBitmapFont.Create(nil);\n"
                    "  r := f.Ranges.Add; r.StartASCII := 'a'; r.StopASCII := 'c'; r := f.Ranges.Add('A', 'E');\n"
                    "  print f.Ranges.CharacterCount; print ' '; print f.Ranges.CharacterToTileIndex('b'); print ' ';\n"
                    "  print f.Ranges.CharacterToTileIndex('z'); print ' '; print f.Ranges[1].StopASCII; print ' ';\n"
                    "  print f.Ranges.FindItemID(1) = r; print ' ';\n"
                    "  f.Ranges.Items[0] := r; print f.Ranges[0].StartASCII; print ' ';\n"
                    "  try\n    print f.Ranges[2] = nil;\n  except\n    print 'two ';\n  end;\n"
                    "  f.CharHeight := 12; print f.CharHeight; print ' '; print f.TextWidth('') = 0;\n"
                    "  try\n    f.LoadFromFile('no such font.glf');\n  finally\n    f.Free;\n  end;\n"
                    "end.",
                    error);
    // Three small letters, then five capitals: 'b' is the second tile, 'z' has none; the second range is the one
    // the two-letter form made; assigning it copies its letters into the first.
    EXPECT_EQ(run.Printed, "8 1 -1 E true A two 12 true");
    EXPECT_NE(error, "");
}

TEST(BasicObjectsBindings, PortalSectorsAndPolygonsMadeForTheirOwners)
{
    std::string error;
    const TPascalRun run = RunCatching(
        "var p: TGLPortal; s: TSectorMeshObject; g: TFGPortalPolygon; f: TFGPolygon; r: TRenderContextInfo;\n"
        "begin\n"
        "  p := TGLPortal.Create(nil); s := TSectorMeshObject.CreateOwned(p.MeshObjects);\n"
        "  g := TFGPortalPolygon.CreateOwned(s.FaceGroups); f := TFGPolygon.CreateOwned(s.FaceGroups);\n"
        "  g.DestinationSectorIndex := 3; s.RenderDone := True;\n"
        "  print p.MeshObjects.Items[0] = s; print s.FaceGroups.Items[0] = g; print s.FaceGroups.Items[1] = f; print ' "
        "';\n"
        "  print g.DestinationSectorIndex; print s.RenderDone; print ' ';\n"
        "  f.Prepare; g.Prepare; s.Prepare;\n"
        "  try\n    g.BuildList(r);\n  finally\n    p.Free;\n  end;\n"
        "end.",
        error);
    // The portal frees its sector and the sector its polygons (the sanitizer build sees a leak otherwise).
    EXPECT_EQ(run.Printed, "truetruetrue 3true ");
    EXPECT_EQ(error, "Invalid render context");
}

// A text adjustment's change event runs the script's handler when the engine's Assign changes it; an adjustment
// without a handler, or whose handler was taken away, tells nobody.
TEST(BasicObjectsBindings, TheTextAdjustmentsChangeEventCallsTheScript)
{
    std::string error;
    const TPascalRun run = RunCatching("var a, b: TGLTextAdjust;\n"
                                       "procedure Changed(Sender: TObject); begin print 'changed'; print Sender = a;"
                                       " print ' '; end;\n"
                                       "begin\n  a := TGLTextAdjust.Create; b := TGLTextAdjust.Create;\n"
                                       "  a.OnChange := Changed; print Assigned(a.OnChange); print ' ';\n"
                                       "  a.Assign(b); b.Assign(a); a.OnChange := nil; a.Assign(b);\n"
                                       "  print Assigned(a.OnChange); a.Free; b.Free;\nend.",
                                       error);
    EXPECT_EQ(run.Error, "") << error;
    EXPECT_EQ(run.Printed, "true changedtrue false");
}

TEST(BasicObjectsBindings, SpaceTextMetricsMessagesAndTheFontManagersGlobal)
{
    const uint32_t engineValue = vFontManagerMsgID;
    ASSERT_NE(engineValue, 0u);
    const TPascalRun run = RunPascalProgram(
        "var t: TGLSpaceText; w, h, d: Single;\nbegin\n"
        "  t := TGLSpaceText.Create(nil); w := 5; h := 6; d := 7;\n"
        "  t.TextMetrics('ab', w, h, d); print w + h + d; print ' '; print t.TextWidth('ab'); print ' ';\n"
        "  print FontManager = FontManager; print ' '; print vFontManagerMsgID; vFontManagerMsgID := 12345;\n"
        "  t.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // No font entry yet: the metrics are zero and overwrite the script's values.
    EXPECT_EQ(run.Printed, "0 0 true " + std::to_string(engineValue));
    EXPECT_EQ(vFontManagerMsgID, 12345u);
    vFontManagerMsgID = engineValue;

    // Only a record variable as large as the engine's message record is handed over (the blend record takes 40
    // bytes, the message 32, a rectangle 16), in place: the record is as the script left it.
    for (const auto& [argument, printed, refusal] :
         {std::tuple{"i", "", "Incompatible types"}, std::tuple{"r", "", "Incompatible types"},
          std::tuple{"t", "", "Incompatible types"}, std::tuple{"m", "7 3", ""}}) {
        SCOPED_TRACE(argument);
        std::string error;
        const TPascalRun run = RunCatching(
            std::string("var t: TGLSpaceText; i: Integer; r: TRect; m: TBlendedLerpInfo;\nbegin\n"
                        "  t := TGLSpaceText.Create(nil); m.frameIndex1 := vFontManagerMsgID; m.frameIndex2 := 7;\n"
                        "  m.lerpFactor := 3;\n  try\n    t.DefaultHandler(") +
                argument +
                ");\n    print m.frameIndex2; print ' '; print m.lerpFactor;\n  finally\n    t.Free;\n  end;\nend.",
            error);
        EXPECT_EQ(run.Printed, printed);
        EXPECT_EQ(error, refusal);
    }
}

TEST(BasicObjectsBindings, PropertiesRangesAndRenderCalls)
{
    const TPascalRun run = RunPascalProgram("var l: TGLLines;\nbegin\n"
                                            "  l := TGLLines.Create(nil);\n"
                                            "  l.NURBSOrder := 3; l.NURBSTolerance := 12.5; l.NURBSKnots.Add(0.25);\n"
                                            "  print l.NURBSOrder; print ' '; print l.NURBSTolerance; print ' ';\n"
                                            "  print l.NURBSKnots.Count;\n"
                                            "  l.Free;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "3 12.5 1");
    // The sphere's angle limits as integer ranges of their degrees, which scripts declare variables of.
    for (const auto& [name, low, high] : {std::tuple{"TAngleLimit1", -90, 90}, std::tuple{"TAngleLimit2", 0, 360}}) {
        const TTypeInfo* range = FindTypeInfo(name);
        ASSERT_NE(range, nullptr) << name;
        EXPECT_EQ(range->Kind, tkInteger) << name;
        EXPECT_EQ(range->MinValue, low) << name;
        EXPECT_EQ(range->MaxValue, high) << name;
    }
    EXPECT_EQ(RunPascalProgram("var a: TAngleLimit1; b: TAngleLimit2;\nbegin\n  a := -45; b := 270; print a + b;\nend.")
                  .Printed,
              "225");
    EXPECT_NE(RunPascalProgram("var l: TGLLines;\nbegin\n  l := TGLLines.Create(nil);\n"
                               "  try\n    l.NURBSKnots := nil;\n  finally\n    l.Free;\n  end;\nend.")
                  .Error,
              "");

    // The text placements are the engine's enumerations; a position that is no vector is refused before drawing.
    std::string refused;
    const TPascalRun placed =
        RunCatching("var f: TGLBitmapFont; r: TRenderContextInfo; k: TColorVector;\nbegin\n"
                    "  print Ord(taCenter); print Ord(tlBottom); f := TGLBitmapFont.Create(nil);\n"
                    "  try\n    f.RenderString(r, 'a', taCenter, tlTop, k, f);\n"
                    "  finally\n    f.Free;\n  end;\nend.",
                    refused);
    EXPECT_EQ(placed.Printed, "22");
    EXPECT_EQ(refused, "Invalid pointer");

    // A cube seen from far along +x shows the four edges of its +x face; the silhouette is the script's to free; a
    // style past the enumeration is refused before the cube reads it.
    std::string silhouetteError;
    const TPascalRun silhouette = RunCatching(
        "var c: TGLCube; p: TGLSilhouetteParameters; s: TGLSilhouette;\nbegin\n"
        "  c := TGLCube.Create(nil); p.SeenFrom[0] := 10; p.Style := 0; p.CappingRequired := False;\n"
        "  s := c.GenerateSilhouette(p); print s.Indices.Count; print s.CapIndices.Count; s.Free; print ' ';\n"
        "  p.Style := 7;\n  try\n    c.GenerateSilhouette(p);\n  finally\n    c.Free;\n  end;\nend.",
        silhouetteError);
    EXPECT_EQ(silhouette.Printed, "80 ");
    EXPECT_EQ(silhouetteError, "Range check error");

    // A record a script made is not the engine's render record.
    for (const char* call :
         {"o.BuildList(r);", "o.DoRender(r, True, True);", "CubeWireframeBuildList(r, 1, False, k);", "s.BuildList(r);",
          "m.BuildList(r);", "h.DoRender(r, True, False);", "t.DoRender(r, True, False);", "i.BuildList(r);",
          "x.BuildList(r);", "f.TextOut(r, 1, 2, 'a', k);", "f.TextOut(r, 1, 2, 'a', 255);",
          "f.RenderString(r, 'a', taCenter, tlBottom, k);",
          "f.RenderString(r, 'a', taLeftJustify, tlTop, k, nil, True);"}) {
        SCOPED_TRACE(call);
        std::string error;
        RunCatching(
            std::string(
                "var o: TGLDummyCube; s: TGLSphere; m: TGLMultiPolygon; h: TGLHUDSprite; t: TGLHUDText;\n"
                "  i: TGLMirror; x: TGLXYZGrid; f: TGLBitmapFont; r: TRenderContextInfo; k: TColorVector;\nbegin\n"
                "  o := TGLDummyCube.Create(nil); s := TGLSphere.Create(nil);\n"
                "  m := TGLMultiPolygon.Create(nil); h := TGLHUDSprite.Create(nil);\n"
                "  t := TGLHUDText.Create(nil); i := TGLMirror.Create(nil); x := TGLXYZGrid.Create(nil);\n"
                "  f := TGLBitmapFont.Create(nil);\n  try\n    ") +
                call + "\n  finally\n    o.Free; s.Free; m.Free; h.Free; t.Free; i.Free; x.Free; f.Free;\n  end;\nend.",
            error);
        EXPECT_EQ(error, "Invalid render context");
    }
}

class FontEntryScripts : public test::TGLFixture {};

// A font entry is handed to scripts as the number that names it: taken back by its own manager while the entry
// lives, refused once its last reference went, by another manager, and as any other number.
TEST_F(FontEntryScripts, EntriesComeBackToTheirManagerWhileTheyLive)
{
    struct TCase {
        std::string Statements;
        const char* Printed;
        const char* Error;
    };
    const std::string get = "m.GetFontBase('DejaVu Sans', [], 0, 0, 32, 127, nil)";
    for (const TCase& k : std::initializer_list<TCase>{
             {"e := " + get +
                  "; print e <> 0; print m.FindFont('dejavu sans', [], 0, 0, 32, 127) = e;\n"
                  "  print m.FindFont('DejaVu Sans', [], 1, 0, 32, 127) = 0; print m.Count;",
              "truetruetrue1", ""},
             // Two references: the second Release ends the entry, the third finds none.
             {"e := " + get + "; print " + get +
                  " = e; m.Release(e, nil); print m.Count;\n  m.Release(e, nil); print m.Count; m.Release(e, nil);",
              "true10", "Invalid pointer"},
             {"e := " + get + "; FontManager.Release(e, nil);", "", "Invalid pointer"},
             {"m.Release(4096, nil);", "", "Invalid pointer"},
             {"e := " + get + "; print m.Count; m.Free; m := TFontManager.Create; m.Release(e, nil);", "1",
              "Invalid pointer"},
         }) {
        SCOPED_TRACE(k.Statements);
        std::string error;
        const TPascalRun run =
            RunCatching("var m: TFontManager; e: Variant;\nbegin\n  m := TFontManager.Create;\n  try\n    " +
                            k.Statements + "\n  finally\n    m.Free;\n  end;\nend.",
                        error);
        EXPECT_EQ(run.Printed, k.Printed);
        EXPECT_EQ(error, k.Error);
    }
}

// The entry tells its clients of its end: a client a script names and frees first leaves the entry, so that the
// last Release tells nobody that is gone.
TEST_F(FontEntryScripts, AClientThatDiesLeavesItsEntry)
{
    TComponent keeper(nullptr);
    THostObjects objects({{"K", &keeper}});
    const TPascalRun run =
        RunPascalProgram("var o: TGLDummyCube; e: Variant;\nbegin\n  o := TGLDummyCube.Create(nil);\n"
                         "  e := FontManager.GetFontBase('DejaVu Sans', [], 0.5, 0, 48, 57, o);\n"
                         "  FontManager.GetFontBase('DejaVu Sans', [], 0.5, 0, 48, 57, K);\n"
                         "  o.Free;\n  print e;\nend.");
    ASSERT_EQ(run.Error, "");
    const uintptr_t entry = static_cast<uintptr_t>(std::stoull(run.Printed));
    EXPECT_EQ(FontEntryRefCount(entry), 2);
    EXPECT_EQ(FontEntryClientCount(entry), 1);
    ReleaseFontEntry(entry);
    ReleaseFontEntry(entry);
}

// A script gives back only references it took: an entry it found, or one it released already, is not released
// again from under the host object that holds it.
TEST_F(FontEntryScripts, AScriptReleasesNoReferenceOfTheHost)
{
    for (const char* statements :
         {"FontManager.Release(FontManager.FindFont('DejaVu Sans', [], 0, 0, 32, 127), nil);",
          "e := FontManager.GetFontBase('DejaVu Sans', [], 0, 0, 32, 127, nil); FontManager.Release(e, nil); "
          "FontManager.Release(e, nil);"}) {
        SCOPED_TRACE(statements);
        const uintptr_t entry = HoldFontEntry();
        ASSERT_NE(entry, 0u);
        std::string error;
        RunCatching(std::string("var e: Variant;\nbegin\n  ") + statements + "\nend.", error);
        ASSERT_TRUE(FontEntryLives(entry)) << "the host's entry was freed under it";
        EXPECT_EQ(FontEntryRefCount(entry), 1);
        EXPECT_EQ(error, "Invalid pointer: the script holds no reference to this font entry");
        ReleaseFontEntry(entry);
    }
}

} // namespace
} // namespace vx
