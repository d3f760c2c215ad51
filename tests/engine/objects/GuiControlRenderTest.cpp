// Controls drawn on the off-screen context: the skin lands on the control's rectangle in screen pixels, a control
// without a layout still draws its children, and the GL state is as it was afterwards.
#include "engine/base/GLServices.h"
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLWindows.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/MainLoop.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vx {
namespace {

// Renders real controls through DoRender and judges the result by reading pixels and GL state
// back. SetUp gives each test a known context and an empty frame, and the helpers build a
// one-colour skin and classify pixels as red or green. The skin is red and the button picture
// green, so one pixel tells which layer ended up on top. The error test looks at recorded message
// boxes instead of pixels, and has to run the main loop itself before a box can appear.
class GuiControlRender : public test::TGLFixture {
protected:
    void SetUp() override
    {
        TGLFixture::SetUp();
        // Points at the fixture's own cache, so the render context is usable just as long as the
        // fixture lives.
        rci.GLStates = &states;
        rci.viewPortSize = {Width, Height};
        rci.renderDPI = 96;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Depth testing is off by default in GL; switching it on lets a test notice a drawing that
        // turns it off and doesn't restore it.
        glEnable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // A picture of 4 × 4 pixels in one colour.
    void FillPicture(TGLMaterial* material, TBGRA color)
    {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                bitmap.SetPixelBGRA(x, y, color);
        // Needs a material whose texture image is a TGLPictureImage, since the cast yields null
        // for any other kind.
        dynamic_cast<TGLPictureImage*>(material->Texture()->Image())->Picture()->Assign(&bitmap);
        material->Texture()->SetDisabled(false);
        material->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
    }

    // A red skin of 4 × 4 pixels with one component, "frame", that fills a control with it.
    void MakeSkin(TXGLGuiLayout& layout)
    {
        // TBGRA lists blue first, so {0, 0, 255, 255} is opaque red.
        FillPicture(layout.Material(), TBGRA{0, 0, 255, 255});
        layout.Material()->FrontProperties()->Emission()->SetColor(TColorVector{1, 1, 1, 1});
        TGLGuiComponent* frame = layout.GuiComponents()->Add();
        frame->SetName("frame");
        TGLGuiElement* centre = frame->Elements()->AddNew();
        centre->BottomRight()->SetPoint2D(4, 4);
        centre->SetAlign(GLAlCenter);
    }

    // Copies the 16 floats out, so matrices taken before and after a drawing can be compared
    // exactly, with no tolerance.
    static std::array<float, 16> Matrix(GLenum which)
    {
        std::array<float, 16> m{};
        glGetFloatv(which, m.data());
        return m;
    }

    // The thresholds leave room for small colour deviations, while black, white and green all
    // fail.
    static bool Red(test::TRGBAImage& image, int x, int y)
    {
        const uint8_t* p = image.Pixel(x, y);
        return p[0] > 128 && p[1] < 64 && p[2] < 64;
    }
    static bool Green(test::TRGBAImage& image, int x, int y)
    {
        const uint8_t* p = image.Pixel(x, y);
        return p[1] > 128 && p[0] < 64 && p[2] < 64;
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
    // Moves the model-view matrix off identity; otherwise a drawing that just left an identity
    // matrix behind would pass the comparison below.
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
    // Two pixels inside the right and bottom edges: 8 + 32 = 40 and 16 + 16 = 32. The four
    // negative checks sit two pixels outside the left, right, top and bottom in the same way.
    EXPECT_TRUE(Red(image, 38, 30));
    EXPECT_FALSE(Red(image, 6, 17));
    EXPECT_FALSE(Red(image, 42, 30));
    EXPECT_FALSE(Red(image, 20, 14));
    EXPECT_FALSE(Red(image, 20, 34));
    EXPECT_FALSE(control->ReBuildGui()) << "laid out by this drawing";
}

TEST_F(GuiControlRender, AButtonShowsItsPictureOrItsLibraryMaterialsFromTheCentresCorner)
{
    TXGLGuiLayout layout(nullptr);
    MakeSkin(layout);
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* libPicture = library.Materials()->Add();
    libPicture->SetName("picture");
    FillPicture(libPicture->Material(), TBGRA{0, 255, 0, 255});
    for (bool fromLibrary : {false, true}) {
        SCOPED_TRACE(fromLibrary ? "library material" : "own texture");
        // Wipes the first pass's pixels, so the second can't pass on a picture left over from it.
        glClear(GL_COLOR_BUFFER_BIT);
        TGLButton button(nullptr);
        button.SetLeft(8);
        button.SetTop(8);
        button.SetWidth(40);
        button.SetHeight(20);
        button.SetGuiLayoutName("frame");
        button.SetGuiLayout(&layout);
        if (fromLibrary) {
            button.BitBtn()->SetMaterialLibrary(&library);
            button.BitBtn()->SetLibMaterialName("picture");
        } else {
            FillPicture(button.BitBtn(), TBGRA{0, 255, 0, 255});
        }
        // A 4 × 4 picture 2 pixels right of the centre piece's left edge and 3 down from its top.
        button.SetLogicWidth(5);
        button.SetLogicHeight(5);
        // Negative offsets move the picture right and down: its left is 8 - (-2) = 10 and its top
        // 8 - (-3) = 11.
        button.SetXOffset(-2);
        button.SetYOffset(-3);
        button.DoRender(rci, true, true);
        test::TRGBAImage image = ReadPixels();
        // The green area spans x 10 to 13 and y 11 to 14. These two checks hit opposite corners,
        // and the next four hit the pixels just left, right, above and below it, so a shift or
        // stretch by one pixel fails.
        EXPECT_TRUE(Green(image, 10, 11));
        EXPECT_TRUE(Green(image, 13, 14));
        EXPECT_TRUE(Red(image, 9, 11));
        EXPECT_TRUE(Red(image, 14, 11));
        EXPECT_TRUE(Red(image, 10, 10));
        EXPECT_TRUE(Red(image, 10, 15));
        EXPECT_TRUE(Red(image, 40, 20)) << "the skin around it";
        // The button ends with this pass but the layout serves the next one, so they are separated
        // while both exist.
        button.SetGuiLayout(nullptr);
    }
}

// Services that record the boxes shown.
class TRecordingServices : public TGLPlatformServices {
public:
    // Installs itself for its lifetime; the destructor leaves no services set rather than putting
    // earlier ones back.
    TRecordingServices() { SetGLPlatformServices(this); }
    ~TRecordingServices() override { SetGLPlatformServices(nullptr); }
    int32_t ShowOKMessageBox(const std::string& text, const std::string& caption) override
    {
        boxes.push_back(caption + ": " + text);
        return 1;
    }
    std::vector<std::string> boxes;
};

// A control whose skin fails to draw.
class TFailingControl : public TGLBaseControl {
public:
    explicit TFailingControl(TComponent* AOwner) : TGLBaseControl(AOwner) {}

protected:
    // Throws and catches locally, so the report carries a real exception's message and nothing
    // escapes from DoRender.
    void InternalRender(TRenderContextInfo&, bool, bool) override
    {
        try {
            throw Exception("no skin");
        } catch (const Exception& e) {
            ReportRenderError(e.Message());
        }
    }
};

TEST_F(GuiControlRender, ADrawingErrorIsShownAfterTheFrameOnceUntilTheLayoutChanges)
{
    // Declared first and so destroyed last: the recorder is still installed while the control and
    // layout are torn down.
    TRecordingServices services;
    TXGLGuiLayout layout(nullptr);
    MakeSkin(layout);
    TFailingControl control(nullptr);
    control.SetGuiLayout(&layout);
    control.DoRender(rci, true, true);
    EXPECT_TRUE(services.boxes.empty()) << "not from inside the paint";
    control.DoRender(rci, true, true);
    MainLoop().ProcessMessages();
    // Two drawings came before the loop ran, yet the whole list must equal one entry, so the
    // repeat was dropped while the first box was still waiting.
    EXPECT_EQ(services.boxes,
              (std::vector<std::string>{"Exception in GuiComponents InternalRender function: no skin"}));
    control.DoRender(rci, true, true);
    MainLoop().ProcessMessages();
    EXPECT_EQ(services.boxes.size(), 1u);
    // Invalidating the layout lets the same control report again, which raises the count from 1 to
    // 2.
    layout.Invalidate();
    control.DoRender(rci, true, true);
    MainLoop().ProcessMessages();
    EXPECT_EQ(services.boxes.size(), 2u) << "told again once the layout changed";

    // A control gone before its box is shown takes the box with it.
    {
        TFailingControl gone(nullptr);
        gone.SetGuiLayout(&layout);
        gone.DoRender(rci, true, true);
    }
    // Runs the loop after the control's destruction; a report still queued for it would make a
    // third box here.
    MainLoop().ProcessMessages();
    EXPECT_EQ(services.boxes.size(), 2u);
    control.SetGuiLayout(nullptr);
}

} // namespace
} // namespace vx
