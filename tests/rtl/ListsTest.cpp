/*
 * Runs sequences of edits on TList, TObjectList and TThreadList and compares contents,
 * notifications and counts with expected values. The plain lists hold addresses of local chars, so
 * their order reads back as a short string. A global counter follows object lifetimes, and a
 * second thread tests the lock. Steps build on each other, so changing one edit shifts the later
 * expectations.
 */
#include "rtl/ClassesLists.h"
#include "rtl/Contnrs.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vx {
namespace {

// Records every notification as "a+" / "b-" / "c~" (added, deleted, extracted).
class TRecordingList : public TList {
public:
    std::string log;

protected:
    void Notify(void* ptr, TListNotification action) override
    {
        log += *static_cast<char*>(ptr);
        log += action == lnAdded ? "+" : action == lnDeleted ? "-" : "~";
    }
};

std::string Content(const TList& list)
{
    std::string s;
    for (int i = 0; i < list.Count(); ++i)
        s += list.Items(i) ? *static_cast<char*>(list.Items(i)) : '.';
    return s;
}

TEST(List, EditsReorderAndNotify)
{
    char a = 'a', b = 'b', c = 'c', d = 'd';
    TRecordingList list;
    EXPECT_EQ(list.Add(&a), 0);
    EXPECT_EQ(list.Add(&b), 1);
    list.Insert(0, &c);
    // A null item takes a slot, shown as a dot, but sends no notification: four adds, three log
    // entries.
    list.Add(nullptr);
    EXPECT_EQ(Content(list), "cab.");
    EXPECT_EQ(list.log, "a+b+c+");

    // The exchange turns "cab." into "bac."; moving b to index 3 then gives "ac.b", and Pack
    // closes the gap.
    list.Exchange(0, 2);
    list.Move(0, 3);
    EXPECT_EQ(Content(list), "ac.b");
    list.Pack();
    EXPECT_EQ(Content(list), "acb");
    EXPECT_EQ(list.First(), &a);
    EXPECT_EQ(list.Last(), &b);

    list.log.clear();
    // A second Extract or Remove finds nothing and logs nothing. Replacing a by d reports the old
    // item first.
    EXPECT_EQ(list.Extract(&c), &c);
    EXPECT_EQ(list.Extract(&c), nullptr);
    EXPECT_EQ(list.Remove(&b), 1);
    EXPECT_EQ(list.Remove(&b), -1);
    list.SetItems(0, &d);
    EXPECT_EQ(list.log, "c~b-a-d+");

    list.Add(&a);
    list.Add(&b);
    list.Sort([](void* x, void* y) { return *static_cast<char*>(x) - *static_cast<char*>(y); });
    EXPECT_EQ(Content(list), "abd");
    EXPECT_EQ(list.IndexOf(&d), 2);
    list.log.clear();
    // Shrinking drops items from the end, so d is reported before b; growing again fills the new
    // slots with null.
    list.SetCount(1);
    EXPECT_EQ(list.log, "d-b-");
    list.SetCount(3);
    EXPECT_EQ(Content(list), "a..");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(List, IndexAndSizeErrorsCarryTheValue)
{
    char a = 'a';
    TList list;
    list.Add(&a);
    struct Case {
        std::function<void()> action;
        std::string message;
    } cases[] = {
        {[&] { list.Items(1); }, "List index out of bounds (1)"},
        {[&] { list.Items(-1); }, "List index out of bounds (-1)"},
        {[&] { list.Delete(1); }, "List index out of bounds (1)"},
        {[&] { list.Insert(2, &a); }, "List index out of bounds (2)"},
        {[&] { list.Exchange(0, 5); }, "List index out of bounds (5)"},
        {[&] { list.Move(0, 1); }, "List index out of bounds (1)"},
        {[&] { list.SetCount(-1); }, "List count out of bounds (-1)"},
        {[&] { list.SetCapacity(0); }, "List capacity out of bounds (0)"},
    };
    for (const Case& c : cases) {
        try {
            c.action();
            ADD_FAILURE() << c.message;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // Count itself is a valid position for Insert. The failed calls above left the single item in
    // place.
    list.Insert(1, &a);
    EXPECT_EQ(list.Count(), 2);
}

int liveObjects = 0;
class TCounted : public TObject {
public:
    TCounted() { ++liveObjects; }
    ~TCounted() override { --liveObjects; }
};

TEST(ObjectList, FreesOwnedObjectsButNotExtractedOnes)
{
    liveObjects = 0;
    TCounted* kept = nullptr;
    {
        TObjectList list;
        for (int i = 0; i < 4; ++i)
            list.Add(new TCounted);
        // The extracted object now belongs to the test. Of four objects, Delete frees one, and the
        // replacement below adds one and frees one, so three remain: this one and the two the list
        // frees at its end.
        kept = static_cast<TCounted*>(list.Extract(list.Items(0)));
        list.Delete(0);
        EXPECT_EQ(liveObjects, 3);
        list.SetItems(0, new TCounted);
        EXPECT_EQ(liveObjects, 3);
    }
    EXPECT_EQ(liveObjects, 1);
    delete kept;

    TCounted standalone;
    {
        TObjectList notOwning(false);
        // The object is on the stack, so a list that freed it would delete memory that never came
        // from new.
        notOwning.Add(&standalone);
        notOwning.Clear();
    }
    EXPECT_EQ(liveObjects, 1);
}

TEST(ThreadList, HolderReentersAndOthersWait)
{
    char a = 'a', b = 'b';
    TThreadList list;
    EXPECT_EQ(list.Duplicates(), dupIgnore);
    list.Add(&a);
    list.Add(&a);
    TList* held = list.LockList();
    // The holder locks again, e.g. from a routine it calls while holding the list.
    TList* again = list.LockList();
    EXPECT_EQ(again, held);
    list.Add(&b);
    // Undoes just the inner lock; the outer one still covers the read of the count.
    list.UnlockList();
    EXPECT_EQ(held->Count(), 2);

    std::atomic<bool> added{false};
    std::thread other([&] {
        list.Remove(&a);
        added = true;
    });
    // Gives the thread time to reach the lock; otherwise the flag could be false merely because
    // the thread had not started.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(added);
    list.UnlockList();
    other.join();
    EXPECT_EQ(list.LockList()->Count(), 1);
    list.UnlockList();

    list.SetDuplicates(dupError);
    EXPECT_THROW(list.Add(&b), EListError);
    list.SetDuplicates(dupAccept);
    list.Add(&b);
    EXPECT_EQ(list.LockList()->Count(), 2);
    list.UnlockList();
    list.Clear();
    EXPECT_EQ(list.LockList()->Count(), 0);
    list.UnlockList();
}

} // namespace
} // namespace vx
