/*
 * Opens the procedural noise texture to scripts, with its two table constants. Nearly everything
 * is bound directly to TGLProcTextureNoise; only SetPermFromData needs a wrapper, because a
 * script's open array arrives as a vector while the engine takes a span.
 */
#include "script/bindings/GLProcTextures_imp.h"

#include "engine/scene/GLProcTextures.h"
#include "script/bindings/BindingRegistry.h"

#include <vector>

namespace vx {

namespace {

void SetPermFromDataOf(TKrellSelf<TGLProcTextureNoise> self, const std::vector<uint8_t>& inPERM)
{
    // The span is a view of the vector with its length, not a copy, so it is valid only as long as
    // inPERM is. An empty array gives an empty span.
    self->SetPermFromData(std::span<const uint8_t>(inPERM));
}

} // namespace

void RegisterGLProcTextures(TBindingUnit& u)
{
    // The value comes from the engine's constant, so scripts follow any change to it.
    u.IntConstant("GRADIENT_TABLE_SIZE", GRADIENT_TABLE_SIZE);
    u.IntConstant("DAMP_SHIFT", DAMP_SHIFT);

    using C = TGLProcTextureNoise;
    auto& c = u.Class<C>();
    // The owner is a TPersistent here, not a TComponent as in the scene object classes.
    c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::FriendlyDescription>("class function FriendlyDescription : String; override;");
    c.Method<&C::FriendlyName>("class function FriendlyName : String; override;");
    c.Method<&C::GetBitmap32>("function GetBitmap32(target : TGLUInt) : TGLBitmap32; override;");
    c.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
    c.Method<&C::LoadFromFile>("procedure LoadFromFile(const fileName : String); override;");
    c.Method<&C::NoiseAnimate>("procedure NoiseAnimate(speed : Single);");
    c.Method<&C::ReleaseBitmap32>("procedure ReleaseBitmap32; override;");
    c.Method<&C::SaveToFile>("procedure SaveToFile(const fileName : String); override;");
    c.Method<&SetPermFromDataOf>("procedure SetPermFromData(const inPERM : array of Byte);");
    c.Method<&C::SetPermToDefault>("procedure SetPermToDefault;");
}

void GLProcTextures_impInitialization()
{
    RunBindingUnit("GLProcTextures_imp", RegisterGLProcTextures);
}

void GLProcTextures_impFinalization()
{
    FinishBindingUnit("GLProcTextures_imp");
}

} // namespace vx
