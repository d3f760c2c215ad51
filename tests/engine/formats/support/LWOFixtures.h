// LightWave LWO2 files written from code: big-endian values, chunks and sub-chunks, the chunks the reader reads,
// and a grid object of several surfaces for the benchmark and the fuzz seeds.
#pragma once

#include "engine/base/VectorTypes.h"
#include "engine/formats/support/ModelFixtures.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vx::fixtures {

// Big-endian fields appended to a byte string.
class TBigEndian {
public:
    TBigEndian& U2(uint16_t v);
    TBigEndian& U4(uint32_t v);
    TBigEndian& F4(float v);
    TBigEndian& Vec(const TAffineVector& v);
    // Four characters as they stand.
    TBigEndian& ID(const std::string& id);
    // Zero-terminated, padded to an even length.
    TBigEndian& S0(const std::string& s);
    // A variable-length index: 2 bytes below 0xFF00, else 0xFF and 3 bytes.
    TBigEndian& VX(uint32_t v);
    TBigEndian& Raw(const std::string& bytes);
    const std::string& Data() const { return data_; }

private:
    std::string data_;
};

// A chunk: ID, 4-byte size, data, a pad byte after odd data; a sub-chunk has a 2-byte size.
std::string LWOChunk(const std::string& id, const std::string& data);
std::string LWOSubChunk(const std::string& id, const std::string& data);
// "FORM", the size of what follows, the form type and the chunks.
std::string LWOForm(const std::string& chunks, const std::string& form = "FORM", const std::string& type = "LWO2");

std::string LWOTags(const std::vector<std::string>& tags);
std::string LWOLayr(uint16_t number, const std::string& name);
std::string LWOPnts(const std::vector<TAffineVector>& points);
std::string LWOPols(const std::vector<std::vector<uint32_t>>& polygons, const std::string& type = "FACE");
std::string LWOPTag(const std::vector<std::pair<uint32_t, uint16_t>>& pairs, const std::string& type = "SURF");
// A TXUV map of (vertex, u, v) entries.
std::string LWOTxuv(const std::string& name, const std::vector<std::tuple<uint32_t, float, float>>& entries);
// A SURF chunk of the given sub-chunks.
std::string LWOSurf(const std::string& name, const std::string& subChunks, const std::string& source = "");
// Float, vector and word sub-chunks (the float and vector ones with a zero envelope index).
std::string LWOFloat(const std::string& id, float v);
std::string LWOColour(const TAffineVector& c);
std::string LWOWord(const std::string& id, uint16_t v);
std::string LWOClip(uint32_t index, const std::string& stillName);

// A grid of cells x cells squares in the xy plane, bent along x into a shallow curve, as triangles (two a cell) or
// quads, whose polygons are tagged with surfaces surface0 ... in turn by row, each with a smoothing angle.
std::string LWOGrid(int cells, int surfaces, bool quads);

// The seed files of the LWO fuzz target.
std::vector<TSeed> LWOFuzzSeeds();

} // namespace vx::fixtures
