/*
 * Binds time events to a 3D world: the engine passes timer ticks on only while it has a world, and
 * the event bases reach their scene object through that engine. A lookup goes from the event to
 * its engine, then to the world, its scene and a cached search by name, and a missing link gives
 * nil. The event bases stream their own fields after the inherited ones, so each ReadFromFiler
 * must take values in exactly the order its WriteToFiler put them. The start-up functions at the
 * end register and unregister classes from one shared list.
 */
#include "kernel/STimeEventsEngine.h"

#include "engine/base/GLColor.h"
#include "engine/effects/GLMovement.h"
#include "engine/scene/GLCadencer.h"
#include "kernel/KernelUnitSections.h"

namespace vx {

namespace {

void WriteWide(TWriter& writer, const std::string& value)
{
    writer.WriteWideString(UTF8Decode(value));
}

std::string ReadWide(TReader& reader)
{
    return UTF8Encode(reader.ReadWideString());
}

void WriteColor(TWriter& writer, const TGLColor* color)
{
    // The trip through a Windows colour drops alpha, which is why ReadColor supplies 1: a colour
    // saved with alpha 0.5 comes back opaque.
    WriteWide(writer, ColorToString(color->AsWinColor()));
}

void ReadColor(TReader& reader, TGLColor* color)
{
    color->SetColor(ConvertWinColor(StringToColor(ReadWide(reader)), 1));
}

// The fourth component is 1 because this is a homogeneous point; 0 would make it a direction.
const TVector OriginPoint = {0, 0, 0, 1};

} // namespace

// ---- TTimeEventsEngine ----

TTimeEventsEngine::~TTimeEventsEngine()
{
    // Ticks are turned off before the events are cleared, and the world is dropped before
    // ShutDown, so a late tick finds no world in DoTimer. This has to happen here, because in the
    // base destructor DoTimer already resolves to the base version, which lacks that check.
    SetEnabled(false);
    ClearEvents();
    world_ = nullptr;
    ShutDown();
}

void TTimeEventsEngine::DoTimer()
{
    if (world_ != nullptr)
        TBaseTimeEventsEngine::DoTimer();
}

void TTimeEventsEngine::SetWorld(TWorld* World)
{
    // The world is borrowed: the engine never deletes it. As nil is ignored, this call can switch
    // worlds but cannot unbind the engine.
    if (World != nullptr)
        world_ = World;
    Notify(3);
}

void TTimeEventsEngine::StartAllMovements(bool Cameras, bool Objects)
{
    if (world_ == nullptr)
        return;
    if (TGLCadencer* cadencer = world_->Cadencer(); cadencer != nullptr && !cadencer->Enabled())
        cadencer->SetEnabled(true);
    // The qualifier is required: inside the class the plain name finds this method, which hides
    // the free function that takes a scene.
    vx::StartAllMovements(world_->Scene(), Cameras, Objects);
}

void TTimeEventsEngine::StopAllMovements(bool Cameras, bool Objects)
{
    if (world_ != nullptr)
        vx::StopAllMovements(world_->Scene(), Cameras, Objects);
}

// ---- TTimeEventWithGLObjectType ----

void TTimeEventWithGLObjectType::WriteToFiler(TWriter& writer)
{
    TTimeEventWithString::WriteToFiler(writer);
    writer.WriteInteger(ObjectType);
}

void TTimeEventWithGLObjectType::ReadFromFiler(TReader& reader)
{
    TTimeEventWithString::ReadFromFiler(reader);
    const int32_t kind = reader.ReadInteger();
    // The range is checked before the cast, so ObjectType keeps its old value on failure, although
    // the inherited part has already been read. The check relies on aTGLTrail being the last kind;
    // one added after it would be refused.
    if (kind < 0 || kind > aTGLTrail)
        throw EReadError("Invalid property value");
    ObjectType = static_cast<TGlObjectType>(kind);
}

// ---- TTEGLObject and its kin ----

TWorld* TimeEventWorld(const TProjectTimeEvent& event)
{
    // The cast gives nil both for a missing engine and for one of another class, so a single test
    // covers both.
    auto* engine = dynamic_cast<TTimeEventsEngine*>(event.Engine);
    return engine != nullptr ? engine->World() : nullptr;
}

void TTEGLObject::Publish(TPublisher& p)
{
    p.Property("SceneObject", &TTEGLObject::Value);
}

TGLBaseSceneObject* TSceneObjectLookup::Find(TGLStage* scene, const std::string& name)
{
    if (scene == nullptr)
        return nullptr;
    // A nil result is remembered too, so a name that matches nothing is not searched for on every
    // tick. With stamp 7 and the same name, two calls make one search; once the stamp is 8, the
    // next call searches again. The kept pointer is not owned, so this depends on the stamp
    // changing whenever an object leaves the trees or is renamed.
    if (scene != scene_ || scene->TreeStamp() != stamp_ || name != name_) {
        found_ = scene->FindSceneObject(name);
        scene_ = scene;
        stamp_ = scene->TreeStamp();
        name_ = name;
    }
    return found_;
}

TGLBaseSceneObject* TTEGLObject::GetSceneObject() const
{
    // The world is looked up on every call, so the event follows its engine to another world; the
    // changed scene then makes the lookup search afresh.
    TWorld* world = TimeEventWorld(*this);
    return world != nullptr ? target_.Find(world->Scene(), Value) : nullptr;
}

void TTEGLObjectWithInteger::WriteToFiler(TWriter& writer)
{
    TTEGLObject::WriteToFiler(writer);
    writer.WriteInteger(IntegerValue);
}

void TTEGLObjectWithInteger::ReadFromFiler(TReader& reader)
{
    TTEGLObject::ReadFromFiler(reader);
    IntegerValue = reader.ReadInteger();
}

void TTEGLObjectWithSingle::WriteToFiler(TWriter& writer)
{
    TTEGLObject::WriteToFiler(writer);
    writer.WriteSingle(SingleValue);
}

void TTEGLObjectWithSingle::ReadFromFiler(TReader& reader)
{
    TTEGLObject::ReadFromFiler(reader);
    SingleValue = reader.ReadSingle();
}

void TTEGLObjectWithString::WriteToFiler(TWriter& writer)
{
    TTEGLObject::WriteToFiler(writer);
    WriteWide(writer, StringValue);
}

void TTEGLObjectWithString::ReadFromFiler(TReader& reader)
{
    TTEGLObject::ReadFromFiler(reader);
    StringValue = ReadWide(reader);
}

// The event owns its coordinates from construction on, so streaming and SetCoordinates need no nil
// check on them.
TTEGLObjectWithGLCoordinates::TTEGLObjectWithGLCoordinates(TTimeEventsCollection* aOwner)
    : TTEGLObject(aOwner), coordinates_(std::make_unique<TGLCoordinates3>(nullptr, OriginPoint, csPoint))
{}

void TTEGLObjectWithGLCoordinates::WriteToFiler(TWriter& writer)
{
    TTEGLObject::WriteToFiler(writer);
    coordinates_->WriteToFiler(writer);
}

void TTEGLObjectWithGLCoordinates::ReadFromFiler(TReader& reader)
{
    TTEGLObject::ReadFromFiler(reader);
    coordinates_->ReadFromFiler(reader);
}

TTEGLObjectWithTGLFaceProperties::TTEGLObjectWithTGLFaceProperties(TTimeEventsCollection* aOwner)
    : TTEGLObject(aOwner), faceProperties_(std::make_unique<TGLFaceProperties>(nullptr))
{}

void TTEGLObjectWithTGLFaceProperties::WriteToFiler(TWriter& writer)
{
    TTEGLObject::WriteToFiler(writer);
    WriteColor(writer, faceProperties_->Ambient());
    WriteColor(writer, faceProperties_->Diffuse());
    WriteColor(writer, faceProperties_->Emission());
    WriteColor(writer, faceProperties_->Specular());
    writer.WriteInteger(faceProperties_->Shininess());
    writer.WriteInteger(faceProperties_->PolygonMode());
}

void TTEGLObjectWithTGLFaceProperties::ReadFromFiler(TReader& reader)
{
    TTEGLObject::ReadFromFiler(reader);
    ReadColor(reader, faceProperties_->Ambient());
    ReadColor(reader, faceProperties_->Diffuse());
    ReadColor(reader, faceProperties_->Emission());
    ReadColor(reader, faceProperties_->Specular());
    faceProperties_->SetShininess(reader.ReadInteger());
    const int32_t mode = reader.ReadInteger();
    // By now the colours and shininess have been replaced; a bad mode leaves only the polygon mode
    // as it was.
    if (mode < pmFill || mode > pmPoints)
        throw EReadError("Invalid property value");
    faceProperties_->SetPolygonMode(static_cast<TPolygonMode>(mode));
}

TTEGLMainCameraWithGLCoordinates::TTEGLMainCameraWithGLCoordinates(TTimeEventsCollection* aOwner)
    : TTEGLMainCamera(aOwner), coordinates_(std::make_unique<TGLCoordinates3>(nullptr, OriginPoint, csPoint))
{}

void TTEGLMainCameraWithGLCoordinates::WriteToFiler(TWriter& writer)
{
    TTEGLMainCamera::WriteToFiler(writer);
    coordinates_->WriteToFiler(writer);
}

void TTEGLMainCameraWithGLCoordinates::ReadFromFiler(TReader& reader)
{
    TTEGLMainCamera::ReadFromFiler(reader);
    coordinates_->ReadFromFiler(reader);
}

// ---- Unit start-up ----

namespace {

const TClass* STimeEventsEngineClasses(size_t& count)
{
    // Built on the first call and shared by start-up and shut-down, so a class added here is both
    // registered and unregistered.
    static const TClass classes[] = {
        TTimeEventsEngine::StaticClass(),
        TTimeEventWithGLObjectType::StaticClass(),
        TTEGLObject::StaticClass(),
        TTEGLObjectWithGLCoordinates::StaticClass(),
        TTEGLObjectWithInteger::StaticClass(),
        TTEGLObjectWithSingle::StaticClass(),
        TTEGLObjectWithString::StaticClass(),
        TTEGLObjectWithTGLFaceProperties::StaticClass(),
    };
    count = std::size(classes);
    return classes;
}

} // namespace

void STimeEventsEngineInitialization()
{
    size_t count = 0;
    const TClass* classes = STimeEventsEngineClasses(count);
    for (size_t i = 0; i < count; ++i)
        RegisterClass(classes[i]);
}

void STimeEventsEngineFinalization()
{
    size_t count = 0;
    const TClass* classes = STimeEventsEngineClasses(count);
    // Runs backwards, undoing the registrations in reverse. The index is unsigned, so it is tested
    // before the decrement: with 8 classes it visits 7 down to 0 and stops, whereas a test for i
    // >= 0 would never fail.
    for (size_t i = count; i-- > 0;)
        UnRegisterClass(classes[i]);
}

} // namespace vx
