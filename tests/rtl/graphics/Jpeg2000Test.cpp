// JPEG 2000 pictures: files the JPEG 2000 library's own encoder writes in the test, read back through the table's
// generic class; and the error when the library cannot be opened.
#include "rtl/graphics/ImagingJpeg2000.h"
#include "rtl/graphics/gfx_GraphicEx.h"

#include <openjpeg.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

// A file in memory for the encoder's stream callbacks. Position is kept apart from the size of
// Bytes because the encoder may go back and overwrite what it has written.
struct TSink {
    TBytes Bytes;
    size_t Position = 0;
};

// Behaves like a file write at the current position. Returning the whole count tells the library
// that nothing was left over.
OPJ_SIZE_T WriteSink(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* sink = static_cast<TSink*>(user);
    // Grows but does not shrink. With 100 bytes held, 4 bytes written at position 20 need only 24,
    // so the size stays 100 and the tail survives; written at position 100 they make it 104. A gap
    // left by a skip is filled with zeros.
    if (sink->Bytes.size() < sink->Position + count)
        sink->Bytes.resize(sink->Position + count);
    std::memcpy(sink->Bytes.data() + sink->Position, buffer, count);
    sink->Position += count;
    return count;
}

OPJ_OFF_T SkipSink(OPJ_OFF_T count, void* user)
{
    auto* sink = static_cast<TSink*>(user);
    // The sum is signed because a skip may be negative. No bytes are added here; the next write
    // makes the room.
    sink->Position = size_t(OPJ_OFF_T(sink->Position) + count);
    return count;
}

OPJ_BOOL SeekSink(OPJ_OFF_T position, void* user)
{
    // The position counts from the start of the file, and the bytes already written stay as they
    // are.
    static_cast<TSink*>(user)->Position = size_t(position);
    return OPJ_TRUE;
}

// A lossless file of width × height with components samples (8 bits each) from sample(x, y, component).
TBytes Encode(OPJ_CODEC_FORMAT format, int width, int height, int components,
              const std::function<int(int, int, int)>& sample)
{
    opj_cparameters_t parameters;
    // The defaults must be filled in first, since this call would overwrite the settings below.
    opj_set_default_encoder_parameters(&parameters);
    // One quality layer with rate 0 asks for no loss, and cp_disto_alloc turns on the allocation
    // that reads the rate.
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    // Three resolutions mean two halvings: 16 x 8, 8 x 4 and 4 x 2, which suits such a small
    // picture.
    parameters.numresolution = 3;
    std::vector<opj_image_cmptparm_t> parts(static_cast<size_t>(components));
    for (opj_image_cmptparm_t& p : parts) {
        // Clearing the struct sets the fields not named below to zero, which gives an origin at 0
        // and unsigned samples. A step of 1 both ways means no subsampling.
        std::memset(&p, 0, sizeof p);
        p.dx = p.dy = 1;
        p.w = OPJ_UINT32(width);
        p.h = OPJ_UINT32(height);
        p.prec = 8;
    }
    opj_image_t* image =
        opj_image_create(OPJ_UINT32(components), parts.data(), components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    // The image's own extent is separate from the component sizes passed to opj_image_create and
    // has to be set as well.
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);
    for (int c = 0; c < components; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image->comps[c].data[y * width + x] = sample(x, y, c);
    // Marks the fourth component as opacity, so that a reader need not take it for a further
    // colour.
    if (components == 4)
        image->comps[3].alpha = 1;
    opj_codec_t* codec = opj_create_compress(format);
    opj_setup_encoder(codec, &parameters, image);
    TSink sink;
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
    // No free function is given, because the sink is a local variable that this function owns.
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, WriteSink);
    opj_stream_set_skip_function(stream, SkipSink);
    opj_stream_set_seek_function(stream, SeekSink);
    // The steps must run in this order, and the first that fails stops the rest. The result is
    // checked only after the library's objects are released, so they are freed in either case.
    const bool ok =
        opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    EXPECT_TRUE(ok);
    return sink.Bytes;
}

// Exceptions pass through to the caller, since the damage test catches them itself.
void Load(TImagingGraphic& graphic, const TBytes& bytes)
{
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    graphic.LoadFromStream(stream);
}

int Colour(int x, int y, int c)
{
    // Opacity falls from 255 at x = 0 to 120 at x = 15. Colours differ by 70 between components,
    // so swapped channels show up. At x = 15, y = 7, c = 2 the sum is 195 + 203 + 140 = 538, which
    // gives 26.
    return c == 3 ? 255 - 9 * x : (x * 13 + y * 29 + c * 70) % 256;
}

TEST(Jpeg2000, FilesOfTheLibrarysEncoderDecode)
{
    struct TCase {
        const char* Name;
        OPJ_CODEC_FORMAT Format;
        int Components;
    };
    // The third case is a bare codestream without the JP2 container, so both ways of recognising
    // the format are tried.
    for (const TCase& c : {TCase{"jp2 RGBA", OPJ_CODEC_JP2, 4}, TCase{"jp2 RGB", OPJ_CODEC_JP2, 3},
                           TCase{"codestream grey", OPJ_CODEC_J2K, 1}}) {
        SCOPED_TRACE(c.Name);
        const TBytes file = Encode(c.Format, 16, 8, c.Components, Colour);
        TImagingGraphic picture;
        Load(picture, file);
        EXPECT_EQ(picture.ImageFormat(), ifJpeg2000);
        // The size checks stop the test on failure, because the loop below reads pixels by these
        // bounds.
        ASSERT_EQ(picture.Width(), 16);
        ASSERT_EQ(picture.Height(), 8);
        // Grey files are expected as 24-bit pictures too, so the loop compares all three channels
        // with component 0 when there is only one.
        EXPECT_EQ(picture.PixelFormat(), c.Components == 4 ? pf32bit : pf24bit);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const TBGRA p = picture.GetPixelBGRA(x, y);
                EXPECT_NEAR(p.R, Colour(x, y, 0), 2) << x << "," << y;
                EXPECT_NEAR(p.G, Colour(x, y, c.Components >= 3 ? 1 : 0), 2) << x << "," << y;
                EXPECT_NEAR(p.B, Colour(x, y, c.Components >= 3 ? 2 : 0), 2) << x << "," << y;
                if (c.Components == 4) {
                    EXPECT_NEAR(p.A, Colour(x, y, 3), 2) << x << "," << y;
                }
            }
    }
}

TEST(Jpeg2000, DamageAndAMissingLibraryRaise)
{
    TBytes file = Encode(OPJ_CODEC_J2K, 16, 8, 1, Colour);
    TImagingGraphic picture;
    // Forty bytes end inside the header: the start marker takes 2 and the size segment for one
    // component 43. That is enough to recognise the format but not to decode it.
    const TBytes cut(file.begin(), file.begin() + 40);
    try {
        Load(picture, cut);
        ADD_FAILURE();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "JPEG 2000 Image image is not valid");
    }
    // The library object is shared by the whole process, so its names are saved here and put back
    // below. Otherwise later loads would fail too.
    const std::vector<std::string> sonames = Jpeg2000Library().Sonames();
    Jpeg2000Library().SetSonames({"libvx-no-such-library.so.0"});
    try {
        // The file is intact and an earlier load may already have opened the library, so this also
        // expects new names to take effect at once.
        Load(picture, file);
        ADD_FAILURE();
    } catch (const EInvalidGraphic& e) {
        // Only the start of the text is compared, because what follows the colon depends on the
        // loader.
        EXPECT_TRUE(std::string(e.Message()).starts_with("JPEG 2000 images need the JPEG 2000 library: "))
            << e.Message();
    }
    Jpeg2000Library().SetSonames(sonames);
    // The same graphic loads after two failures, which shows that a failed opening is not
    // remembered once the names are right.
    Load(picture, file);
    EXPECT_EQ(picture.Width(), 16);
}

} // namespace
} // namespace vx
