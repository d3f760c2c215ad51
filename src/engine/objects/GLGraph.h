// The plotting objects: a surface z = f(x, y) sampled on a regular grid with a colour and texture point per sample,
// and a lattice of lines, both sampled along their axes by sampling scales.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/VectorTypes.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"

#include <functional>
#include <memory>

namespace vx {

// The colour and texture point that the height callbacks fill, as records scripts know them.
template <> inline const TTypeInfo* TypeInfoFor<TVector4f>()
{
    static const TTypeInfo* info = MakeRecordTypeInfo("TVector4f", sizeof(TVector4f));
    return info;
}
VX_RECORD_TYPE(TTexPoint)

// One axis of sampling: the range Min … Max walked in steps of Step from a base that Origin falls on.
class TGLSamplingScale : public TGLUpdateAbleObject {
    VX_CLASS(TGLSamplingScale, TGLUpdateAbleObject)
public:
    explicit TGLSamplingScale(TPersistent* AOwner);
    ~TGLSamplingScale() override;
    static void Publish(TPublisher& p);

    // The four values of another scale, then one notification.
    void Assign(TPersistent* Source) override;

    // Max differs from Min.
    bool IsValid() const;
    // (Max − Min) / Step + 0.5, rounded.
    int32_t MaxStepCount() const;
    // The first sample: the point of Origin + k × Step at or just above Min.
    float StepBase() const;
    // The walk of the axis: from base by step up to max (a millionth of the steps beyond Max, so that the last
    // sample survives rounding); a disabled axis gives Origin alone.
    void SetBaseStepMaxToVars(float& base, float& step, float& max, bool samplingEnabled = true) const;

    float Min() const { return min_; }
    // Pulls Max up with it.
    void SetMin(float value);
    float Max() const { return max_; }
    // Pulls Min down with it.
    void SetMax(float value);
    float Origin() const { return origin_; }
    void SetOrigin(float value);
    float Step() const { return step_; }
    // Values not above 0 become 1.
    void SetStep(float value);

private:
    float min_ = 0;
    float max_ = 0;
    float origin_ = 0;
    float step_ = 0.1f;
};

enum THeightFieldOption { hfoTextureCoordinates, hfoTwoSided };
using THeightFieldOptions = TSet<THeightFieldOption>;
VX_ENUM_TYPE(THeightFieldOption, "hfoTextureCoordinates", "hfoTwoSided")
VX_SET_TYPE(THeightFieldOptions, THeightFieldOption)

enum THeightFieldColorMode { hfcmNone, hfcmEmission, hfcmAmbient, hfcmDiffuse, hfcmAmbientAndDiffuse };
VX_ENUM_TYPE(THeightFieldColorMode, "hfcmNone", "hfcmEmission", "hfcmAmbient", "hfcmDiffuse", "hfcmAmbientAndDiffuse")

VX_EVENT_TYPE(THeightFieldGetHeightEvent,
              void(const float x, const float y, float& z, TVector4f& color, TTexPoint& texPoint))
VX_EVENT_TYPE(THeightFieldGetHeight2Event,
              void(TObject* Sender, const float x, const float y, float& z, TVector4f& color, TTexPoint& texPoint))

// One sample of a height field's row. The colour's four components go to OpenGL as they stand.
struct THeightFieldSample {
    TVector4f color;
    float z;
    TTexPoint texPoint;
    TAffineVector normal;
};

// A surface z = f(x, y) over the X and Y scales, drawn as triangle strips between successive rows of samples, with
// normals from the neighbouring heights and, as the options ask, the samples' colours and texture points.
class TGLHeightField : public TGLStageObject {
    VX_CLASS(TGLHeightField, TGLStageObject)
public:
    explicit TGLHeightField(TComponent* AOwner);
    ~TGLHeightField() override;
    static void Publish(TPublisher& p);

    // The scales, OnGetHeight (not OnGetHeight2), Options and ColorMode of another height field.
    void Assign(TPersistent* Source) override;
    // A scale's change changes the surface.
    void NotifyChange(TObject* Sender) override;
    // Nothing unless both scales are valid.
    void BuildList(TRenderContextInfo& rci) override;

    TGLSamplingScale* XSamplingScale() const { return xSamplingScale_.get(); }
    void SetXSamplingScale(TGLSamplingScale* value);
    TGLSamplingScale* YSamplingScale() const { return ySamplingScale_.get(); }
    void SetYSamplingScale(TGLSamplingScale* value);
    THeightFieldColorMode ColorMode() const { return colorMode_; }
    void SetColorMode(THeightFieldColorMode value);
    THeightFieldOptions Options() const { return options_; }
    void SetOptions(THeightFieldOptions value);
    THeightFieldGetHeightEvent OnGetHeight() const { return onGetHeight_; }
    void SetOnGetHeight(THeightFieldGetHeightEvent value);
    THeightFieldGetHeight2Event OnGetHeight2() const { return onGetHeight2_; }
    void SetOnGetHeight2(THeightFieldGetHeight2Event value);
    // The triangles of the last build.
    int32_t TriangleCount() const { return triangleCount_; }

protected:
    // Fills a sample at (x, y) whose texture point is preset to (x, y).
    using TSampler = std::function<void(float x, float y, THeightFieldSample& sample)>;
    // The surface from sampler: columns while x < X.Max when strictColumns, else while x ≤ X.Max; rows while
    // y ≤ Y.Max. With resetSamples each sample's height and colour start at 0.
    void BuildSurface(TRenderContextInfo& rci, const TSampler& sampler, bool strictColumns, bool resetSamples);
    // Not designing: the events apply.
    bool EventsApply() const;

private:
    std::unique_ptr<TGLSamplingScale> xSamplingScale_;
    std::unique_ptr<TGLSamplingScale> ySamplingScale_;
    THeightFieldOptions options_{hfoTwoSided};
    THeightFieldColorMode colorMode_ = hfcmNone;
    THeightFieldGetHeightEvent onGetHeight_;
    THeightFieldGetHeight2Event onGetHeight2_;
    int32_t triangleCount_ = 0;
};

enum TXYZGridPart { gpX, gpY, gpZ };
using TXYZGridParts = TSet<TXYZGridPart>;
VX_ENUM_TYPE(TXYZGridPart, "gpX", "gpY", "gpZ")
VX_SET_TYPE(TXYZGridParts, TXYZGridPart)

enum TXYZGridLinesStyle { glsLine, glsSegments };
VX_ENUM_TYPE(TXYZGridLinesStyle, "glsLine", "glsSegments")

// A lattice of lines along the enabled axes, one through every sample of the other two axes' ranges.
class TGLXYZGrid : public TGLLineBase {
    VX_CLASS(TGLXYZGrid, TGLLineBase)
public:
    explicit TGLXYZGrid(TComponent* AOwner);
    ~TGLXYZGrid() override;
    static void Publish(TPublisher& p);

    // The three scales, Parts and LinesStyle of another grid, then the line settings.
    void Assign(TPersistent* Source) override;
    // A scale's change changes the lattice.
    void NotifyChange(TObject* Sender) override;
    void BuildList(TRenderContextInfo& rci) override;

    TGLSamplingScale* XSamplingScale() const { return xSamplingScale_.get(); }
    void SetXSamplingScale(TGLSamplingScale* value);
    TGLSamplingScale* YSamplingScale() const { return ySamplingScale_.get(); }
    void SetYSamplingScale(TGLSamplingScale* value);
    TGLSamplingScale* ZSamplingScale() const { return zSamplingScale_.get(); }
    void SetZSamplingScale(TGLSamplingScale* value);
    TXYZGridParts Parts() const { return parts_; }
    void SetParts(TXYZGridParts value);
    TXYZGridLinesStyle LinesStyle() const { return linesStyle_; }
    void SetLinesStyle(TXYZGridLinesStyle value);
    // Write-only: sets AntiAliased.
    void SetLinesSmoothing(bool value);

private:
    // What the published table binds the write-only property to; never read through it.
    bool LinesSmoothing() const { return AntiAliased(); }

    std::unique_ptr<TGLSamplingScale> xSamplingScale_;
    std::unique_ptr<TGLSamplingScale> ySamplingScale_;
    std::unique_ptr<TGLSamplingScale> zSamplingScale_;
    TXYZGridParts parts_{gpX, gpY};
    TXYZGridLinesStyle linesStyle_ = glsSegments;
};

} // namespace vx
