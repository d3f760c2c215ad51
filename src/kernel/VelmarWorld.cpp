/*
 * Turns a live world into one byte image and back: a header, the component streams of the world's
 * parts, a table that gives each stream's class and position, and a trailer that says where the
 * table lies. Saving builds the image in memory first and then copies it out. Loading checks a
 * candidate image's table before the old image is given up, clears the live world and reads the
 * parts in a fixed order, finding each by class name. A part that cannot be read is put back as it
 * was, and its bytes are kept so that the next save writes them again.
 */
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
#include <set>
#include <utility>

namespace vx {

// Called with the world around the writing of the elements in BuildWorldImage. The second also
// runs when that writing raises, so a handler may undo there what it did in the first.
TNotifyEvent vOnWorldImageBeforeWrite;
TNotifyEvent vOnWorldImageAfterWrite;

namespace {

// Stands in the integer fields that carry no value: five in the header from offset 536 and ten in
// the trailer (seven from 12, three from 48). FromBytes does not read them back.
constexpr int32_t kFiller = 9999;
constexpr const char* kLineBreak = "\r\n";

// Least significant byte first, whatever the machine's own order: 9999 is 0x270F and becomes 0F 27
// 00 00. The shifts are done on the unsigned form, so negative values keep their bit pattern.
void PutInt(uint8_t* at, int32_t value)
{
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(u >> (8 * i));
}

// The inverse of PutInt. Each byte is widened before its shift, so that a top byte of 0x80 or more
// does not shift into the sign of an int.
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
    // Longer text is cut without notice: a field of 52 bytes holds 51 characters. The bytes after
    // a shorter text are not written here; they are zero because the callers start from a zeroed
    // array.
    const size_t length = std::min(text.size(), static_cast<size_t>(fieldSize - 1));
    at[0] = static_cast<uint8_t>(length);
    std::memcpy(at + 1, text.data(), length);
}

// A length byte beyond its field is taken as the field's width.
std::string GetShortString(const uint8_t* at, int fieldSize)
{
    // In a field of 6 bytes a length byte of 200 gives 5 characters, so the copy does not run into
    // the next field.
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

// An entry that a read finds: one with a class name and a stream.
bool HasStream(const TWorldElementRec& entry)
{
    return !entry.ClassName.empty() && entry.StreamPos > 0;
}

// Copies the whole stream, whatever its position, so the bytes outlive it.
std::vector<uint8_t> BytesOf(TMemoryStream& stream)
{
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// The stream gets its own copy and is rewound, ready for reading. An empty vector may have a null
// data pointer, so nothing is written for it.
std::unique_ptr<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes)
{
    auto stream = std::make_unique<TMemoryStream>();
    if (!bytes.empty())
        stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

[[noreturn]] void NoSuchProperty(const std::string& path)
{
    throw EReadError("Property " + path + " does not exist");
}

// Holds the stream that TFiler's constructor wants by reference. As a base named before TFiler it
// is constructed first; a member of TDefinedProperties would not exist yet at that point.
struct TEmptyStream {
    TMemoryStream Stream;
};

// The properties an object declares in DefineProperties, with their readers and writers and whether they hold data,
// listed without reading or writing anything.
class TDefinedProperties : private TEmptyStream, public TFiler {
public:
    // Filled in one of two forms: Read and Write for data that goes through a reader and a writer,
    // or ReadBinary and WriteBinary for data that goes straight to a stream. The other pair stays
    // empty, and Find and DataOf tell the forms apart by that.
    struct TEntry {
        std::string Name;
        TReaderProc Read;
        TWriterProc Write;
        TStreamProc ReadBinary;
        TStreamProc WriteBinary;
        bool HasData = false;
    };

    // DefineAll runs in the constructor's body, when entries_ exists and the overrides below are
    // in force, so the properties the object declares are collected there. Nothing is written to
    // Stream.
    explicit TDefinedProperties(TPersistent* object) : TFiler(Stream, 16) { DefineAll(object); }

    void DefineProperty(const std::string& name, const TReaderProc& readData, const TWriterProc& writeData,
                        bool hasData) override
    {
        entries_.push_back({name, readData, writeData, {}, {}, hasData});
    }
    void DefineBinaryProperty(const std::string& name, const TStreamProc& readData, const TStreamProc& writeData,
                              bool hasData) override
    {
        entries_.push_back({name, {}, {}, readData, writeData, hasData});
    }
    void FlushBuffer() override {}

    // The first entry of that name that a reader can read, as TReader finds it; nil when there is none.
    const TEntry* Find(const std::string& name) const
    {
        // The result points into entries_, so it is valid as long as this object lives. Entries
        // that have no reader are passed over, even when the name fits.
        for (const TEntry& entry : entries_)
            if ((entry.Read || entry.ReadBinary) && SameIdent(entry.Name, name))
                return &entry;
        return nullptr;
    }

    // The entry's data as its writer gives it.
    static std::vector<uint8_t> DataOf(const TEntry& entry)
    {
        // The writer works through a buffer of its own, so it must be flushed before the bytes are
        // taken. An entry without a writer gives no bytes.
        TMemoryStream data;
        if (entry.WriteBinary) {
            entry.WriteBinary(data);
        } else if (entry.Write) {
            TWriter writer(data, 256);
            entry.Write(writer);
            writer.FlushBuffer();
        }
        return BytesOf(data);
    }

private:
    std::vector<TEntry> entries_;
};

} // namespace

// ---- Records ----

std::array<uint8_t, kWorldHeaderSize> TWorldFileHeader::ToBytes() const
{
    // The array starts zeroed, so the gaps between the fields are zero in the image. The signature
    // takes bytes 0 to 51, the two integers 52 to 59, the program version 518 to 523, and the
    // cadencer flag byte 524.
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
    // Takes the fields as they stand. The caller must have made sure that a whole header lies at
    // b, as RestoreImage does by the image's size.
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
    // These offsets are the file format and must stay in step with FromBytes. The trailer is found
    // from the end of the image, so its size is part of the format as well.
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
    // The class name is a short string from byte 1 and has to end before byte 52, where the stream
    // position lies. That position counts from the first byte of the world image.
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
    // The component stream carries the fields under these names, so renaming one here would make
    // the reader miss it in images that are already saved.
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

// Keeps names instead of pointers, because a load creates the scene's objects anew and ApplyTo has
// to look them up. An empty name means that there was no viewer, no camera or no target at the
// time. Clearing first keeps an earlier save's names from staying on.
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

// Must run after the scene has been read, since it finds the objects by name. The camera is set
// first, because the target goes to whichever camera the viewer has then. An empty name leaves the
// present camera or target alone, while a camera name that finds no camera passes null to
// SetCamera. The navigation type is set even without a viewer.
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

// ---- The state of a part before its read ----

// What a read of a part's element may change, taken before the read from the paths of the element's own
// properties: the values those paths name, each collection whole, declared data in its written form, and for
// declared data that the part holds none of, the published values of the object that declares it, which stand for
// that data (a colour's components, a position's coordinates, a component's design position). The name the stream
// gives the part, too.
class TVelmarWorld::TPartSnapshot : public TComponent {
    VX_CLASS(TPartSnapshot, TComponent)
public:
    // A path the read would not find raises the read's own error, before anything has changed.
    TPartSnapshot(TComponent* Part, const std::vector<std::string>& Paths)
        : TComponent(nullptr), part_(Part), partName_(Part->Name())
    {
        for (const std::string& path : Paths)
            TakePath(path);
    }

    // Each value the read changed is put back, the last taken first; one that cannot be put back leaves the others
    // to be put back.
    void Restore()
    {
        for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
            try {
                RestoreValue(*it);
            } catch (const std::exception&) {
            }
        }
        try {
            if (part_->Name() != partName_)
                part_->SetName(partName_);
        } catch (const std::exception&) {
        }
    }

protected:
    // The snapshot is a component itself just to be told here when a component it refers to is
    // freed. The reference then becomes null, and Restore sets null in place of a dangling
    // pointer.
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        inherited::Notification(AComponent, Operation);
        if (Operation != opRemove)
            return;
        for (TValue& value : values_)
            if (value.Reference == AComponent)
                value.Reference = nullptr;
    }

private:
    // Says which field of TValue holds the value. Collection and Data use Bytes, and DesignInfo
    // shares Ordinal with the plain ordinals.
    enum class TKind { Ordinal, Float, Text, Variant, Method, Reference, Collection, Data, DesignInfo };
    struct TValue {
        TValue(TKind kind, TPersistent* object, const TPropInfo* prop = nullptr)
            : Kind(kind), Object(object), Prop(prop)
        {}
        TKind Kind;
        // The object that owns the property, which for a dotted path is one inside the part. Prop
        // is null for the kinds Data and DesignInfo, which have no published property behind them.
        TPersistent* Object;
        const TPropInfo* Prop;
        // The declared property's name, for Data.
        std::string Name;
        int64_t Ordinal = 0;
        long double Float = 0;
        std::string Text;
        Variant Value;
        TMethod Method;
        TObject* Reference = nullptr;
        // A collection or declared data in its written form.
        std::vector<uint8_t> Bytes;
    };

    // Resolved as TReader resolves a property path.
    void TakePath(const std::string& path)
    {
        // For a path "A.B.C" the loop goes from the part to its object A and on to that one's
        // object B, and C is then looked up in B. A step that is no published class property, or
        // holds no persistent object, ends with the error.
        TPersistent* object = part_;
        size_t start = 0;
        size_t dot;
        while ((dot = path.find('.', start)) != std::string::npos) {
            const TPropInfo* p = GetPropInfo(object, path.substr(start, dot - start));
            TPersistent* next = nullptr;
            if (p != nullptr && p->PropType->Kind == tkClass && p->Access.GetObj)
                next = dynamic_cast<TPersistent*>(p->Access.GetObj(object));
            if (next == nullptr)
                NoSuchProperty(path);
            object = next;
            start = dot + 1;
        }
        const std::string last = path.substr(start);
        if (const TPropInfo* p = GetPropInfo(object, last)) {
            TakePublished(object, p);
            return;
        }
        // A name that is not published may still be one the object declares for itself. Published
        // properties are asked first.
        const TDefinedProperties defined(object);
        const TDefinedProperties::TEntry* entry = defined.Find(last);
        if (entry == nullptr)
            NoSuchProperty(path);
        if (!entry->HasData) {
            TakeObject(object);
            return;
        }
        // A property named by several paths is taken once. All the taking happens before the read,
        // so a second copy would hold the same value.
        if (!taken_.emplace(object, UpperCase(entry->Name)).second)
            return;
        TValue value(TKind::Data, object);
        value.Name = entry->Name;
        value.Bytes = TDefinedProperties::DataOf(*entry);
        Add(std::move(value));
    }

    void TakePublished(TPersistent* object, const TPropInfo* prop)
    {
        const TTypeKind kind = prop->PropType->Kind;
        // The read skips a value it cannot set, and sets a class property only through its setter or as a collection.
        if (!prop->HasGetter || (!prop->HasSetter && kind != tkClass))
            return;
        if (!taken_.emplace(object, UpperCase(prop->Name)).second)
            return;
        TValue value(TKind::Ordinal, object, prop);
        switch (kind) {
        case tkInteger:
        case tkChar:
        case tkWChar:
        case tkEnumeration:
        case tkSet:
        case tkInt64:
            value.Ordinal = GetOrdProp(object, prop);
            break;
        case tkFloat:
            value.Kind = TKind::Float;
            value.Float = GetFloatProp(object, prop);
            break;
        case tkString:
        case tkLString:
        case tkWString:
            value.Kind = TKind::Text;
            value.Text = GetStrProp(object, prop);
            break;
        case tkVariant:
            value.Kind = TKind::Variant;
            value.Value = GetVariantProp(object, prop);
            break;
        case tkMethod:
            value.Kind = TKind::Method;
            value.Method = GetMethodProp(object, prop);
            break;
        case tkClass: {
            TObject* current = GetObjectProp(object, prop);
            // This test comes before the one for a setter, because a read changes a collection's
            // items in place: the pointer would stay the same and show no difference. So a
            // collection with a setter is saved by its contents too.
            if (auto* collection = dynamic_cast<TCollection*>(current)) {
                value.Kind = TKind::Collection;
                value.Bytes = WrittenCollection(collection);
            } else if (prop->HasSetter) {
                value.Kind = TKind::Reference;
                value.Reference = current;
            } else {
                // An object without a setter is not replaced by the read but changed through paths
                // that lead into it, and those are taken one by one.
                return;
            }
            break;
        }
        default:
            return;
        }
        Add(std::move(value));
    }

    // The published values of object that have a setter, and a component's design position.
    void TakeObject(TPersistent* object)
    {
        // Class properties are left out, so the values inside sub-objects are not followed here.
        // The design position goes into taken_ under an empty name, which no property can have,
        // and is therefore taken once per object.
        for (const TPropInfo* prop : GetPropList(object->ClassType()))
            if (prop->PropType->Kind != tkClass)
                TakePublished(object, prop);
        if (auto* component = dynamic_cast<TComponent*>(object);
            component != nullptr && taken_.emplace(object, std::string()).second) {
            TValue value(TKind::DesignInfo, object);
            value.Ordinal = component->DesignInfo();
            Add(std::move(value));
        }
    }

    // The part and the objects it holds outlive its read; a component another one refers to may not.
    void Add(TValue value)
    {
        if (auto* component = dynamic_cast<TComponent*>(value.Reference))
            FreeNotification(component);
        values_.push_back(std::move(value));
    }

    // Both the snapshot and the later comparison use this form, so equal bytes mean that the
    // collection needs no restoring.
    static std::vector<uint8_t> WrittenCollection(TCollection* collection)
    {
        TMemoryStream data;
        TWriter writer(data, 1024);
        writer.WriteCollection(collection);
        writer.FlushBuffer();
        return BytesOf(data);
    }

    // Only what differs is set, so that a setter runs only where the read changed something.
    static void RestoreValue(const TValue& value)
    {
        TPersistent* object = value.Object;
        const TPropInfo* prop = value.Prop;
        switch (value.Kind) {
        case TKind::Ordinal:
            if (GetOrdProp(object, prop) != value.Ordinal)
                SetOrdProp(object, prop, value.Ordinal);
            break;
        case TKind::Float:
            if (GetFloatProp(object, prop) != value.Float)
                SetFloatProp(object, prop, value.Float);
            break;
        case TKind::Text:
            if (GetStrProp(object, prop) != value.Text)
                SetStrProp(object, prop, value.Text);
            break;
        case TKind::Variant:
            // Set without a comparison, so a variant's setter runs on each restore. The design
            // position below is handled the same way.
            SetVariantProp(object, prop, value.Value);
            break;
        case TKind::Method: {
            const TMethod current = GetMethodProp(object, prop);
            if (current.Code != value.Method.Code || current.Data != value.Method.Data)
                SetMethodProp(object, prop, value.Method);
            break;
        }
        case TKind::Reference:
            if (GetObjectProp(object, prop) != value.Reference)
                SetObjectProp(object, prop, value.Reference);
            break;
        case TKind::Collection: {
            // The collection is fetched from the property again, since the property may hold
            // another object by now than it did at the snapshot. Without one there is nothing to
            // restore into.
            auto* collection = dynamic_cast<TCollection*>(GetObjectProp(object, prop));
            if (collection == nullptr || WrittenCollection(collection) == value.Bytes)
                break;
            std::unique_ptr<TMemoryStream> data = StreamOf(value.Bytes);
            TReader reader(*data, 1024);
            // WriteCollection begins with a value marker, and ReadCollection expects that marker
            // to have been consumed already.
            reader.ReadValue();
            reader.ReadCollection(collection);
            break;
        }
        case TKind::Data: {
            // The object is asked again, because whether it holds data may have changed with the
            // read. If it reports none now, the saved bytes are read back without a comparison; if
            // it has some, they are read back when they differ.
            const TDefinedProperties defined(object);
            const TDefinedProperties::TEntry* entry = defined.Find(value.Name);
            if (entry == nullptr || (entry->HasData && TDefinedProperties::DataOf(*entry) == value.Bytes))
                break;
            std::unique_ptr<TMemoryStream> data = StreamOf(value.Bytes);
            if (entry->ReadBinary) {
                entry->ReadBinary(*data);
            } else {
                TReader reader(*data, 256);
                entry->Read(reader);
            }
            break;
        }
        case TKind::DesignInfo:
            // The cast holds because TakeObject records this kind for components alone.
            static_cast<TComponent*>(object)->SetDesignInfo(static_cast<int32_t>(value.Ordinal));
            break;
        }
    }

    // Not owned, and it must outlive the snapshot: values_ points to the part and to objects
    // inside it.
    TComponent* part_;
    std::string partName_;
    std::vector<TValue> values_;
    // The values taken, by object and property name (upper case; empty for the design position).
    std::set<std::pair<const TPersistent*, std::string>> taken_;
};

// ---- TVelmarWorld ----

TVelmarWorld::TVelmarWorld(TComponent* AOwner, TProject* Project, TGLStageViewer* Viewer) : TComponent(AOwner)
{
    // Clear empties this stream, so it has to exist before the call below.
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
    // Without a project the time line gets the thread timer too; of the projects, one of type
    // XPlayerNP goes without it.
    const bool useThreadTimer = project_ == nullptr || project_->AppType() != XPlayerNP;
    // The script engine comes first because the time line is given it on creation. The world is
    // created after both, so each of them is told of it afterwards.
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
    // The clearing needs the script engine, the time line and the world, so it comes before the
    // first of them is deleted. The script engine then lets go of the world, which is deleted
    // before it.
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

// Each pointer is cleared when its component is freed by someone else, such as an owner. The code
// below tests for this: ClearWorld refuses to work once the script engine, the time line or the
// world is gone.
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

// Empties the file side alone: image, header, trailer, table and the kept elements. The live world
// stays as it is; ClearWorld is the one that empties it.
void TVelmarWorld::Clear()
{
    image_->Clear();
    ResetHeader();
    keptElements_.clear();
    keptStreams_.clear();
}

void TVelmarWorld::ResetHeader()
{
    FileName = "Untitled";
    header_ = TWorldFileHeader{};
    header_.Signature = "Velmarax World File";
    header_.Magic = kWorldMagic;
    header_.Version = kWorldVersion;
    // Five characters and their length byte fill the six-byte field of the header.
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
    // Every slot is reset, not just those counted, so nothing of an earlier and longer table stays
    // behind the new count.
    elements_.fill(TWorldElementRec{});
    IndexElements();
}

// trailer_ must already belong to the same image, because IndexElements takes the end of the last
// stream from its table position.
void TVelmarWorld::SetElementsTable(const TElementsTable& Table)
{
    elementsTag_ = Table.Tag;
    elementsCount_ = Table.Count;
    elementsBytes_ = Table.Bytes;
    elements_ = Table.Elements;
    IndexElements();
}

void TVelmarWorld::IndexElements()
{
    // What was noted about reads belongs to the old table and would be matched to the wrong
    // entries of a new one.
    elementReads_.clear();
    elementOfClass_.clear();
    elementEnds_.fill(0);
    std::vector<int64_t> starts;
    for (int32_t i = 0; i < elementsCount_; ++i) {
        const TWorldElementRec& entry = elements_[static_cast<size_t>(i)];
        if (!HasStream(entry))
            continue;
        starts.push_back(entry.StreamPos);
        // When two entries have the same class, the first one stays, and ReadElement reads that
        // one. The second is then claimed by no part, and KeepUnreadElements keeps it for the next
        // save.
        elementOfClass_.emplace(UpperCase(entry.ClassName), i);
    }
    std::sort(starts.begin(), starts.end());
    for (int32_t i = 0; i < elementsCount_; ++i) {
        const TWorldElementRec& entry = elements_[static_cast<size_t>(i)];
        if (!HasStream(entry))
            continue;
        // A stream ends where the next higher start lies, and the last one ends at the table. For
        // starts 1000, 1000 and 1500 with the table at 4000, the ends are 1500, 1500 and 4000:
        // upper_bound steps over equal starts, so entries that share a stream get the same end.
        const auto next = std::upper_bound(starts.begin(), starts.end(), int64_t{entry.StreamPos});
        elementEnds_[static_cast<size_t>(i)] = next != starts.end() ? *next : int64_t{trailer_.ElementsTablePos};
    }
}

// Returns false when a needed component is gone or when the clearing raises; the exception itself
// goes no further. The kept elements go too, since they belong to the world that is being emptied.
bool TVelmarWorld::ClearWorld()
{
    if (scriptEngine_ == nullptr || timeEventsEngine_ == nullptr || world_ == nullptr)
        return false;
    keptElements_.clear();
    keptStreams_.clear();
    try {
        scriptEngine_->Clear();
        timeEventsEngine_->ClearEvents();
        // StartUpDate and EndUpDate have to stay paired, so the inner handler closes the update
        // before it passes the exception on.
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
    // A world loaded from an older image still has that image's version here. What is written
    // below is the present layout, so header and trailer are stamped anew. A reader decides by the
    // header's version whether the world itself is among the elements.
    trailer_.Magic = kWorldMagic;
    trailer_.Version = kWorldVersion;
    trailer_.Version2 = kWorldVersion;
    header_.Magic = kWorldMagic;
    header_.Version = kWorldVersion;
    header_.ProgramVersion = vProgramVersion.substr(0, 5);

    image_->Clear();
    ClearElementsTable();
    // Has to be set before the header is turned into bytes below, as those bytes are not touched
    // again. Without a cadencer the flag keeps its last value.
    if (world_ != nullptr && world_->Cadencer() != nullptr)
        header_.CadencerEnabled = world_->Cadencer()->Enabled() ? 1 : 0;
    // The extra info is one of the parts written below, so it must hold the present camera and
    // navigation before WriteElements runs.
    extraStoreInfo_->StoreFrom(world_);

    const auto headerBytes = header_.ToBytes();
    image_->SetPosition(0);
    image_->WriteBuffer(headerBytes.data(), kWorldHeaderSize);

    if (world_ != nullptr) {
        trailer_.ComponentsStart = static_cast<int32_t>(image_->Position());
        TWriter writer(*image_, 4096);
        // While this is set, WriteElement and WriteKeptElement write through the one shared
        // writer. It points to a local, so it is taken back on both ways out.
        writer_ = &writer;
        // Settings the IDE changed for editing go back into the world for the write, and away again after it,
        // whatever the write does.
        vOnWorldImageBeforeWrite(world_);
        try {
            WriteElements();
            // The positions taken from image_ below would be too low with bytes still waiting in
            // the writer's buffer.
            writer.FlushBuffer();
        } catch (...) {
            writer_ = nullptr;
            vOnWorldImageAfterWrite(world_);
            throw;
        }
        writer_ = nullptr;
        vOnWorldImageAfterWrite(world_);
        trailer_.ComponentsEnd = static_cast<int32_t>(image_->Position());
    }

    trailer_.ElementsTablePos = static_cast<int32_t>(image_->Position());
    // Counts the entries alone, not the 12 bytes of tag, count and this size that stand before
    // them.
    elementsBytes_ = elementsCount_ * kWorldElementRecSize;
    WriteInt(*image_, elementsTag_);
    WriteInt(*image_, elementsCount_);
    WriteInt(*image_, elementsBytes_);
    for (int32_t i = 0; i < elementsCount_; ++i) {
        const auto entry = elements_[static_cast<size_t>(i)].ToBytes();
        image_->WriteBuffer(entry.data(), kWorldElementRecSize);
    }
    // The trailer is not written yet, so its size is added to the position to give the length of
    // the complete image.
    trailer_.FileSize = static_cast<int32_t>(image_->Position()) + kWorldTrailerSize;
    const auto trailerBytes = trailer_.ToBytes();
    image_->WriteBuffer(trailerBytes.data(), kWorldTrailerSize);
    // Done once the table position is known, so that ReadElement can also read from an image that
    // was just built.
    IndexElements();
}

// The order in which the parts are written. It need not match the reading order in ReadElements,
// because the table gives each stream's position. world_ must not be null, and a part may be:
// WriteElement reports it and takes no slot, KeepUnreadElements passes over it.
std::array<TComponent*, 24> TVelmarWorld::Parts() const
{
    TWorld& w = *world_;
    return {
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
}

void TVelmarWorld::WriteElements()
{
    // Parts whose element could not be read at the last load, by class name. For these the loaded
    // bytes are written in place of the part's present state, so that saving a world that was only
    // partly read does not destroy what is in its file.
    std::unordered_map<std::string, size_t> keptOfPart;
    for (size_t i = 0; i < keptElements_.size(); ++i)
        if (keptElements_[i].Claimed)
            keptOfPart.emplace(UpperCase(keptElements_[i].Entry.ClassName), i);
    std::vector<bool> written(keptElements_.size(), false);
    // The new position of each kept stream, or -1 while it has not been written. Two entries that
    // refer to one stream find it here.
    std::vector<int64_t> writtenAt(keptStreams_.size(), -1);
    for (TComponent* part : Parts()) {
        const auto kept = part != nullptr ? keptOfPart.find(UpperCase(part->ClassName())) : keptOfPart.end();
        if (kept == keptOfPart.end()) {
            WriteElement(part);
            continue;
        }
        WriteKeptElement(kept->second, writtenAt);
        written[kept->second] = true;
    }
    // The others after the parts, in table order, as many as a read takes; what is beyond is lost.
    for (size_t i = 0; i < keptElements_.size() && elementsCount_ < kWorldMaxElements; ++i)
        if (!written[i])
            WriteKeptElement(i, writtenAt);
}

// The entry goes into the table as it was loaded, and only its position is new. The stream is
// copied byte for byte without being understood, which is how elements of an unregistered class
// survive a load and a save.
void TVelmarWorld::WriteKeptElement(size_t Index, std::vector<int64_t>& WrittenAt)
{
    Assert(writer_ != nullptr && elementsCount_ < kWorldElementSlots);
    const TKeptElement& kept = keptElements_[Index];
    // Entries that shared a stream share it again.
    int64_t& at = WrittenAt[kept.Stream];
    if (at < 0) {
        // The writer's position includes the bytes still in its buffer, which the position of
        // image_ would not.
        at = writer_->Position();
        const std::vector<uint8_t>& bytes = keptStreams_[kept.Stream];
        writer_->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    TWorldElementRec& entry = elements_[static_cast<size_t>(elementsCount_)];
    entry = kept.Entry;
    entry.StreamPos = static_cast<int32_t>(at);
    ++elementsCount_;
}

// A null component is reported to the user and skipped, and the elements after it are still
// written.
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
        // Used when no build is under way. The writer is local here and has to be flushed before
        // it goes.
        entry.StreamPos = static_cast<int32_t>(image_->Position());
        TWriter writer(*image_, 4096);
        writer.WriteRootComponent(Component);
        writer.FlushBuffer();
    }
    // Counted only after the stream has been written, so an element whose writing raises does not
    // enter the table.
    ++elementsCount_;
    return true;
}

// Builds the image anew on each call. The stream stays the property of this world and is emptied
// by the next build or Clear, so a caller that needs the bytes for longer has to copy them.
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
    // Reached only when the save did not raise, so a failed one leaves the old name.
    FileName = aFileName;
}

// ---- Reading ----

bool TVelmarWorld::LoadFromFile(const std::string& aFileName, int32_t RunOption)
{
    // A missing file gives false without a message, while an image that cannot be used is reported
    // by RestoreImage.
    if (!FileExists(aFileName))
        return false;
    // Loaded into a stream of its own, so that the present image is still there if this one is
    // refused.
    auto image = std::make_unique<TMemoryStream>();
    image->LoadFromFile(aFileName);
    return RestoreImage(std::move(image), &aFileName, RunOption);
}

bool TVelmarWorld::LoadFromStream(TStream& Stream, int32_t RunOption)
{
    const std::string untitled = "Untitled";
    // The image itself, handed back by GetImageStream, is restored as it stands.
    if (&Stream == image_.get())
        return RestoreImage(nullptr, &untitled, RunOption);
    auto image = std::make_unique<TMemoryStream>();
    image->LoadFromStream(Stream);
    return RestoreImage(std::move(image), &untitled, RunOption);
}

// Touches nothing but Table and the position of Image, so RestoreImage can try a candidate without
// risk to the world. After false, Table may be partly filled and is not to be used.
bool TVelmarWorld::ReadTable(TStream& Image, const TWorldFileTrailer& Trailer, TElementsTable& Table)
{
    const int64_t size = Image.Size();
    const int64_t tableEnd = size - kWorldTrailerSize;
    // Kept in 64 bits: with a position near 2147483647 the sum with 12 below would overflow a
    // 32-bit integer and could pass the test.
    const int64_t tablePos = Trailer.ElementsTablePos;
    // The table lies between the header and the trailer.
    if (tablePos < kWorldHeaderSize || tablePos + 12 > tableEnd)
        return false;
    Image.SetPosition(tablePos);
    const int32_t tag = ReadInt(Image);
    const int32_t count = ReadInt(Image);
    const int32_t bytes = ReadInt(Image);
    if (count > kWorldMaxElements) {
        ErrorBox("Error: VelmarWorld Elements Count>MaxElements. ReadElementsRec Canceled...");
        return false;
    }
    // A table of no entries is refused as well. The 12 bytes are the three integers just read, and
    // the entries after them must end no later than the trailer begins.
    if (count <= 0 || tablePos + 12 + int64_t{count} * kWorldElementRecSize > tableEnd)
        return false;
    std::array<uint8_t, kWorldElementRecSize> bytesOfEntry{};
    for (int32_t i = 0; i < count; ++i) {
        Image.ReadBuffer(bytesOfEntry.data(), kWorldElementRecSize);
        TWorldElementRec entry = TWorldElementRec::FromBytes(bytesOfEntry.data());
        // An entry that would be read must point into the component streams, between the header and the table.
        if (HasStream(entry) && (entry.StreamPos < kWorldHeaderSize || entry.StreamPos >= tablePos))
            return false;
        Table.Elements[static_cast<size_t>(i)] = std::move(entry);
    }
    Table.Tag = tag;
    Table.Count = count;
    Table.Bytes = bytes;
    return true;
}

// Reads the table of the image in place by means of trailer_. It is emptied first, so a failure
// leaves no entries instead of stale ones.
bool TVelmarWorld::ReadElementsTable()
{
    ClearElementsTable();
    TElementsTable table;
    if (!ReadTable(*image_, trailer_, table))
        return false;
    SetElementsTable(table);
    return true;
}

bool TVelmarWorld::ReadElement(TComponent* Component)
{
    if (Component == nullptr) {
        ErrorBox("TVelmarWorld.ReadObject->Error: Can Not find an Element");
        return false;
    }
    const std::string& className = Component->ClassName();
    const auto found = elementOfClass_.find(UpperCase(className));
    // An image without an element for this part is no error: the part keeps its present state, and
    // nothing is reported.
    if (found == elementOfClass_.end())
        return false;
    const int32_t index = found->second;
    // RestoreImage has sized this already; outside a restore it is empty and gets its size here.
    if (elementReads_.size() < static_cast<size_t>(elementsCount_))
        elementReads_.resize(static_cast<size_t>(elementsCount_));
    // A stream that failed is not read again, as the store's second read would.
    if (elementReads_[static_cast<size_t>(index)].Failed)
        return false;
    try {
        if (reader_ != nullptr) {
            ReadElementWith(*reader_, Component, index);
        } else {
            // Outside a restore each read stands alone: its walk, snapshot and failure are not kept.
            TReader reader(*image_, 4096);
            ReadElementWith(reader, Component, index);
            elementReads_.clear();
        }
        return true;
    } catch (const std::exception& e) {
        // A failure goes no further than a message and a result of false, so one bad element does
        // not stop the rest of the world from loading. The mark set below also makes
        // KeepUnreadElements keep the bytes.
        SendKernelMessage(this, "Error: Can not load world element " + className + " : " + e.what(), 1);
        if (reader_ != nullptr)
            elementReads_[static_cast<size_t>(index)].Failed = true;
        else
            elementReads_.clear();
        return false;
    }
}

void TVelmarWorld::ReadElementWith(TReader& Reader, TComponent* Component, int32_t Index)
{
    const TWorldElementRec& entry = elements_[static_cast<size_t>(Index)];
    // Shared by both reads of the store in one restore: the second finds Checked set and keeps the
    // first snapshot. If the second read fails, the store goes back to its state before the first.
    TElementRead& read = elementReads_[static_cast<size_t>(Index)];
    TGLStage* scene = world_ != nullptr ? world_->Scene() : nullptr;
    // The stream is walked before anything is read into the part: most streams that cannot be read (a class not
    // registered, damaged or cut bytes, a property the part lacks) leave it untouched.
    if (!read.Checked) {
        std::vector<std::string> paths;
        Reader.SetPosition(entry.StreamPos);
        Reader.CheckRootComponent([&paths](const std::string& path) { paths.push_back(path); });
        // A walk that ends behind the element's end has run on into the next stream or the table.
        // With the end at 1500, a position of 1500 is fine and 1501 is an error.
        if (Reader.Position() > elementEnds_[static_cast<size_t>(Index)])
            throw EReadError("Stream read error");
        // The scene gets no snapshot, because ReadKeepingOnFailure below takes care of it when its
        // read fails.
        if (Component != scene)
            read.Snapshot = std::make_unique<TPartSnapshot>(Component, paths);
        // Set last, so that a walk or a snapshot that raised does not count as done.
        read.Checked = true;
    }
    // The walk has moved the reader to the end of the stream, so it goes back to the start for the
    // real read.
    Reader.SetPosition(entry.StreamPos);
    if (Component == scene) {
        scene->ReadKeepingOnFailure([&Reader, scene] { Reader.ReadRootComponent(scene); });
        return;
    }
    try {
        Reader.ReadRootComponent(Component);
    } catch (...) {
        read.Snapshot->Restore();
        // The time line's events and the store's components have no written form while there are none, and their
        // reads change them in place: they are emptied again as the world's clear empties them.
        if (Component == timeEventsEngine_)
            timeEventsEngine_->ClearEvents();
        if (TVclsLibraryStore* store = world_ != nullptr ? world_->VclsLibraryStore() : nullptr; Component == store) {
            store->Clear();
            // Keeps ReadElements from asking for the store's second read after a failed first one.
            store->LoadStage = 0;
        }
        throw;
    }
}

// The order is fixed here and does not follow the table. The store comes first, and it is read
// once more when its LoadStage is 1 after the others. The extra info is missing because
// RestoreImage reads it afterwards and has to know whether that worked.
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

void TVelmarWorld::KeepUnreadElements()
{
    // Keeps two sorts of entries: those that no part asks for, and those whose part failed to read
    // them. It has to run while image_ is the loaded image and before elementReads_ is cleared,
    // because the failures are noted there.
    keptElements_.clear();
    keptStreams_.clear();
    // The entry each part reads from, as ReadElement finds it.
    std::vector<bool> claimed(static_cast<size_t>(elementsCount_), false);
    for (TComponent* part : Parts()) {
        if (part == nullptr)
            continue;
        if (const auto found = elementOfClass_.find(UpperCase(part->ClassName())); found != elementOfClass_.end())
            claimed[static_cast<size_t>(found->second)] = true;
    }
    std::unordered_map<int32_t, size_t> streamAt;
    for (int32_t i = 0; i < elementsCount_; ++i) {
        const auto at = static_cast<size_t>(i);
        const TWorldElementRec& entry = elements_[at];
        const bool failed = at < elementReads_.size() && elementReads_[at].Failed;
        if (!HasStream(entry) || (claimed[at] && !failed))
            continue;
        // The size of keptStreams_ is the index that a new stream will get. Two entries at
        // position 1000 give one copy of the bytes, and both carry its index.
        const auto [stream, fresh] = streamAt.emplace(entry.StreamPos, keptStreams_.size());
        if (fresh)
            keptStreams_.emplace_back(image_->Memory() + entry.StreamPos, image_->Memory() + elementEnds_[at]);
        // Claimed is true here for an entry whose part failed to read it. WriteElements then puts
        // it in that part's place, while the others follow after the parts.
        keptElements_.push_back({entry, claimed[at], stream->second});
    }
}

// Restores the image already in place and leaves the file name as it is.
bool TVelmarWorld::RestoreWorldImage(int32_t RunOption)
{
    return RestoreImage(nullptr, nullptr, RunOption);
}

// Without a Candidate the image in place is used, and without a NewFileName the name stays. A
// refused table leaves image, header and live world untouched. A failed ClearWorld also gives
// false, but by then the new image has been taken over.
bool TVelmarWorld::RestoreImage(std::unique_ptr<TMemoryStream> Candidate, const std::string* NewFileName,
                                int32_t RunOption)
{
    if (world_ != nullptr)
        world_->MsgOnWorldBeforeChange();

    // The image is checked where it lies; the world takes it over only once its table has been read. An image too
    // short for its header and trailer has no element table either.
    TMemoryStream& image = Candidate != nullptr ? *Candidate : *image_;
    TWorldFileHeader header;
    TWorldFileTrailer trailer;
    TElementsTable table;
    bool tableRead = false;
    if (image.Size() >= kWorldHeaderSize + kWorldTrailerSize) {
        header = TWorldFileHeader::FromBytes(image.Memory());
        trailer = TWorldFileTrailer::FromBytes(image.Memory() + image.Size() - kWorldTrailerSize);
        tableRead = ReadTable(image, trailer, table);
    }
    if (!tableRead) {
        ErrorBox(std::string("Error: Can Not Load World Elements Rec.") + kLineBreak + "Load World Cancel...");
        return false;
    }
    if (Candidate != nullptr)
        image_ = std::move(Candidate);
    header_ = header;
    // Set before the table, because indexing the table uses the trailer's table position.
    trailer_ = trailer;
    SetElementsTable(table);
    if (NewFileName != nullptr)
        FileName = *NewFileName;

    if (!ClearWorld()) {
        ErrorBox(std::string("ERROR:Can NOT Initialaze World") + kLineBreak +
                 "TimeEventsEngine or World or SceneViewer  are nil)" + kLineBreak + "Load World Cancel...");
        return false;
    }

    // Values that the new image does not contain would otherwise remain from the world before.
    extraStoreInfo_->Clear();
    elementReads_.clear();
    elementReads_.resize(static_cast<size_t>(elementsCount_));
    world_->StartUpDate();
    {
        TReader reader(*image_, 4096);
        // References between components are stored as names, and this is how the reader finds the
        // components they mean.
        reader.OnFindComponentInstance = [this](TReader& r, const std::string& name, TComponent*& instance) {
            ReaderFindComponentInstance(r, name, instance);
        };
        // Makes ReadElement share this reader and keep its notes from one read to the next. It
        // points to a local, so it has to be null again before this block is left.
        reader_ = &reader;
        try {
            ReadElements();
            if (viewer_ != nullptr)
                viewer_->SetEnabled(true);
            // Read after the other elements, because ApplyTo looks for the camera and its target
            // among the objects that the scene's read has created.
            if (ReadElement(extraStoreInfo_))
                extraStoreInfo_->ApplyTo(world_);
            else
                // Without the element that stores how the world navigates, it goes on navigating as before, set
                // afresh so that the loaded camera follows: around its target (the first object when it has none,
                // free movement when there is none), or free of any.
                world_->SetWorldNavigationType(world_->WorldNavigationType());
            KeepUnreadElements();
        } catch (...) {
            reader_ = nullptr;
            elementReads_.clear();
            if (world_ != nullptr)
                world_->EndUpDate();
            throw;
        }
        reader_ = nullptr;
        elementReads_.clear();
    }
    // The update ends before the messages below go out, so their receivers meet a world that is no
    // longer in the middle of a change.
    world_->EndUpDate();

    world_->MsgOnWorldAfterChange();
    world_->MsgOnMainCameraChange();
    world_->MsgOnSelectedObjChange();
    world_->MsgOnWorldNavigationTypeChanged();

    // The two tests are independent. kRunNoTimeEvents runs the first script and leaves the time
    // line off, while a smaller value other than kRunAll starts the time line without the script.
    if ((RunOption == kRunAll || RunOption == kRunNoTimeEvents) && !scriptEngine_->FirstScript.empty())
        scriptEngine_->RunFirstScript();
    if (RunOption < kRunNoTimeEvents && timeEventsEngine_->TimeEvents() != nullptr &&
        timeEventsEngine_->TimeEvents()->Count() > 0)
        timeEventsEngine_->SetEnabled(true);
    // The header decides whether the cadencer runs, whatever its own element set during the read.
    // It is switched after the first script has been run.
    if (world_->Cadencer() != nullptr)
        world_->Cadencer()->SetEnabled(header_.CadencerEnabled != 0);
    return true;
}

void TVelmarWorld::ReaderFindComponentInstance(TReader&, const std::string& Name, TComponent*& Instance)
{
    // Just the part after the last dot counts: "Form1.Scene1.Camera1" is looked up as "Camera1".
    const size_t dot = Name.rfind('.');
    const std::string shortName = dot == std::string::npos ? Name : Name.substr(dot + 1);
    TComponent* const scopes[] = {
        world_,
        this,
        world_ != nullptr ? static_cast<TComponent*>(world_->VclsLibraryStore()) : nullptr,
        Application(),
    };
    // The first scope that knows the name wins, so a component of the world hides one of the same
    // name in the store or the application. When none knows it, Instance stays as the reader
    // passed it.
    for (TComponent* scope : scopes) {
        if (scope == nullptr)
            continue;
        if (TComponent* found = scope->FindComponent(shortName)) {
            Instance = found;
            return;
        }
    }
}

// Judges by the name alone and does not open the file: "show.vwf" is accepted, "show.vwf.bak" is
// not.
bool IsWorldFileFormat(const std::string& FileName)
{
    return SameText(ExtractFileExt(FileName), ".VWF");
}

} // namespace vx
