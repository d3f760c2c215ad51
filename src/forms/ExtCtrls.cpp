#include "forms/ExtCtrls.h"

#include "forms/FormsUnitSections.h"
#include "forms/PaintHelpers.h"

#include <algorithm>

namespace vx {

namespace {

// Bevels of one cut, width pixels wide; rect shrinks by them.
void DrawBevel(TPaintSurface& surface, TRect& rect, TBevelCut cut, int32_t width)
{
    if (cut == bvNone)
        return;
    for (int32_t i = 0; i < width; ++i) {
        if (cut == bvRaised)
            DrawFrame3D(surface, rect, clBtnHighlight, clBtnShadow);
        else if (cut == bvLowered)
            DrawFrame3D(surface, rect, clBtnShadow, clBtnHighlight);
        else
            rect = TRect{rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1};
    }
}

} // namespace

// ---- TCustomPanel ----------------------------------------------------------------------------------------------

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner), font_(std::make_unique<TFont>())
{
    font_->OnChange = MakeMethod<&TCustomPanel::FontChanged>(this);
    SetColor(clBtnFace);
    SetBounds(Left(), Top(), 185, 41);
}

TCustomPanel::~TCustomPanel() = default;

void TPanel::Publish(TPublisher& p)
{
    // Made on a button face: stored only when another colour is chosen.
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clBtnFace);
    p.Property("Alignment", &TPanel::Alignment, &TPanel::SetAlignment).Default(taCenter);
    p.Property("BevelInner", &TPanel::BevelInner, &TPanel::SetBevelInner).Default(bvNone);
    p.Property("BevelOuter", &TPanel::BevelOuter, &TPanel::SetBevelOuter).Default(bvRaised);
    p.Property("BevelWidth", &TPanel::BevelWidth, &TPanel::SetBevelWidth).Default(1);
    p.Property("BorderWidth", &TPanel::BorderWidth, &TPanel::SetBorderWidth).Default(0);
    p.Property("Font", &TPanel::Font, &TPanel::SetFont);
}

void TCustomPanel::SetAlignment(TAlignment value)
{
    alignment_ = value;
    Invalidate();
}

void TCustomPanel::SetBevelInner(TPanelBevel value)
{
    bevelInner_ = value;
    Invalidate();
}

void TCustomPanel::SetBevelOuter(TPanelBevel value)
{
    bevelOuter_ = value;
    Invalidate();
}

void TCustomPanel::SetBevelWidth(int32_t value)
{
    bevelWidth_ = std::max(1, value);
    Invalidate();
}

void TCustomPanel::SetBorderWidth(int32_t value)
{
    borderWidth_ = std::max(0, value);
    Invalidate();
}

void TCustomPanel::FontChanged(TObject*)
{
    Invalidate();
}

void TCustomPanel::TextChanged()
{
    TCustomControl::TextChanged();
    Invalidate();
}

void TCustomPanel::Paint()
{
    TControlPaint paint(Canvas());
    TPaintSurface* surface = paint.Surface();
    if (surface == nullptr)
        return;
    TRect rect{0, 0, Width(), Height()};
    surface->FillRect(rect, Color());
    DrawBevel(*surface, rect, bevelOuter_, bevelWidth_);
    rect =
        TRect{rect.Left + borderWidth_, rect.Top + borderWidth_, rect.Right - borderWidth_, rect.Bottom - borderWidth_};
    DrawBevel(*surface, rect, bevelInner_, bevelWidth_);
    surface->DrawText(rect, Caption(), *font_, tfVCenter | TextFlagsOf(alignment_));
}

// ---- TImage ----------------------------------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TGraphicControl(owner), picture_(std::make_unique<TPicture>())
{
    picture_->OnChange = MakeMethod<&TImage::PictureChanged>(this);
    SetBounds(Left(), Top(), 105, 105);
}

TImage::~TImage()
{
    picture_->OnChange = TNotifyEvent();
}

void TImage::Publish(TPublisher& p)
{
    p.Property("AutoSize", &TImage::AutoSize, &TImage::SetAutoSize).Default(0);
    p.Property("Center", &TImage::Center, &TImage::SetCenter).Default(0);
    p.Property("Picture", &TImage::Picture, &TImage::SetPicture);
    p.Property("Proportional", &TImage::Proportional, &TImage::SetProportional).Default(0);
    p.Property("Stretch", &TImage::Stretch, &TImage::SetStretch).Default(0);
    p.Property("Transparent", &TImage::Transparent, &TImage::SetTransparent).Default(0);
}

void TImage::SetStretch(bool value)
{
    stretch_ = value;
    Invalidate();
}

void TImage::SetCenter(bool value)
{
    center_ = value;
    Invalidate();
}

void TImage::SetProportional(bool value)
{
    proportional_ = value;
    Invalidate();
}

void TImage::SetTransparent(bool value)
{
    transparent_ = value;
    Invalidate();
}

void TImage::SetAutoSize(bool value)
{
    autoSize_ = value;
    PictureChanged(nullptr);
}

void TImage::PictureChanged(TObject*)
{
    if (autoSize_ && picture_->Width() > 0 && picture_->Height() > 0)
        SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
    Invalidate();
}

TRect TImage::DestRect() const
{
    const int32_t pw = picture_->Width();
    const int32_t ph = picture_->Height();
    const int32_t cw = Width();
    const int32_t ch = Height();
    int32_t w = pw;
    int32_t h = ph;
    if (stretch_ || (proportional_ && (pw > cw || ph > ch))) {
        if (proportional_ && pw > 0 && ph > 0) {
            // The largest size of the picture's proportions that fits.
            if (int64_t{cw} * ph <= int64_t{ch} * pw) {
                w = cw;
                h = static_cast<int32_t>(int64_t{ph} * cw / pw);
            } else {
                h = ch;
                w = static_cast<int32_t>(int64_t{pw} * ch / ph);
            }
        } else {
            w = cw;
            h = ch;
        }
    }
    int32_t x = 0;
    int32_t y = 0;
    if (center_) {
        x = (cw - w) / 2;
        y = (ch - h) / 2;
    }
    return TRect{x, y, x + w, y + h};
}

void TImage::Paint()
{
    TControlPaint paint(Canvas());
    TPaintSurface* surface = paint.Surface();
    TGraphic* graphic = picture_->Graphic();
    if (surface == nullptr || graphic == nullptr || graphic->Empty())
        return;
    // Other graphics are drawn into a 32-bit bitmap first.
    TBitmap converted;
    const TBitmap* bitmap = dynamic_cast<TBitmap*>(graphic);
    if (bitmap == nullptr) {
        converted.SetPixelFormat(pf32bit);
        converted.SetSize(graphic->Width(), graphic->Height());
        graphic->Draw(*converted.Canvas(), TRect{0, 0, graphic->Width(), graphic->Height()});
        bitmap = &converted;
    }
    surface->DrawBitmap(DestRect(), *bitmap, !transparent_);
}

// ---- TPaintBox -------------------------------------------------------------------------------------------------

TPaintBox::TPaintBox(TComponent* owner) : TGraphicControl(owner)
{
    SetBounds(Left(), Top(), 105, 105);
}

void TPaintBox::Publish(TPublisher& p)
{
    p.Property("OnPaint", &TPaintBox::OnPaint);
}

void TPaintBox::Paint()
{
    OnPaint(this);
}

// ---- TSplitter -------------------------------------------------------------------------------------------------

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner)
{
    SetBounds(Left(), Top(), 3, 100);
    SetAlign(alLeft);
    SetCursor(crHSplit);
    SetColor(clBtnFace);
}

void TSplitter::Publish(TPublisher& p)
{
    // Made on a button face: stored only when another colour is chosen.
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clBtnFace);
    p.Property("AutoSnap", &TSplitter::AutoSnap, &TSplitter::SetAutoSnap).Default(1);
    p.Property("Beveled", &TSplitter::Beveled, &TSplitter::SetBeveled).Default(0);
    p.Property("MinSize", &TSplitter::MinSize, &TSplitter::SetMinSize).Default(30);
    p.Property("ResizeStyle", &TSplitter::ResizeStyle, &TSplitter::SetResizeStyle).Default(rsPattern);
    p.Property("OnCanResize", &TSplitter::OnCanResize);
    p.Property("OnMoved", &TSplitter::OnMoved);
    p.Property("OnPaint", &TSplitter::OnPaint);
}

void TSplitter::SetBeveled(bool value)
{
    beveled_ = value;
    Invalidate();
}

TControl* TSplitter::ResizeControl() const
{
    TWinControl* parent = Parent();
    if (parent == nullptr)
        return nullptr;
    // The control the splitter touches on the side its alignment points away from.
    TPoint p;
    switch (Align()) {
    case alLeft:
        p = TPoint{Left() - 1, Top()};
        break;
    case alRight:
        p = TPoint{Left() + Width(), Top()};
        break;
    case alTop:
        p = TPoint{Left(), Top() - 1};
        break;
    case alBottom:
        p = TPoint{Left(), Top() + Height()};
        break;
    default:
        return nullptr;
    }
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (c == this || !c->Visible() || c->Align() != Align())
            continue;
        TRect r = c->BoundsRect();
        // A control closed to 0 reaches one pixel towards the splitter, so that it can be opened again.
        const bool leading = Align() == alLeft || Align() == alTop;
        if (r.Right == r.Left)
            (leading ? r.Left : r.Right) += leading ? -1 : 1;
        if (r.Bottom == r.Top)
            (leading ? r.Top : r.Bottom) += leading ? -1 : 1;
        if (p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom)
            return c;
    }
    return nullptr;
}

int32_t TSplitter::SizeAt(int32_t x, int32_t y) const
{
    const int32_t dx = x - downAt_.X;
    const int32_t dy = y - downAt_.Y;
    switch (Align()) {
    case alLeft:
        return startSize_ + dx;
    case alRight:
        return startSize_ - dx;
    case alTop:
        return startSize_ + dy;
    default:
        return startSize_ - dy;
    }
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    TGraphicControl::MouseDown(button, shift, x, y);
    if (button != mbLeft)
        return;
    dragControl_ = ResizeControl();
    if (dragControl_ == nullptr)
        return;
    const bool horizontal = Align() == alLeft || Align() == alRight;
    downAt_ = TPoint{x, y};
    startSize_ = horizontal ? dragControl_->Width() : dragControl_->Height();
    newSize_ = startSize_;
    // What the others aligned across the same way leave, less MinSize for the client area.
    TWinControl* parent = Parent();
    maxSize_ = (horizontal ? parent->ClientWidth() : parent->ClientHeight()) - minSize_;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (!c->Visible())
            continue;
        if (horizontal && (c->Align() == alLeft || c->Align() == alRight))
            maxSize_ -= c->Width();
        else if (!horizontal && (c->Align() == alTop || c->Align() == alBottom))
            maxSize_ -= c->Height();
    }
    maxSize_ += startSize_;
}

void TSplitter::MouseMove(TShiftState shift, int32_t x, int32_t y)
{
    TGraphicControl::MouseMove(shift, x, y);
    if (dragControl_ == nullptr)
        return;
    newSize_ = SizeAt(x, y);
    if (resizeStyle_ == rsUpdate)
        ApplySize(newSize_);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (dragControl_ != nullptr && button == mbLeft) {
        newSize_ = SizeAt(x, y);
        ApplySize(newSize_);
        dragControl_ = nullptr;
    }
    TGraphicControl::MouseUp(button, shift, x, y);
}

void TSplitter::ApplySize(int32_t size)
{
    if (size > maxSize_)
        size = maxSize_;
    if (size < minSize_)
        size = autoSnap_ ? 0 : minSize_;
    size = std::max(0, size);
    bool accept = true;
    OnCanResize(this, size, accept);
    if (!accept || dragControl_ == nullptr)
        return;
    const bool horizontal = Align() == alLeft || Align() == alRight;
    if ((horizontal ? dragControl_->Width() : dragControl_->Height()) == size)
        return;
    if (horizontal)
        dragControl_->SetWidth(size);
    else
        dragControl_->SetHeight(size);
    OnMoved(this);
}

void TSplitter::Paint()
{
    {
        TControlPaint paint(Canvas());
        if (TPaintSurface* surface = paint.Surface()) {
            TRect rect{0, 0, Width(), Height()};
            surface->FillRect(rect, Color());
            if (beveled_)
                DrawFrame3D(*surface, rect, clBtnHighlight, clBtnShadow);
        }
    }
    OnPaint(this);
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void ExtCtrlsInitialization()
{
    RegisterClass(TPanel::StaticClass());
    RegisterClass(TImage::StaticClass());
    RegisterClass(TPaintBox::StaticClass());
    RegisterClass(TSplitter::StaticClass());
}

void ExtCtrlsFinalization()
{
    UnRegisterClass(TSplitter::StaticClass());
    UnRegisterClass(TPaintBox::StaticClass());
    UnRegisterClass(TImage::StaticClass());
    UnRegisterClass(TPanel::StaticClass());
}

} // namespace vx
