/*
 * Exposes the in-scene console to scripts: its commands, the lists that hold them, its controls
 * and the console component itself. Most members are bound directly. A command's help routines go
 * through wrappers that first make sure the command belongs to a console, and running a list of
 * commands goes through one that refuses a nil list. RegisterGLConsole holds the whole set of
 * declarations and is run under the unit's name by the start-up function.
 */
#include "script/bindings/GLConsole_imp.h"

#include "engine/window/GLConsole.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace glconsole_imp {

// The engine's exception class as scripts name it.
class EGLConsoleException : public TObject {
    // Has no members of its own and sits directly under TObject, so an except clause for another
    // engine exception class does not take it.
    VX_CLASS(EGLConsoleException, TObject)
};

} // namespace glconsole_imp

namespace {

// The help lines go to the command's console; a command in no console's list has nowhere to write them.
TGLCustomConsole& ConsoleOfCommand(TGLConsoleCommand* command)
{
    // Returns a reference so that callers need no null test of their own; a command without a
    // console ends in EInvalidPointer before any help is written.
    TGLCustomConsole* console = command->Console();
    if (console == nullptr)
        throw EInvalidPointer();
    return *console;
}

void ShowHelpOf(TKrellSelf<TGLConsoleCommand> self)
{
    // Called for its check alone, and the console it returns is dropped. It has to run before
    // ShowHelp, because that is where the console is needed.
    ConsoleOfCommand(self.Self);
    self->ShowHelp();
}

void ShowShortHelpOf(TKrellSelf<TGLConsoleCommand> self)
{
    // The same check as in ShowHelpOf, since the short help writes to the console too.
    ConsoleOfCommand(self.Self);
    self->ShowShortHelp();
}

void ExecuteCommandsOf(TKrellSelf<TGLCustomConsole> self, TStrings* Commands)
{
    // A single command is a plain string and is bound directly, but a list is an object that a
    // script may leave nil.
    self->ExecuteCommands(&Referenced(Commands));
}

} // namespace

void RegisterGLConsole(TBindingUnit& u)
{
    // The value is taken from the engine's constant, so scripts follow it if it changes.
    u.IntConstant("CONSOLE_MAX_COMMANDS", CONSOLE_MAX_COMMANDS);

    u.RttiType<TGLConsoleOption>();
    u.RttiType<TGLConsoleOptions>();
    u.RttiType<TGLlConsoleEvent>();

    // Named with its namespace to pick the script-facing class declared above.
    u.Class<glconsole_imp::EGLConsoleException>();
    {
        using C = TGLConsoleStringList;
        auto& c = u.Class<C>();
        c.Constructor<TGLCustomConsole*>("constructor Create(Owner : TGLCustomConsole);");
        c.Method<&C::CommandExists>("function CommandExists(const Command : String) : Boolean;");
    }
    {
        using C = TGLConsoleCommand;
        auto& c = u.Class<C>();
        c.Constructor<TCollection*>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        // Both help lines must stay bound to the wrappers; binding the engine's members directly
        // would skip the console check.
        c.Method<&ShowHelpOf>("procedure ShowHelp; virtual;");
        c.Method<&ShowShortHelpOf>("procedure ShowShortHelp; virtual;");
    }
    {
        using C = TGLConsoleCommandList;
        auto& c = u.Class<C>();
        c.Constructor<TGLCustomConsole*>("constructor Create(AOwner : TGLCustomConsole);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Add>("function Add: TGLConsoleCommand; overload;");
        c.Method<&C::CommandExists>("function CommandExists(const Command : String) : Boolean;");
        c.Method<&C::GetCommandIndex>("function GetCommandIndex(const Command : String) : Integer;");
        c.Method<&C::LastConsoleCommand>("function LastConsoleCommand : TGLConsoleCommand;");
        // A script's SortCommands without an argument sorts upwards, as Ascending is True by
        // default in the declaration.
        c.Method<&C::SortCommands>("procedure SortCommands(const Ascending: Boolean = True);");
        // The nullptr leaves out the setter, so a script cannot put another command in a slot. The
        // Default directive lets a script write List[0] for List.Items[0].
        c.IndexedProperty<&C::Items, nullptr, &C::Count>(
            "Property Items[const Index: Integer]:TGLConsoleCommand; Default;");
    }
    {
        using C = TGLConsoleControls;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); virtual;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
    {
        using C = TGLCustomConsole;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AddLine>("procedure AddLine(const str : String);");
        c.Method<&C::ClearTypedCommands>("procedure ClearTypedCommands;");
        c.Method<&C::ExecuteCommand>("procedure ExecuteCommand(const Command : String);");
        c.Method<&ExecuteCommandsOf>("procedure ExecuteCommands(const Commands : TStrings);");
        c.Method<&C::NavigateDown>("procedure NavigateDown;");
        c.Method<&C::NavigatePageDown>("procedure NavigatePageDown;");
        c.Method<&C::NavigatePageUp>("procedure NavigatePageUp;");
        c.Method<&C::NavigateUp>("procedure NavigateUp;");
        c.Method<&C::ProcessKeyDown>("procedure ProcessKeyDown(key : Word); virtual;");
        c.Method<&C::ProcessKeyPress>("procedure ProcessKeyPress(c : Char); virtual;");
        c.Method<&C::RefreshHudSize>("procedure RefreshHudSize; virtual;");
        c.Property<&C::FontColor, &C::SetFontColor>("FontColor", "TColor");
        c.Property<&C::HUDSpriteColor, &C::SetHUDSpriteColor>("HUDSpriteColor", "TColor");
        c.Property<&C::InputLine, &C::SetInputLine>("InputLine", "string");
        // This and the next four properties have no setter. That protects the reference and not
        // the contents: a script cannot swap the TypedCommands list for another, but it can still
        // call the methods of the list it reads.
        c.Property<&C::TypedCommands, nullptr>("TypedCommands", "TStringList");
        c.Property<&C::Commands, nullptr>("Commands", "TGLConsoleCommandList");
        c.Property<&C::AdditionalCommands, nullptr>("AdditionalCommands", "TGLConsoleStringList");
        c.Property<&C::Controls, nullptr>("Controls", "TGLConsoleControls");
        c.Property<&C::ColsoleLog, nullptr>("ColsoleLog", "TStringList");
        c.Property<&C::Size, &C::SetSize>("Size", "Single");
        c.Property<&C::SceneViewer, &C::SetSceneViewer>("SceneViewer", "TGLStageViewer");
        // The console's sprite and text are readable without being replaceable, while Font and
        // SceneViewer beside them go through setters.
        c.Property<&C::HudSprite, nullptr>("HudSprite", "TGLHudSprite");
        c.Property<&C::HudText, nullptr>("HudText", "TGLHudText");
        c.Property<&C::Font, &C::SetFont>("Font", "TGLCustomBitmapFont");
        c.Property<&C::Options, &C::SetOptions>("Options", "TGLConsoleOptions");
        // Bound with Event and not Property, because the value is a handler that the console calls
        // and a script may supply.
        c.Event<&C::OnCommandIssued>("OnCommandIssued", "TGLlConsoleEvent");
        c.Property<&C::Hint, &C::SetHint>("Hint", "string");
    }
    // TGLConsole is registered without lines of its own; the members above belong to
    // TGLCustomConsole.
    u.Class<TGLConsole>();
}

void GLConsole_impInitialization()
{
    RunBindingUnit("GLConsole_imp", RegisterGLConsole);
}

void GLConsole_impFinalization()
{
    // Uses the same unit name as the start-up call above.
    FinishBindingUnit("GLConsole_imp");
}

} // namespace vx
