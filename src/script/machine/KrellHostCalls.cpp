// The native path of host calls: script values converted to the host representations of the routine's
// declared types, the receiver chosen, the routine called through its thunk or, for a routine declared
// external, through a call interface built from its passing types; results and var parameters converted back.
#include "rtl/ClassesStrings.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellCode.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellHostObjects.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellEventHandlers.h"
#include "script/machine/KrellHandlers.h"

#include <ffi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace vx {

namespace {

// The element vectors that thunks take for "array of" positions.
struct THostArrayElements {
    std::vector<uint8_t> Bytes;
    std::vector<bool> Flags;
    std::vector<uint16_t> Words;
    std::vector<int32_t> Ints;
    std::vector<int64_t> Int64s;
    std::vector<uint32_t> Cardinals;
    std::vector<float> Singles;
    std::vector<double> Doubles;
    std::vector<long double> Extendeds;
    std::vector<std::string> Texts;
    std::vector<std::u16string> Wides;
    std::vector<Variant> Variants;
    // "array of const": the records of the host array, whose blocks (reals, texts) it keeps until the call is over.
    std::vector<TKrellVarRec> VarRecs;
    // Pointer results only: scripts see each as its number.
    std::vector<void*> Pointers;
    // The vector of rows (of the C++ type RowsKind describes) that a thunk takes for an array of arrays.
    void* Rows = nullptr;
    const TKrellHostRows* RowsKind = nullptr;
    // The rows are a result: they go into new array objects, never into the value the result slot held.
    bool RowsResult = false;
    // An external routine's array of arrays: the host dynamic arrays made for the call (of row pointers, or of
    // elements converted from rows of another type). For a var position, after the call, the blocks as the
    // routine left them: its rows are the routine's to resize (reallocated from 8 bytes before their first
    // element, as they were allocated) or to replace.
    struct THostBlock {
        void* Data;
        int32_t ElemType;
    };
    std::vector<THostBlock> HostBlocks;
    // A var position's array type and the outer block's length as made (the routine has its elements, not its
    // block, so it cannot have grown it).
    const TKrellClassDefinition* VarRows = nullptr;
    int32_t VarOuterLength = 0;
    TKrellEngineCore* Core = nullptr;

    THostArrayElements() = default;
    THostArrayElements(const THostArrayElements&) = delete;
    THostArrayElements& operator=(const THostArrayElements&) = delete;
    ~THostArrayElements()
    {
        if (Rows != nullptr)
            RowsKind->Delete(Rows);
        for (const THostBlock& b : HostBlocks)
            FreeHostDynArray(Core, b.Data, b.ElemType);
    }
    // An empty vector of rows of the kind rows.
    void* NewRows(const TKrellHostRows& rows)
    {
        if (Rows != nullptr)
            RowsKind->Delete(Rows);
        Rows = nullptr;
        RowsKind = &rows;
        Rows = rows.New();
        return Rows;
    }
};

// The conversion workspace of one position: room for one value of each host kind. Made and dropped at every call:
// what only some positions need is made when one does.
struct THostSlot {
    alignas(16) uint8_t Raw[256];
    std::string Text;
    std::u16string Wide;
    Variant Var;
    // What an external routine receives for a pointer-shaped argument, and a position's host dynamic array.
    void* Ptr = nullptr;
    void* DynArray = nullptr;
    // The elements an external routine receives: the host array built for the call or a dynamic array's own block.
    void* ArrayData = nullptr;
    int32_t HighBound = -1;
    int32_t DynElemType = 0;
    void* Address = nullptr;
    int32_t Passing = 0;
    int32_t Declared = 0;
    // The position's declared type name (interface and record positions).
    const std::string* TypeName = nullptr;
    // The records of an "array of" position one after the other (for a var position, after the call, as the
    // routine left them), and the bytes of a block larger than Raw.
    std::vector<uint8_t> Record;
    TKrellRecordBlock RecordBlock;
    // The size of the block of a record result or a static-array position, held in Raw when it fits.
    size_t BlockSize = 0;
    std::unique_ptr<THostArrayElements> Elements;

    // A block of n zero bytes for a record result or a static-array position.
    uint8_t* ZeroBlock(size_t n)
    {
        BlockSize = n;
        if (n <= sizeof(Raw)) {
            std::memset(Raw, 0, n);
            return Raw;
        }
        Record.assign(n, 0);
        return Record.data();
    }
    const uint8_t* Block() const { return BlockSize <= sizeof(Raw) ? Raw : Record.data(); }
    THostArrayElements& Arrays()
    {
        if (Elements == nullptr)
            Elements = std::make_unique<THostArrayElements>();
        return *Elements;
    }
    const THostArrayElements& Arrays() const
    {
        static const THostArrayElements none;
        return Elements != nullptr ? *Elements : none;
    }
};

template <class T> void Put(THostSlot& s, T v)
{
    std::memcpy(s.Raw, &v, sizeof(T));
    s.Address = s.Raw;
}

template <class T> T Get(const THostSlot& s)
{
    T v;
    std::memcpy(&v, s.Raw, sizeof(T));
    return v;
}

[[noreturn]] void IncompatibleTypes()
{
    throw TKrellScriptFailure("Incompatible types");
}

[[noreturn]] void TypeMismatch()
{
    throw Exception("Type mismatch!");
}

bool IsZeroNumber(const Variant& v)
{
    return (v.VType == varInteger || v.VType == varSmallint || v.VType == varShortInt || v.VType == varByte ||
            v.VType == varWord || v.VType == varLongWord || v.VType == varInt64) &&
           v.AsInt64() == 0;
}

// The script object of a value that must be an object or empty: nil for empty; "Incompatible types" for numbers,
// texts and freed objects, so that no address is ever made up by a script.
TKrellScriptObject* ObjectArgument(const Variant& v)
{
    if (IsEmptyOrNull(v) || (v.VType == varMachineObject && v.VPointer == nullptr))
        return nullptr;
    TKrellScriptObject* object = FindLiveScriptObject(v);
    if (object == nullptr)
        IncompatibleTypes();
    return object;
}

// A record of a class the script declares: its fields live in the script object, with no data block a host routine
// could take for a record or an object.
bool IsScriptRecord(const TKrellScriptObject& object)
{
    return object.ClassRec != nullptr && object.ClassRec->Kind == ckRecord && object.GetHostDefinition() == nullptr;
}

// The global definition list's class definition of a type name. The declared type names of the positions being
// called are asked on every call: the last few answers are kept while the list has not changed.
const TKrellClassDefinition* GlobalClassDef(const std::string& name)
{
    if (name.empty() || GlobalDefinitionList == nullptr)
        return nullptr;
    struct TKnown {
        const TKrellDefinitionList* List = nullptr;
        uint64_t ListStamp = 0;
        std::string Name;
        const TKrellClassDefinition* Found = nullptr;
    };
    constexpr size_t knownCount = 8;
    thread_local std::array<TKnown, knownCount> known;
    thread_local size_t next = 0;
    const uint64_t stamp = GlobalDefinitionList->ChangeStamp();
    for (const TKnown& k : known)
        if (k.List == GlobalDefinitionList && k.ListStamp == stamp && k.Name == name)
            return k.Found;
    const TKrellClassDefinition* found = GlobalDefinitionList->FindClassDef(name);
    known[next] = {GlobalDefinitionList, stamp, name, found};
    next = (next + 1) % knownCount;
    return found;
}

// The host class that a parameter's type name stands for; nil for names of no registered class.
TClass DeclaredClass(const std::string& typeName)
{
    const TKrellClassDefinition* c = GlobalClassDef(typeName);
    return c != nullptr && c->ClassKind == ckClass ? c->ClassRef : nullptr;
}

void CheckInstanceClass(const TObject* instance, TClass required)
{
    if (instance != nullptr && required != nullptr && !instance->ClassType()->InheritsFrom(required))
        throw EInvalidCast();
}

TClass ClassReferenceOf(const TKrellScriptObject& object)
{
    if (object.ClassRef != nullptr)
        return object.ClassRef;
    if (const TObject* instance = object.GetInstance())
        return instance->ClassType();
    const TKrellClassDefinition* d = object.GetHostDefinition();
    return d != nullptr ? d->ClassRef : nullptr;
}

int32_t DynArrayElementTypeOf(const TKrellMethodDefinition& d, size_t k)
{
    if (d.ParamShapes[k] == typeDYNAMICARRAY)
        return d.ParamTypes[k];
    const TKrellClassDefinition* c =
        GlobalDefinitionList != nullptr ? GlobalDefinitionList->FindClassDef(d.ParamTypeNames[k]) : nullptr;
    return c != nullptr && c->ElemTypeId > 0 ? c->ElemTypeId : static_cast<int32_t>(typeVARIANT);
}

// The interface definition of a type name; nil for names of no interface.
const TKrellClassDefinition* InterfaceDefOf(const std::string& typeName)
{
    const TKrellClassDefinition* c = GlobalClassDef(typeName);
    return c != nullptr && c->ClassKind == ckInterface ? c : nullptr;
}

// The host object behind an interface object; nil when it holds none or the host has freed it.
TObject* InterfaceImplementer(const TKrellScriptObject* object)
{
    if (object == nullptr || object->Intf == nullptr || object->IntfObject == nullptr ||
        !IsLiveInstance(object->IntfObject))
        return nullptr;
    return object->IntfObject;
}

// The interface of an interface-typed position: taken from the object behind the script value (an interface
// object's implementer or a wrapped host instance) by the position's C++ interface type, so that a routine never
// receives a pointer of another interface type; "Invalid class typecast" when the object does not implement it.
void* InterfaceArgument(const Variant& v, const std::string& typeName)
{
    TKrellScriptObject* object = ObjectArgument(v);
    if (object == nullptr)
        return nullptr;
    const TKrellClassDefinition* intf = InterfaceDefOf(typeName);
    if (intf == nullptr || intf->InterfaceOfObject == nullptr)
        return object->Intf;
    TObject* implementer = object->Intf != nullptr ? InterfaceImplementer(object) : object->GetInstance();
    if (implementer == nullptr)
        return nullptr;
    void* p = intf->InterfaceOfObject(implementer);
    if (p == nullptr)
        throw EInvalidCast();
    return p;
}

// An interface result or var value as a script value: a new interface object (LifeMark 1) of its type's class;
// undefined for nil, for a position without a type name and for a pointer whose object cannot be known.
void InterfaceToScript(TKrellCode& code, void* p, const std::string* typeName, Variant& target)
{
    TKrellEngineCore& core = *code.Scripter;
    target.Clear();
    if (p == nullptr || typeName == nullptr || typeName->empty())
        return;
    if (core.ClassList->FindClass(*typeName) == nullptr)
        throw TKrellScriptFailure("Class \"" + *typeName + "\" not imported");
    const TKrellClassDefinition* intf = InterfaceDefOf(*typeName);
    TObject* implementer = intf != nullptr && intf->ObjectOfInterface != nullptr ? intf->ObjectOfInterface(p) : nullptr;
    if (implementer == nullptr)
        return;
    if (TKrellScriptObject* wrapper = InterfaceToScriptObject(p, implementer, &core, *typeName))
        ScriptObjectToVariant(wrapper, target);
}

// An untyped var argument of a native routine: a record variable's bytes in place with their size, nothing for any
// other value. Changed in place, it needs no conversion back.
void UntypedArgumentToHost(Variant& v, THostSlot& s)
{
    TKrellUntypedVar view;
    if (TKrellScriptObject* object = FindLiveScriptObject(v); object != nullptr && object->ClassRec != nullptr &&
                                                              object->ClassRec->Kind == ckRecord &&
                                                              object->Data != nullptr && object->DataSize > 0)
        view = {object->Data, static_cast<size_t>(object->DataSize)};
    Put<TKrellUntypedVar>(s, view);
    s.Passing = typeRECORD;
}

// Converts the argument v of position k into the slot by its passing type.
void ArgumentToHost(TKrellEngineCore& core, TKrellMethodDefinition& d, size_t k, Variant& v, THostSlot& s)
{
    switch (s.Passing) {
    case typeVOID:
        if (v.VType == varInteger) {
            s.Passing = typeINTEGER;
            Put<int32_t>(s, v.VInteger);
        } else if (IsStringValue(v)) {
            s.Passing = typeSTRING;
            s.Text = v.AsString();
            s.Address = &s.Text;
        } else if (v.VType == varDouble || v.VType == varSingle) {
            s.Passing = typeDOUBLE;
            Put<double>(s, v.AsDouble());
        } else if (TKrellScriptObject* object = FindLiveScriptObject(v); object != nullptr) {
            s.Passing = typePOINTER;
            Put<void*>(s, object->GetInstance());
        } else {
            s.Passing = typeOLEVARIANT;
            s.Address = &v;
        }
        return;
    case typeVARIANT:
        s.Var = v;
        s.Address = &s.Var;
        return;
    case typeOLEVARIANT:
        s.Address = &v;
        return;
    case typeBYTE:
    case typeENUMERATION:
        Put<uint8_t>(s, static_cast<uint8_t>(v.AsInteger()));
        return;
    case typeSHORTINT:
        Put<int8_t>(s, static_cast<int8_t>(v.AsInteger()));
        return;
    case typeWORD:
    case typeSMALLINT:
        Put<uint16_t>(s, static_cast<uint16_t>(v.AsInteger()));
        return;
    case typeINTEGER:
        Put<int32_t>(s, v.VType == varInteger ? v.VInteger : v.AsInteger());
        return;
    case typeCHAR: {
        const std::string text = v.AsString();
        Put<char>(s, text.empty() ? '\0' : text[0]);
        return;
    }
    case typeBOOLEAN:
        Put<uint8_t>(s, v.AsBoolean() ? 1 : 0);
        return;
    case typeWORDBOOL:
        Put<uint16_t>(s, v.AsBoolean() ? 0xFFFF : 0);
        return;
    case typeLONGBOOL:
        Put<uint32_t>(s, v.AsBoolean() ? 0xFFFFFFFFu : 0);
        return;
    case typeCARDINAL:
        Put<uint32_t>(s, static_cast<uint32_t>(CardinalFromValue(v)));
        return;
    case typePOINTER:
        if (TKrellScriptObject* object = FindLiveScriptObject(v)) {
            Put<void*>(s, object->HasHostDefinition() ? static_cast<void*>(object->GetInstance())
                                                      : static_cast<void*>(object));
        } else {
            Put<void*>(s, IsEmptyOrNull(v) ? nullptr : reinterpret_cast<void*>(static_cast<intptr_t>(v.AsInt64())));
        }
        return;
    case typeDOUBLE:
    case typeREAL48:
        Put<double>(s, v.VType == varDouble ? v.VDouble : v.AsDouble());
        return;
    case typeSINGLE:
        Put<float>(s, static_cast<float>(v.VType == varDouble ? v.VDouble : v.AsDouble()));
        return;
    case typeEXTENDED:
        Put<long double>(s, static_cast<long double>(v.AsDouble()));
        return;
    case typeCURRENCY:
        Put<int64_t>(s, v.VType == varCurrency ? v.VCurrency
                                               : static_cast<int64_t>(std::nearbyint(v.AsDouble() * 10000.0)));
        return;
    case typeCOMP:
        Put<int64_t>(s, static_cast<int64_t>(std::nearbyint(v.AsDouble())));
        return;
    case typeINT64:
        Put<int64_t>(s, v.AsInt64());
        return;
    case typeSTRING:
        s.Text = v.AsString();
        s.Address = &s.Text;
        return;
    case typeSHORTSTRING:
        VariantToHostValue(&core, s.Raw, v, typeSHORTSTRING);
        s.Address = s.Raw;
        return;
    case typeSET: {
        uint32_t bits = 0;
        if (IsStringValue(v)) {
            const TKrellClassDefinition* c = GlobalDefinitionList->FindClassDef(d.ParamTypeNames[k]);
            if (c != nullptr && c->SetTypeInfo != nullptr)
                bits = StrToSetValue(c->SetTypeInfo, v.AsString());
        } else {
            bits = ScriptSetToSet(v);
        }
        Put<uint32_t>(s, bits);
        return;
    }
    case typeCLASS: {
        TKrellScriptObject* object = ObjectArgument(v);
        if (object == nullptr) {
            // A native routine reads a record position's bytes: nil is no record for it.
            if (d.ExternalAddress == nullptr && k < d.Signature.ParamTypes.size() &&
                d.Signature.ParamTypes[k] == typeRECORD)
                IncompatibleTypes();
            Put<void*>(s, nullptr);
            return;
        }
        if (IsScriptRecord(*object))
            throw TKrellScriptFailure("Incompatible types: the script record " + object->ClassRec->Name +
                                      " cannot be passed as " + d.ParamTypeNames[k]);
        const TKrellClassDefinition* host = object->GetHostDefinition();
        if (host != nullptr && host->ClassKind == ckRecord) {
            // A record goes by its data block to a record position only, which the routine reads and writes by its
            // declared record type: a record of another type, or at an object position (whose routine would take
            // the record's bytes for an object), is refused. A const record goes from now on by reference.
            const TKrellClassDefinition* declared = GlobalClassDef(d.ParamTypeNames[k]);
            const bool declaredRecord = declared != nullptr && declared->ClassKind == ckRecord;
            const bool recordPosition = d.ExternalAddress != nullptr ? declaredRecord
                                                                     : k < d.Signature.ParamTypes.size() &&
                                                                           d.Signature.ParamTypes[k] == typeRECORD;
            if (!recordPosition || (declaredRecord && declared != host))
                IncompatibleTypes();
            s.Passing = typeRECORD;
            s.Address = object->Data;
            s.Ptr = object->Data;
            if (d.IsConst[k] != 0)
                d.ByRef[k] = 1;
            return;
        }
        if (host != nullptr && host->ClassKind == ckDynArray) {
            Put<void*>(s, object->Data);
            return;
        }
        TObject* instance = object->GetInstance();
        CheckInstanceClass(instance, DeclaredClass(d.ParamTypeNames[k]));
        Put<void*>(s, instance);
        return;
    }
    case typeCLASSREF: {
        TKrellScriptObject* object = ObjectArgument(v);
        const TClass c = object != nullptr ? ClassReferenceOf(*object) : nullptr;
        if (c != nullptr)
            if (const TClass required = DeclaredClass(d.ParamTypeNames[k]);
                required != nullptr && !c->InheritsFrom(required))
                throw EInvalidCast();
        Put<TClass>(s, c);
        return;
    }
    case typePCHAR:
    case typePWIDECHAR:
        // Texts only: never a number taken for an address.
        if (IsEmptyOrNull(v) || IsZeroNumber(v) || (IsStringValue(v) && v.AsString().empty())) {
            Put<void*>(s, nullptr);
        } else if (IsStringValue(v)) {
            if (s.Passing == typePCHAR) {
                s.Text = v.AsString();
                Put<char*>(s, s.Text.data());
            } else {
                s.Wide = v.VType == varOleStr ? *v.VOleStr : UTF8Decode(v.AsString());
                Put<char16_t*>(s, s.Wide.data());
            }
        } else {
            IncompatibleTypes();
        }
        return;
    case typeINTERFACE:
        Put<void*>(s, InterfaceArgument(v, d.ParamTypeNames[k]));
        return;
    case typeWIDECHAR: {
        const std::u16string text = v.VType == varOleStr ? *v.VOleStr : UTF8Decode(v.AsString());
        Put<char16_t>(s, text.empty() ? u'\0' : text[0]);
        return;
    }
    case typeWIDESTRING:
        s.Wide = v.VType == varOleStr ? *v.VOleStr : UTF8Decode(v.AsString());
        s.Address = &s.Wide;
        return;
    default:
        TypeMismatch();
    }
}

// A script routine (or nil) at a position of an event type; host is a plain property writer's receiver. Kept out
// of line: no other position pays for it.
[[gnu::noinline]] void MethodArgumentToHost(TKrellCode& code, const TKrellMethodDefinition& d, size_t k,
                                            const Variant& v, TObject* host, THostSlot& s)
{
    Put<TMethod>(s, ScriptValueToMethod(code, d, k, v, host));
}

// The empty slot of the result position.
void PrepareResult(THostSlot& s)
{
    std::memset(s.Raw, 0, 16);
    switch (s.Passing) {
    case typeVARIANT:
        s.Address = &s.Var;
        return;
    case typeSTRING:
        s.Address = &s.Text;
        return;
    case typeWIDESTRING:
        s.Address = &s.Wide;
        return;
    default:
        s.Address = s.Raw;
        return;
    }
}

Variant IntegerOrDouble(int64_t n)
{
    if (n >= INT32_MIN && n <= INT32_MAX)
        return Variant(static_cast<int32_t>(n));
    return Variant(static_cast<double>(n));
}

// A host object as a script value: its existing wrapper, else a new one, which goes to TempObjects; an instance of
// no imported class gives the integer 0.
void WrapHostInstance(TKrellCode& code, TObject* instance, Variant& target)
{
    TKrellEngineCore& core = *code.Scripter;
    if (instance == nullptr) {
        target.Clear();
        return;
    }
    if (auto* scriptObject = dynamic_cast<TKrellScriptObject*>(instance)) {
        ScriptObjectToVariant(scriptObject, target);
        return;
    }
    TKrellScriptObject* existing = core.ScriptObjects->FindByInstance(instance);
    TKrellScriptObject* wrapper = existing != nullptr ? existing : HostInstanceToScriptObject(instance, &core, false);
    if (wrapper == nullptr) {
        target = Variant(0);
        return;
    }
    if (existing == nullptr)
        code.TempObjects.push_back(wrapper);
    ScriptObjectToVariant(wrapper, target);
}

// A pointer result: an object only when the live-instance registry knows it.
void PointerToScript(TKrellCode& code, void* p, Variant& target)
{
    TKrellEngineCore& core = *code.Scripter;
    if (p != nullptr && IsLiveInstance(p)) {
        auto* object = static_cast<TObject*>(p);
        if (auto* scriptObject = dynamic_cast<TKrellScriptObject*>(object)) {
            ScriptObjectToVariant(scriptObject, target);
            return;
        }
        ScriptObjectToVariant(HostInstanceToScriptObject(object, &core, true), target);
        return;
    }
    if (p != nullptr && IsClassDescriptor(p)) {
        ScriptObjectToVariant(HostClassToScriptObject(static_cast<TClass>(p), &core), target);
        return;
    }
    const auto n = static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
    target = n >= INT32_MIN && n <= INT32_MAX ? Variant(static_cast<int32_t>(n)) : Variant(n);
}

// An interface that a host Variant carries: the scripter's interface object holding it, whose implementing object
// still lives; undefined when there is none, since the object behind a bare interface pointer cannot be known.
void InterfaceVariantToScript(TKrellEngineCore& core, void* intf, Variant& target)
{
    target.Clear();
    if (intf == nullptr)
        return;
    const TKrellScriptObjectList& objects = *core.ScriptObjects;
    for (int32_t i = objects.Count() - 1; i >= 0; --i)
        if (TKrellScriptObject* o = objects.Items(i); o->Intf == intf && InterfaceImplementer(o) != nullptr) {
            ScriptObjectToVariant(o, target);
            return;
        }
}

// The scripter's class of a record or static-array result's type name, as TKrellClassList::FindClass finds it. The
// last few answers are kept, each good while its scripter's list has as many records, still holds the record at the
// same position with the same name, and the definition list is unchanged.
TKrellClassRec* ResultClassNamed(TKrellEngineCore& core, const std::string& typeName)
{
    if (typeName.empty())
        return nullptr;
    struct TKnown {
        const TKrellClassList* List = nullptr;
        int32_t Count = 0;
        uint64_t ListStamp = 0;
        std::string Name;
        int32_t Position = -1;
        TKrellClassRec* Found = nullptr;
        std::string FoundName;
    };
    constexpr size_t knownCount = 8;
    thread_local std::array<TKnown, knownCount> known;
    thread_local size_t next = 0;
    TKrellClassList& list = *core.ClassList;
    const uint64_t stamp = GlobalDefinitionList != nullptr ? GlobalDefinitionList->ChangeStamp() : 0;
    for (const TKnown& k : known)
        if (k.List == &list && k.Count == list.Count() && k.ListStamp == stamp && k.Name == typeName &&
            k.Position >= 0 && k.Position < list.Count() && list.GetRecord(k.Position) == k.Found &&
            k.Found->Name == k.FoundName)
            return k.Found;
    TKrellClassRec* found = list.FindClass(typeName);
    if (found == nullptr)
        return nullptr;
    int32_t position = -1;
    for (int32_t i = list.Count() - 1; i >= 0 && position < 0; --i)
        if (list.GetRecord(i) == found)
            position = i;
    if (position >= 0) {
        known[next] = {&list, list.Count(), stamp, typeName, position, found, found->Name};
        next = (next + 1) % knownCount;
    }
    return found;
}

// The object of class classRec (or of a class of that definition) that the assignment right after the call in progress
// copies the call's result into: a plain variable's (or a var parameter's) own record or static array, as a copy would
// find it. The result is written there at once, and the result slot refers to it, so that the assignment has nothing
// left to copy and no object is made for a value that lives for one instruction. Nil for any other call, assignment or
// target.
TKrellScriptObject* ResultAssignmentTarget(TKrellCode& code, const Variant& result, const TKrellClassRec* classRec,
                                           const TKrellClassDefinition* definition = nullptr)
{
    if (code.PC < 1 || code.PC >= code.Card)
        return nullptr;
    const TKrellInstruction& call = code.Prog[code.PC];
    const TKrellInstruction& next = code.Prog[code.PC + 1];
    if ((call.Op != OP_CALL && call.Op != OP_CALL_FOP) || call.Res <= 0 ||
        (next.Op != OP_ASSIGN && next.Op != OP_ASSIGN_SIMPLE) || next.Arg2 != call.Res || next.Res <= 0 ||
        next.Res == call.Res)
        return nullptr;
    TKrellSymbolTable& st = *code.SymbolTable;
    if (DerefVariant(st.GetAddress(call.Res)) != &result || st.GetKind(next.Res) == KindREF)
        return nullptr;
    const Variant& held = *DerefVariant(st.GetAddress(next.Res));
    if (held.VType != varMachineObject || !code.Scripter->ScriptObjects->IsLiveReference(held))
        return nullptr;
    auto* object = static_cast<TKrellScriptObject*>(held.VPointer);
    const bool ofType =
        object->ClassRec != nullptr &&
        (object->ClassRec == classRec || (definition != nullptr && object->ClassRec->HostDefinition == definition));
    return ofType && object->LifeMark >= 1 && object->ExternalData == 0 ? object : nullptr;
}

// A record of host layout whose values all live in its bytes: none of its own fields holds a value.
bool IsPlainHostRecord(const TKrellScriptObject& o)
{
    const TKrellClassDefinition* d = o.ClassRec->HostDefinition;
    if (d == nullptr || d->RecordSize != o.DataSize)
        return false;
    // The usual field, empty, is told first.
    for (int32_t i = 0; i < o.Properties.Count(); ++i)
        if (const TKrellProperty& p = *o.Properties.GetRecord(i);
            p.ValuePtr != nullptr && p.ValuePtr->VType != varEmpty && p.ValuePtr->VType != varNull && !p.IsStatic())
            return false;
    return true;
}

// Marks object as the result the call in progress made: nothing else refers to it yet.
void HandResult(TKrellCode& code, const TKrellScriptObject* object)
{
    if (code.HandedHostResults.size() >= TKrellCode::HandedHostResultsLimit)
        code.HandedHostResults.erase(code.HandedHostResults.begin());
    code.HandedHostResults.emplace_back(object, object->Serial);
}

// A record result: a new record of the result's type holding the returned bytes, or those bytes in the record the
// next assignment copies it into (which it answers; nil for a new record).
TKrellScriptObject* RecordToScript(TKrellCode& code, const std::string& typeName, const uint8_t* block, size_t size,
                                   Variant& target)
{
    TKrellClassRec* classRec = ResultClassNamed(*code.Scripter, typeName);
    if (classRec == nullptr)
        throw TKrellScriptFailure("Class \"" + typeName + "\" not imported");
    if (TKrellScriptObject* into = ResultAssignmentTarget(code, target, classRec);
        into != nullptr && into->Data != nullptr && into->DataSize > 0 && IsPlainHostRecord(*into)) {
        std::memcpy(into->Data, block, std::min(size, static_cast<size_t>(into->DataSize)));
        ScriptObjectToVariant(into, target);
        if (into->ClassRec->Kind == ckRecord)
            NoteResultInTarget(code, target);
        return into;
    }
    TKrellScriptObject* object = CreateInstance(classRec, {});
    object->LifeMark = 1;
    if (object->Data != nullptr && object->DataSize > 0)
        std::memcpy(object->Data, block, std::min(size, static_cast<size_t>(object->DataSize)));
    ScriptObjectToVariant(object, target);
    HandResult(code, object);
    return nullptr;
}

void RecordToScript(TKrellCode& code, const THostSlot& s, Variant& target)
{
    static const std::string noName;
    RecordToScript(code, s.TypeName != nullptr ? *s.TypeName : noName, s.Block(), s.BlockSize, target);
}

// Converts a by-reference position or the result back into the script value.
void HostToScript(TKrellCode& code, const THostSlot& s, Variant& target)
{
    TKrellEngineCore& core = *code.Scripter;
    switch (s.Passing) {
    case typeVARIANT:
        if (s.Var.VType == varUnknown || s.Var.VType == varDispatch)
            return InterfaceVariantToScript(core, s.Var.VUnknown, target);
        target = s.Var;
        return;
    case typeOLEVARIANT:
        return;
    case typeBYTE:
    case typeENUMERATION:
        target = Variant(static_cast<int32_t>(Get<uint8_t>(s)));
        return;
    case typeSHORTINT:
        target = Variant(static_cast<int32_t>(Get<int8_t>(s)));
        return;
    case typeWORD:
        target = Variant(static_cast<int32_t>(Get<uint16_t>(s)));
        return;
    case typeSMALLINT:
        target = Variant(static_cast<int32_t>(Get<int16_t>(s)));
        return;
    case typeINTEGER:
        target = Variant(Get<int32_t>(s));
        return;
    case typeCHAR:
        target = Variant(std::string(1, Get<char>(s)));
        return;
    case typeBOOLEAN:
        target = Variant(Get<uint8_t>(s) != 0);
        return;
    case typeWORDBOOL:
        target = Variant(Get<uint16_t>(s) != 0);
        return;
    case typeLONGBOOL:
        target = Variant(Get<uint32_t>(s) != 0);
        return;
    case typeCARDINAL:
        target = IntegerOrDouble(Get<uint32_t>(s));
        return;
    case typePOINTER:
        PointerToScript(code, Get<void*>(s), target);
        return;
    case typeDOUBLE:
    case typeREAL48:
        target = Variant(Get<double>(s));
        return;
    case typeSINGLE:
        target = Variant(static_cast<double>(Get<float>(s)));
        return;
    case typeEXTENDED:
        target = Variant(static_cast<double>(Get<long double>(s)));
        return;
    case typeCOMP:
        target = Variant(static_cast<double>(Get<int64_t>(s)));
        return;
    case typeCURRENCY:
        target = Variant(static_cast<double>(Get<int64_t>(s)) / 10000.0);
        return;
    case typeINT64:
        target = IntegerOrDouble(Get<int64_t>(s));
        return;
    case typeSTRING:
        target = Variant(s.Text);
        return;
    case typePCHAR: {
        const char* p = Get<const char*>(s);
        target = Variant(std::string(p != nullptr ? p : ""));
        return;
    }
    case typeSHORTSTRING:
        HostValueToVariant(&core, s.Raw, typeSHORTSTRING, {}, target);
        return;
    case typeWIDECHAR:
        target = Variant(std::u16string(1, Get<char16_t>(s)));
        return;
    case typeWIDESTRING:
        target = Variant(s.Wide);
        return;
    case typePWIDECHAR: {
        const char16_t* p = Get<const char16_t*>(s);
        target = Variant(std::u16string(p != nullptr ? p : u""));
        return;
    }
    case typeSET:
        SetToScriptSet(Get<uint32_t>(s), core, target);
        return;
    case typeCLASS:
        WrapHostInstance(code, Get<TObject*>(s), target);
        return;
    case typeCLASSREF: {
        const TClass c = Get<TClass>(s);
        if (c == nullptr)
            target.Clear();
        else
            ScriptObjectToVariant(HostClassToScriptObject(c, &core), target);
        return;
    }
    case typeINTERFACE:
        InterfaceToScript(code, Get<void*>(s), s.TypeName, target);
        return;
    case typeRECORD:
        RecordToScript(code, s, target);
        return;
    case typeMETHOD:
        MethodToScriptValue(core, Get<TMethod>(s), target);
        return;
    default:
        target.Clear();
        return;
    }
}

// ---- "array of" positions of thunks -------------------------------------------------------------------------------

// The elements of a script array in the host layout of elemType: a dynamic array's own block when its elements
// have that type, else a host array built for the call (kept in the slot and released after it).
const void* HostArrayOf(const Variant& v, int32_t elemType, THostSlot& s)
{
    if (TKrellScriptObject* object = FindLiveScriptObject(v);
        object != nullptr && IsDynArrayObject(*object) && DynArrayElementType(*object) == elemType)
        return object->Data;
    s.DynArray = ScriptArrayToDynArray(v, elemType);
    s.DynElemType = elemType;
    return s.DynArray;
}

template <class T> void FillVector(std::vector<T>& out, const void* data)
{
    const auto* first = static_cast<const T*>(data);
    out.assign(first, first + HostDynArrayLength(data));
}

// Booleans are held one byte each, 0 or 1.
void FillVector(std::vector<bool>& out, const void* data)
{
    const auto* first = static_cast<const uint8_t*>(data);
    out.assign(HostDynArrayLength(data), false);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = first[i] != 0;
}

// ---- arrays of rows (array of array of Single, and deeper) ----------------------------------------------------------

// The elements of a one-dimensional script array: an array object's, or a dynamic array's (which may be rows
// themselves). Nothing for an empty value; "Incompatible types" for a value that is no array.
void ScriptArrayItems(const Variant& value, std::vector<Variant>& items)
{
    items.clear();
    const Variant& v = *DerefVariant(&value);
    if (IsEmptyOrNull(v) || (v.VType == varMachineObject && v.VPointer == nullptr))
        return;
    if (const TKrellArray* a = ScriptValueToArray(v)) {
        if (a->DimCount > 1)
            IncompatibleTypes();
        items.resize(static_cast<size_t>(a->ElementCount));
        for (int32_t i = 0; i < a->ElementCount; ++i)
            a->GetElement(i, items[static_cast<size_t>(i)]);
        return;
    }
    TKrellScriptObject* object = FindLiveScriptObject(v);
    if (object == nullptr || !IsDynArrayObject(*object))
        IncompatibleTypes();
    const int32_t n = HostDynArrayLength(object->Data);
    items.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        GetDynArrayElement(*object, i, items[static_cast<size_t>(i)]);
}

// Room for one value of a plain element type (the innermost elements of rows reached through Get and Set).
struct TRowElementValue {
    alignas(16) uint8_t Bytes[32] = {};
};

// A script array (of arrays, down to the rows' depth) into the host vector of level level of rows. A dynamic
// array whose block holds plain elements of the rows' type is copied as it is, else element by element.
void RowsLevelToHost(TKrellEngineCore* core, const Variant& value, const TKrellHostRows& rows, int32_t level,
                     void* vector)
{
    const TKrellHostRowsLevel& l = rows.Levels[level];
    const Variant& v = *DerefVariant(&value);
    const bool innermost = level + 1 == rows.Depth;
    if (TKrellScriptObject* object = FindLiveScriptObject(v);
        innermost && rows.Plain && object != nullptr && IsDynArrayObject(*object) &&
        DynArrayElementType(*object) == rows.ElemType && HostTypeSize(rows.ElemType) == rows.ElemSize) {
        const int32_t n = object->Data != nullptr ? HostDynArrayLength(object->Data) : 0;
        l.Resize(vector, static_cast<size_t>(n));
        if (n > 0)
            std::memcpy(l.At(vector, 0), object->Data, static_cast<size_t>(n) * static_cast<size_t>(rows.ElemSize));
        return;
    }
    std::vector<Variant> items;
    ScriptArrayItems(v, items);
    l.Resize(vector, items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (!innermost) {
            RowsLevelToHost(core, items[i], rows, level + 1, l.At(vector, i));
        } else if (void* at = l.At(vector, i)) {
            VariantToHostValue(core, at, *DerefVariant(&items[i]), rows.ElemType);
        } else {
            TRowElementValue element;
            VariantToHostValue(core, element.Bytes, *DerefVariant(&items[i]), rows.ElemType);
            l.Set(vector, i, element.Bytes);
        }
    }
}

// Points the slot at the vector of rows that a thunk takes for an array of arrays.
void RowsArgumentToHost(const Variant& v, const TKrellHostRows* rows, THostSlot& s)
{
    if (rows == nullptr)
        TypeMismatch();
    const TKrellScriptObject* object = FindLiveScriptObject(*DerefVariant(&v));
    void* vector = s.Arrays().NewRows(*rows);
    RowsLevelToHost(object != nullptr ? object->GetScripter() : nullptr, v, *rows, 0, vector);
    s.Address = vector;
}

// The array object of the row type rowDef held at element i of the array object outer, made there when the
// element holds none; a held array of arrays is kept only where the rows go deeper.
TKrellScriptObject& RowObjectAt(TKrellEngineCore& core, TKrellScriptObject& outer, int32_t i,
                                TKrellClassDefinition& rowDef, bool deeper)
{
    Variant held;
    GetDynArrayElement(outer, i, held);
    TKrellScriptObject* row = FindLiveScriptObject(*DerefVariant(&held));
    if (row != nullptr && IsDynArrayObject(*row) && (!deeper || row->GetHostDefinition()->RowDefinition() != nullptr))
        return *row;
    rowDef.Import(core);
    TKrellClassRec* rowRec = rowDef.FindClassRec(core);
    if (rowRec == nullptr)
        throw TKrellScriptFailure("Class \"" + rowDef.Name + "\" not imported");
    row = NewDynArrayObject(*rowRec);
    PutDynArrayElement(outer, i, ScriptObjectToVariant(row));
    return *row;
}

// The host vector of level level of rows into the script's array object of that level, resized and written in
// place: the row objects it holds are kept (a row read into a variable before the call sees what the routine
// wrote), missing ones made of the level's row type.
void RowsLevelToScript(TKrellEngineCore& core, const TKrellHostRows& rows, int32_t level, void* vector,
                       TKrellScriptObject& object)
{
    const TKrellHostRowsLevel& l = rows.Levels[level];
    const size_t n = l.Size(vector);
    if (n > static_cast<size_t>(INT32_MAX))
        throw TKrellScriptFailure("Out of memory");
    SetDynArrayLength(object, static_cast<int32_t>(n));
    if (level + 1 < rows.Depth) {
        TKrellClassDefinition* rowDef = object.GetHostDefinition()->RowDefinition();
        if (rowDef == nullptr)
            IncompatibleTypes();
        for (size_t i = 0; i < n; ++i)
            RowsLevelToScript(core, rows, level + 1, l.At(vector, i),
                              RowObjectAt(core, object, static_cast<int32_t>(i), *rowDef, level + 2 < rows.Depth));
        return;
    }
    // Plain elements of the row's own type are copied as they are.
    if (rows.Plain && DynArrayElementType(object) == rows.ElemType && HostTypeSize(rows.ElemType) == rows.ElemSize) {
        if (n > 0)
            std::memcpy(object.Data, l.At(vector, 0), n * static_cast<size_t>(rows.ElemSize));
        return;
    }
    for (size_t j = 0; j < n; ++j) {
        Variant element;
        if (const void* at = l.At(vector, j)) {
            HostValueToVariant(&core, at, rows.ElemType, {}, element);
        } else {
            TRowElementValue value;
            l.Get(vector, j, value.Bytes);
            HostValueToVariant(&core, value.Bytes, rows.ElemType, {}, element);
        }
        PutDynArrayElement(object, static_cast<int32_t>(j), element);
    }
}

// The array object that rows come back into: a var position's array of rows keeps its array object; a result
// (fresh), or any other value, becomes a new array of the position's type.
TKrellScriptObject& RowsTarget(TKrellEngineCore& core, const std::string& typeName, bool fresh, Variant& target)
{
    Variant& v = *DerefVariant(&target);
    TKrellScriptObject* outer = fresh ? nullptr : FindLiveScriptObject(v);
    if (outer != nullptr && (!IsDynArrayObject(*outer) || outer->GetHostDefinition()->RowDefinition() == nullptr))
        outer = nullptr;
    if (outer == nullptr) {
        TKrellClassRec* classRec = core.ClassList->FindClass(typeName);
        if (classRec == nullptr)
            throw TKrellScriptFailure("Class \"" + typeName + "\" not registered");
        outer = NewDynArrayObject(*classRec);
        v = ScriptObjectToVariant(outer);
    }
    return *outer;
}

// The host's rows back in the script, the objects of the rows it keeps kept.
void RowsToScript(TKrellEngineCore& core, const THostSlot& s, const std::string& typeName, Variant& target)
{
    const THostArrayElements& a = s.Arrays();
    if (a.Rows == nullptr)
        IncompatibleTypes();
    RowsLevelToScript(core, *a.RowsKind, 0, a.Rows, RowsTarget(core, typeName, a.RowsResult, target));
}

// ---- arrays of arrays of external routines ------------------------------------------------------------------------

// The array-of-arrays definition of an external routine's position k; nil for other positions.
const TKrellClassDefinition* ExternalRowsType(const TKrellMethodDefinition& d, size_t k)
{
    const TKrellClassDefinition* c = GlobalClassDef(d.ParamTypeNames[k]);
    return c != nullptr && c->RowDefinition() != nullptr ? c : nullptr;
}

// A script array of the array type c as an external routine receives it: rows as a host dynamic array of
// pointers to their own host dynamic arrays, down to the innermost rows. Innermost rows that hold the declared
// element type go in place for a const or value position; a var position's rows are all made for the call, since
// the routine may resize them. Nil for an empty array.
void* ExternalRowsBlock(TKrellEngineCore& core, const Variant& value, const TKrellClassDefinition& c,
                        THostArrayElements& a, int32_t depth, bool byRef)
{
    // The bound only guards a circle of row types.
    if (depth > 64)
        IncompatibleTypes();
    const Variant& v = *DerefVariant(&value);
    const TKrellClassDefinition* row = c.RowDefinition();
    TKrellScriptObject* object = FindLiveScriptObject(v);
    if (!byRef && row == nullptr && object != nullptr && IsDynArrayObject(*object) &&
        DynArrayElementType(*object) == c.ElemTypeId)
        return object->Data;
    const int32_t elemType = row != nullptr ? static_cast<int32_t>(typePOINTER) : c.ElemTypeId;
    if (HostTypeSize(elemType) <= 0)
        TypeMismatch();
    std::vector<Variant> items;
    ScriptArrayItems(v, items);
    if (items.size() > static_cast<size_t>(INT32_MAX))
        throw TKrellScriptFailure("Out of memory");
    void* block = AllocHostDynArray(static_cast<int32_t>(items.size()), elemType);
    if (block == nullptr)
        return nullptr;
    a.HostBlocks.push_back({block, elemType});
    const auto size = static_cast<size_t>(HostTypeSize(elemType));
    for (size_t i = 0; i < items.size(); ++i) {
        void* slot = static_cast<uint8_t*>(block) + i * size;
        if (row != nullptr) {
            void* rowBlock = ExternalRowsBlock(core, items[i], *row, a, depth + 1, byRef);
            std::memcpy(slot, &rowBlock, sizeof(rowBlock));
        } else {
            VariantToHostValue(&core, slot, *DerefVariant(&items[i]), elemType);
        }
    }
    return block;
}

void ExternalRowsArgument(TKrellEngineCore& core, const Variant& v, const TKrellClassDefinition& c, bool byRef,
                          THostSlot& s)
{
    THostArrayElements& a = s.Arrays();
    a.Core = &core;
    s.Declared = typeDYNAMICARRAY;
    s.ArrayData = ExternalRowsBlock(core, v, c, a, 0, byRef);
    s.HighBound = HostDynArrayLength(s.ArrayData) - 1;
    s.Address = &s.ArrayData;
    if (byRef) {
        a.VarRows = &c;
        a.VarOuterLength = HostDynArrayLength(s.ArrayData);
    }
}

// The row pointer at place i of a block of rows.
void* RowBlockAt(const void* block, int32_t i)
{
    void* row;
    std::memcpy(&row, static_cast<const uint8_t*>(block) + static_cast<size_t>(i) * sizeof(void*), sizeof(row));
    return row;
}

// The length of a block as the routine left it; a negative one counts as none.
int32_t LengthAsLeft(const void* block)
{
    return std::max(HostDynArrayLength(block), 0);
}

// The blocks reachable from block (rows of level c) as the routine left them, for release.
void CollectRowsAsLeft(void* block, const TKrellClassDefinition& c, int32_t n, THostArrayElements& a)
{
    if (block == nullptr)
        return;
    const TKrellClassDefinition* row = c.RowDefinition();
    a.HostBlocks.push_back({block, row != nullptr ? static_cast<int32_t>(typePOINTER) : c.ElemTypeId});
    if (row != nullptr)
        for (int32_t i = 0; i < n; ++i) {
            void* rowBlock = RowBlockAt(block, i);
            CollectRowsAsLeft(rowBlock, *row, LengthAsLeft(rowBlock), a);
        }
}

// Right after an external call: a var position's rows are released as the routine left them, not as they were
// made (a row it reallocated is gone, one it put in a row's place is the call's to release).
void TakeRowsAsLeft(THostSlot& s)
{
    if (s.Elements == nullptr || s.Elements->VarRows == nullptr)
        return;
    THostArrayElements& a = *s.Elements;
    a.HostBlocks.clear();
    CollectRowsAsLeft(s.ArrayData, *a.VarRows, std::min(LengthAsLeft(s.ArrayData), a.VarOuterLength), a);
}

// Rows of level c as the routine left them (n of them in block) into the script's array object of that level:
// resized to the routine's lengths, the row objects it holds kept, missing ones made of its row type.
void ExternalRowsLevelToScript(TKrellEngineCore& core, const void* block, int32_t n, const TKrellClassDefinition& c,
                               TKrellScriptObject& object)
{
    SetDynArrayLength(object, n);
    if (const TKrellClassDefinition* row = c.RowDefinition()) {
        TKrellClassDefinition* rowDef = object.GetHostDefinition()->RowDefinition();
        if (rowDef == nullptr)
            IncompatibleTypes();
        for (int32_t i = 0; i < n; ++i) {
            const void* rowBlock = RowBlockAt(block, i);
            ExternalRowsLevelToScript(core, rowBlock, LengthAsLeft(rowBlock), *row,
                                      RowObjectAt(core, object, i, *rowDef, row->RowDefinition() != nullptr));
        }
        return;
    }
    const auto size = static_cast<size_t>(HostTypeSize(c.ElemTypeId));
    for (int32_t j = 0; j < n; ++j) {
        Variant element;
        HostValueToVariant(&core, static_cast<const uint8_t*>(block) + static_cast<size_t>(j) * size, c.ElemTypeId, {},
                           element);
        PutDynArrayElement(object, j, element);
    }
}

// A var position's rows after the call, lengths and elements as the routine left them, back in the script's rows.
void ExternalRowsToScript(TKrellEngineCore& core, const THostSlot& s, const std::string& typeName, Variant& target)
{
    const THostArrayElements& a = s.Arrays();
    ExternalRowsLevelToScript(core, s.ArrayData, std::min(LengthAsLeft(s.ArrayData), a.VarOuterLength), *a.VarRows,
                              RowsTarget(core, typeName, false, target));
}

// Points the slot at the vector that a thunk takes for an "array of" position.
void ArrayArgumentToHost(const Variant& v, int32_t elemType, THostSlot& s)
{
    const void* data = HostArrayOf(v, elemType, s);
    switch (elemType) {
    case typeBYTE:
        FillVector(s.Arrays().Bytes, data);
        s.Address = &s.Arrays().Bytes;
        return;
    case typeBOOLEAN:
        FillVector(s.Arrays().Flags, data);
        s.Address = &s.Arrays().Flags;
        return;
    case typeWORD:
        FillVector(s.Arrays().Words, data);
        s.Address = &s.Arrays().Words;
        return;
    case typeINTEGER:
        FillVector(s.Arrays().Ints, data);
        s.Address = &s.Arrays().Ints;
        return;
    case typeINT64:
        FillVector(s.Arrays().Int64s, data);
        s.Address = &s.Arrays().Int64s;
        return;
    case typeCARDINAL:
        FillVector(s.Arrays().Cardinals, data);
        s.Address = &s.Arrays().Cardinals;
        return;
    case typeSINGLE:
        FillVector(s.Arrays().Singles, data);
        s.Address = &s.Arrays().Singles;
        return;
    case typeDOUBLE:
        FillVector(s.Arrays().Doubles, data);
        s.Address = &s.Arrays().Doubles;
        return;
    case typeEXTENDED:
        FillVector(s.Arrays().Extendeds, data);
        s.Address = &s.Arrays().Extendeds;
        return;
    case typeSTRING:
        FillVector(s.Arrays().Texts, data);
        s.Address = &s.Arrays().Texts;
        return;
    case typeWIDESTRING:
        FillVector(s.Arrays().Wides, data);
        s.Address = &s.Arrays().Wides;
        return;
    case typeVARIANT:
        FillVector(s.Arrays().Variants, data);
        s.Address = &s.Arrays().Variants;
        return;
    case typeTVarRec:
        FillVector(s.Arrays().VarRecs, data);
        s.Address = &s.Arrays().VarRecs;
        return;
    default:
        TypeMismatch();
    }
}

// Points the slot at the elements of a script array (an array object, or a dynamic array holding objects) of
// records of the declared type recordName, their bytes one after the other; an empty element is a record of zeros,
// an element of another type is refused.
void RecordArrayArgumentToHost(const Variant& v, const std::string& recordName, THostSlot& s)
{
    const TKrellClassDefinition* declared =
        GlobalDefinitionList != nullptr ? GlobalDefinitionList->FindClassDef(recordName) : nullptr;
    // A position of a dynamic-array type of records: the records of its element type.
    if (declared != nullptr && declared->ClassKind == ckDynArray)
        declared = GlobalDefinitionList->FindClassDef(declared->ElemTypeName);
    if (declared == nullptr || declared->ClassKind != ckRecord || declared->RecordSize <= 0)
        IncompatibleTypes();
    const auto size = static_cast<size_t>(declared->RecordSize);
    TKrellScriptObject* object = FindLiveScriptObject(v);
    TKrellArray* array = ScriptValueToArray(v);
    // A dynamic array's block serves only elements that hold their records as objects: one of another element
    // type has no room for the records' bytes.
    const bool dynamic = object != nullptr && array == nullptr && object->ClassRec != nullptr &&
                         object->ClassRec->Kind == ckDynArray && IsDynArrayObject(*object) &&
                         (DynArrayElementType(*object) == typeVARIANT || HostDynArrayLength(object->Data) == 0);
    if ((array == nullptr && !dynamic && !IsEmptyOrNull(v)) || (array != nullptr && array->DimCount > 1))
        IncompatibleTypes();
    const int32_t n = array != nullptr                     ? array->ElementCount
                      : dynamic && object->Data != nullptr ? HostDynArrayLength(object->Data)
                                                           : 0;
    s.Record.assign(static_cast<size_t>(n) * size, 0);
    Variant element;
    for (int32_t i = 0; i < n; ++i) {
        if (array != nullptr)
            array->GetElement(i, element);
        else
            GetDynArrayElement(*object, i, element);
        const Variant& e = *DerefVariant(&element);
        if (IsEmptyOrNull(e))
            continue;
        const TKrellScriptObject* record = FindLiveScriptObject(e);
        if (record == nullptr || record->GetHostDefinition() != declared || record->Data == nullptr)
            IncompatibleTypes();
        std::memcpy(s.Record.data() + static_cast<size_t>(i) * size, record->Data, size);
    }
    s.RecordBlock = {s.Record.data(), static_cast<size_t>(n), size};
    s.Address = &s.RecordBlock;
}

// A var "array of" position of records after the call: the script's array takes as many records as the routine
// left, in place where an element already holds a record of the type, as new records elsewhere. A dynamic array
// keeps its object; any other value is replaced by a new array (of the position's dynamic-array class if it names
// one).
void RecordArrayToScript(TKrellCode& code, const THostSlot& s, const std::string& typeName, Variant& target)
{
    TKrellEngineCore& core = *code.Scripter;
    if (s.RecordBlock.OutFailed)
        throw TKrellScriptFailure("Out of memory");
    const TKrellClassDefinition* c =
        GlobalDefinitionList != nullptr ? GlobalDefinitionList->FindClassDef(typeName) : nullptr;
    const TKrellClassDefinition* record =
        c != nullptr && c->ClassKind == ckDynArray ? GlobalDefinitionList->FindClassDef(c->ElemTypeName) : c;
    if (record == nullptr || record->ClassKind != ckRecord || record->RecordSize <= 0)
        IncompatibleTypes();
    TKrellClassRec* classRec = core.ClassList->FindClass(record->Name);
    if (classRec == nullptr)
        throw TKrellScriptFailure("Class \"" + record->Name + "\" not imported");
    const auto size = static_cast<size_t>(record->RecordSize);
    const size_t n = s.Record.size() / size;
    if (n > static_cast<size_t>(INT32_MAX))
        throw TKrellScriptFailure("Out of memory");
    CheckValueSize(core, static_cast<int64_t>(s.Record.size()));
    Variant& v = *DerefVariant(&target);
    TKrellScriptObject* object = FindLiveScriptObject(v);
    TKrellArray* array = ScriptValueToArray(v);
    const bool dynamic = object != nullptr && array == nullptr && object->ClassRec != nullptr &&
                         object->ClassRec->Kind == ckDynArray && IsDynArrayObject(*object);
    std::vector<Variant> values(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* bytes = s.Record.data() + i * size;
        Variant old;
        if (dynamic && object->Data != nullptr && i < static_cast<size_t>(HostDynArrayLength(object->Data)))
            GetDynArrayElement(*object, static_cast<int32_t>(i), old);
        else if (array != nullptr && i < static_cast<size_t>(array->ElementCount))
            array->GetElement(static_cast<int32_t>(i), old);
        if (TKrellScriptObject* element = FindLiveScriptObject(*DerefVariant(&old));
            element != nullptr && element->GetHostDefinition() == record && element->Data != nullptr &&
            element->DataSize >= static_cast<int32_t>(size)) {
            std::memcpy(element->Data, bytes, size);
            values[i] = *DerefVariant(&old);
            continue;
        }
        TKrellScriptObject* made = CreateInstance(classRec, {});
        made->LifeMark = 1;
        if (made->Data == nullptr || made->DataSize < static_cast<int32_t>(size))
            IncompatibleTypes();
        std::memcpy(made->Data, bytes, size);
        values[i] = ScriptObjectToVariant(made);
    }
    if (dynamic) {
        SetDynArrayLength(*object, static_cast<int32_t>(n));
        for (size_t i = 0; i < n; ++i)
            PutDynArrayElement(*object, static_cast<int32_t>(i), values[i]);
        return;
    }
    if (c != nullptr && c->ClassKind == ckDynArray) {
        void* data = AllocHostDynArray(static_cast<int32_t>(n), typeVARIANT);
        struct TRelease {
            TKrellEngineCore& Core;
            void* Data;
            ~TRelease() { FreeHostDynArray(&Core, Data, typeVARIANT); }
        } release{core, data};
        for (size_t i = 0; i < n; ++i)
            static_cast<Variant*>(data)[i] = values[i];
        DynArrayToScriptArray(core, data, typeName, typeVARIANT, target);
        return;
    }
    target = MakeScriptArray(core, values);
}

void PrepareArrayResult(int32_t elemType, const TKrellHostRows* rows, THostSlot& s)
{
    if (elemType == typeDYNAMICARRAY) {
        if (rows == nullptr)
            TypeMismatch();
        s.Arrays().RowsResult = true;
        s.Address = s.Arrays().NewRows(*rows);
        return;
    }
    switch (elemType) {
    case typeBYTE:
        s.Address = &s.Arrays().Bytes;
        return;
    case typeBOOLEAN:
        s.Address = &s.Arrays().Flags;
        return;
    case typeWORD:
        s.Address = &s.Arrays().Words;
        return;
    case typeINTEGER:
        s.Address = &s.Arrays().Ints;
        return;
    case typeINT64:
        s.Address = &s.Arrays().Int64s;
        return;
    case typeCARDINAL:
        s.Address = &s.Arrays().Cardinals;
        return;
    case typeSINGLE:
        s.Address = &s.Arrays().Singles;
        return;
    case typeDOUBLE:
        s.Address = &s.Arrays().Doubles;
        return;
    case typeEXTENDED:
        s.Address = &s.Arrays().Extendeds;
        return;
    case typeSTRING:
        s.Address = &s.Arrays().Texts;
        return;
    case typeWIDESTRING:
        s.Address = &s.Arrays().Wides;
        return;
    case typeVARIANT:
        s.Address = &s.Arrays().Variants;
        return;
    case typePOINTER:
        s.Address = &s.Arrays().Pointers;
        return;
    default:
        TypeMismatch();
    }
}

// The vector of an "array of" position as a script array: of the position's dynamic-array class when there is one,
// else a one-dimensional array of Variants.
void ArrayToScript(TKrellEngineCore& core, const THostSlot& s, int32_t elemType, const std::string& typeName,
                   Variant& target)
{
    if (elemType == typeDYNAMICARRAY)
        return RowsToScript(core, s, typeName, target);
    std::vector<Variant> values;
    switch (elemType) {
    case typeBYTE:
        for (uint8_t b : s.Arrays().Bytes)
            values.emplace_back(static_cast<int32_t>(b));
        break;
    case typeBOOLEAN:
        for (bool b : s.Arrays().Flags)
            values.emplace_back(b);
        break;
    case typeWORD:
        for (uint16_t w : s.Arrays().Words)
            values.emplace_back(static_cast<int32_t>(w));
        break;
    case typeINTEGER:
        values.assign(s.Arrays().Ints.begin(), s.Arrays().Ints.end());
        break;
    case typeINT64:
        // Exact: beyond 2^53 a Double would lose the low bits.
        values.assign(s.Arrays().Int64s.begin(), s.Arrays().Int64s.end());
        break;
    case typeCARDINAL:
        // Above the Integer range a Cardinal is the floating value scripts see for it elsewhere.
        for (uint32_t c : s.Arrays().Cardinals)
            values.push_back(IntegerOrDouble(c));
        break;
    case typeSINGLE:
        for (float f : s.Arrays().Singles)
            values.emplace_back(static_cast<double>(f));
        break;
    case typeDOUBLE:
        values.assign(s.Arrays().Doubles.begin(), s.Arrays().Doubles.end());
        break;
    case typeEXTENDED:
        for (long double e : s.Arrays().Extendeds)
            values.emplace_back(static_cast<double>(e));
        break;
    case typeSTRING:
        values.assign(s.Arrays().Texts.begin(), s.Arrays().Texts.end());
        break;
    case typeWIDESTRING:
        values.assign(s.Arrays().Wides.begin(), s.Arrays().Wides.end());
        break;
    case typePOINTER:
        for (void* p : s.Arrays().Pointers)
            HostValueToVariant(&core, &p, typePOINTER, {}, values.emplace_back());
        break;
    default:
        values = s.Arrays().Variants;
        break;
    }
    const TKrellClassDefinition* c =
        typeName.empty() || GlobalDefinitionList == nullptr ? nullptr : GlobalDefinitionList->FindClassDef(typeName);
    if (c == nullptr || c->ClassKind != ckDynArray) {
        target = MakeScriptArray(core, values);
        return;
    }
    void* data = AllocHostDynArray(static_cast<int32_t>(values.size()), elemType);
    struct TRelease {
        TKrellEngineCore& Core;
        void* Data;
        int32_t Type;
        ~TRelease() { FreeHostDynArray(&Core, Data, Type); }
    } release{core, data, elemType};
    const int32_t size = HostTypeSize(elemType);
    for (size_t i = 0; i < values.size(); ++i)
        VariantToHostValue(&core, static_cast<uint8_t*>(data) + i * static_cast<size_t>(size), values[i], elemType);
    DynArrayToScriptArray(core, data, typeName, elemType, target);
}

// ---- static-array positions of thunks -----------------------------------------------------------------------------

// The layout of a native routine's static-array position k; nil for other positions and routines.
const TKrellStaticArrayLayout* NativeArrayLayout(const TKrellMethodDefinition& d, size_t k)
{
    if (d.ExternalAddress != nullptr || k >= d.Signature.ParamArrays.size() || !d.Signature.ParamArrays[k].IsArray())
        return nullptr;
    return &d.Signature.ParamArrays[k];
}

// The host routine takes a static array as its element block (rows one after the other for a matrix): filled from
// the script's array object before the call, written back into it for a var position, made into a new array
// object of the declared type for the result.

// Element types of one host representation.
bool SameElementType(int32_t a, int32_t b)
{
    auto isInt64 = [](int32_t t) { return t == typeINT64 || t == typeCURRENCY || t == typeCOMP; };
    return a == b || (isInt64(a) && isInt64(b));
}

// The static-array definition of a type name, or of the type an alias chain names; nil for other names.
const TKrellClassDefinition* FindStaticArrayDef(const TKrellMethodDefinition& d, const std::string& typeName)
{
    // A row type may be named by an alias (THmgBoundingBox's TVector); the chains are short, the bound only guards a
    // circle.
    const TKrellClassDefinition* c = nullptr;
    std::string name = typeName;
    for (int32_t hop = 0; hop < 8 && !name.empty(); ++hop) {
        c = d.List != nullptr ? d.List->FindClassDef(name) : nullptr;
        if (c == nullptr && GlobalDefinitionList != nullptr)
            c = GlobalDefinitionList->FindClassDef(name);
        if (c != nullptr || TypeAliasList == nullptr)
            break;
        name = GetTypeAlias(name);
    }
    return c != nullptr && c->ClassKind == ckStaticArray ? c : nullptr;
}

const TKrellClassDefinition* StaticArrayDefOf(const TKrellMethodDefinition& d, const std::string& typeName)
{
    // The last few answers by the name's own text (a definition's type name), good while neither list has changed:
    // every call of a routine with array positions asks for the same few names.
    struct TKnown {
        const std::string* Name = nullptr;
        const TKrellDefinitionList* List = nullptr;
        uint64_t ListStamp = 0;
        uint64_t GlobalStamp = 0;
        const TKrellClassDefinition* Found = nullptr;
    };
    constexpr size_t knownCount = 8;
    thread_local std::array<TKnown, knownCount> known;
    thread_local size_t next = 0;
    const uint64_t listStamp = d.List != nullptr ? d.List->ChangeStamp() : 0;
    const uint64_t globalStamp = GlobalDefinitionList != nullptr ? GlobalDefinitionList->ChangeStamp() : 0;
    for (const TKnown& k : known)
        if (k.Name == &typeName && k.List == d.List && k.ListStamp == listStamp && k.GlobalStamp == globalStamp)
            return k.Found;
    const TKrellClassDefinition* c = FindStaticArrayDef(d, typeName);
    known[next] = {&typeName, d.List, listStamp, globalStamp, c};
    next = (next + 1) % knownCount;
    return c;
}

// The array of a script object whose instance is given: the TKrellArray of a static-array object, else nil (as
// ScriptValueToArray answers for the object's value).
TKrellArray* ArrayOfObject(const TKrellScriptObject& object, TObject* instance)
{
    if (object.ClassRec == nullptr || object.ClassRec->Kind != ckStaticArray || instance == nullptr ||
        !instance->InheritsFrom(TKrellArray::StaticClass()))
        return nullptr;
    return static_cast<TKrellArray*>(instance);
}

TKrellArray* ArrayOfObject(const TKrellScriptObject* object)
{
    return object != nullptr ? ArrayOfObject(*object, object->GetInstance()) : nullptr;
}

// The array object's elements from dimension dim of the layout into block. A row a matrix has never been given
// reads as zeros; any other value, or an array of another length or element type, is refused. A matrix holds its
// rows as elements that refer to their array objects.
void FillHostArray(TKrellEngineCore& core, const Variant& v, const TKrellStaticArrayLayout& layout, size_t dim,
                   uint8_t* block, const TKrellArray* known = nullptr)
{
    const TKrellArray* array = known != nullptr ? known : ArrayOfObject(FindLiveScriptObject(*DerefVariant(&v)));
    if (array == nullptr) {
        if (dim > 0 && IsEmptyOrNull(*DerefVariant(&v)))
            return;
        IncompatibleTypes();
    }
    const bool inner = dim + 1 == layout.Counts.size();
    if (array->DimCount != 1 || array->ElementCount != layout.Counts[dim])
        IncompatibleTypes();
    if (array->HasTypedElements() &&
        (inner ? !SameElementType(array->ElemTypeId, layout.ElemType) : array->ElemTypeId != typeCLASS))
        IncompatibleTypes();
    const size_t stride = inner ? static_cast<size_t>(layout.ElemSize) : layout.BlockBytes(dim + 1);
    if (inner && array->HasTypedElements() && array->ElemSize == layout.ElemSize) {
        std::memcpy(block, array->ElementPtr(0), stride * static_cast<size_t>(array->ElementCount));
        return;
    }
    for (int32_t p = 0; p < array->ElementCount; ++p) {
        const Variant element = array->GetElement(p);
        uint8_t* at = block + stride * static_cast<size_t>(p);
        if (inner)
            VariantToHostValue(&core, at, *DerefVariant(&element), layout.ElemType);
        else
            FillHostArray(core, element, layout, dim + 1, at);
    }
}

// A new array object (LifeMark 1) of the static-array type typeName.
TKrellScriptObject* NewStaticArrayObject(TKrellEngineCore& core, const std::string& typeName)
{
    TKrellClassRec* classRec = ResultClassNamed(core, typeName);
    if (classRec == nullptr)
        throw TKrellScriptFailure("Class \"" + typeName + "\" not imported");
    TKrellScriptObject* object = CreateInstance(classRec, {});
    object->LifeMark = 1;
    if (dynamic_cast<TKrellArray*>(object->GetInstance()) == nullptr)
        IncompatibleTypes();
    return object;
}

// The block's elements from dimension dim into array, of the static-array type c; rows that hold no array of their
// own get new ones of the row type.
void StoreHostArray(TKrellEngineCore& core, const TKrellMethodDefinition& d, const TKrellClassDefinition& c,
                    const TKrellStaticArrayLayout& layout, size_t dim, const uint8_t* block, TKrellArray& array)
{
    const bool inner = dim + 1 == layout.Counts.size();
    const size_t stride = inner ? static_cast<size_t>(layout.ElemSize) : layout.BlockBytes(dim + 1);
    if (array.ElementCount != layout.Counts[dim])
        IncompatibleTypes();
    if (inner && array.HasTypedElements() && array.ElemSize == layout.ElemSize &&
        SameElementType(array.ElemTypeId, layout.ElemType)) {
        std::memcpy(array.ElementPtr(0), block, stride * static_cast<size_t>(array.ElementCount));
        return;
    }
    const TKrellClassDefinition* row = inner ? nullptr : StaticArrayDefOf(d, c.ElemTypeName);
    if (!inner && row == nullptr)
        IncompatibleTypes();
    for (int32_t p = 0; p < array.ElementCount; ++p) {
        const uint8_t* at = block + stride * static_cast<size_t>(p);
        Variant value;
        if (inner) {
            HostValueToVariant(&core, at, layout.ElemType, {}, value);
            array.PutElement(p, value);
            continue;
        }
        array.GetElement(p, value);
        TKrellArray* rowArray = ScriptValueToArray(*DerefVariant(&value));
        if (rowArray == nullptr) {
            TKrellScriptObject* made = NewStaticArrayObject(core, row->Name);
            rowArray = static_cast<TKrellArray*>(made->GetInstance());
            array.PutElement(p, ScriptObjectToVariant(made));
        }
        StoreHostArray(core, d, *row, layout, dim + 1, at, *rowArray);
    }
}

// Fills the slot with the argument's element block.
void StaticArrayArgumentToHost(TKrellEngineCore& core, const TKrellStaticArrayLayout& layout, const Variant& v,
                               THostSlot& s, const TKrellArray* known)
{
    uint8_t* block = s.ZeroBlock(layout.BlockBytes());
    FillHostArray(core, v, layout, 0, block, known);
    s.Address = block;
}

// A var position's block back into the script's own array object.
void StaticArrayToScript(TKrellEngineCore& core, const TKrellMethodDefinition& d, size_t k,
                         const TKrellStaticArrayLayout& layout, const THostSlot& s, const Variant& target)
{
    const TKrellClassDefinition* c = StaticArrayDefOf(d, d.ParamTypeNames[k]);
    TKrellArray* array = ScriptValueToArray(*DerefVariant(&target));
    if (c == nullptr || array == nullptr)
        IncompatibleTypes();
    StoreHostArray(core, d, *c, layout, 0, s.Block(), *array);
}

// The result block as a new array object of the declared type, a copy of its own; or as the elements of the array
// the next assignment copies it into (which it answers; nil for a new array object).
TKrellScriptObject* StaticArrayResultToScript(TKrellCode& code, const TKrellMethodDefinition& d, size_t r,
                                              const TKrellStaticArrayLayout& layout, const uint8_t* block,
                                              Variant& target)
{
    TKrellEngineCore& core = *code.Scripter;
    const TKrellClassDefinition* c = StaticArrayDefOf(d, d.ParamTypeNames[r]);
    if (c == nullptr)
        IncompatibleTypes();
    if (TKrellScriptObject* into = ResultAssignmentTarget(code, target, nullptr, c)) {
        if (TObject* instance = into->GetInstance();
            instance != nullptr && instance->InheritsFrom(TKrellArray::StaticClass())) {
            StoreHostArray(core, d, *c, layout, 0, block, *static_cast<TKrellArray*>(instance));
            ScriptObjectToVariant(into, target);
            if (c->IsStaticArray != 0)
                NoteResultInTarget(code, target);
            return into;
        }
    }
    TKrellScriptObject* object = NewStaticArrayObject(core, d.ParamTypeNames[r]);
    StoreHostArray(core, d, *c, layout, 0, block, *static_cast<TKrellArray*>(object->GetInstance()));
    ScriptObjectToVariant(object, target);
    HandResult(code, object);
    return nullptr;
}

// The arrays that the choice among overloads found for the arguments of the call it chose for, so that the call,
// which follows with nothing run between, does not look for them again. Each is held with the operand it came from
// and the bits of its reference; the call takes them once.
constexpr size_t ChosenArgumentsMax = 6;
struct TChosenArguments {
    const TKrellCode* Code = nullptr;
    int32_t PC = 0;
    size_t Count = 0;
    std::array<const Variant*, ChosenArgumentsMax> Values{};
    std::array<uint64_t, ChosenArgumentsMax> Raw{};
    std::array<TVarType, ChosenArgumentsMax> VTypes{};
    std::array<uint64_t, ChosenArgumentsMax> Serials{};
    std::array<TKrellArray*, ChosenArgumentsMax> Arrays{};
};

TChosenArguments& ChosenArguments()
{
    thread_local TChosenArguments chosen;
    return chosen;
}

// The array the choice found for position k of the call in progress whose operand is v; nil when it found none or
// the operand is not the one it saw.
const TKrellArray* ChosenArray(const TChosenArguments& chosen, const TKrellCode& code, size_t k, const Variant& v)
{
    if (chosen.Code != &code || chosen.PC != code.PC || k >= chosen.Count || chosen.Values[k] != &v ||
        chosen.VTypes[k] != v.VType || chosen.Raw[k] != v.VRaw || chosen.Serials[k] != VariantObjectSerial(v))
        return nullptr;
    return chosen.Arrays[k];
}

// ---- choice among native overloads ---------------------------------------------------------------------------------

// What taking the script value at position k of the overload d costs, or -1 when it cannot go there: static arrays
// of the host's length and element type, records of the declared record type, objects or nil for object and pointer
// positions, numbers for numeric ones, text for text and character ones. A value of the position's own kind costs
// nothing, another size of the same kind a little, an integer at a floating position more (the widening the
// language allows), and a conversion the call makes only because no better form exists (a floating value at an
// integer position, a longer text at a character) most. Positions of other types take anything at no cost (their
// conversions decide).
constexpr int32_t OverloadCostSize = 1;
constexpr int32_t OverloadCostWidening = 2;
constexpr int32_t OverloadCostLastResort = 8;

bool IsIntegerParameter(int32_t type)
{
    switch (type) {
    case typeBYTE:
    case typeSHORTINT:
    case typeWORD:
    case typeSMALLINT:
    case typeINTEGER:
    case typeCARDINAL:
    case typeINT64:
        return true;
    default:
        return false;
    }
}

bool IsFloatingParameter(int32_t type)
{
    switch (type) {
    case typeSINGLE:
    case typeDOUBLE:
    case typeEXTENDED:
    case typeCURRENCY:
    case typeCOMP:
    case typeREAL48:
        return true;
    default:
        return false;
    }
}

// The numeric type a value of this variant kind has, 0 for kinds that are not numbers.
int32_t NumberTypeOf(TVarType kind)
{
    switch (kind) {
    case varInteger:
        return typeINTEGER;
    case varInt64:
        return typeINT64;
    case varByte:
        return typeBYTE;
    case varShortInt:
        return typeSHORTINT;
    case varWord:
        return typeWORD;
    case varSmallint:
        return typeSMALLINT;
    case varLongWord:
        return typeCARDINAL;
    case varDouble:
    case varDate:
        return typeDOUBLE;
    case varSingle:
        return typeSINGLE;
    case varCurrency:
        return typeCURRENCY;
    default:
        return 0;
    }
}

// What a value of numeric type valueType (0: a value that is no number, as a Boolean) costs at a position of
// numeric type param.
int32_t NumberCost(int32_t param, int32_t valueType)
{
    if (valueType == param)
        return 0;
    if (IsIntegerParameter(valueType))
        return IsIntegerParameter(param) ? OverloadCostSize : OverloadCostWidening;
    if (IsFloatingParameter(valueType) && IsFloatingParameter(param))
        return OverloadCostSize;
    return OverloadCostLastResort;
}

// Whether a text value holds one character: one byte for Char, one UTF-16 unit (a UTF-8 sequence of at most
// three bytes) for WideChar.
bool IsOneCharacter(const Variant& v, bool wide)
{
    const size_t size = v.VString != nullptr ? v.VString->size() : 0;
    if (size == 1 || !wide || size == 0 || size > 3)
        return size == 1;
    const auto lead = static_cast<unsigned char>((*v.VString)[0]);
    return size == (lead >= 0xE0 ? 3u : lead >= 0xC0 ? 2u : 0u);
}

// The scalar element type of the block that a pointer type points at (PSingleArray names a TFloatVector of
// Singles, through its aliases), 0 when the type names no such block.
int32_t PointeeElementType(const TKrellMethodDefinition& d, const std::string& pointerName)
{
    std::string name = pointerName;
    for (int32_t hop = 0; hop < 8 && name.size() > 1; ++hop) {
        if (name[0] == 'P' || name[0] == 'p') {
            if (const TKrellClassDefinition* c = FindStaticArrayDef(d, "T" + name.substr(1)))
                return IsIntegerParameter(c->ElemTypeId) || IsFloatingParameter(c->ElemTypeId) ? c->ElemTypeId : 0;
        }
        if (TypeAliasList == nullptr)
            break;
        name = GetTypeAlias(name);
    }
    return 0;
}

// A pointer position takes any object; a typed script array of another element type than the pointee's is taken
// only as the last resort, so that among overloads that differ in the pointee alone the array's own type is chosen.
int32_t PointerPositionCost(const TKrellMethodDefinition& d, size_t k, const TKrellScriptObject* object)
{
    const TKrellArray* array = ArrayOfObject(object);
    if (array == nullptr || !array->HasTypedElements())
        return 0;
    const int32_t pointee = PointeeElementType(d, d.ParamTypeNames[k]);
    return pointee == 0 || SameElementType(array->ElemTypeId, pointee) ? 0 : OverloadCostLastResort;
}

// staticType: the numeric type the argument was declared with (a typed variable or a literal), 0 when it has none;
// it counts before the kind of the value it holds, as a Double variable holding 2 is a Double.
int32_t OverloadPositionCost(const TKrellMethodDefinition& d, size_t k, const Variant& value, int32_t staticType)
{
    const Variant& v = *DerefVariant(&value);
    TKrellScriptObject* object = v.VType == varMachineObject ? FindLiveScriptObject(v) : nullptr;
    if (k < d.Signature.ParamArrays.size() && d.Signature.ParamArrays[k].IsArray()) {
        const TKrellStaticArrayLayout& layout = d.Signature.ParamArrays[k];
        const TKrellArray* array = object != nullptr ? ScriptValueToArray(v) : nullptr;
        if (array == nullptr || array->DimCount != 1 || array->ElementCount != layout.Counts[0])
            return -1;
        if (!array->HasTypedElements())
            return 0;
        const bool same = layout.Counts.size() == 1 ? SameElementType(array->ElemTypeId, layout.ElemType)
                                                    : array->ElemTypeId == typeCLASS;
        return same ? 0 : -1;
    }
    if (d.ParamShapes[k] == typeDYNAMICARRAY)
        return object != nullptr ? 0 : -1;
    const int32_t param = d.ParamTypes[k];
    // A var or out position takes a variable not yet assigned: the routine writes it.
    if (k < d.ByRef.size() && d.ByRef[k] != 0 && v.VType == varEmpty && param != typeCLASS) {
        if (staticType != 0 && (IsIntegerParameter(param) || IsFloatingParameter(param)))
            return NumberCost(param, staticType);
        return 0;
    }
    switch (param) {
    case typeCLASS: {
        if (object == nullptr)
            return IsEmptyOrNull(v) || (v.VType == varMachineObject && v.VPointer == nullptr) ? 0 : -1;
        if (IsScriptRecord(*object))
            return -1;
        if (d.RecordSizes[k] < 0) {
            // A record is no object of a class.
            if (const TKrellClassDefinition* host = object->GetHostDefinition();
                host != nullptr && host->ClassKind == ckRecord)
                return -1;
            const TClass required = DeclaredClass(d.ParamTypeNames[k]);
            if (required == nullptr)
                return PointerPositionCost(d, k, object);
            const TObject* instance = object->GetInstance();
            return instance == nullptr || instance->ClassType()->InheritsFrom(required) ? 0 : -1;
        }
        const TKrellClassDefinition* host = object->GetHostDefinition();
        return host != nullptr && GlobalDefinitionList != nullptr &&
                       GlobalDefinitionList->FindClassDef(d.ParamTypeNames[k]) == host
                   ? 0
                   : -1;
    }
    case typeCHAR:
    case typeWIDECHAR:
        if (!IsStringValue(v))
            return -1;
        return IsOneCharacter(v, param == typeWIDECHAR) ? 0 : OverloadCostLastResort;
    case typeSTRING:
    case typeWIDESTRING:
        if (!IsStringValue(v))
            return -1;
        // A single character is a character first.
        return IsOneCharacter(v, param == typeWIDESTRING) ? OverloadCostSize : 0;
    default:
        if (IsIntegerParameter(param) || IsFloatingParameter(param)) {
            if (object != nullptr || IsEmptyOrNull(v) || IsStringValue(v))
                return -1;
            return NumberCost(param, staticType != 0 ? staticType : NumberTypeOf(v.VType));
        }
        return param == typePOINTER ? PointerPositionCost(d, k, object) : 0;
    }
}

// What the overload costs for the arguments on the stack, or -1 when it does not take them; staticTypes (nil when
// unknown) gives each argument's declared numeric type.
int32_t OverloadCost(const TKrellCode& code, const TKrellMethodDefinition& d, int32_t argCount,
                     const int32_t* staticTypes)
{
    if (d.Address == nullptr || argCount > d.ParamCount || argCount < d.ParamCount - d.DefaultValues.Count())
        return -1;
    const int32_t first = code.Stack.Count() - argCount + 1;
    int32_t total = 0;
    for (int32_t k = 0; k < argCount; ++k) {
        const int32_t cost = OverloadPositionCost(d, static_cast<size_t>(k),
                                                  *reinterpret_cast<const Variant*>(code.Stack.GetItem(first + k)),
                                                  staticTypes != nullptr ? staticTypes[k] : 0);
        if (cost < 0)
            return -1;
        total += cost;
    }
    return total;
}

// ---- external routines ------------------------------------------------------------------------------------------

// The call interface of an external routine for one list of passing types, kept by its definition.
struct TExternalInterface {
    std::vector<int32_t> Key;
    std::vector<ffi_type*> ArgTypes;
    ffi_type* ResultType = &ffi_type_void;
    ffi_cif Cif{};
};

ffi_type* FfiTypeOf(int32_t passing)
{
    switch (passing) {
    case typeBOOLEAN:
    case typeBYTE:
    case typeCHAR:
    case typeENUMERATION:
        return &ffi_type_uint8;
    case typeWORD:
    case typeWORDBOOL:
    case typeWIDECHAR:
        return &ffi_type_uint16;
    case typeSHORTINT:
        return &ffi_type_sint8;
    case typeSMALLINT:
        return &ffi_type_sint16;
    case typeINTEGER:
    case typeLONGBOOL:
        return &ffi_type_sint32;
    case typeCARDINAL:
    case typeSET:
        return &ffi_type_uint32;
    case typeINT64:
    case typeCURRENCY:
    case typeCOMP:
        return &ffi_type_sint64;
    case typeDOUBLE:
    case typeREAL48:
        return &ffi_type_double;
    case typeSINGLE:
        return &ffi_type_float;
    case typeEXTENDED:
        return &ffi_type_longdouble;
    case typePOINTER:
    case typeCLASS:
    case typeCLASSREF:
    case typeINTERFACE:
    case typeSTRING:
    case typePCHAR:
    case typeWIDESTRING:
    case typePWIDECHAR:
    case typeSHORTSTRING:
    case typeVARIANT:
    case typeOLEVARIANT:
    case typeVOID:
        return &ffi_type_pointer;
    default:
        return nullptr;
    }
}

std::mutex ExternalInterfaceLock;

void CallExternal(TKrellMethodDefinition& d, THostSlot* slots, size_t paramCount, bool hasResult)
{
    const bool safeCall = d.CallConv == 4;
    // The passing types, a by-reference mark and the dynamic arrays make the key of the interface.
    std::vector<int32_t> key;
    key.reserve(paramCount + 2);
    for (size_t k = 0; k < paramCount; ++k) {
        const THostSlot& s = slots[k];
        if (s.DynArray != nullptr || s.Declared == typeDYNAMICARRAY)
            key.push_back(-2);
        else if (d.ByRef[k] != 0)
            key.push_back(-1);
        else if (s.Passing == typeRECORD || FfiTypeOf(s.Passing) == nullptr)
            TypeMismatch();
        else
            key.push_back(s.Passing);
    }
    const int32_t resultPassing = hasResult ? slots[paramCount].Passing : typeVOID;
    if (hasResult && (resultPassing == typeVARIANT || resultPassing == typeOLEVARIANT || resultPassing == typeRECORD ||
                      FfiTypeOf(resultPassing) == nullptr))
        TypeMismatch();
    key.push_back(resultPassing);

    std::shared_ptr<TExternalInterface> intf;
    {
        std::lock_guard<std::mutex> guard(ExternalInterfaceLock);
        intf = std::static_pointer_cast<TExternalInterface>(d.CallInterface);
        if (intf == nullptr || intf->Key != key) {
            intf = std::make_shared<TExternalInterface>();
            intf->Key = key;
            for (size_t k = 0; k < paramCount; ++k) {
                if (key[k] == -2) {
                    intf->ArgTypes.push_back(&ffi_type_pointer);
                    intf->ArgTypes.push_back(&ffi_type_sint32);
                } else {
                    intf->ArgTypes.push_back(key[k] == -1 ? &ffi_type_pointer : FfiTypeOf(key[k]));
                }
            }
            if (hasResult && safeCall) {
                intf->ArgTypes.push_back(&ffi_type_pointer);
                intf->ResultType = &ffi_type_sint32;
            } else if (hasResult) {
                intf->ResultType = FfiTypeOf(resultPassing);
            }
            if (ffi_prep_cif(&intf->Cif, FFI_DEFAULT_ABI, static_cast<unsigned>(intf->ArgTypes.size()),
                             intf->ResultType, intf->ArgTypes.data()) != FFI_OK)
                TypeMismatch();
            d.CallInterface = intf;
        }
    }

    std::vector<void*> values;
    values.reserve(intf->ArgTypes.size());
    for (size_t k = 0; k < paramCount; ++k) {
        THostSlot& s = slots[k];
        if (key[k] == -2) {
            values.push_back(&s.ArrayData);
            values.push_back(&s.HighBound);
            continue;
        }
        // Texts go as C strings alive for the call; by-reference positions as a pointer to their slot.
        if (s.Passing == typeSTRING) {
            Put<char*>(s, s.Text.data());
            s.Address = s.Raw;
        } else if (s.Passing == typeWIDESTRING) {
            Put<char16_t*>(s, s.Wide.data());
            s.Address = s.Raw;
        }
        if (key[k] == -1) {
            s.Ptr = s.Passing == typeRECORD ? s.Ptr : s.Address;
            values.push_back(&s.Ptr);
        } else if (s.Passing == typeSHORTSTRING || s.Passing == typeVARIANT || s.Passing == typeOLEVARIANT) {
            s.Ptr = s.Address;
            values.push_back(&s.Ptr);
        } else {
            values.push_back(s.Address);
        }
    }
    THostSlot* result = hasResult ? &slots[paramCount] : nullptr;
    void* safeResult = nullptr;
    if (result != nullptr && safeCall) {
        std::memset(result->Raw, 0, sizeof(result->Raw));
        safeResult = result->Raw;
        values.push_back(&safeResult);
    }
    alignas(16) uint8_t returned[32] = {};
    ffi_call(&intf->Cif, FFI_FN(d.ExternalAddress), returned, values.data());

    // Texts come back from C strings: var positions and the result.
    for (size_t k = 0; k < paramCount; ++k) {
        THostSlot& s = slots[k];
        if (key[k] != -1)
            continue;
        if (s.Passing == typeSTRING) {
            const char* p = Get<const char*>(s);
            s.Text = p != nullptr ? p : "";
        } else if (s.Passing == typeWIDESTRING) {
            const char16_t* p = Get<const char16_t*>(s);
            s.Wide = p != nullptr ? p : u"";
        }
    }
    if (result == nullptr || safeCall)
        return;
    switch (resultPassing) {
    case typeSTRING: {
        const char* p = *reinterpret_cast<const char**>(returned);
        result->Text = p != nullptr ? p : "";
        return;
    }
    case typeWIDESTRING: {
        const char16_t* p = *reinterpret_cast<const char16_t**>(returned);
        result->Wide = p != nullptr ? p : u"";
        return;
    }
    default: {
        // Integer results narrower than a register come back widened to one.
        const size_t size = intf->ResultType->size;
        if (intf->ResultType->type != FFI_TYPE_FLOAT && intf->ResultType->type != FFI_TYPE_DOUBLE &&
            intf->ResultType->type != FFI_TYPE_LONGDOUBLE && size < sizeof(ffi_arg)) {
            ffi_arg wide;
            std::memcpy(&wide, returned, sizeof(wide));
            const auto narrow = static_cast<uint64_t>(wide);
            std::memcpy(result->Raw, &narrow, size);
        } else {
            std::memcpy(result->Raw, returned, size);
        }
        return;
    }
    }
}

// The class definition that owns a method; nil for routines. Class definitions are the only definitions of their
// kind.
const TKrellClassDefinition* OwnerClassOf(const TKrellMethodDefinition& d)
{
    return d.Owner != nullptr && d.Owner->Kind == dkClass ? static_cast<const TKrellClassDefinition*>(d.Owner)
                                                          : nullptr;
}

bool IsObjectMethod(const TKrellMethodDefinition& d, std::string_view name)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (d.Name.size() != name.size() || d.Owner == nullptr || name.empty() || lower(d.Name[0]) != lower(name[0]))
        return false;
    const TKrellClassDefinition* owner = OwnerClassOf(d);
    return owner != nullptr && owner->ClassRef == TObject::StaticClass() && SameText(d.Name, std::string(name));
}

// The host class whose instances a method runs on; nil for routines.
TClass ReceiverClass(const TKrellMethodDefinition& d)
{
    const TKrellClassDefinition* owner = OwnerClassOf(d);
    if (owner == nullptr || owner->ClassKind != ckClass)
        return nullptr;
    return owner->ClassRef != nullptr ? owner->ClassRef : d.ClassRef;
}

// Frees the host instance of a wrapper whose destructor a script calls.
void DestroyHostInstance(TKrellCode& code, TKrellScriptObject* object, Variant* selfValue)
{
    TKrellEngineCore& core = *code.Scripter;
    if (object != nullptr) {
        if (TObject* instance = object->GetInstance()) {
            // What the script may not free stays as it was, with its wrapper.
            CheckScriptMayFree(instance);
            if (core.OnHostInstanceDestroy)
                core.OnHostInstanceDestroy(core.Owner, instance);
            ForgetEventHandlerHost(core, instance);
            object->SetInstance(nullptr);
            delete instance;
            core.ScriptObjects->RemoveObject(object);
        }
    }
    if (selfValue != nullptr)
        DerefVariant(selfValue)->Clear();
}

// The GUID that a script gives for an interface: an interface type or object, a TGUID record or a GUID text.
TKrellGUID GUIDOfValue(const Variant& v)
{
    if (IsStringValue(v))
        return TextToGUID(v.AsString());
    TKrellScriptObject* object = ObjectArgument(v);
    const TKrellClassDefinition* host = object != nullptr ? object->GetHostDefinition() : nullptr;
    if (host != nullptr && host->ClassKind == ckInterface)
        return host->GUID;
    if (host != nullptr && host->ClassKind == ckRecord && object->Data != nullptr &&
        object->DataSize >= static_cast<int32_t>(sizeof(TKrellGUID))) {
        TKrellGUID guid;
        std::memcpy(guid.data(), object->Data, guid.size());
        return guid;
    }
    IncompatibleTypes();
}

// QueryInterface(IID, out Obj): the implementing object's interface of that GUID, wrapped into Obj; the result
// S_OK, or E_NOINTERFACE when the object implements none (or the interface has no class in the scripter).
void QueryInterface(TKrellCode& code, const TKrellMethodDefinition& d, TKrellScriptObject* selfObject, Variant** args,
                    int32_t argCount, Variant* resultPtr)
{
    constexpr int32_t sOk = 0;
    constexpr auto eNoInterface = static_cast<int32_t>(0x80004002u);
    TObject* implementer = InterfaceImplementer(selfObject);
    if (implementer == nullptr)
        throw Exception("Nil object reference in call of " + d.Name);
    if (argCount < 2)
        throw TKrellScriptFailure("Not enough parameters");
    const TKrellGUID guid = GUIDOfValue(*DerefVariant(args[0]));
    Variant& out = *DerefVariant(args[1]);
    const TKrellClassDefinition* intf =
        GlobalDefinitionList != nullptr ? GlobalDefinitionList->FindInterfaceDef(guid) : nullptr;
    void* p = intf != nullptr && intf->InterfaceOfObject != nullptr ? intf->InterfaceOfObject(implementer) : nullptr;
    TKrellScriptObject* wrapper = nullptr;
    if (p != nullptr && code.Scripter->ClassList->FindClass(intf->Name) != nullptr)
        wrapper = InterfaceToScriptObject(p, implementer, code.Scripter, intf->Name);
    if (wrapper == nullptr) {
        out.Clear();
        *resultPtr = Variant(eNoInterface);
        return;
    }
    ScriptObjectToVariant(wrapper, out);
    *resultPtr = Variant(sOk);
}

// The call record of a thunk call. Records are kept per thread and nesting depth, so that their argument lists are
// not made anew for every call.
class TPooledNativeCall {
public:
    [[gnu::always_inline]] TPooledNativeCall() : pool_(Pool()), Call(pool_.Take()) {}
    [[gnu::always_inline]] ~TPooledNativeCall() { --pool_.Depth; }
    TPooledNativeCall(const TPooledNativeCall&) = delete;
    TPooledNativeCall& operator=(const TPooledNativeCall&) = delete;

private:
    struct TPool {
        size_t Depth = 0;
        std::vector<std::unique_ptr<TKrellNativeCall>> Records;
        [[gnu::always_inline]] TKrellNativeCall& Take()
        {
            if (Records.size() <= Depth) [[unlikely]]
                Records.push_back(std::make_unique<TKrellNativeCall>());
            return *Records[Depth++];
        }
    };
    static TPool& Pool()
    {
        thread_local TPool pool;
        return pool;
    }
    TPool& pool_;

public:
    TKrellNativeCall& Call;
};

// Passing types of positions that convert by value alone, into a slot and back, with nothing to look up.
bool IsPlainPassing(int32_t type)
{
    switch (type) {
    case typeBYTE:
    case typeENUMERATION:
    case typeSHORTINT:
    case typeWORD:
    case typeSMALLINT:
    case typeINTEGER:
    case typeCHAR:
    case typeBOOLEAN:
    case typeWORDBOOL:
    case typeLONGBOOL:
    case typeCARDINAL:
    case typeDOUBLE:
    case typeREAL48:
    case typeSINGLE:
    case typeEXTENDED:
    case typeCURRENCY:
    case typeCOMP:
    case typeINT64:
    case typeSTRING:
        return true;
    default:
        return false;
    }
}

constexpr size_t PlainRoutineSlots = 6;

// Every parameter of d plain and taken by value, and its result (if any) plain: what a call through slots alone needs.
bool TakesAndGivesPlainValues(const TKrellMethodDefinition& d, size_t paramCount, bool hasResult)
{
    for (size_t k = 0; k < paramCount; ++k)
        if (!IsPlainPassing(d.ParamTypes[k]) || d.ParamShapes[k] == typeDYNAMICARRAY || d.ByRef[k] != 0 ||
            NativeArrayLayout(d, k) != nullptr)
            return false;
    return !hasResult || (IsPlainPassing(d.ParamTypes[paramCount]) && d.ParamShapes[paramCount] != typeDYNAMICARRAY);
}

// A native routine of no class, called without a receiver, whose parameters and result are all of plain passing
// types and taken by value: its call needs a slot per position and nothing else.
bool IsPlainRoutine(const TKrellMethodDefinition& d, size_t paramCount, bool hasResult)
{
    if (d.Owner != nullptr || d.Address == nullptr || d.ExternalAddress != nullptr || d.IsFake != 0 ||
        d.IsInterfaceMethod != 0 || (d.RoutineKind != rkFunction && d.RoutineKind != rkProcedure) ||
        paramCount >= PlainRoutineSlots || d.Signature.ResultArray.IsArray())
        return false;
    return TakesAndGivesPlainValues(d, paramCount, hasResult);
}

// A native method of a host class, other than the root class's, called on an instance, whose parameters and result
// are as a plain routine's: a property's reader or writer, or a method that takes and gives plain values.
bool IsPlainMethod(const TKrellMethodDefinition& d, size_t paramCount, bool hasResult)
{
    const TKrellClassDefinition* owner = OwnerClassOf(d);
    if (owner == nullptr || owner->ClassKind != ckClass || owner->ClassRef == TObject::StaticClass() ||
        d.Address == nullptr || d.ExternalAddress != nullptr || d.IsInterfaceMethod != 0 ||
        (d.RoutineKind != rkFunction && d.RoutineKind != rkProcedure) || (d.Flags & dfStatic) != 0 ||
        d.IsStaticRoutine != 0 || ReceiverClass(d) == nullptr || paramCount >= PlainRoutineSlots ||
        d.Signature.ResultArray.IsArray() || (d.Name.size() == 5 && SameText(d.Name, "Clear")))
        return false;
    return TakesAndGivesPlainValues(d, paramCount, hasResult);
}

// The call of a plain routine or method: the same conversions as any host call, without blocks to fill or positions
// to write back. self and classRef are the call's receiver; accessorSelf, when set, is the instance that an accessor
// of no receiver of its own runs for.
void CallPlain(TKrellCode& code, TKrellMethodDefinition& d, Variant** args, size_t paramCount, bool hasResult,
               Variant* resultPtr, TObject* self, TClass classRef, TObject* accessorSelf)
{
    TKrellEngineCore& core = *code.Scripter;
    // As many slots as positions, made in place.
    struct TSlots {
        alignas(THostSlot) unsigned char Memory[PlainRoutineSlots * sizeof(THostSlot)];
        size_t Count;
        explicit TSlots(size_t count) : Count(count)
        {
            for (size_t k = 0; k < count; ++k)
                new (&At(k)) THostSlot;
        }
        ~TSlots()
        {
            for (size_t k = 0; k < Count; ++k)
                At(k).~THostSlot();
        }
        THostSlot& At(size_t k) { return reinterpret_cast<THostSlot*>(Memory)[k]; }
    } made(paramCount + 1);
    THostSlot* slots = &made.At(0);
    for (size_t k = 0; k < paramCount; ++k) {
        THostSlot& s = slots[k];
        s.Passing = d.ParamTypes[k];
        s.Declared = s.Passing;
        s.TypeName = &d.ParamTypeNames[k];
        if (s.Passing == typeVOID)
            UntypedArgumentToHost(*DerefVariant(args[k]), s);
        else
            ArgumentToHost(core, d, k, *DerefVariant(args[k]), s);
    }
    THostSlot& r = slots[paramCount];
    if (hasResult) {
        r.Passing = d.ParamTypes[paramCount];
        r.Declared = r.Passing;
        r.TypeName = &d.ParamTypeNames[paramCount];
        PrepareResult(r);
    }
    {
        TPooledNativeCall pooled;
        TKrellNativeCall& call = pooled.Call;
        call.Self = self;
        call.ClassRef = classRef;
        call.Allocate = false;
        call.Args.resize(paramCount);
        for (size_t k = 0; k < paramCount; ++k)
            call.Args[k] = slots[k].Address;
        call.Result = hasResult ? r.Address : nullptr;
        call.Context = d.Signature.Context;
        if (accessorSelf != nullptr) {
            TKrellAccessorScope scope(accessorSelf, &core);
            d.Address(call);
        } else {
            d.Address(call);
        }
    }
    if (hasResult)
        HostToScript(code, r, *resultPtr);
}

// A plain method on the receiver in selfValue, as the general path calls it: the receiver must be a live instance
// of the method's class; an indexed accessor gets it as Self, any other accessor through the accessor scope. False,
// with nothing done, for a method on an object of no host definition, which the general path calls.
bool CallPlainMethod(TKrellCode& code, TKrellMethodDefinition& d, Variant* selfValue, Variant** args, size_t paramCount,
                     bool hasResult, Variant* resultPtr)
{
    const Variant& selfVariant = *DerefVariant(selfValue);
    TKrellScriptObject* selfObject = IsEmptyOrNull(selfVariant) ? nullptr : FindLiveScriptObject(selfVariant);
    TObject* held = selfObject != nullptr ? selfObject->GetInstance() : nullptr;
    if (held != nullptr && d.IsFake == 0 && !selfObject->HasHostDefinition())
        return false;
    if (held == nullptr)
        throw Exception("Nil object reference in call of " + d.Name);
    CheckInstanceClass(held, ReceiverClass(d));
    // The arrays a choice among overloads found are for the general path's conversions alone.
    ChosenArguments().Code = nullptr;
    if (d.IsFake != 0 && d.IsIndexed != 0)
        SetCurrentScripter(code.Scripter);
    if (d.IsFake != 0 && d.IsIndexed == 0)
        CallPlain(code, d, args, paramCount, hasResult, resultPtr, nullptr, nullptr, held);
    else
        CallPlain(code, d, args, paramCount, hasResult, resultPtr, held, nullptr, nullptr);
    return true;
}

// The passing types whose values CallHostDirect converts itself: numbers and Booleans, as ArgumentToHost and
// HostToScript convert them.
bool IsDirectPassing(int32_t type)
{
    switch (type) {
    case typeBYTE:
    case typeENUMERATION:
    case typeSHORTINT:
    case typeWORD:
    case typeSMALLINT:
    case typeINTEGER:
    case typeBOOLEAN:
    case typeCARDINAL:
    case typeDOUBLE:
    case typeREAL48:
    case typeSINGLE:
    case typeINT64:
        return true;
    default:
        return false;
    }
}

// One argument into its host representation, 8 bytes of room.
[[gnu::always_inline]] inline void DirectArgument(int32_t type, const Variant& v, uint64_t& room)
{
    switch (type) {
    case typeINTEGER: {
        const int32_t i = v.VType == varInteger ? v.VInteger : v.AsInteger();
        std::memcpy(&room, &i, sizeof i);
        return;
    }
    case typeCARDINAL: {
        const auto c = static_cast<uint32_t>(v.VType == varInteger ? int64_t{v.VInteger} : CardinalFromValue(v));
        std::memcpy(&room, &c, sizeof c);
        return;
    }
    case typeDOUBLE:
    case typeREAL48: {
        const double d = v.VType == varDouble ? v.VDouble : v.AsDouble();
        std::memcpy(&room, &d, sizeof d);
        return;
    }
    case typeSINGLE: {
        const auto f = static_cast<float>(v.VType == varDouble ? v.VDouble : v.AsDouble());
        std::memcpy(&room, &f, sizeof f);
        return;
    }
    case typeBOOLEAN: {
        const uint8_t b = v.AsBoolean() ? 1 : 0;
        std::memcpy(&room, &b, sizeof b);
        return;
    }
    case typeBYTE:
    case typeENUMERATION: {
        const auto b = static_cast<uint8_t>(v.AsInteger());
        std::memcpy(&room, &b, sizeof b);
        return;
    }
    case typeSHORTINT: {
        const auto b = static_cast<int8_t>(v.AsInteger());
        std::memcpy(&room, &b, sizeof b);
        return;
    }
    case typeWORD:
    case typeSMALLINT: {
        const auto w = static_cast<uint16_t>(v.AsInteger());
        std::memcpy(&room, &w, sizeof w);
        return;
    }
    default: {
        const int64_t n = v.AsInt64();
        std::memcpy(&room, &n, sizeof n);
        return;
    }
    }
}

} // namespace

void StoreHostResult(int32_t type, const uint64_t& room, Variant& target)
{
    if (StoredAsBits(type, room, target))
        return;
    switch (type) {
    case typeINTEGER:
        target = Variant(DirectValue<int32_t>(room));
        return;
    case typeCARDINAL:
        target = IntegerOrDouble(DirectValue<uint32_t>(room));
        return;
    case typeDOUBLE:
    case typeREAL48:
        target = Variant(DirectValue<double>(room));
        return;
    case typeSINGLE:
        target = Variant(static_cast<double>(DirectValue<float>(room)));
        return;
    case typeBOOLEAN:
        target = Variant(DirectValue<uint8_t>(room) != 0);
        return;
    case typeBYTE:
    case typeENUMERATION:
        target = Variant(static_cast<int32_t>(DirectValue<uint8_t>(room)));
        return;
    case typeSHORTINT:
        target = Variant(static_cast<int32_t>(DirectValue<int8_t>(room)));
        return;
    case typeWORD:
        target = Variant(static_cast<int32_t>(DirectValue<uint16_t>(room)));
        return;
    case typeSMALLINT:
        target = Variant(static_cast<int32_t>(DirectValue<int16_t>(room)));
        return;
    case typeCHAR:
        target = Variant(std::string(1, DirectValue<char>(room)));
        return;
    default:
        target = IntegerOrDouble(DirectValue<int64_t>(room));
        return;
    }
}

void PrepareHostDirectCall(TKrellMethodDefinition& d, int32_t argCount, THostDirectCall& plan)
{
    plan = THostDirectCall{};
    plan.Routine = &d;
    plan.State = THostDirectCall::General;
    if (argCount < 0 || d.ParamCount != argCount || static_cast<size_t>(argCount) > THostDirectCall::MaxArgs)
        return;
    const auto paramCount = static_cast<size_t>(argCount);
    if (d.ParamTypes.size() < paramCount + 1)
        d.ResizeParams(static_cast<int32_t>(paramCount + 1));
    const bool hasResult = d.RoutineKind == rkFunction;
    if (!IsPlainMethod(d, paramCount, hasResult) || (hasResult && !IsDirectPassing(d.ParamTypes[paramCount])))
        return;
    for (size_t k = 0; k < paramCount; ++k) {
        if (!IsDirectPassing(d.ParamTypes[k]))
            return;
        plan.Types[k] = d.ParamTypes[k];
    }
    plan.Count = static_cast<uint8_t>(paramCount);
    plan.HasResult = hasResult;
    plan.ResultType = hasResult ? d.ParamTypes[paramCount] : typeVOID;
    plan.Receiver = d.IsFake == 0       ? THostDirectCall::AsSelf
                    : d.IsIndexed != 0 ? THostDirectCall::AsIndexedAccessor
                                       : THostDirectCall::AsAccessor;
    plan.ReceiverClass = ReceiverClass(d);
    plan.State = THostDirectCall::Usable;
}

namespace {

// The count operands popped, converted by the passing types in types, and d's thunk called on instance as receiver
// says (no receiver for a routine, which may get a class reference); the result, of resultType, into resultPtr (the
// scratch result when none). Sets ParamCount and advances PC.
[[gnu::always_inline]] inline void CallDirect(TKrellCode& code, TKrellMethodDefinition& d, TKrellNativeThunk entry,
                                              const int32_t* types, size_t count, bool hasResult, int32_t resultType,
                                              uint8_t receiver, TObject* instance, TClass classRef, Variant* resultPtr)
{
    // The operands leave the stack together; a reference among them into a freed object raises once they have.
    TKrellFastStack& stack = code.Stack;
    if (stack.Count() < static_cast<int32_t>(count)) [[unlikely]]
        for (size_t k = 0; k < count; ++k)
            (void)code.PopPtr(); // raises "Stack underflow" on the way
    stack.TopIndex -= static_cast<int32_t>(count);
    const intptr_t* popped = stack.Items.data() + stack.TopIndex + 1;
    const Variant* operands[THostDirectCall::MaxArgs];
    for (size_t k = 0; k < count; ++k)
        operands[k] = DerefVariant(reinterpret_cast<const Variant*>(popped[k]));
    // The host reads what var parameters wrote into its variables' slots.
    if (!code.HostVariableSlots.empty()) [[unlikely]]
        code.WriteBackHostVariables();
    // The arrays a choice among overloads found are for the general path's conversions alone.
    ChosenArguments().Code = nullptr;
    uint64_t values[THostDirectCall::MaxArgs] = {};
    uint64_t result[2] = {0, 0};
    {
        TPooledNativeCall pooled;
        TKrellNativeCall& call = pooled.Call;
        if (call.Args.size() != count)
            call.Args.resize(count);
        for (size_t k = 0; k < count; ++k) {
            DirectArgument(types[k], *operands[k], values[k]);
            call.Args[k] = &values[k];
        }
        // An accessor wrapper finds its receiver in the record as it would through CurrentSelf.
        call.Self = instance;
        call.ClassRef = classRef;
        call.Allocate = false;
        call.Result = hasResult ? result : nullptr;
        call.Context = d.Signature.Context;
        if (receiver == THostDirectCall::AsAccessor) {
            TKrellAccessorScope scope(instance, code.Scripter);
            entry(call);
        } else {
            if (receiver == THostDirectCall::AsIndexedAccessor)
                SetCurrentScripter(code.Scripter);
            entry(call);
        }
    }
    if (!code.HostVariableSlots.empty()) [[unlikely]]
        code.WriteBackHostVariables();
    if (hasResult)
        StoreHostResult(resultType, result[0],
                        resultPtr != nullptr && resultPtr != KrellUndefinedValue() ? *resultPtr : code.ScratchResult);
    code.ParamCount = static_cast<int32_t>(count);
    ++code.PC;
}

} // namespace

void CallHostDirect(TKrellCode& code, TKrellMethodDefinition& d, const THostDirectCall& plan, TObject* instance,
                    Variant* resultPtr)
{
    CallDirect(code, d, plan.Entry != nullptr ? plan.Entry : d.Address, plan.Types.data(), plan.Count, plan.HasResult,
               plan.ResultType, plan.Receiver, instance, nullptr, resultPtr);
}

void CallHostReader(TKrellCode& code, TKrellMethodDefinition& d, const THostDirectCall& plan, TObject* instance,
                    Variant& target)
{
    // Taken before the call: a read that the reader reaches again may refill the site that holds plan.
    const int32_t resultType = plan.ResultType;
    uint64_t result[2] = {0, 0};
    // The record holds no arguments, so nothing is kept in it from call to call.
    TKrellNativeCall call;
    call.Self = instance;
    call.Result = result;
    call.Context = d.Signature.Context;
    CallHostReaderThrough(code, plan.Entry != nullptr ? plan.Entry : d.Address, call, resultType,
                          &ChosenArguments().Code, target);
}

bool NoteHostReceiver(THostDirectCall& plan, const TKrellMethodDefinition& d, TObject* instance)
{
    const TClass exact = instance->ClassType();
    if (exact != plan.CheckedClass && !exact->InheritsFrom(plan.ReceiverClass))
        return false;
    plan.CheckedClass = exact;
    plan.CheckedType = &typeid(*instance);
    const bool proved = d.SiteAddress != nullptr && (d.SiteAccepts == nullptr || d.SiteAccepts(instance));
    plan.Entry = proved ? d.SiteAddress : d.Address;
    return true;
}

bool TakesIntegersOnly(const THostDirectCall& plan)
{
    if (plan.State != THostDirectCall::Usable || plan.HasResult || plan.Receiver == THostDirectCall::AsAccessor)
        return false;
    return std::all_of(plan.Types.begin(), plan.Types.begin() + plan.Count,
                       [](int32_t type) { return type == typeINTEGER || type == typeCARDINAL; });
}

const TKrellCode** ChosenArgumentsCodeSlot()
{
    return &ChosenArguments().Code;
}

namespace {

// ---- host routines called straight through their thunk ------------------------------------------------------------
//
// A call of a plain host routine (no class, no receiver) given all its arguments, whose positions and result are
// numbers or Booleans taken by value: what the call needs is decided by the routine's definition alone, once per
// instruction and routine, and kept in the instruction's data entry with the definition list it was read from.

constexpr int32_t DirectRoutineEntry = 0x4452;

// The routine's call needs nothing but its thunk and the direct conversions.
bool IsDirectRoutine(TKrellMethodDefinition& d, int32_t argCount)
{
    if (argCount < 0 || d.ParamCount != argCount || static_cast<size_t>(argCount) > THostDirectCall::MaxArgs)
        return false;
    const auto paramCount = static_cast<size_t>(argCount);
    if (d.ParamTypes.size() < paramCount + 1)
        d.ResizeParams(static_cast<int32_t>(paramCount + 1));
    const bool hasResult = d.RoutineKind == rkFunction;
    // A routine's result may also be a character, which comes back as a text of one.
    if (!IsPlainRoutine(d, paramCount, hasResult) ||
        (hasResult && !IsDirectPassing(d.ParamTypes[paramCount]) && d.ParamTypes[paramCount] != typeCHAR))
        return false;
    for (size_t k = 0; k < paramCount; ++k)
        if (!IsDirectPassing(d.ParamTypes[k]))
            return false;
    return true;
}

// The entry made for the routine the instruction names, as the list now defines it: Object the named definition
// (nil when it is no host routine, or an overloaded one none of whose forms is direct), Target the last overload
// found direct, Instance the last found not.
[[gnu::noinline]] void PlanDirectRoutine(const TKrellInstruction& ins, TKrellDataCache& c, uint64_t stamp)
{
    c = TKrellDataCache{};
    c.Kind = DirectRoutineEntry;
    c.Serial = stamp;
    c.StorageObject = GlobalDefinitionList;
    TKrellDefinition* named = GlobalDefinitionList->GetRecordByIndex(-ins.Arg1);
    if (named == nullptr || named->Kind != dkMethod)
        return;
    auto& routine = static_cast<TKrellMethodDefinition&>(*named);
    if (routine.IsOverload == 0) {
        c.Object = &routine;
        if (IsDirectRoutine(routine, ins.Arg2))
            c.Target = &routine;
        return;
    }
    // An overloaded name is chosen among at each call only where one of its forms could be called directly, so that
    // a name without one costs the general path no second choice.
    if (IsDirectRoutine(routine, ins.Arg2)) {
        c.Object = &routine;
        return;
    }
    for (TKrellDefinition* d : GlobalDefinitionList->FindDefs(routine.Name, dkMethod, routine.Owner))
        if (auto* m = dynamic_cast<TKrellMethodDefinition*>(d);
            m != nullptr && m->IsOverload != 0 && IsDirectRoutine(*m, ins.Arg2)) {
            c.Object = &routine;
            return;
        }
}

} // namespace

namespace {

// The call through the entry c, made for the routine at ins: the overload the arguments choose, as the general path
// chooses it; false, with nothing done, when that one is no direct routine.
[[gnu::noinline]] bool CallPlannedRoutine(TKrellCode& code, TKrellInstruction& ins, TKrellDataCache& c)
{
    auto* d = static_cast<TKrellMethodDefinition*>(c.Target);
    if (auto& named = *static_cast<TKrellMethodDefinition*>(const_cast<void*>(c.Object)); named.IsOverload != 0) {
        TKrellMethodDefinition& chosen = ChooseHostOverload(code, named, ins.Arg2);
        if (&chosen != d) {
            if (&chosen == c.Instance || !IsDirectRoutine(chosen, ins.Arg2)) {
                c.Instance = &chosen;
                return false;
            }
            c.Target = d = &chosen;
        }
    }
    Variant* resultPtr = nullptr;
    if (ins.Res > 0) {
        // As the general path makes it: the result entry a variable with a slot of its own.
        TKrellSymbolTable& st = *code.SymbolTable;
        TKrellSymbolRec& r = st.Rec(ins.Res);
        resultPtr = r.Addr;
        if (r.Knd != KindVAR || resultPtr == nullptr || resultPtr == KrellUndefinedValue()) [[unlikely]] {
            r.Knd = KindVAR;
            if (st.GetAddress(ins.Res) == KrellUndefinedValue())
                st.AllocSlot(ins.Res);
            resultPtr = st.GetAddress(ins.Res);
        }
    }
    const auto count = static_cast<size_t>(ins.Arg2);
    const bool hasResult = d->RoutineKind == rkFunction;
    // As the general path calls a plain routine: a static one gets its class.
    const TClass classRef = (d->Flags & dfStatic) != 0 || d->IsStaticRoutine != 0 ? d->ClassRef : nullptr;
    // The plan gave the routine its declared number of arguments; one without a receiver takes the site entry.
    const TKrellNativeThunk entry = d->SiteAddress != nullptr && d->SiteAccepts == nullptr ? d->SiteAddress : d->Address;
    CallDirect(code, *d, entry, d->ParamTypes.data(), count, hasResult, hasResult ? d->ParamTypes[count] : typeVOID,
               THostDirectCall::AsSelf, nullptr, classRef, resultPtr);
    return true;
}

} // namespace

bool CallHostRoutineDirect(TKrellCode& code, TKrellInstruction& ins)
{
    const TKrellDefinitionList* list = GlobalDefinitionList;
    if (list == nullptr || ins.Arg1 >= 0 || code.Stack.Count() < ins.Arg2) [[unlikely]]
        return false;
    TKrellDataCache& c = code.DataCacheOf(ins);
    const uint64_t stamp = list->ChangeStamp();
    if (c.Kind != DirectRoutineEntry || c.Serial != stamp || c.StorageObject != list) [[unlikely]]
        PlanDirectRoutine(ins, c, stamp);
    // Target is set for a direct routine; an overloaded name chooses at each call.
    if (c.Object == nullptr ||
        (c.Target == nullptr && static_cast<const TKrellMethodDefinition*>(c.Object)->IsOverload == 0))
        return false;
    return CallPlannedRoutine(code, ins, c);
}

int64_t CardinalFromValue(const Variant& v)
{
    const Variant& value = *DerefVariant(&v);
    switch (value.VType) {
    case varInteger:
    case varSmallint:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return value.AsInt64();
    case varDouble:
    case varSingle:
        return static_cast<int64_t>(std::nearbyint(value.AsDouble()));
    default:
        IncompatibleTypes();
    }
}

void CallHost(TKrellCode& code, TKrellMethodDefinition& definition, Variant* selfValue, Variant** args,
              int32_t argCount, Variant* resultPtr)
{
    TKrellEngineCore& core = *code.Scripter;
    TKrellMethodDefinition& d = definition;
    const auto paramCount = static_cast<size_t>(d.ParamCount < 0 ? argCount : d.ParamCount);
    if (d.ParamTypes.size() < paramCount + 1)
        d.ResizeParams(static_cast<int32_t>(paramCount + 1));
    // External routines carry their result type alone.
    const bool hasResult = d.RoutineKind == rkFunction || d.RoutineKind == rkConstructor ||
                           (d.ExternalAddress != nullptr && d.ParamTypes[paramCount] != typeVOID);
    if (selfValue == nullptr && IsPlainRoutine(d, paramCount, hasResult))
        return CallPlain(code, d, args, paramCount, hasResult, resultPtr, nullptr,
                         (d.Flags & dfStatic) != 0 || d.IsStaticRoutine != 0 ? d.ClassRef : nullptr, nullptr);
    if (selfValue != nullptr && IsPlainMethod(d, paramCount, hasResult) &&
        CallPlainMethod(code, d, selfValue, args, paramCount, hasResult, resultPtr))
        return;

    TKrellScriptObject* selfObject = nullptr;
    if (selfValue != nullptr && !IsEmptyOrNull(*DerefVariant(selfValue)))
        selfObject = FindLiveScriptObject(*DerefVariant(selfValue));

    // Special dispatch that needs no conversion.
    if (selfObject != nullptr && IsObjectMethod(d, "ClassName")) {
        *resultPtr = Variant(selfObject->ClassRec->GetName());
        return;
    }
    if (selfObject != nullptr && IsObjectMethod(d, "ClassType")) {
        const TKrellClassRec* c = selfObject->ClassRec;
        if (c->ClassObject != nullptr)
            ScriptObjectToVariant(c->ClassObject, *resultPtr);
        else
            *resultPtr = *DerefVariant(code.SymbolTable->GetAddress(c->ClassId));
        return;
    }
    if (d.RoutineKind == rkDestructor)
        return DestroyHostInstance(code, selfObject, selfValue);
    // Interfaces are not reference counted here: _AddRef and _Release answer 1.
    if (d.IsInterfaceMethod != 0 && (d.Slot == 1 || d.Slot == 2) && d.Address == nullptr) {
        *resultPtr = Variant(1);
        return;
    }
    if (d.IsInterfaceMethod != 0 && d.Slot == 0 && d.Address == nullptr)
        return QueryInterface(code, d, selfObject, args, argCount, resultPtr);

    // Receiver.
    TObject* instance = nullptr;
    TClass classRef = nullptr;
    const bool isStatic = (d.Flags & dfStatic) != 0 || d.IsStaticRoutine != 0;
    if (isStatic)
        classRef = d.ClassRef;
    const TClass receiverClass = ReceiverClass(d);
    const bool needsInstance = d.IsFake != 0 ? receiverClass != nullptr || d.Owner != nullptr
                                             : receiverClass != nullptr && !isStatic && d.RoutineKind != rkConstructor;
    TObject* held = selfObject != nullptr ? selfObject->GetInstance() : nullptr;
    if (needsInstance) {
        if (held == nullptr)
            throw Exception("Nil object reference in call of " + d.Name);
        CheckInstanceClass(held, receiverClass);
    }
    bool accessor = false;
    if (d.IsInterfaceMethod != 0) {
        // A method of a C++ interface: its thunk finds the interface on the implementing object.
        instance = InterfaceImplementer(selfObject);
        if (instance == nullptr)
            throw Exception("Nil object reference in call of " + d.Name);
        classRef = nullptr;
    } else if (d.IsFake != 0) {
        if (d.IsIndexed != 0) {
            instance = held;
            SetCurrentScripter(&core);
        } else {
            accessor = true;
        }
    } else if (selfObject != nullptr && selfObject->HasHostDefinition()) {
        classRef = selfObject->GetHostDefinition()->ClassRef;
        if (!isStatic && d.RoutineKind != rkConstructor)
            instance = held;
        if (instance != nullptr)
            classRef = nullptr;
    } else if (d.RoutineKind == rkConstructor && classRef == nullptr) {
        classRef = d.ClassRef;
    }
    // The name first: a cast that fails walks the receiver's whole class tree, on every call.
    if (auto* strings = SameText(d.Name, "Clear") ? dynamic_cast<TStrings*>(instance) : nullptr; strings != nullptr) {
        strings->Clear();
        return;
    }

    // Arguments: a workspace slot per position, made on the stack for the usual counts.
    constexpr size_t inlineSlots = 8;
    alignas(THostSlot) unsigned char inlineWorkspace[inlineSlots * sizeof(THostSlot)];
    std::unique_ptr<unsigned char[]> extra;
    void* workspace = inlineWorkspace;
    if (paramCount + 1 > inlineSlots) {
        extra = std::make_unique<unsigned char[]>((paramCount + 1) * sizeof(THostSlot) + alignof(THostSlot));
        size_t space = (paramCount + 1) * sizeof(THostSlot) + alignof(THostSlot);
        workspace = extra.get();
        std::align(alignof(THostSlot), (paramCount + 1) * sizeof(THostSlot), workspace, space);
    }
    struct TWorkspace {
        THostSlot* Slots;
        size_t Count;
        TWorkspace(void* memory, size_t count) : Slots(static_cast<THostSlot*>(memory)), Count(count)
        {
            for (size_t k = 0; k < count; ++k)
                new (&Slots[k]) THostSlot;
        }
        ~TWorkspace()
        {
            for (size_t k = 0; k < Count; ++k)
                Slots[k].~THostSlot();
        }
    } workspaceGuard(workspace, paramCount + 1);
    THostSlot* slots = workspaceGuard.Slots;
    struct TDynArrays {
        THostSlot* Slots;
        size_t Count;
        TKrellEngineCore* Core;
        ~TDynArrays()
        {
            for (size_t k = 0; k < Count; ++k)
                if (Slots[k].DynArray != nullptr)
                    FreeHostDynArray(Core, Slots[k].DynArray, Slots[k].DynElemType);
        }
    } dynArrays{slots, paramCount, &core};
    // Host variables written back before the call may have run host code since the choice. The arrays are taken
    // while the arguments are converted, and no later call takes them.
    TChosenArguments& chosen = ChosenArguments();
    if (!code.HostVariableSlots.empty())
        chosen.Code = nullptr;
    struct TTaken {
        TChosenArguments& Chosen;
        ~TTaken() { Chosen.Code = nullptr; }
    } taken{chosen};
    for (size_t k = 0; k <= paramCount; ++k) {
        THostSlot& s = slots[k];
        s.Passing = d.ParamTypes[k];
        s.TypeName = &d.ParamTypeNames[k];
        s.Declared = d.ParamShapes[k] == typeDYNAMICARRAY ? static_cast<int32_t>(typeDYNAMICARRAY) : s.Passing;
        if (k == paramCount) {
            if (hasResult && s.Declared == typeDYNAMICARRAY && d.ExternalAddress == nullptr) {
                PrepareArrayResult(s.Passing, d.Signature.ResultRows, s);
            } else if (hasResult && d.ExternalAddress == nullptr && d.Signature.ResultArray.IsArray()) {
                // A static-array result: a block of the host array's size.
                s.Address = s.ZeroBlock(d.Signature.ResultArray.BlockBytes());
            } else if (hasResult && s.Passing == typeCLASS && d.RecordSizes[k] > 0 && d.RoutineKind != rkConstructor) {
                // A record result: a block of the declared record's size.
                s.Passing = typeRECORD;
                s.Address = s.ZeroBlock(static_cast<size_t>(d.RecordSizes[k]));
            } else if (hasResult) {
                PrepareResult(s);
            }
            break;
        }
        Variant& v = *DerefVariant(args[k]);
        if (s.Passing == typeVOID && d.ExternalAddress == nullptr) {
            UntypedArgumentToHost(v, s);
            continue;
        }
        if (const TKrellStaticArrayLayout* layout = NativeArrayLayout(d, k)) {
            StaticArrayArgumentToHost(core, *layout, v, s, ChosenArray(chosen, code, k, v));
            continue;
        }
        // An external routine's parameter of a script array type takes the array's elements.
        int32_t scriptElemType = 0;
        if (d.ExternalAddress != nullptr && s.Passing == typeCLASS)
            if (const TKrellClassDefinition* rows = ExternalRowsType(d, k)) {
                ExternalRowsArgument(core, v, *rows, d.ByRef[k] != 0, s);
                continue;
            }
        if (d.ExternalAddress != nullptr && s.Passing == typeCLASS)
            if (TKrellScriptObject* object = FindLiveScriptObject(v)) {
                if (IsDynArrayObject(*object)) {
                    // Its block has the host layout already: passed in place.
                    s.Declared = typeDYNAMICARRAY;
                    s.ArrayData = object->Data;
                    s.HighBound = HostDynArrayLength(object->Data) - 1;
                    s.Address = &s.ArrayData;
                    continue;
                }
                if (const auto* array = dynamic_cast<const TKrellArray*>(object->GetInstance()))
                    scriptElemType = array->ElemTypeId;
                if (scriptElemType > 0)
                    s.Declared = typeDYNAMICARRAY;
            }
        if (s.Declared == typeDYNAMICARRAY && d.ExternalAddress == nullptr) {
            if (k < d.Signature.ParamTypes.size() && d.Signature.ParamTypes[k] == typeRECORD) {
                RecordArrayArgumentToHost(v, d.ParamTypeNames[k], s);
                if (d.ByRef[k] != 0)
                    s.RecordBlock.Out = &s.Record;
            } else if (d.ParamTypes[k] == typeDYNAMICARRAY) {
                RowsArgumentToHost(v, k < d.Signature.ParamRows.size() ? d.Signature.ParamRows[k] : nullptr, s);
            } else {
                ArrayArgumentToHost(v, d.ParamTypes[k], s);
            }
            continue;
        }
        if (s.Declared == typeDYNAMICARRAY) {
            s.DynElemType = scriptElemType > 0 ? scriptElemType : DynArrayElementTypeOf(d, k);
            s.DynArray = ScriptArrayToDynArray(v, s.DynElemType);
            s.ArrayData = s.DynArray;
            s.HighBound = HostDynArrayLength(s.DynArray) - 1;
            s.Address = &s.DynArray;
            continue;
        }
        if (s.Passing == typeMETHOD) [[unlikely]] {
            MethodArgumentToHost(code, d, k, v, accessor ? held : nullptr, s);
            continue;
        }
        ArgumentToHost(core, d, k, v, s);
    }

    if (d.ExternalAddress != nullptr) {
        // Whether or not the routine ran, its var rows are released as they are now.
        try {
            CallExternal(d, slots, paramCount, hasResult);
        } catch (...) {
            for (size_t k = 0; k < paramCount; ++k)
                TakeRowsAsLeft(slots[k]);
            throw;
        }
        for (size_t k = 0; k < paramCount; ++k)
            TakeRowsAsLeft(slots[k]);
    } else {
        if (d.Address == nullptr)
            throw TKrellScriptFailure("Function \"" + d.Name + "\" not found");
        TPooledNativeCall pooled;
        TKrellNativeCall& call = pooled.Call;
        call.Self = instance;
        call.ClassRef = classRef;
        call.Allocate = d.RoutineKind == rkConstructor && d.IsFake == 0;
        call.Args.resize(paramCount);
        for (size_t k = 0; k < paramCount; ++k)
            call.Args[k] = slots[k].Address;
        call.Result = hasResult ? slots[paramCount].Address : nullptr;
        call.Context = d.Signature.Context;
        if (accessor) {
            TKrellAccessorScope scope(held, &core);
            d.Address(call);
        } else {
            d.Address(call);
        }
    }

    // Back conversion: var positions, then the result.
    for (size_t k = 0; k < paramCount; ++k) {
        if (d.ByRef[k] == 0)
            continue;
        THostSlot& s = slots[k];
        Variant& target = *DerefVariant(args[k]);
        if (const TKrellStaticArrayLayout* layout = NativeArrayLayout(d, k)) {
            StaticArrayToScript(core, d, k, *layout, s, target);
            continue;
        }
        if (s.Declared == typeDYNAMICARRAY && d.ExternalAddress == nullptr) {
            if (k < d.Signature.ParamTypes.size() && d.Signature.ParamTypes[k] == typeRECORD)
                RecordArrayToScript(code, s, d.ParamTypeNames[k], target);
            else
                ArrayToScript(core, s, d.ParamTypes[k], d.ParamTypeNames[k], target);
            continue;
        }
        if (s.Declared == typeDYNAMICARRAY) {
            // A block passed in place was changed in place; rows come back as the routine left them.
            if (s.Elements != nullptr && s.Elements->VarRows != nullptr)
                ExternalRowsToScript(core, s, d.ParamTypeNames[k], target);
            if (s.DynArray != nullptr)
                DynArrayToScriptArray(core, s.DynArray, d.ParamTypeNames[k], s.DynElemType, target);
            continue;
        }
        if (s.Passing == typeRECORD || s.Declared == typeARRAY)
            continue;
        HostToScript(code, s, target);
    }
    if (!hasResult)
        return;
    THostSlot& r = slots[paramCount];
    if (d.RoutineKind == rkConstructor && r.Passing == typeCLASS) {
        TObject* created = Get<TObject*>(r);
        if (created == nullptr) {
            resultPtr->Clear();
            return;
        }
        // A new object is the script's; an inherited Create on an instance gives that instance back.
        if (created != held)
            AdoptHostObject(created);
        TKrellScriptObject* wrapper = selfObject != nullptr && selfObject->HasHostDefinition() &&
                                              selfObject->HeldInstance() == nullptr && selfObject->IsClassObject == 0
                                          ? selfObject
                                          : nullptr;
        if (wrapper != nullptr)
            wrapper->SetInstance(created);
        else
            wrapper = HostInstanceToScriptObject(created, &core, true);
        if (dynamic_cast<TComponent*>(created) == nullptr)
            wrapper->LifeMark = 1;
        const Variant wrapped = ScriptObjectToVariant(wrapper);
        *resultPtr = wrapped;
        if (selfValue != nullptr && selfObject == wrapper)
            *DerefVariant(selfValue) = wrapped;
        AttachHostInstance(created, core);
        if (core.OnHostInstanceCreate)
            core.OnHostInstanceCreate(core.Owner, created);
        return;
    }
    if (d.ExternalAddress == nullptr && d.Signature.ResultArray.IsArray()) {
        StaticArrayResultToScript(code, d, paramCount, d.Signature.ResultArray, r.Block(), *resultPtr);
        return;
    }
    if (r.Declared == typeDYNAMICARRAY && d.ExternalAddress == nullptr)
        return ArrayToScript(core, r, d.ParamTypes[paramCount], d.ParamTypeNames[paramCount], *resultPtr);
    HostToScript(code, r, *resultPtr);
}

bool HostCallCopiesPosition(const TKrellMethodDefinition& d, size_t k)
{
    // A const record goes by reference to its bytes, which the routine only reads during the call.
    if (d.Address == nullptr || d.ExternalAddress != nullptr || k >= d.ByRef.size() || k >= d.IsConst.size() ||
        (d.ByRef[k] != 0 && d.IsConst[k] == 0))
        return false;
    return NativeArrayLayout(d, k) != nullptr || (k < d.ParamTypes.size() && d.ParamTypes[k] == typeCLASS &&
                                                  k < d.RecordSizes.size() && d.RecordSizes[k] > 0);
}

// The declared type of the field that the argument pushed at pos holds (a push after the CREATE REF and CALL that
// read the field into its entry), 0 for other arguments: a field passed for a var or out position holds nothing to
// tell its type by until it is written. fromObject is set where the answer depends on the object read then.
int32_t PushedFieldType(const TKrellCode& code, int32_t pos, bool& fromObject)
{
    const TKrellSymbolTable& st = *code.SymbolTable;
    if (pos < 3)
        return 0;
    const int32_t entry = code.Prog[static_cast<size_t>(pos)].Arg1;
    const TKrellInstruction& read = code.Prog[static_cast<size_t>(pos) - 1];
    const TKrellInstruction& ref = code.Prog[static_cast<size_t>(pos) - 2];
    if (read.Op != OP_CALL || read.Arg1 != entry || ref.Op != OP_CREATE_REF || ref.Res != entry || ref.Arg1 <= 0 ||
        ref.Arg1 > st.Card)
        return 0;
    fromObject = true;
    const TKrellScriptObject* object = FindLiveScriptObject(*DerefVariant(st.GetAddress(ref.Arg1)));
    if (object == nullptr || object->ClassRec == nullptr)
        return 0;
    const TKrellMemberRec* m = object->ClassRec->FindMember(st.GetNameIndex(entry), 0, code.UpCase);
    return m != nullptr && m->Kind == mkField && m->Id > 0 && m->Id <= st.Card ? st.GetTypeId(m->Id) : 0;
}

// The numeric types the arguments of the call at the program counter were declared with, each 0 when it has none;
// false when no argument has one (or the call's argument list is not known). fromObjects is set where a type was
// read from the object a pushed field belongs to, which another execution of the call may not find again.
bool DeclaredNumberTypes(const TKrellCode& code, int32_t argCount, std::vector<int32_t>& types, bool& fromObjects)
{
    const TKrellEngineCore& core = *code.Scripter;
    const int32_t i = core.CallRecList.IndexOf(code.PC);
    const TKrellCallRec* record = i >= 0 ? core.CallRecList.GetRec(i) : nullptr;
    if (record == nullptr || record->ArgPositions.Count() != argCount)
        return false;
    types.assign(static_cast<size_t>(argCount), 0);
    bool any = false;
    for (int32_t k = 0; k < argCount; ++k) {
        const int32_t pos = record->ArgPositions.GetItem(k);
        if (pos <= 0 || static_cast<size_t>(pos) >= code.Prog.size())
            return false;
        const int32_t id = code.Prog[static_cast<size_t>(pos)].Arg1;
        if (id <= 0 || id > code.SymbolTable->Card)
            continue;
        int32_t type = code.SymbolTable->GetTypeId(id);
        if (type == typeVARIANT)
            type = PushedFieldType(code, pos, fromObjects);
        if (type >= KrellBaseTypeCount)
            type = core.TypeList.Lookup(type);
        if (IsIntegerParameter(type) || IsFloatingParameter(type)) {
            types[static_cast<size_t>(k)] = type;
            any = true;
        }
    }
    return any;
}

namespace {

// What the choice among overloads reads of one argument: its variant kind, and for an object its host definition,
// its instance's class and an array's shape and element type, for a text whether it is one character. Arguments
// alike in all of these cost the same at every position, so a call site remembers the overload it chose for them.
struct TArgumentKind {
    TVarType VType = 0;
    uint8_t Flags = 0;
    int32_t ElemType = 0;
    int32_t ElementCount = 0;
    int32_t DimCount = 0;
    const void* HostDefinition = nullptr;
    const void* InstanceClass = nullptr;
    bool operator==(const TArgumentKind&) const = default;
};

enum : uint8_t {
    akNilObject = 1,
    akLiveObject = 2,
    akArray = 4,
    akOneChar = 8,
    akOneWideChar = 16,
};

// array: the argument's array, nil when it is none.
TArgumentKind ArgumentKindOf(const Variant& v, TKrellArray*& array)
{
    TArgumentKind kind;
    array = nullptr;
    kind.VType = v.VType;
    if (v.VType == varMachineObject) {
        if (v.VPointer == nullptr) {
            kind.Flags = akNilObject;
        } else if (const TKrellScriptObject* object = FindLiveScriptObject(v)) {
            kind.Flags = akLiveObject;
            kind.HostDefinition = object->GetHostDefinition();
            TObject* instance = object->GetInstance();
            const TClass instanceClass = instance != nullptr ? instance->ClassType() : nullptr;
            kind.InstanceClass = instanceClass;
            // As ArrayOfObject finds it, from the class just read.
            if (object->ClassRec != nullptr && object->ClassRec->Kind == ckStaticArray && instanceClass != nullptr &&
                instanceClass->InheritsFrom(TKrellArray::StaticClass())) {
                array = static_cast<TKrellArray*>(instance);
                kind.Flags |= akArray;
                kind.ElemType = array->ElemTypeId;
                kind.ElementCount = array->ElementCount;
                kind.DimCount = array->DimCount;
            }
        }
    } else if (IsStringValue(v)) {
        kind.Flags = (IsOneCharacter(v, false) ? akOneChar : 0) | (IsOneCharacter(v, true) ? akOneWideChar : 0);
    }
    return kind;
}

// One call site's last choice: the overloaded definition the call names, the definition list's stamp, the
// arguments' kinds and declared numeric types, and the overload chosen for them.
constexpr size_t RememberedArguments = 6;
struct TRememberedChoice {
    const TKrellCode* Code = nullptr;
    int32_t PC = 0;
    const TKrellMethodDefinition* Definition = nullptr;
    uint64_t ListStamp = 0;
    int32_t ArgCount = -1;
    bool HasStaticTypes = false;
    std::array<TArgumentKind, RememberedArguments> Kinds{};
    std::array<int32_t, RememberedArguments> StaticTypes{};
    TKrellMethodDefinition* Chosen = nullptr;
};

} // namespace

namespace {

// Whether a choice made for an argument of this kind (and the declared type of its place) holds for any argument of
// the same variant kind: a number or a Boolean, whose costs its kind alone decides.
bool IsKindDecidedArgument(const TArgumentKind& kind)
{
    return kind.Flags == 0 && (NumberTypeOf(kind.VType) != 0 || kind.VType == varBoolean);
}

// The choice; kindsDecide (when given) is set when the arguments' variant kinds decided it alone.
TKrellMethodDefinition& ChooseOverloadFor(TKrellCode& code, TKrellMethodDefinition& definition, int32_t argCount,
                                          bool* kindsDecide)
{
    if (definition.IsOverload == 0 || argCount < 0 || code.Stack.Count() < argCount ||
        GlobalDefinitionList == nullptr || definition.List != GlobalDefinitionList)
        return definition;
    const uint64_t listStamp = GlobalDefinitionList->ChangeStamp();
    const int32_t first = code.Stack.Count() - argCount + 1;
    TChosenArguments& chosenArguments = ChosenArguments();
    chosenArguments.Code = nullptr;
    auto argument = [&](int32_t k) -> const Variant& {
        return *reinterpret_cast<const Variant*>(code.Stack.GetItem(first + k));
    };
    // The arguments' kinds; numbers are told apart by the types their arguments were declared with, where they
    // have one.
    std::array<TArgumentKind, RememberedArguments> kinds{};
    const bool rememberable = static_cast<size_t>(argCount) <= RememberedArguments;
    bool numbers = false;
    for (int32_t k = 0; k < argCount; ++k) {
        if (rememberable) {
            const Variant& value = *DerefVariant(&argument(k));
            kinds[static_cast<size_t>(k)] = ArgumentKindOf(value, chosenArguments.Arrays[static_cast<size_t>(k)]);
            chosenArguments.Values[static_cast<size_t>(k)] = &value;
            chosenArguments.VTypes[static_cast<size_t>(k)] = value.VType;
            chosenArguments.Raw[static_cast<size_t>(k)] = value.VRaw;
            chosenArguments.Serials[static_cast<size_t>(k)] = VariantObjectSerial(value);
            numbers = numbers || NumberTypeOf(kinds[static_cast<size_t>(k)].VType) != 0;
        } else if (!numbers) {
            numbers = NumberTypeOf(DerefVariant(&argument(k))->VType) != 0;
        }
    }
    if (rememberable) {
        chosenArguments.Code = &code;
        chosenArguments.PC = code.PC;
        chosenArguments.Count = static_cast<size_t>(argCount);
    }
    thread_local std::vector<int32_t> declared;
    bool typesFromObjects = false;
    const int32_t* staticTypes =
        numbers && DeclaredNumberTypes(code, argCount, declared, typesFromObjects) ? declared.data() : nullptr;
    if (kindsDecide != nullptr)
        *kindsDecide = rememberable && !typesFromObjects &&
                       std::all_of(kinds.begin(), kinds.begin() + argCount, IsKindDecidedArgument);

    // The call sites' last choices, a slot per site.
    constexpr size_t rememberedSites = 256;
    thread_local std::array<TRememberedChoice, rememberedSites> remembered;
    const size_t site =
        (std::hash<const void*>{}(&code) ^ (static_cast<size_t>(code.PC) * 0x9E3779B97F4A7C15ull)) % rememberedSites;
    TRememberedChoice& memo = remembered[site];
    if (rememberable && memo.Code == &code && memo.PC == code.PC && memo.Definition == &definition &&
        memo.ListStamp == listStamp && memo.ArgCount == argCount && memo.HasStaticTypes == (staticTypes != nullptr) &&
        std::equal(kinds.begin(), kinds.begin() + argCount, memo.Kinds.begin()) &&
        (staticTypes == nullptr || std::equal(staticTypes, staticTypes + argCount, memo.StaticTypes.begin())))
        return *memo.Chosen;

    // The overloads of each name, found once per thread and found again when definitions have been added or
    // removed since, or the list is another.
    struct TOverloads {
        uint64_t ListStamp = 0;
        std::vector<TKrellMethodDefinition*> Methods;
    };
    thread_local std::unordered_map<const TKrellMethodDefinition*, TOverloads> known;
    TOverloads& overloads = known[&definition];
    if (overloads.ListStamp != listStamp) {
        overloads.Methods.clear();
        for (TKrellDefinition* d : GlobalDefinitionList->FindDefs(definition.Name, dkMethod, definition.Owner))
            if (auto* m = dynamic_cast<TKrellMethodDefinition*>(d); m != nullptr && m->IsOverload != 0)
                overloads.Methods.push_back(m);
        overloads.ListStamp = listStamp;
    }
    // The cheapest; among equals the last registered, as a call reaches a name's newest definition when the
    // arguments cannot tell.
    TKrellMethodDefinition* chosen = &definition;
    if (overloads.Methods.size() == 1) {
        if (OverloadCost(code, *overloads.Methods[0], argCount, nullptr) >= 0)
            chosen = overloads.Methods[0];
    } else {
        TKrellMethodDefinition* best = nullptr;
        int32_t bestCost = 0;
        for (auto it = overloads.Methods.rbegin(); it != overloads.Methods.rend(); ++it) {
            const int32_t cost = OverloadCost(code, **it, argCount, staticTypes);
            if (cost < 0 || (best != nullptr && cost >= bestCost))
                continue;
            best = *it;
            bestCost = cost;
            if (cost == 0)
                break;
        }
        if (best != nullptr)
            chosen = best;
    }
    // No form takes the arguments and the named form not even their number: said so, rather than what that form's
    // parameter count would make of them. Where the named form takes as many arguments, the call goes to it as
    // before, whose conversions may take what the choice does not (a number at a String position). Forms without a
    // thunk of their own cannot be judged; the call goes to the named form as before.
    if (chosen == &definition && !overloads.Methods.empty() &&
        (argCount > definition.ParamCount || argCount < definition.ParamCount - definition.DefaultValues.Count()) &&
        std::ranges::all_of(overloads.Methods, [](const TKrellMethodDefinition* m) { return m->Address != nullptr; }) &&
        OverloadCost(code, definition, argCount, staticTypes) < 0)
        throw TKrellScriptFailure("There is no overloaded version of \"" + definition.Name +
                                  "\" that can be called with these arguments");
    if (rememberable) {
        memo.Code = &code;
        memo.PC = code.PC;
        memo.Definition = &definition;
        memo.ListStamp = listStamp;
        memo.ArgCount = argCount;
        memo.HasStaticTypes = staticTypes != nullptr;
        memo.Kinds = kinds;
        if (staticTypes != nullptr)
            std::copy(staticTypes, staticTypes + argCount, memo.StaticTypes.begin());
        memo.Chosen = chosen;
    }
    return *chosen;
}

} // namespace

TKrellMethodDefinition& ChooseHostOverload(TKrellCode& code, TKrellMethodDefinition& definition, int32_t argCount)
{
    return ChooseOverloadFor(code, definition, argCount, nullptr);
}

TKrellMethodDefinition& ChooseSiteHostOverload(TKrellCode& code, TKrellMethodDefinition& definition, int32_t argCount,
                                               THostOverloadMemo& memo)
{
    if (definition.IsOverload == 0)
        return definition;
    if (memo.Definition == &definition && memo.ArgCount == argCount && GlobalDefinitionList != nullptr &&
        memo.List == GlobalDefinitionList && memo.ListStamp == GlobalDefinitionList->ChangeStamp() &&
        code.Stack.Count() >= argCount) {
        // The arguments are the top argCount operands (each known there, so read in place).
        const intptr_t* first = code.Stack.Items.data() + (code.Stack.TopIndex - argCount + 1);
        const size_t count = static_cast<size_t>(argCount);
        size_t k = 0;
        for (; k < count; ++k) {
            const auto* v = reinterpret_cast<const Variant*>(first[k]);
            const TVarType t = v->VType != varMachineRef ? v->VType : DerefVariant(v)->VType;
            if (t != memo.VTypes[k])
                break;
        }
        if (k == count)
            return *memo.Chosen;
    }
    memo.Definition = nullptr;
    bool kindsDecide = false;
    TKrellMethodDefinition& chosen = ChooseOverloadFor(code, definition, argCount, &kindsDecide);
    if (kindsDecide && static_cast<size_t>(argCount) <= THostOverloadMemo::MaxArgs) {
        const int32_t first = code.Stack.Count() - argCount + 1;
        for (int32_t k = 0; k < argCount; ++k)
            memo.VTypes[static_cast<size_t>(k)] =
                DerefVariant(reinterpret_cast<const Variant*>(code.Stack.GetItem(first + k)))->VType;
        memo.Definition = &definition;
        memo.Chosen = &chosen;
        memo.List = GlobalDefinitionList;
        memo.ListStamp = GlobalDefinitionList->ChangeStamp();
        memo.ArgCount = argCount;
    }
    return chosen;
}

// ---- remembered routine call sites ---------------------------------------------------------------------------------

namespace {

// What a call site remembers of one position: how the argument travels, the class of the objects it takes (and
// their host definition, so that a class record made anew at a freed one's address is not taken for it), for a
// static array the kind of array the overload was chosen for, and the object of the last call with the serial bits
// of its reference and its array.
enum class TSitePosition : uint8_t { Array, Record };

struct TSiteArgument {
    TSitePosition Kind = TSitePosition::Array;
    const TKrellClassRec* ClassRec = nullptr;
    const TKrellClassDefinition* HostDefinition = nullptr;
    TClass InstanceClass = nullptr;
    int32_t ElemType = 0;
    int32_t ElementCount = 0;
    // Where the position's bytes lie in the call's block (static arrays), and how many there are.
    size_t Offset = 0;
    size_t Bytes = 0;
    const TKrellScriptObject* Object = nullptr;
    uint64_t Head = 0;
    const TObject* Instance = nullptr;
};

constexpr size_t SiteArguments = 6;
constexpr size_t SiteBlockBytes = 512;

struct THostRoutineSite {
    const TKrellCode* Code = nullptr;
    int32_t PC = 0;
    int32_t Callee = 0;
    int32_t ArgCount = -1;
    int32_t Res = 0;
    uint64_t ListStamp = 0;
    // The shared value of entries without a slot of their own, which a result entry must not be.
    const Variant* Undefined = nullptr;
    TKrellMethodDefinition* Routine = nullptr;
    TClass ClassRef = nullptr;
    bool HasResult = false;
    TSitePosition ResultKind = TSitePosition::Array;
    size_t ResultOffset = 0;
    size_t ResultBytes = 0;
    const TKrellClassDefinition* ResultArrayDef = nullptr;
    std::array<TSiteArgument, SiteArguments> Args{};
    // The objects above and Into are known live while no script object has gone since Removals.
    bool ObjectsKnown = false;
    uint64_t Removals = 0;
    // The record or array object the last result went into, as the next assignment found it, with its array (one
    // that takes the result's elements as they are) for an array result.
    const TKrellScriptObject* Into = nullptr;
    uint64_t IntoHead = 0;
    const TKrellClassRec* IntoClassRec = nullptr;
    const TObject* IntoInstance = nullptr;
    // A record target as last found plain: its count of properties then and the own slots of those not static. A
    // record's properties are only ever added and each keeps its slot, so while the count is unchanged and these
    // slots are empty the record is plain still. -1: not known plain.
    static constexpr size_t IntoSlots = 8;
    int32_t IntoPropertyCount = -1;
    uint32_t IntoOwnSlotCount = 0;
    std::array<const Variant*, IntoSlots> IntoOwnSlots{};
};

// A slot of the table of sites: the site, and the call record of its calls. While a call through it is in progress
// (Busy), the slot takes no other site, and a call that host code makes through the same site meanwhile takes a
// record of the pool.
// A routine that a site cannot call is remembered beside the site, with the stamp of the definitions it was told
// by: its calls through the slot's sites go to the general path for a compare. Whether a site can call a routine
// is told by the routine's definition alone, so the memory needs no more key than that.
struct THostRoutineSlot {
    THostRoutineSite Site;
    TKrellNativeCall Call;
    bool Busy = false;
    const TKrellMethodDefinition* Refused = nullptr;
    uint64_t RefusedStamp = 0;
};

// n bytes from source to target; the usual sizes of vectors copied inline.
void CopyBlock(uint8_t* target, const void* source, size_t n)
{
    if (n == 16)
        std::memcpy(target, source, 16);
    else if (n == 12)
        std::memcpy(target, source, 12);
    else
        std::memcpy(target, source, n);
}

void ZeroBlock(uint8_t* target, size_t n)
{
    if (n == 16)
        std::memset(target, 0, 16);
    else if (n == 12)
        std::memset(target, 0, 12);
    else
        std::memset(target, 0, n);
}

constexpr size_t HostRoutineSites = 256;

THostRoutineSlot& HostRoutineSlotOf(const TKrellCode& code)
{
    thread_local std::array<THostRoutineSlot, HostRoutineSites> sites;
    const size_t site =
        (reinterpret_cast<uintptr_t>(&code) ^ (static_cast<size_t>(code.PC) * 0x9E3779B97F4A7C15ull)) >> 4;
    return sites[site % HostRoutineSites];
}

// The static array of a live static-array object as the position takes it: one dimension of the position's count,
// elements typed as the position's, laid out as the host's; nil for any other.
TKrellArray* FittingArray(const TKrellScriptObject& object, TObject* instance, const TKrellStaticArrayLayout& layout)
{
    TKrellArray* array = ArrayOfObject(object, instance);
    if (array == nullptr || array->DimCount != 1 || array->ElementCount != layout.Counts[0] ||
        !array->HasTypedElements() || array->ElemSize != layout.ElemSize ||
        !SameElementType(array->ElemTypeId, layout.ElemType) || array->TypedBlock() == nullptr)
        return nullptr;
    return array;
}

// A live record object of host layout that a record position takes: of the declared record type (or of any
// record type where the declared type is none), with a data block of at least the routine's size.
bool FitsRecordPosition(const TKrellMethodDefinition& d, size_t k, const TKrellScriptObject& object)
{
    const TKrellClassDefinition* host = object.GetHostDefinition();
    if (IsScriptRecord(object) || host == nullptr || host->ClassKind != ckRecord || object.Data == nullptr ||
        object.DataSize < d.RecordSizes[k])
        return false;
    const TKrellClassDefinition* declared = GlobalClassDef(d.ParamTypeNames[k]);
    return declared == nullptr || declared->ClassKind != ckRecord || declared == host;
}

// Whether the argument v names a live object that fits remembered position k: of the position's class and, for an
// array, of the same kind of array. The live object comes back in object. Out of line: a call with the objects of
// the last one does not ask.
[[gnu::noinline]] bool NewArgumentFitsSite(const THostRoutineSite& site, size_t k, const Variant& v,
                                           const TKrellScriptObject*& object)
{
    const TSiteArgument& a = site.Args[k];
    object = FindLiveScriptObject(v);
    if (object == nullptr || object->ClassRec != a.ClassRec || a.ClassRec->HostDefinition != a.HostDefinition)
        return false;
    const TKrellMethodDefinition& d = *site.Routine;
    if (a.Kind == TSitePosition::Record)
        return FitsRecordPosition(d, k, *object);
    TObject* instance = object->GetInstance();
    const TKrellArray* array =
        instance != nullptr ? FittingArray(*object, instance, d.Signature.ParamArrays[k]) : nullptr;
    return array != nullptr && instance->ClassType() == a.InstanceClass && array->ElemTypeId == a.ElemType &&
           array->ElementCount == a.ElementCount;
}

// The object of the argument v, whose head is head, where it fits the remembered position k as the site saw it: the
// same object as the last call's (nothing has gone since, so it lives), or a live one of the same class and, for an
// array, of the same kind of array, which the site then remembers. Nil where the argument does not fit. A
// remembered object is trusted at a later call only while no script object has gone since the last call through
// the site, before which it was found live.
const TKrellScriptObject* SiteArgumentObject(THostRoutineSite& site, size_t k, const Variant& v, uint64_t head,
                                             bool sameObjects)
{
    TSiteArgument& a = site.Args[k];
    if (v.VType != varMachineObject)
        return nullptr;
    // An array object's array is its own: it goes with the object or leaves it through SetInstance.
    if (sameObjects && head == a.Head && v.VPointer == a.Object) {
        const TKrellScriptObject& o = *a.Object;
        if (o.HeldInstance() == a.Instance && o.ClassRec == a.ClassRec &&
            (a.Kind == TSitePosition::Array || (o.Data != nullptr && static_cast<size_t>(o.DataSize) >= a.Bytes)))
            return &o;
    }
    const TKrellScriptObject* object = nullptr;
    if (!NewArgumentFitsSite(site, k, v, object))
        return nullptr;
    a.Object = object;
    a.Head = head;
    a.Instance = object->HeldInstance();
    return object;
}

// The remembered target of the result, when the assignment next, right after the call, still copies into it: the
// same live object, of the same class, with its array (or its bytes) as they were.
TKrellScriptObject* RememberedInto(const TKrellCode& code, const THostRoutineSite& site, const Variant& result,
                                   const TKrellInstruction& next)
{
    if ((next.Op != OP_ASSIGN && next.Op != OP_ASSIGN_SIMPLE) || next.Arg2 != site.Res || next.Res <= 0 ||
        next.Res == site.Res || result.VType == varMachineRef)
        return nullptr;
    const TKrellSymbolTable& st = *code.SymbolTable;
    if (st.GetKind(next.Res) == KindREF)
        return nullptr;
    const Variant& held = *DerefVariant(st.GetAddress(next.Res));
    if (VariantHead(held) != site.IntoHead || held.VPointer != site.Into)
        return nullptr;
    auto* into = const_cast<TKrellScriptObject*>(site.Into);
    if (into->ClassRec != site.IntoClassRec || into->HeldInstance() != site.IntoInstance || into->LifeMark < 1 ||
        into->ExternalData != 0)
        return nullptr;
    return into;
}

// Whether the remembered record target's values all live in its bytes (IsPlainHostRecord), told from the slots
// remembered when it was last found so; a record with a property added since is examined whole again.
bool RememberedIntoIsPlain(THostRoutineSite& site, const TKrellScriptObject& into)
{
    const TKrellClassDefinition* d = into.ClassRec->HostDefinition;
    if (d == nullptr || d->RecordSize != into.DataSize)
        return false;
    const int32_t count = into.Properties.Count();
    if (count == site.IntoPropertyCount) {
        const Variant* const* slots = site.IntoOwnSlots.data();
        for (uint32_t i = 0, n = site.IntoOwnSlotCount; i < n; ++i)
            if (const TVarType t = slots[i]->VType; t != varEmpty && t != varNull)
                return false;
        return true;
    }
    site.IntoPropertyCount = -1;
    if (!IsPlainHostRecord(into))
        return false;
    uint32_t slots = 0;
    for (int32_t i = 0; i < count; ++i) {
        const TKrellProperty& p = *into.Properties.GetRecord(i);
        if (p.ValuePtr == nullptr || p.IsStatic())
            continue;
        if (slots == THostRoutineSite::IntoSlots)
            return true;
        site.IntoOwnSlots[slots++] = p.ValuePtr;
    }
    site.IntoOwnSlotCount = slots;
    site.IntoPropertyCount = count;
    return true;
}

void RememberInto(THostRoutineSite& site, const TKrellScriptObject* into, const Variant& result)
{
    site.IntoPropertyCount = -1;
    // An array target is remembered where its array takes the result's bytes as they are.
    if (into != nullptr && site.ResultKind == TSitePosition::Array &&
        FittingArray(*into, into->GetInstance(), site.Routine->Signature.ResultArray) == nullptr)
        into = nullptr;
    site.Into = into;
    if (into == nullptr)
        return;
    site.IntoHead = VariantHead(result);
    site.IntoClassRec = into->ClassRec;
    site.IntoInstance = into->HeldInstance();
}

// The call through the site: the arguments' bytes into the block (a record's own bytes stay where they are, as the
// general path passes them), the thunk called, the result into the remembered target or as the general path gives
// it back. False, with nothing done, when an argument does not fit the site.
bool CallThroughSite(TKrellCode& code, THostRoutineSlot& slot, Variant* resultPtr, bool resultSlot)
{
    THostRoutineSite& site = slot.Site;
    TKrellMethodDefinition& d = *site.Routine;
    const int32_t argCount = site.ArgCount;
    const auto count = static_cast<size_t>(argCount);
    const uint64_t removals = ScriptObjectRemovals();
    const bool sameObjects = site.ObjectsKnown && removals == site.Removals;
    Variant* args[SiteArguments];
    void* passed[SiteArguments];
    alignas(16) uint8_t block[SiteBlockBytes];
    const int32_t first = code.Stack.TopIndex - argCount + 1;
    if (first < 1)
        return false;
    const intptr_t* items = code.Stack.Items.data() + first;
    for (size_t k = 0; k < count; ++k) {
        args[k] = reinterpret_cast<Variant*>(items[k]);
        const Variant& v = args[k]->VType == varMachineRef ? *DerefVariant(args[k]) : *args[k];
        const TKrellScriptObject* object = SiteArgumentObject(site, k, v, VariantHead(v), sameObjects);
        if (object == nullptr)
            return false;
        const TSiteArgument& a = site.Args[k];
        if (a.Kind == TSitePosition::Record) {
            passed[k] = object->Data;
            continue;
        }
        CopyBlock(block + a.Offset, static_cast<const TKrellArray*>(object->HeldInstance())->TypedBlock(), a.Bytes);
        passed[k] = block + a.Offset;
    }
    if (!resultSlot)
        resultPtr = &code.ScratchResult;

    // From here on the call is made: the arguments leave the stack as the general path takes them.
    code.Stack.TopIndex -= argCount;
    std::optional<TPooledNativeCall> pooled;
    TKrellNativeCall* call = &slot.Call;
    if (slot.Busy) [[unlikely]]
        call = &pooled.emplace().Call;
    struct TBusy {
        bool& Busy;
        bool Was;
        ~TBusy() { Busy = Was; }
    } busy{slot.Busy, slot.Busy};
    slot.Busy = true;
    call->Self = nullptr;
    call->ClassRef = site.ClassRef;
    call->Allocate = false;
    if (call->Args.size() != count)
        call->Args.resize(count);
    std::copy_n(passed, count, call->Args.data());
    // What the result needs, read before host code may use the slot for another site.
    const bool hasResult = site.HasResult;
    const TSitePosition resultKind = site.ResultKind;
    const size_t resultBytes = site.ResultBytes;
    const TKrellClassDefinition* resultArrayDef = site.ResultArrayDef;
    uint8_t* result = block + site.ResultOffset;
    if (hasResult)
        ZeroBlock(result, resultBytes);
    call->Result = hasResult ? result : nullptr;
    call->Context = d.Signature.Context;
    d.Address(*call);

    // The result: into the remembered target where the assignment after the call still copies into it (the
    // objects found live at the start are live still unless host code has freed script objects meanwhile), else as
    // the general path gives it back. An assignment left with nothing to do is passed over unless a host watches
    // the steps or the variables.
    bool assigned = false;
    if (hasResult) {
        Variant& target = *resultPtr;
        const TKrellInstruction* next = nullptr;
        TKrellScriptObject* into = nullptr;
        if (sameObjects && site.Into != nullptr && code.PC < code.Card && ScriptObjectRemovals() == removals) {
            next = &code.Prog[static_cast<size_t>(code.PC) + 1];
            into = RememberedInto(code, site, target, *next);
        }
        bool noted = false;
        if (into != nullptr && resultKind == TSitePosition::Array) {
            // The array's kind is as when it was remembered: its elements take the bytes as they are.
            CopyBlock(static_cast<const TKrellArray*>(site.IntoInstance)->TypedBlock(), result, resultBytes);
            noted = resultArrayDef->IsStaticArray != 0;
        } else if (into != nullptr && into->Data != nullptr && into->DataSize > 0 &&
                   RememberedIntoIsPlain(site, *into)) {
            CopyBlock(static_cast<uint8_t*>(into->Data), result,
                      std::min(resultBytes, static_cast<size_t>(into->DataSize)));
            noted = into->ClassRec->Kind == ckRecord;
        } else {
            into = resultKind == TSitePosition::Array
                       ? StaticArrayResultToScript(code, d, count, d.Signature.ResultArray, result, target)
                       : RecordToScript(code, d.ParamTypeNames[count], result, resultBytes, target);
            // A target made at the address of one freed since is another object: remembered anew by its serial.
            if (into != site.Into || (into != nullptr && VariantHead(target) != site.IntoHead))
                RememberInto(site, into, target);
            into = nullptr;
        }
        if (into != nullptr) {
            if (VariantHead(target) != site.IntoHead || target.VPointer != into)
                ScriptObjectToVariant(into, target);
            const TKrellEngineCore& core = *code.Scripter;
            assigned = noted && next->Op == OP_ASSIGN && !core.OnRunning && !core.OnChangedVariable;
            if (noted && !assigned)
                NoteResultInTarget(code, target);
        }
    }
    site.ObjectsKnown = ScriptObjectRemovals() == removals;
    site.Removals = removals;
    if (!code.HostVariableSlots.empty()) [[unlikely]]
        code.WriteBackHostVariables();
    if (!code.HandedHostResults.empty())
        FreeConsumedHostResults(code, d, args, argCount, resultPtr);
    code.ParamCount = argCount;
    code.PC += assigned ? 2 : 1;
    return true;
}

// A static array of one dimension taken by value or const, or a record: a position a site can call.
bool IsSitePosition(const TKrellMethodDefinition& d, size_t k)
{
    if (d.ParamShapes[k] == typeDYNAMICARRAY)
        return false;
    if (const TKrellStaticArrayLayout* layout = NativeArrayLayout(d, k))
        return layout->Counts.size() == 1 && (d.ByRef[k] == 0 || d.IsConst[k] != 0);
    return d.ParamTypes[k] == typeCLASS && k < d.Signature.ParamTypes.size() &&
           d.Signature.ParamTypes[k] == typeRECORD && d.RecordSizes[k] > 0;
}

// No result, or a static array of one dimension or a record.
bool IsSiteResult(const TKrellMethodDefinition& d, size_t r)
{
    if (d.RoutineKind != rkFunction)
        return true;
    if (d.ParamShapes[r] == typeDYNAMICARRAY)
        return false;
    if (d.Signature.ResultArray.IsArray())
        return d.Signature.ResultArray.Counts.size() == 1;
    return d.ParamTypes[r] == typeCLASS && d.RecordSizes[r] > 0;
}

} // namespace

bool CallRememberedHostRoutine(TKrellCode& code, const TKrellInstruction& ins)
{
    THostRoutineSlot& slot = HostRoutineSlotOf(code);
    const THostRoutineSite& site = slot.Site;
    if (site.Code != &code || site.PC != code.PC || site.Callee != ins.Arg1 || site.ArgCount != ins.Arg2 ||
        site.Res != ins.Res || GlobalDefinitionList == nullptr ||
        GlobalDefinitionList->ChangeStamp() != site.ListStamp || !code.HostVariableSlots.empty())
        return false;
    Variant* resultPtr = nullptr;
    if (ins.Res > 0) {
        // As the general path makes it: the result entry a variable with a slot of its own.
        TKrellSymbolTable& st = *code.SymbolTable;
        resultPtr = st.GetAddress(ins.Res);
        if (st.GetKind(ins.Res) != KindVAR || resultPtr == site.Undefined)
            return false;
    }
    return CallThroughSite(code, slot, resultPtr, resultPtr != nullptr);
}

bool CallAndRememberHostRoutine(TKrellCode& code, const TKrellInstruction& ins, TKrellMethodDefinition& chosen)
{
    TKrellMethodDefinition& d = chosen;
    const int32_t argCount = ins.Arg2;
    if (GlobalDefinitionList == nullptr)
        return false;
    // A routine refused once is refused by any site of its slot: by its definition, whatever the call.
    THostRoutineSlot& slot = HostRoutineSlotOf(code);
    const uint64_t stamp = GlobalDefinitionList->ChangeStamp();
    if (slot.Refused == &d && slot.RefusedStamp == stamp)
        return false;
    if (argCount < 0 || static_cast<size_t>(argCount) > SiteArguments ||
        d.ParamCount != argCount || d.Address == nullptr || d.ExternalAddress != nullptr || d.Owner != nullptr ||
        d.IsFake != 0 || d.IsInterfaceMethod != 0 || (d.RoutineKind != rkFunction && d.RoutineKind != rkProcedure) ||
        !code.HostVariableSlots.empty() || code.Stack.Count() < argCount)
        return false;
    const auto paramCount = static_cast<size_t>(argCount);
    if (d.ParamTypes.size() < paramCount + 1)
        d.ResizeParams(static_cast<int32_t>(paramCount + 1));
    // The positions first: a routine the site cannot call costs the general path no more than this, once.
    bool sitePositions = IsSiteResult(d, paramCount);
    for (size_t k = 0; k < paramCount && sitePositions; ++k)
        sitePositions = IsSitePosition(d, k);
    if (!sitePositions) {
        slot.Refused = &d;
        slot.RefusedStamp = stamp;
        return false;
    }
    THostRoutineSite made;
    made.Code = &code;
    made.PC = code.PC;
    made.Callee = ins.Arg1;
    made.ArgCount = argCount;
    made.Res = ins.Res;
    made.ListStamp = stamp;
    made.Undefined = KrellUndefinedValue();
    made.Routine = &d;
    made.ClassRef = (d.Flags & dfStatic) != 0 || d.IsStaticRoutine != 0 ? d.ClassRef : nullptr;
    made.HasResult = d.RoutineKind == rkFunction;
    size_t offset = 0;
    auto room = [&offset](size_t bytes) {
        const size_t at = offset;
        offset += (bytes + 15) & ~size_t(15);
        return at;
    };
    for (size_t k = 0; k < paramCount; ++k) {
        TSiteArgument& a = made.Args[k];
        if (const TKrellStaticArrayLayout* layout = NativeArrayLayout(d, k)) {
            // By value or const: the routine gets a copy of the elements, nothing comes back.
            a.Kind = TSitePosition::Array;
            a.Bytes = layout->BlockBytes();
            a.Offset = room(a.Bytes);
        } else {
            // In place, whatever the passing: a var record is written in its own bytes.
            a.Kind = TSitePosition::Record;
            a.Bytes = static_cast<size_t>(d.RecordSizes[k]);
        }
    }
    if (made.HasResult) {
        if (d.Signature.ResultArray.IsArray()) {
            made.ResultArrayDef = StaticArrayDefOf(d, d.ParamTypeNames[paramCount]);
            if (made.ResultArrayDef == nullptr)
                return false;
            made.ResultKind = TSitePosition::Array;
            made.ResultBytes = d.Signature.ResultArray.BlockBytes();
        } else {
            made.ResultKind = TSitePosition::Record;
            made.ResultBytes = static_cast<size_t>(d.RecordSizes[paramCount]);
        }
        made.ResultOffset = room(made.ResultBytes);
    }
    if (offset > SiteBlockBytes)
        return false;
    const int32_t first = code.Stack.Count() - argCount + 1;
    for (size_t k = 0; k < paramCount; ++k) {
        TSiteArgument& a = made.Args[k];
        const Variant& v = *DerefVariant(reinterpret_cast<const Variant*>(code.Stack.GetItem(first + int32_t(k))));
        const TKrellScriptObject* object = FindLiveScriptObject(v);
        if (object == nullptr || object->ClassRec == nullptr || object->ClassRec->HostDefinition == nullptr)
            return false;
        a.ClassRec = object->ClassRec;
        a.HostDefinition = object->ClassRec->HostDefinition;
        if (a.Kind == TSitePosition::Record) {
            if (!FitsRecordPosition(d, k, *object))
                return false;
            continue;
        }
        TObject* instance = object->GetInstance();
        const TKrellArray* array =
            instance != nullptr ? FittingArray(*object, instance, d.Signature.ParamArrays[k]) : nullptr;
        if (array == nullptr)
            return false;
        a.InstanceClass = instance->ClassType();
        a.ElemType = array->ElemTypeId;
        a.ElementCount = array->ElementCount;
    }
    // As the general path passes a const record: by reference to its bytes.
    for (size_t k = 0; k < paramCount; ++k)
        if (made.Args[k].Kind == TSitePosition::Record && d.IsConst[k] != 0)
            d.ByRef[k] = 1;
    Variant* resultPtr = nullptr;
    if (ins.Res > 0) {
        TKrellSymbolTable& st = *code.SymbolTable;
        st.SetKind(ins.Res, KindVAR);
        if (st.GetAddress(ins.Res) == KrellUndefinedValue())
            st.AllocSlot(ins.Res);
        resultPtr = st.GetAddress(ins.Res);
    }
    if (slot.Busy)
        return false;
    // The arrays the choice found are the general path's alone.
    ChosenArguments().Code = nullptr;
    slot.Site = made;
    if (!CallThroughSite(code, slot, resultPtr, resultPtr != nullptr && resultPtr != KrellUndefinedValue())) {
        slot.Site.Code = nullptr;
        return false;
    }
    return true;
}

} // namespace vx
