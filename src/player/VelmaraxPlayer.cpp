#include "player/VelmaraxPlayer.h"

#include "forms/Forms.h"
#include "forms/WidgetSet.h"
#include "kernel/SceneModule.h"
#include "kernel/VelmarProject.h"
#include "player/EVelmaraxFormForPlayer.h"
#include "player/EVelmaraxFormForPres.h"
#include "player/EVelmaraxFormForScr.h"
#include "player/EVelmaraxPlayerAbout.h"
#include "player/EVelmaraxPlayerModule.h"
#include "player/EVelmaraxPlayerProjectInfo.h"
#include "player/PlayerUnits.h"
#include "rtl/SysUtilsFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
    // The program started the script bindings beside the widget set: the forms and the world need them.
    AwaitPlayerUnits();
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

namespace {

// 52317 as "52,317".
std::string Grouped(int64_t value)
{
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// The project file the run of this mode reads: the player's own executable for a runner, else the project file
// named on the command line; empty when there is none.
std::string ProjectFileOfRun()
{
    if (vPlayerMode == kModeExecutable)
        return PlayerExecutableFileName();
    if (vPlayerMode == kModePlainPlayer && ParamCount() >= 1 && IsProjectFileFormat(ParamStr(1)))
        return ParamStr(1);
    return {};
}

} // namespace

std::string ProjectFileFault(const std::string& fileName, std::exception_ptr error)
{
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0)
        return errno == ENOENT ? "no such file" : std::string("cannot be read: ") + std::strerror(errno);
    if (S_ISDIR(status.st_mode))
        return "a folder, not a project file";
    const int file = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    const int64_t size = status.st_size;
    std::array<uint8_t, kProjectHeaderSize> header{};
    std::array<uint8_t, kProjectTrailerSize> trailerBytes{};
    // As much of the header as there is: a file cut inside it still shows its signature and magic number.
    const auto headerBytes = static_cast<size_t>(std::min<int64_t>(size, kProjectHeaderSize));
    const bool hasHeader = ::pread(file, header.data(), headerBytes, 0) == static_cast<ssize_t>(headerBytes) &&
                           headerBytes == header.size();
    const bool hasTrailer = size >= kProjectHeaderSize + kProjectTrailerSize &&
                            ::pread(file, trailerBytes.data(), trailerBytes.size(), size - kProjectTrailerSize) ==
                                static_cast<ssize_t>(trailerBytes.size());
    ::close(file);
    // A runner's project is the tail of its executable: only the reader's own finding tells what is wrong there.
    if (vPlayerMode != kModeExecutable || fileName != PlayerExecutableFileName()) {
        if (size == 0)
            return "empty";
        const TProjectFileHeader parsed = TProjectFileHeader::FromBytes(header.data());
        if (parsed.Magic != kProjectMagic || parsed.Signature != "Velmarax Project File")
            return "not a project file";
        const TProjectFileTrailer trailer = TProjectFileTrailer::FromBytes(trailerBytes.data());
        if (!hasHeader || !hasTrailer || trailer.Magic != kProjectMagic)
            return "truncated: " + Grouped(size) + " bytes, the end of the project is missing";
        if (trailer.TotalLength > size)
            return "truncated: " + Grouped(size) + " of " + Grouped(trailer.TotalLength) + " bytes";
    }
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const EProjectImageError& e) {
        switch (e.Part()) {
        case EProjectImageError::piWorldTable:
            return "world table damaged";
        case EProjectImageError::piWorld:
            return "world " + std::to_string(e.Number()) + " damaged";
        case EProjectImageError::piCurrentWorld:
            return "current world " + std::to_string(e.Number()) + " missing";
        }
    } catch (...) {
    }
    return "damaged";
}

int RunPlayerProgram()
{
    try {
        RunPlayer();
        return 0;
    } catch (const ENoGraphicalSession& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    } catch (const EAbort&) {
        return 1;
    } catch (...) {
        // A project that cannot be read ends the program with its error shown, not with an abort.
        const std::exception_ptr error = std::current_exception();
        std::string message;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "Unknown exception";
        }
        const std::string fileName = ProjectFileOfRun();
        if (!fileName.empty())
            message += "\n" + fileName + ": " + ProjectFileFault(fileName, error);
        Application()->HandleException(Application(), std::make_exception_ptr(Exception(message)));
        return 1;
    }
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
