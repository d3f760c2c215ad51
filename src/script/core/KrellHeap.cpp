/*
 * Puts method values into a scripter's compile-time heap, takes the script-made ones out again,
 * and names the fields that scripts can read on delegates and on the error object. A heap item
 * enters itself while it is being constructed, and from then on the heap decides when it dies. A
 * delegate made without a scripter joins no heap.
 */
#include "script/core/KrellHeap.h"

#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellSymbolTable.h"

namespace vx {

TKrellHeapItem::TKrellHeapItem(TKrellCompileTimeHeap* heap)
{
    if (heap != nullptr)
        heap->Add(this);
}

TKrellDelegate::TKrellDelegate(TKrellEngineCore* scripter, int32_t id, int32_t address,
                               TKrellMethodDefinition* methodDefinition)
    : TKrellHeapItem(scripter != nullptr ? &scripter->CompileTimeHeap : nullptr), Id(id), Address(address),
      MethodDefinition(methodDefinition)
{}

TKrellDelegate::~TKrellDelegate()
{
    // List is read here, so a definition that is in a list has to outlive its delegates.
    if (MethodDefinition != nullptr && MethodDefinition->List == nullptr)
        delete MethodDefinition;
}

void TKrellDelegate::Publish(TPublisher& p)
{
    p.Property("Name", &TKrellDelegate::Name);
}

void TKrellCompileTimeHeap::RemoveScriptItems()
{
    // Counts down so that a deletion leaves the positions still to visit unchanged. Host method
    // values have ids of zero or less and stay.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        auto* d = dynamic_cast<TKrellDelegate*>(Items(i));
        // Delegates of the script's own routines: ids past the seeded entries, from the global namespace on.
        if (d != nullptr && d->Id >= TKrellSymbolTable::NonameNamespace)
            Delete(i);
    }
}

void TKrellError::Publish(TPublisher& p)
{
    p.Property("ScriptTime", &TKrellError::ScriptTime);
    p.Property("Description", &TKrellError::Description);
    p.Property("Message", &TKrellError::Description);
    p.Property("ModuleName", &TKrellError::ModuleName);
    p.Property("FileName", &TKrellError::FileName);
    p.Property("Line", &TKrellError::Line);
    p.Property("LineNumber", &TKrellError::LineNumber);
    p.Property("Position", &TKrellError::Position);
    p.Property("TextPosition", &TKrellError::TextPosition);
    p.Property("MethodId", &TKrellError::MethodId);
}

} // namespace vx
