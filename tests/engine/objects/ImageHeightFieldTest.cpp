// The split-value height field and the picture height field: the heights each mix mode takes from a pixel, the
// scales a picture sets, the script exchange through the H_ properties, what they store and a picture of a gradient.
#include "engine/objects/FeedbackPrimitives.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/objects/SGLImageHeightField.h"
#include "rtl/graphics/PngImage.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// A picture of w × h pixels of one colour, in the class given.
template <class TGraphicClass = TBitmap> std::unique_ptr<TGraphicClass> Filled(int w, int h, TBGRA color)
{
    // Some callers pass the result as a temporary, Filled(...).get(), which dies at the end of
    // that statement, so the field has to keep its own copy of the pixels for a later sample to
    // read them.
    auto graphic = std::make_unique<TGraphicClass>();
    graphic->SetPixelFormat(pf24bit);
    graphic->SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            graphic->SetPixelBGRA(x, y, color);
    return graphic;
}

// Starts at −1 because no height or colour sampled in these tests is negative: a member still at
// −1 after SampleAt was not written. The members follow the argument order of GetHeight, blue
// before green.
struct TSample {
    float z = -1, r = -1, b = -1, g = -1, a = -1;
};

// Calls GetHeight directly, without a render. The texture point starts as x and y, the same preset
// that TScriptAnswer checks for when the field is drawn.
TSample SampleAt(TXGLImageHeightField& field, float x, float y)
{
    TSample s;
    float s0 = x, t0 = y;
    field.GetHeight(x, y, s.z, s.r, s.b, s.g, s.a, s0, t0);
    return s;
}

// The owner on the stack frees the field at the end of the test, which is why nothing here deletes
// it.
TEST(ImageHeightField, ConstructorValues)
{
    TComponent owner(nullptr);
    auto* field = new TXGLImageHeightField(&owner);
    EXPECT_EQ(field->HeightTotalScale(), 2);
    EXPECT_EQ(field->ColorREDFactor(), 2);
    EXPECT_EQ(field->ColorBLUEFactor(), 2);
    EXPECT_EQ(field->ColorGREENFactor(), 2);
    EXPECT_EQ(field->HeightColorMixMode(), mxSumRGB);
    EXPECT_EQ(field->ColorMode(), hfcmDiffuse);
    // The split-value field without a picture starts with hfoTwoSided instead, as
    // RoundTripAndAssign checks.
    EXPECT_EQ(field->Options(), THeightFieldOptions{hfoTextureCoordinates});
    // Until a picture sizes them, these ranges give the 20 columns and 21 rows counted in
    // AnEmptyPictureDrawsFlat.
    for (TGLSamplingScale* scale : {field->XSamplingScale(), field->YSamplingScale()}) {
        EXPECT_EQ(scale->Min(), -10);
        EXPECT_EQ(scale->Max(), 10);
        EXPECT_EQ(scale->Step(), 1);
    }
}

TEST(ImageHeightField, WhiteAndBlackAndTheGreenThatMxOnlyBReads)
{
    TComponent owner(nullptr);
    auto* field = new TXGLImageHeightField(&owner);
    struct TCase {
        TBGRA pixel;
        THeightColorMixMode mode;
        float z;
    };
    // Pixels are written blue, green, red, alpha. White gives (1 × 2 + 1 × 2 + 1 × 2) × 2 = 12
    // with the constructor's factors. Full channels and factors of 2 are exact in float, so the
    // heights can be compared with EXPECT_EQ.
    const TCase cases[] = {
        {{255, 255, 255, 255}, mxSumRGB, 12},
        {{0, 0, 0, 255}, mxSumRGB, 0},
        {{0, 255, 0, 255}, mxOnlyB, 4}, // pure green: ColorBLUEFactor × HeightTotalScale
        {{255, 0, 0, 255}, mxOnlyB, 0}, // pure blue
    };
    for (const TCase& c : cases) {
        field->HeightImage()->SetGraphic(Filled(4, 4, c.pixel).get());
        field->SetHeightColorMixMode(c.mode);
        EXPECT_EQ(SampleAt(*field, 0, 0).z, c.z) << int(c.mode);
    }
}

// Checks which factor goes with which channel: ColorBLUEFactor multiplies green and
// ColorGREENFactor blue. With factors 1, 2 and 3 the seven modes give 28, 16, 18, 22, 10, 12 and
// 6, all different, so two modes that changed places could not pass.
TEST(ImageHeightField, EveryMixModeWithItsFactors)
{
    TComponent owner(nullptr);
    auto* field = new TXGLImageHeightField(&owner);
    // r = 1, g = 0.6, b = 0.2, with distinct factors for each channel and a total scale of 10.
    field->HeightImage()->SetGraphic(Filled(2, 2, TBGRA{51, 153, 255, 255}).get());
    field->SetColorREDFactor(1);
    field->SetColorBLUEFactor(2);
    field->SetColorGREENFactor(3);
    field->SetHeightTotalScale(10);
    const float r = 1, g = 0.6f, b = 0.2f;
    const std::pair<THeightColorMixMode, float> cases[] = {
        {mxSumRGB, (r * 1 + g * 2 + b * 3) * 10},
        {mxSumRG, (r * 1 + b * 3) * 10},
        {mxSumGB, (g * 2 + b * 3) * 10},
        {mxSumRB, (r * 1 + g * 2) * 10},
        {mxOnlyR, r * 10},
        {mxOnlyB, g * 2 * 10},
        {mxOnlyG, b * 3 * 10},
    };
    for (const auto& [mode, z] : cases) {
        field->SetHeightColorMixMode(mode);
        EXPECT_NEAR(SampleAt(*field, 0, 0).z, z, 1e-5f) << int(mode);
    }
    // The last mode set was mxOnlyG, yet all three channels arrive: mode and factors act on the
    // height alone, and the colours stay plain channel values from 0 to 1.
    const TSample s = SampleAt(*field, 0, 0);
    EXPECT_NEAR(s.r, r, 1e-6f);
    EXPECT_NEAR(s.b, g, 1e-6f) << "the callback's B receives green";
    EXPECT_NEAR(s.g, b, 1e-6f) << "and its G blue";
    EXPECT_EQ(s.a, 1);
}

// The column is x + 32 and the row 16 − y, both clamped to the picture: (31, −15) reads column 63,
// row 31, while (40, −40) would be column 72, row 56 and ends at the same corner. The row runs
// against y because row 0 is the top of the picture.
TEST(ImageHeightField, APictureSizesTheScalesAndItsTopRowLiesAtTheTop)
{
    TComponent owner(nullptr);
    auto* field = new TXGLImageHeightField(&owner);
    std::unique_ptr<TBitmap> picture = Filled(64, 32, TBGRA{0, 0, 0, 255});
    for (int x = 0; x < 64; ++x)
        picture->SetPixelBGRA(x, 0, TBGRA{0, 0, 255, 255}); // row 0: red
    picture->SetPixelBGRA(63, 31, TBGRA{255, 0, 0, 255});   // the bottom right corner: blue
    field->HeightImage()->SetGraphic(picture.get());
    // Half the width and half the height on either side of zero, so that with a step of 1 one
    // sample takes one pixel.
    EXPECT_EQ(field->XSamplingScale()->Min(), -32);
    EXPECT_EQ(field->XSamplingScale()->Max(), 32);
    EXPECT_EQ(field->YSamplingScale()->Min(), -16);
    EXPECT_EQ(field->YSamplingScale()->Max(), 16);
    // In this mode row 0 gives 1 × 2 × 2 = 4 and every row below gives 0, so the samples at y = 16
    // and y = 15 fix the row mapping to a single step.
    field->SetHeightColorMixMode(mxOnlyR);
    EXPECT_EQ(SampleAt(*field, 0, 16).z, 4) << "y = 16 samples picture row 0";
    EXPECT_EQ(SampleAt(*field, 0, 15).z, 0);
    EXPECT_EQ(SampleAt(*field, -32, 16).z, 4);
    // This mode reads blue, and the corner pixel is the only one with any, so a height of 4 can
    // come from no other place.
    field->SetHeightColorMixMode(mxOnlyG);
    EXPECT_EQ(SampleAt(*field, 31, -15).z, 4) << "x = 31 is column 63, y = −15 row 31";
    EXPECT_EQ(SampleAt(*field, 40, -40).z, 4) << "clamped to the corner";

    // An empty picture keeps the scales.
    field->XSamplingScale()->SetMax(40);
    TPicture empty;
    field->SetHeightImage(&empty);
    EXPECT_EQ(field->XSamplingScale()->Min(), -32);
    EXPECT_EQ(field->XSamplingScale()->Max(), 40);
    // Without a picture GetHeight leaves its outputs alone and the caller's preset stands. A drawn
    // sample is preset to 0, so the surface comes out flat in AnEmptyPictureDrawsFlat.
    TSample none = SampleAt(*field, 0, 0);
    EXPECT_EQ(none.z, -1) << "nothing written";
    EXPECT_EQ(none.r, -1);
}

// Plays the script handler, which receives only the sender and exchanges the sample through its H_
// properties: it reads H_X and H_Y and leaves the height in H_Z. The sender must be a
// TXGLHeightField, since the cast is unchecked.
struct TScriptAnswer : TObject {
    int calls = 0;
    TObject* sender = nullptr;
    void Answer(TObject* Sender)
    {
        auto* field = static_cast<TXGLHeightField*>(Sender);
        sender = Sender;
        ++calls;
        EXPECT_EQ(field->H_TexPointS, field->H_X) << "the texture point comes preset";
        EXPECT_EQ(field->H_Z, 0) << "a sample starts flat";
        // A tilted plane, so each drawn vertex can be checked from its own x and y: (1, 2) gives
        // 5.
        field->H_Z = field->H_X + 2 * field->H_Y;
    }
};

class SplitHeightField : public test::TGLFixture {};

TEST_F(SplitHeightField, ColumnsStopBeforeMaxAndOnGetHeight2GoesThroughTheHProperties)
{
    TComponent owner(nullptr);
    auto* field = new TXGLHeightField(&owner);
    for (TGLSamplingScale* scale : {field->XSamplingScale(), field->YSamplingScale()}) {
        scale->SetMin(0);
        scale->SetMax(2);
        scale->SetStep(1);
    }
    TScriptAnswer answer;
    field->SetOnGetHeight2(MakeMethod<&TScriptAnswer::Answer>(&answer));
    const test::TFeedbackPrimitives drawn = test::FeedbackPrimitives(field, 8);
    // Columns x = 0, 1 (x < 2), rows y = 0, 1, 2.
    EXPECT_EQ(answer.calls, 6);
    EXPECT_EQ(answer.sender, field);
    // Two neighbouring columns form one strip of 3 × 2 vertices, which makes 3 × 2 − 2 = 4
    // triangles.
    EXPECT_EQ(field->TriangleCount(), 4);
    ASSERT_EQ(drawn.polygons.size(), 4u);
    for (const auto& polygon : drawn.polygons)
        for (const TAffineVector& v : polygon)
            EXPECT_NEAR(v[2], v[0] + 2 * v[1], 1e-3f) << v[0] << "," << v[1];
}

TEST_F(SplitHeightField, AnEmptyPictureDrawsFlat)
{
    TComponent owner(nullptr);
    auto* field = new TXGLImageHeightField(&owner);
    const test::TFeedbackPrimitives drawn = test::FeedbackPrimitives(field, 16);
    EXPECT_EQ(field->TriangleCount(), (20 - 1) * (21 * 2 - 2)) << "columns −10 … 9, rows −10 … 10";
    // With no polygons the loop below would pass without checking a single vertex.
    ASSERT_FALSE(drawn.polygons.empty());
    for (const auto& polygon : drawn.polygons)
        for (const TAffineVector& v : polygon)
            EXPECT_NEAR(v[2], 0, 1e-3f);
}

TEST(ImageHeightFieldStreaming, PngSurvivesARenderAndEveryValueRoundTrips)
{
    TObjectsScene s;
    auto* plain = s.Add<TXGLImageHeightField>("Plain");
    auto* field = s.Add<TXGLImageHeightField>("Image");
    std::unique_ptr<TPngImage> png = Filled<TPngImage>(8, 4, TBGRA{10, 200, 30, 255});
    // The only pixel that differs from the rest: reading it from the copy at the end proves that
    // pixels keep their places as well as their values.
    png->SetPixelBGRA(1, 1, TBGRA{250, 0, 0, 255});
    field->HeightImage()->SetGraphic(png.get());
    field->SetHeightTotalScale(0.25f);
    field->SetColorREDFactor(1.5f);
    field->SetColorBLUEFactor(0.5f);
    field->SetColorGREENFactor(3);
    field->SetHeightColorMixMode(mxSumGB);
    // Taken before the first frame, so that the comparison after it catches a render that converts
    // or replaces the stored picture.
    const std::string before = s.StoredText();
    s.Frame();
    ASSERT_NE(field->HeightImage()->Graphic(), nullptr);
    EXPECT_EQ(field->HeightImage()->Graphic()->ClassType(), TPngImage::StaticClass()) << "the picture stays a PNG";
    EXPECT_EQ(s.StoredText(), before) << "and saves unchanged";
    EXPECT_NE(before.find("HeightColorMixMode = mxSumGB"), std::string::npos);
    (void)plain;

    // The round trip reads the whole scene into s.copy, so the untouched Plain can be looked up
    // there afterwards.
    auto* copy = s.RoundTrip<TXGLImageHeightField>("Image");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->HeightTotalScale(), 0.25f);
    EXPECT_EQ(copy->ColorREDFactor(), 1.5f);
    EXPECT_EQ(copy->ColorBLUEFactor(), 0.5f);
    EXPECT_EQ(copy->ColorGREENFactor(), 3);
    EXPECT_EQ(copy->HeightColorMixMode(), mxSumGB);
    ASSERT_EQ(copy->HeightImage()->Width(), 8);
    EXPECT_EQ(copy->XSamplingScale()->Min(), -4);
    EXPECT_EQ(copy->YSamplingScale()->Max(), 2);
    // x = −3 is column −3 + 4 = 1 and y = 1 is row 2 − 1 = 1. The pixel has no green, so the
    // height is 250 / 255 × 3 × 0.25, about 0.735.
    EXPECT_NEAR(SampleAt(*copy, -3, 1).z, (0.0f * 0.5f + 250 / 255.0f * 3) * 0.25f, 1e-6f) << "pixel (1, 1) read back";
    auto* plainCopy = dynamic_cast<TXGLImageHeightField*>(s.copy->FindSceneObject("Plain"));
    ASSERT_NE(plainCopy, nullptr);
    EXPECT_EQ(plainCopy->HeightColorMixMode(), mxSumRGB);
    EXPECT_EQ(plainCopy->ColorMode(), hfcmDiffuse);
    EXPECT_EQ(plainCopy->Options(), THeightFieldOptions{hfoTextureCoordinates});
    EXPECT_EQ(plainCopy->HeightTotalScale(), 2);
    EXPECT_EQ(plainCopy->HeightImage()->Width(), 0);
}

// Setting a picture resizes the scales, so a picture that is read back must not undo scales
// changed after it was set. The expected values mix both sources: X Max 4 and Y Min −2 come from
// the 8 × 4 picture, the others were set by hand.
TEST(ImageHeightFieldStreaming, ScalesChangedAfterThePictureRoundTrip)
{
    TObjectsScene s;
    auto* field = s.Add<TXGLImageHeightField>("Image");
    std::unique_ptr<TBitmap> bitmap = Filled(8, 4, TBGRA{10, 200, 30, 255});
    field->HeightImage()->SetGraphic(bitmap.get());
    ASSERT_EQ(field->XSamplingScale()->Min(), -4) << "the picture sizes the scales";
    field->XSamplingScale()->SetStep(2);
    field->XSamplingScale()->SetMin(-1);
    field->YSamplingScale()->SetMax(7);
    auto* copy = s.RoundTrip<TXGLImageHeightField>("Image");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->HeightImage()->Width(), 8);
    EXPECT_EQ(copy->XSamplingScale()->Step(), 2);
    EXPECT_EQ(copy->XSamplingScale()->Min(), -1);
    EXPECT_EQ(copy->XSamplingScale()->Max(), 4);
    EXPECT_EQ(copy->YSamplingScale()->Min(), -2);
    EXPECT_EQ(copy->YSamplingScale()->Max(), 7);
    // All pixels are alike, so the moved X minimum has no effect on the height: 240 / 255 × 2 × 2,
    // about 3.76.
    EXPECT_NEAR(SampleAt(*copy, 0, 0).z, (10 + 200 + 30) / 255.0f * 2 * 2, 1e-5f) << "and its pixels are read";
}

TEST(SplitHeightFieldStreaming, RoundTripAndAssign)
{
    TObjectsScene s;
    s.Add<TXGLHeightField>("Plain");
    auto* field = s.Add<TXGLHeightField>("Split");
    field->XSamplingScale()->SetMin(-4);
    field->XSamplingScale()->SetMax(4);
    field->YSamplingScale()->SetStep(0.5f);
    field->SetOptions({hfoTextureCoordinates, hfoTwoSided});
    field->SetColorMode(hfcmAmbientAndDiffuse);
    auto* copy = s.RoundTrip<TXGLHeightField>("Split");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->XSamplingScale()->Min(), -4);
    EXPECT_EQ(copy->XSamplingScale()->Max(), 4);
    EXPECT_EQ(copy->YSamplingScale()->Step(), 0.5f);
    EXPECT_EQ(copy->Options(), (THeightFieldOptions{hfoTextureCoordinates, hfoTwoSided}));
    EXPECT_EQ(copy->ColorMode(), hfcmAmbientAndDiffuse);
    auto* plain = dynamic_cast<TXGLHeightField*>(s.copy->FindSceneObject("Plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Options(), THeightFieldOptions{hfoTwoSided});

    TScriptAnswer answer;
    // Attached only now, after the round trip, to give Assign a callback that it must not take
    // over.
    field->SetOnGetHeight2(MakeMethod<&TScriptAnswer::Answer>(&answer));
    auto* assigned = s.Add<TXGLHeightField>("Assigned");
    assigned->Assign(field);
    EXPECT_EQ(assigned->XSamplingScale()->Min(), -4);
    EXPECT_EQ(assigned->ColorMode(), hfcmAmbientAndDiffuse);
    EXPECT_EQ(assigned->Options(), (THeightFieldOptions{hfoTextureCoordinates, hfoTwoSided}));
    EXPECT_FALSE(assigned->OnGetHeight2().Assigned()) << "the script callback stays behind";
}

// A 16 × 16 picture from black on the left to white on the right, so that the surface climbs towards +X, seen from
// above and coloured by its own pixels.
TEST(ImageHeightFieldPictures, Gradient)
{
    TObjectsScene s;
    auto* field = s.Add<TXGLImageHeightField>("Field");
    auto gradient = std::make_unique<TBitmap>();
    gradient->SetPixelFormat(pf24bit);
    gradient->SetSize(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // 15 × 17 = 255, so sixteen columns cover the whole range of a byte.
            const auto v = static_cast<uint8_t>(x * 17);
            gradient->SetPixelBGRA(x, y, TBGRA{static_cast<uint8_t>(y * 17), v, v, 255});
        }
    field->HeightImage()->SetGraphic(gradient.get());
    field->SetHeightTotalScale(0.1f);
    // The picture sets scales of −8 … 8, which a quarter size brings to −2 … 2: the probes at ±1.5
    // fall on the field and the one at 2.5 beyond its edge.
    field->Scale()->SetVector(0.25f, 0.25f, 0.25f);
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("image_height_field_gradient")));
    // Unlit: the surface shows the pixels' own colours, dark on the left and light on the right; blue grows towards
    // the bottom rows of the picture, which lie at −y.
    const TRGB left = TObjectsScene::At(image, TObjectsScene::Column(-1.5f), TObjectsScene::Row(0));
    const TRGB right = TObjectsScene::At(image, TObjectsScene::Column(1.5f), TObjectsScene::Row(0));
    // ±1.5 in the scene is ±6 in the field, columns 2 and 14 with the values 34 and 238. The
    // margin of 100 leaves room for interpolation and perspective.
    EXPECT_LT(left[0] + 100, right[0]);
    EXPECT_EQ(right[0], right[1]) << "red and green alike";
    const TRGB top = TObjectsScene::At(image, TObjectsScene::Column(0), TObjectsScene::Row(1.5f));
    const TRGB bottom = TObjectsScene::At(image, TObjectsScene::Column(0), TObjectsScene::Row(-1.5f));
    // In the same way y = 1.5 is row 2 and y = −1.5 row 14, so blue climbs from 34 to 238.
    EXPECT_LT(top[2] + 100, bottom[2]);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0), TObjectsScene::Row(2.5f)), (TRGB{0, 0, 0}));
}

} // namespace
} // namespace vx
