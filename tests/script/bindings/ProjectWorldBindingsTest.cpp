// Scripts run by a world's script host reaching the project, the world, the script host, the effects engine and the
// files libraries through their binding units.
#include "engine/effects/GLBehaviours.h"
#include "engine/objects/GLObjects.h"
#include "kernel/KernelMessages.h"
#include "rtl/MainLoop.h"
#include "rtl/Dialogs.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/SCScriptEngine.h"
#include "kernel/VelmarWorld.h"
#include "kernel/VelmarProject.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SXDevices.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellRegistration.h"

#include "WorldScriptRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// The values of the two lists as the tables give them, in order.
const std::vector<std::string> GlObjectTypeValues = {"aTGLCamera",
                                                     "aTGLLightSource",
                                                     "aTGLSprite",
                                                     "aTGLPoints",
                                                     "aTGLLines",
                                                     "aTGLPlane",
                                                     "aTGLPolygon",
                                                     "aTGLCube",
                                                     "aTGLFrustrum",
                                                     "aTGLSphere",
                                                     "aTGLDisk",
                                                     "aTGLCone",
                                                     "aTGLCylinder",
                                                     "aTGLDodecahedron",
                                                     "aTGLIcosahedron",
                                                     "aTGLArrowLine",
                                                     "aTGLAnnulus",
                                                     "aTGLExtrusionSolid",
                                                     "aTGLMultiPolygon",
                                                     "aTGLPipe",
                                                     "aTGLRevolutionSolid",
                                                     "aTGLTorus",
                                                     "aTglXActor",
                                                     "aTglXFreeForm",
                                                     "aTGLActor",
                                                     "aTGLFreeForm",
                                                     "aTGLMesh",
                                                     "aTGLPortal",
                                                     "aTGLTerrainRenderer",
                                                     "aTGLTilePlane",
                                                     "aTGLFlatText",
                                                     "aTXGLHeightField",
                                                     "aTXGLImageHeightField",
                                                     "aTGLHeightField",
                                                     "aTGLXYZGrid",
                                                     "aTGLParticles",
                                                     "aTGLParticleFXRenderer",
                                                     "aTGLEarthSkyDome",
                                                     "aTGLSkyDome",
                                                     "aTGLSkyBox",
                                                     "aTGLHUDSprite",
                                                     "aTGLHUDText",
                                                     "aTGLHUDStrings",
                                                     "aTGLBaseControl",
                                                     "aTGLPopupMenu",
                                                     "aTGLForm",
                                                     "aTGLPanel",
                                                     "aTGLButton",
                                                     "aTGLCheckBox",
                                                     "aTGLEdit",
                                                     "aTGLLabel",
                                                     "aTGLAdvancedLabel",
                                                     "aTGLScrollbar",
                                                     "aTGLStringGrid",
                                                     "aTGLCustomControl",
                                                     "aTGLSpaceText",
                                                     "aTGLTeapot",
                                                     "aTGLProxyObject",
                                                     "aTGLColorProxy",
                                                     "aTGLFreeFormProxy",
                                                     "aTGLMultiProxy",
                                                     "aTGLLensFlare",
                                                     "aTGLTextureLensFlare",
                                                     "aTGLMirror",
                                                     "aTGLShadowPlane",
                                                     "aTGLWaterPlane",
                                                     "aTGLAviPlayerPlane",
                                                     "aTGLZShadows",
                                                     "aTGLShadowVolume",
                                                     "aTGLTree",
                                                     "aTGLDirectOpenGL",
                                                     "aTGLFeedback",
                                                     "aTGLProjectedTextures",
                                                     "aTGLTextureEmitter",
                                                     "aTGLBlur",
                                                     "aTGLDummyCube",
                                                     "aTGLRenderPoint",
                                                     "aTGLImposter",
                                                     "aTGLAnimatedSprite",
                                                     "aTGLTrail"};
// A name's place in the list is its ordinal, counted from 0: aTGLOutlineShader is 0 and
// aTAsyncTimer, the last of 31, is 30. Inserting a name anywhere but at the end shifts the
// ordinals after it.
const std::vector<std::string> GlManagerTypeValues = {"aTGLOutlineShader",
                                                      "aTGLMultiMaterialShader",
                                                      "aTGLTexCombineShader",
                                                      "aTGLHiddenLineShader",
                                                      "aTGLCelShader",
                                                      "aTGLBumpShader",
                                                      "aTGLPhongShader",
                                                      "aTGLBitmapHDS",
                                                      "aTGLXHeightTileFileHDS",
                                                      "aTGLPerlinHDS",
                                                      "aTGLBumpmapHDS",
                                                      "aTGLCustomHDS",
                                                      "aTGLPolygonPFXManager",
                                                      "aTGLPointLightPFXManager",
                                                      "aTGLLifeColoredPFXManager",
                                                      "aTGLCustomPFXManager",
                                                      "aTGLBaseSpritePFXManager",
                                                      "aTGLCustomSpritePFXManager",
                                                      "aTGLPerlinPFXManager",
                                                      "aTGLFireFXManager",
                                                      "aTGLThorFXManager",
                                                      "aTGLWindowsBitmapFont",
                                                      "aTGLBitmapFont",
                                                      "aTXGLGuiLayout",
                                                      "aTCollisionManager",
                                                      "aTGLNavigator",
                                                      "aTGLUserInterface",
                                                      "aTGLMemoryViewer",
                                                      "aTGLStaticImposterBuilder",
                                                      "aTTimer",
                                                      "aTAsyncTimer"};

// The order is checked from both sides: the type information must list the same names in the same
// places, and a script must get the matching numbers from Ord. The sizes are checked first, so a
// name lost from the expected lists themselves shows up separately.
TEST(ProjectWorldBindings, TheObjectAndManagerListsInOrder)
{
    EXPECT_EQ(GlObjectTypeValues.size(), 80u);
    EXPECT_EQ(GlManagerTypeValues.size(), 31u);
    EXPECT_EQ(TypeInfoFor<TGlObjectType>()->EnumNames, GlObjectTypeValues);
    EXPECT_EQ(TypeInfoFor<TGlManagerType>()->EnumNames, GlManagerTypeValues);
    TWorldScriptRig rig;
    // The first four numbers follow from the lists above: aTglXActor and aTglXFreeForm are
    // neighbours at 22 and 23, aTGLTrail closes the 80 object types at 79, and aTAsyncTimer closes
    // the 31 manager types at 30. The last four pin one value in each of four further enumerations
    // that have no list here.
    EXPECT_EQ(rig.Run("begin\n"
                      "  print Ord(aTglXActor); print ' '; print Ord(aTglXFreeForm); print ' '; print Ord(aTGLTrail);\n"
                      "  print ' '; print Ord(aTAsyncTimer); print ' '; print Ord(sopIsRootObject); print ' ';\n"
                      "  print Ord(XPlayerNP); print ' '; print Ord(WNTFreeWalk); print ' '; print Ord(sGlt);\n"
                      "end."),
              "22 23 79 30 14 4 3 2");
}

// The rig's world with a cube "Box" in its scene.
class WorldBindings : public ::testing::Test {
protected:
    // The cube is constructed with the scene as its owner and then added below the scene's root as
    // a child; these are two separate links. The scripts in the tests refer to it by its name, as
    // the identifier Box.
    WorldBindings()
    {
        TGLStage& scene = *rig.World.Scene();
        box = new TGLCube(&scene);
        box->SetName("Box");
        scene.Objects()->AddChild(box);
    }

    // Google Test builds a new fixture for each test, so a value, selection or child left by one
    // script does not reach the next test. Several Run calls within one test do share this world,
    // and some tests rely on that.
    TWorldScriptRig rig;
    // A plain pointer for the checks on the C++ side; the fixture does not delete the cube. It is
    // declared after the rig because the constructor body needs the rig's scene to make it.
    TGLCube* box = nullptr;
};

// Project and world offer user values under the same names, so the test writes different ones to
// each and reads both back, first in the script and then through the C++ members.
TEST_F(WorldBindings, ProjectAndWorldKeepTheirOwnUserValues)
{
    int marker = 0;
    // UserBoolean was set on the world alone, so the project's still prints false, and 7 + -3
    // prints 4. The two spaced comparisons follow, then six unspaced ones, from Scene to
    // GuiLayout, which show that the global names and the world's properties give the same
    // objects.
    EXPECT_EQ(
        rig.Run("begin\n"
                "  World.UserBoolean := True; World.UserInteger := 7; World.UserReal := 2.5;\n"
                "  World.UserString := 'world';\n"
                "  Project.UserInteger := -3; Project.UserString := 'project';\n"
                "  print Project.UserBoolean; print ' '; print World.UserInteger + Project.UserInteger; print ' ';\n"
                "  print World.Project = Project; print ' '; print Project.AppType = XVelmarax; print ' ';\n"
                "  print World.Scene = Scene; print World.EffectsEngine = EffectsEngine;\n"
                "  print World.PhysicsEngine = PhysicsEngine; print World.FilesLibrary = FilesLibrary;\n"
                "  print World.KeyboardDevice = KeyboardDevice; print World.GuiLayout = GuiLayout;\n"
                "  World.UserData := Project.UserData;\n"
                "end."),
        "false 4 true true truetruetruetruetruetrue");
    // The same-named pair must differ here: if both properties reached one shared field, the
    // project's value would be true as well.
    EXPECT_TRUE(rig.World.UserBoolean);
    EXPECT_FALSE(rig.Project.UserBoolean);
    // 2.5 has an exact binary form, so the plain comparison needs no tolerance.
    EXPECT_EQ(rig.World.UserReal, 2.5);
    EXPECT_EQ(rig.World.UserString, "world");
    EXPECT_EQ(rig.Project.UserString, "project");
    EXPECT_EQ(rig.Project.UserInteger, -3);

    // A stored pointer comes back as it went, and nothing reads through it.
    rig.Project.UserData = &marker;
    // The script run earlier copied the pointer before it was set to the marker, so the same
    // statement has to run again to carry the new value across.
    EXPECT_EQ(rig.Run("begin\n  World.UserData := Project.UserData;\nend."), "");
    EXPECT_EQ(rig.World.UserData, &marker);

    // The managers, libraries and the project's host parts are read-only.
    for (const char* write :
         {"World.Scene := nil", "World.PhysicsEngine := nil", "World.KeyboardDevice := nil", "World.Project := nil",
          "Project.AppType := XPlayer", "Project.LoadedWorld := nil", "Project.MainForm := nil"}) {
        SCOPED_TRACE(write);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "begins with" test. The wording after the prefix is left open, since the point is that
        // the write is refused and not how the refusal is phrased.
        EXPECT_EQ(rig.Run(std::string("begin\n  ") + write + ";\nend.").rfind("error: ", 0), 0u);
    }
    // The loop tried to assign XPlayer, so the old value here shows that the refused write had no
    // effect either.
    EXPECT_EQ(rig.Project.AppType(), XVelmarax);
}

// An object makes a round trip: one script creates and saves it, a second one loads it below
// another object, and the C++ side checks the result in the scene tree.
TEST_F(WorldBindings, ScriptsMakeFindSaveAndLoadSceneObjects)
{
    // The class is registered before the instance is published as Stream. The stream itself lives
    // in the test, which lets two separate scripts use the same bytes one after the other.
    RegisterClassType(TMemoryStream::StaticClass());
    TMemoryStream stream;
    rig.Publish(&stream, "Stream");
    // The position is set before the save, because 3.5 is the value the second script looks for in
    // the loaded copy. The last print covers the empty case: asking for an object of class nil
    // gives nil and no error.
    EXPECT_EQ(rig.Run("var c, d: TGLBaseSceneObject;\n"
                      "begin\n"
                      "  c := World.Obj_NewByType(aTGLCube);\n"
                      "  print c.ClassName; print ' '; print World.Obj_FindByName(c.Name) = c; print ' ';\n"
                      "  c.Position.X := 3.5;\n"
                      "  print World.Obj_SaveToStream(c, Stream); print ' ';\n"
                      "  print ObjectFromTypeToClass(aTGLSphere).ClassName; print ' ';\n"
                      "  print ManagerFromTypeToClass(aTGLCelShader).ClassName; print ' ';\n"
                      "  print World.Obj_NewByClass(nil) = nil;\n"
                      "end."),
              "TGLCube true true TGLSphere TGLCelShader true");
    // Saving leaves the stream positioned behind the written data, so without going back to 0 the
    // load would start where there is nothing left to read.
    stream.SetPosition(0);
    // The first argument becomes the parent: the loaded cube hangs below Box, with its saved class
    // and position.
    EXPECT_EQ(rig.Run("var d: TGLBaseSceneObject;\n"
                      "begin\n"
                      "  d := World.Obj_LoadFromStream(Box, Stream);\n"
                      "  print d.ClassName; print ' '; print d.Position.X; print ' '; print d.Parent = Box;\n"
                      "end."),
              "TGLCube 3.5 true");
    // This is an ASSERT because the next line takes child 0; with no child there the test must
    // stop instead of reading it.
    ASSERT_EQ(box->Count(), 1);
    EXPECT_EQ(box->Children(0)->Position()->X(), 3.5f);

    // Only scene-object classes make scene objects.
    EXPECT_EQ(rig.Run("begin\n  World.Obj_NewByClass(TWorld);\nend."), "error: Cannot create an instance of TWorld");
    // The name is given directly to the returned object, and that name is then all the delete has
    // to find it by. The following search must return nil, so a deleted object is no longer
    // reachable by name.
    EXPECT_EQ(rig.Run("begin\n  World.Obj_NewToCenterByClass(TGLCube).Name := 'Made';\n"
                      "  World.Obj_DeleteByName('Made', False); print World.Obj_FindByName('Made') = nil;\nend."),
              "true");
}

// What reached the kernel's message channel.
class TMessageProbe : public TObject {
public:
    // Each message is appended as text, slash, kind and semicolon, so order and kind can be
    // checked in one string: two calls give "plain/0;error/1;".
    std::string Log;
    void Message(TComponent*, const std::string& text, int32_t kind) { Log += text + "/" + std::to_string(kind) + ";"; }
};

// Var parameters need a value to travel back from the call into the script's variable. The script
// fills k, c and h, passes them through the input entries and prints them afterwards, so a binding
// that lost or damaged them would show in the text.
TEST_F(WorldBindings, InputEntriesHandBackTheirVarArgumentsAndMessagesReachTheKernel)
{
    TMessageProbe probe;
    // The message hook is global. It is saved here and put back below, because the probe is a
    // local object and the hook must not point to it once the test has ended.
    const TKernelMessageEvent saved = vOnKernelMessage;
    vOnKernelMessage = MakeMethod<&TMessageProbe::Message>(&probe);
    // Nobody handles the input, so 65, q and true come back as they went in. The two conversions
    // between screen and world both give 0 in this rig, mbMiddle maps to ordinal 2, and the
    // closing pair of trues covers the selected object and its property set.
    EXPECT_EQ(rig.Run("var k: Word; c: String; h: Boolean; p: TPoint; v: TCoVector;\n"
                      "begin\n"
                      "  World.MsgToIDE('plain'); World.MsgToIDE('error', 1);\n"
                      "  k := 65; World.KeyDown(nil, k, []); print k; print ' ';\n"
                      "  c := 'q'; World.KeyPress(nil, c); print c; print ' ';\n"
                      "  h := True; p.X := 1; p.Y := 2; World.MouseWheel(nil, [], 120, p, h); print h; print ' ';\n"
                      "  v := World.GetScreenToWorld(Box, 5, 6); print v.A; print ' ';\n"
                      "  p := World.GetWorldToScreen(v); print p.X; print ' ';\n"
                      "  print Ord(ButtonToGLButton(mbMiddle)); print ' ';\n"
                      "  World.SelectedObject := Box; print World.SelectedObject = Box;\n"
                      "  print sopPosition in World.SelectedObjectProperties;\n"
                      "end."),
              "65 q true 0 0 2 truetrue");
    vOnKernelMessage = saved;
    // Only the beginning is compared, which leaves room for further messages after these two.
    // MsgToIDE('plain') passes no kind and arrives with 0, the default. On a mismatch the whole
    // log is printed.
    EXPECT_EQ(probe.Log.rfind("plain/0;error/1;", 0), 0u) << probe.Log;
    // The selection made by the script must be the very same cube on the C++ side, not just an
    // equal one.
    EXPECT_EQ(rig.World.SelectedObject(), box);
}

// The scripts call members such as ItemIndex, GetResByName and Clear on the concrete libraries, so
// the test fails if a library's binding does not reach what it inherits.
TEST(ProjectWorldBindings, FilesLibrariesOfferTheirAncestorsMembers)
{
    TWorldScriptRig rig;
    // The entry is added from C++, so the script's lookup by name proves that both sides work on
    // one list. An unknown name gives the index -1 instead of an error.
    TxFile* item = rig.World.ActorsLibrary()->Files()->Add();
    item->SetName("walker.md2");
    // Clear is called on the free forms library, not on the one holding walker.md2, and ClassName
    // is read after it to show that the library is still usable.
    EXPECT_EQ(rig.Run("begin\n"
                      "  print FilesLibrary.ClassName; print ' '; print FilesLibrary.ItemIndex('none'); print ' ';\n"
                      "  print ActorsLibrary.GetResByName('walker.md2').Name; print ' ';\n"
                      "  FreeFormsLibrary.Clear; print FreeFormsLibrary.ClassName;\n"
                      "end."),
              "TFilesLibrary -1 walker.md2 TFreeFormsLibrary");
}

TEST(ProjectWorldBindings, TheScriptHostsConstantsAndWorld)
{
    // The script prints '#' between the pieces because the filter text already contains '|' and
    // spaces. The format check ignores case: 'a.SEN' is accepted against the extension 'Sen',
    // while 'a.txt' is refused.
    TWorldScriptRig rig;
    // The filter byte for byte, its separators included.
    EXPECT_EQ(rig.Run("begin\n"
                      "  print CScriptUnitFileFilter; print '#'; print CScriptUnitFileExt; print '#';\n"
                      "  print Scripter.IsScriptFileFormat('a.SEN'); print Scripter.IsScriptFileFormat('a.txt');\n"
                      "  print Scripter.World = World;\n"
                      "  Scripter.World := nil; print Scripter.World = nil;\n"
                      "end."),
              "Velmarax Scenario file (*.Sen)|*.Sen|Any file (*.*)|*.*#Sen#truefalsetruetrue");
    // The script's nil went through to the host itself, so the property writes the host's own
    // world and not a copy held by the binding.
    EXPECT_EQ(rig.Host.World(), nullptr);
}

TEST(ProjectWorldBindings, EffectsEngineFindsMakesAndDeletesBehaviours)
{
    TWorldScriptRig rig;
    auto* box = new TGLCube(rig.World.Scene());
    box->SetName("Box");
    rig.World.Scene()->Objects()->AddChild(box);
    // Get only looks, so it gives nil on a fresh cube, while GetOrCreate adds the behaviour once
    // and returns that same one when asked again. The text follows this order: three trues, the
    // friendly name of the second behaviour, true for the new effect, and true for the inertia
    // being gone after its Delete.
    EXPECT_EQ(rig.Run("var b: TGLBInertia;\n"
                      "begin\n"
                      "  print EffectsEngine.Obj_InertiaBehaviour_Get(Box) = nil;\n"
                      "  b := EffectsEngine.Obj_InertiaBehaviour_GetOrCreate(Box);\n"
                      "  print EffectsEngine.Obj_InertiaBehaviour_Get(Box) = b;\n"
                      "  print EffectsEngine.Obj_InertiaBehaviour_GetOrCreate(Box) = b;\n"
                      "  print EffectsEngine.Obj_ScallingBehaviour_GetOrCreate(Box).FriendlyName;\n"
                      "  print EffectsEngine.Obj_FireFX_Effect_GetOrCreate(Box) <> nil;\n"
                      "  EffectsEngine.Obj_InertiaBehaviour_Delete(Box);\n"
                      "  print EffectsEngine.Obj_InertiaBehaviour_Get(Box) = nil;\n"
                      "end."),
              "truetruetrueScallingtruetrue");
    // The same lookup from C++ agrees with the script that the inertia is gone.
    EXPECT_EQ(GetInertia(box), nullptr);
    // Two behaviours were made and one deleted, which leaves 1. The repeated GetOrCreate must not
    // have added another, or the count would be higher. The fire effect is counted in the separate
    // Effects collection.
    EXPECT_EQ(box->Behaviours()->Count(), 1);
    EXPECT_EQ(box->Effects()->Count(), 1);

    // The engine reaches into the object's collections at once: nil is refused before.
    for (const char* call :
         {"EffectsEngine.Obj_InertiaBehaviour_GetOrCreate(nil)", "EffectsEngine.Obj_SoundBehaviour_Play(nil)",
          "EffectsEngine.Obj_ThorFX_Effect_Get(nil)"}) {
        SCOPED_TRACE(call);
        // The three calls cover creating, acting and plain lookup. The whole message is compared,
        // so an error raised for some other reason would not pass.
        EXPECT_EQ(rig.Run(std::string("begin\n  ") + call + ";\nend."), "error: Invalid pointer");
    }
}

// Such a move would close a ring in the tree, and a walk from parent to child or back would then
// not end. The test builds objects > Box > Inner and tries to move Box to places inside its own
// branch.
TEST(ProjectWorldBindings, AnObjectIsNeverMadeAChildOfItselfOrOfItsOwnChild)
{
    TWorldScriptRig rig;
    TGLBaseSceneObject* objects = rig.World.Scene()->Objects();
    auto* box = new TGLCube(rig.World.Scene());
    box->SetName("Box");
    objects->AddChild(box);
    auto* inner = new TGLCube(rig.World.Scene());
    inner->SetName("Inner");
    box->AddChild(inner);
    // Taken after Box is in place and before the refused calls, so it can be compared after each
    // of them.
    const int32_t objectCount = objects->Count();
    // The object to move comes before its new parent, and InsertChild takes the index first. The
    // cases are a move below the own child, a move below itself, and the first of these again
    // through the insert entry.
    for (const char* call :
         {"World.Obj_AddChild(Box, Inner)", "World.Obj_AddChild(Box, Box)", "World.Obj_InsertChild(0, Box, Inner)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(rig.Run(std::string("begin\n  ") + call + ";\nend."), "error: Cannot move Box below itself");
        // A refusal has to come before anything is unlinked. If Box were first taken from its old
        // parent and only then refused, its parent or the root's count would have changed here.
        EXPECT_EQ(box->Parent(), objects);
        EXPECT_EQ(inner->Parent(), box);
        EXPECT_EQ(objects->Count(), objectCount);
        EXPECT_EQ(box->Count(), 1);
    }
}

// A world's own script asking the project for another world (a key handler, a time event's script): the load waits
// until the script has returned, then happens; the next world's first script runs and nothing is refused.
TEST(ProjectWorldChanges, AskedByTheLiveWorldsScriptTheyHappenOnceItReturns)
{
    // The recorded requests are shared between tests; clearing them first makes the final
    // emptiness check speak for this test alone.
    HeadlessUserInterface().Clear();
    TComponent owner(nullptr);
    auto* viewer = new TGLStageViewer(&owner);
    auto* project = TVelmarProject::CreateEx(&owner, XVelmarax, viewer);
    // A new project already has one world, which is named here before a second is added.
    project->World()->World()->Information()->WorldName = "First";
    // Adding a world also makes it the current one: the name and the first script set next go to
    // the second world. Both are set before the switch back to world 0, so they have to be kept
    // with that world and return when it is loaded again.
    project->AddNewWorld();
    project->World()->World()->Information()->WorldName = "Second";
    project->World()->ScriptEngine()->FirstScript = "begin\n  World.UserString := 'second ran';\nend.";
    project->SwitchToWorld(0);
    ASSERT_EQ(project->CurrentWorld(), 0);

    // Fetched after the switch, so it is the engine of the world now live. After the later change
    // the checks go through the project again instead of using this reference.
    TCScriptEngine& scripts = *project->World()->ScriptEngine();
    // The text is set to 'asked' before the request and extended after it. Reading 'asked and went
    // on' therefore shows that the statements behind the request still ran, and still on the same
    // world.
    scripts.ScriptText = "begin\n  World.UserString := 'asked';\n  Project.GotoNextWorld;\n"
                         "  World.UserString := World.UserString + ' and went on';\nend.";
    scripts.Run();
    EXPECT_EQ(scripts.ErrorDescription, "");
    EXPECT_EQ(project->CurrentWorld(), 0) << "not while the script runs";
    EXPECT_EQ(project->World()->World()->UserString, "asked and went on");
    // Handles messages until none is left; the waiting change happens in here. Without this loop
    // the project would still be at world 0 in the next check.
    while (MainLoop().ProcessMessages()) {
    }
    EXPECT_EQ(project->CurrentWorld(), 1);
    EXPECT_EQ(project->World()->World()->Information()->WorldName, "Second");
    EXPECT_EQ(project->World()->World()->UserString, "second ran");
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(HeadlessUserInterface().Requests().empty()) << HeadlessUserInterface().Requests().front().Text;

    // Outside any script the change is made at once.
    project->World()->World()->Project()->GoToFirstWorld();
    // No messages are handled between the call and this check, so the change must be complete when
    // the call returns.
    EXPECT_EQ(project->CurrentWorld(), 0);
    delete project;
}

// The script goes on after asking and lets the loop run (Delay): the asked change still waits for its return.
TEST(ProjectWorldChanges, AskedBeforeTheScriptLetsTheLoopRunTheyStillWaitForItsReturn)
{
    HeadlessUserInterface().Clear();
    TComponent owner(nullptr);
    auto* viewer = new TGLStageViewer(&owner);
    auto* project = TVelmarProject::CreateEx(&owner, XVelmarax, viewer);
    project->AddNewWorld();
    // This script writes the same property as the first world's script. The final value 'second
    // ran' thus proves that the second world was loaded and its script run after the first had
    // finished.
    project->World()->ScriptEngine()->FirstScript = "begin\n  World.UserString := 'second ran';\nend.";
    project->SwitchToWorld(0);
    ASSERT_EQ(project->CurrentWorld(), 0);

    TCScriptEngine& scripts = *project->World()->ScriptEngine();
    // Delay handles messages while the script is still active, with the request already waiting.
    // If the change were taken there, the assignment after it would run with its own world already
    // replaced.
    scripts.ScriptText = "begin\n  Project.GotoNextWorld;\n  Delay(2);\n  World.UserString := 'went on';\nend.";
    scripts.Run();
    EXPECT_EQ(scripts.ErrorDescription, "");
    EXPECT_EQ(project->CurrentWorld(), 0) << "not while the script runs";
    // Written after the Delay and found on the first world, so that world was still the live one
    // when the script resumed.
    EXPECT_EQ(project->World()->World()->UserString, "went on");
    while (MainLoop().ProcessMessages()) {
    }
    EXPECT_EQ(project->CurrentWorld(), 1);
    EXPECT_EQ(project->World()->World()->UserString, "second ran");
    EXPECT_TRUE(HeadlessUserInterface().Requests().empty()) << HeadlessUserInterface().Requests().front().Text;
    delete project;
}
// The worlds the project goes to, from its own lines.
class TWorldChangesHeard : public TObject {
public:
    // Other kernel messages are dropped; one kept line stands for one world the project really
    // went to.
    void Message(TComponent*, const std::string& text, int32_t)
    {
        if (text.find("Go to World Number") != std::string::npos)
            Lines.push_back(text);
    }
    std::vector<std::string> Lines;
};

// Steps asked one after another by one script count from where the step before goes, not from the world that is
// still live while the script runs: two steps forward from the first of four worlds end at the third. Only that
// world is loaded (the current one again where the steps come back to it): the ones between are neither loaded nor
// stored again; a step past the last world changes nothing.
TEST(ProjectWorldChanges, StepsAskedTogetherEachGoOneFurther)
{
    HeadlessUserInterface().Clear();
    TWorldChangesHeard heard;
    // The hook points to a local listener, so it has to be cleared again before the test ends.
    vOnKernelMessage = MakeMethod<&TWorldChangesHeard::Message>(&heard);
    // The expected numbers are world indexes from 0. The rows trace as 0, 1, 2; then 3, 2, 1; then
    // 0, 1, 0; and 3, 3, 2, where the step past the last world leaves the target at 3 and the step
    // back still counts from there.
    for (const auto& [steps, expected] : std::vector<std::pair<std::string, int32_t>>{
             {"Project.GotoNextWorld;\n  Project.GotoNextWorld;", 2},
             {"Project.GoToWorldNumber(3);\n  Project.GotoPreviousWorld;\n  Project.GotoPreviousWorld;", 1},
             {"Project.GotoNextWorld;\n  Project.GotoPreviousWorld;", 0},
             {"Project.GoToWorldNumber(3);\n  Project.GotoNextWorld;\n  Project.GotoPreviousWorld;", 2}}) {
        SCOPED_TRACE(steps);
        TComponent owner(nullptr);
        auto* viewer = new TGLStageViewer(&owner);
        auto* project = TVelmarProject::CreateEx(&owner, XVelmarax, viewer);
        // Counting starts at 1 because the project brings its first world along: three more make
        // four, with indexes 0 to 3.
        for (int i = 1; i < 4; ++i)
            project->AddNewWorld();
        project->SwitchToWorld(0);
        TCScriptEngine& scripts = *project->World()->ScriptEngine();
        scripts.ScriptText = "begin\n  " + steps + "\nend.";
        // The setup above moves between worlds too, so lines heard so far are thrown away and only
        // those caused by the script count.
        heard.Lines.clear();
        scripts.Run();
        EXPECT_EQ(scripts.ErrorDescription, "");
        EXPECT_EQ(project->CurrentWorld(), 0) << "not while the script runs";
        while (MainLoop().ProcessMessages()) {
        }
        EXPECT_EQ(project->CurrentWorld(), expected);
        // The message numbers worlds from 1 while the index starts at 0, so index 2 is announced
        // as World Number 3.
        const std::vector<std::string> once = {"-------------------> Go to World Number " + std::to_string(expected + 1)};
        // Comparing the whole list checks the number of loads as well as the target: a line for a
        // world in between would make it longer. The row that ends at 0 must still give one line,
        // for World Number 1.
        EXPECT_EQ(heard.Lines, once);
        delete project;
    }
    vOnKernelMessage = {};
    EXPECT_TRUE(HeadlessUserInterface().Requests().empty()) << HeadlessUserInterface().Requests().front().Text;
}
} // namespace
} // namespace vx
