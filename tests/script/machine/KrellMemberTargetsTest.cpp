#include "KrellMachineFixture.h"

#include "script/core/KrellClassList.h"
#include "script/core/KrellScriptValues.h"

namespace vx {
namespace {

// An object of a script class with a field X, a property Y written by the routine SetY and a property Z whose
// writes go to the field X; REF entries naming X, Y, Z and a name W that the class lacks.
class MemberTargets : public MachineProgram {
protected:
    int32_t Entry(const std::string& name)
    {
        const int32_t id = symbols().AppendVar(Unassigned, true);
        symbols().SetName(id, name);
        return id;
    }
    int32_t Ref(const std::string& name) { return symbols().AppendRef(Unassigned, NameIndexOf(name, core), 0); }
    // Replaces the markers @X, @Y, @Z, @W and @E (a reference holding nothing) by the REF ids.
    std::string WithRefs(std::string listing) const
    {
        for (const auto& [marker, id] : refs) {
            for (size_t at = listing.find(marker); at != std::string::npos; at = listing.find(marker))
                listing.replace(at, marker.size(), "#" + std::to_string(id));
        }
        return listing;
    }
    void Build(const std::string& listing)
    {
        const int32_t typeId = Entry("TPoint");
        symbols().SetKind(typeId, KindTYPE);
        classRec = core.ClassList->AddClass(typeId, "TPoint", "NonameNamespace", {}, 0, 1, true);
        x = Entry("X");
        classRec->AddField(x, 0);
        TKrellMemberRec* y = classRec->AddProperty(Entry("Y"), 0);
        classRec->AddProperty(Entry("Z"), 0)->WriteId = x;
        late = Entry("L");
        for (const char* name : {"X", "Y", "Z", "W", "L"})
            refs.emplace_back(std::string("@") + name, Ref(name));
        refs.emplace_back("@E", Ref("X"));
        Load(WithRefs(listing));
        y->WriteId = as.Id("SetY");
        object = CreateInstance(classRec, {});
        for (const auto& [marker, id] : refs)
            if (marker != "@E")
                symbols().SetVariant(id, ScriptObjectToVariant(object));
    }
    Variant Field(const char* name) { return *object->FindProperty(NameIndexOf(name, core))->ValuePtr; }

    TKrellClassRec* classRec = nullptr;
    TKrellScriptObject* object = nullptr;
    int32_t x = 0;
    int32_t late = 0;
    std::vector<std::pair<std::string, int32_t>> refs;
};

constexpr const char* Setter = R"(
        HALT
        sub SetY(v)
        * v 2 g
        RET
        end
        sub Show(q)
        PRINT q
        RET
        end
)";

TEST_F(MemberTargets, AssignmentsReadsAndAddressesOfMembers)
{
    Build(std::string(R"(
        var g, r, t, a
        := @X 5 @X
        := @Y 7 @Y
        PRINT g
        := @Z 9 @Z
        + @X 1 r
        PRINT r
        ASSIGN ADDRESS - @X a
        := a 42 a
        PRINT @X
        PUSH @X
        CALL Show 1 -
        :=(RES) r a r
        := a 43 a
        PRINT r
        GET TERMINAL @X @X t
        := t 1 t
        PRINT @X
    )") + Setter);
    std::vector<int32_t> changed;
    core.OnChangedVariable = [&](TObject*, int32_t id) { changed.push_back(id); };
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    // The setter ran between the assignment and the PRINT after it, with the value as its argument.
    EXPECT_EQ(Printed(), "14,10,42,42,43,1");
    EXPECT_EQ(Field("X").AsInteger(), 1);
    EXPECT_TRUE(IsEmptyOrNull(Field("Y")));
    EXPECT_EQ(code().Stack.Count(), 0);
    EXPECT_NE(std::count(changed.begin(), changed.end(), refs[1].second), 0); // the assignment to Y is reported
}

TEST_F(MemberTargets, AMemberTheObjectHoldsNoSlotForIsPushedAsItsValue)
{
    Build(std::string(R"(
        var g
        PUSH @L
        CALL Show 1 -
    )") + Setter);
    // A member added to the class after the object was made.
    classRec->AddField(late, 0);
    symbols().SetVariant(late, Variant(77));
    const int32_t ref = refs[4].second;
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(Printed(), "77");
    EXPECT_EQ(symbols().GetKind(ref), KindVAR);
    EXPECT_EQ(symbols().GetAddress(ref)->AsInteger(), 77);
    EXPECT_EQ(object->FindProperty(NameIndexOf("L", core)), nullptr);
}

TEST_F(MemberTargets, FailuresNameTheirCause)
{
    Build(std::string(R"(
        var r, g
        HALT
        C1: := @E 1 @E
        HALT
        C2: ASSIGN ADDRESS - @W r
        HALT
        C3: GET TERMINAL @Y @Y r
        HALT
        C4: + @W 1 r
    )") + Setter);
    const std::pair<const char*, const char*> cases[] = {
        {"C1", "Incompatible types"},
        {"C2", "Function \"W\" not found"},
        {"C3", "Operator not applicable to this operand type"},
        {"C4", "Property \"W\" not found"},
    };
    for (const auto& [label, error] : cases) {
        core.ClearError();
        code().ResetRunData();
        code().PC = as.Label(label) - 1;
        code().Terminated = false;
        Execute(code(), rmRun, 0);
        ASSERT_TRUE(core.IsError()) << label;
        EXPECT_EQ(core.Error->Description, error) << label;
    }
}

TEST_F(MemberTargets, FreedAndForgedObjectsAreDead)
{
    Build(std::string(R"(
        var g
        := @X 1 @X
    )") + Setter);
    const Variant copy = ScriptObjectToVariant(object);
    core.ScriptObjects->RemoveObject(object);
    object = nullptr;
    RunFromStart();
    ASSERT_TRUE(core.IsError());
    EXPECT_EQ(core.Error->Description, "Incompatible types");
    EXPECT_EQ(ValueToDebugText(&core, copy), "nil");

    // A code-14 value made from a number.
    Variant forged;
    forged.VType = varMachineObject;
    forged.VPointer = reinterpret_cast<void*>(static_cast<intptr_t>(0x12345678));
    symbols().SetVariant(refs[0].second, forged);
    core.ClearError();
    RunFromStart();
    ASSERT_TRUE(core.IsError());
    EXPECT_EQ(core.Error->Description, "Incompatible types");
    EXPECT_EQ(ValueToDebugText(&core, forged), "nil");
}

} // namespace
} // namespace vx
