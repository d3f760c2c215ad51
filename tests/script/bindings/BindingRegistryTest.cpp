// The registration toolkit on a fixture unit that has a line of every kind: the frame it makes (sections, method
// order, accessor texts), the checks it makes, and scripts that call through what it registered.
#include "script/bindings/BindingRegistry.h"

#include "BindingTestSupport.h"
#include "script/core/KrellRegistration.h"
#include "script/machine/KrellEventHandlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <new>

namespace vx {
namespace {

struct TBfPair {
    int32_t A = 0;
    int32_t B = 0;
};

// A shape that only declares Draw; the square draws.
class TBfShape : public TComponent {
    VX_CLASS(TBfShape, TComponent)
public:
    using TComponent::TComponent;
    virtual std::string Draw() = 0;
};

class TBfSquare : public TBfShape {
    VX_CLASS(TBfSquare, TBfShape)
public:
    using TBfShape::TBfShape;
    std::string Draw() override { return "square"; }
};

// A shape whose class registers nothing of its own: scripts reach it through TBfShape's declarations.
class TBfCircle : public TBfShape {
    VX_CLASS(TBfCircle, TBfShape)
public:
    using TBfShape::TBfShape;
    std::string Draw() override { return "circle"; }
};

// A list of three numbers whose own accessors check nothing.
class TBfList : public TComponent {
    VX_CLASS(TBfList, TComponent)
public:
    explicit TBfList(TComponent* owner) : TComponent(owner) {}
    static void Publish(TPublisher& p) { p.Property("Caption", &TBfList::Caption); }

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    int32_t Item(int32_t i) const { return items_[static_cast<size_t>(i)]; }
    void SetItem(int32_t i, int32_t v) { items_[static_cast<size_t>(i)] = v; }
    std::string Picture(int32_t i) const { return "picture" + std::to_string(i); }
    void SetAsTextureRect(int32_t i, int32_t v) { items_[static_cast<size_t>(i)] = v * 100; }
    int32_t Level() const { return level_; }
    void SetLevel(int32_t v) { level_ = v; }

    void Put(const std::string& s) { Log += "Put(" + s + ")"; }
    void Putf(const std::string& s, int32_t n) { Log += "Putf(" + s + "," + std::to_string(n) + ")"; }
    void Put_Line(const std::string& s) { Log += "Put_Line(" + s + ")"; }
    int32_t Add(int32_t a) { return a + 1; }
    int32_t Add(int32_t a, int32_t b) { return a + b; }
    int32_t Scaled(int32_t n, int32_t factor) { return n * factor; }
    static int32_t Version() { return 7; }
    int32_t* Data() { return items_.data(); }

    std::string Caption = "caption";
    std::string Log;

private:
    std::vector<int32_t> items_{10, 20, 30};
    int32_t level_ = 1;
};

int32_t BfPairSum(TBfPair pair)
{
    return pair.A * 10 + pair.B;
}

int32_t BfCounter = 5;

// The bound result: its storage, registered with its extent.
void* DataOf(TKrellSelf<TBfList> self)
{
    RegisterBoundMemory(self->Data(), static_cast<size_t>(self->Count()) * sizeof(int32_t), self.Self);
    return self->Data();
}

int32_t SumOf(TKrellSelf<TBfList> self, void* data, int32_t count)
{
    (void)self;
    const auto* p = static_cast<const int32_t*>(
        ScriptBlock(data, static_cast<size_t>(count < 0 ? 0 : count) * sizeof(int32_t), typeINTEGER));
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        sum += p[i];
    return sum;
}

// The lines written out of the frame's order on purpose.
void RegisterBindingFixture(TBindingUnit& u)
{
    auto& c = u.Class<TBfList>();
    c.Method<&TBfList::Put_Line>("procedure Put_Line(const S: string);");
    u.Routine<&BfPairSum>("function BfPairSum(P: TBfPair): Integer;");
    c.Method<&TBfList::Putf>("procedure Putf(const S: string; N: Integer);");
    c.Constructor<TComponent*>("constructor _Create(AOwner: TComponent);");
    u.Variable("BfCounter", "INTEGER", &BfCounter);
    c.Method<&TBfList::Put>("procedure Put(const S: string);");
    c.Method<static_cast<int32_t (TBfList::*)(int32_t)>(&TBfList::Add)>("function Add(A: Integer): Integer; overload;");
    c.Method<static_cast<int32_t (TBfList::*)(int32_t, int32_t)>(&TBfList::Add)>(
        "function Add(A, B: Integer): Integer; overload;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&TBfList::Scaled>("function Scaled(N: Integer; Factor: Integer = 10): Integer;");
    c.Method<&TBfList::Version>("class function Version: Integer;");
    c.Constructor<TComponent*>("constructor Create(AOwner: TComponent);");
    c.Method<&DataOf>("function Data: Pointer;");
    c.Method<&SumOf>("function Sum(P: Pointer; Count: Integer): Integer;");
    c.IndexedProperty<&TBfList::Item, &TBfList::SetItem, &TBfList::Count>(
        "Property Items[Index: Integer]:Integer; Default;");
    c.IndexedProperty<&TBfList::Picture, nullptr>("Property Picture[Index: Integer]:string; Default;");
    c.IndexedProperty<nullptr, &TBfList::SetAsTextureRect, &TBfList::Count>(
        "Property AsTextureRect[Index: Integer]:Integer; Default;");
    c.Property<&TBfList::Level, &TBfList::SetLevel>("Level", "Integer");
    c.Property<&TBfList::Count, nullptr>("Count", "Integer");
    c.Property("Caption");
    u.IntConstant("BfAnswer", 42);
    u.FloatConstant("BfHalf", 0.5);
    u.ExtendedConstant("BfUnseen", 1.25L);
    u.Constant("BfName", Variant(std::string("fixture")));
    u.Constant("BfOn", Variant(true));
    u.Alias("TBfText", "string");
    u.ArrayType("TBfInts", "Integer", 0, 3);
    u.DynamicArrayType("TBfDynInts", "Integer");
    u.Record<TBfPair>("TBfPair").Field("A", "Integer", &TBfPair::A).Field("B", "Integer", &TBfPair::B);
    u.Record("TBfLoose").Field("X", "Integer");
    u.Class<TBfShape>().Abstract<&TBfShape::Draw>("function Draw: string; virtual; abstract;");
    u.Class<TBfSquare>().Method<&TBfSquare::Draw>("function Draw: string; override;");
}

// The fixture unit, registered once in the process (the definitions outlive a test).
void StartFixture()
{
    RunBindingUnit("BindingFixture_imp", RegisterBindingFixture);
}

TEST(BindingRegistry, AccessorTextsFollowTheFourForms)
{
    struct Case {
        std::string Made;
        std::string Expected;
    } cases[] = {
        {PlainReaderText("UserBoolean", "Boolean"), "function _GetUserBoolean:Boolean;"},
        {PlainWriterText("UserBoolean", "Boolean"), "procedure _SetUserBoolean(Val:Boolean);"},
        {ArrayReaderText("Items", "index : Integer", "TTimeEvent"), "Function __GetItem(index : Integer):TTimeEvent;"},
        {ArrayReaderText("Picture", "index : TGLCubeMapTarget", "TGLPicture"),
         "Function __GetPictur(index : TGLCubeMapTarget):TGLPicture;"},
        {ArrayWriterText("AsTextureRect", "const TextureIndex: Integer", "TRect"),
         "Procedure __SetAsTextureRec(const TextureIndex: Integer; Val:TRect);"},
        {CollapseBlanks("  Function  X( a :\tInteger ) ;  "), "Function X( a : Integer ) ;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Made, c.Expected);

    const TArrayPropertyParts parts = ParseArrayProperty("Property ScanLine[Y: Integer]:PColor32Array; Default;");
    EXPECT_EQ(parts.Name, "ScanLine");
    EXPECT_EQ(parts.Params, "Y: Integer");
    EXPECT_EQ(parts.TypeText, "PColor32Array");
    for (const char* refused : {"Property Items[I: Integer]:Integer;", "function Items: Integer;",
                                "Property Items:Integer; Default;", "Property [I: Integer]:Integer; Default;"})
        EXPECT_THROW(ParseArrayProperty(refused), EConvertError) << refused;
}

// A text already collapsed comes back as it is; any other blank than a lone space inside is folded.
TEST(BindingRegistry, CollapseBlanksFoldsEveryBlankRun)
{
    struct Case {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"", ""},
        {"procedure Put(S:String);", "procedure Put(S:String);"},
        {"function X: Integer;", "function X: Integer;"},
        {" function X;", "function X;"},
        {"function X; ", "function X;"},
        {"function  X;", "function X;"},
        {"function\tX;", "function X;"},
        {"function\r\nX;", "function X;"},
        {"function \nX;", "function X;"},
        {"   ", ""},
        {"\t", ""},
        {"x", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CollapseBlanks(c.Text), c.Expected) << c.Text;
}

int32_t BfTwice(int32_t value)
{
    return 2 * value;
}

void RegisterBlankRunsUnit(TBindingUnit& u)
{
    u.Routine<&BfTwice>("  function\tBfTwice(Value:  Integer):\r\n Integer; ");
}

// A registration's text is kept as written and read back with its blank runs folded, in the records as in the dump.
TEST(BindingRegistry, RecordsShowTheTextsWithTheirBlankRunsFolded)
{
    RunBindingUnit("BindingBlankRuns_imp", RegisterBlankRunsUnit);
    const std::vector<TBindingRecord> records = BindingUnitRecords("BindingBlankRuns_imp");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Name, "BfTwice");
    EXPECT_EQ(records[0].Text, "function BfTwice(Value: Integer): Integer;");
    EXPECT_EQ(DumpBindingUnit("BindingBlankRuns_imp"),
              "routines routine BfTwice \"function BfTwice(Value: Integer): Integer;\"\n");
    FinishBindingUnit("BindingBlankRuns_imp");
}

TEST(BindingRegistry, TheFixtureUnitRegistersInTheFramesOrder)
{
    StartFixture();
    // Derived by hand from the lines above: sections in order, methods grouped and sorted, accessors before each
    // property, blanks collapsed.
    const std::vector<std::string> expected = {
        "constants constant BfAnswer 42",
        "constants constant BfHalf 0.5",
        "constants constant BfName 'fixture'",
        "constants constant BfOn True",
        "types alias TBfText \"string\"",
        "types array TBfInts \"Integer\" 0..3",
        "types dynarray TBfDynInts \"Integer\"",
        "classes class TBfList",
        "classes method TBfList.Create \"constructor Create(AOwner: TComponent);\"",
        "classes method TBfList._Create \"constructor _Create(AOwner: TComponent);\"",
        "classes method TBfList.Destroy \"destructor Destroy; override;\"",
        "classes method TBfList.Add \"function Add(A: Integer): Integer; overload;\"",
        "classes method TBfList.Add \"function Add(A, B: Integer): Integer; overload;\"",
        "classes method TBfList.Data \"function Data: Pointer;\"",
        "classes method TBfList.Scaled \"function Scaled(N: Integer; Factor: Integer = 10): Integer;\"",
        "classes method TBfList.Sum \"function Sum(P: Pointer; Count: Integer): Integer;\"",
        "classes method TBfList.Version \"class function Version: Integer;\"",
        "classes method TBfList.Put \"procedure Put(const S: string);\"",
        "classes method TBfList.Putf \"procedure Putf(const S: string; N: Integer);\"",
        "classes method TBfList.Put_Line \"procedure Put_Line(const S: string);\"",
        "classes reader TBfList.__GetItem \"Function __GetItem(Index: Integer):Integer;\"",
        "classes writer TBfList.__SetItem \"Procedure __SetItem(Index: Integer; Val:Integer);\"",
        "classes property TBfList.Items \"Property Items[Index: Integer]:Integer; Default;\" read write",
        "classes reader TBfList.__GetPictur \"Function __GetPictur(Index: Integer):string;\"",
        "classes property TBfList.Picture \"Property Picture[Index: Integer]:string; Default;\" read",
        "classes writer TBfList.__SetAsTextureRec \"Procedure __SetAsTextureRec(Index: Integer; Val:Integer);\"",
        "classes property TBfList.AsTextureRect \"Property AsTextureRect[Index: Integer]:Integer; Default;\" write",
        "classes reader TBfList._GetLevel \"function _GetLevel:Integer;\"",
        "classes writer TBfList._SetLevel \"procedure _SetLevel(Val:Integer);\"",
        "classes property TBfList.Level \"Integer\" read write",
        "classes reader TBfList._GetCount \"function _GetCount:Integer;\"",
        "classes property TBfList.Count \"Integer\" read",
        "classes reader TBfList._GetCaption \"function _GetCaption:string;\"",
        "classes writer TBfList._SetCaption \"procedure _SetCaption(Val:string);\"",
        "classes property TBfList.Caption \"string\" read write",
        "classes record TBfPair",
        "classes field TBfPair.A \"Integer\"",
        "classes field TBfPair.B \"Integer\"",
        "classes record TBfLoose",
        "classes field TBfLoose.X \"Integer\"",
        "classes class TBfShape",
        "classes method TBfShape.Draw \"function Draw: string; virtual; abstract;\"",
        "classes class TBfSquare",
        "classes method TBfSquare.Draw \"function Draw: string; override;\"",
        "routines routine BfPairSum \"function BfPairSum(P: TBfPair): Integer;\"",
        "variables variable BfCounter \"INTEGER\"",
    };
    EXPECT_EQ(SplitLines(DumpBindingUnit("BindingFixture_imp")), expected);
    // The Extended constant is not registered.
    EXPECT_EQ(GlobalDefinitionList->FindNewestConstant("BfUnseen"), nullptr);
    EXPECT_NE(GlobalDefinitionList->FindNewestConstant("BfAnswer"), nullptr);
}

class TBfOther : public TComponent {
    VX_CLASS(TBfOther, TComponent)
public:
    using TComponent::TComponent;
    int32_t Total() const { return 1; }
};

TEST(BindingRegistry, MismatchesAndRestatementsAreRefused)
{
    TBindingUnit wrong("BindingMismatch_imp");
    wrong.Class<TBfOther>().Method<&TBfOther::Total>("function Total: string;");
    try {
        wrong.Register();
        FAIL() << "a thunk of another result was accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Host routine TBfOther.Total does not match its declaration: result has type 8, declared 12");
    }

    TBindingUnit restated("BindingRestated_imp");
    EXPECT_THROW((restated.Class<TBfList>().Property<&TBfList::Level, nullptr>("Caption", "string")), EPropertyError);
    EXPECT_THROW(restated.Class<TBfList>().Property("Level"), EPropertyError);
    EXPECT_THROW((restated.Class<TBfList>().IndexedProperty<&TBfList::Picture, nullptr>(
                     "Property Picture[Index: Integer]:string;")),
                 EConvertError);
}

struct TScriptCase {
    const char* Statements;
    const char* Printed;
    // The error the run ends with or the one try..except caught; empty for none.
    const char* Error;
};

void RunCases(const std::vector<TScriptCase>& cases)
{
    for (const TScriptCase& c : cases) {
        SCOPED_TRACE(c.Statements);
        std::string error;
        const TPascalRun run = RunPascalProgram(
            std::string("var p: Variant; r: TBfPair; v: array of Integer;\nbegin\n") + c.Statements + "\nend.", nullptr,
            [&](TKrellBaseScripter& s) { error = s.Error->Description; });
        EXPECT_EQ(run.Printed, c.Printed);
        EXPECT_EQ(error, c.Error);
    }
}

TEST(BindingRegistry, ScriptsCallThroughTheFixtureUnit)
{
    StartFixture();
    TBfList list(nullptr);
    TBfSquare square(nullptr);
    TBfCircle circle(nullptr);
    THostObjects objects({{"L", &list}, {"Sq", &square}, {"Ci", &circle}});
    RunCases({
        // Methods registered out of order, overloads, defaults and a class function.
        {"L.Put_Line('c'); L.Put('a'); L.Putf('b', 2);", "", ""},
        {"print L.Add(4, 5); print L.Scaled(3); print L.Scaled(3, 2);", "9306", ""},
        {"print TBfList.Version;", "7", ""},
        // Array properties: two defaults on one class, a read-only and a write-only one.
        {"L.Items[1] := 21; print L.Items[1]; print L.Picture[2];", "21picture2", ""},
        {"L.AsTextureRect[0] := 3; print L.Items[0];", "300", ""},
        {"try print L.Items[100]; except print 'caught'; end;", "caught", "List index out of bounds (100)"},
        {"try L.AsTextureRect[3] := 1; except print 'caught'; end;", "caught", "List index out of bounds (3)"},
        // Plain properties by accessors and the published one through its table.
        {"L.Level := 4; print L.Level; print L.Count; L.Caption := 'new'; print L.Caption;", "43new", ""},
        // A record by value, and constants.
        {"r.A := 4; r.B := 2; print BfPairSum(r);", "42", ""},
        {"print BfAnswer; print BfName; print BfOn;", "42fixturetrue", ""},
        // The variable is the host's own: read and written at its address, also as a var argument.
        {"print BfCounter; BfCounter := BfCounter * 2; Inc(BfCounter); print BfCounter;", "511", ""},
        // The abstract declaration raises whatever the receiver's class; the override answers through its own.
        {"try print Ci.Draw; except print 'caught'; end;", "caught", "Abstract Error"},
        {"print Sq.Draw;", "square", ""},
        // Pointers: one the engine handed out passes with its extent, a forged one does not.
        {"p := L.Data; print L.Sum(p, 3); print L.Sum(nil, 0);", "3510", ""},
        {"try print L.Sum(12345, 1); except print 'caught'; end;", "caught", "Invalid pointer"},
        {"p := L.Data; try print L.Sum(p, 4); except print 'caught'; end;", "caught", "Invalid pointer"},
        // A script array's elements pass as their block, however the array was filled, and only as far as it goes.
        {"SetLength(v, 2); v[0] := 3; v[1] := 4; print L.Sum(v, 2);", "7", ""},
        {"v := [5, 6, 7]; print L.Sum(v, 3); v[1] := 10; print L.Sum(v, 2);", "1815", ""},
        {"v := [5, 6]; try print L.Sum(v, 3); except print 'caught'; end;", "caught", "Invalid pointer"},
    });
    EXPECT_EQ(list.Log, "Put_Line(c)Put(a)Putf(b,2)");
    EXPECT_EQ(list.Caption, "new");
    EXPECT_EQ(BfCounter, 11);
    BfCounter = 5;
    // The variable is the host's global at its address: what it holds now, not what it held at registration.
    auto* variable = dynamic_cast<TKrellVariableDefinition*>(GlobalDefinitionList->FindDef("BfCounter", dkVariable));
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->Address, static_cast<void*>(&BfCounter));
    BfCounter = 8;
    Variant value;
    variable->GetVarValue(nullptr, value);
    EXPECT_EQ(value.AsInteger(), 8);
    variable->SetVarValue(nullptr, Variant(3));
    EXPECT_EQ(BfCounter, 3);
    BfCounter = 5;
}

// A point whose coordinates scripts reach by address, as a coordinates object's AsAddress.
class TBfPoint : public TObject {
    VX_CLASS(TBfPoint, TObject)
public:
    float* AsAddress() { return xyz_.data(); }
    // Sums count floats from p, which must lie in memory the engine handed out.
    double SumAt(void* p, int32_t count)
    {
        const float* f = CheckedPointer<float>(p, static_cast<size_t>(count < 0 ? 0 : count));
        double sum = 0;
        for (int32_t i = 0; i < count; ++i)
            sum += f[i];
        return sum;
    }

private:
    std::array<float, 3> xyz_{1, 2, 4};
};

void RegisterPointUnit(TBindingUnit& u)
{
    u.PointerType("PBfFloat");
    // A name that is a type already stays that type.
    u.PointerType("Cardinal");
    auto& c = u.Class<TBfPoint>();
    c.Method<AddressResult<&TBfPoint::AsAddress, 3>>("function AsAddress : PBfFloat;");
    c.Method<&TBfPoint::SumAt>("function SumAt(P: PBfFloat; Count: Integer): Double;");
}

// A result of a declared pointer type is a number to scripts, accepted back for as many elements as the engine
// handed out while its owner lives.
TEST(BindingRegistry, AddressResultsComeBackAsCheckedPointers)
{
    RunBindingUnit("BindingPoint_imp", RegisterPointUnit);
    EXPECT_EQ(DumpBindingUnit("BindingPoint_imp"),
              "classes class TBfPoint\n"
              "classes method TBfPoint.AsAddress \"function AsAddress : PBfFloat;\"\n"
              "classes method TBfPoint.SumAt \"function SumAt(P: PBfFloat; Count: Integer): Double;\"\n");
    EXPECT_EQ(GetTypeAlias("Cardinal"), "");
    EXPECT_EQ(GetTypeAlias("PBfFloat"), "Pointer");
    auto point = std::make_unique<TBfPoint>();
    auto other = std::make_unique<TBfPoint>();
    THostObjects objects({{"Pt", point.get()}, {"Pt2", other.get()}});
    struct TCase {
        const char* Statements;
        const char* Printed;
        const char* Error;
    };
    for (const TCase& k : std::initializer_list<TCase>{
             {"p := Pt.AsAddress; print p <> 0; print ' '; print Pt.SumAt(p, 3);", "true 7", ""},
             {"p := Pt.AsAddress; print Pt2.SumAt(p, 2);", "3", ""},
             {"p := Pt.AsAddress; print Pt.SumAt(p, 4);", "", "Invalid pointer"},
             {"print Pt.SumAt(4096, 1);", "", "Invalid pointer"},
         }) {
        SCOPED_TRACE(k.Statements);
        std::string error;
        const TPascalRun run = RunPascalProgram(std::string("var p: Variant;\nbegin\n") + k.Statements + "\nend.",
                                                nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
        EXPECT_EQ(run.Printed, k.Printed);
        EXPECT_EQ(error, k.Error);
    }
    // The owner gone, its block is no longer accepted.
    void* kept = nullptr;
    RunPascalProgram("var p: Variant;\nbegin\n  p := Pt.AsAddress;\nend.");
    kept = point->AsAddress();
    point.reset();
    EXPECT_THROW(CheckBoundMemory(kept, sizeof(float)), EInvalidPointer);
}

// Storage its owner moves: the block the owner keeps now, which the check asks before accepting an address.
struct TBfStorage {
    static inline const void* Start = nullptr;
    static inline size_t Extent = 0;
    static bool Holds(const TObject*, const void* start, size_t& extent)
    {
        if (start != Start)
            return false;
        extent = Extent;
        return true;
    }
};

// A block in moving storage is accepted for what its owner holds there now and refused once the owner keeps its
// storage elsewhere; the refused block no longer hides a block registered around it since.
TEST(BindingRegistry, BlocksInMovingStorageFollowTheirOwner)
{
    TObject owner;
    std::array<uint8_t, 64> memory{};
    TBfStorage::Start = &memory[16];
    TBfStorage::Extent = 16;
    RegisterBoundMemory(&memory[16], 16, &owner, &TBfStorage::Holds);
    EXPECT_EQ(CheckBoundMemory(&memory[20], 12), &memory[20]);
    EXPECT_THROW(CheckBoundMemory(&memory[20], 13), EInvalidPointer);
    // Grown in place: the owner's extent now holds.
    TBfStorage::Extent = 32;
    EXPECT_EQ(CheckBoundMemory(&memory[20], 28), &memory[20]);
    // Moved: refused, though the owner lives.
    TBfStorage::Start = &memory[0];
    EXPECT_THROW(CheckBoundMemory(&memory[16], 1), EInvalidPointer);
    TObject other;
    RegisterBoundMemory(&memory[0], 64, &other);
    RegisterBoundMemory(&memory[16], 16, &owner, &TBfStorage::Holds);
    EXPECT_EQ(CheckBoundMemory(&memory[24], 8), &memory[24]);
    ForgetBoundMemory(&other);
    ForgetBoundMemory(&owner);
    EXPECT_THROW(CheckBoundMemory(&memory[24], 8), EInvalidPointer);
}

// An owner that died, and another object made at its address since: the dead owner's block is not vouched for by
// the newcomer, whether it is of the owner's class or of another.
TEST(BindingRegistry, ABlockGoesWithItsOwnerThoughAnotherObjectTakesItsAddress)
{
    alignas(std::max_align_t) std::array<std::byte, std::max(sizeof(TObject), sizeof(TBfPoint))> place{};
    std::array<uint8_t, 16> memory{};
    for (const bool sameClass : {true, false}) {
        SCOPED_TRACE(sameClass ? "same class" : "another class");
        auto* owner = new (place.data()) TBfPoint;
        RegisterBoundMemory(&memory[0], 16, owner);
        ASSERT_EQ(CheckBoundMemory(&memory[4], 4), &memory[4]);
        owner->~TBfPoint();
        TObject* next = sameClass ? new (place.data()) TBfPoint : new (place.data()) TObject;
        ASSERT_EQ(static_cast<void*>(next), static_cast<void*>(owner));
        EXPECT_THROW(CheckBoundMemory(&memory[4], 4), EInvalidPointer);
        next->~TObject();
    }
}

VX_EVENT_TYPE(TBfKnockEvent, void(TObject* Sender, int32_t& Count))

// Events of every binding form: one published, one in a plain member, one handed to a method.
class TBfBell : public TComponent {
    VX_CLASS(TBfBell, TComponent)
public:
    using TComponent::TComponent;
    static void Publish(TPublisher& p) { p.Property("OnRing", &TBfBell::OnRing); }
    // Calls proc times times, the count going through each call.
    int32_t Repeat(TBfKnockEvent proc, int32_t times)
    {
        int32_t count = 0;
        for (int32_t i = 0; i < times; ++i)
            proc(this, count);
        return count;
    }

    TNotifyEvent OnRing;
    TBfKnockEvent OnKnock;
};

void RegisterBellUnit(TBindingUnit& u)
{
    auto& c = u.Class<TBfBell>();
    c.Method<&TBfBell::Repeat>("function Repeat(Proc: TBfKnockEvent; Times: Integer): Integer;");
    c.Event<&TBfBell::OnKnock>("OnKnock", "TBfKnockEvent");
    c.Property("OnRing");
}

// Event lines: the accessor texts of their event types; a script's routine handed to each form is called back by
// the host with its arguments and var parameters written back, through the registered accessors (a handler of the
// host-call path, not the published one).
TEST(BindingRegistry, EventPropertiesAndParametersCallTheScriptBack)
{
    // Once in the process, as the fixture unit (the definitions outlive a test).
    RunBindingUnit("BindingBell_imp", RegisterBellUnit);
    const std::string dump = DumpBindingUnit("BindingBell_imp");
    for (const char* line : {
             "classes method TBfBell.Repeat \"function Repeat(Proc: TBfKnockEvent; Times: Integer): Integer;\"",
             "classes writer TBfBell._SetOnKnock \"procedure _SetOnKnock(Val:TBfKnockEvent);\"",
             "classes property TBfBell.OnKnock \"TBfKnockEvent\" read write",
             "classes reader TBfBell._GetOnRing \"function _GetOnRing:TNotifyEvent;\"",
             "classes property TBfBell.OnRing \"TNotifyEvent\" read write",
         })
        EXPECT_NE(dump.find(line), std::string::npos) << line;
    TBfBell bell(nullptr);
    THostObjects objects({{"Bell", &bell}});
    const TPascalRun run = RunPascalProgram(
        "procedure Knock(Sender: TObject; var Count: Integer); begin Count := Count + 10; end;\n"
        "procedure Ring(Sender: TObject); begin print 'ring '; end;\n"
        "begin\n  print Bell.Repeat(Knock, 3); print ' '; Bell.OnKnock := Knock; Bell.OnRing := Ring;\nend.",
        nullptr, [&](TKrellBaseScripter& s) {
            int32_t count = 1;
            bell.OnKnock(&bell, count);
            EXPECT_EQ(count, 11);
            bell.OnRing(&bell);
            for (int32_t i = 0; i < KrellEventHandlers(s).Count(); ++i)
                EXPECT_TRUE(KrellEventHandlers(s).GetHandler(i)->HostBound) << i;
            EXPECT_EQ(KrellEventHandlers(s).Count(), 3);
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "30 ring ");
    EXPECT_FALSE(bell.OnKnock.Assigned());
    EXPECT_FALSE(bell.OnRing.Assigned());
}

} // namespace
} // namespace vx
