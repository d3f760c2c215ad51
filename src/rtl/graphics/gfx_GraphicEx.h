// The picture-format table: the picture classes of seventeen file formats, registered with TPicture by extension
// (with the description the file dialogs show) and for component streams at start-up, removed at shut-down.
//
// TImagingGraphic reads a file of any of the formats, chosen by the file's content rather than its name, keeps
// the format it read and writes it again; saved to a file it writes the format the file's extension names. The
// typed classes (TImagingPNG, …) read and write their own format only. All are bitmaps of 32 bits per pixel when
// the file has alpha, else of 24 (or as the BMP file stores them). A picture's "Data" is the bare file in the
// graphic's format; data behind an Int32 length is read too.
#pragma once

#include "rtl/graphics/ImagingCodec.h"

#include <string>
#include <vector>

namespace vx {

enum TImagingFormat {
    ifBitmap,
    ifJpeg,
    ifPng,
    ifMng,
    ifJng,
    ifGif,
    ifTarga,
    ifDds,
    ifTiff,
    ifPcx,
    ifPsd,
    ifJpeg2000,
    ifPbm,
    ifPgm,
    ifPpm,
    ifPam,
    ifPfm
};

struct TImagingFileFormat {
    TImagingFormat Format;
    std::string Name;
    // Without dots, the first being the format's own.
    std::vector<std::string> Extensions;
    bool CanSave;
};
// The formats in the table's order, from "Windows Bitmap Image" to "Portable Float Map".
const std::vector<TImagingFileFormat>& ImagingFileFormats();
const TImagingFileFormat& ImagingFileFormat(TImagingFormat format);
// The format whose extension (with or without dot, any case) this is; false when none has it.
bool ImagingFormatOfExtension(const std::string& extension, TImagingFormat& format);
// The format the bytes' signature names; Targa files, which have none, are told by a plausible header.
bool DetectImagingFormat(const uint8_t* data, size_t size, TImagingFormat& format);
// A whole file of the format into image; damaged files raise EInvalidGraphic or, cut short, EReadError.
void DecodeImagingFormat(TImagingFormat format, const uint8_t* data, size_t size, TDecodedImage& image);
// The file of the format; a format without a writer raises EInvalidGraphic "Saving <name> files is not supported".
TImagingBytes EncodeImagingFormat(TImagingFormat format, const TBitmap& bitmap);

class TImagingGraphic : public TBitmap {
    VX_CLASS(TImagingGraphic, TBitmap)
public:
    TImagingGraphic() = default;

    void Assign(TPersistent* source) override;
    // Reads the file that takes the rest of the stream; EInvalidGraphic when it is of no format of the table (or,
    // for a typed class, not of its own).
    void LoadFromStream(TStream& stream) override;
    // Writes the graphic's format.
    void SaveToStream(TStream& stream) override;
    // The generic class writes the format the extension names, the typed classes their own.
    void SaveToFile(const std::string& fileName) override;
    void ReadData(TStream& stream) override;
    // The graphic's format; the generic class writes PNG for a format it cannot write.
    void WriteData(TStream& stream) override;

    // The format read last (PNG for a picture built in memory); a typed class's own.
    TImagingFormat ImageFormat() const { return FFormat; }
    // True for the typed classes.
    bool FixedFormat() const { return FFixed; }

protected:
    explicit TImagingGraphic(TImagingFormat fixedFormat) : FFormat(fixedFormat), FFixed(true) {}

private:
    // Decodes a whole file into the graphic, which stays as it was when that fails.
    void LoadBytes(const uint8_t* data, size_t size);
    TImagingFormat FormatOfBytes(const uint8_t* data, size_t size) const;

    TImagingFormat FFormat = ifPng;
    bool FFixed = false;
};

#define VX_IMAGING_TYPED_CLASS(name, format) \
    class name : public TImagingGraphic {    \
        VX_CLASS(name, TImagingGraphic)      \
    public:                                  \
        name() : TImagingGraphic(format) {}  \
    };

VX_IMAGING_TYPED_CLASS(TImagingTarga, ifTarga)
VX_IMAGING_TYPED_CLASS(TImagingDDS, ifDds)
VX_IMAGING_TYPED_CLASS(TImagingJNG, ifJng)
VX_IMAGING_TYPED_CLASS(TImagingMNG, ifMng)
VX_IMAGING_TYPED_CLASS(TImagingGIF, ifGif)
VX_IMAGING_TYPED_CLASS(TImagingPNG, ifPng)
VX_IMAGING_TYPED_CLASS(TImagingJpeg, ifJpeg)
VX_IMAGING_TYPED_CLASS(TImagingBitmap, ifBitmap)

#undef VX_IMAGING_TYPED_CLASS

// One row per extension of the format: description " " + the format's name, class TImagingGraphic.
void RegisterImagingFormat(TImagingFormat format);
// One row per extension of the typed class's format, with the class.
void RegisterImagingGraphicClass(TClass graphicClass);
// The table: the formats from the last to the first, then TImagingGraphic for streaming; then each typed class's
// rows followed by its streaming registration. Runs once until UnregisterPictureFormats.
void RegisterPictureFormats();
// Every class of the table removed from TPicture, each followed by its streaming registration.
void UnregisterPictureFormats();

} // namespace vx
