// A widget set for tests that behaves as the headless one (its loop, screen and backends) and shows nothing: a
// test derives from it and overrides what it drives (a backend, popup menus, the common dialogs).
#pragma once

#include "forms/WidgetSet.h"

#include <memory>
#include <string>

namespace vx::test {

class THeadlessLikeWidgetSet : public TWidgetSet {
public:
    std::string Name() const override { return "headless-like"; }
    void Start() override {}
    void Stop() override {}
    TWidgetBackend& BackendOf(TClass) override { return HeadlessBackend(); }
    std::unique_ptr<TMainLoop> NewLoop(TMainLoop* earlier) override { return Headless().NewLoop(earlier); }
    void ProcessMessages(TMainLoop& loop) override { Headless().ProcessMessages(loop); }
    void HandleMessage(TMainLoop& loop) override { Headless().HandleMessage(loop); }
    TSize ScreenSize() override { return Headless().ScreenSize(); }
    bool CursorPos(TPoint& point) override { return Headless().CursorPos(point); }
    void SetCursorPos(TPoint point) override { Headless().SetCursorPos(point); }
    void ScreenCursorChanged() override {}
    TWinControl* MouseCapture() override { return nullptr; }
    void SetMouseCapture(TWinControl*) override {}
    bool MeasureText(const TFont&, const std::string&, int32_t, TSize&) override { return false; }
    bool NativeWindowRect(uintptr_t, TRect&) override { return false; }
    bool AttachForeignParent(TWinControl*, uintptr_t) override { return false; }
    void EmbedForeignParent(TWinControl*) override {}
    void DetachForeignParent(TWinControl*) override {}
    bool PopupMenu(TPopupMenu&, TPoint, TMenuItem*&) override { return false; }
    bool ExecuteDialog(TCommonDialog&, uint32_t) override { return false; }
    bool SelectDirectory(const std::string&, const std::string&, std::string&) override { return false; }

protected:
    static TWidgetSet& Headless() { return HeadlessWidgetSet(); }
};

} // namespace vx::test
