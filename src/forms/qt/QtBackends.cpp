#include "forms/qt/QtBackends.h"

#include "forms/ComCtrls.h"
#include "forms/Forms.h"
#include "forms/Menus.h"
#include "forms/StdCtrls.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/qt/QtMenus.h"
#include "forms/qt/QtPaint.h"

#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <memory>
#include <type_traits>
#include <unordered_map>

namespace vx {

namespace {

// What a signal handler of ours let through goes to the application, not into Qt.
template <class F> void Guarded(TObject* sender, F&& f)
{
    try {
        f();
    } catch (...) {
        if (Application() != nullptr)
            Application()->HandleException(sender, std::current_exception());
    }
}

// ---- Plain windowed controls -------------------------------------------------------------------------------------

// A plain QWidget that the control paints: the backend of TWinControl and of every class without one of its own.
class TQtWinControlBackend : public TNativeWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* widget = new QWidget(ParentWidgetOf(control));
        RouteWidgetEvents(widget, control, true);
        UpdateText(control, NativeWidget(widget));
        return ShowNew(control, widget);
    }
    void UpdateText(TWinControl* control, TNativeWidget* widget) override
    {
        if (QtWidget(widget)->isWindow())
            QtWidget(widget)->setWindowTitle(QString::fromStdString(control->Caption()));
    }
};

// ---- Forms -------------------------------------------------------------------------------------------------------

// A form's widget: a window of its own (its frame from the form's styles) or, docked, a child widget; with a
// TMainMenu, a menu bar across its top.
class TQtFormBackend : public TNativeWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* form = static_cast<TCustomForm*>(control);
        QWidget* parentWidget = ParentWidgetOf(control);
        auto* widget = new QWidget(parentWidget, parentWidget != nullptr ? Qt::Widget : FlagsOf(form));
        RouteWidgetEvents(widget, control, true);
        SetWidgetBounds(widget, control);
        widget->setEnabled(control->Enabled());
        UpdateText(control, NativeWidget(widget));
        UpdateAppearance(control, NativeWidget(widget));
        ShowAsState(form, widget);
        return NativeWidget(widget);
    }
    void DestroyWidget(TWinControl* control, TNativeWidget* widget) override
    {
        bars_.erase(static_cast<TCustomForm*>(control));
        TNativeWidgetBackend::DestroyWidget(control, widget);
    }
    void UpdateBounds(TWinControl* control, TNativeWidget* widget) override
    {
        SetWidgetBounds(QtWidget(widget), control);
        LayoutMenuBar(static_cast<TCustomForm*>(control));
    }
    void UpdateVisible(TWinControl* control, TNativeWidget* widget) override
    {
        ShowAsState(static_cast<TCustomForm*>(control), QtWidget(widget));
    }
    void UpdateText(TWinControl* control, TNativeWidget* widget) override
    {
        QtWidget(widget)->setWindowTitle(QString::fromStdString(control->Caption()));
    }
    void UpdateParent(TWinControl* control, TNativeWidget* native) override
    {
        auto* form = static_cast<TCustomForm*>(control);
        QWidget* widget = QtWidget(native);
        QWidget* parentWidget = ParentWidgetOf(control);
        widget->setParent(parentWidget, parentWidget != nullptr ? Qt::Widget : FlagsOf(form));
        SetWidgetBounds(widget, control);
        ShowAsState(form, widget);
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t property) override
    {
        auto* form = static_cast<TCustomForm*>(control);
        switch (property) {
        case TCustomForm::fpFlags:
            // New flags re-create the native window: never inside the paint or event that asked for them, but
            // right after.
            QTimer::singleShot(0, QtWidget(widget), [form] {
                if (QWidget* w = QtWidgetOf(form))
                    UpdateFlags(form, w);
            });
            break;
        case TCustomForm::fpWindowState:
            ShowAsState(form, QtWidget(widget));
            break;
        case TCustomForm::fpMenu:
            UpdateMenuBar(form, QtWidget(widget));
            break;
        default:
            break;
        }
    }

private:
    // The window flags again (they hide a window, which is shown again as it was).
    static void UpdateFlags(TCustomForm* form, QWidget* widget)
    {
        // A form living inside another program's window has no frame of its own to change; new flags would
        // re-create its native window out of that parent.
        if (!widget->isWindow() || form->ParentWindow() != 0)
            return;
        const Qt::WindowFlags flags = FlagsOf(form);
        if (widget->windowFlags() == flags)
            return;
        widget->setWindowFlags(flags);
        ShowAsState(form, widget);
    }

    static Qt::WindowFlags FlagsOf(const TCustomForm* form)
    {
        Qt::WindowFlags flags = form->BorderStyle() == bsToolWindow || form->BorderStyle() == bsSizeToolWin ? Qt::Tool
                                : form->BorderStyle() == bsDialog                                           ? Qt::Dialog
                                                                  : Qt::Window;
        if (!form->HasCaptionBar()) {
            flags |= Qt::FramelessWindowHint;
        } else {
            // The frame's buttons are the border icons.
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            const TBorderIcons icons = form->BorderIcons();
            if (icons.Contains(biSystemMenu))
                flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (icons.Contains(biMinimize))
                flags |= Qt::WindowMinimizeButtonHint;
            if (icons.Contains(biMaximize))
                flags |= Qt::WindowMaximizeButtonHint;
            if (icons.Contains(biHelp))
                flags |= Qt::WindowContextHelpButtonHint;
        }
        if (form->FormStyle() == fsStayOnTop)
            flags |= Qt::WindowStaysOnTopHint;
        return flags;
    }

    static void ShowAsState(TCustomForm* form, QWidget* widget)
    {
        if (!form->Visible()) {
            widget->setVisible(false);
            return;
        }
        if (!widget->isWindow()) {
            widget->setVisible(true);
            return;
        }
        switch (form->WindowState()) {
        case wsMaximized:
            // A maximised borderless window that stays on top fills the screen: the window system's full-screen
            // state, above its panels.
            if (form->FormStyle() == fsStayOnTop && !form->HasCaptionBar())
                widget->showFullScreen();
            else
                widget->showMaximized();
            break;
        case wsMinimized:
            widget->showMinimized();
            break;
        default:
            widget->showNormal();
            break;
        }
    }

    // Makes or drops the bar as the window and Menu say.
    void UpdateMenuBar(TCustomForm* form, QWidget* widget)
    {
        TMainMenu* wanted = form->Menu<TMainMenu>();
        auto it = bars_.find(form);
        if (it != bars_.end() && it->second->Menu() == wanted)
            return;
        if (it != bars_.end())
            bars_.erase(it);
        if (wanted != nullptr)
            bars_[form] = std::make_unique<TQtMenuBar>(
                widget, wanted, [form, this] { LayoutMenuBar(form); },
                [form, this] {
                    // The menu goes first: the bar with it.
                    bars_.erase(form);
                    LayoutMenuBar(form);
                });
        LayoutMenuBar(form);
    }

    // Spans the bar across the form and moves the client area below it.
    void LayoutMenuBar(TCustomForm* form)
    {
        int32_t height = 0;
        auto it = bars_.find(form);
        if (it != bars_.end() && it->second->Menu() != nullptr)
            if (QMenuBar* bar = it->second->Bar()) {
                height = bar->heightForWidth(form->Width());
                if (height < 0)
                    height = bar->sizeHint().height();
                bar->setGeometry(0, 0, form->Width(), height);
                bar->raise();
            }
        form->SetMenuBarHeight(height);
    }

    std::unordered_map<TCustomForm*, std::unique_ptr<TQtMenuBar>> bars_;
};

// ---- Buttons -----------------------------------------------------------------------------------------------------

// A button is Qt's push button: its clicked signal is the control's Click, so keyboard and mouse presses both
// count once (the routed mouse messages make no click of their own).
class TQtButtonBackend : public TNativeWidgetBackend {
public:
    // A click handler may free the button.
    void DestroyWidget(TWinControl*, TNativeWidget* widget) override { ReleaseWidget(QtWidget(widget)); }
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* button = new QPushButton(ParentWidgetOf(control));
        RouteWidgetEvents(button, control, false);
        auto* owner = static_cast<TButton*>(control);
        QObject::connect(button, &QPushButton::clicked, button,
                         [owner] { Guarded(owner, [owner] { owner->Click(); }); });
        UpdateText(control, NativeWidget(button));
        return ShowNew(control, button);
    }
    void UpdateText(TWinControl* control, TNativeWidget* widget) override
    {
        auto* button = static_cast<QPushButton*>(QtWidget(widget));
        button->setText(QString::fromStdString(control->Caption()));
        button->setDefault(static_cast<TButton*>(control)->Default());
    }
};

// ---- Memos -------------------------------------------------------------------------------------------------------

// Text as the document's plain text reads it: paragraph and line separators (and the frame marks, which a plain
// document never keeps) as line breaks, the no-break space as a space.
QString PlainTextOf(QString text)
{
    for (QChar& c : text) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xFDD0:
        case 0xFDD1:
            c = QLatin1Char('\n');
            break;
        case QChar::Nbsp:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return text;
}

// A memo's editor (E is Qt's plain-text or rich-text editor). It reports each change of its text to the memo as
// what changed: for every edit of the document, the paragraph and column where it happened (found through the
// document's block index), the characters removed and the text that came in; once the editor says its text
// changed, the memo takes them, reading back the paragraphs they reached. A keystroke converts the keystroke,
// whatever the length of the text. The memo's own edits are made in the document without being reported back.
template <class E> class TQtMemoEditor : public E, public TWidgetText {
public:
    TQtMemoEditor(TCustomMemo* memo, QWidget* parent) : E(parent), memo_(memo)
    {
        contentsChange_ = QObject::connect(this->document(), &QTextDocument::contentsChange, this,
                                           [this](int position, int removed, int added) {
                                               if (!muted_)
                                                   Guarded(memo_, [&] { Noted(position, removed, added); });
                                           });
        textChanged_ = QObject::connect(this, &E::textChanged, this, [this] {
            if (!muted_)
                Report();
        });
    }
    ~TQtMemoEditor() override
    {
        // Before the editor's own destruction, which may still change the document.
        QObject::disconnect(contentsChange_);
        QObject::disconnect(textChanged_);
    }

    int32_t Paragraphs() const override { return this->document()->blockCount(); }
    std::string Paragraph(int32_t index) const override
    {
        return PlainTextOf(this->document()->findBlockByNumber(index).text()).toStdString();
    }
    std::string Whole() const override { return this->document()->toPlainText().toStdString(); }

    // The memo's edit of the text (TWidgetBackend::ReplaceText).
    bool Replace(const TTextEdit& edit)
    {
        QTextDocument* document = this->document();
        const QString text = QString::fromStdString(edit.Inserted);
        // Bytes that are no UTF-8 come in as replacement characters, a carriage return as a break, and the
        // characters plain text reads otherwise as those.
        const bool exact =
            text.toStdString() == edit.Inserted && !text.contains(QLatin1Char('\r')) && PlainTextOf(text) == text;
        const QTextBlock block = document->findBlockByNumber(edit.Line);
        if (!block.isValid() || edit.Column >= static_cast<size_t>(block.length()))
            return false;
        const int position = block.position() + static_cast<int>(edit.Column);
        // The text without the separator the document keeps after its last paragraph.
        const int length = document->characterCount() - 1;
        const int stop =
            edit.Removed >= static_cast<size_t>(length - position) ? length : position + static_cast<int>(edit.Removed);
        muted_ = true;
        try {
            if (position == 0 && stop == length) {
                // The whole text: set anew, unless it is the same (which keeps the cursor where it is).
                if (document->toPlainText() != text)
                    this->setPlainText(text);
            } else {
                QTextCursor cursor(document);
                cursor.setPosition(position);
                cursor.setPosition(stop, QTextCursor::KeepAnchor);
                cursor.insertText(text);
            }
        } catch (...) {
            muted_ = false;
            throw;
        }
        muted_ = false;
        pending_.clear();
        return exact;
    }

private:
    void Noted(int position, int removed, int added)
    {
        QTextDocument* document = this->document();
        const QTextBlock block = document->findBlock(position);
        if (!block.isValid()) {
            // An edit that names no paragraph: the memo reads the whole text.
            pending_.push_back(TTextEdit{-1, 0, 0, {}});
            return;
        }
        // Qt counts a separator after the last block that the text does not hold. A format change comes as the
        // same characters removed and added back, which leaves the text as it was.
        const int end = std::min(position + added, document->characterCount() - 1);
        QString inserted;
        if (end > position) {
            QTextCursor cursor(document);
            cursor.setPosition(position);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            inserted = PlainTextOf(cursor.selectedText());
        }
        pending_.push_back(TTextEdit{block.blockNumber(), static_cast<size_t>(position - block.position()),
                                     static_cast<size_t>(std::max(removed, 0)), inserted.toStdString()});
    }
    void Report()
    {
        const std::vector<TTextEdit> edits = std::move(pending_);
        pending_.clear();
        Guarded(memo_, [&] { memo_->WidgetTextEdited(edits, *this); });
    }

    TCustomMemo* memo_;
    std::vector<TTextEdit> pending_;
    // Set while the memo's own edit is made.
    bool muted_ = false;
    QMetaObject::Connection contentsChange_;
    QMetaObject::Connection textChanged_;
};

// The memo's state on its editor, but for the text.
template <class E> void ApplyMemoState(TCustomMemo& memo, E* edit)
{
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

using TQtPlainMemoEditor = TQtMemoEditor<QPlainTextEdit>;
using TQtRichMemoEditor = TQtMemoEditor<QTextEdit>;

// A memo is Qt's plain-text editor. It gets its text before it shows: Qt lays a text set into a shown editor out
// so that each later key costs more the longer the text.
class TQtMemoBackend : public TNativeWidgetBackend {
public:
    // An OnChange handler may free the memo while its editor is still taking a key.
    void DestroyWidget(TWinControl*, TNativeWidget* widget) override { ReleaseWidget(QtWidget(widget)); }
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* memo = static_cast<TCustomMemo*>(control);
        auto* edit = new TQtPlainMemoEditor(memo, ParentWidgetOf(control));
        RouteWidgetEvents(edit, control, false);
        ApplyMemoState<QPlainTextEdit>(*memo, edit);
        edit->Replace(TTextEdit{0, 0, SIZE_MAX, memo->Text()});
        return ShowNew(control, edit);
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t property) override
    {
        if (property == TCustomMemo::mpState)
            ApplyMemoState<QPlainTextEdit>(*static_cast<TCustomMemo*>(control),
                                           static_cast<TQtPlainMemoEditor*>(QtWidget(widget)));
    }
    bool ReplaceText(TWinControl*, TNativeWidget* widget, const TTextEdit& edit) override
    {
        return static_cast<TQtPlainMemoEditor*>(QtWidget(widget))->Replace(edit);
    }
};

// A rich edit is Qt's rich-text editor taking plain text only, its background the control's colour.
class TQtRichEditBackend : public TNativeWidgetBackend {
public:
    void DestroyWidget(TWinControl*, TNativeWidget* widget) override { ReleaseWidget(QtWidget(widget)); }
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* memo = static_cast<TCustomMemo*>(control);
        auto* edit = new TQtRichMemoEditor(memo, ParentWidgetOf(control));
        edit->setAcceptRichText(false);
        RouteWidgetEvents(edit, control, false);
        edit->Replace(TTextEdit{0, 0, SIZE_MAX, memo->Text()});
        return ShowNew(control, edit);
    }
    void UpdateAppearance(TWinControl* control, TNativeWidget* widget) override
    {
        TNativeWidgetBackend::UpdateAppearance(control, widget);
        QPalette palette = QtWidget(widget)->palette();
        palette.setColor(QPalette::Base, ColorToQColor(control->Color()));
        QtWidget(widget)->setPalette(palette);
        ApplyMemoState<QTextEdit>(*static_cast<TCustomMemo*>(control),
                                  static_cast<TQtRichMemoEditor*>(QtWidget(widget)));
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t property) override
    {
        if (property == TCustomMemo::mpState)
            ApplyMemoState<QTextEdit>(*static_cast<TCustomMemo*>(control),
                                      static_cast<TQtRichMemoEditor*>(QtWidget(widget)));
    }
    bool ReplaceText(TWinControl*, TNativeWidget* widget, const TTextEdit& edit) override
    {
        return static_cast<TQtRichMemoEditor*>(QtWidget(widget))->Replace(edit);
    }
};

struct TQtBackends {
    TQtWinControlBackend WinControl;
    TQtFormBackend Form;
    TQtButtonBackend Button;
    TQtMemoBackend Memo;
    TQtRichEditBackend RichEdit;
};

TQtBackends& Backends()
{
    // Never destroyed, as the widget set: the forms' bars may be alive at exit.
    static auto* backends = new TQtBackends();
    return *backends;
}

} // namespace

void RegisterQtBackends()
{
    auto& b = Backends();
    RegisterWidgetBackend(TWinControl::StaticClass(), &b.WinControl);
    RegisterWidgetBackend(TCustomForm::StaticClass(), &b.Form);
    RegisterWidgetBackend(TButton::StaticClass(), &b.Button);
    RegisterWidgetBackend(TCustomMemo::StaticClass(), &b.Memo);
    RegisterWidgetBackend(TCustomRichEdit::StaticClass(), &b.RichEdit);
}

void UnregisterQtBackends()
{
    UnregisterWidgetBackend(TCustomRichEdit::StaticClass());
    UnregisterWidgetBackend(TCustomMemo::StaticClass());
    UnregisterWidgetBackend(TButton::StaticClass());
    UnregisterWidgetBackend(TCustomForm::StaticClass());
    UnregisterWidgetBackend(TWinControl::StaticClass());
}

} // namespace vx
