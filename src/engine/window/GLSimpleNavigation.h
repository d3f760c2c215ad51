// Mouse navigation of a viewer's camera without code: the component takes over the viewer's mouse-move event and
// its form's mouse-wheel event, maps button and modifier combinations to orbit, zoom, rotate or custom actions
// through a small table, and shows the frame rate in the form's caption once a second.
#pragma once

#include "engine/window/GLWin32Viewer.h"
#include "forms/Controls.h"
#include "forms/Forms.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/MainLoop.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

enum TGLSimpleNavigationOption {
    snoInvertMoveAroundX,
    snoInvertMoveAroundY,
    snoInvertZoom,
    snoInvertMouseWheel,
    snoInvertRotateX,
    snoInvertRotateY,
    snoMouseWheelHandled
};
VX_ENUM_TYPE(TGLSimpleNavigationOption, "snoInvertMoveAroundX", "snoInvertMoveAroundY", "snoInvertZoom",
             "snoInvertMouseWheel", "snoInvertRotateX", "snoInvertRotateY", "snoMouseWheelHandled")
using TGLSimpleNavigationOptions = TSet<TGLSimpleNavigationOption>;
VX_SET_TYPE(TGLSimpleNavigationOptions, TGLSimpleNavigationOption)

enum TGLSimpleNavigationAction { snaNone, snaMoveAroundTarget, snaZoom, snaRotateTarget, snaCustom };
VX_ENUM_TYPE(TGLSimpleNavigationAction, "snaNone", "snaMoveAroundTarget", "snaZoom", "snaRotateTarget", "snaCustom")

class TGLSimpleNavigationKeyCombination;
VX_EVENT_TYPE(TSimpleNavigationCustomActionEvent,
              void(TGLSimpleNavigationKeyCombination* Sender, TShiftState Shift, int32_t X, int32_t Y))

// One row of the table: the states that must all be down, the action, and whether a match ends the walk.
class TGLSimpleNavigationKeyCombination : public TCollectionItem {
    VX_CLASS(TGLSimpleNavigationKeyCombination, TCollectionItem)
public:
    explicit TGLSimpleNavigationKeyCombination(TCollection* collection) : TCollectionItem(collection) {}
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    // "[ssLeft,ssRight]  -  snaZoom".
    std::string GetDisplayName() const override;
    // Fires OnCustomAction.
    virtual void DoCustomAction(TShiftState Shift, int32_t X, int32_t Y);

    TShiftState ShiftState() const { return shiftState_; }
    void SetShiftState(TShiftState value) { shiftState_ = value; }
    bool ExitOnMatch() const { return exitOnMatch_; }
    void SetExitOnMatch(bool value) { exitOnMatch_ = value; }
    TGLSimpleNavigationAction Action() const { return action_; }
    void SetAction(TGLSimpleNavigationAction value) { action_ = value; }

    TSimpleNavigationCustomActionEvent OnCustomAction;

private:
    TShiftState shiftState_;
    bool exitOnMatch_ = true;
    TGLSimpleNavigationAction action_ = snaNone;
};

class TGLSimpleNavigationKeyCombinations : public TOwnedCollection {
    VX_CLASS(TGLSimpleNavigationKeyCombinations, TOwnedCollection)
public:
    explicit TGLSimpleNavigationKeyCombinations(TPersistent* owner)
        : TOwnedCollection(owner, TGLSimpleNavigationKeyCombination::StaticClass())
    {}
    TGLSimpleNavigationKeyCombination* Add()
    {
        return static_cast<TGLSimpleNavigationKeyCombination*>(TCollection::Add());
    }
    TGLSimpleNavigationKeyCombination* Add(TShiftState AShiftState, TGLSimpleNavigationAction AAction,
                                           bool AExitOnMatch = true);
    TGLSimpleNavigationKeyCombination* Items(int index) const
    {
        return static_cast<TGLSimpleNavigationKeyCombination*>(TCollection::Items(index));
    }
};

class TGLSimpleNavigation : public TComponent {
    VX_CLASS(TGLSimpleNavigation, TComponent)
public:
    // Takes its owner as the form when it is one, and that form's first viewer.
    explicit TGLSimpleNavigation(TComponent* AOwner);
    // Hands the form's wheel event and the viewer's move event back empty.
    ~TGLSimpleNavigation() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;

    TCustomForm* Form() const { return form_; }
    void SetForm(TCustomForm* value);
    TGLStageViewer* GLStageViewer() const { return viewer_; }
    void SetGLStageViewer(TGLStageViewer* value);
    float ZoomSpeed() const { return zoomSpeed_; }
    void SetZoomSpeed(float value) { zoomSpeed_ = value; }
    float MoveAroundTargetSpeed() const { return moveAroundTargetSpeed_; }
    void SetMoveAroundTargetSpeed(float value) { moveAroundTargetSpeed_ = value; }
    float RotateTargetSpeed() const { return rotateTargetSpeed_; }
    void SetRotateTargetSpeed(float value) { rotateTargetSpeed_ = value; }
    const std::string& FormCaption() const { return formCaption_; }
    void SetFormCaption(const std::string& value) { formCaption_ = value; }
    TGLSimpleNavigationOptions Options() const { return options_; }
    void SetOptions(TGLSimpleNavigationOptions value) { options_ = value; }
    TGLSimpleNavigationKeyCombinations* KeyCombinations() const { return keyCombinations_.get(); }
    void SetKeyCombinations(TGLSimpleNavigationKeyCombinations* value) { keyCombinations_->Assign(value); }

    // The handlers the component puts on the viewer and the form.
    void ViewerMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
    void FormMouseWheel(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    // Once a second: the frame rate in the caption, and a new measurement.
    void ShowFPS(TObject* Sender);
    bool StoreZoomSpeed() const;
    bool StoreMoveAroundTargetSpeed() const;
    bool StoreRotateTargetSpeed() const;
    bool StoreFormCaption() const;

    TCustomForm* form_ = nullptr;
    TGLStageViewer* viewer_ = nullptr;
    float zoomSpeed_ = 1.5f;
    float moveAroundTargetSpeed_ = 1;
    float rotateTargetSpeed_ = 1;
    std::string formCaption_ = "%FPS";
    TGLSimpleNavigationOptions options_{snoMouseWheelHandled};
    std::unique_ptr<TGLSimpleNavigationKeyCombinations> keyCombinations_;
    std::unique_ptr<TTimer> timer_;
    int32_t oldX_ = 0;
    int32_t oldY_ = 0;
};

} // namespace vx
