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

} // namespace
} // namespace vx
