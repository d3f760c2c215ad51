// The registration toolkit of the binding units: a unit writes one line per declaration in its Register routine and
// the toolkit makes the rest of the frame that every binding unit shares.
//
//     void RegisterSBaseZIP(TBindingUnit& u)
//     {
//         u.Routine<&CompressStream>("procedure CompressStream(inpStream, outStream: TStream);");
//     }
//
//     void RegisterMyUnit(TBindingUnit& u)
//     {
//         u.IntConstant("MyVersion", 3);
//         u.RttiType<TMyMode>();
//         auto& c = u.Class<TMyThing>();
//         c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
//         c.Destructor("destructor Destroy; override;");
//         c.Method<&TMyThing::Load>("function Load(const aName: string): boolean;");
//         c.Abstract<&TMyThing::Draw>("procedure Draw; virtual; abstract;");
//         c.Property<&TMyThing::Count, nullptr>("Count", "integer");              // read-only
//         c.Property<&TMyThing::Mode, &TMyThing::SetMode>("Mode", "TMyMode");
//         c.Property("Caption");                                                  // a published property
//         c.IndexedProperty<&TMyThing::Item, &TMyThing::SetItem, &TMyThing::Count>(
//             "Property Items[Index: Integer]:TMyItem; Default;");                 // index checked against Count
//         c.Method<LongBoolResult<&TMyThing::Ready>>("function Ready: bool;");   // the 32-bit "bool"
//         u.Record("TMyPair").Field("A", "integer").Field("B", "integer");          // fields only
//         u.Record<TRect>("TRect").Field("Left", "Integer", &TRect::Left);        // passed by value
//         u.Variable("MyGlobal", "TMYTHING", &MyGlobal);
//     }
//
// and its start-up section calls RunBindingUnit("MyUnit_imp", RegisterMyUnit).
//
// What the toolkit does with the lines, in whatever order they are written:
// - sections run constants, types, records and classes (interleaved in the order they are first named), routines,
//   variables;
// - a class's methods are sorted: constructors, destructors, functions (class functions included), procedures, each
//   group by upper-cased name (so Put < Putf < Put_Line and Create < _Create); overloads stay adjacent in their
//   written order. Its properties follow in written order, each as reader, writer, then the property;
// - accessor wrappers are made from the members named, declared as "function _GetP:T;", "procedure _SetP(Val:T);",
//   and for array properties "Function __GetQ(params):T;" and "Procedure __SetQ(params; Val:T);" with Q = P less its
//   last character; they read their receiver from CurrentSelf (the call's instance for array accessors);
// - every thunk is checked against its declaration by the registration interface (TKrellMethodDefinition::
//   BindNative raises "Host routine %s does not match its declaration: %s");
// - every registration is recorded for DumpBindingUnit.
//
// Objects: a script frees only what is its own (what its constructors made, what CallerOwns results hand over),
// components that leave an owner and collection items; a wrapper of a dead object raises "Nil object reference";
// an object a script made with an owner that does not free it dies with that owner (KrellHostObjects.h). A member
// that keeps a script-given object in a list ties the two (TieHostObjects), so that its death takes it off the list.
//
// Native entry points are C++ callables: members of the class (const or not), free functions, or adaptors that take
// TKrellSelf<T> first (KrellNativeCall.h) where a declaration differs from the engine member (a stream passed as a
// reference, a check the engine lacks). Nothing here reads a call record's arguments by position: every thunk is
// KrellNative's. Where scripts are content the toolkit gives the checks the engine lacks: Referenced (nil objects),
// IndexedProperty's Count (list indexes), CheckedPointer (raw pointers the engine dereferences).
//
// Later binding units add their sections to the table of ScriptBindingsUnits.cpp at their places of the program's
// unit order, and prove themselves with DumpBindingUnit against a golden written from their tables.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "rtl/Variants.h"
#include "script/core/KrellHostObjects.h"
#include "script/core/KrellNativeCall.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vx {

class TKrellMethodDefinition;

enum class TBindingSection : uint8_t { Constants, Types, Classes, Routines, Variables };
enum class TBindingKind : uint8_t {
    Constant,
    RttiType,
    ArrayType,
    DynamicArrayType,
    Alias,
    Record,
    Field,
    Class,
    Method,
    Reader,
    Writer,
    Property,
    Routine,
    Variable,
};

// One registration as the dump shows it.
struct TBindingRecord {
    TBindingSection Section = TBindingSection::Classes;
    TBindingKind Kind = TBindingKind::Class;
    // The class or record a member belongs to; empty for the others.
    std::string Owner;
    std::string Name;
    // The declaration (methods, accessors, array properties, routines), the type text (plain properties, record fields,
    // variables), the element type (arrays) or the existing type (aliases); blanks collapsed, case kept.
    std::string Text;
    bool HasReader = false;
    bool HasWriter = false;
    // Constants: the value as text (strings quoted); static arrays: "low..high".
    std::string Value;
};

// The record as one line of the dump: section, kind, owner.name, then "text", value and access where they apply.
std::string FormatBindingRecord(const TBindingRecord& record);

// The records of one unit, kept in one block of text: their owners, names, texts and values one after another (an
// owner once for its run of members), each record a few offsets into the block. A record is made whole, its text's
// blanks collapsed, when it is read.
class TBindingRecordLog {
public:
    void Add(TBindingSection section, TBindingKind kind, std::string_view owner, std::string_view name,
             std::string_view text);
    // The value and the access of the record added last.
    void SetValue(std::string_view value);
    void SetAccess(bool hasReader, bool hasWriter);
    size_t Count() const { return entries_.size(); }
    TBindingRecord Record(size_t i) const;
    std::vector<TBindingRecord> Records() const;

private:
    struct TSpan {
        uint32_t Start = 0;
        uint32_t Size = 0;
    };
    struct TEntry {
        TBindingSection Section;
        TBindingKind Kind;
        bool HasReader = false;
        bool HasWriter = false;
        TSpan Owner;
        TSpan Name;
        TSpan Text;
        TSpan Value;
    };
    TSpan Append(std::string_view s);
    std::string_view Text(TSpan span) const { return std::string_view(texts_).substr(span.Start, span.Size); }

    std::vector<TEntry> entries_;
    std::string texts_;
    TSpan lastOwner_;
};
// A declaration text with every run of blanks made one blank, leading and trailing blanks removed.
std::string CollapseBlanks(const std::string& text);

// The accessor declarations of property P of type text T ("Items" gives "__GetItem"); params are an array property's
// index parameters as its declaration writes them.
std::string PlainReaderText(const std::string& p, const std::string& t);
std::string PlainWriterText(const std::string& p, const std::string& t);
std::string ArrayReaderText(const std::string& p, const std::string& params, const std::string& t);
std::string ArrayWriterText(const std::string& p, const std::string& params, const std::string& t);

// The parts of "Property P[params]:T; Default;"; raises EConvertError for another form.
struct TArrayPropertyParts {
    std::string Name;
    std::string Params;
    std::string TypeText;
};
TArrayPropertyParts ParseArrayProperty(const std::string& declaration);

// The object an adaptor passes on by reference to an engine member that takes one; nil raises EInvalidPointer.
template <class T> T& Referenced(T* object)
{
    if (object == nullptr)
        throw EInvalidPointer();
    return *object;
}

// Raw pointers that the engine dereferences. Scripts see pointers as numbers, so a pointer a script passes back is
// accepted only when it is nil or lies in memory the engine handed out: a bound result registered here with its
// extent and its owner, forgotten when the owner is gone. Anything else raises EInvalidPointer "Invalid pointer".
void RegisterBoundMemory(const void* start, size_t extent, const TObject* owner);
// What a block lets routines do with its bytes (a mapping for reading only, a list of object references that only
// the list itself may change), and what a routine given a pointer does with them.
enum class TBoundAccess : uint8_t { ReadWrite, ReadOnly };
// Whether a live owner still keeps a block at start, and its extent now. extent comes in as the bytes from start the
// check needs (at least the extent registered): the owner may stop counting there.
using TBoundStorage = bool (*)(const TObject* owner, const void* start, size_t& extent);
// A block in storage that its owner may move, resize or give up while it lives (a list's items, an entry of a
// table): each check asks storage first, so that an address handed out before the block moved or went is refused
// however the move came about, and never reaches the memory that was freed.
void RegisterBoundMemory(const void* start, size_t extent, const TObject* owner, TBoundStorage storage,
                         TBoundAccess access = TBoundAccess::ReadWrite);
void ForgetBoundMemory(const TObject* owner);
// p itself after checking that bytes from p lie in one registered block; nil passes. A routine that writes there
// (use ReadWrite) is refused a read-only block.
const void* CheckBoundMemory(const void* p, size_t bytes, TBoundAccess use = TBoundAccess::ReadWrite);
template <class T> T* CheckedPointer(void* p, size_t count)
{
    return static_cast<T*>(const_cast<void*>(CheckBoundMemory(p, count * sizeof(T))));
}
// Memory a script passes for a pointer parameter whose bytes the engine reads or writes: the elements of a script
// array (of elemType, or of any plain number type when it is -1) holding at least bytes, or memory the engine handed
// out (CheckBoundMemory); nil passes. Anything else raises EInvalidPointer "Invalid pointer".
void* ScriptBlock(const void* p, size_t bytes, int32_t elemType = -1, TBoundAccess use = TBoundAccess::ReadWrite);

namespace detail {

template <auto M, size_t Count, class P = typename TCallable<M>::Params> struct TAddressResult;
template <auto M, size_t Count, class... A> struct TAddressResult<M, Count, std::tuple<A...>> {
    using C = typename TCallable<M>::Class;
    using R = typename TCallable<M>::Result;
    static_assert(std::is_pointer_v<R>, "the member gives an address");
    static void* Call(TKrellSelf<C> self, A... a)
    {
        R p = (self.Self->*M)(std::forward<A>(a)...);
        RegisterBoundMemory(p, Count * sizeof(std::remove_pointer_t<R>), self.Self);
        return const_cast<void*>(static_cast<const void*>(p));
    }
};

} // namespace detail

// An adaptor of member M whose result points into the receiver's own storage, Count elements of the pointee
// (AsAddress and the like): the script gets a pointer number, and the block is registered with its extent and its
// owner, so that a routine given it back (CheckedPointer) accepts it while the owner lives. The declaration's
// pointer type is made one with the unit's PointerType line.
template <auto M, size_t Count> inline constexpr auto AddressResult = &detail::TAddressResult<M, Count>::Call;

// The platform's 32-bit flag ("bool", "LongBool"): any bit set is True.
struct TLongBool {
    uint32_t Bits = 0;
    TLongBool() = default;
    TLongBool(bool value) : Bits(value ? 0xFFFFFFFFu : 0u) {}
    explicit operator bool() const { return Bits != 0; }
};
template <> struct TKrellHostType<TLongBool> {
    static constexpr int32_t Id = typeLONGBOOL;
    static constexpr int32_t Shape = 0;
};

namespace detail {

template <auto M, class P = typename TCallable<M>::Params> struct TLongBoolMethod;
template <auto M, class... A> struct TLongBoolMethod<M, std::tuple<A...>> {
    using C = typename TCallable<M>::Class;
    static TLongBool Call(TKrellSelf<C> self, A... a) { return TLongBool((self.Self->*M)(std::forward<A>(a)...)); }
};

} // namespace detail

// An adaptor of member M, which gives a C++ bool, for a declaration whose result is the 32-bit "bool".
template <auto M> inline constexpr auto LongBoolResult = &detail::TLongBoolMethod<M>::Call;

namespace detail {

template <auto F, bool IsMember = !std::is_void_v<typename TCallable<F>::Class>,
          class P = typename TCallable<F>::Params>
struct TCallerOwned;
template <auto F, class... A> struct TCallerOwned<F, true, std::tuple<A...>> {
    using C = typename TCallable<F>::Class;
    using R = typename TCallable<F>::Result;
    static R Call(TKrellSelf<C> self, A... a)
    {
        R made = (self.Self->*F)(std::forward<A>(a)...);
        AdoptHostObject(made);
        return made;
    }
};
template <auto F, class... A> struct TCallerOwned<F, false, std::tuple<A...>> {
    using R = typename TCallable<F>::Result;
    static R Call(A... a)
    {
        R made = F(std::forward<A>(a)...);
        AdoptHostObject(made);
        return made;
    }
};

} // namespace detail

// An adaptor of member or routine F whose result is a new object for its caller: the script's to free, as if it
// had made it (otherwise a script's Free of a result raises, the result being its owner's).
template <auto F> inline constexpr auto CallerOwns = &detail::TCallerOwned<F>::Call;

namespace detail {
// Raises EInvalidOperation unless a removal names a component that is being destroyed.
void CheckRemovalNotice(const TComponent* component, TOperation operation);
} // namespace detail

// A component's Notification for a receiver of class T, reached through the component's public virtual member also
// where T's override is protected. The engine's components take a removal as the end of the component named: they
// drop their references without unregistering from it, and the link that would tell them of its destruction goes.
// A script may therefore tell of a removal only while that component is being destroyed; insertions pass.
template <class T> void NotificationOf(TKrellSelf<T> self, TComponent* AComponent, TOperation Operation)
{
    detail::CheckRemovalNotice(AComponent, Operation);
    static_cast<TComponent*>(self.Self)->Notification(AComponent, Operation);
}

// The instance an inherited Create runs on, which must be a T (EInvalidCast otherwise); nil when the constructor
// is to make the instance.
template <class T> T* InheritedCreateSelf(TKrellCreation creation)
{
    if (creation.Self == nullptr)
        return nullptr;
    T* self = dynamic_cast<T*>(creation.Self);
    if (self == nullptr)
        throw EInvalidCast();
    return self;
}

// A constructor that makes T itself only: a descendant's class named by the call is refused.
template <class T> void RefuseOtherClass(TKrellCreation creation)
{
    if (creation.ClassRef != nullptr && creation.ClassRef != T::StaticClass())
        throw EInvalidOperation("Cannot create an instance of " + creation.ClassRef->Name());
}

namespace detail {

// One line of a unit, kept until the unit registers.
struct TBindingLine {
    TBindingKind Kind = TBindingKind::Method;
    std::string Name;
    std::string Text;
    TKrellNativeRoutine Routine;
    // Properties: the accessor texts and thunks, and for an array property its full declaration in Text.
    bool Indexed = false;
    std::string TypeText;
    std::string ReaderText;
    std::string WriterText;
    std::optional<TKrellNativeRoutine> Reader;
    std::optional<TKrellNativeRoutine> Writer;
    // A pointer type's alias (PointerType): registered, not recorded.
    bool PointerAlias = false;
    // Methods: the declaration's result type is read as Pointer (PointerResultMethod).
    bool PointerResult = false;
    // Constants, types and variables.
    Variant Value;
    const TTypeInfo* TypeInfo = nullptr;
    int32_t Low = 0;
    int32_t High = 0;
    void* Address = nullptr;
    // A variable holding a host array of records (RecordArrayVariable).
    std::shared_ptr<const TKrellHostRecordArray> RecordArray;
};

[[noreturn]] void RaiseListIndex(int64_t index);
[[noreturn]] void RaisePublishedRestated(const std::string& className, const std::string& name);
// True for a published event of aClass's table that an ancestor of aClass publishes, not aClass itself.
bool HidesInheritedEvent(TClass aClass, const TPropInfo& published);
const TPropInfo* PublishedProperty(TClass aClass, const std::string& name);
// The reader and writer of a published property, through its TPropAccess.
void PublishedAccessors(const TPropInfo& prop, std::optional<TKrellNativeRoutine>& reader,
                        std::optional<TKrellNativeRoutine>& writer);

// Raises EListError when the first index is outside 0 .. count - 1 of the receiver's count.
template <auto Count, class T, class First, class... Rest>
void CheckListIndex(T* self, const First& first, const Rest&...)
{
    const auto count = static_cast<int64_t>((self->*Count)());
    if (static_cast<int64_t>(first) < 0 || static_cast<int64_t>(first) >= count)
        RaiseListIndex(static_cast<int64_t>(first));
}

// The accessor wrappers of a property of class T read through getter G and written through setter S (a data member
// or a member function; an array property's members take its index parameters first).
template <class T, auto G, class P = typename TCallable<G>::Params> struct TPropertyReader;
template <class T, auto G, class... I> struct TPropertyReader<T, G, std::tuple<I...>> {
    using V = std::remove_cvref_t<typename TCallable<G>::Result>;
    static V Read(TKrellSelf<T> self, I... index)
    {
        if constexpr (TCallable<G>::IsField)
            return self.Self->*G;
        else
            return (self.Self->*G)(index...);
    }
    // The same after checking the first index against the count the class gives.
    template <auto Count> static V ReadChecked(TKrellSelf<T> self, I... index)
    {
        CheckListIndex<Count>(self.Self, index...);
        return Read(self, index...);
    }
};

template <class T, auto S, class P = typename TCallable<S>::Params> struct TPropertyWriter;
template <class T, auto S> struct TPropertyWriter<T, S, std::tuple<>> {
    static_assert(TCallable<S>::IsField, "a setter takes the value");
    using V = std::remove_cvref_t<typename TCallable<S>::Result>;
    static void Write(TKrellSelf<T> self, const V& value) { self.Self->*S = value; }
};
template <class T, auto S, class... A> struct TPropertyWriter<T, S, std::tuple<A...>> {
    static void Write(TKrellSelf<T> self, A... a) { (self.Self->*S)(std::forward<A>(a)...); }
    template <auto Count> static void WriteChecked(TKrellSelf<T> self, A... a)
    {
        CheckListIndex<Count>(self.Self, a...);
        (self.Self->*S)(std::forward<A>(a)...);
    }
};

// Event types (method values with type information of their own) among the parameters and the result of F are
// made known to the type registry, so that declarations naming them read them as method types.
template <class V> void NoteEventType()
{
    using B = std::remove_cvref_t<V>;
    if constexpr (std::is_base_of_v<TMethod, B> && requires { B::EventTypeInfo(); })
        (void)B::EventTypeInfo();
}
template <auto F> void NoteEventTypes()
{
    [&]<class... A>(std::tuple<A...>*) {
        (NoteEventType<A>(), ...);
    }(static_cast<typename TCallable<F>::Params*>(nullptr));
    if constexpr (!std::is_void_v<typename TCallable<F>::Result>)
        NoteEventType<typename TCallable<F>::Result>();
}

template <class T> void DestroyInstance(TKrellSelf<T> self)
{
    FreeHostObjectForScript(self.Self);
}

// A constructor: an inherited Create on an instance gives that instance; otherwise the call's class is made, T itself
// through its own constructor and a descendant through its virtual constructor.
template <class T, class... A> T* ConstructInstance(TKrellCreation creation, A... a)
{
    if (T* self = InheritedCreateSelf<T>(creation))
        return self;
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : T::StaticClass();
    if constexpr (std::is_constructible_v<T, A...> && !std::is_abstract_v<T>)
        if (wanted == T::StaticClass())
            return new T(a...);
    TObject* made = nullptr;
    if constexpr (sizeof...(A) == 0) {
        if (wanted->Shape() == TClassShape::Plain)
            made = wanted->Create();
    } else if constexpr (sizeof...(A) == 1) {
        using A0 = std::remove_cvref_t<std::tuple_element_t<0, std::tuple<A...>>>;
        if constexpr (std::is_convertible_v<A0, TComponent*>) {
            if (wanted->Shape() == TClassShape::Component)
                made = wanted->CreateComponent(a...);
        } else if constexpr (std::is_convertible_v<A0, TCollection*>) {
            if (wanted->Shape() == TClassShape::CollectionItem)
                made = wanted->CreateItem(a...);
        }
    }
    if (made == nullptr)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    T* typed = dynamic_cast<T*>(made);
    if (typed == nullptr) {
        delete made;
        throw EInvalidCast();
    }
    return typed;
}

template <auto M, class P = typename TCallable<M>::Params> struct TAbstractMethod;
template <auto M, class... A> struct TAbstractMethod<M, std::tuple<A...>> {
    using R = typename TCallable<M>::Result;
    static R Call(TKrellSelf<TObject>, A...) { throw EAbstractError(); }
};

} // namespace detail

// The lines of one class of a unit.
template <class T> class TBindingClass {
public:
    TBindingClass() = default;
    TBindingClass(const TBindingClass&) = delete;
    TBindingClass& operator=(const TBindingClass&) = delete;

    TClass ClassRef() const { return T::StaticClass(); }
    const std::deque<detail::TBindingLine>& Methods() const { return methods_; }
    const std::deque<detail::TBindingLine>& Properties() const { return properties_; }
    // The lines as the unit registers them, once: their native routines are handed over to the definitions.
    std::deque<detail::TBindingLine>& Methods() { return methods_; }
    std::deque<detail::TBindingLine>& Properties() { return properties_; }

    // A method bound to M: a member of T or of an ancestor, or an adaptor taking TKrellSelf<T> first.
    // A parameter of an event type takes a script routine (or nil): the member receives a method value that calls
    // the routine back with the host's arguments, var parameters written back.
    template <auto M> TBindingClass& Method(const std::string& text)
    {
        detail::NoteEventTypes<M>();
        return AddMethod(text, KrellNative<M>());
    }
    // A constructor making T (or the script's descendant class) from arguments of types A.
    template <class... A> TBindingClass& Constructor(const std::string& text)
    {
        return AddMethod(text, KrellNative<&detail::ConstructInstance<T, A...>>());
    }
    TBindingClass& Destructor(const std::string& text)
    {
        return AddMethod(text, KrellNative<&detail::DestroyInstance<T>>());
    }
    // A method the class only declares: its declaration is checked against M, and a call raises EAbstractError
    // "Abstract Error" whatever the receiver's class; descendants' registrations reach the overrides.
    template <auto M> TBindingClass& Abstract(const std::string& text)
    {
        return AddMethod(text, KrellNative<&detail::TAbstractMethod<M>::Call>());
    }
    // A method bound to M whose declared result type scripts otherwise read as something else (PVector, which
    // parameters take as a script array): this declaration's result is read as Pointer, the address M gives
    // (an AddressResult), while the text is recorded as written and every parameter of the type keeps its form.
    template <auto M> TBindingClass& PointerResultMethod(const std::string& text)
    {
        static_assert(std::is_pointer_v<typename TCallable<M>::Result>, "the member gives an address");
        Method<M>(text);
        methods_.back().PointerResult = true;
        return *this;
    }

    // A plain property read through G and written through S (data members, members, or adaptors taking TKrellSelf<T>;
    // nullptr for no reader or no writer), of type text typeText as the bound unit writes it. A property T publishes
    // is named alone instead, but for an event that only an ancestor publishes: this line hides it for T and its
    // descendants (a class's own event that takes the place of its base control's).
    template <auto G, auto S> TBindingClass& Property(const std::string& name, const std::string& typeText)
    {
        if constexpr (!std::is_null_pointer_v<decltype(G)>)
            detail::NoteEventTypes<G>();
        if constexpr (!std::is_null_pointer_v<decltype(S)>)
            detail::NoteEventTypes<S>();
        if (const TPropInfo* published = detail::PublishedProperty(T::StaticClass(), name);
            published != nullptr && !detail::HidesInheritedEvent(T::StaticClass(), *published))
            detail::RaisePublishedRestated(T::StaticClass()->Name(), name);
        detail::TBindingLine& line = properties_.emplace_back();
        line.Kind = TBindingKind::Property;
        line.Name = name;
        line.TypeText = typeText;
        if constexpr (!std::is_null_pointer_v<decltype(G)>) {
            line.ReaderText = PlainReaderText(name, typeText);
            line.Reader = AccessorOf<G, detail::TPropertyReader<T, G>>();
        }
        if constexpr (!std::is_null_pointer_v<decltype(S)>) {
            line.WriterText = PlainWriterText(name, typeText);
            line.Writer = WriterOf<S>();
        }
        return *this;
    }
    // An event property held in data member E (a TEventOf, VX_EVENT_TYPE), of event type typeText, read and written:
    // a script assigns one of its routines (or nil) and reads back what it assigned. The handler made for the routine
    // leaves the object when the script's run or the object the routine runs on ends; an object freed first drops
    // it. Events with accessors are Property<&T::GetE, &T::SetE>(name, typeText), the same way.
    template <auto E> TBindingClass& Event(const std::string& name, const std::string& typeText)
    {
        using V = std::remove_cvref_t<typename TCallable<E>::Result>;
        static_assert(TCallable<E>::IsField && std::is_base_of_v<TMethod, V>, "an event is a method-value member");
        return Property<E, E>(name, typeText);
    }
    // A property T publishes: type text, reader and writer come from its published table (TClassInfo::Published()).
    TBindingClass& Property(const std::string& name)
    {
        const TPropInfo* prop = detail::PublishedProperty(T::StaticClass(), name);
        if (prop == nullptr)
            throw EPropertyError("Property " + name + " is not published by " + T::StaticClass()->Name());
        detail::TBindingLine line;
        line.Kind = TBindingKind::Property;
        line.Name = prop->Name;
        line.TypeText = prop->PropType->Name;
        detail::PublishedAccessors(*prop, line.Reader, line.Writer);
        if (line.Reader)
            line.ReaderText = PlainReaderText(line.Name, line.TypeText);
        if (line.Writer)
            line.WriterText = PlainWriterText(line.Name, line.TypeText);
        properties_.push_back(std::move(line));
        return *this;
    }
    // An array property of its full declaration "Property P[params]:T; Default;", read through G and written through
    // S (members taking the index parameters first, or adaptors taking TKrellSelf<T> and then them; nullptr for
    // none). With Count (a member giving the number of items), the first index is checked before a member touches
    // the list: EListError "List index out of bounds (%d)"; an adaptor checks for itself.
    template <auto G, auto S, auto Count = nullptr> TBindingClass& IndexedProperty(const std::string& declaration)
    {
        const TArrayPropertyParts parts = ParseArrayProperty(declaration);
        detail::TBindingLine& line = properties_.emplace_back();
        line.Kind = TBindingKind::Property;
        line.Indexed = true;
        line.Name = parts.Name;
        line.TypeText = parts.TypeText;
        line.Text = declaration;
        if constexpr (!std::is_null_pointer_v<decltype(G)>) {
            line.ReaderText = ArrayReaderText(parts.Name, parts.Params, parts.TypeText);
            if constexpr (std::is_void_v<typename TCallable<G>::Class>)
                line.Reader = KrellNative<G>();
            else if constexpr (std::is_null_pointer_v<decltype(Count)>)
                line.Reader = KrellNative<&detail::TPropertyReader<T, G>::Read>();
            else
                line.Reader = KrellNative<&detail::TPropertyReader<T, G>::template ReadChecked<Count>>();
        }
        if constexpr (!std::is_null_pointer_v<decltype(S)>) {
            line.WriterText = ArrayWriterText(parts.Name, parts.Params, parts.TypeText);
            if constexpr (std::is_void_v<typename TCallable<S>::Class>)
                line.Writer = KrellNative<S>();
            else if constexpr (std::is_null_pointer_v<decltype(Count)>)
                line.Writer = KrellNative<&detail::TPropertyWriter<T, S>::Write>();
            else
                line.Writer = KrellNative<&detail::TPropertyWriter<T, S>::template WriteChecked<Count>>();
        }
        return *this;
    }

private:
    // A getter that is a free function (an adaptor taking TKrellSelf<T>) is the wrapper itself.
    template <auto G, class TReader> static TKrellNativeRoutine AccessorOf()
    {
        if constexpr (std::is_void_v<typename TCallable<G>::Class>)
            return KrellNative<G>();
        else
            return KrellNative<&TReader::Read>();
    }
    template <auto S> static TKrellNativeRoutine WriterOf()
    {
        if constexpr (std::is_void_v<typename TCallable<S>::Class>)
            return KrellNative<S>();
        else
            return KrellNative<&detail::TPropertyWriter<T, S>::Write>();
    }

    TBindingClass& AddMethod(const std::string& text, TKrellNativeRoutine routine)
    {
        detail::TBindingLine& line = methods_.emplace_back();
        line.Kind = TBindingKind::Method;
        line.Text = text;
        line.Routine = std::move(routine);
        return *this;
    }

    std::deque<detail::TBindingLine> methods_;
    std::deque<detail::TBindingLine> properties_;
};

// The fields of one record type of a unit. A record of unknown layout is registered with size and offsets 0, as
// scripts use it by fields alone; one that host routines take or give by value names its C++ type, so that its
// size and offsets are the host's (Record<TRect>("TRect").Field("Left", "Integer", &TRect::Left)).
class TBindingRecordType {
public:
    struct TField {
        std::string Name;
        std::string TypeText;
        int32_t Offset = 0;
    };

    TBindingRecordType(std::string name, int32_t size) : name_(std::move(name)), size_(size) {}
    TBindingRecordType& Field(const std::string& name, const std::string& typeText)
    {
        fields_.push_back({name, typeText, 0});
        return *this;
    }
    template <class R, class V>
    TBindingRecordType& Field(const std::string& name, const std::string& typeText, V R::*member)
    {
        const R probe{};
        const auto offset =
            reinterpret_cast<const unsigned char*>(&(probe.*member)) - reinterpret_cast<const unsigned char*>(&probe);
        fields_.push_back({name, typeText, static_cast<int32_t>(offset)});
        return *this;
    }
    const std::string& Name() const { return name_; }
    int32_t Size() const { return size_; }
    const std::vector<TField>& Fields() const { return fields_; }

private:
    std::string name_;
    int32_t size_;
    std::vector<TField> fields_;
};

// A field of a host record as a host array of records lays it out: its offset in the C++ record and its base type.
template <class R, class V> TKrellHostRecordArray::TField HostField(const std::string& name, V R::*member)
{
    const R probe{};
    const auto offset =
        reinterpret_cast<const unsigned char*>(&(probe.*member)) - reinterpret_cast<const unsigned char*>(&probe);
    return {name, static_cast<size_t>(offset), TKrellHostType<V>::Id};
}

// The builder of one binding unit: its lines, and while it registers its registration state (the current definition
// index and the last reader and writer).
class TBindingUnit {
public:
    explicit TBindingUnit(std::string name);
    ~TBindingUnit();
    TBindingUnit(const TBindingUnit&) = delete;
    TBindingUnit& operator=(const TBindingUnit&) = delete;

    const std::string& Name() const { return name_; }

    void IntConstant(const std::string& name, int32_t value);
    void FloatConstant(const std::string& name, double value);
    // Registers nothing: the registration interface keeps no Extended constants.
    void ExtendedConstant(const std::string& name, long double value);
    // A string, character or Boolean constant.
    void Constant(const std::string& name, const Variant& value);

    // An enumeration, set, event type or ordinal subrange from its type information; enumeration values become
    // constants.
    template <class E> void RttiType() { RttiType(TypeInfoFor<E>()); }
    void RttiType(const TTypeInfo* typeInfo);
    void ArrayType(const std::string& name, const std::string& elementType, int32_t low, int32_t high);
    void DynamicArrayType(const std::string& name, const std::string& elementType);
    void Alias(const std::string& aliasName, const std::string& typeName);
    // Declarations that name this pointer type (PGLFloat) take it for a Pointer, a number to scripts, where they
    // would take an unknown name for a class. Registered with the types, not recorded for the dump: it is none of
    // the unit's own registrations. A name that is an alias, a base type or a registered class or record already is
    // left as it is.
    void PointerType(const std::string& name);

    TBindingRecordType& Record(const std::string& name);
    // A record that host routines pass by value: its host size (fields name their members for their offsets).
    template <class R> TBindingRecordType& Record(const std::string& name)
    {
        static_assert(std::is_trivially_copyable_v<R>, "a record passed by value is a plain layout of bytes");
        return Record(name, static_cast<int32_t>(sizeof(R)));
    }
    // The lines of class T (the same object each time T is named).
    template <class T> TBindingClass<T>& Class();

    template <auto F> void Routine(const std::string& text)
    {
        detail::NoteEventTypes<F>();
        AddRoutine(text, KrellNative<F>());
    }
    // A routine whose signature the unit completed itself (the context its thunk works on, for one).
    void NativeRoutine(const std::string& text, const TKrellNativeRoutine& routine) { AddRoutine(text, routine); }
    // A global at its address; typeText in capitals ("TOPSYSTEM").
    void Variable(const std::string& name, const std::string& typeText, void* address);
    // A variable holding a std::vector of records of the record type recordType, which scripts read (never assign) as
    // an array of copies of its current elements: RecordArrayVariable("vModes", "ARRAY OF TMODE", &vModes, "TMode",
    // {HostField("Width", &TMode::Width), ...}).
    template <class R>
    void RecordArrayVariable(const std::string& name, const std::string& typeText, std::vector<R>* variable,
                             const std::string& recordType, std::vector<TKrellHostRecordArray::TField> fields)
    {
        auto layout = std::make_shared<TKrellHostRecordArray>();
        layout->RecordType = recordType;
        layout->Count = [](const void* v) { return static_cast<const std::vector<R>*>(v)->size(); };
        layout->Element = [](const void* v, size_t i) -> const void* {
            return &(*static_cast<const std::vector<R>*>(v))[i];
        };
        layout->Fields = std::move(fields);
        AddRecordArrayVariable(name, typeText, variable, std::move(layout));
    }

    // Registers every line in the frame's order and records each registration; once.
    void Register();
    std::vector<TBindingRecord> Records() const { return records_.Records(); }
    // The records, handed over once the unit has registered.
    TBindingRecordLog TakeRecords() { return std::move(records_); }

private:
    struct TEntry;
    template <class T> struct TClassEntryOf;

    TBindingRecordType& Record(const std::string& name, int32_t size);
    void AddRoutine(const std::string& text, TKrellNativeRoutine routine);
    void AddRecordArrayVariable(const std::string& name, const std::string& typeText, void* address,
                                std::shared_ptr<const TKrellHostRecordArray> layout);
    // A new line of the section, made in place (the lines never move).
    detail::TBindingLine& NewLine(TBindingSection section);
    void RegisterClassLines(TClass aClass, std::deque<detail::TBindingLine>& methods,
                            std::deque<detail::TBindingLine>& properties);
    void RegisterRecordLines(const TBindingRecordType& record);
    TEntry& ClassEntry(TClass aClass);
    void Note(TBindingSection section, TBindingKind kind, std::string_view owner, std::string_view name,
              std::string_view text);

    std::string name_;
    std::deque<std::pair<TBindingSection, detail::TBindingLine>> lines_;
    std::vector<std::unique_ptr<TEntry>> entries_;
    TBindingRecordLog records_;
    bool registered_ = false;
    // Registration state while Register runs.
    int32_t currentIndex_ = -1;
    TKrellMethodDefinition* lastReader_ = nullptr;
    TKrellMethodDefinition* lastWriter_ = nullptr;
};

// A class or record of the unit, in the order first named.
struct TBindingUnit::TEntry {
    virtual ~TEntry() = default;
    TClass ClassRef = nullptr;
    std::unique_ptr<TBindingRecordType> RecordType;
    virtual std::deque<detail::TBindingLine>* Methods() { return nullptr; }
    virtual std::deque<detail::TBindingLine>* Properties() { return nullptr; }
    virtual void* Lines() { return nullptr; }
};

template <class T> struct TBindingUnit::TClassEntryOf : TBindingUnit::TEntry {
    TBindingClass<T> Class;
    std::deque<detail::TBindingLine>* Methods() override { return &Class.Methods(); }
    std::deque<detail::TBindingLine>* Properties() override { return &Class.Properties(); }
    void* Lines() override { return &Class; }
};

template <class T> TBindingClass<T>& TBindingUnit::Class()
{
    for (auto& e : entries_)
        if (e->ClassRef == T::StaticClass())
            return *static_cast<TBindingClass<T>*>(e->Lines());
    auto entry = std::make_unique<TClassEntryOf<T>>();
    entry->ClassRef = T::StaticClass();
    TBindingClass<T>& lines = entry->Class;
    entries_.push_back(std::move(entry));
    return lines;
}

// Runs a binding unit's registration once: the first call builds the unit with registerLines, registers it and keeps
// its records for the dump; later calls only count. FinishBindingUnit undoes one call; the last forgets the records
// (the definitions stay: nothing is unregistered).
void RunBindingUnit(const std::string& unitName, void (*registerLines)(TBindingUnit& unit));
void FinishBindingUnit(const std::string& unitName);

// The registrations of a unit that ran, in order, one line each (FormatBindingRecord); empty for a unit that has not.
std::string DumpBindingUnit(const std::string& unitName);
std::vector<TBindingRecord> BindingUnitRecords(const std::string& unitName);
// The names of the units that ran, in the order they ran.
std::vector<std::string> StartedBindingUnits();

} // namespace vx
