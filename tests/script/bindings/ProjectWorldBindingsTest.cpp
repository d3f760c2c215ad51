// Scripts run by a world's script host reaching the project, the world, the script host, the effects engine and the
// files libraries through their binding units.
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

} // namespace
} // namespace vx
