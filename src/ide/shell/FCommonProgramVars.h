// The IDE's windows: the base window class every IDE window derives from, the notices the windows send each
// other, and the registry through which windows are created, found, shown and placed from the settings file.
//
// The settings half of the unit (TCommonProgramSettings, TIDEMSGRec, vProjectChanged) lies in the kernel; this
// header adds the window half.
#pragma once

#include "forms/Forms.h"
#include "kernel/FCommonProgramVars.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

enum TCommonIDEFormType : uint8_t { CFTEditor, CFTTool, CFTMultiEditor, CFTNone };
VX_ENUM_TYPE(TCommonIDEFormType, "CFTEditor", "CFTTool", "CFTMultiEditor", "CFTNone")

struct TIDEFormClassRec;

// An IDE window. Editors (CFTEditor) and tools (CFTTool) hear the notices; multi-editors (CFTMultiEditor) are
// refreshed after scene changes and cleared when the world changes; CFTNone windows are left out of every walk.
class TCommonIDEForm : public TForm {
    VX_CLASS(TCommonIDEForm, TForm)
public:
    explicit TCommonIDEForm(TComponent* owner);
    ~TCommonIDEForm() override;
    static void Publish(TPublisher& p);

    TCommonIDEFormType IDEFormType() const { return ideFormType_; }
    // What is edited and the object that owns it; per-object windows are found by EditedObject.
    TPersistent* OwnerObject = nullptr;
    TPersistent* EditedObject = nullptr;

    // The one entry of every command that opens the window on an object (index: an item index or -1). The base
    // puts a tool window's state back to normal and returns 0.
    virtual int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index);
    // Before obj is deleted: closes the window when it has no owner object, obj is nil, the owner object is not
    // a component, or obj is the owner object.
    virtual void BeforeDeleteObject(TObject* obj);
    virtual void ReceiveIDEMsg(TIDEMSGRec& msg);
    virtual void RefreshAll();
    virtual void ClearAll();
    // The window's place in the section named after its entry: "Visible", "PosX", "PosY" and "WindowState"
    // (0 normal, 1 minimised, 2 maximised) for a window that is not a tool, "PosW" and "PosH" for all.
    virtual void SaveFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec);
    // Places the window from its section (once per run unless it is a tool, which opens at the tools' shared
    // position), keeping it on the screen.
    virtual void LoadFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec);

protected:
    void SetIDEFormType(TCommonIDEFormType value) { ideFormType_ = value; }

private:
    TCommonIDEFormType ideFormType_ = CFTNone;
};

// A scene tool window: the open one is the settings' ActiveTool, and the tools engine hands it the left button's
// presses and drags on the scene view. Moving or hiding a shown tool moves the position all tools share.
class TCommonIDEToolForm : public TCommonIDEForm {
    VX_CLASS(TCommonIDEToolForm, TCommonIDEForm)
public:
    explicit TCommonIDEToolForm(TComponent* owner);
    ~TCommonIDEToolForm() override;

    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index) override;
    virtual void ToolMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void ToolMouseMove(TShiftState shift, int32_t x, int32_t y);
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

protected:
    void VisibleChanged() override;
};

// ---- Notices ----

void MakeIDEMsg(TComponent* sender, TPersistent* obj, int32_t msgID, const std::string& text, int32_t value,
                TIDEMSGRec& msg);
// Marks the project changed and hands every visible editor and tool window the notice, in the order of the
// screen's forms; then the current inspector re-reads its values unless it sent the notice or its form is
// hidden. Each broadcast delivers its own record, so a receiver that broadcasts in turn leaves the later
// receivers their notice; a window freed during the walk is skipped.
void BroadcastIDEMsg(TComponent* sender, TPersistent* obj, int32_t msgID, const std::string& text, int32_t value);
// The world changed: visible editors close, visible multi-editors are cleared.
void CloseIDEEditors();
// The scene changed: visible multi-editors refresh.
void RefreshIDEMultiEditors();
// obj is about to be deleted: each visible editor decides whether it closes.
void CloseEditorsOfObject(TObject* obj);

// ---- Registry ----

struct TIDEFormClassRec {
    // Compared ignoring case; also the window's section in the settings file.
    std::string Name;
    TClass FormClass = nullptr;
    // The created window (for per-object windows the last one made); cleared when that window is freed.
    TCommonIDEForm* Form = nullptr;
    bool PerObject = false;
    bool IsTool = false;
    // Made by the program's start (main window, scene window, tools dialog), never by the registry.
    bool IsAppForm = false;
    bool SettingsLoaded = false;
    bool WasVisible = false;
};

// The registry's entries in registration order; it owns them and is never shrunk.
class TIDEFormsClassesList {
public:
    TIDEFormsClassesList();
    ~TIDEFormsClassesList();
    TIDEFormsClassesList(const TIDEFormsClassesList&) = delete;
    TIDEFormsClassesList& operator=(const TIDEFormsClassesList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TIDEFormClassRec* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
    TIDEFormClassRec* Add(std::unique_ptr<TIDEFormClassRec> rec);
    // Puts form into rec, watching it so that rec forgets it when it is freed.
    void SetForm(TIDEFormClassRec* rec, TCommonIDEForm* form);

private:
    class TWatcher;
    std::vector<std::unique_ptr<TIDEFormClassRec>> items_;
    std::unique_ptr<TWatcher> watcher_;
};

// The flags count as set when they equal 1. An empty name, a nil class or a second entry of the same class under
// the same name is ignored; an application window takes the first open form of exactly its class.
void RegisterIDEForm(const std::string& name, TClass formClass, int32_t perObject, int32_t isTool, int32_t isAppForm);
// The window, created when needed; nil for an unregistered name or an application window that does not exist.
TCommonIDEForm* GetIDEForm(const std::string& name, TObject* obj);
// Finds or makes the window, places it from the settings when it is hidden (or is the main window), runs its
// Execute and gives it the focus when it is then visible. -1 for an unregistered name or no window.
int32_t ShowIDEForm(const std::string& name, TPersistent* obj, TPersistent* owner, const std::string& propName,
                    int32_t index);
// The existing window or nil; never creates.
TCommonIDEForm* FindIDEForm(const std::string& name, TObject* obj);
bool IsIDEFormVisible(const std::string& name, TObject* obj);
// Hides the shown tool windows, each in turn defining the tools' shared position.
void HideIDEToolForms();
TIDEFormClassRec* FindIDEFormClassRec(TClass formClass);
// Frees the hidden IDE windows that edit an object (the per-object editors), last form first.
void FreeHiddenObjectEditors();
// "ToolsFormsX" and "ToolsFormsY" of "General", each created window's section in registry order, then the whole
// store written to fileName (through a temporary file; a failed write leaves the old file).
void SaveIDEFormsSettings(const std::string& fileName);
// Loads the store, the tools' position (0 when missing) and which windows were open.
void LoadIDEFormsSettings(const std::string& fileName);
// Shows the windows that were open at the last close, then the application windows, in registry order.
void ShowIDEFormsAtStart();
// The store of the program settings and the windows' sections.
TSuperMemINI* GetIDEFormsIni();
TIDEFormsClassesList* GetIDEFormsList();
// The position every tool window opens at.
TPoint IDEToolFormsPosition();
void SetIDEToolFormsPosition(TPoint position);

// The program settings into the shared store, then the windows' sections and the file (SettingsFile). Nothing
// without program settings.
void SaveIDESettings();
// False when SettingsFile does not exist (every value kept); otherwise loads the store and the settings.
bool LoadIDESettings();

// ---- Placement ----

// What a window's place is computed from: the stored values (the current ones where a key is missing), the size
// the window has now, and the screen.
struct TIDEFormPlacementInput {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    // 0 normal, 1 minimised, 2 maximised; a tool counts as normal.
    int32_t State = 0;
    int32_t FormWidth = 0;
    int32_t FormHeight = 0;
    int32_t ScreenWidth = 0;
    int32_t ScreenHeight = 0;
};
struct TIDEFormPlacement {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};
// A window without a size is centred at its current one, a maximised one goes to (2, 2) with the screen's size
// less 2, and one beyond the right or bottom edge or above or left of the screen is centred that way. Centres
// are nearest integers with halves going to the even neighbour.
TIDEFormPlacement PlaceIDEForm(const TIDEFormPlacementInput& in);

} // namespace vx
