#include "engine/formats/VectorFileReading.h"

#include "engine/base/GLUtils.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vx {

namespace {

// How much the binary reader asks of the stream at a time.
constexpr size_t cReadAhead = 64 * 1024;

bool IsSeparator(char c)
{
    return static_cast<unsigned char>(c) <= ' ' || c == ',';
}

} // namespace

// ---- TLittleEndianReader ----

TLittleEndianReader::TLittleEndianReader(TStream& stream) : stream_(stream)
{
    position_ = stream_.Position();
    size_ = std::max(stream_.Size(), position_);
}

TLittleEndianReader::~TLittleEndianReader()
{
    // Bytes read ahead go back to the stream.
    if (bufferEnd_ != bufferStart_) {
        try {
            stream_.Seek(position_, soBeginning);
        } catch (...) {
        }
    }
}

void TLittleEndianReader::Fill(int64_t count)
{
    const auto wanted = static_cast<size_t>(count);
    if (bufferEnd_ - bufferStart_ >= wanted)
        return;
    if (count > BytesLeft())
        throw EReadError();
    // Keep what is left at the front, then read at least what is wanted.
    const size_t kept = bufferEnd_ - bufferStart_;
    if (bufferStart_ > 0 && kept > 0)
        std::memmove(buffer_.data(), buffer_.data() + bufferStart_, kept);
    bufferStart_ = 0;
    bufferEnd_ = kept;
    const size_t capacity = std::max(wanted, cReadAhead);
    if (buffer_.size() < capacity)
        buffer_.resize(capacity);
    const size_t toRead = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(buffer_.size() - kept), BytesLeft() - static_cast<int64_t>(kept)));
    size_t got = 0;
    while (got < toRead) {
        const int64_t n = stream_.Read(buffer_.data() + kept + got, static_cast<int64_t>(toRead - got));
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bufferEnd_ = kept + got;
    if (bufferEnd_ < wanted)
        throw EReadError();
}

void TLittleEndianReader::Read(void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    Fill(count);
    std::memcpy(buffer, buffer_.data() + bufferStart_, static_cast<size_t>(count));
    bufferStart_ += static_cast<size_t>(count);
    position_ += count;
}

void TLittleEndianReader::Skip(int64_t count)
{
    if (count <= 0)
        return;
    if (count > BytesLeft())
        throw EReadError();
    Seek(position_ + count);
}

void TLittleEndianReader::Seek(int64_t position)
{
    if (position < 0 || position > size_)
        throw EReadError();
    const int64_t bufferedFrom = position_ - static_cast<int64_t>(bufferStart_);
    const int64_t bufferedTo = position_ + static_cast<int64_t>(bufferEnd_ - bufferStart_);
    if (position >= bufferedFrom && position <= bufferedTo) {
        bufferStart_ = static_cast<size_t>(position - bufferedFrom);
    } else {
        bufferStart_ = bufferEnd_ = 0;
        stream_.Seek(position, soBeginning);
    }
    position_ = position;
}

uint32_t TLittleEndianReader::UInt32()
{
    uint8_t b[4];
    Read(b, 4);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

int32_t TLittleEndianReader::Int32()
{
    return static_cast<int32_t>(UInt32());
}

uint16_t TLittleEndianReader::UInt16()
{
    uint8_t b[2];
    Read(b, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

int16_t TLittleEndianReader::Int16()
{
    return static_cast<int16_t>(UInt16());
}

uint8_t TLittleEndianReader::Byte()
{
    uint8_t b;
    Read(&b, 1);
    return b;
}

float TLittleEndianReader::Single()
{
    return std::bit_cast<float>(UInt32());
}

TAffineVector TLittleEndianReader::AffineVector()
{
    TAffineVector v;
    v[0] = Single();
    v[1] = Single();
    v[2] = Single();
    return v;
}

std::string TLittleEndianReader::Chars(int count)
{
    std::string s(static_cast<size_t>(std::max(count, 0)), '\0');
    Read(s.data(), static_cast<int64_t>(s.size()));
    return s;
}

// ---- TLittleEndianWriter ----

void TLittleEndianWriter::Write(const void* buffer, size_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    if (buffer_.size() >= cReadAhead)
        Flush();
}

void TLittleEndianWriter::Int32(int32_t v)
{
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
    stream_.WriteBuffer(buffer_.data(), static_cast<int64_t>(buffer_.size()));
    buffer_.clear();
}

// ---- TTextLines ----

TTextLines::TTextLines(TStream& stream)
{
    const int64_t left = stream.Size() - stream.Position();
    if (left > 0) {
        text_.resize(static_cast<size_t>(left));
        text_.resize(static_cast<size_t>(stream.Read(text_.data(), left)));
    }
    // Each line end becomes the line's terminating zero; CR LF gives two.
    const size_t n = text_.size();
    size_t i = 0;
    while (i < n) {
        const size_t start = i;
        const char* found = static_cast<const char*>(std::memchr(text_.data() + i, '\n', n - i));
        size_t end = found != nullptr ? static_cast<size_t>(found - text_.data()) : n;
        const char* cr = static_cast<const char*>(std::memchr(text_.data() + i, '\r', end - i));
        if (cr != nullptr)
            end = static_cast<size_t>(cr - text_.data());
        starts_.push_back(start);
        lengths_.push_back(end - start);
        i = end;
        if (i < n && text_[i] == '\r')
            text_[i++] = '\0';
        if (i < n && text_[i] == '\n')
            text_[i++] = '\0';
    }
    text_.push_back('\0');
}

std::string_view TTextLines::Line(int index) const
{
    const auto i = static_cast<size_t>(index);
    return {text_.data() + starts_[i], lengths_[i]};
}

// ---- Text items ----

std::string_view TrimView(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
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
        if (c != prefix[i])
            return false;
    }
    return true;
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
        if (i > start)
            items.push_back(s.substr(start, i - start));
    }
}

float ItemToFloat(std::string_view item, float defaultValue)
{
    Extended value;
    if (!TryStrToFloat(std::string(item), value))
        return defaultValue;
    return static_cast<float>(value);
}

// ---- Checks ----

void RaiseInvalidFile(const char* format, const std::string& message)
{
    throw EInvalidVectorFile(std::string(format) + ": " + message);
}

void CheckRecordCount(const char* format, const char* items, int64_t count, int64_t recordSize, int64_t bytesLeft)
{
    if (count < 0 || (count > 0 && (recordSize <= 0 ? false : count > bytesLeft / recordSize)))
        RaiseInvalidFile(format, std::to_string(count) + " " + items + " announced, " + std::to_string(bytesLeft) +
                                     " bytes left");
}

void CheckLineCount(const char* format, const char* items, int64_t count, int64_t linesLeft)
{
    if (count < 0 || count > linesLeft)
        RaiseInvalidFile(format, std::to_string(count) + " " + items + " announced, " + std::to_string(linesLeft) +
                                     " lines left");
}

void CheckRange(const char* format, const char* item, int64_t value, int64_t low, int64_t high, const char* place,
                int64_t number)
{
    if (value < low || value > high)
        RaiseInvalidFile(format, std::string(item) + " " + std::to_string(value) + " out of range (" + place + " " +
                                     std::to_string(number) + ")");
}

} // namespace vx
