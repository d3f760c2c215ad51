// The live world container: it owns the world's script host, its time-events engine and the world component, and
// turns the whole world into one world image and back. A world image is the content of a world file (".VWF") and
// of every world a project stores: an 812-byte header, the component streams of the world's parts, a table of
// where each part's stream begins (found by class name), and a 68-byte trailer.
#pragma once

#include "kernel/SProjectAndWorld.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

// Called with the world (as Sender) just before its parts are written into a world image and just after, also
// when the write fails; nil unless a program installs them.
extern TNotifyEvent vOnWorldImageBeforeWrite;
extern TNotifyEvent vOnWorldImageAfterWrite;

class TCScriptEngine;
class TTimeEventsEngine;

inline constexpr int32_t kWorldMagic = 41114;
inline constexpr int32_t kWorldVersion = 100011;
// The first header version whose images carry the World element.
inline constexpr int32_t kWorldVersionWithWorld = 100011;
inline constexpr int32_t kWorldHeaderSize = 812;
inline constexpr int32_t kWorldTrailerSize = 68;
inline constexpr int32_t kWorldElementRecSize = 56;
inline constexpr int32_t kWorldElementsTag = 100;
// Room for 51 table entries; a read accepts at most 50.
inline constexpr int32_t kWorldElementSlots = 51;
inline constexpr int32_t kWorldMaxElements = 50;
// The longest class name an element entry holds.
inline constexpr int32_t kWorldElementClassNameLength = 50;

// The run option every world load takes: whether the first scenario runs and whether the time events start.
inline constexpr int32_t kRunAll = 0;
inline constexpr int32_t kRunNoFirstScript = 1;
inline constexpr int32_t kRunNoTimeEvents = 2;
inline constexpr int32_t kRunNothing = 3;

struct TWorldFileHeader {
    std::string Signature;
    int32_t Magic = 0;
    int32_t Version = 0;
    std::string ProgramVersion;
    uint8_t CadencerEnabled = 0;

    // The 812 bytes: texts cut to their fields, reserved texts empty, the five fillers 9999, the rest zero.
    std::array<uint8_t, kWorldHeaderSize> ToBytes() const;
    static TWorldFileHeader FromBytes(const uint8_t* bytes);
};

struct TWorldFileTrailer {
    int32_t Magic = 0;
    int32_t ElementsTablePos = 0;
    int32_t Version = 0;
    int32_t ComponentsStart = 0;
    int32_t ComponentsEnd = 0;
    int32_t Version2 = 0;
    int32_t FileSize = 0;

    std::array<uint8_t, kWorldTrailerSize> ToBytes() const;
    static TWorldFileTrailer FromBytes(const uint8_t* bytes);
};

struct TWorldElementRec {
    uint8_t Used = 0;
    std::string ClassName;
    int32_t StreamPos = 0;

    std::array<uint8_t, kWorldElementRecSize> ToBytes() const;
    static TWorldElementRec FromBytes(const uint8_t* bytes);
};

// The viewer's camera, its target and the navigation type, stored by name with the image: the camera and its
// target live inside the scene and are found again once the scene has been read.
class TVelmarWorldExtraStoreInfo : public TComponent {
    VX_CLASS(TVelmarWorldExtraStoreInfo, TComponent)
public:
    explicit TVelmarWorldExtraStoreInfo(TComponent* AOwner) : TComponent(AOwner) {}
    static void Publish(TPublisher& p);

    // Names empty, navigation by target object.
    void Clear();
    // The names of the viewer's camera and of that camera's target, and the world's navigation type.
    void StoreFrom(TWorld* World);
    // The viewer's camera and its target found again by name in the scene (a name the scene lacks gives no
    // camera or target), then the navigation type through the world's setter.
    void ApplyTo(TWorld* World);

    std::string SceneCamera;
    std::string SceneCameraTarget;
    TWorldNavigationType WorldNavigationType = WNTTargetObject;
};

class TVelmarWorld : public TComponent {
    VX_CLASS(TVelmarWorld, TComponent)
public:
    explicit TVelmarWorld(TComponent* AOwner) : TVelmarWorld(AOwner, nullptr, nullptr) {}
    // The script host "ScriptEngine1", then the time-events engine "TimeEventsEngine1" (thread-timed unless the
    // project is a player without timer threads), then the world "World" on the project and the viewer.
    TVelmarWorld(TComponent* AOwner, TProject* Project, TGLStageViewer* Viewer);
    static TVelmarWorld* CreateEx(TComponent* AOwner, TProject* Project, TGLStageViewer* Viewer)
    {
        return new TVelmarWorld(AOwner, Project, Viewer);
    }
    ~TVelmarWorld() override;

    // The file is read and its image checked before the world changes: a missing file does nothing, one that cannot
    // be read raises, and one whose image has no readable element table shows its error box, and each leaves the
    // world, its image, header, file name and kept elements as they were. True when the image was taken over.
    bool LoadFromFile(const std::string& FileName, int32_t RunOption);
    // Through a temporary file renamed over the target; a part that cannot be written raises and leaves the file.
    void SaveToFile(const std::string& FileName);
    // The whole stream, from its start, becomes the image, which is restored; checked first, as LoadFromFile does.
    // True when the image was taken over.
    bool LoadFromStream(TStream& Stream, int32_t RunOption);
    // The image, built afresh, written at the stream's position.
    void SaveToStream(TStream& Stream);
    // The image built afresh and rewound; still owned by this container.
    TMemoryStream* GetImageStream();

    // The script host, the time events, the world's parts and its scene emptied, and the kept elements forgotten;
    // False when a step raised. The world's update lock is released on every path.
    bool ClearWorld();
    // The image emptied, the header reset and the kept elements forgotten.
    void Clear();
    void ResetHeader();

    // The image of the current world; a kept element is written as it was read, in its part's place or after the
    // parts. A part that cannot be written raises; the image is then incomplete.
    void BuildWorldImage();
    // Restores the image into the world and starts it as RunOption asks. A bad header, trailer or element table
    // shows its error box and leaves the world as it was. A part whose stream cannot be read is logged and left as
    // the world's clear left it, and its stream is kept, as is every entry that no part claims. False when the image
    // was refused or the world could not be cleared.
    bool RestoreWorldImage(int32_t RunOption);
    // Reads the element table of the image; False (with its error box when there are too many entries) when no
    // entry could be read or the table does not fit the image.
    bool ReadElementsTable();
    // The component's stream, found by class name in the table, read into it; False when it has no entry or its
    // stream cannot be read. The stream is walked first and must end before the next one; a stream that fails
    // while read leaves the component as it was.
    bool ReadElement(TComponent* Component);
    // The component written as a root and entered in the table.
    bool WriteElement(TComponent* Component);
    // Resolves a reference the reader cannot: by the text behind the last "." among the world's parts, this
    // container's components, the components of the world's store and those of the application.
    void ReaderFindComponentInstance(TReader& Reader, const std::string& Name, TComponent*& Instance);

    TVelmarWorldExtraStoreInfo* ExtraStoreInfo() const { return extraStoreInfo_; }
    TMemoryStream* ImageStream() const { return image_.get(); }
    TProject* Project() const { return project_; }
    TGLStageViewer* Viewer() const { return viewer_; }
    TTimeEventsEngine* TimeEventsEngine() const { return timeEventsEngine_; }
    TCScriptEngine* ScriptEngine() const { return scriptEngine_; }
    TWorld* World() const { return world_; }
    const TWorldFileHeader& Header() const { return header_; }
    const TWorldFileTrailer& Trailer() const { return trailer_; }
    int32_t ElementsCount() const { return elementsCount_; }
    const TWorldElementRec& Element(int32_t Index) const { return elements_.at(static_cast<size_t>(Index)); }

    std::string FileName;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    class TPartSnapshot;

    // What a read of an element table found.
    struct TElementsTable {
        int32_t Tag = kWorldElementsTag;
        int32_t Count = 0;
        int32_t Bytes = 0;
        std::array<TWorldElementRec, kWorldElementSlots> Elements;
    };

    // A table entry whose stream is written back as it was read.
    struct TKeptElement {
        TWorldElementRec Entry;
        // Its part could not read it, and it is written in that part's place; else no part claims it.
        bool Claimed = false;
        // Index into keptStreams_.
        size_t Stream = 0;
    };
    // How far the restore has gone with one table entry.
    struct TElementRead {
        bool Checked = false;
        bool Failed = false;
        // The part as it was before its first read, for a read that fails.
        std::unique_ptr<TPartSnapshot> Snapshot;
    };

    // The table of Image that Trailer places; False (with its error box when there are too many entries) when no
    // entry could be read or the table does not fit the image.
    static bool ReadTable(TStream& Image, const TWorldFileTrailer& Trailer, TElementsTable& Table);
    void ClearElementsTable();
    void SetElementsTable(const TElementsTable& Table);
    // Where each entry's stream ends, and the entry each class reads from.
    void IndexElements();
    // The 24 parts, in the order an image holds them.
    std::array<TComponent*, 24> Parts() const;
    // The 24 elements of an image, in the order they are written.
    void WriteElements();
    void WriteKeptElement(size_t Index, std::vector<int64_t>& WrittenAt);
    // The elements in the order they are read: the world's store first, the world last.
    void ReadElements();
    void ReadElementWith(TReader& Reader, TComponent* Component, int32_t Index);
    // The failed entries of the parts, and those that no part claims, with their streams.
    void KeepUnreadElements();
    // Restores Candidate, or the image itself when it is nil, once its table has been read; NewFileName, unless
    // nil, becomes the world's file name then.
    bool RestoreImage(std::unique_ptr<TMemoryStream> Candidate, const std::string* NewFileName, int32_t RunOption);

    TVelmarWorldExtraStoreInfo* extraStoreInfo_ = nullptr;
    std::unique_ptr<TMemoryStream> image_;
    TWriter* writer_ = nullptr;
    TReader* reader_ = nullptr;
    TProject* project_ = nullptr;
    TGLStageViewer* viewer_ = nullptr;
    TTimeEventsEngine* timeEventsEngine_ = nullptr;
    TCScriptEngine* scriptEngine_ = nullptr;
    TWorld* world_ = nullptr;
    TWorldFileHeader header_;
    int32_t elementsTag_ = kWorldElementsTag;
    int32_t elementsCount_ = 0;
    int32_t elementsBytes_ = 0;
    std::array<TWorldElementRec, kWorldElementSlots> elements_;
    // Per entry: where its stream ends (the next stream's start or the table).
    std::array<int64_t, kWorldElementSlots> elementEnds_{};
    // The entry each class name (upper case) reads from: the first of that name with a stream.
    std::unordered_map<std::string, int32_t> elementOfClass_;
    std::vector<TElementRead> elementReads_;
    std::vector<TKeptElement> keptElements_;
    // The stored bytes of the kept elements; entries that shared a stream share its bytes.
    std::vector<std::vector<uint8_t>> keptStreams_;
    TWorldFileTrailer trailer_;
};

// True for the extension ".VWF", in any case.
bool IsWorldFileFormat(const std::string& FileName);

} // namespace vx
