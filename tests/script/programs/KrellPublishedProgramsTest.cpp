// Programs that read and write the published properties of a host component, one kind of type after another.
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellMethodBody.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/core/KrellClassList.h"
#include "script/programs/KrellProgramRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vx {

// The ordinals 0, 1 and 2 are what scripts see: reading a mood prints its number, not its name.
enum TKpMood { kmCalm, kmBusy, kmTired };
// The names must stand in the order of the enumerators, since a name's position gives the stored
// value: 'KMBUSY' ends up as 1, with letter case ignored.
VX_ENUM_TYPE(TKpMood, "kmCalm", "kmBusy", "kmTired")
using TKpMoods = TSet<TKpMood>;
VX_SET_TYPE(TKpMoods, TKpMood)

namespace {

class TKpFixture : public TComponent {
    VX_CLASS(TKpFixture, TComponent)
public:
    using TComponent::TComponent;
    // Ties each script name to a data member or to an accessor pair. Scripts reach just what is
    // listed here, plus what the base class publishes, such as Name.
    static void Publish(TPublisher& p)
    {
        p.Property("Count", &TKpFixture::Count);
        p.Property("Letter", &TKpFixture::Letter);
        p.Property("Mood", &TKpFixture::Mood);
        p.Property("Enabled", &TKpFixture::Enabled);
        p.Property("Ratio", &TKpFixture::Ratio);
        p.Property("Caption", &TKpFixture::Caption);
        p.Property("WideCaption", &TKpFixture::WideCaption);
        p.Property("Moods", &TKpFixture::Moods);
        p.Property("Partner", &TKpFixture::Partner);
        p.Property("Data", &TKpFixture::Data);
        p.Property("Big", &TKpFixture::Big);
        // Left and Top share one getter and one setter and differ in the index passed to them: 0
        // for Left and 1 for Top. Writing Fix.Top := 4 therefore calls SetCoord(1, 4).
        p.IndexedProperty("Left", 0, &TKpFixture::GetCoord, &TKpFixture::SetCoord);
        p.IndexedProperty("Top", 1, &TKpFixture::GetCoord, &TKpFixture::SetCoord);
        p.Method<&TKpFixture::Twice>("Twice");
    }
    // The index is used as it comes. It must be 0 or 1, the two values given in Publish, because
    // coords_ has two elements.
    int32_t GetCoord(int32_t index) const { return coords_[index]; }
    void SetCoord(int32_t index, int32_t value) { coords_[index] = value; }
    int32_t Twice(int32_t value) { return value * 2; }

    int32_t Count = 0;
    char Letter = 'a';
    TKpMood Mood = kmCalm;
    bool Enabled = false;
    double Ratio = 0;
    std::string Caption;
    std::u16string WideCaption;
    TKpMoods Moods;
    // A plain reference to another fixture, which this object does not own. Scripts can point it
    // elsewhere, as Fix.Partner := Fix.Kid does.
    TKpFixture* Partner = nullptr;
    Variant Data;
    int64_t Big = 0;

private:
    int32_t coords_[2] = {0, 0};
};

// The fixture published to scripts as "Fix" (with a child "Kid" and a partner) while the program runs.
struct TPublishedFixture {
    TPublishedFixture()
    {
        // The class is registered before an instance is published, so that its published members
        // are known to the programs that use Fix.
        RegisterClassType(TKpFixture::StaticClass());
        kid.SetName("Kid");
        partner.SetName("Pal");
        fix.Partner = &partner;
        GlobalDefinitionList->AddObject("Fix", &fix, nullptr, nullptr);
    }
    // The destructor body runs before the members are destroyed, so Fix leaves the global list
    // while the component it refers to still exists.
    ~TPublishedFixture() { GlobalDefinitionList->RemoveDef("Fix", dkObject, nullptr, nullptr); }
    // The order of these members matters. kid takes fix as its owner, so fix must be constructed
    // first, and being destroyed in reverse order, kid goes before its owner. That ownership is
    // also what makes Fix.Kid resolve by name.
    TKpFixture fix{nullptr};
    TKpFixture kid{&fix};
    TKpFixture partner{nullptr};
};

TEST(PublishedPrograms, EachKindOfPublishedPropertyIsReadAndWritten)
{
    // One fixture serves all the cases, so values carry over from one program to the next. The
    // case with the name 'none' expects 1 because the case before it stored kmBusy, so the cases
    // cannot be reordered freely.
    TPublishedFixture f;
    // The cases show the conversions on writing. Fractions go to the nearest whole number and
    // halves to the even one, so 2.5 becomes 2 but 3.5 becomes 4. A Char property takes the first
    // letter of a string or the character of a code, so 66 gives B, and a string property turns 65
    // into A. 5000000000 does not fit in 32 bits and proves that Big keeps its full width.
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"Fix.Count := 7; print Fix.Count;", "7"},
        {"Fix.Count := '12'; print Fix.Count;", "12"},
        {"Fix.Count := 2.5; print Fix.Count;", "2"},
        {"Fix.Count := 3.5; print Fix.Count;", "4"},
        {"Fix.Letter := 'xyz'; print Fix.Letter;", "x"},
        {"Fix.Letter := 66; print Fix.Letter;", "B"},
        {"Fix.Mood := 2; print Fix.Mood;", "2"},
        {"Fix.Mood := 'KMBUSY'; print Fix.Mood;", "1"},
        // A name of no value stores nothing.
        {"Fix.Mood := 'none'; print Fix.Mood;", "1"},
        {"Fix.Enabled := true; print Fix.Enabled;", "true"},
        {"Fix.Mood := true; print Fix.Mood;", "1"},
        {"Fix.Ratio := 1.25; print Fix.Ratio;", "1.25"},
        {"Fix.Caption := 'hello'; print Fix.Caption;", "hello"},
        {"Fix.Caption := 65; print Fix.Caption;", "A"},
        {"Fix.WideCaption := 'wide'; print Fix.WideCaption;", "wide"},
        {"Fix.Partner.Caption := 'pal'; print Fix.Partner.Caption;", "pal"},
        {"Fix.Partner := Fix.Kid; print Fix.Partner.Name;", "Kid"},
        {"Fix.Big := 5000000000; print Fix.Big;", "5000000000"},
        {"Fix.Left := 3; Fix.Top := 4; print Fix.Left; print Fix.Top;", "34"},
        {"print Fix.Kid.Name;", "Kid"},
        {"print Fix.Twice(21);", "42"},
        // Inside a with block on the published object its members are bare names.
        {"with Fix do Caption := 'with'; print Fix.Caption;", "with"},
        {"with Fix do begin Count := 5; print Count + 1; end;", "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunPascalProgram(std::string("begin\n  ") + c.Statements + "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    // The host sees what the scripts stored.
    EXPECT_EQ(f.fix.Big, 5000000000LL);
    // These values come from the last case that wrote each property, which again depends on the
    // order of the list above.
    EXPECT_EQ(f.fix.GetCoord(0), 3);
    EXPECT_EQ(f.fix.GetCoord(1), 4);
    EXPECT_EQ(f.fix.Letter, 'B');
    EXPECT_EQ(f.fix.WideCaption, u"wide");
    EXPECT_EQ(f.fix.Partner, &f.kid);
}

TEST(PublishedPrograms, SetsAndVariantArraysOfPublishedProperties)
{
    TPublishedFixture f;
    f.fix.Moods = TKpMoods{kmBusy, kmTired};
    // The bounds 0 and 2 give three elements. Only the middle one is filled, so Fix.Data[1] must
    // use the array's own index to print second.
    f.fix.Data = VarArrayCreate({0, 2}, varVariant);
    VarArrayPut(f.fix.Data, Variant(std::string("second")), {1});
    // The script never interprets the set: it carries Moods into a Variant and back, and the bits
    // must survive the round trip. Data then changes from an array to a plain string, which a
    // Variant property has to accept.
    const TPascalRun run = RunPascalProgram("var m: Variant;\nbegin\n  print Fix.Data[1];\n  m := Fix.Moods;\n"
                                            "  Fix.Moods := m;\n  Fix.Data := 'plain';\n  print Fix.Data;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "secondplain");
    EXPECT_EQ(f.fix.Moods.Bits(), (TKpMoods{kmBusy, kmTired}.Bits()));
}

TEST(PublishedPrograms, WritesThatCannotBeStoredFailWithTheirMessages)
{
    TPublishedFixture f;
    const struct {
        const char* Statements;
        std::function<void(TKrellBaseScripter&)> Prepare;
        const char* Error;
    } cases[] = {
        {"Fix.Count := 'many';", nullptr, "Could not convert variant of type (String) into type (Integer) @2"},
        {"print Fix.Nothing;", nullptr, "Property \"Nothing\" not found @2"},
        {"print Fix.Caption;", [](TKrellBaseScripter& s) { s.HiddenMembers.emplace_back("tkpfixture", "CAPTION"); },
         "Property \"Caption\" not found in class TKpFixture @2"},
        {"Fix.Caption := 'x';", [](TKrellBaseScripter& s) { s.HiddenClasses.emplace_back("TKpFixture"); },
         "Property \"Caption\" not found in class \"TKpFixture\" @2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunPascalProgram(std::string("begin\n  ") + c.Statements + "\nend.", c.Prepare);
        EXPECT_EQ(run.Error, c.Error);
    }
    // A failed or refused write must leave the property as it was, so both still hold their
    // starting values.
    EXPECT_EQ(f.fix.Count, 0);
    EXPECT_EQ(f.fix.Caption, "");
}

// Works below the level of a script: it builds member references in the symbol table by hand and
// reads and writes through them, as a running program would with a.b.
TEST(PublishedPrograms, MemberReferencesReadAndWriteWhatTheWrappedInstancePublishes)
{
    TPublishedFixture f;
    TKrellBaseScripter s;
    s.ResetAll();
    TKrellScriptObject* wrapper = HostInstanceToScriptObject(&f.fix, &s, true);
    ASSERT_NE(wrapper, nullptr);
    TKrellSymbolTable& st = *s.SymbolTable;
    // Each call appends a new reference made of the wrapper, as a Variant, and the index of the
    // member's name. The member is looked up when the reference is read or written, so a name that
    // does not exist can be appended without an error.
    auto ref = [&](const char* name) { return st.AppendRef(ScriptObjectToVariant(wrapper), NameIndexOf(name, s), 0); };
    st.SetValue(ref("Caption"), Variant(std::string("by ref")));
    EXPECT_EQ(f.fix.Caption, "by ref");
    Variant v;
    // Asks for the name in lower case and gets the value stored under Caption, so the lookup
    // ignores case.
    st.GetValue(ref("caption"), v);
    EXPECT_EQ(v.AsString(), "by ref");
    st.GetValue(ref("Kid"), v);
    // An owned child comes back as a script object. Its instance is compared by address, which
    // shows that it wraps the real kid and not a copy.
    EXPECT_EQ(FindLiveScriptObject(v)->GetInstance(), &f.kid);
    // Returns the message of the exception, or an empty string if none was thrown, so a call that
    // wrongly succeeds fails the comparison. The messages carry no line here because no program is
    // running.
    auto error = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return {};
    };
    EXPECT_EQ(error([&] { st.GetValue(ref("Nope"), v); }), "Property \"Nope\" not found");
    s.HiddenMembers.emplace_back("TKpFixture", "Count");
    // A second script object of the same class record, tied to the same instance by hand, is used
    // to check the hidden member; the wrapper above already existed when Count was hidden.
    TKrellScriptObject* hidden = CreateInstance(wrapper->ClassRec, {});
    hidden->SetInstance(&f.fix);
    EXPECT_EQ(error([&] {
                  st.SetValue(st.AppendRef(ScriptObjectToVariant(hidden), NameIndexOf("Count", s), 0), Variant(1));
              }),
              "Property \"Count\" not found in class \"TKpFixture\"");
}

// A host class whose members are registered definitions: the indexed property Item (getter and setter routines),
// Fixed with a getter only.
class TKpHost : public TComponent {
    VX_CLASS(TKpHost, TComponent)
public:
    using TComponent::TComponent;
    // A log of the accessor calls in order, with their arguments as text, so the test can tell
    // whether a setter really ran.
    std::vector<std::string> Calls;
};

// Gives null when the routine was called for an object of another class. The accessors below use
// the result without testing it, so they must be registered for TKpHost alone.
TKpHost* HostOf(TKrellMethodBody& body)
{
    return dynamic_cast<TKpHost*>(body.GetSelf());
}

void KpGetItem(TKrellMethodBody& body)
{
    // The answer is always 100, whatever was stored. Reading Item[4] as 100 therefore shows that
    // the value came from this routine.
    HostOf(body)->Calls.push_back("get " + body.GetParam(0)->GetAsString());
    body.Result.SetAsVariant(Variant(100));
}

void KpSetItem(TKrellMethodBody& body)
{
    // Parameter 0 is the index and parameter 1 the new value, so Item[3] := 7 logs "set 3 7".
    HostOf(body)->Calls.push_back("set " + body.GetParam(0)->GetAsString() + " " + body.GetParam(1)->GetAsString());
}

void KpGetFixed(TKrellMethodBody& body)
{
    body.Result.SetAsVariant(Variant(9));
}

TEST(PublishedPrograms, HostPropertiesAreWrittenThroughTheirSetters)
{
    TKrellDefinitionList& list = *GlobalDefinitionList;
    auto* c = static_cast<TKrellClassDefinition*>(list.GetRecordByIndex(RegisterClassType(TKpHost::StaticClass())));
    // The definitions stay in the global list after the test. Looking for Item first keeps a
    // repeated run in the same process from adding the routines and properties again.
    if (list.FindPropertyDef("TKpHost", "Item") == nullptr) {
        // The number after the routine is its parameter count: the getter takes the index, and the
        // setter takes the index and the value.
        TKrellMethodDefinition* get = list.AddStdRoutine("_GetItem", KpGetItem, 1, c, true);
        TKrellMethodDefinition* set = list.AddStdRoutine("_SetItem", KpSetItem, 2, c, true);
        RegisterPropertyByName(c->Index, get, set, "Item", "Integer");
        // A null setter makes the property read-only. A script that assigns to Fixed fails with an
        // error at run time, after the earlier statements have done their work.
        RegisterPropertyByName(c->Index, list.AddStdRoutine("_GetFixed", KpGetFixed, 0, c, true), nullptr, "Fixed",
                               "Integer");
    }
    TKpHost host(nullptr);
    list.AddObject("Host", &host, nullptr, nullptr);
    const TPascalRun run = RunPascalProgram("begin\n  Host.Item[3] := 7;\n  print Host.Item[4];\n  print Host.Fixed;\n"
                                            "  Host.Fixed := 1;\nend.");
    // Removed right after the run, while host still exists, so the list never refers to a
    // destroyed local object.
    list.RemoveDef("Host", dkObject, nullptr, nullptr);
    // The setter receives the index, then the value.
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"set 3 7", "get 4"}));
    EXPECT_EQ(run.Printed, "1009");
    EXPECT_EQ(run.Error, "Cannot write read-only property Fixed @5");
}

// A host class that serves any member name through its read and write handlers.
class TKpBag : public TComponent {
    VX_CLASS(TKpBag, TComponent)
public:
    using TComponent::TComponent;
    std::map<std::string, Variant> Values;
    std::vector<std::string> Calls;
};

// The handlers' own definitions, which other scripters' threads share: their names never change during a call.
const TKrellClassDefinition* KpBagClass = nullptr;
// Filled by both handlers with the names of their two definitions, joined by a bar, at the moment
// of the call.
std::vector<std::string> KpHandlerNamesSeen;

void KpBagRead(TKrellMethodBody& body)
{
    KpHandlerNamesSeen.push_back(KpBagClass->ReadHandler->Name + "|" + KpBagClass->WriteHandler->Name);
    auto* bag = dynamic_cast<TKpBag*>(body.GetSelf());
    // body.Name carries the member the script asked for, such as Colour, while the shared
    // definition keeps its own name. A plain read comes with no parameters, hence "get Colour/0".
    bag->Calls.push_back("get " + body.Name + "/" + std::to_string(body.ParamCount));
    // Indexing the map with a name that was never written adds an empty Variant for it, so an
    // unknown member reads as empty and does not fail.
    body.Result.SetAsVariant(bag->Values[body.Name]);
}

void KpBagWrite(TKrellMethodBody& body)
{
    KpHandlerNamesSeen.push_back(KpBagClass->ReadHandler->Name + "|" + KpBagClass->WriteHandler->Name);
    auto* bag = dynamic_cast<TKpBag*>(body.GetSelf());
    bag->Calls.push_back("put " + body.Name + "/" + std::to_string(body.ParamCount));
    // The value is the last parameter. In a plain assignment there is one parameter, so it is
    // number 0; any index would come before it.
    bag->Values[body.Name] = *body.GetParam(body.ParamCount - 1)->Value;
}

TEST(PublishedPrograms, MemberHandlersServeTheNamesAClassDoesNotDeclare)
{
    TKrellDefinitionList& list = *GlobalDefinitionList;
    // The class definition stays registered between runs, so an existing one is reused and the
    // handlers are attached just once.
    TKrellClassDefinition* c = list.FindClassDef("TKpBag");
    if (c == nullptr)
        c = list.AddClassEx(TKpBag::StaticClass(), nullptr, ckClass, KpBagRead, KpBagWrite);
    // Must be set before the program runs, because both handlers read their definitions through
    // this pointer.
    KpBagClass = c;
    // The list is global, so entries from an earlier run are dropped; otherwise the check for
    // exactly four entries would fail.
    KpHandlerNamesSeen.clear();
    TKpBag bag(nullptr);
    bag.SetName("Sack");
    list.AddObject("Bag", &bag, nullptr, nullptr);
    // Colour and Size exist nowhere as declarations and go through the handlers, one write and one
    // read each. Bag.Size + 1 gives 4, so the number stored came back as a number. Name is
    // published by the component and leaves no entry in Calls.
    const TPascalRun run = RunPascalProgram("begin\n  Bag.Colour := 'red';\n  print Bag.Colour;\n  Bag.Size := 3;\n"
                                            "  print Bag.Size + 1;\n  print Bag.Name;\nend.");
    list.RemoveDef("Bag", dkObject, nullptr, nullptr);
    EXPECT_EQ(run.Error, "");
    // A published member is still the instance's own.
    EXPECT_EQ(run.Printed, "red4Sack");
    EXPECT_EQ(bag.Calls, (std::vector<std::string>{"put Colour/1", "get Colour/0", "put Size/1", "get Size/0"}));
    // Each handler keeps its own name, during the calls too.
    EXPECT_EQ(KpHandlerNamesSeen, std::vector<std::string>(4, "|"));
    // Checked once more after the run, so the handlers' definitions were not left with the name of
    // the last member served.
    EXPECT_EQ(c->ReadHandler->Name, "");
    EXPECT_EQ(c->WriteHandler->Name, "");
}

} // namespace
} // namespace vx
