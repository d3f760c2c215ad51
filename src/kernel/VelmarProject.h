// The project file's fixed records: the 816-byte header, the 12-byte world-table entry and the 80-byte trailer
// that ends every project image (a file of its own or the tail of a player executable).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vx {

inline constexpr int32_t kProjectMagic = 31113;
inline constexpr int32_t kProjectFormatVersion = 100009;
inline constexpr int32_t kProjectHeaderSize = 816;
inline constexpr int32_t kProjectTrailerSize = 80;
inline constexpr int32_t kProjectWorldInfoSize = 12;

inline constexpr int32_t kModeExecutable = 1010;
inline constexpr int32_t kModeScreenSaver = 1020;
inline constexpr int32_t kModePresentation = 1030;

struct TProjectFileHeader {
    std::string Signature;
    int32_t Magic = 0;
    int32_t ProjectVersion = 0;
    std::string Title;
    std::string Author;
    std::string Description;
    std::string ProgramVersion;
    int32_t CurrentWorld = 0;
    uint8_t Compressed = 0;
    int32_t FormatVersion = 0;

    // The values of a new project; ProgramVersion from vProgramVersion.
    void SetDefaults();
    // The 816 bytes; texts longer than their fields are cut, reserved bytes zero and the fillers 9999.
    std::array<uint8_t, kProjectHeaderSize> ToBytes() const;
    // Reads the fields back; a length byte beyond its field is taken as the field's width.
    static TProjectFileHeader FromBytes(const uint8_t* bytes);
};

struct TProjectWorldInfoRec {
    int32_t WorldNumber = 0;
    int32_t Position = 0;
    int32_t Size = 0;
};

struct TProjectFileTrailer {
    int32_t Magic = 0;
    int32_t WorldsStart = 0;
    int32_t WorldsEnd = 0;
    int32_t WorldTablePos = 0;
    int32_t WorldTableEnd = 0;
    int32_t FormatVersion = 0;
    int32_t FullScreenStorePos = 0;
    int32_t Mode = 0;
    int32_t FormatVersion2 = 0;
    // The field at 76: the length of the whole image, trailer included.
    int32_t TotalLength = 0;

    // Magic, both format versions, the fillers and Mode 1010; every position 0.
    void SetDefaults();
    std::array<uint8_t, kProjectTrailerSize> ToBytes() const;
    static TProjectFileTrailer FromBytes(const uint8_t* bytes);
};

// The host program's version, recorded (cut to 5 characters) in every project and world header.
extern std::string vProgramVersion;
// One header per process: the executables builder edits its texts before it builds an executable.
extern TProjectFileHeader vProjectFileHeader;

} // namespace vx
