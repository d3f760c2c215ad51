// The world component without a window: its parts and default scene, the selection, the scene and object
// operations with their log lines, the navigation type, the update flag, the clipboard, and the camera moves
// against the camera operations they stand for. The viewer here is never shown: it only carries the camera.
#include "kernel/SProjectAndWorld.h"

#include "engine/base/BitmapBlocks.h"
#include "engine/base/VectorGeometry.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/objects/SGLGuiLayout.h"
#include "physics/XPhysicsEngine.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/SXSoundEngine.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLMesh.h"
#include "engine/window/GLWin32FullScreenViewer.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/WinApi.h"
#include "kernel/KernelMessages.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/STEffectsEngine.h"
#include "kernel/STVclsLibraryStore.h"
#include "kernel/SXDevices.h"
#include "rtl/Dialogs.h"
#include "support/TempFolder.h"
#include "rtl/graphics/Clipbrd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Records the kernel log and the notifications, in the order they come.
class TWorldListener : public TObject {
public:
    // Holds one short word for each change hook that fires, so a test can compare the exact order
    // of notifications.
    std::vector<std::string> Log;
    // Messages and Kinds grow together, so the same index in both belongs to the same kernel
    // message.
    std::vector<std::string> Messages;
    std::vector<int32_t> Kinds;
    // Only the codes of the connect hook. SetUp does not clear this list, so a test that checks it
    // has to clear it first.
    std::vector<int32_t> Requests;
    void Message(TComponent*, const std::string& text, int32_t kind)
    {
        Messages.push_back(text);
        Kinds.push_back(kind);
    }
    void Scene(TObject*) { Log.push_back("scene"); }
    void Selected(TObject*) { Log.push_back("selected"); }
    void NavType(TObject*) { Log.push_back("navigation"); }
    void Before(TObject*) { Log.push_back("before"); }
    void After(TObject*) { Log.push_back("after"); }
    void Camera(TObject*) { Log.push_back("camera"); }
    void Managers(TObject*) { Log.push_back("managers"); }
    // Reads the component's name, so it relies on being called while the component still exists.
    void BeforeDelete(TObject*, TComponent* comp) { Log.push_back("delete " + comp->Name()); }
    // Notes the request code and leaves the two reference arguments as they came, so the world
    // gets no answer from the listener.
    void Connect(TObject*, int32_t conn, int32_t, int32_t&, std::string&) { Requests.push_back(conn); }
};

// The hooks are program-wide variables, so each test binds them to its own listener and unbinds
// them when it ends. A test may delete or replace the world as long as the member is null or
// points to a living world afterwards, because TearDown deletes whatever it finds there.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks are bound before the world is made, because building it may already send
        // notifications. Those are thrown away at the end of SetUp, and each test starts with an
        // empty log.
        vOnKernelMessage = MakeMethod<&TWorldListener::Message>(&listener);
        vOnSceneChange = MakeMethod<&TWorldListener::Scene>(&listener);
        vOnSelectedObjChange = MakeMethod<&TWorldListener::Selected>(&listener);
        vOnWorldNavigationTypeChanged = MakeMethod<&TWorldListener::NavType>(&listener);
        vOnWorldBeforeChange = MakeMethod<&TWorldListener::Before>(&listener);
        vOnWorldAfterChange = MakeMethod<&TWorldListener::After>(&listener);
        vOnMainCameraChange = MakeMethod<&TWorldListener::Camera>(&listener);
        vOnManagersChange = MakeMethod<&TWorldListener::Managers>(&listener);
        vOnBeforeDeleteObject = MakeMethod<&TWorldListener::BeforeDelete>(&listener);
        vOnWorldConnectToProject = MakeMethod<&TWorldListener::Connect>(&listener);
        viewer = new TGLStageViewer(&owner);
        project = new TProject(&owner, XVelmarax);
        // The world goes with a project of type XVelmarax and a viewer that carries its camera.
        // Tests of a world without a viewer, or for the player, make their own.
        world = TWorld::CreateEx(&owner, viewer, project);
        listener.Log.clear();
        listener.Messages.clear();
        listener.Kinds.clear();
    }
    void TearDown() override
    {
        // The world goes first, while the viewer, the project and the listener still live and the
        // hooks still lead to them. A test that has already deleted it leaves null here, and
        // deleting null does nothing.
        delete world;
        // These seven hooks have the same signature, so one loop can empty them. The message,
        // delete and connect hooks take other arguments and are emptied one by one.
        for (auto* hook : {&vOnSceneChange, &vOnSelectedObjChange, &vOnWorldNavigationTypeChanged,
                           &vOnWorldBeforeChange, &vOnWorldAfterChange, &vOnMainCameraChange, &vOnManagersChange})
            *hook = {};
        vOnKernelMessage = {};
        vOnBeforeDeleteObject = {};
        vOnWorldConnectToProject = {};
        // The headless user interface is shared by the tests, so recorded requests and unused
        // answers must not reach the next one.
        HeadlessUserInterface().Clear();
    }

    // Asks the world on each call, because loading, clearing or adding a camera changes which one
    // is the main camera, or leaves none.
    TGLCamera* Camera() const { return world->MainCamera(); }
    // Builds an object straight from its class instead of through the world's Obj_New calls, and
    // lets the world pick the name, so the first mesh added becomes GLMesh1. Without a parent it
    // goes under the objects root. The class must be a scene object class, since the cast does not
    // check it.
    TGLBaseSceneObject* Add(TClass cls, TGLBaseSceneObject* parent = nullptr)
    {
        auto* obj = static_cast<TGLBaseSceneObject*>(cls->CreateComponent(world->Scene()));
        world->Obj_GetNewName(obj);
        (parent != nullptr ? parent : world->Scene()->Objects())->AddChild(obj);
        return obj;
    }

    TWorldListener listener;
    TComponent owner{nullptr};
    TGLStageViewer* viewer = nullptr;
    TProject* project = nullptr;
    TWorld* world = nullptr;
};

void ExpectNear(const TVector& a, const TVector& b, float tolerance = 1e-4f)
{
    // Compares x, y and z only, so a point and a direction that differ just in the fourth
    // component count as equal.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

// ---- A new world ----

TEST_F(WorldTest, ANewWorldHasItsPartsUnderTheirNamesAndTheDefaultScene)
{
    struct TPart {
        const char* Name;
        const char* ClassName;
    };
    // In the order the world makes them.
    const TPart parts[] = {{"VelmaraxWorldInfo1", "TVelmaraxWorldInfo"},
                           {"xSoundEngine1", "TXSoundEngine"},
                           {"MidiMakeEngine1", "TMidiMakeEngine"},
                           {"xTextToSpeechEngine1", "TxTextToSpeechEngine"},
                           {"GLStage1", "TGLStage"},
                           {"GLCadencer1", "TGLCadencer"},
                           {"GLMaterialLibrary1", "TGLMaterialLibrary"},
                           {"GLSoundLibrary1", "TGLSoundLibrary"},
                           {"FreeFormsLibrary1", "TFreeFormsLibrary"},
                           {"ActorsLibrary1", "TActorsLibrary"},
                           {"FilesLibrary1", "TFilesLibrary"},
                           {"JoyStickDevice1", "TJoyStickDevice"},
                           {"MouseDevice1", "TMouseDevice"},
                           {"KeyboardDevice1", "TKeyboardDevice"},
                           {"EffectsEngine1", "TEffectsEngine"},
                           {"VclsLibraryStore1", "TVclsLibraryStore"},
                           {"XPhysicsEngine1", "TXPhysicsEngine"},
                           {"GLWindowsBitmapFont1", "TGLWindowsBitmapFont"},
                           {"XGLGuiLayout1", "TXGLGuiLayout"}};
    // The count must hold before the loop below, which indexes the world's components by position.
    ASSERT_EQ(world->ComponentCount(), 19);
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(world->Components(i)->Name(), parts[i].Name);
        EXPECT_EQ(world->Components(i)->ClassName(), parts[i].ClassName);
    }
    // The second pass looks the same parts up by name, since other code may reach them that way
    // and not by their position.
    for (const TPart& part : parts) {
        TComponent* found = world->FindComponent(part.Name);
        ASSERT_NE(found, nullptr) << part.Name;
        EXPECT_EQ(found->ClassName(), part.ClassName);
    }
    EXPECT_EQ(project->LoadedWorld(), world);
    EXPECT_FALSE(world->Cadencer()->Enabled());
    EXPECT_EQ(world->Cadencer()->Scene(), world->Scene());
    EXPECT_EQ(world->PhysicsEngine()->Cadencer(), world->Cadencer());
    EXPECT_EQ(world->SoundEngine()->Cadencer(), world->Cadencer());
    EXPECT_TRUE(world->SoundEngine()->Active());
    // The sound engine ticks from a thread for this project type; for XPlayerNP it does not, as a
    // later test shows.
    EXPECT_TRUE(world->SoundEngine()->IsThread());
    EXPECT_EQ(world->WindowsBitmapFont()->Font()->Name(), "MS Sans Serif");
    EXPECT_EQ(world->GuiLayout()->BitmapFont(), world->WindowsBitmapFont());

    TGLCamera* camera = Camera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->Name(), "GLCamera1");
    EXPECT_EQ(camera->Parent(), world->Scene()->Cameras());
    EXPECT_EQ(camera->DepthOfView(), 400);
    EXPECT_EQ(camera->FocalLength(), 100);
    ExpectNear(camera->Position()->AsVector(), VectorMake(4.5f, 2.17f, 2.7f));
    // The light is the camera's child, not an object beside it, so it moves and turns together
    // with the camera.
    ASSERT_EQ(camera->Count(), 1);
    EXPECT_EQ(camera->Children(0)->Name(), "GLLightSource1");
    EXPECT_TRUE(Is<TGLLightSource>(camera->Children(0)));
    ASSERT_NE(camera->TargetObject(), nullptr);
    EXPECT_EQ(camera->TargetObject()->Name(), "GLDummyCube1");
    EXPECT_EQ(camera->TargetObject()->Parent(), world->Scene()->Objects());
    // The property is read by its published name and comes back as an ordinal, so 1 stands for
    // true.
    EXPECT_EQ(GetOrdProp(camera->TargetObject(), "VisibleAtRunTime"), 1);
    EXPECT_EQ(world->WorldNavigationType(), WNTTargetObject);
    EXPECT_EQ(world->SelectedObject(), nullptr);
    // No selection is told by the one flag sopnone and not by an empty set, so code that tests for
    // an empty set would miss it.
    EXPECT_EQ(world->SelectedObjectProperties(), TSceneObjectProperties{sopnone});
}

TEST_F(WorldTest, TheWorldHoldsTheEngineHooksWhileItLives)
{
    // Held as a pointer to the TObject base, the type in which a hook is expected to keep its
    // target, so the comparisons below are between pointers of the same kind.
    const TObject* self = world;
    EXPECT_EQ(vOnViewerMouseDown.Data, self);
    EXPECT_EQ(vOnViewerMouseMove.Data, self);
    EXPECT_EQ(vOnViewerMouseUp.Data, self);
    EXPECT_EQ(vOnViewerClick.Data, self);
    EXPECT_EQ(vOnViewerDblClick.Data, self);
    EXPECT_EQ(vOnViewerMouseLeave.Data, self);
    EXPECT_EQ(vOnViewerMouseEnter.Data, self);
    EXPECT_EQ(vOnBufferPostRender.Data, self);
    EXPECT_EQ(vOnBufferAfterRender.Data, self);
    EXPECT_EQ(vOnSoundFormatsMessage.Data, self);
    // An older world going leaves the hooks of the newest alone. The fixture's world stands aside for two others,
    // then comes back.
    delete world;
    // Nulled at once, so that TearDown does not delete it a second time if a check fails before
    // the world is made again.
    world = nullptr;
    {
        // The two worlds have no owner, viewer or project, so the unique_ptrs alone decide when
        // each of them dies.
        std::unique_ptr<TWorld> older(TWorld::CreateEx(nullptr, nullptr, nullptr));
        EXPECT_EQ(vOnViewerMouseDown.Data, static_cast<const TObject*>(older.get()));
        std::unique_ptr<TWorld> newer(TWorld::CreateEx(nullptr, nullptr, nullptr));
        // The older world goes while the hooks already point to the newer one. A destructor that
        // emptied the hooks without looking whose they are would leave the living world without
        // its events.
        older.reset();
        EXPECT_EQ(vOnViewerMouseDown.Data, static_cast<const TObject*>(newer.get()));
        EXPECT_EQ(vOnSoundFormatsMessage.Data, static_cast<const TObject*>(newer.get()));
    }
    EXPECT_FALSE(vOnViewerMouseDown) << "the newest world took the hooks and cleared them";
    // The viewer and the project outlive the first world and are used again, so a world can follow
    // another on the same pair.
    world = TWorld::CreateEx(&owner, viewer, project);
    self = world;
    EXPECT_EQ(vOnViewerMouseDown.Data, self);
    // Making a world may log lines of its own, and the count of exactly one message below must not
    // include them.
    listener.Messages.clear();
    listener.Kinds.clear();
    // The sound-file hook reaches the kernel log.
    vOnSoundFormatsMessage(nullptr, "no format", 1000);
    ASSERT_EQ(listener.Messages.size(), 1u);
    EXPECT_EQ(listener.Messages[0], "no format");
    EXPECT_EQ(listener.Kinds[0], 1000);

    delete world;
    world = nullptr;
    EXPECT_FALSE(vOnViewerMouseDown);
    EXPECT_FALSE(vOnViewerMouseMove);
    EXPECT_FALSE(vOnViewerMouseUp);
    EXPECT_FALSE(vOnViewerClick);
    EXPECT_FALSE(vOnViewerDblClick);
    EXPECT_FALSE(vOnViewerMouseLeave);
    EXPECT_FALSE(vOnViewerMouseEnter);
    EXPECT_FALSE(vOnBufferPostRender);
    EXPECT_FALSE(vOnBufferAfterRender);
    EXPECT_FALSE(vOnSoundFormatsMessage);
    // The project and the viewer outlive the world, so both must drop their pointers to it and to
    // its camera; otherwise they would keep addresses of freed objects.
    EXPECT_EQ(project->LoadedWorld(), nullptr);
    EXPECT_EQ(viewer->GetCamera(), nullptr);
}

// Returns the component's stream as a std::string, which may hold zero bytes and can be compared
// with ==.
std::string Written(TComponent* component)
{
    TMemoryStream stream;
    WriteComponentToStream(stream, component);
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// Reads what the part wrote into a fresh instance of its class, which must write the same bytes again.
void ExpectRoundTrip(TComponent* part, const char* stage)
{
    const std::string first = Written(part);
    TMemoryStream stream;
    stream.WriteBuffer(first.data(), static_cast<int64_t>(first.size()));
    // Writing leaves the position at the end, and reading from there would find nothing.
    stream.SetPosition(0);
    // The copy has no owner, so the unique_ptr is the only one to free it.
    std::unique_ptr<TComponent> copy(static_cast<TComponent*>(part->ClassType()->CreateComponent(nullptr)));
    ReadComponentFromStream(stream, copy.get());
    // Compares bytes instead of single properties, so a value that is written but not read back
    // shows up. A value that is never written would pass unnoticed, which is why the change below
    // must alter the stream.
    EXPECT_EQ(Written(copy.get()), first) << part->Name() << " " << stage;
}

// Changes the first published number, flag or text whose change the part then writes; false when none does.
bool ChangeOneStoredValue(TComponent* part)
{
    const std::string before = Written(part);
    for (const TPropInfo* prop : GetPropList(part->ClassType())) {
        // A property without a setter cannot be changed. Tag is common to components, so changing
        // it would say nothing about the part's own properties.
        if (!prop->HasSetter || prop->Name == "Tag")
            continue;
        const TTypeKind kind = prop->PropType->Kind;
        if (kind == tkInteger || kind == tkEnumeration) {
            const int64_t old = GetOrdProp(part, prop);
            // A two-valued enumeration, such as a flag, is flipped: 1 becomes 0 and 0 becomes 1.
            // Other ordinals go up by one, so 7 becomes 8.
            SetOrdProp(part, prop, kind == tkEnumeration && prop->PropType->MaxValue == 1 ? 1 - old : old + 1);
        } else if (kind == tkFloat) {
            SetFloatProp(part, prop, GetFloatProp(part, prop) + 0.5L);
        } else if (kind == tkLString || kind == tkString || kind == tkWString) {
            // Appending a letter alters empty text as well as filled text.
            SetStrProp(part, prop, GetStrProp(part, prop) + "x");
        } else {
            continue;
        }
        // A setter may ignore or limit the new value, and a property may not be stored at all. In
        // those cases the bytes stay the same and the search goes on, so true means that the
        // stream really changed.
        if (Written(part) != before)
            return true;
    }
    return false;
}

TEST_F(WorldTest, EveryPartRoundTripsThroughAComponentStream)
{
    // A reference to another part cannot resolve in a lone copy.
    world->Cadencer()->SetScene(nullptr);
    world->PhysicsEngine()->SetCadencer(nullptr);
    world->SoundEngine()->SetCadencer(nullptr);
    world->GuiLayout()->SetBitmapFont(nullptr);
    // The parts are visited by index in the world's own list, so a part added to the world later
    // is tested here without further work.
    for (int i = 0; i < world->ComponentCount(); ++i) {
        TComponent* part = world->Components(i);
        ExpectRoundTrip(part, "at defaults");
        // The scene's objects have their own tests; without a voice the speech engine's setters change nothing.
        if (part == world->Scene() || part == static_cast<TComponent*>(world->TextToSpeechEngine()))
            continue;
        // An ASSERT, because a second round trip over unchanged bytes would only repeat the first.
        ASSERT_TRUE(ChangeOneStoredValue(part)) << part->Name();
        // Component streams leave out values that equal their defaults, so the first trip may
        // carry little. This one has at least one altered value to bring back.
        ExpectRoundTrip(part, "changed");
    }
}

TEST(WorldWithoutViewer, TicksSoundFromWindowTimersOnlyForThatPlayerAndLeavesViewerWorkUndone)
{
    // The project is declared before the world and so outlives it. This test does without the
    // fixture, which would supply a viewer.
    TProject project(nullptr, XPlayerNP);
    std::unique_ptr<TWorld> world(TWorld::CreateEx(nullptr, nullptr, &project));
    EXPECT_FALSE(world->SoundEngine()->IsThread());
    // Null although the scene holds GLCamera1: without a viewer there is no main camera, so
    // callers must expect null even when a camera exists.
    EXPECT_EQ(world->MainCamera(), nullptr);
    // The default scene is there all the same.
    TGLBaseSceneObject* camera = world->Obj_FindByName("GLCamera1");
    ASSERT_NE(camera, nullptr);
    // The position is kept before five calls that need the viewer or its camera. Each must return
    // without doing anything, and not fail on the missing viewer.
    const TVector before = camera->Position()->AsVector();
    world->MCam_GotoNeutralPos();
    world->MCam_MoveByKeyPressStep('+', 1);
    world->SceneZoomToViewAll();
    world->SceneViewerClear();
    world->Obj_SetAsCameraTarget(camera);
    const TVector after = camera->Position()->AsVector();
    // All four components are compared exactly and without a tolerance, since nothing should have
    // moved at all.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(after[i], before[i]);
    // With no viewer to ask, the answer is the origin as a point: x is 0 and the fourth component
    // is 1.
    const TVector none = world->MouseXYToWorldPos(3, 4);
    EXPECT_EQ(none[0], 0);
    EXPECT_EQ(none[3], 1);
    EXPECT_EQ(world->GetWorldToScreen(TCoVector{1, 2, 3, 1}).X, 0);

    // Only the player type of project turns the sound thread off. The XVelmarax project and no
    // project at all both keep it.
    TProject ide(nullptr, XVelmarax);
    std::unique_ptr<TWorld> another(TWorld::CreateEx(nullptr, nullptr, &ide));
    EXPECT_TRUE(another->SoundEngine()->IsThread());
    std::unique_ptr<TWorld> alone(TWorld::CreateEx(nullptr, nullptr, nullptr));
    EXPECT_TRUE(alone->SoundEngine()->IsThread());
}

// ---- Selection ----

TEST_F(WorldTest, TheSelectionDecidesWhatCanBeEdited)
{
    TGLBaseSceneObject* root = world->Scene()->Objects();
    auto* base = Add(TGLBaseSceneObject::StaticClass());
    auto* mesh = Add(TGLMesh::StaticClass());
    auto* proxy = Add(TGLProxyObject::StaticClass());
    auto* immaterial = Add(TGLDirectOpenGL::StaticClass());
    struct TCase {
        TGLBaseSceneObject* Obj;
        TSceneObjectProperties Expected;
    };
    // The full set of an ordinary visible object. The mesh, the proxy and the direct-drawing
    // object are described by what they add to it or lack.
    const TSceneObjectProperties stage{sopPosition,   sopRotation,          sopScale,
                                       sopMaterial,   sopTexture,           sopeffects,
                                       sopBehaviours, sopisBaseSceneObject, sopIsCameraTarget};
    TSceneObjectProperties meshProps = stage;
    meshProps.Include(sopCanEditStucture);
    // The same set without sopMaterial and sopTexture, seven flags instead of nine.
    const TSceneObjectProperties noMaterial{sopPosition,   sopRotation,          sopScale,         sopeffects,
                                            sopBehaviours, sopisBaseSceneObject, sopIsCameraTarget};
    // Some classes get far less. The root has only its own flag, and a plain base object can
    // merely be a camera target. The main camera lacks sopIsCameraTarget, so it is not offered as
    // a target, and the light has a position but no rotation.
    const TCase cases[] = {
        {nullptr, {sopnone}},
        {root, {sopIsRootObject}},
        {base, {sopisBaseSceneObject, sopIsCameraTarget}},
        {mesh, meshProps},
        {proxy, noMaterial},
        {immaterial, noMaterial},
        {Camera(), {sopPosition, sopRotation, sopisBaseSceneObject, sopIsCamera}},
        {Camera()->Children(0), {sopPosition, sopisBaseSceneObject, sopIsCameraTarget}},
    };
    for (const TCase& c : cases) {
        // The cases run on one world without clearing the selection in between, so each must
        // replace the flags of the one before and not add to them.
        world->SetSelectedObject(c.Obj);
        EXPECT_EQ(world->SelectedObjectProperties(), c.Expected) << (c.Obj != nullptr ? c.Obj->Name() : "nil");
    }
}

TEST_F(WorldTest, SelectingShowsTheObjectInThePanelAndTellsTheMouseDevice)
{
    TStatusBar bar(nullptr);
    TStatusPanel* panel = bar.Panels()->Add();
    world->SelectedObjectText = panel;
    struct TSink : TObject {
        std::vector<TGLBaseSceneObject*> Seen;
        void Select(TObject*, TGLBaseSceneObject* obj) { Seen.push_back(obj); }
    } sink;
    world->MouseDevice()->Capture = true;
    world->MouseDevice()->OnMouseSelectObject = MakeMethod<&TSink::Select>(&sink);

    // Made directly and never given a name by the world, so the panel has to fall back on its text
    // for nameless objects.
    auto* unnamed = new TGLBaseSceneObject(world->Scene());
    world->Scene()->Objects()->AddChild(unnamed);
    world->SetSelectedObject(Camera());
    EXPECT_EQ(panel->Text(), "Sel.Obj:GLCamera1");
    world->SetSelectedObject(unnamed);
    EXPECT_EQ(panel->Text(), "Sel.Obj:NoName!!!");
    world->SetSelectedObject(nullptr);
    EXPECT_EQ(panel->Text(), "Sel.Obj: None");
    // The mouse device hears only of real objects, twice here, while the selection hook fires
    // three times because it also reports that nothing is selected.
    EXPECT_EQ(sink.Seen, (std::vector<TGLBaseSceneObject*>{Camera(), unnamed}));
    EXPECT_EQ(listener.Log, (std::vector<std::string>{"selected", "selected", "selected"}));
    // The panel belongs to the local status bar, which dies before TearDown deletes the world, so
    // the world must let go of it here.
    world->SelectedObjectText = nullptr;
}

// ---- Scene objects and their log lines ----

TEST_F(WorldTest, NewNamesCountUpFromTheClassNameWithoutItsT)
{
    // Numbers count separately for each class. The default scene already has one camera and one
    // light, so the new pair becomes GLCamera2 and GLLightSource2. With false the main camera
    // stays GLCamera1; with true, further down, the new one takes its place.
    world->SceneAddCameraWithLight(false);
    EXPECT_NE(world->Obj_FindByName("GLCamera2"), nullptr);
    TGLBaseSceneObject* light2 = world->Obj_FindByName("GLLightSource2");
    ASSERT_NE(light2, nullptr);
    EXPECT_EQ(light2->Parent()->Name(), "GLCamera2");
    EXPECT_EQ(Camera()->Name(), "GLCamera1");
    world->SceneAddCameraWithLight(true);
    EXPECT_EQ(Camera()->Name(), "GLCamera3");

    TGLBaseSceneObject* cube1 = world->Obj_NewByType(aTGLCube);
    ASSERT_NE(cube1, nullptr);
    EXPECT_EQ(cube1->ClassName(), "TGLCube");
    EXPECT_EQ(cube1->Name(), "GLCube1");
    // Goes to index 0 of the objects root, in front of both the default target and GLCube1, but
    // the number in its name still follows the order of making.
    TGLBaseSceneObject* cube2 = world->Obj_NewAsFirstByType(aTGLCube);
    EXPECT_EQ(cube2->Name(), "GLCube2");
    EXPECT_EQ(world->Scene()->Objects()->Children(0), cube2);
    // A camera without a target frees the view.
    EXPECT_EQ(world->WorldNavigationType(), WNTFreeMove);
}

TEST_F(WorldTest, EachOperationLogsItsLine)
{
    // Nothing is selected yet, so the new object goes under the objects root.
    auto* made = world->Obj_NewByClass(TGLMesh::StaticClass());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Name(), "GLMesh1");
    EXPECT_EQ(made->Parent(), world->Scene()->Objects());
    world->SetSelectedObject(made);
    // The selected object becomes the parent of a new one, which is why GLMesh2 goes under
    // GLMesh1.
    auto* child = world->Obj_NewByClass(TGLMesh::StaticClass());
    EXPECT_EQ(child->Parent(), made);
    // The centred variant ignores the selection and uses the objects root.
    auto* centred = world->Obj_NewToCenterByClass(TGLMesh::StaticClass());
    EXPECT_EQ(centred->Parent(), world->Scene()->Objects());
    // Also placed under the selected mesh, but at index 0 and thus ahead of GLMesh2, which was
    // there first.
    auto* first = world->Obj_NewAsFirstByClass(TGLMesh::StaticClass());
    EXPECT_EQ(made->Children(0), first);
    // No class gives no object and no log line, so the expected list below has nothing for this
    // call.
    EXPECT_EQ(world->Obj_NewByClass(nullptr), nullptr);
    world->SetSelectedObject(nullptr);
    // Made without an owner or a name; the world names it GLCamera2 while adding it, as the log
    // line shows.
    auto* camera = new TGLCamera(nullptr);
    world->Obj_AddCamera(camera);
    auto* light = new TGLLightSource(nullptr);
    world->Obj_AddChild(light, camera);
    auto* added = new TGLMesh(nullptr);
    world->Obj_Add(added);
    world->Obj_Delete(added, false);
    // A plain component works as a manager and is named Component1 in the same way. After
    // ManagerDelete the pointer must not be used, so the last check looks the manager up by name.
    auto* manager = new TComponent(nullptr);
    world->ManagerAdd(manager);
    EXPECT_EQ(world->ManagerFind(manager->Name()), manager);
    world->ManagerDelete(manager);
    world->Obj_SetAsCameraTarget(made);

    // One line for each call that changed something, in the order of the calls. Selecting an
    // object and asking for a null class add none, so eleven lines are left.
    const std::vector<std::string> expected = {
        "Add New Scene Object With name << GLMesh1 >>",
        "Add New Scene Object With name << GLMesh2 >>",
        "Add New Scene Object With name << GLMesh3 >>",
        "Add New Scene Object With name << GLMesh4 >>",
        "Add New Camera With name << GLCamera2 >>",
        "Insert New Scene Object With name << GLLightSource2 >>",
        "Add New Scene Object With name << GLMesh5 >>",
        "Delete Scene Object With name << GLMesh5 >>",
        "Add New World Manager With name << Component1 >>",
        "Delete World Manager With name << Component1 >>",
        "Set As Main Camera Target Scene Object With name << GLMesh1 >>",
    };
    EXPECT_EQ(listener.Messages, expected);
    // These ordinary lines have kind 0; the refusals tested further down are logged with kind 1.
    EXPECT_EQ(listener.Kinds, std::vector<int32_t>(expected.size(), 0));
    EXPECT_EQ(Camera()->TargetObject(), made);
    EXPECT_EQ(world->ManagerFind("Component1"), nullptr);
}

TEST_F(WorldTest, TheMainCameraIsNeverDeleted)
{
    TGLCamera* camera = Camera();
    world->Obj_Delete(camera, false);
    EXPECT_EQ(Camera(), camera);
    EXPECT_EQ(world->Obj_FindByName("GLCamera1"), camera);
    ASSERT_EQ(listener.Messages.size(), 1u);
    EXPECT_EQ(listener.Messages[0], "Error: Can Delete Main Camera !!! << GLCamera1 >>");
    EXPECT_EQ(listener.Kinds[0], 1);
    // No hook fired, neither the one before a delete nor the scene one, so the refusal comes
    // before anything is announced.
    EXPECT_TRUE(listener.Log.empty());
}

TEST_F(WorldTest, DeletingTheCameraTargetFreesTheViewWithoutTurningIt)
{
    TGLCamera* camera = Camera();
    TGLBaseSceneObject* target = camera->TargetObject();
    // The object is now both the selection and the camera's target, so deleting it must release
    // both references.
    world->SetSelectedObject(target);
    listener.Log.clear();
    // A targeted camera looks at its target, whatever its direction says.
    target->Position()->SetPoint(1, 0.5f, -2);
    // Worked out before the deletion, since the target's position cannot be read once it is freed.
    const TVector before = VectorNormalize(VectorSubtract(target->AbsolutePosition(), camera->AbsolutePosition()));
    world->Obj_Delete(target, false);
    EXPECT_EQ(world->WorldNavigationType(), WNTFreeMove);
    EXPECT_EQ(camera->TargetObject(), nullptr);
    EXPECT_EQ(world->SelectedObject(), nullptr);
    EXPECT_EQ(world->OldTargetObject(), nullptr);
    EXPECT_EQ(world->Obj_FindByName("GLDummyCube1"), nullptr);
    // The camera's own direction has to take over the line of sight it had through its target, or
    // the view would jump when the target goes.
    ExpectNear(camera->AbsoluteDirection(), before);
    // The order matters to listeners. Target, navigation type and selection are given up first,
    // then the delete is announced while the object still has its name, and the scene change comes
    // last.
    const std::vector<std::string> expected = {"camera", "navigation", "selected", "delete GLDummyCube1", "scene"};
    EXPECT_EQ(listener.Log, expected);
}

TEST_F(WorldTest, ATargetedNavigationOnAnEmptySceneFallsBackToFreeMove)
{
    // Clearing the scene takes the main camera too, so the targeted mode has neither a camera nor
    // an object to aim at.
    world->SceneClear();
    EXPECT_EQ(Camera(), nullptr);
    EXPECT_EQ(world->Scene()->Objects()->Count(), 0);
    listener.Messages.clear();
    // The request is not an error for the caller: the world picks free movement instead and tells
    // the log with kind 1.
    world->SetWorldNavigationType(WNTTargetObject);
    EXPECT_EQ(world->WorldNavigationType(), WNTFreeMove);
    ASSERT_EQ(listener.Messages.size(), 1u);
    EXPECT_EQ(listener.Messages[0], "Error : Can Set World NavigationType to WNTTargetObject");
    EXPECT_EQ(listener.Kinds[0], 1);
}

TEST_F(WorldTest, RestoringTheNavigationAfterTheOldTargetWasFreedTouchesNothingFreed)
{
    TGLCamera* camera = Camera();
    TGLBaseSceneObject* cube = camera->TargetObject();
    auto* other = Add(TGLMesh::StaticClass());
    // Leaving the targeted mode takes the target off the camera, and the world remembers it so
    // that the mode can be restored later.
    world->SetWorldNavigationType(WNTFreeMove);
    EXPECT_EQ(world->OldTargetObject(), cube);
    // Freed behind the world's back, as a scene load or a script would.
    delete cube;
    // The world took no part in the delete, so it must learn of it through the object itself and
    // drop its pointer.
    EXPECT_EQ(world->OldTargetObject(), nullptr);
    // With the remembered target gone, the world must choose another. The mesh is the only object
    // left under the root, so it becomes the target.
    world->SetWorldNavigationType(WNTTargetObject);
    EXPECT_EQ(camera->TargetObject(), other);
    EXPECT_EQ(world->WorldNavigationType(), WNTTargetObject);

    // The selection too.
    world->SetSelectedObject(other);
    // This mesh is now the selection as well as the camera's target. Deleting it directly must
    // reset the selected object and its flags, as deleting through the world does.
    delete other;
    EXPECT_EQ(world->SelectedObject(), nullptr);
    EXPECT_EQ(world->SelectedObjectProperties(), TSceneObjectProperties{sopnone});
}

TEST_F(WorldTest, NotificationsBetweenStartAndEndOfAnUpdateAreLost)
{
    world->StartUpDate();
    world->StartUpDate();
    world->MsgOnSceneChange();
    world->MsgOnWorldBeforeChange();
    world->MsgOnSelectedObjChange();
    // Even a real change to the scene is silent inside the update, and EndUpDate does not make up
    // for it. A caller that wants listeners to refresh must notify them afterwards.
    world->Obj_NewByClass(TGLMesh::StaticClass());
    world->EndUpDate();
    EXPECT_TRUE(listener.Log.empty());
    // No nesting: one EndUpDate ends it, and nothing comes late.
    world->MsgOnSceneChange();
    EXPECT_EQ(listener.Log, std::vector<std::string>{"scene"});
}

TEST_F(WorldTest, DeleteDialogAsksByChildrenAndDoesWhatTheAnswerSays)
{
    THeadlessUserInterface& ui = HeadlessUserInterface();
    ui.Clear();
    auto* parent = Add(TGLMesh::StaticClass());
    auto* child = Add(TGLMesh::StaticClass(), parent);
    auto* unnamed = new TGLMesh(world->Scene());
    world->Scene()->Objects()->AddChild(unnamed);

    // Answers are queued before the dialog opens, and each dialog takes one. Cancel must leave the
    // object alone.
    ui.QueueAnswer(mrCancel);
    world->Obj_DeleteWithDialog(parent);
    EXPECT_NE(world->Obj_FindByName("GLMesh1"), nullptr);
    // OK removes the parent only. Its child is kept and moves up to the objects root.
    ui.QueueAnswer(mrOk);
    world->Obj_DeleteWithDialog(parent);
    EXPECT_EQ(world->Obj_FindByName("GLMesh1"), nullptr);
    EXPECT_EQ(child->Parent(), world->Scene()->Objects());
    ui.QueueAnswer(mrOk);
    world->Obj_DeleteWithDialog(unnamed);
    // Three dialogs so far: two for the parent, which has a child and so offers mbAll, and one for
    // the childless mesh, which offers only OK and Cancel.
    const auto requests = ui.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Text, "Delete GLMesh1 only or with ALL its children ?");
    EXPECT_EQ(requests[0].Buttons, (TMsgDlgButtons{mbOK, mbCancel, mbAll}));
    EXPECT_EQ(requests[0].DlgType, mtConfirmation);
    EXPECT_EQ(requests[2].Text, " Delete the marked object?");
    EXPECT_EQ(requests[2].Buttons, (TMsgDlgButtons{mbOK, mbCancel}));

    auto* withChild = Add(TGLMesh::StaticClass());
    Add(TGLMesh::StaticClass(), withChild);
    // The name is copied now, because the child is freed together with its parent and may not be
    // asked afterwards.
    const std::string childName = withChild->Children(0)->Name();
    ui.QueueAnswer(mrAll);
    world->Obj_DeleteWithDialog(withChild);
    EXPECT_EQ(world->Obj_FindByName(childName), nullptr);
}

TEST_F(WorldTest, CopyCutAndPasteCarryAnObjectWithItsChild)
{
    auto* parent = Add(TGLMesh::StaticClass());
    Add(TGLMesh::StaticClass(), parent);
    // Starts from an empty system clipboard, so that something left by another test cannot make
    // pasting possible.
    Clipboard()->Clear();
    EXPECT_FALSE(world->IsPastePossible());
    world->Obj_Copy(parent);
    EXPECT_TRUE(Clipboard()->HasFormat(CF_COMPONENT));
    EXPECT_TRUE(world->IsPastePossible());
    // A null parent means the objects root. GLMesh1 and GLMesh2 are still in the scene, so the
    // pasted object must be renamed and becomes GLMesh3.
    world->Obj_Paste(nullptr);
    TGLBaseSceneObject* pasted = world->Obj_FindByName("GLMesh3");
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->Parent(), world->Scene()->Objects());
    ASSERT_EQ(pasted->Count(), 1);
    EXPECT_TRUE(Is<TGLMesh>(pasted->Children(0)));

    // Not a camera: it cannot go under the cameras root, and is freed rather than lost.
    world->SetSelectedObject(world->Scene()->Cameras());
    EXPECT_FALSE(world->IsPastePossible());
    const int cameras = world->Scene()->Cameras()->Count();
    world->Obj_Paste(world->Scene()->Cameras());
    EXPECT_EQ(world->Scene()->Cameras()->Count(), cameras);
    world->SetSelectedObject(nullptr);

    // Cutting takes GLMesh1 out of the scene, so its name is free again and the paste keeps it. It
    // arrives as the second child of the earlier copy, still with its own child.
    world->Obj_Cut(parent);
    EXPECT_EQ(world->Obj_FindByName("GLMesh1"), nullptr);
    world->Obj_Paste(pasted);
    ASSERT_EQ(pasted->Count(), 2);
    EXPECT_EQ(pasted->Children(1)->Name(), "GLMesh1");
    EXPECT_EQ(pasted->Children(1)->Count(), 1);

    // Bytes that are no component stream: nothing to paste, and pasting them is a clear error.
    Clipboard()->Clear();
    // The bytes start with TPF0, the signature of a binary component stream, so looking at the
    // signature alone would wrongly allow the paste.
    ClipboardBackend().SetBlock(CF_COMPONENT, ClipboardFormatName(CF_COMPONENT), {'T', 'P', 'F', '0', 0x7F, 1, 2});
    EXPECT_FALSE(world->IsPastePossible());
    // Asking to paste unreadable content raises, while the merely unsuitable mesh above was
    // dropped in silence.
    EXPECT_THROW(world->Obj_Paste(nullptr), Exception);
}

TEST_F(WorldTest, ClearEmptiesTheLibrariesAndKeepsTheEngines)
{
    world->UserInteger = 3;
    world->UserString = "x";
    world->Information()->WorldName = "W";
    world->MaterialLibrary()->AddTextureMaterial("m", "");
    world->FilesLibrary()->Files()->Add();
    // Managers are kept as components of the VCL library store, so an empty store after Clear
    // means the manager is gone.
    world->ManagerAdd(new TComponent(nullptr));
    world->MouseDevice()->MoveXFactor = 4;
    world->Cadencer()->SetSleepLength(9);
    world->Clear();
    EXPECT_EQ(world->UserInteger, 0);
    EXPECT_EQ(world->UserString, "");
    EXPECT_EQ(world->Information()->WorldName, "");
    EXPECT_EQ(world->MaterialLibrary()->Materials()->Count(), 0);
    EXPECT_EQ(world->FilesLibrary()->Files()->Count(), 0);
    EXPECT_EQ(world->VclsLibraryStore()->ComponentCount(), 0);
    // Settings of the devices and the cadencer survive: Clear empties what the world contains, not
    // how its engines are set up.
    EXPECT_EQ(world->MouseDevice()->MoveXFactor, 4);
    EXPECT_EQ(world->Cadencer()->SleepLength(), 9);
    EXPECT_EQ(listener.Log.back(), "scene");
    // The scene is another matter.
    EXPECT_NE(Camera(), nullptr);
}

// Scripts reach every part as a host object and may free it: the world forgets each one, and clearing the world,
// switching the scene and handing it input then touch none of them (ASan sees any use of a freed part).
TEST_F(WorldTest, AFreedPartIsForgottenAndClearingOrInputTouchesNoneOfThem)
{
    // Get asks the world each time instead of holding a pointer, so the same call can show the
    // part and, after the delete, that the world has forgotten it.
    struct TPart {
        const char* Name;
        std::function<TComponent*()> Get;
    };
    const std::vector<TPart> parts = {
        {"sound engine", [&] { return world->SoundEngine(); }},
        {"speech engine", [&] { return world->TextToSpeechEngine(); }},
        {"MIDI maker", [&] { return world->MidiMakeEngine(); }},
        {"physics engine", [&] { return world->PhysicsEngine(); }},
        {"effects engine", [&] { return world->EffectsEngine(); }},
        {"material library", [&] { return world->MaterialLibrary(); }},
        {"sound library", [&] { return world->SoundLibrary(); }},
        {"files library", [&] { return world->FilesLibrary(); }},
        {"free-forms library", [&] { return world->FreeFormsLibrary(); }},
        {"actors library", [&] { return world->ActorsLibrary(); }},
        {"VCL library store", [&] { return world->VclsLibraryStore(); }},
        {"GUI layout", [&] { return world->GuiLayout(); }},
        {"bitmap font", [&] { return world->WindowsBitmapFont(); }},
        {"information", [&] { return world->Information(); }},
        {"mouse device", [&] { return world->MouseDevice(); }},
        {"keyboard device", [&] { return world->KeyboardDevice(); }},
        {"joystick device", [&] { return world->JoyStickDevice(); }},
        {"cadencer", [&] { return world->Cadencer(); }},
    };
    for (const TPart& part : parts) {
        TComponent* component = part.Get();
        ASSERT_NE(component, nullptr) << part.Name;
        // The parts are freed one after another, so each later one is destroyed while the earlier
        // ones are already missing. The cadencer goes last, after the engines that refer to it. Of
        // the nineteen parts only the scene is left.
        delete component;
        EXPECT_EQ(part.Get(), nullptr) << part.Name;
    }
    world->Clear();
    world->SceneClear();
    // The files library is gone by now, so the look-up must cope with having nowhere to search.
    world->SceneLoadFromFileLibrary("STORED.GLS");
    // A named variable is needed because the key handlers take the key by reference and may change
    // it.
    uint16_t key = VK_LEFT;
    world->KeyDown(viewer, key, TShiftState{});
    world->KeyUp(viewer, key, TShiftState{});
    char plus = '+';
    world->KeyPress(viewer, plus);
    bool handled = false;
    world->MouseWheel(viewer, TShiftState{}, 120, TPoint{0, 0}, handled);
    // The scene was not among the freed parts, so it can still be asked, and SceneClear has
    // emptied it.
    EXPECT_EQ(world->Scene()->Objects()->GetCount(), 0);
}
TEST_F(WorldTest, SceneViewerClearAndAssignCopyTheViewerSettings)
{
    // Each setting is first moved away from what SceneViewerClear gives, so a setting that is not
    // reset shows in the checks below.
    TGLStageBuffer* buffer = viewer->Buffer();
    buffer->SetBackgroundColor(clRed);
    buffer->SetFogEnable(true);
    buffer->SetDepthTest(false);
    buffer->FogEnvironment()->SetFogStart(3);
    viewer->SetVSync(vsmSync);
    world->SceneViewerClear();
    EXPECT_EQ(viewer->VSync(), vsmNoSync);
    EXPECT_EQ(buffer->BackgroundColor(), static_cast<TColor>(0x754746));
    // A TColor keeps red in its lowest byte, so 0x754746 has red 0x46, which is 70.
    EXPECT_EQ(buffer->BackgroundColor() & 0xFF, 70u);
    const TColorVector ambient = buffer->AmbientColor()->Color();
    EXPECT_FLOAT_EQ(ambient[0], 0.2f);
    EXPECT_FLOAT_EQ(ambient[3], 1.0f);
    EXPECT_EQ(buffer->ContextOptions(), (TContextOptions{roDoubleBuffer, roRenderToWindow}));
    EXPECT_TRUE(buffer->DepthTest());
    EXPECT_TRUE(buffer->FaceCulling());
    EXPECT_TRUE(buffer->Lighting());
    EXPECT_FALSE(buffer->FogEnable());
    EXPECT_EQ(buffer->FogEnvironment()->FogStart(), 10);
    EXPECT_EQ(buffer->FogEnvironment()->FogEnd(), 1000);
    EXPECT_EQ(buffer->FogEnvironment()->FogMode(), fmLinear);

    // Changed again after the clear, so that the copies below cannot pass by having the cleared
    // values.
    buffer->SetBackgroundColor(clBlue);
    buffer->SetShadeModel(smFlat);
    buffer->FogEnvironment()->SetFogEnd(77);
    buffer->FogEnvironment()->FogColor()->SetColor(1, 0, 0, 1);
    TGLFullScreenViewer fullScreen(nullptr);
    TGLStageViewer other(nullptr);
    // The loop runs over the buffers because both viewer classes have one. The viewer to pass is
    // picked by comparing the buffer, and the cast gives both branches a common type.
    for (TGLStageBuffer* target : {fullScreen.Buffer(), other.Buffer()}) {
        world->SceneViewerAssingTo(target == fullScreen.Buffer() ? static_cast<TComponent*>(&fullScreen) : &other);
        EXPECT_EQ(target->BackgroundColor(), clBlue);
        EXPECT_EQ(target->ShadeModel(), smFlat);
        EXPECT_EQ(target->FogEnvironment()->FogEnd(), 77);
        EXPECT_FLOAT_EQ(target->FogEnvironment()->FogColor()->Color()[0], 1.0f);
    }
    EXPECT_EQ(fullScreen.VSync(), vsmNoSync);
    EXPECT_EQ(other.VSync(), vsmNoSync);
    // A component that is no viewer must be accepted without any effect or exception.
    TComponent plain(nullptr);
    world->SceneViewerAssingTo(&plain);
}

TEST_F(WorldTest, LoadingASceneReplacesTheObjectsAndFindsACameraAndATarget)
{
    TTempFolder folder("world_scene");
    const std::string file = (folder.Path() / "scene.gls").string();
    // A missing file is an ordinary false, and nothing may be announced, since the scene has not
    // changed.
    EXPECT_FALSE(world->SceneLoadFromFile(file));
    EXPECT_FALSE(world->SceneLoadFromTextFile(file));
    EXPECT_TRUE(listener.Log.empty());

    Add(TGLMesh::StaticClass());
    world->SceneSaveToFile(file);
    // Added after the save, so GLMesh2 must be gone after the load while GLMesh1 comes back from
    // the file.
    Add(TGLMesh::StaticClass());
    world->SetSelectedObject(world->Obj_FindByName("GLMesh2"));
    // Switching to free movement fills the remembered target. The load below then has a selection,
    // a camera and an old target to let go of, all belonging to the scene it replaces.
    world->SetWorldNavigationType(WNTFreeMove);
    ASSERT_NE(world->OldTargetObject(), nullptr);
    listener.Log.clear();

    ASSERT_TRUE(world->SceneLoadFromFile(file));
    EXPECT_EQ(world->Obj_FindByName("GLMesh2"), nullptr);
    EXPECT_NE(world->Obj_FindByName("GLMesh1"), nullptr);
    EXPECT_EQ(world->SelectedObject(), nullptr);
    ASSERT_NE(Camera(), nullptr);
    EXPECT_EQ(Camera()->Name(), "GLCamera1");
    ASSERT_NE(Camera()->TargetObject(), nullptr);
    EXPECT_EQ(Camera()->TargetObject()->Name(), "GLDummyCube1");
    // The mode was free movement before the load; the loaded camera has a target, so the world
    // returns to the targeted mode.
    EXPECT_EQ(world->WorldNavigationType(), WNTTargetObject);
    // The old target went with the old scene; the one remembered now is the loaded target.
    EXPECT_EQ(world->OldTargetObject(), Camera()->TargetObject());
    ASSERT_GE(listener.Log.size(), 2u);
    // Listeners hear "before" first and "after" exactly once. What comes in between is left open
    // here.
    EXPECT_EQ(listener.Log[0], "before");
    EXPECT_EQ(std::count(listener.Log.begin(), listener.Log.end(), "after"), 1);

    // A file that is no scene is a clear error, and the open scene stays as it was.
    const std::string broken = (folder.Path() / "broken.gls").string();
    {
        // The inner block closes the file, so its bytes are on disk before the load reads them.
        std::ofstream out(broken, std::ios::binary);
        out << "TPF0\x0bTGLStage\x01";
    }
    TGLCamera* camera = Camera();
    EXPECT_THROW(world->SceneLoadFromFile(broken), Exception);
    // The pointer itself must be the same: the open scene was kept, not thrown away and built
    // again.
    EXPECT_EQ(Camera(), camera);
    ASSERT_NE(world->Obj_FindByName("GLMesh1"), nullptr);
    EXPECT_EQ(world->Obj_FindByName("GLMesh1")->Parent(), world->Scene()->Objects());

    // The same through the files library.
    TxFile* item = world->FilesLibrary()->Files()->Add();
    item->LoadFromFile(file);
    item->SetName("stored.gls");
    // Emptied first, so GLMesh1 can only come back through the files library. The name asked for
    // below differs in case from the stored one, and the look-up must accept that.
    world->SceneClear();
    EXPECT_EQ(world->Obj_FindByName("GLMesh1"), nullptr);
    world->SceneLoadFromFileLibrary("STORED.GLS");
    EXPECT_NE(world->Obj_FindByName("GLMesh1"), nullptr);
    EXPECT_NE(Camera(), nullptr);
}

// ---- Class look-ups and file kinds ----

TEST_F(WorldTest, ClassLookUpsFindRegisteredClassesAndBoxTheRest)
{
    THeadlessUserInterface& ui = HeadlessUserInterface();
    ui.Clear();
    EXPECT_EQ(ObjectFromTypeToClass(aTGLCamera), TGLCamera::StaticClass());
    EXPECT_EQ(ObjectFromTypeToClass(aTGLMesh), TGLMesh::StaticClass());
    EXPECT_EQ(ObjectFromTypeToClass(aTGLDirectOpenGL), TGLDirectOpenGL::StaticClass());
    EXPECT_EQ(ManagerFromTypeToClass(aTGLMemoryViewer), TGLMemoryViewer::StaticClass());
    EXPECT_TRUE(ui.Requests().empty());
    // Numbers that stand for no class give null and one message box each, so callers have to check
    // for null.
    EXPECT_EQ(ObjectFromTypeToClass(static_cast<TGlObjectType>(80)), nullptr);
    EXPECT_EQ(ManagerFromTypeToClass(static_cast<TGlManagerType>(31)), nullptr);
    // Not built yet in this code base: not registered.
    EXPECT_EQ(world->Obj_NewByType(aTGLTeapot), nullptr);
    const auto requests = ui.Requests();
    // Two boxes come from the bad numbers and the third from the teapot. Its text equals the
    // first, because making an object by type uses the same look-up.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Text, "Error at Function, SSceneEngine.ObjectFromTypeToClass: Last object Not Register");
    EXPECT_EQ(requests[1].Text, "Error at Function, SSceneEngine.ManagerFromTypeToClass: Last Manager Not Register");
    EXPECT_EQ(requests[2].Text, requests[0].Text);
    // Two enumerations have members of the same names, so the button is translated by meaning and
    // not cast by number.
    EXPECT_EQ(ButtonToGLButton(mbMiddle), GLWindows::mbMiddle);
    EXPECT_EQ(ButtonToGLButton(mbRight), GLWindows::mbRight);
}

TEST_F(WorldTest, FileKindsGoByTheExtensionInAnyCase)
{
    // One Model flag serves two checks, since the free-form and the actor formats must agree on
    // each name here.
    struct TCase {
        const char* Name;
        bool Image, Scene, SceneObject, Sound, Model;
    };
    // The dot is part of the test: "png" and "glsm" alone are names without an extension and match
    // nothing, and neither does the empty name. Case and a folder in front make no difference.
    const TCase cases[] = {
        {"a.JPG", true, false, false, false, false},    {"dir/b.pcd", true, false, false, false, false},
        {"c.rgba", true, false, false, false, false},   {"d.gls", false, true, false, false, false},
        {"e.GLT", false, true, false, false, false},    {"f.vof", false, false, true, false, false},
        {"g.txt", false, false, false, false, false},   {"png", false, false, false, false, false},
        {"a.MP3", false, false, false, true, false},    {"s/b.wav", false, false, false, true, false},
        {"a.ogg", false, false, false, false, false},   {"a.GlSm", false, false, false, false, true},
        {"m/x.glsm", false, false, false, false, true}, {"glsm", false, false, false, false, false},
        {"", false, false, false, false, false}};
    for (const TCase& c : cases) {
        EXPECT_EQ(world->IsImageFileFormat(c.Name), c.Image) << c.Name;
        EXPECT_EQ(world->IsSceneFileFormat(c.Name), c.Scene) << c.Name;
        EXPECT_EQ(world->IsSceneObjectFile(c.Name), c.SceneObject) << c.Name;
        EXPECT_EQ(world->IsSoundFileFormat(c.Name), c.Sound) << c.Name;
        EXPECT_EQ(world->IsFreeFormFileFormat(c.Name), c.Model) << c.Name;
        EXPECT_EQ(world->IsActorFileFormat(c.Name), c.Model) << c.Name;
    }
    EXPECT_TRUE(listener.Messages.empty()) << "an unknown sound extension is not reported";
}

// ---- Navigation ----

// Builds the same scene twice: one camera is moved by the world, the other directly by the operation it stands
// for; both must end in the same place.
class NavigationTest : public WorldTest {
protected:
    void SetUp() override
    {
        // The base SetUp must run first, because it makes the world whose devices are changed
        // next.
        WorldTest::SetUp();
        for (TMouseDevice* m : {world->MouseDevice()}) {
            // A factor of 2 shows whether a move applies it: a step of 3 becomes 6 with it and
            // stays 3 without.
            m->MoveXFactor = m->MoveYFactor = m->MoveZFactor = m->MoveWheelFactor = 2;
            m->AnglePitchFactor = m->AngleRollFactor = m->AngleTurnFactor = 2;
        }
        TKeyboardDevice* k = world->KeyboardDevice();
        k->MoveXFactor = k->MoveYFactor = k->MoveZFactor = 2;
        k->AnglePitchFactor = k->AngleRollFactor = k->AngleTurnFactor = 2;
        // The twin lives in a scene of its own, so nothing the world does to its scene can reach
        // it.
        twinScene = new TGLStage(&owner);
        twin = TGLBaseSceneObject::CreateAsChild<TGLCamera>(twinScene->Cameras());
        twinTarget = TGLBaseSceneObject::CreateAsChild<TGLBaseSceneObject>(twinScene->Objects());
    }
    // The twin as the world's camera is now; targeted when the world's is.
    void Align()
    {
        TGLCamera* camera = Camera();
        const TVector p = camera->Position()->AsVector();
        twin->Position()->SetPoint(p[0], p[1], p[2]);
        twin->Direction()->SetVector(camera->Direction()->AsVector());
        twin->Up()->SetVector(camera->Up()->AsVector());
        // Takes the first object under the root as the place of the target. In the default scene
        // that is GLDummyCube1; a test that puts another object first would align the twin
        // wrongly.
        const TVector t = world->Scene()->Objects()->Children(0)->Position()->AsVector();
        twinTarget->Position()->SetPoint(t[0], t[1], t[2]);
        // A target decides where a camera looks, so the twin must have one exactly when the
        // world's camera does.
        twin->SetTargetObject(camera->TargetObject() != nullptr ? twinTarget : nullptr);
    }
    void ExpectSame()
    {
        // Position, direction and up are compared relative to the parent, which is enough because
        // both cameras hang directly under a cameras root.
        TGLCamera* camera = Camera();
        ExpectNear(camera->Position()->AsVector(), twin->Position()->AsVector());
        ExpectNear(camera->Direction()->AsVector(), twin->Direction()->AsVector());
        ExpectNear(camera->Up()->AsVector(), twin->Up()->AsVector());
    }

    TGLStage* twinScene = nullptr;
    TGLCamera* twin = nullptr;
    TGLBaseSceneObject* twinTarget = nullptr;
};

// One row of the table: the mode to set, the call on the world, and the plain camera operation
// that must give the same result.
struct TNavCase {
    const char* Name;
    TWorldNavigationType Type;
    std::function<void(TWorld*)> ByWorld;
    std::function<void(TGLCamera*)> Direct;
};

TEST_F(NavigationTest, EveryCameraMoveEqualsTheOperationItStandsFor)
{
    const TShiftState left{ssLeft};
    const TShiftState leftAlt{ssLeft, ssAlt};
    const TShiftState ctrl{ssCtrl};
    const TShiftState alt{ssAlt};
    // The steps are scaled before they reach the camera. Mouse step (3, 5) around a target becomes
    // (5 * 2, 3 * 2) = (10, 6), the vertical part first. Wheel 120 gives the exponent 120 * 2 / 20
    // = 12 and a distance factor of about 1.27. Key step 3 around a target gives 6, but in free
    // movement the arrow keys pitch by the plain 3.
    const std::vector<TNavCase> cases = {
        // Mouse steps: factors 2.
        {"mouse target", WNTTargetObject, [&](TWorld* w) { w->MCam_MoveByMouseStep(left, 3, 5); },
         [](TGLCamera* c) { c->MoveAroundTarget(10, 6); }},
        {"mouse free alt", WNTFreeMove, [&](TWorld* w) { w->MCam_MoveByMouseStep(leftAlt, 8, 4); },
         [](TGLCamera* c) {
             // With Alt the vertical step lifts the camera, with the sign turned round: -4 * 2 /
             // 80 = -0.1.
             c->Lift(-4 * 2 / 80.0f);
             // The horizontal step keeps its sign: 8 * 2 / 80 = 0.2.
             c->Slide(8 * 2 / 80.0f);
         }},
        {"mouse walk", WNTFreeWalk, [&](TWorld* w) { w->MCam_MoveByMouseStep(left, 8, 4); },
         [](TGLCamera* c) {
             // Walking divides by 10 and not by 80, since these are angles: 8 * 2 / 10 = 1.6.
             c->Turn(8 * 2 / 10.0f);
             // Pitch is turned round in the same way as the lift above: -4 * 2 / 10 = -0.8.
             c->Pitch(-4 * 2 / 10.0f);
         }},
        {"mouse without button", WNTFreeWalk, [&](TWorld* w) { w->MCam_MoveByMouseStep(TShiftState{}, 8, 4); },
         [](TGLCamera*) {}},
        {"wheel target", WNTTargetObject, [&](TWorld* w) { w->MCam_MoveByMouseWheelStep(TShiftState{}, 120, 1); },
         [](TGLCamera* c) { c->AdjustDistanceToTarget(std::pow(1.02f, 120 * 2 / 20.0f)); }},
        {"wheel free", WNTFreeMove, [&](TWorld* w) { w->MCam_MoveByMouseWheelStep(TShiftState{}, -120, 1); },
         [](TGLCamera* c) { c->Move(-120 * 2 / 100.0f); }},
        // Keys down.
        {"key target left", WNTTargetObject, [&](TWorld* w) { w->MCam_MoveByKeyDownStep(VK_LEFT, {}, 3); },
         [](TGLCamera* c) { c->MoveAroundTarget(0, -6); }},
        {"key target ctrl right", WNTTargetObject, [&](TWorld* w) { w->MCam_MoveByKeyDownStep(VK_RIGHT, ctrl, 3); },
         [](TGLCamera* c) { c->Roll(-6); }},
        {"key target down", WNTTargetObject, [&](TWorld* w) { w->MCam_MoveByKeyDownStep(VK_DOWN, ctrl, 3); },
         [](TGLCamera* c) { c->MoveAroundTarget(6, 0); }},
        {"key free up", WNTFreeMove, [&](TWorld* w) { w->MCam_MoveByKeyDownStep(VK_UP, {}, 3); },
         [](TGLCamera* c) { c->Pitch(3); }},
        {"key free alt left", WNTFreeMove, [&](TWorld* w) { w->MCam_MoveByKeyDownStep(VK_LEFT, alt, 5); },
         [](TGLCamera* c) { c->Slide(-5.0f / 5); }},
        {"key walk ctrl up", WNTFreeWalk, [&](TWorld* w) { w->MCam_MoveByKeyDownStep(VK_UP, ctrl, 3); },
         [](TGLCamera* c) { c->Pitch(6); }},
        {"key walk alt right", WNTFreeWalk, [&](TWorld* w) { w->MCam_MoveByKeyDownStep(VK_RIGHT, alt, 3); },
         [](TGLCamera* c) { c->Slide(3); }},
        {"key walk down", WNTFreeWalk, [&](TWorld* w) { w->MCam_MoveByKeyDownStep(VK_DOWN, {}, 3); },
         [](TGLCamera* c) { c->Move(-3); }},
        {"key walk left", WNTFreeWalk, [&](TWorld* w) { w->MCam_MoveByKeyDownStep(VK_LEFT, {}, 3); },
         [](TGLCamera* c) { c->Turn(-6); }},
        {"key none", WNTNone, [&](TWorld* w) { w->MCam_MoveByKeyDownStep(VK_LEFT, {}, 3); }, [](TGLCamera*) {}},
        // Keys pressed.
        {"press target plus", WNTTargetObject, [&](TWorld* w) { w->MCam_MoveByKeyPressStep('+', 1); },
         [](TGLCamera* c) { c->AdjustDistanceToTarget(1.02f * 2); }},
        {"press target minus", WNTTargetObject, [&](TWorld* w) { w->MCam_MoveByKeyPressStep('-', 1); },
         [](TGLCamera* c) { c->AdjustDistanceToTarget(1 / (1.02f * 2)); }},
        {"press target 8", WNTTargetObject, [&](TWorld* w) { w->MCam_MoveByKeyPressStep('8', 3); },
         [](TGLCamera* c) { c->MoveAroundTarget(-6, 0); }},
        {"press target 4", WNTTargetObject, [&](TWorld* w) { w->MCam_MoveByKeyPressStep('4', 3); },
         [](TGLCamera* c) { c->MoveAroundTarget(0, -6); }},
        {"press free 6", WNTFreeMove, [&](TWorld* w) { w->MCam_MoveByKeyPressStep('6', 3); },
         [](TGLCamera* c) { c->Turn(3); }},
        {"press free plus", WNTFreeMove, [&](TWorld* w) { w->MCam_MoveByKeyPressStep('+', 3); },
         [](TGLCamera* c) { c->Move(-3); }},
        {"press walk minus", WNTFreeWalk, [&](TWorld* w) { w->MCam_MoveByKeyPressStep('-', 3); },
         [](TGLCamera* c) { c->Lift(-3); }},
        {"press walk 4", WNTFreeWalk, [&](TWorld* w) { w->MCam_MoveByKeyPressStep('4', 3); },
         [](TGLCamera* c) { c->Turn(-6); }},
        {"press walk 8", WNTFreeWalk, [&](TWorld* w) { w->MCam_MoveByKeyPressStep('8', 3); },
         [](TGLCamera* c) { c->Move(3); }},
        // Objects by the arrow keys.
        {"object ctrl down", WNTNone, [&](TWorld* w) { w->Obj_MoveByKeyDown(w->MainCamera(), VK_DOWN, ctrl, 7); },
         [](TGLCamera* c) { c->Pitch(-7); }},
        {"object alt up", WNTNone, [&](TWorld* w) { w->Obj_MoveByKeyDown(w->MainCamera(), VK_UP, alt, 5); },
         [](TGLCamera* c) { c->Lift(1); }},
        {"object right", WNTNone, [&](TWorld* w) { w->Obj_MoveByKeyDown(w->MainCamera(), VK_RIGHT, {}, 5); },
         [](TGLCamera* c) { c->Turn(5); }},
        {"object press 2", WNTNone, [&](TWorld* w) { w->Obj_MoveByKeyPress(w->MainCamera(), '2', 5); },
         [](TGLCamera* c) { c->Pitch(-5); }},
        {"object press x", WNTNone, [&](TWorld* w) { w->Obj_MoveByKeyPress(w->MainCamera(), 'x', 5); },
         [](TGLCamera*) {}},
    };
    for (const TNavCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The mode has to be set before Align, because changing it can give the camera a target or
        // take it away, and the twin must copy the result.
        world->SetWorldNavigationType(c.Type);
        // The camera is not put back between cases, so each starts where the last one ended.
        // Aligning again keeps small differences from adding up.
        Align();
        const TVector start = Camera()->Position()->AsVector();
        c.ByWorld(world);
        c.Direct(twin);
        ExpectSame();
        (void)start;
    }
}

TEST_F(NavigationTest, MouseDragsMoveFromTheLastClickAndTheWorldKeysAskForWorlds)
{
    world->MouseLastClickX = 10;
    world->MouseLastClickY = 20;
    Align();
    // The drag is measured from the last click to the new point as old minus new: 10 - 13 = -3
    // across and 20 - 15 = 5 down.
    world->MCam_MoveByMouseNormal(TShiftState{ssLeft}, 13, 15);
    // The vertical part goes first, giving (5, -3). Unlike the step call in the table, a drag
    // around the target does not use the factor of 2.
    twin->MoveAroundTarget(5, -3);
    ExpectSame();
    // The click point follows the mouse, so the next drag counts only the way since this one.
    EXPECT_EQ(world->MouseLastClickX, 13);
    EXPECT_EQ(world->MouseLastClickY, 15);

    world->SetWorldNavigationType(WNTFreeWalk);
    Align();
    // From 13 to 23 across is -10, and the height has not changed, so only the turn has a value.
    world->MCam_MoveByMouseNormal(TShiftState{ssLeft}, 23, 15);
    // When walking, the factor does count: -10 * 2 / 10 = -2.
    twin->Turn(-10 * 2 / 10.0f);
    twin->Pitch(0);
    ExpectSame();

    struct TCase {
        uint16_t Key;
        int32_t Request;
    };
    for (const TCase& c : {TCase{VK_NEXT, 103}, TCase{VK_PRIOR, 104}, TCase{VK_END, 102}, TCase{VK_HOME, 101}}) {
        // Emptied for each key, so the list must hold exactly the one request that this key sends.
        listener.Requests.clear();
        uint16_t key = c.Key;
        world->KeyDown(nullptr, key, TShiftState{});
        EXPECT_EQ(listener.Requests, std::vector<int32_t>{c.Request});
    }
    // With navigation off the same key sends no request either, so the mode governs the world keys
    // as well as the camera.
    world->SetWorldNavigationType(WNTNone);
    listener.Requests.clear();
    world->MCam_MoveByKeyDownStep(VK_NEXT, {}, 1);
    EXPECT_TRUE(listener.Requests.empty());
}

// Keys reach the camera first, then the keyboard device, then the host; a device handler may swallow the key.
class TKeyChain : public TObject {
public:
    std::vector<std::string> Log;
    void Device(TObject*, uint16_t& key, TShiftState)
    {
        // The key is noted before it is set to 0, so the log shows what the device received and
        // what it passed on.
        Log.push_back("device " + std::to_string(key));
        key = 0;
    }
    void Host(TObject*, uint16_t& key, TShiftState) { Log.push_back("host " + std::to_string(key)); }
    void DevicePress(TObject*, char& key)
    {
        Log.push_back(std::string("device ") + key);
        // Puts in another character instead of 0, so the host's log line shows that exactly this
        // change reached it.
        key = '?';
    }
    void HostPress(TObject*, char& key) { Log.push_back(std::string("host ") + key); }
};

TEST_F(NavigationTest, KeysReachTheCameraTheDeviceAndTheHostInThatOrder)
{
    TKeyChain chain;
    // The handlers are tied to a local object, and the two host hooks are program-wide.
    world->KeyboardDevice()->Capture = true;
    world->KeyboardDevice()->OnKeyDown = MakeMethod<&TKeyChain::Device>(&chain);
    world->KeyboardDevice()->OnKeyPress = MakeMethod<&TKeyChain::DevicePress>(&chain);
    vOnWorldKeyDown = MakeMethod<&TKeyChain::Host>(&chain);
    vOnWorldKeyPress = MakeMethod<&TKeyChain::HostPress>(&chain);
    Align();
    uint16_t key = VK_LEFT;
    world->KeyDown(nullptr, key, TShiftState{});
    // The camera has moved although the device set the key to 0, so it was served first. The step
    // is 1 and the factor 2, which gives -2.
    twin->MoveAroundTarget(0, -2);
    ExpectSame();
    char ch = '8';
    world->KeyPress(nullptr, ch);
    // Likewise for a typed character: '8' moves by -2 on the vertical part before the device
    // replaces it.
    twin->MoveAroundTarget(-2, 0);
    ExpectSame();
    // TearDown does not empty these two hooks, so they must be emptied here, before the local
    // chain they point to is gone.
    vOnWorldKeyDown = {};
    vOnWorldKeyPress = {};
    // The handlers change the caller's own variables, so code that runs after KeyDown or KeyPress
    // sees the swallowed key.
    EXPECT_EQ(key, 0);
    EXPECT_EQ(ch, '?');
    // VK_LEFT is 37. The host sees 0 and '?', so it is still called after the device has swallowed
    // a key and has to test for that itself.
    EXPECT_EQ(chain.Log, (std::vector<std::string>{"device 37", "host 0", "device 8", "host ?"}));
}

TEST_F(NavigationTest, TheNeutralPositionLooksAtTheOrigin)
{
    // Free movement leaves the camera without a target, so its direction must come from the call
    // itself and not from something it follows. The move and the turn first take it well away from
    // the neutral place.
    world->SetWorldNavigationType(WNTFreeMove);
    Camera()->Move(3);
    Camera()->Turn(40);
    world->MCam_GotoNeutralPos();
    ExpectNear(Camera()->Position()->AsVector(), VectorMake(4.5f, 2.17f, 2.7f));
    // From (4.5, 2.17, 2.7) the way to the origin is the negated position, brought to length one
    // to compare with a direction.
    const TVector toOrigin = VectorNormalize(VectorMake(-4.5f, -2.17f, -2.7f));
    ExpectNear(Camera()->AbsoluteDirection(), toOrigin);
}

} // namespace
} // namespace vx
