/*
 * Exposes the texture-sharing shader to scripts as three classes: the entry, the collection of
 * entries and the shader itself. Most members are bound straight to the engine, while local
 * wrappers serve those that need a check or an adapted call. Both constructors with a wrapper
 * first look for an object already under construction, and Apply and UnApply pass their render
 * record through a guard before the engine sees it.
 */
#include "script/bindings/GLTextureSharingShader_imp.h"

#include "engine/effects/GLTextureSharingShader.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// An entry made by a script goes only into a collection of entries.
TGLTextureSharingShaderMaterial* CreateEntryOf(TKrellCreation creation, TCollection* Collection)
{
    // An object that already exists is returned as it is; making a second one would leave the
    // caller with a different object from the one being constructed.
    if (TGLTextureSharingShaderMaterial* self = InheritedCreateSelf<TGLTextureSharingShaderMaterial>(creation))
        return self;
    // The entry class must be the collection's item class or descend from it. A collection whose
    // items are of an unrelated class, or of a descendant of the entry class, raises EInvalidCast
    // before anything is allocated. A nil collection skips the test, since there is no item class
    // to ask.
    if (Collection != nullptr && !TGLTextureSharingShaderMaterial::StaticClass()->InheritsFrom(Collection->ItemClass()))
        throw EInvalidCast();
    return new TGLTextureSharingShaderMaterial(Collection);
}

// An entry sets and resets GL state around the drawing of a frame: only the frame's own record will do.
void EntryApplyOf(TKrellSelf<TGLTextureSharingShaderMaterial> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->Apply(call.Rci());
}

void EntryUnApplyOf(TKrellSelf<TGLTextureSharingShaderMaterial> self, TRenderContextInfo& rci)
{
    // Resetting goes through the same guard as Apply, so both halves of the pair work on a record
    // obtained in the same way.
    TScriptRenderCall call(rci);
    self->UnApply(call.Rci());
}

TMatrix TextureMatrixOf(TKrellSelf<TGLTextureSharingShaderMaterial> self)
{
    return self->TextureMatrix();
}

bool TextureMatrixIsUnitaryOf(TKrellSelf<TGLTextureSharingShaderMaterial> self)
{
    return self->TextureMatrixIsUnitary();
}

TGLTextureSharingShaderMaterials* CreateEntriesOf(TKrellCreation creation, TGLTextureSharingShader* AOwner)
{
    if (TGLTextureSharingShaderMaterials* self = InheritedCreateSelf<TGLTextureSharingShaderMaterials>(creation))
        return self;
    // The owner is typed as the sharing shader, so no item class has to be compared here as it is
    // for an entry.
    return new TGLTextureSharingShaderMaterials(AOwner);
}

} // namespace

void RegisterGLTextureSharingShader(TBindingUnit& u)
{
    {
        using C = TGLTextureSharingShaderMaterial;
        auto& c = u.Class<C>();
        c.Method<&CreateEntryOf>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&EntryApplyOf>("procedure Apply(var rci: TRenderContextInfo);");
        c.Method<&EntryUnApplyOf>("procedure UnApply(var rci: TRenderContextInfo);");
        c.Property<&C::LibMaterial, &C::SetLibMaterial>("LibMaterial", "TGLLibMaterial");
        // The nullptr in place of a setter makes this property and the next read-only for scripts.
        c.Property<&TextureMatrixOf, nullptr>("TextureMatrix", "TMatrix");
        c.Property<&TextureMatrixIsUnitaryOf, nullptr>("TextureMatrixIsUnitary", "Boolean");
    }
    {
        using C = TGLTextureSharingShaderMaterials;
        auto& c = u.Class<C>();
        c.Method<&CreateEntriesOf>("constructor Create(AOwner : TGLTextureSharingShader);");
        c.Method<&C::Add>("function Add : TGLTextureSharingShaderMaterial;");
        // Count is handed over together with the getter and setter, so the binding has the number
        // of entries at hand besides the accessors.
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>(
            "Property Items[const AIndex: Integer]:TGLTextureSharingShaderMaterial; Default;");
    }
    {
        using C = TGLTextureSharingShader;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AddLibMaterial>(
            "function AddLibMaterial(const ALibMaterial : TGLLibMaterial) : TGLTextureSharingShaderMaterial;");
        c.Method<&C::FindLibMaterial>(
            "function FindLibMaterial(const ALibMaterial : TGLLibMaterial) : TGLTextureSharingShaderMaterial;");
    }
}

void GLTextureSharingShader_impInitialization()
{
    RunBindingUnit("GLTextureSharingShader_imp", RegisterGLTextureSharingShader);
}

void GLTextureSharingShader_impFinalization()
{
    FinishBindingUnit("GLTextureSharingShader_imp");
}

} // namespace vx
