/*
 * Keeps named binary items in a component that is written with its form, and converts an item's
 * bytes between plain and compressed storage. An item's data_ holds its bytes encoded the way
 * storeMode_ says, so the two must change together: reading decodes with the current mode, and a
 * mode change decodes, switches and encodes again. Names are compared without regard to case when
 * an item is renamed or assigned.
 */
#include "ide/shell/RessourceStore.h"

#include "ide/shell/IdeShellUnitSections.h"
#include "rtl/SysUtils.h"

namespace vx {

// ---- TPackedItem ----

TPackedItem::TPackedItem(TCollection* collection) : TCollectionItem(collection) {}

void TPackedItem::Publish(TPublisher& p)
{
    // The default has to equal the initial value of storeMode_: a property at its default is not
    // written, so after reading the item keeps what it was constructed with.
    p.Property("StoreMode", &TPackedItem::StoreMode, &TPackedItem::SetStoreMode).Default(smZipMax);
    p.Property("Size", &TPackedItem::Size, &TPackedItem::SetSize);
    p.Property("Name", &TPackedItem::Name, &TPackedItem::SetName);
}

TRessourceStore* TPackedItem::Store() const
{
    auto* items = dynamic_cast<TPackedRessources*>(Collection());
    return items != nullptr ? dynamic_cast<TRessourceStore*>(items->GetOwner()) : nullptr;
}

void TPackedItem::SetName(const std::string& value)
{
    if (TCollection* items = Collection()) {
        for (int i = 0; i < items->Count(); ++i) {
            const auto* other = static_cast<const TPackedItem*>(items->Items(i));
            // The item skips itself by ID, so "Logo" can become "LOGO", while a second item called
            // "logo" stops it.
            if (other->ID() != ID() && SameText(other->name_, value))
                throw ERessourceStoreError(Format("Item name \"%s\" already exists !", {value}));
        }
    }
    name_ = value;
}

void TPackedItem::SetStoreMode(TStoreMode value)
{
    const TRessourceStore* store = Store();
    if (store != nullptr && store->ComponentState().Contains(csLoading)) {
        storeMode_ = value;
        return;
    }
    if (value == storeMode_)
        return;
    TMemoryStream plain;
    // The decoding has to come before the new mode is set, since LoadToStream reads data_ by
    // storeMode_.
    LoadToStream(plain);
    storeMode_ = value;
    StoreFromStream(plain);
}

void TPackedItem::LoadToStream(TStream& dest)
{
    DecodeStoredBytes(data_, storeMode_, dest);
}

void TPackedItem::StoreFromStream(TStream& source)
{
    // Encoding writes into data_, so a source that is data_ itself is copied first; a count of 0
    // copies the whole stream.
    if (&source == &data_) {
        TMemoryStream copy;
        copy.CopyFrom(data_, 0);
        EncodeStoredBytes(copy, storeMode_, data_);
        return;
    }
    EncodeStoredBytes(source, storeMode_, data_);
}

TStream* TPackedItem::RawStream()
{
    SetStoreMode(smStore);
    data_.SetPosition(0);
    return &data_;
}

void TPackedItem::Assign(TPersistent* source)
{
    auto* other = dynamic_cast<TPackedItem*>(source);
    if (other == nullptr) {
        inherited::Assign(source);
        return;
    }
    if (other == this)
        return;
    // SetName may raise, so it runs before the old bytes are dropped and a refused name leaves the
    // item whole.
    SetName(other->name_);
    data_.Clear();
    storeMode_ = other->storeMode_;
    data_.CopyFrom(other->data_, 0);
}

std::string TPackedItem::GetDisplayName() const
{
    return data_.Size() > 0 ? name_ : ClassName();
}

void TPackedItem::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    // An item without bytes writes no "ResData" at all.
    filer->DefineBinaryProperty(
        "ResData", [this](TStream& stream) { ReadResDataBytes(stream, data_); },
        [this](TStream& stream) { WriteResDataBytes(stream, data_); }, data_.Size() > 0);
}

// ---- TPackedRessources ----

TPackedRessources::TPackedRessources(TPersistent* owner) : TOwnedCollection(owner, TPackedItem::StaticClass()) {}

// ---- TRessourceStore ----

TRessourceStore::TRessourceStore(TComponent* owner)
    : TComponent(owner), items_(std::make_unique<TPackedRessources>(this))
{}

TRessourceStore::~TRessourceStore() = default;

void TRessourceStore::Publish(TPublisher& p)
{
    p.Property("Items", &TRessourceStore::Items, &TRessourceStore::SetItems);
    p.Property("Size", &TRessourceStore::Size, &TRessourceStore::SetSize);
}

int32_t TRessourceStore::Size() const
{
    int64_t total = 0;
    for (int i = 0; i < items_->Count(); ++i)
        total += items_->Items(i)->Size();
    return static_cast<int32_t>(total);
}

// ---- unit sections ----

void RessourceStoreInitialization()
{
    RegisterClass(TRessourceStore::StaticClass());
}

void RessourceStoreFinalization()
{
    UnRegisterClass(TRessourceStore::StaticClass());
}

} // namespace vx
