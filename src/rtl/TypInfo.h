// Published type information: type kinds and data, property tables, and access to properties by name.
//
// One registry serves component streaming, the object inspector and the script bindings. A class publishes
// its properties and methods in `static void Publish(TPublisher& p)`, in declaration order:
//
//     void TMyThing::Publish(TPublisher& p)
//     {
//         p.Property("Width", &TMyThing::GetWidth, &TMyThing::SetWidth).Default(100);
//         p.Property("Color", &TMyThing::FColor).Type("TColor").Default(clWhite);
//         p.Property("OnChange", &TMyThing::FOnChange);
//         p.Method<&TMyThing::DoClick>("DoClick");
//     }
//
// An enumeration gets its names with VX_ENUM_TYPE(TMyEnum, "meOne", "meTwo") beside its declaration, a
// published set type with VX_SET_TYPE(TMySet, TMyEnum) after `using TMySet = TSet<TMyEnum>;`, an event type
// with VX_EVENT_TYPE(TMyEvent, void(TObject* Sender, bool& Handled)).
#pragma once

#include "rtl/SysUtils.h"
#include "rtl/SystemObject.h"
#include "rtl/Variants.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

VX_DECLARE_EXCEPTION(EPropertyError, Exception, "")
VX_DECLARE_EXCEPTION(EPropertyConvertError, Exception, "")

enum TTypeKind : uint8_t {
    tkUnknown,
    tkInteger,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkString,
    tkSet,
    tkClass,
    tkMethod,
    tkWChar,
    tkLString,
    tkWString,
    tkVariant,
    tkArray,
    tkRecord,
    tkInterface,
    tkInt64,
    tkDynArray,
};
enum TOrdType : uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum TFloatType : uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };
enum TMethodKind : uint8_t {
    mkProcedure,
    mkFunction,
    mkConstructor,
    mkDestructor,
    mkClassProcedure,
    mkClassFunction,
    mkClassConstructor,
    mkOperatorOverload,
    mkSafeProcedure,
    mkSafeFunction,
};
// Bits of TParamInfo::Flags.
enum TParamFlag : uint8_t { pfVar = 1, pfConst = 2, pfArray = 4, pfAddress = 8, pfReference = 16, pfOut = 32 };

struct TTypeInfo;

struct TParamInfo {
    uint8_t Flags = 0;
    std::string Name;
    std::string TypeName;
};

struct TManagedField {
    const TTypeInfo* Type = nullptr;
    int64_t Offset = 0;
};

struct TIdentMapEntry {
    int32_t Value;
    std::string Name;
};

// A type description. Which fields matter depends on Kind.
struct TTypeInfo {
    TTypeKind Kind = tkUnknown;
    std::string Name;
    // Ordinal kinds (integer, char, enumeration, set, wide char) and 64-bit integers.
    TOrdType OrdType = otSLong;
    int64_t MinValue = 0;
    int64_t MaxValue = 0;
    // Enumerations: the base type (the type itself unless it is a subrange) and the names of the base's values.
    const TTypeInfo* BaseType = nullptr;
    std::vector<std::string> EnumNames;
    TFloatType FloatType = ftDouble;
    // Short strings.
    int MaxLength = 255;
    // Sets: the element type.
    const TTypeInfo* CompType = nullptr;
    // Classes.
    TClass ClassType = nullptr;
    // Method types.
    TMethodKind MethodKind = mkProcedure;
    std::vector<TParamInfo> Params;
    std::string ResultType;
    // Calls a method value of this type with its arguments in slots.
    void (*CallWithSlots)(const TMethod& method, TMethodArgs& args) = nullptr;
    // Static arrays, records, dynamic arrays, interfaces.
    int64_t Size = 0;
    const TTypeInfo* ElType = nullptr;
    int64_t ElSize = 0;
    std::vector<TManagedField> ManagedFields;
    const TTypeInfo* IntfParent = nullptr;
    std::string Guid;
};

// ---- Type registry ----

// Registers a type under its name (the registry keeps it for the life of the program) and returns it.
const TTypeInfo* RegisterTypeInfo(std::unique_ptr<TTypeInfo> info);
// The type of that name (ignoring case), or nil. The built-in types are always there.
const TTypeInfo* FindTypeInfo(const std::string& name);
// Changes with every type registered, so that what FindTypeInfo answered holds as long as the stamp it was found under.
uint64_t TypeRegistryStamp();
// An enumeration type with these names, registered.
const TTypeInfo* MakeEnumTypeInfo(const char* name, std::initializer_list<const char*> names);
// A record type of that size, registered.
const TTypeInfo* MakeRecordTypeInfo(const char* name, int64_t size);
const TTypeInfo* MakeInterfaceTypeInfo(const char* name);
// A set type over an enumeration, registered.
const TTypeInfo* MakeSetTypeInfo(const char* name, const TTypeInfo* elementType);

// The built-in types by name.
const TTypeInfo* TypeInfoInteger();
const TTypeInfo* TypeInfoBoolean();
const TTypeInfo* TypeInfoString();

// Identifier maps of integer types: names that stand for values (streams write "clRed" for 255).
void RegisterIntegerConsts(const TTypeInfo* intType, std::vector<TIdentMapEntry> map);
const std::vector<TIdentMapEntry>* FindIdentMap(const TTypeInfo* intType);
bool IdentToInt(const std::string& ident, int32_t& value, const std::vector<TIdentMapEntry>& map);
bool IntToIdent(int32_t value, std::string& ident, const std::vector<TIdentMapEntry>& map);

// ---- Sets ----

// A published set of an enumeration with at most 32 elements, bit n standing for ordinal n.
template <class E> class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> elements)
    {
        for (E e : elements)
            bits_ |= Bit(e);
    }
    static constexpr TSet FromBits(uint32_t bits)
    {
        TSet s;
        s.bits_ = bits;
        return s;
    }
    constexpr uint32_t Bits() const { return bits_; }
    constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr TSet& Include(E e)
    {
        bits_ |= Bit(e);
        return *this;
    }
    constexpr TSet& Exclude(E e)
    {
        bits_ &= ~Bit(e);
        return *this;
    }
    friend constexpr TSet operator+(TSet a, TSet b) { return FromBits(a.bits_ | b.bits_); }
    friend constexpr TSet operator-(TSet a, TSet b) { return FromBits(a.bits_ & ~b.bits_); }
    friend constexpr TSet operator*(TSet a, TSet b) { return FromBits(a.bits_ & b.bits_); }
    friend constexpr bool operator==(TSet, TSet) = default;

private:
    static constexpr uint32_t Bit(E e) { return uint32_t(1) << static_cast<unsigned>(e); }
    uint32_t bits_ = 0;
};

// ---- Deduction of type information from C++ types ----

template <class T> const TTypeInfo* TypeInfoFor();

namespace detail {
const TTypeInfo* BuiltinTypeInfo(const char* name);
// Parameter names from a stringised C++ parameter list ("TObject* Sender, bool& Handled").
std::vector<std::string> ParamNamesOf(const char* declaration);
const TTypeInfo* MakeMethodTypeInfo(const char* name, const char* declaration, std::vector<TParamInfo> params,
                                    const TTypeInfo* result, void (*call)(const TMethod&, TMethodArgs&));

template <class T> struct TIsEvent : std::false_type {};
template <class R, class... A> struct TIsEvent<TEventOf<R(A...)>> : std::true_type {};

template <class Ev, class R, class... A> struct TEventTypeInfo {
    static void CallWithSlots(const TMethod& m, TMethodArgs& args)
    {
        if (!m.Assigned())
            return;
        if (m.Code->Generic)
            m.Code->Generic(m.Data, args);
        else
            m.Code->CallSlots(*m.Code, m.Data, args);
    }
    static const TTypeInfo* Build(const char* name, const char* declaration)
    {
        std::vector<TParamInfo> params;
        const TTypeInfo* types[] = {TypeInfoFor<Bare<A>>()..., nullptr};
        const bool var[] = {IsVarParam<A>..., false};
        const bool constRef[] = {(std::is_reference_v<A> && !IsVarParam<A>)..., false};
        for (size_t i = 0; i < sizeof...(A); ++i) {
            TParamInfo p;
            p.Flags = var[i] ? pfVar : constRef[i] ? pfConst : 0;
            p.TypeName = types[i] != nullptr ? types[i]->Name : std::string();
            params.push_back(std::move(p));
        }
        const TTypeInfo* result = nullptr;
        if constexpr (!std::is_void_v<R>)
            result = TypeInfoFor<Bare<R>>();
        return MakeMethodTypeInfo(name, declaration, std::move(params), result, &CallWithSlots);
    }
};
} // namespace detail

template <class T> const TTypeInfo* TypeInfoFor()
{
    if constexpr (std::is_same_v<T, bool>)
        return detail::BuiltinTypeInfo("Boolean");
    else if constexpr (std::is_same_v<T, char>)
        return detail::BuiltinTypeInfo("Char");
    else if constexpr (std::is_same_v<T, char16_t>)
        return detail::BuiltinTypeInfo("WideChar");
    else if constexpr (std::is_same_v<T, int8_t>)
        return detail::BuiltinTypeInfo("ShortInt");
    else if constexpr (std::is_same_v<T, uint8_t>)
        return detail::BuiltinTypeInfo("Byte");
    else if constexpr (std::is_same_v<T, int16_t>)
        return detail::BuiltinTypeInfo("SmallInt");
    else if constexpr (std::is_same_v<T, uint16_t>)
        return detail::BuiltinTypeInfo("Word");
    else if constexpr (std::is_same_v<T, int32_t>)
        return detail::BuiltinTypeInfo("Integer");
    else if constexpr (std::is_same_v<T, uint32_t>)
        return detail::BuiltinTypeInfo("Cardinal");
    else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>)
        return detail::BuiltinTypeInfo("Int64");
    else if constexpr (std::is_same_v<T, intptr_t> || std::is_same_v<T, long long>)
        return detail::BuiltinTypeInfo("Int64");
    else if constexpr (std::is_same_v<T, float>)
        return detail::BuiltinTypeInfo("Single");
    else if constexpr (std::is_same_v<T, double>)
        return detail::BuiltinTypeInfo("Double");
    else if constexpr (std::is_same_v<T, long double>)
        return detail::BuiltinTypeInfo("Extended");
    else if constexpr (std::is_same_v<T, std::string>)
        return detail::BuiltinTypeInfo("string");
    else if constexpr (std::is_same_v<T, std::u16string>)
        return detail::BuiltinTypeInfo("WideString");
    else if constexpr (std::is_same_v<T, Variant>)
        return detail::BuiltinTypeInfo("Variant");
    else if constexpr (std::is_enum_v<T>)
        return TypeInfoOfEnum(static_cast<T*>(nullptr));
    else if constexpr (requires { TypeInfoOfSet(static_cast<T*>(nullptr)); })
        return TypeInfoOfSet(static_cast<T*>(nullptr));
    else if constexpr (requires { TypeInfoOfRecord(static_cast<T*>(nullptr)); })
        return TypeInfoOfRecord(static_cast<T*>(nullptr));
    else if constexpr (std::is_pointer_v<T> &&
                       requires { TypeInfoOfInterface(static_cast<std::remove_pointer_t<T>*>(nullptr)); })
        return TypeInfoOfInterface(static_cast<std::remove_pointer_t<T>*>(nullptr));
    else if constexpr (requires { T::EventTypeInfo(); })
        return T::EventTypeInfo();
    else if constexpr (std::is_pointer_v<T> && requires { std::remove_pointer_t<T>::StaticClass(); })
        return std::remove_pointer_t<T>::StaticClass()->TypeInfo();
    else if constexpr (std::is_same_v<T, TMethod> || detail::TIsEvent<T>::value)
        return detail::BuiltinTypeInfo("TMethod");
    else if constexpr (std::is_pointer_v<T>)
        return detail::BuiltinTypeInfo("Pointer");
    else
        static_assert(sizeof(T) == 0, "no type information for this type");
}

#define VX_ENUM_TYPE(E, ...)                                                            \
    inline const ::vx::TTypeInfo* TypeInfoOfEnum(E*)                                    \
    {                                                                                   \
        static const ::vx::TTypeInfo* info = ::vx::MakeEnumTypeInfo(#E, {__VA_ARGS__}); \
        return info;                                                                    \
    }

// Declares a C++ interface type (a polymorphic class that objects implement beside TObject) that event
// parameters name; a parameter of type I* passes the interface pointer.
#define VX_INTERFACE_TYPE(I)                                                  \
    inline const ::vx::TTypeInfo* TypeInfoOfInterface(I*)                     \
    {                                                                         \
        static const ::vx::TTypeInfo* info = ::vx::MakeInterfaceTypeInfo(#I); \
        return info;                                                          \
    }

// Declares a record type that event parameters name.
#define VX_RECORD_TYPE(R)                                                             \
    inline const ::vx::TTypeInfo* TypeInfoOfRecord(R*)                                \
    {                                                                                 \
        static const ::vx::TTypeInfo* info = ::vx::MakeRecordTypeInfo(#R, sizeof(R)); \
        return info;                                                                  \
    }

#define VX_SET_TYPE(S, E)                                                                       \
    inline const ::vx::TTypeInfo* TypeInfoOfSet(S*)                                             \
    {                                                                                           \
        static const ::vx::TTypeInfo* info = ::vx::MakeSetTypeInfo(#S, ::vx::TypeInfoFor<E>()); \
        return info;                                                                            \
    }

// Declares an event type: a TEventOf of that signature with its own name and type information.
#define VX_EVENT_TYPE(Name, ...)                                                            \
    struct Name : ::vx::TEventOf<__VA_ARGS__> {                                             \
        using TEventOf::TEventOf;                                                           \
        static const ::vx::TTypeInfo* EventTypeInfo()                                       \
        {                                                                                   \
            static const ::vx::TTypeInfo* info =                                            \
                ::vx::detail::TEventBuilder<Name, __VA_ARGS__>::Build(#Name, #__VA_ARGS__); \
            return info;                                                                    \
        }                                                                                   \
    };

namespace detail {
template <class Ev, class Sig> struct TEventBuilder;
template <class Ev, class R, class... A> struct TEventBuilder<Ev, R(A...)> : TEventTypeInfo<Ev, R, A...> {};
} // namespace detail

VX_ENUM_TYPE(TMethodKind, "mkProcedure", "mkFunction", "mkConstructor", "mkDestructor", "mkClassProcedure",
             "mkClassFunction", "mkClassConstructor", "mkOperatorOverload", "mkSafeProcedure", "mkSafeFunction")

// The platform's basic event.
VX_EVENT_TYPE(TNotifyEvent, void(TObject* Sender))

// ---- Property data ----

struct TPropInfo;

// Type-erased access to one property; the members that match the property's kind are set.
struct TPropAccess {
    std::function<int64_t(TObject*)> GetOrd; // ordinals, sets (bits), Int64
    std::function<void(TObject*, int64_t)> SetOrd;
    std::function<long double(TObject*)> GetFloat;
    std::function<void(TObject*, long double)> SetFloat;
    std::function<std::string(TObject*)> GetStr; // UTF-8; wide strings are converted
    std::function<void(TObject*, const std::string&)> SetStr;
    std::function<TObject*(TObject*)> GetObj;
    std::function<void(TObject*, TObject*)> SetObj;
    std::function<TMethod(TObject*)> GetMethod;
    std::function<void(TObject*, const TMethod&)> SetMethod;
    std::function<Variant(TObject*)> GetVariant;
    std::function<void(TObject*, const Variant&)> SetVariant;
};

struct TPropInfo {
    std::string Name;
    const TTypeInfo* PropType = nullptr;
    // The class that published the property.
    TClass Owner = nullptr;
    std::optional<int32_t> Index;
    bool HasGetter = true;
    bool HasSetter = true;
    // Ordinals and sets only; no default ("nodefault") differs from 0.
    std::optional<int64_t> Default;
    // Stored: a constant, or a function of the instance when StoredProc is set.
    bool StoredConst = true;
    std::function<bool(TObject*)> StoredProc;
    TPropAccess Access;
};

struct TPublishedMethod {
    std::string Name;
    const TMethodCode* Code;
};

// The published table of a class: properties in declaration order, ancestors first.
struct TClassPublished {
    std::vector<const TPropInfo*> Props;
    std::vector<TPublishedMethod> Methods;
    std::vector<std::unique_ptr<TPropInfo>> Own;
};

// Chains options onto the property just published.
class TPropBuilder {
public:
    explicit TPropBuilder(TPropInfo& info) : info_(info) {}
    TPropBuilder& Default(int64_t value)
    {
        info_.Default = value;
        return *this;
    }
    TPropBuilder& NoDefault()
    {
        info_.Default.reset();
        return *this;
    }
    // A property scripts and the inspector may only write ("property P: T write SetP"): never read nor stored.
    TPropBuilder& WriteOnly()
    {
        info_.HasGetter = false;
        info_.StoredConst = false;
        info_.StoredProc = nullptr;
        return *this;
    }
    TPropBuilder& Stored(bool stored)
    {
        info_.StoredConst = stored;
        info_.StoredProc = nullptr;
        return *this;
    }
    template <class C> TPropBuilder& Stored(bool (C::*isStored)() const)
    {
        info_.StoredProc = [isStored](TObject* obj) { return (static_cast<C*>(obj)->*isStored)(); };
        return *this;
    }
    // Gives the property a named type of the same kind ("TColor", "TFileName", ...).
    TPropBuilder& Type(const char* typeName);
    TPropBuilder& Index(int32_t index)
    {
        info_.Index = index;
        return *this;
    }

private:
    TPropInfo& info_;
};

class TPublisher {
public:
    explicit TPublisher(TClass owner, TClassPublished& table) : owner_(owner), table_(table) {}

    // A property read through G and written through S: each a member function or a data member; S may be
    // nullptr for a read-only property.
    template <class G, class S> TPropBuilder Property(const char* name, G getter, S setter)
    {
        using C = typename TCallableTraits<G>::Class;
        using V = std::remove_cvref_t<decltype(detail::ReadThrough(getter, static_cast<C*>(nullptr)))>;
        TPropInfo& p = Add(name, TypeInfoFor<V>());
        p.HasSetter = !std::is_null_pointer_v<S>;
        auto get = [getter](C* obj) -> V { return detail::ReadThrough(getter, obj); };
        if constexpr (std::is_null_pointer_v<S>)
            Bind<C, V>(p.Access, get, nullptr);
        else
            Bind<C, V>(p.Access, get, [setter](C* obj, const V& v) { detail::WriteThrough(setter, obj, V(v)); });
        return TPropBuilder(p);
    }
    // A property of an index served by accessors that receive the index first: one getter and one setter serve
    // several properties ("property Left: Integer index 0 read GetCoord write SetCoord").
    template <class C, class V, class SV>
    TPropBuilder IndexedProperty(const char* name, int32_t index, V (C::*getter)(int32_t) const,
                                 void (C::*setter)(int32_t, SV))
    {
        TPropInfo& p = Add(name, TypeInfoFor<V>());
        p.Index = index;
        Bind<C, V>(
            p.Access, [getter, index](C* obj) -> V { return (obj->*getter)(index); },
            [setter, index](C* obj, const V& v) { (obj->*setter)(index, v); });
        return TPropBuilder(p);
    }
    // A property read and written directly through a data member.
    template <class G> TPropBuilder Property(const char* name, G field) { return Property(name, field, field); }

    // A published method: found by name for events in streams and by scripts.
    template <auto M> void Method(const char* name) { table_.Methods.push_back({name, MethodCodeOf<M>()}); }

private:
    TPropInfo& Add(const char* name, const TTypeInfo* type);

    // G: V(C*); S: void(C*, const V&), or nullptr for a read-only property.
    template <class C, class V, class G, class S> void Bind(TPropAccess& a, G getter, S setter)
    {
        auto self = [](TObject* obj) { return static_cast<C*>(obj); };
        constexpr bool canSet = !std::is_null_pointer_v<S>;
        if constexpr (std::is_same_v<V, bool> || std::is_integral_v<V> || std::is_enum_v<V> ||
                      std::is_same_v<V, char16_t>) {
            a.GetOrd = [=](TObject* o) { return static_cast<int64_t>(getter(self(o))); };
            if constexpr (canSet)
                a.SetOrd = [=](TObject* o, int64_t v) { setter(self(o), static_cast<V>(v)); };
        } else if constexpr (requires(V v) { v.Bits(); }) {
            a.GetOrd = [=](TObject* o) { return static_cast<int64_t>(getter(self(o)).Bits()); };
            if constexpr (canSet)
                a.SetOrd = [=](TObject* o, int64_t v) { setter(self(o), V::FromBits(static_cast<uint32_t>(v))); };
        } else if constexpr (std::is_floating_point_v<V>) {
            a.GetFloat = [=](TObject* o) { return static_cast<long double>(getter(self(o))); };
            if constexpr (canSet)
                a.SetFloat = [=](TObject* o, long double v) { setter(self(o), static_cast<V>(v)); };
        } else if constexpr (std::is_same_v<V, std::string>) {
            a.GetStr = [=](TObject* o) { return std::string(getter(self(o))); };
            if constexpr (canSet)
                a.SetStr = [=](TObject* o, const std::string& v) { setter(self(o), v); };
        } else if constexpr (std::is_same_v<V, std::u16string>) {
            a.GetStr = [=](TObject* o) { return UTF8Encode(getter(self(o))); };
            if constexpr (canSet)
                a.SetStr = [=](TObject* o, const std::string& v) { setter(self(o), UTF8Decode(v)); };
        } else if constexpr (std::is_pointer_v<V>) {
            a.GetObj = [=](TObject* o) -> TObject* { return getter(self(o)); };
            if constexpr (canSet)
                a.SetObj = [=](TObject* o, TObject* v) {
                    V typed = dynamic_cast<V>(v);
                    if (v != nullptr && typed == nullptr)
                        throw EPropertyError("Invalid property value");
                    setter(self(o), typed);
                };
        } else if constexpr (std::is_same_v<V, Variant>) {
            a.GetVariant = [=](TObject* o) -> Variant { return getter(self(o)); };
            if constexpr (canSet)
                a.SetVariant = [=](TObject* o, const Variant& v) { setter(self(o), v); };
        } else if constexpr (std::is_base_of_v<TMethod, V>) {
            a.GetMethod = [=](TObject* o) -> TMethod { return getter(self(o)); };
            if constexpr (canSet)
                a.SetMethod = [=](TObject* o, const TMethod& v) { setter(self(o), V(v)); };
        } else {
            static_assert(sizeof(V) == 0, "no published form for this type");
        }
    }

    TClass owner_;
    TClassPublished& table_;
};

// ---- Access by name ----

// The property's data, or nil.
const TPropInfo* GetPropInfo(TClass aClass, const std::string& name);
const TPropInfo* GetPropInfo(const TObject* obj, const std::string& name);
// All published properties, ancestors first; sorted by name when asked.
std::vector<const TPropInfo*> GetPropList(TClass aClass, bool sorted = false);
bool IsPublishedProp(const TObject* obj, const std::string& name);
TTypeKind PropType(const TObject* obj, const std::string& name);
bool IsStoredProp(TObject* obj, const TPropInfo* prop);
// True when the property holds its declared default (ordinals, sets), 0 (floats), empty (strings), nil, or
// Unassigned (Variants).
bool IsDefaultPropValue(TObject* obj, const TPropInfo* prop);

std::string GetEnumName(const TTypeInfo* type, int64_t value);
// The value of an enumeration name ignoring case, -1 when unknown.
int GetEnumValue(const TTypeInfo* type, const std::string& name);
// "a,b" or, with brackets, "[a,b]".
std::string SetToString(const TTypeInfo* setType, int64_t value, bool brackets = false);
int64_t StringToSet(const TTypeInfo* setType, const std::string& value);

// Raise EPropertyError "Property %s does not exist" for a missing property.
int64_t GetOrdProp(TObject* obj, const std::string& name);
void SetOrdProp(TObject* obj, const std::string& name, int64_t value);
std::string GetEnumProp(TObject* obj, const std::string& name);
void SetEnumProp(TObject* obj, const std::string& name, const std::string& value);
std::string GetSetProp(TObject* obj, const std::string& name, bool brackets = false);
void SetSetProp(TObject* obj, const std::string& name, const std::string& value);
int64_t GetInt64Prop(TObject* obj, const std::string& name);
void SetInt64Prop(TObject* obj, const std::string& name, int64_t value);
long double GetFloatProp(TObject* obj, const std::string& name);
void SetFloatProp(TObject* obj, const std::string& name, long double value);
std::string GetStrProp(TObject* obj, const std::string& name);
void SetStrProp(TObject* obj, const std::string& name, const std::string& value);
TObject* GetObjectProp(TObject* obj, const std::string& name);
void SetObjectProp(TObject* obj, const std::string& name, TObject* value);
TMethod GetMethodProp(TObject* obj, const std::string& name);
void SetMethodProp(TObject* obj, const std::string& name, const TMethod& value);
Variant GetVariantProp(TObject* obj, const std::string& name);
void SetVariantProp(TObject* obj, const std::string& name, const Variant& value);

// The same by property data.
int64_t GetOrdProp(TObject* obj, const TPropInfo* prop);
void SetOrdProp(TObject* obj, const TPropInfo* prop, int64_t value);
long double GetFloatProp(TObject* obj, const TPropInfo* prop);
void SetFloatProp(TObject* obj, const TPropInfo* prop, long double value);
std::string GetStrProp(TObject* obj, const TPropInfo* prop);
void SetStrProp(TObject* obj, const TPropInfo* prop, const std::string& value);
TObject* GetObjectProp(TObject* obj, const TPropInfo* prop);
void SetObjectProp(TObject* obj, const TPropInfo* prop, TObject* value);
TMethod GetMethodProp(TObject* obj, const TPropInfo* prop);
void SetMethodProp(TObject* obj, const TPropInfo* prop, const TMethod& value);
Variant GetVariantProp(TObject* obj, const TPropInfo* prop);
void SetVariantProp(TObject* obj, const TPropInfo* prop, const Variant& value);

// ---- Colours ----

// A colour of the window library: $00BBGGRR, or a system colour (top bit set, index in the low byte).
using TColor = int32_t;
using TColor32 = uint32_t;

inline constexpr TColor clScrollBar = -16777216;
inline constexpr TColor clBackground = clScrollBar + 1;
inline constexpr TColor clActiveCaption = clScrollBar + 2;
inline constexpr TColor clInactiveCaption = clScrollBar + 3;
inline constexpr TColor clMenu = clScrollBar + 4;
inline constexpr TColor clWindow = clScrollBar + 5;
inline constexpr TColor clWindowFrame = clScrollBar + 6;
inline constexpr TColor clMenuText = clScrollBar + 7;
inline constexpr TColor clWindowText = clScrollBar + 8;
inline constexpr TColor clCaptionText = clScrollBar + 9;
inline constexpr TColor clActiveBorder = clScrollBar + 10;
inline constexpr TColor clInactiveBorder = clScrollBar + 11;
inline constexpr TColor clAppWorkSpace = clScrollBar + 12;
inline constexpr TColor clHighlight = clScrollBar + 13;
inline constexpr TColor clHighlightText = clScrollBar + 14;
inline constexpr TColor clBtnFace = clScrollBar + 15;
inline constexpr TColor clBtnShadow = clScrollBar + 16;
inline constexpr TColor clGrayText = clScrollBar + 17;
inline constexpr TColor clBtnText = clScrollBar + 18;
inline constexpr TColor clInactiveCaptionText = clScrollBar + 19;
inline constexpr TColor clBtnHighlight = clScrollBar + 20;
inline constexpr TColor cl3DDkShadow = clScrollBar + 21;
inline constexpr TColor cl3DLight = clScrollBar + 22;
inline constexpr TColor clInfoText = clScrollBar + 23;
inline constexpr TColor clInfoBk = clScrollBar + 24;
inline constexpr TColor clHotLight = clScrollBar + 26;
inline constexpr TColor clGradientActiveCaption = clScrollBar + 27;
inline constexpr TColor clGradientInactiveCaption = clScrollBar + 28;
inline constexpr TColor clMenuHighlight = clScrollBar + 29;
inline constexpr TColor clMenuBar = clScrollBar + 30;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clLtGray = 0xC0C0C0;
inline constexpr TColor clDkGray = 0x808080;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// The RGB value of a colour: system colours through the fixed default scheme, others unchanged.
int32_t ColorToRGB(TColor color);
// The 52 colour names (standard, extended, system, clNone, clDefault) that TColor properties stream as.
const std::vector<TIdentMapEntry>& ColorIdentMap();
bool ColorToIdent(int32_t color, std::string& ident);
bool IdentToColor(const std::string& ident, int32_t& color);

} // namespace vx
