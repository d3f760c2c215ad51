#include "engine/effects/Joystick.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

TEST(Joystick, WithoutADriverEveryCaptureFailsQuietlyUnlessAskedToSaySo)
{
    TJoystick joystick(nullptr);
    EXPECT_FALSE(joystick.Capture());
    EXPECT_TRUE(joystick.NoCaptureErrors());
    EXPECT_EQ(joystick.Interval(), 100u);
    EXPECT_EQ(joystick.Threshold(), 1000u);
    EXPECT_EQ(joystick.JoystickID(), jidNoJoystick);
    joystick.SetJoystickID(jidJoystick1);
    EXPECT_EQ(joystick.JoystickID(), jidJoystick1) << "nothing to capture while Capture is off";
    joystick.SetCapture(true);
    EXPECT_FALSE(joystick.Capture());

    joystick.SetNoCaptureErrors(false);
    try {
        joystick.SetCapture(true);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "There's no joystick driver present");
    }
    EXPECT_FALSE(joystick.Capture());

    // In the designer nothing is captured: the switch is only stored.
    joystick.SetDesigning(true);
    joystick.SetCapture(true);
    EXPECT_TRUE(joystick.Capture());
}

TEST(Joystick, AssignCapturesAndAFailureLeavesNoJoystick)
{
    TJoystick source(nullptr);
    source.SetDesigning(true);
    source.SetCapture(true);
    source.SetJoystickID(jidJoystick2);
    source.SetInterval(50);
    source.SetThreshold(10);

    TJoystick quiet(nullptr);
    quiet.Assign(&source);
    EXPECT_EQ(quiet.Interval(), 50u);
    EXPECT_EQ(quiet.Threshold(), 10u);
    EXPECT_EQ(quiet.JoystickID(), jidJoystick2);
    EXPECT_FALSE(quiet.Capture());

    TJoystick strict(nullptr);
    strict.SetNoCaptureErrors(false);
    EXPECT_THROW(strict.Assign(&source), Exception);
    EXPECT_EQ(strict.JoystickID(), jidNoJoystick);
    EXPECT_FALSE(strict.Capture());
    EXPECT_EQ(strict.Interval(), 50u);
}

TEST(Joystick, StreamsItsSettingsAndCapturesOnlyOnceLoaded)
{
    TJoystick joystick(nullptr);
    joystick.SetName("JoyStickDevice1");
    EXPECT_EQ(AsText(&joystick), "object JoyStickDevice1: TJoystick\r\nend\r\n");
    joystick.SetDesigning(true);
    joystick.SetCapture(true);
    joystick.SetJoystickID(jidJoystick1);
    joystick.SetInterval(20);
    joystick.SetNoCaptureErrors(false);
    const std::string text = AsText(&joystick);
    for (const char* line : {"Capture = True", "NoCaptureErrors = False", "Interval = 20", "JoystickID = jidJoystick1"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

    TMemoryStream binary;
    WriteComponentToStream(binary, &joystick);
    binary.SetPosition(0);
    TJoystick copy(nullptr);
    // NoCaptureErrors is read off, so the capture that Loaded tries raises.
    EXPECT_THROW(ReadComponentFromStream(binary, &copy), Exception);
    EXPECT_EQ(copy.JoystickID(), jidJoystick1);
    EXPECT_EQ(copy.Interval(), 20u);
    EXPECT_FALSE(copy.Capture());
    EXPECT_EQ(JoystickDeviceID(jidNoJoystick), 9u);
    EXPECT_EQ(JoystickDeviceID(jidJoystick2), 1u);
}

} // namespace
} // namespace vx
