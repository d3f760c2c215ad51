// The IDE's main window: a strip of menus and tool bars above the other IDE windows. When first shown it makes the
// project and the IDE engine, connects the world kernel's hooks to the IDE and reopens what was open; it opens,
// saves and closes projects, dispatches files by kind (command line and drops on the scene window), and docks the
// scene window, the project explorer, the tools dialog and the kernel log window into itself.
#pragma once

#include "forms/ActnList.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/Menus.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/FVelmaraxSceneWindow.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx {

class TGLBaseSceneObject;
class TIDEEngine;
class TProgramSettings;
class TWorld;

// What the time-events editor hears of its engine's changes.
class ITimeEventsEditor {
public:
    virtual ~ITimeEventsEditor() = default;
    virtual void TimeEventsEngineChange(TComponent* Sender, int32_t Code) = 0;
};

// An action whose effect is a routine of the window that made it.
class TIDEAction : public TAction {
    VX_CLASS(TIDEAction, TAction)
public:
    explicit TIDEAction(TComponent* AOwner);
    std::function<void(TObject*)> Run;

private:
    void RunExecute(TObject* Sender);
};

// The window shown while the IDE starts.
class TStartUpDialog : public TForm {
    VX_CLASS(TStartUpDialog, TForm)
public:
    explicit TStartUpDialog(TComponent* AOwner);
};

class TVelmaraxMainWin : public TCommonIDEForm, public IIDEMainWindow {
    VX_CLASS(TVelmaraxMainWin, TCommonIDEForm)
public:
    explicit TVelmaraxMainWin(TComponent* AOwner);
    ~TVelmaraxMainWin() override;

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void FormDestroy(TObject* Sender);

    void OpenProject(const std::string& FileName, int32_t RunOption);
    void SaveProject(const std::string& FileName);
    bool OpenFileByKind(const std::string& FileName, bool AskUnknown) override;
    bool OpenCommandLineFile();
    // True when the caller may go on (kind 0 closing the IDE, 1 before another action).
    bool AskSaveProject(int32_t Kind);
    void UpdateCaption();
    void ResetForNewWorld();
    void SetKernelHooks();
    void DockForm(TCommonIDEForm* Form, int32_t Site, bool Dock) override;
    void HideDockSplitter(TCommonIDEForm* Form, int32_t Site);
    void ToolChanged() {}
    TBasicAction* EngineAction(int32_t tag) override;

    void LoadFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec) override;

    // ---- Hook handlers ----
    void MsgOnProjectChange(TObject* Sender);
    void MsgOnSceneChange(TObject* Sender);
    void MsgOnBeforeDeleteObject(TObject* Sender, TComponent* Comp);
    void MsgOnWorldBeforeChange(TObject* Sender);
    void MsgOnWorldAfterChange(TObject* Sender);
    void MsgOnSelectedObjChange(TObject* Sender);
    void MsgOnObjectChange(TObject* Sender, TComponent* Comp);
    void MsgOnMainCameraChange(TObject* Sender);
    void MsgOnManagersChange(TObject* Sender);
    void MsgOnEngineStateChange(TComponent* Sender, int32_t Code);
    void MsgOnTimeEventsEngineChange(TComponent* Sender, int32_t Code);

    // ---- Enablement ----
    void UpdateBuilderActions();
    void UpdateWorldActions();

    // ---- Shared click handlers ----
    void GeneralMenuClick(TObject* Sender);
    void GeneralEnginesExploreClick(TObject* Sender);
    void GotoWorldClick(TObject* Sender);
    void DeleteWorldClick(TObject* Sender);

    // The action of that name in one of the three lists, or nil.
    TIDEAction* Action(const std::string& name) const;
    // The plain menu item of that tag, or nil.
    TMenuItem* MenuItemOfTag(intptr_t tag) const;

    TControlBar* MainWinControlBar = nullptr;
    TToolBar* ToolBarForIDEDialogs = nullptr;
    TToolBar* ToolBarForSelObject = nullptr;
    TToolBar* ToolBarForWorkingWorld = nullptr;
    TToolBar* ToolBarForScripter = nullptr;
    TToolBar* ToolBarForProject = nullptr;
    TToolBar* ToolBarForMainCamera = nullptr;
    TToolBar* ToolBarForEngines = nullptr;
    TMainMenu* MainMenu1 = nullptr;
    TActionList* ActionsForMenu = nullptr;
    TActionList* ActionsFor3DEngine = nullptr;
    TActionList* ActionListForSelObj = nullptr;
    TPopupMenu* PopupMenuForSelObject = nullptr;
    TPopupMenu* PopupMenuForWorld = nullptr;
    TPopupMenu* PopupMenuForProject = nullptr;
    TPopupMenu* PopupMenuForGotoWorld = nullptr;
    TPopupMenu* PopupMenuForDeleteWorld = nullptr;
    TToolButton* ToolButtonDeleteWorld = nullptr;
    TToolButton* ToolButtonGotoWorld = nullptr;
    TMenuItem* InsertFreeformFromFile = nullptr;
    TMenuItem* InsertActorFromFile = nullptr;
    TSplitter* RightSplitter() const { return rightSplitter_; }
    TSplitter* BottomSplitter() const { return bottomSplitter_; }

private:
    TIDEAction* AddAction(TActionList* list, const std::string& name, const std::string& caption,
                          const std::string& shortCut, intptr_t tag, std::function<void(TObject*)> run);
    void BuildActions();
    void BuildMenus();
    void BuildToolBars();
    TSceneWindow* Scene() const;
    TWorld* LiveWorld() const;
    void OpenProjectExecute(TObject* Sender);
    void LoadWorldExecute(TObject* Sender);
    void RunAction(const std::string& name);
    void ResetTools();
    void RebuildWorldMenu(TPopupMenu* menu, const char* caption, const TNotifyEvent& click);
    void HideAndShow(TCommonIDEForm* form, const std::function<void()>& change);
    TSplitter* MakeSplitter(TSplitter*& splitter, TWinControl* parent, TAlign align);

    void ClearKernelHooks();

    std::vector<TIDEAction*> actions_;
    TIDEEngine* ownedEngine_ = nullptr;
    TProgramSettings* ownedSettings_ = nullptr;
    TStartUpDialog* startUpDialog_ = nullptr;
    TSplitter* rightSplitter_ = nullptr;
    TSplitter* bottomSplitter_ = nullptr;
    bool shown_ = false;
};

// The main window the program made, or nil.
TVelmaraxMainWin* VelmaraxMainWin();

// The program block: the main window, the program module, the scene module, the scene window, the tools dialog
// and the about box, in this order; then the message loop. Returns the exit status.
int RunVelmaraxProgram();

} // namespace vx
