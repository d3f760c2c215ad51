// The OpenGL information dialog on a live memory context: the labels against the driver's own answers, the
// extension list and its links (through a stand-in for the desktop's opener), and closing by Esc.
#include "ide/shell/Info.h"

#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "forms/Forms.h"
#include "forms/Messages.h"
#include "forms/WidgetSet.h"
#include "rtl/SysUtils.h"
#include "support/HeadlessLikeWidgetSet.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

// Messages go straight to the control through Perform, so no event queue or real pointer is
// involved. The button-up completes the gesture, and the zero last argument puts it at the
// control's origin.
void DoubleClick(TControl* control)
{
    control->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
    control->Perform(WM_LBUTTONUP, 0, 0);
}

// The cast through uint8_t keeps a character above 127 from being sign-extended into a negative
// message parameter.
void Press(TWinControl* control, char key)
{
    control->Perform(WM_CHAR, static_cast<uint8_t>(key), 0);
}

// Needs a current context. glGetString answers null on failure, which std::string cannot be built
// from, so null becomes an empty string.
std::string GLString(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? text : "";
}

// Needs a current context. glGetIntegerv writes nothing when it rejects a name, so the initial 0
// is then the result.
int GLInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Fails to measure a text that starts with Poison, as a toolkit out of resources would.
class TFailingMeasureWidgetSet : public test::THeadlessLikeWidgetSet {
public:
    // Prefix of the texts whose measuring must fail; while empty, nothing fails.
    std::string Poison;
    bool MeasureText(const TFont&, const std::string& text, int32_t, TSize&) override
    {
        // The empty check matters because rfind("", 0) returns 0 for every text. Searching from
        // position 0 makes this a prefix test: "red: " hits "red: 8, ..." but not a text with
        // "red: " further in.
        if (!Poison.empty() && text.rfind(Poison, 0) == 0)
            throw Exception("cannot measure " + text);
        return false;
    }
};

// Each test gets its own widget set and a 64 by 64 viewer with a live context. TearDown undoes
// SetUp in reverse order, after removing the dialogs a test left open.
class InfoFormTest : public ::testing::Test {
protected:
    TFailingMeasureWidgetSet widgets;
    TWidgetSet* previousWidgets = nullptr;
    std::unique_ptr<TGLMemoryViewer> viewer;

    void SetUp() override
    {
        // The previous set is kept so that TearDown can put it back. Registration precedes the
        // start-up and the viewer, so both run on this fixture's set.
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        viewer = std::make_unique<TGLMemoryViewer>(nullptr);
        // The dialog's caption quotes this name, and the label test compares it literally.
        viewer->SetName("Viewer1");
        viewer->SetWidth(64);
        viewer->SetHeight(64);
        viewer->InstantiateRenderingContext();
        // A fatal failure here skips the test body, yet TearDown still runs.
        ASSERT_TRUE(viewer->Buffer()->RCInstantiated());
    }

    void TearDown() override
    {
        // The loop walks the vector OpenDialogs returned, evaluated once, so deleting forms cannot
        // disturb the iteration.
        for (TInfoForm* form : OpenDialogs())
            delete form;
        // The viewer and its context go while the widget set is still running and registered.
        viewer.reset();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
    }

    static std::vector<TInfoForm*> OpenDialogs()
    {
        std::vector<TInfoForm*> found;
        for (int i = 0; i < Screen()->FormCount(); ++i)
            if (auto* form = dynamic_cast<TInfoForm*>(Screen()->Forms(i)))
                found.push_back(form);
        return found;
    }

    // The dialog the buffer's ShowInfo opened, not modal.
    TInfoForm* ShowFromBuffer()
    {
        viewer->Buffer()->ShowInfo(false);
        // Null stands for no dialog as well as for several, so a caller's ASSERT_NE against
        // nullptr also proves that exactly one is open.
        std::vector<TInfoForm*> dialogs = OpenDialogs();
        return dialogs.size() == 1 ? dialogs[0] : nullptr;
    }
};

TEST_F(InfoFormTest, LabelsShowWhatTheBuffersContextReports)
{
    TInfoForm* form = ShowFromBuffer();
    ASSERT_NE(form, nullptr) << "the start-up registers the dialog as the buffers' information window";
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(form->Caption(), "OpenGL Driver Info (current context in Viewer1)");
    EXPECT_EQ(form->PageControl->ActivePageIndex(), 0);

    TGLContext* context = viewer->Buffer()->RenderingContext();
    // The GL queries below answer only for a current context, and it must be the buffer's own for
    // the comparison to mean anything.
    context->Activate();
    EXPECT_EQ(form->VendorLabel->Caption(), GLString(GL_VENDOR));
    const std::string renderer = GLString(GL_RENDERER);
    EXPECT_EQ(form->RendererLabel->Caption(), renderer);
    EXPECT_EQ(form->VersionLabel->Caption(), GLString(GL_VERSION));
    EXPECT_EQ(form->TexSizeLabel->Caption(), std::to_string(GLInteger(GL_MAX_TEXTURE_SIZE)));
    EXPECT_EQ(form->LightLabel->Caption(), std::to_string(GLInteger(GL_MAX_LIGHTS)));
    // Spacing is part of the expectation: two blanks after each comma and before "bits". With 8
    // bits per channel the text is "red: 8,  green: 8,  blue: 8,  alpha: 8  bits".
    const std::string colour = "red: " + std::to_string(GLInteger(GL_RED_BITS)) +
                               ",  green: " + std::to_string(GLInteger(GL_GREEN_BITS)) +
                               ",  blue: " + std::to_string(GLInteger(GL_BLUE_BITS)) +
                               ",  alpha: " + std::to_string(GLInteger(GL_ALPHA_BITS)) + "  bits";
    EXPECT_EQ(form->ColorLabel->Caption(), colour);
    EXPECT_EQ(form->DepthLabel->Caption(), std::to_string(GLInteger(GL_DEPTH_BITS)) + " bits");
    // Copied into a string and a bool while the context is current, because both are used after
    // Deactivate.
    const std::string extensions = GLString(GL_EXTENSIONS);
    const bool doubled = GLInteger(GL_DOUBLEBUFFER) != 0;
    context->Deactivate();

    // Names of Mesa's software rasterizers; the expected acceleration text depends on whether the
    // renderer string contains one of them.
    const bool software = renderer.find("llvmpipe") != std::string::npos ||
                          renderer.find("softpipe") != std::string::npos ||
                          renderer.find("swrast") != std::string::npos;
    EXPECT_EQ(form->AccLabel->Caption(), software ? "Generic Software Driver" : "Installable Client Driver");
    EXPECT_EQ(form->DoubleLabel->Caption(), doubled ? "yes" : "no");
    EXPECT_EQ(form->CopyLabel->Caption(), doubled ? "no info available" : "n/a");
    EXPECT_EQ(form->StereoLabel->Caption(), "no");
    EXPECT_EQ(form->OverlayLabel->Caption(), "0");
    EXPECT_EQ(form->UnderlayLabel->Caption(), "0");
    // The driver's list as it stands, each name once, none with a blank.
    const std::string firstName = extensions.substr(0, extensions.find(' '));
    // Fatal, since the lines below index the first and the last entry.
    ASSERT_GT(form->Extensions->Count(), 1);
    EXPECT_EQ(form->Extensions->Items()->Strings(0), firstName);
    EXPECT_NE(extensions.find(form->Extensions->Items()->Strings(form->Extensions->Count() - 1)), std::string::npos);
}

// A fill that fails part-way (here at the colour depths) leaves no dialog behind and hands its error on.
TEST_F(InfoFormTest, AFailedFillFreesTheDialogAndRaisesAgain)
{
    // Matches the start of the colour label's text, so the error arises in the middle of filling
    // the dialog.
    widgets.Poison = "red: ";
    const int formsBefore = Screen()->FormCount();
    try {
        viewer->Buffer()->ShowInfo(false);
        // Non-fatal, so the checks for a leftover form still run.
        ADD_FAILURE() << "the fill's error was swallowed";
    } catch (const Exception& error) {
        EXPECT_EQ(std::string(error.what()).rfind("cannot measure red: ", 0), 0u) << error.what();
    }
    EXPECT_TRUE(OpenDialogs().empty());
    EXPECT_EQ(Screen()->FormCount(), formsBefore);
    // With the failure switched off, the same buffer must open a complete dialog, which shows that
    // the failed attempt left nothing blocking the next one.
    widgets.Poison.clear();
    TInfoForm* form = ShowFromBuffer();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ColorLabel->Caption().rfind("red: ", 0), 0u);
}

// Needs no fixture: the function works on plain text. A trailing blank adds no empty entry, and
// empty text gives an empty list. For 300 characters without a blank, 254 are taken, one is
// dropped and 300 - 255 = 45 remain.
TEST(InfoExtensionList, IsCutAtBlanksAndARestWithoutOneIsTakenTo254Characters)
{
    const std::string long300(300, 'x');
    struct TCase {
        std::string Text;
        std::vector<std::string> Expected;
    };
    const TCase cases[] = {
        {"GL_ARB_multitexture", {"GL_ARB_multitexture"}},
        {"GL_A GL_B GL_C", {"GL_A", "GL_B", "GL_C"}},
        {"GL_A GL_B ", {"GL_A", "GL_B"}},
        {"", {}},
        // The 255th character goes with the first cut.
        {long300, {std::string(254, 'x'), std::string(45, 'x')}},
    };
    for (const TCase& tc : cases)
        EXPECT_EQ(SplitExtensionList(tc.Text), tc.Expected) << tc.Text;
}

// After the prefix, the part up to the next underscore is the folder and the rest the file name:
// "WGL_EXT_swap_control" gives "EXT/swap_control.txt". "GLU_EXT_nurbs" starts with "GL" but not
// "GL_", so it has no page. The hardware address keeps the full name.
TEST(InfoExtensionList, RegistryPagesOnlyForTheThreePrefixes)
{
    const std::string base = "https://www.khronos.org/projects/ogl-sample/registry/";
    EXPECT_EQ(ExtensionRegistryAddress("GL_ARB_multitexture"), base + "ARB/multitexture.txt");
    EXPECT_EQ(ExtensionRegistryAddress("WGL_EXT_swap_control"), base + "EXT/swap_control.txt");
    EXPECT_EQ(ExtensionRegistryAddress("GLX_SGI_video_sync"), base + "SGI/video_sync.txt");
    EXPECT_EQ(ExtensionRegistryAddress("SGIX_fog_offset"), "");
    EXPECT_EQ(ExtensionRegistryAddress("GLU_EXT_nurbs"), "");
    EXPECT_EQ(ExtensionHardwareAddress("GL_ARB_multitexture"),
              "https://opengl.gpuinfo.org/hardware/extsupport.php?extension=GL_ARB_multitexture");
}

// An opener on the search path that appends its only argument to a file.
class TFakeOpener {
public:
    // Puts the script's folder in front of the search path, so a lookup of xdg-open finds the
    // script before an installed one.
    TFakeOpener()
    {
        const std::filesystem::path script = folder_.Path() / "xdg-open";
        // The temporary stream closes at the end of the statement, so the script is complete
        // before anything can run it. It logs the argument count and the first argument,
        // "1|address" for a proper call, and appends so that earlier calls stay readable.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << Log().string() << "'\n";
        // Without the execute permission the script could not be started as a command.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        // Copied at once, because the setenv below may invalidate the pointer getenv returned.
        oldPath_ = path != nullptr ? path : "";
        ::setenv("PATH", (folder_.Path().string() + ":" + oldPath_).c_str(), 1);
    }
    // The body runs before the members are destroyed, so PATH stops naming the folder while
    // folder_ still exists.
    ~TFakeOpener() { ::setenv("PATH", oldPath_.c_str(), 1); }

    // The lines written once count of them are there (empty after five seconds without).
    std::vector<std::string> WaitForLines(size_t count) const
    {
        // The opener writes from another process, so the file is read afresh up to 500 times, 10
        // ms apart. On a timeout the last reading is returned as it is: waiting for 2 with one
        // line present yields that one line.
        std::vector<std::string> lines;
        for (int i = 0; i < 500; ++i) {
            lines.clear();
            std::ifstream in(Log());
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

private:
    std::filesystem::path Log() const { return folder_.Path() / "opened.txt"; }

    TTempFolder folder_{"vx_info_opener"};
    std::string oldPath_;
};

TEST_F(InfoFormTest, TheSelectedExtensionGetsThePopupAndOpensItsPages)
{
    TInfoForm* form = ShowFromBuffer();
    ASSERT_NE(form, nullptr);
    // Has to exist before the first double click, or the desktop's real opener could be started.
    TFakeOpener opener;
    TListBox* list = form->Extensions;
    // Two known names replace the driver's list, so the test does not depend on the machine: one
    // without a registry page and one with.
    list->Items()->Clear();
    list->Items()->Add("SGIX_fog_offset");
    list->Items()->Add("GL_ARB_multitexture");

    // Index -1 means no selection. The double click that follows should open nothing, which is
    // checked further down through the number of logged lines.
    list->WidgetSelectionChanged(-1, {});
    EXPECT_EQ(list->PopupMenuComponent(), nullptr);
    DoubleClick(list);

    // The popup is attached even for a name that has no registry page; only the double click has
    // nothing to open.
    list->WidgetSelectionChanged(0, {});
    EXPECT_EQ(list->PopupMenuComponent(), form->PMWebLink);
    EXPECT_EQ(form->MIRegistryLink->Caption(), "View OpenGL Extension Registry for SGIX_fog_offset");
    DoubleClick(list);

    list->WidgetSelectionChanged(1, {});
    EXPECT_EQ(form->MIRegistryLink->Caption(), "View OpenGL Extension Registry for GL_ARB_multitexture");
    EXPECT_EQ(form->MIDBLink->Caption(), "View OpenGL Hardware Database for GL_ARB_multitexture");
    DoubleClick(list);
    // Of three double clicks only the last may have logged an address. A line from an earlier one
    // would break the count or the comparison of the first entry.
    std::vector<std::string> lines = opener.WaitForLines(1);
    ASSERT_EQ(lines.size(), 1u) << "no selection and a name without the prefixes open nothing";
    EXPECT_EQ(lines[0], "1|https://www.khronos.org/projects/ogl-sample/registry/ARB/multitexture.txt");

    form->MIDBLink->Click();
    // The log still holds the first address, hence two lines, with the new one second.
    lines = opener.WaitForLines(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "1|https://opengl.gpuinfo.org/hardware/extsupport.php?extension=GL_ARB_multitexture");

    // A key in the list updates the popup as a click does.
    list->SetItemIndex(0);
    // The captions last named the other extension, so a popup that was not refreshed would show
    // here.
    Press(list, 'a');
    EXPECT_EQ(form->MIRegistryLink->Caption(), "View OpenGL Extension Registry for SGIX_fog_offset");
}

// Presses Esc in the dialog's list from the modal loop's timer.
struct TEscapePresser : TObject {
    // Counts every timer call, including those after Esc was sent, so the test checks for at least
    // 2.
    int Ticks = 0;
    void Tick(TObject*)
    {
        // Only the second tick acts, so Esc is sent once however long the timer keeps running.
        if (++Ticks != 2)
            return;
        for (int i = 0; i < Screen()->FormCount(); ++i)
            if (auto* form = dynamic_cast<TInfoForm*>(Screen()->Forms(i))) {
                Press(form->Extensions, '\x1b');
            }
    }
};

TEST_F(InfoFormTest, EscClosesAndFreesTheDialogModalOrNot)
{
    TInfoForm* form = ShowFromBuffer();
    ASSERT_NE(form, nullptr);
    Press(form->Extensions, '\x1b');
    // Queued messages are run before looking, so a form whose release is deferred is gone by then.
    // The form pointer must not be used afterwards.
    Application()->ProcessMessages();
    EXPECT_TRUE(OpenDialogs().empty());

    TEscapePresser presser;
    // Armed before the modal call, which returns only after the dialog closes; nothing else here
    // would close it. The presser is declared first and therefore outlives the timer that calls
    // it.
    TTimer timer(nullptr);
    timer.SetInterval(5);
    timer.SetOnTimer(MakeMethod<&TEscapePresser::Tick>(&presser));
    viewer->Buffer()->ShowInfo(true);
    EXPECT_GE(presser.Ticks, 2);
    Application()->ProcessMessages();
    EXPECT_TRUE(OpenDialogs().empty());

    // The close button too.
    form = ShowFromBuffer();
    ASSERT_NE(form, nullptr);
    form->CloseButton->Click();
    Application()->ProcessMessages();
    EXPECT_TRUE(OpenDialogs().empty());
}

} // namespace
} // namespace vx
