// Handlers that free objects, refer to their fields and cast them: DESTROY OBJECT, RELEASE, DESTROY HOST, DO NOT
// DESTROY, GET FIELD and TYPE CAST.
#include "KrellMachineFixture.h"

#include "rtl/ClassesPersistent.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellHostObjects.h"

#include <memory>

namespace vx {
namespace {

// Two script classes TPoint (field X) and TOther; the variables p and q hold objects of TPoint.
class ObjectHandlers : public MachineProgram {
protected:
    int32_t Entry(const std::string& name, int32_t kind)
    {
        const int32_t id = symbols().AppendVar(Unassigned, true);
        symbols().SetName(id, name);
        symbols().SetKind(id, kind);
        return id;
    }
    TKrellClassRec* Class(const std::string& name)
    {
        return core.ClassList->AddClass(Entry(name, KindTYPE), name, "NonameNamespace", {}, 0, 1, true);
    }
    void Build(const std::string& listing)
    {
        point = Class("TPoint");
        other = Class("TOther");
        point->AddField(Entry("X", KindVAR), 0);
        // @X: a reference to the field X of the object in p.
        refX = symbols().AppendRef(Unassigned, NameIndexOf("X", core), 0);
        std::string text = listing;
        for (size_t at = text.find("@X"); at != std::string::npos; at = text.find("@X"))
            text.replace(at, 2, "#" + std::to_string(refX));
        Load(text);
        for (const char* name : {"p", "q"}) {
            TKrellScriptObject* o = CreateInstance(point, {});
            o->LifeMark = 1;
            symbols().SetVariant(as.Id(name), ScriptObjectToVariant(o));
            objects.push_back(o);
        }
        symbols().SetVariant(refX, ScriptObjectToVariant(objects[0]));
    }
    bool Live(const TKrellScriptObject* o) const { return core.ScriptObjects->IsLiveObject(o); }
    Variant Value(const char* name)
    {
        Variant v;
        symbols().GetVariant(as.Id(name), v);
        return v;
    }
    // Runs and gives the error's description, empty without one.
    std::string Run(int32_t from = 0)
    {
        core.ClearError();
        code().ResetRunData();
        code().PC = from;
        code().Terminated = false;
        Execute(code(), rmRun, 0);
        return core.IsError() ? core.Error->Description : std::string();
    }

    TKrellClassRec* point = nullptr;
    TKrellClassRec* other = nullptr;
    int32_t refX = 0;
    std::vector<TKrellScriptObject*> objects;
};

TEST_F(ObjectHandlers, DestroyObjectAndReleaseClearTheSlotAndFreeTheObject)
{
    Build(R"(
        var p, q, n, f
        DESTROY OBJECT p
        GET FIELD q #0 f
        := f 5 f
        PRINT f
        RELEASE q
        := n 3 n
        DESTROY OBJECT n
        DESTROY OBJECT n
    )");
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(Printed(), "5");
    EXPECT_FALSE(Live(objects[0]));
    EXPECT_FALSE(Live(objects[1]));
    EXPECT_EQ(Value("p").VType, varEmpty);
    EXPECT_EQ(Value("q").VType, varEmpty);
    EXPECT_EQ(Value("n").VType, varEmpty);
}

TEST_F(ObjectHandlers, GetFieldRefersToTheFieldAtThatPositionOnly)
{
    Build(R"(
        var p, q, f, g
        GET FIELD p #0 f
        := f 'x' f
        GET FIELD p #1 g
    )");
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(symbols().GetKind(as.Id("f")), KindREF);
    EXPECT_EQ(objects[0]->FindProperty(NameIndexOf("X", core))->ValuePtr->AsString(), "x");
    // Past the last property nothing changes.
    EXPECT_NE(symbols().GetKind(as.Id("g")), KindREF);
}

TEST_F(ObjectHandlers, TypeCastRetagsObjectsAndRefusesEverythingElse)
{
    Build(R"(
        var p, q, r, s, v
        PUSH p
        TYPE CAST TOther - r
        PUSH v
        TYPE CAST TOther - s
    )");
    symbols().SetVariant(as.Id("v"), ScriptObjectToVariant(nullptr));
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(objects[0]->ClassRec, other);
    EXPECT_EQ(FindLiveScriptObject(Value("r")), objects[0]);
    EXPECT_EQ(Value("s").VType, varMachineObject);
    EXPECT_EQ(Value("s").VPointer, nullptr);

    // A number, a text, nothing and a freed object never become objects.
    for (const Variant& bad :
         {Variant(12345), Variant(std::string("p")), Variant(), ScriptObjectToVariant(objects[1])}) {
        if (bad.VType == varMachineObject)
            core.ScriptObjects->RemoveObject(objects[1]);
        symbols().SetVariant(as.Id("v"), bad);
        EXPECT_EQ(Run(2), "Incompatible types") << VarTypeAsText(bad.VType);
    }
    // Casts to base types convert.
    Variant r;
    symbols().CastValue(typeSTRING, Variant(7), r);
    EXPECT_EQ(r.AsString(), "7");
}

TEST_F(ObjectHandlers, DestroyHostFreesTheInstanceAndEveryWrapperLetsGo)
{
    Build(R"(
        var p, q, w
        DESTROY HOST w
        DESTROY HOST w
        DO NOT DESTROY p
        DO NOT DESTROY p
    )");
    // One the host keeps is not the script's to free: it stays, with its wrapper.
    const auto kept = std::make_unique<TComponent>(nullptr);
    TKrellScriptObject* keeper = CreateInstance(point, {});
    keeper->SetInstance(kept.get());
    symbols().SetVariant(as.Id("w"), ScriptObjectToVariant(keeper));
    EXPECT_EQ(Run(), "Invalid pointer: TComponent is freed by its owner");
    EXPECT_EQ(keeper->GetInstance(), kept.get());
    // One the script made.
    auto* instance = new TComponent(nullptr);
    AdoptHostObject(instance);
    TKrellScriptObject* first = CreateInstance(point, {});
    first->SetInstance(instance);
    TKrellScriptObject* second = CreateInstance(other, {});
    second->SetInstance(instance);
    symbols().SetVariant(as.Id("w"), ScriptObjectToVariant(first));
    EXPECT_EQ(Run(), "");
    EXPECT_FALSE(IsLiveInstance(instance));
    EXPECT_TRUE(Live(first));
    EXPECT_EQ(first->GetInstance(), nullptr);
    EXPECT_EQ(second->GetInstance(), nullptr);
    EXPECT_EQ(core.DoNotDestroyIds.Count(), 1);
    EXPECT_EQ(core.DoNotDestroyIds.GetItem(0), as.Id("p"));
}

TEST_F(ObjectHandlers, AWrapperOfAnInstanceTheHostFreedReadsNothingOfIt)
{
    Build("var p, q");
    auto* instance = new TComponent(nullptr);
    TKrellScriptObject* wrapper = CreateInstance(point, {});
    wrapper->SetInstance(instance);
    // The host frees its object behind the wrapper's back.
    delete instance;
    EXPECT_EQ(wrapper->GetInstance(), nullptr);
    EXPECT_EQ(wrapper->HeldInstance(), instance);
    std::string text;
    wrapper->ToText(text);
    EXPECT_EQ(text.rfind("Object of TPoint = {", 0), 0u) << text;
    EXPECT_EQ(HostInstanceToScriptObject(instance, &core, true), nullptr);
    // Freeing the wrapper unindexes it by the old address and touches nothing else.
    core.ScriptObjects->RemoveObject(wrapper);
    EXPECT_FALSE(Live(wrapper));
}

TEST_F(ObjectHandlers, AReferenceIntoAFreedObjectIsDeadAndTouchesNothing)
{
    // A reference made by ASSIGN ADDRESS, and a var parameter bound to the object's storage, while the object is
    // freed under them.
    Build(R"(
        var p, q, a
        ASSIGN ADDRESS - @X a
        := a 7 a
        PRINT a
        DESTROY OBJECT p
        PRINT a
        HALT
        Param: PUSH @X
        CALL Zap 1 -
        HALT
        sub Zap(var v) procedure
        := v 1 v
        PRINT v
        DESTROY OBJECT q
        := v 2 v
        RET
        end
    )");
    EXPECT_EQ(Run(), "Incompatible types");
    EXPECT_EQ(Printed(), "7");
    symbols().SetVariant(refX, ScriptObjectToVariant(objects[1]));
    // The pushed member is the var argument.
    code().Prog[as.Label("Param") + 1].RefMask |= 2;
    printed.clear();
    EXPECT_EQ(Run(as.Label("Param") - 1), "Incompatible types");
    EXPECT_EQ(Printed(), "1");
}

TEST_F(ObjectHandlers, AnElementReferenceOutlivingItsArrayObjectIsDead)
{
    RegisterArrayClass();
    Build(R"(
        var p, q, a, r
        PUSH 3
        CREATE ARRAY a #1 -
        PUSH 1
        GET ITEM a #1 r
        := r 'x' r
        PRINT r
        DESTROY OBJECT a
        PRINT r
    )");
    EXPECT_EQ(Run(), "Incompatible types");
    EXPECT_EQ(Printed(), "x");
}

TEST_F(ObjectHandlers, AFieldBoundThroughTheFieldListReadsAndWritesItsHostVariable)
{
    Build(R"(
        var p, q
        PUSH 7
        PUT PROPERTY @X #1 -
    )");
    int32_t host = 3;
    core.FieldBindings->Add({"Probe", "tpoint", "x", &host, "Integer"});
    TKrellScriptObject* bound = CreateInstance(point, "probe");
    TKrellScriptObject* other = CreateInstance(point, "elsewhere");
    symbols().SetVariant(refX, ScriptObjectToVariant(bound));
    Variant v;
    symbols().GetValue(refX, v);
    EXPECT_EQ(v.AsInteger(), 3);
    symbols().SetValue(refX, Variant(5));
    EXPECT_EQ(host, 5);
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(host, 7);
    // An object made for another variable keeps the field to itself.
    symbols().SetVariant(refX, ScriptObjectToVariant(other));
    symbols().SetValue(refX, Variant(11));
    EXPECT_EQ(host, 7);
    symbols().GetValue(refX, v);
    EXPECT_EQ(v.AsInteger(), 11);
}

} // namespace
} // namespace vx
