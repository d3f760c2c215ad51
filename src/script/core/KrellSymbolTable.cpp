/*
 * Keeps the rows of the script symbol table and the Variant slots their Addr pointers lead to,
 * while negative ids are passed on to the global host definitions. Compiling or loading appends
 * rows, BuildLocalChain links the locals of each routine through Next, and AllocateFrames then
 * lays out link-time frames and decides which temporaries the activations may share. At run time
 * PushActivation points the locals' rows at fresh slots and PopFrame points them back, so code
 * finds a local through its row at every call depth. The frame layouts are cached and count as
 * stale once chainGeneration_ has moved on, which is why changes to chains or to the area raise
 * it. The indexes for names and constants are filled lazily and may hold outdated ids, so look-ups
 * check each row again.
 */
#include "script/core/KrellSymbolTable.h"

#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>
#include <utility>

namespace vx {

namespace {

// Limits on compiled symbol parts, far above what a module can need.
constexpr int64_t MaxLoadedEntries = 4'000'000;
constexpr int64_t MaxLoadedLocals = 1'000'000;

// The text is cut to width first, which keeps the unsigned subtraction from wrapping. With width
// 5, "abc" becomes two blanks and "abc", and "abcdefg" becomes "abcde".
std::string PadLeft(const std::string& s, size_t width)
{
    std::string r = s.substr(0, width);
    return std::string(width - r.size(), ' ') + r;
}

// The width is a minimum: a longer number is printed whole and pushes the rest of its dump line to
// the right.
std::string Num(int64_t v, int width)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*lld", width, static_cast<long long>(v));
    return buf;
}

bool SameVariantValue(const Variant& a, const Variant& b)
{
    // Values of different variant types are different constants even when they compare equal, so
    // Integer 1 and Double 1.0 keep separate rows. A comparison that raises counts as unequal.
    if (a.VType != b.VType)
        return false;
    try {
        return VarCompare(a, b) == 0;
    } catch (const Exception&) {
        return false;
    }
}

// The index key of a constant's value; empty for values that are found by a scan. Equal values of one variant
// type have one key.
std::string ConstKey(const Variant& v)
{
    // The leading letter keeps the types apart: the text "5" gives "s5", Integer 5 gives "i5" and
    // Int64 5 gives "l5".
    switch (v.VType) {
    case varString:
        return "s" + *v.VString;
    case varInteger:
        return "i" + std::to_string(v.VInteger);
    case varInt64:
        return "l" + std::to_string(v.VInt64);
    case varBoolean:
        return v.VBoolean != 0 ? "bt" : "bf";
    case varDouble: {
        // Positive and negative zero compare equal but have different bits, so both get this one
        // key. Other Doubles are keyed by their exact bits, which loses no digits.
        if (v.VDouble == 0)
            return "d0";
        uint64_t bits = 0;
        std::memcpy(&bits, &v.VDouble, sizeof bits);
        return "d" + std::to_string(bits);
    }
    default:
        return {};
    }
}

} // namespace

// ---- look-up indexes --------------------------------------------------------------------------------------------

void TKrellSymbolTable::IndexName(int32_t id) const
{
    const TKrellSymbolRec& r = records_[static_cast<size_t>(id)];
    // Rows without a name are left out of the index. A row that was renamed or moved to another
    // level is added under its new key and also stays in its old bucket.
    if (r.Name == 0)
        return;
    AddToBucket(byUpperName_[UpperCaseName(GetNameList()[r.Name])][r.Level], id);
}

// Only the last element is tested for a repeat, so an id can occur twice in one bucket; it then
// has two entries in bucketsOf_ as well. Since the bucket's address is stored, the maps must keep
// their vectors in place while they grow.
void TKrellSymbolTable::AddToBucket(std::vector<int32_t>& ids, int32_t id) const
{
    if (!ids.empty() && ids.back() == id)
        return;
    ids.push_back(id);
    if (bucketsOf_.size() <= static_cast<size_t>(id))
        bucketsOf_.resize(static_cast<size_t>(id) + 1);
    bucketsOf_[static_cast<size_t>(id)].push_back(&ids);
}

// An id counts once for each bucket entry it has, so a constant indexed by name and by value
// counts twice.
int64_t TKrellSymbolTable::IndexedIdCount() const
{
    int64_t count = 0;
    for (const auto& buckets : bucketsOf_)
        count += static_cast<int64_t>(buckets.size());
    return count;
}

// Takes the ids above card out of their buckets, newest first. Each stored bucket pointer removes
// one occurrence, which matches the way AddToBucket recorded them. Without this step a new row
// that reuses an id would be found under the old row's name or value.
void TKrellSymbolTable::ForgetIndexedAbove(int32_t card) const
{
    card = std::max(card, 0);
    for (int32_t id = std::min<int32_t>(indexedCard_, static_cast<int32_t>(bucketsOf_.size()) - 1); id > card; --id) {
        for (std::vector<int32_t>* ids : bucketsOf_[static_cast<size_t>(id)]) {
            // The dropped ids are the newest, so each sits at or near the end of its bucket.
            const auto it = std::find(ids->rbegin(), ids->rend(), id);
            // A reverse iterator's base() is the element behind the one it refers to, so it is
            // advanced by one to erase the found id itself.
            if (it != ids->rend())
                ids->erase(std::next(it).base());
        }
        bucketsOf_[static_cast<size_t>(id)].clear();
    }
    if (indexedCard_ > card)
        indexedCard_ = card;
}

void TKrellSymbolTable::IndexEntry(int32_t id) const
{
    const TKrellSymbolRec& r = records_[static_cast<size_t>(id)];
    IndexName(id);
    // Constants go into the value index too. This reads the value through Addr, so a constant must
    // have its kind and value before its row is first indexed.
    if (r.Knd == KindCONST && r.Addr != nullptr) {
        const std::string key = ConstKey(*r.Addr);
        if (!key.empty()) {
            AddToBucket(constsByValue_[key], id);
        }
    }
}

// Brings the indexes in step with Card just before a look-up. With indexedCard_ 40 and Card 43 it
// indexes rows 41, 42 and 43; when Card has dropped below indexedCard_, the surplus ids are
// forgotten first.
void TKrellSymbolTable::CatchUpIndexes() const
{
    if (indexedCard_ > Card)
        ForgetIndexedAbove(Card);
    while (indexedCard_ < Card)
        IndexEntry(++indexedCard_);
}

// A row that is not indexed yet needs nothing here, as CatchUpIndexes will see its new name.
void TKrellSymbolTable::NameChanged(int32_t id)
{
    if (id >= 1 && id <= indexedCard_)
        IndexEntry(id);
}

// Returns the lowest matching row from first on, or 0. With typed set, rows of type 0 or below do
// not count. Values without a key, such as a Byte or Null, are compared with every row in turn.
int32_t TKrellSymbolTable::FindIndexedConst(const Variant& value, int32_t first, bool typed) const
{
    const std::string key = ConstKey(value);
    if (key.empty()) {
        for (int32_t id = first; id <= Card; ++id) {
            const TKrellSymbolRec& r = Rec(id);
            if (r.Knd == KindCONST && (!typed || r.Type > 0) && r.Addr != nullptr && SameVariantValue(*r.Addr, value))
                return id;
        }
        return 0;
    }
    CatchUpIndexes();
    const auto it = constsByValue_.find(key);
    if (it == constsByValue_.end())
        return 0;
    int32_t best = 0;
    // A bucket need not be in id order, because re-indexing can append an old row after newer
    // ones; hence the smallest match is tracked. The kind and value are tested again, since the
    // row may have changed after it was indexed.
    for (int32_t id : it->second) {
        if (id < first || id > Card || (best != 0 && id >= best))
            continue;
        const TKrellSymbolRec& r = records_[static_cast<size_t>(id)];
        if (r.Knd == KindCONST && (!typed || r.Type > 0) && r.Addr != nullptr && SameVariantValue(*r.Addr, value))
            best = id;
    }
    return best;
}

// ---- value slots ------------------------------------------------------------------------------------------------

TKrellValueSlots::TKrellValueSlots(size_t count) : data_(static_cast<Variant*>(std::calloc(count, sizeof(Variant))))
{
    // calloc may return null for zero slots, which is no failure. The zeroed memory serves
    // directly as empty Variants, so no constructor runs over the area.
    if (data_ == nullptr && count > 0)
        throw std::bad_alloc();
}

TKrellValueSlots::~TKrellValueSlots()
{
    Release();
}

// The source is left with no data and a used count of 0, so its destructor has nothing to release.
TKrellValueSlots::TKrellValueSlots(TKrellValueSlots&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), used_(std::exchange(other.used_, 0))
{}

TKrellValueSlots& TKrellValueSlots::operator=(TKrellValueSlots&& other) noexcept
{
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        used_ = std::exchange(other.used_, 0);
    }
    return *this;
}

// Only the first used_ slots are cleared, as calloc memory knows nothing of the Variants in it. A
// slot that was written without a Touch to raise that mark would not give back the text or array
// it owns.
void TKrellValueSlots::Release()
{
    for (size_t i = 0; i < used_; ++i)
        data_[i].Clear();
    std::free(data_);
    data_ = nullptr;
    used_ = 0;
}

// ---- creation --------------------------------------------------------------------------------------------------

TKrellSymbolTable::TKrellSymbolTable(TKrellEngineCore* engineCore) : EngineCore(engineCore)
{
    // The area and the rows must exist before the first AppendVar. The order of the appends below
    // fixes the ids of the built-in rows, and LoadFromStream leaves stored ids up to
    // NonameNamespace unmoved, so compiled parts depend on this order.
    areaSize_ = InitialAreaSize;
    area_ = TKrellValueSlots(static_cast<size_t>(areaSize_ / SlotSize));
    records_.resize(46);

    // The row of type 0 gets no slot of its own and points at the shared undefined value; the
    // other type rows each have one.
    for (int32_t t = 0; t < KrellBaseTypeCount; ++t) {
        const int32_t id = AppendVar(Unassigned, t > 0);
        SetName(id, KrellTypes().Name(t));
        SetKind(id, KindTYPE);
    }
    const char* markers[] = {"_maAny_", "_maMyBase_", "_maMyClass_"};
    // noReuse gives every marker a row of its own, even where a constant of the same value exists.
    // AddConst first names the row by its value, and the marker name then replaces that.
    for (int8_t i = 0; i < 3; ++i)
        SetName(AddConst(Variant::FromShortInt(i), true), markers[i]);
    TrueId = AppendVar(Variant(true), true);
    SetName(TrueId, "true");
    FalseId = AppendVar(Variant(false), true);
    SetName(FalseId, "false");
    AnonymousResultId = AppendVar(Unassigned, true);
    NonameNamespaceId = AppendVar(Unassigned, true);
    SetName(NonameNamespaceId, "NonameNamespace");
    SetKind(NonameNamespaceId, KindTYPE);
    // These two marks divide the built-in part from what is added later: RestoreState starts
    // clearing at CreateCard, and Reset returns the slot bound to InitialMemBoundVar.
    CreateCard = Card;
    InitialMemBoundVar = MemBoundVar;
}

TKrellSymbolTable::~TKrellSymbolTable()
{
    CutBack(0);
}

// Keeps about ten spare rows beyond Card. Growing can move all rows in memory, so a reference from
// Rec() must not be held across a call that appends.
void TKrellSymbolTable::CheckCapacity()
{
    if (static_cast<int64_t>(records_.size()) < static_cast<int64_t>(Card) + 10)
        records_.resize(static_cast<size_t>(Card) + 64);
}

// Ids above n leave the indexes at once, before new rows can reuse them. IncCard needs no such
// step, since the indexes catch up with new rows by themselves.
void TKrellSymbolTable::SetCard(int32_t n)
{
    Card = n;
    ForgetIndexedAbove(n);
    CheckCapacity();
}

void TKrellSymbolTable::IncCard()
{
    ++Card;
    CheckCapacity();
}

void TKrellSymbolTable::EnsureCapacity(int32_t n)
{
    if (n < static_cast<int32_t>(records_.size()))
        return;
    records_.resize(static_cast<size_t>(n) + 64);
    // Every row above Card is blanked, not only the added ones. A caller that fills rows before
    // raising Card has to do so after this call.
    for (size_t i = static_cast<size_t>(Card + 1); i < records_.size(); ++i)
        records_[i] = TKrellSymbolRec{};
    ++chainGeneration_;
}

// ---- value area -------------------------------------------------------------------------------------------------

Variant* TKrellSymbolTable::TakeSlot()
{
    // This comes first because it may replace the whole area; a slot address taken earlier would
    // point into freed memory.
    EnsureValueSpace();
    Variant* slot = &area_[static_cast<size_t>(MemBoundVar / SlotSize)];
    // The slot may still hold what a popped frame or dropped row left there.
    slot->Clear();
    MemBoundVar += SlotSize;
    area_.Touch(static_cast<size_t>(MemBoundVar / SlotSize));
    return slot;
}

// Growth moves all values to new addresses, so a caller that set FixedArea gets an error instead
// of pointers that no longer hold.
void TKrellSymbolTable::EnsureValueSpace()
{
    if (areaSize_ - AreaReserve < MemBoundVar) {
        if (FixedArea)
            throw TKrellScriptFailure("Stack overflow");
        SetValueAreaSize(areaSize_ + AreaGrowth);
    }
}

// Enlarges the area and moves the value of each row into it, packed in id order; the size is
// rounded down to whole slots and a smaller size is ignored. Addresses into the old area are
// invalid afterwards, so only the rows' Addr fields may be relied on.
void TKrellSymbolTable::SetValueAreaSize(int64_t bytes)
{
    bytes -= bytes % SlotSize;
    if (bytes <= areaSize_)
        return;
    TKrellValueSlots area(static_cast<size_t>(bytes / SlotSize));
    int64_t handed = 0;
    for (int32_t id = 1; id <= Card; ++id) {
        TKrellSymbolRec& r = Rec(id);
        // Rows on the shared undefined value and rows whose address belongs to the engine's
        // parameters keep it: those slots lie outside this area.
        if (r.Addr == nullptr || r.Addr == KrellUndefinedValue() || EngineCore->Params.HasValuePtr(r.Addr))
            continue;
        Variant v = std::move(*r.Addr);
        r.Addr = &area[static_cast<size_t>(handed / SlotSize)];
        handed += SlotSize;
        // An Empty or Null value is not stored, and its new slot stays zeroed.
        if (v.VType != varEmpty && v.VType != varNull)
            *r.Addr = std::move(v);
    }
    // The bound does not fall even when packing needed fewer slots: with 30 slots handed out and
    // the bound at slot 50 it stays at 50.
    MemBoundVar = std::max(MemBoundVar, handed);
    area.Touch(static_cast<size_t>(std::max(MemBoundVar, handed) / SlotSize));
    area_ = std::move(area);
    areaSize_ = bytes;
    // The layouts hold where the frames made at link time are.
    ++chainGeneration_;
}

// Covers only slots below the current bound. IsInValueArea accepts the unused rest of the area as
// well, which matters for rows whose slots were already given back.
bool TKrellSymbolTable::IsInUsedArea(const void* address) const
{
    const auto* p = static_cast<const Variant*>(address);
    return p >= area_.get() && p < area_.get() + MemBoundVar / SlotSize;
}

bool TKrellSymbolTable::IsInValueArea(const void* address) const
{
    const auto* p = static_cast<const Variant*>(address);
    return p >= area_.get() && p <= area_.get() + (areaSize_ - SlotSize) / SlotSize;
}

int64_t TKrellSymbolTable::AreaOffset(const void* address) const
{
    // The pointer difference counts slots, so it is multiplied to give bytes, the unit of
    // MemBoundVar. The address must lie in the area.
    return (static_cast<const Variant*>(address) - area_.get()) * SlotSize;
}

// ---- making entries ---------------------------------------------------------------------------------------------

int32_t TKrellSymbolTable::AppendVar(const Variant& value, bool copy)
{
    // Space is made before the new row counts, so that growth moves finished rows only. The check
    // inside TakeSlot then finds room and leaves the area in place.
    EnsureValueSpace();
    IncCard();
    TKrellSymbolRec& r = Rec(Card);
    r.Name = 0;
    r.Type = VarTypeToTypeId(value);
    r.Knd = KindVAR;
    r.Md = -1;
    r.Pos = -1;
    if (copy) {
        r.Addr = TakeSlot();
        *r.Addr = value;
    } else {
        // Without a slot the row points at the one undefined value that all such rows share, which
        // must not be written through this row.
        r.Addr = KrellUndefinedValue();
    }
    return Card;
}

int32_t TKrellSymbolTable::AppendLabel()
{
    const int32_t id = AppendVar(Unassigned, true);
    Rec(id).Knd = KindLABEL;
    return id;
}

int32_t TKrellSymbolTable::FindConst(const Variant& value) const
{
    return FindIndexedConst(value, 1, false);
}

int32_t TKrellSymbolTable::AddConst(const Variant& value, bool noReuse)
{
    if (!noReuse) {
        const int32_t found = FindConst(value);
        if (found > 0)
            return found;
    }
    // A Byte is stored as an Integer, so the row's type and name come from the Integer.
    const Variant v = value.VType == varByte ? Variant(static_cast<int32_t>(value.VByte)) : value;
    const int32_t id = AppendVar(v, true);
    Rec(id).Knd = KindCONST;
    SetName(id, VarToStr(v));
    // A Double without a fraction is typed as INT64 while its value stays a Double: 3.0 gets
    // typeINT64 and 2.5 keeps typeDOUBLE.
    if (Rec(id).Type == typeDOUBLE && std::trunc(v.VDouble) == v.VDouble)
        Rec(id).Type = typeINT64;
    return id;
}

int32_t TKrellSymbolTable::FindOrAddConst(const Variant& value)
{
    if (const int32_t found = FindIndexedConst(value, 41, true))
        return found;
    // The search inside AddConst also covers the rows that the first search left out, so it may
    // return an older row; that row is then renamed to its display text.
    const int32_t id = AddConst(value, false);
    SetName(id, ValueToStr(id));
    return id;
}

// The row stays unnamed and is found again by its value alone, so long program texts do not enter
// the name list.
int32_t TKrellSymbolTable::AddStringConst(const std::string& text)
{
    const Variant value(text);
    if (const int32_t found = FindIndexedConst(value, 41, false))
        return found;
    const int32_t id = AppendVar(value, true);
    Rec(id).Knd = KindCONST;
    return id;
}

int32_t TKrellSymbolTable::AppendRef(const Variant& objectValue, int32_t memberNameIndex, uint8_t misc)
{
    const int32_t id = AppendVar(objectValue, true);
    TKrellSymbolRec& r = Rec(id);
    r.Name = memberNameIndex;
    r.Knd = KindREF;
    // The name index was written straight into the row, past SetName, so the index has to be told.
    // The mask on the next line drops the top bit of misc: 0x85 is stored as 0x05.
    NameChanged(id);
    r.Misc = misc & 0x7F;
    return id;
}

void TKrellSymbolTable::MakeRef(int32_t id, const Variant& objectValue, uint8_t misc)
{
    // The entry's own slot receives the object: a reference to a member's storage that the entry held from its last
    // use (bound for a var parameter) is dropped, not written through.
    if (id >= 0 && Rec(id).Addr != nullptr && Rec(id).Addr->VType == varMachineRef)
        Rec(id).Addr->Clear();
    SetVariant(id, objectValue);
    Rec(id).Knd = KindREF;
    Rec(id).Misc = misc;
}

void TKrellSymbolTable::AllocSlot(int32_t id)
{
    // The slot is taken before the row is touched, because taking it can re-point every row. A
    // value the row had before is neither moved nor cleared.
    Variant* slot = TakeSlot();
    Rec(id).Addr = slot;
}

// ---- columns ----------------------------------------------------------------------------------------------------

TKrellNameList& TKrellSymbolTable::GetNameList() const
{
    return EngineCore->Names;
}

void TKrellSymbolTable::SetName(int32_t id, const std::string& name)
{
    Rec(id).Name = GetNameList().Add(name);
    NameChanged(id);
}

std::string TKrellSymbolTable::GetName(int32_t id) const
{
    if (id < 0)
        return GlobalDefinitionList->GetNameForId(-id);
    return GetNameList()[Rec(id).Name];
}

int32_t TKrellSymbolTable::HostNameIndex(int32_t id) const
{
    return GlobalDefinitionList->GetNameIndexForId(-id, *EngineCore);
}

int32_t TKrellSymbolTable::HostKind(int32_t id) const
{
    return GlobalDefinitionList->GetKindForId(-id);
}

std::string TKrellSymbolTable::GetKindName(int32_t id) const
{
    const int32_t k = GetKind(id);
    if (k <= 0 || k >= static_cast<int32_t>(KindNames.size()))
        return " ";
    return std::string(KindNames[static_cast<size_t>(k)]);
}

// The level is part of the name index's key, so an indexed row is entered again under the new one.
// The entry under the old level remains, and LookUp rejects it by comparing levels.
void TKrellSymbolTable::SetLevel(int32_t id, int32_t level)
{
    if (id < 1)
        return;
    Rec(id).Level = level;
    if (id <= indexedCard_)
        IndexName(id);
}

void TKrellSymbolTable::SetTypeId(int32_t id, int32_t typeId)
{
    if (id >= 1)
        Rec(id).Type = typeId;
}

int32_t TKrellSymbolTable::GetTypeId(int32_t id) const
{
    // Host entries have no row here and count as variants; the setters in this group likewise
    // ignore ids below 1.
    return id < 1 ? typeVARIANT : Rec(id).Type;
}

int32_t TKrellSymbolTable::HostCount(int32_t id) const
{
    return GlobalDefinitionList->GetCountForId(-id);
}

int32_t TKrellSymbolTable::HostRoutineKind(int32_t id) const
{
    auto* m = dynamic_cast<TKrellMethodDefinition*>(GlobalDefinitionList->GetRecordByIndex(-id));
    return m != nullptr ? m->RoutineKind : 0;
}

void TKrellSymbolTable::SetImported(int32_t id, uint8_t v)
{
    if (id >= 1)
        Rec(id).Imported = v;
}

uint8_t TKrellSymbolTable::GetImported(int32_t id) const
{
    return id < 1 ? 0 : Rec(id).Imported;
}

void TKrellSymbolTable::SetInitialized(int32_t id, uint8_t v)
{
    if (id >= 1)
        Rec(id).Initialized = v;
}

uint8_t TKrellSymbolTable::GetInitialized(int32_t id) const
{
    return id < 1 ? 0 : Rec(id).Initialized;
}

void TKrellSymbolTable::SetRank(int32_t id, int32_t rank)
{
    if (id >= 1)
        Rec(id).Rn = static_cast<uint8_t>(rank);
}

int32_t TKrellSymbolTable::GetRank(int32_t id) const
{
    // The rank is kept in an unsigned byte and read back as signed: -1 is stored as 255 and
    // returns as -1. Only -128 to 127 survive the round trip.
    return id < 1 ? 0 : static_cast<int8_t>(Rec(id).Rn);
}

uint8_t TKrellSymbolTable::GetCallMode(int32_t id) const
{
    return id >= 1 && id <= Card ? Rec(id).CallMode : 0;
}

// A host routine is judged by its definition's flag. A script routine counts as virtual through
// its own row or through the member of its class.
bool TKrellSymbolTable::IsVirtual(int32_t id) const
{
    if (id < 0)
        return (GlobalDefinitionList->GetRecordByIndex(-id)->Flags & dfVirtual) != 0;
    if (Rec(id).IsVirtual != 0)
        return true;
    // A method declared virtual in its class carries the mark on its member.
    const TKrellClassRec* c = EngineCore->ClassList->GetClassById(Rec(id).Level);
    const TKrellMemberRec* m = c != nullptr ? c->FindMemberById(id) : nullptr;
    return m != nullptr && (m->Flags & mfVirtual) != 0;
}

Variant* TKrellSymbolTable::HostAddress(int32_t id) const
{
    if (id < 0)
        return GlobalDefinitionList->GetValueSlot(*EngineCore, -id);
    return KrellUndefinedValue();
}

bool TKrellSymbolTable::IsParam(int32_t id) const
{
    if (id < 1)
        return false;
    const int32_t level = Rec(id).Level;
    if (level < 1 || level > Card || Rec(level).Knd != KindSUB)
        return false;
    // The two rows after a routine's row come before its parameters, which start at the third. For
    // routine 100 with Cnt 2 the parameters are rows 103 and 104.
    return id >= level + 3 && id <= level + 2 + Rec(level).Cnt;
}

int32_t TKrellSymbolTable::GetSubCount() const
{
    int32_t n = 0;
    for (int32_t id = 1; id <= Card; ++id)
        if (Rec(id).Knd == KindSUB)
            ++n;
    return n;
}

// ---- values -----------------------------------------------------------------------------------------------------

void TKrellSymbolTable::GetVariant(int32_t id, Variant& value) const
{
    if (id < 0) {
        GlobalDefinitionList->GetValueForId(*EngineCore, -id, value);
        return;
    }
    // For id 0 the out value stays as the caller left it.
    if (id == 0)
        return;
    value = *DerefVariant(Rec(id).Addr);
}

void TKrellSymbolTable::SetHostVariant(int32_t id, const Variant& value)
{
    GlobalDefinitionList->SetValueForId(*EngineCore, -id, value);
}

void TKrellSymbolTable::ClearVariant(int32_t id)
{
    Variant* p = GetAddress(id);
    // The undefined value is shared by all rows without a slot, so it is left alone.
    if (p != KrellUndefinedValue())
        p->Clear();
}

void TKrellSymbolTable::ClearValue(int32_t id)
{
    if (GetKind(id) == KindREF) {
        // As in SetValue, the member's storage is cleared directly where RefSlot can supply it;
        // otherwise the object is handed an empty value by name, so that a setter or host property
        // sees the change.
        if (Variant* slot = RefSlot(id, true))
            slot->Clear();
        else
            RefObject(id)->PutProperty(GetNameIndex(id), Variant());
        return;
    }
    ClearVariant(id);
}

void TKrellSymbolTable::IdOutOfRange(int32_t id)
{
    throw EListError("List index out of bounds (" + std::to_string(id) + ")");
}

// The row's value is an index whose sign picks the list: 7 is record 7 of the global definitions,
// -7 record 7 of the engine's local ones.
TKrellDefinition* TKrellSymbolTable::HostDefinitionOf(int32_t id) const
{
    const int32_t index = GetAddress(id)->AsInteger();
    if (index > 0)
        return GlobalDefinitionList->GetRecordByIndex(index);
    return EngineCore->LocalDefinitions->GetRecordByIndex(-index);
}

void TKrellSymbolTable::GetValue(int32_t id, Variant& value) const
{
    switch (GetKind(id)) {
    case KindREF: {
        // A member the object's storage cannot serve is asked of the object by name.
        if (const Variant* slot = RefSlot(id, false))
            value = *DerefVariant(slot);
        else
            RefObject(id)->GetProperty(GetNameIndex(id), value);
        return;
    }
    case KindHVAR:
        static_cast<TKrellVariableDefinition*>(HostDefinitionOf(id))->GetVarValue(EngineCore, value);
        return;
    case KindHCONST:
    case KindHOBJECT:
    case KindHINTF:
        HostDefinitionOf(id)->GetValue(value);
        return;
    default:
        GetVariant(id, value);
        return;
    }
}

void TKrellSymbolTable::SetValue(int32_t id, const Variant& value)
{
    // The row's kind decides where the value goes: into an object's member, through a host
    // definition, or into the row's own slot. Storing to a host constant raises, while storing to
    // a KindHINTF row does nothing.
    switch (GetKind(id)) {
    case KindREF: {
        const TKrellProperty* p = nullptr;
        if (Variant* slot = RefSlot(id, true, p)) {
            Variant* target = DerefVariant(slot);
            if (p != nullptr) {
                // Fitted before the store: a value that does not fit leaves the field as it was.
                Variant fitted = value;
                p->FitToDeclaredType(fitted);
                *target = std::move(fitted);
            } else {
                *target = value;
            }
        } else
            RefObject(id)->PutProperty(GetNameIndex(id), value);
        return;
    }
    case KindHVAR:
        static_cast<TKrellVariableDefinition*>(HostDefinitionOf(id))->SetVarValue(EngineCore, value);
        return;
    case KindHCONST:
        throw TKrellScriptFailure("Cannot write read-only property " + GetName(id));
    case KindHOBJECT:
        HostDefinitionOf(id)->SetValue(value);
        return;
    case KindHINTF:
        return;
    default:
        SetVariant(id, value);
        return;
    }
}

Variant* TKrellSymbolTable::GetValuePtr(int32_t id) const
{
    // For the four host kinds the row's own slot holds only the index of the definition, so the
    // pointer comes from the definition instead.
    switch (GetKind(id)) {
    case KindHVAR:
    case KindHCONST:
    case KindHOBJECT:
    case KindHINTF:
        return HostDefinitionOf(id)->GetValuePtr();
    default:
        return GetAddress(id);
    }
}

void TKrellSymbolTable::GetAddressAsVariant(int32_t id, Variant& value) const
{
    MakeRefVariant(GetAddress(id), value);
}

std::string TKrellSymbolTable::ValueToStr(int32_t id) const
{
    const Variant* p = GetAddress(id);
    // This test comes before the value is read: a null address, the shared undefined value or host
    // memory shows as "***" and is not followed.
    if (!IsInUsedArea(p))
        return "***";
    if (GetTypeId(id) <= 0)
        return {};
    return ValueToDebugText(EngineCore, *DerefVariant(p));
}

void TKrellSymbolTable::CastValue(int32_t typeId, const Variant& value, Variant& result) const
{
    if (typeId < 0 || typeId >= KrellBaseTypeCount) {
        // A cast to a class re-tags the object with that class; nothing but an object (or nil) becomes one, so a
        // number never turns into an object reference.
        TKrellClassRec* c = typeId > 0 && typeId <= Card ? EngineCore->ClassList->FindClass(GetName(typeId)) : nullptr;
        // A type id that names no class makes the cast a plain copy.
        if (c == nullptr) {
            result = value;
            return;
        }
        const Variant& v = *DerefVariant(&value);
        if (v.VType == varMachineObject && v.VPointer == nullptr) {
            result = v;
            return;
        }
        TKrellScriptObject* object = FindLiveScriptObject(v);
        if (object == nullptr)
            throw TKrellScriptFailure("Incompatible types");
        // The object itself changes its class, so every other reference to it sees the new class
        // too. FindLiveScriptObject has ruled out freed objects before this write.
        object->ClassRec = c;
        result = v;
        return;
    }
    // The small integer types are not narrowed: 70000 cast to WORD remains 70000. The wide ones go
    // through ToScriptNumber, so the text "2.5" cast to INT64 gives the Double 2.5. Base types
    // without a case leave result as it was.
    switch (typeId) {
    case typeBOOLEAN:
        result = Variant(ToScriptBoolean(value));
        return;
    case typeINTEGER:
    case typeWORD:
    case typeSHORTINT:
    case typeSMALLINT:
        result = Variant(ToScriptInteger(value));
        return;
    case typeCARDINAL:
    case typeDOUBLE:
    case typeINT64:
        ToScriptNumber(value, result);
        return;
    case typeSTRING:
        result = Variant(ToScriptString(value));
        return;
    default:
        return;
    }
}

// ---- look-up ----------------------------------------------------------------------------------------------------

int32_t TKrellSymbolTable::LookUp(const std::string& name, int32_t level, bool ignoreCase) const
{
    // Finds the newest declaration of a name at exactly one level, or 0; outer levels are up to
    // the caller. The index is keyed by upper-case names, so "Count" and "COUNT" share a bucket
    // and the exact spelling is compared afterwards unless case is ignored.
    CatchUpIndexes();
    const auto it = byUpperName_.find(UpperCaseName(name));
    if (it == byUpperName_.end())
        return 0;
    const auto atLevel = it->second.find(level);
    if (atLevel == it->second.end())
        return 0;
    const TKrellNameList& names = GetNameList();
    int32_t best = 0;
    for (int32_t id : atLevel->second) {
        // Later rows hide earlier ones: with "x" at rows 50 and 72 the answer is 72.
        if (id <= best || id > Card)
            continue;
        const TKrellSymbolRec& r = records_[static_cast<size_t>(id)];
        // A row may have been renamed or moved since it was indexed, so its present name and level
        // decide.
        if (r.Name == 0 || r.Level != level)
            continue;
        switch (r.Knd) {
        case KindVAR:
        case KindTYPE:
        case KindSUB:
        case KindLABEL:
        case KindHVAR:
        case KindHCONST:
        case KindHOBJECT:
        case KindHINTF:
            break;
        default:
            continue;
        }
        const std::string& n = names[r.Name];
        if (ignoreCase ? TextEquals(n, name) : n == name)
            best = id;
    }
    return best;
}

// ---- state ------------------------------------------------------------------------------------------------------

void TKrellSymbolTable::PushCard()
{
    // The bound goes on the stack first and Card second; PopCard takes them off in reverse.
    SaveStack.Push(static_cast<intptr_t>(MemBoundVar));
    SaveStack.Push(Card);
}

// Goes back to the last PushCard: the rows added since are emptied from the top down and the slot
// bound returns to its saved value, so their slots can be handed out again. It needs a matching
// PushCard.
void TKrellSymbolTable::PopCard()
{
    const auto card = static_cast<int32_t>(SaveStack.Pop());
    const bool evaluating = EngineCore->EvalCount > 0;
    for (int32_t id = Card; id > card; --id) {
        Variant* p = Rec(id).Addr;
        // A row may point at host memory or at the undefined value, which are not this table's to
        // clear. KindREF rows only refer to an object, so dropping one does not remove it.
        if (p != nullptr && IsInValueArea(p)) {
            // The objects that dropped entries made go with them, except while an evaluation runs.
            if (!evaluating && Rec(id).Knd != KindREF && p->VType == varMachineObject)
                EngineCore->ScriptObjects->RemoveObject(static_cast<TKrellScriptObject*>(p->VPointer));
            p->Clear();
        }
        ZeroRecord(id);
    }
    SetCard(card);
    MemBoundVar = static_cast<int64_t>(SaveStack.Pop());
}

// Prepares the table for another run: the rows added since the last saved state go, and the
// remaining variables are emptied while constants, types and routines keep their values.
void TKrellSymbolTable::RestoreState()
{
    PopCard();
    SaveStack.Clear();
    Variant* typeSlot = nullptr;
    Variant* subSlot = nullptr;
    int32_t subId = -1;
    for (int32_t id = CreateCard; id <= Card; ++id) {
        TKrellSymbolRec& r = Rec(id);
        if (r.Knd == KindTYPE)
            typeSlot = r.Addr;
        else if (r.Knd == KindSUB) {
            subSlot = r.Addr;
            subId = id;
        }
        if (r.Knd == KindREF)
            r.Knd = KindVAR;
        if (r.Knd != KindVAR || r.Level < -1)
            continue;
        // These variables keep their values: those sharing the slot of the latest type or routine
        // row, the second row after a routine, and imported or initialized ones.
        if (r.Addr == typeSlot || r.Addr == subSlot || (subId >= 0 && id == subId + 2) || r.Imported != 0 ||
            r.Initialized != 0)
            continue;
        if (r.Addr != nullptr && r.Addr != KrellUndefinedValue())
            r.Addr->Clear();
    }
}

// Drops everything behind the built-in rows, whatever was pushed on the save stack. Card is
// lowered directly in the loop, so the indexes are trimmed by hand afterwards.
void TKrellSymbolTable::Reset()
{
    while (Card > NonameNamespace) {
        TKrellSymbolRec& r = Rec(Card);
        if (r.Addr != nullptr && IsInValueArea(r.Addr)) {
            if (r.Knd == KindREF)
                r.Knd = KindVAR;
            if (r.Level >= -1)
                r.Addr->Clear();
        }
        ZeroRecord(Card);
        --Card;
    }
    ForgetIndexedAbove(Card);
    Variant* global = GetAddress(NonameNamespaceId);
    if (global != nullptr && global->VType == varMachineObject)
        EngineCore->ScriptObjects->RemoveObject(static_cast<TKrellScriptObject*>(global->VPointer));
    ClearVariant(NonameNamespaceId);
    MemBoundVar = InitialMemBoundVar;
    // The saved addresses point into frames that no longer exist.
    savedShared_.clear();
}

// Removes the rows above n but leaves MemBoundVar where it is, so their slots are not handed out
// again here. LoadFromStream uses this to undo a failed load.
void TKrellSymbolTable::CutBack(int32_t n)
{
    for (int32_t id = Card; id > n; --id) {
        const TKrellSymbolRec& r = Rec(id);
        if (r.Level >= 0 && r.Addr != nullptr && IsInUsedArea(r.Addr))
            r.Addr->Clear();
        // Every dropped row is emptied: rows are reused by the next entries.
        ZeroRecord(id);
    }
    SetCard(n);
}

// ---- frames -----------------------------------------------------------------------------------------------------

void TKrellSymbolTable::BuildLocalChain(int32_t subId, bool includeHeader)
{
    TKrellCode& code = EngineCore->Code;
    Variant start;
    GetVariant(subId, start);
    // The routine's slot must still hold its code position at this time. An empty, zero or
    // negative position makes the scans start at instruction 1, and they run to the end of the
    // code so far.
    const int32_t first = std::max(1, start.VType == varEmpty ? 1 : start.AsInteger());
    const int32_t last = code.Card;
    const int32_t count = Rec(subId).Cnt;
    // Whether ins pushes p as the argument of a var position, where the callee may assign it. A built-in routine
    // works on the pushed slots themselves, and most are registered without their positions' modes (Delete, Insert
    // and SetLength write their first or second argument): where mayWrite is asked, any of its positions counts.
    const auto passedByReference = [this](const TKrellInstruction& ins, int32_t p, bool mayWrite) {
        if (ins.Op != OP_PUSH || ins.Arg1 != p || ins.Arg2 < 1)
            return false;
        const int32_t callee = ins.Res;
        if (callee < 0) {
            auto* m = dynamic_cast<TKrellMethodDefinition*>(GlobalDefinitionList->GetRecordByIndex(-callee));
            if (m == nullptr)
                return false;
            if (mayWrite && m->Callback != nullptr)
                return true;
            return ins.Arg2 - 1 < static_cast<int32_t>(m->ByRef.size()) &&
                   m->ByRef[static_cast<size_t>(ins.Arg2 - 1)] != 0;
        }
        if (callee <= 0 || callee > Card)
            return false;
        // A method named on an object is found only at run time: where mayWrite is asked, any of its positions
        // counts, as for a built-in routine.
        if (Rec(callee).Knd == KindREF)
            return mayWrite;
        return Rec(callee).Knd == KindSUB && ins.Arg2 <= Rec(callee).Cnt && Rec(GetParamId(callee, ins.Arg2)).Misc == 1;
    };
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t p = GetParamId(subId, i);
        const int32_t misc = Rec(p).Misc;
        if (misc == 0) {
            // Given to a var parameter, the value parameter is assigned there.
            bool assigned = false;
            for (int32_t pos = first; pos <= last && !assigned; ++pos)
                assigned = code.At(pos).Res == p || passedByReference(code.At(pos), p, true);
            // Misc 2 marks a parameter that nothing assigns. The chain below takes only rows with
            // Misc 0, so such a parameter gets no frame slot of its own, which is why a possible
            // write through a call has to count as an assignment.
            if (!assigned)
                Rec(p).Misc = 2;
        } else if (misc == 2) {
            for (int32_t pos = first; pos <= last; ++pos) {
                const TKrellInstruction& ins = code.At(pos);
                const bool fault = ins.Res == p || passedByReference(ins, p, false);
                if (fault) {
                    // The code is cut at the offending instruction before the error is raised, so
                    // the end of the code marks where it happened.
                    code.Card = pos;
                    throw TKrellScriptFailure("Left side cannot be assigned to");
                }
            }
        }
    }
    int32_t prev = subId;
    int32_t length = 0;
    // With includeHeader the chain starts at the two rows between the routine and its parameters,
    // otherwise at the first parameter. Routine 100 with locals 103 and 105 gives Next values of
    // 103 in row 100, 105 in row 103 and -1 in row 105.
    for (int32_t id = subId + (includeHeader ? 1 : 3); id <= Card; ++id) {
        const TKrellSymbolRec& r = Rec(id);
        const bool local =
            (r.Level == subId && r.Knd == KindVAR && r.Misc == 0) || (r.Level == -1 && r.Knd == KindREF && r.Misc == 0);
        if (!local)
            continue;
        Rec(prev).Next = id;
        Rec(id).Next = -1;
        ++chainGeneration_;
        prev = id;
        ++length;
    }
    // 0 in the routine's own row means that it has no locals, and LinkFrame and PushActivation
    // then skip the locals.
    if (length == 0)
        Rec(subId).Next = 0;
    ++chainGeneration_;
    MaxLocals = std::max(MaxLocals, length);
}

void TKrellSymbolTable::AllocateFrames()
{
    const int64_t remembered = MemBoundVar;
    for (int32_t id = 1; id <= Card; ++id) {
        if (Rec(id).Knd != KindSUB)
            continue;
        // Growing packs all values anew and so destroys the frames linked up to here. The bound is
        // set back and linking starts over; id = 0 becomes row 1 at the loop's increment.
        if (areaSize_ - MemBoundVar < 1024) {
            SetValueAreaSize(areaSize_ + AreaGrowth);
            MemBoundVar = remembered;
            id = 0;
            continue;
        }
        LinkFrame(id);
    }
    // What the linked program names: a temporary it never names needs no slot of its own in an activation.
    const TKrellCode& code = EngineCore->Code;
    namedByProgram_.assign(static_cast<size_t>(std::max(Card, 0)) + 1, false);
    const auto name = [this](int32_t id) {
        if (id > 0 && static_cast<size_t>(id) < namedByProgram_.size())
            namedByProgram_[static_cast<size_t>(id)] = true;
    };
    // All three operands are taken as ids, though some are code positions. A row marked by mistake
    // costs at most a slot that was not needed.
    for (int32_t pos = 1; pos <= code.Card; ++pos) {
        const TKrellInstruction& ins = code.At(pos);
        name(ins.Arg1);
        name(ins.Arg2);
        name(ins.Res);
    }
    // This relies on the marks just made, and the layouts built later rely on both, hence the new
    // generation at the end.
    FindSharedTemps();
    savedShared_.clear();
    ++chainGeneration_;
}

namespace {

// Operators that read their operands (Arg1, Arg2) and store a value into Res, their fast forms too. Given objects,
// one may call a script operator routine, which takes its operands as arguments and stores its result on return.
// clang-format off
constexpr int32_t ValueOperators[] = {
    OP_AND, OP_OR, OP_XOR, OP_NOT, OP_LEFT_SHIFT, OP_LEFT_SHIFT_EX, OP_RIGHT_SHIFT, OP_RIGHT_SHIFT_EX,
    OP_UNSIGNED_RIGHT_SHIFT, OP_UNSIGNED_RIGHT_SHIFT_EX, OP_PLUS, OP_PLUS_EX, OP_MINUS, OP_MINUS_EX, OP_UNARY_PLUS,
    OP_UNARY_MINUS, OP_UNARY_MINUS_EX, OP_MULT, OP_MULT_EX, OP_DIVIDE, OP_DIVIDE_EX, OP_INT_DIV, OP_MOD, OP_MOD_EX,
    OP_POWER, OP_LT, OP_LT_EX, OP_GT, OP_GT_EX, OP_EQ, OP_EQ_EX, OP_NE, OP_NE_EX, OP_ID, OP_ID_EX, OP_NOT_ID,
    OP_NOT_ID_EX, OP_GE, OP_GE_EX, OP_LE, OP_LE_EX, OP_PLUS_INT_FOP1, OP_PLUS_INT_FOP2, OP_PLUS_DBL_FOP1,
    OP_PLUS_DBL_FOP2, OP_MINUS_INT_FOP1, OP_MINUS_INT_FOP2, OP_MINUS_DBL_FOP1, OP_MINUS_DBL_FOP2, OP_MULT_INT_FOP1,
    OP_MULT_INT_FOP2, OP_MULT_DBL_FOP1, OP_MULT_DBL_FOP2, OP_DIV_INT_FOP1, OP_DIV_INT_FOP2, OP_DIV_DBL_FOP1,
    OP_DIV_DBL_FOP2, OP_MOD_FOP1, OP_MOD_FOP2, OP_LT_INT_FOP1, OP_LT_INT_FOP2, OP_LT_DBL_FOP1, OP_LT_DBL_FOP2,
    OP_LE_INT_FOP1, OP_LE_INT_FOP2, OP_LE_DBL_FOP1, OP_LE_DBL_FOP2, OP_GT_INT_FOP1, OP_GT_INT_FOP2, OP_GT_DBL_FOP1,
    OP_GT_DBL_FOP2, OP_GE_INT_FOP1, OP_GE_INT_FOP2, OP_GE_DBL_FOP1, OP_GE_DBL_FOP2, OP_EQ_INT_FOP1, OP_EQ_INT_FOP2,
    OP_EQ_DBL_FOP1, OP_EQ_DBL_FOP2, OP_NE_INT_FOP1, OP_NE_INT_FOP2, OP_NE_DBL_FOP1, OP_NE_DBL_FOP2, OP_PLUS_FOP1,
    OP_PLUS_FOP2, OP_MINUS_FOP1, OP_MINUS_FOP2, OP_MULT_FOP1, OP_MULT_FOP2, OP_DIVIDE_FOP1, OP_DIVIDE_FOP2,
    OP_LT_FOP1, OP_LT_FOP2, OP_LE_FOP1, OP_LE_FOP2, OP_GT_FOP1, OP_GT_FOP2, OP_GE_FOP1, OP_GE_FOP2, OP_EQ_FOP1,
    OP_EQ_FOP2, OP_NE_FOP1, OP_NE_FOP2};

// Jumps that read a condition (Arg2) and go to Arg1 or on.
constexpr int32_t ConditionalJumps[] = {
    OP_GO_FALSE, OP_GO_FALSE_EX, OP_GO_TRUE, OP_GO_TRUE_EX, OP_GO_FALSE_FOP1, OP_GO_FALSE_FOP2, OP_GO_TRUE_FOP1,
    OP_GO_TRUE_FOP2};
// clang-format on

enum TOpKind : uint8_t { okOther, okValueOperator, okConditionalJump };

// The kind of an opcode (opcodes count down from 0), looked up in a table made once.
TOpKind KindOfOp(int32_t op)
{
    static const std::vector<TOpKind> kinds = [] {
        int32_t lowest = 0;
        for (const int32_t o : ValueOperators)
            lowest = std::min(lowest, o);
        for (const int32_t o : ConditionalJumps)
            lowest = std::min(lowest, o);
        // Opcodes are zero or negative, so the negated opcode is the index: with a lowest opcode
        // of -5 the table has six entries.
        std::vector<TOpKind> k(static_cast<size_t>(-lowest) + 1, okOther);
        for (const int32_t o : ValueOperators)
            k[static_cast<size_t>(-o)] = okValueOperator;
        for (const int32_t o : ConditionalJumps)
            k[static_cast<size_t>(-o)] = okConditionalJump;
        return k;
    }();
    // The opcode is widened before it is negated, since the most negative Int32 has no positive
    // counterpart. Opcodes outside the table are okOther.
    return op <= 0 && static_cast<size_t>(-static_cast<int64_t>(op)) < kinds.size()
               ? kinds[static_cast<size_t>(-static_cast<int64_t>(op))]
               : okOther;
}

bool IsValueOperator(int32_t op)
{
    return KindOfOp(op) == okValueOperator;
}

bool IsConditionalJump(int32_t op)
{
    return KindOfOp(op) == okConditionalJump;
}

bool IsPush(int32_t op)
{
    return op == OP_PUSH || op == OP_PUSH_FOP;
}

bool IsCall(int32_t op)
{
    return op == OP_CALL || op == OP_CALL_FOP;
}

} // namespace

// Finds temporaries whose value is always used up before another activation of the same routine
// could overwrite it; a normal call can then leave them in one slot instead of giving them new
// ones. It assumes that each candidate qualifies and strikes it out at the first use that breaks
// this. A doubtful case costs speed only, while a temporary kept wrongly would be changed by a
// recursive call.
void TKrellSymbolTable::FindSharedTemps()
{
    const TKrellCode& code = EngineCore->Code;
    const int32_t card = code.Card;
    sharedTemps_.assign(namedByProgram_.size(), false);
    // The candidates: compiler's temporaries among a routine's locals.
    for (int32_t id = 1; id < static_cast<int32_t>(sharedTemps_.size()); ++id) {
        const TKrellSymbolRec& r = Rec(id);
        // Parameters and the rows before them are excluded, as are declared variables: only names
        // starting with "$$" qualify.
        sharedTemps_[static_cast<size_t>(id)] =
            r.Knd == KindVAR && r.Misc == 0 && r.Level > 0 && r.Level <= Card && Rec(r.Level).Knd == KindSUB &&
            namedByProgram_[static_cast<size_t>(id)] && id > GetParamId(r.Level, Rec(r.Level).Cnt) &&
            GetNameList()[r.Name].starts_with("$$");
    }
    const auto candidate = [this](int32_t id) { return IsSharedTemp(id); };
    // Positions that control can reach other than from the instruction before: whatever an instruction that is
    // not an operator, a push or a call may name as a position, the labels' positions and the routines' entries.
    std::vector<bool> target(static_cast<size_t>(card) + 2, false);
    const auto mark = [&target, card](int64_t pos) {
        if (pos >= 1 && pos <= card) {
            target[static_cast<size_t>(pos)] = true;
            // The position after the named one starts a new run too, which covers control resuming
            // at or just behind it. The vector has two extra elements so that this fits for the
            // last instruction.
            target[static_cast<size_t>(pos) + 1] = true;
        }
    };
    for (int32_t pos = 1; pos <= card; ++pos) {
        const TKrellInstruction& ins = code.At(pos);
        // The operands of these instructions are values or routines, not positions. For the rest
        // all operands are marked; an id taken for a position merely splits a run and keeps fewer
        // temporaries shared.
        if (IsValueOperator(ins.Op) || IsPush(ins.Op) || IsCall(ins.Op) || ins.Op == OP_NOP || ins.Op == OP_PRINT)
            continue;
        mark(ins.Arg1);
        mark(ins.Arg2);
        mark(ins.Res);
    }
    for (int32_t id = 1; id <= Card; ++id) {
        const TKrellSymbolRec& r = Rec(id);
        if (r.Knd == KindSUB)
            mark(r.Pos);
        if (r.Knd == KindLABEL && r.Addr != nullptr && (r.Addr->VType == varInteger || r.Addr->VType == varInt64))
            mark(r.Addr->AsInteger());
    }
    // A push that hands a temporary to a routine of the program, with nothing but other pushes of variables and
    // constants before the call: a script routine's entry takes the value as a copy (a parameter that would alias
    // a shared temporary takes a copy of it), a host method's its converted value.
    const auto pushesIntoEntry = [&](int32_t pos) {
        const TKrellInstruction& push = code.At(pos);
        const int32_t callee = push.Res;
        if (callee <= 0 || callee > Card || Rec(callee).Knd != KindSUB || Rec(callee).Owner < 0 || push.Arg2 < 1 ||
            push.Arg2 > 30)
            return false;
        // Looks ahead from the push to its call. A jump target, a push of any other kind of row,
        // or a call of another routine in between makes the answer false, because script code
        // might then run before the value is taken over.
        for (int32_t next = pos + 1; next <= card && !target[static_cast<size_t>(next)]; ++next) {
            const TKrellInstruction& ins = code.At(next);
            if (IsCall(ins.Op))
                return ins.Arg1 == callee;
            const bool plainPush = IsPush(ins.Op) && ins.Arg1 > 0 && ins.Arg1 <= Card &&
                                   (Rec(ins.Arg1).Knd == KindVAR || Rec(ins.Arg1).Knd == KindCONST);
            if (!plainPush && ins.Op != OP_NOP)
                return false;
        }
        return false;
    };
    // Per candidate, the straight run in which it was last given a value; runs are counted from 1.
    std::vector<int64_t> writtenIn(sharedTemps_.size(), 0);
    // Runs start at 1 while writtenIn starts at 0, so a temporary read before any write is struck
    // out. One written in run 4 may be read in run 4 but not in run 5.
    int64_t run = 1;
    const auto lose = [this](int32_t id) { sharedTemps_[static_cast<size_t>(id)] = false; };
    const auto read = [&](int32_t id) {
        if (candidate(id) && writtenIn[static_cast<size_t>(id)] != run)
            lose(id);
    };
    for (int32_t pos = 1; pos <= card; ++pos) {
        const TKrellInstruction& ins = code.At(pos);
        if (target[static_cast<size_t>(pos)])
            ++run;
        const int32_t op = ins.Op;
        int32_t written = 0;
        bool safe = false;
        // An operator on objects can call a script routine, so it ends the run after its operands
        // are read. Its result belongs to the next run: operands read in run 3 give a result of
        // run 4, which the following instruction may read. A temporary still waiting from run 3 is
        // lost if it is read after that.
        if (IsValueOperator(op)) {
            read(ins.Arg1);
            read(ins.Arg2);
            written = ins.Res;
        } else if (IsConditionalJump(op) || op == OP_PRINT) {
            read(op == OP_PRINT ? ins.Arg1 : ins.Arg2);
            if (op == OP_PRINT && candidate(ins.Arg2))
                lose(ins.Arg2);
            if (candidate(ins.Res))
                lose(ins.Res);
        } else if (IsPush(op)) {
            read(ins.Arg1);
            if (candidate(ins.Arg1) && !pushesIntoEntry(pos))
                lose(ins.Arg1);
            // Pushing a variable or constant runs no script code, so the run goes on and several
            // temporaries can be pushed for one call.
            safe = ins.Arg1 > 0 && ins.Arg1 <= Card && (Rec(ins.Arg1).Knd == KindVAR || Rec(ins.Arg1).Knd == KindCONST);
        } else if (IsCall(op)) {
            // The result of a script routine is stored when it has returned.
            if (candidate(ins.Arg1))
                lose(ins.Arg1);
            const bool routine = ins.Arg1 > 0 && ins.Arg1 <= Card && Rec(ins.Arg1).Knd == KindSUB;
            if (routine)
                written = ins.Res;
            else if (candidate(ins.Res))
                lose(ins.Res);
        } else {
            safe = op == OP_NOP;
            // Nothing is known here about how the instruction uses its operands, so every
            // candidate it names is struck out.
            for (const int32_t id : {ins.Arg1, ins.Arg2, ins.Res})
                if (candidate(id))
                    lose(id);
        }
        if (!safe)
            ++run;
        // This comes after the run was advanced, because the value is stored once any script code
        // called by the instruction has returned.
        if (written != 0 && candidate(written))
            writtenIn[static_cast<size_t>(written)] = run;
    }
}

void TKrellSymbolTable::LinkFrame(int32_t subId)
{
    // The frame of the link: a header and a slot for every local of the chain, as a call's frame.
    const int32_t firstLocal = Rec(subId).Next;
    if (firstLocal == 0)
        return;
    size_t count = 0;
    for (int32_t id = firstLocal; id > 0; id = Rec(id).Next) {
        // More links than rows means that the chain loops, which a damaged compiled part could
        // contain.
        if (count >= records_.size())
            throw TKrellScriptFailure("Stack overflow");
        ++count;
    }
    Variant* const header = &area_[static_cast<size_t>(MemBoundVar / SlotSize)];
    if (area_.get() + areaSize_ / SlotSize - header < static_cast<ptrdiff_t>(count) + 1)
        throw TKrellScriptFailure("Stack overflow");
    if (linkLocals_.size() <= static_cast<size_t>(subId))
        linkLocals_.resize(static_cast<size_t>(subId) + 1, SIZE_MAX);
    // A slot index is kept instead of a pointer, so it can be checked against the area's size
    // before it is used again. SIZE_MAX stands for a routine without a link frame.
    linkLocals_[static_cast<size_t>(subId)] = static_cast<size_t>(MemBoundVar / SlotSize) + 1;
    // Read before the loop below overwrites the address, as the header has to record where the
    // locals were.
    const Variant* const previous = Rec(firstLocal).Addr;
    Variant* slot = header + 1;
    for (int32_t id = firstLocal; id > 0; id = Rec(id).Next, ++slot) {
        slot->Clear();
        Rec(id).Addr = slot;
    }
    header->Clear();
    header->VType = varInt64;
    header->VInt64 = static_cast<int64_t>(reinterpret_cast<intptr_t>(previous));
    // One slot for the header plus one per local: a routine with three locals moves the bound by
    // four slots.
    MemBoundVar += static_cast<int64_t>(count + 1) * SlotSize;
    area_.Touch(static_cast<size_t>(MemBoundVar / SlotSize));
}

// False has two meanings for BuildFrameLayout: the row is a shared temporary, or a "$$" temporary
// that no instruction names, which gets no entry at all. A named row that is not shared needs its
// own slot.
bool TKrellSymbolTable::NeedsOwnSlot(int32_t subId, int32_t id) const
{
    // The result and Self are read by the return and the calls inside the routine, the parameters by the entry.
    if (id <= GetParamId(subId, Rec(subId).Cnt) || static_cast<size_t>(id) >= namedByProgram_.size())
        return true;
    if (namedByProgram_[static_cast<size_t>(id)])
        return !IsSharedTemp(id);
    const TKrellSymbolRec& r = Rec(id);
    return r.Knd != KindVAR || !GetNameList()[r.Name].starts_with("$$");
}

// Turns the chain of a routine into a flat list that calls can walk without following Next. Slots
// counts every row of the chain, even those without an entry, so each local has the same offset
// here as in its link frame.
const TKrellSymbolTable::TFrameLayout* TKrellSymbolTable::BuildFrameLayout(int32_t subId)
{
    const int32_t firstLocal = Rec(subId).Next;
    if (frameLayouts_.size() <= static_cast<size_t>(subId)) {
        frameLayouts_.resize(std::max(records_.size(), static_cast<size_t>(subId) + 1));
        frameLayoutCount_ = frameLayouts_.size();
    }
    if (layoutRowGeneration_.size() < records_.size())
        layoutRowGeneration_.resize(records_.size(), 0);
    TFrameLayout& layout = frameLayouts_[static_cast<size_t>(subId)];
    layout.Entries.clear();
    layout.Shared.clear();
    layout.Slots = 0;
    layoutRowGeneration_[static_cast<size_t>(subId)] = chainGeneration_;
    // The chain's ids were checked when it was built or read; a chain longer than the table (a cycle) could
    // never fit the value area.
    for (int32_t id = firstLocal; id > 0; id = Rec(id).Next, ++layout.Slots) {
        if (layout.Slots >= records_.size())
            throw TKrellScriptFailure("Stack overflow");
        if (!HoldsId(id)) [[unlikely]]
            IdOutOfRange(id);
        layoutRowGeneration_[static_cast<size_t>(id)] = chainGeneration_;
        // Byte offsets stay right when the rows or the area move, which pointers would not. The
        // third local of a chain gets slot offset 2 * sizeof(Variant).
        const TFrameEntry entry{static_cast<size_t>(id) * sizeof(TKrellSymbolRec), layout.Slots * sizeof(Variant)};
        if (NeedsOwnSlot(subId, id))
            layout.Entries.push_back(entry);
        else if (IsSharedTemp(id))
            layout.Shared.push_back(entry);
    }
    // Where the locals lie in the link frame, or null without one. PopFrame compares a frame's
    // saved address with this to recognise the outermost activation.
    layout.LinkLocals = static_cast<size_t>(subId) < linkLocals_.size() &&
                                linkLocals_[static_cast<size_t>(subId)] < static_cast<uint64_t>(areaSize_) / SlotSize
                            ? &area_[linkLocals_[static_cast<size_t>(subId)]]
                            : nullptr;
    // A chain of temporaries alone is re-pointed as a whole: a frame finds its header through its first local.
    if (layout.Entries.empty()) {
        layout.Shared.clear();
        size_t slot = 0;
        for (int32_t id = firstLocal; id > 0; id = Rec(id).Next)
            layout.Entries.push_back({static_cast<size_t>(id) * sizeof(TKrellSymbolRec), sizeof(Variant) * slot++});
    }
    // A routine without locals is remembered as such too: its calls skip the chain as well.
    layout.Generation = chainGeneration_;
    return layout.Entries.empty() ? nullptr : &layout;
}

namespace {

// A popped frame's copy of an argument gives back what it owns; a scalar stays, as a popped local does, until the
// next frame there overwrites it.
[[gnu::always_inline]] inline void ReleaseCopy(Variant& copy)
{
    // varOleStr has a lower code than varString but owns memory too, so it is tested separately.
    if (copy.VType >= varString || copy.VType == varOleStr) [[unlikely]]
        copy.Clear();
}

// A slot of a frame that owns what it holds (text, an array), emptied off the loops' way.
[[gnu::noinline]] void ReleaseSlot(Variant& slot)
{
    slot.Clear();
}

// On return, the text that a local of the routine (or an auxiliary variable) holds goes with its activation.
[[gnu::noinline]] void ReleaseLocalText(const TKrellSymbolRec& r, Variant& slot, int32_t subId)
{
    // The slot becomes an empty text rather than an empty value, so its type remains a string.
    if (r.Level == subId || (r.Knd == KindVAR && r.Level == -1))
        slot = Variant(std::string());
}

} // namespace

// Opens a frame of a header, one slot per local and then the argument copies, and points the
// locals' rows into it. With EveryLocal the shared temporaries get slots as well. The result is
// the first copy's slot, or null without copies; those slots are not cleared, so they may hold
// leftovers. PopFrame must be called with the same subId and copies.
template <bool EveryLocal> Variant* TKrellSymbolTable::PushActivation(int32_t subId, int32_t copies)
{
    const TFrameLayout* layout = FrameLayout(subId);
    const auto extra = static_cast<size_t>(copies);
    if (layout == nullptr) {
        if (extra == 0)
            return nullptr;
        // Without locals the frame is the copies alone.
        Variant* const first = &area_[static_cast<uint64_t>(MemBoundVar) / SlotSize];
        if (area_.get() + static_cast<uint64_t>(areaSize_) / SlotSize - first < static_cast<ptrdiff_t>(extra))
            throw TKrellScriptFailure("Stack overflow");
        MemBoundVar += static_cast<int64_t>(extra) * SlotSize;
        area_.Touch(static_cast<uint64_t>(MemBoundVar) / SlotSize);
        return first;
    }
    // The table never shrinks and a layout is made again whenever a row it was made from goes: its offsets stay
    // inside the table.
    char* const recs = reinterpret_cast<char*>(records_.data());
    const TFrameEntry* entry = layout->Entries.data();
    const TFrameEntry* const last = entry + layout->Entries.size();
    const size_t count = layout->Slots;
    // The area and the frames are whole slots.
    const auto bytes = static_cast<int64_t>(count + 1 + extra) * SlotSize;
    // A frame that does not fit leaves every local as it was.
    if (areaSize_ - MemBoundVar < bytes)
        throw TKrellScriptFailure("Stack overflow");
    Variant* const header = &area_[static_cast<uint64_t>(MemBoundVar) / SlotSize];
    // The header keeps where the locals lived before this activation: the slot before the first local's, as the
    // frames of one routine lay their locals out alike.
    Variant* const locals = header + 1;
    char* const slots = reinterpret_cast<char*>(locals);
    // The first entry need not be the first local, so its own offset is subtracted to find where
    // the previous frame's locals begin.
    const Variant* const previous = reinterpret_cast<const Variant*>(
        reinterpret_cast<const char*>(reinterpret_cast<TKrellSymbolRec*>(recs + entry->RowOffset)->Addr) -
        entry->SlotOffset);
    // The shared temporaries may live elsewhere than in the frame before (the slots they were linked with): where
    // they are goes aside, for the pop.
    const auto repoint = [recs, slots](const TFrameEntry& e) {
        auto* const slot = reinterpret_cast<Variant*>(slots + e.SlotOffset);
        // What a popped frame left here is mostly a scalar, which owns nothing: emptied in place.
        const TVarType left = slot->VType;
        // Codes above 0xFF and varOleStr own memory, which the memset below would lose, so such a
        // slot is cleared first.
        if (left > 0xFF || left == varOleStr) [[unlikely]]
            ReleaseSlot(*slot);
        std::memset(static_cast<void*>(slot), 0, sizeof(Variant));
        reinterpret_cast<TKrellSymbolRec*>(recs + e.RowOffset)->Addr = slot;
    };
    for (; entry != last; ++entry)
        repoint(*entry);
    if constexpr (EveryLocal) {
        for (const TFrameEntry& e : layout->Shared) {
            // The addresses are saved in layout order, and RestoreSharedTemps takes them back from
            // the end. Nested activations therefore have to be popped in reverse order.
            savedShared_.push_back(reinterpret_cast<TKrellSymbolRec*>(recs + e.RowOffset)->Addr);
            repoint(e);
        }
    }
    header->Clear();
    header->VType = varInt64;
    header->VInt64 = static_cast<int64_t>(reinterpret_cast<intptr_t>(previous));
    MemBoundVar += bytes;
    area_.Touch(static_cast<uint64_t>(MemBoundVar) / SlotSize);
    return extra != 0 ? locals + count : nullptr;
}

// The template's body is in this file alone, so both forms are instantiated here for callers in
// other files.
template Variant* TKrellSymbolTable::PushActivation<false>(int32_t subId, int32_t copies);
template Variant* TKrellSymbolTable::PushActivation<true>(int32_t subId, int32_t copies);

// Undoes PushActivation: it finds the current frame through the first local's row, releases what
// the copies own, lowers the bound and points the rows back at the previous frame.
// copiesOwnNothing lets a caller that knows its copies are scalars skip their release. Other
// leftovers stay in the slots until the next frame there clears them.
void TKrellSymbolTable::PopFrame(int32_t subId, int32_t copies, bool copiesOwnNothing)
{
    const TFrameLayout* layout = FrameLayout(subId);
    const auto extra = static_cast<size_t>(copies);
    if (layout == nullptr) {
        if (extra != 0) {
            Variant* const first = &area_[static_cast<uint64_t>(MemBoundVar) / SlotSize - extra];
            for (size_t k = 0; k < extra && !copiesOwnNothing; ++k)
                ReleaseCopy(first[k]);
            MemBoundVar -= static_cast<int64_t>(extra) * SlotSize;
        }
        return;
    }
    char* const recs = reinterpret_cast<char*>(records_.data());
    const TFrameEntry* entry = layout->Entries.data();
    const TFrameEntry* const last = entry + layout->Entries.size();
    const size_t count = layout->Slots;
    auto* const locals = reinterpret_cast<Variant*>(
        reinterpret_cast<char*>(reinterpret_cast<TKrellSymbolRec*>(recs + entry->RowOffset)->Addr) -
        entry->SlotOffset);
    if (extra != 0 && !copiesOwnNothing) [[unlikely]] {
        // The copies follow the locals; they go with the frame.
        for (Variant *copy = locals + count, *const end = copy + extra; copy != end; ++copy)
            ReleaseCopy(*copy);
    }
    char* const slots = reinterpret_cast<char*>(locals);
    // The slot before the first local is the header, where PushActivation stored the start of the
    // previous locals.
    char* const previous = reinterpret_cast<char*>(static_cast<intptr_t>(locals[-1].VInt64));
    MemBoundVar -= static_cast<int64_t>(count + 1 + extra) * SlotSize;
    if (!layout->Shared.empty()) {
        // An activation that kept every local its own pointed the shared temporaries at its slots too: they go
        // back to where they were before it. The outermost activation empties them, as the link left them.
        const TFrameEntry& shared = layout->Shared.front();
        // One entry is enough to tell the two forms apart, since an activation re-points either
        // all shared temporaries or none.
        if (reinterpret_cast<TKrellSymbolRec*>(recs + shared.RowOffset)->Addr ==
            reinterpret_cast<Variant*>(slots + shared.SlotOffset)) [[unlikely]]
            RestoreSharedTemps(*layout, locals, subId);
        else if (reinterpret_cast<const Variant*>(previous) == layout->LinkLocals)
            ClearSharedTemps(*layout);
    }
    for (; entry != last; ++entry) {
        TKrellSymbolRec& r = *reinterpret_cast<TKrellSymbolRec*>(recs + entry->RowOffset);
        auto* const slot = reinterpret_cast<Variant*>(slots + entry->SlotOffset);
        if (slot->VType == varString) [[unlikely]]
            ReleaseLocalText(r, *slot, subId);
        // Both frames use the same offsets, so adding the local's offset to the previous start
        // gives its old slot.
        r.Addr = reinterpret_cast<Variant*>(previous + entry->SlotOffset);
    }
}

void TKrellSymbolTable::FrameOverflow()
{
    throw TKrellScriptFailure("Stack overflow");
}

// Makes the file's own helper reachable for code outside this file; ReleaseFrameText does the same
// for the text of locals.
void TKrellSymbolTable::ReleaseLeftInSlot(Variant& slot)
{
    ReleaseSlot(slot);
}

void TKrellSymbolTable::ReleaseFrameText(const TKrellSymbolRec& r, Variant& slot, int32_t subId)
{
    ReleaseLocalText(r, slot, subId);
}

void TKrellSymbolTable::ClearSharedTemps(const TFrameLayout& layout)
{
    // Nothing reads them before the routine's next activation gives them values: empty, as the link left them.
    char* const recs = reinterpret_cast<char*>(records_.data());
    for (const TFrameEntry& e : layout.Shared)
        reinterpret_cast<TKrellSymbolRec*>(recs + e.RowOffset)->Addr->Clear();
}

void TKrellSymbolTable::RestoreSharedTemps(const TFrameLayout& layout, Variant* locals, int32_t subId)
{
    char* const recs = reinterpret_cast<char*>(records_.data());
    // Runs from the last entry to the first, the reverse of the order in which PushActivation
    // saved the addresses, and ends early if no saved address is left.
    for (size_t k = layout.Shared.size(); k > 0 && !savedShared_.empty(); --k) {
        const TFrameEntry& e = layout.Shared[k - 1];
        TKrellSymbolRec& r = *reinterpret_cast<TKrellSymbolRec*>(recs + e.RowOffset);
        auto* const slot = reinterpret_cast<Variant*>(reinterpret_cast<char*>(locals) + e.SlotOffset);
        if (slot->VType == varString)
            ReleaseLocalText(r, *slot, subId);
        r.Addr = savedShared_.back();
        savedShared_.pop_back();
    }
}

// Tells whether slot is where a shared temporary of the routine lives at present. A reference to
// such a slot would not keep its value, as the routine's next activation may write there. An id
// that is no routine gives false.
bool TKrellSymbolTable::HoldsSharedTemp(int32_t subId, const Variant* slot)
{
    if (subId <= 0 || subId > Card || Rec(subId).Knd != KindSUB)
        return false;
    const TFrameLayout* layout = FrameLayout(subId);
    if (layout == nullptr)
        return false;
    const char* const recs = reinterpret_cast<const char*>(records_.data());
    for (const TFrameEntry& e : layout->Shared)
        if (reinterpret_cast<const TKrellSymbolRec*>(recs + e.RowOffset)->Addr == slot)
            return true;
    return false;
}

// ---- dump -------------------------------------------------------------------------------------------------------

namespace {

const char* const DumpHeader =
    "____N|        Name|Knd|L|          Type|Misc| Cnt|Rn| Next|Level|Md|  Pos|   Addr|Owner|Value";

} // namespace

std::string TKrellSymbolTable::DumpLine(int32_t id) const
{
    const TKrellSymbolRec& r = Rec(id);
    std::string typeText;
    // A positive type is a row of this table, a negative one a host definition shown with a
    // leading minus, and 0 stays blank.
    if (r.Type >= 1 && r.Type <= Card)
        typeText = GetName(r.Type);
    else if (r.Type < 0)
        typeText = "-" + GlobalDefinitionList->GetRecordByIndex(-r.Type)->Name;
    else
        typeText = " ";
    std::string addr;
    if (r.Addr == nullptr)
        addr = "nil";
    else if (IsInValueArea(r.Addr))
        addr = std::to_string(AreaOffset(r.Addr));
    else
        addr = "***";
    std::string line = Num(id, 5);
    line += "|" + PadLeft(GetNameList()[r.Name], 12);
    line += "|" + PadLeft(GetKindName(id), 3);
    line += r.L > 0 ? "|L" : "| ";
    line += "|" + PadLeft(typeText, 9) + ":" + Num(r.Type, 4);
    line += "|" + Num(r.Misc, 4);
    line += "|" + Num(r.Cnt, 4);
    line += "|" + Num(static_cast<int8_t>(r.Rn), 2);
    line += "|" + Num(r.Next, 5);
    line += "|" + Num(r.Level, 5);
    line += "|" + Num(r.Md, 2);
    line += "|" + Num(r.Pos, 5);
    line += "|" + PadLeft(addr, 8);
    line += "|" + Num(r.Owner, 5);
    line += "|" + ValueToStr(id);
    return line;
}

void TKrellSymbolTable::Dump(const std::string& fileName) const
{
    std::ostringstream out;
    out << DumpHeader << '\n';
    for (int32_t id = 0; id <= Card; ++id)
        out << DumpLine(id) << '\n';
    out << "\n\n" << DumpHeader << "\n\n\n";
    out << "CreateCard " << CreateCard << '\n';
    out << "MemBoundVar " << MemBoundVar << '\n';
    out << "\n\n";
    const TKrellNameList& names = GetNameList();
    for (int32_t i = 0; i < names.Count(); ++i)
        out << Num(i, 5) << ' ' << names[i] << '\n';
    // The whole text is built before the file is opened, so an error while formatting a row leaves
    // an existing dump untouched.
    const std::string text = out.str();
    SaveFileSafely(fileName,
                   [&text](TStream& stream) { stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); });
}

// ---- compiled symbol part ---------------------------------------------------------------------------------------

void TKrellSymbolTable::LoadFromStream(TStream& stream, int32_t idOffset, int32_t codeOffset)
{
    // Appends a compiled part behind the present rows: first the rows, then the class records,
    // then the values, in the order of the stream. idOffset is added to the part's own ids and
    // codeOffset to its code positions. On any failure the rows and classes added so far are
    // dropped and the error is passed on.
    const bool shift = idOffset != 0 || codeOffset != 0;
    const int32_t firstId = ReadIntFromStream(stream);
    const int32_t lastId = ReadIntFromStream(stream);
    const int32_t maxLocals = ReadIntFromStream(stream);
    // Both ids count, so 47 to 60 makes 14 entries; the 64-bit sum cannot overflow whatever the
    // stream holds.
    const int64_t count = static_cast<int64_t>(lastId) - firstId + 1;
    const int64_t remaining = stream.Size() - stream.Position();
    if (count < 0 || count > MaxLoadedEntries ||
        count * static_cast<int64_t>(sizeof(TKrellStoredSymbol) + 1) > remaining || maxLocals < 0 ||
        maxLocals > MaxLoadedLocals || lastId < 0 || lastId > MaxLoadedEntries ||
        static_cast<int64_t>(Card) + count > MaxLoadedEntries)
        throw EReadError("Stream read error");

    const int32_t oldCard = Card;
    const int64_t newCard = oldCard + count;
    MaxLocals = std::max(MaxLocals, maxLocals);
    const int64_t wanted = (static_cast<int64_t>(lastId) + 2 * static_cast<int64_t>(maxLocals)) * SlotSize + AreaGrowth;
    // The area is enlarged once in advance, because each later growth would move all values again.
    if (areaSize_ < wanted)
        SetValueAreaSize(wanted);

    auto validId = [&](int32_t id) {
        // -1 ends a chain and is accepted without a definition behind it. Positive ids may go up
        // to the last row of the whole part, since a row can refer to one that is read later.
        if (id < 0)
            return -static_cast<int64_t>(id) <= GlobalDefinitionList->LastIndex || id == -1;
        return id <= newCard;
    };
    // A value moved past the Int32 range becomes the most negative Int32, which no id check accepts.
    const auto moved = [](int32_t value, int32_t offset) {
        const int64_t result = int64_t{value} + offset;
        return result > std::numeric_limits<int32_t>::max() || result < std::numeric_limits<int32_t>::min()
                   ? std::numeric_limits<int32_t>::min()
                   : static_cast<int32_t>(result);
    };
    // Ids up to NonameNamespace are the built-in rows, which have the same ids in every table.
    // With an offset of 20, a stored id 60 above them becomes 80.
    auto shifted = [&](int32_t id) { return shift && id > NonameNamespace ? moved(id, idOffset) : id; };

    try {
        for (int64_t i = 0; i < count; ++i) {
            TKrellStoredSymbol s;
            stream.ReadBuffer(&s, sizeof s);
            const std::string name = ReadStrFromStream(stream);
            s.Level = shifted(s.Level);
            s.Next = shifted(s.Next);
            s.Type = shifted(s.Type);
            if (!validId(s.Level) || !validId(s.Next) || !validId(s.Type) || s.Knd < 0 || s.Knd > KindVOBJECT)
                throw EReadError("Stream read error");
            IncCard();
            TKrellSymbolRec& r = Rec(Card);
            r.Pos = s.Pos;
            r.HeaderPos = s.HeaderPos;
            r.Next = s.Next;
            // The Next just read changes the chains, so layouts made earlier are stale.
            ++chainGeneration_;
            r.Level = s.Level;
            r.Type = s.Type;
            r.Cnt = s.Cnt;
            r.L = s.L;
            r.Knd = s.Knd;
            r.Md = s.Md;
            r.CallConv = s.CallConv;
            r.Misc = s.Misc;
            r.Owner = s.Owner;
            r.TypeNameIndex = s.TypeNameIndex;
            r.Imported = s.Imported;
            r.Rn = s.Rn;
            r.Initialized = s.Initialized;
            r.CallMode = s.CallMode;
            r.IsVirtual = s.IsVirtual;
            SetName(Card, name);
            // Every loaded row gets its own slot, so the values can be read into it below whatever
            // its kind is.
            AllocSlot(Card);
        }
        TKrellClassList& classes = *EngineCore->ClassList;
        const int32_t classesBefore = classes.Count();
        // A member record read for a symbol joins the class record of its level under the symbol's name.
        const auto loadMember = [&](TKrellClassRec* owner) {
            if (owner == nullptr)
                throw EReadError("Stream read error");
            auto member = std::make_unique<TKrellMemberRec>(0, owner);
            member->LoadFromStream(stream, idOffset, codeOffset);
            // The key is read first: in a single call, release() might be evaluated before
            // GetNameIndex() and leave nothing to ask.
            const int32_t key = member->GetNameIndex();
            owner->Members.Add(key, member.release());
        };
        try {
            const int32_t classCount = ReadIntFromStream(stream);
            // A class record takes at least 28 bytes.
            if (classCount < 0 || static_cast<int64_t>(classCount) * 28 > stream.Size() - stream.Position())
                throw EReadError("Stream read error");
            for (int32_t i = 0; i < classCount; ++i) {
                const TKrellClassRec* c = classes.LoadClass(stream, idOffset, codeOffset);
                // Only a class nested in another type is followed by a member record. The stream
                // has no mark for this, so the condition here must match the one used for writing,
                // or everything after it is misread.
                if (c->ClassId > 0 && c->ClassId <= Card) {
                    const int32_t level = Rec(c->ClassId).Level;
                    if (level > 0 && level <= Card && Rec(level).Knd == KindTYPE)
                        loadMember(classes.GetClassById(level));
                }
            }
            for (int32_t id = oldCard + 1; id <= Card; ++id) {
                TKrellSymbolRec& r = Rec(id);
                if (r.Knd == KindCONST) {
                    *r.Addr = ReadVariantFromStream(stream);
                } else if (r.Knd == KindSUB) {
                    // A positive number is a code position and moves with the code; 0, a routine
                    // without a script body, stays 0.
                    int32_t address = ReadIntFromStream(stream);
                    if (address > 0)
                        address = moved(address, codeOffset);
                    *r.Addr = Variant(address);
                    if (r.Level == NonameNamespace)
                        loadMember(classes.GetRecord(0));
                } else if (r.Knd == KindVAR && r.Level == NonameNamespace) {
                    // For a global variable a flag tells whether a member record follows, while a
                    // global routine has one in every case.
                    if (ReadIntFromStream(stream) != 0)
                        loadMember(classes.GetRecord(0));
                }
            }
        } catch (...) {
            // The global namespace keeps none of the members read for the dropped entries.
            TKrellClassRec* global = classes.GetRecord(0);
            global->Members.RemoveIf([oldCard](const TKrellMemberRec& m) { return m.Id > oldCard; });
            // The classes go back to their earlier count before the outer handler drops the rows
            // that they refer to.
            classes.Truncate(classesBefore);
            throw;
        }
    } catch (...) {
        CutBack(oldCard);
        throw;
    }
}

} // namespace vx
