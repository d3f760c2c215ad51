// HtmlHelpViewer: the IDE's compiled-HTML help (".chm") through the help manager. At start-up an HTML-Help
// viewer is registered as the one viewer the help system ever chooses, and the older format's viewer is told to
// offer itself for nothing. The HTML-Help library is the desktop's opener, "xdg-open", found on PATH; every
// request opens the help file with it as its only argument (never through a shell). An external viewer cannot be
// told a topic, context or keyword: the file opens at its start.
//
// The IDE's start-up runs InitializeHtmlHelpViewer; the player does not carry this unit.
#pragma once

#include "forms/HelpIntfs.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vx {

// The commands of HtmlHelp.
inline constexpr uint32_t HH_DISPLAY_TOPIC = 0;
inline constexpr uint32_t HH_DISPLAY_TOC = 1;
inline constexpr uint32_t HH_DISPLAY_INDEX = 2;
inline constexpr uint32_t HH_HELP_CONTEXT = 15;
inline constexpr uint32_t HH_CLOSE_ALL = 18;

// Hears every HtmlHelp call before it acts (window, address, command, data); a keyword comes as the address of
// its characters.
using THtmlHelpCallHook =
    std::function<void(HWND window, const std::string& address, uint32_t command, uintptr_t data)>;
void SetHtmlHelpCallHook(THtmlHelpCallHook hook);

// The display commands (0, 1, 2, 15) open the part of the address before " ::/" with the opener; HH_CLOSE_ALL
// and unknown commands do nothing (the opened program is the user's). 0 always: no help window of ours exists.
uintptr_t HtmlHelp(HWND window, const std::string& address, uint32_t command, uintptr_t data);

class THtmlHelpViewer : public ICustomHelpViewer, public IExtendedHelpViewer, public ISpecialWinHelpViewer {
public:
    // ICustomHelpViewer: the name "HtmlHelp"; every keyword understood (1); the one help string is
    // "HtmlHelp: " + the keyword.
    std::string GetViewerName() override;
    int32_t UnderstandsKeyword(const std::string& helpString) override;
    TStringList* GetHelpStrings(const std::string& helpString) override;
    bool CanShowTableOfContents() override;
    void ShowTableOfContents() override;
    void ShowHelp(const std::string& helpString) override;
    void NotifyID(int32_t viewerID) override;
    void SoftShutDown() override;
    // SoftShutDown, the manager dropped and the older format's tester hook cleared.
    void ShutDown() override;

    // IExtendedHelpViewer: every topic and context understood.
    bool UnderstandsTopic(const std::string& topic) override;
    void DisplayTopic(const std::string& topic) override;
    bool UnderstandsContext(int32_t contextID, const std::string& helpFileName) override;
    void DisplayHelpByContext(int32_t contextID, const std::string& helpFileName) override;

    // ISpecialWinHelpViewer: never takes a call.
    bool CallWinHelp(HWND handle, const std::string& helpFile, uint32_t command, intptr_t data) override;

    // name, else the manager's help file, else the application's; the empty string unless that file exists.
    std::string ResolveHelpFile(const std::string& name) const;
    // Closes the help windows and leaves the manager.
    void InternalShutDown();

    int32_t ViewerID() const { return viewerID_; }
    IHelpManager* HelpManager() const { return helpManager_; }
    void SetHelpManager(IHelpManager* manager) { helpManager_ = manager; }

private:
    HWND ManagerWindow() const;

    int32_t viewerID_ = 0;
    IHelpManager* helpManager_ = nullptr;
};

// The help system's selector: the HTML-Help viewer, always.
class THtmlHelpSelector : public IHelpSelector {
public:
    int32_t SelectKeyword(TStrings* keywords) override;
    int32_t TableOfContents(TStrings* contents) override;
};

// The older format's tester hook: refuses every link, topic and context, knows no path or file.
class THtmlHelpTester : public IWinHelpTester {
public:
    bool CanShowALink(const std::string& aLink, const std::string& fileName) override;
    bool CanShowTopic(const std::string& topic, const std::string& fileName) override;
    bool CanShowContext(int32_t context, const std::string& fileName) override;
    TStringList* GetHelpStrings(const std::string& aLink) override;
    std::string GetHelpPath() override;
    std::string GetDefaultHelpFile() override;
};

// Whether the start-up found the opener; False before it and after the shut-down.
bool HtmlHelpLibraryLoaded();
// The registered viewer; nil when the opener was not found.
THtmlHelpViewer* HtmlHelpViewer();

// With the opener on PATH: the viewer registered, the tester installed and the selector given to the help
// system. Without it: the warning box, and no HTML viewer. Once until FinalizeHtmlHelpViewer.
void InitializeHtmlHelpViewer();
// Only after a start-up that found the opener: the viewer leaves the manager, the selector and tester are
// withdrawn, and after 100 ms everything is freed.
void FinalizeHtmlHelpViewer();

} // namespace vx
