/*
 * Keeps a project of several worlds, of which one is live, and turns it into a single binary image
 * and back. The image is a header, the world images, a table locating them, a full-screen settings
 * block and a trailer. Saving stores the live world in the library and then builds the image from
 * the library's items. Loading checks a whole image into a separate structure first and changes
 * the project only after that, so a bad image leaves it as it was. World changes asked for by a
 * running script are posted to the main loop and carried out once it has ended.
 */
#include "kernel/VelmarProject.h"

#include "engine/scene/GLCadencer.h"
#include "engine/window/NDFullScreenMaker.h"
#include "kernel/KernelMessages.h"
#include "kernel/SCScriptEngine.h"
#include "kernel/SBaseZIP.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/VelmarWorld.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/ZLib.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

namespace vx {

std::string vProgramVersion;
// One header for the whole process: resetting, building and loading a project all write it, so its
// values belong to whichever project did so last.
TProjectFileHeader vProjectFileHeader;

namespace {

// Written into the reserved integers of header and trailer; both FromBytes methods skip those
// places, so nothing depends on reading it back.
constexpr int32_t kFiller = 9999;

// Writes the low byte first whatever the machine's own byte order; 9999 (hexadecimal 270F) becomes
// 0F 27 00 00. The shifts work on an unsigned copy so that negative values keep their bit pattern.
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
    // A longer text is cut without an error. The limit of 255 keeps the length within its one
    // byte; a field of 6 bytes takes 5 characters.
    const size_t length = std::min(text.size(), static_cast<size_t>(std::min(fieldSize - 1, 255)));
    at[0] = static_cast<uint8_t>(length);
    std::memcpy(at + 1, text.data(), length);
}

std::string GetShortString(const uint8_t* at, int fieldSize)
{
    // The length byte comes from the image and may exceed the field, so it is limited as well: 200
    // in a field of 6 bytes still reads 5 characters and stays out of the next field.
    const size_t length = std::min<size_t>(at[0], static_cast<size_t>(fieldSize - 1));
    return std::string(reinterpret_cast<const char*>(at + 1), length);
}

int64_t gWorldImagesLimit = kProjectWorldImagesLimit;

} // namespace

// Zero or a negative limit brings back the default. CheckProjectImage copies the value when it
// starts on the worlds, so a change counts from the next image checked.
void SetProjectWorldImagesLimit(int64_t limit)
{
    gWorldImagesLimit = limit > 0 ? limit : kProjectWorldImagesLimit;
}

void TProjectFileHeader::SetDefaults()
{
    Signature = "Velmarax Project File";
    Magic = kProjectMagic;
    ProjectVersion = 100;
    Title = "None";
    Author = "No Name";
    Description = "No Description";
    // Five characters are what the 6-byte field can hold beside its length byte. The global
    // version has to be set before this runs, or the field is left empty.
    ProgramVersion = vProgramVersion.substr(0, 5);
    CurrentWorld = 0;
    Compressed = 1;
    FormatVersion = kProjectFormatVersion;
}

std::array<uint8_t, kProjectHeaderSize> TProjectFileHeader::ToBytes() const
{
    // Starting from zeroes makes the unused tails of the strings and the gap from 529 to 539 the
    // same in every image. The offsets follow from the field sizes: 60 + 101 = 161, 161 + 101 =
    // 262, 262 + 256 = 518, 518 + 6 = 524. They must stay in step with FromBytes.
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

// Decodes without judging: b must point to a full header, and the values may be out of range until
// CheckProjectImage has tested those it relies on.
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

// The ten integers from 24 to 63 are filler and are passed over. As with the header, positions are
// taken as they stand and tested by the callers.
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

// ---- The project ----

namespace {

// The record number reported when the table as a whole, or the block behind it, is at fault and no
// single entry can be named.
constexpr int32_t kWorldInfoFirst = 1;
// Images with a higher format version must carry a readable full-screen block. At this version or
// below the block is not looked at, and the settings the project already has stay.
constexpr int32_t kFullScreenBlockVersion = 100008;

// The requests of vOnWorldConnectToProject.
constexpr int32_t cConnGoToWorld = 100;
constexpr int32_t cConnGoToFirst = 101;
constexpr int32_t cConnGoToLast = 102;
constexpr int32_t cConnGoToNext = 103;
constexpr int32_t cConnGoToPrevious = 104;
constexpr int32_t cConnCurrentWorld = 200;
constexpr int32_t cConnWorldsCount = 201;
constexpr int32_t cConnWorldVersion = 203;
constexpr int32_t cConnWorldSize = 204;
constexpr int32_t cConnProjectVersion = 301;
constexpr int32_t cConnProjectSize = 302;

[[noreturn]] void RaiseWorldInfoError(int64_t recordNumber)
{
    throw EProjectImageError("Error: Can NOT load Project World info Rec No: " + std::to_string(recordNumber),
                             EProjectImageError::piWorldTable, recordNumber);
}

// The number is counted from one, as the user sees it, so callers add 1 to a table index. They
// widen it to 64 bits first, because the largest 32-bit value plus 1 would overflow.
[[noreturn]] void RaiseWorldError(int64_t worldNumber, EProjectImageError::TPart part = EProjectImageError::piWorld)
{
    throw EProjectImageError("Error: Can not load world : " + std::to_string(worldNumber), part, worldNumber);
}

std::string KBytes(int64_t bytes)
{
    return std::to_string(Round(static_cast<double>(bytes) / 1024.0)) + " KBytes";
}

void WriteInt(TStream& stream, int32_t value)
{
    uint8_t bytes[4];
    PutInt(bytes, value);
    stream.WriteBuffer(bytes, 4);
}

} // namespace

// An image that passed every check, with what it gives the project.
struct TVelmarProject::TParsedImage {
    // Owns copies of everything it holds and points nowhere into the image stream, so the project
    // can be cleared between the check and the applying.
    TProjectFileHeader header;
    TProjectFileTrailer trailer;
    std::vector<TProjectWorldInfoRec> table;
    // One plain world image per table index; empty for a world without an entry.
    std::vector<std::unique_ptr<TMemoryStream>> worlds;
    bool hasFullScreenBlock = false;
    bool stayOnTop = true;
    bool hideTaskBar = false;
};

// The request handler is in place before the world is created. The library gets one empty item at
// the end, which makes index 0 a valid current world from the start.
TVelmarProject::TVelmarProject(TComponent* AOwner, TApplicationType AppType, TGLStageViewer* Viewer)
    : TComponent(AOwner), imageStream_(std::make_unique<TMemoryStream>()), worldTable_(kProjectWorldTableCapacity)
{
    project_ = TProject::CreateEx(this, AppType);
    project_->SetName("Project");
    viewer_ = Viewer;
    fullScreenStore_ = std::make_unique<TNDFullScreenStore>();
    ResetHeader();
    worldLibrary_ = new TFilesLibrary(this);
    vOnWorldConnectToProject = MakeMethod<&TVelmarProject::WorldConnectToProject>(this);
    world_ = TVelmarWorld::CreateEx(this, project_, viewer_);
    worldLibrary_->Files()->Add();
    currentWorld_ = 0;
}

TVelmarProject::~TVelmarProject()
{
    // A posted world change captures this object and must not run after it is gone. The handler is
    // taken away before the world is deleted, so a request made during the teardown no longer
    // reaches the project; the world goes before the project object it was created with.
    MainLoop().RemovePosted(this);
    vOnWorldConnectToProject = {};
    delete world_;
    world_ = nullptr;
    delete worldLibrary_;
    worldLibrary_ = nullptr;
    delete project_;
    project_ = nullptr;
}

const TProjectWorldInfoRec& TVelmarProject::WorldTableEntry(int32_t Index) const
{
    if (Index < 0 || Index >= kProjectWorldTableCapacity)
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return worldTable_[static_cast<size_t>(Index)];
}

// Empties the image stream as well, so a loader that still needs its image has to go through
// ClearKeepingImage.
void TVelmarProject::ResetHeader()
{
    fileName_ = "Untitled";
    imageStream_->Clear();
    vProjectFileHeader.SetDefaults();
    trailer_.SetDefaults();
    worldTableCount_ = 0;
    std::fill(worldTable_.begin(), worldTable_.end(), TProjectWorldInfoRec{});
}

// ---- Building the image ----

void TVelmarProject::BuildProjectImage()
{
    // The header is filled before anything is written, because it goes out first and WriteWorld
    // reads its Compressed flag. The text limits of 5, 100 and 255 characters match the fields of
    // ToBytes.
    vProjectFileHeader.Magic = kProjectMagic;
    vProjectFileHeader.FormatVersion = kProjectFormatVersion;
    trailer_.Magic = kProjectMagic;
    trailer_.FormatVersion = kProjectFormatVersion;
    trailer_.FormatVersion2 = kProjectFormatVersion;
    vProjectFileHeader.ProgramVersion = vProgramVersion.substr(0, 5);
    vProjectFileHeader.CurrentWorld = currentWorld_;
    vProjectFileHeader.ProjectVersion = project_->Version;
    vProjectFileHeader.Title = project_->aTitle.substr(0, 100);
    vProjectFileHeader.Author = project_->Author.substr(0, 100);
    vProjectFileHeader.Description = project_->Description.substr(0, 255);
    vProjectFileHeader.Compressed = project_->Compressed ? 1 : 0;
    try {
        // The live world may hold edits its library item does not have yet; without this step the
        // image would contain the item's older state.
        StoreWorld(currentWorld_);
        imageStream_->Clear();
        worldTableCount_ = 0;
        std::fill(worldTable_.begin(), worldTable_.end(), TProjectWorldInfoRec{});
        const auto header = vProjectFileHeader.ToBytes();
        imageStream_->WriteBuffer(header.data(), kProjectHeaderSize);
        trailer_.WorldsStart = static_cast<int32_t>(imageStream_->Position());
        for (int32_t i = 0; i < WorldsCount(); ++i)
            WriteWorld(i);
        const auto tableStart = imageStream_->Position();
        // Positions are stored in 32 bits. This leaves room for the table's two leading integers,
        // a full table of 12-byte entries and the trailer, so the casts of the table's start and
        // end cannot overflow.
        if (tableStart >
            std::numeric_limits<int32_t>::max() - kProjectTrailerSize - 8 - 12 * kProjectWorldTableCapacity)
            throw EWriteError("Project image too large: " + std::to_string(tableStart) + " bytes of worlds");
        trailer_.WorldsEnd = trailer_.WorldTablePos = static_cast<int32_t>(tableStart);
        WriteInt(*imageStream_, worldTableCount_);
        WriteInt(*imageStream_, worldTableCount_ * kProjectWorldInfoSize);
        for (int32_t i = 0; i < worldTableCount_; ++i) {
            const TProjectWorldInfoRec& entry = worldTable_[static_cast<size_t>(i)];
            WriteInt(*imageStream_, entry.WorldNumber);
            WriteInt(*imageStream_, entry.Position);
            WriteInt(*imageStream_, entry.Size);
        }
        trailer_.WorldTableEnd = trailer_.FullScreenStorePos = static_cast<int32_t>(imageStream_->Position());
        fullScreenStore_->SaveToStream(imageStream_.get());
        // Counts the trailer that is still to be written. LoadFromExecutable steps back by this
        // length from the end of a file to find the start of the image.
        trailer_.TotalLength = static_cast<int32_t>(imageStream_->Position()) + kProjectTrailerSize;
        const auto trailer = trailer_.ToBytes();
        imageStream_->WriteBuffer(trailer.data(), kProjectTrailerSize);
    } catch (...) {
        // A half-built image must not stay behind as if it were the project's; the caller still
        // gets the exception.
        imageStream_->Clear();
        throw;
    }
}

// Appends one world and fills the next free table entry, so the calls must come in index order.
// The size is what was really written, after any compression: a world from 1000 to 1600 gets
// position 1000 and size 600. The entry is counted last, when nothing can fail any more.
void TVelmarProject::WriteWorld(int32_t Index)
{
    TProjectWorldInfoRec& entry = worldTable_[static_cast<size_t>(worldTableCount_)];
    const int64_t position = imageStream_->Position();
    TStream* item = worldLibrary_->GetResByIndex(Index)->GetAsStream();
    if (vProjectFileHeader.Compressed != 0)
        CompressStream(item, imageStream_.get());
    else if (item->Size() > 0)
        imageStream_->CopyFrom(*item, 0);
    const int64_t end = imageStream_->Position();
    if (end > std::numeric_limits<int32_t>::max())
        throw EWriteError("Project image too large: " + std::to_string(end) + " bytes");
    entry.WorldNumber = Index;
    entry.Position = static_cast<int32_t>(position);
    entry.Size = static_cast<int32_t>(end - position);
    ++worldTableCount_;
}

void TVelmarProject::SaveToFile(const std::string& FileName)
{
    BuildProjectImage();
    SaveFileSafely(FileName,
                   [this](TStream& stream) { stream.WriteBuffer(imageStream_->Memory(), imageStream_->Size()); });
    // Taken only after the file is written, so a save that throws leaves the project under its
    // former name.
    fileName_ = FileName;
}

void TVelmarProject::SaveToStream(TStream* Stream)
{
    BuildProjectImage();
    Stream->WriteBuffer(imageStream_->Memory(), imageStream_->Size());
}

// ---- Reading the image ----

TVelmarProject::TParsedImage TVelmarProject::CheckProjectImage() const
{
    // Works on whatever imageStream_ holds and changes nothing in the project. Callers put the new
    // image there first and swap the old one back if this throws.
    const int64_t size = imageStream_->Size();
    if (size < kProjectHeaderSize + kProjectTrailerSize)
        RaiseWorldInfoError(kWorldInfoFirst);
    const uint8_t* bytes = imageStream_->Memory();
    TParsedImage parsed;
    parsed.header = TProjectFileHeader::FromBytes(bytes);
    parsed.trailer = TProjectFileTrailer::FromBytes(bytes + size - kProjectTrailerSize);

    // The world images lie between the header and the table, the table and the block before the trailer.
    const int64_t trailerPos = size - kProjectTrailerSize;
    // Kept in 64 bits, so that adding to a position near the 32-bit limit cannot wrap round and
    // pass the test. The 8 bytes are the count and the table's byte length, of which the length is
    // not read.
    const int64_t tablePos = parsed.trailer.WorldTablePos;
    if (tablePos < kProjectHeaderSize || tablePos + 8 > trailerPos)
        RaiseWorldInfoError(kWorldInfoFirst);
    const int32_t count = GetInt(bytes + tablePos);
    if (count < 0 || count > kProjectMaxWorlds)
        RaiseWorldInfoError(kWorldInfoFirst);
    const int64_t entriesPos = tablePos + 8;
    const int64_t entriesThatFit = (trailerPos - entriesPos) / kProjectWorldInfoSize;
    // Reports the first record that does not fit: with room for three of five entries, the error
    // names record 4.
    if (entriesThatFit < count)
        RaiseWorldInfoError(entriesThatFit + 1);
    parsed.table.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* at = bytes + entriesPos + static_cast<int64_t>(i) * kProjectWorldInfoSize;
        parsed.table[static_cast<size_t>(i)] = {GetInt(at), GetInt(at + 4), GetInt(at + 8)};
    }
    // An image without worlds is accepted as it is, and neither the settings block nor the current
    // world is examined. ApplyProjectImage stops early for it too.
    if (count == 0)
        return parsed;

    const int64_t tableEnd = entriesPos + static_cast<int64_t>(count) * kProjectWorldInfoSize;
    if (parsed.header.FormatVersion > kFullScreenBlockVersion) {
        const int64_t blockPos = parsed.trailer.FullScreenStorePos;
        if (blockPos < tableEnd || blockPos >= trailerPos)
            RaiseWorldInfoError(kWorldInfoFirst);
        // The block is read from a copy that ends where the trailer begins, so the store cannot
        // run on into the trailer. The store is a local one too, which leaves the project's
        // settings alone if a later check fails.
        TMemoryStream block;
        block.WriteBuffer(bytes + blockPos, trailerPos - blockPos);
        block.SetPosition(0);
        TNDFullScreenStore store;
        try {
            store.LoadFromStream(&block);
        } catch (const Exception&) {
            RaiseWorldInfoError(kWorldInfoFirst);
        }
        parsed.hasFullScreenBlock = true;
        parsed.stayOnTop = store.StayOnTop;
        parsed.hideTaskBar = store.HideTaskBar;
    }

    if (parsed.header.CurrentWorld < 0 || parsed.header.CurrentWorld >= count)
        RaiseWorldError(static_cast<int64_t>(parsed.header.CurrentWorld) + 1, EProjectImageError::piCurrentWorld);

    // World i is read from the first entry of its number that has a position.
    std::unordered_map<int32_t, const TProjectWorldInfoRec*> firstEntry;
    firstEntry.reserve(static_cast<size_t>(count));
    // emplace keeps the entry already there, so the first usable one wins: for world 2 with
    // positions 0, 900 and 1500, the one at 900 is taken. Entries with a world number outside the
    // count are ignored, which keeps the numbers valid as indexes below.
    for (const TProjectWorldInfoRec& entry : parsed.table)
        if (entry.Position > 0 && entry.WorldNumber >= 0 && entry.WorldNumber < count)
            firstEntry.emplace(entry.WorldNumber, &entry);
    // Every world has bytes of its own: entries sharing bytes would let a small file unpack the same data once
    // per world. Of two worlds whose bytes overlap, the later one is in error.
    std::vector<bool> sharesBytes(static_cast<size_t>(count), false);
    {
        std::vector<std::pair<int64_t, int32_t>> ranges; // start, world
        ranges.reserve(firstEntry.size());
        for (const auto& [world, entry] : firstEntry)
            if (entry->Size > 0)
                ranges.emplace_back(entry->Position, world);
        std::sort(ranges.begin(), ranges.end());
        // reach is the furthest end so far, not the end of the previous range. With worlds 0 to 2
        // at 600-1000, 700-800 and 900-950, it stays 1000 after world 1, so world 2 is marked as
        // well; against its neighbour's end of 800 it would have passed.
        int64_t reach = 0;
        int32_t reachWorld = -1;
        for (const auto& [start, world] : ranges) {
            if (reachWorld >= 0 && start < reach)
                sharesBytes[static_cast<size_t>(std::max(world, reachWorld))] = true;
            const int64_t end = start + firstEntry.at(world)->Size;
            if (end > reach) {
                reach = end;
                reachWorld = world;
            }
        }
    }
    parsed.worlds.resize(static_cast<size_t>(count));
    // One allowance shared by all packed worlds: with a limit of 100, a first world of 60 leaves
    // 40 for the rest. Unpacked worlds need no such count, since their separate ranges cannot add
    // up to more than the image.
    int64_t unpackedLeft = gWorldImagesLimit;
    for (int32_t i = 0; i < count; ++i) {
        const auto found = firstEntry.find(i);
        // The slot stays null and becomes an empty library item later, so the worlds after it keep
        // their numbers.
        if (found == firstEntry.end())
            continue;
        const TProjectWorldInfoRec& entry = *found->second;
        // The bytes must lie wholly between the header and the table. Only entries that are used
        // get this test; a faulty duplicate that was passed over does no harm.
        if (entry.Position < kProjectHeaderSize || entry.Size < 0 ||
            static_cast<int64_t>(entry.Position) + entry.Size > tablePos || sharesBytes[static_cast<size_t>(i)])
            RaiseWorldError(static_cast<int64_t>(i) + 1);
        const uint8_t* image = bytes + entry.Position;
        auto world = std::make_unique<TMemoryStream>();
        if (parsed.header.Compressed != 0) {
            // The zlib stream must end inside the entry's bytes, and the worlds unpack to no more than the limit.
            try {
                if (entry.Size > 0)
                    DecompressBuf(image, entry.Size, *world, static_cast<size_t>(unpackedLeft));
            } catch (const Exception&) {
                RaiseWorldError(static_cast<int64_t>(i) + 1);
            }
            unpackedLeft -= world->Size();
        } else {
            world->WriteBuffer(image, entry.Size);
        }
        parsed.worlds[static_cast<size_t>(i)] = std::move(world);
    }
    return parsed;
}

// Expects a structure that CheckProjectImage has returned, and empties its world images while
// using them. There is no way back from here, so whatever can be refused has to be refused in the
// check.
void TVelmarProject::ApplyProjectImage(TParsedImage& parsed, int32_t RunOption)
{
    vProjectFileHeader = parsed.header;
    trailer_ = parsed.trailer;
    worldTableCount_ = static_cast<int32_t>(parsed.table.size());
    std::fill(worldTable_.begin(), worldTable_.end(), TProjectWorldInfoRec{});
    std::copy(parsed.table.begin(), parsed.table.end(), worldTable_.begin());
    // Without worlds the library and the project's properties stay as they are, which after a
    // Clear means one empty world.
    if (parsed.table.empty())
        return;

    worldLibrary_->Clear();
    // Items are added in table order, also for missing worlds, so that the library index equals
    // the world number. Each image is freed once its item has it, which keeps the two full sets
    // from being in memory together.
    for (std::unique_ptr<TMemoryStream>& image : parsed.worlds) {
        TxFile* item = worldLibrary_->Files()->Add();
        if (image != nullptr && image->Size() > 0)
            item->LoadFromMemory(*image);
        image.reset();
    }
    if (parsed.hasFullScreenBlock) {
        fullScreenStore_->StayOnTop = parsed.stayOnTop;
        fullScreenStore_->HideTaskBar = parsed.hideTaskBar;
    }
    currentWorld_ = vProjectFileHeader.CurrentWorld;
    ShowCurrentWorld(RunOption);
    project_->Version = vProjectFileHeader.ProjectVersion;
    project_->aTitle = vProjectFileHeader.Title;
    project_->Author = vProjectFileHeader.Author;
    project_->Description = vProjectFileHeader.Description;
    project_->Compressed = vProjectFileHeader.Compressed != 0;
}

// Clear empties the image stream through ResetHeader, so the bytes are taken out before and handed
// back after, without copying them.
void TVelmarProject::ClearKeepingImage()
{
    TByteBuffer image = imageStream_->ReleaseBytes();
    Clear();
    imageStream_->AdoptBytes(std::move(image));
}

void TVelmarProject::ParseProjectImage(int32_t RunOption)
{
    TParsedImage parsed = CheckProjectImage();
    ApplyProjectImage(parsed, RunOption);
}

void TVelmarProject::LoadFromFile(const std::string& FileName, int32_t RunOption)
{
    auto image = std::make_unique<TMemoryStream>();
    image->LoadFromFile(FileName);
    // The new image takes the member's place because the check reads it there. The local pointer
    // holds the former image meanwhile, and swapping again on failure restores it.
    std::swap(image, imageStream_);
    TParsedImage parsed;
    try {
        parsed = CheckProjectImage();
    } catch (...) {
        std::swap(image, imageStream_);
        throw;
    }
    ClearKeepingImage();
    // Has to follow the clearing, which sets the name to "Untitled".
    fileName_ = FileName;
    SendKernelMessage(this, "", 0);
    SendKernelMessage(this, "Project Load from file : " + FileName, 0);
    ApplyProjectImage(parsed, RunOption);
    vOnProjectChange(this);
}

// Looks for an image appended to the end of a program file. A file without one is not an error:
// the method returns and the project is unchanged.
void TVelmarProject::LoadFromExecutable(const std::string& FileName)
{
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = file.Size();
    if (size < kProjectTrailerSize)
        return;
    std::array<uint8_t, kProjectTrailerSize> bytes{};
    file.SetPosition(size - kProjectTrailerSize);
    file.ReadBuffer(bytes.data(), kProjectTrailerSize);
    const TProjectFileTrailer trailer = TProjectFileTrailer::FromBytes(bytes.data());
    // The length comes from the file: one that reaches before its start, or that cannot hold an image, is none.
    const int64_t length = trailer.TotalLength;
    if (trailer.Magic != kProjectMagic || length < kProjectHeaderSize + kProjectTrailerSize || length > size)
        return;
    // The image ends with the file: a length of 200,000 in a file of 5,000,000 bytes starts it at
    // 4,800,000.
    file.SetPosition(size - length);
    LoadFromStreamPart(&file, static_cast<int32_t>(length), 0);
}

// Reads from the source's current position, so the length is compared with what remains after it
// and not with the whole size.
void TVelmarProject::LoadFromStreamPart(TStream* Source, int32_t Length, int32_t RunOption)
{
    if (Source == nullptr || Length <= 0 || Length > Source->Size() - Source->Position())
        RaiseWorldInfoError(1);
    auto image = std::make_unique<TMemoryStream>();
    // Read straight into its final place: the image may be tens of megabytes.
    image->SetSize(Length);
    Source->ReadBuffer(image->Memory(), Length);
    image->SetPosition(0);
    std::swap(image, imageStream_);
    TParsedImage parsed;
    try {
        parsed = CheckProjectImage();
    } catch (...) {
        std::swap(image, imageStream_);
        throw;
    }
    ClearKeepingImage();
    ApplyProjectImage(parsed, RunOption);
    fileName_ = "Untitled";
    vOnProjectChange(this);
}

// ---- Worlds ----

void TVelmarProject::Clear()
{
    ResetHeader();
    project_->Clear();
    worldLibrary_->Clear();
    worldLibrary_->Files()->Add();
    currentWorld_ = 0;
    liveWorldIsCurrent_ = true;
    fullScreenStore_->SetDefaults();
    SendKernelMessage(this, "Project Clear", 0);
}

int32_t TVelmarProject::WorldsCount() const
{
    return worldLibrary_->Files()->Count();
}

void TVelmarProject::StoreWorld(int32_t Index)
{
    // When the current world could not be loaded, the live world is an empty substitute. Storing
    // it would overwrite the item whose bytes are still there, so the call does nothing.
    if (Index < 0 || Index >= WorldsCount() || (Index == currentWorld_ && !liveWorldIsCurrent_))
        return;
    // The image is built before the item is emptied, so that a world that cannot be written keeps its item.
    TStream* image = world_->GetImageStream();
    TxFile* item = worldLibrary_->GetResByIndex(Index);
    if (item->StoreMode() != smStore)
        item->SetStoreMode(smStore);
    item->LoadFromStream(*image);
}

// The live world is stored before the other is loaded over it, as its edits would be lost
// otherwise. An index outside the library is ignored without a message.
void TVelmarProject::SwitchToWorld(int32_t Index)
{
    if (Index < 0 || Index >= WorldsCount())
        return;
    StoreWorld(currentWorld_);
    // A world whose image cannot be restored leaves the live world and the current world as they were.
    if (!world_->LoadFromStream(*worldLibrary_->GetResByIndex(Index)->GetAsStream(), 0))
        return;
    currentWorld_ = Index;
    liveWorldIsCurrent_ = true;
    vOnProjectChange(this);
    SendKernelMessage(this, "-------------------> Go to World Number " + std::to_string(Index + 1), 0);
}

void TVelmarProject::ShowCurrentWorld(int32_t RunOption)
{
    // The live world must not stay another world's in its place: what a later store would write there.
    liveWorldIsCurrent_ =
        world_->LoadFromStream(*worldLibrary_->GetResByIndex(currentWorld_)->GetAsStream(), RunOption);
    // The flag stays false until another world is loaded, added or the project is cleared, and it
    // makes StoreWorld leave the unreadable item alone.
    if (!liveWorldIsCurrent_)
        world_->ClearWorld();
}

void TVelmarProject::AddNewWorld()
{
    if (WorldsCount() >= kProjectMaxWorlds)
        return;
    StoreWorld(currentWorld_);
    if (world_->World() != nullptr && world_->World()->Cadencer() != nullptr)
        world_->World()->Cadencer()->SetEnabled(false);
    worldLibrary_->Files()->Add();
    world_->ClearWorld();
    currentWorld_ = WorldsCount() - 1;
    liveWorldIsCurrent_ = true;
    vOnProjectChange(this);
    SendKernelMessage(this, "Add New World Number " + std::to_string(currentWorld_ + 1), 0);
}

void TVelmarProject::DeleteWorld(int32_t Index)
{
    // A project keeps at least one world.
    if (Index < 0 || Index >= WorldsCount() || WorldsCount() == 1)
        return;
    // Loading world 0 afterwards replaces the live world, so its edits are stored first in case a
    // different world is the one deleted. Whichever index goes, world 0 becomes the current one.
    StoreWorld(currentWorld_);
    delete worldLibrary_->GetResByIndex(Index);
    currentWorld_ = 0;
    ShowCurrentWorld(0);
    vOnProjectChange(this);
    SendKernelMessage(this, "Delete World Number " + std::to_string(Index + 1), 0);
}

int32_t TVelmarProject::GetProjectSize() const
{
    return worldLibrary_->Size() + kProjectWorldInfoSize * WorldsCount() + kProjectHeaderSize + kProjectTrailerSize;
}

// The mode reaches a file with the next image built, which keeps this trailer field. Clearing the
// project sets it back to executable, and loading takes the image's own.
void TVelmarProject::SetModeExecutable()
{
    trailer_.Mode = kModeExecutable;
}

void TVelmarProject::SetModeScreenSaver()
{
    trailer_.Mode = kModeScreenSaver;
}

void TVelmarProject::SetModePresentation()
{
    trailer_.Mode = kModePresentation;
}

void TVelmarProject::SwitchToWorldAfterScripts(int32_t Index)
{
    // Asked by the live world's own script (a key handler, a time event's script), the load waits until the
    // script has returned: it would take the script, its routines and its objects from under the machine. Changes
    // asked meanwhile make one: each counts from where the one before goes, and only the last world is loaded.
    TCScriptEngine* scripts = world_ != nullptr ? world_->ScriptEngine() : nullptr;
    if (pendingWorld_ < 0 && (scripts == nullptr || !scripts->ScriptRunning())) {
        SwitchToWorld(Index);
        return;
    }
    // As SwitchToWorld, a world that does not exist changes nothing.
    if (Index >= 0 && Index < WorldsCount())
        pendingWorld_ = Index;
    if (pendingWorld_ >= 0 && !pendingWorldPosted_) {
        pendingWorldPosted_ = true;
        MainLoop().Post([this] { SwitchToPendingWorld(); }, this);
    }
}

void TVelmarProject::StepWorldAfterScripts(int32_t Step)
{
    // Steps count from a change still waiting: from world 2, two requests for the next one make 3
    // and then 4, and only 4 is loaded. A step past either end is ignored and leaves the waiting
    // target.
    SwitchToWorldAfterScripts((pendingWorld_ >= 0 ? pendingWorld_ : currentWorld_) + Step);
}

void TVelmarProject::SwitchToPendingWorld()
{
    // A script that lets the loop run meanwhile (Delay) is still running when the posted call comes: it waits again.
    TCScriptEngine* scripts = world_ != nullptr ? world_->ScriptEngine() : nullptr;
    if (scripts != nullptr && scripts->ScriptRunning()) {
        // pendingWorldPosted_ stays true here, so requests made meanwhile change the target
        // without posting a second call.
        MainLoop().Post([this] { SwitchToPendingWorld(); }, this);
        return;
    }
    // Both fields are reset before the switch, so a request made while the world loads starts
    // afresh. SwitchToWorld tests the index again, as worlds may have been deleted since it was
    // asked for.
    const int32_t index = pendingWorld_;
    pendingWorld_ = -1;
    pendingWorldPosted_ = false;
    SwitchToWorld(index);
}

// Changes of world go through the deferred path, since they may come from the script that the load
// would replace. Queries fill either OutInt or OutStr, and an unknown request leaves both
// untouched. World numbers are counted from zero here.
void TVelmarProject::WorldConnectToProject(TObject*, int32_t Conn, int32_t InInt, int32_t& OutInt, std::string& OutStr)
{
    switch (Conn) {
    case cConnGoToWorld:
        SwitchToWorldAfterScripts(InInt);
        break;
    case cConnGoToFirst:
        SwitchToWorldAfterScripts(0);
        break;
    case cConnGoToLast:
        SwitchToWorldAfterScripts(WorldsCount() - 1);
        break;
    case cConnGoToNext:
        StepWorldAfterScripts(1);
        break;
    case cConnGoToPrevious:
        StepWorldAfterScripts(-1);
        break;
    case cConnCurrentWorld:
        OutInt = currentWorld_;
        break;
    case cConnWorldsCount:
        OutInt = WorldsCount();
        break;
    case cConnWorldVersion:
        OutStr = world_->Header().ProgramVersion;
        break;
    case cConnWorldSize:
        // The size is that of the library item, so edits of the live world show only once it has
        // been stored.
        OutStr = KBytes(currentWorld_ >= 0 && currentWorld_ < WorldsCount()
                            ? worldLibrary_->GetResByIndex(currentWorld_)->Size()
                            : 0);
        break;
    case cConnProjectVersion:
        OutStr = vProjectFileHeader.ProgramVersion;
        break;
    case cConnProjectSize:
        OutStr = KBytes(GetProjectSize());
        break;
    default:
        break;
    }
}

bool IsProjectFileFormat(const std::string& FileName)
{
    // Goes by the extension alone, in either case, without opening the file: "demo.vpj" passes.
    return SameText(ExtractFileExt(FileName), ".VPJ");
}

} // namespace vx
