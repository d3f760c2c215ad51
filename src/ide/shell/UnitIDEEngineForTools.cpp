/*
 * Routes mouse, key and pick events from the scene view to the camera, the active tool window or a
 * remembered pick, depending on the current tool kind. SetTool changes that kind together with the
 * culling, the tool window and the cursor, and the event handlers read it afterwards. While the
 * select mode has culling off, the scene's former setting waits in rememberedCulling_, and the
 * image-write hooks put it back for the length of a write. WorldChanging has to be called on both
 * sides of a world replacement, or one world's setting could be given to the next.
 */
#include "ide/shell/UnitIDEEngineForTools.h"

#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "ide/shell/FVelmaraxToolsDialog.h"
#include "forms/Forms.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/IDEResources.h"
#include "kernel/ProgramSettings.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarWorld.h"
#include "rtl/Dialogs.h"
#include "rtl/graphics/Graphics.h"

#include <array>

namespace vx {

namespace {

// The screen's cursor slot that the scene view shows.
constexpr TCursor kToolCursor = 15;

// A row's position in ToolKinds is its kind, so moving a row changes which window and cursor
// SetTool uses. Row 0 has no window because the select mode shows none.
struct TToolKind {
    const char* Window;
    const char* Cursor;
};
// By kind: the tool's window and cursor.
constexpr std::array<TToolKind, 11> ToolKinds = {{
    {nullptr, "Cursornormal"},
    {"ToolObjectMove", "CursorMove"},
    {"ToolObjectRotate", "CursorRotate"},
    {"ToolObjectScale", "CursorScale"},
    {"ToolObjectPointTo", "CursorPointTo"},
    {"ToolMeshEdit", "CursorMeshEdit"},
    {"ToolObjectNew", "CursorOBJECTNEW"},
    {"ToolEditTexture", "CursorTexture"},
    {"ToolEditMaterial", "CursorMaterial"},
    {"ToolEditEffects", "CursorEffects"},
    {"ToolEditBehaviours", "CursorBehaviours"},
}};

TGLStage* SceneOf(TWorld* world)
{
    return world != nullptr ? world->Scene() : nullptr;
}

// The one tools engine whose hooks on the world's image writes are installed.
TIDEEngineForTools* gImageWriteHooksOwner = nullptr;

} // namespace

const char* ToolWindowName(int32_t kind)
{
    // Tested before the cast: a negative kind turned into size_t would index far past the 11 rows.
    if (kind < 1 || kind > 10)
        return nullptr;
    return ToolKinds[static_cast<size_t>(kind)].Window;
}

namespace {

// Null until a procedure is installed; installing null turns the refresh off again.
TRefreshMainCameraEditorProc vRefreshMainCameraEditor = nullptr;

// After a camera move the tools engine made or saw.
void RefreshMainCameraEditor()
{
    if (vRefreshMainCameraEditor != nullptr)
        vRefreshMainCameraEditor();
}

} // namespace

void SetRefreshMainCameraEditorProc(TRefreshMainCameraEditorProc proc)
{
    vRefreshMainCameraEditor = proc;
}

// Forgets the picked marker when it is freed (the mesh tool frees its markers when it closes).
class TIDEEngineForTools::TPickWatch : public TComponent {
    VX_CLASS(TPickWatch, TComponent)
public:
    explicit TPickWatch(TIDEEngineForTools& tools) : TComponent(nullptr), tools_(tools) {}

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        // The pointer has to go now, since the next pick or the destructor would otherwise call a
        // freed object.
        if (operation == opRemove && component == tools_.selObjForEditing_)
            tools_.selObjForEditing_ = nullptr;
    }

private:
    TIDEEngineForTools& tools_;
};

TIDEEngineForTools::TIDEEngineForTools(TTimeEventsEngine* timeEventsEngine)
    : timeEventsEngine_(timeEventsEngine), watch_(std::make_unique<TPickWatch>(*this))
{
    rememberedCulling_ = vcNone;
    // Leaves world_ null and the hooks untouched; the methods here test world_ before they follow
    // it.
    if (timeEventsEngine == nullptr) {
        MessageDlg("TGlobeModeHandler.Create->Scene or TimeEventsEngine is Nil", mtError, {mbOK});
        return;
    }
    world_ = timeEventsEngine->World();
    // The hooks are single global slots, so an engine created while another holds them works
    // without them.
    if (gImageWriteHooksOwner == nullptr) {
        gImageWriteHooksOwner = this;
        vOnWorldImageBeforeWrite = MakeMethod<&TIDEEngineForTools::WorldImageBeforeWrite>(this);
        vOnWorldImageAfterWrite = MakeMethod<&TIDEEngineForTools::WorldImageAfterWrite>(this);
    }
}

TIDEEngineForTools::~TIDEEngineForTools()
{
    // Only the owner clears the hooks; otherwise destroying a second engine would cut off the
    // first.
    if (gImageWriteHooksOwner == this) {
        gImageWriteHooksOwner = nullptr;
        vOnWorldImageBeforeWrite = {};
        vOnWorldImageAfterWrite = {};
    }
    // The slot falls back to the arrow with its cursor gone.
    if (cursor_ != 0)
        DestroyCursor(cursor_);
    // Done while watch_ still exists: members are destroyed after this body, and the picked object
    // would keep a pointer to a freed watch.
    if (selObjForEditing_ != nullptr)
        selObjForEditing_->RemoveFreeNotification(watch_.get());
}

void TIDEEngineForTools::Publish(TPublisher& p)
{
    p.Property("SelObjForEditing", &TIDEEngineForTools::SelObjForEditing, nullptr);
    p.Property("TimeEventsEngine", &TIDEEngineForTools::timeEventsEngine_);
    p.Property("World", &TIDEEngineForTools::world_);
}

void TIDEEngineForTools::RememberAndSwitchOffCulling()
{
    TGLStage* scene = SceneOf(world_);
    // vcNone also marks that nothing is remembered, so a scene that already has culling off is not
    // recorded and needs no restoring.
    if (scene == nullptr || scene->VisibilityCulling() == vcNone)
        return;
    // A second switch-off finds vcNone and keeps what the first remembered.
    rememberedCulling_ = scene->VisibilityCulling();
    scene->SetVisibilityCulling(vcNone);
}

void TIDEEngineForTools::PutCullingBack()
{
    TGLStage* scene = SceneOf(world_);
    if (scene != nullptr && rememberedCulling_ != vcNone)
        scene->SetVisibilityCulling(static_cast<TGLVisibilityCulling>(rememberedCulling_));
    // Makes a repeated call do nothing: going from tool 1 to tool 2 restores nothing the second
    // time, so a setting changed in between is kept.
    rememberedCulling_ = vcNone;
}

// Applies the remembered setting without forgetting it, which is how WorldImageAfterWrite knows to
// switch culling off again. The hook is global, so the Sender test skips writes of other worlds.
void TIDEEngineForTools::WorldImageBeforeWrite(TObject* Sender)
{
    TGLStage* scene = SceneOf(world_);
    if (Sender == world_ && scene != nullptr && rememberedCulling_ != vcNone)
        scene->SetVisibilityCulling(static_cast<TGLVisibilityCulling>(rememberedCulling_));
}

void TIDEEngineForTools::WorldImageAfterWrite(TObject* Sender)
{
    TGLStage* scene = SceneOf(world_);
    // In a tool mode rememberedCulling_ is vcNone, so the scene keeps its own setting after the
    // write.
    if (Sender == world_ && scene != nullptr && rememberedCulling_ != vcNone)
        scene->SetVisibilityCulling(vcNone);
}

void TIDEEngineForTools::WorldChanging(bool before)
{
    if (before) {
        // The value belongs to the world being replaced.
        rememberedCulling_ = vcNone;
        return;
    }
    // After the replacement the select mode remembers the new setting and switches culling off; a
    // tool mode leaves it on the scene.
    if (toolKind_ == 0)
        RememberAndSwitchOffCulling();
}

void TIDEEngineForTools::UseCursor(const char* name)
{
    TScreen* screen = Screen();
    if (screen == nullptr)
        return;
    TBitmap image;
    TPoint hotSpot;
    HCURSOR made = 0;
    if (LoadIDECursorResource(name, image, hotSpot))
        made = CreateCursorFromBitmap(image, hotSpot.X, hotSpot.Y);
    // The new cursor takes the slot before the old one is destroyed, so the slot does not pass
    // through a dead handle.
    if (made != 0)
        screen->SetCursors(kToolCursor, made);
    // Without the resource the slot falls back to the arrow once the previous cursor is gone.
    if (cursor_ != 0)
        DestroyCursor(cursor_);
    // Zero when no cursor was made, which keeps the next call and the destructor from destroying
    // the old handle again.
    cursor_ = made;
    if (world_ != nullptr && world_->SceneViewer() != nullptr)
        world_->SceneViewer()->SetCursor(kToolCursor);
}

void TIDEEngineForTools::SetTool(int32_t kind)
{
    // Cleared before a window opens, so events stop reaching the previous tool and a value set
    // during the opening survives.
    if (TProgramSettings* settings = GetProgramSettings())
        settings->ActiveTool = nullptr;
    if (kind == 0) {
        RememberAndSwitchOffCulling();
        toolKind_ = 0;
        HideToolWindows();
        UseCursor(ToolKinds[0].Cursor);
        return;
    }
    if (kind < 1 || kind > 10)
        return;
    PutCullingBack();
    toolKind_ = kind;
    HideToolWindows();
    const TToolKind& tool = ToolKinds[static_cast<size_t>(kind)];
    ShowIDEForm(tool.Window, world_, world_ != nullptr ? world_->SelectedObject() : nullptr, "", -1);
    UseCursor(tool.Cursor);
}

void TIDEEngineForTools::RefreshToolWindow()
{
    // Kinds 4 (ToolObjectPointTo) and 6 (ToolObjectNew) fall to the default like kind 0. A new
    // kind needs a case here if its window is to follow the selection.
    switch (toolKind_) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
        ShowIDEForm(ToolKinds[static_cast<size_t>(toolKind_)].Window, world_,
                    world_ != nullptr ? world_->SelectedObject() : nullptr, "", -1);
        break;
    default:
        break;
    }
}

void TIDEEngineForTools::HideToolWindows()
{
    HideIDEToolForms();
}

void TIDEEngineForTools::SetNewObjectClass(TClass cls)
{
    TCommonIDEForm* window = FindIDEForm("ToolObjectNew", nullptr);
    if (window == nullptr)
        return;
    // Asking through INewObjectTool keeps the window's concrete class out of this unit. If the
    // window is not found or lacks the interface, the class is dropped, not kept for later.
    if (auto* tool = dynamic_cast<INewObjectTool*>(window))
        tool->SetNewObjectClass(cls);
}

void TIDEEngineForTools::NavigationTypeChanged(int32_t navigationType)
{
    navigationType_ = navigationType;
    TPersistent* viewer = world_ != nullptr ? world_->SceneViewer() : nullptr;
    // An editor that already exists is executed again with the viewer; otherwise it is shown
    // through ShowIDEForm. For WNTTargetObject a visible editor is closed and a missing one is not
    // created.
    if (navigationType != WNTTargetObject) {
        if (TCommonIDEForm* editor = FindIDEForm("GLMainCameraEditor", nullptr))
            editor->Execute(viewer, nullptr, "", -1);
        else
            ShowIDEForm("GLMainCameraEditor", viewer, nullptr, "", -1);
    } else if (TCommonIDEForm* editor = FindIDEForm("GLMainCameraEditor", nullptr);
               editor != nullptr && editor->Visible()) {
        editor->Close();
    }
    vOnMainCameraChange(this);
    vOnSelectedObjChange(this);
}

void TIDEEngineForTools::WorldMouseDown(TObject*, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    if (world_ == nullptr)
        return;
    // Tested before the tool kind, so the middle button zooms in the select mode and in every
    // tool.
    if (Button == mbMiddle) {
        world_->SceneZoomToViewAll();
        return;
    }
    if (Button != mbLeft)
        return;
    if (toolKind_ == 0) {
        // Recorded on the press alone; WorldMouseMove leaves them, so they hold the start of the
        // drag.
        lastX_ = X;
        lastY_ = Y;
        world_->MCam_MoveByMouseNormal(Shift, X, Y);
        RefreshMainCameraEditor();
        return;
    }
    // The cast gives null both without an active tool and for one of another class; the press is
    // then dropped.
    if (TProgramSettings* settings = GetProgramSettings())
        if (auto* tool = dynamic_cast<TCommonIDEToolForm*>(settings->ActiveTool))
            tool->ToolMouseDown(Button, Shift, X, Y);
}

void TIDEEngineForTools::WorldMouseMove(TObject*, TShiftState Shift, int32_t X, int32_t Y)
{
    if (world_ == nullptr || !Shift.Contains(ssLeft))
        return;
    if (toolKind_ == 0) {
        world_->MCam_MoveByMouseNormal(Shift, X, Y);
        RefreshMainCameraEditor();
        return;
    }
    if (TProgramSettings* settings = GetProgramSettings())
        if (auto* tool = dynamic_cast<TCommonIDEToolForm*>(settings->ActiveTool))
            tool->ToolMouseMove(Shift, X, Y);
}

// A release needs no work here: WorldMouseMove stops acting once ssLeft is gone from Shift.
void TIDEEngineForTools::WorldMouseUp(TObject*, TMouseButton, TShiftState, int32_t, int32_t) {}

// The engine makes no camera move of its own here, and Handled keeps the caller's value.
void TIDEEngineForTools::WorldMouseWheel(TObject*, TShiftState, int32_t, TPoint, bool&)
{
    RefreshMainCameraEditor();
}

void TIDEEngineForTools::WorldKeyDown(TObject*, uint16_t& Key, TShiftState)
{
    RefreshMainCameraEditor();
    // Key 27 is Esc. It is not cleared, so the caller still sees it after the tool is left.
    if (Key == 27 && toolKind_ != 0) {
        PressToolButtonNormal();
        SetTool(0);
    }
}

void TIDEEngineForTools::WorldKeyPress(TObject*, char&)
{
    RefreshMainCameraEditor();
}

void TIDEEngineForTools::WorldPickObject(TObject* Sender)
{
    // The old registration goes before the new one is made, so picking the same object twice does
    // not pile up notifications.
    if (selObjForEditing_ != nullptr)
        selObjForEditing_->RemoveFreeNotification(watch_.get());
    // A null Sender, or one that is not a scene object, gives null and so clears the pick.
    selObjForEditing_ = dynamic_cast<TGLBaseSceneObject*>(Sender);
    if (selObjForEditing_ != nullptr)
        selObjForEditing_->FreeNotification(watch_.get());
}

} // namespace vx
