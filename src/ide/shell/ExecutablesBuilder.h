// The executables builder's core, which the "Executable Wizard" dialog owns: a built file is the player program
// followed by the project image, whose trailer carries the run mode of the target (runner, screen saver,
// presentation). Also runs, moves, copies and deletes the file built last.
#pragma once

#include "rtl/Classes.h"

#include <cstdint>
#include <string>

namespace vx {

class TVelmarProject;

VX_DECLARE_EXCEPTION(ExRunnerError, Exception, "")

// Target kinds, as the build commands pass them.
inline constexpr int kTargetExecutable = 0;
inline constexpr int kTargetScreenSaver = 1;
inline constexpr int kTargetPresentation = 2;
inline constexpr int kTargetKVAR = 3;

struct TExecutableTarget {
    const char* Caption;
    // The trailer mode the target sets; 0 leaves it.
    int32_t Mode;
    const char* Extension;
    const char* DefaultName;
};
// The target of a kind 0..3; another kind raises EListError.
const TExecutableTarget& ExecutableTarget(int kind);

class TExecutablesBuilder {
public:
    TExecutablesBuilder();
    virtual ~TExecutablesBuilder() = default;
    TExecutablesBuilder(const TExecutablesBuilder&) = delete;
    TExecutablesBuilder& operator=(const TExecutablesBuilder&) = delete;

    // The player program's folder with a trailing "/" (the running program's own folder by default) and file name.
    std::string PlayerFolder;
    std::string PlayerFileName = "VelmaraxPlayer";
    // What the dialog's "General" page holds: the out folder, the file name (without extension) and the switch that
    // puts a screen saver in the user's screen-saver folder.
    std::string OutFolder;
    std::string FileName;
    bool SaveToScreenSaversFolder = false;

    // Builds the target of kind: the player's bytes, then the project image, saved under out folder + file name +
    // extension (an out folder that is not an existing folder gives the player's; an empty file name the kind's
    // default, which FileName then holds). The file replaces an earlier one only when complete, and gets the
    // player's permission bits. A missing player raises "File <path> Not Found" before the mode is touched;
    // otherwise SetTargetMode runs before the image is written and again on the way out, also after a failure.
    // Answers the path built, which becomes the last built file.
    std::string Build(int kind);

    // The screen-saver folder: $XDG_DATA_HOME (else ~/.local/share) + "/Velmarax/ScreenSavers/", created when
    // missing.
    static std::string ScreenSaversFolder();

    const std::string& LastBuiltFile() const { return lastBuiltFile_; }
    void ClearLastBuiltFile() { lastBuiltFile_.clear(); }
    // Whether the last built file exists: the run, move, copy and delete commands are enabled exactly then.
    bool LastBuiltExists() const;
    // Starts the last built file as a program of its own, in its folder, in a new session; nothing when it does not
    // exist. A ".exe", ".bat" or ".com" file gets no argument, any other "./" + its name (a screen saver then runs
    // full screen). A failed start raises ExRunnerError with the system's message.
    void RunLastBuilt();
    // Moves the last built file into folder (which then holds it) or copies it there (the last built file stays);
    // an existing file of the name is replaced; onto itself nothing happens. Nothing when it does not exist.
    void MoveLastBuilt(const std::string& folder);
    void CopyLastBuilt(const std::string& folder);
    // Deletes the last built file when it exists; a file that stays raises EWriteError with its name and the
    // system's reason.
    void DeleteLastBuilt();

protected:
    // Appends the project image to the stream (at its position).
    virtual void WriteProject(TStream* stream);
    // Sets the project trailer's mode for the kind.
    virtual void SetTargetMode(int kind);

private:
    std::string lastBuiltFile_;
};

// The builder of this IDE: the open project's image and its modes.
class TVelmaraxExecutablesBuilder : public TExecutablesBuilder {
public:
    explicit TVelmaraxExecutablesBuilder(TVelmarProject* project) : project_(project) {}

    // The build information into the project (its description and the project file header), cut as the image
    // cuts them: title and author 100 characters, description 255.
    void StoreBuildInfo(const std::string& title, const std::string& author, int32_t version,
                        const std::string& description);

protected:
    void WriteProject(TStream* stream) override;
    void SetTargetMode(int kind) override;

private:
    TVelmarProject* project_;
};

} // namespace vx
