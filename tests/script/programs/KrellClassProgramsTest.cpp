// Programs that use classes, their static members and their initialisation.
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/programs/KrellProgramRun.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(ClassPrograms, StaticFieldsAndEnumerationsHaveTheirValuesBeforeTheRun)
{
    // Enumeration members, with and without explicit values, and initialised globals are set by the class
    // initialisers; the program reads them from its first line on.
    const TPascalRun run =
        RunPascalProgram("type\n  TColor = (Red, Green, Blue);\n  TLevel = (Low = 5, Mid, Top = 10, Over);\n"
                         "var g: Integer = 4;\n    s: String = 'ab';\nbegin\n  print Red;\n  print Blue;\n"
                         "  print Mid;\n  print Over;\n  print g;\n  print s;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "02611"
                           "4ab");
    EXPECT_EQ(run.FinalState, 8);
}

TEST(ClassPrograms, ANamespacesVariablesAreInitialisedBeforeTheRun)
{
    const TPascalRun run = RunPascalProgram("namespace Geo\n  var Origin: Integer = 12;\n  var Name: String = 'geo';\n"
                                            "end;\nbegin\n  print Geo.Origin;\n  print Geo.Name;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "12geo");
}

TEST(ClassPrograms, LinkingGivesEachClassAClassObjectHoldingItsStaticMembers)
{
    std::string greenValue;
    const TPascalRun run = RunPascalProgram(
        "type\n  TColor = (Red, Green, Blue);\nbegin\n  print Green;\nend.", [&](TKrellBaseScripter& s) {
            s.OnPrint = [&](TObject*, const std::string&) {
                // While running: the class id is a TYPE entry whose value is the class object, and the class
                // object's property of a member shares the member's slot.
                TKrellClassRec* c = s.ClassList->FindClass("TColor");
                ASSERT_NE(c, nullptr);
                ASSERT_NE(c->ClassObject, nullptr);
                EXPECT_EQ(c->ClassObject->IsClassObject, 1);
                EXPECT_EQ(s.SymbolTable->GetKind(c->ClassId), KindTYPE);
                EXPECT_EQ(FindLiveScriptObject(*s.SymbolTable->GetAddress(c->ClassId)), c->ClassObject);
                const TKrellProperty* p = c->ClassObject->FindProperty(NameIndexOf("Green", s));
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(p->ValuePtr, s.SymbolTable->GetAddress(p->Member->Id));
                greenValue = p->ValuePtr->AsString();
                EXPECT_NE(s.StaticIds.IndexOf(p->Member->Id), -1);
            };
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(greenValue, "1");
}

TEST(ClassPrograms, APrivateMemberIsRefusedOutsideItsClassHierarchyWhileRunning)
{
    // Inside its class and a descendant the private field is used; reached from the program through WITH it is
    // refused, reported at its declaration.
    const std::string classes = "type\n  TSafe = class\n  private\n    Secret: Integer;\n  public\n"
                                "    constructor Create;\n    function Peek: Integer;\n  end;\n"
                                "  TChild = class(TSafe)\n    function Twice: Integer;\n  end;\n"
                                "constructor TSafe.Create;\nbegin\n  Secret := 42;\nend;\n"
                                "function TSafe.Peek: Integer;\nbegin\n  Result := Secret;\nend;\n"
                                "function TChild.Twice: Integer;\nbegin\n  Result := Self.Secret * 2;\nend;\n"
                                "var s: TSafe; c: TChild;\nbegin\n  s := TSafe.Create;\n  c := TChild.Create;\n";
    const TPascalRun inside = RunPascalProgram(classes + "  print s.Peek;\n  print c.Twice;\nend.");
    EXPECT_EQ(inside.Error, "");
    EXPECT_EQ(inside.Printed, "4284");
    const TPascalRun outside = RunPascalProgram(classes + "  print s.Peek;\n  with s do\n    print Secret;\nend.");
    EXPECT_EQ(outside.Printed, "42");
    EXPECT_EQ(outside.Error, "Undeclared identifier Secret @4");
}

TEST(ClassPrograms, ABareNameInAMethodReachesTheFieldsOfTheClassAndItsAncestors)
{
    // The descendant's method reads and writes the inherited field by its bare name; a local of that name hides
    // it, and Self still reaches the field.
    const TPascalRun run = RunPascalProgram(
        "type\n  TBase = class\n    X: Integer;\n    constructor Create;\n  end;\n"
        "  TChild = class(TBase)\n    function Bump: Integer;\n    function Shadow: Integer;\n  end;\n"
        "constructor TBase.Create;\nbegin\n  X := 1;\nend;\n"
        "function TChild.Bump: Integer;\nbegin\n  X := X + 10;\n  Result := X;\nend;\n"
        "function TChild.Shadow: Integer;\nvar X: Integer;\nbegin\n  X := 5;\n  Result := X + Self.X;\nend;\n"
        "var c: TChild;\nbegin\n  c := TChild.Create;\n  print c.Bump;\n  print c.X;\n  print c.Shadow;\n"
        "  print c.X;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "11111611");
}

// A method whose field arithmetic on Self runs on the field slots found at its first run.
const char* const BumpClasses =
    "type\n  TCounter = class\n    N: Integer;\n    X: Double;\n    procedure Bump;\n  end;\n"
    "  TWide = class(TCounter)\n    A, B: Integer;\n  end;\n"
    "procedure TCounter.Bump;\nbegin\n  N := N + 1;\n  X := X * 2.0 - 0.5;\nend;\n";

TEST(ClassPrograms, FieldArithmeticOnSelfFollowsTheObjectItRunsOn)
{
    // Self alternates between objects of two classes with the field at different places, one of them made
    // while the method's slots are known; each object keeps its own fields.
    const TPascalRun run = RunPascalProgram(
        std::string(BumpClasses) +
        "var c: TCounter; w, v: TWide; i: Integer;\nbegin\n  c := TCounter.Create;\n  w := TWide.Create;\n"
        "  w.N := 100;\n  w.X := 1.0;\n  c.X := 1.0;\n"
        "  for i := 1 to 3 do begin\n    c.Bump;\n    w.Bump;\n    w.Bump;\n  end;\n"
        "  v := TWide.Create;\n  v.X := 3.0;\n  v.Bump;\n  c.Bump;\n"
        "  print c.N;\n  print ' ';\n  print c.X;\n  print ' ';\n  print w.N;\n  print ' ';\n  print w.X;\n"
        "  print ' ';\n  print v.N;\n  print ' ';\n  print v.X;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "4 8.5 106 32.5 1 5.5");
}

TEST(ClassPrograms, FieldArithmeticOnSelfOverflowsAsOnAVariable)
{
    // The field's sum past the Integer range is what the same sum of a variable gives.
    const TPascalRun field =
        RunPascalProgram(std::string(BumpClasses) + "var c: TCounter;\nbegin\n  c := TCounter.Create;\n  c.Bump;\n"
                                                    "  c.N := 2147483647;\n  c.Bump;\n  print c.N;\nend.");
    const TPascalRun variable =
        RunPascalProgram("var k: Integer;\nbegin\n  k := 2147483647;\n  k := k + 1;\n  print k;\nend.");
    EXPECT_EQ(field.Error, variable.Error);
    EXPECT_EQ(field.Printed, variable.Printed);
    EXPECT_FALSE(field.Printed.empty() && field.Error.empty());
}

TEST(ClassPrograms, FieldArithmeticOnAFreedSelfIsAnErrorAndAWatchedFieldIsReported)
{
    // The slots known from the object's last call are not written once it is freed.
    const TPascalRun freed =
        RunPascalProgram(std::string(BumpClasses) + "var c: TCounter;\nbegin\n  c := TCounter.Create;\n  c.Bump;\n"
                                                    "  c.Free;\n  c.Bump;\n  print 'reached';\nend.");
    EXPECT_NE(freed.Error, "");
    EXPECT_EQ(freed.Printed, "");
    // A host watching the stores hears of every one into the field.
    int32_t stores = 0;
    const TPascalRun watched = RunPascalProgram(
        std::string(BumpClasses) +
            "var c: TCounter; i: Integer;\nbegin\n  c := TCounter.Create;\n  for i := 1 to 5 do c.Bump;\n"
            "  print c.N;\nend.",
        [&](TKrellBaseScripter& s) {
            s.OnChangedVariable = [&](TObject*, int32_t id) { stores += s.SymbolTable->GetName(id) == "N" ? 1 : 0; };
        });
    EXPECT_EQ(watched.Error, "");
    EXPECT_EQ(watched.Printed, "5");
    EXPECT_EQ(stores, 5);
}

// Field arithmetic of methods on two objects in turn (the - and * forms, a Double field), then on each object
// inside WITH blocks at the top level: each object keeps its own fields.
TEST(ClassPrograms, FieldArithmeticOnTwoObjectsInTurnAndInWithBlocks)
{
    const TPascalRun run = RunPascalProgram(
        "type\n  TCounter = class\n    N: Integer;\n    X: Double;\n    procedure Step;\n  end;\n"
        "procedure TCounter.Step;\nbegin\n  N := N - 3;\n  N := 2 * N;\n  X := X + 0.25;\nend;\n"
        "var a, b: TCounter; i: Integer;\nbegin\n  a := TCounter.Create;\n  b := TCounter.Create;\n  a.N := 10;\n"
        "  b.N := 1;\n  for i := 1 to 3 do begin\n    a.Step;\n    b.Step;\n    b.Step;\n  end;\n"
        "  print a.N; print ' '; print b.N; print ' '; print a.X; print ' '; print b.X;\n"
        "  for i := 1 to 4 do\n    if i mod 2 = 1 then with a do N := N + 1 else with b do N := N + 10;\n"
        "  print ' '; print a.N; print ' '; print b.N;\nend.");
    // a: 10 -> 14 -> 22 -> 38; b, six steps: 1 -> -4 -> -14 -> -34 -> -74 -> -154 -> -314; then +1 twice, +10 twice.
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "38 -314 0.75 1.5 40 -294");
}

// Statements of a method that look up two fields each, the one read and the one written, on two objects in turn:
// only a look-up of the same name right after another is passed with it.
TEST(ClassPrograms, EachFieldOfAStatementIsLookedUpOnTheObjectTheMethodRunsOn)
{
    const TPascalRun run = RunPascalProgram(
        "type\n  TC = class\n    N, M: Integer;\n    procedure Mix;\n  end;\n"
        "procedure TC.Mix;\nbegin\n  M := N + 1;\n  N := M + N;\nend;\n"
        "var a, b: TC; i: Integer;\nbegin\n  a := TC.Create;\n  b := TC.Create;\n  a.N := 1;\n  b.N := 10;\n"
        "  for i := 1 to 2 do begin\n    a.Mix;\n    b.Mix;\n  end;\n"
        "  print a.N; print ' '; print a.M; print ' '; print b.N; print ' '; print b.M;\nend.");
    // a: M 2, N 3, then M 4, N 7; b: M 11, N 21, then M 22, N 43.
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "7 4 43 22");
}

// A method that frees its own object: the field's next use fails as any use of a freed object does, after the
// statement before it ran.
TEST(ClassPrograms, FieldArithmeticAfterSelfIsFreedInsideTheMethodFails)
{
    const TPascalRun run = RunPascalProgram(
        "type\n  TCounter = class\n    N: Integer;\n    procedure Inc;\n    procedure Bump;\n  end;\n"
        "procedure TCounter.Inc;\nbegin\n  N := N + 1;\nend;\n"
        "procedure TCounter.Bump;\nbegin\n  N := N + 1;\n  Self.Free;\n  N := N + 1;\nend;\n"
        "var c: TCounter; i: Integer;\nbegin\n  c := TCounter.Create;\n  for i := 1 to 3 do c.Inc;\n  print c.N;\n"
        "  c.Bump;\n  print 'reached';\nend.");
    EXPECT_EQ(run.Printed, "3");
    EXPECT_EQ(run.Error, "Incompatible types @15");
}

// The read and the write of N := N + 1 look the field up once each; the second look-up, answered as the first, is
// passed unless a host watches each instruction, which is then offered both on every call.
TEST(ClassPrograms, AHostWatchingEachStepIsOfferedBothLookUpsOfAStatement)
{
    const std::string text = std::string(BumpClasses) +
                             "var c: TCounter; i: Integer;\nbegin\n  c := TCounter.Create;\n  c.X := 1.0;\n"
                             "  for i := 1 to 4 do c.Bump;\n  print c.N;\n  print ' ';\n  print c.X;\nend.";
    int32_t lookUps = 0;
    const TPascalRun watched = RunPascalProgram(text, [&](TKrellBaseScripter& s) {
        s.OnRunning = [&s, &lookUps](TObject*, int32_t pc, bool&) {
            const TKrellInstruction& ins = s.Code.Prog[static_cast<size_t>(pc)];
            lookUps += ins.Op == OP_EVAL_WITH && s.SymbolTable->GetName(ins.Res) == "N" ? 1 : 0;
        };
    });
    // 1.0 doubled less a half four times: 1.5, 2.5, 4.5, 8.5.
    EXPECT_EQ(watched.Printed, "4 8.5") << watched.Error;
    EXPECT_EQ(lookUps, 8);
    EXPECT_EQ(RunPascalProgram(text).Printed, "4 8.5");
}

// Method bodies (three objects opened and closed each) and nested WITH blocks, run over and over: each run of
// openings and closings opens and closes as many as it names, so that a name means the innermost member of its name
// and the WITH stack ends as high as after a single round.
TEST(ClassPrograms, RepeatedWithBlocksOpenAndCloseAsManyObjectsAsTheyName)
{
    auto text = [](int rounds) {
        return "type\n  TA = class\n    N: Integer;\n    procedure Bump;\n  end;\n"
               "  TB = class\n    N: Integer;\n    M: Integer;\n  end;\n"
               "procedure TA.Bump;\nbegin\n  N := N + 1;\nend;\n"
               "var a: TA; b: TB; i, N: Integer;\nbegin\n  a := TA.Create;\n  b := TB.Create;\n  N := 100;\n"
               "  for i := 1 to " +
               std::to_string(rounds) +
               " do begin\n    a.Bump;\n    with a, b do begin\n      N := N + 10;\n      M := M + 1;\n"
               "    end;\n    with a do N := N + 1000;\n    N := N + 1;\n  end;\n"
               "  print a.N; print ' '; print b.N; print ' '; print b.M; print ' '; print N;\nend.";
    };
    int32_t heights[2] = {};
    const int rounds[2] = {1, 6};
    const char* const printed[2] = {"1001 10 1 101", "6006 60 6 106"};
    for (int k = 0; k < 2; ++k) {
        const TPascalRun run = RunPascalProgram(text(rounds[k]), nullptr, [&](TKrellBaseScripter& s) {
            heights[k] = s.Code.WithStack.Count();
        });
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, printed[k]);
    }
    EXPECT_EQ(heights[0], heights[1]);
}

TEST(ClassPrograms, AClassThatDeclaresNoConstructorIsMadeByTheRootClassConstructor)
{
    // Without an ancestor, with a script ancestor and with the root class named: none declares Create, and each
    // call makes a distinct object of its class.
    const TPascalRun run = RunPascalProgram(
        "type\n  TA = class\n    V: Integer;\n    function Get: Integer;\n  end;\n"
        "  TB = class(TA)\n  end;\n  TC = class(TObject)\n  end;\n"
        "function TA.Get: Integer;\nbegin\n  Result := V + 1;\nend;\n"
        "var a, a2: TA; b: TB; c: TC;\nbegin\n  a := TA.Create;\n  a.V := 4;\n  print a.Get;\n  b := TB.create;\n"
        "  b.V := 9;\n  print b.Get;\n  a2 := TA.Create;\n  a2.V := 1;\n  print a.V;\n  print b is TA;\n"
        "  c := TC.Create;\n  print c is TC;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "5104truetrue");
}

TEST(ClassPrograms, ClassesImportedWhileRunningGoWithTheRunData)
{
    // The host looks a class up while the program runs (here from the print handler), which imports it; the
    // reset drops it with its class object, and the next run works and may import it again.
    // A type registered after compiling, a new one each time the test runs.
    static int registrations = 0;
    const std::string typeName = "TKrellRunImported" + std::to_string(++registrations);
    std::string printed;
    TKrellBaseScripter s;
    s.OnPrint = [&](TObject*, const std::string& t) {
        printed += t;
        TKrellClassRec* imported = s.ClassList->FindClass(typeName);
        ASSERT_NE(imported, nullptr);
        s.ClassList->CreateClassObject(imported);
    };
    s.ResetAll();
    TKrellPascalParser parser;
    parser.LanguageName = "KrellPascal";
    parser.FileExt = ".pp";
    s.SetState(2);
    s.AddModule("main", "KrellPascal");
    s.AddCode("main", "var a: Variant;\nbegin\n  a := [4, 5, 6];\n  print a[1];\nend.");
    ASSERT_TRUE(s.CompileModule("main", parser, false));
    s.Link();
    RegisterDynamicArrayType(typeName, "Integer");
    ASSERT_FALSE(s.ClassList->HasClass(typeName));
    TKrellClassRec* arrayClass = s.ArrayClass;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        printed.clear();
        s.PrepareRun();
        const int32_t baseline = s.ClassList->Count();
        s.RunFrom(rmRun, 0);
        EXPECT_EQ(printed, "5");
        EXPECT_TRUE(s.ClassList->HasClass(typeName));
        s.ResetRunData();
        EXPECT_EQ(s.ClassList->Count(), baseline);
        EXPECT_FALSE(s.ClassList->HasClass(typeName));
        // What was there before the run stays.
        EXPECT_EQ(s.ArrayClass, arrayClass);
    }
}

TEST(ClassPrograms, AStaticArrayStartsInitialisedAndIndexesFromItsLowBound)
{
    // Index 1 is the first element; every element starts at the element type's zero; a two-dimensional array and
    // one local to a routine (made again by each call) work the same way.
    const TPascalRun run = RunPascalProgram(
        "var a: array[1..3] of Integer;\n    s: array[5..6] of String;\n    m: array[0..1, 1..2] of Integer;\n"
        "procedure P;\nvar l: array[1..2] of Integer;\nbegin\n  print l[2];\n  l[2] := 9;\n  print l[2];\nend;\n"
        "begin\n  print a[1];\n  print a[3];\n  a[1] := 5;\n  a[3] := 7;\n  print a[1];\n  print a[2];\n  print a[3];\n"
        "  s[6] := 'x';\n  print '<' + s[5] + s[6] + '>';\n  m[1, 2] := 4;\n  print m[1, 2];\n  print m[0, 1];\n"
        "  P;\n  P;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "00507<x>4009"
                           "09");
    // Boolean and real elements start as false and 0.0; elements of a record type each hold a record of their own.
    const TPascalRun more = RunPascalProgram(
        "type TP = record\n  X: Integer;\nend;\nvar b: array[0..2] of Boolean;\n    d: array[1..2, 1..2] of Double;\n"
        "    r: array[1..2] of TP;\nbegin\n  if not b[2] then print 'f';\n  b[1] := true;\n  if b[1] and not b[0] then"
        " print 't';\n  print d[2, 2] + 0.5;\n  r[1].X := 3;\n  r[2].X := 4;\n  print r[1].X;\n  print r[2].X;\nend.");
    EXPECT_EQ(more.Error, "");
    EXPECT_EQ(more.Printed, "ft0.534");
}

TEST(ClassPrograms, AHostDynamicArrayVariableIsReadAndWrittenInPlace)
{
    // A host variable of a registered dynamic-array type: the script reaches the host's own elements.
    static void* hostArray = nullptr;
    if (GlobalDefinitionList->FindClassDef("TKrellTestInts") == nullptr) {
        RegisterDynamicArrayType("TKrellTestInts", "Integer");
        RegisterVariable("KrellTestInts", "TKrellTestInts", &hostArray);
    }
    hostArray = AllocHostDynArray(3, typeINTEGER);
    auto* elements = static_cast<int32_t*>(hostArray);
    elements[0] = 5;
    elements[1] = 6;
    elements[2] = 7;
    const TPascalRun run = RunPascalProgram("begin\n  print Length(KrellTestInts);\n  print KrellTestInts[1];\n"
                                            "  KrellTestInts[2] := 70;\n  print KrellTestInts[3];\nend.");
    EXPECT_EQ(run.Printed, "36");
    EXPECT_EQ(run.Error, "Range check error @5");
    EXPECT_EQ(elements[2], 70);
    EXPECT_EQ(elements[0], 5);
    FreeHostDynArray(nullptr, hostArray, typeINTEGER);
    hostArray = nullptr;
}

} // namespace
} // namespace vx
