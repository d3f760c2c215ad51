/*
 * Gives scripts a proxy object, the collection of masters it draws from, the single master, and
 * the silhouette types that one of its methods needs. Most declarations go straight to engine
 * members; wrappers step in where a script could pass a foreign collection, a vector pointer or a
 * render record. The registering function lists everything, and the start-up section passes it to
 * RunBindingUnit under the unit's name.
 */
#include "script/bindings/GLMaterialMultiProxy_imp.h"

#include "engine/objects/GLMaterialMultiProxy.h"
#include "rtl/SystemObject.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// A master made by a script joins only a collection of masters (or none): the engine reads every item of the
// proxy's list as one.
TGLMaterialMultiProxyMaster* CreateMasterOf(TKrellCreation creation, TCollection* Collection)
{
    // When InheritedCreateSelf gives an object, that object is the result: no second master is
    // made, and the check of the collection is not reached.
    if (TGLMaterialMultiProxyMaster* self = InheritedCreateSelf<TGLMaterialMultiProxyMaster>(creation))
        return self;
    // InheritsFrom holds for the class itself and for its ancestors. A collection whose item class
    // is TGLMaterialMultiProxyMaster passes, one whose item class is derived from it or unrelated
    // to it throws EInvalidCast, and nil skips the test. The throw comes before the new, so no
    // half-placed item is left behind.
    if (Collection != nullptr && !TGLMaterialMultiProxyMaster::StaticClass()->InheritsFrom(Collection->ItemClass()))
        throw EInvalidCast();
    return new TGLMaterialMultiProxyMaster(Collection);
}

bool RayCastIntersectOf(TKrellSelf<TGLMaterialMultiProxy> self, const TVector& rayStart, const TVector& rayVector,
                        TObject* intersectPoint, TObject* intersectNormal)
{
    // Both result pointers default to nil in the script's declaration. ScriptVector turns each
    // into the vector argument that the engine's method takes.
    return self->RayCastIntersect(rayStart, rayVector, ScriptVector(intersectPoint), ScriptVector(intersectNormal));
}

void DoRenderOf(TKrellSelf<TGLMaterialMultiProxy> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // The local object stands between the script's record and the engine: DoRender gets
    // call.Rci(), not rci itself. It is built first and lives until the function returns, so it
    // covers the whole render.
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

} // namespace

void RegisterGLMaterialMultiProxy(TBindingUnit& u)
{
    // What GenerateSilhouette takes and gives, first needed here. The style is its ordinal byte (ssOmni 0,
    // ssParallel 1), as the record holds it.
    using P = TGLSilhouetteParameters;
    u.Record<P>("TGLSilhouetteParameters")
        .Field("SeenFrom", "TAffineVector", &P::SeenFrom)
        .Field("LightDirection", "TAffineVector", &P::LightDirection)
        .Field("Style", "Byte", &P::Style)
        .Field("CappingRequired", "Boolean", &P::CappingRequired);
    {
        using C = TGLSilhouette;
        auto& c = u.Class<C>();
        // A nullptr in the setter's place makes the property read-only: a script can fetch the
        // list object but cannot put another in its place.
        c.Property<&C::Vertices, nullptr>("Vertices", "TVectorList");
        c.Property<&C::Indices, nullptr>("Indices", "TIntegerList");
        c.Property<&C::CapIndices, nullptr>("CapIndices", "TIntegerList");
    }
    {
        using C = TGLMaterialMultiProxyMaster;
        auto& c = u.Class<C>();
        // Bound as a method to the wrapper, not through Constructor as the other classes are, so
        // that the check of the collection's item class runs.
        c.Method<&CreateMasterOf>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::OwnerObject>("function OwnerObject : TGLMaterialMultiProxy;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::NotifyChange>("procedure NotifyChange;");
        c.Property<&C::MasterLibMaterial, &C::SetMasterLibMaterial>("MasterLibMaterial", "TGLLibMaterial");
    }
    {
        using C = TGLMaterialMultiProxyMasters;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent);");
        // Add has three overloads, and a template argument must name exactly one, so the cast
        // picks it by signature. The cast and the declaration text have to agree in number and
        // order of parameters: here a scene object, a library material and two distances.
        c.Method<static_cast<TGLMaterialMultiProxyMaster* (C::*)(TGLBaseSceneObject*, TGLLibMaterial*, float, float)>(
            &C::Add)>("function Add(Master: TGLBaseSceneObject; MasterLibMaterial: TGLLibMaterial; DistanceMin, "
                      "DistanceMax: Single): TGLMaterialMultiProxyMaster; overload;");
        c.Method<static_cast<TGLMaterialMultiProxyMaster* (C::*)(TGLBaseSceneObject*, float, float)>(&C::Add)>(
            "function Add(Master: TGLBaseSceneObject; DistanceMin, DistanceMax: Single): TGLMaterialMultiProxyMaster; "
            "overload;");
        c.Method<static_cast<TGLMaterialMultiProxyMaster* (C::*)()>(&C::Add)>(
            "function Add: TGLMaterialMultiProxyMaster; overload;");
        c.Method<&C::EndUpdate>("procedure EndUpdate; override;");
        c.Method<&C::NotifyChange>("procedure NotifyChange;");
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>(
            "Property Items[index: Integer]:TGLMaterialMultiProxyMaster; Default;");
    }
    {
        using C = TGLMaterialMultiProxy;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled : TVector; override;");
        // CallerOwns marks the returned silhouette as the caller's, since each call hands out an
        // object the proxy does not keep for the script.
        c.Method<CallerOwns<&GenerateSilhouetteOf<C>>>("function GenerateSilhouette(const silhouetteParameters : "
                                                       "TGLSilhouetteParameters) : TGLSilhouette; override;");
        c.Method<&RayCastIntersectOf>("function RayCastIntersect(const rayStart, rayVector : TVector; intersectPoint "
                                      ": PVector = nil; intersectNormal : PVector = nil) : Boolean; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
    }
}

void GLMaterialMultiProxy_impInitialization()
{
    RunBindingUnit("GLMaterialMultiProxy_imp", RegisterGLMaterialMultiProxy);
}

void GLMaterialMultiProxy_impFinalization()
{
    FinishBindingUnit("GLMaterialMultiProxy_imp");
}

} // namespace vx
