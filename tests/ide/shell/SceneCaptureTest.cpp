// The scene capture window on a viewer of a small scene: the picture's size by DPI, the stamp, the image
// information text, saving as a 24-bit Windows bitmap, the clipboard, and refusing a picture too large to render.
#include "ide/shell/GenDlgCapture.h"

#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/WidgetSet.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/GenDlgAviRecorder.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "ide/shell/UnitIDEForms.h"
#include "rtl/Dialogs.h"
#include "rtl/graphics/Clipbrd.h"
#include "rtl/graphics/Graphics.h"
#include "support/HeadlessLikeWidgetSet.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Answers the save dialog with a file of the test's folder.
class TSaveAnswering : public test::THeadlessLikeWidgetSet {
public:
    std::string FileName;
    bool ExecuteDialog(TCommonDialog& dialog, uint32_t) override
    {
        // Dialogs of other kinds fail the cast and get false, the same answer as a cancelled save,
        // so a test cancels simply by leaving FileName empty.
        auto* save = dynamic_cast<TSaveDialog*>(&dialog);
        if (save == nullptr || FileName.empty())
            return false;
        save->SetFileName(FileName);
        return true;
    }
};

class SceneCaptureTest : public ::testing::Test {
protected:
    TTempFolder folder{"vx_scene_capture"};
    TSaveAnswering widgets;
    // The set registered before the test. TearDown puts it back, because widgets dies with the
    // fixture and must not stay registered.
    TWidgetSet* previousWidgets = nullptr;
    std::unique_ptr<TGLStage> scene;
    std::unique_ptr<TGLStageViewer> viewer;
    std::unique_ptr<TDlgCapture> capture;

    void SetUp() override
    {
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        // Drops requests left by an earlier test, since LastMessage reads whichever came last.
        HeadlessUserInterface().Clear();
        scene = std::make_unique<TGLStage>(nullptr);
        auto* camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->SetName("Camera1");
        camera->Position()->SetPoint(0, 0, 5);
        auto* cube = TGLBaseSceneObject::CreateAsChild<TGLCube>(scene->Objects());
        cube->SetName("GLCube1");
        camera->SetTargetObject(cube);
        viewer = std::make_unique<TGLStageViewer>(nullptr);
        viewer->SetName("GLStageViewer1");
        viewer->SetBounds(0, 0, 640, 480);
        viewer->SetCamera(camera);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        capture = std::make_unique<TDlgCapture>(nullptr);
    }

    void TearDown() override
    {
        // Reverse order of making: the capture window was executed on the viewer, and the viewer
        // uses a camera of the scene. The widget set stops only after all three are gone.
        capture.reset();
        viewer.reset();
        scene.reset();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
    }

    std::string LastMessage() const
    {
        const std::vector<TDialogRequest> requests = HeadlessUserInterface().Requests();
        // With no request this gives an empty string, so a missing message fails a comparison
        // instead of calling back() on an empty vector.
        return requests.empty() ? std::string() : requests.back().Text;
    }
    TBitmap* Picture() const { return capture->Image1->Picture()->Bitmap(); }
};

TEST_F(SceneCaptureTest, At300DpiThePictureIsScaledAndItsInformationGivesItsSize)
{
    EXPECT_EQ(capture->IDEFormType(), CFTEditor);
    // Without a viewer to capture, Execute returns 0 and the window stays hidden.
    EXPECT_EQ(capture->Execute(nullptr, nullptr, "", -1), 0);
    EXPECT_FALSE(capture->Visible());

    // The DPI actions only set the spin edit.
    capture->ActionSet300DPI->Execute();
    EXPECT_EQ(capture->SpinEdit1->Value(), 300);
    EXPECT_EQ(capture->Image1->Picture()->Width(), 0);

    // Execute captures at once with the spin edit's DPI: 300 / 96 is 3.125, so 640 x 480 becomes
    // 2000 x 1500.
    capture->Execute(viewer.get(), nullptr, "", -1);
    EXPECT_EQ(capture->Caption(), "Capture Tool");
    EXPECT_TRUE(capture->Visible());
    EXPECT_EQ(capture->Image1->Picture()->Width(), 2000);
    EXPECT_EQ(capture->Image1->Picture()->Height(), 1500);
    EXPECT_EQ(Picture()->PixelFormat(), pf24bit);
    // The scroll ranges equal the picture's size, so that all of it can be scrolled into view.
    EXPECT_EQ(capture->ScrollBox1->HorzScrollBar()->Range(), 2000);
    EXPECT_EQ(capture->ScrollBox1->VertScrollBar()->Range(), 1500);

    capture->ActionImageInfo->Execute();
    EXPECT_EQ(LastMessage(), " Velmarax Capture Tool v2.3\r\n\r\nImage Dpi: 300\r\nImage Format: 24bit True "
                             "Color\r\nImage Height: 1500\r\nImage Width: 2000\r\n");

    // Sizes round halves to even: 101 pixels at 1.5 give 151.5, shown as 152; 99 give 148.5, shown as 148.
    viewer->SetBounds(0, 0, 101, 99);
    // The scale is passed directly here, so the 300 still in the spin edit plays no part. The two
    // sizes are chosen to tell the rounding rules apart: rounding halves up would give a height of
    // 149.
    capture->CaptureAtScale(1.5);
    EXPECT_EQ(capture->Image1->Picture()->Width(), 152);
    EXPECT_EQ(capture->Image1->Picture()->Height(), 148);
}

TEST_F(SceneCaptureTest, At96DpiThePictureHasTheViewersSizeAndTheStamp)
{
    capture->Execute(viewer.get(), nullptr, "", -1);
    ASSERT_EQ(capture->Image1->Picture()->Width(), 640);
    ASSERT_EQ(capture->Image1->Picture()->Height(), 480);
    // A reference without the stamp, rendered by the same buffer at the same size and DPI, so that
    // a differing pixel comes from what the window adds.
    TBitmap plain;
    plain.SetPixelFormat(pf24bit);
    plain.SetSize(640, 480);
    viewer->Buffer()->RenderToBitmap(&plain, 96);
    int stampPixels = 0;
    int otherDifferences = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const TBGRA a = plain.GetPixelBGRA(x, y);
            const TBGRA b = Picture()->GetPixelBGRA(x, y);
            if (a.R == b.R && a.G == b.G && a.B == b.B)
                continue;
            // The box allowed for the stamp: 110 pixels wide from x = 10, and the bottom 20 rows,
            // 480 - 20 = 460 up to 479. A difference elsewhere counts against the capture.
            if (x >= 10 && x < 120 && y >= 460 && y < 480)
                ++stampPixels;
            else
                ++otherDifferences;
        }
    EXPECT_GT(stampPixels, 20) << "the name is written at (10, height - 20)";
    EXPECT_EQ(otherDifferences, 0);
}

TEST_F(SceneCaptureTest, SaveWritesA24BitWindowsBitmapAndCopyPutsThePictureOnTheClipboard)
{
    // 192 / 96 doubles the viewer's size to 1280 x 960.
    capture->SpinEdit1->SetValue(192);
    capture->Execute(viewer.get(), nullptr, "", -1);
    ASSERT_EQ(capture->Image1->Picture()->Width(), 1280);
    widgets.FileName = (folder.Path() / "shot.bmp").string();
    capture->ActionSave->Execute();
    std::ifstream in(widgets.FileName, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A 14-byte file header and a 40-byte information header make 54 bytes. The assertion stops
    // the test before the reads below could index past the end.
    ASSERT_GE(bytes.size(), 54u);
    // Copies four bytes rather than casting the pointer, because the fields at 18 and 22 are not
    // aligned to four.
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(u32(18), 1280u);
    EXPECT_EQ(u32(22), 960u);
    EXPECT_EQ(bytes[28] | bytes[29] << 8, 24);
    // Rows of a bitmap file are padded to a multiple of four bytes. 1280 * 3 = 3840 already is
    // one, so the size has no padding term; another width may need it.
    EXPECT_EQ(bytes.size(), 54u + 1280u * 3u * 960u);

    // A cancelled dialog writes nothing.
    std::filesystem::remove(widgets.FileName);
    // Keeps the path for the check below, since clearing FileName is what makes the dialog cancel.
    const std::string chosen = widgets.FileName;
    widgets.FileName.clear();
    capture->ActionSave->Execute();
    EXPECT_FALSE(std::filesystem::exists(chosen));

    capture->ActionCopy->Execute();
    ASSERT_TRUE(Clipboard()->HasFormat(CF_BITMAP));
    TBitmap pasted;
    pasted.Assign(Clipboard());
    EXPECT_EQ(pasted.Width(), 1280);
    EXPECT_EQ(pasted.Height(), 960);
    // With a height of 960 the stamp's rows begin at 940, so this pixel is taken from the stamp's
    // band.
    EXPECT_EQ(pasted.GetPixelBGRA(20, 950).R, Picture()->GetPixelBGRA(20, 950).R);
}

TEST_F(SceneCaptureTest, APictureLargerThanTheContextRendersIsRefusedAndTheShownOneStays)
{
    capture->Execute(viewer.get(), nullptr, "", -1);
    ASSERT_EQ(capture->Image1->Picture()->Width(), 640);
    // Cleared so that the message read below can only come from the refused capture.
    HeadlessUserInterface().Clear();
    viewer->SetBounds(0, 0, 4000, 3200);
    // 1000 / 96 is about 10.4167, so 4000 x 3200 would become 41666.7 x 33333.3, which the message
    // gives rounded as 41667 x 33333.
    capture->SpinEdit1->SetValue(1000);
    capture->ActionCapture->Execute();
    EXPECT_EQ(LastMessage(), "Capture size 41667 x 33333 is too large for this OpenGL context");
    EXPECT_EQ(capture->Image1->Picture()->Width(), 640);
    EXPECT_EQ(capture->Image1->Picture()->Height(), 480);
}

TEST_F(SceneCaptureTest, TheWindowListMakesTheCaptureAndRecorderWindows)
{
    // Restarts the shared program variables so that the forms are registered into a fresh list.
    // The same pair at the end keeps these registrations from the next test.
    FCommonProgramVarsFinalization();
    FCommonProgramVarsInitialization();
    RegisterIDEForms();
    // The cast gives null for a missing window and for one of another class, so each check below
    // covers both.
    auto* listed = dynamic_cast<TDlgCapture*>(GetIDEForm("DlgCapture", nullptr));
    auto* recorder = dynamic_cast<TDlgAviRecorder*>(GetIDEForm("DlgAviRecorder", nullptr));
    EXPECT_NE(listed, nullptr);
    EXPECT_NE(recorder, nullptr);
    // The application owns the windows the list made: they go here, or the next run of this test would find their
    // names taken.
    delete listed;
    delete recorder;
    FCommonProgramVarsFinalization();
    FCommonProgramVarsInitialization();
}

} // namespace
} // namespace vx
