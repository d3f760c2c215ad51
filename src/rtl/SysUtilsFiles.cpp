/*
 * Works on POSIX paths and files: it splits and rebuilds file names as plain text, tests and
 * changes files through system calls, lists folders and keeps the program's arguments. FindFirst
 * takes a snapshot of a folder, filtered, sorted and held behind the search record's handle, and
 * FindNext only walks that snapshot. DOS date-times link the listing, FileAge and FileSetDate, and
 * use the date routines for range checks. ResolveStoredFileName builds on the same segment
 * splitter and folder reader to find names whose case differs. The argument list is the one piece
 * of global state and has its own lock.
 */
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

// The entries FindFirst collected and how far FindNext has come.
struct TSearchState {
    struct Entry {
        std::string name;
        int attr;
        int64_t size;
        int32_t time;
    };
    // Filled and sorted once by FindFirst; after that only next moves. Copies of a TSearchRec
    // share this state through the shared_ptr, so advancing one copy advances the others.
    std::vector<Entry> entries;
    size_t next = 0;
};

namespace {

// Error codes of the enumeration: nothing matched / the folder is missing, and no entry left.
constexpr int FindNotFound = 2;
constexpr int FindNoMoreFiles = 18;

// Folds A to Z only and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// unchanged.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameTextAscii(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Case-insensitive order with the bytes as tie-break, so that an enumeration always comes out the same way.
bool NameLess(const std::string& a, const std::string& b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not plain char
        // is signed.
        const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y) {
            return x < y;
        }
    }
    // One name is a prefix of the other here, case aside: the shorter goes first ("ab" before
    // "ABC"), and equal lengths fall back to the bytes ("ABC" before "abc").
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Tracing "a.b.c" against "*.c": the "*" is noted at "a", which fails to match ".", so the star
// swallows it; the first "." then matches but "b" is not "c", so matching restarts after the star
// one character further on, until the last ".c" fits. "?" stands for one byte, not one UTF-8
// character.
bool MatchesMask(const char* name, const char* mask)
{
    // Iterative wildcard match: on a mismatch, let the last "*" swallow one more character.
    const char* starMask = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        // The star is tested before the literal comparison, so a "*" in the mask is a wildcard
        // even where the name itself has a "*". Only the latest star needs remembering, as an
        // earlier one could gain nothing by swallowing more.
        if (*mask == '*') {
            starMask = ++mask;
            starName = name;
        } else if (*mask == '?' || (*mask != '\0' && LowerAscii(*mask) == LowerAscii(*name))) {
            ++mask;
            ++name;
        } else if (starMask != nullptr) {
            mask = starMask;
            name = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up; trailing stars may match nothing, but anything else left in the mask
    // means no match.
    while (*mask == '*') {
        ++mask;
    }
    return *mask == '\0';
}

bool MatchesFileMask(const std::string& name, const std::string& mask)
{
    return mask == "*.*" || MatchesMask(name.c_str(), mask.c_str());
}

// Gives the DOS date-time of a Unix time in local time, or 0 when it cannot be broken down or
// encoded. The result has two-second steps, so an odd second is not kept.
int32_t LocalFileDate(std::time_t seconds)
{
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return 0;
    }
    TDateTime date = 0, time = 0;
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets. A leap second, reported as
    // 60, is cut to 59 because the time encoder takes no more.
    if (!TryEncodeDate(static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                       static_cast<uint16_t>(local.tm_mday), date) ||
        !TryEncodeTime(static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                       static_cast<uint16_t>(std::min(local.tm_sec, 59)), 0, time)) {
        return 0;
    }
    // Before day 0 the fraction still runs forward while the integral part is negative, so the
    // time is subtracted: day -1 at 06:00 is -1.25, not -0.75.
    return DateTimeToFileDate(date >= 0 ? date + time : date - time);
}

int AttributesOf(const std::string& name, const struct stat& st)
{
    int attr = 0;
    if (S_ISDIR(st.st_mode)) {
        attr |= faDirectory;
    } else if (S_ISREG(st.st_mode)) {
        attr |= faArchive;
    } else {
        attr |= faSysFile;
    }
    if ((st.st_mode & S_IWUSR) == 0) {
        attr |= faReadOnly;
    }
    // "." and ".." are left out of the hidden rule, so a search that asks for folders but not
    // hidden entries still returns them.
    if (name.size() > 1 && name[0] == '.' && name != "..") {
        attr |= faHidden;
    }
    return attr;
}

bool StatOf(const std::string& path, struct stat& st)
{
    // A link whose target is gone is still an entry of its folder.
    return stat(path.c_str(), &st) == 0 || lstat(path.c_str(), &st) == 0;
}

// Shared by FindFirst and FindNext. At the end, or without an open search, it returns the error
// code and leaves the fields of rec as they were.
int TakeNext(TSearchRec& rec)
{
    TSearchState* state = rec.FindHandle.get();
    if (state == nullptr || state->next >= state->entries.size()) {
        return FindNoMoreFiles;
    }
    const auto& entry = state->entries[state->next++];
    rec.Name = entry.name;
    rec.Attr = entry.attr;
    rec.Size = entry.size;
    rec.Time = entry.time;
    return 0;
}

// Empty pieces are dropped, so "//a//b/" gives "a" and "b". Whether the path was absolute or ended
// in a delimiter is lost, and callers that need this must look at the original string.
std::vector<std::string> SplitSegments(const std::string& path)
{
    std::vector<std::string> segments;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(PathDelim, start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            segments.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return segments;
}

// An empty name means the current folder, which fits the empty result of ExtractFilePath for a
// bare file name. A folder that cannot be opened gives an empty list. The names include "." and
// ".." and come in no fixed order.
std::vector<std::string> ReadDirectoryNames(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

// Guards programArguments. Readers return copies, so no reference to an element outlives the lock.
std::mutex argumentsLock;
std::vector<std::string> programArguments;

} // namespace

std::string ExtractFilePath(const std::string& fileName)
{
    const size_t delim = fileName.rfind(PathDelim);
    return delim == std::string::npos ? std::string() : fileName.substr(0, delim + 1);
}

std::string ExtractFileDir(const std::string& fileName)
{
    const size_t delim = fileName.rfind(PathDelim);
    if (delim == std::string::npos) {
        return {};
    }
    return fileName.substr(0, delim == 0 ? 1 : delim);
}

std::string ExtractFileName(const std::string& fileName)
{
    const size_t delim = fileName.rfind(PathDelim);
    return delim == std::string::npos ? fileName : fileName.substr(delim + 1);
}

std::string ExtractFileExt(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    const size_t delim = fileName.rfind(PathDelim);
    // A dot before the last delimiter belongs to a folder: in "a.b/c" the dot is at 1 and the
    // delimiter at 3, so there is no extension. For a name such as ".profile" the whole name is
    // the extension.
    if (dot == std::string::npos || (delim != std::string::npos && dot < delim)) {
        return {};
    }
    return fileName.substr(dot);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& extension)
{
    // Cuts the old extension by length and appends the new one as given, so the caller supplies
    // the dot: "a/b.txt" has 7 characters, less 4 leaves "a/b", and ".bak" makes "a/b.bak". A name
    // without an extension just gains one.
    return fileName.substr(0, fileName.size() - ExtractFileExt(fileName).size()) + extension;
}

std::string ChangeFilePath(const std::string& fileName, const std::string& path)
{
    return path + ExtractFileName(fileName);
}

std::string ExtractFileDrive(const std::string&)
{
    return {};
}

std::string IncludeTrailingPathDelimiter(const std::string& path)
{
    return !path.empty() && path.back() == PathDelim ? path : path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path)
{
    return !path.empty() && path.back() == PathDelim ? path.substr(0, path.size() - 1) : path;
}

std::string ExpandFileName(const std::string& fileName)
{
    if (fileName.empty()) {
        return {};
    }
    const std::string absolute =
        fileName.front() == PathDelim ? fileName : IncludeTrailingPathDelimiter(GetCurrentDir()) + fileName;
    std::vector<std::string> kept;
    for (auto& segment : SplitSegments(absolute)) {
        if (segment == "..") {
            // At the root there is nothing left to drop, so "/../a" becomes "/a".
            if (!kept.empty()) {
                kept.pop_back();
            }
        } else if (segment != ".") {
            kept.push_back(std::move(segment));
        }
    }
    std::string result;
    for (const auto& segment : kept) {
        result += PathDelim;
        result += segment;
    }
    // Restores a trailing delimiter ("/a/./b/../c/" gives "/a/c/") and turns a path folded away to
    // nothing into "/".
    if (result.empty() || absolute.back() == PathDelim) {
        result += PathDelim;
    }
    return result;
}

// Purely textual and case-sensitive: from "/a/b/x.txt" to "/a/c/y.txt" one folder is common, "b"
// costs one "../" and "c/" is added, giving "../c/y.txt". "." and ".." are compared as ordinary
// segments, so expand both names first if they may contain them.
std::string ExtractRelativePath(const std::string& baseName, const std::string& destName)
{
    const auto baseDirs = SplitSegments(ExtractFilePath(baseName));
    const auto destDirs = SplitSegments(ExtractFilePath(destName));
    size_t common = 0;
    while (common < baseDirs.size() && common < destDirs.size() && baseDirs[common] == destDirs[common]) {
        ++common;
    }
    std::string result;
    for (size_t i = common; i < baseDirs.size(); ++i) {
        result += "../";
    }
    for (size_t i = common; i < destDirs.size(); ++i) {
        result += destDirs[i] + PathDelim;
    }
    return result + ExtractFileName(destName);
}

bool FileExists(const std::string& fileName)
{
    struct stat st {};
    // stat follows links, so a link counts as what it points to and a dangling one does not exist
    // here, although FindFirst can list it.
    return !fileName.empty() && stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& directory)
{
    struct stat st {};
    return !directory.empty() && stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& directory)
{
    if (directory.empty()) {
        return false;
    }
    std::string path = directory.front() == PathDelim ? std::string(1, PathDelim) : std::string();
    for (const auto& segment : SplitSegments(directory)) {
        path += segment;
        // The second test covers a folder that someone else created between the first test and
        // mkdir; that counts as success. Folders already made stay in place when a later one
        // fails.
        if (!DirectoryExists(path) && mkdir(path.c_str(), 0777) != 0 && !DirectoryExists(path)) {
            return false;
        }
        path += PathDelim;
    }
    return DirectoryExists(directory);
}

bool CreateDir(const std::string& directory)
{
    return mkdir(directory.c_str(), 0777) == 0;
}

bool RemoveDir(const std::string& directory)
{
    return rmdir(directory.c_str()) == 0;
}

bool DeleteFile(const std::string& fileName)
{
    struct stat st {};
    // lstat looks at the link itself, so a link to a folder can be deleted as a file, and its
    // target stays untouched.
    return lstat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && unlink(fileName.c_str()) == 0;
}

bool RenameFile(const std::string& oldName, const std::string& newName)
{
    struct stat st {};
    // rename would silently replace an existing file, hence this test. With lstat even a dangling
    // link counts as an existing name.
    if (lstat(newName.c_str(), &st) == 0) {
        return false;
    }
    return rename(oldName.c_str(), newName.c_str()) == 0;
}

int32_t FileAge(const std::string& fileName)
{
    struct stat st {};
    if (stat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return -1;
    }
    return LocalFileDate(st.st_mtime);
}

// Unpacks the DOS fields from the top: 7 bits year, 4 month, 5 day, 5 hour, 6 minute, 5
// half-seconds. 0x00210000, for example, is year 0, month 1, day 1, thus 1980-01-01 00:00.
int FileSetDate(const std::string& fileName, int32_t age)
{
    const auto bits = static_cast<uint32_t>(age);
    std::tm local{};
    local.tm_year = static_cast<int>(bits >> 25) + 1980 - 1900;
    local.tm_mon = static_cast<int>(bits >> 21 & 15) - 1;
    local.tm_mday = static_cast<int>(bits >> 16 & 31);
    local.tm_hour = static_cast<int>(bits >> 11 & 31);
    local.tm_min = static_cast<int>(bits >> 5 & 63);
    local.tm_sec = static_cast<int>(bits & 31) * 2;
    // Lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    TDateTime unused = 0;
    // mktime would quietly normalise impossible fields, turning February 30 into a day in March,
    // so they are refused first.
    if (!TryEncodeDate(static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                       static_cast<uint16_t>(local.tm_mday), unused) ||
        !TryEncodeTime(static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                       static_cast<uint16_t>(local.tm_sec), 0, unused)) {
        return EINVAL;
    }
    const std::time_t seconds = mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) {
        return EINVAL;
    }
    // The first entry is the access time, which is left alone; only the modification time is set.
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    return utimensat(AT_FDCWD, fileName.c_str(), times, 0) == 0 ? 0 : errno;
}

std::string GetCurrentDir()
{
    std::vector<char> buffer(PATH_MAX);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

bool SetCurrentDir(const std::string& directory)
{
    return chdir(directory.c_str()) == 0;
}

int FindFirst(const std::string& path, int attr, TSearchRec& rec)
{
    FindClose(rec);
    // Only these four kinds can be filtered out; read-only and archive never exclude an entry.
    // With attr 0 the result is 0x1E, with faDirectory 0x0E, and with faAnyFile 0.
    rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    const std::string directory = ExtractFilePath(path);
    const std::string mask = ExtractFileName(path);
    if (mask.empty()) {
        return FindNotFound;
    }
    auto state = std::make_shared<TSearchState>();
    for (auto& name : ReadDirectoryNames(directory)) {
        if (!MatchesFileMask(name, mask)) {
            continue;
        }
        struct stat st {};
        // An entry that vanished since the folder was read is skipped and does not end the search.
        if (!StatOf(directory + name, st)) {
            continue;
        }
        const int entryAttr = AttributesOf(name, st);
        if ((entryAttr & rec.ExcludeAttr) != 0) {
            continue;
        }
        state->entries.push_back({std::move(name), entryAttr,
                                  S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size),
                                  LocalFileDate(st.st_mtime)});
    }
    if (state->entries.empty()) {
        return FindNotFound;
    }
    // The folder's own order is arbitrary; sorting the snapshot makes it repeatable, and files
    // created or deleted later do not disturb FindNext.
    std::sort(state->entries.begin(), state->entries.end(),
              [](const auto& a, const auto& b) { return NameLess(a.name, b.name); });
    rec.FindHandle = std::move(state);
    return TakeNext(rec);
}

int FindNext(TSearchRec& rec)
{
    return TakeNext(rec);
}

void FindClose(TSearchRec& rec)
{
    rec.FindHandle.reset();
}

void SetProgramArguments(int argc, const char* const* argv)
{
    std::lock_guard lock(argumentsLock);
    programArguments.clear();
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        programArguments.emplace_back(argv[i]);
    }
}

int ParamCount()
{
    std::lock_guard lock(argumentsLock);
    // The program name at index 0 is not counted.
    return programArguments.empty() ? 0 : static_cast<int>(programArguments.size()) - 1;
}

std::string ParamStr(int index)
{
    if (index == 0) {
        std::vector<char> buffer(PATH_MAX);
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        // readlink adds no terminator and cuts silently, so a completely filled buffer may hold a
        // shortened path. In that case, or on failure, the stored argument 0 is returned.
        if (length > 0 && static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
    }
    std::lock_guard lock(argumentsLock);
    if (index < 0 || static_cast<size_t>(index) >= programArguments.size()) {
        return {};
    }
    return programArguments[static_cast<size_t>(index)];
}

// Builds the result segment by segment, each looked up in the folder resolved so far. For
// "Data\IMG.png" with "data/img.png" on disk, "Data" finds "data", then "IMG.png" finds "img.png"
// inside it. There is no backtracking: once a folder is chosen, its siblings that differ only in
// case are not tried.
std::string ResolveStoredFileName(const std::string& fileName)
{
    std::string normalised = fileName;
    std::replace(normalised.begin(), normalised.end(), '\\', PathDelim);
    struct stat st {};
    if (normalised.empty() || lstat(normalised.c_str(), &st) == 0) {
        return normalised;
    }
    const auto segments = SplitSegments(normalised);
    std::string resolved = normalised.front() == PathDelim ? std::string(1, PathDelim) : std::string();
    for (size_t i = 0; i < segments.size(); ++i) {
        const std::string& segment = segments[i];
        const bool last = i + 1 == segments.size();
        // Folders on the way must be folders; the last segment may be anything.
        const auto fits = [&](const std::string& candidate) {
            struct stat entry {};
            return StatOf(candidate, entry) && (last || S_ISDIR(entry.st_mode));
        };
        std::string found;
        // An exact match wins over one that differs in case, and "." and ".." are taken as they
        // are without a lookup.
        if (segment == "." || segment == ".." || fits(resolved + segment)) {
            found = segment;
        } else {
            std::vector<std::string> matches;
            for (auto& name : ReadDirectoryNames(resolved)) {
                if (SameTextAscii(name, segment) && fits(resolved + name)) {
                    matches.push_back(std::move(name));
                }
            }
            if (matches.empty()) {
                return normalised;
            }
            // Several entries may differ only in case; the smallest in byte order is taken, so the
            // choice does not depend on the order in which the folder is read.
            found = *std::min_element(matches.begin(), matches.end());
        }
        resolved += found;
        if (!last) {
            resolved += PathDelim;
        }
    }
    // The splitter dropped a trailing delimiter, so it is put back here.
    if (normalised.back() == PathDelim && (resolved.empty() || resolved.back() != PathDelim)) {
        resolved += PathDelim;
    }
    return resolved;
}

} // namespace vx
