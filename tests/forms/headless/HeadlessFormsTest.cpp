// Forms driven without a toolkit: this executable links the control model alone (no Qt library comes in), so every
// control gets the headless widget set's backend. State, events, the close protocol, modal loops and streams must
// all work from the model.
#include "forms/ActnList.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/FileCtrl.h"
#include "forms/Forms.h"
#include "forms/FormsDialogs.h"
#include "forms/Menus.h"
#include "forms/StdCtrls.h"
#include "forms/WidgetSet.h"
#include "forms/WinApi.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/MainLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Records what the handlers heard, in order.
class TLog : public TObject {
public:
    std::vector<std::string> Lines;
    bool AllowClose = true;
    TCloseAction Action = caHide;

    void Changed(TObject* sender) { Lines.push_back("change:" + static_cast<TComponent*>(sender)->Name()); }
    void Clicked(TObject* sender) { Lines.push_back("click:" + static_cast<TComponent*>(sender)->Name()); }
    void Executed(TObject* sender) { Lines.push_back("execute:" + static_cast<TComponent*>(sender)->Name()); }
    void Entered(TObject* sender) { Lines.push_back("enter:" + static_cast<TComponent*>(sender)->Name()); }
    void Pressed(TObject*, char& key) { Lines.push_back(std::string("press:") + key); }
    void Popped(TObject*) { Lines.push_back("popup"); }
    void Closed(TObject*) { Lines.push_back("closed"); }
    // A refused close starts Retry, when there is one.
    TTimer* Retry = nullptr;
    void Query(TObject*, bool& canClose)
    {
        Lines.push_back("query");
        canClose = AllowClose;
        if (!canClose && Retry != nullptr)
            Retry->SetEnabled(true);
    }
    void Close(TObject*, TCloseAction& action)
    {
        Lines.push_back("close");
        action = Action;
    }
    // A timer's tick allows closing and presses Esc in the form, once; it notes whether the form still showed
    // without a result.
    TForm* EscTarget = nullptr;
    void EscTick(TObject* sender)
    {
        static_cast<TTimer*>(sender)->SetEnabled(false);
        Lines.push_back(EscTarget->Visible() && EscTarget->ModalResult() == mrNone ? "open" : "closed?");
        AllowClose = true;
        EscTarget->Perform(WM_KEYDOWN, VK_ESCAPE, 0);
    }
};

// A form with an edit, a memo, an action list, a main menu and a default button, as a program builds it.
struct TSceneForm {
    explicit TSceneForm(TLog& log)
    {
        form = new TForm(nullptr);
        form->SetName("SceneForm");
        form->SetCaption("Scene");
        form->SetBounds(10, 20, 400, 300);
        edit = new TRichEdit(form);
        edit->SetName("Edit1");
        edit->SetParent(form);
        edit->SetBounds(8, 8, 200, 24);
        edit->OnChange = MakeMethod<&TLog::Changed>(&log);
        memo = new TMemo(form);
        memo->SetName("Memo1");
        memo->SetParent(form);
        memo->SetBounds(8, 40, 200, 100);
        memo->OnChange = MakeMethod<&TLog::Changed>(&log);
        memo->OnEnter = MakeMethod<&TLog::Entered>(&log);
        memo->OnKeyPress = MakeMethod<&TLog::Pressed>(&log);
        actions = new TActionList(form);
        actions->SetName("Actions");
        save = new TAction(form);
        save->SetName("ActionSave");
        save->SetActionList(actions);
        save->SetCaption("&Save");
        save->SetShortCut(ShortCut('S', false, true, false));
        save->SetOnExecute(MakeMethod<&TLog::Executed>(&log));
        menu = new TMainMenu(form);
        menu->SetName("MainMenu1");
        auto* file = NewSubMenu("&File", 0, "File1",
                                {NewItem("&Reload", ShortCut(static_cast<uint16_t>(VK_F1 + 4), false, false, false),
                                         false, true, MakeMethod<&TLog::Clicked>(&log), 0, "Reload1"),
                                 NewLine()});
        menu->Items()->Add(file);
        form->SetMenu(menu);
        ok = new TButton(form);
        ok->SetName("ButtonOK");
        ok->SetParent(form);
        ok->SetCaption("OK");
        ok->SetDefault(true);
        ok->OnClick = MakeMethod<&TLog::Clicked>(&log);
    }
    ~TSceneForm() { delete form; }
    TForm* form;
    TRichEdit* edit;
    TMemo* memo;
    TActionList* actions;
    TAction* save;
    TMainMenu* menu;
    TButton* ok;
};

class HeadlessFormsTest : public ::testing::Test {
protected:
    // Whether a case runs before or after it, nothing changes: no widget set is registered to start.
    HeadlessFormsTest() { Application()->Initialize(); }
    ~HeadlessFormsTest() override { ClearKeyStates(); }

    static void KeyDown(TWinControl* control, uint16_t vk, bool ctrl = false)
    {
        SetKeyState(VK_CONTROL, ctrl);
        control->Perform(WM_KEYDOWN, vk, 0);
        SetKeyState(VK_CONTROL, false);
    }
    TLog log;
};

TEST_F(HeadlessFormsTest, TheHeadlessWidgetSetStaysActiveAndWindowsAreIdsOnly)
{
    EXPECT_EQ(RegisteredWidgetSet(), nullptr);
    EXPECT_FALSE(WidgetSetStarted());
    EXPECT_EQ(WidgetSet().Name(), "headless");
    EXPECT_TRUE(Application()->Initialized());
    EXPECT_EQ(Application()->Loop(), nullptr);
    EXPECT_EQ(Screen()->Width(), 1024);
    EXPECT_EQ(Screen()->Height(), 768);

    TSceneForm scene(log);
    EXPECT_FALSE(scene.form->HandleAllocated());
    scene.form->Show();
    ASSERT_TRUE(scene.form->HandleAllocated());
    EXPECT_TRUE(scene.memo->HandleAllocated());
    EXPECT_EQ(scene.form->Widget(), nullptr);
    EXPECT_EQ(scene.memo->Widget(), nullptr);
    EXPECT_EQ(&WidgetBackendOf(TMemo::StaticClass()), &HeadlessBackend());
    EXPECT_EQ(FindWindow("TForm", "Scene"), scene.form->Handle());
    EXPECT_TRUE(IsWindowVisible(scene.form->Handle()));
    // No menu bar without a toolkit: the client area is the whole form.
    EXPECT_EQ(scene.form->ClientRect(), (TRect{0, 0, 400, 300}));
    const HDC dc = GetDC(scene.form->Handle());
    EXPECT_EQ(WindowFromDC(dc), scene.form->Handle());
    EXPECT_EQ(ReleaseDC(scene.form->Handle(), dc), 1);

    // Dialogs and menus are never shown: Execute says no at once, a popup only runs OnPopup.
    TOpenDialog open(nullptr);
    EXPECT_FALSE(open.Execute());
    std::string folder = "/tmp";
    EXPECT_FALSE(SelectDirectory("Folder", "/", folder));
    EXPECT_EQ(folder, "/tmp");
    TPopupMenu popup(nullptr);
    popup.OnPopup = MakeMethod<&TLog::Popped>(&log);
    popup.OnClose = MakeMethod<&TLog::Closed>(&log);
    popup.Popup(5, 6);
    EXPECT_EQ(log.Lines, std::vector<std::string>{"popup"});
    EXPECT_EQ(popup.PopupPoint(), (TPoint{5, 6}));
    // The mouse is where the last mouse message was.
    scene.memo->Perform(WM_MOUSEMOVE, 0, MakeLParam(3, 4));
    EXPECT_EQ(Mouse()->CursorPos(), scene.memo->ClientToScreen(TPoint{3, 4}));
}

TEST_F(HeadlessFormsTest, ControlsKeepTheirStateAndRaiseTheirEventsFromMessages)
{
    TSceneForm scene(log);
    scene.form->Show();

    scene.memo->Lines()->Add("first");
    scene.edit->SetText("name");
    EXPECT_EQ(scene.edit->Text(), "name");
    scene.memo->SetReadOnly(true);
    EXPECT_TRUE(scene.memo->ReadOnly());
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"change:Memo1", "change:Edit1"}));
    log.Lines.clear();

    // Focus and keys: the memo takes them; the action's and the menu item's short cuts run once, before the key
    // goes anywhere else; Enter nobody took clicks the default button.
    scene.memo->SetFocus();
    EXPECT_TRUE(scene.memo->Focused());
    EXPECT_EQ(Screen()->ActiveCustomForm(), scene.form);
    scene.memo->Perform(WM_CHAR, 'x', 0);
    KeyDown(scene.memo, 'S', true);
    KeyDown(scene.memo, static_cast<uint16_t>(VK_F1 + 4));
    KeyDown(scene.memo, VK_RETURN);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"enter:Memo1", "press:x", "execute:ActionSave", "click:Reload1",
                                                   "click:ButtonOK"}));
    // Tab moves the focus along the tab order, round to the start.
    EXPECT_TRUE(scene.form->SelectNext(false));
    EXPECT_TRUE(scene.ok->Focused());
    EXPECT_TRUE(scene.form->SelectNext(false));
    EXPECT_TRUE(scene.edit->Focused());

    // Aligning and anchoring happen in the model.
    scene.edit->SetAlign(alTop);
    EXPECT_EQ(scene.edit->BoundsRect(), (TRect{0, 0, 400, 24}));
    scene.form->SetWidth(500);
    EXPECT_EQ(scene.edit->Width(), 500);

    // A menu item's click and a hidden form lose nothing of their state.
    scene.menu->Items()->Items(0)->Items(0)->Click();
    EXPECT_EQ(log.Lines.back(), "click:Reload1");
    scene.form->Hide();
    EXPECT_FALSE(scene.memo->Showing());
    EXPECT_EQ(scene.memo->Text(), "first");
}

TEST_F(HeadlessFormsTest, CloseAsksCloseQueryThenOnCloseWhoseActionDecides)
{
    TSceneForm scene(log);
    scene.form->SetOnCloseQuery(MakeMethod<&TLog::Query>(&log));
    scene.form->SetOnClose(MakeMethod<&TLog::Close>(&log));
    scene.form->Show();

    log.AllowClose = false;
    scene.form->Perform(WM_CLOSE, 0, 0);
    EXPECT_TRUE(scene.form->Visible());
    log.AllowClose = true;
    log.Action = caNone;
    scene.form->Close();
    EXPECT_TRUE(scene.form->Visible());
    log.Action = caHide;
    scene.form->Close();
    EXPECT_FALSE(scene.form->Visible());
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"query", "query", "close", "query", "close"}));

    // caFree releases the form from the main loop, once the calls queued before have run.
    auto* freed = new TForm(nullptr);
    TComponent watcher(nullptr);
    freed->SetOnClose(MakeMethod<&TLog::Close>(&log));
    log.Action = caFree;
    freed->Show();
    const HWND handle = freed->Handle();
    freed->Close();
    EXPECT_TRUE(IsWindow(handle));
    Application()->ProcessMessages();
    EXPECT_FALSE(IsWindow(handle));
}

TEST_F(HeadlessFormsTest, AModalDialogServesTheLoopUntilItsModalResultClosesIt)
{
    TSceneForm scene(log);
    TForm dialog(nullptr);
    dialog.SetName("Dialog");
    auto* yes = new TButton(&dialog);
    yes->SetName("ButtonYes");
    yes->SetParent(&dialog);
    yes->SetModalResult(mrYes);
    dialog.SetOnCloseQuery(MakeMethod<&TLog::Query>(&log));
    scene.form->Show();

    // A button with a ModalResult ends it, from a call the loop serves.
    int level = -1;
    MainLoop().Post([&] {
        level = Application()->ModalLevel();
        EXPECT_TRUE(dialog.FormState().Contains(fsModal));
        yes->Click();
    });
    EXPECT_EQ(dialog.ShowModal(), mrYes);
    EXPECT_EQ(level, 1);
    EXPECT_FALSE(dialog.Visible());
    EXPECT_FALSE(dialog.FormState().Contains(fsModal));
    EXPECT_EQ(Application()->ModalLevel(), 0);

    // A refused close keeps it open with no result; Esc nobody took gives mrCancel, here from a timer that the
    // refusal starts: the loop serves due timers before posted calls, so one started earlier could tick first.
    log.Lines.clear();
    log.AllowClose = false;
    MainLoop().Post([&] { dialog.SetModalResult(mrOk); });
    TTimer timer(nullptr);
    timer.SetEnabled(false);
    timer.SetInterval(5);
    log.EscTarget = &dialog;
    log.Retry = &timer;
    timer.SetOnTimer(MakeMethod<&TLog::EscTick>(&log));
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"query", "open", "query"}));
    // A visible form cannot be made modal.
    dialog.Show();
    EXPECT_THROW(dialog.ShowModal(), EInvalidOperation);
}

TEST_F(HeadlessFormsTest, AFormStreamsAndReadsBackWithItsControlsMenuAndActions)
{
    TMemoryStream stream;
    {
        TSceneForm scene(log);
        scene.memo->Lines()->Add("Größe");
        scene.memo->Lines()->Add("second");
        scene.memo->SetScrollBars(ssVertical);
        scene.edit->SetText("edit text");
        scene.form->Show();
        WriteComponentToStream(stream, scene.form);
    }
    stream.SetPosition(0);
    TForm copy(nullptr);
    ReadComponentFromStream(stream, &copy);
    auto* memo = dynamic_cast<TMemo*>(copy.FindComponent("Memo1"));
    auto* edit = dynamic_cast<TRichEdit*>(copy.FindComponent("Edit1"));
    auto* save = dynamic_cast<TAction*>(copy.FindComponent("ActionSave"));
    auto* actions = dynamic_cast<TActionList*>(copy.FindComponent("Actions"));
    auto* menu = dynamic_cast<TMainMenu*>(copy.FindComponent("MainMenu1"));
    auto* ok = dynamic_cast<TButton*>(copy.FindComponent("ButtonOK"));
    ASSERT_TRUE(memo && edit && save && actions && menu && ok);
    EXPECT_EQ(copy.Caption(), "Scene");
    EXPECT_EQ(copy.BoundsRect(), (TRect{10, 20, 410, 320}));
    EXPECT_EQ(copy.MenuComponent(), menu);
    EXPECT_EQ(memo->Parent(), &copy);
    EXPECT_EQ(memo->Text(), "Größe\nsecond");
    EXPECT_EQ(memo->ScrollBars(), ssVertical);
    EXPECT_EQ(edit->Text(), "edit text");
    EXPECT_EQ(save->ActionList(), actions);
    EXPECT_EQ(save->ShortCut(), ShortCut('S', false, true, false));
    ASSERT_EQ(menu->Items()->Count(), 1);
    ASSERT_EQ(menu->Items()->Items(0)->Count(), 2);
    EXPECT_EQ(menu->Items()->Items(0)->Items(0)->Caption(), "&Reload");
    EXPECT_EQ(menu->Items()->Items(0)->Items(0)->ShortCut(),
              ShortCut(static_cast<uint16_t>(VK_F1 + 4), false, false, false));
    EXPECT_TRUE(menu->Items()->Items(0)->Items(1)->IsLine());
    EXPECT_TRUE(ok->Default());
    // The copy works as the original did.
    copy.Show();
    TLog copyLog;
    save->SetOnExecute(MakeMethod<&TLog::Executed>(&copyLog));
    KeyDown(memo, 'S', true);
    EXPECT_EQ(copyLog.Lines, std::vector<std::string>{"execute:ActionSave"});
}

// Hears the components it is linked to go, by name.
class TTeardownWitness : public TComponent {
    VX_CLASS(TTeardownWitness, TComponent)
public:
    using TComponent::TComponent;
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == opRemove && component->Owner() != Owner())
            Heard.push_back(component->Name());
    }
    std::vector<std::string> Heard;
};

// Counts the times it is placed anew.
class TPlacedWitness : public TPanel {
    VX_CLASS(TPlacedWitness, TPanel)
public:
    using TPanel::TPanel;
    int* Placed = nullptr;

protected:
    void BoundsChanged() override
    {
        TPanel::BoundsChanged();
        if (Placed != nullptr)
            ++*Placed;
    }
};

// A designed form of 20,000 buttons, aligned on a panel, all with one pop-up menu and every other one with one
// action, those two kept by a module that outlives the form. Freeing the form frees each button and lets the panel
// go without placing what is left on it each time (the control filling the rest of the panel would move up with
// each button gone), finds each link to drop after a step or two of its list (a search from the far end of the
// menu's and the action's lists steps over hundreds of millions), and every link made hears its end.
TEST_F(HeadlessFormsTest, AFormOf20000LinkedAndAlignedControlsIsFreedQuicklyAndItsLinksHearIt)
{
    constexpr int cButtons = 20000;
    TComponent module(nullptr);
    auto* popup = new TPopupMenu(&module);
    auto* actions = new TActionList(&module);
    auto* action = new TAction(&module);
    action->SetActionList(actions);
    auto* witness = new TTeardownWitness(&module);

    auto* form = new TForm(nullptr);
    form->SetBounds(0, 0, 800, 600);
    auto* panel = new TPanel(form);
    panel->SetName("Panel");
    panel->SetParent(form);
    panel->SetAlign(alClient);
    panel->DisableAlign();
    auto* rest = new TPlacedWitness(form);
    rest->SetParent(panel);
    rest->SetAlign(alClient);
    std::vector<TButton*> buttons;
    buttons.reserve(cButtons);
    for (int i = 0; i < cButtons; ++i) {
        auto* button = new TButton(form);
        button->SetParent(panel);
        button->SetHeight(10);
        button->SetAlign(alTop);
        button->SetPopupMenu(popup);
        if (i % 2 != 0)
            button->SetAction(action);
        buttons.push_back(button);
    }
    panel->EnableAlign();
    buttons.front()->SetName("First");
    buttons.back()->SetName("Last");
    for (TComponent* linked : {static_cast<TComponent*>(panel), static_cast<TComponent*>(buttons.front()),
                               static_cast<TComponent*>(buttons.back())})
        witness->FreeNotification(linked);
    ASSERT_EQ(buttons.back()->Top(), (cButtons - 1) * 10);
    ASSERT_EQ(action->ClientCount(), cButtons / 2);

    ASSERT_EQ(rest->Top(), cButtons * 10);
    int placed = 0;
    rest->Placed = &placed;
    const uint64_t searchedBefore = ComponentLinkSearchSteps();
    delete form;
    EXPECT_EQ(placed, 0);
    // A few steps per link dropped: the menu's with every button, the action's with every other one.
    EXPECT_LE(ComponentLinkSearchSteps() - searchedBefore, uint64_t{5} * cButtons);
    // The owner frees what it made last first; the panel, made before the buttons, goes after them.
    EXPECT_EQ(witness->Heard, (std::vector<std::string>{"Last", "First", "Panel"}));
    EXPECT_EQ(action->ClientCount(), 0);
    // The module frees the menu and the action after this without reaching a freed button.
}

// What a widget reports of its text's edits becomes the lines it reaches; positions count UTF-16 code units.
TEST(HeadlessMemoTest, EditsOfTheWidgetsTextBecomeTheLinesTheyReach)
{
    using E = TCustomMemo::TTextEdit;
    struct TCase {
        const char* Name;
        std::vector<std::string> Before;
        std::vector<E> Edits;
        std::vector<std::string> After;
    };
    const TCase cases[] = {
        {"a key typed in a line", {"ab", "cd"}, {{1, 1, 0, "x"}}, {"ab", "cxd"}},
        {"a key after a character of two units",
         {"\xF0\x9D\x84\x9E"
          "b"},
         {{0, 2, 0, "x"}},
         {"\xF0\x9D\x84\x9E"
          "xb"}},
        {"backspace over an umlaut",
         {"Gr\xC3\xB6\xC3\x9F"
          "e"},
         {{0, 2, 1, ""}},
         {"Gr\xC3\x9F"
          "e"}},
        {"Enter splits a line", {"abcd"}, {{0, 2, 0, "\n"}}, {"ab", "cd"}},
        {"a removed line break joins two lines", {"ab", "cd", "ef"}, {{0, 2, 1, ""}}, {"abcd", "ef"}},
        {"a selection over three lines replaced", {"ab", "cd", "ef"}, {{0, 1, 6, "X\nY"}}, {"aX", "Yf"}},
        {"the first key in an empty memo, counting a final separator", {}, {{0, 0, 1, "a"}}, {"a"}},
        {"Enter at the end starts no line yet", {"ab"}, {{0, 2, 0, "\n"}}, {"ab"}},
        {"then the key on the new line", {"ab"}, {{0, 2, 0, "\n"}, {1, 0, 0, "c"}}, {"ab", "c"}},
        {"everything removed", {"ab", "c"}, {{0, 0, 4, ""}}, {}},
        {"pasted lines in the middle", {"a", "b"}, {{1, 0, 0, "x\ny\n"}}, {"a", "x", "y", "b"}},
    };
    for (const TCase& c : cases) {
        TMemo memo(nullptr);
        memo.SetName("Memo");
        for (const std::string& line : c.Before)
            memo.Lines()->Add(line);
        TLog log;
        memo.OnChange = MakeMethod<&TLog::Changed>(&log);
        memo.WidgetTextEdited(c.Edits);
        std::vector<std::string> after;
        for (int i = 0; i < memo.Lines()->Count(); ++i)
            after.push_back(memo.Lines()->Get(i));
        EXPECT_EQ(after, c.After) << c.Name;
        EXPECT_EQ(log.Lines, std::vector<std::string>{"change:Memo"}) << c.Name;
    }

    // A position outside the text is refused, the lines untouched.
    TMemo memo(nullptr);
    memo.Lines()->Add("ab");
    EXPECT_THROW(memo.WidgetTextEdited({E{2, 0, 0, "x"}}), EListError);
    EXPECT_THROW(memo.WidgetTextEdited({E{0, 3, 0, "x"}}), EListError);
    EXPECT_THROW(memo.WidgetTextEdited({E{-1, 0, 0, "x"}}), EListError);
    EXPECT_EQ(memo.Text(), "ab");
}

// Controls made on a button face store their colour only when another is chosen, and a control set to the window
// colour (the default of controls in general) keeps it through a save and a load.
TEST_F(HeadlessFormsTest, ControlsMadeOnAButtonFaceKeepTheWindowColourThroughASave)
{
    struct TCase {
        const char* name;
        std::function<TControl*()> make;
    };
    const TCase cases[] = {
        {"panel", [] { return new TPanel(nullptr); }},      {"splitter", [] { return new TSplitter(nullptr); }},
        {"form", [] { return new TForm(nullptr); }},        {"status bar", [] { return new TStatusBar(nullptr); }},
        {"tool bar", [] { return new TToolBar(nullptr); }}, {"control bar", [] { return new TControlBar(nullptr); }},
    };
    const auto asText = [](TComponent* component) {
        TMemoryStream binary;
        WriteComponentToStream(binary, component);
        binary.SetPosition(0);
        TMemoryStream text;
        ObjectBinaryToText(binary, text);
        return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TControl> fresh(c.make());
        EXPECT_EQ(fresh->Color(), clBtnFace);
        EXPECT_EQ(asText(fresh.get()).find("Color ="), std::string::npos);
        std::unique_ptr<TControl> windowColoured(c.make());
        windowColoured->SetColor(clWindow);
        EXPECT_NE(asText(windowColoured.get()).find("Color = clWindow"), std::string::npos);
        TMemoryStream stream;
        WriteComponentToStream(stream, windowColoured.get());
        stream.SetPosition(0);
        std::unique_ptr<TControl> copy(c.make());
        ReadComponentFromStream(stream, copy.get());
        EXPECT_EQ(copy->Color(), clWindow);
    }
}

} // namespace
} // namespace vx
