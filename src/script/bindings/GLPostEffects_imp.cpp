/*
 * Exposes the post effects and the post-shader holder to scripts, together with the holder's
 * shader collection, the pixel record and buffer, and the unit's exception class. Drawing goes
 * through DoRenderOf, one template for both scene objects, which takes the render context from a
 * TScriptRenderCall. The other members are bound directly, apart from Remove, which has a small
 * wrapper.
 */
#include "script/bindings/GLPostEffects_imp.h"

#include "engine/effects/GLPostEffects.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace glposteffects_imp {

// The unit's exception class as scripts name it (an except-on clause, a class reference).
class EGLPostShaderHolderException : public TObject {
    // The class adds no members to TObject; it is registered below without any, so that scripts
    // can refer to it by name.
    VX_CLASS(EGLPostShaderHolderException, TObject)
};

} // namespace glposteffects_imp

namespace {

// Declared as a procedure for scripts, so the wrapper returns nothing. The shader is handed on as
// it came, with no check here.
void RemoveOf(TKrellSelf<TGLPostShaderCollection> self, TGLShader* Item)
{
    self->Remove(Item);
}

template <class T> void DoRenderOf(TKrellSelf<T> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // The context passed on is the one from the call object, which has to outlive the DoRender
    // call.
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

} // namespace

void RegisterGLPostEffects(TBindingUnit& u)
{
    // The element type is only a name here; the record itself is described further down.
    u.DynamicArrayType("TGLPostEffectBuffer", "TGLPostEffectColor");
    u.RttiType<TGLOnCustomPostEffectEvent>();
    u.RttiType<TGLPostEffectPreset>();
    u.Class<glposteffects_imp::EGLPostShaderHolderException>();
    u.Class<TGLPostShaderCollectionItem>().Method<&TGLPostShaderCollectionItem::Assign>(
        "procedure Assign(Source : TPersistent); override;");
    {
        using C = TGLPostShaderCollection;
        auto& c = u.Class<C>();
        // The cast settles which Add is bound: the one without arguments that returns an item.
        c.Method<static_cast<TGLPostShaderCollectionItem* (C::*)()>(&C::Add)>(
            "function Add : TGLPostShaderCollectionItem;");
        c.Method<&RemoveOf>("procedure Remove(const Item : TGLShader);");
        // Has a setter as well as a getter, so scripts may assign an item by index.
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>(
            "Property Items[const Index: Integer]:TGLPostShaderCollectionItem; Default;");
    }
    {
        using C = TGLPostShaderHolder;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(Owner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&DoRenderOf<C>>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
    }
    // Each field pairs its script name and type with a member pointer, so a change to the engine's
    // struct must be matched here.
    u.Record<TGLPostEffectColor>("TGLPostEffectColor")
        .Field("R", "TGLubyte", &TGLPostEffectColor::R)
        .Field("G", "TGLubyte", &TGLPostEffectColor::G)
        .Field("B", "TGLubyte", &TGLPostEffectColor::B)
        .Field("A", "TGLubyte", &TGLPostEffectColor::A);
    {
        using C = TGLPostEffect;
        auto& c = u.Class<C>();
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&DoRenderOf<C>>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
    }
}

void GLPostEffects_impInitialization()
{
    RunBindingUnit("GLPostEffects_imp", RegisterGLPostEffects);
}

void GLPostEffects_impFinalization()
{
    FinishBindingUnit("GLPostEffects_imp");
}

} // namespace vx
