// The picture an off-screen viewer of the scene fixture drew, read apart from the script headers (the scene's and
// the script compiler's headers cannot meet in one source file).
#pragma once

#include "support/GLFixture.h"

#include <initializer_list>

namespace vx {

class TComponent;
class TObject;

// The colour buffer of the memory viewer's context, RGBA, top row first.
test::TRGBAImage ViewerPixels(TComponent* viewer);

// A shader program of these lines, without a shader, for the caller to free.
TObject* NewShaderProgram(std::initializer_list<const char*> lines);

} // namespace vx
