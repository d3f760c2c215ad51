// The Qt widget set: the QApplication (Fusion style, no high-DPI scaling, the system colours as its palette), the
// main loop under Qt's dispatcher, the screen, the mouse and its cursors, other programs' windows on X11, popup
// menus and dialogs. While it runs the program's clipboard and message boxes are Qt's.
#pragma once

#include "forms/WidgetSet.h"

#include <memory>
#include <unordered_map>

class QWindow;

namespace vx {

// The environment Start gives Qt. A program whose threads read the environment while its widget set starts sets it
// before it starts them; Start then writes nothing.
void SetQtStartEnvironment();

class TQtWidgetSet : public TWidgetSet {
public:
    TQtWidgetSet();
    ~TQtWidgetSet() override;

    std::string Name() const override { return "qt"; }
    // Makes the QApplication unless one exists (only the program name as its arguments); Stop deletes the one it
    // made.
    void Start() override;
    void Stop() override;
    std::unique_ptr<TMainLoop> NewLoop(TMainLoop* earlier) override;
    void ProcessMessages(TMainLoop& loop) override;
    void HandleMessage(TMainLoop& loop) override;
    TSize ScreenSize() override;
    bool CursorPos(TPoint& point) override;
    void SetCursorPos(TPoint point) override;
    void ScreenCursorChanged() override;
    TWinControl* MouseCapture() override;
    void SetMouseCapture(TWinControl* control) override;
    bool MeasureText(const TFont& font, const std::string& text, int32_t wrapWidth, TSize& size) override;
    bool NativeWindowRect(uintptr_t window, TRect& rect) override;
    bool AttachForeignParent(TWinControl* control, uintptr_t window) override;
    void EmbedForeignParent(TWinControl* control) override;
    void DetachForeignParent(TWinControl* control) override;
    bool PopupMenu(TPopupMenu& menu, TPoint at, TMenuItem*& chosen) override;
    bool ExecuteDialog(TCommonDialog& dialog, uint32_t parentWnd) override;
    void Beep() override;
    bool SelectDirectory(const std::string& caption, const std::string& start, std::string& directory) override;

private:
    struct TApp;
    std::unique_ptr<TApp> app_;
    // The native window of each control's ParentWindow, as Qt knows it.
    std::unordered_map<TWinControl*, QWindow*> foreignParents_;
    // Override cursors this set has pushed on Qt's stack (0 or 1).
    int overrides_ = 0;
};

TQtWidgetSet& QtWidgetSet();

} // namespace vx
