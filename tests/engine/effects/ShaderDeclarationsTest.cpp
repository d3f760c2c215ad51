// The members, types, constants and routines that scripts reach on the custom, assembler, Phong and GLSL shaders
// and the assembler-program loader exist with the forms scripts call: this source takes the address of each (one
// overload at a time where a name has several), so that it stops compiling when one goes missing or changes its
// form.
#include "engine/effects/ARBProgram.h"
#include "engine/effects/GLAsmShader.h"
#include "engine/effects/GLCustomShader.h"
#include "engine/effects/GLPhongShader.h"
#include "engine/effects/GLSLShader.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

// Checks declarations, largely at compile time: static_assert compares exact signatures and base
// classes, and a few run-time expectations read type information. CountMembers takes member
// addresses of unrelated types as one pack and returns how many there were. The naming of each
// address is the real check, since a missing member fails to compile; the count merely gives the
// test something to compare. An overloaded name can't be deduced by the pack, so it needs a cast
// to one signature first.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(ShaderDeclarations, CustomShaderUnit)
{
    static_assert(glsShaderMaxLightSources == 8);
    // Light sources are numbered 1 to 8; the set holds all of them.
    static_assert(TGLLightSourceSet{1, glsShaderMaxLightSources}.Contains(glsShaderMaxLightSources));
    // The event types are classes derived from TEventOf, so the base carries the handler's
    // signature. The release event has an extra bool& through which a handler can answer.
    static_assert(std::is_base_of_v<TEventOf<void(TGLCustomShader*)>, TGLShaderEvent> &&
                  std::is_base_of_v<TEventOf<void(TGLCustomShader*, bool&)>, TGLShaderUnUplyEvent>);
    EXPECT_EQ(TypeInfoFor<TGLShaderUnUplyEvent>()->Kind, tkMethod);
    const TTypeInfo* blending = TypeInfoFor<TGLBlendingModeEx>();
    const char* names[] = {"bmxSourceAlphaOne", "bmxTransparency", "bmxAdditive",     "bmxAlphaTest50",
                           "bmxAlphaTest100",   "bmxModulate",     "bmxDestColorOne", "bmxDestAlphaOne"};
    // The position in the array is the enumerator's ordinal, so index 4 must be bmxAlphaTest100.
    // Inserting or reordering a value shifts the names after it and fails here.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(GetEnumName(blending, i), names[i]) << i;
    static_assert(std::is_base_of_v<EGLShaderException, EGLCustomShaderException>);

    using S = TGLCustomShader;
    using Pr = TGLShaderProgram;
    using P = TGLCustomShaderParameter;
    // The custom shader is abstract: its descendants apply the programs.
    static_assert(std::is_abstract_v<S> && std::is_constructible_v<Pr, TGLCustomShader*>);
    // Comparing the whole member pointer type also pins the return type and the const references,
    // which taking the address alone would not.
    static_assert(
        std::is_same_v<decltype(&S::LoadShaderPrograms), void (S::*)(const std::string&, const std::string&)>);
    EXPECT_EQ(CountMembers(&S::Assign, &Pr::Apply, &Pr::Assign, &Pr::LoadFromFile), 4u);
    // Each cast selects one overload by its parameter list. SetToTextureOf appears twice, once for
    // a texture and once for a library material.
    EXPECT_EQ(CountMembers(static_cast<void (P::*)(std::span<const float>)>(&P::SetAsVectorF),
                           static_cast<void (P::*)(std::span<const int32_t>)>(&P::SetAsVectorI),
                           static_cast<void (P::*)(TGLTexture*, int32_t)>(&P::SetToTextureOf),
                           static_cast<void (P::*)(TGLLibMaterial*, int32_t)>(&P::SetToTextureOf)),
              4u);
    // Fifteen reader and writer pairs make the 30: four general ones, four float vectors, four
    // integer vectors and three matrices.
    EXPECT_EQ(CountMembers(&P::AsVector, &P::SetAsVector, &P::AsAffineVector, &P::SetAsAffineVector, &P::AsFloat,
                           &P::SetAsFloat, &P::AsInteger, &P::SetAsInteger, &P::AsVector1f, &P::SetAsVector1f,
                           &P::AsVector2f, &P::SetAsVector2f, &P::AsVector3f, &P::SetAsVector3f, &P::AsVector4f,
                           &P::SetAsVector4f, &P::AsVector1i, &P::SetAsVector1i, &P::AsVector2i, &P::SetAsVector2i,
                           &P::AsVector3i, &P::SetAsVector3i, &P::AsVector4i, &P::SetAsVector4i, &P::AsMatrix2f,
                           &P::SetAsMatrix2f, &P::AsMatrix3f, &P::SetAsMatrix3f, &P::AsMatrix4f, &P::SetAsMatrix4f),
              30u);
    // The texture properties are write-only and indexed by texture unit.
    using TTextureWriter = void (P::*)(int32_t, TGLTexture*);
    static_assert(std::is_same_v<decltype(&P::SetAsTexture1D), TTextureWriter> &&
                  std::is_same_v<decltype(&P::SetAsTexture2D), TTextureWriter> &&
                  std::is_same_v<decltype(&P::SetAsTexture3D), TTextureWriter> &&
                  std::is_same_v<decltype(&P::SetAsTextureRect), TTextureWriter> &&
                  std::is_same_v<decltype(&P::SetAsTextureCube), TTextureWriter>);

    // The release routine takes no mode, so a caller can't tell it which blending is being undone.
    static_assert(std::is_same_v<decltype(&ApplyBlendingModeEx), void (*)(TGLBlendingModeEx)> &&
                  std::is_same_v<decltype(&UnApplyBlendingModeEx), void (*)()>);
    // The texture name is passed by value, so the routine can't hand a new one back to its caller.
    static_assert(std::is_same_v<decltype(&InitTexture), void (*)(GLuint, const TGLSize&, GLenum)>);
    static_assert(std::is_same_v<decltype(&CopyScreentoTexture), void (*)(const TGLSize&, GLenum)> &&
                  std::is_same_v<decltype(&CopyScreentoTexture2), void (*)(const TGLSize&, GLenum)>);
    using TQuad = void (*)();
    using TSizedQuad = void (*)(const TGLSize&);
    // The quad routines come in two forms that their numbers don't reveal: the unnumbered one and
    // 3 take nothing, while 2, 4, 5 and 6 take a size.
    static_assert(std::is_same_v<decltype(&DrawTexturedScreenQuad), TQuad> &&
                  std::is_same_v<decltype(&DrawTexturedScreenQuad3), TQuad>);
    static_assert(std::is_same_v<decltype(&DrawTexturedScreenQuad2), TSizedQuad> &&
                  std::is_same_v<decltype(&DrawTexturedScreenQuad4), TSizedQuad> &&
                  std::is_same_v<decltype(&DrawTexturedScreenQuad5), TSizedQuad> &&
                  std::is_same_v<decltype(&DrawTexturedScreenQuad6), TSizedQuad>);
}

TEST(ShaderDeclarations, AssemblerPhongAndGLSLUnits)
{
    static_assert(std::is_base_of_v<TEventOf<void(TGLCustomAsmShader*)>, TGLAsmShaderEvent> &&
                  std::is_base_of_v<TEventOf<void(TGLCustomAsmShader*, bool&)>, TGLAsmShaderUnUplyEvent>);
    static_assert(std::is_base_of_v<TGLCustomShaderParameter, TGLAsmShaderParameter> &&
                  std::is_base_of_v<TGLCustomAsmShader, TGLAsmShader>);
    using A = TGLCustomAsmShader;
    // is_constructible is false for an abstract class, so this also shows that both can be created
    // directly, unlike TGLCustomShader.
    static_assert(std::is_constructible_v<A, TComponent*> && std::is_constructible_v<TGLPhongShader, TComponent*>);
    EXPECT_EQ(CountMembers(&A::ShaderSupported, &A::Assign, &TGLPhongShader::ShaderSupported), 3u);

    static_assert(std::is_base_of_v<TEventOf<void(TGLCustomGLSLShader*)>, TGLSLShaderEvent> &&
                  std::is_base_of_v<TEventOf<void(TGLCustomGLSLShader*, bool&)>, TGLSLShaderUnUplyEvent>);
    // With the check in the test above, this completes a chain: a handler for EGLShaderException
    // also catches EGLSLShaderException.
    static_assert(std::is_base_of_v<EGLCustomShaderException, EGLSLShaderException>);
    static_assert(std::is_base_of_v<TGLCustomShaderParameter, TGLSLShaderParameter> &&
                  std::is_base_of_v<TGLCustomGLSLShader, TGLSLShader>);
    using G = TGLCustomGLSLShader;
    static_assert(std::is_constructible_v<G, TComponent*>);
    // A parameter is reached by name or by unsigned number, and both ways return a pointer of the
    // same type.
    static_assert(std::is_same_v<decltype(&G::Param), TGLSLShaderParameter* (G::*)(const std::string&)> &&
                  std::is_same_v<decltype(&G::DirectParam), TGLSLShaderParameter* (G::*)(uint32_t)>);
    EXPECT_EQ(CountMembers(&G::ShaderSupported, &G::Assign), 2u);

    // The last argument is a non-const reference, so callers must pass a GLuint variable that the
    // loader can write to.
    static_assert(std::is_same_v<decltype(&LoadARBProgram), void (*)(GLenum, const std::string&, GLuint&)>);
}

} // namespace
} // namespace vx
