/*
 * Implements a text console drawn over the scene: a HUD sprite as background, a HUD text for log
 * and prompt, and a list of named commands. Typed characters collect in inputLine_; Enter or
 * ExecuteCommand passes that line to RunInputLine, which echoes it, splits it, joins quoted words
 * and dispatches on the first word. Handlers answer through AddLine, which fills the log, and
 * RedrawHud shows the part of the log that begins at startLine_. Commands report their names to
 * their list, whose lookups rely on that.
 */
#include "engine/window/GLConsole.h"

#include "engine/base/GLCrossPlatform.h"
#include "engine/base/GLUtils.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "engine/window/EngineWindowUnitSections.h"
#include "forms/WidgetSet.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsDates.h"
#include "rtl/Windows.h"

#include <cctype>
#include <cmath>

namespace vx {

namespace {

constexpr const char* cNoViewerText = "Error: SceneViewer not defined!";

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// A mode other than vsmSync reads as Off.
const char* VSyncText(TVSyncMode mode)
{
    return mode == vsmSync ? "On" : "Off";
}

} // namespace

// ---- TGLConsoleStringList ----

TGLConsoleStringList::TGLConsoleStringList(TGLCustomConsole* Owner) : console_(Owner)
{
    Assert(Owner != nullptr);
    SetDuplicates(dupError);
}

TPersistent* TGLConsoleStringList::GetOwner() const
{
    return console_;
}

// Runs after a change of the list and removes the last string again when a registered command
// already has exactly that name. Only the last position is tested, so a string inserted further up
// is not checked. The null test covers a console that has no command list at that moment.
void TGLConsoleStringList::Changed()
{
    TStringList::Changed();
    if (Count() > 0 && console_->Commands() != nullptr && console_->Commands()->CommandExists(Strings(Count() - 1)))
        Delete(Count() - 1);
}

// ---- TGLConsoleCommand ----

TGLConsoleCommand::TGLConsoleCommand(TCollection* Collection)
    : TCollectionItem(Collection), longHelp_(std::make_unique<TStringList>())
{
    Assert(Collection == nullptr || dynamic_cast<TGLConsoleCommandList*>(Collection) != nullptr);
}

TGLConsoleCommand::~TGLConsoleCommand()
{
    // Leaves the list while the name is still there to be uncounted.
    SetCollection(nullptr);
}

// Keeps the name counts of both lists right when a command enters, leaves or moves: the old list
// gives up the name before the move and the new one counts it after. There is no check for
// duplicates here, so a list can receive a name it already has.
void TGLConsoleCommand::SetCollection(TCollection* value)
{
    if (value == Collection())
        return;
    // Has to come before the base call, after which Collection() no longer gives the old list.
    if (auto* list = dynamic_cast<TGLConsoleCommandList*>(Collection()))
        list->CountName(commandName_, -1);
    TCollectionItem::SetCollection(value);
    if (auto* list = dynamic_cast<TGLConsoleCommandList*>(Collection()))
        list->CountName(commandName_, 1);
}

void TGLConsoleCommand::Publish(TPublisher& p)
{
    using C = TGLConsoleCommand;
    p.Property("CommandName", &C::CommandName, &C::SetCommandName);
    p.Property("ShortHelp", &C::ShortHelp, &C::SetShortHelp);
    p.Property("LongHelp", &C::LongHelp, &C::SetLongHelp);
    p.Property("OnCommand", &C::OnCommand);
    p.Property("OnHelp", &C::OnHelp);
    p.Property("Enabled", &C::Enabled, &C::SetEnabled).Default(true);
    p.Property("SilentDisabled", &C::SilentDisabled, &C::SetSilentDisabled).Default(false);
    p.Property("Visible", &C::Visible, &C::SetVisible).Default(true);
}

// The unchecked cast relies on the constructor's assertion that the collection is a
// TGLConsoleCommandList. A command in no list gives null, and the reporting methods below use the
// result untested, so they may only be called on a command that is in a list.
TGLCustomConsole* TGLConsoleCommand::Console() const
{
    auto* list = static_cast<TGLConsoleCommandList*>(Collection());
    return list != nullptr ? list->Console() : nullptr;
}

// Copies the name, the help texts and the flags, but not OnCommand or OnHelp. The name goes first
// through SetCommandName, so when both commands belong to the same console the duplicate check
// throws before anything has been changed.
void TGLConsoleCommand::Assign(TPersistent* Source)
{
    Assert(Source != nullptr);
    auto* source = dynamic_cast<TGLConsoleCommand*>(Source);
    if (source == nullptr) {
        TCollectionItem::Assign(Source);
        return;
    }
    SetCommandName(source->commandName_);
    shortHelp_ = source->shortHelp_;
    longHelp_->Assign(source->longHelp_.get());
    visible_ = source->visible_;
    enabled_ = source->enabled_;
    silentDisabled_ = source->silentDisabled_;
}

std::string TGLConsoleCommand::GetDisplayName() const
{
    return commandName_.empty() ? TCollectionItem::GetDisplayName() : commandName_;
}

// Refuses a name that a command or an additional command of the same console already has. The
// comparison is exact, so "cls" and "CLS" may coexist, and the command's own present name counts
// as taken. A command without a console takes any name.
void TGLConsoleCommand::SetCommandName(const std::string& value)
{
    if (TGLCustomConsole* console = Console()) {
        bool exists = console->Commands()->CommandExists(value);
        TGLConsoleStringList* additional = console->AdditionalCommands();
        for (int i = 0; !exists && i < additional->Count(); ++i)
            exists = additional->Strings(i) == value;
        if (exists)
            throw EGLConsoleException("Duplicate names not allowed!");
    }
    // The old name must be uncounted while commandName_ still holds it; after the assignment the
    // list would take away the wrong one.
    auto* list = static_cast<TGLConsoleCommandList*>(Collection());
    if (list != nullptr)
        list->CountName(commandName_, -1);
    commandName_ = value;
    if (list != nullptr)
        list->CountName(commandName_, 1);
}

void TGLConsoleCommand::ReportInvalidUse()
{
    Console()->AddLine("   - Invalid use of command!");
}

void TGLConsoleCommand::ReportWrongArgumentCount(bool showHelp)
{
    Console()->AddLine("   - Invalid number of arguments!");
    if (showHelp)
        ShowHelp();
}

// OnCommand must be set even for a disabled command, since the assertion comes before the test of
// enabled_. A disabled command prints a notice unless silentDisabled_ is set.
void TGLConsoleCommand::Execute(TGLUserInputCommand& Command)
{
    Assert(static_cast<bool>(OnCommand));
    if (enabled_)
        OnCommand(this, Console(), Command);
    else if (!silentDisabled_)
        Console()->AddLine(" - Command " + Quoted(commandName_) + " has been disabled!");
}

// OnHelp replaces the stored text altogether: with a handler set, longHelp_ is not printed.
void TGLConsoleCommand::ShowHelp()
{
    if (OnHelp) {
        OnHelp(this);
        return;
    }
    for (int i = 0; i < longHelp_->Count(); ++i)
        Console()->AddLine("   - " + longHelp_->Strings(i));
}

// Invisible commands print nothing here, which keeps them out of ListAllCommands; they can still
// be run by name.
void TGLConsoleCommand::ShowShortHelp()
{
    if (visible_)
        Console()->AddLine("   - " + commandName_ + " - " + shortHelp_);
}

// ---- TGLConsoleCommandList ----

TGLConsoleCommandList::TGLConsoleCommandList(TGLCustomConsole* AOwner)
    : TOwnedCollection(AOwner, TGLConsoleCommand::StaticClass()), console_(AOwner)
{
    Assert(AOwner != nullptr);
}

TGLConsoleCommandList::~TGLConsoleCommandList()
{
    // The items must go while this object is still a complete TGLConsoleCommandList, because each
    // leaving command calls CountName, which uses the name tables that are destroyed next.
    Clear();
}

// Exact, case-sensitive search that returns the first match or -1. IndexOfName is the counterpart
// that ignores case.
int TGLConsoleCommandList::GetCommandIndex(const std::string& Command) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->CommandName() == Command)
            return i;
    return -1;
}

bool TGLConsoleCommandList::CommandExists(const std::string& Command) const
{
    // CountName leaves empty names out of exactNames_, so a nameless command can only be found by
    // scanning the items.
    if (Command.empty())
        return GetCommandIndex(Command) != -1;
    return exactNames_.contains(Command);
}

// Adjusts how many commands hold a name; callers pass 1 or -1. A count is kept rather than a mere
// presence mark so that, when two commands share a name, it stays known until the second one gives
// it up. The index by name is invalidated even for an empty name.
void TGLConsoleCommandList::CountName(const std::string& name, int delta)
{
    nameIndexValid_ = false;
    if (name.empty())
        return;
    if (delta > 0) {
        ++exactNames_[name];
    } else if (const auto found = exactNames_.find(name); found != exactNames_.end() && --found->second <= 0) {
        exactNames_.erase(found);
    }
}

// Must give equal values for names that TNameEqual calls equal, or lookups would miss them. ASCII
// letters are therefore lowered first: "CLS" and "cls" hash alike.
size_t TGLConsoleCommandList::TNameHash::operator()(const std::string& name) const noexcept
{
    size_t hash = 1469598103934665603ull;
    for (unsigned char c : name) {
        // Bytes from 0x80 up all count as one value, so names of equal byte length that differ
        // only in the case of non-ASCII letters still hash alike. The price is more collisions
        // among such names, which TNameEqual then sorts out.
        const unsigned char folded = c < 0x80 ? static_cast<unsigned char>(std::tolower(c)) : 0x80;
        hash = (hash ^ folded) * 1099511628211ull;
    }
    return hash;
}

bool TGLConsoleCommandList::TNameEqual::operator()(const std::string& a, const std::string& b) const noexcept
{
    return SameText(a, b);
}

// Finds a command regardless of case, through an index that is rebuilt on the first lookup after a
// change. Several changes in a row thus cost one rebuild.
int TGLConsoleCommandList::IndexOfName(const std::string& Name) const
{
    if (!nameIndexValid_) {
        nameIndex_.clear();
        // emplace keeps an entry that is already there, so of names that differ only in case the
        // lowest position wins: with "cls" at 2 and "CLS" at 9, either spelling gives 2.
        for (int i = 0; i < Count(); ++i)
            nameIndex_.emplace(Items(i)->CommandName(), i);
        nameIndexValid_ = true;
    }
    const auto found = nameIndex_.find(Name);
    return found != nameIndex_.end() ? found->second : -1;
}

void TGLConsoleCommandList::Update(TCollectionItem* Item)
{
    // The index stores positions, which adding, removing or reordering items can shift, so it is
    // dropped here and in Notify rather than patched.
    nameIndexValid_ = false;
    TOwnedCollection::Update(Item);
}

void TGLConsoleCommandList::Notify(TCollectionItem* Item, TCollectionNotification Action)
{
    nameIndexValid_ = false;
    TOwnedCollection::Notify(Item, Action);
}

TGLConsoleCommand* TGLConsoleCommandList::LastConsoleCommand() const
{
    return Count() > 0 ? Items(Count() - 1) : nullptr;
}

void TGLConsoleCommandList::SortCommands(bool)
{
    Assert(false, "Not implemented yet....");
}

// ---- TGLConsoleControls ----

void TGLConsoleControls::Publish(TPublisher& p)
{
    using K = TGLConsoleControls;
    p.Property("NavigateUp", &K::NavigateUp, &K::SetNavigateUp).Default(36);
    p.Property("NavigateDown", &K::NavigateDown, &K::SetNavigateDown).Default(35);
    p.Property("NavigatePageUp", &K::NavigatePageUp, &K::SetNavigatePageUp).Default(33);
    p.Property("NavigatePageDown", &K::NavigatePageDown, &K::SetNavigatePageDown).Default(34);
    p.Property("NextCommand", &K::NextCommand, &K::SetNextCommand).Default(40);
    p.Property("PreviousCommand", &K::PreviousCommand, &K::SetPreviousCommand).Default(38);
    p.Property("AutoCompleteCommand", &K::AutoCompleteCommand, &K::SetAutoCompleteCommand).Default(17);
    p.Property("DblClickDelay", &K::DblClickDelay, &K::SetDblClickDelay).Default(300);
}

// A source of another type, or null, is ignored without an error, unlike in
// TGLConsoleCommand::Assign.
void TGLConsoleControls::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TGLConsoleControls*>(Source);
    if (source == nullptr)
        return;
    navigateUp_ = source->navigateUp_;
    navigateDown_ = source->navigateDown_;
    navigatePageUp_ = source->navigatePageUp_;
    navigatePageDown_ = source->navigatePageDown_;
    nextCommand_ = source->nextCommand_;
    previousCommand_ = source->previousCommand_;
    autoCompleteCommand_ = source->autoCompleteCommand_;
    dblClickDelay_ = source->dblClickDelay_;
}

// ---- TGLCustomConsole ----

TGLCustomConsole::TGLCustomConsole(TComponent* AOwner)
    : TGLBaseSceneObject(AOwner), log_(std::make_unique<TStringList>()),
      typedCommands_(std::make_unique<TStringList>()), commandList_(std::make_unique<TGLConsoleCommandList>(this)),
      additionalCommands_(std::make_unique<TGLConsoleStringList>(this)),
      controls_(std::make_unique<TGLConsoleControls>(this))
{
    // The console asks to be notified when either HUD child is freed, so that Notification can
    // clear the pointer. This is why later methods test hudSprite_ and hudText_ for null.
    hudSprite_ = CreateAsChild<TGLHUDSprite>(this);
    hudSprite_->SetSubComponent(true);
    hudSprite_->FreeNotification(this);
    TGLMaterial* spriteMaterial = hudSprite_->Material();
    spriteMaterial->SetBlendingMode(bmTransparency);
    spriteMaterial->FrontProperties()->Diffuse()->SetAlpha(0.5f);
    spriteMaterial->Texture()->SetTextureMode(tmModulate);
    spriteMaterial->Texture()->SetEnabled(true);

    hudText_ = CreateAsChild<TGLHUDText>(this);
    hudText_->SetSubComponent(true);
    hudText_->FreeNotification(this);
    hudText_->Position()->SetPoint(3, 2, 0);

    // SetSize lays out the sprite and redraws the text, so both children have to exist by now. As
    // long as there is no viewer the value is only remembered and the sprite gets its fixed size.
    SetSize(0.35f);
    AddBuiltInCommands();
    SetVisible(false);
    SetHUDSpriteColor(0xFFFFFF);
    SetFontColor(0xFF0000);
}

TGLCustomConsole::~TGLCustomConsole()
{
    // The command list goes before the additional names, whose Changed therefore tests for a
    // missing command list. The HUD children go last.
    controls_.reset();
    commandList_.reset();
    additionalCommands_.reset();
    typedCommands_.reset();
    log_.reset();
    delete hudSprite_;
    delete hudText_;
}

// The children's names derive from the console's: "Con" gives "ConHudSprite" and "ConHudText".
void TGLCustomConsole::SetName(const std::string& NewName)
{
    TGLBaseSceneObject::SetName(NewName);
    if (hudSprite_ != nullptr)
        hudSprite_->SetName(NewName + "HudSprite");
    if (hudText_ != nullptr)
        hudText_->SetName(NewName + "HudText");
}

// Clears the pointers to components that are being removed, so that nothing here goes on using
// them. Without a viewer the viewer commands report an error, and without HUD children the layout
// and drawing steps are skipped.
void TGLCustomConsole::Notification(TComponent* AComponent, TOperation Operation)
{
    TGLBaseSceneObject::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (AComponent == sceneViewer_)
        sceneViewer_ = nullptr;
    if (AComponent == hudSprite_)
        hudSprite_ = nullptr;
    if (AComponent == hudText_)
        hudText_ = nullptr;
}

void TGLCustomConsole::Loaded()
{
    TGLBaseSceneObject::Loaded();
    // Handlers of this object are not written to a stream: the built-in commands read back get theirs again.
    for (int i = 0; i < commandList_->Count(); ++i) {
        TGLConsoleCommand* command = commandList_->Items(i);
        // The handler is looked up by the stored name. A built-in that was renamed before it was
        // saved finds none here, so its OnCommand stays empty until the program sets it.
        if (!command->OnCommand)
            command->OnCommand = BuiltInHandler(command->CommandName());
        if (!command->OnHelp && command->CommandName() == "Console.Ren")
            command->OnHelp = MakeMethod<&TGLCustomConsole::ShowRenameHelp>(this);
    }
}

// The notification moves from the old viewer to the new one, since only a registered console hears
// of the viewer's removal. Passing null leaves the sprite at its present size until RefreshHudSize
// runs again.
void TGLCustomConsole::SetSceneViewer(TGLStageViewer* value)
{
    if (sceneViewer_ != nullptr)
        sceneViewer_->RemoveFreeNotification(this);
    sceneViewer_ = value;
    if (sceneViewer_ != nullptr) {
        sceneViewer_->FreeNotification(this);
        RefreshHudSize();
    }
}

void TGLCustomConsole::SetSize(float value)
{
    // Written as a negation so that NaN is refused as well. 0 is out of range, 1 is allowed and
    // makes the sprite as high as the viewer.
    if (!(value > 0 && value <= 1))
        throw EGLConsoleException("Size must be between 0 and 1!");
    size_ = value;
    RefreshHudSize();
}

TGLCustomBitmapFont* TGLCustomConsole::Font() const
{
    return hudText_ != nullptr ? hudText_->BitmapFont() : nullptr;
}

void TGLCustomConsole::SetFont(TGLCustomBitmapFont* value)
{
    if (hudText_ != nullptr)
        hudText_->SetBitmapFont(value);
}

// The colour is written to the text's modulate colour and to its material's ambient colour;
// GetFontColor reads back only the first, so the two should be changed together.
void TGLCustomConsole::SetFontColor(TColor Color)
{
    if (hudText_ == nullptr)
        return;
    hudText_->ModulateColor()->SetAsWinColor(Color);
    hudText_->Material()->FrontProperties()->Ambient()->SetAsWinColor(Color);
}

TColor TGLCustomConsole::GetFontColor()
{
    return hudText_ != nullptr ? hudText_->ModulateColor()->AsWinColor() : 0;
}

namespace {

// The material whose colour the sprite shows: the library's when it links to one.
TGLMaterial* SpriteColorMaterial(TGLHUDSprite* sprite)
{
    // A link to a name the library does not contain falls back to the sprite's own material.
    TGLMaterial* material = sprite->Material();
    if (material->MaterialLibrary() != nullptr && !material->LibMaterialName().empty())
        if (TGLLibMaterial* libMaterial = material->MaterialLibrary()->LibMaterialByName(material->LibMaterialName()))
            return libMaterial->Material();
    return material;
}

} // namespace

// When the sprite is linked to a library material, the colour changes there, and so for anything
// else that uses that material.
void TGLCustomConsole::SetHUDSpriteColor(TColor Color)
{
    if (hudSprite_ != nullptr)
        SpriteColorMaterial(hudSprite_)->FrontProperties()->Ambient()->SetAsWinColor(Color);
}

TColor TGLCustomConsole::GetHUDSpriteColor()
{
    return hudSprite_ != nullptr ? SpriteColorMaterial(hudSprite_)->FrontProperties()->Ambient()->AsWinColor() : 0;
}

// Splits at CR, LF or CR LF and adds each piece as its own log line. "a\r\nb" gives "a" and "b",
// "a\n" gives "a" and an empty line, and an empty string adds one empty line. It then scrolls to
// the end and redraws.
void TGLCustomConsole::AddLine(const std::string& str)
{
    // As if str and a line feed were appended to the log's text: every line break in str starts a line.
    size_t start = 0;
    for (size_t i = 0; i < str.size(); ++i) {
        if (str[i] != '\r' && str[i] != '\n')
            continue;
        log_->Add(str.substr(start, i - start));
        // CR LF is one break; without the skip the LF would add an empty line.
        if (str[i] == '\r' && i + 1 < str.size() && str[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    log_->Add(str.substr(start));
    // Scrolls so that the newest line is the last one shown. With a short log this is negative,
    // which ClampStartLine puts right during the redraw.
    startLine_ = log_->Count() - HudLineCount();
    RedrawHud();
}

// Runs a line as if it had been typed, overwriting whatever stands in the input line. The line is
// not added to typedCommands_; only ProcessKeyPress does that.
void TGLCustomConsole::ExecuteCommand(const std::string& Command)
{
    inputLine_ = Command;
    RunInputLine();
}

void TGLCustomConsole::ExecuteCommands(const TStrings* Commands)
{
    for (int i = 0; i < Commands->Count(); ++i)
        ExecuteCommand(Commands->Strings(i));
}

void TGLCustomConsole::ClearTypedCommands()
{
    typedCommands_->Clear();
    // The position in the history must not outlive the entries it pointed at.
    currentCommand_ = 0;
}

// Keeps startLine_ between 0 and the start of the last full page. The upper limit has to come
// first: with 5 log lines and room for 20 it is -15, and the second test then lifts that to 0.
void TGLCustomConsole::ClampStartLine()
{
    const int lastStart = log_->Count() - HudLineCount();
    if (startLine_ > lastStart)
        startLine_ = lastStart;
    if (startLine_ < 0)
        startLine_ = 0;
}

// Like the three methods after it, this only moves the window; the change shows at the next
// RedrawHud.
void TGLCustomConsole::NavigateUp()
{
    --startLine_;
    ClampStartLine();
}

void TGLCustomConsole::NavigateDown()
{
    ++startLine_;
    ClampStartLine();
}

void TGLCustomConsole::NavigatePageUp()
{
    startLine_ -= HudLineCount();
    ClampStartLine();
}

void TGLCustomConsole::NavigatePageDown()
{
    startLine_ += HudLineCount();
    ClampStartLine();
}

// Number of log lines that fit on the sprite, with room kept for the prompt that RedrawHud
// appends. A height of 350 and characters 16 high give 21.875 - 1.7 = 20.175, so 20. Without a
// sprite or a usable character height it returns 15, which also avoids a division by zero. A very
// low sprite gives 0 or less.
int TGLCustomConsole::HudLineCount()
{
    TGLCustomBitmapFont* font = Font();
    if (font == nullptr || font->CharHeight() <= 0 || hudSprite_ == nullptr)
        return 15;
    return static_cast<int>(std::trunc(double(hudSprite_->Height()) / font->CharHeight() - 1.7));
}

void TGLCustomConsole::RedrawHud()
{
    ClampStartLine();
    if (hudText_ == nullptr)
        return;
    const int lineCount = HudLineCount();
    std::string text;
    if (log_->Count() < lineCount) {
        text = log_->Text();
    } else {
        // Runs no step when lineCount is 0 or negative, so a very low sprite shows the prompt
        // alone.
        for (int i = startLine_; i < startLine_ + lineCount && i < log_->Count(); ++i) {
            text += log_->Strings(i);
            text += '\r';
        }
    }
    text += "> ";
    text += inputLine_;
    hudText_->SetText(text);
}

// Fits the sprite to the viewer's full width and the size_ share of its height, as they are at the
// time of the call, so it has to be called again after the viewer is resized. A viewer 1000 high
// with size_ 0.35 gives 350. The redraw follows because the height decides how many lines fit.
void TGLCustomConsole::RefreshHudSize()
{
    if (hudSprite_ != nullptr) {
        if (sceneViewer_ != nullptr) {
            hudSprite_->SetWidth(float(sceneViewer_->Width()));
            hudSprite_->SetHeight(float(sceneViewer_->Height()) * size_);
        } else {
            hudSprite_->SetWidth(400);
            hudSprite_->SetHeight(100);
        }
        // The sprite is placed by its centre, so half its width and height put its corner at the
        // origin.
        hudSprite_->Position()->SetX(hudSprite_->Width() / 2);
        hudSprite_->Position()->SetY(hudSprite_->Height() / 2);
    }
    RedrawHud();
}

// Takes one typed character; a hidden console ignores it. Backspace removes the last character,
// Enter runs the line and anything else is appended.
void TGLCustomConsole::ProcessKeyPress(char c)
{
    if (!Visible())
        return;
    if (c == '\b') {
        if (!inputLine_.empty())
            inputLine_.pop_back();
    } else if (c == '\r') {
        // Completion comes before the line is recorded and run, so an unambiguous beginning such
        // as "Console.H" runs as "Console.Hide".
        if (options_.Contains(coAutoCompleteCommandsOnEnter))
            CompleteInput();
        if (!inputLine_.empty() && inputLine_ != "\r") {
            // Only a repeat of the latest entry is left out: cls, cls, Help, cls is kept as cls,
            // Help, cls. This has to happen before RunInputLine, which empties inputLine_.
            if (typedCommands_->Count() == 0 || typedCommands_->Strings(typedCommands_->Count() - 1) != inputLine_)
                typedCommands_->Add(inputLine_);
            // Points past the newest entry, so the next PreviousCommand key brings up the line
            // just typed. It is set before the line runs because Console.ClearTypedCommands resets
            // it to 0 itself.
            currentCommand_ = typedCommands_->Count();
            RunInputLine();
        }
    } else {
        inputLine_ += c;
    }
    // After Enter the input line is already empty and completion changes nothing.
    if (options_.Contains(coAutoCompleteCommandsOnKeyPress))
        CompleteInput();
    RedrawHud();
}

// Handles the keys set in controls_: history, completion and scrolling. The tests are independent
// of each other, so a code assigned to two actions triggers both.
void TGLCustomConsole::ProcessKeyDown(uint16_t key)
{
    if (!Visible())
        return;
    const int historyCount = typedCommands_->Count();
    // The history may have become shorter since the last key, and an old position would then read
    // beyond its end.
    if (currentCommand_ > historyCount)
        currentCommand_ = historyCount;
    if (key == controls_->NextCommand() && currentCommand_ < historyCount) {
        // Stops at the newest entry. With three entries and the position at 3, just after Enter,
        // NextCommand does nothing; from 0 it goes to 1, then 2, and stays there.
        if (currentCommand_ != historyCount - 1)
            ++currentCommand_;
        inputLine_ = typedCommands_->Strings(currentCommand_);
    }
    if (key == controls_->PreviousCommand() && historyCount > 0) {
        // Stops at the oldest entry: from 3 the positions are 2, 1, 0 and then 0 again.
        if (currentCommand_ != 0)
            --currentCommand_;
        inputLine_ = typedCommands_->Strings(currentCommand_);
    }
    if (key == controls_->AutoCompleteCommand()) {
        const uint32_t tick = GetTickCount();
        int matchCount = 0;
        std::vector<int> additionalMatches;
        std::vector<int> commandMatches;
        // Already extends the input line as far as the matches agree; the lists are needed only
        // for a quick second press.
        CollectCompletions(matchCount, additionalMatches, commandMatches);
        if (matchCount == 0)
            Beep();
        // Two presses less than DblClickDelay apart list the candidates, provided there is more
        // than one: with a delay of 300, 299 ms counts and 300 does not. hasPreviousTick_ keeps
        // the very first press from passing as a second one.
        if (hasPreviousTick_ && int64_t(tick - previousTickCount_) < controls_->DblClickDelay() && matchCount > 1) {
            if (!commandMatches.empty()) {
                AddLine(" - Registered commands:");
                for (int index : commandMatches)
                    AddLine("   - " + commandList_->Items(index)->CommandName());
            }
            if (!additionalMatches.empty()) {
                AddLine(" - Additional registered commands:");
                for (int index : additionalMatches)
                    AddLine("   - " + additionalCommands_->Strings(index));
            }
        }
        previousTickCount_ = tick;
        hasPreviousTick_ = true;
    }
    // The scroll keys change startLine_ without limits, because the RedrawHud at the end clamps
    // it.
    if (key == controls_->NavigateUp())
        --startLine_;
    if (key == controls_->NavigateDown())
        ++startLine_;
    if (key == controls_->NavigatePageUp())
        startLine_ -= HudLineCount();
    if (key == controls_->NavigatePageDown())
        startLine_ += HudLineCount();
    RedrawHud();
}

// Carries one line from text to action: echo, split, join quoted words, dispatch. The echo goes
// first so that the command's output stands below it in the log, and inputLine_ is emptied last
// because the steps before read it.
void TGLCustomConsole::RunInputLine()
{
    AddLine(inputLine_);
    TGLUserInputCommand command;
    SplitInput(inputLine_, " ", command);
    // Assume nobody handles the command; DispatchCommand or an OnCommandIssued handler clears the
    // flag.
    command.NotHandled = true;
    NormalizeWords(command);
    DispatchCommand(command);
    inputLine_.clear();
}

// Cuts the line at each separator and keeps empty pieces: "a  b" with two spaces gives "a", "" and
// "b". A separator at the very end adds no empty last word. An empty separator leaves the line in
// one piece.
void TGLCustomConsole::SplitInput(const std::string& line, const std::string& separator, TGLUserInputCommand& Command)
{
    Command.Words.clear();
    size_t start = 0;
    if (!separator.empty()) {
        for (size_t found = line.find(separator, start); found != std::string::npos;
             found = line.find(separator, start)) {
            Command.Words.push_back(line.substr(start, found - start));
            // The word and one character after it go.
            start = found + 1;
        }
    }
    if (start < line.size())
        Command.Words.push_back(line.substr(start));
    Command.CommandCount = static_cast<int32_t>(Command.Words.size());
}

// Trims the words, drops empty ones and, with coRemoveQuotes, joins words that stand between
// quotes. The pieces "my and cmd" become the single word my cmd. Without that option inQuotes is
// never set and the words keep their quotes.
void TGLCustomConsole::NormalizeWords(TGLUserInputCommand& Command)
{
    const size_t wordCount = static_cast<size_t>(std::max<int32_t>(Command.CommandCount, 0));
    const bool removeQuotes = options_.Contains(coRemoveQuotes);
    std::vector<std::string> words;
    std::string current;
    bool inQuotes = false;
    for (size_t k = 0; k < wordCount && k < Command.Words.size(); ++k) {
        const std::string word = Trim(Command.Words[k]);
        // current is empty unless a quoted text is open. Inside quotes an empty piece still adds
        // its space, so two spaces within a quoted name survive.
        if (current.empty())
            current = word;
        else if (inQuotes)
            current += " " + word;
        if (current.empty())
            continue;
        if (removeQuotes) {
            if (current.front() == '"' && current.back() == '"') {
                // The word is quoted on both sides. The length test covers a lone quote mark,
                // which is first and last character at once and becomes an empty word, as does a
                // pair of quotes with nothing between them.
                current = current.size() >= 2 ? current.substr(1, current.size() - 2) : std::string();
            } else if (current.front() == '"' && !inQuotes) {
                current.erase(0, 1);
                inQuotes = true;
            } else if (current.back() == '"' && inQuotes) {
                current.pop_back();
                inQuotes = false;
            }
        }
        // While a quote is open the text stays in current. If the closing quote never comes it is
        // discarded: say "hello yields only say.
        if (!inQuotes) {
            words.push_back(std::move(current));
            current.clear();
        }
    }
    // A quote left open is not a word.
    Command.Words = std::move(words);
    // CommandCount must follow the joined words, because handlers check their arguments by it.
    Command.CommandCount = static_cast<int32_t>(Command.Words.size());
}

// Finds the command by its first word and either shows its help or runs it, then offers the input
// to OnCommandIssued in every case. The command's name is matched regardless of case, but the help
// switches are compared exactly: "CLS /help" shows help while "cls /HELP" runs the command.
void TGLCustomConsole::DispatchCommand(TGLUserInputCommand& Command)
{
    static const char* const helpSwitches[] = {"/?", "\\?", "-?", "--?", "/help", "\\help", "-help", "--help"};
    const int index = Command.CommandCount > 0 ? commandList_->IndexOfName(Command.Words[0]) : -1;
    if (index >= 0) {
        TGLConsoleCommand* consoleCommand = commandList_->Items(index);
        bool help = false;
        if (Command.CommandCount > 1)
            for (const char* helpSwitch : helpSwitches)
                help = help || Command.Words[1] == helpSwitch;
        if (help)
            consoleCommand->ShowHelp();
        else
            consoleCommand->Execute(Command);
        // Set after the command has run, so a registered command counts as handled whatever its
        // handler did to the flag.
        Command.NotHandled = false;
    }
    // The record is passed by reference, so a listener can set NotHandled to false and prevent the
    // error below. Names in the additional list depend on this, as they have no handler here.
    FireCommandIssued(Command);
    if (Command.NotHandled && Command.CommandCount > 0)
        ReportUnknownCommand(Command.Words[0]);
}

// Listeners get null as the command, even when a registered one has run, and have to go by the
// words. They are called for an empty line too, with CommandCount 0.
void TGLCustomConsole::FireCommandIssued(TGLUserInputCommand& Command)
{
    if (OnCommandIssued)
        OnCommandIssued(nullptr, this, Command);
}

void TGLCustomConsole::ReportUnknownCommand(const std::string& Name)
{
    AddLine(" - Command " + Quoted(Name) + " not recognized!");
    if (options_.Contains(coShowConsoleHelpIfUnknownCommand))
        ListAllCommands();
}

void TGLCustomConsole::ListAllCommands()
{
    if (commandList_->Count() == 0 && additionalCommands_->Count() == 0) {
        AddLine(" - There are no registered commands!");
        return;
    }
    if (commandList_->Count() > 0) {
        AddLine(" - List of registered console commands:");
        for (int i = 0; i < commandList_->Count(); ++i)
            commandList_->Items(i)->ShowShortHelp();
    }
    if (additionalCommands_->Count() > 0) {
        AddLine(" - List of additional console commands:");
        for (int i = 0; i < additionalCommands_->Count(); ++i)
            AddLine("   - " + additionalCommands_->Strings(i));
    }
}

// Used only for its effect on inputLine_; the match lists are discarded.
void TGLCustomConsole::CompleteInput()
{
    int matchCount = 0;
    std::vector<int> additionalMatches;
    std::vector<int> commandMatches;
    CollectCompletions(matchCount, additionalMatches, commandMatches);
}

// Gathers the names that begin with the input line and extends the line as far as all of them
// agree. The results are positions in the two lists, valid until those lists change. Invisible
// commands are left out, and an empty input matches nothing. With only the built-in commands, "Vi"
// has four matches and grows to "Viewer.".
void TGLCustomConsole::CollectCompletions(int& matchCount, std::vector<int>& additionalMatches,
                                          std::vector<int>& commandMatches)
{
    matchCount = 0;
    additionalMatches.clear();
    commandMatches.clear();
    // A trailing CR would prevent a match, so it is taken off here and put back at the end.
    const bool hadEnter = !inputLine_.empty() && inputLine_.back() == '\r';
    if (hadEnter)
        inputLine_.pop_back();
    if (!inputLine_.empty()) {
        for (int i = 0; i < additionalCommands_->Count(); ++i)
            if (TextStartsWith(inputLine_, additionalCommands_->Strings(i)))
                additionalMatches.push_back(i);
        for (int i = 0; i < commandList_->Count(); ++i) {
            TGLConsoleCommand* command = commandList_->Items(i);
            if (command->Visible() && TextStartsWith(inputLine_, command->CommandName()))
                commandMatches.push_back(i);
        }
        matchCount = static_cast<int>(additionalMatches.size() + commandMatches.size());
        // The first match serves as the source of further characters. Which match is used does not
        // matter, because the loop stops where one of them differs.
        const std::string candidate =
            !additionalMatches.empty()
                ? additionalCommands_->Strings(additionalMatches.front())
                : (!commandMatches.empty() ? commandList_->Items(commandMatches.front())->CommandName()
                                           : std::string());
        if (matchCount == 1) {
            inputLine_ = candidate;
        } else if (matchCount > 1) {
            // Only texts that match the input can match a longer prefix of it.
            const auto countMatching = [&](const std::string& prefix) {
                int count = 0;
                for (int index : additionalMatches)
                    count += TextStartsWith(prefix, additionalCommands_->Strings(index)) ? 1 : 0;
                for (int index : commandMatches)
                    count += TextStartsWith(prefix, commandList_->Items(index)->CommandName()) ? 1 : 0;
                return count;
            };
            std::string prefix = inputLine_;
            while (prefix.size() < candidate.size()) {
                prefix += candidate[prefix.size()];
                // Some match has dropped out, so the last character is not common to all. After
                // "Viewer." the next try "Viewer.F" fits only Viewer.FPS, 1 instead of 4, and the
                // F is taken back.
                if (countMatching(prefix) != matchCount) {
                    prefix.pop_back();
                    break;
                }
            }
            inputLine_ = prefix;
        }
    }
    if (hadEnter)
        inputLine_ += '\r';
}

void TGLCustomConsole::ReportNoViewer()
{
    AddLine(std::string(" - ") + cNoViewerText);
}

// ---- Built-in commands ----

TGLConsoleCommand* TGLCustomConsole::AddBuiltIn(const std::string& name, const std::string& shortHelp,
                                                const TGLlConsoleEvent& handler)
{
    TGLConsoleCommand* command = commandList_->Add();
    // Throws when the name is already taken, so no two built-ins may share one.
    command->SetCommandName(name);
    command->SetShortHelp(shortHelp);
    command->OnCommand = handler;
    // The help for renaming is made at run time because it quotes the command's current name; the
    // others repeat their short help as the long one.
    if (name == "Console.Ren")
        command->OnHelp = MakeMethod<&TGLCustomConsole::ShowRenameHelp>(this);
    else
        command->LongHelp()->Add(shortHelp);
    return command;
}

// Maps a built-in's original name to its handler, comparing exactly. AddBuiltInCommands and Loaded
// both depend on it, so a name added to the table there needs a branch here; otherwise it gets an
// empty handler and Execute's assertion fails.
TGLlConsoleEvent TGLCustomConsole::BuiltInHandler(const std::string& name)
{
    using C = TGLCustomConsole;
    if (name == "?" || name == "Help")
        return MakeMethod<&C::HandleHelpCommand>(this);
    if (name == "cls")
        return MakeMethod<&C::HandleClsCommand>(this);
    if (name == "Console.Hide")
        return MakeMethod<&C::HandleHideCommand>(this);
    if (name == "Console.Color")
        return MakeMethod<&C::HandleColorCommand>(this);
    if (name == "Console.Ren")
        return MakeMethod<&C::HandleRenameCommand>(this);
    if (name == "Console.ClearTypedCommands")
        return MakeMethod<&C::HandleClearTypedCommand>(this);
    if (name == "System.Time")
        return MakeMethod<&C::HandleTimeCommand>(this);
    if (name == "System.Date")
        return MakeMethod<&C::HandleDateCommand>(this);
    if (name == "Viewer.FPS")
        return MakeMethod<&C::HandleFpsCommand>(this);
    if (name == "Viewer.ResetPerformanceMonitor")
        return MakeMethod<&C::HandleResetMonitorCommand>(this);
    if (name == "Viewer.VSync")
        return MakeMethod<&C::HandleVSyncCommand>(this);
    if (name == "Viewer.AntiAliasing")
        return MakeMethod<&C::HandleAntiAliasingCommand>(this);
    return {};
}

void TGLCustomConsole::AddBuiltInCommands()
{
    static const struct {
        const char* Name;
        const char* ShortHelp;
    } builtIns[] = {
        {"?", "displays help for a single command or all commands"},
        {"Help", "displays help for a single command or all commands"},
        {"cls", "clears screen"},
        {"Console.Hide", "hides the console"},
        {"Console.Color", "displays and allows to change the color of the console"},
        {"Console.Ren", "renames any command"},
        {"Console.ClearTypedCommands", "clears Typed Commands list"},
        {"System.Time", "displays current system time"},
        {"System.Date", "displays current system date"},
        {"Viewer.FPS", "displays GLStageViewer FPS"},
        {"Viewer.ResetPerformanceMonitor", "resets GLStageViewer FPS monitor"},
        {"Viewer.VSync", "displays and allows to change GLStageViewer VSync"},
        {"Viewer.AntiAliasing", "displays and allows to change GLStageViewer AntiAliasing"},
    };
    for (const auto& builtIn : builtIns)
        AddBuiltIn(builtIn.Name, builtIn.ShortHelp, BuiltInHandler(builtIn.Name));
}

// Without an argument it lists everything, with one it shows that command's help. Registered
// commands are searched before additional ones, which are plain names and have no help to show.
void TGLCustomConsole::HandleHelpCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole*,
                                         TGLUserInputCommand& Command)
{
    if (Command.CommandCount == 1) {
        ListAllCommands();
        return;
    }
    if (Command.CommandCount != 2) {
        ConsoleCommand->ReportWrongArgumentCount(true);
        return;
    }
    const std::string& word = Command.Words[1];
    for (int i = 0; i < commandList_->Count(); ++i)
        if (SameText(commandList_->Items(i)->CommandName(), word)) {
            commandList_->Items(i)->ShowHelp();
            return;
        }
    for (int i = 0; i < additionalCommands_->Count(); ++i)
        if (SameText(additionalCommands_->Strings(i), word)) {
            AddLine(" - Command " + Quoted(word) + " exists, but help is unavaible,");
            AddLine(" - because it is an external command");
            return;
        }
    ReportUnknownCommand(word);
}

// The echo of the typed line is already in the log and goes with the rest. startLine_ is left
// alone, as the next RedrawHud brings it back into range.
void TGLCustomConsole::HandleClsCommand(TGLConsoleCommand*, TGLCustomConsole*, TGLUserInputCommand&)
{
    inputLine_.clear();
    log_->Clear();
}

void TGLCustomConsole::HandleHideCommand(TGLConsoleCommand*, TGLCustomConsole*, TGLUserInputCommand&)
{
    // From here on ProcessKeyPress and ProcessKeyDown ignore input, so the console cannot be shown
    // again from its own keyboard handling; the program has to make it visible.
    SetVisible(false);
    AddLine(" - Console hidden");
}

// Shows or sets the colour of the text only; the background sprite keeps its own.
void TGLCustomConsole::HandleColorCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole*,
                                          TGLUserInputCommand& Command)
{
    std::string text;
    if (Command.CommandCount == 1) {
        ColorToDisplayText(GetFontColor(), text);
        AddLine(" - Current console font color is " + text);
    } else if (Command.CommandCount == 2) {
        TColor color = 0;
        if (TryStringToColorAdvanced(Command.Words[1], color)) {
            SetFontColor(color);
            ColorToDisplayText(color, text);
            AddLine(" - Current console font changed to " + text);
        } else {
            AddLine(" - Color unidentified!");
        }
    } else {
        ConsoleCommand->ReportWrongArgumentCount(true);
    }
}

// Gives a command a new name while keeping the object, so its handler, help and flags stay
// attached and it works on under the new name.
void TGLCustomConsole::HandleRenameCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole*,
                                           TGLUserInputCommand& Command)
{
    if (Command.CommandCount != 3) {
        ConsoleCommand->ReportWrongArgumentCount(true);
        return;
    }
    const std::string oldName = Command.Words[1];
    const std::string newName = Command.Words[2];
    const std::string failure = " - Could not rename  command +" + Quoted(oldName) + " to " + Quoted(newName) + ": ";
    // Case matters here although it does not when a command is run: "cls" can be renamed, while
    // "CLS" is reported as not found.
    const int index = commandList_->GetCommandIndex(oldName);
    if (index == -1) {
        AddLine(failure + "such command was not found!");
        ConsoleCommand->ShowHelp();
        return;
    }
    // Checked first so that the user gets a message; SetCommandName would throw for a name that is
    // taken.
    if (commandList_->CommandExists(newName) || additionalCommands_->CommandExists(newName)) {
        AddLine(failure + "command " + Quoted(newName) + " already exists!");
        ConsoleCommand->ShowHelp();
        return;
    }
    commandList_->Items(index)->SetCommandName(newName);
    AddLine(" - Command " + Quoted(oldName) + " successfully renamed to " + Quoted(newName) + "!");
}

// When called through ShowHelp the sender is the command itself, so the text shows the right name
// even after that command was renamed. Another sender gets the default name.
void TGLCustomConsole::ShowRenameHelp(TObject* Sender)
{
    const auto* command = dynamic_cast<TGLConsoleCommand*>(Sender);
    const std::string name = command != nullptr ? command->CommandName() : std::string("Console.Ren");
    AddLine(" - The " + Quoted(name) + " command can rename any command");
    AddLine(" - Usage:");
    AddLine(" - " + name + " [old_command_name] [new_command_name]");
}

void TGLCustomConsole::HandleClearTypedCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole*,
                                               TGLUserInputCommand& Command)
{
    if (Command.CommandCount == 1)
        ClearTypedCommands();
    else
        ConsoleCommand->ReportWrongArgumentCount(true);
}

void TGLCustomConsole::HandleTimeCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole*,
                                         TGLUserInputCommand& Command)
{
    if (Command.CommandCount == 1)
        AddLine(" - Current system time is: " + FormatDateTime(FormatSettings.LongTimeFormat, Now()));
    else
        ConsoleCommand->ReportWrongArgumentCount(true);
}

void TGLCustomConsole::HandleDateCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole*,
                                         TGLUserInputCommand& Command)
{
    if (Command.CommandCount == 1)
        AddLine(" - Current system date is: " + FormatDateTime(FormatSettings.ShortDateFormat, Now()));
    else
        ConsoleCommand->ReportWrongArgumentCount(true);
}

// The argument count is checked before the viewer, so a wrong call is reported as such even when
// no viewer is set. The VSync and antialiasing commands test the viewer first.
void TGLCustomConsole::HandleFpsCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole*,
                                        TGLUserInputCommand& Command)
{
    if (Command.CommandCount != 1)
        ConsoleCommand->ReportWrongArgumentCount(true);
    else if (sceneViewer_ == nullptr)
        ReportNoViewer();
    else
        AddLine(" - Current SceneViewer has " + sceneViewer_->FramesPerSecondText(1));
}

void TGLCustomConsole::HandleResetMonitorCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole*,
                                                 TGLUserInputCommand& Command)
{
    if (Command.CommandCount != 1) {
        ConsoleCommand->ReportWrongArgumentCount(true);
    } else if (sceneViewer_ == nullptr) {
        ReportNoViewer();
    } else {
        sceneViewer_->ResetPerformanceMonitor();
        AddLine(" - ResetPerformanceMonitor for Current SceneViewer completed");
    }
}

// Without an argument it shows the setting, with one it changes it. The words On and Off must be
// written exactly so; "on" is reported as unrecognized and changes nothing.
void TGLCustomConsole::HandleVSyncCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole*,
                                          TGLUserInputCommand& Command)
{
    if (sceneViewer_ == nullptr) {
        ReportNoViewer();
        return;
    }
    if (Command.CommandCount == 1) {
        AddLine(std::string(" - Current SceneViewer VSync is ") + VSyncText(sceneViewer_->VSync()));
    } else if (Command.CommandCount == 2) {
        const std::string& word = Command.Words[1];
        if (word == "Off") {
            sceneViewer_->SetVSync(vsmNoSync);
        } else if (word == "On") {
            sceneViewer_->SetVSync(vsmSync);
        } else {
            AddLine(" - Unrecognized parameter: " + word);
            return;
        }
        // Reads the mode back from the viewer, so the message shows what the viewer now reports
        // rather than what was typed.
        AddLine(std::string(" - Current SceneViewer VSync was changed to ") + VSyncText(sceneViewer_->VSync()));
    } else {
        ConsoleCommand->ReportWrongArgumentCount(true);
    }
}

// Values are given and shown by the enumerator names of TGLAntiAliasing, looked up through its
// type information, so this code holds no list of them.
void TGLCustomConsole::HandleAntiAliasingCommand(TGLConsoleCommand* ConsoleCommand, TGLCustomConsole*,
                                                 TGLUserInputCommand& Command)
{
    if (sceneViewer_ == nullptr) {
        ReportNoViewer();
        return;
    }
    const TTypeInfo* type = TypeInfoFor<TGLAntiAliasing>();
    TGLStageBuffer* buffer = sceneViewer_->Buffer();
    if (Command.CommandCount == 1) {
        AddLine(" - Current SceneViewer AntiAliasing = " + GetEnumName(type, buffer->AntiAliasing()));
    } else if (Command.CommandCount == 2) {
        const int value = GetEnumValue(type, Command.Words[1]);
        // A negative result means the name is unknown; it must not reach the cast below.
        if (value < 0) {
            AddLine(" - Unrecognized parameter: " + Command.Words[1]);
            return;
        }
        buffer->SetAntiAliasing(static_cast<TGLAntiAliasing>(value));
        AddLine(" - Current SceneViewer AntiAliasing was changed to  " + GetEnumName(type, buffer->AntiAliasing()));
    } else {
        ConsoleCommand->ReportWrongArgumentCount(true);
    }
}

// ---- TGLConsole ----

void TGLConsole::Publish(TPublisher& p)
{
    using C = TGLConsole;
    // The two colours and the font are not stored on their own because they live in the HUD
    // children, which are published further down. Entries with nullptr as setter are read-only.
    p.Property("FontColor", &C::FontColorProperty, &C::SetFontColorProperty).Type("TColor").Stored(false);
    p.Property("HUDSpriteColor", &C::HUDSpriteColorProperty, &C::SetHUDSpriteColorProperty)
        .Type("TColor")
        .Stored(false);
    p.Property("InputLine", &C::InputLine, &C::SetInputLine);
    p.Property("TypedCommands", &C::TypedCommands, nullptr);
    p.Property("Commands", &C::Commands, nullptr);
    p.Property("AdditionalCommands", &C::AdditionalCommands, nullptr);
    p.Property("Controls", &C::Controls, nullptr);
    // The property names are what streams contain, so this one has to keep its spelling for
    // existing streams to be read.
    p.Property("ColsoleLog", &C::ColsoleLog, nullptr);
    p.Property("SceneViewer", &C::SceneViewer, &C::SetSceneViewer);
    p.Property("HudSprite", &C::HudSprite, nullptr);
    p.Property("HudText", &C::HudText, nullptr);
    p.Property("Font", &C::Font, &C::SetFont).Stored(false);
    p.Property("Options", &C::Options, &C::SetOptions).Default(0);
    p.Property("OnCommandIssued", &C::OnCommandIssued);
    p.Property("Hint", &C::Hint, &C::SetHint);
    p.Property("Tag", &C::Tag, &C::SetTag).Default(0);
    p.Property("ObjectsSorting", &C::ObjectsSorting, &C::SetObjectsSorting).Default(osInherited);
    p.Property("Visible", &C::Visible, &C::SetVisible).Default(false);
    p.Property("OnProgress", &C::OnProgress);
}

// ---- Unit start-up ----

void GLConsoleInitialization()
{
    // Streams create objects by class name, so these classes must be registered before a form with
    // a console is loaded.
    RegisterClasses({TGLCustomConsole::StaticClass(), TGLConsole::StaticClass(), TGLConsoleStringList::StaticClass(),
                     TGLConsoleCommand::StaticClass(), TGLConsoleCommandList::StaticClass(),
                     TGLConsoleControls::StaticClass()});
}

void GLConsoleFinalization()
{
    // Has to name the same classes as the registration above.
    for (TClass cls :
         {TGLCustomConsole::StaticClass(), TGLConsole::StaticClass(), TGLConsoleStringList::StaticClass(),
          TGLConsoleCommand::StaticClass(), TGLConsoleCommandList::StaticClass(), TGLConsoleControls::StaticClass()})
        UnRegisterClass(cls);
}

} // namespace vx
