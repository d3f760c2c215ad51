/*
 * Hosts the camera control frame in a tool window and keeps it in step with the viewer. Execute
 * receives a viewer, binds the frame to it when it has a camera, and picks the page and status
 * text to match. Later camera moves come in through RefreshMainCameraEditor, which finds the
 * window by name and sends it a message that makes the frame re-read the camera.
 */
#include "ide/editors/GLEditorForMainCamera.h"

#include "engine/scene/GLStage.h"
#include "ide/editors/IdeEditorsUnitSections.h"
#include "ide/shell/UnitIDEEngineForTools.h"

namespace vx {

namespace {

// Points to the editor built last; it does not own it.
TGLMainCameraEditor* vMainCameraEditor = nullptr;

} // namespace

TGLMainCameraEditor* MainCameraEditor()
{
    return vMainCameraEditor;
}

TGLMainCameraEditor::TGLMainCameraEditor(TComponent* AOwner) : TCommonIDEForm(AOwner)
{
    BuildDesignedState([this] {
        SetName("GLMainCameraEditor");
        SetCaption("Main Camera Editor");
        SetFormStyle(fsStayOnTop);
        SetBorderStyle(bsToolWindow);
        SetPosition(poScreenCenter);
        SetClientWidth(304);
        SetClientHeight(360);
        PageControl1 = new TPageControl(this);
        PageControl1->SetName("PageControl1");
        PageControl1->SetParent(this);
        PageControl1->SetBounds(0, 0, 304, 336);
        TabSheetNoCamera = new TTabSheet(this);
        TabSheetNoCamera->SetName("TabSheetNoCamera");
        TabSheetNoCamera->SetPageControl(PageControl1);
        // Both tabs stay hidden, so the user cannot switch pages and Execute alone decides which
        // one is seen.
        TabSheetNoCamera->SetTabVisible(false);
        Memo1 = new TMemo(this);
        Memo1->SetName("Memo1");
        Memo1->SetParent(TabSheetNoCamera);
        Memo1->SetVisible(false);
        TabSheetCamera = new TTabSheet(this);
        TabSheetCamera->SetName("TabSheetCamera");
        TabSheetCamera->SetPageControl(PageControl1);
        TabSheetCamera->SetTabVisible(false);
        StaticText1 = new TLabel(this);
        StaticText1->SetName("StaticText1");
        StaticText1->SetParent(this);
        StaticText1->SetBounds(4, 340, 296, 16);
        StaticText1->SetShowHint(true);
    });
    SetIDEFormType(CFTTool);
    // Has to follow the designed state, because its parent page is created there.
    FrameCameraControl = new TFrameCameraControl(this);
    FrameCameraControl->SetParent(TabSheetCamera);
    vMainCameraEditor = this;
}

TGLMainCameraEditor::~TGLMainCameraEditor()
{
    // If a second editor has been built since, the pointer belongs to that one and must survive
    // this destruction.
    if (vMainCameraEditor == this)
        vMainCameraEditor = nullptr;
}

int32_t TGLMainCameraEditor::Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index)
{
    auto* viewer = dynamic_cast<TGLStageViewer*>(obj);
    // Tested before the base Execute, so an object of another type, or null, leaves the editor's
    // state and visibility unchanged.
    if (viewer == nullptr)
        return 0;
    TCommonIDEForm::Execute(obj, owner, propName, index);
    if (TGLCamera* camera = viewer->GetCamera()) {
        // Binding first fills the controls from the camera before their page is brought up.
        FrameCameraControl->SetViewer(viewer);
        PageControl1->SetActivePage(TabSheetCamera);
        StaticText1->SetCaption("Control: " + camera->Name());
        StaticText1->SetHint("Control: " + camera->Name());
    } else {
        PageControl1->SetActivePage(TabSheetNoCamera);
        StaticText1->SetCaption("No Main Scene Camera");
        StaticText1->SetHint("No Main Scene Camera");
    }
    if (!Visible())
        Show();
    return 0;
}

// The message's content is ignored: any message causes a refresh, and without a viewer or camera
// the refresh does nothing.
void TGLMainCameraEditor::ReceiveIDEMsg(TIDEMSGRec&)
{
    FrameCameraControl->RefreshFromCamera();
}

// The call goes through the base form's ReceiveIDEMsg, so the window found needs no cast. A hidden
// window is skipped; Execute binds the viewer again when it next runs with a camera.
void RefreshMainCameraEditor()
{
    TCommonIDEForm* editor = FindIDEForm("GLMainCameraEditor", nullptr);
    if (editor == nullptr || !editor->Visible())
        return;
    TIDEMSGRec msg;
    MakeIDEMsg(nullptr, nullptr, -1, "", -1, msg);
    editor->ReceiveIDEMsg(msg);
}

void GLEditorForMainCameraInitialization()
{
    RegisterClass(TGLMainCameraEditor::StaticClass());
    SetRefreshMainCameraEditorProc(RefreshMainCameraEditor);
}

// Undoes the initialization in reverse order, removing the refresh hook before the class is
// unregistered.
void GLEditorForMainCameraFinalization()
{
    SetRefreshMainCameraEditorProc(nullptr);
    UnRegisterClass(TGLMainCameraEditor::StaticClass());
}

} // namespace vx
