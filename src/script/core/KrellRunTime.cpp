/*
 * Holds the shared ground of a script engine: a process-wide read/write lock, tables of type ids
 * and operators, the containers and stacks that scripts are built from and run on, and helpers for
 * Variants, streams and text. InitRunTimeTables must run before the type and operator lookups,
 * which reach the tables through one atomic pointer and fail an assertion when it is null; the
 * lock works without them. The object lists own what is put into them, and names are kept once
 * each and referred to by index. Loaders check a stored count or length against what is left of
 * the stream before they allocate for it.
 */
#include "script/core/KrellRunTime.h"

#include "rtl/ClassesStreams.h"
#include "rtl/Dialogs.h"
#include "rtl/TypInfo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace vx {

namespace {

[[noreturn]] void ListIndexError(int64_t i)
{
    throw EListError("List index out of bounds (" + std::to_string(i) + ")");
}

// ---- engine lock ----------------------------------------------------------------------------------------------

// One word tells who holds or waits: the writer bit, the number of threads holding the read side, of writers
// waiting and of threads asleep. An uncontended write, which every accessor call of a script makes, takes and
// leaves the lock with one atomic exchange of the word each way (nobody holds, waits or sleeps, so nobody can need
// waking); everything else goes under the mutex, where a thread counts itself asleep before it checks again and
// waits, so that a writer leaving without the mutex either sees the sleeper and wakes it under the mutex or leaves
// before the sleeper's check.
class TEngineLock {
public:
    // Takes a read hold for the calling thread. Holds nest: each call needs its own EndRead on the
    // same thread.
    void BeginRead()
    {
        std::unique_lock lock(mutex_);
        auto self = std::this_thread::get_id();
        // A thread that is already inside must not wait here. A waiting writer waits for this very
        // thread to leave, so both would stand still for good.
        if (detail::EngineWriteDepth > 0 || readers_.count(self)) {
            AddReadHold(self);
            return;
        }
        // The thread's first hold counts it among the readers in the same exchange that finds no writer and no
        // waiting writer: a writer taking the lock without the mutex meanwhile makes the exchange fail.
        for (;;) {
            uint64_t s = state_.load(std::memory_order_acquire);
            if ((s & (WriterBit | WaiterMask)) != 0) {
                Sleep(lock, [&] { return (state_.load() & (WriterBit | WaiterMask)) == 0; });
                continue;
            }
            if (state_.compare_exchange_weak(s, s + ReaderUnit, std::memory_order_acquire))
                break;
        }
        ++readers_[self];
    }

    void EndRead()
    {
        std::unique_lock lock(mutex_);
        auto it = readers_.find(std::this_thread::get_id());
        Assert(it != readers_.end(), "EndGlobalRead without BeginGlobalRead");
        // The word counts threads, not holds, so only a thread's last hold gives its ReaderUnit
        // back. The entry is erased then, because BeginRead and BeginWriteWaiting take its mere
        // presence as "this thread is reading".
        if (--it->second == 0) {
            readers_.erase(it);
            state_.fetch_sub(ReaderUnit, std::memory_order_release);
            WakeSleepers();
        }
    }

    // The write side when the word was not free (the uncontended write is BeginGlobalWrite's own).
    void BeginWriteContended() { BeginWriteWaiting(); }

    // The write side left while someone reads (the writer's own nested read), waits or sleeps.
    void EndWriteContended()
    {
        // Subtracting the writer bit leaves the reader, waiter and sleeper counts in the same word
        // as they are.
        std::unique_lock lock(mutex_);
        state_.fetch_sub(WriterBit, std::memory_order_release);
        WakeSleepers();
    }

private:
    // Bits 1 to 20 count reading threads, bits 21 to 40 waiting writers, and the bits from 41 up
    // sleeping threads; bit 0 is left for the writer. A count must stay inside its field, or it
    // carries into the next one.
    static constexpr uint64_t WriterBit = detail::EngineWriterBit;
    static constexpr uint64_t ReaderUnit = uint64_t(1) << 1;
    static constexpr uint64_t ReaderMask = ((uint64_t(1) << 20) - 1) << 1;
    static constexpr uint64_t WaiterUnit = uint64_t(1) << 21;
    static constexpr uint64_t WaiterMask = ((uint64_t(1) << 20) - 1) << 21;
    static constexpr uint64_t SleeperUnit = uint64_t(1) << 41;

    void AddReadHold(std::thread::id self)
    {
        // Only the step from 0 to 1 touches the word. For a writer's own nested read that step
        // matters too: the word then holds more than the writer bit, so leaving the write side
        // goes through EndWriteContended.
        if (readers_[self]++ == 0)
            state_.fetch_add(ReaderUnit, std::memory_order_acquire);
    }

    // The write side when the word was not free: counted as waiting, so that no new reader and no writer without
    // the mutex comes in, until the writer and the readers are gone.
    void BeginWriteWaiting()
    {
        // A reader asking for the write side would wait for its own read hold to end, so the
        // assertion stops it before it counts itself as waiting.
        std::unique_lock lock(mutex_);
        Assert(readers_.count(std::this_thread::get_id()) == 0, "Engine lock: read lock cannot be upgraded to write");
        // Counted before the first check: from here on BeginRead turns new readers away, so a
        // steady flow of them cannot keep the writer out.
        state_.fetch_add(WaiterUnit);
        Sleep(lock, [&] { return (state_.load() & (WriterBit | ReaderMask)) == 0; });
        // One addition turns the waiter into the writer. The unsigned difference wraps around,
        // which takes one WaiterUnit off and sets the writer bit in the same step, so the word is
        // at no moment free for a writer without the mutex.
        state_.fetch_add(WriterBit - WaiterUnit, std::memory_order_acquire);
    }

    // Waits, the mutex held, for the condition; the thread counts itself asleep before it checks the last time.
    template <class Condition> void Sleep(std::unique_lock<std::mutex>& lock, Condition ready)
    {
        // The loop also covers a wake-up meant for another thread: the condition is checked afresh
        // before the thread goes on.
        while (!ready()) {
            state_.fetch_add(SleeperUnit);
            if (!ready())
                changed_.wait(lock);
            state_.fetch_sub(SleeperUnit);
        }
    }
    void WakeSleepers()
    {
        // Sleepers are counted in the topmost bits, so the word reaches SleeperUnit exactly when
        // somebody sleeps. All are woken because readers and writers wait for different conditions
        // on one variable, and waking a single thread could pick one that cannot go on.
        if (state_.load() >= SleeperUnit)
            changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    // The same global word that the write path without the mutex exchanges; a copy of its own
    // would let both paths in at once.
    std::atomic<uint64_t>& state_ = detail::EngineLockWord;
    // Read holds of each thread that has some. Guarded by mutex_.
    std::unordered_map<std::thread::id, int32_t> readers_;
};

// ---- run-time tables ------------------------------------------------------------------------------------------

// Type-pair tables are addressed by ids 1..40 (index 0 unused).
constexpr int32_t PairDim = KrellBaseTypeCount + 1;

// Everything that is filled once and then read by all threads. The constructor does all the
// filling, so a finished object needs no lock for its type and operator tables.
struct TRunTimeTables {
    TRunTimeTables();

    TKrellTypes Types;
    TOperatorList OverloadableOperators;
    TOperatorList ComparisonOperators;
    // Type of a mixed operation on two operands, equal for both orders. 0 means that the pair has
    // no entry.
    int32_t ResultTypes[PairDim][PairDim] = {};
    // First index the receiving type, second the given one. Unlike ResultTypes it is not
    // symmetric: DOUBLE accepts INTEGER, but INTEGER does not accept DOUBLE.
    uint8_t Compatibility[PairDim][PairDim] = {};
    Variant EmptyValue;

private:
    void SetResult(int32_t a, int32_t b, int32_t result)
    {
        ResultTypes[a][b] = result;
        ResultTypes[b][a] = result;
    }
    void FillTypes();
    void FillResultTypes();
    void FillCompatibility();
    void FillOperatorLists();
};

TRunTimeTables::TRunTimeTables()
{
    FillTypes();
    FillResultTypes();
    FillCompatibility();
    FillOperatorLists();
}

// Registers the base types with their sizes in bytes. AddType hands out ids by position, so the
// order of the rows is what ties a name to its type constant: a row put in between or moved shifts
// the ids of those after it.
void TRunTimeTables::FillTypes()
{
    constexpr int32_t ptr = sizeof(void*);
    constexpr int32_t method = sizeof(TMethod);
    const std::pair<const char*, int32_t> types[] = {
        {"VOID", 0},
        {"VARIANT", 16},
        {"OLEVARIANT", 16},
        {"BYTE", 1},
        {"CHAR", 1},
        {"BOOLEAN", 1},
        {"WORDBOOL", 2},
        {"LONGBOOL", 4},
        {"INTEGER", 4},
        {"CARDINAL", 4},
        {"POINTER", ptr},
        {"DOUBLE", 8},
        {"STRING", static_cast<int32_t>(sizeof(std::string))},
        {"#ENUMERATION", 4},
        {"RECORD", -1},
        {"ARRAY", -1},
        {"SHORTSTRING", -1},
        {"TEXTFILE", 460},
        {"#SUBRANGE", 4},
        {"SET", -1},
        {"CLASS", ptr},
        {"#CLASSREF", ptr},
        {"#DYNAMICARRAY", ptr},
        {"PCHAR", ptr},
        {"WORD", 2},
        {"SHORTINT", 1},
        {"SMALLINT", 2},
        {"INT64", 8},
        {"SINGLE", 4},
        {"CURRENCY", 8},
        {"COMP", 8},
        {"REAL48", 8},
        {"EXTENDED", static_cast<int32_t>(sizeof(long double))},
        {"INTERFACE", ptr},
        {"#METHOD", method},
        {"FILE", 332},
        {"WIDECHAR", 2},
        {"WIDESTRING", static_cast<int32_t>(sizeof(std::u16string))},
        {"PWIDECHAR", ptr},
        {"TVarRec", 16},
    };
    // Catches a row added or lost, but not two rows swapped.
    static_assert(std::size(types) == KrellBaseTypeCount);
    for (const auto& [name, size] : types)
        Types.AddType(name, size);
}

// Sets the result of each mixed pair it knows. Pairs of equal types are not entered, so looking up
// INTEGER with INTEGER gives 0. No pair is set twice, so the order of the groups does not matter.
void TRunTimeTables::FillResultTypes()
{
    for (int32_t t : {typeCARDINAL, typeBYTE, typeWORD, typeSHORTINT, typeSMALLINT})
        SetResult(typeINTEGER, t, typeINTEGER);
    for (int32_t t : {typeINT64, typeDOUBLE, typeCURRENCY, typeEXTENDED, typeSINGLE})
        SetResult(typeINTEGER, t, t);
    // CARDINAL with a smaller integer gives the signed INTEGER, just as two different small
    // integers do below.
    for (int32_t t : {typeBYTE, typeWORD, typeSHORTINT, typeSMALLINT})
        SetResult(typeCARDINAL, t, typeINTEGER);
    for (int32_t t : {typeINT64, typeDOUBLE, typeCURRENCY, typeSINGLE})
        SetResult(typeCARDINAL, t, t);
    for (int32_t t : {typeBYTE, typeWORD, typeSHORTINT, typeSMALLINT})
        SetResult(typeINT64, t, typeINT64);
    for (int32_t t : {typeDOUBLE, typeCURRENCY, typeSINGLE})
        SetResult(typeINT64, t, t);
    for (int32_t t : {typeWORD, typeSHORTINT, typeSMALLINT})
        SetResult(typeBYTE, t, typeINTEGER);
    for (int32_t t : {typeSHORTINT, typeSMALLINT})
        SetResult(typeWORD, t, typeINTEGER);
    SetResult(typeSHORTINT, typeSMALLINT, typeINTEGER);
    for (int32_t small : {typeBYTE, typeWORD, typeSHORTINT, typeSMALLINT})
        for (int32_t real : {typeDOUBLE, typeCURRENCY, typeSINGLE})
            SetResult(small, real, real);
    SetResult(typeDOUBLE, typeSINGLE, typeDOUBLE);
    // CURRENCY wins over DOUBLE and SINGLE, while DOUBLE with EXTENDED widens to EXTENDED.
    SetResult(typeDOUBLE, typeCURRENCY, typeCURRENCY);
    SetResult(typeDOUBLE, typeEXTENDED, typeEXTENDED);
    SetResult(typeSINGLE, typeCURRENCY, typeCURRENCY);
    SetResult(typeWIDESTRING, typeSTRING, typeSTRING);
    SetResult(typeCHAR, typeSTRING, typeSTRING);
}

// Marks which given type a receiving type takes without being the same type. The diagonal stays 0:
// the loops skip equal pairs.
void TRunTimeTables::FillCompatibility()
{
    const int32_t ints[] = {typeBYTE, typeINTEGER, typeCARDINAL, typeWORD, typeSHORTINT, typeSMALLINT, typeINT64};
    for (int32_t r : ints)
        for (int32_t g : ints)
            if (r != g)
                Compatibility[r][g] = 1;
    const int32_t reals[] = {typeDOUBLE, typeEXTENDED, typeSINGLE, typeCURRENCY};
    for (int32_t r : reals) {
        for (int32_t g : {typeINTEGER, typeCARDINAL, typeINT64, typeBYTE, typeWORD, typeSHORTINT})
            Compatibility[r][g] = 1;
        for (int32_t g : reals)
            if (r != g)
                Compatibility[r][g] = 1;
    }
    for (int32_t g : {typeINTEGER, typeCLASS, typePCHAR, typeVARIANT})
        Compatibility[typePOINTER][g] = 1;
    for (int32_t r : {typePCHAR, typeSHORTSTRING, typeWIDESTRING, typePWIDECHAR, typeCHAR})
        Compatibility[r][typeSTRING] = 1;
    // With the row above, CHAR and STRING accept each other; the other types of that row accept
    // STRING without STRING accepting them.
    Compatibility[typeSTRING][typeCHAR] = 1;
}

// Fills both operator lists. "+" and "-" stand in the overloadable list twice, with the binary
// operator first, and IndexOf finds the first: looking up "+" leads to OP_PLUS, and the unary rows
// are reached by walking the list with Symbol and Op.
void TRunTimeTables::FillOperatorLists()
{
    const std::pair<const char*, int32_t> overloadable[] = {
        {"+", OP_PLUS},   {"+", OP_UNARY_PLUS}, {"-", OP_MINUS},        {"-", OP_UNARY_MINUS}, {"*", OP_MULT},
        {"/", OP_DIVIDE}, {"%", OP_MOD},        {">>", OP_RIGHT_SHIFT}, {"<<", OP_LEFT_SHIFT}, {"==", OP_EQ},
        {"!=", OP_NE},    {"<", OP_LT},         {">", OP_GT},           {"<=", OP_LE},         {">=", OP_GE},
    };
    for (const auto& [symbol, op] : overloadable)
        OverloadableOperators.Add(symbol, op);
    // The identity operators "===" and "!==" are comparisons but are not in the overloadable list.
    const std::pair<const char*, int32_t> comparison[] = {
        {"==", OP_EQ}, {"!=", OP_NE}, {"<", OP_LT},   {">", OP_GT},
        {"<=", OP_LE}, {">=", OP_GE}, {"===", OP_ID}, {"!==", OP_NOT_ID},
    };
    for (const auto& [symbol, op] : comparison)
        ComparisonOperators.Add(symbol, op);
}

// The tables between InitRunTimeTables and FreeRunTimeTables, for readers on any thread.
constinit std::atomic<TRunTimeTables*> CurrentTables{nullptr};

// Owns the tables. Should a program end without the finalisation, the tables go with the process and engine
// cores destroyed after them find no lock.
struct TTablesOwner {
    // The body runs before the members are destroyed, so the pointer is withdrawn before the
    // tables behind it go.
    ~TTablesOwner() { CurrentTables.store(nullptr, std::memory_order_release); }

    // Serialises starting and finishing. Readers do not take it; they go through CurrentTables.
    std::mutex Lock;
    std::unique_ptr<TRunTimeTables> Tables;
};

// Made at the first call, so it does not matter in which order the static objects of the program
// are set up.
TTablesOwner& TablesOwner()
{
    static TTablesOwner owner;
    return owner;
}

// The acquire load pairs with the release store in InitRunTimeTables: a thread that sees the
// pointer also sees the tables completely filled.
TRunTimeTables& Tables()
{
    TRunTimeTables* tables = CurrentTables.load(std::memory_order_acquire);
    if (tables == nullptr)
        Assert(false, "Script run-time tables used outside InitializeScriptCoreUnits/FinalizeScriptCoreUnits");
    return *tables;
}

// The lock lives as long as the process and does not depend on the tables: engine cores may take it before the
// script libraries start and release it after they finish. Never destroyed, so a core freed during exit still
// finds it.
TEngineLock& EngineLock()
{
    // Made once, at the first use by whichever thread comes first; the language makes the others
    // wait until it is ready.
    static TEngineLock* const lock = new TEngineLock;
    return *lock;
}

} // namespace

// Builds and publishes the tables. Calls are not counted: a second one does nothing, and a single
// FreeRunTimeTables undoes them all.
void InitRunTimeTables()
{
    TTablesOwner& owner = TablesOwner();
    std::lock_guard lock(owner.Lock);
    if (owner.Tables)
        return;
    // Built completely before it is published. If building throws, nothing is published and a
    // later call can start again.
    owner.Tables = std::make_unique<TRunTimeTables>();
    CurrentTables.store(owner.Tables.get(), std::memory_order_release);
}

// Withdraws the pointer first, then frees. References and pointers handed out by KrellTypes, the
// operator lists and KrellEmptyValue end here, so their users must have finished. A later
// InitRunTimeTables builds new tables.
void FreeRunTimeTables()
{
    TTablesOwner& owner = TablesOwner();
    std::lock_guard lock(owner.Lock);
    CurrentTables.store(nullptr, std::memory_order_release);
    owner.Tables.reset();
}

const TKrellTypes& KrellTypes()
{
    return Tables().Types;
}

const TOperatorList& OverloadableOperators()
{
    return Tables().OverloadableOperators;
}

const TOperatorList& ComparisonOperators()
{
    return Tables().ComparisonOperators;
}

// Gives all callers the same Variant through a writable pointer: a value stored through it would
// be seen by everyone who asks afterwards.
Variant* KrellEmptyValue()
{
    return &Tables().EmptyValue;
}

// ---- type table and operator lists ---------------------------------------------------------------------------

int32_t TKrellTypes::AddType(const std::string& name, int32_t size)
{
    // Name and size share one position, which is the id returned, so both lists must grow
    // together.
    names_.push_back(name);
    sizes_.push_back(size);
    return Count() - 1;
}

int32_t TKrellTypes::GetSize(int32_t id) const
{
    if (id < 0 || id >= Count())
        ListIndexError(id);
    return sizes_[id];
}

// Finds a type by name without regard to ASCII case. An unknown name gives -1, which GetSize and
// Name refuse with a list error.
int32_t TKrellTypes::GetTypeID(const std::string& name) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (TextEquals(names_[i], name))
            return i;
    return -1;
}

const std::string& TKrellTypes::Name(int32_t id) const
{
    if (id < 0 || id >= Count())
        ListIndexError(id);
    return names_[id];
}

void TOperatorList::Add(const std::string& symbol, int32_t op)
{
    symbols_.push_back(symbol);
    ops_.push_back(op);
}

// Compares the symbol exactly and returns the first match, or -1.
int32_t TOperatorList::IndexOf(const std::string& symbol) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (symbols_[i] == symbol)
            return i;
    return -1;
}

const std::string& TOperatorList::Symbol(int32_t i) const
{
    if (i < 0 || i >= Count())
        ListIndexError(i);
    return symbols_[i];
}

int32_t TOperatorList::Op(int32_t i) const
{
    if (i < 0 || i >= Count())
        ListIndexError(i);
    return ops_[i];
}

// Looks up the result type of a mixed operation. An id outside 1 to KrellBaseTypeCount gives 0,
// the same answer as a pair without an entry, and does not touch the tables.
int32_t KrellResultType(int32_t a, int32_t b)
{
    if (a < 1 || a > KrellBaseTypeCount || b < 1 || b > KrellBaseTypeCount)
        return 0;
    return Tables().ResultTypes[a][b];
}

// Asks the table alone, so a type given to itself answers false; a caller has to compare the ids
// before asking.
bool KrellTypeAccepts(int32_t receiving, int32_t given)
{
    if (receiving < 1 || receiving > KrellBaseTypeCount || given < 1 || given > KrellBaseTypeCount)
        return false;
    return Tables().Compatibility[receiving][given] != 0;
}

// Opcodes are negative and their magnitude is the index of the name: -1 gives KrellOpcodeNames[1].
// Zero, positive values and values from -KrellOpcodeCount down give "UNKNOWN", so the array is not
// read outside its bounds.
void GetOperatorName(int32_t op, std::string& name)
{
    if (op >= 0 || op <= -KrellOpcodeCount)
        name = "UNKNOWN";
    else
        name = KrellOpcodeNames[static_cast<size_t>(-op)];
}

std::string GetOperatorName(int32_t op)
{
    std::string name;
    GetOperatorName(op, name);
    return name;
}

// Needs a matching EndGlobalRead on the same thread, since holds are counted by thread. A thread
// that reads must not ask for the write side before it has ended its reads.
void BeginGlobalRead()
{
    EngineLock().BeginRead();
}

void EndGlobalRead()
{
    EngineLock().EndRead();
}

namespace detail {

// Initialised as a constant, before any code runs, so the lock can be taken while static objects
// are still being constructed.
constinit std::atomic<uint64_t> EngineLockWord{0};
// Above 0 while this thread is inside a write. BeginRead relies on it to let a writer read without
// waiting for itself.
thread_local constinit int32_t EngineWriteDepth = 0;

void BeginGlobalWriteWaiting()
{
    EngineLock().BeginWriteContended();
}

void EndGlobalWriteWaking()
{
    EngineLock().EndWriteContended();
}

void EndGlobalWriteUnheld()
{
    AssertionFailed("EndGlobalWrite without BeginGlobalWrite", std::source_location::current());
}

} // namespace detail

// ---- lists ----------------------------------------------------------------------------------------------------

TKrellObjectList::~TKrellObjectList()
{
    Clear();
}

// The list takes the object over and deletes it in Delete, Clear or its destructor. The same
// object must not be added twice, or it would be deleted twice.
int32_t TKrellObjectList::Add(TObject* obj)
{
    items_.push_back(obj);
    return Count() - 1;
}

void TKrellObjectList::Delete(int32_t i)
{
    if (i < 0 || i >= Count())
        ListIndexError(i);
    TObject* obj = items_[i];
    // Taken out before it is deleted, so a destructor that looks into this list finds it whole and
    // without the dying object.
    items_.erase(items_.begin() + i);
    delete obj;
}

// Deletes from the end, one object at a time. The list is consistent during each destructor, and
// an object that a destructor adds is deleted too, because the loop looks at the list again.
void TKrellObjectList::Clear()
{
    while (!items_.empty()) {
        TObject* obj = items_.back();
        items_.pop_back();
        delete obj;
    }
}

TObject* TKrellObjectList::Items(int32_t i) const
{
    if (i < 0 || i >= Count())
        ListIndexError(i);
    return items_[i];
}

TKrellIndexedList::~TKrellIndexedList()
{
    Clear();
}

// Adds a pair and takes the object over. A key may occur several times; lookups then find the one
// added last. The map is brought up to date only if it is valid already, otherwise the next long
// lookup builds it from scratch.
int32_t TKrellIndexedList::AddObject(int32_t key, TObject* obj)
{
    keys_.push_back(key);
    objects_.push_back(obj);
    // A short list keeps no index: it is made once the list has grown past the short length.
    if (Count() <= ShortLength)
        positionsStale_ = true;
    else if (!positionsStale_)
        lastPosition_[key] = Count() - 1;
    return Count() - 1;
}

// Returns the last position of the key, or -1. A short list is searched backwards and a long one
// through the map; both must give the same answer for repeated keys.
int32_t TKrellIndexedList::IndexOf(int32_t key) const
{
    if (Count() <= ShortLength) {
        for (int32_t i = Count() - 1; i >= 0; --i)
            if (keys_[static_cast<size_t>(i)] == key)
                return i;
        return -1;
    }
    // Goes upwards, so a later position overwrites an earlier one of the same key. This changes
    // the list's index inside a const method: lookups from several threads at once need a lock
    // around them.
    if (positionsStale_) {
        lastPosition_.clear();
        for (int32_t i = 0; i < Count(); ++i)
            lastPosition_[keys_[i]] = i;
        positionsStale_ = false;
    }
    const auto it = lastPosition_.find(key);
    return it != lastPosition_.end() ? it->second : -1;
}

TObject* TKrellIndexedList::Find(int32_t key) const
{
    int32_t i = IndexOf(key);
    return i < 0 ? nullptr : objects_[i];
}

int32_t TKrellIndexedList::GetKey(int32_t i) const
{
    if (i < 0 || i >= Count())
        ListIndexError(i);
    return keys_[i];
}

TObject* TKrellIndexedList::GetObject(int32_t i) const
{
    if (i < 0 || i >= Count())
        ListIndexError(i);
    return objects_[i];
}

void TKrellIndexedList::Delete(int32_t i)
{
    if (i < 0 || i >= Count())
        ListIndexError(i);
    TObject* obj = objects_[i];
    keys_.erase(keys_.begin() + i);
    objects_.erase(objects_.begin() + i);
    // Positions behind the deleted one have moved down by one, so the map no longer fits.
    positionsStale_ = true;
    delete obj;
}

// Empties the list completely before the first object is deleted, so a destructor that comes back
// to it sees an empty list instead of half-deleted entries.
void TKrellIndexedList::Clear()
{
    std::vector<TObject*> objects;
    objects.swap(objects_);
    keys_.clear();
    lastPosition_.clear();
    // An empty map is right for an empty list, so nothing needs rebuilding.
    positionsStale_ = false;
    for (TObject* obj : objects)
        delete obj;
}

// Without duplicates allowed, a known id is not added and its old position is returned, so the
// result is not necessarily the end of the list.
int32_t TKrellIds::Add(int32_t id)
{
    if (!allowDuplicates_) {
        int32_t i = IndexOf(id);
        if (i >= 0)
            return i;
    }
    items_.push_back(id);
    Counted(id, 1);
    return Count() - 1;
}

// Keeps the number of occurrences of each id once the list is long enough, so that IndexOf can
// tell an absent id without a scan. Additions call it after the change and removals before it.
void TKrellIds::Counted(int32_t id, int32_t by)
{
    if (!counted_) {
        if (items_.size() < CountedFrom)
            return;
        // The list has grown long: count what it holds now (the change just made included).
        counted_ = true;
        for (int32_t item : items_)
            ++counts_[item];
        // The count just made already includes the new item; going on would count it twice.
        return;
    }
    int32_t& count = counts_[id];
    count += by;
    // An id with no occurrence left must have no entry, since IndexOf asks only whether there is
    // one.
    if (count <= 0)
        counts_.erase(id);
}

// Returns the first position, or -1. The counts only spare the search for ids that are absent; a
// present id is still found by scanning.
int32_t TKrellIds::IndexOf(int32_t id) const
{
    if (counted_ && !counts_.contains(id))
        return -1;
    for (int32_t i = 0; i < Count(); ++i)
        if (items_[i] == id)
            return i;
    return -1;
}

int32_t TKrellIds::GetItem(int32_t i) const
{
    if (i < 0 || i >= Count())
        ListIndexError(i);
    return items_[i];
}

// Replaces without looking for duplicates, even in a list where Add refuses them.
void TKrellIds::SetItem(int32_t i, int32_t id)
{
    if (i < 0 || i >= Count())
        ListIndexError(i);
    Counted(items_[i], -1);
    items_[i] = id;
    Counted(id, 1);
}

// A position equal to Count() is allowed and appends. Like SetItem, it does not look for
// duplicates.
void TKrellIds::Insert(int32_t i, int32_t id)
{
    if (i < 0 || i > Count())
        ListIndexError(i);
    items_.insert(items_.begin() + i, id);
    Counted(id, 1);
}

void TKrellIds::Delete(int32_t i)
{
    if (i < 0 || i >= Count())
        ListIndexError(i);
    Counted(items_[i], -1);
    items_.erase(items_.begin() + i);
}

// Replaces the contents with a stored list: a four-byte count, then the ids. As the ids go through
// Add, repeated ones are dropped when duplicates are not allowed, and the list can end shorter
// than the count.
void TKrellIds::LoadFromStream(TStream& stream)
{
    Clear();
    int32_t count = 0;
    stream.ReadBuffer(&count, 4);
    // Every id takes four bytes: a count that the stream cannot hold is a damaged module.
    if (count < 0 || count > (stream.Size() - stream.Position()) / 4)
        throw EReadError();
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        stream.ReadBuffer(&id, 4);
        Add(id);
    }
}

// Takes the record over in either case. If the key is known, the first record stays and the new
// one is deleted, so the caller must not use its pointer afterwards.
void TKrellCallRecList::AddRec(int32_t key, TKrellCallRec* callRec)
{
    if (IndexOf(key) >= 0) {
        delete callRec;
        return;
    }
    AddObject(key, callRec);
}

// Key and value belong together by position. That holds only while both lists accept duplicates;
// an Add that returned an old position would leave one list shorter.
int32_t TKrellAssociativeList::Add(int32_t key, int32_t value)
{
    Keys.Add(key);
    return Values.Add(value);
}

// Searches from the end, so the pair added last wins. A key without a pair stands for itself, so
// the result needs no check for "not found".
int32_t TKrellAssociativeList::Lookup(int32_t key) const
{
    for (int32_t i = Keys.Count() - 1; i >= 0; --i)
        if (Keys.GetItem(i) == key)
            return Values.GetItem(i);
    return key;
}

void TKrellAssociativeList::Clear()
{
    Keys.Clear();
    Values.Clear();
}

// Keeps a value once per bucket, in the order of adding. A bucket outside the array throws, among
// them the -1 that HashName gives for an empty name.
void TKrellHashArray::AddToBucket(int32_t value, int32_t bucket)
{
    auto& b = buckets_.at(bucket);
    for (int32_t v : b)
        if (v == value)
            return;
    b.push_back(value);
}

void TKrellHashArray::Clear()
{
    for (auto& b : buckets_)
        b.clear();
}

// Gives a bucket from 0 to 96 that does not depend on ASCII case, or -1 for an empty name. For
// "Ab" the letters count as 65 and 66: h becomes 65, then 130 xor 66 = 192, and 192 % 97 = 95;
// "AB" gives the same.
int32_t HashName(const std::string& name)
{
    if (name.empty())
        return -1;
    uint32_t h = 0;
    for (char c : name) {
        auto u = static_cast<uint8_t>(c);
        if (u >= 'a' && u <= 'z')
            u = static_cast<uint8_t>(u - 32);
        // Each further character shifts the earlier ones up by a bit, so only the last 32
        // characters of a name have an effect.
        h = (h << 1) ^ u;
    }
    // Magnitude of the signed value; the most negative value has the magnitude 2^31.
    int64_t signedH = static_cast<int32_t>(h);
    return static_cast<int32_t>((signedH < 0 ? -signedH : signedH) % 97);
}

TKrellNameList::TKrellNameList()
{
    // Entry 0 is the empty name, with a dummy hash that keeps both lists the same length. The two
    // names added next therefore get the fixed indices 1 and 2.
    names_.emplace_back();
    hashes_.push_back(0);
    Add("Create");
    Add("New");
}

// Keeps the number of slots a power of two, so that masking can replace a division, and at least
// twice the number of names, so that a probe meets a free slot. For 100 names, 64 slots grow to
// 256, since half of 128 is still too few.
void TKrellNameList::Rehash(size_t total)
{
    size_t slots = std::max<size_t>(64, slots_.size());
    while (slots / 2 < total)
        slots *= 2;
    if (slots == slots_.size())
        return;
    std::vector<int32_t> fresh(slots, -1);
    const size_t mask = slots - 1;
    // Places the names again by their stored hashes. No text is compared, as the names are known
    // to differ. The old table stays in use until the new one is complete.
    for (size_t i = 1; i < names_.size(); ++i) {
        size_t slot = hashes_[i] & mask;
        while (fresh[slot] >= 0)
            slot = (slot + 1) & mask;
        fresh[slot] = static_cast<int32_t>(i);
    }
    slots_.swap(fresh);
}

// Computes the hashes of a name and of its upper-cased spelling ahead of entering it. The hash
// function must be the one Enter uses. A name without small letters leaves Upper empty, and
// HasLower tells so.
TKrellNameKey::TKrellNameKey(const std::string& name)
    : Hash(std::hash<std::string_view>{}(name)),
      HasLower(std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
{
    if (HasLower) {
        Upper = UpperCaseName(name);
        UpperHash = std::hash<std::string_view>{}(Upper);
    }
}

template <class TName>
int32_t TKrellNameList::Enter(TName&& name)
{
    if (name.empty())
        return 0;
    // Forwarding only passes a reference on, so the hash is taken from the intact text even when
    // the name is to be moved.
    return Enter(std::forward<TName>(name), std::hash<std::string_view>{}(name));
}

// Returns the index of the name, entering it if it is new. It probes from the hash's slot to the
// first free one, comparing the stored hash before the text. The empty name is index 0 and takes
// no slot.
template <class TName>
int32_t TKrellNameList::Enter(TName&& name, size_t hash)
{
    if (name.empty())
        return 0;
    // Done before the search: it makes sure of a free slot, and growing later would make the slot
    // found below wrong.
    Rehash(names_.size() + 1);
    const size_t mask = slots_.size() - 1;
    size_t slot = hash & mask;
    for (int32_t i = slots_[slot]; i >= 0; i = slots_[slot]) {
        if (hashes_[static_cast<size_t>(i)] == hash && names_[static_cast<size_t>(i)] == name)
            return i;
        slot = (slot + 1) & mask;
    }
    const int32_t index = Count();
    names_.push_back(std::forward<TName>(name));
    try {
        hashes_.push_back(hash);
    } catch (...) {
        // Both lists go back to the same length. The slot is written after both additions, so
        // after a failure no slot points to a name that is not there.
        names_.resize(static_cast<size_t>(index));
        hashes_.resize(static_cast<size_t>(index));
        throw;
    }
    slots_[slot] = index;
    return index;
}

// Files the names added since the last call and returns the buckets. filed_ marks the next name to
// file, so each index goes in once and no search for duplicates is needed.
const TKrellHashArray& TKrellNameList::Buckets() const
{
    // Entry 0, the empty name, is in no bucket.
    for (filed_ = std::max<size_t>(filed_, 1); filed_ < names_.size(); ++filed_)
        hash_.AppendToBucket(static_cast<int32_t>(filed_), HashName(names_[filed_]));
    return hash_;
}

int32_t TKrellNameList::Add(const std::string& name)
{
    return Enter(name);
}

int32_t TKrellNameList::Add(std::string&& name)
{
    return Enter(std::move(name));
}

// Makes room for a batch of names in one go, so that the slots are not rebuilt several times while
// it is added. It does not change which names or indices there are.
void TKrellNameList::Reserve(int32_t more)
{
    if (more <= 0)
        return;
    const size_t total = names_.size() + static_cast<size_t>(more);
    ReserveForBatch(names_, total);
    ReserveForBatch(hashes_, total);
    Rehash(total);
}

const std::string& TKrellNameList::operator[](int32_t i) const
{
    if (i < 0 || i >= Count())
        ListIndexError(i);
    return names_[i];
}

int32_t TKrellNameList::AddUpperCased(const std::string& name)
{
    // Spelled in a buffer kept for it: a spelling already entered costs no allocation.
    upperText_.assign(name);
    for (char& c : upperText_)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    // Handed over as an lvalue, so a new name is copied and the buffer keeps its memory for the
    // next call.
    return Enter(std::as_const(upperText_));
}

// Makes upper_ at least as long as the list of names. -1 marks a name whose upper-cased spelling
// has not been looked up yet.
void TKrellNameList::CoverUpper()
{
    // Grown by half as much again at least: an import asks for thousands of names one after the other.
    if (upper_.size() < names_.size())
        upper_.resize(std::max(names_.size(), upper_.size() + upper_.size() / 2), -1);
}

// Returns the index of the name's upper-cased spelling, entering that spelling if needed, and
// remembers it. In a new list, asking for "Create" (1) enters "CREATE" as 3; asking for 3 gives 3
// again.
int32_t TKrellNameList::UpperIndex(int32_t i)
{
    if (i < 0 || i >= Count())
        ListIndexError(i);
    CoverUpper();
    if (upper_[static_cast<size_t>(i)] < 0) {
        // A name without small letters is its own upper-cased spelling (each text is kept once).
        const std::string& name = names_[static_cast<size_t>(i)];
        const bool lower = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        const int32_t upper = lower ? AddUpperCased(name) : i;
        // Entering the spelling may have added a name, so upper_ has to be made to cover it as
        // well.
        CoverUpper();
        upper_[static_cast<size_t>(i)] = upper;
    }
    return upper_[static_cast<size_t>(i)];
}

// Enters a name and its upper-cased spelling with the hashes made before. The key must come from
// this same name: with another hash the text would be filed where later searches do not look.
int32_t TKrellNameList::Add(const std::string& name, const TKrellNameKey& key)
{
    const int32_t i = Enter(name, key.Hash);
    // The empty name has no spelling to pair with.
    if (i <= 0)
        return i;
    CoverUpper();
    if (upper_[static_cast<size_t>(i)] < 0) {
        const int32_t upper = key.HasLower ? Enter(key.Upper, key.UpperHash) : i;
        CoverUpper();
        upper_[static_cast<size_t>(i)] = upper;
    }
    return i;
}

void TKrellCodeList::Add(const std::string& languageName, const std::string& text)
{
    entries_.emplace_back(languageName, text);
}

// Joins all pieces of the language in the order they were added, with nothing between them. The
// language name must match exactly; without a match the text is left empty.
void TKrellCodeList::TextOf(const std::string& languageName, std::string& text) const
{
    text.clear();
    for (const auto& [language, code] : entries_)
        if (language == languageName)
            text += code;
}

// ---- stacks ---------------------------------------------------------------------------------------------------

TKrellStack::TKrellStack() : Items(128, 0)
{
    // Limit is the last usable index. Cell 0 stays unused, so 128 cells hold 127 values.
    Limit = 127;
}

void TKrellStack::Grow()
{
    // 1,024 more cells at first, then as many again as it holds, so that deep stacks don't copy at every step.
    Items.resize(static_cast<size_t>(TopIndex) + std::max<size_t>(1024, static_cast<size_t>(TopIndex)), 0);
    // From a full stack of 127 values this gives 127 + 1,024 = 1,151 cells and a limit of 1,150;
    // from 3,000 values it gives 6,000 cells.
    Limit = static_cast<int32_t>(Items.size()) - 1;
}

void TKrellStack::Underflow()
{
    throw TKrellScriptFailure("Stack underflow");
}

intptr_t TKrellStack::GetItem(int32_t i) const
{
    if (i < 1 || i > TopIndex)
        ListIndexError(i);
    return Items[i];
}

int32_t TKrellStack::IndexOf(intptr_t v) const
{
    for (int32_t i = 1; i <= TopIndex; ++i)
        if (Items[i] == v)
            return i;
    return -1;
}

// Returns the value itself, whether it was pushed or already there, and not its position.
intptr_t TKrellStack::PushUnique(intptr_t v)
{
    if (IndexOf(v) < 0)
        Push(v);
    return v;
}

// Takes out the lowest occurrence, moves the values above it down by one and returns the position
// it had, or -1 if it is not there.
int32_t TKrellStack::Remove(intptr_t v)
{
    int32_t i = IndexOf(v);
    if (i < 0)
        return -1;
    for (int32_t k = i; k < TopIndex; ++k)
        Items[k] = Items[k + 1];
    --TopIndex;
    return i;
}

// Assigning to itself must do nothing, because the next step wipes the cells before the values are
// copied over.
void TKrellStack::Assign(const TKrellStack& other)
{
    if (&other == this)
        return;
    Items.assign(static_cast<size_t>(other.TopIndex) + 1024, 0);
    for (int32_t i = 1; i <= other.TopIndex; ++i)
        Items[i] = other.Items[i];
    Limit = static_cast<int32_t>(Items.size()) - 1;
    TopIndex = other.TopIndex;
}

// Here Limit is the fixed maximum, not the present size as in TKrellStack. The cells double until
// they reach it, and a push beyond it is a script failure.
void TKrellGrowingStack::Grow()
{
    if (TopIndex >= Limit)
        throw TKrellScriptFailure("Stack overflow");
    // One cell more than Limit, because cell 0 is not used.
    Items.resize(std::min(Items.size() * 2, static_cast<size_t>(Limit) + 1), 0);
}

void TKrellGrowingStack::Underflow()
{
    throw TKrellScriptFailure("Stack underflow");
}

intptr_t TKrellGrowingStack::GetItem(int32_t i) const
{
    if (i < 1 || i > TopIndex)
        ListIndexError(i);
    return Items[static_cast<size_t>(i)];
}

void TKrellFastStack::Overflow()
{
    throw TKrellScriptFailure("Stack overflow");
}

void TKrellFastStack::Underflow()
{
    throw TKrellScriptFailure("Stack underflow");
}

intptr_t TKrellFastStack::GetItem(int32_t i) const
{
    if (i < 1 || i > TopIndex)
        ListIndexError(i);
    return Items[i];
}

TKrellEntryStack::~TKrellEntryStack() = default;

// Opens an entry and takes the pending label with it. Clearing the label keeps it from being given
// to the next loop as well.
void TKrellEntryStack::Push(int32_t breakLabel, int32_t continueLabel, std::string& pendingLabel)
{
    auto rec = std::make_unique<TKrellEntryRec>();
    rec->BreakLabel = breakLabel;
    rec->ContinueLabel = continueLabel;
    rec->LoopLabel = pendingLabel;
    pendingLabel.clear();
    items_.push_back(std::move(rec));
}

void TKrellEntryStack::Pop()
{
    if (items_.empty())
        throw TKrellScriptFailure("Stack underflow");
    items_.pop_back();
}

void TKrellEntryStack::Clear()
{
    items_.clear();
}

// Without a label the innermost entry is meant; with one, the innermost entry that bears exactly
// this label. The reference returned holds until that entry is popped.
const TKrellEntryRec& TKrellEntryStack::Lookup(const std::string& loopLabel) const
{
    if (loopLabel.empty()) {
        if (items_.empty())
            throw TKrellScriptFailure("Label not found");
        return *items_.back();
    }
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if ((*it)->LoopLabel == loopLabel)
            return **it;
    throw TKrellScriptFailure("Label not found");
}

int32_t TKrellEntryStack::GetBreakLabel(const std::string& loopLabel) const
{
    return Lookup(loopLabel).BreakLabel;
}

int32_t TKrellEntryStack::GetContinueLabel(const std::string& loopLabel) const
{
    return Lookup(loopLabel).ContinueLabel;
}

// Returns the value of the name, ASCII case aside, or null. Values are allocated one by one, so
// the pointer stays good while the list grows, until Clear.
Variant* TKrellParamList::Find(const std::string& name) const
{
    for (size_t i = 0; i < names_.size(); ++i)
        if (TextEquals(names_[i], name))
            return values_[i].get();
    return nullptr;
}

void TKrellParamList::GetValue(const std::string& name, Variant& value) const
{
    if (const Variant* p = Find(name))
        value = *p;
    else
        value.Clear();
}

void TKrellParamList::SetValue(const std::string& name, const Variant& value)
{
    // An existing value is overwritten in place, so pointers to it see the new value, and the name
    // keeps its first spelling.
    if (Variant* p = Find(name)) {
        *p = value;
        return;
    }
    names_.push_back(name);
    values_.push_back(std::make_unique<Variant>(value));
}

bool TKrellParamList::HasValuePtr(const void* p) const
{
    for (const auto& v : values_)
        if (v.get() == p)
            return true;
    return false;
}

void TKrellParamList::Clear()
{
    names_.clear();
    values_.clear();
}

// Positions count from 1. Asking beyond the end makes the missing variables: position 5 of an
// empty list creates five. Each is allocated on its own, so earlier pointers stay good.
Variant* TKrellVarList::GetPtr(int32_t i)
{
    if (i < 1)
        ListIndexError(i);
    while (Count() < i)
        blocks_.push_back(std::make_unique<Variant>());
    return blocks_[i - 1].get();
}

// Reading goes through GetPtr too, so a position not there yet is created and gives an empty
// value.
void TKrellVarList::GetValue(int32_t i, Variant& value)
{
    value = *GetPtr(i);
}

int32_t TKrellVarList::Add(const Variant& value)
{
    blocks_.push_back(std::make_unique<Variant>(value));
    // Counted from 0, while GetPtr and Delete count from 1: the value just added is GetPtr(result
    // + 1).
    return Count() - 1;
}

// Later variables move down one position but keep their addresses.
void TKrellVarList::Delete(int32_t i)
{
    if (i < 1 || i > Count())
        ListIndexError(i);
    blocks_.erase(blocks_.begin() + (i - 1));
}

void TDefaultParameterList::AddParameter(int32_t routineId, int32_t paramIndex, const Variant& value)
{
    auto rec = std::make_unique<TDefaultParameterRec>();
    rec->RoutineId = routineId;
    rec->ParamIndex = paramIndex;
    rec->Value = value;
    records_.push_back(std::move(rec));
    // emplace leaves an existing entry alone, so the map keeps the first record of each routine.
    firstOfRoutine_.emplace(routineId, Count() - 1);
}

TDefaultParameterRec* TDefaultParameterList::GetRec(int32_t i) const
{
    if (i < 0 || i >= Count())
        ListIndexError(i);
    return records_[i].get();
}

int32_t TDefaultParameterList::IndexOfRoutine(int32_t routineId) const
{
    const auto it = firstOfRoutine_.find(routineId);
    return it != firstOfRoutine_.end() ? it->second : -1;
}

// Looks at the next record alone, so it finds all parameters of a routine only if they were added
// one after the other. Start with IndexOfRoutine and go on until -1.
int32_t TDefaultParameterList::NextOfRoutine(int32_t pos, int32_t routineId) const
{
    if (pos + 1 >= 0 && pos + 1 < Count() && records_[pos + 1]->RoutineId == routineId)
        return pos + 1;
    return -1;
}

void TDefaultParameterList::LoadFromStream(TStream& stream)
{
    Clear();
    int32_t count = ReadIntFromStream(stream);
    // A record takes at least 12 bytes: two ids and a Variant code.
    if (count < 0 || count > (stream.Size() - stream.Position()) / 12)
        throw EReadError();
    for (int32_t i = 0; i < count; ++i) {
        int32_t routineId = ReadIntFromStream(stream);
        int32_t paramIndex = ReadIntFromStream(stream);
        // The two ids are read in statements of their own because the order of evaluating
        // arguments is not fixed, and the stream must be read in the order routine, parameter,
        // value.
        AddParameter(routineId, paramIndex, ReadVariantFromStream(stream));
    }
}

TKrellVariantStack::TKrellVariantStack()
{
    // Slot 0 of the first block is never used: slots are addressed from 1.
    blocks_.push_back(std::make_unique<Variant[]>(FirstBlockSize));
    Limit = FirstBlockSize - 1;
}

// Finds the block and the cell of a position. FirstBlockSize itself is cell 0 of block 1. Blocks
// do not move when others are added, so a pointer from Push stays good.
Variant& TKrellVariantStack::Slot(int32_t i) const
{
    if (i < FirstBlockSize)
        return blocks_[0][static_cast<size_t>(i)];
    const int32_t rest = i - FirstBlockSize;
    return blocks_[static_cast<size_t>(1 + rest / BlockSize)][static_cast<size_t>(rest % BlockSize)];
}

// The argument may be a slot of this same stack, since adding a block moves no values. Blocks stay
// allocated after Pop and are used again.
Variant* TKrellVariantStack::Push(const Variant& v)
{
    if (TopIndex == Limit) {
        blocks_.push_back(std::make_unique<Variant[]>(BlockSize));
        Limit += BlockSize;
    }
    Variant& slot = Slot(++TopIndex);
    slot = v;
    return &slot;
}

void TKrellVariantStack::Peek(Variant& v) const
{
    if (TopIndex <= 0)
        throw TKrellScriptFailure("Stack underflow");
    v = Slot(TopIndex);
}

void TKrellVariantStack::Pop()
{
    if (TopIndex <= 0)
        throw TKrellScriptFailure("Stack underflow");
    // Cleared at once, so that a string or other held value is released now and not when the slot
    // is next used.
    Slot(TopIndex--).Clear();
}

void TKrellVariantStack::Clear()
{
    while (TopIndex > 0)
        Pop();
}

// ---- values ---------------------------------------------------------------------------------------------------

void MakeRefVariant(Variant* target, Variant& v, uint64_t ownerSerial)
{
    // A reference names the end of the target's chain, and never closes a cycle: a reference to itself leaves the
    // Variant as it is.
    uint64_t owner = ownerSerial & 0xFFFFFFFFFFFFull;
    // Follows references to the variable at the end. Without an owner from the caller, the first
    // one found on the way is taken; 0 means that there is none. The owner is checked before the
    // pointer is followed, since the Variant of a dead object may be gone.
    while (target != nullptr && target->VType == varMachineRef) {
        if (owner == 0)
            owner = AliasOwnerSerial(*target);
        if (owner != 0 && !IsLiveObjectSerial(owner))
            DeadAliasFailure();
        target = static_cast<Variant*>(target->VPointer);
    }
    if (target == &v)
        return;
    // Releases the old value first; the fields below are written directly and would otherwise
    // overwrite it unreleased.
    v.Clear();
    v.VType = varMachineRef;
    v.VPointer = target;
    // The 48 bits of the serial are spread over three 16-bit fields, lowest first: 0x123456789ABC
    // becomes 0x9ABC, 0x5678 and 0x1234.
    v.Reserved1 = static_cast<uint16_t>(owner);
    v.Reserved2 = static_cast<uint16_t>(owner >> 16);
    v.Reserved3 = static_cast<uint16_t>(owner >> 32);
}

void DeadAliasFailure()
{
    throw TKrellScriptFailure("Incompatible types");
}

bool IsRefVariant(const Variant& v)
{
    return v.VType == varMachineRef;
}

// Names the four plain kinds; all other codes, references among them, count as VARIANT.
int32_t VarTypeToTypeId(const Variant& v)
{
    switch (v.VType) {
    case varInteger:
        return typeINTEGER;
    case varDouble:
        return typeDOUBLE;
    case varBoolean:
        return typeBOOLEAN;
    case varString:
        return typeSTRING;
    default:
        return typeVARIANT;
    }
}

// An array's code is varArray combined with its element type, so varArray alone does not count.
bool IsVarArrayValue(const Variant& v)
{
    return v.VType > varArray;
}

// Gives the value a variable of the type starts with. Integer types share one zero, and a type
// without a case starts as an empty Variant.
Variant StartingValueOfType(int32_t typeId)
{
    switch (typeId) {
    case typeBYTE:
    case typeINTEGER:
    case typeCARDINAL:
    case typeWORD:
    case typeSHORTINT:
    case typeSMALLINT:
    case typeINT64:
        return Variant(0);
    case typeBOOLEAN:
        return Variant(false);
    case typeDOUBLE:
    case typeSINGLE:
    case typeCURRENCY:
        return Variant(0.0);
    case typeSTRING:
        return Variant(std::string());
    default:
        return {};
    }
}

bool IsEmptyOrNull(const Variant& v)
{
    return v.VType == varEmpty || v.VType == varNull;
}

bool IsStringValue(const Variant& v)
{
    return v.VType == varString;
}

bool IsNumberValue(const Variant& v)
{
    return v.VType == varInteger || v.VType == varDouble;
}

bool IsBooleanValue(const Variant& v)
{
    return v.VType == varBoolean;
}

bool IsObjectValue(const Variant& v)
{
    return v.VType == varMachineObject;
}

// Returns the address of an element in an array of Variants. Indices count from 0 whatever the low
// bound is, and the first one runs fastest: with extents 3 and 4, the indices {2, 1} give 2 + 3 *
// 1 = 5. The pointer is good as long as the array keeps its storage.
Variant* VarArrayElementPtr(const Variant& array, std::span<const int32_t> indices)
{
    // The result is a Variant pointer, so an array with another element type cannot be addressed
    // this way.
    if (array.VType != (varArray | varVariant))
        throw EVariantBadVarTypeError();
    int32_t dims = VarArrayDimCount(array);
    if (static_cast<int32_t>(indices.size()) != dims)
        throw EVariantBadIndexError();
    int64_t stride = 1;
    int64_t offset = 0;
    for (int32_t k = 1; k <= dims; ++k) {
        int64_t extent = static_cast<int64_t>(VarArrayHighBound(array, k)) - VarArrayLowBound(array, k) + 1;
        int32_t index = indices[k - 1];
        if (index < 0 || index >= extent)
            throw EVariantBadIndexError();
        offset += stride * index;
        stride *= extent;
    }
    auto* data = static_cast<Variant*>(VarArrayLock(array));
    VarArrayUnlock(array);
    return data + offset;
}

void VarArrayPutElement(const Variant& array, std::span<const int32_t> indices, const Variant& value)
{
    *VarArrayElementPtr(array, indices) = value;
}

namespace {

// A length read from a stream must fit in what is left of it.
void CheckLength(TStream& stream, int64_t bytes)
{
    // Called before the memory is allocated, so a damaged length raises a read error instead of a
    // huge allocation.
    if (bytes < 0 || bytes > stream.Size() - stream.Position())
        throw EReadError();
}

} // namespace

int32_t ReadIntFromStream(TStream& stream)
{
    int32_t v = 0;
    stream.ReadBuffer(&v, 4);
    return v;
}

// Reads a string that starts with a byte telling its form, and returns the wide form converted to
// UTF-8.
std::string ReadStrFromStream(TStream& stream)
{
    uint8_t valueType = 0;
    stream.ReadBuffer(&valueType, 1);
    std::string s;
    switch (valueType) {
    case 6: { // short string: one length byte
        uint8_t len = 0;
        stream.ReadBuffer(&len, 1);
        s.resize(len);
        stream.ReadBuffer(s.data(), len);
        return s;
    }
    case 12:   // long 8-bit string
    case 20: { // UTF-8 string
        int32_t len = ReadIntFromStream(stream);
        CheckLength(stream, len);
        s.resize(static_cast<size_t>(len));
        stream.ReadBuffer(s.data(), len);
        return s;
    }
    case 18: { // wide string: a count of UTF-16 units
        int32_t len = ReadIntFromStream(stream);
        // Widened before doubling, as a large count times 2 would overflow 32 bits. A negative
        // count is refused here, before it is turned into a size.
        CheckLength(stream, static_cast<int64_t>(len) * 2);
        std::u16string w(static_cast<size_t>(len), u'\0');
        stream.ReadBuffer(w.data(), static_cast<int64_t>(len) * 2);
        return UTF8Encode(w);
    }
    default:
        throw EReadError("Invalid property value");
    }
}

// Reads a four-byte type code and its value: a string in the form ReadStrFromStream takes, or 16
// raw bytes for a scalar.
Variant ReadVariantFromStream(TStream& stream)
{
    int32_t code = ReadIntFromStream(stream);
    if (code == varString)
        return Variant(ReadStrFromStream(stream));
    // Only the codes listed here may be rebuilt from raw bytes; a kind holding a pointer would
    // mean nothing after loading.
    bool scalar = (code >= 0 && code <= 7) || code == 10 || code == 11 || (code >= 16 && code <= 20);
    if (!scalar)
        throw TKrellScriptFailure("Invalid Variant in compiled module");
    uint8_t bytes[16];
    stream.ReadBuffer(bytes, 16);
    // The raw bytes repeat the code in their first two, low byte first. A difference shows that
    // the module is damaged.
    uint16_t storedCode = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    if (storedCode != code)
        throw TKrellScriptFailure("Invalid Variant in compiled module");
    try {
        // A value that cannot be rebuilt is reported like the other damage above, so callers meet
        // one kind of failure for it.
        return VarFromRaw(bytes);
    } catch (const EVariantError&) {
        throw TKrellScriptFailure("Invalid Variant in compiled module");
    }
}

// ---- small services -------------------------------------------------------------------------------------------

void ShowScriptMessage(const std::string& text)
{
    MessageBox(text, "QENScript", MB_ICONWARNING | MB_OK);
}

// Reads binary digits, highest first: "101" gives 5. An empty text gives 0, and 32 ones fill the
// sign bit too and give -1.
int32_t StringToBinary(const std::string& text)
{
    if (text.size() > 32)
        throw Exception("Incorrect string in StringToBinary");
    uint32_t result = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            throw Exception("Incorrect string in StringToBinary");
        result = (result << 1) | static_cast<uint32_t>(c - '0');
    }
    return static_cast<int32_t>(result);
}

// A number outside 0 to 31 is ignored; shifting by it would be undefined. TestBit answers false
// for such numbers.
void IncludeBit(uint32_t& set, int32_t n)
{
    if (n >= 0 && n < 32)
        set |= 1u << n;
}

bool TestBit(uint32_t set, int32_t n)
{
    return n >= 0 && n < 32 && (set & (1u << n)) != 0;
}

void KeepLowByte(int32_t& cell)
{
    cell &= 0xFF;
}

bool SameGUID(const void* a, const void* b)
{
    uint32_t wa[4], wb[4];
    // Copied into words, so the two pointers need no particular alignment.
    std::memcpy(wa, a, 16);
    std::memcpy(wb, b, 16);
    return wa[0] == wb[0] && wa[1] == wb[1] && wa[2] == wb[2] && wa[3] == wb[3];
}

// Looks at the characters and not at their order: "1-2" and "E" pass as well, so a later
// conversion can still fail.
bool IsNumericText(const std::string& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e'))
            return false;
    return true;
}

// Rounds towards minus infinity, where a plain cast rounds towards zero: -1.5 gives -2 and not -1.
int64_t FloorToInt64(double x)
{
    return static_cast<int64_t>(std::floor(x));
}

int64_t DateTimeToMilliseconds(double d)
{
    constexpr double unixEpoch = 25569.0; // 1970-01-01 as a date value
    double timeOfDay = std::fabs(d - std::trunc(d));
    // Rounded to the nearest, since most times of day have no exact binary fraction and cutting
    // off could lose a millisecond.
    auto msecs = static_cast<int64_t>(std::nearbyint(timeOfDay * 86400000.0));
    return (FloorToInt64(d) - FloorToInt64(unixEpoch)) * 86400000 + msecs;
}

// Positions count from 1, so 0 is free to mean that the character is not there.
int32_t CharPos(char c, const std::string& s)
{
    auto p = s.find(c);
    return p == std::string::npos ? 0 : static_cast<int32_t>(p) + 1;
}

// Folds only the letters a to z; other bytes, such as those of UTF-8 characters, must be
// identical. This is the same folding as in UpperCaseName, so two names are equal here exactly
// when their upper-cased spellings are.
bool TextEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<uint8_t>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<uint8_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// Gives exactly width characters: "abc" at 5 becomes two spaces and "abc", while "abcdef" at 4 is
// cut to "abcd", keeping the left end.
void AlignRight(const std::string& s, int32_t width, std::string& r)
{
    if (width <= 0) {
        r.clear();
        return;
    }
    r = s.substr(0, static_cast<size_t>(width));
    if (static_cast<int32_t>(r.size()) < width)
        r.insert(0, static_cast<size_t>(width) - r.size(), ' ');
}

std::string UpperCaseName(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return r;
}

bool HasPublishedProperty(TClass aClass, const std::string& name)
{
    std::string className;
    return GetPublishedPropertyClassName(aClass, name, className);
}

// Returns whether the class publishes the property. className is written only if the property is
// of a class type; otherwise it keeps what the caller had in it, even when the result is true.
bool GetPublishedPropertyClassName(TClass aClass, const std::string& name, std::string& className)
{
    if (aClass == nullptr)
        return false;
    for (const TPropInfo* p : aClass->Published().Props) {
        if (!TextEquals(p->Name, name))
            continue;
        if (p->PropType != nullptr && p->PropType->Kind == tkClass && p->PropType->ClassType != nullptr)
            className = p->PropType->ClassType->Name();
        return true;
    }
    return false;
}

// Appends to the list without clearing it, so the names of several classes can be collected in
// turn.
void GetPublishedPropertyNames(TClass aClass, std::vector<std::string>& list)
{
    if (aClass == nullptr)
        return;
    for (const TPropInfo* p : aClass->Published().Props)
        list.push_back(UpperCaseName(p->Name));
}

} // namespace vx
