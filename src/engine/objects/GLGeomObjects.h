// The round and pointed solids: the disc or ring sector, the cone, the cylinder or truncated cone, the thick tube,
// the capsule and the ring torus, the arrow line with cone-shaped heads and the truncated pyramid. Disk, cone,
// cylinder, tube and arrow line are drawn through GLU quadrics, the others vertex by vertex; all are compiled into
// their display lists, and all but the arrow line and the pyramid answer exact ray casts.
#pragma once

#include "engine/objects/GLObjects.h"

#include <cstdint>

namespace vx {

enum TConePart { coSides, coBottom };
using TConeParts = TSet<TConePart>;
VX_ENUM_TYPE(TConePart, "coSides", "coBottom")
VX_SET_TYPE(TConeParts, TConePart)

enum TCylinderPart { cySides, cyBottom, cyTop };
using TCylinderParts = TSet<TCylinderPart>;
VX_ENUM_TYPE(TCylinderPart, "cySides", "cyBottom", "cyTop")
VX_SET_TYPE(TCylinderParts, TCylinderPart)

// Where the origin lies on the axis: in the middle, at the top or at the bottom.
enum TCylinderAlignment { caCenter, caTop, caBottom };
VX_ENUM_TYPE(TCylinderAlignment, "caCenter", "caTop", "caBottom")

enum TAnnulusPart { anInnerSides, anOuterSides, anBottom, anTop };
using TAnnulusParts = TSet<TAnnulusPart>;
VX_ENUM_TYPE(TAnnulusPart, "anInnerSides", "anOuterSides", "anBottom", "anTop")
VX_SET_TYPE(TAnnulusParts, TAnnulusPart)

enum TArrowLinePart { alLine, alTopArrow, alBottomArrow };
using TArrowLineParts = TSet<TArrowLinePart>;
VX_ENUM_TYPE(TArrowLinePart, "alLine", "alTopArrow", "alBottomArrow")
VX_SET_TYPE(TArrowLineParts, TArrowLinePart)

// Whether the heads sit beyond the shaft's ends, half over them or wholly inside its length.
enum TArrowHeadStackingStyle { ahssStacked, ahssCentered, ahssIncluded };
VX_ENUM_TYPE(TArrowHeadStackingStyle, "ahssStacked", "ahssCentered", "ahssIncluded")

enum TPolygonPart { ppTop, ppBottom };
using TPolygonParts = TSet<TPolygonPart>;
VX_ENUM_TYPE(TPolygonPart, "ppTop", "ppBottom")
VX_SET_TYPE(TPolygonParts, TPolygonPart)

enum TFrustrumPart { fpTop, fpBottom, fpFront, fpBack, fpLeft, fpRight };
using TFrustrumParts = TSet<TFrustrumPart>;
VX_ENUM_TYPE(TFrustrumPart, "fpTop", "fpBottom", "fpFront", "fpBack", "fpLeft", "fpRight")
VX_SET_TYPE(TFrustrumParts, TFrustrumPart)

// A disc, ring or ring sector in the local XY plane. Angles are in degrees from +Y towards +X.
class TGLDisk : public TGLQuadricObject {
    VX_CLASS(TGLDisk, TGLQuadricObject)
public:
    explicit TGLDisk(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // The radii, angles, slices and loops, then the quadric settings.
    void Assign(TPersistent* Source) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    // Never hit while SweepAngle is not above 0; the normal is the disc's absolute direction.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    void BuildList(TRenderContextInfo& rci) override;

    float InnerRadius() const { return innerRadius_; }
    void SetInnerRadius(float value);
    int32_t Loops() const { return loops_; }
    void SetLoops(int32_t value);
    float OuterRadius() const { return outerRadius_; }
    void SetOuterRadius(float value);
    int32_t Slices() const { return slices_; }
    void SetSlices(int32_t value);
    float StartAngle() const { return startAngle_; }
    void SetStartAngle(float value);
    float SweepAngle() const { return sweepAngle_; }
    void SetSweepAngle(float value);

private:
    float startAngle_ = 0;
    float sweepAngle_ = 360;
    float outerRadius_ = 0.5f;
    float innerRadius_ = 0;
    int32_t slices_ = 16;
    int32_t loops_ = 2;
};

// The common settings of the solids of revolution along the local Y axis, and their silhouette.
class TGLCylinderBase : public TGLQuadricObject {
    VX_CLASS(TGLCylinderBase, TGLQuadricObject)
public:
    explicit TGLCylinderBase(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // BottomRadius, Slices, Stacks, Loops and Height, then the quadric settings.
    void Assign(TPersistent* Source) override;
    // A straight or tapered tube of at least five segments between the bottom and top radius, closed at both ends.
    TGLSilhouette* GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters) override;
    // The top radius of the silhouette.
    virtual float GetTopRadius();

    float BottomRadius() const { return bottomRadius_; }
    void SetBottomRadius(float value);
    float Height() const { return height_; }
    void SetHeight(float value);
    int32_t Slices() const { return slices_; }
    void SetSlices(int32_t value);
    int32_t Stacks() const { return stacks_; }
    void SetStacks(int32_t value);
    // Values not above 0 are ignored.
    int32_t Loops() const { return loops_; }
    void SetLoops(int32_t value);

private:
    float bottomRadius_ = 0.5f;
    float height_ = 1;
    int32_t slices_ = 16;
    int32_t stacks_ = 4;
    int32_t loops_ = 1;
};

// A cone with its apex at +Height/2 and its base at -Height/2.
class TGLCone : public TGLCylinderBase {
    VX_CLASS(TGLCone, TGLCylinderBase)
public:
    explicit TGLCone(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // Parts, then the cylinder base.
    void Assign(TPersistent* Source) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    // The base first when the ray starts below it; a cone of Height 0 has no side.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    void BuildList(TRenderContextInfo& rci) override;
    float GetTopRadius() override { return 0; }

    TConeParts Parts() const { return parts_; }
    void SetParts(TConeParts value);

private:
    TConeParts parts_{coSides, coBottom};
};

// A cylinder or truncated cone along the local Y axis, placed on the axis by Alignment.
class TGLCylinder : public TGLCylinderBase {
    VX_CLASS(TGLCylinder, TGLCylinderBase)
public:
    explicit TGLCylinder(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // Parts and TopRadius (not Alignment), then the cylinder base.
    void Assign(TPersistent* Source) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    // As a straight cylinder of TopRadius with flat caps.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    void BuildList(TRenderContextInfo& rci) override;
    float GetTopRadius() override { return topRadius_; }
    // Places, turns and stretches the cylinder to run from one absolute point to the other, centred.
    void Align(TGLBaseSceneObject* const startObj, TGLBaseSceneObject* const endObj);
    void Align(const TAffineVector& startPoint, const TAffineVector& endPoint);
    void Align(const TVector& startPoint, const TVector& endPoint);

    float TopRadius() const { return topRadius_; }
    void SetTopRadius(float value);
    TCylinderParts Parts() const { return parts_; }
    void SetParts(TCylinderParts value);
    TCylinderAlignment Alignment() const { return alignment_; }
    void SetAlignment(TCylinderAlignment value);

private:
    float topRadius_ = 0.5f;
    TCylinderParts parts_{cySides, cyBottom, cyTop};
    TCylinderAlignment alignment_ = caCenter;
};

// A cylinder of hemispherical ends along the local Y axis, placed on the axis by Alignment as the cylinder is.
class TGLCapsule : public TGLStageObject {
    VX_CLASS(TGLCapsule, TGLStageObject)
public:
    explicit TGLCapsule(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // Parts and Radius only, then the node's state.
    void Assign(TPersistent* Source) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    // As a straight cylinder of Radius with flat caps at the cylinder's cap heights.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    // Nothing while Slices or Stacks is below 1.
    void BuildList(TRenderContextInfo& rci) override;
    void Align(TGLBaseSceneObject* const startObj, TGLBaseSceneObject* const endObj);
    void Align(const TAffineVector& startPoint, const TAffineVector& endPoint);
    void Align(const TVector& startPoint, const TVector& endPoint);

    float Height() const { return height_; }
    void SetHeight(float value);
    int32_t Slices() const { return slices_; }
    void SetSlices(int32_t value);
    int32_t Stacks() const { return stacks_; }
    void SetStacks(int32_t value);
    float Radius() const { return radius_; }
    void SetRadius(float value);
    TCylinderParts Parts() const { return parts_; }
    void SetParts(TCylinderParts value);
    TCylinderAlignment Alignment() const { return alignment_; }
    void SetAlignment(TCylinderAlignment value);

private:
    float height_ = 1;
    int32_t slices_ = 4;
    int32_t stacks_ = 4;
    float radius_ = 0.5f;
    TCylinderParts parts_{cySides, cyBottom, cyTop};
    TCylinderAlignment alignment_ = caCenter;
};

// A thick tube along the local Y axis between an outer and an inner surface, centred on the origin.
class TGLAnnulus : public TGLCylinderBase {
    VX_CLASS(TGLAnnulus, TGLCylinderBase)
public:
    explicit TGLAnnulus(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // Parts and the four radii, then the cylinder base.
    void Assign(TPersistent* Source) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    // As a straight tube between TopInnerRadius and TopRadius with flat rings at both ends.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    void BuildList(TRenderContextInfo& rci) override;

    float BottomInnerRadius() const { return bottomInnerRadius_; }
    void SetBottomInnerRadius(float value);
    float TopInnerRadius() const { return topInnerRadius_; }
    void SetTopInnerRadius(float value);
    float TopRadius() const { return topRadius_; }
    void SetTopRadius(float value);
    TAnnulusParts Parts() const { return parts_; }
    void SetParts(TAnnulusParts value);

private:
    float bottomInnerRadius_ = 0.3f;
    float topInnerRadius_ = 0.3f;
    float topRadius_ = 0.5f;
    TAnnulusParts parts_{anInnerSides, anOuterSides, anBottom, anTop};
};

// A ring torus about the local Z axis: a tube of MinorRadius around the circle of MajorRadius in the XY plane.
class TGLTorus : public TGLStageObject {
    VX_CLASS(TGLTorus, TGLStageObject)
public:
    explicit TGLTorus(TComponent* AOwner);
    static void Publish(TPublisher& p);

    TVector AxisAlignedDimensionsUnscaled() override;
    // The nearest point of the tube ahead of the start; the normal points away from the tube's core circle and has
    // about the tube's radius as its length.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    void BuildList(TRenderContextInfo& rci) override;

    float MajorRadius() const { return majorRadius_; }
    void SetMajorRadius(float value);
    float MinorRadius() const { return minorRadius_; }
    void SetMinorRadius(float value);
    // Values below 2 are stored as 2.
    uint32_t Rings() const { return rings_; }
    void SetRings(uint32_t value);
    // Values below 3 are stored as 3.
    uint32_t Sides() const { return sides_; }
    void SetSides(uint32_t value);

private:
    uint32_t rings_ = 25;
    uint32_t sides_ = 15;
    float minorRadius_ = 0.1f;
    float majorRadius_ = 0.4f;
};

// A shaft along the local Z axis, centred on the origin, with cone-shaped heads at one or both ends.
class TGLArrowLine : public TGLCylinderBase {
    VX_CLASS(TGLArrowLine, TGLCylinderBase)
public:
    explicit TGLArrowLine(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // Parts, the heads, TopRadius and the stacking style, then the cylinder base.
    void Assign(TPersistent* Source) override;
    void BuildList(TRenderContextInfo& rci) override;

    float TopRadius() const { return topRadius_; }
    void SetTopRadius(float value);
    TArrowHeadStackingStyle HeadStackingStyle() const { return headStackingStyle_; }
    void SetHeadStackingStyle(TArrowHeadStackingStyle value);
    TArrowLineParts Parts() const { return parts_; }
    void SetParts(TArrowLineParts value);
    float TopArrowHeadHeight() const { return topArrowHeadHeight_; }
    void SetTopArrowHeadHeight(float value);
    float TopArrowHeadRadius() const { return topArrowHeadRadius_; }
    void SetTopArrowHeadRadius(float value);
    float BottomArrowHeadHeight() const { return bottomArrowHeadHeight_; }
    void SetBottomArrowHeadHeight(float value);
    float BottomArrowHeadRadius() const { return bottomArrowHeadRadius_; }
    void SetBottomArrowHeadRadius(float value);

private:
    TArrowLineParts parts_{alLine, alTopArrow};
    float topRadius_ = 0.1f;
    float topArrowHeadHeight_ = 0.5f;
    float topArrowHeadRadius_ = 0.2f;
    float bottomArrowHeadHeight_ = 0.5f;
    float bottomArrowHeadRadius_ = 0.2f;
    TArrowHeadStackingStyle headStackingStyle_ = ahssStacked;
};

// A pyramid of rectangular base, centred on the origin, cut off at Height below its apex; the faces are
// selectable and their normals look outward or inward.
class TGLFrustrum : public TGLStageObject {
    VX_CLASS(TGLFrustrum, TGLStageObject)
public:
    explicit TGLFrustrum(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // The four sizes, parts and normal direction, then the node's state.
    void Assign(TPersistent* Source) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    // The own box with the children's, each transformed by its local matrix. Hides the scene object's form: a
    // caller through the base class gets the base's box.
    TAABB AxisAlignedBoundingBoxUnscaled();
    void BuildList(TRenderContextInfo& rci) override;
    // The size of the cut face; 0 for a pyramid, and for an apex height of 0.
    float TopWidth() const;
    float TopDepth() const;

    // Negative values are ignored.
    float ApexHeight() const { return apexHeight_; }
    // Also lowers Height to the new apex height when it is larger.
    void SetApexHeight(float value);
    float BaseDepth() const { return baseDepth_; }
    void SetBaseDepth(float value);
    float BaseWidth() const { return baseWidth_; }
    void SetBaseWidth(float value);
    float Height() const { return height_; }
    // Also raises ApexHeight to the new height when it is smaller.
    void SetHeight(float value);
    TNormalDirection NormalDirection() const { return normalDirection_; }
    void SetNormalDirection(TNormalDirection value);
    TFrustrumParts Parts() const { return parts_; }
    void SetParts(TFrustrumParts value);

protected:
    // "FrustrumSize": ApexHeight, BaseDepth, BaseWidth, Height as four Singles, written when any differs from
    // (1, 1, 1, 0.5).
    void DefineProperties(TFiler* filer) override;

private:
    float apexHeight_ = 1;
    float baseDepth_ = 1;
    float baseWidth_ = 1;
    float height_ = 0.5f;
    TFrustrumParts parts_{fpTop, fpBottom, fpFront, fpBack, fpLeft, fpRight};
    TNormalDirection normalDirection_ = ndOutside;
};

// The nodes as one flat polygon, its top facing along the nodes' normal and its bottom the other way; with a spline
// mode other than lsmLines the outline is the nodes' cubic spline, Division points a span.
class TGLPolygon : public TGLPolygonBase {
    VX_CLASS(TGLPolygon, TGLPolygonBase)
public:
    explicit TGLPolygon(TComponent* AOwner);
    ~TGLPolygon() override;
    static void Publish(TPublisher& p);

    // Parts, then the polygon base.
    void Assign(TPersistent* Source) override;
    // Nothing below three nodes.
    void BuildList(TRenderContextInfo& rci) override;

    TPolygonParts Parts() const { return parts_; }
    void SetParts(TPolygonParts value);

private:
    TPolygonParts parts_{ppTop, ppBottom};
};

} // namespace vx
