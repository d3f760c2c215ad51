/*
 * Shows kernel messages as lines in a read-only memo inside a stay-on-top tool window. Execute
 * shows the window, starts a new log and places the window's handler in the global
 * vOnKernelMessage; closing or destroying the window takes it out again. Each message passes the
 * visibility test and the three kind switches, is given a time and sender, and is appended in a
 * batch that the main loop ends later. The switches and the docking state are kept in the INI
 * section named by the form's record. Docking does nothing in the base class and goes through the
 * IDE main window in the derived one.
 */
#include "ide/shell/FVelmaraxKernelDebugger.h"

#include "ide/shell/FVelmaraxSceneWindow.h"
#include "kernel/KernelMessages.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SuperMemINI.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"

#include <initializer_list>

namespace vx {

namespace {

const char* BoolText(bool value)
{
    return value ? "True" : "False";
}

} // namespace

TCommonKernelDebugger::TCommonKernelDebugger(TComponent* owner) : TCommonIDEForm(owner)
{
    SetIDEFormType(CFTTool);
    SetName("VelmaraxKernelDebugger");
    SetCaption("Kernel Debugger");
    SetFormStyle(fsStayOnTop);
    SetBorderStyle(bsSizeToolWin);
    SetBounds(Left(), Top(), 600, 300);

    ActionList1 = new TActionList(this);
    ActionList1->SetName("ActionList1");
    auto action = [this](const char* name, const char* caption, const TNotifyEvent& run) {
        auto* a = new TAction(this);
        a->SetName(name);
        a->SetCaption(caption);
        a->SetActionList(ActionList1);
        a->SetOnExecute(run);
        return a;
    };
    ActionClose =
        action("ActionClose", "Close Kernel Debuger", MakeMethod<&TCommonKernelDebugger::ActionCloseExecute>(this));
    ActionClearAll =
        action("ActionClearAll", "Clear All", MakeMethod<&TCommonKernelDebugger::ActionClearAllExecute>(this));
    ActionSave = action("ActionSave", "Save to text file", MakeMethod<&TCommonKernelDebugger::ActionSaveExecute>(this));
    ActionShowTimeEvents = action("ActionShowTimeEvents", "Show TimeEvents ?",
                                  MakeMethod<&TCommonKernelDebugger::ActionShowTimeEventsExecute>(this));
    ActionShowInformations = action("ActionShowInformations", "Show Informations ?",
                                    MakeMethod<&TCommonKernelDebugger::ActionShowInformationsExecute>(this));
    ActionShowErrors =
        action("ActionShowErrors", "Show Errors ?", MakeMethod<&TCommonKernelDebugger::ActionShowErrorsExecute>(this));
    ActionDocking = action("ActionDocking", "Dock/Undock Kernel Debuger ",
                           MakeMethod<&TCommonKernelDebugger::ActionDockingExecute>(this));
    // One list fills both the popup menu and the toolbar, so the two offer the same commands in
    // the same order.
    const std::initializer_list<TAction*> all = {ActionClose,          ActionClearAll,         ActionSave,
                                                 ActionShowTimeEvents, ActionShowInformations, ActionShowErrors,
                                                 ActionDocking};
    // Initial check marks only; LoadFormSettings sets them again from the stored switches.
    for (TAction* a : {ActionShowTimeEvents, ActionShowInformations, ActionShowErrors})
        a->SetChecked(true);

    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->SetName("PopupMenu1");
    for (TAction* a : all) {
        auto* item = new TMenuItem(this);
        item->SetAction(a);
        PopupMenu1->Items()->Add(item);
    }
    ToolBar1 = new TToolBar(this);
    ToolBar1->SetName("ToolBar1");
    ToolBar1->SetParent(this);
    ToolBar1->SetAlign(alTop);
    for (TAction* a : all) {
        auto* button = new TToolButton(this);
        button->SetParent(ToolBar1);
        button->SetAction(a);
    }

    Memo1 = new TMemo(this);
    Memo1->SetName("Memo1");
    Memo1->SetParent(this);
    Memo1->SetAlign(alClient);
    Memo1->SetReadOnly(true);
    Memo1->SetScrollBars(ssBoth);
    Memo1->SetPopupMenu(PopupMenu1);

    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->SetName("SaveDialog1");
    SaveDialog1->SetFilter("Text File|*.txt");

    OnShow = MakeMethod<&TCommonKernelDebugger::FormShow>(this);
    SetOnClose(MakeMethod<&TCommonKernelDebugger::FormClose>(this));
}

TCommonKernelDebugger::~TCommonKernelDebugger()
{
    // Without this the global event would keep a pointer to a destroyed window, and the next
    // kernel message would call into it.
    ReleaseKernelHook();
}

void TCommonKernelDebugger::ReleaseKernelHook()
{
    // The event is cleared only if it still points to this window, so a handler that another
    // object has installed since then survives.
    if (vOnKernelMessage.Data == this)
        vOnKernelMessage = TKernelMessageEvent();
}

int32_t TCommonKernelDebugger::Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index)
{
    TCommonIDEForm::Execute(obj, owner, propName, index);
    // The window has to be visible before the hook is set, because AddKernelMessage drops messages
    // while it is hidden. Running Execute again on an open window starts the log afresh.
    if (!Visible())
        Show();
    ClearLog();
    vOnKernelMessage = MakeMethod<&TCommonKernelDebugger::KernelMessage>(this);
    return 0;
}

void TCommonKernelDebugger::KernelMessage(TComponent* Sender, const std::string& Text, int32_t Kind)
{
    AddKernelMessage(Sender, Text, Kind);
}

void TCommonKernelDebugger::AddKernelMessage(TObject* Sender, const std::string& Text, int32_t Kind)
{
    if (!Visible())
        return;
    // Kind 0 is information, 1 an error and 2 a time event. Any other kind, such as 3, has no
    // switch and is shown.
    if ((Kind == 0 && !ShowInformations) || (Kind == 1 && !ShowErrors) || (Kind == 2 && !ShowTimeEvents))
        return;
    // An empty text becomes a blank separator line without time or sender.
    if (Text.empty()) {
        AddLine("");
        return;
    }
    std::string line;
    const std::string time = TimeToStr(Now());
    std::string name;
    if (Sender != nullptr) {
        auto* component = dynamic_cast<TComponent*>(Sender);
        // A component is shown by its name and other objects by their class name; an empty result
        // becomes "IDE".
        name = component != nullptr ? component->Name() : Sender->ClassName();
        if (name.empty())
            name = "IDE";
    }
    // 16 covers the fixed parts, which come to at most 14 characters: "Error " 6, "[" 1, "] " 2,
    // the space 1 and " -> " 4.
    line.reserve(16 + time.size() + name.size() + Text.size());
    if (Kind == 1)
        line += "Error ";
    line += '[';
    line += time;
    line += "] ";
    // An error "Oops" from a component named Main at 10:15:00 reads "Error [10:15:00]  Main ->
    // Oops", with two spaces before the name. Without a sender the text follows the bracket and
    // one space.
    if (Sender != nullptr) {
        line += ' ';
        line += name;
        line += " -> ";
    }
    line += Text;
    AddLine(line);
}

void TCommonKernelDebugger::AddLine(const std::string& line)
{
    // The first line of a batch opens the append and posts a single FlushLog; lines that arrive
    // before it runs are simply added. A burst of messages thus costs one BeginAppend and
    // EndAppend pair.
    if (!gathering_) {
        gathering_ = true;
        Memo1->BeginAppend();
        MainLoop().Post([this] { FlushLog(); }, this);
    }
    Memo1->Lines()->Add(line);
}

void TCommonKernelDebugger::FlushLog()
{
    // ActionSaveExecute may have flushed already, so a posted call can find nothing to do. The
    // flag keeps each EndAppend matched to one BeginAppend.
    if (!gathering_)
        return;
    gathering_ = false;
    Memo1->EndAppend();
}

std::string TCommonKernelDebugger::SwitchesLine() const
{
    return std::string("  Set Debugger Switches to [ TimeEvents=") + BoolText(ShowTimeEvents) +
           ",  Informations=" + BoolText(ShowInformations) + ",  Errors=" + BoolText(ShowErrors) + " ]";
}

void TCommonKernelDebugger::ClearLog()
{
    TStrings* lines = Memo1->Lines();
    lines->BeginUpdate();
    lines->Clear();
    std::string name;
    std::string version;
    if (TProgramSettings* settings = GetProgramSettings()) {
        name = settings->ProgramName;
        version = settings->ProgramVersion;
    }
    // Without program settings both parts are empty and the line is just " ver ".
    lines->Add(name + " ver " + version);
    lines->Add(std::string(90, '-'));
    // The time is read once, so date and time on the line below cannot fall on different sides of
    // midnight.
    const TDateTime now = Now();
    lines->Add(DateToStr(now) + " : " + TimeToStr(now) + " : Kernel Debugger Agency Started....");
    lines->Add(SwitchesLine());
    lines->Add("");
    lines->EndUpdate();
}

// Leaves docking_ untouched, so the base window keeps its docking state whatever is requested.
void TCommonKernelDebugger::SetDocking(bool) {}

void TCommonKernelDebugger::FormShow(TObject*)
{
    // The toolbar is hidden while docked; the popup menu still offers the same commands.
    ToolBar1->SetVisible(!docking_);
    ActionDocking->SetChecked(docking_);
}

void TCommonKernelDebugger::FormClose(TObject*, TCloseAction&)
{
    // A closed window receives no more messages until Execute installs the handler again.
    ReleaseKernelHook();
}

void TCommonKernelDebugger::SaveFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec)
{
    TCommonIDEForm::SaveFormSettings(ini, rec);
    if (ini == nullptr || rec == nullptr)
        return;
    ini->WriteBool(rec->Name, "MsgTimeEvent", ShowTimeEvents);
    ini->WriteBool(rec->Name, "MsgInfo", ShowInformations);
    ini->WriteBool(rec->Name, "MsgError", ShowErrors);
    ini->WriteBool(rec->Name, "IsDockingForm", docking_);
}

void TCommonKernelDebugger::LoadFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec)
{
    TCommonIDEForm::LoadFormSettings(ini, rec);
    if (ini == nullptr || rec == nullptr)
        return;
    // The current value serves as the default, so a key absent from the INI leaves its switch as
    // it is.
    ShowTimeEvents = ini->ReadBool(rec->Name, "MsgTimeEvent", ShowTimeEvents);
    ShowInformations = ini->ReadBool(rec->Name, "MsgInfo", ShowInformations);
    ShowErrors = ini->ReadBool(rec->Name, "MsgError", ShowErrors);
    // Goes through the virtual method instead of setting docking_, so that the derived class
    // really docks the window.
    SetDocking(ini->ReadBool(rec->Name, "IsDockingForm", docking_));
    ActionShowTimeEvents->SetChecked(ShowTimeEvents);
    ActionShowInformations->SetChecked(ShowInformations);
    ActionShowErrors->SetChecked(ShowErrors);
}

void TCommonKernelDebugger::ActionCloseExecute(TObject*)
{
    Close();
}

void TCommonKernelDebugger::ActionClearAllExecute(TObject*)
{
    ClearLog();
}

void TCommonKernelDebugger::ActionSaveExecute(TObject*)
{
    SaveDialog1->SetDefaultExt("txt");
    // The counter rises only after a completed save, so a cancelled or failed one proposes the
    // same number again.
    SaveDialog1->SetFileName("KernelLog_" + IntToStr(SaveCounter) + ".txt");
    // The program folder is only a first suggestion; a directory already set in the dialog is
    // kept.
    if (SaveDialog1->InitialDir().empty())
        if (TProgramSettings* settings = GetProgramSettings())
            SaveDialog1->SetInitialDir(settings->ProgramFolder);
    try {
        if (SaveDialog1->Execute()) {
            // Ends the open batch so that the memo is out of append mode before its lines are
            // written.
            FlushLog();
            Memo1->Lines()->SaveToFile(SaveDialog1->FileName());
            ++SaveCounter;
        }
    } catch (...) {
        // The extension is reset on failure as well as on success, so it is set only while this
        // command runs.
        SaveDialog1->SetDefaultExt("");
        throw;
    }
    SaveDialog1->SetDefaultExt("");
}

void TCommonKernelDebugger::ToggleSwitch(bool& value, TAction* action)
{
    // The argument is a reference to the switch itself, so it must change before SwitchesLine
    // reads it. The line goes directly to AddLine and is logged even when all three switches are
    // off.
    value = !value;
    AddLine(SwitchesLine());
    action->SetChecked(value);
}

void TCommonKernelDebugger::ActionShowTimeEventsExecute(TObject*)
{
    ToggleSwitch(ShowTimeEvents, ActionShowTimeEvents);
}

void TCommonKernelDebugger::ActionShowInformationsExecute(TObject*)
{
    ToggleSwitch(ShowInformations, ActionShowInformations);
}

void TCommonKernelDebugger::ActionShowErrorsExecute(TObject*)
{
    ToggleSwitch(ShowErrors, ActionShowErrors);
}

void TCommonKernelDebugger::ActionDockingExecute(TObject*)
{
    SetDocking(!docking_);
    // Reads docking_ back instead of assuming the change took place, since the base SetDocking
    // ignores the request.
    ActionDocking->SetChecked(docking_);
}

void TVelmaraxKernelDebugger::SetDocking(bool Flag)
{
    // The state is recorded even when there is no main window to dock into, so FormShow and
    // SaveFormSettings see the requested value.
    docking_ = Flag;
    ActionDocking->SetChecked(Flag);
    if (IIDEMainWindow* main = IDEMainWindow())
        main->DockForm(this, 3, Flag);
}

} // namespace vx
