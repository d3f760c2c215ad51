/*
 * Makes the basic scene objects, their node and parameter classes and three drawing routines
 * available to scripts. RegisterGLObjects first enters the enumeration, set, event and range
 * types, then the classes, then the free routines. Members that need no care are bound directly;
 * wrappers stand in where an overload must be chosen, an optional result pointer converted or
 * drawing guarded. Drawing takes one of two guards: calls with a render record go through
 * TScriptRenderCall, and the polyhedra, which have no record, ask for a rendering context. The
 * declaration texts that several classes share are kept as constants, so one edit changes them
 * all.
 */
#include "script/bindings/GLObjects_imp.h"

#include "engine/objects/GLObjects.h"
#include "rtl/SystemObject.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <memory>

namespace vx {

namespace {

// The latitude and longitude limits of a sphere, in degrees: integer ranges whose bounds scripts see.
const TTypeInfo* AngleLimitTypeInfo(const char* name, TOrdType ordType, int64_t low, int64_t high)
{
    // A type already known under this name is returned as it stands, and the order type and bounds
    // passed in are then ignored. This keeps a second call from registering the name again.
    if (const TTypeInfo* t = FindTypeInfo(name))
        return t;
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = tkInteger;
    t->Name = name;
    t->OrdType = ordType;
    t->MinValue = low;
    t->MaxValue = high;
    // Ownership moves to the registry here, so t must not be used afterwards; callers work with
    // the pointer that comes back.
    return RegisterTypeInfo(std::move(t));
}

// Instantiated for the dummy cube, plane, cube and sphere. The script passes both result pointers
// as untyped objects, with nil as their default, and ScriptVector turns each into the vector
// pointer the engine takes. The returned flag is the engine's own answer.
template <class T>
bool RayCastIntersectOf(TKrellSelf<T> self, const TVector& rayStart, const TVector& rayVector, TObject* intersectPoint,
                        TObject* intersectNormal)
{
    return self->RayCastIntersect(rayStart, rayVector, ScriptVector(intersectPoint), ScriptVector(intersectNormal));
}

// The render methods run only inside a render the engine runs, on the record it draws with.
void BuildListOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci)
{
    // The engine is given call.Rci() and not the rci that came from the script. The guard is a
    // local object, so it lives until BuildList has returned or thrown; a temporary would end too
    // early.
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

void DoRenderOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // Same guard as in BuildListOf. The two flags are handed on unchanged, so the script decides
    // separately whether the object and its children are drawn.
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

void CubeWireframeBuildListOf(TRenderContextInfo& rci, float size, bool stipple, const TColorVector& color)
{
    // A free routine has no self, but it draws with a render record all the same, so it needs the
    // same guard as the methods.
    TScriptRenderCall call(rci);
    CubeWireframeBuildList(call.Rci(), size, stipple, color);
}

// The polyhedra send their faces to the GL at once.
void DodecahedronBuildListOf()
{
    // No render record is passed in that could be checked, so the context itself is asked for, and
    // before the first GL command is sent.
    RequireRenderingContext();
    DodecahedronBuildList();
}

// Follows the same order as the dodecahedron: the context check first, then the faces.
void IcosahedronBuildListOf()
{
    RequireRenderingContext();
    IcosahedronBuildList();
}

// This and the next three templates serve both TGLNodedLines and TGLPolygonBase. Each has a name
// of its own, so the registration can take its address without a cast to choose among the AddNode
// overloads; the parameter type does the choosing here, inside the body.
template <class T> void AddNodeVectorOf(TKrellSelf<T> self, const TVector& value)
{
    self->AddNode(value);
}

// Takes three components where AddNodeVectorOf takes a TVector. Which conversion applies to the
// missing component is left to the engine's overload.
template <class T> void AddNodeAffineOf(TKrellSelf<T> self, const TAffineVector& value)
{
    self->AddNode(value);
}

// The coordinates arrive as three separate floats and stay so; no vector is built on the way.
template <class T> void AddNodeXYZOf(TKrellSelf<T> self, float X, float Y, float Z)
{
    self->AddNode(X, Y, Z);
}

// Hands on the pointer itself, as this AddNode overload takes a pointer to the coordinates and not
// their value.
template <class T> void AddNodeCoordsOf(TKrellSelf<T> self, TGLCoordinates* coords)
{
    self->AddNode(coords);
}

// A node list made by a script for no object: its owner, when there is one, is the one its nodes rebuild.
TGLLinesNodes* CreateLinesNodesOf(TKrellCreation creation, TComponent* AOwner)
{
    // An object that the call already has is returned at once, so AOwner plays no part in that
    // case.
    if (TGLLinesNodes* self = InheritedCreateSelf<TGLLinesNodes>(creation))
        return self;
    return new TGLLinesNodes(AOwner);
}

// Sender is passed on as it came from the script, without a check or cast.
void PolygonNotifyChangeOf(TKrellSelf<TGLPolygonBase> self, TObject* Sender)
{
    self->NotifyChange(Sender);
}

// Used by seven classes, all bound to the same BuildListOf, so text and wrapper signature must be
// changed together.
constexpr const char* cBuildListOverride = "procedure BuildList(var rci : TRenderContextInfo); override;";
// The literals are joined without a separator, so the space at the end of each piece is part of
// the declaration. The two nil defaults let a script ask for the yes or no answer alone.
constexpr const char* cRayCastOverride = "function RayCastIntersect(const rayStart, rayVector : TVector; "
                                         "intersectPoint : PVector = nil; intersectNormal : PVector = nil) : Boolean; "
                                         "override;";
constexpr const char* cDimensionsOverride = "function AxisAlignedDimensionsUnscaled : TVector; override;";
constexpr const char* cAssignOverride = "procedure Assign(Source : TPersistent); override;";
// Fits only classes whose owner is a TComponent. TGLPointParameters is owned by a TPersistent and
// TGLLinesNode by a TCollection, so these two spell out their own text.
constexpr const char* cCreateOverride = "constructor Create(AOwner : TComponent); override;";
constexpr const char* cDestroyOverride = "destructor Destroy; override;";

} // namespace

// The types come ahead of the classes. Inside the blocks C is a local alias, which lets similar
// lines be copied from class to class, but the template arguments of the wrappers then follow the
// alias of their own block.
void RegisterGLObjects(TBindingUnit& u)
{
    u.RttiType<TGLVisibilityDeterminationEvent>();
    u.RttiType<TPlaneStyle>();
    u.RttiType<TPlaneStyles>();
    u.RttiType<TGLPointStyle>();
    u.RttiType<TLineNodesAspect>();
    u.RttiType<TLineSplineMode>();
    u.RttiType<TLinesOption>();
    u.RttiType<TLinesOptions>();
    u.RttiType<TCubePart>();
    u.RttiType<TCubeParts>();
    u.RttiType<TNormalSmoothing>();
    // Latitude from -90 to 90 fits a signed byte, whose range is -128 to 127. Longitude up to 360
    // is past the 255 of an unsigned byte, so the next line takes an unsigned word.
    u.RttiType(AngleLimitTypeInfo("TAngleLimit1", otSByte, -90, 90));
    u.RttiType(AngleLimitTypeInfo("TAngleLimit2", otUWord, 0, 360));
    u.RttiType<TCapType>();
    {
        using C = TGLDummyCube;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Destructor(cDestroyOverride);
        c.Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
        c.Method<&C::BarycenterAbsolutePosition>("function BarycenterAbsolutePosition : TVector; override;");
        c.Method<&RayCastIntersectOf<C>>(cRayCastOverride);
        c.Method<&C::Assign>(cAssignOverride);
        // BuildListOf takes its self as TGLBaseSceneObject, so one function serves all the classes
        // that list it. The class-specific drawing comes from the engine's override of BuildList.
        c.Method<&BuildListOf>(cBuildListOverride);
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
        c.Method<&C::StructureChanged>("procedure StructureChanged; override;");
    }
    {
        using C = TGLPlane;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
        // The silhouette is a new object handed to the script, hence the CallerOwns tag. Plane,
        // cube and sphere are bound in the same way, each with its own instance of the template.
        c.Method<CallerOwns<&GenerateSilhouetteOf<C>>>("function GenerateSilhouette(const silhouetteParameters : "
                                                       "TGLSilhouetteParameters) : TGLSilhouette; override;");
        c.Method<&C::PointDistance>("function PointDistance(const aPoint : TVector) : Single;");
        c.Method<&RayCastIntersectOf<C>>(cRayCastOverride);
        c.Method<&C::ScreenRect>("function ScreenRect : TGLRect;");
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf>(cBuildListOverride);
    }
    {
        using C = TGLSprite;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf>(cBuildListOverride);
        c.Method<&C::SetSize>("procedure SetSize(const width, height : TGLFloat);");
        c.Method<&C::SetSquareSize>("procedure SetSquareSize(const size : TGLFloat);");
    }
    {
        using C = TGLPointParameters;
        auto& c = u.Class<C>();
        // The owner here is a TPersistent, so the constructor's template argument and its text
        // both differ from those of the scene objects.
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor(cDestroyOverride);
        c.Method<&C::Apply>("procedure Apply;");
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&C::UnApply>("procedure UnApply;");
    }
    {
        using C = TGLPoints;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Destructor(cDestroyOverride);
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf>(cBuildListOverride);
        // Both lists have a setter, unlike NURBSKnots below, so a script may assign a list as well
        // as read it.
        c.Property<&C::Positions, &C::SetPositions>("Positions", "TAffineVectorList");
        c.Property<&C::Colors, &C::SetColors>("Colors", "TVectorList");
    }
    {
        using C = TGLLinesNode;
        auto& c = u.Class<C>();
        c.Constructor<TCollection*>("constructor Create(Collection : TCollection); override;");
        c.Destructor(cDestroyOverride);
        c.Method<&C::Assign>(cAssignOverride);
    }
    {
        using C = TGLLinesNodes;
        auto& c = u.Class<C>();
        // Declared as an overload, not an override: its owner parameter is a TComponent. It needs
        // the wrapper because the call may already have its object.
        c.Method<&CreateLinesNodesOf>("constructor Create(AOwner : TComponent); overload;");
        c.Method<&C::NotifyChange>("procedure NotifyChange; override;");
    }
    {
        using C = TGLLineBase;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Destructor(cDestroyOverride);
        c.Method<&C::Assign>(cAssignOverride);
    }
    {
        using C = TGLNodedLines;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Destructor(cDestroyOverride);
        c.Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
        // The order of the overloads differs from that in TGLPolygonBase, but the four wrappers
        // and their texts are the same.
        c.Method<&AddNodeVectorOf<C>>("procedure AddNode(const value : TVector); overload;");
        c.Method<&AddNodeAffineOf<C>>("procedure AddNode(const value : TAffineVector); overload;");
        c.Method<&AddNodeXYZOf<C>>("procedure AddNode(const X, Y, Z: TGLfloat); overload;");
        c.Method<&AddNodeCoordsOf<C>>("procedure AddNode(const coords : TGLCoordinates); overload;");
        c.Method<&C::Assign>(cAssignOverride);
    }
    {
        using C = TGLLines;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Destructor(cDestroyOverride);
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf>(cBuildListOverride);
        // With nullptr in place of a setter the property is read-only: a script gets the list
        // object but cannot put another in its place.
        c.Property<&C::NURBSKnots, nullptr>("NURBSKnots", "TSingleList");
        c.Property<&C::NURBSOrder, &C::SetNURBSOrder>("NURBSOrder", "Integer");
        c.Property<&C::NURBSTolerance, &C::SetNURBSTolerance>("NURBSTolerance", "Single");
    }
    {
        using C = TGLCube;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
        c.Method<CallerOwns<&GenerateSilhouetteOf<C>>>("function GenerateSilhouette(const silhouetteParameters : "
                                                       "TGLSilhouetteParameters) : TGLSilhouette; override;");
        c.Method<&RayCastIntersectOf<C>>(cRayCastOverride);
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf>(cBuildListOverride);
    }
    {
        using C = TGLQuadricObject;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::Assign>(cAssignOverride);
    }
    {
        using C = TGLSphere;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
        c.Method<CallerOwns<&GenerateSilhouetteOf<C>>>("function GenerateSilhouette(const silhouetteParameters : "
                                                       "TGLSilhouetteParameters) : TGLSilhouette; override;");
        c.Method<&RayCastIntersectOf<C>>(cRayCastOverride);
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf>(cBuildListOverride);
    }
    {
        using C = TGLPolygonBase;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Destructor(cDestroyOverride);
        c.Method<&AddNodeXYZOf<C>>("procedure AddNode(const X, Y, Z: TGLfloat); overload;");
        c.Method<&AddNodeVectorOf<C>>("procedure AddNode(const value : TVector); overload;");
        c.Method<&AddNodeCoordsOf<C>>("procedure AddNode(const coords : TGLCoordinates); overload;");
        c.Method<&AddNodeAffineOf<C>>("procedure AddNode(const value : TAffineVector); overload;");
        c.Method<&C::Assign>(cAssignOverride);
        // This NotifyChange takes a Sender, while that of TGLLinesNodes takes none and is bound
        // directly.
        c.Method<&PolygonNotifyChangeOf>("procedure NotifyChange(Sender : TObject); override;");
    }
    // Free routines are registered on the unit, not on a class, and their wrappers take no self.
    u.Routine<&CubeWireframeBuildListOf>("procedure CubeWireframeBuildList(var rci : TRenderContextInfo; size : "
                                         "TGLFloat; stipple : Boolean; const color : TColorVector);");
    u.Routine<&DodecahedronBuildListOf>("procedure DodecahedronBuildList;");
    u.Routine<&IcosahedronBuildListOf>("procedure IcosahedronBuildList;");
}

// Hands the registration function over without calling it here; RunBindingUnit decides when it
// runs.
void GLObjects_impInitialization()
{
    RunBindingUnit("GLObjects_imp", RegisterGLObjects);
}

void GLObjects_impFinalization()
{
    FinishBindingUnit("GLObjects_imp");
}

} // namespace vx
