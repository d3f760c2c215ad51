/*
 * Keeps named files in memory as collection items, plain or zlib-compressed, and moves their bytes
 * between streams, disk files and the component stream. Loading encodes a stream into an item's
 * data in its store mode and saving decodes it again, while the component stream carries the
 * stored bytes without recoding. The mode decides how the data is decoded, so the two must change
 * together. The collection keeps a name index that items enter and leave as they are built,
 * renamed, moved or destroyed, and the library finds files through it.
 */
#include "kernel/SBaseFilesLibrary.h"

#include "kernel/KernelUnitSections.h"
#include "rtl/ZLib.h"

#include <algorithm>
#include <limits>

namespace vx {

namespace {

TCompressionLevel LevelOf(TStoreMode mode)
{
    switch (mode) {
    case smZipLow:
        return TCompressionLevel::clFastest;
    case smZipMax:
        return TCompressionLevel::clMax;
    // smZipMed lands here. smStore would too, but EncodeStoredBytes returns before asking for its
    // level.
    default:
        return TCompressionLevel::clDefault;
    }
}

// A name that stays inside the folder it is written to.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

} // namespace

void EncodeStoredBytes(TStream& source, TStoreMode mode, TMemoryStream& data)
{
    const int64_t length = source.Size();
    // The length prefix is an int32. The check comes before data is cleared, so a refused source
    // leaves the old contents alone.
    if (length > std::numeric_limits<int32_t>::max())
        throw EWriteError("File too large to store: " + std::to_string(length) + " bytes");
    source.SetPosition(0);
    // source must not be data itself, which would be emptied here before it is read;
    // TxFile::LoadFromStream makes a copy for that case.
    data.Clear();
    if (length == 0)
        return;
    if (mode == smStore) {
        data.CopyFrom(source, length);
        return;
    }
    TCompressionStream zip(LevelOf(mode), data);
    const auto stored = static_cast<int32_t>(length);
    // The prefix is compressed along with the bytes: a 10-byte file goes into the compressor as 14
    // bytes, the number 10 and then the file.
    zip.WriteBuffer(&stored, sizeof stored);
    zip.CopyFrom(source, length);
    zip.Finish();
}

// The length inside a compressed item is not trusted: the bytes are copied as they inflate, and a shortfall
// raises the read error.
void DecodeStoredBytes(TMemoryStream& data, TStoreMode mode, TStream& dest)
{
    data.SetPosition(0);
    if (mode == smStore || data.Size() == 0) {
        // With empty data the count is 0, which CopyFrom takes as the whole stream; here that is
        // nothing.
        dest.CopyFrom(data, data.Size());
        return;
    }
    TDecompressionStream unzip(data);
    int32_t length = 0;
    unzip.ReadBuffer(&length, sizeof length);
    if (length < 0)
        throw EReadError();
    // CopyFrom with a count of 0 would copy the whole stream, which inflating streams cannot measure.
    if (length > 0)
        dest.CopyFrom(unzip, length);
}

void ReadResDataBytes(TStream& stream, TMemoryStream& data)
{
    data.Clear();
    int32_t length = 0;
    stream.ReadBuffer(&length, sizeof length);
    // With 100 bytes left, a count of 101 raises. data has already been cleared by then and stays
    // empty.
    if (length < 0 || length > stream.Size() - stream.Position())
        throw EReadError();
    data.SetSize(length);
    stream.ReadBuffer(data.Memory(), length);
    data.SetPosition(0);
}

void WriteResDataBytes(TStream& stream, TMemoryStream& data)
{
    const auto length = static_cast<int32_t>(data.Size());
    stream.WriteBuffer(&length, sizeof length);
    // Writes from the start of data's memory, whatever its position is.
    stream.WriteBuffer(data.Memory(), length);
}

// ---- TxFile ----

TxFile::TxFile(TCollection* collection) : TCollectionItem(collection)
{
    // The base constructor cannot reach the SetCollection override, so a new item enters the index
    // here, under the empty name.
    if (TxFiles* files = Files())
        files->IndexName(this);
}

TxFile::~TxFile()
{
    // The index holds raw pointers, so the item must leave it before its memory goes.
    if (TxFiles* files = Files())
        files->UnindexName(this);
}

void TxFile::Publish(TPublisher& p)
{
    p.Property("StoreMode", &TxFile::StoreMode, &TxFile::SetStoreMode).Default(smStore);
    // The setter ignores its value: a size read from a stream is dropped, and the real length
    // comes with "ResData".
    p.Property("Size", &TxFile::Size, &TxFile::SetSize);
    p.Property("Name", &TxFile::Name, &TxFile::SetName);
}

TxFiles* TxFile::Files() const
{
    return dynamic_cast<TxFiles*>(Collection());
}

TBaseFilesLibrary* TxFile::Library() const
{
    TxFiles* files = Files();
    return files != nullptr ? dynamic_cast<TBaseFilesLibrary*>(files->GetOwner()) : nullptr;
}

void TxFile::SetCollection(TCollection* value)
{
    if (value == Collection())
        return;
    // Has to come before the inherited call, while Files() still answers the old collection.
    if (TxFiles* files = Files())
        files->UnindexName(this);
    inherited::SetCollection(value);
    if (TxFiles* files = Files()) {
        if (files->NameTaken(name_, this))
            name_.clear();
        files->IndexName(this);
    }
}

void TxFile::SetName(const std::string& value)
{
    TxFiles* files = Files();
    if (files == nullptr) {
        name_ = value;
        return;
    }
    // A refused name raises nothing, so a caller that needs to know must read Name back. The empty
    // name counts too: it is refused while another item is unnamed. Changing only the case of the
    // item's own name passes.
    if (files->NameTaken(value, this))
        return;
    // The entry is found through the current name, so it must be removed before name_ changes.
    files->UnindexName(this);
    name_ = value;
    files->IndexName(this);
}

void TxFile::SetStoreMode(TStoreMode value)
{
    if (value == storeMode_)
        return;
    // The bytes that follow in "ResData" are already in the recorded mode.
    const TBaseFilesLibrary* library = Library();
    // Empty data looks the same in every mode, so there is nothing to recode.
    if ((library != nullptr && library->ComponentState().Contains(csLoading)) || data_.Size() == 0) {
        storeMode_ = value;
        return;
    }
    TMemoryStream plain;
    // Decoding goes into a separate stream, so a decoding error leaves both the bytes and the mode
    // unchanged.
    DecodeStoredBytes(data_, storeMode_, plain);
    EncodeStoredBytes(plain, value, data_);
    storeMode_ = value;
}

void TxFile::Assign(TPersistent* source)
{
    auto* other = dynamic_cast<TxFile*>(source);
    if (other == nullptr) {
        inherited::Assign(source);
        return;
    }
    if (other == this)
        return;
    // The name may be refused, as between two items of one library; the mode and bytes are still
    // copied.
    SetName(other->name_);
    data_.Clear();
    storeMode_ = other->storeMode_;
    data_.CopyFrom(other->data_, 0);
}

void TxFile::LoadFromStream(TStream& stream)
{
    // GetAsStream hands out data_, so it can come back as the source. It is copied first because
    // EncodeStoredBytes clears its target.
    if (&stream == &data_) {
        TMemoryStream copy;
        copy.CopyFrom(data_, 0);
        EncodeStoredBytes(copy, storeMode_, data_);
        return;
    }
    EncodeStoredBytes(stream, storeMode_, data_);
}

void TxFile::LoadFromMemory(TMemoryStream& stream)
{
    if (storeMode_ != smStore || &stream == &data_) {
        LoadFromStream(stream);
        return;
    }
    // Taking over the bytes bypasses EncodeStoredBytes, so its size limit is repeated here.
    if (stream.Size() > std::numeric_limits<int32_t>::max())
        throw EWriteError("File too large to store: " + std::to_string(stream.Size()) + " bytes");
    data_.AdoptBytes(stream.ReleaseBytes());
}

void TxFile::LoadFromFile(const std::string& fileName)
{
    // Opened before the renaming, so a file that cannot be opened leaves the name alone. If the
    // name is refused, the bytes are still loaded under the old one.
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    const size_t folderEnd = fileName.find_last_of("/\\");
    SetName(folderEnd == std::string::npos ? fileName : fileName.substr(folderEnd + 1));
    LoadFromStream(file);
}

void TxFile::SaveToStream(TStream& stream)
{
    DecodeStoredBytes(data_, storeMode_, stream);
}

void TxFile::SaveToFile(const std::string& fileName)
{
    SaveFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

TStream* TxFile::GetAsStream()
{
    // The caller gets the item's own data, not a copy: what it writes there changes the stored
    // file, and the pointer is good only as long as the item lives.
    SetStoreMode(smStore);
    data_.SetPosition(0);
    return &data_;
}

std::string TxFile::GetDisplayName() const
{
    return data_.Size() > 0 ? name_ : ClassName();
}

void TxFile::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    // An empty file writes no "ResData" at all.
    filer->DefineBinaryProperty(
        "ResData", [this](TStream& stream) { ReadResData(stream); }, [this](TStream& stream) { WriteResData(stream); },
        data_.Size() > 0);
}

void TxFile::ReadResData(TStream& stream)
{
    ReadResDataBytes(stream, data_);
}

void TxFile::WriteResData(TStream& stream)
{
    WriteResDataBytes(stream, data_);
}

// ---- TxFiles ----

TxFiles::TxFiles(TPersistent* owner) : TOwnedCollection(owner, TxFile::StaticClass()) {}

TxFiles::~TxFiles()
{
    // While the name index is still there for the items to leave.
    Clear();
}

TxFile* TxFiles::FindByName(const std::string& name) const
{
    auto [first, last] = byName_.equal_range(UpperCase(name));
    TxFile* found = nullptr;
    // The multimap gives equal keys in no useful order, so the lowest Index wins: of unnamed items
    // at 5 and 2, the one at 2 is found.
    for (auto it = first; it != last; ++it)
        if (found == nullptr || it->second->Index() < found->Index())
            found = it->second;
    return found;
}

bool TxFiles::NameTaken(const std::string& name, const TxFile* self) const
{
    auto [first, last] = byName_.equal_range(UpperCase(name));
    return std::any_of(first, last, [self](const auto& entry) { return entry.second != self; });
}

void TxFiles::IndexName(TxFile* item)
{
    byName_.emplace(UpperCase(item->name_), item);
}

void TxFiles::UnindexName(TxFile* item)
{
    auto [first, last] = byName_.equal_range(UpperCase(item->name_));
    for (auto it = first; it != last; ++it) {
        // Unnamed items share a key, so the pointer picks the one entry to remove.
        if (it->second == item) {
            byName_.erase(it);
            return;
        }
    }
}

// ---- TBaseFilesLibrary ----

TBaseFilesLibrary::TBaseFilesLibrary(TComponent* owner) : TComponent(owner), files_(std::make_unique<TxFiles>(this)) {}

TBaseFilesLibrary::~TBaseFilesLibrary() = default;

void TBaseFilesLibrary::Publish(TPublisher& p)
{
    p.Property("Files", &TBaseFilesLibrary::Files, &TBaseFilesLibrary::SetFiles);
    p.Property("Size", &TBaseFilesLibrary::Size, &TBaseFilesLibrary::SetSize);
}

int32_t TBaseFilesLibrary::Size() const
{
    int64_t total = 0;
    for (int i = 0; i < files_->Count(); ++i)
        total += files_->Items(i)->Size();
    return static_cast<int32_t>(total);
}

void TBaseFilesLibrary::Clear()
{
    files_->Clear();
}

int TBaseFilesLibrary::ItemIndex(const std::string& itemName) const
{
    const TxFile* item = files_->FindByName(itemName);
    return item != nullptr ? item->Index() : -1;
}

TxFile* TBaseFilesLibrary::GetResByName(const std::string& resName) const
{
    return files_->FindByName(resName);
}

TStream* TBaseFilesLibrary::GetFileAsStream(const std::string& fileName) const
{
    TxFile* item = files_->FindByName(fileName);
    // The lookup also changes the item: a compressed file found this way stays stored plain
    // afterwards.
    return item != nullptr ? item->GetAsStream() : nullptr;
}

void TBaseFilesLibrary::SaveToPath(const std::string& pathName)
{
    for (int i = 0; i < files_->Count(); ++i)
        if (!IsPlainFileName(files_->Items(i)->Name()))
            throw EFCreateError("Invalid file name : " + files_->Items(i)->Name());
    std::string folder = pathName;
    // "out" becomes "out/", while an empty path stays empty and the files go to the current
    // folder.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    for (int i = 0; i < files_->Count(); ++i)
        files_->Items(i)->SaveToFile(folder + files_->Items(i)->Name());
}

// ---- Unit start-up ----

void SBaseFilesLibraryInitialization()
{
    RegisterClass(TBaseFilesLibrary::StaticClass());
}

void SBaseFilesLibraryFinalization()
{
    UnRegisterClass(TBaseFilesLibrary::StaticClass());
}

} // namespace vx
