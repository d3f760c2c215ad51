/*
 * Gives scripts access to the engine's OpenGL state cache. RegisterGLState declares the
 * enumerations, the set and the class to the binding unit. Calls that name a texture unit or a
 * material face go through small wrappers, which check that argument and then forward to the
 * engine; the other methods bind straight to the engine's members. A failed check raises before
 * the cache is reached.
 */
#include "script/bindings/GLState_imp.h"

#include "engine/base/GLState.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

VX_ENUM_TYPE(TGLState, "stAlphaTest", "stAutoNormal", "stBlend", "stColorMaterial", "stCullFace", "stDepthTest",
             "stDither", "stFog", "stLighting", "stLineSmooth", "stLineStipple", "stLogicOp", "stNormalize",
             "stPointSmooth", "stPolygonSmooth", "stPolygonStipple", "stScissorTest", "stStencilTest", "stTexture1D",
             "stTexture2D", "stTextureCubeMap", "stTextureRect", "stTexture3D")
VX_SET_TYPE(TGLStates, TGLState)
VX_ENUM_TYPE(TFaceWinding, "fwCounterClockWise", "fwClockWise")

namespace {

// The cache keeps one texture binding per unit; a script's unit number is checked before it picks one.
constexpr int32_t TextureUnitCount = 8;

// Accepts 0 to 7. Unit 7 passes, while 8 raises EListError with the text "List index out of bounds
// (8)".
void CheckTextureUnit(int32_t textureUnit)
{
    // The number is signed, so the lower bound needs its own test: -1 is below 8 and would pass
    // the upper one.
    if (textureUnit < 0 || textureUnit >= TextureUnitCount)
        throw EListError("List index out of bounds (" + std::to_string(textureUnit) + ")");
}

int32_t GetGLCurrentTextureOf(TKrellSelf<TGLStateCache> self, int32_t textureUnit)
{
    CheckTextureUnit(textureUnit);
    return self->GetGLCurrentTexture(textureUnit);
}

void ResetGLTextureOf(TKrellSelf<TGLStateCache> self, int32_t textureUnit)
{
    CheckTextureUnit(textureUnit);
    self->ResetGLTexture(textureUnit);
}

// The check has to come first: a bad unit then raises while the cached bindings are still as they
// were.
void SetGLCurrentTextureOf(TKrellSelf<TGLStateCache> self, int32_t textureUnit, int32_t target, int32_t handle)
{
    CheckTextureUnit(textureUnit);
    self->SetGLCurrentTexture(textureUnit, target, handle);
}

// The cache keeps one material per face and indexes it by the face: GL_FRONT or GL_BACK only.
void CheckMaterialFace(uint32_t aFace)
{
    // GL_FRONT_AND_BACK raises as well, although glMaterial itself takes it, because it names no
    // single cached material.
    if (aFace != GL_FRONT && aFace != GL_BACK)
        throw ERangeError();
}

// To give both faces the same colours, a script calls this twice, once with GL_FRONT and once with
// GL_BACK.
void SetGLMaterialColorsOf(TKrellSelf<TGLStateCache> self, uint32_t aFace, const TVector& emission,
                           const TVector& ambient, const TVector& diffuse, const TVector& specular, int32_t shininess)
{
    CheckMaterialFace(aFace);
    self->SetGLMaterialColors(aFace, emission, ambient, diffuse, specular, shininess);
}

void SetGLMaterialAlphaChannelOf(TKrellSelf<TGLStateCache> self, uint32_t aFace, float alpha)
{
    CheckMaterialFace(aFace);
    self->SetGLMaterialAlphaChannel(aFace, alpha);
}

} // namespace

void RegisterGLState(TBindingUnit& u)
{
    u.RttiType<TGLState>();
    u.RttiType<TGLStates>();
    u.RttiType<TFaceWinding>();

    using C = TGLStateCache;
    auto& c = u.Class<C>();
    c.Constructor<>("constructor Create;");
    c.Destructor("destructor Destroy; override;");
    // The wrapper's self parameter is the object the script calls on, so the declaration lists
    // only TextureUnit.
    c.Method<&GetGLCurrentTextureOf>("function GetGLCurrentTexture(TextureUnit : Integer) : Integer;");
    c.Method<&C::InvertGLFrontFace>("procedure InvertGLFrontFace;");
    c.Method<&C::ResetAll>("procedure ResetAll;");
    c.Method<&C::ResetGLCurrentTexture>("procedure ResetGLCurrentTexture;");
    c.Method<&C::ResetGLFrontFace>("procedure ResetGLFrontFace;");
    c.Method<&C::ResetGLMaterialColors>("procedure ResetGLMaterialColors;");
    c.Method<&C::ResetGLPolygonMode>("procedure ResetGLPolygonMode;");
    c.Method<&ResetGLTextureOf>("procedure ResetGLTexture(TextureUnit : Integer);");
    c.Method<&C::ResetGLTextureMatrix>("procedure ResetGLTextureMatrix;");
    c.Method<&SetGLCurrentTextureOf>("procedure SetGLCurrentTexture(TextureUnit, Target, Handle : Integer);");
    c.Method<&C::SetGLFrontFaceCCW>("procedure SetGLFrontFaceCCW;");
    c.Method<&C::SetGLFrontFaceCW>("procedure SetGLFrontFaceCW;");
    c.Method<&SetGLMaterialAlphaChannelOf>(
        "procedure SetGLMaterialAlphaChannel(const aFace : TGLEnum; const alpha : TGLFloat);");
    // The text groups four vectors under one type; their order must stay that of the wrapper's
    // parameters, or a script's colours would land in the wrong slots.
    c.Method<&SetGLMaterialColorsOf>("procedure SetGLMaterialColors(const aFace : TGLEnum; const emission, ambient, "
                                     "diffuse, specular : TVector; const shininess : Integer);");
    c.Method<&C::SetGLPolygonMode>("procedure SetGLPolygonMode(const aFace, mode : TGLEnum);");
    c.Method<&C::SetGLState>("procedure SetGLState(const aState : TGLState);");
    c.Method<&C::SetGLTextureMatrix>("procedure SetGLTextureMatrix(const matrix : TMatrix);");
    c.Method<&C::UnSetGLState>("procedure UnSetGLState(const aState : TGLState);");
    // With nullptr in the setter's place the property is read-only; scripts change states through
    // SetGLState and UnSetGLState.
    c.Property<&C::States, nullptr>("States", "TGLStates");
}

// Hands RegisterGLState over as a callback, so a repeated start-up does not register the unit
// again.
void GLState_impInitialization()
{
    RunBindingUnit("GLState_imp", RegisterGLState);
}

void GLState_impFinalization()
{
    FinishBindingUnit("GLState_imp");
}

} // namespace vx
