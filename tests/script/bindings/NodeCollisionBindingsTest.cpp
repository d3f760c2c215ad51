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
    const std::vector<std::string> dump = DumpOfUnits({"GLCollision_imp"});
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

} // namespace
} // namespace vx
