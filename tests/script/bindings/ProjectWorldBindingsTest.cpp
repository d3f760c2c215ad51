// Scripts run by a world's script host reaching the project, the world, the script host, the effects engine and the
// files libraries through their binding units.
#include "engine/effects/GLBehaviours.h"
#include "engine/objects/GLObjects.h"
#include "kernel/SFilesLibrary.h"

#include "WorldScriptRig.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

TEST(ProjectWorldBindings, FilesLibrariesOfferTheirAncestorsMembers)
{
    TWorldScriptRig rig;
    TxFile* item = rig.World.ActorsLibrary()->Files()->Add();
    item->SetName("walker.md2");
    EXPECT_EQ(rig.Run("begin\n"
                      "  print FilesLibrary.ClassName; print ' '; print FilesLibrary.ItemIndex('none'); print ' ';\n"
                      "  print ActorsLibrary.GetResByName('walker.md2').Name; print ' ';\n"
                      "  FreeFormsLibrary.Clear; print FreeFormsLibrary.ClassName;\n"
                      "end."),
              "TFilesLibrary -1 walker.md2 TFreeFormsLibrary");
}

TEST(ProjectWorldBindings, TheScriptHostsConstantsAndWorld)
{
    TWorldScriptRig rig;
    // The filter byte for byte, its separators included.
    EXPECT_EQ(rig.Run("begin\n"
                      "  print CScriptUnitFileFilter; print '#'; print CScriptUnitFileExt; print '#';\n"
                      "  print Scripter.IsScriptFileFormat('a.SEN'); print Scripter.IsScriptFileFormat('a.txt');\n"
                      "  print Scripter.World = World;\n"
                      "  Scripter.World := nil; print Scripter.World = nil;\n"
                      "end."),
              "Velmarax Scenario file (*.Sen)|*.Sen|Any file (*.*)|*.*#Sen#truefalsetruetrue");
    EXPECT_EQ(rig.Host.World(), nullptr);
}

TEST(ProjectWorldBindings, EffectsEngineFindsMakesAndDeletesBehaviours)
{
    TWorldScriptRig rig;
    auto* box = new TGLCube(rig.World.Scene());
    box->SetName("Box");
    rig.World.Scene()->Objects()->AddChild(box);
    EXPECT_EQ(rig.Run("var b: TGLBInertia;\n"
                      "begin\n"
                      "  print EffectsEngine.Obj_InertiaBehaviour_Get(Box) = nil;\n"
                      "  b := EffectsEngine.Obj_InertiaBehaviour_GetOrCreate(Box);\n"
                      "  print EffectsEngine.Obj_InertiaBehaviour_Get(Box) = b;\n"
                      "  print EffectsEngine.Obj_InertiaBehaviour_GetOrCreate(Box) = b;\n"
                      "  print EffectsEngine.Obj_ScallingBehaviour_GetOrCreate(Box).FriendlyName;\n"
                      "  print EffectsEngine.Obj_FireFX_Effect_GetOrCreate(Box) <> nil;\n"
                      "  EffectsEngine.Obj_InertiaBehaviour_Delete(Box);\n"
                      "  print EffectsEngine.Obj_InertiaBehaviour_Get(Box) = nil;\n"
                      "end."),
              "truetruetrueScallingtruetrue");
    EXPECT_EQ(GetInertia(box), nullptr);
    EXPECT_EQ(box->Behaviours()->Count(), 1);
    EXPECT_EQ(box->Effects()->Count(), 1);

    // The engine reaches into the object's collections at once: nil is refused before.
    for (const char* call :
         {"EffectsEngine.Obj_InertiaBehaviour_GetOrCreate(nil)", "EffectsEngine.Obj_SoundBehaviour_Play(nil)",
          "EffectsEngine.Obj_ThorFX_Effect_Get(nil)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(rig.Run(std::string("begin\n  ") + call + ";\nend."), "error: Invalid pointer");
    }
}

} // namespace
} // namespace vx
