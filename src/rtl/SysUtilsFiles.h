// File names and files: the Extract family, file tests, enumeration, the program's path and arguments, and the
// resolver for file names read from stored files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

inline constexpr char PathDelim = '/';

// Everything up to and including the last delimiter ("a/b/c.txt" -> "a/b/").
std::string ExtractFilePath(const std::string& fileName);
// The folder without the trailing delimiter, except for the root ("a/b/c.txt" -> "a/b", "/c" -> "/").
std::string ExtractFileDir(const std::string& fileName);
std::string ExtractFileName(const std::string& fileName);
// From the last "." of the name part, the dot included; empty when there is none.
std::string ExtractFileExt(const std::string& fileName);
std::string ChangeFileExt(const std::string& fileName, const std::string& extension);
// The name part of fileName behind path, which is taken as it stands ("a/b.txt", "c/" -> "c/b.txt").
std::string ChangeFilePath(const std::string& fileName, const std::string& path);
// There are no drives here: always empty.
std::string ExtractFileDrive(const std::string& fileName);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
// The absolute form against the current folder, with "." and ".." folded away; links are not followed.
std::string ExpandFileName(const std::string& fileName);
// destName relative to the folder of baseName (a file name; end it with "/" to name a folder itself).
std::string ExtractRelativePath(const std::string& baseName, const std::string& destName);

// File tests and changes. Names are used exactly as given.
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& directory);
bool ForceDirectories(const std::string& directory);
bool CreateDir(const std::string& directory);
bool RemoveDir(const std::string& directory);
bool DeleteFile(const std::string& fileName);
// Fails when newName exists already, as on the platform the system was written for.
bool RenameFile(const std::string& oldName, const std::string& newName);
// The DOS date-time of the last change in local time, -1 when the file does not exist.
int32_t FileAge(const std::string& fileName);
// Sets the time of the last change from a DOS date-time; 0 on success, else the system's error number.
int FileSetDate(const std::string& fileName, int32_t age);
std::string GetCurrentDir();
bool SetCurrentDir(const std::string& directory);

// Attributes of TSearchRec.Attr. Names starting with "." count as hidden, files without write permission as
// read-only, entries that are neither files nor folders (devices, pipes, sockets) as system files.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faVolumeID = 0x08;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
inline constexpr int faAnyFile = 0x3F;

struct TSearchState;

struct TSearchRec {
    int32_t Time = 0; // DOS date-time of the last change
    int64_t Size = 0;
    int Attr = 0;
    std::string Name;
    int ExcludeAttr = 0;
    std::shared_ptr<TSearchState> FindHandle;
};

// Enumerates the folder of path whose names match its last segment, a mask with "*" and "?" matched without
// regard to ASCII case ("*.*" matches every name). Plain files are always found; directories, hidden and system
// entries only when attr asks for them. Returns 0 while an entry was found, else a nonzero error code; the
// entries come in case-insensitive name order.
int FindFirst(const std::string& path, int attr, TSearchRec& rec);
int FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);

// The program's arguments as main received them; ParamStr(0) is the running executable's full path.
void SetProgramArguments(int argc, const char* const* argv);
int ParamCount();
std::string ParamStr(int index);

// Maps a file name read from a stored file to one on this system: "\" becomes "/"; a name that exists as
// written wins; otherwise each segment is matched against the folder's entries without regard to ASCII case.
// Returns the normalised input when no such file exists.
std::string ResolveStoredFileName(const std::string& fileName);

} // namespace vx
