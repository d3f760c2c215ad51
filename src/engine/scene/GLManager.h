// The process-wide list of live manager components (particle-effects, collision, physics, fire and lightning
// managers ...). Behaviours and effects read back from a stream keep their manager's name and, once their object
// has loaded, find the manager here by class and name. Every manager registers itself when it is created and
// deregisters when it is destroyed; the list never owns them.
#pragma once

#include "rtl/ClassesPersistent.h"

#include <string>

namespace vx {

// Appends aManager unless it is listed already; the list is made by the first registration.
void RegisterManager(TComponent* aManager);
// Removes aManager when it is listed; otherwise does nothing.
void DeRegisterManager(TComponent* aManager);
// The first manager, in registration order, of class classType or a class derived from it whose Name is exactly
// managerName (letter case counts); nil when none is.
TComponent* FindManager(TClass classType, const std::string& managerName);

} // namespace vx
