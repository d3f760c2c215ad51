/*
 * Gives a standard routine typed access to its arguments and result, each accessor working
 * directly on the caller's Variant. Value must point at a Variant before an accessor is used,
 * since new and cleared slots hold nil.
 */
#include "script/core/KrellMethodBody.h"

#include "script/core/KrellScriptValues.h"

namespace vx {

void TKrellParameter::SetAsVariant(const Variant& v)
{
    *Value = v;
    VType = v.VType;
}

std::string TKrellParameter::GetAsString() const
{
    return ValueToDebugText(EngineCore, *Value);
}

void TKrellParameter::SetAsString(const std::string& s)
{
    *Value = Variant(ValueToDebugText(EngineCore, Variant(s)));
    VType = varString;
}

int32_t TKrellParameter::GetAsInteger() const
{
    return ToScriptInteger(*Value);
}

void TKrellParameter::SetAsInteger(int32_t i)
{
    *Value = Variant(i);
}

void TKrellParameter::SetAsBoolean(bool b)
{
    *Value = Variant(b);
    VType = varBoolean;
}

void TKrellParameter::SetAsObject(const void* p)
{
    *Value = Variant(static_cast<int64_t>(reinterpret_cast<intptr_t>(p)));
    VType = varMachineObject;
}

void* TKrellParameter::GetAsPointer()
{
    VType = varMachineObject;
    // An Int64 carries the whole address; other values pass through ToScriptInteger, which yields
    // 32 bits.
    if (Value->VType == varInt64)
        return reinterpret_cast<void*>(static_cast<intptr_t>(Value->VInt64));
    return reinterpret_cast<void*>(static_cast<intptr_t>(ToScriptInteger(*Value)));
}

TKrellParameterList::TKrellParameterList(TKrellEngineCore* engineCore, int32_t count) : EngineCore(engineCore)
{
    for (int32_t i = 0; i < count; ++i)
        Add();
}

TKrellMethodBody::TKrellMethodBody(TKrellEngineCore* engineCore)
    : Result(engineCore), Params(engineCore), EngineCore(engineCore)
{}

TKrellParameter* TKrellMethodBody::GetParam(int32_t i)
{
    // Asking a list of 20 for parameter 20 grows it to 30. Parameters handed out earlier stay
    // valid, because the list holds them by pointer.
    if (i >= Params.Count())
        EnsureParams(i + 10);
    return Params.Items(i);
}

void TKrellMethodBody::EnsureParams(int32_t n)
{
    while (Params.Count() < n)
        Params.Add();
}

} // namespace vx
