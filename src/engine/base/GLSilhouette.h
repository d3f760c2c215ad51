// Silhouettes for shadow volumes and outlines. TConnectivity records a triangle mesh's faces and the edges between
// them once; BuildSilhouette then collects, for a point of view, the edges between faces turned towards it and
// faces turned away (and, for capped volumes, the faces turned away) into a TGLSilhouette, a compact vertex list
// with edge and cap index lists that a shadow renderer extrudes to infinity.
#pragma once

#include "engine/base/VectorLists.h"
#include "engine/base/VectorTypes.h"
#include "rtl/SystemObject.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace vx {

enum TGLSilhouetteStyle : std::uint8_t { ssOmni, ssParallel };

// What a silhouette is built for; compared byte for byte by the objects that cache silhouettes.
#pragma pack(push, 1)
struct TGLSilhouetteParameters {
    TAffineVector SeenFrom;
    TAffineVector LightDirection;
    TGLSilhouetteStyle Style;
    bool CappingRequired;
};
#pragma pack(pop)
static_assert(sizeof(TGLSilhouetteParameters) == 26);

class TGLSilhouette : public TObject {
    VX_CLASS(TGLSilhouette, TObject)
public:
    TGLSilhouette();
    ~TGLSilhouette() override;

    // Points (w = 1); after extrusion the second half holds the directions away from the origin (w = 0).
    TVectorList* Vertices() const { return FVertices; }
    // Vertex index pairs, one per edge; after extrusion, quadruples.
    TIntegerList* Indices() const { return FIndices; }
    // Vertex index triples, one per cap triangle.
    TIntegerList* CapIndices() const { return FCapIndices; }
    TGLSilhouetteParameters& Parameters() { return FParameters; }
    const TGLSilhouetteParameters& Parameters() const { return FParameters; }
    void SetParameters(const TGLSilhouetteParameters& value) { FParameters = value; }

    // Empties the three lists, keeping their memory.
    void Flush();
    // Adds for every vertex its direction away from origin, turns each edge pair (a, b) into the quad
    // (a, b, b + n, a + n) and each cap into a cap at infinity (same winding) plus the original cap reversed.
    void ExtrudeFromOrigin(const TAffineVector& origin);

private:
    TVectorList* FVertices;
    TIntegerList* FIndices;
    TIntegerList* FCapIndices;
    TGLSilhouetteParameters FParameters{};
};

class TBaseConnectivity : public TObject {
    VX_CLASS(TBaseConnectivity, TObject)
public:
    explicit TBaseConnectivity(bool precomputeFaceNormal);

    virtual std::int32_t CountEdges() { return 0; }
    virtual std::int32_t CountFaces() { return 0; }
    // Fills aSilhouette (created when nil) with the silhouette seen from silhouetteParameters.SeenFrom; it is
    // emptied first unless addToSilhouette is set.
    virtual void BuildSilhouette(const TGLSilhouetteParameters& silhouetteParameters, TGLSilhouette*& aSilhouette,
                                 bool addToSilhouette);

    bool PrecomputeFaceNormal() const { return FPrecomputeFaceNormal; }

protected:
    bool FPrecomputeFaceNormal;
};

class TConnectivity : public TBaseConnectivity {
    VX_CLASS(TConnectivity, TBaseConnectivity)
public:
    explicit TConnectivity(bool precomputeFaceNormal);
    ~TConnectivity() override;

    std::int32_t CountEdges() override;
    std::int32_t CountFaces() override;
    void BuildSilhouette(const TGLSilhouetteParameters& silhouetteParameters, TGLSilhouette*& aSilhouette,
                         bool addToSilhouette) override;
    // Empties every list and releases its memory.
    virtual void Clear();

    // Records that face faceID uses the edge (a, b): a known edge (either direction) gets it as its second face
    // (a third face replaces the second), a new edge is appended with faceID as its first face.
    void AddEdgeOfFace(std::int32_t vertexIndex1, std::int32_t vertexIndex2, std::int32_t faceID);
    // Adds the face with these vertex indices and its three edges; returns the face index.
    std::int32_t AddFace(std::int32_t vertexIndex1, std::int32_t vertexIndex2, std::int32_t vertexIndex3);
    // As AddFace, with the corners found in (or added to) the vertex list by exact comparison.
    std::int32_t AddFaceVertices(const TAffineVector& vertex1, const TAffineVector& vertex2,
                                 const TAffineVector& vertex3);
    // The faces (p1, p2, p3) and (p3, p4, p1); returns the first one's index.
    std::int32_t AddQuadPoints(const TAffineVector& vertex1, const TAffineVector& vertex2, const TAffineVector& vertex3,
                               const TAffineVector& vertex4);
    // The silhouette index of mesh vertex index, adding the vertex to the silhouette on first use in this build.
    std::int32_t SilhouetteVertexIndex(const TGLSilhouetteParameters& silhouetteParameters, TGLSilhouette* aSilhouette,
                                       std::int32_t index);

    TAffineVectorList* Vertices() const { return FVertices; }

protected:
    TIntegerList* FEdgeVertices;  // two vertex indices per edge
    TIntegerList* FEdgeFaces;     // two face indices per edge; the second is -1 while one face uses it
    TByteList* FFaceVisible;      // per face: turned towards the point of the last build
    TIntegerList* FVertexIndices; // three per face
    TAffineVectorList* FFaceNormal;
    TIntegerList* FVertexMemory; // per mesh vertex: its silhouette index in the current build, or -1
    // The mesh vertices; a descendant that shares another object's list sets this to nil before it is destroyed.
    TAffineVectorList* FVertices;

private:
    // The index of a point in FVertices as FindOrAdd answers it; the index follows the list's end and is taken
    // again when the list is shorter than it, or when a vertex it names no longer holds its point.
    std::int32_t FindOrAddVertex(const TAffineVector& vertex);
    void IndexVertices();

    struct TVertexKey {
        std::uint32_t X, Y, Z;
        bool operator==(const TVertexKey&) const = default;
    };
    struct TVertexKeyHash {
        std::size_t operator()(const TVertexKey& key) const;
    };

    // Edge index by its two vertex indices (smaller first), so that adding a face costs the same on any mesh size.
    std::unordered_map<std::uint64_t, std::int32_t> FEdgeIndex;
    // The first vertex of each point, for the points added by AddFaceVertices and AddQuadPoints, so that adding a
    // face by its points costs the same on any mesh size; FIndexedVertices is how many of FVertices it has seen.
    std::unordered_map<TVertexKey, std::int32_t, TVertexKeyHash> FVertexIndex;
    std::int32_t FIndexedVertices = 0;
};

} // namespace vx
