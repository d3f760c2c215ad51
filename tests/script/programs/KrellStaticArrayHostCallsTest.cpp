// Host routines that take and give static arrays: vectors and matrices travel as their element blocks, in both
// directions, and registration refuses a host array that the declared array type cannot hold.
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRegistration.h"
#include "script/programs/KrellProgramRun.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vx {

namespace {

using TSaVec4 = std::array<float, 4>;
using TSaMat4 = std::array<TSaVec4, 4>;

TSaVec4 SaAdd(const TSaVec4& a, const TSaVec4& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}

// Changes its own copy only.
float SaSumOfCopy(TSaVec4 a)
{
    a[0] += a[1] + a[2] + a[3];
    return a[0];
}

void SaScale(TSaVec4& v, float f)
{
    for (float& c : v)
        c *= f;
}

TSaMat4 SaDiagonal(float f)
{
    TSaMat4 m{};
    for (size_t i = 0; i < 4; ++i)
        m[i][i] = f;
    return m;
}

// Sums weighted by place, so that a row or column out of place shows.
float SaWeighted(const TSaMat4& m)
{
    float sum = 0;
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            sum += m[i][j] * static_cast<float>(1 + 4 * i + j);
    return sum;
}

void SaTranspose(TSaMat4& m)
{
    const TSaMat4 copy = m;
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            m[i][j] = copy[j][i];
}

std::array<int32_t, 3> SaCount(int32_t from)
{
    return {from, from + 1, from + 2};
}

// Overloads told apart by their arguments only.
int32_t SaPickVector(const TSaVec4&)
{
    return 4;
}
int32_t SaPickShort(const std::array<float, 3>&)
{
    return 3;
}
int32_t SaPickNumber(float)
{
    return 1;
}
int32_t SaPickPair(const TSaVec4&, float f)
{
    return 40 + static_cast<int32_t>(f);
}

struct TSaPair {
    int32_t X = 0;
    int32_t Y = 0;
};

TSaPair SaPairAdd(const TSaPair& a, const TSaPair& b)
{
    return {a.X + b.X, a.Y + b.Y};
}

void RegisterStaticArrayFixture()
{
    if (GlobalDefinitionList->FindClassDef("TSaVec4") != nullptr)
        return;
    const int32_t pair = RegisterRecordType("TSaPair", 8);
    RegisterRecordTypeField(pair, "X", "Integer", 0);
    RegisterRecordTypeField(pair, "Y", "Integer", 4);
    RegisterRoutine("function SaPairAdd(const a, b: TSaPair): TSaPair;", KrellNative<&SaPairAdd>());
    RegisterArrayType("TSaVec4", "single", 0, 3);
    RegisterArrayType("TSaVec3", "single", 0, 2);
    RegisterArrayType("TSaInt3", "integer", 0, 2);
    RegisterArrayType("TSaMat4", "TSaVec4", 0, 3);
    RegisterTypeAlias("TSaPoint", "TSaVec4");
    RegisterRoutine("function SaAdd(const a, b: TSaPoint): TSaPoint;", KrellNative<&SaAdd>());
    RegisterRoutine("function SaSumOfCopy(a: TSaVec4): Single;", KrellNative<&SaSumOfCopy>());
    RegisterRoutine("procedure SaScale(var v: TSaVec4; f: Single);", KrellNative<&SaScale>());
    RegisterRoutine("function SaDiagonal(f: Single): TSaMat4;", KrellNative<&SaDiagonal>());
    RegisterRoutine("function SaWeighted(const m: TSaMat4): Single;", KrellNative<&SaWeighted>());
    RegisterRoutine("procedure SaTranspose(var m: TSaMat4);", KrellNative<&SaTranspose>());
    RegisterRoutine("function SaCount(from: Integer): TSaInt3;", KrellNative<&SaCount>());
    RegisterRoutine("function SaPick(const v: TSaVec4): Integer; overload;", KrellNative<&SaPickVector>());
    RegisterRoutine("function SaPick(const v: TSaVec3): Integer; overload;", KrellNative<&SaPickShort>());
    RegisterRoutine("function SaPick(f: Single): Integer; overload;", KrellNative<&SaPickNumber>());
    RegisterRoutine("function SaPick(const v: TSaVec4; f: Single = 2): Integer; overload;", KrellNative<&SaPickPair>());
}

TPascalRun RunWithArrays(const std::string& statements)
{
    RegisterStaticArrayFixture();
    return RunPascalProgram("var a, b, r: TSaVec4; t: TSaVec3; i: TSaInt3; m, n: TSaMat4; x: Single;\nbegin\n"
                            "  a[0] := 1; a[1] := 2; a[2] := 3; a[3] := 4;\n  b[0] := 10; b[3] := 0.5;\n" +
                            statements + "\nend.");
}

} // namespace

TEST(StaticArrayHostCalls, VectorsGoInAndComeBack)
{
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        // const and by-value positions read the script's elements and leave them as they were.
        {"r := SaAdd(a, b); print r[0]; print r[1]; print r[3];", "1124.5"},
        {"print SaSumOfCopy(a); print a[0];", "101"},
        // A var position's changes reach the script's own array.
        {"SaScale(a, 0.5); print a[0]; print a[3];", "0.52"},
        // The result is an array of its own: changing it changes nothing else, and each call gives a new one.
        {"r := SaAdd(a, b); r[0] := 99; print a[0]; print b[0]; print SaAdd(a, b)[0];", "11011"},
        {"print SaAdd(SaAdd(a, a), b)[2];", "6"},
        {"i := SaCount(7); print i[0]; print i[2];", "79"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunWithArrays(c.Statements);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

// A host vector or matrix is a value, as a record is: assigning, storing or passing one by value copies it, so
// that writing one never changes another, also when a result is written into the variable it is assigned to.
TEST(StaticArrayHostCalls, VectorsAndMatricesAreValues)
{
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"r := a; r[0] := 5; print a[0]; print r[0];", "15"},
        {"r := a; a := SaAdd(a, b); print r[0]; print a[0];", "111"},
        {"r := a; r := SaAdd(r, r); print a[1]; print r[1];", "24"},
        {"for x := 1 to 3 do a := SaAdd(a, a); print a[0]; print a[3];", "832"},
        {"m := SaDiagonal(1); n := m; n[0][0] := 5; n[1] := a; print m[0][0]; print m[1][0]; print n[1][1];", "102"},
        {"m[1] := a; a[0] := 9; print m[1][0];", "1"},
        {"m := SaDiagonal(3); n := m; m := SaDiagonal(2); print n[2][2]; print m[2][2];", "32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunWithArrays(c.Statements);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    // Variants, dynamic-array elements and value parameters hold copies; a var parameter is the caller's own.
    RegisterStaticArrayFixture();
    const TPascalRun held = RunPascalProgram(
        "procedure Change(x: TSaVec4); begin x[0] := 7; end;\n"
        "procedure Grow(var x: TSaVec4; const y: TSaVec4); begin x := SaAdd(x, y); end;\n"
        "var a: TSaVec4; v: Variant; d: array of TSaVec4;\nbegin\n  a[0] := 1;\n  v := a;\n  SetLength(d, 1);\n"
        "  d[0] := a;\n  a[0] := 2;\n  Change(a);\n  print v[0];\n  print d[0][0];\n  print a[0];\n  Grow(a, a);\n"
        "  print a[0];\nend.");
    EXPECT_EQ(held.Error, "");
    EXPECT_EQ(held.Printed, "1124");
}

// The record or array a host routine gives is freed once assigned or handed to another host routine: a loop of
// such calls makes no objects, whether the target holds a value of the type already or not.
TEST(StaticArrayHostCalls, ResultsGoOnceAssigned)
{
    RegisterStaticArrayFixture();
    const struct {
        const char* Name;
        const char* Loop;
        const char* Shown;
        // What the program shows after 3 and after 3,000 rounds.
        const char* AfterFew;
        const char* AfterMany;
    } cases[] = {
        {"vector", "a := SaAdd(a, b);", "a[0]", "31", "30001"},
        {"matrix", "m := SaDiagonal(i); n := m;", "n[1][1]", "3", "3000"},
        {"record", "p := SaPairAdd(p, q);", "p.X", "3", "3000"},
        {"into a variant", "v := SaAdd(a, b); a := v;", "a[0]", "31", "30001"},
        {"into a var parameter", "Grow(a, b);", "a[0]", "31", "30001"},
        {"by value", "x := x + SaSumOfCopy(a);", "x", "3", "3000"},
        // A result another host call takes as bytes goes after that call.
        {"handed on", "a := SaAdd(SaAdd(a, b), b);", "a[0]", "61", "60001"},
        {"handed on by value", "x := x + SaSumOfCopy(SaAdd(a, b));", "x", "34.5", "34500"},
        {"record handed on", "p := SaPairAdd(SaPairAdd(p, q), q);", "p.X", "6", "6000"},
    };
    for (const auto& c : cases) {
        auto run = [&](int32_t n) {
            const TPascalRun r = RunPascalProgram(
                "procedure Grow(var x: TSaVec4; const y: TSaVec4); begin x := SaAdd(x, y); end;\n"
                "var a, b: TSaVec4; m, n: TSaMat4; p, q: TSaPair; v: Variant; i: Integer; x: Single;\n"
                "begin\n  b[0] := 10; b[1] := 0.5; q.X := 1; a[0] := 1;\n  for i := 1 to " +
                std::to_string(n) + " do begin\n    " + c.Loop + "\n  end;\n  print ScriptObjectListCount;\n" +
                "  print ' ';\n  print " + c.Shown + ";\nend.");
            EXPECT_EQ(r.Error, "") << c.Name;
            const size_t space = r.Printed.find(' ');
            return std::make_pair(r.Printed.substr(0, space), r.Printed.substr(space + 1));
        };
        const auto few = run(3);
        const auto many = run(3000);
        EXPECT_EQ(few.second, c.AfterFew) << c.Name;
        EXPECT_EQ(many.second, c.AfterMany) << c.Name;
        EXPECT_EQ(few.first, many.first) << c.Name;
    }
}

// A result given straight to a script routine's var parameter is that routine's to use for its whole body: the
// host routines it is handed to inside read it and leave it.
TEST(StaticArrayHostCalls, ResultsGivenToVarParametersStay)
{
    RegisterStaticArrayFixture();
    const struct {
        const char* Routine;
        const char* Call;
        const char* Printed;
    } cases[] = {
        {"procedure Use(var x: TSaVec4); begin print SaSumOfCopy(x); print ' '; print SaSumOfCopy(x); print ' '; "
         "print x[0]; end;",
         "Use(SaAdd(a, b));", "20.5 20.5 11"},
        {"procedure Use(var r: TSaPair); begin print SaPairAdd(r, r).X; print ' '; print r.X; end;",
         "Use(SaPairAdd(p, q));", "4 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Call);
        const TPascalRun run = RunPascalProgram(
            std::string(c.Routine) +
            "\nvar a, b: TSaVec4; p, q: TSaPair;\nbegin\n  a[0] := 1; a[1] := 2; a[2] := 3; a[3] := 4; b[0] := 10; "
            "b[3] := 0.5;\n  p.X := 1; q.X := 1;\n  " +
            c.Call + "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(StaticArrayHostCalls, MatricesTravelRowByRow)
{
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        // Rows a script never set read as zeros; the weights show each element at its place.
        {"m[1] := a; print SaWeighted(m);", "70"},
        {"m := SaDiagonal(2); print SaWeighted(m); print m[2][2]; print m[2][1];", "6820"},
        // A var matrix gets its rows back in place, also rows that held nothing before the call.
        {"m[0] := a; SaTranspose(m); print m[0][0]; print m[3][0]; print m[0][1];", "140"},
        // A matrix result is a copy the script may change freely.
        {"m := SaDiagonal(1); m[0][0] := 5; n := SaDiagonal(1); print n[0][0]; print m[0][0];", "15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunWithArrays(c.Statements);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(StaticArrayHostCalls, OverloadsAreChosenByTheirArguments)
{
    // The last registered overload that takes the arguments: array lengths, numbers, counts with defaults; none
    // taking them leaves the conversion to refuse the call.
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        {"print SaPick(a); print SaPick(t); print SaPick(2.5);", "4231"},
        {"print SaPick(a, 5); print SaPick(a, x);", "4540"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunWithArrays(c.Statements);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    EXPECT_NE(RunWithArrays("print SaPick(i);").Error, "");
}

TEST(StaticArrayHostCalls, AnOverloadTheListForgetsIsNoLongerChosen)
{
    // The choice is among the overloads the list holds at the call: one removed since the last call is neither
    // chosen nor looked at.
    RegisterStaticArrayFixture();
    auto removeAll = [] {
        while (GlobalDefinitionList->FindDef("SaDrop", dkMethod) != nullptr)
            GlobalDefinitionList->RemoveDef("SaDrop", dkMethod, nullptr, nullptr);
    };
    removeAll();
    RegisterRoutine("function SaDrop(const v: TSaVec4): Integer; overload;", KrellNative<&SaPickVector>());
    RegisterRoutine("function SaDrop(f: Single): Integer; overload;", KrellNative<&SaPickNumber>());
    const TPascalRun both = RunWithArrays("print SaDrop(a); print SaDrop(2);");
    EXPECT_EQ(both.Error, "");
    EXPECT_EQ(both.Printed, "41");
    // The first registered goes, the number form stays.
    GlobalDefinitionList->RemoveDef("SaDrop", dkMethod, nullptr, nullptr);
    const TPascalRun one = RunWithArrays("print SaDrop(2); print SaDrop(a);");
    EXPECT_EQ(one.Printed, "1");
    EXPECT_NE(one.Error, "");
    removeAll();
}

TEST(StaticArrayHostCalls, ArraysOfAnotherShapeAreRefusedAtTheCall)
{
    // The host would read past a shorter array, or take integers for floats.
    for (const char* statements : {"print SaSumOfCopy(t);", "print SaSumOfCopy(i);", "print SaSumOfCopy(3);",
                                   "print SaWeighted(a);", "SaScale(t, 2);"}) {
        SCOPED_TRACE(statements);
        const TPascalRun run = RunWithArrays(statements);
        EXPECT_NE(run.Error.find("Incompatible types"), std::string::npos) << run.Error;
        EXPECT_EQ(run.Printed, "");
    }
}

TEST(StaticArrayHostCalls, RegistrationChecksElementTypeAndCount)
{
    RegisterStaticArrayFixture();
    if (GlobalDefinitionList->FindClassDef("TSaMat43") == nullptr)
        RegisterArrayType("TSaMat43", "TSaVec3", 0, 3);
    struct Case {
        const char* Declaration;
        TKrellNativeRoutine Routine;
        const char* Reason;
    } cases[] = {
        {"function SaBad1(a: TSaVec3): Single;", KrellNative<&SaSumOfCopy>(),
         "parameter 1 is a host static array of 4 elements, declared TSaVec3 of 3"},
        {"function SaBad2(from: Integer): TSaVec3;", KrellNative<&SaCount>(),
         "result is a host static array of element type 8, declared TSaVec3 of element type 28"},
        {"function SaBad3(const m: TSaMat43): Single;", KrellNative<&SaWeighted>(),
         "parameter 1 is a host static array of 4 elements, declared TSaVec3 of 3"},
        {"function SaBad4(const m: TSaVec4): Single;", KrellNative<&SaWeighted>(),
         "parameter 1 is a host static array, declared single, which is no static array type"},
        {"function SaBad5(x: Single): Single;", KrellNative<&SaSumOfCopy>(), "parameter 1 has type 15, declared 28"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Declaration);
        const std::string error = RegistrationFailure(c.Declaration, c.Routine);
        EXPECT_NE(error.find("does not match its declaration: " + std::string(c.Reason)), std::string::npos) << error;
    }
}

} // namespace vx
