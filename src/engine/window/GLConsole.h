// A text console shown over the view: a translucent HUD sprite behind a bitmap-font HUD text that shows the end
// of a log and the input line. The host forwards its key events; Enter splits the input line into words and runs
// the registered command the first word names, or hands the words to OnCommandIssued. It keeps a history of typed
// lines, completes command names and scrolls its log.
#pragma once

#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLHUDObjects.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStrings.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

// The size of the completion sets of earlier versions; scripts still see it.
inline constexpr int32_t CONSOLE_MAX_COMMANDS = 120;

VX_DECLARE_EXCEPTION(EGLConsoleException, Exception, "")

enum TGLConsoleOption {
    coAutoCompleteCommandsOnKeyPress,
    coAutoCompleteCommandsOnEnter,
    coShowConsoleHelpIfUnknownCommand,
    coRemoveQuotes
};
VX_ENUM_TYPE(TGLConsoleOption, "coAutoCompleteCommandsOnKeyPress", "coAutoCompleteCommandsOnEnter",
             "coShowConsoleHelpIfUnknownCommand", "coRemoveQuotes")
using TGLConsoleOptions = TSet<TGLConsoleOption>;
VX_SET_TYPE(TGLConsoleOptions, TGLConsoleOption)

// One parsed input line: its words and whether anyone took it.
struct TGLUserInputCommand {
    int32_t CommandCount = 0;
    std::vector<std::string> Words;
    bool NotHandled = false;
};
VX_RECORD_TYPE(TGLUserInputCommand)

class TGLConsoleCommand;
class TGLCustomConsole;
VX_EVENT_TYPE(TGLlConsoleEvent,
              void(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole* Console, TGLUserInputCommand& Command))

// The additional commands: names the application handles itself in OnCommandIssued. A name that a registered
// command already has does not stay in the list.
class TGLConsoleStringList : public TStringList {
    VX_CLASS(TGLConsoleStringList, TStringList)
public:
    explicit TGLConsoleStringList(TGLCustomConsole* Owner);
    bool CommandExists(const std::string& Command) const { return IndexOf(Command) != -1; }
    TPersistent* GetOwner() const override;

protected:
    void Changed() override;

private:
    TGLCustomConsole* console_;
};

// A registered command: its name, helps and handler.
class TGLConsoleCommand : public TCollectionItem {
    VX_CLASS(TGLConsoleCommand, TCollectionItem)
public:
    explicit TGLConsoleCommand(TCollection* Collection);
    ~TGLConsoleCommand() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    std::string GetDisplayName() const override;
    // The name goes along to the list the command moves to.
    void SetCollection(TCollection* value) override;

    virtual void ReportInvalidUse();
    virtual void ReportWrongArgumentCount(bool showHelp);
    virtual void Execute(TGLUserInputCommand& Command);
    virtual void ShowHelp();
    virtual void ShowShortHelp();

    // The console of the command list the command is in; nil outside one.
    TGLCustomConsole* Console() const;

    const std::string& CommandName() const { return commandName_; }
    // Raises EGLConsoleException "Duplicate names not allowed!" for a name the console already knows.
    void SetCommandName(const std::string& value);
    const std::string& ShortHelp() const { return shortHelp_; }
    void SetShortHelp(const std::string& value) { shortHelp_ = value; }
    TStringList* LongHelp() const { return longHelp_.get(); }
    void SetLongHelp(TStringList* value) { longHelp_->Assign(value); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    bool SilentDisabled() const { return silentDisabled_; }
    void SetSilentDisabled(bool value) { silentDisabled_ = value; }
    bool Visible() const { return visible_; }
    void SetVisible(bool value) { visible_ = value; }

    TGLlConsoleEvent OnCommand;
    TNotifyEvent OnHelp;

private:
    std::string commandName_;
    std::string shortHelp_;
    std::unique_ptr<TStringList> longHelp_;
    bool enabled_ = true;
    bool silentDisabled_ = false;
    bool visible_ = true;
};

class TGLConsoleCommandList : public TOwnedCollection {
    VX_CLASS(TGLConsoleCommandList, TOwnedCollection)
public:
    explicit TGLConsoleCommandList(TGLCustomConsole* AOwner);
    ~TGLConsoleCommandList() override;

    TGLConsoleCommand* Add() { return static_cast<TGLConsoleCommand*>(TCollection::Add()); }
    // Exact names, letter case included.
    bool CommandExists(const std::string& Command) const;
    int GetCommandIndex(const std::string& Command) const;
    TGLConsoleCommand* LastConsoleCommand() const;
    // Not provided: fails an assertion.
    void SortCommands(bool Ascending = true);
    TGLConsoleCommand* Items(int Index) const { return static_cast<TGLConsoleCommand*>(TCollection::Items(Index)); }
    TGLCustomConsole* Console() const { return console_; }
    // The first command of that name ignoring case, -1 for none: what a typed word runs.
    int IndexOfName(const std::string& Name) const;
    // A command of the list took (delta 1) or gave up (delta -1) a name.
    void CountName(const std::string& name, int delta);

protected:
    void Update(TCollectionItem* Item) override;
    void Notify(TCollectionItem* Item, TCollectionNotification Action) override;

private:
    // Hashes the ASCII letters without case; equality is SameText.
    struct TNameHash {
        size_t operator()(const std::string& name) const noexcept;
    };
    struct TNameEqual {
        bool operator()(const std::string& a, const std::string& b) const noexcept;
    };

    TGLCustomConsole* console_;
    // Built on the first look-up after a change.
    mutable std::unordered_map<std::string, int, TNameHash, TNameEqual> nameIndex_;
    mutable bool nameIndexValid_ = false;
    // How many commands hold each name, kept up to date so that checking a new name searches nothing. Unnamed
    // commands are not counted: the constructor runs after the command joined the list.
    std::unordered_map<std::string, int> exactNames_;
};

// The virtual-key codes the console answers and the double-press delay of completion.
class TGLConsoleControls : public TPersistent {
    VX_CLASS(TGLConsoleControls, TPersistent)
public:
    explicit TGLConsoleControls(TPersistent* AOwner) : owner_(AOwner) {}
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    TPersistent* GetOwner() const override { return owner_; }

    uint8_t NavigateUp() const { return navigateUp_; }
    void SetNavigateUp(uint8_t value) { navigateUp_ = value; }
    uint8_t NavigateDown() const { return navigateDown_; }
    void SetNavigateDown(uint8_t value) { navigateDown_ = value; }
    uint8_t NavigatePageUp() const { return navigatePageUp_; }
    void SetNavigatePageUp(uint8_t value) { navigatePageUp_ = value; }
    uint8_t NavigatePageDown() const { return navigatePageDown_; }
    void SetNavigatePageDown(uint8_t value) { navigatePageDown_ = value; }
    uint8_t NextCommand() const { return nextCommand_; }
    void SetNextCommand(uint8_t value) { nextCommand_ = value; }
    uint8_t PreviousCommand() const { return previousCommand_; }
    void SetPreviousCommand(uint8_t value) { previousCommand_ = value; }
    uint8_t AutoCompleteCommand() const { return autoCompleteCommand_; }
    void SetAutoCompleteCommand(uint8_t value) { autoCompleteCommand_ = value; }
    int32_t DblClickDelay() const { return dblClickDelay_; }
    void SetDblClickDelay(int32_t value) { dblClickDelay_ = value; }

private:
    TPersistent* owner_;
    uint8_t navigateUp_ = 36;
    uint8_t navigateDown_ = 35;
    uint8_t navigatePageUp_ = 33;
    uint8_t navigatePageDown_ = 34;
    uint8_t nextCommand_ = 40;
    uint8_t previousCommand_ = 38;
    uint8_t autoCompleteCommand_ = 17;
    int32_t dblClickDelay_ = 300;
};

class TGLCustomConsole : public TGLBaseSceneObject {
    VX_CLASS(TGLCustomConsole, TGLBaseSceneObject)
public:
    explicit TGLCustomConsole(TComponent* AOwner);
    ~TGLCustomConsole() override;

    // The log gets str as one or more lines; the view follows its end.
    void AddLine(const std::string& str);
    void ExecuteCommand(const std::string& Command);
    void ExecuteCommands(const TStrings* Commands);
    void ClearTypedCommands();
    // Scroll the log by a line or a page; the next redraw shows it.
    void NavigateUp();
    void NavigateDown();
    void NavigatePageUp();
    void NavigatePageDown();

    // A character typed (Windows-1252): backspace, Enter or one more input character. Ignored while hidden.
    virtual void ProcessKeyPress(char c);
    // A virtual-key code pressed: history, completion and scrolling. Ignored while hidden.
    virtual void ProcessKeyDown(uint16_t key);
    // The sprite as wide as the viewer and Size of its height (400 x 100 without a viewer).
    virtual void RefreshHudSize();

    void SetName(const std::string& NewName) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    virtual void SetFontColor(TColor Color);
    virtual TColor GetFontColor();
    virtual void SetHUDSpriteColor(TColor Color);
    virtual TColor GetHUDSpriteColor();
    TColor FontColor() { return GetFontColor(); }
    TColor HUDSpriteColor() { return GetHUDSpriteColor(); }
    const std::string& InputLine() const { return inputLine_; }
    void SetInputLine(const std::string& value) { inputLine_ = value; }
    TStringList* TypedCommands() const { return typedCommands_.get(); }
    TGLConsoleCommandList* Commands() const { return commandList_.get(); }
    TGLConsoleStringList* AdditionalCommands() const { return additionalCommands_.get(); }
    TGLConsoleControls* Controls() const { return controls_.get(); }
    TStringList* ColsoleLog() const { return log_.get(); }
    // A fraction of the viewer's height in (0, 1]; EGLConsoleException "Size must be between 0 and 1!" otherwise.
    float Size() const { return size_; }
    void SetSize(float value);
    TGLStageViewer* SceneViewer() const { return sceneViewer_; }
    void SetSceneViewer(TGLStageViewer* value);
    TGLHUDSprite* HudSprite() const { return hudSprite_; }
    TGLHUDText* HudText() const { return hudText_; }
    TGLCustomBitmapFont* Font() const;
    void SetFont(TGLCustomBitmapFont* value);
    TGLConsoleOptions Options() const { return options_; }
    void SetOptions(TGLConsoleOptions value) { options_ = value; }
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value) { hint_ = value; }
    // The log line the view starts at.
    int FirstVisibleLine() const { return startLine_; }

    TGLlConsoleEvent OnCommandIssued;

    // Handlers of the built-in commands.
    virtual void HandleHelpCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole* Console,
                                   TGLUserInputCommand& Command);
    virtual void HandleClsCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole* Console,
                                  TGLUserInputCommand& Command);
    virtual void HandleHideCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole* Console,
                                   TGLUserInputCommand& Command);
    virtual void HandleColorCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole* Console,
                                    TGLUserInputCommand& Command);
    virtual void HandleRenameCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole* Console,
                                     TGLUserInputCommand& Command);
    virtual void HandleClearTypedCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole* Console,
                                         TGLUserInputCommand& Command);
    virtual void HandleTimeCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole* Console,
                                   TGLUserInputCommand& Command);
    virtual void HandleDateCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole* Console,
                                   TGLUserInputCommand& Command);
    virtual void HandleFpsCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole* Console,
                                  TGLUserInputCommand& Command);
    virtual void HandleResetMonitorCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole* Console,
                                           TGLUserInputCommand& Command);
    virtual void HandleVSyncCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole* Console,
                                    TGLUserInputCommand& Command);
    virtual void HandleAntiAliasingCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole* Console,
                                           TGLUserInputCommand& Command);
    virtual void ShowRenameHelp(TObject* Sender);

    // How many log lines the HUD shows: 15 without a font.
    virtual int HudLineCount();
    virtual void ListAllCommands();
    virtual void ReportUnknownCommand(const std::string& Name);
    // Completes the input line as far as the matching command names agree.
    virtual void CompleteInput();
    // The matches of the input line: their count and the indices of the matching additional and registered
    // commands; the input line becomes the completion.
    void CollectCompletions(int& matchCount, std::vector<int>& additionalMatches, std::vector<int>& commandMatches);
    virtual void DispatchCommand(TGLUserInputCommand& Command);
    virtual void NormalizeWords(TGLUserInputCommand& Command);
    virtual void SplitInput(const std::string& line, const std::string& separator, TGLUserInputCommand& Command);
    virtual void RunInputLine();
    virtual void RedrawHud();

protected:
    virtual void FireCommandIssued(TGLUserInputCommand& Command);
    virtual void AddBuiltInCommands();
    void Loaded() override;

private:
    // Adds one built-in command with its short help (also its long help unless it has a help handler).
    TGLConsoleCommand* AddBuiltIn(const std::string& name, const std::string& shortHelp,
                                  const TGLlConsoleEvent& handler);
    // The built-in handler for a command name, or an empty event.
    TGLlConsoleEvent BuiltInHandler(const std::string& name);
    void ClampStartLine();
    void ReportNoViewer();

    TGLHUDSprite* hudSprite_ = nullptr;
    TGLHUDText* hudText_ = nullptr;
    std::unique_ptr<TStringList> log_;
    std::unique_ptr<TStringList> typedCommands_;
    int currentCommand_ = 0;
    int startLine_ = 0;
    uint32_t previousTickCount_ = 0;
    bool hasPreviousTick_ = false;
    float size_ = 0.35f;
    std::string inputLine_;
    std::unique_ptr<TGLConsoleCommandList> commandList_;
    std::unique_ptr<TGLConsoleStringList> additionalCommands_;
    std::unique_ptr<TGLConsoleControls> controls_;
    TGLConsoleOptions options_;
    TGLStageViewer* sceneViewer_ = nullptr;
    std::string hint_;
};

// The console with its properties published.
class TGLConsole : public TGLCustomConsole {
    VX_CLASS(TGLConsole, TGLCustomConsole)
public:
    explicit TGLConsole(TComponent* AOwner) : TGLCustomConsole(AOwner) {}
    static void Publish(TPublisher& p);

private:
    TColor FontColorProperty() { return GetFontColor(); }
    void SetFontColorProperty(TColor value) { SetFontColor(value); }
    TColor HUDSpriteColorProperty() { return GetHUDSpriteColor(); }
    void SetHUDSpriteColorProperty(TColor value) { SetHUDSpriteColor(value); }
};

} // namespace vx
