/*
 * Exercises an owning collection of polymorphic items: membership, the rules for who may join, the
 * registry of item classes, name paths and archiving. Small item classes with different answers to
 * the class functions serve as material, and the fixture registers three of them for the whole
 * suite, because reading an archive turns stored class names back into classes through that
 * registry. Archive and Load carry a collection to bytes and back, while Bytes builds archives by
 * hand for the failure cases. Tests that change the registry have to put it back, since later
 * tests share it.
 */
#include "engine/base/XCollection.h"

#include "rtl/ClassesFiler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace vx {

// Item classes as behaviours and effects declare them.
class TItemA : public TXCollectionItem {
    VX_XCOLLECTION_ITEM(TItemA, TXCollectionItem)
public:
    // Counts destructor runs over the whole program and is not reset between tests, so a test
    // takes the value beforehand and compares the difference.
    static inline int destroyed = 0;
    ~TItemA() override { ++destroyed; }
    static std::string FriendlyName() { return "Item A"; }
    // The value is copied only when the source really is a TItemA; for another source the cast
    // gives null and just the inherited part runs.
    void Assign(TPersistent* source) override
    {
        if (auto* a = dynamic_cast<TItemA*>(source))
            value = a->value;
        inherited::Assign(source);
    }
    // The inherited part goes first and the value after it. ReadFromFiler has to read in the same
    // order, or the value would be taken from the wrong place in the stream.
    void WriteToFiler(TWriter& writer) override
    {
        inherited::WriteToFiler(writer);
        writer.WriteInteger(value);
    }
    void ReadFromFiler(TReader& reader) override
    {
        inherited::ReadFromFiler(reader);
        value = reader.ReadInteger();
    }
    // Leaves a mark on the item, so that a test can see whether the collection's Loaded reaches
    // its items.
    void Loaded() override { loaded = true; }

    int32_t value = 0;
    bool loaded = false;
};

// Only one per collection.
class TB : public TXCollectionItem {
    VX_XCOLLECTION_ITEM(TB, TXCollectionItem)
public:
    static std::string FriendlyName() { return "B"; }
    static std::string FriendlyDescription() { return "The unique one"; }
    static std::string ItemCategory() { return "Tests"; }
    static bool UniqueItem() { return true; }
};

// Overrides the friendly name only. Description, category and uniqueness come from TB, which lets
// the tests check that class functions are inherited and that uniqueness covers descendants.
class TBChild : public TB {
    VX_XCOLLECTION_ITEM(TBChild, TB)
public:
    static std::string FriendlyName() { return "B child"; }
};

// Never accepted.
class TShy : public TXCollectionItem {
    VX_XCOLLECTION_ITEM(TShy, TXCollectionItem)
public:
    static std::string FriendlyName() { return "Shy"; }
    static bool CanAddTo(TXCollection*) { return false; }
};

// A collection that takes only TItemA and its descendants.
class TACollection : public TXCollection {
    VX_CLASS(TACollection, TXCollection)
public:
    using TXCollection::TXCollection;
    TXCollectionItemClass ItemsClass() const override { return XCollectionItemClassOf<TItemA>(); }
};

// Another item class of the same name, as a second unit might declare it.
namespace other {
// The namespace keeps the C++ types apart, but both classes go by the plain name TItemA in the
// registry, so registering this one has to collide with the first.
class TItemA : public TXCollectionItem {
    VX_XCOLLECTION_ITEM(TItemA, TXCollectionItem)
public:
    static std::string FriendlyName() { return "Other A"; }
};
} // namespace other

namespace {

// The item classes are registered for the suite as a unit's initialisation section would, and unregistered after.
class XCollectionTest : public testing::Test {
public:
    // TItemA is registered a second time on purpose: the registry test expects it to be listed
    // once. TShy is left out, so that lookups of an unregistered item class can be tested.
    static void SetUpTestSuite()
    {
        RegisterXCollectionItemClass(XCollectionItemClassOf<TItemA>());
        RegisterXCollectionItemClass(XCollectionItemClassOf<TB>());
        RegisterXCollectionItemClass(XCollectionItemClassOf<TBChild>());
        RegisterXCollectionItemClass(XCollectionItemClassOf<TItemA>());
    }
    static void TearDownTestSuite()
    {
        UnregisterXCollectionItemClass(XCollectionItemClassOf<TBChild>());
        UnregisterXCollectionItemClass(XCollectionItemClassOf<TB>());
        UnregisterXCollectionItemClass(XCollectionItemClassOf<TItemA>());
    }
};

// Formats bytes as two-digit hex separated by spaces. The buffer holds two digits, a space and the
// terminator. Without the cast to uint8_t a negative char would be widened with its sign, and byte
// 82 would no longer fit in two digits. An empty input gives an empty string, so the last space is
// removed only if there is one.
std::string Hex(const std::string& bytes)
{
    std::string s;
    char buf[4];
    for (char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", static_cast<uint8_t>(c));
        s += buf;
    }
    if (!s.empty())
        s.pop_back();
    return s;
}

// Builds the string byte by byte because archives contain zeros, and a std::string made from a
// plain literal would end at the first of them.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// The inner block ends the writer's life before the stream's memory is read, so output that a
// writer holds back until its destruction would still be included.
std::string Archive(TXCollection& collection)
{
    TMemoryStream stream;
    {
        TWriter writer(stream);
        collection.WriteToFiler(writer);
    }
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// Errors from reading pass through to the caller, and the collection keeps whatever had joined it
// by then; the failure tests count those items.
void Load(TXCollection& collection, const std::string& bytes)
{
    TStringStream stream(bytes);
    TReader reader(stream);
    collection.ReadFromFiler(reader);
}

TEST_F(XCollectionTest, ItemsJoinTheirCollectionWithTheirFriendlyName)
{
    TXCollection collection;
    auto* a = TXCollectionItem::Create<TItemA>(&collection);
    auto* b = XCollectionItemClassOf<TB>()->Create(&collection);
    EXPECT_EQ(collection.Count(), 2);
    EXPECT_EQ(a->Name(), "Item A");
    EXPECT_EQ(b->Name(), "B");
    EXPECT_EQ(a->Owner(), &collection);
    EXPECT_EQ(b->Index(), 1);
    EXPECT_EQ(collection.IndexOfName("B"), 1);
    // Item names are compared with case, unlike the class names looked up in the registry.
    EXPECT_EQ(collection.IndexOfName("b"), -1);
    EXPECT_EQ(collection.GetByClass(XCollectionItemClassOf<TB>()), b);
    // An item of the wanted class is already there, so it is returned and no second one is made.
    EXPECT_EQ(collection.GetOrCreate(XCollectionItemClassOf<TItemA>()), a);

    a->MoveUp();   // the first one stays
    b->MoveDown(); // the last one stays
    EXPECT_EQ(collection[0], a);
    b->MoveUp();
    EXPECT_EQ(collection[0], b);
    b->MoveDown();
    EXPECT_EQ(collection[1], b);

    delete a; // leaves its collection
    EXPECT_EQ(collection.Count(), 1);
    EXPECT_EQ(collection[0], b);

    // An item may live without a collection. Its index is then -1, but it still gets its friendly
    // name.
    auto* loose = TXCollectionItem::Create<TItemA>(nullptr);
    EXPECT_EQ(loose->Index(), -1);
    EXPECT_EQ(loose->Name(), "Item A");
    TXCollection other;
    EXPECT_EQ(other.Add(loose), 0);
    // Adding an item that belongs to another collection takes it out of there first, so it never
    // has two owners. The result is the new index: b stands at 0, so the moved item gets 1.
    EXPECT_EQ(collection.Add(loose), 1); // moves over
    EXPECT_EQ(other.Count(), 0);
    EXPECT_EQ(loose->Owner(), &collection);

    const int before = TItemA::destroyed;
    collection.Delete(1);
    EXPECT_EQ(TItemA::destroyed, before + 1);
    // Only b is left, at index 0, so index 1 is now out of range and raises.
    EXPECT_THROW(collection.Delete(1), EAssertionFailed);
    collection.Remove(b);
    EXPECT_EQ(collection.Count(), 0);
}

TEST_F(XCollectionTest, CanAddRefusesUniqueItemsTheirDescendantsAndShyClasses)
{
    TXCollection collection;
    const TXCollectionItemClass b = XCollectionItemClassOf<TB>();
    const TXCollectionItemClass child = XCollectionItemClassOf<TBChild>();
    // A unique class is welcome as long as no item of its kind is present; the same question is
    // answered with no once a TB has joined.
    EXPECT_TRUE(collection.CanAdd(child));
    EXPECT_FALSE(collection.CanAdd(XCollectionItemClassOf<TShy>()));
    b->Create(&collection);
    EXPECT_FALSE(collection.CanAdd(b));
    EXPECT_FALSE(collection.CanAdd(child));
    EXPECT_TRUE(collection.CanAdd(XCollectionItemClassOf<TItemA>()));
    // The exception is caught by hand because the start of its message is checked too. The message
    // names the item class and the collection class.
    try {
        b->Create(&collection);
        FAIL() << "no error";
    } catch (const EAssertionFailed& e) {
        EXPECT_THAT(e.Message(), testing::StartsWith("Addition of TB to TXCollection rejected."));
    }
    EXPECT_EQ(collection.Count(), 1);

    TXCollection withChild;
    child->Create(&withChild);
    EXPECT_FALSE(withChild.CanAdd(b)); // a unique item's class refuses its own kind
    std::unique_ptr<TXCollectionItem> loose(b->Create(nullptr));
    EXPECT_THROW(withChild.Add(loose.get()), EAssertionFailed);
    // A refused Add leaves the item without an owner, so the unique_ptr is still the one that must
    // delete it.
    EXPECT_EQ(loose->Owner(), nullptr);

    TACollection onlyA;
    EXPECT_THROW(onlyA.Add(loose.get()), EAssertionFailed);
    // The collection holds no TB, so GetOrCreate has to create one, and the item class restriction
    // makes that raise as Add does.
    EXPECT_THROW(onlyA.GetOrCreate(b), EAssertionFailed);
}

TEST_F(XCollectionTest, ClassFunctionsAndRegistry)
{
    const TXCollectionItemClass b = XCollectionItemClassOf<TB>();
    EXPECT_EQ(b->FriendlyDescription(), "The unique one");
    EXPECT_EQ(b->ItemCategory(), "Tests");
    // TItemA gives no description of its own, so its friendly name stands in for it.
    EXPECT_EQ(XCollectionItemClassOf<TItemA>()->FriendlyDescription(), "Item A");
    // An inherited description wins over that fallback: the result is the text from TB and not "B
    // child".
    EXPECT_EQ(XCollectionItemClassOf<TBChild>()->FriendlyDescription(), "The unique one");
    EXPECT_EQ(XCollectionItemClassOf<TItemA>()->ItemCategory(), "");
    // The base item class is abstract as far as creation goes, even though a class reference to it
    // can be obtained.
    EXPECT_THROW(XCollectionItemClassOf<TXCollectionItem>()->Create(nullptr), EAssertionFailed);

    // Names ignore case, and the item classes are found through the class registry as well.
    EXPECT_EQ(FindXCollectionItemClass("TB"), b);
    EXPECT_EQ(FindXCollectionItemClass("tb"), b);
    EXPECT_EQ(FindXCollectionItemClass("tBcHILD"), XCollectionItemClassOf<TBChild>());
    EXPECT_EQ(FindClass("titema"), TItemA::StaticClass());
    EXPECT_EQ(FindXCollectionItemClass("TShy"), nullptr);
    // A class of the registry that was not registered as an item class is no item class.
    RegisterClass(TShy::StaticClass());
    EXPECT_EQ(FindXCollectionItemClass("TShy"), nullptr);
    UnRegisterClass(TShy::StaticClass());
    // The registry holds one class per name.
    try {
        RegisterXCollectionItemClass(XCollectionItemClassOf<other::TItemA>());
        ADD_FAILURE() << "no error";
    } catch (const EFilerError& e) {
        EXPECT_EQ(e.Message(), "A class named TItemA already exists");
    }
    // The failed registration must leave the first holder of the name in place.
    EXPECT_EQ(FindXCollectionItemClass("TItemA"), XCollectionItemClassOf<TItemA>());
    // The caller owns the returned list and has to delete it. Its entries are class references,
    // which are not the list's to free.
    std::unique_ptr<TList> all(GetXCollectionItemClassesList());
    ASSERT_EQ(all->Count(), 3); // registered twice, listed once
    EXPECT_EQ(all->Items(0), XCollectionItemClassOf<TItemA>());
    // Given a class, the list is narrowed to that class and its descendants, in the order of
    // registration.
    std::unique_ptr<TList> bs(GetXCollectionItemClassesList(b));
    EXPECT_THAT(std::vector<const void*>({bs->Items(0), bs->Items(1)}),
                testing::ElementsAre(b, XCollectionItemClassOf<TBChild>()));
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TBChild>());
    EXPECT_EQ(FindXCollectionItemClass("TBChild"), nullptr);
    EXPECT_EQ(GetClass("TBChild"), nullptr);
    // Removing the class above took it out of both registries. It is put back here because other
    // tests and the suite's teardown expect it.
    RegisterXCollectionItemClass(XCollectionItemClassOf<TBChild>());
}

TEST_F(XCollectionTest, NamePathsFollowTheOwner)
{
    TComponent cube(nullptr);
    cube.SetName("Cube1");
    TXCollection collection(&cube);
    TXCollectionItem::Create<TItemA>(&collection);
    auto* second = TXCollectionItem::Create<TItemA>(&collection);
    // The path joins the owner's name, the collection's name and the item's index, which is 1 for
    // the second item.
    EXPECT_EQ(second->GetNamePath(), "Cube1.XCollection[1]");
    EXPECT_EQ(collection.GetOwner(), &cube);
    EXPECT_EQ(second->GetOwner(), &collection);
    TComponent unnamed(nullptr);
    TXCollection anonymous(&unnamed);
    // With an unnamed owner there is no prefix to build on, and the class name is used, just as
    // without an owner.
    EXPECT_EQ(anonymous.GetNamePath(), "TXCollection");
    EXPECT_EQ(TXCollection().GetNamePath(), "TXCollection");
}

TEST_F(XCollectionTest, ArchivesClassNamesThenIndices)
{
    TXCollection collection;
    auto* first = TXCollectionItem::Create<TItemA>(&collection);
    first->value = 300;
    // The empty name is deliberate. After loading it must still be empty and not have turned back
    // into the friendly name "B".
    TXCollectionItem::Create<TB>(&collection)->SetName("");
    auto* third = TXCollectionItem::Create<TItemA>(&collection);
    third->SetName("x");
    const std::string archive = Archive(collection);
    // A class is stored by name when it first occurs. The third item is again a TItemA, so it
    // refers to the name already written by its index, 0. The exact bytes are compared because
    // archives written earlier must stay readable.
    EXPECT_EQ(Hex(archive), "02 03 "
                            "06 06 54 49 74 65 6D 41 02 00 06 06 49 74 65 6D 20 41 03 2C 01 "
                            "06 02 54 42 02 00 06 00 "
                            "02 00 02 00 06 01 78 02 00");

    TXCollection back;
    TXCollectionItem::Create<TItemA>(&back);
    TXCollectionItem::Create<TItemA>(&back);
    const int before = TItemA::destroyed;
    Load(back, archive);
    // Loading replaces the contents: the two items created beforehand are destroyed before the
    // three from the archive take their place.
    EXPECT_EQ(TItemA::destroyed, before + 2);
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(static_cast<TItemA*>(back[0])->value, 300);
    EXPECT_EQ(back[0]->Name(), "Item A");
    EXPECT_EQ(back[1]->ClassType(), TB::StaticClass());
    EXPECT_EQ(back[1]->Name(), "");
    EXPECT_EQ(back[2]->Name(), "x");
    // Reading does not finish the job by itself as far as this test goes; the collection is told
    // explicitly and passes the call on to its items.
    back.Loaded();
    EXPECT_TRUE(static_cast<TItemA*>(back[2])->loaded);

    TXCollection copy;
    copy.Assign(&collection);
    ASSERT_EQ(copy.Count(), 3);
    EXPECT_EQ(static_cast<TItemA*>(copy[0])->value, 300);
    EXPECT_EQ(copy[2]->Name(), "x");
    // Assign makes new items for the target and does not share the source's, so the copy is their
    // owner.
    EXPECT_EQ(copy[2]->Owner(), &copy);
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Count(), 0);

    // A stored class name is looked up ignoring case.
    TXCollection lower;
    Load(lower, Bytes({2, 1, 6, 6}) + "titema" + Bytes({2, 0, 6, 1, 'a', 2, 7}));
    ASSERT_EQ(lower.Count(), 1);
    EXPECT_EQ(lower[0]->ClassType(), TItemA::StaticClass());
    EXPECT_EQ(static_cast<TItemA*>(lower[0])->value, 7);
}

TEST_F(XCollectionTest, ReadingStopsAtUnknownClassesAndVersions)
{
    // One complete item record, used as a good first entry so that the error strikes at the
    // second.
    const std::string itemA = Bytes({6, 6}) + "TItemA" + Bytes({2, 0, 6, 1, 'a', 2, 7});
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
        // Number of items still in the collection after the failed read. Nothing is rolled back:
        // items read before the error stay. The item version case keeps 1 as well, because the
        // item has joined the collection before its own version is read.
        int kept;
    };
    const Case cases[] = {
        {"unknown class", Bytes({2, 2}) + itemA + Bytes({6, 4}) + "TFoo",
         "Class TFoo unknown. Add the relevant unit to your \"uses\".", 1},
        {"unknown class index", Bytes({2, 2}) + itemA + Bytes({2, 5}), "Class index 5 unknown.", 1},
        {"index before any name", Bytes({2, 1, 2, 0}), "Class index 0 unknown.", 0},
        {"item version", Bytes({2, 1, 6, 6}) + "TItemA" + Bytes({2, 1}), "Unknown archive version : 1", 1},
        {"cut short", Bytes({2, 3}) + itemA, "Stream read error", 1},
    };
    for (const Case& c : cases) {
        TXCollection collection;
        try {
            Load(collection, c.bytes);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Exception& e) {
            // Only the start is compared, so a message may carry further detail after it.
            EXPECT_THAT(e.Message(), testing::StartsWith(c.message)) << c.what;
        }
        EXPECT_EQ(collection.Count(), c.kept) << c.what;
    }
    // A registered class of another kind than the list's items is refused before anything of it is read.
    TACollection onlyA;
    try {
        Load(onlyA, Bytes({2, 1, 6, 2}) + "TB");
        ADD_FAILURE() << "a TB joined a list of TItemA";
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), testing::StartsWith("TB is not a TItemA"));
    }
    EXPECT_EQ(onlyA.Count(), 0);
}

TEST_F(XCollectionTest, TruncatedArchivesFailCleanly)
{
    TXCollection source;
    TXCollectionItem::Create<TItemA>(&source)->value = 70000;
    TXCollectionItem::Create<TB>(&source);
    // The value 70000 needs more than 16 bits and a name of 300 characters has a length that does
    // not fit in one byte, so the cuts below also fall inside these longer encodings.
    TXCollectionItem::Create<TItemA>(&source)->SetName(std::string(300, 'n'));
    const std::string archive = Archive(source);
    // Tries each proper prefix, from no bytes at all up to one byte short of the whole, and wants
    // an exception each time. The full length is left out since it must load, which is checked
    // afterwards.
    for (size_t n = 0; n < archive.size(); ++n) {
        TXCollection collection;
        EXPECT_THROW(Load(collection, archive.substr(0, n)), Exception) << n;
    }
    TXCollection whole;
    Load(whole, archive);
    EXPECT_EQ(whole[2]->Name(), std::string(300, 'n'));
}

// Records which collections announce their destruction.
class TDestroyWatcher : public TObject {
public:
    // Keeps the address only. The sender is being destroyed, so the pointer may later be compared
    // but not followed.
    void Destroyed(TObject* sender) { seen.push_back(sender); }
    void Other(TObject*) {}
    std::vector<TObject*> seen;
};

TEST_F(XCollectionTest, TheDestroyEventSlotHoldsOneEvent)
{
    TDestroyWatcher watcher;
    RegisterXCollectionDestroyEvent(MakeMethod<&TDestroyWatcher::Destroyed>(&watcher));
    auto* collection = new TXCollection;
    TXCollectionItem::Create<TItemA>(collection);
    delete collection;
    EXPECT_THAT(watcher.seen, testing::ElementsAre(collection));
    // The method given here is not the one registered, yet the slot is emptied: the second
    // collection's destruction goes unseen and the count stays at 1.
    DeRegisterXCollectionDestroyEvent(MakeMethod<&TDestroyWatcher::Other>(&watcher));
    delete new TXCollection;
    EXPECT_EQ(watcher.seen.size(), 1u);
    static_assert(std::is_base_of_v<Exception, XCollection::EFilerException>);
    EXPECT_STREQ(cUnknownArchiveVersion, "Unknown archive version : ");
}

} // namespace
} // namespace vx
