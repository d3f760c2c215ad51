// The binding units of node lists, collision checks, first-person movement, the editing gizmo and BSP meshes: what
// they register, against the golden written from their lists, and scripts that reach each overload and accessor.
#include "script/core/KrellDefinitions.h"

#include "BindingTestSupport.h"
#include "GLStageSceneFixtures.h"
#include "NodeCollisionFixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace vx {
namespace {

TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

TEST(NodeCollisionBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/NodeCollisionBindings.txt"));
    const std::vector<std::string> dump =
        DumpOfUnits({"GLCollision_imp", "GLNodes_imp", "GLFPSMovement_imp", "GLGizmo_imp", "GLBSP_imp"});
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

// The routines in the order of EngineCollisionChecks.
const char* const CheckNames[] = {
    "PointVsPoint",         "PointVsSphere",     "PointVsEllipsoid", "PointVsCube",      "SphereVsPoint",
    "SphereVsSphere",       "SphereVsEllipsoid", "SphereVsCube",     "EllipsoidVsPoint", "EllipsoidVsSphere",
    "EllipsoidVsEllipsoid", "EllipsoidVsCube",   "CubeVsPoint",      "CubeVsSphere",     "CubeVsEllipsoid",
    "CubeVsCube",           "CubeVsFace",        "FaceVsCube",       "FaceVsFace"};

TEST(CollisionScripts, EachCheckReachesItsOwnEngineRoutine)
{
    // Two objects of the default half extents 0.5 (bounding radius sqrt(0.75)), b placed around a, each scaled along
    // one axis and a turned in most placements. The first two are worked by hand: at one place every check hits; b at
    // x = 0.9 is outside a's sphere (0.81 > 0.75) and box but within every sum of radii or half extents except the
    // two ellipsoids' (1.8^2 twice > 2).
    struct Placement {
        const char* Statements;
        const char* Expected;
    } placements[] = {
        {"", "1111111111111111"},
        {"b.Position.SetPoint(0.9, 0, 0);", "0000011101010111"},
        {"b.Position.SetPoint(-1.1, -1.8, 0); a.Scale.SetVector(3, 1, 1); b.Scale.SetVector(1, 3, 1);", nullptr},
        {"b.Position.SetPoint(-0.5, 1.7, 0); a.Scale.SetVector(3, 1, 1); b.Scale.SetVector(1, 2, 1);", nullptr},
        {"b.Position.SetPoint(0.4, -0.4, 0); a.Scale.SetVector(2, 1, 1); a.Turn(60);", nullptr},
        {"b.Position.SetPoint(-0.1, -0.8, 0); a.Scale.SetVector(3, 1, 1); a.Turn(90);", nullptr},
        {"b.Position.SetPoint(-1.7, 0.6, 0); a.Scale.SetVector(2, 1, 1); b.Scale.SetVector(1, 3, 1); a.Turn(30);",
         nullptr},
        {"b.Position.SetPoint(-1.6, -1, 0); a.Scale.SetVector(3, 1, 1); a.Turn(90);", nullptr},
        {"b.Position.SetPoint(-1.4, 1.6, 0); b.Scale.SetVector(1, 3, 1); a.Turn(90);", nullptr},
        {"b.Position.SetPoint(1.4, 1.1, 0); a.Scale.SetVector(2, 1, 1); a.Turn(60);", nullptr},
        {"b.Position.SetPoint(0.3, -0.5, 0); b.Scale.SetVector(1, 2, 1); a.Turn(60);", nullptr},
        {"b.Position.SetPoint(-1, 0.9, 0); a.Scale.SetVector(3, 1, 1); b.Scale.SetVector(1, 2, 1); a.Turn(90);",
         nullptr},
        {"b.Position.SetPoint(-0.1, 0.3, 0); a.Scale.SetVector(3, 1, 1); a.Turn(30);", nullptr},
        {"b.Position.SetPoint(-1.3, 1.3, 0); b.Scale.SetVector(1, 2, 1); a.Turn(60);", nullptr},
        {"b.Position.SetPoint(-0.4, -1, 0); a.Scale.SetVector(3, 1, 1); b.Scale.SetVector(1, 3, 1); a.Turn(30);",
         nullptr},
        {"b.Position.SetPoint(0.4, 0.5, 0); a.Scale.SetVector(3, 1, 1); b.Scale.SetVector(1, 2, 1); a.Turn(60);",
         nullptr},
    };
    std::string calls;
    for (const char* name : CheckNames)
        calls += std::string("  if FastCheck") + name + "(a, b) then print '1' else print '0';\n";
    std::vector<std::string> columns(std::size(CheckNames));
    for (const Placement& k : placements) {
        SCOPED_TRACE(k.Statements);
        TStageScene scene;
        THostObjects objects({{"Stage", scene.Stage()}});
        const TPascalRun run = RunPascalProgram(
            std::string("var a, b: TGLBaseSceneObject;\nbegin\n"
                        "  a := Stage.Objects.AddNewChild(TGLStageObject); a.Name := 'A';\n"
                        "  b := Stage.Objects.AddNewChild(TGLStageObject); b.Name := 'B';\n  ") +
            k.Statements + "\n" + calls + "  if IntersectCubes(a, b) then print ' 1' else print ' 0';\nend.");
        EXPECT_EQ(run.Error, "");
        const std::string engine = EngineCollisionChecks(scene.Find("A"), scene.Find("B"));
        EXPECT_EQ(run.Printed.substr(0, engine.size()), engine);
        if (k.Expected != nullptr) {
            EXPECT_EQ(engine.substr(0, 16), k.Expected);
        }
        // Without free forms the face checks are the boxes' intersection.
        EXPECT_EQ(run.Printed.substr(engine.size()), std::string(" ") + engine[16]);
        for (size_t i = 0; i < columns.size(); ++i)
            columns[i] += engine[i];
    }
    // The placements tell every check of its own formula from every other one, so a routine bound to another's
    // engine check fails above.
    std::set<std::string> distinct(columns.begin(), columns.begin() + 16);
    EXPECT_EQ(distinct.size(), 16u);
}

TEST(CollisionScripts, BehavioursManagersAndNilObjects)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}});
    std::string error;
    const TPascalRun run = RunCatching(
        "var a, b: TGLBaseSceneObject; ca, cb: TGLBCollision; m: TCollisionManager; none: TGLBehaviours;\nbegin\n"
        "  a := Stage.Objects.AddNewChild(TGLStageObject); b := Stage.Objects.AddNewChild(TGLStageObject);\n"
        "  ca := GetOrCreateCollision(a);\n"
        "  print ca = GetOrCreateCollision(a.Behaviours); print a.Behaviours.Count; print ' ';\n"
        "  cb := TGLBCollision.Create(b.Behaviours); print b.Behaviours.Count; print GetOrCreateCollision(b) = cb;\n"
        "  print ' '; print TGLBCollision.FriendlyName; print ' '; print cb.FriendlyDescription; print ' ';\n"
        "  m := TCollisionManager.Create(nil);\n"
        "  ca.Manager := m; ca.BoundingMode := cbmCube; ca.GroupIndex := 4;\n"
        "  cb.Assign(ca); print cb.Manager = m; print Ord(cb.BoundingMode); print cb.GroupIndex; print ' ';\n"
        "  m.CheckCollisions;\n"
        "  m.Free; print ca.Manager = nil; print ' ';\n"
        "  try\n    FastCheckCubeVsCube(a, nil);\n  except\n    print 'nil';\n  end;\n"
        "  try\n    GetOrCreateCollision(none);\n  except\n    print ' nil';\n  end;\n"
        "end.",
        error);
    // Assign copies manager and mode, not the group; freeing the manager releases its clients.
    EXPECT_EQ(run.Printed, "true1 1true Collision Collision-detection registration true30 true nil nil");
    EXPECT_EQ(error, "Invalid pointer");
}

// Prints the four nodes of n, each as "x,y,z,w;" (node lists show scripts no count of their own).
const char* const PrintNodes = "  for i := 0 to 3 do begin\n"
                               "    v := n[i].AsVector; print v[0]; print ','; print v[1]; print ','; print v[2];\n"
                               "    print ','; print n.Items[i].W; print ';';\n  end;\n";

TEST(NodeScripts, EveryAddNodeFormAndTheCoordinateWriters)
{
    TStageScene scene;
    TChangeCounter owner;
    THostObjects objects({{"Stage", scene.Stage()}, {"Owner", owner.Component()}});
    const TPascalRun run = RunPascalProgram(
        std::string("var n: TGLNodes; x: TGLNode; a: TAffineVector; v: TVector; i, before: Integer;\nbegin\n"
                    "  n := TGLNodes.Create(Owner);\n"
                    "  a[0] := 1; a[1] := 2; a[2] := 3; n.AddNode(a);\n"
                    "  v[0] := 4; v[1] := 5; v[2] := 6; v[3] := 7; n.AddNode(v);\n"
                    "  n.AddNode(7, 8, 9);\n"
                    "  Stage.Objects.Position.SetPoint(10, 11, 12); n.AddNode(Stage.Objects.Position);\n") +
        PrintNodes +
        "  before := Owner.Tag;\n"
        "  x := n[0]; x.W := 0.5; a[0] := -1; x := n[1]; x.AsAffineVector := a; v[3] := 2; x := n[2]; x.AsVector := "
        "v;\n"
        "  n.Items[3] := n[0];\n  print ' '; print Owner.Tag - before; print ' ';\n" +
        PrintNodes + "  n.Free;\nend.");
    EXPECT_EQ(run.Error, "");
    // The affine form leaves W at 0, the X, Y, Z form makes it 1, the vector forms copy it (a position's is 1);
    // AsAffineVector keeps W; an item
    // written as a whole takes all four of the other's coordinates.
    // Each coordinate writer told the owner once; the item written whole is assigned, which tells nobody.
    EXPECT_EQ(run.Printed, "1,2,3,0;4,5,6,7;7,8,9,1;10,11,12,1; 3 1,2,3,0.5;-1,2,3,7;10,11,12,2;1,2,3,0.5;");
}

TEST(NodeScripts, GeometryOfAList)
{
    const TPascalRun run = RunPascalProgram(
        "var n, m: TGLNodes; node: TGLNode; a, mn, mx: TAffineVector; s: TCubicSpline; same: Boolean; sx, sy: Single;\n"
        "procedure Show(const x: TAffineVector);\nbegin\n"
        "  print Round(x[0] * 1000) / 1000; print ','; print Round(x[1] * 1000) / 1000; print ',';\n"
        "  print Round(x[2] * 1000) / 1000; print ' ';\nend;\n"
        "begin\n"
        "  n := TGLNodes.Create(nil, TGLNode);\n"
        "  n.AddNode(0, 0, 0); n.AddNode(2, 0, 0); n.AddNode(2, 4, 0);\n"
        "  Show(n.Barycenter); Show(n.Normal); Show(n.Vector(1));\n"
        "  n.GetExtents(mn, mx); Show(mn); Show(mx);\n"
        "  a[0] := 1; a[1] := 1; a[2] := 1; n.Translate(a); Show(n.Last.AsAffineVector);\n"
        "  n.Scale(2); Show(n.Last.AsAffineVector);\n"
        "  a[0] := 1; a[1] := 0.5; a[2] := 2; n.Scale(a); Show(n.Last.AsAffineVector);\n"
        "  n.RotateAroundZ(90); Show(n.First.AsAffineVector);\n"
        "  m := n.CreateCopy(nil); a := m.Last.AsAffineVector; node := m.FindItemID(2); same := node = m.Last;\n"
        "  s := m.CreateNewCubicSpline; sx := s.SplineX(1); sy := s.SplineY(2); s.Free; m.Free;\n"
        "  Show(a); print same; print Round(sx * 1000) / 1000; print Round(sy); print ' ';\n"
        "  a[0] := 1; a[1] := 0; a[2] := 0; n.AddXYArc(1, 2, 0, 90, 2, a);\n"
        "  Show(n[3].AsAffineVector); Show(n[4].AsAffineVector); Show(n[5].AsAffineVector);\n"
        "  node := TGLNode.Create(n); print n.Last = node; print node.W;\n"
        "  n.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // Barycentre of (0,0,0), (2,0,0), (2,4,0); the normal of their plane is +z; the tangent at the middle node runs
    // from the first to the last node, (2,4,0) normalised. Moved by (1,1,1) the last is (3,5,1), doubled (6,10,2),
    // scaled by (1,0.5,2) (6,5,4); the first, (2,1,4) by then, turned 90 degrees about z is (-1,2,4); the copy ends
    // where the list does, and its spline passes through its nodes (x of the second, -1, y of the third, 6). The arc
    // adds three nodes around (1,0,0) from 0 to 90 degrees on radii 1 and 2: at 0, 45 (1 + cos 45, 2 sin 45) and 90
    // degrees.
    EXPECT_EQ(run.Printed, "1.333,1.333,0 0,0,1 0.447,0.894,0 0,0,0 2,4,0 3,5,1 6,10,2 6,5,4 -1,2,4 -5,6,4 true-16 "
                           "2,0,0 1.707,1.414,0 1,2,0 true0");
}

TEST(NodeScripts, AListAHostCallMadeOutlivesTheRoutinesCalledAfterIt)
{
    // The copy's wrapper is made by the host call; routines called afterwards, or the routine that made it for a
    // global, end without taking it along.
    for (const char* body : {"m := n.CreateCopy(nil); P; Q(1);", "Make; P;", "Make; m.Free; Make;"}) {
        const TPascalRun run =
            RunPascalProgram(std::string("var n, m: TGLNodes; a: TAffineVector;\n"
                                         "procedure P;\nbegin\nend;\n"
                                         "procedure Q(x: Integer);\nvar k: Integer;\nbegin\n"
                                         "  k := x;\nend;\n"
                                         "procedure Make;\nbegin\n  m := n.CreateCopy(nil);\nend;\n"
                                         "begin\n"
                                         "  n := TGLNodes.Create(nil, TGLNode); n.AddNode(-1, 6, 4);\n  ") +
                             body +
                             "\n  a := m.Last.AsAffineVector; print a[0]; print a[1];\n"
                             "  m.Free; n.Free;\nend.");
        EXPECT_EQ(run.Error, "") << body;
        EXPECT_EQ(run.Printed, "-16") << body;
    }
}

TEST(NodeScripts, APolygonIsTessellatedOnlyWithARenderingContext)
{
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}, {"Viewer", scene.Viewer()}});
    std::string error;
    const TPascalRun run = RunCatching(
        "var d: TGLBaseSceneObject; mv: TGLMemoryViewer; n: TGLNodes; a: TAffineVector; drawn: Integer;\n"
        "procedure Draw(Sender: TObject; var rci: TRenderContextInfo);\nbegin\n"
        "  n.RenderTesselatedPolygon(False); n.RenderTesselatedPolygon(True, a, 4, True); drawn := drawn + 1;\n"
        "end;\n"
        "begin\n  n := TGLNodes.Create(nil); n.AddNode(0, 0, 0); n.AddNode(1, 0, 0); n.AddNode(1, 1, 0); a[2] := 1;\n"
        "  d := Stage.Objects.AddNewChild(TGLDirectOpenGL); d.OnRender := @Draw;\n"
        "  mv := Viewer; mv.Render(nil); print drawn; print ' ';\n"
        "  try\n    n.RenderTesselatedPolygon(False);\n  except\n    print 'no context';\n  end;\n  n.Free;\n"
        "end.",
        error);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "1 no context");
    EXPECT_EQ(error, "No current rendering context");
}

TEST(NodeScripts, RefusalsBeforeTheEngineIsTouched)
{
    for (const char* statement :
         {"print n[3].W;", "n.Items[-1] := n[0];", "n.Items[0] := nil;", "n.AddNode(c);", "n.Vector(7);",
          "m := TGLNodes.Create(nil, TGLBaseSceneObject);", "x := TGLNode.Create(Stage.Objects.Behaviours);",
          "n.RenderTesselatedPolygon(False, nil, 200000000);", "n.AddXYArc(1, 1, 0, 90, 2000000000, a);"}) {
        SCOPED_TRACE(statement);
        TStageScene scene;
        THostObjects objects({{"Stage", scene.Stage()}});
        std::string error;
        const TPascalRun run = RunCatching(
            std::string("var n, m: TGLNodes; x: TGLNode; c: TGLCoordinates; a: TAffineVector;\nbegin\n"
                        "  n := TGLNodes.Create(nil);\n  n.AddNode(0, 0, 0); n.AddNode(1, 0, 0); n.AddNode(1, 1, 0);\n"
                        "  try\n    ") +
                statement + "\n  except\n    print 'refused';\n  end;\n  print n.Last = n[2];\n  n.Free;\nend.",
            error);
        EXPECT_EQ(run.Printed, "refusedtrue");
        EXPECT_NE(error, "");
    }
}

// A mover at the origin with its movement behaviour, a manager with the room (walls at +-5) as the map of group 3.
const char* const MoverAndRoom = "  mover := Stage.Objects.AddNewChild(TGLStageObject);\n"
                                 "  b := GetOrCreateFPSMovement(mover);\n"
                                 "  m := TGLFPSMovementManager.Create(nil);\n"
                                 "  item := m.Maps.addMap(Room, 3);\n"
                                 "  s[0] := 0; s[1] := 0; s[2] := 0; s[3] := 1;\n";
// (Vectors are filled element by element: assigning one TVector variable to another makes the two share their
// elements in scripts.)
const char* const MovementVariables =
    "var mover: TGLBaseSceneObject; b, none: TGLBFPSMovement; m: TGLFPSMovementManager; "
    "item: TGLMapCollectionItem; s, vel, np: TVector; pt: TProgressTimes; "
    "nothing: TGLBaseSceneObject;\n";

TEST(MovementScripts, BehavioursMapsAndBothSweeps)
{
    TStageScene scene;
    TObject* room = AddRoomFreeForm(scene.Stage(), 5);
    THostObjects objects({{"Stage", scene.Stage()}, {"Room", room}});
    const TPascalRun run = RunPascalProgram(
        std::string(MovementVariables) + "begin\n" + MoverAndRoom +
        "  print GetFPSMovement(mover) = b; print GetFPSMovement(mover.Behaviours) = b;\n"
        "  print GetOrCreateFPSMovement(mover.Behaviours) = b; print mover.Behaviours.Count; print ' ';\n"
        "  print TGLBFPSMovement.FriendlyName; print ' '; print TGLMapCollectionItem.FriendlyName; print ' ';\n"
        "  print m.Maps.addMap(Room) = item; print m.Maps.findMap(Room) = item; print item.CollisionGroup;\n"
        "  print ' ';\n"
        "  np[0] := 10; np[1] := 0; np[2] := 0; np[3] := 1;\n"
        "  print m.SphereSweepAndSlide(Room, b, s, vel, np, 0.5); print Round(np[0] * 100000); print ' ';\n"
        "  s[0] := 3; np[0] := 6; np[1] := 3;\n"
        "  print m.SphereSweepAndSlide(Room, b, s, vel, np, 0.5); print Round(np[0] * 100000); print ' ';\n"
        "  print Round(np[1] * 1000); print Round(vel[0] * 1000); print Round(vel[1] * 1000); print ' ';\n"
        "  np[0] := 4; np[1] := 0;\n"
        "  print m.SphereSweepAndSlide(Room, b, s, vel, np, 0.5); print np[0]; print ' ';\n"
        "  s[0] := 0; np[0] := 10;\n"
        "  m.SphereSweepAndSlide(b, s, vel, np, 0.5); print np[0]; print ' ';\n"
        "  b.CollisionGroup := 3; m.SphereSweepAndSlide(b, s, vel, np, 0.5); print Round(np[0] * 100000);\n"
        "  print ' ';\n"
        "  b.Manager := m; b.SphereRadius := 0.5; mover.Position.SetPoint(10, 0, 0);\n"
        "  pt.deltaTime := 0.02; pt.newTime := 1; b.DoProgress(pt); print Round(mover.Position.X * 100000);\n"
        "  mover.Free; m.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // Head on into the wall at x = 5 the centre stops 1.0001 radii short (4.49995); at 45 degrees from (3, 0) to
    // (6, 3) it meets the wall at (5, 1.5) and slides the rest of the way along it, the velocity the 1.5 of the
    // slide; a move that meets nothing stands. The manager's sweep takes only the maps of the behaviour's group,
    // and the behaviour's own step sweeps through its manager the same way.
    EXPECT_EQ(run.Printed, "truetruetrue1 FPS Movement FPSMovementMap truetrue3 true449995 true449995 "
                           "300001500 false4 10 449995 449995");
}

TEST(MovementScripts, NavigationCallsMoveTheOwnerThroughTheManagersNavigator)
{
    TStageScene scene;
    TObject* room = AddRoomFreeForm(scene.Stage(), 5);
    THostObjects objects({{"Stage", scene.Stage()}, {"Room", room}});
    std::string error;
    const TPascalRun run = RunCatching(
        std::string(MovementVariables) + "  nav: TGLNavigator;\nbegin\n" + MoverAndRoom +
            "  try\n    b.MoveForward(1);\n  except\n    print 'no manager ';\n  end;\n"
            "  b.Manager := m; b.MoveForward(1); print mover.Position.Z; print ' ';\n"
            "  nav := TGLNavigator.Create(nil); m.Navigator := nav;\n"
            "  b.MoveForward(2); print mover.Position.Z; b.StrafeVertical(1); print mover.Position.Y;\n"
            "  b.StrafeHorizontal(3); print Abs(mover.Position.X); print ' ';\n"
            "  b.TurnHorizontal(90); print Round(Abs(mover.Direction.X)); print Round(mover.Direction.Z * 1000);\n"
            "  b.TurnVertical(30); b.Straighten; print Round(mover.Up.Z * 1000); print ' ';\n"
            "  print nav.MovingObject = nil;\n"
            "  m.Free; nav.Free;\nend.",
        error);
    EXPECT_EQ(run.Error, "");
    // Without a navigator the calls do nothing; through one the owner moves 2 forward (its direction +z), 1 up and
    // 3 sideways, turns a quarter round the up axis, and Straighten gives it the navigator's virtual up (0, 0, 1 by
    // default). The navigator is lent for each call only.
    EXPECT_EQ(run.Printed, "no manager 0 213 101000 true");
    EXPECT_NE(error.find("Manager not assigned on TGLBFPSMovement behaviour!"), std::string::npos) << error;
}

TEST(MovementScripts, ObjectsThatAreNoFreeFormOrNilAreRefused)
{
    for (const char* statement :
         {"m.SphereSweepAndSlide(Room, none, s, vel, np, 0.5);", "m.SphereSweepAndSlide(none, s, vel, np, 0.5);",
          "m.Maps.addMap(mover);", "GetOrCreateFPSMovement(nothing);", "GetFPSMovement(mover.Parent.Parent);"}) {
        SCOPED_TRACE(statement);
        TStageScene scene;
        TObject* room = AddRoomFreeForm(scene.Stage(), 5);
        THostObjects objects({{"Stage", scene.Stage()}, {"Room", room}});
        std::string error;
        const TPascalRun run = RunCatching(std::string(MovementVariables) + "begin\n" + MoverAndRoom + "  try\n    " +
                                               statement + "\n  except\n    print 'refused';\n  end;\n  m.Free;\nend.",
                                           error);
        EXPECT_EQ(run.Printed, "refused");
        EXPECT_NE(error, "");
    }
}

TEST(GizmoScripts, TreeUpdatesAndUndoRecords)
{
    TStageScene scene;
    TGizmoParts gizmo;
    THostObjects objects({{"Stage", scene.Stage()}, {"Gizmo", gizmo.Gizmo()}, {"Undo", gizmo.UndoHistory()}});
    std::string error;
    const TPascalRun run = RunCatching(
        "var c, r, box: TGLBaseSceneObject; it: TGLGizmoUndoItem; m: TMatrix; v: TVector;\nbegin\n"
        "  c := Stage.Objects.AddNewChild(TGLStageObject); c.Position.SetPoint(1, 2, 3);\n"
        "  Gizmo.RootGizmo := Stage.Objects; print Gizmo.RootGizmo = Stage.Objects;\n"
        "  r := Stage.Objects.Children[1]; box := r.Children[0].Children[0];\n"
        "  Gizmo.SetVisible(True); print r.Visible; Gizmo.LooseSelection; print r.Visible; print ' ';\n"
        "  Gizmo.SelectedObj := c;\n"
        "  v[0] := 1; v[1] := 2; v[2] := 3; v[3] := 0;\n"
        "  try\n    Gizmo.UpdateGizmo(v);\n  except\n    print 'no viewer ';\n  end;\n"
        "  print r.Position.X; print r.Position.Y; print r.Position.Z; print ' ';\n"
        "  print box.Scale.X; print box.Scale.Y; print box.Scale.Z; print ' ';\n"
        "  try\n    Gizmo.UpdateGizmo;\n  except\n    print 'no viewer ';\n  end;\n"
        "  print box.Scale.X; print box.Scale.Y; print box.Scale.Z; print ' ';\n"
        "  v := Gizmo.GetPickedObjectPoint(c); print v[0]; print v[3]; print ' ';\n"
        "  Gizmo.UndoAdd(c); Gizmo.UndoAdd(nil);\n"
        "  it := Undo.Items[0]; m := it.OldMatrix; print m[3][0]; print m[3][1]; print m[3][2];\n"
        "  m[3][0] := 7; print Undo.Items[0].OldMatrix[3][0]; it.OldMatrix := m; print Undo.Items[0].OldMatrix[3][0];\n"
        "  c.Position.SetPoint(5, 5, 5); it := Undo.Add; it.AssignFromObject(c); print it.OldMatrix[3][1];\n"
        "  it := TGLGizmoUndoItem.Create(Undo); print Undo.Items[2] = it; print ' ';\n"
        "  Undo.RemoveByObject(c); print Undo.Items[0] = it; print ' ';\n"
        "  try\n    print Undo.Items[1] = nil;\n  except\n    print 'gone ';\n  end;\n"
        "  Gizmo.ViewerMouseUp(1, 1);\n"
        "  try\n    Gizmo.ViewerMouseMove(1, 1);\n  except\n    print 'no viewer ';\n  end;\n"
        "  try\n    Gizmo.ViewerMouseDown(1, 1);\n  except\n    print 'no viewer';\n  end;\n"
        "end.",
        error);
    // The box takes twice the dimensions given, or the selected object's (0.5 each) without them; both updates
    // place the tree on the object and stop where they need the viewer. The history copies matrices in and out;
    // removing the object's records leaves the one made without an object.
    // The mouse handlers need the viewer to look under the mouse (the release only ends a drag).
    EXPECT_EQ(run.Printed, "truetruefalse no viewer 123 246 no viewer 111 00 123175true true gone no viewer no viewer");
    EXPECT_NE(error.find("Viewer not Assigned to gizmo"), std::string::npos) << error;
}

TEST(GizmoScripts, NotificationTakesInsertionsAndRefusesALiveRemoval)
{
    TGizmoParts gizmo;
    THostObjects objects({{"Gizmo", gizmo.Gizmo()}});
    std::string error;
    const TPascalRun run =
        RunCatching("var c: TGLCube;\nbegin\n  c := TGLCube.Create(nil); Gizmo.RootGizmo := c;\n"
                    "  Gizmo.Notification(c, opInsert); print Gizmo.RootGizmo = c;\n"
                    "  try\n    Gizmo.Notification(c, opRemove);\n  except\n    print 'refused';\n  end;\n"
                    "  print Gizmo.RootGizmo = c; c.Free; print Gizmo.RootGizmo = nil;\nend.",
                    error);
    // The refused notice left the root, and the cube's own destruction still reaches the gizmo.
    EXPECT_EQ(run.Printed, "truerefusedtruetrue");
    EXPECT_EQ(error, "Cannot notify the removal of a live component");
}

// The undo records hear of insertions; a removal of a live object is refused at the record and at the history, and
// the object's own destruction still clears the record.
TEST(GizmoScripts, UndoRecordsRefuseALiveRemoval)
{
    for (const char* notice : {"it.Notification(c, opRemove);", "Undo.Notification(c, opRemove);"}) {
        SCOPED_TRACE(notice);
        TGizmoParts gizmo;
        THostObjects objects({{"Gizmo", gizmo.Gizmo()}, {"Undo", gizmo.UndoHistory()}});
        std::string error;
        const TPascalRun run = RunCatching(
            std::string("var c: TGLCube; it: TGLGizmoUndoItem;\nbegin\n  c := TGLCube.Create(nil);\n"
                        "  it := Undo.Add; it.AssignFromObject(c); it.Notification(c, opInsert);\n"
                        "  Undo.Notification(c, opInsert); print it.EffectedObject = c;\n  try\n    ") +
                notice +
                "\n  except\n    print 'refused';\n  end;\n"
                "  print it.EffectedObject = c; c.Free; print it.EffectedObject = nil;\nend.",
            error);
        EXPECT_EQ(run.Printed, "truerefusedtruetrue");
        EXPECT_EQ(error, "Cannot notify the removal of a live component");
    }
}

TEST(GizmoScripts, UndoRecordsOnlyJoinAHistoryAndNeedAnObject)
{
    for (const char* statement : {"it := TGLGizmoUndoItem.Create(n);", "it := Undo.Add; it.AssignFromObject(nil);",
                                  "print Undo.Items[0] = nil;", "Undo.Items[-1] := nil;"}) {
        SCOPED_TRACE(statement);
        TGizmoParts gizmo;
        THostObjects objects({{"Undo", gizmo.UndoHistory()}});
        std::string error;
        const TPascalRun run = RunCatching(
            std::string("var it: TGLGizmoUndoItem; n: TGLNodes;\nbegin\n  n := TGLNodes.Create(nil);\n  try\n    ") +
                statement + "\n  except\n    print 'refused';\n  end;\n  n.Free;\nend.",
            error);
        EXPECT_EQ(run.Printed, "refused");
        EXPECT_NE(error, "");
    }
}

TEST(BSPScripts, PlanesSplitsAndTheTreeWalks)
{
    TBSPParts bsp;
    THostObjects objects({{"Meshes", bsp.MeshList()},
                          {"Mesh", bsp.Mesh()},
                          {"Groups", bsp.Groups()},
                          {"Root", bsp.Root()},
                          {"Lone", bsp.Lone()}});
    const TPascalRun run = RunPascalProgram(
        "var node, other: TFGBSPNode; p, q: THmgPlane; v: TVector; s, pos, neg: Integer; mo: TBSPMeshObject;\n"
        "begin\n"
        "  p := Lone.FindSplitPlane; print p[0]; print p[1]; print p[2]; print p[3]; print ' ';\n"
        "  q := Lone.FindSplitPlane(1, 0.5); print q[0]; print q[3]; print ' ';\n"
        "  p[0] := 1; p[1] := 0; p[2] := 0; p[3] := 0;\n"
        "  s := 0; pos := 0; neg := 0; Root.EvaluateSplitPlane(p, s, pos, neg);\n"
        "  print s; print pos; print neg; print ' '; print Mesh.AverageDepth; print ' ';\n"
        "  Root.PerformSplit(p);\n"
        "  print Root.PositiveSubNodeIndex; print Root.NegativeSubNodeIndex; print Root.SplitPlane[0];\n"
        "  print ' '; print Mesh.AverageDepth; print ' ';\n"
        "  v[0] := 3; v[1] := 0.2; v[2] := 0.2; v[3] := 1; node := Mesh.FindNodeByPoint(v); node.Cluster := 5;\n"
        "  v[0] := -3; other := Mesh.FindNodeByPoint(v);\n"
        "  print node = other; print other.Cluster; v[0] := 3; print Mesh.FindNodeByPoint(v).Cluster; print ' ';\n"
        "  s := 0; pos := 0; neg := 0; node.EvaluateSplitPlane(p, s, pos, neg); print s; print pos; print neg;\n"
        "  s := 0; pos := 0; neg := 0; other.EvaluateSplitPlane(p, s, pos, neg); print ' '; print s; print pos;\n"
        "  print neg; print ' ';\n"
        "  node := TFGBSPNode.CreateOwned(Groups); Mesh.CleanupUnusedNodes; print Mesh.AverageDepth; print ' ';\n"
        "  mo := TBSPMeshObject.CreateOwned(Meshes); print Ord(mo.RenderSort); mo.RenderSort := rsNone;\n"
        "  print Ord(mo.RenderSort); print mo.UseClusterVisibility; print mo.ClusterVisibility.Count;\n"
        "  print mo.AverageDepth; print mo.FindNodeByPoint(v) = nil;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The lone triangle (2,0,0), (2,1,0), (2,0,1) lies in the plane x - 2 = 0 whatever the costs. Against x = 0 the
    // root's A lies behind, B in front and C is cut (its apex on the plane counts behind): one split, two
    // triangles in front and three behind, which the split leaves in two leaves at depth 2 (the positive child 1,
    // the negative 2); C's front piece has two corners on the plane, so it counts as cut again. An empty node added and
    // cleaned up away leaves the tree as it was; a new mesh object sorts back to front, uses no visibility and has no
    // tree.
    EXPECT_EQ(run.Printed, "100-2 1-2 123 1 121 2 false05 122 002 2 10false01true");
}

// The walks and the culling test take the engine's own walk record, which no script holds: what a script passes
// for it is refused before the node is touched.
TEST(BSPScripts, TreeWalksRefuseWhatAScriptPassesForTheWalkRecord)
{
    TBSPParts bsp;
    THostObjects objects({{"Root", bsp.Root()}, {"Mesh", bsp.Mesh()}});
    for (const char* statement : {"Root.CollectBackToFront(o);", "Root.CollectFrontToBack(o);",
                                  "Root.CollectNoSort(o);", "Root.IsCulled(Mesh, a, b);"}) {
        SCOPED_TRACE(statement);
        std::string error;
        const TPascalRun run = RunCatching(std::string("var o: TObject; a, b: Boolean;\nbegin\n  o := Mesh;\n  try\n"
                                                       "    ") +
                                               statement + "\n  except\n    print 'refused';\n  end;\nend.",
                                           error);
        EXPECT_EQ(run.Printed, "refused");
        EXPECT_EQ(error, "Invalid render context");
    }
}

TEST(BSPScripts, ClusterVisibilityFromScriptBytes)
{
    TBSPParts bsp;
    THostObjects objects({{"Mesh", bsp.Mesh()}});
    std::string error;
    const TPascalRun run =
        RunCatching("var cv: TBSPClusterVisibility; d: TVector4b; w: TVector4i; i, j: Integer;\n"
                    "begin\n"
                    "  cv := Mesh.ClusterVisibility;\n"
                    "  d[0] := 1; d[1] := 0; d[2] := 3; d[3] := 0;\n"
                    "  cv.SetData(d, 2); print cv.Count; print ' ';\n"
                    "  for i := 0 to 1 do for j := 0 to 1 do print cv.Visibility[i, j];\n"
                    "  cv.Visibility[0, 1] := True; print ' '; print cv.Visibility[0, 1]; print ' ';\n"
                    "  cv.Count := 3; print cv.Visibility[1, 1]; print cv.Visibility[2, 2]; print ' ';\n"
                    "  try\n    cv.SetData(w, 2);\n  except\n    print 'no bytes ';\n  end;\n"
                    "  try\n    print cv.Visibility[3, 0];\n  except\n    print 'outside ';\n  end;\n"
                    "  try\n    cv.Count := -1;\n  except\n    print 'negative ';\n  end;\n"
                    "  try\n    cv.SetData(d, 3);\n  except\n    print 'short';\n  end;\n"
                    "  print ' '; print cv.Count; print cv.Visibility[0, 1];\n"
                    "end.",
                    error);
    // Rows of 2 bytes (a four-byte vector holds two): cluster 0 sees itself, cluster 1 both. A larger count keeps the
    // rows' bits where they fit in the new rows of 2 bytes, the new cluster seeing nothing. Integers are no bytes; a
    // short block changes nothing.
    EXPECT_EQ(run.Printed, "2 truefalsetruetrue true truefalse no bytes outside negative short 3true");
    EXPECT_EQ(error, "Cluster visibility: 4 bytes for 3 clusters, 6 needed");
}

TEST(BSPScripts, AMeshIsDrawnOnlyWithinAFrame)
{
    TStageScene scene;
    TBSPParts bsp;
    THostObjects objects({{"Stage", scene.Stage()}, {"Viewer", scene.Viewer()}, {"Mesh", bsp.Mesh()}});
    std::string error;
    const TPascalRun run =
        RunCatching("var d: TGLBaseSceneObject; mv: TGLMemoryViewer; r: TRenderContextInfo; drawn: Integer;\n"
                    "procedure Draw(Sender: TObject; var rci: TRenderContextInfo);\nbegin\n"
                    "  Mesh.BuildList(rci); drawn := drawn + 1;\nend;\n"
                    "begin\n  d := Stage.Objects.AddNewChild(TGLDirectOpenGL); d.OnRender := @Draw;\n"
                    "  mv := Viewer; mv.Render(nil); print drawn; print ' ';\n"
                    "  try\n    Mesh.BuildList(r);\n  except\n    print 'not in a frame';\n  end;\n"
                    "end.",
                    error);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "1 not in a frame");
    EXPECT_EQ(error, "Invalid render context");
}

} // namespace
} // namespace vx
