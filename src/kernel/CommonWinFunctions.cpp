/*
 * Gives the program its file, process, clipboard and text-conversion helpers on Linux, keeping
 * Windows habits such as DOS dates, numeric launch codes and masks that ignore case. The TOpSystem
 * methods are reached through the global OpSystem, which the initialization routine creates and
 * the finalization routine deletes. File operations go through a few private helpers that return
 * an error number or text, and the public methods turn that into a message for the user. Folder
 * work starts from one sorted listing that does not follow links. The clipboard routines come in
 * writer and reader pairs that must agree on the layout of the memory block, as the font,
 * rectangle and path routines must agree on their text.
 */
#include "kernel/CommonWinFunctions.h"

#include "kernel/KernelUnitSections.h"
#include "rtl/Dialogs.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/System.h"
#include "rtl/Windows.h"
#include "rtl/graphics/Clipbrd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vx {

// Null until CommonWinFunctionsInitialization has run and again after
// CommonWinFunctionsFinalization, so it may be used only between the two.
TOpSystem* OpSystem = nullptr;

namespace {

namespace fs = std::filesystem;

// The Do... file methods return nothing, so this message is the only sign of failure their
// caller's user gets.
void Tell(const std::string& text)
{
    ShowMessage(text);
}

// The text is copied into a string at once, because a later strerror call may overwrite the buffer
// it points to.
std::string SystemText(int error)
{
    return std::strerror(error);
}

// ---- Masks ----

char Folded(char c)
{
    // Only a to z change; bytes of accented or other non-ASCII letters pass through as they are
    // and must match exactly.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "*" any run of characters, "?" any one character, ASCII case ignored; "*.*" matches every name.
bool MatchesMask(const std::string& name, const std::string& mask)
{
    // Without this case "*.*" would demand a dot and miss names such as "Makefile".
    if (mask == "*.*")
        return true;
    // starMask is the position of the last "*" seen and starName the first name character not yet
    // given to it. Together they allow a step back without recursion.
    size_t n = 0, m = 0, starMask = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || Folded(mask[m]) == Folded(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            // The star first takes nothing; matching goes on right behind it in the mask with the
            // same name character.
            starMask = m++;
            starName = n;
        } else if (starMask != std::string::npos) {
            // On a mismatch the last star takes one character more and the mask restarts behind
            // it. With "ab.pas" and "*.pas" the star takes "a", then "b", and then ".pas" matches
            // to the end.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the mask may only be stars, which can match nothing.
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

// ---- Processes ----

// Blanks separate arguments; double quotes group and are removed; nothing else is interpreted.
std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> args;
    std::string current;
    // inArgument is kept apart from current so that an empty quoted argument still counts: ""
    // gives one empty string, while a run of blanks gives nothing.
    bool inArgument = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            // A quote only switches the mode and does not end the argument, so a"b c"d becomes the
            // single argument ab cd. A quote left open groups everything up to the end of the
            // line.
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument)
                args.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no blank behind it to push it.
    if (inArgument)
        args.push_back(current);
    return args;
}

// The exit status, or 128 + the signal that ended the process.
uint32_t WaitFor(pid_t pid)
{
    int status = 0;
    // A signal handled by this process can interrupt the wait, which is then simply repeated;
    // another error gives 0.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 0;
    }
    if (WIFEXITED(status))
        return static_cast<uint32_t>(WEXITSTATUS(status));
    // A child ended by signal 9 gives 137, the way a shell reports it.
    if (WIFSIGNALED(status))
        return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 0;
}

// Codes follow the Windows launch convention, in which values up to 32 are errors. A code without
// a text of its own is shown as its number.
std::string ExecuteErrorText(uint32_t code)
{
    switch (code) {
    case 0:
        return "Not enough memory or system ressources";
    case 2:
    case 32:
        return "File not found";
    case 3:
        return "Path not found";
    case 5:
        return "Access denied";
    case 8:
        return "Not enough memory";
    case 11:
        return "Invalid file";
    case 26:
        return "Share violation";
    case 27:
        return "Bad file association";
    case 31:
        return "No association found";
    default:
        return std::to_string(code);
    }
}

// Turns an errno from starting a process into a launch code for ExecuteErrorText. The caller
// chooses what a missing program means: 2 when the file itself was to run, 31 when the desktop
// opener was.
uint32_t SpawnErrorCode(int error, uint32_t notFound)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return notFound;
    case EACCES:
    case EPERM:
        return 5;
    case ENOMEM:
        return 8;
    default:
        return 11;
    }
}

// ---- File times ----

enum class TFileTime { Creation, LastWrite, LastAccess };

// Returns the chosen time of a file in local time, or -0.5 when the name is empty, the file cannot
// be examined, it is a folder, or the year does not fit the DOS form.
TDateTime FileTimeOf(const std::string& fileName, TFileTime which)
{
    struct statx info {};
    // Creation time needs statx, since plain stat does not report it. Flags of 0 mean that links
    // are followed.
    if (fileName.empty() || ::statx(AT_FDCWD, fileName.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return -0.5;
    if (S_ISDIR(info.stx_mode))
        return -0.5;
    statx_timestamp stamp = info.stx_mtime;
    if (which == TFileTime::LastAccess)
        stamp = info.stx_atime;
    else if (which == TFileTime::Creation)
        stamp = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_ctime;
    const time_t seconds = static_cast<time_t>(stamp.tv_sec);
    struct tm local {};
    if (::localtime_r(&seconds, &local) == nullptr)
        return -0.5;
    const int year = local.tm_year + 1900;
    // The DOS form has seven bits for the year, counted from 1980, so 1980 + 127 = 2107 is the
    // last one it can hold.
    if (year < 1980 || year > 2107)
        return -0.5;
    // The DOS date-time form: 2-second steps.
    const uint32_t date = uint32_t(year - 1980) << 9 | uint32_t(local.tm_mon + 1) << 5 | uint32_t(local.tm_mday);
    // For 5 March 2024, 14:30:10, the date is 44 << 9 | 3 << 5 | 5 = 22629 and the time 14 << 11 |
    // 30 << 5 | 5 = 29637. An odd second is rounded down to the even one before it.
    const uint32_t time = uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
    return FileDateToDateTime(static_cast<int32_t>(date << 16 | time));
}

// ---- Files ----

// Copies the content and the time of the last change; false with the system's text on failure. The copy is
// written beside dest and renamed over it, so a failing copy leaves neither a partial file nor a damaged old one.
bool CopyOneFile(const std::string& src, const std::string& dest, bool overwrite, std::string& errorText)
{
    std::error_code error;
    // symlink_status looks at the name itself, so a link whose target is gone also counts as an
    // existing dest.
    if (!overwrite && fs::exists(fs::symlink_status(dest, error))) {
        errorText = std::strerror(EEXIST);
        return false;
    }
    try {
        TFileStream source(src, fmOpenRead | fmShareDenyWrite);
        // A count of 0 makes CopyFrom take the whole source from its start.
        SaveFileSafely(dest, [&](TStream& stream) { stream.CopyFrom(source, 0); });
    } catch (const Exception& e) {
        errorText = e.Message();
        return false;
    }
    // The time is set last, since writing the content would change it again. A failure here is not
    // reported: the content is already in place and the result stays true.
    const auto time = fs::last_write_time(src, error);
    if (!error)
        fs::last_write_time(dest, time, error);
    return true;
}

// Across file systems: the copy is saved as every new whole file is (a temporary file beside dest, given the name
// dest once all of it is written and flushed, and only while no other file has that name), then the source is
// removed. A copy that cannot be made whole and durable (a full disk, a folder that cannot be flushed) or a file
// that took the name meanwhile leaves the source as it was and no copy of it at dest; 0 or the error.
int CopyThenRemove(const std::string& src, const std::string& dest)
{
    // Taken before the copy because the permission bits are handed to SaveNewFileSafely with the
    // new file.
    struct stat info {};
    if (::stat(src.c_str(), &info) != 0)
        return errno;
    // Closed on every way out, a raising writer's too.
    struct TInput {
        const int Handle;
        ~TInput()
        {
            if (Handle >= 0)
                ::close(Handle);
        }
    } const input{::open(src.c_str(), O_RDONLY | O_CLOEXEC)};
    if (input.Handle < 0)
        return errno;
    const int in = input.Handle;
    // Set inside the writer below and read in the catch, so the exact errno survives the
    // exception, which carries only text.
    int error = 0;
    try {
        SaveNewFileSafely(
            dest,
            [&](TStream& stream) {
                // The loop writes straight to the descriptor to get errno itself. The cast
                // requires that SaveNewFileSafely passes a stream built on a file handle.
                const int out = static_cast<THandleStream&>(stream).Handle();
                std::vector<char> buffer(1 << 16);
                for (;;) {
                    const ssize_t got = ::read(in, buffer.data(), buffer.size());
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got < 0)
                        error = errno;
                    // 0 is the end of the file and a negative value a read error already stored in
                    // error; both end the loop.
                    if (got <= 0)
                        break;
                    // write may take only part of the buffer, so the rest is offered again from
                    // done. If 65536 bytes were read and 40000 written, the next call offers
                    // 25536.
                    for (ssize_t done = 0; done < got && error == 0;) {
                        const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
                        if (put < 0 && errno != EINTR)
                            error = errno;
                        // An interrupted write returns -1, which must not move done backwards;
                        // counting it as 0 makes the loop try the same bytes again.
                        done += std::max<ssize_t>(put, 0);
                    }
                    if (error != 0)
                        break;
                }
                // Raising is how the writer tells SaveNewFileSafely to give up the copy instead of
                // giving it the name dest.
                if (error != 0)
                    throw EWriteError(SystemText(error));
            },
            static_cast<uint32_t>(info.st_mode & 07777));
    } catch (const Exception&) {
        // An error from reading or writing is the real cause and goes before the guess made from
        // the state of dest.
        if (error != 0)
            return error;
        // A failed save leaves nothing of its own at dest: a file there now is another's.
        struct stat taken {};
        return ::lstat(dest.c_str(), &taken) == 0 ? EEXIST : EIO;
    }
    // Reached only with the copy complete at dest. If the source cannot be removed, both files
    // exist and the caller gets the error.
    return ::unlink(src.c_str()) == 0 ? 0 : errno;
}

// Renames without replacing dest; 0 or the error. Moves across file systems by copying.
int MoveNoReplace(const std::string& src, const std::string& dest)
{
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Saved at once, because the calls that follow may change errno.
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the no-replace form.
        struct stat info {};
        if (::lstat(dest.c_str(), &info) == 0)
            return EEXIST;
        return ::rename(src.c_str(), dest.c_str()) == 0 ? 0 : errno;
    }
    // A rename cannot cross file systems, so the content has to be copied.
    if (error == EXDEV)
        return CopyThenRemove(src, dest);
    return error;
}

// Status describes the entry itself, so a link to a folder appears as a link and not as a folder.
struct TEntry {
    std::string Name;
    fs::file_status Status;
};

// The entries of a folder, links not followed; empty when it cannot be read.
std::vector<TEntry> EntriesOf(const std::string& folder)
{
    // The listing is complete before the caller acts on it, so callers can delete or create
    // entries while walking through it.
    std::vector<TEntry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    // The error_code forms do not throw; an error midway ends the loop and the entries read so far
    // are returned.
    for (; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        entries.push_back(TEntry{it->path().filename().string(), it->symlink_status(statusError)});
    }
    // In the order FindFirst gives: names without regard to ASCII case.
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        const int order = CompareText(a.Name, b.Name);
        // Names that differ only in case compare equal above. The exact comparison gives them a
        // fixed order, such as "README" before "readme".
        return order != 0 ? order < 0 : a.Name < b.Name;
    });
    return entries;
}

// The date of the entry's last change as the DOS form gives it (the link's own date for a link).
TDateTime EntryDate(const std::string& path)
{
    // lstat, not stat, so that DirEmpty judges a link by its own age.
    struct stat info {};
    // The failure value 0 is below any positive minFileAge, so in DirEmpty such an entry counts as
    // old.
    if (::lstat(path.c_str(), &info) != 0)
        return 0;
    struct tm local {};
    if (::localtime_r(&info.st_mtime, &local) == nullptr || local.tm_year + 1900 < 1980)
        return 0;
    const uint32_t date =
        uint32_t(local.tm_year + 1900 - 1980) << 9 | uint32_t(local.tm_mon + 1) << 5 | uint32_t(local.tm_mday);
    const uint32_t time = uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
    return FileDateToDateTime(static_cast<int32_t>(date << 16 | time));
}

// ---- Paths ----

std::string Slashed(const std::string& path)
{
    // Paths stored with Windows separators are compared and cut like native ones.
    std::string s = path;
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// A folder path cut after every "/" into segments that keep it; a leading "/" is a segment of its own, and the
// cutting stops at an empty segment ("//").
std::vector<std::string> SplitPathSegments(const std::string& folder)
{
    // "/a/b/" gives "/", "a/" and "b/". A last piece without a closing "/" is dropped, so "a/b"
    // gives only "a/"; callers pass the result of ExtractFilePath.
    std::vector<std::string> segments;
    size_t start = 0;
    if (!folder.empty() && folder[0] == '/') {
        segments.push_back("/");
        start = 1;
    }
    while (start < folder.size()) {
        const size_t slash = folder.find('/', start);
        if (slash == std::string::npos || slash == start)
            break;
        segments.push_back(folder.substr(start, slash - start + 1));
        start = slash + 1;
    }
    return segments;
}

// Plays the part of a drive letter: "/" for an absolute path and "" for a relative one, so
// comparing two results tells whether both paths are of the same kind.
std::string Drive(const std::string& path)
{
    return !path.empty() && path[0] == '/' ? "/" : "";
}

} // namespace

// ---- TOpSystem ----

bool TOpSystem::IsFileExists(const std::string& fileName)
{
    struct stat info {};
    // stat follows links, so a link to a regular file counts, while folders, devices and pipes do
    // not.
    return !fileName.empty() && ::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Tells whether the file cannot be opened for writing or is locked by someone. Only flock locks
// are noticed; a program that merely has the file open does not count.
bool TOpSystem::IsFileInUse(const std::string& fileName)
{
    if (!IsFileExists(fileName))
        return false;
    // A file that exists but refuses read and write access, for example for lack of permission, is
    // reported as in use.
    const int fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    // A shared lock is refused only while another holds an exclusive one.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    // The lock was taken only as a test and is given back at once.
    if (!locked)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return locked;
}

// Runs an executable file directly and leaves documents, folders and addresses to xdg-open.
// Returns 33 on success; otherwise the user sees a message and the smaller error code is returned.
// The unnamed parameters have no effect, and params is used only when the file itself is run.
uint32_t TOpSystem::ExecuteFile(const std::string& fileName, bool, const std::string& params,
                                const std::string& defaultDir, uint16_t)
{
    uint32_t code = 33;
    pid_t pid = 0;
    struct stat info {};
    const bool isAddress = fileName.find("://") != std::string::npos;
    // The folder is checked first, so a bad one is reported as "Path not found" even when the file
    // is missing too.
    if (!defaultDir.empty() && !IsDirectoryExists(defaultDir)) {
        code = 3;
    } else if (!isAddress && fileName.empty()) {
        code = 2;
    } else if (!isAddress && ::stat(fileName.c_str(), &info) != 0) {
        // EACCES means a folder on the way cannot be searched, so it is not known whether the file
        // exists.
        code = errno == EACCES ? 5 : 2;
    } else {
        // The name as found here, also when the child starts in another folder.
        const std::string target = isAddress ? fileName : ExpandFileName(fileName);
        // S_ISREG is needed because folders usually carry the execute bit too, yet are to be
        // opened and not run.
        if (!isAddress && S_ISREG(info.st_mode) && ::access(fileName.c_str(), X_OK) == 0) {
            std::vector<std::string> args = SplitCommandLine(params);
            // By convention the first argument is the program itself.
            args.insert(args.begin(), target);
            const int error = StartProcess(args, defaultDir, false, false, pid);
            code = error == 0 ? 33 : SpawnErrorCode(error, 2);
        } else {
            const int error = StartProcess({"xdg-open", target}, defaultDir, true, false, pid);
            code = error == 0 ? 33 : SpawnErrorCode(error, 31);
        }
    }
    if (code == 33) {
        // An ended child stays in the process table until its parent collects it, and nothing here
        // waits for it.
        ReapWhenEnded(pid);
        return code;
    }
    Tell("Error on executing : " + ExecuteErrorText(code));
    return code;
}

// Takes a whole command line, not just a file name. The exit status is returned only with wait
// set; 0 also stands for an empty line, a failed start and a start without waiting.
uint32_t TOpSystem::WinExec32(const std::string& fileName, uint16_t, bool wait)
{
    const std::vector<std::string> args = SplitCommandLine(fileName);
    if (args.empty() || args[0].empty())
        return 0;
    pid_t pid = 0;
    if (StartProcess(args, "", true, false, pid) != 0)
        return 0;
    if (!wait) {
        ReapWhenEnded(pid);
        return 0;
    }
    // Blocks the calling thread until the child ends; messages are not processed meanwhile, unlike
    // in Delay.
    return WaitFor(pid);
}

void TOpSystem::DoCopyFile(const std::string& src, const std::string& dest)
{
    if (!IsFileExists(src)) {
        Tell("File not found : " + src);
        return;
    }
    std::string text;
    // Never overwrites: an existing dest is reported as an error.
    if (!CopyOneFile(src, dest, false, text))
        Tell("Error on copy file : " + text);
}

void TOpSystem::DoMoveFile(const std::string& src, const std::string& dest)
{
    if (!IsFileExists(src)) {
        Tell("File not found : " + src);
        return;
    }
    // An existing dest is kept and reported. The source may lie on another file system, in which
    // case it is copied and then removed.
    if (const int error = MoveNoReplace(src, dest))
        Tell("Error on Move File : " + SystemText(error));
}

// A missing file is passed over in silence, since there is nothing left to delete.
void TOpSystem::DoDeleteFile(const std::string& src)
{
    if (!IsFileExists(src))
        return;
    if (::unlink(src.c_str()) != 0)
        Tell("Error on Delete File : " + SystemText(errno));
}

// Works as DoMoveFile does, except that a missing source is ignored without a message.
void TOpSystem::DoRenameFile(const std::string& src, const std::string& dest)
{
    if (!IsFileExists(src))
        return;
    if (const int error = MoveNoReplace(src, dest))
        Tell("Error on Rename File : " + SystemText(error));
}

// A folder is treated like a missing file. The result is 0 in both cases, the same as for an empty
// file, and only the message tells them apart.
int64_t TOpSystem::GetFileSize(const std::string& fileName)
{
    struct stat info {};
    if (fileName.empty() || ::stat(fileName.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        Tell("File not found : " + fileName);
        return 0;
    }
    return static_cast<int64_t>(info.st_size);
}

TDateTime TOpSystem::GetFileCreationDateTime(const std::string& fileName)
{
    return FileTimeOf(fileName, TFileTime::Creation);
}

TDateTime TOpSystem::GetFileLastWriteDateTime(const std::string& fileName)
{
    return FileTimeOf(fileName, TFileTime::LastWrite);
}

TDateTime TOpSystem::GetFileLastAccessDateTime(const std::string& fileName)
{
    return FileTimeOf(fileName, TFileTime::LastAccess);
}

void TOpSystem::SetFileCreationDateTime(const std::string&, TDateTime)
{
    // The birth time of a file cannot be set on Linux.
}

void TOpSystem::DoDelay(int32_t milliseconds)
{
    Delay(milliseconds);
}

std::string TOpSystem::DirMakeGoodEndPath(const std::string& rep)
{
    // An empty path stays empty; adding "/" would turn it into the root folder, which matters most
    // for DirEmpty.
    if (rep.empty() || rep.back() == '/')
        return rep;
    return rep + "/";
}

bool TOpSystem::IsDirectoryExists(const std::string& directory)
{
    struct stat info {};
    return !directory.empty() && ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Deletes the files in directory that match the mask and, with subDirectory, those below it;
// directory itself stays. The result is false when a file at this level could not be deleted, or
// when a sub-folder that should have gone with mask "*.*" could not be removed.
bool TOpSystem::DirEmpty(const std::string& directory, bool subDirectory, bool removeEmptySubDirectory,
                         const std::string& fileNameMask, TDateTime minFileAge)
{
    const std::string folder = DirMakeGoodEndPath(directory);
    bool result = true;
    for (const TEntry& entry : EntriesOf(folder)) {
        const std::string path = folder + entry.Name;
        // A link to a folder is not a folder here: it goes on to the file steps, where the link
        // may be removed but its target is left alone.
        if (fs::is_directory(entry.Status)) {
            if (!subDirectory)
                continue;
            DirEmpty(path, subDirectory, removeEmptySubDirectory, fileNameMask, minFileAge);
            // rmdir takes only empty folders, so files still inside make it fail. With a narrower
            // mask leftovers are expected, so only "*.*" counts this as a failure.
            if (removeEmptySubDirectory && ::rmdir(path.c_str()) != 0 && fileNameMask == "*.*")
                result = false;
            continue;
        }
        if (fileNameMask != "*.*" && !MatchesMask(entry.Name, fileNameMask))
            continue;
        // minFileAge is a date, not a duration: entries changed at or after it are kept, and 0 or
        // less switches the test off.
        if (minFileAge > 0 && EntryDate(path) >= minFileAge)
            continue;
        if (::unlink(path.c_str()) != 0)
            result = false;
    }
    return result;
}

namespace {

// The folder a whole copy writes into; a source folder that is this one is never entered, so a copy into a
// sub-folder of its own source does not copy itself.
struct TCopyTarget {
    // Device and inode together identify a folder whatever path leads to it, which comparing path
    // texts could not do.
    dev_t Device = 0;
    ino_t Inode = 0;
    // False until the top folder of the copy exists; before that there is nothing to compare with.
    bool Known = false;

    bool Is(const std::string& folder) const
    {
        struct stat info {};
        return Known && ::stat(folder.c_str(), &info) == 0 && info.st_dev == Device && info.st_ino == Inode;
    }
};

// Copies one level and calls itself for sub-folders. Both src and dest must end in "/", because
// names are simply appended. One failure makes the result false, but the remaining entries are
// still copied.
bool CopyFolder(const std::string& src, const std::string& dest, bool subDirectory, const std::string& fileNameMask,
                bool erraseIfExist, TCopyTarget& target)
{
    // Read before dest is created, so a dest made inside src is not in this list.
    const std::vector<TEntry> entries = EntriesOf(src);
    // Only the last folder of the path is created; its parent must exist. As this comes before the
    // mask is applied, sub-folders without a matching file are created as well.
    if (!DirectoryExists(dest) && ::mkdir(dest.c_str(), 0777) != 0)
        return false;
    // Only the outermost call fills this in; the nested calls share it and keep comparing with the
    // top folder.
    if (!target.Known) {
        struct stat info {};
        if (::stat(dest.c_str(), &info) == 0)
            target = {info.st_dev, info.st_ino, true};
    }
    bool result = true;
    for (const TEntry& entry : entries) {
        const std::string from = src + entry.Name;
        const std::string to = dest + entry.Name;
        if (fs::is_directory(entry.Status)) {
            // Copying /p/ to an existing /p/bak/ meets "bak" among the entries; target.Is
            // recognises it and it is passed over without making the result false.
            if (subDirectory && !target.Is(from) &&
                !CopyFolder(from + "/", to + "/", subDirectory, fileNameMask, erraseIfExist, target))
                result = false;
            continue;
        }
        if (fs::is_symlink(entry.Status)) {
            // A link to a folder is not entered; one to a file is copied as that file.
            std::error_code error;
            if (fs::is_directory(fs::status(from, error)))
                continue;
        }
        if (fileNameMask != "*.*" && !MatchesMask(entry.Name, fileNameMask))
            continue;
        std::error_code error;
        // An existing file that may not be replaced is skipped and does not count as a failure.
        if (!erraseIfExist && fs::exists(fs::symlink_status(to, error)))
            continue;
        std::string text;
        if (!CopyOneFile(from, to, erraseIfExist, text))
            result = false;
    }
    return result;
}

} // namespace

bool TOpSystem::DirCopy(const std::string& srcDirectory, const std::string& destDirectory, bool subDirectory,
                        const std::string& fileNameMask, bool erraseIfExist)
{
    TCopyTarget target;
    return CopyFolder(DirMakeGoodEndPath(srcDirectory), DirMakeGoodEndPath(destDirectory), subDirectory, fileNameMask,
                      erraseIfExist, target);
}

// ---- Routines ----

std::string AppGetParamStr(int32_t index)
{
    return ParamStr(index);
}

int32_t AppGetParamCount()
{
    return ParamCount();
}

// Waits while the program stays responsive: messages are processed during the wait, so event
// handlers can run, and even call Delay again, before this returns.
void Delay(int32_t milliseconds)
{
    if (milliseconds <= 0)
        return;
    TMainLoop& loop = MainLoop();
    // One tick more: the clock counts whole milliseconds, and the first of them has partly gone already.
    const uint64_t deadline = loop.TickCount() + static_cast<uint64_t>(milliseconds) + 1;
    while (!loop.Terminated()) {
        loop.ProcessMessages();
        // Checked again after the messages, since one of them may have ended the program or taken
        // longer than the delay.
        if (loop.Terminated() || loop.TickCount() >= deadline)
            break;
        // Sleeps until the delay is over or the loop's own next deadline is due, whichever comes
        // first, so timers are not held up.
        loop.Driver().Wait(std::min(deadline, loop.NextDeadline()));
    }
}

// The folders are tried in list order and the first hit wins; an empty result means the file was
// found in none of them.
std::string FindFileInPaths(const std::string& fileName, const std::string& paths)
{
    TStringList folders;
    StringToPaths(paths, &folders);
    for (int i = 0; i < folders.Count(); ++i) {
        const std::string candidate = folders[i] + "/" + fileName;
        if (FileExists(candidate))
            return candidate;
    }
    return std::string();
}

std::string PathsToString(TStrings* paths)
{
    std::string result;
    if (paths == nullptr)
        return result;
    for (int i = 0; i < paths->Count(); ++i) {
        const std::string entry = (*paths)[i];
        // Empty entries are left out, as StringToPaths does when reading, so no double ";" arises.
        if (entry.empty())
            continue;
        if (!result.empty())
            result += ';';
        result += entry;
    }
    return result;
}

void StringToPaths(const std::string& pathsString, TStrings* paths)
{
    if (paths == nullptr)
        return;
    // BeginUpdate and EndUpdate must stay balanced, which is why the catch below calls EndUpdate
    // before passing the exception on.
    paths->BeginUpdate();
    try {
        paths->Clear();
        size_t start = 0;
        while (start <= pathsString.size()) {
            size_t end = pathsString.find(';', start);
            if (end == std::string::npos)
                end = pathsString.size();
            // Empty pieces are skipped: "a;;b;" gives just "a" and "b".
            if (end > start)
                paths->Add(pathsString.substr(start, end - start));
            // After the last piece end equals the size, so start becomes size + 1 and the loop
            // ends.
            start = end + 1;
        }
    } catch (...) {
        paths->EndUpdate();
        throw;
    }
    paths->EndUpdate();
}

// Replaces each occurrence of oldText regardless of case and keeps the rest as written:
// "/Old/x/old/y" with "old" and "new" gives "/new/x/new/y".
std::string ReplaseTextToPath(const std::string& path, const std::string& oldText, const std::string& newText)
{
    // An empty search text would be found at every position without start ever moving on.
    if (oldText.empty())
        return path;
    // Positions found in the upper-case copy are used on the original, so UpperCase must keep the
    // length of the text.
    const std::string upperPath = UpperCase(path);
    const std::string upperOld = UpperCase(oldText);
    std::string result;
    size_t start = 0;
    for (size_t found = upperPath.find(upperOld); found != std::string::npos; found = upperPath.find(upperOld, start)) {
        // New text goes only into result and is not searched again, so newText may contain
        // oldText.
        result += path.substr(start, found - start) + newText;
        start = found + oldText.size();
    }
    return result + path.substr(start);
}

// Makes inPath relative to the folder of checkPath, in the form UnFixFilePath reads. The path
// comes back unchanged when one of the two is absolute and the other is not, or when they share no
// leading segment.
std::string FixFilePath(const std::string& inPath, const std::string& checkPath)
{
    if (inPath.empty())
        return std::string();
    const std::string in = Slashed(inPath);
    const std::string check = Slashed(checkPath);
    if (check.empty() || Drive(in) != Drive(check))
        return inPath;
    // The file names are cut off; only folders are compared, segment by segment and ignoring case.
    const std::vector<std::string> a = SplitPathSegments(ExtractFilePath(in));
    const std::vector<std::string> b = SplitPathSegments(ExtractFilePath(check));
    size_t i = 0;
    while (i < a.size() && i < b.size() && SameText(a[i], b[i]))
        ++i;
    if (i == 0)
        return inPath;
    std::string result;
    // The number of "../" is one more than the folders left in checkPath, and UnFixFilePath counts
    // the same way, so change both together. For "/a/b/c.txt" against "/a/d/e/x" two segments are
    // shared and two are left, giving "../../../b/c.txt".
    if (b.size() > i)
        for (size_t n = 0; n < b.size() - i + 1; ++n)
            result += "../";
    for (size_t n = i; n < a.size(); ++n)
        result += a[n];
    return result + ExtractFileName(in);
}

// Reverses FixFilePath: turns its result back into a full path with the help of the same
// checkPath. An absolute inPath is returned as it is.
std::string UnFixFilePath(const std::string& inPath, const std::string& checkPath)
{
    if (inPath.empty())
        return std::string();
    const std::string in = Slashed(inPath);
    const std::string check = Slashed(checkPath);
    if (check.empty() || !Drive(in).empty())
        return inPath;
    const std::vector<std::string> a = SplitPathSegments(ExtractFilePath(in));
    const std::vector<std::string> b = SplitPathSegments(ExtractFilePath(check));
    size_t i = 0;
    while (i < a.size() && a[i] == "../")
        ++i;
    // Without "../" the text is put directly behind checkPath, which therefore has to end in "/"
    // here: "/a/d/" and "u.pas" give "/a/d/u.pas".
    if (i == 0)
        return check + in;
    // With "../../../b/c.txt" and "/a/d/e/x" there are three climbs and four segments, so 4 - 3 +
    // 1 = 2 segments stay: "/a/", then "b/" and the file name.
    std::string result;
    // Climbing as many folders as checkPath has segments lands on its first one (the root): FixFilePath writes
    // that when the two paths share only the root.
    if (b.size() >= i)
        for (size_t n = 0; n < b.size() - i + 1; ++n)
            result += b[n];
    for (size_t n = i; n < a.size(); ++n)
        result += a[n];
    return result + ExtractFileName(in);
}

void FindFilesToDir(TStrings* strings, const std::string& path, bool withExt, bool withPath)
{
    if (strings == nullptr)
        return;
    const std::string folder = ExtractFilePath(path);
    const std::string mask = ExtractFileName(path);
    strings->BeginUpdate();
    try {
        strings->Clear();
        // A mask without a folder searches the current one, but the names are then listed without
        // a leading "./".
        for (const TEntry& entry : EntriesOf(folder.empty() ? "." : folder)) {
            if (!MatchesMask(entry.Name, mask))
                continue;
            const size_t dot = entry.Name.find('.');
            // Names without a dot and names that begin with one, the hidden files, are left out
            // even when the mask matches them.
            if (dot == std::string::npos || dot == 0)
                continue;
            const std::string name = withExt ? entry.Name : ChangeFileExt(entry.Name, "");
            strings->Add(withPath ? folder + name : name);
        }
    } catch (...) {
        strings->EndUpdate();
        throw;
    }
    strings->EndUpdate();
}

// ---- Clipboard ----

namespace {

// Streams are moved in pieces of at most this many bytes.
inline constexpr int64_t ClipboardPiece = 32768;

[[noreturn]] void NoMemory()
{
    throw EBinClipboardError("Error! No memory?");
}

[[noreturn]] void InvalidClipboardData()
{
    throw EBinClipboardError("Invalid data in Clipboard!");
}

// Hands the block to the clipboard, emptied first.
void PutBlock(uint32_t format, HGLOBAL block)
{
    // Clear and SetAsHandle run inside one Open and Close pair, and the catch makes sure an
    // exception does not leave the clipboard open.
    TClipboard* clipboard = Clipboard();
    clipboard->Open();
    try {
        clipboard->Clear();
        clipboard->SetAsHandle(format, block);
    } catch (...) {
        clipboard->Close();
        throw;
    }
    clipboard->Close();
}

} // namespace

// Puts the whole stream on the clipboard followed by one 0 byte: 10 bytes of data make a block of
// 11.
void ClipBoard_CopyStream(TStream& stream, int32_t format)
{
    const int64_t size = stream.Size();
    // GHND asks for memory filled with zeros, so the closing 0 byte needs no write of its own.
    HGLOBAL block = GlobalAlloc(GHND, static_cast<uint64_t>(size) + 1);
    if (block == 0)
        NoMemory();
    try {
        uint8_t* bytes = GlobalLock(block);
        stream.SetPosition(0);
        for (int64_t done = 0; done < size;) {
            const int64_t piece = std::min(ClipboardPiece, size - done);
            stream.ReadBuffer(bytes + done, piece);
            done += piece;
        }
        GlobalUnlock(block);
    } catch (...) {
        // Until the clipboard has been given the block it belongs to this function, so a failed
        // read must free it.
        GlobalFree(block);
        throw;
    }
    PutBlock(static_cast<uint32_t>(format), block);
}

// Writes the block into the stream from position 0, without the closing byte, and leaves the
// position behind the last byte written.
void ClipBoard_PasteStream(TStream& stream, int32_t format)
{
    HGLOBAL block = Clipboard()->GetAsHandle(static_cast<uint32_t>(format));
    const uint64_t size = GlobalSize(block);
    // The last byte is the terminating 0 that ClipBoard_CopyStream adds; an empty block holds nothing.
    if (size <= 1)
        return;
    const uint8_t* bytes = GlobalLock(block);
    stream.SetPosition(0);
    const int64_t count = static_cast<int64_t>(size - 1);
    for (int64_t done = 0; done < count;) {
        const int64_t piece = std::min(ClipboardPiece, count - done);
        stream.WriteBuffer(bytes + done, piece);
        done += piece;
    }
    GlobalUnlock(block);
}

void ClipBoard_CopyComponent(TComponent* component)
{
    if (component != nullptr)
        Clipboard()->SetComponent(component);
}

// The component is created without owner or parent, so the caller has to place it and see to its
// release. Null means that the clipboard holds no component.
TComponent* ClipBoard_PasteComponent()
{
    if (!ClipBoard_HasComponent())
        return nullptr;
    return Clipboard()->GetComponent(nullptr, nullptr);
}

bool ClipBoard_HasComponent()
{
    return Clipboard()->HasFormat(CF_COMPONENT);
}

void ClipBoard_CopyText(const std::string& text)
{
    Clipboard()->SetAsText(text);
}

void ClipBoard_PasteText(std::string& text)
{
    // Without text on the clipboard the variable is emptied and does not keep its old value.
    text = ClipBoard_HasText() ? Clipboard()->AsText() : std::string();
}

bool ClipBoard_HasText()
{
    return Clipboard()->HasFormat(CF_TEXT) || Clipboard()->HasFormat(CF_UNICODETEXT);
}

bool ClipBoard_HasFormat(const std::string& formatName)
{
    // Registering a name a second time gives the same format number, so asking by name here has no
    // side effect on a format in use.
    return Clipboard()->HasFormat(RegisterClipboardFormat(formatName));
}

// Stores the stream as a four-byte length followed by the data. The length is needed because a
// global block may be larger than requested, so its size alone does not tell where the data ends.
void ClipBoard_Copy(const std::string& formatName, TStream& stream)
{
    const int64_t size = stream.Size();
    // ClipBoard_Paste reads the length as a signed 32-bit number, so a larger size could not be
    // read back.
    if (size > INT32_MAX)
        NoMemory();
    HGLOBAL block = GlobalAlloc(GHND, static_cast<uint64_t>(size) + 4);
    if (block == 0)
        NoMemory();
    try {
        uint8_t* bytes = GlobalLock(block);
        const uint32_t count = static_cast<uint32_t>(size);
        // Lowest byte first whatever the processor: a size of 300 is stored as 2C 01 00 00.
        for (int k = 0; k < 4; ++k)
            bytes[k] = static_cast<uint8_t>(count >> (8 * k));
        stream.SetPosition(0);
        if (size > 0)
            stream.ReadBuffer(bytes + 4, size);
        GlobalUnlock(block);
    } catch (...) {
        GlobalFree(block);
        throw;
    }
    TClipboard* clipboard = Clipboard();
    clipboard->Open();
    try {
        clipboard->SetAsHandle(RegisterClipboardFormat(formatName), block);
    } catch (...) {
        clipboard->Close();
        throw;
    }
    clipboard->Close();
}

// Reads what ClipBoard_Copy wrote. False means only that the format is not on the clipboard; a
// block that cannot be obtained or does not fit the layout raises EBinClipboardError.
bool ClipBoard_Paste(const std::string& formatName, TStream& stream)
{
    const uint32_t format = RegisterClipboardFormat(formatName);
    TClipboard* clipboard = Clipboard();
    if (!clipboard->HasFormat(format))
        return false;
    HGLOBAL block = clipboard->GetAsHandle(format);
    if (block == 0)
        NoMemory();
    const uint64_t size = GlobalSize(block);
    if (size < 4)
        InvalidClipboardData();
    const uint8_t* bytes = GlobalLock(block);
    uint32_t raw = 0;
    for (int k = 0; k < 4; ++k)
        raw |= uint32_t(bytes[k]) << (8 * k);
    const int32_t count = static_cast<int32_t>(raw);
    // The length comes from the clipboard and is checked against the real block before it is used.
    // A larger block is accepted, a shorter one is not.
    if (count < 0 || size < static_cast<uint64_t>(count) + 4) {
        GlobalUnlock(block);
        InvalidClipboardData();
    }
    // Sets the exact size first, so nothing of a longer earlier content remains behind the data.
    stream.SetSize(count);
    stream.SetPosition(0);
    if (count > 0)
        stream.WriteBuffer(bytes + 4, count);
    // Rewound so that the caller can read from the start at once.
    stream.SetPosition(0);
    GlobalUnlock(block);
    return true;
}

// ---- Text forms ----

std::string FontToString(TFont* font)
{
    if (font == nullptr)
        return std::string();
    // The four flags are written in the order bold, italic, underline, strikeout, which
    // StringToFont repeats. A bold, underlined font "Sans" of size 8 begins with "Sans,8,1010,"
    // and the colour follows.
    const TFontStyles style = font->Style();
    auto flag = [&](TFontStyle s) { return style.Contains(s) ? '1' : '0'; };
    return font->Name() + "," + std::to_string(font->Size()) + "," + flag(fsBold) + flag(fsItalic) + flag(fsUnderline) +
           flag(fsStrikeOut) + "," + ColorToString(font->Color());
}

namespace {

// The text up to the first ",", removed from text with that ","; empty, and nothing removed, without one.
std::string TakeField(std::string& text)
{
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
        return std::string();
    std::string field = text.substr(0, comma);
    text.erase(0, comma + 1);
    return field;
}

} // namespace

// Takes the fields off the front one by one, in the order FontToString writes them, so the font
// name must not contain a comma.
void StringToFont(const std::string& str, TFont* font)
{
    if (font == nullptr)
        return;
    std::string rest = str;
    font->SetName(TakeField(rest));
    font->SetSize(StrToInt(TakeField(rest)));
    // A comma at index 4 shows that four style flags come next. Without it the style is left as it
    // is and the whole rest is read as the colour.
    if (rest.find(',') == 4) {
        TFontStyles style;
        const TFontStyle order[] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};
        for (int k = 0; k < 4; ++k)
            if (rest[k] == '1')
                style.Include(order[k]);
        font->SetStyle(style);
        // Removes the four flags and their comma, so only the colour remains.
        rest.erase(0, 5);
    }
    font->SetColor(StringToColor(rest));
}

std::string RectToString(const TRect& rect)
{
    return std::to_string(rect.Left) + "," + std::to_string(rect.Top) + "," + std::to_string(rect.Right) + "," +
           std::to_string(rect.Bottom);
}

TRect StringToRect(const std::string& str)
{
    TRect rect;
    std::string rest = str;
    // The first three numbers each end at a comma and the remainder is Bottom. With fewer commas
    // the loop stops early: "5,6" sets Left to 5 and Bottom to 6.
    for (int32_t* field : {&rect.Left, &rect.Top, &rect.Right}) {
        if (rest.find(',') == std::string::npos)
            break;
        *field = StrToInt(TakeField(rest));
    }
    rect.Bottom = StrToInt(rest);
    return rect;
}

// Writes eight hexadecimal digits behind the Pascal "$", so 255 becomes "$000000FF", which
// UniStringToColor reads back through StrToInt.
std::string UniColorToString(uint32_t color)
{
    return "$" + IntToHex(static_cast<int32_t>(color), 8);
}

uint32_t UniStringToColor(const std::string& s)
{
    int32_t color = 0;
    // Colour names are tried first; only a text that is no known name is read as a number.
    if (IdentToColor(s, color))
        return static_cast<uint32_t>(color);
    return static_cast<uint32_t>(StrToInt(s));
}

TColor ColorRGB(uint8_t r, uint8_t g, uint8_t b)
{
    // Red is in the lowest byte, the reverse of the usual web notation: ColorRGB(1, 2, 3) is
    // $00030201.
    return static_cast<TColor>(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16);
}

uint8_t ColorR(TColor color)
{
    return static_cast<uint8_t>(static_cast<uint32_t>(color) & 0xFF);
}

uint8_t ColorG(TColor color)
{
    // The shift binds tighter than &, so the green byte is moved down first and then cut out.
    return static_cast<uint8_t>(static_cast<uint32_t>(color) >> 8 & 0xFF);
}

uint8_t ColorB(TColor color)
{
    return static_cast<uint8_t>(static_cast<uint32_t>(color) >> 16 & 0xFF);
}

std::string ColorToStr(TColor color)
{
    return UniColorToString(static_cast<uint32_t>(color));
}

TColor StrToColor(const std::string& str)
{
    return static_cast<TColor>(UniStringToColor(str));
}

TColor ColorRandom()
{
    // Random(255) yields 0 to 254. Separate variables fix the order of the three draws, which C++
    // leaves open for function arguments.
    const auto r = static_cast<uint8_t>(Random(255));
    const auto g = static_cast<uint8_t>(Random(255));
    const auto b = static_cast<uint8_t>(Random(255));
    return ColorRGB(r, g, b);
}

void CommonWinFunctionsInitialization()
{
    // A second call keeps the existing object, so pointers to it stay valid.
    if (OpSystem == nullptr)
        OpSystem = new TOpSystem;
}

void CommonWinFunctionsFinalization()
{
    delete OpSystem;
    // Reset so that a later initialization creates a new object and a second finalization deletes
    // nothing.
    OpSystem = nullptr;
}

// Builds the path of the program's own folder below a user folder and ends it with "/". It does
// not create the folder.
std::string VelmaraxUserFolder(const char* variable, const char* homeFallback)
{
    std::string base;
    // Only an absolute value is accepted; a relative one would depend on the current folder, so it
    // is treated like an unset variable.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        base = value;
    } else {
        const char* home = std::getenv("HOME");
        // homeFallback is appended as it is and must start with "/": "/home/u" and "/.config" give
        // "/home/u/.config".
        base = std::string(home != nullptr ? home : "") + homeFallback;
    }
    return IncludeTrailingPathDelimiter(base) + "Velmarax/";
}

} // namespace vx
