/*
 * Shows the scene through a camera in extra stay-on-top tool windows, each pairing a viewer with a
 * camera control frame. Initialisation installs OpenCameraViewWindow as the IDE engine's routine
 * for opening a view. That routine builds a window, hands it the camera, shows it and then frees
 * the views that are hidden. Closing takes the camera off the viewer, so a hidden view waiting to
 * be freed no longer looks through one.
 */
#include "ide/editors/GenDlgCameraViewWindow.h"

#include "engine/scene/GLStage.h"
#include "ide/editors/IdeEditorsUnitSections.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/UnitIDEEngine.h"

#include <vector>

namespace vx {

namespace {

// TColor keeps red in the low byte, then green, then blue: 70, 71 and 117 pack to 0x754746.
constexpr TColor kViewBackground = static_cast<TColor>(70 | 71 << 8 | 117 << 16);

} // namespace

TCameraViewWindow::TCameraViewWindow(TComponent* AOwner) : TCommonIDEForm(AOwner)
{
    BuildDesignedState([this] {
        // No name: several views are owned by the application at once.
        SetCaption("Camera View");
        SetFormStyle(fsStayOnTop);
        SetBorderStyle(bsSizeToolWin);
        SetClientWidth(760);
        SetClientHeight(500);
        ToolPanel = new TPanel(this);
        ToolPanel->SetName("ToolPanel");
        ToolPanel->SetParent(this);
        ToolPanel->SetAlign(alTop);
        ToolPanel->SetHeight(28);
        // Buttons are 24 pixels square, so lefts of 2, 28 and 54 leave gaps of 2, and a top of 2
        // centres them in the panel's height of 28.
        auto button = [this](const char* name, const char* hint, int32_t left, const TNotifyEvent& click) {
            auto* b = new TSpeedButton(this);
            b->SetName(name);
            b->SetParent(ToolPanel);
            b->SetFlat(true);
            b->SetHint(hint);
            b->SetShowHint(true);
            b->SetBounds(left, 2, 24, 24);
            b->OnClick = click;
            return b;
        };
        SpeedButton1 = button("SpeedButton1", "Close...", 2, MakeMethod<&TCameraViewWindow::SpeedButton1Click>(this));
        SpeedButton2 = button("SpeedButton2", "Capture..", 28, MakeMethod<&TCameraViewWindow::SpeedButton2Click>(this));
        SpeedButton3 = button("SpeedButton3", "Change View Background Color", 54,
                              MakeMethod<&TCameraViewWindow::SpeedButton3Click>(this));
        LeftPanel = new TPanel(this);
        LeftPanel->SetName("LeftPanel");
        LeftPanel->SetParent(this);
        LeftPanel->SetAlign(alLeft);
        LeftPanel->SetWidth(300);
        GLStageViewer1 = new TGLStageViewer(this);
        GLStageViewer1->SetName("GLStageViewer1");
        GLStageViewer1->SetParent(this);
        GLStageViewer1->SetAlign(alClient);
        GLStageViewer1->Buffer()->SetBackgroundColor(kViewBackground);
        SetOnCloseQuery(MakeMethod<&TCameraViewWindow::FormCloseQuery>(this));
        // FrameCameraControl is made in FormCreate, not here. SetCamera uses it without a check,
        // so this event must have run before a camera is set.
        OnCreate = MakeMethod<&TCameraViewWindow::FormCreate>(this);
    });
}

void TCameraViewWindow::FormCreate(TObject*)
{
    SetIDEFormType(CFTEditor);
    FrameCameraControl = new TFrameCameraControl(this);
    FrameCameraControl->SetParent(LeftPanel);
    FrameCameraControl->SetAlign(alClient);
}

void TCameraViewWindow::SetCamera(TGLCamera* Camera)
{
    GLStageViewer1->SetCamera(Camera);
    // The caption follows the camera the viewer reports; without one the former caption stays.
    if (TGLCamera* camera = GLStageViewer1->GetCamera())
        SetCaption("View From \"" + camera->Name() + "\"");
    FrameCameraControl->SetViewer(GLStageViewer1);
}

void TCameraViewWindow::FormCloseQuery(TObject*, bool&)
{
    // Only the camera is detached; the flag that allows closing keeps the value it came with.
    GLStageViewer1->SetCamera(nullptr);
}

void TCameraViewWindow::SpeedButton1Click(TObject*)
{
    Close();
}

void TCameraViewWindow::SpeedButton2Click(TObject*)
{
    ShowIDEForm("DlgCapture", GLStageViewer1, nullptr, "", -1);
}

void TCameraViewWindow::SpeedButton3Click(TObject*)
{
    ChangeBackgroundColor();
}

void TCameraViewWindow::ChangeBackgroundColor()
{
    TProgramModule* module = ProgramModule();
    // The colour dialog belongs to the program module, so without that module there is nothing to
    // ask with.
    if (module == nullptr)
        return;
    module->ColorDialog1->SetColor(GLStageViewer1->Buffer()->BackgroundColor());
    if (module->ColorDialog1->Execute())
        GLStageViewer1->Buffer()->SetBackgroundColor(module->ColorDialog1->Color());
}

void FreeHiddenCameraViews()
{
    // Gathered first and deleted afterwards, because deleting a form while walking the screen's
    // list would shift the indexes of those behind it.
    std::vector<TCameraViewWindow*> hidden;
    for (int i = 0; i < Screen()->FormCount(); ++i)
        if (auto* view = dynamic_cast<TCameraViewWindow*>(Screen()->Forms(i)); view != nullptr && !view->Visible())
            hidden.push_back(view);
    for (TCameraViewWindow* view : hidden)
        delete view;
}

void OpenCameraViewWindow(TGLCamera* Camera)
{
    auto* view = new TCameraViewWindow(Application());
    view->SetCamera(Camera);
    view->Show();
    // Must come after Show: until then the new view is not visible either, and the sweep would
    // delete it with the old ones.
    FreeHiddenCameraViews();
}

void GenDlgCameraViewWindowInitialization()
{
    SetOpenCameraViewProc(OpenCameraViewWindow);
}

void GenDlgCameraViewWindowFinalization()
{
    SetOpenCameraViewProc(nullptr);
}

} // namespace vx
