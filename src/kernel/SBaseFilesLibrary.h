// Named files kept inside a world or a project: each item holds a file's bytes in memory, as they are or
// zlib-compressed, and is stored with its library in the component stream as the binary property "ResData".
#pragma once

#include "rtl/Classes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace vx {

enum TStoreMode { smStore, smZipLow, smZipMed, smZipMax };
VX_ENUM_TYPE(TStoreMode, "smStore", "smZipLow", "smZipMed", "smZipMax")

// The stored form of an item's bytes, shared by every store of named items in this mode: smStore keeps the bytes
// as they are; the compressed modes keep one zlib stream (fastest, default, best level) whose content is the
// length (int32) followed by the bytes; empty data is stored as nothing in every mode.
// Stores the whole of source (from its start) into data, replacing what data held.
void EncodeStoredBytes(TStream& source, TStoreMode mode, TMemoryStream& data);
// Writes the plain bytes that data holds in the given mode at dest's position. A negative length, or fewer bytes
// than the length inside, raises EReadError; a broken zlib stream raises its own error.
void DecodeStoredBytes(TMemoryStream& data, TStoreMode mode, TStream& dest);
// The "ResData" binary property's content: an int32 count and that many stored bytes. Reading checks the count
// against the bytes left before sizing anything (EReadError).
void ReadResDataBytes(TStream& stream, TMemoryStream& data);
void WriteResDataBytes(TStream& stream, TMemoryStream& data);

class TxFiles;
class TBaseFilesLibrary;

// One stored file. Compressed modes hold one zlib stream whose content is the file's length (int32) followed by
// the file's bytes; an empty file is stored as zero bytes in every mode.
class TxFile : public TCollectionItem {
    VX_CLASS(TxFile, TCollectionItem)
public:
    explicit TxFile(TCollection* collection);
    ~TxFile() override;
    static void Publish(TPublisher& p);

    // From another item: its name, its mode and its stored bytes as they are.
    void Assign(TPersistent* source) override;
    // Stores the whole stream (from its start) in the current mode.
    void LoadFromStream(TStream& stream);
    // The same for a memory stream, whose bytes the item takes over where it stores them as they are (the stream
    // is left empty then).
    void LoadFromMemory(TMemoryStream& stream);
    // Names the item after the file (without its folder) and stores the file.
    void LoadFromFile(const std::string& fileName);
    // Writes the file's plain bytes at the stream's position.
    void SaveToStream(TStream& stream);
    void SaveToFile(const std::string& fileName);
    // Switches the item to smStore for good and gives its data rewound to 0; the item keeps owning it.
    TStream* GetAsStream();
    std::string GetDisplayName() const override;

    TStoreMode StoreMode() const { return storeMode_; }
    // While the library is being read from a stream only the mode is recorded; otherwise the file is stored
    // again in the new mode.
    void SetStoreMode(TStoreMode value);
    const std::string& Name() const { return name_; }
    // Names are unique within the library ignoring case: a name another item has is not taken, and the item
    // keeps its old one.
    void SetName(const std::string& value);
    // The length of the stored bytes.
    int32_t Size() const { return static_cast<int32_t>(data_.Size()); }
    void SetSize(int32_t) {}

    // The stored bytes, as they are.
    std::string StoredBytes() const
    {
        return std::string(reinterpret_cast<const char*>(data_.Memory()), static_cast<size_t>(data_.Size()));
    }

    // Keeps the libraries' name indexes when the item moves to another collection; an item whose name the other
    // library has already arrives unnamed.
    void SetCollection(TCollection* value) override;

protected:
    void DefineProperties(TFiler* filer) override;

private:
    TBaseFilesLibrary* Library() const;
    TxFiles* Files() const;
    void ReadResData(TStream& stream);
    void WriteResData(TStream& stream);

    mutable TMemoryStream data_;
    TStoreMode storeMode_ = smStore;
    std::string name_;
    friend class TxFiles;
};

// The items of a library; answers the library as its owner.
class TxFiles : public TOwnedCollection {
    VX_CLASS(TxFiles, TOwnedCollection)
public:
    explicit TxFiles(TPersistent* owner);
    ~TxFiles() override;

    TxFile* Items(int index) const { return static_cast<TxFile*>(TCollection::Items(index)); }
    // Assigns value to the item at the index.
    void SetItems(int index, TxFile* value) { Items(index)->Assign(value); }
    TxFile* Add() { return static_cast<TxFile*>(TCollection::Add()); }
    // The first item of that name ignoring case, or nil.
    TxFile* FindByName(const std::string& name) const;

private:
    // Whether an item other than self has the name.
    bool NameTaken(const std::string& name, const TxFile* self) const;
    void IndexName(TxFile* item);
    void UnindexName(TxFile* item);

    // The items by upper-cased name; new items share the empty name.
    std::unordered_multimap<std::string, TxFile*> byName_;
    friend class TxFile;
};

class TBaseFilesLibrary : public TComponent {
    VX_CLASS(TBaseFilesLibrary, TComponent)
public:
    explicit TBaseFilesLibrary(TComponent* owner);
    ~TBaseFilesLibrary() override;
    static void Publish(TPublisher& p);

    TxFiles* Files() const { return files_.get(); }
    // Assigns the whole collection; assigning the library's own collection keeps it as it is.
    void SetFiles(TxFiles* value)
    {
        if (value != files_.get())
            files_->Assign(value);
    }
    // The sum of the items' stored sizes.
    int32_t Size() const;
    void SetSize(int32_t) {}

    void Clear();
    // The index of the first item of that name ignoring case, or -1.
    int ItemIndex(const std::string& itemName) const;
    TxFile* GetResByName(const std::string& resName) const;
    // Raises the list-index error outside the range.
    TxFile* GetResByIndex(int index) const { return files_->Items(index); }
    // The item's data through GetAsStream, or nil.
    TStream* GetFileAsStream(const std::string& fileName) const;
    // Writes every item into the folder under its name. Names that would leave the folder (empty, ".", "..", or
    // holding "/" or "\") raise "Invalid file name : " + the name before anything is written.
    void SaveToPath(const std::string& pathName);

private:
    std::unique_ptr<TxFiles> files_;
};

} // namespace vx
