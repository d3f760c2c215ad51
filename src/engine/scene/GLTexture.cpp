#include "engine/scene/EngineSceneUnitSections.h"

namespace vx {

void GLTextureInitialization() {}

void GLTextureFinalization() {}

} // namespace vx
