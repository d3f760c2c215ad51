// The player program itself on the virtual display: the demo project in the plain player's window, animated and
// lit, closed by its window's close request; a screen-saver copy previewing inside another program's window; and
// a runner, a screen saver and a presentation made by the executables builder around this player and the demo.
#include "engine/window/GLWin32Viewer.h"
#include "forms/Forms.h"
#include "ide/shell/ExecutablesBuilder.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarProject.h"
#include "support/BuiltTargets.h"
#include "support/TempFolder.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

template <class T> using TReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* Connection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(const char* name)
{
    xcb_connection_t* c = Connection();
    TReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<xcb_window_t> Children(xcb_window_t window)
{
    xcb_connection_t* c = Connection();
    TReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
    if (tree == nullptr)
        return {};
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(tree.get()));
}

std::string WindowName(xcb_window_t window)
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

// Whether a window asks the window manager for that state.
bool HasState(xcb_window_t window, const char* state)
{
    xcb_connection_t* c = Connection();
    TReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr),
        &std::free);
    if (reply == nullptr || reply->format != 32)
        return false;
    const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const auto* last = first + xcb_get_property_value_length(reply.get()) / 4;
    return std::find(first, last, Atom(state)) != last;
}

bool Viewable(xcb_window_t window)
{
    xcb_connection_t* c = Connection();
    TReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    return attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

QSize WindowSize(xcb_window_t window)
{
    xcb_connection_t* c = Connection();
    TReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr),
                                              &std::free);
    return geometry != nullptr ? QSize(geometry->width, geometry->height) : QSize();
}

// The shown window of that name, or 0 (a program's hidden forms may carry the same name); with shown, also not the 1 x
// 1 window the toolkit names after the program.
xcb_window_t FindWindowNamed(const std::string& name, bool shown = false)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root;
    std::function<xcb_window_t(xcb_window_t)> search = [&](xcb_window_t window) -> xcb_window_t {
        for (const xcb_window_t child : Children(window)) {
            if (WindowName(child) == name && Viewable(child) && (!shown || WindowSize(child).width() > 1))
                return child;
            if (const xcb_window_t found = search(child))
                return found;
        }
        return 0;
    };
    return search(root);
}

// What the window system's close button sends.
void AskToClose(xcb_window_t window)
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

// A key pressed and released through the server's input, as from the keyboard, into that window: the window gets the
// input focus and the pointer first (there is no window manager to give them).
void PressKey(xcb_window_t window, xcb_keysym_t keysym)
{
    xcb_connection_t* c = Connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    TReply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr), &std::free);
    ASSERT_NE(mapping, nullptr);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    xcb_keycode_t code = 0;
    for (int i = 0; i < count * perCode && code == 0; ++i)
        if (syms[i] == keysym)
            code = static_cast<xcb_keycode_t>(setup->min_keycode + i / perCode);
    ASSERT_NE(code, 0) << "no key gives keysym " << keysym;
    xcb_warp_pointer(c, XCB_NONE, window, 0, 0, 0, 0, 10, 10);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

constexpr xcb_keysym_t kEscapeKeysym = 0xff1b;

// How long a wait for another program's window or picture may take before it counts as hung: the sanitisers slow
// the player's own start (its binding units, its first frame) many times over on a loaded machine.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kHangMilliseconds = 90000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kHangMilliseconds = 90000;
#else
constexpr int kHangMilliseconds = 20000;
#endif
#else
constexpr int kHangMilliseconds = 20000;
#endif

template <class F> bool WaitFor(F done, int milliseconds = kHangMilliseconds)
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

QImage Capture(xcb_window_t window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixels of the picture the test keeps, for a reader of its output.
std::string Kept(const QImage& image, const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(VX_TEST_OUTPUT) / "player";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / name).string();
    image.save(QString::fromStdString(path), "PNG");
    return path;
}

struct TColourCount {
    int Red = 0;   // the checker's red squares, however lit
    int Green = 0; // the sphere's green bands
    int MinRed = 255;
    int MaxRed = 0;
};

TColourCount Count(const QImage& image)
{
    TColourCount count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (r > 60 && r > 2 * g && r > 2 * b) {
                ++count.Red;
                count.MinRed = std::min(count.MinRed, r);
                count.MaxRed = std::max(count.MaxRed, r);
            }
            if (g > 60 && g > 2 * r && g > 2 * b)
                ++count.Green;
        }
    return count;
}

int DifferentPixels(const QImage& a, const QImage& b)
{
    int different = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            different += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return different;
}

// A capture of the window a second or more after first that differs from it in more than pixels places; waited for,
// so that a loaded machine's slow frames are not taken for a still picture.
QImage LaterDifferentCapture(xcb_window_t window, const QImage& first, int pixels)
{
    QThread::msleep(1000);
    QImage second;
    WaitFor([&] {
        second = Capture(window);
        return DifferentPixels(first, second) > pixels;
    });
    return second;
}

class PlayerProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        if (Connection() == nullptr)
            GTEST_SKIP() << "needs the X11 display";
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder.Path().string()));
        process.setProcessEnvironment(environment);
    }
    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // The demo's image with the given mode in its trailer.
    static std::vector<char> DemoImage(int32_t mode)
    {
        std::ifstream demoFile(VX_DEMO_PROJECT, std::ios::binary);
        std::vector<char> image((std::istreambuf_iterator<char>(demoFile)), {});
        EXPECT_GT(image.size(), 896u);
        if (image.size() > 896)
            std::memcpy(image.data() + image.size() - 80 + 68, &mode, 4);
        return image;
    }
    // A player copy of that name carrying the image.
    std::string PlayerCopy(const std::string& name, const std::vector<char>& image)
    {
        std::ifstream playerFile(VX_PLAYER_EXECUTABLE, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(playerFile)), {});
        bytes.insert(bytes.end(), image.begin(), image.end());
        const std::filesystem::path copy = folder.Path() / name;
        std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
        return copy.string();
    }
    // A player copy carrying the demo with the screen saver's mode in its trailer.
    std::string SaverCopy() { return PlayerCopy("DemoSaver", DemoImage(1020)); }

    // The saver started with "/p" and a test-made window's id: the demo drawn and moving inside that window (a
    // capture of a window holds its children's pixels), by a window of its size, the saver still running.
    void ExpectPreviewInsideAWindow(const std::string& saver)
    {
        QWidget host;
        host.setWindowTitle("Preview host");
        host.resize(320, 240);
        host.show();
        ASSERT_TRUE(WaitFor([&] { return host.isVisible(); }));
        const auto hostWindow = static_cast<xcb_window_t>(host.winId());
        process.start(QString::fromStdString(saver), {"/p", QString::number(hostWindow)});
        ASSERT_TRUE(process.waitForStarted(10000));
        QImage first;
        ASSERT_TRUE(WaitFor([&] {
            first = Capture(hostWindow);
            return process.state() != QProcess::Running || (Count(first).Red > 200 && Count(first).Green > 20);
        })) << Kept(first, "saver_preview_never_drawn.png");
        ASSERT_EQ(process.state(), QProcess::Running)
            << "exit status " << process.exitStatus() << " code " << process.exitCode();
        const std::vector<xcb_window_t> inside = Children(hostWindow);
        EXPECT_TRUE(std::any_of(inside.begin(), inside.end(),
                                [](xcb_window_t child) { return WindowSize(child) == QSize(320, 240); }));
        const QImage second = LaterDifferentCapture(hostWindow, first, 200);
        EXPECT_GT(DifferentPixels(first, second), 200) << Kept(second, "saver_preview_second.png");
        EXPECT_EQ(process.state(), QProcess::Running);
    }

    TTempFolder folder{"vx_player_program"};
    QProcess process;
};

TEST_F(PlayerProgram, PlaysTheDemoLitAndMovingAndEndsWithItsWindow)
{
    const std::string demo = VX_DEMO_PROJECT;
    process.start(VX_PLAYER_EXECUTABLE, {QString::fromStdString(demo)});
    ASSERT_TRUE(process.waitForStarted(10000));
    const std::string caption = "Velmarax Player :" + demo;
    xcb_window_t window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = FindWindowNamed(caption)) != 0; })) << "no window named " << caption;
    EXPECT_EQ(WindowSize(window), QSize(506, 412));
    // The first frames, then two captures a second apart.
    QImage first;
    ASSERT_TRUE(WaitFor([&] {
        first = Capture(window);
        return Count(first).Red > 500 && Count(first).Green > 50;
    })) << Kept(first, "demo_never_drawn.png");
    QThread::msleep(300);
    first = Capture(window);
    const QImage second = LaterDifferentCapture(window, first, 500);
    Kept(first, "demo_first.png");
    Kept(second, "demo_second.png");
    ASSERT_EQ(first.size(), QSize(506, 412));

    for (const QImage* image : {static_cast<const QImage*>(&first), &second}) {
        const TColourCount count = Count(*image);
        EXPECT_GT(count.Red, 500) << "the checker texture";
        EXPECT_GT(count.Green, 50) << "the band texture";
        // Lit: the faces of the cube take different amounts of light.
        EXPECT_GT(count.MaxRed - count.MinRed, 40);
    }
    EXPECT_GT(DifferentPixels(first, second), 500) << "the cube turns and the sphere moves";

    AskToClose(window);
    ASSERT_TRUE(process.waitForFinished(kHangMilliseconds));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

// The player's start to its first frame of the demo against a plain Qt OpenGL window's start to its cleared picture,
// both found on the screen the same way. The libraries only some projects need (video, MIDI, the joystick) are not
// loaded by then. Beyond the plain window the player makes its forms, its world with the sound device and the speech
// engine, reads the project and draws a lit, textured frame; the frame goes to the screen from the viewer's own GL
// window, as the plain window's does. The plain window compiles no shader at all; the player's first frame has the
// software driver compile a few dozen. Those are measured twice: as the tests run every program, with the driver's
// shader disk cache off (a first-ever start), and with a cache of the test's own that one start of each program has
// filled (what an audience sees on every start after the first). The check is on the second; the first has a looser
// guard against a start that grows. Both ratios are printed. Each program is started a few times in turn and its best
// start counts, so that a loaded machine does not fail it.
TEST_F(PlayerProgram, StartsToItsFirstFrameWithoutTheLibrariesTheDemoDoesNotUse)
{
    const std::string demo = VX_DEMO_PROJECT;
    // Milliseconds from the start until shown holds for the capture of the window of that name. With maps, the
    // libraries the program has mapped at that moment. The program is left running for linger milliseconds more,
    // so that the driver's cache has written what the frame compiled.
    const auto startToFirstFrame = [&](const QString& program, const QStringList& arguments, const std::string& name,
                                       const std::function<bool(const QImage&)>& shown, std::string* maps = nullptr,
                                       int linger = 0) {
        QElapsedTimer timer;
        timer.start();
        process.start(program, arguments);
        double milliseconds = -1;
        xcb_window_t window = 0;
        while (timer.elapsed() < kHangMilliseconds && process.state() != QProcess::NotRunning) {
            if (window == 0)
                window = FindWindowNamed(name);
            if (window != 0 && shown(Capture(window))) {
                milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
                if (maps != nullptr) {
                    std::ifstream file("/proc/" + std::to_string(process.processId()) + "/maps");
                    maps->assign(std::istreambuf_iterator<char>(file), {});
                }
                break;
            }
            // Often enough to see the frame within a few milliseconds, seldom enough to leave the machine to the
            // program measured.
            QThread::msleep(5);
        }
        if (milliseconds > 0 && linger > 0)
            QThread::msleep(static_cast<unsigned long>(linger));
        process.kill();
        process.waitForFinished(5000);
        return milliseconds;
    };
    const auto demoShown = [](const QImage& image) {
        const TColourCount count = Count(image);
        return count.Red > 500 && count.Green > 50;
    };
    const auto cleared = [](const QImage& image) {
        int blue = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                blue += image.pixel(x, y) == qRgb(0, 0, 255) ? 1 : 0;
        return image.width() >= 400 && blue > image.width() * image.height() * 9 / 10;
    };
    const QString playerCaption = QString::fromStdString(demo);
    const auto reference = [&](int linger = 0) {
        return startToFirstFrame(VX_REFERENCE_GL_WINDOW, {}, "Reference GL window", cleared, nullptr, linger);
    };
    const auto player = [&](std::string* maps = nullptr, int linger = 0) {
        return startToFirstFrame(VX_PLAYER_EXECUTABLE, {playerCaption}, "Velmarax Player :" + demo, demoShown, maps,
                                 linger);
    };
    struct TBest {
        double Player = 1e9, Reference = 1e9;
    };
    std::string maps;
    // Started alternately, each program's quickest start.
    const auto measure = [&](TBest& best, int runs) {
        for (int run = 0; run < runs; ++run) {
            const double r = reference();
            const double p = player(&maps);
            ASSERT_GT(r, 0) << "the reference window never showed its picture";
            ASSERT_GT(p, 0) << "the player never showed the demo";
            best.Reference = std::min(best.Reference, r);
            best.Player = std::min(best.Player, p);
        }
    };
    TBest cold, warm;
    ASSERT_NO_FATAL_FAILURE(measure(cold, 5));
    QProcessEnvironment environment = process.processEnvironment();
    const std::filesystem::path cache = folder.Path() / "shader-cache";
    environment.insert("MESA_SHADER_CACHE_DISABLE", "false");
    environment.insert("MESA_SHADER_CACHE_DIR", QString::fromStdString(cache.string()));
    process.setProcessEnvironment(environment);
    ASSERT_GT(reference(500), 0);
    ASSERT_GT(player(nullptr, 1000), 0);
    // A driver without a disk cache, or one that ignores the cache settings, keeps nothing (or only its index):
    // the second measurement is then a cold one as well and is bounded as such.
    size_t kept = 0;
    if (std::filesystem::exists(cache))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(cache))
            kept += entry.is_regular_file() ? 1 : 0;
    const bool cacheKept = kept >= 2;
    if (!cacheKept)
        std::printf("the driver kept no shaders in %s: the second start is measured cold too\n",
                    cache.string().c_str());
    ASSERT_NO_FATAL_FAILURE(measure(warm, 7));

    const double coldRatio = cold.Player / cold.Reference;
    const double ratio = warm.Player / warm.Reference;
    std::printf("player start to first frame %.0f ms, plain GL window %.0f ms: %.2f times; with the shader cache "
                "off %.0f ms against %.0f ms: %.2f times\n",
                warm.Player, warm.Reference, ratio, cold.Player, cold.Reference, coldRatio);
    RecordProperty("player_ms", static_cast<int>(warm.Player));
    RecordProperty("plain_gl_window_ms", static_cast<int>(warm.Reference));
    RecordProperty("player_cold_ms", static_cast<int>(cold.Player));
    RecordProperty("plain_gl_window_cold_ms", static_cast<int>(cold.Reference));
    // The sanitisers slow the player's own code several times over, and not the driver the plain window mostly
    // waits for. Among the other tests of a run the machine's load weighs on the player's threads far more than on
    // the plain window: there the bound only guards against a start that hangs, and the start is measured against
    // the bound in a run of its own (the test player.StartTimeMeasuredAlone).
    bool sanitised = false;
#if defined(__SANITIZE_ADDRESS__)
    sanitised = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    sanitised = true;
#endif
#endif
    const bool alone = std::getenv("VX_MEASURED_ALONE") != nullptr;
    // Alone, the plain window's start is its quickest (65 to 115 ms here). With the cache off the player's first
    // frame is mostly the software driver compiling its shaders, which the plain window never does: that bound is a
    // guard against a start that grows.
    const double coldBound = alone ? (sanitised ? 60.0 : 12.0) : (sanitised ? 100.0 : 40.0);
    const double bound = !cacheKept ? coldBound : alone ? (sanitised ? 60.0 : 4.0) : (sanitised ? 100.0 : 40.0);
    EXPECT_LE(ratio, bound) << warm.Player << " ms against " << warm.Reference << " ms";
    EXPECT_LE(coldRatio, coldBound) << cold.Player << " ms against " << cold.Reference << " ms, the cache off";
    ASSERT_NE(maps.find("VelmaraxPlayer"), std::string::npos) << "the player's own mappings were read";
    for (const char* library : {"libavcodec.so", "libavformat.so", "libswscale.so", "libfluidsynth.so", "libSDL2",
                                "libjpeg.so", "libtiff.so", "libgif.so"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded by the first frame";
}

// On a machine where no sound device opens, the sound libraries' own lines stay out of the terminal: the player says
// so in one line of its own and plays on. The only driver tried is ALSA, given an empty configuration in place of
// the machine's: it then knows no device at all, not even the default one that a sound server may provide.
TEST_F(PlayerProgram, WithoutASoundDeviceItSaysSoInOneLineAndPlaysOn)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const std::filesystem::path noDevices = folder.Path() / "no_devices.conf";
    std::ofstream(noDevices).close();
    ASSERT_TRUE(std::filesystem::exists(noDevices));
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert("ALSOFT_DRIVERS", "alsa");
    environment.insert("ALSA_CONFIG_PATH", QString::fromStdString(noDevices.string()));
    environment.remove("ALSOFT_LOGLEVEL");
    process.setProcessEnvironment(environment);
    const std::string demo = VX_DEMO_PROJECT;
    process.start(VX_PLAYER_EXECUTABLE, {QString::fromStdString(demo)});
    ASSERT_TRUE(process.waitForStarted(10000));
    const std::string caption = "Velmarax Player :" + demo;
    xcb_window_t window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = FindWindowNamed(caption)) != 0; })) << "no window named " << caption;
    QImage frame;
    EXPECT_TRUE(WaitFor([&] {
        frame = Capture(window);
        return Count(frame).Red > 500;
    })) << Kept(frame, "no_sound_never_drawn.png");
    AskToClose(window);
    ASSERT_TRUE(process.waitForFinished(kHangMilliseconds));
    EXPECT_EQ(process.exitCode(), 0);
    std::vector<std::string> aboutSound;
    for (const QByteArray& line : process.readAllStandardError().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.contains("ALSA") || text.contains("AL lib") || text.contains("alsoft", Qt::CaseInsensitive) ||
            text.contains("sound", Qt::CaseInsensitive) || text.contains("audio", Qt::CaseInsensitive))
            aboutSound.push_back(text.toStdString());
    }
    EXPECT_EQ(aboutSound,
              std::vector<std::string>{"VelmaraxPlayer: no sound device could be opened; playing without sound"});
}

TEST_F(PlayerProgram, AScreenSaverCopyPreviewsInsideTheWindowItIsGiven)
{
    const std::string saver = SaverCopy();
    ASSERT_NO_FATAL_FAILURE(ExpectPreviewInsideAWindow(saver));
    process.kill();
    process.waitForFinished(5000);

    // A preview without its window ends at once.
    process.start(QString::fromStdString(saver), {"/p", "0"});
    ASSERT_TRUE(process.waitForFinished(kHangMilliseconds));
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// A configure request: the saver has no settings, says so in the about box, and ends once the box is closed.
TEST_F(PlayerProgram, AScreenSaverCopyAskedToConfigureSaysItHasNoSettingsAndEnds)
{
    const std::string saver = SaverCopy();
    process.start(QString::fromStdString(saver), {"/c"});
    ASSERT_TRUE(process.waitForStarted(10000));
    xcb_window_t box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = FindWindowNamed("Sorry.. NO Screensaver Configuration")) != 0; }));
    EXPECT_EQ(process.state(), QProcess::Running) << "the box is modal";
    AskToClose(box);
    ASSERT_TRUE(process.waitForFinished(kHangMilliseconds));
    EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(PlayerProgram, ARunnerWhoseProjectCannotBeReadShowsTheErrorAndEnds)
{
    // The trailer is sound; the world table it points to claims more worlds than a project may have.
    std::vector<char> image = DemoImage(1010);
    ASSERT_GT(image.size(), 896u);
    int32_t tablePos = 0;
    std::memcpy(&tablePos, image.data() + image.size() - 80 + 12, 4);
    ASSERT_GT(tablePos, 0);
    ASSERT_LT(static_cast<size_t>(tablePos) + 4, image.size());
    const int32_t count = 5000;
    std::memcpy(image.data() + tablePos, &count, 4);
    const std::string runner = PlayerCopy("BrokenRunner", image);

    process.start(QString::fromStdString(runner), {});
    ASSERT_TRUE(process.waitForStarted(10000));
    xcb_window_t box = 0;
    ASSERT_TRUE(WaitFor(
        [&] { return process.state() == QProcess::NotRunning || (box = FindWindowNamed("BrokenRunner", true)) != 0; }));
    ASSERT_NE(box, 0u) << "the program ended without showing the error";
    AskToClose(box);
    ASSERT_TRUE(process.waitForFinished(kHangMilliseconds));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

class BuiltTargets : public PlayerProgram {
protected:
    void SetUp() override
    {
        PlayerProgram::SetUp();
        if (IsSkipped())
            return;
        viewer = new TGLStageViewer(&owner);
        project = TVelmarProject::CreateEx(&owner, XPlayerNP, viewer);
        project->LoadFromFile(VX_DEMO_PROJECT, 3);
        builder = std::make_unique<TVelmaraxExecutablesBuilder>(project);
        const std::filesystem::path player(VX_PLAYER_EXECUTABLE);
        builder->PlayerFolder = player.parent_path().string() + "/";
        builder->PlayerFileName = player.filename().string();
        builder->OutFolder = folder.Path().string();
    }
    void TearDown() override
    {
        PlayerProgram::TearDown();
        builder.reset();
        delete project;
    }
    // Waits for a window of that name showing the demo's two textures, the window. A full-screen window is the one
    // asking the window system for the full-screen state (the full-screen maker gives the window a new native window
    // once it is shown), read from the whole screen.
    xcb_window_t DemoWindow(const std::string& caption, const std::string& kept, bool fullScreen = false)
    {
        xcb_window_t window = 0;
        EXPECT_TRUE(WaitFor([&] {
            window = FindWindowNamed(caption);
            return window != 0 && (!fullScreen || HasState(window, "_NET_WM_STATE_FULLSCREEN"));
        })) << "no window named "
            << caption;
        if (window == 0)
            return 0;
        QImage image;
        EXPECT_TRUE(WaitFor([&] {
            if (fullScreen)
                image = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            else
                image = Capture(window);
            return Count(image).Red > 500 && Count(image).Green > 50;
        })) << Kept(image, kept);
        return window;
    }
    // A presentation built under another title, started: its window once the demo shows, or 0.
    xcb_window_t StartPresentation()
    {
        builder->StoreBuildInfo("Built Presentation", "A. Author", 4, "");
        const std::string presentation = builder->Build(kTargetPresentation);
        EXPECT_EQ(std::filesystem::path(presentation).filename(), "Presentation.exe");
        process.start(QString::fromStdString(presentation), {});
        if (!process.waitForStarted(10000))
            return 0;
        return DemoWindow("Built Presentation", "presentation_never_drawn.png", true);
    }

    TComponent owner{nullptr};
    TGLStageViewer* viewer = nullptr;
    TVelmarProject* project = nullptr;
    std::unique_ptr<TVelmaraxExecutablesBuilder> builder;
};

TEST_F(BuiltTargets, EachKindIsThePlayerFollowedByTheDemoWithItsMode)
{
    const std::string player = test::FileBytes(VX_PLAYER_EXECUTABLE);
    const auto playerPermissions = std::filesystem::status(VX_PLAYER_EXECUTABLE).permissions();
    EXPECT_NE(playerPermissions & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
    for (const auto& c : test::cBuiltTargetCases) {
        SCOPED_TRACE(c.Name);
        builder->FileName.clear();
        const std::string built = builder->Build(c.Kind);
        EXPECT_EQ(std::filesystem::path(built).filename(), c.Name);
        TMemoryStream image;
        project->SaveToStream(&image);
        ASSERT_NO_FATAL_FAILURE(test::ExpectPlayerFollowedByImage(
            test::FileBytes(built), player,
            std::string(reinterpret_cast<const char*>(image.Memory()), static_cast<size_t>(image.Size())), c.Mode));
        EXPECT_EQ(std::filesystem::status(built).permissions(), playerPermissions);
    }
}

TEST_F(BuiltTargets, TheRunnerShowsTheDemoMovingUnderItsTitle)
{
    builder->StoreBuildInfo("Velmarax Demo", "A. Author", 3, "The demo, built");
    const std::string runner = builder->Build(kTargetExecutable);
    EXPECT_EQ(std::filesystem::path(runner).filename(), "NoName.exe");
    process.start(QString::fromStdString(runner), {});
    ASSERT_TRUE(process.waitForStarted(10000));
    const xcb_window_t window = DemoWindow("Velmarax Demo", "runner_never_drawn.png");
    ASSERT_NE(window, 0u);
    QThread::msleep(300);
    const QImage first = Capture(window);
    const QImage second = LaterDifferentCapture(window, first, 500);
    EXPECT_GT(DifferentPixels(first, second), 500) << Kept(second, "runner_second.png");
    AskToClose(window);
    ASSERT_TRUE(process.waitForFinished(kHangMilliseconds));
    EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(BuiltTargets, TheScreenSaverPreviewsTheDemoInsideTheWindowItIsGiven)
{
    const std::string saver = builder->Build(kTargetScreenSaver);
    EXPECT_EQ(std::filesystem::path(saver).filename(), "NoName.scr");
    ASSERT_NO_FATAL_FAILURE(ExpectPreviewInsideAWindow(saver));
}

TEST_F(BuiltTargets, ThePresentationShowsTheDemoFullScreenAndEscapeEndsIt)
{
    const xcb_window_t window = StartPresentation();
    ASSERT_NE(window, 0u);
    // Asked of the window system as a full-screen window (found so) above the others; there is no window manager
    // here to size it.
    EXPECT_TRUE(HasState(window, "_NET_WM_STATE_ABOVE"));
    ASSERT_NO_FATAL_FAILURE(PressKey(window, kEscapeKeysym));
    ASSERT_TRUE(process.waitForFinished(kHangMilliseconds));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

// The run command plays the demo as the presentation the build makes of it: the player followed by the demo in the
// presentation mode, full screen under the demo's title, and Escape ends it.
TEST_F(BuiltTargets, TheBuildsDemoPresentationPlaysFullScreenAndEscapeEndsIt)
{
    project->SetModePresentation();
    TMemoryStream image;
    project->SaveToStream(&image);
    ASSERT_NO_FATAL_FAILURE(test::ExpectPlayerFollowedByImage(
        test::FileBytes(VX_DEMO_PRESENTATION), test::FileBytes(VX_PLAYER_EXECUTABLE),
        std::string(reinterpret_cast<const char*>(image.Memory()), static_cast<size_t>(image.Size())), 1030));
    EXPECT_EQ(std::filesystem::status(VX_DEMO_PRESENTATION).permissions(),
              std::filesystem::status(VX_PLAYER_EXECUTABLE).permissions());
    process.start(QString::fromStdString(VX_DEMO_PRESENTATION), {});
    ASSERT_TRUE(process.waitForStarted(10000));
    const xcb_window_t window = DemoWindow("Velmarax Demo", "demo_presentation_never_drawn.png", true);
    ASSERT_NE(window, 0u);
    ASSERT_NO_FATAL_FAILURE(PressKey(window, kEscapeKeysym));
    ASSERT_TRUE(process.waitForFinished(kHangMilliseconds));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(BuiltTargets, ThePresentationEndsWithItsWindow)
{
    const xcb_window_t window = StartPresentation();
    ASSERT_NE(window, 0u);
    AskToClose(window);
    ASSERT_TRUE(process.waitForFinished(kHangMilliseconds));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace
} // namespace vx
