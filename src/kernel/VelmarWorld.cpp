#include "kernel/VelmarWorld.h"

#include "engine/effects/GLSound.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLMaterial.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/Forms.h"
#include "kernel/KernelMessages.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/SCScriptEngine.h"
#include "kernel/STEffectsEngine.h"
#include "kernel/STVclsLibraryStore.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SXDevices.h"
#include "kernel/SXSoundEngine.h"
#include "physics/XPhysicsEngine.h"
#include "kernel/VelmarProject.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

constexpr int32_t kFiller = 9999;
constexpr const char* kLineBreak = "\r\n";

void PutInt(uint8_t* at, int32_t value)
{
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetInt(const uint8_t* at)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// A short string in a field of fieldSize bytes: the length byte and at most fieldSize - 1 characters.
void PutShortString(uint8_t* at, int fieldSize, const std::string& text)
{
    const size_t length = std::min(text.size(), static_cast<size_t>(fieldSize - 1));
    at[0] = static_cast<uint8_t>(length);
    std::memcpy(at + 1, text.data(), length);
}

// A length byte beyond its field is taken as the field's width.
std::string GetShortString(const uint8_t* at, int fieldSize)
{
    const size_t length = std::min<size_t>(at[0], static_cast<size_t>(fieldSize - 1));
    return std::string(reinterpret_cast<const char*>(at + 1), length);
}

void WriteInt(TStream& stream, int32_t value)
{
    uint8_t bytes[4];
    PutInt(bytes, value);
    stream.WriteBuffer(bytes, 4);
}

int32_t ReadInt(TStream& stream)
{
    uint8_t bytes[4];
    stream.ReadBuffer(bytes, 4);
    return GetInt(bytes);
}

void ErrorBox(const std::string& text)
{
    MessageDlg(text, mtError, TMsgDlgButtons{mbOK});
}

} // namespace

// ---- Records ----

std::array<uint8_t, kWorldHeaderSize> TWorldFileHeader::ToBytes() const
{
    std::array<uint8_t, kWorldHeaderSize> b{};
    PutShortString(&b[0], 52, Signature);
    PutInt(&b[52], Magic);
    PutInt(&b[56], Version);
    PutShortString(&b[518], 6, ProgramVersion);
    b[524] = CadencerEnabled;
    for (int i = 0; i < 5; ++i)
        PutInt(&b[536 + 4 * i], kFiller);
    return b;
}

TWorldFileHeader TWorldFileHeader::FromBytes(const uint8_t* b)
{
    TWorldFileHeader h;
    h.Signature = GetShortString(b, 52);
    h.Magic = GetInt(b + 52);
    h.Version = GetInt(b + 56);
    h.ProgramVersion = GetShortString(b + 518, 6);
    h.CadencerEnabled = b[524];
    return h;
}

std::array<uint8_t, kWorldTrailerSize> TWorldFileTrailer::ToBytes() const
{
    std::array<uint8_t, kWorldTrailerSize> b{};
    PutInt(&b[0], Magic);
    PutInt(&b[4], ElementsTablePos);
    PutInt(&b[8], Version);
    for (int i = 0; i < 7; ++i)
        PutInt(&b[12 + 4 * i], kFiller);
    PutInt(&b[40], ComponentsStart);
    PutInt(&b[44], ComponentsEnd);
    for (int i = 0; i < 3; ++i)
        PutInt(&b[48 + 4 * i], kFiller);
    PutInt(&b[60], Version2);
    PutInt(&b[64], FileSize);
    return b;
}

TWorldFileTrailer TWorldFileTrailer::FromBytes(const uint8_t* b)
{
    TWorldFileTrailer t;
    t.Magic = GetInt(b);
    t.ElementsTablePos = GetInt(b + 4);
    t.Version = GetInt(b + 8);
    t.ComponentsStart = GetInt(b + 40);
    t.ComponentsEnd = GetInt(b + 44);
    t.Version2 = GetInt(b + 60);
    t.FileSize = GetInt(b + 64);
    return t;
}

std::array<uint8_t, kWorldElementRecSize> TWorldElementRec::ToBytes() const
{
    std::array<uint8_t, kWorldElementRecSize> b{};
    b[0] = Used;
    PutShortString(&b[1], kWorldElementClassNameLength + 1, ClassName);
    PutInt(&b[52], StreamPos);
    return b;
}

TWorldElementRec TWorldElementRec::FromBytes(const uint8_t* b)
{
    TWorldElementRec e;
    e.Used = b[0];
    e.ClassName = GetShortString(b + 1, kWorldElementClassNameLength + 1);
    e.StreamPos = GetInt(b + 52);
    return e;
}

// ---- TVelmarWorldExtraStoreInfo ----

void TVelmarWorldExtraStoreInfo::Publish(TPublisher& p)
{
    using C = TVelmarWorldExtraStoreInfo;
    p.Property("SceneCamera", &C::SceneCamera);
    p.Property("SceneCameraTarget", &C::SceneCameraTarget);
    p.Property("WorldNavigationType", &C::WorldNavigationType);
}

void TVelmarWorldExtraStoreInfo::Clear()
{
    SceneCamera.clear();
    SceneCameraTarget.clear();
    WorldNavigationType = WNTTargetObject;
}

void TVelmarWorldExtraStoreInfo::StoreFrom(TWorld* World)
{
    Clear();
    if (World == nullptr)
        return;
    if (TGLStageViewer* viewer = World->SceneViewer(); viewer != nullptr) {
        if (TGLCamera* camera = viewer->GetCamera(); camera != nullptr) {
            SceneCamera = camera->Name();
            if (TGLBaseSceneObject* target = camera->TargetObject(); target != nullptr)
                SceneCameraTarget = target->Name();
        }
    }
    WorldNavigationType = World->WorldNavigationType();
}

void TVelmarWorldExtraStoreInfo::ApplyTo(TWorld* World)
{
    if (World == nullptr)
        return;
    if (TGLStageViewer* viewer = World->SceneViewer(); viewer != nullptr) {
        if (!SceneCamera.empty())
            viewer->SetCamera(dynamic_cast<TGLCamera*>(World->Obj_FindByName(SceneCamera)));
        if (TGLCamera* camera = viewer->GetCamera(); !SceneCameraTarget.empty() && camera != nullptr)
            camera->SetTargetObject(World->Obj_FindByName(SceneCameraTarget));
    }
    World->SetWorldNavigationType(WorldNavigationType);
}

// ---- TVelmarWorld ----

TVelmarWorld::TVelmarWorld(TComponent* AOwner, TProject* Project, TGLStageViewer* Viewer) : TComponent(AOwner)
{
    image_ = std::make_unique<TMemoryStream>();
    extraStoreInfo_ = new TVelmarWorldExtraStoreInfo(this);
    Clear();
    FileName = "Untitled";
    project_ = Project;
    if (project_ != nullptr)
        project_->FreeNotification(this);
    viewer_ = Viewer;
    if (viewer_ != nullptr)
        viewer_->FreeNotification(this);
    const bool useThreadTimer = project_ == nullptr || project_->AppType() != XPlayerNP;
    scriptEngine_ = new TCScriptEngine(this);
    scriptEngine_->SetName("ScriptEngine1");
    timeEventsEngine_ = new TTimeEventsEngine(this, useThreadTimer, scriptEngine_);
    timeEventsEngine_->SetName("TimeEventsEngine1");
    world_ = TWorld::CreateEx(this, viewer_, project_);
    world_->SetName("World");
    scriptEngine_->SetWorld(world_);
    timeEventsEngine_->SetWorld(world_);
}

TVelmarWorld::~TVelmarWorld()
{
    ClearWorld();
    if (scriptEngine_ != nullptr)
        scriptEngine_->SetWorld(nullptr);
    // The time line stops before the world it acts on goes; the script host goes last.
    delete timeEventsEngine_;
    timeEventsEngine_ = nullptr;
    delete world_;
    world_ = nullptr;
    delete scriptEngine_;
    scriptEngine_ = nullptr;
    delete extraStoreInfo_;
    extraStoreInfo_ = nullptr;
}

void TVelmarWorld::Notification(TComponent* AComponent, TOperation Operation)
{
    inherited::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (AComponent == viewer_)
        viewer_ = nullptr;
    if (AComponent == project_)
        project_ = nullptr;
    if (AComponent == world_)
        world_ = nullptr;
    if (AComponent == scriptEngine_)
        scriptEngine_ = nullptr;
    if (AComponent == timeEventsEngine_)
        timeEventsEngine_ = nullptr;
    if (AComponent == extraStoreInfo_)
        extraStoreInfo_ = nullptr;
}

void TVelmarWorld::Clear()
{
    image_->Clear();
    ResetHeader();
}

void TVelmarWorld::ResetHeader()
{
    FileName = "Untitled";
    header_ = TWorldFileHeader{};
    header_.Signature = "Velmarax World File";
    header_.Magic = kWorldMagic;
    header_.Version = kWorldVersion;
    header_.ProgramVersion = vProgramVersion.substr(0, 5);
    header_.CadencerEnabled = 0;
    trailer_ = TWorldFileTrailer{};
    trailer_.Magic = kWorldMagic;
    trailer_.Version = kWorldVersion;
    trailer_.Version2 = kWorldVersion;
    ClearElementsTable();
}

void TVelmarWorld::ClearElementsTable()
{
    elementsTag_ = kWorldElementsTag;
    elementsCount_ = 0;
    elementsBytes_ = 0;
    elements_.fill(TWorldElementRec{});
}

bool TVelmarWorld::ClearWorld()
{
    if (scriptEngine_ == nullptr || timeEventsEngine_ == nullptr || world_ == nullptr)
        return false;
    try {
        scriptEngine_->Clear();
        timeEventsEngine_->ClearEvents();
        world_->StartUpDate();
        try {
            world_->Clear();
            world_->SceneClear();
        } catch (...) {
            world_->EndUpDate();
            throw;
        }
        world_->EndUpDate();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- Writing ----

void TVelmarWorld::BuildWorldImage()
{
    trailer_.Magic = kWorldMagic;
    trailer_.Version = kWorldVersion;
    trailer_.Version2 = kWorldVersion;
    header_.Magic = kWorldMagic;
    header_.Version = kWorldVersion;
    header_.ProgramVersion = vProgramVersion.substr(0, 5);

    image_->Clear();
    ClearElementsTable();
    if (world_ != nullptr && world_->Cadencer() != nullptr)
        header_.CadencerEnabled = world_->Cadencer()->Enabled() ? 1 : 0;
    extraStoreInfo_->StoreFrom(world_);

    const auto headerBytes = header_.ToBytes();
    image_->SetPosition(0);
    image_->WriteBuffer(headerBytes.data(), kWorldHeaderSize);

    if (world_ != nullptr) {
        trailer_.ComponentsStart = static_cast<int32_t>(image_->Position());
        TWriter writer(*image_, 4096);
        writer_ = &writer;
        try {
            WriteElements();
            writer.FlushBuffer();
        } catch (...) {
            writer_ = nullptr;
            throw;
        }
        writer_ = nullptr;
        trailer_.ComponentsEnd = static_cast<int32_t>(image_->Position());
    }

    trailer_.ElementsTablePos = static_cast<int32_t>(image_->Position());
    elementsBytes_ = elementsCount_ * kWorldElementRecSize;
    WriteInt(*image_, elementsTag_);
    WriteInt(*image_, elementsCount_);
    WriteInt(*image_, elementsBytes_);
    for (int32_t i = 0; i < elementsCount_; ++i) {
        const auto entry = elements_[static_cast<size_t>(i)].ToBytes();
        image_->WriteBuffer(entry.data(), kWorldElementRecSize);
    }
    trailer_.FileSize = static_cast<int32_t>(image_->Position()) + kWorldTrailerSize;
    const auto trailerBytes = trailer_.ToBytes();
    image_->WriteBuffer(trailerBytes.data(), kWorldTrailerSize);
}

void TVelmarWorld::WriteElements()
{
    TWorld& w = *world_;
    TComponent* const order[] = {
        w.FilesLibrary(),
        w.ActorsLibrary(),
        w.FreeFormsLibrary(),
        w.MaterialLibrary(),
        w.Scene(),
        viewer_,
        w.SoundLibrary(),
        w.Cadencer(),
        w.MouseDevice(),
        w.JoyStickDevice(),
        w.KeyboardDevice(),
        w.SoundEngine(),
        w.WindowsBitmapFont(),
        w.GuiLayout(),
        w.PhysicsEngine(),
        w.TextToSpeechEngine(),
        w.EffectsEngine(),
        w.Information(),
        w.VclsLibraryStore(),
        w.MidiMakeEngine(),
        scriptEngine_,
        timeEventsEngine_,
        world_,
        extraStoreInfo_,
    };
    for (TComponent* element : order)
        WriteElement(element);
}

bool TVelmarWorld::WriteElement(TComponent* Component)
{
    if (Component == nullptr) {
        ErrorBox("TVelmarWorld.WriteObject-> Error: Pass nil Element ");
        return false;
    }
    Assert(elementsCount_ < kWorldElementSlots);
    TWorldElementRec& entry = elements_[static_cast<size_t>(elementsCount_)];
    entry = TWorldElementRec{};
    entry.Used = 1;
    entry.ClassName = Component->ClassName().substr(0, kWorldElementClassNameLength);
    if (writer_ != nullptr) {
        entry.StreamPos = static_cast<int32_t>(writer_->Position());
        writer_->WriteRootComponent(Component);
    } else {
        entry.StreamPos = static_cast<int32_t>(image_->Position());
        TWriter writer(*image_, 4096);
        writer.WriteRootComponent(Component);
        writer.FlushBuffer();
    }
    ++elementsCount_;
    return true;
}

TMemoryStream* TVelmarWorld::GetImageStream()
{
    BuildWorldImage();
    image_->SetPosition(0);
    return image_.get();
}

void TVelmarWorld::SaveToStream(TStream& Stream)
{
    BuildWorldImage();
    image_->SaveToStream(Stream);
}

void TVelmarWorld::SaveToFile(const std::string& aFileName)
{
    BuildWorldImage();
    SaveFileSafely(aFileName, [this](TStream& stream) { image_->SaveToStream(stream); });
    FileName = aFileName;
}

// ---- Reading ----

void TVelmarWorld::LoadFromFile(const std::string& aFileName, int32_t RunOption)
{
    if (!FileExists(aFileName))
        return;
    Clear();
    image_->LoadFromFile(aFileName);
    FileName = aFileName;
    RestoreWorldImage(RunOption);
}

void TVelmarWorld::LoadFromStream(TStream& Stream, int32_t RunOption)
{
    // The image itself, handed back by GetImageStream, is restored as it stands.
    if (&Stream != image_.get()) {
        Clear();
        image_->LoadFromStream(Stream);
    } else {
        ResetHeader();
    }
    RestoreWorldImage(RunOption);
}

bool TVelmarWorld::ReadElementsTable()
{
    ClearElementsTable();
    const int64_t size = image_->Size();
    const int64_t tableEnd = size - kWorldTrailerSize;
    const int64_t tablePos = trailer_.ElementsTablePos;
    // The table lies between the header and the trailer.
    if (tablePos < kWorldHeaderSize || tablePos + 12 > tableEnd)
        return false;
    image_->SetPosition(tablePos);
    const int32_t tag = ReadInt(*image_);
    const int32_t count = ReadInt(*image_);
    const int32_t bytes = ReadInt(*image_);
    if (count > kWorldMaxElements) {
        ErrorBox("Error: VelmarWorld Elements Count>MaxElements. ReadElementsRec Canceled...");
        return false;
    }
    if (count <= 0 || tablePos + 12 + int64_t{count} * kWorldElementRecSize > tableEnd)
        return false;
    std::array<uint8_t, kWorldElementRecSize> bytesOfEntry{};
    for (int32_t i = 0; i < count; ++i) {
        image_->ReadBuffer(bytesOfEntry.data(), kWorldElementRecSize);
        TWorldElementRec entry = TWorldElementRec::FromBytes(bytesOfEntry.data());
        // An entry that would be read must point into the component streams, between the header and the table.
        if (!entry.ClassName.empty() && entry.StreamPos > 0 &&
            (entry.StreamPos < kWorldHeaderSize || entry.StreamPos >= tablePos)) {
            ClearElementsTable();
            return false;
        }
        elements_[static_cast<size_t>(i)] = std::move(entry);
    }
    elementsTag_ = tag;
    elementsCount_ = count;
    elementsBytes_ = bytes;
    return true;
}

bool TVelmarWorld::ReadElement(TComponent* Component)
{
    if (Component == nullptr) {
        ErrorBox("TVelmarWorld.ReadObject->Error: Can Not find an Element");
        return false;
    }
    const std::string& className = Component->ClassName();
    const TWorldElementRec* found = nullptr;
    for (int32_t i = 0; i < elementsCount_ && found == nullptr; ++i) {
        const TWorldElementRec& entry = elements_[static_cast<size_t>(i)];
        if (!entry.ClassName.empty() && entry.StreamPos > 0 && SameText(entry.ClassName, className))
            found = &entry;
    }
    if (found == nullptr)
        return false;
    try {
        if (reader_ != nullptr) {
            reader_->SetPosition(found->StreamPos);
            reader_->ReadRootComponent(Component);
        } else {
            image_->SetPosition(found->StreamPos);
            TReader reader(*image_, 4096);
            reader.ReadRootComponent(Component);
        }
        return true;
    } catch (const std::exception& e) {
        SendKernelMessage(this, "Error: Can not load world element " + className + " : " + e.what(), 1);
        return false;
    }
}

void TVelmarWorld::ReadElements()
{
    TWorld& w = *world_;
    TComponent* const firstPart[] = {
        w.VclsLibraryStore(),  w.FilesLibrary(),       w.ActorsLibrary(),
        w.FreeFormsLibrary(),  w.MaterialLibrary(),    w.SoundLibrary(),
        w.MidiMakeEngine(),    w.GuiLayout(),          w.Scene(),
        w.Cadencer(),          w.PhysicsEngine(),      w.JoyStickDevice(),
        w.MouseDevice(),       w.KeyboardDevice(),     w.SoundEngine(),
        w.WindowsBitmapFont(), w.TextToSpeechEngine(), w.EffectsEngine(),
        w.Information(),
    };
    for (TComponent* element : firstPart)
        ReadElement(element);
    // The store's second read, now that the rest of the world its components refer to is there.
    if (TVclsLibraryStore* store = w.VclsLibraryStore(); store != nullptr && store->LoadStage == 1)
        ReadElement(store);
    ReadElement(scriptEngine_);
    ReadElement(timeEventsEngine_);
    ReadElement(viewer_);
    if (header_.Version >= kWorldVersionWithWorld)
        ReadElement(world_);
}

void TVelmarWorld::RestoreWorldImage(int32_t RunOption)
{
    if (world_ != nullptr)
        world_->MsgOnWorldBeforeChange();

    // An image too short for its header and trailer has no element table either.
    bool tableRead = false;
    if (image_->Size() >= kWorldHeaderSize + kWorldTrailerSize) {
        std::array<uint8_t, kWorldHeaderSize> headerBytes{};
        image_->SetPosition(0);
        image_->ReadBuffer(headerBytes.data(), kWorldHeaderSize);
        std::array<uint8_t, kWorldTrailerSize> trailerBytes{};
        image_->SetPosition(image_->Size() - kWorldTrailerSize);
        image_->ReadBuffer(trailerBytes.data(), kWorldTrailerSize);
        header_ = TWorldFileHeader::FromBytes(headerBytes.data());
        trailer_ = TWorldFileTrailer::FromBytes(trailerBytes.data());
        tableRead = ReadElementsTable();
    }
    if (!tableRead) {
        ErrorBox(std::string("Error: Can Not Load World Elements Rec.") + kLineBreak + "Load World Cancel...");
        return;
    }

    if (!ClearWorld()) {
        ErrorBox(std::string("ERROR:Can NOT Initialaze World") + kLineBreak +
                 "TimeEventsEngine or World or SceneViewer  are nil)" + kLineBreak + "Load World Cancel...");
        return;
    }

    extraStoreInfo_->Clear();
    world_->StartUpDate();
    {
        TReader reader(*image_, 4096);
        reader.OnFindComponentInstance = [this](TReader& r, const std::string& name, TComponent*& instance) {
            ReaderFindComponentInstance(r, name, instance);
        };
        reader_ = &reader;
        try {
            ReadElements();
            if (viewer_ != nullptr)
                viewer_->SetEnabled(true);
            if (ReadElement(extraStoreInfo_))
                extraStoreInfo_->ApplyTo(world_);
        } catch (...) {
            reader_ = nullptr;
            if (world_ != nullptr)
                world_->EndUpDate();
            throw;
        }
        reader_ = nullptr;
    }
    world_->EndUpDate();

    world_->MsgOnWorldAfterChange();
    world_->MsgOnMainCameraChange();
    world_->MsgOnSelectedObjChange();
    world_->MsgOnWorldNavigationTypeChanged();

    if ((RunOption == kRunAll || RunOption == kRunNoTimeEvents) && !scriptEngine_->FirstScript.empty())
        scriptEngine_->RunFirstScript();
    if (RunOption < kRunNoTimeEvents && timeEventsEngine_->TimeEvents() != nullptr &&
        timeEventsEngine_->TimeEvents()->Count() > 0)
        timeEventsEngine_->SetEnabled(true);
    if (world_->Cadencer() != nullptr)
        world_->Cadencer()->SetEnabled(header_.CadencerEnabled != 0);
}

void TVelmarWorld::ReaderFindComponentInstance(TReader&, const std::string& Name, TComponent*& Instance)
{
    const size_t dot = Name.rfind('.');
    const std::string shortName = dot == std::string::npos ? Name : Name.substr(dot + 1);
    TComponent* const scopes[] = {
        world_,
        this,
        world_ != nullptr ? static_cast<TComponent*>(world_->VclsLibraryStore()) : nullptr,
        Application(),
    };
    for (TComponent* scope : scopes) {
        if (scope == nullptr)
            continue;
        if (TComponent* found = scope->FindComponent(shortName)) {
            Instance = found;
            return;
        }
    }
}

bool IsWorldFileFormat(const std::string& FileName)
{
    return SameText(ExtractFileExt(FileName), ".VWF");
}

} // namespace vx
