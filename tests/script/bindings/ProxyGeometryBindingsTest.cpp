// The proxy, tile-plane and level-of-detail binding units: what they register, against the golden written from
// their lists, and scripts that fill tile maps, read them back through their default properties and build the
// master lists of multi-proxies through each overload.
#include "BindingTestSupport.h"
#include "EffectsFixtures.h"
#include "ProxyGeometryFixtures.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Compares the dump of ten units with the golden text line by line and stops at the first
// difference, since one inserted line shifts all that follow.
TEST(ProxyGeometryBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/ProxyGeometryBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits(
        {"GLMaterialMultiProxy_imp", "GLAnimatedSprite_imp", "GLWaterPlane_imp", "GLImposter_imp", "GLTilePlane_imp",
         "GLGeomObjects_imp", "GLProxyObjects_imp", "GLTree_imp", "GLSkyBox_imp", "GLMultiProxy_imp"});
    // An empty golden and an empty dump would agree with each other, so the text must hold
    // something before the comparison means anything.
    ASSERT_FALSE(golden.empty());
    // Runs to the longer of the two lengths: with 3 golden lines and 4 dumped ones, the fourth
    // pass sets the extra line against the end marker and fails, where the shorter length would
    // miss it.
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(ProxyGeometryBindings, GoldenLinesTypedFromTheDeclarations)
{
    const std::string dump =
        DumpBindingUnit("GLTilePlane_imp") + DumpBindingUnit("GLMultiProxy_imp") + DumpBindingUnit("GLGeomObjects_imp");
    // Each entry closes with a line break, so a match covers the declaration to its very end, and
    // a longer one with the same beginning does not pass.
    for (const char* line :
         {"classes property TGLTiledArea.Tile \"Property Tile[col, row : Integer]:Integer; Default;\" read write\n",
          "classes property TGLTiledArea.Row \"Property Row[index : Integer]:TGLTiledAreaRow; Default;\" read\n",
          "classes property TGLTiledAreaRow.Cell \"Property Cell[col : Integer]:Integer; Default;\" read write\n",
          "classes method TGLMultiProxyMasters.Add \"function Add : TGLMultiProxyMaster; overload;\"\n",
          "classes method TGLCylinder.Align \"procedure Align(const startPoint, endPoint : TVector); overload;\"\n",
          "classes method TGLCapsule.Align \"procedure Align(const startPoint, endPoint: TVector); overload;\"\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line;
    // The read-only row list has no writer.
    EXPECT_EQ(dump.find("__SetRo"), std::string::npos);
}

// Setup for scripts that declare p, r and c themselves. Each cell holds 10 times its row plus its
// column, so a read tells where it came from: column 2 of row 1 gives 12, while swapped indexes
// would give 21.
const char* const FourByFour = "  p := TGLTilePlane.Create(nil);\n"
                               "  for r := 0 to 3 do for c := 0 to 3 do p.Tiles.Tile[c, r] := 10 * r + c;\n";

// Print adds no separators, so the expected text reads in groups: 7 is the cell, 33 the lowest and
// highest row, 221 the column range 2 to 2 and one stored cell, 5 the new highest row. The last
// group, 037, is the new lowest column 0, the 3 written there and the 7 still in column 2.
TEST(ProxyGeometryBindings, ATileMapWrittenAndReadThroughItsRowsAndCells)
{
    const TPascalRun run = RunPascalProgram(
        "var p: TGLTilePlane; r, c: Integer; row: TGLTiledAreaRow;\nbegin\n"
        "  p := TGLTilePlane.Create(nil);\n"
        "  p.Tiles.Tile[2, 3] := 7;\n"
        "  print p.Tiles.Row[3].Cell[2]; print ' '; print p.Tiles.RowMin; print p.Tiles.RowMax; print ' ';\n"
        "  row := p.Tiles.Row[3]; print row.ColMin; print row.ColMax; print row.Data.Count; print ' ';\n"
        "  p.Tiles.Tile[4, 5] := 9; print p.Tiles.RowMax; print ' '; print p.Tiles.Row[4] = nil;\n"
        "  print ' '; print p.Tiles.Tile[0, 4]; print ' '; print p.Tiles.Tile[4, 5];\n"
        "  row.Cell[0] := 3; print ' '; print row.ColMin; print row[0]; print row[2];\n"
        "  p.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // One cell makes a one-row, one-column map; row 4 between the two written rows is a hole that reads 0; writing
    // column 0 widens row 3 to the left.
    EXPECT_EQ(run.Printed, "7 33 221 5 true 0 9 037");
}

// Each failing script fills rows and columns 0 to 3, then makes one access outside them. Row 4
// here lies past the last row and raises, unlike an unwritten row between two written ones, which
// answers nil.
TEST(ProxyGeometryBindings, TileMapIndexesOutsideTheMapAreListErrors)
{
    struct TCase {
        const char* Access;
        const char* Message;
    };
    // With two indexes the message names the one that failed: column 9 of row 2 reports 9, since
    // row 2 exists.
    for (const TCase& k : std::initializer_list<TCase>{
             {"print p.Tiles.Tile[99, 99];", "List index out of bounds (99)"},
             {"print p.Tiles.Tile[9, 2];", "List index out of bounds (9)"},
             {"print p.Tiles.Tile[-1, 0];", "List index out of bounds (-1)"},
             {"print p.Tiles.Row[4] = nil;", "List index out of bounds (4)"},
             {"print p.Tiles.Row[1].Cell[4];", "List index out of bounds (4)"},
         }) {
        const TPascalRun run = RunPascalProgram(std::string("var p: TGLTilePlane; r, c: Integer;\nbegin\n") +
                                                FourByFour + "  print 'a';\n  " + k.Access + "\nend.");
        // The letter printed just before the access shows that the script compiled and the map was
        // filled, so the error belongs to the access; nothing may follow it in the output.
        EXPECT_EQ(run.Printed, "a") << k.Access;
        EXPECT_NE(run.Error.find(k.Message), std::string::npos) << k.Access << ": " << run.Error;
    }
    // Inside the map the same reads answer.
    const TPascalRun run = RunPascalProgram(std::string("var p: TGLTilePlane; r, c: Integer;\nbegin\n") + FourByFour +
                                            "  print p.Tiles.Tile[3, 3]; print ' '; print p.Tiles.Row[1].Cell[2];\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "33 12");
}

TEST(ProxyGeometryBindings, TheRowListIsReadOnly)
{
    EXPECT_NE(RunPascalProgram("var a: TGLTiledArea; r: TGLTiledAreaRow;\nbegin\n  a.Row[0] := r;\nend.").Error, "");
}

TEST(ProxyGeometryBindings, MultiProxyMastersAddedThroughEachOverloadAndIndexed)
{
    // The first Add takes the object, the minimum and the maximum distance; the second takes
    // nothing, which leaves a nil object and a maximum of 0. Thus true1.55 is the object test with
    // 1.5 and 5 run together, and true0 is the empty master.
    const TPascalRun run = RunPascalProgram(
        "var m: TGLMultiProxy; o: TGLBaseSceneObject; a, b: TGLMultiProxyMaster;\nbegin\n"
        "  m := TGLMultiProxy.Create(nil); o := TGLStageObject.Create(nil);\n"
        "  a := m.MasterObjects.Add(o, 1.5, 5);\n"
        "  b := m.MasterObjects.Add;\n"
        "  print m.MasterObjects[1] = b; print ' '; print a.MasterObject = o; print a.DistanceMin; print "
        "a.DistanceMax;\n"
        "  print ' '; print b.MasterObject = nil; print b.DistanceMax; print ' '; print a.OwnerObject = m;\n"
        "  m.MasterObjects.Items[1] := a; print ' '; print b.MasterObject = o; print b.DistanceMin;\n"
        "  print ' '; print m.MasterObjects[0] = a;\n"
        "  m.Free; o.Free;\n"
        "end.");
    // The item written to is still b: the variable, fetched before the write, now shows the object
    // of a and 1.5. Index 0 still gives a, so the copy takes nothing away from its source.
    EXPECT_EQ(run.Error, "");
    // Writing an item copies the master, distances and all, into the item that is there.
    EXPECT_EQ(run.Printed, "true true1.55 true0 true true1.5 true");
}

TEST(ProxyGeometryBindings, MaterialMultiProxyMastersAddedThroughEachOverload)
{
    // The three overloads are told apart by their arguments: object, material and distances;
    // object and distances; nothing. The second leaves the material nil, the third the object.
    const TPascalRun run = RunPascalProgram(
        "var m: TGLMaterialMultiProxy; o: TGLBaseSceneObject; l: TGLLibMaterial;\n"
        "  a, b, c: TGLMaterialMultiProxyMaster;\nbegin\n"
        "  m := TGLMaterialMultiProxy.Create(nil); o := TGLStageObject.Create(nil); l := TGLLibMaterial.Create(nil);\n"
        "  a := m.MasterObjects.Add(o, l, 1, 2);\n"
        "  b := m.MasterObjects.Add(o, 3, 4);\n"
        "  c := m.MasterObjects.Add;\n"
        "  print m.MasterObjects[0] = a; print m.MasterObjects[1] = b; print m.MasterObjects[2] = c; print ' ';\n"
        "  print a.MasterLibMaterial = l; print a.MasterObject = o; print a.DistanceMax; print ' ';\n"
        "  print b.MasterLibMaterial = nil; print b.DistanceMin; print ' '; print c.MasterObject = nil;\n"
        "  c.MasterLibMaterial := l; print ' '; print c.MasterLibMaterial = l; print a.OwnerObject = m;\n"
        "  print ' '; print m.MasterObjects[3] = nil;\n"
        "end.");
    // Three masters fill indexes 0 to 2, so the closing read of index 3 has to fail. The space
    // printed before it is why the expected text ends in a blank.
    EXPECT_NE(run.Error.find("List index out of bounds (3)"), std::string::npos) << run.Error;
    EXPECT_EQ(run.Printed, "truetruetrue truetrue2 true3 true truetrue ");
}

TEST(ProxyGeometryBindings, MultiProxyErrors)
{
    struct TCase {
        const char* Body;
        const char* Message;
    };
    // The order of the checks shows in two cases: assigning nil to index 0 of an empty list
    // reports the index, and only with an item in place does the nil itself get reported. One
    // added master makes 0 the sole valid index, so reading 1 fails.
    for (const TCase& k : std::initializer_list<TCase>{
             {"m.MasterObjects.Add; print m.MasterObjects[1] = nil;", "List index out of bounds (1)"},
             {"m.MasterObjects.Items[0] := nil;", "List index out of bounds (0)"},
             {"m.MasterObjects.Add; m.MasterObjects.Items[0] := nil;",
              "Cannot assign a nil to a TGLMultiProxyMaster @"},
             {"m.DoRender(rci, True, True);", "Invalid render context"},
         }) {
        const TPascalRun run = RunPascalProgram(std::string("var m: TGLMultiProxy; rci: TRenderContextInfo;\nbegin\n"
                                                            "  m := TGLMultiProxy.Create(nil);\n  ") +
                                                k.Body + "\n  print 'b';\nend.");
        EXPECT_EQ(run.Printed, "") << k.Body;
        EXPECT_NE(run.Error.find(k.Message), std::string::npos) << k.Body << ": " << run.Error;
    }
}

TEST(ProxyGeometryBindings, AnActorProxysTimeIsACopyAndItsBoneMatricesAnswerEitherOverload)
{
    // The proxy takes its time from DoProgress and hands out a copy: setting t.newTime to 9
    // afterwards still leaves 2.5 in the proxy. A number picks one BoneMatrix overload and a
    // string the other; 110 and 10 are diagonal ones followed by an off-diagonal zero.
    const TPascalRun run =
        RunPascalProgram("var p: TGLActorProxy; t: TProgressTimes; m: TMatrix;\nbegin\n"
                         "  p := TGLActorProxy.Create(nil);\n"
                         "  t.deltaTime := 0.5; t.newTime := 2.5; p.DoProgress(t);\n"
                         "  t := p.CurrentTime; print t.newTime; print t.deltaTime;\n"
                         "  t.newTime := 9; print ' '; print p.CurrentTime.newTime;\n"
                         "  m := p.BoneMatrix(3); print ' '; print m[0][0]; print m[3][3]; print m[0][1];\n"
                         "  m := p.BoneMatrix('Spine'); print ' '; print m[1][1]; print m[1][0];\n"
                         "  print ' '; print p.CurrentFrame; print p.EndFrame;\n"
                         "  p.Free;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    // Without stored bones either overload answers the identity.
    EXPECT_EQ(run.Printed, "2.50.5 2.5 110 10 00");
}

TEST(ProxyGeometryBindings, ProxyMembersAScriptCannotReachOrWrite)
{
    // Two bodies write to properties that can only be read, and one reads a field of the bone
    // record that scripts are not given; an error of whatever wording passes.
    for (const char* body :
         {"p.CurrentTime := t;", "p.CurrentFrame := 2;", "o := TBoneMatrixObj.Create; print o.BoneID;"})
        EXPECT_NE(RunPascalProgram(std::string("var p: TGLActorProxy; t: TProgressTimes; o: TBoneMatrixObj;\n"
                                               "begin\n  ") +
                                   body + "\nend.")
                      .Error,
                  "")
            << body;
    // The bone record is a type of its own with its ancestors' members only.
    const TPascalRun bone = RunPascalProgram("var o: TBoneMatrixObj; x: TObject;\nbegin\n"
                                             "  o := TBoneMatrixObj.Create; x := o; print x is TBoneMatrixObj;\n"
                                             "  print ' '; print o.ClassName; o.Free;\nend.");
    // The object is tested through a variable of type TObject, so the answer comes from its
    // run-time class and not from the declared one.
    EXPECT_EQ(bone.Error, "");
    EXPECT_EQ(bone.Printed, "true TBoneMatrixObj");
    // The proxies that draw take only the engine's render context.
    for (const char* proxy : {"TGLColorProxy", "TGLMaterialProxy", "TGLActorProxy"}) {
        // The variable has the base proxy type while the object is of one of the three listed
        // classes. The context is a script variable never filled by the engine, and each class
        // must turn it down.
        const TPascalRun run = RunPascalProgram(std::string("var p: TGLProxyObject; rci: TRenderContextInfo;\nbegin\n"
                                                            "  p := ") +
                                                proxy + ".Create(nil);\n  p.DoRender(rci, True, True);\nend.");
        EXPECT_NE(run.Error.find("Invalid render context"), std::string::npos) << proxy << ": " << run.Error;
    }
}

TEST(ProxyGeometryBindings, TheProxyExceptionNamesAnExceptClauseAndTheMaterialProxyItsMaterial)
{
    const TPascalRun run = RunPascalProgram("var p: TGLMaterialProxy; m: TGLLibMaterial; rci: TRenderContextInfo;\n"
                                            "begin\n"
                                            "  p := TGLMaterialProxy.Create(nil); m := TGLLibMaterial.Create(nil);\n"
                                            "  p.MasterLibMaterial := m; print p.MasterLibMaterial = m; print ' ';\n"
                                            "  try\n    try\n      p.DoRender(rci, True, True);\n"
                                            "    except\n      on E: EGLProxyException do print E.Message;\n"
                                            "    end;\n  except\n    print 'other';\n  end;\n"
                                            "  p.Free; m.Free;\n"
                                            "end.");
    // The outer handler ends the error inside the script, so the two Free calls run and nothing is
    // left to report here.
    EXPECT_EQ(run.Error, "");
    // The clause compiles against the registered name; the render-context error is no proxy error, so the outer
    // handler takes it.
    EXPECT_EQ(run.Printed, "true other");
}

TEST(ProxyGeometryBindings, RipplesThroughEachOverloadLandUnderTheirPositions)
{
    const std::unique_ptr<TObject> water = NewWaterPlane();
    THostObjects objects({{"Water", water.get()}});
    // Of the four ripples three leave a mark. The point (0.25, 0, -0.25) tells the axes apart: its
    // cell is 16 + 48 * 64 = 3088, whereas swapped axes would give 48 + 16 * 64 = 1072. The ripple
    // at (0, 7) sits on the border and would have been cell 448.
    const TPascalRun run = RunPascalProgram("var v: TVector;\nbegin\n"
                                            "  v[0] := 0; v[1] := 0; v[2] := 0; v[3] := 1;\n"
                                            "  Water.CreateRippleAtWorldPos(v);\n"
                                            "  Water.CreateRippleAtWorldPos(0.25, 0, -0.25);\n"
                                            "  Water.CreateRippleAtGridPos(5, 7);\n"
                                            "  Water.CreateRippleAtGridPos(0, 7);\n"
                                            "end.");
    // The cells come back in index order, 453, 2080 and 3088, although the script kicks 2080
    // first.
    EXPECT_EQ(run.Error, "");
    // On the 64-cell grid over -0.5 .. 0.5 the origin is cell (32, 32) and (0.25, 0, -0.25) lies along X at 48 and
    // along Z at 16; the cell index is the grid position's X plus 64 times its Y, and the border takes no kick.
    EXPECT_EQ(KickedWaterCells(water.get()), (std::vector<size_t>{5 + 7 * 64, 32 + 32 * 64, 16 + 48 * 64}));
    EXPECT_NE(WaterRainForce(water.get()), 0);
}

TEST(ProxyGeometryBindings, TheSkyBoxStyleAndTheWaterOptionsAreScriptTypes)
{
    const std::unique_ptr<TObject> sky = NewSkyBox();
    THostObjects objects({{"Sky", sky.get()}});
    // Ord pins the style to the value 4, and the set holds the one option put in. Sky.DoRender
    // stands last because it raises: the three answers are printed by then and w is already freed.
    const TPascalRun run =
        RunPascalProgram("var s: TGLSkyBoxStyle; o: TGLWaterPlaneOptions; w: TGLWaterPlane;\n"
                         "  rci: TRenderContextInfo;\nbegin\n"
                         "  s := sbsTopHalfClamped; print Ord(s); print ' ';\n"
                         "  o := [wpoTextured]; print wpoTextured in o; print ' ';\n"
                         "  w := TGLWaterPlane.Create(nil); print w.LastIterationStepTime >= 0; w.Free;\n"
                         "  Sky.DoRender(rci, True, True);\n"
                         "end.");
    EXPECT_NE(run.Error.find("Invalid render context"), std::string::npos) << run.Error;
    EXPECT_EQ(run.Printed, "4 true true");
}

TEST(ProxyGeometryBindings, ATreeGrownAndMeasuredThroughItsReadOnlyParts)
{
    // n.Left is compared with itself and BranchNoise only with 0, so these two show that the parts
    // can be read without fixing their values. Four vertices are expected for each leaf. The 5
    // goes into m alone, so b.Matrix still prints 0, and the last 0 is the branch count after
    // Clear.
    const TPascalRun run = RunPascalProgram(
        "var t: TGLTree; mn, mx: TAffineVector; m: TMatrix; b: TGLTreeBranch; n: TGLTreeBranchNoise;\nbegin\n"
        "  t := TGLTree.Create(nil); t.Depth := 2;\n"
        "  t.GetExtents(mn, mx); print mx[1] > mn[1]; print ' ';\n"
        "  print t.Leaves.Count > 0; print t.Leaves.Owner = t; print t.Branches.Owner = t;\n"
        "  print t.Leaves.Vertices.Count = 4 * t.Leaves.Count; print t.Branches.Vertices.Count > 0; print ' ';\n"
        "  n := t.Noise; print n.Left = n.Left; print n.BranchNoise >= 0; print ' ';\n"
        "  b := TGLTreeBranch.Create(nil, nil); m := b.Matrix; m[0][0] := 5; print b.Matrix[0][0]; b.Free;\n"
        "  t.Clear; print ' '; print t.Branches.Count;\n"
        "  t.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // A branch's matrix comes out as a copy: changing it leaves the branch's own.
    EXPECT_EQ(run.Printed, "true truetruetruetruetrue truetrue 0 0");
}

TEST(ProxyGeometryBindings, TreePartsAreReadOnlyAndNeedTheirTree)
{
    for (const char* body : {"t.Leaves := nil;", "t.Leaves.Count := 2;", "t.Branches := nil;", "t.Noise := nil;",
                             "t.Branches.Count := 1;"})
        EXPECT_NE(RunPascalProgram(std::string("var t: TGLTree;\nbegin\n  ") + body + "\nend.").Error, "") << body;
    struct TCase {
        const char* Body;
        const char* Message;
    };
    // Lists of leaves and of branches cannot be made without a tree. A branch made on a tree's
    // list with nil as second argument is refused, while the test above makes one with both
    // arguments nil.
    for (const TCase& k : std::initializer_list<TCase>{
             {"l := TGLTreeLeaves.Create(nil);", "Invalid pointer"},
             {"s := TGLTreeBranches.Create(nil);", "Invalid pointer"},
             {"t := TGLTree.Create(nil); b := TGLTreeBranch.Create(t.Branches, nil);",
              "Cannot create an instance of TGLTreeBranch"},
             {"t := TGLTree.Create(nil); t.LoadFromStream(nil);", "Invalid pointer"},
         }) {
        const TPascalRun run = RunPascalProgram(
            std::string("var t: TGLTree; l: TGLTreeLeaves; s: TGLTreeBranches; b: TGLTreeBranch;\nbegin\n  ") + k.Body +
            "\n  print 'b';\nend.");
        EXPECT_EQ(run.Printed, "") << k.Body;
        EXPECT_NE(run.Error.find(k.Message), std::string::npos) << k.Body << ": " << run.Error;
    }
}

TEST(ProxyGeometryBindings, ASpriteAnimationMadeByAScriptSteppedFrameByFrame)
{
    // The animation made on the sprite's own list becomes index 0, the one NextFrame steps.
    // Starting at 0, four steps give 1, 2, 0 and 1, printed as 1201. FriendlyName and
    // FriendlyDescription are called on the classes, without an instance.
    const TPascalRun run = RunPascalProgram(
        "var s: TGLAnimatedSprite; a: TSpriteAnimation; i: Integer;\nbegin\n"
        "  s := TGLAnimatedSprite.Create(nil);\n"
        "  a := TSpriteAnimation.Create(s.Animations); a.StartFrame := 0; a.EndFrame := 2;\n"
        "  s.AnimationIndex := 0; s.AnimationMode := samLoop;\n"
        "  for i := 1 to 4 do begin s.NextFrame; print a.CurrentFrame; end;\n"
        "  print ' '; print a.Margins.Owner = a; print a.LibMaterialCached = nil;\n"
        "  print ' '; print TSpriteAnimFrame.FriendlyName; print ' '; print TSpriteAnimation.FriendlyDescription;\n"
        "  s.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // A loop over frames 0 .. 2 wraps after the last.
    EXPECT_EQ(run.Printed, "1201 truetrue Frame Sprite Animation");
}

TEST(ProxyGeometryBindings, SpriteItemsJoinOnlyTheirOwnLists)
{
    struct TCase {
        const char* Body;
        const char* Message;
    };
    // The first body hands an animation the list meant for frames; its finally block frees the
    // list and the error still goes on to the host. Only the opening words of that message are
    // given, so what follows them is not compared.
    for (const TCase& k : std::initializer_list<TCase>{
             {"l := TSpriteAnimFrameList.Create(nil);\n  try a := TSpriteAnimation.Create(l); finally l.Free; end;",
              "TSpriteAnimation is not a"},
             {"m := TSpriteAnimMargins.Create(nil);", "Invalid pointer"},
         }) {
        const TPascalRun run = RunPascalProgram(
            std::string("var a: TSpriteAnimation; m: TSpriteAnimMargins; l: TSpriteAnimFrameList;\nbegin\n  ") +
            k.Body + "\n  print 'b';\nend.");
        EXPECT_EQ(run.Printed, "") << k.Body;
        EXPECT_NE(run.Error.find(k.Message), std::string::npos) << k.Body << ": " << run.Error;
    }
}

// Each object told of an insertion keeps what it holds; told by a script of a removal of a component that lives on,
// it refuses and keeps it (its lists would point at the component without the link that tells of its end); the
// component's destruction then reaches it.
TEST(ProxyGeometryBindings, NotificationsFromScriptsOfTheEffectGuiAndMeshClasses)
{
    struct TCase {
        const char* Receiver; // the class of o, which holds c as its property Held
        const char* Component;
        // Name of the property of o that is set to c and must read nil once c is freed.
        const char* Held;
    };
    for (const TCase& k : std::initializer_list<TCase>{
             {"TGLSkyBox", "TGLMaterialLibrary", "MaterialLibrary"},
             {"TGLTree", "TGLMaterialLibrary", "MaterialLibrary"},
             {"TGLGameMenu", "TGLMaterialLibrary", "MaterialLibrary"},
             {"TGLFreeForm", "TGLMaterialLibrary", "MaterialLibrary"},
             {"TGLActorProxy", "TGLMaterialLibrary", "MaterialLibrary"},
             {"TGLBlur", "TGLCube", "TargetObject"},
             {"TGLLensFlare", "TGLRenderPoint", "PreRenderPoint"},
             {"TGLLabel", "TGLBitmapFont", "BitmapFont"},
         }) {
        SCOPED_TRACE(k.Receiver);
        const std::string held = std::string("o.") + k.Held;
        std::string error;
        // Builds one script per row. Its output true, refused, true, true stands for: held after
        // the insertion, removal turned down, still held, and nil once c is freed. The order
        // matters, since o has to outlive c for the last answer.
        const TPascalRun run = RunPascalProgram(
            std::string("var o: ") + k.Receiver + "; c: " + k.Component + ";\nbegin\n  o := " + k.Receiver +
                ".Create(nil); c := " + k.Component + ".Create(nil); " + held + " := c;\n" +
                "  o.Notification(c, opInsert); print " + held +
                " = c;\n  try\n    o.Notification(c, opRemove);\n  except\n    print 'refused';\n  end;\n" +
                "  print " + held + " = c; c.Free; print " + held + " = nil; o.Free;\nend.",
            nullptr, [&](TKrellBaseScripter& sc) { error = sc.Error->Description; });
        // The script catches the refusal itself, so the run reports no error; the text of the
        // refusal is taken from the scripter through the callback instead.
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, "truerefusedtruetrue");
        EXPECT_EQ(error, "Cannot notify the removal of a live component");
    }
}

TEST(ProxyGeometryBindings, ImposterCoronasAndRequestsFromAScript)
{
    // The groups of the output in turn: 8 + 8 = 16 samples; the first corona and its 8 samples;
    // elevation 30 copied into the second; three identity tests; the ratio 2. TextureSize hands
    // out a copy, so the 99 set in p does not reach the builder. One request is matched by one
    // UnRequestImposterFor, after which ImposterFor answers nil.
    const TPascalRun run = RunPascalProgram(
        "var b: TGLStaticImposterBuilder; o: TGLBaseSceneObject; i: TImposter; p: TGLPoint;\n"
        "  c: TGLStaticImposterBuilderCoronas; k: TGLStaticImposterBuilderCorona;\nbegin\n"
        "  b := TGLStaticImposterBuilder.Create(nil); c := TGLStaticImposterBuilderCoronas.Create(nil);\n"
        "  k := c.Add(30, 8); c.Add; print c.SampleCount; print ' '; print c[0] = k; print c[0].Samples;\n"
        "  c.Items[1] := k; print ' '; print c[1].Elevation; print ' ';\n"
        "  o := TGLStageObject.Create(nil);\n"
        "  i := b.RequestImposterFor(o); print i.Builder = b; print b.ImposterFor(o) = i; print i.ImpostoredObject = "
        "o;\n"
        "  i.AspectRatio := 2; print ' '; print i.AspectRatio; print ' ';\n"
        "  p := b.TextureSize; p.X := 99; print b.TextureSize.X <> 99;\n"
        "  b.UnRequestImposterFor(o); print ' '; print b.ImposterFor(o) = nil;\n"
        "  try print ' '; print c[2] = nil; finally b.Free; c.Free; o.Free; end;\n"
        "end.");
    EXPECT_NE(run.Error.find("List index out of bounds (2)"), std::string::npos) << run.Error;
    // 8 samples at 30 degrees and a default corona of 8; the second made a copy of the first takes its elevation; the
    // last request gone, the imposter goes.
    EXPECT_EQ(run.Printed, "16 true8 30 truetruetrue 2 true true ");
}

TEST(ProxyGeometryBindings, ImposterRenderCallsTakeOnlyTheEnginesContext)
{
    // Six calls over three classes share one script frame; rci is a plain script variable, and v,
    // nil and 1 only fill the other parameters.
    for (const char* body : {"i.BeginRender(rci);", "i.EndRender(rci);", "i.Render(rci, v, v, 1);",
                             "i.RenderOnce(rci, v, v, 1);", "b.Render(rci, nil, i);", "g.DoRender(rci, True, True);"}) {
        const TPascalRun run =
            RunPascalProgram(std::string("var i: TImposter; b: TGLStaticImposterBuilder; g: TGLImposter; v: TVector;\n"
                                         "  rci: TRenderContextInfo;\nbegin\n"
                                         "  b := TGLStaticImposterBuilder.Create(nil); i := TImposter.Create(b);\n"
                                         "  g := TGLImposter.Create(nil);\n  try\n    ") +
                             body + "\n  finally\n    i.Free; b.Free; g.Free;\n  end;\nend.");
        EXPECT_NE(run.Error.find("Invalid render context"), std::string::npos) << body << ": " << run.Error;
    }
}

TEST(ProxyGeometryBindings, CylindersAndCapsulesAlignEachWayAndFrustaMeasureTheirTops)
{
    // From (1, 0, 0) to (1, 0, 3): three long, centred half way, up along z; each form of Align the same.
    const char* const forms[] = {
        "c.Align(a, b);",
        "av[0] := 1; av[1] := 0; av[2] := 0; bv[0] := 1; bv[1] := 0; bv[2] := 3; c.Align(av, bv);",
        "v[0] := 1; v[1] := 0; v[2] := 0; v[3] := 1; w[0] := 1; w[1] := 0; w[2] := 3; w[3] := 1; c.Align(v, w);",
    };
    // Six runs, two classes by three argument forms. The result 3 11.5 1 true reads as height 3,
    // position X 1 and Z 1.5 run together, an up vector along z, and centred alignment. Z 1.5 is
    // the middle of 0 and 3.
    for (const char* kind : {"TGLCylinder", "TGLCapsule"})
        for (const char* form : forms) {
            const TPascalRun run = RunPascalProgram(
                std::string("var c: ") + kind +
                "; a, b: TGLBaseSceneObject; av, bv: TAffineVector; v, w: TVector;\nbegin\n"
                "  a := TGLStageObject.Create(nil); a.Position.SetPoint(1, 0, 0);\n"
                "  b := TGLStageObject.Create(nil); b.Position.SetPoint(1, 0, 3);\n  c := " +
                kind + ".Create(nil);\n  " + form +
                "\n  print c.Height; print ' '; print c.Position.X; print c.Position.Z; print ' '; print c.Up.Z;\n"
                "  print ' '; print c.Alignment = caCenter;\nend.");
            EXPECT_EQ(run.Error, "") << kind << " " << form;
            EXPECT_EQ(run.Printed, "3 11.5 1 true") << kind << " " << form;
        }
    // The cylinder itself serves as a valid first end, so the nil second end is what the error is
    // about.
    const TPascalRun nilEnd = RunPascalProgram("var c: TGLCylinder;\nbegin\n  c := TGLCylinder.Create(nil);\n"
                                               "  c.Align(c, nil);\n  print 'b';\nend.");
    EXPECT_EQ(nilEnd.Printed, "");
    EXPECT_NE(nilEnd.Error.find("Invalid pointer"), std::string::npos) << nilEnd.Error;
    // A frustum of apex height 2 cut at 1 keeps half of its base's sides on top.
    const TPascalRun frustum = RunPascalProgram(
        "var f: TGLFrustrum; box: TAABB; s: TBSphere;\nbegin\n  f := TGLFrustrum.Create(nil);\n"
        "  f.ApexHeight := 2; f.Height := 1; f.BaseWidth := 4; f.BaseDepth := 3;\n"
        "  print f.TopWidth; print ' '; print f.TopDepth; print ' ';\n"
        "  box := f.AxisAlignedBoundingBoxUnscaled; AABBToBSphere(box, s); print Round(s.Radius * 100);\nend.");
    // The top follows from the part of the apex height left above the cut: (2 - 1) / 2 = 0.5, so 4
    // becomes 2 and 3 becomes 1.5. The radius is scaled by 100 and rounded, 254.95 to 255, which
    // keeps trailing digits out of the comparison.
    EXPECT_EQ(frustum.Error, "");
    // Its box reaches 2, 0.5 and 1.5 from the centre: a sphere of radius sqrt(6.5) = 2.5495 holds it.
    EXPECT_EQ(frustum.Printed, "2 1.5 255");
}

// A proxy of a hidden red cube, two to the right, draws the cube there and nothing where the master stands: columns
// 32 + 7.56 x of the 64 x 64 frame.
TEST(ProxyGeometryBindings, AProxyOfACubeDrawsItWhereTheHiddenMasterDoesNot)
{
    TEffectsScene scene(false);
    THostObjects objects({{"Stage", scene.Stage()}, {"Cube", scene.Cube()}});
    const TPascalRun run =
        RunPascalProgram("var p: TGLProxyObject; c: TGLBaseSceneObject;\nbegin\n  c := Cube; c.Visible := False;\n"
                         "  p := Stage.Objects.AddNewChild(TGLProxyObject); p.MasterObject := c;\n"
                         "  p.Position.X := 2;\nend.");
    // Without the proxy in place the pixels would say nothing, so a script error ends the test
    // here.
    ASSERT_EQ(run.Error, "");
    scene.Frame();
    EXPECT_EQ(scene.Pixel(47, 32), (std::array<int, 3>{255, 0, 0}));
    // Column 32 is x = 0, where the master stands: hiding it must leave this pixel black without
    // hiding the proxy.
    EXPECT_EQ(scene.Pixel(32, 32), (std::array<int, 3>{0, 0, 0}));
    // Column 55 is about x = 3, one unit right of the proxy's centre and past its edge.
    EXPECT_EQ(scene.Pixel(55, 32), (std::array<int, 3>{0, 0, 0}));
}

} // namespace
} // namespace vx
