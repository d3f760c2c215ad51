// Host routines as the script machine calls them: one uniform thunk signature over a call record, made by
// KrellNative<&F>() from a typed C++ free function or member function (described by TCallable, rtl/SystemObject.h),
// with the host type id of every position so that registration can check the routine against its parsed
// declaration.
#pragma once

#include "rtl/SystemObject.h"
#include "rtl/TypInfo.h"
#include "rtl/Variants.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellRunTime.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace vx {

// One call: the receiver, its class reference, per position a pointer to the value in its host
// representation (by-reference positions point at the variable itself) and the result slot.
struct TKrellNativeCall {
    TObject* Self = nullptr;
    TClass ClassRef = nullptr;
    // Set for a constructor: the routine makes the instance through ClassRef's virtual constructor.
    bool Allocate = false;
    std::vector<void*> Args;
    void* Result = nullptr;
    // What the routine was bound with beside its code (TKrellNativeSignature::Context).
    const void* Context = nullptr;
};

using TKrellNativeThunk = void (*)(TKrellNativeCall& call);

// What the call record holds for an untyped var position of a native routine: the bytes of the script's record
// variable, in place, and their number; nil and 0 for any other value (a number, a string, an object), whose
// size nobody can know.
struct TKrellUntypedVar {
    void* Data = nullptr;
    size_t Size = 0;
};

// What the call record holds for an "array of" position of records: the elements' bytes one after the other, in
// the layout of the declared record type (ElemSize bytes each); the thunk copies them into its vector.
struct TKrellRecordBlock {
    const void* Data = nullptr;
    size_t Count = 0;
    size_t ElemSize = 0;
    // A var position's records as the routine left them, their bytes one after the other (nil for a value
    // position); OutFailed when memory ran out keeping them.
    std::vector<uint8_t>* Out = nullptr;
    bool OutFailed = false;
};

// The layout of a host static array (std::array, nested for matrices): the element counts from the outermost
// dimension in, and the base type id and host size of the innermost elements. No counts: no static array.
struct TKrellStaticArrayLayout {
    std::vector<int32_t> Counts;
    int32_t ElemType = typeVOID;
    int32_t ElemSize = 0;
    bool IsArray() const { return !Counts.empty(); }
    // The bytes of the elements below dimension dim (0: the whole block).
    size_t BlockBytes(size_t dim = 0) const
    {
        size_t bytes = static_cast<size_t>(ElemSize);
        for (size_t d = dim; d < Counts.size(); ++d)
            bytes *= static_cast<size_t>(Counts[d]);
        return bytes;
    }
};

// One level of a host array of rows (nested std::vectors) reached without its C++ type: the outer levels hold
// rows, the innermost holds the base-type elements.
struct TKrellHostRowsLevel {
    size_t (*Size)(const void* vector) = nullptr;
    void (*Resize)(void* vector, size_t n) = nullptr;
    // An outer level: the address of row i. The innermost: the address of element i, or nil where the elements
    // have no addresses (Booleans), which Get and Set reach through a value of the element's host type.
    void* (*At)(void* vector, size_t i) = nullptr;
    void (*Get)(const void* vector, size_t i, void* value) = nullptr;
    void (*Set)(void* vector, size_t i, const void* value) = nullptr;
};

// A host array of rows of any depth: Depth levels of vectors (2 for vector<vector<T>>) around elements of the base
// type id ElemType; New and Delete make and drop an empty one of its C++ type. Plain elements (Bytes, numbers)
// are laid out one after the other, ElemSize bytes each, as a script array of their type holds them.
struct TKrellHostRows {
    int32_t ElemType = 0;
    int32_t Depth = 0;
    int32_t ElemSize = 0;
    bool Plain = false;
    const TKrellHostRowsLevel* Levels = nullptr;
    void* (*New)() = nullptr;
    void (*Delete)(void* vector) = nullptr;
};

// A host variable that holds a dynamic array of records (a std::vector of structs) of a registered record type:
// how many elements the variable holds, where element i lies, and each field's offset in an element and base type.
struct TKrellHostRecordArray {
    struct TField {
        std::string Name;
        size_t Offset = 0;
        int32_t TypeId = 0;
    };
    std::string RecordType;
    size_t (*Count)(const void* variable) = nullptr;
    const void* (*Element)(const void* variable, size_t index) = nullptr;
    std::vector<TField> Fields;
};

// The host types of a native routine's positions.
struct TKrellNativeSignature {
    std::vector<int32_t> ParamTypes;
    std::vector<int32_t> ParamShapes;
    std::vector<uint8_t> ByRef;
    int32_t ResultType = typeVOID;
    // The size of a record result (-1 for other results), checked against the declared record type.
    int32_t ResultRecordSize = -1;
    // Static-array positions (host type ARRAY) and result: their layouts, checked against the declared array types;
    // empty or shorter than ParamTypes where no position is one.
    std::vector<TKrellStaticArrayLayout> ParamArrays;
    TKrellStaticArrayLayout ResultArray;
    // Positions and result that are arrays of rows: how their vectors are reached; nil elsewhere (and ParamRows
    // empty or shorter than ParamTypes where no position is one).
    std::vector<const TKrellHostRows*> ParamRows;
    const TKrellHostRows* ResultRows = nullptr;
    bool IsMethod = false;
    // Handed to the thunk in every call record: what one thunk serving several declarations works on (a published
    // property, for example). nil for the thunks KrellNative makes.
    const void* Context = nullptr;
};

struct TKrellNativeRoutine {
    TKrellNativeThunk Thunk = nullptr;
    TKrellNativeSignature Signature;
    // The thunk's entry for a call site that has proved what Thunk checks at each call: the record holds one
    // argument per declared position and its Self (the receiver of a method or accessor wrapper) is an instance
    // that SiteAccepts took (nil where the routine has no receiver). nil where the thunk has no such entry.
    TKrellNativeThunk SiteThunk = nullptr;
    // Whether the entry may be called with instance as Self; asked once per class of receiver a site meets.
    bool (*SiteAccepts)(TObject* instance) = nullptr;
};

// The base type id of a host C++ type, with Shape 22 for a std::vector of elements ("array of"); -1 when the
// type has no script counterpart.
template <class T, class = void> struct TKrellHostType {
    static constexpr int32_t Id = std::is_class_v<T> ? typeRECORD : -1;
    static constexpr int32_t Shape = 0;
};
#define VX_KRELL_HOST_TYPE(CppType, TypeId)      \
    template <> struct TKrellHostType<CppType> { \
        static constexpr int32_t Id = TypeId;    \
        static constexpr int32_t Shape = 0;      \
    };
VX_KRELL_HOST_TYPE(Variant, typeVARIANT)
VX_KRELL_HOST_TYPE(uint8_t, typeBYTE)
VX_KRELL_HOST_TYPE(char, typeCHAR)
VX_KRELL_HOST_TYPE(bool, typeBOOLEAN)
VX_KRELL_HOST_TYPE(int32_t, typeINTEGER)
VX_KRELL_HOST_TYPE(uint32_t, typeCARDINAL)
VX_KRELL_HOST_TYPE(void*, typePOINTER)
VX_KRELL_HOST_TYPE(double, typeDOUBLE)
VX_KRELL_HOST_TYPE(std::string, typeSTRING)
VX_KRELL_HOST_TYPE(char*, typePCHAR)
VX_KRELL_HOST_TYPE(uint16_t, typeWORD)
VX_KRELL_HOST_TYPE(int8_t, typeSHORTINT)
VX_KRELL_HOST_TYPE(int16_t, typeSMALLINT)
VX_KRELL_HOST_TYPE(int64_t, typeINT64)
VX_KRELL_HOST_TYPE(float, typeSINGLE)
VX_KRELL_HOST_TYPE(long double, typeEXTENDED)
VX_KRELL_HOST_TYPE(char16_t, typeWIDECHAR)
VX_KRELL_HOST_TYPE(std::u16string, typeWIDESTRING)
VX_KRELL_HOST_TYPE(char16_t*, typePWIDECHAR)
VX_KRELL_HOST_TYPE(TKrellVarRec, typeTVarRec)
VX_KRELL_HOST_TYPE(TClass, typeCLASSREF)
VX_KRELL_HOST_TYPE(TKrellUntypedVar, typeVOID)
#undef VX_KRELL_HOST_TYPE
template <class T> struct TKrellHostType<T*, std::enable_if_t<std::is_base_of_v<TObject, T>>> {
    static constexpr int32_t Id = typeCLASS;
    static constexpr int32_t Shape = 0;
};
// A pointer to a C++ interface type (polymorphic, no TObject): an interface value.
template <class T>
struct TKrellHostType<T*, std::enable_if_t<std::is_polymorphic_v<T> && !std::is_base_of_v<TObject, T>>> {
    static constexpr int32_t Id = typeINTERFACE;
    static constexpr int32_t Shape = 0;
};
// Method values (events): code and data.
template <class T> struct TKrellHostType<T, std::enable_if_t<std::is_base_of_v<TMethod, T>>> {
    static constexpr int32_t Id = typeMETHOD;
    static constexpr int32_t Shape = 0;
};
// Sets travel as their 32 element bits, as the declarations of their types read.
template <class E> struct TKrellHostType<TSet<E>> {
    static_assert(sizeof(TSet<E>) == sizeof(uint32_t) && std::is_trivially_copyable_v<TSet<E>>,
                  "a set is its element bits");
    static constexpr int32_t Id = typeSET;
    static constexpr int32_t Shape = 0;
};
// Enumerations travel as Integer ordinals, as the declarations of their types read.
template <class T> struct TKrellHostType<T, std::enable_if_t<std::is_enum_v<T>>> {
    static constexpr int32_t Id = typeINTEGER;
    static constexpr int32_t Shape = 0;
};
template <class T> struct TKrellHostType<std::vector<T>> {
    static constexpr int32_t Id = TKrellHostType<T>::Id;
    static constexpr int32_t Shape = typeDYNAMICARRAY;
};
// An "array of" whose elements are rows (vectors of base-type elements, or rows again): its elements have the id
// DYNAMICARRAY, the innermost elements TKrellHostRowsOf's.
template <class T> struct TKrellHostType<std::vector<std::vector<T>>> {
    static constexpr int32_t Id = typeDYNAMICARRAY;
    static constexpr int32_t Shape = typeDYNAMICARRAY;
};

namespace detail {

// The vector levels around the innermost elements of V, and their type.
template <class V> struct TRowsNesting {
    using Elem = V;
    static constexpr int32_t Depth = 0;
};
template <class T> struct TRowsNesting<std::vector<T>> {
    using Elem = typename TRowsNesting<T>::Elem;
    static constexpr int32_t Depth = TRowsNesting<T>::Depth + 1;
};

// The base types whose host values the conversion writes in their C++ representation.
template <class T>
inline constexpr bool IsRowElement =
    std::is_same_v<T, Variant> || std::is_same_v<T, uint8_t> || std::is_same_v<T, char> || std::is_same_v<T, bool> ||
    std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, uint16_t> ||
    std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, int64_t> ||
    std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, long double> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, std::string> || std::is_same_v<T, std::u16string>;

template <class V> struct TRowsLevelOps {
    using Item = typename V::value_type;
    static size_t Size(const void* v) { return static_cast<const V*>(v)->size(); }
    static void Resize(void* v, size_t n) { static_cast<V*>(v)->resize(n); }
    static void* At(void* v, size_t i)
    {
        if constexpr (std::is_same_v<Item, bool>)
            return nullptr;
        else
            return &(*static_cast<V*>(v))[i];
    }
    static void Get(const void* v, size_t i, void* value)
    {
        if constexpr (TRowsNesting<Item>::Depth == 0)
            *static_cast<Item*>(value) = (*static_cast<const V*>(v))[i];
    }
    static void Set(void* v, size_t i, const void* value)
    {
        if constexpr (TRowsNesting<Item>::Depth == 0)
            (*static_cast<V*>(v))[i] = *static_cast<const Item*>(value);
    }
    static constexpr TKrellHostRowsLevel Level{&Size, &Resize, &At, &Get, &Set};
};

template <class V> struct TRowsLevels;
template <class T> struct TRowsLevels<std::vector<T>> {
    static constexpr auto Make()
    {
        if constexpr (TRowsNesting<T>::Depth == 0) {
            return std::array<TKrellHostRowsLevel, 1>{TRowsLevelOps<std::vector<T>>::Level};
        } else {
            constexpr auto inner = TRowsLevels<T>::Make();
            std::array<TKrellHostRowsLevel, inner.size() + 1> all{};
            all[0] = TRowsLevelOps<std::vector<T>>::Level;
            for (size_t i = 0; i < inner.size(); ++i)
                all[i + 1] = inner[i];
            return all;
        }
    }
    static constexpr auto Levels = Make();
};

} // namespace detail

// How a host array of rows is reached; nil for other types.
template <class T> struct TKrellHostRowsOf {
    static constexpr const TKrellHostRows* Get() { return nullptr; }
};
template <class T> struct TKrellHostRowsOf<std::vector<std::vector<T>>> {
    using V = std::vector<std::vector<T>>;
    using Elem = typename detail::TRowsNesting<V>::Elem;
    static_assert(detail::IsRowElement<Elem>, "rows hold elements of a base type");
    static void* New() { return new V(); }
    static void Delete(void* v) { delete static_cast<V*>(v); }
    static constexpr TKrellHostRows Rows{TKrellHostType<Elem>::Id,
                                         detail::TRowsNesting<V>::Depth,
                                         static_cast<int32_t>(sizeof(Elem)),
                                         std::is_trivially_copyable_v<Elem> && !std::is_same_v<Elem, bool>,
                                         detail::TRowsLevels<V>::Levels.data(),
                                         &New,
                                         &Delete};
    static constexpr const TKrellHostRows* Get() { return &Rows; }
};
// A static array (vectors, and matrices as arrays of them) travels as its element block.
template <class T, size_t N> struct TKrellHostType<std::array<T, N>> {
    static constexpr int32_t Id = typeARRAY;
    static constexpr int32_t Shape = 0;
};

template <class T> struct TKrellHostArrayLayout {
    static TKrellStaticArrayLayout Make() { return {}; }
};
template <class T, size_t N> struct TKrellHostArrayLayout<std::array<T, N>> {
    static_assert(std::is_trivially_copyable_v<T>, "a static array is a plain block of elements");
    static TKrellStaticArrayLayout Make()
    {
        TKrellStaticArrayLayout layout = TKrellHostArrayLayout<T>::Make();
        if (!layout.IsArray()) {
            layout.ElemType = TKrellHostType<T>::Id;
            layout.ElemSize = static_cast<int32_t>(sizeof(T));
        }
        layout.Counts.insert(layout.Counts.begin(), static_cast<int32_t>(N));
        return layout;
    }
};

class TKrellEngineCore;

namespace detail {
// Written by the host-call path under the engine's write lock, whose taking and leaving order them for other
// threads: a store needs no fence of its own. Inline, for every bound call reads and writes both.
inline constinit std::atomic<TObject*> CurrentSelfInstance{nullptr};
inline constinit std::atomic<TKrellEngineCore*> CurrentScripterCore{nullptr};
} // namespace detail

// The receiving instance of the accessor wrapper being called; written only by the host-call path.
[[gnu::always_inline]] inline TObject* CurrentSelf()
{
    return detail::CurrentSelfInstance.load(std::memory_order_acquire);
}
[[gnu::always_inline]] inline void SetCurrentSelf(TObject* instance)
{
    detail::CurrentSelfInstance.store(instance, std::memory_order_release);
}
// The scripter whose accessor wrapper is being called.
[[gnu::always_inline]] inline TKrellEngineCore* CurrentScripter()
{
    return detail::CurrentScripterCore.load(std::memory_order_acquire);
}
[[gnu::always_inline]] inline void SetCurrentScripter(TKrellEngineCore* scripter)
{
    detail::CurrentScripterCore.store(scripter, std::memory_order_release);
}

// The accessor-wrapper scope of one native call: the engine's write lock, CurrentSelf and the current scripter, all
// restored on every path. The lock's word is tried first: when the exchange finds it free, no thread holds the lock,
// this one neither, and the scope takes it without a look at the thread's write depth; otherwise BeginGlobalWrite
// counts a nested write of this thread or waits for the others. EndGlobalWrite leaves either.
class TKrellAccessorScope {
public:
    [[gnu::always_inline]] TKrellAccessorScope(TObject* instance, TKrellEngineCore* scripter)
    {
        uint64_t free = 0;
        if (detail::EngineLockWord.compare_exchange_strong(free, detail::EngineWriterBit, std::memory_order_acquire))
            [[likely]]
            detail::EngineWriteDepth = 1;
        else
            BeginGlobalWrite();
        previousSelf_ = CurrentSelf();
        previousScripter_ = CurrentScripter();
        SetCurrentSelf(instance);
        SetCurrentScripter(scripter);
    }
    [[gnu::always_inline]] ~TKrellAccessorScope()
    {
        SetCurrentSelf(previousSelf_);
        SetCurrentScripter(previousScripter_);
        EndGlobalWrite();
    }
    TKrellAccessorScope(const TKrellAccessorScope&) = delete;
    TKrellAccessorScope& operator=(const TKrellAccessorScope&) = delete;

private:
    TObject* previousSelf_ = nullptr;
    TKrellEngineCore* previousScripter_ = nullptr;
};

// The first parameter of a host routine that runs on the receiver of the call without being a member of its class:
// an adaptor beside an engine method, or an accessor wrapper. KrellNative fills it from the call's instance, or,
// for an accessor wrapper, from CurrentSelf(); it is no position of the declaration.
template <class C> struct TKrellSelf {
    C* Self;
    C* operator->() const { return Self; }
    C& operator*() const { return *Self; }
};

// The first parameter of a host routine that makes an instance of the call's class (a constructor adaptor): the
// instance the call runs on, if any, and the class to make otherwise.
struct TKrellCreation {
    TObject* Self;
    TClass ClassRef;
};

// A parameter after those two, or first: what the routine was bound with (TKrellNativeSignature::Context).
struct TKrellContext {
    const void* Data;
};

namespace detail {

template <class P> struct TIsKrellPseudo : std::false_type {};
template <class C> struct TIsKrellPseudo<TKrellSelf<C>> : std::true_type {};
template <> struct TIsKrellPseudo<TKrellCreation> : std::true_type {};
template <> struct TIsKrellPseudo<TKrellContext> : std::true_type {};

// How many of the routine's first parameters are filled from the call record rather than declared.
template <class Params, size_t I = 0> constexpr size_t KrellSelfCount()
{
    if constexpr (I >= std::tuple_size_v<Params>)
        return I;
    else if constexpr (TIsKrellPseudo<std::remove_cvref_t<std::tuple_element_t<I, Params>>>::value)
        return KrellSelfCount<Params, I + 1>();
    else
        return I;
}

void CheckNativeArgCount(const TKrellNativeCall& call, size_t expected);

// The receiver of a method of a host class, or of a C++ interface that the receiving object implements.
template <class C> C* NativeReceiver(TKrellNativeCall& call)
{
    static_assert(std::is_polymorphic_v<C>, "host methods belong to TObject descendants or C++ interfaces");
    // A receiver of the method's very class, the usual case, needs no walk of its class tree.
    if constexpr (std::is_base_of_v<TObject, C>)
        if (call.Self != nullptr && typeid(*call.Self) == typeid(C))
            return static_cast<C*>(call.Self);
    C* self = dynamic_cast<C*>(call.Self);
    if (self == nullptr)
        throw TKrellScriptFailure("Incompatible types");
    return self;
}

// An "array of" position of records as the thunk's vector, from the elements' bytes; a block of records of
// another size is refused.
template <class V> V RecordVector(const TKrellRecordBlock& block)
{
    using T = typename V::value_type;
    static_assert(std::is_trivially_copyable_v<T>, "the records of an open array are plain layouts of bytes");
    if (block.Count != 0 && (block.ElemSize != sizeof(T) || block.Data == nullptr))
        throw TKrellScriptFailure("Incompatible types");
    V out(block.Count);
    if (block.Count != 0)
        std::memcpy(out.data(), block.Data, block.Count * sizeof(T));
    return out;
}

// A var "array of" position of records: the thunk's vector for the call, whose records (however many the routine
// leaves) go back into the block's bytes when the call is over.
template <class V> class TKrellRecordVectorOut {
public:
    explicit TKrellRecordVectorOut(TKrellRecordBlock& block) : block_(block), items_(RecordVector<V>(block)) {}
    TKrellRecordVectorOut(const TKrellRecordVectorOut&) = delete;
    TKrellRecordVectorOut& operator=(const TKrellRecordVectorOut&) = delete;
    ~TKrellRecordVectorOut()
    {
        if (block_.Out == nullptr)
            return;
        try {
            block_.Out->resize(items_.size() * sizeof(typename V::value_type));
            if (!items_.empty())
                std::memcpy(block_.Out->data(), items_.data(), block_.Out->size());
        } catch (const std::bad_alloc&) {
            block_.Out->clear();
            block_.OutFailed = true;
        }
    }
    operator V&() { return items_; }

private:
    TKrellRecordBlock& block_;
    V items_;
};

// Each position's value in its host representation: the variable itself for a by-reference position, an
// enumeration from its Integer ordinal; leading TKrellSelf, TKrellCreation and TKrellContext come from the call.
template <size_t Skip, bool Proved = false> struct TKrellNativeArgs {
    TKrellNativeCall& Call;
    template <size_t I, class A> decltype(auto) Arg() const
    {
        using V = std::remove_cvref_t<A>;
        if constexpr (std::is_same_v<V, TKrellCreation>) {
            return V{Call.Self, Call.ClassRef};
        } else if constexpr (std::is_same_v<V, TKrellContext>) {
            return V{Call.Context};
        } else if constexpr (I < Skip) {
            using C = std::remove_pointer_t<decltype(V::Self)>;
            if constexpr (Proved) {
                return V{static_cast<C*>(Call.Self)};
            } else {
                if (Call.Self == nullptr)
                    Call.Self = CurrentSelf();
                return V{NativeReceiver<C>(Call)};
            }
        } else if constexpr (std::is_enum_v<V>) {
            static_assert(!IsByRefParam<A>, "an enumeration is passed by value");
            return static_cast<V>(*static_cast<const int32_t*>(Call.Args[I - Skip]));
        } else if constexpr (TKrellHostType<V>::Shape != 0 && TKrellHostType<V>::Id == typeRECORD) {
            if constexpr (IsByRefParam<A>)
                return TKrellRecordVectorOut<V>(*static_cast<TKrellRecordBlock*>(Call.Args[I - Skip]));
            else
                return RecordVector<V>(*static_cast<const TKrellRecordBlock*>(Call.Args[I - Skip]));
        } else {
            return static_cast<V&>(*static_cast<V*>(Call.Args[I - Skip]));
        }
    }
};

template <class R> void StoreNativeResult(void* slot, R&& value)
{
    using V = std::remove_cvref_t<R>;
    if constexpr (std::is_enum_v<V>)
        *static_cast<int32_t*>(slot) = static_cast<int32_t>(value);
    else
        *static_cast<V*>(slot) = std::forward<R>(value);
}

// The class that a thunk of a routine of class C with parameters Params reaches its receiver as: C, else the class of
// a leading TKrellSelf; void for none.
template <class S> struct TKrellSelfClass {
    using Type = void;
};
template <class S> struct TKrellSelfClass<TKrellSelf<S>> {
    using Type = S;
};
template <class C, class Params> struct TKrellReceiverOf {
    using Type = C;
};
template <class First, class... Rest> struct TKrellReceiverOf<void, std::tuple<First, Rest...>> {
    using Type = typename TKrellSelfClass<std::remove_cvref_t<First>>::Type;
};

// Whether a TKrellSelf stands anywhere but first among the parameters.
template <class Params> struct TKrellLaterSelf;
template <> struct TKrellLaterSelf<std::tuple<>> : std::false_type {};
template <class First, class... Rest>
struct TKrellLaterSelf<std::tuple<First, Rest...>>
    : std::bool_constant<(!std::is_void_v<typename TKrellSelfClass<std::remove_cvref_t<Rest>>::Type> || ...)> {};

// A receiver class that a TObject converts to without a walk of the class tree: what a site entry takes as proved.
template <class R>
concept KrellProvableReceiver =
    std::is_void_v<R> || (std::is_base_of_v<TObject, R> && requires(TObject* o) { static_cast<R*>(o); });

// Whether instance is an R, reached from its TObject as static_cast reaches it.
template <class R> bool KrellSiteAccepts(TObject* instance)
{
    R* receiver = dynamic_cast<R*>(instance);
    return receiver != nullptr && static_cast<TObject*>(receiver) == instance;
}

} // namespace detail

// The thunk and signature of F, for TKrellMethodDefinition::BindNative.
template <auto F> TKrellNativeRoutine KrellNative()
{
    using TF = TCallable<F>;
    using C = typename TF::Class;
    using R = typename TF::Result;
    static_assert(!TF::IsField, "a data member is bound through an accessor wrapper");
    TKrellNativeRoutine routine;
    constexpr size_t skip = detail::KrellSelfCount<typename TF::Params>();
    routine.Thunk = [](TKrellNativeCall& call) {
        detail::CheckNativeArgCount(call, TF::Arity - skip);
        C* self = nullptr;
        if constexpr (!std::is_void_v<C>)
            self = detail::NativeReceiver<C>(call);
        const detail::TKrellNativeArgs<skip> args{call};
        if constexpr (std::is_void_v<R>)
            TF::Invoke(self, args);
        else
            detail::StoreNativeResult(call.Result, TF::Invoke(self, args));
    };
    using Receiver = typename detail::TKrellReceiverOf<C, typename TF::Params>::Type;
    // A member taking a TKrellSelf as well has two receivers: it keeps its checks.
    if constexpr (detail::KrellProvableReceiver<Receiver> && (std::is_void_v<C> || skip == 0) &&
                  !detail::TKrellLaterSelf<typename TF::Params>::value) {
        routine.SiteThunk = [](TKrellNativeCall& call) {
            C* self = nullptr;
            if constexpr (!std::is_void_v<C>)
                self = static_cast<C*>(call.Self);
            const detail::TKrellNativeArgs<skip, true> args{call};
            if constexpr (std::is_void_v<R>)
                TF::Invoke(self, args);
            else
                detail::StoreNativeResult(call.Result, TF::Invoke(self, args));
        };
        if constexpr (!std::is_void_v<Receiver>)
            routine.SiteAccepts = &detail::KrellSiteAccepts<Receiver>;
    }
    TKrellNativeSignature& s = routine.Signature;
    [&]<class... A>(std::tuple<A...>*) {
        s.ParamTypes = {TKrellHostType<std::remove_cvref_t<A>>::Id...};
        s.ParamShapes = {TKrellHostType<std::remove_cvref_t<A>>::Shape...};
        s.ByRef = {static_cast<uint8_t>(detail::IsByRefParam<A>)...};
        s.ParamArrays = {TKrellHostArrayLayout<std::remove_cvref_t<A>>::Make()...};
        s.ParamRows = {TKrellHostRowsOf<std::remove_cvref_t<A>>::Get()...};
    }(static_cast<typename TF::Params*>(nullptr));
    s.ParamTypes.erase(s.ParamTypes.begin(), s.ParamTypes.begin() + skip);
    s.ParamShapes.erase(s.ParamShapes.begin(), s.ParamShapes.begin() + skip);
    s.ByRef.erase(s.ByRef.begin(), s.ByRef.begin() + skip);
    s.ParamArrays.erase(s.ParamArrays.begin(), s.ParamArrays.begin() + skip);
    s.ParamRows.erase(s.ParamRows.begin(), s.ParamRows.begin() + skip);
    using RV = std::remove_cvref_t<R>;
    if constexpr (!std::is_void_v<RV>) {
        s.ResultType = TKrellHostType<RV>::Id;
        if constexpr (TKrellHostType<RV>::Id == typeRECORD) {
            // Record results are copied as bytes into the script's record.
            static_assert(std::is_trivially_copyable_v<RV>, "a record result is a plain layout of bytes");
            s.ResultRecordSize = static_cast<int32_t>(sizeof(RV));
        }
        s.ResultArray = TKrellHostArrayLayout<RV>::Make();
        s.ResultRows = TKrellHostRowsOf<RV>::Get();
    }
    s.IsMethod = !std::is_void_v<C> || skip != 0;
    return routine;
}

} // namespace vx
