// GLTextureCombiners: a small language, one instruction a line, that sets the texture-environment combiners of the
// current rendering context. Each line is parsed and turned into glActiveTexture and glTexEnv calls at once.
//   tex1 := tex0 * tex1;          modulate the previous unit's result by this unit's texture
//   tex0.a := ~col.a              the alpha combiner: one minus the primary colour's alpha
//   tex2 := interpolate(tex, tex1, col.a)   dot3(a, b)   a + b   a - b   a + b - 0.5
#pragma once

#include "engine/base/OpenGL1x.h"
#include "rtl/SysUtils.h"

#include <string>

namespace vx {

VX_DECLARE_EXCEPTION(ETextureCombinerError, Exception, "")

// Applies every line of the program, first to last; a failing line stops it, the lines before it stay applied.
void ApplyCombinerProgram(const std::string& text);
// Applies one instruction and selects texture unit 0 again, except when it raises.
void ParseCombinerLine(const std::string& line);
// Resolves one operand of the instruction setting destination and sets the source and operand parameters.
void ParseCombinerArgument(const std::string& argument, GLenum sourceParameter, GLenum operandParameter,
                           const std::string& destination);
// The text without its space characters (tabs stay).
std::string StripBlanks(const std::string& text);
// Raises ETextureCombinerError with the message when the condition is False.
void RequireCombinerFeature(bool condition, const std::string& message);

} // namespace vx
