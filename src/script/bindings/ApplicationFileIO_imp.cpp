#include "script/bindings/ApplicationFileIO_imp.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/effects/GLSoundFileObjects.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "script/bindings/BindingRegistry.h"
#include "script/core/KrellDefinitions.h"

#include <memory>

namespace vx {

namespace {

void SaveToStreamOf(TKrellSelf<TDataFile> self, TStream* stream)
{
    self->SaveToStream(&Referenced(stream));
}

// A class function of a class the engine answers for through its instances: the model-file formats keep each
// class's answer, a sound-file class is asked through an instance without owner, a plain class through one of its
// own. Any other class is refused, as no instance of it can be made to ask.
TDataFileCapabilities CapabilitiesOf(TKrellCreation creation)
{
    if (creation.Self != nullptr)
        return InheritedCreateSelf<TDataFile>(creation)->Capabilities();
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : TDataFile::StaticClass();
    if (wanted == TDataFile::StaticClass())
        return TDataFileCapabilities{dfcRead};
    if (!wanted->InheritsFrom(TDataFile::StaticClass()))
        throw EInvalidCast();
    const TVectorFileFormatsList* models = GetVectorFileFormats();
    for (int i = 0; i < models->Count(); ++i)
        if (const TVectorFileClass c = models->Items(i)->VectorFileClass; c != nullptr && c->Class == wanted)
            return c->Capabilities();
    std::unique_ptr<TObject> probe;
    if (const TGLSoundFileClass sound = SoundFileFormats()->FindClass(wanted); sound != nullptr)
        probe.reset(sound->Create(nullptr));
    else if (wanted->Shape() == TClassShape::Plain)
        probe.reset(wanted->Create());
    const auto* file = dynamic_cast<const TDataFile*>(probe.get());
    if (file == nullptr)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    return file->Capabilities();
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
