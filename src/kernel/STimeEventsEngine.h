// The world's time-events engine, which ticks only while bound to a world, and the event bases whose actions
// act on the world's scene objects and main camera.
#pragma once

#include "engine/base/GLCoordinates.h"
#include "engine/scene/GLMaterial.h"
#include "kernel/SBaseTimeEventsEngine.h"
#include "kernel/SProjectAndWorld.h"

#include <memory>

namespace vx {

class TTimeEventsEngine : public TBaseTimeEventsEngine {
    VX_CLASS(TTimeEventsEngine, TBaseTimeEventsEngine)
public:
    TTimeEventsEngine(TComponent* AOwner, bool UseThreadTimer, TBaseScriptEngine* ScriptEngine)
        : TBaseTimeEventsEngine(AOwner, UseThreadTimer, ScriptEngine)
    {}
    explicit TTimeEventsEngine(TComponent* AOwner) : TTimeEventsEngine(AOwner, true, nullptr) {}
    // Pauses, clears and drops the world first.
    ~TTimeEventsEngine() override;

    // Only while a world is set.
    void DoTimer() override;
    TWorld* World() const { return world_; }
    // Nil keeps the current world; notifies 3 either way.
    void SetWorld(TWorld* World);
    // Starts the movement paths of the world's camera tree, object tree or both; a disabled cadencer of the world is
    // enabled first.
    void StartAllMovements(bool Cameras, bool Objects);
    // Stops them; the cadencer is left as it is.
    void StopAllMovements(bool Cameras, bool Objects);

private:
    TWorld* world_ = nullptr;
};

// A string and a scene-object kind.
class TTimeEventWithGLObjectType : public TTimeEventWithString {
    VX_CLASS(TTimeEventWithGLObjectType, TTimeEventWithString)
    VX_TIME_EVENT_CLASS(TTimeEventWithGLObjectType)
public:
    using TTimeEventWithString::TTimeEventWithString;
    void WriteToFiler(TWriter& writer) override;
    // A kind outside the known ones raises "Invalid property value".
    void ReadFromFiler(TReader& reader) override;
    TGlObjectType ObjectType = static_cast<TGlObjectType>(0);
};

// The world of the event's engine; nil without an engine, or when the engine is not a world's or has no world.
TWorld* TimeEventWorld(const TProjectTimeEvent& event);

// A scene object found by name, for actions that may run on every tick: the scene's FindSceneObject, asked again
// only once the scene's trees have changed (TGLStage::TreeStamp) or for another scene or name.
class TSceneObjectLookup {
public:
    TGLBaseSceneObject* Find(TGLStage* scene, const std::string& name);

private:
    TGLStage* scene_ = nullptr;
    uint64_t stamp_ = 0;
    std::string name_;
    TGLBaseSceneObject* found_ = nullptr;
};

// Acts on the scene object named SceneObject.
class TTEGLObject : public TTimeEventWithString {
    VX_CLASS(TTEGLObject, TTimeEventWithString)
    VX_TIME_EVENT_CLASS(TTEGLObject)
public:
    using TTimeEventWithString::TTimeEventWithString;
    static void Publish(TPublisher& p);
    // The object of the world's scene named SceneObject (any case); nil when a link is missing or none has it.
    virtual TGLBaseSceneObject* GetSceneObject() const;

private:
    mutable TSceneObjectLookup target_;
};

class TTEGLObjectWithInteger : public TTEGLObject {
    VX_CLASS(TTEGLObjectWithInteger, TTEGLObject)
    VX_TIME_EVENT_CLASS(TTEGLObjectWithInteger)
public:
    using TTEGLObject::TTEGLObject;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    int32_t IntegerValue = 0;
};

class TTEGLObjectWithSingle : public TTEGLObject {
    VX_CLASS(TTEGLObjectWithSingle, TTEGLObject)
    VX_TIME_EVENT_CLASS(TTEGLObjectWithSingle)
public:
    using TTEGLObject::TTEGLObject;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    float SingleValue = 0;
};

class TTEGLObjectWithString : public TTEGLObject {
    VX_CLASS(TTEGLObjectWithString, TTEGLObject)
    VX_TIME_EVENT_CLASS(TTEGLObjectWithString)
public:
    using TTEGLObject::TTEGLObject;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    std::string StringValue;
};

class TTEGLObjectWithGLCoordinates : public TTEGLObject {
    VX_CLASS(TTEGLObjectWithGLCoordinates, TTEGLObject)
    VX_TIME_EVENT_CLASS(TTEGLObjectWithGLCoordinates)
public:
    explicit TTEGLObjectWithGLCoordinates(TTimeEventsCollection* aOwner);
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    TGLCoordinates3* Coordinates() const { return coordinates_.get(); }
    // Takes over the value (the published setter of the actions' coordinates).
    void SetCoordinates(TGLCoordinates3* value) { coordinates_->Assign(value); }

private:
    std::unique_ptr<TGLCoordinates3> coordinates_;
};

// Face colours are stored by colour name and read back with alpha 1.
class TTEGLObjectWithTGLFaceProperties : public TTEGLObject {
    VX_CLASS(TTEGLObjectWithTGLFaceProperties, TTEGLObject)
    VX_TIME_EVENT_CLASS(TTEGLObjectWithTGLFaceProperties)
public:
    explicit TTEGLObjectWithTGLFaceProperties(TTimeEventsCollection* aOwner);
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    TGLFaceProperties* FaceProperties() const { return faceProperties_.get(); }
    void SetFaceProperties(TGLFaceProperties* value) { faceProperties_->Assign(value); }

private:
    std::unique_ptr<TGLFaceProperties> faceProperties_;
};

// Acts on the world's main camera.
class TTEGLMainCamera : public TProjectTimeEvent {
    VX_CLASS(TTEGLMainCamera, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TTEGLMainCamera)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
};

class TTEGLMainCameraWithString : public TTimeEventWithString {
    VX_CLASS(TTEGLMainCameraWithString, TTimeEventWithString)
    VX_TIME_EVENT_CLASS(TTEGLMainCameraWithString)
public:
    using TTimeEventWithString::TTimeEventWithString;
};

class TTEGLMainCameraWithSingle : public TTimeEventWithSingle {
    VX_CLASS(TTEGLMainCameraWithSingle, TTimeEventWithSingle)
    VX_TIME_EVENT_CLASS(TTEGLMainCameraWithSingle)
public:
    using TTimeEventWithSingle::TTimeEventWithSingle;
};

class TTEGLMainCameraWithGLCoordinates : public TTEGLMainCamera {
    VX_CLASS(TTEGLMainCameraWithGLCoordinates, TTEGLMainCamera)
    VX_TIME_EVENT_CLASS(TTEGLMainCameraWithGLCoordinates)
public:
    explicit TTEGLMainCameraWithGLCoordinates(TTimeEventsCollection* aOwner);
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    TGLCoordinates3* Coordinates() const { return coordinates_.get(); }
    // Takes over the value (the published setter of the actions' coordinates).
    void SetCoordinates(TGLCoordinates3* value) { coordinates_->Assign(value); }

private:
    std::unique_ptr<TGLCoordinates3> coordinates_;
};

} // namespace vx
