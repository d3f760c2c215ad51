// VelmaraxPlayer: runs one project without the authoring tools, in the mode its own executable names.
#include "engine/effects/AudioOutput.h"
#include "forms/Forms.h"
#include "player/PlayerUnits.h"
#include "player/VelmaraxPlayer.h"
#include "rtl/SysUtilsFiles.h"

#include <cstdio>

// What the leak checker of sanitizer builds ignores, none of it ours: the font configuration library, which the player
// loads from its first step, keeps what it parsed from its configuration files unreachable to the end of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// Quietly: the player's output is its own.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

int main(int argc, char** argv)
{
    vx::SetProgramArguments(argc, argv);
    // The sound libraries' own lines stay out of the terminal; a machine without sound hears of it once.
    vx::AudioQuietLibraryLogs();
    vx::AudioSetNoDeviceReport(
        [] { std::fputs("VelmaraxPlayer: no sound device could be opened; playing without sound\n", stderr); });
    vx::BeginPlayerUnits();
    const int status = vx::RunPlayerProgram();
    vx::EndPlayerUnits();
    return status;
}
