// The joystick: its settings and their capture rules, the smoothing and deflections of its message handler, and
// the device layer on SDL's virtual joystick, polled on a manual clock.
#include "engine/effects/Joystick.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// The component is written as binary and then converted to text. The binary stream has to be
// rewound in between, because writing leaves its position at the end. The string is built from
// pointer and size, so the text needs no terminating zero.
std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

// One event as plain numbers. Buttons is the set as a bit mask: the button with index 0 is bit 0,
// so the button with index 1 held alone gives 2.
struct TReport {
    TJoystickID JoyID;
    uint32_t Buttons;
    int32_t X;
    int32_t Y;
};

// Records the events of a joystick and the errors its main loop shows.
class TRecorder : public TObject {
public:
    void Move(TObject*, TJoystickID id, TJoystickButtons buttons, int32_t x, int32_t y)
    {
        Moves.push_back({id, buttons.Bits(), x, y});
    }
    void Button(TObject*, TJoystickID id, TJoystickButtons buttons, int32_t x, int32_t y)
    {
        Buttons.push_back({id, buttons.Bits(), x, y});
    }
    void Error(TObject*, Exception* e) { Errors.push_back(e->Message()); }
    // Both handlers are bound to this recorder, so it must be alive whenever the joystick can
    // raise an event. One recorder can listen to several joysticks, and JoyID tells their reports
    // apart.
    void Listen(TJoystick& joystick)
    {
        joystick.OnJoystickMove = MakeMethod<&TRecorder::Move>(this);
        joystick.OnJoystickButtonChange = MakeMethod<&TRecorder::Button>(this);
    }

    std::vector<TReport> Moves;
    std::vector<TReport> Buttons;
    std::vector<std::string> Errors;
};

// Packs a position as the joystick messages carry it, x in the low 16 bits and y in the high 16:
// XY(100, 7) is 7 * 65536 + 100 = 458852. Both values must lie in 0 to 65535; a larger or negative
// x would spill into y's half.
uint32_t XY(int32_t x, int32_t y)
{
    return uint32_t(x) | uint32_t(y) << 16;
}

// A manual-clock main loop that records the errors it shows; and, when asked, SDL's virtual joystick with six axes
// and four buttons as the first device.
class Joystick : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loop owns the driver. Tick gets it back through Driver(), and the static_cast there
        // holds because this is the driver the fixture installs.
        loop = std::make_unique<TMainLoop>(std::make_unique<TManualClockDriver>(0));
        loop->OnException = MakeMethod<&TRecorder::Error>(&recorder);
    }
    void TearDown() override
    {
        // Tests that never attached a device skip this block. The handle is closed before its
        // device is detached, and the subsystem, started in AttachVirtualJoystick, is shut down
        // last. Joysticks local to a test body are already destroyed when this runs.
        if (virtualJoystick != nullptr) {
            SDL_JoystickClose(virtualJoystick);
            SDL_JoystickDetachVirtual(virtualIndex);
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        }
        loop.reset();
    }
    void AttachVirtualJoystick()
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        virtualIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 4, 0);
        // The device must have index 0, because the tests reach it as jidJoystick1. With a real
        // joystick plugged in, the virtual one would get a later index and the tests would read
        // the wrong device.
        ASSERT_EQ(virtualIndex, 0) << "a real joystick is plugged in, or: " << SDL_GetError();
        // This handle is the fixture's own, used to set axes and buttons. SDL counts the opens of
        // a device, so it stays valid when a TJoystick releases its capture.
        virtualJoystick = SDL_JoystickOpen(virtualIndex);
        ASSERT_NE(virtualJoystick, nullptr) << SDL_GetError();
    }
    // One poll of the device layer and the messages it posted.
    void Tick(uint32_t milliseconds)
    {
        // The clock has to move by at least the joystick's interval for a poll to fall due. The
        // first pass runs that poll and the second delivers what it posted; with a single pass a
        // move could still be waiting in the queue when the test looks.
        static_cast<TManualClockDriver&>(loop->Driver()).Advance(milliseconds);
        loop->ProcessMessages();
        loop->ProcessMessages();
    }

    std::unique_ptr<TMainLoop> loop;
    TRecorder recorder;
    int virtualIndex = -1;
    SDL_Joystick* virtualJoystick = nullptr;
};

TEST_F(Joystick, AMissingDeviceFailsQuietlyUnlessAskedToSaySo)
{
    TJoystick joystick(nullptr);
    EXPECT_FALSE(joystick.Capture());
    EXPECT_TRUE(joystick.NoCaptureErrors());
    EXPECT_EQ(joystick.Interval(), 100u);
    EXPECT_EQ(joystick.Threshold(), 1000u);
    EXPECT_EQ(joystick.JoystickID(), jidNoJoystick);
    joystick.SetJoystickID(jidJoystick2);
    EXPECT_EQ(joystick.JoystickID(), jidJoystick2) << "nothing to capture while Capture is off";
    // NoCaptureErrors is still on, so the failed capture raises nothing and shows only in Capture
    // staying false.
    joystick.SetCapture(true);
    EXPECT_FALSE(joystick.Capture());

    joystick.SetNoCaptureErrors(false);
    struct Case {
        TJoystickID id;
        const char* message;
    };
    // Two different failures: an ID with no device behind it, and jidNoJoystick, which names no
    // device at all. Each has its own message, and both leave Capture off.
    for (const Case& c : {Case{jidJoystick2, "Joystick is not connected to your system"},
                          Case{jidNoJoystick, "Your system reports a joystick error, can't do anything about it"}}) {
        joystick.SetJoystickID(c.id);
        try {
            joystick.SetCapture(true);
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_FALSE(joystick.Capture());
    }

    // In the designer nothing is captured: the switch is only stored.
    joystick.SetDesigning(true);
    // The loop left jidNoJoystick selected with errors switched on, so a real attempt would throw
    // here. That it does not shows that no capture is tried while designing.
    joystick.SetCapture(true);
    EXPECT_TRUE(joystick.Capture());
    // The failures above were either swallowed or thrown to the caller, so none of them reached
    // the main loop's handler.
    EXPECT_TRUE(recorder.Errors.empty());
}

TEST_F(Joystick, AssignCapturesAndAFailureLeavesNoJoystick)
{
    TJoystick source(nullptr);
    // Designing lets the source hold Capture = true without a device. Otherwise the flag would
    // fall back to false and Assign would have no capture to attempt.
    source.SetDesigning(true);
    source.SetCapture(true);
    source.SetJoystickID(jidJoystick2);
    source.SetInterval(50);
    source.SetThreshold(10);

    TJoystick quiet(nullptr);
    // The settings are taken over before the capture fails. With errors off, the ID is kept and
    // only Capture ends up false.
    quiet.Assign(&source);
    EXPECT_EQ(quiet.Interval(), 50u);
    EXPECT_EQ(quiet.Threshold(), 10u);
    EXPECT_EQ(quiet.JoystickID(), jidJoystick2);
    EXPECT_FALSE(quiet.Capture());

    TJoystick strict(nullptr);
    strict.SetNoCaptureErrors(false);
    // With errors on, the same failure throws out of Assign and resets the ID to jidNoJoystick.
    // The assignment is not rolled back: the interval of 50 stays.
    EXPECT_THROW(strict.Assign(&source), Exception);
    EXPECT_EQ(strict.JoystickID(), jidNoJoystick);
    EXPECT_FALSE(strict.Capture());
    EXPECT_EQ(strict.Interval(), 50u);
}

TEST_F(Joystick, SmoothsMovesWithALeastSquaresLineAndReportsNothingForTheFirst)
{
    TJoystick joystick(nullptr);
    recorder.Listen(joystick);
    joystick.SetJoystickID(jidJoystick1);
    // Without a captured device the centres are 0: the deflection is 0, not a division by zero.
    struct Case {
        std::vector<int32_t> xs;
        int32_t smoothed;
    };
    // The smoothed value is the end of a straight line fitted through the last five positions. An
    // even climb from 100 to 140 ends at 140. For 100, 100, 100, 100, 140 the mean is 108 and the
    // slope 8, so the end, two steps past the middle, is 108 + 2 * 8 = 124.
    for (const Case& c : {Case{{100, 110, 120, 130, 140}, 140}, Case{{100, 100, 100, 100, 140}, 124}}) {
        TJoystick fresh(nullptr);
        TRecorder heard;
        heard.Listen(fresh);
        fresh.SetJoystickID(jidJoystick1);
        for (int32_t x : c.xs)
            fresh.HandleJoystickMessage(MM_JOY1MOVE, 0, XY(x, 7));
        ASSERT_EQ(heard.Moves.size(), c.xs.size() - 1) << "the first move only fills the histories";
        EXPECT_EQ(heard.Moves.back().X, 0);
        // The button event carries the last smoothed positions.
        fresh.HandleJoystickMessage(MM_JOY1BUTTONDOWN, 0x101, XY(1, 1));
        // Of 0x101 only bit 0 ends up in the button set; bit 8 is dropped. The position XY(1, 1)
        // sent with the button is ignored in favour of the smoothed one.
        ASSERT_EQ(heard.Buttons.size(), 1u);
        EXPECT_EQ(heard.Buttons[0].X, c.smoothed);
        EXPECT_EQ(heard.Buttons[0].Y, 7);
        EXPECT_EQ(heard.Buttons[0].Buttons, 1u);
        EXPECT_EQ(fresh.JoyButtons().Bits(), 1u);
    }

    // The other joystick's messages are not this one's.
    for (uint32_t message : {MM_JOY2MOVE, MM_JOY2MOVE, MM_JOY2BUTTONDOWN, MM_JOY2BUTTONUP, MM_JOY2ZMOVE})
        joystick.HandleJoystickMessage(message, 3, XY(5, 5));
    // The second MM_JOY2MOVE matters: a first move is silent anyway, so only a second could reveal
    // that a foreign move had been taken in.
    EXPECT_TRUE(recorder.Moves.empty());
    EXPECT_TRUE(recorder.Buttons.empty());
    EXPECT_EQ(joystick.JoyButtons().Bits(), 0u);
    // The z message updates the buttons only.
    joystick.HandleJoystickMessage(MM_JOY1ZMOVE, 2, 65535);
    EXPECT_EQ(joystick.JoyButtons().Bits(), 2u);
    EXPECT_TRUE(recorder.Moves.empty());
}

TEST_F(Joystick, TheVirtualDeviceReportsMovesBeyondTheThresholdAndButtonChanges)
{
    AttachVirtualJoystick();
    // Held by pointer so that a call posted to the loop can destroy it in the middle of the test.
    auto joystick = std::make_unique<TJoystick>(nullptr);
    recorder.Listen(*joystick);
    joystick->SetNoCaptureErrors(false);
    joystick->SetInterval(10);
    joystick->SetJoystickID(jidJoystick1);
    joystick->SetCapture(true);
    ASSERT_TRUE(joystick->Capture());

    // SDL's axis range of -32768 to 32767 is shifted by 32768 into 0 to 65535, so 0 is read as
    // 32768 and 16384 as 49152.
    SDL_JoystickSetVirtualAxis(virtualJoystick, 0, 0);
    SDL_JoystickSetVirtualAxis(virtualJoystick, 1, 0);
    Tick(10);
    EXPECT_TRUE(recorder.Moves.empty()) << "the first reading fills the histories";

    SDL_JoystickSetVirtualAxis(virtualJoystick, 0, 500);
    Tick(10);
    EXPECT_TRUE(recorder.Moves.empty()) << "500 is within the threshold";

    // x 49152: the line through four centres (32768) and it ends at 42598, 30 % beyond the centre 32767.
    SDL_JoystickSetVirtualAxis(virtualJoystick, 0, 16384);
    Tick(10);
    ASSERT_EQ(recorder.Moves.size(), 1u);
    EXPECT_EQ(recorder.Moves[0].JoyID, jidJoystick1);
    EXPECT_EQ(recorder.Moves[0].X, 30);
    // The y axis rests at 32768, one above the centre 32767, which is far less than one percent
    // and is reported as 0.
    EXPECT_EQ(recorder.Moves[0].Y, 0);
    EXPECT_EQ(joystick->XPosition(), 30);

    SDL_JoystickSetVirtualButton(virtualJoystick, 1, 1);
    Tick(10);
    ASSERT_EQ(recorder.Buttons.size(), 1u);
    EXPECT_EQ(recorder.Buttons[0].Buttons, 2u);
    // Unlike a move, a button event reports the smoothed position itself and not the percentage,
    // hence 42598 here where the move gave 30.
    EXPECT_EQ(recorder.Buttons[0].X, 42598);
    EXPECT_EQ(recorder.Buttons[0].Y, 32768);
    SDL_JoystickSetVirtualButton(virtualJoystick, 1, 0);
    Tick(10);
    ASSERT_EQ(recorder.Buttons.size(), 2u);
    EXPECT_EQ(recorder.Buttons[1].Buttons, 0u);

    // The component goes between a poll and the message it posted (the poll runs first, the message after the
    // call posted earlier): neither that message nor a later poll reaches it.
    SDL_JoystickSetVirtualAxis(virtualJoystick, 0, -16384);
    loop->Post([&joystick] { joystick.reset(); });
    Tick(10);
    EXPECT_EQ(joystick, nullptr);
    Tick(10);
    // The axis jumped from 16384 to -16384, well beyond the threshold of 1000, so a move would
    // have been counted had the joystick still been listening.
    EXPECT_EQ(recorder.Moves.size(), 1u);
}

TEST_F(Joystick, CentreDeflectionIsPercentOfTheCentre)
{
    AttachVirtualJoystick();
    TJoystick joystick(nullptr);
    recorder.Listen(joystick);
    joystick.SetJoystickID(jidJoystick1);
    joystick.SetCapture(true);
    ASSERT_TRUE(joystick.Capture());
    joystick.HandleJoystickMessage(MM_JOY1MOVE, 0, XY(32767, 32767));
    for (int i = 0; i < 5; ++i)
        joystick.HandleJoystickMessage(MM_JOY1MOVE, 0, XY(49151, 16383));
    // The messages are handed over directly, with no Tick, so no poll mixes in. The first fills
    // the histories with the centre, and the five that follow push it out completely. The line is
    // then flat at 49151, and 16384 / 32767 is 50 percent; y mirrors this at -50.
    ASSERT_EQ(recorder.Moves.size(), 5u);
    EXPECT_EQ(recorder.Moves.back().X, 50);
    EXPECT_EQ(recorder.Moves.back().Y, -50);
    EXPECT_EQ(joystick.YPosition(), -50);
}

TEST_F(Joystick, AMissingJoystickIDIsShownAndTheOldOneKept)
{
    AttachVirtualJoystick();
    TJoystick joystick(nullptr);
    recorder.Listen(joystick);
    joystick.SetNoCaptureErrors(false);
    joystick.SetInterval(10);
    joystick.SetJoystickID(jidJoystick1);
    joystick.SetCapture(true);
    // Changing the ID while capturing tries the new device at once. The failure goes to the main
    // loop's handler and is not thrown to the caller, and the working capture survives.
    joystick.SetJoystickID(jidJoystick2);
    EXPECT_EQ(recorder.Errors, std::vector<std::string>{"Joystick is not connected to your system"});
    EXPECT_EQ(joystick.JoystickID(), jidJoystick1);
    EXPECT_TRUE(joystick.Capture());

    // The first joystick still reports.
    Tick(10);
    SDL_JoystickSetVirtualAxis(virtualJoystick, 0, 30000);
    Tick(10);
    EXPECT_EQ(recorder.Moves.size(), 1u);

    // Capture off releases the device: nothing more is polled.
    joystick.SetCapture(false);
    SDL_JoystickSetVirtualAxis(virtualJoystick, 0, -30000);
    Tick(10);
    EXPECT_EQ(recorder.Moves.size(), 1u);
}

TEST_F(Joystick, StreamsItsSettingsAndCapturesOnlyOnceLoaded)
{
    TJoystick joystick(nullptr);
    joystick.SetName("JoyStickDevice1");
    // A fresh joystick writes no properties, since defaults are left out; the name is part of the
    // object header.
    EXPECT_EQ(AsText(&joystick), "object JoyStickDevice1: TJoystick\r\nend\r\n");
    // Designing again allows Capture = True to be stored with no device present.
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

    // Without a device the read still succeeds: the failure is shown and Capture is off.
    binary.SetPosition(0);
    TJoystick missing(nullptr);
    ReadComponentFromStream(binary, &missing);
    // The stream carried NoCaptureErrors = False, yet the read does not throw: the capture waits
    // until the settings are loaded, and its failure is handed to the main loop.
    EXPECT_EQ(recorder.Errors, std::vector<std::string>{"Joystick is not connected to your system"});
    EXPECT_EQ(missing.JoystickID(), jidJoystick1);
    EXPECT_EQ(missing.Interval(), 20u);
    EXPECT_FALSE(missing.Capture());

    // With one, Loaded captures it.
    AttachVirtualJoystick();
    binary.SetPosition(0);
    TJoystick present(nullptr);
    recorder.Listen(present);
    ReadComponentFromStream(binary, &present);
    EXPECT_TRUE(present.Capture());
    // The tick matches the streamed interval of 20. This first reading only fills the histories;
    // the jump of the y axis after it gives the one move.
    Tick(20);
    SDL_JoystickSetVirtualAxis(virtualJoystick, 1, 30000);
    Tick(20);
    EXPECT_EQ(recorder.Moves.size(), 1u);
    // The single error is still the one from the read without a device.
    EXPECT_EQ(recorder.Errors.size(), 1u);

    // Device numbers count from 0, so the second joystick is 1. jidNoJoystick gives 9.
    EXPECT_EQ(JoystickDeviceID(jidNoJoystick), 9u);
    EXPECT_EQ(JoystickDeviceID(jidJoystick2), 1u);
}

} // namespace
} // namespace vx
