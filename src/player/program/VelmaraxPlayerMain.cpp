// VelmaraxPlayer: runs one project without the authoring tools, in the mode its own executable names.
#include "forms/Forms.h"
#include "player/PlayerUnits.h"
#include "player/VelmaraxPlayer.h"
#include "rtl/SysUtilsFiles.h"

#include <exception>

int main(int argc, char** argv)
{
    vx::SetProgramArguments(argc, argv);
    vx::InitializePlayerUnits();
    int status = 0;
    try {
        vx::RunPlayer();
    } catch (...) {
        // A project that cannot be read ends the program with its error shown, not with an abort.
        vx::Application()->HandleException(vx::Application(), std::current_exception());
        status = 1;
    }
    vx::FinalizePlayerUnits();
    return status;
}
