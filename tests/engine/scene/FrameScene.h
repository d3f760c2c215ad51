// A small scene the frame tests draw: a live owner, a scene with a wide camera (focal length 10) at (0, 0, 10)
// looking down -z, and a 64 x 64 memory viewer showing it, its context made; and a flat square that the goldens
// light.
#pragma once

#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"

#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vx::frametest {

// A unit square in the XY plane facing +z, two triangles; its material decides colour and blending.
class TFlatSquare : public TGLStageObject {
    VX_CLASS(TFlatSquare, TGLStageObject)
public:
    explicit TFlatSquare(TComponent* AOwner) : TGLStageObject(AOwner) { Material()->SetBlendingMode(bmOpaque); }
    void BuildList(TRenderContextInfo&) override
    {
        glBegin(GL_TRIANGLES);
        glNormal3f(0, 0, 1);
        glVertex3f(-0.5f, -0.5f, 0);
        glVertex3f(0.5f, -0.5f, 0);
        glVertex3f(0.5f, 0.5f, 0);
        glVertex3f(-0.5f, -0.5f, 0);
        glVertex3f(0.5f, 0.5f, 0);
        glVertex3f(-0.5f, 0.5f, 0);
        glEnd();
    }
    TVector AxisAlignedDimensionsUnscaled() override { return TVector{0.5f, 0.5f, 0, 0}; }

    // Diffuse colour; with alpha below 1 the square blends.
    void SetColour(float r, float g, float b, float a = 1)
    {
        Material()->FrontProperties()->Diffuse()->SetColor(r, g, b, a);
        Material()->SetBlendingMode(a < 1 ? bmTransparency : bmOpaque);
    }
};

class FrameScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = scene->Cameras()->AddNewChild<TGLCamera>();
        camera->SetName("Camera");
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        camera->Up()->SetVector(0, 1, 0);
        camera->SetFocalLength(10);
        buffer = MakeBuffer();
    }
    void TearDown() override
    {
        for (TGLMemoryViewer* viewer : viewers)
            delete viewer;
        viewers.clear();
        buffer = nullptr;
        owner.reset();
    }

    // The buffer of a new memory viewer of the fixture's size showing the camera, on black, with its context made.
    TGLStageBuffer* MakeBuffer()
    {
        auto* viewer = new TGLMemoryViewer(owner.get());
        viewers.push_back(viewer);
        viewer->SetWidth(Width);
        viewer->SetHeight(Height);
        viewer->SetCamera(camera);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        viewer->InstantiateRenderingContext();
        return viewer->Buffer();
    }

    TFlatSquare* AddSquare(float x, float y, float z, float size = 1)
    {
        auto* square = scene->Objects()->AddNewChild<TFlatSquare>();
        square->Position()->SetPoint(x, y, z);
        square->Scale()->SetVector(size, size, 1);
        return square;
    }

    // The buffer's picture, top row first.
    test::TRGBAImage Picture(TGLStageBuffer* from = nullptr)
    {
        TGLStageBuffer* b = from != nullptr ? from : buffer;
        b->RenderingContext()->Activate();
        test::TRGBAImage image = test::ReadFramebuffer(b->Width(), b->Height());
        b->RenderingContext()->Deactivate();
        return image;
    }

    int Width = 64;
    int Height = 64;
    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    std::vector<TGLMemoryViewer*> viewers;
    TGLStageBuffer* buffer = nullptr;
};

} // namespace vx::frametest
