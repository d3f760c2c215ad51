// Navigation of one scene object (a camera, or a dummy that carries one) in its own frame: turns left/right and
// up/down, moves and strafes, optionally about a fixed virtual up so that the horizon stays level. The user
// interface turns mouse movement into navigator turns (mouse look) through the platform's cursor services.
#pragma once

#include "engine/base/GLCoordinates.h"
#include "engine/base/VectorTypes.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <memory>

namespace vx {

class TGLBaseSceneObject;

class TGLNavigator : public TComponent {
    VX_CLASS(TGLNavigator, TComponent)
public:
    explicit TGLNavigator(TComponent* AOwner);
    ~TGLNavigator() override;
    static void Publish(TPublisher& p);

    // Every operation below does nothing without a moving object. Angles are degrees.
    void TurnHorizontal(float Angle);
    void TurnVertical(float Angle);
    // Along the direction, or along the level plane with UseVirtualUp (unless MoveUpWhenMovingForward).
    void MoveForward(float Distance);
    void StrafeHorizontal(float Distance);
    void StrafeVertical(float Distance);
    void FlyForward(float Distance);
    // Up becomes VirtualUp and the heading level; both angles return to 0.
    void Straighten();

    // The state record: position, direction and up of the moving object (9 Singles), UseVirtualUp and AngleLock
    // as 0xFF/0x00, MaxAngle, MinAngle, CurrentVAngle, CurrentHAngle; 54 bytes, little-endian. Without a moving
    // object the vectors are written as zeros and not applied on reading.
    static constexpr int StateSize = 54;
    void SaveState(TStream& Stream);
    // Reads the whole record before applying any of it: a short stream raises and changes nothing.
    void LoadState(TStream& Stream);

    float CurrentVAngle() const { return currentVAngle_; }
    float CurrentHAngle() const { return currentHAngle_; }

    bool MoveUpWhenMovingForward() const { return moveUpWhenMovingForward_; }
    void SetMoveUpWhenMovingForward(bool value) { moveUpWhenMovingForward_ = value; }
    bool InvertHorizontalSteeringWhenUpsideDown() const { return invertHorizontalSteeringWhenUpsideDown_; }
    void SetInvertHorizontalSteeringWhenUpsideDown(bool value) { invertHorizontalSteeringWhenUpsideDown_ = value; }
    TGLCoordinates* VirtualUp() const { return virtualUp_.get(); }
    void SetVirtualUp(TGLCoordinates* value) { virtualUp_->Assign(value); }
    TGLBaseSceneObject* MovingObject() const { return object_; }
    virtual void SetObject(TGLBaseSceneObject* Value);
    bool UseVirtualUp() const { return useVirtualUp_; }
    void SetUseVirtualUp(bool value) { useVirtualUp_ = value; }
    bool AutoUpdateObject() const { return autoUpdateObject_; }
    void SetAutoUpdateObject(bool value) { autoUpdateObject_ = value; }
    float MaxAngle() const { return maxAngle_; }
    void SetMaxAngle(float value) { maxAngle_ = value; }
    float MinAngle() const { return minAngle_; }
    void SetMinAngle(float value) { minAngle_ = value; }
    bool AngleLock() const { return angleLock_; }
    void SetAngleLock(bool value) { angleLock_ = value; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // The object's right: normalized direction x VirtualUp with UseVirtualUp, else direction x up as it is.
    TVector ObjectRight() const;

private:
    TGLBaseSceneObject* object_ = nullptr;
    std::unique_ptr<TGLCoordinates> virtualUp_;
    bool moveUpWhenMovingForward_ = false;
    bool invertHorizontalSteeringWhenUpsideDown_ = false;
    bool useVirtualUp_ = false;
    bool autoUpdateObject_ = false;
    float maxAngle_ = 0;
    float minAngle_ = 0;
    bool angleLock_ = false;
    float currentVAngle_ = 0;
    float currentHAngle_ = 0;
};

// Mouse look: while active, the cursor is hidden and kept at the screen's centre, and its offset from there turns
// the navigators.
class TGLUserInterface : public TComponent {
    VX_CLASS(TGLUserInterface, TComponent)
public:
    explicit TGLUserInterface(TComponent* AOwner);
    // An active one shows the cursor again.
    ~TGLUserInterface() override;
    static void Publish(TPublisher& p);

    // Centres the cursor on the screen and hides it.
    void MouseLookActivate();
    void MouseLookDeactivate();
    void MouseLookActiveToggle();
    bool IsMouseLookOn() const { return mouseLookActive_; }
    // While active, reads the cursor position; the only place that does.
    void MouseUpdate();
    // Turns by the last read offset from the centre and moves the cursor back when it moved; whether it turned.
    bool MouseLook();
    void TurnHorizontal(double Angle);
    // Through the vertical navigator when there is one.
    void TurnVertical(double Angle);

    bool MouseLookActive() const { return mouseLookActive_; }
    void SetMouseLookActive(bool value);
    bool InvertMouse() const { return invertMouse_; }
    void SetInvertMouse(bool value) { invertMouse_ = value; }
    float MouseSpeed() const { return mouseSpeed_; }
    void SetMouseSpeed(float value) { mouseSpeed_ = value; }
    TGLNavigator* GLNavigator() const { return navigator_; }
    void SetGLNavigator(TGLNavigator* value);
    TGLNavigator* GLVertNavigator() const { return vertNavigator_; }
    void SetGLVertNavigator(TGLNavigator* value);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    bool mouseLookActive_ = false;
    bool invertMouse_ = false;
    float mouseSpeed_ = 0;
    TGLNavigator* navigator_ = nullptr;
    TGLNavigator* vertNavigator_ = nullptr;
    int32_t currentX_ = 0;
    int32_t currentY_ = 0;
    int32_t centreX_ = 0;
    int32_t centreY_ = 0;
};

} // namespace vx
