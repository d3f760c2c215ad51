// Comparison of written text files with the golden files beside the tests. Where support/Goldens.h allows, a
// missing or different golden file is rewritten instead and the test fails saying so.
#pragma once

#include "support/Goldens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vx {

inline std::filesystem::path ScriptFixture(const std::string& name)
{
    return test::SourceFolder(__FILE__) / "fixtures" / name;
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
    if (test::RewritesGoldens() && (!std::filesystem::exists(golden) || ReadWholeFile(golden) != actual)) {
        std::ofstream(golden, std::ios::binary) << actual;
        FAIL() << "golden rewritten: " << golden;
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
    EXPECT_EQ(actual, ReadWholeFile(golden)) << goldenName;
}

} // namespace vx
