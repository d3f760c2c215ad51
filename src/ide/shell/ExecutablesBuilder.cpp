/*
 * Turns a player program and a project into one runnable file, and afterwards starts, moves,
 * copies or deletes that file. Build loads the player into memory, has WriteProject append the
 * project image, and saves the result under the chosen folder and name. The base class leaves
 * WriteProject and SetTargetMode empty; the derived builder fills them from the open project. The
 * later operations share lastBuiltFile_, which Build and a successful move set, and they do
 * nothing while that file is missing.
 */
#include "ide/shell/ExecutablesBuilder.h"

#include "kernel/CommonWinFunctions.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarProject.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/Windows.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace vx {

namespace {

// Indexed directly by kind, so the rows must stay in the order of kTargetExecutable 0 to
// kTargetKVAR 3, and the bound in ExecutableTarget must follow when a row is added.
const TExecutableTarget cTargets[] = {
    {"Executable", 1010, ".exe", "NoName"},
    {"ScreenSaver", 1020, ".scr", "NoName"},
    {"Presentation", 1030, ".exe", "Presentation"},
    {"KVAR", 0, ".exe", "KVAR"},
};

// "out" and "a.exe" give "out/a.exe", and so does "out/"; an empty folder leaves the bare name,
// which is then relative to the current folder.
std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string SystemMessage(int error)
{
    return std::strerror(error);
}

// A built program takes the player's permission bits, never set-user or set-group: an author's program runs as
// whoever starts it.
uint32_t ProgramPermissions(mode_t playerMode)
{
    return playerMode & 0777;
}

void CopyFileReplacing(const std::string& source, const std::string& target)
{
    struct stat info {};
    // The source's mode is read first because the copy has to carry its execute bits; a new file
    // would not get them by itself.
    if (::stat(source.c_str(), &info) != 0)
        throw EFOpenError("Cannot open file \"" + source + "\". " + SystemMessage(errno));
    TFileStream in(source, fmOpenRead | fmShareDenyNone);
    SaveFileSafely(
        target, [&in](TStream& out) { out.CopyFrom(in, 0); }, ProgramPermissions(info.st_mode));
}

// Compares the files themselves, not their spelling, so a link or a different path to one file
// counts as the same. An error, such as a target that does not exist yet, gives false, and the
// move or copy goes on.
bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

} // namespace

const TExecutableTarget& ExecutableTarget(int kind)
{
    if (kind < 0 || kind > 3)
        throw EListError(Format("List index out of bounds (%d)", {kind}));
    return cTargets[kind];
}

TExecutablesBuilder::TExecutablesBuilder() : PlayerFolder(IncludeTrailingPathDelimiter(ExtractFileDir(ParamStr(0)))) {}

// Appends nothing, so a builder that does not override this writes a plain copy of the player.
void TExecutablesBuilder::WriteProject(TStream*) {}

void TExecutablesBuilder::SetTargetMode(int) {}

std::string TExecutablesBuilder::ScreenSaversFolder()
{
    // The name is appended directly, which relies on the user folder ending in "/".
    const std::string folder = VelmaraxUserFolder("XDG_DATA_HOME", "/.local/share") + "ScreenSavers/";
    if (!DirectoryExists(folder) && !ForceDirectories(folder))
        throw EFCreateError("Cannot create folder " + folder + ": " + SystemMessage(errno));
    return folder;
}

std::string TExecutablesBuilder::Build(int kind)
{
    const TExecutableTarget& target = ExecutableTarget(kind);
    const std::string playerPath = PlayerFolder + PlayerFileName;
    // Both fallbacks are written into the public fields and so last beyond this build: an empty
    // FileName built as a presentation becomes "Presentation", and a following executable build
    // then gives "Presentation.exe".
    if (OutFolder.empty() || !DirectoryExists(OutFolder))
        OutFolder = PlayerFolder;
    if (FileName.empty())
        FileName = target.DefaultName;
    struct stat player {};
    // stat follows links, so a link to the player is accepted while a folder of that name is
    // refused. The same record supplies the permission bits for the saved file.
    if (::stat(playerPath.c_str(), &player) != 0 || !S_ISREG(player.st_mode))
        throw Exception("File " + playerPath + " Not Found");

    // The mode has to be set before WriteProject, because the image carries it in its trailer.
    SetTargetMode(kind);
    try {
        TMemoryStream image;
        image.LoadFromFile(playerPath);
        // Writing starts at the end, so that the project follows the player's bytes and does not
        // overwrite them.
        image.SetPosition(image.Size());
        WriteProject(&image);
        const std::string folder =
            kind == kTargetScreenSaver && SaveToScreenSaversFolder ? ScreenSaversFolder() : OutFolder;
        const std::string output = JoinPath(folder, FileName + target.Extension);
        SaveFileSafely(
            output, [&image](TStream& out) { out.WriteBuffer(image.Memory(), image.Size()); },
            ProgramPermissions(player.st_mode));
        // Reached only after the save has succeeded; a failed build keeps the earlier last built
        // file.
        lastBuiltFile_ = output;
    } catch (...) {
        SetTargetMode(kind);
        throw;
    }
    SetTargetMode(kind);
    return lastBuiltFile_;
}

bool TExecutablesBuilder::LastBuiltExists() const
{
    return !lastBuiltFile_.empty() && FileExists(lastBuiltFile_);
}

void TExecutablesBuilder::RunLastBuilt()
{
    if (!LastBuiltExists())
        return;
    // The child moves to the file's folder first and then starts it by its path from there, so that a last built
    // file named relative to the current folder is found as well.
    std::string folder = ExtractFileDir(lastBuiltFile_);
    if (folder.empty())
        folder = ".";
    // For "out/demo.exe" the child's folder is "out" and the path "./demo.exe"; repeating "out/"
    // here would look for the file one level too deep.
    const std::string relative = "./" + ExtractFileName(lastBuiltFile_);
    const std::string extension = UpperCase(ExtractFileExt(lastBuiltFile_));
    std::vector<std::string> arguments{relative};
    // The first entry is the program itself and the second its only argument, so "demo.scr" is
    // started as "./demo.scr ./demo.scr".
    if (extension != ".EXE" && extension != ".BAT" && extension != ".COM")
        arguments.push_back(relative);
    pid_t pid = 0;
    if (const int error = StartProcess(arguments, folder, false, true, pid); error != 0)
        throw ExRunnerError(SystemMessage(error));
    // An ended child stays a zombie until its parent collects it, and the IDE may run on long
    // after it.
    ReapWhenEnded(pid);
}

void TExecutablesBuilder::MoveLastBuilt(const std::string& folder)
{
    if (!LastBuiltExists())
        return;
    const std::string target = JoinPath(folder, ExtractFileName(lastBuiltFile_));
    // Must come before the move: the way across file systems deletes the original after copying,
    // which would remove the only file if both paths named it.
    if (SameFile(lastBuiltFile_, target))
        return;
    if (::rename(lastBuiltFile_.c_str(), target.c_str()) != 0) {
        if (errno != EXDEV)
            throw EFCreateError("Cannot move " + lastBuiltFile_ + " to " + target + ": " + SystemMessage(errno));
        // Across file systems: a complete copy first, then the original goes.
        CopyFileReplacing(lastBuiltFile_, target);
        // When this fails both files exist, and lastBuiltFile_ still names the original.
        if (!DeleteFile(lastBuiltFile_))
            throw EWriteError("Cannot delete " + lastBuiltFile_ + ": " + SystemMessage(errno));
    }
    lastBuiltFile_ = target;
}

void TExecutablesBuilder::CopyLastBuilt(const std::string& folder)
{
    if (!LastBuiltExists())
        return;
    const std::string target = JoinPath(folder, ExtractFileName(lastBuiltFile_));
    if (SameFile(lastBuiltFile_, target))
        return;
    CopyFileReplacing(lastBuiltFile_, target);
}

void TExecutablesBuilder::DeleteLastBuilt()
{
    // The path stays in lastBuiltFile_; LastBuiltExists then answers false, which turns the other
    // operations into no-ops.
    if (LastBuiltExists() && !DeleteFile(lastBuiltFile_))
        throw EWriteError("Cannot delete " + lastBuiltFile_ + ": " + SystemMessage(errno));
}

// ---- TVelmaraxExecutablesBuilder ----

void TVelmaraxExecutablesBuilder::StoreBuildInfo(const std::string& title, const std::string& author, int32_t version,
                                                 const std::string& description)
{
    vProjectFileHeader.Title = title.substr(0, 100);
    vProjectFileHeader.Author = author.substr(0, 100);
    vProjectFileHeader.ProjectVersion = version;
    vProjectFileHeader.Description = description.substr(0, 255);
    // The header is filled even without an open project; with one, the object takes the already
    // cut texts, so both hold the same.
    if (TProject* project = project_->Project()) {
        project->aTitle = vProjectFileHeader.Title;
        project->Author = vProjectFileHeader.Author;
        project->Version = version;
        project->Description = vProjectFileHeader.Description;
    }
}

void TVelmaraxExecutablesBuilder::WriteProject(TStream* stream)
{
    if (stream != nullptr)
        project_->SaveToStream(stream);
}

void TVelmaraxExecutablesBuilder::SetTargetMode(int kind)
{
    switch (kind) {
    case kTargetExecutable:
        project_->SetModeExecutable();
        break;
    case kTargetScreenSaver:
        project_->SetModeScreenSaver();
        break;
    case kTargetPresentation:
        project_->SetModePresentation();
        break;
    // kTargetKVAR ends here and leaves the project's mode as it was, in line with its table mode
    // of 0.
    default:
        break;
    }
}

} // namespace vx
