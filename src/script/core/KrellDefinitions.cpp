/*
 * Describes host classes, routines, variables, record fields, types and constants to the script
 * engine, and moves values between host memory and script variants. The definition list is asked
 * by index for a value, a slot or a store, and picks the path from the definition's Kind. Host
 * variables and record fields are converted at their host address at the time of access, with
 * static arrays handled element by element and row by row. A native routine is bound once its
 * signature matches the declaration, a library routine by looking up its symbol.
 * InitDefinitionTables must run before aliases are added, and FreeExternGlobals takes the shared
 * global pointers down again.
 */
#include "script/core/KrellDefinitions.h"

#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDllList.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <sstream>
#include <mutex>

namespace vx {

// Borrowed pointers into the tables of DefinitionTables(): InitDefinitionTables sets them and
// FreeExternGlobals clears them, so they are null outside that span and must not be deleted by
// users.
TKrellDefinitionList* GlobalDefinitionList = nullptr;
TKrellDumpRequest KrellDefinitionDumpRequest = nullptr;
TKrellDeclarationParser* DeclarationParser = nullptr;
Th2StringsList* TypeAliasList = nullptr;
Th2StringsList* OpenArrayRoutineList = nullptr;
Th2StringsList* UnresolvedTypeNameList = nullptr;

namespace {

// Constant-initialised, so a factory stored by another unit's static initialiser is not
// overwritten when this unit's own initialisation runs.
constinit std::atomic<TKrellDeclarationParserFactory> DeclarationParserFactory{nullptr};

// Owns what the global pointers of the unit show. Should a program end without the finalisation, the pointers
// are cleared before the tables go.
struct TDefinitionTables {
    ~TDefinitionTables()
    {
        GlobalDefinitionList = nullptr;
        TypeAliasList = nullptr;
        OpenArrayRoutineList = nullptr;
        UnresolvedTypeNameList = nullptr;
    }

    // Serialises start and shut-down against each other. It is not recursive, so nothing called
    // while it is held may start or stop the tables again.
    std::mutex Lock;
    std::unique_ptr<Th2StringsList> TypeAliases;
    std::unique_ptr<Th2StringsList> OpenArrayRoutines;
    std::unique_ptr<Th2StringsList> UnresolvedTypeNames;
    std::unique_ptr<TKrellDefinitionList> Global;
    // The list of the last shut-down, kept whole (and reachable) rather than taken apart definition by
    // definition: a process that ends drops it at once, a new start frees it first.
    TKrellDefinitionList* Retired = nullptr;
};

TDefinitionTables& DefinitionTables()
{
    // Built at the first call, so the tables exist whichever unit's initialiser asks for them
    // first.
    static TDefinitionTables tables;
    return tables;
}

// Holds the engine's write lock for a scope when asked to.
class TGlobalWriteScope {
public:
    // The choice is stored, so the destructor ends the write exactly when the constructor began
    // one, even if the condition it was taken from changes meanwhile.
    explicit TGlobalWriteScope(bool take) : taken_(take)
    {
        if (taken_)
            BeginGlobalWrite();
    }
    ~TGlobalWriteScope()
    {
        if (taken_)
            EndGlobalWrite();
    }
    // A copy would end the same write a second time.
    TGlobalWriteScope(const TGlobalWriteScope&) = delete;
    TGlobalWriteScope& operator=(const TGlobalWriteScope&) = delete;

private:
    bool taken_;
};

// A host type id is accepted for a declared one when both have the same host representation.
bool SameHostRepresentation(int32_t declared, int32_t host)
{
    if (declared == host)
        return true;
    // The three 64-bit types stand for one another: a declared typeCURRENCY takes a host
    // typeINT64, while typeINTEGER against typeINT64 is refused because neither the ids nor the
    // group match.
    auto isInt64 = [](int32_t t) { return t == typeINT64 || t == typeCURRENCY || t == typeCOMP; };
    return isInt64(declared) && isInt64(host);
}

// Resolves a type name to a static array definition, trying the given list, then the global one,
// then the name's alias, for up to eight names.
const TKrellClassDefinition* FindStaticArrayDef(const TKrellDefinitionList* list, const std::string& typeName)
{
    // An element type may be named by an alias (THmgBoundingBox's TVector); the chains are short, the bound only
    // guards a circle.
    std::string name = typeName;
    for (int32_t hop = 0; hop < 8 && !name.empty(); ++hop) {
        const TKrellClassDefinition* c = list != nullptr ? list->FindClassDef(name) : nullptr;
        if (c == nullptr && GlobalDefinitionList != nullptr && list != GlobalDefinitionList)
            c = GlobalDefinitionList->FindClassDef(name);
        // The first definition found settles the matter: a name that belongs to another kind of
        // class gives null, and its alias is not tried.
        if (c != nullptr)
            return c->ClassKind == ckStaticArray && c->IsStaticArray != 0 ? c : nullptr;
        // GetTypeAlias reads through TypeAliasList without a test of its own, so the null case has
        // to end the search here.
        if (TypeAliasList == nullptr)
            break;
        name = GetTypeAlias(name);
    }
    return nullptr;
}

// Why the declared type typeName cannot take the host static array of layout (from dimension dim in); empty when
// its element counts, nesting and innermost element type are the host's.
std::string StaticArrayMismatch(const TKrellDefinitionList* list, const std::string& typeName,
                                const TKrellStaticArrayLayout& layout, size_t dim = 0)
{
    const TKrellClassDefinition* c = FindStaticArrayDef(list, typeName);
    if (c == nullptr)
        return "a host static array, declared " + (typeName.empty() ? std::string("no type") : typeName) +
               ", which is no static array type";
    // Both bounds are inclusive, and the sum is done in 64 bits so that extreme 32-bit bounds
    // cannot overflow. Low -2 and High 5 give 5 + 2 + 1 = 8 elements.
    const int64_t count = int64_t(c->High) - c->Low + 1;
    if (count != layout.Counts[dim])
        return "a host static array of " + std::to_string(layout.Counts[dim]) + " elements, declared " + typeName +
               " of " + std::to_string(count);
    // Goes one dimension in with the element's type name. For Counts {3, 4} the first pass wants 3
    // elements of typeName and the second wants 4 of its element type; the element type id is
    // compared at the innermost level, where no further dimension is left.
    if (dim + 1 < layout.Counts.size())
        return StaticArrayMismatch(list, c->ElemTypeName, layout, dim + 1);
    if (!SameHostRepresentation(c->ElemTypeId, layout.ElemType))
        return "a host static array of element type " + std::to_string(layout.ElemType) + ", declared " + typeName +
               " of element type " + std::to_string(c->ElemTypeId);
    return {};
}

// Why the declared type typeName cannot take the host's array of rows: empty when it is an array of arrays as
// deep as the host's vectors, whose innermost elements have the host's element type.
std::string RowsMismatch(const TKrellDefinitionList* list, const std::string& typeName, const TKrellHostRows& rows)
{
    const TKrellClassDefinition* c = list != nullptr ? list->FindClassDef(typeName) : nullptr;
    if (c == nullptr && GlobalDefinitionList != nullptr)
        c = GlobalDefinitionList->FindClassDef(typeName);
    // A declared type that was not found and one whose elements are no dynamic arrays both end up
    // as a null row, and share one message.
    const TKrellClassDefinition* row = c != nullptr ? c->RowDefinition() : nullptr;
    if (row == nullptr)
        return "a host array of rows, declared " + (typeName.empty() ? std::string("no type") : typeName) +
               ", which is no array of arrays";
    // The declared levels: the bound only guards a circle of row types.
    int32_t depth = 2;
    // The count starts at 2 because the outer array and its first row are already known. The walk
    // may go one level past the host's depth, which is enough to see that the declaration is
    // deeper: with a host depth of 2 and four declared levels it stops at 3, reported as "3 or
    // more".
    while (depth <= rows.Depth && row->RowDefinition() != nullptr) {
        row = row->RowDefinition();
        ++depth;
    }
    if (depth != rows.Depth)
        return "a host array of rows " + std::to_string(rows.Depth) + " levels deep, declared " + typeName + " of " +
               std::to_string(depth) + (depth > rows.Depth ? " or more" : "");
    if (!SameHostRepresentation(row->ElemTypeId, rows.ElemType))
        return "a host array of rows of element type " + std::to_string(rows.ElemType) + ", declared " + typeName +
               " of rows of element type " + std::to_string(row->ElemTypeId);
    return {};
}

} // namespace

// ---- definitions ------------------------------------------------------------------------------------------------

TKrellDefinition::TKrellDefinition(TKrellDefinitionList* list, TKrellDefinition* owner, std::string name, uint8_t kind)
    : Name(std::move(name)), Kind(kind), Owner(owner), List(list)
{}

std::string TKrellDefinition::GetFullName() const
{
    // Recurses up to the outermost owner, so a member M of class C in namespace N reads "N.C.M".
    return Owner != nullptr ? Owner->GetFullName() + "." + Name : Name;
}

TKrellClassDefinition::TKrellClassDefinition(TKrellDefinitionList* list, TKrellDefinition* owner, std::string name,
                                             TKrellClassDefinition* ancestor)
    : TKrellDefinition(list, owner, std::move(name), dkClass), Ancestor(ancestor)
{}

std::string TKrellClassDefinition::DumpLine() const
{
    return "Class =" + GetFullName() + " Ancestor =" + (Ancestor != nullptr ? Ancestor->GetFullName() : "nil") +
           " Index =" + std::to_string(Index);
}

// Gives the definition of the inner array when this one is a dynamic array of dynamic arrays,
// otherwise null. The element's name is looked up directly in the own list and then in the global
// one; aliases are not followed here.
TKrellClassDefinition* TKrellClassDefinition::RowDefinition() const
{
    if (ClassKind != ckDynArray || ElemTypeId != typeCLASS || ElemTypeName.empty())
        return nullptr;
    TKrellClassDefinition* row = List != nullptr ? List->FindClassDef(ElemTypeName) : nullptr;
    if (row == nullptr && GlobalDefinitionList != nullptr && List != GlobalDefinitionList)
        row = GlobalDefinitionList->FindClassDef(ElemTypeName);
    return row != nullptr && row->ClassKind == ckDynArray ? row : nullptr;
}

int32_t TKrellClassDefinition::HeldElementType() const
{
    // An array of arrays keeps its rows as variants, whatever its declared element type id says;
    // other arrays hold the declared element type.
    return RowDefinition() != nullptr ? static_cast<int32_t>(typeVARIANT) : ElemTypeId;
}

// Names of the enclosing definitions, outermost first and without this class's own name. They are
// collected at the first call and kept, so a later change of Owner or of an owner's name is not
// seen.
const std::vector<std::string>& TKrellClassDefinition::OwnerNames()
{
    if (!ownerNames_) {
        ownerNames_ = std::make_unique<std::vector<std::string>>();
        // Walks from the inside out and inserts at the front: for a class in B, which lies in A,
        // the list goes from {"B"} to {"A", "B"}.
        for (const TKrellDefinition* o = Owner; o != nullptr; o = o->Owner)
            ownerNames_->insert(ownerNames_->begin(), o->Name);
    }
    return *ownerNames_;
}

TKrellMethodDefinition::TKrellMethodDefinition(TKrellDefinitionList* list, bool isStatic, TKrellDefinition* owner,
                                               int32_t paramCount, TKrellStdRoutine callback, std::string name)
    : TKrellDefinition(list, owner, std::move(name), dkMethod), ParamCount(paramCount), Callback(callback),
      IsStaticRoutine(isStatic ? 1 : 0)
{}

std::string TKrellMethodDefinition::DumpLine() const
{
    return "Method =" + GetFullName() + " Index =" + std::to_string(Index);
}

// Keeps the per-parameter vectors at one common length, since the checks and bindings read them
// with the same index. Callers that need a result slot ask for one more than the parameter count.
// A negative n counts as zero, and entries already there keep their values.
void TKrellMethodDefinition::ResizeParams(int32_t n)
{
    const auto size = static_cast<size_t>(std::max(n, 0));
    ParamTypes.resize(size);
    ParamShapes.resize(size);
    ParamTypeNames.resize(size);
    ParamNames.resize(size);
    ByRef.resize(size);
    IsConst.resize(size);
    // New entries start at -1, meaning no record size is known; CheckNative accepts a host record
    // for a parameter when this entry is zero or more.
    RecordSizes.resize(size, -1);
}

// Copies the binding and the parameter tables. The copy points at the same List and Owner as the
// source, but it is not entered into the list here and does not take over the source's Index.
std::unique_ptr<TKrellMethodDefinition> TKrellMethodDefinition::Clone() const
{
    auto c = std::make_unique<TKrellMethodDefinition>(List, IsStaticRoutine != 0, Owner, ParamCount, Callback, Name);
    c->ClassRef = ClassRef;
    c->Address = Address;
    c->Signature = Signature;
    c->SiteAddress = SiteAddress;
    c->SiteAccepts = SiteAccepts;
    c->ExternalAddress = ExternalAddress;
    c->CallConv = CallConv;
    c->Declaration = Declaration;
    const size_t n = ParamTypes.size();
    c->ParamTypes = ParamTypes;
    c->ParamShapes = ParamShapes;
    c->ParamTypeNames = ParamTypeNames;
    c->ParamNames = ParamNames;
    c->ByRef = ByRef;
    c->IsConst = IsConst;
    c->RecordSizes = RecordSizes;
    // Runs after the copies to bring the vectors to the length of ParamTypes, in case the source
    // held some of unequal length; missing record sizes become -1.
    c->ResizeParams(static_cast<int32_t>(n));
    c->RoutineKind = RoutineKind;
    c->IsFake = IsFake;
    c->IsIndexed = IsIndexed;
    c->IsStaticRoutine = IsStaticRoutine;
    c->TypeName = TypeName;
    return c;
}

// Binds a routine that the script declares as living in a shared library: finds the address first,
// then rebuilds the parameter tables from the symbol table entry subId. Failure to load the
// library or find the symbol throws before the tables are touched.
bool TKrellMethodDefinition::BindExternal(TKrellEngineCore& engineCore, int32_t subId)
{
    TKrellSymbolTable& table = *engineCore.SymbolTable;
    const std::string libName = table.GetName(table.GetDllNameId(subId));
    const std::string routineName = table.GetName(table.GetRoutineNameId(subId));
    // The hook runs before any loading. If ExternalAddress is set once it returns, the library is
    // not loaded and no symbol is looked up.
    if (engineCore.OnLoadDll)
        engineCore.OnLoadDll(engineCore.Owner, libName, routineName, ExternalAddress);
    if (ExternalAddress == nullptr) {
        TKrellDllRec* dll = KrellDllList().LoadDll(libName, &engineCore);
        if (dll == nullptr)
            throw TKrellScriptFailure("Cannot load dll " + libName + " ");
        ExternalAddress = dlsym(dll->Handle, routineName.c_str());
    }
    if (ExternalAddress == nullptr)
        throw TKrellScriptFailure("Function " + routineName + " not found in dll " + libName);

    // Turns a symbol's type into a type id. A symbol without a type name uses the table's own id;
    // a named one takes the id of its registered RTTI type, and a name not registered there counts
    // as a class. The global list must exist by now, as it is used without a test.
    auto resolvedType = [&](int32_t id) {
        const int32_t typeNameIndex = table.GetTypeNameIndex(id);
        if (typeNameIndex == 0)
            return table.GetTypeId(id);
        const TKrellRTTITypeDefinition* rtti =
            GlobalDefinitionList->FindRTTITypeDef(table.GetNameList()[typeNameIndex]);
        return rtti != nullptr ? rtti->TypeId : static_cast<int32_t>(typeCLASS);
    };
    ParamCount = table.GetCount(subId);
    // One slot more than there are parameters: the last one describes the result. With two
    // parameters, slots 0 and 1 hold them and slot 2 the result.
    ResizeParams(ParamCount + 1);
    for (int32_t i = 1; i <= ParamCount; ++i) {
        // The symbol table counts parameters from 1, the vectors from 0.
        const int32_t p = table.GetParamId(subId, i);
        const auto k = static_cast<size_t>(i - 1);
        ParamTypes[k] = resolvedType(p);
        ParamShapes[k] = 0;
        // The declared type's name: a record or class argument is checked against it.
        const int32_t typeNameIndex = table.GetTypeNameIndex(p);
        ParamTypeNames[k] = typeNameIndex != 0 ? table.GetNameList()[typeNameIndex] : std::string();
        ParamNames[k].clear();
        ByRef[k] = table.GetMisc(p) != 0 ? 1 : 0;
        IsConst[k] = 0;
        RecordSizes[k] = -1;
    }
    // The result slot follows the parameters and is marked as passed by reference.
    const auto r = static_cast<size_t>(ParamCount);
    ParamTypes[r] = resolvedType(table.GetResultId(subId));
    ByRef[r] = 1;
    CallConv = table.GetCallConv(subId);
    Flags = dfStatic;
    return true;
}

// Takes over a host routine's thunks and signature. The check comes first because it throws on a
// mismatch, and an earlier binding then stays as it was.
void TKrellMethodDefinition::BindNative(const TKrellNativeRoutine& routine)
{
    CheckNative(routine.Signature);
    Address = routine.Thunk;
    Signature = routine.Signature;
    SiteAddress = routine.SiteThunk;
    SiteAccepts = routine.SiteAccepts;
}

void TKrellMethodDefinition::BindNative(TKrellNativeRoutine&& routine)
{
    // The signature has to be checked before it is moved out of the routine below.
    CheckNative(routine.Signature);
    Address = routine.Thunk;
    Signature = std::move(routine.Signature);
    SiteAddress = routine.SiteThunk;
    SiteAccepts = routine.SiteAccepts;
}

// Compares a host signature with the script declaration and throws with the first difference
// found. The order is parameter count, then each parameter in turn, then the result; parameters
// are numbered from 1 in the message.
void TKrellMethodDefinition::CheckNative(const TKrellNativeSignature& s) const
{
    std::string reason;
    const int32_t hostCount = static_cast<int32_t>(s.ParamTypes.size());
    if (hostCount != ParamCount) {
        reason = std::to_string(ParamCount) + " parameters declared, " + std::to_string(hostCount) + " given";
    } else {
        for (int32_t i = 0; i < ParamCount && reason.empty(); ++i) {
            const auto k = static_cast<size_t>(i);
            // Records and static arrays are declared under typeCLASS while the host reports
            // typeRECORD or typeARRAY. These two flags let such pairs pass the plain id comparison
            // further down.
            const bool recordParam = ParamTypes[k] == typeCLASS && RecordSizes[k] >= 0 && s.ParamTypes[k] == typeRECORD;
            const bool arrayParam = ParamTypes[k] == typeCLASS && s.ParamTypes[k] == typeARRAY &&
                                    k < s.ParamArrays.size() && s.ParamArrays[k].IsArray();
            if (arrayParam) {
                if (std::string why = StaticArrayMismatch(List, ParamTypeNames[k], s.ParamArrays[k]); !why.empty())
                    reason = "parameter " + std::to_string(i + 1) + " is " + why;
            }
            // Equal ids say no more than that both sides are dynamic arrays, so the depth and the
            // innermost element type of nested ones are compared here.
            if (s.ParamTypes[k] == typeDYNAMICARRAY && k < s.ParamRows.size() && s.ParamRows[k] != nullptr)
                if (std::string why = RowsMismatch(List, ParamTypeNames[k], *s.ParamRows[k]); !why.empty())
                    reason = "parameter " + std::to_string(i + 1) + " is " + why;
            // An array mismatch has the more telling text; leaving now keeps the comparisons below
            // from replacing it.
            if (!reason.empty())
                break;
            if (!SameHostRepresentation(ParamTypes[k], s.ParamTypes[k]) && !recordParam && !arrayParam)
                reason = "parameter " + std::to_string(i + 1) + " has type " + std::to_string(s.ParamTypes[k]) +
                         ", declared " + std::to_string(ParamTypes[k]);
            else if (ParamShapes[k] != s.ParamShapes[k])
                reason = "parameter " + std::to_string(i + 1) + " differs in its array shape";
            else if ((ByRef[k] != 0) != (s.ByRef[k] != 0))
                reason = "parameter " + std::to_string(i + 1) + " differs in being passed by reference";
        }
    }
    if (reason.empty()) {
        // A routine that returns nothing must have a void host result. The result slot is read for
        // functions and constructors, and at() throws if ResizeParams was not given room for it.
        int32_t declaredResult = typeVOID;
        if (RoutineKind == rkFunction || RoutineKind == rkConstructor)
            declaredResult = ParamTypes.at(static_cast<size_t>(ParamCount));
        // A record result needs the very size the host reports. The size slot is read after the
        // two type tests have passed, so a routine without a result slot never gets that far.
        const bool recordResult = declaredResult == typeCLASS && s.ResultType == typeRECORD &&
                                  RecordSizes.at(static_cast<size_t>(ParamCount)) == s.ResultRecordSize;
        const bool arrayResult = declaredResult == typeCLASS && s.ResultType == typeARRAY && s.ResultArray.IsArray();
        if (arrayResult) {
            if (std::string why =
                    StaticArrayMismatch(List, ParamTypeNames.at(static_cast<size_t>(ParamCount)), s.ResultArray);
                !why.empty())
                reason = "result is " + why;
        } else if (!SameHostRepresentation(declaredResult, s.ResultType) && !recordResult) {
            reason = "result has type " + std::to_string(s.ResultType) + ", declared " + std::to_string(declaredResult);
        } else if (s.ResultType == typeDYNAMICARRAY && s.ResultRows != nullptr) {
            if (std::string why = RowsMismatch(List, ParamTypeNames.at(static_cast<size_t>(ParamCount)), *s.ResultRows);
                !why.empty())
                reason = "result is " + why;
        }
    }
    if (!reason.empty())
        throw TKrellScriptFailure("Host routine " + GetFullName() + " does not match its declaration: " + reason);
}

namespace detail {

void CheckNativeArgCount(const TKrellNativeCall& call, size_t expected)
{
    // The count must match exactly; an argument left out is not filled in here.
    if (call.Args.size() != expected)
        throw TKrellScriptFailure("Incorrect number of arguments: " + std::to_string(expected) + " expected, " +
                                  std::to_string(call.Args.size()) + " given");
}

} // namespace detail

TKrellPropertyDefinition::TKrellPropertyDefinition(TKrellDefinitionList* list, TKrellDefinition* owner,
                                                   std::string name)
    : TKrellDefinition(list, owner, std::move(name), dkProperty)
{}

std::string TKrellPropertyDefinition::DumpLine() const
{
    return "Property =" + GetFullName() + " Index =" + std::to_string(Index);
}

// Looks up the id of a built-in type by its upper-cased name. An empty name gives -1, and the
// record field constructor takes a negative id as a sign to try the name's aliases.
int32_t BaseTypeIdOf(const std::string& typeName)
{
    return typeName.empty() ? -1 : KrellTypes().GetTypeID(UpperCaseName(typeName));
}

// The address is stored and not owned. Reads and writes go through it at each access, so the host
// variable must stay alive as long as scripts can reach the definition.
TKrellVariableDefinition::TKrellVariableDefinition(TKrellDefinitionList* list, TKrellDefinition* owner, void* address,
                                                   const std::string& typeName, std::string name)
    : TKrellDefinition(list, owner, std::move(name), dkVariable), TypeId(BaseTypeIdOf(typeName)), Address(address)
{
    TypeName = typeName;
}

std::string TKrellVariableDefinition::DumpLine() const
{
    return "Variable =" + GetFullName() + " Index =" + std::to_string(Index);
}

namespace {

// A new record (LifeMark 1) holding a copy of the host's element at index, which lies inside the array.
TKrellScriptObject* HostRecordCopy(TKrellEngineCore& engineCore, const void* address, const TKrellHostRecordArray& layout,
                                   TKrellClassRec* recordClass, const std::vector<int32_t>& fieldNames, size_t index)
{
    // The new record is a snapshot: fields are converted one by one out of host memory, and later
    // changes on either side do not reach the other.
    TKrellScriptObject* record = CreateInstance(recordClass, {});
    record->LifeMark = 1;
    const auto* element = static_cast<const uint8_t*>(layout.Element(address, index));
    // fieldNames runs parallel to layout.Fields, as HostRecordClass filled it, so the names are
    // turned into indexes once for a whole array and not again for each record.
    for (size_t k = 0; k < layout.Fields.size(); ++k) {
        const TKrellHostRecordArray::TField& f = layout.Fields[k];
        HostValueToVariant(&engineCore, element + f.Offset, f.TypeId, {}, *record->GetPropertyPtr(fieldNames[k], 0));
    }
    return record;
}

// Finds the script class for the host's record type and appends one name index per field.
// fieldNames must come in empty, or its entries no longer line up with layout.Fields. A class the
// engine does not know throws.
TKrellClassRec* HostRecordClass(TKrellEngineCore& engineCore, const TKrellHostRecordArray& layout,
                                std::vector<int32_t>& fieldNames)
{
    TKrellClassRec* recordClass = engineCore.ClassList->FindClass(layout.RecordType);
    if (recordClass == nullptr)
        throw TKrellScriptFailure("Class \"" + layout.RecordType + "\" not registered");
    for (const TKrellHostRecordArray::TField& f : layout.Fields)
        fieldNames.push_back(NameIndexOf(f.Name, engineCore));
    return recordClass;
}

// Builds a new script array holding a copy of each host record.
void HostRecordArrayToVariant(TKrellEngineCore& engineCore, const void* address, const TKrellHostRecordArray& layout,
                              Variant& value)
{
    std::vector<int32_t> fieldNames;
    TKrellClassRec* recordClass = HostRecordClass(engineCore, layout, fieldNames);
    const size_t count = layout.Count(address);
    // Script arrays are indexed with 32-bit signed integers, so a longer host array cannot be
    // represented.
    if (count > static_cast<size_t>(INT32_MAX))
        throw ERangeError();
    // The bound is the highest index and not the length: three records give 2, and an empty host
    // array gives -1.
    const int32_t bounds[1] = {static_cast<int32_t>(count) - 1};
    auto array = std::make_unique<TKrellArray>(std::span<const int32_t>(bounds));
    array->Scripter = &engineCore;
    for (size_t i = 0; i < count; ++i)
        array->PutElement(static_cast<int32_t>(i),
                          ScriptObjectToVariant(HostRecordCopy(engineCore, address, layout, recordClass, fieldNames, i)));
    // The array object takes ownership here; until then the unique_ptr frees the array if a record
    // fails to convert.
    ScriptObjectToVariant(NewArrayObject(engineCore, std::move(array)), value);
}

} // namespace

// Reads the host's current value into Value and returns a pointer to it, which the next read
// through this definition overwrites. An array of records needs an engine to create its objects,
// so without one the value is left empty.
Variant* TKrellVariableDefinition::GetValuePtr()
{
    if (RecordArray != nullptr)
        Value.Clear();
    else
        HostValueToVariant(nullptr, Address, TypeId, TypeName, Value);
    return &Value;
}

void TKrellVariableDefinition::GetVarValue(TKrellEngineCore* engineCore, Variant& value)
{
    if (RecordArray == nullptr)
        HostValueToVariant(engineCore, Address, TypeId, TypeName, value);
    else if (engineCore != nullptr)
        HostRecordArrayToVariant(*engineCore, Address, *RecordArray, value);
    else
        value.Clear();
}

// Copies a single record, sparing the caller a copy of the whole array. RecordArray must be set.
void TKrellVariableDefinition::GetElementValue(TKrellEngineCore& engineCore, int64_t index, Variant& value)
{
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    // With three records, 0 to 2 pass, while -1 and 3 raise ERangeError.
    if (index < 0 || static_cast<uint64_t>(index) >= RecordArray->Count(Address))
        throw ERangeError();
    std::vector<int32_t> fieldNames;
    TKrellClassRec* recordClass = HostRecordClass(engineCore, *RecordArray, fieldNames);
    ScriptObjectToVariant(
        HostRecordCopy(engineCore, Address, *RecordArray, recordClass, fieldNames, static_cast<size_t>(index)), value);
}

void TKrellVariableDefinition::SetVarValue(TKrellEngineCore* engineCore, const Variant& value)
{
    // Scripts see copies of the host's records, so there is no assignment back to the array as a
    // whole.
    if (RecordArray != nullptr)
        throw TKrellScriptFailure("Cannot write read-only property " + Name);
    // The engine's write lock is taken when the list is shared between threads, and it is held
    // until the conversion into host memory has finished.
    TGlobalWriteScope lock(List != nullptr && List->ThreadShared != 0);
    VariantToHostValue(engineCore, Address, value, TypeId, &PCharText, TypeName);
}

TKrellObjectDefinition::TKrellObjectDefinition(TKrellDefinitionList* list, TKrellDefinition* owner, std::string name,
                                               TObject* instance)
    : TKrellDefinition(list, owner, std::move(name), dkObject), Instance(instance)
{}

std::string TKrellObjectDefinition::DumpLine() const
{
    return "Object =" + GetFullName() + " Index =" + std::to_string(Index);
}

// Uses the same dkObject kind as TKrellObjectDefinition, so Kind alone does not tell the two
// apart.
TKrellVirtualObjectDefinition::TKrellVirtualObjectDefinition(TKrellDefinitionList* list, TKrellDefinition* owner,
                                                             std::string name)
    : TKrellDefinition(list, owner, std::move(name), dkObject)
{}

std::string TKrellVirtualObjectDefinition::DumpLine() const
{
    return "Virtual Object =" + GetFullName() + " Index =" + std::to_string(Index);
}

// Shares dkVariable with TKrellVariableDefinition. Code that finds this kind has to test the real
// class before using the members of either.
TKrellInterfaceVarDefinition::TKrellInterfaceVarDefinition(TKrellDefinitionList* list, TKrellDefinition* owner,
                                                           std::string name, void* address, const TKrellGUID& guid)
    : TKrellDefinition(list, owner, std::move(name), dkVariable), Address(address), GUID(guid)
{}

std::string TKrellInterfaceVarDefinition::DumpLine() const
{
    return "InterfaceVar =" + GetFullName() + " Index =" + std::to_string(Index);
}

// Settles the field's type id in three steps: the type name as a built-in type, then its aliases
// until one is built in, then a class definition of that name in the list. A name that none of
// them knows leaves the id negative.
TKrellRecordFieldDefinition::TKrellRecordFieldDefinition(TKrellDefinitionList* list, int32_t offset,
                                                         const std::string& typeName, std::string name,
                                                         TKrellClassDefinition* record)
    : TKrellDefinition(list, record, std::move(name), dkRecordField), Offset(offset), TypeId(BaseTypeIdOf(typeName))
{
    TypeName = typeName;
    // A field typed by an alias (TGLFloat, Longint) holds its base type; the chains are short, the bound only guards
    // a circle.
    std::string base = typeName;
    // Runs while the id is still unknown. If Name1 is an alias of Name2 and Name2 of a built-in
    // type, the second hop finds the id and the loop ends.
    for (int32_t hop = 0; TypeId < 0 && TypeAliasList != nullptr && hop < 8; ++hop) {
        base = GetTypeAlias(base);
        if (base.empty())
            break;
        TypeId = BaseTypeIdOf(base);
    }
    if (list != nullptr) {
        // Comes last and overrides the id found above, because enumerations, records and dynamic
        // arrays are known by their definition. The lookup uses the field's own type name, not the
        // alias it led to, and other class kinds leave the id alone.
        if (const TKrellClassDefinition* c = list->FindClassDef(typeName)) {
            if (c->ClassKind == ckEnumeration)
                TypeId = typeENUMERATION;
            else if (c->ClassKind == ckRecord)
                TypeId = typeRECORD;
            else if (c->ClassKind == ckDynArray)
                TypeId = typeARRAY;
        }
    }
}

std::string TKrellRecordFieldDefinition::DumpLine() const
{
    return "RecordField =" + Name + " Type =" + TypeName + " Offset =" + std::to_string(Offset) +
           " Index =" + std::to_string(Index);
}

// Host static arrays laid out in place (an array field of a host record): elements of a base type or rows that are
// static arrays themselves. A script value of one is an array object holding a copy of the elements.
const TKrellClassDefinition* StaticArrayNamed(const TKrellDefinitionList* list, const std::string& typeName)
{
    std::string name = typeName;
    // Alias chains are short; the bound only guards a circle.
    for (int32_t hop = 0; hop < 8 && !name.empty(); ++hop) {
        if (const TKrellClassDefinition* c = FindStaticArrayDef(list, name))
            return c;
        if (TypeAliasList == nullptr)
            break;
        name = GetTypeAlias(name);
    }
    return nullptr;
}

namespace {

// Element count from inclusive bounds, in 64 bits: Low 1 and High 4 give 4, Low 0 and High -1 give
// 0. It turns negative when High lies further below Low, which is why the size calculations clamp
// it at zero.
int64_t StaticArrayCount(const TKrellClassDefinition& c)
{
    return int64_t(c.High) - c.Low + 1;
}

// The bytes of one element; its row type for a matrix. Elements without a host size of their own (records,
// objects) are refused.
size_t StaticArrayElementBytes(const TKrellClassDefinition& c, const TKrellClassDefinition*& row, int32_t depth = 0)
{
    // Set for the caller as well: a null row means that the elements are plain values, otherwise
    // each element is a static array of this type.
    row = StaticArrayNamed(c.List, c.ElemTypeName);
    // The depth limit ends the recursion for a type that contains itself by way of its element
    // names.
    if (row != nullptr && depth < 8) {
        // The row type found by the nested call is dropped; the caller needs the one directly
        // below its own array.
        const TKrellClassDefinition* inner = nullptr;
        return StaticArrayElementBytes(*row, inner, depth + 1) *
               static_cast<size_t>(std::max<int64_t>(0, StaticArrayCount(*row)));
    }
    // Records and classes are given size zero without asking HostTypeSize, so they fall into the
    // refusal below.
    const int32_t size = c.ElemTypeId == typeRECORD || c.ElemTypeId == typeCLASS ? 0 : HostTypeSize(c.ElemTypeId);
    if (size <= 0)
        throw TKrellScriptFailure("Incompatible types");
    return static_cast<size_t>(size);
}

} // namespace

// Full size of the array in host memory. For a 4 by 4 matrix of 4-byte elements one row takes 4 *
// 4 = 16 bytes, and the whole 16 * 4 = 64.
size_t StaticArrayBytes(const TKrellClassDefinition& c)
{
    const TKrellClassDefinition* row = nullptr;
    return StaticArrayElementBytes(c, row) * static_cast<size_t>(std::max<int64_t>(0, StaticArrayCount(c)));
}

namespace {

// Converts one element, going back into StaticArrayToVariant for a row, so a matrix becomes an
// array object whose elements are array objects.
void StaticArrayElementToVariant(TKrellEngineCore& core, const uint8_t* at, const TKrellClassDefinition& c,
                                 const TKrellClassDefinition* row, Variant& value)
{
    if (row != nullptr)
        StaticArrayToVariant(core, at, *row, value);
    else
        HostValueToVariant(&core, at, c.ElemTypeId, {}, value);
}

} // namespace

// Creates an instance of the script class that carries the array type's name and fills it from
// host memory. That class must be known to the engine.
void StaticArrayToVariant(TKrellEngineCore& core, const uint8_t* address, const TKrellClassDefinition& c,
                          Variant& value)
{
    TKrellClassRec* classRec = core.ClassList->FindClass(c.Name);
    if (classRec == nullptr)
        throw TKrellScriptFailure("Class \"" + c.Name + "\" not imported");
    TKrellScriptObject* object = CreateInstance(classRec, {});
    object->LifeMark = 1;
    auto* array = dynamic_cast<TKrellArray*>(object->GetInstance());
    // The instance comes from the script class and the bounds from the definition. Their counts
    // have to agree, or the loop below would read past the host's array or leave part of it out.
    if (array == nullptr || array->ElementCount != StaticArrayCount(c))
        throw TKrellScriptFailure("Incompatible types");
    const TKrellClassDefinition* row = nullptr;
    const size_t stride = StaticArrayElementBytes(c, row);
    // p is the position in memory, counted from zero whatever the declared lower bound is.
    for (int32_t p = 0; p < array->ElementCount; ++p) {
        Variant element;
        StaticArrayElementToVariant(core, address + stride * static_cast<size_t>(p), c, row, element);
        array->PutElement(p, element);
    }
    ScriptObjectToVariant(object, value);
}

// Writes a script array over a host array in place. The value must be one-dimensional with exactly
// the declared number of elements; a matrix is passed as an array of arrays. Rows are checked when
// their turn comes, so a row of the wrong length throws after the rows before it have been
// written.
void VariantToStaticArray(TKrellEngineCore& core, uint8_t* address, const Variant& value,
                          const TKrellClassDefinition& c)
{
    const TKrellArray* array = ScriptValueToArray(*DerefVariant(&value));
    if (array == nullptr || array->DimCount != 1 || array->ElementCount != StaticArrayCount(c))
        throw TKrellScriptFailure("Incompatible types");
    const TKrellClassDefinition* row = nullptr;
    const size_t stride = StaticArrayElementBytes(c, row);
    for (int32_t p = 0; p < array->ElementCount; ++p) {
        const Variant element = array->GetElement(p);
        uint8_t* at = address + stride * static_cast<size_t>(p);
        // A row goes through this function again and gets the same checks against its own
        // definition.
        if (row != nullptr)
            VariantToStaticArray(core, at, element, *row);
        else
            VariantToHostValue(&core, at, *DerefVariant(&element), c.ElemTypeId);
    }
}

// The flag is kept apart from the pointer because null is a valid answer that is remembered too. A
// call made before the type is registered would therefore settle the field as no static array for
// good.
const TKrellClassDefinition* TKrellRecordFieldDefinition::StaticArrayType() const
{
    // Known at the first access, when every unit's types are registered.
    if (!staticArrayKnown_) {
        staticArray_ = StaticArrayNamed(List, TypeName);
        staticArrayKnown_ = true;
    }
    return staticArray_;
}

size_t TKrellRecordFieldDefinition::ElementStride(const TKrellClassDefinition*& row) const
{
    // Zero means not yet computed; a successful computation gives more than that unless the rows
    // are empty. The stride and the row type are stored together. The field must be a static
    // array, since StaticArrayType() is dereferenced here.
    if (elementStride_ == 0)
        elementStride_ = StaticArrayElementBytes(*StaticArrayType(), elementRow_);
    row = elementRow_;
    return elementStride_;
}

// Reads one element of an array field straight from the record, without converting the rest. The
// index counts in the declared bounds.
void TKrellRecordFieldDefinition::GetElement(TKrellEngineCore& engineCore, void* recordData, int32_t index,
                                             Variant& value) const
{
    const TKrellClassDefinition& c = *StaticArrayType();
    if (index < c.Low || index > c.High)
        throw ERangeError();
    const TKrellClassDefinition* row = nullptr;
    // With Low 1, High 3 and a stride of 8, index 3 is read at Offset + 8 * (3 - 1) = Offset + 16.
    // The subtraction is done in 64 bits, so a very low bound cannot overflow it.
    const size_t stride = ElementStride(row);
    StaticArrayElementToVariant(engineCore,
                                static_cast<const uint8_t*>(recordData) + Offset +
                                    stride * static_cast<size_t>(int64_t(index) - c.Low),
                                c, row, value);
}

// The counterpart of GetElement with the same bounds and address rule. An element that is a row is
// replaced as a whole and needs an array of matching length.
void TKrellRecordFieldDefinition::PutElement(TKrellEngineCore& engineCore, void* recordData, int32_t index,
                                             const Variant& value) const
{
    const TKrellClassDefinition& c = *StaticArrayType();
    if (index < c.Low || index > c.High)
        throw ERangeError();
    const TKrellClassDefinition* row = nullptr;
    const size_t stride = ElementStride(row);
    uint8_t* at = static_cast<uint8_t*>(recordData) + Offset + stride * static_cast<size_t>(int64_t(index) - c.Low);
    if (row != nullptr)
        VariantToStaticArray(engineCore, at, value, *row);
    else
        VariantToHostValue(&engineCore, at, *DerefVariant(&value), c.ElemTypeId);
}

// Converts the field into the definition's own Value and returns a pointer to it. The definition
// serves all records of the type, so reading the same field of another record overwrites the
// result.
Variant* TKrellRecordFieldDefinition::GetFieldValuePtr(TKrellEngineCore* engineCore, void* recordData)
{
    // A static array needs the engine to create its script object; without one the field takes the
    // plain conversion below.
    if (const TKrellClassDefinition* c = StaticArrayType(); c != nullptr && engineCore != nullptr) {
        StaticArrayToVariant(*engineCore, static_cast<uint8_t*>(recordData) + Offset, *c, Value);
        return &Value;
    }
    HostValueToVariant(engineCore, static_cast<uint8_t*>(recordData) + Offset, TypeId, TypeName, Value);
    return &Value;
}

void TKrellRecordFieldDefinition::GetFieldValue(TKrellEngineCore* engineCore, void* recordData, Variant& value)
{
    // Copies out of the shared Value, so the caller's result survives the next read of this field.
    value = *GetFieldValuePtr(engineCore, recordData);
}

void TKrellRecordFieldDefinition::SetFieldValue(TKrellEngineCore* engineCore, void* recordData, const Variant& value)
{
    // The whole array is replaced, under the length rules of VariantToStaticArray; single elements
    // go through PutElement.
    if (const TKrellClassDefinition* c = StaticArrayType(); c != nullptr && engineCore != nullptr) {
        VariantToStaticArray(*engineCore, static_cast<uint8_t*>(recordData) + Offset, value, *c);
        return;
    }
    VariantToHostValue(engineCore, static_cast<uint8_t*>(recordData) + Offset, value, TypeId, &PCharText, TypeName);
}

int32_t TypeIdOfTypeInfo(const TTypeInfo* typeInfo)
{
    // Matched by name first, so the result does not depend on the Kind its type info carries.
    if (SameText(typeInfo->Name, "TDateTime"))
        return typeDOUBLE;
    switch (typeInfo->Kind) {
    case tkInteger:
        return typeINTEGER;
    case tkChar:
        return typeCHAR;
    case tkEnumeration:
        return typeENUMERATION;
    case tkFloat:
        return typeDOUBLE;
    case tkString:
        return typeSHORTSTRING;
    case tkSet:
        return typeSET;
    case tkClass:
        return typeCLASS;
    case tkMethod:
        return typeMETHOD;
    case tkWChar:
        return typeWIDECHAR;
    case tkLString:
        return typeSTRING;
    case tkWString:
        return typeWIDESTRING;
    case tkVariant:
        return typeVARIANT;
    case tkInterface:
        return typeINTERFACE;
    case tkInt64:
        return typeINT64;
    // A kind with no counterpart above is reported as typeVOID.
    default:
        return typeVOID;
    }
}

// Finds the type info of a method type by name: the given list first, then the global one, then
// the registry behind FindTypeInfo. The first list that knows the name decides, so a type of
// another kind found there gives null and the search ends.
const TTypeInfo* FindMethodTypeInfo(const TKrellDefinitionList* list, const std::string& typeName)
{
    for (const TKrellDefinitionList* l : {list, static_cast<const TKrellDefinitionList*>(GlobalDefinitionList)})
        if (l != nullptr)
            if (const TKrellRTTITypeDefinition* r = l->FindRTTITypeDef(typeName))
                return r->TypeInfo->Kind == tkMethod ? r->TypeInfo : nullptr;
    const TTypeInfo* t = FindTypeInfo(typeName);
    return t != nullptr && t->Kind == tkMethod ? t : nullptr;
}

// Keeps the pointer it is given, so the type info has to outlive the definition. It must not be
// null, as its name is read at once.
TKrellRTTITypeDefinition::TKrellRTTITypeDefinition(TKrellDefinitionList* list, const TTypeInfo* typeInfo)
    : TKrellDefinition(list, nullptr, typeInfo->Name, dkRTTIType), TypeInfo(typeInfo),
      TypeId(TypeIdOfTypeInfo(typeInfo))
{}

std::string TKrellRTTITypeDefinition::DumpLine() const
{
    return "RTTIType =" + TypeInfo->Name + " Index =" + std::to_string(Index);
}

// Derives the declared type from the variant. Single and currency values are typed as double while
// Value keeps its own form; a variant type not named here gives id 0 and sets no type name.
TKrellConstantDefinition::TKrellConstantDefinition(TKrellDefinitionList* list, TKrellDefinition* owner,
                                                   const Variant& value, std::string name)
    : TKrellDefinition(list, owner, std::move(name), dkConstant)
{
    Value = value;
    switch (value.VType) {
    case varInteger:
        TypeId = typeINTEGER;
        break;
    case varSingle:
    case varDouble:
    case varCurrency:
        TypeId = typeDOUBLE;
        break;
    case varBoolean:
        TypeId = typeBOOLEAN;
        break;
    case varByte:
        TypeId = typeBYTE;
        break;
    case varString:
        TypeId = typeSTRING;
        break;
    default:
        TypeId = 0;
        break;
    }
    if (TypeId > 0)
        TypeName = KrellTypes().Name(TypeId);
}

std::string TKrellConstantDefinition::DumpLine() const
{
    std::string line = "Constant =" + GetFullName() + " Index =" + std::to_string(Index);
    // An empty or null constant has no text to show, so the line ends here without its owner.
    if (IsEmptyOrNull(Value))
        return line + " Value = Undefined";
    return line + " Value =" + VarToStr(Value) + " Owner =" + (Owner != nullptr ? Owner->Name : std::string());
}

// ---- the list ---------------------------------------------------------------------------------------------------

int32_t TKrellDefinitionList::GetKindForId(int32_t index) const
{
    // Classes and RTTI types both count as types. Objects, record fields and variables fall
    // through to KindVAR. The index must belong to a definition, since the record is used without
    // a test.
    switch (GetRecordByIndex(index)->Kind) {
    case dkClass:
    case dkRTTIType:
        return KindTYPE;
    case dkMethod:
        return KindSUB;
    case dkProperty:
        return KindPROP;
    case dkConstant:
        return KindCONST;
    default:
        return KindVAR;
    }
}

int32_t TKrellDefinitionList::GetCountForId(int32_t index) const
{
    const TKrellDefinition* d = GetRecordByIndex(index);
    // -1 marks a definition that takes no parameters because it is no method, as opposed to a
    // method with 0 parameters.
    return d->Kind == dkMethod ? static_cast<const TKrellMethodDefinition*>(d)->ParamCount : -1;
}

std::string TKrellDefinitionList::GetNameForId(int32_t index) const
{
    return GetRecordByIndex(index)->Name;
}

int32_t TKrellDefinitionList::GetNameIndexForId(int32_t index, TKrellEngineCore& engineCore) const
{
    return NameIndexOf(GetRecordByIndex(index)->Name, engineCore);
}

namespace {

// The value of a host class named in a script: its class object in the scripter, once the class is imported.
Variant* ClassValueSlot(TKrellEngineCore& engineCore, const TKrellDefinition& d, int32_t index)
{
    // The slot lies in the engine's variable list and not in the definition, so engines that share
    // the global list still hold their own class objects.
    Variant* slot = engineCore.VarList.GetPtr(index);
    // Empty, or the class object of an earlier run that a reset has freed.
    const bool stale =
        IsEmptyOrNull(*slot) || (slot->VType == varMachineObject && !engineCore.ScriptObjects->IsLiveReference(*slot));
    // Refills the slot when it is empty or points at an object that is gone, provided the class is
    // imported and its class object is alive. Otherwise the slot is returned as it is, possibly
    // empty.
    if (d.Kind == dkClass && stale && engineCore.ClassList != nullptr)
        if (TKrellClassRec* c = engineCore.ClassList->FindClass(d.Name);
            c != nullptr && c->ClassObject != nullptr && engineCore.ScriptObjects->IsLiveObject(c->ClassObject))
            ScriptObjectToVariant(c->ClassObject, *slot);
    return slot;
}

// A host variable of a type the script holds as a plain value (a number, a text, a set): its value lives at the
// host's address, read there at each use and written there at each assignment. Records and arrays laid over host
// memory are script objects of their own.
TKrellVariableDefinition* HostScalarVariable(TKrellDefinition& d)
{
    if (d.Kind != dkVariable)
        return nullptr;
    auto* v = dynamic_cast<TKrellVariableDefinition*>(&d);
    // The cast is tested because interface variables have the same kind. An id of zero or below
    // means the type is unknown, and such a variable is not treated as a plain value.
    return v != nullptr && v->Address != nullptr && v->TypeId > 0 && v->TypeId != typeCLASS ? v : nullptr;
}

// A host variable holding an instance of a registered host class (the engine's own list object), or a host array of
// records: read at each use as the wrapper of what the host variable holds now, or as a new array of copies of its
// records. Scripts do not store into it: the host owns what it points at.
TKrellVariableDefinition* HostObjectVariable(const TKrellDefinitionList& list, TKrellDefinition& d)
{
    if (d.Kind != dkVariable)
        return nullptr;
    auto* v = dynamic_cast<TKrellVariableDefinition*>(&d);
    // An array of records qualifies by its layout alone, whatever its type id is.
    if (v != nullptr && v->Address != nullptr && v->RecordArray != nullptr)
        return v;
    // A class name is no built-in type, so such a variable often carries -1; whether it really
    // names a host class is decided by the lookup below.
    if (v == nullptr || v->Address == nullptr || (v->TypeId != typeCLASS && v->TypeId != -1))
        return nullptr;
    const TKrellClassDefinition* type = list.FindClassDef(v->TypeName);
    return type != nullptr && type->ClassKind == ckClass && type->ClassRef != nullptr ? v : nullptr;
}

} // namespace

// Returns a pointer through which the engine may read and also write. For a plain host variable
// the pointer leads to a copy, so the variable is entered in HostVariableSlots to let later writes
// to that copy reach the host.
Variant* TKrellDefinitionList::GetValueSlot(TKrellEngineCore& engineCore, int32_t index) const
{
    TKrellDefinition* d = GetRecordByIndex(index);
    if (d->Kind == dkClass || d->Kind == dkRTTIType)
        return ClassValueSlot(engineCore, *d, index);
    // Tested before the plain variables. The value is fetched anew at each call, so a host
    // variable that now holds another object is followed.
    if (TKrellVariableDefinition* v = HostObjectVariable(*this, *d)) {
        v->GetVarValue(&engineCore, v->Value);
        return &d->Value;
    }
    if (TKrellVariableDefinition* v = HostScalarVariable(*d)) {
        // What a routine wrote into the slot goes to the host before the slot reads the host again.
        auto& slots = engineCore.Code.HostVariableSlots;
        // Say the host holds 5 and the slot was filled with 5, then a routine puts 7 into the
        // slot. Writing back first makes the read below return 7; reading first would overwrite it
        // with 5. A variable seen for the first time has nothing to write back.
        auto known = std::find_if(slots.begin(), slots.end(), [v](const auto& s) { return s.Variable == v; });
        if (known == slots.end())
            known = slots.insert(slots.end(), {&v->Value, v, Variant()});
        else
            engineCore.Code.WriteBackHostVariables();
        v->GetVarValue(&engineCore, v->Value);
        // Looked up again because the calls in between may change the slot list, which would leave
        // the earlier iterator invalid.
        known = std::find_if(slots.begin(), slots.end(), [v](const auto& s) { return s.Variable == v; });
        // Records the value as handed out, so that a later write through the pointer can be told
        // from it.
        if (known != slots.end())
            known->Given = v->Value;
    }
    return &d->Value;
}

// Gives the caller a value of its own, where GetValueSlot gives a place to write to. Both choose
// their path in the same order, and methods are wrapped in a delegate here.
void TKrellDefinitionList::GetValueForId(TKrellEngineCore& engineCore, int32_t index, Variant& value) const
{
    TKrellDefinition* d = GetRecordByIndex(index);
    if (d->Kind == dkClass || d->Kind == dkRTTIType) {
        value = *ClassValueSlot(engineCore, *d, index);
        return;
    }
    if (d->Kind == dkMethod) {
        // A host method's value is a delegate object, which needs the delegate class.
        TKrellClassRec* delegateClass = engineCore.ClassList->FindClass("TKrellDelegate");
        if (delegateClass == nullptr)
            throw TKrellScriptFailure("Class \"TKrellDelegate\" not imported");
        // A new delegate is made at each read. It carries the negated index, the engine's current
        // code position and the method's definition.
        auto* delegate =
            new TKrellDelegate(&engineCore, -index, engineCore.Code.PC, static_cast<TKrellMethodDefinition*>(d));
        delegate->Name = d->Name;
        ScriptObjectToVariant(CreateDelegateObject(delegateClass, delegate), value);
        return;
    }
    if (TKrellVariableDefinition* v = HostObjectVariable(*this, *d))
        return v->GetVarValue(&engineCore, value);
    if (TKrellVariableDefinition* v = HostScalarVariable(*d)) {
        // A var parameter's write to the variable's slot counts before the host's value is read.
        if (!engineCore.Code.HostVariableSlots.empty())
            engineCore.Code.WriteBackHostVariables();
        return v->GetVarValue(&engineCore, value);
    }
    d->GetValue(value);
}

// Stores a script value where the definition keeps it: in the engine's slot for types, at the host
// address for plain variables, in the definition for the rest. Host objects and arrays of records
// are refused.
void TKrellDefinitionList::SetValueForId(TKrellEngineCore& engineCore, int32_t index, const Variant& value) const
{
    TKrellDefinition* d = GetRecordByIndex(index);
    if (d->Kind == dkClass || d->Kind == dkRTTIType)
        *engineCore.VarList.GetPtr(index) = value;
    else if (TKrellVariableDefinition* v = HostObjectVariable(*this, *d))
        throw TKrellScriptFailure((v->RecordArray != nullptr ? "Cannot write read-only property "
                                                             : "Cannot assign to the host's object ") +
                                  d->Name);
    else if (TKrellVariableDefinition* v = HostScalarVariable(*d)) {
        // Slot writes made earlier go first; the slots then show this write.
        auto& code = engineCore.Code;
        // Without this step an older slot write still waiting would be carried to the host after
        // this one and undo it.
        if (!code.HostVariableSlots.empty())
            code.WriteBackHostVariables();
        v->SetVarValue(&engineCore, *DerefVariant(&value));
        if (!code.HostVariableSlots.empty())
            code.WriteBackHostVariables();
    } else
        d->SetValue(value);
}

void TKrellDefinitionList::Dump(const std::string& fileName) const
{
    std::ostringstream out;
    // Prints the position in the list before each entry. Empty positions are skipped without
    // renumbering, so the numbers stay valid as indexes.
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i] == nullptr)
            continue;
        out << i << '\n';
        items_[i]->Dump(out);
    }
    // The text is complete before the file is touched, so a definition that fails to dump does not
    // disturb the file.
    const std::string text = out.str();
    SaveFileSafely(fileName,
                   [&text](TStream& stream) { stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); });
}

// ---- unit-wide tables -------------------------------------------------------------------------------------------

void InitDefinitionTables()
{
    TDefinitionTables& tables = DefinitionTables();
    std::lock_guard lock(tables.Lock);
    // A repeated start does nothing; the tables last until FreeExternGlobals.
    if (tables.Global)
        return;
    // Frees the list of the previous run, which was kept alive past its shut-down, before a new
    // one is built.
    delete tables.Retired;
    tables.Retired = nullptr;
    tables.TypeAliases = std::make_unique<Th2StringsList>();
    tables.OpenArrayRoutines = std::make_unique<Th2StringsList>();
    tables.UnresolvedTypeNames = std::make_unique<Th2StringsList>();
    // The pointers are set before the list is filled, because record fields resolve their type
    // aliases while they are being constructed.
    TypeAliasList = tables.TypeAliases.get();
    OpenArrayRoutineList = tables.OpenArrayRoutines.get();
    UnresolvedTypeNameList = tables.UnresolvedTypeNames.get();
    tables.Global = std::make_unique<TKrellDefinitionList>(true);
    GlobalDefinitionList = tables.Global.get();
    // Runs with the lock held and with GlobalDefinitionList already set, so that registration code
    // can use the global list.
    RegisterStartupDefinitions(*GlobalDefinitionList);
}

// Takes the tables down but keeps the definitions in Retired, so at most one old list stays in
// memory. A second call in a row finds no global list and leaves the retired one alone.
void FreeExternGlobals()
{
    TDefinitionTables& tables = DefinitionTables();
    std::lock_guard lock(tables.Lock);
    if (tables.Global) {
        delete tables.Retired;
        tables.Retired = tables.Global.release();
        // The global parser pointer is cleared when it belongs to the retiring list; a parser set
        // from elsewhere stays.
        if (DeclarationParser == tables.Retired->Parser.get())
            DeclarationParser = nullptr;
    }
    // The pointers are cleared before the tables behind them are destroyed.
    GlobalDefinitionList = nullptr;
    BuiltInDefinitionCount = 0;
    TypeAliasList = nullptr;
    OpenArrayRoutineList = nullptr;
    UnresolvedTypeNameList = nullptr;
    tables.TypeAliases.reset();
    tables.OpenArrayRoutines.reset();
    tables.UnresolvedTypeNames.reset();
}

std::unique_ptr<TKrellDeclarationParser> MakeDeclarationParser()
{
    TKrellDeclarationParserFactory factory = DeclarationParserFactory.load();
    // Returns null as long as no factory has been set, so callers have to allow for a list without
    // a parser.
    return factory != nullptr ? factory() : nullptr;
}

// Lets the factory arrive before or after the tables. If the global list already exists without a
// parser, it gets one now and works through the declarations that were waiting; an existing parser
// is not replaced.
void SetDeclarationParserFactory(TKrellDeclarationParserFactory factory)
{
    DeclarationParserFactory.store(factory);
    if (factory != nullptr && GlobalDefinitionList != nullptr && GlobalDefinitionList->Parser == nullptr) {
        GlobalDefinitionList->Parser = factory();
        if (DeclarationParser == nullptr)
            DeclarationParser = GlobalDefinitionList->Parser.get();
        // Must follow the assignment of Parser, which the waiting declarations need.
        GlobalDefinitionList->ParsePendingDeclarations();
    }
}

void AddTypeAlias(const std::string& alias, const std::string& baseName)
{
    // The first base name given for an alias stays; a later one for the same alias is ignored. The
    // alias table must exist.
    if (TypeAliasList->IndexOf(alias) < 0)
        TypeAliasList->Add(alias, baseName);
}

std::string GetTypeAlias(const std::string& name)
{
    // Resolves a single step, so callers that want the final type repeat the call with a bound.
    // They also test TypeAliasList first, since it is used here without a check.
    return TypeAliasList->GetValue(name);
}

} // namespace vx
