#include "engine/base/GLSilhouette.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace vx {
namespace {

std::vector<std::int32_t> Items(const TIntegerList* list)
{
    return std::vector<std::int32_t>(list->List(), list->List() + list->Count());
}

std::vector<TVector> Items(const TVectorList* list)
{
    return std::vector<TVector>(list->List(), list->List() + list->Count());
}

TGLSilhouetteParameters SeenFrom(const TAffineVector& p, bool caps)
{
    TGLSilhouetteParameters r{};
    r.SeenFrom = p;
    r.Style = ssOmni;
    r.CappingRequired = caps;
    return r;
}

// Exposes the edge table.
class ProbeConnectivity : public TConnectivity {
public:
    using TConnectivity::TConnectivity;
    std::vector<std::int32_t> EdgeVertices() const { return Items(FEdgeVertices); }
    std::vector<std::int32_t> EdgeFaces() const { return Items(FEdgeFaces); }
};

// Two triangles folded along the edge v1-v2: (v0, v1, v2) faces +z, (v2, v1, v3) leans away from (-1, -1, 1).
const TAffineVector kV0{0, 0, 0}, kV1{1, 0, 0}, kV2{0, 1, 0}, kV3{1, 1, -1};

TEST(Silhouette, ParametersLayout)
{
    EXPECT_EQ(offsetof(TGLSilhouetteParameters, SeenFrom), 0u);
    EXPECT_EQ(offsetof(TGLSilhouetteParameters, LightDirection), 12u);
    EXPECT_EQ(offsetof(TGLSilhouetteParameters, Style), 24u);
    EXPECT_EQ(offsetof(TGLSilhouetteParameters, CappingRequired), 25u);
}

TEST(Silhouette, ConnectivityRecordsEdgesOnce)
{
    ProbeConnectivity c(false);
    EXPECT_EQ(c.AddFaceVertices(kV0, kV1, kV2), 0);
    EXPECT_EQ(c.AddFaceVertices(kV2, kV1, kV3), 1);
    EXPECT_EQ(c.Vertices()->Count(), 4); // shared corners found again
    EXPECT_EQ(c.CountFaces(), 2);
    EXPECT_EQ(c.CountEdges(), 5);
    EXPECT_EQ(c.EdgeVertices(), (std::vector<std::int32_t>{0, 1, 1, 2, 2, 0, 1, 3, 3, 2}));
    EXPECT_EQ(c.EdgeFaces(), (std::vector<std::int32_t>{0, -1, 0, 1, 0, -1, 1, -1, 1, -1}));

    // A third face on an edge replaces the second.
    c.AddFace(1, 0, 3);
    EXPECT_EQ(c.EdgeFaces()[1], 2);
    EXPECT_EQ(c.CountEdges(), 6);

    ProbeConnectivity quad(true);
    EXPECT_EQ(quad.AddQuadPoints({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}), 0);
    EXPECT_EQ(quad.CountFaces(), 2);
    EXPECT_EQ(quad.CountEdges(), 5);
    EXPECT_EQ(quad.EdgeVertices(), (std::vector<std::int32_t>{0, 1, 1, 2, 2, 0, 2, 3, 3, 0}));

    quad.Clear();
    EXPECT_EQ(quad.CountFaces(), 0);
    EXPECT_EQ(quad.CountEdges(), 0);
    EXPECT_EQ(quad.Vertices()->Count(), 0);
}

TEST(Silhouette, FoldedPairGivesTheUnlitTrianglesEdges)
{
    for (bool precompute : {false, true}) {
        TConnectivity c(precompute);
        c.AddFaceVertices(kV0, kV1, kV2);
        c.AddFaceVertices(kV2, kV1, kV3);

        TGLSilhouette* s = nullptr;
        c.BuildSilhouette(SeenFrom({-1, -1, 1}, false), s, false);
        ASSERT_NE(s, nullptr);
        std::unique_ptr<TGLSilhouette> owned(s);
        // The shared edge (oriented as the unlit face runs) and its two border edges; vertices v2, v1, v3.
        EXPECT_EQ(Items(s->Indices()), (std::vector<std::int32_t>{0, 1, 1, 2, 2, 0})) << precompute;
        EXPECT_EQ(Items(s->Vertices()), (std::vector<TVector>{{0, 1, 0, 1}, {1, 0, 0, 1}, {1, 1, -1, 1}}));
        EXPECT_EQ(s->CapIndices()->Count(), 0);

        // With caps the unlit face's corners are taken c, b, a: vertices v3, v1, v2.
        c.BuildSilhouette(SeenFrom({-1, -1, 1}, true), s, false);
        EXPECT_EQ(Items(s->Vertices()), (std::vector<TVector>{{1, 1, -1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}));
        EXPECT_EQ(Items(s->CapIndices()), (std::vector<std::int32_t>{2, 1, 0}));
        EXPECT_EQ(Items(s->Indices()), (std::vector<std::int32_t>{2, 1, 1, 0, 0, 2}));
    }
}

TEST(Silhouette, LoneTriangle)
{
    struct Case {
        TAffineVector seenFrom;
        std::vector<std::int32_t> edges;
        const char* what;
    };
    const Case cases[] = {
        {{0.2f, 0.2f, 5}, {}, "facing the point"},
        {{5, 5, 0}, {}, "the point in its plane counts as lit"},
        {{0.2f, 0.2f, -5}, {0, 1, 1, 2, 2, 0}, "facing away: its border in its winding"},
    };
    for (const Case& k : cases) {
        TConnectivity c(false);
        c.AddFaceVertices(kV0, kV1, kV2);
        auto s = std::make_unique<TGLSilhouette>();
        TGLSilhouette* p = s.get();
        c.BuildSilhouette(SeenFrom(k.seenFrom, false), p, false);
        EXPECT_EQ(p, s.get());
        EXPECT_EQ(Items(s->Indices()), k.edges) << k.what;
    }
}

TEST(Silhouette, AddingRestartsTheVertexMemory)
{
    TConnectivity c(false);
    c.AddFaceVertices(kV0, kV1, kV2);
    auto s = std::make_unique<TGLSilhouette>();
    TGLSilhouette* p = s.get();
    const TGLSilhouetteParameters away = SeenFrom({0.2f, 0.2f, -5}, false);
    c.BuildSilhouette(away, p, false);
    c.BuildSilhouette(away, p, true);
    EXPECT_EQ(s->Vertices()->Count(), 6);
    EXPECT_EQ(Items(s->Indices()), (std::vector<std::int32_t>{0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 3}));
    c.BuildSilhouette(away, p, false); // emptied first
    EXPECT_EQ(s->Vertices()->Count(), 3);
    EXPECT_EQ(Items(s->Indices()), (std::vector<std::int32_t>{0, 1, 1, 2, 2, 0}));
}

TEST(Silhouette, ExtrudeFromOrigin)
{
    TGLSilhouette s;
    s.Vertices()->AddPoint(TAffineVector{1, 0, 0});
    s.Vertices()->AddPoint(TAffineVector{0, 2, 0});
    s.Vertices()->AddPoint(TAffineVector{0, 0, 3});
    s.Indices()->Add(0, 1);
    s.CapIndices()->Add(0, 1, 2);
    s.ExtrudeFromOrigin({1, 1, 1});
    EXPECT_EQ(Items(s.Vertices()),
              (std::vector<TVector>{
                  {1, 0, 0, 1}, {0, 2, 0, 1}, {0, 0, 3, 1}, {0, -1, -1, 0}, {-1, 1, -1, 0}, {-1, -1, 2, 0}}));
    EXPECT_EQ(Items(s.Indices()), (std::vector<std::int32_t>{0, 1, 4, 3}));
    EXPECT_EQ(Items(s.CapIndices()), (std::vector<std::int32_t>{3, 4, 5, 2, 1, 0}));

    // Several edges are widened in place without overwriting one another.
    TGLSilhouette t;
    for (int i = 0; i < 4; ++i)
        t.Vertices()->AddPoint(TAffineVector{static_cast<float>(i), 0, 0});
    t.Indices()->Add(0, 1);
    t.Indices()->Add(1, 2);
    t.Indices()->Add(2, 3);
    t.ExtrudeFromOrigin({0, 0, 0});
    EXPECT_EQ(Items(t.Indices()), (std::vector<std::int32_t>{0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6}));

    t.Flush();
    EXPECT_EQ(t.Vertices()->Count() + t.Indices()->Count() + t.CapIndices()->Count(), 0);
}

} // namespace
} // namespace vx
