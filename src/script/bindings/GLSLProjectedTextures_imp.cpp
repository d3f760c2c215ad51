/*
 * Lets scripts build and draw projected textures: emitters, the items and list that hold them, and
 * the object that draws the result. Most members bind straight to the engine, but item creation
 * and DoRender pass through local functions that check or wrap their arguments first. Types are
 * registered before the members that name them, the emitter ahead of AddEmitter and the item ahead
 * of Items.
 */
#include "script/bindings/GLSLProjectedTextures_imp.h"

#include "engine/effects/GLSLProjectedTextures.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// An item made by a script joins only a list of emitter items (or none).
TGLSLTextureEmitterItem* CreateItemOf(TKrellCreation creation, TCollection* ACollection)
{
    // When the creation already has an object, that object is returned as it is: the list is not
    // checked and no second item is made.
    if (TGLSLTextureEmitterItem* self = InheritedCreateSelf<TGLSLTextureEmitterItem>(creation))
        return self;
    // Asks whether the emitter item descends from the list's item class, so a list made for an
    // unrelated class throws EInvalidCast. Null is tested first because ItemClass is read through
    // the pointer, and the throw comes before anything is allocated.
    if (ACollection != nullptr && !TGLSLTextureEmitterItem::StaticClass()->InheritsFrom(ACollection->ItemClass()))
        throw EInvalidCast();
    return new TGLSLTextureEmitterItem(ACollection);
}

template <class T> void DoRenderOf(TKrellSelf<T> self, TRenderContextInfo& ARci, bool ARenderSelf, bool ARenderChildren)
{
    // A named local, so that it lives until DoRender has returned or thrown; the engine is given
    // call.Rci() and not ARci itself.
    TScriptRenderCall call(ARci);
    self->DoRender(call.Rci(), ARenderSelf, ARenderChildren);
}

} // namespace

void RegisterGLSLProjectedTextures(TBindingUnit& u)
{
    u.RttiType<TGLSLProjectedTexturesStyle>();
    {
        using C = TGLSLTextureEmitter;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&DoRenderOf<C>>(
            "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
    }
    {
        using C = TGLSLTextureEmitterItem;
        auto& c = u.Class<C>();
        // Bound as a method, though declared as a constructor, so that creation goes through the
        // checks in CreateItemOf.
        c.Method<&CreateItemOf>("constructor Create(ACollection : TCollection); override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
    {
        using C = TGLSLTextureEmitters;
        auto& c = u.Class<C>();
        c.Method<&C::AddEmitter>("procedure AddEmitter(texEmitter : TGLSLTextureEmitter);");
        // Without a setter, entries cannot be replaced by index; Default lets a script write
        // list[0] for list.Items[0].
        c.IndexedProperty<&C::Items, nullptr, &C::Count>(
            "Property Items[index: Integer]:TGLSLTextureEmitterItem; Default;");
    }
    {
        using C = TGLSLProjectedTextures;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&DoRenderOf<C>>(
            "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
        c.Method<&C::StructureChanged>("procedure StructureChanged; override;");
    }
}

void GLSLProjectedTextures_impInitialization()
{
    RunBindingUnit("GLSLProjectedTextures_imp", RegisterGLSLProjectedTextures);
}

void GLSLProjectedTextures_impFinalization()
{
    FinishBindingUnit("GLSLProjectedTextures_imp");
}

} // namespace vx
