// GLContext_imp: the rendering contexts, their OpenGL object handles and the context manager of GLContext for scripts.
#pragma once

#include <cstdint>

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLContext(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLContext_impInitialization();
void GLContext_impFinalization();

// Output devices and rendering contexts as scripts see them: 32-bit ids. A device that is an id already (a window
// surface's) stays itself; a wider one (a bitmap device, a context) gets an id of the handle table, the same id
// each time.
uint32_t ScriptDeviceId(std::uintptr_t device);
// The device a script's id stands for: one handed out by ScriptDeviceId, or the id itself, which the engine checks
// against its live devices.
std::uintptr_t DeviceOfScriptId(uint32_t id);

} // namespace vx
