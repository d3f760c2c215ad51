// Writes the seeds of the picture-format table's fuzz target into <folder>/<name>: the hand-made files of the
// codecs' tests, and what the table's writers write of a small picture with alpha, a JPEG 2000 file of the JPEG 2000
// library's encoder among them.
#include "rtl/graphics/RtlGraphicsUnits.h"
#include "rtl/graphics/gfx_GraphicEx.h"

#include "rtl/graphics/ImagingFixtures.h"

#include <openjpeg.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

using fixtures::TBytes;

// The user data is a pair of the file's bytes and the current position. The buffer grows only when
// a write passes its end, so bytes written after a seek back replace old ones: with 100 bytes
// held, 20 written at position 90 make it 110 long.
OPJ_SIZE_T WriteBytes(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* out = static_cast<std::pair<TBytes, size_t>*>(user);
    if (out->first.size() < out->second + count)
        out->first.resize(out->second + count);
    std::memcpy(out->first.data() + out->second, buffer, count);
    out->second += count;
    return count;
}

// Moves the position without touching the buffer. If that leaves a gap past the end, the resize in
// the next write fills it with zeros.
OPJ_OFF_T SkipBytes(OPJ_OFF_T count, void* user)
{
    static_cast<std::pair<TBytes, size_t>*>(user)->second += size_t(count);
    return count;
}

// The position is absolute. The encoder needs this to go back and fill in a box length that it
// knows only after writing the box.
OPJ_BOOL SeekBytes(OPJ_OFF_T position, void* user)
{
    static_cast<std::pair<TBytes, size_t>*>(user)->second = size_t(position);
    return OPJ_TRUE;
}

// A 16 × 8 RGB JP2 file.
TBytes Jp2File()
{
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    // Three resolutions of this picture are 16 × 8, 8 × 4 and 4 × 2.
    parameters.numresolution = 3;
    opj_image_cmptparm_t parts[3];
    // Clearing the records puts the components at the origin and makes their samples unsigned.
    std::memset(parts, 0, sizeof parts);
    for (opj_image_cmptparm_t& p : parts) {
        p.dx = p.dy = 1;
        p.w = 16;
        p.h = 8;
        p.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, parts, OPJ_CLRSPC_SRGB);
    // Creating the image sets up its components but not its extent, which has to match their 16 ×
    // 8 samples.
    image->x1 = 16;
    image->y1 = 8;
    // Each component has 16 × 8 = 128 samples, and the remainder keeps them within 8 bits: sample
    // 30 of component 2 is 210 + 100 = 310, stored as 54.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 128; ++i)
            image->comps[c].data[i] = (i * 7 + c * 50) % 256;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_setup_encoder(codec, &parameters, image);
    std::pair<TBytes, size_t> out;
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
    // No release function is given, because the pair belongs to this function and must outlive the
    // stream.
    opj_stream_set_user_data(stream, &out, nullptr);
    opj_stream_set_write_function(stream, WriteBytes);
    opj_stream_set_skip_function(stream, SkipBytes);
    opj_stream_set_seek_function(stream, SeekBytes);
    // Each step runs only if the one before succeeded. The result is kept so that the three
    // objects are freed either way; a failure gives an empty file, which WriteImagingSeeds
    // reports.
    const bool ok =
        opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? out.first : TBytes{};
}

std::vector<std::pair<std::string, TBytes>> Seeds()
{
    using namespace fixtures;
    std::vector<std::pair<std::string, TBytes>> seeds = {
        {"8bit.pcx", Pcx8Bit()},
        {"24bit.pcx", Pcx24Bit()},
        {"plain.pbm", Ascii("P1\n# two rows\n3 2\n1 0 1\n010\n")},
        {"plain.pgm", Ascii("P2 3 1 10\n0 5 10\n")},
        {"16bit.pgm", Pgm16Bit()},
        {"plain.ppm", Ascii("P3 2 1 255 1 2 3 4 5 6")},
        {"rgba.pam", PamRgbAlpha()},
        {"grey.pfm", Pfm(false, true, 3, 1, {0.5f, 2.0f, -1.0f})},
        {"colour.pfm", Pfm(true, false, 1, 2, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f})},
        {"mapped.tga", TgaColorMapped()},
        {"mapped-rle.tga", TgaColorMappedRle()},
        {"grey.tga", TgaGrey()},
        {"grey-rle.tga", TgaGreyRle()},
        {"15bit-rle.tga", Tga15BitRle()},
        {"dxt1.dds", Dxt1Alpha()},
        {"dxt5.dds", Dxt5()},
        {"rgba-packbits.psd", PsdRgbAlphaPackBits()},
        {"grey16.psd", PsdGrey16()},
        {"rgb.jp2", Jp2File()},
    };
    // The rows have alpha 0, 90 and 180, so the writers meet transparent and partly transparent
    // pixels.
    TImagingGraphic picture;
    picture.SetPixelFormat(pf32bit);
    picture.SetSize(5, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            picture.SetPixelBGRA(x, y,
                                 TBGRA{uint8_t(50 * x), uint8_t(120 * y), uint8_t(200 - 40 * x), uint8_t(90 * y)});
    // Each format that can be saved gives one seed, named after its first extension. The
    // "written." prefix keeps these apart from the hand-made files.
    for (const TImagingFileFormat& f : ImagingFileFormats())
        if (f.CanSave)
            seeds.push_back({"written." + f.Extensions.front(), EncodeImagingFormat(f.Format, picture)});
    return seeds;
}

} // namespace
} // namespace vx

namespace vx::fuzz {
int WriteImagingSeeds(int argc, char** argv);
} // namespace vx::fuzz

int vx::fuzz::WriteImagingSeeds(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    // The units must be running while Seeds encodes its picture, and are stopped after the last
    // file.
    vx::InitializeRtlGraphicsUnits();
    bool ok = true;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& [name, data] : vx::Seeds()) {
        std::ofstream file(folder / name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        // Empty data counts as a failure too. The loop goes on, so the other seeds are still
        // written and the exit code tells of the failure: 1 here, 2 for wrong arguments.
        if (data.empty() || !file) {
            std::cerr << "cannot write " << (folder / name) << "\n";
            ok = false;
        }
    }
    vx::FinalizeRtlGraphicsUnits();
    return ok ? 0 : 1;
}
