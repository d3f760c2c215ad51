/*
 * Wraps zlib as a compressing stream, a decompressing stream and one-shot buffer routines. Written
 * data goes through Drain into a fixed buffer and on to the destination; Finish writes the
 * stream's end, after which writing is refused. Reading pulls compressed pieces from the source as
 * needed, and seeking is done by decompressing forward, from the start again if the target lies
 * behind. CompressBuf runs on the compressing stream, while both DecompressBuf forms share
 * Inflate, which enforces the caller's size limit.
 */
#include "rtl/ZLib.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <zlib.h>

#include <type_traits>

namespace vx {

namespace {

constexpr size_t BufferSize = 0x10000;
// Largest piece handed to zlib in one call: its counters are unsigned int.
constexpr int64_t MaxChunk = 1 << 30;
const char* const InvalidStreamOperation = "Invalid stream operation";

// zlib leaves msg null for some errors; the general text for the code then stands in.
std::string ZlibErrorText(const z_stream& z, int code)
{
    return z.msg ? std::string(z.msg) : std::string(zError(code));
}

} // namespace

// zlib's internal state points back to its z_stream, so the structure must keep its address
// between init and end; holding State on the heap ensures that.
struct TCompressionStream::State {
    z_stream z{};
    std::vector<uint8_t> out = std::vector<uint8_t>(BufferSize);
};

// Input that inflate has not used yet stays in the in buffer between reads, with z pointing into
// it. The position counts decompressed bytes handed out, not bytes taken from the source.
struct TDecompressionStream::State {
    z_stream z{};
    std::vector<uint8_t> in = std::vector<uint8_t>(BufferSize);
    bool ended = false;
    int64_t position = 0;
};

// ---- TCompressionStream

TCompressionStream::TCompressionStream(TCompressionLevel level, TStream& dest)
    : state_(std::make_unique<State>()), dest_(dest)
{
    int code = deflateInit(&state_->z, static_cast<int>(level));
    if (code != Z_OK)
        throw ECompressionError(ZlibErrorText(state_->z, code));
}

TCompressionStream::~TCompressionStream()
{
    try {
        // May still write to dest_, so the destination has to outlive this object.
        Finish();
    } catch (...) {
        // A destructor cannot report the failure; callers who need to know call Finish first.
    }
    deflateEnd(&state_->z);
}

int64_t TCompressionStream::Read(void*, int64_t)
{
    throw ECompressionError(InvalidStreamOperation);
}

// Runs deflate until it has consumed its input (or, finishing, written the stream's end), passing every full
// output buffer on to the destination.
void TCompressionStream::Drain(int flush)
{
    z_stream& z = state_->z;
    for (;;) {
        z.next_out = state_->out.data();
        z.avail_out = static_cast<uInt>(state_->out.size());
        int code = deflate(&z, flush);
        // Z_BUF_ERROR is not a failure here: it only says that no progress was possible, as when
        // the previous round used up the input and filled the buffer exactly.
        if (code == Z_STREAM_ERROR)
            throw ECompressionError(ZlibErrorText(z, code));
        size_t produced = state_->out.size() - z.avail_out;
        dest_.WriteBuffer(state_->out.data(), static_cast<int64_t>(produced));
        // Consumed input alone is not enough to stop: if all 65,536 bytes of the buffer were
        // filled, deflate may hold more output, so another round follows. Space left over shows
        // that it had nothing more to give.
        if (flush == Z_FINISH ? code == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0))
            return;
    }
}

int64_t TCompressionStream::Write(const void* buffer, int64_t count)
{
    if (finished_)
        throw ECompressionError(InvalidStreamOperation);
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    // Three GiB go through in three pieces of 1 GiB each. A zero or negative count skips the loop
    // and returns 0.
    for (int64_t left = count; left > 0;) {
        int64_t n = std::min(left, MaxChunk);
        state_->z.next_in = const_cast<Bytef*>(p);
        state_->z.avail_in = static_cast<uInt>(n);
        Drain(Z_NO_FLUSH);
        p += n;
        left -= n;
    }
    return std::max<int64_t>(count, 0);
}

int64_t TCompressionStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // Asking for the current position is the one seek supported; it answers with the uncompressed
    // bytes taken in so far.
    if (offset == 0 && origin == soCurrent)
        return static_cast<int64_t>(state_->z.total_in);
    throw ECompressionError(InvalidStreamOperation);
}

void TCompressionStream::Finish()
{
    if (finished_)
        return;
    // Set before draining, so that if Drain throws, the destructor's call to Finish returns at
    // once instead of trying again.
    finished_ = true;
    state_->z.next_in = nullptr;
    state_->z.avail_in = 0;
    Drain(Z_FINISH);
}

// ---- TDecompressionStream

TDecompressionStream::TDecompressionStream(TStream& source)
    : state_(std::make_unique<State>()), source_(source), sourceStart_(source.Position())
{
    int code = inflateInit(&state_->z);
    if (code != Z_OK)
        throw EDecompressionError(ZlibErrorText(state_->z, code));
}

TDecompressionStream::~TDecompressionStream()
{
    inflateEnd(&state_->z);
}

// Returns fewer bytes than asked for when the compressed data end or the source has no more to
// give; a source that runs dry early is not reported as an error here.
int64_t TDecompressionStream::Read(void* buffer, int64_t count)
{
    State& s = *state_;
    z_stream& z = s.z;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count && !s.ended) {
        if (z.avail_in == 0) {
            int64_t got = source_.Read(s.in.data(), static_cast<int64_t>(s.in.size()));
            if (got <= 0)
                break;
            z.next_in = s.in.data();
            z.avail_in = static_cast<uInt>(got);
        }
        uInt room = static_cast<uInt>(std::min(count - done, MaxChunk));
        z.next_out = out + done;
        z.avail_out = room;
        // Z_BUF_ERROR is tolerated because the next turn of the loop can supply more input or stop
        // when there is none.
        int code = inflate(&z, Z_NO_FLUSH);
        done += room - z.avail_out;
        if (code == Z_STREAM_END) {
            // If 65,536 bytes were fetched and 100 lie past the end, the source moves back by 100,
            // which requires a source that can seek.
            s.ended = true;
            // Leave the source right behind the compressed data.
            if (z.avail_in != 0)
                source_.Seek(-static_cast<int64_t>(z.avail_in), soCurrent);
            z.avail_in = 0;
        } else if (code != Z_OK && code != Z_BUF_ERROR) {
            throw EDecompressionError(ZlibErrorText(z, code));
        }
    }
    s.position += done;
    return done;
}

int64_t TDecompressionStream::Write(const void*, int64_t)
{
    throw EDecompressionError(InvalidStreamOperation);
}

void TDecompressionStream::Restart()
{
    inflateReset(&state_->z);
    // The buffered input belongs to the old source position and must be dropped before reading
    // from sourceStart_, the position the source had at construction.
    state_->z.avail_in = 0;
    state_->ended = false;
    state_->position = 0;
    source_.SetPosition(sourceStart_);
}

// Decompresses into a scratch buffer and discards the result, so the cost grows with the distance.
// Stops quietly at the end of the data.
void TDecompressionStream::Skip(int64_t count)
{
    std::vector<uint8_t> scratch(BufferSize);
    while (count > 0) {
        int64_t n = Read(scratch.data(), std::min<int64_t>(count, BufferSize));
        if (n <= 0)
            break;
        count -= n;
    }
}

int64_t TDecompressionStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t target;
    if (origin == soBeginning)
        target = offset;
    else if (origin == soCurrent) {
        // Beyond the 64-bit range forward means "to the end"; backward it is refused below.
        if (__builtin_add_overflow(state_->position, offset, &target))
            target = offset > 0 ? INT64_MAX : -1;
    } else
        throw EDecompressionError(InvalidStreamOperation);
    if (target < 0)
        throw EDecompressionError(InvalidStreamOperation);
    // At position 1000, a target of 1500 skips 500 bytes; a target of 400 restarts, which sets the
    // position to 0, and then skips 400.
    if (target < state_->position)
        Restart();
    Skip(target - state_->position);
    // The position actually reached, which is less than the target when the data end first.
    return state_->position;
}

// ---- One-shot routines

std::vector<uint8_t> CompressBuf(const void* inBuf, int64_t inBytes, TCompressionLevel level)
{
    TMemoryStream out;
    {
        TCompressionStream compressor(level, out);
        compressor.WriteBuffer(inBuf, inBytes);
        // Called explicitly so that a failure reaches the caller; the destructor would swallow it.
        compressor.Finish();
    }
    return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}

namespace {

// Inflates into out, grown geometrically; a TByteBuffer from a guess at four times the input, since it does not
// clear what it adds, a std::vector (which does) from one block.
template <typename Buffer> void Inflate(const void* inBuf, int64_t inBytes, size_t maxOutBytes, Buffer& out)
{
    const auto tooLarge = [maxOutBytes] {
        return EDecompressionError("Decompressed data exceed " + std::to_string(maxOutBytes) + " bytes");
    };
    // One byte past the limit is room enough to see the content pass it.
    const size_t room = maxOutBytes == SIZE_MAX ? SIZE_MAX : maxOutBytes + 1;
    z_stream z{};
    int code = inflateInit(&z);
    if (code != Z_OK)
        throw EDecompressionError(ZlibErrorText(z, code));
    out.clear();
    const uint8_t* in = static_cast<const uint8_t*>(inBuf);
    int64_t inLeft = std::max<int64_t>(inBytes, 0);
    size_t produced = 0;
    try {
        for (;;) {
            if (z.avail_in == 0) {
                // The input ran out before zlib saw the end marker, so truncated data are an error
                // here, unlike in TDecompressionStream::Read.
                if (inLeft == 0)
                    throw EDecompressionError("Unexpected end of compressed data");
                int64_t n = std::min(inLeft, MaxChunk);
                z.next_in = const_cast<Bytef*>(in);
                z.avail_in = static_cast<uInt>(n);
                in += n;
                inLeft -= n;
            }
            // The output grows with what actually comes out, never from a length stated anywhere.
            if (produced == out.size()) {
                // With a limit of 100 the buffer stops at 101 bytes; once those are filled, the
                // limit is known to be passed. The check also ensures that the resize below really
                // adds room.
                if (produced > maxOutBytes)
                    throw tooLarge();
                // A vector clears what it adds, so it starts small; a byte buffer can guess large for nothing.
                const size_t guess = std::is_same_v<Buffer, TByteBuffer>
                                         ? static_cast<size_t>(std::min<int64_t>(inBytes, INT64_MAX / 4)) * 4
                                         : 0;
                // Later rounds double the size, adding at most 1 GiB at a time: a vector goes from
                // 65,536 to 131,072 to 262,144. For a byte buffer, 100,000 input bytes start it at
                // 400,000. Capping inBytes at a quarter of INT64_MAX keeps the multiplication from
                // overflowing, and room bounds every size.
                out.resize(std::min(room, produced == 0 ? std::max(BufferSize, guess)
                                                        : produced + std::min<size_t>(produced, MaxChunk)));
            }
            z.next_out = out.data() + produced;
            z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, MaxChunk));
            uInt before = z.avail_out;
            code = inflate(&z, Z_NO_FLUSH);
            produced += before - z.avail_out;
            if (code == Z_STREAM_END)
                break;
            if (code != Z_OK && code != Z_BUF_ERROR)
                throw EDecompressionError(ZlibErrorText(z, code));
        }
    } catch (...) {
        // No object owns z, so zlib's memory has to be released here before the exception travels
        // on.
        inflateEnd(&z);
        throw;
    }
    inflateEnd(&z);
    // Needed besides the check in the loop, because the stream can end in the same call that
    // produces the byte past the limit.
    if (produced > maxOutBytes)
        throw tooLarge();
    out.resize(produced);
}

} // namespace

std::vector<uint8_t> DecompressBuf(const void* inBuf, int64_t inBytes, size_t maxOutBytes)
{
    std::vector<uint8_t> out;
    Inflate(inBuf, inBytes, maxOutBytes, out);
    return out;
}

void DecompressBuf(const void* inBuf, int64_t inBytes, TMemoryStream& out, size_t maxOutBytes)
{
    TByteBuffer bytes;
    // Works on a separate buffer, so out keeps its earlier content if this throws.
    Inflate(inBuf, inBytes, maxOutBytes, bytes);
    // Gives back the spare capacity left by the generous first guess before the buffer is handed
    // over.
    bytes.shrink_to_fit();
    out.AdoptBytes(std::move(bytes));
}

} // namespace vx
