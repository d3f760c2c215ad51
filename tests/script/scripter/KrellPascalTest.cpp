/*
 * Checks the Pascal language component: the options a new one starts with, the properties it
 * publishes, and how both fare in a component stream. The stream tests lean on the other two,
 * since a property must be published to be written, and its starting value shows whether reading
 * really changed it. TextForm makes streams readable by turning the binary form into text. The
 * remaining tests cover a container that is freed early and the lookup of the class by name.
 */
#include "script/scripter/KrellPascal.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "script/compiler/KrellPascalParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace vx {
namespace {

std::string TextForm(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    // Writing leaves the position at the end, so without this the conversion would find nothing to
    // read.
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    // The memory of the stream is not a terminated string, so the length is passed along.
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

TEST(KrellPascal, ANewComponentHasTheLanguageDefaults)
{
    TKrellPascal pascal(nullptr);
    EXPECT_EQ(pascal.GetLanguageName(), "KrellPascal");
    EXPECT_EQ(pascal.GetFileExt(), "pp");
    EXPECT_EQ(pascal.CallConvention, ccRegister);
    EXPECT_TRUE(pascal.NamespaceAsModule);
    EXPECT_TRUE(pascal.DeclareVariables);
    EXPECT_TRUE(pascal.InitArrays);
    EXPECT_FALSE(pascal.JavaScriptOperators);
    EXPECT_TRUE(pascal.LongStrLiterals);
    EXPECT_TRUE(pascal.GetLongStrLiterals());
    EXPECT_TRUE(pascal.Backslash);
    EXPECT_FALSE(pascal.ZeroBasedStrings);
    EXPECT_FALSE(pascal.VBArrays);
    // The text of a string list ends every line with CR LF, the last one included; one directive
    // therefore gives "WIN32" and one line end.
    EXPECT_EQ(pascal.GetCompilerDirectives()->Text(), "WIN32\r\n");
    EXPECT_EQ(pascal.InformalName, "");
    EXPECT_EQ(pascal.IncludeFileExt, "");
    EXPECT_EQ(pascal.Container, nullptr);

    // The parser class makes Pascal parsers; the plain language has none, nor a name or extension.
    std::unique_ptr<TKrellParser> parser(pascal.GetParserClass()());
    // The parser class is a factory that returns a new object; the unique_ptr above takes it over
    // and frees it.
    EXPECT_NE(dynamic_cast<TKrellPascalParser*>(parser.get()), nullptr);
    TKrellLanguage plain(nullptr);
    EXPECT_EQ(plain.GetParserClass(), nullptr);
    EXPECT_EQ(plain.GetLanguageName(), "");
    EXPECT_EQ(plain.GetFileExt(), "");
    EXPECT_FALSE(plain.NamespaceAsModule);
    EXPECT_FALSE(plain.DeclareVariables);
}

TEST(KrellPascal, PublishesTheLanguageOptionsWithTypeInformation)
{
    std::vector<std::string> names;
    for (const TPropInfo* p : GetPropList(TKrellPascal::StaticClass()))
        names.push_back(p->Name);
    // The order counts as well: the properties inherited from TComponent come first, then those of
    // the language. A new property has to be added here in its place.
    EXPECT_THAT(names, testing::ElementsAre("Name", "Tag", "CompilerDirectives", "InformalName", "Container",
                                            "LongStrLiterals", "CallConvention", "NamespaceAsModule", "IncludeFileExt",
                                            "JavaScriptOperators", "DeclareVariables", "ZeroBasedStrings", "Backslash",
                                            "FileExt", "LanguageName", "InitArrays"));
    const struct {
        const char* Name;
        TTypeKind Kind;
        const char* TypeName;
    } kinds[] = {
        {"CompilerDirectives", tkClass, "TStrings"},
        {"Container", tkClass, "TComponent"},
        {"CallConvention", tkEnumeration, "TKrellCallConv"},
        {"InitArrays", tkEnumeration, "Boolean"},
        {"FileExt", tkLString, "string"},
        {"LanguageName", tkLString, "string"},
    };
    // One property stands for each kind of type. Booleans count as enumerations, as they do in
    // Delphi's type information.
    for (const auto& k : kinds) {
        const TPropInfo* p = GetPropInfo(TKrellPascal::StaticClass(), k.Name);
        ASSERT_NE(p, nullptr) << k.Name;
        EXPECT_EQ(p->PropType->Kind, k.Kind) << k.Name;
        EXPECT_EQ(p->PropType->Name, k.TypeName) << k.Name;
    }
    EXPECT_EQ(GetEnumName(GetPropInfo(TKrellPascal::StaticClass(), "CallConvention")->PropType, ccStdCall),
              "ccStdCall");
}

TEST(KrellPascal, RoundTripsThroughAComponentStream)
{
    TKrellPascal defaults(nullptr);
    defaults.SetName("Pascal1");
    const std::string text = TextForm(&defaults);
    // Options at their defaults stay out of the stream; those the Pascal language turns on are written.
    EXPECT_THAT(text, testing::HasSubstr("NamespaceAsModule = True"));
    EXPECT_THAT(text, testing::HasSubstr("DeclareVariables = True"));
    EXPECT_THAT(text, testing::HasSubstr("LanguageName = 'KrellPascal'"));
    EXPECT_THAT(text, testing::HasSubstr("FileExt = 'pp'"));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("InitArrays")));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("Backslash")));

    TKrellPascal changed(nullptr);
    changed.SetName("Pascal2");
    changed.SetLanguageName("MyPascal");
    changed.SetFileExt("inc");
    changed.InitArrays = false;
    changed.NamespaceAsModule = false;
    changed.DeclareVariables = false;
    changed.Backslash = false;
    changed.CallConvention = ccStdCall;
    changed.InformalName = "Pascal script";
    // A local list with two entries, used to show that the setter copies the lines and does not
    // keep the pointer.
    TStringList directives;
    directives.Add("LINUX");
    directives.Add("DEBUG");
    changed.SetCompilerDirectives(&directives);
    directives.Clear(); // the language holds a copy
    EXPECT_EQ(changed.GetCompilerDirectives()->Count(), 2);

    TMemoryStream stream;
    WriteComponentToStream(stream, &changed);
    stream.SetPosition(0);
    // A new instance starts with InitArrays, Backslash, NamespaceAsModule and DeclareVariables all
    // on, so the False values checked below can only be the work of reading.
    TKrellPascal read(nullptr);
    ReadComponentFromStream(stream, &read);
    EXPECT_EQ(read.Name(), "Pascal2");
    EXPECT_EQ(read.GetLanguageName(), "MyPascal");
    EXPECT_EQ(read.GetFileExt(), "inc");
    EXPECT_FALSE(read.InitArrays);
    EXPECT_FALSE(read.Backslash);
    EXPECT_EQ(read.CallConvention, ccStdCall);
    EXPECT_EQ(read.InformalName, "Pascal script");
    EXPECT_EQ(read.GetCompilerDirectives()->Text(), "LINUX\r\nDEBUG\r\n");
    // Switched off, the two options Pascal turns on stay off.
    EXPECT_FALSE(read.NamespaceAsModule);
    EXPECT_FALSE(read.DeclareVariables);
}

// The language refers to its container without owning it. When the container is destroyed first,
// the reference must be cleared, or Container would point to freed memory.
TEST(KrellPascal, AFreedContainerLeavesNil)
{
    TKrellPascal pascal(nullptr);
    auto container = std::make_unique<TComponent>(nullptr);
    pascal.SetContainer(container.get());
    EXPECT_EQ(pascal.Container, container.get());
    container.reset();
    EXPECT_EQ(pascal.Container, nullptr);
}

TEST(KrellPascal, IsRegisteredForComponentStreams)
{
    // Reading a form finds a component's class by its name, so this registration has to be in
    // place before any test or program loads one.
    EXPECT_EQ(GetClass("TKrellPascal"), TKrellPascal::StaticClass());
}

} // namespace
} // namespace vx
