// The split-value height field and the picture height field: their callbacks, the picture's sizing of the scales
// and the sampling of its pixels.
#include "engine/objects/SGLImageHeightField.h"

#include "engine/base/GLColor.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "rtl/System.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vx {

namespace {

const std::vector<TClass>& StreamedClasses()
{
    static const std::vector<TClass> classes{TXGLHeightField::StaticClass(), TXGLImageHeightField::StaticClass()};
    return classes;
}

} // namespace

void SGLImageHeightFieldInitialization()
{
    for (TClass cls : StreamedClasses())
        RegisterClass(cls);
}

void SGLImageHeightFieldFinalization()
{
    const std::vector<TClass>& classes = StreamedClasses();
    // Backwards, so the descendant is unregistered before its base class.
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
        UnRegisterClass(*it);
}

// ---- Split-value height field ----

void TXGLHeightField::Publish(TPublisher& p)
{
    using O = TXGLHeightField;
    p.Property("OnGetHeight", &O::OnGetHeight, &O::SetOnGetHeight);
    p.Property("OnGetHeight2", &O::OnGetHeight2, &O::SetOnGetHeight2);
}

void TXGLHeightField::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TXGLHeightField*>(Source)) {
        XSamplingScale()->Assign(source->XSamplingScale());
        YSamplingScale()->Assign(source->YSamplingScale());
        onGetHeight_ = source->onGetHeight_;
        SetOptions(source->Options());
        SetColorMode(source->ColorMode());
    } else {
        inherited::Assign(Source);
    }
}

void TXGLHeightField::BuildList(TRenderContextInfo& rci)
{
    using TGetter = void (TXGLHeightField::*)(float&, float&, float&, float&, float&, float&, float&, float&, float&);
    // OnGetHeight wins over OnGetHeight2, and an event counts only while it is assigned and
    // EventsApply() holds. Without one, GetHeight computes the sample; a member pointer to a
    // virtual function dispatches virtually, so a descendant's override is the one that runs.
    TGetter getter = &TXGLHeightField::GetHeight;
    const bool useEvent = onGetHeight_.Assigned() && EventsApply();
    if (!useEvent && onGetHeight2_.Assigned() && EventsApply())
        getter = &TXGLHeightField::GetHeightFromEvent;
    BuildSurface(
        rci,
        [&](float x, float y, THeightFieldSample& s) {
            // The callback may change its copies of the coordinates; the vertex stays where the walk put it.
            float cx = x;
            float cy = y;
            if (useEvent)
                onGetHeight_(cx, cy, s.z, s.color[0], s.color[1], s.color[2], s.color[3], s.texPoint.S, s.texPoint.T);
            else
                (this->*getter)(cx, cy, s.z, s.color[0], s.color[1], s.color[2], s.color[3], s.texPoint.S,
                                s.texPoint.T);
        },
        true, true);
}

// The default surface: grey ripples that flatten with distance. r is the squared distance from the
// origin, so the divisor is at least 2: the origin gives cos(0) / 2 = 0.5, and X = 1, Y = 0 gives
// cos(12) / 14.56, about 0.058.
void TXGLHeightField::GetHeight(float& X, float& Y, float& z, float& R, float& B, float& G, float& A, float&, float&)
{
    const float r = X * X + Y * Y;
    z = static_cast<float>(std::cos(static_cast<double>(r * 12)) / static_cast<double>((r * 6.28f + 1) * 2));
    R = 0.8f;
    B = 0.8f;
    G = 0.8f;
    A = 1;
}

// The event receives only the object, so the values travel through the H_ fields. They are filled
// first, so a handler that sets just H_Z leaves the others as they came in. Changes to H_X and H_Y
// reach only BuildList's copies and do not move the vertex.
void TXGLHeightField::GetHeightFromEvent(float& X, float& Y, float& z, float& R, float& B, float& G, float& A,
                                         float& TexPointS, float& TexPointT)
{
    H_X = X;
    H_Y = Y;
    H_Z = z;
    H_R = R;
    H_B = B;
    H_G = G;
    H_A = A;
    H_TexPointS = TexPointS;
    H_TexPointT = TexPointT;
    onGetHeight2_(this);
    X = H_X;
    Y = H_Y;
    z = H_Z;
    R = H_R;
    B = H_B;
    G = H_G;
    A = H_A;
    TexPointS = H_TexPointS;
    TexPointT = H_TexPointT;
}

void TXGLHeightField::SetOnGetHeight(TXHeightFieldGetHeightEvent value)
{
    onGetHeight_ = value;
    StructureChanged();
}

void TXGLHeightField::SetOnGetHeight2(TXHeightFieldGetHeight2Event value)
{
    onGetHeight2_ = value;
    StructureChanged();
}

// ---- Picture height field ----

TXGLImageHeightField::TXGLImageHeightField(TComponent* AOwner)
    : TXGLHeightField(AOwner), heightImage_(std::make_unique<TPicture>())
{
    heightImage_->OnChange = MakeMethod<&TXGLImageHeightField::PictureChanged>(this);
    SetColorMode(hfcmDiffuse);
    SetOptions({hfoTextureCoordinates});
    // The range until a picture with a size arrives; PictureChanged then replaces it.
    for (TGLSamplingScale* scale : {XSamplingScale(), YSamplingScale()}) {
        scale->SetStep(1);
        scale->SetMin(-10);
        scale->SetMax(10);
    }
}

TXGLImageHeightField::~TXGLImageHeightField()
{
    // The picture, a member, outlives this body, so it is unhooked first and cannot call back into
    // an object being destroyed.
    heightImage_->OnChange = TNotifyEvent();
}

void TXGLImageHeightField::Publish(TPublisher& p)
{
    using O = TXGLImageHeightField;
    p.Property("HeightTotalScale", &O::HeightTotalScale, &O::SetHeightTotalScale);
    p.Property("HeightImage", &O::HeightImage, &O::SetHeightImage);
    p.Property("ColorREDFactor", &O::ColorREDFactor, &O::SetColorREDFactor);
    p.Property("ColorBLUEFactor", &O::ColorBLUEFactor, &O::SetColorBLUEFactor);
    p.Property("ColorGREENFactor", &O::ColorGREENFactor, &O::SetColorGREENFactor);
    p.Property("HeightColorMixMode", &O::HeightColorMixMode, &O::SetHeightColorMixMode);
}

void TXGLImageHeightField::PictureChanged(TObject*)
{
    // The cached pixels belong to the old picture. An empty picture leaves the size at 0, which
    // makes GetHeight return before it needs Pixels.
    pixels_.reset();
    imageWidth_ = 0;
    imageHeight_ = 0;
    const int32_t w = heightImage_->Width();
    const int32_t h = heightImage_->Height();
    if (w > 0 && h > 0) {
        imageWidth_ = w;
        imageHeight_ = h;
    }
    // A stored picture is read after the stored scales: those stay as they were saved.
    if (w > 0 && h > 0 && !ComponentState().Contains(csLoading)) {
        TGLSamplingScale* x = XSamplingScale();
        TGLSamplingScale* y = YSamplingScale();
        x->SetStep(1);
        y->SetStep(1);
        // Whole division centres the field: w = 5 spans -2 to 2, one step per column, and w = 4
        // also spans -2 to 2, where GetHeight clamps the extra column.
        x->SetMin(static_cast<float>(-(w / 2)));
        x->SetMax(static_cast<float>(w / 2));
        y->SetMin(static_cast<float>(-(h / 2)));
        y->SetMax(static_cast<float>(h / 2));
    }
    StructureChanged();
}

// Draws the picture into a 32-bit bitmap once and keeps it until the next PictureChanged, so
// sampling does not redraw it for each vertex. The size must be above 0, which GetHeight checks
// first.
const TBitmap& TXGLImageHeightField::Pixels()
{
    if (pixels_ == nullptr) {
        auto pixels = std::make_unique<TBitmap>();
        pixels->SetPixelFormat(pf32bit);
        pixels->SetSize(imageWidth_, imageHeight_);
        pixels->Canvas()->Draw(0, 0, heightImage_->Graphic());
        pixels_ = std::move(pixels);
    }
    return *pixels_;
}

void TXGLImageHeightField::GetHeight(float& X, float& Y, float& z, float& R, float& B, float& G, float& A, float&,
                                     float&)
{
    const int32_t w = imageWidth_;
    const int32_t h = imageHeight_;
    if (w == 0 || h == 0)
        return;
    const int64_t column = std::clamp<int64_t>(Round(X) + w / 2, 0, w - 1);
    // Rows count downwards while Y grows upwards: with h = 4, Y = 2 gives row 0, Y = -1 gives row
    // 3, and Y = -2 gives 4, clamped to 3.
    const int64_t row = std::clamp<int64_t>(h - (Round(Y) + h / 2), 0, h - 1);
    const TBGRA pixel = Pixels().GetPixelBGRA(static_cast<int32_t>(column), static_cast<int32_t>(row));
    // A TColor holds red in the lowest byte: R = 255, G = 128, B = 0 packs to 255 + 128 * 256 =
    // 33023.
    const TColorVector c = WinColorToGLColor(static_cast<TColor>(pixel.R | (pixel.G << 8) | (pixel.B << 16)));
    const float r = c[0];
    const float g = c[1];
    const float b = c[2];
    float m = 0;
    // colorBLUEFactor_ weights g and colorGREENFactor_ weights b, and the mode names follow the
    // same pairing: mxSumRG adds r and b. The sum is not normalised, so it can exceed 1.
    switch (heightColorMixMode_) {
    case mxSumRGB:
        m = r * colorREDFactor_ + g * colorBLUEFactor_ + b * colorGREENFactor_;
        break;
    case mxSumRG:
        m = r * colorREDFactor_ + b * colorGREENFactor_;
        break;
    case mxSumGB:
        m = g * colorBLUEFactor_ + b * colorGREENFactor_;
        break;
    case mxSumRB:
        m = r * colorREDFactor_ + g * colorBLUEFactor_;
        break;
    case mxOnlyR:
        m = r * colorREDFactor_;
        break;
    case mxOnlyB:
        m = g * colorBLUEFactor_;
        break;
    case mxOnlyG:
        m = b * colorGREENFactor_;
        break;
    }
    z = m * heightTotalScale_;
    R = r;
    // Follows BuildList's argument order: B lands in colour component 1, which is green, and G in
    // component 2, blue.
    B = g;
    G = b;
    A = c[3];
}

void TXGLImageHeightField::SetHeightTotalScale(float value)
{
    heightTotalScale_ = value;
    StructureChanged();
}

void TXGLImageHeightField::SetHeightImage(TPicture* value)
{
    // No StructureChanged here: the picture's OnChange runs PictureChanged, which calls it.
    heightImage_->Assign(value);
}

void TXGLImageHeightField::SetColorREDFactor(float value)
{
    // The factors change the height only; GetHeight passes the vertex colours on unweighted.
    colorREDFactor_ = value;
    StructureChanged();
}

void TXGLImageHeightField::SetColorBLUEFactor(float value)
{
    colorBLUEFactor_ = value;
    StructureChanged();
}

void TXGLImageHeightField::SetColorGREENFactor(float value)
{
    colorGREENFactor_ = value;
    StructureChanged();
}

void TXGLImageHeightField::SetHeightColorMixMode(THeightColorMixMode value)
{
    heightColorMixMode_ = value;
    StructureChanged();
}

} // namespace vx
