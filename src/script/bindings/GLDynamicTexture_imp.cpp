#include "script/bindings/GLDynamicTexture_imp.h"

#include "engine/scene/GLDynamicTexture.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

using D = TGLDynamicTextureImage;

bool UseBGROf(TKrellSelf<D> self)
{
    return self->UseBGR;
}

void SetUseBGROf(TKrellSelf<D> self, bool value)
{
    self->UseBGR = value;
}

} // namespace

void RegisterGLDynamicTexture(TBindingUnit& u)
{
    auto& c = u.Class<D>();
    c.Constructor<TPersistent*>("constructor Create(AOwner: TPersistent); override;");
    c.Method<&D::FriendlyDescription>("class function FriendlyDescription : String; override;");
    c.Method<&D::FriendlyName>("class function FriendlyName : String; override;");
    c.Method<&D::GetBitmap32>("function GetBitmap32(target : TGLUInt) : TGLBitmap32; override;");
    c.Method<&D::BeginUpdate>("procedure BeginUpdate;");
    c.Method<&D::EndUpdate>("procedure EndUpdate;");
    c.Method<&D::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
    // The whole rectangle reaches the engine's setter, which clips it to the image.
    c.Property<&D::DirtyRectangle, &D::SetDirtyRectangle>("DirtyRectangle", "TGLRect");
    c.Property<&UseBGROf, &SetUseBGROf>("UseBGR", "boolean");
    c.Property<&D::UsePBO, &D::SetUsePBO>("UsePBO", "boolean");
    // The update buffer is handed out as a number only: no bound routine takes it back.
    c.Property<&D::Data, nullptr>("Data", "pointer");
}

void GLDynamicTexture_impInitialization()
{
    RunBindingUnit("GLDynamicTexture_imp", RegisterGLDynamicTexture);
}

void GLDynamicTexture_impFinalization()
{
    FinishBindingUnit("GLDynamicTexture_imp");
}

} // namespace vx
