/*
 * Registers the blur sprite, the motion blur, their enumerations, a pixel record and an exception
 * class for scripts. Supporting types come first in RegisterGLBlur, then the two scene classes.
 * Drawing from a script goes through one shared template that wraps the engine's DoRender in a
 * TScriptRenderCall, while most other members are bound directly.
 */
#include "script/bindings/GLBlur_imp.h"

#include "engine/effects/GLBlur.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace glblur_imp {

// The unit's exception class as scripts name it (an except-on clause, a class reference).
class EGLMotionBlurException : public TObject {
    VX_CLASS(EGLMotionBlurException, TObject)
};

} // namespace glblur_imp

namespace {

// A template because TGLBlur and TGLMotionBlur both need it with their own self type. The render
// call is a local, so it lasts until DoRender has returned or thrown, and its record is the one
// the engine gets.
template <class T> void DoRenderOf(TKrellSelf<T> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

void DoProgressOf(TKrellSelf<TGLBlur> self, const TProgressTimes& progressTime)
{
    self->DoProgress(progressTime);
}

} // namespace

void RegisterGLBlur(TBindingUnit& u)
{
    u.RttiType<TGLBlurPreset>();
    u.RttiType<TGLBlurkind>();
    // The element type is given by name only; the record of that name follows below, so the two
    // spellings must agree.
    u.DynamicArrayType("TRGBPixelBuffer", "TRGBPixel");
    u.RttiType<TGLAdvancedBlurImagePrepareEvent>();
    // Each field pairs its script name and type with a member pointer, so reordering the C++
    // struct needs no change here, but a changed member type does.
    u.Record<TRGBPixel>("TRGBPixel")
        .Field("R", "TGLubyte", &TRGBPixel::R)
        .Field("G", "TGLubyte", &TRGBPixel::G)
        .Field("B", "TGLubyte", &TRGBPixel::B);
    // No members are listed: scripts need just the name and the class reference.
    u.Class<glblur_imp::EGLMotionBlurException>();
    {
        using C = TGLBlur;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&DoProgressOf>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        c.Method<&DoRenderOf<C>>(
            "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
        c.Method<&NotificationOf<C>>(
            "procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
    }
    {
        using C = TGLMotionBlur;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(aOwner : TComponent); override;");
        c.Method<&C::SupportsRequiredExtensions>("function SupportsRequiredExtensions : Boolean;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&DoRenderOf<C>>(
            "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
    }
}

void GLBlur_impInitialization()
{
    RunBindingUnit("GLBlur_imp", RegisterGLBlur);
}

void GLBlur_impFinalization()
{
    FinishBindingUnit("GLBlur_imp");
}

} // namespace vx
