// Host definitions: what the host program shows to scripts (classes and types, methods and routines,
// properties, variables, published objects, record fields, constants), and the list that owns them. One
// global list holds the script API; each engine core keeps a list of its own for scripter-local definitions.
#pragma once

#include "rtl/SystemObject.h"
#include "rtl/Variants.h"
#include "script/core/HClassesList.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRunTime.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

class TKrellEngineCore;
class TKrellDefinitionList;
class TKrellMethodBody;
class TKrellClassRec;
class TStrings;
struct TTypeInfo;

// Definition kinds.
enum : uint8_t {
    dkClass = 0,
    dkMethod = 1,
    dkProperty = 2,
    dkVariable = 3,
    dkObject = 4,
    dkRecordField = 7,
    dkConstant = 8,
    dkRTTIType = 9,
    dkAny = 11,
};

// Definition flags.
enum : uint8_t { dfDefault = 1, dfStatic = 8, dfVirtual = 0x20 };

// Class kinds of class definitions.
enum : uint8_t {
    ckClass = 1,
    ckRecord = 2,
    ckEnumeration = 3,
    ckInterface = 4,
    ckStaticArray = 5,
    ckDynArray = 6,
};

using TKrellGUID = std::array<uint8_t, 16>;
using TKrellStdRoutine = void (*)(TKrellMethodBody& body);

class TKrellDefinition : public TObject {
public:
    TKrellDefinition(TKrellDefinitionList* list, TKrellDefinition* owner, std::string name, uint8_t kind);

    virtual void GetValue(Variant& value) { value = Value; }
    virtual Variant* GetValuePtr() { return &Value; }
    virtual void SetValue(const Variant& value) { Value = value; }
    // The definition's line of the "DefinitionList.dmp" file, without the line end.
    virtual std::string DumpLine() const = 0;
    void Dump(std::ostream& out) const { out << DumpLine() << '\n'; }
    // Enters the definition into the scripter's class table (KrellClassList.cpp); nothing in the base.
    virtual void Import(TKrellEngineCore& /*scripter*/) {}

    // The name behind the owners' full names, joined by ".".
    std::string GetFullName() const;

    Variant Value;
    std::string Name;
    // The name's key for the scripters' name lists, made when the list takes the definition in or renames it:
    // each scripter's import then enters the name without working it out again.
    TKrellNameKey NameKey;
    uint8_t Kind;
    uint8_t Flags = 0;
    TKrellDefinition* Owner;
    TKrellDefinitionList* List;
    int32_t Index = -1;
    // Where List holds the definition, written by the list; -1 outside it (see TKrellDefinitionList::PositionOf).
    int32_t Position = -1;
    int32_t Tag = 0;
    std::string TypeName;
};

class TKrellMethodDefinition;

class TKrellClassDefinition : public TKrellDefinition {
public:
    TKrellClassDefinition(TKrellDefinitionList* list, TKrellDefinition* owner, std::string name,
                          TKrellClassDefinition* ancestor = nullptr);
    std::string DumpLine() const override;
    // Adds a class record under class id minus Index (nothing when one exists) and a member for it in the owner's.
    void Import(TKrellEngineCore& scripter) override;
    // The record of this class in the scripter's class table, by owner names and name; nil before its import.
    TKrellClassRec* FindClassRec(TKrellEngineCore& scripter);
    // The owner chain's names, outermost first.
    const std::vector<std::string>& OwnerNames();
    // A dynamic array whose elements are dynamic arrays themselves (array of array of Single): the elements' type;
    // nil for any other class.
    TKrellClassDefinition* RowDefinition() const;
    // The type in which a scripter's objects of the class hold their elements: Variants referring to array objects
    // for rows, else the element type.
    int32_t HeldElementType() const;

    TKrellClassDefinition* Ancestor;
    TClass ClassRef = nullptr;
    TKrellMethodDefinition* ReadHandler = nullptr;
    TKrellMethodDefinition* WriteHandler = nullptr;
    uint8_t ClassKind = ckClass;
    int32_t ElemTypeId = 0;
    int32_t ElemSize = 0;
    std::string ElemTypeName;
    uint8_t IsStaticArray = 0;
    int32_t Low = -1;
    int32_t High = -1;
    uint8_t IsSet = 0;
    const TTypeInfo* SetTypeInfo = nullptr;
    int32_t RecordSize = -1;
    const TTypeInfo* InterfaceTypeInfo = nullptr;
    TKrellGUID GUID{};
    // An interface bound to a C++ interface type: the instance's interface of that type (nil when the instance
    // implements none), and the object behind a pointer to that type.
    void* (*InterfaceOfObject)(TObject* instance) = nullptr;
    TObject* (*ObjectOfInterface)(void* intf) = nullptr;

private:
    std::unique_ptr<std::vector<std::string>> ownerNames_;
};

class TKrellMethodDefinition : public TKrellDefinition {
public:
    TKrellMethodDefinition(TKrellDefinitionList* list, bool isStatic, TKrellDefinition* owner, int32_t paramCount,
                           TKrellStdRoutine callback, std::string name);
    std::string DumpLine() const override;
    void Import(TKrellEngineCore& scripter) override;
    // A copy without flags, interface fields, dynamic-array result mark and default values.
    std::unique_ptr<TKrellMethodDefinition> Clone() const;
    // Sizes the seven parameter arrays to n entries; new record sizes are -1.
    void ResizeParams(int32_t n);
    // Binds a script routine declared external to its library routine; raises when it cannot.
    bool BindExternal(TKrellEngineCore& engineCore, int32_t subId);
    // Makes the native routine this definition's host routine after checking it against the parsed
    // declaration; raises "Host routine %s does not match its declaration: %s" on a mismatch.
    void BindNative(const TKrellNativeRoutine& routine);
    // The same, taking the routine's signature over.
    void BindNative(TKrellNativeRoutine&& routine);

    int32_t ParamCount;
    TKrellStdRoutine Callback;
    TClass ClassRef = nullptr;
    // The host routine, called through its thunk.
    TKrellNativeThunk Address = nullptr;
    TKrellNativeSignature Signature;
    // The thunk's entry for sites that proved its checks, and its test of a receiver (TKrellNativeRoutine).
    TKrellNativeThunk SiteAddress = nullptr;
    bool (*SiteAccepts)(TObject* instance) = nullptr;
    // The library routine of a script routine declared external, and the call interface the machine built for it.
    void* ExternalAddress = nullptr;
    std::shared_ptr<void> CallInterface;
    int32_t CallConv = 0;
    std::string Declaration;
    std::vector<int32_t> ParamTypes;
    std::vector<int32_t> ParamShapes;
    std::vector<std::string> ParamTypeNames;
    std::vector<std::string> ParamNames;
    std::vector<uint8_t> ByRef;
    std::vector<uint8_t> IsConst;
    uint8_t RoutineKind = 0;
    std::vector<int32_t> RecordSizes;
    uint8_t IsFake = 0;
    uint8_t IsIndexed = 0;
    uint8_t IsStaticRoutine = 0;
    uint8_t ResultIsDynArray = 0;
    // Declared with the "overload" directive: a call chooses among the native overloads of the name by its arguments.
    uint8_t IsOverload = 0;
    TKrellVarList DefaultValues;
    uint8_t IsInterfaceMethod = 0;
    int32_t Slot = 0;
    TKrellGUID InterfaceGUID{};

private:
    // Raises "Host routine %s does not match its declaration: %s" when the signature is not the declaration's.
    void CheckNative(const TKrellNativeSignature& signature) const;
};

class TKrellPropertyDefinition : public TKrellDefinition {
public:
    TKrellPropertyDefinition(TKrellDefinitionList* list, TKrellDefinition* owner, std::string name);
    std::string DumpLine() const override;
    void Import(TKrellEngineCore& scripter) override;

    TClass ClassRef = nullptr;
    TKrellMethodDefinition* ReadMethod = nullptr;
    TKrellMethodDefinition* WriteMethod = nullptr;
    std::string Declaration;
    int32_t IndexGroupCount = 0;
};

class TKrellVariableDefinition : public TKrellDefinition {
public:
    TKrellVariableDefinition(TKrellDefinitionList* list, TKrellDefinition* owner, void* address,
                             const std::string& typeName, std::string name);
    std::string DumpLine() const override;
    void Import(TKrellEngineCore& scripter) override;
    // Reads the host variable into Value.
    Variant* GetValuePtr() override;
    void GetVarValue(TKrellEngineCore* engineCore, Variant& value);
    // Under the engine's write lock when the list is thread-shared.
    void SetVarValue(TKrellEngineCore* engineCore, const Variant& value);

    int32_t TypeId;
    void* Address;
    // The text that a PCHAR variable points into after a write.
    std::string PCharText;
    // Set for a host array of records: each whole read makes a new array of record copies of the host's current
    // elements (nothing without an engine core to make them in), an indexed read a copy of that element alone, and
    // scripts cannot assign the variable.
    std::shared_ptr<const TKrellHostRecordArray> RecordArray;
    // A copy of element index of the host array of records alone (ERangeError outside it).
    void GetElementValue(TKrellEngineCore& engineCore, int64_t index, Variant& value);
};

class TKrellObjectDefinition : public TKrellDefinition {
public:
    TKrellObjectDefinition(TKrellDefinitionList* list, TKrellDefinition* owner, std::string name, TObject* instance);
    std::string DumpLine() const override;
    void Import(TKrellEngineCore& scripter) override;
    TObject* Instance;
};

class TKrellVirtualObjectDefinition : public TKrellDefinition {
public:
    TKrellVirtualObjectDefinition(TKrellDefinitionList* list, TKrellDefinition* owner, std::string name);
    std::string DumpLine() const override;
    void Import(TKrellEngineCore& scripter) override;
};

class TKrellInterfaceVarDefinition : public TKrellDefinition {
public:
    TKrellInterfaceVarDefinition(TKrellDefinitionList* list, TKrellDefinition* owner, std::string name, void* address,
                                 const TKrellGUID& guid);
    std::string DumpLine() const override;
    void Import(TKrellEngineCore& scripter) override;
    void* Address;
    TKrellGUID GUID;
};

class TKrellRecordFieldDefinition : public TKrellDefinition {
public:
    TKrellRecordFieldDefinition(TKrellDefinitionList* list, int32_t offset, const std::string& typeName,
                                std::string name, TKrellClassDefinition* record);
    std::string DumpLine() const override;
    void Import(TKrellEngineCore& scripter) override;
    Variant* GetFieldValuePtr(TKrellEngineCore* engineCore, void* recordData);
    void GetFieldValue(TKrellEngineCore* engineCore, void* recordData, Variant& value);
    void SetFieldValue(TKrellEngineCore* engineCore, void* recordData, const Variant& value);
    // The host static-array type of the field (through aliases); nil for a field of another type.
    const TKrellClassDefinition* StaticArrayType() const;
    // An element of a static-array field, read or written in place; ERangeError outside the type's bounds.
    void GetElement(TKrellEngineCore& engineCore, void* recordData, int32_t index, Variant& value) const;
    void PutElement(TKrellEngineCore& engineCore, void* recordData, int32_t index, const Variant& value) const;

    int32_t Offset;
    int32_t TypeId;
    std::string PCharText;

private:
    // The bytes of one element of the static-array field and, for a matrix, its row type; found once.
    size_t ElementStride(const TKrellClassDefinition*& row) const;

    mutable const TKrellClassDefinition* staticArray_ = nullptr;
    mutable bool staticArrayKnown_ = false;
    mutable const TKrellClassDefinition* elementRow_ = nullptr;
    mutable size_t elementStride_ = 0;
};

class TKrellRTTITypeDefinition : public TKrellDefinition {
public:
    TKrellRTTITypeDefinition(TKrellDefinitionList* list, const TTypeInfo* typeInfo);
    std::string DumpLine() const override;
    const TTypeInfo* TypeInfo;
    int32_t TypeId;
};

class TKrellConstantDefinition : public TKrellDefinition {
public:
    TKrellConstantDefinition(TKrellDefinitionList* list, TKrellDefinition* owner, const Variant& value,
                             std::string name);
    std::string DumpLine() const override;
    void Import(TKrellEngineCore& scripter) override;
    int32_t TypeId;
    uint8_t TypeTag = 0;
};

// The base type id of a type name (upper-cased look-up in the type table); -1 when it is none.
int32_t BaseTypeIdOf(const std::string& typeName);

// Host static arrays laid out in place (vectors, matrices, array fields of host records), elements of a base type or
// rows that are static arrays themselves: the definition a type name stands for through its aliases, looked up in
// list and the global list (nil for other names); the bytes of one; a new array object (LifeMark 1) holding a copy
// of the block at address; and an array object's elements into the block ("Incompatible types" for another value,
// another length or elements without a host size).
const TKrellClassDefinition* StaticArrayNamed(const TKrellDefinitionList* list, const std::string& typeName);
size_t StaticArrayBytes(const TKrellClassDefinition& c);
void StaticArrayToVariant(TKrellEngineCore& core, const uint8_t* address, const TKrellClassDefinition& c,
                          Variant& value);
void VariantToStaticArray(TKrellEngineCore& core, uint8_t* address, const Variant& value,
                          const TKrellClassDefinition& c);
// The type id of a kind of type information (TDateTime reads as DOUBLE).
int32_t TypeIdOfTypeInfo(const TTypeInfo* typeInfo);
// The method (event) type of that name: a method type registered in list or in the global list, else one the type
// registry knows; nil for names of other types.
const TTypeInfo* FindMethodTypeInfo(const TKrellDefinitionList* list, const std::string& typeName);

// How a declaration text is read: a method of a class, a global routine, or an accessor wrapper.
enum class TKrellHeaderMode : uint8_t { Method, Routine, Fake };

// The parts of a property declaration.
struct TKrellPropertyParts {
    std::string Name;
    std::string TypeName;
    std::string ReadName;
    std::string WriteName;
    int32_t IndexGroupCount = 0;
    bool IsDefault = false;
};

// The reader of the Pascal declaration texts with which host routines and methods are registered: it fills
// Definition from its Declaration. The compiler provides it (SetDeclarationParserFactory); without the compiler
// a definition list has no parser.
class TKrellDeclarationParser {
public:
    virtual ~TKrellDeclarationParser() = default;
    virtual void ParseMethodHeader() = 0;
    virtual void ParseRoutineHeader() = 0;
    virtual void ParseFakeHeader() = 0;
    // A full property declaration ("property Name[...]: Type read R write W; default").
    virtual TKrellPropertyParts ParsePropertyDeclaration(const std::string& declaration,
                                                         TKrellDefinitionList* list) = 0;

    TKrellMethodDefinition* Definition = nullptr;
};

using TKrellDeclarationParserFactory = std::unique_ptr<TKrellDeclarationParser> (*)();

// Installs the maker of the parser that every definition list made afterwards gets; the global list, made
// before, gets one now. nil removes it.
void SetDeclarationParserFactory(TKrellDeclarationParserFactory factory);

// Upper-cased keys with the first definition entered under each.
using TKrellNameIndex = std::map<std::string, TKrellDefinition*>;

// A new declaration parser when the compiler has installed their maker; nil otherwise.
std::unique_ptr<TKrellDeclarationParser> MakeDeclarationParser();

// The 38-character text of a GUID: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower-case hex.
std::string GUIDToText(const TKrellGUID& guid);
// The reverse; raises EConvertError for a text of another form.
TKrellGUID TextToGUID(const std::string& text);

class TKrellDefinitionList {
public:
    // Gets a declaration parser when the compiler has installed their maker.
    explicit TKrellDefinitionList(bool threadShared);
    ~TKrellDefinitionList();
    TKrellDefinitionList(const TKrellDefinitionList&) = delete;
    TKrellDefinitionList& operator=(const TKrellDefinitionList&) = delete;

    void Clear();
    int32_t NextIndex() { return ++LastIndex; }
    // Appends a definition (the list owns it), gives it the next Index and enters classes, RTTI types and
    // constants in their position indexes.
    TKrellDefinition* Add(std::unique_ptr<TKrellDefinition> definition);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // Changes with every definition added or removed and differs from every other list's, so that what was found
    // in the list holds as long as the stamp it was found under.
    uint64_t ChangeStamp() const { return changeStamp_; }
    // nil for a free position.
    TKrellDefinition* GetRecord(int32_t position) const;
    // The definition of that Index; raises "Error in TDefinitionList.GetRecordByIndex" when none has it.
    TKrellDefinition* GetRecordByIndex(int32_t index) const;
    // The position of a definition of this list; -1 when it is not in it.
    int32_t PositionOf(const TKrellDefinition* definition) const;

    // ---- look-ups (nil when absent)
    // Kind 0: the first class or RTTI type; kind 8: the constant under that owner; else the first in list order
    // of that kind (11: any) with that owner and name.
    TKrellDefinition* FindDef(const std::string& name, int32_t kind, const TKrellDefinition* owner = nullptr) const;
    std::vector<TKrellDefinition*> FindDefs(const std::string& name, int32_t kind,
                                            const TKrellDefinition* owner = nullptr) const;
    // The newest class definition of that name, any owner.
    TKrellClassDefinition* FindClassDef(const std::string& name) const;
    TKrellClassDefinition* FindClassDefByRef(TClass classRef) const;
    // Whether a definition of that kind and name (ignoring case) is owned by one of owners.
    bool HasDefOwnedBy(const std::string& name, int32_t kind, const std::vector<const TKrellDefinition*>& owners) const;
    TKrellMethodDefinition* FindMethodDef(const std::string& ownerName, const std::string& name) const;
    TKrellPropertyDefinition* FindPropertyDef(const std::string& className, const std::string& name) const;
    TKrellRecordFieldDefinition* FindRecordFieldDef(const TKrellClassDefinition* record, const std::string& name) const;
    void GetRecordFields(TStrings& strings, const TKrellClassDefinition* record) const;
    TKrellClassDefinition* FindInterfaceDef(const TKrellGUID& guid) const;
    // Through the RTTI-type name index.
    TKrellRTTITypeDefinition* FindRTTITypeDef(const std::string& name) const;
    TKrellRTTITypeDefinition* FindRTTITypeDefByInfo(const TTypeInfo* typeInfo) const;
    // Through the field name index.
    TKrellDefinition* FindFieldDef(const std::string& className, const std::string& name) const;
    TKrellDefinition* FindByFullName(const std::string& text) const;
    // The newest constant of that name, any owner; nil when none.
    TKrellConstantDefinition* FindNewestConstant(const std::string& name) const;

    // ---- registration; each returns what it added (or found)
    TKrellClassDefinition* AddNamespace(const std::string& name, TKrellDefinition* owner);
    TKrellClassDefinition* FindOrAddClass(const std::string& name, TKrellDefinition* owner,
                                          TKrellClassDefinition* ancestor, TKrellStdRoutine readHandler = nullptr,
                                          TKrellStdRoutine writeHandler = nullptr);
    TKrellClassDefinition* AddNewClass(const std::string& name, TKrellDefinition* owner,
                                       TKrellClassDefinition* ancestor, TKrellStdRoutine readHandler = nullptr,
                                       TKrellStdRoutine writeHandler = nullptr);
    TKrellClassDefinition* AddClassDef(const std::string& name, TKrellDefinition* owner,
                                       TKrellClassDefinition* ancestor);
    TKrellClassDefinition* AddClass(TClass classRef);
    TKrellClassDefinition* AddClassEx(TClass classRef, TKrellDefinition* owner, uint8_t classKind,
                                      TKrellStdRoutine readHandler = nullptr, TKrellStdRoutine writeHandler = nullptr);
    // Address may be nil (interface methods); else the routine is checked against the parsed declaration.
    TKrellMethodDefinition* AddMethodDecl(const std::string& declaration, const TKrellNativeRoutine* address,
                                          bool isStatic, TKrellDefinition* owner);
    TKrellMethodDefinition* AddMethodOfClass(TClass classRef, const std::string& declaration,
                                             const TKrellNativeRoutine& address);
    TKrellMethodDefinition* AddStdRoutine(const std::string& name, TKrellStdRoutine callback, int32_t paramCount,
                                          TKrellDefinition* owner, bool isStatic);
    TKrellMethodDefinition* AddStdMethodOfClass(TClass classRef, const std::string& name, bool isStatic,
                                                int32_t paramCount, TKrellStdRoutine callback);
    // Slot -1: the interface methods registered for the interface and its ancestors so far.
    TKrellMethodDefinition* AddInterfaceMethod(const TKrellGUID& guid, const std::string& declaration,
                                               int32_t slot = -1);
    // The same, served by the thunk of a member of the C++ interface type.
    TKrellMethodDefinition* AddInterfaceMethod(const TKrellGUID& guid, const std::string& declaration,
                                               const TKrellNativeRoutine& address, int32_t slot = -1);
    // These four keep the routine they are given (moved in, or a copy) for the definition.
    TKrellMethodDefinition* AddFakeMethodOfClass(TClass classRef, const std::string& declaration,
                                                 TKrellNativeRoutine address);
    TKrellMethodDefinition* AddRoutine(const std::string& declaration, TKrellNativeRoutine address);
    TKrellMethodDefinition* AddMethod(int32_t classPosition, const std::string& declaration,
                                      TKrellNativeRoutine address);
    TKrellMethodDefinition* AddFakeMethod(int32_t classPosition, const std::string& declaration,
                                          TKrellNativeRoutine address);
    // nil when the property is dropped (a "TWndMethod" reader).
    TKrellPropertyDefinition* AddPropertyOfClass(TClass classRef, const std::string& declaration);
    TKrellPropertyDefinition* AddProperty(int32_t classPosition, TKrellMethodDefinition* readMethod,
                                          const std::string& declaration, TKrellMethodDefinition* writeMethod);
    TKrellPropertyDefinition* AddPropertyByName(int32_t classPosition, TKrellMethodDefinition* readMethod,
                                                const std::string& typeName, const std::string& name,
                                                TKrellMethodDefinition* writeMethod);
    TKrellVariableDefinition* AddVariable(const std::string& name, const std::string& typeName, void* address);
    TKrellDefinition* AddObject(const std::string& name, TObject* instance, TKrellEngineCore* engineCore,
                                TKrellDefinition* owner);
    TKrellRecordFieldDefinition* AddRecordField(TKrellClassDefinition* record, const std::string& fieldName,
                                                int32_t offset, const std::string& typeName);
    TKrellConstantDefinition* AddConstant(const std::string& name, const Variant& value, TKrellEngineCore* engineCore,
                                          uint8_t typeTag, bool isStatic, TKrellDefinition* owner);
    TKrellConstantDefinition* AddSimpleConstant(const std::string& name, const Variant& value);
    TKrellClassDefinition* AddDynArrayType(const std::string& name, const std::string& elemTypeName,
                                           TKrellDefinition* owner);
    TKrellClassDefinition* AddNewDynArrayType(const std::string& name, const std::string& elemTypeName);
    // A dynamic-array type that a script declares without naming it ("array of E" in a declaration): every such
    // type of one element type, in any compilation of any scripter, shares one definition, named after the first
    // of them; the caller takes the name of the definition returned.
    TKrellClassDefinition* AddUnnamedDynArrayType(const std::string& name, const std::string& elemTypeName);
    TKrellClassDefinition* AddArrayType(const std::string& name, const std::string& elemTypeName, int32_t low,
                                        int32_t high);
    TKrellClassDefinition* AddRecordType(const std::string& name, int32_t size, TKrellDefinition* owner);
    TKrellClassDefinition* AddInterfaceType(const std::string& name, const TKrellGUID& guid, TKrellDefinition* owner,
                                            const TKrellGUID& parentGUID, const std::string& parentName);
    TKrellRTTITypeDefinition* AddRTTIType(const TTypeInfo* typeInfo);
    // Names compare exactly; the position indexes are rebuilt in every case.
    void RemoveDef(const std::string& name, int32_t kind, TKrellEngineCore* engineCore, TKrellDefinition* owner);

    // Parses the declarations registered before a declaration parser was there, in list order.
    void ParsePendingDeclarations();
    int32_t PendingDeclarationCount() const { return static_cast<int32_t>(pending_.size()); }

    // ---- per-scripter value access by Index
    int32_t GetKindForId(int32_t index) const;
    int32_t GetCountForId(int32_t index) const;
    std::string GetNameForId(int32_t index) const;
    int32_t GetNameIndexForId(int32_t index, TKrellEngineCore& engineCore) const;
    Variant* GetValueSlot(TKrellEngineCore& engineCore, int32_t index) const;
    void GetValueForId(TKrellEngineCore& engineCore, int32_t index, Variant& value) const;
    void SetValueForId(TKrellEngineCore& engineCore, int32_t index, const Variant& value) const;

    // Per position holding a definition: a line with the position, then the definition's line.
    void Dump(const std::string& fileName) const;

    // The positions of the class-kind definitions and of the constants, each entered once when placed (in list
    // order again after a removal).
    class TPositions {
    public:
        void Add(int32_t position) { items_.push_back(position); }
        int32_t Count() const { return static_cast<int32_t>(items_.size()); }
        int32_t GetItem(int32_t i) const { return items_.at(static_cast<size_t>(i)); }
        void Clear() { items_.clear(); }

    private:
        std::vector<int32_t> items_;
    };

    int32_t LastIndex = -1;
    TPositions ClassIndex;
    TPositions ConstantIndex;
    uint8_t ThreadShared;
    TKrellNameIndex MethodNameIndex;
    TKrellNameIndex FieldNameIndex;
    // Upper-cased names with their RTTI-type definitions.
    std::map<std::string, TKrellRTTITypeDefinition*> RTTITypeNameIndex;
    TKrellNameIndex ConstantNameIndex;
    // GUID texts (upper-cased) with their interface definitions.
    TKrellNameIndex InterfaceIndex;
    THClassesList ClassRefIndex;
    std::unique_ptr<TKrellDeclarationParser> Parser;
    // The positions of the definitions that each definition owns, in list order.
    const std::vector<int32_t>& OwnedBy(const TKrellDefinition* owner) const;

private:
    struct TPendingDeclaration {
        TKrellMethodDefinition* Definition;
        TKrellHeaderMode Mode;
        bool HasAddress;
        TKrellNativeRoutine Address;
        bool EnterInMethodIndex;
    };

    // Puts a definition at the first free position (when asked) or at the end and gives it the next Index.
    TKrellDefinition* Place(std::unique_ptr<TKrellDefinition> definition, bool reuseFreeSlot);
    TKrellClassDefinition* NewClass(const std::string& name, TKrellDefinition* owner, TKrellClassDefinition* ancestor,
                                    TKrellStdRoutine readHandler, TKrellStdRoutine writeHandler);
    // A given handler becomes a static, nameless standard routine of the class.
    void SetHandlers(TKrellClassDefinition* c, TKrellStdRoutine readHandler, TKrellStdRoutine writeHandler);
    void NoteClassRef(TKrellClassDefinition* c, TClass classRef);
    void Rename(TKrellDefinition* d, const std::string& name);
    TKrellMethodDefinition* AddInterfaceMethodWith(const TKrellGUID& guid, const std::string& declaration,
                                                   const TKrellNativeRoutine* address, int32_t slot);

    struct TDeclaredMethod {
        const std::string& Declaration;
        const TKrellNativeRoutine* Address;
        bool IsStatic;
        TKrellDefinition* Owner;
        TClass ClassRef;
        bool IsFake;
        TKrellHeaderMode Mode;
        // A parser of its own rather than the shared DeclarationParser.
        bool OwnParser;
        bool EnterInMethodIndex;
        // Address itself when the definition may take the routine over (moved, not copied); nil otherwise.
        TKrellNativeRoutine* Given = nullptr;
    };
    TKrellMethodDefinition* AddDeclared(const TDeclaredMethod& m);
    // The method name index entry and a fake constructor's two copies.
    void FinishMethod(TKrellMethodDefinition* method, bool enterInMethodIndex);
    TKrellPropertyDefinition* AddParsedProperty(TKrellClassDefinition* owner, const std::string& declaration,
                                                TKrellDeclarationParser* parser, TKrellMethodDefinition* readMethod,
                                                TKrellMethodDefinition* writeMethod, bool byAccessorNames);
    void SetElementType(TKrellClassDefinition* c, const std::string& elemTypeName);
    void ElementTypeOf(const std::string& elemTypeName, int32_t& typeId, int32_t& size) const;
    TKrellClassDefinition* ClassAt(int32_t position) const;
    void Forget(int32_t position);
    void RebuildPositionIndexes();
    static std::string MemberKey(const TKrellDefinition* owner, const std::string& name);

    std::vector<std::unique_ptr<TKrellDefinition>> items_;
    uint64_t changeStamp_ = 0;
    std::unordered_map<const TKrellDefinition*, std::vector<int32_t>> owned_;
    // Upper-cased names with the positions of the definitions of that name, ascending.
    std::unordered_map<std::string, std::vector<int32_t>> byName_;
    // The positions of the definitions whose Index is not their position (once a freed position has been reused);
    // the others are found at the position their Index names.
    std::unordered_map<int32_t, int32_t> byIndex_;
    std::unordered_map<TClass, std::vector<int32_t>> byClassRef_;
    // Upper-cased element type names with their unnamed dynamic-array type's definition (checked to be in the list
    // before use).
    std::unordered_map<std::string, TKrellClassDefinition*> unnamedDynArrays_;
    // Dynamic arrays registered before their element type (by its upper-cased name), which stood for a class until
    // then: a record registered under that name becomes their element.
    std::unordered_map<std::string, std::vector<TKrellClassDefinition*>> elementsToCome_;
    std::set<int32_t> freeSlots_;
    std::vector<TPendingDeclaration> pending_;
};

// The script API, shared by every scripter (thread-shared); made by InitDefinitionTables.
extern TKrellDefinitionList* GlobalDefinitionList;
// The parser of the most recently made definition list that has one.
extern TKrellDeclarationParser* DeclarationParser;
// (alias, base type name, type id).
extern Th2StringsList* TypeAliasList;
// Routines with an "array of" parameter.
extern Th2StringsList* OpenArrayRoutineList;
// Upper-cased type names that the declaration parser met and could not resolve.
extern Th2StringsList* UnresolvedTypeNameList;

// Asked to write the debug dumps of the engine core at work on the calling thread before a definition look-up by
// an absent Index fails; set by the scripter layer at engine start-up, nil before.
using TKrellDumpRequest = void (*)();
extern TKrellDumpRequest KrellDefinitionDumpRequest;

// The number of definitions of the global list after its start-up contents: a scripter imports that many at once.
extern int32_t BuiltInDefinitionCount;
extern const TKrellGUID IUnknownGUID;
// The start-up contents of the global list, in their order (KrellDefinitionsStartup.cpp).
void RegisterStartupDefinitions(TKrellDefinitionList& list);

// The unit's initialisation and finalisation, run by the script core's start-up: make the global list and the
// three name tables (a second call does nothing), and free them.
void InitDefinitionTables();
void FreeExternGlobals();

// Enters the pair unless the alias is there already.
void AddTypeAlias(const std::string& alias, const std::string& baseName);
// The base name of an alias (ignoring case); empty when none.
std::string GetTypeAlias(const std::string& name);

} // namespace vx
