// Scripts of a world driving its speech, device, sound and physics engines through their binding units.
#include "engine/objects/GLObjects.h"
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/SXDevices.h"
#include "rtl/ClassesStreams.h"
#include "physics/XPhysicsEngine.h"
#include "physics/XPhysicsWorldForces.h"
#include "physics/XPhysicsWorldJoints.h"
#include "rtl/ClassesStrings.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"

#include "WorldScriptRig.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

// What the devices hand their handlers, and the keys the handlers give back.
class TDeviceProbe : public TObject {
public:
    // One entry per handler call, in call order, each closed by a semicolon; an event that a
    // device holds back leaves no trace.
    std::string Log;
    // The two digits after the button are the Shift and Ctrl flags. A middle click with Shift at
    // (5, -6) is logged as "down 2 10 5,-6;".
    void Down(TObject*, TMouseButton b, TShiftState sh, int32_t x, int32_t y)
    {
        Log += "down " + std::to_string(b) + " " + std::to_string(sh.Contains(ssShift)) +
               std::to_string(sh.Contains(ssCtrl)) + " " + std::to_string(x) + "," + std::to_string(y) + ";";
    }
    void Wheel(TObject*, TShiftState, int32_t delta) { Log += "wheel " + std::to_string(delta) + ";"; }
    // Logs the key as it arrived, then overwrites it through the reference. The script sent 65 and
    // must print 77 afterwards, which shows the change travelled back.
    void KeyDown(TObject*, uint16_t& key, TShiftState sh)
    {
        Log += "key " + std::to_string(key) + " " + std::to_string(sh.Contains(ssAlt)) + ";";
        key = 77;
    }
    // As in KeyDown, the incoming character is logged before it is replaced, here with 'z'.
    void KeyPress(TObject*, char& key)
    {
        Log += std::string("press ") + key + ";";
        key = 'z';
    }
};

TEST(EngineBindings, DevicesPassScriptArgumentsAndHandKeysBack)
{
    TWorldScriptRig rig;
    TDeviceProbe probe;
    TMouseDevice& mouse = *rig.World.MouseDevice();
    TKeyboardDevice& keyboard = *rig.World.KeyboardDevice();
    // The handlers are bound to this one probe, which has to stay alive while the script below
    // fires them.
    mouse.OnMouseDown = MakeMethod<&TDeviceProbe::Down>(&probe);
    mouse.OnMouseWheel = MakeMethod<&TDeviceProbe::Wheel>(&probe);
    keyboard.OnKeyDown = MakeMethod<&TDeviceProbe::KeyDown>(&probe);
    keyboard.OnKeyPress = MakeMethod<&TDeviceProbe::KeyPress>(&probe);

    EXPECT_EQ(rig.Run("var k: Word; c: String;\n"
                      "begin\n"
                      "  MouseDevice.MouseDown(nil, mbRight, [ssCtrl], 3, 4);\n"
                      "  MouseDevice.Capture := True; KeyboardDevice.Capture := True;\n"
                      "  MouseDevice.MouseDown(nil, mbMiddle, [ssShift], 5, -6);\n"
                      "  MouseDevice.MouseWheel(nil, [], -120);\n"
                      "  k := 65; KeyboardDevice.KeyDown(nil, k, [ssAlt]); print k; print ' ';\n"
                      "  c := 'a'; KeyboardDevice.KeyPress(nil, c); print c;\n"
                      "end."),
              "77 z");
    // Nothing passes while Capture is off; then each argument as the script gave it.
    EXPECT_EQ(probe.Log, "down 2 10 5,-6;wheel -120;key 65 1;press a;");
}

// The device is created without an owner, so the script has to free it itself.
TEST(EngineBindings, JoystickDevicesAreMadeByScripts)
{
    TWorldScriptRig rig;
    EXPECT_EQ(rig.Run("var j: TJoyStickDevice;\n"
                      "begin\n"
                      "  j := TJoyStickDevice.Create(nil);\n"
                      "  print j.ClassName;\n"
                      "  j.Free;\n"
                      "end."),
              "TJoyStickDevice");
}

// Saves one speech engine's settings from a script, loads them into a second engine through the
// same stream, and fetches the voices into a list that the test owns.
TEST(EngineBindings, SpeechSettingsTravelThroughStreamsAndVoicesIntoTheScriptsList)
{
    RegisterClassType(TMemoryStream::StaticClass());
    RegisterClassType(TStringList::StaticClass());
    TWorldScriptRig rig;
    // A separate engine, so that text found in it later can only have come from the stream.
    TxTextToSpeechEngine copy(nullptr);
    TMemoryStream stream;
    TStringList voices;
    // An entry from before the call: were GetVoices to append instead of replacing the contents,
    // the count compared below would be one too high.
    voices.Add("stale");
    rig.World.TextToSpeechEngine()->Text()->SetText("Hello there");
    rig.Publish(&copy, "Copy");
    rig.Publish(&stream, "Stream");
    rig.Publish(&voices, "Voices");

    EXPECT_EQ(rig.Run("var l: TStringList;\n"
                      "begin\n"
                      "  print TextToSpeechEngine.SaveToStream(Stream);\n"
                      "  l := Voices; TextToSpeechEngine.GetVoices(l);\n"
                      "  print TextToSpeechEngine.GetVoiceDescription(-1) = '';\n"
                      "end."),
              "truetrue");
    // Saving leaves the position behind the written data; without the rewind the load would start
    // at the end and find nothing.
    stream.SetPosition(0);
    EXPECT_EQ(rig.Run("begin\n  print Copy.LoadFromStream(Stream);\nend."), "true");
    // The text comes back as a list of lines, each closed by a line break, hence the CR LF that
    // was not in the text set above.
    EXPECT_EQ(copy.Text()->Text(), "Hello there\r\n");
    EXPECT_EQ(voices.Count(), rig.World.TextToSpeechEngine()->GetVoicesCount());

    // A nil stream or list ends in the script's error, never in the engine.
    for (const char* call : {"TextToSpeechEngine.LoadFromStream(nil)", "TextToSpeechEngine.GetVoices(l)"}) {
        SCOPED_TRACE(call);
        // Both scripts declare l and set it to nil, though only the GetVoices call uses it. Run
        // returns a failure as text starting with "error: ".
        EXPECT_EQ(rig.Run(std::string("var l: TStringList;\nbegin\n  l := nil;\n  ") + call + ";\nend."),
                  "error: Invalid pointer");
    }
}

// Six answers are printed without gaps: the thread flag, the mixer's presence and two failed
// lookups give true, while EAX support and playing a missing file give false.
TEST(EngineBindings, SoundEngineAnswersAndKeepsItsReadOnlyParts)
{
    TWorldScriptRig rig;
    EXPECT_EQ(rig.Run("begin\n"
                      "  print SoundEngine.IsThread;\n"
                      "  print SoundEngine.MasterMixer <> nil; print SoundEngine.FindBufferByName('none') = nil;\n"
                      "  print SoundEngine.FindSourceBySoundName('none') = nil; print SoundEngine.EAXSupported;\n"
                      "  print SoundEngine.PlaySoundFromFile('missing.wav');\n"
                      "end."),
              "truetruetruetruefalsefalse");
    // Searching backwards from position 0 matches only at the very start, so the result has to
    // begin with "error: " while the rest of the message is left open.
    EXPECT_EQ(rig.Run("begin\n  SoundEngine.IsThread := False;\nend.").rfind("error: ", 0), 0u);
}

// The rig's world with a cube "Box" up in the air.
class PhysicsBindings : public ::testing::Test {
protected:
    // Scripts reach the cube by the name set here. The height of 10 leaves it room to fall.
    PhysicsBindings()
    {
        TGLStage& scene = *rig.World.Scene();
        box = new TGLCube(&scene);
        box->SetName("Box");
        box->Position()->SetZ(10);
        scene.Objects()->AddChild(box);
    }

    // Googletest constructs the fixture anew for each test, so bodies, forces and joints added by
    // one test are not in the next one's world.
    TWorldScriptRig rig;
    TGLCube* box = nullptr;
};

// The first print comes before a behaviour exists and gives false. GetOrCreate then makes one, and
// the two lookups after it must return that same object instead of a second one.
TEST_F(PhysicsBindings, AScriptMadeBodyFallsUnderTheEngine)
{
    EXPECT_EQ(rig.Run("var b: TXPhysicsBehaviour;\n"
                      "begin\n"
                      "  print IsPhysicsObject(Box);\n"
                      "  b := EffectsEngine.Obj_PhysicsBehaviour_GetOrCreate(Box);\n"
                      "  print b = GetPhysicsBehaviour(Box); print b = GetOrCreatePhysicsBehaviour(Box);\n"
                      "  print GetPhysicsSceneObject('Box') = Box;\n"
                      "  b.Engine := PhysicsEngine; PhysicsEngine.Active := True;\n"
                      "  print b.Body <> nil; print PhysicsEngine.Physics <> nil;\n"
                      "  print b.FriendlyName; print TXPhysicsBehaviour.UniqueItem;\n"
                      "end."),
              "falsetruetruetruetruetruePhysics Behaviourtrue");
    // The register holds the scene object itself, not its behaviour, so the cube is what is
    // searched for.
    EXPECT_GE(xGXPEObjectRegister->IndexOf(box), 0);
    const float start = box->Position()->Z();
    // Thirty steps of 1/60 make half a second. Free fall under a gravity g covers g / 8 in that
    // time, so the drop of 0.5 asked for below needs only a g above 4.
    for (int i = 0; i < 30; ++i)
        rig.World.PhysicsEngine()->DoProgress(TProgressTimes{1.0 / 60, 1.0 / 60});
    EXPECT_LT(box->Position()->Z(), start - 0.5f);

    EXPECT_EQ(rig.Run("begin\n  EffectsEngine.Obj_PhysicsBehaviour_Delete(Box);\n  print IsPhysicsObject(Box);\nend."),
              "false");
    // Deleting the behaviour must also take the cube off the register, or the register would go on
    // listing an object without physics.
    EXPECT_EQ(xGXPEObjectRegister->IndexOf(box), -1);
    // The variable is the engine's list object itself, at its address.
    const auto* variable =
        dynamic_cast<TKrellVariableDefinition*>(GlobalDefinitionList->FindDef("xGXPEObjectRegister", dkVariable));
    // An assertion and not an expectation, because the lines below dereference the pointer.
    ASSERT_NE(variable, nullptr);
    // Compares against the address of the global that holds the list pointer, so a script's read
    // goes through that global.
    EXPECT_EQ(variable->Address, static_cast<void*>(&xGXPEObjectRegister));
    EXPECT_EQ(variable->TypeName, "TLIST");
    for (const char* call : {"GetPhysicsBehaviour(nil)", "IsPhysicsObject(nil)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(rig.Run(std::string("begin\n  ") + call + ";\nend."), "error: Invalid pointer");
    }
}

TEST_F(PhysicsBindings, TheObjectRegisterIsTheEnginesListReadAtEachUse)
{
    // The counts are checked relative to this one, so entries already on the register do not
    // matter.
    const int before = xGXPEObjectRegister->Count();
    const std::string script = "var l: TList;\nbegin\n  l := xGXPEObjectRegister; print l.Count;\n"
                               "  EffectsEngine.Obj_PhysicsBehaviour_GetOrCreate(Box); print ' ';\n"
                               "  print xGXPEObjectRegister.Count; print ' '; print l.Count;\n"
                               "  EffectsEngine.Obj_PhysicsBehaviour_Delete(Box); print ' '; print l.Count;\n"
                               "end.";
    // With an empty register at the start the script prints "0 1 1 0". The variable l, assigned
    // once at the beginning, follows both the addition and the removal, so it refers to the
    // engine's list and is no snapshot.
    EXPECT_EQ(rig.Run(script), std::to_string(before) + " " + std::to_string(before + 1) + " " +
                                   std::to_string(before + 1) + " " + std::to_string(before));
    // The script may not put another list in the engine's place.
    EXPECT_EQ(rig.Run("begin\n  xGXPEObjectRegister := nil;\nend."),
              "error: Cannot assign to the host's object xGXPEObjectRegister");
    // The refused assignment must also leave the contents alone; the cube's entry was removed by
    // the script before.
    EXPECT_EQ(xGXPEObjectRegister->Count(), before);
}

// Goes from an empty list to filled ones, then to indexes just outside them and to writes that
// must be refused. What a script printed before it failed stays in the result, so the first run
// gives the count 0 directly followed by the error.
TEST_F(PhysicsBindings, WorldItemsAreReadThroughTheirListsAndIndexesAreChecked)
{
    TXPhysicsEngine& engine = *rig.World.PhysicsEngine();
    // The engine's lists are reached through its own properties; an index past the empty list raises.
    EXPECT_EQ(rig.Run("begin\n  print PhysicsEngine.WorldForces.Count;\n"
                      "  print PhysicsEngine.WorldForces.Force[5].FriendlyName;\nend."),
              "0error: List index out of bounds (5)");
    // The order of adding fixes the indexes the scripts use: Wind becomes 0 and Gust 1.
    auto* wind = new TWorldSimpleForce();
    engine.WorldForces()->Add(wind);
    wind->SetName("Wind");
    auto* gust = new TWorldSimpleForce();
    engine.WorldForces()->Add(gust);
    gust->SetName("Gust");
    // Added without being tied to any objects, so the script below finds it not initialized and
    // its inner Joint nil.
    auto* joint = new TWorldJointFixedPoint();
    engine.WorldJoints()->Add(joint);
    // Two forces, one joint, no height map.
    EXPECT_EQ(rig.Run("var f: TWorldForceList; j: TWorldJointList;\n"
                      "begin\n"
                      "  f := PhysicsEngine.WorldForces; j := PhysicsEngine.WorldJoints;\n"
                      "  print PhysicsEngine.WorldForces.Force[0].Name; print ' '; print f[1].Name; print ' ';\n"
                      "  print PhysicsEngine.WorldForces.Count; print PhysicsEngine.WorldJoints.Count;\n"
                      "  print PhysicsEngine.WorldHeightMaps.Count; print ' ';\n"
                      "  print j[0].Initialized; print ' '; print PhysicsEngine.WorldJoints.Joint[0].Joint = nil;\n"
                      "  print ' '; print TWorldJointList.ItemsClass.ClassName; print ' ';\n"
                      "  print TWorldJoint2.FriendlyName; print ' '; print TWorldForce.UniqueItem;\n"
                      "end."),
              "Wind Gust 210 false true TWorldJoint World Base Joint with 2 Objects false");
    // Each index lies just outside its list: 1 and -1 for the single joint, 0 for the empty height
    // maps, 2 for the two forces. Both the named property and the short bracket form are covered.
    for (const auto& [read, index] : std::vector<std::pair<const char*, int>>{
             {"j.Joint[1]", 1}, {"j[-1]", -1}, {"PhysicsEngine.WorldHeightMaps.HeightMap[0]", 0}, {"f[2]", 2}}) {
        SCOPED_TRACE(read);
        // Reading Index from the result makes the script use the item, but the lookup has to raise
        // first, with the offending index in its message.
        EXPECT_EQ(rig.Run(std::string("var f: TWorldForceList; j: TWorldJointList;\nbegin\n"
                                      "  f := PhysicsEngine.WorldForces; j := PhysicsEngine.WorldJoints;\n  print ") +
                          read + ".Index;\nend."),
                  "error: List index out of bounds (" + std::to_string(index) + ")");
    }
    // Writing an item through the read-only list fails to compile.
    EXPECT_EQ(rig.Run("var j: TWorldJointList;\nbegin\n  j := PhysicsEngine.WorldJoints; j[0] := nil;\nend.")
                  .rfind("error: ", 0),
              0u);
    // The lists themselves are read-only: the published property has no setter, so the write stops the script and
    // the engine keeps its own lists, items and all.
    TWorldForceList* forces = engine.WorldForces();
    // The three list pointers are taken before the scripts try to overwrite the properties, for
    // comparison afterwards.
    TWorldHeightMapList* heightMaps = engine.WorldHeightMaps();
    TWorldJointList* joints = engine.WorldJoints();
    for (const std::string list : {"WorldForces", "WorldHeightMaps", "WorldJoints"}) {
        SCOPED_TRACE(list);
        // The message names the property, so each pass shows that the write was refused for that
        // very list.
        EXPECT_EQ(rig.Run("begin\n  PhysicsEngine." + list + " := nil;\nend."),
                  "error: Property " + list + " cannot be accessed this way");
    }
    // Equal pointers show that no list was swapped; the counts after them show that none was
    // emptied in place, with the two forces and the joint still there.
    EXPECT_EQ(engine.WorldForces(), forces);
    EXPECT_EQ(engine.WorldHeightMaps(), heightMaps);
    EXPECT_EQ(engine.WorldJoints(), joints);
    EXPECT_EQ(forces->Count(), 2);
    EXPECT_EQ(joints->Count(), 1);
}

} // namespace
} // namespace vx
