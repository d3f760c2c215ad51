/*
 * Keeps the classes of one scripter with their members, whether declared by a script, loaded from
 * a stream or imported from host definitions. The class list owns its records, record 0 being the
 * global namespace; a record's member list owns the members and finds them through hash indexes
 * that hold positions. Host definitions enter through their Import methods, which pick the owner's
 * record and call its AddHost methods, and FindClass imports a host class when its name is first
 * asked for. LinkClasses resolves ancestors and owners by name and gives classes their class
 * objects, whose properties share symbol table slots. A member backed by the symbol table has a
 * positive id; one that stands only for a definition has minus its Index, or 0. Changes to members
 * or ancestors move a global count, by which remembered look-ups can tell that they are stale.
 */
#include "script/core/KrellClassList.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <utility>

#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellChangeEpoch.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"

namespace vx {

namespace {

// The module of the code position: Arg1 of the last SEPARATOR at or before PC; 0 outside the program.
int32_t CurrentModuleIndex(const TKrellCode& code)
{
    // Instructions run from 1 to Card, so a PC outside that range belongs to no module. AddClass
    // stores the answer as the module that declares the class.
    if (code.PC < 1 || code.PC > code.Card)
        return 0;
    for (int32_t i = code.PC; i >= 1; --i)
        if (code.Prog[i].Op == OP_SEPARATOR)
            return code.Prog[i].Arg1;
    return 0;
}

[[noreturn]] void NotImported(const std::string& name)
{
    throw TKrellScriptFailure("Class \"" + name + "\" not imported");
}

} // namespace

// The answer 0 means "no upper-cased name", and the member indexes leave such members out of the
// look-up that ignores case.
int32_t UpperNameIndexOf(int32_t nameIndex, TKrellEngineCore& scripter)
{
    return nameIndex <= 0 ? 0 : scripter.Names.UpperIndex(nameIndex);
}

namespace {

// The index of a definition's name, its upper-cased spelling noted with it: entered with the key its list made
// for a definition that a list holds (the list keeps the key in step with the name).
int32_t DefinitionNameIndexOf(const TKrellDefinition& definition, TKrellEngineCore& scripter)
{
    // A Position of 0 or more tells that a list holds the definition and so that NameKey can be
    // used; otherwise the name is entered in the ordinary way.
    if (definition.Position >= 0)
        return scripter.Names.Add(definition.Name, definition.NameKey);
    return NameIndexOf(definition.Name, scripter);
}

} // namespace

// ---- members ----------------------------------------------------------------------------------------------------

TKrellMemberRec::TKrellMemberRec(int32_t id, TKrellClassRec* owner)
    : Id(id), Owner(owner), DeclaredByScript(id >= TKrellSymbolTable::NonameNamespace ? 1 : 0)
{}

TKrellEngineCore* TKrellMemberRec::GetScripter() const
{
    return Owner != nullptr ? Owner->Scripter : nullptr;
}

// Reads the name from the symbol table by Id, not from the definition. For that reason Dump takes
// a host property's name, whose Id is 0, from its Definition.
std::string TKrellMemberRec::GetName() const
{
    return Owner != nullptr ? Owner->Scripter->SymbolTable->GetName(Id) : std::string();
}

int32_t TKrellMemberRec::GetNameIndex() const
{
    return Owner != nullptr ? Owner->Scripter->SymbolTable->GetNameIndex(Id) : 0;
}

namespace {

// The SEPARATOR of the line that holds a text position of a module; 0 when there is none.
int32_t DeclarationLine(const TKrellEngineCore& scripter, int32_t moduleIndex, int32_t textPosition)
{
    const TKrellModule* module = scripter.Modules.GetModule(moduleIndex);
    if (module == nullptr || textPosition < 0)
        return 0;
    const std::string& text = module->Text;
    // A position beyond the text is drawn back to its end, so the count never reads past it.
    const auto end = static_cast<size_t>(std::min<int64_t>(textPosition, static_cast<int64_t>(text.size())));
    const auto line = static_cast<int32_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(end), '\n'));
    const TKrellCode& code = scripter.Code;
    for (int32_t i = 1; i <= code.Card; ++i) {
        const TKrellInstruction& ins = code.Prog[static_cast<size_t>(i)];
        if (ins.Op == OP_SEPARATOR && ins.Arg1 == moduleIndex && ins.Arg2 == line)
            return i;
    }
    return 0;
}

} // namespace

// Lets an access to a private member pass when some routine on the call stack belongs to the owner
// class or to a class derived from it, and raises "Undeclared identifier" otherwise. Members that
// aren't private, have no Id or belong to the global namespace pass at once.
void TKrellMemberRec::CheckAccess() const
{
    if (Id == 0 || Owner == nullptr || (Flags & mfPrivate) == 0 ||
        Owner->ClassId == Owner->Scripter->ClassList->GetRecord(0)->ClassId)
        return;
    TKrellEngineCore& scripter = *Owner->Scripter;
    // The check applies in this one state of the scripter; in the others the call returns without
    // looking at the stack.
    if (scripter.State() != 6)
        return;
    const TKrellSymbolTable& table = *scripter.SymbolTable;
    const TKrellClassList& classes = *scripter.ClassList;
    const TKrellGrowingStack& running = scripter.Code.CallStack;
    // The whole stack is searched, not just the routine on top, so code called from one of the
    // class's methods may reach the member too. Entries count from 1; those that are no valid
    // symbol id are passed over.
    for (int32_t i = 1; i <= running.Count(); ++i) {
        const auto routine = static_cast<int32_t>(running.Items[static_cast<size_t>(i)]);
        if (routine <= 0 || routine > table.Card)
            continue;
        // The level of a routine is the id of the class that holds it, which is why it can be
        // compared with ClassId.
        const int32_t level = table.GetLevel(routine);
        if (level == Owner->ClassId)
            return;
        if (const TKrellClassRec* c = classes.GetClassById(level); c != nullptr && c->InheritsFromId(Owner->ClassId))
            return;
    }
    const std::string name = GetName();
    // Moves the code position to the line that declares the member before raising the failure.
    // Where no such line is found, PC stays where it was.
    if (Id > 0 && Id <= table.Card)
        if (const int32_t line = DeclarationLine(scripter, Owner->ModuleIndex, table.GetPos(Id)); line > 0)
            scripter.Code.PC = line;
    throw TKrellScriptFailure("Undeclared identifier " + name);
}

namespace {

// The count lives inside a function, so it is ready even when a static object of another source
// file changes members during start-up.
std::atomic<uint64_t>& MemberChangeCount()
{
    static std::atomic<uint64_t> count{1};
    return count;
}

} // namespace

uint64_t KrellMemberChanges()
{
    return MemberChangeCount().load(std::memory_order_relaxed);
}

// The member count has to move before the epoch. The epoch's release pairs with the acquire of its
// reader, so a reader that sees the new epoch sees the new member count as well, although that one
// is moved with relaxed order.
void NoteKrellMemberChange()
{
    MemberChangeCount().fetch_add(1, std::memory_order_relaxed);
    NoteKrellChangeEpoch();
}

// ---- member pool ------------------------------------------------------------------------------------------------

TKrellMemberRec* TKrellMemberPool::Make(int32_t id, TKrellClassRec* owner)
{
    TSlot* slot = nullptr;
    // Slots given back are used first; only when there are none does the current block lend its
    // next one.
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        // Blocks double in size: 64 slots, then 128, then 256. used_ and capacity_ describe the
        // last block alone, the only one with slots not yet handed out.
        if (used_ == capacity_)
            Reserve(std::max<size_t>(capacity_ * 2, 64));
        slot = &blocks_.back()[used_++];
    }
    TKrellMemberRec* record;
    try {
        record = new (slot->Bytes) TKrellMemberRec(id, owner);
    } catch (...) {
        // A constructor that throws leaves the slot without a record, so the slot goes to the free
        // list and isn't lost.
        free_.push_back(slot);
        throw;
    }
    // The record remembers its pool, and FreeMemberRec decides by that how the memory is given
    // back.
    record->Pool = this;
    return record;
}

void TKrellMemberPool::Reserve(size_t more)
{
    // Free slots count as room. With 64 slots, 60 of them used and 3 given back, 7 are left:
    // Reserve(7) does nothing, while Reserve(8) starts a block of 8 and leaves the last 4 of the
    // old one unused.
    if (capacity_ - used_ + free_.size() >= more)
        return;
    // The rest of the current block is given up: a block is never grown in place.
    blocks_.push_back(std::make_unique_for_overwrite<TSlot[]>(more));
    used_ = 0;
    capacity_ = more;
}

// Ends the record's life but keeps its memory for the next Make. The cast back to a slot holds
// because Make builds the record at the start of the slot's bytes.
void TKrellMemberPool::Give(TKrellMemberRec* record)
{
    record->~TKrellMemberRec();
    free_.push_back(reinterpret_cast<TSlot*>(record));
}

// The one way to free a member. A pooled record lies inside a block, where delete would be
// undefined behaviour; a record made with new, as loading a stream does, has no pool and is
// deleted.
void FreeMemberRec(TKrellMemberRec* record)
{
    if (record == nullptr)
        return;
    if (TKrellMemberPool* pool = record->Pool)
        pool->Give(record);
    else
        delete record;
}

namespace {

// A new member of the class, in its list's pool.
TKrellMemberRec* NewMember(TKrellClassRec* c, int32_t id)
{
    // A class record gets its pool when the class list enters it. Members added before that come
    // from the heap.
    return c->MemberPool != nullptr ? c->MemberPool->Make(id, c) : new TKrellMemberRec(id, c);
}

} // namespace

// ---- int index --------------------------------------------------------------------------------------------------

size_t TKrellIntIndex::SlotOf(int32_t key) const
{
    // Fibonacci hashing: the top bits of the product spread keys of any pattern (consecutive name indexes and ids,
    // multiples of a power of 2) over the table; the slot count is a power of 2.
    const size_t mask = slots_.size() - 1;
    size_t slot = static_cast<size_t>((uint64_t{static_cast<uint32_t>(key)} * 0x9E3779B97F4A7C15ull) >> shift_);
    // Linear probing: from the hashed slot on, wrapping at the end, until the key or an unused
    // slot turns up. The loop ends because at most half the slots are used. Entries are never
    // removed one by one, so an unused slot proves that the key is absent.
    while (slots_[slot].Used && slots_[slot].Key != key)
        slot = (slot + 1) & mask;
    return slot;
}

const int32_t* TKrellIntIndex::Find(int32_t key) const
{
    // This test also covers a table that has no slots yet, for which SlotOf would have no slot to
    // read.
    if (size_ == 0)
        return nullptr;
    const TSlot& slot = slots_[SlotOf(key)];
    return slot.Used ? &slot.Value : nullptr;
}

// The slot count has to be a power of 2, since SlotOf masks with it. shift_ becomes 64 minus its
// logarithm: 16 slots give 60, which leaves the top 4 bits of the product, 0 to 15. The old
// entries are placed anew because their slots depend on both values.
void TKrellIntIndex::Grow(size_t slots)
{
    std::vector<TSlot> old(slots, TSlot{});
    old.swap(slots_);
    shift_ = 64;
    for (size_t n = slots; n > 1; n /= 2)
        --shift_;
    for (const TSlot& entry : old)
        if (entry.Used)
            slots_[SlotOf(entry.Key)] = entry;
}

void TKrellIntIndex::Reserve(size_t total)
{
    // At most half the slots are used.
    size_t slots = 16;
    // For a total of 100 the count doubles from 16 to 256, the first power of 2 whose half, 128,
    // is enough. The table is never made smaller here.
    while (slots / 2 < total)
        slots *= 2;
    if (slots > slots_.size())
        Grow(slots);
}

// Keeps the value already stored under the key and then answers false, which is how the "first"
// indexes of a member list keep their earliest position. The table grows before the probe, as
// growing would move the slot: with 16 slots the ninth entry makes it 32.
bool TKrellIntIndex::TryEmplace(int32_t key, int32_t value)
{
    if (slots_.empty() || (size_ + 1) * 2 > slots_.size())
        Grow(slots_.empty() ? 16 : slots_.size() * 2);
    TSlot& slot = slots_[SlotOf(key)];
    if (slot.Used)
        return false;
    slot = TSlot{key, value, true};
    ++size_;
    return true;
}

void TKrellIntIndex::Assign(int32_t key, int32_t value)
{
    if (!TryEmplace(key, value))
        slots_[SlotOf(key)].Value = value;
}

// Stores the new value and returns the one it replaces, or absent for a new key, with a single
// probe. TKrellMemberList::Index uses the returned position as the link to the previous member of
// the same key.
int32_t TKrellIntIndex::Exchange(int32_t key, int32_t value, int32_t absent)
{
    if (slots_.empty() || (size_ + 1) * 2 > slots_.size())
        Grow(slots_.empty() ? 16 : slots_.size() * 2);
    TSlot& slot = slots_[SlotOf(key)];
    if (!slot.Used) {
        slot = TSlot{key, value, true};
        ++size_;
        return absent;
    }
    return std::exchange(slot.Value, value);
}

void TKrellIntIndex::Clear()
{
    if (size_ == 0)
        return;
    // Only the entries go; the slots stay allocated, so that a Reindex can fill them again without
    // growing.
    std::fill(slots_.begin(), slots_.end(), TSlot{});
    size_ = 0;
}

// ---- member lists -------------------------------------------------------------------------------------------------

TKrellMemberList::~TKrellMemberList()
{
    // Moves the count before the members are freed, since a remembered look-up may still point to
    // one of them.
    NoteKrellMemberChange();
    for (TKrellMemberRec* m : members_)
        FreeMemberRec(m);
}

// Takes ownership of the member and appends it. keys_ and members_ run in parallel, hence the key
// is taken back when the second push_back fails. Members of one key may repeat, as overloads do;
// Find then returns the one added last.
TKrellMemberRec* TKrellMemberList::Add(int32_t key, TKrellMemberRec* member)
{
    NoteKrellMemberChange();
    keys_.push_back(key);
    try {
        members_.push_back(member);
    } catch (...) {
        keys_.pop_back();
        throw;
    }
    Index(Count() - 1);
    return member;
}

// Has to be called for positions in rising order, each once, because previousOfKey_ grows by one
// entry per call and is read by position. With key 7 at positions 0, 2 and 5, lastByKey_ holds 5
// and the links lead from 5 to 2, from 2 to 0, and from 0 to -1.
void TKrellMemberList::Index(int32_t position)
{
    const TKrellMemberRec* member = members_[static_cast<size_t>(position)];
    const int32_t key = keys_[static_cast<size_t>(position)];
    // The entry is appended before lastByKey_ changes, so a failed allocation here leaves the
    // index still naming the older position.
    previousOfKey_.push_back(-1);
    previousOfKey_.back() = lastByKey_.Exchange(key, position, -1);
    // In contrast to lastByKey_, the index by upper-cased name keeps the first member. Of "Foo"
    // and a later "FOO", a look-up that ignores case and has no exact match gets "Foo".
    if (member->UpperNameIndex > 0)
        firstByUpper_.TryEmplace(member->UpperNameIndex, position);
    firstById_.TryEmplace(member->Id, position);
    if (member->Kind == mkNestedClass) {
        nestedIds_.insert(member->Id);
        if (member->UpperNameIndex > 0)
            firstNestedByUpper_.TryEmplace(member->UpperNameIndex, position);
    }
}

void TKrellMemberList::Reserve(int32_t more)
{
    if (more <= 0)
        return;
    // The argument is the number of members still to come, whereas the indexes are sized by the
    // total.
    const size_t total = members_.size() + static_cast<size_t>(more);
    ReserveForBatch(keys_, total);
    ReserveForBatch(members_, total);
    ReserveForBatch(previousOfKey_, total);
    lastByKey_.Reserve(total);
    firstByUpper_.Reserve(total);
    firstById_.Reserve(total);
}

TKrellMemberRec* TKrellMemberList::FindNestedByUpperName(int32_t upperNameIndex) const
{
    const int32_t* position = firstNestedByUpper_.Find(upperNameIndex);
    return position != nullptr ? members_[static_cast<size_t>(*position)] : nullptr;
}

TKrellMemberRec* TKrellMemberList::GetRecord(int32_t i) const
{
    if (i < 0 || i >= Count())
        throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return members_[static_cast<size_t>(i)];
}

int32_t TKrellMemberList::GetKey(int32_t i) const
{
    // Called for its range check alone: it raises EListError before keys_ is read.
    GetRecord(i);
    return keys_[static_cast<size_t>(i)];
}

TKrellMemberRec* TKrellMemberList::Find(int32_t key) const
{
    const int32_t last = LastPositionOf(key);
    return last < 0 ? nullptr : members_[static_cast<size_t>(last)];
}

int32_t TKrellMemberList::LastPositionOf(int32_t key) const
{
    const int32_t* last = lastByKey_.Find(key);
    return last != nullptr ? *last : -1;
}

// Follows the links from the newest position back and then turns the result round, so that
// overloads come out in the order they were added.
std::vector<int32_t> TKrellMemberList::PositionsOf(int32_t key) const
{
    std::vector<int32_t> positions;
    for (int32_t i = LastPositionOf(key); i >= 0; i = PreviousOfSameKey(i))
        positions.push_back(i);
    std::reverse(positions.begin(), positions.end());
    return positions;
}

int32_t TKrellMemberList::IndexOfUpperName(int32_t upperNameIndex) const
{
    if (upperNameIndex <= 0)
        return -1;
    const int32_t* position = firstByUpper_.Find(upperNameIndex);
    return position != nullptr ? *position : -1;
}

// Looks in the owner class and then up its ancestors by AncestorName, not through the Ancestor
// pointer, so it works before LinkClasses has run. Resolving a name through FindClass may import a
// host class on the way.
TKrellMemberRec* TKrellMemberList::FindMember(const std::string& name, bool ignoreCase) const
{
    if (Owner == nullptr)
        return nullptr;
    TKrellEngineCore& scripter = *Owner->Scripter;
    const int32_t nameIndex = NameIndexOf(name, scripter);
    // Each next ancestor by its name; a chain that comes back to a class already searched ends there.
    std::vector<const TKrellClassRec*> seen;
    for (const TKrellClassRec* c = Owner; c != nullptr;) {
        if (std::find(seen.begin(), seen.end(), c) != seen.end())
            break;
        seen.push_back(c);
        if (TKrellMemberRec* m = c->FindOwnMember(nameIndex, ignoreCase))
            return m;
        c = c->AncestorName.empty() ? nullptr : scripter.ClassList->FindClass(c->AncestorName);
    }
    return nullptr;
}

int32_t TKrellMemberList::FindId(const std::string& name, bool ignoreCase) const
{
    const TKrellMemberRec* m = FindMember(name, ignoreCase);
    return m != nullptr ? m->Id : 0;
}

void TKrellMemberList::RemoveMember(const std::string& name, bool ignoreCase)
{
    TKrellMemberRec* m = FindMember(name, ignoreCase);
    if (m == nullptr)
        return;
    // The member may have been found in an ancestor, so the deletion runs on the list that owns it
    // and not on this one.
    TKrellMemberList& list = m->Owner->Members;
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (list.members_[static_cast<size_t>(i)] == m) {
            list.Delete(i);
            return;
        }
    }
}

// Goes up the Ancestor pointers, unlike FindMember, so ancestors not yet linked aren't searched.
// Within one class the first member with the id wins.
TKrellMemberRec* TKrellMemberList::FindMemberById(int32_t id) const
{
    for (const TKrellClassRec* c = Owner; c != nullptr; c = c->Ancestor) {
        const TKrellMemberList& list = c->Members;
        if (const int32_t* position = list.firstById_.Find(id))
            return list.members_[static_cast<size_t>(*position)];
    }
    return nullptr;
}

// AddHostVariable calls this once the variable's overlay object has a symbol entry. The search
// runs from the end because the member to change is usually the one just added. A member that
// already has the id at an earlier position keeps its index entry.
void TKrellMemberList::SetMemberId(TKrellMemberRec* member, int32_t id)
{
    NoteKrellMemberChange();
    member->Id = id;
    for (int32_t i = Count() - 1; i >= 0; --i) {
        if (members_[static_cast<size_t>(i)] == member) {
            firstById_.TryEmplace(id, i);
            return;
        }
    }
}

void TKrellMemberList::Delete(int32_t i)
{
    NoteKrellMemberChange();
    // GetRecord raises on a bad index before anything is freed. The later members then move down
    // by one, which makes the stored positions stale, so Reindex has to follow.
    FreeMemberRec(GetRecord(i));
    members_.erase(members_.begin() + i);
    keys_.erase(keys_.begin() + i);
    Reindex();
}

// Removes in a single pass, moving kept members forward with their keys, and rebuilds the indexes
// once at the end instead of once per member as Delete would. The order of the kept members
// doesn't change. When nothing was picked, the indexes still hold and no change is noted.
void TKrellMemberList::RemoveIf(const std::function<bool(const TKrellMemberRec&)>& pick)
{
    size_t kept = 0;
    for (size_t i = 0; i < members_.size(); ++i) {
        TKrellMemberRec* m = members_[i];
        if (pick(*m)) {
            FreeMemberRec(m);
            continue;
        }
        members_[kept] = m;
        keys_[kept] = keys_[i];
        ++kept;
    }
    if (kept == members_.size())
        return;
    members_.resize(kept);
    keys_.resize(kept);
    Reindex();
}

// Rebuilds the indexes from keys_ and members_, which are the truth. The nested class ids have to
// be cleared along with the rest, or the id of a removed class would still be reported.
void TKrellMemberList::Reindex()
{
    NoteKrellMemberChange();
    previousOfKey_.clear();
    lastByKey_.Clear();
    firstByUpper_.Clear();
    firstById_.Clear();
    firstNestedByUpper_.Clear();
    nestedIds_.clear();
    for (int32_t i = 0; i < Count(); ++i)
        Index(i);
}

// ---- class records ----------------------------------------------------------------------------------------------

TKrellClassRec::TKrellClassRec(TKrellEngineCore* scripter) : Scripter(scripter) {}

TKrellMemberRec* TKrellClassRec::FindOwnMember(int32_t nameIndex, bool ignoreCase) const
{
    // An exact spelling wins over one that differs in case, even when the latter was added first.
    if (TKrellMemberRec* m = Members.Find(nameIndex))
        return m;
    if (!ignoreCase || nameIndex <= 0)
        return nullptr;
    const int32_t i = Members.IndexOfUpperName(UpperNameIndexOf(nameIndex, *Scripter));
    return i >= 0 ? Members.GetRecord(i) : nullptr;
}

// For callers that needn't know where the member was found.
TKrellMemberRec* TKrellClassRec::FindMember(int32_t nameIndex, int32_t mode, bool ignoreCase) const
{
    bool fromAncestor = false;
    return FindMemberEx(nameIndex, mode, ignoreCase, fromAncestor);
}

TKrellMemberRec* TKrellClassRec::FindMemberEx(int32_t nameIndex, int32_t mode, bool ignoreCase,
                                              bool& fromAncestor) const
{
    fromAncestor = false;
    // Mode 0 searches the class and then its ancestors, mode 1 only the ancestors, mode 2 only the
    // class itself; another mode finds nothing. fromAncestor can become true in mode 0 alone.
    switch (mode) {
    case 0:
        for (const TKrellClassRec* c = this; c != nullptr; c = c->Ancestor) {
            if (TKrellMemberRec* m = c->FindOwnMember(nameIndex, ignoreCase)) {
                fromAncestor = c != this;
                return m;
            }
        }
        return nullptr;
    case 1:
        return Ancestor != nullptr ? Ancestor->FindMember(nameIndex, 0, ignoreCase) : nullptr;
    case 2:
        return FindOwnMember(nameIndex, ignoreCase);
    default:
        return nullptr;
    }
}

// Collects the overloads of a name, with the modes of FindMemberEx: 2 the class's own, 1 the
// ancestors', 0 the own ones or else the inherited ones.
void TKrellClassRec::FindMethodIds(int32_t nameIndex, int32_t mode, TKrellIds& ids)
{
    switch (mode) {
    case 2:
        for (int32_t i : Members.PositionsOf(nameIndex)) {
            const TKrellMemberRec* m = Members.GetRecord(i);
            if (m->Kind == mkMethod)
                ids.Add(m->Id);
        }
        return;
    case 1:
        if (!AncestorName.empty())
            if (TKrellClassRec* found = Scripter->ClassList->FindClass(AncestorName); found != Ancestor) {
                Ancestor = found;
                NoteKrellMemberChange();
            }
        if (Ancestor != nullptr)
            Ancestor->FindMethodIds(nameIndex, 0, ids);
        return;
    case 0: {
        // The ancestors are asked only when the class itself added no id. One method of that name
        // in the class therefore hides the inherited overloads; the two sets aren't merged.
        const int32_t before = ids.Count();
        FindMethodIds(nameIndex, 2, ids);
        if (ids.Count() == before)
            FindMethodIds(nameIndex, 1, ids);
        return;
    }
    default:
        return;
    }
}

// Members of the same name that aren't classes are passed over by following the key's links from
// newest to oldest. Only then is the name tried without regard to case, among nested classes
// alone.
int32_t TKrellClassRec::FindNestedClassId(int32_t nameIndex) const
{
    for (int32_t i = Members.LastPositionOf(nameIndex); i >= 0; i = Members.PreviousOfSameKey(i)) {
        const TKrellMemberRec* m = Members.GetRecord(i);
        if (m->Kind == mkNestedClass)
            return m->Id;
    }
    const int32_t upper = UpperNameIndexOf(nameIndex, *Scripter);
    const TKrellMemberRec* m = upper > 0 ? Members.FindNestedByUpperName(upper) : nullptr;
    return m != nullptr ? m->Id : 0;
}

// A script class derived from a host class has no definition of its own and gets that of its
// nearest host ancestor.
TKrellClassDefinition* TKrellClassRec::GetHostDefinition() const
{
    for (const TKrellClassRec* c = this; c != nullptr; c = c->Ancestor)
        if (c->HostDefinition != nullptr)
            return c->HostDefinition;
    return nullptr;
}

int32_t TKrellClassRec::FindBinaryOperator(const std::string& name, int32_t leftType, int32_t rightType) const
{
    const TKrellSymbolTable& table = *Scripter->SymbolTable;
    // A parameter type takes an operand type when they are equal or the base-type table lets it.
    const auto accepts = [](int32_t parameter, int32_t operand) {
        if (parameter == operand)
            return true;
        // The table covers base types only. For ids from KrellBaseTypeCount on, such as those of
        // classes, equality is the only match.
        if (parameter >= KrellBaseTypeCount || operand >= KrellBaseTypeCount)
            return false;
        return KrellTypeAccepts(parameter, operand);
    };
    const int32_t key = NameIndexOf(name, *Scripter);
    int32_t compatible = 0;
    for (int32_t i = Members.LastPositionOf(key); i >= 0; i = Members.PreviousOfSameKey(i)) {
        const TKrellMemberRec* m = Members.GetRecord(i);
        // Only routines with a symbol entry can be asked for their parameter types; a host method,
        // whose id is minus its Index, is passed over here.
        if (m->Kind != mkMethod || m->Id <= 0 || m->Id > table.Card || table.GetCount(m->Id) != 2)
            continue;
        const int32_t first = table.GetTypeId(table.GetParamId(m->Id, 1));
        const int32_t second = table.GetTypeId(table.GetParamId(m->Id, 2));
        // An exact pair ends the search at once. A merely compatible overload is remembered and
        // overwritten by each older one, so without an exact match the earliest declared
        // compatible overload is returned, or 0 when there is none.
        if (first == leftType && second == rightType)
            return m->Id;
        if (accepts(first, leftType) && accepts(second, rightType))
            compatible = m->Id;
    }
    return compatible;
}

// Only a parameter type equal to the operand's counts; there is no second choice by the base-type
// table as for binary operators.
int32_t TKrellClassRec::FindUnaryOperator(const std::string& name, int32_t type) const
{
    const TKrellSymbolTable& table = *Scripter->SymbolTable;
    const int32_t key = NameIndexOf(name, *Scripter);
    for (int32_t i = Members.LastPositionOf(key); i >= 0; i = Members.PreviousOfSameKey(i)) {
        const TKrellMemberRec* m = Members.GetRecord(i);
        if (m->Kind == mkMethod && m->Id > 0 && m->Id <= table.Card && table.GetCount(m->Id) == 1 &&
            table.GetTypeId(table.GetParamId(m->Id, 1)) == type)
            return m->Id;
    }
    return 0;
}

TClass TKrellClassRec::GetHostClass() const
{
    const TKrellClassDefinition* d = GetHostDefinition();
    return d != nullptr ? d->ClassRef : nullptr;
}

// A class counts as its own descendant, so its own ClassId gives true.
bool TKrellClassRec::InheritsFromId(int32_t classId) const
{
    for (const TKrellClassRec* c = this; c != nullptr; c = c->Ancestor)
        if (c->ClassId == classId)
            return true;
    return false;
}

TKrellMemberRec* TKrellClassRec::AddScriptMember(int32_t id, uint8_t flags, int32_t kind)
{
    const int32_t key = Scripter->SymbolTable->GetNameIndex(id);
    TKrellMemberRec* m = NewMember(this, id);
    m->Flags = flags;
    m->Kind = kind;
    // A class with an upper-cased name of its own has members that can be found in any case. The
    // global namespace is made without one, so a script member added to it is found by its exact
    // spelling only.
    if (UpperNameIndex != 0)
        m->UpperNameIndex = UpperNameIndexOf(key, *Scripter);
    return Members.Add(key, m);
}

TKrellMemberRec* TKrellClassRec::AddField(int32_t id, uint8_t flags)
{
    return AddScriptMember(id, flags, mkField);
}

TKrellMemberRec* TKrellClassRec::AddMethod(int32_t id, uint8_t flags)
{
    return AddScriptMember(id, flags, mkMethod);
}

TKrellMemberRec* TKrellClassRec::AddProperty(int32_t id, uint8_t flags)
{
    // A member already entered under the name is returned as it is, whatever its kind, and the
    // flags passed in are then ignored. AddNestedClass does so only for a member that is itself a
    // nested class.
    if (TKrellMemberRec* m = Members.Find(Scripter->SymbolTable->GetNameIndex(id)))
        return m;
    return AddScriptMember(id, flags, mkProperty);
}

TKrellMemberRec* TKrellClassRec::AddNestedClass(int32_t id, uint8_t flags)
{
    TKrellMemberRec* m = Members.Find(Scripter->SymbolTable->GetNameIndex(id));
    if (m != nullptr && m->Kind == mkNestedClass)
        return m;
    return AddScriptMember(id, flags, mkNestedClass);
}

void TKrellClassRec::RemoveMemberById(int32_t id)
{
    for (int32_t i = 0; i < Members.Count(); ++i) {
        if (Members.GetRecord(i)->Id == id) {
            Members.Delete(i);
            return;
        }
    }
}

// Host members are keyed by the definition's name and carry its upper-cased name: host names are matched
// without regard to case where a look-up asks for it.
namespace {

// Makes the entry common to host members. The definition is only pointed to, not owned.
TKrellMemberRec* NewHostMember(TKrellClassRec* c, int32_t key, int32_t id, int32_t kind, TKrellDefinition* d)
{
    TKrellMemberRec* m = NewMember(c, id);
    m->DeclaredByScript = 0;
    m->Kind = kind;
    m->Definition = d;
    m->UpperNameIndex = UpperNameIndexOf(key, *c->Scripter);
    return c->Members.Add(key, m);
}

} // namespace

// Looks for no earlier member of the same name, unlike the other AddHost methods, so overloaded
// host methods stay side by side. The id, minus the definition's Index, can't meet a symbol table
// id, which is positive.
TKrellMemberRec* TKrellClassRec::AddHostMethod(TKrellDefinition* definition)
{
    TKrellMemberRec* m =
        NewHostMember(this, DefinitionNameIndexOf(*definition, *Scripter), -definition->Index, mkMethod, definition);
    m->Flags = definition->Flags;
    return m;
}

TKrellMemberRec* TKrellClassRec::AddHostField(TKrellDefinition* definition)
{
    const int32_t key = DefinitionNameIndexOf(*definition, *Scripter);
    if (TKrellMemberRec* m = Members.Find(key))
        return m;
    return NewHostMember(this, key, -definition->Index, mkField, definition);
}

TKrellMemberRec* TKrellClassRec::AddHostRecordField(TKrellDefinition* definition)
{
    return AddHostField(definition);
}

TKrellMemberRec* TKrellClassRec::AddHostProperty(TKrellDefinition* definition)
{
    const int32_t key = DefinitionNameIndexOf(*definition, *Scripter);
    // A name that is already there wins, so importing a definition twice adds no second property.
    if (TKrellMemberRec* m = Members.Find(key))
        return m;
    // The id is 0, as a host property has no symbol entry and is reached through its Definition.
    // Extra carries the number of index groups.
    TKrellMemberRec* m = NewHostMember(this, key, 0, mkProperty, definition);
    m->Flags = definition->Flags;
    if (auto* p = dynamic_cast<TKrellPropertyDefinition*>(definition))
        m->Extra = p->IndexGroupCount;
    return m;
}

// Enters a host constant, variable, object, interface or virtual object. A name already taken in
// the class is left alone. A definition of the global list needs only a member, while the others
// also get a symbol entry whose value refers to the definition and whose type depends on the
// symbol kind.
TKrellMemberRec* TKrellClassRec::AddHostValue(TKrellDefinition* definition, int32_t symbolKind, int32_t memberKind)
{
    const int32_t key = DefinitionNameIndexOf(*definition, *Scripter);
    if (TKrellMemberRec* m = Members.Find(key))
        return m;
    const bool global = definition->List == GlobalDefinitionList;
    // Minus the Index identifies a definition of the global list, so this scripter's symbol table
    // needs no entry for it. Virtual objects are the exception and go on to the part below.
    if (global && symbolKind != KindVOBJECT)
        return NewHostMember(this, key, -definition->Index, memberKind, definition);

    // The entry's value names the definition: plus its Index in the global list, minus it in the scripter's own.
    TKrellSymbolTable& table = *Scripter->SymbolTable;
    const Variant reference(global ? definition->Index : -definition->Index);
    // An entry that the name already has at this class's level is reused with its value replaced,
    // so scripts keep the same id. A virtual object skips the look-up and gets a new entry.
    int32_t id = symbolKind == KindVOBJECT ? 0 : table.LookUp(definition->Name, ClassId, true);
    if (id > 0)
        table.SetVariant(id, reference);
    else
        id = table.AppendVar(reference, true);
    table.SetName(id, definition->Name);
    table.SetKind(id, symbolKind);
    table.SetImported(id, 1);
    table.SetLevel(id, ClassId);
    int32_t typeId = typeVARIANT;
    if (symbolKind == KindHCONST) {
        if (auto* c = dynamic_cast<TKrellConstantDefinition*>(definition))
            typeId = c->TypeId;
    } else if (symbolKind == KindHOBJECT) {
        typeId = typeCLASS;
        auto* o = dynamic_cast<TKrellObjectDefinition*>(definition);
        // The object's type is the nearest class of its instance that the scripter knows or can
        // import; without one it stays the general class type.
        if (o != nullptr && o->Instance != nullptr)
            if (TKrellClassRec* c = Scripter->ClassList->FindClassForInstance(o->Instance))
                typeId = c->ClassId;
    } else if (symbolKind == KindHINTF) {
        typeId = typeCLASS;
    } else if (symbolKind == KindHVAR) {
        auto* v = dynamic_cast<TKrellVariableDefinition*>(definition);
        typeId = v != nullptr && v->TypeId >= 0 ? v->TypeId : static_cast<int32_t>(typeVARIANT);
        // A TypeId of -1 means that the type is known by its name only. Once the class is found,
        // the entry takes its ClassId and the definition is marked as being of a class type.
        if (v != nullptr && v->TypeId == -1) {
            if (TKrellClassRec* c = Scripter->ClassList->FindClass(v->TypeName)) {
                typeId = c->ClassId;
                v->TypeId = typeCLASS;
            }
        }
    }
    table.SetTypeId(id, typeId);
    return NewHostMember(this, key, id, memberKind, definition);
}

TKrellMemberRec* TKrellClassRec::AddHostConstant(TKrellDefinition* definition)
{
    return AddHostValue(definition, KindHCONST, mkConstant);
}

TKrellMemberRec* TKrellClassRec::AddHostVariable(TKrellDefinition* definition)
{
    const int32_t before = Members.Count();
    TKrellMemberRec* m = AddHostValue(definition, KindHVAR, mkField);
    auto* v = dynamic_cast<TKrellVariableDefinition*>(definition);
    // Goes on only when a member was really added, the type is still unresolved and there is
    // memory to lay an object over. AddHostValue leaves the type of a global definition
    // unresolved, as it returns before looking at it.
    if (Members.Count() == before || v == nullptr || v->TypeId != -1 || v->Address == nullptr)
        return m;
    // A record or dynamic array of the host: a script object laid over the variable's memory.
    TKrellClassRec* type = Scripter->ClassList->FindClass(v->TypeName);
    if (type == nullptr || (type->Kind != ckDynArray && type->Kind != ckRecord))
        return m;
    TKrellScriptObject* object = CreateInstance(type, {});
    // The data that CreateInstance made is released before Data is pointed at the host's memory;
    // afterwards the pointer to it would be lost.
    object->FreeInstanceData();
    object->SetInstance(object);
    // A dynamic array variable holds a pointer to its elements, so that pointer is read out of the
    // variable. Inline arrays and records lie in the variable itself, and there the variable's
    // address is the data.
    object->Data = type->Kind == ckDynArray && type->InlineData == 0 ? *static_cast<void**>(v->Address) : v->Address;
    object->ExternalData = 1;
    TKrellSymbolTable& table = *Scripter->SymbolTable;
    const int32_t id = table.AppendVar(ScriptObjectToVariant(object), true);
    table.SetName(id, v->Name);
    table.SetImported(id, 1);
    table.SetLevel(id, ClassId);
    table.SetTypeId(id, type->ClassId);
    // The member first carried minus the definition's Index; from here on it names the entry that
    // holds the overlay object.
    Members.SetMemberId(m, id);
    return m;
}

TKrellMemberRec* TKrellClassRec::AddHostObject(TKrellDefinition* definition)
{
    TKrellMemberRec* m = AddHostValue(definition, KindHOBJECT, mkField);
    auto* o = dynamic_cast<TKrellObjectDefinition*>(definition);
    if (o != nullptr && o->Instance != nullptr) {
        if (TKrellScriptObject* wrapper = HostInstanceToScriptObject(o->Instance, Scripter, false)) {
            // A mark of 0 keeps the wrapper from being swept with the temporaries, since the
            // definition's Value goes on referring to it.
            wrapper->LifeMark = 0;
            ScriptObjectToVariant(wrapper, o->Value);
        }
    }
    return m;
}

TKrellMemberRec* TKrellClassRec::AddVirtualObject(TKrellDefinition* definition)
{
    return AddHostValue(definition, KindVOBJECT, mkField);
}

TKrellMemberRec* TKrellClassRec::AddHostInterfaceVar(TKrellDefinition* definition)
{
    TKrellMemberRec* m = AddHostValue(definition, KindHINTF, mkField);
    auto* v = dynamic_cast<TKrellInterfaceVarDefinition*>(definition);
    if (v == nullptr || v->List == GlobalDefinitionList)
        return m;
    // The scripter's own interface variable: the object standing for its address, made when there is none.
    TKrellClassRec* c = Scripter->ClassList->FindInterfaceClass(v->GUID);
    if (c == nullptr)
        return m;
    TKrellScriptObjectList& objects = *Scripter->ScriptObjects;
    TKrellScriptObject* object = nullptr;
    // Searched from the newest object back. A null address matches nothing, so variables without
    // an address don't end up sharing one object.
    for (int32_t i = objects.Count() - 1; i >= 0 && object == nullptr; --i)
        if (objects.Items(i)->InterfaceAddress == v->Address && v->Address != nullptr)
            object = objects.Items(i);
    if (object == nullptr) {
        object = CreateInstance(c, {});
        object->LifeMark = 0;
        object->InterfaceAddress = v->Address;
    }
    ScriptObjectToVariant(object, v->Value);
    return m;
}

// Enters a property known only from the host class's type information: no definition, id 0, and
// ViaHostProperty as the mark that sets it apart. It looks for no earlier member of that name;
// AddPublishedProperties decides beforehand which names to leave out.
TKrellMemberRec* TKrellClassRec::AddPublishedProperty(const std::string& name)
{
    const int32_t key = Scripter->Names.AddUpperCased(name);
    TKrellMemberRec* m = NewMember(this, 0);
    m->DeclaredByScript = 0;
    m->Kind = mkProperty;
    m->ViaHostProperty = 1;
    m->UpperNameIndex = UpperNameIndexOf(key, *Scripter);
    return Members.Add(key, m);
}

// ---- the class list ---------------------------------------------------------------------------------------------

TKrellClassList::TKrellClassList(TKrellEngineCore* scripter) : Scripter(scripter)
{
    // Record 0 is the global namespace from the start. The other methods reach it as records_[0]
    // without a test, and for that reason Truncate and DeleteRecords never remove it.
    AddClass(scripter->SymbolTable->NonameNamespaceId, "NonameNamespace", "", "", cfNamespace, 1, false);
}

TKrellClassList::~TKrellClassList()
{
    // The records are deleted in the destructor's body, while the pool is still alive, because
    // freeing their members gives slots back to it.
    for (TKrellClassRec* r : records_)
        delete r;
}

TKrellClassRec* TKrellClassList::GetRecord(int32_t i) const
{
    if (i < 0 || i >= Count())
        throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return records_[static_cast<size_t>(i)];
}

TKrellClassRec* TKrellClassList::AddClass(int32_t classId, const std::string& name, const std::string& ownerName,
                                          const std::string& ancestorName, uint8_t flags, uint8_t kind,
                                          bool withUpperName)
{
    // The global namespace and a namespace already nested in it are returned, not made twice, so
    // that several declarations of one namespace add to the same record. Other classes get a new
    // record even when the name is taken.
    if (!records_.empty() && classId == records_[0]->ClassId)
        return records_[0];
    if ((flags & cfNamespace) != 0 && !records_.empty() && records_[0]->HasNestedClassId(classId))
        if (TKrellClassRec* existing = GetClassById(classId))
            return existing;
    auto* r = new TKrellClassRec(Scripter);
    r->Name = name;
    r->OwnerName = ownerName;
    r->AncestorName = ancestorName;
    r->ClassId = classId;
    r->Flags = flags;
    r->Kind = kind;
    r->ModuleIndex = CurrentModuleIndex(Scripter->Code);
    r->NameIndex = NameIndexOf(name, *Scripter);
    if (withUpperName)
        r->UpperNameIndex = UpperNameIndexOf(r->NameIndex, *Scripter);
    Enter(r);
    return r;
}

// Takes ownership and makes the record findable. An id leads to the record entered last. A name
// keeps a list of positions, of which FindExisting takes the last, so a later class hides an
// earlier one of the same name.
void TKrellClassList::Enter(TKrellClassRec* record)
{
    const auto position = static_cast<int32_t>(records_.size());
    records_.push_back(record);
    record->MemberPool = &memberPool_;
    byId_[record->ClassId] = position;
    byUpperName_[UpperCaseName(record->Name)].push_back(position);
}

TKrellClassRec* TKrellClassList::GetClassById(int32_t classId) const
{
    auto it = byId_.find(classId);
    return it != byId_.end() ? records_[static_cast<size_t>(it->second)] : nullptr;
}

TKrellClassRec* TKrellClassList::FindExisting(const std::string& name) const
{
    auto it = byUpperName_.find(UpperCaseName(name));
    return it != byUpperName_.end() && !it->second.empty() ? records_[static_cast<size_t>(it->second.back())] : nullptr;
}

bool TKrellClassList::HasClass(const std::string& name) const
{
    return FindExisting(name) != nullptr;
}

// Tries the records, then the global definitions, then the name as a type alias. The call can
// change the list: a host class found among the definitions is imported, with its owner and
// ancestors. An empty name gives nil, which callers use for "no ancestor" and "no owner".
TKrellClassRec* TKrellClassList::FindClass(const std::string& name)
{
    if (name.empty())
        return nullptr;
    if (TKrellClassRec* r = FindExisting(name))
        return r;
    if (GlobalDefinitionList != nullptr)
        if (TKrellClassDefinition* d = GlobalDefinitionList->FindClassDef(name))
            return ImportHostClass(d);
    std::string alias = GetTypeAlias(name);
    if (alias.empty() || TextEquals(alias, name))
        return nullptr;
    // Follows aliases of aliases, so that with A standing for B and B for C the search goes on
    // with C. The limit of 16 steps ends the loop when aliases lead back to each other.
    for (int hop = 0; hop < 16; ++hop) {
        const std::string next = GetTypeAlias(alias);
        if (next.empty() || TextEquals(next, alias))
            break;
        alias = next;
    }
    if (TKrellClassRec* r = FindExisting(alias))
        return r;
    if (GlobalDefinitionList != nullptr)
        if (TKrellClassDefinition* d = GlobalDefinitionList->FindClassDef(alias))
            return ImportHostClass(d);
    return nullptr;
}

// Imports one class on demand with what it needs. The owner comes first, because the definition's
// Import raises "not imported" when the owner has no record. The host ancestor follows by
// recursion through FindClass, then the class itself, its published properties and its members.
TKrellClassRec* TKrellClassList::ImportHostClass(TKrellClassDefinition* definition)
{
    if (definition->Owner != nullptr && !HasClass(definition->Owner->Name))
        definition->Owner->Import(*Scripter);
    TKrellClassRec* ancestor = nullptr;
    if (definition->ClassRef != nullptr && definition->ClassRef->Parent() != nullptr)
        ancestor = FindClass(definition->ClassRef->Parent()->Name());
    definition->Import(*Scripter);
    // Import returns nothing, so the record is looked up afterwards. It may also be one that was
    // there before.
    TKrellClassRec* record = definition->FindClassRec(*Scripter);
    if (record == nullptr)
        return nullptr;
    record->Ancestor = ancestor;
    NoteKrellMemberChange();
    if (definition->ClassRef != nullptr)
        AddPublishedProperties(record);
    if (definition->List != nullptr) {
        for (int32_t position : definition->List->OwnedBy(definition)) {
            TKrellDefinition* member = definition->List->GetRecord(position);
            // Nested classes are left out; FindClass imports them when their own names are asked
            // for.
            if (member != nullptr && member->Kind != dkClass)
                member->Import(*Scripter);
        }
    }
    return record;
}

namespace {

// An event of that name that a binding registers as a property of the class or of an ancestor: scripts reach the
// event through it (it reads back what a script assigned, and it may hide a base class's published event of the
// same name), not through the published entry.
// chain: the definitions of the class and of its ancestors that the list holds, the owners of the events it
// registers; found with the first event asked about.
bool RegisteredEvent(const TKrellClassDefinition& definition, const TPropInfo& prop,
                     std::vector<const TKrellDefinition*>& chain, bool& chainFound)
{
    // Only properties of a method type, that is events, can be registered in this sense; the rest
    // are entered as published ones without a search.
    if (prop.PropType == nullptr || prop.PropType->Kind != tkMethod || definition.List == nullptr)
        return false;
    if (!chainFound) {
        for (TClass c = definition.ClassRef; c != nullptr; c = c->Parent())
            if (const TKrellClassDefinition* d = definition.List->FindClassDefByRef(c))
                chain.push_back(d);
        chainFound = true;
    }
    return definition.List->HasDefOwnedBy(prop.Name, dkProperty, chain);
}

} // namespace

void TKrellClassList::AddPublishedProperties(TKrellClassRec* record)
{
    const TKrellClassDefinition& definition = *record->HostDefinition;
    const std::vector<const TPropInfo*>& props = definition.ClassRef->Published().Props;
    record->Members.Reserve(static_cast<int32_t>(props.size()));
    std::vector<const TKrellDefinition*> chain;
    bool chainFound = false;
    // Events with a registered property are skipped. A published entry isn't checked against
    // earlier members, so it would stand beside the registered property and, under the same key,
    // hide it whenever it was added later.
    for (const TPropInfo* p : props)
        if (!RegisteredEvent(definition, *p, chain, chainFound))
            record->AddPublishedProperty(p->Name);
}

TKrellClassRec* TKrellClassList::FindClassForInstance(const TObject* instance)
{
    if (instance == nullptr)
        return nullptr;
    // The loop stops short of the root class, the one without a parent, so an instance for which
    // only the root would match gets nil. Looking up a name may import its class.
    for (TClass c = instance->ClassType(); c != nullptr && c->Parent() != nullptr; c = c->Parent())
        if (TKrellClassRec* r = FindClass(c->Name()))
            return r;
    return nullptr;
}

// Looks only through the records that exist and imports nothing, in contrast to
// FindClassForInstance.
TKrellClassRec* TKrellClassList::FindByHostClass(TClass classRef) const
{
    for (TKrellClassRec* r : records_)
        if (r->HostDefinition != nullptr && r->HostDefinition->ClassRef == classRef)
            return r;
    return nullptr;
}

TKrellClassRec* TKrellClassList::FindClassInNamespaces(const std::vector<std::string>* namespacePath,
                                                       const std::string& name)
{
    if (name == "NonameNamespace")
        return nullptr;
    TKrellClassRec* current = records_[0];
    // A path that is absent, empty or starts with the global namespace means that namespace
    // itself. Otherwise each entry is looked up as a nested class of the one before: for {A, B}
    // and name C, A is sought in the global namespace, B in A and C in B. A step that fails gives
    // nil at once.
    if (namespacePath != nullptr && !namespacePath->empty() && namespacePath->front() != "NonameNamespace") {
        for (const std::string& entry : *namespacePath) {
            const int32_t id = current->FindNestedClassId(NameIndexOf(entry, *Scripter));
            current = id != 0 ? GetClassById(id) : nullptr;
            if (current == nullptr)
                return nullptr;
        }
    }
    const int32_t id = current->FindNestedClassId(NameIndexOf(name, *Scripter));
    return id != 0 ? GetClassById(id) : nullptr;
}

TKrellClassRec* TKrellClassList::FindInterfaceClass(const TKrellGUID& guid) const
{
    // From newest to oldest, so that of several interface classes with one GUID the one entered
    // last is taken.
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        const TKrellClassDefinition* d = (*it)->HostDefinition;
        if (d != nullptr && d->ClassKind == ckInterface && d->GUID == guid)
            return *it;
    }
    return nullptr;
}

TKrellMemberRec* TKrellClassList::FindMemberOfClass(int32_t classId, int32_t nameIndex, int32_t mode) const
{
    const TKrellClassRec* c = GetClassById(classId);
    return c != nullptr ? c->FindMember(nameIndex, mode, true) : nullptr;
}

TKrellMemberRec* TKrellClassList::FindMemberByIdInAll(int32_t id) const
{
    // Each record also searches its linked ancestors, so the member returned may belong to a class
    // other than the record where the search met it.
    for (auto it = records_.rbegin(); it != records_.rend(); ++it)
        if (TKrellMemberRec* m = (*it)->FindMemberById(id))
            return m;
    return nullptr;
}

// Gives each unlinked class from fromIndex on its class object, ancestor and owner, and notes the
// predefined classes in their fields. Classes already linked are left alone, so the call may be
// repeated after more classes were added.
void TKrellClassList::LinkClasses(int32_t fromIndex)
{
    TKrellSymbolTable& table = *Scripter->SymbolTable;
    const struct {
        const char* Name;
        TKrellClassRec* TKrellClassList::*Field;
    } predefined[] = {
        {"Object", &TKrellClassList::ObjectClass},
        {"Number", &TKrellClassList::NumberClass},
        {"Date", &TKrellClassList::DateClass},
        {"Function", &TKrellClassList::FunctionClass},
        {"String", &TKrellClassList::StringClass},
        {"Boolean", &TKrellClassList::BooleanClass},
        {"TKrellDelegate", &TKrellClassList::DelegateClass},
        {"Array", &TKrellClassList::ArrayClass},
        {"ActiveXObject", &TKrellClassList::ActiveXObjectClass},
    };
    // Count() is read at each turn on purpose: FindClass inside the loop may import host classes,
    // whose records are appended and then linked by the same loop. The pointer r stays valid
    // meanwhile, as the list holds pointers and not the records themselves.
    for (int32_t i = std::max(fromIndex, 0); i < Count(); ++i) {
        TKrellClassRec* r = records_[static_cast<size_t>(i)];
        const bool scriptId = r->ClassId > 0 && r->ClassId <= table.Card;
        const Variant* value = scriptId ? DerefVariant(table.GetAddress(r->ClassId)) : nullptr;
        // A class with a symbol entry is linked once that entry holds an object. Host classes have
        // negative ids and no entry, so ClassObject tells it for them.
        const bool linked = scriptId ? value->VType == varMachineObject : r->ClassObject != nullptr;
        if (!linked) {
            CreateClassObject(r);
            if (!r->AncestorName.empty()) {
                r->Ancestor = FindClass(r->AncestorName);
                NoteKrellMemberChange();
            }
            r->Owner = FindClass(r->OwnerName);
            // When classes are added to a list linked earlier, the owner already has its class
            // object; the second call adds the new nested class to it.
            if (fromIndex > 0 && r->Owner != nullptr)
                CreateClassObject(r->Owner);
        }
        for (const auto& p : predefined)
            if (r->Name == p.Name)
                this->*p.Field = r;
    }
}

// Makes the object that stands for the class itself, or completes the one it has, with a property
// for each static member and nested class. Calling it again is harmless to values already there,
// since only absent properties are added.
void TKrellClassList::CreateClassObject(TKrellClassRec* classRec)
{
    TKrellSymbolTable& table = *Scripter->SymbolTable;
    const int32_t classId = classRec->ClassId;
    const bool scriptId = classId > 0 && classId <= table.Card;
    TKrellScriptObject* object = nullptr;
    if (scriptId) {
        const Variant& value = *DerefVariant(table.GetAddress(classId));
        if (Scripter->ScriptObjects->IsLiveReference(value))
            object = static_cast<TKrellScriptObject*>(value.VPointer);
    } else if (classRec->ClassObject != nullptr && Scripter->ScriptObjects->IsLiveObject(classRec->ClassObject)) {
        // The stored pointer is trusted only after the object list confirms it, since the object
        // may have been removed in the meantime.
        object = classRec->ClassObject;
    }
    if (object == nullptr) {
        object = new TKrellScriptObject(classRec);
        object->IsClassObject = 1;
    }
    classRec->ClassObject = object;

    // The slot of a member's symbol entry; members without an entry of their own share nothing.
    const auto symbolSlot = [&](int32_t id) -> Variant* {
        return id > 0 && id <= table.Card ? table.GetAddress(id) : nullptr;
    };
    std::vector<const TKrellClassRec*> seen;
    for (TKrellClassRec* c = classRec; c != nullptr && std::find(seen.begin(), seen.end(), c) == seen.end();
         c = c->Ancestor) {
        seen.push_back(c);
        TKrellMemberList& members = c->Members;
        for (int32_t i = 0; i < members.Count(); ++i) {
            TKrellMemberRec* m = members.GetRecord(i);
            const int32_t key = members.GetKey(i);
            // The walk starts at the class and goes up, so the nearest class's member takes the
            // key and an inherited one of that name is skipped.
            if (object->Properties.Find(key) != nullptr)
                continue;
            switch (m->Kind) {
            case mkField:
            case mkConstant:
                if (m->IsStatic()) {
                    // The property is given the address of the symbol table's slot, so code that
                    // uses the id and code that uses the object see one value.
                    object->AddProperty(key, symbolSlot(m->Id), m);
                    Scripter->StaticIds.Add(m->Id);
                }
                break;
            case mkProperty:
                if (m->IsStatic())
                    object->AddProperty(key, nullptr, m);
                break;
            case mkMethod:
                if (m->IsStatic())
                    object->AddProperty(key, m->Id != 0 ? symbolSlot(m->Id) : nullptr, m);
                break;
            case mkNestedClass:
                // A nested class is reached through its owner's class object and not through an
                // instance, so it is made static whatever its flags said.
                m->Flags |= mfStatic;
                object->AddProperty(key, symbolSlot(m->Id), m);
                break;
            default:
                break;
            }
        }
    }
    if (scriptId) {
        table.SetKind(classId, KindTYPE);
        ScriptObjectToVariant(object, *table.GetAddress(classId));
    }
}

// Remembers the last owner found while definitions are being imported. The members of a class
// usually follow one another in the list, and the look-up through the namespaces would otherwise
// run again for each. Outside an import nothing is kept, and Reindex drops the entry because
// records may have been deleted.
TKrellClassRec* TKrellClassList::HostClassRecord(TKrellClassDefinition* definition)
{
    if (importing_ && definition == foundDefinition_)
        return foundRecord_;
    TKrellClassRec* r = definition->FindClassRec(*Scripter);
    if (importing_ && r != nullptr) {
        foundDefinition_ = definition;
        foundRecord_ = r;
    }
    return r;
}

void TKrellClassList::ImportDefinitions(const TKrellDefinitionList& list, int32_t count, int32_t first)
{
    // Definitions from first up to count are imported in list order. With first at 0 the later
    // pass over published properties covers all records; with a higher start it covers only those
    // this call has added.
    count = std::min(count, list.Count());
    const int32_t recordsBefore = first == 0 ? 0 : Count();
    // Each definition brings its name and that name upper-cased; those without owner are members of the global
    // namespace.
    int32_t global = 0;
    int32_t classes = 0;
    // A member per definition, and one per published property of each host class.
    size_t members = 0;
    // A first pass that only counts, so that the pool, the name table and the indexes grow once
    // and not step by step. The counts are estimates of room; too small a number would cost time,
    // not correctness.
    for (int32_t i = std::max(first, 0); i < count; ++i)
        if (const TKrellDefinition* d = list.GetRecord(i)) {
            global += d->Owner == nullptr ? 1 : 0;
            ++members;
            if (d->Kind == dkClass) {
                ++classes;
                if (const TClass ref = static_cast<const TKrellClassDefinition*>(d)->ClassRef)
                    members += ref->Published().Props.size();
            }
        }
    memberPool_.Reserve(members);
    Scripter->Names.Reserve(2 * (count - std::max(first, 0)));
    if (Count() > 0)
        records_[0]->Members.Reserve(global);
    ReserveForBatch(records_, records_.size() + static_cast<size_t>(classes));
    ReserveForBatch(byId_, byId_.size() + static_cast<size_t>(classes));
    ReserveForBatch(byUpperName_, byUpperName_.size() + static_cast<size_t>(classes));
    // Restores the flag and forgets the remembered record on each way out, an exception included.
    // Keeping the former value lets a nested import end without ending the outer one.
    struct TImporting {
        TKrellClassList& List;
        bool Was;
        ~TImporting()
        {
            List.importing_ = Was;
            List.foundDefinition_ = nullptr;
            List.foundRecord_ = nullptr;
        }
    } importing{*this, importing_};
    importing_ = true;
    for (int32_t i = std::max(first, 0); i < count; ++i)
        if (TKrellDefinition* d = list.GetRecord(i))
            d->Import(*Scripter);
    // Published properties come after the definitions, when the registered ones are already in
    // place.
    for (int32_t i = recordsBefore; i < Count(); ++i) {
        TKrellClassRec* r = records_[static_cast<size_t>(i)];
        if (r->HostDefinition != nullptr && r->HostDefinition->ClassRef != nullptr)
            AddPublishedProperties(r);
    }
}

// ---- compiled form ----------------------------------------------------------------------------------------------

namespace {

// A stored id or code position moved by offset; one carried past the Int32 range becomes the most negative Int32,
// which the loader's checks refuse.
int32_t Shifted(int32_t id, int32_t offset)
{
    // Only positive ids and positions are moved: 5 with an offset of 100 becomes 105, while 0 and
    // negative ids mean the same in each program and stay as they are. The sum is formed in 64
    // bits, so it can't wrap.
    if (id <= 0)
        return id;
    const int64_t moved = int64_t{id} + offset;
    return moved > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::min()
                                                       : static_cast<int32_t>(moved);
}

// The bytes still to come; a count that needs more than that is refused before anything is sized by it.
void CheckCount(TStream& stream, int32_t count, int64_t bytesEach)
{
    // The product is formed in 64 bits as well. A count of 10 members at 25 bytes needs 250 bytes
    // still unread, or the stream is refused.
    if (count < 0 || static_cast<int64_t>(count) * bytesEach > stream.Size() - stream.Position())
        throw EReadError("Stream read error");
}

uint8_t ReadByte(TStream& stream)
{
    uint8_t b = 0;
    stream.ReadBuffer(&b, 1);
    return b;
}

} // namespace

// Reads the fields in their stored order: six integers of 4 bytes and one byte for the flags, 25
// bytes in all. Ids move by idOffset and the address by codeOffset, so a compiled module can be
// placed behind what the scripter already holds.
void TKrellMemberRec::LoadFromStream(TStream& stream, int32_t idOffset, int32_t codeOffset)
{
    Id = Shifted(ReadIntFromStream(stream), idOffset);
    ReadId = Shifted(ReadIntFromStream(stream), idOffset);
    WriteId = Shifted(ReadIntFromStream(stream), idOffset);
    Address = Shifted(ReadIntFromStream(stream), codeOffset);
    Flags = ReadByte(stream);
    Kind = ReadIntFromStream(stream);
    Extra = ReadIntFromStream(stream);
    DeclaredByScript = 0;
    // The symbol table has to be loaded before the classes: the ids are checked against its Card,
    // and the member's name is then read from it.
    const TKrellSymbolTable& table = *Owner->Scripter->SymbolTable;
    if (Id > table.Card || ReadId > table.Card || WriteId > table.Card)
        throw EReadError("Stream read error");
    UpperNameIndex = UpperNameIndexOf(GetNameIndex(), *Owner->Scripter);
}

void TKrellMemberList::LoadFromStream(TStream& stream, int32_t idOffset, int32_t codeOffset)
{
    const int32_t count = ReadIntFromStream(stream);
    // A member takes 25 bytes.
    CheckCount(stream, count, 25);
    for (int32_t i = 0; i < count; ++i) {
        // Held by a unique_ptr until it is complete, so a read error frees the half-read member.
        // It is made on the heap and not in the pool.
        auto member = std::make_unique<TKrellMemberRec>(0, Owner);
        member->LoadFromStream(stream, idOffset, codeOffset);
        const int32_t key = member->GetNameIndex();
        Add(key, member.release());
    }
}

// The order of the reads is the stored format and can't be changed alone. Ancestor and Owner come
// in as names only; LinkClasses turns them into pointers later.
void TKrellClassRec::LoadFromStream(TStream& stream, int32_t idOffset, int32_t codeOffset)
{
    Name = ReadStrFromStream(stream);
    AncestorName = ReadStrFromStream(stream);
    OwnerName = ReadStrFromStream(stream);
    ClassId = Shifted(ReadIntFromStream(stream), idOffset);
    ModuleIndex = ReadIntFromStream(stream);
    CompiledTag = Shifted(ReadIntFromStream(stream), idOffset);
    Kind = ReadByte(stream);
    Members.LoadFromStream(stream, idOffset, codeOffset);
    const int32_t count = ReadIntFromStream(stream);
    CheckCount(stream, count, 4);
    // Positions of an earlier content are dropped first, so the list holds just what the stream
    // gives.
    InitPositions.Clear();
    for (int32_t i = 0; i < count; ++i) {
        int32_t position = ReadIntFromStream(stream);
        if (codeOffset != 0)
            position = Shifted(position, codeOffset);
        InitPositions.Add(position);
    }
    // Name indexes belong to one scripter's name table and aren't stored; they are worked out anew
    // from the name.
    NameIndex = NameIndexOf(Name, *Scripter);
    UpperNameIndex = UpperNameIndexOf(NameIndex, *Scripter);
}

TKrellClassRec* TKrellClassList::LoadClass(TStream& stream, int32_t idOffset, int32_t codeOffset)
{
    auto record = std::make_unique<TKrellClassRec>(Scripter);
    record->LoadFromStream(stream, idOffset, codeOffset);
    if (record->ClassId > Scripter->SymbolTable->Card)
        throw EReadError("Stream read error");
    // The record enters the list only after it has been read and checked in full. Until then the
    // unique_ptr owns it, and a failure leaves the list as it was.
    TKrellClassRec* r = record.release();
    Enter(r);
    return r;
}

void TKrellClassList::Truncate(int32_t count)
{
    // At least record 0 stays, even for a count of 0 or less.
    count = std::max(count, 1);
    if (count >= Count())
        return;
    for (int32_t i = Count() - 1; i >= count; --i)
        delete records_[static_cast<size_t>(i)];
    records_.resize(static_cast<size_t>(count));
    Reindex();
}

void TKrellClassList::Reindex()
{
    // The remembered record may be among those just deleted, so it has to go along with the
    // indexes.
    foundDefinition_ = nullptr;
    foundRecord_ = nullptr;
    byId_.clear();
    byUpperName_.clear();
    for (int32_t i = 0; i < Count(); ++i) {
        const TKrellClassRec* r = records_[static_cast<size_t>(i)];
        byId_[r->ClassId] = i;
        byUpperName_[UpperCaseName(r->Name)].push_back(i);
    }
}

// Notes how many classes there are now; RestoreBaseline later removes those added after this
// point.
void TKrellClassList::SetBaseline()
{
    Baseline = Count();
}

void TKrellClassList::RestoreBaseline()
{
    // Without a baseline there is nothing to return to.
    if (Baseline <= 0)
        return;
    std::unordered_set<const TKrellClassRec*> doomed;
    // The candidates are the records from the baseline on. Those that are still needed are taken
    // out of the set again below.
    for (int32_t i = Baseline; i < Count(); ++i)
        doomed.insert(records_[static_cast<size_t>(i)]);
    if (doomed.empty())
        return;
    // The host keeps its objects, so their classes and the classes those refer to stay.
    std::vector<const TKrellClassRec*> kept;
    TKrellScriptObjectList& objects = *Scripter->ScriptObjects;
    for (int32_t i = 0; i < objects.Count(); ++i)
        if (const TKrellScriptObject* o = objects.Items(i); o->LifeMark < 0 && doomed.erase(o->ClassRec) > 0)
            kept.push_back(o->ClassRec);
    while (!kept.empty()) {
        const TKrellClassRec* r = kept.back();
        kept.pop_back();
        for (const TKrellClassRec* next :
             {static_cast<const TKrellClassRec*>(r->Ancestor), static_cast<const TKrellClassRec*>(r->Owner)})
            if (next != nullptr && doomed.erase(next) > 0)
                kept.push_back(next);
    }
    DeleteRecords(std::move(doomed));
}

// Removes the classes that scripts declared, at whatever depth, together with the script's members
// of the global namespace. Host classes stay. The ids are collected before members are removed,
// since the walk finds the nested classes through those members.
void TKrellClassList::RemoveScriptClasses()
{
    TKrellClassRec* global = records_[0];
    std::unordered_set<int32_t> ids;
    std::vector<int32_t> order;
    std::vector<const TKrellClassRec*> pending{global};
    while (!pending.empty()) {
        const TKrellClassRec* c = pending.back();
        pending.pop_back();
        for (int32_t i = 0; i < c->Members.Count(); ++i) {
            const TKrellMemberRec* m = c->Members.GetRecord(i);
            // Classes not declared by a script are neither taken nor entered, so a script class is
            // found only through owners that are script classes or the global namespace. The set
            // of ids stops a class met twice.
            if (m->Kind != mkNestedClass || m->DeclaredByScript == 0 || !ids.insert(m->Id).second)
                continue;
            order.push_back(m->Id);
            if (const TKrellClassRec* nested = GetClassById(m->Id); nested != nullptr && nested != global)
                pending.push_back(nested);
        }
    }
    // The test of the id also catches members with a symbol entry that aren't marked as declared
    // by a script, as loaded ones are. Host members with an id of 0 or below remain.
    global->Members.RemoveIf(
        [](const TKrellMemberRec& m) { return m.DeclaredByScript != 0 || m.Id > TKrellSymbolTable::NonameNamespace; });
    global->InitPositions.Clear();
    std::unordered_set<const TKrellClassRec*> doomed;
    for (int32_t id : order)
        if (const TKrellClassRec* r = GetClassById(id); r != nullptr && r != global)
            doomed.insert(r);
    DeleteRecords(std::move(doomed));
}

// Deletes the records and clears what refers to them: objects, the fields for predefined classes,
// links of surviving records and the members standing for nested classes. The set is taken by
// value, as record 0 is struck from it first.
void TKrellClassList::DeleteRecords(std::unordered_set<const TKrellClassRec*> doomed)
{
    doomed.erase(records_[0]);
    if (doomed.empty())
        return;
    // Objects of the classes go first: freeing one may still read its class.
    Scripter->ScriptObjects->RemoveObjectsOfClasses(doomed);
    const auto gone = [&doomed](const TKrellClassRec* r) { return r != nullptr && doomed.contains(r); };
    for (TKrellClassRec* TKrellClassList::*field :
         {&TKrellClassList::DelegateClass, &TKrellClassList::ObjectClass, &TKrellClassList::BooleanClass,
          &TKrellClassList::StringClass, &TKrellClassList::NumberClass, &TKrellClassList::DateClass,
          &TKrellClassList::FunctionClass, &TKrellClassList::ArrayClass, &TKrellClassList::ActiveXObjectClass})
        if (gone(this->*field))
            this->*field = nullptr;
    if (gone(Scripter->ArrayClass))
        Scripter->ArrayClass = nullptr;
    // The ids are copied out now because the loop below deletes records while the survivors still
    // have to be compared with them.
    std::unordered_set<int32_t> doomedIds;
    for (const TKrellClassRec* r : doomed)
        doomedIds.insert(r->ClassId);
    std::vector<TKrellClassRec*> survivors;
    // Reserved before the first delete, so that push_back allocates nothing halfway through.
    survivors.reserve(records_.size());
    for (TKrellClassRec* r : records_) {
        if (gone(r)) {
            delete r;
            continue;
        }
        // A link may point to a record deleted earlier in this loop. It is only compared with the
        // set and not followed, which is why the set holds pointers.
        if (gone(r->Ancestor)) {
            r->Ancestor = nullptr;
            NoteKrellMemberChange();
        }
        if (gone(r->Owner))
            r->Owner = nullptr;
        // The member that stood for a deleted nested class.
        r->Members.RemoveIf(
            [&doomedIds](const TKrellMemberRec& m) { return m.Kind == mkNestedClass && doomedIds.contains(m.Id); });
        survivors.push_back(r);
    }
    records_.swap(survivors);
    Reindex();
}

// ---- the class dump ---------------------------------------------------------------------------------------------

void TKrellClassList::Dump(const std::string& fileName) const
{
    const TKrellSymbolTable& table = *Scripter->SymbolTable;
    const auto id4 = [](int32_t id) {
        std::string t = std::to_string(id);
        // Pads the id to four places: 7 becomes "[   7]", and 12345 is written in full.
        return "[" + (t.size() < 4 ? std::string(4 - t.size(), ' ') + t : t) + "]";
    };
    // Names on property lines: cut to 10 characters and right-aligned in 10.
    const auto name10 = [](const std::string& name) {
        const std::string cut = name.substr(0, 10);
        return std::string(10 - cut.size(), ' ') + cut;
    };
    const auto flags = [](const TKrellMemberRec& m) {
        return std::string(m.IsStatic() ? " static" : "") + (m.DeclaredByScript != 0 ? " [SOURCE]" : "");
    };
    std::string text;
    for (const TKrellClassRec* r : records_) {
        text += "\n";
        text += r->Name + id4(r->ClassId) + "\n";
        text += std::string(35, '*') + "\n";
        if (r->Ancestor != nullptr)
            text += "Ancestor: " + r->Ancestor->Name + id4(r->Ancestor->ClassId) + "\n";
        if (r->Owner != nullptr)
            text += "Owner: " + r->Owner->Name + id4(r->Owner->ClassId) + "\n";
        const TKrellMemberList& members = r->Members;
        text += "Fields:\n";
        for (int32_t i = 0; i < members.Count(); ++i) {
            const TKrellMemberRec& m = *members.GetRecord(i);
            if (m.Kind == mkField || m.Kind == mkConstant)
                text += id4(m.Id) + m.GetName() + " Init: " + std::to_string(m.Address) + flags(m) + "\n";
        }
        text += "Methods:\n";
        for (int32_t i = 0; i < members.Count(); ++i) {
            const TKrellMemberRec& m = *members.GetRecord(i);
            if (m.Kind == mkMethod)
                text += id4(m.Id) + m.GetName() + flags(m) + "\n";
        }
        text += "Properties:\n";
        for (int32_t i = 0; i < members.Count(); ++i) {
            const TKrellMemberRec& m = *members.GetRecord(i);
            if (m.Kind != mkProperty)
                continue;
            // Host properties have an id of 0, so their name can't come from the symbol table and
            // is taken from the definition.
            const std::string name = m.Definition != nullptr ? m.Definition->Name : table.GetName(m.Id);
            text += id4(m.Id) + name10(name) + " ReadID = " + id4(m.ReadId) + name10(table.GetName(m.ReadId)) +
                    " WriteID = " + id4(m.WriteId) + name10(table.GetName(m.WriteId)) +
                    (m.IsStatic() ? " static" : "") + (m.HasDefinition() ? " imported" : "") +
                    (m.DeclaredByScript != 0 ? " [SOURCE]" : "") + "\n";
        }
        text += "Nested classes:\n";
        for (int32_t i = 0; i < members.Count(); ++i) {
            const TKrellMemberRec& m = *members.GetRecord(i);
            if (m.Kind == mkNestedClass)
                text += id4(m.Id) + m.GetName() + (m.IsStatic() ? " static" : "") + "\n";
        }
    }
    // The whole text is built first and written in one go, so the file is opened only once there
    // is something complete to write.
    SaveFileSafely(fileName,
                   [&](TStream& stream) { stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); });
}

// ---- the definitions' import ------------------------------------------------------------------------------------

TKrellClassRec* TKrellClassDefinition::FindClassRec(TKrellEngineCore& scripter)
{
    return scripter.ClassList->FindClassInNamespaces(&OwnerNames(), Name);
}

void TKrellClassDefinition::Import(TKrellEngineCore& scripter)
{
    // A class that already has a record isn't entered again, so Import may be called repeatedly,
    // as happens when FindClass brought the class in ahead of ImportDefinitions.
    if (TKrellClassRec* found = FindClassRec(scripter)) {
        // Scripts of separate scripters may declare dynamic-array types of one name with different element types;
        // the global list holds one definition per element type, and this scripter's class of that name takes the
        // one imported last, that is the one its own script declares.
        if (ClassKind == ckDynArray && found->HostDefinition != nullptr && found->HostDefinition != this &&
            found->HostDefinition->ClassKind == ckDynArray) {
            found->HostDefinition = this;
            found->ElementType = HeldElementType();
        }
        return;
    }
    TKrellClassList& classes = *scripter.ClassList;
    TKrellClassRec* ownerRec = classes.GetRecord(0);
    if (Owner != nullptr) {
        auto* ownerClass = dynamic_cast<TKrellClassDefinition*>(Owner);
        // An owner that is a class is sought by its own path, another by name. Without a record
        // for it the import can't go on, so owners have to be imported before the classes nested
        // in them.
        ownerRec = ownerClass != nullptr ? ownerClass->FindClassRec(scripter) : classes.FindClass(Owner->Name);
        if (ownerRec == nullptr)
            NotImported(Owner->Name);
    }
    const int32_t nameIndex = DefinitionNameIndexOf(*this, scripter);
    // Minus the Index serves as the class id, which keeps host classes apart from script classes
    // with their positive symbol ids.
    TKrellClassRec* r = classes.AddClass(-Index, Name, Owner != nullptr ? Owner->Name : "NonameNamespace",
                                         Ancestor != nullptr ? Ancestor->Name : "", Flags, ClassKind, true);
    r->HostDefinition = this;
    // Room for its own members and the published properties that follow them.
    const size_t published = ClassRef != nullptr ? ClassRef->Published().Props.size() : 0;
    r->Members.Reserve(static_cast<int32_t>((List != nullptr ? List->OwnedBy(this).size() : 0) + published));
    r->Kind = ClassKind;
    r->IsStaticArray = IsStaticArray;
    r->HasHandlers = ReadHandler != nullptr || WriteHandler != nullptr ? 1 : 0;
    r->IsSet = IsSet;
    r->TypeInfo = SetTypeInfo;
    r->ElementType = HeldElementType();
    // This member makes the class findable: FindClassInNamespaces goes from owner to nested class
    // through such members, and so does the FindClassRec at the top of this method.
    TKrellMemberRec* m = NewHostMember(ownerRec, nameIndex, -Index, mkNestedClass, this);
    m->Flags = Flags;
    // The scripter keeps a direct pointer to this class; DeleteRecords sets it back to nil when
    // the record goes.
    if (TextEquals(Name, "TKrellArray"))
        scripter.ArrayClass = r;
}

namespace {

// The class record that receives a member definition: its owner's, the global namespace's without owner.
TKrellClassRec* OwnerRecordOf(TKrellDefinition* definition, TKrellEngineCore& scripter)
{
    TKrellClassList& classes = *scripter.ClassList;
    if (definition->Owner == nullptr)
        return classes.GetRecord(0);
    TKrellClassRec* r = nullptr;
    // The remembered path look-up comes first and the bare name second; the latter may import the
    // owner. If both fail, an exception names the owner.
    if (auto* ownerClass = dynamic_cast<TKrellClassDefinition*>(definition->Owner))
        r = classes.HostClassRecord(ownerClass);
    if (r == nullptr)
        r = classes.FindClass(definition->Owner->Name);
    if (r == nullptr)
        NotImported(definition->Owner->Name);
    return r;
}

} // namespace

void TKrellMethodDefinition::Import(TKrellEngineCore& scripter)
{
    OwnerRecordOf(this, scripter)->AddHostMethod(this);
}

void TKrellPropertyDefinition::Import(TKrellEngineCore& scripter)
{
    OwnerRecordOf(this, scripter)->AddHostProperty(this);
}

void TKrellVariableDefinition::Import(TKrellEngineCore& scripter)
{
    OwnerRecordOf(this, scripter)->AddHostVariable(this);
}

void TKrellObjectDefinition::Import(TKrellEngineCore& scripter)
{
    OwnerRecordOf(this, scripter)->AddHostObject(this);
}

void TKrellVirtualObjectDefinition::Import(TKrellEngineCore& scripter)
{
    OwnerRecordOf(this, scripter)->AddVirtualObject(this);
}

void TKrellInterfaceVarDefinition::Import(TKrellEngineCore& scripter)
{
    OwnerRecordOf(this, scripter)->AddHostInterfaceVar(this);
}

void TKrellConstantDefinition::Import(TKrellEngineCore& scripter)
{
    OwnerRecordOf(this, scripter)->AddHostConstant(this);
}

void TKrellRecordFieldDefinition::Import(TKrellEngineCore& scripter)
{
    // A record field without an owner has an empty record name, for which FindClass gives nil, so
    // it ends in the exception and not in the global namespace as other members without owner do.
    const std::string recordName = Owner != nullptr ? Owner->Name : std::string();
    TKrellClassRec* r = scripter.ClassList->FindClass(recordName);
    if (r == nullptr)
        NotImported(recordName);
    r->AddHostRecordField(this);
}

} // namespace vx
