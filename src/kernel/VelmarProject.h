// The project: every world of a presentation, one live world into which the current one is restored, and the
// project file (".VPJ") that holds them. The same serialised image is a file of its own or the tail of a player
// executable; the 80-byte trailer that ends it says where it begins.
//
// Image: the 816-byte header, the world images (each raw or one zlib stream), the world table (Count, Count x 12,
// the entries), the 5-byte full-screen block and the trailer. Every offset counts from the image's first byte.
#pragma once

#include "kernel/SProjectAndWorld.h"
#include "rtl/Classes.h"

#include <array>
#include <limits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

class TVelmarWorld;
class TFilesLibrary;
class TNDFullScreenStore;
class TGLStageViewer;

// What the reading of a project image raises when the image cannot be read; its message is the system's, and it
// says where the fault lies: in the world table (Number its 1-based record, 1 for the table itself and for the
// header and trailer around it), in a world's image, or in the header's current world (Number the 1-based world).
class EProjectImageError : public Exception {
public:
    enum TPart { piWorldTable, piWorld, piCurrentWorld };
    EProjectImageError(std::string message, TPart part, int64_t number)
        : Exception(std::move(message)), part_(part), number_(number)
    {}
    TPart Part() const { return part_; }
    int64_t Number() const { return number_; }

private:
    TPart part_;
    int64_t number_;
};

inline constexpr int32_t kProjectWorldTableCapacity = 1000;
// A project holds between 1 and this many worlds.
inline constexpr int32_t kProjectMaxWorlds = 999;
// The most bytes that the world images of one project unpack to: as much as a project stored raw can hold (its
// positions are 32-bit), so that the compressed form of a project never asks for more memory than its raw form.
inline constexpr int64_t kProjectWorldImagesLimit = std::numeric_limits<int32_t>::max();
// Tests: the limit that reading a project applies from now on; 0 or below: kProjectWorldImagesLimit again.
void SetProjectWorldImagesLimit(int64_t limit);

class TVelmarProject : public TComponent {
    VX_CLASS(TVelmarProject, TComponent)
public:
    explicit TVelmarProject(TComponent* AOwner) : TVelmarProject(AOwner, XVelmarax, nullptr) {}
    // One empty world, live; installs WorldConnectToProject as vOnWorldConnectToProject.
    TVelmarProject(TComponent* AOwner, TApplicationType AppType, TGLStageViewer* Viewer);
    static TVelmarProject* CreateEx(TComponent* AOwner, TApplicationType AppType, TGLStageViewer* Viewer)
    {
        return new TVelmarProject(AOwner, AppType, Viewer);
    }
    ~TVelmarProject() override;

    // ---- Files and streams ----
    // Reads the whole file and checks it before the open project is touched; a bad file raises (see
    // ParseProjectImage) and leaves project, header and live world as they were.
    void LoadFromFile(const std::string& FileName, int32_t RunOption);
    // Written beside the target and renamed over it: a failing save raises and leaves the previous file.
    void SaveToFile(const std::string& FileName);
    // The whole image, at the stream's position.
    void SaveToStream(TStream* Stream);
    // The project appended to a player executable: loaded (run option 0) when the file's last 80 bytes are a
    // trailer whose TotalLength covers at least a header and a trailer and no more than the file. Anything else
    // (no trailer, another magic number, a length out of range) loads nothing and reports nothing.
    void LoadFromExecutable(const std::string& FileName);
    // Replaces the project by Length bytes of Source from its position, checked as LoadFromFile checks a file:
    // a bad image (or fewer bytes than Length) raises and changes nothing. The file name is "Untitled"; the load
    // writes no log line of its own; vOnProjectChange hears of it.
    void LoadFromStreamPart(TStream* Source, int32_t Length, int32_t RunOption);

    // ---- The image ----
    // Rebuilds the image stream from the project, storing the live world into its item first. Raises when a world
    // image cannot be built; the image stream is then left empty.
    void BuildProjectImage();
    // Reads the image in the image stream into the project: header, trailer and world table, then the worlds, the
    // full-screen block (from format 100009 on) and the description; the live world restores the current world
    // with RunOption. Everything is checked first: a bad header, trailer or world table raises "Error: Can NOT load
    // Project World info Rec No: " + the 1-based entry (1 for the table itself), a bad world image or current
    // world "Error: Can not load world : " + the 1-based world, and nothing changes. It clears nothing itself (the
    // loaders above clear the project first): FileName, the rest of the description and, for an older image, the
    // full-screen settings stay, and a table of no worlds changes nothing but the header, trailer and table.
    void ParseProjectImage(int32_t RunOption);
    // Header defaults, the trailer and world table emptied, FileName "Untitled", the image stream cleared.
    void ResetHeader();
    // The image stream: the last image built or the bytes to parse.
    TMemoryStream* ImageStream() const { return imageStream_.get(); }
    const TProjectFileTrailer& Trailer() const { return trailer_; }
    // The world table of the last image built or parsed.
    int32_t WorldTableCount() const { return worldTableCount_; }
    const TProjectWorldInfoRec& WorldTableEntry(int32_t Index) const;

    // ---- Worlds ----
    // One world again (empty), the header and full-screen settings at their defaults; the live world is untouched.
    void Clear();
    int32_t WorldsCount() const;
    // Each does nothing outside its range: AddNewWorld from 999 worlds on, the others for an index that is not a
    // world. DeleteWorld of the only world does nothing either.
    void AddNewWorld();
    void DeleteWorld(int32_t Index);
    void SwitchToWorld(int32_t Index);
    // SwitchToWorld, at once or, asked while the live world's script runs, once it has returned.
    void SwitchToWorldAfterScripts(int32_t Index);
    // The world Step after (or before) the current one, or the one a change asked before it goes to: steps asked
    // together while the script runs each go one further.
    void StepWorldAfterScripts(int32_t Step);
    // The live world's image into item Index; nothing for the current world's item while the live world is not that
    // world (its image could not be restored), so that the item keeps its bytes.
    void StoreWorld(int32_t Index);
    // The stored sizes plus 12 a world plus 896: the file size without compression.
    int32_t GetProjectSize() const;

    // The trailer's Mode until the next ResetHeader or mode call.
    void SetModeExecutable();
    void SetModeScreenSaver();
    void SetModePresentation();

    // The requests of TProject and TVelmaraxWorldInfo (vOnWorldConnectToProject).
    void WorldConnectToProject(TObject* Sender, int32_t Conn, int32_t InInt, int32_t& OutInt, std::string& OutStr);

    // ---- State ----
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& Value) { fileName_ = Value; }
    int32_t CurrentWorld() const { return currentWorld_; }
    TFilesLibrary* WorldLibrary() const { return worldLibrary_; }
    TNDFullScreenStore* FullScreenStore() const { return fullScreenStore_.get(); }
    TProject* Project() const { return project_; }
    TGLStageViewer* Viewer() const { return viewer_; }
    TVelmarWorld* World() const { return world_; }

private:
    struct TParsedImage;
    TParsedImage CheckProjectImage() const;
    void ApplyProjectImage(TParsedImage& parsed, int32_t RunOption);
    // Clear, with the image stream kept for the parse that follows.
    void ClearKeepingImage();
    // The posted change to the pending world, made once the live world's script has returned.
    void SwitchToPendingWorld();
    void WriteWorld(int32_t Index);
    // The current world's image restored into the live world; the live world emptied when it cannot be.
    void ShowCurrentWorld(int32_t RunOption);

    std::unique_ptr<TMemoryStream> imageStream_;
    TProjectFileTrailer trailer_;
    int32_t worldTableCount_ = 0;
    std::vector<TProjectWorldInfoRec> worldTable_;
    std::string fileName_;
    TFilesLibrary* worldLibrary_ = nullptr;
    int32_t currentWorld_ = 0;
    // The world that changes asked while the live world's script runs go to (-1: none), and whether its change is
    // posted.
    int32_t pendingWorld_ = -1;
    bool pendingWorldPosted_ = false;
    // False while the live world is empty in place of a current world whose image could not be restored.
    bool liveWorldIsCurrent_ = true;
    std::unique_ptr<TNDFullScreenStore> fullScreenStore_;
    TProject* project_ = nullptr;
    TGLStageViewer* viewer_ = nullptr;
    TVelmarWorld* world_ = nullptr;
};

// True for the extension ".VPJ" in any case.
bool IsProjectFileFormat(const std::string& FileName);

} // namespace vx
