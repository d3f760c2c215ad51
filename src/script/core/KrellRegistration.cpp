/*
 * Turns registration calls from the host bindings into entries in the one global definition list,
 * which must exist before the first call. Callers identify classes and owners by definition Index,
 * and the helpers below translate that into the owner pointer or list position the list's own
 * methods expect. Order matters: a namespace, class, record or interface has to be registered
 * before anything that refers to it, because lookups run at the moment of the call. Routines
 * ending in a tag store it on the definition just created.
 */
#include "script/core/KrellRegistration.h"

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "script/core/KrellRunTime.h"

#include <atomic>

namespace vx {

namespace {

TKrellDefinitionList& List()
{
    Assert(GlobalDefinitionList != nullptr, "the script core is started before registrations");
    return *GlobalDefinitionList;
}

// Maps the -1 sentinel to a null owner without touching the list; other values are looked up as a
// definition Index.
TKrellDefinition* OwnerOf(int32_t ownerIndex)
{
    return ownerIndex == -1 ? nullptr : List().GetRecordByIndex(ownerIndex);
}

// The list position of the class definition with that Index.
int32_t ClassPositionOf(int32_t classIndex)
{
    // Index and list position are separate numberings, so the record is fetched by the first and
    // then located by the second. Passing a raw Index where a position is expected could address a
    // different definition.
    return List().PositionOf(List().GetRecordByIndex(classIndex));
}

void RegisterWithClassRegistry(TClass aClass)
{
    // The GetClass test keeps the first class registered under a name; a later one with the same
    // name is skipped here. Classes outside TPersistent are left out of the registry but still get
    // a script definition from the callers.
    if (aClass->InheritsFrom(TPersistent::StaticClass()) && GetClass(aClass->Name()) == nullptr)
        RegisterClass(aClass);
}

} // namespace

int32_t RegisterNamespace(const std::string& name, int32_t ownerIndex, int32_t tag)
{
    TKrellClassDefinition* c = List().AddNamespace(name, OwnerOf(ownerIndex));
    c->Tag = tag;
    return c->Index;
}

int32_t RegisterClassType(TClass aClass)
{
    // Makes repeated registration harmless: a class already in the list returns its existing
    // Index, and neither the registry nor the list is touched again.
    if (const TKrellClassDefinition* known = List().FindClassDefByRef(aClass))
        return known->Index;
    RegisterWithClassRegistry(aClass);
    return List().AddClass(aClass)->Index;
}

// Does no FindClassDefByRef lookup first, unlike RegisterClassType, so it always goes on to
// AddClassEx.
int32_t RegisterClassTypeEx(TClass aClass, int32_t ownerIndex, int32_t tag)
{
    RegisterWithClassRegistry(aClass);
    TKrellClassDefinition* c = List().AddClassEx(aClass, OwnerOf(ownerIndex), ckClass);
    c->Tag = tag;
    // Parameters typed by such a name read as class references.
    if (UpperCaseName(aClass->Name()).find("CLASS") != std::string::npos)
        for (int32_t i = 0; i < List().Count(); ++i) {
            // Walks the whole list by position, because methods declared before this class may
            // already name it as a parameter type. Methods added after this call are not reached
            // by this loop.
            auto* m = dynamic_cast<TKrellMethodDefinition*>(List().GetRecord(i));
            if (m == nullptr)
                continue;
            // Bounded by both arrays, since nothing here guarantees that names and types have the
            // same length.
            for (size_t k = 0; k < m->ParamTypeNames.size() && k < m->ParamTypes.size(); ++k)
                if (m->ParamTypeNames[k] == aClass->Name())
                    m->ParamTypes[k] = typeCLASS;
        }
    return c->Index;
}

TKrellMethodDefinition* RegisterRoutine(const std::string& declaration, const TKrellNativeRoutine& address)
{
    // The explicit copy leaves the caller's routine intact and gives the list a temporary it can
    // move from.
    return List().AddRoutine(declaration, TKrellNativeRoutine(address));
}

TKrellMethodDefinition* RegisterRoutine(const std::string& declaration, TKrellNativeRoutine&& address)
{
    return List().AddRoutine(declaration, std::move(address));
}

void RegisterRoutineEx(const std::string& declaration, const TKrellNativeRoutine& address, int32_t ownerIndex,
                       int32_t tag)
{
    List().AddMethodDecl(declaration, &address, true, OwnerOf(ownerIndex))->Tag = tag;
}

TKrellMethodDefinition* RegisterMethod(int32_t classIndex, const std::string& declaration,
                                       const TKrellNativeRoutine& address)
{
    // The temporary selects the rvalue overload. Passing address itself would pick this same
    // overload again and recurse without end.
    return RegisterMethod(classIndex, declaration, TKrellNativeRoutine(address));
}

TKrellMethodDefinition* RegisterMethod(int32_t classIndex, const std::string& declaration,
                                       TKrellNativeRoutine&& address)
{
    return List().AddMethod(ClassPositionOf(classIndex), declaration, std::move(address));
}

TKrellMethodDefinition* RegisterFakeMethod(int32_t classIndex, const std::string& declaration,
                                           const TKrellNativeRoutine& address)
{
    return RegisterFakeMethod(classIndex, declaration, TKrellNativeRoutine(address));
}

TKrellMethodDefinition* RegisterFakeMethod(int32_t classIndex, const std::string& declaration,
                                           TKrellNativeRoutine&& address)
{
    // Read in method mode when the class has a host class, so that a constructor gets its two copies.
    const int32_t position = ClassPositionOf(classIndex);
    // A definition without a ClassRef, such as one with no host class behind it, takes the
    // position-based path below instead.
    const auto* c = dynamic_cast<const TKrellClassDefinition*>(List().GetRecord(position));
    if (c != nullptr && c->ClassRef != nullptr)
        return List().AddFakeMethodOfClass(c->ClassRef, declaration, std::move(address));
    return List().AddFakeMethod(position, declaration, std::move(address));
}

TKrellPropertyDefinition* RegisterProperty(int32_t classIndex, TKrellMethodDefinition* readMethod,
                                           TKrellMethodDefinition* writeMethod, const std::string& declaration)
{
    return List().AddProperty(ClassPositionOf(classIndex), readMethod, declaration, writeMethod);
}

TKrellPropertyDefinition* RegisterPropertyByName(int32_t classIndex, TKrellMethodDefinition* readMethod,
                                                 TKrellMethodDefinition* writeMethod, const std::string& propertyName,
                                                 const std::string& typeName)
{
    // The list takes the type name before the property name, the reverse of this routine's order.
    // Both are strings, so the compiler would not notice a swap.
    return List().AddPropertyByName(ClassPositionOf(classIndex), readMethod, typeName, propertyName, writeMethod);
}

void RegisterStdRoutine(const std::string& name, TKrellStdRoutine handler, int32_t paramCount, int32_t ownerIndex,
                        int32_t tag)
{
    List().AddStdRoutine(name, handler, paramCount, OwnerOf(ownerIndex), true)->Tag = tag;
}

void RegisterStdRoutineEx(const std::string& name, TKrellStdRoutine handler, int32_t paramCount,
                          const std::vector<int32_t>& paramTypes, const std::vector<bool>& byRefFlags,
                          int32_t ownerIndex, int32_t tag)
{
    // paramCount is compared with the highest parameter index, not the number of parameters. With
    // three types high is 2, so 2 or -1 is accepted and 3 throws. An empty list gives -1, and the
    // loop below then does not run.
    const int32_t high = static_cast<int32_t>(paramTypes.size()) - 1;
    const int32_t count = paramCount == -1 ? high : paramCount;
    // Checked before anything is added, so that a refused registration leaves no definition behind.
    if (count != high)
        throw Exception("Incorrect parameters in RegisterStdRoutineEx");
    TKrellDefinition* owner = OwnerOf(ownerIndex);
    TKrellMethodDefinition* m = List().AddStdRoutine(name, handler, paramCount, owner, true);
    m->Tag = tag;
    // count is a last index, hence the + 1: a count of 2 makes room for three parameters.
    m->ResizeParams(count + 1);
    for (int32_t i = 0; i <= count; ++i) {
        const auto k = static_cast<size_t>(i);
        m->ParamTypes[k] = paramTypes[k];
        // byRefFlags may be shorter than paramTypes; parameters past its end are by value. Three
        // types with flags {true} give 1, 0, 0.
        m->ByRef[k] = k < byRefFlags.size() && byRefFlags[k] ? 1 : 0;
    }
}

TKrellVariableDefinition* RegisterVariable(const std::string& name, const std::string& typeName, void* address)
{
    TKrellVariableDefinition* v = List().AddVariable(name, typeName, address);
    // The set type is recognised only if its definition is already in the list, so register it
    // before the variables that use it.
    if (const TKrellClassDefinition* c = List().FindClassDef(typeName); c != nullptr && c->IsSet != 0)
        v->TypeId = typeSET;
    return v;
}

TKrellConstantDefinition* RegisterConstant(const std::string& name, const Variant& value)
{
    return List().AddSimpleConstant(name, value);
}

void RegisterIntConstant(const std::string& name, int32_t value)
{
    RegisterConstant(name, Variant(value));
}

void RegisterFloatConstant(const std::string& name, double value)
{
    RegisterConstant(name, Variant(value));
}

void RegisterExtendedConstant(const std::string& /*name*/, long double /*value*/) {}

void RegisterConstantEx(const std::string& name, const Variant& value, int32_t ownerIndex, int32_t tag)
{
    List().AddConstant(name, value, nullptr, 0, true, OwnerOf(ownerIndex))->Tag = tag;
}

void RegisterIntConstantEx(const std::string& name, int32_t value, int32_t ownerIndex, int32_t tag)
{
    RegisterConstantEx(name, Variant(value), ownerIndex, tag);
}

void RegisterTypeAlias(const std::string& aliasName, const std::string& typeName)
{
    // The lookup yields a definition Index, not a position, so the record is fetched with
    // GetRecordByIndex. If aliasName already names a class, a definition called typeName is added
    // under the same owner; the alias itself is recorded in either case.
    const int32_t index = List().ClassRefIndex.IndexOfClassName(aliasName);
    if (index >= 0) {
        auto* c = static_cast<TKrellClassDefinition*>(List().GetRecordByIndex(index));
        List().AddClassDef(typeName, c->Owner, c);
    }
    AddTypeAlias(aliasName, typeName);
}

TKrellRTTITypeDefinition* RegisterRTTIType(const TTypeInfo* typeInfo)
{
    return List().AddRTTIType(typeInfo);
}

TKrellClassDefinition* RegisterDynamicArrayType(const std::string& name, const std::string& elementTypeName)
{
    return List().AddNewDynArrayType(name, elementTypeName);
}

TKrellClassDefinition* RegisterArrayType(const std::string& name, const std::string& elementTypeName, int32_t low,
                                         int32_t high)
{
    return List().AddArrayType(name, elementTypeName, low, high);
}

// Returns the Index that RegisterRecordTypeField needs, so the record comes first and its fields
// follow.
int32_t RegisterRecordType(const std::string& name, int32_t size)
{
    return List().AddRecordType(name, size, nullptr)->Index;
}

void RegisterRecordTypeField(int32_t recordIndex, const std::string& fieldName, const std::string& fieldTypeName,
                             int32_t offset)
{
    // The cast gives null for a definition of another kind as well as for a null record, and both
    // end in the exception.
    auto* record = dynamic_cast<TKrellClassDefinition*>(List().GetRecordByIndex(recordIndex));
    if (record == nullptr)
        throw Exception("Error in TDefinitionList.GetRecordByIndex");
    List().AddRecordField(record, fieldName, offset, fieldTypeName);
}

TKrellMethodDefinition* RegisterInterfaceMethod(const std::string& interfaceName, const std::string& declaration,
                                                const TKrellNativeRoutine& address)
{
    // The name serves only to find the interface; the method is attached through its GUID. A name
    // that belongs to a class of another kind is refused just like an unknown one.
    const TKrellClassDefinition* intf = List().FindClassDef(interfaceName);
    if (intf == nullptr || intf->ClassKind != ckInterface)
        throw TKrellScriptFailure("Interface \"" + interfaceName + "\" not imported");
    return List().AddInterfaceMethod(intf->GUID, declaration, address);
}

} // namespace vx
