// CALL by the kind of its callee where no Pascal text reaches it directly: members of virtual objects, fields
// holding arrays and routines, classes called as routines and published properties of host instances.
#include "KrellMachineFixture.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/machine/KrellHandlers.h"

#include <memory>

namespace vx {
namespace {

// An object o of the script class TThing: a field Arr holding an array object [10, 20, 30] and a field Fn holding
// the routine value of Twice; TThing's constructor Create prints "made".
class CallDispatch : public MachineProgram {
protected:
    int32_t Entry(const std::string& name, int32_t kind = KindVAR)
    {
        const int32_t id = symbols().AppendVar(Unassigned, true);
        symbols().SetName(id, name);
        symbols().SetKind(id, kind);
        return id;
    }
    // A member reference named like the member, to the object.
    int32_t MemberRef(const std::string& member, const Variant& object)
    {
        const int32_t id = Entry(member);
        symbols().MakeRef(id, object, 0);
        return id;
    }
    // Replaces each "@Name" of a listing by the id given.
    static std::string With(std::string listing, const std::string& name, int32_t id)
    {
        const std::string marker = "@" + name;
        for (size_t at = listing.find(marker); at != std::string::npos; at = listing.find(marker))
            listing.replace(at, marker.size(), "#" + std::to_string(id));
        return listing;
    }
    void Build(const std::string& listing, const std::vector<std::pair<std::string, int32_t>>& ids)
    {
        std::string text = listing;
        for (const auto& [name, id] : ids)
            text = With(text, name, id);
        Load(text + R"(
            HALT
            sub Twice(x)
            * x 2 result
            RET
            end
            sub Create() constructor
            PRINT 'made'
            RET
            end
        )");
    }
    // The class with its fields and its constructor; o made after the program is loaded.
    Variant MakeObject()
    {
        thing = core.ClassList->AddClass(typeId, "TThing", "NonameNamespace", "", 0, 1, true);
        thing->AddField(arrId, 0);
        thing->AddField(fnId, 0);
        symbols().SetLevel(as.Id("Create"), typeId);
        thing->AddMethod(as.Id("Create"), 0);
        TKrellScriptObject* o = CreateInstance(thing, {});
        auto array = std::make_unique<TKrellArray>(std::initializer_list<int32_t>{2});
        array->Scripter = &core;
        for (int32_t i = 0; i < 3; ++i)
            array->Put({i}, Variant((i + 1) * 10));
        *o->FindProperty(NameIndexOf("Arr", core))->ValuePtr =
            ScriptObjectToVariant(NewArrayObject(core, std::move(array)));
        symbols().GetVariant(as.Id("Twice"), *o->FindProperty(NameIndexOf("Fn", core))->ValuePtr);
        return ScriptObjectToVariant(o);
    }

    int32_t typeId = Entry("TThing", KindTYPE);
    int32_t arrId = Entry("Arr");
    int32_t fnId = Entry("Fn");
    TKrellClassRec* thing = nullptr;
};

TEST_F(CallDispatch, AMemberOfAVirtualObjectGoesToTheScriptersEvent)
{
    const int32_t robot = Entry("Robot");
    const int32_t run = Entry("Run");
    symbols().MakeRef(run, Variant(0), 0);
    symbols().SetOwner(run, robot);
    Build("PUSH 1 - -\nPUSH 'a' - -\nCALL @Run 2 r\nPRINT r 1", {{"Run", run}});

    // Without a handler the run ends with the engine failure.
    RunFromStart();
    EXPECT_EQ(core.Error->Description, "Not assigned OnVirtualObjectMethodCall event handler");
    EXPECT_EQ(Printed(), "");

    core.ClearError();
    std::string seen;
    core.OnVirtualObjectMethodCallEvent = [&](TObject*, const std::string& objectName, const std::string& method,
                                              const TKrellVarArray& params) {
        seen = objectName + "." + method + "(" + std::to_string(params.size()) + ")";
        for (const Variant& p : params)
            seen += " " + p.AsString();
        return Variant("done");
    };
    RunFromStart();
    EXPECT_FALSE(core.IsError());
    EXPECT_EQ(seen, "Robot.Run(2) 1 a");
    EXPECT_EQ(Printed(), "done");
}

TEST_F(CallDispatch, WritingAMemberOfAVirtualObjectGoesToTheScriptersEvent)
{
    const int32_t robot = Entry("Robot");
    const int32_t speed = Entry("Speed");
    symbols().MakeRef(speed, Variant(0), 0);
    symbols().SetOwner(speed, robot);
    Build("PUSH 2 - -\nPUSH 'fast' - -\nPUT PROPERTY @Speed #2 -", {{"Speed", speed}});
    RunFromStart();
    EXPECT_EQ(core.Error->Description, "Not assigned OnVirtualObjectPutProperty event handler");

    core.ClearError();
    std::string seen;
    core.OnVirtualObjectPutPropertyEvent = [&](TObject*, const std::string& objectName, const std::string& property,
                                               const TKrellVarArray& params, const Variant& value) {
        seen = objectName + "." + property + "[" + std::to_string(params.size()) + ":" + params[0].AsString() +
               "] := " + value.AsString();
    };
    RunFromStart();
    EXPECT_FALSE(core.IsError());
    EXPECT_EQ(seen, "Robot.Speed[1:2] := fast");
}

TEST_F(CallDispatch, FieldsHoldingAnArrayOrARoutine)
{
    const int32_t arr = Entry("Arr");
    const int32_t fn = Entry("Fn");
    Build("PUSH 1 - -\nCALL @Arr 1 r\nPRINT r 1\nPUSH 4 - -\nCALL @Fn 1 s\nPRINT s 1", {{"Arr", arr}, {"Fn", fn}});
    const Variant o = MakeObject();
    symbols().MakeRef(arr, o, 0);
    symbols().MakeRef(fn, o, 0);
    RunFromStart();
    EXPECT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(Printed(), "20,8");
    // The array field handed its call over to GET ITEM at once; the routine field stays a call.
    EXPECT_EQ(code().Prog[2].Op, OP_GET_ITEM);
    EXPECT_EQ(code().Prog[5].Op, OP_CALL);
}

TEST_F(CallDispatch, AnEmptyCalleeIsReboundToTheEarlierEntryOfItsNameThatHoldsAValue)
{
    const int32_t filled = Entry("s");
    symbols().SetVariant(filled, Variant("abc"));
    const int32_t empty = Entry("s");
    const int32_t other = Entry("t");
    Build("PUSH 2 - -\nCALL @Empty 1 r\nPRINT r 1\nPUSH 1 - -\nCALL @Other 1 r\nPRINT r 1",
          {{"Empty", empty}, {"Other", other}});
    RunFromStart();
    // The uses of the empty entry now name the filled one; an empty name without such an entry is not found.
    EXPECT_EQ(Printed(), "b");
    EXPECT_EQ(code().Prog[2].Arg1, filled);
    EXPECT_EQ(core.Error->Description, "Property \"t\" not found");
}

TEST_F(CallDispatch, AClassCalledAsARoutineRunsItsConstructor)
{
    Build("CALL @TThing 0 r", {{"TThing", typeId}});
    MakeObject();
    core.ClassList->LinkClasses(0);
    RunFromStart();
    EXPECT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(Printed(), "made");

    // A class without such a member.
    const int32_t other = Entry("TOther", KindTYPE);
    core.ClassList->AddClass(other, "TOther", "NonameNamespace", "", 0, 1, true);
    core.ClassList->LinkClasses(0);
    code().Prog[1].Arg1 = other;
    printed.clear();
    RunFromStart();
    EXPECT_EQ(core.Error->Description, "Property \"TOther\" not found");
}

TEST_F(CallDispatch, APublishedPropertyIsReadAndThePositionReadsItDirectlyAfterwards)
{
    code().UpCase = true;
    ASSERT_NE(core.ClassList->FindClass("TKrellError"), nullptr);
    core.Error->Description = "broken";
    const Variant wrapper = ScriptObjectToVariant(HostInstanceToScriptObject(core.Error.get(), &core, true));
    const int32_t description = Entry("Description");
    const int32_t indexed = Entry("Description");
    Build("CALL @Description 0 r\nPRINT r 1\nPUSH 2 - -\nCALL @Indexed 1 s\nPRINT s 1",
          {{"Description", description}, {"Indexed", indexed}});
    symbols().MakeRef(description, wrapper, 0);
    symbols().MakeRef(indexed, wrapper, 0);
    RunFromStart();
    EXPECT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(code().Prog[1].Op, OP_GET_PUBLISHED_PROPERTY);
    // With an argument the read value is indexed: the callee became a variable holding it.
    EXPECT_EQ(symbols().GetKind(indexed), KindVAR);
    core.Error->Description = "mended";
    RunFromStart();
    EXPECT_EQ(Printed(), "broken,r,mended,r");
}

} // namespace
} // namespace vx
