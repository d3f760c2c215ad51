#include "forms/qt/QtWidgetSet.h"

#include "forms/Controls.h"
#include "forms/Forms.h"
#include "forms/Keyboard.h"
#include "forms/qt/ClipbrdQt.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/qt/QtDialogs.h"
#include "forms/qt/QtLoopDriver.h"
#include "forms/qt/QtMenus.h"
#include "forms/qt/QtPaint.h"

#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/Clipbrd.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vx {

namespace {

// Catches what an entry of ours let through before it unwinds into Qt.
class TVxQApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* e) override
    {
        try {
            // Qt hands an input event to its window, then through this call once to the widget (propagation to
            // the parents happens inside): the listeners hear it at the widget.
            if (receiver->isWidgetType() || receiver == this)
                NotifyListeners(e);
            TInputReceiverScope scope(receiver, e);
            return QApplication::notify(receiver, e);
        } catch (...) {
            try {
                if (Application() != nullptr)
                    Application()->HandleException(Application(), std::current_exception());
            } catch (...) {
            }
            return false;
        }
    }

private:
    void NotifyListeners(QEvent* e)
    {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->isAutoRepeat() && e->type() == QEvent::KeyRelease)
                return;
            if (const uint16_t vk = VirtualKeyFromQtKey(k->key(), k->modifiers()))
                NotifyInputKey(vk, e->type() == QEvent::KeyPress);
            return;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            const uint16_t vk = m->button() == Qt::LeftButton     ? VK_LBUTTON
                                : m->button() == Qt::RightButton  ? VK_RBUTTON
                                : m->button() == Qt::MiddleButton ? VK_MBUTTON
                                                                  : 0;
            if (vk != 0)
                NotifyInputKey(vk, e->type() != QEvent::MouseButtonRelease);
            return;
        }
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(e);
            if (w->angleDelta().y() == 0)
                return;
            NotifyInputWheel(w->angleDelta().y());
            return;
        }
        // Qt says it twice (the old event and the state change): the listeners hear the change once.
        case QEvent::ApplicationActivate:
            active_ = true;
            return;
        case QEvent::ApplicationDeactivate:
            Deactivated();
            return;
        case QEvent::ApplicationStateChange:
            if (static_cast<QApplicationStateChangeEvent*>(e)->applicationState() == Qt::ApplicationActive)
                active_ = true;
            else
                Deactivated();
            return;
        default:
            return;
        }
    }

    void Deactivated()
    {
        if (!active_)
            return;
        active_ = false;
        NotifyInputFocusLost();
    }

    // Whether the program's windows had the focus when last heard; at first, as far as anyone knows, they do.
    bool active_ = true;
};

// Qt's palette from the system colours, so that Qt's widgets and the controls' colours agree.
QPalette SystemColourPalette()
{
    QPalette p;
    const std::pair<QPalette::ColorRole, TColor> roles[] = {
        {QPalette::Window, clBtnFace},
        {QPalette::WindowText, clWindowText},
        {QPalette::Base, clWindow},
        {QPalette::AlternateBase, clBtnFace},
        {QPalette::Text, clWindowText},
        {QPalette::Button, clBtnFace},
        {QPalette::ButtonText, clBtnText},
        {QPalette::Highlight, clHighlight},
        {QPalette::HighlightedText, clHighlightText},
        {QPalette::ToolTipBase, clInfoBk},
        {QPalette::ToolTipText, clInfoText},
        {QPalette::Light, clBtnHighlight},
        {QPalette::Midlight, cl3DLight},
        {QPalette::Dark, clBtnShadow},
        {QPalette::Mid, clBtnShadow},
        {QPalette::Shadow, cl3DDkShadow},
        {QPalette::Link, clHotLight},
        {QPalette::PlaceholderText, clGrayText},
    };
    for (const auto& [role, color] : roles)
        p.setColor(role, ColorToQColor(color));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, ColorToQColor(clGrayText));
    return p;
}

} // namespace

struct TQtWidgetSet::TApp {
    std::string ProgramName;
    std::vector<char*> Argv;
    int Argc = 1;
    std::unique_ptr<TVxQApplication> App;
};

TQtWidgetSet::TQtWidgetSet() = default;

TQtWidgetSet::~TQtWidgetSet() = default;

TQtWidgetSet& QtWidgetSet()
{
    // Never destroyed: a program that exits without stopping the forms layer keeps its QApplication to the end,
    // which Qt's own objects must not outlive at exit.
    static auto* set = new TQtWidgetSet();
    return *set;
}

namespace {

struct TXcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using TXcbConnection = std::unique_ptr<xcb_connection_t, TXcbDisconnect>;

// Without a platform named in QT_QPA_PLATFORM, Qt takes the X server (or a Wayland compositor) of the session and
// aborts the program when there is none: that is found out first, and told in one line. The connection that found
// the X server is kept until Qt has made its own: an X server whose last client leaves resets, and refuses
// connections while it does.
TXcbConnection CheckGraphicalSession(const std::string& programName)
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != 0;
    };
    if (set("QT_QPA_PLATFORM") || set("WAYLAND_DISPLAY"))
        return nullptr;
    if (set("DISPLAY")) {
        TXcbConnection connection(xcb_connect(nullptr, nullptr));
        if (xcb_connection_has_error(connection.get()) == 0)
            return connection;
    }
    throw ENoGraphicalSession("no display: " + ExtractFileName(programName) +
                              " needs a graphical session (DISPLAY or WAYLAND_DISPLAY)");
}

} // namespace

void SetQtStartEnvironment()
{
    // A control pixel is a device pixel: no scaling, whatever the desktop asks for. Only what differs is written.
    const char* scaling = std::getenv("QT_ENABLE_HIGHDPI_SCALING");
    if (scaling == nullptr || std::strcmp(scaling, "0") != 0)
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"})
        if (std::getenv(name) != nullptr)
            unsetenv(name);
}

void TQtWidgetSet::Start()
{
    if (QCoreApplication::instance() == nullptr) {
        const TXcbConnection probe = CheckGraphicalSession(ParamStr(0).empty() ? std::string("velmarax") : ParamStr(0));
        SetQtStartEnvironment();
        auto state = std::make_unique<TApp>();
        state->ProgramName = ParamStr(0);
        if (state->ProgramName.empty())
            state->ProgramName = "velmarax";
        state->Argv = {state->ProgramName.data(), nullptr};
        state->App = std::make_unique<TVxQApplication>(state->Argc, state->Argv.data());
        QApplication::setStyle("Fusion");
        QApplication::setPalette(SystemColourPalette());
        app_ = std::move(state);
    }
    // The program's message boxes, input boxes and clipboard are Qt's.
    SetUserInterfaceServices(&QtUserInterface());
    SetClipboardBackend(&QtClipboardBackend());
    ScreenCursorChanged();
}

void TQtWidgetSet::Stop()
{
    if (&UserInterfaceServices() == &QtUserInterface())
        SetUserInterfaceServices(nullptr);
    if (&ClipboardBackend() == &QtClipboardBackend())
        SetClipboardBackend(nullptr);
    for (auto& [control, window] : foreignParents_)
        delete window;
    foreignParents_.clear();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        for (; overrides_ > 0; --overrides_)
            QApplication::restoreOverrideCursor();
    overrides_ = 0;
    app_.reset();
}

std::unique_ptr<TMainLoop> TQtWidgetSet::NewLoop(TMainLoop* earlier)
{
    auto driver = std::make_unique<TQtLoopDriver>();
    TQtLoopDriver* qtDriver = driver.get();
    auto loop = std::make_unique<TMainLoop>(std::move(driver));
    qtDriver->Attach(loop.get());
    if (earlier != nullptr)
        qtDriver->AlsoServe(earlier);
    return loop;
}

void TQtWidgetSet::ProcessMessages(TMainLoop& loop)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    loop.ProcessMessages();
}

void TQtWidgetSet::HandleMessage(TMainLoop&)
{
    // The loop's passes, timers and idle steps run from Qt's dispatcher.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

TSize TQtWidgetSet::ScreenSize()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = app->primaryScreen())
            return TSize{s->geometry().width(), s->geometry().height()};
    return TSize{1024, 768};
}

bool TQtWidgetSet::CursorPos(TPoint& point)
{
    const QPoint p = QCursor::pos();
    point = TPoint{p.x(), p.y()};
    return true;
}

void TQtWidgetSet::SetCursorPos(TPoint point)
{
    QCursor::setPos(point.X, point.Y);
}

void TQtWidgetSet::ScreenCursorChanged()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    for (; overrides_ > 0; --overrides_)
        QApplication::restoreOverrideCursor();
    if (CursorShowCount() < 0) {
        QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        overrides_ = 1;
    } else if (ScreenCursor() != crDefault) {
        QApplication::setOverrideCursor(QtCursorOf(ScreenCursor()));
        overrides_ = 1;
    }
}

TWinControl* TQtWidgetSet::MouseCapture()
{
    QWidget* grabber = QWidget::mouseGrabber();
    return grabber != nullptr ? ControlOfWidget(grabber) : nullptr;
}

void TQtWidgetSet::SetMouseCapture(TWinControl* control)
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (QWidget* widget = QtWidgetOf(control))
        widget->grabMouse();
}

bool TQtWidgetSet::MeasureText(const TFont& font, const std::string& text, int32_t wrapWidth, TSize& size)
{
    const QFontMetrics metrics(QtFontOf(font));
    const QString s = QString::fromStdString(text);
    const QRect bounds = wrapWidth > 0 ? metrics.boundingRect(QRect(0, 0, wrapWidth, 100000), Qt::TextWordWrap, s)
                                       : metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, s);
    size = TSize{bounds.width(), bounds.height()};
    return true;
}

bool TQtWidgetSet::NativeWindowRect(uintptr_t nativeWindow, TRect& rect)
{
    if (nativeWindow == 0 || nativeWindow > 0xFFFFFFFFu ||
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr)
        return false;
    // The server answers with an error, not a geometry, for an id it does not know.
    const auto window = static_cast<xcb_window_t>(nativeWindow);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (geometry == nullptr)
        return false;
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0),
                                        nullptr),
        &std::free);
    const int32_t left = origin != nullptr ? origin->dst_x : geometry->x;
    const int32_t top = origin != nullptr ? origin->dst_y : geometry->y;
    rect = TRect{left, top, left + geometry->width, top + geometry->height};
    return true;
}

bool TQtWidgetSet::AttachForeignParent(TWinControl* control, uintptr_t window)
{
    // Only X11 windows can be asked about and lived in.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    TRect place;
    if (!NativeWindowRect(window, place))
        return false;
    QWindow* foreign = QWindow::fromWinId(static_cast<WId>(window));
    if (foreign == nullptr)
        return false;
    DetachForeignParent(control);
    foreignParents_[control] = foreign;
    return true;
}

void TQtWidgetSet::EmbedForeignParent(TWinControl* control)
{
    auto it = foreignParents_.find(control);
    QWidget* widget = QtWidgetOf(control);
    if (it == foreignParents_.end() || widget == nullptr)
        return;
    widget->winId();
    if (QWindow* own = widget->windowHandle())
        own->setParent(it->second);
}

void TQtWidgetSet::DetachForeignParent(TWinControl* control)
{
    auto it = foreignParents_.find(control);
    // The own window leaves the foreign one first: it would go with it.
    if (QWidget* widget = QtWidgetOf(control))
        if (QWindow* own = widget->windowHandle())
            if (it == foreignParents_.end() || own->parent() == it->second)
                own->setParent(nullptr);
    if (it == foreignParents_.end())
        return;
    delete it->second;
    foreignParents_.erase(it);
}

bool TQtWidgetSet::PopupMenu(TPopupMenu& menu, TPoint at, TMenuItem*& chosen)
{
    chosen = ExecPopupMenu(menu, at);
    return true;
}

void TQtWidgetSet::Beep()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        QApplication::beep();
}

bool TQtWidgetSet::ExecuteDialog(TCommonDialog& dialog, uint32_t parentWnd)
{
    return ExecuteCommonDialog(dialog, parentWnd);
}

bool TQtWidgetSet::SelectDirectory(const std::string& caption, const std::string& start, std::string& directory)
{
    return ExecuteSelectDirectory(caption, start, directory);
}

} // namespace vx
