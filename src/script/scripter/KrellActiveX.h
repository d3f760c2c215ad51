// Automation objects for scripts: the class ActiveXObject, whose every member is late-bound on its server, and the
// routines CreateOleObject and GetActiveOleObject. The servers are those of the automation layer (rtl ComObj).
#pragma once

#include "rtl/ComObj.h"
#include "rtl/SystemObject.h"
#include "rtl/Variants.h"

#include <cstdint>
#include <span>
#include <string>

namespace vx {

class TKrellBaseScripter;
class TKrellAutomationOwner;

class ActiveXObject : public TObject {
    VX_CLASS(ActiveXObject, TObject)
public:
    // Owned by the scripter's list of automation objects, when there is a scripter; a script may still free it
    // before the list is cleared.
    explicit ActiveXObject(TKrellBaseScripter* scripter = nullptr);
    ~ActiveXObject() override;
    ActiveXObject(const ActiveXObject&) = delete;
    ActiveXObject& operator=(const ActiveXObject&) = delete;

    // Holds server; Dispatch then names it.
    void Attach(IDispatchPtr server);

    // A dispatch Variant naming the server, or Unassigned.
    Variant Dispatch;
    TKrellBaseScripter* Scripter;

private:
    friend class TKrellAutomationOwner;
    IDispatchPtr server_;
    // The entry of the scripter's list that frees this object; nil without one.
    TKrellAutomationOwner* owner_ = nullptr;
};

// The server a dispatch value names, while an ActiveXObject holds it; nil for a nil dispatch value. A value whose
// holders are gone, or that is no dispatch value, raises EOleError "Variant does not reference an automation
// object".
IDispatchPtr LiveDispatch(const Variant& value);

// Calls member name of the server that self (a dispatch value) names with the arguments in script order, as
// DISPATCH_* flags say; for a property put the last argument is the value. The result is what the server gave.
void AutomationInvoke(uint16_t flags, const Variant& self, const std::string& name, TVariantArg& result,
                      std::span<const Variant> args);

void RegisterKrellActiveX();
void UnregisterKrellActiveX();

} // namespace vx
