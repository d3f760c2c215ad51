// The library height-tile source: the file opened lazily from a files-library item or from disk, tiles copied
// from it as they are.
#include "kernel/SGLHeightTileFileHDS.h"

#include "engine/base/ApplicationFileIO.h"
#include "kernel/KernelUnitSections.h"
#include "rtl/ClassesThreads.h"
#include "rtl/SysUtilsFiles.h"

#include <algorithm>

namespace vx {

void SGLHeightTileFileHDSInitialization()
{
    RegisterClass(TGLXHeightTileFileHDS::StaticClass());
}

void SGLHeightTileFileHDSFinalization()
{
    UnRegisterClass(TGLXHeightTileFileHDS::StaticClass());
}

// ---- TXHeightTileFile ----

TXHeightTileFile::TXHeightTileFile(const std::string& fileName)
    : TXHeightTileFile(std::unique_ptr<TStream>(CreateFileStream(fileName, fmOpenRead | fmShareDenyNone)))
{}

TXHeightTileFile::TXHeightTileFile(std::unique_ptr<TStream> stream)
    : THeightTileFile(stream.get()), ownedStream_(std::move(stream))
{}

TXHeightTileFile::~TXHeightTileFile() = default;

std::unique_ptr<TXHeightTileFile> TXHeightTileFile::CreateOwning(std::unique_ptr<TStream> stream)
{
    return std::unique_ptr<TXHeightTileFile>(new TXHeightTileFile(std::move(stream)));
}

// ---- TGLXHeightTileFileHDS ----

TGLXHeightTileFileHDS::TGLXHeightTileFileHDS(TComponent* AOwner)
    : THeightDataSource(AOwner), libraryOpen_(std::make_shared<TLibraryOpen>())
{}

TGLXHeightTileFileHDS::~TGLXHeightTileFileHDS()
{
    BeginDestruction();
    Clear();
    SetFileLibrary(nullptr);
    // A request still queued for the main thread finds the source gone.
    libraryOpen_.reset();
}

void TGLXHeightTileFileHDS::Publish(TPublisher& p)
{
    using O = TGLXHeightTileFileHDS;
    p.Property("FileLibrary", &O::FileLibrary, &O::SetFileLibrary);
    p.Property("MaxPoolSize", &O::MaxPoolSize, &O::SetMaxPoolSize);
    p.Property("HTFFileName", &O::HTFFileName, &O::SetHTFFileName);
    p.Property("InfiniteWrap", &O::InfiniteWrap, &O::SetInfiniteWrap).Default(1);
}

void TGLXHeightTileFileHDS::CloseFile()
{
    htf_.reset();
    htfFromLibrary_ = false;
    // An answer still to come is for the file closed.
    libraryOpen_ = std::make_shared<TLibraryOpen>();
}

void TGLXHeightTileFileHDS::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == fileLibrary_ && fileLibrary_ != nullptr) {
        TPoolLock pool(this);
        fileLibrary_ = nullptr;
        // The file reads from the item's data, which goes with the library.
        if (htfFromLibrary_)
            CloseFile();
    }
    inherited::Notification(AComponent, Operation);
}

void TGLXHeightTileFileHDS::SetFileLibrary(TFilesLibrary* value)
{
    if (value == fileLibrary_)
        return;
    if (fileLibrary_ != nullptr)
        fileLibrary_->RemoveFreeNotification(this);
    TPoolLock pool(this);
    // A file read from the old library's item would outlive the reference that keeps it safe.
    if (htfFromLibrary_)
        CloseFile();
    fileLibrary_ = value;
    if (value != nullptr)
        value->FreeNotification(this);
}

void TGLXHeightTileFileHDS::SetHTFFileName(const std::string& value)
{
    const size_t slash = value.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? value : value.substr(slash + 1);
    if (name == htfFileName_)
        return;
    Clear();
    TPoolLock pool(this);
    CloseFile();
    htfFileName_ = name;
}

void TGLXHeightTileFileHDS::SetInfiniteWrap(bool value)
{
    if (value == infiniteWrap_)
        return;
    Clear();
    TPoolLock pool(this);
    infiniteWrap_ = value;
}

bool TGLXHeightTileFileHDS::OpenFromLibrary()
{
    TxFile* item = fileLibrary_->GetResByName(htfFileName_);
    if (item == nullptr)
        return false;
    // The item switches to plain storage and keeps owning its data. The tiles are read from a copy: the pool's
    // worker reads them while the main thread may use the item's own stream (saving the library reads it).
    TStream* stream = item->GetAsStream();
    const int64_t position = stream->Position();
    auto copy = std::make_unique<TMemoryStream>();
    copy->CopyFrom(*stream, 0);
    stream->SetPosition(position);
    copy->SetPosition(0);
    htf_ = TXHeightTileFile::CreateOwning(std::move(copy));
    htfFromLibrary_ = true;
    return true;
}

void TGLXHeightTileFileHDS::RequestLibraryOpen(THeightData* heightData)
{
    TLibraryOpen& request = *libraryOpen_;
    if (request.answered) {
        request.answered = false;
        if (request.error != nullptr) {
            const std::exception_ptr error = request.error;
            request.error = nullptr;
            std::rethrow_exception(error);
        }
        if (request.missing) {
            request.missing = false;
            heightData->SetDataState(hdsNone);
            return;
        }
    }
    if (!request.pending) {
        request.pending = true;
        // The worker holds the pool's lock while it prepares, and the main thread takes it, so the worker never
        // waits for the main thread: it leaves the tile queued and comes back to it once the file is open.
        const std::weak_ptr<TLibraryOpen> asked = libraryOpen_;
        TThread::Queue(nullptr, [this, asked] {
            const std::shared_ptr<TLibraryOpen> open = asked.lock();
            if (open == nullptr)
                return;
            TPoolLock pool(this);
            open->pending = false;
            if (htf_ != nullptr || fileLibrary_ == nullptr)
                return;
            try {
                open->missing = !OpenFromLibrary();
            } catch (...) {
                open->error = std::current_exception();
            }
            open->answered = true;
        });
    }
    // A tile that someone prepares now, not from this source's queue, cannot wait.
    if (heightData->DataState() != hdsQueued)
        heightData->SetDataState(hdsNone);
}

void TGLXHeightTileFileHDS::StartPreparingData(THeightData* heightData)
{
    // The worker prepares under this lock already; a direct preparation takes it here.
    TPoolLock pool(this);
    if (htf_ == nullptr) {
        if (htfFileName_.empty()) {
            heightData->SetDataState(hdsNone);
            return;
        }
        if (fileLibrary_ != nullptr) {
            if (!IsMainThread()) {
                RequestLibraryOpen(heightData);
                if (htf_ == nullptr)
                    return;
            } else if (!OpenFromLibrary()) {
                heightData->SetDataState(hdsNone);
                return;
            }
        } else {
            if (!FileExists(htfFileName_)) {
                heightData->SetDataState(hdsNone);
                return;
            }
            htf_ = std::make_unique<TXHeightTileFile>(htfFileName_);
        }
    }
    int32_t x = heightData->XLeft();
    int32_t y = heightData->YTop();
    if (infiniteWrap_) {
        // Remainders of negative corners stay negative, and find no tile.
        x %= htf_->SizeX();
        y %= htf_->SizeY();
    }
    PHeightTileInfo info = nullptr;
    PHeightTile tile = htf_->GetTile(x, y, &info);
    if (tile == nullptr) {
        heightData->SetDataState(hdsNone);
        return;
    }
    heightData->SetDataState(hdsPreparing);
    const THeightDataType previous = heightData->DataType();
    heightData->Allocate(hdtSmallInt);
    int16_t** raster = heightData->SmallIntRaster();
    // Row for row, first row first; a file tile of another size fills what it covers, DefaultZ the rest.
    const int32_t size = heightData->Size();
    const int32_t width = std::min(tile->info.width, size);
    const int32_t rows = std::min(tile->info.height, size);
    for (int32_t r = 0; r < size; ++r) {
        int16_t* row = raster[r];
        if (r < rows)
            std::copy_n(tile->data.data() + static_cast<size_t>(r) * static_cast<size_t>(tile->info.width), width, row);
        std::fill(row + (r < rows ? width : 0), row + size, htf_->DefaultZ());
    }
    if (previous != hdtSmallInt)
        heightData->SetDataType(previous);
    THeightDataSource::StartPreparingData(heightData);
    heightData->SetHeightMin(tile->info.min);
    heightData->SetHeightMax(tile->info.max);
}

} // namespace vx
