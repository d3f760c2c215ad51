/*
 * Runs short assembler listings to check how names are bound at run time and how the object
 * instructions behave. A test usually loads a listing, then puts objects and classes into the
 * symbol table under the ids the assembler gave out, and last runs the program or calls a single
 * handler at a chosen position. The kind of a symbol entry afterwards shows how its name was
 * bound: KindREF for a member reached through an object, KindVAR for a plain value, KindHCONST for
 * a host constant. Failures show up in the engine's error after a run, but as a thrown
 * TKrellScriptFailure when a handler is called directly.
 */
#include "KrellMachineFixture.h"

#include "script/core/KrellClassList.h"
#include "script/core/KrellScriptValues.h"
#include "script/machine/KrellHandlers.h"

#include <map>

namespace vx {

namespace {

// An object o of a script class TPoint with a field X (5), a parameterless method F printing "f-called" and
// returning 'f', a property P read by the parameterless routine G (printing "g-called") and written to X; globals
// named X, F and P that the listings reach as @X, @F and @P.
class NameHandlers : public MachineProgram {
protected:
    // Adds a new entry on each call, even for a name already in use. Build relies on this: the
    // class member X and the global X are two entries with one name.
    int32_t Entry(const std::string& name)
    {
        const int32_t id = symbols().AppendVar(Unassigned, true);
        symbols().SetName(id, name);
        return id;
    }
    // The order matters. The globals must exist before Load, because their ids are written into
    // the listing. F and G have ids only after Load, so the members that use them are added then,
    // and the object is made last so that it is created from the complete class.
    void Build(std::string listing)
    {
        const int32_t typeId = Entry("TPoint");
        symbols().SetKind(typeId, KindTYPE);
        classRec = core.ClassList->AddClass(typeId, "TPoint", "NonameNamespace", "TBase", 0, 1, true);
        x = Entry("X");
        classRec->AddField(x, 0);
        for (const char* name : {"X", "F", "P"}) {
            const int32_t id = Entry(name);
            // The globals hold 1, so a printed 5, 'f' or 'g' can only have come from the object.
            symbols().SetValue(id, Variant(1));
            const std::string marker = std::string("@") + name;
            // A marker such as @X becomes # and the id of the global. The replacement contains no
            // marker, so searching from the start again comes to an end.
            for (size_t at = listing.find(marker); at != std::string::npos; at = listing.find(marker))
                listing.replace(at, marker.size(), "#" + std::to_string(id));
            globals[name] = id;
        }
        // The HALT keeps a run that reaches the end of the test's listing from falling into the
        // body of F.
        Load(listing + R"(
            HALT
            sub F()
            PRINT 'f-called'
            := result 'f' result
            RET
            end
            sub G()
            PRINT 'g-called'
            := result 'g' result
            RET
            end
        )");
        TKrellMemberRec* f = classRec->AddMethod(as.Id("F"), 0);
        (void)f;
        // P has no value of its own: reads go through G and writes land in the field X. Its entry
        // is separate from the global P.
        TKrellMemberRec* p = classRec->AddProperty(Entry("P"), 0);
        p->ReadId = as.Id("G");
        p->WriteId = x;
        object = CreateInstance(classRec, {});
        *object->FindProperty(NameIndexOf("X", core))->ValuePtr = Variant(5);
        symbols().SetValue(as.Id("o"), ScriptObjectToVariant(object));
    }
    // Runs the EVAL WITH at the first position with that opcode inside the WITH block over o.
    void EvalAt(int32_t position)
    {
        // Pushing o directly takes the place of a BEGIN WITH in the listing. Nothing here pops it,
        // so a test that calls this several times has o on the stack several times.
        code().WithStack.Push(as.Id("o"));
        // A handler works on the instruction at PC itself, while a run through Execute starts at
        // the position after PC, which is why RunFromStart uses 0.
        code().PC = position;
        OperEvalWith(code());
    }
    int32_t Position(int32_t op)
    {
        for (int32_t i = 1; i <= code().Card; ++i)
            if (code().Prog[i].Op == op)
                return i;
        return 0;
    }

    TKrellClassRec* classRec = nullptr;
    TKrellScriptObject* object = nullptr;
    // The entry of the class's field X, not that of the global X.
    int32_t x = 0;
    // Ids of the global entries by name. The tests read their kind and value to see what EVAL WITH
    // did to them.
    std::map<std::string, int32_t> globals;
};

TEST_F(NameHandlers, InsideWithAFieldBeatsTheGlobalOfItsName)
{
    Build(R"(
        var o
        BEGIN WITH o - -
        EVAL WITH - - @X
        PRINT @X
        END WITH
    )");
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(Printed(), "5");
    // EVAL WITH turned the global's own entry into a reference to the field, so the PRINT after it
    // needs no lookup and shows 5 instead of the global's 1.
    EXPECT_EQ(symbols().GetKind(globals["X"]), KindREF);
}

TEST_F(NameHandlers, APrivateMemberIsRefusedOutsideItsClass)
{
    Build(R"(
        var o
        BEGIN WITH o - -
        EVAL WITH - - @X
    )");
    // Record 0 is the field X, because Build adds it before F and P.
    classRec->Members.GetRecord(0)->Flags |= mfPrivate;
    core.SetState(6);
    RunFromStart();
    EXPECT_TRUE(core.IsError());
    EXPECT_EQ(core.Error->Description, "Undeclared identifier X");
    // A refused member leaves the entry as it was, without a half-made reference, and the error
    // reads the same as for a name that does not exist.
    EXPECT_EQ(symbols().GetKind(globals["X"]), KindVAR);
}

TEST_F(NameHandlers, AWithOverNothingFailsAsTheObjectConversion)
{
    // The variable none is never assigned. Opening a block over an empty variable is accepted, as
    // the last test of this group of handlers shows, so the error comes when EVAL WITH needs the
    // object.
    Build(R"(
        var o, none
        BEGIN WITH none - -
        EVAL WITH - - @X
    )");
    RunFromStart();
    EXPECT_TRUE(core.IsError());
    EXPECT_EQ(core.Error->Description, "Variant to script object conversion error");
}

TEST_F(NameHandlers, ABareFunctionIsCalledUnlessACallFollows)
{
    Build(R"(
        var o, r
        EVAL WITH - - @F
        PRINT @F
        EVAL WITH - - @F
        CALL @F 0 r
    )");
    // Position 1 is followed by a PRINT, so F runs at once and its result 'f' replaces the value
    // in the global's entry, which stays a plain variable.
    EvalAt(1);
    EXPECT_EQ(Printed(), "f-called");
    EXPECT_EQ(symbols().GetKind(globals["F"]), KindVAR);
    EXPECT_EQ(symbols().GetAddress(globals["F"])->AsString(), "f");
    EXPECT_EQ(code().PC, 2);

    printed.clear();
    symbols().SetKind(globals["F"], KindVAR);
    // Position 3 is followed by a CALL of the same name. F must not run here, or it would run
    // twice; the entry becomes a reference and PC stops at 4, on the CALL.
    EvalAt(3);
    EXPECT_EQ(Printed(), "");
    EXPECT_EQ(symbols().GetKind(globals["F"]), KindREF);
    EXPECT_EQ(code().PC, 4);
}

TEST_F(NameHandlers, AGetterIsBoundByReferenceWhenTheNameIsAssignedSoon)
{
    // Assigned by the next instruction, by the one after it, or only read.
    Build(R"(
        var o, t
        EVAL WITH - - @P
        := @P 7 @P
        EVAL WITH - - @P
        + t 1 t
        := @P 8 @P
        EVAL WITH - - @P
        + t 1 t
        + t 1 t
        := @P 9 @P
    )");
    // The handler looks two instructions ahead for an assignment to the name. From 1 it is found
    // at 2, and from 3 at 5, so both bind a reference and G does not run. From 6 the assignment
    // stands at 9, three ahead, so G is called and its 'g' is stored.
    EvalAt(1);
    EXPECT_EQ(symbols().GetKind(globals["P"]), KindREF);
    EXPECT_EQ(Printed(), "");
    // Without this reset the next check for KindREF would pass on what the previous call left
    // behind.
    symbols().SetKind(globals["P"], KindVAR);
    EvalAt(3);
    EXPECT_EQ(symbols().GetKind(globals["P"]), KindREF);
    EXPECT_EQ(Printed(), "");
    symbols().SetKind(globals["P"], KindVAR);
    EvalAt(6);
    EXPECT_EQ(Printed(), "g-called");
    EXPECT_EQ(symbols().GetKind(globals["P"]), KindVAR);
    EXPECT_EQ(symbols().GetAddress(globals["P"])->AsString(), "g");
}

// Uses Load without Build, so there is no class, no object and no WITH block in which the name
// could be found.
TEST_F(NameHandlers, AnUndeclaredNameIsReportedOncePerRunOrFailsUnderDeclare)
{
    std::vector<int32_t> reported;
    core.OnUndeclaredIdentifier = [&](TObject*, int32_t id) { reported.push_back(id); };
    Load(R"(
        var i, nowhere
        := i 0 i
    L:  EVAL WITH - - nowhere
        + i 1 i
        < i 3 c
        GO_TRUE L^ c
        PRINT i
    )");
    // The loop passes EVAL WITH three times, with i at 0, 1 and 2, yet the callback gets the id
    // once.
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(Printed(), "3");
    EXPECT_EQ(reported, std::vector<int32_t>{as.Id("nowhere")});

    // With no callback to take the report, the same program fails at the first EVAL WITH, before
    // anything is printed.
    core.OnUndeclaredIdentifier = nullptr;
    printed.clear();
    RunFromStart();
    EXPECT_TRUE(core.IsError());
    EXPECT_EQ(core.Error->Description, "Undeclared identifier nowhere");
    EXPECT_EQ(Printed(), "");
}

TEST_F(NameHandlers, WithoutDeclareAnUndeclaredNameIsLeftAlone)
{
    // The listing differs from the failing case above by its DECLARE OFF. The PRINT proves that
    // the run goes on past the unresolved name.
    Load("var nowhere\nDECLARE OFF\nEVAL WITH - - nowhere\nPRINT 'ran'\n");
    RunFromStart();
    EXPECT_FALSE(core.IsError());
    EXPECT_EQ(Printed(), "ran");
}

TEST_F(NameHandlers, InJavaScriptCodeAnUnknownNameBecomesAPropertyOfTheWithObject)
{
    // The language of the code (its USE LANG), and whether a WITH block is open, decide.
    struct TCase {
        const char* Language;
        bool InWith;
        bool BecomesProperty;
    };
    // The second row shows that the language name is compared without regard to case. The third
    // lacks the WITH block and the fourth the language, and either lack alone makes the name an
    // error.
    const TCase cases[] = {
        {"qenJavaScriptNamespace", true, true},
        {"QENJAVASCRIPTNAMESPACE", true, true},
        {"qenJavaScriptNamespace", false, false},
        {"KrellPascalNamespace", true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Language) + (c.InWith ? " in WITH" : ""));
        // A fresh engine for each case, since a name bound as a reference in one case would stay
        // bound in the next.
        TKrellEngineCore engine;
        TKrellAssembler listing(engine);
        listing.Assemble(std::string("var o, nowhere\nUSE LANG ") + c.Language + "\n" +
                         (c.InWith ? "BEGIN WITH o - -\n" : "") + "EVAL WITH - - nowhere\nPRINT 'ran'\n");
        listing.Finish();
        const int32_t typeId = engine.SymbolTable->AppendVar(Unassigned, true);
        // The class has no members, so nowhere cannot be found in the object and has to be created
        // or refused.
        TKrellClassRec* c1 = engine.ClassList->AddClass(typeId, "TThing", "NonameNamespace", "TBase", 0, 1, true);
        TKrellScriptObject* thing = CreateInstance(c1, {});
        engine.SymbolTable->SetValue(listing.Id("o"), ScriptObjectToVariant(thing));
        std::string printedHere;
        engine.OnPrint = [&](TObject*, const std::string& text) { printedHere += text; };
        engine.Code.PC = 0;
        Execute(engine.Code, rmRun, 0);
        const int32_t nowhere = listing.Id("nowhere");
        if (c.BecomesProperty) {
            ASSERT_FALSE(engine.IsError()) << engine.Error->Description;
            EXPECT_EQ(printedHere, "ran");
            EXPECT_EQ(engine.SymbolTable->GetKind(nowhere), KindREF);
            // The reference points at the WITH object itself, not at a copy or a new object.
            EXPECT_EQ(engine.SymbolTable->RefObject(nowhere), thing);
        } else {
            EXPECT_TRUE(engine.IsError());
            EXPECT_EQ(engine.Error->Description, "Undeclared identifier nowhere");
            EXPECT_EQ(printedHere, "");
        }
    }
}

TEST_F(NameHandlers, ArgumentsReadWithTheParameterCountAreNotReportedAsUndeclared)
{
    // Only the name "arguments", owned by a routine that reads its parameter count before, goes unreported.
    struct TCase {
        const char* Name;
        bool ReadsCount;
        bool OwnedByRoutine;
        bool Reported;
    };
    // The first row meets all three conditions, and each later row drops exactly one of them,
    // which is enough for the name to be reported again.
    const TCase cases[] = {
        {"arguments", true, true, false},
        {"arguments", false, true, true},
        {"arguments", true, false, true},
        {"nowhere", true, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + (c.ReadsCount ? " after the count" : "") +
                     (c.OwnedByRoutine ? " of the routine" : ""));
        TKrellEngineCore engine;
        TKrellAssembler listing(engine);
        // F is called from the first instruction and must return for 'back' to be printed. The
        // HALT before it keeps the main program from running into its body.
        listing.Assemble(std::string("var r, n, ") + c.Name + "\nCALL F 0 r\nPRINT 'back'\nHALT\nsub F()\n" +
                         (c.ReadsCount ? "GET PARAM COUNT n\n" : "") + "EVAL WITH - - " + c.Name + "\nRET\nend\n");
        listing.Finish();
        const int32_t name = listing.Id(c.Name);
        // The listing declares the name outside F, so the ownership that the handler looks at is
        // set by hand.
        if (c.OwnedByRoutine)
            engine.SymbolTable->SetOwner(name, listing.Id("F"));
        std::vector<int32_t> reported;
        // The callback also keeps the run alive: a reported name does not become an error, so the
        // checks below hold for all the rows.
        engine.OnUndeclaredIdentifier = [&](TObject*, int32_t id) { reported.push_back(id); };
        std::string printedHere;
        engine.OnPrint = [&](TObject*, const std::string& text) { printedHere += text; };
        engine.Code.PC = 0;
        Execute(engine.Code, rmRun, 0);
        ASSERT_FALSE(engine.IsError()) << engine.Error->Description;
        EXPECT_EQ(printedHere, "back");
        EXPECT_EQ(reported, c.Reported ? std::vector<int32_t>{name} : std::vector<int32_t>{});
    }
}

class ObjectTests : public MachineProgram {
protected:
    // Registers the array class up front, so that the tests here can build script arrays.
    ObjectTests() { RegisterArrayClass(); }
};

TEST_F(ObjectTests, TypeOfNamesTheKindOfValue)
{
    // The variable e is never assigned and gives undefined, while the integer 3 and the double 2.5
    // both give number. The name of a routine holds a delegate, which gives function.
    Load(R"(
        var e, n, d, s, b, arr, obj, r
        := n 3 n
        := d 2.5 d
        := s 'x' s
        := b true b
        TYPEOF e - r
        PRINT r
        TYPEOF n - r
        PRINT r
        TYPEOF d - r
        PRINT r
        TYPEOF s - r
        PRINT r
        TYPEOF b - r
        PRINT r
        TYPEOF arr - r
        PRINT r
        TYPEOF obj - r
        PRINT r
        TYPEOF Routine - r
        PRINT r
        HALT
        sub Routine()
        RET
        end
    )");
    // The array and the object are put in after Load, because the ids of arr and obj come from the
    // assembler.
    symbols().SetValue(as.Id("arr"), MakeScriptArray(core, std::vector<Variant>{Variant(1)}));
    const int32_t typeId = symbols().AppendVar(Unassigned, true);
    TKrellClassRec* c = core.ClassList->AddClass(typeId, "TThing", "NonameNamespace", "TBase", 0, 1, true);
    symbols().SetValue(as.Id("obj"), ScriptObjectToVariant(CreateInstance(c, {})));
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(Printed(), "undefined,number,number,string,boolean,array,object,function");
}

namespace {

// A boxed value: its default value is what it was made with.
class TKrellTestBoxed : public TKrellScriptObject {
public:
    explicit TKrellTestBoxed(TKrellClassRec* classRec) : TKrellScriptObject(classRec) {}
    void GetDefaultValue(Variant& value) const override { value = Value; }
    void AfterCreate(const Variant& value) override { Value = value; }
    Variant Value;
};

// One list for both registering and unregistering, so that no kind is left behind.
constexpr TKrellBoxedKind BoxedKinds[] = {TKrellBoxedKind::Boolean, TKrellBoxedKind::Number, TKrellBoxedKind::String,
                                          TKrellBoxedKind::Date};

} // namespace

TEST_F(ObjectTests, TypeOfABoxedValueIsTheTypeOfTheValueItHolds)
{
    for (const auto k : BoxedKinds)
        RegisterBoxedValueClass(k, [](TKrellClassRec* c) -> TKrellScriptObject* { return new TKrellTestBoxed(c); });
    // The registration takes no engine and so outlives this test's. Undoing it in a destructor
    // covers an early return from a failed ASSERT too.
    struct TUnregister {
        ~TUnregister()
        {
            for (const auto k : BoxedKinds)
                RegisterBoxedValueClass(k, nullptr);
        }
    } unregister;
    Load(R"(
        var s, n, b, d, r
        TYPEOF s - r
        PRINT r
        TYPEOF n - r
        PRINT r
        TYPEOF b - r
        PRINT r
        TYPEOF d - r
        PRINT r
    )");
    // The New...Object calls below are given just the class list, so classes with these names have
    // to be in it first.
    for (const char* name : {"String", "Number", "Boolean", "Date"}) {
        const int32_t typeId = symbols().AppendVar(Unassigned, true);
        symbols().SetName(typeId, name);
        symbols().SetKind(typeId, KindTYPE);
        core.ClassList->AddClass(typeId, name, "NonameNamespace", {}, 0, 1, true);
    }
    symbols().SetValue(as.Id("s"), ScriptObjectToVariant(NewStringObject(*core.ClassList, Variant(std::string("x")))));
    symbols().SetValue(as.Id("n"), ScriptObjectToVariant(NewNumberObject(*core.ClassList, Variant(4))));
    symbols().SetValue(as.Id("b"), ScriptObjectToVariant(NewBooleanObject(*core.ClassList, Variant(true))));
    // The date is the exception: it holds the double 1.0, but its type is object, not number.
    symbols().SetValue(as.Id("d"), ScriptObjectToVariant(NewDateObject(*core.ClassList, Variant(1.0))));
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(Printed(), "string,number,boolean,object");
}

TEST_F(ObjectTests, PropertyEnumerationMembershipAndClassTests)
{
    // The variable i is the cursor of the enumeration. It starts at 0, is true while a member was
    // found, and is 0 again at the end, which leaves the loop and prints the 0 after A and B.
    // INSTANCEOF is given objects on both sides: p shares the class of o, other does not.
    Load(R"(
        var o, p, i, name, r, has, missing, same, other, set, inSet, notInSet
        := i 0 i
    L:  GET NEXT PROP name o i
        GO_FALSE E^ i
        PRINT name
        GO L^
    E:  PRINT i
        IN 'A' o has
        IN 'Z' o missing
        IN 2 set inSet
        IN 5 set notInSet
        PRINT inSet
        PRINT notInSet
        PRINT has
        PRINT missing
        INSTANCEOF o p same
        INSTANCEOF o other r
        PRINT same
        PRINT r
    )");
    const int32_t typeId = symbols().AppendVar(Unassigned, true);
    TKrellClassRec* c = core.ClassList->AddClass(typeId, "TPair", "NonameNamespace", "TBase", 0, 1, true);
    const int32_t otherType = symbols().AppendVar(Unassigned, true);
    TKrellClassRec* d = core.ClassList->AddClass(otherType, "TOther", "NonameNamespace", "", 0, 1, true);
    // The fields go in before the objects are made, since an object gets no slot for a member
    // added to its class later.
    for (const char* name : {"A", "B"}) {
        const int32_t id = symbols().AppendVar(Unassigned, true);
        symbols().SetName(id, name);
        c->AddField(id, 0);
    }
    symbols().SetValue(as.Id("o"), ScriptObjectToVariant(CreateInstance(c, {})));
    symbols().SetValue(as.Id("p"), ScriptObjectToVariant(CreateInstance(c, {})));
    symbols().SetValue(as.Id("other"), ScriptObjectToVariant(CreateInstance(d, {})));
    // IN compares with the elements: 2 is one of 1 and 2, while 5 is not.
    symbols().SetValue(as.Id("set"), MakeScriptArray(core, std::vector<Variant>{Variant(1), Variant(2)}));
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    // A script array on the right tests set membership.
    EXPECT_EQ(Printed(), "A,B,0,true,false,true,false,true,false");
}

TEST_F(ObjectTests, AncestorNamesAndTheirMissingClass)
{
    Load(R"(
        var anc
        GET ANCESTOR NAME TPair - anc
        GET ANCESTOR NAME Ghost - anc
    )");
    // Uses the listing's own entry as the type id, so that the operand TPair leads to this class.
    // Ghost gets no class.
    core.ClassList->AddClass(as.Id("TPair"), "TPair", "NonameNamespace", "TBase", 0, 1, true);
    RunFromStart();
    // The result goes into the name of the target entry, not into its value.
    EXPECT_EQ(symbols().GetName(as.Id("anc")), "TBase");
    EXPECT_TRUE(core.IsError());
    EXPECT_EQ(core.Error->Description, "Class \"Ghost\" not found");

    // An entry without a name is named by its id.
    const int32_t unnamed = symbols().AppendVar(Unassigned, true);
    // A listing has no way to write a nameless operand, so the second instruction, the one that
    // named Ghost, is patched instead.
    code().Prog[2].Arg1 = unnamed;
    code().PC = 2;
    try {
        OperGetAncestorName(code());
        ADD_FAILURE() << "no error";
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(std::string(e.what()), "Class \"" + std::to_string(unnamed) + "\" not found");
    }
}

TEST_F(ObjectTests, SaveResultActsOnlyInNestedRuns)
{
    Load("var v\n:= v 4 v\nSAVE RESULT v - -\n");
    RunFromStart();
    // SAVE RESULT was executed in this run but left nothing, because the run was not nested.
    EXPECT_TRUE(code().SavedResult.VType == varEmpty);
    code().RunDepth = 1;
    code().PC = 2;
    code().RunDepth = 2;
    // The same instruction at position 2, now at depth 2, saves the 4 that v still holds from the
    // run above.
    OperSaveResult(code());
    EXPECT_EQ(code().SavedResult.AsInteger(), 4);
}

// Names found nowhere in the program fall back to the host definitions: a constant reads its value, a routine
// without parameters named alone is called.
TEST_F(ObjectTests, NamesFallBackToHostDefinitions)
{
    // With DECLARE ON a name that is not resolved fails the run, so a clean end means the host
    // constant was found. Adding 0 reads it through an ordinary operator without leaving the
    // integer range.
    Load(R"(
        var MaxInt, r
        DECLARE ON
        EVAL WITH - - MaxInt
        + MaxInt 0 r
        PRINT r
    )");
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(Printed(), "2147483647");
    EXPECT_EQ(symbols().GetKind(as.Id("MaxInt")), KindHCONST);
}

TEST_F(ObjectTests, CreateRefNamesAMemberOfTheObjectItsSourceHolds)
{
    Load(R"(
        var o, late, early, A, r
        CREATE REF o - A
        := A 4 A
        CREATE REF late - A
        + A 1 r
        PRINT r
    )");
    const int32_t typeId = symbols().AppendVar(Unassigned, true);
    TKrellClassRec* c = core.ClassList->AddClass(typeId, "TPair", "NonameNamespace", "", 0, 1, true);
    // A second entry named A, apart from the variable A of the listing. The reference finds the
    // field by name, not by id.
    const int32_t field = symbols().AppendVar(Unassigned, true);
    symbols().SetName(field, "A");
    c->AddField(field, 0);
    TKrellScriptObject* object = CreateInstance(c, {});
    symbols().SetValue(as.Id("o"), ScriptObjectToVariant(object));
    // An empty source takes the nearest earlier entry of its name and owner that holds a value.
    const int32_t earlier = as.Id("late") - 1;
    symbols().SetName(earlier, "late");
    symbols().SetName(as.Id("late"), "late");
    symbols().SetOwner(earlier, symbols().GetOwner(as.Id("late")));
    symbols().SetValue(earlier, ScriptObjectToVariant(object));
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(Printed(), "5");
    // The assignment through the first reference reached the object's field. The printed 5 is that
    // 4 plus 1, read through the second reference.
    EXPECT_EQ(object->FindProperty(NameIndexOf("A", core))->ValuePtr->AsInteger(), 4);
    // The handler rewrites the operand of its own instruction, at position 3, to the entry it
    // found.
    EXPECT_EQ(code().Prog[3].Arg1, earlier);
}

TEST_F(ObjectTests, MakeRefValueTypesEnumerationsAndRefusesNonObjects)
{
    Load("var r\n");
    const int32_t typeId = symbols().AppendVar(Unassigned, true);
    TKrellClassRec* colours =
        core.ClassList->AddClass(typeId, "TColours", "NonameNamespace", "", 0, ckEnumeration, true);
    // For an object of an enumeration class the target becomes a reference and also takes over the
    // type id of that class.
    MakeRefValue(code(), as.Id("r"), ScriptObjectToVariant(CreateInstance(colours, {})), 0);
    EXPECT_EQ(symbols().GetKind(as.Id("r")), KindREF);
    EXPECT_EQ(symbols().GetTypeId(as.Id("r")), typeId);
    try {
        // An error value holds no object, so no reference can be made from it and the call throws.
        MakeRefValue(code(), as.Id("r"), Variant::FromError(1), 0);
        ADD_FAILURE() << "no error";
    } catch (const TKrellScriptFailure& e) {
        EXPECT_STREQ(e.what(), "Incompatible types");
    }
}

TEST_F(ObjectTests, NestedWithBlocksOpenAndCloseInOneStepAndNamespacesStayUnique)
{
    Load(R"(
        var o1, o2, ns
        BEGIN WITH o1 - -
        BEGIN WITH o2 - -
        END WITH
        END WITH
        USE NAMESPACE ns - -
        USE NAMESPACE ns - -
        END OF NAMESPACE ns - -
    )");
    // The openings stand at 1 and 2, the closings at 3 and 4. One call handles the whole run of
    // equal instructions and leaves PC behind it, at 3 and then at 5. The variables hold no
    // objects, as these handlers just move ids on and off the stack.
    code().PC = 1;
    OperBeginWith(code());
    EXPECT_EQ(code().PC, 3);
    ASSERT_EQ(code().WithStack.Count(), 2);
    EXPECT_EQ(code().WithStack.Top(), as.Id("o2"));
    OperEndWith(code());
    EXPECT_EQ(code().PC, 5);
    EXPECT_EQ(code().WithStack.Count(), 0);
    // Entered at the inner opening, the run starts over from the outer one.
    code().PC = 2;
    OperBeginWith(code());
    EXPECT_EQ(code().PC, 3);
    // Both blocks are open; starting at the inner opening alone would have given 1.
    EXPECT_EQ(code().WithStack.Count(), 2);

    code().PC = 5;
    OperUseNamespace(code());
    OperUseNamespace(code());
    // The second USE NAMESPACE finds ns already there and adds nothing, so a single END OF
    // NAMESPACE empties the stack. These handlers advance one step each, from 5 to 8.
    EXPECT_EQ(code().NamespaceStack.Count(), 1);
    OperEndOfNamespace(code());
    EXPECT_EQ(code().NamespaceStack.Count(), 0);
    EXPECT_EQ(code().PC, 8);
}

} // namespace
} // namespace vx
