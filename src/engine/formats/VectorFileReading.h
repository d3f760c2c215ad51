// What every model-file reader shares: little-endian fields read through a buffer that raises the stream's read
// error on a short read, a model text split into lines, and the checks that keep a file's counts and indices from
// sizing an allocation or pointing past a list before they are used. Errors name the format, the item, the value
// and the line or record, so an author knows where the file went wrong.
#pragma once

#include "engine/base/VectorTypes.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "rtl/ClassesStreams.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Reads a stream's little-endian fields from its position on, through a buffer of its own. A field that the stream
// cannot fill raises EReadError "Stream read error". The stream is left just after the last byte consumed.
class TLittleEndianReader {
public:
    explicit TLittleEndianReader(TStream& stream);
    ~TLittleEndianReader();
    TLittleEndianReader(const TLittleEndianReader&) = delete;
    TLittleEndianReader& operator=(const TLittleEndianReader&) = delete;

    void Read(void* buffer, int64_t count);
    // The next count bytes, consumed; the pointer is valid until the next call.
    const uint8_t* Take(int64_t count)
    {
        if (static_cast<int64_t>(bufferEnd_ - bufferStart_) < count)
            Fill(count);
        const uint8_t* p = buffer_.data() + bufferStart_;
        bufferStart_ += static_cast<size_t>(count);
        position_ += count;
        return p;
    }
    void Skip(int64_t count);
    int32_t Int32();
    uint32_t UInt32();
    uint16_t UInt16();
    int16_t Int16();
    uint8_t Byte();
    float Single();
    TAffineVector AffineVector();
    // count characters as they stand.
    std::string Chars(int count);

    // Offset from the stream's start of the next byte to be consumed.
    int64_t Position() const { return position_; }
    // Moves to an offset from the stream's start; past the end raises EReadError.
    void Seek(int64_t position);
    // The bytes between the next one to be consumed and the stream's end.
    int64_t BytesLeft() const { return size_ - position_; }

private:
    void Fill(int64_t count);

    TStream& stream_;
    int64_t size_;
    int64_t position_;
    std::vector<uint8_t> buffer_;
    size_t bufferStart_ = 0;
    size_t bufferEnd_ = 0;
};

// Writes little-endian fields to a stream through a buffer; the writer calls Flush at its end, which hands the rest
// to the stream's WriteBuffer, whose errors pass unchanged.
class TLittleEndianWriter {
public:
    explicit TLittleEndianWriter(TStream& stream) : stream_(stream) {}
    TLittleEndianWriter(const TLittleEndianWriter&) = delete;
    TLittleEndianWriter& operator=(const TLittleEndianWriter&) = delete;

    void Write(const void* buffer, size_t count);
    void Int32(int32_t v);
    void UInt16(uint16_t v);
    void Single(float v);
    void AffineVector(const TAffineVector& v);
    void Flush();

private:
    TStream& stream_;
    std::vector<uint8_t> buffer_;
};

// Little-endian fields at p, for records taken whole.
inline uint32_t UInt32At(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline float SingleAt(const uint8_t* p)
{
    return std::bit_cast<float>(UInt32At(p));
}
inline TAffineVector AffineVectorAt(const uint8_t* p)
{
    return {SingleAt(p), SingleAt(p + 4), SingleAt(p + 8)};
}

// The rest of a stream as text lines: a line ends at CR, LF or CR LF, a last line without an end counts, an empty
// text has no line. A text of more lines than an int counts raises EInvalidVectorFile. Each line is also a
// zero-terminated C string, for the number parsers that run to the end.
class TTextLines {
public:
    explicit TTextLines(TStream& stream);

    int Count() const { return static_cast<int>(starts_.size()); }
    std::string_view Line(int index) const;
    const char* CStr(int index) const { return text_.get() + starts_[static_cast<size_t>(index)]; }

private:
    std::unique_ptr<char[]> text_;
    std::vector<size_t> starts_;
    std::vector<size_t> lengths_;
};

// Makes room for more items in list, doubling its capacity when it must grow: lists filled item by item from a
// text whose item count is not known beforehand grow in time proportional to their size.
void GrowFor(TBaseList* list, int more);

// Without the characters up to ' ' at both ends.
std::string_view TrimView(std::string_view s);
// Whether s begins with prefix, upper-casing s's ASCII letters; prefix is upper case.
bool StartsWithUpper(std::string_view s, std::string_view prefix);
// The items of s between blanks, control characters and commas; runs of them separate once.
void SplitItems(std::string_view s, std::vector<std::string_view>& items);
// A number in locale-free notation ('.' or ','), default when it is not one.
float ItemToFloat(std::string_view item, float defaultValue = 0);
// The next item of s from pos on (pos moves past it); empty at the end.
std::string_view NextItem(std::string_view s, size_t& pos);

// The items of a line split as a string list's comma text: blanks (control characters too) and commas separate,
// a comma after an item opens the next one even when it is empty (one ending the text gives a last empty item),
// and a double-quoted item keeps its blanks and commas, a doubled quote inside standing for one. The items point
// into the line, or into the splitter for quoted ones that had doubled quotes; they are valid until the next Split.
class TCommaTextItems {
public:
    void Split(std::string_view line);
    size_t Count() const { return items_.size(); }
    std::string_view operator[](size_t index) const { return items_[index]; }

private:
    std::vector<std::string_view> items_;
    std::vector<std::unique_ptr<std::string>> unquoted_;
};

// An integer item: plain decimal digits converted directly, every other notation through StrToInt, whose
// conversion error (EConvertError) an item that is no integer raises.
int32_t ItemToInt(std::string_view item);

// What a skeletal reader adds to its mesh's skeleton and an actor's animations, taken back when the read fails: the
// frames, root bones and animations beyond those there before, a frame as it was before the reader filled it again,
// the current frame and the actor's reference. The mesh's own loading takes back the mesh objects.
class TSkeletonReadGuard {
public:
    explicit TSkeletonReadGuard(TGLBaseMesh* mesh);
    ~TSkeletonReadGuard();
    TSkeletonReadGuard(const TSkeletonReadGuard&) = delete;
    TSkeletonReadGuard& operator=(const TSkeletonReadGuard&) = delete;

    // Keeps a copy of an existing frame before the reader changes it; once per frame.
    void KeepFrame(TSkeletonFrame* frame);
    // The reader is about to replace the current frame.
    void CurrentFrameChanges() { currentFrameChanged_ = true; }
    void Restore();

private:
    TSkeleton* skeleton_;
    TGLActor* actor_;
    int frames_;
    int rootBones_;
    int animations_ = 0;
    TActorAnimationReference reference_ = aarNone;
    std::vector<std::pair<TSkeletonFrame*, std::unique_ptr<TSkeletonFrame>>> keptFrames_;
    bool currentFrameChanged_ = false;
};

// Raises EInvalidVectorFile unless 0 <= count and count records of recordSize bytes fit in bytesLeft:
// "<format>: <count> <items> announced, <bytesLeft> bytes left".
void CheckRecordCount(const char* format, const char* items, int64_t count, int64_t recordSize, int64_t bytesLeft);
// The same for lines: "<format>: <count> <items> announced, <linesLeft> lines left".
void CheckLineCount(const char* format, const char* items, int64_t count, int64_t linesLeft);
// Raises EInvalidVectorFile unless low <= value <= high: "<format>: <item> <value> out of range (<place> <number>)",
// place being for instance "line" or "face".
void CheckRange(const char* format, const char* item, int64_t value, int64_t low, int64_t high, const char* place,
                int64_t number);
// An index into a list of count entries: 0 <= value < count.
inline void CheckIndex(const char* format, const char* item, int64_t value, int64_t count, const char* place,
                       int64_t number)
{
    if (value < 0 || value >= count)
        CheckRange(format, item, value, 0, count - 1, place, number);
}
// Raises EInvalidVectorFile unless count records of recordSize bytes at base + offset lie inside a stream of size
// bytes: "<format>: <count> <items> at offset <offset> out of the file (<place> <number>)".
void CheckFileSpan(const char* format, const char* items, int64_t base, int64_t offset, int64_t count,
                   int64_t recordSize, int64_t size, const char* place, int64_t number);
// Raises EInvalidVectorFile "<format>: <message>".
[[noreturn]] void RaiseInvalidFile(const char* format, const std::string& message);

} // namespace vx
