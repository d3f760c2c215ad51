// Comparison of written text files with the golden files beside the tests. With VX_UPDATE_GOLDENS set in the
// environment a missing or different golden file is rewritten instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vx {

inline std::filesystem::path ScriptFixture(const std::string& name)
{
    return std::filesystem::path(__FILE__).parent_path() / "fixtures" / name;
}

inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void ExpectMatchesGolden(const std::filesystem::path& written, const std::string& goldenName)
{
    const std::string actual = ReadWholeFile(written);
    const auto golden = ScriptFixture(goldenName);
    if (std::getenv("VX_UPDATE_GOLDENS") != nullptr) {
        std::ofstream(golden, std::ios::binary) << actual;
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
    EXPECT_EQ(actual, ReadWholeFile(golden)) << goldenName;
}

} // namespace vx
