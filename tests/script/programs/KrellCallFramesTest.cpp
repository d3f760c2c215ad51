// Programs whose routines call each other deeply: what each activation's locals, var parameters and results hold
// when calls nest, return and are left by an exception.
#include "script/core/KrellClassList.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/programs/KrellProgramRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// One Pascal program together with the outcome a run of it must have.
struct TFrameCase {
    const char* Name;
    const char* Text;
    // The prints run together without a separator, so the pieces have to be read end to end: 10,
    // 100, 10 and 103 appear as 1010010103.
    const char* Printed;
    // Empty when the program must finish. Otherwise it is the message, then @ and the source line
    // that failed, as in "Incompatible types @33".
    const char* Error;
};

// Several of these programs read their variables again after an inner call has returned, because
// that is when a value shared by mistake between two activations would show. The last cases turn
// to value parameters: a routine may write its own copy, directly or through a var parameter or a
// built-in, without the caller noticing.
TEST(CallFrames, EachActivationHasItsOwnLocalsAndGivesBackTheCallersVarParameters)
{
    // In the first case, Fresh(2) prints the empty state three times on the way down, then x0, x1
    // and x2 on the way back, so each k is still the one its own activation stored. In the second,
    // Count(t, 4) adds 4 + 3 + 2 + 1 to t and leaves u at 100, and Count(u, 2) then makes u 103
    // while t stays 10.
    const TFrameCase cases[] = {
        {"locals start empty in every activation, also where an earlier one left values",
         "procedure Fresh(n: Integer);\nvar s: String; k: Integer; v: Variant;\nbegin\n  print '[' + s + ']';\n  print "
         "k;\n"
         "  print v;\n  s := 'x';\n  k := n;\n  v := n;\n  if n > 0 then Fresh(n - 1);\n  print s;\n  print k;\nend;\n"
         "begin\n  Fresh(2);\n  print '/';\n  Fresh(1);\nend.",
         // An empty Variant prints as null.
         "[]0null[]0null[]0nullx0x1x2/[]0null[]0nullx0x1", ""},
        {"a var parameter passed down a recursion writes the caller's variable and no other",
         "procedure Count(var total: Integer; n: Integer);\nbegin\n  if n = 0 then exit;\n  total := total + n;\n"
         "  Count(total, n - 1);\nend;\nvar t, u: Integer;\nbegin\n  t := 0;\n  u := 100;\n  Count(t, 4);\n"
         "  print t;\n  print u;\n  Count(u, 2);\n  print t;\n  print u;\nend.",
         "1010010103", ""},
        {"an exception leaves nested activations with var parameters: the caller's variables and later calls are right",
         "procedure Deep(var hits: Integer; n: Integer);\nvar local: Integer;\nbegin\n  local := n * 10;\n"
         "  hits := hits + 1;\n  if n = 0 then local := hits div n;\n  Deep(hits, n - 1);\n"
         "  print local;\nend;\nfunction Sum(n: Integer): Integer;\nvar here: Integer;\nbegin\n  here := n;\n"
         "  if n = 0 then Result := 0 else Result := Sum(n - 1) + here * n;\nend;\nvar h, k: Integer;\nbegin\n"
         "  h := 0;\n  k := 5;\n  try\n    Deep(h, 3);\n  except\n    print 'caught';\n  end;\n  print h;\n"
         "  print k;\n  print Sum(4);\n  try\n    Deep(k, 1);\n  except\n    print 'again';\n  end;\n"
         "  print k;\nend.",
         // Four activations count, the deepest divides by zero; Sum(4) = 1 + 4 + 9 + 16, its n and here read after the
         // inner call; k counts two more.
         "caught4530again7", ""},
        {"a method called in a loop on a variable follows the object it holds, and fails once it is freed",
         "type\n  TA = class\n    V: Integer;\n    constructor Create(x: Integer);\n    function Get: Integer;\n"
         "  end;\n  TB = class(TA)\n    function Get: Integer;\n  end;\nconstructor TA.Create(x: Integer);\nbegin\n"
         "  V := x;\nend;\nfunction TA.Get: Integer;\nbegin\n  Result := V;\nend;\nfunction TB.Get: Integer;\n"
         "begin\n  Result := V + 5;\nend;\nvar a, x: TA; b: TB; i, s: Integer;\nbegin\n  a := TA.Create(1);\n"
         "  b := TB.Create(2);\n  s := 0;\n  for i := 1 to 6 do begin\n    if i mod 3 = 0 then x := b else x := a;\n"
         "    s := s * 10 + x.Get;\n  end;\n  print s;\n  for i := 1 to 2 do begin\n    print x.Get;\n"
         "    x.Free;\n  end;\nend.",
         // 1, 1, 2 + 5, twice over; then x holds the TB, which the first pass frees: line 33 calls it again.
         "1171177", "Incompatible types @33"},
        {"one call site on objects of two unrelated classes alternating reaches each class's method",
         "type\n  TA = class\n    function Get: Integer;\n  end;\n  TB = class\n    function Get: Integer;\n  end;\n"
         "function TA.Get: Integer;\nbegin\n  Result := 1;\nend;\nfunction TB.Get: Integer;\nbegin\n  Result := 2;\n"
         "end;\nvar a, b, x: TObject; i, s: Integer;\nbegin\n  a := TA.Create;\n  b := TB.Create;\n  s := 0;\n"
         "  for i := 1 to 6 do begin\n    if i mod 2 = 0 then x := b else x := a;\n    s := s * 10 + x.Get;\n"
         "  end;\n  print s;\nend.",
         "121212", ""},
        {"a parameter its routine never assigns keeps the value it was given while the argument's variable changes",
         "var g: Integer;\nprocedure P(n: Integer);\nbegin\n  g := 5;\n  print n;\nend;\n"
         "procedure Q(n: Integer; var v: Integer);\nbegin\n  v := 7;\n  print n;\n  print v;\nend;\n"
         "var k: Integer;\nbegin\n  g := 1;\n  P(g);\n  print g;\n  k := 2;\n  Q(k, k);\n  print k;\nend.",
         // P is entered by the short entry, Q (a var parameter) by the general one.
         "15277", ""},
        {"a Double parameter given an Integer keeps its own value under a recursion",
         "function F(x: Double; n: Integer): Double;\nbegin\n  if n > 0 then F(n * 10, n - 1);\n  Result := x;\n"
         "end;\nbegin\n  print F(5, 2);\n  print F(2.5, 1);\nend.",
         "52.5", ""},
        {"a Double parameter given a text keeps the number it took under a recursion",
         "var w: Variant;\nfunction F(x: Double; n: Integer): Double;\nbegin\n  if n > 0 then F(w, n - 1);\n"
         "  Result := x;\nend;\nvar v: Variant;\nbegin\n  w := '10';\n  v := '2.5';\n  print F(v, 1);\nend.",
         "2.5", ""},
        {"a value parameter handed on to a var parameter leaves the caller's text as it was",
         "procedure Bang(var s: string);\nbegin\n  s := s + '!';\nend;\nprocedure P(s: string);\nbegin\n  Bang(s);\n"
         "  print s;\nend;\nvar t: string;\nbegin\n  t := 'a';\n  P(t);\n  print t;\nend.",
         "a!a", ""},
        {"a value parameter handed to the built-ins that write their argument leaves the caller's variable",
         "procedure D(s: string);\nbegin\n  Delete(s, 1, 1);\n  print s;\nend;\n"
         "procedure I(s: string);\nbegin\n  Insert('x', s, 1);\n  print s;\nend;\n"
         "procedure L(s: string);\nbegin\n  SetLength(s, 1);\n  print s;\nend;\n"
         "var t: string;\nbegin\n  t := 'abc';\n  D(t);\n  print t;\n  I(t);\n  print t;\n  L(t);\n"
         "  print t;\nend.",
         // Each routine changes its own copy: bc, xabc and a printed inside, abc outside each time.
         "bcabcxabcabcaabc", ""},
    };
    for (const TFrameCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPascalRun run = RunPascalProgram(c.Text);
        // The error is compared before the text, so that for a program that stopped early the
        // reason stands ahead of the shortened output.
        EXPECT_EQ(run.Error, c.Error);
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

// Q(v) starts with 10. Its call of P fails, 'caught ' is printed, and b := b + 1 must still reach
// v through the var parameter of Q, which gives 11. The three failures at the top level then leave
// w free to be bound again, and the last call sets it to 99.
TEST(CallFrames, AnEntryThatFailsBindingItsArgumentsTakesBackWhatItBound)
{
    // P binds a (the last argument first), then d fails to convert: each failed entry must leave no var parameter
    // bound and no operand behind, in a routine and at the top level, and P is entered normally afterwards.
    const char* text = "procedure P(d: Double; var a: Integer; n: Integer);\nbegin\n  a := n;\nend;\n"
                       "procedure Q(var b: Integer);\nbegin\n  try\n    P('x', b, 1);\n  except\n"
                       "    print 'caught ';\n  end;\n  b := b + 1;\nend;\n"
                       "var v, w, i: Integer;\nbegin\n  v := 10;\n  Q(v);\n  print v;\n  for i := 1 to 3 do\n"
                       "    try\n      P('y', w, 2);\n    except\n    end;\n  P(1, w, 99);\n  print ' ';\n"
                       "  print w;\nend.";
    // Both counts start at a value no stack can have, so a 0 below can only come from the callback
    // having read it.
    int32_t refEntries = -1;
    int32_t operands = -1;
    // The second argument, which prepares the scripter before the run, is not needed here. The
    // third receives the scripter once the program is done, while its stacks can still be read.
    const TPascalRun run = RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) {
        refEntries = s.Code.RefParamStack.Count();
        operands = s.Code.Stack.Count();
    });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "caught 11 99");
    EXPECT_EQ(refEntries, 0);
    EXPECT_EQ(operands, 0);
}

// These programs pass mainly plain numbers and come back both by normal returns and by exceptions.
// Apart from the printed results, the stacks for var parameters, operands and frames must be empty
// at the end: an entry left behind by an unwound activation need not change the output of so short
// a program.
TEST(CallFrames, RoutinesCalledWithScalarsKeepEachActivationsParametersAndUnwindCleanly)
{
    // In the exception case, k grows by one per level, so D(3, 60) reaches the bottom with 63,
    // which is above 50, and divides by zero; D(2, 1) gets there with 3 and returns normally. The
    // deep recursion works alike: Down(10000, 20000) arrives with 30000 and raises, Down(10000, 0)
    // arrives with 10000 and does not.
    const TFrameCase cases[] = {
        {"a parameter never assigned (it reads the caller's value) and one assigned (a copy) keep their values "
         "past the inner call",
         "function F(n: Integer; m: Integer): Integer;\nbegin\n  m := m + 1;\n  if n = 0 then Result := m\n"
         "  else Result := F(n - 1, m * 2) * 10 + n + m;\nend;\nbegin\n  print F(3, 0);\nend.",
         // m runs 1, 3, 7, 15 going down; coming back 15 * 10 + 1 + 7 = 158, 1585, 15854.
         "15854", ""},
        {"a Double parameter receives Doubles as they are and an Integer converted",
         "function G(x: Double; k: Integer): Double;\nbegin\n  if k = 0 then Result := x\n"
         "  else Result := G(x / 2, k - 1) + x;\nend;\nbegin\n  print G(8, 3);\n  print ' ';\n"
         "  print G(1, 2);\nend.",
         // 1 + 2 + 4 + 8; 0.25 + 0.5 + 1.
         "15 1.75", ""},
        {"a var parameter bound to a local of the caller's own activation of the same routine",
         "procedure Acc(var total: Integer; n: Integer);\nvar mine: Integer;\nbegin\n  mine := 0;\n"
         "  if n > 0 then Acc(mine, n - 1);\n  total := total + mine * 2 + n;\nend;\nvar t: Integer;\nbegin\n"
         "  t := 0;\n  Acc(t, 3);\n  print t;\nend.",
         // The deepest leaves 0; then 0 * 2 + 1, 1 * 2 + 2, 4 * 2 + 3.
         "11", ""},
        {"an exception raised below routines entered with scalars leaves none of them behind, at the top level and "
         "inside a routine",
         "function D(n: Integer; k: Integer): Integer;\nvar t: Integer;\nbegin\n  t := n * 100 + k;\n"
         "  if n = 0 then begin\n    if k > 50 then Result := k div n else Result := k;\n  end\n"
         "  else Result := D(n - 1, k + 1) + t;\nend;\nfunction Safe(n: Integer): Integer;\nbegin\n  try\n"
         "    Result := D(n, 60);\n  except\n    Result := -n;\n  end;\nend;\nvar r: Integer;\nbegin\n"
         "  try\n    r := D(3, 60);\n  except\n    print 'caught ';\n  end;\n  print D(2, 1);\n  print ' ';\n"
         "  print Safe(2);\n  print ' ';\n  print D(1, 4);\nend.",
         // D(2, 1) = 3 + 102 + 201; Safe(2) catches; D(1, 4) = 5 + 104.
         "caught 306 -2 109", ""},
        {"a recursion ten thousand deep reads both parameters of every activation after the inner call, also after "
         "an exception at its bottom unwound as deep",
         "function Down(n: Integer; k: Integer): Integer;\nbegin\n  if n = 0 then begin\n"
         "    if k > 20000 then Result := k div n else Result := k;\n  end\n"
         "  else Result := Down(n - 1, k + 1) + n - k;\nend;\nbegin\n  try\n    print Down(10000, 20000);\n"
         "  except\n    print 'caught ';\n  end;\n  print Down(10000, 0);\n  print ' ';\n  print Down(3, 1);\nend.",
         // Down(N, k) = 2N + k - kN: 20000 for Down(10000, 0), 4 for Down(3, 1).
         "caught 20000 4", ""},
    };
    for (const TFrameCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int32_t refEntries = -1;
        int32_t operands = -1;
        // Unsigned, so -1 is not available as a mark for "not read"; 1 serves as well, because the
        // expected value is 0.
        size_t frames = 1;
        const TPascalRun run = RunPascalProgram(c.Text, nullptr, [&](TKrellBaseScripter& s) {
            refEntries = s.Code.RefParamStack.Count();
            operands = s.Code.Stack.Count();
            frames = s.Code.Frames.size();
        });
        // Both results are checked before the stacks, since a program that ended with an
        // unexpected error may well have left entries that only follow from it.
        EXPECT_EQ(run.Error, c.Error);
        EXPECT_EQ(run.Printed, c.Printed);
        EXPECT_EQ(refEntries, 0);
        EXPECT_EQ(operands, 0);
        EXPECT_EQ(frames, 0u);
    }
}

// The first table case alternates the two kinds of argument. M('top', 4) calls M(40, 3), M('t',
// 2), M(20, 1) and M('t', 0), and the prints come back from the deepest one outwards: t0, 201, t2,
// 403, top4. A parameter put back in the wrong way would appear in the print of the activation
// above it.
TEST(CallFrames, AReturnPutsBackTheParametersOfEitherEntry)
{
    // The short entry (plain scalars) and the general one (anything else, and every call of a watched run) take
    // back their parameters each its own way at the return, also when an exception unwinds the activations: a
    // recursion that mixes them reads every activation's parameters after the inner call.
    const TFrameCase cases[] = {
        {"activations alternate between a number and a text given to the same parameter",
         "procedure M(v: Variant; n: Integer);\nbegin\n  if n > 0 then\n    if n mod 2 = 0 then M(n * 10, n - 1)\n"
         "    else M('t', n - 1);\n  print v;\n  print n;\nend;\nbegin\n  M('top', 4);\n  print '/';\n  M(7, 1);\nend.",
         "t0201t2403top4/t071", ""},
        {"the deepest activation raises and the one above it catches: each goes on with its own parameters",
         "procedure R(v: Variant; n: Integer);\nbegin\n  if n = 0 then print 1 div n;\n  try\n"
         "    if n mod 2 = 1 then R(n, n - 1) else R('x', n - 1);\n  except\n    print 'c';\n  end;\n"
         "  print v;\n  print n;\nend;\nbegin\n  R('top', 3);\n  print '/';\n  R(5, 1);\nend.",
         // R(1, 0) raises inside R('x', 1); then R(3, 2) and the outermost print theirs.
         "cx132top3/c51", ""},
    };
    // Without a watcher the calls with numbers can use the short entry, so both entries mix within
    // one recursion. With one, every call takes the general entry, and the expected text is the
    // same.
    for (const bool watched : {false, true}) {
        for (const TFrameCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (watched ? ", watched" : ""));
            int32_t refEntries = -1;
            size_t frames = 1;
            const TPascalRun run = RunPascalProgram(
                c.Text,
                [&](TKrellBaseScripter& s) {
                    // The handler does nothing. Its being set is what makes the run a watched one,
                    // so it has to be in place before the program starts.
                    if (watched)
                        s.OnRunning = [](TObject*, int32_t, bool&) {};
                },
                [&](TKrellBaseScripter& s) {
                    // Read in both modes, because each entry has its own way of taking back what
                    // it bound and either could leave something behind.
                    refEntries = s.Code.RefParamStack.Count();
                    frames = s.Code.Frames.size();
                });
            EXPECT_EQ(run.Error, c.Error);
            EXPECT_EQ(run.Printed, c.Printed);
            EXPECT_EQ(refEntries, 0);
            EXPECT_EQ(frames, 0u);
        }
    }
}

// Taking several steps at once must not be visible from outside. That is checked in two ways: each
// mode against the expected text, and the two modes against each other, including the number of
// scopes left on the WITH stack.
TEST(CallFrames, ARoutinesOpeningStepsTakenWithItsEntryLeaveWhatEachStepLeaves)
{
    // A plain run takes the WITH openings a routine starts with, and the line markers after them, with the entry; a
    // watched run takes each as a step of its own. Either way the names of the routine's scopes resolve inside it,
    // the caller's scopes are whole again after the return, and the program prints the same.
    const TFrameCase cases[] = {
        {"a method reads and writes its object's fields through its scopes, called inside the caller's WITH",
         "type\n  TC = class\n    N: Integer;\n    Tag: string;\n    procedure Bump(k: Integer);\n"
         "    function Twice: Integer;\n  end;\nprocedure TC.Bump(k: Integer);\nbegin\n  N := N + k;\n"
         "  Tag := Tag + 'b';\nend;\nfunction TC.Twice: Integer;\nbegin\n  Bump(1);\n  Result := N * 2;\nend;\n"
         "var c, d: TC; i: Integer;\nbegin\n  c := TC.Create;\n  d := TC.Create;\n  d.N := 100;\n"
         "  with d do begin\n    for i := 1 to 3 do c.Bump(i);\n    print N;\n    print c.Twice;\n"
         "    print Tag;\n  end;\n  print c.Tag;\nend.",
         // c.N runs to 6, Twice bumps it to 7; N and Tag inside the WITH are d's.
         "10014bbbb", ""},
        {"a text local, a var parameter and a function's result read by the caller after a procedure's",
         "procedure Wrap(var s: string; n: Integer);\nvar t: string;\nbegin\n  t := '<';\n"
         "  if n > 0 then Wrap(s, n - 1);\n  s := t + s + '>';\nend;\nfunction Len(n: Integer): Integer;\n"
         "var x: string;\nbegin\n  x := 'ab';\n  Wrap(x, n);\n  Result := Length(x);\nend;\n"
         "var w: string;\nbegin\n  w := 'k';\n  Wrap(w, 2);\n  print w;\n  print Len(1);\nend.",
         "<<<k>>>6", ""},
        {"recursion reads each activation's locals after the inner call; an exception raised below is caught above",
         "function Down(n: Integer): Integer;\nvar here: Integer;\nbegin\n  here := n * 3;\n"
         "  if n = 0 then Result := 10 div n\n  else Result := Down(n - 1) + here;\nend;\n"
         "function Sum(n: Integer): Integer;\nvar here: Integer;\nbegin\n  here := n;\n"
         "  if n = 0 then Result := 0 else Result := Sum(n - 1) + here * here;\nend;\nbegin\n  try\n"
         "    print Down(3);\n  except\n    print 'caught';\n  end;\n  print Sum(3);\nend.",
         "caught14", ""},
        {"routines entered by a nested run: destructors that Free and a direct call run, an inherited one from "
         "a descendant's, and a property's reader",
         "type\n  TB = class\n    N: Integer;\n    function GetM: Integer;\n    property M: Integer read GetM;\n"
         "    destructor Destroy;\n  end;\n  TD = class(TB)\n    destructor Destroy;\n  end;\n"
         "function TB.GetM: Integer;\nbegin\n  Result := N + 1;\nend;\ndestructor TB.Destroy;\nbegin\n"
         "  print N;\nend;\ndestructor TD.Destroy;\nbegin\n  print 'd';\n  inherited Destroy;\nend;\n"
         "var b: TB; d: TD;\nbegin\n  b := TB.Create;\n  b.N := 4;\n  print b.M;\n  b.Free;\n"
         "  d := TD.Create;\n  d.N := 8;\n  d.Destroy;\nend.",
         "54d8", ""},
        {"routines entered by either entry in turn: a method called and read as a property, a procedure given a "
         "number and a text",
         "type\n  TB = class\n    N: Integer;\n    function GetM: Integer;\n    property M: Integer read GetM;\n"
         "  end;\nfunction TB.GetM: Integer;\nbegin\n  Result := N + 1;\nend;\nprocedure Show(v: Variant);\n"
         "begin\n  print v;\n  print '.';\nend;\nvar b: TB; i: Integer;\nbegin\n  b := TB.Create;\n"
         "  for i := 1 to 2 do begin\n    b.N := i;\n    print b.GetM;\n    print b.M;\n    Show(i);\n"
         "    Show('t');\n  end;\nend.",
         "221.t.332.t.", ""},
        {"a routine with a record result",
         "type TP = record X: Integer; Y: Integer; end;\nfunction Make(a: Integer): TP;\nbegin\n"
         "  Result.X := a;\n  Result.Y := a * a;\nend;\nvar p: TP; i, s: Integer;\nbegin\n  s := 0;\n"
         "  for i := 1 to 3 do begin\n    p := Make(i);\n    s := s * 100 + p.X * 10 + p.Y;\n  end;\n"
         "  print s;\nend.",
         // 11, 24, 39.
         "112439", ""},
    };
    for (const TFrameCase& c : cases) {
        // Indexed by watched, so slot 0 belongs to the plain run and slot 1 to the watched one.
        std::string printed[2];
        // Only equality of the two counts is required below, not a particular number, so scopes
        // that stay open for the whole program do not matter.
        int32_t withs[2] = {-1, -1};
        for (const bool watched : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (watched ? ", watched" : ""));
            const TPascalRun run = RunPascalProgram(
                c.Text,
                [&](TKrellBaseScripter& s) {
                    if (watched)
                        s.OnRunning = [](TObject*, int32_t, bool&) {};
                },
                [&](TKrellBaseScripter& s) { withs[watched] = s.Code.WithStack.Count(); });
            EXPECT_EQ(run.Error, c.Error);
            EXPECT_EQ(run.Printed, c.Printed);
            printed[watched] = run.Printed;
        }
        SCOPED_TRACE(c.Name);
        // Compared outside the inner loop, when both modes have run. The trace for the case is set
        // again because the one above ended with its loop pass.
        EXPECT_EQ(printed[0], printed[1]);
        EXPECT_EQ(withs[0], withs[1]);
    }
}

// The temporaries that a routine's activations share hold the texts the last activation gave them until the
// outermost activation returns, which empties them as the link left them, whichever return it takes.
TEST(CallFrames, TheOutermostReturnEmptiesTheTemporariesTheActivationsShare)
{
    // Tag(2, 7) needs temporaries at every level, for the inner result, the numbers as text and
    // the partly joined string. The innermost call gives 7-8. and each level above wraps it, first
    // to <7-8.1> and then to <<7-8.1>2>.
    const char* text = "function Tag(n: Integer; k: Integer): String;\nbegin\n"
                       "  if n > 0 then Result := '<' + Tag(n - 1, k) + IntToStr(n) + '>'\n"
                       "  else Result := IntToStr(k) + '-' + IntToStr(k + 1) + '.';\nend;\n"
                       "begin\n  print Tag(2, 7);\nend.";
    // A watched run and a plain one may return in different ways, and each way has to empty the
    // temporaries.
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "unwatched");
        // Collects name and content of each temporary that still holds a text, so that a failure
        // shows which one was missed and what it held.
        std::vector<std::string> texts;
        int32_t temporaries = 0;
        const TPascalRun run = RunPascalProgram(
            text,
            [&](TKrellBaseScripter& s) {
                if (watched)
                    s.OnRunning = [](TObject*, int32_t, bool&) {};
            },
            [&](TKrellBaseScripter& s) {
                TKrellSymbolTable& st = *s.SymbolTable;
                // The id of the routine is needed because its temporaries are recognised by having
                // it as their Level.
                const int32_t tag = st.LookUp("Tag", st.NonameNamespaceId, true);
                // Ids start at 1 and Card is the last one. If Tag was not found, the condition on
                // tag keeps the loop from running, and the count of temporaries then fails the
                // test.
                for (int32_t id = 1; tag > 0 && id <= st.Card; ++id)
                    if (st.Rec(id).Level == tag && st.Rec(id).Knd == KindVAR && st.GetName(id).starts_with("$$")) {
                        ++temporaries;
                        // The kind of the value is tested, not its length: a temporary holding an
                        // empty string would be reported too, since it is not back in the state it
                        // had before the run.
                        if (IsStringValue(*st.GetAddress(id)))
                            texts.push_back(st.GetName(id) + " = " + st.GetAddress(id)->AsString());
                    }
            });
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, "<<7-8.1>2>");
        // Guards the next check. An empty list would also result from a scan that matched no
        // temporaries, so the scan must be shown to have found several.
        EXPECT_GT(temporaries, 3);
        EXPECT_EQ(texts, std::vector<std::string>{});
    }
}

// A routine's end destroys its locals one after another: the records among them go with each activation, whatever
// locals of other kinds (a text, a number, an object of a class) stand before, between and after them, and a
// watching host is offered each of the destructions.
TEST(CallFrames, AReturnFreesTheRecordsItsLocalsHold)
{
    // The program is run with 1 call and with 20 calls of the same procedure. Anything an
    // activation fails to free would add up, so the comparison of the two runs shows it without
    // fixing how many objects a single run keeps.
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "unwatched");
        // Slot 0 is for the run with one call, slot 1 for the run with twenty.
        int32_t records[2] = {-1, -1};
        int32_t offered[2] = {0, 0};
        for (const int32_t calls : {1, 20}) {
            // P holds two records, r and q, separated by an object and a number and preceded by a
            // text. The global held keeps the last TC reachable, so that its N can still be
            // printed after P has returned.
            const std::string text =
                "type\n  TR = record\n    X: Integer;\n  end;\n  TC = class\n    N: Integer;\n  end;\n"
                "var held: TC; i: Integer;\n"
                "procedure P(n: Integer);\nvar s: String; r: TR; c: TC; k: Integer; q: TR;\nbegin\n"
                "  s := 'text' + IntToStr(n);\n  r.X := n;\n  q := r;\n  c := TC.Create;\n  c.N := n + q.X;\n"
                "  held := c;\n  k := n;\nend;\n"
                "begin\n  for i := 1 to " +
                std::to_string(calls) + " do P(i);\n  print held.N;\nend.";
            const size_t at = calls == 1 ? 0 : 1;
            const TPascalRun run = RunPascalProgram(
                text,
                [&](TKrellBaseScripter& s) {
                    // The handler is set only for the watched run, so in the other one the number
                    // of offered destructions stays 0.
                    if (watched)
                        s.OnRunning = [&s, &offered, at](TObject*, int32_t pc, bool&) {
                            // The position passed to the handler indexes Prog, so the instruction
                            // about to run can be looked up and the destructions of locals picked
                            // out from all other steps.
                            if (s.Code.Prog[static_cast<size_t>(pc)].Op == OP_DESTROY_LOCAL_VAR)
                                ++offered[at];
                        };
                },
                [&](TKrellBaseScripter& s) {
                    // Replaces the starting value of -1 before counting, which sets a run that
                    // found no records apart from one in which this callback was not called.
                    records[at] = 0;
                    // Goes through the objects that still exist after the program. Those without a
                    // class record are skipped before the name is read, and the TC objects, which
                    // P does not free, are not counted.
                    for (int32_t k = 0; k < s.ScriptObjects->Count(); ++k)
                        if (const TKrellScriptObject* o = s.ScriptObjects->Items(k);
                            o->ClassRec != nullptr && o->ClassRec->Name == "TR")
                            ++records[at];
                });
            EXPECT_EQ(run.Error, "");
            // The last call has n equal to the number of calls, and q is a copy of r, so N is n +
            // n: 2 after one call and 40 after twenty.
            EXPECT_EQ(run.Printed, std::to_string(calls * 2));
        }
        // Nineteen more calls must not leave a single record more than one call does.
        EXPECT_EQ(records[1], records[0]);
        // P has five locals, s, r, c, k and q, and the watcher is offered each of them whatever
        // its kind: 5 for one call, 100 for twenty.
        EXPECT_EQ(offered[0], watched ? 5 : 0);
        EXPECT_EQ(offered[1], watched ? 100 : 0);
    }
}

} // namespace
} // namespace vx
