#include "physics/XBJointElements.h"

namespace vx {

void TJointElement::Prepare(float) {}

bool TJointElement::Apply(float)
{
    return false;
}

} // namespace vx
