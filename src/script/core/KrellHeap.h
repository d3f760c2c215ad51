// The small objects that script values point to: method values (delegates) in a scripter's compile-time heap,
// and the error object that a scripter publishes to its scripts.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellRunTime.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

class TKrellEngineCore;
class TKrellMethodDefinition;
class TKrellCompileTimeHeap;

// An object that lives in a scripter's compile-time heap; the heap owns it.
class TKrellHeapItem : public TPersistent {
    VX_CLASS(TKrellHeapItem, TPersistent)
public:
    // Adds the item to heap when one is given.
    explicit TKrellHeapItem(TKrellCompileTimeHeap* heap = nullptr);
};

// A method value: a script routine (its SUB id and code address) or a host method (minus its definition's index,
// the program position at creation, and its definition).
class TKrellDelegate : public TKrellHeapItem {
    VX_CLASS(TKrellDelegate, TKrellHeapItem)
public:
    TKrellDelegate() = default;
    // Registers the delegate in the scripter's compile-time heap when a scripter is given.
    TKrellDelegate(TKrellEngineCore* scripter, int32_t id, int32_t address, TKrellMethodDefinition* methodDefinition);
    // Frees a method definition that belongs to no definition list (made on the fly for a script method).
    ~TKrellDelegate() override;
    static void Publish(TPublisher& p);

    int32_t Id = 0;
    int32_t Address = 0;
    TKrellMethodDefinition* MethodDefinition = nullptr;
    std::string Name;
};

// The compile-time heap: owns its items.
class TKrellCompileTimeHeap : public TKrellObjectList {
public:
    // Frees the delegates made for script routines (ids above 45), last first, when compiled data is dropped.
    void RemoveScriptItems();
};

// The error object published to scripts as "ErrorObject".
class TKrellError : public TPersistent {
    VX_CLASS(TKrellError, TPersistent)
public:
    static void Publish(TPublisher& p);

    std::string ScriptTime;
    // Description and Message are one field.
    std::string Description;
    std::string ModuleName;
    std::string FileName;
    std::string Line;
    int32_t LineNumber = 0;
    int32_t Position = 0;
    int32_t TextPosition = 0;
    int32_t MethodId = 0;
    // Not published.
    int32_t Reserved = 0;
};

} // namespace vx
