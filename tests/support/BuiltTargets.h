// What every file the executables builder makes must be, whichever player it wraps: the player's bytes unchanged,
// then the project image, whose last 80 bytes are the trailer with the magic 31113, the target's mode at 68 and the
// image's length at 76.
#pragma once

#include "ide/shell/ExecutablesBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vx::test {

struct TBuiltTargetCase {
    int Kind;
    const char* Name;
    int32_t Mode;
};

// The three targets this IDE builds, with their default file names and trailer modes.
inline constexpr TBuiltTargetCase cBuiltTargetCases[] = {{kTargetExecutable, "NoName.exe", 1010},
                                                         {kTargetScreenSaver, "NoName.scr", 1020},
                                                         {kTargetPresentation, "Presentation.exe", 1030}};

inline std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline int32_t Int32At(const std::string& bytes, size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

inline void ExpectPlayerFollowedByImage(const std::string& built, const std::string& player, const std::string& image,
                                        int32_t mode)
{
    ASSERT_EQ(built.size(), player.size() + image.size());
    EXPECT_TRUE(built.compare(0, player.size(), player) == 0) << "the player's bytes are unchanged";
    const size_t trailer = built.size() - 80;
    EXPECT_EQ(Int32At(built, trailer), 31113);
    EXPECT_EQ(Int32At(built, trailer + 68), mode);
    EXPECT_EQ(Int32At(built, trailer + 76), static_cast<int32_t>(image.size()));
}

} // namespace vx::test
