/*
 * Exercises lights and cameras as nodes of a scene: which values a light accepts, how the eight
 * slots of the scene's light list are given out and freed, and how both kinds of node are
 * streamed, loaded and destroyed. Most tests build a TLightScene, hang lights below its object or
 * camera root, and read the slots back through Lights(). The LightsGL tests add a GL context, run
 * SetupLights or Render, and then ask the driver which state it received. Several steps depend on
 * order, since a slot is taken when a node joins the tree.
 */
#include "engine/base/GLSilhouette.h"
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "SceneTestClasses.h"
#include "rtl/ClassesStreams.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using scenetest::TTestNode;

// Members are initialised in declaration order, so the owner must stay above the scene, whose
// constructor takes it. The scene is handed to the owner component as a raw pointer and is not
// deleted here.
struct TLightScene {
    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
    TGLStage* scene = new TGLStage(owner.get());
};

TEST(LightSource, SpotCutOffTakesOnlyAConeOrNone)
{
    TGLLightSource light(nullptr);
    struct TCase {
        float value;
        float stored;
    };
    // One light runs through the whole table, so a refused value shows up as the one before it:
    // 120 leaves the initial 180, and both 90.5 and -1 leave the 90 set by the third case.
    // Reordering the rows changes the expected values.
    const TCase cases[] = {{120, 180}, {0, 0}, {90, 90}, {90.5f, 90}, {-1, 90}, {180, 180}, {45, 45}};
    for (const TCase& c : cases) {
        light.SetSpotCutOff(c.value);
        EXPECT_EQ(light.SpotCutOff(), c.stored) << c.value;
    }
}

TEST(LightSource, AttenuatedOnlyAwayFromTheDefaultsAndNeverWhenParallel)
{
    struct TCase {
        TLightStyle style;
        float constant;
        float linear;
        float quadratic;
        bool attenuated;
    };
    const TCase cases[] = {
        {lsSpot, 1, 0, 0, false},    {lsOmni, 2, 0, 0, true},      {lsSpot, 1, 0.1f, 0, true},
        {lsOmni, 1, 0, 0.01f, true}, {lsParallel, 2, 1, 1, false},
    };
    // Each case takes a new light, so no factor carries over from the row before. The first row
    // holds the neutral factors 1, 0, 0; the parallel light has all three changed and still counts
    // as not attenuated.
    for (const TCase& c : cases) {
        TGLLightSource light(nullptr);
        light.SetLightStyle(c.style);
        light.SetConstAttenuation(c.constant);
        light.SetLinearAttenuation(c.linear);
        light.SetQuadraticAttenuation(c.quadratic);
        EXPECT_EQ(light.Attenuated(), c.attenuated) << c.style << ' ' << c.constant << ' ' << c.linear;
    }
}

TEST(LightSource, SpotDirectionIsAlwaysADirectionAndMovesTheLight)
{
    TLightScene s;
    auto* light = s.scene->Objects()->AddNewChild<TGLLightSource>();
    // The value comes in with w = 1, like a point. The light has to store w = 0, otherwise a
    // translation of the node would shift its direction.
    TGLCoordinates value(nullptr, TVector{1, 2, 3, 1}, csUnknown);
    light->SetSpotDirection(&value);
    EXPECT_EQ(light->SpotDirection()->AsVector(), (TVector{1, 2, 3, 0}));
    // Clearing the flags and then asking for the matrix brings the light to a settled state. The
    // assertion after it makes sure the flag seen at the end was raised by SetX and not left over
    // from SetSpotDirection.
    light->ClearStructureChanged();
    light->AbsoluteMatrix();
    ASSERT_FALSE(light->Changes().Contains(ocAbsoluteMatrix));
    light->SpotDirection()->SetX(5);
    EXPECT_TRUE(light->Changes().Contains(ocAbsoluteMatrix));
}

TEST(LightSource, EightSlotsAndANinthLightStaysDark)
{
    TLightScene s;
    std::vector<TGLLightSource*> lights;
    for (int i = 0; i < 9; ++i)
        lights.push_back(s.scene->Objects()->AddNewChild<TGLLightSource>());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s.scene->Lights()->Items(i), lights[i]);
        EXPECT_EQ(lights[i]->LightID(), GL_LIGHT0 + static_cast<uint32_t>(i));
    }
    // Joining with all slots taken is not an error: the ninth light is in the tree but has no
    // slot, which IndexOf reports as -1.
    EXPECT_EQ(s.scene->Lights()->IndexOf(lights[8]), -1);

    // Freeing a light frees its slot; the ninth takes it once it joins again.
    delete lights[3];
    // The ninth light is still in the tree, yet slot 3 stays empty. Slots are handed out when a
    // node joins, not when one falls free.
    EXPECT_EQ(s.scene->Lights()->Items(3), nullptr);
    s.scene->Objects()->Remove(lights[8], false);
    s.scene->Objects()->AddChild(lights[8]);
    EXPECT_EQ(s.scene->Lights()->Items(3), lights[8]);
    EXPECT_EQ(lights[8]->LightID(), static_cast<uint32_t>(GL_LIGHT0 + 3));

    // A subtree carries its lights in and out; deleting children releases theirs.
    auto* group = s.scene->Objects()->AddNewChild<TTestNode>();
    // Slots 1 to 7 are taken at this point, slot 3 by the former ninth light, so slot 0 is the
    // only one the nested light can get.
    delete lights[0];
    auto* nested = group->AddNewChild<TTestNode>()->AddNewChild<TGLLightSource>();
    EXPECT_EQ(s.scene->Lights()->Items(0), nested);
    group->DeleteChildren();
    EXPECT_EQ(s.scene->Lights()->Items(0), nullptr);
}

TEST(LightSource, ShutdownSwitchesOffTheObjectTreeOnly)
{
    TLightScene s;
    auto* inObjects = s.scene->Objects()->AddNewChild<TTestNode>()->AddNewChild<TGLLightSource>();
    auto* inCameras = s.scene->Cameras()->AddNewChild<TGLLightSource>();
    // The light below the object root is nested one level down, so the switch-off has to walk the
    // tree and not just the root's direct children.
    s.scene->ShutdownAllLights();
    EXPECT_FALSE(inObjects->Shining());
    EXPECT_TRUE(inCameras->Shining());
}

TEST(LightSource, TheSceneGoesWithItsLightsCleanly)
{
    // The light list goes before the object tree, whose lights then let go of their slots.
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* scene = new TGLStage(owner.get());
    auto* group = scene->Objects()->AddNewChild<TTestNode>();
    group->AddNewChild<TGLLightSource>();
    scene->Objects()->AddNewChild<TGLLightSource>();
    scene->Cameras()->AddNewChild<TGLCamera>()->AddNewChild<TGLLightSource>();
    // The scene goes before its owner, so it must have left the owner's list by the time the owner
    // is destroyed. A mistake in the order of teardown would crash here and not fail an
    // expectation.
    delete scene;
    SUCCEED();
}

TEST(SceneTreeCameras, ADeletedCamerasChildrenMoveUpFirst)
{
    TLightScene s;
    // Notes which parent the sender has at the moment it is told of joining, since the node itself
    // is gone by the time the test looks.
    struct TRecorder : TObject {
        void Added(TObject* sender) { parents.push_back(static_cast<TGLBaseSceneObject*>(sender)->Parent()); }
        std::vector<TGLBaseSceneObject*> parents;
    } recorder;
    auto* holder = s.scene->Objects()->AddNewChild<TTestNode>();
    auto* camera = holder->AddNewChild<TGLCamera>();
    auto* child = camera->AddNewChild<TTestNode>();
    // The handler is attached after the child joined the camera, so that first joining is not
    // recorded and the list holds only later moves.
    child->OnAddedToParent = TNotifyEvent(MakeMethod<&TRecorder::Added>(&recorder));
    auto* light = child->AddNewChild<TGLLightSource>();
    EXPECT_EQ(s.scene->Lights()->Items(0), light);
    holder->DeleteChildren();
    // The single entry shows the path: deleting the camera moves its child up to the holder, and
    // the holder then deletes the child as one of its own, light included.
    EXPECT_EQ(recorder.parents, (std::vector<TGLBaseSceneObject*>{holder}));
    EXPECT_EQ(holder->Count(), 0);
    EXPECT_EQ(s.scene->Lights()->Items(0), nullptr);

    // The node's own destruction frees its cameras the same way.
    recorder.parents.clear();
    auto* second = s.scene->Objects()->AddNewChild<TTestNode>();
    auto* cameraTwo = second->AddNewChild<TGLCamera>();
    auto* childTwo = cameraTwo->AddNewChild<TTestNode>();
    childTwo->OnAddedToParent = TNotifyEvent(MakeMethod<&TRecorder::Added>(&recorder));
    delete second;
    // The node is already freed; only its address is compared with the recorded one.
    EXPECT_EQ(recorder.parents, (std::vector<TGLBaseSceneObject*>{second}));
}

TEST(SceneStreamingLights, ACameraWithATargetAndALightRoundTrip)
{
    TLightScene s;
    s.scene->SetName("GLStage1");
    auto* light = s.scene->Objects()->AddNewChild<TGLLightSource>();
    light->SetName("Lamp");
    light->SetSpotCutOff(45);
    light->SetLightStyle(lsOmni);
    light->Diffuse()->SetColor(1, 0.5f, 0.25f, 1);
    light->Position()->SetPoint(1, 2, 3);
    auto* camera = s.scene->Cameras()->AddNewChild<TGLCamera>();
    camera->SetName("Eye");
    camera->SetTargetObject(light);
    camera->SetFocalLength(35);
    camera->SetSceneScale(2);

    TMemoryStream stream;
    s.scene->SaveToStream(stream);
    TStringStream text("");
    stream.SetPosition(0);
    ObjectBinaryToText(stream, text);
    const std::string form = text.DataString();
    // The text form shows which properties were written. Values set above appear, while
    // NearPlaneBias, CameraStyle and Shining were left alone and must be absent.
    EXPECT_NE(form.find("object Eye: TGLCamera"), std::string::npos) << form;
    EXPECT_NE(form.find("TargetObject = Lamp"), std::string::npos) << form;
    EXPECT_NE(form.find("SceneScale = 2"), std::string::npos) << form;
    EXPECT_EQ(form.find("NearPlaneBias"), std::string::npos) << form;
    EXPECT_EQ(form.find("CameraStyle"), std::string::npos) << form;
    EXPECT_NE(form.find("LightStyle = lsOmni"), std::string::npos) << form;
    EXPECT_EQ(form.find("Shining"), std::string::npos) << form;

    TLightScene other;
    stream.SetPosition(0);
    other.scene->LoadFromStream(stream);
    // The cast gives null both for a missing name and for a wrong class, so the two assertions
    // below cover either case before the pointers are used.
    auto* readCamera = dynamic_cast<TGLCamera*>(other.scene->FindSceneObject("Eye"));
    auto* readLight = dynamic_cast<TGLLightSource*>(other.scene->FindSceneObject("Lamp"));
    ASSERT_NE(readCamera, nullptr);
    ASSERT_NE(readLight, nullptr);
    EXPECT_EQ(readCamera->Parent(), other.scene->Cameras());
    // The target was streamed by name and has to resolve to the light of the new scene, not to the
    // one in the scene that was saved.
    EXPECT_EQ(readCamera->TargetObject(), readLight);
    EXPECT_EQ(readCamera->FocalLength(), 35);
    EXPECT_EQ(readCamera->SceneScale(), 2);
    EXPECT_EQ(readLight->SpotCutOff(), 45);
    EXPECT_EQ(readLight->LightStyle(), lsOmni);
    EXPECT_EQ(readLight->Diffuse()->Color(), (TColorVector{1, 0.5f, 0.25f, 1}));
    EXPECT_EQ(readLight->Position()->AsVector(), (TVector{1, 2, 3, 1}));
    EXPECT_EQ(other.scene->Lights()->Items(0), readLight);

    // Loading into a scene whose light holds a slot: the old light is switched off and its slot taken over.
    stream.SetPosition(0);
    s.scene->LoadFromStream(stream);
    auto* reloaded = dynamic_cast<TGLLightSource*>(s.scene->FindSceneObject("Lamp"));
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(s.scene->Lights()->Items(0), reloaded);
    // An empty second slot shows that the old light had let go of slot 0 before the new one
    // joined; otherwise the new light would have landed here.
    EXPECT_EQ(s.scene->Lights()->Items(1), nullptr);
}

TEST(SceneStreamingLights, AFailedLoadGivesTheOldLightsTheirSlotsBack)
{
    TLightScene s;
    s.scene->SetName("GLStage1");
    auto* light = s.scene->Objects()->AddNewChild<TGLLightSource>();
    light->SetName("Lamp");
    TMemoryStream stream;
    s.scene->SaveToStream(stream);
    TMemoryStream truncated;
    stream.SetPosition(0);
    // The copy lacks its last six bytes, so reading begins normally and fails before the end.
    truncated.CopyFrom(stream, stream.Size() - 6);
    truncated.SetPosition(0);
    EXPECT_ANY_THROW(s.scene->LoadFromStream(truncated));
    // Comparing the pointer shows that the original object was kept and not replaced by a
    // half-read one of the same name.
    EXPECT_EQ(s.scene->FindSceneObject("Lamp"), light);
    EXPECT_EQ(s.scene->Lights()->Items(0), light);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(s.scene->Lights()->Items(i), nullptr) << i;
    // Loading switched the lights of the object tree off first.
    EXPECT_FALSE(light->Shining());
}

class LightsGL : public test::TGLFixture {
protected:
    TLightScene s;

    // Four floats fit the largest answer, a position or colour. Scalar parameters fill only the
    // first element and a spot direction the first three; the rest stay 0.
    std::array<float, 4> Light(GLenum light, GLenum what)
    {
        std::array<float, 4> v{};
        glGetLightfv(light, what, v.data());
        return v;
    }
};

TEST_F(LightsGL, SetupLightsSendsEachSlot)
{
    // GL transforms a light's position by the model-view matrix current at the call and returns
    // the transformed value, so with the identity the numbers read back are world coordinates.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    auto* parent = s.scene->Objects()->AddNewChild<TTestNode>();
    parent->Position()->SetPoint(10, 0, 0);
    auto* omni = parent->AddNewChild<TGLLightSource>();
    omni->SetLightStyle(lsOmni);
    omni->Position()->SetPoint(1, 2, 3);
    omni->SetConstAttenuation(2);
    omni->SetLinearAttenuation(0.5f);
    omni->SetQuadraticAttenuation(0.25f);
    omni->Diffuse()->SetColor(0.5f, 0.25f, 1, 1);

    auto* parallel = s.scene->Objects()->AddNewChild<TGLLightSource>();
    parallel->SetLightStyle(lsParallel);
    parallel->Position()->SetPoint(5, 5, 5);
    parallel->Turn(90);
    // Computed from the node's own matrix before the lights are sent, as an independent value to
    // compare slot 1 with.
    const TVector direction = VectorTransform(parallel->SpotDirection()->AsVector(), parallel->AbsoluteMatrix());

    auto* spot = s.scene->Objects()->AddNewChild<TGLLightSource>();
    spot->SetSpotCutOff(30);
    spot->SetSpotExponent(5);
    TGLCoordinates down(nullptr, TVector{0, -1, 0, 0}, csVector);
    spot->SetSpotDirection(&down);

    auto* dark = s.scene->Objects()->AddNewChild<TGLLightSource>();
    dark->SetShining(false);
    // Slot 3 holds a light that does not shine and slot 5 holds none. Both are enabled by hand so
    // that the test sees SetupLights switch them off, not merely leave them off.
    glEnable(GL_LIGHT3);
    glEnable(GL_LIGHT5);

    s.scene->SetupLights(8);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    // The parent's 10 plus the light's own 1 gives x = 11; w = 1 marks a light with a place.
    EXPECT_EQ(Light(GL_LIGHT0, GL_POSITION), (std::array<float, 4>{11, 2, 3, 1}));
    EXPECT_EQ(Light(GL_LIGHT0, GL_DIFFUSE), (std::array<float, 4>{0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(Light(GL_LIGHT0, GL_SPOT_CUTOFF)[0], 180);
    EXPECT_EQ(Light(GL_LIGHT0, GL_CONSTANT_ATTENUATION)[0], 2);
    EXPECT_EQ(Light(GL_LIGHT0, GL_LINEAR_ATTENUATION)[0], 0.5f);
    EXPECT_EQ(Light(GL_LIGHT0, GL_QUADRATIC_ATTENUATION)[0], 0.25f);

    // A parallel light shines along its own turned direction, at infinity.
    const std::array<float, 4> p = Light(GL_LIGHT1, GL_POSITION);
    // Makes sure the quarter turn really brought the direction onto the X axis, since an unturned
    // light would make the comparisons below prove little.
    ASSERT_GT(std::fabs(direction[0]), 0.99f);
    EXPECT_NEAR(p[0], direction[0], 1e-5);
    EXPECT_NEAR(p[1], 0, 1e-5);
    EXPECT_NEAR(p[2], 0, 1e-5);
    EXPECT_EQ(p[3], 0);

    EXPECT_EQ(Light(GL_LIGHT2, GL_SPOT_CUTOFF)[0], 30);
    EXPECT_EQ(Light(GL_LIGHT2, GL_SPOT_EXPONENT)[0], 5);
    const std::array<float, 4> d = Light(GL_LIGHT2, GL_SPOT_DIRECTION);
    EXPECT_NEAR(d[1], -1, 1e-6);
    EXPECT_EQ(Light(GL_LIGHT2, GL_POSITION), (std::array<float, 4>{0, 0, 0, 1}));

    EXPECT_FALSE(glIsEnabled(GL_LIGHT3));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT5));
    // The model-view matrix is left as it was.
    TMatrix m{};
    glGetFloatv(GL_MODELVIEW_MATRIX, &m[0][0]);
    // This element is the X translation, where the parent's offset of 10 would show if its matrix
    // were still loaded.
    EXPECT_EQ(m[3][0], 0);
}

// Counts the frames that draw it.
class TCountingNode : public TGLBaseSceneObject {
    VX_CLASS(TCountingNode, TGLBaseSceneObject)
public:
    explicit TCountingNode(TComponent* AOwner) : TGLBaseSceneObject(AOwner)
    {
        // Direct drawing makes each rendering call BuildList, where a display list would be
        // replayed without raising the counter.
        SetObjectStyle(TGLObjectStyles{osDirectDraw});
    }
    void BuildList(TRenderContextInfo&) override { ++builds; }
    int builds = 0;
};

TEST_F(LightsGL, CamerasAndLightsDrawOnlyTheirChildrenAndAreNeverHit)
{
    auto* camera = s.scene->Objects()->AddNewChild<TGLCamera>();
    auto* light = s.scene->Objects()->AddNewChild<TGLLightSource>();
    auto* seen = camera->AddNewChild<TCountingNode>();
    auto* lit = light->AddNewChild<TCountingNode>();
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.scene = s.scene;
    // Without culling or sorting, nothing but the camera and the light themselves can keep their
    // children from being drawn.
    rci.visibilityCulling = vcNone;
    rci.objectsSorting = osNone;
    rci.GLStates = &states;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    s.scene->Objects()->Render(rci);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(seen->builds, 1);
    EXPECT_EQ(lit->builds, 1);
    EXPECT_EQ(light->GetHandle(rci), 0u);
    EXPECT_FALSE(light->ListHandleAllocated());
    EXPECT_FALSE(camera->ListHandleAllocated());

    // A plain node at the origin is hit by a ray down the Z axis; a camera or light in its place is not.
    const TVector start{0, 0, 10, 1};
    const TVector down{0, 0, -1, 0};
    auto* plain = s.scene->Objects()->AddNewChild<TTestNode>();
    ASSERT_TRUE(plain->RayCastIntersect(start, down));
    EXPECT_FALSE(camera->RayCastIntersect(start, down));
    EXPECT_FALSE(light->RayCastIntersect(start, down));
    TGLSilhouetteParameters parameters{};
    EXPECT_EQ(light->GenerateSilhouette(parameters), nullptr);
}

} // namespace
} // namespace vx
