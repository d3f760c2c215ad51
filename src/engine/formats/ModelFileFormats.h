// The model formats that free forms and actors can be loaded from and saved to: one ordered list of the rows of
// the model-format registry (extension, description, reader or writer class) with the class registrations that
// sit between them, run once at start-up after the mesh library has registered its own format.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

#include <vector>

namespace vx {

// One step of the registration: a row of the registry, or another registration made at that place.
struct TModelFileFormatStep {
    const char* Extension = nullptr;
    const char* Description = nullptr;
    TVectorFileClass (*VectorFileClass)() = nullptr;
    // Set instead of the row's fields for a registration that is not a row.
    void (*Register)() = nullptr;
    void (*Unregister)() = nullptr;
};

// The steps in registration order.
const std::vector<TModelFileFormatStep>& ModelFileFormatSteps();

// Appends the rows after the mesh library's own (which must be there) and makes the other registrations, in
// order; later calls do nothing until UnregisterModelFileFormats.
void RegisterModelFileFormats();
// Takes the rows and the other registrations back out, for the library's finalisation.
void UnregisterModelFileFormats();

} // namespace vx
