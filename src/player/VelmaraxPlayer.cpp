#include "player/VelmaraxPlayer.h"

#include "kernel/SceneModule.h"
#include "kernel/VelmarProject.h"
#include "player/EVelmaraxFormForPlayer.h"
#include "player/EVelmaraxFormForPres.h"
#include "player/EVelmaraxFormForScr.h"
#include "player/EVelmaraxPlayerAbout.h"
#include "player/EVelmaraxPlayerModule.h"
#include "player/EVelmaraxPlayerProjectInfo.h"

#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

int32_t vPlayerMode = kModePlainPlayer;
bool vRunnerMode = false;

int32_t PlayerModeOfFile(const std::string& fileName)
{
    const int file = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return kModePlainPlayer;
    int32_t mode = kModePlainPlayer;
    struct stat status {};
    std::array<uint8_t, kProjectTrailerSize> bytes{};
    if (::fstat(file, &status) == 0 && status.st_size >= kProjectTrailerSize &&
        ::pread(file, bytes.data(), bytes.size(), status.st_size - kProjectTrailerSize) ==
            static_cast<ssize_t>(bytes.size())) {
        const TProjectFileTrailer trailer = TProjectFileTrailer::FromBytes(bytes.data());
        if (trailer.Magic == kProjectMagic)
            mode = trailer.Mode;
    }
    ::close(file);
    return mode;
}

void ReadPlayerMode()
{
    vPlayerMode = PlayerModeOfFile(PlayerExecutableFileName());
}

void CreatePlayerForms(int32_t mode)
{
    TApplication& application = *Application();
    switch (mode) {
    case kModeScreenSaver:
        VelmaraxFormForScr = application.CreateForm<TVelmaraxFormForScr>();
        SceneModule = application.CreateForm<TSceneModule>();
        PlayerModule = application.CreateForm<TPlayerModule>();
        return;
    case kModePresentation:
        VelmaraxFormForPres = application.CreateForm<TVelmaraxFormForPres>();
        break;
    default:
        VelmaraxFormForPlayer = application.CreateForm<TVelmaraxFormForPlayer>();
        break;
    }
    SceneModule = application.CreateForm<TSceneModule>();
    PlayerAbout = application.CreateForm<TPlayerAbout>();
    ProjectInfo = application.CreateForm<TProjectInfo>();
    PlayerModule = application.CreateForm<TPlayerModule>();
}

void StartPlayerMode(int32_t mode)
{
    const bool plain = mode != kModeExecutable && mode != kModeScreenSaver && mode != kModePresentation;
    if (plain) {
        vRunnerMode = false;
        Application()->SetTitle("Velmarax Player");
    } else if (mode == kModeExecutable) {
        // The other modes take their title from the project, once their window has loaded it.
        vRunnerMode = true;
    }
    Application()->Initialize();
    CreatePlayerForms(mode);
}

namespace {

void FreeLiveProject()
{
    TVelmarProject* project = vVelmarProject;
    vVelmarProject = nullptr;
    delete project;
}

void RunMode(int32_t mode)
{
    StartPlayerMode(mode);
    try {
        Application()->Run();
    } catch (...) {
        // The error ends the run (a project that cannot be read while the main window opens): its project goes
        // before the caller reports it.
        FreeLiveProject();
        throw;
    }
    // A loop ended without the main window's close (the screen saver ends the program itself) leaves the project.
    FreeLiveProject();
}

} // namespace

void RunPlainPlayer()
{
    RunMode(kModePlainPlayer);
}

void RunExecutableMode()
{
    RunMode(kModeExecutable);
}

void RunScreenSaverMode()
{
    RunMode(kModeScreenSaver);
}

void RunPresentationMode()
{
    RunMode(kModePresentation);
}

void RunPlayer()
{
    ReadPlayerMode();
    switch (vPlayerMode) {
    case kModeExecutable:
        RunExecutableMode();
        break;
    case kModeScreenSaver:
        RunScreenSaverMode();
        break;
    case kModePresentation:
        RunPresentationMode();
        break;
    default:
        RunPlainPlayer();
        break;
    }
}

} // namespace vx
