/*
 * Reads JPEG 2000 pictures through OpenJPEG, whose routines are looked up at run time and kept in
 * the one Table. ReadJpeg2000 opens the library first, then lets it pull the file from memory
 * through ReadSource, SkipSource and SeekSource, which share one TMemorySource. TDecoding owns the
 * codec, stream and image, so each check can simply raise. Sample turns the decoded components
 * into bytes for a local bitmap, which the caller's image takes over at the end.
 */
#include "rtl/graphics/ImagingJpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>

// clang-format off
#define VX_OPENJPEG_ROUTINES(X) \
    X(opj_create_decompress) \
    X(opj_decode) \
    X(opj_destroy_codec) \
    X(opj_end_decompress) \
    X(opj_image_destroy) \
    X(opj_read_header) \
    X(opj_set_decoded_components) \
    X(opj_set_default_decoder_parameters) \
    X(opj_set_error_handler) \
    X(opj_set_info_handler) \
    X(opj_set_warning_handler) \
    X(opj_setup_decoder) \
    X(opj_stream_create) \
    X(opj_stream_destroy) \
    X(opj_stream_set_read_function) \
    X(opj_stream_set_seek_function) \
    X(opj_stream_set_skip_function) \
    X(opj_stream_set_user_data) \
    X(opj_stream_set_user_data_length)
// clang-format on

namespace vx {

namespace {

// The same routine list is expanded here and in Jpeg2000Library, so a routine added to it appears
// in both.
struct TOpenJpegRoutines {
    VX_OPENJPEG_ROUTINES(VX_DYNAMIC_ROUTINE_MEMBER)
};

TOpenJpegRoutines& Table()
{
    static TOpenJpegRoutines table;
    return table;
}

const uint8_t Jp2Signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
const uint8_t CodestreamSignature[4] = {0xFF, 0x4F, 0xFF, 0x51};

// Position never exceeds Size; the callbacks below keep it so, and their subtraction Size -
// Position relies on it.
struct TMemorySource {
    const uint8_t* Data;
    size_t Size;
    size_t Position;
};

OPJ_SIZE_T ReadSource(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* source = static_cast<TMemorySource*>(user);
    const size_t n = std::min<size_t>(count, source->Size - source->Position);
    // OpenJPEG takes -1, not 0, as the end of the data. A shorter last read returns just the bytes
    // there are.
    if (n == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    std::memcpy(buffer, source->Data + source->Position, n);
    source->Position += n;
    return n;
}

// Moves as far as the data allows and returns the distance really moved, signed: from position 10
// a skip of -25 goes to 0 and returns -10.
OPJ_OFF_T SkipSource(OPJ_OFF_T count, void* user)
{
    auto* source = static_cast<TMemorySource*>(user);
    if (count < 0) {
        const size_t back = std::min<size_t>(size_t(-count), source->Position);
        source->Position -= back;
        return -OPJ_OFF_T(back);
    }
    const size_t n = std::min<size_t>(size_t(count), source->Size - source->Position);
    source->Position += n;
    return OPJ_OFF_T(n);
}

OPJ_BOOL SeekSource(OPJ_OFF_T position, void* user)
{
    auto* source = static_cast<TMemorySource*>(user);
    // The position just behind the last byte is allowed; a refused seek leaves Position unchanged.
    if (position < 0 || size_t(position) > source->Size)
        return OPJ_FALSE;
    source->Position = size_t(position);
    return OPJ_TRUE;
}

// Drops the library's messages; failures reach the caller through return values, which
// ReadJpeg2000 turns into exceptions.
void Quiet(const char*, void*) {}

// What the library holds while one picture is read, released on every path.
struct TDecoding {
    const TOpenJpegRoutines& Api;
    opj_codec_t* Codec = nullptr;
    opj_stream_t* Stream = nullptr;
    opj_image_t* Image = nullptr;
    // Members are null until created, so this also works when an error is raised halfway through
    // the setup.
    ~TDecoding()
    {
        if (Image != nullptr)
            Api.opj_image_destroy(Image);
        if (Stream != nullptr)
            Api.opj_stream_destroy(Stream);
        if (Codec != nullptr)
            Api.opj_destroy_codec(Codec);
    }
};

// Gives one component at a picture pixel as 0..255. The component must have data and a nonzero
// width and height, or comp.w - 1 would wrap; ReadJpeg2000 checks this before the first call.
uint8_t Sample(const opj_image_comp_t& comp, uint32_t x, uint32_t y)
{
    // Subsampled components repeat their samples: with dx 2, pixels 4 and 5 both read column 2.
    // The upper bound covers a component narrower than the picture needs.
    const uint32_t cx = std::min<uint32_t>(x / std::max<uint32_t>(comp.dx, 1), comp.w - 1);
    const uint32_t cy = std::min<uint32_t>(y / std::max<uint32_t>(comp.dy, 1), comp.h - 1);
    int64_t v = comp.data[size_t(cy) * comp.w + cx];
    const uint32_t precision = std::clamp<uint32_t>(comp.prec, 1, 31);
    // Signed samples are moved up by half their range: at 8 bits -128 becomes 0 and 127 becomes
    // 255.
    if (comp.sgnd != 0)
        v += int64_t(1) << (precision - 1);
    const int64_t max = (int64_t(1) << precision) - 1;
    v = std::clamp<int64_t>(v, 0, max);
    // Deep samples lose their low bits, 12-bit 4095 >> 4 giving 255; shallow ones are scaled with
    // rounding, 4-bit 8 giving (2040 + 7) / 15 = 136.
    return static_cast<uint8_t>(precision >= 8 ? v >> (precision - 8) : (v * 255 + max / 2) / max);
}

} // namespace

// The library object is built on the first call. Its callback fills Table, so the routines may be
// used only once Open has succeeded.
TDynamicLibrary& Jpeg2000Library()
{
    static TDynamicLibrary library("JPEG 2000 reading", {VX_OPENJP2_SONAME}, [](TDynamicLibrary& library) {
        TOpenJpegRoutines& table = Table();
        bool ok = true;
        VX_OPENJPEG_ROUTINES(VX_DYNAMIC_ROUTINE_RESOLVE)
        return ok;
    });
    return library;
}

bool IsJpeg2000File(const uint8_t* data, size_t size)
{
    return (size >= 12 && std::memcmp(data, Jp2Signature, 12) == 0) ||
           (size >= 4 && std::memcmp(data, CodestreamSignature, 4) == 0);
}

void ReadJpeg2000(const uint8_t* data, size_t size, TDecodedImage& image)
{
    if (!IsJpeg2000File(data, size))
        InvalidImage(Jpeg2000FormatName);
    if (!Jpeg2000Library().Open())
        throw EInvalidGraphic("JPEG 2000 images need the JPEG 2000 library: " + Jpeg2000Library().Error());
    const TOpenJpegRoutines& api = Table();
    TDecoding d{api};
    // Reading four bytes is fine here, since IsJpeg2000File accepts nothing shorter. A bare
    // codestream and the boxed file form need different codecs.
    const bool codestream = std::memcmp(data, CodestreamSignature, 4) == 0;
    d.Codec = api.opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (d.Codec == nullptr)
        InvalidImage(Jpeg2000FormatName);
    api.opj_set_error_handler(d.Codec, Quiet, nullptr);
    api.opj_set_warning_handler(d.Codec, Quiet, nullptr);
    api.opj_set_info_handler(d.Codec, Quiet, nullptr);
    opj_dparameters_t parameters;
    api.opj_set_default_decoder_parameters(&parameters);
    if (api.opj_setup_decoder(d.Codec, &parameters) == OPJ_FALSE)
        InvalidImage(Jpeg2000FormatName);
    TMemorySource source{data, size, 0};
    d.Stream = api.opj_stream_create(64 * 1024, OPJ_TRUE);
    if (d.Stream == nullptr)
        InvalidImage(Jpeg2000FormatName);
    // The source is a local, so no routine to free it is given; it has to stay alive until
    // decoding ends.
    api.opj_stream_set_user_data(d.Stream, &source, nullptr);
    api.opj_stream_set_user_data_length(d.Stream, size);
    api.opj_stream_set_read_function(d.Stream, ReadSource);
    api.opj_stream_set_skip_function(d.Stream, SkipSource);
    api.opj_stream_set_seek_function(d.Stream, SeekSource);
    // Empty extents are refused here, so width and height below are at least 1.
    if (api.opj_read_header(d.Stream, d.Codec, &d.Image) == OPJ_FALSE || d.Image == nullptr || d.Image->numcomps == 0 ||
        d.Image->x1 <= d.Image->x0 || d.Image->y1 <= d.Image->y0)
        InvalidImage(Jpeg2000FormatName);
    // Widened before subtracting, so an extent above INT32_MAX reaches CheckImageSize as a
    // positive number.
    const int64_t width = int64_t(d.Image->x1) - d.Image->x0, height = int64_t(d.Image->y1) - d.Image->y0;
    CheckImageSize(width, height);
    // Wavelet coding packs a picture tightly, but each 64 pixels of a code block take a bit at least; beyond that
    // the pixels get the bound of those without data.
    const uint32_t components = std::min<uint32_t>(d.Image->numcomps, 4);
    // For 1000 bytes the first term is 512000, which four components share as 128000 pixels each.
    // Tested before opj_decode, so an implausible size is refused before the decoding work.
    CheckImageData(width, height, (int64_t(size) * 8 * 64 + UnbackedImagePixels(32)) / components);
    // Has to come after the header is read and before decoding; components past the fourth are not
    // decoded.
    OPJ_UINT32 wanted[4] = {0, 1, 2, 3};
    if (api.opj_set_decoded_components(d.Codec, components, wanted, OPJ_FALSE) == OPJ_FALSE)
        InvalidImage(Jpeg2000FormatName);
    if (api.opj_decode(d.Codec, d.Stream, d.Image) == OPJ_FALSE ||
        api.opj_end_decompress(d.Codec, d.Stream) == OPJ_FALSE)
        InvalidImage(Jpeg2000FormatName);
    // After decoding only the components asked for are left, in that order.
    const uint32_t kept = std::min<uint32_t>(d.Image->numcomps, components);
    for (uint32_t c = 0; c < kept; ++c)
        if (d.Image->comps[c].data == nullptr || d.Image->comps[c].w == 0 || d.Image->comps[c].h == 0)
            InvalidImage(Jpeg2000FormatName);
    if (kept == 0)
        InvalidImage(Jpeg2000FormatName);
    // The number of components alone decides the layout: 1 is grey, 3 is colour, and 2 and 4 add
    // alpha as the last one.
    const bool alpha = kept == 2 || kept == 4;
    TDecodedImage decoded;
    decoded.NewImage(int32_t(width), int32_t(height), alpha ? pf32bit : pf24bit);
    const size_t outBytes = alpha ? 4 : 3;
    const opj_image_comp_t* comps = d.Image->comps;
    for (uint32_t y = 0; y < uint32_t(height); ++y) {
        uint8_t* px = decoded.Row(int32_t(y));
        for (uint32_t x = 0; x < uint32_t(width); ++x, px += outBytes) {
            // Components 0, 1 and 2 are taken as red, green and blue and stored in the bitmap's B,
            // G, R order.
            if (kept >= 3) {
                px[2] = Sample(comps[0], x, y);
                px[1] = Sample(comps[1], x, y);
                px[0] = Sample(comps[2], x, y);
            } else {
                px[0] = px[1] = px[2] = Sample(comps[0], x, y);
            }
            if (alpha)
                px[3] = Sample(comps[kept - 1], x, y);
        }
    }
    image.TakeImage(decoded);
}

} // namespace vx
