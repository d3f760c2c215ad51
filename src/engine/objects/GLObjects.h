// The simple scene objects: the dummy cube that groups its children, the plane, the sprite that faces the viewer,
// the point cloud, the cube and the sphere, and the wire-cube routine the dummy cube and the line nodes draw with.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/base/GLContext.h"
#include "engine/base/GLCrossPlatform.h"
#include "engine/base/VectorLists.h"
#include "engine/objects/GLNodes.h"
#include "engine/scene/GLStage.h"

#include <cstdint>
#include <memory>

namespace vx {

// The twelve edges of a cube of side size centred on the origin, unlit in color; dotted and blended when stipple.
// The GL state is the same afterwards.
void CubeWireframeBuildList(TRenderContextInfo& rci, float size, bool stipple, const TColorVector& color);

// The unit polyhedra (circumradius 0.3·√3 and 0.5·√(1 + 0.309017²)), each face with its normal; no GL state is
// changed.
void DodecahedronBuildList();
void IcosahedronBuildList();

// An invisible node that groups its children. While designing, or when asked to, it shows as a dotted wire cube; it
// can also compile its whole subtree into one display list that is replayed until the structure changes.
class TGLDummyCube : public TGLCameraInvariantObject {
    VX_CLASS(TGLDummyCube, TGLCameraInvariantObject)
public:
    explicit TGLDummyCube(TComponent* AOwner);
    ~TGLDummyCube() override;
    static void Publish(TPublisher& p);

    // CubeSize, the edge colour and VisibleAtRunTime, then the node's state; Amalgamate stays.
    void Assign(TPersistent* Source) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    // Never hit.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    // The mean of the children's barycentres; the own position without children.
    TVector BarycenterAbsolutePosition() override;
    void BuildList(TRenderContextInfo& rci) override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    // Also drops the amalgamated list.
    void StructureChanged() override;

    float CubeSize() const { return cubeSize_; }
    void SetCubeSize(float value);
    TGLColor* EdgeColor() const { return edgeColor_.get(); }
    void SetEdgeColor(TGLColor* value);
    bool VisibleAtRunTime() const { return visibleAtRunTime_; }
    void SetVisibleAtRunTime(bool value);
    bool Amalgamate() const { return amalgamate_; }
    void SetAmalgamate(bool value);
    // The amalgamated list; no GL name until the first amalgamated frame.
    TGLListHandle* GroupList() const { return groupList_.get(); }

private:
    float cubeSize_ = 1;
    std::unique_ptr<TGLColor> edgeColor_;
    bool visibleAtRunTime_ = false;
    bool amalgamate_ = false;
    std::unique_ptr<TGLListHandle> groupList_;
};

enum TPlaneStyle { psSingleQuad, psTileTexture };
using TPlaneStyles = TSet<TPlaneStyle>;
VX_ENUM_TYPE(TPlaneStyle, "psSingleQuad", "psTileTexture")
VX_SET_TYPE(TPlaneStyles, TPlaneStyle)

// A rectangle in the local XY plane facing +Z, textured once or tiled, drawn as one quad or as strips.
class TGLPlane : public TGLStageObject {
    VX_CLASS(TGLPlane, TGLStageObject)
public:
    explicit TGLPlane(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // Width and Height only, then the node's state.
    void Assign(TPersistent* Source) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    // Hit from either side inside the rectangle.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    TGLSilhouette* GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters) override;
    void BuildList(TRenderContextInfo& rci) override;
    // The rectangle on the screen of the scene's current buffer; empty without one.
    TGLRect ScreenRect();
    // The signed distance of aPoint from the plane, positive on the side it faces.
    float PointDistance(const TVector& aPoint);

    float Width() const { return width_; }
    void SetWidth(float value);
    float Height() const { return height_; }
    void SetHeight(float value);
    float XOffset() const { return xOffset_; }
    void SetXOffset(float value);
    float YOffset() const { return yOffset_; }
    void SetYOffset(float value);
    // Values above 1 are cut to 1.
    float XScope() const { return xScope_; }
    void SetXScope(float value);
    float YScope() const { return yScope_; }
    void SetYScope(float value);
    uint32_t XTiles() const { return xTiles_; }
    void SetXTiles(uint32_t value);
    uint32_t YTiles() const { return yTiles_; }
    void SetYTiles(uint32_t value);
    TPlaneStyles Style() const { return style_; }
    void SetStyle(TPlaneStyles value);
    bool NoZWrite() const { return noZWrite_; }
    void SetNoZWrite(bool value) { noZWrite_ = value; }

private:
    bool StoreXScope() const { return xScope_ != 1; }
    bool StoreYScope() const { return yScope_ != 1; }

    float xOffset_ = 0;
    float yOffset_ = 0;
    float xScope_ = 1;
    float yScope_ = 1;
    float width_ = 1;
    float height_ = 1;
    uint32_t xTiles_ = 1;
    uint32_t yTiles_ = 1;
    TPlaneStyles style_{psSingleQuad, psTileTexture};
    bool noZWrite_ = false;
};

// A rectangle that always faces the viewer, optionally turned about the viewing axis and mirrored.
class TGLSprite : public TGLStageObject {
    VX_CLASS(TGLSprite, TGLStageObject)
public:
    explicit TGLSprite(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // Size, rotation, alpha and NoZWrite (not the mirror flags), then the node's state.
    void Assign(TPersistent* Source) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    void BuildList(TRenderContextInfo& rci) override;
    void SetSize(float width, float height);
    void SetSquareSize(float size);

    float Width() const { return width_; }
    void SetWidth(float value);
    float Height() const { return height_; }
    void SetHeight(float value);
    // Degrees about the viewing axis.
    float Rotation() const { return rotation_; }
    void SetRotation(float value);
    // Clamped to [0, 1].
    float AlphaChannel() const { return alphaChannel_; }
    void SetAlphaChannel(float value);
    bool NoZWrite() const { return noZWrite_; }
    void SetNoZWrite(bool value);
    bool MirrorU() const { return mirrorU_; }
    void SetMirrorU(bool value);
    bool MirrorV() const { return mirrorV_; }
    void SetMirrorV(bool value);

private:
    bool StoreAlphaChannel() const { return alphaChannel_ != 1; }

    float width_ = 1;
    float height_ = 1;
    float rotation_ = 0;
    float alphaChannel_ = 1;
    bool noZWrite_ = false;
    bool mirrorU_ = false;
    bool mirrorV_ = false;
};

// How a point cloud attenuates its point size with distance; applied only when enabled and supported.
class TGLPointParameters : public TGLUpdateAbleObject {
    VX_CLASS(TGLPointParameters, TGLUpdateAbleObject)
public:
    explicit TGLPointParameters(TPersistent* AOwner);
    ~TGLPointParameters() override;
    static void Publish(TPublisher& p);

    // The sizes and the attenuation from other parameters; Enabled stays.
    void Assign(TPersistent* Source) override;
    void Apply();
    // Back to the OpenGL defaults (0, 128, 1, (1, 0, 0)).
    void UnApply();

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // Negative values become 0.
    float MinSize() const { return minSize_; }
    void SetMinSize(float value);
    float MaxSize() const { return maxSize_; }
    void SetMaxSize(float value);
    float FadeTresholdSize() const { return fadeTresholdSize_; }
    void SetFadeTresholdSize(float value);
    TGLCoordinates3* DistanceAttenuation() const { return distanceAttenuation_.get(); }
    void SetDistanceAttenuation(TGLCoordinates3* value);

protected:
    // "PointParams": MinSize, MaxSize, FadeTresholdSize as three Singles, written when any differs from (0, 128, 1).
    void DefineProperties(TFiler* filer) override;

private:
    bool enabled_ = false;
    float minSize_ = 0;
    float maxSize_ = 128;
    float fadeTresholdSize_ = 1;
    std::unique_ptr<TGLCoordinates3> distanceAttenuation_;
};

enum TGLPointStyle { psSquare, psRound, psSmooth, psSmoothAdditive, psSquareAdditive };
VX_ENUM_TYPE(TGLPointStyle, "psSquare", "psRound", "psSmooth", "psSmoothAdditive", "psSquareAdditive")

// A cloud of points of one size and style, in one colour or one colour each.
class TGLPoints : public TGLImmaterialSceneObject {
    VX_CLASS(TGLPoints, TGLImmaterialSceneObject)
public:
    explicit TGLPoints(TComponent* AOwner);
    ~TGLPoints() override;
    static void Publish(TPublisher& p);

    // Size, style, positions and colours, then the node's state.
    void Assign(TPersistent* Source) override;
    void BuildList(TRenderContextInfo& rci) override;

    TAffineVectorList* Positions() const { return positions_.get(); }
    void SetPositions(TAffineVectorList* value);
    TVectorList* Colors() const { return colors_.get(); }
    void SetColors(TVectorList* value);
    float Size() const { return size_; }
    void SetSize(float value);
    TGLPointStyle Style() const { return style_; }
    void SetStyle(TGLPointStyle value);
    bool NoZWrite() const { return noZWrite_; }
    void SetNoZWrite(bool value);
    // Static points are compiled into the display list; others are drawn every frame.
    bool Static() const { return static_; }
    void SetStatic(bool value);
    TGLPointParameters* PointParameters() const { return pointParameters_.get(); }
    void SetPointParameters(TGLPointParameters* value);

private:
    bool StoreSize() const { return size_ != 1; }

    std::unique_ptr<TAffineVectorList> positions_;
    std::unique_ptr<TVectorList> colors_;
    float size_ = 1;
    TGLPointStyle style_ = psSquare;
    std::unique_ptr<TGLPointParameters> pointParameters_;
    bool noZWrite_ = false;
    bool static_ = false;
};

enum TCubePart { cpTop, cpBottom, cpFront, cpBack, cpLeft, cpRight };
using TCubeParts = TSet<TCubePart>;
VX_ENUM_TYPE(TCubePart, "cpTop", "cpBottom", "cpFront", "cpBack", "cpLeft", "cpRight")
VX_SET_TYPE(TCubeParts, TCubePart)

// A box of selectable faces whose normals look outward or inward.
class TGLCube : public TGLStageObject {
    VX_CLASS(TGLCube, TGLStageObject)
public:
    explicit TGLCube(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // The sizes, parts and normal direction, then the node's state.
    void Assign(TPersistent* Source) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    // Entering faces only: a ray starting inside the box hits nothing.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    TGLSilhouette* GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters) override;
    void BuildList(TRenderContextInfo& rci) override;

    float CubeWidth() const { return cubeWidth_; }
    void SetCubeWidth(float value);
    float CubeHeight() const { return cubeHeight_; }
    void SetCubeHeight(float value);
    float CubeDepth() const { return cubeDepth_; }
    void SetCubeDepth(float value);
    TNormalDirection NormalDirection() const { return normalDirection_; }
    void SetNormalDirection(TNormalDirection value);
    TCubeParts Parts() const { return parts_; }
    void SetParts(TCubeParts value);

protected:
    // "CubeSize": CubeWidth, CubeHeight, CubeDepth as three Singles, written when any differs from 1.
    void DefineProperties(TFiler* filer) override;

private:
    float cubeWidth_ = 1;
    float cubeHeight_ = 1;
    float cubeDepth_ = 1;
    TCubeParts parts_{cpTop, cpBottom, cpFront, cpBack, cpLeft, cpRight};
    TNormalDirection normalDirection_ = ndOutside;
};

enum TNormalSmoothing { nsFlat, nsSmooth, nsNone };
VX_ENUM_TYPE(TNormalSmoothing, "nsFlat", "nsSmooth", "nsNone")

// The normal settings of the objects drawn through GLU quadrics, and their set-up of a quadric.
class TGLQuadricObject : public TGLStageObject {
    VX_CLASS(TGLQuadricObject, TGLStageObject)
public:
    explicit TGLQuadricObject(TComponent* AOwner) : TGLStageObject(AOwner) {}
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    // Filled, with the normals and orientation of the settings and texture coordinates.
    void SetupQuadricParams(GLUquadric* quadric);
    void SetNormalQuadricOrientation(GLUquadric* quadric);
    void SetInvertedQuadricOrientation(GLUquadric* quadric);

    TNormalSmoothing Normals() const { return normals_; }
    void SetNormals(TNormalSmoothing value);
    TNormalDirection NormalDirection() const { return normalDirection_; }
    void SetNormalDirection(TNormalDirection value);

private:
    TNormalSmoothing normals_ = nsSmooth;
    TNormalDirection normalDirection_ = ndOutside;
};

// Degrees of latitude and longitude.
using TAngleLimit1 = int8_t;
using TAngleLimit2 = uint16_t;

enum TCapType { ctNone, ctCenter, ctFlat };
VX_ENUM_TYPE(TCapType, "ctNone", "ctCenter", "ctFlat")

// A sphere, or the part of one between two latitudes and two longitudes, optionally capped.
class TGLSphere : public TGLQuadricObject {
    VX_CLASS(TGLSphere, TGLQuadricObject)
public:
    explicit TGLSphere(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // Radius, slices, stacks and the angle limits (not the caps), then the quadric settings.
    void Assign(TPersistent* Source) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    TGLSilhouette* GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters) override;
    void BuildList(TRenderContextInfo& rci) override;

    float Radius() const { return radius_; }
    void SetRadius(float value);
    // Values below 1 become 1.
    int32_t Slices() const { return slices_; }
    void SetSlices(int32_t value);
    int32_t Stacks() const { return stacks_; }
    void SetStacks(int32_t value);
    TAngleLimit1 Top() const { return top_; }
    void SetTop(TAngleLimit1 value);
    TAngleLimit1 Bottom() const { return bottom_; }
    void SetBottom(TAngleLimit1 value);
    // Start above Stop, or Stop below Start, raises the assertion error and keeps the old value.
    TAngleLimit2 Start() const { return start_; }
    void SetStart(TAngleLimit2 value);
    TAngleLimit2 Stop() const { return stop_; }
    void SetStop(TAngleLimit2 value);
    TCapType TopCap() const { return topCap_; }
    void SetTopCap(TCapType value);
    TCapType BottomCap() const { return bottomCap_; }
    void SetBottomCap(TCapType value);

private:
    float radius_ = 0.5f;
    int32_t slices_ = 16;
    int32_t stacks_ = 16;
    TAngleLimit1 top_ = 90;
    TAngleLimit1 bottom_ = -90;
    TAngleLimit2 start_ = 0;
    TAngleLimit2 stop_ = 360;
    TCapType topCap_ = ctNone;
    TCapType bottomCap_ = ctNone;
};

// The base of objects drawn with lines: their colour, stipple pattern, width and antialiasing.
class TGLLineBase : public TGLImmaterialSceneObject {
    VX_CLASS(TGLLineBase, TGLImmaterialSceneObject)
public:
    explicit TGLLineBase(TComponent* AOwner);
    ~TGLLineBase() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;

    TGLColor* LineColor() const { return lineColor_.get(); }
    void SetLineColor(TGLColor* value);
    uint16_t LinePattern() const { return linePattern_; }
    void SetLinePattern(uint16_t value);
    float LineWidth() const { return lineWidth_; }
    void SetLineWidth(float value);
    bool AntiAliased() const { return antiAliased_; }
    void SetAntiAliased(bool value);

protected:
    // Pushes the line, colour and enable state and sets the object's line style; RestoreLineStyle pops it.
    void SetupLineStyle();
    void RestoreLineStyle();

private:
    bool StoreLineWidth() const { return lineWidth_ != 1; }

    std::unique_ptr<TGLColor> lineColor_;
    uint16_t linePattern_ = 0xFFFF;
    float lineWidth_ = 1;
    bool antiAliased_ = false;
};

// A node of lines, with a colour of its own.
class TGLLinesNode : public TGLNode {
    VX_CLASS(TGLLinesNode, TGLNode)
public:
    // Coloured as the owning lines' NodeColor; blue when the list has no such owner.
    explicit TGLLinesNode(TCollection* ACollection);
    ~TGLLinesNode() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    TGLColor* Color() const { return color_.get(); }
    void SetColor(TGLColor* value);

private:
    // Stored only when it differs from the owning lines' NodeColor.
    bool StoreColor() const;
    void OnColorChanged(TObject* Sender);

    std::unique_ptr<TGLColor> color_;
};

// The nodes of lines: each change rebuilds the owning object.
class TGLLinesNodes : public TGLNodes {
    VX_CLASS(TGLLinesNodes, TGLNodes)
public:
    explicit TGLLinesNodes(TPersistent* AOwner) : TGLNodes(AOwner, TGLLinesNode::StaticClass()) {}
    void NotifyChange() override;

protected:
    // For node lists of other items that rebuild their owner as line nodes do.
    TGLLinesNodes(TPersistent* AOwner, TClass AItemClass) : TGLNodes(AOwner, AItemClass) {}
    TGLNodes* NewOfSameClass(TPersistent* AOwner) const override { return new TGLLinesNodes(AOwner); }
};

enum TLineNodesAspect { lnaInvisible, lnaAxes, lnaCube, lnaDodecahedron };
VX_ENUM_TYPE(TLineNodesAspect, "lnaInvisible", "lnaAxes", "lnaCube", "lnaDodecahedron")

// Lines with a list of coloured nodes, each shown by a marker.
class TGLNodedLines : public TGLLineBase {
    VX_CLASS(TGLNodedLines, TGLLineBase)
public:
    explicit TGLNodedLines(TComponent* AOwner);
    ~TGLNodedLines() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    // The largest absolute value of each coordinate over the nodes.
    TVector AxisAlignedDimensionsUnscaled() override;
    // At the origin for nil coordinates.
    void AddNode(const TGLCoordinates* coords);
    void AddNode(float X, float Y, float Z);
    void AddNode(const TVector& value);
    void AddNode(const TAffineVector& value);

    TGLLinesNodes* Nodes() const { return nodes_.get(); }
    void SetNodes(TGLLinesNodes* value);
    TLineNodesAspect NodesAspect() const { return nodesAspect_; }
    void SetNodesAspect(TLineNodesAspect value);
    // Nodes still of the old colour take the new one.
    TGLColor* NodeColor() const { return nodeColor_.get(); }
    void SetNodeColor(TGLColor* value);
    // Values not above 0 become 1.
    float NodeSize() const { return nodeSize_; }
    void SetNodeSize(float value);

protected:
    // The marker of one node at (X, Y, Z).
    void DrawNode(TRenderContextInfo& rci, float X, float Y, float Z, TGLColor* Color);

private:
    bool StoreNodeSize() const { return nodeSize_ != 1; }
    void OnNodeColorChanged(TObject* Sender);

    std::unique_ptr<TGLLinesNodes> nodes_;
    TLineNodesAspect nodesAspect_ = lnaAxes;
    std::unique_ptr<TGLColor> nodeColor_;
    float nodeSize_ = 1;
    TVector oldNodeColor_{0, 0, 1, 1};
};

enum TLineSplineMode { lsmLines, lsmCubicSpline, lsmBezierSpline, lsmNURBSCurve, lsmSegments, lsmLoop };
VX_ENUM_TYPE(TLineSplineMode, "lsmLines", "lsmCubicSpline", "lsmBezierSpline", "lsmNURBSCurve", "lsmSegments",
             "lsmLoop")
enum TLinesOption { loUseNodeColorForLines };
using TLinesOptions = TSet<TLinesOption>;
VX_ENUM_TYPE(TLinesOption, "loUseNodeColorForLines")
VX_SET_TYPE(TLinesOptions, TLinesOption)

// The polyline or curve through the nodes: straight, cubic spline, Bézier evaluator, NURBS, segments or a loop.
class TGLLines : public TGLNodedLines {
    VX_CLASS(TGLLines, TGLNodedLines)
public:
    explicit TGLLines(TComponent* AOwner);
    ~TGLLines() override;
    static void Publish(TPublisher& p);

    // Division, spline mode and options (not the NURBS data), then the noded lines.
    void Assign(TPersistent* Source) override;
    // Nothing below two nodes.
    void BuildList(TRenderContextInfo& rci) override;

    // Values below 1 become 1.
    int32_t Division() const { return division_; }
    void SetDivision(int32_t value);
    TLineSplineMode SplineMode() const { return splineMode_; }
    void SetSplineMode(TLineSplineMode value);
    TLinesOptions Options() const { return options_; }
    void SetOptions(TLinesOptions value);
    TSingleList* NURBSKnots() const { return nurbsKnots_.get(); }
    int32_t NURBSOrder() const { return nurbsOrder_; }
    void SetNURBSOrder(int32_t value);
    float NURBSTolerance() const { return nurbsTolerance_; }
    void SetNURBSTolerance(float value);

private:
    int32_t division_ = 10;
    TLineSplineMode splineMode_ = lsmLines;
    TLinesOptions options_;
    std::unique_ptr<TSingleList> nurbsKnots_;
    int32_t nurbsOrder_ = 0;
    float nurbsTolerance_ = 50;
};

// The base of the scene objects built from one node list with an optional spline subdivision: the polygon, the
// revolution solid and the pipe. A change of the nodes rebuilds the object.
class TGLPolygonBase : public TGLStageObject {
    VX_CLASS(TGLPolygonBase, TGLStageObject)
public:
    // Makes the object's node list; the owner is the object.
    using TNodesFactory = TGLNodes* (*)(TPersistent* AOwner);

    explicit TGLPolygonBase(TComponent* AOwner);
    ~TGLPolygonBase() override;
    static void Publish(TPublisher& p);

    // The nodes, Division and SplineMode through their setters, then the node's state.
    void Assign(TPersistent* Source) override;
    // A change of the node list rebuilds the object.
    void NotifyChange(TObject* Sender) override;
    // A node at the coordinates (at the origin for nil), then a rebuild.
    void AddNode(const TGLCoordinates* coords);
    void AddNode(float X, float Y, float Z);
    void AddNode(const TVector& value);
    void AddNode(const TAffineVector& value);

    TGLNodes* Nodes() const { return nodes_.get(); }
    void SetNodes(TGLNodes* value);
    // Values below 1 become 1.
    int32_t Division() const { return division_; }
    void SetDivision(int32_t value);
    TLineSplineMode SplineMode() const { return splineMode_; }
    void SetSplineMode(TLineSplineMode value);

protected:
    // For subclasses whose nodes are of another list class: they own such a list from their first moment.
    TGLPolygonBase(TComponent* AOwner, TNodesFactory createNodes);

private:
    std::unique_ptr<TGLNodes> nodes_;
    int32_t division_ = 10;
    TLineSplineMode splineMode_ = lsmLines;
};

} // namespace vx
