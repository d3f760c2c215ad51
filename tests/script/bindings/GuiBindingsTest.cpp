// The in-scene GUI binding units: what they register, against the golden written from their lists, and scripts that
// enable and select the items of a game menu.
#include "BindingTestSupport.h"
#include "GuiFixtures.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(GuiBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/GuiBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits({"GLGameMenu_imp"});
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
    // The enable flags are reached through the accessors named after the property less its last letter.
    const std::string text = DumpBindingUnit("GLGameMenu_imp");
    EXPECT_NE(text.find("reader TGLGameMenu.__GetEnable \"Function __GetEnable(AIndex : Integer):Boolean;\"\n"),
              std::string::npos);
    EXPECT_EQ(text.find("_SetSelectedText"), std::string::npos);
}

TEST(GuiBindings, AGameMenusItemsEnabledAndSelected)
{
    const std::unique_ptr<TObject> menu = NewGameMenu({"New", "Load", "Quit"});
    THostObjects objects({{"Menu", menu.get()}});
    const TPascalRun run =
        RunPascalProgram(std::string("var m: TGLGameMenu;\nbegin\n  m := Menu;\n") +
                         "  print m.Enabled[1]; m.Enabled[1] := False; print m.Enabled[1]; print m[2]; print ' ';\n"
                         "  m.Selected := 0; print m.SelectedText; m.SelectNext; print ' '; print m.SelectedText;\n"
                         "  m.Enabled[1] := True; m.SelectPrev; print ' '; print m.SelectedText;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    // Selecting the next item passes over the disabled one.
    EXPECT_EQ(run.Printed, "truefalsetrue New Quit Load");
}

TEST(GuiBindings, MenuIndexesAreCheckedAndTheSelectedTextIsReadOnly)
{
    const std::unique_ptr<TObject> menu = NewGameMenu({"New", "Load", "Quit"});
    THostObjects objects({{"M", menu.get()}});
    for (const char* body : {"print M.Enabled[9];", "M.Enabled[3] := True;", "print M.Enabled[-1];"}) {
        const TPascalRun run = RunPascalProgram(std::string("begin\n  ") + body + "\nend.");
        EXPECT_NE(run.Error.find("List index out of bounds ("), std::string::npos) << body << ": " << run.Error;
    }
    EXPECT_NE(RunPascalProgram("var m: TGLGameMenu;\nbegin\n  m.SelectedText := 'x';\nend.").Error, "");
}

} // namespace
} // namespace vx
