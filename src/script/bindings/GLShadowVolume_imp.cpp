/*
 * Makes shadow volumes scriptable: their option types, the casters, occluders and lights, the
 * caster collection and the volume itself. When a script creates a caster or a light,
 * CreateCasterOf settles the class and checks it against the collection before anything is built.
 * DoRender runs inside a TScriptRenderCall, and the other methods are bound to engine members as
 * they are.
 */
#include "script/bindings/GLShadowVolume_imp.h"

#include "engine/effects/GLShadowVolume.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// A caster made by a script joins only a collection of its kind of casters (or none): a volume reads its lights
// as lights.
template <class T> T* CreateCasterOf(TKrellCreation creation, TCollection* ACollection)
{
    // An object returned here is the result as it stands; the checks and the allocation below are
    // reached only on null.
    if (T* self = InheritedCreateSelf<T>(creation))
        return self;
    // Without a class reference T itself is made; with one, a script can ask this constructor for
    // a descendant of T.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : T::StaticClass();
    // The static_cast at the end relies on the first test, and CreateItem, which takes a
    // collection, on the second.
    if (!wanted->InheritsFrom(T::StaticClass()) || wanted->Shape() != TClassShape::CollectionItem)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    // The wanted class is compared, not T: a collection of lights refuses a class that does not
    // descend from its light class, even when that class is T. A null collection skips the test.
    if (ACollection != nullptr && !wanted->InheritsFrom(ACollection->ItemClass()))
        throw EInvalidCast();
    // T is constructed directly; a descendant goes through its own class, so that the object has
    // the wanted type and is not a plain T.
    if (wanted == T::StaticClass())
        return new T(ACollection);
    return static_cast<T*>(wanted->CreateItem(ACollection));
}

void DoRenderOf(TKrellSelf<TGLShadowVolume> self, TRenderContextInfo& ARci, bool ARenderSelf, bool ARenderChildren)
{
    TScriptRenderCall call(ARci);
    self->DoRender(call.Rci(), ARenderSelf, ARenderChildren);
}

} // namespace

void RegisterGLShadowVolume(TBindingUnit& u)
{
    u.RttiType<TGLShadowVolumeCapping>();
    u.RttiType<TGLShadowCastingMode>();
    u.RttiType<TGLShadowVolumeOption>();
    u.RttiType<TGLShadowVolumeOptions>();
    u.RttiType<TGLShadowVolumeMode>();
    {
        using C = TGLShadowVolumeCaster;
        auto& c = u.Class<C>();
        c.Method<&CreateCasterOf<C>>("constructor Create(ACollection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Property<&C::Caster, &C::SetCaster>("Caster", "TGLBaseSceneObject");
        // The null setter makes this property read-only for scripts.
        c.Property<&C::GLShadowVolume, nullptr>("GLShadowVolume", "TGLShadowVolume");
    }
    u.Class<TGLShadowVolumeOccluder>();
    {
        using C = TGLShadowVolumeLight;
        auto& c = u.Class<C>();
        c.Method<&CreateCasterOf<C>>("constructor Create(ACollection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FlushSilhouetteCache>("procedure FlushSilhouetteCache;");
    }
    {
        using C = TGLShadowVolumeCasters;
        auto& c = u.Class<C>();
        // The defaults for effectiveRadius and CastingMode stand in the text, since a pointer to a
        // member function carries no default arguments.
        c.Method<&C::AddCaster>("function AddCaster(obj : TGLBaseSceneObject; effectiveRadius : Single = 0; "
                                "CastingMode : TGLShadowCastingMode = scmRecursivelyVisible) : TGLShadowVolumeCaster;");
        c.Method<&C::IndexOfCaster>("function IndexOfCaster(obj : TGLBaseSceneObject) : Integer;");
        c.Method<&C::RemoveCaster>("procedure RemoveCaster(obj : TGLBaseSceneObject);");
        // Read-only as well: scripts change the list through AddCaster and RemoveCaster, not by
        // assigning an element.
        c.IndexedProperty<&C::Items, nullptr, &C::Count>(
            "Property Items[index : Integer]:TGLShadowVolumeCaster; Default;");
    }
    {
        using C = TGLShadowVolume;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
        c.Method<&C::FlushSilhouetteCache>("procedure FlushSilhouetteCache;");
    }
}

void GLShadowVolume_impInitialization()
{
    RunBindingUnit("GLShadowVolume_imp", RegisterGLShadowVolume);
}

void GLShadowVolume_impFinalization()
{
    FinishBindingUnit("GLShadowVolume_imp");
}

} // namespace vx
