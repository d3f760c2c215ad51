// The initialisation and finalisation sections of the forms layer's units. Only InitializeFormsUnits and
// FinalizeFormsUnits call them, in the order FormsUnits.cpp lists them.
#pragma once

namespace vx {

// Forms: the application object is made (its QApplication only by Application()->Initialize()); the
// finalisation frees both and forgets the start hooks.
void FormsInitialization();
void FormsFinalization();

} // namespace vx
