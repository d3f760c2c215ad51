#include "forms/ActnList.h"
#include "forms/ImgList.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/Forms.h"
#include "forms/Menus.h"
#include "forms/Messages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWidget>

#include <string>
#include <vector>

namespace vx {
namespace {

class TBarLog : public TObject {
public:
    std::vector<std::string> Log;
    TPoint Down{-1, -1};
    TPoint Size{-1, -1};
    TWndMethod Saved;

    void Clicked(TObject* sender) { Log.push_back("click:" + static_cast<TComponent*>(sender)->Name()); }
    void Executed(TObject*) { Log.push_back("execute"); }
    void MouseDown(TObject*, TMouseButton, TShiftState, int32_t x, int32_t y) { Down = TPoint{x, y}; }
    void Proc(TMessage& m)
    {
        if (m.Msg == WM_SIZE)
            Size = TPoint{LoWordSigned(m.LParam), HiWordSigned(m.LParam)};
        Saved(m);
    }
    void Painted(TObject* sender)
    {
        TCanvas* canvas = static_cast<TCustomForm*>(sender)->Canvas();
        canvas->Brush()->SetColor(clRed);
        canvas->FillRect(TRect{0, 0, 10, 10});
    }
};

// A form with File (Open, a line, Recent > World 1) and Edit menus, a client panel and a control placed at 5, 5.
class MenuBarTest : public ::testing::Test {
protected:
    MenuBarTest()
    {
        Application()->Initialize();
        form = new TForm(nullptr);
        form->SetBounds(30, 30, 300, 200);
        menu = new TMainMenu(form);
        open = Item("Open", "&Open");
        open->SetShortCut(static_cast<TShortCut>('O' | scCtrl));
        world = Item("World1", "World &1");
        recent = Item("Recent", "&Recent");
        recent->Add(world);
        file = Item("File", "&File");
        file->Add({open, NewLine(), recent});
        edit = Item("Edit", "&Edit");
        menu->Items()->Add({file, edit});
        client = new TWinControl(form);
        client->SetParent(form);
        placed = new TWinControl(form);
        placed->SetBounds(5, 5, 20, 20);
        placed->SetParent(client);
        corner = new TWinControl(form);
        corner->SetBounds(7, 9, 10, 10);
        client->SetBounds(0, 40, 100, 100);
        corner->SetParent(form);
    }
    ~MenuBarTest() override { delete form; }

    TMenuItem* Item(const std::string& name, const std::string& caption)
    {
        auto* item = new TMenuItem(form);
        item->SetName(name);
        item->SetCaption(caption);
        item->SetOnClick(MakeMethod<&TBarLog::Clicked>(&log));
        return item;
    }

    QMenu* FileMenu() const { return Bar()->actions().value(0)->menu(); }
    QMenuBar* Bar() const { return QtWidgetOf(form)->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly); }

    // The entries of a bar or a drop-down, by text.
    static QAction* Entry(QWidget* container, const QString& text)
    {
        for (QAction* a : container->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    TBarLog log;
    TForm* form;
    TMainMenu* menu;
    TMenuItem *file, *open, *recent, *world, *edit;
    TWinControl *client, *placed, *corner;
};

TEST_F(MenuBarTest, TheBarTakesTheTopOfTheFormAndTheClientAreaStartsBelowIt)
{
    form->Show();
    EXPECT_EQ(Bar(), nullptr);
    EXPECT_EQ(form->ClientHeight(), 200);
    EXPECT_EQ(QtWidgetOf(corner)->geometry(), QRect(7, 9, 10, 10));

    form->SetMenu(menu);
    QMenuBar* bar = Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    const int h = bar->height();
    ASSERT_GT(h, 10);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 300, h));
    EXPECT_EQ(form->ClientOffset(), (TPoint{0, h}));
    EXPECT_EQ(form->ClientHeight(), 200 - h);
    EXPECT_EQ(form->ClientWidth(), 300);
    // Control bounds stay in client coordinates; their windows lie below the bar.
    EXPECT_EQ(corner->BoundsRect(), (TRect{7, 9, 17, 19}));
    EXPECT_EQ(QtWidgetOf(corner)->geometry(), QRect(7, 9 + h, 10, 10));
    EXPECT_EQ(QtWidgetOf(client)->geometry(), QRect(0, 40 + h, 100, 100));
    EXPECT_EQ(QtWidgetOf(placed)->geometry(), QRect(5, 5, 20, 20)); // inside a plain control: no offset
    EXPECT_EQ(corner->ClientOrigin(), (TPoint{30 + 7, 30 + h + 9}));
    EXPECT_EQ(form->ClientOrigin(), (TPoint{30, 30 + h}));

    // Aligned controls fill the client area only; a resize keeps the bar across the form.
    client->SetAlign(alClient);
    EXPECT_EQ(client->BoundsRect(), (TRect{0, 0, 300, 200 - h}));
    EXPECT_EQ(QtWidgetOf(client)->geometry(), QRect(0, h, 300, 200 - h));
    log.Saved = form->WindowProc;
    form->WindowProc = MakeMethod<&TBarLog::Proc>(&log);
    QtWidgetOf(form)->resize(260, 220);          // from the window system
    EXPECT_EQ(log.Size, (TPoint{260, 220 - h})); // the client area's size
    form->WindowProc = log.Saved;
    EXPECT_EQ(form->Width(), 260);
    EXPECT_EQ(bar->width(), 260);
    EXPECT_EQ(client->BoundsRect(), (TRect{0, 0, 260, 220 - h}));
    form->SetClientHeight(150);
    EXPECT_EQ(form->Height(), 150 + h);

    // Without the menu the client area is the whole form again.
    form->SetMenu(nullptr);
    EXPECT_EQ(Bar(), nullptr);
    EXPECT_EQ(form->ClientHeight(), 150 + h);
    EXPECT_EQ(QtWidgetOf(client)->geometry(), QRect(0, 0, 260, 150 + h));
    EXPECT_EQ(QtWidgetOf(corner)->geometry(), QRect(7, 9, 10, 10));
}

TEST_F(MenuBarTest, EntriesShowCaptionsSubMenusAndFollowTheirItems)
{
    form->SetMenu(menu);
    form->Show();
    QMenuBar* bar = Bar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text(), "&File");
    EXPECT_EQ(bar->actions()[1]->text(), "&Edit");
    QMenu* fileMenu = bar->actions()[0]->menu();
    ASSERT_NE(fileMenu, nullptr);
    ASSERT_EQ(fileMenu->actions().size(), 3);
    EXPECT_EQ(fileMenu->actions()[0]->text(), "&Open\tCtrl+O");
    EXPECT_TRUE(fileMenu->actions()[1]->isSeparator());
    QMenu* recentMenu = fileMenu->actions()[2]->menu();
    ASSERT_NE(recentMenu, nullptr);
    EXPECT_EQ(recentMenu->actions().value(0)->text(), "World &1");
    // The short cut is only shown: Qt has none to run.
    EXPECT_TRUE(fileMenu->actions()[0]->shortcut().isEmpty());

    // Changes of an item show at once.
    open->SetEnabled(false);
    open->SetChecked(true);
    edit->SetVisible(false);
    open->SetCaption("&Open...");
    QAction* openEntry = fileMenu->actions()[0];
    EXPECT_FALSE(openEntry->isEnabled());
    EXPECT_TRUE(openEntry->isChecked());
    EXPECT_FALSE(bar->actions()[1]->isVisible());
    EXPECT_EQ(openEntry->text(), "&Open...\tCtrl+O");
    recent->SetEnabled(false);
    EXPECT_FALSE(fileMenu->actions()[2]->isEnabled());

    // An item's action decides for it.
    TComponent owner(nullptr);
    auto* action = new TAction(&owner);
    action->SetCaption("&Save");
    edit->SetVisible(true);
    auto* save = Item("Save", "");
    edit->Add(save);
    // A changed tree fills the bar again once the current event is over.
    QApplication::processEvents();
    bar = Bar();
    QMenu* editMenu = bar->actions()[1]->menu();
    ASSERT_NE(editMenu, nullptr);
    EXPECT_TRUE(bar->actions()[1]->isVisible());
    save->SetAction(action);
    EXPECT_EQ(editMenu->actions().value(0)->text(), "&Save");
    action->SetEnabled(false);
    EXPECT_FALSE(editMenu->actions().value(0)->isEnabled());
    action->SetEnabled(true);
    EXPECT_TRUE(editMenu->actions().value(0)->isEnabled());

    // Emptying a menu leaves an entry without a drop-down; a removed item's entry goes.
    edit->Clear();
    file->Remove(recent);
    delete recent;
    QApplication::processEvents();
    EXPECT_EQ(Bar()->actions()[1]->menu(), nullptr);
    EXPECT_EQ(Bar()->actions()[0]->menu()->actions().size(), 2);
    EXPECT_EQ(Bar()->actions()[1]->text(), "&Edit");
}

// An item's image from the menu's image list is its entry's icon, transparent where the image is.
TEST_F(MenuBarTest, AnItemsImageIsItsEntrysIcon)
{
    auto* images = new TImageList(form);
    images->SetMasked(true);
    images->SetWidth(2);
    images->SetHeight(2);
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(2, 2);
    picture.Canvas()->Brush()->SetColor(clWhite);
    picture.Canvas()->FillRect(TRect{0, 0, 2, 2});
    picture.Canvas()->SetPixels(0, 0, clRed);
    images->AddMasked(&picture, clWhite);
    menu->SetImages(images);
    open->SetImageIndex(0);
    form->SetMenu(menu);
    form->Show();
    const QImage icon = FileMenu()->actions()[0]->icon().pixmap(2, 2).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(2, 2));
    EXPECT_EQ(icon.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(icon.pixel(1, 1)), 0);
    EXPECT_TRUE(FileMenu()->actions()[2]->icon().isNull());
}

TEST_F(MenuBarTest, AChosenEntryClicksItsItemOnceAfterTheMenuClosed)
{
    form->SetMenu(menu);
    form->Show();
    ASSERT_NE(FileMenu(), nullptr);
    FileMenu()->actions()[0]->trigger();
    EXPECT_TRUE(log.Log.empty()); // not from inside Qt's menu code
    Application()->ProcessMessages();
    EXPECT_EQ(log.Log, std::vector<std::string>{"click:Open"});
    Application()->ProcessMessages();
    EXPECT_EQ(log.Log.size(), 1u);

    // A top entry without sub-items is a command itself; one freed before its turn runs nothing.
    Entry(Bar(), "&Edit")->trigger();
    Application()->ProcessMessages();
    EXPECT_EQ(log.Log.back(), "click:Edit");
    Entry(FileMenu()->actions()[2]->menu(), "World &1")->trigger();
    delete world;
    Application()->ProcessMessages();
    EXPECT_EQ(log.Log.size(), 2u);

    // A disabled item does nothing; an action's item runs the action.
    open->SetEnabled(false);
    FileMenu()->actions()[0]->trigger();
    Application()->ProcessMessages();
    EXPECT_EQ(log.Log.size(), 2u);
    TComponent owner(nullptr);
    auto* action = new TAction(&owner);
    action->SetOnExecute(MakeMethod<&TBarLog::Executed>(&log));
    open->SetAction(action);
    EXPECT_TRUE(FileMenu()->actions()[0]->isEnabled());
    FileMenu()->actions()[0]->trigger();
    Application()->ProcessMessages();
    EXPECT_EQ(log.Log.back(), "execute");
    open->SetAction(nullptr);
}

TEST_F(MenuBarTest, PaintAndMouseUseClientCoordinatesBelowTheBar)
{
    form->SetMenu(menu);
    form->OnPaint = TNotifyEvent(MakeMethod<&TBarLog::Painted>(&log));
    form->OnMouseDown = MakeMethod<&TBarLog::MouseDown>(&log);
    delete client;
    delete corner;
    form->Show();
    const int h = Bar()->height();
    QWidget* w = QtWidgetOf(form);
    const QPoint at(40, h + 30);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    EXPECT_EQ(log.Down, (TPoint{40, 30}));

    const QImage image = w->grab().toImage();
    EXPECT_EQ(image.pixelColor(5, h + 5), QColor(255, 0, 0));
    EXPECT_NE(image.pixelColor(5, h + 15), QColor(255, 0, 0));
    EXPECT_NE(image.pixelColor(5, 5), QColor(255, 0, 0)); // the bar's own place
}

TEST_F(MenuBarTest, FreeingTheMenuOrTheFormDropsTheBar)
{
    form->SetMenu(menu);
    form->Show();
    ASSERT_NE(Bar(), nullptr);
    delete menu;
    EXPECT_EQ(Bar(), nullptr);
    EXPECT_EQ(form->MenuComponent(), nullptr);
    EXPECT_EQ(form->ClientHeight(), form->Height());

    // A menu that outlives the form, shown on two forms: each keeps its own bar.
    TComponent owner(nullptr);
    auto* shared = NewMenu(&owner, "Shared", {NewItem("&Go", 0, false, true, {}, 0, "Go")});
    auto* other = new TForm(nullptr);
    other->SetMenu(shared);
    form->SetMenu(shared);
    other->Show();
    ASSERT_NE(Bar(), nullptr);
    ASSERT_NE(QtWidgetOf(other)->findChild<QMenuBar*>(), nullptr);
    delete other;
    shared->Items()->Items(0)->SetCaption("&Went");
    EXPECT_EQ(Bar()->actions().value(0)->text(), "&Went");
    // Without a window there is no bar, and the client area is the whole form.
    TForm* headless = new TForm(nullptr);
    headless->SetMenu(shared);
    EXPECT_FALSE(headless->HandleAllocated());
    EXPECT_EQ(headless->ClientHeight(), headless->Height());
    delete headless;
}

} // namespace
} // namespace vx
