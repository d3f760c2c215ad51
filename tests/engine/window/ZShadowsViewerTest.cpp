// The z-buffer shadows drawn in a 64 × 64 window viewer: a white floor at z = 0 and a red unit cube at (0, 0, 2)
// seen from (0, 0, 10); the light's memory viewer looks the same way from (2, 0, 10), so the cube hides from it
// the floor between x = −1.33 and about 0, of which x < −0.67 shows beside the cube.
#include "engine/objects/GLCallTap.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLSurfaceWidget.h"
#include "engine/window/GLWin32Viewer.h"
#include "engine/window/GLzBuffer.h"
#include "forms/Forms.h"
#include "support/GLFixture.h"
#include "support/Goldens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vx {
namespace {

class TFrameCounter : public TObject {
public:
    int Frames = 0;
    void Count(TObject*) { ++Frames; }
};

class ZShadowsViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        camera->Up()->SetVector(0, 1, 0);
        camera->SetFocalLength(10);
        lightCamera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        lightCamera->Position()->SetPoint(2, 0, 10);
        lightCamera->Direction()->SetVector(0, 0, -1);
        lightCamera->Up()->SetVector(0, 1, 0);
        lightCamera->SetFocalLength(10);
        auto* floor = TGLBaseSceneObject::CreateAsChild<TGLPlane>(scene->Objects());
        floor->SetWidth(8);
        floor->SetHeight(8);
        floor->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
        floor->Material()->SetBlendingMode(bmOpaque);
        auto* cube = TGLBaseSceneObject::CreateAsChild<TGLCube>(scene->Objects());
        cube->Position()->SetPoint(0, 0, 2);
        cube->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 0, 0, 1});
        cube->Material()->SetBlendingMode(bmOpaque);
        light = new TGLMemoryViewer(owner.get());
        light->SetWidth(64);
        light->SetHeight(64);
        light->SetCamera(lightCamera);
        light->Buffer()->SetLighting(false);
        form.reset(TCustomForm::CreateNew<TForm>(nullptr));
        form->SetBounds(40, 40, 160, 120);
        viewer = new TGLStageViewer(form.get());
        viewer->SetParent(form.get());
        viewer->SetBounds(0, 0, 64, 64);
        viewer->SetCamera(camera);
        viewer->Buffer()->SetLighting(false);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        viewer->SetPostRender(MakeMethod<&TFrameCounter::Count>(&counter));
        shadows = TGLBaseSceneObject::CreateAsChild<TGLZShadows>(scene->Objects());
        shadows->SetViewer(viewer);
        shadows->SetCaster(light);
        shadows->Color()->SetColor(TColorVector{0, 0, 0, 0.5f});
    }
    void TearDown() override
    {
        form.reset();
        owner.reset();
    }

    test::TRGBAImage Frame()
    {
        EXPECT_FALSE(shadows->CastShadow());
        const int before = counter.Frames;
        form->Show();
        viewer->Invalidate();
        QElapsedTimer timer;
        timer.start();
        while (counter.Frames == before && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_GT(counter.Frames, before);
        const QImage frame = viewer->Surface()->grabFramebuffer().convertToFormat(QImage::Format_RGBA8888);
        test::TRGBAImage picture;
        picture.Width = frame.width();
        picture.Height = frame.height();
        for (int y = 0; y < frame.height(); ++y)
            picture.Pixels.insert(picture.Pixels.end(), frame.constScanLine(y),
                                  frame.constScanLine(y) + frame.width() * 4);
        return picture;
    }
    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }

    std::unique_ptr<TComponent> owner;
    std::unique_ptr<TForm> form;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLCamera* lightCamera = nullptr;
    TGLMemoryViewer* light = nullptr;
    TGLStageViewer* viewer = nullptr;
    TGLZShadows* shadows = nullptr;
    TFrameCounter counter;
};

// Floor pixel columns 32 + 32 × x × 1.181 / 5 on row 32.
TEST_F(ZShadowsViewer, HardAndSoftShadowsBesideTheCube)
{
    for (bool soft : {false, true}) {
        SCOPED_TRACE(soft ? "soft" : "hard");
        shadows->SetSoft(soft);
        test::TRGBAImage picture = Frame();
        ASSERT_EQ(picture.Width, 64);
        const std::uint8_t* shadowed = picture.Pixel(24, 32); // x = −1.06
        const std::uint8_t* lit = picture.Pixel(45, 32);      // x = 1.7
        const std::uint8_t* red = picture.Pixel(32, 32);
        EXPECT_NEAR(shadowed[0], 128, 3);
        EXPECT_NEAR(lit[0], 255, 3);
        EXPECT_GT(red[0], 100);
        EXPECT_LT(red[1], 10);
        EXPECT_TRUE(test::MatchesGolden(picture, Golden(soft ? "ZShadowsSoft" : "ZShadowsHard")));
    }
}

// In a 300 × 200 window the map fills the texture's 512 × 256 only in part: its rows are the texture's top ones, so
// the quad, drawn in pixels from the top left corner, must take s up to 300 / 512 and t from 1 − 200 / 256 up to 1.
TEST_F(ZShadowsViewer, AQuadInA300By200WindowTakesTheMapsPartOfTheTexture)
{
    form->SetBounds(40, 40, 360, 260);
    viewer->SetBounds(0, 0, 300, 200);
    shadows->SetViewer(viewer);
    ASSERT_EQ(shadows->Width(), 300);
    ASSERT_EQ(shadows->Height(), 200);
    EXPECT_EQ(shadows->TextureWidth(), 512);
    EXPECT_EQ(shadows->TextureHeight(), 256);
    test::TRGBAImage picture;
    std::vector<test::TTapPrimitive> quads;
    {
        test::TGLCallTap tap;
        picture = Frame();
        for (const test::TTapPrimitive& p : tap.primitives)
            if (p.mode == GL_QUADS && p.vertices.size() == 4 && p.vertices[0].position[1] == -200)
                quads.push_back(p);
    }
    ASSERT_EQ(picture.Width, 300);
    ASSERT_EQ(picture.Height, 200);
    // One quad per frame drawn; every frame draws the same.
    ASSERT_FALSE(quads.empty());
    struct TCorner {
        float x, y, s, t;
    };
    const TCorner corners[4] = {
        {0, -200, 0, 0.21875f}, {300, -200, 0.5859375f, 0.21875f}, {300, 0, 0.5859375f, 1}, {0, 0, 0, 1}};
    for (const test::TTapPrimitive& quad : quads)
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(quad.vertices[static_cast<size_t>(i)].position[0], corners[i].x);
            EXPECT_FLOAT_EQ(quad.vertices[static_cast<size_t>(i)].position[1], corners[i].y);
            EXPECT_FLOAT_EQ(quad.vertices[static_cast<size_t>(i)].tex[0], corners[i].s);
            EXPECT_FLOAT_EQ(quad.vertices[static_cast<size_t>(i)].tex[1], corners[i].t);
        }
    // The window's centre row: the floor left of the cube (x −1.06 and −1.2 at 64 pixels) is half dark and lies
    // left of the red cube, the floor right of it is lit. With the map taken from the texture's empty part no pixel
    // would be darkened; stretched over the whole texture the shadow would move right by 512 / 300.
    int darkened = 0;
    int firstRed = -1;
    for (int x = 0; x < 300; ++x) {
        const std::uint8_t* p = picture.Pixel(x, 100);
        if (firstRed < 0 && p[0] > 100 && p[1] < 10)
            firstRed = x;
        if (std::abs(p[0] - 128) <= 3 && std::abs(p[1] - 128) <= 3)
            ++darkened;
    }
    ASSERT_GT(firstRed, 0);
    EXPECT_GT(darkened, 0);
    for (int x = firstRed; x < 300; ++x) {
        if (picture.Pixel(x, 100)[1] > 10) {
            EXPECT_NEAR(picture.Pixel(x, 100)[0], 255, 3) << x; // lit floor right of the cube
        }
    }
    EXPECT_NEAR(picture.Pixel(firstRed - 3, 100)[0], 128, 3);
}

class TUnpackProbe : public TObject {
public:
    TObject* Buffer = nullptr;
    int Runs = 0;
    GLint FirstAlignment = 0;
    GLint FirstHint = 0;
    GLint Alignment = 0;
    GLint Hint = 0;
    // Reads what the shadows left, then sets values of its own for the next frame: in the viewer's context only,
    // the light's memory viewer draws the scene too.
    void Read(TObject*, TRenderContextInfo& rci)
    {
        if (rci.buffer != Buffer)
            return;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &Alignment);
        glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &Hint);
        if (++Runs == 1) {
            FirstAlignment = Alignment;
            FirstHint = Hint;
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    }
};

// Drawn after the shadows, the probe finds in later frames the unpack alignment and the hint it set in the first,
// not the shadows' own; the shadows still upload their map and darken the floor.
TEST_F(ZShadowsViewer, TheTexturesUnpackingAndHintDoNotOutliveTheShadows)
{
    auto* after = TGLBaseSceneObject::CreateAsChild<TGLDirectOpenGL>(scene->Objects());
    TUnpackProbe probe;
    probe.Buffer = viewer->Buffer();
    after->OnRender = TDirectRenderEvent(MakeMethod<&TUnpackProbe::Read>(&probe));
    Frame();
    test::TRGBAImage picture = Frame();
    ASSERT_GE(probe.Runs, 2);
    EXPECT_NE(probe.FirstAlignment, 1);
    EXPECT_NE(probe.FirstHint, GL_FASTEST);
    EXPECT_EQ(probe.Alignment, 2);
    EXPECT_EQ(probe.Hint, GL_NICEST);
    EXPECT_NEAR(picture.Pixel(24, 32)[0], 128, 3);
    EXPECT_NEAR(picture.Pixel(45, 32)[0], 255, 3);
}

} // namespace
} // namespace vx
