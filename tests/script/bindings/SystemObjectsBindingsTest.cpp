// Scripts of a world reaching the system's own scene objects, height sources and the scaling behaviour through
// their binding units.
#include "engine/effects/Behaviour_Scalling.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/SGLAviPlayerPlane.h"
#include "engine/objects/SGLHUDStrings.h"
#include "kernel/SGLVectorFileObjects.h"

#include "WorldScriptRig.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// The rig's world with a cube "Box" in its scene.
class SystemObjectsBindings : public ::testing::Test {
protected:
    SystemObjectsBindings()
    {
        TGLStage& scene = *rig.World.Scene();
        box = new TGLCube(&scene);
        box->SetName("Box");
        scene.Objects()->AddChild(box);
    }

    TWorldScriptRig rig;
    TGLCube* box = nullptr;
};

TEST_F(SystemObjectsBindings, ScalingBehavioursAreMadeOnObjectsAndCopied)
{
    EXPECT_EQ(rig.Run("var b, c: TGLScallingBehaviour;\n"
                      "begin\n"
                      "  print Scalling_Behaviour_Version; print ' ';\n"
                      "  b := TGLScallingBehaviour.Create(Box.Behaviours);\n"
                      "  b.ScallingStyle := SBSLinear1WayIn;\n"
                      "  print b.FriendlyName; print ' '; print TGLScallingBehaviour.UniqueItem; print ' ';\n"
                      "  c := TGLScallingBehaviour.Create(nil);\n"
                      "  c.Assign(b); print c.ScallingStyle = SBSLinear1WayIn;\n"
                      "  c.Free;\n"
                      "end."),
              "0 Scalling true true");
    ASSERT_EQ(box->Behaviours()->Count(), 1);
    auto* made = dynamic_cast<TGLScallingBehaviour*>(box->Behaviours()->Items(0));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ScallingStyle(), SBSLinear1WayIn);
    // Made on the cube, it starts from the cube's scale.
    EXPECT_EQ(made->MaxScale()->X(), 2 * box->Scale()->X());
}

TEST_F(SystemObjectsBindings, VideoPlanesHudStringsAndLibraryMeshesAnswerScripts)
{
    EXPECT_EQ(rig.Run("var p: TGLAviPlayerPlane; a: TGLXActor; f: TGLXFreeForm; t: TVideoFile;\n"
                      "begin\n"
                      "  p := TGLAviPlayerPlane.Create(Scene);\n"
                      "  t := 'missing.avi'; p.AviFileName := t;\n"
                      "  p.Play; print p.IsLoaded; print p.IsPlaying; p.Stop;\n"
                      "  a := TGLXActor.Create(Box); Box.AddChild(a);\n"
                      "  print '[' + a.FindPlayAnimation + ']'; a.UpDateMesh;\n"
                      "  f := TGLXFreeForm.Create(Box); Box.AddChild(f); f.UpDateMesh;\n"
                      "  print TGLHUDStrings.Create(Box).ClassName;\n"
                      "end."),
              "falsefalse[]TGLHUDStrings");
}

// A script cannot hand the HUD text a render record of its own: only a render the engine runs draws.
TEST_F(SystemObjectsBindings, HudStringsDrawOnlyInsideTheEnginesRender)
{
    auto* strings = new TGLHUDStrings(rig.World.Scene());
    strings->SetName("Lines");
    rig.World.Scene()->Objects()->AddChild(strings);
    EXPECT_EQ(rig.Run("var r: TRenderContextInfo;\nbegin\n  Lines.DoRender(r, True, True);\nend."),
              "error: Invalid render context");
}

} // namespace
} // namespace vx
