// The in-scene console without a viewer: the built-in commands and their texts, parsing of the input line,
// dispatch, completion, history, the HUD's text and size, and what a component stream keeps of it.
#include "engine/window/GLConsole.h"

#include "engine/objects/GLBitmapFont.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Records the console events a test asks for.
class TConsoleRecorder : public TObject {
public:
    // Runs for a line before the console reports on it. It keeps the words and the log's length at
    // that moment, and when Handle is set it clears NotHandled, which keeps the console from
    // reporting an unknown command. The command argument is expected to be null here.
    void Issued(TGLConsoleCommand* command, TGLCustomConsole* console, TGLUserInputCommand& input)
    {
        EXPECT_EQ(command, nullptr);
        IssuedWords.push_back(input.Words);
        LogCountWhenIssued = console->ColsoleLog()->Count();
        if (Handle)
            input.NotHandled = false;
    }
    // Leaves a trace in the log instead of in a field, so a test can read it from Run. The count
    // includes the command's own name: "game.pause now" gives 2.
    void Command(TGLConsoleCommand* command, TGLCustomConsole* console, TGLUserInputCommand& input)
    {
        console->AddLine("ran " + command->CommandName() + " with " + std::to_string(input.CommandCount));
    }

    std::vector<std::vector<std::string>> IssuedWords;
    // Stays -1 until the event has fired once.
    int LogCountWhenIssued = -1;
    bool Handle = false;
};

class Console : public ::testing::Test {
protected:
    // A new console is hidden, and a hidden one takes no keys, so the typing tests need it shown.
    void SetUp() override
    {
        console = std::make_unique<TGLConsole>(nullptr);
        console->SetVisible(true);
    }

    // Returns a copy, which stays valid when a later command empties the log.
    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < console->ColsoleLog()->Count(); ++i)
            lines.push_back(console->ColsoleLog()->Strings(i));
        return lines;
    }
    // The lines a command line adds after its own echo.
    std::vector<std::string> Run(const std::string& line)
    {
        // Emptied first, so that the echo of this line is the first entry. A command that empties
        // the log itself can't go through here, because its echo would be gone; the tests call
        // ExecuteCommand for those.
        console->ColsoleLog()->Clear();
        console->ExecuteCommand(line);
        std::vector<std::string> lines = Log();
        // The fatal assertions can't be used in a function that returns a value, so the check
        // below guards front() and erase() on an empty log.
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            EXPECT_EQ(lines.front(), line);
            lines.erase(lines.begin());
        }
        return lines;
    }
    // Splits and normalises without dispatching, so words can be checked that name no command.
    TGLUserInputCommand Words(const std::string& line)
    {
        TGLUserInputCommand command;
        console->SplitInput(line, " ", command);
        console->NormalizeWords(command);
        EXPECT_EQ(command.CommandCount, int(command.Words.size()));
        return command;
    }
    // Feeds the text key by key without an Enter, so the line stays in the input until a test
    // sends '\r'.
    void Type(const std::string& text)
    {
        for (char c : text)
            console->ProcessKeyPress(c);
    }

    std::unique_ptr<TGLConsole> console;
    TConsoleRecorder recorder;
};

// The defaults other tests build on, both the key codes and the positions of the built-in
// commands.
TEST_F(Console, StartsHiddenWithTheBuiltInCommandsAndDefaults)
{
    // A console of its own, because the fixture has already shown the other one.
    TGLConsole fresh(nullptr);
    EXPECT_FALSE(fresh.Visible());
    EXPECT_FLOAT_EQ(fresh.Size(), 0.35f);
    // Red is in the low byte, so this value is blue; the Console.Color test reads the same default
    // as clBlue.
    EXPECT_EQ(fresh.GetFontColor(), 0xFF0000);
    EXPECT_EQ(fresh.GetHUDSpriteColor(), 0xFFFFFF);
    EXPECT_EQ(fresh.HudText()->Position()->X(), 3);
    EXPECT_EQ(fresh.HudText()->Position()->Y(), 2);
    EXPECT_EQ(fresh.HudSprite()->Material()->BlendingMode(), bmTransparency);
    EXPECT_FLOAT_EQ(fresh.HudSprite()->Material()->FrontProperties()->Diffuse()->Alpha(), 0.5f);
    EXPECT_TRUE(fresh.Options().Empty());
    TGLConsoleControls* controls = fresh.Controls();
    // Later tests send these codes as plain numbers: 38 and 40 walk the typed lines, 33 to 35
    // scroll the log and 17 completes.
    EXPECT_EQ(std::vector<int>({controls->NavigateUp(), controls->NavigateDown(), controls->NavigatePageUp(),
                                controls->NavigatePageDown(), controls->NextCommand(), controls->PreviousCommand(),
                                controls->AutoCompleteCommand(), controls->DblClickDelay()}),
              std::vector<int>({36, 35, 33, 34, 40, 38, 17, 300}));

    // The order counts as well as the texts. Other tests address commands by position: 2 is cls, 5
    // is Console.Ren, 9 to 12 are the Viewer commands, and the first command a test adds gets 13.
    const std::vector<std::pair<std::string, std::string>> expected = {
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
    // Fatal on a mismatch, since the loop indexes the expected list by the console's own count.
    ASSERT_EQ(fresh.Commands()->Count(), int(expected.size()));
    for (int i = 0; i < fresh.Commands()->Count(); ++i) {
        TGLConsoleCommand* command = fresh.Commands()->Items(i);
        EXPECT_EQ(command->CommandName(), expected[i].first);
        EXPECT_EQ(command->ShortHelp(), expected[i].second);
        EXPECT_TRUE(static_cast<bool>(command->OnCommand));
        // This command has no stored help text but a help handler, since its help quotes the
        // command's current name, which can change by renaming.
        if (command->CommandName() == "Console.Ren") {
            EXPECT_EQ(command->LongHelp()->Count(), 0);
            EXPECT_TRUE(static_cast<bool>(command->OnHelp));
        } else {
            // The list's text ends each line with a line break, the last one included.
            EXPECT_EQ(command->LongHelp()->Text(), expected[i].second + "\r\n");
        }
    }
}

// Help can be asked for through the Help and ? commands or by a switch after a command's name, and
// each way must give the same text.
TEST_F(Console, HelpSwitchesAndNamesIgnoringCase)
{
    const std::vector<std::string> clsHelp = {"   - clears screen"};
    EXPECT_EQ(Run("Help cls"), clsHelp);
    EXPECT_EQ(Run("? CLS"), clsHelp);
    for (const char* helpSwitch : {"/?", "\\?", "-?", "--?", "/help", "\\help", "-help", "--help"})
        EXPECT_EQ(Run(std::string("cls ") + helpSwitch), clsHelp) << helpSwitch;
    // Not a switch: cls runs and empties the log, its own echo included.
    console->ExecuteCommand("cls /x");
    EXPECT_TRUE(Log().empty());
    console->AddLine("kept?");
    // Called directly and not through Run, which expects to find the echo in the log.
    console->ExecuteCommand("CLS");
    EXPECT_TRUE(Log().empty());

    // One argument too many gives the error followed by the help of Help itself, not that of cls.
    EXPECT_THAT(Run("Help cls extra"), ElementsAre("   - Invalid number of arguments!",
                                                   "   - displays help for a single command or all commands"));
    EXPECT_THAT(Run("Help nothing"), ElementsAre(" - Command \"nothing\" not recognized!"));
    // An additional command is a name alone, without a help text, so asking for its help gets a
    // message of its own. The lookup ignores case and the message repeats the name as typed.
    console->AdditionalCommands()->Add("Game.Start");
    EXPECT_THAT(Run("help game.start"), ElementsAre(" - Command \"game.start\" exists, but help is unavaible,",
                                                    " - because it is an external command"));
    const std::vector<std::string> all = Run("Help");
    ASSERT_EQ(all.size(), 1u + 13u + 2u);
    EXPECT_EQ(all[0], " - List of registered console commands:");
    EXPECT_EQ(all[3], "   - cls - clears screen");
    EXPECT_EQ(all[14], " - List of additional console commands:");
    EXPECT_EQ(all[15], "   - Game.Start");
    // An invisible command is left out of the list.
    console->Commands()->Items(2)->SetVisible(false);
    // One line fewer than the 16 before.
    EXPECT_EQ(Run("Help").size(), 15u);
}

// Splitting and normalising are checked together in the table and splitting alone after it, since
// the empty words between separators are dropped only by the second step.
TEST_F(Console, SplitsAndNormalizesWords)
{
    // With quotes removed, a quoted part is one word, spaces included, and an empty pair of quotes
    // is kept as an empty word. A quote that is never closed loses its text. Without the option
    // the quote marks stay and a space inside them splits.
    const struct {
        const char* Line;
        bool RemoveQuotes;
        std::vector<std::string> Words;
    } cases[] = {
        {"Console.Ren \"System.Time\" Time", true, {"Console.Ren", "System.Time", "Time"}},
        {"Console.Ren \"System.Time\" Time", false, {"Console.Ren", "\"System.Time\"", "Time"}},
        {"  say   \"two  words\" end ", true, {"say", "two  words", "end"}},
        {"say \"two words\"", false, {"say", "\"two", "words\""}},
        {"say \"never closed", true, {"say"}},
        {"a \"\" b", true, {"a", "", "b"}},
        {"   ", true, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        // Set for each case, as the cases share one console.
        console->SetOptions(c.RemoveQuotes ? TGLConsoleOptions{coRemoveQuotes} : TGLConsoleOptions{});
        EXPECT_EQ(Words(c.Line).Words, c.Words) << c.Line;
    }
    // Empty words stay while splitting; a separator ending the line adds none.
    TGLUserInputCommand command;
    console->SplitInput("a  b ", " ", command);
    EXPECT_THAT(command.Words, ElementsAre("a", "", "b"));
    // The count includes the empty word between the two spaces.
    EXPECT_EQ(command.CommandCount, 3);
}

// The event comes between the echo and the report, so a handler can take over a word the console
// doesn't know.
TEST_F(Console, UnknownWordsReachTheEventBeforeTheirReport)
{
    console->OnCommandIssued = MakeMethod<&TConsoleRecorder::Issued>(&recorder);
    EXPECT_THAT(Run("jump high"), ElementsAre(" - Command \"jump\" not recognized!"));
    ASSERT_EQ(recorder.IssuedWords.size(), 1u);
    EXPECT_THAT(recorder.IssuedWords[0], ElementsAre("jump", "high"));
    // A log of one line at that moment shows that the "not recognized" report had not been written
    // yet.
    EXPECT_EQ(recorder.LogCountWhenIssued, 1); // only the echo so far
    // Known commands reach it too.
    Run("cls /?");
    EXPECT_EQ(recorder.IssuedWords.size(), 2u);

    // From here the handler marks the line as handled, and nothing but the echo is logged.
    recorder.Handle = true;
    EXPECT_TRUE(Run("jump").empty());

    // Back to leaving lines unhandled, or the help list tested next would not appear.
    recorder.Handle = false;
    console->SetOptions({coShowConsoleHelpIfUnknownCommand});
    const std::vector<std::string> lines = Run("jump");
    // Fatal, because the next line reads the second entry.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], " - List of registered console commands:");
    // Nothing typed is nothing unknown.
    EXPECT_TRUE(Run("  ").empty());
}

// A disabled command is still found by name. It reports that it is disabled, or says nothing when
// it is silent too, but it does not run.
TEST_F(Console, DisabledCommands)
{
    TGLConsoleCommand* command = console->Commands()->Add();
    command->SetCommandName("Game.Pause");
    command->OnCommand = MakeMethod<&TConsoleRecorder::Command>(&recorder);
    // The name matches in any case, and the handler sees the name as registered.
    EXPECT_THAT(Run("game.pause now"), ElementsAre("ran Game.Pause with 2"));
    command->SetEnabled(false);
    EXPECT_THAT(Run("Game.Pause"), ElementsAre(" - Command \"Game.Pause\" has been disabled!"));
    command->SetSilentDisabled(true);
    EXPECT_TRUE(Run("Game.Pause").empty());
    // A command without a handler is a programming error.
    TGLConsoleCommand* bare = console->Commands()->Add();
    bare->SetCommandName("Bare");
    // Checked with the throwing macro because the assertion leaves ExecuteCommand as an exception.
    EXPECT_THROW(console->ExecuteCommand("Bare"), EAssertionFailed);
}

// The messages are compared letter by letter, with their doubled spaces and plus signs, so a
// change to any of these texts has to be made here as well.
TEST_F(Console, RenameTexts)
{
    // A failed rename is followed by the command's own help.
    EXPECT_THAT(Run("Console.Ren nothing other"),
                ElementsAre(" - Could not rename  command +\"nothing\" to \"other\": such command was not found!",
                            " - The \"Console.Ren\" command can rename any command",
                            " - Usage:", " - Console.Ren [old_command_name] [new_command_name]"));
    // Additional names block a rename just as commands do, and they match in any case: game.start
    // collides with Game.Start.
    console->AdditionalCommands()->Add("Game.Start");
    EXPECT_THAT(Run("Console.Ren cls Help"),
                ElementsAre(" - Could not rename  command +\"cls\" to \"Help\": command \"Help\" already exists!",
                            " - The \"Console.Ren\" command can rename any command",
                            " - Usage:", " - Console.Ren [old_command_name] [new_command_name]"));
    EXPECT_THAT(Run("Console.Ren cls game.start"),
                ElementsAre(" - Could not rename  command +\"cls\" to \"game.start\": command \"game.start\" already "
                            "exists!",
                            " - The \"Console.Ren\" command can rename any command",
                            " - Usage:", " - Console.Ren [old_command_name] [new_command_name]"));
    // The command can rename itself. It keeps its position, 5, and answers to the new name at
    // once.
    EXPECT_THAT(Run("Console.Ren Console.Ren Ren"),
                ElementsAre(" - Command \"Console.Ren\" successfully renamed to \"Ren\"!"));
    EXPECT_EQ(console->Commands()->GetCommandIndex("Ren"), 5);
    // The help now says Ren, because the text is made from the current name and not stored.
    EXPECT_THAT(Run("Ren a"),
                ElementsAre("   - Invalid number of arguments!", " - The \"Ren\" command can rename any command",
                            " - Usage:", " - Ren [old_command_name] [new_command_name]"));
    // Renaming looks the old name up exactly.
    EXPECT_EQ(Run("Ren CLS x")[0], " - Could not rename  command +\"CLS\" to \"x\": such command was not found!");
}

// Commands that need nothing from outside give their result; the Viewer ones report the viewer
// that this console lacks.
TEST_F(Console, OtherBuiltInTexts)
{
    EXPECT_THAT(Run("Console.Color"), ElementsAre(" - Current console font color is clBlue"));
    EXPECT_THAT(Run("Console.Color clRed"), ElementsAre(" - Current console font changed to clRed"));
    EXPECT_EQ(console->GetFontColor(), 0x0000FF);
    // The colour has to reach the material the HUD text is drawn with, not just the console's own
    // property.
    EXPECT_EQ(console->HudText()->Material()->FrontProperties()->Ambient()->AsWinColor(), 0x0000FF);
    EXPECT_THAT(Run("Console.Color nocolour"), ElementsAre(" - Color unidentified!"));
    EXPECT_EQ(Run("Console.Color a b")[0], "   - Invalid number of arguments!");

    const std::string time = Run("System.Time")[0];
    EXPECT_EQ(time.rfind(" - Current system time is: ", 0), 0u) << time;
    // The fixed prefix plus eight characters, so hours below ten must be padded to two digits.
    EXPECT_EQ(time.size(), std::string(" - Current system time is: ").size() + 8) << time; // hh:nn:ss
    EXPECT_EQ(Run("System.Date")[0].rfind(" - Current system date is: ", 0), 0u);
    EXPECT_EQ(Run("System.Date x")[0], "   - Invalid number of arguments!");

    // One of the lines carries an argument, so the missing viewer is reported for setting a value
    // as well as for showing one.
    for (const char* line : {"Viewer.FPS", "Viewer.ResetPerformanceMonitor", "Viewer.VSync On", "Viewer.AntiAliasing"})
        EXPECT_THAT(Run(line), ElementsAre(" - Error: SceneViewer not defined!")) << line;

    // Typed and entered by key because only such lines join the history. The many lines sent
    // through ExecuteCommand above left nothing there, which is why the count below is 1.
    Type("cls");
    console->ProcessKeyPress('\r');
    EXPECT_EQ(console->TypedCommands()->Count(), 1);
    EXPECT_TRUE(Run("Console.ClearTypedCommands").empty());
    EXPECT_EQ(console->TypedCommands()->Count(), 0);

    // The message still goes to the log, although the console is hidden by then.
    EXPECT_THAT(Run("Console.Hide"), ElementsAre(" - Console hidden"));
    EXPECT_FALSE(console->Visible());
    // Hidden, it takes no keys.
    Type("x");
    EXPECT_EQ(console->InputLine(), "");
}

// Completion extends the input to the longest beginning that the matching names share. When a
// single name is left, the input becomes that name as registered.
TEST_F(Console, CompletesCommandNames)
{
    // The typed letters stay as typed; the completion comes from the first match.
    console->SetInputLine("vi");
    console->CompleteInput();
    // Four names start with Viewer. and go on with different letters, so completion stops after
    // the dot.
    EXPECT_EQ(console->InputLine(), "viewer.");
    console->SetInputLine("Vi");
    console->CompleteInput();
    EXPECT_EQ(console->InputLine(), "Viewer.");
    console->SetInputLine("viewer.f");
    console->CompleteInput();
    // Only one name matches, so its registered spelling replaces the lower-case letters typed.
    EXPECT_EQ(console->InputLine(), "Viewer.FPS");
    console->SetInputLine("Console.C");
    console->CompleteInput();
    // Console.Color and Console.ClearTypedCommands part right after the C, so nothing can be
    // added.
    EXPECT_EQ(console->InputLine(), "Console.C");
    // A line break at the end of the input is not part of the name searched for and is put back
    // after completing.
    console->SetInputLine("Console.Cl\r");
    console->CompleteInput();
    EXPECT_EQ(console->InputLine(), "Console.ClearTypedCommands\r");

    // An additional command completes first and counts with the commands.
    console->AdditionalCommands()->Add("Viewer.Zoom");
    int count = 0;
    std::vector<int> additional;
    std::vector<int> commands;
    console->SetInputLine("Viewer.");
    console->CollectCompletions(count, additional, commands);
    // The total covers both lists, one additional name and four commands, while each vector holds
    // positions in its own list.
    EXPECT_EQ(count, 5);
    EXPECT_THAT(additional, ElementsAre(0));
    EXPECT_THAT(commands, ElementsAre(9, 10, 11, 12));
    console->SetInputLine("Viewer.Z");
    // No command starts like this, so the completion can only come from the additional names.
    console->CompleteInput();
    EXPECT_EQ(console->InputLine(), "Viewer.Zoom");
}

// The first press completes. A second one within the delay lists the candidates, provided there is
// more than one.
TEST_F(Console, AutoCompleteKeyCompletesOnceAndListsOnADoublePress)
{
    Type("Vi");
    console->ProcessKeyDown(17);
    EXPECT_EQ(console->InputLine(), "Viewer.");
    EXPECT_TRUE(Log().empty());
    // Follows the first press at once, well within the default delay of 300.
    console->ProcessKeyDown(17);
    EXPECT_THAT(Log(), ElementsAre(" - Registered commands:", "   - Viewer.FPS", "   - Viewer.ResetPerformanceMonitor",
                                   "   - Viewer.VSync", "   - Viewer.AntiAliasing"));
    // Past the delay a press completes only.
    console->ColsoleLog()->Clear();
    // With no delay allowed, two presses no longer count as a double one.
    console->Controls()->SetDblClickDelay(0);
    console->ProcessKeyDown(17);
    EXPECT_TRUE(Log().empty());
    // A single match is never listed.
    console->Controls()->SetDblClickDelay(100000);
    console->SetInputLine("cl");
    console->ProcessKeyDown(17);
    console->ProcessKeyDown(17);
    EXPECT_EQ(console->InputLine(), "cls");
    EXPECT_TRUE(Log().empty());
}

TEST_F(Console, ManyCommandsComplete)
{
    // Starting at 1000 gives all names four digits, so every one of the 200 matches "cmd1" and the
    // shared beginning is no longer than the input.
    for (int i = 0; i < 200; ++i) {
        TGLConsoleCommand* command = console->Commands()->Add();
        command->SetCommandName("Cmd" + std::to_string(1000 + i));
        console->AdditionalCommands()->Add("Ext" + std::to_string(1000 + i));
    }
    int count = 0;
    std::vector<int> additional;
    std::vector<int> commands;
    console->SetInputLine("cmd1");
    console->CollectCompletions(count, additional, commands);
    EXPECT_EQ(count, 200);
    EXPECT_EQ(commands.size(), 200u);
    // The first added command has position 13, after the built-in ones, so the last has 212.
    EXPECT_EQ(commands.back(), 13 + 199);
    EXPECT_EQ(console->InputLine(), "cmd1");
    console->SetInputLine("cmd119");
    console->CollectCompletions(count, additional, commands);
    // Cmd1190 to Cmd1199.
    EXPECT_EQ(count, 10);
    console->SetInputLine("EXT1199");
    console->CompleteInput();
    // The single match is an additional name, and its registered spelling replaces the capitals
    // typed.
    EXPECT_EQ(console->InputLine(), "Ext1199");
}

// First a time limit on 40,000 registrations, then a check that the quick lookup of names stays in
// step with the list through each way a command can be renamed, moved or removed.
TEST_F(Console, RegisteringNamesCostsTheSameHoweverManyThereAre)
{
    // Each name is checked against those registered before it: that must not search them all.
    constexpr int cCommands = 40000;
    // A steady clock, so that a change of the system time during the loop can't upset the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < cCommands; ++i)
        console->Commands()->Add()->SetCommandName("Cmd" + std::to_string(100000 + i));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A hang guard only: some tens of milliseconds here, where a search of the list per name took seconds; the
    // sanitisers make it some thirty times slower, more on a loaded machine.
    double limit = 1.0;
#if defined(__SANITIZE_ADDRESS__)
    // GCC announces the address sanitizer by this macro; the branch below asks Clang through
    // __has_feature.
    limit = 20.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    limit = 20.0;
#endif
#endif
    EXPECT_LT(seconds, limit);
    // Fatal, because the steps below count on position 13 being the first added command.
    ASSERT_EQ(console->Commands()->Count(), 13 + cCommands);

    // The check still knows every name, exactly as written, through renames, deletions and moves.
    TGLConsoleCommandList* commands = console->Commands();
    EXPECT_TRUE(commands->CommandExists("Cmd100000"));
    EXPECT_TRUE(commands->CommandExists("cls"));
    // This lookup is exact, unlike dispatch, which ignores case.
    EXPECT_FALSE(commands->CommandExists("CMD100000"));
    // Cmd139999 is the last name registered, 100000 + 39999, so the check has to know names at the
    // far end of the list too.
    EXPECT_THROW(commands->Items(13)->SetCommandName("Cmd139999"), EGLConsoleException);
    // The rename must both free the old name and take the new one. That the old name is really
    // free shows when a new command takes it below.
    commands->Items(13)->SetCommandName("Renamed");
    EXPECT_FALSE(commands->CommandExists("Cmd100000"));
    EXPECT_TRUE(commands->CommandExists("Renamed"));
    commands->Add()->SetCommandName("Cmd100000");
    // Removes the renamed command, and the later ones move up, so position 13 then holds
    // Cmd100001.
    commands->Delete(13);
    EXPECT_FALSE(commands->CommandExists("Renamed"));
    // Deleting the object itself, without asking the list, must also take it out of the list and
    // free its name.
    delete commands->Items(13);
    EXPECT_FALSE(commands->CommandExists("Cmd100001"));
    commands->Add()->SetCommandName("Cmd100001");
    EXPECT_TRUE(commands->CommandExists("Cmd100001"));

    TGLConsole other(nullptr);
    TGLConsoleCommand* moved = other.Commands()->Add();
    moved->SetCommandName("Moved");
    // Moving a command to another console's list takes its name along: it is registered there and
    // freed here.
    moved->SetCollection(commands);
    EXPECT_TRUE(commands->CommandExists("Moved"));
    EXPECT_FALSE(other.Commands()->CommandExists("Moved"));
    // Add has already put a nameless command at the end of the list when the renaming throws, and
    // it stays there. That is why the empty name exists below, and why the last command is the one
    // to delete.
    EXPECT_THROW(commands->Add()->SetCommandName("Moved"), EGLConsoleException);
    // A name nobody holds any more is free again; so is the empty name once no command lacks one.
    delete moved;
    EXPECT_FALSE(commands->CommandExists("Moved"));
    EXPECT_TRUE(commands->CommandExists(""));
    delete commands->LastConsoleCommand();
    EXPECT_FALSE(commands->CommandExists(""));
    commands->Clear();
    EXPECT_FALSE(commands->CommandExists("cls"));
    // After clearing the list even a built-in name can be registered again.
    commands->Add()->SetCommandName("cls");
    EXPECT_TRUE(commands->CommandExists("cls"));
}

// The steps build on each other: the history comes from the typed lines, and the scroll positions
// from the lines logged before them.
TEST_F(Console, TypingHistoryAndScrolling)
{
    Type("cls");
    console->ProcessKeyPress('\r');
    Type("Helpx");
    // The backspace removes the x, so the line entered is Help.
    console->ProcessKeyPress('\b');
    console->ProcessKeyPress('\r');
    Type("Help");
    console->ProcessKeyPress('\r'); // the same line again is not added
    EXPECT_THAT(console->TypedCommands()->Text(), "cls\r\nHelp\r\n");
    EXPECT_EQ(console->InputLine(), "");
    // Code 38 goes back through the history and 40 forward. At either end another press keeps the
    // entry, so "cls" and "Help" each come twice.
    const struct {
        uint16_t Key;
        const char* Input;
    } steps[] = {{38, "Help"}, {38, "cls"}, {38, "cls"}, {40, "Help"}, {40, "Help"}};
    for (const auto& step : steps) {
        console->ProcessKeyDown(step.Key);
        EXPECT_EQ(console->InputLine(), step.Input);
    }
    // The HUD shows the end of the log and the input line.
    EXPECT_EQ(console->HudLineCount(), 15);
    console->ColsoleLog()->Clear();
    // Both kinds of line break split the text, which gives three log lines. The input line still
    // holds "Help" from the last step and is shown after the prompt.
    console->AddLine("one\ntwo\r\nthree");
    EXPECT_EQ(console->HudText()->Text(), "one\r\ntwo\r\nthree\r\n> Help");
    for (int i = 0; i < 20; ++i)
        console->AddLine("line " + std::to_string(i));
    EXPECT_EQ(console->FirstVisibleLine(), 23 - 15);
    EXPECT_EQ(console->HudText()->Text().substr(0, 7), "line 5\r");
    console->ProcessKeyDown(33);
    // A page up from 8 stops at the first line instead of going below 0.
    EXPECT_EQ(console->FirstVisibleLine(), 0);
    console->ProcessKeyDown(35);
    // This key moves by one line.
    EXPECT_EQ(console->FirstVisibleLine(), 1);
    console->ProcessKeyDown(34);
    // The page down stops at 8, the last start that still fills all 15 lines.
    EXPECT_EQ(console->FirstVisibleLine(), 8);
    console->NavigateUp();
    EXPECT_EQ(console->FirstVisibleLine(), 7);
}

TEST_F(Console, SizeFontAndLineCount)
{
    // Zero is refused despite the wording of the message, while exactly 1 is accepted below.
    for (float bad : {0.0f, 1.5f, -0.1f}) {
        try {
            console->SetSize(bad);
            ADD_FAILURE() << bad;
        } catch (const EGLConsoleException& e) {
            EXPECT_STREQ(e.what(), "Size must be between 0 and 1!");
        }
    }
    // The refused values leave the size as it was.
    EXPECT_FLOAT_EQ(console->Size(), 0.35f);
    console->SetSize(1);
    // Without a viewer, the full size is 400 × 100. The sprite is placed by its centre, hence 200
    // and 50.
    EXPECT_EQ(console->HudSprite()->Width(), 400);
    EXPECT_EQ(console->HudSprite()->Height(), 100);
    EXPECT_EQ(console->HudSprite()->Position()->X(), 200);
    EXPECT_EQ(console->HudSprite()->Position()->Y(), 50);

    // The line count without a font; with one it follows from the height and the character height.
    EXPECT_EQ(console->HudLineCount(), 15);
    TGLBitmapFont font(nullptr);
    font.SetCharHeight(16);
    console->SetFont(&font);
    console->RefreshHudSize();
    EXPECT_EQ(console->HudLineCount(), 4); // Trunc(100 / 16 - 1.7)
    // The font is a local that ends before the fixture's console, so it is detached first.
    console->SetFont(nullptr);
}

// Registering compares names exactly, while running a typed line ignores case, so two commands can
// differ in case alone. The list's order then decides which one runs.
TEST_F(Console, DuplicateNamesAndAdditionalCommands)
{
    TGLConsoleCommand* command = console->Commands()->Add();
    try {
        command->SetCommandName("cls");
        ADD_FAILURE();
    } catch (const EGLConsoleException& e) {
        // The command stays in the list after the refusal and takes another name next.
        EXPECT_STREQ(e.what(), "Duplicate names not allowed!");
    }
    command->SetCommandName("CLS"); // names differ in case
    console->AdditionalCommands()->Add("Game.Start");
    // Names of additional commands are taken as well.
    EXPECT_THROW(command->SetCommandName("Game.Start"), EGLConsoleException);
    // A registered name does not stay among the additional commands.
    console->AdditionalCommands()->Add("Help");
    EXPECT_THAT(console->AdditionalCommands()->Text(), "Game.Start\r\n");
    // The additional list ignores case in its lookup, unlike the command list, which is exact.
    EXPECT_TRUE(console->AdditionalCommands()->CommandExists("game.start"));
    // Sorting the list is not supported and raises an assertion.
    EXPECT_THROW(console->Commands()->SortCommands(), EAssertionFailed);
    EXPECT_EQ(console->Commands()->LastConsoleCommand(), command);
    EXPECT_EQ(command->GetDisplayName(), "CLS");

    // A typed name runs the first command of that name in any case, after renames, moves and deletions too.
    command->OnCommand = MakeMethod<&TConsoleRecorder::Command>(&recorder);
    // Both cls and CLS fit. The built-in one stands at position 2, ahead of the added one at 13,
    // so it runs.
    console->ExecuteCommand("Cls");
    EXPECT_TRUE(Log().empty()); // "cls" ran and emptied the log
    // At the front of the list, the added command now comes before the built-in one.
    command->SetIndex(0);
    EXPECT_THAT(Run("Cls"), ElementsAre("ran CLS with 1"));
    command->SetCommandName("Game.Clear");
    EXPECT_THAT(Run("game.clear x"), ElementsAre("ran Game.Clear with 2"));
    // After the rename only the built-in cls answers to this name, whatever its case.
    EXPECT_THAT(Run("CLS /?"), ElementsAre("   - clears screen"));
    delete command;
    EXPECT_THAT(Run("Game.Clear"), ElementsAre(" - Command \"Game.Clear\" not recognized!"));
    // Clearing takes the built-in commands too, so even cls becomes unknown.
    console->Commands()->Clear();
    EXPECT_THAT(Run("cls"), ElementsAre(" - Command \"cls\" not recognized!"));
}

// The HUD's two parts are components in their own right. Their names start with the console's, and
// the console has to notice when one of them is deleted.
TEST_F(Console, SubComponentsNamedAfterTheConsoleAndRemovable)
{
    console->SetName("Console1");
    EXPECT_EQ(console->HudSprite()->Name(), "Console1HudSprite");
    EXPECT_EQ(console->HudText()->Name(), "Console1HudText");
    // An author deleting a part: later redraws skip it.
    delete console->HudText();
    // The console drops its pointer when the part goes, or the calls below would reach a deleted
    // object.
    EXPECT_EQ(console->HudText(), nullptr);
    delete console->HudSprite();
    EXPECT_EQ(console->HudSprite(), nullptr);
    // Adding a line, resizing and recolouring each touch the HUD, and each must cope with both
    // parts missing.
    console->AddLine("still fine");
    console->RefreshHudSize();
    console->SetFontColor(0x00FF00);
    EXPECT_EQ(console->HudLineCount(), 15);
}

// Sets values that differ from the defaults, writes the console to memory, reads it back as a new
// component and compares.
TEST_F(Console, RoundTripsThroughAComponentStream)
{
    auto owned = std::make_unique<TGLConsole>(nullptr);
    TGLConsole* source = owned.get();
    source->SetName("Console1");
    source->SetOptions({coRemoveQuotes, coAutoCompleteCommandsOnEnter});
    source->Controls()->SetAutoCompleteCommand(9);
    source->Controls()->SetDblClickDelay(450);
    TGLConsoleCommand* added = source->Commands()->Add();
    added->SetCommandName("Game.Pause");
    added->SetShortHelp("pauses");
    added->SetSilentDisabled(true);
    source->AdditionalCommands()->Add("Game.Start");
    source->SetVisible(false);

    TMemoryStream stream;
    WriteComponentToStream(stream, source);
    // Writing leaves the position at the end, so it goes back to the start before reading.
    stream.SetPosition(0);
    // Read without an owner, so the pointer here has to free it.
    std::unique_ptr<TComponent> read(ReadComponentFromStream(stream, nullptr));
    auto* copy = dynamic_cast<TGLConsole*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Options(), (TGLConsoleOptions{coRemoveQuotes, coAutoCompleteCommandsOnEnter}));
    EXPECT_EQ(copy->Controls()->AutoCompleteCommand(), 9);
    EXPECT_EQ(copy->Controls()->DblClickDelay(), 450);
    // A key that was not changed comes back with its default.
    EXPECT_EQ(copy->Controls()->NextCommand(), 40);
    // The 13 built-in commands and the added one. A new console already has the built-in ones, so
    // reading must not add them a second time.
    ASSERT_EQ(copy->Commands()->Count(), 14);
    EXPECT_EQ(copy->Commands()->Items(13)->CommandName(), "Game.Pause");
    EXPECT_EQ(copy->Commands()->Items(13)->ShortHelp(), "pauses");
    EXPECT_TRUE(copy->Commands()->Items(13)->SilentDisabled());
    EXPECT_THAT(copy->AdditionalCommands()->Text(), "Game.Start\r\n");
    EXPECT_FALSE(copy->Visible());
    // The HUD parts are its own, not read as more children.
    EXPECT_EQ(copy->Count(), 2);
    EXPECT_EQ(copy->HudSprite()->Name(), "Console1HudSprite");
    // The built-in commands still run.
    copy->SetVisible(true);
    copy->ColsoleLog()->Clear();
    // Without arguments this logs the echo, the error and then the help, which shows that the
    // built-in handlers and the help handler work on the copy.
    copy->ExecuteCommand("Console.Ren");
    EXPECT_EQ(copy->ColsoleLog()->Strings(1), "   - Invalid number of arguments!");
    EXPECT_EQ(copy->ColsoleLog()->Strings(2), " - The \"Console.Ren\" command can rename any command");
    copy->ExecuteCommand("cls");
    // The command cleared the log, its own echo included.
    EXPECT_EQ(copy->ColsoleLog()->Count(), 0);
}

} // namespace
} // namespace vx
