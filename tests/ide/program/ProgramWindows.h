// The windows of programs the tests start, as the X server knows them: found by name, captured, asked to close, and
// the time from a program's start to a window of that name showing what a test waits for.
#pragma once

#include "forms/Forms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vx::test {

template <class T> using TReply = std::unique_ptr<T, decltype(&std::free)>;

// Qt's connection to the X server; nullptr on another platform.
inline xcb_connection_t* Connection()
{
    auto* x11 = qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

inline xcb_atom_t Atom(const char* name)
{
    xcb_connection_t* c = Connection();
    TReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

inline std::vector<xcb_window_t> Children(xcb_window_t window)
{
    xcb_connection_t* c = Connection();
    TReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
    if (tree == nullptr)
        return {};
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(tree.get()));
}

inline std::string WindowName(xcb_window_t window)
{
    xcb_connection_t* c = Connection();
    TReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr),
        &std::free);
    if (reply == nullptr)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

inline bool Viewable(xcb_window_t window)
{
    xcb_connection_t* c = Connection();
    TReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    return attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

inline QSize WindowSize(xcb_window_t window)
{
    xcb_connection_t* c = Connection();
    TReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr),
                                              &std::free);
    return geometry != nullptr ? QSize(geometry->width, geometry->height) : QSize();
}

// The shown window of that name larger than the 1 × 1 window the toolkit names after the program, or 0.
inline xcb_window_t FindWindowNamed(const std::string& name)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root;
    std::function<xcb_window_t(xcb_window_t)> search = [&](xcb_window_t window) -> xcb_window_t {
        for (const xcb_window_t child : Children(window)) {
            if (WindowName(child) == name && Viewable(child) && WindowSize(child).width() > 1)
                return child;
            if (const xcb_window_t found = search(child))
                return found;
        }
        return 0;
    };
    return search(root);
}

// What the window system's close button sends.
inline void AskToClose(xcb_window_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("WM_PROTOCOLS");
    event.data.data32[0] = Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(Connection(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(Connection());
}

template <class F> bool WaitFor(F done, int milliseconds = 30000)
{
    QElapsedTimer timer;
    timer.start();
    bool met = false;
    while (!(met = done()) && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return met;
}

inline QImage Capture(xcb_window_t window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
}

inline size_t DistinctColours(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// The demo's frame: the checker's red squares and the sphere's green bands, however lit.
inline bool ShowsTheDemo(const QImage& image)
{
    int red = 0, green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            red += r > 60 && r > 2 * g && r > 2 * b ? 1 : 0;
            green += g > 60 && g > 2 * r && g > 2 * b ? 1 : 0;
        }
    return red > 500 && green > 50;
}

// Milliseconds from starting program until its window named name shows the demo; -1 when it never does. The
// program is killed then.
inline double StartToDemoFrame(QProcess& process, const QString& program, const QStringList& arguments,
                               const std::string& name)
{
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    double milliseconds = -1;
    xcb_window_t window = 0;
    while (timer.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
        if (window == 0)
            window = FindWindowNamed(name);
        if (window != 0 && ShowsTheDemo(Capture(window))) {
            milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            break;
        }
        // Often enough to see the frame within a few milliseconds, seldom enough to leave the machine to the
        // program measured.
        QThread::msleep(5);
    }
    process.kill();
    process.waitForFinished(5000);
    return milliseconds;
}

// A process environment whose per-user folders (settings, last project) are folder's.
inline QProcessEnvironment EnvironmentWithHome(const std::string& folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = QString::fromStdString(folder);
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_RUNTIME_DIR", home);
    environment.insert("ALSOFT_DRIVERS", "null");
    return environment;
}

} // namespace vx::test
