// Controls drawn on the off-screen context: the skin lands on the control's rectangle in screen pixels, a control
// without a layout still draws its children, and the GL state is as it was afterwards.
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLWindows.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <array>

namespace vx {
namespace {

class GuiControlRender : public test::TGLFixture {
protected:
    void SetUp() override
    {
        TGLFixture::SetUp();
        rci.GLStates = &states;
        rci.viewPortSize = {Width, Height};
        rci.renderDPI = 96;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // A red skin of 4 × 4 pixels with one component, "frame", that fills a control with it.
    void MakeSkin(TXGLGuiLayout& layout)
    {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                bitmap.SetPixelBGRA(x, y, TBGRA{0, 0, 255, 255});
        auto* image = dynamic_cast<TGLPictureImage*>(layout.Material()->Texture()->Image());
        image->Picture()->Assign(&bitmap);
        layout.Material()->Texture()->SetDisabled(false);
        layout.Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
        layout.Material()->FrontProperties()->Emission()->SetColor(TColorVector{1, 1, 1, 1});
        TGLGuiComponent* frame = layout.GuiComponents()->Add();
        frame->SetName("frame");
        TGLGuiElement* centre = frame->Elements()->AddNew();
        centre->BottomRight()->SetPoint2D(4, 4);
        centre->SetAlign(GLAlCenter);
    }

    static std::array<float, 16> Matrix(GLenum which)
    {
        std::array<float, 16> m{};
        glGetFloatv(which, m.data());
        return m;
    }

    static bool Red(test::TRGBAImage& image, int x, int y)
    {
        const uint8_t* p = image.Pixel(x, y);
        return p[0] > 128 && p[1] < 64 && p[2] < 64;
    }

    TGLStateCache states;
    TRenderContextInfo rci;
};

TEST_F(GuiControlRender, TheSkinFillsTheControlsRectangleAndTheStateIsRestored)
{
    TXGLGuiLayout layout(nullptr);
    MakeSkin(layout);
    TGLBaseControl holder(nullptr); // no layout: draws nothing of itself
    holder.SetWidth(64);
    holder.SetHeight(64);
    auto* control = new TGLBaseControl(nullptr);
    holder.AddChild(control);
    control->SetLeft(8);
    control->SetTop(16);
    control->SetWidth(32);
    control->SetHeight(16);
    control->SetGuiLayoutName("frame");
    control->SetGuiLayout(&layout);

    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.25f, 0, 0);
    const auto modelView = Matrix(GL_MODELVIEW_MATRIX);
    const auto projection = Matrix(GL_PROJECTION_MATRIX);
    holder.DoRender(rci, true, true);

    EXPECT_EQ(Matrix(GL_MODELVIEW_MATRIX), modelView);
    EXPECT_EQ(Matrix(GL_PROJECTION_MATRIX), projection);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);

    test::TRGBAImage image = ReadPixels();
    // The rectangle from (8, 16) to (40, 32), y downward from the top.
    EXPECT_TRUE(Red(image, 9, 17));
    EXPECT_TRUE(Red(image, 38, 30));
    EXPECT_FALSE(Red(image, 6, 17));
    EXPECT_FALSE(Red(image, 42, 30));
    EXPECT_FALSE(Red(image, 20, 14));
    EXPECT_FALSE(Red(image, 20, 34));
    EXPECT_FALSE(control->ReBuildGui()) << "laid out by this drawing";
}

} // namespace
} // namespace vx
