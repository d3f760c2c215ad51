#include "forms/StdCtrls.h"

#include "forms/ControlWidgets.h"
#include "forms/Forms.h"
#include "forms/FormsUnitSections.h"
#include "forms/PaintHelpers.h"
#include "forms/WinApi.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>

#include <type_traits>

namespace vx {

// ---- TCustomLabel ----------------------------------------------------------------------------------------------

TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner), font_(std::make_unique<TFont>())
{
    font_->OnChange = MakeMethod<&TCustomLabel::FontChanged>(this);
    SetBounds(Left(), Top(), 65, 17);
}

TCustomLabel::~TCustomLabel() = default;

void TLabel::Publish(TPublisher& p)
{
    p.Property("Alignment", &TLabel::Alignment, &TLabel::SetAlignment).Default(taLeftJustify);
    p.Property("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize).Default(1);
    p.Property("Font", &TLabel::Font, &TLabel::SetFont);
    p.Property("Layout", &TLabel::Layout, &TLabel::SetLayout).Default(tlTop);
    p.Property("Transparent", &TLabel::Transparent, &TLabel::SetTransparent).Default(0);
    p.Property("WordWrap", &TLabel::WordWrap, &TLabel::SetWordWrap).Default(0);
}

void TCustomLabel::SetAlignment(TAlignment value)
{
    if (value == alignment_)
        return;
    alignment_ = value;
    Invalidate();
}

void TCustomLabel::SetAutoSize(bool value)
{
    if (value == autoSize_)
        return;
    autoSize_ = value;
    AdjustBounds();
}

void TCustomLabel::SetLayout(TTextLayout value)
{
    if (value == layout_)
        return;
    layout_ = value;
    Invalidate();
}

void TCustomLabel::SetTransparent(bool value)
{
    if (value == transparent_)
        return;
    transparent_ = value;
    Invalidate();
}

void TCustomLabel::SetWordWrap(bool value)
{
    if (value == wordWrap_)
        return;
    wordWrap_ = value;
    AdjustBounds();
    Invalidate();
}

void TCustomLabel::FontChanged(TObject*)
{
    AdjustBounds();
    Invalidate();
}

void TCustomLabel::TextChanged()
{
    TGraphicControl::TextChanged();
    AdjustBounds();
    Invalidate();
}

void TCustomLabel::Loaded()
{
    TGraphicControl::Loaded();
    AdjustBounds();
}

void TCustomLabel::AdjustBounds()
{
    // Text is measured with Qt's fonts, which need the GUI application.
    if (!autoSize_ || ComponentState().Contains(csLoading) ||
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    const QFontMetrics metrics(QtFontOf(*font_));
    const QString text = QString::fromStdString(Caption());
    QRect bounds;
    if (wordWrap_)
        bounds = metrics.boundingRect(QRect(0, 0, std::max(1, Width()), 100000), Qt::TextWordWrap, text);
    else
        bounds = metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, text.isEmpty() ? QStringLiteral(" ") : text);
    const int32_t width = wordWrap_ ? Width() : bounds.width();
    // Right-aligned labels keep their right edge.
    const int32_t left = alignment_ == taRightJustify ? Left() + Width() - width : Left();
    SetBounds(left, Top(), width, bounds.height());
}

void TCustomLabel::Paint()
{
    TControlPaint paint(Canvas());
    QPainter* painter = paint.Painter();
    if (painter == nullptr)
        return;
    const TRect rect{0, 0, Width(), Height()};
    if (!transparent_)
        FillWithColor(*painter, rect, Color());
    int flags = alignment_ == taLeftJustify    ? Qt::AlignLeft
                : alignment_ == taRightJustify ? Qt::AlignRight
                                               : Qt::AlignHCenter;
    flags |= layout_ == tlTop ? Qt::AlignTop : layout_ == tlBottom ? Qt::AlignBottom : Qt::AlignVCenter;
    if (wordWrap_)
        flags |= Qt::TextWordWrap;
    TFont font;
    font.Assign(font_.get());
    if (!Enabled())
        font.SetColor(clGrayText);
    DrawTextIn(*painter, rect, Caption(), font, flags);
}

// ---- TButton ---------------------------------------------------------------------------------------------------

namespace {

template <class E> void ApplyMemoState(TCustomMemo& memo, E* edit)
{
    const QString text = QString::fromStdString(memo.Text());
    if (edit->toPlainText() != text) {
        const QSignalBlocker blocker(edit);
        edit->setPlainText(text);
    }
    edit->setReadOnly(memo.ReadOnly());
    const TScrollStyle bars = memo.ScrollBars();
    edit->setHorizontalScrollBarPolicy(bars == ssHorizontal || bars == ssBoth ? Qt::ScrollBarAlwaysOn
                                                                              : Qt::ScrollBarAsNeeded);
    edit->setVerticalScrollBarPolicy(bars == ssVertical || bars == ssBoth ? Qt::ScrollBarAlwaysOn
                                                                          : Qt::ScrollBarAsNeeded);
    // A horizontal scroll bar means lines are never wrapped.
    const bool wrap = memo.WordWrap() && bars != ssHorizontal && bars != ssBoth;
    if constexpr (std::is_same_v<E, QPlainTextEdit>)
        edit->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    else
        edit->setLineWrapMode(wrap ? E::WidgetWidth : E::NoWrap);
}

// A button is Qt's push button: its clicked signal is the control's Click, so keyboard and mouse presses both
// count once (the routed mouse messages make no click of their own).
class TQtButtonBackend : public TNativeWidgetBackend {
public:
    QWidget* CreateWidget(TWinControl* control) override
    {
        QWidget* parentWidget = control->Parent() != nullptr ? control->Parent()->Widget() : nullptr;
        auto* button = new QPushButton(parentWidget);
        RouteWidgetEvents(button, control, false);
        auto* owner = static_cast<TButton*>(control);
        QObject::connect(button, &QPushButton::clicked, button, [owner] {
            try {
                owner->Click();
            } catch (...) {
                if (Application() != nullptr)
                    Application()->HandleException(owner, std::current_exception());
            }
        });
        UpdateText(control, button);
        return ShowNew(control, button);
    }
    void UpdateText(TWinControl* control, QWidget* widget) override
    {
        auto* button = static_cast<QPushButton*>(widget);
        button->setText(QString::fromStdString(control->Caption()));
        button->setDefault(static_cast<TButton*>(control)->Default());
    }
};

// A memo is Qt's plain-text editor.
class TQtMemoBackend : public TNativeWidgetBackend {
public:
    QWidget* CreateWidget(TWinControl* control) override
    {
        QWidget* parentWidget = control->Parent() != nullptr ? control->Parent()->Widget() : nullptr;
        auto* edit = new QPlainTextEdit(parentWidget);
        RouteWidgetEvents(edit, control, false);
        auto* memo = static_cast<TCustomMemo*>(control);
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [memo, edit] {
            try {
                memo->WidgetTextChanged(edit->toPlainText().toStdString());
            } catch (...) {
                if (Application() != nullptr)
                    Application()->HandleException(memo, std::current_exception());
            }
        });
        ApplyMemoState(*memo, edit);
        return ShowNew(control, edit);
    }
};

TQtButtonBackend& ButtonBackend()
{
    static TQtButtonBackend backend;
    return backend;
}

TQtMemoBackend& MemoBackend()
{
    static TQtMemoBackend backend;
    return backend;
}

} // namespace

TButton::TButton(TComponent* owner) : TButtonControl(owner)
{
    TControlStyle style = ControlStyle();
    style.Exclude(csClickEvents);
    SetControlStyle(style);
    SetTabStop(true);
    SetBounds(Left(), Top(), 75, 25);
}

TButton::~TButton() = default;

void TButton::Publish(TPublisher& p)
{
    p.Property("Action", &TButton::Action, &TButton::SetAction);
    p.Property("Cancel", &TButton::Cancel, &TButton::SetCancel).Default(0);
    p.Property("Default", &TButton::Default, &TButton::SetDefault).Default(0);
    p.Property("ModalResult", &TButton::ModalResult, &TButton::SetModalResult).Default(mrNone);
}

void TButton::SetAction(TBasicAction* value)
{
    action_.Set(
        this, [](TControl* c) { return new TControlActionLink(c); }, value);
}

void TButton::Click()
{
    if (!Enabled())
        return;
    if (modalResult_ != mrNone)
        if (TCustomForm* form = GetParentForm(this))
            form->SetModalResult(modalResult_);
    if (!action_.Click(this))
        TButtonControl::Click();
}

void TButton::WndProc(TMessage& message)
{
    if (message.Msg == CM_DIALOGKEY) {
        const auto key = static_cast<uint16_t>(message.WParam);
        if (((key == VK_RETURN && default_) || (key == VK_ESCAPE && cancel_)) && Enabled() && Showing()) {
            Click();
            message.Result = 1;
            return;
        }
    }
    TButtonControl::WndProc(message);
}

void TButton::Notification(TComponent* component, TOperation operation)
{
    TButtonControl::Notification(component, operation);
    if (operation == opRemove)
        action_.Forget(this, component);
}

// ---- TCustomMemo -----------------------------------------------------------------------------------------------

TCustomMemo::TCustomMemo(TComponent* owner) : TWinControl(owner), lines_(std::make_unique<TStringList>())
{
    lines_->SetOnChange(MakeMethod<&TCustomMemo::LinesChanged>(this));
    SetTabStop(true);
    SetBounds(Left(), Top(), 185, 89);
}

TCustomMemo::~TCustomMemo()
{
    lines_->SetOnChange(TNotifyEvent());
}

void TMemo::Publish(TPublisher& p)
{
    p.Property("Lines", &TMemo::Lines, &TMemo::SetLines);
    p.Property("ReadOnly", &TMemo::ReadOnly, &TMemo::SetReadOnly).Default(0);
    p.Property("ScrollBars", &TMemo::ScrollBars, &TMemo::SetScrollBars).Default(ssNone);
    p.Property("WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap).Default(1);
    p.Property("OnChange", &TMemo::OnChange);
}

std::string TCustomMemo::Text() const
{
    // The lines joined, without a break after the last.
    std::string text;
    for (int i = 0; i < lines_->Count(); ++i) {
        if (i > 0)
            text += "\n";
        text += lines_->Get(i);
    }
    return text;
}

void TCustomMemo::SetReadOnly(bool value)
{
    if (value == readOnly_)
        return;
    readOnly_ = value;
    UpdateWidget();
}

void TCustomMemo::SetScrollBars(TScrollStyle value)
{
    if (value == scrollBars_)
        return;
    scrollBars_ = value;
    UpdateWidget();
}

void TCustomMemo::SetWordWrap(bool value)
{
    if (value == wordWrap_)
        return;
    wordWrap_ = value;
    UpdateWidget();
}

void TCustomMemo::LinesChanged(TObject*)
{
    if (fromWidget_)
        return;
    UpdateWidget();
    OnChange(this);
}

void TCustomMemo::WidgetTextChanged(const std::string& text)
{
    if (text == Text())
        return;
    fromWidget_ = true;
    try {
        lines_->SetText(text);
    } catch (...) {
        fromWidget_ = false;
        throw;
    }
    fromWidget_ = false;
    OnChange(this);
}

void TCustomMemo::UpdateWidget()
{
    QWidget* widget = Widget();
    if (widget == nullptr)
        return;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        ApplyMemoState(*this, plain);
    else if (auto* rich = qobject_cast<QTextEdit*>(widget))
        ApplyMemoState(*this, rich);
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void StdCtrlsInitialization()
{
    RegisterClass(TLabel::StaticClass());
    RegisterClass(TButton::StaticClass());
    RegisterClass(TMemo::StaticClass());
    RegisterWidgetBackend(TButton::StaticClass(), &ButtonBackend());
    RegisterWidgetBackend(TCustomMemo::StaticClass(), &MemoBackend());
}

void StdCtrlsFinalization()
{
    UnregisterWidgetBackend(TCustomMemo::StaticClass());
    UnregisterWidgetBackend(TButton::StaticClass());
    UnRegisterClass(TMemo::StaticClass());
    UnRegisterClass(TButton::StaticClass());
    UnRegisterClass(TLabel::StaticClass());
}

} // namespace vx
