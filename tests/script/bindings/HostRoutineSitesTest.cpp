// A host routine call that a script repeats at one place answers as a first call would: for arguments of other
// kinds, for argument and result objects freed since the last call, and for overloads registered since.
#include "BindingTestSupport.h"
#include "FreshDefinitions.h"

#include "engine/base/VectorGeometry.h"
#include "rtl/Classes.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/MathForVectors_imp.h"
#include "script/bindings/VectorGeometry_imp.h"
#include "script/bindings/VectorTypes_imp.h"
#include "script/core/KrellSymbolTable.h"
#include "script/scripter/KrellScripter.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

TEST(HostRoutineSites, OneSiteTakesArgumentsOfEachKindAsAFirstCallWould)
{
    // The same VectorAdd call gets two TVectors, two TAffineVectors, a TAffineVector and a number, then TVectors
    // again: each reaches its own overload, and each result has the type of that overload.
    const TPascalRun run = RunPascalProgram("var v: TVector; a: TAffineVector;\n"
                                            "procedure Show(p, q: Variant);\n"
                                            "var r: Variant;\n"
                                            "begin\n"
                                            "  r := VectorAdd(p, q); print r[0]; print Length(r); print ' ';\n"
                                            "end;\n"
                                            "begin\n"
                                            "  v[0] := 1; a[0] := 2;\n"
                                            "  Show(v, v); Show(a, a); Show(a, 0.5); Show(v, v);\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "24 43 2.53 24 ");
}

TEST(HostRoutineSites, ArgumentsAndTargetsFreedBetweenCallsAreNotTakenForTheirSuccessors)
{
    // Each call of the function makes its arrays or records and frees them at its end; the next call's objects may
    // take their addresses. The site's call reads and writes only the objects of its own call: 2 + 4 + 6.
    struct TCase {
        const char* Locals;
        const char* Body;
    };
    const TCase cases[] = {
        {"v, w: TVector", "v[0] := i; w := VectorAdd(v, v); Result := w[0];"},
        {"v, w: TAffineVector", "v[2] := i; w[1] := 7; w := VectorAdd(v, v); Result := w[2] + w[1];"},
        {"r, t: TV3f", "r := V3Make(i, 0, 0); t := V3Add(r, r); Result := t.X;"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Body);
        const TPascalRun run = RunPascalProgram(
            std::string("function Twice(i: Integer): Single;\nvar ") + c.Locals + ";\nbegin\n  " + c.Body +
            "\nend;\n"
            "var i: Integer; s: Single;\n"
            "begin\n  s := 0; for i := 1 to 3 do s := s + Twice(i); print s;\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, "12");
    }
}

TEST(HostRoutineSites, AResultGoesIntoItsTargetOnlyWhileTheTargetHoldsNothingBesideItsBytes)
{
    // A value stored under a name of its own makes the record hold more than its bytes: the next result is a new
    // record without it, as a first call gives it, and the results after go into that record again.
    const auto program = [](const std::string& last) {
        return "var i: Integer; a, b: TV3f;\n"
               "begin\n"
               "  a := V3Make(0, 0, 0); b := V3Make(1, 0, 2);\n"
               "  for i := 1 to 5 do begin\n"
               "    a := V3Add(a, b); print a.X; print ' ';\n"
               "    if i = 2 then begin a['Tag'] := 7; print a['Tag']; print ' '; end;\n"
               "    if i = " +
               last +
               " then print a['Tag'];\n"
               "  end;\n"
               "  print a.Z;\n"
               "end.";
    };
    const TPascalRun tagRead = RunPascalProgram(program("3"));
    EXPECT_EQ(tagRead.Error, "Property \"Tag\" not found @7");
    EXPECT_EQ(tagRead.Printed, "1 2 7 3 ");
    const TPascalRun run = RunPascalProgram(program("0"));
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "1 2 7 3 4 5 10");
}

TEST(HostRoutineSites, AHostWatchingTheVariablesHearsOfEveryAssignedResult)
{
    // The assignment that a result went into directly is still a step of its own for a host watching stores: three
    // stores into A (the first by its own statement) and three into R.
    int32_t storesA = 0;
    int32_t storesR = 0;
    const TPascalRun run = RunPascalProgram(
        "var i: Integer; a, b: TVector; r, s: TV3f;\nbegin\n  b[0] := 1; s := V3Make(1, 1, 1);\n  a := b; r := s;\n"
        "  for i := 1 to 2 do begin a := VectorAdd(a, b); r := V3Add(r, s); end;\n  print a[0]; print r.Z;\nend.",
        [&](TKrellBaseScripter& s) {
            s.OnChangedVariable = [&](TObject*, int32_t id) {
                const std::string name = s.SymbolTable->GetName(id);
                storesA += name == "a" || name == "A" ? 1 : 0;
                storesR += name == "r" || name == "R" ? 1 : 0;
            };
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "33");
    EXPECT_EQ(storesA, 3);
    EXPECT_EQ(storesR, 3);
}

TEST(HostRoutineSites, NoRecordAtARecordPositionIsRefusedAsAnyOtherValueThatIsNone)
{
    // V3Add takes its TV3f records by their bytes: nil, an empty Variant or a number there is no record to read,
    // whether at the first call of the place or after calls with records.
    for (const char* other : {"nil", "n", "1"}) {
        SCOPED_TRACE(other);
        const TPascalRun run = RunPascalProgram(
            std::string("var i: Integer; r, t: TV3f; n: Variant;\nbegin\n  r := V3Make(1, 2, 3);\n"
                        "  for i := 1 to 3 do if i < 3 then t := V3Add(r, r) else t := V3Add(r, ") +
            other + ");\n  print t.Z;\nend.");
        EXPECT_EQ(run.Printed, "");
        EXPECT_NE(run.Error.find("Incompatible types"), std::string::npos) << run.Error;
        const TPascalRun first =
            RunPascalProgram(std::string("var r, t: TV3f; n: Variant;\nbegin\n  r := V3Make(1, 2, 3); t := V3Add(") +
                             other + ", r);\n  print t.Z;\nend.");
        EXPECT_EQ(first.Printed, "");
        EXPECT_NE(first.Error.find("Incompatible types"), std::string::npos) << first.Error;
    }
}

TEST(HostRoutineSites, ACallTheSiteLeavesAtALaterArgumentLeavesItAnsweringForTheObjectsItIsGiven)
{
    // One VectorAdd place: two TAffineVectors a, a; then another one, c, with a number, which the site leaves to
    // another overload once it has looked at c; then c and a, then a and a. Each call adds what it is given.
    const TPascalRun run = RunPascalProgram("var a, c, r: TAffineVector; x, y: Variant; i: Integer;\n"
                                            "begin\n"
                                            "  a[0] := 2; c[0] := 5;\n"
                                            "  for i := 1 to 4 do begin\n"
                                            "    if i = 1 then begin x := a; y := a; end;\n"
                                            "    if i = 2 then begin x := c; y := 0.5; end;\n"
                                            "    if i = 3 then y := a;\n"
                                            "    if i = 4 then x := a;\n"
                                            "    r := VectorAdd(x, y); print r[0]; print ' ';\n"
                                            "  end;\n"
                                            "  print a[0]; print c[0];\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "4 5.5 7 4 25");
}

// A later form of VectorAdd on TVectors, told apart by its result: the difference.
TVector LaterVectorAdd(const TVector& a, const TVector& b)
{
    return VectorSubtract(a, b);
}

TEST(HostRoutineSites, AnOverloadRegisteredLaterIsChosenAtTheNextCall)
{
    // The same compiled program runs before and after a unit registers another VectorAdd for two TVectors: among
    // equal forms the last registered is chosen, also where the call has been made before.
    TFreshDefinitions fresh;
    for (auto* registerLines : {RegisterVectorTypes, RegisterMathForVectors, RegisterVectorGeometry}) {
        TBindingUnit unit("vectors");
        registerLines(unit);
        unit.Register();
    }
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed += s; };
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "var i: Integer; a, b: TVector;\nbegin\n  a[0] := 5; b[0] := 2;\n"
                           "  for i := 1 to 2 do a := VectorAdd(a, b);\n  print a[0];\nend.");
    ASSERT_TRUE(scripter->Compile(false)) << scripter->GetErrorDescription();
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "9");
    TBindingUnit later("later");
    later.Routine<&LaterVectorAdd>("function VectorAdd(const v1, v2 : TVector) : TVector; overload;");
    later.Register();
    printed.clear();
    scripter->Run(0, "", 0);
    EXPECT_FALSE(scripter->IsError()) << scripter->GetErrorDescription();
    EXPECT_EQ(printed, "1");
}

} // namespace
} // namespace vx
