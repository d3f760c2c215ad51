// The player program: which of its four modes runs is read once, at start-up, from the trailer at the end of its
// own executable (a player copy with a project appended names the mode there; the bare player has none and runs as
// the plain player, which opens the project file named on its command line). Each mode creates its windows and
// modules and serves the message loop until its main window closes.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vx {

inline constexpr int32_t kModePlainPlayer = 1000;

// The mode of this run: 1000 plain player, 1010 runner, 1020 screen saver, 1030 presentation.
extern int32_t vPlayerMode;
// True in the runner's mode, False in the plain player's; the other modes leave it False.
extern bool vRunnerMode;

// The mode a player file's trailer names, as it stands; 1000 for a file without one (shorter than a trailer, or
// another magic number) and for a file that cannot be read.
int32_t PlayerModeOfFile(const std::string& fileName);
// vPlayerMode from the player's own executable.
void ReadPlayerMode();
// ReadPlayerMode, then the starter of the mode (the plain player's for any mode but 1010, 1020 and 1030); returns
// when its message loop ends. An error that escapes the loop (the project its main window opens cannot be read)
// leaves with the live project freed.
void RunPlayer();

// Each sets vRunnerMode where its mode does, the application title, initialises the application, creates the
// mode's forms and modules in order and runs the message loop.
void RunPlainPlayer();
void RunExecutableMode();
void RunScreenSaverMode();
void RunPresentationMode();
// What each starter does before its loop: vRunnerMode (True for 1010, False for the plain player's modes, left as it
// is by the screen saver and the presentation), the plain player's application title, the application initialised,
// and the forms and modules of the mode made by the application in order, the first the main window.
void StartPlayerMode(int32_t mode);
void CreatePlayerForms(int32_t mode);

// What is wrong with a project file whose load raised error, in a few words for its user: "no such file", "a
// folder, not a project file", "cannot be read: " and the system's reason, "empty", "not a project file",
// "truncated: " and its size (and the size its trailer gives, when it has one), "world table damaged", "world N
// damaged", "current world N missing", or "damaged" when none of these.
std::string ProjectFileFault(const std::string& fileName, std::exception_ptr error);
// The program: RunPlayer, answering the exit status. 0 once the main window closed; 1 when the run ends in an error
// (shown in a box: the error's own message and a second line with the project file and what is wrong with it), or
// without a graphical session (one line on the standard error output, no box).
int RunPlayerProgram();

} // namespace vx
