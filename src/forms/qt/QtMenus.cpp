#include "forms/qt/QtMenus.h"

#include "forms/qt/QtPaint.h"
#include "rtl/MainLoop.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>

#include <utility>

namespace vx {

namespace {

// The image of an item from the menu's image list; none without one.
QIcon IconOf(TCustomImageList* images, TImageIndex index)
{
    if (images == nullptr || index < 0 || index >= images->Count())
        return {};
    TBitmap bitmap;
    images->GetBitmap(index, &bitmap);
    return QIcon(QPixmap::fromImage(QImageOfBitmap(bitmap)));
}

// The entry text of an item: its caption (Qt marks the hot key with "&" as well) and, in a drop-down, its short
// cut, which is only shown: the form dispatches it.
QString EntryTextOf(const TMenuItem* item, bool withShortCut)
{
    QString text = QString::fromStdString(item->Caption());
    if (withShortCut) {
        const std::string keys = ShortCutToText(item->ShortCut());
        if (!keys.empty())
            text += "\t" + QString::fromStdString(keys);
    }
    return text;
}

// Fills menu with the visible items under item; chosen receives the item whose entry was triggered.
void FillQMenu(QMenu& menu, TMenuItem* item, TCustomImageList* images, TMenuItem** chosen)
{
    for (int i = 0; i < item->Count(); ++i) {
        TMenuItem* sub = item->Items(i);
        sub->InitiateAction();
        if (!sub->Visible())
            continue;
        if (sub->IsLine()) {
            menu.addSeparator();
            continue;
        }
        const QString text = EntryTextOf(sub, true);
        if (sub->Count() > 0) {
            QMenu* subMenu = menu.addMenu(text);
            subMenu->setEnabled(sub->Enabled());
            FillQMenu(*subMenu, sub, images, chosen);
            continue;
        }
        QAction* action = menu.addAction(text);
        action->setEnabled(sub->Enabled());
        action->setCheckable(sub->Checked() || sub->AutoCheck() || sub->RadioItem());
        action->setChecked(sub->Checked());
        action->setIcon(IconOf(images, sub->ImageIndex()));
        QObject::connect(action, &QAction::triggered, [chosen, sub] { *chosen = sub; });
    }
}

// Sets an entry from its item; top is an entry of the bar itself.
void ApplyItem(QAction* action, const TMenuItem* item, TCustomImageList* images, bool top)
{
    action->setVisible(item->Visible());
    if (item->IsLine())
        return;
    action->setText(EntryTextOf(item, !top && item->Count() == 0));
    action->setEnabled(item->Enabled());
    action->setCheckable(item->Count() == 0 && (item->Checked() || item->AutoCheck() || item->RadioItem()));
    action->setChecked(item->Checked());
    QFont font = action->font();
    font.setBold(item->Default());
    action->setFont(font);
    if (!top)
        action->setIcon(IconOf(images, item->ImageIndex()));
}

} // namespace

TMenuItem* ExecPopupMenu(TPopupMenu& popup, TPoint at)
{
    const TPopupAlignment alignment = popup.Alignment();
    const int32_t x = at.X;
    const int32_t y = at.Y;
    TMenuItem* chosen = nullptr;
    {
        QMenu menu;
        FillQMenu(menu, popup.Items(), popup.Images(), &chosen);
        QPoint at(x, y);
        if (alignment != paLeft) {
            const int width = menu.sizeHint().width();
            at.rx() -= alignment == paRight ? width : width / 2;
        }
        menu.exec(at);
    }
    return chosen;
}

TQtMenuBar::TQtMenuBar(QWidget* window, TMainMenu* menu, std::function<void()> relayout, std::function<void()> dropped)
    : bar_(new QMenuBar(window)), menu_(menu), relayout_(std::move(relayout)), dropped_(std::move(dropped))
{
    bar_->show();
    menu_->AttachView(this);
    Fill();
}

TQtMenuBar::~TQtMenuBar()
{
    if (menu_ != nullptr)
        menu_->DetachView(this);
    delete bar_.data();
}

void TQtMenuBar::MenuDestroyed()
{
    menu_ = nullptr;
    // The handler may delete this bar: it runs from a copy of its own.
    const auto dropped = dropped_;
    if (dropped)
        dropped();
}

void TQtMenuBar::Fill()
{
    fillPending_ = false;
    QMenuBar* bar = bar_;
    if (bar == nullptr)
        return;
    bar->clear();
    for (const auto& made : made_)
        delete made.data();
    made_.clear();
    actions_.clear();
    TCustomImageList* images = menu_->Images();
    // Each level's entries, a drop-down for an item with sub-items; pending holds the levels still to fill.
    struct TLevel {
        QWidget* Container;
        TMenuItem* Item;
    };
    std::vector<TLevel> pending{{bar, menu_->Items()}};
    while (!pending.empty()) {
        const TLevel level = pending.back();
        pending.pop_back();
        const bool top = level.Container == bar;
        for (int i = 0; i < level.Item->Count(); ++i) {
            TMenuItem* sub = level.Item->Items(i);
            QAction* action;
            if (sub->Count() > 0) {
                auto* dropDown = new QMenu(level.Container);
                action = dropDown->menuAction();
                if (top)
                    made_.emplace_back(dropDown);
                // Actions update their items before the drop-down shows them.
                const uint16_t command = sub->Command();
                QObject::connect(dropDown, &QMenu::aboutToShow, [command] {
                    try {
                        if (TMenuItem* item = ItemOfCommand(command))
                            for (int k = 0; k < item->Count(); ++k)
                                item->Items(k)->InitiateAction();
                    } catch (...) {
                        MainLoop().HandleException(nullptr, std::current_exception());
                    }
                });
                pending.push_back({dropDown, sub});
            } else {
                action = new QAction(level.Container);
                if (top)
                    made_.emplace_back(action);
                if (sub->IsLine()) {
                    action->setSeparator(true);
                } else {
                    // The item runs once its menu closed, as a command after the menu's loop; an item freed
                    // meanwhile runs nothing.
                    const uint16_t command = sub->Command();
                    QObject::connect(action, &QAction::triggered, [menu = menu_, command] {
                        MainLoop().Post(
                            [command] {
                                if (TMenuItem* item = ItemOfCommand(command))
                                    item->Click();
                            },
                            menu);
                    });
                }
            }
            ApplyItem(action, sub, images, top);
            level.Container->addAction(action);
            actions_[sub] = action;
        }
    }
    if (relayout_)
        relayout_();
}

void TQtMenuBar::MenuItemChanged(TMenuItem* item, bool structure)
{
    if (bar_ == nullptr || menu_ == nullptr)
        return;
    if (structure) {
        // A whole tree coming or going changes the bar once, after the current event.
        if (!fillPending_) {
            fillPending_ = true;
            QTimer::singleShot(0, bar_.data(), [this] {
                if (fillPending_ && menu_ != nullptr)
                    Fill();
            });
        }
        return;
    }
    if (auto it = actions_.find(item); it != actions_.end())
        ApplyItem(it->second, item, menu_->Images(), item->Parent() == menu_->Items());
}

} // namespace vx
