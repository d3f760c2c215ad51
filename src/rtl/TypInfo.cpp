/*
 * Keeps run-time descriptions of types and of the published properties and methods of classes, and
 * reads and writes properties through them by name. One process-wide registry maps upper-cased
 * names to type records; it fills itself with the built-in types on first use, and its name and
 * identifier maps are then accessed under one lock. Each class builds its published table once,
 * starting from a copy of its parent's. A by-name property call finds the property in that table,
 * then goes through the accessor stored in its record, and a missing name or accessor raises
 * EPropertyError. The rest converts enumerations, sets and colours to and from text.
 */
#include "rtl/TypInfo.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>

namespace vx {

namespace {

// Folds only ASCII letters, so the result does not depend on the locale and bytes of multi-byte
// characters pass through unchanged. Registry keys are built with it, so lookups must use it too.
std::string Upper(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// byName and identMaps hold plain pointers; the records belong to owned, except those of classes,
// which TClassInfo keeps itself. Nothing is removed from owned, so a pointer handed out by Store
// stays valid for the rest of the process.
struct TTypeRegistry {
    std::recursive_mutex lock;
    std::map<std::string, const TTypeInfo*> byName;
    std::vector<std::unique_ptr<TTypeInfo>> owned;
    std::map<const TTypeInfo*, std::vector<TIdentMapEntry>> identMaps;
    std::atomic<uint64_t> stamp{0};
};

TTypeRegistry& Types();

// Callers must hold the lock, apart from AddBuiltins, which runs before the registry is visible to
// other threads. A second type of the same name takes over the byName entry, while the earlier
// record stays in owned and pointers to it remain usable.
const TTypeInfo* Store(TTypeRegistry& r, std::unique_ptr<TTypeInfo> info)
{
    // The raw pointer has to be taken before the move, which leaves info empty.
    const TTypeInfo* p = info.get();
    r.owned.push_back(std::move(info));
    r.byName[Upper(p->Name)] = p;
    // Raised after the maps are updated, with release order, so a thread that reads the new stamp
    // in TypeRegistryStamp also sees the finished record.
    r.stamp.fetch_add(1, std::memory_order_release);
    return p;
}

std::unique_ptr<TTypeInfo> Ordinal(TTypeKind kind, const char* name, TOrdType ot, int64_t lo, int64_t hi)
{
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = kind;
    t->Name = name;
    t->OrdType = ot;
    t->MinValue = lo;
    t->MaxValue = hi;
    return t;
}

std::unique_ptr<TTypeInfo> Float(const char* name, TFloatType ft)
{
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = tkFloat;
    t->Name = name;
    t->FloatType = ft;
    return t;
}

std::unique_ptr<TTypeInfo> Plain(TTypeKind kind, const char* name)
{
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = kind;
    t->Name = name;
    return t;
}

// Runs inside the initializer of the static in Types(), so it must work on r directly. Calling
// RegisterTypeInfo or FindTypeInfo from here would re-enter that unfinished initialization.
void AddBuiltins(TTypeRegistry& r)
{
    Store(r, Ordinal(tkInteger, "ShortInt", otSByte, -128, 127));
    Store(r, Ordinal(tkInteger, "Byte", otUByte, 0, 255));
    Store(r, Ordinal(tkInteger, "SmallInt", otSWord, -32768, 32767));
    Store(r, Ordinal(tkInteger, "Word", otUWord, 0, 65535));
    Store(r, Ordinal(tkInteger, "Integer", otSLong, INT32_MIN, INT32_MAX));
    Store(r, Ordinal(tkInteger, "Cardinal", otULong, 0, UINT32_MAX));
    Store(r, Ordinal(tkInt64, "Int64", otSLong, INT64_MIN, INT64_MAX));
    Store(r, Ordinal(tkChar, "Char", otUByte, 0, 255));
    Store(r, Ordinal(tkWChar, "WideChar", otUWord, 0, 65535));
    auto boolean = Ordinal(tkEnumeration, "Boolean", otUByte, 0, 1);
    boolean->EnumNames = {"False", "True"};
    // The type is its own base, so name lookups that go through BaseType end at this record.
    // Moving the unique_ptr afterwards does not move the object, so the self-pointer stays right.
    boolean->BaseType = boolean.get();
    Store(r, std::move(boolean));
    Store(r, Float("Single", ftSingle));
    Store(r, Float("Double", ftDouble));
    Store(r, Float("Extended", ftExtended));
    Store(r, Float("Comp", ftComp));
    Store(r, Float("Currency", ftCurr));
    Store(r, Float("TDateTime", ftDouble));
    Store(r, Plain(tkString, "ShortString"));
    Store(r, Plain(tkLString, "string"));
    Store(r, Plain(tkWString, "WideString"));
    // Each string alias gets its own record rather than sharing the one of "string", so a property
    // can carry the more specific type name while its kind stays tkLString.
    Store(r, Plain(tkLString, "TFileName"));
    Store(r, Plain(tkLString, "TComponentName"));
    Store(r, Plain(tkLString, "TCaption"));
    Store(r, Plain(tkVariant, "Variant"));
    Store(r, Plain(tkMethod, "TMethod"));
    Store(r, Plain(tkUnknown, "Pointer"));
    const TTypeInfo* color = Store(r, Ordinal(tkInteger, "TColor", otSLong, INT32_MIN, INT32_MAX));
    Store(r, Ordinal(tkInteger, "TColor32", otULong, 0, UINT32_MAX));
    // This stores a copy of the colour table. A later RegisterIntegerConsts for TColor therefore
    // changes what FindIdentMap returns, but not what ColorToIdent and IdentToColor use.
    r.identMaps[color] = ColorIdentMap();
}

TTypeRegistry& Types()
{
    // Built on the first call, which C++ runs in one thread while others wait, so types can be
    // registered from static initializers in any order. The object is never deleted, so it can
    // still be used while other statics are being destroyed.
    static TTypeRegistry* registry = [] {
        auto* r = new TTypeRegistry;
        AddBuiltins(*r);
        return r;
    }();
    return *registry;
}

} // namespace

// Takes ownership of info, which must not be null because Store reads its name. The returned
// pointer serves as the identity of the type, for instance as the key of its identifier map.
const TTypeInfo* RegisterTypeInfo(std::unique_ptr<TTypeInfo> info)
{
    auto& r = Types();
    std::lock_guard guard(r.lock);
    return Store(r, std::move(info));
}

// Case does not matter, and an unknown name gives null. A class is found here only once its
// TClassInfo::TypeInfo has run, as that call enters the name.
const TTypeInfo* FindTypeInfo(const std::string& name)
{
    auto& r = Types();
    std::lock_guard guard(r.lock);
    auto it = r.byName.find(Upper(name));
    return it == r.byName.end() ? nullptr : it->second;
}

// Reads without the lock. The value grows by one with each stored type, so an unchanged stamp
// means that Store has added or replaced no name in between.
uint64_t TypeRegistryStamp()
{
    return Types().stamp.load(std::memory_order_acquire);
}

// Looks the name up on each call instead of keeping the pointer, so a type registered later under
// the same name would be returned here.
const TTypeInfo* TypeInfoInteger()
{
    return FindTypeInfo("Integer");
}

const TTypeInfo* TypeInfoBoolean()
{
    return FindTypeInfo("Boolean");
}

const TTypeInfo* TypeInfoString()
{
    return FindTypeInfo("string");
}

// Ordinals run from 0 in list order: three names give the range 0 to 2 in a byte. Up to 256 names
// fit a byte, since the highest ordinal is then 255; a 257th needs ordinal 256 and so a word.
const TTypeInfo* MakeEnumTypeInfo(const char* name, std::initializer_list<const char*> names)
{
    auto t = Ordinal(tkEnumeration, name, names.size() <= 256 ? otUByte : otUWord, 0,
                     static_cast<int64_t>(names.size()) - 1);
    for (const char* n : names)
        t->EnumNames.emplace_back(n);
    t->BaseType = t.get();
    return RegisterTypeInfo(std::move(t));
}

const TTypeInfo* MakeRecordTypeInfo(const char* name, int64_t size)
{
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = tkRecord;
    t->Name = name;
    t->Size = size;
    return RegisterTypeInfo(std::move(t));
}

const TTypeInfo* MakeInterfaceTypeInfo(const char* name)
{
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = tkInterface;
    t->Name = name;
    t->Size = sizeof(void*);
    return RegisterTypeInfo(std::move(t));
}

// The limit of 32 matches SetToString and StringToSet, which handle bits 0 to 31. MaxValue is the
// highest ordinal, not a count: 7 still fits a byte, 8 needs a word and 16 needs 32 bits. The zero
// bounds passed to Ordinal are placeholders, as the valid elements come from CompType.
const TTypeInfo* MakeSetTypeInfo(const char* name, const TTypeInfo* elementType)
{
    Assert(elementType != nullptr && elementType->MaxValue < 32, "A published set has at most 32 elements");
    // A set takes one bit per element: a byte up to 8 elements, a word up to 16, else 32 bits.
    const TOrdType size = elementType->MaxValue < 8 ? otUByte : elementType->MaxValue < 16 ? otUWord : otULong;
    auto t = Ordinal(tkSet, name, size, 0, 0);
    t->CompType = elementType;
    return RegisterTypeInfo(std::move(t));
}

// Replaces the whole list for the type instead of adding to it. The key is the pointer, so two
// types of equal name have separate lists.
void RegisterIntegerConsts(const TTypeInfo* intType, std::vector<TIdentMapEntry> map)
{
    auto& r = Types();
    std::lock_guard guard(r.lock);
    r.identMaps[intType] = std::move(map);
}

// The pointer is used after the lock is released. Its address stays good because std::map does not
// move its nodes and no entry is erased, but registering the type again replaces the contents
// behind it.
const std::vector<TIdentMapEntry>* FindIdentMap(const TTypeInfo* intType)
{
    auto& r = Types();
    std::lock_guard guard(r.lock);
    auto it = r.identMaps.find(intType);
    return it == r.identMaps.end() ? nullptr : &it->second;
}

// On failure value keeps what it held, so callers must test the result or set a fallback
// beforehand. The first matching entry wins.
bool IdentToInt(const std::string& ident, int32_t& value, const std::vector<TIdentMapEntry>& map)
{
    for (const auto& e : map)
        if (SameIdent(e.Name, ident)) {
            value = e.Value;
            return true;
        }
    return false;
}

// If several names share a value, the one listed first is returned, so the order of the map
// decides which name gets written out. On failure ident is left alone.
bool IntToIdent(int32_t value, std::string& ident, const std::vector<TIdentMapEntry>& map)
{
    for (const auto& e : map)
        if (e.Value == value) {
            ident = e.Name;
            return true;
        }
    return false;
}

namespace detail {

const TTypeInfo* BuiltinTypeInfo(const char* name)
{
    const TTypeInfo* t = FindTypeInfo(name);
    Assert(t != nullptr, std::string("Unknown built-in type ") + name);
    return t;
}

// Works on the text of a signature. For "void(TObject* Sender, std::map<int, int> Items)" it
// returns "Sender" and "Items". A parameter written without a name yields the last word of its
// type instead, so "void(int)" gives "int".
std::vector<std::string> ParamNamesOf(const char* declaration)
{
    // The declaration is "R(T1 Name1, T2 Name2)": take the last identifier of each top-level parameter.
    std::string d = declaration;
    std::vector<std::string> names;
    size_t open = d.find('(');
    size_t close = d.rfind(')');
    // Covers text without parentheses as well as "()", where close is open + 1; both mean no
    // parameters. Without this, the flush after the loop would add one empty name.
    if (open == std::string::npos || close == std::string::npos || close <= open + 1)
        return names;
    std::string list = d.substr(open + 1, close - open - 1);
    int depth = 0;
    std::string current;
    // Walks back from the end of the parameter over anything that cannot belong to an identifier,
    // then over the identifier itself. The casts to unsigned char are needed because isalnum is
    // undefined for negative char values.
    auto flush = [&] {
        size_t end = current.size();
        while (end > 0 && !(std::isalnum(static_cast<unsigned char>(current[end - 1])) || current[end - 1] == '_'))
            --end;
        size_t begin = end;
        while (begin > 0 && (std::isalnum(static_cast<unsigned char>(current[begin - 1])) || current[begin - 1] == '_'))
            --begin;
        names.push_back(current.substr(begin, end - begin));
        current.clear();
    };
    for (char c : list) {
        if (c == '<' || c == '(')
            ++depth;
        else if (c == '>' || c == ')')
            --depth;
        // A comma inside angle brackets or parentheses belongs to the parameter's type, so only
        // one at depth 0 ends a parameter.
        if (c == ',' && depth == 0)
            flush();
        else
            current += c;
    }
    // No comma follows the last parameter, so it has to be flushed here.
    flush();
    return names;
}

// The types in params arrive without names; these are taken from the declaration text and matched
// by position. If the text yields fewer names than there are parameters, the remaining ones get an
// empty name. A null result marks a procedure, and otherwise only the name of the result type is
// kept.
const TTypeInfo* MakeMethodTypeInfo(const char* name, const char* declaration, std::vector<TParamInfo> params,
                                    const TTypeInfo* result, void (*call)(const TMethod&, TMethodArgs&))
{
    auto t = Plain(tkMethod, name);
    std::vector<std::string> names = ParamNamesOf(declaration);
    for (size_t i = 0; i < params.size(); ++i)
        params[i].Name = i < names.size() ? names[i] : std::string();
    t->Params = std::move(params);
    t->MethodKind = result != nullptr ? mkFunction : mkProcedure;
    t->ResultType = result != nullptr ? result->Name : std::string();
    t->CallWithSlots = call;
    return RegisterTypeInfo(std::move(t));
}

} // namespace detail

// ---- Class tables ----

const TClassPublished& TClassInfo::Published() const
{
    std::call_once(publishedOnce_, [this] {
        auto table = std::make_unique<TClassPublished>();
        if (parent_ != nullptr) {
            const TClassPublished& inherited = parent_->Published();
            // These are copies of pointers: inherited property records stay owned by the table of
            // the class that added them. Copying first lets the publish function below replace
            // inherited entries.
            table->Props = inherited.Props;
            table->Methods = inherited.Methods;
        }
        if (publish_ != nullptr) {
            TPublisher publisher(this, *table);
            publish_(publisher);
        }
        // Assigned last, so an exception from the publish function leaves published_ untouched.
        // call_once then counts as not done, and the next call starts again with a fresh table.
        published_ = std::move(table);
    });
    return *published_;
}

const TTypeInfo* TClassInfo::TypeInfo() const
{
    std::call_once(typeInfoOnce_, [this] {
        auto t = std::make_unique<TTypeInfo>();
        t->Kind = tkClass;
        t->Name = name_;
        t->ClassType = this;
        // The record belongs to the class and not to the registry, which only gets a plain pointer
        // to it. The class info must therefore live as long as anyone may look up its name.
        typeInfo_ = std::move(t);
        auto& r = Types();
        std::lock_guard guard(r.lock);
        // Unlike Store, emplace keeps an existing entry, so a type already registered under this
        // name continues to be the one found.
        r.byName.emplace(Upper(name_), typeInfo_.get());
    });
    return typeInfo_.get();
}

// Adds a property, or redeclares an inherited one. With inherited properties Left and Tag, adding
// Tag again leaves two entries, Left and the new Tag in its old position. Only this class's list
// changes; the parent still points at its own record. The returned reference stays valid as Own
// grows, because Own holds pointers to the records.
TPropInfo& TPublisher::Add(const char* name, const TTypeInfo* type)
{
    auto p = std::make_unique<TPropInfo>();
    p->Name = name;
    p->PropType = type;
    p->Owner = owner_;
    TPropInfo* raw = p.get();
    table_.Own.push_back(std::move(p));
    auto it = std::find_if(table_.Props.begin(), table_.Props.end(),
                           [&](const TPropInfo* q) { return SameIdent(q->Name, raw->Name); });
    if (it != table_.Props.end())
        *it = raw;
    else
        table_.Props.push_back(raw);
    return *raw;
}

// Gives the property a more specific type while its accessors stay as they are, so the new type
// must be of a kind those accessors can serve. An Integer property may become a TColor, for
// example, but not a string.
TPropBuilder& TPropBuilder::Type(const char* typeName)
{
    const TTypeInfo* t = FindTypeInfo(typeName);
    Assert(t != nullptr, std::string("Unknown type ") + typeName);
    auto family = [](TTypeKind k) {
        switch (k) {
        case tkInteger:
        case tkChar:
        case tkEnumeration:
        case tkWChar:
        case tkSet:
            return 1;
        case tkString:
        case tkLString:
        case tkWString:
            return 2;
        default:
            // Any other kind fits only itself. The offset of 10 keeps these numbers clear of the
            // families 1 and 2 above.
            return static_cast<int>(k) + 10;
        }
    };
    Assert(family(t->Kind) == family(info_.PropType->Kind), std::string("Type ") + typeName + " does not fit");
    info_.PropType = t;
    return *this;
}

const TMethodCode* TObject::MethodAddress(const std::string& name) const
{
    for (const auto& m : ClassType()->Published().Methods)
        if (SameIdent(m.Name, name))
            return m.Code;
    return nullptr;
}

std::string TObject::MethodName(const TMethodCode* code) const
{
    // Without this check, a null code could match a table entry that has no code and return its
    // name.
    if (code == nullptr)
        return {};
    for (const auto& m : ClassType()->Published().Methods)
        if (m.Code == code)
            return m.Name;
    return {};
}

// ---- Access by name ----

const TPropInfo* GetPropInfo(TClass aClass, const std::string& name)
{
    if (aClass == nullptr)
        return nullptr;
    // No walk up the parents is needed, as the published list already includes the inherited
    // properties.
    for (const TPropInfo* p : aClass->Published().Props)
        if (SameIdent(p->Name, name))
            return p;
    return nullptr;
}

const TPropInfo* GetPropInfo(const TObject* obj, const std::string& name)
{
    return obj == nullptr ? nullptr : GetPropInfo(obj->ClassType(), name);
}

// Returns a copy, so callers may reorder or filter it. Unsorted, inherited properties come first
// and redeclared ones keep their inherited position. aClass must not be null here, unlike in
// GetPropInfo.
std::vector<const TPropInfo*> GetPropList(TClass aClass, bool sorted)
{
    std::vector<const TPropInfo*> list = aClass->Published().Props;
    if (sorted)
        std::stable_sort(list.begin(), list.end(),
                         [](const TPropInfo* a, const TPropInfo* b) { return Upper(a->Name) < Upper(b->Name); });
    return list;
}

namespace {

// Turns a failed lookup into an exception, so the by-name functions can use the result unchecked.
// A null obj ends here too, with the same message, because GetPropInfo returns null for it.
const TPropInfo* Need(const TObject* obj, const std::string& name)
{
    const TPropInfo* p = GetPropInfo(obj, name);
    if (p == nullptr)
        throw EPropertyError("Property " + name + " does not exist");
    return p;
}

// Reached when the accessor asked for is empty, either because the property lacks that direction
// or because it is of another kind, such as a string read through GetOrdProp.
[[noreturn]] void NoAccess(const TPropInfo* prop)
{
    throw EPropertyError("Property " + prop->Name + " cannot be accessed this way");
}

} // namespace

bool IsPublishedProp(const TObject* obj, const std::string& name)
{
    return GetPropInfo(obj, name) != nullptr;
}

TTypeKind PropType(const TObject* obj, const std::string& name)
{
    return Need(obj, name)->PropType->Kind;
}

// A StoredProc, where present, decides per object and takes precedence over the fixed StoredConst.
bool IsStoredProp(TObject* obj, const TPropInfo* prop)
{
    return prop->StoredProc ? prop->StoredProc(obj) : prop->StoredConst;
}

// The first getter that is set determines the comparison. Only ordinals have a declared default;
// the other kinds count as default when zero, empty, null or unassigned. A property without any
// getter reports true, as there is no value that could differ.
bool IsDefaultPropValue(TObject* obj, const TPropInfo* prop)
{
    const TPropAccess& a = prop->Access;
    // An ordinal without a declared default is never at its default, not even when it is 0.
    if (a.GetOrd)
        return prop->Default.has_value() && a.GetOrd(obj) == *prop->Default;
    if (a.GetFloat)
        return a.GetFloat(obj) == 0;
    if (a.GetStr)
        return a.GetStr(obj).empty();
    if (a.GetObj)
        return a.GetObj(obj) == nullptr;
    if (a.GetMethod)
        return !a.GetMethod(obj).Assigned();
    if (a.GetVariant)
        return VarIsEmpty(VarDeref(a.GetVariant(obj)));
    return true;
}

// A type with a BaseType uses that type's names, and value indexes the base list directly. Values
// outside the list give an empty string instead of an error.
std::string GetEnumName(const TTypeInfo* type, int64_t value)
{
    const TTypeInfo* base = type->BaseType != nullptr ? type->BaseType : type;
    if (value < 0 || value >= static_cast<int64_t>(base->EnumNames.size()))
        return {};
    return base->EnumNames[static_cast<size_t>(value)];
}

// Returns the position in the name list, or -1 if the name is unknown, so callers have to check
// before using the result as a value.
int GetEnumValue(const TTypeInfo* type, const std::string& name)
{
    const TTypeInfo* base = type->BaseType != nullptr ? type->BaseType : type;
    for (size_t i = 0; i < base->EnumNames.size(); ++i)
        if (SameIdent(base->EnumNames[i], name))
            return static_cast<int>(i);
    return -1;
}

// Bit i stands for element i, and elements come out in ascending order. For an enumeration a, b, c
// the value 5 has bits 0 and 2 set and gives "[a,c]". Elements that are not enumerated are written
// as numbers. Bits from 32 upward are ignored.
std::string SetToString(const TTypeInfo* setType, int64_t value, bool brackets)
{
    std::string r;
    const TTypeInfo* comp = setType->CompType;
    for (int i = 0; i < 32; ++i) {
        if ((static_cast<uint64_t>(value) >> i & 1) == 0)
            continue;
        if (!r.empty())
            r += ',';
        r += comp != nullptr && comp->Kind == tkEnumeration ? GetEnumName(comp, i) : std::to_string(i);
    }
    return brackets ? "[" + r + "]" : r;
}

// Reverses SetToString for enumerated elements: with a, b, c, the text "[a, c]" gives 1 | 4 = 5.
// Brackets and blanks are optional, repeated names have no further effect, and empty items are
// skipped, so "" and "[]" both give 0. setType must have a CompType, since the names are looked up
// in it.
int64_t StringToSet(const TTypeInfo* setType, const std::string& value)
{
    std::string s = value;
    auto trim = [](std::string t) {
        size_t b = t.find_first_not_of(" \t");
        size_t e = t.find_last_not_of(" \t");
        return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    };
    s = trim(s);
    if (!s.empty() && s.front() == '[')
        s.erase(0, 1);
    if (!s.empty() && s.back() == ']')
        s.pop_back();
    int64_t result = 0;
    size_t start = 0;
    // start may equal the size after a trailing comma. substr allows that position and returns an
    // empty item, which is skipped.
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        std::string item = trim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!item.empty()) {
            int v = GetEnumValue(setType->CompType, item);
            if (v < 0 || v >= 32)
                throw EPropertyConvertError("Invalid property element: " + item);
            result |= int64_t(1) << v;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return result;
}

// Serves the properties whose accessor works on ordinals, including enumerations and sets, which
// the functions below convert to text. As with the other accessors taking a TPropInfo, obj is
// handed on unchecked and must be of a class that has the property.
int64_t GetOrdProp(TObject* obj, const TPropInfo* prop)
{
    if (!prop->Access.GetOrd)
        NoAccess(prop);
    return prop->Access.GetOrd(obj);
}

void SetOrdProp(TObject* obj, const TPropInfo* prop, int64_t value)
{
    if (!prop->Access.SetOrd)
        NoAccess(prop);
    prop->Access.SetOrd(obj, value);
}

long double GetFloatProp(TObject* obj, const TPropInfo* prop)
{
    if (!prop->Access.GetFloat)
        NoAccess(prop);
    return prop->Access.GetFloat(obj);
}

void SetFloatProp(TObject* obj, const TPropInfo* prop, long double value)
{
    if (!prop->Access.SetFloat)
        NoAccess(prop);
    prop->Access.SetFloat(obj, value);
}

std::string GetStrProp(TObject* obj, const TPropInfo* prop)
{
    if (!prop->Access.GetStr)
        NoAccess(prop);
    return prop->Access.GetStr(obj);
}

void SetStrProp(TObject* obj, const TPropInfo* prop, const std::string& value)
{
    if (!prop->Access.SetStr)
        NoAccess(prop);
    prop->Access.SetStr(obj, value);
}

TObject* GetObjectProp(TObject* obj, const TPropInfo* prop)
{
    if (!prop->Access.GetObj)
        NoAccess(prop);
    return prop->Access.GetObj(obj);
}

void SetObjectProp(TObject* obj, const TPropInfo* prop, TObject* value)
{
    if (!prop->Access.SetObj)
        NoAccess(prop);
    prop->Access.SetObj(obj, value);
}

TMethod GetMethodProp(TObject* obj, const TPropInfo* prop)
{
    if (!prop->Access.GetMethod)
        NoAccess(prop);
    return prop->Access.GetMethod(obj);
}

void SetMethodProp(TObject* obj, const TPropInfo* prop, const TMethod& value)
{
    if (!prop->Access.SetMethod)
        NoAccess(prop);
    prop->Access.SetMethod(obj, value);
}

Variant GetVariantProp(TObject* obj, const TPropInfo* prop)
{
    if (!prop->Access.GetVariant)
        NoAccess(prop);
    return prop->Access.GetVariant(obj);
}

void SetVariantProp(TObject* obj, const TPropInfo* prop, const Variant& value)
{
    if (!prop->Access.SetVariant)
        NoAccess(prop);
    prop->Access.SetVariant(obj, value);
}

int64_t GetOrdProp(TObject* obj, const std::string& name)
{
    return GetOrdProp(obj, Need(obj, name));
}

void SetOrdProp(TObject* obj, const std::string& name, int64_t value)
{
    SetOrdProp(obj, Need(obj, name), value);
}

std::string GetEnumProp(TObject* obj, const std::string& name)
{
    const TPropInfo* p = Need(obj, name);
    return GetEnumName(p->PropType, GetOrdProp(obj, p));
}

// The name is resolved before anything is written, so an unknown one raises EPropertyConvertError
// and leaves the property as it was.
void SetEnumProp(TObject* obj, const std::string& name, const std::string& value)
{
    const TPropInfo* p = Need(obj, name);
    int v = GetEnumValue(p->PropType, value);
    if (v < 0)
        throw EPropertyConvertError("Invalid enumeration name: " + value);
    SetOrdProp(obj, p, v);
}

std::string GetSetProp(TObject* obj, const std::string& name, bool brackets)
{
    const TPropInfo* p = Need(obj, name);
    return SetToString(p->PropType, GetOrdProp(obj, p), brackets);
}

void SetSetProp(TObject* obj, const std::string& name, const std::string& value)
{
    const TPropInfo* p = Need(obj, name);
    // StringToSet runs before the setter, so a single bad element rejects the whole text and no
    // partial set is stored.
    SetOrdProp(obj, p, StringToSet(p->PropType, value));
}

// Uses the same path as GetOrdProp, whose accessor already returns 64 bits.
int64_t GetInt64Prop(TObject* obj, const std::string& name)
{
    return GetOrdProp(obj, Need(obj, name));
}

void SetInt64Prop(TObject* obj, const std::string& name, int64_t value)
{
    SetOrdProp(obj, Need(obj, name), value);
}

long double GetFloatProp(TObject* obj, const std::string& name)
{
    return GetFloatProp(obj, Need(obj, name));
}

void SetFloatProp(TObject* obj, const std::string& name, long double value)
{
    SetFloatProp(obj, Need(obj, name), value);
}

std::string GetStrProp(TObject* obj, const std::string& name)
{
    return GetStrProp(obj, Need(obj, name));
}

void SetStrProp(TObject* obj, const std::string& name, const std::string& value)
{
    SetStrProp(obj, Need(obj, name), value);
}

TObject* GetObjectProp(TObject* obj, const std::string& name)
{
    return GetObjectProp(obj, Need(obj, name));
}

void SetObjectProp(TObject* obj, const std::string& name, TObject* value)
{
    SetObjectProp(obj, Need(obj, name), value);
}

TMethod GetMethodProp(TObject* obj, const std::string& name)
{
    return GetMethodProp(obj, Need(obj, name));
}

void SetMethodProp(TObject* obj, const std::string& name, const TMethod& value)
{
    SetMethodProp(obj, Need(obj, name), value);
}

Variant GetVariantProp(TObject* obj, const std::string& name)
{
    return GetVariantProp(obj, Need(obj, name));
}

void SetVariantProp(TObject* obj, const std::string& name, const Variant& value)
{
    SetVariantProp(obj, Need(obj, name), value);
}

// ---- Colours ----

namespace {

// GetSysColor of the default scheme, as $RRGGBB, by system colour index.
constexpr uint32_t SystemSchemeRGB[31] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0,
};

} // namespace

// Colours of 0 and above are returned unchanged. A negative one has its top bit set and names a
// system colour by its low byte; an index past the table gives 0, which is black.
int32_t ColorToRGB(TColor color)
{
    if (color >= 0)
        return color;
    uint32_t index = static_cast<uint32_t>(color) & 0xFF;
    if (index >= std::size(SystemSchemeRGB))
        return 0;
    uint32_t rgb = SystemSchemeRGB[index];
    // Swaps red and blue, because the table is $RRGGBB and a colour value has red in the lowest
    // byte. Index 2 holds 0x99B4D1 and becomes 0xD1B499.
    return static_cast<int32_t>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

// The list is a function-local static, so it is ready whenever it is first asked for, even while
// the registry is being built during static initialization. IntToIdent takes the first match, so
// of two names with equal value the one higher up is written out.
const std::vector<TIdentMapEntry>& ColorIdentMap()
{
    static const std::vector<TIdentMapEntry> map = {
        {clBlack, "clBlack"},
        {clMaroon, "clMaroon"},
        {clGreen, "clGreen"},
        {clOlive, "clOlive"},
        {clNavy, "clNavy"},
        {clPurple, "clPurple"},
        {clTeal, "clTeal"},
        {clGray, "clGray"},
        {clSilver, "clSilver"},
        {clRed, "clRed"},
        {clLime, "clLime"},
        {clYellow, "clYellow"},
        {clBlue, "clBlue"},
        {clFuchsia, "clFuchsia"},
        {clAqua, "clAqua"},
        {clWhite, "clWhite"},
        {clMoneyGreen, "clMoneyGreen"},
        {clSkyBlue, "clSkyBlue"},
        {clCream, "clCream"},
        {clMedGray, "clMedGray"},
        {clActiveBorder, "clActiveBorder"},
        {clActiveCaption, "clActiveCaption"},
        {clAppWorkSpace, "clAppWorkSpace"},
        {clBackground, "clBackground"},
        {clBtnFace, "clBtnFace"},
        {clBtnHighlight, "clBtnHighlight"},
        {clBtnShadow, "clBtnShadow"},
        {clBtnText, "clBtnText"},
        {clCaptionText, "clCaptionText"},
        {clDefault, "clDefault"},
        {clGradientActiveCaption, "clGradientActiveCaption"},
        {clGradientInactiveCaption, "clGradientInactiveCaption"},
        {clGrayText, "clGrayText"},
        {clHighlight, "clHighlight"},
        {clHighlightText, "clHighlightText"},
        {clHotLight, "clHotLight"},
        {clInactiveBorder, "clInactiveBorder"},
        {clInactiveCaption, "clInactiveCaption"},
        {clInactiveCaptionText, "clInactiveCaptionText"},
        {clInfoBk, "clInfoBk"},
        {clInfoText, "clInfoText"},
        {clMenu, "clMenu"},
        {clMenuBar, "clMenuBar"},
        {clMenuHighlight, "clMenuHighlight"},
        {clMenuText, "clMenuText"},
        {clNone, "clNone"},
        {clScrollBar, "clScrollBar"},
        {cl3DDkShadow, "cl3DDkShadow"},
        {cl3DLight, "cl3DLight"},
        {clWindow, "clWindow"},
        {clWindowFrame, "clWindowFrame"},
        {clWindowText, "clWindowText"},
    };
    return map;
}

// Compares the value exactly as given: a system colour is found by its own name and is not first
// resolved through ColorToRGB. When it returns false, ident is unchanged and the caller has to
// write the number itself.
bool ColorToIdent(int32_t color, std::string& ident)
{
    return IntToIdent(color, ident, ColorIdentMap());
}

bool IdentToColor(const std::string& ident, int32_t& color)
{
    return IdentToInt(ident, color, ColorIdentMap());
}

} // namespace vx
