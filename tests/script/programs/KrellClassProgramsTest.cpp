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
