// The script engine's run-time unit: the tables every scripter shares (type table, kind names, operator lists,
// type-pair tables, the engine lock) and the small containers from which the compiler, the base scripter, the
// machine and the script objects are built. The instruction set itself is KrellOpcodes.h.
#pragma once

#include "rtl/SysUtils.h"
#include "rtl/SystemObject.h"
#include "rtl/Variants.h"
#include "script/core/KrellOpcodes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx {

class TStream;

// The engine's own failure. At run time it ends the run instead of reaching the script's try blocks.
class TKrellScriptFailure : public Exception {
public:
    explicit TKrellScriptFailure(std::string message = {}) : Exception(std::move(message)) {}
    const char* ClassName() const noexcept override { return "TKrellScriptFailure"; }
};

// ---------------------------------------------------------------------------------------------------------------
// Global tables

// Ids of the base types; a type's id is its index in the type table.
enum : int32_t {
    typeVOID = 0,
    typeVARIANT,
    typeOLEVARIANT,
    typeBYTE,
    typeCHAR,
    typeBOOLEAN,
    typeWORDBOOL,
    typeLONGBOOL,
    typeINTEGER,
    typeCARDINAL,
    typePOINTER,
    typeDOUBLE,
    typeSTRING,
    typeENUMERATION,
    typeRECORD,
    typeARRAY,
    typeSHORTSTRING,
    typeTEXTFILE,
    typeSUBRANGE,
    typeSET,
    typeCLASS,
    typeCLASSREF,
    typeDYNAMICARRAY,
    typePCHAR,
    typeWORD,
    typeSHORTINT,
    typeSMALLINT,
    typeINT64,
    typeSINGLE,
    typeCURRENCY,
    typeCOMP,
    typeREAL48,
    typeEXTENDED,
    typeINTERFACE,
    typeMETHOD,
    typeFILE,
    typeWIDECHAR,
    typeWIDESTRING,
    typePWIDECHAR,
    typeTVarRec,
    KrellBaseTypeCount
};

// The base types of the script languages: names and their sizes in the host representation (-1: not fixed).
class TKrellTypes {
public:
    int32_t AddType(const std::string& name, int32_t size);
    // Size of a base type; ids outside the table raise the list-index error.
    int32_t GetSize(int32_t id) const;
    // The first id whose name equals name ignoring case; -1 when none.
    int32_t GetTypeID(const std::string& name) const;
    int32_t Count() const { return static_cast<int32_t>(names_.size()); }
    const std::string& Name(int32_t id) const;

private:
    std::vector<std::string> names_;
    std::vector<int32_t> sizes_;
};

// Operator symbols paired with opcodes: the overloadable operators and the comparison operators.
class TOperatorList {
public:
    void Add(const std::string& symbol, int32_t op);
    int32_t IndexOf(const std::string& symbol) const;
    int32_t Count() const { return static_cast<int32_t>(symbols_.size()); }
    const std::string& Symbol(int32_t i) const;
    int32_t Op(int32_t i) const;

private:
    std::vector<std::string> symbols_;
    std::vector<int32_t> ops_;
};

// The run-time tables: the type table, the operator lists, the type-pair tables, the empty value and the engine
// lock. The script core's start-up builds them once (InitRunTimeTables) and its finalisation frees them; using
// them outside that span raises the assertion error.
void InitRunTimeTables();
void FreeRunTimeTables();

const TKrellTypes& KrellTypes();
const TOperatorList& OverloadableOperators();
const TOperatorList& ComparisonOperators();

// "NONE" .. "VOBJECT", the 13 symbol kinds in the order of their numbers.
inline constexpr std::array<std::string_view, 13> KindNames = {
    "NONE", "VAR", "TYPE", "CONST", "SUB", "REF", "PROP", "LABEL", "HVAR", "HCONST", "HOBJECT", "HINTF", "VOBJECT",
};

// Types of the simple kinds, as bits of the type ids 0..31.
inline constexpr uint32_t SimpleTypes = [] {
    uint32_t set = 0;
    for (int32_t t : {typeBYTE, typeINTEGER, typeCARDINAL, typeWORD, typeSHORTINT, typeSMALLINT, typeINT64, typeBOOLEAN,
                      typeSTRING, typeDOUBLE, typeSINGLE, typeCURRENCY, typeVARIANT, typeSET, typeSHORTSTRING})
        set |= 1u << t;
    return set;
}();

// The name indexes of "Create" and "New" in every name list.
inline constexpr int32_t CreateNameIndex = 1;
inline constexpr int32_t NewNameIndex = 2;

// The result type of a binary operation on two different base types (0: no rule), addressed by ids 1..40;
// ids outside that range answer 0.
int32_t KrellResultType(int32_t a, int32_t b);
// Whether a value of type given may be stored into type receiving, addressed by ids 1..40.
bool KrellTypeAccepts(int32_t receiving, int32_t given);

// The name of an opcode; 0 and opcodes outside the list give "UNKNOWN".
void GetOperatorName(int32_t op, std::string& name);
std::string GetOperatorName(int32_t op);

// The engine lock: guards the global definition list and the global scripter list. Readers nest; the writer
// may take either side again; asking for the write side while holding only the read side is an internal error.
// Outside the span of the run-time tables there is no lock and these do nothing.
void BeginGlobalRead();
void EndGlobalRead();

namespace detail {
// The lock's word (its writer bit, its readers, waiting writers and sleepers) and how often the calling thread holds
// its write side: only the writer's own count is above zero. The uncontended write, which every accessor call of a
// script makes, is taken and left inline with one exchange of the word each way; the rest is KrellRunTime.cpp's.
constexpr uint64_t EngineWriterBit = 1;
extern constinit std::atomic<uint64_t> EngineLockWord;
extern thread_local constinit int32_t EngineWriteDepth;
void BeginGlobalWriteWaiting();
void EndGlobalWriteWaking();
[[noreturn]] void EndGlobalWriteUnheld();
} // namespace detail

inline void BeginGlobalWrite()
{
    if (detail::EngineWriteDepth > 0) {
        ++detail::EngineWriteDepth;
        return;
    }
    uint64_t free = 0;
    if (!detail::EngineLockWord.compare_exchange_strong(free, detail::EngineWriterBit, std::memory_order_acquire))
        detail::BeginGlobalWriteWaiting();
    detail::EngineWriteDepth = 1;
}

inline void EndGlobalWrite()
{
    int32_t& depth = detail::EngineWriteDepth;
    if (depth > 1) {
        --depth;
        return;
    }
    if (depth <= 0) [[unlikely]]
        detail::EndGlobalWriteUnheld();
    depth = 0;
    uint64_t held = detail::EngineWriterBit;
    if (!detail::EngineLockWord.compare_exchange_strong(held, 0, std::memory_order_release))
        detail::EndGlobalWriteWaking();
}

// ---------------------------------------------------------------------------------------------------------------
// Lists

// An owning list of objects.
class TKrellObjectList {
public:
    TKrellObjectList() = default;
    virtual ~TKrellObjectList();
    TKrellObjectList(const TKrellObjectList&) = delete;
    TKrellObjectList& operator=(const TKrellObjectList&) = delete;

    int32_t Add(TObject* obj);
    void Delete(int32_t i);
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TObject* Items(int32_t i) const;

private:
    std::vector<TObject*> items_;
};

// Keys with owned objects (a nil object is allowed); a look-up answers the highest position of a key.
class TKrellIndexedList {
public:
    TKrellIndexedList() = default;
    virtual ~TKrellIndexedList();
    TKrellIndexedList(const TKrellIndexedList&) = delete;
    TKrellIndexedList& operator=(const TKrellIndexedList&) = delete;

    int32_t AddObject(int32_t key, TObject* obj);
    int32_t IndexOf(int32_t key) const;
    TObject* Find(int32_t key) const;
    int32_t GetKey(int32_t i) const;
    TObject* GetObject(int32_t i) const;
    int32_t Count() const { return static_cast<int32_t>(keys_.size()); }
    void Delete(int32_t i);
    void Clear();

private:
    // Up to this many keys a look-up scans the keys, which costs less than a hashed look-up.
    static constexpr int32_t ShortLength = 16;
    std::vector<int32_t> keys_;
    std::vector<TObject*> objects_;
    // The last position of each key, for a list longer than ShortLength; rebuilt after a deletion moved positions.
    mutable std::unordered_map<int32_t, int32_t> lastPosition_;
    mutable bool positionsStale_ = false;
};

// A list of 32-bit ids; without AllowDuplicates a present id is not added again.
class TKrellIds {
public:
    explicit TKrellIds(bool allowDuplicates = true) : allowDuplicates_(allowDuplicates) {}

    int32_t Add(int32_t id);
    int32_t IndexOf(int32_t id) const;
    int32_t GetItem(int32_t i) const;
    void SetItem(int32_t i, int32_t id);
    void Insert(int32_t i, int32_t id);
    void Delete(int32_t i);
    void Clear()
    {
        items_.clear();
        if (counted_) {
            counts_.clear();
            counted_ = false;
        }
    }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    bool AllowDuplicates() const { return allowDuplicates_; }
    // Clears, then reads an Int32 count and that many Int32 ids, each through Add.
    void LoadFromStream(TStream& stream);

private:
    // Lists up to this long are searched directly; longer ones keep counts_.
    static constexpr size_t CountedFrom = 16;
    void Counted(int32_t id, int32_t by);

    std::vector<int32_t> items_;
    // How often each id is in a long list: an id that is not there (the usual question) is answered at once.
    std::unordered_map<int32_t, int32_t> counts_;
    bool counted_ = false;
    bool allowDuplicates_;
};

// A type name that the compiler met, checked after compiling.
class TKrellIDRec : public TObject {
public:
    TKrellIDRec(int32_t id, int32_t codePos, int32_t line) : Id(id), CodePos(codePos), Line(line) {}
    int32_t Id;
    int32_t CodePos;
    int32_t Line;
};

class TKrellIDRecList : public TKrellIndexedList {
public:
    TKrellIDRec* GetRec(int32_t i) const { return static_cast<TKrellIDRec*>(GetObject(i)); }
};

// A CALL instruction's position with the positions of the PUSH instructions of its arguments, and the source
// columns where the call and each argument began.
class TKrellCallRec : public TObject {
public:
    int32_t CallPos = 0;
    TKrellIds ArgPositions;
    int32_t Column = 0;
    TKrellIds ArgColumns;
};

class TKrellCallRecList : public TKrellIndexedList {
public:
    // Adds under key unless the key is present, in which case the new record is freed.
    void AddRec(int32_t key, TKrellCallRec* callRec);
    TKrellCallRec* GetRec(int32_t i) const { return static_cast<TKrellCallRec*>(GetObject(i)); }
};

// Pairs kept in step; a look-up answers the value of the last pair with the key, or the key itself.
class TKrellAssociativeList {
public:
    int32_t Add(int32_t key, int32_t value);
    int32_t Lookup(int32_t key) const;
    int32_t Count() const { return Keys.Count(); }
    void Clear();

    TKrellIds Keys;
    TKrellIds Values;
};

// 98 buckets of name indexes; the hash addresses 0..96.
class TKrellHashArray {
public:
    static constexpr int32_t BucketCount = 98;
    void AddToBucket(int32_t value, int32_t bucket);
    // For a value known to be in no bucket yet.
    void AppendToBucket(int32_t value, int32_t bucket) { buckets_.at(bucket).push_back(value); }
    const std::vector<int32_t>& Bucket(int32_t bucket) const { return buckets_.at(bucket); }
    void Clear();

private:
    std::array<std::vector<int32_t>, BucketCount> buckets_;
};

// The bucket of a name: case folded, -1 for the empty name.
int32_t HashName(const std::string& name);

// Makes room for total entries in a vector or hash map ahead of a batch of insertions. Room only ever grows, and
// at least doubles when it grows, so batches of any size arriving one after another cost amortised constant time
// per entry (an exact reserve per batch would reallocate or rehash the whole container every time).
template <class TContainer>
void ReserveForBatch(TContainer& c, size_t total)
{
    if constexpr (requires { c.capacity(); }) {
        if (total > c.capacity())
            c.reserve(std::max(total, 2 * c.size()));
    } else {
        if (static_cast<double>(total) > static_cast<double>(c.bucket_count()) * c.max_load_factor())
            c.reserve(std::max(total, 2 * c.size()));
    }
}

// What every scripter's name list works out about one name: its hash and its upper-cased spelling with that one's
// hash (no spelling when the name has no small letters: it is its own). Made once for a name that many scripters
// enter, such as a host definition's.
struct TKrellNameKey {
    TKrellNameKey() = default;
    explicit TKrellNameKey(const std::string& name);

    size_t Hash = 0;
    size_t UpperHash = 0;
    std::string Upper;
    bool HasLower = false;
};

// A scripter's interned names. Index 0 is the empty name, 1 "Create", 2 "New". The hash folds case but the
// comparison does not, so Foo and FOO are two names.
class TKrellNameList {
public:
    TKrellNameList();

    int32_t Add(const std::string& name);
    // The same for a name whose key was made beforehand (key made from that name): its upper-cased spelling is
    // entered and remembered with it as UpperIndex would.
    int32_t Add(const std::string& name, const TKrellNameKey& key);
    // The same, keeping the text itself when it is new.
    int32_t Add(std::string&& name);
    int32_t Count() const { return static_cast<int32_t>(names_.size()); }
    const std::string& operator[](int32_t i) const;
    // The index of the upper-cased spelling of name i, entered when new and remembered with name i.
    int32_t UpperIndex(int32_t i);
    // The index of name's upper-cased spelling, entered when new.
    int32_t AddUpperCased(const std::string& name);
    // Room for that many more names without growing the tables on the way.
    void Reserve(int32_t more);
    // The names' indexes filed by their bucket (HashName), in the order they were entered. Names are found by the
    // index below; they are filed in the buckets when these are read, which an import of thousands of names then
    // does not wait for.
    const TKrellHashArray& Buckets() const;

private:
    template <class TName>
    int32_t Enter(TName&& name);
    template <class TName>
    int32_t Enter(TName&& name, size_t hash);
    // upper_ long enough for every name.
    void CoverUpper();
    // Room for total names at most half the slots full.
    void Rehash(size_t total);

    std::vector<std::string> names_;
    std::vector<int32_t> upper_;
    std::string upperText_;
    mutable TKrellHashArray hash_;
    // How many names, from the first, the buckets hold.
    mutable size_t filed_ = 0;
    // Each name's index, found by its text's hash in one array of indexes (open addressing, -1 free): the buckets
    // answer the same at any number of names, and no name is kept twice. Each name's hash beside it.
    std::vector<int32_t> slots_;
    std::vector<size_t> hashes_;
};

// Source texts waiting to be compiled, each under a language name.
class TKrellCodeList {
public:
    void Add(const std::string& languageName, const std::string& text);
    // The texts of every entry of exactly that language, in list order.
    void TextOf(const std::string& languageName, std::string& text) const;
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    void Clear() { entries_.clear(); }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// ---------------------------------------------------------------------------------------------------------------
// Stacks: items are addressed from 1, cell 0 is never used, TopIndex is the number of items.

// A growable stack of pointer-sized cells: 128 cells to start with, then 1,024 more or as many as it holds,
// whichever is more, whenever it is full.
class TKrellStack {
public:
    TKrellStack();
    virtual ~TKrellStack() = default;

    // Inline: the WITH stack is pushed and popped by every routine entered.
    intptr_t Push(intptr_t v)
    {
        if (TopIndex == Limit) [[unlikely]]
            Grow();
        Items[static_cast<size_t>(++TopIndex)] = v;
        return v;
    }
    void PushPtr(const void* p) { Push(reinterpret_cast<intptr_t>(p)); }
    intptr_t Pop()
    {
        if (TopIndex <= 0) [[unlikely]]
            Underflow();
        return Items[static_cast<size_t>(TopIndex--)];
    }
    intptr_t Top() const
    {
        if (TopIndex <= 0) [[unlikely]]
            Underflow();
        return Items[static_cast<size_t>(TopIndex)];
    }
    intptr_t GetItem(int32_t i) const;
    void Clear() { TopIndex = 0; }
    int32_t Count() const { return TopIndex; }
    int32_t IndexOf(intptr_t v) const;
    intptr_t PushUnique(intptr_t v);
    int32_t Remove(intptr_t v);
    void Assign(const TKrellStack& other);
    int32_t Capacity() const { return static_cast<int32_t>(Items.size()); }

    int32_t Limit;
    int32_t TopIndex = 0;
    std::vector<intptr_t> Items;

private:
    void Grow();
    [[noreturn]] static void Underflow();
};

// A fixed stack of 1,024 pointer-sized cells held inline; overflow and underflow raise TKrellScriptFailure.
class TKrellFastStack {
public:
    static constexpr int32_t Size = 1024;

    // Inline: every call, argument and return of the machine goes through them.
    intptr_t Push(intptr_t v)
    {
        if (TopIndex >= Size) [[unlikely]]
            Overflow();
        Items[static_cast<size_t>(++TopIndex)] = v;
        return v;
    }
    void PushPtr(const void* p) { Push(reinterpret_cast<intptr_t>(p)); }
    intptr_t Pop()
    {
        if (TopIndex <= 0) [[unlikely]]
            Underflow();
        return Items[static_cast<size_t>(TopIndex--)];
    }
    void* PopPtr() { return reinterpret_cast<void*>(Pop()); }
    intptr_t Top() const
    {
        if (TopIndex <= 0) [[unlikely]]
            Underflow();
        return Items[static_cast<size_t>(TopIndex)];
    }
    intptr_t GetItem(int32_t i) const;
    void Clear() { TopIndex = 0; }
    int32_t Count() const { return TopIndex; }

    int32_t TopIndex = 0;
    std::array<intptr_t, Size + 1> Items{};

private:
    // TKrellScriptFailure "Stack overflow" and "Stack underflow".
    [[noreturn]] static void Overflow();
    [[noreturn]] static void Underflow();
};

// A stack of pointer-sized cells for the machine's per-call records (the routines being run, their by-reference
// parameters): it grows as calls nest, by doubling, up to Limit cells; beyond, "Stack overflow". Cell 0 is
// unused, as in the other stacks.
class TKrellGrowingStack {
public:
    explicit TKrellGrowingStack(int32_t limit) : Items(1024 + 1), Limit(limit) {}

    intptr_t Push(intptr_t v)
    {
        if (TopIndex + 1 >= static_cast<int32_t>(Items.size())) [[unlikely]]
            Grow();
        Items[static_cast<size_t>(++TopIndex)] = v;
        return v;
    }
    void PushPtr(const void* p) { Push(reinterpret_cast<intptr_t>(p)); }
    // An address and then a value, with one check of the room for both.
    void PushPair(const void* p, intptr_t v)
    {
        if (TopIndex + 2 >= static_cast<int32_t>(Items.size())) [[unlikely]] {
            PushPtr(p);
            Push(v);
            return;
        }
        Items[static_cast<size_t>(TopIndex + 1)] = reinterpret_cast<intptr_t>(p);
        Items[static_cast<size_t>(TopIndex + 2)] = v;
        TopIndex += 2;
    }
    intptr_t Pop()
    {
        if (TopIndex <= 0) [[unlikely]]
            Underflow();
        return Items[static_cast<size_t>(TopIndex--)];
    }
    void* PopPtr() { return reinterpret_cast<void*>(Pop()); }
    // What PushPair pushed: the value, then the address.
    void PopPair(void*& p, intptr_t& v)
    {
        if (TopIndex <= 1) [[unlikely]] {
            v = Pop();
            p = PopPtr();
            return;
        }
        v = Items[static_cast<size_t>(TopIndex)];
        p = reinterpret_cast<void*>(Items[static_cast<size_t>(TopIndex - 1)]);
        TopIndex -= 2;
    }
    intptr_t Top() const
    {
        if (TopIndex <= 0) [[unlikely]]
            Underflow();
        return Items[static_cast<size_t>(TopIndex)];
    }
    intptr_t GetItem(int32_t i) const;
    void Clear() { TopIndex = 0; }
    int32_t Count() const { return TopIndex; }

    int32_t TopIndex = 0;
    std::vector<intptr_t> Items;
    int32_t Limit;

private:
    void Grow();
    [[noreturn]] static void Underflow();
};

// The break and continue labels of one open loop with the loop's statement label.
class TKrellEntryRec : public TObject {
public:
    int32_t BreakLabel = 0;
    int32_t ContinueLabel = 0;
    std::string LoopLabel;
};

// The open loops, innermost last.
class TKrellEntryStack {
public:
    ~TKrellEntryStack();

    // The new entry takes pendingLabel as its loop label; pendingLabel is emptied.
    void Push(int32_t breakLabel, int32_t continueLabel, std::string& pendingLabel);
    void Pop();
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    void Clear();
    // With an empty label the innermost entry's label, else that of the innermost entry with exactly that loop
    // label; "Label not found" when none carries it.
    int32_t GetBreakLabel(const std::string& loopLabel) const;
    int32_t GetContinueLabel(const std::string& loopLabel) const;

private:
    const TKrellEntryRec& Lookup(const std::string& loopLabel) const;
    std::vector<std::unique_ptr<TKrellEntryRec>> items_;
};

// Named values, compared without regard to case; each value lives in a block of its own that never moves.
class TKrellParamList {
public:
    Variant* Find(const std::string& name) const;
    // A copy of the value; Unassigned when absent.
    void GetValue(const std::string& name, Variant& value) const;
    // Copies into the value's block, creating it on first use.
    void SetValue(const std::string& name, const Variant& value);
    bool HasValuePtr(const void* p) const;
    int32_t Count() const { return static_cast<int32_t>(names_.size()); }
    void Clear();

private:
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<Variant>> values_;
};

// Variant blocks addressed from 1, each allocated on its own: an address stays valid until its block is deleted.
class TKrellVarList {
public:
    // Block i, appending Unassigned blocks until there are i.
    Variant* GetPtr(int32_t i);
    void GetValue(int32_t i, Variant& value);
    // Appends a copy as block Count + 1 and returns its 0-based position.
    int32_t Add(const Variant& value);
    // Frees block i; later blocks move down one position.
    void Delete(int32_t i);
    int32_t Count() const { return static_cast<int32_t>(blocks_.size()); }
    void Clear() { blocks_.clear(); }

private:
    std::vector<std::unique_ptr<Variant>> blocks_;
};

// The default value of one parameter of a script routine.
class TDefaultParameterRec : public TObject {
public:
    int32_t RoutineId = 0;
    int32_t ParamIndex = 0;
    Variant Value;
};

// The records of one routine lie next to each other in parameter order.
class TDefaultParameterList {
public:
    void AddParameter(int32_t routineId, int32_t paramIndex, const Variant& value);
    TDefaultParameterRec* GetRec(int32_t i) const;
    int32_t IndexOfRoutine(int32_t routineId) const;
    int32_t NextOfRoutine(int32_t pos, int32_t routineId) const;
    // Replaces the records by an Int32 count and per record a routine id, a parameter index and a Variant.
    void LoadFromStream(TStream& stream);
    int32_t Count() const { return static_cast<int32_t>(records_.size()); }
    void Clear()
    {
        records_.clear();
        firstOfRoutine_.clear();
    }

private:
    std::vector<std::unique_ptr<TDefaultParameterRec>> records_;
    // Per routine the position of its first record: a call finds its defaults without a pass over the list.
    std::unordered_map<int32_t, int32_t> firstOfRoutine_;
};

// A growable stack of Variants addressed from 1: 128 slots to start with, 1,024 more whenever it is full. The
// slots live in blocks that are never reallocated, so an address handed out by Push stays valid until that slot
// is popped, also while nested calls grow the stack.
class TKrellVariantStack {
public:
    TKrellVariantStack();
    ~TKrellVariantStack() { Clear(); }

    Variant* Push(const Variant& v);
    void Peek(Variant& v) const;
    void Pop();
    void Clear();
    int32_t Count() const { return TopIndex; }

    int32_t Limit;
    int32_t TopIndex = 0;

private:
    // Slot i (from 1).
    Variant& Slot(int32_t i) const;

    static constexpr int32_t FirstBlockSize = 128;
    static constexpr int32_t BlockSize = 1024;
    std::vector<std::unique_ptr<Variant[]>> blocks_;
};

// ---------------------------------------------------------------------------------------------------------------
// Values

// The Unassigned value that look-ups return when they find nothing.
Variant* KrellEmptyValue();

// A reference Variant: code 21 with the address of its target and, in bytes 2 to 7, the low 48 bits of the serial
// of the script object whose storage holds the target (0 when no object owns it: a variable's own slot). v becomes
// a reference to the final Variant of target's chain; nothing changes when that is v itself, so chains never close
// into cycles. Without an owner given, the nearest owner along target's chain is kept.
void MakeRefVariant(Variant* target, Variant& v, uint64_t ownerSerial = 0);
bool IsRefVariant(const Variant& v);
// The owner serial that a reference carries.
inline uint64_t AliasOwnerSerial(const Variant& v)
{
    return uint64_t(v.Reserved1) | uint64_t(v.Reserved2) << 16 | uint64_t(v.Reserved3) << 32;
}
// Whether a script object with these low 48 bits of its serial is alive (KrellScriptObjects.cpp).
bool IsLiveObjectSerial(uint64_t serial);
// Raises "Incompatible types" for a reference into the storage of an object that has been freed.
[[noreturn]] void DeadAliasFailure();
// The final Variant at the end of a chain of references (v itself when it is no reference). A reference into an
// object that has been freed raises "Incompatible types" before its target is touched.
inline Variant* DerefVariant(Variant* v)
{
    while (v != nullptr && v->VType == varMachineRef) {
        if ((v->Reserved1 | v->Reserved2 | v->Reserved3) != 0 && !IsLiveObjectSerial(AliasOwnerSerial(*v))) [[unlikely]]
            DeadAliasFailure();
        v = static_cast<Variant*>(v->VPointer);
    }
    return v;
}
// The same without raising: nil for a reference into a freed object.
inline Variant* DerefVariantOrNil(Variant* v)
{
    while (v != nullptr && v->VType == varMachineRef) {
        if ((v->Reserved1 | v->Reserved2 | v->Reserved3) != 0 && !IsLiveObjectSerial(AliasOwnerSerial(*v)))
            return nullptr;
        v = static_cast<Variant*>(v->VPointer);
    }
    return v;
}
inline const Variant* DerefVariant(const Variant* v)
{
    return DerefVariant(const_cast<Variant*>(v));
}

// The value a variable or field of the simple type typeId starts with (0, 0.0, False, ''); empty for other types.
Variant StartingValueOfType(int32_t typeId);
// INTEGER, DOUBLE, BOOLEAN or STRING for those codes, VARIANT for any other.
int32_t VarTypeToTypeId(const Variant& v);
bool IsVarArrayValue(const Variant& v);
bool IsEmptyOrNull(const Variant& v);
bool IsStringValue(const Variant& v);
bool IsNumberValue(const Variant& v);
bool IsBooleanValue(const Variant& v);
bool IsObjectValue(const Variant& v);

// The element of a Variant array of Variants at offsets from each dimension's start (first index fastest).
// An offset outside its dimension raises the Variant bounds error.
Variant* VarArrayElementPtr(const Variant& array, std::span<const int32_t> indices);
void VarArrayPutElement(const Variant& array, std::span<const int32_t> indices, const Variant& value);

// Compiled-module stream primitives. A short stream raises the stream's read error.
int32_t ReadIntFromStream(TStream& stream);
// A string in the component-stream value format: a value-type byte (6, 12, 18 or 20), a length, the text.
std::string ReadStrFromStream(TStream& stream);
// An Int32 code, then a string (256) or the 16 stored bytes of a scalar value; other codes raise
// "Invalid Variant in compiled module".
Variant ReadVariantFromStream(TStream& stream);

// ---------------------------------------------------------------------------------------------------------------
// Small services

// A warning box with an OK button, captioned "QENScript": the default error display and PRINT's fallback.
void ShowScriptMessage(const std::string& text);
// Binary literal text (at most 32 characters of 0 and 1, last character bit 0) to its value.
int32_t StringToBinary(const std::string& text);
void IncludeBit(uint32_t& set, int32_t n);
bool TestBit(uint32_t set, int32_t n);
// Clears bytes 1 to 3 of a 32-bit cell.
void KeepLowByte(int32_t& cell);
bool SameGUID(const void* a, const void* b);
bool IsNumericText(const std::string& s);
int64_t FloorToInt64(double x);
int64_t DateTimeToMilliseconds(double d);
int32_t CharPos(char c, const std::string& s);
bool TextEquals(std::string_view a, std::string_view b);
void AlignRight(const std::string& s, int32_t width, std::string& r);
inline void* ShiftPointer(void* p, intptr_t n)
{
    return static_cast<char*>(p) + n;
}
// ASCII upper case, as script names fold.
std::string UpperCaseName(const std::string& s);

// Queries on the published properties of a host class (none for nil or a class that publishes nothing); names
// compare ignoring case. GetPublishedPropertyClassName gives the class name of a property of class type (empty for
// other types) and tells whether the property was found; GetPublishedPropertyNames appends every name, upper-cased.
bool HasPublishedProperty(TClass aClass, const std::string& name);
bool GetPublishedPropertyClassName(TClass aClass, const std::string& name, std::string& className);
void GetPublishedPropertyNames(TClass aClass, std::vector<std::string>& list);

} // namespace vx
