// A terrain height source over height-tile files kept in the world's files library or on disk: each terrain tile
// is the file's tile of the same corner, copied as it is, the field repeated in both directions when asked. The file
// is opened on the first tile that needs it.
#pragma once

#include "engine/terrain/GLHeightData.h"
#include "engine/terrain/HeightTileFile.h"
#include "kernel/SFilesLibrary.h"

#include <exception>
#include <memory>
#include <string>

namespace vx {

// The height-tile file reader of the library source, which also reads a file handed over as a stream.
class TXHeightTileFile : public THeightTileFile {
    VX_CLASS(TXHeightTileFile, THeightTileFile)
public:
    // Opens the named file read-only through CreateFileStream and reads its header and index.
    explicit TXHeightTileFile(const std::string& fileName);
    // Reads header and index from a stream that stays the caller's and must outlive this object.
    explicit TXHeightTileFile(TStream* aStream) : THeightTileFile(aStream) {}
    // Starts a new file (see THeightTileFile).
    TXHeightTileFile(const std::string& fileName, int32_t aSizeX, int32_t aSizeY, int32_t aTileSize)
        : THeightTileFile(fileName, aSizeX, aSizeY, aTileSize)
    {}
    ~TXHeightTileFile() override;

    static TXHeightTileFile* CreateForStream(TStream* aStream) { return new TXHeightTileFile(aStream); }
    // Reads header and index from a stream it then owns.
    static std::unique_ptr<TXHeightTileFile> CreateOwning(std::unique_ptr<TStream> stream);

private:
    explicit TXHeightTileFile(std::unique_ptr<TStream> stream);
    std::unique_ptr<TStream> ownedStream_;
};

class TGLXHeightTileFileHDS : public THeightDataSource {
    VX_CLASS(TGLXHeightTileFileHDS, THeightDataSource)
public:
    explicit TGLXHeightTileFileHDS(TComponent* AOwner);
    ~TGLXHeightTileFileHDS() override;
    static void Publish(TPublisher& p);

    // The library going away takes the file opened from one of its items with it.
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // The file's tile at the tile's corner, wrapped into the field with InfiniteWrap; hdsNone where the file, or the
    // tile in it, is not there.
    void StartPreparingData(THeightData* heightData) override;
    // Unbounded.
    int32_t Width() override { return 0; }
    int32_t Height() override { return 0; }

    TFilesLibrary* FileLibrary() const { return fileLibrary_; }
    void SetFileLibrary(TFilesLibrary* value);
    const std::string& HTFFileName() const { return htfFileName_; }
    // Only the name after the last folder separator is kept; a new name clears the tiles and closes the file.
    void SetHTFFileName(const std::string& value);
    bool InfiniteWrap() const { return infiniteWrap_; }
    // A change clears the tiles.
    void SetInfiniteWrap(bool value);
    // The open file, nil before a tile opened it.
    TXHeightTileFile* HTF() const { return htf_.get(); }

private:
    // What the main thread answered when a worker asked it to open the library's item.
    struct TLibraryOpen {
        bool pending = false;
        bool answered = false;
        bool missing = false;
        std::exception_ptr error;
    };

    // Opens the file from the library's item, on the main thread; false when the library has no item of the name.
    bool OpenFromLibrary();
    // Off the main thread: asks the main thread to open the item, which the tile then waits for in the queue.
    void RequestLibraryOpen(THeightData* heightData);
    // Under the pool's lock.
    void CloseFile();

    std::unique_ptr<TXHeightTileFile> htf_;
    bool htfFromLibrary_ = false;
    TFilesLibrary* fileLibrary_ = nullptr;
    std::string htfFileName_;
    bool infiniteWrap_ = true;
    std::shared_ptr<TLibraryOpen> libraryOpen_;
};

} // namespace vx
