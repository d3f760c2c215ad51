// Programs that hook their routines to the published events of a host component, which the host then fires.
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellEventHandlers.h"
#include "script/programs/KrellProgramRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace vx {

// These tests hook script routines to the published events of a host component and then fire those
// events from C++. A fixture registers the component under the name Src, the program's main
// statements assign routines to its events, and a callback fires them after the main statements
// while the scripter still exists. What the script printed, what came back through var parameters,
// the host's log and the handler count are then compared with expected values. Two unpublished
// hooks let a test run host code in the middle of a firing. An earlier handler of the host's must
// be set before the program runs.
enum THeColour { hcRed, hcGreen, hcBlue };
// The script sees these names, not the ordinals: a set passed to an event prints as hcRed or
// hcBlue.
VX_ENUM_TYPE(THeColour, "hcRed", "hcGreen", "hcBlue")
using THeColours = TSet<THeColour>;
VX_SET_TYPE(THeColours, THeColour)

struct THePoint {
    // The fields sit at byte offsets 0 and 4, which the fixture repeats by hand when it registers
    // the record. A changed field here needs the same change there.
    int32_t X = 0;
    int32_t Y = 0;
};
VX_RECORD_TYPE(THePoint)

VX_EVENT_TYPE(THePairEvent, void(TObject* Sender, int32_t A))
VX_EVENT_TYPE(THeTripleEvent, void(TObject* Sender, int32_t A, int32_t B))
VX_EVENT_TYPE(THeTwelveEvent, void(int32_t A1, int32_t A2, int32_t A3, int32_t A4, int32_t A5, int32_t A6, int32_t A7,
                                   int32_t A8, int32_t A9, int32_t A10, int32_t A11, int32_t A12))
VX_EVENT_TYPE(THeThirteenEvent, void(int32_t A1, int32_t A2, int32_t A3, int32_t A4, int32_t A5, int32_t A6, int32_t A7,
                                     int32_t A8, int32_t A9, int32_t A10, int32_t A11, int32_t A12, int32_t A13))
VX_EVENT_TYPE(THeSetEvent, void(TObject* Sender, THeColours Colours))
VX_EVENT_TYPE(THeQueryEvent, void(TObject* Sender, bool& Accept, std::string& Text))
VX_EVENT_TYPE(THeCountEvent, void(TObject* Sender, uint8_t& Count))
VX_EVENT_TYPE(THePointEvent, void(TObject* Sender, THePoint Copy, THePoint& Place))
VX_EVENT_TYPE(THeMeasureEvent, void(TObject* Sender, double Length, int64_t Big, double& Out))

namespace {

// The host side of every test here. Its event fields are plain public members, so a test can fire
// them directly, while scripts reach them through the published names.
class THeSource : public TComponent {
    VX_CLASS(THeSource, TComponent)
public:
    using TComponent::TComponent;
    // A script can assign only what is published here. OnPoke and OnHostPair stay out, since they
    // are set by C++ alone.
    static void Publish(TPublisher& p)
    {
        p.Property("OnPair", &THeSource::OnPair);
        p.Property("OnTriple", &THeSource::OnTriple);
        p.Property("OnTwelve", &THeSource::OnTwelve);
        p.Property("OnThirteen", &THeSource::OnThirteen);
        p.Property("OnColours", &THeSource::OnColours);
        p.Property("OnQuery", &THeSource::OnQuery);
        p.Property("OnCount", &THeSource::OnCount);
        p.Property("OnPoint", &THeSource::OnPoint);
        p.Property("OnMeasure", &THeSource::OnMeasure);
        // Poke gives a script a way to run host code: the assignment Src.Poke := 1 calls SetPoke,
        // which calls OnPoke while the routine is still active.
        p.Property("Poke", &THeSource::GetPoke, &THeSource::SetPoke);
    }
    int32_t GetPoke() const { return 0; }
    void SetPoke(int32_t /*value*/)
    {
        // Calling an empty std::function throws, so a write to Poke without a hook does nothing.
        if (OnPoke)
            OnPoke();
    }
    // Stands for a handler the host had set before the script hooked the event. It logs before it
    // calls OnHostPair, so the entry is there even if the hook clears the handlers.
    void PreviousPair(TObject* /*sender*/, int32_t a)
    {
        Log += "host" + std::to_string(a) + ";";
        if (OnHostPair)
            OnHostPair();
    }
    // Logs the var parameters as they are on arrival, which shows whether the script routine has
    // already written them. It changes neither.
    void PreviousQuery(TObject* /*sender*/, bool& accept, std::string& text)
    {
        Log += std::string("host:") + (accept ? "1" : "0") + text + ";";
    }

    THePairEvent OnPair;
    THeTripleEvent OnTriple;
    THeTwelveEvent OnTwelve;
    THeThirteenEvent OnThirteen;
    THeSetEvent OnColours;
    THeQueryEvent OnQuery;
    THeCountEvent OnCount;
    THePointEvent OnPoint;
    THeMeasureEvent OnMeasure;
    std::string Log;
    std::function<void()> OnHostPair;
    std::function<void()> OnPoke;
};

// Ties the component's life to its global name. The constructor body runs after the member
// initializer, so the source exists by the time it is registered.
struct TEventFixture {
    TEventFixture()
    {
        // Once per global definition list (other tests start the engine afresh).
        RegisterClassType(THeSource::StaticClass());
        // The definition list is global and outlives one fixture, so the record is registered only
        // when its name is not found.
        if (GlobalDefinitionList->FindClassDef("THePoint") == nullptr) {
            // Eight bytes are the two 4-byte integers of THePoint.
            const int32_t point = RegisterRecordType("THePoint", 8);
            RegisterRecordTypeField(point, "X", "Integer", 0);
            RegisterRecordTypeField(point, "Y", "Integer", 4);
        }
        source->SetName("Src");
        // The list gets a plain pointer; the unique_ptr keeps ownership.
        GlobalDefinitionList->AddObject("Src", source.get(), nullptr, nullptr);
    }
    // Runs before the member is destroyed, so the name is gone before the object it points to.
    ~TEventFixture() { GlobalDefinitionList->RemoveDef("Src", dkObject, nullptr, nullptr); }
    // Held by pointer so that a test can free the host object early, before the scripter goes.
    std::unique_ptr<THeSource> source = std::make_unique<THeSource>(nullptr);
};

// Runs the program (its routines, then main statements that hook them) and fires events while the scripter lives.
TPascalRun RunHooked(const std::string& program, const std::function<void(TKrellBaseScripter&)>& fire,
                     const std::function<void(TKrellBaseScripter&)>& prepare = nullptr)
{
    // The order of the callbacks is swapped here: RunPascalProgram takes the one that runs before
    // the program first, then the one that runs after it.
    return RunPascalProgram(program, prepare, fire);
}

} // namespace

TEST(EventHandlerPrograms, ArgumentsReachTheRoutineByTheirTypes)
{
    TEventFixture f;
    THeSource& src = *f.source;
    const TPascalRun run = RunHooked(
        "procedure Pair(Sender: TObject; A: Integer); begin print 'pair' + IntToStr(A) + Sender.Name + ';'; end;\n"
        "procedure Triple(Sender: TObject; A, B: Integer); begin print IntToStr(A * 10 + B) + ';'; end;\n"
        "procedure Twelve(A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11, A12: Integer);\n"
        "begin print IntToStr(A1 + A12) + ';'; end;\n"
        "procedure Colours(Sender: TObject; C: Variant);\n"
        "var i: Integer; begin print IntToStr(VarArrayHighBound(C, 1)) + ':';\n"
        "  for i := 0 to VarArrayHighBound(C, 1) do print C[i] + ','; print ';'; end;\n"
        "begin\n  Src.OnPair := Pair; Src.OnTriple := Triple; Src.OnTwelve := Twelve; Src.OnColours := Colours;\n"
        "end.",
        [&](TKrellBaseScripter&) {
            // Sender arrives as a usable object: its Name gives Src after pair7.
            src.OnPair(&src, 7);
            src.OnTriple(&src, 3, 4);
            src.OnTwelve(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
            // The set arrives as an array of element names. Two elements give a high bound of 1,
            // then hcRed,hcBlue, is printed.
            src.OnColours(&src, THeColours{hcRed, hcBlue});
            // An empty set gives a high bound of -1, so the loop from 0 does not run and only -1:;
            // is printed.
            src.OnColours(&src, THeColours{});
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "pair7Src;34;13;1:hcRed,hcBlue,;-1:;");
}

// Twelve parameters are the limit, as the test above passes that many. Hooking the routine
// succeeds; the error comes when the event fires.
TEST(EventHandlerPrograms, ThirteenParametersAreRefused)
{
    TEventFixture f;
    THeSource& src = *f.source;
    std::string failure;
    RunHooked(
        "procedure T(A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11, A12, A13: Integer); begin print 'called'; end;\n"
        "begin Src.OnThirteen := T; end.",
        [&](TKrellBaseScripter&) {
            // Caught right at the firing, so the message is known to come from the event call and
            // not from the assignment in the script.
            try {
                src.OnThirteen(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
            } catch (const Exception& e) {
                failure = e.Message();
            }
        });
    EXPECT_EQ(failure, "Too many parameters in event call - scripter limitation");
}

TEST(EventHandlerPrograms, VarParametersAreWrittenBackByTheEventsTypes)
{
    TEventFixture f;
    THeSource& src = *f.source;
    bool accept = false;
    std::string text = "old";
    // One byte on the host's side, although the routine declares the parameter as Double.
    uint8_t count = 0;
    THePoint copy{1, 2};
    THePoint place{3, 4};
    double out = 0;
    const TPascalRun run = RunHooked(
        "procedure Query(Sender: TObject; var Accept: Boolean; var Text: String);\n"
        "begin Accept := true; Text := Text + '-new'; end;\n"
        // Declared Double, written as the event's byte.
        "procedure Count(Sender: TObject; var Count: Double); begin Count := 300; end;\n"
        "procedure Point(Sender: TObject; Copy: THePoint; var Place: THePoint);\n"
        "begin Copy.X := 100; Place.X := Place.X + Copy.Y; end;\n"
        // Floating-point and Int64 parameters arrive as numbers and go back as such.
        "procedure Measure(Sender: TObject; Len: Double; Big: Int64; var Total: Double);\n"
        "begin Total := Len * 2 + Big; print Total; end;\n"
        "begin Src.OnQuery := Query; Src.OnCount := Count; Src.OnPoint := Point; Src.OnMeasure := Measure; end.",
        [&](TKrellBaseScripter&) {
            src.OnQuery(&src, accept, text);
            src.OnCount(&src, count);
            src.OnPoint(&src, copy, place);
            // 1.25 * 2 + 2^40 is 1099511627778.5. The large term needs more than 32 bits and the
            // half needs a fraction, so narrowing either parameter would show.
            src.OnMeasure(&src, 1.25, int64_t(1) << 40, out);
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_TRUE(accept);
    // Looks at the stored byte itself: a true written as some other nonzero value, such as 255,
    // would fail here.
    EXPECT_EQ(reinterpret_cast<const uint8_t&>(accept), 1);
    EXPECT_EQ(text, "old-new");
    // 300 does not fit a byte and wraps to 44.
    EXPECT_EQ(count, 300 % 256);
    // The routine set Copy.X to 100, but Copy is passed by value, so the host's record keeps its
    // 1.
    EXPECT_EQ(copy.X, 1);
    // Place is a var record: 3 plus the 2 from Copy.Y is written back, while Y, which the routine
    // leaves alone, stays 4.
    EXPECT_EQ(place.X, 5);
    EXPECT_EQ(place.Y, 4);
    EXPECT_EQ(run.Printed, "1099511627778.5");
    EXPECT_EQ(out, 2.5 + 1099511627776.0);
}

// The mode says when the host's earlier handler runs relative to the script routine.
TEST(EventHandlerPrograms, PreviousHandlersRunBeforeOrAfter)
{
    for (const auto mode : {TKrellOverrideHandlerMode::Before, TKrellOverrideHandlerMode::After}) {
        // A new fixture for each mode, so the log starts empty and the event holds no handler from
        // the other pass.
        TEventFixture f;
        THeSource& src = *f.source;
        // Must be in place before the program runs, because hooking takes over whatever handler
        // the event holds at that time.
        src.OnQuery = MakeMethod<&THeSource::PreviousQuery>(&src);
        bool accept = false;
        std::string text = "t";
        RunHooked(
            "procedure Query(Sender: TObject; var Accept: Boolean; var Text: String);\n"
            "begin Accept := true; Text := 'script'; end;\n"
            "begin Src.OnQuery := Query; end.",
            [&](TKrellBaseScripter&) { src.OnQuery(&src, accept, text); },
            [&](TKrellBaseScripter& s) { s.OverrideHandlerMode = mode; });
        // Before, the host sees the caller's values, false and t; After, it sees what the script
        // wrote, true and script.
        EXPECT_EQ(src.Log, mode == TKrellOverrideHandlerMode::Before ? "host:0t;" : "host:1script;");
        EXPECT_EQ(text, "script");
    }
}

// Three separate cases, each with its own fixture and program: a closed gate and a host freed
// early, a gate closed by a breakpoint, and a handler removed by assigning nil.
TEST(EventHandlerPrograms, GateAndUnhookingAndFreedHosts)
{
    TEventFixture f;
    THeSource& src = *f.source;
    const TPascalRun run = RunHooked("procedure Pair(Sender: TObject; A: Integer); begin print IntToStr(A); end;\n"
                                     "begin Src.OnPair := Pair; end.",
                                     [&](TKrellBaseScripter& s) {
                                         // With the gate closed a firing is dropped, not queued:
                                         // the 1 never prints, even after the gate opens again.
                                         s.HandlerGateOpen = false;
                                         src.OnPair(&src, 1);
                                         s.HandlerGateOpen = true;
                                         src.OnPair(&src, 2);
                                         EXPECT_EQ(KrellEventHandlers(s).Count(), 1);
                                         // The host goes first; clearing the handlers later leaves the freed object
                                         // alone.
                                         f.source.reset();
                                         // From here on src refers to a freed object, so nothing
                                         // below may use it.
                                         KrellEventHandlers(s).Clear();
                                     });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "2");

    // A call that the debugger takes over closes the gate; a reset opens it.
    TEventFixture h;
    RunHooked("procedure Pair(Sender: TObject; A: Integer); begin print IntToStr(A); end;\n"
              "begin Src.OnPair := Pair; end.",
              [&](TKrellBaseScripter& s) {
                  std::string printed;
                  // Replaces the print handler, so that only output from the calls below is
                  // collected.
                  s.OnPrint = [&](TObject*, const std::string& t) { printed += t; };
                  s.RunHook = [](void*) {};
                  ASSERT_TRUE(s.AddBreakpoint("main", 1, "", 0));
                  // One entry for each parameter of Pair: Sender keeps its default value and A
                  // gets 0.
                  std::vector<TKrellCallParam> params(2);
                  params[1].Value = Variant(0);
                  Variant result;
                  s.CallRoutine(s.SymbolTable->LookUp("Pair", 0, true), Variant(), result, true, params);
                  EXPECT_FALSE(s.HandlerGateOpen);
                  // The gate is still closed, so this 3 must not print.
                  h.source->OnPair(h.source.get(), 3);
                  // Removed before the next firing, which would otherwise stop at the same place.
                  s.RemoveAllBreakpoints();
                  // Opens the gate but keeps the hook: the firing with 4 still reaches Pair
                  // without the program running again.
                  s.ResetRunData();
                  h.source->OnPair(h.source.get(), 4);
                  EXPECT_EQ(printed, "4");
              });

    TEventFixture g;
    RunHooked("procedure Pair(Sender: TObject; A: Integer); begin print IntToStr(A); end;\n"
              "begin Src.OnPair := Pair; Src.OnPair := nil; end.",
              [&](TKrellBaseScripter& s) {
                  // The event held no handler before the script's, so assigning nil leaves it
                  // empty, and the list drops its entry as well.
                  EXPECT_FALSE(g.source->OnPair.Assigned());
                  EXPECT_EQ(KrellEventHandlers(s).Count(), 0);
              });
}

// Hooking an event again replaces the scripter's handler: one handler, one call of the routine, and the host's own
// handler from before still the one called before it.
TEST(EventHandlerPrograms, HookingAgainReplacesTheHandler)
{
    TEventFixture f;
    THeSource& src = *f.source;
    src.OnPair = MakeMethod<&THeSource::PreviousPair>(&src);
    const TPascalRun run = RunHooked(
        "procedure Pair(Sender: TObject; A: Integer); begin print 'a' + IntToStr(A); end;\n"
        "procedure Other(Sender: TObject; A: Integer); begin print 'b' + IntToStr(A); end;\n"
        "var i: Integer;\nbegin for i := 1 to 3 do Src.OnPair := Pair; Src.OnPair := Other; end.",
        [&](TKrellBaseScripter& s) {
            // Four assignments ran, three of Pair and one of Other, and one handler is left.
            EXPECT_EQ(KrellEventHandlers(s).Count(), 1);
            src.OnPair(&src, 5);
        },
        [&](TKrellBaseScripter& s) { s.OverrideHandlerMode = TKrellOverrideHandlerMode::Before; });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "b5");
    // A single entry shows that the host's handler is called once per firing, however often the
    // script hooked the event.
    EXPECT_EQ(src.Log, "host5;");
}

// Covers a handler list emptied while one of its handlers is still on the C++ stack.
TEST(EventHandlerPrograms, HandlersClearedDuringTheirFiringCallNothingMore)
{
    for (const auto mode : {TKrellOverrideHandlerMode::Before, TKrellOverrideHandlerMode::After}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TEventFixture f;
        THeSource& src = *f.source;
        src.OnPair = MakeMethod<&THeSource::PreviousPair>(&src);
        const TPascalRun run = RunHooked(
            "procedure Pair(Sender: TObject; A: Integer); begin print 'script' + IntToStr(A) + ';'; end;\n"
            "begin Src.OnPair := Pair; end.",
            [&](TKrellBaseScripter& s) {
                // The host's own handler deletes every script event, as a time event may.
                src.OnHostPair = [&s] { KrellEventHandlers(s).Clear(); };
                src.OnPair(&src, 1);
                // Clearing leaves the event empty; the host's earlier handler is not put back.
                EXPECT_FALSE(src.OnPair.Assigned());
                EXPECT_EQ(KrellEventHandlers(s).Count(), 0);
                // The list frees the detached handler once its firing is over.
                KrellEventHandlers(s).Clear();
            },
            [&](TKrellBaseScripter& s) { s.OverrideHandlerMode = mode; });
        EXPECT_EQ(run.Error, "");
        // Before: the host went first and the script routine is not run; After: it ran before the host.
        EXPECT_EQ(run.Printed, mode == TKrellOverrideHandlerMode::Before ? "" : "script1;");
        EXPECT_EQ(src.Log, "host1;");
    }
}

// Each of the three resets must be refused both during the main statements and inside a handler
// fired after them, and the script must be able to carry on afterwards.
TEST(EventHandlerPrograms, HostCodeCannotResetARunningScripter)
{
    using TReset = void (TKrellBaseScripter::*)();
    // Pointers to members let one body test all three resets.
    for (const TReset reset :
         {&TKrellBaseScripter::ResetAll, &TKrellBaseScripter::ClearProgram, &TKrellBaseScripter::ResetRunData}) {
        TEventFixture f;
        THeSource& src = *f.source;
        std::string caught;
        const TPascalRun run = RunHooked(
            "procedure Pair(Sender: TObject; A: Integer);\n"
            "begin try Src.Poke := A; except print 'refused;'; end; print 'pair' + IntToStr(A) + ';'; end;\n"
            "var i: Integer;\n"
            "begin Src.OnPair := Pair; i := 5;\n"
            "  try Src.Poke := 1; except print 'main;'; end; print IntToStr(i) + ';'; end.",
            [&](TKrellBaseScripter&) {
                // After the run, a host event runs a routine whose host code tries to reset in turn.
                src.OnPair(&src, 2);
            },
            [&](TKrellBaseScripter& s) {
                // Notes the message and throws it on, so that the script's own try..except sees
                // the refusal too.
                src.OnPoke = [&s, &caught, reset] {
                    try {
                        (s.*reset)();
                    } catch (const Exception& e) {
                        caught = e.Message();
                        throw;
                    }
                };
            });
        EXPECT_EQ(run.Error, "");
        // The main statements print main; and then 5;, which shows that i kept its value through
        // the refused reset. The firing with 2 then prints refused; and pair2;.
        EXPECT_EQ(run.Printed, "main;5;refused;pair2;");
        EXPECT_EQ(caught, "Cannot reset the scripter while a script runs");
    }
}

TEST(EventHandlerPrograms, ARunEndedByAFailureLeavesNoActivationBehind)
{
    // The run and one handler call end in a runaway recursion; the handler calls around them recurse 2,000 deep,
    // which needs the value area and the call stack that the failed activations held.
    TEventFixture f;
    THeSource& src = *f.source;
    std::string shown;
    const TPascalRun run = RunHooked(
        "function Deep(n: Integer): Integer;\nvar q: Integer;\n"
        "begin q := n; if n = 0 then Result := 0 else Result := Deep(n - 1) + 1; end;\n"
        "function Endless(n: Integer): Integer;\nvar q: Integer;\nbegin q := n; Result := Endless(n + 1) + q; end;\n"
        "procedure Pair(Sender: TObject; A: Integer);\n"
        "begin if A = 1 then Endless(0) else print 'deep' + IntToStr(Deep(A)) + ';'; end;\n"
        "begin Src.OnPair := Pair; Endless(0); end.",
        [&](TKrellBaseScripter& s) {
            // Read before any firing, so it is the error of the main run.
            shown = s.Error->Description;
            // The firing with 1 fails in Endless and prints nothing. The second 2000 then shows
            // that the failed call gave its space back.
            for (const int32_t a : {2000, 1, 2000}) {
                SCOPED_TRACE(a);
                src.OnPair(&src, a);
                // After each firing, failed or not, one entry remains on the call stack and no
                // frame is left.
                EXPECT_EQ(s.Code.CallStack.Count(), 1);
                EXPECT_TRUE(s.Code.Frames.empty());
            }
        });
    EXPECT_EQ(shown, "Stack overflow");
    EXPECT_EQ(run.Printed, "deep2000;deep2000;");
}

// The host fires a handler whose activations each keep their own locals (it recurses, and the host fires another
// handler that calls it while they are alive), before and after the program is compiled again with the handler's
// locals changed: firings of the new program lay its frames out by the new locals.
TEST(EventHandlerPrograms, HandlerLocalsStayEachActivationsOwnAcrossFiringsAndRecompiles)
{
    TEventFixture f;
    THeSource& src = *f.source;
    // One form of the routine Pair with the text that firing it with 2 must print.
    struct TVersion {
        const char* Pair;
        const char* Printed;
    };
    // Inner calls print first. In the first version k is 0, 3 and 6 for A of 0, 1 and 2. In the
    // second, each level above 0 also writes Poke after its inner call, which fires Triple and
    // adds s0t00;u78; before the level prints its own line, such as s1t101; for A = 1.
    const TVersion versions[] = {
        {"procedure Pair(Sender: TObject; A: Integer);\nvar k: Integer;\n"
         "begin k := A * 3; if A > 0 then Pair(Sender, A - 1); print IntToStr(k) + ';'; end;\n",
         "0;3;6;"},
        {"procedure Pair(Sender: TObject; A: Integer);\nvar s: String; k: Integer; t: String;\n"
         "begin\n  s := 's' + IntToStr(A); t := 't' + IntToStr(A * 10); k := A;\n"
         "  if A > 0 then begin Pair(Sender, A - 1); Src.Poke := A; end;\n"
         "  print s + t + IntToStr(k) + ';';\nend;\n",
         "s0t00;s0t00;u78;s1t101;s0t00;u78;s2t202;"},
    };
    // Triple keeps 78 in u across its own call of Pair, so a frame laid over another would spoil
    // the text.
    const std::string triple = "procedure Triple(Sender: TObject; A, B: Integer);\nvar u: String;\n"
                               "begin u := IntToStr(A * 10 + B); Pair(Sender, 0); print 'u' + u + ';'; end;\n"
                               "begin Src.OnPair := Pair; Src.OnTriple := Triple; end.";
    // Fires a second event while activations of Pair are still alive, so that firings nest through
    // host code.
    src.OnPoke = [&src] { src.OnTriple(&src, 7, 8); };
    // Made directly and not through RunHooked, because both versions must be compiled on the same
    // scripter. Declared after the fixture, it is destroyed first, while the host object still
    // exists.
    TKrellBaseScripter s;
    std::string printed;
    s.OnPrint = [&](TObject*, const std::string& t) { printed += t; };
    for (const TVersion& version : versions) {
        SCOPED_TRACE(version.Pair);
        s.ResetAll();
        s.Modules.Clear();
        TKrellPascalParser parser;
        parser.LanguageName = "KrellPascal";
        parser.FileExt = ".pp";
        s.SetState(2);
        s.AddModule("main", "KrellPascal");
        s.AddCode("main", version.Pair + triple);
        // Stops the test with the compiler's message, as the steps below need a compiled program.
        ASSERT_TRUE(s.CompileModule("main", parser, false)) << s.Error->Description;
        s.Link();
        s.PrepareRun();
        // Runs the main statements, which hook both events to the routines of the version just
        // compiled.
        s.RunFrom(rmRun, 0);
        ASSERT_TRUE(src.OnPair.Assigned());
        // Repeated firings must print the same text, so nothing may carry over from one to the
        // next.
        for (int firing = 0; firing < 3; ++firing) {
            printed.clear();
            src.OnPair(&src, 2);
            EXPECT_EQ(printed, version.Printed) << "firing " << firing << ": " << s.Error->Description;
        }
    }
    src.OnPoke = nullptr;
}

} // namespace vx
