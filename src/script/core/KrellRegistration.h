// The registration interface: the plain routines through which the bindings describe the host API to scripts.
// Each is a thin conversion onto the global definition list, called from the bindings' start-up before any
// scripter exists. Owner and class arguments are definition Indexes; -1 means no owner.
#pragma once

#include "rtl/SystemObject.h"
#include "rtl/Variants.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellNativeCall.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

struct TTypeInfo;

// CurrentSelf() and CurrentScripter(), the accessor wrapper's receiver and scripter: KrellNativeCall.h.

int32_t RegisterNamespace(const std::string& name, int32_t ownerIndex, int32_t tag);
int32_t RegisterClassType(TClass aClass);
int32_t RegisterClassTypeEx(TClass aClass, int32_t ownerIndex, int32_t tag);
TKrellMethodDefinition* RegisterRoutine(const std::string& declaration, const TKrellNativeRoutine& address);
// The same three, handing the routine over to the definition rather than copying it.
TKrellMethodDefinition* RegisterRoutine(const std::string& declaration, TKrellNativeRoutine&& address);
TKrellMethodDefinition* RegisterMethod(int32_t classIndex, const std::string& declaration,
                                       TKrellNativeRoutine&& address);
TKrellMethodDefinition* RegisterFakeMethod(int32_t classIndex, const std::string& declaration,
                                           TKrellNativeRoutine&& address);
void RegisterRoutineEx(const std::string& declaration, const TKrellNativeRoutine& address, int32_t ownerIndex,
                       int32_t tag);
TKrellMethodDefinition* RegisterMethod(int32_t classIndex, const std::string& declaration,
                                       const TKrellNativeRoutine& address);
TKrellMethodDefinition* RegisterFakeMethod(int32_t classIndex, const std::string& declaration,
                                           const TKrellNativeRoutine& address);
// nil when the property is dropped (a "TWndMethod" reader).
TKrellPropertyDefinition* RegisterProperty(int32_t classIndex, TKrellMethodDefinition* readMethod,
                                           TKrellMethodDefinition* writeMethod, const std::string& declaration);
TKrellPropertyDefinition* RegisterPropertyByName(int32_t classIndex, TKrellMethodDefinition* readMethod,
                                                 TKrellMethodDefinition* writeMethod, const std::string& propertyName,
                                                 const std::string& typeName);
void RegisterStdRoutine(const std::string& name, TKrellStdRoutine handler, int32_t paramCount, int32_t ownerIndex,
                        int32_t tag);
void RegisterStdRoutineEx(const std::string& name, TKrellStdRoutine handler, int32_t paramCount,
                          const std::vector<int32_t>& paramTypes, const std::vector<bool>& byRefFlags,
                          int32_t ownerIndex, int32_t tag);
TKrellVariableDefinition* RegisterVariable(const std::string& name, const std::string& typeName, void* address);
TKrellConstantDefinition* RegisterConstant(const std::string& name, const Variant& value);
void RegisterIntConstant(const std::string& name, int32_t value);
void RegisterFloatConstant(const std::string& name, double value);
// Extended constants are not registered.
void RegisterExtendedConstant(const std::string& name, long double value);
void RegisterConstantEx(const std::string& name, const Variant& value, int32_t ownerIndex, int32_t tag);
void RegisterIntConstantEx(const std::string& name, int32_t value, int32_t ownerIndex, int32_t tag);
void RegisterTypeAlias(const std::string& aliasName, const std::string& typeName);
TKrellRTTITypeDefinition* RegisterRTTIType(const TTypeInfo* typeInfo);
TKrellClassDefinition* RegisterDynamicArrayType(const std::string& name, const std::string& elementTypeName);
TKrellClassDefinition* RegisterArrayType(const std::string& name, const std::string& elementTypeName, int32_t low,
                                         int32_t high);
int32_t RegisterRecordType(const std::string& name, int32_t size);
void RegisterRecordTypeField(int32_t recordIndex, const std::string& fieldName, const std::string& fieldTypeName,
                             int32_t offset);

// An interface type bound to the C++ interface I (a polymorphic class that host classes implement beside
// TObject): QueryInterface finds it by its GUID text, and its values cross calls and events as I pointers.
template <class I>
TKrellClassDefinition* RegisterInterfaceType(const std::string& name, const std::string& guidText,
                                             const std::string& parentName = "IUnknown")
{
    static_assert(std::is_polymorphic_v<I> && !std::is_base_of_v<TObject, I>, "a C++ interface type");
    const TKrellGUID parentGUID = parentName.empty() ? TKrellGUID{}
                                  : GlobalDefinitionList->FindClassDef(parentName) != nullptr
                                      ? GlobalDefinitionList->FindClassDef(parentName)->GUID
                                      : TKrellGUID{};
    TKrellClassDefinition* c =
        GlobalDefinitionList->AddInterfaceType(name, TextToGUID(guidText), nullptr, parentGUID, parentName);
    c->InterfaceOfObject = [](TObject* instance) -> void* {
        return instance != nullptr ? static_cast<void*>(dynamic_cast<I*>(instance)) : nullptr;
    };
    c->ObjectOfInterface = [](void* intf) -> TObject* {
        return intf != nullptr ? dynamic_cast<TObject*>(static_cast<I*>(intf)) : nullptr;
    };
    return c;
}
// A method of a registered interface type, served by a member of its C++ interface (KrellNative<&I::Member>).
TKrellMethodDefinition* RegisterInterfaceMethod(const std::string& interfaceName, const std::string& declaration,
                                                const TKrellNativeRoutine& address);

} // namespace vx
