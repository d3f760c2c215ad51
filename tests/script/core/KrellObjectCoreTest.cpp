#include "GlobalDefinitions.h"

#include "rtl/TypInfo.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellHeap.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "support/ErrorText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

namespace vx {
namespace {

// Host classes: a registered base with a registered leaf, an unregistered middle class under the base with a
// registered top class, and an unregistered TFoo.
class TKrellTestBase : public TPersistent {
    VX_CLASS(TKrellTestBase, TPersistent)
public:
    static void Publish(TPublisher& p) { p.Property("Width", &TKrellTestBase::Width); }
    int32_t Width = 0;
};

class TKrellTestLeaf : public TKrellTestBase {
    VX_CLASS(TKrellTestLeaf, TKrellTestBase)
public:
    static void Publish(TPublisher& p) { p.Property("Caption", &TKrellTestLeaf::Caption); }
    std::string Caption;
};

class TKrellTestMiddle : public TKrellTestBase {
    VX_CLASS(TKrellTestMiddle, TKrellTestBase)
};

class TKrellTestTop : public TKrellTestMiddle {
    VX_CLASS(TKrellTestTop, TKrellTestMiddle)
};

class TFoo : public TPersistent {
    VX_CLASS(TFoo, TPersistent)
};

template <class D, class... A> D* AddGlobal(A&&... args)
{
    return static_cast<D*>(
        GlobalDefinitionList->Add(std::make_unique<D>(GlobalDefinitionList, std::forward<A>(args)...)));
}

// The test classes in the global definition list, registered once per process: the base with a method "Grow",
// the leaf with a constant "Limit", and the top class; the middle class is not registered.
struct THostClasses {
    TKrellClassDefinition* Base;
    TKrellClassDefinition* Leaf;
    TKrellClassDefinition* Top;
    TKrellMethodDefinition* Grow;
};

const THostClasses& HostClasses()
{
    static const THostClasses classes = [] {
        THostClasses c{};
        SeedGlobalDefinitions();
        c.Base = AddGlobal<TKrellClassDefinition>(nullptr, "TKrellTestBase");
        c.Base->ClassRef = TKrellTestBase::StaticClass();
        c.Grow = AddGlobal<TKrellMethodDefinition>(false, c.Base, 1, nullptr, "Grow");
        c.Leaf = AddGlobal<TKrellClassDefinition>(nullptr, "TKrellTestLeaf");
        c.Leaf->ClassRef = TKrellTestLeaf::StaticClass();
        AddGlobal<TKrellConstantDefinition>(c.Leaf, Variant(10), "Limit");
        c.Top = AddGlobal<TKrellClassDefinition>(nullptr, "TKrellTestTop");
        c.Top->ClassRef = TKrellTestTop::StaticClass();
        AddTypeAlias("TKrellTestAlias", "TKrellTestLeaf");
        return c;
    }();
    return classes;
}

class ObjectCore : public ::testing::Test {
protected:
    TKrellClassList& classes() { return *core.ClassList; }
    TKrellSymbolTable& table() { return *core.SymbolTable; }
    TKrellScriptObjectList& objects() { return *core.ScriptObjects; }

    int32_t Entry(const std::string& name, int32_t kind, int32_t level = TKrellSymbolTable::NonameNamespace)
    {
        const int32_t id = table().AppendVar(Unassigned, true);
        table().SetName(id, name);
        table().SetKind(id, kind);
        table().SetLevel(id, level);
        return id;
    }

    // A script class with its TYPE entry.
    TKrellClassRec* ScriptClass(const std::string& name, const std::string& ancestor = {})
    {
        const int32_t id = Entry(name, KindTYPE);
        return classes().AddClass(id, name, "NonameNamespace", ancestor, 0, 1, true);
    }

    int32_t Name(const std::string& name) { return NameIndexOf(name, core); }

    TKrellEngineCore core;
};

// ---- class list and members

TEST_F(ObjectCore, RecordZeroIsTheGlobalNamespace)
{
    TKrellClassRec* global = classes().GetRecord(0);
    EXPECT_EQ(global->Name, "NonameNamespace");
    EXPECT_EQ(global->ClassId, TKrellSymbolTable::NonameNamespace);
    EXPECT_TRUE(global->IsNamespace());
    EXPECT_EQ(classes().AddClass(TKrellSymbolTable::NonameNamespace, "Other", "", "", 0, 1, false), global);
    // A namespace already nested in the global namespace is not added twice; a class is.
    TKrellClassRec* ns = classes().AddClass(Entry("NS", KindTYPE), "NS", "", "", cfNamespace, 1, false);
    global->AddNestedClass(ns->ClassId, 0);
    EXPECT_EQ(classes().AddClass(ns->ClassId, "NS", "", "", cfNamespace, 1, false), ns);
    EXPECT_NE(classes().AddClass(ns->ClassId, "NS", "", "", 0, 1, false), ns);
    EXPECT_EQ(global->FindNestedClassId(Name("NS")), ns->ClassId);
    EXPECT_EQ(global->FindNestedClassId(Name("Missing")), 0);
}

TEST_F(ObjectCore, ClassesByNameAndId)
{
    TKrellClassRec* first = ScriptClass("TShape");
    TKrellClassRec* second = ScriptClass("TSHAPE");
    EXPECT_EQ(classes().FindClass("tshape"), second);
    EXPECT_TRUE(classes().HasClass("TShape"));
    EXPECT_TRUE(classes().HasClass("tShape"));
    EXPECT_EQ(classes().GetClassById(first->ClassId), first);
    EXPECT_EQ(classes().GetClassById(12345), nullptr);
    EXPECT_EQ(classes().FindClass(""), nullptr);
    EXPECT_EQ(classes().FindClass("TNowhere"), nullptr);
    EXPECT_EQ(first->NameIndex, Name("TShape"));
    EXPECT_EQ(first->UpperNameIndex, Name("TSHAPE"));
}

TEST_F(ObjectCore, MemberLookUpsByNameIndex)
{
    TKrellClassRec* base = ScriptClass("TBase");
    TKrellClassRec* derived = ScriptClass("TDerived", "TBase");
    derived->Ancestor = base;
    const int32_t baseColor = Entry("Color", KindVAR, base->ClassId);
    const int32_t mixed = Entry("Size", KindVAR, derived->ClassId);
    base->AddField(baseColor, 0);
    derived->AddField(mixed, 0);

    struct Case {
        const char* name;
        const char* lookUp;
        int32_t mode;
        bool ignoreCase;
        int32_t expected;
        bool fromAncestor;
    };
    const Case cases[] = {
        {"own, exact", "Size", 0, false, mixed, false},
        {"other case without IgnoreCase", "SIZE", 0, false, 0, false},
        {"other case with IgnoreCase", "SIZE", 0, true, mixed, false},
        {"ancestor's member in mode 0", "Color", 0, false, baseColor, true},
        {"ancestor's member in mode 1", "color", 1, true, baseColor, false},
        {"own member is no ancestor member", "Size", 1, false, 0, false},
        {"mode 2 stays in the class", "Color", 2, false, 0, false},
        {"other modes find nothing", "Size", 3, false, 0, false},
    };
    for (const Case& c : cases) {
        bool fromAncestor = !c.fromAncestor;
        TKrellMemberRec* m = derived->FindMemberEx(Name(c.lookUp), c.mode, c.ignoreCase, fromAncestor);
        EXPECT_EQ(m != nullptr ? m->Id : 0, c.expected) << c.name;
        EXPECT_EQ(fromAncestor, c.fromAncestor) << c.name;
    }
    // The exact key wins over an earlier member of the same upper-cased name.
    const int32_t upper = Entry("SIZE", KindVAR, derived->ClassId);
    derived->AddField(upper, 0);
    EXPECT_EQ(derived->FindOwnMember(Name("SIZE"), true)->Id, upper);
    EXPECT_EQ(derived->FindOwnMember(Name("size"), true)->Id, mixed);
    EXPECT_EQ(derived->FindMemberById(baseColor)->Owner, base);
    derived->RemoveMemberById(mixed);
    EXPECT_EQ(derived->FindOwnMember(Name("size"), true)->Id, upper);
}

TEST_F(ObjectCore, OverloadsOfTheNearestClassHideTheAncestors)
{
    TKrellClassRec* base = ScriptClass("TBase");
    TKrellClassRec* derived = ScriptClass("TDerived", "TBase");
    const int32_t b1 = Entry("Draw", KindSUB, base->ClassId), b2 = Entry("Draw", KindSUB, base->ClassId);
    const int32_t d1 = Entry("Draw", KindSUB, derived->ClassId);
    const int32_t other = Entry("Fill", KindSUB, base->ClassId);
    base->AddMethod(b1, 0);
    base->AddMethod(b2, 0);
    base->AddMethod(other, 0);
    derived->AddMethod(d1, 0);
    auto ids = [&](int32_t nameIndex, int32_t mode) {
        TKrellIds found;
        derived->FindMethodIds(nameIndex, mode, found);
        std::vector<int32_t> v;
        for (int32_t i = 0; i < found.Count(); ++i)
            v.push_back(found.GetItem(i));
        return v;
    };
    EXPECT_EQ(ids(Name("Draw"), 0), std::vector<int32_t>{d1});
    // Mode 1 resolves the ancestor by its name.
    EXPECT_EQ(ids(Name("Draw"), 1), (std::vector<int32_t>{b1, b2}));
    EXPECT_EQ(derived->Ancestor, base);
    EXPECT_EQ(ids(Name("Fill"), 0), std::vector<int32_t>{other});
    EXPECT_EQ(ids(Name("Fill"), 2), std::vector<int32_t>{});
}

TEST_F(ObjectCore, FindClassImportsAHostClassAfterItsRegisteredParents)
{
    const THostClasses& host = HostClasses();
    EXPECT_FALSE(classes().HasClass("TKrellTestLeaf"));
    TKrellClassRec* leaf = classes().FindClass("tkrelltestleaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->ClassId, -host.Leaf->Index);
    EXPECT_EQ(leaf->HostDefinition, host.Leaf);
    // The registered parent is the ancestor, and was imported first.
    TKrellClassRec* base = classes().GetClassById(-host.Base->Index);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(leaf->Ancestor, base);
    // TPersistent is registered at start-up (an ancestor of the engine's own classes).
    ASSERT_NE(base->Ancestor, nullptr);
    EXPECT_EQ(base->Ancestor->HostDefinition, GlobalDefinitionList->FindClassDefByRef(TPersistent::StaticClass()));
    int32_t basePosition = -1, leafPosition = -1;
    for (int32_t i = 0; i < classes().Count(); ++i) {
        if (classes().GetRecord(i) == base)
            basePosition = i;
        if (classes().GetRecord(i) == leaf)
            leafPosition = i;
    }
    EXPECT_LT(basePosition, leafPosition);
    // Both are nested classes of the global namespace, found there in any case; FindClassRec finds them there.
    EXPECT_EQ(host.Leaf->FindClassRec(core), leaf);
    EXPECT_EQ(classes().GetRecord(0)->FindNestedClassId(Name("TKRELLTESTLEAF")), leaf->ClassId);
    // A parent that is not registered ends the chain.
    TKrellClassRec* top = classes().FindClass("TKrellTestTop");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->Ancestor, nullptr);
    // Published properties become host-served members under their upper-cased names, with the class's own ones.
    const TKrellMemberRec* caption = leaf->FindOwnMember(Name("CAPTION"), false);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->Kind, mkProperty);
    EXPECT_EQ(caption->Id, 0);
    EXPECT_EQ(caption->ViaHostProperty, 1);
    EXPECT_NE(leaf->FindOwnMember(Name("Caption"), true), nullptr);
    EXPECT_EQ(leaf->FindOwnMember(Name("Caption"), false), nullptr);
    // Definitions owned by a class come with it.
    const TKrellMemberRec* grow = base->FindOwnMember(Name("Grow"), false);
    ASSERT_NE(grow, nullptr);
    EXPECT_EQ(grow->Id, -host.Grow->Index);
    EXPECT_EQ(grow->Kind, mkMethod);
    EXPECT_EQ(grow->Definition, host.Grow);
    EXPECT_EQ(grow->DeclaredByScript, 0);
    bool fromAncestor = false;
    EXPECT_EQ(leaf->FindMemberEx(Name("grow"), 0, true, fromAncestor), grow);
    EXPECT_TRUE(fromAncestor);
    EXPECT_EQ(leaf->FindOwnMember(Name("Limit"), false)->Kind, mkConstant);
    // A second look-up imports nothing more.
    const int32_t count = classes().Count();
    EXPECT_EQ(classes().FindClass("TKrellTestLeaf"), leaf);
    EXPECT_EQ(classes().Count(), count);
}

TEST_F(ObjectCore, FindClassTriesTheTypeAlias)
{
    HostClasses();
    TKrellClassRec* leaf = classes().FindClass("TKrellTestAlias");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->Name, "TKrellTestLeaf");
    EXPECT_FALSE(classes().HasClass("TKrellTestAlias"));
}

TEST_F(ObjectCore, ImportDefinitionsEntersEveryDefinitionOfAList)
{
    // The scripter's own definitions.
    TKrellDefinitionList& list = *core.LocalDefinitions;
    list.Add(std::make_unique<TKrellConstantDefinition>(&list, nullptr, Unassigned, "unused"));
    auto* ns = static_cast<TKrellClassDefinition*>(
        list.Add(std::make_unique<TKrellClassDefinition>(&list, nullptr, "LocalNS")));
    auto* method = list.Add(std::make_unique<TKrellMethodDefinition>(&list, false, ns, 0, nullptr, "Beep"));
    auto* constant = list.Add(std::make_unique<TKrellConstantDefinition>(&list, nullptr, Variant(7), "Seven"));
    classes().ImportDefinitions(list, list.Count());
    TKrellClassRec* nsRec = ns->FindClassRec(core);
    ASSERT_NE(nsRec, nullptr);
    EXPECT_EQ(nsRec->OwnerName, "NonameNamespace");
    EXPECT_EQ(nsRec->FindOwnMember(Name("Beep"), false)->Definition, method);
    // A constant of the scripter's own list gets an entry of its own naming the definition.
    const TKrellMemberRec* seven = classes().GetRecord(0)->FindOwnMember(Name("Seven"), false);
    ASSERT_NE(seven, nullptr);
    ASSERT_GT(seven->Id, 0);
    EXPECT_EQ(table().GetKind(seven->Id), KindHCONST);
    EXPECT_EQ(table().GetImported(seven->Id), 1);
    EXPECT_EQ(table().GetTypeId(seven->Id), typeINTEGER);
    Variant v;
    table().GetValue(seven->Id, v);
    EXPECT_EQ(v.AsInteger(), 7);
    (void)constant;
    // A member whose owner has no record fails with the owner's name.
    TKrellDefinitionList orphans(false);
    orphans.Add(std::make_unique<TKrellConstantDefinition>(&orphans, nullptr, Unassigned, "unused"));
    auto* owner = orphans.Add(std::make_unique<TKrellClassDefinition>(&orphans, nullptr, "TNeverImported"));
    auto* lost = orphans.Add(std::make_unique<TKrellMethodDefinition>(&orphans, false, owner, 0, nullptr, "Lost"));
    EXPECT_EQ(ErrorOf([&] { lost->Import(core); }), "Class \"TNeverImported\" not imported");
}

TEST_F(ObjectCore, PublishedObjectsAndVariablesOfTheScriptersOwnList)
{
    HostClasses();
    TKrellDefinitionList& list = *core.LocalDefinitions;
    list.Add(std::make_unique<TKrellConstantDefinition>(&list, nullptr, Unassigned, "unused"));
    TKrellTestLeaf form;
    auto* object = list.Add(std::make_unique<TKrellObjectDefinition>(&list, nullptr, "Form1", &form));
    int32_t counter = 4;
    auto* variable = static_cast<TKrellVariableDefinition*>(
        list.Add(std::make_unique<TKrellVariableDefinition>(&list, nullptr, &counter, "Integer", "Counter")));
    auto* typed = static_cast<TKrellVariableDefinition*>(
        list.Add(std::make_unique<TKrellVariableDefinition>(&list, nullptr, &counter, "TKrellTestLeaf", "Leaf")));
    // An entry of that name at the global level is reused.
    const int32_t existing = Entry("Counter", KindVAR);
    classes().ImportDefinitions(list, list.Count());
    TKrellClassRec* global = classes().GetRecord(0);

    const TKrellMemberRec* form1 = global->FindOwnMember(Name("Form1"), false);
    ASSERT_NE(form1, nullptr);
    EXPECT_EQ(table().GetKind(form1->Id), KindHOBJECT);
    EXPECT_EQ(table().GetLevel(form1->Id), TKrellSymbolTable::NonameNamespace);
    EXPECT_EQ(table().GetTypeId(form1->Id), classes().FindClass("TKrellTestLeaf")->ClassId);
    // The published instance is wrapped once, permanently, and the wrapper is the definition's value.
    TKrellScriptObject* wrapper = objects().FindByInstance(&form);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->LifeMark, 0);
    Variant v;
    table().GetValue(form1->Id, v);
    EXPECT_EQ(VariantToScriptObject(v), wrapper);
    EXPECT_EQ(VariantToScriptObject(object->Value), wrapper);

    const TKrellMemberRec* counterMember = global->FindOwnMember(Name("Counter"), false);
    ASSERT_NE(counterMember, nullptr);
    EXPECT_EQ(counterMember->Id, existing);
    EXPECT_EQ(table().GetKind(existing), KindHVAR);
    EXPECT_EQ(table().GetTypeId(existing), typeINTEGER);
    table().GetValue(existing, v);
    EXPECT_EQ(v.AsInteger(), 4);
    (void)variable;
    // A variable of a class type takes the class's id; its definition becomes CLASS.
    const TKrellMemberRec* leafMember = global->FindOwnMember(Name("Leaf"), false);
    EXPECT_EQ(table().GetTypeId(leafMember->Id), classes().FindClass("TKrellTestLeaf")->ClassId);
    EXPECT_EQ(typed->TypeId, typeCLASS);
}

TEST_F(ObjectCore, IsVirtualThroughTheClassRecord)
{
    TKrellClassRec* shape = ScriptClass("TShape");
    const int32_t draw = Entry("Draw", KindSUB, shape->ClassId);
    const int32_t fill = Entry("Fill", KindSUB, shape->ClassId);
    const int32_t marked = Entry("Move", KindSUB, shape->ClassId);
    shape->AddMethod(draw, mfVirtual);
    shape->AddMethod(fill, 0);
    table().SetVirtual(marked, 1);
    EXPECT_TRUE(table().IsVirtual(draw));
    EXPECT_FALSE(table().IsVirtual(fill));
    EXPECT_TRUE(table().IsVirtual(marked));
    EXPECT_FALSE(table().IsVirtual(Entry("Free", KindSUB, 999)));
}

// ---- script objects

TEST_F(ObjectCore, SerialsAndTheLiveList)
{
    TKrellClassRec* c = ScriptClass("TThing");
    TKrellScriptObject* a = CreateInstance(c, {});
    TKrellScriptObject* b = CreateInstance(c, {});
    EXPECT_EQ(b->Serial, a->Serial + 1);
    EXPECT_EQ(a->ThreadId, std::this_thread::get_id());
    EXPECT_EQ(objects().Count(), 2);
    EXPECT_TRUE(objects().IsLiveObject(a));
    objects().RemoveObject(a);
    EXPECT_FALSE(objects().IsLiveObject(a));
    EXPECT_FALSE(objects().IsLiveObject(nullptr));
    // A stale pointer is compared only: removing it again changes nothing.
    objects().RemoveObject(a);
    EXPECT_EQ(objects().Count(), 1);
    EXPECT_EQ(objects().Items(0), b);
    TKrellScriptObject* c2 = CreateInstance(c, {});
    EXPECT_EQ(c2->Serial, b->Serial + 1);
    // A value checked again and again stays live until its object goes, also when another object takes its address.
    const Variant held = ScriptObjectToVariant(c2);
    EXPECT_TRUE(objects().IsLiveReference(held));
    EXPECT_TRUE(objects().IsLiveReference(held));
    objects().RemoveObject(c2);
    EXPECT_FALSE(objects().IsLiveReference(held));
    TKrellScriptObject* next = CreateInstance(c, {});
    EXPECT_TRUE(objects().IsLiveObject(next));
    EXPECT_FALSE(objects().IsLiveReference(held));
    EXPECT_TRUE(objects().IsLiveReference(ScriptObjectToVariant(next)));
}

TEST_F(ObjectCore, InstancesGetSlotsForFieldsPropertiesAndMethods)
{
    TKrellClassRec* base = ScriptClass("TBase");
    TKrellClassRec* derived = ScriptClass("TDerived", "TBase");
    derived->Ancestor = base;
    const int32_t shared = Entry("Count", KindVAR, base->ClassId);
    table().SetVariant(shared, Variant(5));
    base->AddField(shared, mfStatic);
    base->AddField(Entry("Tag", KindVAR, base->ClassId), 0);
    base->AddProperty(Entry("Text", KindPROP, base->ClassId), 0);
    derived->AddProperty(Entry("Text", KindPROP, derived->ClassId), 0);
    derived->AddMethod(Entry("Run", KindSUB, derived->ClassId), 0);
    derived->AddMethod(Entry("Make", KindSUB, derived->ClassId), mfStatic);
    TKrellScriptObject* o = CreateInstance(derived, {});
    EXPECT_EQ(o->Properties.Count(), 4);
    // A static field shares the member's symbol slot.
    TKrellProperty* count = o->FindProperty(Name("Count"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->ValuePtr, table().GetAddress(shared));
    // The descendant's property hides the ancestor's.
    EXPECT_EQ(o->FindProperty(Name("Text"))->Member->Owner, derived);
    EXPECT_EQ(o->FindProperty(Name("TEXT")), o->FindProperty(Name("Text")));
    EXPECT_EQ(o->FindProperty(Name("Make")), nullptr);
    // Per class: fields, then properties, then methods; the class before its ancestors.
    EXPECT_EQ(o->GetPropertyName(0), "Text");
    EXPECT_EQ(o->GetPropertyName(1), "Run");
    EXPECT_EQ(o->GetPropertyName(2), "Count");
    EXPECT_EQ(o->GetPropertyName(9), "");
    o->ClearProperty(Name("count"));
    EXPECT_TRUE(VarIsEmpty(*table().GetAddress(shared)));
}

TEST_F(ObjectCore, OneWrapperPerHostInstance)
{
    HostClasses();
    TKrellTestLeaf leaf;
    TKrellScriptObject* w = HostInstanceToScriptObject(&leaf, &core, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetInstance(), &leaf);
    EXPECT_EQ(w->LifeMark, 1);
    EXPECT_EQ(w->ClassRec->Name, "TKrellTestLeaf");
    EXPECT_EQ(HostInstanceToScriptObject(&leaf, &core, true), w);
    EXPECT_EQ(objects().Count(), 1);
    EXPECT_EQ(objects().FindByInstance(&leaf), w);
    // The published property slots of the class and its registered ancestor.
    EXPECT_NE(w->FindProperty(Name("CAPTION")), nullptr);
    EXPECT_NE(w->FindProperty(Name("width")), nullptr);
    // An instance of an unregistered class is wrapped as its nearest parent registered at start-up.
    TFoo foo;
    EXPECT_EQ(HostInstanceToScriptObject(&foo, &core, false)->ClassRec->Name, "TPersistent");
    // An unregistered class is wrapped as its nearest registered parent.
    TKrellTestMiddle middle;
    EXPECT_EQ(HostInstanceToScriptObject(&middle, &core, true)->ClassRec->Name, "TKrellTestBase");
    // The wrapper follows its instance; a freed wrapper is found no more.
    TKrellTestLeaf other;
    w->SetInstance(&other);
    EXPECT_EQ(objects().FindByInstance(&leaf), nullptr);
    EXPECT_EQ(objects().FindByInstance(&other), w);
    objects().RemoveObject(w);
    EXPECT_EQ(objects().FindByInstance(&other), nullptr);
    EXPECT_NE(HostInstanceToScriptObject(&other, &core, false), nullptr);
}

// The list answers again at once with what it found last for an instance (each firing of an event finds its Sender
// so): a newer wrapper of the instance, the instance's death and an object of another class in its place each end
// that answer.
TEST_F(ObjectCore, TheLastWrapperFoundGoesWithWhatChanges)
{
    HostClasses();
    auto* leaf = new TKrellTestLeaf;
    TKrellScriptObject* w = HostInstanceToScriptObject(leaf, &core, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(objects().FindByInstance(leaf), w);
    EXPECT_EQ(HostInstanceToScriptObject(leaf, &core, false), w);
    TKrellScriptObject* newer = CreateInstance(w->ClassRec, {});
    newer->SetInstance(leaf);
    EXPECT_EQ(objects().FindByInstance(leaf), newer);
    EXPECT_EQ(HostInstanceToScriptObject(leaf, &core, false), newer);
    // Its address is compared after its death, never read.
    const TObject* gone = leaf;
    delete leaf;
    EXPECT_EQ(objects().FindByInstance(gone), nullptr);
    EXPECT_EQ(newer->GetInstance(), nullptr);
    auto* middle = new TKrellTestMiddle;
    TKrellScriptObject* m = HostInstanceToScriptObject(middle, &core, false);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m, w);
    EXPECT_NE(m, newer);
    EXPECT_EQ(m->ClassRec->Name, "TKrellTestBase");
    EXPECT_EQ(m->GetInstance(), middle);
    delete middle;
}

TEST_F(ObjectCore, ObjectReferencesInVariants)
{
    TKrellScriptObject* o = CreateInstance(ScriptClass("TThing"), {});
    Variant v;
    ScriptObjectToVariant(o, v);
    EXPECT_EQ(v.VType, varMachineObject);
    EXPECT_EQ(VariantToScriptObject(v), o);
    EXPECT_EQ(ErrorOf([] { VariantToScriptObject(Variant(3)); }), "Incompatible types");
    EXPECT_EQ(ErrorOf([] { VariantToScriptObject(Variant()); }), "Variant to script object conversion error");
}

TEST_F(ObjectCore, SweepsKeepPermanentAndHostOwnedObjects)
{
    TKrellClassRec* c = ScriptClass("TThing");
    TKrellScriptObject* permanent = CreateInstance(c, {});
    TKrellScriptObject* run = CreateInstance(c, {});
    TKrellScriptObject* hostOwned = CreateInstance(c, {});
    TKrellScriptObject* run2 = CreateInstance(c, {});
    run->LifeMark = 1;
    run2->LifeMark = 3;
    hostOwned->LifeMark = -1;
    objects().RemoveRunObjects();
    ASSERT_EQ(objects().Count(), 2);
    EXPECT_EQ(objects().Items(0), permanent);
    EXPECT_EQ(objects().Items(1), hostOwned);
    EXPECT_FALSE(objects().IsLiveObject(run));
    objects().Clear();
    EXPECT_EQ(objects().Count(), 0);
}

TEST_F(ObjectCore, DelegatesOfScriptRoutines)
{
    const int32_t sub = Entry("Tick", KindSUB);
    table().SetVariant(sub, Variant(12));
    ScriptClass("TKrellDelegate");
    table().CreateDelegates(1);
    Variant v;
    table().GetVariant(sub, v);
    TKrellScriptObject* o = VariantToScriptObject(v);
    EXPECT_EQ(o->ClassRef, TKrellDelegate::StaticClass());
    auto* d = dynamic_cast<TKrellDelegate*>(o->GetInstance());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Id, sub);
    EXPECT_EQ(d->Address, 12);
    EXPECT_EQ(d->Name, "Tick");
    EXPECT_EQ(core.CompileTimeHeap.Count(), 1);
    // Routines that have their delegate keep it.
    table().CreateDelegates(1);
    EXPECT_EQ(core.CompileTimeHeap.Count(), 1);

    // A delegate of a host method (id below 46) survives dropping the compiled data.
    auto* host = new TKrellDelegate(&core, -3, 0, nullptr);
    TKrellScriptObject* hostObject = CreateDelegateObject(classes().FindClass("TKrellDelegate"), host);
    // The heap may free the delegates before their objects go.
    core.CompileTimeHeap.RemoveScriptItems();
    objects().RemoveScriptDelegates();
    EXPECT_FALSE(objects().IsLiveObject(o));
    EXPECT_TRUE(objects().IsLiveObject(hostObject));
    ASSERT_EQ(core.CompileTimeHeap.Count(), 1);
    EXPECT_EQ(core.CompileTimeHeap.Items(0), host);
}

TEST_F(ObjectCore, PopCardAndResetRemoveTheObjectsOfDroppedEntries)
{
    TKrellClassRec* c = ScriptClass("TThing");
    table().PushCard();
    TKrellScriptObject* dropped = CreateInstance(c, {});
    TKrellScriptObject* referenced = CreateInstance(c, {});
    TKrellScriptObject* evaluated = CreateInstance(c, {});
    table().AppendVar(ScriptObjectToVariant(dropped), true);
    table().AppendRef(ScriptObjectToVariant(referenced), Name("Caption"), 0);
    table().PopCard();
    EXPECT_FALSE(objects().IsLiveObject(dropped));
    EXPECT_TRUE(objects().IsLiveObject(referenced));
    // While an evaluation runs, dropped entries leave their objects alone.
    table().PushCard();
    table().AppendVar(ScriptObjectToVariant(evaluated), true);
    core.EvalCount = 1;
    table().PopCard();
    core.EvalCount = 0;
    EXPECT_TRUE(objects().IsLiveObject(evaluated));
    // Reset removes the object that the global namespace holds.
    TKrellScriptObject* global = CreateInstance(classes().GetRecord(0), {});
    table().SetVariant(table().NonameNamespaceId, ScriptObjectToVariant(global));
    table().Reset();
    EXPECT_FALSE(objects().IsLiveObject(global));
    EXPECT_TRUE(objects().IsLiveObject(evaluated));
}

TEST_F(ObjectCore, MembersOfTheObjectAReferenceNames)
{
    TKrellClassRec* base = ScriptClass("TBase");
    TKrellClassRec* c = ScriptClass("TButton", "TBase");
    c->Ancestor = base;
    const int32_t caption = Entry("Caption", KindVAR, base->ClassId);
    base->AddField(caption, 0);
    const int32_t create = Entry("Create", KindSUB, c->ClassId);
    c->AddMethod(create, 0);
    TKrellScriptObject* o = CreateInstance(c, {});
    const int32_t ref = table().AppendRef(ScriptObjectToVariant(o), Name("Caption"), 0);
    TKrellScriptObject* found = nullptr;
    bool fromAncestor = false;
    TKrellMemberRec* m = table().FindMemberEx(ref, 0, found, fromAncestor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Id, caption);
    EXPECT_EQ(found, o);
    EXPECT_TRUE(fromAncestor);
    EXPECT_EQ(table().FindMember(ref, 2), nullptr);
    // The class's own name and "New" find the constructor.
    const int32_t byClassName = table().AppendRef(ScriptObjectToVariant(o), Name("TButton"), 0);
    const int32_t byNew = table().AppendRef(ScriptObjectToVariant(o), Name("New"), 0);
    EXPECT_EQ(table().FindMember(byClassName, 0)->Id, create);
    EXPECT_EQ(table().FindMember(byNew, 0)->Id, create);
    // A reference to an object that is gone finds nothing.
    objects().RemoveObject(o);
    EXPECT_EQ(table().FindMember(ref, 0), nullptr);
    // A host id names a member of its owner's class record, once the class is imported.
    const THostClasses& host = HostClasses();
    ASSERT_NE(classes().FindClass("TKrellTestBase"), nullptr);
    m = table().FindMemberEx(-host.Grow->Index, 0, found, fromAncestor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Definition, host.Grow);
    EXPECT_EQ(found, nullptr);
}

// ---- heap objects

TEST(KrellHeap, ErrorObjectPublishesItsFields)
{
    TKrellError error;
    EXPECT_EQ(error.LineNumber, 0);
    EXPECT_TRUE(error.ScriptTime.empty());
    std::vector<std::string> names;
    for (const TPropInfo* p : GetPropList(TKrellError::StaticClass()))
        names.push_back(p->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"ScriptTime", "Description", "Message", "ModuleName", "FileName", "Line",
                                               "LineNumber", "Position", "TextPosition", "MethodId"}));
    SetStrProp(&error, "Message", "Division by zero");
    EXPECT_EQ(error.Description, "Division by zero");
    EXPECT_EQ(GetStrProp(&error, "Description"), "Division by zero");
}

TEST(KrellHeap, DelegateFreesOnlyADefinitionOfNoList)
{
    TKrellEngineCore core;
    auto* own = new TKrellMethodDefinition(nullptr, false, nullptr, 0, nullptr, "Ext");
    auto* onTheFly = new TKrellDelegate(&core, 50, 0, own);
    TKrellDefinitionList list(false);
    auto* listed = static_cast<TKrellMethodDefinition*>(
        list.Add(std::make_unique<TKrellMethodDefinition>(&list, false, nullptr, 0, nullptr, "Listed")));
    new TKrellDelegate(&core, -listed->Index, 7, listed);
    EXPECT_EQ(core.CompileTimeHeap.Count(), 2);
    core.CompileTimeHeap.RemoveScriptItems();
    EXPECT_EQ(core.CompileTimeHeap.Count(), 1);
    (void)onTheFly;
    // Under ASan a double free or a leak of either definition fails here.
    core.CompileTimeHeap.Clear();
    EXPECT_EQ(listed->Name, "Listed");
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// The compile loop's queue of used units: "name=text" with a text, a bare name for a file on the paths.
TEST(UsedModuleQueue, QueuesEachUnitOnce)
{
    TTempFolder folder("UsedModuleQueue");
    std::ofstream(folder.Path() / "OnDisk.pp") << "x := 1;";
    TKrellEngineCore core;
    core.SearchPaths.push_back(folder.Path().string() + "/");
    core.AddUsedModule("A.pp", "a := 1;", "Pascal", false);
    core.AddUsedModule("a.pp", "other text", "Pascal", false);
    core.AddUsedModule("OnDisk.pp", "", "Pascal", false);
    core.AddUsedModule("OnDisk.pp", "", "Pascal", false);
    EXPECT_EQ(core.UsedUnits, std::vector<std::string>({"A.pp=a := 1;", "OnDisk.pp"}));

    // A module of that name takes the text instead of a queue entry.
    core.Modules.AddModule(&core, "B.pp", "Pascal");
    core.AddUsedModule("B.pp", "b := 2;", "Pascal", false);
    EXPECT_EQ(core.Modules.Find("B.pp")->Text, "b := 2;");
    EXPECT_EQ(core.UsedUnits.size(), 2u);

    EXPECT_EQ(ErrorOf([&] { core.AddUsedModule("Missing.pp", "", "Pascal", false); }), "File Missing.pp not found");
    EXPECT_EQ(ErrorOf([&] { core.AddUsedModule("Missing.pp", "", "Pascal", true); }), "(no error)");
    EXPECT_EQ(core.UsedUnits.size(), 2u);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

class TKrellOwnedThing : public TObject {
    VX_CLASS(TKrellOwnedThing, TObject)
public:
    static int Released;
};
int TKrellOwnedThing::Released = 0;

class TKrellOwnedChild : public TKrellOwnedThing {
    VX_CLASS(TKrellOwnedChild, TKrellOwnedThing)
};

void ReleaseOwnedThing(TObject* instance)
{
    ++TKrellOwnedThing::Released;
    delete instance;
}

TEST_F(ObjectCore, AnOwnedInstanceIsReleasedWithTheLastObjectThatWrapsIt)
{
    RegisterInstanceRelease(TKrellOwnedThing::StaticClass(), &ReleaseOwnedThing);
    TKrellOwnedThing::Released = 0;
    TKrellClassRec* c = ScriptClass("TThing");
    auto* owned = new TKrellOwnedThing;
    TKrellScriptObject* first = CreateInstance(c, {});
    TKrellScriptObject* second = CreateInstance(c, {});
    first->SetInstance(owned);
    second->SetInstance(owned);
    objects().RemoveObject(first);
    EXPECT_EQ(TKrellOwnedThing::Released, 0);
    second->LifeMark = 1;
    objects().RemoveRunObjects();
    EXPECT_EQ(TKrellOwnedThing::Released, 1);

    // Only the exact class is released, and only while its release is registered.
    TKrellOwnedChild child;
    CreateInstance(c, {})->SetInstance(&child);
    objects().Clear();
    EXPECT_EQ(TKrellOwnedThing::Released, 1);
    UnregisterInstanceRelease(TKrellOwnedThing::StaticClass());
    TKrellOwnedThing kept;
    CreateInstance(c, {})->SetInstance(&kept);
    objects().Clear();
    EXPECT_EQ(TKrellOwnedThing::Released, 1);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// ---- host values that are objects

// A host record of two Integers and a dynamic array of Integers, registered once per process.
void RegisterHostValueTypes()
{
    if (GlobalDefinitionList->FindClassDef("TKrellTestPair") != nullptr)
        return;
    const int32_t pair = RegisterRecordType("TKrellTestPair", 8);
    RegisterRecordTypeField(pair, "X", "Integer", 0);
    RegisterRecordTypeField(pair, "Y", "Integer", 4);
    RegisterDynamicArrayType("TKrellTestNums", "Integer");
}

TEST_F(ObjectCore, AHostRecordIsAnObjectOverItsBytes)
{
    HostClasses();
    RegisterHostValueTypes();
    int32_t pair[2] = {3, 4};
    Variant v;
    HostValueToVariant(&core, pair, typeRECORD, "TKrellTestPair", v);
    TKrellScriptObject* o = VariantToScriptObject(v);
    EXPECT_EQ(o->Data, pair);
    EXPECT_EQ(o->ExternalData, 1);
    EXPECT_EQ(o->LifeMark, 1);
    // Its fields read and write the host record in place.
    Variant x;
    o->GetProperty(Name("X"), x);
    EXPECT_EQ(x.AsInteger(), 3);
    o->PutProperty(Name("Y"), Variant(40));
    EXPECT_EQ(pair[1], 40);
    EXPECT_EQ(o->GetPropertyPtr(Name("y"), 0)->AsInteger(), 40);
    // Freeing the object leaves the host's memory alone (a free of it fails under ASan).
    objects().RemoveObject(o);
    EXPECT_EQ(pair[0], 3);

    // A record written into host memory of its own type copies the record's bytes; memory of an unnamed or other
    // type is not written.
    int32_t other[2] = {7, 8};
    HostValueToVariant(&core, other, typeRECORD, "TKrellTestPair", v);
    EXPECT_EQ(ErrorOf([&] { VariantToHostValue(&core, pair, v, typeRECORD); }), "Incompatible types");
    EXPECT_EQ(ErrorOf([&] { VariantToHostValue(&core, pair, v, typeRECORD, nullptr, "TKrellNoSuchRecord"); }),
              "Incompatible types");
    EXPECT_EQ(pair[0], 3);
    VariantToHostValue(&core, pair, v, typeRECORD, nullptr, "TKrellTestPair");
    EXPECT_EQ(pair[0], 7);
    EXPECT_EQ(pair[1], 8);
    EXPECT_EQ(ErrorOf([&] { VariantToHostValue(&core, pair, Variant(5), typeRECORD); }), "Incompatible types");
    EXPECT_EQ(ErrorOf([&] { HostValueToVariant(&core, pair, typeRECORD, "TKrellNoSuchRecord", v); }),
              "Class \"TKrellNoSuchRecord\" not registered");
    // Without an engine core nothing is made.
    Variant untouched(1);
    HostValueToVariant(nullptr, pair, typeRECORD, "TKrellTestPair", untouched);
    EXPECT_EQ(untouched.AsInteger(), 1);
}

TEST_F(ObjectCore, AHostArrayIsAnObjectOverItsElements)
{
    RegisterHostValueTypes();
    void* nums = AllocHostDynArray(2, typeINTEGER);
    static_cast<int32_t*>(nums)[1] = 6;
    Variant v;
    HostValueToVariant(&core, &nums, typeARRAY, "TKrellTestNums", v);
    TKrellScriptObject* o = VariantToScriptObject(v);
    EXPECT_EQ(o->Data, nums);
    EXPECT_EQ(o->GetInstance(), o);
    Variant element;
    GetDynArrayElement(*o, 1, element);
    EXPECT_EQ(element.AsInteger(), 6);
    // Written back, an array over host memory hands over that memory itself.
    void* slot = nullptr;
    VariantToHostValue(&core, &slot, v, typeARRAY);
    EXPECT_EQ(slot, nums);
    // An array that owns its elements hands over a copy, which the host then owns.
    Variant owned;
    DynArrayToScriptArray(core, nums, "TKrellTestNums", typeINTEGER, owned);
    VariantToHostValue(&core, &slot, owned, typeARRAY);
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(slot, nums);
    EXPECT_NE(slot, VariantToScriptObject(owned)->Data);
    EXPECT_EQ(HostDynArrayLength(slot), 2);
    EXPECT_EQ(static_cast<int32_t*>(slot)[1], 6);
    FreeHostDynArray(&core, slot, typeINTEGER);
    VariantToHostValue(&core, &slot, Variant(), typeARRAY);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(ErrorOf([&] { VariantToHostValue(&core, &slot, v, typeRECORD); }), "Incompatible types");
    objects().Clear();
    FreeHostDynArray(&core, nums, typeINTEGER);
}

TEST_F(ObjectCore, AHostInstanceIsItsWrapper)
{
    HostClasses();
    TKrellTestLeaf leaf;
    TObject* held = &leaf;
    Variant v;
    HostValueToVariant(&core, &held, typeCLASS, "", v);
    TKrellScriptObject* wrapper = VariantToScriptObject(v);
    EXPECT_EQ(wrapper->GetInstance(), &leaf);
    EXPECT_EQ(wrapper, objects().FindByInstance(&leaf));
    held = nullptr;
    HostValueToVariant(&core, &held, typeCLASS, "", v);
    EXPECT_TRUE(VarIsEmpty(v));

    VariantToHostValue(&core, &held, ScriptObjectToVariant(wrapper), typeCLASS);
    EXPECT_EQ(held, &leaf);
    // nil stores none; a value that is no object is refused and changes nothing.
    EXPECT_EQ(ErrorOf([&] { VariantToHostValue(&core, &held, Variant(12345), typeCLASS); }), "Incompatible types");
    EXPECT_EQ(held, &leaf);
    VariantToHostValue(&core, &held, Variant(), typeCLASS);
    EXPECT_EQ(held, nullptr);
}

// ---- addresses of values

TEST_F(ObjectCore, AddressesOfPropertyValues)
{
    TKrellClassRec* c = ScriptClass("TBox");
    const int32_t tag = Entry("Tag", KindVAR, c->ClassId);
    c->AddField(tag, 0);
    const int32_t shared = Entry("Shared", KindVAR, c->ClassId);
    c->AddField(shared, mfStatic);
    c->AddProperty(Entry("ViaTag", KindPROP, c->ClassId), 0)->ReadId = tag;
    c->AddProperty(Entry("Calc", KindPROP, c->ClassId), 0)->ReadId = Entry("GetCalc", KindSUB, c->ClassId);
    const int32_t make = Entry("Make", KindSUB, c->ClassId);
    c->AddMethod(make, mfStatic);
    TKrellScriptObject* o = CreateInstance(c, {});
    Variant* tagSlot = o->FindProperty(Name("Tag"))->ValuePtr;
    EXPECT_EQ(o->GetPropertyPtr(Name("Tag"), 0), tagSlot);
    // A field reader gives the field's slot; a routine reader has no slot to give.
    EXPECT_EQ(o->GetPropertyPtr(Name("viatag"), 0), tagSlot);
    EXPECT_EQ(o->GetPropertyPtr(Name("Calc"), 0), nullptr);
    EXPECT_EQ(o->GetPropertyPtr(Name("Shared"), 0), table().GetAddress(shared));
    // A member the object holds no slot for: the class's own symbol slot.
    EXPECT_EQ(o->GetPropertyPtr(Name("Make"), 0), table().GetAddress(make));
    EXPECT_EQ(ErrorOf([&] { o->GetPropertyPtr(Name("Nope"), 0); }), "Property \"Nope\" not found");

    // Indexed: the Variant element itself; a string has no element slots.
    *tagSlot = VarArrayCreate({0, 2}, varVariant);
    Variant index(1);
    core.Code.Stack.PushPtr(&index);
    Variant* element = o->GetPropertyPtr(Name("Tag"), 1);
    ASSERT_NE(element, nullptr);
    *element = Variant(std::string("mid"));
    EXPECT_EQ(VarArrayGet(*tagSlot, {1}).AsString(), "mid");
    *tagSlot = Variant(std::string("abc"));
    core.Code.Stack.PushPtr(&index);
    EXPECT_EQ(ErrorOf([&] { o->GetPropertyPtr(Name("Tag"), 1); }), "Operator not applicable to this operand type");

    // A host wrapper's published member is served by the host: no slot.
    HostClasses();
    TKrellTestLeaf leaf;
    EXPECT_EQ(HostInstanceToScriptObject(&leaf, &core, true)->GetPropertyPtr(Name("Caption"), 0), nullptr);
}

// ---- interfaces

struct IKrellTestThing {
    virtual ~IKrellTestThing() = default;
    virtual int32_t Answer() = 0;
};

class TKrellTestThing : public TPersistent, public IKrellTestThing {
    VX_CLASS(TKrellTestThing, TPersistent)
public:
    int32_t Answer() override { return 42; }
};

TEST_F(ObjectCore, AnInterfaceIsWrappedByTheClassOfItsName)
{
    HostClasses();
    if (GlobalDefinitionList->FindClassDef("IKrellTestThing") == nullptr)
        AddGlobal<TKrellClassDefinition>(nullptr, "IKrellTestThing");
    TKrellTestThing thing;
    IKrellTestThing* intf = &thing;
    // The implementing class's name with "I" for its first letter.
    TKrellScriptObject* o = InterfaceToScriptObject(intf, &core, "");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ClassRec->Name, "IKrellTestThing");
    EXPECT_EQ(o->Intf, static_cast<void*>(intf));
    EXPECT_EQ(o->LifeMark, 1);
    EXPECT_EQ(o->GetInstance(), nullptr);
    // A type name chooses the class; an unknown one falls back to IUnknown.
    EXPECT_EQ(InterfaceToScriptObject(intf, &core, "TKrellTestLeaf")->ClassRec->Name, "TKrellTestLeaf");
    EXPECT_EQ(InterfaceToScriptObject(intf, &core, "IKrellNoSuchThing")->ClassRec->Name, "IUnknown");
    EXPECT_EQ(InterfaceToScriptObject(static_cast<IKrellTestThing*>(nullptr), &core, ""), nullptr);
    // An implementing object that is not alive is not wrapped.
    EXPECT_EQ(InterfaceToScriptObject(static_cast<void*>(intf), nullptr, &core, ""), nullptr);
}

// ---- sweeps

TEST_F(ObjectCore, ASweepOfOneThreadsTemporariesKeepsTheOthers)
{
    HostClasses();
    TKrellClassRec* c = ScriptClass("TThing");
    TKrellScriptObject* kept = CreateInstance(c, {});
    kept->LifeMark = 1;
    const int32_t before = objects().Count();
    TKrellTestLeaf leafA;
    TKrellScriptObject* fromA = HostInstanceToScriptObject(&leafA, &core, true);
    std::thread::id threadB;
    TKrellScriptObject* fromB = nullptr;
    TKrellScriptObject* referencedB = nullptr;
    TKrellScriptObject* permanentB = nullptr;
    std::thread([&] {
        threadB = std::this_thread::get_id();
        fromB = CreateInstance(c, {});
        fromB->LifeMark = 1;
        referencedB = CreateInstance(c, {});
        referencedB->LifeMark = 1;
        permanentB = CreateInstance(c, {});
    }).join();
    // A global symbol keeps an object; so does an owner of its component.
    table().SetVariant(Entry("Held", KindVAR), ScriptObjectToVariant(referencedB));
    const Variant fromBValue = ScriptObjectToVariant(fromB);
    objects().FreeThreadTemporaries(before, threadB);
    EXPECT_TRUE(objects().IsLiveObject(fromA));
    EXPECT_TRUE(objects().IsLiveObject(kept));
    EXPECT_TRUE(objects().IsLiveObject(referencedB));
    EXPECT_TRUE(objects().IsLiveObject(permanentB));
    EXPECT_FALSE(objects().IsLiveReference(fromBValue));
    EXPECT_TRUE(objects().IsReferenced(referencedB));
    EXPECT_FALSE(objects().IsReferenced(fromA));
    // The calling thread's sweep from the first index frees A's wrapper, keeps what came before.
    objects().FreeThreadTemporaries(before, std::this_thread::get_id());
    EXPECT_TRUE(objects().IsLiveObject(kept));
    EXPECT_EQ(objects().FindByInstance(&leafA), nullptr);
}

} // namespace
} // namespace vx
