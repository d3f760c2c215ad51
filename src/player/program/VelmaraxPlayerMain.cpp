// VelmaraxPlayer: runs one project without the authoring tools, in the mode its own executable names.
#include "player/PlayerUnits.h"
#include "player/VelmaraxPlayer.h"
#include "rtl/SysUtilsFiles.h"

int main(int argc, char** argv)
{
    vx::SetProgramArguments(argc, argv);
    vx::InitializePlayerUnits();
    vx::RunPlayer();
    vx::FinalizePlayerUnits();
    return 0;
}
