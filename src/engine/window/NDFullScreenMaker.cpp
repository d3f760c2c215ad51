/*
 * Turns a form into a full-screen window from inside its paint event, and streams the two settings
 * that steer this. The maker looks up its owner chain for a form and takes over that form's
 * OnPaint; each paint then sets alignment, style, border and window state from the maker's current
 * settings. The store holds the same two settings apart from a form, writes and reads them as a
 * small block, and copies them into a maker with ApplyTo. ApplyTo touches no window, so the copied
 * values show at the form's next paint.
 */
#include "engine/window/NDFullScreenMaker.h"

#include "engine/window/EngineWindowUnitSections.h"
#include "forms/Forms.h"
#include "forms/WinApi.h"
#include "rtl/ClassesFiler.h"

namespace vx {

namespace {
constexpr int32_t kBlockVersion = 1001;
constexpr int kFilerBuffer = 4096;
} // namespace

void TNDFullScreenStore::Publish(TPublisher& p)
{
    using E = TNDFullScreenStore;
    p.Property("StayOnTop", &E::StayOnTop);
    p.Property("HideTaskBar", &E::HideTaskBar);
}

void TNDFullScreenStore::SetDefaults()
{
    HideTaskBar = false;
    StayOnTop = true;
}

void TNDFullScreenStore::SaveToStream(TStream* aStream)
{
    if (aStream == nullptr)
        return;
    TWriter writer(*aStream, kFilerBuffer);
    writer.WriteInteger(kBlockVersion);
    writer.WriteBoolean(HideTaskBar);
    writer.WriteBoolean(StayOnTop);
    writer.FlushBuffer();
}

void TNDFullScreenStore::LoadFromStream(TStream* aStream)
{
    if (aStream == nullptr)
        return;
    TReader reader(*aStream, kFilerBuffer);
    // The reads must keep the order in which SaveToStream writes. The version has to be taken off
    // the stream even though its value is unused, or the first ReadBoolean would meet an integer.
    reader.ReadInteger();
    // Both values go into locals first, so an exception from either read leaves the settings as
    // they were.
    const bool hideTaskBar = reader.ReadBoolean();
    const bool stayOnTop = reader.ReadBoolean();
    HideTaskBar = hideTaskBar;
    StayOnTop = stayOnTop;
}

void TNDFullScreenStore::ApplyTo(TNDFullScreenMaker* maker) const
{
    if (maker == nullptr)
        return;
    maker->HideTaskBar = HideTaskBar;
    maker->StayOnTop = StayOnTop;
}

TNDFullScreenMaker::TNDFullScreenMaker(TComponent* AOwner) : TComponent(AOwner)
{
    for (TComponent* owner = AOwner; owner != nullptr; owner = owner->Owner())
        if (auto* form = dynamic_cast<TCustomForm*>(owner)) {
            AttachForm(form);
            break;
        }
}

TNDFullScreenMaker::~TNDFullScreenMaker()
{
    // Nothing to show again: the task bar only ever went behind the full-screen window, which goes with its form.
    if (form_ != nullptr)
        form_->RemoveFreeNotification(this);
}

void TNDFullScreenMaker::Publish(TPublisher& p)
{
    using M = TNDFullScreenMaker;
    p.Property("StayOnTop", &M::StayOnTop).Default(1);
    p.Property("HideTaskBar", &M::HideTaskBar).Default(0);
}

void TNDFullScreenMaker::AttachForm(TCustomForm* Form)
{
    // The old form is released before form_ changes, or its paint event would go on calling this
    // maker.
    if (form_ != nullptr) {
        form_->OnPaint = TNotifyEvent();
        form_->RemoveFreeNotification(this);
    }
    form_ = Form;
    if (form_ != nullptr) {
        form_->FreeNotification(this);
        form_->OnPaint = MakeMethod<&TNDFullScreenMaker::ApplyToForm>(this);
    }
}

void TNDFullScreenMaker::ApplyToForm(TObject*)
{
    if (form_ == nullptr)
        return;
    TCustomForm& form = *form_;
    if (form.Align() != alNone)
        form.SetAlign(alNone);
    if (StayOnTop) {
        if (HideTaskBar)
            taskBarHidden_ = true;
        form.SetFormStyle(fsStayOnTop);
        form.SetBorderStyle(bsNone);
        if (form.HandleAllocated()) {
            const int32_t style = GetWindowLong(form.Handle(), GWL_STYLE);
            // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME: the test holds if either is left,
            // and the mask clears both.
            if ((static_cast<uint32_t>(style) & WS_CAPTION) != 0)
                SetWindowLong(form.Handle(), GWL_STYLE,
                              static_cast<int32_t>(static_cast<uint32_t>(style) & ~WS_CAPTION));
        }
        form.SetWindowState(wsMaximized);
    } else {
        form.SetFormStyle(fsNormal);
        form.SetBorderStyle(bsSizeable);
        form.SetWindowState(wsMaximized);
        form.SetBorderIcons(TBorderIcons{biSystemMenu});
    }
}

void TNDFullScreenMaker::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    // Forgets a freed form, so that neither ApplyToForm nor the destructor uses the dead pointer.
    if (Operation == opRemove && AComponent == form_)
        form_ = nullptr;
}

void NDFullScreenMakerInitialization()
{
    RegisterClass(TNDFullScreenMaker::StaticClass());
}

void NDFullScreenMakerFinalization()
{
    UnRegisterClass(TNDFullScreenMaker::StaticClass());
}

} // namespace vx
