// The headless rendering fixture: an off-screen context made through GLContextManager and activated for the
// test, the picture read back as RGBA (top row first), and the comparison with a golden PNG beside the test
// (fixtures/<name>.png) within a per-channel tolerance. On a mismatch the actual picture and a difference
// picture are written to the temporary folder and the largest difference is reported; where support/Goldens.h
// allows, a missing or differing golden is rewritten instead and the comparison fails saying so.
#pragma once

#include "engine/base/GLContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

namespace vx::test {

struct TRGBAImage {
    int Width = 0;
    int Height = 0;
    // Width * Height * 4 bytes, top row first.
    std::vector<std::uint8_t> Pixels;

    std::uint8_t* Pixel(int x, int y) { return &Pixels[(static_cast<size_t>(y) * Width + x) * 4]; }
};

// PNG files through libpng; reading raises Exception with the file name on failure.
TRGBAImage ReadPNG(const std::string& fileName);
void WritePNG(const std::string& fileName, const TRGBAImage& image);

// The colour buffer read from the current context: GL_RGBA bytes, top row first.
TRGBAImage ReadFramebuffer(int width, int height);

// Compares image with the golden file; tolerance is the largest difference allowed per channel. When goldens
// are being rewritten (support/Goldens.h), an updatable comparison that fails rewrites the golden and fails with
// "golden rewritten".
::testing::AssertionResult MatchesGolden(const TRGBAImage& image, const std::string& goldenFile, int tolerance = 2,
                                         bool updatable = true);

class TGLFixture : public ::testing::Test {
protected:
    // Sizes and wishes may be changed in a derived constructor.
    int Width = 64;
    int Height = 64;
    int DepthBits = 24;
    int BufferCount = 1;

    void SetUp() override;
    void TearDown() override;

    TRGBAImage ReadPixels() const { return ReadFramebuffer(Width, Height); }
    // fixtures/<name>.png beside the calling test's source file.
    static std::string GoldenFile(const std::string& name,
                                  std::source_location where = std::source_location::current());

    TGLContext* Context = nullptr;
};

// Checks the current picture against fixtures/<name>.png beside the test.
#define VX_EXPECT_GOLDEN(name) EXPECT_TRUE(::vx::test::MatchesGolden(ReadPixels(), GoldenFile(name)))

} // namespace vx::test
