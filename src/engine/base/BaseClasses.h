// Change notification: the objects and components that report their changes to whatever owns them, the
// progression times a cadencer hands to components, and the collection that reports its item updates.
//
// A change travels upwards: a property object (coordinates, colour, texture...) notifies its owner, which
// notifies its own owner, until a class routes it elsewhere (a scene object to its scene, the scene to its
// buffers). BeginUpdate/EndUpdate hold notifications back; the last EndUpdate sends one.
#pragma once

#include "engine/base/GLCrossPlatform.h"
#include "engine/base/PersistentClasses.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string_view>

namespace vx {

class TGLCustomCoordinates;

// The times of one progression step, in seconds.
struct TProgressTimes {
    // Since the previous step.
    double deltaTime = 0.0;
    // The progression time this step reaches.
    double newTime = 0.0;
};
VX_RECORD_TYPE(TProgressTimes)

// A progress event: receivers read the times from the sender.
VX_EVENT_TYPE(TGLProgressEvent, void(TObject* Sender))

// The notification interfaces. Owners are asked for them with dynamic_cast; the GUIDs identify them where
// code asks by identity.
class IGLChangeNotifiable {
public:
    static constexpr std::string_view Guid = "{00079A6C-D46E-4126-86EE-F9E2951B4593}";
    virtual ~IGLChangeNotifiable() = default;
    virtual void NotifyChange(TObject* Sender) = 0;
};

class IGLCadenceAble {
public:
    static constexpr std::string_view Guid = "{95E44548-B0FE-4607-98D0-CA51169AF8B5}";
    virtual ~IGLCadenceAble() = default;
    virtual void DoProgress(const TProgressTimes& progressTime) = 0;
};

class IGLCoordinatesObserver {
public:
    static constexpr std::string_view Guid = "{ACB98D20-8905-43A7-AFA5-225CF5FA6FF5}";
    virtual ~IGLCoordinatesObserver() = default;
    virtual void CoordinateChanged(TGLCustomCoordinates* Sender) = 0;
};

// A persistent object owned by another persistent or a component, reporting its changes to that owner.
class TGLUpdateAbleObject : public TGLInterfacedPersistent, public IGLChangeNotifiable {
    VX_CLASS(TGLUpdateAbleObject, TGLInterfacedPersistent)
public:
    explicit TGLUpdateAbleObject(TPersistent* AOwner) : owner_(AOwner) {}

    // Nothing while updating or without owner; otherwise the owner (an update-able object or component), then
    // OnNotifyChange, each with this object as sender.
    void NotifyChange(TObject* Sender) override;
    void BeginUpdate() { ++updating_; }
    // The last EndUpdate notifies. One too many raises the assertion error and sets the counter back to 0, so
    // that the object keeps notifying.
    void EndUpdate();

    TPersistent* Owner() const { return owner_; }
    int32_t Updating() const { return updating_; }
    TPersistent* GetOwner() const override { return owner_; }

    TNotifyEvent OnNotifyChange;

private:
    TPersistent* owner_;
    int32_t updating_ = 0;
};

// A component that a cadencer can progress.
class TGLCadenceAbleComponent : public TGLComponent, public IGLCadenceAble {
    VX_CLASS(TGLCadenceAbleComponent, TGLComponent)
public:
    explicit TGLCadenceAbleComponent(TComponent* AOwner) : TGLComponent(AOwner) {}
    void DoProgress(const TProgressTimes&) override {}
};

// A progress-able component that also takes change notifications.
class TGLUpdateAbleComponent : public TGLCadenceAbleComponent, public IGLChangeNotifiable {
    VX_CLASS(TGLUpdateAbleComponent, TGLCadenceAbleComponent)
public:
    explicit TGLUpdateAbleComponent(TComponent* AOwner) : TGLCadenceAbleComponent(AOwner) {}
    // Passes the notification to a component owner of the same kind, and nowhere else.
    void NotifyChange(TObject* Sender) override;
};

// An owned collection that reports every update of its items to OnNotifyChange; bound to the owner's
// NotifyChange when the owner is an update-able component.
class TNotifyCollection : public TOwnedCollection {
    VX_CLASS(TNotifyCollection, TOwnedCollection)
public:
    TNotifyCollection(TPersistent* AOwner, TClass AItemClass);

    TNotifyEvent OnNotifyChange;

protected:
    void Update(TCollectionItem* Item) override;
};

} // namespace vx
