/*
 * Exercises script arrays, sets and host dynamic arrays: shapes, growth, copying, comparison,
 * printing and conversion both ways. Script arrays are reached as Variants that hold script
 * objects made by the fixture's engine, while some tests build TKrellArray directly to look at its
 * layout. Bounds are given as highest indexes, so {2, 1} means 3 x 2 elements. Host arrays are raw
 * blocks whose data pointer lies behind an 8-byte header. The class definitions they need go into
 * a process-wide list before the test body runs.
 */
#include "script/core/KrellArrays.h"

#include "GlobalDefinitions.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellMethodBody.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace vx {
namespace {

// Puts the exception's class name before its message, so a test also tells a range error from a
// script failure. Anything not derived from Exception passes through.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "(no error)";
}

// A static-array type and two dynamic-array classes (of INTEGER and of STRING) in the global list, once per
// process; the array class itself is there from start-up.
void RegisterArrayClasses()
{
    SeedGlobalDefinitions();
    TKrellDefinitionList& list = *GlobalDefinitionList;
    // The list outlives the single test while SetUp runs before each one, so the lookup keeps the
    // type from being entered again.
    if (list.FindClassDef("TKrellTestTriple") == nullptr) {
        auto* d = static_cast<TKrellClassDefinition*>(
            list.Add(std::make_unique<TKrellClassDefinition>(&list, nullptr, "TKrellTestTriple")));
        d->ClassKind = ckStaticArray;
        d->IsStaticArray = 1;
        // Low and High are inclusive: 1 to 3 gives the three elements that the object test
        // expects.
        d->Low = 1;
        d->High = 3;
        d->ElemTypeId = typeSTRING;
    }
    const std::tuple<const char*, int32_t, const char*> dynTypes[] = {{"TKrellTestIntegers", typeINTEGER, "Integer"},
                                                                      {"TKrellTestStrings", typeSTRING, "string"}};
    for (const auto& [name, type, typeName] : dynTypes) {
        // Checked per name, so one type already present does not keep the other from being added.
        if (list.FindClassDef(name) != nullptr)
            continue;
        auto* d = static_cast<TKrellClassDefinition*>(
            list.Add(std::make_unique<TKrellClassDefinition>(&list, nullptr, name)));
        d->ClassKind = ckDynArray;
        d->ElemTypeId = type;
        d->ElemSize = HostTypeSize(type);
        d->ElemTypeName = typeName;
    }
}

// GoogleTest calls SetUp after the fixture's members are constructed. In the first test of a
// process the array classes are therefore registered when core already exists.
class Arrays : public ::testing::Test {
protected:
    void SetUp() override { RegisterArrayClasses(); }

    Variant Arr(std::initializer_list<Variant> values) { return MakeScriptArray(core, values); }
    std::string Text(const Variant& v) { return ValueToDebugText(&core, v); }
    // Gives the array inside the object, not a copy, so changes through it show in the Variant.
    // The Variant has to hold an array, as the pointer is dereferenced unchecked.
    TKrellArray& A(const Variant& v) { return *ScriptValueToArray(v); }
    // A new array object of the shape.
    Variant Shape(std::initializer_list<int32_t> bounds, int32_t elemType = typeVARIANT)
    {
        // The object takes ownership of the new array. A bound of -1 gives a dimension without
        // elements.
        return ScriptObjectToVariant(NewArrayObject(core, std::make_unique<TKrellArray>(bounds, elemType)));
    }

    TKrellEngineCore core;
};

// ---- the edge cases of arrays and sets, as one table

TEST_F(Arrays, EdgeCases)
{
    // Run renders what happened as text, so cases about shapes, errors and values can share one
    // comparison.
    struct TCase {
        const char* Name;
        std::function<std::string()> Run;
        const char* Expected;
    };
    const TCase cases[] = {
        {"Create([2, 1]) shape",
         [&] {
             // Bounds {2, 1} give 2 dimensions of 3 and 2 elements, 6 in all; GetLength reports
             // the first dimension, 3.
             TKrellArray a({2, 1});
             return std::to_string(a.DimCount) + " " + std::to_string(a.Sizes[0]) + "x" + std::to_string(a.Sizes[1]) +
                    " " + std::to_string(a.ElementCount) + " " + std::to_string(a.GetLength());
         },
         "2 3x2 6 3"},
        {"element (2, 1) lies 5 x 16 bytes in",
         [&] {
             // The last index runs fastest in storage, so (2, 1) is element 2 * 2 + 1 = 5.
             TKrellArray a({2, 1});
             const auto* base = static_cast<const uint8_t*>(a.ElementPtr(0));
             return std::to_string(static_cast<const uint8_t*>(a.GetPtr(std::vector<int32_t>{2, 1})) - base);
         },
         "80"},
        {"one index on two dimensions", [&] { return ErrorOf([] {
                                                  TKrellArray({2, 1}).Get({1});
                                              }); },
         "TKrellScriptFailure: Not enough parameters"},
        {"three indexes on two dimensions", [&] { return ErrorOf([] {
                                                      TKrellArray({2, 1}).Get({1, 0, 0});
                                                  }); },
         "TKrellScriptFailure: Too many parameters"},
        {"PutExpanding at 7 of Length 3",
         [&] {
             // Writing at index 7 makes the length 8; the skipped places 3 to 6 stay empty and
             // print as null.
             Variant v = Arr({1, 2, 3});
             A(v).ClearIndexes();
             A(v).InsertIndex(7);
             A(v).PutExpanding(Variant(std::string("x")));
             return std::to_string(A(v).GetLength()) + " " + Text(v);
         },
         "8 [1,2,3,null,null,null,null,x]"},
        {"SetLength(5) of 3 x 2 keeps the elements",
         [&] {
             // The printed form runs the first index innermost: the list for j = 0 is 0, 10, 20.
             // Growing the first dimension to 5 therefore adds two nulls to both lists.
             Variant v = Shape({2, 1});
             for (int32_t i = 0; i < 3; ++i)
                 for (int32_t j = 0; j < 2; ++j)
                     A(v).Put({i, j}, Variant(10 * i + j));
             A(v).SetLength(5);
             return std::to_string(A(v).Sizes[0]) + "x" + std::to_string(A(v).Sizes[1]) + " " + Text(v);
         },
         "5x2 [[0,10,20,null,null],[1,11,21,null,null]]"},
        {"deep Duplicate",
         [&] {
             // The nested array is copied as well: writing 9 through the copy's inner array must
             // leave the source's at 2.
             Variant inner = Arr({2, 3});
             Variant source = Arr({1, inner});
             Variant copy;
             A(source).Duplicate(copy);
             const Variant copiedInner = A(copy).Get({1});
             A(copiedInner).Put({0}, Variant(9));
             return std::string(copiedInner.VPointer != inner.VPointer ? "new " : "same ") + Text(source) + " " +
                    Text(copy);
         },
         "new [1,[2,3]] [1,[9,3]]"},
        {"SetUnion",
         [&] {
             Variant r;
             SetUnion(Arr({1, 2}), Arr({2, 3}), r);
             return Text(r);
         },
         "[1,2,3]"},
        {"SetDifference",
         [&] {
             Variant r;
             SetDifference(Arr({1, 2, 3}), Arr({2}), r);
             return Text(r);
         },
         "[1,3]"},
        {"SetIntersection",
         [&] {
             // The result follows the order of the first set, so [1,3] comes out although the
             // second is given as 3, 1.
             Variant r;
             SetIntersection(Arr({1, 2, 3}), Arr({3, 1}), r);
             return Text(r);
         },
         "[1,3]"},
        {"SetIsProperSubset, SetEquals",
         [&] {
             // In order: {1} is a proper subset of {1, 2}; equal sets are not proper subsets;
             // order does not matter for equality; the empty set is a subset of itself.
             return std::to_string(SetIsProperSubset(Arr({1}), Arr({1, 2}))) +
                    std::to_string(SetIsProperSubset(Arr({1, 2}), Arr({2, 1}))) +
                    std::to_string(SetEquals(Arr({1, 2}), Arr({2, 1}))) + std::to_string(SetIsSubset(Arr({}), Arr({})));
         },
         "1011"},
        {"InSet",
         [&] {
             // A set as the left operand asks whether all its members are present: {1, 3} fails
             // for want of 3, and the empty set passes even though 1 is not in an empty set.
             return std::to_string(InSet(Variant(2), Arr({1, 2}))) + std::to_string(InSet(Arr({1, 3}), Arr({1, 2}))) +
                    std::to_string(InSet(Arr({}), Arr({1, 2}))) + std::to_string(InSet(Variant(1), Arr({})));
         },
         "1010"},
        {"set members of mixed kinds",
         [&] {
             // Members are compared by value across types, so the string "1" counts as the 1
             // already there and only 4 is added. A string that is no number cannot be compared
             // with 1 and raises.
             Variant r;
             SetUnion(Arr({1, 2.5}), Arr({Variant(std::string("1")), 2.5, 4}), r);
             return Text(r) + " " + ErrorOf([&] { InSet(Variant(std::string("b")), Arr({1})); });
         },
         "[1,2.5,4] EVariantTypeCastError: Could not convert variant of type (String) into type (Double)"},
        {"Null vs Unassigned, 1 vs \"1\"",
         [&] {
             // Null and Unassigned differ, while 1 equals "1". Arrays are compared in order unless
             // a set type is passed, which makes {1, 2} and {2, 1} equal.
             return std::to_string(ScriptValuesEqual(&core, Null(), Unassigned)) +
                    std::to_string(ScriptValuesEqual(&core, Unassigned, Unassigned)) +
                    std::to_string(ScriptValuesEqual(&core, Variant(1), Variant(std::string("1")))) +
                    std::to_string(ScriptValuesEqual(&core, Arr({1, 2}), Arr({1, 2}))) +
                    std::to_string(ScriptValuesEqual(&core, Arr({1, 2}), Arr({2, 1}))) +
                    std::to_string(ScriptValuesEqual(&core, Arr({1, 2}), Arr({2, 1}), typeSET, 0));
         },
         "011101"},
        {"IndexOfValue",
         [&] {
             // The position is counted from 1: the value 2.0 matches the second entry and gives 2.
             // A value not found gives -1.
             TKrellVarList list;
             list.Add(Variant(std::string("3")));
             list.Add(Variant(2));
             return std::to_string(IndexOfValue(&core, list, Variant(2.0))) + " " +
                    std::to_string(IndexOfValue(&core, list, Null()));
         },
         "2 -1"},
        {"native set [0, 3, 40]",
         [&] {
             Variant back;
             // Members 0 and 3 set bits 1 + 8 = 9. Member 40 has no bit in 32 and is missing from
             // the set converted back.
             const uint32_t bits = ScriptSetToSet(Arr({0, 3, 40}));
             SetToScriptSet(bits, core, back);
             return std::to_string(bits) + " " + Text(back);
         },
         "9 [0,3]"},
        {"native set drops members outside 0..31 whole",
         [&] { return std::to_string(ScriptSetToSet(Arr({257, -255, 5}))); }, "32"},
        {"printed forms",
         [&] {
             Variant square = Shape({1, 1});
             A(square).Put({0, 0}, Variant(1));
             A(square).Put({1, 0}, Variant(2));
             A(square).Put({0, 1}, Variant(3));
             A(square).Put({1, 1}, Variant(4));
             Variant self = Arr({1, 2});
             // The array now contains itself; printing has to stop at the inner occurrence, shown
             // as "...".
             A(self).Put({1}, self);
             // The same array twice side by side is no cycle, so both occurrences print in full.
             // What counts is whether an array is inside itself.
             Variant shared = Arr({5});
             // A typed array prints as the word "array". Bounds {-1, 1} give two empty inner
             // lists, while {1, -1} gives no inner list and prints as [].
             return Text(Arr({1, Arr({2, 3})})) + " " + Text(square) + " " + Text(self) + " " +
                    Text(Arr({shared, shared})) + " " + ScriptArrayToStr(TKrellArray({1}, typeINTEGER)) + " " +
                    Text(Shape({-1, 1})) + Text(Shape({1, -1})) + Text(Arr({}));
         },
         "[1,[2,3]] [[1,2],[3,4]] [1,...] [[5],[5]] array [[],[]][][]"},
        {"typed elements through host values",
         [&] {
             TKrellArray a({2}, typeBYTE);
             // 257 does not fit the one-byte element and reads back as its low byte, 1.
             a.Put({0}, Variant(257));
             TKrellArray s({1}, typeSTRING);
             s.Put({1}, Variant(std::string("abc")));
             // RECORD, SET, 0 and 45 are not kept as element types: all four arrays end up with
             // type 1.
             return std::to_string(a.ElemSize) + " " + VarToStr(a.Get({0})) + " " + VarToStr(s.Get({1})) + " " +
                    std::to_string(TKrellArray({1}, typeRECORD).ElemTypeId) +
                    std::to_string(TKrellArray({1}, typeSET).ElemTypeId) +
                    std::to_string(TKrellArray({1}, 0).ElemTypeId) + std::to_string(TKrellArray({1}, 45).ElemTypeId);
         },
         "1 1 abc 1111"},
        {"StrToSetValue",
         [&] {
             TTypeInfo e;
             e.Kind = tkEnumeration;
             e.MinValue = 0;
             e.MaxValue = 2;
             e.EnumNames = {"fsBold", "fsItalic", "fsUnderline"};
             TTypeInfo set;
             set.Kind = tkSet;
             set.CompType = &e;
             // fsUnderline is value 2 and fsBold value 0, so the bits are 4 + 1 = 5. The text
             // without brackets gives 0.
             return std::to_string(StrToSetValue(&set, "[fsUnderline,fsBold]")) + " " +
                    std::to_string(StrToSetValue(&set, "fsbold"));
         },
         "5 0"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Run(), c.Expected) << c.Name;
}

TEST_F(Arrays, ScriptFacingMethodsBindAsHostRoutines)
{
    // Get and Put are overloaded, so the casts pick the overload whose address is bound.
    const TKrellNativeRoutine get =
        KrellNative<static_cast<Variant (TKrellArray::*)(const std::vector<int32_t>&)>(&TKrellArray::Get)>();
    const TKrellNativeRoutine put =
        KrellNative<static_cast<void (TKrellArray::*)(const std::vector<int32_t>&, const Variant&)>(
            &TKrellArray::Put)>();
    // A vector of indexes appears in the signature as one dynamic array parameter, not as separate
    // integers.
    EXPECT_EQ(get.Signature.ParamShapes, (std::vector<int32_t>{typeDYNAMICARRAY}));
    EXPECT_EQ(get.Signature.ResultType, typeVARIANT);
    TKrellArray a({1, 2});
    std::vector<int32_t> at{1, 2};
    Variant value(std::string("v")), result;
    TKrellNativeCall call;
    call.Self = &a;
    // Arguments and result are passed as addresses of the callers' variables, so these have to
    // live until the thunk returns.
    call.Args = {&at, &value};
    put.Thunk(call);
    call.Args = {&at};
    call.Result = &result;
    get.Thunk(call);
    EXPECT_EQ(VarToStr(result), "v");
    EXPECT_EQ(GetPropInfo(&a, "Length") != nullptr, true);
    // Setting the property through type information resizes like SetLength: 2 x 3 becomes 4 x 3
    // and the element at (1, 2) survives.
    SetOrdProp(&a, "Length", 4);
    EXPECT_EQ(a.Sizes, (std::vector<int32_t>{4, 3}));
    EXPECT_EQ(VarToStr(a.Get({1, 2})), "v");
    EXPECT_EQ(GetOrdProp(&a, "DimCount"), 2);
}

// ---- faults

TEST_F(Arrays, SizesAndIndexesOutsideTheArrayAreRefused)
{
    // Sizes are checked before memory is requested. A bound of -1 is the smallest allowed and
    // means an empty dimension; -6 is refused.
    const std::string range = "ERangeError: Range check error";
    EXPECT_EQ(ErrorOf([] { TKrellArray a({2000000000}); }), range);
    EXPECT_EQ(ErrorOf([] { TKrellArray a({-6}); }), range);
    EXPECT_EQ(ErrorOf([] { TKrellArray a({999, 999, 999}); }), range);
    // Four dimensions of 65536 multiply to 2 to the power of 64, which wraps to 0 in 64-bit
    // arithmetic. The check has to catch this on the way, not in the final product.
    EXPECT_EQ(ErrorOf([] { TKrellArray a({65535, 65535, 65535, 65535}); }), range);
    // The bound itself fits 32 bits, but the size is one more and does not, even with elements of
    // one byte.
    EXPECT_EQ(ErrorOf([] { TKrellArray a({INT32_MAX}, typeBYTE); }), range);
    EXPECT_EQ(TKrellArray({-1}).ElementCount, 0);
    // An empty dimension makes the product 0, so the bound refused on its own above is accepted
    // here.
    EXPECT_EQ(TKrellArray({2000000000, -1}).ElementCount, 0);

    TKrellArray a({2, 1});
    a.Put({2, 1}, Variant(7));
    const TKrellArray& view = a;
    // Each index is checked against its own dimension. In a 3 x 2 array (0, 2) would otherwise
    // land on element 2, which is inside the storage and belongs to (1, 0).
    for (const std::vector<int32_t>& at : std::vector<std::vector<int32_t>>{{3, 0}, {0, 2}, {-1, 0}, {0, -1}}) {
        Variant out;
        EXPECT_EQ(ErrorOf([&] { a.Get(at, out); }), range);
        EXPECT_EQ(ErrorOf([&] { a.Put(at, Variant(1)); }), range);
        EXPECT_EQ(ErrorOf([&] { a.GetPtr(at); }), range);
    }
    // Expanding accesses refuse a huge index before growing, and negative ones.
    a.ClearIndexes();
    a.AddIndex(2000000000);
    a.AddIndex(0);
    EXPECT_EQ(ErrorOf([&] { a.PutExpanding(Variant(1)); }), range);
    a.ClearIndexes();
    a.AddIndex(-1);
    a.AddIndex(0);
    EXPECT_EQ(ErrorOf([&] { a.PutExpanding(Variant(1)); }), range);
    EXPECT_EQ(ErrorOf([&] { a.SetLength(-1); }), range);
    EXPECT_EQ(ErrorOf([&] { a.SetLength(INT32_MAX); }), range);
    // After all the refusals the shape and the element at (2, 1) are unchanged: a failed access or
    // resize leaves the array as it was.
    EXPECT_EQ(view.ElementCount, 6);
    EXPECT_EQ(VarToStr(a.Get({2, 1})), "7");
    // A non-empty array is addressed with its own number of indexes, also when expanding.
    a.ClearIndexes();
    a.AddIndex(9);
    EXPECT_EQ(ErrorOf([&] { a.PutExpanding(Variant(1)); }), "TKrellScriptFailure: Not enough parameters");
    // An array without dimensions has no element, so an empty index list is out of range rather
    // than accepted.
    EXPECT_EQ(ErrorOf([&] { TKrellArray().Get({}); }), range);
}

TEST_F(Arrays, SelfContainingArrayIsDuplicatedAndCompared)
{
    Variant a = Arr({1, Unassigned});
    // Makes a cycle: the second element is the array that holds it. Copying and comparing must
    // remember the arrays they are already inside, or they would not end.
    A(a).Put({1}, a);
    Variant b = Arr({1, Unassigned});
    A(b).Put({1}, b);
    Variant copy;
    A(a).Duplicate(copy);
    ASSERT_NE(copy.VPointer, a.VPointer);
    // The copy contains itself, not the source.
    EXPECT_EQ(A(copy).Get({1}).VPointer, copy.VPointer);
    EXPECT_EQ(Text(copy), "[1,...]");
    EXPECT_TRUE(ScriptValuesEqual(&core, a, copy));
    // Two separate cycles of the same form are equal, also when compared as sets.
    EXPECT_TRUE(ScriptValuesEqual(&core, a, b, typeSET, typeSET));
    // One differing element is enough to make the cycles unequal, so the comparison does not
    // simply pass whatever is cyclic.
    A(b).Put({0}, Variant(2));
    EXPECT_FALSE(ScriptValuesEqual(&core, a, b));
    // Here the cycle starts one level below the copied value; its copy must again point to itself
    // and not back to the source.
    Variant deeper = Arr({1, a});
    Variant copied;
    CopyScriptValue(deeper, copied);
    const Variant inner = A(copied).Get({1});
    EXPECT_NE(inner.VPointer, a.VPointer);
    EXPECT_EQ(A(inner).Get({1}).VPointer, inner.VPointer);
}

TEST_F(Arrays, GrowthInTwoDimensionsKeepsElements)
{
    // The three types cover Variants, strings that need proper construction and moving, and plain
    // numbers. The element texts are digits so that they also convert to INTEGER.
    for (int32_t type : {typeVARIANT, typeSTRING, typeINTEGER}) {
        TKrellArray a({1, 1}, type);
        a.Scripter = &core;
        auto text = [](int32_t i, int32_t j) { return std::to_string(10 * i + j); };
        for (int32_t i = 0; i < 2; ++i)
            for (int32_t j = 0; j < 2; ++j)
                a.Put({i, j}, Variant(text(i, j)));
        a.ClearIndexes();
        a.AddIndex(3);
        a.AddIndex(2);
        // Writing at (3, 2) grows both dimensions of the 2 x 2 array, to 4 x 3. Elements then lie
        // at new offsets, as a row is 3 long instead of 2, and have to be moved there.
        a.PutExpanding(Variant(std::string("32")));
        ASSERT_EQ(a.Sizes, (std::vector<int32_t>{4, 3})) << type;
        // A later access beyond the first dimension only never shrinks the second.
        a.ClearIndexes();
        a.AddIndex(5);
        a.AddIndex(0);
        a.PutExpanding(Variant(std::string("50")));
        ASSERT_EQ(a.Sizes, (std::vector<int32_t>{6, 3})) << type;
        for (int32_t i = 0; i < 2; ++i)
            for (int32_t j = 0; j < 2; ++j)
                EXPECT_EQ(VarToStr(a.Get({i, j})), text(i, j)) << type;
        EXPECT_EQ(VarToStr(a.Get({3, 2})), "32");
        EXPECT_EQ(VarToStr(a.Get({5, 0})), "50");
        // Resize in the same dimensions keeps what both shapes hold; SetLength shrinks the first.
        a.Resize(std::vector<int32_t>{1, 3});
        // Bounds {1, 3} mean 2 x 4, so (1, 1) is in both shapes and keeps 11.
        EXPECT_EQ(VarToStr(a.Get({1, 1})), "11") << type;
        a.SetLength(1);
        EXPECT_EQ(VarToStr(a.Get({0, 1})), "1") << type;
        // One row of four columns is left after the first dimension shrank to 1.
        EXPECT_EQ(a.ElementCount, 4);
        // Another dimension count keeps the first elements in storage order.
        a.Resize(std::vector<int32_t>{1});
        // Storage order begins with (0, 0) and (0, 1), so the two elements of the new array are 0
        // and 1.
        EXPECT_EQ(VarToStr(a.Get({0})), "0") << type;
        EXPECT_EQ(VarToStr(a.Get({1})), "1") << type;
    }
}

TEST_F(Arrays, VariantElementsKeepTheirAddress)
{
    Variant v = Shape({9});
    TKrellArray& a = A(v);
    // The pointer is kept across the growth, shrinking and filling below; the test fails if cells
    // are moved.
    auto* cell = static_cast<Variant*>(a.GetPtr(std::vector<int32_t>{2}));
    *cell = Variant(std::string("kept"));
    a.ClearIndexes();
    a.InsertIndex(99);
    a.PutExpanding(Variant(1));
    // Index 99 is the highest, which makes the length 100.
    ASSERT_EQ(a.GetLength(), 100);
    EXPECT_EQ(a.GetPtr(std::vector<int32_t>{2}), cell);
    EXPECT_EQ(VarToStr(*cell), "kept");
    // A shrink clears the cell but keeps it; regrowth gives the same cell back, empty.
    a.SetLength(1);
    EXPECT_EQ(cell->VType, varEmpty);
    *cell = Variant(std::string("written after the shrink"));
    // The test wrote into a cell beyond the current length and empties it again, since the regrown
    // array is expected to show it empty.
    cell->Clear();
    a.SetLength(50);
    EXPECT_EQ(a.GetPtr(std::vector<int32_t>{2}), cell);
    EXPECT_EQ(cell->VType, varEmpty);
    // Growth one element at a time adds few chunks: every address found stays.
    std::vector<void*> seen;
    for (int32_t i = 0; i < 1000; ++i) {
        a.ClearIndexes();
        // The length is 50 here, so every pass writes just past the end and grows the array by
        // one, up to index 1049.
        a.AddIndex(50 + i);
        seen.push_back(a.GetItemPtrExpanding());
    }
    // Compared after all the growth, so an address that moved at a later step is noticed too.
    for (int32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(a.GetPtr(std::vector<int32_t>{50 + i}), seen[static_cast<size_t>(i)]);
    // A fill reaches the cells of every chunk, in place, with the value a reference names.
    Variant text(std::string("all"));
    Variant ref;
    MakeRefVariant(&text, ref);
    a.Fill(ref);
    EXPECT_EQ(a.GetPtr(std::vector<int32_t>{2}), cell);
    EXPECT_EQ(VarToStr(*cell), "all");
    EXPECT_EQ(VarToStr(*static_cast<Variant*>(seen.back())), "all");
    EXPECT_EQ(VarToStr(a.Get({0})), "all");
    a.Fill(Variant(7));
    // 1049 is the last element, the far end of what Fill has to reach.
    EXPECT_EQ(a.Get({1049}).VType, varInteger);
    EXPECT_EQ(a.Get({1049}).VInteger, 7);
    EXPECT_EQ(cell->VInteger, 7);
}

TEST_F(Arrays, ArrayObjectsOwnTheirArraysAndReleaseElements)
{
    TKrellClassRec* arrayClass = core.ClassList->FindClass("TKrellArray");
    ASSERT_NE(arrayClass, nullptr);
    EXPECT_EQ(core.ArrayClass, arrayClass);
    // Held only by a raw pointer, so that its mark can be read before and after the array holding
    // it is removed.
    TKrellScriptObject* element = CreateInstance(arrayClass, {});
    Variant holder = Arr({ScriptObjectToVariant(element)});
    EXPECT_EQ(element->LifeMark, 0);
    core.ScriptObjects->RemoveObject(static_cast<TKrellScriptObject*>(holder.VPointer));
    // Removing the array marks its element object. The object is still read here, so the release
    // must not destroy it at once.
    EXPECT_EQ(element->LifeMark, 1);

    // A static-array type makes its array with the object, bounds kept.
    TKrellScriptObject* triple = CreateInstance(core.ClassList->FindClass("TKrellTestTriple"), {});
    auto* a = dynamic_cast<TKrellArray*>(triple->GetInstance());
    ASSERT_NE(a, nullptr);
    // The length follows from the inclusive bounds 1 to 3 of the type's definition.
    EXPECT_EQ(a->GetLength(), 3);
    EXPECT_EQ(a->Low, 1);
    EXPECT_EQ(a->High, 3);
    a->Put({2}, Variant(std::string("a string that needs the heap to hold it")));
    core.ScriptObjects->RemoveObject(triple);
}

// ---- host values and host dynamic arrays

TEST_F(Arrays, HostSetsAndDynamicArrays)
{
    // Bits 0, 2 and 31 are set; the top bit checks that the value is not treated as a signed
    // number.
    uint32_t bits = 0x80000005;
    Variant set;
    HostValueToVariant(&core, &bits, typeSET, {}, set);
    EXPECT_EQ(Text(set), "[0,2,31]");
    uint32_t written = 0;
    VariantToHostValue(&core, &written, Arr({1, 4}), typeSET);
    // Members 1 and 4 give 2 + 16 = 18, which is 0x12.
    EXPECT_EQ(written, 0x12u);

    // Script array to host array and back.
    void* strings = ScriptArrayToDynArray(Arr({Variant(std::string("a")), 7}), typeSTRING);
    ASSERT_EQ(HostDynArrayLength(strings), 2);
    // Elements are converted to the requested type, so the number 7 arrives as a string.
    EXPECT_EQ(static_cast<std::string*>(strings)[1], "7");
    int32_t header[2];
    // The header of two 32-bit numbers lies directly before the data: a 1, then the length. It is
    // copied out because the data pointer itself points to strings.
    std::memcpy(header, static_cast<uint8_t*>(strings) - 8, sizeof(header));
    EXPECT_EQ(header[0], 1);
    Variant back;
    DynArrayToScriptArray(core, strings, "TKrellTestStrings", typeSTRING, back);
    // The host array is freed before the script object is examined, which shows that the object
    // has its own copy of the strings.
    FreeHostDynArray(&core, strings, typeSTRING);
    auto* object = VariantToScriptObject(back);
    EXPECT_EQ(object->GetInstance(), object);
    EXPECT_EQ(static_cast<std::string*>(object->Data)[0], "a");
    // DataSize counts the 8 header bytes along with the elements.
    EXPECT_EQ(object->DataSize, int32_t(2 * sizeof(std::string) + 8));
    // Nested arrays become nested host arrays held by pointer-sized elements.
    void* outer = ScriptArrayToDynArray(Arr({Arr({1, 2}), Arr({3})}), typeINT64);
    ASSERT_EQ(HostDynArrayLength(outer), 2);
    auto** rows = static_cast<int64_t**>(outer);
    EXPECT_EQ(HostDynArrayLength(rows[0]), 2);
    EXPECT_EQ(rows[0][1], 2);
    EXPECT_EQ(rows[1][0], 3);
    // The outer array is freed as plain INT64 elements, so its rows have to be freed first, while
    // their pointers can still be read.
    for (int32_t i = 0; i < 2; ++i)
        FreeHostDynArray(&core, rows[i], typeINT64);
    FreeHostDynArray(&core, outer, typeINT64);
    EXPECT_EQ(ErrorOf([&] {
                  // Plain values and nested arrays cannot be mixed in one host array.
                  ScriptArrayToDynArray(Arr({1, Arr({2})}), typeINTEGER);
              }),
              "TKrellScriptFailure: Incompatible types");
    void* empty = ScriptArrayToDynArray(Variant(3), typeINTEGER);
    EXPECT_EQ(HostDynArrayLength(empty), 0);
    FreeHostDynArray(&core, empty, typeINTEGER);
    // A null host array leaves the target Variant as it was instead of clearing it.
    Variant untouched(5);
    DynArrayToScriptArray(core, nullptr, "TKrellTestIntegers", typeINTEGER, untouched);
    EXPECT_EQ(untouched.VInteger, 5);
    EXPECT_EQ(ErrorOf([&] {
                  // A well-formed block of length 1, so the failure comes from the unknown class
                  // name and not from missing data.
                  int32_t block[3] = {1, 1, 0};
                  DynArrayToScriptArray(core, block + 2, "TNoSuchArray", typeINTEGER, untouched);
              }),
              "TKrellScriptFailure: Class \"TNoSuchArray\" not registered");

    // A host array of 3 INTEGERs.
    int32_t host[5] = {1, 3, 10, 20, 30};
    Variant ints;
    // The first two numbers are the header, 1 and length 3, so the data pointer starts at host +
    // 2.
    DynArrayToScriptArray(core, host + 2, "TKrellTestIntegers", typeINTEGER, ints);
    TKrellScriptObject& dyn = *VariantToScriptObject(ints);
    const auto* data = static_cast<const int32_t*>(dyn.Data);
    EXPECT_EQ(data[-2], 1);
    EXPECT_EQ(data[-1], 3);
    EXPECT_EQ(data[2], 30);
    EXPECT_NE(dyn.Data, host + 2);

    // The element handlers.
    TKrellMethodBody body(&core);
    TObject* self = &dyn;
    Variant result, argument(42);
    // Prepares the body as for a property access by a script: the element index travels as text in
    // Name, the value to write as the first parameter. Everything is set anew per call because the
    // handlers reset SelfSlot.
    auto call = [&](void (*handler)(TKrellMethodBody&), const std::string& name) {
        body.Clear();
        body.SelfSlot = &self;
        body.Name = name;
        body.Result.Value = &result;
        body.GetParam(0)->Value = &argument;
        body.ParamCount = 1;
        handler(body);
    };
    call(DynArrayReadHandler, "1");
    EXPECT_EQ(result.VInteger, 20);
    EXPECT_EQ(body.SelfSlot, nullptr);
    call(DynArrayWriteHandler, "2");
    EXPECT_EQ(static_cast<const int32_t*>(dyn.Data)[2], 42);
    for (const char* name : {"3", "-1"})
        EXPECT_EQ(ErrorOf([&] { call(DynArrayReadHandler, name); }), "ERangeError: Range check error") << name;
    EXPECT_EQ(ErrorOf([&] { call(DynArrayWriteHandler, "3"); }), "ERangeError: Range check error");
    // SelfSlot is cleared even when the handler ends in an exception.
    EXPECT_EQ(body.SelfSlot, nullptr);
    // The index text is converted to a number first, so "x" fails as a conversion and not as a
    // range error.
    EXPECT_NE(ErrorOf([&] { call(DynArrayReadHandler, "x"); }).find("EConvertError"), std::string::npos);

    // SetLength keeps the first elements and zeroes new ones.
    SetDynArrayLength(dyn, 2);
    EXPECT_EQ(HostDynArrayLength(dyn.Data), 2);
    SetDynArrayLength(dyn, 4);
    // The data pointer is fetched again, as changing the length may replace the block. The 42
    // written at index 2 was cut off at length 2, so that place comes back as 0.
    data = static_cast<const int32_t*>(dyn.Data);
    EXPECT_EQ((std::vector<int32_t>{data[0], data[1], data[2], data[3]}), (std::vector<int32_t>{10, 20, 0, 0}));
    EXPECT_EQ(dyn.DataSize, 4 * 4 + 8);
    // Without data.
    dyn.FreeInstanceData();
    EXPECT_EQ(ErrorOf([&] { call(DynArrayReadHandler, "0"); }), "Exception: Dynamic array not initialized");
    // An ordinary script array is not an object of a dynamic array class, so it is refused.
    EXPECT_EQ(ErrorOf([&] { SetDynArrayLength(*VariantToScriptObject(Arr({})), 1); }), "Exception: Incompatible types");
}

TEST_F(Arrays, ExternalDynamicArrayBlockIsNeverFreed)
{
    // Host memory on the stack: freeing it would crash (and trips the address sanitizer).
    int32_t host[4] = {1, 2, 7, 8};
    Variant v;
    DynArrayToScriptArray(core, host + 2, "TKrellTestIntegers", typeINTEGER, v);
    TKrellScriptObject& dyn = *VariantToScriptObject(v);
    // Drops the object's own copy, so that Data can be pointed at the stack block below.
    dyn.FreeInstanceData();
    dyn.Data = host + 2;
    dyn.DataSize = 2 * 4 + 8;
    // Marks the block as not owned by the object. Without the mark, changing the length could
    // release stack memory.
    dyn.ExternalData = 1;
    // Growing moves the elements into a block of the object's own, after which the mark has to be
    // gone so that this block is released normally.
    SetDynArrayLength(dyn, 3);
    EXPECT_NE(dyn.Data, host + 2);
    EXPECT_EQ(dyn.ExternalData, 0);
    const auto* data = static_cast<const int32_t*>(dyn.Data);
    EXPECT_EQ((std::vector<int32_t>{data[0], data[1], data[2]}), (std::vector<int32_t>{7, 8, 0}));
    EXPECT_EQ((std::vector<int32_t>{host[0], host[1], host[2], host[3]}), (std::vector<int32_t>{1, 2, 7, 8}));
    EXPECT_EQ(ErrorOf([&] { SetDynArrayLength(dyn, -1); }), "ERangeError: Range check error");
    // 1 << 29 elements of 4 bytes make 2 to the power of 31 bytes, one more than a signed 32-bit
    // size can hold.
    EXPECT_EQ(ErrorOf([&] { SetDynArrayLength(dyn, 1 << 29); }), "ERangeError: Range check error");
    // The refused lengths leave the array of three elements in place.
    EXPECT_EQ(HostDynArrayLength(dyn.Data), 3);
}

} // namespace
} // namespace vx
