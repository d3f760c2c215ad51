/*
 * Exposes the multi-proxy, its masters and their collection to scripts. A master is created
 * through a check of the collection it is to join, while the proxy's ray cast and render calls
 * pass through wrappers that turn script arguments into what the engine takes. The remaining
 * methods are bound directly, and the collection's two Add versions are told apart by casts to
 * their signatures.
 */
#include "script/bindings/GLMultiProxy_imp.h"

#include "engine/objects/GLMultiProxy.h"
#include "rtl/SystemObject.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// A master made by a script joins only a collection of masters (or none): the engine reads every item of the
// proxy's list as one.
TGLMultiProxyMaster* CreateMasterOf(TKrellCreation creation, TCollection* Collection)
{
    // An already existing object is returned untouched, without testing the collection.
    if (TGLMultiProxyMaster* self = InheritedCreateSelf<TGLMultiProxyMaster>(creation))
        return self;
    // TGLMultiProxyMaster must be the collection's item class or a descendant of it; otherwise
    // EInvalidCast is raised before a master is made, so nothing has to be undone. Nil is let
    // through and gives a master outside any collection.
    if (Collection != nullptr && !TGLMultiProxyMaster::StaticClass()->InheritsFrom(Collection->ItemClass()))
        throw EInvalidCast();
    return new TGLMultiProxyMaster(Collection);
}

// A script passes the two result vectors as objects, and ScriptVector turns each into the form the
// engine writes to. Both are optional in the declaration, with nil as the default, so a script
// that wants just the yes or no can leave them out.
bool RayCastIntersectOf(TKrellSelf<TGLMultiProxy> self, const TVector& rayStart, const TVector& rayVector,
                        TObject* intersectPoint, TObject* intersectNormal)
{
    return self->RayCastIntersect(rayStart, rayVector, ScriptVector(intersectPoint), ScriptVector(intersectNormal));
}

void DoRenderOf(TKrellSelf<TGLMultiProxy> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // The engine call must stay within the lifetime of this object, since the record it draws with
    // comes from it.
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

} // namespace

void RegisterGLMultiProxy(TBindingUnit& u)
{
    {
        using C = TGLMultiProxyMaster;
        auto& c = u.Class<C>();
        c.Method<&CreateMasterOf>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::OwnerObject>("function OwnerObject : TGLMultiProxy;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::NotifyChange>("procedure NotifyChange;");
    }
    {
        using C = TGLMultiProxyMasters;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent);");
        // The cast selects the version with a master object and its distance range; the bare name
        // would be ambiguous because Add also exists without parameters.
        c.Method<static_cast<TGLMultiProxyMaster* (C::*)(TGLBaseSceneObject*, float, float)>(&C::Add)>(
            "function Add(master : TGLBaseSceneObject; distanceMin, distanceMax : Single) : TGLMultiProxyMaster; "
            "overload;");
        c.Method<static_cast<TGLMultiProxyMaster* (C::*)()>(&C::Add)>("function Add : TGLMultiProxyMaster; overload;");
        c.Method<&C::EndUpdate>("procedure EndUpdate; override;");
        c.Method<&C::Notification>("procedure Notification(AComponent : TComponent);");
        c.Method<&C::NotifyChange>("procedure NotifyChange;");
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>(
            "Property Items[index : Integer]:TGLMultiProxyMaster; Default;");
    }
    {
        using C = TGLMultiProxy;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled : TVector; override;");
        // The silhouette result is wrapped in CallerOwns, unlike object results such as
        // OwnerObject, which are bound without it. Keep the wrapper if the binding is changed, as
        // it is what marks the difference in ownership.
        c.Method<CallerOwns<&GenerateSilhouetteOf<C>>>("function GenerateSilhouette(const silhouetteParameters : "
                                                       "TGLSilhouetteParameters) : TGLSilhouette; override;");
        // The declaration's default values must stay on the last parameters, and their order must
        // match the wrapper: point first, normal second.
        c.Method<&RayCastIntersectOf>("function RayCastIntersect(const rayStart, rayVector : TVector; intersectPoint "
                                      ": PVector = nil; intersectNormal : PVector = nil) : Boolean; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
    }
}

void GLMultiProxy_impInitialization()
{
    RunBindingUnit("GLMultiProxy_imp", RegisterGLMultiProxy);
}

void GLMultiProxy_impFinalization()
{
    FinishBindingUnit("GLMultiProxy_imp");
}

} // namespace vx
