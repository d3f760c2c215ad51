// The simple navigation on a form with a viewer: what it takes over, the mouse table's actions on the camera, the
// wheel, the frame-rate caption and what it stores.
#include "engine/window/GLSimpleNavigation.h"

#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "forms/Forms.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/MainLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Writes the component as a binary stream and converts that to the text form, so the storage test
// can search for property lines. The length is passed along because the stream's memory is not
// promised to end in a zero byte.
std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    // Writing leaves the position at the end; without going back to 0 the conversion would find
    // nothing to read.
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

// One call of the custom action, with the shift state kept as its bits so that it compares as a
// plain integer.
struct TCustomCall {
    TGLSimpleNavigationKeyCombination* Sender;
    uint32_t Shift;
    int32_t X;
    int32_t Y;
};

class TCustomRecorder : public TObject {
public:
    void Action(TGLSimpleNavigationKeyCombination* sender, TShiftState shift, int32_t x, int32_t y)
    {
        Calls.push_back({sender, shift.Bits(), x, y});
    }
    std::vector<TCustomCall> Calls;
};

// A form captioned "Demo" with a viewer whose camera, 10 units from its target, looks at it; the navigation is
// owned by the form.
class SimpleNavigation : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        scene = std::make_unique<TGLStage>(nullptr);
        target = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        // Ten units from the target at the origin: every expected distance below is this 10,
        // multiplied or divided by 1.5 or left alone.
        camera->Position()->SetPoint(0, 0, 10);
        camera->SetTargetObject(target);
        form.reset(TCustomForm::CreateNew<TForm>(nullptr));
        form->SetCaption("Demo");
        viewer = new TGLStageViewer(form.get());
        viewer->SetParent(form.get());
        viewer->SetBounds(0, 0, 64, 48);
        viewer->SetCamera(camera);
        // Made last, because the tests expect it to find the form's caption and viewer already in
        // place.
        navigation = new TGLSimpleNavigation(form.get());
    }
    void TearDown() override
    {
        // The form takes the viewer and the navigation with it, so both are gone before the scene
        // frees the camera they work on.
        form.reset();
        scene.reset();
    }

    float Distance() { return camera->DistanceToTarget(); }
    // Calls the viewer's event directly, without a real mouse. A drag takes two calls: one without
    // buttons to set the starting point, then one with the buttons at the end point.
    void Move(TShiftState shift, int32_t x, int32_t y) { viewer->OnMouseMove(viewer, shift, x, y); }
    bool Wheel(int32_t delta)
    {
        // Starts as false, so a true answer can only come from the handler.
        bool handled = false;
        form->OnMouseWheel(form.get(), TShiftState{}, delta, TPoint{}, handled);
        return handled;
    }

    std::unique_ptr<TGLStage> scene;
    TGLDummyCube* target = nullptr;
    TGLCamera* camera = nullptr;
    std::unique_ptr<TCustomForm> form;
    TGLStageViewer* viewer = nullptr;
    TGLSimpleNavigation* navigation = nullptr;
};

TEST_F(SimpleNavigation, TakesOverTheFormAndItsFirstViewer)
{
    EXPECT_EQ(navigation->Form(), form.get());
    EXPECT_EQ(navigation->GLStageViewer(), viewer);
    EXPECT_EQ(navigation->FormCaption(), "Demo - %FPS");
    EXPECT_TRUE(viewer->OnMouseMove.Assigned());
    EXPECT_TRUE(form->OnMouseWheel.Assigned());
    // The order matters: a combination also matches when more states are down, and a match ends
    // the walk. With [ssLeft] ahead of [ssLeft,ssRight], pressing both buttons would orbit and
    // never zoom.
    const std::vector<std::string> names = {"[ssLeft,ssRight]  -  snaZoom", "[ssLeft]  -  snaMoveAroundTarget",
                                            "[ssRight]  -  snaMoveAroundTarget"};
    ASSERT_EQ(navigation->KeyCombinations()->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(navigation->KeyCombinations()->Items(i)->DisplayName(), names[size_t(i)]);
        EXPECT_TRUE(navigation->KeyCombinations()->Items(i)->ExitOnMatch());
    }

    // A caption other than the bare marker is kept; freeing the navigation hands both events back empty.
    delete navigation;
    EXPECT_FALSE(viewer->OnMouseMove.Assigned());
    EXPECT_FALSE(form->OnMouseWheel.Assigned());
    TGLSimpleNavigation unowned(nullptr);
    unowned.SetFormCaption("FPS: %FPS");
    // Setting the form by hand does not search it for a viewer: the form still has one, yet the
    // navigation's stays null.
    unowned.SetForm(form.get());
    EXPECT_EQ(unowned.FormCaption(), "FPS: %FPS");
    EXPECT_EQ(unowned.GLStageViewer(), nullptr);
}

TEST_F(SimpleNavigation, DraggingZoomsWithBothButtonsAndOrbitsWithOne)
{
    struct Case {
        TShiftState shift;
        int32_t dy;
        bool invertZoom;
        float distance;
    };
    const Case cases[] = {
        {{ssLeft, ssRight}, 20, false, 15},          // down 20 px: ratio 1.5
        {{ssLeft, ssRight}, -20, false, 10 / 1.5f},  // up 20 px: ratio 1 / 1.5
        {{ssLeft, ssRight}, 20, true, 10 / 1.5f},    // inverted
        {{ssLeft, ssRight, ssShift}, 20, false, 15}, // extra states still match
        {{ssLeft}, 20, false, 10},                   // the left button orbits: the distance stays
        {{ssShift, ssLeft}, 20, false, 10},
        {{ssMiddle}, 20, false, 10}, // nothing matches
    };
    for (const Case& c : cases) {
        // Each case moves the camera, so it goes back to 10 units before the next.
        camera->Position()->SetPoint(0, 0, 10);
        navigation->SetOptions(c.invertZoom ? TGLSimpleNavigationOptions{snoInvertZoom} : TGLSimpleNavigationOptions{});
        Move({}, 5, 100);
        Move(c.shift, 5, 100 + c.dy);
        EXPECT_NEAR(Distance(), c.distance, 1e-3) << c.shift.Bits() << " " << c.dy;
        // A zoom slides the camera along the z axis and leaves Y at 0, while a vertical orbit
        // lifts it off that axis. This tells the two apart even where the distance is the same.
        const bool orbited = std::fabs(camera->Position()->Y()) > 0.1f;
        EXPECT_EQ(orbited, c.shift.Contains(ssLeft) && !c.shift.Contains(ssRight)) << c.shift.Bits();
    }
}

TEST_F(SimpleNavigation, OrbitInversionsAndTheWalkThroughTheTable)
{
    // Dragging to the left turns one way round the target, inverted the other way.
    float x[2] = {};
    for (int inverted = 0; inverted < 2; ++inverted) {
        // Both passes start at the same place and drag 10 px to the left, so the inversion alone
        // can make their results differ.
        camera->Position()->SetPoint(0, 0, 10);
        navigation->SetOptions(inverted ? TGLSimpleNavigationOptions{snoInvertMoveAroundY}
                                        : TGLSimpleNavigationOptions{});
        Move({}, 50, 50);
        Move({ssRight}, 40, 50);
        x[inverted] = camera->Position()->X();
        EXPECT_NEAR(Distance(), 10, 1e-3);
    }
    // Without this, two cameras that never moved would pass the mirror check below, as 0 equals
    // -0.
    EXPECT_GT(std::fabs(x[0]), 0.5f);
    EXPECT_NEAR(x[0], -x[1], 1e-3);

    // A custom action that does not end the walk: the orbit after it acts too.
    TCustomRecorder recorder;
    TGLSimpleNavigationKeyCombination* custom = navigation->KeyCombinations()->Add({ssLeft}, snaCustom, false);
    // A new combination goes to the end of the table, behind the standard [ssLeft] entry, which
    // ends the walk when it matches. Moved to index 0 it is asked first, and its false exit flag
    // lets the walk go on to that orbit.
    custom->SetIndex(0);
    custom->OnCustomAction = MakeMethod<&TCustomRecorder::Action>(&recorder);
    EXPECT_EQ(custom->DisplayName(), "[ssLeft]  -  snaCustom");
    camera->Position()->SetPoint(0, 0, 10);
    Move({}, 0, 0);
    Move({ssLeft, ssCtrl}, 0, 10);
    // Exactly one call: the first move has no button down and matches nothing.
    ASSERT_EQ(recorder.Calls.size(), 1u);
    EXPECT_EQ(recorder.Calls[0].Sender, custom);
    EXPECT_EQ(recorder.Calls[0].Shift, (TShiftState{ssLeft, ssCtrl}.Bits()));
    EXPECT_EQ(recorder.Calls[0].Y, 10);
    EXPECT_GT(std::fabs(camera->Position()->Y()), 0.1f);

    // Rotating the target turns the target object; the camera stays.
    custom->SetAction(snaRotateTarget);
    // Now the walk has to stop here; otherwise the standard [ssLeft] orbit would act as well and
    // move the camera.
    custom->SetExitOnMatch(true);
    camera->Position()->SetPoint(0, 0, 10);
    const TVector before = target->Direction()->AsVector();
    Move({}, 0, 0);
    Move({ssLeft}, 30, 0);
    EXPECT_FALSE(target->Direction()->Equals(before));
    EXPECT_NEAR(camera->Position()->Z(), 10, 1e-4);
}

TEST_F(SimpleNavigation, TheWheelZoomsByOneStepAndSaysItHandledIt)
{
    struct Case {
        int32_t delta;
        bool invert;
        float distance;
    };
    // Only the sign of the delta counts: -240 is one step just like 120, and -1 is a whole step
    // too. Inverted, -1 zooms out to 15. A delta of 0 leaves the distance alone but is still
    // reported as handled.
    for (const Case& c : {Case{120, false, 15}, Case{-240, false, 10 / 1.5f}, Case{120, true, 10 / 1.5f},
                          Case{-1, true, 15}, Case{0, false, 10}}) {
        camera->Position()->SetPoint(0, 0, 10);
        navigation->SetOptions(c.invert ? TGLSimpleNavigationOptions{snoInvertMouseWheel, snoMouseWheelHandled}
                                        : TGLSimpleNavigationOptions{snoMouseWheelHandled});
        EXPECT_TRUE(Wheel(c.delta));
        EXPECT_NEAR(Distance(), c.distance, 1e-3) << c.delta << " " << c.invert;
    }
    // With snoMouseWheelHandled gone from the options, the same wheel turn leaves the flag false.
    navigation->SetOptions({});
    EXPECT_FALSE(Wheel(120));
}

TEST_F(SimpleNavigation, ARemovedViewerLeavesItWithoutEffectUntilANewOneIsSet)
{
    delete viewer;
    EXPECT_EQ(navigation->GLStageViewer(), nullptr);
    camera->Position()->SetPoint(0, 0, 10);
    // The options are still the defaults here, so the wheel is reported as handled even though
    // there is no camera to move.
    EXPECT_TRUE(Wheel(120));
    EXPECT_NEAR(Distance(), 10, 1e-4);

    viewer = new TGLStageViewer(form.get());
    viewer->SetCamera(camera);
    // Setting the viewer has to hook its OnMouseMove, since Move calls that event directly.
    navigation->SetGLStageViewer(viewer);
    Move({}, 0, 0);
    Move({ssLeft, ssRight}, 0, 20);
    EXPECT_NEAR(Distance(), 15, 1e-3);

    // A removed form likewise.
    TGLSimpleNavigation other(nullptr);
    auto second = std::unique_ptr<TCustomForm>(TCustomForm::CreateNew<TForm>(nullptr));
    other.SetForm(second.get());
    // The form goes first while the navigation still refers to it, so the navigation has to drop
    // the pointer by itself.
    second.reset();
    EXPECT_EQ(other.Form(), nullptr);
}

TEST_F(SimpleNavigation, EachSecondTheCaptionShowsTheFrameRate)
{
    // The timer runs on the loop current when the navigation is made.
    auto loop = std::make_unique<TMainLoop>(std::make_unique<TManualClockDriver>(0));
    // A second navigation on the same form: the fixture's own was made before this loop existed,
    // so its timer does not run on it.
    auto* timed = new TGLSimpleNavigation(form.get());
    EXPECT_EQ(timed->FormCaption(), "Demo - %FPS");
    // One millisecond short of the second, so the caption must not have changed yet; the single
    // millisecond further down completes it.
    static_cast<TManualClockDriver&>(loop->Driver()).Advance(999);
    loop->ProcessMessages();
    EXPECT_EQ(form->Caption(), "Demo");
    static_cast<TManualClockDriver&>(loop->Driver()).Advance(1);
    loop->ProcessMessages();
    EXPECT_EQ(form->Caption(), "Demo - " + viewer->FramesPerSecondText(1));
    // The comparison above would also hold if the viewer gave an empty text; this asks for a real
    // rate with its decimal.
    EXPECT_NE(form->Caption().find(".0 FPS"), std::string::npos) << form->Caption();

    // Not in the designer.
    form->SetCaption("Demo");
    timed->SetDesigning(true);
    static_cast<TManualClockDriver&>(loop->Driver()).Advance(1000);
    loop->ProcessMessages();
    EXPECT_EQ(form->Caption(), "Demo");
    // Freed before the loop its timer runs on.
    delete timed;
    loop.reset();
}

TEST_F(SimpleNavigation, StoresWhatDiffersAndReadsTheTableBack)
{
    TGLSimpleNavigation plain(nullptr);
    plain.SetName("Nav");
    const std::string defaults = AsText(&plain);
    // "Speed" covers all the speed properties at once, as it is searched for as a part of their
    // names.
    for (const char* name : {"Speed", "FormCaption", "Options"})
        EXPECT_EQ(defaults.find(name), std::string::npos) << name << " in\n" << defaults;
    EXPECT_NE(defaults.find("KeyCombinations = <"), std::string::npos) << defaults;

    // So near the default that it counts as unchanged: ZoomSpeed must be missing from the text
    // below, while the other two speeds appear.
    plain.SetZoomSpeed(1.5005f);
    plain.SetMoveAroundTargetSpeed(2);
    plain.SetRotateTargetSpeed(0.5f);
    plain.SetFormCaption("Scene %FPS");
    plain.SetOptions({snoInvertZoom});
    plain.KeyCombinations()->Items(2)->SetAction(snaRotateTarget);
    const std::string text = AsText(&plain);
    for (const char* line : {"MoveAroundTargetSpeed = 2", "RotateTargetSpeed = 0.5", "FormCaption = 'Scene %FPS'",
                             "Options = [snoInvertZoom]", "Action = snaRotateTarget"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    EXPECT_EQ(text.find("ZoomSpeed"), std::string::npos) << text;

    TMemoryStream binary;
    WriteComponentToStream(binary, &plain);
    binary.SetPosition(0);
    TGLSimpleNavigation copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    // The copy already had three standard combinations when it was read. Three again means that
    // the stored table replaced them; appending would give six.
    ASSERT_EQ(copy.KeyCombinations()->Count(), 3);
    EXPECT_EQ(copy.KeyCombinations()->Items(2)->Action(), snaRotateTarget);
    EXPECT_EQ(copy.FormCaption(), "Scene %FPS");
    EXPECT_EQ(copy.Options(), TGLSimpleNavigationOptions{snoInvertZoom});

    // The values arrive here over two steps, from the stream into the copy and from the copy by
    // Assign, so a property lost in either one shows up.
    TGLSimpleNavigation assigned(nullptr);
    assigned.Assign(&copy);
    EXPECT_EQ(assigned.MoveAroundTargetSpeed(), 2);
    EXPECT_EQ(assigned.KeyCombinations()->Items(2)->Action(), snaRotateTarget);
    EXPECT_EQ(assigned.Form(), nullptr);
}

} // namespace
} // namespace vx
