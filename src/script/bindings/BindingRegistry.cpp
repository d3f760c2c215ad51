/*
 * Collects what a binding unit declares for scripts, passes it to the script engine's registration
 * functions and keeps textual records of it. RunBindingUnit lets a unit's function fill a
 * TBindingUnit, whose Register hands over constants, types, records and classes, routines and
 * variables in that order; the records stay in a locked list until FinishBindingUnit has balanced
 * the starts. Published properties get accessors that work through their TPropInfo. A second
 * locked table holds memory blocks with their owning objects, against which CheckBoundMemory and
 * ScriptBlock test pointers before use.
 */
#include "script/bindings/BindingRegistry.h"

#include "rtl/SysUtils.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellHostObjects.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellRegistration.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <string_view>

namespace vx {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsIdentChar(char c)
{
    // The cast is needed because isalnum is undefined for negative values, which a plain char
    // above 127 can have.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

std::string Upper(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// These words open the lines that FormatBindingRecord builds, so changing one changes every dump.
// The question mark is reached only by a value without a case.
const char* SectionName(TBindingSection s)
{
    switch (s) {
    case TBindingSection::Constants:
        return "constants";
    case TBindingSection::Types:
        return "types";
    case TBindingSection::Classes:
        return "classes";
    case TBindingSection::Routines:
        return "routines";
    case TBindingSection::Variables:
        return "variables";
    }
    return "?";
}

const char* KindName(TBindingKind k)
{
    switch (k) {
    case TBindingKind::Constant:
        return "constant";
    case TBindingKind::RttiType:
        return "rtti";
    case TBindingKind::ArrayType:
        return "array";
    case TBindingKind::DynamicArrayType:
        return "dynarray";
    case TBindingKind::Alias:
        return "alias";
    case TBindingKind::Record:
        return "record";
    case TBindingKind::Field:
        return "field";
    case TBindingKind::Class:
        return "class";
    case TBindingKind::Method:
        return "method";
    case TBindingKind::Reader:
        return "reader";
    case TBindingKind::Writer:
        return "writer";
    case TBindingKind::Property:
        return "property";
    case TBindingKind::Routine:
        return "routine";
    case TBindingKind::Variable:
        return "variable";
    }
    return "?";
}

// Compares without regard to case, but folds only the first argument: upper must already be in
// capitals. The sizes are compared first, so std::equal cannot run past the end of upper.
bool WordIs(std::string_view word, std::string_view upper)
{
    return word.size() == upper.size() && std::equal(word.begin(), word.end(), upper.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

// The words that open a method declaration, in sort order; class methods sort with their kind.
int MethodGroup(const std::string& text, std::string& name)
{
    size_t i = 0;
    // Takes the next identifier from i on and leaves i just behind it. It yields an empty view
    // when the next character that is not blank cannot be part of an identifier, or when the text
    // ends.
    auto word = [&]() {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && IsIdentChar(text[i]))
            ++i;
        return std::string_view(text).substr(start, i - start);
    };
    // For "class function Capabilities : TDataFileCapabilities;" the first word is CLASS and is
    // skipped, FUNCTION becomes the head and Capabilities the name, so the result is 2, as for an
    // ordinary function.
    std::string_view head = word();
    if (WordIs(head, "CLASS"))
        head = word();
    name = word();
    if (WordIs(head, "CONSTRUCTOR"))
        return 0;
    if (WordIs(head, "DESTRUCTOR"))
        return 1;
    if (WordIs(head, "FUNCTION"))
        return 2;
    if (WordIs(head, "PROCEDURE"))
        return 3;
    throw EConvertError("Not a method declaration: " + text);
}

// Strings are put in quotes, so even an empty one gives a text that is not empty;
// FormatBindingRecord leaves out a value whose text is empty.
std::string ValueText(const Variant& v)
{
    if (v.VType == varBoolean)
        return v.AsBoolean() ? "True" : "False";
    if (v.VType == varString || v.VType == varOleStr)
        return "'" + v.AsString() + "'";
    if (v.VType == varDouble || v.VType == varSingle)
        return FloatToStr(v.AsDouble());
    return v.AsString();
}

// ---- published properties through their access functions --------------------------------------------------------

// Travels as an enumeration's Integer ordinal.
enum class TOrdinalValue : int32_t {};

// The context holds the TPropInfo that SetAccessors stored there. One accessor template can
// therefore serve any number of properties, since the property is found at call time and is not
// part of the function.
const TPropInfo& PropOf(TKrellContext context)
{
    return *static_cast<const TPropInfo*>(context.Data);
}

// GetOrd delivers the ordinal in a common integer type; the cast brings it to the width and sign
// of the script-side type V that PublishedAccessors chose. WriteOrdinal goes the other way through
// int64_t.
template <class V> V ReadOrdinal(TKrellSelf<TObject> self, TKrellContext context)
{
    return static_cast<V>(PropOf(context).Access.GetOrd(self.Self));
}
template <class V> void WriteOrdinal(TKrellSelf<TObject> self, TKrellContext context, V value)
{
    PropOf(context).Access.SetOrd(self.Self, static_cast<int64_t>(value));
}
template <class V> V ReadFloat(TKrellSelf<TObject> self, TKrellContext context)
{
    return static_cast<V>(PropOf(context).Access.GetFloat(self.Self));
}
template <class V> void WriteFloat(TKrellSelf<TObject> self, TKrellContext context, V value)
{
    PropOf(context).Access.SetFloat(self.Self, static_cast<long double>(value));
}
std::string ReadString(TKrellSelf<TObject> self, TKrellContext context)
{
    return PropOf(context).Access.GetStr(self.Self);
}
void WriteString(TKrellSelf<TObject> self, TKrellContext context, const std::string& value)
{
    PropOf(context).Access.SetStr(self.Self, value);
}
TObject* ReadObject(TKrellSelf<TObject> self, TKrellContext context)
{
    return PropOf(context).Access.GetObj(self.Self);
}
void WriteObject(TKrellSelf<TObject> self, TKrellContext context, TObject* value)
{
    PropOf(context).Access.SetObj(self.Self, value);
}
TMethod ReadMethodValue(TKrellSelf<TObject> self, TKrellContext context)
{
    return PropOf(context).Access.GetMethod(self.Self);
}
void WriteMethodValue(TKrellSelf<TObject> self, TKrellContext context, const TMethod& value)
{
    PropOf(context).Access.SetMethod(self.Self, value);
}
Variant ReadVariantValue(TKrellSelf<TObject> self, TKrellContext context)
{
    return PropOf(context).Access.GetVariant(self.Self);
}
void WriteVariantValue(TKrellSelf<TObject> self, TKrellContext context, const Variant& value)
{
    PropOf(context).Access.SetVariant(self.Self, value);
}

// Wraps R and W for one property. An accessor that the property lacks leaves its optional
// untouched, which is how a read-only property ends up without a writer. Only the address of prop
// is stored, so the TPropInfo must outlive the registered routines.
template <auto R, auto W>
void SetAccessors(const TPropInfo& prop, std::optional<TKrellNativeRoutine>& reader,
                  std::optional<TKrellNativeRoutine>& writer)
{
    if (prop.HasGetter) {
        reader = KrellNative<R>();
        reader->Signature.Context = &prop;
    }
    if (prop.HasSetter) {
        writer = KrellNative<W>();
        writer->Signature.Context = &prop;
    }
}

template <class V>
void SetOrdinalAccessors(const TPropInfo& prop, std::optional<TKrellNativeRoutine>& reader,
                         std::optional<TKrellNativeRoutine>& writer)
{
    SetAccessors<&ReadOrdinal<V>, &WriteOrdinal<V>>(prop, reader, writer);
}

// ---- the records of the units that ran -------------------------------------------------------------------------

struct TStartedUnit {
    // The unit name is the key: starts and finishes are matched by it, case included.
    std::string Name;
    // Starts that no finish has balanced yet; the entry is removed when this falls to zero.
    int Count = 0;
    TBindingRecordLog Records;
};

struct TStartedUnits {
    std::mutex Lock;
    std::vector<TStartedUnit> Units;

    // Returns null for a unit that is not started. The caller must hold Lock and must not keep the
    // pointer beyond it, as adding or erasing an entry moves the elements of Units.
    TStartedUnit* Find(const std::string& name)
    {
        for (TStartedUnit& u : Units)
            if (u.Name == name)
                return &u;
        return nullptr;
    }
};

TStartedUnits& Started()
{
    static TStartedUnits started;
    return started;
}

// One registered stretch of memory and the object that vouches for it. With a null Storage the
// Extent is fixed; otherwise the callback is asked on each check whether the owner still holds the
// block and how far it reaches.
struct TBoundBlock {
    const uint8_t* Start;
    size_t Extent;
    const TObject* Owner;
    TBoundStorage Storage;
    TBoundAccess Access;
};

// Each owner's destruction is watched: its blocks go when it dies, before another object can take its address
// (an object there of the same class would otherwise vouch for freed memory, one of another class be read as it).
struct TBoundMemory {
    // Guards both maps. It is not recursive and is held while Storage callbacks run, so such a
    // callback must not register, forget or check bound memory itself.
    std::mutex Lock;
    // By start address; blocks of owners that are gone are dropped when met.
    std::map<const uint8_t*, TBoundBlock> Blocks;
    // The starts registered for each owner (some may since name another owner's block or none). An owner that
    // keeps handing out new blocks (pixels after each resize, a list's items after it grew) has those its storage
    // no longer holds dropped whenever its count doubles, so that they do not pile up while it lives.
    struct TOwnerBlocks {
        std::set<const uint8_t*> Starts;
        // The number of starts at which the next Prune runs. If 50 of 64 survive, the next one
        // comes at 100; if 10 survive, it stays at 64.
        size_t PruneAt = 64;
    };
    std::unordered_map<const TObject*, TOwnerBlocks> ByOwner;

    // Removes the owner's blocks and its entry; the caller holds Lock. A start may have been
    // registered again for another owner, so the Owner comparison matters: if address 1000 went
    // from A to B, forgetting A must leave B's block in place.
    void Forget(const TObject* owner)
    {
        auto it = ByOwner.find(owner);
        if (it == ByOwner.end())
            return;
        for (const uint8_t* start : it->second.Starts)
            if (auto block = Blocks.find(start); block != Blocks.end() && block->second.Owner == owner)
                Blocks.erase(block);
        ByOwner.erase(it);
    }

    // Asks the storage of each of the owner's blocks whether it still holds them, and drops those
    // it does not. Starts whose block is gone or belongs to another owner leave the set without
    // touching that block. The caller holds Lock, and own must be the owner's entry in ByOwner.
    void Prune(const TObject* owner, TOwnerBlocks& own)
    {
        std::erase_if(own.Starts, [&](const uint8_t* start) {
            auto block = Blocks.find(start);
            if (block == Blocks.end() || block->second.Owner != owner)
                return true;
            const TBoundBlock& b = block->second;
            size_t extent = b.Extent;
            // A block without a Storage callback cannot be asked about, so it stays until its
            // owner dies or is forgotten, or its start is registered anew.
            if (b.Storage == nullptr || b.Storage(owner, b.Start, extent))
                return false;
            Blocks.erase(block);
            return true;
        });
        own.PruneAt = std::max<size_t>(64, own.Starts.size() * 2);
    }
};

// Declared ahead because the two functions need each other: BoundMemory installs this hook, and
// the hook calls BoundMemory.
void OwnerDied(const TObject* owner);

TBoundMemory& BoundMemory()
{
    // Built on first use, with the death hook installed exactly once. The table is never deleted,
    // so an object that dies during static destruction can still be looked up in it.
    static TBoundMemory* const memory = [] {
        AddHostObjectDeathHook(&OwnerDied);
        return new TBoundMemory;
    }();
    return *memory;
}

void OwnerDied(const TObject* owner)
{
    TBoundMemory& m = BoundMemory();
    std::lock_guard lock(m.Lock);
    m.Forget(owner);
}

} // namespace

// The form for memory that does not move: without a storage callback, the given extent holds for
// as long as the block is registered.
void RegisterBoundMemory(const void* start, size_t extent, const TObject* owner)
{
    RegisterBoundMemory(start, extent, owner, nullptr);
}

void RegisterBoundMemory(const void* start, size_t extent, const TObject* owner, TBoundStorage storage,
                         TBoundAccess access)
{
    // A null start and an owner that is null or no longer alive are passed over silently; a later
    // check of such memory then finds no block for it.
    if (start == nullptr || owner == nullptr || !IsLiveInstance(owner))
        return;
    // The watch must be in place for the block to go when its owner dies. It is set before the
    // lock is taken.
    WatchHostObject(owner);
    TBoundMemory& m = BoundMemory();
    std::lock_guard lock(m.Lock);
    const auto* p = static_cast<const uint8_t*>(start);
    // Registering a start again replaces its block, so a new extent, owner or access takes effect
    // at once. A former owner keeps the start in its own set, which Forget and Prune allow for.
    m.Blocks[p] = {p, extent, owner, storage, access};
    TBoundMemory::TOwnerBlocks& own = m.ByOwner[owner];
    own.Starts.insert(p);
    // Counts distinct starts, as the set ignores repeats: an owner that registers the same address
    // over and over never reaches the limit that way.
    if (own.Starts.size() >= own.PruneAt)
        m.Prune(owner, own);
}

// Withdraws the blocks of an owner that may live on. Its pointers fail the next check unless they
// are registered again; an owner without blocks is no error.
void ForgetBoundMemory(const TObject* owner)
{
    TBoundMemory& m = BoundMemory();
    std::lock_guard lock(m.Lock);
    m.Forget(owner);
}

// Hands p back when the bytes from p on lie within one registered block that permits the use, and
// raises EInvalidPointer otherwise. Null passes through as null whatever the size, so callers have
// to deal with it themselves.
const void* CheckBoundMemory(const void* p, size_t bytes, TBoundAccess use)
{
    if (p == nullptr)
        return nullptr;
    TBoundMemory& m = BoundMemory();
    std::lock_guard lock(m.Lock);
    const auto* q = static_cast<const uint8_t*>(p);
    // The nearest block at or below p decides; one that is gone is dropped and the next below looked at, as the
    // memory it named may lie inside a block registered since.
    auto it = m.Blocks.upper_bound(q);
    // The search starts one past the nearest candidate, so each round steps back first. When no
    // block starts at or below the pointer the loop does not run and the check fails.
    while (it != m.Blocks.begin()) {
        --it;
        const TBoundBlock& b = it->second;
        // A block in moving storage is told how far the check reaches; the owner answers how far it holds.
        size_t extent = b.Storage != nullptr ? std::max(b.Extent, static_cast<size_t>(q - b.Start) + bytes) : b.Extent;
        if (!IsLiveInstance(b.Owner) || (b.Storage != nullptr && !b.Storage(b.Owner, b.Start, extent))) {
            // Erasing yields the entry above the dropped one, so the step back at the top of the
            // loop reaches the next lower block. The start left in ByOwner does no harm, as Prune
            // and Forget look it up again.
            it = m.Blocks.erase(it);
            continue;
        }
        // With a start of 1000 and an extent of 64, 32 bytes at 1032 pass, since the offset 32 is
        // at most 64 - 32; 33 bytes fail, as 32 exceeds 31. Testing bytes first keeps the
        // subtraction from wrapping below zero. Writing also needs a ReadWrite block.
        if (bytes <= extent && static_cast<size_t>(q - b.Start) <= extent - bytes &&
            (use == TBoundAccess::ReadOnly || b.Access == TBoundAccess::ReadWrite))
            return p;
        // A live block that does not fit ends the search, even if a longer block that starts lower
        // would cover the pointer.
        break;
    }
    throw EInvalidPointer();
}

namespace {

// Elements whose bytes are the values themselves: anything may be read from or written over them.
bool IsPlainElement(int32_t typeId)
{
    switch (typeId) {
    case typeBYTE:
    case typeCHAR:
    case typeWORD:
    case typeSHORTINT:
    case typeSMALLINT:
    case typeINTEGER:
    case typeCARDINAL:
    case typeINT64:
    case typeSINGLE:
    case typeDOUBLE:
        return true;
    default:
        return false;
    }
}

} // namespace

// Turns a script's argument into the address of its elements. The argument may be a script dynamic
// array, a typed static array or a raw pointer; the arrays are checked by element type and count,
// the pointer against the registered blocks.
void* ScriptBlock(const void* p, size_t bytes, int32_t elemType, TBoundAccess use)
{
    // With elemType -1 any plain element type will do, otherwise the type must match exactly. The
    // array must hold at least the bytes asked for: ten elements of 4 bytes satisfy 40 bytes but
    // not 41. An array may be longer than needed.
    auto fits = [&](int32_t typeId, int64_t count) {
        if ((elemType == -1 ? !IsPlainElement(typeId) : typeId != elemType) ||
            static_cast<size_t>(count) * static_cast<size_t>(HostTypeSize(typeId)) < bytes)
            throw EInvalidPointer();
    };
    // A script's own dynamic array comes as its object (the elements in its host block), a static array of a host
    // type as the array.
    const TObject* object = p != nullptr && IsLiveInstance(p) ? static_cast<const TObject*>(p) : nullptr;
    if (const auto* scriptObject = dynamic_cast<const TKrellScriptObject*>(object);
        scriptObject != nullptr && IsDynArrayObject(*scriptObject)) {
        // An array without data counts as having no elements: it passes only when zero bytes are
        // asked for, and the result is then null.
        fits(DynArrayElementType(*scriptObject), scriptObject->Data ? HostDynArrayLength(scriptObject->Data) : 0);
        return scriptObject->Data;
    }
    if (const auto* array = dynamic_cast<const TKrellArray*>(object); array != nullptr && array->HasTypedElements()) {
        fits(array->ElemTypeId, array->ElementCount);
        return array->TypedBlock();
    }
    // What is neither kind of array is treated as a bare address. The cast drops const even for a
    // ReadOnly use, so the caller must itself refrain from writing then.
    return const_cast<void*>(CheckBoundMemory(p, bytes, use));
}

// ---- texts -------------------------------------------------------------------------------------------------------

namespace {

// A function's declaration with its result type named Pointer: the type follows the first colon after the
// parameter list.
std::string PointerResultText(const std::string& text)
{
    // Counting brackets keeps the colons and semicolons between parameters from being taken for
    // the end of the header. In "function F(a : Integer; b : Byte) : PByte;" the scan stops at the
    // colon before PByte.
    size_t at = 0;
    int depth = 0;
    for (; at < text.size(); ++at) {
        if (text[at] == '(')
            ++depth;
        else if (text[at] == ')')
            --depth;
        else if (depth == 0 && (text[at] == ':' || text[at] == ';'))
            break;
    }
    // A semicolon met first means that there is no result type, as in a procedure, and the text is
    // refused.
    if (at >= text.size() || text[at] != ':')
        throw EConvertError("Not a function declaration: " + text);
    size_t first = at + 1;
    while (first < text.size() && IsBlank(text[first]))
        ++first;
    size_t last = first;
    while (last < text.size() && (std::isalnum(static_cast<unsigned char>(text[last])) || text[last] == '_'))
        ++last;
    if (last == first)
        throw EConvertError("Not a function declaration: " + text);
    // Only the identifier is exchanged, so blanks before it and directives behind it survive:
    // "function F : PByte; virtual;" becomes "function F : Pointer; virtual;".
    return text.substr(0, first) + "Pointer" + text.substr(last);
}

} // namespace

// Turns each run of blanks, tabs and line breaks into one space and removes those at the ends, so
// a declaration spread over several lines compares and prints as one line.
std::string CollapseBlanks(const std::string& text)
{
    // Most declaration texts are written collapsed already: one copy then.
    bool collapsed = text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back()));
    // Looking at the character after a space is within bounds: the test above has already ruled
    // out a blank as the last character. A tab or line break anywhere ends the quick path.
    for (size_t i = 0; collapsed && i < text.size(); ++i)
        collapsed = !IsBlank(text[i]) || (text[i] == ' ' && !IsBlank(text[i + 1]));
    if (collapsed)
        return text;
    std::string r;
    r.reserve(text.size());
    bool blank = false;
    for (char c : text) {
        if (IsBlank(c)) {
            blank = true;
            continue;
        }
        // The pending blank is written only when a further character follows and something
        // precedes it, which is what removes blanks at both ends.
        if (blank && !r.empty())
            r += ' ';
        blank = false;
        r += c;
    }
    return r;
}

// Adds the characters to the shared text and returns their place as offset and length. Offsets
// stay right when texts_ grows and moves, which views would not. Each fits 32 bits, so a text that
// would pass that size raises EOutOfMemory first.
TBindingRecordLog::TSpan TBindingRecordLog::Append(std::string_view s)
{
    if (texts_.size() + s.size() > UINT32_MAX)
        throw EOutOfMemory();
    const TSpan span{static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(s.size())};
    texts_.append(s);
    return span;
}

// Stores one entry, with its texts as written; blanks are collapsed only when the entry is read
// through Record. SetValue and SetAccess later complete the entry added last.
void TBindingRecordLog::Add(TBindingSection section, TBindingKind kind, std::string_view owner, std::string_view name,
                            std::string_view text)
{
    TEntry e;
    e.Section = section;
    e.Kind = kind;
    if (!owner.empty()) {
        // The members of a class follow one another: their owner is written once.
        if (Text(lastOwner_) != owner)
            lastOwner_ = Append(owner);
        e.Owner = lastOwner_;
    }
    e.Name = Append(name);
    e.Text = Append(text);
    entries_.push_back(e);
}

// Applies to the newest entry, so it must follow the Add it belongs to before another entry comes
// in; the log must not be empty.
void TBindingRecordLog::SetValue(std::string_view value)
{
    entries_.back().Value = Append(value);
}

void TBindingRecordLog::SetAccess(bool hasReader, bool hasWriter)
{
    entries_.back().HasReader = hasReader;
    entries_.back().HasWriter = hasWriter;
}

// Builds a self-contained copy, so the result stays usable after the log is gone. An index outside
// the log raises std::out_of_range through at().
TBindingRecord TBindingRecordLog::Record(size_t i) const
{
    const TEntry& e = entries_.at(i);
    TBindingRecord r;
    r.Section = e.Section;
    r.Kind = e.Kind;
    r.Owner = Text(e.Owner);
    r.Name = Text(e.Name);
    r.Text = CollapseBlanks(std::string(Text(e.Text)));
    r.HasReader = e.HasReader;
    r.HasWriter = e.HasWriter;
    r.Value = Text(e.Value);
    return r;
}

std::vector<TBindingRecord> TBindingRecordLog::Records() const
{
    std::vector<TBindingRecord> records;
    records.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
        records.push_back(Record(i));
    return records;
}

// Gives one line of section, kind, name, quoted text and value, leaving out what is empty. A
// property Updating of class TGLUpdateAbleObject with only a reader gives: classes property
// TGLUpdateAbleObject.Updating "Integer" read.
std::string FormatBindingRecord(const TBindingRecord& record)
{
    std::string line = std::string(SectionName(record.Section)) + " " + KindName(record.Kind) + " ";
    line += record.Owner.empty() ? record.Name : record.Owner + "." + record.Name;
    if (!record.Text.empty())
        line += " \"" + record.Text + "\"";
    if (!record.Value.empty())
        line += " " + record.Value;
    if (record.Kind == TBindingKind::Property) {
        if (record.HasReader)
            line += " read";
        if (record.HasWriter)
            line += " write";
    }
    return line;
}

std::string PlainReaderText(const std::string& p, const std::string& t)
{
    return "function _Get" + p + ":" + t + ";";
}

std::string PlainWriterText(const std::string& p, const std::string& t)
{
    return "procedure _Set" + p + "(Val:" + t + ");";
}

// The last letter of the property name is dropped, which makes a plural singular: Items with
// "Index: Integer" and TObject gives "Function __GetItem(Index: Integer):TObject;". An empty name
// stays empty.
std::string ArrayReaderText(const std::string& p, const std::string& params, const std::string& t)
{
    return "Function __Get" + p.substr(0, p.empty() ? 0 : p.size() - 1) + "(" + params + "):" + t + ";";
}

// Drops the last letter as ArrayReaderText does, and adds the value as the last parameter:
// "Procedure __SetItem(Index: Integer; Val:TObject);".
std::string ArrayWriterText(const std::string& p, const std::string& params, const std::string& t)
{
    return "Procedure __Set" + p.substr(0, p.empty() ? 0 : p.size() - 1) + "(" + params + "; Val:" + t + ");";
}

// Splits a declaration into name, parameters and type. From "property Items[Index: Integer] :
// TObject; default;" come Items, "Index: Integer" and TObject. Every other shape, one without the
// closing default included, raises EConvertError.
TArrayPropertyParts ParseArrayProperty(const std::string& declaration)
{
    // Never returns, as it throws; its result type merely allows it to stand in a return
    // statement.
    auto refuse = [&]() -> TArrayPropertyParts {
        throw EConvertError("Not an array property declaration ending in \"; Default;\": " + declaration);
    };
    const std::string text = CollapseBlanks(declaration);
    const std::string upper = Upper(text);
    if (upper.rfind("PROPERTY ", 0) != 0)
        return refuse();
    const size_t open = text.find('[');
    const size_t close = text.find(']', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return refuse();
    // Searched from the closing bracket on, so the colons inside the parameter list are not
    // mistaken for the one before the type.
    const size_t colon = text.find(':', close);
    const size_t semicolon = text.find(';', colon == std::string::npos ? close : colon);
    if (colon == std::string::npos || semicolon == std::string::npos)
        return refuse();
    // All spaces are taken out before the comparison, so "default ;" is accepted like "default;",
    // while any further directive makes the declaration fail.
    std::string tail = Upper(CollapseBlanks(text.substr(semicolon + 1)));
    tail.erase(std::remove(tail.begin(), tail.end(), ' '), tail.end());
    if (tail != "DEFAULT;")
        return refuse();
    TArrayPropertyParts parts;
    // Nine is the length of "property " with its single space, which the collapsing above has
    // ensured.
    parts.Name = CollapseBlanks(text.substr(9, open - 9));
    parts.Params = text.substr(open + 1, close - open - 1);
    parts.TypeText = CollapseBlanks(text.substr(colon + 1, semicolon - colon - 1));
    if (parts.Name.empty() || parts.TypeText.empty() ||
        !std::all_of(parts.Name.begin(), parts.Name.end(), [](char c) { return IsIdentChar(c); }))
        return refuse();
    return parts;
}

namespace detail {

// A removal notice is let through only for a component that is already being destroyed; null is
// refused with it. Other operations pass unchecked.
void CheckRemovalNotice(const TComponent* component, TOperation operation)
{
    if (operation == opRemove && (component == nullptr || !component->ComponentState().Contains(csDestroying)))
        throw EInvalidOperation("Cannot notify the removal of a live component");
}

void RaiseListIndex(int64_t index)
{
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void RaisePublishedRestated(const std::string& className, const std::string& name)
{
    throw EPropertyError("Property " + name + " is published by " + className +
                         ": it is registered by its name alone, its accessors come from the published table");
}

// True for an event that aClass did not publish itself but has from another class, judged by the
// Owner of the published entry.
bool HidesInheritedEvent(TClass aClass, const TPropInfo& published)
{
    return published.PropType != nullptr && published.PropType->Kind == tkMethod && published.Owner != aClass;
}

const TPropInfo* PublishedProperty(TClass aClass, const std::string& name)
{
    return GetPropInfo(aClass, name);
}

// Chooses the script-side value type from the property's type information and wraps its access
// functions accordingly. The property must have a PropType. Kinds without a case, and float types
// other than single, double and extended, end in the EPropertyError below.
void PublishedAccessors(const TPropInfo& prop, std::optional<TKrellNativeRoutine>& reader,
                        std::optional<TKrellNativeRoutine>& writer)
{
    const TTypeInfo& type = *prop.PropType;
    switch (type.Kind) {
    case tkInteger:
        // The stored width and sign decide the type, so that a Byte property, for instance,
        // travels as uint8_t and not as a full Integer.
        switch (type.OrdType) {
        case otSByte:
            return SetOrdinalAccessors<int8_t>(prop, reader, writer);
        case otUByte:
            return SetOrdinalAccessors<uint8_t>(prop, reader, writer);
        case otSWord:
            return SetOrdinalAccessors<int16_t>(prop, reader, writer);
        case otUWord:
            return SetOrdinalAccessors<uint16_t>(prop, reader, writer);
        case otSLong:
            return SetOrdinalAccessors<int32_t>(prop, reader, writer);
        case otULong:
            return SetOrdinalAccessors<uint32_t>(prop, reader, writer);
        }
        break;
    case tkInt64:
        return SetOrdinalAccessors<int64_t>(prop, reader, writer);
    case tkChar:
        return SetOrdinalAccessors<char>(prop, reader, writer);
    case tkEnumeration:
        // Boolean is an enumeration in the type information but has to reach scripts as a truth
        // value; it is told apart by its type name, in any case.
        if (SameText(type.Name, "Boolean"))
            return SetOrdinalAccessors<bool>(prop, reader, writer);
        return SetOrdinalAccessors<TOrdinalValue>(prop, reader, writer);
    case tkFloat:
        if (type.FloatType == ftSingle)
            return SetAccessors<&ReadFloat<float>, &WriteFloat<float>>(prop, reader, writer);
        if (type.FloatType == ftDouble)
            return SetAccessors<&ReadFloat<double>, &WriteFloat<double>>(prop, reader, writer);
        if (type.FloatType == ftExtended)
            return SetAccessors<&ReadFloat<long double>, &WriteFloat<long double>>(prop, reader, writer);
        break;
    case tkLString:
        return SetAccessors<&ReadString, &WriteString>(prop, reader, writer);
    case tkClass:
        return SetAccessors<&ReadObject, &WriteObject>(prop, reader, writer);
    case tkVariant:
        return SetAccessors<&ReadVariantValue, &WriteVariantValue>(prop, reader, writer);
    case tkMethod:
        return SetAccessors<&ReadMethodValue, &WriteMethodValue>(prop, reader, writer);
    default:
        break;
    }
    throw EPropertyError("Published property " + prop.Name + " of type " + type.Name +
                         " has no accessor wrappers; register it with its members");
}

} // namespace detail

// ---- the builder -----------------------------------------------------------------------------------------------

TBindingUnit::TBindingUnit(std::string name) : name_(std::move(name)) {}

TBindingUnit::~TBindingUnit() = default;

// Lines of all sections go into one list in the order of the calls. Register picks them out
// section by section, so the call order matters only within a section.
detail::TBindingLine& TBindingUnit::NewLine(TBindingSection section)
{
    auto& [lineSection, line] = lines_.emplace_back();
    lineSection = section;
    return line;
}

// Nothing is registered yet: like the other declaring methods this only fills a line, and the work
// is done in Register. The integer type of the Variant later selects the integer form of
// registration.
void TBindingUnit::IntConstant(const std::string& name, int32_t value)
{
    detail::TBindingLine& line = NewLine(TBindingSection::Constants);
    line.Kind = TBindingKind::Constant;
    line.Name = name;
    line.Value = Variant(value);
}

void TBindingUnit::FloatConstant(const std::string& name, double value)
{
    detail::TBindingLine& line = NewLine(TBindingSection::Constants);
    line.Kind = TBindingKind::Constant;
    line.Name = name;
    line.Value = Variant(value);
}

void TBindingUnit::ExtendedConstant(const std::string& /*name*/, long double /*value*/) {}

// Takes any Variant, and Register goes by the type inside it: an integer or a double given here is
// registered just as through IntConstant or FloatConstant.
void TBindingUnit::Constant(const std::string& name, const Variant& value)
{
    detail::TBindingLine& line = NewLine(TBindingSection::Constants);
    line.Kind = TBindingKind::Constant;
    line.Name = name;
    line.Value = value;
}

void TBindingUnit::RttiType(const TTypeInfo* typeInfo)
{
    Assert(typeInfo != nullptr, "a type with type information");
    detail::TBindingLine& line = NewLine(TBindingSection::Types);
    line.Kind = TBindingKind::RttiType;
    line.Name = typeInfo->Name;
    line.TypeInfo = typeInfo;
}

// Both bounds are kept as given and later recorded as a range, so 0 and 15 appear as 0..15.
void TBindingUnit::ArrayType(const std::string& name, const std::string& elementType, int32_t low, int32_t high)
{
    detail::TBindingLine& line = NewLine(TBindingSection::Types);
    line.Kind = TBindingKind::ArrayType;
    line.Name = name;
    line.TypeText = elementType;
    line.Low = low;
    line.High = high;
}

void TBindingUnit::DynamicArrayType(const std::string& name, const std::string& elementType)
{
    detail::TBindingLine& line = NewLine(TBindingSection::Types);
    line.Kind = TBindingKind::DynamicArrayType;
    line.Name = name;
    line.TypeText = elementType;
}

void TBindingUnit::Alias(const std::string& aliasName, const std::string& typeName)
{
    detail::TBindingLine& line = NewLine(TBindingSection::Types);
    line.Kind = TBindingKind::Alias;
    line.Name = aliasName;
    line.TypeText = typeName;
}

// An alias of Pointer that gives way: Register skips it if the name is already known, and it
// leaves no record in either case.
void TBindingUnit::PointerType(const std::string& name)
{
    detail::TBindingLine& line = NewLine(TBindingSection::Types);
    line.Kind = TBindingKind::Alias;
    line.Name = name;
    line.TypeText = "Pointer";
    line.PointerAlias = true;
}

TBindingRecordType& TBindingUnit::Record(const std::string& name)
{
    return Record(name, 0);
}

// Returns the record already begun under this name, if there is one, so its fields can be added in
// several places; the size given then is ignored. The name is compared with case. The reference
// stays good when entries_ grows, since the record is held by pointer.
TBindingRecordType& TBindingUnit::Record(const std::string& name, int32_t size)
{
    for (auto& e : entries_)
        if (e->RecordType && e->RecordType->Name() == name)
            return *e->RecordType;
    auto entry = std::make_unique<TEntry>();
    entry->RecordType = std::make_unique<TBindingRecordType>(name, size);
    TBindingRecordType& record = *entry->RecordType;
    entries_.push_back(std::move(entry));
    return record;
}

void TBindingUnit::AddRoutine(const std::string& text, TKrellNativeRoutine routine)
{
    detail::TBindingLine& line = NewLine(TBindingSection::Routines);
    line.Kind = TBindingKind::Routine;
    line.Text = text;
    line.Routine = std::move(routine);
}

// Passes on the address and not the value, so the variable must live as long as the registration
// is used.
void TBindingUnit::Variable(const std::string& name, const std::string& typeText, void* address)
{
    detail::TBindingLine& line = NewLine(TBindingSection::Variables);
    line.Kind = TBindingKind::Variable;
    line.Name = name;
    line.TypeText = typeText;
    line.Address = address;
}

// Like Variable, but with the layout of the record elements, which is shared with the variable's
// definition when Register runs.
void TBindingUnit::AddRecordArrayVariable(const std::string& name, const std::string& typeText, void* address,
                                          std::shared_ptr<const TKrellHostRecordArray> layout)
{
    detail::TBindingLine& line = NewLine(TBindingSection::Variables);
    line.Kind = TBindingKind::Variable;
    line.Name = name;
    line.TypeText = typeText;
    line.Address = address;
    line.RecordArray = std::move(layout);
}

void TBindingUnit::Note(TBindingSection section, TBindingKind kind, std::string_view owner, std::string_view name,
                        std::string_view text)
{
    records_.Add(section, kind, owner, name, text);
}

// Registers the class first, as its index is needed for everything below, then the methods in
// sorted order and at last the properties in the order of their declaration. The routines are
// moved out of the lines, so the lines serve only once.
void TBindingUnit::RegisterClassLines(TClass aClass, std::deque<detail::TBindingLine>& methods,
                                      std::deque<detail::TBindingLine>& properties)
{
    const std::string& owner = aClass->Name();
    currentIndex_ = RegisterClassType(aClass);
    Note(TBindingSection::Classes, TBindingKind::Class, {}, owner, {});

    struct TSorted {
        int Group;
        std::string Key;
        std::string Name;
        detail::TBindingLine* Line;
    };
    std::vector<TSorted> sorted;
    sorted.reserve(methods.size());
    for (detail::TBindingLine& m : methods) {
        std::string name;
        const int group = MethodGroup(m.Text, name);
        sorted.push_back({group, Upper(name), name, &m});
    }
    // Sorts by kind, then by name without regard to case: procedure EndUpdate, function GetOwner
    // and constructor Create come out as Create, GetOwner, EndUpdate. The sort is stable, so
    // methods of the same kind and name keep their declared order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TSorted& a, const TSorted& b) {
        return a.Group != b.Group ? a.Group < b.Group : a.Key < b.Key;
    });
    for (const TSorted& m : sorted) {
        // The engine is given the text with Pointer as its result type where the line asks for it,
        // while the record below keeps the text as declared.
        RegisterMethod(currentIndex_, m.Line->PointerResult ? PointerResultText(m.Line->Text) : m.Line->Text,
                       std::move(m.Line->Routine));
        Note(TBindingSection::Classes, TBindingKind::Method, owner, m.Name, m.Line->Text);
    }

    for (detail::TBindingLine& p : properties) {
        // Cleared for each property, as otherwise one without a reader or writer would take over
        // that of the property before it.
        lastReader_ = nullptr;
        lastWriter_ = nullptr;
        auto accessorName = [](const std::string& text) {
            std::string name;
            MethodGroup(text, name);
            return name;
        };
        if (p.Reader) {
            // The accessors are registered ahead of the property because its registration takes
            // the definitions they return.
            lastReader_ = RegisterFakeMethod(currentIndex_, p.ReaderText, std::move(*p.Reader));
            Note(TBindingSection::Classes, TBindingKind::Reader, owner, accessorName(p.ReaderText), p.ReaderText);
        }
        if (p.Writer) {
            lastWriter_ = RegisterFakeMethod(currentIndex_, p.WriterText, std::move(*p.Writer));
            Note(TBindingSection::Classes, TBindingKind::Writer, owner, accessorName(p.WriterText), p.WriterText);
        }
        // An indexed property is registered from its whole declaration, a simple one from its name
        // and type.
        if (p.Indexed) {
            RegisterProperty(currentIndex_, lastReader_, lastWriter_, p.Text);
            Note(TBindingSection::Classes, TBindingKind::Property, owner, p.Name, p.Text);
        } else {
            RegisterPropertyByName(currentIndex_, lastReader_, lastWriter_, p.Name, p.TypeText);
            Note(TBindingSection::Classes, TBindingKind::Property, owner, p.Name, p.TypeText);
        }
        // Must follow the property's own Note, since it marks the newest record. Moving a routine
        // out of its optional leaves the optional filled, so has_value still tells whether there
        // was an accessor.
        records_.SetAccess(p.Reader.has_value(), p.Writer.has_value());
    }
}

// The index from the record's registration ties each field to it, so the record has to come before
// its fields; the fields keep their declared order and given offsets.
void TBindingUnit::RegisterRecordLines(const TBindingRecordType& record)
{
    currentIndex_ = RegisterRecordType(record.Name(), record.Size());
    Note(TBindingSection::Classes, TBindingKind::Record, {}, record.Name(), {});
    for (const TBindingRecordType::TField& field : record.Fields()) {
        RegisterRecordTypeField(currentIndex_, field.Name, field.TypeText, field.Offset);
        Note(TBindingSection::Classes, TBindingKind::Field, record.Name(), field.Name, field.TypeText);
    }
}

// Hands all collected lines to the script engine, once per unit. Types come before the classes,
// routines and variables whose texts may name them, whatever the order of the calls that declared
// them.
void TBindingUnit::Register()
{
    if (registered_)
        return;
    // Set before the work begins: if a registration raises an exception, a second call will not
    // repeat lines whose routines have already been moved away.
    registered_ = true;
    auto run = [&](TBindingSection section) {
        for (auto& [lineSection, line] : lines_) {
            if (lineSection != section)
                continue;
            switch (line.Kind) {
            case TBindingKind::Constant:
                // The type inside the Variant chooses the function; strings, booleans and
                // everything else take the general one.
                if (line.Value.VType == varInteger)
                    RegisterIntConstant(line.Name, line.Value.VInteger);
                else if (line.Value.VType == varDouble)
                    RegisterFloatConstant(line.Name, line.Value.AsDouble());
                else
                    RegisterConstant(line.Name, line.Value);
                Note(section, line.Kind, {}, line.Name, {});
                // Completes the record that the Note just added, so nothing may be recorded
                // between the two.
                records_.SetValue(ValueText(line.Value));
                break;
            case TBindingKind::RttiType:
                RegisterRTTIType(line.TypeInfo);
                Note(section, line.Kind, {}, line.Name, {});
                break;
            case TBindingKind::ArrayType:
                RegisterArrayType(line.Name, line.TypeText, line.Low, line.High);
                Note(section, line.Kind, {}, line.Name, line.TypeText);
                records_.SetValue(std::to_string(line.Low) + ".." + std::to_string(line.High));
                break;
            case TBindingKind::DynamicArrayType:
                RegisterDynamicArrayType(line.Name, line.TypeText);
                Note(section, line.Kind, {}, line.Name, line.TypeText);
                break;
            case TBindingKind::Alias:
                if (line.PointerAlias) {
                    // The name is taken only if it is not yet an alias, a base type or a class, so
                    // a richer definition made earlier is not replaced by a bare pointer.
                    if (GetTypeAlias(line.Name).empty() && BaseTypeIdOf(line.Name) < 0 &&
                        GlobalDefinitionList->FindClassDef(line.Name) == nullptr)
                        RegisterTypeAlias(line.Name, line.TypeText);
                    break;
                }
                RegisterTypeAlias(line.Name, line.TypeText);
                Note(section, line.Kind, {}, line.Name, line.TypeText);
                break;
            case TBindingKind::Routine: {
                std::string name;
                // Needed for the name alone; it also refuses a text that is no declaration with
                // EConvertError before the routine is registered.
                MethodGroup(line.Text, name);
                RegisterRoutine(line.Text, std::move(line.Routine));
                Note(section, line.Kind, {}, name, line.Text);
                break;
            }
            case TBindingKind::Variable:
                // For a plain variable the layout is null, which leaves the definition without
                // one.
                RegisterVariable(line.Name, line.TypeText, line.Address)->RecordArray = line.RecordArray;
                Note(section, line.Kind, {}, line.Name, line.TypeText);
                break;
            default:
                break;
            }
        }
    };
    run(TBindingSection::Constants);
    run(TBindingSection::Types);
    // Records and classes share one list and are registered in the order in which the unit first
    // named them.
    for (auto& e : entries_) {
        if (e->RecordType)
            RegisterRecordLines(*e->RecordType);
        else
            RegisterClassLines(e->ClassRef, *e->Methods(), *e->Properties());
    }
    run(TBindingSection::Routines);
    run(TBindingSection::Variables);
    currentIndex_ = -1;
    lastReader_ = nullptr;
    lastWriter_ = nullptr;
}

// ---- the units that ran ----------------------------------------------------------------------------------------

void RunBindingUnit(const std::string& unitName, void (*registerLines)(TBindingUnit& unit))
{
    // The first start of a unit collects and registers its lines; a further one only raises the
    // count and does not call registerLines.
    TStartedUnits& started = Started();
    {
        std::lock_guard lock(started.Lock);
        if (TStartedUnit* u = started.Find(unitName)) {
            ++u->Count;
            return;
        }
    }
    // The lock is not held while the unit registers itself. The unit is entered in the list only
    // afterwards, so one whose registration raises an exception does not count as started.
    TBindingUnit unit(unitName);
    registerLines(unit);
    unit.Register();
    std::lock_guard lock(started.Lock);
    started.Units.push_back({unitName, 1, unit.TakeRecords()});
}

// Takes back one start; an unknown name is ignored. After two starts the first finish leaves a
// count of 1, and the second removes the entry with its records. Nothing is withdrawn from the
// script engine here.
void FinishBindingUnit(const std::string& unitName)
{
    TStartedUnits& started = Started();
    std::lock_guard lock(started.Lock);
    for (auto it = started.Units.begin(); it != started.Units.end(); ++it)
        if (it->Name == unitName) {
            if (--it->Count <= 0)
                started.Units.erase(it);
            return;
        }
}

// The records are built while the lock is held, so the caller gets copies that a later finish
// cannot disturb. A unit that is not started gives an empty list.
std::vector<TBindingRecord> BindingUnitRecords(const std::string& unitName)
{
    TStartedUnits& started = Started();
    std::lock_guard lock(started.Lock);
    const TStartedUnit* u = started.Find(unitName);
    return u != nullptr ? u->Records.Records() : std::vector<TBindingRecord>{};
}

// Takes no lock of its own: BindingUnitRecords has locked and released already, and the formatting
// works on its copies.
std::string DumpBindingUnit(const std::string& unitName)
{
    std::string out;
    for (const TBindingRecord& r : BindingUnitRecords(unitName))
        out += FormatBindingRecord(r) + "\n";
    return out;
}

// The names come in the order in which the units completed their first start.
std::vector<std::string> StartedBindingUnits()
{
    TStartedUnits& started = Started();
    std::lock_guard lock(started.Lock);
    std::vector<std::string> names;
    names.reserve(started.Units.size());
    for (const TStartedUnit& u : started.Units)
        names.push_back(u.Name);
    return names;
}

} // namespace vx
