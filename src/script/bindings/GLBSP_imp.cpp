#include "script/bindings/GLBSP_imp.h"

#include "engine/formats/GLBSP.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"
#include "script/core/KrellArrays.h"

#include <span>

namespace vx {

namespace {

// The table's bytes from a script: a script array of bytes, whole, or memory the engine handed out, as far as a
// table of nbClusters needs; the visibility table then checks that they are enough.
void SetDataOf(TKrellSelf<TBSPClusterVisibility> self, TObject* source, int32_t nbClusters)
{
    std::span<const uint8_t> bytes;
    if (source != nullptr && IsLiveInstance(source))
        if (auto* array = dynamic_cast<TKrellArray*>(source); array != nullptr && array->HasTypedElements()) {
            if (array->ElemTypeId != typeBYTE)
                throw EInvalidPointer();
            if (array->ElementCount > 0)
                bytes = {static_cast<const uint8_t*>(array->ElementPtr(0)), static_cast<size_t>(array->ElementCount)};
            self->SetData(bytes, nbClusters);
            return;
        }
    if (source != nullptr && nbClusters > 0) {
        const int64_t needed = int64_t{nbClusters} * TBSPClusterVisibility::RowBytes(nbClusters);
        bytes = {static_cast<const uint8_t*>(CheckBoundMemory(source, static_cast<size_t>(needed))),
                 static_cast<size_t>(needed)};
    }
    self->SetData(bytes, nbClusters);
}

void MeshBuildListOf(TKrellSelf<TBSPMeshObject> self, TRenderContextInfo& mrci)
{
    TScriptRenderCall call(mrci);
    self->BuildList(call.Rci());
}

// The tree walks and the culling test read and fill the walk record, whose pointers (the frame's render record and
// the list collected into) steer the engine as a render record's do. The engine makes that record inside a mesh
// object's BuildList for its own walk and hands it to no script, and scripts have no type for it: whatever a script
// passes in its place is not the engine's, and is refused as a forged render record is.
[[noreturn]] void RefuseWalkRecord()
{
    throw EInvalidOperation("Invalid render context");
}

void CollectOf(TKrellSelf<TFGBSPNode>, TObject*&)
{
    RefuseWalkRecord();
}

void IsCulledOf(TKrellSelf<TFGBSPNode>, TObject*, bool&, bool&)
{
    RefuseWalkRecord();
}

TBSPMeshObject* CreateOwnedMeshOf(TKrellCreation creation, TMeshObjectList* aOwner)
{
    if (TBSPMeshObject* self = InheritedCreateSelf<TBSPMeshObject>(creation))
        return self;
    RefuseOtherClass<TBSPMeshObject>(creation);
    return TBSPMeshObject::CreateOwned(aOwner);
}

TFGBSPNode* CreateOwnedNodeOf(TKrellCreation creation, TFaceGroups* aOwner)
{
    if (TFGBSPNode* self = InheritedCreateSelf<TFGBSPNode>(creation))
        return self;
    RefuseOtherClass<TFGBSPNode>(creation);
    return TFGBSPNode::CreateOwned(aOwner);
}

} // namespace

void RegisterGLBSP(TBindingUnit& u)
{
    u.RttiType<TBSPRenderSort>();

    u.Record<TBSPCullingSphere>("TBSPCullingSphere")
        .Field("position", "TVector", &TBSPCullingSphere::position)
        .Field("radius", "Single", &TBSPCullingSphere::radius);
    {
        using C = TBSPClusterVisibility;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&SetDataOf>("procedure SetData(source : PByte; nbClusters : Integer);");
        c.Property<&C::Count, &C::SetCount>("Count", "Integer");
        c.IndexedProperty<&C::Visibility, &C::SetVisibility>(
            "Property Visibility[src, dst : Integer]:Boolean; Default;");
    }
    {
        using C = TBSPMeshObject;
        auto& c = u.Class<C>();
        c.Method<&CreateOwnedMeshOf>("constructor CreateOwned(AOwner : TMeshObjectList);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AverageDepth>("function AverageDepth : Single;");
        c.Method<&C::FindNodeByPoint>("function FindNodeByPoint(const aPoint : TVector) : TFGBSPNode;");
        c.Method<&MeshBuildListOf>("procedure BuildList(var mrci : TRenderContextInfo); override;");
        c.Method<&C::CleanupUnusedNodes>("procedure CleanupUnusedNodes;");
        c.Property<&C::RenderSort, &C::SetRenderSort>("RenderSort", "TBSPRenderSort");
        c.Property<&C::ClusterVisibility, nullptr>("ClusterVisibility", "TBSPClusterVisibility");
        c.Property<&C::UseClusterVisibility, &C::SetUseClusterVisibility>("UseClusterVisibility", "Boolean");
    }
    {
        using C = TFGBSPNode;
        auto& c = u.Class<C>();
        c.Method<&CreateOwnedNodeOf>("constructor CreateOwned(AOwner : TFaceGroups); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FindSplitPlane>(
            "function FindSplitPlane(triangleSplitCost : Single = 1; triangleImbalanceCost : Single = 0.5) : "
            "THmgPlane;");
        c.Method<&CollectOf>("procedure CollectBackToFront(var bsprci : TBSPRenderContextInfo);");
        c.Method<&CollectOf>("procedure CollectFrontToBack(var bsprci : TBSPRenderContextInfo);");
        c.Method<&CollectOf>("procedure CollectNoSort(var bsprci : TBSPRenderContextInfo);");
        c.Method<&C::EvaluateSplitPlane>(
            "procedure EvaluateSplitPlane(const splitPlane : THmgPlane; var nbTriangleSplit : Integer; var "
            "nbPositiveTriangles : Integer; var nbNegativeTriangles : Integer);");
        c.Method<&C::FixTJunctions>("procedure FixTJunctions(tJunctionsCandidates : TIntegerList);");
        c.Method<&IsCulledOf>(
            "procedure IsCulled(const bsprci : TBSPRenderContextInfo; var positive, negative : Boolean);");
        c.Method<&C::PerformSplit>(
            "procedure PerformSplit(const splitPlane : THmgPlane; const maxTrianglesPerLeaf : Integer = MaxInt);");
        c.Property<&C::SplitPlane, &C::SetSplitPlane>("SplitPlane", "THmgPlane");
        c.Property<&C::PositiveSubNodeIndex, &C::SetPositiveSubNodeIndex>("PositiveSubNodeIndex", "Integer");
        c.Property<&C::NegativeSubNodeIndex, &C::SetNegativeSubNodeIndex>("NegativeSubNodeIndex", "Integer");
        c.Property<&C::Cluster, &C::SetCluster>("Cluster", "Integer");
    }
}

void GLBSP_impInitialization()
{
    RunBindingUnit("GLBSP_imp", RegisterGLBSP);
}

void GLBSP_impFinalization()
{
    FinishBindingUnit("GLBSP_imp");
}

} // namespace vx
