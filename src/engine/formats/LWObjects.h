// LightWave objects of the LWO2 generation as a tree of chunk objects: an IFF file of big-endian chunks whose points,
// polygons, vertex maps, tags, polygon tags, surfaces, layers and clips are read into their own classes, every other
// chunk kept as raw bytes. Sizes, counts and indices of the file are checked against the bytes and lists they refer
// to before they are used; a chunk that runs past its parent or the file raises EReadError.
#pragma once

#include "engine/base/VectorTypes.h"
#include "rtl/ClassesLists.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

// A four-character chunk ID, its first character in the high byte.
using TID4 = uint32_t;
constexpr TID4 ID4(const char (&s)[5])
{
    return static_cast<TID4>(static_cast<uint8_t>(s[0])) << 24 | static_cast<TID4>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<TID4>(static_cast<uint8_t>(s[2])) << 8 | static_cast<TID4>(static_cast<uint8_t>(s[3]));
}
std::string ID4ToString(TID4 id);

// Swaps each of count values of size bytes at valueIn from the file's big-endian order; sizes other than 2 and 4
// raise Exception "Lightwave.ReverseByteOrder: Invalid Size = <size>".
void ReverseByteOrder(void* valueIn, int size, int count = 1);

using TU2DynArray = std::vector<uint16_t>;
// Point and polygon indices: the four-byte index form carries 24 bits.
using TU4DynArray = std::vector<uint32_t>;
using TF4DynArray = std::vector<float>;
using TVec12DynArray = std::vector<TAffineVector>;

// Per polygon: its normal, where its vertices start in the polygon index array (after the count word), and its
// surface number (-1 for a surface tag that names no surface); its vertex normals are kept in one array of the
// chunk.
struct TLWPolsInfo {
    TAffineVector Norm{};
    uint32_t Start = 0;
    int32_t SurfId = 0;
};
using TLWPolsInfoDynArray = std::vector<TLWPolsInfo>;

// Reads a file's big-endian values from bytes held in memory, never past the end of the chunk being read: a value
// that does not fit raises EReadError.
class TLWReader {
public:
    TLWReader(const uint8_t* data, uint32_t size) : data_(data), size_(size), end_(size) {}

    uint32_t Position() const { return pos_; }
    void SetPosition(uint32_t position) { pos_ = position; }
    // The end of what may be read: the file's size, or the data end of the chunk being read.
    uint32_t End() const { return end_; }
    void SetEnd(uint32_t end) { end_ = end; }
    uint32_t Left() const { return pos_ < end_ ? end_ - pos_ : 0; }
    uint32_t FileSize() const { return size_; }

    // Raises EReadError unless count bytes are left.
    void Need(uint64_t count) const;
    uint8_t U1();
    uint16_t U2();
    uint32_t U4();
    float F4();
    TAffineVector Vec12();
    TID4 ID();
    // A zero-terminated string padded to an even length.
    std::string S0();
    // A variable-length index: 2 bytes, or 4 when the first is 0xFF, whose low 24 bits are the index.
    uint32_t VX();
    void SkipVX();
    const uint8_t* Bytes(uint32_t count);

    // How deep chunks nest while they are read.
    int Depth = 0;

private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t end_;
    uint32_t pos_ = 0;
};

class TLWChunk;
class TLWChunkList;
class TLWParentChunk;
class TLWSurf;
class TLWClip;
class TLWPnts;

using TLWChunkFactory = TLWChunk* (*)();

// A chunk: its ID, its data size, its raw data (for chunks that keep it), its parent chunk (nil at top level) and
// the list that owns it.
class TLWChunk : public TPersistent {
    VX_CLASS(TLWChunk, TPersistent)
public:
    TLWChunk() = default;
    ~TLWChunk() override;

    // Frees the raw data.
    virtual void Clear();
    // Reads the chunk's data from the reader's position, at most Size bytes: the base keeps them as raw data.
    virtual void LoadData(TLWReader& reader);
    // After the whole file is read.
    virtual void Loaded() {}
    // The chunk ID a class reads; none for the base.
    static TID4 GetID() { return 0; }
    // Reads the size, then the data, and leaves the reader after the data and its pad byte.
    virtual void LoadFromStream(TLWReader& reader);

    TID4 ID = 0;
    uint32_t Size = 0;
    std::vector<uint8_t> Data;
    TLWParentChunk* ParentChunk = nullptr;
    TLWChunkList* Owner = nullptr;

    // The list that owns the top-most ancestor.
    TLWChunkList* RootChunks() const;

protected:
    // Reads the data size field: 4 bytes for chunks, 2 for sub-chunks.
    virtual uint32_t ReadSize(TLWReader& reader) { return reader.U4(); }
};

// A chunk inside a surface or a clip, with a two-byte size.
class TLWSubChunk : public TLWChunk {
    VX_CLASS(TLWSubChunk, TLWChunk)
protected:
    uint32_t ReadSize(TLWReader& reader) override { return reader.U2(); }
};

using TLWChunkTest = bool (*)(TLWChunk* chunk, const void* data);
// The tests of FindChunk: data points at a TID4, a std::string name, an int surface number, a uint32_t clip index.
bool FindChunkById(TLWChunk* chunk, const void* data);
bool FindSurfaceByName(TLWChunk* chunk, const void* data);
bool FindSurfaceByNumber(TLWChunk* chunk, const void* data);
bool FindClipByIndex(TLWChunk* chunk, const void* data);

// A list of chunks, owning them when made as owner.
class TLWChunkList : public TList {
    VX_CLASS(TLWChunkList, TList)
public:
    TLWChunkList() = default;
    TLWChunkList(bool ownsItems, TObject* owner) : ownsItems_(ownsItems), owner_(owner) {}
    ~TLWChunkList() override;

    TLWChunk* Items(int index) const { return static_cast<TLWChunk*>(TList::Items(index)); }
    TLWChunk* operator[](int index) const { return Items(index); }
    // Sets the chunk's parent (when the list belongs to a parent chunk) and owner; a SURF chunk gets its number.
    int Add(TLWChunk* chunk);
    void Clear() override;
    virtual void Loaded();
    // The index of the first chunk from start on that passes test, or -1.
    int FindChunk(TLWChunkTest test, const void* data, int start = 0) const;
    // The first chunk of that ID, the first SURF chunk of that name, the SURF chunk of that number and the first CLIP
    // chunk of that index, or nil: through indices kept as chunks are added, or built on first use.
    TLWChunk* FirstChunk(TID4 id) const;
    TLWSurf* SurfaceNamed(const std::string& name) const;
    TLWSurf* SurfaceByNumber(int number) const;
    TLWClip* ClipByIndex(uint32_t index) const;

    TObject* Owner() const { return owner_; }
    bool OwnsItems() const { return ownsItems_; }

protected:
    void Notify(void* ptr, TListNotification action) override;

private:
    bool ownsItems_ = false;
    TObject* owner_ = nullptr;
    std::vector<TLWSurf*> surfaces_;
    std::unordered_map<TID4, TLWChunk*> firstChunks_;
    mutable std::unique_ptr<std::unordered_map<std::string, TLWSurf*>> surfaceNames_;
    mutable std::unique_ptr<std::unordered_map<uint32_t, TLWClip*>> clipIndices_;
};

// A chunk with children, created on first use.
class TLWParentChunk : public TLWChunk {
    VX_CLASS(TLWParentChunk, TLWChunk)
public:
    ~TLWParentChunk() override;
    void Clear() override;
    void Loaded() override;
    TLWChunkList* Items();
    bool HasItems() const { return items_ != nullptr; }

    // The raw data of the first child with that ID, or an empty span.
    virtual std::span<const uint8_t> ParamAddr(TID4 param) const;
    // Typed parameters from that data, the given values when missing: float 0, vector (0, 1, 2), word 0, index 0. A
    // parameter shorter than its value raises EReadError.
    float FloatParam(TID4 param) const;
    TAffineVector Vec3Param(TID4 param) const;
    uint16_t WordParam(TID4 param) const;
    uint32_t VXParam(TID4 param) const;

protected:
    // Reads sub-chunks until the data ends.
    void ReadSubChunks(TLWReader& reader, uint32_t end);

private:
    std::unique_ptr<TLWChunkList> items_;
};

// The points of a layer.
class TLWPnts : public TLWParentChunk {
    VX_CLASS(TLWPnts, TLWParentChunk)
public:
    static TID4 GetID() { return ID4("PNTS"); }
    void LoadData(TLWReader& reader) override;
    void Clear() override;
    int PntsCount() const { return static_cast<int>(Pnts.size()); }

    TVec12DynArray Pnts;

private:
    friend class TLWPols;
    // Per point, scratch for the polygon chunks that use the points: -1 between their uses.
    std::vector<int32_t> scratch_;
};

// Polygons: per polygon its count word (the low 10 bits are the vertex count) and vertex indices, its normal and a
// normal per vertex; per point of the layer the polygons that use it, each once.
class TLWPols : public TLWParentChunk {
    VX_CLASS(TLWPols, TLWParentChunk)
public:
    static TID4 GetID() { return ID4("POLS"); }
    void LoadData(TLWReader& reader) override;
    // After the children: every polygon's surface from its SURF tag, then the vertex normals smoothed by the angle
    // of that surface.
    void Loaded() override;
    void Clear() override;

    int PolsCount() const { return static_cast<int>(PolsInfo.size()); }
    int VertexCount(int polygon) const
    {
        return static_cast<int>(Indices[PolsInfo[static_cast<size_t>(polygon)].Start - 1] & 0x3FF);
    }
    uint32_t Vertex(int polygon, int k) const
    {
        return Indices[PolsInfo[static_cast<size_t>(polygon)].Start + static_cast<uint32_t>(k)];
    }
    // The normal of the polygon's vertex k.
    const TAffineVector& VertexNormal(int polygon, int k) const { return VertNorms[Corner(polygon, k)]; }
    // The polygons that use the point of the polygon's vertex k, in polygon order.
    std::span<const uint32_t> PolygonsOfVertex(int polygon, int k) const;
    // The points chunk of the layer that holds this chunk, or nil.
    TLWPnts* LayerPoints() const;

    TID4 PolsType = 0;
    TU4DynArray Indices;
    TLWPolsInfoDynArray PolsInfo;
    TVec12DynArray VertNorms;

private:
    size_t Corner(int polygon, int k) const
    {
        return PolsInfo[static_cast<size_t>(polygon)].Start - static_cast<size_t>(polygon) - 1 + static_cast<size_t>(k);
    }
    void RegisterWithPoints(TLWPnts* points);
    void AssignSurfaces();
    void SmoothNormals();

    // Per corner a number of the chunk's own for its point, and per such number the polygons using the point.
    std::vector<uint32_t> cornerPoints_;
    std::vector<uint32_t> useStarts_;
    std::vector<uint32_t> usePolygons_;
};

// A vertex map: type, dimension, name and per entry a vertex index and dimension values.
class TLWVMap : public TLWChunk {
    VX_CLASS(TLWVMap, TLWChunk)
public:
    static TID4 GetID() { return ID4("VMAP"); }
    void LoadData(TLWReader& reader) override;
    void Clear() override;

    int ValueCount() const { return static_cast<int>(Vertices.size()); }
    const float* Values(int entry) const { return ValueData.data() + static_cast<size_t>(entry) * Dimensions; }

    TID4 VMapType = 0;
    uint16_t Dimensions = 0;
    std::string Name;
    TU4DynArray Vertices;
    TF4DynArray ValueData;
};

// The tag strings.
class TLWTags : public TLWChunk {
    VX_CLASS(TLWTags, TLWChunk)
public:
    static TID4 GetID() { return ID4("TAGS"); }
    void LoadData(TLWReader& reader) override;
    void Clear() override;
    std::vector<std::string> Tags;
};

// Polygon tags: type, (polygon, tag) pairs in file order, and the distinct tags in order of first appearance.
class TLWPTag : public TLWChunk {
    VX_CLASS(TLWPTag, TLWChunk)
public:
    static TID4 GetID() { return ID4("PTAG"); }
    void LoadData(TLWReader& reader) override;
    void Clear() override;
    const std::vector<uint16_t>& Tags();
    int TagCount() const { return static_cast<int>(Polygons.size()); }

    TID4 MapType = 0;
    TU4DynArray Polygons;
    TU2DynArray TagIndices;

private:
    std::unique_ptr<std::vector<uint16_t>> tags_;
};

// A surface: name, source surface name and sub-chunks. Parameters it lacks come from its source surface.
class TLWSurf : public TLWParentChunk {
    VX_CLASS(TLWSurf, TLWParentChunk)
public:
    static TID4 GetID() { return ID4("SURF"); }
    void LoadData(TLWReader& reader) override;
    std::span<const uint8_t> ParamAddr(TID4 param) const override;
    // The number of SURF chunks before this one in its owner list.
    int SurfId() const { return surfId_; }

    std::string Name;
    std::string Source;

private:
    friend class TLWChunkList;
    int surfId_ = 0;
};

class TLWLayr : public TLWParentChunk {
    VX_CLASS(TLWLayr, TLWParentChunk)
public:
    static TID4 GetID() { return ID4("LAYR"); }
    void LoadData(TLWReader& reader) override;

    uint16_t LayrNumber = 0;
    uint16_t Flags = 0;
    TAffineVector Pivot{};
    std::string Name;
    uint16_t Parent = 0;
};

class TLWClip : public TLWParentChunk {
    VX_CLASS(TLWClip, TLWParentChunk)
public:
    static TID4 GetID() { return ID4("CLIP"); }
    void LoadData(TLWReader& reader) override;
    uint32_t ClipIndex = 0;
};

// A whole file: the top-level chunks.
class TLWObjectFile : public TObject {
    VX_CLASS(TLWObjectFile, TObject)
public:
    TLWObjectFile();
    ~TLWObjectFile() override;
    // Raises Exception "Invalid magic number. Not a valid Lightwave Object" or "Only Version 6.0+ version objects are
    // supported." for another kind of file.
    void LoadFromStream(TStream* aStream);
    TLWChunkList* Chunks() const { return chunks_.get(); }
    // Counts the normal comparisons a polygon chunk's smoothing is about to make against the allowance of one load:
    // beyond it raises EInvalidVectorFile.
    void ChargeSmoothing(uint64_t comparisons);

private:
    std::unique_ptr<TLWChunkList> chunks_;
    uint64_t smoothingComparisons_ = 0;
};

// Finds the image files that clips name.
class TLWContentDir : public TObject {
    VX_CLASS(TLWContentDir, TObject)
public:
    // The name as it stands when such a file exists, else its bare file name when that exists, else empty.
    std::string FindContent(const std::string& fileName) const;
};
// The process-wide content directory, made on first use.
TLWContentDir* LWContentDir();

// The name after the last "/" or "\".
std::string LWBareFileName(const std::string& fileName);

// The chunk-class registry: a chunk ID's class is the first registered one of that ID.
struct TLWChunkClassEntry {
    TClass Class;
    TID4 ID;
    TLWChunkFactory Create;
};
const std::vector<TLWChunkClassEntry>& LWChunkClasses();
// A new chunk of the class registered for id, else of the default class.
TLWChunk* CreateChunk(TID4 id, TLWChunkFactory defaultClass);
template <class T> TLWChunk* NewChunk()
{
    return new T();
}
// The start-up registrations of the unit (TLWPnts ... TLWClip in this order), and their removal with the content
// directory.
void RegisterLWChunkClasses();
void UnregisterLWChunkClasses();

} // namespace vx
