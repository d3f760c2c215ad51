// Height fields whose callback hands the colour and texture point as separate values (so that scripts can answer
// it through the H_ properties), and the height field whose heights and colours come from a picture.
#pragma once

#include "engine/objects/GLGraph.h"
#include "rtl/graphics/Graphics.h"

#include <memory>

namespace vx {

VX_EVENT_TYPE(TXHeightFieldGetHeightEvent, void(float& X, float& Y, float& z, float& R, float& B, float& G, float& A,
                                                float& TexPointS, float& TexPointT))
VX_EVENT_TYPE(TXHeightFieldGetHeight2Event, void(TObject* Sender))

// A height field sampled through GetHeight, OnGetHeight or, for scripts, OnGetHeight2 with the H_ properties. Its
// columns run while x < X.Max; a sample's colour goes to OpenGL in the order R, B, G, A as the callback names them.
class TXGLHeightField : public TGLHeightField {
    VX_CLASS(TXGLHeightField, TGLHeightField)
public:
    explicit TXGLHeightField(TComponent* AOwner) : TGLHeightField(AOwner) {}
    static void Publish(TPublisher& p);

    // From another such field: the scales, OnGetHeight, Options and ColorMode (through their setters).
    void Assign(TPersistent* Source) override;
    void BuildList(TRenderContextInfo& rci) override;
    void HeightChanged() { StructureChanged(); }

    // The sample at (X, Y): the built-in surface in light grey; the texture point comes preset to (X, Y).
    virtual void GetHeight(float& X, float& Y, float& z, float& R, float& B, float& G, float& A, float& TexPointS,
                           float& TexPointT);
    // The values through H_X … H_TexPointT to OnGetHeight2 and back.
    virtual void GetHeightFromEvent(float& X, float& Y, float& z, float& R, float& B, float& G, float& A,
                                    float& TexPointS, float& TexPointT);

    TXHeightFieldGetHeightEvent OnGetHeight() const { return onGetHeight_; }
    void SetOnGetHeight(TXHeightFieldGetHeightEvent value);
    TXHeightFieldGetHeight2Event OnGetHeight2() const { return onGetHeight2_; }
    void SetOnGetHeight2(TXHeightFieldGetHeight2Event value);

    // The sample exchanged with OnGetHeight2.
    float H_X = 0;
    float H_Y = 0;
    float H_Z = 0;
    float H_R = 0;
    float H_B = 0;
    float H_G = 0;
    float H_A = 0;
    float H_TexPointS = 0;
    float H_TexPointT = 0;

private:
    TXHeightFieldGetHeightEvent onGetHeight_;
    TXHeightFieldGetHeight2Event onGetHeight2_;
};

enum THeightColorMixMode { mxSumRGB, mxSumRG, mxSumGB, mxSumRB, mxOnlyR, mxOnlyB, mxOnlyG };
VX_ENUM_TYPE(THeightColorMixMode, "mxSumRGB", "mxSumRG", "mxSumGB", "mxSumRB", "mxOnlyR", "mxOnlyB", "mxOnlyG")

// A height field over a picture, one sample a pixel, centred on the origin with the picture's top row at
// y = height div 2: the height mixes the pixel's channels, the surface shows its colour.
class TXGLImageHeightField : public TXGLHeightField {
    VX_CLASS(TXGLImageHeightField, TXGLHeightField)
public:
    explicit TXGLImageHeightField(TComponent* AOwner);
    ~TXGLImageHeightField() override;
    static void Publish(TPublisher& p);

    // Nothing is written while the picture is empty.
    void GetHeight(float& X, float& Y, float& z, float& R, float& B, float& G, float& A, float& TexPointS,
                   float& TexPointT) override;

    float HeightTotalScale() const { return heightTotalScale_; }
    void SetHeightTotalScale(float value);
    TPicture* HeightImage() const { return heightImage_.get(); }
    void SetHeightImage(TPicture* value);
    float ColorREDFactor() const { return colorREDFactor_; }
    void SetColorREDFactor(float value);
    float ColorBLUEFactor() const { return colorBLUEFactor_; }
    void SetColorBLUEFactor(float value);
    float ColorGREENFactor() const { return colorGREENFactor_; }
    void SetColorGREENFactor(float value);
    THeightColorMixMode HeightColorMixMode() const { return heightColorMixMode_; }
    void SetHeightColorMixMode(THeightColorMixMode value);

private:
    // The picture's change: the kept size and the scales follow a picture with pixels.
    void PictureChanged(TObject* Sender);
    // The picture's pixels as a 32-bit bitmap, drawn at the first sample after a change; the picture itself is
    // never converted.
    const TBitmap& Pixels();

    float heightTotalScale_ = 2;
    std::unique_ptr<TPicture> heightImage_;
    float colorREDFactor_ = 2;
    float colorBLUEFactor_ = 2;
    float colorGREENFactor_ = 2;
    THeightColorMixMode heightColorMixMode_ = mxSumRGB;
    int32_t imageWidth_ = 0;
    int32_t imageHeight_ = 0;
    std::unique_ptr<TBitmap> pixels_;
};

} // namespace vx
