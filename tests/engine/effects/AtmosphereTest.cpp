// The planet atmosphere: the radius coupling, slices, blending modes, the stored form, the rings drawn through
// the GL stub (counts, the colour march at the centre, transparent rim points left in the camera plane) and a
// frame on Mesa with and without a sun.
#include "engine/effects/GLAtmosphere.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace vx {
namespace {

TEST(Atmosphere, HasItsCreationValuesAndCouplesTheRadii)
{
    TGLAtmosphere a(nullptr);
    EXPECT_EQ(a.Slices(), 60);
    EXPECT_EQ(a.Opacity, 2.1f);
    EXPECT_EQ(a.AtmosphereRadius(), 3.55f);
    EXPECT_EQ(a.PlanetRadius(), 3.395f);
    EXPECT_EQ(a.LowAtmColor()->Color(), (TColorVector{1, 1, 1, 1}));
    EXPECT_EQ(a.HighAtmColor()->Color(), (TColorVector{0, 0, 1, 1}));
    EXPECT_EQ(a.BlendingMode, abmOneMinusSrcAlpha);
    EXPECT_EQ(a.AxisAlignedDimensionsUnscaled(), (TVector{3.55f, 3.55f, 3.55f, 0}));

    a.SetPlanetRadius(4);
    EXPECT_FLOAT_EQ(a.AtmosphereRadius(), 4.04f);
    EXPECT_EQ(a.PlanetRadius(), 4);
    a.SetAtmosphereRadius(3);
    EXPECT_FLOAT_EQ(a.PlanetRadius(), 3 / 1.01f);
    // Inside their order the radii leave each other alone.
    a.SetAtmosphereRadius(5);
    a.SetPlanetRadius(4.5f);
    EXPECT_EQ(a.AtmosphereRadius(), 5);
    EXPECT_EQ(a.PlanetRadius(), 4.5f);
    a.SetOptimalAtmosphere(3);
    EXPECT_FLOAT_EQ(a.AtmosphereRadius(), 3.25f);
    EXPECT_FLOAT_EQ(a.PlanetRadius(), 2.93f);
    a.SetOptimalAtmosphere2(3);
    EXPECT_FLOAT_EQ(a.AtmosphereRadius(), 3.2f);
    EXPECT_FLOAT_EQ(a.PlanetRadius(), 2.94f);

    a.TogleBlendingMode();
    EXPECT_EQ(a.BlendingMode, abmOneMinusDstColor);
    a.TogleBlendingMode();
    EXPECT_EQ(a.BlendingMode, abmOneMinusSrcAlpha);

    for (int bad : {0, -1}) {
        try {
            a.SetSlices(bad);
            ADD_FAILURE() << bad;
        } catch (const EGLAtmosphereException& e) {
            EXPECT_STREQ(e.what(), "Slices must be more than0!");
        }
    }
    // A count far beyond what a ring can show would size tables of gigabytes.
    for (int bad : {1000001, 2147483647}) {
        try {
            a.SetSlices(bad);
            ADD_FAILURE() << bad;
        } catch (const EGLAtmosphereException& e) {
            EXPECT_STREQ(e.what(), "Slices must be at most 1000000!");
        }
    }
    EXPECT_EQ(a.Slices(), 60);
    a.SetSlices(1000000);
    EXPECT_EQ(a.Slices(), 1000000);
}

TEST(Atmosphere, DefaultsAreNotStoredAndChangedValuesRoundTrip)
{
    test::TObjectsScene s;
    auto* sun = s.Add<TGLDummyCube>("Sun");
    auto* a = s.Add<TGLAtmosphere>("Air");
    const std::string text = s.StoredText();
    for (const char* absent : {"Opacity", "AtmosphereRadius", "PlanetRadius", "Slices", "BlendingMode", "Sun ="})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;

    a->SetSun(sun);
    a->SetSlices(24);
    a->Opacity = 1.5f;
    a->SetAtmosphereRadius(6);
    a->SetPlanetRadius(5);
    a->LowAtmColor()->SetColor(0.5f, 0.25f, 0, 1);
    a->HighAtmColor()->SetColor(0, 1, 0, 0.5f);
    a->BlendingMode = abmOneMinusDstColor;
    auto* copy = s.RoundTrip<TGLAtmosphere>("Air");
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->Sun(), nullptr);
    EXPECT_EQ(copy->Sun()->Name(), "Sun");
    EXPECT_EQ(copy->Slices(), 24);
    EXPECT_EQ(copy->Opacity, 1.5f);
    EXPECT_EQ(copy->AtmosphereRadius(), 6);
    EXPECT_EQ(copy->PlanetRadius(), 5);
    EXPECT_EQ(copy->LowAtmColor()->Color(), (TColorVector{0.5f, 0.25f, 0, 1}));
    EXPECT_EQ(copy->HighAtmColor()->Color(), (TColorVector{0, 1, 0, 0.5f}));
    EXPECT_EQ(copy->BlendingMode, abmOneMinusDstColor);

    TGLAtmosphere assigned(nullptr);
    assigned.Assign(a);
    EXPECT_EQ(assigned.Slices(), 24);
    EXPECT_EQ(assigned.Sun(), sun);
    EXPECT_EQ(assigned.AtmosphereRadius(), 6);
    delete sun;
    EXPECT_EQ(a->Sun(), nullptr);
    EXPECT_EQ(assigned.Sun(), nullptr);
}

// The colours and vertices the atmosphere sends, read back from the stub's log.
struct TDrawn {
    std::vector<TVector> colors;
    std::vector<TAffineVector> vertices;
};

TDrawn Drawn(const test::TGLStub& stub)
{
    TDrawn d;
    for (const std::string& call : stub.Calls()) {
        TVector v{};
        if (std::sscanf(call.c_str(), "glColor4f(%f, %f, %f, %f)", &v[0], &v[1], &v[2], &v[3]) == 4)
            d.colors.push_back(v);
        else if (std::sscanf(call.c_str(), "glVertex3f(%f, %f, %f)", &v[0], &v[1], &v[2]) == 3)
            d.vertices.push_back({v[0], v[1], v[2]});
    }
    return d;
}

class AtmosphereRings : public testing::Test {
protected:
    AtmosphereRings()
    {
        sun.Position()->SetPoint(10, 0, 0);
        rci.cameraPosition = TVector{0, 0, 20, 1};
        rci.cameraDirection = TVector{0, 0, -1, 0};
        rci.cameraUp = TVector{0, 1, 0, 0};
    }
    TDrawn Render()
    {
        stub.Clear();
        air.DoRender(rci, false, false);
        return Drawn(stub);
    }

    test::TGLStub stub;
    TGLDummyCube sun{nullptr};
    TGLAtmosphere air{nullptr};
    TRenderContextInfo rci;
};

TEST_F(AtmosphereRings, WithoutASunNothingIsDrawn)
{
    Render();
    EXPECT_EQ(stub.Count("glBegin"), 0);
    EXPECT_EQ(stub.Count("glBlendFunc"), 0);
    EXPECT_EQ(stub.Count("glPushAttrib"), 0);
}

TEST_F(AtmosphereRings, AFanAndTwelveQuadStripsInTheBlendingMode)
{
    air.SetSun(&sun);
    for (int slices : {60, 7}) {
        air.SetSlices(slices);
        const TDrawn d = Render();
        EXPECT_EQ(stub.Count("glBegin"), 13);
        EXPECT_EQ(stub.Calls().front(), test::TGLStub::Call("glPushAttrib", GL_ENABLE_BIT));
        EXPECT_EQ(std::count(stub.Calls().begin(), stub.Calls().end(), test::TGLStub::Call("glBegin", GL_TRIANGLE_FAN)),
                  1);
        const size_t ring = static_cast<size_t>(slices) + 1;
        ASSERT_EQ(d.vertices.size(), 1 + ring + 12 * 2 * ring) << slices;
        ASSERT_EQ(d.colors.size(), d.vertices.size());
        // The outermost ring (every second vertex of the last strip) is transparent.
        for (size_t j = 0; j < ring; ++j)
            EXPECT_EQ(d.colors[d.colors.size() - 1 - 2 * j], (TVector{0, 0, 0, 0})) << j;
    }
    EXPECT_NE(std::find(stub.Calls().begin(), stub.Calls().end(),
                        test::TGLStub::Call("glBlendFunc", GL_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA)),
              stub.Calls().end());
    air.TogleBlendingMode();
    Render();
    EXPECT_NE(std::find(stub.Calls().begin(), stub.Calls().end(),
                        test::TGLStub::Call("glBlendFunc", GL_DST_ALPHA, GL_ONE_MINUS_DST_COLOR)),
              stub.Calls().end());
}

TEST_F(AtmosphereRings, TheCentreMarchesFromTheAtmosphereToThePlanet)
{
    air.SetSun(&sun);
    const TDrawn d = Render();
    ASSERT_FALSE(d.vertices.empty());
    // Ring 0 opens the fan: the eye ray through the centre enters the atmosphere at z = 3.55 and meets the planet
    // at 3.395, so five steps (round(0.155 × 3 / 0.155) + 2) of width 0.031, the sun square to each sample
    // (c = 0.1) and the height falling 0.2 a step from the top: by hand
    // keep = 1 - 0.0651 / 2, gain = 0.0651 / 1.1, colour = sum over h = 0.2 .. 1 of keep^(steps after) × 0.1 gain ×
    // (1 - h, 1 - h, 1), alpha = 5 gain × 2.1 × 0.1.
    EXPECT_NEAR(d.vertices[0][2], 3.55f, 1e-4f);
    EXPECT_NEAR(d.vertices[0][0], 0, 1e-5f);
    EXPECT_NEAR(d.colors[0][0], 0.0107237f, 2e-6f);
    EXPECT_NEAR(d.colors[0][1], 0.0107237f, 2e-6f);
    EXPECT_NEAR(d.colors[0][2], 0.0277262f, 2e-6f);
    EXPECT_NEAR(d.colors[0][3], 0.0621409f, 2e-6f);
}

TEST_F(AtmosphereRings, FromFarAwayRimPointsOutsideTheSphereStayInTheCameraPlaneAndTransparent)
{
    air.SetSun(&sun);
    rci.cameraPosition = TVector{0, 0, 1000, 1};
    const TDrawn d = Render();
    ASSERT_FALSE(d.vertices.empty());
    int transparent = 0;
    int lit = 0;
    for (size_t i = 0; i < d.vertices.size(); ++i) {
        const TAffineVector& v = d.vertices[i];
        const float radius = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (d.colors[i] == TVector{0, 0, 0, 0}) {
            ++transparent;
            EXPECT_NEAR(v[2], 0, 1e-4f) << i;
            EXPECT_GE(radius, 3.55f - 1e-3f) << i;
        } else {
            ++lit;
            EXPECT_NEAR(radius, 3.55f, 2e-3f) << i << " lies on the atmosphere";
            EXPECT_GT(v[2], 0) << i << " on the near side";
        }
    }
    EXPECT_GT(transparent, 61);
    EXPECT_GT(lit, 11 * 61);
}

TEST(AtmosphereFrame, WithoutASunOnlyTheChildrenShow)
{
    test::TObjectsScene s;
    auto* sun = s.Add<TGLDummyCube>("Sun");
    sun->Position()->SetPoint(20, 0, 0);
    auto* air = s.Add<TGLAtmosphere>("Air");
    air->SetOptimalAtmosphere(2);
    auto* child = s.Add<TGLCube>("Child", air);
    child->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 0, 0, 1});
    s.viewer->Buffer()->SetBackgroundColor(clWhite);

    test::TRGBAImage plain = s.Frame();
    EXPECT_EQ(test::TObjectsScene::At(plain, 32, 32), (test::TRGB{255, 0, 0})) << "the child";
    for (float x : {-1.5f, 0.8f})
        EXPECT_EQ(test::TObjectsScene::At(plain, test::TObjectsScene::Column(x), 32), (test::TRGB{255, 255, 255}));

    air->SetSun(sun);
    test::TRGBAImage lit = s.Frame();
    EXPECT_EQ(test::TObjectsScene::At(lit, 32, 32), (test::TRGB{255, 0, 0})) << "the child, drawn after";
    // On the side away from the sun the white background is dimmed, on the sun's side tinted blue; beyond the
    // atmosphere it stays white.
    const test::TRGB dark = test::TObjectsScene::At(lit, test::TObjectsScene::Column(-1.5f), 32);
    EXPECT_LT(dark[0], 240);
    EXPECT_EQ(dark[0], dark[1]);
    const test::TRGB bright = test::TObjectsScene::At(lit, test::TObjectsScene::Column(0.8f), 32);
    EXPECT_LT(bright[0], 252);
    EXPECT_EQ(bright[2], 255);
    EXPECT_EQ(test::TObjectsScene::At(lit, 1, 1), (test::TRGB{255, 255, 255}));
}

} // namespace
} // namespace vx
