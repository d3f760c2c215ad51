/*
 * Checks key polling, wheel reporting and the mapping between characters, key codes and key names.
 * The tests feed events in through KeyboardSetKeyState and KeyboardNotifyWheelMoved, then read
 * them back through KeyPressed and IsKeyDown. Key states and the wheel delta are global, so the
 * fixture resets both around each test. The mapping tests are tables of input and expected result.
 */
#include "engine/base/Keyboard.h"

#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KeyboardClearKeyStates();
        vLastWheelDelta = 0;
    }
    // Resets again afterwards, so keys left down do not leak into other suites in the same
    // process.
    void TearDown() override { SetUp(); }
};

TEST_F(KeyboardTest, KeyPressedScansUpFromTheMinimum)
{
    EXPECT_EQ(KeyPressed(), -1);
    KeyboardSetKeyState('W', true);
    KeyboardSetKeyState(16, true);
    EXPECT_EQ(KeyPressed(), 16);
    EXPECT_EQ(KeyPressed(17), 'W');
    EXPECT_EQ(KeyPressed('W' + 1), -1);
    KeyboardSetKeyState(255, true);
    EXPECT_EQ(KeyPressed('W' + 1), 255);
    KeyboardSetKeyState(16, false);
    EXPECT_EQ(KeyPressed(), 'W');
    EXPECT_THROW(KeyPressed(-1), EAssertionFailed);
    // Codes outside the table must be accepted quietly; an exception here would fail the test.
    KeyboardSetKeyState(300, true);
    KeyboardSetKeyState(-2, true);
}

TEST_F(KeyboardTest, WheelIsReportedOnceWhenNoKeyIsDown)
{
    KeyboardNotifyWheelMoved(-120);
    KeyboardSetKeyState(1, true);
    // The key hides the wheel without consuming it: the movement is still reported after the
    // release.
    EXPECT_EQ(KeyPressed(), 1) << "a key down hides the wheel";
    KeyboardSetKeyState(1, false);
    EXPECT_EQ(KeyPressed(), VK_MOUSEWHEELDOWN);
    EXPECT_EQ(KeyPressed(), -1);
    KeyboardNotifyWheelMoved(-120);
    // The sum, 120, and the last value, 240, are both positive, so either way of combining gives
    // wheel up.
    KeyboardNotifyWheelMoved(240);
    EXPECT_EQ(KeyPressed(), VK_MOUSEWHEELUP);
    EXPECT_EQ(vLastWheelDelta, 0);
    EXPECT_FALSE(IsKeyDown(VK_MOUSEWHEELUP));
}

TEST_F(KeyboardTest, IsKeyDownByCodeAndCharacter)
{
    KeyboardSetKeyState('A', true);
    KeyboardSetKeyState(186, true);
    EXPECT_TRUE(IsKeyDown('a'));
    EXPECT_TRUE(IsKeyDown('A'));
    EXPECT_TRUE(IsKeyDown(':'));
    EXPECT_FALSE(IsKeyDown('b'));
    // The cast picks the key-code overload; a plain 'A' picks the character one.
    EXPECT_TRUE(IsKeyDown(TVirtualKeyCode{65}));
    EXPECT_FALSE(IsKeyDown(TVirtualKeyCode{256}));
    KeyboardSetKeyState(VK_MOUSEWHEELDOWN, true);
    EXPECT_FALSE(IsKeyDown(VK_MOUSEWHEELDOWN));
    KeyboardClearKeyStates();
    EXPECT_FALSE(IsKeyDown('a'));
}

TEST_F(KeyboardTest, CharactersToKeys)
{
    struct Case {
        char c;
        TVirtualKeyCode vk;
    } cases[] = {{'a', 'A'}, {'Z', 'Z'}, {'7', '7'}, {'&', '7'},    {' ', 32},    {'\r', 13},   {'?', 191},
                 {'"', 222}, {'{', 219}, {'~', 192}, {'\x01', 'A'}, {'\x7F', -1}, {'\xE9', -1}, {'\0', -1}};
    // Going through unsigned char prints '\xE9' as 233 even where char is signed.
    for (const auto& c : cases)
        EXPECT_EQ(CharToVirtualKeyCode(c.c), c.vk) << int(static_cast<unsigned char>(c.c));
}

// Function keys count up from 0x70, so F22 is 0x70 + 21 = 133, and 134 already names the wheel.
TEST_F(KeyboardTest, KeyNames)
{
    struct Case {
        TVirtualKeyCode vk;
        const char* name;
    } cases[] = {{33, "Page up"},
                 {134, "Mouse Wheel Up"},
                 {135, "Mouse Wheel Down"},
                 {220, "\\"},
                 {'A', "A"},
                 {'0', "0"},
                 {0x70, "F1"},
                 {0x85, "F22"},
                 {32, "Space"},
                 {13, "Enter"},
                 {27, "Esc"},
                 {20, "Caps Lock"},
                 {0x60, "Num 0"},
                 {0x6A, "Num *"},
                 {16, "Shift"},
                 {111, "Num /"},
                 {7, ""},
                 {256, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(VirtualKeyCodeToKeyName(c.vk), c.name) << c.vk;

    // Lookup ignores case, and an unknown name gives -1.
    struct Lookup {
        const char* name;
        TVirtualKeyCode vk;
    } lookups[] = {{"page UP", 33}, {"PAGE DOWN", 34}, {"mouse wheel down", 135}, {"shift", 16},
                   {"f12", 0x7B},   {"Num 5", 0x65},   {"No Such Key", -1}};
    for (const auto& l : lookups)
        EXPECT_EQ(KeyNameToVirtualKeyCode(l.name), l.vk) << l.name;
}

} // namespace
} // namespace vx
