/*
 * Loads an LWO2 object from memory into a tree of chunks and then ties the chunks together. During
 * reading, each chunk is created through the class registry by its ID, added to a list that owns
 * it, and filled from one shared TLWReader whose end is narrowed to that chunk. Once all bytes are
 * read, Loaded walks the tree: polygon chunks look up their surfaces through the tag strings and
 * smooth their vertex normals. RegisterLWChunkClasses must run before a load, because an ID
 * without a class becomes a raw chunk. A layer's points must come before its polygons, whose
 * normals are computed while they are read.
 */
#include "engine/formats/LWObjects.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/base/VectorGeometry.h"
#include "engine/formats/VectorFileReading.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_set>

namespace vx {

namespace {

const char* const cFormat = "LWO";

// Chunks inside chunks: a real file nests two deep; a crafted one could nest until the stack runs out.
constexpr int cMaxDepth = 64;
// Normal comparisons the smoothing of one load may make: each corner compares its polygon with every polygon sharing
// its point, so a point shared by n polygons costs n^2; a real file stays far below, a crafted one would run for hours.
constexpr uint64_t cMaxSmoothingComparisons = uint64_t(1) << 28;

// Searched in order by CreateChunk. While it is empty even LAYR becomes a raw chunk, so the first
// POLS of a file is rejected as standing outside its parent.
std::vector<TLWChunkClassEntry> vChunkClasses;
std::unique_ptr<TLWContentDir> vContentDir;

[[noreturn]] void RaiseInvalidSize(int size)
{
    throw Exception("Lightwave.ReverseByteOrder: Invalid Size = " + std::to_string(size));
}

// Takes both the class and its chunk ID from T, so a new chunk class needs only a static GetID and
// a place in RegisterLWChunkClasses.
template <class T> TLWChunkClassEntry EntryOf()
{
    return {T::StaticClass(), T::GetID(), &NewChunk<T>};
}

// The vector's direction, a zero vector staying zero.
TAffineVector Normalised(const TAffineVector& v)
{
    if (v[0] == 0 && v[1] == 0 && v[2] == 0)
        return v;
    return VectorNormalize(v);
}

} // namespace

std::string ID4ToString(TID4 id)
{
    return {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
            static_cast<char>(id)};
}

// The swap is unconditional, so the result is a host value on a little-endian machine: the file
// bytes 00 00 01 02 become 258. Swapping twice restores the original bytes.
void ReverseByteOrder(void* valueIn, int size, int count)
{
    auto* p = static_cast<uint8_t*>(valueIn);
    switch (size) {
    case 2:
        for (int i = 0; i < count; ++i, p += 2)
            std::swap(p[0], p[1]);
        break;
    case 4:
        for (int i = 0; i < count; ++i, p += 4) {
            std::swap(p[0], p[3]);
            std::swap(p[1], p[2]);
        }
        break;
    default:
        RaiseInvalidSize(size);
    }
}

// ---- TLWReader ----

void TLWReader::Need(uint64_t count) const
{
    // Compares with what is left instead of adding to the position, so a huge count cannot wrap
    // around and pass.
    if (count > Left())
        throw EReadError();
}

uint8_t TLWReader::U1()
{
    Need(1);
    return data_[pos_++];
}

uint16_t TLWReader::U2()
{
    Need(2);
    uint16_t v;
    // Copied byte by byte because values in the file need not be aligned for their type.
    std::memcpy(&v, data_ + pos_, 2);
    pos_ += 2;
    ReverseByteOrder(&v, 2);
    return v;
}

uint32_t TLWReader::U4()
{
    Need(4);
    uint32_t v;
    std::memcpy(&v, data_ + pos_, 4);
    pos_ += 4;
    ReverseByteOrder(&v, 4);
    return v;
}

float TLWReader::F4()
{
    // The four bytes are an IEEE single stored as a big-endian word: 3F 80 00 00 reads as 1.0.
    return std::bit_cast<float>(U4());
}

TAffineVector TLWReader::Vec12()
{
    // One check covers all three components, so a short vector raises before the position has
    // moved.
    Need(12);
    uint32_t v[3];
    std::memcpy(v, data_ + pos_, 12);
    pos_ += 12;
    ReverseByteOrder(v, 4, 3);
    return {std::bit_cast<float>(v[0]), std::bit_cast<float>(v[1]), std::bit_cast<float>(v[2])};
}

TID4 TLWReader::ID()
{
    return U4();
}

// Reads two bytes at a time, which consumes the padding along with the text: "abc" is stored as
// the pairs ab and c0, "ab" as ab and 00. The second byte of a pair being zero ends the string,
// and a string whose end never comes raises EReadError at the end of the chunk.
std::string TLWReader::S0()
{
    std::string s;
    for (;;) {
        Need(2);
        const auto a = static_cast<char>(data_[pos_]);
        const auto b = static_cast<char>(data_[pos_ + 1]);
        pos_ += 2;
        if (b == 0) {
            if (a != 0)
                s += a;
            return s;
        }
        s += a;
        s += b;
    }
}

uint32_t TLWReader::VX()
{
    Need(1);
    // The first byte is only looked at, not consumed, since it belongs to the index in both forms:
    // 00 05 is 5, while FF 01 02 03 is 0x010203, the mask dropping the marker.
    if (data_[pos_] != 0xFF)
        return U2();
    return U4() & 0xFFFFFF;
}

void TLWReader::SkipVX()
{
    Need(1);
    const uint32_t size = data_[pos_] == 0xFF ? 4 : 2;
    Need(size);
    pos_ += size;
}

// The pointer leads into the reader's own buffer, which TLWObjectFile::LoadFromStream frees when
// it returns, so callers must copy what they want to keep, as TLWChunk::LoadData does.
const uint8_t* TLWReader::Bytes(uint32_t count)
{
    Need(count);
    const uint8_t* p = data_ + pos_;
    pos_ += count;
    return p;
}

// ---- TLWChunk ----

TLWChunk::~TLWChunk() = default;

void TLWChunk::Clear()
{
    Data.clear();
    Data.shrink_to_fit();
}

void TLWChunk::LoadData(TLWReader& reader)
{
    const uint8_t* p = reader.Bytes(Size);
    Data.assign(p, p + Size);
}

// Narrows the reader to this chunk's data while LoadData runs, so that a derived class can read
// until Left is 0 and cannot stray into the next chunk. The parent's end is put back afterwards.
void TLWChunk::LoadFromStream(TLWReader& reader)
{
    Size = ReadSize(reader);
    // The data must lie inside the parent (or the file) before anything is read into the chunk.
    reader.Need(Size);
    if (reader.Depth >= cMaxDepth)
        RaiseInvalidFile(cFormat, ID4ToString(ID) + " chunk nested deeper than " + std::to_string(cMaxDepth));
    const uint32_t start = reader.Position();
    const uint32_t parentEnd = reader.End();
    // Cannot overflow or pass the parent's end, because Need has already found Size bytes left
    // from start.
    const uint32_t end = start + Size;
    reader.SetEnd(end);
    ++reader.Depth;
    LoadData(reader);
    --reader.Depth;
    reader.SetEnd(parentEnd);
    // Jumps to the end whatever LoadData consumed, so trailing bytes that a class does not read
    // are skipped. Chunks start at even offsets: data ending at 25 continues at 26. That may lie
    // one past the parent's end, which Left reports as 0.
    reader.SetPosition(end + (end & 1));
}

// Climbs to the ancestor without a parent and returns its list, where the tags and surfaces are
// found. The result is nil for a chunk that was never added to a list.
TLWChunkList* TLWChunk::RootChunks() const
{
    const TLWChunk* top = this;
    while (top->ParentChunk != nullptr)
        top = top->ParentChunk;
    return top->Owner;
}

// ---- Finding chunks ----

bool FindChunkById(TLWChunk* chunk, const void* data)
{
    return chunk->ID == *static_cast<const TID4*>(data);
}

bool FindSurfaceByName(TLWChunk* chunk, const void* data)
{
    auto* surf = dynamic_cast<TLWSurf*>(chunk);
    return surf != nullptr && surf->Name == *static_cast<const std::string*>(data);
}

bool FindSurfaceByNumber(TLWChunk* chunk, const void* data)
{
    auto* surf = dynamic_cast<TLWSurf*>(chunk);
    return surf != nullptr && surf->SurfId() == *static_cast<const int*>(data);
}

bool FindClipByIndex(TLWChunk* chunk, const void* data)
{
    auto* clip = dynamic_cast<TLWClip*>(chunk);
    return clip != nullptr && clip->ClipIndex == *static_cast<const uint32_t*>(data);
}

// ---- TLWChunkList ----

TLWChunkList::~TLWChunkList()
{
    // Must happen here and not be left to the base destructor: by then the virtual Notify no
    // longer reaches this class, and owned chunks would not be deleted.
    Clear();
}

// The chunk's ID must be set before this call, as it is indexed here. Its data is usually not read
// yet, so names and clip indices cannot be indexed now; those two maps are dropped and built again
// at the next lookup.
int TLWChunkList::Add(TLWChunk* chunk)
{
    if (auto* parent = dynamic_cast<TLWParentChunk*>(owner_))
        chunk->ParentChunk = parent;
    chunk->Owner = this;
    if (auto* surf = dynamic_cast<TLWSurf*>(chunk)) {
        surf->surfId_ = static_cast<int>(surfaces_.size());
        surfaces_.push_back(surf);
    }
    // emplace leaves an existing entry alone, so the first chunk of an ID keeps its place when
    // later ones share it.
    firstChunks_.emplace(chunk->ID, chunk);
    surfaceNames_.reset();
    clipIndices_.reset();
    return TList::Add(chunk);
}

void TLWChunkList::Clear()
{
    // The indices hold plain pointers to the chunks, so they are emptied before the chunks are
    // deleted.
    surfaces_.clear();
    firstChunks_.clear();
    surfaceNames_.reset();
    clipIndices_.reset();
    TList::Clear();
}

void TLWChunkList::Notify(void* ptr, TListNotification action)
{
    // A list made without ownership only refers to its chunks and leaves them alive.
    if (action == lnDeleted && ownsItems_)
        delete static_cast<TLWChunk*>(ptr);
}

void TLWChunkList::Loaded()
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->Loaded();
}

int TLWChunkList::FindChunk(TLWChunkTest test, const void* data, int start) const
{
    for (int i = std::max(start, 0); i < Count(); ++i)
        if (test(Items(i), data))
            return i;
    return -1;
}

TLWChunk* TLWChunkList::FirstChunk(TID4 id) const
{
    const auto found = firstChunks_.find(id);
    return found != firstChunks_.end() ? found->second : nullptr;
}

// Builds the name map at the first lookup, so lookups belong after the surfaces are read. A Name
// changed later is not noticed until another chunk is added. Of several surfaces with one name the
// first is found.
TLWSurf* TLWChunkList::SurfaceNamed(const std::string& name) const
{
    if (surfaceNames_ == nullptr) {
        surfaceNames_ = std::make_unique<std::unordered_map<std::string, TLWSurf*>>();
        for (TLWSurf* surf : surfaces_)
            surfaceNames_->emplace(surf->Name, surf);
    }
    const auto found = surfaceNames_->find(name);
    return found != surfaceNames_->end() ? found->second : nullptr;
}

TLWSurf* TLWChunkList::SurfaceByNumber(int number) const
{
    return number >= 0 && number < static_cast<int>(surfaces_.size()) ? surfaces_[static_cast<size_t>(number)]
                                                                      : nullptr;
}

TLWClip* TLWChunkList::ClipByIndex(uint32_t index) const
{
    if (clipIndices_ == nullptr) {
        clipIndices_ = std::make_unique<std::unordered_map<uint32_t, TLWClip*>>();
        for (int i = 0; i < Count(); ++i)
            if (auto* clip = dynamic_cast<TLWClip*>(Items(i)))
                clipIndices_->emplace(clip->ClipIndex, clip);
    }
    const auto found = clipIndices_->find(index);
    return found != clipIndices_->end() ? found->second : nullptr;
}

// ---- TLWParentChunk ----

TLWParentChunk::~TLWParentChunk() = default;

void TLWParentChunk::Clear()
{
    // Destroys the list and with it the whole subtree, so pointers to children end here.
    items_.reset();
    TLWChunk::Clear();
}

void TLWParentChunk::Loaded()
{
    if (items_ != nullptr)
        items_->Loaded();
}

TLWChunkList* TLWParentChunk::Items()
{
    // The list gets this chunk as its owner, which is how Add knows what to set as ParentChunk.
    if (items_ == nullptr)
        items_ = std::make_unique<TLWChunkList>(true, this);
    return items_.get();
}

std::span<const uint8_t> TLWParentChunk::ParamAddr(TID4 param) const
{
    if (items_ == nullptr)
        return {};
    TLWChunk* found = items_->FirstChunk(param);
    if (found == nullptr)
        return {};
    return {found->Data.data(), found->Data.size()};
}

float TLWParentChunk::FloatParam(TID4 param) const
{
    // ParamAddr is virtual, so for a surface the search goes on to its source surface. A child
    // that is present but empty counts as missing and gives the default.
    const std::span<const uint8_t> data = ParamAddr(param);
    if (data.empty())
        return 0;
    TLWReader reader(data.data(), static_cast<uint32_t>(data.size()));
    return reader.F4();
}

TAffineVector TLWParentChunk::Vec3Param(TID4 param) const
{
    const std::span<const uint8_t> data = ParamAddr(param);
    if (data.empty())
        return {0, 1, 2};
    TLWReader reader(data.data(), static_cast<uint32_t>(data.size()));
    return reader.Vec12();
}

uint16_t TLWParentChunk::WordParam(TID4 param) const
{
    const std::span<const uint8_t> data = ParamAddr(param);
    if (data.empty())
        return 0;
    TLWReader reader(data.data(), static_cast<uint32_t>(data.size()));
    return reader.U2();
}

uint32_t TLWParentChunk::VXParam(TID4 param) const
{
    const std::span<const uint8_t> data = ParamAddr(param);
    if (data.empty())
        return 0;
    TLWReader reader(data.data(), static_cast<uint32_t>(data.size()));
    return reader.VX();
}

// Children are read recursively through LoadFromStream, whose depth check bounds the recursion. An
// ID found in the registry gets its registered class even here; the others become TLWSubChunk with
// its two-byte size.
void TLWParentChunk::ReadSubChunks(TLWReader& reader, uint32_t end)
{
    while (reader.Position() < end) {
        const TID4 id = reader.ID();
        TLWChunk* chunk = CreateChunk(id, &NewChunk<TLWSubChunk>);
        chunk->ID = id;
        // Added before it is read, so that the list already owns the chunk if reading raises, and
        // so that its LoadData can see its parent.
        Items()->Add(chunk);
        chunk->LoadFromStream(reader);
    }
}

// ---- TLWPnts ----

void TLWPnts::LoadData(TLWReader& reader)
{
    // Twelve bytes a point, any remainder being skipped: a Size of 40 gives 3 points and leaves 4
    // bytes.
    const uint32_t count = Size / 12;
    Pnts.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        Pnts[i] = reader.Vec12();
}

void TLWPnts::Clear()
{
    Pnts.clear();
    // RegisterWithPoints sizes the scratch numbers only when they are empty, so they must go
    // together with the points they were sized for.
    scratch_.clear();
    TLWParentChunk::Clear();
}

// ---- TLWPols ----

TLWPnts* TLWPols::LayerPoints() const
{
    // Called while the polygons are being read, so it sees only what the layer holds up to then;
    // where a layer has several point chunks, the first is taken.
    auto* layer = dynamic_cast<TLWLayr*>(ParentChunk);
    if (layer == nullptr || !layer->HasItems())
        return nullptr;
    return dynamic_cast<TLWPnts*>(layer->Items()->FirstChunk(TLWPnts::GetID()));
}

// Works in three steps: count the polygons and corners, read and check the indices, then compute a
// normal for each polygon. The vertex normals are only sized here, as smoothing needs surfaces
// that may come later in the file.
void TLWPols::LoadData(TLWReader& reader)
{
    PolsType = reader.ID();
    TLWPnts* points = LayerPoints();
    // Without points the count is 0, which puts every vertex index out of range at the check
    // below; the code after it can then use points wherever a polygon has vertices.
    const uint32_t pointCount = points != nullptr ? static_cast<uint32_t>(points->Pnts.size()) : 0;
    // A first pass over the count words sizes the lists; a polygon running past the data raises EReadError there.
    const uint32_t start = reader.Position();
    size_t polygons = 0, corners = 0;
    while (reader.Left() > 0) {
        const int n = reader.U2() & 0x3FF;
        for (int k = 0; k < n; ++k)
            reader.SkipVX();
        ++polygons;
        corners += static_cast<size_t>(n);
    }
    reader.SetPosition(start);
    Indices.reserve(polygons + corners);
    PolsInfo.reserve(polygons);
    for (size_t p = 0; p < polygons; ++p) {
        const uint16_t word = reader.U2();
        const int n = word & 0x3FF;
        // The whole count word is kept, upper bits included, so readers of Indices must mask it as
        // VertexCount does.
        Indices.push_back(word);
        // Start is taken after the count word was pushed. For a triangle followed by a quad,
        // Indices holds 3 a b c 4 d e f g, and the Starts are 1 and 5. Corner subtracts the count
        // words again: the quad's first corner is 5 - 1 - 1 = 3.
        PolsInfo.push_back({{}, static_cast<uint32_t>(Indices.size()), 0});
        for (int k = 0; k < n; ++k) {
            const uint32_t v = reader.VX();
            if (v >= pointCount)
                CheckIndex(cFormat, "POLS vertex index", v, pointCount, "polygon", static_cast<int64_t>(p));
            Indices.push_back(v);
        }
    }
    VertNorms.resize(corners);
    for (int p = 0; p < PolsCount(); ++p) {
        const int n = VertexCount(p);
        TAffineVector normal{};
        if (n > 0 && n < 3) {
            // One or two points span no plane, so the direction of the first point from the origin
            // stands in as the normal.
            normal = Normalised(points->Pnts[Vertex(p, 0)]);
        } else if (n >= 3) {
            const TAffineVector& p1 = points->Pnts[Vertex(p, 0)];
            // Only the first three vertices decide the normal; when they lie on one line it is the
            // zero vector.
            normal = Normalised(VectorCrossProduct(VectorSubtract(points->Pnts[Vertex(p, 1)], p1),
                                                   VectorSubtract(points->Pnts[Vertex(p, 2)], p1)));
        }
        PolsInfo[static_cast<size_t>(p)].Norm = normal;
    }
    if (points != nullptr)
        RegisterWithPoints(points);
}

// Builds, for each point used, the list of its polygons in one flat array by counting, summing and
// filling. Triangles (5,7,9) and (5,9,4) number their points 0 to 3, giving cornerPoints_ 0 1 2 0
// 2 3, useStarts_ 0 2 3 5 6 and usePolygons_ 0 1 0 0 1 1. Point 9, number 2, thus owns entries 3
// and 4: polygons 0 and 1.
void TLWPols::RegisterWithPoints(TLWPnts* points)
{
    // The points this chunk uses get numbers of its own, so that its lists grow with its polygons and not with the
    // layer's points; the scratch numbers go back to -1 afterwards for the layer's next polygon chunk.
    std::vector<int32_t>& numbers = points->scratch_;
    if (numbers.empty())
        numbers.assign(points->Pnts.size(), -1);
    std::vector<uint32_t> used;
    cornerPoints_.resize(VertNorms.size());
    size_t c = 0;
    for (int p = 0; p < PolsCount(); ++p) {
        const int n = VertexCount(p);
        for (int k = 0; k < n; ++k) {
            const uint32_t v = Vertex(p, k);
            if (numbers[v] < 0) {
                numbers[v] = static_cast<int32_t>(used.size());
                used.push_back(v);
            }
            cornerPoints_[c++] = static_cast<uint32_t>(numbers[v]);
        }
    }
    // Resets just the entries that were touched, so the cost follows this chunk's corners and not
    // the layer's points.
    for (const uint32_t v : used)
        numbers[v] = -1;
    // Per number the polygons, each once: the polygons come in order, so one naming a point twice meets it again
    // while it is the last one counted for it.
    std::vector<uint32_t> last(used.size(), UINT32_MAX);
    // One entry more than there are points: counts go one slot up, so that the running sum turns
    // slot i into the start for point i and slot i + 1 into its end.
    useStarts_.assign(used.size() + 1, 0);
    c = 0;
    // The counter c runs through the corners in the same order as Corner numbers them; k merely
    // counts the vertices down.
    for (int p = 0; p < PolsCount(); ++p)
        for (int k = VertexCount(p); k > 0; --k, ++c) {
            const uint32_t number = cornerPoints_[c];
            if (last[number] != static_cast<uint32_t>(p)) {
                last[number] = static_cast<uint32_t>(p);
                ++useStarts_[number + 1];
            }
        }
    for (size_t i = 1; i < useStarts_.size(); ++i)
        useStarts_[i] += useStarts_[i - 1];
    usePolygons_.resize(useStarts_.back());
    // A moving write position per point, kept apart so that useStarts_ itself stays unchanged.
    std::vector<uint32_t> fill(useStarts_.begin(), useStarts_.end() - 1);
    std::fill(last.begin(), last.end(), UINT32_MAX);
    c = 0;
    for (int p = 0; p < PolsCount(); ++p)
        for (int k = VertexCount(p); k > 0; --k, ++c) {
            const uint32_t number = cornerPoints_[c];
            if (last[number] != static_cast<uint32_t>(p)) {
                last[number] = static_cast<uint32_t>(p);
                usePolygons_[fill[number]++] = static_cast<uint32_t>(p);
            }
        }
}

std::span<const uint32_t> TLWPols::PolygonsOfVertex(int polygon, int k) const
{
    // Empty when the chunk has no points or no corners, in which case there is nothing to index.
    if (cornerPoints_.empty())
        return {};
    const uint32_t number = cornerPoints_[Corner(polygon, k)];
    return {usePolygons_.data() + useStarts_[number], usePolygons_.data() + useStarts_[number + 1]};
}

void TLWPols::Loaded()
{
    // The order matters: smoothing takes its angle from the surface that AssignSurfaces has just
    // set. Both wait for the end of the load, because surfaces and polygon tags can follow the
    // polygons in the file.
    TLWParentChunk::Loaded();
    AssignSurfaces();
    SmoothNormals();
}

// Follows each pair of a SURF tag chunk from tag index to tag string to the surface of that name,
// and stores its number. Where a polygon is tagged more than once the last pair wins.
void TLWPols::AssignSurfaces()
{
    // Untagged polygons take the first surface.
    for (TLWPolsInfo& info : PolsInfo)
        info.SurfId = 0;
    if (!HasItems())
        return;
    TLWChunkList* root = RootChunks();
    auto* tags = root != nullptr ? dynamic_cast<TLWTags*>(root->FirstChunk(TLWTags::GetID())) : nullptr;
    // With no TAGS chunk the count is 0, so any tag index is out of range at the check, before
    // root and tags are used.
    const int64_t tagCount = tags != nullptr ? static_cast<int64_t>(tags->Tags.size()) : 0;
    TLWChunkList* children = Items();
    for (int i = 0; i < children->Count(); ++i) {
        auto* ptag = dynamic_cast<TLWPTag*>(children->Items(i));
        if (ptag == nullptr || ptag->MapType != ID4("SURF"))
            continue;
        // Tags come in runs: the last one's surface is kept at hand.
        std::unordered_map<uint16_t, int32_t> surfaceOf;
        // Wider than a tag and starting at -1, so the first pair never matches it, whatever its
        // 16-bit tag.
        int32_t lastTag = -1, lastSurface = 0;
        for (int pair = 0; pair < ptag->TagCount(); ++pair) {
            const uint32_t polygon = ptag->Polygons[static_cast<size_t>(pair)];
            const uint16_t tag = ptag->TagIndices[static_cast<size_t>(pair)];
            CheckIndex(cFormat, "PTAG polygon", polygon, PolsCount(), "pair", pair);
            if (tag != lastTag) {
                CheckIndex(cFormat, "PTAG tag", tag, tagCount, "pair", pair);
                auto found = surfaceOf.find(tag);
                if (found == surfaceOf.end()) {
                    TLWSurf* surf = root->SurfaceNamed(tags->Tags[tag]);
                    // A tag that names no surface is remembered as -1, which keeps its polygons
                    // unsmoothed and spares a second search.
                    found = surfaceOf.emplace(tag, surf != nullptr ? surf->SurfId() : -1).first;
                }
                lastTag = tag;
                lastSurface = found->second;
            }
            PolsInfo[polygon].SurfId = lastSurface;
        }
    }
}

// Each vertex normal is the polygon's own normal plus those of the polygons sharing the point
// within the surface's angle, scaled to unit length. The sums read only the flat Norm values and
// write only VertNorms, so the order of polygons does not affect the result.
void TLWPols::SmoothNormals()
{
    // The smoothing angle of each surface, once; polygons of no surface are not smoothed.
    TLWChunkList* root = RootChunks();
    std::vector<float> angles;
    auto angleOf = [&](int32_t surfId) -> float {
        if (surfId < 0 || root == nullptr)
            return 0;
        // Fills the table up to the number asked for, so each surface is asked for its SMAN value
        // once per polygon chunk. A surface without one gets 0, meaning no smoothing.
        if (static_cast<size_t>(surfId) >= angles.size()) {
            const size_t from = angles.size();
            angles.resize(static_cast<size_t>(surfId) + 1);
            for (size_t s = from; s < angles.size(); ++s) {
                TLWSurf* surf = root->SurfaceByNumber(static_cast<int>(s));
                angles[s] = surf != nullptr ? surf->FloatParam(ID4("SMAN")) : 0;
            }
        }
        return angles[static_cast<size_t>(surfId)];
    };
    if (!cornerPoints_.empty()) {
        // The cost is added up and charged before any comparison is made, so an excessive file is
        // refused up front. Chunks whose root list does not belong to a TLWObjectFile are not
        // charged.
        uint64_t comparisons = 0;
        for (int p = 0; p < PolsCount(); ++p)
            if (angleOf(PolsInfo[static_cast<size_t>(p)].SurfId) > 0)
                for (int k = VertexCount(p) - 1; k >= 0; --k)
                    comparisons += PolygonsOfVertex(p, k).size();
        if (auto* file = root != nullptr ? dynamic_cast<TLWObjectFile*>(root->Owner()) : nullptr)
            file->ChargeSmoothing(comparisons);
    }
    for (int p = 0; p < PolsCount(); ++p) {
        const TLWPolsInfo& info = PolsInfo[static_cast<size_t>(p)];
        const int n = VertexCount(p);
        const float angle = angleOf(info.SurfId);
        const bool smooth = angle > 0 && !cornerPoints_.empty();
        // Neighbours whose normals are clearly inside or outside the angle are told by the cosine; those near it by
        // the angle itself.
        const bool all = static_cast<double>(angle) >= std::numbers::pi;
        const double cosine = std::cos(static_cast<double>(angle));
        for (int k = 0; k < n; ++k) {
            TAffineVector normal = info.Norm;
            if (smooth) {
                for (const uint32_t q : PolygonsOfVertex(p, k)) {
                    if (q == static_cast<uint32_t>(p))
                        continue;
                    const TAffineVector& other = PolsInfo[q].Norm;
                    // Rounding can push the product of two unit vectors slightly past 1, where
                    // acos would return NaN.
                    const double dot = std::clamp(static_cast<double>(VectorDotProduct(info.Norm, other)), -1.0, 1.0);
                    bool within;
                    if (all)
                        within = true;
                    else if (dot > cosine + 1e-6)
                        within = true;
                    else if (dot < cosine - 1e-6)
                        within = false;
                    else
                        within = std::acos(dot) <= static_cast<double>(angle);
                    if (within)
                        normal = VectorAdd(normal, other);
                }
                normal = Normalised(normal);
            }
            VertNorms[Corner(p, k)] = normal;
        }
    }
}

void TLWPols::Clear()
{
    Indices.clear();
    PolsInfo.clear();
    VertNorms.clear();
    cornerPoints_.clear();
    useStarts_.clear();
    usePolygons_.clear();
    TLWParentChunk::Clear();
}

// ---- TLWVMap ----

void TLWVMap::LoadData(TLWReader& reader)
{
    VMapType = reader.ID();
    Dimensions = reader.U2();
    Name = reader.S0();
    // Entries without values are not read at all; LoadFromStream skips the remaining data.
    if (Dimensions == 0)
        return;
    // Each entry takes two bytes of index and four a value at least.
    const uint32_t least = 2 + 4u * Dimensions;
    Vertices.reserve(reader.Left() / least);
    ValueData.reserve(reader.Left() / least * Dimensions);
    while (reader.Left() > 0) {
        Vertices.push_back(reader.VX());
        reader.Need(4u * Dimensions);
        for (int d = 0; d < Dimensions; ++d)
            ValueData.push_back(reader.F4());
    }
}

void TLWVMap::Clear()
{
    Vertices.clear();
    ValueData.clear();
    TLWChunk::Clear();
}

// ---- TLWTags ----

void TLWTags::LoadData(TLWReader& reader)
{
    while (reader.Left() > 0)
        Tags.push_back(reader.S0());
}

void TLWTags::Clear()
{
    Tags.clear();
    TLWChunk::Clear();
}

// ---- TLWPTag ----

void TLWPTag::LoadData(TLWReader& reader)
{
    MapType = reader.ID();
    // A pair takes at least four bytes, two for the polygon index and two for the tag.
    Polygons.reserve(reader.Left() / 4);
    TagIndices.reserve(reader.Left() / 4);
    while (reader.Left() > 0) {
        Polygons.push_back(reader.VX());
        TagIndices.push_back(reader.U2());
    }
}

// Built at the first call and kept, so changes to TagIndices after that show only once Clear has
// dropped the list.
const std::vector<uint16_t>& TLWPTag::Tags()
{
    if (tags_ == nullptr) {
        tags_ = std::make_unique<std::vector<uint16_t>>();
        std::unordered_set<uint16_t> seen;
        int32_t last = -1;
        for (const uint16_t tag : TagIndices) {
            // Comparing with the previous tag first saves a set lookup for every further pair of a
            // run; the set catches tags that return later.
            if (tag != last && seen.insert(tag).second)
                tags_->push_back(tag);
            last = tag;
        }
    }
    return *tags_;
}

void TLWPTag::Clear()
{
    Polygons.clear();
    TagIndices.clear();
    tags_.reset();
    TLWChunk::Clear();
}

// ---- TLWSurf ----

void TLWSurf::LoadData(TLWReader& reader)
{
    Name = reader.S0();
    Source = reader.S0();
    ReadSubChunks(reader, reader.End());
}

std::span<const uint8_t> TLWSurf::ParamAddr(TID4 param) const
{
    std::span<const uint8_t> data = TLWParentChunk::ParamAddr(param);
    if (data.empty() && !Source.empty()) {
        // The source surface's own value: sources are not followed further, so a cycle of them ends.
        TLWChunkList* root = RootChunks();
        TLWSurf* source = root != nullptr ? root->SurfaceNamed(Source) : nullptr;
        // The qualified call goes past this override, and it is what keeps the search to one step.
        // A surface naming itself as its source is not searched twice.
        if (source != nullptr && source != this)
            data = source->TLWParentChunk::ParamAddr(param);
    }
    return data;
}

// ---- TLWLayr ----

void TLWLayr::LoadData(TLWReader& reader)
{
    LayrNumber = reader.U2();
    Flags = reader.U2();
    Pivot = reader.Vec12();
    Name = reader.S0();
    if (reader.Left() > 2)
        Parent = reader.U2();
}

// ---- TLWClip ----

void TLWClip::LoadData(TLWReader& reader)
{
    ClipIndex = reader.U4();
    ReadSubChunks(reader, reader.End());
}

// ---- TLWObjectFile ----

TLWObjectFile::TLWObjectFile() : chunks_(std::make_unique<TLWChunkList>(true, this)) {}

TLWObjectFile::~TLWObjectFile() = default;

// The sum runs over all polygon chunks of a load, so many moderate chunks cannot together exceed
// what one may not.
void TLWObjectFile::ChargeSmoothing(uint64_t comparisons)
{
    smoothingComparisons_ += comparisons;
    if (smoothingComparisons_ > cMaxSmoothingComparisons)
        RaiseInvalidFile(cFormat, "smoothing the polygons that share points takes more than " +
                                      std::to_string(cMaxSmoothingComparisons) + " comparisons");
}

// Reads the rest of the stream into memory, checks the header, and then sorts the flat sequence of
// chunks into a tree: vertex maps go under the latest points, polygon tags under the latest
// polygons, and other chunks under the current layer.
void TLWObjectFile::LoadFromStream(TStream* aStream)
{
    smoothingComparisons_ = 0;
    const int64_t left = std::max<int64_t>(aStream->Size() - aStream->Position(), 0);
    if (left > static_cast<int64_t>(UINT32_MAX))
        RaiseInvalidFile(cFormat, "a file of " + std::to_string(left) + " bytes is more than 4 GB");
    std::vector<uint8_t> bytes(static_cast<size_t>(left));
    aStream->ReadBuffer(bytes.data(), left);
    TLWReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));

    std::string form = ID4ToString(reader.ID());
    // Only the FORM marker is accepted in any letter case; the LWO2 type below must match exactly.
    for (char& c : form)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (form != "FORM")
        throw Exception("Invalid magic number. Not a valid Lightwave Object");
    // The FORM size is read just to step over it; the loop below goes by the real number of bytes.
    reader.U4();
    if (reader.ID() != ID4("LWO2"))
        throw Exception("Only Version 6.0+ version objects are supported.");

    TLWChunkList* top = chunks_.get();
    TLWChunkList* current = top;
    // These two stay nil until the first POLS or PNTS has been read, so a polygon tag or vertex
    // map before that is rejected. They are not reset by a new layer.
    TLWChunkList* polygonChildren = nullptr;
    TLWChunkList* pointChildren = nullptr;
    bool anyLayer = false;
    while (reader.Position() < reader.FileSize()) {
        const TID4 id = reader.ID();
        TLWChunkList* list = current;
        if (id == ID4("PTAG")) {
            list = polygonChildren;
        } else if (id == ID4("VMAP") || id == ID4("VMAD")) {
            list = pointChildren;
        } else if (id == ID4("LAYR") || id == ID4("SURF") || id == ID4("TAGS") || id == ID4("CLIP")) {
            // These always stand at top level, and they also end the current layer: chunks that
            // follow a SURF stay at the top until the next LAYR.
            list = current = top;
        } else if (id == ID4("POLS") && !anyLayer) {
            list = nullptr;
        }
        if (list == nullptr)
            RaiseInvalidFile(cFormat, ID4ToString(id) + " chunk outside its parent");
        TLWChunk* chunk = CreateChunk(id, &NewChunk<TLWChunk>);
        chunk->ID = id;
        list->Add(chunk);
        // Reading comes after Add because a polygon chunk finds its layer's points through
        // ParentChunk.
        chunk->LoadFromStream(reader);
        if (auto* layer = dynamic_cast<TLWLayr*>(chunk)) {
            current = layer->Items();
            anyLayer = true;
        } else if (auto* pols = dynamic_cast<TLWPols*>(chunk)) {
            polygonChildren = pols->Items();
        } else if (auto* pnts = dynamic_cast<TLWPnts*>(chunk)) {
            pointChildren = pnts->Items();
        }
    }
    // Only now are all tags and surfaces known, wherever they stood in the file.
    top->Loaded();
}

// ---- Content directory ----

std::string LWBareFileName(const std::string& fileName)
{
    // Both separators count on every platform, since the file may come from another one:
    // "D:\img\wood.png" gives "wood.png". A name ending in a separator gives an empty string.
    const size_t slash = fileName.find_last_of("/\\");
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::string TLWContentDir::FindContent(const std::string& fileName) const
{
    if (fileName.empty())
        return {};
    if (FileStreamExists(fileName))
        return fileName;
    const std::string bare = LWBareFileName(fileName);
    if (!bare.empty() && bare != fileName && FileStreamExists(bare))
        return bare;
    return {};
}

TLWContentDir* LWContentDir()
{
    if (vContentDir == nullptr)
        vContentDir = std::make_unique<TLWContentDir>();
    return vContentDir.get();
}

// ---- Chunk-class registry ----

const std::vector<TLWChunkClassEntry>& LWChunkClasses()
{
    return vChunkClasses;
}

// Returns a new chunk that belongs to the caller until it is added to an owning list. The ID field
// is left for the caller to set, as the default classes serve many IDs.
TLWChunk* CreateChunk(TID4 id, TLWChunkFactory defaultClass)
{
    for (const TLWChunkClassEntry& entry : vChunkClasses)
        if (entry.ID == id)
            return entry.Create();
    return defaultClass();
}

void RegisterLWChunkClasses()
{
    // Replaces the whole list, so calling it again does not add the classes twice.
    vChunkClasses = {EntryOf<TLWPnts>(), EntryOf<TLWPols>(), EntryOf<TLWVMap>(), EntryOf<TLWTags>(),
                     EntryOf<TLWPTag>(), EntryOf<TLWSurf>(), EntryOf<TLWLayr>(), EntryOf<TLWClip>()};
}

void UnregisterLWChunkClasses()
{
    vChunkClasses.clear();
    // Pointers obtained from LWContentDir end here; a later call makes a new object.
    vContentDir.reset();
}

} // namespace vx
