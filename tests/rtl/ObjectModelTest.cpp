/*
 * Tests the object model from class descriptors and the class registry up to components,
 * collections and method values. Small classes at the top override single hooks and write what
 * they hear to one shared log, whose exact order the component tests compare. Destructors write to
 * it too, so a test clears the log just before the step it examines and, where teardown would add
 * lines, copies it before the scope ends. Components without a name are left out of notification
 * lines, so naming one is what makes it visible.
 */
#include "rtl/ClassesPersistent.h"
#include "rtl/SystemObject.h"
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vx {
namespace {

std::vector<std::string> gLog;

class TOmThing : public TPersistent {
    VX_CLASS(TOmThing, TPersistent)
public:
    int Value = 0;

protected:
    // Assign on the target ends up here, on the source. An unknown target goes to the base class,
    // which raises the conversion error.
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

// Logs "hearer +name" or "hearer -name" for what a named component hears.
void LogNotification(const TComponent* hearer, const TComponent* component, TOperation operation)
{
    if (!hearer->Name().empty() && component != nullptr)
        gLog.push_back(hearer->Name() + (operation == opInsert ? " +" : " -") + component->Name());
}

class TOmPart : public TComponent {
    VX_CLASS(TOmPart, TComponent)
public:
    using TComponent::TComponent;
    // Runs before the TComponent destructor frees the owned components, so an owner's line comes
    // ahead of those of its parts. An unnamed part logs "free " with nothing behind it.
    ~TOmPart() override { gLog.push_back("free " + Name()); }
    static void Publish(TPublisher& p) { p.Property("Link", &TOmPart::Link); }

    void Notification(TComponent* component, TOperation operation) override
    {
        // The base call passes the notification on to owned components, so their lines precede
        // this one's.
        TComponent::Notification(component, operation);
        // Clears the reference while the other component is being removed, so Link never points at
        // a freed one.
        if (operation == opRemove && component == Link)
            Link = nullptr;
        LogNotification(this, component, operation);
    }

    TOmPart* Link = nullptr;
};

// Handles notifications through its parent class.
class TOmQuiet : public TOmPart {
    VX_CLASS(TOmQuiet, TOmPart)
public:
    using TOmPart::TOmPart;
};

// Handles nothing itself; its constructor already adds a sibling to the owner.
class TOmMaker : public TComponent {
    VX_CLASS(TOmMaker, TComponent)
public:
    explicit TOmMaker(TComponent* owner) : TComponent(owner)
    {
        // During this constructor virtual calls still resolve to TOmMaker, even when a TOmLate is
        // being built, so a notification sent now cannot reach TOmLate's override. The sibling is
        // a plain TComponent, which keeps this from recursing.
        if (owner != nullptr)
            new TComponent(owner);
    }
};

// Handles notifications from a level below one that does not, with the override out of public reach.
class TOmLate : public TOmMaker {
    VX_CLASS(TOmLate, TOmMaker)
public:
    using TOmMaker::TOmMaker;

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        TOmMaker::Notification(component, operation);
        LogNotification(this, component, operation);
    }
};

// Hearing of an insert, frees its victim if it has one, else links the component it was given.
class TOmActor : public TOmPart {
    VX_CLASS(TOmActor, TOmPart)
public:
    using TOmPart::TOmPart;
    void Notification(TComponent* component, TOperation operation) override
    {
        if (operation == opInsert) {
            // At most one action happens per insert: with both pointers set, the first insert
            // frees the victim and the second makes the link. Each pointer is emptied before it is
            // used, so neither action can happen twice, even if the delete leads back into this
            // object.
            if (Victim != nullptr)
                delete std::exchange(Victim, nullptr);
            else if (ToLink != nullptr)
                FreeNotification(std::exchange(ToLink, nullptr));
        }
        // Passed on last, so the lines caused by freeing the victim come before this object's own
        // line for the insert.
        TOmPart::Notification(component, operation);
    }

    TComponent* Victim = nullptr;
    TComponent* ToLink = nullptr;
};

// Sets names past the uniqueness check, as a descendant may.
class TOmRenamer : public TComponent {
    VX_CLASS(TOmRenamer, TComponent)
public:
    using TComponent::ChangeName;
    using TComponent::TComponent;
};

// Counts what it hears and never passes a notification on to TComponent's own.
class TOmDeaf : public TComponent {
    VX_CLASS(TOmDeaf, TComponent)
public:
    using TComponent::TComponent;
    void Notification(TComponent*, TOperation operation) override
    {
        if (operation == opRemove)
            ++Removals;
    }
    int Removals = 0;
};

class TOmItem : public TCollectionItem {
    VX_CLASS(TOmItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    // Another TOmItem is accepted with nothing to copy, which lets a whole collection be assigned;
    // other sources are left to the base class.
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
        // A null item means the collection changed as a whole; changes to a single item are not
        // counted.
        if (item == nullptr)
            ++Updates;
    }
};

class TOmHolder : public TComponent {
    VX_CLASS(TOmHolder, TComponent)
public:
    explicit TOmHolder(TComponent* owner) : TComponent(owner), items_(this, TOmItem::StaticClass()) {}
    // The name published here is the middle part of an item's path, as in "Holder1.Things[2]".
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
    // The class has a pure virtual method, so no object of it can be made and it has no shape to
    // create one by.
    EXPECT_EQ(TOmAbstract::StaticClass()->Shape(), TClassShape::None);

    std::unique_ptr<TObject> made(TOmOther::StaticClass()->Create());
    EXPECT_EQ(made->ClassType(), TOmOther::StaticClass());
    // A class only declared (to scripts) has no factory.
    TClassInfo declared("TScriptOnly", TPersistent::StaticClass());
    // Creating from such a descriptor raises an error instead of returning null, so CanCreate is
    // the way to ask first.
    EXPECT_FALSE(declared.CanCreate());
    EXPECT_THROW(declared.Create(), EInvalidOperation);
}

TEST(ObjectModel, LiveObjectsAndClassDescriptorsAreKnownWithoutReadingThroughTheAddress)
{
    // Objects, also ones built inside others, are live from construction to destruction; numbers, nil, addresses
    // inside an object and descriptors are not objects, and objects are not descriptors.
    struct THolder : TObject {
        TObject Inner;
    };
    auto* holder = new THolder;
    // The addresses are taken as plain pointers now, because the inner one can no longer be worked
    // out from holder after the delete.
    const void* outer = holder;
    const void* inner = &holder->Inner;
    EXPECT_TRUE(IsLiveInstance(outer));
    EXPECT_TRUE(IsLiveInstance(inner));
    EXPECT_FALSE(IsLiveInstance(reinterpret_cast<const char*>(inner) + 1));
    EXPECT_FALSE(IsLiveInstance(reinterpret_cast<const void*>(uintptr_t{12345})));
    EXPECT_FALSE(IsLiveInstance(nullptr));
    EXPECT_FALSE(IsLiveInstance(TObject::StaticClass()));
    EXPECT_TRUE(IsClassDescriptor(TObject::StaticClass()));
    EXPECT_TRUE(IsClassDescriptor(TPersistent::StaticClass()));
    EXPECT_FALSE(IsClassDescriptor(holder));
    EXPECT_FALSE(IsClassDescriptor(nullptr));
    delete holder;
    // The memory is gone here, so the answer has to come from the record of live objects and not
    // from what the address holds.
    EXPECT_FALSE(IsLiveInstance(outer));
    EXPECT_FALSE(IsLiveInstance(inner));
}

TEST(ObjectModel, ObjectsMadeAndFreedOnSeveralThreadsAtOnceAreTrackedExactly)
{
    constexpr int Threads = 4, PerThread = 20000;
    // Sized before the threads start and never resized, so each thread can fill its own inner
    // vector without a lock.
    std::vector<std::vector<TObject*>> made(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&made, t] {
            // Every other object is freed at once, so that neighbours join and leave while others stay.
            for (int i = 0; i < PerThread; ++i) {
                auto* o = new TObject;
                if (i % 2 == 0)
                    made[static_cast<size_t>(t)].push_back(o);
                else
                    delete o;
            }
        });
    for (std::thread& w : workers)
        w.join();
    size_t live = 0;
    for (const auto& list : made)
        for (TObject* o : list)
            live += IsLiveInstance(o) ? 1 : 0;
    // Four threads make 20000 objects each and keep those with an even index: 80000 / 2 = 40000.
    EXPECT_EQ(live, size_t{Threads} * PerThread / 2);
    for (const auto& list : made)
        for (TObject* o : list)
            delete o;
    // Asked only after everything is freed and with no new object made in between, so an address
    // cannot have become live again through reuse.
    for (const auto& list : made)
        for (TObject* o : list)
            EXPECT_FALSE(IsLiveInstance(o));
}

TEST(ObjectModel, RegistryIgnoresCaseAndRefusesASecondClassUnderATakenName)
{
    RegisterClasses({TOmThing::StaticClass(), TOmOther::StaticClass()});
    RegisterClass(TOmThing::StaticClass()); // the same class again is fine
    RegisterClassAlias(TOmOther::StaticClass(), "TOmAlias");
    EXPECT_EQ(FindClass("tomthing"), TOmThing::StaticClass());
    EXPECT_EQ(GetClass("TOMALIAS"), TOmOther::StaticClass());
    // GetClass answers null for an unknown name, while FindClass raises an error that names it.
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
    // Removes the class under all its names, the alias included; TOmThing is not affected.
    UnRegisterClass(TOmOther::StaticClass());
    EXPECT_EQ(GetClass("TOmAlias"), nullptr);
    EXPECT_EQ(GetClass("TOmOther"), nullptr);
    EXPECT_EQ(GetClass("TOmThing"), TOmThing::StaticClass());
    // Registered again, it is found under its name alone.
    RegisterClass(TOmOther::StaticClass());
    EXPECT_EQ(GetClass("TOmOther"), TOmOther::StaticClass());
    EXPECT_EQ(GetClass("TOmAlias"), nullptr);
    // The registry is shared by the whole program, so the class is taken out again; TOmThing stays
    // registered.
    UnRegisterClass(TOmOther::StaticClass());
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
    // An empty name skips the identifier and uniqueness checks, so an owner can hold several
    // unnamed components.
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
        // Called by hand so that the flags can be read while the components still exist; the real
        // teardown follows at the end of the scope.
        root.Destroying();
        sawDestroying =
            inner->ComponentState().Contains(csDestroying) && second->ComponentState().Contains(csDestroying);
    }
    EXPECT_TRUE(sawDestroying);
    std::vector<std::string> frees;
    // The log also holds removal notifications, so just the "free" lines are kept.
    for (const auto& line : gLog)
        if (line.rfind("free ", 0) == 0)
            frees.push_back(line);
    // Root has no name and logs first. Its parts then go from the last to the first, and First
    // frees Inner after logging itself.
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
    // No FreeNotification is needed between siblings, since their common owner tells each of them
    // about the removal.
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
    // Far belongs to another owner, whose notifications do not reach a. Without this link, Link
    // would keep pointing at freed memory.
    a->FreeNotification(far);
    delete far;
    EXPECT_EQ(a->Link, nullptr);
    auto* back = new TOmPart(&other);
    // The same with the roles swapped: now the component in the other tree holds the reference and
    // hears that a goes.
    back->FreeNotification(a);
    back->Link = a;
    delete a;
    EXPECT_EQ(back->Link, nullptr);
}

TEST(Component, DescriptorsKnowWhichClassesHandleNotifications)
{
    // TOmQuiet handles notifications without an override of its own, and TOmLate does although its
    // parent does not. Neither the class alone nor its parent alone gives the answer.
    struct Case {
        TClass cls;
        bool handles;
    } cases[] = {{TComponent::StaticClass(), false}, {TOmHolder::StaticClass(), false}, {TOmPart::StaticClass(), true},
                 {TOmQuiet::StaticClass(), true},    {TOmMaker::StaticClass(), false},  {TOmLate::StaticClass(), true}};
    for (const Case& c : cases)
        EXPECT_EQ(c.cls->HandlesNotification(), c.handles) << c.cls->Name();
    // A class only declared inherits it from its parent.
    EXPECT_TRUE(TClassInfo("TScriptPart", TOmPart::StaticClass()).HandlesNotification());
}

TEST(Component, EveryComponentHandlingNotificationsHearsSiblingsComeAndGoInListOrder)
{
    gLog.clear();
    std::vector<std::string> heard;
    {
        TComponent root(nullptr);
        (new TOmPart(&root))->SetName("A");
        (new TComponent(&root))->SetName("Plain");
        // Handles nothing itself but passes on to what it owns.
        auto* holder = new TComponent(&root);
        (new TOmPart(holder))->SetName("Inner");
        (new TOmLate(&root))->SetName("Late");
        (new TOmQuiet(&root))->SetName("Quiet");
        // Made without an owner and named first, so that the insert is logged with its name; a
        // component made inside root would still be unnamed when its insert is announced.
        auto* x = new TComponent(nullptr);
        x->SetName("X");
        gLog.clear();
        root.InsertComponent(x);
        delete x;
        heard = gLog;
    }
    // The walk goes from the last component to the first. The unnamed holder logs nothing but
    // passes the call to Inner in its turn, and Plain and the sibling made by Late's constructor
    // stay silent.
    EXPECT_EQ(heard, (std::vector<std::string>{"Quiet +X", "Late +X", "Inner +X", "A +X", "Quiet -X", "Late -X",
                                               "Inner -X", "A -X"}));
}

TEST(Component, ComponentsFreedOrLinkedWhileTheOwnerPassesANotificationOnAreCalledOnceOrNot)
{
    gLog.clear();
    std::vector<std::vector<std::string>> heard;
    {
        TComponent root(nullptr);
        auto* p = new TComponent(&root);
        (new TOmPart(&root))->SetName("A");
        (new TOmPart(&root))->SetName("K");
        auto* v = new TOmPart(&root);
        v->SetName("V");
        auto* z = new TOmActor(&root);
        z->SetName("Z");
        z->Victim = v;
        // P is the first in the list and handles nothing itself. Linking it in the middle of a
        // walk must make the walk neither skip K and A nor call them again.
        z->ToLink = p;
        for (const char* name : {"X", "Y"}) {
            auto* c = new TComponent(nullptr);
            c->SetName(name);
            gLog.clear();
            root.InsertComponent(c); // Z frees V on X, and links the first component, P, on Y
            heard.push_back(gLog);
        }
    }
    // On X, Z hears first and frees V, whose removal runs through Z, K and A before the insert
    // goes on. V sat between Z and K and is not called for X. On Y the link adds no line.
    EXPECT_EQ(heard, (std::vector<std::vector<std::string>>{{"free V", "Z -V", "K -V", "A -V", "Z +X", "K +X", "A +X"},
                                                            {"Z +Y", "K +Y", "A +Y"}}));
}

TEST(Component, LeavingTheOwnerUnlinksFromSiblingsThatHandleNothing)
{
    gLog.clear();
    std::vector<std::string> heard;
    {
        TComponent root(nullptr);
        TComponent other(nullptr);
        auto* h = new TOmPart(&root);
        h->SetName("H");
        auto* p = new TComponent(&root);
        p->SetName("P");
        auto* q = new TComponent(&root);
        q->SetName("Q");
        // P has no Notification override, yet its side of the link must be cleared too when H
        // moves away.
        h->FreeNotification(p);
        // Moves h out of root, which ends its link to p; the link to q is made after the move and
        // so lasts.
        other.InsertComponent(h);
        h->FreeNotification(q);
        gLog.clear();
        delete p; // unlinked when h left root: h hears nothing
        delete q; // linked across owners: h hears it
        heard = gLog;
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"H -Q"}));
}

// An owner's teardown frees its components last made first, and each component linked to one of them hears it go,
// whether or not its Notification passes the call on to TComponent's own; no link to a freed component is left.
TEST(Component, EveryLinkHearsItsEndInAnOwnersTeardown)
{
    constexpr int cParts = 5000;
    // Hub and deaf live under a separate owner, so they learn of the parts through their links and
    // not through root.
    TComponent outside(nullptr);
    auto* hub = new TOmPart(&outside);
    hub->SetName("Hub");
    auto* deaf = new TOmDeaf(&outside);
    auto* root = new TComponent(nullptr);
    for (int i = 0; i < cParts; ++i) {
        auto* part = new TComponent(root);
        part->SetName("P" + std::to_string(i));
        hub->FreeNotification(part);
        // Taken for i = 0, 100, up to 4900, which makes 50 links.
        if (i % 100 == 0)
            deaf->FreeNotification(part);
    }
    gLog.clear();
    delete root;
    // One line per part: deaf writes no log, and the parts are plain components that write nothing
    // when freed.
    ASSERT_EQ(gLog.size(), static_cast<size_t>(cParts));
    EXPECT_EQ(gLog.front(), "Hub -P" + std::to_string(cParts - 1));
    EXPECT_EQ(gLog[1], "Hub -P" + std::to_string(cParts - 2));
    EXPECT_EQ(gLog.back(), "Hub -P0");
    // Checked before hub is deleted, because deaf is its sibling and would count that removal as
    // well.
    EXPECT_EQ(deaf->Removals, cParts / 100);
    // Freeing the two now reaches no freed part.
    gLog.clear();
    // Hub goes first, so it is not there to log the removal of deaf. A link left to a freed part
    // would be followed here.
    delete hub;
    delete deaf;
    EXPECT_EQ(gLog, std::vector<std::string>{"free Hub"});
}

TEST(Component, NameIndexFollowsRenamesMovesAndOrder)
{
    TComponent root(nullptr);
    TComponent other(nullptr);
    auto* a = new TComponent(&root);
    a->SetName("Alpha");
    // Renaming gives up the old name at once, which is why b can take it below.
    a->SetName("Beta");
    EXPECT_EQ(root.FindComponent("ALPHA"), nullptr);
    EXPECT_EQ(root.FindComponent("beta"), a);
    auto* b = new TComponent(&root);
    b->SetName("alpha"); // free again
    EXPECT_THROW(b->SetName("BETA"), EComponentError);

    // The move takes the name along: root forgets "Beta" and other learns it, so b may use it in
    // root afterwards.
    other.InsertComponent(a);
    EXPECT_EQ(root.FindComponent("Beta"), nullptr);
    EXPECT_EQ(other.FindComponent("Beta"), a);
    b->SetName("Beta");
    auto* c = new TComponent(nullptr);
    c->SetName("BETA");
    try {
        root.InsertComponent(c);
        ADD_FAILURE() << "duplicate inserted";
    } catch (const EComponentError& e) {
        EXPECT_EQ(e.Message(), "A component named BETA already exists");
    }
    // The clash is found before ownership changes, so c still belongs to the test and has to be
    // freed here.
    EXPECT_EQ(c->Owner(), nullptr);
    delete c;
    delete b;
    EXPECT_EQ(root.FindComponent("Beta"), nullptr);

    // Names set past the check: the first in the list is found, and the list order can change.
    auto* d1 = new TOmRenamer(&root);
    d1->SetName("Dup");
    auto* d2 = new TOmRenamer(&root);
    // Now two components share a name if case is ignored, which SetName would have refused.
    d2->ChangeName("dup");
    EXPECT_EQ(root.FindComponent("DUP"), d1);
    d2->SetComponentIndex(0);
    EXPECT_EQ(root.FindComponent("DUP"), d2);
    // When one holder of a shared name leaves it, the other must still be found, so the lookup
    // cannot simply drop the name.
    d2->ChangeName("Gamma");
    EXPECT_EQ(root.FindComponent("dup"), d1);
    EXPECT_EQ(root.FindComponent("GAMMA"), d2);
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
    // A deleted item takes itself out of its collection, and its ID 1 is not given out again.
    delete i1;
    auto* i3 = c.Add();
    EXPECT_EQ(i3->ID(), 3); // never reused
    // The order is now i3, i0, i2, so i2 sits at index 2 while its ID happens to be 2 as well.
    i3->SetIndex(0);
    EXPECT_EQ(c.Items(0), i3);
    EXPECT_EQ(i0->Index(), 1);
    EXPECT_EQ(i2->GetNamePath(), "Holder1.Things[2]");
    EXPECT_EQ(i2->DisplayName(), "TOmItem");
    EXPECT_EQ(c.FindItemID(2), i2);
    EXPECT_EQ(c.FindItemID(1), nullptr);

    c.Updates = 0;
    // Holds back updates: three changes follow, and the matching EndUpdate reports them as one.
    c.BeginUpdate();
    c.Add();
    c.Delete(0);
    i0->SetIndex(1);
    EXPECT_EQ(c.Updates, 0);
    c.EndUpdate();
    EXPECT_EQ(c.Updates, 1);

    TOmHolder copy(nullptr);
    // Three items are left after one add and one delete, and the copy gets three of its own.
    copy.Things()->Assign(&c);
    EXPECT_EQ(copy.Things()->Count(), c.Count());
    EXPECT_THROW(c.Items(9), EListError);
}

// Clearing frees the items from the last, and each leaves its collection at once: eight times the items take
// about eight times as long (a search from the front for each leaving item took sixty-four times as long).
TEST(Collection, ClearingManyItemsStaysLinear)
{
    const auto clear = [](int count) {
        TCollection items(TOmItem::StaticClass());
        for (int i = 0; i < count; ++i)
            items.Add();
        // The clock starts after the items are made, so adding them is not measured.
        const auto start = std::chrono::steady_clock::now();
        items.Clear();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(items.Count(), 0);
        return took;
    };
    clear(1000); // warm up
    // The two sizes alternate, so that a busy moment of the machine weighs on both; the best of each counts.
    double small = 1e9, large = 1e9;
    for (int round = 0; round < 4; ++round) {
        small = std::min(small, clear(5000));
        large = std::min(large, clear(40000));
    }
    // The count grows 8 times, so linear work gives a factor near 8 and quadratic work near 64; 24
    // lies between. The added 0.02 s absorbs timer noise when the small run is very short.
    EXPECT_LT(large, 24 * small + 0.02) << small << " s for 5,000, " << large << " s for 40,000";
}

TEST(Collection, AssignedItsOwnItemsItKeepsThem)
{
    TOmHolder holder(nullptr);
    TOmCollection& c = *holder.Things();
    TCollectionItem* first = c.Add();
    TCollectionItem* second = c.Add();
    c.Updates = 0;
    // Clearing the target before copying would destroy the source here. The same two item
    // addresses and no update show that nothing was touched.
    c.Assign(&c);
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Items(0), first);
    EXPECT_EQ(c.Items(1), second);
    EXPECT_EQ(c.Updates, 0);
}

struct TOmTarget : TObject {
    int Sum = 0;
    void Add(int v) { Sum += v; }
    // Has the same signature as Add, so the two method values differ only in the method they name.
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
    // A copied event stays bound to the same object, so both calls add to x: 5 + 2 = 7.
    TEventOf<void(int)> copy = ev;
    copy(2);
    EXPECT_EQ(x.Sum, 7);
    TEventOf<void(int)> none;
    none(1); // an unassigned event does nothing
    EXPECT_FALSE(none);
}

} // namespace
} // namespace vx
