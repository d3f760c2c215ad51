// The tools engine: what a mouse action in the IDE's scene view does. In the select mode (kind 0) a left drag
// moves the main camera and the world picks and selects by itself; in one of the ten tools (kinds 1 to 10) the
// presses and drags go to the tool's window, the settings' ActiveTool. Choosing a mode shows the tool's window and
// gives the scene view the tool's cursor; Esc returns to the select mode.
//
// The select mode renders the scene without visibility culling. The world's own setting is remembered and put
// back whenever a tool is chosen and whenever the world is written, so the setting stored with the world is kept.
#pragma once

#include "forms/Controls.h"
#include "rtl/ClassesPersistent.h"

#include <cstdint>
#include <memory>

namespace vx {

class TGLBaseSceneObject;
class TTimeEventsEngine;
class TWorld;

// What the new-object tool window offers the tools engine: the class it places on the next clicks.
class INewObjectTool {
public:
    virtual ~INewObjectTool() = default;
    virtual void SetNewObjectClass(TClass cls) = 0;
};

class TIDEEngineForTools : public TPersistent {
    VX_CLASS(TIDEEngineForTools, TPersistent)
public:
    // A nil engine shows "TGlobeModeHandler.Create->Scene or TimeEventsEngine is Nil" and stays without world.
    explicit TIDEEngineForTools(TTimeEventsEngine* timeEventsEngine);
    ~TIDEEngineForTools() override;
    static void Publish(TPublisher& p);

    void SetTool(int32_t kind);
    int32_t ToolKind() const { return toolKind_; }
    // The open tool window follows the new selection (kinds 1, 2, 3, 5 and 7 to 10).
    void RefreshToolWindow();
    void HideToolWindows();
    // The class the new-object tool places next.
    void SetNewObjectClass(TClass cls);
    void NavigationTypeChanged(int32_t navigationType);
    // Called by the main window around replacing the world (before: True, then False).
    void WorldChanging(bool before);

    // The world's global hooks.
    void WorldMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void WorldMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
    void WorldMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void WorldMouseWheel(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled);
    void WorldKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void WorldKeyPress(TObject* Sender, char& Key);
    void WorldPickObject(TObject* Sender);

    // The last object picked that cannot be selected (a marker of the mesh tool); nil after other picks.
    TGLBaseSceneObject* SelObjForEditing() const { return selObjForEditing_; }
    TTimeEventsEngine* TimeEventsEngine() const { return timeEventsEngine_; }
    TWorld* World() const { return world_; }
    int32_t LastX() const { return lastX_; }
    int32_t LastY() const { return lastY_; }

private:
    class TPickWatch;
    void WorldImageBeforeWrite(TObject* Sender);
    void WorldImageAfterWrite(TObject* Sender);
    void RememberAndSwitchOffCulling();
    void PutCullingBack();
    void UseCursor(const char* name);

    TGLBaseSceneObject* selObjForEditing_ = nullptr;
    int32_t toolKind_ = 0;
    int32_t navigationType_ = 0;
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
    TTimeEventsEngine* timeEventsEngine_ = nullptr;
    TWorld* world_ = nullptr;
    // vcNone: nothing remembered.
    int32_t rememberedCulling_ = 0;
    // The cursor this engine put at index 15, freed when replaced.
    HCURSOR cursor_ = 0;
    std::unique_ptr<TPickWatch> watch_;
};

// The registry name of a tool kind's window, or nil for kind 0 and kinds outside 1 to 10.
const char* ToolWindowName(int32_t kind);

// The main camera editor's refresh (GLEditorForMainCamera's RefreshMainCameraEditor), which the object editors'
// start-up installs since that unit lies above this one; the tools engine calls it after every camera move it
// makes or sees. Without it nothing is refreshed.
using TRefreshMainCameraEditorProc = void (*)();
void SetRefreshMainCameraEditorProc(TRefreshMainCameraEditorProc proc);

} // namespace vx
