// Small operating-system routines shared by the kernel, the IDE and the scripts: file and folder operations,
// process start, file times, a delay that keeps the main loop running, command-line access, path lists and
// relative paths, clipboard transfer of streams, components and text, and the text forms of rectangles, fonts
// and colours.
//
// The file routines report failures to the user through the user-interface services and return; they raise
// nothing. Folder names end in "/". No process is ever started through a shell.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"
#include "rtl/ClassesStrings.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsDates.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <string>

namespace vx {

VX_DECLARE_EXCEPTION(EBinClipboardError, Exception, "")

// Show commands, accepted and ignored: windows are the started program's own business here.
inline constexpr uint16_t SW_HIDE = 0;
inline constexpr uint16_t SW_SHOWNORMAL = 1;
inline constexpr uint16_t SW_SHOW = 5;

// The file and folder operations as one object, which scripts reach as "OpSystem".
class TOpSystem : public TPersistent {
    VX_CLASS(TOpSystem, TPersistent)
public:
    TOpSystem() = default;

    // A regular file (a link counts as what it leads to).
    bool IsFileExists(const std::string& fileName);
    // False for a missing file; True when it cannot be opened for reading and writing or another process holds
    // an exclusive lock (flock) on it.
    bool IsFileInUse(const std::string& fileName);
    // Opens fileName: an executable file runs with params split into arguments (as WinExec32 splits), in
    // defaultDir when given; anything else is handed to "xdg-open" as its only argument. shell and showCmd change
    // nothing. 33 on success, else 2 (no such file), 3 (no such folder), 5 (no permission), 11 (not executable)
    // or 31 (no opener), each shown as "Error on executing : " and its text.
    uint32_t ExecuteFile(const std::string& fileName, bool shell = false, const std::string& params = "",
                         const std::string& defaultDir = "", uint16_t showCmd = SW_SHOW);
    // Starts the command line: blanks separate arguments, double quotes group them and are removed, nothing else
    // is interpreted; the program is looked up on PATH and inherits the streams. With wait, the exit status
    // (128 + the signal when one ended it); otherwise 0. 0 when it cannot be started.
    uint32_t WinExec32(const std::string& fileName, uint16_t showCmd, bool wait);
    // Copies src to dest, never over an existing dest.
    void DoCopyFile(const std::string& src, const std::string& dest);
    // Moves src to dest, never over an existing dest.
    void DoMoveFile(const std::string& src, const std::string& dest);
    // Deletes an existing file; a missing one is no error.
    void DoDeleteFile(const std::string& src);
    // Renames an existing file, never over an existing dest; a missing one is no error.
    void DoRenameFile(const std::string& src, const std::string& dest);
    // The size of a file; a missing one shows "File not found : " and gives 0.
    int64_t GetFileSize(const std::string& fileName);
    // The times of a file in local time, in the 2-second steps of the DOS date-time form; -0.5 for a missing
    // file, a folder or a time outside 1980..2107. Creation is the birth time where the file system keeps one,
    // else the time of the last status change.
    TDateTime GetFileCreationDateTime(const std::string& fileName);
    TDateTime GetFileLastWriteDateTime(const std::string& fileName);
    TDateTime GetFileLastAccessDateTime(const std::string& fileName);
    // Linux keeps no settable creation time: this changes nothing.
    void SetFileCreationDateTime(const std::string& fileName, TDateTime creationDateTime);
    void DoDelay(int32_t milliseconds);
    // rep with "/" appended when it is not empty and does not end in one.
    std::string DirMakeGoodEndPath(const std::string& rep);
    bool IsDirectoryExists(const std::string& directory);
    // Deletes the files of directory that match fileNameMask ("*.*" every name) and, when minFileAge is above
    // 0, are older than it; with subDirectory the folders too, emptied the same way and removed when
    // removeEmptySubDirectory. False when a file could not be deleted (or, with mask "*.*", a folder removed).
    // A symbolic link is an entry of its own: it is deleted, never followed.
    bool DirEmpty(const std::string& directory, bool subDirectory, bool removeEmptySubDirectory = true,
                  const std::string& fileNameMask = "*.*", TDateTime minFileAge = 0);
    // Copies the files of srcDirectory that match fileNameMask into destDirectory (created, one level, when
    // missing), over existing files only when erraseIfExist; with subDirectory the folders too. A link to a file
    // is copied as that file; a link to a folder is not entered.
    bool DirCopy(const std::string& srcDirectory, const std::string& destDirectory, bool subDirectory,
                 const std::string& fileNameMask = "*.*", bool erraseIfExist = false);
};

// The one object, made when the unit starts and freed when it ends.
extern TOpSystem* OpSystem;

// Command-line argument index (0: the program) and the number of arguments after it.
std::string AppGetParamStr(int32_t index);
int32_t AppGetParamCount();

// Waits the given time while the main loop runs (posted calls, timers, synchronize requests); ends early when
// the loop is terminating.
void Delay(int32_t milliseconds);

// paths is a ";"-separated list of folders: the first folder + "/" + fileName that exists, else empty.
std::string FindFileInPaths(const std::string& fileName, const std::string& paths);
// The non-empty entries joined with ";".
std::string PathsToString(TStrings* paths);
// paths cleared, then every non-empty part between ";" added.
void StringToPaths(const std::string& pathsString, TStrings* paths);
// Every occurrence of oldText replaced by newText, ignoring ASCII case.
std::string ReplaseTextToPath(const std::string& path, const std::string& oldText, const std::string& newText);
// inPath relative to checkPath's folder and back. "\" reads as "/"; a leading "/" is the first segment. A path
// that climbs uses one more "../" than the folders it climbs; the two routines read what the other writes.
std::string FixFilePath(const std::string& inPath, const std::string& checkPath);
std::string UnFixFilePath(const std::string& inPath, const std::string& checkPath);
// Clears strings, then adds every entry matching path (a folder and a mask) whose name has a "." after its
// first character: without its extension unless withExt, with the folder in front when withPath.
void FindFilesToDir(TStrings* strings, const std::string& path, bool withExt, bool withPath);

// The clipboard as blocks of bytes, components and text.
// The whole stream, from its start, into a block of its size + 1 bytes (the last one 0) under format.
void ClipBoard_CopyStream(TStream& stream, int32_t format);
// The block under format, without its last byte, into stream from its start; the stream is not shortened.
void ClipBoard_PasteStream(TStream& stream, int32_t format);
void ClipBoard_CopyComponent(TComponent* component);
// A new component without owner, or nil when the clipboard holds none.
TComponent* ClipBoard_PasteComponent();
bool ClipBoard_HasComponent();
void ClipBoard_CopyText(const std::string& text);
void ClipBoard_PasteText(std::string& text);
bool ClipBoard_HasText();
bool ClipBoard_HasFormat(const std::string& formatName);
// The whole stream under the format registered as formatName, as a block of a 32-bit little-endian byte count
// and the bytes.
void ClipBoard_Copy(const std::string& formatName, TStream& stream);
// False when the format is absent; else the stream becomes the block's bytes (position 0). A block shorter than
// its count says, or with a negative count, raises EBinClipboardError "Invalid data in Clipboard!".
bool ClipBoard_Paste(const std::string& formatName, TStream& stream);

// "name,size,BIUS,colour" with each style flag 0 or 1, and back: the flags are read only when the "," after
// them is the fifth character behind the size. Nothing for nil.
std::string FontToString(TFont* font);
void StringToFont(const std::string& str, TFont* font);
// "Left,Top,Right,Bottom", and back: Left, Top, Right each read when a "," follows, Bottom from the rest.
std::string RectToString(const TRect& rect);
TRect StringToRect(const std::string& str);

// "$" and eight upper-case hexadecimal digits; and back from a colour name or a number (decimal or "$"
// hexadecimal), raising EConvertError for anything else.
std::string UniColorToString(uint32_t color);
uint32_t UniStringToColor(const std::string& s);
TColor ColorRGB(uint8_t r, uint8_t g, uint8_t b);
uint8_t ColorR(TColor color);
uint8_t ColorG(TColor color);
uint8_t ColorB(TColor color);
std::string ColorToStr(TColor color);
TColor StrToColor(const std::string& str);
// Red, green and blue each Random(255): 0..254.
TColor ColorRandom();

// The program's per-user folder of a kind: $variable when it holds an absolute path, else the home folder +
// homeFallback ("/.local/share", "/.config"), then "Velmarax/". Not made here.
std::string VelmaraxUserFolder(const char* variable, const char* homeFallback);

} // namespace vx
