/*
 * Binds the engine's persistent objects, their binary and text filers and the persistent object
 * list to the script language. RegisterPersistentClasses fills a binding unit with pairs of a
 * script declaration and a C++ function: the engine method itself where arguments can go straight
 * through, otherwise an adaptor from the anonymous namespace. The adaptors check or convert what
 * the script passed, such as indexes, byte counts and filer class references, and raise an
 * exception before the engine acts on a bad value. Sorting relies on ScriptSort, a per-thread
 * record that SortOf sets and restores around the engine's sort. The initialization and
 * finalization routines at the end open and close the unit under one shared name.
 */
#include "script/bindings/PersistentClasses_imp.h"

#include "engine/base/PersistentClasses.h"
#include "script/bindings/BindingRegistry.h"

#include <string>

namespace vx {

namespace persistentclasses_imp {

// The unit's exception classes as scripts name them.
class EInvalidFileSignature : public TObject {
    VX_CLASS(EInvalidFileSignature, TObject)
};
class EFilerException : public TObject {
    VX_CLASS(EFilerException, TObject)
};

} // namespace persistentclasses_imp

namespace {

// Being noreturn, it lets the checks below end in a plain call, with no value or branch needed
// after it.
[[noreturn]] void RaiseIndex(int32_t index)
{
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// An index of an item (0 .. count - 1), or with atEnd a place to insert at (0 .. count).
void CheckIndex(int32_t index, int32_t count, bool atEnd = false)
{
    // With count 3, indexes 0 to 2 pass; 3 passes only when atEnd is set, and -1 or 4 is refused
    // either way.
    if (index < 0 || index > count || (!atEnd && index == count))
        RaiseIndex(index);
}

// A run of n items from index, all inside the list.
void CheckRun(int32_t index, int32_t n, int32_t count)
{
    // An empty run touches no item, so it is accepted whatever the index is.
    if (n <= 0)
        return;
    CheckIndex(index, count);
    // The index is already known to lie in 0 .. count - 1, so count - index is at least 1. With
    // count 5, index 3 and n 3, two items remain and 3 > 2 raises; the index reported is 5, the
    // last one the run would need.
    if (n > count - index)
        RaiseIndex(index + n - 1);
}

// The filer classes scripts name by their class references: nil, or one of the unit's concrete filers.
TVirtualReaderClass FindReaderClass(TClass aClass)
{
    if (aClass == TBinaryReader::StaticClass())
        return VirtualReaderClassOf<TBinaryReader>();
    if (aClass == TTextReader::StaticClass())
        return VirtualReaderClassOf<TTextReader>();
    return nullptr;
}

// Writer counterpart of FindReaderClass, with the same exact match and the same null for nil and
// for unknown classes. A new concrete writer has to be added here before scripts can create it or
// pass its class.
TVirtualWriterClass FindWriterClass(TClass aClass)
{
    if (aClass == TBinaryWriter::StaticClass())
        return VirtualWriterClassOf<TBinaryWriter>();
    if (aClass == TTextWriter::StaticClass())
        return VirtualWriterClassOf<TTextWriter>();
    return nullptr;
}

// Converts the optional class argument of the load methods. Nil stays null and is handed to the
// engine as such, while a class that is given but unknown raises EInvalidCast, so a wrong class is
// never mistaken for one left out.
TVirtualReaderClass ReaderClassOf(TClass aClass)
{
    if (aClass != nullptr && FindReaderClass(aClass) == nullptr)
        throw EInvalidCast();
    return aClass != nullptr ? FindReaderClass(aClass) : nullptr;
}

// Does for the save methods what ReaderClassOf does for the load methods: nil passes through, an
// unknown class raises EInvalidCast.
TVirtualWriterClass WriterClassOf(TClass aClass)
{
    if (aClass != nullptr && FindWriterClass(aClass) == nullptr)
        throw EInvalidCast();
    return aClass != nullptr ? FindWriterClass(aClass) : nullptr;
}

// The abstract filers are made as the script's concrete class; an inherited Create gives the instance itself.
template <class Base> Base* ExistingFiler(TObject* self)
{
    auto* filer = dynamic_cast<Base*>(self);
    // The instance comes from the script as a plain TObject, so its type is proved here before it
    // is used as a filer.
    if (filer == nullptr)
        throw EInvalidCast();
    return filer;
}

// Serves two kinds of call. With Self set, an instance already exists and is returned without
// using the stream; otherwise ClassRef selects the concrete reader, which is then created on the
// stream.
TVirtualReader* CreateReader(TKrellCreation creation, TStream* stream)
{
    if (creation.Self != nullptr)
        return ExistingFiler<TVirtualReader>(creation.Self);
    const TVirtualReaderClass c = creation.ClassRef != nullptr ? FindReaderClass(creation.ClassRef) : nullptr;
    // Null here means there was no class reference or it is not a concrete reader, as when a
    // script calls Create on TVirtualReader itself. The message names the class asked for, or
    // TVirtualReader when there was none.
    if (c == nullptr)
        throw EInvalidOperation(
            "Cannot create an instance of " +
            (creation.ClassRef != nullptr ? creation.ClassRef : TVirtualReader::StaticClass())->Name());
    return c->Create(stream);
}

// Follows the same two paths as CreateReader. It is registered for TVirtualWriter and again for
// TTextWriter, whose script declaration has its own constructor line.
TVirtualWriter* CreateWriter(TKrellCreation creation, TStream* stream)
{
    if (creation.Self != nullptr)
        return ExistingFiler<TVirtualWriter>(creation.Self);
    const TVirtualWriterClass c = creation.ClassRef != nullptr ? FindWriterClass(creation.ClassRef) : nullptr;
    if (c == nullptr)
        throw EInvalidOperation(
            "Cannot create an instance of " +
            (creation.ClassRef != nullptr ? creation.ClassRef : TVirtualWriter::StaticClass())->Name());
    return c->Create(stream);
}

// Raw bytes travel through a script's record variable: the count must lie inside it.
void* RawBytesOf(const TKrellUntypedVar& buf, int32_t count)
{
    if (buf.Data == nullptr)
        throw EInvalidCast("Incompatible types");
    // The sign is tested before the cast, since a negative count turned into size_t would become a
    // huge number. For a variable of 8 bytes, counts 0 to 8 pass and 9 raises ERangeError.
    if (count < 0 || static_cast<size_t>(count) > buf.Size)
        throw ERangeError();
    return buf.Data;
}

// Takes the same script arguments as ReadOf, so the abstract declaration of Read has a body to
// bind to. A call that ends up here, rather than at a concrete reader's Read, raises
// EAbstractError.
void AbstractRead(TKrellSelf<TVirtualReader>, TKrellUntypedVar&, int32_t)
{
    throw EAbstractError();
}

void AbstractWrite(TKrellSelf<TVirtualWriter>, const TKrellUntypedVar&, int32_t)
{
    throw EAbstractError();
}

// Shared by the binary and the text reader; the virtual call picks the right Read. The count is
// checked against the script variable first, because the reader writes Count bytes into it.
void ReadOf(TKrellSelf<TVirtualReader> self, TKrellUntypedVar& Buf, int32_t Count)
{
    self->Read(RawBytesOf(Buf, Count), Count);
}

// The same bounds check guards the other direction: without it a count larger than the variable
// would send neighbouring memory to the stream.
void WriteOf(TKrellSelf<TVirtualWriter> self, const TKrellUntypedVar& Buf, int32_t Count)
{
    self->Write(RawBytesOf(Buf, Count), Count);
}

void ReadTStringsOf(TKrellSelf<TVirtualReader> self, TStrings* aStrings)
{
    self->ReadTStrings(&Referenced(aStrings));
}

void WriteTStringsOf(TKrellSelf<TVirtualWriter> self, TStrings* aStrings, bool storeObjects)
{
    self->WriteTStrings(&Referenced(aStrings), storeObjects);
}

// ---- TPersistentObject ----

TPersistentObject* CreateFromFilerOf(TKrellCreation creation, TVirtualReader* reader)
{
    // The reader is resolved before any object is made, so a failure at this point leaves nothing
    // to clean up.
    TVirtualReader& filer = Referenced(reader);
    // An existing instance is filled in place and returned. It was made before this call, so it is
    // not deleted here if reading fails.
    if (creation.Self != nullptr) {
        auto* self = dynamic_cast<TPersistentObject*>(creation.Self);
        if (self == nullptr)
            throw EInvalidCast();
        self->ReadFromFiler(&filer);
        return self;
    }
    // Without a class reference the base class is made. Otherwise the class must descend from
    // TPersistentObject and have the Plain shape; this is settled before Create, so a refused
    // class never produces an object.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : TPersistentObject::StaticClass();
    if (!wanted->InheritsFrom(TPersistentObject::StaticClass()) || wanted->Shape() != TClassShape::Plain)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    auto* made = dynamic_cast<TPersistentObject*>(wanted->Create());
    // Until the return, this function holds the sole pointer to the new object. If the filer
    // raises midway, the half-read object is deleted and the same exception goes on to the script.
    try {
        made->ReadFromFiler(&filer);
    } catch (...) {
        delete made;
        throw;
    }
    return made;
}

// Goes the opposite way to ReaderClassOf: the engine's reader class descriptor is reduced to the
// plain class reference scripts work with, and null becomes nil.
TClass FileVirtualReaderOf(TKrellSelf<TPersistentObject> self)
{
    const TVirtualReaderClass c = self->FileVirtualReader();
    return c != nullptr ? c->Class : nullptr;
}

TClass FileVirtualWriterOf(TKrellSelf<TPersistentObject> self)
{
    const TVirtualWriterClass c = self->FileVirtualWriter();
    return c != nullptr ? c->Class : nullptr;
}

// The writer class is converted while the arguments are evaluated, so an unknown class raises
// before SaveToString starts. The other load and save adaptors below work the same way.
std::string SaveToStringOf(TKrellSelf<TPersistentObject> self, TClass writerClass)
{
    return self->SaveToString(WriterClassOf(writerClass));
}

void LoadFromFileOf(TKrellSelf<TPersistentObject> self, const std::string& fileName, TClass readerClass)
{
    self->LoadFromFile(fileName, ReaderClassOf(readerClass));
}

void LoadFromStreamOf(TKrellSelf<TPersistentObject> self, TStream* stream, TClass readerClass)
{
    self->LoadFromStream(&Referenced(stream), ReaderClassOf(readerClass));
}

void LoadFromStringOf(TKrellSelf<TPersistentObject> self, const std::string& data, TClass readerClass)
{
    self->LoadFromString(data, ReaderClassOf(readerClass));
}

// Because WriterClassOf runs before the engine call, a wrong writer class raises before SaveToFile
// has done anything to the named file.
void SaveToFileOf(TKrellSelf<TPersistentObject> self, const std::string& fileName, TClass writerClass)
{
    self->SaveToFile(fileName, WriterClassOf(writerClass));
}

// Both the stream and the class are resolved before SaveToStream is entered, so a failure in
// either writes nothing to the stream.
void SaveToStreamOf(TKrellSelf<TPersistentObject> self, TStream* stream, TClass writerClass)
{
    self->SaveToStream(&Referenced(stream), WriterClassOf(writerClass));
}

void ReadFromFilerOf(TKrellSelf<TPersistentObject> self, TVirtualReader* reader)
{
    self->ReadFromFiler(&Referenced(reader));
}

void WriteToFilerOf(TKrellSelf<TPersistentObject> self, TVirtualWriter* writer)
{
    self->WriteToFiler(&Referenced(writer));
}

// ---- TPersistentObjectList: the indexes scripts give are checked before the list is touched ----

using TList_ = TPersistentObjectList;

void DeleteOf(TKrellSelf<TList_> self, int32_t index)
{
    CheckIndex(index, self->Count());
    self->Delete(index);
}

void DeleteAndFreeOf(TKrellSelf<TList_> self, int32_t index)
{
    CheckIndex(index, self->Count());
    self->DeleteAndFree(index);
}

void DeleteItemsOf(TKrellSelf<TList_> self, int32_t index, uint32_t nbVals)
{
    // The script's Cardinal is capped before it becomes signed. A count of 4294967295 turns into
    // 2147483647, which CheckRun then refuses as too long; a bare cast would give -1, which
    // CheckRun would accept as an empty run.
    const auto n = static_cast<int32_t>(std::min<uint32_t>(nbVals, INT32_MAX));
    CheckRun(index, n, self->Count());
    self->DeleteItems(index, n);
}

void DeleteAndFreeItemsOf(TKrellSelf<TList_> self, int32_t index, uint32_t nbVals)
{
    // Capped for the same reason as in DeleteItemsOf. It matters more here, since the items in the
    // run are freed as well as removed.
    const auto n = static_cast<int32_t>(std::min<uint32_t>(nbVals, INT32_MAX));
    CheckRun(index, n, self->Count());
    self->DeleteAndFreeItems(index, n);
}

void ExchangeOf(TKrellSelf<TList_> self, int32_t index1, int32_t index2)
{
    // Both indexes are checked before the exchange, so a bad second index leaves the list
    // unchanged.
    CheckIndex(index1, self->Count());
    CheckIndex(index2, self->Count());
    self->Exchange(index1, index2);
}

void InsertOf(TKrellSelf<TList_> self, int32_t index, TObject* item)
{
    // An insert may also go just past the last item: with Count 3, index 3 is allowed and 4 is
    // not. In an empty list, 0 is the one valid index.
    CheckIndex(index, self->Count(), true);
    self->Insert(index, item);
}

void InsertNilsOf(TKrellSelf<TList_> self, int32_t index, uint32_t nbVals)
{
    // The start is checked as a place to insert at. CheckRun would be wrong here, since the new
    // places do not have to exist beforehand.
    CheckIndex(index, self->Count(), true);
    self->InsertNils(index, static_cast<int32_t>(std::min<uint32_t>(nbVals, INT32_MAX)));
}

void AddNilsOf(TKrellSelf<TList_> self, uint32_t nbVals)
{
    self->AddNils(static_cast<int32_t>(std::min<uint32_t>(nbVals, INT32_MAX)));
}

void MoveOf(TKrellSelf<TList_> self, int32_t curIndex, int32_t newIndex)
{
    CheckIndex(curIndex, self->Count());
    // The target must be an existing place, unlike in InsertOf: with three items the furthest
    // target is 2, not 3.
    CheckIndex(newIndex, self->Count());
    self->Move(curIndex, newIndex);
}

// Hands objectList on as it is, so a nil list is left for the engine's AddObjects to deal with;
// RemoveObjectsOf goes through Referenced instead.
int32_t AddObjectsOf(TKrellSelf<TList_> self, TPersistentObjectList* objectList)
{
    return self->AddObjects(objectList);
}

void RemoveObjectsOf(TKrellSelf<TList_> self, TPersistentObjectList* objectList)
{
    self->RemoveObjects(&Referenced(objectList));
}

void ReadListOf(TKrellSelf<TList_> self, TVirtualReader* reader)
{
    self->ReadFromFiler(&Referenced(reader));
}

void ReadListWithEventOf(TKrellSelf<TList_> self, TVirtualReader* reader, TNotifyEvent afterSenderObjectCreated)
{
    self->ReadFromFilerWithEvent(&Referenced(reader), afterSenderObjectCreated);
}

// The compare function a script gives Sort, as a method value under the engine's type name.
struct TScriptSortCompare : TEventOf<int32_t(TObject* item1, TObject* item2)> {
    using TEventOf::TEventOf;
    // Describes the event type to the binding layer. The name given here must match the parameter
    // type in the script declaration of Sort, and the signature text must match the template's
    // function type.
    static const TTypeInfo* EventTypeInfo()
    {
        // Built on the first call and kept, so later calls return the same descriptor.
        static const TTypeInfo* info =
            detail::TEventBuilder<TScriptSortCompare, int32_t(TObject * item1, TObject * item2)>::Build(
                "TObjectListSortCompare", "int32_t(TObject* item1, TObject* item2)");
        return info;
    }
};

// The engine sorts with a plain function: it reaches the script's compare of the sort in progress, and the list
// sorted, which the compare must leave as it is (the sort goes on over the places it had).
struct TScriptSort {
    // Points at SortOf's own parameter and is not owned; it is valid only while that call runs.
    const TScriptSortCompare* Compare = nullptr;
    TPersistentObjectList* List = nullptr;
    // Count and Items record the list's size and storage address at the start of the sort, for
    // CompareByScript to compare against.
    int Count = 0;
    PPointerObjectList Items = nullptr;
};
// One record per thread, so sorts running on different threads do not see each other's compare
// function. Outside a sort its pointers are null.
thread_local TScriptSort ScriptSort;

int CompareByScript(TObject* item1, TObject* item2)
{
    const int result = (*ScriptSort.Compare)(item1, item2);
    // Tested after the script has run, because that call is what could have changed the list. If
    // the compare adds an item to a list of 4, Count is 5 and no longer matches; the exception
    // then ends the sort before it goes on with places that may have moved.
    if (ScriptSort.List->Count() != ScriptSort.Count || ScriptSort.List->List() != ScriptSort.Items)
        throw EListError("The list was changed by the compare function of its sort");
    return result;
}

void SortOf(TKrellSelf<TList_> self, TScriptSortCompare compareFunc)
{
    // An unset compare function is refused before ScriptSort is touched, so CompareByScript can
    // call through Compare without a test of its own.
    if (!compareFunc)
        throw EInvalidPointer();
    TPersistentObjectList* list = self.Self;
    // Puts this sort into ScriptSort and puts the previous one back when the scope ends, also when
    // the compare raises. This makes nesting work: if a compare function sorts a second list, the
    // outer record is back in place before the outer CompareByScript makes its own check.
    struct TCompareInUse {
        TScriptSort Outer;
        TCompareInUse(const TScriptSortCompare& compare, TPersistentObjectList* list) : Outer(ScriptSort)
        {
            // Outer has already taken its copy in the initializer list; overwriting ScriptSort any
            // earlier would lose the enclosing sort.
            ScriptSort = {&compare, list, list->Count(), list->List()};
        }
        ~TCompareInUse() { ScriptSort = Outer; }
        // A copied guard would restore ScriptSort a second time, possibly in the middle of another
        // sort, so copying is ruled out.
        TCompareInUse(const TCompareInUse&) = delete;
        TCompareInUse& operator=(const TCompareInUse&) = delete;
    } inUse(compareFunc, list);
    self->Sort(&CompareByScript);
}

// The list's room, Capacity object references, for reading only: a reference a script wrote there would be taken
// for an object. Refused once the list has moved or given up its room.
bool HoldsReferences(const TObject* owner, const void* start, size_t& extent)
{
    // The const_cast is there to call the list's accessors; nothing is changed through it. An
    // owner that is not a persistent object list gives null and is refused on the next line.
    auto* list = const_cast<TList_*>(dynamic_cast<const TList_*>(owner));
    if (list == nullptr || list->Capacity() <= 0 || list->List() != start)
        return false;
    // The extent follows the present Capacity, not Count, so it covers the unused places too. With
    // 8-byte pointers, a Capacity of 10 gives 80 bytes. The cast comes first so that the product
    // is computed as size_t.
    extent = static_cast<size_t>(list->Capacity()) * sizeof(TObject*);
    return true;
}

void* ListOf(TKrellSelf<TList_> self)
{
    // A list without room has no memory to expose, so scripts get nil and nothing is registered.
    if (self->Capacity() <= 0)
        return nullptr;
    void* items = self->List();
    // The size registered must be worked out the same way as in HoldsReferences, which can confirm
    // or refuse the block later on. The list is passed as the owner, and ReadOnly keeps scripts
    // from storing references through the pointer.
    RegisterBoundMemory(items, static_cast<size_t>(self->Capacity()) * sizeof(TObject*), self.Self, &HoldsReferences,
                        TBoundAccess::ReadOnly);
    return items;
}

void WriteListOf(TKrellSelf<TList_> self, TVirtualWriter* writer)
{
    self->WriteToFiler(&Referenced(writer));
}

TObject* FirstOf(TKrellSelf<TList_> self)
{
    // Index 0 exists only when the list has an item, so an empty list raises the usual index error
    // instead of reaching First.
    CheckIndex(0, self->Count());
    return self->First();
}

void SetFirstOf(TKrellSelf<TList_> self, TObject* item)
{
    CheckIndex(0, self->Count());
    self->SetFirst(item);
}

TObject* LastOf(TKrellSelf<TList_> self)
{
    // For an empty list this checks index -1 against a count of 0, so the script sees "List index
    // out of bounds (-1)".
    CheckIndex(self->Count() - 1, self->Count());
    return self->Last();
}

void SetLastOf(TKrellSelf<TList_> self, TObject* item)
{
    CheckIndex(self->Count() - 1, self->Count());
    self->SetLast(item);
}

} // namespace

// Each block binds one class, and the script text beside each function has to agree with it in
// parameters and result. A method needs an adaptor when its script arguments must be checked or
// converted; the others are bound directly. The abstract filers come first, then the persistent
// object and its list, then the concrete filers.
void RegisterPersistentClasses(TBindingUnit& u)
{
    // PPointerObjectList is the type of the list's List property, registered further down.
    u.PointerType("PPointerObjectList");
    u.ArrayType("TPointerObjectList", "TObject", 0, 268435455);

    {
        using C = TVirtualReader;
        auto& c = u.Class<C>();
        // CreateReader chooses the concrete class from the class reference, which is why the
        // blocks for TBinaryReader and TTextReader have no constructor line.
        c.Method<&CreateReader>("constructor Create(Stream: TStream);");
        c.Abstract<&C::EndOfList>("function EndOfList : Boolean; virtual; abstract;");
        c.Abstract<&C::NextValue>("function NextValue : TValueType; virtual; abstract;");
        c.Abstract<&C::ReadBoolean>("function ReadBoolean : Boolean; virtual; abstract;");
        c.Abstract<&C::ReadFloat>("function ReadFloat : Extended; virtual; abstract;");
        c.Abstract<&C::ReadInteger>("function ReadInteger : Integer; virtual; abstract;");
        c.Abstract<&C::ReadString>("function ReadString : String; virtual; abstract;");
        // Bound to AbstractRead as an ordinary method, unlike its neighbours, because the untyped
        // Buf reaches C++ as a TKrellUntypedVar.
        c.Method<&AbstractRead>("procedure Read(var Buf; Count: Longint); virtual; abstract;");
        c.Abstract<&C::ReadListBegin>("procedure ReadListBegin; virtual; abstract;");
        c.Abstract<&C::ReadListEnd>("procedure ReadListEnd; virtual; abstract;");
        c.Method<&ReadTStringsOf>("procedure ReadTStrings(aStrings : TStrings);");
        c.Method<&C::ReadTypeError>("procedure ReadTypeError;");
        // With nullptr in place of a setter, scripts can read the stream but not replace it.
        c.Property<&C::Stream, nullptr>("Stream", "TStream");
    }
    {
        using C = TVirtualWriter;
        auto& c = u.Class<C>();
        c.Method<&CreateWriter>("constructor Create(Stream: TStream);");
        c.Method<&AbstractWrite>("procedure Write(const Buf; Count: Longint); virtual; abstract;");
        c.Abstract<&C::WriteBoolean>("procedure WriteBoolean(aBoolean : Boolean); virtual; abstract;");
        c.Abstract<&C::WriteFloat>("procedure WriteFloat(const aFloat : Extended); virtual; abstract;");
        c.Abstract<&C::WriteInteger>("procedure WriteInteger(anInteger : Integer); virtual; abstract;");
        c.Abstract<&C::WriteListBegin>("procedure WriteListBegin; virtual; abstract;");
        c.Abstract<&C::WriteListEnd>("procedure WriteListEnd; virtual; abstract;");
        c.Abstract<&C::WriteString>("procedure WriteString(const aString : String); virtual; abstract;");
        c.Method<&WriteTStringsOf>(
            "procedure WriteTStrings(const aStrings : TStrings; storeObjects : Boolean = True);");
        c.Property<&C::Stream, nullptr>("Stream", "TStream");
    }
    {
        using C = TPersistentObject;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; overload; virtual;");
        c.Method<&CreateFromFilerOf>("constructor CreateFromFiler(reader : TVirtualReader);");
        c.Destructor("destructor Destroy; override;");
        // CallerOwns marks the clone as belonging to whoever asked for it, since the source object
        // keeps no claim on the copy.
        c.Method<CallerOwns<&C::CreateClone>>("function CreateClone : TPersistentObject; dynamic;");
        c.Method<&C::FileSignature>("function FileSignature : String; virtual;");
        c.Method<&FileVirtualReaderOf>("function FileVirtualReader : TVirtualReaderClass; virtual;");
        c.Method<&FileVirtualWriterOf>("function FileVirtualWriter : TVirtualWriterClass; virtual;");
        // A script that leaves out writerClass passes nil, which WriterClassOf lets through as
        // null.
        c.Method<&SaveToStringOf>("function SaveToString(writerClass : TVirtualWriterClass = nil) : String; dynamic;");
        c.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
        c.Method<&LoadFromFileOf>(
            "procedure LoadFromFile(const fileName : String; readerClass : TVirtualReaderClass = nil); dynamic;");
        c.Method<&LoadFromStreamOf>(
            "procedure LoadFromStream(stream : TStream; readerClass : TVirtualReaderClass = nil); dynamic;");
        c.Method<&LoadFromStringOf>(
            "procedure LoadFromString(const data : String; readerClass : TVirtualReaderClass = nil); dynamic;");
        c.Method<&ReadFromFilerOf>("procedure ReadFromFiler(reader : TVirtualReader); dynamic;");
        c.Method<&SaveToFileOf>(
            "procedure SaveToFile(const fileName : String; writerClass : TVirtualWriterClass = nil); dynamic;");
        c.Method<&SaveToStreamOf>(
            "procedure SaveToStream(stream : TStream; writerClass : TVirtualWriterClass = nil); dynamic;");
        c.Method<&WriteToFilerOf>("procedure WriteToFiler(writer : TVirtualWriter); dynamic;");
    }
    {
        using C = TPersistentObjectList;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Destructor("destructor Destroy; override;");
        // Add, like Push and Remove, takes no index from the script and so is bound without a
        // checking adaptor.
        c.Method<&C::Add>("function Add(const item : TObject) : Integer;");
        c.Method<&AddObjectsOf>("function AddObjects(const objectList : TPersistentObjectList) : Integer;");
        c.Method<&C::Expand>("function Expand : TPersistentObjectList;");
        c.Method<&C::IndexOf>("function IndexOf(item : TObject) : Integer;");
        c.Method<&C::Pop>("function Pop : TObject;");
        c.Method<&C::Remove>("function Remove(item : TObject) : Integer;");
        c.Method<&C::RemoveAndFree>("function RemoveAndFree(item : TObject) : Integer;");
        c.Method<&AddNilsOf>("procedure AddNils(nbVals : Cardinal);");
        c.Method<&C::Clean>("procedure Clean; virtual;");
        c.Method<&C::CleanFree>("procedure CleanFree;");
        c.Method<&C::Clear>("procedure Clear; dynamic;");
        c.Method<&DeleteOf>("procedure Delete(index : Integer);");
        c.Method<&DeleteAndFreeOf>("procedure DeleteAndFree(index : Integer);");
        c.Method<&DeleteAndFreeItemsOf>("procedure DeleteAndFreeItems(index : Integer; nbVals : Cardinal);");
        c.Method<&DeleteItemsOf>("procedure DeleteItems(index : Integer; nbVals : Cardinal);");
        c.Method<&ExchangeOf>("procedure Exchange(index1, index2 : Integer);");
        c.Method<&InsertOf>("procedure Insert(index : Integer; item : TObject);");
        c.Method<&InsertNilsOf>("procedure InsertNils(index : Integer; nbVals : Cardinal);");
        c.Method<&MoveOf>("procedure Move(curIndex, newIndex : Integer);");
        c.Method<&C::Pack>("procedure Pack;");
        c.Method<&C::PopAndFree>("procedure PopAndFree;");
        c.Method<&C::Push>("function Push(item : TObject) : Integer;");
        // The list redeclares the filer methods with adaptors typed for TPersistentObjectList, so
        // the call is made on the list type and not on its base.
        c.Method<&ReadListOf>("procedure ReadFromFiler(reader : TVirtualReader); override;");
        c.Method<&ReadListWithEventOf>("procedure ReadFromFilerWithEvent(reader : TVirtualReader; "
                                       "afterSenderObjectCreated : TNotifyEvent);");
        c.Method<&RemoveObjectsOf>("procedure RemoveObjects(const objectList : TPersistentObjectList);");
        c.Method<&C::RequiredCapacity>("procedure RequiredCapacity(aCapacity : Integer);");
        c.Method<&SortOf>("procedure Sort(compareFunc : TObjectListSortCompare);");
        c.Method<&WriteListOf>("procedure WriteToFiler(writer : TVirtualWriter); override;");
        c.Property<&C::GrowthDelta, &C::SetGrowthDelta>("GrowthDelta", "integer");
        c.Property<&C::Count, &C::SetCount>("Count", "Integer");
        c.Property<&C::Capacity, &C::SetCapacity>("Capacity", "Integer");
        c.Property<&FirstOf, &SetFirstOf>("First", "TObject");
        c.Property<&LastOf, &SetLastOf>("Last", "TObject");
        // Read-only in two ways: the property has no setter, and ListOf registers the memory
        // behind the pointer as read-only.
        c.Property<&ListOf, nullptr>("List", "PPointerObjectList");
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>("Property Items[Index: Integer]:TObject; Default;");
    }
    {
        using C = TBinaryReader;
        auto& c = u.Class<C>();
        c.Method<&C::EndOfList>("function EndOfList : Boolean; override;");
        c.Method<&C::NextValue>("function NextValue : TValueType; override;");
        // The concrete classes bind the untyped Read and Write to the checking adaptors, replacing
        // the raising ones of the abstract classes.
        c.Method<&ReadOf>("procedure Read(var Buf; Count: Longint); override;");
        c.Method<&C::ReadBoolean>("function ReadBoolean : Boolean; override;");
        c.Method<&C::ReadFloat>("function ReadFloat : Extended; override;");
        c.Method<&C::ReadInteger>("function ReadInteger : Integer; override;");
        c.Method<&C::ReadString>("function ReadString : String; override;");
        c.Method<&C::ReadListBegin>("procedure ReadListBegin; override;");
        c.Method<&C::ReadListEnd>("procedure ReadListEnd; override;");
    }
    {
        using C = TBinaryWriter;
        auto& c = u.Class<C>();
        c.Method<&WriteOf>("procedure Write(const Buf; Count: Longint); override;");
        c.Method<&C::WriteBoolean>("procedure WriteBoolean(aBoolean : Boolean); override;");
        c.Method<&C::WriteFloat>("procedure WriteFloat(const aFloat : Extended); override;");
        c.Method<&C::WriteInteger>("procedure WriteInteger(anInteger : Integer); override;");
        c.Method<&C::WriteListBegin>("procedure WriteListBegin; override;");
        c.Method<&C::WriteListEnd>("procedure WriteListEnd; override;");
        c.Method<&C::WriteString>("procedure WriteString(const aString : String); override;");
    }
    {
        using C = TTextReader;
        auto& c = u.Class<C>();
        c.Method<&C::EndOfList>("function EndOfList : Boolean; override;");
        c.Method<&C::NextValue>("function NextValue : TValueType; override;");
        c.Method<&ReadOf>("procedure Read(var Buf; Count: Longint); override;");
        c.Method<&C::ReadBoolean>("function ReadBoolean : Boolean; override;");
        c.Method<&C::ReadFloat>("function ReadFloat : Extended; override;");
        c.Method<&C::ReadInteger>("function ReadInteger : Integer; override;");
        c.Method<&C::ReadString>("function ReadString : String; override;");
        c.Method<&C::ReadListBegin>("procedure ReadListBegin; override;");
        c.Method<&C::ReadListEnd>("procedure ReadListEnd; override;");
    }
    {
        using C = TTextWriter;
        auto& c = u.Class<C>();
        // Uses the same CreateWriter as the base class; the declaration differs in its parameter
        // name and in being an override.
        c.Method<&CreateWriter>("constructor Create(aStream : TStream); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&WriteOf>("procedure Write(const Buf; Count: Longint); override;");
        c.Method<&C::WriteBoolean>("procedure WriteBoolean(aBoolean : Boolean); override;");
        c.Method<&C::WriteFloat>("procedure WriteFloat(const aFloat : Extended); override;");
        c.Method<&C::WriteInteger>("procedure WriteInteger(anInteger : Integer); override;");
        c.Method<&C::WriteListBegin>("procedure WriteListBegin; override;");
        c.Method<&C::WriteListEnd>("procedure WriteListEnd; override;");
        c.Method<&C::WriteString>("procedure WriteString(const aString : String); override;");
    }
    u.Class<TGLOwnedPersistent>().Constructor<TPersistent*>("constructor Create(AOwner: TPersistent); virtual;");
    u.Class<TGLInterfacedPersistent>();
    u.Class<TGLInterfacedCollectionItem>();
    // The two exception classes are registered without members, which gives scripts their names
    // and class references.
    u.Class<persistentclasses_imp::EInvalidFileSignature>();
    u.Class<persistentclasses_imp::EFilerException>();

    // The cast spells out the signature to bind, a class and an integer version, so the choice
    // stays fixed if the function has overloads.
    u.Routine<static_cast<void (*)(TClass, int32_t)>(&RaiseFilerException)>(
        "procedure RaiseFilerException(aClass : TClass; archiveVersion : Integer);");
    u.Routine<&UTF8ToWideString>("function UTF8ToWideString(const s : String) : WideString;");
}

// Runs the registration above under the unit's name. The name must stay the same as in the
// finalization routine, which refers to the unit by that string alone.
void PersistentClasses_impInitialization()
{
    RunBindingUnit("PersistentClasses_imp", RegisterPersistentClasses);
}

void PersistentClasses_impFinalization()
{
    FinishBindingUnit("PersistentClasses_imp");
}

} // namespace vx
