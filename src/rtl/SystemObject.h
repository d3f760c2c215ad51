// TObject and class references: the class descriptors, the class registry and virtual construction.
//
// Declaring a class: put VX_CLASS(Name, Base) first in the class body. It gives the class its descriptor
// (`Name::StaticClass()`, a `TClass`), overrides `ClassType()` and defines `inherited` as the base:
//
//     class TMyThing : public TPersistent {
//         VX_CLASS(TMyThing, TPersistent)
//     public:
//         ...
//     };
//
// The macro leaves the access at public. It also adds an empty member whose constructor runs as soon as that level
// of the object is built, which lets a component take part in its owner's notifications from the first level of
// its class that overrides Notification: every level of a component class is declared with VX_CLASS.
//
// The descriptor's virtual constructor follows from the class's own constructors: a component is made from
// `T(TComponent* owner)`, a collection item from `T(TCollection*)`, anything else from `T()`; an abstract class
// gets none. A class publishes properties and methods by declaring `static void Publish(TPublisher& p)` (see
// TypInfo.h); the table is built on first use.
// Classes that streams create by name are registered with RegisterClass(es) at start-up.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace vx {

class TObject;
class TComponent;
class TCollection;
class TCollectionItem;
class TClassInfo;
class TPublisher;
struct TClassPublished;
struct TTypeInfo;
struct TMethodCode;

// A class reference: the descriptor of a class. nil is nullptr.
using TClass = const TClassInfo*;

// What the virtual constructor of a class needs to be called with.
enum class TClassShape {
    None,           // no factory: abstract, or a class only declared to scripts
    Plain,          // T()
    Component,      // T(TComponent* owner)
    CollectionItem, // T(TCollection* collection)
};

struct TClassFactory {
    TClassShape Shape = TClassShape::None;
    TObject* (*CreatePlain)() = nullptr;
    TComponent* (*CreateComponent)(TComponent* owner) = nullptr;
    TCollectionItem* (*CreateItem)(TCollection* collection) = nullptr;
};

// The descriptor of a class: name, parent, virtual constructor and the published table.
class TClassInfo {
public:
    using TPublishProc = void (*)(TPublisher& publisher);

    // A descriptor without factory stands for a class that is only declared (for example to scripts). A class
    // handles notifications when it says so or its parent does.
    TClassInfo(std::string name, TClass parent, TClassFactory factory = {}, TPublishProc publish = nullptr,
               bool handlesNotification = false);
    ~TClassInfo();
    TClassInfo(const TClassInfo&) = delete;
    TClassInfo& operator=(const TClassInfo&) = delete;

    const std::string& Name() const { return name_; }
    TClass Parent() const { return parent_; }
    // True for this class and every class derived from it.
    bool InheritsFrom(TClass ancestor) const;

    // True for a component class that overrides TComponent::Notification, or descends from one that does: only
    // components of such classes hear of their siblings coming and going.
    bool HandlesNotification() const { return handlesNotification_; }

    TClassShape Shape() const { return factory_.Shape; }
    bool CanCreate() const { return factory_.Shape != TClassShape::None; }
    // Virtual constructors; each raises EInvalidOperation when the class has no factory of that shape.
    TObject* Create() const;
    TComponent* CreateComponent(TComponent* owner) const;
    TCollectionItem* CreateItem(TCollection* collection) const;

    // The published properties and methods, ancestors first; built on first use (TypInfo.cpp).
    const TClassPublished& Published() const;
    // The class's type information (kind tkClass); built on first use (TypInfo.cpp).
    const TTypeInfo* TypeInfo() const;

    // The descriptor of class T with base Base, as VX_CLASS builds it.
    template <class T, class Base> static TClassInfo Describe(const char* name);

private:
    template <class T> static TClassFactory FactoryOf();

    std::string name_;
    TClass parent_;
    TClassFactory factory_;
    TPublishProc publish_;
    bool handlesNotification_;
    mutable std::once_flag publishedOnce_;
    mutable std::unique_ptr<TClassPublished> published_;
    mutable std::once_flag typeInfoOnce_;
    mutable std::unique_ptr<TTypeInfo> typeInfo_;
};

// One window message: its number, its two parameters and the answer the handler leaves in Result.
struct TMessage {
    uint32_t Msg = 0;
    intptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

// The root of every class of the system.
class TObject {
public:
    using inherited = void;

    // Every object is in the registry of live objects from its construction to its destruction.
    TObject();
    virtual ~TObject();
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;

    static TClass StaticClass();
    virtual TClass ClassType() const { return StaticClass(); }
    const std::string& ClassName() const { return ClassType()->Name(); }
    TClass ClassParent() const { return ClassType()->Parent(); }
    bool InheritsFrom(TClass ancestor) const { return ClassType()->InheritsFrom(ancestor); }
    static void Publish(TPublisher&) {}

    // The published method of this object's class with this name (ignoring case), or nil.
    const TMethodCode* MethodAddress(const std::string& name) const;
    // The name of a published method of this object's class, or empty.
    std::string MethodName(const TMethodCode* code) const;

    // What a message that no handler of the object's class takes gets: nothing.
    virtual void DefaultHandler(TMessage&) {}
};

// Whether p is the address of a TObject that has been constructed and not yet destroyed, and whether p is the
// descriptor of a class. Both only compare p with the registries and never read through it, so they answer any
// value safely: a freed object, a forged number or nil give false. Thread-safe.
bool IsLiveInstance(const void* p);
bool IsClassDescriptor(const void* p);

// Destruction notices, for tables that hold objects they do not own (the script machine's host objects): an object
// marked by WatchDestruction has the notice routine called with its address when its destruction reaches TObject,
// once, after its own parts are gone, so the routine treats the address as a key and never reads through it. The
// mark lasts until the object dies and costs destructions one load beside the live registry's word. One routine
// per process, set before the first mark; it must not raise.
using TDestructionNotice = void (*)(const TObject* instance);
void SetDestructionNotice(TDestructionNotice notice);
void WatchDestruction(const TObject* instance);

// Pascal's "Obj is TClassName".
template <class T> bool Is(const TObject* obj)
{
    return obj != nullptr && obj->InheritsFrom(T::StaticClass());
}

template <class T> TClassFactory TClassInfo::FactoryOf()
{
    TClassFactory f;
    if constexpr (std::is_abstract_v<T>) {
        return f;
    } else if constexpr (std::is_convertible_v<T*, TComponent*> && std::is_constructible_v<T, TComponent*>) {
        f.Shape = TClassShape::Component;
        f.CreateComponent = [](TComponent* owner) -> TComponent* { return new T(owner); };
    } else if constexpr (std::is_convertible_v<T*, TCollectionItem*> && std::is_constructible_v<T, TCollection*>) {
        f.Shape = TClassShape::CollectionItem;
        f.CreateItem = [](TCollection* collection) -> TCollectionItem* { return new T(collection); };
    } else if constexpr (std::is_default_constructible_v<T>) {
        f.Shape = TClassShape::Plain;
        f.CreatePlain = []() -> TObject* { return new T(); };
    }
    return f;
}

template <class T, class Base> TClassInfo TClassInfo::Describe(const char* name)
{
    TPublishProc publish = &T::Publish == &Base::Publish ? nullptr : &T::Publish;
    bool handlesNotification = false;
    if constexpr (std::is_convertible_v<T*, TComponent*>)
        handlesNotification = T::template OverridesNotification<T>();
    return TClassInfo(name, Base::StaticClass(), FactoryOf<T>(), publish, handlesNotification);
}

// Tells a component's owner that a level of the component's class that overrides Notification has been built.
void ComponentNotificationLevelBuilt(TComponent* component);

namespace detail {

// The empty member VX_CLASS puts in each class. It is built right after the class's bases, when virtual calls
// already reach this level, so a component joins its owner's notification pass at the first level of its class
// that handles notifications, even while its constructors still run.
template <class T> struct TClassLevel {
    explicit TClassLevel(T* self)
    {
        if constexpr (std::is_convertible_v<T*, TComponent*>) {
            if constexpr (T::template OverridesNotification<T>())
                ComponentNotificationLevelBuilt(self);
        } else {
            (void)self;
        }
    }
};

} // namespace detail

#define VX_CLASS(Name, Base)                                                                \
public:                                                                                     \
    using inherited = Base;                                                                 \
    static ::vx::TClass StaticClass()                                                       \
    {                                                                                       \
        static const ::vx::TClassInfo info = ::vx::TClassInfo::Describe<Name, Base>(#Name); \
        return &info;                                                                       \
    }                                                                                       \
    ::vx::TClass ClassType() const override                                                 \
    {                                                                                       \
        return StaticClass();                                                               \
    }                                                                                       \
                                                                                            \
private:                                                                                    \
    [[no_unique_address]] ::vx::detail::TClassLevel<Name> vxClassLevel_{this};              \
                                                                                            \
public:

// The class registry that streams and scripts create classes from. Names ignore case.
void RegisterClass(TClass aClass);
void RegisterClasses(std::initializer_list<TClass> classes);
// Registers aClass also under another name; the class itself is registered too.
void RegisterClassAlias(TClass aClass, const std::string& alias);
void UnRegisterClass(TClass aClass);
// The registered class of that name; FindClass raises EClassNotFound "Class %s not found", GetClass gives nil.
TClass FindClass(const std::string& name);
TClass GetClass(const std::string& name);

// Case-insensitive comparison of identifiers (ASCII letters only, as the platform's SameText).
bool SameIdent(const std::string& a, const std::string& b);

// ---- Method values -------------------------------------------------------------------------------------------

// One argument or result of a method called through slots: what scripts and generic handlers see.
class TValue {
public:
    using TStorage = std::variant<std::monostate, int64_t, double, bool, std::string, TObject*, void*>;

    TValue() = default;
    template <class T> static TValue From(const T& value);
    template <class T> T To() const;

    bool IsEmpty() const { return v_.index() == 0; }
    int64_t AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    std::string AsString() const;
    TObject* AsObject() const;
    void* AsPointer() const;
    void SetInteger(int64_t v) { v_ = v; }
    void SetFloat(double v) { v_ = v; }
    void SetBoolean(bool v) { v_ = v; }
    void SetString(std::string v) { v_ = std::move(v); }
    void SetObject(TObject* v) { v_ = v; }
    void SetPointer(void* v) { v_ = v; }
    const TStorage& Storage() const { return v_; }

private:
    TStorage v_;
};

// The argument slots of one call, a vector of TValues whose first few slots are held in the object itself: an
// event fired through slots allocates nothing for them.
class TMethodSlots {
public:
    static constexpr size_t InlineCount = 8;

    TMethodSlots() = default;
    TMethodSlots(std::initializer_list<TValue> values) { *this = values; }
    TMethodSlots& operator=(std::initializer_list<TValue> values)
    {
        resize(0);
        resize(values.size());
        std::copy(values.begin(), values.end(), begin());
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Slots dropped by shrinking are emptied; slots added are empty.
    void resize(size_t n)
    {
        if (heap_.empty() && n <= InlineCount) {
            for (size_t i = n; i < size_; ++i)
                inline_[i] = TValue();
        } else {
            if (heap_.empty()) {
                heap_.reserve(n);
                for (size_t i = 0; i < size_; ++i)
                    heap_.push_back(std::exchange(inline_[i], TValue()));
            }
            // Emptied, the heap part leaves the slots inline again (all of them empty).
            heap_.resize(n);
        }
        size_ = n;
    }
    TValue* begin() { return heap_.empty() ? inline_.data() : heap_.data(); }
    TValue* end() { return begin() + size_; }
    const TValue* begin() const { return heap_.empty() ? inline_.data() : heap_.data(); }
    const TValue* end() const { return begin() + size_; }
    TValue& operator[](size_t i) { return begin()[i]; }
    const TValue& operator[](size_t i) const { return begin()[i]; }
    TValue& at(size_t i)
    {
        CheckIndex(i);
        return begin()[i];
    }
    const TValue& at(size_t i) const
    {
        CheckIndex(i);
        return begin()[i];
    }

private:
    void CheckIndex(size_t i) const
    {
        if (i >= size_)
            throw std::out_of_range("TMethodSlots::at");
    }

    std::array<TValue, InlineCount> inline_{};
    // All the slots once more than InlineCount were asked for.
    std::vector<TValue> heap_;
    size_t size_ = 0;
};

// The arguments of one call in order (var parameters are written back from here) and the result.
struct TMethodArgs {
    TMethodSlots Params;
    TValue Result;
};

using TGenericHandler = std::function<void(TObject* data, TMethodArgs& args)>;

// The code half of a method value: one object per method, so that its address names the method.
struct TMethodCode {
    // The C++ signature the typed entry was made for; nullptr for a generic handler.
    const std::type_info* Signature = nullptr;
    // The typed entry, a R (*)(TObject* data, A...) for Signature.
    void (*Typed)() = nullptr;
    // Calls the typed entry with arguments in slots; without a typed entry and a generic handler, it is the handler
    // (a generic handler that needs nothing beyond the method value).
    void (*CallSlots)(const TMethodCode& code, TObject* data, TMethodArgs& args) = nullptr;
    TGenericHandler Generic;
};

// A method value: the method and the object it runs on. Copies and comparisons take both halves.
struct TMethod {
    const TMethodCode* Code = nullptr;
    TObject* Data = nullptr;

    bool Assigned() const { return Code != nullptr; }
    friend bool operator==(const TMethod&, const TMethod&) = default;
};

// A method code running a generic handler; the caller keeps it alive as long as method values use it.
std::unique_ptr<TMethodCode> NewGenericMethodCode(TGenericHandler handler);

// ---- Callables ----------------------------------------------------------------------------------------------
//
// One description of a C++ callable, used wherever something is called through a generic entry: method values
// (MethodCodeOf, TEventOf), published properties (TPublisher) and the script machine's host routines
// (KrellNative in script/core/KrellNativeCall.h).
//
// TCallableTraits<F> works on the type of a free function, a member function (const or not, noexcept or not) or
// a data member: Class is the receiver's class (void for a free function), Result the result (a data member's
// type for a data member), Params the parameter types as declared, IsField tells a data member. Read and Write
// reach a property through a getter or a setter of either form. TCallable<F> adds the calls of one callable F
// given as a template argument: Invoke passes each argument from a loader, Typed is F as the typed entry of a
// method value, and ByRef tells the positions passed by non-const reference.

namespace detail {

template <class T>
inline constexpr bool IsByRefParam = std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>;

template <class C, class R, class P, bool Field> struct TCallableShape {
    using Class = C;
    using Result = R;
    using Params = P;
    static constexpr bool IsField = Field;
};

} // namespace detail

template <class F> struct TCallableTraits;
template <class R, class... A>
struct TCallableTraits<R (*)(A...)> : detail::TCallableShape<void, R, std::tuple<A...>, false> {};
template <class R, class... A> struct TCallableTraits<R (*)(A...) noexcept> : TCallableTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct TCallableTraits<R (C::*)(A...)> : detail::TCallableShape<C, R, std::tuple<A...>, false> {};
template <class C, class R, class... A>
struct TCallableTraits<R (C::*)(A...) const> : TCallableTraits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct TCallableTraits<R (C::*)(A...) noexcept> : TCallableTraits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct TCallableTraits<R (C::*)(A...) const noexcept> : TCallableTraits<R (C::*)(A...)> {};
template <class C, class V>
requires(!std::is_function_v<V>) struct TCallableTraits<V C::*> : detail::TCallableShape<C, V, std::tuple<>, true> {
};

namespace detail {

// The value of a property through its getter: a data member or a member function without parameters.
template <class G, class C> decltype(auto) ReadThrough(G getter, C* obj)
{
    if constexpr (TCallableTraits<G>::IsField)
        return (obj->*getter);
    else
        return (obj->*getter)();
}

// Stores a property value through its setter: a data member or a member function of one parameter.
template <class S, class C, class V> void WriteThrough(S setter, C* obj, V&& value)
{
    if constexpr (TCallableTraits<S>::IsField)
        obj->*setter = std::forward<V>(value);
    else
        (obj->*setter)(std::forward<V>(value));
}

template <auto F, class Params> struct TCallableCalls;
template <auto F, class... A> struct TCallableCalls<F, std::tuple<A...>> {
    using Traits = TCallableTraits<decltype(F)>;
    using Class = typename Traits::Class;
    using Result = typename Traits::Result;

    static constexpr bool ByRef[sizeof...(A) + 1] = {IsByRefParam<A>..., false};

    // Calls F on self (ignored for a free function) with the argument of each position I taken from
    // load.template Arg<I, A>(), which gives something that binds to A. A data member is read.
    template <class Load> static Result Invoke([[maybe_unused]] Class* self, [[maybe_unused]] const Load& load)
    {
        return [&]<size_t... I>(std::index_sequence<I...>)->Result
        {
            if constexpr (std::is_void_v<Class>)
                return F(load.template Arg<I, A>()...);
            else if constexpr (Traits::IsField)
                return self->*F;
            else
                return (self->*F)(load.template Arg<I, A>()...);
        }
        (std::index_sequence_for<A...>{});
    }

    // F as the typed entry of a method value made from it: the data object is the receiver.
    static Result Typed(TObject* data, A... a) requires(!std::is_void_v<Class> && !Traits::IsField)
    {
        return (static_cast<Class*>(data)->*F)(std::forward<A>(a)...);
    }
};

} // namespace detail

template <auto F>
struct TCallable : TCallableTraits<decltype(F)>,
                   detail::TCallableCalls<F, typename TCallableTraits<decltype(F)>::Params> {
    using Traits = TCallableTraits<decltype(F)>;
    using typename Traits::Class;
    using typename Traits::Params;
    using typename Traits::Result;
    static constexpr size_t Arity = std::tuple_size_v<Params>;
    template <size_t I> using Param = std::tuple_element_t<I, Params>;
};

namespace detail {

template <class T> using Bare = std::remove_cvref_t<T>;
template <class T> inline constexpr bool IsVarParam = IsByRefParam<T>;

// A record passes through a slot as a pointer to it.
template <class T>
inline constexpr bool IsRecordSlot = std::is_class_v<T> && !std::is_same_v<T, std::string> && !requires(const T& t)
{
    t.Bits();
}
&&std::is_copy_assignable_v<T>;

template <class R, class... A> struct TMethodThunks {
    using TTyped = R (*)(TObject*, A...);

    template <size_t... I>
    static void CallSlotsImpl(const TMethodCode& code, TObject* data, TMethodArgs& args, std::index_sequence<I...>)
    {
        std::tuple<Bare<A>...> values{args.Params.at(I).template To<Bare<A>>()...};
        auto typed = reinterpret_cast<TTyped>(code.Typed);
        if constexpr (std::is_void_v<R>)
            typed(data, std::get<I>(values)...);
        else
            args.Result = TValue::From<Bare<R>>(typed(data, std::get<I>(values)...));
        (StoreBack<A>(args.Params[I], std::get<I>(values)), ...);
    }
    static void CallSlots(const TMethodCode& code, TObject* data, TMethodArgs& args)
    {
        if (args.Params.size() < sizeof...(A))
            args.Params.resize(sizeof...(A));
        CallSlotsImpl(code, data, args, std::index_sequence_for<A...>{});
    }

    // A var record goes back into the record its slot points at; other var parameters into the slot.
    template <class Arg, class V> static void StoreBack(TValue& slot, const V& value)
    {
        if constexpr (IsVarParam<Arg>) {
            if constexpr (IsRecordSlot<V>) {
                if (void* target = slot.AsPointer())
                    *static_cast<V*>(target) = value;
            } else {
                slot = TValue::From(value);
            }
        }
    }
    template <class Arg> static void WriteBack(Arg&& target, const TValue& slot)
    {
        if constexpr (IsVarParam<Arg&&>)
            target = slot.template To<Bare<Arg>>();
    }
    template <size_t... I>
    static R CallThroughSlots(const TMethodCode& code, TObject* data, std::index_sequence<I...>, A... a)
    {
        TMethodArgs args;
        args.Params.resize(sizeof...(A));
        ((args.Params[I] = TValue::From<Bare<A>>(a)), ...);
        if (code.Generic)
            code.Generic(data, args);
        else
            code.CallSlots(code, data, args);
        args.Params.resize(sizeof...(A));
        (WriteBack<A>(std::forward<A>(a), args.Params[I]), ...);
        if constexpr (!std::is_void_v<R>)
            return args.Result.template To<Bare<R>>();
    }
    static R Call(const TMethod& m, A... a)
    {
        const TMethodCode& code = *m.Code;
        if (code.Signature != nullptr && *code.Signature == typeid(R(TObject*, A...)))
            return reinterpret_cast<TTyped>(code.Typed)(m.Data, std::forward<A>(a)...);
        return CallThroughSlots(code, m.Data, std::index_sequence_for<A...>{}, std::forward<A>(a)...);
    }
};

template <class R, class P> struct TThunksOf;
template <class R, class... A> struct TThunksOf<R, std::tuple<A...>> {
    using Type = TMethodThunks<R, A...>;
};

} // namespace detail

// The method code of a member function: the same object for every method value made from it.
template <auto M> const TMethodCode* MethodCodeOf()
{
    using TInfo = TCallable<M>;
    using TThunks = typename detail::TThunksOf<typename TInfo::Result, typename TInfo::Params>::Type;
    static const TMethodCode code{&typeid(typename std::remove_pointer_t<decltype(&TInfo::Typed)>),
                                  reinterpret_cast<void (*)()>(&TInfo::Typed),
                                  &TThunks::CallSlots,
                                  {}};
    return &code;
}

// A method value of member function M on obj.
template <auto M, class C> TMethod MakeMethod(C* obj)
{
    return TMethod{MethodCodeOf<M>(), obj};
}

// A typed event property value: TEventOf<void(TObject* Sender)>. Calling an unassigned event does nothing
// (or returns a value-initialised result).
template <class Sig> class TEventOf;
template <class R, class... A> class TEventOf<R(A...)> : public TMethod {
public:
    using TSignature = R(A...);
    using TThunks = detail::TMethodThunks<R, A...>;

    TEventOf() = default;
    TEventOf(const TMethod& m) : TMethod(m) {}
    explicit operator bool() const { return Assigned(); }

    R operator()(A... a) const
    {
        if (!Assigned()) {
            if constexpr (!std::is_void_v<R>)
                return R{};
            else
                return;
        }
        return TThunks::Call(*this, std::forward<A>(a)...);
    }
};

// ---- Slot conversions ----

template <class T> TValue TValue::From(const T& value)
{
    TValue r;
    if constexpr (std::is_same_v<T, bool>)
        r.v_ = value;
    else if constexpr (std::is_enum_v<T>)
        r.v_ = static_cast<int64_t>(value);
    else if constexpr (std::is_integral_v<T>)
        r.v_ = static_cast<int64_t>(value);
    else if constexpr (std::is_floating_point_v<T>)
        r.v_ = static_cast<double>(value);
    else if constexpr (std::is_convertible_v<T, std::string>)
        r.v_ = std::string(value);
    else if constexpr (std::is_pointer_v<T> && std::is_convertible_v<T, const TObject*>)
        r.v_ = const_cast<TObject*>(static_cast<const TObject*>(value));
    else if constexpr (std::is_pointer_v<T>)
        r.v_ = const_cast<void*>(static_cast<const void*>(value));
    else if constexpr (requires { value.Bits(); })
        r.v_ = static_cast<int64_t>(value.Bits());
    else if constexpr (detail::IsRecordSlot<T>)
        r.v_ = const_cast<void*>(static_cast<const void*>(&value));
    else
        static_assert(sizeof(T) == 0, "no slot form for this type");
    return r;
}

template <class T> T TValue::To() const
{
    if constexpr (std::is_same_v<T, bool>)
        return AsBoolean();
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(AsInteger());
    else if constexpr (std::is_integral_v<T>)
        return static_cast<T>(AsInteger());
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(AsFloat());
    else if constexpr (std::is_same_v<T, std::string>)
        return AsString();
    else if constexpr (std::is_pointer_v<T> && std::is_convertible_v<T, const TObject*>)
        return dynamic_cast<T>(AsObject());
    else if constexpr (std::is_pointer_v<T>)
        return static_cast<T>(AsPointer());
    else if constexpr (requires { T::FromBits(0u); })
        return T::FromBits(static_cast<uint32_t>(AsInteger()));
    else if constexpr (detail::IsRecordSlot<T>) {
        const void* record = AsPointer();
        return record != nullptr ? *static_cast<const T*>(record) : T{};
    } else
        static_assert(sizeof(T) == 0, "no slot form for this type");
}

} // namespace vx
