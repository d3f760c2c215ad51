// GLAnimatedSprite_imp: the animated sprites of GLAnimatedSprite, their animations, frames and margins, for
// scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLAnimatedSprite(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLAnimatedSprite_impInitialization();
void GLAnimatedSprite_impFinalization();

} // namespace vx
