// Programs that make, print and free script objects.
#include "script/core/KrellClassList.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"
#include "script/programs/KrellProgramRun.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

TEST(ObjectPrograms, ObjectsPrintTheirFields)
{
    const std::string classes = "type\n  TPair = class\n    A: Integer;\n    B: Integer;\n  end;\n"
                                "  TEmpty = class\n  end;\n"
                                "  TNode = class\n    Next: TNode;\n    V: Integer;\n  end;\n"
                                "  TOther = class\n    Back: TNode;\n  end;\n"
                                "  TBox = class\n    Item: Variant;\n  end;\n";
    const struct {
        const char* Body;
        const char* Printed;
    } cases[] = {
        {"var p: TPair;\nbegin\n  p := TPair.Create;\n  p.A := 1;\n  p.B := 2;\n  print p;\nend.",
         "Object of TPair = {1,2}"},
        {"var e: TEmpty;\nbegin\n  e := TEmpty.Create;\n  print e;\nend.", "Object of TEmpty = {}"},
        // A field of the object's own class prints its header only.
        {"var n: TNode;\nbegin\n  n := TNode.Create;\n  n.Next := n;\n  n.V := 5;\n  print n;\nend.",
         "Object of TNode = {Object of TNode,5}"},
        {"var n: TNode; o: TOther;\nbegin\n  n := TNode.Create;\n  o := TOther.Create;\n  o.Back := n;\n"
         "  n.Next := nil;\n  n.V := 1;\n  print o;\nend.",
         "Object of TOther = {Object of TNode = {Object of TNode,1}}"},
        // A cycle through fields of other types stops where an object comes round again.
        {"var a, b: TBox;\nbegin\n  a := TBox.Create;\n  b := TBox.Create;\n  a.Item := b;\n  b.Item := a;\n"
         "  print a;\nend.",
         "Object of TBox = {Object of TBox = {...}}"},
        // A freed object's reference reads as nil.
        {"var p, q: TPair;\nbegin\n  p := TPair.Create;\n  q := p;\n  p.Free;\n  print q;\nend.", "nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Body);
        const TPascalRun run = RunPascalProgram(classes + c.Body);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(ObjectPrograms, DeleteFreesTheObjectAndClearsTheVariable)
{
    int32_t before = 0, after = 0;
    const TPascalRun run = RunPascalProgram(
        "type\n  TPair = class\n    A: Integer;\n  end;\nvar p: TPair;\nbegin\n  p := TPair.Create;\n  print 'a';\n"
        "  delete p;\n  print 'b';\n  print p;\nend.",
        [&](TKrellBaseScripter& s) {
            s.OnPrint = [&](TObject*, const std::string& t) {
                if (t == "a")
                    before = s.ScriptObjects->Count();
                if (t == "b")
                    after = s.ScriptObjects->Count();
            };
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(after, before - 1);
}

TEST(ObjectPrograms, ObjectsMadeAndFreedInALoopDoNotPileUp)
{
    // 100,000 objects made and freed one after another: the object list stays as it was.
    int32_t atStart = -1, atEnd = -1;
    const TPascalRun run = RunPascalProgram(
        "type\n  TPair = class\n    A: Integer;\n  end;\nvar p: TPair; i: Integer;\nbegin\n  print 's';\n"
        "  for i := 1 to 100000 do begin\n    p := TPair.Create;\n    p.A := i;\n    p.Free;\n  end;\n"
        "  print 'e';\nend.",
        [&](TKrellBaseScripter& s) {
            s.OnPrint = [&](TObject*, const std::string& t) {
                (t == "s" ? atStart : atEnd) = s.ScriptObjects->Count();
            };
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(atEnd, atStart);
}

TEST(ObjectPrograms, AClassValueOfAHostClassPrintsAsAClass)
{
    TKrellBaseScripter s;
    s.ResetAll();
    TKrellScriptObject* c = HostClassToScriptObject(TObject::StaticClass(), &s);
    EXPECT_EQ(ValueToDebugText(&s, ScriptObjectToVariant(c)), "Class of TObject = {}");
}

TEST(ObjectPrograms, HostileProgramsEndInAScriptError)
{
    // Forged and freed objects are refused before anything is read through them.
    const std::string classes = "type\n  TThing = class\n    X: Integer;\n  end;\nvar a, b: TThing;\n";
    const struct {
        const char* Body;
        const char* Error;
    } cases[] = {
        {"begin\n  a := TThing.Create;\n  a.Free;\n  a.X := 4;\nend.", "Incompatible types @9"},
        {"begin\n  a := TThing.Create;\n  b := a;\n  a.Free;\n  print b.X;\nend.", "Incompatible types @10"},
        {"begin\n  a := TThing.Create;\n  a.Free;\n  a.Free;\nend.", "Incompatible types @9"},
        {"begin\n  a := TThing.Create;\n  delete a;\n  a.X := 1;\nend.", "Incompatible types @9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Body);
        EXPECT_EQ(RunPascalProgram(classes + c.Body).Error, c.Error);
    }
    // A number cast to a class never becomes an object.
    EXPECT_NE(RunPascalProgram(classes + "begin\n  a := TThing(12345);\n  a.X := 1;\nend.").Error, "");
}

TEST(ObjectPrograms, StringFieldsKeepTheirDeclaredLengthAndGiveCharacters)
{
    const std::string classes =
        "type\n  TThing = class\n    S: String[3];\n    T: String;\n  end;\nvar a: TThing;\nbegin\n"
        "  a := TThing.Create;\n";
    const struct {
        const char* Body;
        const char* Printed;
    } cases[] = {
        {"  a.S := 'abcdef';\n  print a.S;\n", "abc"},
        {"  a.S := 'ab';\n  print a.S;\n", "ab"},
        {"  a.T := 'abcdef';\n  print a.T;\n", "abcdef"},
        {"  a.T := 'xyz';\n  print a.T[1];\n", "x"},
        {"  a.T := 'xyz';\n  a.T[2] := 'Q';\n  print a.T;\n", "xQz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Body);
        const TPascalRun run = RunPascalProgram(classes + c.Body + "end.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

// The same instructions reading and writing a field, run again and again, on objects that change under them: each
// access reaches the field of the object it names at that moment.
TEST(ObjectPrograms, RepeatedFieldAccessFollowsTheObjectItNames)
{
    const std::string classes = "type\n  TCounter = class\n    N: Integer;\n    S: String[3];\n    procedure Bump;\n"
                                "    procedure Grow;\n  end;\n"
                                "procedure TCounter.Bump;\nbegin\n  N := N + 1;\nend;\n"
                                "procedure TCounter.Grow;\nbegin\n  S := S + 'ab';\nend;\n";
    const struct {
        const char* Body;
        const char* Printed;
    } cases[] = {
        // One method on two objects in turn.
        {"var a, b: TCounter; i: Integer;\nbegin\n  a := TCounter.Create;\n  b := TCounter.Create;\n  a.N := 10;\n"
         "  b.N := 20;\n  for i := 1 to 5 do if i mod 2 = 1 then a.Bump else b.Bump;\n  print a.N;\n  print b.N;\nend.",
         "1322"},
        // A new object each round, the last one freed: its memory may hold the next one.
        {"var c: TCounter; i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 4 do begin\n    c := TCounter.Create;\n"
         "    c.Bump;\n    c.Bump;\n    s := s + c.N;\n    c.Free;\n  end;\n  print s;\nend.",
         "8"},
        // The declared length cuts every write, also the repeated ones.
        {"var c: TCounter; i: Integer;\nbegin\n  c := TCounter.Create;\n  for i := 1 to 3 do c.Grow;\n  print c.S;\n"
         "  print Length(c.S);\nend.",
         "aba3"},
        // The field read from outside in a loop, its object swapped in between.
        {"var a, b, c: TCounter; i, s: Integer;\nbegin\n  a := TCounter.Create;\n  b := TCounter.Create;\n"
         "  a.N := 1;\n  b.N := 100;\n  s := 0;\n  for i := 1 to 4 do begin\n    if i mod 2 = 1 then c := a else c := "
         "b;\n"
         "    s := s + c.N;\n    c.N := c.N + 1;\n  end;\n  print s;\nend.",
         "204"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Body);
        const TPascalRun run = RunPascalProgram(classes + c.Body);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

// A field read in a loop (s := s + p.X) while the variable is pointed at objects of two classes that both have X, at
// different places, at a new object made where a freed one was, and at nothing.
TEST(ObjectPrograms, AFieldReadInALoopFollowsTheObjectTheVariableHolds)
{
    const std::string classes = "type\n  TA = class\n    X: Integer;\n  end;\n"
                                "  TB = class\n    W, V: Integer;\n    X: Integer;\n  end;\n"
                                "var a: TA; b: TB; p: Variant; i, s: Integer;\nbegin\n  a := TA.Create;\n  a.X := 1;\n"
                                "  b := TB.Create;\n  b.W := 1000;\n  b.X := 10;\n  s := 0;\n";
    const struct {
        const char* Body;
        const char* Printed;
        const char* Error;
    } cases[] = {
        {"  for i := 1 to 6 do begin\n    if i mod 3 = 0 then p := b else p := a;\n    s := s + p.X;\n  end;\n"
         "  print s;\nend.",
         "24", ""},
        {"  for i := 1 to 6 do begin\n    if i = 4 then begin\n      a.Free;\n      a := TA.Create;\n"
         "      a.X := 100;\n    end;\n    p := a;\n    s := s + p.X;\n  end;\n  print s;\nend.",
         "303", ""},
        {"  for i := 1 to 6 do begin\n    if i = 4 then begin\n      a.Free;\n      a := nil;\n    end;\n"
         "    p := a;\n    s := s + p.X;\n    print s;\n  end;\nend.",
         "123", "Incompatible types @23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Body);
        const TPascalRun run = RunPascalProgram(classes + c.Body);
        EXPECT_EQ(run.Printed, c.Printed);
        EXPECT_EQ(run.Error, c.Error);
    }
}

TEST(ObjectPrograms, AMethodCalledThroughAStaleCopyRunsOnNoOtherObject)
{
    // The method is called on the object until it is freed; an object of another class then takes its memory (most
    // likely) and is the one found live last when the kept copy is called.
    const std::string classes = "type\n  TCounter = class\n    N: Integer;\n    procedure Bump;\n  end;\n"
                                "  TOther = class\n    M: Integer;\n    procedure Bump;\n  end;\n"
                                "procedure TCounter.Bump;\nbegin\n  N := N + 1;\nend;\n"
                                "procedure TOther.Bump;\nbegin\n  M := M + 10;\nend;\n"
                                "var a, kept: TCounter; o: TOther; i: Integer;\n";
    const struct {
        const char* Body;
        const char* Printed;
        const char* Error;
    } cases[] = {
        {"begin\n  a := TCounter.Create;\n  kept := a;\n  for i := 1 to 3 do kept.Bump;\n  a.Free;\n"
         "  o := TOther.Create;\n  o.Bump;\n  print o.M;\n  kept.Bump;\n  print o.M;\nend.",
         "10", "Incompatible types @27"},
        {"begin\n  a := TCounter.Create;\n  kept := a;\n  for i := 1 to 3 do kept.Bump;\n  a.Free;\n"
         "  a := TCounter.Create;\n  a.Bump;\n  print a.N;\n  kept.Bump;\n  print a.N;\nend.",
         "1", "Incompatible types @27"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Body);
        const TPascalRun run = RunPascalProgram(classes + c.Body);
        EXPECT_EQ(run.Printed, c.Printed);
        EXPECT_EQ(run.Error, c.Error);
    }
}

// Methods that read no field, called in a loop: on objects of two classes in turn, and through a copy kept of an
// object freed since, whose memory a new object most likely takes.
TEST(ObjectPrograms, AMethodThatReadsNoFieldRunsOnTheObjectTheVariableHolds)
{
    const std::string classes = "type\n  TA = class\n    N: Integer;\n    function Kind: Integer;\n  end;\n"
                                "  TB = class\n    M, N: Integer;\n    function Kind: Integer;\n  end;\n"
                                "function TA.Kind: Integer;\nbegin\n  Result := 1;\nend;\n"
                                "function TB.Kind: Integer;\nbegin\n  Result := 2;\nend;\n"
                                "var a, kept: TA; b: TB; p: Variant; i, s: Integer;\nbegin\n  s := 0;\n"
                                "  a := TA.Create;\n";
    const struct {
        const char* Body;
        const char* Printed;
        const char* Error;
    } cases[] = {
        {"  b := TB.Create;\n  for i := 1 to 5 do begin\n    if i mod 2 = 0 then p := b else p := a;\n"
         "    s := s * 10 + p.Kind;\n  end;\n  print s;\nend.",
         "12121", ""},
        {"  kept := a;\n  for i := 1 to 3 do s := s * 10 + kept.Kind;\n  a.Free;\n  b := TB.Create;\n"
         "  for i := 1 to 2 do s := s * 10 + b.Kind;\n  print s;\n  s := kept.Kind;\nend.",
         "11122", "Incompatible types @28"},
        {"  kept := a;\n  for i := 1 to 3 do s := s * 10 + kept.Kind;\n  a.Free;\n  a := TA.Create;\n"
         "  for i := 1 to 2 do s := s * 10 + a.Kind;\n  print s;\n  s := kept.Kind;\nend.",
         "11111", "Incompatible types @28"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Body);
        const TPascalRun run = RunPascalProgram(classes + c.Body);
        EXPECT_EQ(run.Printed, c.Printed);
        EXPECT_EQ(run.Error, c.Error);
    }
}

TEST(ObjectPrograms, FreeRunsADeclaredDestructorAndThenFreesTheObject)
{
    // The destructor sees the object's fields; an inherited call from a descendant's destructor only runs it; the
    // object is gone afterwards, however many destructors ran.
    int32_t atStart = -1, atEnd = -1;
    std::string printed;
    const TPascalRun run = RunPascalProgram(
        "type\n  TBase = class\n    N: Integer;\n    destructor Destroy;\n  end;\n"
        "  TDerived = class(TBase)\n    destructor Destroy;\n  end;\n"
        "destructor TBase.Destroy;\nbegin\n  print N;\nend;\n"
        "destructor TDerived.Destroy;\nbegin\n  print 'derived';\n  inherited Destroy;\nend;\n"
        "var a: TBase; d: TDerived; held: TBase;\nbegin\n  print 's';\n  a := TBase.Create;\n  a.N := 7;\n"
        "  held := a;\n  a.Free;\n  d := TDerived.Create;\n  d.N := 8;\n  d.Destroy;\n  print 'e';\n"
        "  print held;\nend.",
        [&](TKrellBaseScripter& s) {
            s.OnPrint = [&](TObject*, const std::string& t) {
                if (t == "s")
                    atStart = s.ScriptObjects->Count();
                else if (t == "e")
                    atEnd = s.ScriptObjects->Count();
                else
                    printed += t + ",";
            };
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(printed, "7,derived,8,nil,");
    EXPECT_EQ(atEnd, atStart);
    // A freed object's variable refuses further use.
    EXPECT_EQ(
        RunPascalProgram("type\n  TOne = class\n    N: Integer;\n    destructor Destroy;\n  end;\n"
                         "destructor TOne.Destroy;\nbegin\nend;\nvar a: TOne;\nbegin\n  a := TOne.Create;\n  a.Free;\n"
                         "  a.N := 1;\nend.")
            .Error,
        "Incompatible types @13");
}

TEST(ObjectPrograms, AVarParameterBoundToAFieldWritesTheField)
{
    const std::string program =
        "type\n  TThing = class\n    X: Integer;\n    S: String;\n  end;\n"
        "procedure SetTo(var v: Integer; n: Integer);\nbegin\n  v := n;\nend;\n"
        "procedure Append(var v: String);\nbegin\n  v := v + '!';\nend;\n"
        "procedure Keep(v: Integer);\nbegin\n  v := 99;\nend;\n"
        "var t: TThing;\nbegin\n  t := TThing.Create;\n  SetTo(t.X, 5);\n  print t.X;\n  Keep(t.X);\n  print t.X;\n"
        "  t.S := 'hi';\n  Append(t.S);\n  print t.S;\n";
    const TPascalRun run = RunPascalProgram(program + "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "55hi!");
    // The callee freeing the object that owns the field ends in a script error, not a write into freed memory.
    const TPascalRun freed = RunPascalProgram("type\n  TThing = class\n    X: Integer;\n  end;\nvar t: TThing;\n"
                                              "procedure Kill(var v: Integer);\nbegin\n  t.Free;\n  v := 1;\nend;\n"
                                              "begin\n  t := TThing.Create;\n  Kill(t.X);\nend.");
    EXPECT_EQ(freed.Error, "Incompatible types @9");
}

TEST(ObjectPrograms, RecordsAreCopiedDeepAndChangedInPlaceOnlyThroughVarParameters)
{
    const std::string types = "type\n  TInner = record\n    V: Integer;\n  end;\n"
                              "  TRec = record\n    A: Integer;\n    Inner: TInner;\n  end;\n"
                              "procedure Bump(var r: TRec);\nbegin\n  r.A := r.A + 1;\n  r.Inner.V := 50;\nend;\n"
                              "procedure Touch(r: TRec);\nbegin\n  r.A := 1000;\n  r.Inner.V := 1000;\nend;\n"
                              "function Twice(r: TRec): TRec;\nbegin\n  r.A := r.A * 2;\n  Result := r;\nend;\n"
                              "var r: TRec;\n  s: TRec;\n  i: TInner;\n  n: Integer;\nbegin\n";
    const struct {
        const char* Body;
        const char* Printed;
    } cases[] = {
        // Assignment copies, the nested record too.
        {"  i.V := 3;\n  r.Inner := i;\n  r.A := 1;\n  s := r;\n  s.A := 2;\n  s.Inner.V := 4;\n  i.V := 5;\n"
         "  print r.A;\n  print r.Inner.V;\n  print s.A;\n  print s.Inner.V;\n",
         "1324"},
        // A var parameter changes the caller's record; a value parameter, even one never assigned as a whole,
        // changes a copy of its own.
        {"  r.A := 1;\n  r.Inner := i;\n  Bump(r);\n  Touch(r);\n  print r.A;\n  print r.Inner.V;\n", "250"},
        {"  r.A := 3;\n  s := Twice(r);\n  print r.A;\n  print s.A;\n", "36"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Body);
        const TPascalRun run = RunPascalProgram(types + c.Body + "end.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    // Names declared together each get a record of their own, at program level and in a routine.
    const TPascalRun together = RunPascalProgram(
        "type\n  TRec = record\n    A: Integer;\n  end;\nvar r, s, t: TRec;\n"
        "procedure Local;\nvar p, q: TRec;\nbegin\n  p.A := 7;\n  q.A := 8;\n  print p.A;\n  print q.A;\nend;\n"
        "begin\n  r.A := 1;\n  s.A := 2;\n  t.A := 3;\n  print r.A;\n  print s.A;\n  print t.A;\n  Local;\nend.");
    EXPECT_EQ(together.Error, "");
    EXPECT_EQ(together.Printed, "12378");
    const TPascalRun fields = RunPascalProgram(
        "type\n  TRec = record\n    A: Integer;\n  end;\n  TPair = class\n    r, s: TRec;\n  end;\nvar c: TPair;\n"
        "begin\n  c := TPair.Create;\n  c.r.A := 1;\n  c.s.A := 2;\n  print c.r.A;\n  print c.s.A;\nend.");
    EXPECT_EQ(fields.Error, "");
    EXPECT_EQ(fields.Printed, "12");

    // The copies that value parameters receive go when their routine returns.
    int32_t counts[2] = {-1, -1};
    const TPascalRun loop = RunPascalProgram(
        types + "  r.A := 1;\n  Touch(r);\n  print 'a';\n  for n := 1 to 1000 do\n    Touch(r);\n  print 'b';\nend.",
        [&](TKrellBaseScripter& s) {
            s.OnPrint = [&](TObject*, const std::string& t) { counts[t == "a" ? 0 : 1] = s.ScriptObjects->Count(); };
        });
    EXPECT_EQ(loop.Error, "");
    EXPECT_EQ(counts[1], counts[0]);
}

} // namespace
} // namespace vx
