// The mouse and keyboard devices: the Capture gate, arguments passed on as received, the key handed back, and the
// factors as a fresh world stores them.
#include "kernel/SXDevices.h"

#include "rtl/Classes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Stands in for the code that listens to the devices: each event becomes one string in Log, so a
// whole run of events can be compared with a list for order and arguments at once. Down and Up
// also keep the sender, and the three key handlers write to the key they receive by reference,
// which shows whether a change gets back to the caller.
class TDeviceSink : public TObject {
public:
    std::vector<std::string> Log;
    TObject* LastSender = nullptr;
    // Written into the key by KeyDown and KeyUp. A sink that leaves it at 0 acts as a handler that
    // clears the key.
    uint16_t KeyToGive = 0;
    void Down(TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y)
    {
        LastSender = s;
        // The button is logged as its number and the Ctrl test as 0 or 1, so mbRight with ssCtrl
        // at 3, 4 gives "down 1 1 3,4".
        Log.push_back("down " + std::to_string(b) + " " + std::to_string(sh.Contains(ssCtrl)) + " " +
                      std::to_string(x) + "," + std::to_string(y));
    }
    void Up(TObject* s, TMouseButton, TShiftState, int32_t x, int32_t y)
    {
        LastSender = s;
        Log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
    }
    void Move(TObject*, TShiftState, int32_t x, int32_t y)
    {
        Log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    }
    void Wheel(TObject*, TShiftState, int32_t delta) { Log.push_back("wheel " + std::to_string(delta)); }
    void Click(TObject*) { Log.push_back("click"); }
    void DblClick(TObject*) { Log.push_back("dblclick"); }
    void Select(TObject*, TGLBaseSceneObject* obj)
    {
        Log.push_back(obj != nullptr ? "select " + obj->Name() : "select nil");
    }
    void KeyDown(TObject*, uint16_t& key, TShiftState)
    {
        // Logged before the key is overwritten: Log shows what came in, the caller's variable
        // shows what went out.
        Log.push_back("keydown " + std::to_string(key));
        key = KeyToGive;
    }
    void KeyUp(TObject*, uint16_t& key, TShiftState)
    {
        Log.push_back("keyup " + std::to_string(key));
        key = KeyToGive;
    }
    void KeyPress(TObject*, char& key)
    {
        Log.push_back(std::string("press ") + key);
        key = 'z';
    }
};

// The handlers are bound to the address of the sink, so the sink must still exist whenever a wired
// device fires.
void Wire(TMouseDevice& m, TKeyboardDevice& k, TDeviceSink& sink)
{
    m.OnMouseDown = MakeMethod<&TDeviceSink::Down>(&sink);
    m.OnMouseUp = MakeMethod<&TDeviceSink::Up>(&sink);
    m.OnMouseMove = MakeMethod<&TDeviceSink::Move>(&sink);
    m.OnMouseWheel = MakeMethod<&TDeviceSink::Wheel>(&sink);
    m.OnMouseClick = MakeMethod<&TDeviceSink::Click>(&sink);
    m.OnMouseDblClick = MakeMethod<&TDeviceSink::DblClick>(&sink);
    m.OnMouseSelectObject = MakeMethod<&TDeviceSink::Select>(&sink);
    k.OnKeyDown = MakeMethod<&TDeviceSink::KeyDown>(&sink);
    k.OnKeyUp = MakeMethod<&TDeviceSink::KeyUp>(&sink);
    k.OnKeyPress = MakeMethod<&TDeviceSink::KeyPress>(&sink);
}

// Fires each event once, in the order of the expected log. The same key variable goes through
// KeyDown and then KeyUp, so KeyUp receives whatever the KeyDown handler left in it.
void FireAll(TMouseDevice& m, TKeyboardDevice& k, TObject* sender, TGLBaseSceneObject* obj, uint16_t& key, char& ch)
{
    m.MouseDown(sender, mbRight, TShiftState{ssCtrl}, 3, 4);
    m.MouseMove(sender, TShiftState{}, 5, 6);
    m.MouseUp(sender, mbLeft, TShiftState{}, 7, 8);
    m.MouseWheel(sender, TShiftState{}, -120);
    m.MouseClick(sender);
    m.MouseDblClick(sender);
    m.MouseSelectObject(sender, obj);
    k.KeyDown(sender, key, TShiftState{});
    k.KeyUp(sender, key, TShiftState{});
    k.KeyPress(sender, ch);
}

TEST(Devices, CaptureOffReachesNoHandlerAndOnPassesEveryArgumentAsReceived)
{
    TComponent owner(nullptr);
    TMouseDevice mouse(&owner);
    TKeyboardDevice keys(&owner);
    TComponent sender(nullptr);
    TGLStage scene(nullptr);
    auto* cube = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene.Objects());
    cube->SetName("Cam");
    TDeviceSink sink;
    Wire(mouse, keys, sink);

    uint16_t key = 65;
    char ch = 'a';
    FireAll(mouse, keys, &sender, cube, key, ch);
    // The handlers are already wired here, so only Capture, not yet set, can keep the log empty
    // and both keys unchanged.
    EXPECT_TRUE(sink.Log.empty());
    EXPECT_EQ(key, 65);
    EXPECT_EQ(ch, 'a');

    mouse.Capture = true;
    keys.Capture = true;
    // Differs from the 65 sent in, so the log tells the steps apart: KeyDown logs 65 and stores
    // 66, then KeyUp logs 66.
    sink.KeyToGive = 66;
    FireAll(mouse, keys, &sender, cube, key, ch);
    const std::vector<std::string> expected = {"down 1 1 3,4", "move 5,6",   "up 7,8",     "wheel -120", "click",
                                               "dblclick",     "select Cam", "keydown 65", "keyup 66",   "press a"};
    EXPECT_EQ(sink.Log, expected);
    EXPECT_EQ(sink.LastSender, &sender);
    EXPECT_EQ(ch, 'z');
}

// KeyToGive keeps its initial 0, so 37 goes in and 0 must come out. The sender may be null because
// the sink's KeyDown ignores it.
TEST(Devices, AKeyDownHandlerThatClearsTheKeyHandsZeroBack)
{
    TKeyboardDevice keys(nullptr);
    TDeviceSink sink;
    keys.OnKeyDown = MakeMethod<&TDeviceSink::KeyDown>(&sink);
    keys.Capture = true;
    uint16_t key = 37;
    keys.KeyDown(nullptr, key, TShiftState{});
    EXPECT_EQ(key, 0);
}

TEST(Devices, FreshDevicesStoreEveryFactorAsOneAndReadBackChanges)
{
    TMouseDevice mouse(nullptr);
    mouse.SetName("MouseDevice1");
    TStringStream text;
    {
        TMemoryStream binary;
        WriteComponentToStream(binary, &mouse);
        // Writing leaves the position at the end, so the stream is rewound before the conversion
        // reads it.
        binary.SetPosition(0);
        ObjectBinaryToText(binary, text);
    }
    const std::string written = text.DataString();
    for (const char* name : {"MoveXFactor", "MoveYFactor", "MoveZFactor", "MoveWheelFactor", "AnglePitchFactor",
                             "AngleRollFactor", "AngleTurnFactor"}) {
        const std::string line = std::string(name) + " = 1.0";
        const size_t at = written.find(line);
        // Must stop the test on a miss, since the next check uses the position as an index.
        ASSERT_NE(at, std::string::npos) << name << "\n" << written;
        // The value has to end the line; without this check a stored 1.05 would also match "1.0".
        EXPECT_TRUE(written[at + line.size()] == '\r' || written[at + line.size()] == '\n') << name;
    }
    // A Capture still at its initial value is left out of the stored text.
    EXPECT_EQ(written.find("Capture"), std::string::npos);

    TKeyboardDevice keys(nullptr);
    // Both values differ from those of a fresh device, so the fresh device below can show them
    // only by reading them from the stream.
    keys.Capture = true;
    keys.AngleTurnFactor = 2.5f;
    TMemoryStream stream;
    WriteComponentToStream(stream, &keys);
    stream.SetPosition(0);
    TKeyboardDevice back(nullptr);
    ReadComponentFromStream(stream, &back);
    EXPECT_TRUE(back.Capture);
    EXPECT_FLOAT_EQ(back.AngleTurnFactor, 2.5f);
    EXPECT_FLOAT_EQ(back.MoveXFactor, 1.0f);
}

} // namespace
} // namespace vx
