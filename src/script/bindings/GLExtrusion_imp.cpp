/*
 * Exposes the revolution solid, the extrusion solid and the pipe with its nodes to scripts. The
 * two solids have the same set of members and are registered by one template, while the pipe
 * classes are listed by hand. Wrappers take care of rendering, the creation of nodes and their
 * replacement in a list.
 */
#include "script/bindings/GLExtrusion_imp.h"

#include "engine/objects/GLExtrusion.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// The render methods run only inside a render the engine runs, on the record it draws with.
void BuildListOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci)
{
    // Declared on the base scene object, so this one wrapper serves both solids and the pipe.
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

// A pipe node made by a script goes only into a pipe's node list.
TGLPipeNode* CreatePipeNodeOf(TKrellCreation creation, TCollection* collection)
{
    // An object that InheritedCreateSelf yields is returned as it is, before the collection is
    // looked at.
    if (TGLPipeNode* self = InheritedCreateSelf<TGLPipeNode>(creation))
        return self;
    // The node's class must be the collection's item class or descend from it; a collection of
    // unrelated items raises EInvalidCast before a node exists. A null collection skips the test
    // and gives a node created without one.
    if (collection != nullptr && !TGLPipeNode::StaticClass()->InheritsFrom(collection->ItemClass()))
        throw EInvalidCast();
    return new TGLPipeNode(collection);
}

// The new value passes through Referenced before the engine's SetItems sees it, which a direct
// binding would leave out.
void SetPipeNodeOf(TKrellSelf<TGLPipeNodes> self, int32_t index, TGLPipeNode* value)
{
    self->SetItems(index, &Referenced(value));
}

// Declarations shared by several classes below. An edit here changes the script signature of each
// class that uses the string.
constexpr const char* cCreateOverride = "constructor Create(AOwner : TComponent); override;";
constexpr const char* cDestroyOverride = "destructor Destroy; override;";
constexpr const char* cAssignOverride = "procedure Assign(Source : TPersistent); override;";
constexpr const char* cBuildListOverride = "procedure BuildList(var rci : TRenderContextInfo); override;";
constexpr const char* cDimensionsOverride = "function AxisAlignedDimensionsUnscaled : TVector; override;";

// The type of c depends on C, so calls with explicit template arguments need the template keyword.
// A class registered this way must have each member named here, or the instantiation fails to
// compile.
template <class C> void RegisterSolid(TBindingUnit& u)
{
    auto& c = u.Class<C>();
    c.template Constructor<TComponent*>(cCreateOverride);
    c.Destructor(cDestroyOverride);
    c.template Method<&C::AxisAlignedDimensionsUnscaled>(cDimensionsOverride);
    c.template Method<&C::Assign>(cAssignOverride);
    c.template Method<&BuildListOf>(cBuildListOverride);
    c.template Method<&C::StructureChanged>("procedure StructureChanged; override;");
    c.template Property<&C::TriangleCount, nullptr>("TriangleCount", "Integer");
}

} // namespace

void RegisterGLExtrusion(TBindingUnit& u)
{
    u.RttiType<TExtrusionSolidPart>();
    u.RttiType<TExtrusionSolidParts>();
    u.RttiType<TRevolutionSolidPart>();
    u.RttiType<TRevolutionSolidParts>();
    u.RttiType<TPipePart>();
    u.RttiType<TPipeParts>();
    u.RttiType<TPipeNodesColorMode>();
    RegisterSolid<TGLRevolutionSolid>(u);
    RegisterSolid<TGLExtrusionSolid>(u);
    {
        using C = TGLPipeNode;
        auto& c = u.Class<C>();
        // Goes through CreatePipeNodeOf, because a plain Constructor line would miss the item
        // class test.
        c.Method<&CreatePipeNodeOf>("constructor Create(Collection : TCollection); override;");
        c.Destructor(cDestroyOverride);
        c.Method<&C::Assign>(cAssignOverride);
    }
    {
        using C = TGLPipeNodes;
        auto& c = u.Class<C>();
        // Written out because this constructor is declared without override, unlike the shared
        // string.
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent);");
        c.Method<&C::Add>("function Add : TGLPipeNode;");
        c.Method<&C::FindItemID>("function FindItemID(ID : Integer) : TGLPipeNode;");
        c.IndexedProperty<&C::Items, &SetPipeNodeOf, &C::Count>(
            "Property Items[index : Integer]:TGLPipeNode; Default;");
    }
    {
        using C = TGLPipe;
        // Not registered with RegisterSolid: the pipe has no lines here for
        // AxisAlignedDimensionsUnscaled and StructureChanged, which that template would add.
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Destructor(cDestroyOverride);
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&BuildListOf>(cBuildListOverride);
        c.Property<&C::TriangleCount, nullptr>("TriangleCount", "Integer");
    }
}

void GLExtrusion_impInitialization()
{
    RunBindingUnit("GLExtrusion_imp", RegisterGLExtrusion);
}

void GLExtrusion_impFinalization()
{
    FinishBindingUnit("GLExtrusion_imp");
}

} // namespace vx
