/*
 * Pins the behaviour of the growable typed lists: growth and memory ownership, searching and
 * sorting, arithmetic, and archiving. Each test builds its lists locally, drives them through
 * their public calls and compares items, counts and capacities with numbers worked out by hand.
 * Small helpers turn lists into standard vectors and archive bytes into hex, so that a mismatch
 * prints readably. The archive tests go from exact bytes, through malformed headers and a
 * component stream, to systematically cut and damaged input. Several tests build on the state left
 * by their earlier lines, so the order of calls inside a test matters.
 */
#include "engine/base/VectorLists.h"

#include "rtl/ClassesFiler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vx {

// A component holding a list as a published property, as scene objects do.
class TPointsHolder : public TComponent {
    VX_CLASS(TPointsHolder, TComponent)
public:
    explicit TPointsHolder(TComponent* owner) : TComponent(owner) {}
    // The name given here becomes the prefix of the streamed property, which the component stream
    // test looks for as "Points.Items".
    static void Publish(TPublisher& p) { p.Property("Points", &TPointsHolder::GetPoints, &TPointsHolder::SetPoints); }
    // The getter is const, so the member is const inside it and the cast is needed to return a
    // pointer through which the list can be changed. The holder keeps ownership.
    TAffineVectorList* GetPoints() const { return const_cast<TAffineVectorList*>(&points); }
    // Copies the items into the holder's own list instead of keeping the pointer, so the caller
    // still owns the list it passes.
    void SetPoints(TAffineVectorList* value) { points.Assign(value); }

    TAffineVectorList points;
};

namespace {

// Puts the separator between bytes, with none before the first or after the last. An empty
// separator gives one unbroken run of digits.
std::string Hex(const std::string& bytes, const char* separator = " ")
{
    std::string s;
    char buf[4];
    for (char c : bytes) {
        // Without the cast, a byte such as 0xFF would be sign-extended where char is signed and
        // print as FFFFFFFF, cut to fit the buffer, instead of FF.
        std::snprintf(buf, sizeof buf, "%02X", static_cast<uint8_t>(c));
        if (!s.empty())
            s += separator;
        s += buf;
    }
    return s;
}

// Taking ints lets a test write 0xFF directly and keeps zero bytes, at which a string built from a
// plain literal would end.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

std::vector<int32_t> Items(const TIntegerList& list)
{
    // Copies Count items, not Capacity, so spare room never shows up in a comparison. An empty
    // list gives an empty vector.
    return std::vector<int32_t>(list.List(), list.List() + list.Count());
}

std::vector<float> Items(const TSingleList& list)
{
    return std::vector<float>(list.List(), list.List() + list.Count());
}

// Takes the first component of each vector, enough to follow the order of items in the tests that
// tag them by x.
std::vector<float> Xs(const TAffineVectorList& list)
{
    std::vector<float> xs;
    for (int i = 0; i < list.Count(); ++i)
        xs.push_back(list[i][0]);
    return xs;
}

TEST(BaseList, GrowsByDeltaOnAddAndExactlyInBulk)
{
    TAffineVectorList list;
    EXPECT_EQ(list.ItemSize(), 12);
    list.Add(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(list.Capacity(), 16);
    // Fills the 16 places exactly: one item is there already and 15 follow, so the capacity must
    // not move yet.
    for (int i = 1; i < 16; ++i)
        list.Add(TAffineVector{float(i), 0, 0});
    EXPECT_EQ(list.Capacity(), 16);
    list.Add(1, 2, 3);
    EXPECT_EQ(list.Capacity(), 32);
    // A bulk add takes just what it needs: 17 items and 20 nulls make 37, not the 48 that another
    // step of 16 would give.
    list.AddNulls(20);
    EXPECT_EQ(list.Capacity(), 37);
    EXPECT_EQ(list.Count(), 37);
    EXPECT_EQ(list[36], (TAffineVector{0, 0, 0}));
    // Two more places make 39, again exactly. The insertion moves the old item 1, {1, 0, 0}, up to
    // index 3.
    list.InsertNulls(1, 2);
    EXPECT_EQ(list.Capacity(), 39);
    EXPECT_EQ(list[0], (TAffineVector{1, 2, 3}));
    EXPECT_EQ(list[1], (TAffineVector{0, 0, 0}));
    EXPECT_EQ(list[3], (TAffineVector{1, 0, 0}));
    list.Clear();
    EXPECT_EQ(list.Capacity(), 0);

    TIntegerList ints;
    ints.Add(1, 2, 3);
    EXPECT_EQ(ints.Capacity(), 16);
    // The arguments are start, step and count, so this adds 10, 7 and 4.
    ints.AddSerie(10, -3, 3);
    EXPECT_THAT(Items(ints), testing::ElementsAre(1, 2, 3, 10, 7, 4));
    // Six items and 20 more need 26 places, beyond the 16 at hand, and the list grows to exactly
    // that.
    ints.AddSerie(0, 1, 20);
    EXPECT_EQ(ints.Capacity(), 26);
}

TEST(BaseList, AFullListGrowsByHalfItsCapacityAndAtLeastByItsDelta)
{
    TAffineVectorList list;
    std::vector<int> capacities;
    for (int i = 0; i < 100000; ++i) {
        list.Add(TAffineVector{float(i), 0, 0});
        // Records a capacity when it differs from the last one seen, so the vector holds one entry
        // per reallocation.
        if (capacities.empty() || capacities.back() != list.Capacity())
            capacities.push_back(list.Capacity());
    }
    EXPECT_EQ(list[99999][0], 99999.0f);
    ASSERT_GE(capacities.size(), 5u);
    // Each step is the larger of the delta 16 and half the capacity: 16 and 32 grow by 16, then 48
    // by 24 to 72, and 72 by 36 to 108.
    EXPECT_THAT(std::vector<int>(capacities.begin(), capacities.begin() + 5),
                testing::ElementsAre(16, 32, 48, 72, 108));
    // Growing by half reaches 100000 items in about 22 steps, while a fixed step of 16 would take
    // 6250.
    EXPECT_LE(capacities.size(), 25u) << "reallocations for 100000 items";
    // The delta stays the least step: a delta of 1000 grows a list of 16 items by 1000.
    TIntegerList ints;
    ints.SetGrowthDelta(1000);
    for (int i = 0; i < 1001; ++i)
        ints.Add(i);
    // The 1001st item finds 1000 places full. Half of them is 500, less than the delta, so the
    // list grows by 1000 to 2000.
    EXPECT_EQ(ints.Capacity(), 2000);
    // One inserted item and three added ones fit in the spare room: 1001 + 1 + 3 = 1005, with the
    // capacity unchanged.
    ints.Insert(0, -1);
    ints.Add(1, 2, 3);
    EXPECT_EQ(ints.Capacity(), 2000);
    EXPECT_EQ(ints.Count(), 1005);
}

TEST(BaseList, SettingCountZeroesOnlyWhenAsked)
{
    TIntegerList list;
    list.SetCount(5);
    EXPECT_THAT(Items(list), testing::ElementsAre(0, 0, 0, 0, 0));
    EXPECT_TRUE(list.SetCountResetsMemory());
    list.Add(7, 8, 9);
    // Empties the list but keeps its block and the old values in it, which the next SetCount
    // brings back into view.
    list.Flush();
    EXPECT_EQ(list.Capacity(), 21); // 5, then one step of 16
    list.SetSetCountResetsMemory(false);
    // With zeroing off, the eight values left in the block reappear. With it on, they would all
    // read 0, as the first SetCount shows.
    list.SetCount(8);
    EXPECT_THAT(Items(list), testing::ElementsAre(0, 0, 0, 0, 0, 7, 8, 9));
    EXPECT_THROW(list.SetCount(-1), EAssertionFailed);
}

TEST(BaseList, MovesExchangesAndReverses)
{
    struct Case {
        int from, to;
        std::vector<int32_t> expected;
    };
    // Move takes the item out and puts it at its target index, shifting those between: 0 to 2
    // turns 1 2 3 4 into 2 3 1 4, and 3 to 1 gives 1 4 2 3. Equal indexes change nothing.
    const Case cases[] = {
        {0, 2, {2, 3, 1, 4}}, {3, 1, {1, 4, 2, 3}}, {1, 2, {1, 3, 2, 4}}, {2, 2, {1, 2, 3, 4}}, {3, 0, {4, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        TIntegerList ints;         // 4-byte items
        TAffineVectorList vectors; // items through the scratch item
        for (int v = 1; v <= 4; ++v) {
            ints.Add(v);
            // The second component is the negated first, so a move that tore an item apart would
            // break the relation checked below.
            vectors.Add(TAffineVector{float(v), float(-v), 0});
        }
        ints.Move(c.from, c.to);
        vectors.Move(c.from, c.to);
        EXPECT_EQ(Items(ints), c.expected) << c.from << "->" << c.to;
        EXPECT_EQ(Xs(vectors), std::vector<float>(c.expected.begin(), c.expected.end())) << c.from << "->" << c.to;
        EXPECT_EQ(vectors[1][1], -vectors[1][0]);
    }
    TAffineVectorList vectors;
    vectors.Add(TAffineVector{1, 1, 1}, TAffineVector{2, 2, 2}, TAffineVector{3, 3, 3});
    vectors.Exchange(0, 2);
    EXPECT_THAT(Xs(vectors), testing::ElementsAre(3, 2, 1));
    vectors.Reverse();
    EXPECT_THAT(Xs(vectors), testing::ElementsAre(1, 2, 3));
    vectors.Delete(0);
    // Index 2 equals the count after the deletion, so this insertion appends.
    vectors.Insert(2, TAffineVector{9, 9, 9});
    EXPECT_THAT(Xs(vectors), testing::ElementsAre(2, 3, 9));
    // The arguments are the first index and a number of items, so items 0 and 1 go and the 9
    // stays.
    vectors.DeleteItems(0, 2);
    EXPECT_THAT(Xs(vectors), testing::ElementsAre(9));
}

TEST(BaseList, UsesCallerMemoryWithoutEverFreeingIt)
{
    // 48 bytes, room for four 12-byte vectors. The array is declared before the list and so
    // outlives it, as it must while the list may still point into it.
    alignas(16) float external[12] = {};
    TAffineVectorList list;
    list.Add(1.0f, 2.0f, 3.0f);
    list.UseMemory(external, 8); // too small for one item: nothing happens
    EXPECT_FALSE(list.Options().Contains(bloExternalMemory));
    list.UseMemory(external, sizeof external);
    EXPECT_TRUE(list.Options().Contains(bloExternalMemory));
    EXPECT_EQ(list.Capacity(), 4);
    EXPECT_EQ(list.List(), reinterpret_cast<PAffineVectorArray>(external));
    // Switching to the caller's memory carries the existing items over, so the z of the first
    // vector is now in the array.
    EXPECT_EQ(external[2], 3.0f);
    // Three of these items fill the array and the fourth needs a fifth place, which makes the list
    // leave it.
    for (int i = 0; i < 4; ++i)
        list.Add(float(i), 0.0f, 0.0f);
    EXPECT_FALSE(list.Options().Contains(bloExternalMemory)); // grown into a block of its own
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(list[0], (TAffineVector{1, 2, 3}));
    EXPECT_EQ(list[4], (TAffineVector{3, 0, 0}));
    list.UseMemory(external, sizeof external); // 4 items cannot hold 5
    EXPECT_FALSE(list.Options().Contains(bloExternalMemory));
}

TEST(BaseList, MultiItemAddsGrowBeforeCounting)
{
    TIntegerList small; // a delta smaller than the items added
    small.SetGrowthDelta(1);
    small.Add(1, 2, 3);
    // Capacity 0 plus a delta of 1 would hold one item, so the number of items being added
    // decides.
    EXPECT_EQ(small.Capacity(), 3);
    EXPECT_THAT(Items(small), testing::ElementsAre(1, 2, 3));

    TIntegerList none; // no delta at all still makes room
    none.SetGrowthDelta(0);
    none.Add(5);
    none.Insert(0, 4);
    none.Add(6, 7);
    // The last Add needs room for four items. Half of a capacity of 2 would give only 3, so the
    // list grows to what is needed.
    EXPECT_EQ(none.Capacity(), 4);
    EXPECT_THAT(Items(none), testing::ElementsAre(4, 5, 6, 7));

    // Leaving caller memory for a block of its own copies only what the caller's memory holds.
    auto external = std::make_unique<int32_t[]>(2);
    TIntegerList list;
    list.Add(1);
    list.Add(2);
    list.UseMemory(external.get(), 2 * sizeof(int32_t));
    list.Add(3, 4);
    // The two caller items are full, so one step of 16 leads to 18.
    EXPECT_EQ(list.Capacity(), 18);
    EXPECT_THAT(Items(list), testing::ElementsAre(1, 2, 3, 4));
}

TEST(IntegerList, SearchesAndInsertsSorted)
{
    struct Case {
        int32_t value;
        bool bestFit;
        int expected;
        bool found;
    };
    // The list is 1 5 9. Best fit gives the index of the last item not above the value: 4 gives 0,
    // 10 gives 2, and 0 gives -1 as nothing lies below it. Without best fit a missing value gives
    // -1.
    const Case cases[] = {
        {4, true, 0, false}, {0, true, -1, false},  {5, true, 1, true},  {10, true, 2, false},
        {9, false, 2, true}, {4, false, -1, false}, {1, false, 0, true},
    };
    TIntegerList list;
    list.Add(1, 5, 9);
    for (const Case& c : cases) {
        // Starts from the opposite of the expected answer, so the check fails if the search leaves
        // the flag unwritten.
        bool found = !c.found;
        EXPECT_EQ(list.BinarySearch(c.value, c.bestFit, found), c.expected) << c.value;
        EXPECT_EQ(found, c.found) << c.value;
    }
    EXPECT_EQ(list.BinarySearch(9), 2);
    bool found = true;
    EXPECT_EQ(TIntegerList().BinarySearch(3, true, found), -1);
    EXPECT_FALSE(found);

    // An equal item goes in after the one already there, here at index 2, giving 1 5 5 9.
    EXPECT_EQ(list.AddSorted(5), 2);
    // Asked to ignore duplicates, AddSorted adds nothing and returns -1.
    EXPECT_EQ(list.AddSorted(5, true), -1);
    EXPECT_EQ(list.AddSorted(0), 0);
    EXPECT_EQ(list.AddSorted(100), 5);
    EXPECT_THAT(Items(list), testing::ElementsAre(0, 1, 5, 5, 9, 100));
    list.RemoveSorted(9);
    // Removing a value that isn't in the list leaves it as it is.
    list.RemoveSorted(7);
    EXPECT_THAT(Items(list), testing::ElementsAre(0, 1, 5, 5, 100));
}

TEST(IntegerList, SortsOffsetsAndSummarises)
{
    TIntegerList list;
    list.AddIntegers({5, -2, 5, 9, -2, 0, 5});
    EXPECT_EQ(list.MinInteger(), -2);
    EXPECT_EQ(list.MaxInteger(), 9);
    // Removes the first 5 only; the other two stay.
    list.Remove(5);
    EXPECT_THAT(Items(list), testing::ElementsAre(-2, 5, 9, -2, 0, 5));
    list.SortAndRemoveDuplicates();
    EXPECT_THAT(Items(list), testing::ElementsAre(-2, 0, 5, 9));
    // The offset starts at index 1 and covers two items, so 0 and 5 become 10 and 15 while the
    // ends keep their values.
    list.Offset(10, 1, 2);
    EXPECT_THAT(Items(list), testing::ElementsAre(-2, 10, 15, 9));
    list.Offset(INT32_MAX);
    EXPECT_EQ(list[0], INT32_MAX - 2);
    // 10 + 2147483647 passes the 32-bit range by 10, which lands at the minimum plus 9.
    EXPECT_EQ(list[1], INT32_MIN + 9); // wraps
    TIntegerList empty;
    EXPECT_EQ(empty.MinInteger(), 0);
    EXPECT_EQ(empty.Pop(), 0);
    const int32_t raw[] = {3, 1, 2};
    empty.AddIntegers(raw, 3);
    // A count of zero adds nothing, so the sorted list below has three items.
    empty.AddIntegers(raw, 0);
    empty.Sort();
    EXPECT_THAT(Items(empty), testing::ElementsAre(1, 2, 3));
    empty.AddIntegers(&list);
    EXPECT_EQ(empty.Count(), 7);
    EXPECT_EQ(empty.Pop(), list[3]);
}

TEST(FloatLists, SumOffsetScaleAndSeries)
{
    TSingleList five;
    five.Add(5);
    EXPECT_EQ(five.Sum(), 5.0f);
    EXPECT_EQ(TSingleList().Sum(), 0.0f);
    TSingleList list;
    list.AddSerie(1, 0.5f, 4);
    EXPECT_THAT(Items(list), testing::ElementsAre(1, 1.5f, 2, 2.5f));
    list.Offset(&five); // item-wise over the items both lists have
    EXPECT_THAT(Items(list), testing::ElementsAre(6, 1.5f, 2, 2.5f));
    list.Scale(2);
    list.Offset(-1);
    list.Sqr();
    // Item by item: 6 doubled is 12, less 1 is 11, squared is 121; 1.5 goes to 3, 2 and 4; 2 to 4,
    // 3 and 9; 2.5 to 5, 4 and 16.
    EXPECT_THAT(Items(list), testing::ElementsAre(121, 4, 9, 16));
    list.Sqrt();
    EXPECT_EQ(list.Sum(), 20.0f);
    EXPECT_EQ(list.Pop(), 4.0f);
    EXPECT_EQ(TSingleList().Pop(), 0.0f);

    TDoubleList doubles;
    // Doubles near 1e16 lie 2 apart, so a running sum held in a double would lose the 1 and end at
    // 0.
    doubles.Add(1e16);
    doubles.Add(1);
    doubles.Add(-1e16);
    EXPECT_EQ(doubles.Sum(), 1.0); // accumulated beyond double precision
    TDoubleList other;
    other.Add(2);
    doubles.Offset(&other);
    doubles.Scale(0.5);
    // Adding 2 to 1e16 is exact, and so is halving it, so equality can be tested without a
    // tolerance.
    EXPECT_EQ(doubles[0], 5e15 + 1);
    EXPECT_EQ(TDoubleList().Pop(), 0.0);
}

template <class TList> class FloatingPointLists : public ::testing::Test {};
using FloatingPointListClasses = ::testing::Types<TSingleList, TDoubleList>;
TYPED_TEST_SUITE(FloatingPointLists, FloatingPointListClasses);

TYPED_TEST(FloatingPointLists, ShareOneBodyOverTheirOwnItemType)
{
    using TList = TypeParam;
    using T = std::remove_reference_t<decltype(std::declval<TList&>()[0])>;
    // The members are taken by the exact types that bindings use.
    int (TList::*add)(T) = &TList::Add;
    // Assigning to a pointer of an exact type picks one overload and fails to compile if its
    // parameter or return type changes.
    void (TList::*offsetBy)(const TList*) = &TList::Offset;
    T (TList::*sum)() const = &TList::Sum;

    TList list;
    EXPECT_EQ(list.ItemSize(), static_cast<int>(sizeof(T)));
    list.AddSerie(1, 2, 3);
    // A series of zero items adds nothing, so the 9s never appear.
    list.AddSerie(9, 9, 0);
    list.Insert(0, 4);
    EXPECT_EQ(list.Push(16), 4);
    EXPECT_EQ((list.*add)(-1), 5);
    list.SetItems(1, 9);
    // The series gives 1 3 5. Inserting 4 in front, pushing 16, adding -1 and then replacing index
    // 1 by 9 gives this order.
    EXPECT_EQ(std::vector<T>(list.List(), list.List() + list.Count()), (std::vector<T>{4, 9, 3, 5, 16, -1}));
    // The -1 has to go before Sqrt, since it has no real root.
    EXPECT_EQ(list.Pop(), T(-1));
    list.Sqrt(); // 2 3 1.73.. 2.23.. 4
    EXPECT_EQ(list.Items(2), std::sqrt(T(3)));
    list.Sqr();
    list.Scale(T(0.5));
    list.Offset(T(1));
    TList delta;
    delta.Add(10);
    (list.*offsetBy)(&delta);
    // The checked items 4, 9 and 16 have exact roots, so Sqrt and Sqr restore them. Halved and
    // raised by 1 they are 3, 5.5 and 9, and the one-item delta adds 10 to the first alone.
    EXPECT_EQ(list[0], T(13));
    EXPECT_EQ(list[1], T(5.5));
    EXPECT_EQ(list[4], T(9));

    // Summed beyond the item precision: 2^(digits) + 1 - 2^(digits) is 1, not 0.
    const T big = std::ldexp(T(1), std::numeric_limits<T>::digits);
    // For float, big is 2^24 = 16777216. Adding 1 in float rounds back to 16777216, so a sum kept
    // in the item type would give 0.
    TList sums;
    sums.Add(big);
    sums.Add(1);
    sums.Add(-big);
    EXPECT_EQ((sums.*sum)(), T(1));
    EXPECT_EQ(TList().Sum(), T(0));
    EXPECT_EQ(TList().Pop(), T(0));

    // Archived as raw items of their own size; assigned and cloned within their class.
    TList one;
    one.Add(1);
    const std::string item = sizeof(T) == 4 ? "02 04 00 00 80 3F" : "02 08 00 00 00 00 00 00 F0 3F";
    EXPECT_EQ(Hex(one.SaveToString()), "02 00 02 01 " + item);
    TList back;
    back.LoadFromString(one.SaveToString());
    EXPECT_EQ(back[0], T(1));
    back.Assign(&list);
    EXPECT_EQ(back.Count(), 5);
    EXPECT_EQ(back[1], T(5.5));
    back.Assign(nullptr);
    EXPECT_EQ(back.Count(), 0);
    // The clone comes back as a pointer to the base class that the caller must free. Its class is
    // compared before the cast below relies on it.
    std::unique_ptr<TPersistentObject> clone(list.CreateClone());
    EXPECT_EQ(clone->ClassType(), TList::StaticClass());
    EXPECT_EQ(static_cast<TList*>(clone.get())->Items(4), T(9));
    EXPECT_EQ(TList::StaticClass()->Parent(), TBaseList::StaticClass());
}

TEST(VectorLists, PopOfAnEmptyListGivesTheClassDefault)
{
    TQuaternionList quaternions;
    // A quaternion list answers with the identity rotation, real part 1, where the other vector
    // lists give zeros. The count stays at 0.
    const TQuaternion identity = quaternions.Pop();
    EXPECT_EQ(identity.ImagPart, (TAffineVector{0, 0, 0}));
    EXPECT_EQ(identity.RealPart, 1.0f);
    EXPECT_EQ(quaternions.Count(), 0);
    EXPECT_EQ(TAffineVectorList().Pop(), (TAffineVector{0, 0, 0}));
    EXPECT_EQ(TVectorList().Pop(), (TVector{0, 0, 0, 0}));
    const TTexPoint tp = TTexPointList().Pop();
    EXPECT_EQ(tp.S, 0.0f);
    EXPECT_EQ(tp.T, 0.0f);
}

TEST(VectorLists, ExtentsSumsAndCombinations)
{
    TAffineVectorList list;
    TAffineVector min, max;
    list.GetExtents(min, max);
    const float inf = std::numeric_limits<float>::infinity();
    // An empty list gives inverted bounds, with min above max on every axis.
    EXPECT_EQ(min, (TAffineVector{inf, inf, inf}));
    EXPECT_EQ(max, (TAffineVector{-inf, -inf, -inf}));
    list.Add(1.0f, -2.0f, 3.0f);
    // The fourth component, 9, is dropped, and the two-component vector below gets z = 0, which is
    // where the lower z bound comes from.
    list.Add(TVector{-4, 5, 0.5f, 9});
    list.Add(TVector2f{2, 2});
    list.GetExtents(min, max);
    EXPECT_EQ(min, (TAffineVector{-4, -2, 0}));
    EXPECT_EQ(max, (TAffineVector{2, 5, 3}));
    EXPECT_EQ(list.Sum(), (TAffineVector{-1, 5, 3.5f}));

    TAffineVectorList delta;
    delta.Add(TAffineVector{1, 1, 1});
    // The cast picks the overload that takes a list. Three items against one raise an error, as
    // these calls need lists of equal length.
    EXPECT_THROW(list.Translate(static_cast<TBaseVectorList*>(&delta)), EAssertionFailed);
    EXPECT_THROW(list.Combine(&delta, 1), EAssertionFailed);
    EXPECT_THROW(list.MaxSpacing(&delta), EAssertionFailed);
    delta.Add(TAffineVector{0, 0, 0}, TAffineVector{0, 0, 2});
    list.Combine(&delta, 2);
    // {1, -2, 3} plus twice {1, 1, 1}. TranslateInv then subtracts the delta once, leaving {2, -1,
    // 4}.
    EXPECT_EQ(list[0], (TAffineVector{3, 0, 5}));
    EXPECT_EQ(list[2], (TAffineVector{2, 2, 4}));
    list.TranslateInv(&delta);
    EXPECT_EQ(list[0], (TAffineVector{2, -1, 4}));
    // Starts at index 1 and covers two items, so item 0 keeps its z of 4.
    list.Translate(TAffineVector{0, 0, 1}, 1, 2);
    EXPECT_EQ(list[1], (TAffineVector{-4, 5, 1.5f}));
    list.Scale(TAffineVector{2, 1, 0});
    EXPECT_EQ(list[0], (TAffineVector{4, -1, 0}));
    EXPECT_EQ(list.FindOrAdd(TAffineVector{4, -1, 0}), 0);
    // Differs from item 0 in z alone, which is enough for it to be appended as item 3.
    EXPECT_EQ(list.FindOrAdd(TAffineVector{4, -1, 1}), 3);

    TVectorList vectors;
    vectors.Add(TAffineVector{1, 2, 3}, TAffineVector{4, 5, 6}, TAffineVector{7, 8, 9}, 1);
    EXPECT_EQ(vectors[2], (TVector{7, 8, 9, 1}));
    EXPECT_EQ(vectors.FindOrAddPoint(TAffineVector{4, 5, 6}), 1);
    // Appends a fourth item although item 1 has the same x, y and z.
    EXPECT_EQ(vectors.AddVector(TAffineVector{4, 5, 6}), 3);

    TQuaternionList quaternions;
    quaternions.Add(TAffineVector{0, 0, 0}, 1);
    quaternions.Add(0, 0, 0, 1);
    EXPECT_EQ(quaternions.IndexOf(TQuaternion{{0, 0, 0}, 1}), 0);
    // The search compares components: the negated quaternion stands for the same rotation but is
    // not found.
    EXPECT_EQ(quaternions.IndexOf(TQuaternion{{0, 0, 0}, -1}), -1);

    TTexPointList tex;
    int32_t st[2] = {3, 4};
    tex.Add(TVector2f{1, 2});
    tex.Add(st);
    // Covers one item from index 1: {3, 4} times 2 plus {1, 0} gives {7, 8}, and item 0 is
    // untouched.
    tex.ScaleAndTranslate(TTexPoint{2, 2}, TTexPoint{1, 0}, 1, 1);
    EXPECT_EQ(tex[1].S, 7.0f);
    EXPECT_EQ(tex[0].S, 1.0f);
    EXPECT_EQ(tex.IndexOf(TTexPoint{7, 8}), 1);
}

TEST(VectorLists, LerpsBetweenListsOfTheirOwnClass)
{
    TAffineVectorList a, b, result;
    a.Add(0.0f, 0.0f, 0.0f);
    b.Add(2.0f, 4.0f, 6.0f);
    result.Lerp(&a, &b, 0.5f);
    ASSERT_EQ(result.Count(), 1);
    EXPECT_EQ(result[0], (TAffineVector{1, 2, 3}));
    TVectorList foreign;
    foreign.Add(1, 1, 1, 1);
    result.Lerp(&a, &foreign, 0.5f); // not both of its class: nothing happens
    EXPECT_EQ(result[0], (TAffineVector{1, 2, 3}));
    b.Add(1.0f, 1.0f, 1.0f);
    // Lists of the right class but of different lengths, one item against two, raise an error
    // instead of being ignored.
    EXPECT_THROW(result.Lerp(&a, &b, 0.5f), EAssertionFailed);
    result.AngleLerp(&b, &b, 0.3f);
    EXPECT_EQ(result.Count(), 2);
}

TEST(SortLists, PartnersFollowTheirKeys)
{
    struct Case {
        std::vector<float> keys;
        std::vector<float> sorted;
        std::vector<int> partners; // original positions in their new order
    };
    // Negative keys come out nearest to zero first, -0.5 before -3, which is the order of the
    // float bit patterns read as signed integers. Keys that aren't negative sort as usual.
    const Case fastCases[] = {
        {{3.5f, 0.25f, 2}, {0.25f, 2, 3.5f}, {1, 2, 0}},
        {{1, -1, -2}, {-1, -2, 1}, {1, 2, 0}},
        {{-3, 0, -0.5f, 7, 2}, {-0.5f, -3, 0, 2, 7}, {2, 0, 1, 4, 3}},
        {{2, 1}, {1, 2}, {1, 0}},
    };
    // The partners are told apart by address. They live on the stack, so no list may free them.
    TObject objects[5];
    for (const Case& c : fastCases) {
        TSingleList keys;
        TPersistentObjectList partners;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            keys.Add(c.keys[i]);
            partners.Add(&objects[i]);
        }
        // Both bounds are inclusive, hence Count() - 1.
        FastQuickSortLists(0, keys.Count() - 1, &keys, &partners);
        EXPECT_EQ(Items(keys), c.sorted);
        for (size_t i = 0; i < c.partners.size(); ++i)
            EXPECT_EQ(partners[static_cast<int>(i)], &objects[c.partners[i]]) << i;
        partners.Clear();
    }

    TSingleList keys;
    TList partners;
    TIntegerList tags;
    for (float k : {-3.0f, 0.0f, -0.5f, 7.0f, 2.0f}) {
        keys.Add(k);
        partners.Add(&objects[keys.Count() - 1]);
        tags.Add(keys.Count() - 1);
    }
    TSingleList copy;
    // Kept aside because the next call sorts keys in place, and the partial sort needs the
    // original order.
    copy.Assign(&keys);
    // This sort orders by value, so -3 comes before -0.5, unlike the fast one above.
    QuickSortLists(0, 4, &keys, &partners);
    EXPECT_THAT(Items(keys), testing::ElementsAre(-3, -0.5f, 0, 2, 7));
    EXPECT_EQ(partners[1], &objects[2]);
    EXPECT_EQ(partners[4], &objects[3]);
    QuickSortLists(1, 3, &copy, &tags); // only a part of the range
    // Indexes 1 to 3 hold 0, -0.5 and 7 and become -0.5, 0 and 7. The 2 at index 4 lies outside
    // the range and stays last, though smaller than 7.
    EXPECT_THAT(Items(copy), testing::ElementsAre(-3, -0.5f, 0, 7, 2));
    EXPECT_THAT(Items(tags), testing::ElementsAre(0, 2, 1, 3, 4));
}

TEST(VectorLists, ArchiveAsRawItems)
{
    TAffineVectorList list;
    list.Add(1.0f, 2.0f, 3.0f);
    list.Add(-1.0f, 0.5f, 0.0f);
    const std::string archive = list.SaveToString();
    // Six header bytes, two items of 12 bytes and a two-byte trailing version make 32.
    ASSERT_EQ(archive.size(), 32u);
    // The header is three tagged integers: version 0, count 2 and item size 12 (0C). The floats
    // follow in little-endian order, 1.0 being 00 00 80 3F.
    EXPECT_EQ(Hex(archive), "02 00 02 02 02 0C "
                            "00 00 80 3F 00 00 00 40 00 00 40 40 00 00 80 BF 00 00 00 3F 00 00 00 00 "
                            "02 00");
    TAffineVectorList back;
    // Loading must replace this item, not append to it.
    back.Add(9.0f, 9.0f, 9.0f);
    back.LoadFromString(archive);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Capacity(), 2);
    EXPECT_EQ(back[1], (TAffineVector{-1, 0.5f, 0}));

    TIntegerList ints; // not a vector list: no second version
    ints.Add(-2);
    EXPECT_EQ(Hex(ints.SaveToString()), "02 00 02 01 02 04 FE FF FF FF");
    TIntegerList empty;
    EXPECT_EQ(Hex(empty.SaveToString()), "02 00 02 00 02 04");

    const std::string text = list.SaveToString(VirtualWriterClassOf<TTextWriter>());
    // The text form holds the same sequence: version, count, item size, raw items, then the
    // version of the vector list.
    EXPECT_EQ(text, "Int 0\r\nInt 2\r\nInt 12\r\nRaw 0000803F0000004000004040000080BF0000003F00000000\r\nInt 0\r\n");
    TAffineVectorList fromText;
    fromText.LoadFromString(text, VirtualReaderClassOf<TTextReader>());
    EXPECT_EQ(fromText[0], (TAffineVector{1, 2, 3}));

    std::unique_ptr<TPersistentObject> clone(list.CreateClone());
    EXPECT_EQ(static_cast<TAffineVectorList*>(clone.get())->Count(), 2);
    TAffineVectorList assigned;
    assigned.Assign(&list);
    EXPECT_EQ(assigned[1], list[1]);
    assigned.Assign(nullptr);
    EXPECT_EQ(assigned.Count(), 0);
}

TEST(VectorLists, RejectMalformedArchivesBeforeAllocating)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // Tag 2 starts a one-byte integer and tag 4 a four-byte one. The largest count, 2147483647,
    // would need about 24 GB at 12 bytes an item, with three bytes left in the stream. The
    // one-byte-short case offers 11 of the 12 bytes its single item needs.
    const Case cases[] = {
        {"item size", Bytes({2, 0, 2, 1, 2, 16}), "TAffineVectorList : invalid item size 16"},
        {"negative count", Bytes({2, 0, 2, 0xFF, 2, 12}), "Invalid item count -1"},
        {"count beyond the stream", Bytes({2, 0, 4, 0xFF, 0xFF, 0xFF, 0x7F, 2, 12, 0, 0, 0}),
         "Invalid item count 2147483647"},
        {"one byte short", Bytes({2, 0, 2, 1, 2, 12}) + std::string(11, '\0'), "Invalid item count 1"},
        {"version", Bytes({2, 1}), "TAffineVectorList : unknown archive version 1"},
        {"vector version", Bytes({2, 0, 2, 0, 2, 12, 2, 2}), "TAffineVectorList : unknown archive version 2"},
        {"missing vector version", Bytes({2, 0, 2, 0, 2, 12}), "Stream read error"},
        {"cut header", Bytes({2, 0, 2}), "Stream read error"},
        {"wrong tag", Bytes({6, 0}), "TBinaryReader, read type error"},
    };
    for (const Case& c : cases) {
        TAffineVectorList list;
        try {
            list.LoadFromString(c.bytes);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.what;
        }
        // The load must not have reserved room for the claimed count before rejecting it.
        EXPECT_LE(list.Capacity(), 1) << c.what;
    }
    TAffineVectorList list;
    // Declares one 12-byte item but supplies two raw bytes.
    EXPECT_THROW(list.LoadFromString("Int 0\r\nInt 1\r\nInt 12\r\nRaw 0000\r\n", VirtualReaderClassOf<TTextReader>()),
                 EReadError);
    EXPECT_EQ(list.Count(), 0);
}

TEST(VectorLists, StoreTheirArchiveAsHexInComponentStreams)
{
    RegisterClass(TPointsHolder::StaticClass());
    TPointsHolder holder(nullptr);
    holder.SetName("Holder");
    holder.points.Add(1.0f, 2.0f, 3.0f);
    holder.points.Add(-1.0f, 0.5f, 0.0f);
    TMemoryStream stream;
    WriteComponentToStream(stream, &holder);
    const std::string bytes(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    const std::string hex = Hex(holder.points.SaveToString(), "");
    ASSERT_EQ(hex.size(), 64u);
    // The name is stored behind its length, 0C for its 12 characters, and the hex text behind 06
    // and its length, 40 for 64 digits. The digits are joined at run time, so they can't be read
    // as part of the escape before them.
    EXPECT_NE(bytes.find("\x0CPoints.Items\x06\x40" + hex), std::string::npos);

    TPointsHolder back(nullptr);
    // Writing left the position at the end, so the stream has to be rewound before reading.
    stream.SetPosition(0);
    ReadComponentFromStream(stream, &back);
    ASSERT_EQ(back.points.Count(), 2);
    EXPECT_EQ(back.points[1], (TAffineVector{-1, 0.5f, 0}));

    // A damaged hex text fails as a read error.
    std::string damaged = bytes;
    // Overwrites the sixth digit with a letter that is not hexadecimal, while the length of the
    // text stays right.
    damaged[bytes.find(hex) + 5] = 'G';
    TStringStream bad(damaged);
    TPointsHolder none(nullptr);
    EXPECT_THROW(ReadComponentFromStream(bad, &none), Exception);
    EXPECT_EQ(none.points.Count(), 0);
}

TEST(VectorLists, TruncatedAndDamagedArchivesFailCleanly)
{
    // Every prefix, and every single byte set to 0xFF or 0x7F, of an object list holding typed lists: each load
    // either succeeds or raises, and never reads or allocates beyond the data (checked under the sanitizers).
    TPersistentObjectList source;
    auto* points = new TAffineVectorList;
    points->Add(1.0f, 2.0f, 3.0f);
    auto* singles = new TSingleList;
    singles->AddSerie(0, 1, 3);
    source.Add(points);
    // A null entry must keep its place through the archive, which the count of 4 below confirms.
    source.Add(nullptr);
    source.Add(singles);
    source.Add(points->CreateClone());
    for (TVirtualWriterClass form : {VirtualWriterClassOf<TBinaryWriter>(), VirtualWriterClassOf<TTextWriter>()}) {
        const bool text = form == VirtualWriterClassOf<TTextWriter>();
        TVirtualReaderClass reader = text ? VirtualReaderClassOf<TTextReader>() : VirtualReaderClassOf<TBinaryReader>();
        const std::string archive = source.SaveToString(form);
        std::vector<std::string> inputs;
        // Stops short of the full length, so each of these inputs lacks at least the last byte.
        for (size_t n = 0; n < archive.size(); ++n)
            inputs.push_back(archive.substr(0, n));
        for (size_t i = 0; i < archive.size(); ++i)
            for (char b : {'\xFF', '\x7F'}) {
                std::string damaged = archive;
                damaged[i] = b;
                inputs.push_back(damaged);
            }
        int failures = 0;
        for (const std::string& input : inputs) {
            TPersistentObjectList list;
            try {
                list.LoadFromString(input, reader);
            } catch (const Exception&) {
                ++failures;
            }
            // Frees what was loaded, also after a failure, when some objects may already be in the
            // list.
            list.Clean();
        }
        // There are as many cut inputs as archive bytes. Damaged ones may still load, for instance
        // when the byte falls among the float data, so this is a lower bound.
        EXPECT_GE(failures, static_cast<int>(archive.size())) << (text ? "text" : "binary");
        TPersistentObjectList whole;
        // The undamaged archive must still load in full, or the failures counted above would prove
        // little.
        whole.LoadFromString(archive, reader);
        ASSERT_EQ(whole.Count(), 4);
        EXPECT_EQ(static_cast<TSingleList*>(whole[2])->Sum(), 3.0f);
        whole.Clean();
    }
    // Frees the lists created with new and the clone, which the source list alone refers to.
    source.Clean();
}

TEST(VectorLists, FiveClassesAreRegisteredByName)
{
    for (const char* name : {"TAffineVectorList", "TVectorList", "TTexPointList", "TSingleList", "TDoubleList"})
        EXPECT_NE(GetClass(name), nullptr) << name;
    // GetClass gives null for a name that isn't registered, so registering one of these classes
    // would fail here.
    for (const char* name : {"TIntegerList", "TByteList", "TQuaternionList", "TBaseList"})
        EXPECT_EQ(GetClass(name), nullptr) << name;
}

} // namespace
} // namespace vx
