// Programs whose routines recurse through expressions: the values the compiler keeps for a moment between two
// instructions (an operand, an argument, a call's result) reach the instruction that reads them unchanged, whatever
// runs in between (another activation of the same routine, a host routine or a watch that calls back into the
// script, an exception caught inside the recursion).
#include "script/programs/KrellProgramRun.h"

#include "script/core/KrellDefinitions.h"
#include "script/core/KrellSymbolTable.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

struct TTempCase {
    const char* Name;
    const char* Text;
    const char* Printed;
};

TEST(TemporaryValues, EachRecursionReadsTheValuesItComputed)
{
    const TTempCase cases[] = {
        {"a sum over two recursive calls",
         "function Fib(n: Integer): Integer;\nbegin\n  if n < 2 then Result := n\n"
         "  else Result := Fib(n - 1) + Fib(n - 2);\nend;\nbegin\n  print Fib(15);\nend.",
         "610"},
        {"an operand computed before the call and read after it",
         "function Sum(n: Integer): Integer;\nvar k: Integer;\nbegin\n  k := n - 1;\n  if n = 0 then Result := 0\n"
         "  else Result := n * 10 + Sum(k);\nend;\nbegin\n  print Sum(3);\nend.",
         "60"},
        {"an operand computed before the call and read after another operation",
         "function Sum(n: Integer): Integer;\nbegin\n  if n = 0 then Result := 0\n"
         "  else Result := n * 10 + Sum(n - 1) * 2;\nend;\nbegin\n  print Sum(3);\nend.",
         // 10, 20 + 20, 30 + 80.
         "110"},
        {"an expression given to a var parameter down a recursion, computed last",
         "procedure P(n: Integer; var x: Integer);\nbegin\n  if n > 0 then P(n - 1, x + n);\n  x := x * 2;\n"
         "  print x;\nend;\nvar v: Integer;\nbegin\n  v := 1;\n  P(2, v);\n  print v;\nend.",
         // The innermost takes 3 + 1, the middle 1 + 2, the outer v itself.
         "8622"},
        {"a text expression given to a parameter the routine never assigns",
         "procedure Grow(n: Integer; s: string);\nbegin\n  if n > 0 then Grow(n - 1, s + 'x');\n  print s;\nend;\n"
         "begin\n  Grow(2, 'a');\nend.",
         "axxaxa"},
        {"a text expression given to a var parameter that the callee changes",
         "procedure T(n: Integer; var s: string);\nbegin\n  if n > 0 then T(n - 1, s + '-');\n"
         "  s := s + IntToStr(n);\n  print s;\nend;\nvar w: string;\nbegin\n  w := 'w';\n  T(2, w);\n"
         "  print w;\nend.",
         "w--0w-1w2w2"},
        {"two arguments computed one after the other for a recursive call",
         "function G(a, b: Integer): Integer;\nbegin\n  if a <= 0 then Result := b\n"
         "  else Result := G(a - 1, b * 2 + a);\nend;\nbegin\n  print G(3, 1);\nend.",
         // b: 1, 2 + 3, 10 + 2, 24 + 1.
         "25"},
        {"an exception between two recursive calls, caught in the recursion",
         "function D(n: Integer): Integer;\nbegin\n  Result := 10 div (n - 1);\nend;\n"
         "function F(n: Integer): Integer;\nbegin\n  if n = 0 then begin\n    Result := 0;\n    exit;\n  end;\n"
         "  try\n    Result := n * 10 + D(n) + F(n - 1);\n  except\n    Result := 1000 + F(n - 1);\n  end;\nend;\n"
         "begin\n  print F(3);\nend.",
         // F(1) fails in D and gives 1000; F(2) = 20 + 10 + 1000; F(3) = 30 + 5 + 1030.
         "1065"},
        {"a nested routine that calls its outer routine",
         "function Outer(n: Integer): Integer;\n  function Inner(k: Integer): Integer;\n  begin\n"
         "    if k <= 0 then Result := n\n    else Result := k * 2 + Outer(k - 1) + Inner(k - 1);\n  end;\n"
         "begin\n  Result := Inner(n) + 1;\nend;\nbegin\n  print Outer(2);\nend.",
         // Outer(0) = 1; Outer(1) = (2 + 1 + 1) + 1; Outer(2) = (4 + 5 + (2 + 1 + 2)) + 1.
         "15"},
    };
    for (const TTempCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPascalRun run = RunPascalProgram(c.Text);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

// The scripter that the host routines below call back into.
TKrellBaseScripter* TvScripter = nullptr;
bool TvWatchCalled = false;

// Calls the script's F with n from the host and answers its result.
int32_t TvCallBack(int32_t n)
{
    std::vector<TKrellCallParam> params(1);
    params[0].Value = Variant(n);
    Variant result;
    TKrellSymbolTable& st = *TvScripter->SymbolTable;
    TvScripter->CallRoutine(st.LookUp("F", st.NonameNamespaceId, true), Variant(), result, true, params);
    return result.AsInteger();
}

// Sets a watch on the steps that, at the first push of a compiler's value it meets, calls F(2) from the host.
int32_t TvWatch(int32_t v)
{
    TvScripter->OnRunning = [](TObject*, int32_t pc, bool&) {
        const TKrellInstruction& ins = TvScripter->Code.At(pc);
        if (TvWatchCalled || (ins.Op != OP_PUSH && ins.Op != OP_PUSH_FOP) ||
            !TvScripter->SymbolTable->GetName(ins.Arg1).starts_with("$$"))
            return;
        TvWatchCalled = true;
        TvCallBack(2);
    };
    return v;
}

// Once per global definition list (other tests start the engine afresh).
void RegisterTemporaryValuesFixture()
{
    if (GlobalDefinitionList->FindDef("TvCallBack", dkMethod) != nullptr)
        return;
    RegisterRoutine("function TvCallBack(N: Integer): Integer;", KrellNative<&TvCallBack>());
    RegisterRoutine("function TvWatch(V: Integer): Integer;", KrellNative<&TvWatch>());
}

TEST(TemporaryValues, AHostThatCallsBackIntoTheRoutineLeavesItsValuesAlone)
{
    RegisterTemporaryValuesFixture();
    const TTempCase cases[] = {
        {"an operand computed before a host routine that runs the same routine",
         "function F(n: Integer): Integer;\nvar k: Integer;\nbegin\n  k := n - 1;\n  if n <= 0 then Result := 1\n"
         "  else Result := (n + 100) + TvCallBack(k);\nend;\nbegin\n  print F(2);\nend.",
         // 102 + (101 + 1).
         "204"},
        {"an argument pushed before a host routine that runs the same routine",
         "function G(a, b: Integer): Integer;\nbegin\n  Result := a * 1000 + b;\nend;\n"
         "function F(n: Integer): Integer;\nbegin\n  if n <= 0 then Result := 0\n"
         "  else Result := G(n + 1, TvCallBack(n - 1));\nend;\nbegin\n  print F(2);\nend.",
         // F(1) = G(2, 0), F(2) = G(3, 2000).
         "5000"},
        {"a watch set inside the recursion that runs the same routine before a push",
         "function F(n: Integer): Integer;\nbegin\n  if n = 3 then TvWatch(0);\n  if n <= 0 then Result := 0\n"
         "  else Result := F(n - 1) + n * 10;\nend;\nbegin\n  print F(3);\nend.",
         "60"},
    };
    for (const TTempCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TvWatchCalled = false;
        const TPascalRun run = RunPascalProgram(c.Text, [](TKrellBaseScripter& s) { TvScripter = &s; });
        TvScripter = nullptr;
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    EXPECT_TRUE(TvWatchCalled);
}

} // namespace
} // namespace vx
