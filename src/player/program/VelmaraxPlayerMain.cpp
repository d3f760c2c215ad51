// VelmaraxPlayer: runs one project without the authoring tools, in the mode its own executable names.
#include "engine/effects/AudioOutput.h"
#include "forms/Forms.h"
#include "player/PlayerUnits.h"
#include "player/VelmaraxPlayer.h"
#include "rtl/SysUtilsFiles.h"

#include <cstdio>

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
