/*
 * Exercises short cut texts, the menu item tree, actions with their linked items, image lists and
 * pop-up menus. Handlers append a word to a shared recorder's log, so a test can check which
 * handler ran, how often and in what order. Most components are raw pointers freed by a local
 * owner, and an item also frees its sub-items. Pop-up tests must queue their timer before calling
 * Popup, because Popup returns only after the menu has closed.
 */
#include "forms/ActnList.h"
#include "forms/Forms.h"
#include "forms/ImgList.h"
#include "forms/Menus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Records what the handlers saw, in order.
class TRecorder : public TObject {
public:
    std::vector<std::string> Log;
    // Tells an action's own call from an item's: clicking a linked item reports the action here.
    // Popped and Updated leave it unchanged.
    TObject* LastSender = nullptr;

    void Executed(TObject* sender)
    {
        LastSender = sender;
        Log.push_back("execute");
    }
    void Clicked(TObject* sender)
    {
        LastSender = sender;
        // The cast is unchecked, so this handler may be attached only to senders that are
        // components.
        Log.push_back("click:" + static_cast<TComponent*>(sender)->Name());
    }
    void Popped(TObject*) { Log.push_back("popup"); }
    void Updated(TObject*) { Log.push_back("update"); }
};

TEST(ShortCutTest, TextAndBackForKeysWithAndWithoutModifiers)
{
    // Modifiers are written in the order Shift, Ctrl, Alt, however the flags were combined.
    // Function keys count up from F1 at 0x70, so 0x74 gives F5 and 0x87 gives F24.
    const struct {
        TShortCut ShortCut;
        const char* Text;
    } cases[] = {
        {static_cast<TShortCut>('S' | scCtrl), "Ctrl+S"},
        {static_cast<TShortCut>(0x74 | scShift | scCtrl), "Shift+Ctrl+F5"},
        {0x2E, "Del"},
        {static_cast<TShortCut>(0x0D | scAlt), "Alt+Enter"},
        {static_cast<TShortCut>('7' | scShift | scCtrl | scAlt), "Shift+Ctrl+Alt+7"},
        {0x87, "F24"},
        {0x1B, "Esc"},
    };
    for (const auto& c : cases) {
        // Each pair is checked in both directions, so a text that is written can also be read back
        // to the same value.
        EXPECT_EQ(ShortCutToText(c.ShortCut), c.Text);
        EXPECT_EQ(TextToShortCut(c.Text), c.ShortCut) << c.Text;
    }
    // Any case and order of modifiers; unknown names and keys give none.
    EXPECT_EQ(TextToShortCut("ctrl+shift+a"), static_cast<TShortCut>('A' | scCtrl | scShift));
    // One unknown part voids the whole text; the valid Ctrl is not returned alone.
    EXPECT_EQ(TextToShortCut("Ctrl+Banana"), scNone);
    EXPECT_EQ(TextToShortCut("Meta+A"), scNone);
    EXPECT_EQ(TextToShortCut("F25"), scNone);
    EXPECT_EQ(TextToShortCut(""), scNone);
    EXPECT_EQ(ShortCutToText(scNone), "");
    EXPECT_EQ(ShortCut('S', false, true, false), static_cast<TShortCut>('S' | scCtrl));
    // A key code must fit in one byte. 0x100 does not, and the result is none rather than Ctrl
    // with a truncated key.
    EXPECT_EQ(ShortCut(0x100, false, true, false), scNone);
    bool shift, ctrl, alt;
    // The three flags start uninitialised, so the call has to write each of them, also those that
    // are false.
    EXPECT_EQ(ShortCutToKey(static_cast<TShortCut>('Q' | scAlt), shift, ctrl, alt), 'Q');
    EXPECT_TRUE(alt);
    EXPECT_FALSE(shift || ctrl);
}

TEST(ShortCutTest, HotkeyMarks)
{
    EXPECT_EQ(StripHotkey("&File"), "File");
    // A doubled mark stands for a literal ampersand, so only the single one before Q is a hotkey
    // mark.
    EXPECT_EQ(StripHotkey("Save && &Quit"), "Save & Quit");
    EXPECT_EQ(GetHotkey("Save && &Quit"), "Q");
    // The hotkey is a whole character, not a byte: é takes more than one byte in UTF-8.
    EXPECT_EQ(GetHotkey("Fin&é"), "é");
    EXPECT_EQ(GetHotkey("No mark"), "");
    // A mark with nothing after it names no key.
    EXPECT_EQ(GetHotkey("Trailing&"), "");
    EXPECT_EQ(cHotkeyPrefix, "&");
    EXPECT_EQ(cLineCaption, "-");
}

TEST(MenuItemTest, TreeKeepsOrderFreesSubItemsAndRefusesCycles)
{
    TComponent owner(nullptr);
    auto* menu = new TMainMenu(&owner);
    auto* file = new TMenuItem(&owner);
    file->SetName("File");
    file->SetCaption("&File");
    auto* open = new TMenuItem(&owner);
    open->SetCaption("&Open...");
    auto* line = new TMenuItem(&owner);
    line->SetCaption("-");
    auto* quit = new TMenuItem(&owner);
    quit->SetCaption("E&xit");
    menu->Items()->Add(file);
    file->Add({open, quit});
    // Inserting at 1 shifts quit from index 1 to 2 and gives open, line, quit.
    file->Insert(1, line);
    ASSERT_EQ(file->Count(), 3);
    EXPECT_EQ(file->Items(1), line);
    EXPECT_TRUE(line->IsLine());
    EXPECT_EQ(quit->MenuIndex(), 2);
    // The search ignores both the hotkey mark and case, so "exit" matches "E&xit".
    EXPECT_EQ(file->Find("exit"), quit);
    EXPECT_EQ(file->Find("Nothing"), nullptr);
    EXPECT_EQ(quit->GetParentMenu(), menu);
    // For a top-level item the parent component is the menu itself, not the root item that Items()
    // returns. Deeper items report the item above them.
    EXPECT_EQ(file->GetParentComponent(), menu);
    EXPECT_EQ(open->GetParentComponent(), file);

    EXPECT_THROW(open->Add(file), EMenuError);          // its own ancestor
    EXPECT_THROW(menu->Items()->Add(open), EMenuError); // already has a parent
    // With three sub-items the valid indexes are 0 to 2, and the count itself is already out of
    // range.
    EXPECT_THROW(file->Items(3), EMenuError);

    // Moves the item within its parent, so the order becomes quit, open, line.
    quit->SetMenuIndex(0);
    EXPECT_EQ(file->Items(0), quit);
    EXPECT_EQ(menu->FindItem(quit->Command(), fkCommand), quit);

    // Freeing an item frees its sub-items, which leave their owner.
    const int before = owner.ComponentCount();
    delete file;
    // Four components leave the owner: file and its sub-items open, line and quit. The menu stays.
    EXPECT_EQ(owner.ComponentCount(), before - 4);
    EXPECT_EQ(menu->Items()->Count(), 0);
}

TEST(MenuItemTest, RadioItemsOfAGroupUncheckEachOtherAndAutoCheckToggles)
{
    TComponent owner(nullptr);
    // Declared after owner and so destroyed first. It takes its sub-items with it, and they leave
    // the owner before the owner frees what remains.
    TMenuItem parent(&owner);
    std::vector<TMenuItem*> items;
    for (int i = 0; i < 3; ++i) {
        auto* item = new TMenuItem(&owner);
        item->SetRadioItem(true);
        // Items 0 and 1 share group 1, while item 2 is alone in group 2.
        item->SetGroupIndex(i < 2 ? 1 : 2);
        parent.Add(item);
        items.push_back(item);
    }
    items[0]->SetChecked(true);
    items[2]->SetChecked(true);
    // Checked last on purpose: this must clear item 0 of the same group and leave item 2, which
    // was checked in between.
    items[1]->SetChecked(true);
    EXPECT_FALSE(items[0]->Checked());
    EXPECT_TRUE(items[1]->Checked());
    EXPECT_TRUE(items[2]->Checked()); // another group

    auto* toggle = new TMenuItem(&owner);
    toggle->SetAutoCheck(true);
    toggle->Click();
    EXPECT_TRUE(toggle->Checked());
    toggle->SetEnabled(false);
    // A disabled item ignores the click, so the check mark stays instead of toggling back.
    toggle->Click();
    EXPECT_TRUE(toggle->Checked());
}

// Sets up an action in a list and a menu item beside it. The two are not linked here; a test that
// needs the link calls SetAction itself, so the list can also be tested without a menu item.
class ActionsTest : public ::testing::Test {
protected:
    ActionsTest()
    {
        list = new TActionList(&owner);
        action = new TAction(&owner);
        action->SetName("ActionSave");
        action->SetActionList(list);
        action->SetCaption("&Save");
        action->SetShortCut(static_cast<TShortCut>('S' | scCtrl));
        action->SetOnExecute(MakeMethod<&TRecorder::Executed>(&recorder));
        menu = new TMainMenu(&owner);
        item = new TMenuItem(&owner);
        item->SetName("Save1");
        menu->Items()->Add(item);
    }

    // Owns the list, action, menu and item held below as raw pointers. A test may delete one
    // early, because a freed component leaves its owner.
    TComponent owner{nullptr};
    TRecorder recorder;
    TActionList* list;
    TAction* action;
    TMainMenu* menu;
    TMenuItem* item;
};

TEST_F(ActionsTest, MenuItemTakesAndFollowsItsAction)
{
    // Linking copies the action's present caption and short cut to the item. Later changes to the
    // action arrive through the same link.
    item->SetAction(action);
    EXPECT_EQ(item->Caption(), "&Save");
    EXPECT_EQ(item->ShortCut(), action->ShortCut());
    EXPECT_EQ(action->ClientCount(), 1);

    action->SetEnabled(false);
    EXPECT_FALSE(item->Enabled());
    action->SetEnabled(true);
    action->SetChecked(true);
    action->SetCaption("Save &As");
    action->SetVisible(false);
    EXPECT_TRUE(item->Enabled());
    EXPECT_TRUE(item->Checked());
    EXPECT_EQ(item->Caption(), "Save &As");
    EXPECT_FALSE(item->Visible());

    // The item is invisible by now, yet a direct click still runs the action. Visibility does not
    // block it.
    item->Click();
    EXPECT_EQ(recorder.Log, std::vector<std::string>{"execute"});
    // The handler came from the action, so the action is the sender although the item was clicked.
    EXPECT_EQ(recorder.LastSender, action);

    // A handler set on the item itself wins over the action's.
    item->SetOnClick(MakeMethod<&TRecorder::Clicked>(&recorder));
    item->Click();
    EXPECT_EQ(recorder.Log.back(), "click:Save1");

    // Freeing the action unlinks the item, which keeps what it showed.
    delete action;
    EXPECT_EQ(item->Action(), nullptr);
    EXPECT_EQ(item->Caption(), "Save &As");
    EXPECT_EQ(list->ActionCount(), 0);
}

TEST_F(ActionsTest, ShortCutRunsTheActionOnceThroughMenuOrList)
{
    item->SetAction(action);
    const auto ctrlS = static_cast<TShortCut>('S' | scCtrl);
    // IsShortCut does more than look up: on a match it runs the action and returns true, which is
    // why each successful call adds one log entry.
    EXPECT_TRUE(menu->IsShortCut(ctrlS));
    EXPECT_EQ(recorder.Log, std::vector<std::string>{"execute"});
    // The list finds the action by its own short cut, without going through the menu item.
    EXPECT_TRUE(list->IsShortCut(ctrlS));
    EXPECT_EQ(recorder.Log.size(), 2u);
    EXPECT_FALSE(menu->IsShortCut(static_cast<TShortCut>('S' | scAlt)));

    // Secondary short cuts reach the action too.
    action->SecondaryShortCuts()->Add("F2");
    // 0x71 is F2, the key just added as text. The primary short cut stays Ctrl+S.
    EXPECT_TRUE(list->IsShortCut(0x71));
    EXPECT_EQ(recorder.Log.size(), 3u);

    // A disabled action (or a disabled item above the item) lets the key pass.
    action->SetEnabled(false);
    EXPECT_FALSE(menu->IsShortCut(ctrlS));
    EXPECT_FALSE(list->IsShortCut(ctrlS));
    // Enabled again so that only the disabled parent can be what stops the key below.
    action->SetEnabled(true);
    auto* parent = new TMenuItem(&owner);
    // Removed first, because Add refuses an item that already has a parent.
    menu->Items()->Remove(item);
    menu->Items()->Add(parent);
    parent->Add(item);
    parent->SetEnabled(false);
    EXPECT_FALSE(menu->IsShortCut(ctrlS));
    EXPECT_EQ(recorder.Log.size(), 3u);
}

TEST_F(ActionsTest, ListHandlersUpdateAndAutoCheck)
{
    // Without OnUpdate an action with no handler disables itself; one with a handler stays.
    auto* idle = new TAction(&owner);
    idle->SetActionList(list);
    list->UpdateActions();
    // Only the action without an execute handler is disabled; the fixture gave the other one a
    // handler.
    EXPECT_FALSE(idle->Enabled());
    EXPECT_TRUE(action->Enabled());

    action->SetOnUpdate(MakeMethod<&TRecorder::Updated>(&recorder));
    list->UpdateActions();
    // The log holds one entry, so neither update pass executed the action.
    EXPECT_EQ(recorder.Log, std::vector<std::string>{"update"});

    action->SetAutoCheck(true);
    action->Execute();
    EXPECT_TRUE(action->Checked());
    action->SetEnabled(false);
    // A refused Execute returns false and skips the automatic check toggle too, so the mark set
    // above survives.
    EXPECT_FALSE(action->Execute());
    EXPECT_TRUE(action->Checked());

    // A suspended list runs no short cut; asSuspendedEnabled enables every action.
    list->SetState(asSuspendedEnabled);
    // Both were disabled before the state change: this one directly, idle by the update pass.
    EXPECT_TRUE(action->Enabled());
    EXPECT_TRUE(idle->Enabled());
    EXPECT_FALSE(list->IsShortCut(action->ShortCut()));

    // Group members uncheck each other.
    list->SetState(asNormal);
    action->SetGroupIndex(3);
    idle->SetGroupIndex(3);
    // The action is still checked from the toggle above, so checking idle in the same group has
    // something to clear.
    idle->SetChecked(true);
    EXPECT_FALSE(action->Checked());
    EXPECT_EQ(action->Index(), 0);
    // Moves idle from index 1 to 0 and pushes the action to 1. Two actions leave 2 as the first
    // invalid index.
    idle->SetIndex(0);
    EXPECT_EQ(list->Actions(0), idle);
    EXPECT_THROW(list->Actions(2), EListError);
}

TEST(ImageListTest, AListWithoutMasksKeepsEveryPixel)
{
    TBitmap image;
    image.SetPixelFormat(pf24bit);
    image.SetSize(2, 1);
    // TBGRA lists blue, green, red, alpha: the left pixel is white and the right one, 0, 0, 255,
    // is red.
    image.SetPixelBGRA(0, 0, TBGRA{255, 255, 255, 255});
    image.SetPixelBGRA(1, 0, TBGRA{0, 0, 255, 255});
    TBitmap mask;
    mask.SetPixelFormat(pf24bit);
    mask.SetSize(2, 1);
    // The mask marks the right pixel, while the mask colour below matches the left one. The two
    // ways of adding therefore leave different pixels transparent and cannot be confused.
    mask.SetPixelBGRA(0, 0, TBGRA{0, 0, 0, 255});
    mask.SetPixelBGRA(1, 0, TBGRA{255, 255, 255, 255});
    for (const bool masked : {true, false}) {
        SCOPED_TRACE(masked);
        TImageList images(nullptr, 2, 1);
        images.SetMasked(masked);
        // Becomes image 0, with transparency taken from the colour. The next call adds image 1,
        // with transparency taken from the mask bitmap.
        images.AddMasked(&image, clWhite);
        images.Add(&image, &mask);
        TBitmap back;
        images.GetBitmap(0, &back);
        EXPECT_EQ(back.GetPixelBGRA(0, 0).A, masked ? 0 : 255); // the mask colour
        EXPECT_EQ(back.GetPixelBGRA(1, 0).A, 255);
        images.GetBitmap(1, &back);
        EXPECT_EQ(back.GetPixelBGRA(0, 0).A, 255);
        EXPECT_EQ(back.GetPixelBGRA(1, 0).A, masked ? 0 : 255); // white in the mask
        if (!masked) {                                          // kept as it was
            EXPECT_EQ(back.GetPixelBGRA(1, 0).R, image.GetPixelBGRA(1, 0).R);
        }
    }
}

TEST(ImageListTest, AddSplitsStripsMasksAndNotifiesLinks)
{
    TImageList images(nullptr, 2, 2);
    TChangeLink link;
    int changes = 0;
    TRecorder recorder;
    images.RegisterChanges(&link);
    link.OnChange = TNotifyEvent(MakeMethod<&TRecorder::Popped>(&recorder));

    // A strip of three 2 × 2 images: red, green, and blue with a white (mask colour) corner.
    TBitmap strip;
    strip.SetPixelFormat(pf24bit);
    strip.SetSize(6, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) {
            // Two columns for each colour: x / 2 gives 0 for columns 0 and 1 (red), 1 for 2 and 3
            // (green), 2 for 4 and 5 (blue).
            const TBGRA colours[] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}};
            strip.SetPixelBGRA(x, y, colours[x / 2]);
        }
    // Strip pixel 5, 1 falls in the third image, where it is pixel 1, 1.
    strip.SetPixelBGRA(5, 1, TBGRA{255, 255, 255, 255});
    // The width of 6 is cut into three images of 2. The result is the index of the first one
    // added.
    EXPECT_EQ(images.AddMasked(&strip, clWhite), 0);
    ASSERT_EQ(images.Count(), 3);
    changes = static_cast<int>(recorder.Log.size());
    // One call gives one notification, however many images it added.
    EXPECT_EQ(changes, 1);

    TBitmap bitmap;
    images.GetBitmap(1, &bitmap);
    EXPECT_EQ(bitmap.GetPixelBGRA(0, 0), (TBGRA{0, 255, 0, 255}));
    images.GetBitmap(2, &bitmap);
    EXPECT_EQ(bitmap.GetPixelBGRA(1, 1).A, 0);

    // Drawing leaves the transparent pixel as it was.
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(4, 4);
    target.Canvas()->Brush()->SetColor(clYellow);
    target.Canvas()->FillRect(Rect(0, 0, 4, 4));
    // Image 2 drawn at 1, 1 covers 1, 1 to 2, 2, so its transparent corner lands on 2, 2 and the
    // yellow there shows through.
    images.Draw(target.Canvas(), 1, 1, 2);
    EXPECT_EQ(target.Canvas()->Pixels(1, 1), clBlue);
    EXPECT_EQ(target.Canvas()->Pixels(2, 2), clYellow);
    EXPECT_EQ(target.Canvas()->Pixels(0, 0), clYellow);
    // With a background colour set, Draw fills the transparent pixels with it instead of skipping
    // them.
    images.SetBkColor(clAqua);
    images.Draw(target.Canvas(), 1, 1, 2);
    EXPECT_EQ(target.Canvas()->Pixels(2, 2), clAqua);

    // A bitmap mask: non-black pixels are transparent. A smaller image is stretched to the list's size.
    TBitmap one;
    one.SetPixelFormat(pf24bit);
    one.SetSize(1, 1);
    one.SetPixelBGRA(0, 0, TBGRA{0, 0, 255, 255});
    TBitmap mask;
    mask.SetPixelFormat(pf24bit);
    mask.SetSize(1, 1);
    // The three images already there make this index 3. The mask's only pixel was not painted, and
    // the checks below expect it to count as opaque.
    EXPECT_EQ(images.Add(&one, &mask), 3);
    images.GetBitmap(3, &bitmap);
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.GetPixelBGRA(1, 1), (TBGRA{0, 0, 255, 255}));

    images.Move(3, 0);
    images.GetBitmap(0, &bitmap);
    EXPECT_EQ(bitmap.GetPixelBGRA(0, 0), (TBGRA{0, 0, 255, 255}));
    images.Delete(0);
    EXPECT_EQ(images.Count(), 3);
    // Three images remain, so 3 is one past the end.
    EXPECT_THROW(images.Delete(3), EInvalidOperation);
    EXPECT_THROW(images.GetBitmap(-1, &bitmap), EInvalidOperation);
    TBitmap empty;
    EXPECT_THROW(images.Add(&empty, nullptr), EInvalidOperation);
    EXPECT_THROW(images.SetWidth(0), EInvalidOperation);

    // A new size drops the images; a freed list leaves its links without a sender.
    images.SetHeight(4);
    EXPECT_EQ(images.Count(), 0);
    images.UnRegisterChanges(&link);
    EXPECT_EQ(link.Sender(), nullptr);
    // Taken after unregistering, so that any later notification would show as growth of the log.
    const size_t heard = recorder.Log.size();
    images.Clear();
    images.Add(&one, nullptr);
    EXPECT_EQ(recorder.Log.size(), heard);
}

// Pop-up menus under Qt: a test drives the menu once it is open.
class PopupMenuTest : public ::testing::Test {
protected:
    // Qt's application object must exist before a timer or a menu is used.
    PopupMenuTest() { Application()->Initialize(); }

    // Triggers the entry of that text in the open pop-up menu, or closes it when text is empty.
    static void ChooseWhenOpen(const QString& text, bool* sawMenu)
    {
        // The zero timer is queued now but fires in the event loop that runs while the menu is
        // open. The text is captured by value, as the caller's string may be gone by then; sawMenu
        // must outlive the call.
        QTimer::singleShot(0, [text, sawMenu] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Without an open menu the flag stays false, which the caller's check reports.
            if (menu == nullptr)
                return;
            *sawMenu = true;
            for (QAction* a : menu->actions())
                if (!text.isEmpty() && a->text().startsWith(text)) {
                    // Triggering an action does not close the menu by itself, so the close below
                    // is needed for Popup to return.
                    a->trigger();
                    break;
                }
            menu->close();
        });
    }
};

TEST_F(PopupMenuTest, OnPopupRunsFirstThenTheChosenItemOnceAfterTheMenuClosed)
{
    TComponent owner(nullptr);
    TRecorder recorder;
    auto* popup = new TPopupMenu(&owner);
    popup->OnPopup = TNotifyEvent(MakeMethod<&TRecorder::Popped>(&recorder));
    auto* first = new TMenuItem(&owner);
    first->SetName("First");
    first->SetCaption("&First");
    first->SetShortCut(static_cast<TShortCut>('F' | scCtrl));
    first->SetOnClick(MakeMethod<&TRecorder::Clicked>(&recorder));
    auto* hidden = new TMenuItem(&owner);
    hidden->SetCaption("Hidden");
    hidden->SetVisible(false);
    popup->Items()->Add({hidden, first});

    bool sawMenu = false;
    // The entry's text includes the short cut after a tab, so the match also proves that it is
    // displayed.
    ChooseWhenOpen("&First\tCtrl+F", &sawMenu);
    popup->Popup(20, 30);
    EXPECT_TRUE(sawMenu);
    // Checked after Popup has returned: the click has been delivered by then, once, and after
    // OnPopup.
    EXPECT_EQ(recorder.Log, (std::vector<std::string>{"popup", "click:First"}));
    EXPECT_EQ(popup->PopupPoint(), Point(20, 30));

    // Closed without a choice: only OnPopup.
    sawMenu = false;
    ChooseWhenOpen("", &sawMenu);
    popup->Popup(0, 0);
    EXPECT_TRUE(sawMenu);
    // Two entries from the first round plus one "popup" make three; a stray click would make four.
    EXPECT_EQ(recorder.Log.size(), 3u);
    EXPECT_EQ(recorder.Log.back(), "popup");
}

TEST_F(PopupMenuTest, ASubMenuItemIsChosenThroughItsSubMenu)
{
    TComponent owner(nullptr);
    TRecorder recorder;
    auto* popup = new TPopupMenu(&owner);
    auto* worlds = new TMenuItem(&owner);
    worlds->SetCaption("Worlds");
    auto* third = new TMenuItem(&owner);
    third->SetName("World3");
    third->SetCaption("World 3");
    third->SetOnClick(MakeMethod<&TRecorder::Clicked>(&recorder));
    auto* line = new TMenuItem(&owner);
    line->SetCaption("-");
    popup->Items()->Add({worlds, line});
    worlds->Add(third);
    // Stays -1 if the timer finds no open menu, which sets that case apart from an empty menu.
    int entries = -1;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        entries = static_cast<int>(menu->actions().size());
        QMenu* sub = menu->actions().value(0)->menu();
        // Triggers the nested entry directly, without opening the sub-menu on screen; its click
        // must still come back through the outer Popup call.
        if (sub != nullptr && !sub->actions().isEmpty())
            sub->actions().value(0)->trigger();
        menu->close();
    });
    popup->Popup(5, 5);
    // World 3 is not counted here, as it belongs to the sub-menu's own entries.
    EXPECT_EQ(entries, 2); // the sub-menu and the separator
    EXPECT_EQ(recorder.Log, std::vector<std::string>{"click:World3"});
}

} // namespace
} // namespace vx
