// The main camera editor and its camera control frame on a scene viewer: the step table, angles and position
// shown without writing back, the controls driving the camera, the scale buttons, and a viewer without camera.
#include "ide/editors/FrameGenCameraControl.h"
#include "ide/editors/GLEditorForMainCamera.h"

#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/WidgetSet.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/editors/IdeEditorsUnitSections.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "ide/shell/ProjectExplorer.h"
#include "ide/shell/UnitIDEEngine.h"
#include "ide/shell/UnitIDEForms.h"
#include "ide/shell/UnitIDEEngineForTools.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarWorld.h"
#include "support/HeadlessLikeWidgetSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// The scene holds the camera, the viewer points at it, and the frame is given the viewer alone. A
// test can therefore delete the camera or take it from the viewer and see how the frame copes.
class MainCameraEditorTest : public ::testing::Test {
protected:
    test::THeadlessLikeWidgetSet widgets;
    TWidgetSet* previousWidgets = nullptr;
    std::unique_ptr<TGLStage> scene;
    std::unique_ptr<TGLStageViewer> viewer;
    TGLCamera* camera = nullptr;
    TFrameCameraControl* frame = nullptr;
    std::unique_ptr<TForm> host;

    void SetUp() override
    {
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        scene = std::make_unique<TGLStage>(nullptr);
        // The camera belongs to the scene's Cameras node, so the pointer kept here does not own
        // it.
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->SetName("Camera1");
        viewer = std::make_unique<TGLStageViewer>(nullptr);
        viewer->SetCamera(camera);
        host = std::make_unique<TForm>(nullptr);
        frame = new TFrameCameraControl(host.get());
        frame->SetParent(host.get());
        // The viewer already has its camera at this point, so the frame starts with something to
        // show and to drive.
        frame->SetViewer(viewer.get());
    }

    void TearDown() override
    {
        // The users go before what they use: the form with the frame that refers to the viewer,
        // then the viewer that refers to the camera, then the scene that holds the camera.
        host.reset();
        viewer.reset();
        scene.reset();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
    }

    // The six spin edits, the three angles first and then X, Y and Z. The array is filled anew on
    // each call and lives in the fixture, so the returned pointer stays usable for as long as the
    // test runs.
    TFloatSpinEdit* const* Spins() const
    {
        spins_ = {frame->cSpinPicth, frame->cSpinTurn, frame->cSpinRoll, frame->cSpinX, frame->cSpinY, frame->cSpinZ};
        return spins_.data();
    }

private:
    // Mutable because the const accessor above fills it.
    mutable std::array<TFloatSpinEdit*, 6> spins_{};
};

TEST_F(MainCameraEditorTest, TheStepSliderSetsTheStepItsTextAndEverySpinEditsIncrement)
{
    struct TCase {
        int32_t Position;
        double Step;
        const char* Text;
    };
    // The two lowest slider positions share the step 0.001. From there the step grows tenfold,
    // except that 5 stands between 1 and 10, so a step cannot be computed as a plain power of ten.
    const TCase cases[] = {{0, 0.001, "0.001"}, {1, 0.001, "0.001"}, {2, 0.01, "0.01"}, {3, 0.1, "0.1"},  {4, 1, "1"},
                           {5, 5, "5"},         {6, 10, "10"},       {7, 100, "100"},   {8, 1000, "1000"}};
    EXPECT_EQ(frame->Step(), 1) << "the slider starts at 4";
    for (const TCase& tc : cases) {
        frame->cStep->SetPosition(tc.Position);
        EXPECT_EQ(frame->Step(), tc.Step) << tc.Position;
        EXPECT_EQ(frame->cStepText->Caption(), tc.Text) << tc.Position;
        // The step has to reach all six spin edits, because a spin edit steps by its own
        // Increment.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Spins()[i]->Increment(), tc.Step) << tc.Position << " spin " << i;
    }
    // At 1000 a spin edit's step moves the camera by 1000.
    camera->Position()->SetX(2);
    // A spin edit steps from the value it shows, so the camera's X of 2 must be shown first: 2 +
    // 1000 gives 1002. Without the refresh the step would start from the old value and the camera
    // would land on 1000.
    frame->RefreshFromCamera();
    frame->cSpinX->StepUp();
    EXPECT_FLOAT_EQ(camera->Position()->X(), 1002);
    // The button without Plus subtracts the step: 0 - 1000 gives -1000, and the spin edit follows
    // the camera.
    frame->ButtonZClick(nullptr);
    EXPECT_FLOAT_EQ(camera->Position()->Z(), -1000);
    EXPECT_EQ(frame->cSpinZ->Value(), -1000);
}

TEST_F(MainCameraEditorTest, AnglesAndPositionAreShownWithoutWritingBack)
{
    // The values are set on the camera directly. The controls show them only after the refresh
    // below.
    camera->SetPitchAngle(37.6f);
    camera->SetTurnAngle(-12.4f);
    camera->SetRollAngle(45.25f);
    camera->Position()->SetPoint(1.5f, -2, 3.25f);
    frame->RefreshFromCamera();
    // The pitch and turn bars take whole degrees: 37.6 is shown as 38 and -12.4 as -12. The roll
    // bar keeps the fraction, so 45.25 stays as it is.
    EXPECT_EQ(frame->cBarPicth->Position(), 38);
    // The camera stores a float, and 37.6f is not exactly the double 37.6. An exact match here
    // means the value was rounded on its way into the spin edit.
    EXPECT_EQ(frame->cSpinPicth->Value(), 37.6);
    EXPECT_EQ(frame->cBarTurn->Position(), -12);
    EXPECT_EQ(frame->cSpinTurn->Value(), -12.4);
    EXPECT_EQ(frame->cBarRoll->Position(), 45.25);
    EXPECT_EQ(frame->cSpinRoll->Value(), 45.25);
    EXPECT_EQ(frame->cSpinX->Value(), 1.5);
    EXPECT_EQ(frame->cSpinY->Value(), -2);
    EXPECT_EQ(frame->cSpinZ->Value(), 3.25);
    // The rounded bar did not become the camera's angle.
    EXPECT_NEAR(camera->PitchAngle(), 37.6f, 1e-4);
    EXPECT_NEAR(camera->TurnAngle(), -12.4f, 1e-4);
    // The flag has to be down again after the refresh, since the controls must drive the camera
    // from then on.
    EXPECT_FALSE(frame->WritingControls());
}

TEST_F(MainCameraEditorTest, EachControlDrivesTheCameraAndTheOtherControlFollows)
{
    // One change takes the whole path: the bar's new position turns the camera, and the spin edit
    // is brought to the same angle.
    frame->cBarTurn->SetPosition(30);
    EXPECT_NEAR(camera->TurnAngle(), 30, 1e-4);
    EXPECT_EQ(frame->cSpinTurn->Value(), 30);
    // Here the rounding matters. The camera gets 20.4, the bar can show just 20, and moving the
    // bar must not send that 20 on to the camera or back to the spin edit.
    frame->cSpinPicth->SetValue(20.4);
    EXPECT_NEAR(camera->PitchAngle(), 20.4, 1e-4);
    EXPECT_EQ(frame->cBarPicth->Position(), 20);
    EXPECT_EQ(frame->cSpinPicth->Value(), 20.4) << "the bar's change did not write its rounded angle back";
    // The roll bar has no such loss, so half and quarter degrees pass in both directions
    // unchanged.
    frame->cBarRoll->SetPosition(-90.5);
    EXPECT_NEAR(camera->RollAngle(), -90.5, 1e-4);
    EXPECT_EQ(frame->cSpinRoll->Value(), -90.5);
    frame->cSpinRoll->SetValue(10.75);
    EXPECT_EQ(frame->cBarRoll->Position(), 10.75);
    frame->cSpinY->SetValue(7.5);
    EXPECT_FLOAT_EQ(camera->Position()->Y(), 7.5);

    // Slider position 6 is a step of 10. X goes from 0 to 10, and Y from the 7.5 set above to
    // -2.5.
    frame->cStep->SetPosition(6);
    frame->ButtonXPlusClick(nullptr);
    frame->ButtonYClick(nullptr);
    EXPECT_FLOAT_EQ(camera->Position()->X(), 10);
    EXPECT_FLOAT_EQ(camera->Position()->Y(), -2.5);
    EXPECT_EQ(frame->cSpinY->Value(), -2.5);
    // Resets Y alone. X keeps its 10, which the reset of all positions further down then brings to
    // 0.
    frame->ButtonYRClick(nullptr);
    EXPECT_FLOAT_EQ(camera->Position()->Y(), 0);
    EXPECT_EQ(frame->cSpinY->Value(), 0);

    // A click on an angle's label resets that angle. Pitch is still 20.4 and roll 10.75
    // afterwards, so the reset action that follows has real work to do.
    frame->LabelTurnClick(nullptr);
    EXPECT_NEAR(camera->TurnAngle(), 0, 1e-4);
    EXPECT_EQ(frame->cBarTurn->Position(), 0);
    frame->ActionResetAngles->Execute();
    EXPECT_NEAR(camera->PitchAngle(), 0, 1e-4);
    EXPECT_NEAR(camera->RollAngle(), 0, 1e-4);
    EXPECT_EQ(frame->cSpinRoll->Value(), 0);
    frame->ActionResetPositions->Execute();
    EXPECT_FLOAT_EQ(camera->Position()->X(), 0);
    EXPECT_EQ(frame->cSpinX->Value(), 0);
}

// The scale moves in whole steps with 1 as its floor: a step down at 1 stays at 1, two steps up
// give 3, one down gives 2, and the third button goes back to 1.
TEST_F(MainCameraEditorTest, SceneScaleButtons)
{
    ASSERT_EQ(camera->SceneScale(), 1);
    frame->ToolButton2Click(nullptr);
    EXPECT_EQ(camera->SceneScale(), 1) << "not below 1";
    frame->ToolButton1Click(nullptr);
    frame->ToolButton1Click(nullptr);
    EXPECT_EQ(camera->SceneScale(), 3);
    frame->ToolButton2Click(nullptr);
    EXPECT_EQ(camera->SceneScale(), 2);
    frame->ToolButton3Click(nullptr);
    EXPECT_EQ(camera->SceneScale(), 1);
}

TEST_F(MainCameraEditorTest, WithoutACameraEveryControlDoesNothing)
{
    frame->RefreshFromCamera();
    // Taken after a refresh with the camera still present, so it is a value that was really shown.
    const double shownX = frame->cSpinX->Value();
    // The viewer has to forget a camera that is deleted while it is in use. The fixture's own
    // pointer is cleared as well, since it would dangle.
    delete camera;
    camera = nullptr;
    // The rest of the test is pointless, and would touch freed memory, if the viewer still held
    // the deleted camera.
    ASSERT_EQ(viewer->GetCamera(), nullptr);
    frame->cBarPicth->SetPosition(50);
    frame->cBarTurn->SetPosition(50);
    frame->cBarRoll->SetPosition(50);
    // A spin edit moves its own number even when there is no camera to follow. The slider is still
    // at 4, so the step is 1.
    for (int i = 0; i < 6; ++i)
        Spins()[i]->StepUp();
    // These go through Click and so also test that the handlers are connected. The labels and tool
    // buttons below have their handlers called directly.
    for (TButton* b : {frame->ButtonXPlus, frame->ButtonX, frame->ButtonYPlus, frame->ButtonY, frame->ButtonZPlus,
                       frame->ButtonZ, frame->ButtonXR, frame->ButtonYR, frame->ButtonZR})
        b->Click();
    frame->LabelPicthClick(nullptr);
    frame->LabelTurnClick(nullptr);
    frame->LabelRollClick(nullptr);
    frame->ActionResetAngles->Execute();
    frame->ActionResetPositions->Execute();
    frame->ToolButton1Click(nullptr);
    frame->ToolButton2Click(nullptr);
    frame->ToolButton3Click(nullptr);
    frame->ToolButton4Click(nullptr);
    // A refresh without a camera leaves the shown values alone. The X spin edit therefore still
    // holds the earlier value plus its one step.
    frame->RefreshFromCamera();
    EXPECT_EQ(frame->cSpinX->Value(), shownX + 1) << "only the spin edit's own step";
    // A freed viewer leaves the frame without one.
    viewer.reset();
    EXPECT_EQ(frame->Viewer(), nullptr);
    // With no viewer there is no way to a camera either, and the handler must check for that
    // before it asks.
    frame->ButtonXPlusClick(nullptr);
}

// Adds the form registry to the camera fixture, so that the editor can be made by its registered
// name as the IDE does.
class MainCameraEditorWindowTest : public MainCameraEditorTest {
protected:
    void SetUp() override
    {
        // The widget set must be running before the registry is used to make forms.
        MainCameraEditorTest::SetUp();
        // A fresh registry with the row the editors' start-up registers.
        FCommonProgramVarsFinalization();
        // Finalization followed by initialization empties the registry, so a form name used in
        // these tests leads to the class the tests registered and to no other.
        FCommonProgramVarsInitialization();
        RegisterIDEForm("GLMainCameraEditor", TGLMainCameraEditor::StaticClass(), 0, 0, 0);
    }
    void TearDown() override
    {
        // The registry as the start-up left it.
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        // Tests that run later in the same process find the camera editor through these rows, so
        // an empty registry must not be left behind.
        RegisterIDEForms();
        MainCameraEditorTest::TearDown();
    }
};

TEST_F(MainCameraEditorWindowTest, ExecuteShowsTheCameraPageOrTheNoCameraPage)
{
    // The first request by name makes the form, and from then on MainCameraEditor returns that
    // same instance.
    auto* editor = dynamic_cast<TGLMainCameraEditor*>(GetIDEForm("GLMainCameraEditor", nullptr));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(MainCameraEditor(), editor);
    EXPECT_EQ(editor->IDEFormType(), CFTTool);
    EXPECT_EQ(editor->Caption(), "Main Camera Editor");
    // Without a viewer there is nothing to edit: the call still returns 0, but the window stays
    // closed.
    EXPECT_EQ(editor->Execute(nullptr, nullptr, "", -1), 0);
    EXPECT_FALSE(editor->Visible());

    // Set before Execute, so the 15 found in the spin edit below shows that opening the editor
    // also fills it.
    camera->SetPitchAngle(15);
    EXPECT_EQ(editor->Execute(viewer.get(), nullptr, "", -1), 0);
    EXPECT_TRUE(editor->Visible());
    EXPECT_EQ(editor->PageControl1->ActivePage(), editor->TabSheetCamera);
    EXPECT_EQ(editor->StaticText1->Caption(), "Control: Camera1");
    EXPECT_EQ(editor->StaticText1->Hint(), "Control: Camera1");
    EXPECT_EQ(editor->FrameCameraControl->cSpinPicth->Value(), 15);

    // A camera moved elsewhere reaches the open editor through the tools engine's refresh.
    camera->SetTurnAngle(-33);
    // The camera does not tell the editor of its changes. Without this call the bar would keep the
    // old angle.
    RefreshMainCameraEditor();
    EXPECT_EQ(editor->FrameCameraControl->cBarTurn->Position(), -33);
    // The tools engine calls it after a camera key: the object editors' start-up installed it there.
    {
        // The engine is built on the world's time events engine. Declared after the owner, it is
        // destroyed before it at the end of the block, while the world still exists.
        TComponent worldOwner(nullptr);
        // Freed by worldOwner, not by the test.
        auto* container = new TVelmarWorld(&worldOwner);
        TIDEEngine engine(container->TimeEventsEngine());
        camera->SetTurnAngle(-50);
        char key = 'a';
        engine.ToolsManager()->WorldKeyPress(nullptr, key);
        EXPECT_EQ(editor->FrameCameraControl->cBarTurn->Position(), -50);
        // Hidden, the editor is left alone.
        editor->Hide();
        // The camera moves on to -70 while the editor is hidden. The key's refresh passes the
        // editor by, so the bar still reads -50.
        camera->SetTurnAngle(-70);
        engine.ToolsManager()->WorldKeyPress(nullptr, key);
        EXPECT_EQ(editor->FrameCameraControl->cBarTurn->Position(), -50);
        editor->Execute(viewer.get(), nullptr, "", -1);
        EXPECT_EQ(editor->FrameCameraControl->cBarTurn->Position(), -70) << "shown again, up to date";
    }

    // The viewer stays and just loses its camera, which is a different case from the null viewer
    // at the start.
    viewer->SetCamera(nullptr);
    editor->Execute(viewer.get(), nullptr, "", -1);
    EXPECT_EQ(editor->PageControl1->ActivePage(), editor->TabSheetNoCamera);
    EXPECT_EQ(editor->PageControl1->ActivePageIndex(), 0);
    EXPECT_EQ(editor->StaticText1->Caption(), "No Main Scene Camera");
    EXPECT_EQ(editor->StaticText1->Hint(), "No Main Scene Camera");
    // The camera page is hidden now, but its frame still exists and its handlers must cope with
    // the missing camera.
    editor->FrameCameraControl->ButtonXPlusClick(nullptr);

    // The test frees the editor itself. The global accessor must then return null, or a later
    // refresh would reach a freed form.
    delete editor;
    EXPECT_EQ(MainCameraEditor(), nullptr);
}

// Stands in for the project explorer: what it was shown and asked to select.
class TSelectingExplorer : public TCommonIDEForm, public IProjectExplorer {
    // Its StaticClass is what the registry needs to make this form by name.
    VX_CLASS(TSelectingExplorer, TCommonIDEForm)
public:
    explicit TSelectingExplorer(TComponent* owner) : TCommonIDEForm(owner) {}
    // Shows the window and nothing more, which is enough for the test to see that Execute was
    // called.
    int32_t Execute(TPersistent*, TPersistent*, const std::string&, int32_t) override
    {
        Show();
        return 0;
    }
    // Records the component in call order, so a second selection or a different object would show
    // up in the comparison.
    void SelectObject(TComponent* component) override { selected.push_back(component); }
    void RefreshNodeOfKind(int32_t) override {}
    TLazyNode* FindNodeOfKind(int32_t, bool) override { return nullptr; }
    std::vector<TComponent*> selected;
};

TEST_F(MainCameraEditorWindowTest, TheExploreButtonShowsTheCameraInTheProjectExplorer)
{
    // Registered under the explorer's usual name, so code that asks for the explorer by name gets
    // this class.
    RegisterIDEForm("ProjectExplorer", TSelectingExplorer::StaticClass(), 0, 0, 0);
    EXPECT_EQ(frame->ToolButton4->Hint(), "Exlpore Main Camera");
    frame->ToolButton4->Click();
    auto* explorer = dynamic_cast<TSelectingExplorer*>(FindIDEForm("ProjectExplorer", nullptr));
    ASSERT_NE(explorer, nullptr) << "the explorer is made when it does not exist";
    EXPECT_TRUE(explorer->Visible());
    // One entry, the camera: the button selects once and passes the viewer's camera itself.
    EXPECT_EQ(explorer->selected, std::vector<TComponent*>{camera});
    // The form has served its purpose and is freed here, because the fixture's TearDown does not
    // look for it.
    delete explorer;
}

// The IDE's tools engine moves the main camera by the scene view's mouse; the open editor shows where it went.
class MainCameraEditorToolsTest : public ::testing::Test {
protected:
    test::THeadlessLikeWidgetSet widgets;
    TWidgetSet* previousWidgets = nullptr;
    // Owns the world container and the viewer. TearDown empties it by hand, since its own
    // destructor would run after the widget set has been stopped.
    TComponent owner{nullptr};
    TWorld* world = nullptr;
    std::unique_ptr<TIDEEngine> engine;

    void SetUp() override
    {
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        auto* container = TVelmarWorld::CreateEx(&owner, nullptr, new TGLStageViewer(&owner));
        world = container->World();
        world->SceneAddCameraWithLight(true);
        // Made after the world because it is built on the world's time events engine.
        engine = std::make_unique<TIDEEngine>(container->TimeEventsEngine());
    }
    void TearDown() override
    {
        // The editor goes first, since its frame refers to the viewer that the owner frees below.
        // A test that failed before the editor opened leaves nothing to delete.
        if (TCommonIDEForm* editor = FindIDEForm("GLMainCameraEditor", nullptr))
            delete editor;
        // The engine goes before the world whose time events engine it was given.
        engine.reset();
        owner.DestroyComponents();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
    }
};

TEST_F(MainCameraEditorToolsTest, ACameraMovedByTheToolsEngineRefreshesTheOpenEditor)
{
    TGLCamera* camera = world->MainCamera();
    ASSERT_NE(camera, nullptr);
    TIDEEngineForTools* tools = engine->ToolsManager();
    tools->SetTool(0);
    world->SetWorldNavigationType(WNTFreeMove);
    // The test never opens the editor itself. The change to free movement has to do so, which is
    // why the lookup below must find a visible form.
    tools->NavigationTypeChanged(WNTFreeMove);
    auto* editor = dynamic_cast<TGLMainCameraEditor*>(FindIDEForm("GLMainCameraEditor", nullptr));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->Visible());
    EXPECT_EQ(editor->FrameCameraControl->Viewer(), world->SceneViewer());
    const float turnBefore = camera->TurnAngle(), pitchBefore = camera->PitchAngle();
    // Fixes the start of the drag at 0, 0, so that the move to 40, -30 covers a known distance.
    world->MouseLastClickX = 0;
    world->MouseLastClickY = 0;
    tools->WorldMouseMove(nullptr, {ssLeft}, 40, -30);
    ASSERT_NE(camera->TurnAngle(), turnBefore) << "the drag turned the camera";
    ASSERT_NE(camera->PitchAngle(), pitchBefore);
    // The spin edits show two decimals.
    const double shown = 0.0051;
    TFrameCameraControl* frame = editor->FrameCameraControl;
    // Rounding to two decimals can be off by 0.005. The remaining 0.0001 leaves room for float
    // error.
    EXPECT_NEAR(frame->cSpinTurn->Value(), camera->TurnAngle(), shown);
    EXPECT_NEAR(frame->cSpinPicth->Value(), camera->PitchAngle(), shown);
    // With Alt the drag slides and lifts: the position shown follows.
    const TVector3f before{camera->Position()->X(), camera->Position()->Y(), camera->Position()->Z()};
    tools->WorldMouseMove(nullptr, {ssLeft, ssAlt}, 400, 400);
    // The move must be far larger than the tolerance of 0.0051. Otherwise a spin edit still
    // showing the old position could pass the checks below.
    ASSERT_GT(std::fabs(camera->Position()->Y() - before[1]), 0.1f);
    EXPECT_NEAR(frame->cSpinX->Value(), camera->Position()->X(), shown);
    EXPECT_NEAR(frame->cSpinY->Value(), camera->Position()->Y(), shown);
    EXPECT_NEAR(frame->cSpinZ->Value(), camera->Position()->Z(), shown);
}

} // namespace
} // namespace vx
