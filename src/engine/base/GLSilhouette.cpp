// Silhouette lists and the mesh connectivity that builds them.
#include "engine/base/GLSilhouette.h"

#include "engine/base/VectorGeometry.h"

#include <algorithm>
#include <bit>

namespace vx {

// ---- TGLSilhouette ----------------------------------------------------------------------------------------------

TGLSilhouette::TGLSilhouette() : FVertices(new TVectorList), FIndices(new TIntegerList), FCapIndices(new TIntegerList)
{}

TGLSilhouette::~TGLSilhouette()
{
    delete FCapIndices;
    delete FIndices;
    delete FVertices;
}

void TGLSilhouette::Flush()
{
    FVertices->Flush();
    FIndices->Flush();
    FCapIndices->Flush();
}

// Meant to run once per build: a second call would take the directions for points and the quads
// for pairs.
void TGLSilhouette::ExtrudeFromOrigin(const TAffineVector& origin)
{
    // The old count is kept because it is also the offset from a vertex to its direction. List is
    // fetched after SetCount, since growing may move the storage.
    const int n = FVertices->Count();
    FVertices->SetCount(2 * n);
    PVectorArray v = FVertices->List();
    for (int i = 0; i < n; ++i)
        v[n + i] = VectorMake(VectorSubtract(AffineVectorMake(v[i]), origin), 0);

    // Pairs become quads in place, from the last so that no pair is overwritten before it is read.
    const int edges = FIndices->Count() / 2;
    // With n = 4, the pair (0, 1) becomes (0, 1, 5, 4).
    FIndices->SetCount(4 * edges);
    PIntegerArray e = FIndices->List();
    for (int k = edges - 1; k >= 0; --k) {
        const std::int32_t a = e[2 * k], b = e[2 * k + 1];
        e[4 * k] = a;
        e[4 * k + 1] = b;
        e[4 * k + 2] = b + n;
        e[4 * k + 3] = a + n;
    }

    // Walking backwards while appending reverses the original caps, and each slot just read is
    // overwritten with its far counterpart. With n = 3, the cap (0, 1, 2) ends as (3, 4, 5)
    // followed by (2, 1, 0). The count is fixed beforehand because the list grows inside the loop.
    const int caps = FCapIndices->Count();
    FCapIndices->SetCapacity(2 * caps);
    for (int i = caps - 1; i >= 0; --i) {
        const std::int32_t a = (*FCapIndices)[i];
        FCapIndices->Add(a);
        (*FCapIndices)[i] = n + a;
    }
}

// ---- TBaseConnectivity ------------------------------------------------------------------------------------------

TBaseConnectivity::TBaseConnectivity(bool precomputeFaceNormal) : FPrecomputeFaceNormal(precomputeFaceNormal) {}

// Without mesh data there is nothing to collect, so aSilhouette stays as passed, nil included.
void TBaseConnectivity::BuildSilhouette(const TGLSilhouetteParameters&, TGLSilhouette*&, bool) {}

// ---- TConnectivity ----------------------------------------------------------------------------------------------

TConnectivity::TConnectivity(bool precomputeFaceNormal)
    : TBaseConnectivity(precomputeFaceNormal), FEdgeVertices(new TIntegerList), FEdgeFaces(new TIntegerList),
      FFaceVisible(new TByteList), FVertexIndices(new TIntegerList), FFaceNormal(new TAffineVectorList),
      FVertexMemory(new TIntegerList), FVertices(new TAffineVectorList)
{}

TConnectivity::~TConnectivity()
{
    // Runs while the lists still exist; FVertices may be nil here, which both Clear and delete
    // accept.
    Clear();
    delete FEdgeVertices;
    delete FEdgeFaces;
    delete FFaceVisible;
    delete FVertexIndices;
    delete FFaceNormal;
    delete FVertexMemory;
    delete FVertices;
}

std::int32_t TConnectivity::CountEdges()
{
    return FEdgeVertices->Count() / 2;
}

std::int32_t TConnectivity::CountFaces()
{
    return FFaceVisible->Count();
}

void TConnectivity::Clear()
{
    FEdgeVertices->Clear();
    FEdgeFaces->Clear();
    FFaceVisible->Clear();
    FVertexIndices->Clear();
    FFaceNormal->Clear();
    FVertexMemory->Clear();
    // The lookup tables hold positions in the lists emptied above, so they must be reset together
    // with them.
    FEdgeIndex.clear();
    FVertexIndex.clear();
    FIndexedVertices = 0;
    if (FVertices != nullptr)
        FVertices->Clear();
}

void TConnectivity::AddEdgeOfFace(std::int32_t vertexIndex1, std::int32_t vertexIndex2, std::int32_t faceID)
{
    const std::uint32_t lo = static_cast<std::uint32_t>(std::min(vertexIndex1, vertexIndex2));
    const std::uint32_t hi = static_cast<std::uint32_t>(std::max(vertexIndex1, vertexIndex2));
    // The smaller index fills the upper 32 bits, so (5, 2) and (2, 5) give the same key. The value
    // is the position the edge will take if it is new; try_emplace leaves a known edge's value
    // alone.
    const auto [it, added] = FEdgeIndex.try_emplace((std::uint64_t(lo) << 32) | hi, FEdgeVertices->Count() / 2);
    if (!added) {
        (*FEdgeFaces)[2 * it->second + 1] = faceID;
        return;
    }
    // The vertices keep the order in which the first face runs along the edge; BuildSilhouette
    // relies on it to orient the result.
    FEdgeVertices->Add(vertexIndex1, vertexIndex2);
    FEdgeFaces->Add(faceID, -1);
}

// Face n owns entries 3n to 3n + 2 of FVertexIndices and entry n of FFaceVisible and, when
// precomputed, FFaceNormal, so these lists must grow together. With precomputed normals the three
// vertices must already be in FVertices, and moving them later does not update the normal.
std::int32_t TConnectivity::AddFace(std::int32_t vertexIndex1, std::int32_t vertexIndex2, std::int32_t vertexIndex3)
{
    FVertexIndices->Add(vertexIndex1, vertexIndex2, vertexIndex3);
    if (FPrecomputeFaceNormal)
        FFaceNormal->Add(
            CalcPlaneNormal((*FVertices)[vertexIndex1], (*FVertices)[vertexIndex2], (*FVertices)[vertexIndex3]));
    const std::int32_t faceID = FFaceVisible->Add(0);
    AddEdgeOfFace(vertexIndex1, vertexIndex2, faceID);
    AddEdgeOfFace(vertexIndex2, vertexIndex3, faceID);
    AddEdgeOfFace(vertexIndex3, vertexIndex1, faceID);
    return faceID;
}

namespace {

// Exact comparison of the components: -0 and +0 are one point, and a component that is NaN equals nothing.
bool Comparable(const TAffineVector& v)
{
    return v[0] == v[0] && v[1] == v[1] && v[2] == v[2];
}

// Adding +0 turns -0 into +0, so both zeros give the same bits and find the same vertex.
std::uint32_t KeyBits(float value)
{
    return std::bit_cast<std::uint32_t>(value + 0.0f);
}

// Spreads nearby inputs over the whole range; each step is reversible, so two different inputs
// never give the same result.
std::uint64_t Mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

} // namespace

std::size_t TConnectivity::TVertexKeyHash::operator()(const TVertexKey& key) const
{
    // The offset on Z keeps the two halves from cancelling: without it, every key with Y = 0 and X
    // = Z would hash to 0.
    return static_cast<std::size_t>(Mix(key.X | std::uint64_t(key.Y) << 32) ^ Mix(key.Z + 0x9e3779b97f4a7c15ull));
}

// Catches up with vertices appended since the last call, including those added directly through
// Vertices(). A list that has shrunk makes the table start over, as its indices may point past the
// end.
void TConnectivity::IndexVertices()
{
    const int count = FVertices->Count();
    if (count < FIndexedVertices) {
        FVertexIndex.clear();
        FIndexedVertices = 0;
    }
    for (; FIndexedVertices < count; ++FIndexedVertices) {
        const TAffineVector& v = (*FVertices)[FIndexedVertices];
        // try_emplace keeps the lowest index when a point occurs more than once.
        if (Comparable(v))
            FVertexIndex.try_emplace(TVertexKey{KeyBits(v[0]), KeyBits(v[1]), KeyBits(v[2])}, FIndexedVertices);
    }
}

std::int32_t TConnectivity::FindOrAddVertex(const TAffineVector& vertex)
{
    // A point with a NaN component equals nothing, not even itself, so it is appended as a new
    // vertex each time.
    if (!Comparable(vertex))
        return FVertices->Add(vertex);
    IndexVertices();
    const TVertexKey key{KeyBits(vertex[0]), KeyBits(vertex[1]), KeyBits(vertex[2])};
    if (const auto found = FVertexIndex.find(key); found != FVertexIndex.end()) {
        // The table may be out of date because callers can edit the list, so a hit counts only if
        // the vertex still holds the point.
        if ((*FVertices)[found->second] == vertex)
            return found->second;
        // The list was changed in place: looked up the long way, and indexed afresh for the next points.
        FVertexIndex.clear();
        FIndexedVertices = 0;
        const std::int32_t i = FVertices->FindOrAdd(vertex);
        IndexVertices();
        return i;
    }
    const std::int32_t i = FVertices->Add(vertex);
    IndexVertices();
    return i;
}

std::int32_t TConnectivity::AddFaceVertices(const TAffineVector& vertex1, const TAffineVector& vertex2,
                                            const TAffineVector& vertex3)
{
    // Separate statements fix the order in which new vertices are appended; as arguments of one
    // call, their order would be unspecified.
    const std::int32_t a = FindOrAddVertex(vertex1);
    const std::int32_t b = FindOrAddVertex(vertex2);
    const std::int32_t c = FindOrAddVertex(vertex3);
    return AddFace(a, b, c);
}

std::int32_t TConnectivity::AddQuadPoints(const TAffineVector& vertex1, const TAffineVector& vertex2,
                                          const TAffineVector& vertex3, const TAffineVector& vertex4)
{
    const std::int32_t a = FindOrAddVertex(vertex1);
    const std::int32_t b = FindOrAddVertex(vertex2);
    const std::int32_t c = FindOrAddVertex(vertex3);
    const std::int32_t d = FindOrAddVertex(vertex4);
    // Both triangles share the diagonal between c and a, which is therefore recorded once with two
    // faces and drops out of the silhouette while both face the same way. The second face has the
    // index after the first.
    const std::int32_t first = AddFace(a, b, c);
    AddFace(c, d, a);
    return first;
}

std::int32_t TConnectivity::SilhouetteVertexIndex(const TGLSilhouetteParameters&, TGLSilhouette* aSilhouette,
                                                  std::int32_t index)
{
    // The memory grows only as far as the highest index asked for, with -1 marking vertices not
    // yet copied.
    while (FVertexMemory->Count() <= index)
        FVertexMemory->Add(-1);
    std::int32_t& slot = (*FVertexMemory)[index];
    if (slot == -1)
        slot = aSilhouette->Vertices()->AddPoint((*FVertices)[index]);
    return slot;
}

// Only SeenFrom and CappingRequired affect the result; Style and LightDirection are not read.
void TConnectivity::BuildSilhouette(const TGLSilhouetteParameters& silhouetteParameters, TGLSilhouette*& aSilhouette,
                                    bool addToSilhouette)
{
    if (aSilhouette == nullptr)
        aSilhouette = new TGLSilhouette;
    else if (!addToSilhouette)
        aSilhouette->Flush();
    // Remembered indices belong to the previous build. When adding to a filled silhouette,
    // vertices are therefore appended again rather than shared with its earlier content.
    FVertexMemory->Flush();

    const TAffineVector& seenFrom = silhouetteParameters.SeenFrom;
    const int faces = FFaceVisible->Count();
    for (int i = 0; i < faces; ++i) {
        const std::int32_t a = (*FVertexIndices)[3 * i], b = (*FVertexIndices)[3 * i + 1],
                           c = (*FVertexIndices)[3 * i + 2];
        const TAffineVector& va = (*FVertices)[a];
        const TAffineVector normal =
            FPrecomputeFaceNormal ? (*FFaceNormal)[i] : CalcPlaneNormal(va, (*FVertices)[b], (*FVertices)[c]);
        // The sign tells on which side of the face's plane the point lies: for a face at z = 0
        // with normal +z, a point at z = 5 is in front and one at z = -1 behind. A point exactly
        // in the plane counts as in front.
        const bool lit = PointProject(seenFrom, va, normal) >= 0;
        (*FFaceVisible)[i] = lit ? 1 : 0;
        if (!lit && silhouetteParameters.CappingRequired) {
            const std::int32_t ic = SilhouetteVertexIndex(silhouetteParameters, aSilhouette, c);
            const std::int32_t ib = SilhouetteVertexIndex(silhouetteParameters, aSilhouette, b);
            const std::int32_t ia = SilhouetteVertexIndex(silhouetteParameters, aSilhouette, a);
            // The cap keeps the face's own winding, although its corners were looked up from c to
            // a, which only affects the order of new silhouette vertices.
            aSilhouette->CapIndices()->Add(ia, ib, ic);
        }
    }

    // Needs the flags of all faces, so it cannot be merged into the loop above.
    const int edges = FEdgeVertices->Count() / 2;
    for (int e = 0; e < edges; ++e) {
        const std::int32_t va = (*FEdgeVertices)[2 * e], vb = (*FEdgeVertices)[2 * e + 1];
        const std::int32_t f1 = (*FEdgeFaces)[2 * e], f2 = (*FEdgeFaces)[2 * e + 1];
        // The test for -1 comes first because an edge with a single face has no second flag to
        // read. Such an edge goes on, and is kept only if its face is turned away.
        if (f2 != -1 && (*FFaceVisible)[f1] == (*FFaceVisible)[f2])
            continue;
        // Oriented by the face turned away from the point, so that extruded quads face outwards.
        if ((*FFaceVisible)[f1] == 0) {
            const std::int32_t ia = SilhouetteVertexIndex(silhouetteParameters, aSilhouette, va);
            const std::int32_t ib = SilhouetteVertexIndex(silhouetteParameters, aSilhouette, vb);
            aSilhouette->Indices()->Add(ia, ib);
        } else if (f2 != -1) {
            // Here the second face is the one turned away. With consistent winding it runs along
            // the edge against the stored order, so (3, 7) is added as (7, 3).
            const std::int32_t ib = SilhouetteVertexIndex(silhouetteParameters, aSilhouette, vb);
            const std::int32_t ia = SilhouetteVertexIndex(silhouetteParameters, aSilhouette, va);
            aSilhouette->Indices()->Add(ib, ia);
        }
    }
}

} // namespace vx
