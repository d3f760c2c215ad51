// Solids made from a profile: the revolution solid sweeps its node profile around the local Y axis (optionally as a
// helix), the extrusion solid pushes the outline of its contours along +Z, and the pipe draws a tube of rings along
// its nodes, each node with its own radius factor and colour. All are drawn vertex by vertex into their display
// lists.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/objects/GLMultiPolygon.h"
#include "engine/objects/GLObjects.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

enum TRevolutionSolidPart { rspOutside, rspInside, rspStartPolygon, rspStopPolygon };
using TRevolutionSolidParts = TSet<TRevolutionSolidPart>;
VX_ENUM_TYPE(TRevolutionSolidPart, "rspOutside", "rspInside", "rspStartPolygon", "rspStopPolygon")
VX_SET_TYPE(TRevolutionSolidParts, TRevolutionSolidPart)

enum TExtrusionSolidPart { espOutside, espInside, espStartPolygon, espStopPolygon };
using TExtrusionSolidParts = TSet<TExtrusionSolidPart>;
VX_ENUM_TYPE(TExtrusionSolidPart, "espOutside", "espInside", "espStartPolygon", "espStopPolygon")
VX_SET_TYPE(TExtrusionSolidParts, TExtrusionSolidPart)

enum TPipePart { ppOutside, ppInside, ppStartDisk, ppStopDisk };
using TPipeParts = TSet<TPipePart>;
VX_ENUM_TYPE(TPipePart, "ppOutside", "ppInside", "ppStartDisk", "ppStopDisk")
VX_SET_TYPE(TPipeParts, TPipePart)

// Which material colour the nodes' colours drive through colour-material tracking.
enum TPipeNodesColorMode { pncmNone, pncmEmission, pncmAmbient, pncmDiffuse, pncmAmbientAndDiffuse };
VX_ENUM_TYPE(TPipeNodesColorMode, "pncmNone", "pncmEmission", "pncmAmbient", "pncmDiffuse", "pncmAmbientAndDiffuse")

// The nodes' profile (X as the radius, Y as the height) swept from StartAngle to StopAngle (degrees) around the
// local Y axis, rising by YOffsetPerTurn a turn; the two ends can be closed by the profile as a flat polygon.
class TGLRevolutionSolid : public TGLPolygonBase {
    VX_CLASS(TGLRevolutionSolid, TGLPolygonBase)
public:
    explicit TGLRevolutionSolid(TComponent* AOwner);
    ~TGLRevolutionSolid() override;
    static void Publish(TPublisher& p);

    // The angles, Slices, Normals, YOffsetPerTurn, TriangleCount, NormalDirection and Parts, then the polygon base.
    void Assign(TPersistent* Source) override;
    // (R, Ymax, R): the largest distance of a node from the axis and the largest |Y|.
    TVector AxisAlignedDimensionsUnscaled() override;
    // Nothing below two nodes or while StopAngle is not above StartAngle.
    void BuildList(TRenderContextInfo& rci) override;
    // Also drops the cached dimensions.
    void StructureChanged() override;

    TRevolutionSolidParts Parts() const { return parts_; }
    void SetParts(TRevolutionSolidParts value);
    // Raises StopAngle to a larger start.
    float StartAngle() const { return startAngle_; }
    void SetStartAngle(float value);
    // Lowers StartAngle to a smaller stop.
    float StopAngle() const { return stopAngle_; }
    void SetStopAngle(float value);
    float YOffsetPerTurn() const { return yOffsetPerTurn_; }
    void SetYOffsetPerTurn(float value);
    // Values not above 0 are ignored.
    int32_t Slices() const { return slices_; }
    void SetSlices(int32_t value);
    TNormalSmoothing Normals() const { return normals_; }
    void SetNormals(TNormalSmoothing value);
    TNormalDirection NormalDirection() const { return normalDirection_; }
    void SetNormalDirection(TNormalDirection value);
    // Of the last build.
    int32_t TriangleCount() const { return triangleCount_; }

private:
    bool StoreStopAngle() const { return stopAngle_ != 360; }

    TRevolutionSolidParts parts_{rspOutside};
    float startAngle_ = 0;
    float stopAngle_ = 360;
    float yOffsetPerTurn_ = 0;
    int32_t slices_ = 16;
    TNormalSmoothing normals_ = nsFlat;
    TNormalDirection normalDirection_ = ndOutside;
    int32_t triangleCount_ = 0;
    // x below 0: not computed.
    TAffineVector dimensions_{-1, 0, 0};
};

// The outline of the contours pushed Height along +Z in Stacks steps, with its sides and the two flat ends.
class TGLExtrusionSolid : public TMultiPolygonBase {
    VX_CLASS(TGLExtrusionSolid, TMultiPolygonBase)
public:
    explicit TGLExtrusionSolid(TComponent* AOwner);
    ~TGLExtrusionSolid() override;
    static void Publish(TPublisher& p);

    // Stacks, Normals, NormalDirection and Parts (not Height or MinSmoothAngle), then the base.
    void Assign(TPersistent* Source) override;
    // The contours' extent, in Z reaching Height beyond it.
    TVector AxisAlignedDimensionsUnscaled() override;
    // Nothing while the outline is empty; no sides while Height is 0.
    void BuildList(TRenderContextInfo& rci) override;
    // Also drops the cached dimensions.
    void StructureChanged() override;

    TExtrusionSolidParts Parts() const { return parts_; }
    void SetParts(TExtrusionSolidParts value);
    float Height() const { return height_; }
    void SetHeight(float value);
    // Values not above 0 are ignored.
    int32_t Stacks() const { return stacks_; }
    void SetStacks(int32_t value);
    TNormalSmoothing Normals() const { return normals_; }
    void SetNormals(TNormalSmoothing value);
    TNormalDirection NormalDirection() const { return normalDirection_; }
    void SetNormalDirection(TNormalDirection value);
    // Degrees: edges meeting at a smaller angle share their normal under nsSmooth. Rebuilds nothing.
    float MinSmoothAngle() const { return minSmoothAngle_; }
    void SetMinSmoothAngle(float value);
    // Of the last build: two a stack for each edge of each side drawn, and points - 2 for each outline polygon of
    // each end drawn.
    int32_t TriangleCount() const { return triangleCount_; }

protected:
    // Also drops the cached dimensions, outline or not.
    void ContoursChanged(TObject* Sender) override;

private:
    TExtrusionSolidParts parts_{espOutside};
    float height_ = 1;
    int32_t stacks_ = 1;
    TNormalSmoothing normals_ = nsFlat;
    TNormalDirection normalDirection_ = ndOutside;
    float minSmoothAngle_ = 5;
    float minSmoothAngleCosine_ = 0;
    int32_t triangleCount_ = 0;
    // x below 0: not computed.
    TAffineVector dimensions_{-1, 0, 0};
};

// A node of a pipe: the ring there is RadiusFactor times the pipe's radius, and its colour can drive the material.
class TGLPipeNode : public TGLNode {
    VX_CLASS(TGLPipeNode, TGLNode)
public:
    explicit TGLPipeNode(TCollection* ACollection);
    ~TGLPipeNode() override;
    static void Publish(TPublisher& p);

    // RadiusFactor (not the colour), then the node's coordinates.
    void Assign(TPersistent* Source) override;
    // The coordinates and " / rf = " with three decimals.
    std::string GetDisplayName() const override;

    float RadiusFactor() const { return radiusFactor_; }
    void SetRadiusFactor(float value);
    TGLColor* Color() const { return color_.get(); }
    void SetColor(TGLColor* value);

private:
    bool StoreRadiusFactor() const { return radiusFactor_ != 1; }
    void OnColorChanged(TObject* Sender);

    float radiusFactor_ = 1;
    std::unique_ptr<TGLColor> color_;
};

class TGLPipeNodes : public TGLLinesNodes {
    VX_CLASS(TGLPipeNodes, TGLLinesNodes)
public:
    explicit TGLPipeNodes(TComponent* AOwner) : TGLLinesNodes(AOwner, TGLPipeNode::StaticClass()) {}

    TGLPipeNode* Add() { return static_cast<TGLPipeNode*>(TCollection::Add()); }
    TGLPipeNode* FindItemID(int ID) const { return static_cast<TGLPipeNode*>(TCollection::FindItemID(ID)); }
    TGLPipeNode* Items(int index) const { return static_cast<TGLPipeNode*>(TCollection::Items(index)); }
    void SetItems(int index, TGLPipeNode* value) { Items(index)->Assign(value); }

protected:
    TGLNodes* NewOfSameClass(TPersistent* AOwner) const override;
};

// A tube of Slices sides around the nodes (or the cubic spline through them), closed by disks when asked.
class TGLPipe : public TGLPolygonBase {
    VX_CLASS(TGLPipe, TGLPolygonBase)
public:
    explicit TGLPipe(TComponent* AOwner);
    ~TGLPipe() override;
    static void Publish(TPublisher& p);

    // Slices, Parts, Radius and NodesColorMode, then the polygon base.
    void Assign(TPersistent* Source) override;
    // Nothing without nodes.
    void BuildList(TRenderContextInfo& rci) override;

    TGLPipeNodes* PipeNodes() const { return static_cast<TGLPipeNodes*>(Nodes()); }
    TPipeParts Parts() const { return parts_; }
    void SetParts(TPipeParts value);
    // Values not above 0 are ignored.
    int32_t Slices() const { return slices_; }
    void SetSlices(int32_t value);
    float Radius() const { return radius_; }
    void SetRadius(float value);
    TPipeNodesColorMode NodesColorMode() const { return nodesColorMode_; }
    void SetNodesColorMode(TPipeNodesColorMode value);
    // Of the last build.
    int32_t TriangleCount() const { return triangleCount_; }

private:
    TPipeParts parts_{ppOutside};
    int32_t slices_ = 16;
    float radius_ = 1;
    TPipeNodesColorMode nodesColorMode_ = pncmNone;
    int32_t triangleCount_ = 0;
};

} // namespace vx
