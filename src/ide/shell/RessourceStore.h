// A small non-visual component keeping named binary items inside a form's stored data (the executables builder's
// pictures): each item raw or zlib-compressed, written with the form as the binary property "ResData".
#pragma once

#include "kernel/SBaseFilesLibrary.h"
#include "rtl/Classes.h"

#include <memory>
#include <string>

namespace vx {

VX_DECLARE_EXCEPTION(ERessourceStoreError, Exception, "")

class TRessourceStore;

// One named item. Its stored bytes are the data itself (smStore) or one zlib stream holding the length (int32)
// and the data (the compressed modes, at the fastest, default and best level).
class TPackedItem : public TCollectionItem {
    VX_CLASS(TPackedItem, TCollectionItem)
public:
    explicit TPackedItem(TCollection* collection);
    static void Publish(TPublisher& p);

    // From another item: its name (checked as SetName checks it), its mode and its stored bytes unchanged.
    void Assign(TPersistent* source) override;
    // The name when the item holds bytes, else the class name.
    std::string GetDisplayName() const override;

    // Writes the plain data at dest's position.
    void LoadToStream(TStream& dest);
    // Stores the whole of source (from its start) in the item's mode.
    void StoreFromStream(TStream& source);
    // Switches the item to smStore (expanding compressed data) and gives its bytes rewound; the item keeps them.
    TStream* RawStream();

    TStoreMode StoreMode() const { return storeMode_; }
    // While the store is being read only the mode is recorded (the "ResData" bytes are already in it); otherwise
    // a different mode re-encodes the data.
    void SetStoreMode(TStoreMode value);
    // The number of stored bytes.
    int32_t Size() const { return static_cast<int32_t>(data_.Size()); }
    void SetSize(int32_t) {}
    const std::string& Name() const { return name_; }
    // Another item of the collection with the name in any letter case raises ERessourceStoreError and the item
    // keeps its name.
    void SetName(const std::string& value);

    // The stored bytes as they are.
    std::string StoredBytes() const
    {
        return std::string(reinterpret_cast<const char*>(data_.Memory()), static_cast<size_t>(data_.Size()));
    }

protected:
    void DefineProperties(TFiler* filer) override;

private:
    TRessourceStore* Store() const;

    mutable TMemoryStream data_;
    TStoreMode storeMode_ = smZipMax;
    std::string name_;
};

// The store's items; the store is their owner.
class TPackedRessources : public TOwnedCollection {
    VX_CLASS(TPackedRessources, TOwnedCollection)
public:
    explicit TPackedRessources(TPersistent* owner);

    TPackedItem* Items(int index) const { return static_cast<TPackedItem*>(TCollection::Items(index)); }
    TPackedItem* Add() { return static_cast<TPackedItem*>(TCollection::Add()); }
};

class TRessourceStore : public TComponent {
    VX_CLASS(TRessourceStore, TComponent)
public:
    explicit TRessourceStore(TComponent* owner);
    ~TRessourceStore() override;
    static void Publish(TPublisher& p);

    TPackedRessources* Items() const { return items_.get(); }
    // Copies the items.
    void SetItems(TPackedRessources* value)
    {
        if (value != items_.get())
            items_->Assign(value);
    }
    // The sum of the items' stored sizes; a written value is ignored.
    int32_t Size() const;
    void SetSize(int32_t) {}

private:
    std::unique_ptr<TPackedRessources> items_;
};

} // namespace vx
