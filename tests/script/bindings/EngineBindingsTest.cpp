// Scripts of a world driving its speech, device, sound and physics engines through their binding units.
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/SXDevices.h"
#include "rtl/ClassesStreams.h"
#include "rtl/ClassesStrings.h"
#include "script/core/KrellRegistration.h"

#include "WorldScriptRig.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// What the devices hand their handlers, and the keys the handlers give back.
class TDeviceProbe : public TObject {
public:
    std::string Log;
    void Down(TObject*, TMouseButton b, TShiftState sh, int32_t x, int32_t y)
    {
        Log += "down " + std::to_string(b) + " " + std::to_string(sh.Contains(ssShift)) +
               std::to_string(sh.Contains(ssCtrl)) + " " + std::to_string(x) + "," + std::to_string(y) + ";";
    }
    void Wheel(TObject*, TShiftState, int32_t delta) { Log += "wheel " + std::to_string(delta) + ";"; }
    void KeyDown(TObject*, uint16_t& key, TShiftState sh)
    {
        Log += "key " + std::to_string(key) + " " + std::to_string(sh.Contains(ssAlt)) + ";";
        key = 77;
    }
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

TEST(EngineBindings, SpeechSettingsTravelThroughStreamsAndVoicesIntoTheScriptsList)
{
    RegisterClassType(TMemoryStream::StaticClass());
    RegisterClassType(TStringList::StaticClass());
    TWorldScriptRig rig;
    TxTextToSpeechEngine copy(nullptr);
    TMemoryStream stream;
    TStringList voices;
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
    stream.SetPosition(0);
    EXPECT_EQ(rig.Run("begin\n  print Copy.LoadFromStream(Stream);\nend."), "true");
    EXPECT_EQ(copy.Text()->Text(), "Hello there\r\n");
    EXPECT_EQ(voices.Count(), rig.World.TextToSpeechEngine()->GetVoicesCount());

    // A nil stream or list ends in the script's error, never in the engine.
    for (const char* call : {"TextToSpeechEngine.LoadFromStream(nil)", "TextToSpeechEngine.GetVoices(l)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(rig.Run(std::string("var l: TStringList;\nbegin\n  l := nil;\n  ") + call + ";\nend."),
                  "error: Invalid pointer");
    }
}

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
    EXPECT_EQ(rig.Run("begin\n  SoundEngine.IsThread := False;\nend.").rfind("error: ", 0), 0u);
}

} // namespace
} // namespace vx
