// HelpIntfs: the help manager. Help viewers register with it and get a viewer number; the program's help
// requests (a keyword, a topic, a context number, the table of contents) go to the viewers that understand
// them, and where several do, the help system's selector picks one. Each request reports whether a viewer took
// it.
//
// Viewers stay owned by whoever registered them; the manager holds them from RegisterViewer until the viewer
// calls the manager's Release or the forms layer stops, when each viewer still held is told to shut down.
#pragma once

#include "forms/Controls.h"
#include "rtl/ClassesStrings.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

// What every viewer answers. GetHelpStrings gives a new list that the caller owns.
class ICustomHelpViewer {
public:
    virtual ~ICustomHelpViewer() = default;
    virtual std::string GetViewerName() = 0;
    // How many entries the viewer has for the keyword; 0 when it has none.
    virtual int32_t UnderstandsKeyword(const std::string& helpString) = 0;
    virtual TStringList* GetHelpStrings(const std::string& helpString) = 0;
    virtual bool CanShowTableOfContents() = 0;
    virtual void ShowTableOfContents() = 0;
    virtual void ShowHelp(const std::string& helpString) = 0;
    // The number the manager gave the viewer at registration.
    virtual void NotifyID(int32_t viewerID) = 0;
    // Closes what the viewer shows; it stays registered.
    virtual void SoftShutDown() = 0;
    // The manager lets the viewer go: after this the viewer holds no manager.
    virtual void ShutDown() = 0;
};

// Topics and context numbers, for the viewers that know them.
class IExtendedHelpViewer {
public:
    virtual ~IExtendedHelpViewer() = default;
    virtual bool UnderstandsTopic(const std::string& topic) = 0;
    virtual void DisplayTopic(const std::string& topic) = 0;
    virtual bool UnderstandsContext(int32_t contextID, const std::string& helpFileName) = 0;
    virtual void DisplayHelpByContext(int32_t contextID, const std::string& helpFileName) = 0;
};

// The older help format's raw calls, for the viewers that take them.
class ISpecialWinHelpViewer {
public:
    virtual ~ISpecialWinHelpViewer() = default;
    virtual bool CallWinHelp(HWND handle, const std::string& helpFile, uint32_t command, intptr_t data) = 0;
};

// Picks among several viewers that understand a request: the list holds one line per viewer number (line i for
// viewer i + 1, empty for a viewer that does not take the request); the answer is a line index, and an index of
// no taking viewer refuses the request.
class IHelpSelector {
public:
    virtual ~IHelpSelector() = default;
    virtual int32_t SelectKeyword(TStrings* keywords) = 0;
    virtual int32_t TableOfContents(TStrings* contents) = 0;
};

// What the manager offers its viewers.
class IHelpManager {
public:
    virtual ~IHelpManager() = default;
    // The window help is shown for: the application's main form, 0 without one.
    virtual HWND GetHandle() = 0;
    // The help file of the request being served (the application's when the request named none).
    virtual std::string GetHelpFile() = 0;
    // The viewer of that number leaves the manager.
    virtual void Release(int32_t viewerNumber) = 0;
};

// The program's side: each request answers whether a viewer took it.
class IHelpSystem {
public:
    virtual ~IHelpSystem() = default;
    virtual bool ShowHelp(const std::string& helpKeyword, const std::string& helpFileName) = 0;
    virtual bool ShowContextHelp(int32_t contextID, const std::string& helpFileName) = 0;
    virtual bool ShowTopicHelp(const std::string& topic, const std::string& helpFileName) = 0;
    virtual bool ShowTableOfContents() = 0;
    // nil removes the selector; the selector stays owned by the caller.
    virtual void AssignHelpSelector(IHelpSelector* selector) = 0;
    // The older help format's raw call, offered to the viewers that take it.
    virtual bool Hook(HWND handle, const std::string& helpFile, uint32_t command, intptr_t data) = 0;
};

// The older help viewer's question hook: a viewer of that format asks it before it offers itself.
class IWinHelpTester {
public:
    virtual ~IWinHelpTester() = default;
    virtual bool CanShowALink(const std::string& aLink, const std::string& fileName) = 0;
    virtual bool CanShowTopic(const std::string& topic, const std::string& fileName) = 0;
    virtual bool CanShowContext(int32_t context, const std::string& fileName) = 0;
    virtual TStringList* GetHelpStrings(const std::string& aLink) = 0;
    virtual std::string GetHelpPath() = 0;
    virtual std::string GetDefaultHelpFile() = 0;
};

// The tester installed by whoever replaces the older format's answers; nil by default. It stays owned by the
// caller.
IWinHelpTester* WinHelpTester();
void SetWinHelpTester(IWinHelpTester* tester);

// Registers the viewer (its extended and special forms found by dynamic_cast), tells it its number through
// NotifyID and hands back the manager; the answer is the number, from 1 up, never given twice.
int32_t RegisterViewer(ICustomHelpViewer* viewer, IHelpManager*& manager);
// The help system; nil outside the forms layer's life.
IHelpSystem* GetHelpSystem();
// How many viewers the manager holds now.
int32_t HelpViewerCount();
// Where the manager finds the window its viewers open over (the application's main form, which the application
// installs; 0 while none is installed).
using THelpWindowSource = HWND (*)();
void SetHelpWindowSource(THelpWindowSource source);

} // namespace vx
