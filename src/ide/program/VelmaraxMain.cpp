// Velmarax: the authoring IDE for the project named on the command line, or the last one.
#include "engine/effects/AudioOutput.h"
#include "ide/editors/IdeEditorsUnits.h"
#include "ide/shell/FVelmaraxMainWin.h"
#include "rtl/SysUtilsFiles.h"

#include <cstdio>

int main(int argc, char** argv)
{
    vx::SetProgramArguments(argc, argv);
    // The sound libraries' own lines stay out of the terminal; a machine without sound hears of it once.
    vx::AudioQuietLibraryLogs();
    vx::AudioSetNoDeviceReport(
        [] { std::fputs("Velmarax: no sound device could be opened; running without sound\n", stderr); });
    vx::InitializeIdeEditorsUnits();
    const int status = vx::RunVelmaraxProgram();
    vx::FinalizeIdeEditorsUnits();
    return status;
}
