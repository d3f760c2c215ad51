/*
 * Gives model-file readers buffered binary reading and writing, splitting of texts into lines and
 * items, number conversion, checks on counts and ranges, and a way to undo a failed skeletal read.
 * Binary fields come through Take, which lets Fill top up the buffer; position_ names the next
 * byte to consume, while the stream itself stands further on by the bytes still buffered. A text
 * is loaded whole, and its lines and items are mostly views into that block, so the TTextLines
 * object must outlive them. The skeleton guard records counts when built, is told before a frame
 * changes, and acts only when Restore is called.
 */
#include "engine/formats/VectorFileReading.h"

#include "engine/base/GLUtils.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cctype>
#include <climits>
#include <cstring>

namespace vx {

namespace {

// How much the binary reader asks of the stream at a time.
constexpr size_t cReadAhead = 64 * 1024;

// Blanks, control characters and commas separate items.
struct TSeparators {
    bool Is[256] = {};
    constexpr TSeparators()
    {
        for (int c = 0; c <= ' '; ++c)
            Is[c] = true;
        Is[static_cast<int>(',')] = true;
    }
};
constexpr TSeparators cSeparators;

inline bool IsSeparator(char c)
{
    // The cast matters where char is signed: a byte above 127 would otherwise index before the
    // table.
    return cSeparators.Is[static_cast<unsigned char>(c)];
}

// The characters of a plain decimal number, which the standard conversion reads as the engine's would.
struct TPlainNumberCharacters {
    bool Is[256] = {};
    constexpr TPlainNumberCharacters()
    {
        // No '+' here, and no letters but e and E, so words such as "inf" or "nan", which
        // std::from_chars accepts, do not count as plain.
        for (const char c : std::string_view("0123456789.-eE"))
            Is[static_cast<unsigned char>(c)] = true;
    }
};
constexpr TPlainNumberCharacters cPlainNumber;

} // namespace

// ---- TLittleEndianReader ----

TLittleEndianReader::TLittleEndianReader(TStream& stream) : stream_(stream)
{
    position_ = stream_.Position();
    // A stream already standing past its end counts as having no bytes left, not a negative
    // number.
    size_ = std::max(stream_.Size(), position_);
}

TLittleEndianReader::~TLittleEndianReader()
{
    // Bytes read ahead go back to the stream.
    if (bufferEnd_ != bufferStart_) {
        // The stream stands ahead of position_ by the unconsumed bytes. An exception leaving a
        // destructor would end the program, so a failing seek is swallowed.
        try {
            stream_.Seek(position_, soBeginning);
        } catch (...) {
        }
    }
}

// Makes count bytes available from bufferStart_ on without consuming them. The buffer may move or
// be reallocated here, which is why a pointer from Take lasts only until the next call.
void TLittleEndianReader::Fill(int64_t count)
{
    const auto wanted = static_cast<size_t>(count);
    if (bufferEnd_ - bufferStart_ >= wanted)
        return;
    // Checked before the buffer is resized, so a huge count from a damaged file raises the read
    // error instead of sizing an allocation.
    if (count > BytesLeft())
        throw EReadError();
    // Keep what is left at the front, then read at least what is wanted.
    const size_t kept = bufferEnd_ - bufferStart_;
    // Source and target may overlap, hence memmove. With 3 bytes left at offset 65533 and 4
    // wanted, the 3 move to the front and reading goes on behind them.
    if (bufferStart_ > 0 && kept > 0)
        std::memmove(buffer_.data(), buffer_.data() + bufferStart_, kept);
    bufferStart_ = 0;
    bufferEnd_ = kept;
    const size_t capacity = std::max(wanted, cReadAhead);
    if (buffer_.size() < capacity)
        buffer_.resize(capacity);
    // BytesLeft counts from position_ and so includes the kept bytes; they are subtracted because
    // the stream has already delivered them.
    const size_t toRead = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(buffer_.size() - kept), BytesLeft() - static_cast<int64_t>(kept)));
    size_t got = 0;
    // One Read may deliver less than asked, so it is repeated until the request is met or nothing
    // more comes.
    while (got < toRead) {
        const int64_t n = stream_.Read(buffer_.data() + kept + got, static_cast<int64_t>(toRead - got));
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bufferEnd_ = kept + got;
    // Reached when the stream delivers less than its Size promised. position_ has not moved yet,
    // since Take advances it only after Fill returns.
    if (bufferEnd_ < wanted)
        throw EReadError();
}

void TLittleEndianReader::Read(void* buffer, int64_t count)
{
    // A count of zero or less leaves the target untouched and consumes nothing.
    if (count > 0)
        std::memcpy(buffer, Take(count), static_cast<size_t>(count));
}

void TLittleEndianReader::Skip(int64_t count)
{
    if (count <= 0)
        return;
    // Comparing with the bytes left first also keeps position_ + count from overflowing.
    if (count > BytesLeft())
        throw EReadError();
    Seek(position_ + count);
}

void TLittleEndianReader::Seek(int64_t position)
{
    if (position < 0 || position > size_)
        throw EReadError();
    // The stream offsets covered by the buffer, consumed bytes included, so short moves backwards
    // need no stream access. With position_ 100, bufferStart_ 40 and bufferEnd_ 64 the buffer
    // covers 60 to 124, and a seek to 70 just sets bufferStart_ to 10.
    const int64_t bufferedFrom = position_ - static_cast<int64_t>(bufferStart_);
    const int64_t bufferedTo = position_ + static_cast<int64_t>(bufferEnd_ - bufferStart_);
    // The upper bound is inclusive: there the buffer is merely used up and the stream already
    // stands at that offset.
    if (position >= bufferedFrom && position <= bufferedTo) {
        bufferStart_ = static_cast<size_t>(position - bufferedFrom);
    } else {
        // Fill reads from wherever the stream stands, so emptying the buffer and moving the stream
        // belong together.
        bufferStart_ = bufferEnd_ = 0;
        stream_.Seek(position, soBeginning);
    }
    position_ = position;
}

uint32_t TLittleEndianReader::UInt32()
{
    return UInt32At(Take(4));
}

int32_t TLittleEndianReader::Int32()
{
    return static_cast<int32_t>(UInt32());
}

uint16_t TLittleEndianReader::UInt16()
{
    const uint8_t* b = Take(2);
    // Low byte first: 0x34 0x12 gives 0x1234, whatever the byte order of the machine.
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

int16_t TLittleEndianReader::Int16()
{
    return static_cast<int16_t>(UInt16());
}

uint8_t TLittleEndianReader::Byte()
{
    return *Take(1);
}

float TLittleEndianReader::Single()
{
    return std::bit_cast<float>(UInt32());
}

TAffineVector TLittleEndianReader::AffineVector()
{
    // Taking all 12 bytes at once keeps the three floats adjacent in the buffer, as AffineVectorAt
    // needs.
    return AffineVectorAt(Take(12));
}

std::string TLittleEndianReader::Chars(int count)
{
    // A negative count gives an empty string rather than a huge size after the cast.
    std::string s(static_cast<size_t>(std::max(count, 0)), '\0');
    Read(s.data(), static_cast<int64_t>(s.size()));
    return s;
}

// ---- TLittleEndianWriter ----

void TLittleEndianWriter::Write(const void* buffer, size_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    // The buffer is handed on once it holds 64 KB or more, so a single large block goes out whole
    // in the same call.
    if (buffer_.size() >= cReadAhead)
        Flush();
}

void TLittleEndianWriter::Int32(int32_t v)
{
    // Shifting the unsigned value gives the two's complement bytes: -2 is written as FE FF FF FF.
    const auto u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                          static_cast<uint8_t>(u >> 24)};
    Write(b, 4);
}

void TLittleEndianWriter::UInt16(uint16_t v)
{
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Write(b, 2);
}

void TLittleEndianWriter::Single(float v)
{
    Int32(std::bit_cast<int32_t>(v));
}

void TLittleEndianWriter::AffineVector(const TAffineVector& v)
{
    Single(v[0]);
    Single(v[1]);
    Single(v[2]);
}

void TLittleEndianWriter::Flush()
{
    if (buffer_.empty())
        return;
    // The buffer is cleared only after WriteBuffer returns, so an error leaves the bytes in it. No
    // destructor flushes; without a final call the last bytes never reach the stream.
    stream_.WriteBuffer(buffer_.data(), static_cast<int64_t>(buffer_.size()));
    buffer_.clear();
}

// ---- TTextLines ----

TTextLines::TTextLines(TStream& stream)
{
    const auto left = static_cast<size_t>(std::max<int64_t>(stream.Size() - stream.Position(), 0));
    // One byte more than the text, for the zero that ends a last line without a line end. The
    // block is not zeroed first, as reading overwrites it.
    text_ = std::make_unique_for_overwrite<char[]>(left + 1);
    char* const data = text_.get();
    size_t n = 0;
    while (n < left) {
        const int64_t got = stream.Read(data + n, static_cast<int64_t>(left - n));
        if (got <= 0)
            break;
        n += static_cast<size_t>(got);
    }
    data[n] = '\0';
    // Each line end becomes the line's terminating zero; CR LF gives two. Most texts hold no CR at all: their
    // lines are found by LF alone.
    const bool anyCR = std::memchr(data, '\r', n) != nullptr;
    const auto lineFeeds = static_cast<size_t>(std::count(data, data + n, '\n'));
    // Enough for texts ending lines with LF or CR LF; with lone CRs the vectors grow as needed.
    starts_.reserve(lineFeeds + 1);
    lengths_.reserve(lineFeeds + 1);
    size_t i = 0;
    while (i < n) {
        const size_t start = i;
        const char* found = static_cast<const char*>(std::memchr(data + i, '\n', n - i));
        size_t end = found != nullptr ? static_cast<size_t>(found - data) : n;
        // The CR is sought only before the LF found, so the nearer of the two ends the line.
        if (anyCR) {
            const char* cr = static_cast<const char*>(std::memchr(data + i, '\r', end - i));
            if (cr != nullptr)
                end = static_cast<size_t>(cr - data);
        }
        starts_.push_back(start);
        lengths_.push_back(end - start);
        // For "a\r\nb" the line is "a" with end 1; CR and LF are both zeroed, and the next line
        // starts at 3. A text ending in a line end stops the loop here, so no empty line is added
        // after it.
        i = end;
        if (i < n && data[i] == '\r')
            data[i++] = '\0';
        if (i < n && data[i] == '\n')
            data[i++] = '\0';
    }
    if (starts_.size() > static_cast<size_t>(INT32_MAX))
        throw EInvalidVectorFile("Text of more than " + std::to_string(INT32_MAX) + " lines");
}

std::string_view TTextLines::Line(int index) const
{
    // The index is not checked: callers stay within 0 and Count() - 1.
    const auto i = static_cast<size_t>(index);
    return {text_.get() + starts_[i], lengths_[i]};
}

void GrowFor(TBaseList* list, int more)
{
    // Summed in 64 bits, so a count near the int limit cannot wrap before it is compared.
    const int64_t needed = int64_t{list->Count()} + more;
    if (needed <= list->Capacity())
        return;
    if (needed > INT32_MAX)
        throw EInvalidVectorFile("More than " + std::to_string(INT32_MAX) + " entries in one list");
    // A full list of 100 that needs one more gets room for 200. Doubling stops at INT32_MAX / 2,
    // beyond which only the needed size is asked for, so the result fits an int.
    list->SetCapacity(static_cast<int>(std::min<int64_t>(std::max<int64_t>(needed, 2 * int64_t{list->Capacity()}),
                                                         std::max<int64_t>(needed, INT32_MAX / 2))));
}

// ---- Text items ----

std::string_view TrimView(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    // Stopping at b gives an empty view for a text of blanks only.
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

bool StartsWithUpper(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // Only s is upper-cased, so a lower-case letter in prefix can never match.
        if (c != prefix[i])
            return false;
    }
    return true;
}

// For "1, 2" from 0 the calls give "1" with pos 1, then "2" with pos 4, then an empty view. pos
// must not start beyond the end of s, where substr throws.
std::string_view NextItem(std::string_view s, size_t& pos)
{
    const size_t n = s.size();
    while (pos < n && IsSeparator(s[pos]))
        ++pos;
    const size_t start = pos;
    while (pos < n && !IsSeparator(s[pos]))
        ++pos;
    return s.substr(start, pos - start);
}

void SplitItems(std::string_view s, std::vector<std::string_view>& items)
{
    items.clear();
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        while (i < n && IsSeparator(s[i]))
            ++i;
        const size_t start = i;
        while (i < n && !IsSeparator(s[i]))
            ++i;
        // Trailing separators leave nothing between start and the end, so no empty item is added;
        // "1,,2" gives two items.
        if (i > start)
            items.push_back(s.substr(start, i - start));
    }
}

float ItemToFloat(std::string_view item, float defaultValue)
{
    // Plain decimal numbers, the usual case, converted directly and correctly rounded; every other notation (a
    // sign '+', a decimal comma) through the engine's conversion.
    bool plain = !item.empty();
    for (const char c : item)
        plain = plain && cPlainNumber.Is[static_cast<unsigned char>(c)];
    float direct;
    const char* end = item.data() + item.size();
    const auto [stop, error] = std::from_chars(item.data(), end, direct, std::chars_format::general);
    // direct holds a value only when the conversion succeeded, and the whole item must have been
    // used: "1-2" stops after the 1 and goes on to the engine's conversion, as does a number out
    // of float's range.
    if (plain && error == std::errc() && stop == end)
        return direct;
    Extended value;
    if (!TryStrToFloat(std::string(item), value))
        return defaultValue;
    return static_cast<float>(value);
}

void TCommaTextItems::Split(std::string_view line)
{
    items_.clear();
    unquoted_.clear();
    const size_t n = line.size();
    // Unlike IsSeparator this leaves out the comma, which has its own meaning in comma text.
    auto blank = [&](size_t i) { return static_cast<unsigned char>(line[i]) <= ' '; };
    size_t i = 0;
    while (i < n && blank(i))
        ++i;
    while (i < n) {
        if (line[i] == '"') {
            const size_t start = ++i;
            bool doubled = false;
            while (i < n) {
                if (line[i] == '"') {
                    // A doubled quote belongs to the item, so both characters are passed over; a
                    // single one ends it. Without a closing quote the item runs to the end of the
                    // line.
                    if (i + 1 < n && line[i + 1] == '"') {
                        doubled = true;
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            std::string_view item = line.substr(start, i - start);
            if (i < n)
                ++i;
            if (doubled) {
                // The text needs storage of its own, as a view into the line would still show both
                // quotes. Each string is held by pointer, so views into it survive the growth of
                // unquoted_.
                auto text = std::make_unique<std::string>();
                for (size_t k = 0; k < item.size(); ++k) {
                    *text += item[k];
                    // Skips the second quote of each pair: a""b becomes a"b.
                    if (item[k] == '"')
                        ++k;
                }
                item = *text;
                unquoted_.push_back(std::move(text));
            }
            items_.push_back(item);
        } else {
            const size_t start = i;
            // A quote inside an unquoted item is an ordinary character.
            while (i < n && !blank(i) && line[i] != ',')
                ++i;
            items_.push_back(line.substr(start, i - start));
        }
        while (i < n && blank(i))
            ++i;
        if (i < n && line[i] == ',') {
            // Only a comma that is the very last character adds an empty item here: "a," gives "a"
            // and "", but "a, " gives just "a". In "a,,b" the empty middle item comes from the
            // unquoted branch, which starts on the second comma.
            if (i + 1 == n)
                items_.emplace_back();
            ++i;
            while (i < n && blank(i))
                ++i;
        }
    }
}

int32_t ItemToInt(std::string_view item)
{
    int32_t value;
    const char* end = item.data() + item.size();
    const bool plain = !item.empty() && (std::isdigit(static_cast<unsigned char>(item[0])) || item[0] == '-');
    const auto [stop, error] = std::from_chars(item.data(), end, value);
    // A number too large for 32 bits, or an item with characters left over, such as "12x", goes on
    // to StrToInt.
    if (plain && error == std::errc() && stop == end)
        return value;
    return StrToInt(std::string(item));
}

// ---- TSkeletonReadGuard ----

TSkeletonReadGuard::TSkeletonReadGuard(TGLBaseMesh* mesh)
    : skeleton_(mesh->Skeleton()), actor_(dynamic_cast<TGLActor*>(mesh)), frames_(skeleton_->Frames()->Count()),
      rootBones_(skeleton_->RootBones()->Count())
{
    // For a mesh that is no actor the animation count and reference keep their defaults and
    // Restore leaves them alone. The guard must be built before the reader adds anything, as these
    // counts mark where its additions begin.
    if (actor_ != nullptr) {
        animations_ = actor_->Animations()->Count();
        reference_ = actor_->Reference();
    }
}

// Destruction only frees the kept copies; nothing is taken back unless Restore was called.
TSkeletonReadGuard::~TSkeletonReadGuard() = default;

void TSkeletonReadGuard::KeepFrame(TSkeletonFrame* frame)
{
    // The first copy wins: a later one would hold values the reader has already changed.
    for (const auto& kept : keptFrames_)
        if (kept.first == frame)
            return;
    auto copy = std::make_unique<TSkeletonFrame>();
    copy->SetName(frame->Name());
    copy->SetTransformMode(frame->TransformMode());
    copy->SetPosition(frame->Position());
    copy->SetRotation(frame->Rotation());
    copy->SetQuaternion(frame->Quaternion());
    keptFrames_.emplace_back(frame, std::move(copy));
}

void TSkeletonReadGuard::Restore()
{
    TSkeletonFrameList* frames = skeleton_->Frames();
    // Frames the read made itself go; only those there before are put back.
    std::vector<TSkeletonFrame*> added;
    for (int i = frames_; i < frames->Count(); ++i)
        added.push_back(frames->Items(i));
    for (const auto& [frame, copy] : keptFrames_) {
        // A frame can be both kept and added when the reader fills one of its own again; it is
        // about to be deleted, so restoring it is pointless.
        if (std::find(added.begin(), added.end(), frame) != added.end())
            continue;
        frame->SetName(copy->Name());
        frame->SetTransformMode(copy->TransformMode());
        frame->SetPosition(copy->Position());
        frame->SetRotation(copy->Rotation());
        frame->SetQuaternion(copy->Quaternion());
        frame->FlushLocalMatrixList();
    }
    // Uses the gathered pointers instead of list indices, so it holds whatever a deletion does to
    // the list.
    for (auto frame = added.rbegin(); frame != added.rend(); ++frame)
        delete *frame;
    TSkeletonRootBoneList* roots = skeleton_->RootBones();
    // From the last down to the first added, so the indices still to visit stay valid as bones go.
    for (int i = roots->Count() - 1; i >= rootBones_; --i)
        delete roots->Items(i);
    if (actor_ != nullptr) {
        TActorAnimations* animations = actor_->Animations();
        for (int i = animations->Count() - 1; i >= animations_; --i)
            delete animations->Items(i);
        actor_->SetReference(reference_);
    }
    // Needed only when the reader announced a new current frame or had a frame kept. It comes
    // last, so the global matrices are prepared from the restored frames and the remaining root
    // bones.
    if (currentFrameChanged_ || !keptFrames_.empty()) {
        skeleton_->SetCurrentFrame(nullptr);
        roots->PrepareGlobalMatrices();
    }
}

// ---- Checks ----

void RaiseInvalidFile(const char* format, const std::string& message)
{
    throw EInvalidVectorFile(std::string(format) + ": " + message);
}

void CheckRecordCount(const char* format, const char* items, int64_t count, int64_t recordSize, int64_t bytesLeft)
{
    // Dividing avoids the overflow that count * recordSize could cause. With 1000 bytes left,
    // 12-byte records allow 83, so 100 raises. A record size of zero or less sets no byte limit,
    // and only a negative count fails.
    if (count < 0 || (count > 0 && (recordSize <= 0 ? false : count > bytesLeft / recordSize)))
        RaiseInvalidFile(format, std::to_string(count) + " " + items + " announced, " + std::to_string(bytesLeft) +
                                     " bytes left");
}

void CheckFileSpan(const char* format, const char* items, int64_t base, int64_t offset, int64_t count,
                   int64_t recordSize, int64_t size, const char* place, int64_t number)
{
    const int64_t start = base + offset;
    // The tests on start come first, so size - start is not negative when divided. With base 100,
    // offset 20, size 180 and 12-byte records, 5 fit and 6 raise. A count of zero passes even at
    // the very end; for a positive count recordSize must not be zero.
    if (start < 0 || start > size || count < 0 || (count > 0 && count > (size - start) / recordSize))
        RaiseInvalidFile(format, std::to_string(count) + " " + items + " at offset " + std::to_string(offset) +
                                     " out of the file (" + place + " " + std::to_string(number) + ")");
}

void CheckLineCount(const char* format, const char* items, int64_t count, int64_t linesLeft)
{
    // Assumes at least one line per item, so the count can be judged before any of them is parsed.
    if (count < 0 || count > linesLeft)
        RaiseInvalidFile(format, std::to_string(count) + " " + items + " announced, " + std::to_string(linesLeft) +
                                     " lines left");
}

void CheckRange(const char* format, const char* item, int64_t value, int64_t low, int64_t high, const char* place,
                int64_t number)
{
    // Both bounds are allowed values. CheckIndex passes count - 1 as high, so an empty list gives
    // the range 0 to -1, which no value meets.
    if (value < low || value > high)
        RaiseInvalidFile(format, std::string(item) + " " + std::to_string(value) + " out of range (" + place + " " +
                                     std::to_string(number) + ")");
}

} // namespace vx
