// Menus under Qt: a popup menu shown as a QMenu made from its items, and a form's menu bar as a QMenuBar that
// follows its main menu.
#pragma once

#include "forms/Menus.h"

#include <QMenuBar>
#include <QPointer>

#include <functional>
#include <unordered_map>
#include <vector>

class QAction;
class QObject;
class QWidget;

namespace vx {

// Shows the items of menu at the screen point (moved by its Alignment) until the user chose one or none; returns
// the item chosen.
TMenuItem* ExecPopupMenu(TPopupMenu& menu, TPoint at);

// A menu bar in window showing menu's items and following them: captions, enabled, checked and visible in
// place, a changed tree by filling it again (once, after the current event), then relayout (the bar's height
// may change). A chosen entry clicks its item once, after the menu closed. dropped runs when the menu goes
// before the bar; the bar may be deleted from there.
class TQtMenuBar : public TMainMenu::TView {
public:
    TQtMenuBar(QWidget* window, TMainMenu* menu, std::function<void()> relayout, std::function<void()> dropped);
    ~TQtMenuBar() override;
    TQtMenuBar(const TQtMenuBar&) = delete;
    TQtMenuBar& operator=(const TQtMenuBar&) = delete;

    QMenuBar* Bar() const { return bar_; }
    TMainMenu* Menu() const { return menu_; }

    void MenuItemChanged(TMenuItem* item, bool structure) override;
    void MenuDestroyed() override;

private:
    void Fill();

    QPointer<QMenuBar> bar_;
    TMainMenu* menu_;
    std::function<void()> relayout_;
    std::function<void()> dropped_;
    // The entry of each item on the bar or in its drop-downs.
    std::unordered_map<const TMenuItem*, QAction*> actions_;
    // What the filling made directly under the bar, deleted before it fills again.
    std::vector<QPointer<QObject>> made_;
    bool fillPending_ = false;
};

} // namespace vx
