/*
 * Shows HTML help files by handing them to the desktop's opener. Start-up looks for the opener on
 * PATH, then registers a viewer with the help system and installs a selector and a tester beside
 * it. Requests reach the viewer, which resolves a help file and passes it with a command to
 * HtmlHelp; that calls the hook, if set, and executes the file. Finalization detaches the three
 * objects before it frees them, and a later start-up can then begin afresh.
 */
#include "kernel/HtmlHelpViewer.h"

#include "forms/Forms.h"
#include "kernel/CommonWinFunctions.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/Windows.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace vx {

namespace {

constexpr const char* kViewerName = "HtmlHelp";
constexpr const char* kOpener = "xdg-open";

THtmlHelpCallHook& CallHook()
{
    static THtmlHelpCallHook hook;
    return hook;
}

// The start-up's objects; all nil while the opener is not loaded.
struct THtmlHelpState {
    bool Loaded = false;
    // Set by the first attempt even when it fails, so the warning is not repeated until
    // finalization clears it; Loaded is set only once the viewer is registered.
    bool Started = false;
    std::unique_ptr<THtmlHelpViewer> Viewer;
    std::unique_ptr<THtmlHelpSelector> Selector;
    std::unique_ptr<THtmlHelpTester> Tester;
};

THtmlHelpState& State()
{
    static THtmlHelpState state;
    return state;
}

// An executable "xdg-open" in one of PATH's folders.
bool OpenerOnPath()
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    const std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry in PATH means the current folder. The loop's "<=" also catches one at the
        // end: "/bin:" has 5 characters, the second entry starts at 5 and is empty, so "." is
        // tried.
        const std::string folder = end > start ? folders.substr(start, end - start) : std::string(".");
        if (::access((folder + "/" + kOpener).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

void SetHtmlHelpCallHook(THtmlHelpCallHook hook)
{
    CallHook() = std::move(hook);
}

uintptr_t HtmlHelp(HWND window, const std::string& address, uint32_t command, uintptr_t data)
{
    // The hook sees every command, also those that open nothing below, such as HH_CLOSE_ALL.
    if (CallHook())
        CallHook()(window, address, command, data);
    switch (command) {
    case HH_DISPLAY_TOPIC:
    case HH_DISPLAY_TOC:
    case HH_DISPLAY_INDEX:
    case HH_HELP_CONTEXT: {
        // The opener takes a file, not a topic within it: "guide.chm ::/intro.htm" is cut to
        // "guide.chm". The topic and data reach only the hook.
        const size_t topic = address.find(" ::/");
        const std::string file = topic == std::string::npos ? address : address.substr(0, topic);
        if (!file.empty() && OpSystem != nullptr)
            OpSystem->ExecuteFile(file);
        break;
    }
    default:
        break;
    }
    return 0;
}

// ---- THtmlHelpViewer ----

std::string THtmlHelpViewer::GetViewerName()
{
    return kViewerName;
}

int32_t THtmlHelpViewer::UnderstandsKeyword(const std::string&)
{
    return 1;
}

TStringList* THtmlHelpViewer::GetHelpStrings(const std::string& helpString)
{
    // A new list on each call, kept nowhere here: it is the caller's to free.
    auto* strings = new TStringList();
    strings->Add(GetViewerName() + ": " + helpString);
    return strings;
}

bool THtmlHelpViewer::CanShowTableOfContents()
{
    return true;
}

void THtmlHelpViewer::ShowTableOfContents()
{
    const std::string file = ResolveHelpFile("");
    if (!file.empty())
        HtmlHelp(ManagerWindow(), file, HH_DISPLAY_TOC, 0);
}

void THtmlHelpViewer::ShowHelp(const std::string& helpString)
{
    const std::string file = ResolveHelpFile("");
    // The pointer is into helpString and holds only during this call; a hook that needs the text
    // later must copy it.
    if (!file.empty())
        HtmlHelp(ManagerWindow(), file, HH_DISPLAY_INDEX, reinterpret_cast<uintptr_t>(helpString.c_str()));
}

void THtmlHelpViewer::NotifyID(int32_t viewerID)
{
    viewerID_ = viewerID;
}

void THtmlHelpViewer::SoftShutDown()
{
    HtmlHelp(0, "", HH_CLOSE_ALL, 0);
}

void THtmlHelpViewer::ShutDown()
{
    SoftShutDown();
    // Only forgets the manager, with no Release call; InternalShutDown is the way out that starts
    // from this side.
    helpManager_ = nullptr;
    SetWinHelpTester(nullptr);
}

bool THtmlHelpViewer::UnderstandsTopic(const std::string&)
{
    return true;
}

void THtmlHelpViewer::DisplayTopic(const std::string& topic)
{
    const std::string file = ResolveHelpFile("");
    if (!file.empty())
        HtmlHelp(ManagerWindow(), file + " ::/" + topic, HH_DISPLAY_TOPIC, 0);
}

bool THtmlHelpViewer::UnderstandsContext(int32_t, const std::string&)
{
    return true;
}

void THtmlHelpViewer::DisplayHelpByContext(int32_t contextID, const std::string& helpFileName)
{
    const std::string file = ResolveHelpFile(helpFileName);
    // Widened by way of uint32_t, so a negative context is not sign-extended: -1 arrives as
    // 4294967295 also where uintptr_t has 64 bits.
    if (!file.empty())
        HtmlHelp(ManagerWindow(), file, HH_HELP_CONTEXT, static_cast<uintptr_t>(static_cast<uint32_t>(contextID)));
}

bool THtmlHelpViewer::CallWinHelp(HWND, const std::string&, uint32_t, intptr_t)
{
    return false;
}

std::string THtmlHelpViewer::ResolveHelpFile(const std::string& name) const
{
    // The name given comes first, then the manager's file, then the application's. Only the one
    // chosen is checked on disk: a given name that does not exist yields an empty result, not the
    // next candidate, and the callers then show nothing.
    std::string file = name;
    if (file.empty() && helpManager_ != nullptr)
        file = helpManager_->GetHelpFile();
    if (file.empty() && Application() != nullptr)
        file = Application()->HelpFile();
    return !file.empty() && FileExists(file) ? file : std::string();
}

void THtmlHelpViewer::InternalShutDown()
{
    SoftShutDown();
    if (helpManager_ != nullptr) {
        IHelpManager* manager = helpManager_;
        // Cleared before Release, so that a call back into this viewer during it finds no manager
        // and cannot release twice.
        helpManager_ = nullptr;
        manager->Release(viewerID_);
    }
}

HWND THtmlHelpViewer::ManagerWindow() const
{
    return helpManager_ != nullptr ? helpManager_->GetHandle() : 0;
}

// ---- THtmlHelpSelector ----

int32_t THtmlHelpSelector::SelectKeyword(TStrings*)
{
    // Turns the viewer's ID into a zero-based position, 3 into 2, whatever the list holds; -1 when
    // there is no viewer.
    return HtmlHelpViewer() != nullptr ? HtmlHelpViewer()->ViewerID() - 1 : -1;
}

int32_t THtmlHelpSelector::TableOfContents(TStrings*)
{
    return HtmlHelpViewer() != nullptr ? HtmlHelpViewer()->ViewerID() - 1 : -1;
}

// ---- THtmlHelpTester ----

bool THtmlHelpTester::CanShowALink(const std::string&, const std::string&)
{
    return false;
}

bool THtmlHelpTester::CanShowTopic(const std::string&, const std::string&)
{
    return false;
}

bool THtmlHelpTester::CanShowContext(int32_t, const std::string&)
{
    return false;
}

TStringList* THtmlHelpTester::GetHelpStrings(const std::string&)
{
    return new TStringList();
}

std::string THtmlHelpTester::GetHelpPath()
{
    return {};
}

std::string THtmlHelpTester::GetDefaultHelpFile()
{
    return {};
}

// ---- Start-up ----

bool HtmlHelpLibraryLoaded()
{
    return State().Loaded;
}

THtmlHelpViewer* HtmlHelpViewer()
{
    return State().Viewer.get();
}

void InitializeHtmlHelpViewer()
{
    THtmlHelpState& state = State();
    if (state.Started)
        return;
    state.Started = true;
    IHelpSystem* system = GetHelpSystem();
    if (OpenerOnPath() && system != nullptr) {
        try {
            state.Viewer = std::make_unique<THtmlHelpViewer>();
            state.Selector = std::make_unique<THtmlHelpSelector>();
            state.Tester = std::make_unique<THtmlHelpTester>();
            IHelpManager* manager = nullptr;
            // Only a positive result counts as registered. The tester and selector are installed
            // after that, so a refused registration leaves neither pointing at the objects freed
            // below.
            if (RegisterViewer(state.Viewer.get(), manager) > 0) {
                state.Viewer->SetHelpManager(manager);
                SetWinHelpTester(state.Tester.get());
                system->AssignHelpSelector(state.Selector.get());
                state.Loaded = true;
            }
        } catch (...) {
            state.Loaded = false;
        }
        if (!state.Loaded) {
            state.Viewer.reset();
            state.Selector.reset();
            state.Tester.reset();
        }
    }
    if (!state.Loaded)
        MessageBox("Unable to view HTML help (*.chm). Update windows help system. Get new \"HHCTRL.OCX\" library.",
                   "Warning!", MB_ICONWARNING);
}

void FinalizeHtmlHelpViewer()
{
    THtmlHelpState& state = State();
    // Cleared before the Loaded check, so that a start-up that failed can be tried again too.
    state.Started = false;
    if (!state.Loaded)
        return;
    // After a ShutDown the manager is already nil, and there is nothing to release.
    if (state.Viewer->HelpManager() != nullptr)
        state.Viewer->InternalShutDown();
    // A tester someone else has installed since stays in place; ours must go before it is freed.
    if (WinHelpTester() == state.Tester.get())
        SetWinHelpTester(nullptr);
    // The help system was given a plain pointer to the selector, so it has to let go before the
    // reset below.
    if (IHelpSystem* system = GetHelpSystem())
        system->AssignHelpSelector(nullptr);
    Sleep(100);
    state.Viewer.reset();
    state.Selector.reset();
    state.Tester.reset();
    state.Loaded = false;
}

} // namespace vx
