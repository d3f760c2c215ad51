// The scene window: the viewer the project renders every world into, tabs for the project's worlds, the engine
// buttons that show the world's engines and open them in the explorer, and a status bar with the frame rate, the
// selected object and the main camera. Files dropped on it are opened into the current world.
#pragma once

#include "engine/window/GLWin32Viewer.h"
#include "forms/ActnList.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "ide/shell/FCommonProgramVars.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

class TAsyncTimer;
class TIDEEngine;

// What the scene window and the tools dialog ask of the IDE's main window (vHostForm).
class IIDEMainWindow {
public:
    virtual ~IIDEMainWindow() = default;
    // Puts form into its dock site of the main window (site 0 the scene window, 1 the project explorer, 2 the
    // tools dialog, 3 the kernel log window), or floats it again.
    virtual void DockForm(TCommonIDEForm* form, int32_t site, bool dock) = 0;
    virtual bool OpenFileByKind(const std::string& fileName, bool askUnknown) = 0;
    // The engine action of that tag (the explorer view of one part of the live world); nil when there is none.
    virtual TBasicAction* EngineAction(int32_t tag) = 0;
};

// vHostForm as the IDE's main window, or nil.
IIDEMainWindow* IDEMainWindow();

class TSceneWindow : public TCommonIDEForm {
    VX_CLASS(TSceneWindow, TCommonIDEForm)
public:
    explicit TSceneWindow(TComponent* AOwner);
    ~TSceneWindow() override;
    static void Publish(TPublisher& p);

    TGLStageViewer* SceneViewer() const { return GLStageViewer1; }
    TIDEEngine* IDEEngine = nullptr;
    bool IsDockingForm() const { return isDockingForm_; }
    void SetIsDockingForm(bool value);

    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index) override;
    void SaveFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec) override;
    void LoadFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec) override;

    void UpdateWorldTabs();
    void ShowTimeEventsState(TComponent* Sender, int32_t Code);
    void ShowCadencerState(TComponent* Sender, int32_t Code);
    void ShowSoundEngineState(TComponent* Sender, int32_t Code);
    void ShowPhysicsState(TComponent* Sender, int32_t Code);
    void ShowMainCameraText();
    void WorldBufferEvent(TObject* Sender);

    void AsyncTimer1Timer(TObject* Sender);
    void TabSet1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    // The dropped paths in the drop's order.
    void PJDropFiles1DropFiles(const std::vector<std::string>& files);
    void ButtonForTimeEventsEngineClick(TObject* Sender);
    void ButtonForCadencerClick(TObject* Sender);
    void ButtonForSoundEngineClick(TObject* Sender);
    void ButtonForPhysicsClick(TObject* Sender);
    void ButtonforMouseDeviceClick(TObject* Sender);
    void ActionSceneWinSetSize1Execute(TObject* Sender);

    // The world tabs' captions and the selected one.
    std::vector<std::string> Tabs() const;
    int32_t TabIndex() const;

    TPanel* PJDropFiles1 = nullptr;
    TGLStageViewer* GLStageViewer1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    TPanel* Panel1 = nullptr;
    // One check button per world, grouped.
    TToolBar* TabSet1 = nullptr;
    TToolBar* ToolBar2 = nullptr;
    TToolButton* ButtonForTimeEventsEngine = nullptr;
    TToolButton* ButtonForCadencer = nullptr;
    TToolButton* ButtonForSoundEngine = nullptr;
    TToolButton* ButtonForPhysics = nullptr;
    TToolButton* ButtonforMouseDevice = nullptr;
    TAsyncTimer* AsyncTimer1 = nullptr;
    TActionList* ActionList1 = nullptr;
    TAction* ActionSceneWinSetSize[6] = {};

protected:
    void WndProc(TMessage& message) override;

private:
    void RunEngineAction(int32_t tag);
    bool isDockingForm_ = false;
};

// The scene window the program made, or nil.
TSceneWindow* SceneWindow();

} // namespace vx
