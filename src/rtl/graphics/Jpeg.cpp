#include "rtl/graphics/Jpeg.h"

#include "rtl/graphics/JpegLibrary.h"
#include "rtl/graphics/RtlGraphicsUnitSections.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jerror.h after jpeglib.h: the message codes.
#include <jerror.h>

namespace vx {

namespace {

// The library reports errors through error_exit, which must not return: it jumps back to the caller's setjmp.
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    (*info->err->format_message)(info, error->Message);
    std::longjmp(error->Jump, 1);
}

// Warnings are silent, but data that ends early is an error: the library would fill the rest with grey.
void JpegEmitMessage(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        JpegErrorExit(info);
}

void InitError(const TJpegRoutines& jpeg, TJpegError& error)
{
    jpeg.jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegErrorExit;
    error.Manager.emit_message = JpegEmitMessage;
    error.Message[0] = '\0';
}

// Decoding in two steps, so that no object with a destructor lives in a frame that longjmp leaves: the header
// first, then the rows into memory the caller has sized. Each answers false with the library's message.
bool ReadJpegHeader(const TJpegRoutines& jpeg, jpeg_decompress_struct& info, TJpegError& error, const uint8_t* data,
                    size_t size)
{
    if (setjmp(error.Jump) != 0)
        return false;
    jpeg.jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg.jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg.jpeg_calc_output_dimensions(&info);
    return true;
}

bool ReadJpegRows(const TJpegRoutines& jpeg, jpeg_decompress_struct& info, TJpegError& error, uint8_t* first,
                  size_t stride)
{
    if (setjmp(error.Jump) != 0)
        return false;
    jpeg.jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = first + info.output_scanline * stride;
        jpeg.jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg.jpeg_finish_decompress(&info);
    return true;
}

bool WriteJpeg(const TJpegRoutines& jpeg, jpeg_compress_struct& info, TJpegError& error, const uint8_t* first,
               size_t stride, uint32_t width, uint32_t height, int quality, unsigned char** out, unsigned long* outSize)
{
    if (setjmp(error.Jump) != 0)
        return false;
    jpeg.jpeg_mem_dest(&info, out, outSize);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg.jpeg_set_defaults(&info);
    jpeg.jpeg_set_quality(&info, quality, TRUE);
    jpeg.jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(first + info.next_scanline * stride);
        jpeg.jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg.jpeg_finish_compress(&info);
    return true;
}

[[noreturn]] void InvalidJpeg(const char* message)
{
    throw EInvalidGraphic(std::string("JPEG image is not valid: ") + message);
}

} // namespace

void TJPEGImage::LoadFromStream(TStream& stream)
{
    const std::vector<uint8_t> data = ReadRemainingBytes(stream);
    if (data.empty())
        throw EReadError();
    const TJpegRoutines& jpeg = JpegRoutines();
    jpeg_decompress_struct info;
    TJpegError error;
    InitError(jpeg, error);
    info.err = &error.Manager;
    jpeg.jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
    if (!ReadJpegHeader(jpeg, info, error, data.data(), data.size())) {
        jpeg.jpeg_destroy_decompress(&info);
        InvalidJpeg(error.Message);
    }
    // Decoded aside, so that a file that fails leaves the picture as it was.
    TJPEGImage decoded;
    try {
        CheckImageSize(info.output_width, info.output_height);
        // Each 8 × 8 block of the full-resolution component takes at least a bit of Huffman-coded data. Arithmetic
        // coding can take less, and the library fills what a damaged file lacks with grey: such pixels get the bound
        // of unbacked pixels.
        CheckImageData(info.output_width, info.output_height,
                       static_cast<int64_t>(info.src->bytes_in_buffer) * 8 * 64 + UnbackedImagePixels(24));
        decoded.NewImage(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height), pf24bit);
    } catch (...) {
        jpeg.jpeg_destroy_decompress(&info);
        throw;
    }
    const bool read = ReadJpegRows(jpeg, info, error, decoded.Height() > 0 ? decoded.ScanLine(0) : nullptr,
                                   static_cast<size_t>(decoded.RowBytes()));
    jpeg.jpeg_destroy_decompress(&info);
    if (!read)
        InvalidJpeg(error.Message);
    TakeImage(decoded);
    Changed(this);
}

void TJPEGImage::SaveToStream(TStream& stream)
{
    if (Empty())
        throw EInvalidGraphicOperation("Cannot save an empty JPEG image");
    TBitmap converted;
    const TBitmap* source = this;
    if (PixelFormat() != pf24bit) {
        converted.Assign(this);
        converted.SetPixelFormat(pf24bit);
        source = &converted;
    }
    const TJpegRoutines& jpeg = JpegRoutines();
    jpeg_compress_struct info;
    TJpegError error;
    InitError(jpeg, error);
    info.err = &error.Manager;
    jpeg.jpeg_CreateCompress(&info, JPEG_LIB_VERSION, sizeof info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool written =
        WriteJpeg(jpeg, info, error, source->ScanLine(0), static_cast<size_t>(source->RowBytes()),
                  static_cast<uint32_t>(Width()), static_cast<uint32_t>(Height()), FCompressionQuality, &out, &outSize);
    jpeg.jpeg_destroy_compress(&info);
    if (!written) {
        std::free(out);
        throw EInvalidGraphicOperation(std::string("JPEG image not written: ") + error.Message);
    }
    try {
        stream.WriteBuffer(out, static_cast<int64_t>(outSize));
    } catch (...) {
        std::free(out);
        throw;
    }
    std::free(out);
}

void TJPEGImage::ReadData(TStream& stream)
{
    ReadDataWithOptionalLength(stream, "\xFF\xD8", [this](TStream& s) { LoadFromStream(s); });
}

void TJPEGImage::WriteData(TStream& stream)
{
    WriteDataWithLength(stream, [this](TStream& s) { SaveToStream(s); });
}

void JpegInitialization()
{
    RegisterClass(TJPEGImage::StaticClass());
    TPicture::RegisterFileFormat("jpeg", "JPEG Image File", TJPEGImage::StaticClass());
    TPicture::RegisterFileFormat("jpg", "JPEG Image File", TJPEGImage::StaticClass());
}

void JpegFinalization()
{
    TPicture::UnregisterGraphicClass(TJPEGImage::StaticClass());
    UnRegisterClass(TJPEGImage::StaticClass());
}

} // namespace vx
