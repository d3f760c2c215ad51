#include "engine/base/GLSilhouette.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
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

// A grid of n by n quads added by their corner points: each corner is found again by the quads that share it.
TEST(Silhouette, AGridAddedByItsPointsSharesItsCornersAtAnySize)
{
    const int n = 300;
    ProbeConnectivity c(true);
    const auto start = std::chrono::steady_clock::now();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float x0 = float(x), x1 = float(x + 1), y0 = float(y), y1 = float(y + 1);
            EXPECT_EQ(c.AddQuadPoints({x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}), 2 * (y * n + x));
        }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A hang guard only: some tens of milliseconds here, where a search of the whole vertex list for each corner
    // took over ten seconds; the sanitisers make it some thirty times slower, more on a loaded machine.
    double limit = 3.0;
#if defined(__SANITIZE_ADDRESS__)
    limit = 60.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    limit = 60.0;
#endif
#endif
    EXPECT_LT(seconds, limit);
    EXPECT_EQ(c.Vertices()->Count(), (n + 1) * (n + 1));
    EXPECT_EQ(c.CountFaces(), 2 * n * n);
    // The rows' and columns' edges, and one diagonal a quad.
    EXPECT_EQ(c.CountEdges(), 2 * n * (n + 1) + n * n);
    // Corners in the order first met: the first quad's four, then the second quad's two new ones.
    EXPECT_EQ((*c.Vertices())[4], (TAffineVector{2, 0, 0}));
    EXPECT_EQ((*c.Vertices())[5], (TAffineVector{2, 1, 0}));
    EXPECT_EQ(c.EdgeVertices()[0], 0);
}

TEST(Silhouette, PointsAreFoundByExactComparison)
{
    ProbeConnectivity c(false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    c.AddFaceVertices({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // -0 equals 0; a NaN corner equals nothing, not even itself, and is added each time.
    c.AddFaceVertices({-0.0f, 0, -0.0f}, {nan, 0, 0}, {nan, 0, 0});
    EXPECT_EQ(c.Vertices()->Count(), 5);
    std::vector<std::int32_t> edges = c.EdgeVertices();
    EXPECT_EQ(std::vector<std::int32_t>(edges.begin() + 6, edges.end()), (std::vector<std::int32_t>{0, 3, 3, 4, 4, 0}));
    // Points changed in place, or the list emptied, by the owner of the list: the points found are its own.
    (*c.Vertices())[1] = TAffineVector{5, 5, 5};
    EXPECT_EQ(c.AddFaceVertices({1, 0, 0}, {5, 5, 5}, {0, 1, 0}), 2);
    EXPECT_EQ(c.Vertices()->Count(), 6);
    EXPECT_EQ((*c.Vertices())[5], (TAffineVector{1, 0, 0}));
    edges = c.EdgeVertices();
    EXPECT_EQ(std::vector<std::int32_t>(edges.end() - 4, edges.end()), (std::vector<std::int32_t>{5, 1, 2, 5}));
    c.Vertices()->Clear();
    c.Vertices()->Add(TAffineVector{7, 7, 7});
    c.AddFaceVertices({7, 7, 7}, {8, 8, 8}, {0, 0, 0});
    EXPECT_EQ(c.Vertices()->Count(), 3);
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
