/*
 * Makes the portal mesh classes available to scripts: the mesh list, the sectors, the two polygon
 * kinds and the portal object. The mesh classes are made by CreateOwned, which needs the wrapper
 * CreateOwnedOf to tell a fresh creation from an inherited call. Their BuildList methods go
 * through BuildListOf, which draws on the context supplied by a TScriptRenderCall. The remaining
 * members are bound directly.
 */
#include "script/bindings/GLPortal_imp.h"

#include "engine/objects/GLPortal.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// The engine's own CreateOwned, for its own class: an inherited call gives the instance being made, and a script
// class that derives from one of these is not made by it.
template <class T, class O, T* (*Make)(O*)> T* CreateOwnedOf(TKrellCreation creation, O* AOwner)
{
    // An inherited call already has its instance, so it is returned and no second one is made.
    if (T* self = InheritedCreateSelf<T>(creation))
        return self;
    // The refusal comes before Make, so nothing has been created when it takes effect.
    RefuseOtherClass<T>(creation);
    return Make(AOwner);
}

// The render methods run only inside a render the engine runs, on the record it draws with.
template <class T> void BuildListOf(TKrellSelf<T> self, TRenderContextInfo& mrci)
{
    // The engine gets call.Rci() and not mrci itself; the call object must stay alive until
    // BuildList returns.
    TScriptRenderCall call(mrci);
    self->BuildList(call.Rci());
}

// Shared by the classes below, so their declarations can't drift apart.
constexpr const char* cBuildListOverride = "procedure BuildList(var mrci : TRenderContextInfo); override;";
constexpr const char* cDestroyOverride = "destructor Destroy; override;";

} // namespace

void RegisterGLPortal(TBindingUnit& u)
{
    {
        using C = TPortalMeshObjectList;
        auto& c = u.Class<C>();
        // Make is a plain function pointer, so C::CreateOwned has to be a static member that takes
        // this owner type and returns a C pointer.
        c.Method<&CreateOwnedOf<C, TGLBaseMesh, &C::CreateOwned>>("constructor CreateOwned(AOwner : TGLBaseMesh);");
        c.Destructor(cDestroyOverride);
        c.Method<&BuildListOf<C>>(cBuildListOverride);
    }
    {
        using C = TSectorMeshObject;
        auto& c = u.Class<C>();
        c.Method<&CreateOwnedOf<C, TMeshObjectList, &C::CreateOwned>>(
            "constructor CreateOwned(AOwner : TMeshObjectList);");
        c.Destructor(cDestroyOverride);
        c.Method<&BuildListOf<C>>(cBuildListOverride);
        c.Method<&C::Prepare>("procedure Prepare; override;");
        c.Property<&C::RenderDone, &C::SetRenderDone>("RenderDone", "Boolean");
    }
    {
        using C = TFGPolygon;
        auto& c = u.Class<C>();
        // Both polygon classes take the face group list as owner, whereas a sector takes the mesh
        // object list.
        c.Method<&CreateOwnedOf<C, TFaceGroups, &C::CreateOwned>>("constructor CreateOwned(AOwner : TFaceGroups);");
        c.Destructor(cDestroyOverride);
        c.Method<&C::Prepare>("procedure Prepare; override;");
    }
    {
        using C = TFGPortalPolygon;
        auto& c = u.Class<C>();
        c.Method<&CreateOwnedOf<C, TFaceGroups, &C::CreateOwned>>("constructor CreateOwned(AOwner : TFaceGroups);");
        c.Destructor(cDestroyOverride);
        c.Method<&BuildListOf<C>>(cBuildListOverride);
        c.Method<&C::Prepare>("procedure Prepare; override;");
        c.Property<&C::DestinationSectorIndex, &C::SetDestinationSectorIndex>("DestinationSectorIndex", "Integer");
    }
    {
        using C = TGLPortal;
        auto& c = u.Class<C>();
        // Unlike the mesh classes, the portal object uses the ordinary component constructor and
        // needs no creation wrapper.
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor(cDestroyOverride);
    }
}

void GLPortal_impInitialization()
{
    RunBindingUnit("GLPortal_imp", RegisterGLPortal);
}

void GLPortal_impFinalization()
{
    FinishBindingUnit("GLPortal_imp");
}

} // namespace vx
