#include "forms/Controls.h"

#include "forms/FormsUnitSections.h"

#include "rtl/SysUtils.h"

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace vx {

// ---- Window handles -------------------------------------------------------------------------------------------

namespace {

struct THandleTable {
    std::unordered_map<HWND, TWinControl*> Controls;
    HWND Next = 1;
};

THandleTable& Handles()
{
    static THandleTable table;
    return table;
}

HWND NewHandle(TWinControl* control)
{
    auto& table = Handles();
    // Ids wrap around after 2^32 - 1 windows; an id in use is skipped, 0 never given.
    while (table.Next == 0 || table.Controls.count(table.Next) != 0)
        ++table.Next;
    const HWND h = table.Next++;
    table.Controls[h] = control;
    return h;
}

// ---- Backends -------------------------------------------------------------------------------------------------

// Without a QApplication: windows are ids only.
class THeadlessBackend : public TWidgetBackend {
public:
    QWidget* CreateWidget(TWinControl*) override { return nullptr; }
    void DestroyWidget(TWinControl*, QWidget*) override {}
    void UpdateBounds(TWinControl*, QWidget*) override {}
    void UpdateVisible(TWinControl*, QWidget*) override {}
    void UpdateEnabled(TWinControl*, QWidget*) override {}
    void UpdateText(TWinControl*, QWidget*) override {}
};

// A plain QWidget: the backend of TWinControl and of every class without one of its own.
class TQtWinControlBackend : public TWidgetBackend {
public:
    QWidget* CreateWidget(TWinControl* control) override
    {
        QWidget* parentWidget = control->Parent() != nullptr ? control->Parent()->Widget() : nullptr;
        auto* widget = new QWidget(parentWidget);
        widget->setGeometry(control->Left(), control->Top(), control->Width(), control->Height());
        widget->setEnabled(control->Enabled());
        UpdateText(control, widget);
        widget->setVisible(control->Visible());
        return widget;
    }
    void DestroyWidget(TWinControl*, QWidget* widget) override { delete widget; }
    void UpdateBounds(TWinControl* control, QWidget* widget) override
    {
        widget->setGeometry(control->Left(), control->Top(), control->Width(), control->Height());
    }
    void UpdateVisible(TWinControl* control, QWidget* widget) override { widget->setVisible(control->Visible()); }
    void UpdateEnabled(TWinControl* control, QWidget* widget) override { widget->setEnabled(control->Enabled()); }
    void UpdateText(TWinControl* control, QWidget* widget) override
    {
        if (widget->isWindow())
            widget->setWindowTitle(QString::fromStdString(control->Caption()));
    }
};

struct TBackends {
    std::unordered_map<TClass, TWidgetBackend*> ByClass;
    THeadlessBackend Headless;
    TQtWinControlBackend WinControl;
};

TBackends& Backends()
{
    static TBackends backends;
    return backends;
}

} // namespace

void RegisterWidgetBackend(TClass cls, TWidgetBackend* backend)
{
    Backends().ByClass[cls] = backend;
}

void UnregisterWidgetBackend(TClass cls)
{
    Backends().ByClass.erase(cls);
}

TWidgetBackend& WidgetBackendOf(TClass cls)
{
    auto& backends = Backends();
    if (QCoreApplication::instance() == nullptr)
        return backends.Headless;
    for (TClass c = cls; c != nullptr; c = c->Parent()) {
        auto it = backends.ByClass.find(c);
        if (it != backends.ByClass.end())
            return *it->second;
    }
    return backends.Headless;
}

void ControlsInitialization()
{
    RegisterClass(TControl::StaticClass());
    RegisterClass(TWinControl::StaticClass());
    RegisterWidgetBackend(TWinControl::StaticClass(), &Backends().WinControl);
}

void ControlsFinalization()
{
    UnregisterWidgetBackend(TWinControl::StaticClass());
    UnRegisterClass(TWinControl::StaticClass());
    UnRegisterClass(TControl::StaticClass());
}

// ---- TControl -------------------------------------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl()
{
    SetParent(nullptr);
}

void TControl::Publish(TPublisher& p)
{
    p.Property("Left", &TControl::Left, &TControl::SetLeft);
    p.Property("Top", &TControl::Top, &TControl::SetTop);
    p.Property("Width", &TControl::Width, &TControl::SetWidth);
    p.Property("Height", &TControl::Height, &TControl::SetHeight);
    p.Property("Align", &TControl::Align, &TControl::SetAlign).Default(alNone);
    p.Property("Caption", &TControl::Caption, &TControl::SetCaption);
    p.Property("Enabled", &TControl::Enabled, &TControl::SetEnabled).Default(1);
    p.Property("Hint", &TControl::Hint, &TControl::SetHint);
    p.Property("Visible", &TControl::Visible, &TControl::SetVisible).Default(1);
}

void TControl::SetParent(TWinControl* value)
{
    if (value == parent_)
        return;
    if (parent_ != nullptr)
        parent_->RemoveControl(this);
    if (value != nullptr)
        value->InsertControl(this);
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (left == left_ && top == top_ && width == width_ && height == height_)
        return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    BoundsChanged();
    if (align_ != alNone)
        RequestParentAlign();
}

void TControl::SetAlign(TAlign value)
{
    if (value == align_)
        return;
    align_ = value;
    RequestParentAlign();
}

void TControl::SetVisible(bool value)
{
    if (value == visible_)
        return;
    visible_ = value;
    VisibleChanged();
    if (align_ != alNone)
        RequestParentAlign();
}

void TControl::SetEnabled(bool value)
{
    if (value == enabled_)
        return;
    enabled_ = value;
    EnabledChanged();
}

void TControl::SetCaption(const std::string& value)
{
    if (value == caption_)
        return;
    caption_ = value;
    TextChanged();
}

void TControl::RequestParentAlign()
{
    if (parent_ != nullptr)
        parent_->AlignControls();
}

// ---- TWinControl ----------------------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl()
{
    if (HandleAllocated())
        DestroyWnd();
    // Children that this control does not own stay alive, without a parent.
    for (TControl* control : controls_)
        control->parent_ = nullptr;
    controls_.clear();
}

TControl* TWinControl::Controls(int index) const
{
    if (index < 0 || index >= ControlCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return controls_[static_cast<size_t>(index)];
}

void TWinControl::InsertControl(TControl* control)
{
    if (control->parent_ != nullptr)
        control->parent_->RemoveControl(control);
    controls_.push_back(control);
    control->parent_ = this;
    auto* windowed = dynamic_cast<TWinControl*>(control);
    if (windowed != nullptr && HandleAllocated() && !windowed->HandleAllocated())
        windowed->CreateWnd();
    AlignControls();
}

void TWinControl::RemoveControl(TControl* control)
{
    auto it = std::find(controls_.begin(), controls_.end(), control);
    if (it == controls_.end())
        return;
    auto* windowed = dynamic_cast<TWinControl*>(control);
    if (windowed != nullptr && windowed->HandleAllocated())
        windowed->DestroyWnd();
    controls_.erase(it);
    control->parent_ = nullptr;
    AlignControls();
}

HWND TWinControl::Handle()
{
    if (handle_ == 0) {
        // A child's window lives in its parent's: the parent's comes first and makes this one too.
        if (Parent() != nullptr)
            Parent()->HandleNeeded();
        if (handle_ == 0)
            CreateWnd();
    }
    return handle_;
}

TWinControl* TWinControl::FindControl(HWND h)
{
    auto& table = Handles().Controls;
    auto it = table.find(h);
    return it != table.end() ? it->second : nullptr;
}

void TWinControl::CreateWnd()
{
    handle_ = NewHandle(this);
    backend_ = &WidgetBackendOf(ClassType());
    widget_ = backend_->CreateWidget(this);
    for (TControl* control : controls_)
        if (auto* windowed = dynamic_cast<TWinControl*>(control); windowed != nullptr && !windowed->HandleAllocated())
            windowed->CreateWnd();
}

void TWinControl::DestroyWnd()
{
    for (TControl* control : controls_)
        if (auto* windowed = dynamic_cast<TWinControl*>(control); windowed != nullptr && windowed->HandleAllocated())
            windowed->DestroyWnd();
    if (widget_ != nullptr)
        backend_->DestroyWidget(this, widget_);
    widget_ = nullptr;
    backend_ = nullptr;
    Handles().Controls.erase(handle_);
    handle_ = 0;
}

void TWinControl::VisibleChanged()
{
    // Showing a window is what first needs it.
    if (Visible() && !HandleAllocated() && (Parent() == nullptr || Parent()->HandleAllocated()))
        HandleNeeded();
    else if (widget_ != nullptr)
        backend_->UpdateVisible(this, widget_);
}

void TWinControl::EnabledChanged()
{
    if (widget_ != nullptr)
        backend_->UpdateEnabled(this, widget_);
}

void TWinControl::TextChanged()
{
    if (widget_ != nullptr)
        backend_->UpdateText(this, widget_);
}

void TWinControl::BoundsChanged()
{
    if (widget_ != nullptr)
        backend_->UpdateBounds(this, widget_);
    AlignControls();
}

void TWinControl::EnableAlign()
{
    if (alignDisabled_ > 0 && --alignDisabled_ == 0 && alignPending_)
        AlignControls();
}

void TWinControl::Loaded()
{
    inherited::Loaded();
    if (alignPending_)
        AlignControls();
}

void TWinControl::Realign()
{
    AlignControls();
}

void TWinControl::AlignControls()
{
    if (aligning_ || alignDisabled_ > 0 || ComponentState().Contains(csLoading)) {
        if (!aligning_)
            alignPending_ = true;
        return;
    }
    alignPending_ = false;
    aligning_ = true;
    TRect rest = ClientRect();
    std::vector<TControl*> group;
    // The group of one alignment in placing order: by key, ties in list order.
    auto collect = [&](TAlign align, auto key) {
        group.clear();
        for (TControl* control : controls_)
            if (control->Align() == align && control->Visible())
                group.push_back(control);
        std::stable_sort(group.begin(), group.end(),
                         [&](const TControl* a, const TControl* b) { return key(a) < key(b); });
    };
    collect(alTop, [](const TControl* c) { return int64_t{c->Top()}; });
    for (TControl* c : group) {
        c->SetBounds(rest.Left, rest.Top, rest.Right - rest.Left, c->Height());
        rest.Top += c->Height();
    }
    // Bottom ones from the lowest up.
    collect(alBottom, [](const TControl* c) { return -(int64_t{c->Top()} + c->Height()); });
    for (TControl* c : group) {
        c->SetBounds(rest.Left, rest.Bottom - c->Height(), rest.Right - rest.Left, c->Height());
        rest.Bottom -= c->Height();
    }
    collect(alLeft, [](const TControl* c) { return int64_t{c->Left()}; });
    for (TControl* c : group) {
        c->SetBounds(rest.Left, rest.Top, c->Width(), rest.Bottom - rest.Top);
        rest.Left += c->Width();
    }
    // Right ones from the rightmost in.
    collect(alRight, [](const TControl* c) { return -(int64_t{c->Left()} + c->Width()); });
    for (TControl* c : group) {
        c->SetBounds(rest.Right - c->Width(), rest.Top, c->Width(), rest.Bottom - rest.Top);
        rest.Right -= c->Width();
    }
    collect(alClient, [](const TControl*) { return int64_t{0}; });
    for (TControl* c : group)
        c->SetBounds(rest.Left, rest.Top, rest.Right - rest.Left, rest.Bottom - rest.Top);
    aligning_ = false;
}

} // namespace vx
