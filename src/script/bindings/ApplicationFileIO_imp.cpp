#include "script/bindings/ApplicationFileIO_imp.h"

#include "engine/base/ApplicationFileIO.h"
#include "script/bindings/BindingRegistry.h"
#include "script/core/KrellDefinitions.h"

#include <memory>

namespace vx {

namespace {

void SaveToStreamOf(TKrellSelf<TDataFile> self, TStream* stream)
{
    self->SaveToStream(&Referenced(stream));
}

// A class function: the receiver's own answer, or for a class reference that of a passing instance of the class.
TDataFileCapabilities CapabilitiesOf(TKrellCreation creation)
{
    if (creation.Self != nullptr)
        return InheritedCreateSelf<TDataFile>(creation)->Capabilities();
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : TDataFile::StaticClass();
    if (wanted == TDataFile::StaticClass())
        return TDataFileCapabilities{dfcRead};
    if (!wanted->InheritsFrom(TDataFile::StaticClass()) || wanted->Shape() != TClassShape::Plain)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    const std::unique_ptr<TObject> probe(wanted->Create());
    return dynamic_cast<const TDataFile&>(*probe).Capabilities();
}

void AbstractLoadFromStream(TKrellSelf<TDataFile>, TStream*)
{
    throw EAbstractError();
}

} // namespace

void RegisterApplicationFileIO(TBindingUnit& u)
{
    u.RttiType<TAFIOFileStreamEvent>();
    u.RttiType<TAFIOFileStreamExistsEvent>();
    u.RttiType<TDataFileCapability>();
    u.RttiType<TDataFileCapabilities>();

    {
        auto& c = u.Class<TApplicationFileIO>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
    }
    {
        using C = TDataFile;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner: TPersistent); virtual;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&CapabilitiesOf>("class function Capabilities : TDataFileCapabilities; virtual;");
        c.Method<CallerOwns<&C::CreateCopy>>("function CreateCopy(AOwner: TPersistent) : TDataFile; dynamic;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const fileName : String); dynamic;");
        c.Method<&AbstractLoadFromStream>("procedure LoadFromStream(stream : TStream); dynamic; abstract;");
        c.Method<&C::SaveToFile>("procedure SaveToFile(const fileName : String); dynamic;");
        c.Method<&SaveToStreamOf>("procedure SaveToStream(stream : TStream); dynamic;");
        c.Property<&C::ResourceName, &C::SetResourceName>("ResourceName", "String");
    }

    u.Routine<&ApplicationFileIODefined>("function ApplicationFileIODefined : Boolean;");
    u.Routine<&FileStreamExists>("function FileStreamExists(const fileName: String) : Boolean;");

    // The hooks themselves, so that a script sees the one the engine holds now.
    u.Variable("vAFIOCreateFileStream", "TAFIOCREATEFILESTREAM", reinterpret_cast<void*>(&vAFIOCreateFileStream));
    u.Variable("vAFIOFileStreamExists", "TAFIOFILESTREAMEXISTS", reinterpret_cast<void*>(&vAFIOFileStreamExists));
}

void ApplicationFileIO_impInitialization()
{
    RunBindingUnit("ApplicationFileIO_imp", RegisterApplicationFileIO);
    // A hook is a routine's address: read as a pointer (0 while none is installed), never as an object.
    for (const char* name : {"vAFIOCreateFileStream", "vAFIOFileStreamExists"})
        if (auto* hook = dynamic_cast<TKrellVariableDefinition*>(GlobalDefinitionList->FindDef(name, dkVariable)))
            hook->TypeId = typePOINTER;
}

void ApplicationFileIO_impFinalization()
{
    FinishBindingUnit("ApplicationFileIO_imp");
}

} // namespace vx
