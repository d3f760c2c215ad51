/*
 * Renders a scene viewer into a bitmap at a chosen DPI, then shows, saves or copies that bitmap.
 * The DPI in SpinEdit1 becomes a scale relative to 96, and CaptureAtScale turns this into a pixel
 * size, checks it against the OpenGL limits, renders and stamps the picture. The picture in Image1
 * is the only copy, so saving, copying and the info text work on what was last captured. Execute
 * supplies the viewer, and Notification forgets it when it is destroyed.
 */
#include "ide/shell/GenDlgCapture.h"

#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtils.h"
#include "rtl/graphics/Clipbrd.h"
#include "rtl/graphics/Graphics.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vx {

namespace {

// The context current for a scope.
class TCurrentContext {
public:
    // Activation and deactivation are paired by scope, so an early return such as the one in
    // CaptureSizeLimit still releases the context. The context is borrowed and must outlive this
    // object.
    explicit TCurrentContext(TGLContext* context) : context_(context) { context_->Activate(); }
    ~TCurrentContext() { context_->Deactivate(); }
    // A copy would deactivate the same context a second time.
    TCurrentContext(const TCurrentContext&) = delete;
    TCurrentContext& operator=(const TCurrentContext&) = delete;

private:
    TGLContext* context_;
};

// The largest width or height the current context renders: its viewport and its largest render buffer.
int32_t CurrentContextSizeLimit(const TGLStageBuffer& buffer)
{
    // The limits are read from OpenGL, so a context must be current when this function is called.
    int32_t limit = buffer.LimitOf(limViewportDims);
    GLint renderBuffer = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderBuffer);
    // The value stays 0 when the driver does not know the query, and then the viewport alone
    // decides. With a viewport limit of 16384 and a render buffer limit of 8192 the result is
    // 8192.
    if (renderBuffer > 0)
        limit = std::min(limit, static_cast<int32_t>(renderBuffer));
    return limit;
}

// The limit of the buffer's context, or of a context of the same driver when the buffer has none yet (asked once:
// the driver's limits do not change while the process runs); 0 when no context can be made.
int32_t CaptureSizeLimit(TGLStageBuffer& buffer)
{
    if (buffer.RCInstantiated()) {
        TCurrentContext active(buffer.RenderingContext());
        return CurrentContextSizeLimit(buffer);
    }
    // -1 means not asked yet. Without a context manager it stays -1, so a later call tries again.
    static int32_t probed = -1;
    if (probed < 0 && GLContextManager != nullptr) {
        std::unique_ptr<TGLContext> probe(GLContextManager->CreateContext());
        // A 1 x 1 memory context is enough, since only limits are read from it.
        probe->CreateMemoryContext(0, 1, 1);
        // Declared after probe and so destroyed before it: the context is deactivated first and
        // freed afterwards.
        TCurrentContext active(probe.get());
        probed = CurrentContextSizeLimit(buffer);
    }
    // Turns the "not asked" -1 into 0, a limit that every positive capture size exceeds, so
    // CaptureAtScale refuses.
    return std::max(probed, 0);
}

} // namespace

std::string CaptureImageInfo(int32_t dpi, int32_t width, int32_t height)
{
    return " Velmarax Capture Tool v2.3\r\n\r\nImage Dpi: " + IntToStr(dpi) + "\r\n" +
           "Image Format: 24bit True Color\r\n" + "Image Height: " + IntToStr(height) + "\r\n" +
           "Image Width: " + IntToStr(width) + "\r\n";
}

TDlgCapture::TDlgCapture(TComponent* AOwner) : TCommonIDEForm(AOwner)
{
    BuildDesignedState([this] {
        SetName("DlgCapture");
        SetCaption("Scene Capture");
        SetFormStyle(fsStayOnTop);
        SetBorderStyle(bsSizeToolWin);
        SetClientWidth(560);
        SetClientHeight(420);

        ActionList1 = new TActionList(this);
        ActionList1->SetName("ActionList1");
        auto action = [this](const char* name, const char* caption, const TNotifyEvent& execute) {
            auto* a = new TAction(this);
            a->SetName(name);
            a->SetCaption(caption);
            a->SetOnExecute(execute);
            a->SetActionList(ActionList1);
            return a;
        };
        // One handler serves all five DPI actions; each action carries its DPI in its tag, set
        // below. A new preset needs only an action, a tag and a menu entry.
        const TNotifyEvent setDPI = MakeMethod<&TDlgCapture::ActionSetDPIExecute>(this);
        ActionCapture = action("ActionCapture", "Capture", MakeMethod<&TDlgCapture::ActionCaptureExecute>(this));
        ActionSave = action("ActionSave", "Save to File", MakeMethod<&TDlgCapture::ActionSaveExecute>(this));
        ActionCopy = action("ActionCopy", "Copy to ClipBoard", MakeMethod<&TDlgCapture::ActionCopyExecute>(this));
        ActionImageInfo =
            action("ActionImageInfo", "Image Info", MakeMethod<&TDlgCapture::ActionImageInfoExecute>(this));
        ActionSetDefaltDPI = action("ActionSetDefaltDPI", "Set Defalt DPI", setDPI);
        ActionSet100DPI = action("ActionSet100DPI", "Set cupture at 100 Dpi", setDPI);
        ActionSet200DPI = action("ActionSet200DPI", "Set cupture at 200 Dpi", setDPI);
        ActionSet300DPI = action("ActionSet300DPI", "Set cupture at 300 Dpi", setDPI);
        ActionSet600DPI = action("ActionSet600DPI", "Set cupture at 600 Dpi", setDPI);
        ActionClose = action("ActionClose", "Close...", MakeMethod<&TDlgCapture::ActionCloseExecute>(this));
        ActionSetDefaltDPI->SetTag(96);
        ActionSet100DPI->SetTag(100);
        ActionSet200DPI->SetTag(200);
        ActionSet300DPI->SetTag(300);
        ActionSet600DPI->SetTag(600);

        ToolBar1 = new TToolBar(this);
        ToolBar1->SetName("ToolBar1");
        ToolBar1->SetParent(this);
        ToolBar1->SetAlign(alTop);
        for (TAction* a : {ActionClose, ActionCapture, ActionSave, ActionCopy, ActionImageInfo}) {
            auto* button = new TToolButton(this);
            button->SetParent(ToolBar1);
            button->SetAction(a);
        }
        SpinEdit1 = new TSpinEdit(this);
        SpinEdit1->SetName("SpinEdit1");
        SpinEdit1->SetParent(ToolBar1);
        // 96 DPI is scale 1, the viewer's own size, and 1000 DPI is about 10.4 times that. The
        // tags of the presets all lie inside this range.
        SpinEdit1->SetMinValue(96);
        SpinEdit1->SetMaxValue(1000);
        SpinEdit1->SetValue(96);
        SpinEdit1->SetHint("Set DPI");
        SpinEdit1->SetShowHint(true);

        ScrollBox1 = new TScrollBox(this);
        ScrollBox1->SetName("ScrollBox1");
        ScrollBox1->SetParent(this);
        ScrollBox1->SetAlign(alClient);
        Image1 = new TImage(this);
        Image1->SetName("Image1");
        Image1->SetParent(ScrollBox1);
        Image1->SetCenter(true);
        Image1->SetAutoSize(true);

        SaveDialog1 = new TSaveDialog(this);
        SaveDialog1->SetName("SaveDialog1");
        SaveDialog1->SetDefaultExt("*.bmp");
        SaveDialog1->SetFilter("Windows Bit Map file (*.bmp)|*.bmp");
        // Reads the options, adds one flag and writes them back, which keeps the dialog's other
        // options.
        TOpenOptions options = SaveDialog1->Options();
        options.Include(ofOverwritePrompt);
        SaveDialog1->SetOptions(options);

        MainMenu1 = new TMainMenu(this);
        MainMenu1->SetName("MainMenu1");
        // Menu items use the same actions as the tool buttons, so both run the same handlers.
        auto menu = [this](const char* caption, std::initializer_list<TAction*> actions) {
            auto* top = new TMenuItem(this);
            top->SetCaption(caption);
            for (TAction* a : actions) {
                auto* item = new TMenuItem(this);
                item->SetAction(a);
                top->Add(item);
            }
            MainMenu1->Items()->Add(top);
        };
        menu("Actions", {ActionCapture, ActionImageInfo, ActionCopy, ActionSave, ActionClose});
        menu("Settings", {ActionSetDefaltDPI, ActionSet100DPI, ActionSet200DPI, ActionSet300DPI, ActionSet600DPI});
        SetMenu(MainMenu1);
        OnCreate = MakeMethod<&TDlgCapture::FormCreate>(this);
    });
}

void TDlgCapture::FormCreate(TObject*)
{
    SetIDEFormType(CFTEditor);
}

// Clears viewer_ when the viewer is destroyed; CaptureAtScale then returns at its null check
// instead of using a dead object.
void TDlgCapture::Notification(TComponent* AComponent, TOperation Operation)
{
    TCommonIDEForm::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == viewer_)
        viewer_ = nullptr;
}

// Accepts only a stage viewer; for anything else, nullptr included, it does nothing. On success it
// shows the window and captures at once with the DPI now in the spin edit.
int32_t TDlgCapture::Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index)
{
    auto* viewer = dynamic_cast<TGLStageViewer*>(obj);
    if (viewer == nullptr)
        return 0;
    TCommonIDEForm::Execute(obj, owner, propName, index);
    // Changing viewers ends the notification from the old one, whose destruction no longer matters
    // to this form.
    if (viewer_ != nullptr && viewer_ != viewer)
        viewer_->RemoveFreeNotification(this);
    viewer_ = viewer;
    viewer_->FreeNotification(this);
    SetCaption("Capture Tool");
    Show();
    ActionCapture->Execute();
    return 0;
}

// Scale 1 gives the viewer's size at 96 DPI. For a viewer of 801 x 600 at 200 DPI the scale is
// 2.0833 and the picture 1669 x 1250. A refused size leaves the previous picture in place.
void TDlgCapture::CaptureAtScale(double Scale)
{
    if (viewer_ == nullptr)
        return;
    // Halves to even, as the current rounding mode does.
    const auto width = static_cast<int32_t>(std::nearbyint(viewer_->Width() * Scale));
    const auto height = static_cast<int32_t>(std::nearbyint(viewer_->Height() * Scale));
    const int32_t limit = CaptureSizeLimit(*viewer_->Buffer());
    // Tested before the bitmap is resized, so an oversized request costs no memory. A side exactly
    // at the limit is allowed.
    if (width > limit || height > limit) {
        ShowMessage(Format("Capture size %d x %d is too large for this OpenGL context", {width, height}));
        return;
    }
    // Rendered straight into the shown picture: a copy of a picture this size costs as much as a tenth of the
    // render.
    TBitmap* bitmap = Image1->Picture()->Bitmap();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    // Turns the scale back into the DPI: 200 / 96 * 96 may miss 200 by a tiny fraction, and
    // rounding removes that before the cast cuts it off.
    viewer_->Buffer()->RenderToBitmap(bitmap, static_cast<int>(std::nearbyint(96 * Scale)));
    ScrollBox1->HorzScrollBar()->SetRange(Image1->Picture()->Width());
    ScrollBox1->VertScrollBar()->SetRange(Image1->Picture()->Height());
    // Has to follow the render, which would otherwise paint over the text.
    StampImage();
}

// Writes into the bitmap itself, so the text is also in saved and copied pictures. It starts 20
// pixels above the bottom edge: at y = 580 for a height of 600.
void TDlgCapture::StampImage()
{
    TBitmap* picture = Image1->Picture()->Bitmap();
    picture->Canvas()->TextOut(10, picture->Height() - 20, " Velmarax ");
    Image1->Invalidate();
}

void TDlgCapture::ActionCaptureExecute(TObject*)
{
    // The divisor is a floating-point number on purpose: 200 / 96.0 is 2.083, while integer
    // division would give 2.
    CaptureAtScale(SpinEdit1->Value() / 96.0);
}

void TDlgCapture::ActionSaveExecute(TObject*)
{
    if (SaveDialog1->Execute())
        Image1->Picture()->Bitmap()->SaveToFile(SaveDialog1->FileName());
}

void TDlgCapture::ActionCopyExecute(TObject*)
{
    Clipboard()->Assign(Image1->Picture()->Graphic());
}

void TDlgCapture::ActionImageInfoExecute(TObject*)
{
    ShowMessage(CaptureImageInfo(SpinEdit1->Value(), Image1->Picture()->Width(), Image1->Picture()->Height()));
}

// Only changes the spin edit; the shown picture stays until the next capture. The DPI comes from
// the sender's tag, for example 300 for ActionSet300DPI.
void TDlgCapture::ActionSetDPIExecute(TObject* Sender)
{
    if (auto* action = dynamic_cast<TComponent*>(Sender))
        SpinEdit1->SetValue(static_cast<int32_t>(action->Tag()));
}

void TDlgCapture::ActionCloseExecute(TObject*)
{
    Close();
}

} // namespace vx
