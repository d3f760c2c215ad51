/*
 * Packs and unpacks whole streams in memory through zlib, so the complete input and output are
 * held at once in both directions.
 */
#include "kernel/SBaseZIP.h"

#include "rtl/ZLib.h"

#include <vector>

namespace vx {

void CompressStream(TStream* inpStream, TStream* outStream)
{
    const int64_t size = inpStream->Size();
    std::vector<uint8_t> input(static_cast<size_t>(size));
    inpStream->SetPosition(0);
    if (size > 0)
        inpStream->ReadBuffer(input.data(), size);
    const std::vector<uint8_t> packed = CompressBuf(input.data(), size, TCompressionLevel::clMax);
    outStream->WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
}

void DecompressStream(TStream* inpStream, TStream* outStream)
{
    const int64_t left = inpStream->Size() - inpStream->Position();
    if (left > 0) {
        std::vector<uint8_t> input(static_cast<size_t>(left));
        const int64_t start = inpStream->Position();
        inpStream->ReadBuffer(input.data(), left);
        // Unpacked in full before the first write, so an error leaves outStream as it was.
        const std::vector<uint8_t> plain = DecompressBuf(input.data(), left);
        // Leave the input right behind the zlib stream, as a streaming reader would.
        inpStream->SetPosition(start);
        TDecompressionStream unpacker(*inpStream);
        // One byte more than the data: the read has to run into the end of the zlib stream instead
        // of stopping at the last data byte. It also keeps the buffer non-empty when the data is
        // empty.
        std::vector<uint8_t> drain(plain.size() + 1);
        unpacker.Read(drain.data(), static_cast<int64_t>(drain.size()));
        if (!plain.empty())
            outStream->WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
    }
    outStream->SetPosition(0);
}

} // namespace vx
