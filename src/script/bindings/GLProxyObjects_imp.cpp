/*
 * Gives scripts the proxy objects for colour, material, free forms and actors. The wrappers cover
 * what can't be bound as it stands: DoRender takes its context from a TScriptRenderCall, the ray
 * and sweep tests turn script objects into vector pointers, and the bone lookup by name gets a
 * function of its own. RegisterGLProxyObjects then ties wrappers and engine members to the Pascal
 * declarations, class by class.
 */
#include "script/bindings/GLProxyObjects_imp.h"

#include "engine/objects/GLProxyObjects.h"
#include "rtl/SystemObject.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <string>

namespace vx {

namespace glproxyobjects_imp {

// The unit's exception class as scripts name it (an except-on clause, a class reference).
class EGLProxyException : public TObject {
    // Adds nothing to TObject. The inner namespace keeps it apart from any class of the same name
    // directly in vx.
    VX_CLASS(EGLProxyException, TObject)
};

} // namespace glproxyobjects_imp

namespace {

// Serves the colour, material and actor proxies alike. The call object is built first and lives
// through DoRender, which gets its context and not the script's argument.
template <class T> void DoRenderOf(TKrellSelf<T> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

// The two results are PVector in the declaration but arrive as TObject pointers; ScriptVector
// turns each into the form the engine's method takes. The ray itself is passed by const reference
// and stays unchanged.
bool OctreeRayCastIntersectOf(TKrellSelf<TGLFreeFormProxy> self, const TVector& rayStart, const TVector& rayVector,
                              TObject* intersectPoint, TObject* intersectNormal)
{
    return self->OctreeRayCastIntersect(rayStart, rayVector, ScriptVector(intersectPoint),
                                        ScriptVector(intersectNormal));
}

// Same handling of the two results as in the ray test. Velocity, radius and modelscale are all
// floats, so the compiler won't notice if two of them are swapped; their order must match the
// declaration.
bool OctreeSphereSweepIntersectOf(TKrellSelf<TGLFreeFormProxy> self, const TVector& rayStart, const TVector& rayVector,
                                  float velocity, float radius, float modelscale, TObject* intersectPoint,
                                  TObject* intersectNormal)
{
    return self->OctreeSphereSweepIntersect(rayStart, rayVector, velocity, radius, modelscale,
                                            ScriptVector(intersectPoint), ScriptVector(intersectNormal));
}

bool RayCastIntersectOf(TKrellSelf<TGLActorProxy> self, const TVector& rayStart, const TVector& rayVector,
                        TObject* intersectPoint, TObject* intersectNormal)
{
    return self->RayCastIntersect(rayStart, rayVector, ScriptVector(intersectPoint), ScriptVector(intersectNormal));
}

// Like RayCastIntersectOf, but the script names the actor to test against; RefActor goes to the
// engine unchanged.
bool RayCastIntersectExOf(TKrellSelf<TGLActorProxy> self, TGLActor* RefActor, const TVector& rayStart,
                          const TVector& rayVector, TObject* intersectPoint, TObject* intersectNormal)
{
    return self->RayCastIntersectEx(RefActor, rayStart, rayVector, ScriptVector(intersectPoint),
                                    ScriptVector(intersectNormal));
}

// Takes the name as a std::string and lets overload resolution pick the engine's matching
// BoneMatrix, so no cast is needed for this form.
TMatrix BoneMatrixByNameOf(TKrellSelf<TGLActorProxy> self, const std::string& BoneName)
{
    return self->BoneMatrix(BoneName);
}

} // namespace

void RegisterGLProxyObjects(TBindingUnit& u)
{
    u.Class<glproxyobjects_imp::EGLProxyException>();
    {
        using C = TGLColorProxy;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&DoRenderOf<C>>(
            "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
    }
    {
        using C = TGLMaterialProxy;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&DoRenderOf<C>>(
            "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
        // Notification is bound through the template NotificationOf, made here for the material
        // proxy and again below for the actor proxy.
        c.Method<&NotificationOf<C>>(
            "procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
        // The only property in this unit that scripts can write as well as read.
        c.Property<&C::MasterLibMaterial, &C::SetMasterLibMaterial>("MasterLibMaterial", "TGLLibMaterial");
    }
    {
        using C = TGLFreeFormProxy;
        auto& c = u.Class<C>();
        // The nil defaults are part of the declaration, so a script may leave out either result
        // and ask only whether the ray hits.
        c.Method<&OctreeRayCastIntersectOf>("function OctreeRayCastIntersect(const rayStart, rayVector : TVector; "
                                            "intersectPoint : PVector = nil; intersectNormal : PVector = nil) : "
                                            "Boolean;");
        // The declaration groups velocity, radius and modelscale under one type; the wrapper lists
        // them one by one in the same order.
        c.Method<&OctreeSphereSweepIntersectOf>(
            "function OctreeSphereSweepIntersect(const rayStart, rayVector : TVector; const velocity, radius, "
            "modelscale: Single; intersectPoint : PVector = nil; intersectNormal : PVector = nil) : Boolean;");
    }
    // Registered without members: scripts can name the class, but this unit offers them nothing
    // else on it.
    u.Class<TBoneMatrixObj>();
    {
        using C = TGLActorProxy;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        // BoneMatrix is overloaded, so the cast picks the const form that takes an index. The form
        // that takes a name is bound on the next line under the same script name.
        c.Method<static_cast<TMatrix (C::*)(int) const>(&C::BoneMatrix)>(
            "function BoneMatrix(BoneIndex:integer):TMatrix; overload;");
        c.Method<&BoneMatrixByNameOf>("function BoneMatrix(BoneName:string):TMatrix; overload;");
        // The wrapper stands in for the engine's method because of the two PVector results.
        c.Method<&RayCastIntersectOf>("function RayCastIntersect(const rayStart, rayVector : TVector; intersectPoint "
                                      ": PVector = nil; intersectNormal : PVector = nil) : Boolean; override;");
        c.Method<&RayCastIntersectExOf>(
            "function RayCastIntersectEx( RefActor:TGLActor; const rayStart, rayVector : TVector; intersectPoint : "
            "PVector = nil; intersectNormal : PVector = nil) : Boolean; overload;");
        c.Method<&C::BoneMatricesClear>("procedure BoneMatricesClear;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        c.Method<&DoRenderOf<C>>(
            "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
        c.Method<&NotificationOf<C>>(
            "procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
        // These five properties have a null setter: scripts can read the proxy's frame and time
        // state but not set it.
        c.Property<&C::CurrentFrame, nullptr>("CurrentFrame", "Integer");
        c.Property<&C::StartFrame, nullptr>("StartFrame", "Integer");
        c.Property<&C::EndFrame, nullptr>("EndFrame", "Integer");
        c.Property<&C::CurrentFrameDelta, nullptr>("CurrentFrameDelta", "Single");
        c.Property<&C::CurrentTime, nullptr>("CurrentTime", "TProgressTimes");
    }
}

// Uses the same unit name as the finalisation; the two strings must be kept alike.
void GLProxyObjects_impInitialization()
{
    RunBindingUnit("GLProxyObjects_imp", RegisterGLProxyObjects);
}

void GLProxyObjects_impFinalization()
{
    FinishBindingUnit("GLProxyObjects_imp");
}

} // namespace vx
