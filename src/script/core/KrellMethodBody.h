// The call frame of a standard routine: a host routine written against the script engine, which receives its
// arguments, result and receiver as views onto the caller's Variants.
#pragma once

#include "rtl/SystemObject.h"
#include "rtl/Variants.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TKrellEngineCore;

// One argument or result slot: a view onto a Variant that belongs to the caller.
class TKrellParameter : public TObject {
public:
    explicit TKrellParameter(TKrellEngineCore* engineCore) : EngineCore(engineCore) { Clear(); }

    void Clear()
    {
        Value = nullptr;
        VType = 0;
    }
    void GetAsVariant(Variant& v) const { v = *Value; }
    void SetAsVariant(const Variant& v);
    std::string GetAsString() const;
    // A text of exactly backslash, r, backslash, n is stored as a line break.
    void SetAsString(const std::string& s);
    int32_t GetAsInteger() const;
    void SetAsInteger(int32_t i);
    void SetAsBoolean(bool b);
    // The whole pointer as an Int64.
    void SetAsObject(const void* p);
    void* GetAsPointer();

    TKrellEngineCore* EngineCore;
    int32_t VType = 0;
    Variant* Value = nullptr;
};

// Owns its parameters.
class TKrellParameterList : public TObject {
public:
    explicit TKrellParameterList(TKrellEngineCore* engineCore, int32_t count = 20);

    void Add() { items_.push_back(std::make_unique<TKrellParameter>(EngineCore)); }
    void Clear() { items_.clear(); }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TKrellParameter* Items(int32_t i) const { return items_.at(static_cast<size_t>(i)).get(); }

    TKrellEngineCore* EngineCore;

private:
    std::vector<std::unique_ptr<TKrellParameter>> items_;
};

class TKrellMethodBody : public TObject {
public:
    explicit TKrellMethodBody(TKrellEngineCore* engineCore);

    void Clear()
    {
        Result.Clear();
        SelfSlot = nullptr;
    }
    // Parameter i from 0; a list too short for it grows to i + 10 parameters first.
    TKrellParameter* GetParam(int32_t i);
    void EnsureParams(int32_t n);
    TObject* GetSelf() const { return SelfSlot != nullptr ? *SelfSlot : nullptr; }
    void SetSelf(TObject* instance)
    {
        if (SelfSlot != nullptr)
            *SelfSlot = instance;
    }

    TKrellParameter Result;
    TKrellParameterList Params;
    int32_t ParamCount = 0;
    // The receiver's host-instance field.
    TObject** SelfSlot = nullptr;
    TKrellEngineCore* EngineCore;
    std::string Name;
};

} // namespace vx
