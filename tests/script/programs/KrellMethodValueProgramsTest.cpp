// Programs that hand their routines to host routines as method values: registered (not published) event properties
// and method-typed parameters, fired by the host afterwards.
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRegistration.h"
#include "script/machine/KrellEventHandlers.h"
#include "script/programs/KrellProgramRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {

VX_EVENT_TYPE(TMvPairEvent, void(TObject* Sender, int32_t A))
VX_EVENT_TYPE(TMvQueryEvent, void(TObject* Sender, bool& Accept, std::string& Text))
VX_EVENT_TYPE(TMvNameEvent, std::string(TObject* Sender, int32_t A))
VX_EVENT_TYPE(TMvAskEvent, bool(int32_t A))

// A function event whose result is a class that only the definitions know: its type information names the class,
// which has none of its own.
struct TMvMakeEvent : TEventOf<TObject*(int32_t A)> {
    using TEventOf::TEventOf;
    static const TTypeInfo* EventTypeInfo()
    {
        static const TTypeInfo* info = [] {
            auto t = std::make_unique<TTypeInfo>();
            t->Kind = tkMethod;
            t->Name = "TMvMakeEvent";
            TParamInfo a;
            a.Name = "A";
            a.TypeName = "Integer";
            t->Params = {a};
            t->MethodKind = mkFunction;
            t->ResultType = "TMvSource";
            return RegisterTypeInfo(std::move(t));
        }();
        return info;
    }
};

namespace {

// Publishes nothing: scripts reach its events only through the registered accessors below.
class TMvSource : public TComponent {
    VX_CLASS(TMvSource, TComponent)
public:
    using TComponent::TComponent;
    // Calls proc at once for 1, 2, 3.
    void EachValue(TMvPairEvent proc)
    {
        for (int32_t i = 1; i <= 3; ++i)
            proc(this, i);
    }
    // Keeps every proc given, in order.
    void KeepAll(TMvPairEvent proc) { KeptAll.push_back(proc); }
    std::vector<TMvPairEvent> KeptAll;
    // What make gives for 7.
    TObject* Made(TMvMakeEvent make) { return make(7); }
    // Keeps proc for later, as a change event handed to a constructor is kept.
    void Keep(TMvPairEvent proc) { Kept = proc; }
    // The values 1 .. 4 the function accepts, as digits.
    std::string Accepted(TMvAskEvent ask)
    {
        std::string digits;
        for (int32_t i = 1; i <= 4; ++i)
            if (ask(i))
                digits += std::to_string(i);
        return digits;
    }

    TMvPairEvent OnPair;
    TMvPairEvent OnOther;
    TMvQueryEvent OnQuery;
    TMvNameEvent OnName;
    TMvPairEvent Kept;
};

TMvPairEvent GetOnPair(TKrellSelf<TMvSource> self)
{
    return self->OnPair;
}
void SetOnPair(TKrellSelf<TMvSource> self, const TMvPairEvent& value)
{
    self->OnPair = value;
}
TMvPairEvent GetOnOther(TKrellSelf<TMvSource> self)
{
    return self->OnOther;
}
void SetOnOther(TKrellSelf<TMvSource> self, const TMvPairEvent& value)
{
    self->OnOther = value;
}
TMvQueryEvent GetOnQuery(TKrellSelf<TMvSource> self)
{
    return self->OnQuery;
}
void SetOnQuery(TKrellSelf<TMvSource> self, const TMvQueryEvent& value)
{
    self->OnQuery = value;
}
TMvNameEvent GetOnName(TKrellSelf<TMvSource> self)
{
    return self->OnName;
}
void SetOnName(TKrellSelf<TMvSource> self, const TMvNameEvent& value)
{
    self->OnName = value;
}
void RegisterMethodValueFixture()
{
    if (GlobalDefinitionList->FindClassDefByRef(TMvSource::StaticClass()) != nullptr)
        return;
    RegisterRTTIType(TMvPairEvent::EventTypeInfo());
    RegisterRTTIType(TMvQueryEvent::EventTypeInfo());
    RegisterRTTIType(TMvNameEvent::EventTypeInfo());
    RegisterRTTIType(TMvAskEvent::EventTypeInfo());
    RegisterRTTIType(TMvMakeEvent::EventTypeInfo());
    const int32_t c = RegisterClassType(TMvSource::StaticClass());
    RegisterMethod(c, "procedure EachValue(Proc: TMvPairEvent);", KrellNative<&TMvSource::EachValue>());
    RegisterMethod(c, "function Made(Make: TMvMakeEvent): TObject;", KrellNative<&TMvSource::Made>());
    RegisterMethod(c, "procedure KeepAll(Proc: TMvPairEvent);", KrellNative<&TMvSource::KeepAll>());
    RegisterMethod(c, "procedure Keep(Proc: TMvPairEvent);", KrellNative<&TMvSource::Keep>());
    RegisterMethod(c, "function Accepted(Ask: TMvAskEvent): String;", KrellNative<&TMvSource::Accepted>());
    RegisterPropertyByName(c, RegisterFakeMethod(c, "function _GetOnName:TMvNameEvent;", KrellNative<&GetOnName>()),
                           RegisterFakeMethod(c, "procedure _SetOnName(Val:TMvNameEvent);", KrellNative<&SetOnName>()),
                           "OnName", "TMvNameEvent");
    RegisterPropertyByName(c, RegisterFakeMethod(c, "function _GetOnPair:TMvPairEvent;", KrellNative<&GetOnPair>()),
                           RegisterFakeMethod(c, "procedure _SetOnPair(Val:TMvPairEvent);", KrellNative<&SetOnPair>()),
                           "OnPair", "TMvPairEvent");
    RegisterPropertyByName(
        c, RegisterFakeMethod(c, "function _GetOnOther:TMvPairEvent;", KrellNative<&GetOnOther>()),
        RegisterFakeMethod(c, "procedure _SetOnOther(Val:TMvPairEvent);", KrellNative<&SetOnOther>()), "OnOther",
        "TMvPairEvent");
    RegisterPropertyByName(
        c, RegisterFakeMethod(c, "function _GetOnQuery:TMvQueryEvent;", KrellNative<&GetOnQuery>()),
        RegisterFakeMethod(c, "procedure _SetOnQuery(Val:TMvQueryEvent);", KrellNative<&SetOnQuery>()), "OnQuery",
        "TMvQueryEvent");
}

struct TMvFixture {
    TMvFixture()
    {
        RegisterMethodValueFixture();
        source->SetName("Src");
        GlobalDefinitionList->AddObject("Src", source.get(), nullptr, nullptr);
    }
    ~TMvFixture() { GlobalDefinitionList->RemoveDef("Src", dkObject, nullptr, nullptr); }
    std::unique_ptr<TMvSource> source = std::make_unique<TMvSource>(nullptr);
};

const char* const PairRoutines = "procedure Pair(Sender: TObject; A: Integer); begin print 'p' + IntToStr(A); end;\n"
                                 "procedure Other(Sender: TObject; A: Integer); begin print 'o' + IntToStr(A); end;\n";

} // namespace

TEST(MethodValuePrograms, AnEventPropertyCallsTheScriptRoutineWithTheHostsArguments)
{
    TMvFixture f;
    TMvSource& src = *f.source;
    const TPascalRun run =
        RunPascalProgram(std::string(PairRoutines) +
                             "procedure Query(Sender: TObject; var Accept: Boolean; var Text: String);\n"
                             "begin print Sender.Name + ':' + Text; Accept := not Accept; Text := Text + '!'; end;\n"
                             "begin Src.OnPair := Pair; Src.OnQuery := Query;\n"
                             // Reading the property back gives the routine assigned: here it goes on to a second event.
                             "  Src.OnOther := Src.OnPair; print ';'; end.",
                         nullptr, [&](TKrellBaseScripter& s) {
                             src.OnPair(&src, 7);
                             src.OnOther(&src, 8);
                             bool accept = false;
                             std::string text = "q";
                             src.OnQuery(&src, accept, text);
                             EXPECT_TRUE(accept);
                             EXPECT_EQ(text, "q!");
                             EXPECT_EQ(KrellEventHandlers(s).Count(), 3);
                         });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, ";p7p8Src:q");
}

// A function event answers the host with what the routine returns, through a property and through a parameter.
TEST(MethodValuePrograms, AFunctionEventGivesTheRoutinesResultToTheHost)
{
    TMvFixture f;
    TMvSource& src = *f.source;
    std::string named;
    const TPascalRun run = RunPascalProgram(
        "function Named(Sender: TObject; A: Integer): String; begin Result := Sender.Name + IntToStr(A * 3); end;\n"
        "function Even(A: Integer): Boolean; begin Result := A mod 2 = 0; end;\n"
        "begin Src.OnName := Named; print Src.Accepted(Even); end.",
        nullptr, [&](TKrellBaseScripter&) { named = src.OnName(&src, 14); });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "24");
    EXPECT_EQ(named, "Src42");
}

// The result's class has no type information of its own: the object the routine returns still reaches the host,
// and one of another class is refused.
TEST(MethodValuePrograms, AFunctionEventGivesAClassOnlyTheDefinitionsKnow)
{
    ASSERT_EQ(FindTypeInfo("TMvSource"), nullptr);
    TMvFixture f;
    TPascalRun run = RunPascalProgram("function Make(A: Integer): TMvSource; begin if A = 7 then Result := Src; end;\n"
                                      "begin print Src.Made(Make) = Src; end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "true");
    TComponent plain(nullptr);
    GlobalDefinitionList->AddObject("Plain", &plain, nullptr, nullptr);
    run = RunPascalProgram("function Make(A: Integer): TMvSource; begin Result := Plain; end;\n"
                           "begin print Src.Made(Make) = nil; end.");
    GlobalDefinitionList->RemoveDef("Plain", dkObject, nullptr, nullptr);
    EXPECT_NE(run.Error.find("Incompatible types"), std::string::npos) << run.Error;
}

TEST(MethodValuePrograms, NilAndReassignmentLeaveOneHandlerOrNone)
{
    TMvFixture f;
    TMvSource& src = *f.source;
    const TPascalRun run = RunPascalProgram(
        std::string(PairRoutines) + "var i: Integer;\n"
                                    "begin for i := 1 to 5 do Src.OnPair := Pair; Src.OnPair := Other;\n"
                                    "  Src.OnOther := Pair; Src.OnOther := nil; print Src.OnOther = nil; end.",
        nullptr, [&](TKrellBaseScripter& s) {
            EXPECT_EQ(KrellEventHandlers(s).Count(), 1);
            EXPECT_FALSE(src.OnOther.Assigned());
            src.OnPair(&src, 3);
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "trueo3");
}

TEST(MethodValuePrograms, AMethodTypedParameterCallsBack)
{
    TMvFixture f;
    TMvSource& src = *f.source;
    const TPascalRun run = RunPascalProgram(
        std::string(PairRoutines) + "var i: Integer;\n"
                                    "begin Src.EachValue(Pair); for i := 1 to 50 do Src.Keep(Other); print ';'; end.",
        nullptr, [&](TKrellBaseScripter& s) {
            // Passed again and again, the routine keeps one handler.
            EXPECT_EQ(KrellEventHandlers(s).Count(), 2);
            src.Kept(&src, 9);
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "p1p2p3;o9");
    // The scripter is gone: its handlers with it. The host still holds the kept method value, which calls nothing.
    EXPECT_FALSE(src.OnPair.Assigned());
    src.Kept(&src, 10);
}

TEST(MethodValuePrograms, AMethodOfAScriptObjectRunsOnItUntilTheObjectEnds)
{
    TMvFixture f;
    TMvSource& src = *f.source;
    std::string printedBefore;
    const TPascalRun run = RunPascalProgram(
        "type\n  TCounter = class\n    Hits: Integer;\n    procedure Hit(Sender: TObject; A: Integer);\n"
        "    procedure Hook;\n  end;\n"
        "procedure TCounter.Hit(Sender: TObject; A: Integer); begin Hits := Hits + A; print 'hits' + IntToStr(Hits); "
        "end;\n"
        "procedure TCounter.Hook; begin Src.OnPair := Hit; end;\n"
        "var c, d: TCounter;\n"
        "begin c := TCounter.Create; d := TCounter.Create; c.Hook; c.Hit(nil, 100); d.Hook; d.Free; end.",
        nullptr, [&](TKrellBaseScripter& s) {
            // d hooked the event last and is freed: the firing calls nothing and takes its handler off the host.
            src.OnPair(&src, 1);
            EXPECT_FALSE(src.OnPair.Assigned());
            EXPECT_EQ(KrellEventHandlers(s).Count(), 0);
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "hits100");
}

TEST(MethodValuePrograms, TheHandlerLeavesTheHostWhenTheScripterEnds)
{
    TMvFixture f;
    TMvSource& src = *f.source;
    const TPascalRun run = RunPascalProgram(std::string(PairRoutines) + "begin Src.OnPair := Pair; end.", nullptr,
                                            [&](TKrellBaseScripter&) { EXPECT_TRUE(src.OnPair.Assigned()); });
    EXPECT_EQ(run.Error, "");
    EXPECT_FALSE(src.OnPair.Assigned());
}

// A copy the host kept of the event's value, fired again once its handler has gone with the scripter, calls
// nothing, also right after a firing that reached the handler.
TEST(MethodValuePrograms, AKeptCopyOfAnEventCallsNothingOnceItsHandlerWent)
{
    TMvFixture f;
    TMvSource& src = *f.source;
    TMvPairEvent kept;
    const TPascalRun run = RunPascalProgram(std::string(PairRoutines) + "begin Src.OnPair := Pair; end.", nullptr,
                                            [&](TKrellBaseScripter&) {
                                                kept = src.OnPair;
                                                kept(&src, 1);
                                                kept(&src, 2);
                                            });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "p1p2");
    ASSERT_TRUE(kept.Assigned());
    EXPECT_FALSE(ReachesLiveScriptHandler(kept));
    kept(&src, 3);
}

TEST(MethodValuePrograms, AHostObjectFreedFirstDropsItsHandler)
{
    TMvFixture f;
    auto* second = new TMvSource(nullptr);
    GlobalDefinitionList->AddObject("Src2", second, nullptr, nullptr);
    const TPascalRun run =
        RunPascalProgram(std::string(PairRoutines) + "begin Src2.OnPair := Other; Src.OnPair := Pair; end.", nullptr,
                         [&](TKrellBaseScripter& s) {
                             second->OnPair(second, 4);
                             // Freed while the scripter lives: the scripter's end must not reach into it.
                             delete second;
                             EXPECT_EQ(KrellEventHandlers(s).Count(), 2);
                         });
    GlobalDefinitionList->RemoveDef("Src2", dkObject, nullptr, nullptr);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "o4");
    EXPECT_FALSE(f.source->OnPair.Assigned());
}

TEST(MethodValuePrograms, ValuesThatAreNoRoutineAreRefused)
{
    TMvFixture f;
    for (const char* statement : {"Src.OnPair := 5;", "Src.EachValue('Pair');", "Src.OnPair := Src;"}) {
        SCOPED_TRACE(statement);
        const TPascalRun run = RunPascalProgram(std::string(PairRoutines) + "begin " + statement + " end.");
        EXPECT_NE(run.Error.find("Incompatible types"), std::string::npos) << run.Error << "/" << run.Printed;
        EXPECT_FALSE(f.source->OnPair.Assigned());
    }
}

} // namespace vx

namespace vx {

TEST(MethodValuePrograms, AParameterHandlerOfAFreedObjectIsNotReusedForTheNextObject)
{
    TMvFixture f;
    TMvSource& src = *f.source;
    // c's handler stays behind when c is freed; d, of the same class, is most often made at c's address and must
    // get a handler that runs on d.
    const TPascalRun run = RunPascalProgram(
        "type\n  TCounter = class\n    Tag: Integer;\n    procedure Hit(Sender: TObject; A: Integer);\n"
        "    procedure Hook;\n  end;\n"
        "procedure TCounter.Hit(Sender: TObject; A: Integer); begin print 't' + IntToStr(Tag) + ':' + IntToStr(A); "
        "end;\n"
        "procedure TCounter.Hook; begin Src.Keep(Hit); end;\n"
        "var c: TCounter; i: Integer;\n"
        "begin for i := 1 to 3 do begin c := TCounter.Create; c.Tag := i; c.Hook; c.Free; end;\n"
        "  c := TCounter.Create; c.Tag := 9; c.Hook; end.",
        nullptr, [&](TKrellBaseScripter&) { src.Kept(&src, 5); });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "t9:5");
}

} // namespace vx

namespace vx {

// Each method value the host keeps reaches only the handler it was made for: the handler of a freed receiver goes
// when the next receiver at its address hooks in, and the one made in its place (most often where it was) does not
// answer for the old value.
TEST(MethodValuePrograms, AKeptMethodValueReachesNoHandlerMadeAfterItsOwnWent)
{
    TMvFixture f;
    TMvSource& src = *f.source;
    const TPascalRun run = RunPascalProgram(
        "type\n  TCounter = class\n    Tag: Integer;\n    procedure Hit(Sender: TObject; A: Integer);\n"
        "    procedure Hook;\n  end;\n"
        "procedure TCounter.Hit(Sender: TObject; A: Integer); begin print IntToStr(Tag) + ':' + IntToStr(A); end;\n"
        "procedure TCounter.Hook; begin Src.KeepAll(Hit); end;\n"
        "var c: TCounter; i: Integer;\n"
        "begin for i := 1 to 3 do begin c := TCounter.Create; c.Tag := i; c.Hook; if i < 3 then c.Free; end; end.",
        nullptr, [&](TKrellBaseScripter&) {
            ASSERT_EQ(src.KeptAll.size(), 3u);
            for (size_t i = 0; i < src.KeptAll.size(); ++i)
                src.KeptAll[i](&src, static_cast<int32_t>(i));
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "3:2");
}

// Receivers made and freed while others stay alive take fresh addresses: the handlers of the freed ones are dropped
// as they pile up, and the host's kept method value still reaches the last receiver.
TEST(MethodValuePrograms, ParameterHandlersOfFreedReceiversDoNotPileUp)
{
    TMvFixture f;
    TMvSource& src = *f.source;
    const TPascalRun run = RunPascalProgram(
        "type\n  TCounter = class\n    Tag: Integer;\n    procedure Hit(Sender: TObject; A: Integer);\n"
        "    procedure Hook;\n  end;\n"
        "procedure TCounter.Hit(Sender: TObject; A: Integer); begin print IntToStr(Tag) + ':' + IntToStr(A); end;\n"
        "procedure TCounter.Hook; begin Src.Keep(Hit); end;\n"
        "var kept: array[1..300] of TCounter; c: TCounter; i: Integer;\n"
        "begin for i := 1 to 300 do begin kept[i] := TCounter.Create; c := TCounter.Create; c.Tag := i; c.Hook;\n"
        "    if i < 300 then c.Free; end; end.",
        nullptr, [&](TKrellBaseScripter& s) {
            EXPECT_LE(KrellEventHandlers(s).Count(), 32);
            src.Kept(&src, 4);
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "300:4");
}

// A routine that fails at one firing shows its error once, through the scripter's error display, and the host's
// call returns normally: the host goes on firing, a later firing runs in full and a function event's result still
// reaches the host (an error held from an earlier firing was shown again at each later one and took their results).
TEST(MethodValuePrograms, AFailingHandlerIsShownOnceAndTheHostGoesOn)
{
    TMvFixture f;
    TMvSource& src = *f.source;
    int shown = 0;
    std::string named;
    const TPascalRun run = RunPascalProgram(
        "procedure Boom(Sender: TObject; A: Integer);\n"
        "begin print 'b' + IntToStr(A); if A = 2 then A := A div (A - 2); print 'a'; end;\n"
        "function Named(Sender: TObject; A: Integer): String; begin Result := Sender.Name + IntToStr(A * 3); end;\n"
        "begin Src.EachValue(Boom); print ';'; Src.Keep(Boom); Src.OnName := Named; end.",
        [&](TKrellBaseScripter& s) {
            s.OnShowError = [&, shownBefore = s.OnShowError](TObject* sender) {
                ++shown;
                shownBefore(sender);
            };
        },
        [&](TKrellBaseScripter&) {
            EXPECT_EQ(shown, 1);
            EXPECT_NO_THROW(src.Kept(&src, 2));
            EXPECT_EQ(shown, 2);
            src.Kept(&src, 5);
            named = src.OnName(&src, 14);
            EXPECT_EQ(shown, 2);
        });
    EXPECT_EQ(run.Error, "Division by zero @2");
    EXPECT_EQ(run.Printed, "b1ab2b3a;b2b5a");
    EXPECT_EQ(named, "Src42");
}

} // namespace vx
