/*
 * Implements buffered text files over stdio streams and untyped files over raw descriptors.
 * Opening resolves the stored name to a path, opens it, turns away directories and only then
 * stores the handle together with the mode, so a failed open leaves the record closed. Reads and
 * writes check the mode first; a mode other than fmClosed implies a usable handle. Failed
 * operations throw nothing themselves but record a code in the thread's result, which InOutCheck
 * turns into an exception on demand.
 */
#include "rtl/SystemFiles.h"

#include "rtl/System.h"
#include "rtl/SysUtilsFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

// Runs on failures only: a successful operation leaves the result as it is, so an earlier code
// stays until IOResult takes it.
void Fail(int32_t code)
{
    SetInOutRes(code);
}

// A system error of 0 becomes EIO, because passing 0 on would record the failed operation as a
// success.
void FailWithErrno(int systemError)
{
    Fail(InOutErrorCodeOf(systemError != 0 ? systemError : EIO));
}

bool IsDirectoryHandle(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// ---- errors ---------------------------------------------------------------------------------------------------

EInOutError::EInOutError(int32_t errorCode) : Exception(InOutErrorMessage(errorCode)), ErrorCode(errorCode) {}

std::string InOutErrorMessage(int32_t errorCode)
{
    switch (errorCode) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 103:
        return "File not open";
    case 104:
        return "File not open for input";
    case 105:
        return "File not open for output";
    default:
        return "I/O error " + std::to_string(errorCode);
    }
}

// A missing folder in the path also gives ENOENT and so 2; ENOTDIR means that a segment used as a
// folder is something else.
int32_t InOutErrorCodeOf(int systemError)
{
    switch (systemError) {
    case ENOENT:
        return 2;
    case ENOTDIR:
        return 3;
    case EMFILE:
        return 4;
    case EACCES:
    case EPERM:
        return 5;
    case ENOSPC:
        return 101;
    default:
        return systemError;
    }
}

// IOResult clears the code as it is read, so one failure raises once and a second check right
// after it passes.
void InOutCheck()
{
    if (const int32_t code = IOResult(); code != 0)
        throw EInOutError(code);
}

std::string ResolveFileNameForOpen(const std::string& fileName)
{
    const std::string resolved = ResolveStoredFileName(fileName);
    struct stat st {};
    if (resolved.empty() || stat(resolved.c_str(), &st) == 0)
        return resolved;
    // Nothing has the full name, so only the folder is matched: with an existing folder saves,
    // Saves\new.txt becomes saves/new.txt and the file part keeps its spelling.
    const std::string folder = ExtractFilePath(resolved);
    if (folder.empty() || folder == "/")
        return resolved;
    return IncludeTrailingPathDelimiter(ResolveStoredFileName(ExcludeTrailingPathDelimiter(folder))) +
           ExtractFileName(resolved);
}

// ---- text files -----------------------------------------------------------------------------------------------

TTextRec::~TTextRec()
{
    if (handle_ != nullptr)
        std::fclose(handle_);
}

void TTextRec::Assign(const std::string& fileName)
{
    if (handle_ != nullptr)
        CloseHandle();
    name_ = fileName;
    mode_ = fmClosed;
}

// With mustExist the file is opened as r+b, which fails on a missing file where an append mode
// would create it.
void TTextRec::Open(const char* how, int32_t mode, bool mustExist)
{
    if (handle_ != nullptr)
        CloseHandle();
    const std::string path = ResolveFileNameForOpen(name_);
    if (path.empty()) {
        Fail(2);
        return;
    }
    errno = 0;
    // Never inherited by a program started meanwhile ("e": close on exec).
    const std::string openMode = std::string(mustExist ? "r+b" : how) + "e";
    std::FILE* f = std::fopen(path.c_str(), openMode.c_str());
    if (f == nullptr) {
        FailWithErrno(errno);
        return;
    }
    // A directory can be opened for reading and would fail only at the first read, so it is
    // refused here.
    if (IsDirectoryHandle(fileno(f))) {
        std::fclose(f);
        FailWithErrno(EISDIR);
        return;
    }
    // r+b starts at offset 0; without the seek, appended text would overwrite the beginning.
    if (mustExist && std::fseek(f, 0, SEEK_END) != 0) {
        // fclose may change errno, so the error of the seek is kept first.
        const int err = errno;
        std::fclose(f);
        FailWithErrno(err);
        return;
    }
    handle_ = f;
    mode_ = mode;
}

void TTextRec::Reset()
{
    Open("rb", fmInput, false);
}

void TTextRec::Rewrite()
{
    Open("wb", fmOutput, false);
}

void TTextRec::Append()
{
    Open("ab", fmOutput, true);
}

// The handle is forgotten even when fclose fails, since the stream is gone either way and must not
// be closed twice. Buffered text may reach the disk only here, so the failure is reported.
void TTextRec::CloseHandle()
{
    errno = 0;
    const bool failed = std::fclose(handle_) != 0;
    handle_ = nullptr;
    mode_ = fmClosed;
    if (failed)
        FailWithErrno(errno);
}

void TTextRec::Close()
{
    if (handle_ == nullptr) {
        Fail(103);
        return;
    }
    CloseHandle();
}

void TTextRec::Flush()
{
    if (!CheckOutput())
        return;
    errno = 0;
    if (std::fflush(handle_) != 0)
        FailWithErrno(errno);
}

bool TTextRec::CheckInput()
{
    if (mode_ == fmInput)
        return true;
    Fail(mode_ == fmClosed ? 103 : 104);
    return false;
}

bool TTextRec::CheckOutput()
{
    if (mode_ == fmOutput)
        return true;
    Fail(mode_ == fmClosed ? 103 : 105);
    return false;
}

// One pushed-back character is all stdio guarantees; that is enough here because every push
// follows a getc.
int TTextRec::Peek()
{
    const int c = std::getc(handle_);
    if (c != EOF)
        std::ungetc(c, handle_);
    else if (std::ferror(handle_))
        FailWithErrno(errno);
    return c;
}

// After a CR, an LF belongs to the same line end and any other character goes back: CR LF counts
// as one line end, CR CR as two.
void TTextRec::SkipLineEnd()
{
    const int c = std::getc(handle_);
    if (c == '\r') {
        const int next = std::getc(handle_);
        if (next != '\n' && next != EOF)
            std::ungetc(next, handle_);
    } else if (c != '\n' && c != EOF) {
        std::ungetc(c, handle_);
    }
}

// In the wrong mode the answer is true besides the recorded error, so a loop that reads until Eof
// ends.
bool TTextRec::Eof()
{
    return !CheckInput() || Peek() == EOF;
}

bool TTextRec::Eoln()
{
    if (!CheckInput())
        return true;
    const int c = Peek();
    return c == EOF || c == '\r' || c == '\n';
}

bool TTextRec::SeekEof()
{
    if (!CheckInput())
        return true;
    for (;;) {
        const int c = Peek();
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return c == EOF;
        std::getc(handle_);
    }
}

bool TTextRec::SeekEoln()
{
    if (!CheckInput())
        return true;
    for (;;) {
        const int c = Peek();
        if (c != ' ' && c != '\t')
            return c == EOF || c == '\r' || c == '\n';
        std::getc(handle_);
    }
}

// From ab CR LF cd, Read gives ab, ReadLn takes the CR LF and the next Read gives cd. A second
// Read without ReadLn gives empty text.
std::string TTextRec::Read()
{
    std::string text;
    if (!CheckInput())
        return text;
    for (;;) {
        const int c = std::getc(handle_);
        if (c == EOF) {
            if (std::ferror(handle_))
                FailWithErrno(errno);
            break;
        }
        if (c == '\r' || c == '\n') {
            std::ungetc(c, handle_);
            break;
        }
        text += static_cast<char>(c);
    }
    return text;
}

void TTextRec::ReadLn()
{
    if (!CheckInput())
        return;
    for (;;) {
        const int c = std::getc(handle_);
        if (c == EOF) {
            if (std::ferror(handle_))
                FailWithErrno(errno);
            return;
        }
        if (c == '\r' || c == '\n') {
            std::ungetc(c, handle_);
            SkipLineEnd();
            return;
        }
    }
}

// Success means the text is in the buffer; a full disk may show only at Flush or Close.
void TTextRec::Write(const std::string& text)
{
    if (!CheckOutput() || text.empty())
        return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), handle_) != text.size())
        FailWithErrno(errno);
}

void TTextRec::WriteLn(const std::string& text)
{
    Write(text + "\r\n");
}

// ---- untyped files --------------------------------------------------------------------------------------------

TFileRec::~TFileRec()
{
    if (handle_ >= 0)
        ::close(handle_);
}

void TFileRec::Assign(const std::string& fileName)
{
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = -1;
    }
    name_ = fileName;
    mode_ = fmClosed;
}

// Closing a previous handle drops its errors, unlike in text files. The record size changes only
// when the open succeeds.
void TFileRec::Open(int flags, int32_t recordSize)
{
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = -1;
        mode_ = fmClosed;
    }
    const std::string path = ResolveFileNameForOpen(name_);
    if (path.empty()) {
        Fail(2);
        return;
    }
    // The permissions count only when O_CREAT makes the file, and the umask reduces them.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        FailWithErrno(errno);
        return;
    }
    if (IsDirectoryHandle(fd)) {
        ::close(fd);
        FailWithErrno(EISDIR);
        return;
    }
    handle_ = fd;
    mode_ = fmInOut;
    recSize_ = recordSize;
}

// Write access is requested too, so a file the process may only read fails with 5.
void TFileRec::Reset(int32_t recordSize)
{
    Open(O_RDWR, recordSize);
}

void TFileRec::Rewrite(int32_t recordSize)
{
    Open(O_RDWR | O_CREAT | O_TRUNC, recordSize);
}

void TFileRec::Close()
{
    if (handle_ < 0) {
        Fail(103);
        return;
    }
    const int result = ::close(handle_);
    // Cleared even when close failed: the number may soon belong to another file, which a second
    // close would hit.
    handle_ = -1;
    mode_ = fmClosed;
    if (result != 0)
        FailWithErrno(errno);
}

} // namespace vx
