/*
 * Publishes the geometric solids to scripts, one block for each class, after the enumerations and
 * sets their properties use. Templates supply the wrappers that several classes need, such as ray
 * casts, list building and alignment, and constants supply the declaration texts they share. A
 * block lists the members its class offers at its own level, so the blocks differ: the torus, for
 * instance, has no Assign line. A new solid needs its block here and, where its members match, can
 * reuse both.
 */
#include "script/bindings/GLGeomObjects_imp.h"

#include "engine/objects/GLGeomObjects.h"
#include "rtl/SystemObject.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <string>

namespace vx {

namespace {

// One template serves each solid with a ray cast. The two result vectors arrive as plain objects
// because scripts declare them as PVector; ScriptVector turns each into the pointer the engine
// expects. Both default to nil in the declaration, so a script may ask just whether the ray hits.
template <class T>
bool RayCastIntersectOf(TKrellSelf<T> self, const TVector& rayStart, const TVector& rayVector, TObject* intersectPoint,
                        TObject* intersectNormal)
{
    return self->RayCastIntersect(rayStart, rayVector, ScriptVector(intersectPoint), ScriptVector(intersectNormal));
}

// The render methods run only inside a render the engine runs, on the record it draws with.
template <class T> void BuildListOf(TKrellSelf<T> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

// The object forms need both ends: the engine reads their absolute positions.
template <class T> void AlignObjectsOf(TKrellSelf<T> self, TGLBaseSceneObject* startObj, TGLBaseSceneObject* endObj)
{
    // Both ends are tested before the engine is called, so one missing object is enough to raise
    // EInvalidPointer and the solid is not moved.
    if (startObj == nullptr || endObj == nullptr)
        throw EInvalidPointer();
    self->Align(startObj, endObj);
}

// Align is overloaded in the engine, so each form has a wrapper of its own name. The argument
// types choose the overload: affine points here, four-component vectors in the next one.
template <class T>
void AlignAffineOf(TKrellSelf<T> self, const TAffineVector& startPoint, const TAffineVector& endPoint)
{
    self->Align(startPoint, endPoint);
}

template <class T> void AlignVectorOf(TKrellSelf<T> self, const TVector& startPoint, const TVector& endPoint)
{
    self->Align(startPoint, endPoint);
}

// The box is returned by value, so the script receives a copy and changing it does not alter the
// frustum.
TAABB FrustrumBoxOf(TKrellSelf<TGLFrustrum> self)
{
    return self->AxisAlignedBoundingBoxUnscaled();
}

// Declaration texts used by the class blocks below. Editing one changes the script signature of
// each class that uses it, so a class that needs another form should get its own literal.
constexpr const char* cCreateOverride = "constructor Create(AOwner : TComponent); override;";
constexpr const char* cDestroyOverride = "destructor Destroy; override;";
constexpr const char* cAssignOverride = "procedure Assign(Source : TPersistent); override;";
constexpr const char* cBuildListOverride = "procedure BuildList(var rci : TRenderContextInfo); override;";
constexpr const char* cDimensionsOverride = "function AxisAlignedDimensionsUnscaled : TVector; override;";
// The order of the parameters has to match RayCastIntersectOf: start, direction, point, normal.
// Both pointers are of one type, so swapping them here would raise no error and would mix up the
// results.
constexpr const char* cRayCastOverride = "function RayCastIntersect(const rayStart, rayVector : TVector; "
                                         "intersectPoint : PVector = nil; intersectNormal : PVector = nil) : Boolean; "
                                         "override;";

// The cylinder and the capsule align the same three ways; their units space the parameter types apart differently
// (" : " in the cylinder's declarations, ": " in the capsule's).
template <class C, class Class> void RegisterAlign(Class& c, const std::string& colon)
{
    // The word template is required because the type of c depends on a template parameter; without
    // it the compiler would read the "<" as less-than. With " : " the text becomes "startObj,
    // endObj : TGLBaseSceneObject", with ": " it becomes "startObj, endObj: TGLBaseSceneObject".
    c.template Method<&AlignObjectsOf<C>>("procedure Align(const startObj, endObj" + colon +
                                          "TGLBaseSceneObject); overload;");
    c.template Method<&AlignAffineOf<C>>("procedure Align(const startPoint, endPoint" + colon +
                                         "TAffineVector); overload;");
    c.template Method<&AlignVectorOf<C>>("procedure Align(const startPoint, endPoint" + colon + "TVector); overload;");
}

} // namespace

void RegisterGLGeomObjects(TBindingUnit& u)
{
    // Enumerations come in pairs with the set built on them, part before parts; the cylinder's
    // alignment and the arrow head's stacking style have no set.
    u.RttiType<TConePart>();
    u.RttiType<TConeParts>();
    u.RttiType<TCylinderPart>();
    u.RttiType<TCylinderParts>();
    u.RttiType<TCylinderAlignment>();
    u.RttiType<TAnnulusPart>();
    u.RttiType<TAnnulusParts>();
    u.RttiType<TArrowLinePart>();
    u.RttiType<TArrowLineParts>();
    u.RttiType<TArrowHeadStackingStyle>();
    u.RttiType<TPolygonPart>();
    u.RttiType<TPolygonParts>();
    u.RttiType<TFrustrumPart>();
    u.RttiType<TFrustrumParts>();
    {
        using C = TGLDisk;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
        // C cannot be worked out from the declaration text, so each block names its class once
        // with using and passes it to the shared templates.
        c.Method<&RayCastIntersectOf<C>>(cRayCastOverride);
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf<C>>(cBuildListOverride);
    }
    {
        using C = TGLCylinderBase;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        // CallerOwns marks the returned silhouette as belonging to the caller. It is bound once,
        // on the base class of the cylinder family, and this block has no BuildList line.
        c.Method<CallerOwns<&GenerateSilhouetteOf<C>>>("function GenerateSilhouette(const silhouetteParameters : "
                                                       "TGLSilhouetteParameters) : TGLSilhouette; override;");
        c.Method<&C::Assign>(cAssignOverride);
    }
    {
        using C = TGLCone;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
        c.Method<&RayCastIntersectOf<C>>(cRayCastOverride);
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf<C>>(cBuildListOverride);
    }
    {
        using C = TGLCylinder;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
        c.Method<&RayCastIntersectOf<C>>(cRayCastOverride);
        // C is given explicitly because no argument carries it, while the type of c is deduced.
        // The separator is the cylinder's spacing; the capsule passes the other one.
        RegisterAlign<C>(c, " : ");
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf<C>>(cBuildListOverride);
    }
    {
        using C = TGLCapsule;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
        c.Method<&RayCastIntersectOf<C>>(cRayCastOverride);
        RegisterAlign<C>(c, ": ");
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf<C>>(cBuildListOverride);
    }
    {
        using C = TGLAnnulus;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
        c.Method<&RayCastIntersectOf<C>>(cRayCastOverride);
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf<C>>(cBuildListOverride);
    }
    {
        using C = TGLTorus;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
        c.Method<&RayCastIntersectOf<C>>(cRayCastOverride);
        c.Method<&BuildListOf<C>>(cBuildListOverride);
    }
    {
        using C = TGLArrowLine;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf<C>>(cBuildListOverride);
    }
    {
        using C = TGLPolygon;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        // The polygon is the one solid here with a destructor line.
        c.Destructor(cDestroyOverride);
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf<C>>(cBuildListOverride);
    }
    {
        using C = TGLFrustrum;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        // This text has no override mark, unlike the dimensions line after it, so it is written
        // out here instead of being taken from a shared constant.
        c.Method<&FrustrumBoxOf>("function AxisAlignedBoundingBoxUnscaled : TAABB;");
        c.Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
        // TopDepth and TopWidth are functions, not properties, so scripts can read the size of the
        // top but cannot set it through them.
        c.Method<&C::TopDepth>("function TopDepth : TGLFloat;");
        c.Method<&C::TopWidth>("function TopWidth : TGLFloat;");
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf<C>>(cBuildListOverride);
    }
}

void GLGeomObjects_impInitialization()
{
    RunBindingUnit("GLGeomObjects_imp", RegisterGLGeomObjects);
}

void GLGeomObjects_impFinalization()
{
    FinishBindingUnit("GLGeomObjects_imp");
}

} // namespace vx
