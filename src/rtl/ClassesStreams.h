// Streams: TStream, THandleStream, TFileStream, TMemoryStream, TStringStream.
#pragma once

#include "rtl/SystemObject.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx {

// Bytes in one block that grows geometrically without clearing what it adds (callers write it at once) and that
// moves by reallocation, which for large blocks remaps pages instead of copying them. resize(n, fill) clears.
class TByteBuffer {
public:
    using value_type = uint8_t;

    TByteBuffer() = default;
    TByteBuffer(const uint8_t* first, const uint8_t* last) { assign(first, last); }
    TByteBuffer(TByteBuffer&& other) noexcept { swap(other); }
    TByteBuffer& operator=(TByteBuffer&& other) noexcept
    {
        TByteBuffer(std::move(other)).swap(*this);
        return *this;
    }
    TByteBuffer(const TByteBuffer&) = delete;
    TByteBuffer& operator=(const TByteBuffer&) = delete;
    ~TByteBuffer();

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }

    // Raises std::bad_alloc when the memory is not there.
    void resize(size_t n);
    void resize(size_t n, uint8_t fill);
    void reserve(size_t n);
    void assign(const uint8_t* first, const uint8_t* last);
    void clear() { size_ = 0; }
    void shrink_to_fit();
    void swap(TByteBuffer& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    void Reallocate(size_t n);
};

// Where a Seek offset counts from.
enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };
constexpr TSeekOrigin soFromBeginning = soBeginning;
constexpr TSeekOrigin soFromCurrent = soCurrent;
constexpr TSeekOrigin soFromEnd = soEnd;

// File open modes: the access in the low bits, share bits (accepted, without effect here) above them.
constexpr uint16_t fmCreate = 0xFFFF;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// A sequence of bytes with a position. Read and Write may transfer fewer bytes than asked; ReadBuffer and
// WriteBuffer raise EReadError/EWriteError when they do.
class TStream : public TObject {
    VX_CLASS(TStream, TObject)

    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position and returns the new one.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's position; a count of 0 copies the whole source from its start.
    int64_t CopyFrom(TStream& source, int64_t count);

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t position) { Seek(position, soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t newSize);
};

// A stream over an operating-system file descriptor that it does not own.
class THandleStream : public TStream {
    VX_CLASS(THandleStream, TStream)

    explicit THandleStream(int handle) : handle_(handle) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    int Handle() const { return handle_; }

protected:
    int handle_;
};

// A stream over a named file, opened (or created and truncated with fmCreate) by the constructor. Raises
// EFCreateError or EFOpenError with the operating system's reason.
class TFileStream : public THandleStream {
    VX_CLASS(TFileStream, THandleStream)

    TFileStream(const std::string& fileName, uint16_t mode);
    // Closes the file if Close has not; a failing close is reported on stderr, since a destructor cannot raise.
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    const std::string& FileName() const { return fileName_; }
    // Closes the file now, raising EWriteError with the system's reason when the close fails (data the system
    // still held for the file may then be lost). The stream reads and writes nothing afterwards.
    void Close();

protected:
    // Takes over a file the caller has opened already.
    TFileStream(int handle, std::string fileName) : THandleStream(handle), fileName_(std::move(fileName)) {}

private:
    std::string fileName_;
};

// Saves a whole file so that it is either replaced completely or left as it was: writer writes the content into
// a new temporary file beside fileName (through a TFileStream whose FileName is fileName), which is flushed to the
// disk and renamed over fileName; then the folder is flushed too. A symbolic link is followed, so the link stays and
// the file it points at is replaced. The new file keeps the permission bits of the file it replaces, or gets those of
// any newly created file. An existing file that may not be written is refused as an open for writing would refuse it.
// On any failure before the rename the temporary file is removed, fileName is untouched and the error is raised:
// the writer's own exception when it raised, else EFCreateError or EWriteError naming fileName with the system's
// reason. A failure to flush the folder after the rename raises EWriteError, the new content being in place.
void SaveFileSafely(const std::string& fileName, const std::function<void(TStream& stream)>& writer);
// The same save giving the new file the permission bits permissions (& 07777) whatever the file it replaces had.
void SaveFileSafely(const std::string& fileName, const std::function<void(TStream& stream)>& writer,
                    uint32_t permissions);

// The same save for a file that must not exist yet (a copy or a move that never replaces): the finished temporary
// file takes the name only while nothing has it, so a file made under that name meanwhile stays as it is (the save
// then raises EFCreateError with the system's reason, File exists). A symbolic link of that name counts as a file
// and is not followed. The permission bits are permissions (& 07777). Here a failure to flush the folder also takes
// the new file away again before EWriteError is raised: there was nothing before it, so the save either leaves a
// complete file whose name is on the disk or nothing at all.
void SaveNewFileSafely(const std::string& fileName, const std::function<void(TStream& stream)>& writer,
                       uint32_t permissions);

// The same save for a writer that opens the file by its name and writes it over a longer time (a recorder):
// CreateSaveTemporary makes the empty temporary file beside fileName, with the permission bits of the file it will
// replace, and returns its name (EFCreateError naming fileName when it cannot). Once the writer has closed it,
// ReplaceWithSaveTemporary flushes it and renames it over fileName, then flushes the folder; on a failure before the
// rename the temporary file is removed and fileName is untouched. To abandon the save, delete the temporary file.
std::string CreateSaveTemporary(const std::string& fileName);
void ReplaceWithSaveTemporary(const std::string& tempName, const std::string& fileName);

// A stream held in memory. Seeking past the end is allowed; a write there zero-fills the gap.
class TMemoryStream : public TStream {
    VX_CLASS(TMemoryStream, TStream)

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t newSize) override;

    // The bytes; the pointer is valid until the size changes.
    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }
    void Clear();

    // Replaces the content with the whole of stream (from its start) or of a file; the position becomes 0.
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);
    // Writes the whole content, whatever the position.
    void SaveToStream(TStream& stream);
    void SaveToFile(const std::string& fileName);

    // Hands the content over without copying it and leaves the stream empty.
    TByteBuffer ReleaseBytes();
    // Takes bytes over as the content without copying them; the position becomes 0.
    void AdoptBytes(TByteBuffer&& bytes);

private:
    TByteBuffer data_;
    int64_t position_ = 0;
};

// A stream over a byte string.
class TStringStream : public TStream {
    VX_CLASS(TStringStream, TStream)

    explicit TStringStream(std::string data = {}) : data_(std::move(data)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t newSize) override;

    const std::string& DataString() const { return data_; }
    // Reads up to count bytes from the position.
    std::string ReadString(int64_t count);
    void WriteString(const std::string& text) { WriteBuffer(text.data(), static_cast<int64_t>(text.size())); }

private:
    std::string data_;
    int64_t position_ = 0;
};

} // namespace vx
