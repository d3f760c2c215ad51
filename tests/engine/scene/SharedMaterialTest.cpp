// Objects that share a library material, drawn one after the other in a frame: the material is applied once for
// the run of them and unapplied once after the last, while every object still draws in the state its material
// gives; anything else drawn in between finds the material unapplied. Calls are counted with the recording stub on
// a frame after a real one (lists compiled, texture uploaded); pictures come from the real context.
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "support/GLStub.h"

#include "FrameScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

namespace vx::frametest {
namespace {

using test::TGLStub;
using TCalls = std::vector<std::string>;

// A square drawn directly, whose drawing may run a step of the test first.
class TStepSquare : public TFlatSquare {
    VX_CLASS(TStepSquare, TFlatSquare)
public:
    explicit TStepSquare(TComponent* AOwner) : TFlatSquare(AOwner) { SetObjectStyle(TGLObjectStyles{osDirectDraw}); }
    void BuildList(TRenderContextInfo& rci) override
    {
        if (step)
            step();
        TFlatSquare::BuildList(rci);
    }
    std::function<void()> step;
};

// Draws a point of size 7 without a material of its own.
class TPlainPoint : public TGLImmaterialSceneObject {
    VX_CLASS(TPlainPoint, TGLImmaterialSceneObject)
public:
    explicit TPlainPoint(TComponent* AOwner) : TGLImmaterialSceneObject(AOwner)
    {
        SetObjectStyle(TGLObjectStyles{osDirectDraw});
        Material()->SetBlendingMode(bmOpaque); // drawn in list order
    }
    void BuildList(TRenderContextInfo&) override
    {
        glPointSize(7);
        glBegin(GL_POINTS);
        glVertex3f(0, 0, 0);
        glEnd();
    }
};

// The flat square drawn without a material of its own, in the current colour.
class TPlainSquare : public TGLImmaterialSceneObject {
    VX_CLASS(TPlainSquare, TGLImmaterialSceneObject)
public:
    explicit TPlainSquare(TComponent* AOwner) : TGLImmaterialSceneObject(AOwner)
    {
        SetObjectStyle(TGLObjectStyles{osDirectDraw});
        Material()->SetBlendingMode(bmOpaque); // drawn in list order
    }
    void BuildList(TRenderContextInfo& rci) override { square_.BuildList(rci); }

private:
    TFlatSquare square_{nullptr};
};

class SharedMaterial : public FrameScene {
protected:
    void SetUp() override
    {
        FrameScene::SetUp();
        library = new TGLMaterialLibrary(owner.get());
        checker.SetPixelFormat(pf24bit);
        checker.SetSize(2, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                checker.SetPixelBGRA(x, y, (x + y) % 2 == 0 ? TBGRA{255, 255, 255, 255} : TBGRA{255, 0, 0, 255});
    }

    // A library material with the checker as its texture (modulated, nearest), opaque and white.
    TGLLibMaterial* AddTextured(const std::string& name)
    {
        TGLLibMaterial* libMaterial = library->AddTextureMaterial(name, &checker);
        TGLMaterial* material = libMaterial->Material();
        material->SetBlendingMode(bmOpaque);
        material->FrontProperties()->Diffuse()->SetColor(1, 1, 1, 1);
        material->Texture()->SetMinFilter(miNearest);
        material->Texture()->SetMagFilter(maNearest);
        return libMaterial;
    }

    TStepSquare* AddLinked(const std::string& name, float x)
    {
        auto* square = scene->Objects()->AddNewChild<TStepSquare>();
        square->Position()->SetPoint(x, 0, 0);
        square->Material()->SetMaterialLibrary(library);
        square->Material()->SetLibMaterialName(name);
        return square;
    }

    // The calls of one frame after a real one.
    TCalls StubbedFrame()
    {
        buffer->Render();
        TGLStub stub;
        buffer->Render();
        return stub.Calls();
    }

    TGLMaterialLibrary* library = nullptr;
    TBitmap checker;
};

int Count(const TCalls& calls, const std::string& call)
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

int CountNamed(const TCalls& calls, const std::string& name)
{
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
        return c.compare(0, name.size() + 1, name + "(") == 0;
    }));
}

// The positions of the calls named name, in order.
std::vector<size_t> Positions(const TCalls& calls, const std::string& name)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].compare(0, name.size() + 1, name + "(") == 0)
            at.push_back(i);
    return at;
}

const std::string kTextureOn = TGLStub::Call("glEnable", GL_TEXTURE_2D);
const std::string kTextureOff = TGLStub::Call("glDisable", GL_TEXTURE_2D);

TEST_F(SharedMaterial, TwoObjectsApplyItOnceAndUnApplyItOnce)
{
    AddTextured("Checker");
    AddLinked("Checker", -1);
    AddLinked("Checker", 1);
    const TCalls calls = StubbedFrame();

    EXPECT_EQ(Count(calls, kTextureOn), 1);
    EXPECT_EQ(CountNamed(calls, "glBindTexture"), 1);
    EXPECT_EQ(CountNamed(calls, "glTexEnvi"), 1);
    EXPECT_EQ(CountNamed(calls, "glTexEnvfv"), 1);
    EXPECT_EQ(Count(calls, kTextureOff), 1);
    // Enable, bind and environment before the first square; between the squares only the matrices change; the
    // texture goes off after the second.
    const std::vector<size_t> begins = Positions(calls, "glBegin");
    ASSERT_EQ(begins.size(), 2u);
    const size_t on = static_cast<size_t>(std::find(calls.begin(), calls.end(), kTextureOn) - calls.begin());
    EXPECT_LT(on, begins[0]);
    EXPECT_LT(Positions(calls, "glBindTexture")[0], begins[0]);
    EXPECT_LT(Positions(calls, "glTexEnvi")[0], begins[0]);
    const size_t firstEnd = Positions(calls, "glEnd")[0];
    const TCalls between(calls.begin() + static_cast<std::ptrdiff_t>(firstEnd) + 1,
                         calls.begin() + static_cast<std::ptrdiff_t>(begins[1]));
    EXPECT_EQ(between, (TCalls{TGLStub::Call("glPopMatrix"), TGLStub::Call("glPushMatrix"),
                               between.size() == 3 ? between[2] : ""}));
    EXPECT_EQ(between.size() == 3 ? between[2].substr(0, 13) : "", "glMultMatrixf");
    const size_t off = static_cast<size_t>(std::find(calls.begin(), calls.end(), kTextureOff) - calls.begin());
    EXPECT_GT(off, Positions(calls, "glEnd")[1]);
}

TEST_F(SharedMaterial, DifferentMaterialsAreEachAppliedAndUnappliedButShareTheEnvironment)
{
    AddTextured("A");
    AddTextured("B");
    AddLinked("A", -1);
    AddLinked("B", 1);
    const TCalls calls = StubbedFrame();
    EXPECT_EQ(Count(calls, kTextureOn), 2);
    EXPECT_EQ(Count(calls, kTextureOff), 2);
    EXPECT_EQ(CountNamed(calls, "glBindTexture"), 2);
    // Both modulate in black: the second finds the environment set.
    EXPECT_EQ(CountNamed(calls, "glTexEnvi"), 1);
    EXPECT_EQ(CountNamed(calls, "glTexEnvfv"), 1);
    // The first is unapplied before the second is applied.
    const std::vector<size_t> begins = Positions(calls, "glBegin");
    ASSERT_EQ(begins.size(), 2u);
    const std::vector<size_t> offs = Positions(calls, "glDisable");
    EXPECT_TRUE(std::any_of(offs.begin(), offs.end(),
                            [&](size_t at) { return calls[at] == kTextureOff && at > begins[0] && at < begins[1]; }));
}

// What comes between two objects of one material and draws on its own finds the material unapplied; the second
// object applies it again.
TEST_F(SharedMaterial, WhatDrawsInBetweenFindsItUnapplied)
{
    struct TCase {
        const char* name;
        bool plainPointBetween;
        bool axesOnSecond;
        std::string marker; // the first call of what draws in between
    };
    const TCase cases[] = {
        {"an object without material", true, false, TGLStub::Call("glPointSize", 7.0f)},
        {"the axes of the second object", false, true,
         TGLStub::Call("glPushAttrib", GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_LINE_BIT)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AddTextured("Checker");
        AddLinked("Checker", -1);
        if (c.plainPointBetween)
            scene->Objects()->AddNewChild<TPlainPoint>();
        AddLinked("Checker", 1)->SetShowAxes(c.axesOnSecond);
        const TCalls calls = StubbedFrame();
        const auto marker = std::find(calls.begin(), calls.end(), c.marker);
        ASSERT_NE(marker, calls.end());
        const auto lastOff = std::find(std::make_reverse_iterator(marker), calls.rend(), kTextureOff);
        const auto lastOn = std::find(std::make_reverse_iterator(marker), calls.rend(), kTextureOn);
        ASSERT_NE(lastOff, calls.rend());
        EXPECT_LT(lastOff, lastOn); // off after the last on, counting backwards from the marker
        EXPECT_EQ(Count(calls, kTextureOn), 2);
        EXPECT_EQ(Count(calls, kTextureOff), 2);
    }
}

TEST_F(SharedMaterial, AMaterialChangedWhileAnObjectDrawsIsAppliedAgainForTheNext)
{
    TGLLibMaterial* shared = AddTextured("Checker");
    TStepSquare* first = AddLinked("Checker", -1);
    AddLinked("Checker", 1);
    buffer->Render();
    first->step = [&] { shared->Material()->FrontProperties()->Diffuse()->SetColor(0, 1, 0, 1); };
    TGLStub stub;
    buffer->Render();
    const TCalls& calls = stub.Calls();
    const std::vector<size_t> begins = Positions(calls, "glBegin");
    ASSERT_EQ(begins.size(), 2u);
    const std::string green = TGLStub::Call("glMaterialfv", GL_FRONT, GL_DIFFUSE, "[0, 1, 0, 1]");
    const auto at = std::find(calls.begin(), calls.end(), green);
    ASSERT_NE(at, calls.end());
    EXPECT_GT(static_cast<size_t>(at - calls.begin()), begins[0]);
    EXPECT_LT(static_cast<size_t>(at - calls.begin()), begins[1]);
    EXPECT_EQ(Count(calls, kTextureOn), 2);
}

TEST_F(SharedMaterial, LightingSwitchedOffByTheMaterialComesBackAfterTheLastObject)
{
    TGLLibMaterial* shared = AddTextured("Unlit");
    shared->Material()->SetMaterialOptions(TMaterialOptions{moNoLighting});
    AddLinked("Unlit", -1);
    AddLinked("Unlit", 1);
    const TCalls calls = StubbedFrame();
    const std::vector<size_t> begins = Positions(calls, "glBegin");
    const std::vector<size_t> ends = Positions(calls, "glEnd");
    ASSERT_EQ(begins.size(), 2u);
    const TCalls drawing(calls.begin() + static_cast<std::ptrdiff_t>(begins[0]), calls.end());
    const std::string lightingOn = TGLStub::Call("glEnable", GL_LIGHTING);
    EXPECT_EQ(Count(calls, TGLStub::Call("glDisable", GL_LIGHTING)), 1);
    EXPECT_EQ(Count(drawing, lightingOn), 1);
    EXPECT_GT(static_cast<size_t>(std::find(drawing.begin(), drawing.end(), lightingOn) - drawing.begin()) + begins[0],
              ends[1]);
}

// Unlit, so that each square shows its material's colour times its texel: the shared squares red from their
// texture, the square without material between them white, untextured, in the colour the material left.
TEST_F(SharedMaterial, PicturesShowTheStateEachObjectDrawsIn)
{
    buffer->SetLighting(false);
    checker.SetSize(1, 1);
    checker.SetPixelBGRA(0, 0, TBGRA{0, 0, 255, 255});
    AddTextured("Red");
    AddLinked("Red", -2)->Scale()->SetVector(1.5f, 1.5f, 1);
    auto* plain = scene->Objects()->AddNewChild<TPlainSquare>();
    plain->Scale()->SetVector(1.5f, 1.5f, 1);
    AddLinked("Red", 2)->Scale()->SetVector(1.5f, 1.5f, 1);
    buffer->Render();
    test::TRGBAImage picture = Picture();
    const auto pixel = [&](float x) {
        const TAffineVector p = buffer->WorldToScreen(TAffineVector{x, 0, 0});
        const uint8_t* rgba = picture.Pixel(static_cast<int>(p[0]), Height - 1 - static_cast<int>(p[1]));
        return std::array<int, 3>{rgba[0], rgba[1], rgba[2]};
    };
    EXPECT_EQ(pixel(-2), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(0), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(2), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(-1), (std::array<int, 3>{0, 0, 0})); // background between them
}

} // namespace
} // namespace vx::frametest
