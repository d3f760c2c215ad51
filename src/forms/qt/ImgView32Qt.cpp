/*
 * Shows an image view as a plain widget that the control paints, with two Qt scroll bars laid over
 * it. Sync copies range, page, position and place from the view to the bars; in the other
 * direction a bar's valueChanged becomes a relative Scroll on the view. The flag syncing_
 * separates the two, so values set by Sync do not come back as scrolling. The backend calls Sync
 * after creation, after a change of bounds and when the view reports ivScrollBars.
 */
#include "forms/qt/ImgView32Qt.h"

#include "forms/Forms.h"
#include "forms/GR32_Image.h"
#include "forms/qt/ControlWidgets.h"

#include <QScrollBar>

namespace vx {

namespace {

// What a signal handler of ours let through goes to the application, not into Qt.
template <class F> void Guarded(TObject* sender, F&& f)
{
    try {
        f();
    } catch (...) {
        Application()->HandleException(sender, std::current_exception());
    }
}

class TImgViewWidget : public QWidget {
public:
    TImgViewWidget(QWidget* parent, TCustomImgView32* view)
        : QWidget(parent), view_(view), horz_(new QScrollBar(Qt::Horizontal, this)),
          vert_(new QScrollBar(Qt::Vertical, this))
    {
        horz_->hide();
        vert_->hide();
        QObject::connect(horz_, &QScrollBar::valueChanged, [this](int value) {
            // The bar reports an absolute value while Scroll takes a distance: at position 100, a
            // bar moved to 120 gives Scroll(20, 0).
            if (!syncing_)
                Guarded(view_, [&] { view_->Scroll(value - view_->ScrollPos().X, 0); });
        });
        QObject::connect(vert_, &QScrollBar::valueChanged, [this](int value) {
            if (!syncing_)
                Guarded(view_, [&] { view_->Scroll(0, value - view_->ScrollPos().Y); });
        });
    }

    void Sync()
    {
        syncing_ = true;
        const TRect viewport = view_->GetViewportRect();
        const TSize range = view_->ScrollRange();
        const TPoint pos = view_->ScrollPos();
        SyncBar(horz_, view_->GetScrollBarRect(true), range.cx, viewport.Right - viewport.Left, pos.X);
        SyncBar(vert_, view_->GetScrollBarRect(false), range.cy, viewport.Bottom - viewport.Top, pos.Y);
        syncing_ = false;
    }

private:
    void SyncBar(QScrollBar* bar, const TRect& place, int32_t range, int32_t page, int32_t value)
    {
        // An empty place is how the view says that it wants no bar in this direction.
        if (IsRectEmpty(place)) {
            bar->hide();
            return;
        }
        // The range goes before the value because Qt clamps a value to the current range; the
        // other order would cut a position beyond the old range.
        bar->setRange(0, range);
        // Page and small step are kept at 1 or more, so that a viewport without size or an
        // increment of 0 still gives a usable step.
        bar->setPageStep(std::max(page, 1));
        bar->setSingleStep(std::max(view_->ScrollBars()->Increment(), 1));
        bar->setValue(value);
        // A bar shown while the content fits stays, but cannot move.
        bar->setEnabled(range > 0);
        bar->setGeometry(place.Left, place.Top, place.Right - place.Left, place.Bottom - place.Top);
        bar->show();
    }

    TCustomImgView32* view_;
    QScrollBar* horz_;
    QScrollBar* vert_;
    bool syncing_ = false;
};

class TQtImgView32Backend : public TNativeWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* widget = new TImgViewWidget(ParentWidgetOf(control), static_cast<TCustomImgView32*>(control));
        RouteWidgetEvents(widget, control, true);
        TNativeWidget* made = ShowNew(control, widget);
        // Needs the bounds that ShowNew has just applied, since the bars' places and pages come
        // from the viewport.
        widget->Sync();
        return made;
    }
    void UpdateBounds(TWinControl* control, TNativeWidget* widget) override
    {
        TNativeWidgetBackend::UpdateBounds(control, widget);
        static_cast<TImgViewWidget*>(QtWidget(widget))->Sync();
    }
    void UpdateProperty(TWinControl*, TNativeWidget* widget, uint32_t property) override
    {
        if (property == TCustomImgView32::ivScrollBars)
            static_cast<TImgViewWidget*>(QtWidget(widget))->Sync();
    }
};

TQtImgView32Backend& Backend()
{
    // Never destroyed, as the other backends: a view may be alive at exit.
    static auto* backend = new TQtImgView32Backend();
    return *backend;
}

} // namespace

void RegisterImgView32Backend()
{
    RegisterWidgetBackend(TCustomImgView32::StaticClass(), &Backend());
}

void UnregisterImgView32Backend()
{
    UnregisterWidgetBackend(TCustomImgView32::StaticClass());
}

} // namespace vx
