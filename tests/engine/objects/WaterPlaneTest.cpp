// The water plane: its accepting setters, ripples, rain and catch-up, the wave step against values worked out by
// hand, the mask's strips, what it stores and a picture of rain after some steps.
#include "engine/objects/GLWaterPlane.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/System.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

bool AllZero(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return v == 0; });
}

void Progress(TGLWaterPlane& plane, double deltaTime)
{
    plane.DoProgress(TProgressTimes{deltaTime, deltaTime});
}

TEST(WaterPlane, SettersAcceptTheirRangesOnly)
{
    TComponent owner(nullptr);
    auto* plane = new TGLWaterPlane(&owner);
    plane->SetResolution(8);
    EXPECT_EQ(plane->Resolution(), 16);
    EXPECT_EQ(plane->Heights().size(), 256u);
    plane->SetViscosity(1.5f);
    plane->SetViscosity(-0.1f);
    EXPECT_EQ(plane->Viscosity(), 0.99f);
    plane->SetRainForce(-1);
    plane->SetRainForce(2e6f);
    EXPECT_EQ(plane->RainForce(), 5000);
    plane->SetRainTimeInterval(-1);
    plane->SetRainTimeInterval(1000001);
    EXPECT_EQ(plane->RainTimeInterval(), 500);
    plane->SetRainTimeInterval(0);
    EXPECT_EQ(plane->RainTimeInterval(), 0);
    plane->SetSimulationFrequency(0.5f);
    EXPECT_EQ(plane->SimulationFrequency(), 1);
    EXPECT_THROW(plane->SetResolution(5000), EPropertyError);
    EXPECT_EQ(plane->Resolution(), 16);
    const TVector dimensions = plane->AxisAlignedDimensionsUnscaled();
    EXPECT_EQ(dimensions[0], 8);
    EXPECT_EQ(dimensions[1], 0);
    EXPECT_EQ(dimensions[2], 8);
}

TEST(WaterPlane, RipplesOnTheInteriorOnlyAndUnderTheirWorldPosition)
{
    TComponent owner(nullptr);
    auto* plane = new TGLWaterPlane(&owner);
    const int r = plane->Resolution();
    for (const auto& [x, y] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{r - 1, 5}, std::pair{5, r - 1}})
        plane->CreateRippleAtGridPos(x, y);
    EXPECT_TRUE(AllZero(plane->Velocities())) << "the border takes no ripple";
    plane->CreateRippleAtGridPos(1, 2);
    EXPECT_EQ(plane->Velocities()[1 + 2 * r], 5000);
    plane->Reset();
    // (0.25, −0.25) lies over cell a = 0.75 × 64 along X, b = 0.25 × 64 along Z.
    plane->CreateRippleAtWorldPos(0.25f, 0, -0.25f);
    EXPECT_EQ(plane->Velocities()[48 * r + 16], 5000);
    plane->Position()->SetPoint(10, 0, 0);
    plane->Reset();
    plane->CreateRippleAtWorldPos(TVector{10.25f, 0, -0.25f, 1});
    EXPECT_EQ(plane->Velocities()[48 * r + 16], 5000) << "taken into local space";
}

TEST(WaterPlane, TheWaveStepByHand)
{
    TComponent owner(nullptr);
    auto* plane = new TGLWaterPlane(&owner);
    plane->SetResolution(16);
    plane->SetRainTimeInterval(0);
    plane->CreateRippleAtGridPos(8, 8);
    // One step from the kick: the centre sinks by R × 0.02 × 5000 and keeps 0.99 of its speed.
    Progress(*plane, 0.005);
    EXPECT_FLOAT_EQ(plane->SimulationCountdown(), 0.005f);
    const std::vector<float>& h = plane->Heights();
    const size_t c = 8 * 16 + 8;
    EXPECT_FLOAT_EQ(h[c], -1600);
    EXPECT_FLOAT_EQ(plane->Velocities()[c], 4950);
    EXPECT_EQ(h[c + 1], 0);
    // The second step: the edge neighbours gain (0 − 4 × (−1600) × 0.05) × 0.1 = 32 of speed, the corners 8.
    Progress(*plane, 0.01);
    EXPECT_FLOAT_EQ(h[c], -1600 - 0.32f * (4950 - 160));
    EXPECT_FLOAT_EQ(h[c + 1], -0.32f * 32);
    EXPECT_FLOAT_EQ(h[c + 17], -0.32f * 8);
    // And stays symmetric about the centre and the diagonal.
    for (int s = 0; s < 6; ++s)
        Progress(*plane, 0.01);
    // (Row 1 mirrors onto the border row 15, which never moves.) The sums may round apart in their last bits.
    for (int a = 2; a < 15; ++a)
        for (int b = 2; b < 15; ++b) {
            const float value = h[static_cast<size_t>(a * 16 + b)];
            const float tolerance = 1e-5f * std::abs(value);
            EXPECT_NEAR(value, h[static_cast<size_t>(b * 16 + a)], tolerance) << a << "," << b;
            EXPECT_NEAR(value, h[static_cast<size_t>((16 - a) * 16 + b)], tolerance) << a << "," << b;
        }
    EXPECT_LT(h[c + 5], 0) << "the wave has spread";
}

TEST(WaterPlane, ALongFrameCatchesUpOnceAndRestartsTheCountdown)
{
    TComponent owner(nullptr);
    auto* plane = new TGLWaterPlane(&owner);
    plane->SetResolution(16);
    plane->SetRainTimeInterval(0);
    plane->CreateRippleAtGridPos(8, 8);
    Progress(*plane, 1);
    EXPECT_EQ(plane->SimulationCountdown(), 0.01f);
    // Two steps, as TheWaveStepByHand takes them: the edge neighbour has moved, by the second step's amount.
    EXPECT_FLOAT_EQ(plane->Heights()[8 * 16 + 9], -0.32f * 32);
    EXPECT_TRUE(AllZero(std::vector<float>(plane->Heights().begin(), plane->Heights().begin() + 16)))
        << "no rain fell with RainTimeInterval 0";
}

TEST(WaterPlane, CatchUpIsBoundedAndFrequenciesAreFinite)
{
    TComponent owner(nullptr);
    auto* plane = new TGLWaterPlane(&owner);
    plane->SetResolution(16);
    plane->SetRainTimeInterval(0);
    plane->SetSimulationFrequency(std::numeric_limits<float>::quiet_NaN());
    plane->SetSimulationFrequency(std::numeric_limits<float>::infinity());
    EXPECT_EQ(plane->SimulationFrequency(), 100) << "non-finite frequencies are refused";
    plane->SetMaximumCatchupIterations(std::numeric_limits<int32_t>::max());
    EXPECT_EQ(plane->MaximumCatchupIterations(), std::numeric_limits<int32_t>::max()) << "stored as given";
    // 10^9 steps asked of one frame, and a countdown that −1 + 10^−9 no longer moves: the catch-up stops.
    plane->SetSimulationFrequency(1e9f);
    Progress(*plane, 1);
    EXPECT_EQ(plane->SimulationCountdown(), 1 / 1e9f) << "the countdown restarts once the catch-up gives up";
}

TEST(WaterPlane, RainFallsAtItsIntervalWithCatchUp)
{
    TComponent owner(nullptr);
    auto* plane = new TGLWaterPlane(&owner);
    RandSeed = 12345;
    Progress(*plane, 10);
    // Two drops at most (MaximumCatchupIterations 1), then the countdown restarts at one interval; each drop at the
    // cell the generator gives, Y drawn first, then X.
    EXPECT_EQ(plane->RainCountdown(), 0.5f);
    RandSeed = 12345;
    std::vector<size_t> drops;
    for (int drop = 0; drop < 2; ++drop) {
        const int32_t y = 2 + Random(61);
        const int32_t x = 2 + Random(61);
        drops.push_back(static_cast<size_t>(x + y * 64));
    }
    ASSERT_NE(drops[0], drops[1]);
    const std::vector<float>& h = plane->Heights();
    // Two steps after a kick of 5000 the cell has sunk below −1.28 × 5000; its neighbours only by about 164.
    for (size_t cell : drops)
        EXPECT_LT(h[cell], -6400);
    EXPECT_EQ(std::count_if(h.begin(), h.end(), [](float z) { return z < -1000; }), 2);
}

TEST(WaterPlane, TheMaskLeavesDryCellsOutOfTheStrips)
{
    TComponent owner(nullptr);
    auto* plane = new TGLWaterPlane(&owner);
    plane->SetResolution(16);
    EXPECT_EQ(plane->Strips().size(), 15u) << "one strip a row of quads";
    EXPECT_EQ(plane->Strips()[0].size(), 32u);

    // Dry cells at columns b = 3 … 7 of rows a = 4 … 7, counted from the bottom of the mask.
    TBitmap mask;
    mask.SetPixelFormat(pf24bit);
    mask.SetSize(16, 16);
    mask.Canvas()->Brush()->SetColor(clWhite);
    mask.Canvas()->FillRect(TRect{0, 0, 16, 16});
    mask.Canvas()->Brush()->SetColor(clBlack);
    mask.Canvas()->FillRect(TRect{3, 8, 8, 12});
    plane->Mask()->Assign(&mask);
    EXPECT_TRUE(plane->Locks()[4 * 16 + 3]);
    EXPECT_TRUE(plane->Locks()[7 * 16 + 7]);
    EXPECT_FALSE(plane->Locks()[8 * 16 + 3]);
    EXPECT_FALSE(plane->Locks()[4 * 16 + 8]);
    // Rows of quads 4, 5 and 6 lie between two dry rows: each splits where both sides are dry. At b = 3 the strip
    // holds three pairs, an odd number, so that pair stays; b = 4 … 6 are left out; b = 7 has a wet right side.
    const auto& strips = plane->Strips();
    ASSERT_EQ(strips.size(), 18u);
    std::vector<uint32_t> first;
    for (uint32_t b = 0; b <= 3; ++b) {
        first.push_back(4 * 16 + b);
        first.push_back(5 * 16 + b);
    }
    EXPECT_EQ(strips[4], first);
    ASSERT_EQ(strips[5].size(), 18u);
    EXPECT_EQ(strips[5][0], 4u * 16 + 7);
    EXPECT_EQ(strips[5][1], 5u * 16 + 7);
    // A dry cell does not move.
    plane->CreateRippleAtGridPos(5, 5);
    plane->CreateRippleAtGridPos(10, 10);
    Progress(*plane, 0.005);
    EXPECT_EQ(plane->Heights()[5 * 16 + 5], 0);
    EXPECT_NE(plane->Heights()[10 * 16 + 10], 0);

    // All dark: no strip at all.
    mask.Canvas()->FillRect(TRect{0, 0, 16, 16});
    plane->SetMask(nullptr);
    plane->Mask()->Assign(&mask);
    EXPECT_TRUE(plane->Strips().empty());
}

TEST(WaterPlaneStreaming, DefaultsAndChangedValuesRoundTrip)
{
    TObjectsScene s;
    s.Add<TGLWaterPlane>("Plain");
    auto* plane = s.Add<TGLWaterPlane>("Water");
    plane->SetActive(false);
    plane->SetRainTimeInterval(250);
    plane->SetRainForce(1234);
    plane->SetViscosity(0.5f);
    plane->SetElastic(7);
    plane->SetResolution(32);
    plane->SetOptions({});
    plane->SetSimulationFrequency(30);
    plane->SetMaximumCatchupIterations(3);
    TBitmap mask;
    mask.SetPixelFormat(pf24bit);
    mask.SetSize(4, 4);
    mask.Canvas()->Brush()->SetColor(clBlack);
    mask.Canvas()->FillRect(TRect{0, 0, 2, 4});
    plane->Mask()->Assign(&mask);
    const std::string text = s.StoredText();
    EXPECT_NE(text.find("RainForce = 5E3"), std::string::npos) << "no RTTI default: stored";
    auto* copy = s.RoundTrip<TGLWaterPlane>("Water");
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->Active());
    EXPECT_EQ(copy->RainTimeInterval(), 250);
    EXPECT_EQ(copy->RainForce(), 1234);
    EXPECT_EQ(copy->Viscosity(), 0.5f);
    EXPECT_EQ(copy->Elastic(), 7);
    EXPECT_EQ(copy->Resolution(), 32);
    EXPECT_EQ(copy->Options(), TGLWaterPlaneOptions{});
    EXPECT_EQ(copy->SimulationFrequency(), 30);
    EXPECT_EQ(copy->MaximumCatchupIterations(), 3);
    EXPECT_EQ(copy->Mask()->Width(), 4);
    EXPECT_EQ(copy->Locks(), plane->Locks()) << "the mask read back locks the same cells";
    auto* plain = dynamic_cast<TGLWaterPlane*>(s.copy->FindSceneObject("Plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->Active());
    EXPECT_EQ(plain->Resolution(), 64);
    EXPECT_EQ(plain->Viscosity(), 0.99f);
    EXPECT_EQ(plain->Options(), TGLWaterPlaneOptions{wpoTextured});
}

TEST(WaterPlanePictures, RainAfterFiftySteps)
{
    TObjectsScene s;
    s.viewer->Buffer()->SetLighting(true);
    auto* light = s.Add<TGLLightSource>("Light");
    light->SetLightStyle(lsOmni);
    light->Position()->SetPoint(0, 0, 10);
    auto* plane = s.Add<TGLWaterPlane>("Water");
    plane->SetResolution(32);
    plane->SetRainTimeInterval(40);
    plane->SetRainForce(20000);
    // Facing the eye: local Y becomes +Z; four units wide.
    plane->SetMatrix({TVector{4, 0, 0, 0}, TVector{0, 0, 4, 0}, TVector{0, -4, 0, 0}, TVector{0, 0, 0, 1}});
    plane->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0.3f, 0.5f, 1, 1});
    RandSeed = 2024;
    // 49 frames of 10 ms: 50 steps, the first frame catching up on the one the countdown starts due.
    for (int frame = 0; frame < 49; ++frame)
        Progress(*plane, 0.01);
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("water_plane_rain")));
    EXPECT_EQ(TObjectsScene::At(image, 2, 2), (TRGB{0, 0, 0})) << "beyond the sheet";
    // The ripples tilt the normals: the sheet is not of one shade.
    int darkest = 255, brightest = 0;
    for (int y = 24; y < 40; ++y)
        for (int x = 24; x < 40; ++x) {
            const int blue = TObjectsScene::At(image, x, y)[2];
            darkest = std::min(darkest, blue);
            brightest = std::max(brightest, blue);
        }
    EXPECT_GT(brightest - darkest, 20);
}

} // namespace
} // namespace vx
