// Counted loops and arithmetic on variables that the machine runs in few steps (a counter's step with the jump
// back and the loop's test, an operation written into its first operand): each program prints the values worked
// out by hand, with the fast forms and without them (optimization switched off, every instruction run by its
// handler).
#include "script/programs/KrellProgramRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

namespace vx {
namespace {

struct TLoopCase {
    const char* Name;
    const char* Text;
    const char* Printed;
    const char* Error;
};

void RunBothWays(std::initializer_list<TLoopCase> cases)
{
    for (const TLoopCase& c : cases) {
        for (const bool optimized : {false, true}) {
            const std::string text = std::string(optimized ? "" : "{$DEFINE OPTIMIZATION_OFF}\n") + c.Text;
            const TPascalRun run = RunPascalProgram(text);
            // The directive takes one line more.
            std::string error = c.Error;
            if (!optimized && !error.empty()) {
                const size_t at = error.rfind('@');
                error = error.substr(0, at + 1) + std::to_string(std::stoi(error.substr(at + 1)) + 1);
            }
            EXPECT_EQ(run.Printed, c.Printed) << c.Name << (optimized ? "" : " (general handlers)");
            EXPECT_EQ(run.Error, error) << c.Name << (optimized ? "" : " (general handlers)");
        }
    }
}

TEST(LoopStepPrograms, CountersStepAndTestAsTheirInstructions)
{
    RunBothWays({
        {"to a constant", "var i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 5 do s := s + i;\n"
                          "  print s; print ' '; print i;\nend.",
         "15 6", ""},
        {"never entered", "var i, s: Integer;\nbegin\n  s := 7;\n  for i := 3 to 2 do s := 0;\n"
                          "  print s; print ' '; print i;\nend.",
         "7 3", ""},
        // The limit is read at every test.
        {"to a variable the body lowers",
         "var i, n, c: Integer;\nbegin\n  n := 5; c := 0;\n  for i := 1 to n do begin\n    n := n - 1;\n"
         "    c := c + 1;\n  end;\n  print c; print ' '; print n;\nend.",
         "3 2", ""},
        // A limit read at every test that is no Integer, or stops being one after some passes: the comparison's
        // own rules.
        {"to a Variant limit that becomes a Double",
         "var i, c: Integer; v: Variant;\nbegin\n  v := 5; c := 0;\n  for i := 1 to v do begin\n    c := c + 1;\n"
         "    if i = 3 then v := 4.5;\n  end;\n  print c; print ' '; print i;\nend.",
         "4 5", ""},
        {"to a Double limit the body moves",
         "var i, c: Integer; v: Variant;\nbegin\n  v := 2.5; c := 0;\n  for i := 1 to v do begin\n    c := c + 1;\n"
         "    if i = 2 then v := 5.5;\n  end;\n  print c; print ' '; print i;\nend.",
         "5 6", ""},
        // An error in the body names the line it is on, the first of the body or a later one.
        {"an error in the body's only line",
         "var i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 5 do\n    s := s + 10 div (3 - i);\n  print s;\nend.",
         "", "Division by zero @5"},
        {"an error in a later line of the body",
         "var i, s, z: Integer;\nbegin\n  s := 0; z := 0;\n  for i := 1 to 5 do begin\n    s := s + i;\n"
         "    if i = 3 then s := s div z;\n  end;\n  print s;\nend.",
         "", "Division by zero @6"},
        {"a counter the body moves",
         "var i: Integer;\nbegin\n  for i := 1 to 10 do begin\n    i := i + 2;\n    print i; print ' ';\n"
         "  end;\nend.",
         "3 6 9 12 ", ""},
        {"downto", "var i, s: Integer;\nbegin\n  s := 0;\n  for i := 10 downto 1 do s := s + i;\n"
                   "  print s; print ' '; print i;\nend.",
         "55 0", ""},
        {"while below", "var i: Integer;\nbegin\n  i := 0;\n  while i < 4 do i := i + 1;\n  print i;\nend.", "4", ""},
        {"while above", "var i: Integer;\nbegin\n  i := 10;\n  while i > 3 do i := i - 2;\n  print i;\nend.", "2",
         ""},
        {"while at least", "var i, c: Integer;\nbegin\n  i := 9; c := 0;\n  while i >= 0 do begin\n"
                           "    c := c + 1;\n    i := i - 3;\n  end;\n  print c; print ' '; print i;\nend.",
         "4 -3", ""},
        // A while loop's limit that stops being an Integer after some passes, an error in a while loop's body.
        {"a while limit that becomes a Double",
         "var i: Integer; x: Variant;\nbegin\n  i := 0; x := 9;\n  while i <= x do begin\n    if i = 4 then x := 8.5;\n"
         "    i := i + 2;\n  end;\n  print i;\nend.",
         "10", ""},
        {"an error in a while body",
         "var i, s: Integer;\nbegin\n  i := 10; s := 0;\n  while i > 0 do begin\n    s := s + 100 div (i - 4);\n"
         "    i := i - 3;\n  end;\n  print s;\nend.",
         "", "Division by zero @5"},
        // Compared with a Double, a string: the comparison's own rules.
        {"a Double limit", "var i: Integer; x: Double;\nbegin\n  i := 0; x := 3.5;\n  while i < x do i := i + 1;\n"
                           "  print i;\nend.",
         "4", ""},
        {"a limit that becomes a Double",
         "var i: Integer; x: Variant;\nbegin\n  i := 0; x := 3;\n  while i < x do begin\n    i := i + 1;\n"
         "    x := 2.5;\n  end;\n  print i;\nend.",
         "3", ""},
        // In a routine, recursive: each activation's own counter and sum.
        {"in a recursive routine",
         "function Sum(n: Integer): Integer;\nvar i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to n do s := s + i;\n"
         "  if n > 1 then s := s + Sum(n - 1);\n  Result := s;\nend;\nbegin\n  print Sum(4);\nend.",
         "20", ""},
        {"text locals of a recursive routine",
         "function F(n: Integer): string;\nvar i: Integer; s: string;\nbegin\n  s := '';\n"
         "  for i := 1 to n do s := s + IntToStr(i);\n  if n > 1 then s := s + '|' + F(n - 1);\n  Result := s;\nend;\n"
         "begin\n  print F(4);\nend.",
         "1234|123|12|1", ""},
        // The step and the test reach the counter through the parameter.
        {"a for counter and a Double that are parameters by reference",
         "var i: Integer; x: Double;\nprocedure Q(var k: Integer; var y: Double);\nbegin\n"
         "  for k := 1 to 4 do y := y + 0.5;\nend;\nbegin\n  x := 0;\n  Q(i, x);\n  print i; print ' '; print x;\nend.",
         "5 2", ""},
        {"a counter a routine steps by reference",
         "var i: Integer;\nprocedure Q(var k: Integer);\nbegin\n  k := k + 1;\nend;\nbegin\n"
         "  for i := 1 to 10 do Q(i);\n  print i;\nend.",
         "11", ""},
        {"a counter passed by reference",
         "var k: Integer;\nprocedure Count(var n: Integer; limit: Integer);\nbegin\n  while n < limit do n := n + 1;\n"
         "end;\nbegin\n  k := 2;\n  Count(k, 6);\n  print k;\nend.",
         "6", ""},
        {"the body in a try block",
         "var i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 3 do\n    try\n      s := s + i;\n    finally\n"
         "      print i;\n    end;\n  print ' '; print s;\nend.",
         "123 6", ""},
        {"a break out of a try block",
         "var i: Integer;\nbegin\n  for i := 1 to 9 do\n    try\n      if i = 3 then break;\n    finally\n"
         "      print i;\n    end;\n  print ' '; print i;\nend.",
         "123 3", ""},
    });
}

TEST(LoopStepPrograms, OperationsIntoTheirFirstOperandKeepTheOperatorsRules)
{
    RunBothWays({
        {"Double sum, product, difference",
         "var i: Integer; x, y, z: Double;\nbegin\n  x := 0.0; y := 1.0; z := 10.0;\n  for i := 1 to 4 do begin\n"
         "    x := x + 0.25;\n    y := y * 3;\n    z := z - 2.5;\n  end;\n  print x; print ' '; print y; print ' ';"
         " print z;\nend.",
         "1 81 0", ""},
        // A body of one Double operation, made with the counter's step: sum, difference, product.
        {"one Double operation a pass",
         "var i: Integer; x, y, z: Double;\nbegin\n  x := 0.0; y := 1.0; z := 1.0;\n"
         "  for i := 1 to 4 do x := x + 0.25;\n  for i := 1 to 3 do y := y - 0.5;\n"
         "  for i := 1 to 5 do z := z * 2.5;\n  print x; print ' '; print y; print ' '; print z;\nend.",
         "1 -0.5 97.65625", ""},
        // The counter stepped after the body's operation stops being an Integer on the third pass.
        {"a Double body, a counter that becomes a Double",
         "var i: Variant; x: Double;\nbegin\n  x := 0.0; i := 0;\n  while i < 4 do begin\n"
         "    if i = 2 then i := 2.5;\n    x := x + 0.5; i := i + 1;\n  end;\n  print x; print ' '; print i;\n"
         "end.",
         "2 4.5", ""},
        {"a Double body overflowing",
         "var i: Integer; x: Double;\nbegin\n  x := 1e300;\n  for i := 1 to 3 do x := x * 1e5; print i;\n"
         "  print x;\nend.",
         "", "Floating point overflow @4"},
        {"Double quotient", "var i: Integer; x: Double;\nbegin\n  x := 1.0;\n  for i := 1 to 3 do x := x / 4.0;\n"
                            "  print x;\nend.",
         "0.015625", ""},
        // A zero divisor is the operator's: its division error on the pass that meets it.
        {"Double quotient by zero",
         "var i: Integer; x, d: Double;\nbegin\n  x := 1.0; d := 2.0;\n  for i := 1 to 3 do begin\n"
         "    if i = 3 then d := 0.0;\n    x := x / d;\n  end;\n  print x;\nend.",
         "", "Floating point division by zero @6"},
        // A product that leaves the Double range is the operator's: an overflow error on the pass that makes it.
        {"Double overflow", "var i: Integer; x: Double;\nbegin\n  x := 1e300;\n  for i := 1 to 3 do x := x * 1e5;\n"
                            "  print x;\nend.",
         "", "Floating point overflow @4"},
        // An Integer variable keeps 32 bits: 2147483649 wraps around.
        {"Integer sum into its operand",
         "var i, s: Integer;\nbegin\n  s := 2147483640;\n  for i := 1 to 3 do s := s + 3;\n  print s;\nend.",
         "-2147483647", ""},
        // A variable declared Integer takes the rounded value of a Double sum.
        {"an Integer target of a Double sum",
         "var i, n: Integer; x: Double;\nbegin\n  x := 0.5; n := 0;\n  for i := 1 to 3 do begin\n"
         "    x := x + 1;\n    n := x;\n  end;\n  print n; print ' '; print x;\nend.",
         "4 3.5", ""},
        {"a Variant that becomes a string",
         "var i: Integer; v: Variant;\nbegin\n  v := 1.5;\n  for i := 1 to 3 do begin\n    v := v + 1;\n"
         "    if i = 2 then v := 'a';\n  end;\n  print v;\nend.",
         "", "Could not convert variant of type (String) into type (Double) @5"},
    });
}

// A product into a temporary, the sum that takes it next and the push of that sum, made as one step where each
// would run so as its own step: the values the operators give, an overflow of either, an operand of another type.
TEST(LoopStepPrograms, AProductItsSumAndThePushOfTheSumKeepTheOperatorsRules)
{
    RunBothWays({
        {"pushed as the only parameter",
         "var x, y: Integer;\nprocedure P(a: Integer);\nbegin\n  print a; print ' ';\nend;\nbegin\n"
         "  for y := 0 to 2 do\n    for x := 0 to 1 do P(x + y * 256);\nend.",
         "0 1 256 257 512 513 ", ""},
        {"the product second, more parameters pushed after the sum",
         "var x, y: Integer;\nprocedure P(a, b: Integer);\nbegin\n  print a - b; print ' ';\nend;\nbegin\n"
         "  for y := 1 to 2 do\n    for x := 0 to 1 do P(y * 10 + x, x);\nend.",
         "10 10 20 20 ", ""},
        {"a sum kept in a variable, the product read again",
         "var x, y, s: Integer;\nbegin\n  s := 0;\n  for y := 1 to 3 do begin\n    x := y * 7 + y;\n"
         "    s := s + x + y * 7;\n  end;\n  print s;\nend.",
         "90", ""},
        {"the sum overflowing",
         "var x, y: Integer;\nfunction F(a: Variant): Variant;\nbegin\n  Result := a;\nend;\nbegin\n"
         "  y := 65536;\n  for x := 65535 to 65536 do begin\n    print F(x + y * 32767); print ' ';\n  end;\nend.",
         "2147483647 2147483648 ", ""},
        {"the product overflowing",
         "var x, y: Integer;\nfunction F(a: Variant): Variant;\nbegin\n  Result := a;\nend;\nbegin\n"
         "  x := 1;\n  for y := 32767 to 32768 do begin\n    print F(x + y * 65536); print ' ';\n  end;\nend.",
         "2147418113 2147483649 ", ""},
        // A Double sum, then an Integer one, in the same instruction.
        {"a Double operand",
         "var y: Integer; x: Double;\nfunction F(a: Variant): Variant;\nbegin\n  Result := a;\nend;\nbegin\n"
         "  x := 0.5;\n  for y := 1 to 2 do begin\n    print F(x + y * 256); print ' ';\n  end;\nend.",
         "256.5 512.5 ", ""},
    });
}

// A host watching every instruction is offered the loop's test, its conditional jump, the step and the jump back
// on every pass.
TEST(LoopStepPrograms, AWatchingHostIsOfferedEveryStepOfTheLoop)
{
    std::map<int32_t, int> offered;
    std::map<int32_t, int> atOp;
    int jumpsBack = 0;
    const TPascalRun run = RunPascalProgram(
        "var i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 4 do s := s + i;\n  print s;\nend.",
        [&offered](TKrellBaseScripter& s) {
            s.OnRunning = [&offered](TObject*, int32_t pc, bool&) { ++offered[pc]; };
        },
        [&](TKrellBaseScripter& s) {
            for (const auto& [pc, count] : offered) {
                atOp[s.Code.Prog[static_cast<size_t>(pc)].Op] += count;
                if (s.Code.Prog[static_cast<size_t>(pc)].Op == OP_INC_FOP1)
                    jumpsBack = offered[pc + 1];
            }
        });
    EXPECT_EQ(run.Printed, "10");
    EXPECT_EQ(atOp[OP_LE_INT_FOP1], 5);
    EXPECT_EQ(atOp[OP_GO_FALSE_FOP1], 5);
    EXPECT_EQ(atOp[OP_INC_FOP1], 4);
    EXPECT_EQ(jumpsBack, 4);
}

// A loop that would run for ever is stopped from another thread: a counted loop, and a while loop whose last
// statement steps its counter (by 2: the step is a sum into the counter).
TEST(LoopStepPrograms, ALoopThatStepsItsCounterStopsWhenTerminated)
{
    for (const char* text : {"var i, j: Integer; x: Double;\nbegin\n  print 'start';\n  x := 0.0;\n"
                             "  for j := 1 to 2147483647 do\n    for i := 1 to 2147483647 do x := x + 0.5;\nend.",
                             "var i: Integer;\nbegin\n  print 'start';\n  i := 0;\n  while i <= 10 do begin\n"
                             "    i := i - 2;\n    i := i + 2;\n  end;\nend."}) {
        SCOPED_TRACE(text);
        TComponent owner(nullptr);
        auto* scripter = new TKrellScripter(&owner);
        new TKrellPascal(&owner);
        std::atomic<bool> started = false;
        scripter->Scripter->OnPrint = [&](TObject*, const std::string&) { started = true; };
        scripter->AddModule("1", "KrellPascal");
        scripter->AddCode("1", text);
        ASSERT_TRUE(scripter->Compile(false));
        RunTerminatedOnceStarted(*scripter, started);
        EXPECT_EQ(scripter->GetErrorDescription(), "Script terminated");
    }
}

// A for loop that runs up to the end of the Integer range ends after its pass at the limit, its counter left at
// the limit; sums and while loops keep their 32-bit wrap, and counters of other types their own sum.
// Each loop breaks after ten passes, so that a counter that wraps shows in what is printed.
TEST(LoopStepPrograms, CountersAtTheEndOfTheIntegerRangeEndTheirLoop)
{
    RunBothWays({
        {"to the highest Integer",
         "var i, c: Integer;\nbegin\n  c := 0;\n  for i := 2147483645 to 2147483647 do begin\n    c := c + 1;\n"
         "    if c > 9 then break;\n  end;\n  print c; print ' '; print i;\nend.",
         "3 2147483647", ""},
        {"downto the lowest Integer",
         "var i, c, s: Integer;\nbegin\n  c := 0; s := 0;\n  for i := -2147483646 downto -2147483648 do begin\n"
         "    c := c + 1; s := s + (i + 2147483647);\n    if c > 9 then break;\n  end;\n"
         "  print c; print ' '; print s; print ' '; print i;\nend.",
         "3 0 -2147483648", ""},
        {"a single pass at the limit, then the loop again",
         "var i, j, c: Integer;\nbegin\n  c := 0;\n  for j := 1 to 2 do\n"
         "    for i := 2147483647 to 2147483647 do begin\n      c := c + 1;\n      if c > 9 then break;\n    end;\n  print c; print ' '; print i; print ' '; print j;\n"
         "end.",
         "2 2147483647 3", ""},
        {"a body that moves the counter to the end",
         "var i, c: Integer;\nbegin\n  c := 0;\n  for i := 1 to 10 do begin\n    c := c + 1;\n"
         "    if i = 2 then i := 2147483647;\n    if c > 9 then break;\n  end;\n  print c; print ' '; print i;\nend.",
         "2 2147483647", ""},
        {"continue at the limit",
         "var i, c: Integer;\nbegin\n  c := 0;\n  for i := 2147483646 to 2147483647 do begin\n    c := c + 1;\n"
         "    if c > 9 then break;\n    continue;\n  end;\n  print c; print ' '; print i;\nend.",
         "2 2147483647", ""},
        {"a counter local to a recursive routine",
         "function F(n: Integer): Integer;\nvar i, c: Integer;\nbegin\n  c := 0;\n"
         "  for i := 2147483647 - n to 2147483647 do begin\n    c := c + 1;\n    if c > 9 then break;\n  end;\n  if n > 0 then c := c * 10 + F(n - 1);\n"
         "  Result := c;\nend;\nbegin\n  print F(2);\nend.",
         "51", ""},
        {"a counter that is a parameter by reference",
         "var k, c: Integer;\nprocedure Q(var n: Integer);\nbegin\n  for n := -2147483647 downto -2147483648 do begin\n"
         "    c := c + 1;\n    if c > 9 then break;\n  end;\nend;\nbegin\n  c := 0;\n  Q(k);\n  print c; print ' '; print k;\nend.",
         "2 -2147483648", ""},
        {"a while loop wraps its counter",
         "var i, c: Integer;\nbegin\n  i := 2147483646; c := 0;\n  while i <= 2147483647 do begin\n"
         "    i := i + 1; c := c + 1;\n    if c = 3 then break;\n  end;\n  print i;\nend.",
         "-2147483647", ""},
        {"a sum into the counter wraps",
         "var i, c: Integer;\nbegin\n  c := 0;\n  for i := 2147483646 to 2147483647 do begin\n"
         "    c := c + 1;\n    if c > 2 then break;\n    i := i + 3;\n  end;\n  print c; print ' '; print i;\nend.",
         "3 -2147483642", ""},
        {"Byte, Word and Variant counters",
         "var b: Byte; w: Word; v: Variant; c: Integer;\nbegin\n  c := 0;\n  for b := 254 to 255 do c := c + 1;\n"
         "  for w := 65535 to 65535 do c := c + 1;\n  for v := 2147483646 to 2147483647 do c := c + 1;\n"
         "  print c; print ' '; print b; print ' '; print w; print ' '; print v;\nend.",
         "5 256 65536 2147483648", ""},
    });
}

// Arguments pushed for calls of script routines, host routines and element accesses, run the same two ways.
TEST(PushPrograms, ArgumentsReachTheCallAsPushed)
{
    RunBothWays({
        {"slots and constants of each kind",
         "function Mix(a: Integer; x: Double; b: Boolean; c: Integer): Double;\nbegin\n"
         "  if b then result := a * 10 + x + c else result := -1;\nend;\n"
         "var i: Integer; d: Double; t: Boolean;\nbegin\n  t := True; d := 0.5;\n"
         "  for i := 1 to 3 do begin print Mix(i, d, t, 7); print ' '; end;\n"
         "  print Mix(4, 0.25, False, 1); print ' '; print Mix(2, 1.5, True, -3);\nend.",
         "17.5 27.5 37.5 -1 18.5", ""},
        {"a var parameter in a loop",
         "procedure Twice(var v: Integer);\nbegin\n  v := v * 2;\nend;\n"
         "var x, i: Integer;\nbegin\n  x := 3;\n  for i := 1 to 4 do Twice(x);\n  print x;\nend.",
         "48", ""},
        {"a Variant holding a text",
         "function Cat(a, b: String): String;\nbegin\n  result := a + '-' + b;\nend;\n"
         "var v: Variant; i: Integer;\nbegin\n  v := 'ab';\n  for i := 1 to 2 do v := Cat(v, 'c');\n"
         "  print v;\nend.",
         "ab-c-c", ""},
        {"nested calls",
         "function Add(a, b: Integer): Integer;\nbegin\n  result := a + b;\nend;\n"
         "var i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 3 do s := Add(s, Add(Add(i, 1), Add(i, i)));\n"
         "  print s; print ' '; print Add(Add(1, 2), Add(3, 4));\nend.",
         "21 10", ""},
        {"host routines among script ones",
         "function Sq(a: Integer): Integer;\nbegin\n  result := a * a;\nend;\n"
         "var i: Integer; s: String;\nbegin\n  s := '';\n  for i := 1 to 4 do s := s + IntToStr(Sq(i mod 3));\n"
         "  print s;\nend.",
         "1401", ""},
        {"an element read and written with pushed indexes",
         "var a: array of Integer; i: Integer;\nbegin\n  SetLength(a, 5);\n"
         "  for i := 0 to 4 do a[i] := i * i + 1;\n  for i := 1 to 4 do a[i] := a[i] + a[i - 1];\n"
         "  print a[4]; print ' '; print a[2];\nend.",
         "35 8", ""},
        {"a push inside a try block that raises",
         "function Quot(a, b: Integer): Integer;\nbegin\n  result := a div b;\nend;\n"
         "var i, s: Integer;\nbegin\n  s := 0;\n  for i := 2 downto 0 do\n    try\n      s := s + Quot(12, i);\n"
         "    except\n      s := s + 100;\n    end;\n  print s; print ' '; print Quot(9, 3);\nend.",
         "118 3", ""},
    });
}

} // namespace
} // namespace vx
