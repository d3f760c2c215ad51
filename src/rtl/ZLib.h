// zlib streams (RFC 1950): a compressing writer, a decompressing reader and one-shot buffer routines.
#pragma once

#include "rtl/ClassesStreams.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

// Scoped, because the colour constants clNone and clDefault live in the same namespace:
// TCompressionLevel::clMax.
enum class TCompressionLevel { clNone = 0, clFastest = 1, clDefault = 6, clMax = 9 };

// Compresses what is written to it into the destination stream. Finish writes the end of the zlib stream; the
// destructor finishes too, but only Finish reports a failure to write the tail.
class TCompressionStream : public TStream {
    VX_CLASS(TCompressionStream, TStream)

    TCompressionStream(TCompressionLevel level, TStream& dest);
    ~TCompressionStream() override;
    TCompressionStream(const TCompressionStream&) = delete;
    TCompressionStream& operator=(const TCompressionStream&) = delete;

    // Raises ECompressionError: the stream is write-only.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // Only Seek(0, soCurrent) is allowed: it gives the number of bytes written so far.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
    TStream& dest_;
    bool finished_ = false;
    void Drain(int flush);
};

// Reads the decompressed content of a zlib stream that starts at the source's position. Reading ends with the end
// of the zlib stream; the source is then left right behind it, so bytes that follow are not consumed. Data that is
// not a valid zlib stream raises EDecompressionError; a source that ends early makes Read return what it has.
class TDecompressionStream : public TStream {
    VX_CLASS(TDecompressionStream, TStream)

    explicit TDecompressionStream(TStream& source);
    ~TDecompressionStream() override;
    TDecompressionStream(const TDecompressionStream&) = delete;
    TDecompressionStream& operator=(const TDecompressionStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    // Raises EDecompressionError: the stream is read-only.
    int64_t Write(const void* buffer, int64_t count) override;
    // Forward moves decompress and discard; moving back restarts from the beginning. soEnd is not allowed.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

private:
    struct State;
    std::unique_ptr<State> state_;
    TStream& source_;
    int64_t sourceStart_;
    void Restart();
    void Skip(int64_t count);
};

// One-shot forms: a whole zlib stream from a buffer, and the content of the zlib stream at the start of a buffer
// (bytes after its end are ignored; incomplete or corrupt data raises EDecompressionError). Content of more than
// maxOutBytes raises EDecompressionError too, the output never grown past that.
std::vector<uint8_t> CompressBuf(const void* inBuf, int64_t inBytes,
                                 TCompressionLevel level = TCompressionLevel::clDefault);
std::vector<uint8_t> DecompressBuf(const void* inBuf, int64_t inBytes, size_t maxOutBytes = SIZE_MAX);
// The same into a memory stream, whose content it replaces (position 0), without clearing or copying the output.
void DecompressBuf(const void* inBuf, int64_t inBytes, TMemoryStream& out, size_t maxOutBytes = SIZE_MAX);

} // namespace vx
