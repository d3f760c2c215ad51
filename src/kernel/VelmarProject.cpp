#include "kernel/VelmarProject.h"

#include <algorithm>
#include <cstring>

namespace vx {

std::string vProgramVersion;
TProjectFileHeader vProjectFileHeader;

namespace {

constexpr int32_t kFiller = 9999;

void PutInt(uint8_t* at, int32_t value)
{
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetInt(const uint8_t* at)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// A short string in a field of fieldSize bytes: the length byte and at most fieldSize - 1 characters.
void PutShortString(uint8_t* at, int fieldSize, const std::string& text)
{
    const size_t length = std::min(text.size(), static_cast<size_t>(std::min(fieldSize - 1, 255)));
    at[0] = static_cast<uint8_t>(length);
    std::memcpy(at + 1, text.data(), length);
}

std::string GetShortString(const uint8_t* at, int fieldSize)
{
    const size_t length = std::min<size_t>(at[0], static_cast<size_t>(fieldSize - 1));
    return std::string(reinterpret_cast<const char*>(at + 1), length);
}

} // namespace

void TProjectFileHeader::SetDefaults()
{
    Signature = "Velmarax Project File";
    Magic = kProjectMagic;
    ProjectVersion = 100;
    Title = "None";
    Author = "No Name";
    Description = "No Description";
    ProgramVersion = vProgramVersion.substr(0, 5);
    CurrentWorld = 0;
    Compressed = 1;
    FormatVersion = kProjectFormatVersion;
}

std::array<uint8_t, kProjectHeaderSize> TProjectFileHeader::ToBytes() const
{
    std::array<uint8_t, kProjectHeaderSize> b{};
    PutShortString(&b[0], 52, Signature);
    PutInt(&b[52], Magic);
    PutInt(&b[56], ProjectVersion);
    PutShortString(&b[60], 101, Title);
    PutShortString(&b[161], 101, Author);
    PutShortString(&b[262], 256, Description);
    PutShortString(&b[518], 6, ProgramVersion);
    PutInt(&b[524], CurrentWorld);
    b[528] = Compressed;
    PutInt(&b[540], FormatVersion);
    for (int i = 0; i < 4; ++i)
        PutInt(&b[544 + 4 * i], kFiller);
    return b;
}

TProjectFileHeader TProjectFileHeader::FromBytes(const uint8_t* b)
{
    TProjectFileHeader h;
    h.Signature = GetShortString(b, 52);
    h.Magic = GetInt(b + 52);
    h.ProjectVersion = GetInt(b + 56);
    h.Title = GetShortString(b + 60, 101);
    h.Author = GetShortString(b + 161, 101);
    h.Description = GetShortString(b + 262, 256);
    h.ProgramVersion = GetShortString(b + 518, 6);
    h.CurrentWorld = GetInt(b + 524);
    h.Compressed = b[528];
    h.FormatVersion = GetInt(b + 540);
    return h;
}

void TProjectFileTrailer::SetDefaults()
{
    *this = TProjectFileTrailer{};
    Magic = kProjectMagic;
    FormatVersion = kProjectFormatVersion;
    FormatVersion2 = kProjectFormatVersion;
    Mode = kModeExecutable;
}

std::array<uint8_t, kProjectTrailerSize> TProjectFileTrailer::ToBytes() const
{
    std::array<uint8_t, kProjectTrailerSize> b{};
    PutInt(&b[0], Magic);
    PutInt(&b[4], WorldsStart);
    PutInt(&b[8], WorldsEnd);
    PutInt(&b[12], WorldTablePos);
    PutInt(&b[16], WorldTableEnd);
    PutInt(&b[20], FormatVersion);
    for (int i = 0; i < 10; ++i)
        PutInt(&b[24 + 4 * i], kFiller);
    PutInt(&b[64], FullScreenStorePos);
    PutInt(&b[68], Mode);
    PutInt(&b[72], FormatVersion2);
    PutInt(&b[76], TotalLength);
    return b;
}

TProjectFileTrailer TProjectFileTrailer::FromBytes(const uint8_t* b)
{
    TProjectFileTrailer t;
    t.Magic = GetInt(b);
    t.WorldsStart = GetInt(b + 4);
    t.WorldsEnd = GetInt(b + 8);
    t.WorldTablePos = GetInt(b + 12);
    t.WorldTableEnd = GetInt(b + 16);
    t.FormatVersion = GetInt(b + 20);
    t.FullScreenStorePos = GetInt(b + 64);
    t.Mode = GetInt(b + 68);
    t.FormatVersion2 = GetInt(b + 72);
    t.TotalLength = GetInt(b + 76);
    return t;
}

} // namespace vx
