/*
 * Lets scripts build projected textures: the emitter, the collection item that refers to it, the
 * collection and the scene object that draws them. Two members need wrappers. CreateItemOf checks
 * the target collection before it makes an item, and DoRenderOf draws with the context of a
 * TScriptRenderCall.
 */
#include "script/bindings/GLProjectedTextures_imp.h"

#include "engine/effects/GLProjectedTextures.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// An item made by a script joins only a list of emitter items (or none).
TGLTextureEmitterItem* CreateItemOf(TKrellCreation creation, TCollection* ACollection)
{
    // For an inherited call the instance exists already and is returned before the collection is
    // looked at.
    if (TGLTextureEmitterItem* self = InheritedCreateSelf<TGLTextureEmitterItem>(creation))
        return self;
    // A null collection is accepted. Otherwise the emitter item must be of the collection's item
    // class or descend from it, so a list made for an unrelated item class is refused, before
    // anything is allocated.
    if (ACollection != nullptr && !TGLTextureEmitterItem::StaticClass()->InheritsFrom(ACollection->ItemClass()))
        throw EInvalidCast();
    return new TGLTextureEmitterItem(ACollection);
}

void DoRenderOf(TKrellSelf<TGLProjectedTextures> self, TRenderContextInfo& ARci, bool ARenderSelf, bool ARenderChildren)
{
    // Must stay in scope until DoRender returns, as the engine draws with the context it supplies.
    TScriptRenderCall call(ARci);
    self->DoRender(call.Rci(), ARenderSelf, ARenderChildren);
}

} // namespace

void RegisterGLProjectedTextures(TBindingUnit& u)
{
    u.RttiType<TGLProjectedTexturesStyle>();
    u.Class<TGLTextureEmitter>().Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    {
        using C = TGLTextureEmitterItem;
        auto& c = u.Class<C>();
        c.Method<&CreateItemOf>("constructor Create(ACollection : TCollection); override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
    {
        using C = TGLTextureEmitters;
        auto& c = u.Class<C>();
        c.Method<&C::AddEmitter>("procedure AddEmitter(texEmitter : TGLTextureEmitter);");
        // There is no setter, so a script can't replace an entry by index.
        c.IndexedProperty<&C::Items, nullptr, &C::Count>(
            "Property Items[index : Integer]:TGLTextureEmitterItem; Default;");
    }
    {
        using C = TGLProjectedTextures;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
    }
}

void GLProjectedTextures_impInitialization()
{
    RunBindingUnit("GLProjectedTextures_imp", RegisterGLProjectedTextures);
}

void GLProjectedTextures_impFinalization()
{
    FinishBindingUnit("GLProjectedTextures_imp");
}

} // namespace vx
