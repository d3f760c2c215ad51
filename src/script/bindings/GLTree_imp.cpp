/*
 * Exposes procedural trees to scripts: the tree, its leaves, its branches, their lists and the
 * branch noise. The tree is made, loaded, saved and rebuilt through its methods, while the parts
 * it holds are handed out by properties without setters. Wrappers guard the constructors of the
 * parts, because leaves and branch lists depend on a tree and branches belong to a list. Render
 * calls pass through a TScriptRenderCall, and stream and file calls adapt their arguments.
 */
#include "script/bindings/GLTree_imp.h"

#include "engine/objects/GLTree.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <string>

namespace vx {

namespace {

// Leaves and branch lists read their tree's settings whenever they grow or draw: a script makes them only for a
// tree.
TGLTreeLeaves* CreateLeavesOf(TKrellCreation creation, TGLTree* AOwner)
{
    // A set Self means the constructor was called on an object that already exists. Building the
    // leaves again in place is refused; only a fresh creation reaches the new below.
    if (creation.Self != nullptr)
        throw EInvalidOperation("Cannot create an instance of TGLTreeLeaves");
    return new TGLTreeLeaves(&Referenced(AOwner));
}

TGLTreeBranches* CreateBranchesOf(TKrellCreation creation, TGLTree* AOwner)
{
    // The same rule as for leaves: an existing object is refused, and a new list takes its tree by
    // reference, so it is never made without one.
    if (creation.Self != nullptr)
        throw EInvalidOperation("Cannot create an instance of TGLTreeBranches");
    return new TGLTreeBranches(&Referenced(AOwner));
}

// A branch joins its list's branches for good, and the list would keep a branch the script frees: a script's branch
// stands alone.
TGLTreeBranch* CreateBranchOf(TKrellCreation creation, TGLTreeBranches* AOwner, TGLTreeBranch* AParent)
{
    // Two cases are refused together: a constructor call on an existing object, and any owner list
    // at all. Create(nil, parent) therefore works, while Create(tree.Branches, parent) raises.
    if (creation.Self != nullptr || AOwner != nullptr)
        throw EInvalidOperation("Cannot create an instance of TGLTreeBranch");
    // The owner is always nil at this point, so it is written out as nullptr; the parent is handed
    // on as the script gave it, nil included.
    return new TGLTreeBranch(nullptr, AParent);
}

// One template serves the leaves, the branch list and the tree, whose BuildList methods all take
// the render context alone. The call object stays in scope until the engine returns.
template <class T> void BuildListOf(TKrellSelf<T> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

void DoRenderOf(TKrellSelf<TGLTree> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // The two flags travel unchanged; only the render context is exchanged for the one held by the
    // call object, which must live until DoRender ends.
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

void LoadFromStreamOf(TKrellSelf<TGLTree> self, TStream* aStream)
{
    // The tree's stream methods take the stream itself and not its address, so the result of
    // Referenced is passed as it is, unlike in wrappers that need a pointer.
    self->LoadFromStream(Referenced(aStream));
}

void SaveToStreamOf(TKrellSelf<TGLTree> self, TStream* aStream)
{
    self->SaveToStream(Referenced(aStream));
}

// Pins the parameter to a std::string reference, the form in which the binding delivers a script
// string, so the registration does not depend on how the engine declares its own parameter.
void LoadFromFileOf(TKrellSelf<TGLTree> self, const std::string& aFileName)
{
    self->LoadFromFile(aFileName);
}

void SaveToFileOf(TKrellSelf<TGLTree> self, const std::string& aFileName)
{
    self->SaveToFile(aFileName);
}

} // namespace

void RegisterGLTree(TBindingUnit& u)
{
    {
        using C = TGLTreeLeaves;
        auto& c = u.Class<C>();
        // Construction is registered as a method with a creation wrapper, not through Constructor,
        // so that the refusals in CreateLeavesOf apply to every script call.
        c.Method<&CreateLeavesOf>("constructor Create(AOwner : TGLTree);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AddNew>("procedure AddNew(matrix : TMatrix);");
        c.Method<&BuildListOf<C>>("procedure BuildList(var rci : TRenderContextInfo);");
        c.Method<&C::Clear>("procedure Clear;");
        // The leaf properties have no setters. Scripts add leaves with AddNew and remove them with
        // Clear, which leaves the engine to keep the count and the vertex, normal and texture
        // lists in step.
        c.Property<&C::Owner, nullptr>("Owner", "TGLTree");
        c.Property<&C::Count, nullptr>("Count", "Integer");
        c.Property<&C::Vertices, nullptr>("Vertices", "TAffineVectorList");
        c.Property<&C::Normals, nullptr>("Normals", "TAffineVectorList");
        c.Property<&C::TexCoords, nullptr>("TexCoords", "TAffineVectorList");
    }
    {
        using C = TGLTreeBranch;
        auto& c = u.Class<C>();
        c.Method<&CreateBranchOf>("constructor Create(AOwner : TGLTreeBranches; AParent : TGLTreeBranch);");
        c.Destructor("destructor Destroy; override;");
        // Owner, children, parent and matrix describe the place of a branch in the tree. They are
        // read-only, since a script that swapped one link would leave the opposite link pointing
        // at the old branch.
        c.Property<&C::Owner, nullptr>("Owner", "TGLTreeBranches");
        c.Property<&C::Left, nullptr>("Left", "TGLTreeBranch");
        c.Property<&C::Center, nullptr>("Center", "TGLTreeBranch");
        c.Property<&C::Right, nullptr>("Right", "TGLTreeBranch");
        c.Property<&C::Parent, nullptr>("Parent", "TGLTreeBranch");
        c.Property<&C::Matrix, nullptr>("Matrix", "TMatrix");
        c.Property<&C::Lower, nullptr>("Lower", "TIntegerList");
        c.Property<&C::Upper, nullptr>("Upper", "TIntegerList");
    }
    {
        using C = TGLTreeBranches;
        auto& c = u.Class<C>();
        c.Method<&CreateBranchesOf>("constructor Create(AOwner : TGLTree);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&BuildListOf<C>>("procedure BuildList(var rci : TRenderContextInfo);");
        c.Method<&C::Clear>("procedure Clear;");
        c.Property<&C::Owner, nullptr>("Owner", "TGLTree");
        c.Property<&C::SinList, nullptr>("SinList", "TSingleList");
        c.Property<&C::CosList, nullptr>("CosList", "TSingleList");
        c.Property<&C::Vertices, nullptr>("Vertices", "TAffineVectorList");
        c.Property<&C::Normals, nullptr>("Normals", "TAffineVectorList");
        c.Property<&C::TexCoords, nullptr>("TexCoords", "TAffineVectorList");
        c.Property<&C::Count, nullptr>("Count", "Integer");
    }
    {
        using C = TGLTreeBranchNoise;
        auto& c = u.Class<C>();
        // The noise constructor takes no owner and is bound directly; unlike leaves and branches,
        // a noise node has no tree to be tied to.
        c.Constructor<>("constructor Create;");
        c.Destructor("destructor Destroy; override;");
        c.Property<&C::Left, nullptr>("Left", "TGLTreeBranchNoise");
        c.Property<&C::Center, nullptr>("Center", "TGLTreeBranchNoise");
        c.Property<&C::Right, nullptr>("Right", "TGLTreeBranchNoise");
        c.Property<&C::BranchNoise, nullptr>("BranchNoise", "Single");
    }
    {
        using C = TGLTree;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled : TVector; override;");
        c.Method<&BuildListOf<C>>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&C::BuildMesh>("procedure BuildMesh(GLBaseMesh : TGLBaseMesh);");
        c.Method<&C::Clear>("procedure Clear;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
        c.Method<&C::ForceTotalRebuild>("procedure ForceTotalRebuild;");
        // The two vectors are var parameters: the engine writes the lower and upper corner into
        // the script's own variables.
        c.Method<&C::GetExtents>("procedure GetExtents(var min, max : TAffineVector);");
        c.Method<&LoadFromFileOf>("procedure LoadFromFile(aFileName : String);");
        c.Method<&LoadFromStreamOf>("procedure LoadFromStream(aStream : TStream);");
        c.Method<&NotificationOf<C>>(
            "procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
        c.Method<&C::RebuildTree>("procedure RebuildTree;");
        c.Method<&SaveToFileOf>("procedure SaveToFile(aFileName : String);");
        c.Method<&SaveToStreamOf>("procedure SaveToStream(aStream : TStream);");
        c.Method<&C::StructureChanged>("procedure StructureChanged; override;");
        // Leaves, branches and noise are handed out without setters, so a script can work on the
        // parts but cannot put its own objects in their place.
        c.Property<&C::Leaves, nullptr>("Leaves", "TGLTreeLeaves");
        c.Property<&C::Branches, nullptr>("Branches", "TGLTreeBranches");
        c.Property<&C::Noise, nullptr>("Noise", "TGLTreeBranchNoise");
    }
}

void GLTree_impInitialization()
{
    RunBindingUnit("GLTree_imp", RegisterGLTree);
}

void GLTree_impFinalization()
{
    FinishBindingUnit("GLTree_imp");
}

} // namespace vx
