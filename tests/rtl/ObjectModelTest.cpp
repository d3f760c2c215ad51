#include "rtl/ClassesPersistent.h"
#include "rtl/SystemObject.h"
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

std::vector<std::string> gLog;

class TOmThing : public TPersistent {
    VX_CLASS(TOmThing, TPersistent)
public:
    int Value = 0;

protected:
    void AssignTo(TPersistent* dest) override
    {
        if (auto* other = dynamic_cast<TOmThing*>(dest))
            other->Value = Value;
        else
            TPersistent::AssignTo(dest);
    }
};

class TOmOther : public TOmThing {
    VX_CLASS(TOmOther, TOmThing)
};

class TOmAbstract : public TPersistent {
    VX_CLASS(TOmAbstract, TPersistent)
public:
    virtual void Run() = 0;
};

class TOmPart : public TComponent {
    VX_CLASS(TOmPart, TComponent)
public:
    using TComponent::TComponent;
    ~TOmPart() override { gLog.push_back("free " + Name()); }
    static void Publish(TPublisher& p) { p.Property("Link", &TOmPart::Link); }

    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == opRemove && component == Link)
            Link = nullptr;
        if (!Name().empty() && component != nullptr)
            gLog.push_back(Name() + (operation == opInsert ? " +" : " -") + component->Name());
    }

    TOmPart* Link = nullptr;
};

class TOmItem : public TCollectionItem {
    VX_CLASS(TOmItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    void Assign(TPersistent* source) override
    {
        if (dynamic_cast<TOmItem*>(source) == nullptr)
            TCollectionItem::Assign(source);
    }
};

class TOmCollection : public TOwnedCollection {
    VX_CLASS(TOmCollection, TOwnedCollection)
public:
    using TOwnedCollection::TOwnedCollection;
    int Updates = 0;

protected:
    void Update(TCollectionItem* item) override
    {
        if (item == nullptr)
            ++Updates;
    }
};

class TOmHolder : public TComponent {
    VX_CLASS(TOmHolder, TComponent)
public:
    explicit TOmHolder(TComponent* owner) : TComponent(owner), items_(this, TOmItem::StaticClass()) {}
    static void Publish(TPublisher& p) { p.Property("Things", &TOmHolder::Things, nullptr); }
    TOmCollection* Things() { return &items_; }

private:
    TOmCollection items_;
};

TEST(ObjectModel, DescriptorsKnowNameParentAndShape)
{
    TOmOther other;
    EXPECT_EQ(other.ClassName(), "TOmOther");
    EXPECT_EQ(other.ClassParent(), TOmThing::StaticClass());
    EXPECT_TRUE(other.InheritsFrom(TPersistent::StaticClass()));
    EXPECT_FALSE(TOmThing::StaticClass()->InheritsFrom(TOmOther::StaticClass()));
    EXPECT_EQ(TObject::StaticClass()->Parent(), nullptr);

    EXPECT_EQ(TOmThing::StaticClass()->Shape(), TClassShape::Plain);
    EXPECT_EQ(TOmPart::StaticClass()->Shape(), TClassShape::Component);
    EXPECT_EQ(TOmItem::StaticClass()->Shape(), TClassShape::CollectionItem);
    EXPECT_EQ(TOmAbstract::StaticClass()->Shape(), TClassShape::None);

    std::unique_ptr<TObject> made(TOmOther::StaticClass()->Create());
    EXPECT_EQ(made->ClassType(), TOmOther::StaticClass());
    // A class only declared (to scripts) has no factory.
    TClassInfo declared("TScriptOnly", TPersistent::StaticClass());
    EXPECT_FALSE(declared.CanCreate());
    EXPECT_THROW(declared.Create(), EInvalidOperation);
}

TEST(ObjectModel, RegistryIgnoresCaseAndRefusesASecondClassUnderATakenName)
{
    RegisterClasses({TOmThing::StaticClass(), TOmOther::StaticClass()});
    RegisterClass(TOmThing::StaticClass()); // the same class again is fine
    RegisterClassAlias(TOmOther::StaticClass(), "TOmAlias");
    EXPECT_EQ(FindClass("tomthing"), TOmThing::StaticClass());
    EXPECT_EQ(GetClass("TOMALIAS"), TOmOther::StaticClass());
    EXPECT_EQ(GetClass("TOmMissing"), nullptr);
    try {
        FindClass("TOmMissing");
        FAIL();
    } catch (const EClassNotFound& e) {
        EXPECT_EQ(e.Message(), "Class TOmMissing not found");
    }
    try {
        RegisterClassAlias(TOmThing::StaticClass(), "TOmAlias");
        FAIL();
    } catch (const EFilerError& e) {
        EXPECT_EQ(e.Message(), "A class named TOmAlias already exists");
    }
    UnRegisterClass(TOmOther::StaticClass());
    EXPECT_EQ(GetClass("TOmAlias"), nullptr);
}

TEST(ObjectModel, AssignCopiesOrNamesBothClasses)
{
    TOmThing a, b;
    a.Value = 7;
    b.Assign(&a);
    EXPECT_EQ(b.Value, 7);

    TPersistent plain;
    struct Case {
        TPersistent* source;
        const char* message;
    } cases[] = {{nullptr, "Cannot assign a nil to a TOmThing"}, {&plain, "Cannot assign a TPersistent to a TOmThing"}};
    for (const Case& c : cases) {
        try {
            b.Assign(c.source);
            ADD_FAILURE() << c.message;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(Component, NamesAreIdentifiersUniqueInTheOwnerIgnoringCase)
{
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName("Button1");
    EXPECT_EQ(owner.FindComponent("BUTTON1"), a);
    struct Case {
        std::string name;
        std::string message;
    } cases[] = {{"1abc", "'1abc' is not a valid component name"},
                 {"a b", "'a b' is not a valid component name"},
                 {"button1", "A component named button1 already exists"}};
    for (const Case& c : cases) {
        try {
            b->SetName(c.name);
            ADD_FAILURE() << c.name;
        } catch (const EComponentError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    a->SetName("BUTTON1"); // renaming itself in another case is allowed
    b->SetName("");
    b->SetName("_ok2");
    EXPECT_EQ(b->Name(), "_ok2");
    EXPECT_EQ(owner.ComponentCount(), 2);
}

TEST(Component, OwnerFreesLastCreatedFirstAfterMarkingTheTreeDestroying)
{
    gLog.clear();
    bool sawDestroying = true;
    {
        TOmPart root(nullptr);
        auto* first = new TOmPart(&root);
        first->SetName("First");
        auto* second = new TOmPart(&root);
        second->SetName("Second");
        auto* inner = new TOmPart(first);
        inner->SetName("Inner");
        gLog.clear();
        root.Destroying();
        sawDestroying =
            inner->ComponentState().Contains(csDestroying) && second->ComponentState().Contains(csDestroying);
    }
    EXPECT_TRUE(sawDestroying);
    std::vector<std::string> frees;
    for (const auto& line : gLog)
        if (line.rfind("free ", 0) == 0)
            frees.push_back(line);
    EXPECT_EQ(frees, (std::vector<std::string>{"free ", "free Second", "free First", "free Inner"}));
}

TEST(Component, FreeingAReferencedSiblingClearsTheReference)
{
    gLog.clear();
    TOmPart root(nullptr);
    root.SetName("Root");
    auto* a = new TOmPart(&root);
    a->SetName("A");
    auto* b = new TOmPart(&root);
    b->SetName("B");
    a->Link = b;
    delete b;
    EXPECT_EQ(a->Link, nullptr);
    // The owner heard of the insert and removal and passed them on to its components.
    EXPECT_NE(std::find(gLog.begin(), gLog.end(), "Root -B"), gLog.end());
    EXPECT_NE(std::find(gLog.begin(), gLog.end(), "A -B"), gLog.end());

    // Across owners, FreeNotification links the two both ways.
    TOmPart other(nullptr);
    auto* far = new TOmPart(&other);
    a->Link = far;
    a->FreeNotification(far);
    delete far;
    EXPECT_EQ(a->Link, nullptr);
    auto* back = new TOmPart(&other);
    back->FreeNotification(a);
    back->Link = a;
    delete a;
    EXPECT_EQ(back->Link, nullptr);
}

TEST(Collection, ItemsMoveKeepTheirIdsAndNameTheirPath)
{
    TOmHolder holder(nullptr);
    holder.SetName("Holder1");
    TOmCollection& c = *holder.Things();
    auto* i0 = c.Add();
    auto* i1 = c.Add();
    auto* i2 = c.Add();
    EXPECT_EQ(i2->ID(), 2);
    delete i1;
    auto* i3 = c.Add();
    EXPECT_EQ(i3->ID(), 3); // never reused
    i3->SetIndex(0);
    EXPECT_EQ(c.Items(0), i3);
    EXPECT_EQ(i0->Index(), 1);
    EXPECT_EQ(i2->GetNamePath(), "Holder1.Things[2]");
    EXPECT_EQ(i2->DisplayName(), "TOmItem");
    EXPECT_EQ(c.FindItemID(2), i2);
    EXPECT_EQ(c.FindItemID(1), nullptr);

    c.Updates = 0;
    c.BeginUpdate();
    c.Add();
    c.Delete(0);
    i0->SetIndex(1);
    EXPECT_EQ(c.Updates, 0);
    c.EndUpdate();
    EXPECT_EQ(c.Updates, 1);

    TOmHolder copy(nullptr);
    copy.Things()->Assign(&c);
    EXPECT_EQ(copy.Things()->Count(), c.Count());
    EXPECT_THROW(c.Items(9), EListError);
}

struct TOmTarget : TObject {
    int Sum = 0;
    void Add(int v) { Sum += v; }
    void Other(int v) { Sum -= v; }
};

TEST(MethodValue, EqualOnlyWhenObjectAndMethodAgree)
{
    TOmTarget x, y;
    TMethod a = MakeMethod<&TOmTarget::Add>(&x);
    EXPECT_EQ(a, MakeMethod<&TOmTarget::Add>(&x));
    EXPECT_NE(a, MakeMethod<&TOmTarget::Add>(&y));
    EXPECT_NE(a, MakeMethod<&TOmTarget::Other>(&x));
    TEventOf<void(int)> ev = a;
    ev(5);
    TEventOf<void(int)> copy = ev;
    copy(2);
    EXPECT_EQ(x.Sum, 7);
    TEventOf<void(int)> none;
    none(1); // an unassigned event does nothing
    EXPECT_FALSE(none);
}

} // namespace
} // namespace vx
