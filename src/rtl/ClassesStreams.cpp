#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vx {

namespace {

constexpr int64_t CopyBlockSize = 0xF000;

std::string OsErrorText(int error)
{
    return std::system_category().message(error);
}

// Grows or shrinks a memory buffer, turning allocation failure into the library's own error. What it adds is
// cleared unless the caller overwrites it at once.
template <typename Buffer> void ResizeBuffer(Buffer& buffer, int64_t newSize, bool clearAdded = true)
{
    if (newSize < 0)
        throw EStreamError("Stream size out of range (" + std::to_string(newSize) + ")");
    try {
        if (clearAdded)
            buffer.resize(static_cast<size_t>(newSize), typename Buffer::value_type{});
        else
            buffer.resize(static_cast<size_t>(newSize));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
}

// Offsets come from callers and stored files: a sum beyond the 64-bit range wraps, as the platform's arithmetic
// does, instead of being undefined. A negative position then reads and writes nothing.
int64_t SeekTarget(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size)
{
    const auto wrapped = [](int64_t a, int64_t b) {
        return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    };
    switch (origin) {
    case soBeginning:
        return offset;
    case soCurrent:
        return wrapped(position, offset);
    case soEnd:
        return wrapped(size, offset);
    }
    return position;
}

// Read and Write of the memory-backed streams: bytes between position and end, nothing at a negative position.
template <typename Buffer> int64_t ReadFromBuffer(const Buffer& data, int64_t& position, void* buffer, int64_t count)
{
    int64_t size = static_cast<int64_t>(data.size());
    if (position < 0 || count <= 0 || position >= size)
        return 0;
    int64_t n = std::min(count, size - position);
    std::memcpy(buffer, data.data() + position, static_cast<size_t>(n));
    position += n;
    return n;
}

template <typename Buffer> int64_t WriteToBuffer(Buffer& data, int64_t& position, const void* buffer, int64_t count)
{
    if (position < 0 || count <= 0)
        return 0;
    if (count > INT64_MAX - position)
        throw EOutOfMemory();
    int64_t end = position + count;
    const auto size = static_cast<int64_t>(data.size());
    if (end > size) {
        ResizeBuffer(data, end, false);
        // A write beyond the end leaves zeros in the gap.
        if (position > size)
            std::memset(data.data() + size, 0, static_cast<size_t>(position - size));
    }
    std::memcpy(data.data() + position, buffer, static_cast<size_t>(count));
    position = end;
    return count;
}

} // namespace

// ---- TStream

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError();
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    if (count <= 0)
        return 0;
    std::vector<uint8_t> block(static_cast<size_t>(std::min(count, CopyBlockSize)));
    for (int64_t left = count; left > 0;) {
        int64_t n = std::min(left, CopyBlockSize);
        source.ReadBuffer(block.data(), n);
        WriteBuffer(block.data(), n);
        left -= n;
    }
    return count;
}

int64_t TStream::Size()
{
    int64_t position = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::SetSize(int64_t) {}

// ---- THandleStream

int64_t THandleStream::Read(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::read(handle_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::write(handle_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int whence = origin == soCurrent ? SEEK_CUR : origin == soEnd ? SEEK_END : SEEK_SET;
    off_t result = ::lseek(handle_, static_cast<off_t>(offset), whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

void THandleStream::SetSize(int64_t newSize)
{
    if (newSize < 0 || ::ftruncate(handle_, static_cast<off_t>(newSize)) != 0)
        throw EStreamError("Cannot set stream size: " + OsErrorText(newSize < 0 ? EINVAL : errno));
    if (Position() > newSize)
        SetPosition(newSize);
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : THandleStream(-1), fileName_(fileName)
{
    if (mode == fmCreate) {
        handle_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (handle_ < 0) {
            const int error = errno;
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + OsErrorText(error));
        }
        return;
    }
    int access = O_RDONLY;
    switch (mode & 0x3) {
    case fmOpenWrite:
        access = O_WRONLY;
        break;
    case fmOpenReadWrite:
        access = O_RDWR;
        break;
    default:
        break;
    }
    handle_ = ::open(fileName.c_str(), access | O_CLOEXEC);
    int error = handle_ < 0 ? errno : 0;
    // A directory opens for reading here but is not a file to stream.
    struct stat info {};
    if (handle_ >= 0 && ::fstat(handle_, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(handle_);
        handle_ = -1;
        error = EISDIR;
    }
    if (handle_ < 0)
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + OsErrorText(error));
}

TFileStream::~TFileStream()
{
    if (handle_ >= 0 && ::close(handle_) != 0) {
        const int error = errno;
        std::fprintf(stderr, "Closing file \"%s\" failed: %s\n", fileName_.c_str(), OsErrorText(error).c_str());
    }
}

void TFileStream::Close()
{
    if (handle_ < 0)
        return;
    // The descriptor is released whatever close reports, so it must not be closed a second time.
    const int handle = std::exchange(handle_, -1);
    if (::close(handle) != 0) {
        const int error = errno;
        throw EWriteError("Cannot close file \"" + fileName_ + "\". " + OsErrorText(error));
    }
}

// ---- SaveFileSafely

namespace {

// The temporary file of a save. It carries the target's name, so that a writer asking the stream for its file
// sees the file it saves, and a failing write raises with that name and the system's reason instead of leaving
// the writer to report a short write.
class TSaveFileStream final : public TFileStream {
public:
    TSaveFileStream(int handle, const std::string& target) : TFileStream(handle, target) {}

    int64_t Write(const void* buffer, int64_t count) override
    {
        errno = 0;
        const int64_t done = TFileStream::Write(buffer, count);
        if (done < count && errno != 0) {
            const int error = errno;
            throw EWriteError("Cannot write file \"" + FileName() + "\". " + OsErrorText(error));
        }
        return done;
    }
};

// The file a save replaces: a symbolic link is followed, so that the link keeps pointing at the saved file.
std::string SaveTarget(const std::string& fileName)
{
    struct stat info {};
    if (::lstat(fileName.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return fileName;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(fileName.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : fileName;
}

// Creates a hidden file of a new name beside target, open for reading and writing as fmCreate opens a file, with
// the permissions a new file gets. Returns its handle, or -1 with errno set.
int CreateTemporaryBeside(const std::string& target, std::string& tempName)
{
    // Long names are cut so that the additions keep within the system's limit for one name.
    constexpr size_t MaxNamePart = 200;
    const std::string folder = ExtractFilePath(target);
    const std::string name = ExtractFileName(target).substr(0, MaxNamePart);
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0;; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", static_cast<unsigned long long>(random() >> 16));
        tempName = folder + "." + name + suffix;
        const int handle = ::open(tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle >= 0 || errno != EEXIST || attempt == 100)
            return handle;
    }
}

// Makes the rename that put target in place durable. A folder that cannot be opened for reading cannot be
// flushed, and file systems without the notion (EINVAL) need nothing.
void SyncFolderOf(const std::string& target)
{
    const std::string folder = ExtractFilePath(target);
    const int handle = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return;
    const int result = ::fsync(handle);
    const int error = errno;
    ::close(handle);
    if (result != 0 && error != EINVAL)
        throw EWriteError("Cannot flush the folder of file \"" + target + "\". " + OsErrorText(error));
}

// Gives the finished file from its name to to, unless to is taken; 0 or the error. Where the file system has no
// rename that refuses to replace, a second link is made and the first removed; where it has no links either, the
// name is looked at just before a plain rename.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// permissions < 0: those of the file replaced, or a new file's.
void SaveFileSafelyWith(const std::string& fileName, const std::function<void(TStream& stream)>& writer,
                        int permissions)
{
    const std::string target = SaveTarget(fileName);
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISDIR(old.st_mode) && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + OsErrorText(error));
    }
    std::string tempName;
    const int handle = CreateTemporaryBeside(target, tempName);
    if (handle < 0) {
        const int error = errno;
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + OsErrorText(error));
    }
    TSaveFileStream stream(handle, fileName);
    try {
        if (permissions < 0 && replacing && !S_ISDIR(old.st_mode))
            permissions = static_cast<int>(old.st_mode & 07777);
        if (permissions >= 0 && ::fchmod(stream.Handle(), static_cast<mode_t>(permissions)) != 0) {
            const int error = errno;
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + OsErrorText(error));
        }
        writer(stream);
        if (::fsync(stream.Handle()) != 0) {
            const int error = errno;
            throw EWriteError("Cannot write file \"" + fileName + "\". " + OsErrorText(error));
        }
        stream.Close();
        if (::rename(tempName.c_str(), target.c_str()) != 0) {
            const int error = errno;
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + OsErrorText(error));
        }
    } catch (...) {
        ::unlink(tempName.c_str());
        throw;
    }
    SyncFolderOf(target);
}

} // namespace

void SaveFileSafely(const std::string& fileName, const std::function<void(TStream& stream)>& writer)
{
    SaveFileSafelyWith(fileName, writer, -1);
}

void SaveFileSafely(const std::string& fileName, const std::function<void(TStream& stream)>& writer,
                    uint32_t permissions)
{
    SaveFileSafelyWith(fileName, writer, static_cast<int>(permissions & 07777));
}

void SaveNewFileSafely(const std::string& fileName, const std::function<void(TStream& stream)>& writer,
                       uint32_t permissions)
{
    const auto refuse = [&](int error) {
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + OsErrorText(error));
    };
    struct stat existing {};
    if (::lstat(fileName.c_str(), &existing) == 0)
        refuse(EEXIST);
    std::string tempName;
    const int handle = CreateTemporaryBeside(fileName, tempName);
    if (handle < 0)
        refuse(errno);
    TSaveFileStream stream(handle, fileName);
    struct stat made {};
    try {
        if (::fstat(stream.Handle(), &made) != 0 ||
            ::fchmod(stream.Handle(), static_cast<mode_t>(permissions & 07777)) != 0)
            refuse(errno);
        writer(stream);
        if (::fsync(stream.Handle()) != 0) {
            const int error = errno;
            throw EWriteError("Cannot write file \"" + fileName + "\". " + OsErrorText(error));
        }
        stream.Close();
        if (const int error = RenameNoReplace(tempName, fileName))
            refuse(error);
    } catch (...) {
        ::unlink(tempName.c_str());
        throw;
    }
    try {
        SyncFolderOf(fileName);
    } catch (...) {
        // Only the file this save made: another may have taken the name since.
        struct stat now {};
        if (::lstat(fileName.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
            ::unlink(fileName.c_str());
        throw;
    }
}

std::string CreateSaveTemporary(const std::string& fileName)
{
    const std::string target = SaveTarget(fileName);
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0 && !S_ISDIR(old.st_mode);
    std::string tempName;
    const int handle = CreateTemporaryBeside(target, tempName);
    if (handle < 0) {
        const int error = errno;
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + OsErrorText(error));
    }
    const bool keptMode = !replacing || ::fchmod(handle, old.st_mode & 07777) == 0;
    const int error = errno;
    ::close(handle);
    if (!keptMode) {
        ::unlink(tempName.c_str());
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + OsErrorText(error));
    }
    return tempName;
}

void ReplaceWithSaveTemporary(const std::string& tempName, const std::string& fileName)
{
    const std::string target = SaveTarget(fileName);
    try {
        const int handle = ::open(tempName.c_str(), O_RDONLY | O_CLOEXEC);
        const bool flushed = handle >= 0 && ::fsync(handle) == 0;
        const int error = errno;
        if (handle >= 0)
            ::close(handle);
        if (!flushed)
            throw EWriteError("Cannot write file \"" + fileName + "\". " + OsErrorText(error));
        if (::rename(tempName.c_str(), target.c_str()) != 0) {
            const int renameError = errno;
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + OsErrorText(renameError));
        }
    } catch (...) {
        ::unlink(tempName.c_str());
        throw;
    }
    SyncFolderOf(target);
}

// ---- TMemoryStream

// ---- TByteBuffer

TByteBuffer::~TByteBuffer()
{
    std::free(data_);
}

void TByteBuffer::Reallocate(size_t n)
{
    if (n == 0) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        return;
    }
    void* grown = std::realloc(data_, n);
    if (grown == nullptr)
        throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = n;
}

void TByteBuffer::reserve(size_t n)
{
    if (n > capacity_)
        Reallocate(n);
}

void TByteBuffer::resize(size_t n)
{
    if (n > capacity_)
        Reallocate(std::max(n, capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2));
    size_ = n;
}

void TByteBuffer::resize(size_t n, uint8_t fill)
{
    const size_t old = size_;
    resize(n);
    if (n > old)
        std::memset(data_ + old, fill, n - old);
}

void TByteBuffer::assign(const uint8_t* first, const uint8_t* last)
{
    const auto n = static_cast<size_t>(last - first);
    size_ = 0;
    reserve(n);
    if (n > 0)
        std::memcpy(data_, first, n);
    size_ = n;
}

void TByteBuffer::shrink_to_fit()
{
    if (capacity_ > size_)
        Reallocate(size_);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    return ReadFromBuffer(data_, position_, buffer, count);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    return WriteToBuffer(data_, position_, buffer, count);
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    position_ = SeekTarget(offset, origin, position_, Size());
    return position_;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    ResizeBuffer(data_, newSize);
    if (position_ > newSize)
        position_ = newSize;
}

void TMemoryStream::Clear()
{
    data_.clear();
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream)
{
    // A stream over a file or memory knows its size and is read at once; any other grows the content
    // geometrically as it comes, so that no reported size sizes the allocation alone.
    stream.SetPosition(0);
    const bool sized = dynamic_cast<THandleStream*>(&stream) != nullptr ||
                       dynamic_cast<TMemoryStream*>(&stream) != nullptr ||
                       dynamic_cast<TStringStream*>(&stream) != nullptr;
    TByteBuffer content;
    size_t filled = 0;
    size_t want = sized ? static_cast<size_t>(std::max<int64_t>(stream.Size(), 0)) : 0;
    for (;;) {
        if (filled == content.size()) {
            // A sized stream read to its size most likely ends there: one byte tells, without doubling the block.
            if (want > 0 && filled == want) {
                uint8_t probe = 0;
                if (stream.Read(&probe, 1) <= 0)
                    break;
                ResizeBuffer(content, static_cast<int64_t>(filled * 2 + 1), false);
                content.data()[filled++] = probe;
                want = 0;
                continue;
            }
            ResizeBuffer(content, static_cast<int64_t>(std::max({want, filled * 2, size_t{CopyBlockSize}})), false);
        }
        const int64_t n = stream.Read(content.data() + filled, static_cast<int64_t>(content.size() - filled));
        if (n <= 0)
            break;
        filled += static_cast<size_t>(n);
    }
    content.resize(filled);
    content.shrink_to_fit();
    data_ = std::move(content);
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

TByteBuffer TMemoryStream::ReleaseBytes()
{
    TByteBuffer bytes = std::move(data_);
    position_ = 0;
    return bytes;
}

void TMemoryStream::AdoptBytes(TByteBuffer&& bytes)
{
    data_ = std::move(bytes);
    position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& stream)
{
    stream.WriteBuffer(data_.data(), Size());
}

void TMemoryStream::SaveToFile(const std::string& fileName)
{
    SaveFileSafely(fileName, [this](TStream& file) { SaveToStream(file); });
}

// ---- TStringStream

int64_t TStringStream::Read(void* buffer, int64_t count)
{
    return ReadFromBuffer(data_, position_, buffer, count);
}

int64_t TStringStream::Write(const void* buffer, int64_t count)
{
    return WriteToBuffer(data_, position_, buffer, count);
}

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin)
{
    position_ = SeekTarget(offset, origin, position_, Size());
    return position_;
}

void TStringStream::SetSize(int64_t newSize)
{
    ResizeBuffer(data_, newSize);
    if (position_ > newSize)
        position_ = newSize;
}

std::string TStringStream::ReadString(int64_t count)
{
    int64_t size = Size();
    if (count <= 0 || position_ < 0 || position_ >= size)
        return {};
    int64_t n = std::min(count, size - position_);
    std::string result = data_.substr(static_cast<size_t>(position_), static_cast<size_t>(n));
    position_ += n;
    return result;
}

} // namespace vx
