#include "script/scripter/KrellBaseScripter.h"

#include "script/compiler/KrellParser.h"
#include "script/compiler/KrellPascalParser.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vx {
namespace {

TEST(BaseScripter, StateModulesAndRegistry)
{
    int32_t before = KrellScripterCount();
    auto s = std::make_unique<TKrellBaseScripter>();
    EXPECT_EQ(KrellScripterCount(), before + 1);
    EXPECT_EQ(KrellScripterAt(before), s.get());
    EXPECT_EQ(s->StackSize, 16000);
    EXPECT_EQ(s->Names[s->PrototypeNameIndex], "prototype");
    EXPECT_EQ(s->Names[s->ConstructorNameIndex], "constructor");

    std::vector<std::pair<int32_t, int32_t>> changes;
    s->OnChangeState = [&](TObject*, int32_t from, int32_t to) { changes.emplace_back(from, to); };
    s->SetState(1);
    s->SetState(1);
    s->SetState(5);
    EXPECT_EQ(changes, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 5}}));
    EXPECT_EQ(s->State(), 5);

    s->AddModule("Main", "KrellPascal");
    s->AddModule("MAIN", "Other");
    EXPECT_EQ(s->Modules.Count(), 1);
    EXPECT_EQ(s->Modules.Find("main")->LanguageName, "KrellPascal");
    s->AddCode("main", "a;");
    s->AddCode("Main", "b;\n");
    s->AddCode("Main", "c;");
    // Each addition starts on a line of its own.
    EXPECT_EQ(s->Modules.Find("Main")->Text, "a;\r\nb;\nc;");
    EXPECT_EQ(s->Modules.GetModule(3), nullptr);
    try {
        s->AddCode("Nope", "x");
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Module Nope not found");
    }
    s->AddCodeFromFile("Main", "/nonexistent/file.pp");
    EXPECT_EQ(s->Modules.Find("Main")->Text, "a;\r\nb;\nc;");
    s.reset();
    EXPECT_EQ(KrellScripterCount(), before);
}

TEST(BaseScripter, FindFileAndParsers)
{
    namespace fs = std::filesystem;
    TTempFolder temp("krell_find");
    const fs::path& folder = temp.Path();
    fs::create_directories(folder / "Units");
    std::ofstream(folder / "Units" / "Lib.PP") << "x";
    TKrellBaseScripter s;
    s.SearchPaths = {"/nonexistent/", folder.string() + "/"};
    std::string expected = (folder / "Units" / "Lib.PP").string();
    EXPECT_EQ(s.FindFile("units\\lib.pp"), expected);
    EXPECT_EQ(s.FindFile("UNITS/LIB.pp"), expected);
    EXPECT_EQ(s.FindFile(expected), expected);
    EXPECT_EQ(s.FindFile("units/none.pp"), "");
    // A leading backslash counts from the current folder, "..\" climbs from it.
    fs::path saved = fs::current_path();
    fs::current_path(folder / "Units");
    s.SearchPaths.clear();
    std::string fromHere = s.FindFile("\\lib.pp");
    std::string climbed = s.FindFile("..\\units\\LIB.pp");
    fs::current_path(saved);
    EXPECT_TRUE(fs::equivalent(fromHere, expected)) << fromHere;
    EXPECT_TRUE(fs::equivalent(climbed, expected)) << climbed;
    s.AddModule("m", "KrellPascal");
    s.AddCodeFromFile("m", expected);
    EXPECT_EQ(s.Modules.Find("m")->Text, "x");
    EXPECT_EQ(s.Modules.Find("m")->FileName, expected);

    auto* p = new TKrellPascalParser();
    p->LanguageName = "KrellPascal";
    s.Parsers->AddParser(p);
    EXPECT_EQ(s.Parsers->IndexOfLanguage("krellpascal"), 0);
    EXPECT_EQ(s.Parsers->FindParser("KRELLPASCAL"), p);
    EXPECT_EQ(s.Parsers->FindParser("Basic"), nullptr);
    EXPECT_EQ(s.Parsers->IndexOfParser(p), 0);
    s.Parsers->DeleteParser(0);
    EXPECT_EQ(s.Parsers->GetCount(), 0);
}

} // namespace
} // namespace vx
