// The kernel log window: while it is open it is the one listener of the kernel-message channel and shows every
// message as a line (information, errors, fired time events, each kind switchable), and saves the log as a text
// file. TVelmaraxKernelDebugger docks it into the main window.
#pragma once

#include "forms/ActnList.h"
#include "forms/ComCtrls.h"
#include "forms/FormsDialogs.h"
#include "forms/Menus.h"
#include "ide/shell/FCommonProgramVars.h"

#include <cstdint>
#include <string>

namespace vx {

class TCommonKernelDebugger : public TCommonIDEForm {
    VX_CLASS(TCommonKernelDebugger, TCommonIDEForm)
public:
    explicit TCommonKernelDebugger(TComponent* owner);
    // A window freed while it listens (the program ending with it open) leaves no hook behind.
    ~TCommonKernelDebugger() override;

    // Shows the window, starts a fresh log and takes the kernel-message channel.
    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index) override;
    void SaveFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec) override;
    void LoadFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec) override;
    virtual void SetDocking(bool Flag);
    bool IsDockingForm() const { return docking_; }

    // One message as a line; nothing while the window is hidden or its kind is switched off. Sender may be any
    // object: a component shows its name ("IDE" when it has none), anything else its class name.
    void AddKernelMessage(TObject* Sender, const std::string& Text, int32_t Kind);
    // The log cleared and started with the header.
    void ClearLog();
    // Hands the lines added since the last hand-over to the text control, which lays them out once. The lines
    // are in Memo1's lines as they are added; the hand-over happens by itself on the main loop's next pass.
    void FlushLog();
    // "  Set Debugger Switches to [ TimeEvents=…,  Informations=…,  Errors=… ]".
    std::string SwitchesLine() const;

    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void ActionCloseExecute(TObject* Sender);
    void ActionClearAllExecute(TObject* Sender);
    void ActionSaveExecute(TObject* Sender);
    void ActionShowTimeEventsExecute(TObject* Sender);
    void ActionShowInformationsExecute(TObject* Sender);
    void ActionShowErrorsExecute(TObject* Sender);
    void ActionDockingExecute(TObject* Sender);

    // Shown kinds: 0 information, 1 error, 2 time event; any other kind always.
    bool ShowInformations = true;
    bool ShowErrors = true;
    bool ShowTimeEvents = true;
    // The number in the next proposed file name; it grows with each confirmed save.
    int32_t SaveCounter = 1;

    TMemo* Memo1 = nullptr;
    TToolBar* ToolBar1 = nullptr;
    TActionList* ActionList1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;
    TAction* ActionClose = nullptr;
    TAction* ActionClearAll = nullptr;
    TAction* ActionSave = nullptr;
    TAction* ActionShowTimeEvents = nullptr;
    TAction* ActionShowInformations = nullptr;
    TAction* ActionShowErrors = nullptr;
    TAction* ActionDocking = nullptr;

protected:
    bool docking_ = false;

private:
    // One line at the end of the log, with the others of this main-loop pass.
    void AddLine(const std::string& line);
    void KernelMessage(TComponent* Sender, const std::string& Text, int32_t Kind);
    void ReleaseKernelHook();
    void ToggleSwitch(bool& value, TAction* action);

    // Lines are being gathered for the next hand-over, which is posted.
    bool gathering_ = false;
};

class TVelmaraxKernelDebugger : public TCommonKernelDebugger {
    VX_CLASS(TVelmaraxKernelDebugger, TCommonKernelDebugger)
public:
    explicit TVelmaraxKernelDebugger(TComponent* owner) : TCommonKernelDebugger(owner) {}
    // Docks the window into the main window's site 3 (below the scene) or floats it.
    void SetDocking(bool Flag) override;
};

} // namespace vx
