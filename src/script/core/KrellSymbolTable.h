// The symbol table of a scripter: every name, constant, type, routine, label and temporary that the compiler
// made, addressed by id, and the value area of 16-byte Variant slots in which their values live. Ids below 0
// stand for host definitions of the global definition list (minus the definition's Index).
#pragma once

#include "rtl/Variants.h"
#include "script/core/KrellRunTime.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

class TKrellEngineCore;
class TStream;
class TKrellMemberRec;
class TKrellScriptObject;

// Symbol kinds.
enum : int32_t {
    KindNONE = 0,
    KindVAR = 1,
    KindTYPE = 2,
    KindCONST = 3,
    KindSUB = 4,
    KindREF = 5,
    KindPROP = 6,
    KindLABEL = 7,
    KindHVAR = 8,
    KindHCONST = 9,
    KindHOBJECT = 10,
    KindHINTF = 11,
    KindVOBJECT = 12,
};

// Routine kinds in the low byte of a SUB's Misc.
enum : int32_t { rkConstructor = 2, rkDestructor = 3, rkFunction = 5, rkProcedure = 6 };

// The stored form of one entry in compiled modules: 65 packed bytes, little-endian. Addr is not read back.
#pragma pack(push, 1)
struct TKrellStoredSymbol {
    int32_t Addr;
    int32_t Pos;
    int32_t HeaderPos;
    int32_t Next;
    int32_t Level;
    int32_t Name;
    int32_t Type;
    int32_t Cnt;
    int32_t L;
    int32_t Knd;
    int32_t Md;
    int32_t CallConv;
    int32_t Misc;
    int32_t Owner;
    int32_t TypeNameIndex;
    uint8_t Imported;
    uint8_t Rn;
    uint8_t Initialized;
    uint8_t CallMode;
    uint8_t IsVirtual;
};
#pragma pack(pop)
static_assert(sizeof(TKrellStoredSymbol) == 65);

// One row in memory: the stored columns with the slot as a pointer.
struct TKrellSymbolRec {
    Variant* Addr = nullptr;
    int32_t Pos = 0;
    int32_t HeaderPos = 0;
    int32_t Next = 0;
    int32_t Level = 0;
    int32_t Name = 0;
    int32_t Type = 0;
    int32_t Cnt = 0;
    int32_t L = 0;
    int32_t Knd = 0;
    int32_t Md = 0;
    int32_t CallConv = 0;
    int32_t Misc = 0;
    int32_t Owner = 0;
    int32_t TypeNameIndex = 0;
    uint8_t Imported = 0;
    uint8_t Rn = 0;
    uint8_t Initialized = 0;
    uint8_t CallMode = 0;
    uint8_t IsVirtual = 0;
};

// The shared Unassigned value of entries that only stand for a name; never written through an entry. Inline: every
// return of a routine compares its result's slot with it.
inline Variant* KrellUndefinedValue()
{
    static Variant undefined;
    return &undefined;
}

// The storage of a value area: zero-filled slots (an all-zero Variant is empty) from calloc, which leaves the
// pages of a large area untouched until they are used; on release the slots up to the highest one used are
// cleared.
class TKrellValueSlots {
public:
    TKrellValueSlots() = default;
    explicit TKrellValueSlots(size_t count);
    ~TKrellValueSlots();
    TKrellValueSlots(TKrellValueSlots&& other) noexcept;
    TKrellValueSlots& operator=(TKrellValueSlots&& other) noexcept;
    TKrellValueSlots(const TKrellValueSlots&) = delete;
    TKrellValueSlots& operator=(const TKrellValueSlots&) = delete;

    Variant* get() const { return data_; }
    Variant& operator[](size_t i) const { return data_[i]; }
    // Slots below end may hold values now.
    void Touch(size_t end) { used_ = std::max(used_, end); }

private:
    void Release();
    Variant* data_ = nullptr;
    size_t used_ = 0;
};

class TKrellSymbolTable {
public:
    static constexpr int32_t SlotSize = 16;
    static constexpr int32_t InitialAreaSize = 3200;
    static constexpr int32_t AreaGrowth = 32000;
    static constexpr int32_t AreaReserve = 256;
    // A linked program's area has room for a recursion this deep of its routine with the most locals, within
    // MaxRecursionReserve bytes; a deeper one ends in "Stack overflow".
    static constexpr int64_t RecursionReserveDepth = 20000;
    static constexpr int64_t MaxRecursionReserve = int64_t{64} << 20;
    // Seeded ids.
    static constexpr int32_t NonameNamespace = 46;

    explicit TKrellSymbolTable(TKrellEngineCore* engineCore);
    ~TKrellSymbolTable();
    TKrellSymbolTable(const TKrellSymbolTable&) = delete;
    TKrellSymbolTable& operator=(const TKrellSymbolTable&) = delete;

    // ---- capacity
    void SetCard(int32_t n);
    void IncCard();
    void DecCard()
    {
        --Card;
        ForgetIndexedAbove(Card);
    }
    void EnsureCapacity(int32_t n);

    // ---- making entries; each returns the new id
    int32_t AppendVar(const Variant& value, bool copy);
    int32_t AppendLabel();
    int32_t AddConst(const Variant& value, bool noReuse = false);
    int32_t FindOrAddConst(const Variant& value);
    int32_t AddStringConst(const std::string& text);
    int32_t AppendRef(const Variant& objectValue, int32_t memberNameIndex, uint8_t misc);
    void MakeRef(int32_t id, const Variant& objectValue, uint8_t misc);
    void AllocSlot(int32_t id);

    // ---- columns (setters of Kind, Level, Type, Imported, Initialized and Rn ignore ids below 1)
    void SetName(int32_t id, const std::string& name);
    std::string GetName(int32_t id) const;
    void SetNameIndex(int32_t id, int32_t nameIndex)
    {
        Rec(id).Name = nameIndex;
        NameChanged(id);
    }
    // Inline, as GetKind and GetLevel: the machine reads them on every call and member access.
    int32_t GetNameIndex(int32_t id) const { return id >= 0 ? Rec(id).Name : HostNameIndex(id); }
    // Ids below 1 keep their kind.
    void SetKind(int32_t id, int32_t kind)
    {
        if (id >= 1)
            Rec(id).Knd = kind;
    }
    int32_t GetKind(int32_t id) const { return id >= 0 ? Rec(id).Knd : HostKind(id); }
    std::string GetKindName(int32_t id) const;
    void SetLevel(int32_t id, int32_t level);
    int32_t GetLevel(int32_t id) const
    {
        if (id < 0)
            return -1;
        return id == 0 ? 0 : Rec(id).Level;
    }
    void SetTypeId(int32_t id, int32_t typeId);
    int32_t GetTypeId(int32_t id) const;
    void SetTypeNameIndex(int32_t id, int32_t nameIndex) { Rec(id).TypeNameIndex = nameIndex; }
    int32_t GetTypeNameIndex(int32_t id) const { return Rec(id).TypeNameIndex; }
    void SetCount(int32_t id, int32_t count) { Rec(id).Cnt = count; }
    int32_t GetCount(int32_t id) const { return id >= 0 ? Rec(id).Cnt : HostCount(id); }
    void SetLocal(int32_t id) { Rec(id).L = 1; }
    bool IsLocal(int32_t id) const { return Rec(id).L > 0; }
    void SetModule(int32_t id, int32_t module) { Rec(id).Md = module; }
    int32_t GetModule(int32_t id) const { return Rec(id).Md; }
    void SetPos(int32_t id, int32_t pos) { Rec(id).Pos = pos; }
    int32_t GetPos(int32_t id) const { return Rec(id).Pos; }
    void SetHeaderPos(int32_t id, int32_t pos) { Rec(id).HeaderPos = pos; }
    int32_t GetHeaderPos(int32_t id) const { return Rec(id).HeaderPos; }
    void SetNext(int32_t id, int32_t next)
    {
        Rec(id).Next = next;
        ++chainGeneration_;
    }
    int32_t GetNext(int32_t id) const { return Rec(id).Next; }
    void SetCallConv(int32_t id, int32_t callConv) { Rec(id).CallConv = callConv; }
    int32_t GetCallConv(int32_t id) const { return Rec(id).CallConv; }
    void SetMisc(int32_t id, int32_t misc) { Rec(id).Misc = misc; }
    int32_t GetMisc(int32_t id) const { return Rec(id).Misc; }
    void SetMiscByte(int32_t id, uint8_t misc) { Rec(id).Misc = misc & 0x7F; }
    uint8_t GetMiscByte(int32_t id) const { return static_cast<uint8_t>(Rec(id).Misc & 0xFF); }
    int32_t GetRoutineKind(int32_t id) const { return id >= 0 ? Rec(id).Misc & 0xFF : HostRoutineKind(id); }
    void SetOwner(int32_t id, int32_t owner) { Rec(id).Owner = owner; }
    int32_t GetOwner(int32_t id) const { return Rec(id).Owner; }
    void SetImported(int32_t id, uint8_t v);
    uint8_t GetImported(int32_t id) const;
    void SetInitialized(int32_t id, uint8_t v);
    uint8_t GetInitialized(int32_t id) const;
    void SetRank(int32_t id, int32_t rank);
    int32_t GetRank(int32_t id) const;
    uint8_t GetCallMode(int32_t id) const;
    void SetVirtual(int32_t id, uint8_t v) { Rec(id).IsVirtual = v; }
    bool IsVirtual(int32_t id) const;
    void SetAddress(int32_t id, Variant* address) { Rec(id).Addr = address; }
    // Id 0 answers the undefined value.
    Variant* GetAddress(int32_t id) const { return id > 0 ? Rec(id).Addr : HostAddress(id); }
    TKrellNameList& GetNameList() const;
    int32_t GetSlotSize() const { return SlotSize; }

    // ---- SUB layout
    int32_t GetResultId(int32_t subId) const { return subId + 1; }
    int32_t GetSelfId(int32_t subId) const { return subId + 2; }
    int32_t GetParamId(int32_t subId, int32_t i) const { return subId + 2 + i; }
    int32_t GetDllNameId(int32_t subId) const { return subId + GetCount(subId) + 3; }
    int32_t GetRoutineNameId(int32_t subId) const { return subId + GetCount(subId) + 4; }
    bool IsParam(int32_t id) const;
    int32_t GetSubCount() const;

    // ---- values
    void GetVariant(int32_t id, Variant& value) const;
    void SetVariant(int32_t id, const Variant& value)
    {
        if (id >= 0)
            *DerefVariant(Rec(id).Addr) = value;
        else
            SetHostVariant(id, value);
    }
    void ClearVariant(int32_t id);
    void ClearValue(int32_t id);
    void GetValue(int32_t id, Variant& value) const;
    void SetValue(int32_t id, const Variant& value);
    Variant* GetValuePtr(int32_t id) const;
    void GetAddressAsVariant(int32_t id, Variant& value) const;
    std::string ValueToStr(int32_t id) const;
    void CastValue(int32_t typeId, const Variant& value, Variant& result) const;

    // ---- look-up
    int32_t LookUp(const std::string& name, int32_t level, bool ignoreCase) const;
    int32_t FindConst(const Variant& value) const;

    // ---- state
    void PushCard();
    void PopCard();
    void SaveState() { PushCard(); }
    void RestoreState();
    void Reset();
    void CutBack(int32_t n);

    // ---- frames
    void BuildLocalChain(int32_t subId, bool includeHeader);
    void AllocateFrames();
    // Without room for the frame raises "Stack overflow" and changes nothing. An activation's frame has copies
    // more slots after its locals, which it answers (nil without); the pop of that frame is given the same count,
    // and releases what those slots hold, unless told that they own nothing.
    Variant* PushFrame(int32_t subId, int32_t copies = 0) { return PushActivation<false>(subId, copies); }
    // PushFrame for an activation that re-points every local the program names, also the temporaries that the
    // routine's activations share (a host watching the steps or a debugger may run script code anywhere).
    Variant* PushFrameKeepingEveryLocal(int32_t subId, int32_t copies) { return PushActivation<true>(subId, copies); }
    void PopFrame(int32_t subId, int32_t copies = 0, bool copiesOwnNothing = false);
    // PushFrame of an activation whose copies will hold plain scalars (the short entry's), inline.
    [[gnu::always_inline]] Variant* PushFrameOfScalarCopies(int32_t subId, int32_t copies);
    // PopFrame of a frame that PushFrameOfScalarCopies pushed, whose copies own nothing, inline: the returns of
    // such frames are the machine's commonest.
    [[gnu::always_inline]] void PopFrameOfScalarCopies(int32_t subId, int32_t copies);
    // Whether slot is where a temporary that the activations of subId share lives now: an argument there is copied
    // by a parameter that would otherwise alias it.
    bool HoldsSharedTemp(int32_t subId, const Variant* slot);

    // ---- value area
    // Grows the area when the reserve is used up; while FixedArea is set a growth is refused with
    // "Stack overflow" instead.
    void EnsureValueSpace();
    void SetValueAreaSize(int64_t bytes);
    bool IsInUsedArea(const void* address) const;
    bool IsInValueArea(const void* address) const;
    int64_t ValueAreaSize() const { return areaSize_; }
    // Byte offset of an address from the start of the value area.
    int64_t AreaOffset(const void* address) const;

    // ---- routine values and members of objects (KrellSymbolObjects.cpp)
    // Makes each SUB from fromId on whose value is no object yet a delegate object of the class list's delegate
    // class (binding routines without a body to their library routine); "Class \"Delegate\" not imported" when
    // the class list has no delegate class.
    void CreateDelegates(int32_t fromId);
    // The member that a REF entry names on the object its value holds, or that a host id names in its owner's
    // class record; the class's own name and "New" find "Create". Nil when none.
    TKrellMemberRec* FindMember(int32_t id, int32_t mode);
    TKrellMemberRec* FindMemberEx(int32_t id, int32_t mode, TKrellScriptObject*& object, bool& fromAncestor);
    // The object that a REF entry's value names; "Incompatible types" for an empty, null, freed or forged one.
    TKrellScriptObject* RefObject(int32_t id) const;
    // The slot that a REF entry reads or writes on a script object: the object's own property of the entry's name,
    // or the field that the property's accessor names; a member of the class that the object holds no property
    // for yet (read: the member's symbol value; write: a new property). "Property \"%s\" not found" without
    // member; nil for what only a call can serve (accessor routines, members of host classes).
    Variant* RefSlot(int32_t id, bool write) const;
    // The same, also answering the object's property of the entry's name (nil when it holds none).
    Variant* RefSlot(int32_t id, bool write, const class TKrellProperty*& property) const;
    // The slot that RefSlot answered last for a REF entry while nothing it depended on has changed (the object
    // live and the same, its class, the name, its count of properties); nil otherwise. Changes nothing: only a
    // plain field property without accessors is ever remembered, so that reads and writes of it are the slot's.
    Variant* CachedRefSlot(int32_t id) const;
    // The same with the type that the field is declared with (0 with a nil slot, or without a member).
    Variant* CachedRefSlot(int32_t id, int32_t& declaredType) const;
    // Per REF entry, the slot its last look-up answered and what that answer depended on: the object (address,
    // serial and class), the entry's member name and how many properties the object held. Kept only for a plain
    // field property that needs no access check, which both reads and writes reach.
    struct TRefSlotCache {
        const void* Object = nullptr;
        uint64_t Serial = 0;
        const void* ClassRec = nullptr;
        int32_t NameIndex = 0;
        int32_t PropertyCount = -1;
        Variant* Slot = nullptr;
        const class TKrellProperty* Property = nullptr;
        // The type the field is declared with (0 without a member).
        int32_t DeclaredType = 0;
        bool Answers(const TKrellScriptObject& object, const Variant& value, int32_t nameIndex) const;
    };
    // The remembered answer of an entry, for a caller that checks it itself (the execution loop's own paths); nil
    // for an entry that has none. Answers holds as for CachedRefSlot.
    [[gnu::always_inline]] const TRefSlotCache* RefSlotCacheOf(int32_t id) const
    {
        return id > 0 && static_cast<size_t>(id) < refSlots_.size() ? &refSlots_[static_cast<size_t>(id)] : nullptr;
    }

    // ---- dumps and compiled modules
    void Dump(const std::string& fileName) const;
    void LoadFromStream(TStream& stream, int32_t idOffset, int32_t codeOffset);

    TKrellEngineCore* EngineCore;
    int32_t Card = -1;
    TKrellStack SaveStack;
    int32_t NonameNamespaceId = NonameNamespace;
    // Bytes of the value area in use.
    int64_t MemBoundVar = 0;
    int32_t CreateCard = 0;
    int64_t InitialMemBoundVar = 0;
    int32_t MaxLocals = 0;
    int32_t FalseId = 0;
    int32_t TrueId = 0;
    int32_t AnonymousResultId = 0;
    // Set while a run is in progress (until it ends or its run data is reset): frames, by-reference parameters
    // and reference Variants hold slot addresses, so the value area must not move.
    bool FixedArea = false;

    // Inline: the machine reads records on every call. Ids outside the table raise EListError.
    TKrellSymbolRec& Rec(int32_t id)
    {
        if (!HoldsId(id)) [[unlikely]]
            IdOutOfRange(id);
        return records_.data()[static_cast<size_t>(id)];
    }
    const TKrellSymbolRec& Rec(int32_t id) const
    {
        if (!HoldsId(id)) [[unlikely]]
            IdOutOfRange(id);
        return records_.data()[static_cast<size_t>(id)];
    }
    int32_t RecordCapacity() const { return static_cast<int32_t>(records_.size()); }
    // The rows and their size in bytes, for a reader that checks ids itself; valid until the table grows.
    TKrellSymbolRec* RecordData() { return records_.data(); }
    size_t RecordBytes() const { return records_.size() * sizeof(TKrellSymbolRec); }
    // How many ids the look-up indexes hold now.
    int64_t IndexedIdCount() const;

private:
    // ---- look-up indexes. Entries are indexed by their upper-cased name and, for constants, by their value,
    // lazily: each look-up first indexes the entries made since the last one. An index only proposes ids; each
    // is checked against its record, so renamed, dropped or reused entries are never answered wrongly.
    void CatchUpIndexes() const;
    void IndexEntry(int32_t id) const;
    void IndexName(int32_t id) const;
    void NameChanged(int32_t id);
    void AddToBucket(std::vector<int32_t>& ids, int32_t id) const;
    // Takes the entries above card out of the indexes, so that entries dropped and made again (a cut-back after
    // each routine, a watch evaluated over and over) do not pile up in them.
    void ForgetIndexedAbove(int32_t card) const;
    // The lowest constant from id first on of that value (and Type above 0 when typed is set); 0 when none.
    int32_t FindIndexedConst(const Variant& value, int32_t first, bool typed) const;

    [[noreturn]] static void IdOutOfRange(int32_t id);
    // Compared in bytes: the count of records would take a division by the record size on every access. A
    // negative id wraps to a product beyond any table.
    bool HoldsId(int32_t id) const
    {
        const auto bytes = static_cast<size_t>(reinterpret_cast<const char*>(std::to_address(records_.end())) -
                                               reinterpret_cast<const char*>(records_.data()));
        return static_cast<size_t>(id) * sizeof(TKrellSymbolRec) < bytes;
    }
    // The negative ids of host definitions, and id 0.
    int32_t HostCount(int32_t id) const;
    int32_t HostNameIndex(int32_t id) const;
    int32_t HostKind(int32_t id) const;
    int32_t HostRoutineKind(int32_t id) const;
    Variant* HostAddress(int32_t id) const;
    void SetHostVariant(int32_t id, const Variant& value);
    void CheckCapacity();
    Variant* TakeSlot();
    void ZeroRecord(int32_t id)
    {
        records_[static_cast<size_t>(id)] = TKrellSymbolRec{};
        // Only a row that a standing layout was made from changes a layout: the scratch entries of a host's call
        // of a routine come and go without making its layout again.
        if (static_cast<size_t>(id) < layoutRowGeneration_.size() &&
            layoutRowGeneration_[static_cast<size_t>(id)] == chainGeneration_)
            ++chainGeneration_;
        // The id may be made again for an entry that code made after the link names.
        if (static_cast<size_t>(id) < namedByProgram_.size())
            namedByProgram_[static_cast<size_t>(id)] = true;
        if (static_cast<size_t>(id) < sharedTemps_.size())
            sharedTemps_[static_cast<size_t>(id)] = false;
    }
    // Where an activation keeps its locals: the frame has a slot for every local of the routine's chain, in
    // chain order, as the frame made at link time has, but only the locals that the program refers to are
    // re-pointed at theirs; a temporary that no instruction names keeps the slot it was linked with, and so does
    // a temporary whose every value is read before any other activation of the routine can run (shared).
    struct TFrameEntry {
        // Byte offset of the local's row from the first row.
        size_t RowOffset = 0;
        // Byte offset of the local's slot in the frame from the slot after the header.
        size_t SlotOffset = 0;
    };
    struct TFrameLayout {
        uint64_t Generation = 0;
        // The locals re-pointed, in chain order; empty for a routine without locals.
        std::vector<TFrameEntry> Entries;
        // The shared temporaries, in chain order, which only an activation that keeps every local its own
        // re-points; empty when Entries is.
        std::vector<TFrameEntry> Shared;
        // Where the frame made at link time has its first local (nil for none): the activation whose locals were
        // there before it is the outermost, whose return empties the shared temporaries. The value area never
        // moves while a layout stands (its growth makes every layout again).
        const Variant* LinkLocals = nullptr;
        // Slots of the locals in a frame: the chain's length.
        size_t Slots = 0;
    };
    // A routine's layout, nil for a routine without locals. Made at the routine's first call and again after any
    // chain may have changed (chainGeneration_ counts the changes); inline, as every call and return reads it.
    [[gnu::always_inline]] const TFrameLayout* FrameLayout(int32_t subId)
    {
        // Their count is kept: reckoned from the vector's ends it would take a division by their size on every call.
        if (static_cast<size_t>(subId) < frameLayoutCount_) [[likely]] {
            const TFrameLayout& layout = frameLayouts_.data()[static_cast<size_t>(subId)];
            if (layout.Generation == chainGeneration_) [[likely]]
                return layout.Entries.empty() ? nullptr : &layout;
        }
        return BuildFrameLayout(subId);
    }
    const TFrameLayout* BuildFrameLayout(int32_t subId);
    // Whether an activation needs a slot of its own for a local of subId: anything but a compiler's temporary
    // that no instruction names or that the activations share.
    bool NeedsOwnSlot(int32_t subId, int32_t id) const;
    bool IsSharedTemp(int32_t id) const
    {
        return static_cast<size_t>(id) < sharedTemps_.size() && sharedTemps_[static_cast<size_t>(id)];
    }
    // Finds the temporaries that the activations of their routine can share: each value the program gives one
    // is read only in the same straight run of instructions, with nothing between the write and the read that
    // can run script code (or by a call that takes it as a copy when it enters the routine).
    void FindSharedTemps();
    template <bool EveryLocal> Variant* PushActivation(int32_t subId, int32_t copies);
    [[noreturn]] static void FrameOverflow();
    // What a popped frame left in a slot that a new frame takes, released.
    [[gnu::noinline]] static void ReleaseLeftInSlot(Variant& slot);
    // The text a popped frame's slot holds goes with the activation when the row is the routine's (PopFrame's).
    [[gnu::noinline]] static void ReleaseFrameText(const TKrellSymbolRec& r, Variant& slot, int32_t subId);
    // The pop of an activation that kept every local its own: its shared temporaries point where they did before.
    void RestoreSharedTemps(const TFrameLayout& layout, Variant* locals, int32_t subId);
    // The return of a routine's outermost activation: its shared temporaries are emptied.
    void ClearSharedTemps(const TFrameLayout& layout);
    // The definition behind a host-value entry (HVAR, HCONST, HOBJECT, HINTF).
    class TKrellDefinition* HostDefinitionOf(int32_t id) const;
    std::string DumpLine(int32_t id) const;
    // The frame that the link gives a routine: a header and a slot for every local of its chain.
    void LinkFrame(int32_t subId);

    mutable int32_t indexedCard_ = 0;
    // Per upper-cased name, the ids at each level (an id is added again when its name or level changes).
    mutable std::unordered_map<std::string, std::unordered_map<int32_t, std::vector<int32_t>>> byUpperName_;
    mutable std::unordered_map<std::string, std::vector<int32_t>> constsByValue_;
    // Per indexed id, the buckets that hold it (once per time it was added); map nodes never move or go.
    mutable std::vector<std::vector<std::vector<int32_t>*>> bucketsOf_;

    mutable std::vector<TRefSlotCache> refSlots_;

    std::vector<TFrameLayout> frameLayouts_;
    size_t frameLayoutCount_ = 0;
    // Per id, whether an instruction of the linked program names it (as an operand or a result); ids beyond it
    // count as named. Made when the frames are allocated.
    std::vector<bool> namedByProgram_;
    // Per id, whether it is a temporary that the activations of its routine share; made with namedByProgram_.
    std::vector<bool> sharedTemps_;
    // Where the shared temporaries lived before each activation that keeps every local its own, innermost last.
    std::vector<Variant*> savedShared_;
    // Per routine, the slot of the first local of its frame made at link time; SIZE_MAX for none.
    std::vector<size_t> linkLocals_;
    // Starts at 1: a layout of generation 0 was never made.
    uint64_t chainGeneration_ = 1;
    // Per id, the generation of the last layout made from its row (a routine's own row or a row of its chain);
    // a row whose generation is not the current one is read by no layout that stands.
    std::vector<uint64_t> layoutRowGeneration_;

    TKrellValueSlots area_;
    int64_t areaSize_ = 0;
    std::vector<TKrellSymbolRec> records_;
};

inline Variant* TKrellSymbolTable::PushFrameOfScalarCopies(int32_t subId, int32_t copies)
{
    const TFrameLayout* layout = FrameLayout(subId);
    if (layout == nullptr) [[unlikely]]
        return PushFrame(subId, copies);
    // As PushActivation.
    char* const recs = reinterpret_cast<char*>(records_.data());
    const TFrameEntry* entry = layout->Entries.data();
    const TFrameEntry* const last = entry + layout->Entries.size();
    const size_t count = layout->Slots;
    const auto bytes = static_cast<int64_t>(count + 1 + static_cast<size_t>(copies)) * SlotSize;
    if (areaSize_ - MemBoundVar < bytes) [[unlikely]]
        FrameOverflow();
    Variant* const header = &area_[static_cast<uint64_t>(MemBoundVar) / SlotSize];
    char* const slots = reinterpret_cast<char*>(header + 1);
    const auto previous = reinterpret_cast<intptr_t>(reinterpret_cast<TKrellSymbolRec*>(recs + entry->RowOffset)->Addr) -
                          static_cast<intptr_t>(entry->SlotOffset);
    for (; entry != last; ++entry) {
        auto* const slot = reinterpret_cast<Variant*>(slots + entry->SlotOffset);
        const TVarType left = slot->VType;
        if (left > 0xFF || left == varOleStr) [[unlikely]]
            ReleaseLeftInSlot(*slot);
        std::memset(static_cast<void*>(slot), 0, sizeof(Variant));
        reinterpret_cast<TKrellSymbolRec*>(recs + entry->RowOffset)->Addr = slot;
    }
    if (header->VType > 0xFF || header->VType == varOleStr) [[unlikely]]
        ReleaseLeftInSlot(*header);
    header->VType = varInt64;
    header->VInt64 = static_cast<int64_t>(previous);
    MemBoundVar += bytes;
    area_.Touch(static_cast<uint64_t>(MemBoundVar) / SlotSize);
    return reinterpret_cast<Variant*>(slots) + count;
}

inline void TKrellSymbolTable::PopFrameOfScalarCopies(int32_t subId, int32_t copies)
{
    const TFrameLayout* layout = FrameLayout(subId);
    if (layout == nullptr) [[unlikely]]
        return PopFrame(subId, copies, true);
    char* const recs = reinterpret_cast<char*>(records_.data());
    const TFrameEntry* entry = layout->Entries.data();
    const TFrameEntry* const last = entry + layout->Entries.size();
    char* const slots =
        reinterpret_cast<char*>(reinterpret_cast<TKrellSymbolRec*>(recs + entry->RowOffset)->Addr) - entry->SlotOffset;
    char* const previous = reinterpret_cast<char*>(static_cast<intptr_t>(reinterpret_cast<Variant*>(slots)[-1].VInt64));
    MemBoundVar -= static_cast<int64_t>(layout->Slots + 1 + static_cast<size_t>(copies)) * SlotSize;
    // As PopFrame, for a frame that PushFrameOfScalarCopies pushed: such an activation keeps the shared temporaries
    // where they were, and the outermost empties them.
    if (reinterpret_cast<const Variant*>(previous) == layout->LinkLocals && !layout->Shared.empty()) [[unlikely]]
        ClearSharedTemps(*layout);
    for (; entry != last; ++entry) {
        TKrellSymbolRec& r = *reinterpret_cast<TKrellSymbolRec*>(recs + entry->RowOffset);
        auto* const slot = reinterpret_cast<Variant*>(slots + entry->SlotOffset);
        if (slot->VType == varString) [[unlikely]]
            ReleaseFrameText(r, *slot, subId);
        r.Addr = reinterpret_cast<Variant*>(previous + entry->SlotOffset);
    }
}

} // namespace vx
