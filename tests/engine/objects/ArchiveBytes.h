// Builds engine-filer archives byte by byte, as the binary writer lays them out: a tag byte per value, then its
// little-endian payload.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace vx::test {

class ArchiveBytes {
public:
    // The shortest of tag 2 (1 byte), 3 (2 bytes) and 4 (4 bytes).
    ArchiveBytes& Int(int32_t v)
    {
        if (v >= -128 && v <= 127) {
            bytes_ += '\x02';
            Raw(&v, 1);
        } else if (v >= -32768 && v <= 32767) {
            bytes_ += '\x03';
            Raw(&v, 2);
        } else {
            bytes_ += '\x04';
            Raw(&v, 4);
        }
        return *this;
    }
    // Tag 6, one length byte.
    ArchiveBytes& Str(const std::string& s)
    {
        bytes_ += '\x06';
        bytes_ += static_cast<char>(s.size());
        bytes_ += s;
        return *this;
    }
    ArchiveBytes& Bool(bool b)
    {
        bytes_ += b ? '\x09' : '\x08';
        return *this;
    }
    ArchiveBytes& ListBegin()
    {
        bytes_ += '\x01';
        return *this;
    }
    ArchiveBytes& ListEnd()
    {
        bytes_ += '\x00';
        return *this;
    }
    ArchiveBytes& Byte(uint8_t b)
    {
        bytes_ += static_cast<char>(b);
        return *this;
    }
    // A list archive: version 0, count, item size, the raw items.
    ArchiveBytes& Floats(int itemFloats, std::initializer_list<float> values)
    {
        Int(0).Int(static_cast<int32_t>(values.size()) / itemFloats).Int(itemFloats * 4);
        for (float f : values)
            Raw(&f, 4);
        return *this;
    }
    // A vector-list archive: the list archive and its own version 0.
    ArchiveBytes& Affine(std::initializer_list<float> xyz) { return Floats(3, xyz).Int(0); }
    ArchiveBytes& Vector(std::initializer_list<float> xyzw) { return Floats(4, xyzw).Int(0); }
    ArchiveBytes& TexPoints(std::initializer_list<float> st) { return Floats(2, st); }
    ArchiveBytes& Ints(std::initializer_list<int32_t> values)
    {
        Int(0).Int(static_cast<int32_t>(values.size())).Int(4);
        for (int32_t v : values)
            Raw(&v, 4);
        return *this;
    }
    ArchiveBytes& Append(const ArchiveBytes& other)
    {
        bytes_ += other.bytes_;
        return *this;
    }

    const std::string& Bytes() const { return bytes_; }

private:
    void Raw(const void* p, size_t n) { bytes_.append(static_cast<const char*>(p), n); }

    std::string bytes_;
};

} // namespace vx::test
