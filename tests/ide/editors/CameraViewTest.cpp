// Camera view windows: opened through the IDE engine's entry on a camera, their caption, the frame on their
// viewer, closing without taking the camera, freeing the closed ones, the world change, capture and background.
#include "ide/editors/GenDlgCameraViewWindow.h"

#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "forms/FormsDialogs.h"
#include "forms/WidgetSet.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/GenDlgCapture.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/UnitIDEEngine.h"
#include "kernel/VelmarWorld.h"
#include "support/HeadlessLikeWidgetSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vx {
namespace {

// Answers the colour dialog with a chosen colour.
class TColourAnswering : public test::THeadlessLikeWidgetSet {
public:
    // Answer is what the dialog will return, Shown the colour it was opened with, Asked the number
    // of colour dialogs run.
    TColor Answer = clRed;
    int Asked = 0;
    TColor Shown = clNone;
    bool ExecuteDialog(TCommonDialog& dialog, uint32_t) override
    {
        // Any other kind of dialog is answered with false and is not counted.
        auto* colour = dynamic_cast<TColorDialog*>(&dialog);
        if (colour == nullptr)
            return false;
        ++Asked;
        // The proposed colour must be read before the answer replaces it in the same dialog
        // object.
        Shown = colour->Color();
        colour->SetColor(Answer);
        return true;
    }
};

class CameraViewTest : public ::testing::Test {
protected:
    TColourAnswering widgets;
    TWidgetSet* previousWidgets = nullptr;
    TComponent owner{nullptr};
    std::unique_ptr<TGLStage> scene;
    TGLCamera* camera = nullptr;

    void SetUp() override
    {
        // The previous set is kept because registration is global; TearDown puts it back before
        // this one is destroyed.
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        // The pointer is not kept because owner is responsible for the module.
        new TProgramModule(&owner);
        scene = std::make_unique<TGLStage>(nullptr);
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->SetName("Camera1");
    }

    void TearDown() override
    {
        // Views returns a copy, so deleting a window cannot disturb this loop although it changes
        // the screen's form list. The windows go before the scene, as an open one still refers to
        // a camera in it.
        for (TCameraViewWindow* view : Views())
            delete view;
        scene.reset();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
    }

    static std::vector<TCameraViewWindow*> Views()
    {
        std::vector<TCameraViewWindow*> views;
        // The screen lists every form, so the cast picks out the camera views, whether visible or
        // closed.
        for (int i = 0; i < Screen()->FormCount(); ++i)
            if (auto* view = dynamic_cast<TCameraViewWindow*>(Screen()->Forms(i)))
                views.push_back(view);
        return views;
    }
};

TEST_F(CameraViewTest, AViewOnACameraClosesWithoutTakingItAndIsFreedWhenTheNextOpens)
{
    OpenCameraView(camera);
    std::vector<TCameraViewWindow*> views = Views();
    // Asserted because the next line takes the first element.
    ASSERT_EQ(views.size(), 1u) << "the object editors' start-up installs the window";
    TCameraViewWindow* first = views[0];
    EXPECT_EQ(first->Owner(), Application());
    EXPECT_TRUE(first->Visible());
    EXPECT_EQ(first->IDEFormType(), CFTEditor);
    EXPECT_EQ(first->Caption(), "View From \"Camera1\"");
    EXPECT_EQ(first->Camera(), camera);
    EXPECT_EQ(first->FrameCameraControl->Viewer(), first->GLStageViewer1);
    EXPECT_EQ(first->GLStageViewer1->Buffer()->BackgroundColor(), static_cast<TColor>(0x754746));

    // The frame drives this view's camera.
    first->FrameCameraControl->ToolButton1Click(nullptr);
    // The change shows on the scene's own camera, so the view works on that object and not on a
    // copy.
    EXPECT_EQ(camera->SceneScale(), 2);

    // Closing hides the window and lets go of the camera, but the object still exists and can be
    // queried. It is freed by the next OpenCameraView, after which first must not be dereferenced.
    first->Close();
    EXPECT_FALSE(first->Visible());
    EXPECT_EQ(first->Camera(), nullptr);
    EXPECT_EQ(camera->Parent(), scene->Cameras()) << "the camera stays in the scene";

    OpenCameraView(camera);
    views = Views();
    ASSERT_EQ(views.size(), 1u) << "the closed view is freed";
    EXPECT_NE(views[0], first);
    // Two open views stay.
    OpenCameraView(camera);
    EXPECT_EQ(Views().size(), 2u);
    // Without a camera no window is opened, so the count stays at 2.
    OpenCameraView(nullptr);
    EXPECT_EQ(Views().size(), 2u);
}

TEST_F(CameraViewTest, TheEnginesCreateViewCommandOpensAViewOnTheSelectedCameraOnly)
{
    auto* container = new TVelmarWorld(&owner);
    TWorld* world = container->World();
    auto engine = std::make_unique<TIDEEngine>(container->TimeEventsEngine());
    // A selected cube comes first, to show that the command does nothing for an object that is not
    // a camera.
    world->SetSelectedObject(world->Obj_NewByClass(TGLCube::StaticClass()));
    engine->SelObjCreateView();
    EXPECT_TRUE(Views().empty()) << "not a camera";
    auto* worldCamera = static_cast<TGLCamera*>(world->Obj_NewByClass(TGLCamera::StaticClass()));
    world->SetSelectedObject(worldCamera);
    engine->SelObjCreateView();
    const std::vector<TCameraViewWindow*> views = Views();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]->Camera(), worldCamera);
    EXPECT_TRUE(views[0]->Visible());
    EXPECT_EQ(views[0]->Caption(), "View From \"" + worldCamera->Name() + "\"");
    // The view is removed while the world that holds its camera still exists, and before the
    // engine goes.
    delete views[0];
    engine.reset();
}

TEST_F(CameraViewTest, AWorldChangeClosesTheViews)
{
    OpenCameraView(camera);
    OpenCameraView(camera);
    ASSERT_EQ(Views().size(), 2u);
    // Closed views may still be listed, so the loop checks that each is hidden and has let go of
    // its camera instead of expecting an empty list.
    CloseIDEEditors();
    for (TCameraViewWindow* view : Views()) {
        EXPECT_FALSE(view->Visible());
        EXPECT_EQ(view->Camera(), nullptr);
    }
    EXPECT_EQ(camera->Parent(), scene->Cameras());
}

TEST_F(CameraViewTest, TheCaptureButtonCapturesThisViewAndTheBackgroundComesFromTheColourDialog)
{
    OpenCameraView(camera);
    // With no view open, at would throw here instead of reading past the end.
    TCameraViewWindow* view = Views().at(0);
    // The dialog is answered within the click, so the results can be checked at once: it was
    // opened with the current background and its answer was applied.
    view->SpeedButton3->Click();
    EXPECT_EQ(widgets.Asked, 1);
    EXPECT_EQ(widgets.Shown, static_cast<TColor>(0x754746));
    EXPECT_EQ(view->GLStageViewer1->Buffer()->BackgroundColor(), clRed);

    view->SpeedButton2->Click();
    auto* capture = dynamic_cast<TDlgCapture*>(FindIDEForm("DlgCapture", nullptr));
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->Viewer(), view->GLStageViewer1);
    // The captured picture has the viewer's own size, so it is taken unscaled.
    EXPECT_EQ(capture->Image1->Picture()->Width(), view->GLStageViewer1->Width());
    EXPECT_EQ(capture->Image1->Picture()->Height(), view->GLStageViewer1->Height());
    // TearDown deletes only camera views, so this window has to be freed here.
    delete capture;
}

} // namespace
} // namespace vx
