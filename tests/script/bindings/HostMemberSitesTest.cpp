// A member access that a script repeats at one place answers as a first access would: for another receiver's
// class, for a receiver freed since the last access (by the script or behind its back), for an index out of range
// and for an accessor that raises; numbers cross into the host's types as on a first access.
#include "BindingTestSupport.h"
#include "FreshDefinitions.h"

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "script/core/KrellRegistration.h"
#include "script/scripter/KrellScripter.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// A component that no unit binds and that publishes Tag again, on a field of its own: a script reaches it through
// the published Tag of TComponent's class record, which the binding of TComponent serves.
class TRetagged : public TComponent {
    VX_CLASS(TRetagged, TComponent)
public:
    explicit TRetagged(TComponent* AOwner) : TComponent(AOwner) {}
    static void Publish(TPublisher& p)
    {
        p.Property("Tag", &TRetagged::other);
        p.Property("Drop", &TRetagged::Dropped, &TRetagged::Drop);
    }
    int32_t other = 0;
    // Writing Drop frees the victim.
    TComponent* victim = nullptr;
    int32_t Dropped() const { return victim == nullptr ? 1 : 0; }
    void Drop(int32_t)
    {
        delete victim;
        victim = nullptr;
    }
};

// Bound members of numeric types: a property, an indexed property of Cardinal cells with its index checked, and
// methods (one with an overload). A descendant inherits them all; a sibling class has a Level of its own.
class TSiteCells : public TComponent {
    VX_CLASS(TSiteCells, TComponent)
public:
    using TComponent::TComponent;
    int32_t Level() const { return level_; }
    // A level above 1000 is refused.
    void SetLevel(int32_t v)
    {
        if (v > 1000)
            throw Exception("Level too high");
        level_ = v;
    }
    int32_t Count() const { return 3; }
    uint32_t Cell(int32_t i, int32_t j) const { return cells_[static_cast<size_t>(i)] + static_cast<uint32_t>(j); }
    void SetCell(int32_t i, int32_t j, uint32_t v) { cells_[static_cast<size_t>(i)] = v - static_cast<uint32_t>(j); }
    double Mix(double a, float b, bool negate) const { return negate ? -(a + b) : a + b; }
    int32_t Add(int32_t a) const { return a + level_; }
    int32_t Add(int32_t a, int32_t b) const { return a * b + level_; }
    // Two forms told apart by their argument's kind: an Integer doubles, a Double is quartered.
    int32_t Scaled(int32_t a) const { return a * 2; }
    double Scaled(double a) const { return a / 4; }

private:
    int32_t level_ = 1;
    std::array<uint32_t, 3> cells_{};
};

class TSiteCellsMore : public TSiteCells {
    VX_CLASS(TSiteCellsMore, TSiteCells)
public:
    using TSiteCells::TSiteCells;
};

// A descendant without a class record of its own, which scripts see as a TSiteCells: its members Deeper and Deepen
// are bound to TSiteCells, whose own instances are no receivers of theirs.
class TSiteCellsPlain : public TSiteCells {
public:
    using TSiteCells::TSiteCells;
    int32_t Deeper(int32_t a) const { return a + 100; }
    void Deepen(int32_t a) { deepened_ += a; }

private:
    int32_t deepened_ = 0;
};

std::unique_ptr<TSiteCellsPlain> PlainCells;
TSiteCells* SitePlainCells()
{
    PlainCells = std::make_unique<TSiteCellsPlain>(nullptr);
    return PlainCells.get();
}

class TSiteOther : public TComponent {
    VX_CLASS(TSiteOther, TComponent)
public:
    using TComponent::TComponent;
    int32_t Level() const { return 77; }
    void SetLevel(int32_t) {}
};

// A property whose reader tells the host before it answers: a script handling OnRead may read it again meanwhile.
class TSiteEcho : public TComponent {
    VX_CLASS(TSiteEcho, TComponent)
public:
    using TComponent::TComponent;
    // The number of this read, counted when it starts.
    int32_t Echo()
    {
        const int32_t mine = ++reads_;
        if (OnRead)
            OnRead(this);
        return mine;
    }
    TNotifyEvent OnRead;

private:
    int32_t reads_ = 0;
};

// A reader that answers how the engine lock stands while it runs: ten times the thread's write depth, plus one when
// the lock's word shows a writer, plus two when, after OnRead (which may read again), CurrentSelf is the receiver
// again and the depth is what it was.
class TSiteLockProbe : public TComponent {
    VX_CLASS(TSiteLockProbe, TComponent)
public:
    using TComponent::TComponent;
    int32_t Held()
    {
        const int32_t depth = detail::EngineWriteDepth;
        const bool writer = (detail::EngineLockWord.load() & detail::EngineWriterBit) != 0;
        if (OnRead)
            OnRead(this);
        const bool restored = CurrentSelf() == this && detail::EngineWriteDepth == depth;
        return depth * 10 + (writer ? 1 : 0) + (restored ? 2 : 0);
    }
    TNotifyEvent OnRead;
};

// An Echo of another type, and a reader that refuses the read numbered Refused.
class TSiteHalfEcho : public TComponent {
    VX_CLASS(TSiteHalfEcho, TComponent)
public:
    using TComponent::TComponent;
    double Echo() const { return 0.5; }
    int32_t Guarded()
    {
        if (++reads_ == Refused)
            throw Exception("Guarded read refused");
        return reads_;
    }
    int32_t Refused = 0;

private:
    int32_t reads_ = 0;
};

// A reader of TSiteEcho written against the call record, as a host routine may be written by hand: it answers the
// receiver's Tag before it tells the host (OnRead), and after that makes the answer ten times it plus the Tag of the
// receiver the record holds then.
TSiteEcho* SiteEchoReceiver(const TKrellNativeCall& call)
{
    return static_cast<TSiteEcho*>(call.Self != nullptr ? call.Self : CurrentSelf());
}
void SiteTagTwice(TKrellNativeCall& call)
{
    auto* result = static_cast<int32_t*>(call.Result);
    *result = SiteEchoReceiver(call)->Tag();
    if (TSiteEcho* echo = SiteEchoReceiver(call); echo->OnRead)
        echo->OnRead(echo);
    *result = *result * 10 + SiteEchoReceiver(call)->Tag();
}

// An indexed property whose writer tells the host once it has stored (OnWrite), and refuses the value 40: a script
// handling OnWrite may free the receiver, give its variable another object or write there again before the next
// write.
class TSiteSlots : public TComponent {
    VX_CLASS(TSiteSlots, TComponent)
public:
    using TComponent::TComponent;
    int32_t Count() const { return 6; }
    int32_t Slot(int32_t i, int32_t j) const { return slots_[static_cast<size_t>(i)] + j; }
    void SetSlot(int32_t i, int32_t j, int32_t v)
    {
        if (v == 40)
            throw Exception("Slot refused");
        slots_[static_cast<size_t>(i)] = v - j;
        ++writes_;
        if (OnWrite)
            OnWrite(this);
    }
    int32_t Writes() const { return writes_; }
    TNotifyEvent OnWrite;

private:
    int32_t writes_ = 0;
    std::array<int32_t, 6> slots_{};
};

// A writer of TSiteSlots written against the call record, as a host routine may be written by hand: it tells the host
// (OnWrite) before it reads the indexes and the value from the record, and stores the value at them.
void SiteSlotLate(TKrellNativeCall& call)
{
    auto* slots = static_cast<TSiteSlots*>(call.Self != nullptr ? call.Self : CurrentSelf());
    if (slots->OnWrite)
        slots->OnWrite(slots);
    const auto at = [&](size_t k) { return *static_cast<const int32_t*>(call.Args[k]); };
    slots->SetSlot(at(0), at(1), at(2));
}

// Frees an instance as the host would, leaving the script's wrapper without it.
void SiteFreeBehindTheScript(TObject* instance)
{
    delete instance;
}

// The host keeps an instance a script hands it and later frees it and makes another of its class (which the
// allocator tends to place at the freed address), with no script object going meanwhile.
TObject* KeptBySite = nullptr;
std::unique_ptr<TSiteCells> KeptSuccessor;
void SiteKeep(TObject* instance)
{
    KeptBySite = instance;
}
void SiteReplaceKept()
{
    delete KeptBySite;
    KeptBySite = nullptr;
    KeptSuccessor = std::make_unique<TSiteCells>(nullptr);
}

// The host takes the name N back and gives it to another object (a TSiteOther, Level 77): what the script compiled
// named is gone.
std::unique_ptr<TSiteOther> RenamedOther;
void SiteRenameN()
{
    GlobalDefinitionList->RemoveDef("N", dkObject, nullptr, nullptr);
    RenamedOther = std::make_unique<TSiteOther>(nullptr);
    GlobalDefinitionList->AddObject("N", RenamedOther.get(), nullptr, nullptr);
}

void RegisterSiteCells(TBindingUnit& u)
{
    auto& c = u.Class<TSiteCells>();
    c.Constructor<TComponent*>("constructor Create(AOwner: TComponent);");
    c.Destructor("destructor Destroy; override;");
    c.Property<&TSiteCells::Level, &TSiteCells::SetLevel>("Level", "Integer");
    c.IndexedProperty<&TSiteCells::Cell, &TSiteCells::SetCell, &TSiteCells::Count>(
        "Property Cell[I, J: Integer]:Cardinal; Default;");
    c.Method<&TSiteCells::Mix>("function Mix(A: Double; B: Single; Negate: Boolean): Double;");
    c.Method<static_cast<int32_t (TSiteCells::*)(int32_t) const>(&TSiteCells::Add)>(
        "function Add(A: Integer): Integer; overload;");
    c.Method<static_cast<int32_t (TSiteCells::*)(int32_t, int32_t) const>(&TSiteCells::Add)>(
        "function Add(A, B: Integer): Integer; overload;");
    c.Method<static_cast<int32_t (TSiteCells::*)(int32_t) const>(&TSiteCells::Scaled)>(
        "function Scaled(A: Integer): Integer; overload;");
    c.Method<static_cast<double (TSiteCells::*)(double) const>(&TSiteCells::Scaled)>(
        "function Scaled(A: Double): Double; overload;");
    c.Method<&TSiteCellsPlain::Deeper>("function Deeper(A: Integer): Integer;");
    c.Method<&TSiteCellsPlain::Deepen>("procedure Deepen(A: Integer);");
    u.Class<TSiteCellsMore>().Constructor<TComponent*>("constructor Create(AOwner: TComponent);");
    auto& o = u.Class<TSiteOther>();
    o.Constructor<TComponent*>("constructor Create(AOwner: TComponent);");
    o.Property<&TSiteOther::Level, &TSiteOther::SetLevel>("Level", "Integer");
    auto& echo = u.Class<TSiteEcho>();
    echo.Property<&TSiteEcho::Echo, nullptr>("Echo", "Integer");
    echo.Event<&TSiteEcho::OnRead>("OnRead", "TNotifyEvent");
    auto& probe = u.Class<TSiteLockProbe>();
    probe.Property<&TSiteLockProbe::Held, nullptr>("Held", "Integer");
    probe.Event<&TSiteLockProbe::OnRead>("OnRead", "TNotifyEvent");
    auto& half = u.Class<TSiteHalfEcho>();
    half.Property<&TSiteHalfEcho::Echo, nullptr>("Echo", "Double");
    half.Property<&TSiteHalfEcho::Guarded, nullptr>("Guarded", "Integer");
    auto& slots = u.Class<TSiteSlots>();
    slots.Constructor<TComponent*>("constructor Create(AOwner: TComponent);");
    slots.Destructor("destructor Destroy; override;");
    slots.IndexedProperty<&TSiteSlots::Slot, &TSiteSlots::SetSlot, &TSiteSlots::Count>(
        "Property Slot[I, J: Integer]:Integer; Default;");
    slots.Property<&TSiteSlots::Writes, nullptr>("Writes", "Integer");
    slots.Event<&TSiteSlots::OnWrite>("OnWrite", "TNotifyEvent");
    u.Routine<&SiteFreeBehindTheScript>("procedure SiteFreeBehindTheScript(Instance: TObject);");
    u.Routine<&SiteKeep>("procedure SiteKeep(Instance: TObject);");
    u.Routine<&SitePlainCells>("function SitePlainCells: TSiteCells;");
    u.Routine<&SiteReplaceKept>("procedure SiteReplaceKept;");
    u.Routine<&SiteRenameN>("procedure SiteRenameN;");
}

std::string RunProgram(const std::string& text, std::string& error)
{
    error.clear();
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; }).Printed;
}

TEST(HostMemberSites, ASiteServesEachReceiverByItsOwnClass)
{
    // One read of Height alternates between a bitmap (3 high) and a blank image (256 high, as made), each with its own
    // reader: 3, 3 * 10 + 256, 286 * 10 + 3, 2863 * 10 + 256.
    std::string error;
    const std::string printed = RunProgram("var b: TBitmap32; g: TGLBlankImage; o: TObject; i, s: Integer;\n"
                                           "begin\n"
                                           "  b := TBitmap32.Create; b.SetSize(1, 3);\n"
                                           "  g := TGLBlankImage.Create(nil);\n"
                                           "  s := 0;\n"
                                           "  for i := 1 to 4 do begin\n"
                                           "    if i mod 2 = 1 then o := b else o := g;\n"
                                           "    s := s * 10 + o.Height;\n"
                                           "  end;\n"
                                           "  print s;\n"
                                           "end.",
                                           error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(printed, "28886");
}

TEST(HostMemberSites, AReceiverFreedBetweenAccessesStaysDead)
{
    struct TCase {
        const char* Loop;
        const char* Printed;
        const char* Error;
    };
    const TCase cases[] = {
        // The script frees the bitmap through another variable: the first one still refers to it.
        {"b.Pixel[0, 0] := i; print b.Pixel[0, 0]; if i = 2 then o.Free;", "12", "Incompatible types"},
        {"print b.Pixel[0, 0] + i; if i = 2 then o.Free;", "12", "Incompatible types"},
        {"print o.Height + i; if i = 2 then o.Free;", "34", "Incompatible types"},
        // The image's owner frees it; its wrapper lives on without it.
        {"g.Width := i; print g.Width; if i = 2 then t.Free;", "12", "Incompatible types"},
        {"print g.Width; if i = 2 then t.Free;", "11", "Incompatible types"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Loop);
        std::string error;
        const std::string printed =
            RunProgram(std::string("var b: TBitmap32; o: TObject; t: TGLTexture; g: TGLBlankImage; i: Integer;\n"
                                   "begin\n"
                                   "  b := TBitmap32.Create; b.SetSize(2, 2); o := b;\n"
                                   "  t := TGLTexture.Create(nil); g := TGLBlankImage.Create(t); g.Width := 0;\n"
                                   "  for i := 1 to 3 do begin ") +
                           k.Loop + " end;\nend.",
                       error);
        EXPECT_EQ(printed, k.Printed);
        EXPECT_EQ(error.substr(0, std::string(k.Error).size()), k.Error) << error;
    }
    KeptSuccessor.reset();
}

TEST(HostMemberSites, APublishedPropertySiteFindsThePropertyOfEachReceiversClass)
{
    struct TCase {
        const char* Statement;
        const char* Printed;
    };
    // The statement runs for a plain component, then for a retagged one, then for the plain one again; the program
    // ends printing both Tags; the retagged one keeps the Tag field of TComponent.
    const TCase cases[] = {
        {"print o.Tag;", "2102210"},
        {"o.Tag := o.Tag * 10 + i;", "213102"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Statement);
        TComponent owner(nullptr);
        auto* plain = new TComponent(&owner);
        auto* retagged = new TRetagged(&owner);
        plain->SetTag(2);
        retagged->SetTag(1000);
        retagged->other = 10;
        const THostObjects objects{{"P", plain}, {"R", retagged}};
        std::string error;
        const std::string printed =
            RunProgram(std::string("var o: TComponent; i: Integer;\nbegin\n  for i := 1 to 3 do begin\n"
                                   "    if i = 2 then o := R else o := P;\n    ") +
                           k.Statement + "\n  end;\n  print P.Tag; print R.Tag;\nend.",
                       error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(printed, k.Printed);
        EXPECT_EQ(retagged->Tag(), 1000);
    }
}

TEST(HostMemberSites, APublishedPropertySiteFailsForAReceiverFreedSinceItsLastAccess)
{
    // The host frees V after the second read; the third read fails as a first read of a freed object does.
    TComponent owner(nullptr);
    auto* dropper = new TRetagged(&owner);
    auto* victim = new TRetagged(&owner);
    dropper->victim = victim;
    victim->other = 5;
    const THostObjects objects{{"D", dropper}, {"V", victim}};
    std::string error;
    const std::string printed = RunProgram("var o: TComponent; i: Integer;\nbegin\n  o := V;\n"
                                           "  for i := 1 to 3 do begin print o.Tag + i; if i = 2 then D.Drop := 1; end;\n"
                                           "end.",
                                           error);
    EXPECT_EQ(printed, "67");
    EXPECT_EQ(error.substr(0, 18), "Incompatible types") << error;
}

TEST(HostMemberSites, NumbersCrossIntoBoundMembersAsOnAFirstAccess)
{
    RunBindingUnit("HostMemberSites_imp", RegisterSiteCells);
    struct TCase {
        const char* Statement;
        const char* Printed;
    };
    // Each statement runs three times at one place. Cardinal cells: -1 is 4294967295, a Double rounds half to even,
    // a cell above MaxInt reads back as a float; Single and Boolean positions and a Double result.
    const TCase cases[] = {
        {"c.Cell[i - 1, 1] := i * 1000; print c.Cell[i - 1, 1];", "100020003000"},
        {"c.Cell[1, 0] := -i; print c.Cell[1, 0];", "429496729542949672944294967293"},
        {"c.Cell[0, 0] := i + 0.5; print c.Cell[0, 0];", "224"},
        {"c.Cell[2, 0] := 4294967295 - i; print c.Cell[2, 0];", "429496729442949672934294967292"},
        {"print c.Mix(i, 0.5, i = 2);", "1.5-2.53.5"},
        // 10 + (1 + 10) + (1 * 2 + 10), and so on.
        {"c.Level := i * 10; print c.Level + c.Add(i) + c.Add(i, 2);", "336699"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Statement);
        std::string error;
        const std::string printed =
            RunProgram(std::string("var c: TSiteCells; i: Integer;\nbegin\n  c := TSiteCells.Create(nil);\n"
                                   "  for i := 1 to 3 do begin ") +
                           k.Statement + " end;\n  c.Free;\nend.",
                       error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(printed, k.Printed);
    }
}

TEST(HostMemberSites, ABoundMemberSiteRefusesWhatAFirstAccessRefuses)
{
    RunBindingUnit("HostMemberSites_imp", RegisterSiteCells);
    struct TCase {
        const char* Loop;
        const char* Printed;
        const char* Error;
    };
    // The loop runs for i = 1 to 4 with c a TSiteCells, d a TSiteCellsMore and e a TSiteOther.
    const TCase cases[] = {
        // A descendant's instance and another class's at the same places.
        {"if i mod 2 = 0 then o := d else o := c; o.Cell[0, 0] := i; print o.Cell[0, 0];", "1234", ""},
        {"if i = 3 then o := e else o := c; print o.Level;", "11771", ""},
        {"if i = 3 then o := e else o := c; o.Level := i; print o.Level;", "12774", ""},
        // A member of a descendant that has no class record, reached for an instance of the base class after the
        // descendant's.
        {"if i = 1 then p := SitePlainCells; if i = 3 then p := c; print p.Deeper(i);", "101102", "Incompatible types"},
        {"if i = 1 then p := SitePlainCells; if i = 3 then p := c; p.Deepen(i); print i;", "12", "Incompatible types"},
        // An index out of range, and a writer that raises, each caught; the site goes on serving.
        {"try c.Cell[i - 1, 0] := i; print c.Cell[i - 1, 0]; except on E: Exception do print 'E' + E.Message; end;",
         "123EList index out of bounds (3)", ""},
        {"try c.Level := i * 400; except on E: Exception do print 'E' + E.Message; end; print c.Level;",
         "400800ELevel too high800ELevel too high800", ""},
        // The script frees the receiver; the host frees it behind the script's back.
        {"c.Level := i; print c.Level; if i = 2 then c.Free;", "12", "Incompatible types"},
        {"c.Level := i; print c.Level; if i = 2 then SiteFreeBehindTheScript(c);", "12",
         "Nil object reference in call of "},
        {"print c.Cell[0, 0] + i; if i = 2 then SiteFreeBehindTheScript(c);", "12", "Nil object reference in call of "},
        {"c.Cell[0, 0] := i; print i; if i = 2 then SiteFreeBehindTheScript(c);", "12",
         "Nil object reference in call of "},
        {"if i = 1 then SiteKeep(c); c.Cell[0, 0] := i; print i; if i = 2 then SiteReplaceKept;", "12",
         "Nil object reference in call of "},
        {"if i = 1 then SiteKeep(c); c.Level := i; print c.Level; if i = 2 then SiteReplaceKept;", "12",
         "Nil object reference in call of "},
        {"if i = 1 then SiteKeep(c); print c.Cell[0, 0] + i; if i = 2 then SiteReplaceKept;", "12",
         "Nil object reference in call of "},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Loop);
        std::string error;
        const std::string printed = RunProgram(
            std::string("var c, p: TSiteCells; d: TSiteCellsMore; e: TSiteOther; o: TObject; i: Integer;\nbegin\n"
                        "  c := TSiteCells.Create(nil); d := TSiteCellsMore.Create(nil); e := TSiteOther.Create(nil);\n"
                        "  for i := 1 to 4 do begin ") +
                k.Loop + " end;\nend.",
            error);
        EXPECT_EQ(printed, k.Printed);
        EXPECT_EQ(error.substr(0, std::string(k.Error).size()), k.Error) << error;
    }
    PlainCells.reset();
}

// An indexed write repeated at one place (in Put, for k = 1 to 6) answers as a first write would, whatever the
// writer's OnWrite handler or the loop did to the receiver in between, once the place has written a few times: s and
// u start as two receivers, o as s.
TEST(HostMemberSites, AnIndexedWriteRepeatedAtOnePlaceAnswersAsAFirstWrite)
{
    RunBindingUnit("HostMemberSites_imp", RegisterSiteCells);
    static const bool registered = [] {
        const int32_t slots = RegisterClassType(TSiteSlots::StaticClass());
        TKrellNativeRoutine writer;
        writer.Thunk = &SiteSlotLate;
        writer.Signature.ParamTypes = {typeINTEGER, typeINTEGER, typeINTEGER};
        writer.Signature.ParamShapes = {0, 0, 0};
        writer.Signature.ByRef = {0, 0, 0};
        writer.Signature.IsMethod = true;
        return RegisterProperty(slots, nullptr,
                                RegisterFakeMethod(slots, "Procedure __SetLat(I, J: Integer; Val: Integer);", writer),
                                "Property Late[I, J: Integer]:Integer;") != nullptr;
    }();
    ASSERT_TRUE(registered);
    struct TCase {
        const char* Handler;
        const char* Loop;
        const char* Printed;
        const char* Error;
    };
    const TCase cases[] = {
        // The handler frees the receiver, gives the variable the other one, or a new one made where the freed one was.
        {"if k = 4 then s.Free;", "Put(k);", "1234", "Incompatible types"},
        {"if k = 4 then s := u;", "Put(k);", "123456|2-2", ""},
        {"if k = 4 then begin s.Free; s := TSiteSlots.Create(nil); end;", "Put(k);", "123456|2-0", ""},
        // The host frees the receiver behind the script's back, or frees it and makes another of its class.
        {"", "Put(k); if k = 4 then SiteFreeBehindTheScript(s);", "1234", "Nil object reference in call of "},
        {"", "if k = 1 then SiteKeep(s); Put(k); if k = 4 then SiteReplaceKept;", "1234",
         "Nil object reference in call of "},
        // The handler writes again at the same place while the outer write is under way, through the generated
        // writer and through one that reads the record after the handler has run.
        {"if (k = 4) and (depth = 0) then begin depth := 1; Put(k + 1); depth := 0; end;", "Put(k);", "1235456|7-0",
         ""},
        {"if (k = 4) and (depth = 0) then begin depth := 1; PutLate(k + 1); depth := 0; end;",
         "PutLate(k); print s.Slot[k - 1, 0];", "11223355445566|8-0", ""},
        // Another class's object in the variable written through.
        {"", "if k = 4 then o := TSiteOther.Create(nil); o.Slot[k - 1, 0] := k; print k;", "123",
         "Cannot write read-only property Slot"},
        // An index of another type, an index out of range and a value the writer refuses, the last two caught.
        {"", "if k = 4 then v := '2' else v := k - 1; s.Slot[v, 0] := k; print s.Slot[v, 0];", "123456|6-0", ""},
        {"", "try Put(k + 1); except on E: Exception do print 'E' + E.Message; end;",
         "23456EList index out of bounds (6)|5-0", ""},
        {"", "try s.Slot[k - 1, 0] := k * 10; print k; except on E: Exception do print 'E' + E.Message; end;",
         "123ESlot refused56|5-0", ""},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Loop);
        std::string error;
        const std::string printed =
            RunProgram(std::string("var s, u: TSiteSlots; o: TObject; v: Variant; k, depth: Integer;\n"
                                   "procedure Written(Sender: TObject);\nbegin\n  ") +
                           k.Handler +
                           "\nend;\nprocedure Put(k: Integer);\nbegin\n  s.Slot[k - 1, 0] := k; print k;\nend;\n"
                           "procedure PutLate(k: Integer);\nbegin\n  s.Late[k - 1, 0] := k; print k;\nend;\n"
                           "begin\n  s := TSiteSlots.Create(nil); u := TSiteSlots.Create(nil); o := s;\n"
                           "  s.OnWrite := Written; u.OnWrite := Written;\n  for k := 1 to 6 do begin " +
                           k.Loop + " end;\n  print '|' + IntToStr(s.Writes) + '-' + IntToStr(u.Writes);\nend.",
                       error);
        EXPECT_EQ(printed, k.Printed);
        EXPECT_EQ(error.substr(0, std::string(k.Error).size()), k.Error) << error;
    }
    KeptSuccessor.reset();
}

// A named object's indexed write repeated at one place reaches the object the name holds at each write: after the
// script gives the name another object, and after the host takes the name back and gives it to another object.
TEST(HostMemberSites, ANamedObjectsIndexedWriteReachesTheObjectTheNameHoldsNow)
{
    RunBindingUnit("HostMemberSites_imp", RegisterSiteCells);
    struct TCase {
        const char* Switch;
        const char* Printed;
        const char* Error;
        uint32_t First;
        uint32_t Second;
    };
    const TCase cases[] = {
        {"N := M;", "123456", "", 3, 6},
        {"SiteRenameN;", "123", "Error in TDefinitionList.GetRecordBy", 3, 0},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Switch);
        TSiteCells first(nullptr);
        TSiteCells second(nullptr);
        std::string error;
        std::string printed;
        {
            const THostObjects objects{{"N", &first}, {"M", &second}};
            printed = RunProgram(std::string("var i: Integer;\nbegin\n  for i := 1 to 6 do begin if i = 4 then ") +
                                     k.Switch + " N.Cell[0, 0] := i; print i; end;\nend.",
                                 error);
        }
        EXPECT_EQ(printed, k.Printed);
        EXPECT_EQ(error.substr(0, std::string(k.Error).size()), k.Error) << error;
        EXPECT_EQ(first.Cell(0, 0), k.First);
        EXPECT_EQ(second.Cell(0, 0), k.Second);
    }
    RenamedOther.reset();
}

// A named object's property read that its own reader reaches again, two deep, while the outer read is under way:
// each read answers its own number (the outer reads 1 and 4, the inner ones after them).
TEST(HostMemberSites, ANamedObjectsReadReachedAgainFromItsReaderAnswersItsOwnValue)
{
    RunBindingUnit("HostMemberSites_imp", RegisterSiteCells);
    TSiteEcho echo(nullptr);
    const THostObjects objects{{"E", &echo}};
    std::string error;
    const std::string printed =
        RunProgram("var depth, i: Integer;\n"
                   "function ReadIt: Integer; begin Result := E.Echo; end;\n"
                   "procedure Again(Sender: TObject);\nbegin\n"
                   "  if depth < 2 then begin depth := depth + 1; print ReadIt; depth := depth - 1; end;\nend;\n"
                   "begin\n  E.OnRead := Again;\n  for i := 1 to 2 do print ReadIt;\n  E.OnRead := nil;\nend.",
                   error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(printed, "321654");
}

// A named object's reads hold the engine lock for the reader, CurrentSelf its receiver: a read its reader reaches
// again holds it one deeper and gives the outer read its receiver back. Once the run ends, after reads that raised
// too, the lock is free and the thread holds none of it.
TEST(HostMemberSites, ANamedObjectsReadsHoldTheEngineLockOnlyWhileTheyRun)
{
    RunBindingUnit("HostMemberSites_imp", RegisterSiteCells);
    TSiteLockProbe probe(nullptr);
    TSiteHalfEcho half(nullptr);
    half.Refused = 2;
    const THostObjects objects{{"P", &probe}, {"H", &half}};
    std::string error;
    const std::string printed =
        RunProgram("var depth, i: Integer;\n"
                   "procedure Again(Sender: TObject);\nbegin\n"
                   "  if depth < 1 then begin depth := depth + 1; print P.Held; depth := depth - 1; end;\nend;\n"
                   "begin\n  for i := 1 to 3 do print P.Held;\n  P.OnRead := Again;\n"
                   "  for i := 1 to 3 do print P.Held;\n  P.OnRead := nil;\n"
                   "  for i := 1 to 3 do try print H.Guarded; except print 'x'; end;\nend.",
                   error);
    // Three reads alone, three reached again from the reader (the inner read printed first), three of which one raises.
    EXPECT_EQ(printed, "131313231323132313"
                       "1x3");
    // The refused read was caught; the error object keeps its message.
    EXPECT_EQ(error, "Guarded read refused");
    EXPECT_EQ(detail::EngineLockWord.load(), 0u);
    EXPECT_EQ(detail::EngineWriteDepth, 0);
    EXPECT_EQ(CurrentSelf(), nullptr);
}

// The same for a host object the host names: its reads are served at once while it lives, and fail as a first read
// fails once it has gone.
TEST(HostMemberSites, ANamedObjectsPropertyReadAnswersAsAFirstRead)
{
    RunBindingUnit("HostMemberSites_imp", RegisterSiteCells);
    struct TCase {
        const char* Loop;
        const char* Printed;
        const char* Error;
        bool Frees;
    };
    // The loop runs for i = 1 to 3 with N a TSiteCells of Level 1.
    const TCase cases[] = {
        // Each read sees what the write before it left: 1, 12, 123.
        {"s := s * 10 + N.Level; N.Level := i + 1; print s; print ' ';", "1 12 123 ", "", false},
        // Two reads of one statement, each a site of its own.
        {"print N.Level * 10 + N.Level + i;", "121314", "", false},
        // Freed behind the script's back, after two reads and before any.
        {"print N.Level + i; if i = 2 then SiteFreeBehindTheScript(N);", "23", "Nil object reference in call of ",
         true},
        {"if i = 1 then SiteFreeBehindTheScript(N); print N.Level + i;", "", "Nil object reference in call of ", true},
        // Freed and another of its class made, likely at its address.
        {"if i = 1 then SiteKeep(N); print N.Level + i; if i = 2 then SiteReplaceKept;", "23",
         "Nil object reference in call of ", true},
        // The name given to another object after two reads: the third finds no object where the first two found N.
        {"print N.Level + i; if i = 2 then SiteRenameN;", "23", "Error in TDefinitionList.GetRecordByIndex", false},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Loop);
        auto named = std::make_unique<TSiteCells>(nullptr);
        std::string error, printed;
        {
            const THostObjects objects{{"N", named.get()}};
            if (k.Frees)
                (void)named.release();
            printed = RunProgram(std::string("var i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 3 do begin ") +
                                     k.Loop + " end;\nend.",
                                 error);
        }
        EXPECT_EQ(printed, k.Printed);
        EXPECT_EQ(error.substr(0, std::string(k.Error).size()), k.Error) << error;
        if (std::string(k.Error).empty()) {
            EXPECT_EQ(error, "");
        }
    }
    KeptSuccessor.reset();
    RenamedOther.reset();
}

// A named object's read reached again from its reader while the script gives the name another object, whose
// property of that name is a Double: the outer read still answers its own Integer, first, at the site and once the
// site serves it at once.
TEST(HostMemberSites, ANamedObjectsReadKeepsItsTypeWhenItsReaderReadsAnotherClassThere)
{
    RunBindingUnit("HostMemberSites_imp", RegisterSiteCells);
    for (const char* at : {"1", "2", "3"}) {
        SCOPED_TRACE(at);
        TSiteEcho echo(nullptr);
        TSiteHalfEcho half(nullptr);
        const THostObjects objects{{"E", &echo}, {"H", &half}};
        std::string error;
        const std::string printed = RunProgram(
            std::string("var i, depth: Integer; o: TObject;\n"
                        "function ReadIt: Variant; begin Result := E.Echo; end;\n"
                        "procedure Again(Sender: TObject);\nvar x: Variant;\nbegin\n"
                        "  if (depth = 0) and (i = ") +
                at +
                ") then begin\n"
                "    depth := 1; o := E; E := H; x := ReadIt; x := ReadIt; print x; print ' '; E := o; depth := 0;\n"
                "  end;\nend;\n"
                "begin\n  E.OnRead := Again;\n  for i := 1 to 4 do begin print ReadIt; print ' '; end;\n"
                "  E.OnRead := nil;\nend.",
            error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(printed, std::string("1 2 3 4 ").insert(static_cast<size_t>(at[0] - '1') * 2, "0.5 "));
    }
}

// A named object's reads after the script gives the name another object, of N's class or another: the site that served
// N's reads is filled again for M, and the reads it serves then answer M's Level.
TEST(HostMemberSites, ANamedObjectsReadsAnswerForTheObjectTheNameHoldsNow)
{
    RunBindingUnit("HostMemberSites_imp", RegisterSiteCells);
    auto cells = std::make_unique<TSiteCells>(nullptr);
    auto other = std::make_unique<TSiteOther>(nullptr);
    TSiteCells later(nullptr);
    later.SetLevel(5);
    struct TCase {
        TComponent* Named;
        const char* Printed;
    };
    const TCase cases[] = {{cells.get(), "1 1 1 1 5 5 5 5 "}, {other.get(), "77 77 77 77 5 5 5 5 "}};
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Printed);
        const THostObjects objects{{"N", k.Named}, {"M", &later}};
        std::string error;
        const std::string printed =
            RunProgram("var i: Integer;\nbegin\n"
                       "  for i := 1 to 8 do begin if i = 5 then N := M; print N.Level; print ' '; end;\nend.",
                       error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(printed, k.Printed);
    }
}

// A read that the reader reaches again while the outer read, one the site serves, is under way: for the same object,
// and for another the script gives the name meanwhile. The reader goes on using its call record after its OnRead, so
// the outer read (the fifth) answers its own Tag twice, 11, as the inner reads answer theirs.
TEST(HostMemberSites, ANamedObjectsReadKeepsItsCallRecordWhileItsReaderReadsThereAgain)
{
    RunBindingUnit("HostMemberSites_imp", RegisterSiteCells);
    static const bool registered = [] {
        const int32_t echo = RegisterClassType(TSiteEcho::StaticClass());
        TKrellNativeRoutine reader;
        reader.Thunk = &SiteTagTwice;
        reader.Signature.ResultType = typeINTEGER;
        reader.Signature.IsMethod = true;
        return RegisterPropertyByName(echo, RegisterFakeMethod(echo, "function _GetTagTwice:Integer;", reader), nullptr,
                                      "TagTwice", "Integer") != nullptr;
    }();
    ASSERT_TRUE(registered);
    struct TCase {
        const char* Before;
        const char* After;
        const char* Printed;
    };
    const TCase cases[] = {
        {"", "", "11 11 11 11 11 11 11 "},
        {"o := E; E := F;", "E := o;", "11 11 11 11 22 11 11 "},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Before);
        TSiteEcho echo(nullptr);
        TSiteEcho second(nullptr);
        echo.SetTag(1);
        second.SetTag(2);
        const THostObjects objects{{"E", &echo}, {"F", &second}};
        std::string error;
        const std::string printed =
            RunProgram(std::string("var i, depth: Integer; o: TObject;\n"
                                   "function ReadIt: Integer; begin Result := E.TagTwice; end;\n"
                                   "procedure Again(Sender: TObject);\nvar x: Integer;\nbegin\n"
                                   "  if (depth = 0) and (i = 5) then begin\n    depth := 1; ") +
                           k.Before + " x := ReadIt; x := ReadIt; print x; print ' '; " + k.After +
                           " depth := 0;\n  end;\nend;\n"
                           "begin\n  E.OnRead := Again;\n  for i := 1 to 6 do begin print ReadIt; print ' '; end;\n"
                           "  E.OnRead := nil;\nend.",
                       error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(printed, k.Printed);
    }
}

// A named object's reader that raises at its first, second or third read: the same failure, at the same line,
// whether the site has served the read before or not.
TEST(HostMemberSites, ANamedObjectsReaderThatRaisesFailsAsAtAFirstRead)
{
    RunBindingUnit("HostMemberSites_imp", RegisterSiteCells);
    for (int32_t refused : {1, 2, 3}) {
        SCOPED_TRACE(refused);
        TSiteHalfEcho g(nullptr);
        g.Refused = refused;
        const THostObjects objects{{"G", &g}};
        const TPascalRun run =
            RunPascalProgram("var i: Integer;\nbegin\n  for i := 1 to 3 do begin\n    print G.Guarded;\n  end;\nend.");
        EXPECT_EQ(run.Error, "Guarded read refused @4");
        EXPECT_EQ(run.Printed, std::string("12").substr(0, static_cast<size_t>(refused - 1)));
    }
}

TEST(HostMemberSitesOverloads, ASiteTakesEachArgumentKindToItsOwnForm)
{
    RunBindingUnit("HostMemberSites_imp", RegisterSiteCells);
    // One call of Scaled gets, in turn, Integers, Doubles and a Boolean through a Variant: an Integer is doubled, a
    // Double quartered; a Boolean fits neither form better, so the later (Double) form takes it, as the number -1.
    struct TCase {
        const char* Values;
        const char* Printed;
    };
    const TCase cases[] = {
        {"3, 2.5, 4, 0.5", "6 0.625 8 0.125 "},
        {"2.5, 3, 0.5, 4", "0.625 6 0.125 8 "},
        {"7, 7, 2.5, 2.5, 7", "14 14 0.625 0.625 14 "},
        {"1, True, 1", "2 -0.25 2 "},
        {"True, 1, True", "-0.25 2 -0.25 "},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Values);
        std::string error;
        const std::string printed =
            RunProgram(std::string("var c: TSiteCells; v: Variant; a: array of Variant; i: Integer;\nbegin\n"
                                   "  c := TSiteCells.Create(nil); a := [") +
                           k.Values +
                           "];\n"
                           "  for i := 0 to Length(a) - 1 do begin v := a[i]; print c.Scaled(v); print ' '; end;\n"
                           "  c.Free;\nend.",
                       error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(printed, k.Printed);
    }
}

// A receiver whose Scaled forms a later unit adds to: Tripled is bound as another Integer form.
class TSiteScaler : public TObject {
    VX_CLASS(TSiteScaler, TObject)
public:
    int32_t Doubled(int32_t a) const { return a * 2; }
    double Quartered(double a) const { return a / 4; }
    int32_t Tripled(int32_t a) const { return a * 3; }
};

TEST(HostMemberSitesOverloads, AFormRegisteredLaterIsChosenAtTheNextCall)
{
    // The same compiled program runs before and after a unit registers another Scaled for an Integer: among equal
    // forms the last registered is chosen, also at a site that has chosen before. The Double form stays the Double's.
    TFreshDefinitions fresh;
    TBindingUnit first("scaler");
    auto& c = first.Class<TSiteScaler>();
    c.Method<&TSiteScaler::Doubled>("function Scaled(A: Integer): Integer; overload;");
    c.Method<&TSiteScaler::Quartered>("function Scaled(A: Double): Double; overload;");
    first.Register();
    TSiteScaler scaler;
    GlobalDefinitionList->AddObject("S", &scaler, nullptr, nullptr);
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed += s; };
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1",
                      "var i: Integer; d: Double;\nbegin\n  d := 2;\n"
                      "  for i := 1 to 2 do begin print S.Scaled(i); print ' '; print S.Scaled(d); print ' '; end;\n"
                      "end.");
    ASSERT_TRUE(scripter->Compile(false)) << scripter->GetErrorDescription();
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "2 0.5 4 0.5 ");
    TBindingUnit later("scaler later");
    later.Class<TSiteScaler>().Method<&TSiteScaler::Tripled>("function Scaled(A: Integer): Integer; overload;");
    later.Register();
    printed.clear();
    scripter->Run(0, "", 0);
    EXPECT_FALSE(scripter->IsError()) << scripter->GetErrorDescription();
    EXPECT_EQ(printed, "3 0.5 6 0.5 ");
}

} // namespace
} // namespace vx
