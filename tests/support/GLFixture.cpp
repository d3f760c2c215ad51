/*
 * Renders off-screen for a test and checks the picture against a stored PNG. SetUp makes and
 * activates a context, ReadFramebuffer copies its colour buffer into a TRGBAImage, and TearDown
 * releases the context. MatchesGolden leaves the judging to CompareWithGolden, which loads the
 * golden with ReadPNG and saves its evidence with WritePNG. Pictures are tightly packed RGBA with
 * the top row first throughout, so the buffers can be compared byte by byte.
 */
#include "support/GLFixture.h"

#include "support/Goldens.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace vx::test {

TRGBAImage ReadPNG(const std::string& fileName)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, fileName.c_str()))
        throw Exception("Cannot read " + fileName + ": " + png.message);
    png.format = PNG_FORMAT_RGBA;
    TRGBAImage image;
    image.Width = static_cast<int>(png.width);
    image.Height = static_cast<int>(png.height);
    // PNG_IMAGE_SIZE depends on the format set above: as RGBA, a 3 x 2 picture takes 24 bytes.
    image.Pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.Pixels.data(), 0, nullptr)) {
        // The message is an array inside png itself, so it can still be read after this call.
        png_image_free(&png);
        throw Exception("Cannot read " + fileName + ": " + png.message);
    }
    return image;
}

void WritePNG(const std::string& fileName, const TRGBAImage& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.Width);
    png.height = static_cast<png_uint_32>(image.Height);
    png.format = PNG_FORMAT_RGBA;
    std::filesystem::create_directories(std::filesystem::path(fileName).parent_path());
    if (!png_image_write_to_file(&png, fileName.c_str(), 0, image.Pixels.data(), 0, nullptr))
        throw Exception("Cannot write " + fileName + ": " + png.message);
}

TRGBAImage ReadFramebuffer(int width, int height)
{
    TRGBAImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(static_cast<size_t>(width) * height * 4);
    std::vector<std::uint8_t> bottomUp(image.Pixels.size());
    // Rows must follow each other without padding to fit bottomUp: at an alignment of 8, a width
    // of 3 would pad each 12-byte row to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    const size_t row = static_cast<size_t>(width) * 4;
    // OpenGL returns the bottom row first; with a height of 64, row 0 of the image comes from row
    // 63 of the buffer.
    for (int y = 0; y < height; ++y)
        std::copy_n(&bottomUp[(height - 1 - y) * row], row, &image.Pixels[y * row]);
    return image;
}

namespace {

// The comparison alone: on a mismatch the actual picture and a difference picture go to the temporary folder.
::testing::AssertionResult CompareWithGolden(const TRGBAImage& image, const std::string& goldenFile, int tolerance)
{
    // Tested before ReadPNG, which would raise; as a plain failure it lets MatchesGolden create
    // the golden.
    if (!std::filesystem::exists(goldenFile))
        return ::testing::AssertionFailure() << "no golden " << goldenFile << " (run with VX_UPDATE_GOLDENS=1)";
    const TRGBAImage golden = ReadPNG(goldenFile);
    if (golden.Width != image.Width || golden.Height != image.Height)
        return ::testing::AssertionFailure() << "size " << image.Width << "x" << image.Height << " differs from golden "
                                             << golden.Width << "x" << golden.Height << " of " << goldenFile;
    TRGBAImage difference = image;
    int largest = 0;
    int worstX = 0;
    int worstY = 0;
    int failing = 0;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const size_t at = (static_cast<size_t>(y) * image.Width + x) * 4;
            int pixelLargest = 0;
            for (int c = 0; c < 4; ++c) {
                const int d = std::abs(int(image.Pixels[at + c]) - int(golden.Pixels[at + c]));
                // Scaled by 8 to make small differences visible: 2 becomes 16, and 32 or more
                // becomes 255.
                difference.Pixels[at + c] = static_cast<std::uint8_t>(std::min(255, d * 8));
                pixelLargest = std::max(pixelLargest, d);
            }
            // Equal alphas would leave the pixel transparent, so it is made opaque; an alpha
            // difference still counts in pixelLargest.
            difference.Pixels[at + 3] = 255;
            if (pixelLargest > tolerance)
                ++failing;
            // On a tie the first pixel in row order stays the reported one.
            if (pixelLargest > largest) {
                largest = pixelLargest;
                worstX = x;
                worstY = y;
            }
        }
    if (failing == 0)
        return ::testing::AssertionSuccess();
    // One folder per user: a folder left by another user (a run as root) is not writable.
    const std::filesystem::path stem = std::filesystem::temp_directory_path() /
                                       ("vx-goldens-" + std::to_string(::getuid())) /
                                       std::filesystem::path(goldenFile).stem();
    const std::string actualFile = stem.string() + ".actual.png";
    const std::string differenceFile = stem.string() + ".diff.png";
    WritePNG(actualFile, image);
    WritePNG(differenceFile, difference);
    return ::testing::AssertionFailure() << failing << " pixel(s) differ from " << goldenFile << "; largest difference "
                                         << largest << " at (" << worstX << ", " << worstY << "), tolerance "
                                         << tolerance << "; actual " << actualFile << ", difference " << differenceFile;
}

} // namespace

::testing::AssertionResult MatchesGolden(const TRGBAImage& image, const std::string& goldenFile, int tolerance,
                                         bool updatable)
{
    ::testing::AssertionResult result = CompareWithGolden(image, goldenFile, tolerance);
    // A missing golden, another size and differing pixels all reach the rewrite alike.
    if (result || !updatable || !RewritesGoldens())
        return result;
    WritePNG(goldenFile, image);
    return ::testing::AssertionFailure() << "golden rewritten: " << goldenFile << " (was: " << result.message() << ")";
}

void TGLFixture::SetUp()
{
    ASSERT_NE(GLContextManager, nullptr);
    Context = GLContextManager->CreateContext();
    ASSERT_NE(Context, nullptr);
    Context->SetDepthBits(DepthBits);
    Context->CreateMemoryContext(0, Width, Height, BufferCount);
    Context->Activate();
}

// GoogleTest calls this even after a failed assertion in SetUp, so Context may still be null.
void TGLFixture::TearDown()
{
    if (Context) {
        if (Context->Active())
            Context->Deactivate();
        delete Context;
        Context = nullptr;
    }
}

// The default argument is evaluated at the call, so where names the test's source: "sky" asked
// from tests/a/B.cpp gives tests/a/fixtures/sky.png.
std::string TGLFixture::GoldenFile(const std::string& name, std::source_location where)
{
    return (SourceFolder(where.file_name()) / "fixtures" / (name + ".png")).string();
}

} // namespace vx::test
