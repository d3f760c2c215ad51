// The scene-graph binding unit: what it registers, against the golden written from its list, and scripts that build
// and move a tree of scene objects, read and write its matrices and vectors, fill pick lists and reach the abstract
// and overridden members of the off-screen viewers through it.
#include "engine/base/VectorLists.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include "BindingTestSupport.h"
#include "GLStageSceneFixtures.h"
#include "TextureImageFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace vx {
namespace {

TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

// A dummy at (1, 0, 0) holding Cube at (0, 2, 0) and Ball at (0, 0, 3), made by the script itself.
const char* const TreeOfThree = "  d := Stage.Objects.AddNewChild(TGLStageObject);\n"
                                "  d.Name := 'Dummy'; d.Position.SetPoint(1, 0, 0);\n"
                                "  c := d.AddNewChild(TGLStageObject);\n"
                                "  c.Name := 'Cube'; c.Position.SetPoint(0, 2, 0);\n"
                                "  b := d.AddNewChild(TGLStageObject);\n"
                                "  b.Name := 'Ball'; b.Position.SetPoint(0, 0, 3);\n";

TEST(SceneGraphBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/SceneGraphBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits(
        {"GLRenderContextInfo_imp", "GLStage_imp", "GLParticles_imp", "GLFile3DSSceneObjects_imp", "GLFileObj_imp"});
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(SceneGraphBindings, CountsOfTheSceneGraphUnit)
{
    // The list of GLStage_imp counted by hand: 27 classes; 279 methods (TGLBaseSceneObject 108 with its overloads,
    // TGLStageBuffer 51, TGLCamera 27, TGLStage 20, the others 73); 72 properties; 7 routines; 24 types from type
    // information and the dynamic array TPickSubObjects; the variable OptSaveGLStack. Not registered:
    // TSceneOperation (no engine unit defines its values). TGLRect, an alias of TRect that the buffer's members name,
    // is registered beside the list.
    const std::map<TBindingKind, int> expected = {
        {TBindingKind::Class, 27},    {TBindingKind::Method, 279},
        {TBindingKind::Property, 72}, {TBindingKind::Routine, 7},
        {TBindingKind::RttiType, 24 - 1}, {TBindingKind::DynamicArrayType, 1},
        {TBindingKind::Alias, 1},         {TBindingKind::Variable, 1},
    };
    std::map<TBindingKind, int> counts = CountsOfUnit("GLStage_imp");
    // Accessors are counted with their properties.
    counts.erase(TBindingKind::Reader);
    counts.erase(TBindingKind::Writer);
    EXPECT_EQ(counts, expected);
}

// The scene's list of objects waiting for a rendering context, reached through the objects that implement its
// interface: a motion blur puts itself there when it joins the scene; another scene's blur added by the script
// leaves the list when it is freed, before any frame could call it; the frame empties the list.
TEST(SceneGraphBindings, ObjectsWaitingForTheirFirstContext)
{
    TStageScene scene;
    TStageScene other;
    THostObjects objects({{"Stage", scene.Stage()}, {"Viewer", scene.Viewer()}, {"Other", other.Stage()}});
    std::string error;
    const TPascalRun run = RunCatching(
        "var l: TGLInitializableObjectList; b, o, c: TGLBaseSceneObject; mv: TGLMemoryViewer;\n"
        "procedure Attempt(n: Integer);\nbegin\n  try\n    case n of\n      0: l.Add(c);\n      1: l.Add(nil);\n"
        "      2: print l.Items[1] = nil;\n      3: l.Items[0] := c;\n      4: print l.Items[0] = b;\n    end;\n"
        "  except\n    print 'r' + IntToStr(n) + ' ';\n  end;\nend;\n"
        "begin\n  l := Stage.InitializableObjects;\n"
        "  b := Stage.Objects.AddNewChild(TGLMotionBlur); c := Stage.Objects.AddNewChild(TGLStageObject);\n"
        "  o := Other.Objects.AddNewChild(TGLMotionBlur);\n"
        "  print l.Items[0] = b; print l.Add(o); print l.Items[1] = o; print l.Add(b); print ' ';\n"
        "  Attempt(0); Attempt(1); Attempt(3);\n"
        "  l.Items[0] := o; o.Free; print l.Items[0] = b; Attempt(2);\n"
        "  mv := Viewer; mv.Render(nil); Attempt(4);\n"
        "end.",
        error);
    EXPECT_EQ(run.Error, "");
    // A plain scene object implements no interface of the list; nil is refused; with b's first place given to the
    // other blur, freeing that blur took both its places (0 and 1), leaving b's second; after the frame none is left.
    EXPECT_EQ(run.Printed, "true1true2 r0 r1 r3 truer2 r4 ");
    EXPECT_EQ(error, "List index out of bounds (0)");
}

// The silhouettes of the scene graph's own classes: the base class's circle of 21 segments about the bounding
// sphere, capped from its centre when asked; a light source has none; a style outside the enumeration is refused.
TEST(SceneGraphBindings, SilhouettesOfTheSceneGraphClasses)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    std::string error;
    const TPascalRun run = RunCatching(
        "var d: TGLBaseSceneObject; l: TGLLightSource; p: TGLSilhouetteParameters; s: TGLSilhouette;\nbegin\n"
        "  d := Stage.Objects.AddNewChild(TGLStageObject);\n"
        "  l := Stage.Objects.AddNewChild(TGLLightSource);\n"
        "  p.SeenFrom := AffineVectorMake(0, 0, 10); p.Style := 1; p.CappingRequired := False;\n"
        "  s := d.GenerateSilhouette(p);\n"
        "  print s.Vertices.Count; print ' '; print s.Indices.Count; print ' '; print s.CapIndices.Count; s.Free;\n"
        "  p.CappingRequired := True; s := d.GenerateSilhouette(p);\n"
        "  print ' '; print s.Vertices.Count; print ' '; print s.CapIndices.Count; s.Free;\n"
        "  print ' '; print l.GenerateSilhouette(p) = nil;\n"
        "  p.Style := 2; d.GenerateSilhouette(p);\n"
        "end.",
        error);
    EXPECT_EQ(run.Printed, "21 42 0 22 63 true");
    EXPECT_EQ(error, "Range check error");
}

TEST(SceneGraphBindings, ATreeBuiltAndMeasuredByAScript)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    // Here the dummy is a dummy cube and Cube a cube, each made through its class reference.
    std::string tree = TreeOfThree;
    tree.replace(tree.find("TGLStageObject"), 14, "TGLDummyCube");
    tree.replace(tree.find("TGLStageObject"), 14, "TGLCube");
    const TPascalRun run = RunPascalProgram(
        std::string("var d, c, b: TGLBaseSceneObject; v: TVector; a: TAffineVector;\nbegin\n") + tree +
        "  print d.ClassName + ' ' + c.ClassName + ' ';\n"
        "  print d.Count; print ' '; print d.Children[0] = c; print d.Children[1] = b; print ' ';\n"
        "  print c.Parent = d; print c.Scene = Stage; print ' ';\n"
        "  v := c.AbsolutePosition; print v[0]; print v[1]; print v[2]; print v[3];\n"
        "  print ' '; print c.DistanceTo(d); print ' '; print c.SqrDistanceTo(b);\n"
        "  a[0] := 1; a[1] := 5; a[2] := 0; print ' '; print c.DistanceTo(a); print ' '; print c.SqrDistanceTo(a);\n"
        "  v[0] := 4; v[1] := 6; v[2] := 0; v[3] := 1;\n"
        "  print ' '; print c.DistanceTo(v); print ' '; print c.SqrDistanceTo(v);\n"
        "  a := c.LocalToAbsolute(a); print ' '; print a[0]; print a[1]; print a[2];\n"
        "  a := c.AbsoluteToLocal(a); print ' '; print a[0]; print a[1]; print a[2];\n"
        "  c.Translate(0, 0, 1); print ' '; print b.DistanceTo(c);\n"
        "  print ' '; print d.IndexOfChild(b); print ' '; print Stage.FindSceneObject('Ball') = b;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // |(1,2,0)-(1,0,0)| = 2, |(1,2,0)-(1,0,3)|^2 = 13, to (1,5,0): 3, to (4,6,0): 5; (1,5,0) taken from Cube's
    // frame is (2,7,0) and back; Cube moved to (1,2,1) is sqrt(8) from Ball.
    EXPECT_EQ(run.Printed,
              "TGLDummyCube TGLCube 2 truetrue truetrue 1201 2 13 3 9 5 25 270 150 2.82842707633972 1 true");
    EXPECT_EQ(scene.ChildCount("Dummy"), 2);
    EXPECT_EQ(scene.AbsolutePosition("Cube"), (std::array<float, 4>{1, 2, 1, 1}));
}

// The scene object's and the buffer's events run the script's handlers, and read back on the published scene
// objects too.
TEST(SceneGraphBindings, SceneObjectAndBufferEventsCallTheScript)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}, {"Buf", scene.Buffer()}});
    const TPascalRun run = RunPascalProgram(
        std::string("var d, c, b: TGLBaseSceneObject;\n"
                    "procedure Progressed(Sender: TObject); begin print 'progress ' + Sender.Name + ' '; end;\n"
                    "procedure Added(Sender: TObject); begin print 'added ' + Sender.Name + ' '; end;\n"
                    "procedure Before(Sender: TObject); begin print 'before '; end;\n"
                    "begin\n") +
            TreeOfThree +
            "  b.OnProgress := Progressed; print b.OnProgress <> nil; print c.OnProgress = nil; print ' ';\n"
            "  c.OnAddedToParent := Added; b.AddChild(c); Stage.Progress(0.1, 0.1);\n"
            "  Buf.ViewerBeforeRender := Before; print Buf.ViewerBeforeRender <> nil;\n"
            "end.",
        nullptr, [&](TKrellBaseScripter&) { scene.FireViewerBeforeRender(); });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truetrue added Cube progress Ball truebefore ");
    EXPECT_EQ(scene.ChildCount("Ball"), 1);
}

TEST(SceneGraphBindings, AnObjectTheScriptFreesInTheStatementThatMadeItIsLeftAlone)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  print Stage.Objects.Count; print ' ';\n"
                                            "  Stage.Objects.AddNewChild(TGLStageObject).Free;\n"
                                            "  print Stage.Objects.Count;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // The new child went with its Free: the count is what it was.
    const std::string& printed = run.Printed;
    const size_t blank = printed.find(' ');
    ASSERT_NE(blank, std::string::npos) << printed;
    EXPECT_EQ(printed.substr(0, blank), printed.substr(blank + 1));
}

TEST(SceneGraphBindings, EveryFormOfPointToAndRotateAbsolute)
{
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        // Cube at (1, 2, 0) looks at (1, 2, 5) and then at Ball (1, 0, 3).
        {"v[0] := 1; v[1] := 2; v[2] := 5; v[3] := 1; c.PointTo(v, up);", "001"},
        {"c.PointTo(b, up);", "0-0.55470.83205"},
        // Direction (0, 0, 1) turned 90 degrees about the absolute Y axis, in both forms.
        {"c.RotateAbsolute(0, 90, 0);", "100"},
        {"a[0] := 0; a[1] := 1; a[2] := 0; c.RotateAbsolute(a, 90);", "100"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Statements);
        TStageScene fresh;
        THostObjects stage({{"Stage", fresh.Stage()}});
        const TPascalRun run = RunPascalProgram(
            std::string("var d, c, b: TGLBaseSceneObject; v, up: TVector; a: TAffineVector;\nbegin\n") + TreeOfThree +
            "  up[0] := 0; up[1] := 1; up[2] := 0; up[3] := 0;\n  " + k.Statements +
            "\n  a := c.AbsoluteAffineDirection;\n"
            "  print Round(a[0] * 1e6) / 1e6; print Round(a[1] * 1e6) / 1e6; print Round(a[2] * 1e6) "
            "/ 1e6;\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, k.Printed);
    }
}

TEST(SceneGraphBindings, SortingAndCullingModesAndTheContextRecords)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    const TPascalRun run =
        RunPascalProgram("var c: TGLBaseSceneObject; r: TRenderContextInfo;\nbegin\n"
                         "  c := Stage.Objects.AddNewChild(TGLStageObject);\n"
                         "  print c.ObjectsSorting = osInherited; print c.VisibilityCulling = vcInherited;\n"
                         "  c.ObjectsSorting := osRenderNearestFirst; c.VisibilityCulling := vcHierarchical;\n"
                         "  print ' '; print Ord(c.ObjectsSorting); print Ord(c.VisibilityCulling);\n"
                         "  r.renderDPI := 96; r.fogDisabledCounter := 3;\n"
                         "  print ' '; print r.fogDisabledCounter;\n"
                         "  print ' '; print r.renderDPI; print ' '; print Ord(dsPrinting);\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truetrue 43 3 96 2");
}

TEST(SceneGraphBindings, ReadOnlyPropertiesRefuseAssignment)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    for (const char* assignment :
         {"c.Scene := Stage;", "c.Count := 3;", "c.PDeltaTime := 1;", "c.Children[0] := c;", "Stage.Objects := nil;",
          "c.LocalMatrix := c.LocalMatrix;", "c.DirectAbsoluteMatrix := nil;"}) {
        SCOPED_TRACE(assignment);
        const TPascalRun run = RunPascalProgram(
            std::string("var c: TGLBaseSceneObject;\nbegin\n  c := Stage.Objects;\n  ") + assignment + "\nend.");
        EXPECT_NE(run.Error, "");
    }
}

TEST(SceneGraphBindings, BoundingBoxesAndTheStyleAndChangeSets)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    const TPascalRun run = RunPascalProgram(
        std::string("var d, c, b: TGLBaseSceneObject; bb: THmgBoundingBox;\nbegin\n") + TreeOfThree +
        "  c.Scale.SetVector(2, 1, 1);\n"
        "  bb := c.BoundingBox(False); print BBMinX(bb); print BBMaxX(bb); print ' ';\n"
        "  bb := c.BoundingBoxUnscaled; print BBMaxX(bb); print ' ';\n"
        "  bb := c.BoundingBoxAbsolute(False); print BBMaxX(bb); print BBMinY(bb); print ' ';\n"
        "  bb := d.BoundingBox; print BBMaxY(bb); print BBMaxZ(bb); print ' ';\n"
        "  bb := d.BoundingBoxOfChildrenEx; print BBMinY(bb); print ' ';\n"
        "  c.ObjectStyle := [osDirectDraw, osIgnoreDepthBuffer];\n"
        "  print osIgnoreDepthBuffer in c.ObjectStyle; print osNoVisibilityCulling in c.ObjectStyle; print ' ';\n"
        "  c.BBChanges := []; print c.BBChanges = []; c.ClearStructureChanged; print oBBcStructure in c.BBChanges;\n"
        "  c.StructureChanged; print ' '; print ocStructure in c.Changes; c.ClearStructureChanged;\n"
        "  print ocStructure in c.Changes;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // Cube's half extents 0.5 scaled by 2 along x; absolute, Cube's x runs to 1 + 2 * 0.5 and its y from 2 - 0.5.
    // The dummy's box holds Cube up to y = 2.5 and Ball up to z = 3.5; its children's box starts at Ball's y.
    EXPECT_EQ(run.Printed, "-11 0.5 21.5 2.53.5 -0.5 truefalse truetrue truefalse");
    const TPascalRun refused =
        RunPascalProgram("var c: TGLBaseSceneObject;\nbegin\n  c := Stage.Objects; c.Changes := [];\nend.");
    EXPECT_NE(refused.Error, "");
}

TEST(SceneGraphBindings, MatricesAndVectorsPassByValue)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    const TPascalRun run = RunPascalProgram(
        std::string("var d, c, b: TGLBaseSceneObject; m: TMatrix; v: TVector;\nbegin\n") + TreeOfThree +
        "  m := c.Matrix;\n"
        "  m[3][0] := 7;\n"
        "  print c.Position.X; print ' ';\n"
        "  v := c.AbsolutePosition; v[1] := 9; print c.AbsolutePosition[1]; print ' ';\n"
        "  c.Matrix := m;\n"
        "  print c.Position.X; print ' '; print c.AbsolutePosition[0]; print ' ';\n"
        "  c.AbsolutePosition := v; print c.Position.Y;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The copy changed nothing until assigned back; Cube's absolute Y of 9 is its local 9 under the dummy.
    EXPECT_EQ(run.Printed, "0 2 7 8 9");
    const std::array<float, 16> m = scene.Matrix("Cube");
    // The absolute position (1, 9, 0) set last is (0, 9, 0) under the dummy at (1, 0, 0).
    EXPECT_EQ(m[12], 0);
    EXPECT_EQ(m[13], 9);
}

// The matrix addresses are the object's own matrices, brought up to date by the call and taken back whole while the
// object lives.
TEST(SceneGraphBindings, MatrixAddressesAreTheObjectsOwnForItsLife)
{
    struct TCase {
        const char* Statements;
        float Row3[4]; // the translation row of the matrix read
        const char* Error;
    };
    for (const TCase& k : std::initializer_list<TCase>{
             {"O.AddIntegers(c.MatrixAsAddress, 16);", {0, 2, 0, 1}, ""},
             {"O.AddIntegers(c.AbsoluteMatrixAsAddress, 16);", {1, 2, 0, 1}, ""},
             {"O.AddIntegers(c.InvAbsoluteMatrixAsAddress, 16);", {-1, -2, 0, 1}, ""},
             // The properties read the stored matrices as they are: the local one before anything computed it, the
             // absolute one as the last call left it.
             {"O.AddIntegers(c.LocalMatrix, 16);", {0, 0, 0, 1}, ""},
             {"c.MatrixAsAddress; O.AddIntegers(c.LocalMatrix, 16);", {0, 2, 0, 1}, ""},
             {"c.AbsoluteMatrixAsAddress; d.Position.SetPoint(4, 0, 0); O.AddIntegers(c.DirectAbsoluteMatrix, 16);",
              {1, 2, 0, 1},
              ""},
             // The stored matrix is the one the last call computed.
             {"p := c.AbsoluteMatrixAsAddress; d.Position.SetPoint(4, 0, 0); c.AbsoluteMatrixAsAddress;\n"
              "  O.AddIntegers(p, 16);",
              {4, 2, 0, 1},
              ""},
             {"O.AddIntegers(c.MatrixAsAddress, 17);", {}, "Invalid pointer"},
             {"p := c.AbsoluteMatrixAsAddress; c.Free; O.AddIntegers(p, 1);", {}, "Invalid pointer"},
         }) {
        SCOPED_TRACE(k.Statements);
        TStageScene scene;
        TIntegerList read;
        THostObjects objects({{"Stage", scene.Stage()}, {"O", &read}});
        std::string error;
        RunCatching(std::string("var d, c, b: TGLBaseSceneObject; p: Variant;\nbegin\n") + TreeOfThree + "  " +
                        k.Statements + "\nend.",
                    error);
        EXPECT_EQ(error, k.Error);
        if (*k.Error != '\0') {
            EXPECT_EQ(read.Count(), 0);
            continue;
        }
        ASSERT_EQ(read.Count(), 16);
        std::array<float, 16> m{};
        std::memcpy(m.data(), read.List(), sizeof m);
        // No rotation or scale anywhere in the tree: the identity above the translation.
        EXPECT_EQ((std::array<float, 12>{m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11]}),
                  (std::array<float, 12>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
        EXPECT_EQ((std::array<float, 4>{m[12], m[13], m[14], m[15]}),
                  (std::array<float, 4>{k.Row3[0], k.Row3[1], k.Row3[2], k.Row3[3]}));
    }
}

// The position's address is the translation row of the object's absolute matrix: its four Singles, recomputed in
// place, taken back while the object lives; the PVector it is declared with still takes script arrays as parameters.
TEST(SceneGraphBindings, ThePositionAddressIsTheAbsoluteMatrixsLastRow)
{
    struct TCase {
        const char* Statements;
        int32_t Position[4]; // the absolute position read as whole numbers
        const char* Error;
        bool Rounded = false; // the script added the values rounded, not their bytes
    };
    for (const TCase& k : std::initializer_list<TCase>{
             {"O.AddIntegers(c.AbsolutePositionAsAddress, 4);", {11, 2, 3, 1}, ""},
             {"p := c.AbsolutePositionAsAddress; d.Position.SetPoint(20, 0, 0); c.Position.Z := 5;\n"
              "  c.AbsoluteMatrixAsAddress; O.AddIntegers(p, 4);",
              {21, 2, 5, 1},
              ""},
             // Through a spline's node array, which takes Singles from script arrays or engine memory.
             {"s := TCubicSpline.Create(c.AbsolutePositionAsAddress, nil, nil, nil, 4);\n"
              "  for i := 0 to 3 do O.Add(Round(s.SplineX(i))); s.Free;",
              {11, 2, 3, 1},
              "",
              true},
             {"O.AddIntegers(c.AbsolutePositionAsAddress, 5);", {}, "Invalid pointer"},
             {"p := c.AbsolutePositionAsAddress; c.Free; O.AddIntegers(p, 1);", {}, "Invalid pointer"},
             {"p := c.AbsolutePositionAsAddress; d.Free; O.AddIntegers(p, 1);", {}, "Invalid pointer"},
             {"RayCastPlaneXZIntersect(v, v, 0.5, c.AbsolutePositionAsAddress);", {}, "Incompatible types"},
         }) {
        SCOPED_TRACE(k.Statements);
        TStageScene scene;
        TIntegerList read;
        THostObjects objects({{"Stage", scene.Stage()}, {"O", &read}});
        std::string error;
        const TPascalRun run = RunCatching(
            std::string("var d, c: TGLBaseSceneObject; p: Variant; s: TCubicSpline; i: Integer; v: TVector;\nbegin\n"
                        "  d := Stage.Objects.AddNewChild(TGLStageObject); d.Position.SetPoint(10, 0, 0);\n"
                        "  c := d.AddNewChild(TGLStageObject); c.Position.SetPoint(1, 2, 3);\n  ") +
                k.Statements + "\nend.",
            error);
        EXPECT_NE(error.find(k.Error), std::string::npos) << error;
        EXPECT_EQ(error.empty(), *k.Error == '\0') << error;
        if (*k.Error != '\0') {
            EXPECT_EQ(read.Count(), 0);
            continue;
        }
        ASSERT_EQ(read.Count(), 4);
        std::array<int32_t, 4> got{};
        if (k.Rounded) {
            got = {read[0], read[1], read[2], read[3]};
        } else {
            std::array<float, 4> position{};
            std::memcpy(position.data(), read.List(), sizeof position);
            for (size_t i = 0; i < 4; ++i)
                got[i] = static_cast<int32_t>(position[i]);
        }
        EXPECT_EQ(got, (std::array<int32_t, 4>{k.Position[0], k.Position[1], k.Position[2], k.Position[3]}));
    }
}

TEST(SceneGraphBindings, IndexesAreCheckedBeforeTheListIsRead)
{
    for (const char* read :
         {"print d.Children[7];", "print d.Children[-1];", "print c.Children[0];", "d.ExchangeChildren(0, 2);",
          "print p.Hit[1];", "print p.NearDistance[-1];", "print p.FarDistance[1];", "s := p.SubObjects[1];"}) {
        SCOPED_TRACE(read);
        TStageScene scene;
        THostObjects objects({{"Stage", scene.Stage()}});
        std::string error;
        const TPascalRun run = RunCatching(
            std::string("var d, c, b: TGLBaseSceneObject; p: TGLPickList; s: TPickSubObjects;\nbegin\n") + TreeOfThree +
                "  p := TGLPickList.Create(psDefault);\n  p.AddHit(c, s, 0.25, 0.5);\n"
                "  try\n    " +
                read + "\n  except\n    print 'caught';\n  end;\n  p.Free;\nend.",
            error);
        EXPECT_EQ(run.Printed, "caught");
        EXPECT_NE(error.find("List index out of bounds ("), std::string::npos) << error;
    }
}

TEST(SceneGraphBindings, APickListFilledByAScript)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    const TPascalRun run = RunPascalProgram(
        std::string("var d, c, b: TGLBaseSceneObject; p: TGLPickList; s: TPickSubObjects;\nbegin\n") + TreeOfThree +
        "  p := TGLPickList.Create(psMinDepth);\n"
        "  SetLength(s, 2); s[0] := 4; s[1] := 9;\n"
        "  p.AddHit(c, s, 0.5, 0.75);\n"
        "  p.AddHit(b, nil, 0.25, 0.5);\n"
        "  print p.Count; print ' '; print p.Hit[0] = b; print p.Hit[1] = c; print ' ';\n"
        "  print p.NearDistance[0]; print ' '; print p.FarDistance[1]; print ' ';\n"
        "  s := p.SubObjects[1]; print Length(s); print s[0]; print s[1]; print ' ';\n"
        "  print p.FindObject(c); print p.FindObject(d);\n"
        "  p.Clear; print ' '; print p.Count;\n"
        "  p.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // Sorted nearest first: Ball's 0.25 before Cube's 0.5.
    EXPECT_EQ(run.Printed, "2 truetrue 0.25 0.75 249 1-1 0");
}

TEST(SceneGraphBindings, BehavioursAndClassReferences)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    std::string error;
    TPascalRun run = RunCatching("var c: TGLBaseSceneObject;\nbegin\n"
                                 "  c := TGLBaseSceneObject.CreateAsChild(Stage.Objects);\n"
                                 "  print c.Parent = Stage.Objects; print c is TGLStageObject; print ' ';\n"
                                 "  c := Stage.Objects.AddNewChildFirst(TGLStageObject);\n"
                                 "  print c.Index; print c is TGLStageObject; print Stage.Objects.Count; print ' ';\n"
                                 "  print Stage.Objects.Behaviours.Count; print ' ';\n"
                                 "  try\n    Stage.Objects.AddNewChild(TGLPickList);\n"
                                 "  except\n    print 'refused';\n  end;\n"
                                 "end.",
                                 error);
    EXPECT_EQ(run.Printed, "truefalse 0true2 0 refused");
    EXPECT_EQ(error, "Cannot create an instance of TGLPickList");
}

TEST(SceneGraphBindings, RayCastPointersAreScriptArraysOrNothing)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    std::string error;
    const TPascalRun run =
        RunCatching(std::string("var d, c, b: TGLBaseSceneObject; s, r, hit: TVector; short: TAffineVector;\nbegin\n") +
                        TreeOfThree +
                        "  s[0] := 1; s[1] := 2; s[2] := 10; s[3] := 1; r[0] := 0; r[1] := 0; r[2] := -1; r[3] := 0;\n"
                        "  print c.RayCastIntersect(s, r); print c.RayCastIntersect(s, r, hit); print ' ';\n"
                        "  print hit[0]; print hit[1]; print Round(hit[2] * 1000); print ' ';\n"
                        "  print Stage.RayCastIntersect(s, r) = c; print ' ';\n"
                        "  try\n    c.RayCastIntersect(s, r, short);\n  except\n    print 'short';\n  end;\n"
                        "  try\n    c.RayCastIntersect(s, r, Stage);\n  except\n    print ' object';\n  end;\n"
                        "end.",
                    error);
    // The ray down Z through Cube's centre meets its bounding sphere (radius sqrt(0.75)) at z = 0.866.
    EXPECT_EQ(run.Printed, "truetrue 12866 true short object");
    EXPECT_EQ(error, "Invalid pointer");
}

TEST(SceneGraphBindings, ParticlesCopiedFromTheTemplateAndKilled)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    std::string error;
    const TPascalRun run = RunCatching("var p: TGLParticles; t, a, b: TGLBaseSceneObject;\nbegin\n"
                                       "  t := Stage.Objects.AddNewChild(TGLParticles);\n  p := t;\n"
                                       "  print p.CreateParticle = nil; print ' ';\n"
                                       "  t := p.AddNewChild(TGLStageObject); t.Position.SetPoint(0, 4, 0);\n"
                                       "  a := p.CreateParticle; b := p.CreateParticle;\n"
                                       "  print p.Count; print a.Parent = p; print a.Position.Y; print ' ';\n"
                                       "  p.KillParticle(a); print p.Count; print ' ';\n"
                                       "  a := p.CreateParticle; p.KillParticles; print p.Count; print ' ';\n"
                                       "  try\n    p.KillParticle(t.Parent);\n  except\n    print 'not mine';\n"
                                       "  end;\n"
                                       "end.",
                                       error);
    // Without a template there is nothing to copy; the template itself (child 0) outlives KillParticles.
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "true 3true4 2 1 not mine");
    EXPECT_NE(error.find("KillParticle : particle is not mine !"), std::string::npos) << error;
}

TEST(SceneGraphBindings, MaterialFileLookUpsAndTheReadersConstants)
{
    const std::unique_ptr<TObject> file(NewMaterialFile({"# a comment", "newmtl Red", "  Kd\t1 0.5, 0", "illum 2"}));
    THostObjects objects({{"Mtl", file.get()}});
    const TPascalRun run =
        RunPascalProgram("var d, v: TVector;\nbegin\n"
                         "  print BufSize; print ' '; print LineLen; print ' ';\n"
                         "  Mtl.Prepare;\n"
                         "  print Mtl.MaterialStringProperty('red', 'ILLUM');\n"
                         "  d[0] := 9; d[1] := 9; d[2] := 9; d[3] := 9;\n"
                         "  v := Mtl.MaterialVectorProperty('Red', 'kd', d);\n"
                         "  print ' '; print v[0]; print v[1]; print v[2]; print v[3];\n"
                         "  v := Mtl.MaterialVectorProperty('Red', 'Ks', d); print ' '; print v[0];\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    // The tab after Kd becomes a blank and the items split at blanks and commas; Ks is absent, so the default.
    EXPECT_EQ(run.Printed, "10240 100 2 10.500 9");
}

// The OBJ reader reads and writes models: both capabilities, where a data file's default is reading alone.
TEST(SceneGraphBindings, TheObjReaderReadsAndWrites)
{
    const TPascalRun run = RunPascalProgram("begin\n  print dfcRead in TGLOBJVectorFile.Capabilities;\n"
                                            "  print dfcWrite in TGLOBJVectorFile.Capabilities;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truetrue");
}

// A model file the reader cannot read ends in an error that a script catches by its class, with the line of the
// fault counted from 1: a number that is none on line 4, a command the reader lacks on line 2.
TEST(SceneGraphBindings, AMalformedObjFileGivesTheLineOfItsFault)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vx_bad_model_" + std::to_string(getpid()) + ".obj");
    struct TCase {
        const char* Text;
        const char* Printed;
    };
    for (const TCase& k : {TCase{"# a model\nv 0 0 0\nv 1 0 0\nv 1 x 0\nf 1 2 3\n", "EGLOBJFileError 4"},
                           TCase{"v 0 0 0\nbogus 1 2\nv 1 0 0\n", "EGLOBJFileError 2"}}) {
        SCOPED_TRACE(k.Text);
        {
            std::ofstream out(path);
            out << k.Text;
        }
        TStageScene scene;
        THostObjects objects({{"Stage", scene.Stage()}});
        const TPascalRun run = RunPascalProgram("var f: TGLFreeForm; t: TGLBaseSceneObject;\nbegin\n"
                                                "  t := Stage.Objects.AddNewChild(TGLFreeForm); f := t;\n"
                                                "  try\n    f.LoadFromFile('" +
                                                path.string() +
                                                "');\n    print 'read';\n  except\n"
                                                "    on E: EGLOBJFileError do begin\n"
                                                "      print E.ClassName; print ' '; print E.LineNo;\n    end;\n"
                                                "  end;\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, k.Printed);
    }
    std::filesystem::remove(path);
}

// The reader's error object lives until the next one: a script that keeps the first past the second reaches
// nothing (the machine's nil-object error), not freed memory.
TEST(SceneGraphBindings, AnObjErrorKeptPastTheNextIsGone)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vx_kept_model_" + std::to_string(getpid()) + ".obj");
    {
        std::ofstream out(path);
        out << "v 0 0 0\nbogus 1 2\n";
    }
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    const std::string load = "  try\n    f.LoadFromFile('" + path.string() + "');\n  except\n";
    std::string error;
    const TPascalRun run =
        RunCatching("var f: TGLFreeForm; t: TGLBaseSceneObject; kept: EGLOBJFileError;\nbegin\n"
                    "  t := Stage.Objects.AddNewChild(TGLFreeForm); f := t;\n" +
                        load + "    on E: EGLOBJFileError do kept := E;\n  end;\n" + load +
                        "    on E: EGLOBJFileError do print E.LineNo;\n  end;\n  print kept.LineNo;\nend.",
                    error);
    std::filesystem::remove(path);
    EXPECT_EQ(run.Printed, "2");
    EXPECT_EQ(error, "Nil object reference in call of _GetLineNo");
}

TEST(SceneGraphBindings, SceneObjectsOfThe3DSReader)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    const TPascalRun run =
        RunPascalProgram("var l, c, f: TGLBaseSceneObject;\nbegin\n"
                         "  l := Stage.Objects.AddNewChild(TGLFile3DSLight);\n"
                         "  c := Stage.Cameras.AddNewChild(TGLFile3DSCamera);\n"
                         "  f := Stage.Objects.AddNewChild(TGLFile3DSFreeForm);\n"
                         "  print l is TGLLightSource; print c is TGLCamera; print ' ';\n"
                         "  print Stage.Objects.Count; print Stage.Cameras.Count; print f.Parent = Stage.Objects;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truetrue 21true");
    const auto* v = dynamic_cast<TKrellVariableDefinition*>(
        GlobalDefinitionList->FindDef("vGLFile3DSSceneObjects_RenderCameraAndLights", dkVariable));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Address, &RenderCameraAndLightsOption());
}

// Within a frame the particles' and the 3DS reader's objects draw at a script's call, kept in the camera tree, which
// frames never draw: the particles' locator cube (edges only, the middle left black), the particles (a red template
// copied once), the symbols of a 3DS light and camera, and a 3DS free form holding a triangle over the middle. The
// same call outside a frame, with a record the script built, is refused.
TEST(SceneGraphBindings, ParticlesAnd3DSObjectsDrawWithinAFrame)
{
    const std::filesystem::path obj =
        std::filesystem::temp_directory_path() / ("vx_3ds_triangle_" + std::to_string(getpid()) + ".obj");
    {
        std::ofstream out(obj);
        out << "v -3 -3 0\nv 3 -3 0\nv 0 3 0\nf 1 2 3\n";
    }
    struct TCase {
        const char* Call;
        bool MiddleRed;
        bool MiddleBlack;
    };
    const TCase cases[] = {
        {"p.BuildList(rci)", false, true},
        {"p.DoRender(rci, True, True)", true, false},
        {"l.DoRender(rci, True, False)", false, false},
        {"c.DoRender(rci, True, False)", false, false},
        {"f.BuildList(rci)", false, false},
    };
    const bool renderSymbols = RenderCameraAndLightsOption();
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Call);
        TStageScene scene;
        THostObjects objects({{"Stage", scene.Stage()}, {"Viewer", scene.Viewer()}});
        std::string outside = k.Call;
        outside.replace(outside.find("rci"), 3, "r");
        std::string error;
        const TPascalRun run = RunCatching(
            std::string("var d, t: TGLBaseSceneObject; p: TGLParticles; l: TGLFile3DSLight; c: TGLFile3DSCamera;\n"
                        "  f: TGLFile3DSFreeForm; cs: TGLCustomSceneObject; mv: TGLMemoryViewer;\n"
                        "  r: TRenderContextInfo;\n"
                        "procedure Draw(Sender: TObject; var rci: TRenderContextInfo);\nbegin\n  ") +
                k.Call +
                ";\nend;\n"
                "begin\n  vGLFile3DSSceneObjects_RenderCameraAndLights := True;\n"
                "  t := Stage.Cameras.AddNewChild(TGLParticles); p := t;\n"
                "  t := p.AddNewChild(TGLCube); cs := t; cs.Material.MaterialOptions := [moNoLighting];\n"
                "  cs.Material.FrontProperties.Diffuse.SetColor(1, 0, 0); p.CreateParticle;\n"
                "  t := Stage.Cameras.AddNewChild(TGLFile3DSLight); l := t;\n"
                "  t := Stage.Cameras.AddNewChild(TGLFile3DSCamera); c := t; c.Position.SetPoint(1, 0, 0);\n"
                "  t := Stage.Cameras.AddNewChild(TGLFile3DSFreeForm); f := t; f.LoadFromFile('" +
                obj.string() +
                "');\n"
                "  d := Stage.Objects.AddNewChild(TGLDirectOpenGL); d.OnRender := @Draw;\n"
                "  mv := Viewer; mv.Buffer.BackgroundColor := 0; mv.Render(nil);\n"
                "  try\n    " +
                outside + ";\n  except\n    print 'built';\n  end;\nend.",
            error);
        RenderCameraAndLightsOption() = renderSymbols;
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, "built");
        EXPECT_EQ(error, "Invalid render context");
        test::TRGBAImage image = SnapshotOfBuffer(scene.Buffer());
        int drawn = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                drawn += image.Pixel(x, y)[0] + image.Pixel(x, y)[1] + image.Pixel(x, y)[2] > 0 ? 1 : 0;
        EXPECT_GT(drawn, 0);
        const uint8_t* middle = image.Pixel(32, 32);
        const std::vector<int> rgb{middle[0], middle[1], middle[2]};
        if (k.MiddleRed) {
            EXPECT_EQ(rgb, (std::vector<int>{255, 0, 0}));
        } else if (k.MiddleBlack) {
            EXPECT_EQ(rgb, (std::vector<int>{0, 0, 0}));
        }
    }
    std::filesystem::remove(obj);
}

// "as" and a class name applied to one object cast engine objects to their registered classes: the object of that
// class or a descendant passes (nil too), another is refused with the language's invalid-cast message.
TEST(SceneGraphBindings, EngineObjectsCastToTheirClasses)
{
    TStageScene scene;
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    GlobalDefinitionList->AddObject("CastStage", scene.Stage(), nullptr, nullptr);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed += s; };
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode(
        "1", "var x, y: TGLBaseSceneObject; l: TGLLightSource;\nbegin\n"
             "  x := CastStage.Objects.AddNewChild(TGLLightSource);\n"
             "  y := CastStage.Objects.AddNewChild(TGLStageObject);\n"
             "  l := x as TGLLightSource;\n  l.Name := 'Lamp';\n  print (x as TGLLightSource).Name;\n"
             "  print TGLLightSource(x).Name = l.Name;\n  print (l as TGLBaseSceneObject).Name;\n"
             "  print x is TGLLightSource;\n  print y is TGLLightSource;\n"
             "  x := nil;\n  l := x as TGLLightSource;\n  print l = nil;\n"
             "  try\n    l := y as TGLLightSource;\n    print 'passed';\n  except\n"
             "    on E: Exception do print E.Message;\n  end;\n"
             "  try\n    print TGLLightSource(y).Name;\n  except\n    on E: Exception do print E.Message;\n  end;\n"
             "end.");
    const bool compiled = scripter->Compile(false);
    EXPECT_TRUE(compiled) << scripter->GetErrorDescription();
    if (compiled)
        scripter->Run(0, "", 0);
    EXPECT_FALSE(scripter->IsError()) << scripter->GetErrorDescription();
    EXPECT_EQ(printed, "LamptrueLamptruefalsetrueInvalid class typecastInvalid class typecast");
    GlobalDefinitionList->RemoveDef("CastStage", dkObject, nullptr, nullptr);
}

// A render point calls the routines a script registered with it, in their order, with the context it renders
// with (var: what they change the point sees); unregistering takes the first registration of the routine away.
// The script's routines leave the point when their script ends.
TEST(SceneGraphBindings, TheRenderPointCallsTheScriptsRoutines)
{
    TStageScene scene;
    TObject* point = scene.AddRenderPoint("Point");
    THostObjects objects({{"Spot", point}});
    const std::string routines =
        "procedure Drawn(Sender: TObject; var rci: TRenderContextInfo);\n"
        "begin print ' drawn:' + Sender.Name + IntToStr(rci.renderDPI); rci.renderDPI := rci.renderDPI * 2; end;\n"
        "procedure Bumped(Sender: TObject; var rci: TRenderContextInfo); begin rci.renderDPI := rci.renderDPI + 1; "
        "end;\n"
        "procedure Freed(Sender: TObject); begin print ' freed:' + Sender.Name; end;\n";
    int dpi = 0;
    TPascalRun run =
        RunPascalProgram(routines + "begin Spot.RegisterCallBack(Drawn, Freed); Spot.RegisterCallBack(Bumped, Freed);\n"
                                    "  Spot.RegisterCallBack(Drawn, Freed); Spot.UnRegisterCallBack(Drawn); end.",
                         nullptr, [&](TKrellBaseScripter&) {
                             dpi = TStageScene::BuildRenderPoint(point, 48);
                             TStageScene::ClearRenderPoint(point);
                         });
    EXPECT_EQ(run.Error, "");
    // Bumped then Drawn: 48 + 1 = 49 printed, doubled to 98; both registrations are told, the last first.
    EXPECT_EQ(run.Printed, " drawn:Point49 freed:Point freed:Point");
    EXPECT_EQ(dpi, 98);

    // Registered again and again (one leave action is kept per point), every registration goes with the script.
    run =
        RunPascalProgram(routines + "var i: Integer;\n"
                                    "begin for i := 1 to 50 do begin Spot.RegisterCallBack(Drawn, Freed);\n"
                                    "  Spot.UnRegisterCallBack(Drawn); end;\n"
                                    "  Spot.RegisterCallBack(Drawn, Freed); Spot.RegisterCallBack(Bumped, Freed);\n"
                                    "  Spot.RegisterCallBack(Drawn, Freed); end.",
                         nullptr, [&](TKrellBaseScripter&) { EXPECT_EQ(TStageScene::RenderPointCallBacks(point), 3); });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(TStageScene::RenderPointCallBacks(point), 0);
    EXPECT_EQ(TStageScene::BuildRenderPoint(point, 48), 48);
}

class TNameChangeSink : public TObject {
    VX_CLASS(TNameChangeSink, TObject)
public:
    void Renamed(TObject*) {}
};

// The scene object's and the behaviour's name-change hooks call a script's routine with the renamed item; the
// deregistration empties the hook, and a routine whose script has ended leaves it, unless the host has registered
// its own there since.
TEST(SceneGraphBindings, NameChangeHooksCallTheScript)
{
    // The behaviour's class has no script members here: the routine tells it by its class name.
    struct Case {
        const char* Routine;
        void (TStageScene::*Rename)(const std::string&, const std::string&);
        const char* Told;
        const char* Printed;
        bool Behaviour;
    } cases[] = {
        {"GLBaseSceneObjectNameChangeEvent", &TStageScene::RenameSceneObject, "Sender.Name", " First", false},
        {"GLBehaviourNameChangeEvent", &TStageScene::RenameInertia, "Sender.ClassName", " TGLBInertia", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Routine);
        TStageScene scene;
        scene.AddCube("Cube");
        // The inertia is made before any script hooks in: making it names it.
        scene.RenameInertia("Cube", "Inertia");
        const std::string renamed =
            std::string("procedure Renamed(Sender: TObject); begin print ' ' + ") + c.Told + "; end;\n";
        const std::string registered = std::string("Register") + c.Routine + "(Renamed);";
        TPascalRun run = RunPascalProgram(renamed + "begin " + registered + " end.", nullptr,
                                          [&](TKrellBaseScripter&) { (scene.*c.Rename)("Cube", "First"); });
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
        const std::string cube = c.Rename == &TStageScene::RenameSceneObject ? "First" : "Cube";
        run = RunPascalProgram(renamed + "begin " + registered + " DeRegister" + c.Routine + "(Renamed); end.", nullptr,
                               [&](TKrellBaseScripter&) { (scene.*c.Rename)(cube, "Second"); });
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, "");
        const std::string last = c.Rename == &TStageScene::RenameSceneObject ? "Second" : "Cube";
        run = RunPascalProgram(renamed + "begin " + registered + " end.");
        EXPECT_EQ(run.Error, "");
        EXPECT_FALSE(HeldNameChangeHook(c.Behaviour).Assigned());
        (scene.*c.Rename)(last, "Third");
        // The host registers its own while the script runs: the script's end leaves it there.
        TNameChangeSink sink;
        const TNotifyEvent own = MakeMethod<&TNameChangeSink::Renamed>(&sink);
        run = RunPascalProgram(renamed + "begin " + registered + " end.", nullptr,
                               [&](TKrellBaseScripter&) { RegisterNameChangeHook(c.Behaviour, own); });
        EXPECT_EQ(run.Error, "");
        EXPECT_TRUE(HeldNameChangeHook(c.Behaviour) == own);
        ClearSceneHooks();
    }
}

// The buffer's information form is a script's routine once the script registers it: called with the buffer and
// the modal flag. Once its script has ended the buffer has no form: the engine says so.
TEST(SceneGraphBindings, TheInformationFormIsTheScriptsRoutine)
{
    TStageScene scene;
    THostObjects objects({{"Buffer", scene.Buffer()}});
    const std::string program = "procedure ShowIt(aSceneBuffer: TGLStageBuffer; Modal: Boolean);\n"
                                "begin print aSceneBuffer = Buffer; print Modal; print ' '; end;\n"
                                "begin RegisterInfoForm(ShowIt); end.";
    const TPascalRun run = RunPascalProgram(program, nullptr, [&](TKrellBaseScripter&) {
        EXPECT_EQ(scene.InvokeBufferInfoForm(true), "");
        EXPECT_EQ(scene.InvokeBufferInfoForm(false), "");
    });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truetrue truefalse ");
    EXPECT_EQ(scene.InvokeBufferInfoForm(true), "InfoForm not available.");
    EXPECT_EQ(scene.InvokeBufferInfoForm(true), "InfoForm not available.");
    ClearSceneHooks();
}

TEST(SceneGraphBindings, OptSaveGLStackIsTheEnginesFlag)
{
    const auto* v =
        dynamic_cast<TKrellVariableDefinition*>(GlobalDefinitionList->FindDef("OptSaveGLStack", dkVariable));
    ASSERT_NE(v, nullptr);
    bool& flag = SaveGLStackOption();
    EXPECT_EQ(v->Address, &flag);
    const bool before = flag;
    auto* writable = const_cast<TKrellVariableDefinition*>(v);
    writable->SetVarValue(nullptr, Variant(!before));
    EXPECT_EQ(flag, !before);
    writable->SetVarValue(nullptr, Variant(before));
    EXPECT_EQ(flag, before);
}

// A script's assignment lands in the engine's flag, which every later render reads; the script reads it back.
TEST(SceneGraphBindings, OptSaveGLStackAssignedByAScriptChangesTheEnginesFlag)
{
    bool& flag = SaveGLStackOption();
    const bool before = flag;
    for (const bool value : {true, false}) {
        SCOPED_TRACE(value);
        flag = !value;
        const TPascalRun run = RunPascalProgram(std::string("begin\n  OptSaveGLStack := ") +
                                                (value ? "True" : "False") + ";\n  print OptSaveGLStack;\nend.");
        const bool after = flag;
        flag = before;
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, value ? "true" : "false");
        EXPECT_EQ(after, value);
    }
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST(SceneViewerScripts, RenderIsAbstractUnlessTheClassRegistersItsOwn)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()},
                          {"Viewer", scene.Viewer()},
                          {"Buffer", scene.Buffer()},
                          {"Probe", scene.ProbeViewer()}});
    std::string error;
    const TPascalRun run = RunCatching("var nv: TGLNonVisualViewer;\nbegin\n"
                                       "  nv := Viewer;\n"
                                       "  print Buffer.RCInstantiated; print ' ';\n"
                                       "  nv.Render(nil);\n"
                                       "  print Buffer.RCInstantiated; print ' ';\n"
                                       "  nv := Probe;\n"
                                       "  try\n    nv.Render(nil);\n  except\n    print 'abstract';\n  end;\n"
                                       "end.",
                                       error);
    // The memory viewer's own Render made its context; the probe's class reaches only the abstract declaration.
    EXPECT_EQ(run.Printed, "false true abstract");
    EXPECT_EQ(error, "Abstract Error");
    EXPECT_EQ(scene.ProbeRenders(), 0);
}

TEST(SceneViewerScripts, ViewerNotificationTakesInsertionsAndRefusesALiveRemoval)
{
    TStageScene scene;
    TComponent* camera = scene.ViewerCamera();
    ASSERT_NE(camera, nullptr);
    std::string error;
    {
        THostObjects objects({{"Viewer", scene.Viewer()}, {"Cam", camera}});
        const TPascalRun run =
            RunCatching("var nv: TGLNonVisualViewer;\nbegin\n"
                        "  nv := Viewer; nv.Notification(Cam, opInsert); print 'inserted';\n"
                        "  try\n    nv.Notification(Cam, opRemove);\n  except\n    print ' refused';\n"
                        "  end;\nend.",
                        error);
        EXPECT_EQ(run.Printed, "inserted refused");
    }
    EXPECT_EQ(error, "Cannot notify the removal of a live component");
    // The refused notice left the viewer's camera, and the camera's own destruction still reaches the viewer.
    EXPECT_EQ(scene.ViewerCamera(), camera);
    delete camera;
    EXPECT_EQ(scene.ViewerCamera(), nullptr);
}

TEST(SceneViewerScripts, ScreenAndWorldRoundTrip)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}, {"Viewer", scene.Viewer()}, {"Buffer", scene.Buffer()}});
    const TPascalRun run =
        RunPascalProgram("var mv: TGLMemoryViewer; a, w: TAffineVector;\nbegin\n"
                         "  mv := Viewer; mv.Render(nil);\n"
                         "  print Buffer.Width; print Buffer.Height; print ' ';\n"
                         "  a[0] := 0; a[1] := 0; a[2] := 0;\n"
                         "  w := Buffer.WorldToScreen(a); print w[0]; print w[1]; print ' ';\n"
                         "  a := Buffer.ScreenToWorld(w);\n"
                         "  print Round(a[0] * 1000); print Round(a[1] * 1000); print Round(a[2] * 1000); print ' ';\n"
                         "  print Buffer.LimitOf[limClipPlanes] >= 6; print Buffer.LimitOf[limLights] >= 8;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    // The origin, straight ahead of the camera, is the centre of the 64 x 64 view.
    EXPECT_EQ(run.Printed, "6464 3232 000 truetrue");
}

TEST(SceneViewerScripts, RenderToFileAtTheSizeAsked)
{
    TStageScene scene;
    scene.AddCube("Cube");
    THostObjects objects({{"Stage", scene.Stage()}, {"Viewer", scene.Viewer()}, {"Buffer", scene.Buffer()}});
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vx_render_to_file_" + std::to_string(getpid()) + ".bmp");
    std::filesystem::remove(file);
    std::string error;
    const TPascalRun run = RunCatching("var mv: TGLMemoryViewer;\nbegin\n"
                                       "  mv := Viewer; mv.Render(nil);\n"
                                       "  Buffer.RenderToFile('" +
                                           file.string() +
                                           "', 128, 96);\n"
                                           "  try\n    Buffer.RenderToFile('x.bmp', 0, 24);\n  except\n"
                                           "    print 'refused';\n  end;\n"
                                           "end.",
                                       error);
    EXPECT_EQ(run.Printed, "refused");
    EXPECT_EQ(error, "Bitmap size 0 x 24 is out of range (1 to 16384)");
    // The file's header holds the size asked for, not the buffer's 64 x 64.
    const std::string bytes = ReadTextFile(file.string());
    std::filesystem::remove(file);
    ASSERT_GE(bytes.size(), 26u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    int32_t width = 0;
    int32_t height = 0;
    std::memcpy(&width, bytes.data() + 18, 4);
    std::memcpy(&height, bytes.data() + 22, 4);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(std::abs(height), 96);
    // The frame itself: the cube in the middle is drawn over the background of the corner (rows of 128 * 3 bytes).
    int32_t pixels = 0;
    std::memcpy(&pixels, bytes.data() + 10, 4);
    ASSERT_GE(bytes.size(), static_cast<size_t>(pixels) + 128 * 3 * 96);
    const auto pixel = [&](int x, int y) { return bytes.substr(static_cast<size_t>(pixels + y * 384 + x * 3), 3); };
    EXPECT_NE(pixel(64, 48), pixel(0, 0));
}

TEST(SceneViewerScripts, PickingOverARectangle)
{
    TStageScene scene;
    TObject* cube = scene.AddCube("Cube");
    THostObjects objects(
        {{"Stage", scene.Stage()}, {"Viewer", scene.Viewer()}, {"Buffer", scene.Buffer()}, {"Cube", cube}});
    std::string error;
    const TPascalRun run = RunCatching(
        "var mv: TGLMemoryViewer; r: TGLRect; p, q: TGLPickList;\nbegin\n"
        "  mv := Viewer; mv.Render(nil);\n"
        "  r.Left := 30; r.Top := 30; r.Right := 34; r.Bottom := 34;\n"
        "  p := Buffer.GetPickedObjects(r); print p.Count; print p.Hit[0] = Cube; print ' ';\n"
        "  print p.NearDistance[0] > 0; print p.NearDistance[0] <= p.FarDistance[0]; print ' ';\n"
        "  q := TGLPickList.Create(psMinDepth); Buffer.PickObjects(r, q, 4); print q.Count; print q.Hit[0] = Cube;\n"
        "  r.Left := 0; r.Top := 0; r.Right := 4; r.Bottom := 4; q.Clear; Buffer.PickObjects(r, q, 4);\n"
        "  print ' '; print q.Count; p.Free; q.Free; print ' ';\n"
        "  try\n    Buffer.PickObjects(r, nil, 4);\n  except\n    print 'no list';\n  end;\n"
        "end.",
        error);
    EXPECT_EQ(run.Error, "");
    // The unit cube straight ahead of the camera fills the middle of the 64 x 64 view, not its corner.
    EXPECT_EQ(run.Printed, "1true truetrue 1true 0 no list");
    EXPECT_EQ(error, "Invalid pointer");
}

TEST(SceneViewerScripts, RenderCallsTakeOnlyTheRecordOfTheFrameBeingDrawn)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}, {"Viewer", scene.Viewer()}, {"Buffer", scene.Buffer()}});
    std::string error;
    const TPascalRun run = RunCatching(
        "var d, e: TGLBaseSceneObject; mv: TGLMemoryViewer; r: TRenderContextInfo; calls: Integer; h: Cardinal;\n"
        "procedure Draw(Sender: TObject; var rci: TRenderContextInfo);\n"
        "var copy: TRenderContextInfo; o: TGLBaseSceneObject;\nbegin\n"
        "  calls := calls + 1; o := Stage.Objects.Children[1];\n"
        "  h := o.GetHandle(rci); o.DoRender(rci, True, False); o.BuildList(rci); o.Render(rci);\n"
        "  o.RenderChildren(0, -1, rci); AxesBuildList(rci, $FFFF, 1);\n"
        "  copy := rci;\n  try\n    o.BuildList(copy);\n  except\n    print 'copy ';\n  end;\n"
        "  try\n    o.RenderChildren(0, 1, rci);\n  except\n    print 'no children ';\n  end;\nend;\n"
        "begin\n"
        "  d := Stage.Objects.AddNewChild(TGLDirectOpenGL); e := Stage.Objects.AddNewChild(TGLStageObject);\n"
        "  d.OnRender := @Draw;\n"
        "  mv := Viewer; mv.Render(nil); print calls; print h > 0; print ' ';\n"
        "  r.buffer := Buffer; e := Stage.Objects.Children[1];\n"
        "  try\n    e.DoRender(r, True, True);\n  except\n    print 'built ';\n  end;\n"
        "  try\n    AxesBuildList(r, 1, 1);\n  except\n    print 'built ';\n  end;\n"
        "  try\n    h := e.GetHandle(r);\n  except\n    print 'built';\n  end;\n"
        "end.",
        error);
    EXPECT_EQ(run.Error, "");
    // With the frame's record the calls draw: the object's display list is made in the frame's context. The
    // handler's copy of the record and records the script filled are refused, as are children the object lacks.
    EXPECT_EQ(run.Printed, "copy no children 1true built built built");
    EXPECT_EQ(error, "Invalid render context");
}

// Within a frame of its buffer the scene draws an object again: a red cube kept in the camera tree, which frames
// never draw, fills the middle of the second frame, whose handler asks for it, and not of the first. Outside a
// frame, for a buffer of another scene, with a draw state past the enumeration or an object of another scene the
// call is refused.
TEST(SceneViewerScripts, TheSceneRendersAnObjectWithinItsBuffersFrame)
{
    TStageScene scene;
    TStageScene other;
    THostObjects objects({{"Stage", scene.Stage()},
                          {"Viewer", scene.Viewer()},
                          {"Buffer", scene.Buffer()},
                          {"Other", other.Stage()},
                          {"OtherBuffer", other.Buffer()}});
    const char* const program =
        "var d, k, o: TGLBaseSceneObject; cs: TGLCustomSceneObject; mv: TGLMemoryViewer; ask: Boolean;\n"
        "procedure Draw(Sender: TObject; var rci: TRenderContextInfo);\nbegin\n"
        "  if ask then begin\n    Stage.RenderScene(Buffer, 64, 64, dsRendering, k);\n"
        "    try\n      Stage.RenderScene(Buffer, 64, 64, 3, k);\n    except\n      print 'state ';\n    end;\n"
        "    try\n      Stage.RenderScene(Buffer, 64, 64, dsRendering, o);\n    except\n      print 'other ';\n"
        "    end;\n"
        "    try\n      Other.RenderScene(Buffer, 64, 64, dsRendering, nil);\n    except\n      print 'buffer ';\n"
        "    end;\n  end;\nend;\n"
        "begin\n  cs := Stage.Cameras.AddNewChild(TGLCube); k := cs;\n"
        "  cs.Material.MaterialOptions := [moNoLighting]; cs.Material.FrontProperties.Diffuse.SetColor(1, 0, 0);\n"
        "  o := Other.Objects.AddNewChild(TGLCube);\n"
        "  d := Stage.Objects.AddNewChild(TGLDirectOpenGL); d.OnRender := @Draw;\n"
        "  mv := Viewer; mv.Buffer.BackgroundColor := 0;\n"
        "  try\n    Stage.RenderScene(Buffer, 64, 64, dsRendering, nil);\n  except\n    print 'outside ';\n  end;\n"
        "  mv.Render(nil);\n"
        "end.";
    std::string error;
    TPascalRun run = RunCatching(program, error);
    EXPECT_EQ(run.Printed, "outside ");
    EXPECT_EQ(error, "Invalid render context");
    test::TRGBAImage image = SnapshotOfBuffer(scene.Buffer());
    EXPECT_EQ(image.Pixel(32, 32)[0], 0);

    TStageScene second;
    TStageScene third;
    THostObjects secondObjects({{"Stage", second.Stage()},
                                {"Viewer", second.Viewer()},
                                {"Buffer", second.Buffer()},
                                {"Other", third.Stage()}});
    std::string program2 = program;
    program2.replace(program2.find("mv.Render(nil);"), 15, "ask := True; mv.Render(nil);");
    run = RunCatching(program2, error);
    EXPECT_EQ(run.Printed, "outside state other buffer ");
    image = SnapshotOfBuffer(second.Buffer());
    const uint8_t* middle = image.Pixel(32, 32);
    EXPECT_EQ((std::vector<int>{middle[0], middle[1], middle[2]}), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(image.Pixel(2, 2)[0], 0);
}

TEST(SceneViewerScripts, RenderCallsThatLeadBackIntoTheirEventEndInAnError)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}, {"Viewer", scene.Viewer()}});
    std::string error;
    const TPascalRun run = RunCatching(
        "var d: TGLDirectOpenGL; mv: TGLMemoryViewer; n: Integer;\n"
        "procedure Again(Sender: TObject; var rci: TRenderContextInfo);\nbegin\n  n := n + 1; d.BuildList(rci);\n"
        "end;\n"
        "begin\n  d := Stage.Objects.AddNewChild(TGLDirectOpenGL); d.OnRender := @Again;\n"
        "  mv := Viewer; mv.Render(nil); print n;\n"
        "end.",
        error);
    // The frame's own call and 32 from scripts, the 33rd refused; the error of a handler ends the handler, not
    // the frame.
    EXPECT_EQ(run.Printed, "33");
    EXPECT_NE(error.find("Render calls nested too deeply"), std::string::npos) << error;
}

TEST(SceneViewerScripts, MembersThatCallOpenGLNeedARenderingContext)
{
    for (const char* statement :
         {"c.Apply;", "c.ApplyPerspective(r, 64, 64, 96);", "Buffer.ClearBuffers;", "Stage.SetupLights(8);",
          "Stage.ShutdownAllLights;", "Buffer.FogEnvironment.ApplyFog;", "print Buffer.LimitOf[limLights];"}) {
        SCOPED_TRACE(statement);
        TStageScene scene;
        THostObjects objects({{"Stage", scene.Stage()}, {"Buffer", scene.Buffer()}});
        std::string error;
        const TPascalRun run =
            RunCatching(std::string("var c: TGLCamera; r: TRectangle;\nbegin\n  c := Stage.Cameras.Children[0];\n"
                                    "  try\n    ") +
                            statement + "\n  except\n    print 'refused';\n  end;\nend.",
                        error);
        // Before any context is made the OpenGL entry points are not loaded: a call would jump to nothing.
        EXPECT_EQ(run.Printed, "refused");
        EXPECT_EQ(error, "No current rendering context");
    }
}

} // namespace
} // namespace vx
