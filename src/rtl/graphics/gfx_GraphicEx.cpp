/*
 * Recognises, decodes and encodes picture files, steering each format to its codec, and offers
 * them to TPicture through TImagingGraphic. Loading goes from bytes to FormatOfBytes, then through
 * DecodeImagingFormat into a temporary image, which the graphic takes over together with the
 * format found. Saving runs through EncodeImagingFormat with that remembered format or, for a
 * file, one picked by extension. One table of formats supplies names, extensions and whether
 * saving is possible, and RegisterPictureFormats feeds the same table to TPicture.
 */
#include "rtl/graphics/gfx_GraphicEx.h"

#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/GifImage.h"
#include "rtl/graphics/ImagingDDS.h"
#include "rtl/graphics/ImagingGIF.h"
#include "rtl/graphics/ImagingJpeg2000.h"
#include "rtl/graphics/ImagingNetworkGraphics.h"
#include "rtl/graphics/ImagingPCX.h"
#include "rtl/graphics/ImagingPNM.h"
#include "rtl/graphics/ImagingPSD.h"
#include "rtl/graphics/Jpeg.h"
#include "rtl/graphics/PngImage.h"
#include "rtl/graphics/RtlGraphicsUnitSections.h"
#include "rtl/graphics/TGA.h"
#include "rtl/graphics/TiffImage.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vx {

// Each row must stand at the position of its TImagingFormat value, because ImagingFileFormat uses
// that value as the index. The last field, CanSave, must agree with the cases EncodeImagingFormat
// can write.
const std::vector<TImagingFileFormat>& ImagingFileFormats()
{
    static const std::vector<TImagingFileFormat> formats = {
        {ifBitmap, "Windows Bitmap Image", {"bmp", "dib"}, true},
        {ifJpeg, "Joint Photographic Experts Group Image", {"jpg", "jpeg", "jfif", "jpe", "jif"}, true},
        {ifPng, "Portable Network Graphics", {"png"}, true},
        {ifMng, "Multiple Network Graphics", {"mng"}, true},
        {ifJng, "JPEG Network Graphics", {"jng"}, true},
        {ifGif, "Graphics Interchange Format", {"gif"}, true},
        {ifTarga, "Truevision Targa Image", {"tga"}, true},
        {ifDds, "DirectDraw Surface", {"dds"}, true},
        {ifTiff, "Tagged Image File Format", {"tif", "tiff"}, true},
        {ifPcx, "ZSoft Paintbrush Image", {"pcx"}, false},
        {ifPsd, "Photoshop Image", {"psd", "pdd"}, false},
        {ifJpeg2000, "JPEG 2000 Image", {"jp2", "j2k", "j2c", "jpx", "jpc"}, false},
        {ifPbm, "Portable Bit Map", {"pbm"}, true},
        {ifPgm, "Portable Gray Map", {"pgm"}, true},
        {ifPpm, "Portable Pixel Map", {"ppm"}, true},
        {ifPam, "Portable Arbitrary Map", {"pam"}, true},
        {ifPfm, "Portable Float Map", {"pfm"}, true},
    };
    return formats;
}

// No range check: format must be a value that has a row.
const TImagingFileFormat& ImagingFileFormat(TImagingFormat format)
{
    return ImagingFileFormats()[static_cast<size_t>(format)];
}

// Takes the extension with or without its dot and in either case: ".TIF" becomes "tif" and gives
// ifTiff. When nothing matches, format is left as it was, and SaveToFile counts on that to keep
// its default.
bool ImagingFormatOfExtension(const std::string& extension, TImagingFormat& format)
{
    const std::string bare = LowerCase(!extension.empty() && extension[0] == '.' ? extension.substr(1) : extension);
    for (const TImagingFileFormat& f : ImagingFileFormats())
        for (const std::string& e : f.Extensions)
            if (e == bare) {
                format = f.Format;
                return true;
            }
    return false;
}

namespace {

// The size is compared first, so short data is not read past its end. The length is passed
// explicitly because the TIFF signatures contain a zero byte, at which a string function would
// stop.
bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t length)
{
    return size >= length && std::memcmp(data, magic, length) == 0;
}

// The formats that have a signature, told by it alone.
bool SignedFormat(const uint8_t* data, size_t size, TImagingFormat& format)
{
    // Set by IsPnmFile and read just in the branch where that test succeeded. The first test that
    // matches decides.
    TPnmKind kind;
    if (StartsWith(data, size, "BM", 2))
        format = ifBitmap;
    else if (StartsWith(data, size, "\xFF\xD8\xFF", 3))
        format = ifJpeg;
    else if (StartsWith(data, size, "\x89PNG\r\n\x1A\n", 8))
        format = ifPng;
    else if (IsMngFile(data, size))
        format = ifMng;
    else if (IsJngFile(data, size))
        format = ifJng;
    else if (StartsWith(data, size, "GIF8", 4))
        format = ifGif;
    else if (IsDdsFile(data, size))
        format = ifDds;
    else if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4))
        format = ifTiff;
    else if (IsPsdFile(data, size))
        format = ifPsd;
    else if (IsJpeg2000File(data, size))
        format = ifJpeg2000;
    else if (IsPnmFile(data, size, &kind))
        format = kind == TPnmKind::Pbm   ? ifPbm
                 : kind == TPnmKind::Pgm ? ifPgm
                 : kind == TPnmKind::Ppm ? ifPpm
                 : kind == TPnmKind::Pam ? ifPam
                                         : ifPfm;
    else if (IsPcxFile(data, size))
        format = ifPcx;
    else
        return false;
    return true;
}

// Runs the graphic class T on a private copy of the bytes and passes its pixels on, so the codec
// classes serve as plain decoders. T must be a bitmap class that TakeImage accepts.
template <class T> void DecodeWith(const uint8_t* data, size_t size, TDecodedImage& image)
{
    TMemoryStream stream;
    stream.WriteBuffer(data, int64_t(size));
    // Writing left the position at the end; without this the graphic would find nothing to read.
    stream.SetPosition(0);
    T graphic;
    graphic.LoadFromStream(stream);
    image.TakeImage(graphic);
}

// The bitmap is first assigned to a T, which then writes itself in its own format. Assign wants a
// non-const pointer, hence the cast; the bitmap serves as the source.
template <class T> TImagingBytes EncodeWith(const TBitmap& bitmap)
{
    T graphic;
    graphic.Assign(const_cast<TBitmap*>(&bitmap));
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return TImagingBytes(stream.Memory(), stream.Memory() + stream.Size());
}

// Meant for the five Pbm to Pfm formats; whatever is not named counts as Pfm.
TPnmKind PnmKindOf(TImagingFormat format)
{
    switch (format) {
    case ifPbm:
        return TPnmKind::Pbm;
    case ifPgm:
        return TPnmKind::Pgm;
    case ifPpm:
        return TPnmKind::Ppm;
    case ifPam:
        return TPnmKind::Pam;
    default:
        return TPnmKind::Pfm;
    }
}

} // namespace

// Signatures go first because a Targa header is merely plausible, and other data may happen to fit
// it. On false, format carries no meaning.
bool DetectImagingFormat(const uint8_t* data, size_t size, TImagingFormat& format)
{
    if (SignedFormat(data, size, format))
        return true;
    if (IsPlausibleTarga(data, size)) {
        format = ifTarga;
        return true;
    }
    return false;
}

// Format is trusted to be the right one: nothing is detected here, and wrong data is left to the
// codec to refuse.
void DecodeImagingFormat(TImagingFormat format, const uint8_t* data, size_t size, TDecodedImage& image)
{
    switch (format) {
    case ifBitmap: {
        TMemoryStream stream;
        stream.WriteBuffer(data, int64_t(size));
        stream.SetPosition(0);
        LoadBitmapFromBmpStream(image, stream);
        return;
    }
    case ifJpeg:
        return DecodeWith<TJPEGImage>(data, size, image);
    case ifPng:
        return DecodeWith<TPngImage>(data, size, image);
    case ifMng:
        return ReadMng(data, size, image);
    case ifJng:
        return ReadJng(data, size, image);
    case ifGif:
        return DecodeWith<TGIFImage>(data, size, image);
    case ifTarga:
        // The count of bytes used is dropped, so data behind the picture is ignored.
        ReadTarga(data, size, image);
        return;
    case ifDds:
        return ReadDds(data, size, image);
    case ifTiff:
        return DecodeWith<TTIFFImage>(data, size, image);
    case ifPcx:
        return ReadPcx(data, size, image);
    case ifPsd:
        return ReadPsd(data, size, image);
    case ifJpeg2000:
        return ReadJpeg2000(data, size, image);
    // The remaining formats are the Pbm to Pfm family; ReadPnm gets no kind and has to find it in
    // the data.
    default:
        return ReadPnm(data, size, image);
    }
}

// Returns the complete file in memory, so callers can finish encoding before they touch a stream
// or file.
TImagingBytes EncodeImagingFormat(TImagingFormat format, const TBitmap& bitmap)
{
    switch (format) {
    case ifBitmap: {
        TMemoryStream stream;
        SaveBitmapToBmpStream(bitmap, stream);
        return TImagingBytes(stream.Memory(), stream.Memory() + stream.Size());
    }
    case ifJpeg:
        return EncodeWith<TJPEGImage>(bitmap);
    case ifPng:
        return EncodeWith<TPngImage>(bitmap);
    case ifMng:
        return WriteMng(bitmap);
    case ifJng:
        return WriteJng(bitmap);
    case ifGif:
        return WriteGif(bitmap);
    case ifTarga:
        return WriteTarga32(bitmap);
    case ifDds:
        return WriteDds(bitmap);
    case ifTiff:
        return EncodeWith<TTIFFImage>(bitmap);
    case ifPcx:
    case ifPsd:
    case ifJpeg2000:
        // This call has to raise: if it returned, control would run on into the case below and
        // write a Pfm file.
        SavingNotSupported(ImagingFileFormat(format).Name);
    default:
        return WritePnm(bitmap, PnmKindOf(format));
    }
}

// ---- TImagingGraphic ----

void TImagingGraphic::Assign(TPersistent* source)
{
    inherited::Assign(source);
    // A graphic of free format also takes the source's format, so a copy of a loaded GIF saves as
    // GIF. A typed one keeps its own and takes just the picture.
    if (auto* other = dynamic_cast<TImagingGraphic*>(source); other != nullptr && !FFixed)
        FFormat = other->FFormat;
}

// For a fixed graphic this confirms its format or raises; for a free one it detects the format. A
// fixed Targa accepts any bytes here, leaving it to ReadTarga to refuse them.
TImagingFormat TImagingGraphic::FormatOfBytes(const uint8_t* data, size_t size) const
{
    TImagingFormat format;
    if (FFixed) {
        // The typed classes read their own format: the Targa class any file, the others one that is signed so.
        if (FFormat == ifTarga || (SignedFormat(data, size, format) && format == FFormat))
            return FFormat;
        InvalidImage(ImagingFileFormat(FFormat).Name);
    }
    if (!DetectImagingFormat(data, size, format))
        throw EInvalidGraphic("The picture is of no known image file format");
    return format;
}

// Detection and decoding both finish before the graphic is changed. If either raises, the old
// picture and its FFormat stay together, which matters since SaveToStream encodes by FFormat.
void TImagingGraphic::LoadBytes(const uint8_t* data, size_t size)
{
    const TImagingFormat format = FormatOfBytes(data, size);
    TDecodedImage decoded;
    DecodeImagingFormat(format, data, size, decoded);
    TakeImage(decoded);
    FFormat = format;
    Changed(this);
}

void TImagingGraphic::LoadFromStream(TStream& stream)
{
    // A file in memory is decoded where it lies.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
        // A position outside the stream is pulled to its nearest end, so the size below cannot
        // turn negative; past the end it is 0.
        const int64_t position = std::clamp<int64_t>(memory->Position(), 0, memory->Size());
        LoadBytes(memory->Memory() + position, size_t(memory->Size() - position));
        // The bytes were read without moving the stream, so the position is set as if all of them
        // had been consumed.
        memory->SetPosition(memory->Size());
        return;
    }
    const std::vector<uint8_t> data = ReadRemainingBytes(stream);
    LoadBytes(data.data(), data.size());
}

// Writes the format last loaded or assigned. A free graphic that holds a PSD therefore raises
// here, whereas WriteData turns to PNG.
void TImagingGraphic::SaveToStream(TStream& stream)
{
    const TImagingBytes file = EncodeImagingFormat(FFormat, *this);
    stream.WriteBuffer(file.data(), int64_t(file.size()));
}

void TImagingGraphic::SaveToFile(const std::string& fileName)
{
    TImagingFormat format = FFormat;
    // The extension decides for a free graphic: one loaded from PNG and saved as "a.gif" writes a
    // GIF. With an unknown extension, or for a typed class, FFormat stands.
    if (!FFixed)
        ImagingFormatOfExtension(ExtractFileExt(fileName), format);
    // Encoded first, so that an unwritable format leaves any file of that name alone.
    const TImagingBytes file = EncodeImagingFormat(format, *this);
    SaveFileSafely(fileName, [&file](TStream& stream) { stream.WriteBuffer(file.data(), int64_t(file.size())); });
}

// Accepts both layouts a component stream may hold, the bare file and one behind its length.
// WriteData produces the bare one.
void TImagingGraphic::ReadData(TStream& stream)
{
    const std::vector<uint8_t> data = ReadRemainingBytes(stream);
    // Bare files are told by their signature; otherwise an Int32 length may come first. A Targa file, which has no
    // signature, is taken bare unless a length that fits comes before a Targa header.
    auto readable = [this](const uint8_t* bytes, size_t size) {
        // Tells whether these bytes could be loaded by this graphic, without raising: a fixed one
        // asks for its own format, a free one for any.
        TImagingFormat format;
        if (FFixed)
            return FFormat == ifTarga ? IsPlausibleTarga(bytes, size)
                                      : SignedFormat(bytes, size, format) && format == FFormat;
        return DetectImagingFormat(bytes, size, format);
    };
    TImagingFormat format;
    // For a typed class, another format's signature does not count as bare, so the length form is
    // still tried.
    const bool signedBare = SignedFormat(data.data(), data.size(), format) && (!FFixed || format == FFormat);
    if (!signedBare && data.size() >= 4) {
        int32_t length = 0;
        std::memcpy(&length, data.data(), 4);
        // Of 104 bytes, a leading length of 100 fills the rest exactly and is accepted once the
        // data behind it is readable. A length of 60 leaves bytes over, so it is accepted just
        // when the whole block does not look like a Targa file.
        if (length >= 0 && size_t(length) <= data.size() - 4 && readable(data.data() + 4, size_t(length)) &&
            (size_t(length) == data.size() - 4 || !IsPlausibleTarga(data.data(), data.size()))) {
            LoadBytes(data.data() + 4, size_t(length));
            return;
        }
    }
    // Neither form was proven by now, or the file is bare; LoadBytes raises if the format remains
    // unknown.
    LoadBytes(data.data(), data.size());
}

void TImagingGraphic::WriteData(TStream& stream)
{
    // A free graphic holding a format that cannot be saved, such as PCX, is stored as PNG, so
    // writing a component does not fail. A fixed one keeps its format, since its ReadData would
    // refuse PNG data.
    const TImagingFormat format = ImagingFileFormat(FFormat).CanSave || FFixed ? FFormat : ifPng;
    const TImagingBytes file = EncodeImagingFormat(format, *this);
    stream.WriteBuffer(file.data(), int64_t(file.size()));
}

// ---- The table ----

namespace {

// The typed classes in the order of their rows.
std::vector<TClass> TypedImagingClasses()
{
    // Registering and unregistering both walk this list, so a class added here is also removed at
    // the end.
    return {TImagingTarga::StaticClass(), TImagingDDS::StaticClass(),   TImagingJNG::StaticClass(),
            TImagingMNG::StaticClass(),   TImagingGIF::StaticClass(),   TImagingPNG::StaticClass(),
            TImagingJpeg::StaticClass(),  TImagingBitmap::StaticClass()};
}

// How often the table was asked for since it was last removed.
int& RegistrationCount()
{
    static int count = 0;
    return count;
}

} // namespace

void RegisterImagingFormat(TImagingFormat format)
{
    const TImagingFileFormat& f = ImagingFileFormat(format);
    for (const std::string& extension : f.Extensions)
        TPicture::RegisterFileFormat(extension, " " + f.Name, TImagingGraphic::StaticClass());
}

// The class is asked for its format through a short-lived instance, freed on return. It must be a
// TImagingGraphic with a fixed format, as its extensions are looked up by that format.
void RegisterImagingGraphicClass(TClass graphicClass)
{
    std::unique_ptr<TGraphic> graphic(NewGraphic(graphicClass));
    auto* imaging = dynamic_cast<TImagingGraphic*>(graphic.get());
    Assert(imaging != nullptr && imaging->FixedFormat());
    const TImagingFileFormat& f = ImagingFileFormat(imaging->ImageFormat());
    for (const std::string& extension : f.Extensions)
        TPicture::RegisterFileFormat(extension, " " + f.Name, graphicClass);
}

void RegisterPictureFormats()
{
    // Just the first call registers; later ones raise the count and leave the entries single.
    if (RegistrationCount()++ > 0)
        return;
    const std::vector<TImagingFileFormat>& formats = ImagingFileFormats();
    // The generic rows go in from last to first, ending with the Windows bitmap; the typed classes
    // follow, so their entries for the same extensions are the later ones.
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
        RegisterImagingFormat(it->Format);
    RegisterClass(TImagingGraphic::StaticClass());
    for (TClass typed : TypedImagingClasses()) {
        RegisterImagingGraphicClass(typed);
        RegisterClass(typed);
    }
}

// One call removes everything, however often registration was asked for, and a further call does
// nothing. With the count back at zero, RegisterPictureFormats can build the table anew.
void UnregisterPictureFormats()
{
    if (RegistrationCount() == 0)
        return;
    RegistrationCount() = 0;
    // One call per class is enough though it was registered under many extensions. As in the loop
    // below, TPicture lets go of the class before its class registration ends.
    TPicture::UnregisterGraphicClass(TImagingGraphic::StaticClass());
    UnRegisterClass(TImagingGraphic::StaticClass());
    for (TClass typed : TypedImagingClasses()) {
        TPicture::UnregisterGraphicClass(typed);
        UnRegisterClass(typed);
    }
}

void GraphicExInitialization()
{
    RegisterPictureFormats();
}

void GraphicExFinalization()
{
    UnregisterPictureFormats();
}

} // namespace vx
