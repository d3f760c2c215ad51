#include "script/bindings/GLROAMPatch_imp.h"

#include "engine/terrain/GLROAMPatch.h"
#include "script/bindings/BindingRegistry.h"

#include <string>

namespace vx {

namespace {

using P = TGLROAMPatch;

// The most nodes a script may ask the store for: far above any terrain's budget, far below what would exhaust
// memory (twenty bytes a node).
constexpr int32_t cMaxScriptROAMTriangles = 1 << 24;

bool IsStoreNode(int32_t index)
{
    return index >= 0 && index < TriangleStoreCount();
}

// The patch's roots must be nodes of the store as it is now: a reset since they were made leaves them pointing
// past its end.
void NeedRoots(const P& patch)
{
    if (!IsStoreNode(patch.RootTriangleA()) || !IsStoreNode(patch.RootTriangleB()))
        throw EInvalidOperation("ROAM patch " + std::to_string(patch.ID()) +
                                " has no tessellation in the triangle store (ResetTessellation first)");
}

// The tile the patch reads must still live and hold small-integer samples of a power-of-two patch size; its row
// table is taken again, as the tile may have changed its samples since it was set.
void NeedSamples(P& patch)
{
    THeightData* tile = patch.HeightData();
    if (tile == nullptr || !IsLiveInstance(tile) || tile->SmallIntRaster() == nullptr)
        throw EInvalidOperation("ROAM patch without small-integer samples");
    const int32_t size = patch.PatchSize();
    patch.SetHeightData(tile);
    const int32_t p = patch.PatchSize();
    if (p < 2 || (p & (p - 1)) != 0)
        throw EInvalidOperation("ROAM patch size " + std::to_string(p) + " is no power of two");
    if (p != size && (patch.VarianceDepthA() != 0 || patch.VarianceDepthB() != 0))
        throw EInvalidOperation("ROAM patch variance was computed for another tile size");
}

void NeedVariance(const P& patch)
{
    if (patch.VarianceDepthA() == 0 || patch.VarianceDepthB() == 0)
        throw EInvalidOperation("ROAM patch without variance (ComputeVariance first)");
}

// Linking roots across an edge touches both patches' nodes.
void NeedLinkedRoots(const P& patch, const P* other)
{
    if (other != nullptr && !patch.HighRes() && !other->HighRes()) {
        NeedRoots(patch);
        NeedRoots(*other);
    }
}

// The patches linked to this one must still live: the engine's links are plain pointers a patch freed by a
// script leaves behind.
void NeedLiveNeighbours(const P& patch)
{
    for (const P* n : {patch.North(), patch.South(), patch.West(), patch.East()})
        if (n != nullptr && !IsLiveInstance(n))
            throw EInvalidOperation("ROAM patch " + std::to_string(patch.ID()) +
                                    " is linked to a freed patch (ResetTessellation first)");
}

bool TesselateOf(TKrellSelf<P> self)
{
    NeedLiveNeighbours(*self);
    NeedSamples(*self);
    NeedVariance(*self);
    NeedRoots(*self);
    return self->Tesselate();
}

void ComputeVarianceOf(TKrellSelf<P> self, int32_t variance)
{
    if (variance <= 0)
        throw EInvalidOperation("ROAM variance must be positive");
    NeedSamples(*self);
    self->ComputeVariance(variance);
}

void ConnectToTheNorthOf(TKrellSelf<P> self, P* northPatch)
{
    NeedLinkedRoots(*self, northPatch);
    self->ConnectToTheNorth(northPatch);
}

void ConnectToTheWestOf(TKrellSelf<P> self, P* westPatch)
{
    NeedLinkedRoots(*self, westPatch);
    self->ConnectToTheWest(westPatch);
}

void FlushAccumOf(TAffineVectorList* vertices, TIntegerList* vertexIndices, TTexPointList* texCoords)
{
    P::FlushAccum(&Referenced(vertices), &Referenced(vertexIndices), &Referenced(texCoords));
}

void RenderAccumOf(TKrellSelf<P> self, TAffineVectorList* vertices, TIntegerList* vertexIndices,
                   TTexPointList* texCoords, int32_t autoFlushVertexCount)
{
    NeedSamples(*self);
    NeedRoots(*self);
    self->RenderAccum(&Referenced(vertices), &Referenced(vertexIndices), &Referenced(texCoords), autoFlushVertexCount);
}

void RenderHighResOf(TKrellSelf<P> self, TAffineVectorList* vertices, TIntegerList* vertexIndices,
                     TTexPointList* texCoords, bool forceROAM)
{
    NeedSamples(*self);
    if (forceROAM)
        NeedVariance(*self);
    self->RenderHighRes(&Referenced(vertices), &Referenced(vertexIndices), &Referenced(texCoords), forceROAM);
}

void SetROAMTrianglesCapacity(int32_t nb)
{
    if (nb > cMaxScriptROAMTriangles)
        throw ERangeError("ROAM triangle capacity " + std::to_string(nb) + " out of range");
    ResetTriangleStore(nb);
}

} // namespace

void RegisterGLROAMPatch(TBindingUnit& u)
{
    u.ArrayType("TCardinalArray", "Cardinal", 0, 268435455);

    // Declared with pointer links; the store keeps indices, and no routine of this unit hands out or takes a node,
    // so a script's record is its own copy and never reaches the store.
    u.Record("TROAMTriangleNode")
        .Field("base", "PROAMTriangleNode")
        .Field("left", "PROAMTriangleNode")
        .Field("right", "PROAMTriangleNode")
        .Field("leftChild", "PROAMTriangleNode")
        .Field("rightChild", "PROAMTriangleNode");
    u.Record("TROAMRenderPoint").Field("X", "Integer").Field("Y", "Integer").Field("idx", "Integer");

    auto& c = u.Class<P>();
    c.Constructor<>("constructor Create;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&TesselateOf>("function Tesselate : Boolean;");
    c.Method<&ComputeVarianceOf>("procedure ComputeVariance(variance : Integer);");
    c.Method<&ConnectToTheNorthOf>("procedure ConnectToTheNorth(northPatch : TGLROAMPatch);");
    c.Method<&ConnectToTheWestOf>("procedure ConnectToTheWest(westPatch : TGLROAMPatch);");
    c.Method<&FlushAccumOf>("class procedure FlushAccum(vertices : TAffineVectorList; vertexIndices : TIntegerList; "
                            "texCoords : TTexPointList);");
    c.Method<&RenderAccumOf>("procedure RenderAccum(vertices : TAffineVectorList; vertexIndices : TIntegerList; "
                             "texCoords : TTexPointList; autoFlushVertexCount : Integer);");
    c.Method<&RenderHighResOf>("procedure RenderHighRes(vertices : TAffineVectorList; vertexIndices : TIntegerList; "
                               "texCoords : TTexPointList; forceROAM : Boolean);");
    c.Method<&P::ResetTessellation>("procedure ResetTessellation;");
    c.Property<&P::HeightData, &P::SetHeightData>("HeightData", "THeightData");
    c.Property<&P::VertexScale, &P::SetVertexScale>("VertexScale", "TAffineVector");
    c.Property<&P::VertexOffset, &P::SetVertexOffset>("VertexOffset", "TAffineVector");
    c.Property<&P::ObserverPosition, &P::SetObserverPosition>("ObserverPosition", "TAffineVector");
    c.Property<&P::TextureScale, &P::SetTextureScale>("TextureScale", "TAffineVector");
    c.Property<&P::TextureOffset, &P::SetTextureOffset>("TextureOffset", "TAffineVector");
    c.Property<&P::HighRes, &P::SetHighRes>("HighRes", "Boolean");
    c.Property<&P::OcclusionSkip, &P::SetOcclusionSkip>("OcclusionSkip", "Integer");
    c.Property<&P::OcclusionCounter, &P::SetOcclusionCounter>("OcclusionCounter", "Integer");
    c.Property<&P::Tag, &P::SetTag>("Tag", "Integer");
    c.Property<&P::LastOcclusionTestPassed, nullptr>("LastOcclusionTestPassed", "Boolean");
    c.Property<&P::ID, nullptr>("ID", "Integer");
    c.Property<&P::TriangleCount, nullptr>("TriangleCount", "Integer");

    u.Routine<&SetROAMTrianglesCapacity>("procedure SetROAMTrianglesCapacity(nb : Integer);");
    u.Routine<&TriangleStoreCapacity>("function GetROAMTrianglesCapacity : Integer;");
}

void GLROAMPatch_impInitialization()
{
    RunBindingUnit("GLROAMPatch_imp", RegisterGLROAMPatch);
}

void GLROAMPatch_impFinalization()
{
    FinishBindingUnit("GLROAMPatch_imp");
}

} // namespace vx
