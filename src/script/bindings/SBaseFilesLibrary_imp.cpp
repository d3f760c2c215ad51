#include "script/bindings/SBaseFilesLibrary_imp.h"

#include "kernel/SBaseFilesLibrary.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// The stream members take the stream by reference; scripts pass the object.
void LoadFromStreamOf(TKrellSelf<TxFile> self, TStream* stream)
{
    self->LoadFromStream(Referenced(stream));
}

void SaveToStreamOf(TKrellSelf<TxFile> self, TStream* stream)
{
    self->SaveToStream(Referenced(stream));
}

// Writing an item of a collection assigns the value's content to the item in that place, which stays.
void SetCollectionItem(TKrellSelf<TCollection> self, int32_t Index, TCollectionItem* Val)
{
    self->Items(Index)->Assign(&Referenced(Val));
}

// An item goes only into a collection of its own item class or one it descends from: the collection's owner reads
// its items as that class.
void SetItemCollection(TKrellSelf<TCollectionItem> self, TCollection* Val)
{
    if (Val != nullptr && (Val->ItemClass() == nullptr || !self->InheritsFrom(Val->ItemClass())))
        throw EConvertError("Cannot assign a " + self->ClassName() + " to a " + Val->ClassName());
    self->SetCollection(Val);
}

// The place is checked before the item is made, so a refused insertion adds nothing.
TCollectionItem* InsertCollectionItem(TKrellSelf<TCollection> self, int32_t Index)
{
    if (Index < 0 || Index > self->Count())
        detail::RaiseListIndex(Index);
    return self->Insert(Index);
}

} // namespace

void RegisterSBaseFilesLibrary(TBindingUnit& u)
{
    u.RttiType<TStoreMode>();

    using L = TBaseFilesLibrary;
    auto& library = u.Class<L>();
    library.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
    library.Destructor("destructor Destroy; override;");
    library.Method<&L::GetFileAsStream>("Function GetFileAsStream(Filename: string):tstream;");
    library.Method<&L::GetResByIndex>("function GetResByIndex(Index: Integer): TxFile;");
    library.Method<&L::GetResByName>("function GetResByName(ResName: string): TxFile;");
    library.Method<&L::ItemIndex>("function ItemIndex(ItemName: string): Integer;");
    library.Method<&L::Clear>("Procedure Clear;");
    library.Method<&L::SaveToPath>("procedure SaveToPath(PathName: string);");

    // The item setter assigns the content of Val to the existing item (TxFile::Assign), which stays in its place.
    auto& files = u.Class<TxFiles>();
    files.Constructor<TPersistent*>("constructor Create(aOwner: TPersistent);");
    files.IndexedProperty<&TxFiles::Items, &TxFiles::SetItems>("Property Items[Idx: Integer]:TxFile; Default;");

    using F = TxFile;
    auto& file = u.Class<F>();
    file.Constructor<TCollection*>("constructor Create(Collection: TCollection); override;");
    file.Destructor("destructor Destroy; override;");
    file.Method<&F::GetAsStream>("function GetAsStream: TStream;");
    file.Method<&F::Assign>("procedure Assign(Source: TPersistent); override;");
    file.Method<&F::LoadFromFile>("procedure LoadFromFile(FileName: string);");
    file.Method<&LoadFromStreamOf>("procedure LoadFromStream(Stream: TStream);");
    file.Method<&F::SaveToFile>("procedure SaveToFile(FileName: string);");
    file.Method<&SaveToStreamOf>("procedure SaveToStream(Stream: TStream);");
    // Reading the stream stores the item uncompressed (smStore), as GetAsStream does.
    file.Property<&F::GetAsStream, nullptr>("AsStream", "TStream");

    // The collection classes the files library builds on, first needed here: their public members.
    using I = TCollectionItem;
    auto& item = u.Class<I>();
    item.Method<&I::GetNamePath>("function GetNamePath: string; override;");
    item.Property<&I::ID, nullptr>("ID", "Integer");
    item.Property<&I::Collection, &SetItemCollection>("Collection", "TCollection");
    item.Property<&I::Index, &I::SetIndex>("Index", "Integer");
    item.Property<&I::DisplayName, &I::SetDisplayName>("DisplayName", "string");

    using C = TCollection;
    auto& collection = u.Class<C>();
    collection.Method<&C::Add>("function Add: TCollectionItem;");
    collection.Method<&C::FindItemID>("function FindItemID(ID: Integer): TCollectionItem;");
    collection.Method<&C::GetNamePath>("function GetNamePath: string; override;");
    collection.Method<&InsertCollectionItem>("function Insert(Index: Integer): TCollectionItem;");
    collection.Method<&C::GetOwner>("function Owner: TPersistent;");
    collection.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
    collection.Method<&C::BeginUpdate>("procedure BeginUpdate; virtual;");
    collection.Method<&C::Clear>("procedure Clear;");
    collection.Method<&C::Delete>("procedure Delete(Index: Integer);");
    collection.Method<&C::EndUpdate>("procedure EndUpdate; virtual;");
    collection.Property<&C::Count, nullptr>("Count", "Integer");
    collection.IndexedProperty<&C::Items, &SetCollectionItem>(
        "Property Items[Index: Integer]:TCollectionItem; Default;");
}

void SBaseFilesLibrary_impInitialization()
{
    RunBindingUnit("SBaseFilesLibrary_imp", RegisterSBaseFilesLibrary);
}

void SBaseFilesLibrary_impFinalization()
{
    FinishBindingUnit("SBaseFilesLibrary_imp");
}

} // namespace vx
