// The geometry and list binding units: what they register, against the golden written from their lists, and
// scripts that reach the typed lists, the bounding volumes, the polynomials and the spline through them.
#include "engine/base/Octree.h"
#include "engine/base/Spline.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorLists.h"
#include "script/core/KrellRegistration.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace vx {
namespace {

const std::vector<std::string> GeometryUnits = {
    "VectorLists_imp", "GeometryBB_imp", "Polynomials_imp", "Spline_imp", "Octree_imp",
};

struct TCaught {
    std::string Printed;
    std::string Error;
};

TCaught RunCaught(const std::string& statements)
{
    TCaught caught;
    const TPascalRun run =
        RunPascalProgram("begin\n  try\n    " + statements + "\n  except\n    print 'caught';\n  end;\nend.", nullptr,
                         [&](TKrellBaseScripter& s) { caught.Error = s.Error->Description; });
    caught.Printed = run.Printed;
    return caught;
}

TEST(GeometryListBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/GeometryListBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits(GeometryUnits);
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(GeometryListBindings, CountsOfEachUnit)
{
    struct Row {
        const char* Unit;
        int Classes, Methods, Properties, Routines, Types, Records, Arrays;
    } rows[] = {
        {"VectorLists_imp", 10, 163, 21, 3, 2, 0, 2}, {"GeometryBB_imp", 0, 0, 0, 53, 1, 3, 5},
        {"Polynomials_imp", 0, 0, 0, 8, 0, 0, 1},     {"Spline_imp", 1, 21, 0, 0, 0, 0, 1},
        {"Octree_imp", 1, 10, 0, 0, 2, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Unit);
        std::map<TBindingKind, int> c = CountsOfUnit(r.Unit);
        EXPECT_EQ(c[TBindingKind::Class], r.Classes);
        EXPECT_EQ(c[TBindingKind::Method], r.Methods);
        EXPECT_EQ(c[TBindingKind::Property], r.Properties);
        EXPECT_EQ(c[TBindingKind::Routine], r.Routines);
        EXPECT_EQ(c[TBindingKind::RttiType], r.Types);
        EXPECT_EQ(c[TBindingKind::Record], r.Records);
        EXPECT_EQ(c[TBindingKind::ArrayType] + c[TBindingKind::DynamicArrayType] + c[TBindingKind::Alias], r.Arrays);
        EXPECT_EQ(c[TBindingKind::Constant] + c[TBindingKind::Variable], 0);
    }
}

TEST(GeometryListBindings, ListsFromScripts)
{
    TAffineVectorList affine;
    TAffineVectorList more;
    more.Add(7.0f, 8.0f, 9.0f);
    TIntegerList integers;
    THostObjects objects({{"A", &affine}, {"More", &more}, {"I", &integers}});
    // Add(list) of the vector list, Add(i1, i2, i3) and the one-argument BinarySearch of the integer list.
    const TPascalRun run =
        RunPascalProgram("begin\n"
                         "  A.AddNC(1, 2, 3);\n"
                         "  A.Add(More);\n"
                         "  print A.Count; print ' ';\n"
                         "  I.Add(8, 2, 4);\n"
                         "  I.Sort;\n"
                         "  print I.BinarySearch(4); print ' '; print I.BinarySearch(5); print ' ';\n"
                         "  print I.Items[0] + I.Items[2]; print ' '; print I.AddSorted(3); print I.Count;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "2 1 -1 10 14");
    ASSERT_EQ(affine.Count(), 2);
    EXPECT_EQ(affine.Items(0), (TAffineVector{1, 2, 3}));
    EXPECT_EQ(affine.Items(1), (TAffineVector{7, 8, 9}));
    ASSERT_EQ(integers.Count(), 4);
    EXPECT_EQ(integers.Items(1), 3);
}

TEST(GeometryListBindings, VectorListsTakeVectors)
{
    TAffineVectorList affine;
    THostObjects objects({{"A", &affine}});
    const TPascalRun run = RunPascalProgram(
        "var lo, hi, v: TAffineVector;\nbegin\n"
        "  A.Add(AffineVectorMake(1, 2, 3), AffineVectorMake(-1, 5, 0));\n"
        "  print A.Count; print A.IndexOf(AffineVectorMake(-1, 5, 0)); print A.FindOrAdd(AffineVectorMake(1, 2, 3));\n"
        "  print A.FindOrAdd(AffineVectorMake(0, 0, 9)); print ' ';\n"
        "  A.GetExtents(lo, hi); print lo[0]; print lo[1]; print hi[1]; print hi[2]; print ' ';\n"
        "  A.Translate(AffineVectorMake(10, 0, 0)); A.Scale(AffineVectorMake(1, 2, 1));\n"
        "  A.TransformAsPoints(CreateTranslationMatrix(AffineVectorMake(0, 0, 100)));\n"
        "  v := A.Pop; print v[0]; print v[1]; print v[2]; print ' '; print A.Count;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // (1, 2, 3) and (-1, 5, 0), then (0, 0, 9) added; moved by x + 10, y doubled, then z + 100.
    EXPECT_EQ(run.Printed, "2102 -1059 100109 2");
    ASSERT_EQ(affine.Count(), 2);
    EXPECT_EQ(affine.Items(0), (TAffineVector{11, 4, 103}));
    EXPECT_EQ(affine.Items(1), (TAffineVector{9, 10, 100}));
}

TEST(GeometryListBindings, OverloadsByArgumentKindAndCount)
{
    TAffineVectorList affine;
    TIntegerList integers;
    THostObjects objects({{"A", &affine}, {"I", &integers}});
    const TPascalRun run = RunPascalProgram("var found: Boolean;\nbegin\n"
                                            "  A.Add(1, 2, 3); A.Add(1.5, 2, 3); A.Add(AffineVectorMake(7, 8, 9));\n"
                                            "  I.Add(1, 3, 5);\n"
                                            "  print I.BinarySearch(3, True, found); print found;\n"
                                            "  print I.BinarySearch(4, True, found); print found;\n"
                                            "  print I.BinarySearch(4);\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // 4 is missing: the best fit is the last position below it (3 at 1), the one-argument form gives -1.
    EXPECT_EQ(run.Printed, "1true1false-1");
    ASSERT_EQ(affine.Count(), 3);
    EXPECT_EQ(affine.Items(0), (TAffineVector{1, 2, 3}));
    EXPECT_EQ(affine.Items(1), (TAffineVector{1.5f, 2, 3}));
    EXPECT_EQ(affine.Items(2), (TAffineVector{7, 8, 9}));
}

TEST(GeometryListBindings, AffineListMembersThatTakeAnIndex)
{
    TAffineVectorList affine;
    THostObjects objects({{"A", &affine}});
    const TPascalRun run = RunPascalProgram(
        "var v: TAffineVector; m: TAffineMatrix; p: TTexPoint;\nbegin\n"
        "  A.Add(1, 2, 3); A.Add(4, 5, 6); A.Add(7, 8, 9);\n"
        "  A.Insert(1, AffineVectorMake(0, 0, 0));\n"
        "  A.TranslateItem(0, AffineVectorMake(10, 0, 0));\n"
        "  A.TranslateItems(2, AffineVectorMake(0, 1, 0), 2);\n"
        "  A.CombineItem(1, AffineVectorMake(2, 2, 2), 0.5);\n"
        "  A.Translate(AffineVectorMake(0, 0, 100), 1, 2);\n"
        "  v := A.Items[1]; print v[0]; print v[1]; print v[2]; print ' ';\n"
        "  v[0] := 99; v := A.Items[1]; print v[0]; print ' ';\n"
        "  A.Items[3] := AffineVectorMake(3, 4, 5);\n"
        "  m[0] := AffineVectorMake(0, 1, 0); m[1] := AffineVectorMake(1, 0, 0); m[2] := AffineVectorMake(0, 0, 2);\n"
        "  A.TransformAsVectors(m);\n"
        "  p.S := 6; p.T := 7; print A.Add(p); print A.Count;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // (1, 2, 3) moved by x + 10; the inserted (0, 0, 0) combined with half of (2, 2, 2), then z + 100 with the
    // next; the last two y + 1. A copy read from Items leaves the list alone.
    EXPECT_EQ(run.Printed, "11101 1 45");
    ASSERT_EQ(affine.Count(), 5);
    // The matrix swaps x and y and doubles z.
    EXPECT_EQ(affine.Items(0), (TAffineVector{2, 11, 6}));
    EXPECT_EQ(affine.Items(1), (TAffineVector{1, 1, 202}));
    EXPECT_EQ(affine.Items(2), (TAffineVector{6, 4, 212}));
    EXPECT_EQ(affine.Items(3), (TAffineVector{4, 3, 10}));
    EXPECT_EQ(affine.Items(4), (TAffineVector{6, 7, 0}));
}

TEST(GeometryListBindings, VectorTexPointAndQuaternionListsByTheirItems)
{
    TVectorList vectors;
    TTexPointList points;
    TQuaternionList quaternions;
    THostObjects objects({{"V", &vectors}, {"T", &points}, {"Quats", &quaternions}});
    // Two Integers in memory handed out to scripts, as a list's block is.
    int32_t block[2] = {5, 6};
    RegisterBoundMemory(block, sizeof block, &points);
    const std::string xy = std::to_string(reinterpret_cast<uintptr_t>(block));
    const TPascalRun run = RunPascalProgram(
        "var h: TVector; p, s: TTexPoint; q: TQuaternion; f: TVector2f;\nbegin\n"
        "  print V.Add(AffineVectorMake(1, 2, 3), 5); print V.Add(VectorMake(4, 5, 6, 0));\n"
        "  print V.AddPoint(AffineVectorMake(7, 8, 9)); print V.AddVector(AffineVectorMake(1, 1, 1));\n"
        "  V.Add(AffineVectorMake(0, 0, 1), AffineVectorMake(0, 0, 2), AffineVectorMake(0, 0, 3), 2);\n"
        "  print V.FindOrAddPoint(AffineVectorMake(7, 8, 9)); print V.IndexOf(VectorMake(4, 5, 6, 0));\n"
        "  print V.FindOrAdd(VectorMake(0, 0, 0, 0)); print ' ';\n"
        "  V.Insert(0, VectorMake(-1, -1, -1, -1)); h := V.Pop; print h[3]; h := V.Items[3]; print h[3];\n"
        "  h := V.Items[6]; print h[2]; print h[3]; print ' ';\n"
        "  p.S := 1; p.T := 2; print T.Add(p); f[0] := 3; f[1] := 4; print T.Add(f);\n"
        "  print T.Add(" +
        xy + "); print T.AddNC(" + xy +
        "); print T.IndexOf(p); print ' ';\n"
        "  s.S := 2; s.T := 10; p.S := 1; p.T := 0; T.ScaleAndTranslate(s, p, 1, 2); T.Translate(p);\n"
        "  p := T.Items[1]; print p.S; print p.T; print ' '; p := T.Pop; print p.S; print p.T; print ' ';\n"
        "  q.ImagPart := AffineVectorMake(0, 1, 0); q.RealPart := 0.25;\n"
        "  print Quats.Add(AffineVectorMake(1, 0, 0), 0.5); print Quats.Add(q); print Quats.IndexOf(q); print "
        "Quats.FindOrAdd(q);\n"
        "  q := Quats.Items[0]; print q.RealPart; print q.ImagPart[0];\n"
        "end.");
    ForgetBoundMemory(&points);
    EXPECT_EQ(run.Error, "");
    // V: (1, 2, 3, 5), (4, 5, 6, 0), (7, 8, 9, 1), (1, 1, 1, 0), three with w = 2; the point is found at 2, the
    // zero vector added at 7, then popped after (-1, -1, -1, -1) went first. T: (1, 2), (3, 4), (5, 6) twice;
    // items 1 and 2 scaled by (2, 10) and moved by (1, 0), then all moved by (1, 0) again, the last popped.
    EXPECT_EQ(run.Printed, "0123217 0122 01230 840 66 01110.51");
    ASSERT_EQ(vectors.Count(), 8);
    EXPECT_EQ(vectors.Items(0), (TVector{-1, -1, -1, -1}));
    EXPECT_EQ(vectors.Items(4), (TVector{1, 1, 1, 0}));
    EXPECT_EQ(vectors.Items(7), (TVector{0, 0, 3, 2}));
    ASSERT_EQ(points.Count(), 3);
    EXPECT_EQ(points.Items(0).S, 2.0f);
    EXPECT_EQ(points.Items(2).S, 12.0f);
    EXPECT_EQ(points.Items(2).T, 60.0f);
    ASSERT_EQ(quaternions.Count(), 2);
    EXPECT_EQ(quaternions.Items(1).RealPart, 0.25f);
}

TEST(GeometryListBindings, AddingWithoutACheckMakesRoomFirst)
{
    // The unchecked add writes at the count: from scripts the list grows first (ASan keeps the write honest).
    TIntegerList integers;
    integers.SetCapacity(0);
    TTexPointList points;
    THostObjects objects({{"I", &integers}, {"T", &points}});
    const TPascalRun run = RunPascalProgram("var k: Integer;\nbegin\n"
                                            "  for k := 1 to 40 do I.AddNC(k);\n"
                                            "  T.AddNC(3, 4);\n"
                                            "  print I.Count; print ' '; print I.Items[39]; print ' '; print T.Count;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "40 40 1");
    EXPECT_GE(integers.Capacity(), 40);
    EXPECT_EQ(points.Items(0).S, 3.0f);
    EXPECT_EQ(points.Items(0).T, 4.0f);
}

TEST(GeometryListBindings, IndexesAreCheckedForScripts)
{
    TIntegerList integers;
    integers.Add(10, 20, 30);
    TSingleList singles;
    singles.Add(1.0f);
    TByteList bytes;
    TAffineVectorList affine;
    affine.Add(1.0f, 2.0f, 3.0f);
    affine.Add(4.0f, 5.0f, 6.0f);
    TTexPointList points;
    points.Add(1.0f, 1.0f);
    THostObjects objects({{"I", &integers}, {"S", &singles}, {"B", &bytes}, {"A", &affine}, {"T", &points}});
    struct Case {
        const char* Statement;
        const char* Error;
    } cases[] = {
        {"print I.Items[5];", "List index out of bounds (5)"},
        {"I.Items[3] := 1;", "List index out of bounds (3)"},
        {"print S.Items[-1];", "List index out of bounds (-1)"},
        {"print B.Items[0];", "List index out of bounds (0)"},
        {"I.Delete(3);", "List index out of bounds (3)"},
        {"I.DeleteItems(2, 2);", "List index out of bounds (3)"},
        {"I.Exchange(0, 9);", "List index out of bounds (9)"},
        {"I.Move(-2, 0);", "List index out of bounds (-2)"},
        {"I.Insert(4, 0);", "List index out of bounds (4)"},
        {"I.InsertNulls(-1, 1);", "List index out of bounds (-1)"},
        {"I.Offset(1, 2, 5);", "List index out of bounds (6)"},
        {"S.Insert(2, 0.5);", "List index out of bounds (2)"},
        {"QuickSortLists(0, 3, S, I);", "List index out of bounds (3)"},
        {"print A.Items[2][0];", "List index out of bounds (2)"},
        {"A.Insert(3, AffineVectorMake(0, 0, 0));", "List index out of bounds (3)"},
        {"A.TranslateItem(2, AffineVectorMake(1, 0, 0));", "List index out of bounds (2)"},
        {"A.TranslateItems(1, AffineVectorMake(1, 0, 0), 2);", "List index out of bounds (2)"},
        {"A.Translate(AffineVectorMake(1, 0, 0), -1, 1);", "List index out of bounds (-1)"},
        {"A.CombineItem(5, AffineVectorMake(1, 0, 0), 2);", "List index out of bounds (5)"},
        {"T.ScaleAndTranslate(T.Items[0], T.Items[0], 0, 2);", "List index out of bounds (1)"},
        {"T.AddNC(nil);", "Invalid pointer"},
        {"print A.ItemAddress[2] = 0;", "List index out of bounds (2)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Statement);
        const TCaught caught = RunCaught(k.Statement);
        EXPECT_EQ(caught.Printed, "caught");
        EXPECT_EQ(caught.Error, k.Error);
    }
    // Nothing moved, and the edges are taken.
    ASSERT_EQ(affine.Count(), 2);
    EXPECT_EQ(affine.Items(1), (TAffineVector{4, 5, 6}));
    EXPECT_EQ(points.Count(), 1);
    ASSERT_EQ(integers.Count(), 3);
    EXPECT_EQ(integers.Items(2), 30);
    const TPascalRun run =
        RunPascalProgram("begin\n"
                         "  I.Insert(3, 40);\n"
                         "  I.Exchange(0, 3);\n"
                         "  I.Offset(1, 1, 3);\n"
                         "  I.DeleteItems(2, 2);\n"
                         "  print I.Items[0]; print ' '; print I.Items[1]; print ' '; print I.Count;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "40 21 2");
}

// The items' block handed to a script is the list's room (Capacity items) for as long as the list keeps its items
// there: read back through the pointer routines, refused once the list's storage moved, shrank or went.
TEST(GeometryListBindings, ItemBlocksComeBackWhileTheListKeepsThem)
{
    struct TCase {
        const char* Statements;
        std::vector<int32_t> Read; // what O holds after
        const char* Error;
    };
    // 4, 5 and 6 as Singles, read as the Integers of their bits.
    const std::vector<int32_t> fourFiveSix = {0x40800000, 0x40A00000, 0x40C00000};
    for (const TCase& k : std::initializer_list<TCase>{
             {"O.AddIntegers(I.List, 3);", {3, 5, 7}, ""},
             {"O.AddIntegers(A.ItemAddress[1], 3);", fourFiveSix, ""},
             {"O.AddIntegers(A.List, 6);",
              {0x3F800000, 0x40000000, 0x40400000, 0x40800000, 0x40A00000, 0x40C00000},
              ""},
             // The room past the count is the list's too; past the capacity it is not.
             {"p := I.List; I.Flush; O.AddIntegers(p, 3);", {3, 5, 7}, ""},
             {"O.AddIntegers(I.List, 5);", {}, "Invalid pointer"},
             {"O.AddIntegers(A.ItemAddress[1], 4);", {}, "Invalid pointer"},
             // Another reader of the same block: A gains (3, 5, 9), read back as the Integers of its bits.
             {"A.Add(I.List, 9); O.AddIntegers(A.ItemAddress[2], 3);", {0x40400000, 0x40A00000, 0x41100000}, ""},
             {"p := I.List; I.Capacity := 0; O.AddIntegers(p, 1);", {}, "Invalid pointer"},
             {"p := I.List; I.Clear; O.AddIntegers(p, 1);", {}, "Invalid pointer"},
             {"p := I.List; I.Capacity := 1; O.AddIntegers(p, 3);", {}, "Invalid pointer"},
             {"p := A.ItemAddress[0]; A.Capacity := 0; O.AddIntegers(p, 1);", {}, "Invalid pointer"},
             {"L := TIntegerList.Create; L.Add(1); p := L.List; L.Free; O.AddIntegers(p, 1);", {}, "Invalid pointer"},
             // The list keeps memory given to it for life, which no block a script holds is sure to outlive.
             {"I.UseMemory(O.List, 16);", {}, "Invalid pointer"},
             {"I.UseMemory(nil, 16);", {}, "Invalid pointer"},
             {"try\n    I.UseMemory(O.List, 16);\n  except\n  end;\n  O.AddIntegers(I.List, 3);",
              {3, 5, 7},
              "Invalid pointer"},
             {"E.UseMemory(nil, 0); E.Add(2); O.AddIntegers(E.List, 1);", {2}, ""},
         }) {
        SCOPED_TRACE(k.Statements);
        TIntegerList integers;
        integers.Add(3, 5, 7);
        integers.SetCapacity(4);
        TAffineVectorList affine;
        affine.Add(1.0f, 2.0f, 3.0f);
        affine.Add(4.0f, 5.0f, 6.0f);
        affine.SetCapacity(2);
        TIntegerList out;
        out.SetCapacity(8);
        TIntegerList empty;
        empty.SetCapacity(0);
        THostObjects objects({{"I", &integers}, {"A", &affine}, {"O", &out}, {"E", &empty}});
        std::string error;
        const TPascalRun run =
            RunPascalProgram(std::string("var p: Variant; L: TIntegerList;\nbegin\n  ") + k.Statements + "\nend.",
                             nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
        EXPECT_EQ(error, k.Error);
        EXPECT_EQ(std::vector<int32_t>(out.List(), out.List() + out.Count()), k.Read);
    }
}

// A list that grows may keep its block where it was or move it: the address read before is the list's items in
// the first case and refused in the second, whoever made the list grow.
TEST(GeometryListBindings, AnItemBlockFollowsTheListOrIsRefusedAfterItMoves)
{
    TIntegerList integers;
    integers.Add(3, 5, 7);
    TIntegerList out;
    THostObjects objects({{"I", &integers}, {"O", &out}});
    std::string error;
    const TPascalRun run =
        RunPascalProgram("var p: Variant;\nbegin\n  p := I.List; I.Capacity := 100000; print p = I.List; print ' ';\n"
                         "  O.AddIntegers(p, 3);\nend.",
                         nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
    if (run.Printed == "true ") {
        EXPECT_EQ(error, "");
        EXPECT_EQ(out.Count(), 3);
    } else {
        EXPECT_EQ(run.Printed, "false ");
        EXPECT_EQ(error, "Invalid pointer");
        EXPECT_EQ(out.Count(), 0);
    }
    // Storage the engine itself gives up: the address a script was handed is refused from then on.
    const TPascalRun handed = RunPascalProgram("begin\n  print I.List;\nend.");
    ASSERT_EQ(handed.Error, "");
    const auto* p = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(std::stoull(handed.Printed)));
    ASSERT_EQ(CheckBoundMemory(p, 3 * sizeof(int32_t)), p);
    EXPECT_EQ(std::vector<int32_t>(p, p + 3), (std::vector<int32_t>{3, 5, 7}));
    integers.Clear();
    EXPECT_THROW(CheckBoundMemory(p, sizeof(int32_t)), EInvalidPointer);
}

TEST(GeometryListBindings, SortingPartnersByTheirKeys)
{
    TSingleList keys;
    keys.Add(3.0f);
    keys.Add(1.0f);
    keys.Add(2.0f);
    TIntegerList partners;
    partners.Add(30, 10, 20);
    THostObjects objects({{"Keys", &keys}, {"Partners", &partners}});
    const TPascalRun run =
        RunPascalProgram("begin\n"
                         "  QuickSortLists(0, 2, Keys, Partners);\n"
                         "  print Partners.Items[0]; print ' '; print Partners.Items[1]; print ' ';\n"
                         "  print Partners.Items[2]; print ' '; print Keys.Sum;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "10 20 30 6");
}

TEST(GeometryListBindings, BoundingVolumesByValue)
{
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        // A sphere of radius 2 at the origin: the box from -2 to 2, whose sphere reaches a corner, sqrt(12).
        {"s.Radius := 2; BSphereToAABB(s, a); AABBToBSphere(a, t); print Round(t.Radius * 10000);", "34641"},
        {"s.Radius := 2; t.Radius := 1; print Ord(BSphereContainsBSphere(s, t)); print Ord(BSphereContainsBSphere(t, "
         "s));",
         "12"},
        {"s.Radius := 1; BSphereToAABB(s, a); t.Radius := 0.5; BSphereToAABB(t, b);\n"
         "  print Ord(AABBContainsAABB(a, b)); print IntersectAABBsAbsolute(a, b); print AABBFitsInAABBAbsolute(b, a);",
         "1truetrue"},
        // The box's corners are arrays: indexed in place, copied whole.
        {"s.Radius := 2; BSphereToAABB(s, a); print a.max[0]; print a.min[2]; v := a.max; v[1] := 7; print v[1];\n"
         "  print a.max[1]; a.min[1] := -5; print a.min[1];",
         "2-272-5"},
        {"r.Left := 5; r.Top := 5; r.Right := 5; r.Bottom := 5;\n"
         "  IncludeInClipRect(r, 2, 9); IncludeInClipRect(r, 7, 1);\n"
         "  print r.Left; print r.Top; print r.Right; print r.Bottom;",
         "2179"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunPascalProgram(
            std::string("var s, t: TBSphere; a, b: TAABB; r: TClipRect; v: TAffineVector;\nbegin\n  ") + c.Statements +
            "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(GeometryListBindings, BoxesAndVectorsByValue)
{
    // The box a runs from (1, 2, 3) to (4, 5, 6) in every case.
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        // Eight corners from the box and back; corner 6 has x and y at their largest, z at its smallest.
        {"bb := AABBToBB(a); print BBMinX(bb); print BBMaxZ(bb); print BBMinY(bb); b := BBToAABB(bb);\n"
         "  v := ClipToAABB(AffineVectorMake(99, 99, 99), b); print v[1]; print ' '; ExtractAABBCorners(a, corners);\n"
         "  print corners[6][0]; print corners[6][1]; print corners[6][2];",
         "1625 453"},
        // Each delta by its own overload; a vector delta moves x, y and z only, the corners keep w = 1.
        {"OffsetAABB(a, AffineVectorMake(1, 1, 1)); OffsetAABB(a, VectorMake(10, 0, 0, 7));\n"
         "  v := ClipToAABB(AffineVectorMake(-99, -99, -99), a); print v[0]; print ' '; v := "
         "ClipToAABB(AffineVectorMake(99, 99, 99), a); print v[2]; print ' ';\n"
         "  bb := AABBToBB(a); OffsetBB(bb, VectorMake(0, 0, 0, 1)); print bb[0][3];",
         "12 7 1"},
        // A translation by (10, 0, 0) moves the box, and the box from the box and matrix matches it.
        {"m := CreateTranslationMatrix(AffineVectorMake(10, 0, 0)); bb := AABBToBB(a, m); AABBTransform(a, m);\n"
         "  v := ClipToAABB(AffineVectorMake(-99, -99, -99), a); print v[0]; v := ClipToAABB(AffineVectorMake(99, 99, "
         "99), a); print v[0]; print ' '; print BBMinX(bb); print ' ';\n"
         "  print BoundingBoxesAreEqual(bb, AABBToBB(a)); print BoundingBoxesAreEqual(bb, AABBToBB(b));",
         "1114 11 truefalse"},
        // Points inside and outside by both vector kinds, and a point clamped onto the box.
        {"print PointInAABB(AffineVectorMake(2, 3, 4), a); print PointInAABB(VectorMake(0, 3, 4, 1), a);\n"
         "  v := ClipToAABB(AffineVectorMake(0, 9, 5), a); print ' '; print v[0]; print v[1]; print v[2];\n"
         "  AABBInclude(a, AffineVectorMake(-1, 2, 8)); print ' '; v := ClipToAABB(AffineVectorMake(-99, -99, -99), "
         "a); print v[0]; v := ClipToAABB(AffineVectorMake(99, 99, 99), a); print v[2];",
         "truefalse 155 -18"},
        // Along x from x = -4 the ray enters at (1, 3, 4); the entry point through a script array.
        {"o := VectorMake(-4, 3, 4, 1); d := VectorMake(1, 0, 0, 0);\n"

         "  print RayCastAABBIntersect(o, d, a); print RayCastAABBIntersect(o, d, a, hit); print ' ';\n"
         "  print hit[0]; print hit[1]; print hit[2]; print hit[3]; print ' ';\n"
         "  print RayCastAABBIntersect(o, VectorMake(-1, 0, 0, 0), a);",
         "truetrue 1341 false"},
        // The out form by its count: the ray meets x = 1 after 5 and leaves at x = 4 after 8.
        {"o := VectorMake(-4, 3, 4, 1); d := VectorMake(1, 0, 0, 0);\n"
         "  print RayCastAABBIntersect(o, d, a, tn, tf); print ' '; print tn; print ' '; print tf;",
         "true 5 8"},
        // The centre (2.5, 3.5, 4.5) on the plane through (0, 0, 4) with normal z: 0.5 ahead of it.
        {"AABBToBSphere(a, s); print Ord(PlaneContainsBSphere(AffineVectorMake(0, 0, 4), AffineVectorMake(0, 0, 1), "
         "s));\n"
         "  print Ord(PlaneContainsBSphere(AffineVectorMake(0, 0, 20), AffineVectorMake(0, 0, 1), s));\n"
         "  print PlaneIntersectAABB(AffineVectorMake(0, 0, 1), -5, a); print PlaneIntersectAABB(AffineVectorMake(0, "
         "0, "
         "1), -7, a);\n"
         "  print TriangleIntersectAABB(a, AffineVectorMake(0, 0, 4), AffineVectorMake(9, 0, 4), AffineVectorMake(0, "
         "9, 4));",
         "21truefalsetrue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunPascalProgram(
            std::string("var a, b: TAABB; s: TBSphere; bb: THmgBoundingBox; corners: TAABBCorners; m: TMatrix;\n"
                        "  v: TAffineVector; o, d, hit: TVector; tn, tf: Single;\nbegin\n"
                        "  a := BSphereToAABB(AffineVectorMake(2.5, 3.5, 4.5), 1.5);\n  ") +
            c.Statements + "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(GeometryListBindings, AnOctreeBuiltAndQueriedFromAScript)
{
    TOctree tree;
    THostObjects objects({{"Tree", &tree}});
    // One triangle in the plane z = 0 with its right angle at the origin, in a tree over (-1 .. 5) of depth 1.
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"print Tree.RayCastIntersect(VectorMake(1, 1, 5, 1), VectorMake(0, 0, -1, 0), hit); print ' ';\n"
         "  print hit[0]; print hit[1]; print hit[2]; print ' ';\n"
         "  print Tree.RayCastIntersect(VectorMake(3, 3, 5, 1), VectorMake(0, 0, -1, 0));",
         "true 110 false"},
        {"print Tree.TriangleIntersect(AffineVectorMake(1, 1, -1), AffineVectorMake(1, 1, 1), AffineVectorMake(1, 2, "
         "1));\n"
         "  print Tree.TriangleIntersect(AffineVectorMake(1, 1, 1), AffineVectorMake(2, 1, 1), AffineVectorMake(1, 2, "
         "1));",
         "truefalse"},
        // The box about (3, 3, 0) misses the triangle, moved by (-2, -2, 0) into the tree's space it meets it.
        {"b := BSphereToAABB(AffineVectorMake(3, 3, 0), 0.5); m := CreateTranslationMatrix(AffineVectorMake(0, 0, "
         "0));\n"
         "  print Tree.AABBIntersect(b, m, m); print ' ';\n"
         "  print Tree.AABBIntersect(b, CreateTranslationMatrix(AffineVectorMake(-2, -2, 0)),\n"
         "    CreateTranslationMatrix(AffineVectorMake(2, 2, 0)), found); print found.Count; print ' ';\n"
         "  b := BSphereToAABB(AffineVectorMake(1, 1, 0), 0.5); found.Free;\n"
         "  found := Tree.GetTrianglesFromNodesIntersectingCube(b, m, m); print found.Count;",
         "false true3 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunPascalProgram(
            std::string("var hit: TVector; b: TAABB; m: TMatrix; mesh, found: TAffineVectorList;\nbegin\n"
                        "  mesh := TAffineVectorList.Create; found := TAffineVectorList.Create;\n"
                        "  mesh.Add(0, 0, 0); mesh.Add(4, 0, 0); mesh.Add(0, 4, 0);\n"
                        "  Tree.InitializeTree(AffineVectorMake(-1, -1, -1), AffineVectorMake(5, 5, 5), mesh, 1);\n"
                        "  mesh.Free;\n  ") +
            c.Statements + "\n  found.Free;\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    // The tree keeps its own copy of the triangles.
    ASSERT_NE(tree.Triangles, nullptr);
    EXPECT_EQ(tree.Triangles->Count(), 3);
    const TPascalRun refused = RunPascalProgram(
        "begin\n  Tree.InitializeTree(AffineVectorMake(0, 0, 0), AffineVectorMake(1, 1, 1), nil, 1);\nend.");
    EXPECT_EQ(refused.Error.substr(0, 15), "Invalid pointer");
    // A record is no triangle list: its bytes never reach the tree as one.
    const TPascalRun record = RunPascalProgram("var p: TTexPoint;\nbegin\n  p.S := 1;\n"
                                               "  Tree.InitializeTree(AffineVectorMake(0, 0, 0), "
                                               "AffineVectorMake(1, 1, 1), p, 1);\nend.");
    EXPECT_EQ(record.Error.substr(0, 18), "Incompatible types");
    EXPECT_EQ(tree.Triangles->Count(), 3);
}

// The sphere walk starts at one of the tree's nodes, or at nil for no leaves; other addresses are refused.
TEST(GeometryListBindings, AnOctreeWalkStartsAtItsOwnNodes)
{
    const TAffineVector corners[] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    TAffineVectorList mesh;
    for (const TAffineVector& v : corners)
        mesh.Add(v);
    TOctree tree;
    tree.InitializeTree({-1, -1, -1}, {5, 5, 5}, &mesh, 1);
    ASSERT_NE(tree.RootNode, nullptr);
    THostObjects objects({{"Tree", &tree}});
    auto walk = [](const std::string& node) {
        return RunPascalProgram("begin\n  Tree.WalkSphereToLeaf(" + node + ", VectorMake(0, 0, 0, 1), 0.5);\nend.");
    };
    // The depth-1 tree halves each axis at 2: a sphere of 0.5 about the origin lies in the lowest octant only.
    const auto root = std::to_string(reinterpret_cast<std::uintptr_t>(tree.RootNode));
    EXPECT_EQ(walk(root).Error, "");
    ASSERT_EQ(tree.ResultNodes.size(), 1u);
    EXPECT_EQ(tree.ResultNodes[0]->MaxExtent, (TAffineVector{2, 2, 2}));
    EXPECT_EQ(walk("nil").Error, "");
    EXPECT_TRUE(tree.ResultNodes.empty());
    TOctreeNode stranger;
    EXPECT_EQ(walk(std::to_string(reinterpret_cast<std::uintptr_t>(&stranger))).Error.substr(0, 15), "Invalid pointer");
}

TEST(GeometryListBindings, Polynomials)
{
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        // 1 + 2x + 3x^2 at 2, and its derivative 2 + 6x.
        {"p := [1, 2, 3]; print EvalPolynom(p, 2);", "17"},
        {"p := [1, 2, 3]; d := DerivatedPolynom(p); print Length(d); print d[0]; print d[1];", "226"},
        {"p := [-1, 3, 2]; print MinPositiveCoef(p, m); print m;", "true2"},
        {"p := [-4, 0, 1]; print Round(FindRoot(p, 0, 5, 1e-9) * 1000);", "2000"},
        {"print cbrt(27);", "3"},
        // The solvers read degree + 1 coefficients from a script array or a list's items: x^2 - 4 = 0,
        // (x - 1)(x - 2)(x - 3) = 0 and (x^2 - 1)(x^2 - 4) = 0; a block too short or nil is refused.
        {"SetLength(p, 3); p[0] := -4; p[1] := 0; p[2] := 1; print Sorted(SolveQuadric(p));", "-2000 2000"},
        {"SetLength(p, 4); p[0] := -6; p[1] := 11; p[2] := -6; p[3] := 1;\n"
         "   print Sorted(SolveCubic(p));",
         "1000 2000 3000"},
        {"L := TDoubleList.Create; L.Add(4); L.Add(0); L.Add(-5); L.Add(0); L.Add(1);\n"
         "  print Sorted(SolveQuartic(L.List)); L.Free;",
         "-2000 -1000 1000 2000"},
        {"SetLength(p, 3); p[0] := -6; p[1] := 11; p[2] := -6;\n"
         "   try SolveCubic(p); except on E: Exception do print E.Message; end;",
         "Invalid pointer"},
        {"try SolveQuadric(nil); except on E: Exception do print E.Message; end;", "Invalid pointer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run =
            RunPascalProgram(std::string("var p, d: TDoubleArray; m: Double; L: TDoubleList;\n"
                                         // The roots in thousandths, ascending.
                                         "function Sorted(r: TDoubleArray): String;\n"
                                         "var i, j: Integer; t: Double;\n"
                                         "begin\n"
                                         "  for i := 0 to Length(r) - 1 do for j := i + 1 to Length(r) - 1 do\n"
                                         "    if r[j] < r[i] then begin t := r[i]; r[i] := r[j]; r[j] := t; end;\n"
                                         "  Result := '';\n"
                                         "  for i := 0 to Length(r) - 1 do begin\n"
                                         "    if i > 0 then Result := Result + ' ';\n"
                                         "    Result := Result + IntToStr(Round(r[i] * 1000));\n"
                                         "  end;\n"
                                         "end;\n"

                                         "begin\n  ") +
                             c.Statements + "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

// A script makes a spline from its own arrays and from a list's items; nil leaves a component at 0, and an array
// shorter than the node count is refused before the spline reads it.
TEST(GeometryListBindings, SplineMadeFromScriptNodes)
{
    const TPascalRun run = RunPascalProgram(
        "var xs, ys: array of Single; zs: TSingleList; sp: TCubicSpline; x, y, z: Single;\n"
        "begin\n"
        "  SetLength(xs, 3); xs[0] := 0; xs[1] := 1; xs[2] := 2;\n"
        "  SetLength(ys, 3); ys[0] := 0; ys[1] := 2; ys[2] := 4;\n"
        "  zs := TSingleList.Create; zs.Add(4); zs.Add(3); zs.Add(2);\n"
        "  sp := TCubicSpline.Create(xs, ys, zs.List, nil, 3);\n"
        "  sp.SplineXYZ(1.5, x, y, z); print x; print ' '; print y; print ' '; print z; print ' ';\n"
        "  print sp.SplineW(1); sp.Free;\n"
        "  try sp := TCubicSpline.Create(xs, ys, nil, nil, 4); except on E: Exception do print ' ' + E.Message; end;\n"
        "  zs.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "1.5 3 2.5 0 Invalid pointer");
}

TEST(GeometryListBindings, SplineThroughThreeNodes)
{
    // Nodes on straight lines: x = t, y = 2t, z = 4 - t; the spline through them is the lines.
    const float xs[] = {0, 1, 2};
    const float ys[] = {0, 2, 4};
    const float zs[] = {4, 3, 2};
    TCubicSpline spline(xs, ys, zs, nullptr, 3);
    THostObjects objects({{"Sp", &spline}});
    const TPascalRun run = RunPascalProgram("var x, y, z: Single;\nbegin\n"
                                            "  Sp.SplineXYZ(1.5, x, y, z);\n"
                                            "  print x; print ' '; print y; print ' '; print z; print ' ';\n"
                                            "  print Round(Sp.SplineSlopeY(0.5) * 1000); print ' ';\n"
                                            "  print Sp.SplineIntersecXY(3.5, x, y); print ' ';\n"
                                            "  print Round(x * 1000); print ' '; print Round(y * 1000);\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "1.5 3 2.5 2000 true 500 1000");
    // The vector forms by value and through var, and the slope along the lines (1, 2, -1).
    const TPascalRun vectors = RunPascalProgram(
        "var a: TAffineVector; v: TVector;\nbegin\n"
        "  a := Sp.SplineAffineVector(0.5); print a[0]; print a[1]; print a[2]; print ' ';\n"
        "  Sp.SplineAffineVector(2, a); print a[0]; print Round(a[2] * 1000); print ' ';\n"
        "  v := Sp.SplineVector(1); print v[1]; print v[3]; print ' '; Sp.SplineVector(0, v); print v[2];\n"
        "  a := Sp.SplineSlopeVector(1); print ' '; print Round(a[1] * 1000); print Round(a[2] * 1000);\n"
        "end.");
    EXPECT_EQ(vectors.Error, "");
    EXPECT_EQ(vectors.Printed, "0.513.5 22000 20 4 2000-1000");
}

} // namespace
} // namespace vx
