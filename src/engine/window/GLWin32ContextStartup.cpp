// The windowed program's start hook of unit GLWin32Context. Apart from the unit's other file: the forms layer's
// declarations stay out of translation units that see the OpenGL binding.
#include "engine/window/EngineWindowUnitSections.h"
#include "forms/Forms.h"

namespace vx {

void GLWin32ContextInitialization()
{
    RegisterApplicationStartHook(TApplicationStartRound::BeforeWidgets, ApplyWindowedGLDefaults);
}

} // namespace vx
