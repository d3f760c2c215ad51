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
