// Each executable built from this source links a set of libraries but uses none of their units: what their units
// set up must be there after the top start-up routine alone, which the test main calls (the build names it). The
// classes they register for component streams are listed in RegisteredClasses.txt of the folder the executable runs
// in; a line "@path" takes in the list of another file, relative to that folder.
#include "rtl/SystemObject.h"

#include VX_STARTUP_HEADER

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace {

void ReadClassList(const std::string& fileName, std::vector<std::string>& names)
{
    std::ifstream list(fileName);
    for (std::string line; std::getline(list, line);) {
        const size_t end = line.find_last_not_of(" \t\r");
        if (end == std::string::npos || line[0] == '#')
            continue;
        if (line[0] == '@')
            ReadClassList(line.substr(1, end), names);
        else
            names.push_back(line.substr(0, end + 1));
    }
}

std::vector<std::string> RegisteredClassNames()
{
    std::vector<std::string> names;
    ReadClassList("RegisteredClasses.txt", names);
    return names;
}

std::vector<std::string> Unregistered(const std::vector<std::string>& names)
{
    std::vector<std::string> missing;
    for (const std::string& name : names) {
        const TClass found = GetClass(name);
        if (found == nullptr || found->Name() != name)
            missing.push_back(name);
    }
    return missing;
}

TEST(Registration, EveryClassIsFoundByNameAfterTheStartUp)
{
    const std::vector<std::string> names = RegisteredClassNames();
    ASSERT_FALSE(names.empty()) << "RegisteredClasses.txt not found or empty";
    EXPECT_THAT(Unregistered(names), testing::IsEmpty());
}

TEST(Registration, FinalisationUnregistersTheClassesAndAnotherStartRegistersThemAgain)
{
    const std::vector<std::string> names = RegisteredClassNames();
    ASSERT_FALSE(names.empty()) << "RegisteredClasses.txt not found or empty";
    VX_STARTUP_FINALIZE(); // undoes the test main's start
    EXPECT_EQ(Unregistered(names), names);
    VX_STARTUP_INITIALIZE(); // the test main's finalisation undoes this one
    EXPECT_THAT(Unregistered(names), testing::IsEmpty());
}

// The engine's start-up sets the floating-point mode; executables of libraries below or beside the engine (the
// build defines VX_STARTUP_WITHOUT_ENGINE for them) leave it alone.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(VX_STARTUP_WITHOUT_ENGINE)
struct TFloatingPointMode {
    int Rounding;
    uint16_t ControlWord;
    uint32_t Mxcsr;
};

TFloatingPointMode CurrentFloatingPointMode()
{
    TFloatingPointMode mode{std::fegetround(), 0, 0};
    __asm__ volatile("fnstcw %0" : "=m"(mode.ControlWord));
    __asm__ volatile("stmxcsr %0" : "=m"(mode.Mxcsr));
    return mode;
}

// The x87 and SSE modes apart from the status flags.
constexpr uint16_t ControlBits = 0x1F3F;
constexpr uint32_t MxcsrControlBits = 0xFFC0;

TEST(Startup, SetsTheStartingThreadsFloatingPointModeAndFinalisationPutsItBack)
{
    VX_STARTUP_FINALIZE(); // undoes the test main's start
    // A mode unlike the one the engine wants: rounding upwards, 53-bit x87 precision, overflow unmasked in SSE.
    std::fesetround(FE_UPWARD);
    uint16_t controlWord = 0x0A7F;
    __asm__ volatile("fldcw %0" : : "m"(controlWord));
    uint32_t mxcsr = 0x5780;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    const TFloatingPointMode before = CurrentFloatingPointMode();
    ASSERT_EQ(before.Rounding, FE_UPWARD);

    VX_STARTUP_INITIALIZE();
    const TFloatingPointMode started = CurrentFloatingPointMode();
    EXPECT_EQ(started.Rounding, FE_TONEAREST);
    EXPECT_EQ(started.ControlWord & ControlBits, 0x133F); // all masked, 64-bit precision, to nearest
    EXPECT_EQ(started.Mxcsr & MxcsrControlBits, 0x1F80u); // all masked, to nearest

    VX_STARTUP_FINALIZE();
    const TFloatingPointMode after = CurrentFloatingPointMode();
    EXPECT_EQ(after.Rounding, before.Rounding);
    EXPECT_EQ(after.ControlWord & ControlBits, before.ControlWord & ControlBits);
    EXPECT_EQ(after.Mxcsr & MxcsrControlBits, before.Mxcsr & MxcsrControlBits);

    std::fesetenv(FE_DFL_ENV);
    VX_STARTUP_INITIALIZE(); // the test main's finalisation undoes this one
}
#endif

} // namespace
} // namespace vx
