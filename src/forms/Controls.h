// Controls: the base classes of every visual control. A control keeps its published state (bounds, alignment,
// visibility, caption, enabled) itself, so that streams, the inspector and scripts work without a display; a
// windowed control makes its widget from that state when the widget is first needed (CreateWnd) and drops it in
// DestroyWnd, its children's widgets first. The widget work stays behind one backend object per control class:
// the Qt one once Application()->Initialize() made the QApplication, a headless one before and without it.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace vx {

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
VX_ENUM_TYPE(TAlign, "alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom")

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};
VX_RECORD_TYPE(TPoint)
inline TPoint Point(int32_t x, int32_t y)
{
    return TPoint{x, y};
}

// A window handle: a nonzero 32-bit id from one table, never a pointer; dropped with the widget it names.
using HWND = uint32_t;

class TWinControl;

class TControl : public TComponent {
    VX_CLASS(TControl, TComponent)
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;
    static void Publish(TPublisher& p);

    TWinControl* Parent() const { return parent_; }
    // Moves the control into value's list of controls (last), or out of every list with nullptr. Setting the
    // current parent does nothing.
    virtual void SetParent(TWinControl* value);

    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    void SetLeft(int32_t value) { SetBounds(value, top_, width_, height_); }
    void SetTop(int32_t value) { SetBounds(left_, value, width_, height_); }
    void SetWidth(int32_t value) { SetBounds(left_, top_, value, height_); }
    void SetHeight(int32_t value) { SetBounds(left_, top_, width_, value); }
    TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
    // Negative sizes become 0. A change realigns the parent's controls.
    virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value) { hint_ = value; }

    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

protected:
    // Called after the state changed: a windowed control passes it to its widget.
    virtual void VisibleChanged() {}
    virtual void EnabledChanged() {}
    virtual void TextChanged() {}
    virtual void BoundsChanged() {}
    void RequestParentAlign();

private:
    friend class TWinControl;
    TWinControl* parent_ = nullptr;
    int32_t left_ = 0;
    int32_t top_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    TAlign align_ = alNone;
    bool visible_ = true;
    bool enabled_ = true;
    std::string caption_;
    std::string hint_;
};

// How a control class makes and updates its widget. One backend per control class, registered at start-up; a
// class without its own takes its nearest ancestor's.
class TWidgetBackend {
public:
    virtual ~TWidgetBackend() = default;
    // Makes control's widget from its state, under its parent's widget (which exists), and returns it; nullptr
    // for a control that has no widget (the headless backend).
    virtual QWidget* CreateWidget(TWinControl* control) = 0;
    virtual void DestroyWidget(TWinControl* control, QWidget* widget) = 0;
    virtual void UpdateBounds(TWinControl* control, QWidget* widget) = 0;
    virtual void UpdateVisible(TWinControl* control, QWidget* widget) = 0;
    virtual void UpdateEnabled(TWinControl* control, QWidget* widget) = 0;
    virtual void UpdateText(TWinControl* control, QWidget* widget) = 0;
};

// Registers backend for the class cls (the backend stays owned by the caller and must outlive its use).
void RegisterWidgetBackend(TClass cls, TWidgetBackend* backend);
void UnregisterWidgetBackend(TClass cls);
// The backend a control of class cls uses now: the headless one while no QApplication exists.
TWidgetBackend& WidgetBackendOf(TClass cls);

class TWinControl : public TControl {
    VX_CLASS(TWinControl, TControl)
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);

    // The window: made on first use (for a child, under its parent's, which is made first).
    HWND Handle();
    bool HandleAllocated() const { return handle_ != 0; }
    void HandleNeeded() { Handle(); }
    // The widget while the handle exists and Qt runs; nullptr otherwise.
    QWidget* Widget() const { return widget_; }
    // The windowed control whose handle is h, or nullptr.
    static TWinControl* FindControl(HWND h);

    // Places the aligned controls: top ones from the top down, then bottom ones from the bottom up, then left
    // and right ones in the band between, each group by position and then by its order in Controls; the client
    // control fills what is left.
    void Realign();
    // The area the aligned controls share.
    virtual TRect ClientRect() const { return {0, 0, Width(), Height()}; }
    void DisableAlign() { ++alignDisabled_; }
    void EnableAlign();

protected:
    // Makes the widget from the state (the handle's id and the backend's widget), then its windowed children's.
    virtual void CreateWnd();
    // Drops the children's windows, then its own.
    virtual void DestroyWnd();
    void VisibleChanged() override;
    void EnabledChanged() override;
    void TextChanged() override;
    void BoundsChanged() override;
    // Aligns what the loading held back.
    void Loaded() override;

private:
    friend class TControl;
    void AlignControls();

    std::vector<TControl*> controls_;
    HWND handle_ = 0;
    QWidget* widget_ = nullptr;
    // The backend that made the widget, which also drops it.
    TWidgetBackend* backend_ = nullptr;
    int alignDisabled_ = 0;
    bool aligning_ = false;
    bool alignPending_ = false;
};

} // namespace vx
