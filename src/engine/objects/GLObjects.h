// The simple scene objects: the dummy cube that groups its children, and the wire-cube routine it and the line
// nodes draw with.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/base/GLContext.h"
#include "engine/scene/GLStage.h"

#include <memory>

namespace vx {

// The twelve edges of a cube of side size centred on the origin, unlit in color; dotted and blended when stipple.
// The GL state is the same afterwards.
void CubeWireframeBuildList(TRenderContextInfo& rci, float size, bool stipple, const TColorVector& color);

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

} // namespace vx
