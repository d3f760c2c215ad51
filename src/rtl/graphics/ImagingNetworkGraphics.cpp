/*
 * Reads and writes pictures stored as a signature followed by PNG-style chunks, leaving the pixel
 * coding to the PNG and JPEG classes. NextChunk walks the chunks for the readers and PutChunk
 * builds them for the writers. The MNG reader cuts the first embedded image out of the stream,
 * puts the matching signature before it and decodes it as PNG or passes it to the JNG reader. The
 * JNG reader joins data chunks into a colour and an alpha stream, decodes each and merges them. No
 * state outlives a call; within one, the reader must stand at the start of a chunk whenever
 * NextChunk runs.
 */
#include "rtl/graphics/ImagingNetworkGraphics.h"

#include "rtl/graphics/Jpeg.h"
#include "rtl/graphics/PngImage.h"

#include <png.h>
#include <zlib.h>

#include <cstring>

namespace vx {

namespace {

const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const uint8_t MngSignature[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const uint8_t JngSignature[8] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// One parsed chunk. Data and Stored point into the buffer the reader walks, so a chunk must not
// outlive that buffer.
struct TChunk {
    char Type[5] = {};
    const uint8_t* Data = nullptr;
    uint32_t Length = 0;
    // The whole chunk as stored: length, type, data, CRC.
    const uint8_t* Stored = nullptr;
    bool Is(const char* type) const { return std::memcmp(Type, type, 4) == 0; }
};

// Reads the chunk at the reader's position and leaves the reader at the next one. Stored has to be
// noted before the first read moves the position.
TChunk NextChunk(TByteReader& reader)
{
    TChunk chunk;
    chunk.Stored = reader.Data() + reader.Position();
    chunk.Length = reader.U32BE();
    std::memcpy(chunk.Type, reader.Take(4), 4);
    // PNG limits a chunk length to 2^31 - 1; a larger value is damage and is refused before it is
    // used to take data.
    if (chunk.Length > 0x7FFFFFFF)
        throw EReadError();
    chunk.Data = reader.Take(chunk.Length);
    // Steps over the CRC. ReadMng relies on the position being behind it to copy an IEND whole.
    reader.Skip(4);
    return chunk;
}

// Appends one chunk. The length must fit in 32 bits; data may be null when it is 0, as for IEND,
// which then takes 12 bytes.
void PutChunk(TImagingBytes& out, const char* type, const uint8_t* data, size_t length)
{
    PutU32BE(out, uint32_t(length));
    // The CRC covers type and data but not the length, so the start is noted after the length is
    // written. It is an index because the inserts may move the buffer.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (length > 0)
        out.insert(out.end(), data, data + length);
    PutU32BE(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

template <class T> void DecodeWith(const uint8_t* data, size_t size, T& graphic)
{
    TMemoryStream stream;
    stream.WriteBuffer(data, int64_t(size));
    // Writing leaves the position at the end, where loading would find nothing.
    stream.SetPosition(0);
    graphic.LoadFromStream(stream);
}

template <class T> TImagingBytes EncodeWith(T& graphic)
{
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    // The bytes are copied out because the stream's memory ends with this function.
    return TImagingBytes(stream.Memory(), stream.Memory() + stream.Size());
}

// The chunks of a PNG file behind its signature.
TImagingBytes PngChunks(const TBitmap& bitmap)
{
    TPngImage png;
    png.Assign(const_cast<TBitmap*>(&bitmap));
    const TImagingBytes file = EncodeWith(png);
    // Dropping the 8 signature bytes leaves IHDR to IEND, the span ReadMng looks for inside an MNG
    // stream.
    return TImagingBytes(file.begin() + 8, file.end());
}

} // namespace

// The size is tested first so that a shorter buffer is not read past its end.
bool IsMngFile(const uint8_t* data, size_t size)
{
    return size >= 8 && std::memcmp(data, MngSignature, 8) == 0;
}

bool IsJngFile(const uint8_t* data, size_t size)
{
    return size >= 8 && std::memcmp(data, JngSignature, 8) == 0;
}

// Decodes colour and alpha apart and joins them last. The caller's image is handed the result only
// at the end, so an earlier error leaves it as it was.
void ReadJng(const uint8_t* data, size_t size, TDecodedImage& image)
{
    if (!IsJngFile(data, size))
        InvalidImage(JngFormatName);
    TByteReader reader(data, size);
    reader.Skip(8);
    const TChunk header = NextChunk(reader);
    if (!header.Is("JHDR") || header.Length != 16)
        InvalidImage(JngFormatName);
    TByteReader fields(header.Data, header.Length);
    const uint32_t width = fields.U32BE(), height = fields.U32BE();
    const uint8_t colourType = fields.U8(), sampleDepth = fields.U8(), compression = fields.U8();
    const uint8_t interlace = fields.U8(), alphaDepth = fields.U8(), alphaCompression = fields.U8();
    const bool alpha = colourType == 12 || colourType == 14;
    const bool alphaDepthFits =
        alphaDepth == 1 || alphaDepth == 2 || alphaDepth == 4 || alphaDepth == 8 || alphaDepth == 16;
    // The alpha fields count only for types 12 and 14: compression 0 needs one of the listed
    // depths, and the only other compression taken is 8. Sizes above INT32_MAX are refused because
    // the casts to int32_t below could not hold them.
    if ((colourType != 8 && colourType != 10 && !alpha) || sampleDepth != 8 || compression != 8 ||
        (interlace != 0 && interlace != 8) ||
        (alpha && (alphaCompression == 0 ? !alphaDepthFits : alphaCompression != 8)) || width == 0 || height == 0 ||
        width > INT32_MAX || height > INT32_MAX)
        InvalidImage(JngFormatName);
    CheckImageSize(width, height);
    TImagingBytes jpeg, alphaData;
    bool ended = false;
    // Either stream may be split over several chunks, which are joined in file order. Alpha comes
    // only from the chunk type that the header's alpha compression selects; other chunks are
    // passed over.
    while (!ended) {
        const TChunk chunk = NextChunk(reader);
        if (chunk.Is("JDAT"))
            jpeg.insert(jpeg.end(), chunk.Data, chunk.Data + chunk.Length);
        else if ((chunk.Is("IDAT") && alphaCompression == 0) || (chunk.Is("JDAA") && alphaCompression == 8))
            alphaData.insert(alphaData.end(), chunk.Data, chunk.Data + chunk.Length);
        ended = chunk.Is("IEND");
    }
    if (jpeg.empty() || (alpha && alphaData.empty()))
        InvalidImage(JngFormatName);
    TJPEGImage colour;
    DecodeWith(jpeg.data(), jpeg.size(), colour);
    // The JPEG states its own size. It must agree with the header because the merge below indexes
    // rows and pixels by the header's width and height.
    if (uint32_t(colour.Width()) != width || uint32_t(colour.Height()) != height)
        InvalidImage(JngFormatName);
    TDecodedImage decoded;
    if (!alpha) {
        decoded.TakeImage(colour);
        image.TakeImage(decoded);
        return;
    }
    // Both decoders are declared outside the branches because mask points to one of them until the
    // merge is done.
    TBitmap* mask;
    TPngImage pngMask;
    TJPEGImage jpegMask;
    if (alphaCompression == 0) {
        // The alpha samples are the image data of a grey PNG of the alpha depth.
        TImagingBytes png(PngSignature, PngSignature + 8);
        TImagingBytes ihdr;
        PutU32BE(ihdr, width);
        PutU32BE(ihdr, height);
        // Bit depth, colour type 0 for grey, compression, filter and interlace complete the 13
        // bytes of an IHDR.
        ihdr.insert(ihdr.end(), {alphaDepth, 0, 0, 0, 0});
        PutChunk(png, "IHDR", ihdr.data(), ihdr.size());
        PutChunk(png, "IDAT", alphaData.data(), alphaData.size());
        PutChunk(png, "IEND", nullptr, 0);
        DecodeWith(png.data(), png.size(), pngMask);
        mask = &pngMask;
    } else {
        DecodeWith(alphaData.data(), alphaData.size(), jpegMask);
        mask = &jpegMask;
    }
    if (uint32_t(mask->Width()) != width || uint32_t(mask->Height()) != height)
        InvalidImage(JngFormatName);
    decoded.NewImage(int32_t(width), int32_t(height), pf32bit);
    for (int32_t y = 0; y < int32_t(height); ++y) {
        uint8_t* out = decoded.Row(y);
        const uint8_t* in = colour.ScanLine(y);
        const uint8_t* a = mask->ScanLine(y);
        // The first byte of each mask pixel is the alpha, whatever the pixel size: a 24-bit mask
        // gives a step of 3, so pixel 5 is read at byte 15.
        const size_t step = size_t(mask->BitsPerPixel() / 8);
        for (size_t x = 0; x < width; ++x) {
            std::memcpy(out + x * 4, in + x * 3, 3);
            out[x * 4 + 3] = a[x * step];
        }
    }
    image.TakeImage(decoded);
}

// Decodes only the first image behind the MHDR. Reaching MEND before an IHDR or JHDR means there
// is no picture, which is an error.
void ReadMng(const uint8_t* data, size_t size, TDecodedImage& image)
{
    if (!IsMngFile(data, size))
        InvalidImage(MngFormatName);
    TByteReader reader(data, size);
    reader.Skip(8);
    if (!NextChunk(reader).Is("MHDR"))
        InvalidImage(MngFormatName);
    while (true) {
        const TChunk chunk = NextChunk(reader);
        if (chunk.Is("MEND"))
            InvalidImage(MngFormatName);
        const bool png = chunk.Is("IHDR");
        if (!png && !chunk.Is("JHDR"))
            continue;
        // The embedded image runs from its header to its IEND; it is read as a file of its own.
        TImagingBytes file(png ? PngSignature : JngSignature, (png ? PngSignature : JngSignature) + 8);
        // Stored points at the header chunk's length field, so the copy begins with the whole
        // header. The loop then moves the reader behind the next IEND, where the copy ends.
        const uint8_t* start = chunk.Stored;
        while (!NextChunk(reader).Is("IEND")) {
        }
        file.insert(file.end(), start, reader.Data() + reader.Position());
        if (png) {
            TPngImage decoded;
            DecodeWith(file.data(), file.size(), decoded);
            image.TakeImage(decoded);
        } else {
            // The signature put in front lets the copy pass ReadJng's own check.
            ReadJng(file.data(), file.size(), image);
        }
        return;
    }
}

TImagingBytes WriteMng(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        throw EInvalidGraphicOperation("Cannot save an empty Multiple Network Graphics image");
    TImagingBytes out(MngSignature, MngSignature + 8);
    TImagingBytes header;
    // Frame size, one tick per second, one layer, one frame, one tick of play, a simple profile.
    for (uint32_t v : {uint32_t(bitmap.Width()), uint32_t(bitmap.Height()), 1u, 1u, 1u, 1u, 1u})
        PutU32BE(header, v);
    PutChunk(out, "MHDR", header.data(), header.size());
    const TImagingBytes chunks = PngChunks(bitmap);
    out.insert(out.end(), chunks.begin(), chunks.end());
    // The embedded PNG brought its own IEND along; MEND closes the outer stream.
    PutChunk(out, "MEND", nullptr, 0);
    return out;
}

TImagingBytes WriteJng(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        throw EInvalidGraphicOperation("Cannot save an empty JPEG Network Graphics image");
    const bool alpha = bitmap.BitsPerPixel() == 32;
    const uint32_t w = uint32_t(bitmap.Width()), h = uint32_t(bitmap.Height());
    TImagingBytes out(JngSignature, JngSignature + 8);
    TImagingBytes header;
    PutU32BE(header, w);
    PutU32BE(header, h);
    // With the two sizes these 8 bytes fill the 16 that ReadJng demands. The 0 behind the alpha
    // depth is the alpha compression, which sends ReadJng to the IDAT chunks.
    header.insert(header.end(), {uint8_t(alpha ? 14 : 10), 8, 8, 0, uint8_t(alpha ? 8 : 0), 0, 0, 0});
    PutChunk(out, "JHDR", header.data(), header.size());
    TJPEGImage colour;
    colour.Assign(const_cast<TBitmap*>(&bitmap));
    colour.SetCompressionQuality(90);
    const TImagingBytes jpeg = EncodeWith(colour);
    PutChunk(out, "JDAT", jpeg.data(), jpeg.size());
    if (alpha) {
        // The alpha samples through the PNG library's own filtering and compression: the IDAT data of a grey PNG.
        const TImagingBytes bgra = BitmapBGRA(bitmap);
        std::vector<uint8_t> grey(size_t(w) * h);
        for (size_t i = 0; i < grey.size(); ++i)
            grey[i] = bgra[i * 4 + 3];
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        png.width = w;
        png.height = h;
        png.format = PNG_FORMAT_GRAY;
        png_alloc_size_t size = 0;
        // The first call has no buffer and reports the size needed; the second writes the file and
        // sets size to the bytes used. A row stride of 0 means tightly packed rows, as grey has.
        if (png_image_write_to_memory(&png, nullptr, &size, 0, grey.data(), 0, nullptr) == 0)
            throw EInvalidGraphicOperation(std::string("JNG alpha not written: ") + png.message);
        TImagingBytes file(size);
        if (png_image_write_to_memory(&png, file.data(), &size, 0, grey.data(), 0, nullptr) == 0)
            throw EInvalidGraphicOperation(std::string("JNG alpha not written: ") + png.message);
        file.resize(size);
        TByteReader reader(file.data(), file.size());
        reader.Skip(8);
        // Only the IDAT chunks are kept. ReadJng rebuilds the IHDR from the JHDR's size and alpha
        // depth, and PutChunk computes each CRC anew.
        for (TChunk chunk = NextChunk(reader); !chunk.Is("IEND"); chunk = NextChunk(reader))
            if (chunk.Is("IDAT"))
                PutChunk(out, "IDAT", chunk.Data, chunk.Length);
    }
    PutChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace vx
