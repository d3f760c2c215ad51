/*
 * Checks script items, the collection that holds them and the library component around that
 * collection. Expected streams are put together byte by byte and compared with what the library
 * writes; the same bytes are then read back by class name. Reading a script back depends on its
 * class being registered, which the fixture does before a test and undoes after it. The other
 * tests cover a refused version, refused item kinds, copying, and the passing on of notifications,
 * seen through a script class that records what it is told.
 */
#include "engine/scene/GLScriptBase.h"

#include "rtl/ClassesFiler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx {

// A script kind as a descendant would declare it: it names itself, hears notifications and counts its loads.
class TTestScript : public TGLScriptBase {
    VX_XCOLLECTION_ITEM(TTestScript, TGLScriptBase)
public:
    static std::string FriendlyName() { return "Test script"; }
    // Records the call and goes no further, so a test sees exactly what reached this item and in
    // which order.
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        heard.emplace_back(AComponent, Operation);
    }
    void Loaded() override { ++loaded; }
    using TGLScriptBase::Errors;

    std::vector<std::pair<TComponent*, TOperation>> heard;
    int loaded = 0;
};

// An item of another kind.
class TTestOtherItem : public TXCollectionItem {
    VX_XCOLLECTION_ITEM(TTestOtherItem, TXCollectionItem)
public:
    static std::string FriendlyName() { return "Other"; }
};

namespace {

// Hand-built bytes of the stream form.
struct Bytes {
    std::string b;
    // Each number becomes one byte. Returning the object lets calls be chained in stream order:
    // Raw({6}).Str("demo") adds 6, then 4, then the four letters.
    Bytes& Raw(std::initializer_list<int> v)
    {
        for (int x : v)
            b += static_cast<char>(x);
        return *this;
    }
    // The length has to fit one byte, so 255 characters is the limit: a longer string would get a
    // wrapped length in front of its full text.
    Bytes& Str(const std::string& s) // 1-byte length, no tag
    {
        b += static_cast<char>(s.size());
        b += s;
        return *this;
    }
};

// A library "Lib" holding one TTestScript "Script1" of three lines described "demo".
std::string LibraryWithOneScript()
{
    Bytes data;
    data.Raw({2, 1});                                   // one item
    data.Raw({6}).Str("TTestScript");                   // its class, named the first time
    data.Raw({2, 0}).Raw({6}).Str("Script1");           // item archive version 0, Name
    data.Raw({2, 0});                                   // script archive version 0
    data.Raw({6}).Str("begin\r\n  x := 1;\r\nend\r\n"); // the text, CR LF after every line
    data.Raw({6}).Str("demo");                          // Description
    // 2 + 13 + 2 + 9 + 2 + 25 + 6 = 59 = 0x3B, the length written by hand below. EXPECT is used
    // because ASSERT cannot leave a function that returns a value.
    EXPECT_EQ(data.b.size(), 0x3Bu);

    Bytes x;
    x.b = "TPF0";
    x.Str("TGLScriptLibrary").Str("Lib");
    x.Str("ScriptsData").Raw({10, 0x3B, 0, 0, 0});
    x.b += data.b;
    x.Raw({0, 0});
    return x.b;
}

std::string WriteRoot(TComponent* root)
{
    TStringStream out;
    WriteComponentToStream(out, root);
    return out.DataString();
}

class ScriptBase : public ::testing::Test {
protected:
    // The reader finds the script class by the name in the stream, so it has to be registered
    // first; TearDown takes it out again to leave the registry as it was for other tests.
    void SetUp() override { RegisterXCollectionItemClass(XCollectionItemClassOf<TTestScript>()); }
    void TearDown() override { UnregisterXCollectionItemClass(XCollectionItemClassOf<TTestScript>()); }

    static TTestScript* AddScript(TGLScripts* scripts, const std::string& name, const std::string& text)
    {
        auto* script = TXCollectionItem::Create<TTestScript>(scripts);
        script->SetName(name);
        script->Text()->SetText(text);
        return script;
    }
};

TEST_F(ScriptBase, ALibraryStoresItsScriptsAsScriptsDataByteForByteAndReadsThemBack)
{
    TGLScriptLibrary lib(nullptr);
    lib.SetName("Lib");
    // The text goes in with bare LF and no final line end, yet the expected bytes have CR LF after
    // all three lines: lines are stored, not the text as it was given.
    TTestScript* script = AddScript(lib.Scripts(), "Script1", "begin\n  x := 1;\nend");
    script->SetDescription("demo");
    script->Errors()->Add("not stored");
    EXPECT_EQ(WriteRoot(&lib), LibraryWithOneScript());

    // Read by class name: the start-up registered the library.
    TStringStream in(LibraryWithOneScript());
    std::unique_ptr<TComponent> made(ReadComponentFromStream(in, nullptr));
    auto* back = dynamic_cast<TGLScriptLibrary*>(made.get());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->Scripts()->Count(), 1);
    auto* read = dynamic_cast<TTestScript*>(back->Scripts()->Items(0));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Name(), "Script1");
    ASSERT_EQ(read->Text()->Count(), 3);
    EXPECT_EQ(read->Text()->Strings(0), "begin");
    EXPECT_EQ(read->Text()->Strings(1), "  x := 1;");
    EXPECT_EQ(read->Text()->Strings(2), "end");
    EXPECT_EQ(read->Description(), "demo");
    EXPECT_EQ(read->Errors()->Count(), 0);
    EXPECT_EQ(read->loaded, 1);
    EXPECT_EQ(WriteRoot(back), LibraryWithOneScript());
}

TEST_F(ScriptBase, ALibraryWithoutScriptsWritesNoScriptsData)
{
    TGLScriptLibrary lib(nullptr);
    lib.SetName("Lib");
    Bytes x;
    x.b = "TPF0";
    x.Str("TGLScriptLibrary").Str("Lib").Raw({0, 0});
    EXPECT_EQ(WriteRoot(&lib), x.b);

    // Emptied again, it writes none either.
    AddScript(lib.Scripts(), "S", "x");
    lib.Scripts()->Clear();
    EXPECT_EQ(WriteRoot(&lib), x.b);
}

TEST_F(ScriptBase, AnUnknownScriptArchiveVersionIsRefused)
{
    Bytes data;
    // The item's own version is the first 2, 0 and is accepted; the last 2, 1 stands where the
    // script's version belongs, so the refusal comes from the script's reading and not from the
    // item's.
    data.Raw({2, 1}).Raw({6}).Str("TTestScript").Raw({2, 0}).Raw({6}).Str("S").Raw({2, 1});
    data.Raw({6}).Str("x\r\n").Raw({6}).Str("");
    TStringStream in(data.b);
    TReader reader(in);
    TGLScripts scripts;
    try {
        scripts.ReadFromFiler(reader);
        ADD_FAILURE() << "version 1 accepted";
    } catch (const EAssertionFailed& e) {
        // A result of 0 from rfind with start 0 means the message begins with this text; what
        // follows the bracket is left open.
        EXPECT_EQ(e.Message().rfind("Unknown archive version : 1 (", 0), 0u) << e.Message();
    }
}

TEST_F(ScriptBase, ScriptsTakeScriptItemsOnly)
{
    TGLScripts scripts;
    EXPECT_EQ(scripts.ItemsClass(), XCollectionItemClassOf<TGLScriptBase>());
    EXPECT_TRUE(scripts.CanAdd(XCollectionItemClassOf<TGLScriptBase>()));
    EXPECT_TRUE(scripts.CanAdd(XCollectionItemClassOf<TTestScript>()));
    EXPECT_FALSE(scripts.CanAdd(XCollectionItemClassOf<TTestOtherItem>()));
    EXPECT_FALSE(scripts.CanAdd(XCollectionItemClassOf<TXCollectionItem>()));
    // A refused item must not stay behind in the collection: the count is still 0 at the end.
    EXPECT_THROW(TXCollectionItem::Create<TTestOtherItem>(&scripts), EAssertionFailed);
    // The base names no kind of its own: it cannot be made.
    EXPECT_THROW(XCollectionItemClassOf<TGLScriptBase>()->Create(&scripts), EInvalidOperation);
    EXPECT_EQ(scripts.Count(), 0);
}

TEST_F(ScriptBase, AssignCopiesNameTextAndDescriptionButNotTheErrors)
{
    TGLScripts source;
    TTestScript* script = AddScript(&source, "Main", "a\r\nb");
    script->SetDescription("two lines");
    script->Errors()->Add("line 1: failure");

    TGLScripts copy;
    copy.Assign(&source);
    ASSERT_EQ(copy.Count(), 1);
    auto* copied = dynamic_cast<TTestScript*>(copy.Items(0));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->Name(), "Main");
    EXPECT_EQ(copied->Text()->Text(), "a\r\nb\r\n");
    EXPECT_EQ(copied->Description(), "two lines");
    EXPECT_EQ(copied->Errors()->Count(), 0);

    // The published Text copies the lines it is given; it keeps its own list.
    TStringList lines;
    lines.Add("one");
    SetObjectProp(copied, "Text", &lines);
    EXPECT_NE(copied->Text(), &lines);
    EXPECT_EQ(copied->Text()->Text(), "one\r\n");
    SetStrProp(copied, "Description", "set by name");
    EXPECT_EQ(copied->Description(), "set by name");
}

TEST_F(ScriptBase, TheLibraryPassesNotificationsToEveryItem)
{
    TGLScriptLibrary lib(nullptr);
    TTestScript* first = AddScript(lib.Scripts(), "First", "");
    TTestScript* second = AddScript(lib.Scripts(), "Second", "");
    auto other = std::make_unique<TComponent>(nullptr);
    // Kept for its address alone. After the reset the object is gone, and the pointer is compared
    // with the recorded ones but not followed.
    TComponent* gone = other.get();
    lib.FreeNotification(gone);
    other.reset();
    using THeard = std::vector<std::pair<TComponent*, TOperation>>;
    EXPECT_EQ(first->heard, (THeard{{gone, opRemove}}));
    EXPECT_EQ(second->heard, (THeard{{gone, opRemove}}));
}

} // namespace
} // namespace vx
