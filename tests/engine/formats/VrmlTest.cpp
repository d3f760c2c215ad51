// VRML 1.0 files: the tokens, the node tree, the walk with its transforms and materials, the cutting of polygons
// into triangles, the re-indexing with crease-angle normals, and the files that do not fit.
#include "engine/formats/GLFileVRML.h"
#include "engine/formats/VRMLParser.h"

#include "FormatsTesting.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

namespace vx {
namespace {

using TPoint = std::array<float, 3>;
using TTriangle = std::array<TPoint, 3>;

// The triangles of a mesh object's face groups as corner positions, rounded to 1e-4.
std::vector<TTriangle> Triangles(TMeshObject* mesh)
{
    std::vector<TTriangle> result;
    for (int g = 0; g < mesh->FaceGroups()->Count(); ++g) {
        auto* group = dynamic_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(g));
        EXPECT_NE(group, nullptr);
        EXPECT_EQ(group->ClassName(), std::string("TFGVertexIndexList"));
        const TIntegerList* indices = group->VertexIndices();
        for (int k = 0; k + 2 < indices->Count(); k += 3) {
            TTriangle t;
            for (int c = 0; c < 3; ++c) {
                const TAffineVector v = mesh->Vertices()->Items(indices->Items(k + c));
                for (int a = 0; a < 3; ++a)
                    t[static_cast<size_t>(c)][static_cast<size_t>(a)] = std::round(v[a] * 1e4f) / 1e4f + 0.0f;
            }
            result.push_back(t);
        }
    }
    return result;
}

// A file of one coordinate set and one face set, with extra nodes before the face set.
std::string Shape(const std::string& points, const std::string& indices, const std::string& before = "")
{
    return "#VRML V1.0 ascii\nSeparator {\n" + before + "\n Coordinate3 { point [ " + points +
           " ] }\n IndexedFaceSet { coordIndex [ " + indices + " ] }\n}\n";
}

const std::string cSquare = "0 0 1, 1 0 1, 1 1 1, 0 1 1";

TEST(VrmlParser, BracketsAreCutFromTheTokensButTheLastAndTokensAreLowerCased)
{
    TVRMLParser parser;
    parser.Parse("DEF Box Separator{Coordinate3{point[1 2,3]}} # { ignored\nx{");
    EXPECT_EQ(parser.Tokens(), (std::vector<std::string_view>{"def", "box", "separator", "{", "coordinate3", "{",
                                                              "point", "[", "1", "2", "3", "]", "}", "}", "x{"}));
    TVRMLNode* root = parser.RootNode();
    EXPECT_EQ(root->Name(), "Root");
    ASSERT_EQ(root->Count(), 1);
    TVRMLNode* separator = root->Nodes(0);
    EXPECT_EQ(separator->Name(), "Separator");
    EXPECT_EQ(separator->DefName(), "box");
    ASSERT_EQ(separator->Count(), 1);
    ASSERT_EQ(separator->Nodes(0)->Count(), 1);
    auto* points = dynamic_cast<TVRMLSingleArray*>(separator->Nodes(0)->Nodes(0));
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->Parent(), separator->Nodes(0));
    EXPECT_EQ(points->Values()->Count(), 3);
    EXPECT_EQ(points->Values()->Items(2), 3.0f);
}

// Commas and blanks part the tokens as in comma text, quoted or not; only the last token keeps its brackets.
TEST(VrmlParser, TokensFollowTheCommaTextRule)
{
    const struct {
        const char* Text;
        std::vector<std::string_view> Tokens;
    } cases[] = {
        {"a,,b", {"a", "", "b"}},
        {",a , b,", {"", "a", "b", ""}},
        {"x, ", {"x"}},
        {"p[1,2]", {"p", "[", "1", "2]"}},
        {"A{b}c d]", {"a", "{", "b", "}", "c", "d]"}},
        {"\"a, b\" c{ d{", {"a, b", "c", "{", "d{"}},
        {"q \"x\"\"y\",,z", {"q", "x\"y", "", "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TVRMLParser parser;
        parser.Parse(c.Text);
        EXPECT_EQ(parser.Tokens(), c.Tokens);
    }
}

TEST(VrmlParser, NodesTakeTheirFieldsAndUnknownNodesAndFieldsArePassed)
{
    TVRMLParser parser;
    parser.Parse("Separator { Cube { width 2 Inner { x } } Material { diffuseColor 1 0.5 x shininess 0.25 }\n"
                 "Transform { rotation 0 0 1 2 center 1 2 3 translation 9 9 9 scaleFactor 2 2 2 }\n"
                 "USE Wood ShapeHints { creaseAngle 1 } unknownArray [ 1 { 2 ] }\n"
                 "Group { Normal { vector [ 0 0 1 ] } }");
    TVRMLNode* separator = parser.RootNode()->Nodes(0);
    ASSERT_EQ(separator->Count(), 4);
    auto* material = dynamic_cast<TVRMLMaterial*>(separator->Nodes(0));
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->HasDiffuse && material->HasShininess);
    EXPECT_FALSE(material->HasAmbient || material->HasTransparency);
    EXPECT_EQ(material->DiffuseColor, (TAffineVector{1, 0.5f, 0}));
    EXPECT_EQ(material->Shininess, 0.25f);
    auto* transform = dynamic_cast<TVRMLTransform*>(separator->Nodes(1));
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->Rotation, (TVector{0, 0, 1, 2}));
    EXPECT_EQ(transform->Center, (TAffineVector{1, 2, 3}));
    EXPECT_EQ(transform->ScaleFactor, (TAffineVector{2, 2, 2}));
    auto* use = dynamic_cast<TVRMLUse*>(separator->Nodes(2));
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->Value, "wood");
    auto* hints = dynamic_cast<TVRMLShapeHints*>(separator->Nodes(3));
    ASSERT_NE(hints, nullptr);
    EXPECT_EQ(hints->CreaseAngle, 1.0f);
    // The unknown array was skipped to its "]" although it held a "{"; a group takes no normals.
    ASSERT_EQ(parser.RootNode()->Count(), 2);
    EXPECT_EQ(parser.RootNode()->Nodes(1)->Name(), "Group");
    EXPECT_EQ(parser.RootNode()->Nodes(1)->Count(), 0);
}

TEST(VrmlParser, IndicesThatAreNoIntegersRaiseAndNumbersThatAreNoneReadAsZero)
{
    TVRMLParser parser;
    EXPECT_EQ(ErrorOf([&] { parser.Parse("IndexedFaceSet { coordIndex [ 0, 1, x, -1 ] }"); }),
              "'x' is not a valid integer value");
}

TEST(VrmlParser, NestingDeeperThanTheBoundRaises)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "Separator { ";
    TVRMLParser deep;
    EXPECT_EQ(ErrorOf([&] { deep.Parse(text); }), "VRML: nodes nested deeper than 1000");
    // Through the reader, a coordinate set read before the deep nesting is taken back with the error.
    TModelFixture model;
    EXPECT_EQ(model.Load("wrl", Shape(cSquare, "0 1 2 -1") + text), "VRML: nodes nested deeper than 1000");
    EXPECT_EQ(model.Meshes()->Count(), 0);
    // At the bound itself the tree is built, and freed.
    text.clear();
    for (int i = 0; i < cVRMLMaxNodeDepth; ++i)
        text += "Group { ";
    TVRMLParser atBound;
    EXPECT_EQ(ErrorOf([&] { atBound.Parse(text); }), "(no error)");
}

TEST(Vrml, TwoCoordinateSetsGiveTwoMeshObjectsEachReIndexed)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("wrl", "Separator { Coordinate3 { point [ 0 0 1, 1 0 1, 0 1 1, 5 5 5 ] }\n"
                                "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n"
                                "Coordinate3 { point [ 0 0 2, 2 0 2, 0 2 2 ] }\n"
                                "IndexedFaceSet { coordIndex [ 2, 1, 0, -1, 0, 1 ] } }"),
              "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 2);
    EXPECT_EQ(Triangles(model.Mesh(0)), (std::vector<TTriangle>{{{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}}));
    // The unused vertex went with the re-indexing; values after the last -1 were dropped.
    EXPECT_EQ(model.Mesh(0)->Vertices()->Count(), 3);
    EXPECT_EQ(Triangles(model.Mesh(1)), (std::vector<TTriangle>{{{{0, 2, 2}, {2, 0, 2}, {0, 0, 2}}}}));
    EXPECT_EQ(model.Mesh(1)->Mode(), momFaceGroups);
    EXPECT_EQ(model.Mesh(1)->Normals()->Count(), 3);
}

TEST(Vrml, QuadsFanAndLargerPolygonsAreEarClipped)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("wrl", Shape(cSquare, "0, 1, 2, 3, -1, 0, 1, -1")), "(no error)");
    EXPECT_EQ(Triangles(model.Mesh()),
              (std::vector<TTriangle>{{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}}, {{{0, 0, 1}, {1, 1, 1}, {0, 1, 1}}}}));
    // A pentagon: three triangles of the pentagon's area. The house shape's ears are clipped closest first: the
    // roof's, whose neighbours lie 1 apart.
    ASSERT_EQ(model.Load("wrl", Shape("0 0 1, 2 0 1, 2 2 1, 1 3 1, 0 2 1", "0 1 2 3 4 -1")), "(no error)");
    EXPECT_EQ(Triangles(model.Mesh()), (std::vector<TTriangle>{{{{2, 2, 1}, {1, 3, 1}, {0, 2, 1}}},
                                                               {{{0, 2, 1}, {0, 0, 1}, {2, 0, 1}}},
                                                               {{{2, 0, 1}, {2, 2, 1}, {0, 2, 1}}}}));
}

TEST(Vrml, AConcavePolygonIsCutIntoTrianglesOfItsOwnTurnCoveringItOnce)
{
    // An L of six corners, counter-clockwise in the plane z = 1; area 3.
    const std::vector<TAffineVector> l = {{0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {1, 1, 1}, {1, 2, 1}, {0, 2, 1}};
    std::vector<int> triangles;
    TessellateVRMLPolygon(l, triangles);
    ASSERT_EQ(triangles.size(), 12u);
    float area = 0;
    for (size_t k = 0; k < triangles.size(); k += 3) {
        const TAffineVector& a = l[static_cast<size_t>(triangles[k])];
        const TAffineVector& b = l[static_cast<size_t>(triangles[k + 1])];
        const TAffineVector& c = l[static_cast<size_t>(triangles[k + 2])];
        const float cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        EXPECT_GT(cross, 0) << "inverted triangle " << k / 3;
        area += cross / 2;
    }
    EXPECT_FLOAT_EQ(area, 3);
    // The triangle of the reflex corner (1, 1) and its neighbours would cover the notch.
    for (size_t k = 0; k < triangles.size(); k += 3)
        EXPECT_FALSE(triangles[k] == 2 && triangles[k + 1] == 3 && triangles[k + 2] == 4);

    triangles.clear();
    EXPECT_EQ(ErrorOf([&] {
                  TessellateVRMLPolygon({{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}}, triangles);
              }),
              "Failed to tessellate polygon.");
    TModelFixture model;
    EXPECT_EQ(model.Load("wrl", Shape("0 0 1, 1 0 1, 2 0 1, 3 0 1, 4 0 1", "0 1 2 3 4 -1")),
              "Failed to tessellate polygon.");
}

// A polygon of thousands of corners is cut well inside the hang guard, which leaves room for a slow machine, while
// testing every triangle against every corner at every step takes minutes.
TEST(Vrml, APolygonOfThousandsOfCornersIsCutWithoutTestingEveryCornerAtEachStep)
{
    // A comb, counter-clockwise in the plane z = 1: teeth along y = 0 between notches at y = 1, then the back at
    // y = 3. Once the teeth are cut, the notches lie on one line and are cut from the back's two corners.
    const int teeth = 2000;
    const int n = 2 * teeth + 3;
    std::vector<TAffineVector> polygon;
    for (int k = 0; k <= 2 * teeth; ++k)
        polygon.push_back({static_cast<float>(k), static_cast<float>(k % 2), 1});
    polygon.push_back({2 * teeth, 3, 1});
    polygon.push_back({0, 3, 1});
    std::vector<int> triangles;
    const auto start = std::chrono::steady_clock::now();
    TessellateVRMLPolygon(polygon, triangles);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ASSERT_EQ(triangles.size(), size_t{3} * (n - 2));
    // Every triangle turns the polygon's way and together they cover it once: the back's rectangle less the
    // notches' triangles.
    int inverted = 0;
    double area = 0;
    for (size_t k = 0; k < triangles.size(); k += 3) {
        const TAffineVector& a = polygon[static_cast<size_t>(triangles[k])];
        const TAffineVector& b = polygon[static_cast<size_t>(triangles[k + 1])];
        const TAffineVector& c = polygon[static_cast<size_t>(triangles[k + 2])];
        const double cross =
            (double{b[0]} - a[0]) * (double{c[1]} - a[1]) - (double{b[1]} - a[1]) * (double{c[0]} - a[0]);
        inverted += cross <= 0;
        area += cross / 2;
    }
    EXPECT_EQ(inverted, 0);
    EXPECT_DOUBLE_EQ(area, 3.0 * 2 * teeth - teeth);
}

// The signed areas of the triangles about the polygon's own normal (twice the area each, in double): none may be
// inverted, and together they must cover the polygon once.
std::vector<double> TurnedAreas(const std::vector<TAffineVector>& polygon, const std::vector<int>& triangles)
{
    double normal[3] = {0, 0, 0};
    for (size_t k = 0; k < polygon.size(); ++k) {
        const TAffineVector& a = polygon[k];
        const TAffineVector& b = polygon[(k + 1) % polygon.size()];
        normal[0] += double{a[1]} * b[2] - double{a[2]} * b[1];
        normal[1] += double{a[2]} * b[0] - double{a[0]} * b[2];
        normal[2] += double{a[0]} * b[1] - double{a[1]} * b[0];
    }
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    std::vector<double> result;
    for (size_t k = 0; k + 2 < triangles.size(); k += 3) {
        const TAffineVector& a = polygon[static_cast<size_t>(triangles[k])];
        const TAffineVector& b = polygon[static_cast<size_t>(triangles[k + 1])];
        const TAffineVector& c = polygon[static_cast<size_t>(triangles[k + 2])];
        const double u[3] = {double{b[0]} - a[0], double{b[1]} - a[1], double{b[2]} - a[2]};
        const double w[3] = {double{c[0]} - a[0], double{c[1]} - a[1], double{c[2]} - a[2]};
        const double cross[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        result.push_back((cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2]) / length);
    }
    return result;
}

// Polygons in a plane through the origin turn as any other: a square with a deep notch, whose reflex corner has
// the closest neighbours, in three such planes.
TEST(Vrml, PolygonsInAPlaneThroughTheOriginAreCut)
{
    const std::vector<std::array<float, 2>> notched = {{0, 0}, {10, 0}, {10, 10}, {6, 10}, {5, 1}, {4, 10}, {0, 10}};
    const struct {
        const char* Plane;
        TAffineVector (*Place)(float, float);
        double Scale;
    } planes[] = {
        {"z = 0",
         [](float a, float b) {
             return TAffineVector{a, b, 0};
         },
         1},
        {"x = 0, turned",
         [](float a, float b) {
             return TAffineVector{0, b, a};
         },
         1},
        {"z = x",
         [](float a, float b) {
             return TAffineVector{a, b, a};
         },
         std::sqrt(2.0)},
    };
    for (const auto& plane : planes) {
        SCOPED_TRACE(plane.Plane);
        std::vector<TAffineVector> polygon;
        for (const auto& p : notched)
            polygon.push_back(plane.Place(p[0], p[1]));
        std::vector<int> triangles;
        TessellateVRMLPolygon(polygon, triangles);
        ASSERT_EQ(triangles.size(), 15u);
        double area = 0;
        for (const double a : TurnedAreas(polygon, triangles)) {
            EXPECT_GT(a, 0);
            area += a / 2;
        }
        // The square less the notch's triangle of base 2 and height 9.
        EXPECT_NEAR(area, 91 * plane.Scale, 1e-4);
    }
    TModelFixture model;
    ASSERT_EQ(model.Load("wrl", Shape("0 0 0, 10 0 0, 10 10 0, 6 10 0, 5 1 0, 4 10 0, 0 10 0", "0 1 2 3 4 5 6 -1")),
              "(no error)");
    EXPECT_EQ(Triangles(model.Mesh()).size(), 5u);
}

// The ears clipped one by one as the reader must choose them, testing every corner at each step: the ear whose
// neighbours lie closest, the first of equals; an empty list when no ear is left.
std::vector<int> ReferenceEars(const std::vector<TAffineVector>& points)
{
    auto turn = [&](int a, int b, int c) {
        const TAffineVector &p = points[static_cast<size_t>(a)], &q = points[static_cast<size_t>(b)],
                            &r = points[static_cast<size_t>(c)];
        const float d = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
        return d < 0 ? -1 : (d > 0 ? 1 : 0);
    };
    std::vector<int> left(points.size());
    for (size_t k = 0; k < left.size(); ++k)
        left[k] = static_cast<int>(k);
    const int m0 = static_cast<int>(left.size());
    float total = 0;
    for (int k = 0; k < m0; ++k) {
        const TAffineVector &p = points[static_cast<size_t>(k)], &q = points[static_cast<size_t>((k + 1) % m0)],
                            &r = points[static_cast<size_t>((k + 2) % m0)];
        total += (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
    }
    const int orientation = total < 0 ? -1 : (total > 0 ? 1 : 0);
    std::vector<int> result;
    while (left.size() > 3) {
        const int m = static_cast<int>(left.size());
        int best = -1;
        float bound = std::numeric_limits<float>::infinity();
        for (int i = 0; i < m; ++i) {
            const int a = left[static_cast<size_t>((i + m - 1) % m)], b = left[static_cast<size_t>(i)],
                      c = left[static_cast<size_t>((i + 1) % m)];
            bool ear = turn(a, b, c) == orientation;
            for (int j = 0; j < m && ear; ++j) {
                const int p = left[static_cast<size_t>(j)];
                ear = p == a || p == b || p == c || turn(b, a, p) == orientation || turn(a, c, p) == orientation ||
                      turn(c, b, p) == orientation;
            }
            const float d = VectorDistance2(points[static_cast<size_t>(a)], points[static_cast<size_t>(c)]);
            if (ear && d < bound &&
                TriangleArea(points[static_cast<size_t>(a)], points[static_cast<size_t>(b)],
                             points[static_cast<size_t>(c)]) > 0) {
                bound = d;
                best = i;
            }
        }
        if (best < 0)
            return {};
        result.insert(result.end(), {left[static_cast<size_t>((best + m - 1) % m)], left[static_cast<size_t>(best)],
                                     left[static_cast<size_t>((best + 1) % m)]});
        left.erase(left.begin() + best);
    }
    result.insert(result.end(), left.begin(), left.end());
    return result;
}

// Star-shaped polygons of 5 to 60 corners and leaning combs of 7 to 61 on whole coordinates, with ties between
// distances: small polygons and large ones, cut by different means, choose the same ears as the plain rule.
TEST(Vrml, EarsAreChosenClosestFirstAndTheFirstOfEquals)
{
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    int failed = 0, cut = 0;
    for (int n = 5; n <= 116; ++n) {
        std::vector<TAffineVector> polygon;
        if (n <= 60) {
            for (int k = 0; k < n; ++k) {
                const double angle = 2 * std::numbers::pi * k / n;
                const double radius =
                    n % 2 == 0 ? 200 + static_cast<double>(next() % 800) : static_cast<double>(8 + k % 3);
                polygon.push_back({static_cast<float>(std::round(radius * std::cos(angle))),
                                   static_cast<float>(std::round(radius * std::sin(angle))), 1});
            }
        } else {
            // A comb whose teeth lean over their neighbours' gaps, so that ears hold other corners.
            const int teeth = (n - 58) / 2;
            for (int k = 0; k <= 2 * teeth; ++k) {
                const float lean = k % 2 == 1 ? static_cast<float>(next() % 31) - 15 : 0;
                polygon.push_back(
                    {static_cast<float>(10 * k) + lean, k % 2 == 1 ? static_cast<float>(20 + next() % 60) : 0, 1});
            }
            polygon.push_back({static_cast<float>(20 * teeth), -30, 1});
            polygon.push_back({0, -30, 1});
        }
        SCOPED_TRACE(n);
        const std::vector<int> expected = ReferenceEars(polygon);
        std::vector<int> triangles;
        const std::string error = ErrorOf([&] { TessellateVRMLPolygon(polygon, triangles); });
        if (expected.empty()) {
            ++failed;
            EXPECT_EQ(error, "Failed to tessellate polygon.");
        } else {
            ++cut;
            EXPECT_EQ(error, "(no error)");
            EXPECT_EQ(triangles, expected);
        }
    }
    EXPECT_EQ(cut + failed, 112);
    EXPECT_GT(cut, 90);
}

// A comb of 100,003 corners in the plane z = x through the origin, each gap a reflex notch: cut in about the time
// of its corners, where testing every corner against every triangle takes minutes. Its last ears have neighbours
// 100,000 apart.
// Corners so far out that every turn overflows a single leave the polygon's sense unknown: no corner can be told
// to be an ear, and cutting anyway gave triangles turned against one another. Such a polygon is refused; a triangle
// needs no cut and stays.
TEST(Vrml, APolygonWhoseTurnCannotBeToldIsRefused)
{
    for (const int n : {5, 20}) {
        SCOPED_TRACE(n);
        std::vector<TAffineVector> polygon;
        for (int k = 0; k < n; ++k) {
            const double angle = 2 * std::numbers::pi * k / n;
            polygon.push_back(
                {static_cast<float>(1e31 * std::cos(angle)), static_cast<float>(1e31 * std::sin(angle)), 1});
        }
        std::vector<int> triangles;
        EXPECT_EQ(ErrorOf([&] { TessellateVRMLPolygon(polygon, triangles); }), "Failed to tessellate polygon.");
        polygon.resize(3);
        triangles.clear();
        TessellateVRMLPolygon(polygon, triangles);
        EXPECT_EQ(triangles, (std::vector<int>{0, 1, 2}));
    }
}

TEST(Vrml, ACombOfAHundredThousandCornersIsCutQuickly)
{
    const int teeth = 50000;
    const int n = 2 * teeth + 3;
    std::vector<TAffineVector> polygon;
    for (int k = 0; k <= 2 * teeth; ++k)
        polygon.push_back({static_cast<float>(k), static_cast<float>(k % 2), static_cast<float>(k)});
    polygon.push_back({2 * teeth, 3, 2 * teeth});
    polygon.push_back({0, 3, 0});
    std::vector<int> triangles;
    const auto start = std::chrono::steady_clock::now();
    TessellateVRMLPolygon(polygon, triangles);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_EQ(triangles.size(), size_t{3} * (n - 2));
    int inverted = 0;
    double area = 0;
    for (const double a : TurnedAreas(polygon, triangles)) {
        inverted += a <= 0;
        area += a / 2;
    }
    EXPECT_EQ(inverted, 0);
    // The back's rectangle less the notches, stretched by the plane's slope.
    EXPECT_NEAR(area, (3.0 * 2 * teeth - teeth) * std::sqrt(2.0), 1e-3);
}

TEST(Vrml, TransformsMoveRotateAndScaleLaterPoints)
{
    const struct {
        const char* Transform;
        TTriangle Expected;
    } cases[] = {
        {"Transform { center 1 2 3 }", {{{1, 2, 4}, {2, 2, 4}, {1, 3, 4}}}},
        // The axis rotation turns points clockwise about +z, the reader's extra quarter turn counter-clockwise:
        // a quarter turn cancels it, and a zero angle leaves the extra turn alone.
        {"Transform { rotation 0 0 1 1.5708 }", {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}},
        {"Transform { rotation 0 0 1 0 }", {{{0, 0, 1}, {0, 1, 1}, {-1, 0, 1}}}},
        {"Transform { rotation 0 0 1 -1.5708 }", {{{0, 0, 1}, {-1, 0, 1}, {0, -1, 1}}}},
        // About x first, then the extra turn about z: (0, 0, 1) goes to (0, 1, 0), then to (-1, 0, 0).
        {"Transform { rotation 1 0 0 1.5708 }", {{{-1, 0, 0}, {-1, 1, 0}, {-1, 0, -1}}}},
        {"Transform { scaleFactor 2 3 4 center 0 0 -4 }", {{{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Transform);
        TModelFixture model;
        ASSERT_EQ(model.Load("wrl", Shape("0 0 1, 1 0 1, 0 1 1", "0 1 2 -1", c.Transform)), "(no error)");
        EXPECT_EQ(Triangles(model.Mesh()), std::vector<TTriangle>{c.Expected});
    }
    // A transform in a separator ends with it.
    TModelFixture model;
    ASSERT_EQ(
        model.Load("wrl", "Separator { Transform { center 5 5 5 } }\n" + Shape("0 0 1, 1 0 1, 0 1 1", "0 1 2 -1")),
        "(no error)");
    EXPECT_EQ(Triangles(model.Mesh()), (std::vector<TTriangle>{{{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}}));
}

TEST(Vrml, MaterialsBecomeLibraryMaterialsNamedByDefinitionOrCounter)
{
    TModelFixture model;
    TGLLibMaterials* materials = model.FreeForm()->MaterialLibrary()->Materials();
    materials->Add()->SetName("UntitledMaterial0");
    // A material of a definition's name is taken as it is; the transparency makes it blend.
    TGLLibMaterial* wood = materials->Add();
    wood->SetName("wood");
    wood->Material()->SetBlendingMode(bmOpaque);
    const std::string text =
        "Separator { DEF Wood Material { diffuseColor 1 0 0 transparency 0.25 shininess 0.5 }\n"
        " Coordinate3 { point [ 0 0 1, 1 0 1, 0 1 1 ] } IndexedFaceSet { coordIndex [ 0 1 2 -1 ] } }\n"
        "Separator { Material { ambientColor 0 1 0 shininess 3 } Coordinate3 { point [ 0 0 1, 1 0 1, 0 1 1 ] }\n"
        " IndexedFaceSet { coordIndex [ 0 1 2 -1 ] } }\n"
        "Separator { USE Wood Coordinate3 { point [ 0 0 1, 1 0 1, 0 1 1 ] } IndexedFaceSet { coordIndex [ 0 1 2 -1 ] } "
        "}";
    ASSERT_EQ(model.Add("wrl", text), "(no error)");
    ASSERT_EQ(materials->Count(), 3);
    ASSERT_EQ(materials->GetLibMaterialByName("wood"), wood);
    TGLFaceProperties* front = wood->Material()->FrontProperties();
    EXPECT_EQ(front->Diffuse()->Color(), (TColorVector{1, 0, 0, 0.75f}));
    for (TGLColor* colour : {front->Ambient(), front->Specular(), front->Emission()})
        EXPECT_EQ(colour->Alpha(), 0.75f);
    EXPECT_EQ(front->Shininess(), 64);
    EXPECT_EQ(wood->Material()->BlendingMode(), bmTransparency);
    // The unnamed one takes the next free number; shininess past 1 is held at 128.
    TGLLibMaterial* untitled = materials->GetLibMaterialByName("UntitledMaterial1");
    ASSERT_NE(untitled, nullptr);
    EXPECT_EQ(untitled->Material()->FrontProperties()->Ambient()->Color()[1], 1.0f);
    EXPECT_EQ(untitled->Material()->FrontProperties()->Shininess(), 128);
    ASSERT_EQ(model.Meshes()->Count(), 3);
    const char* names[] = {"wood", "UntitledMaterial1", "wood"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(model.Mesh(i)->FaceGroups()->Items(0)->MaterialName(), names[i]) << i;
}

TEST(Vrml, AFailedLoadLeavesTheMaterialLibraryAsItWas)
{
    TModelFixture model;
    TGLLibMaterials* materials = model.FreeForm()->MaterialLibrary()->Materials();
    TGLLibMaterial* wood = materials->Add();
    wood->SetName("wood");
    wood->Material()->SetBlendingMode(bmOpaque);
    wood->Material()->FrontProperties()->Diffuse()->SetColor(0.25f, 0.5f, 0.75f, 1);
    wood->Material()->FrontProperties()->SetShininess(7);
    // Both materials are made before the bad index fails the load; the second one changes wood once more.
    const std::string text =
        "Separator { DEF Wood Material { diffuseColor 1 0 0 transparency 0.5 shininess 0.5 }\n"
        " Material { } DEF Wood Material { emissiveColor 1 1 1 }\n"
        " Coordinate3 { point [ 0 0 1, 1 0 1, 0 1 1 ] } IndexedFaceSet { coordIndex [ 0 1 9 -1 ] } }";
    for (bool add : {false, true}) {
        SCOPED_TRACE(add ? "added" : "loaded");
        EXPECT_EQ(add ? model.Add("wrl", text) : model.Load("wrl", text),
                  "VRML: CoordIndexArray index 9 out of range (value 3)");
        ASSERT_EQ(materials->Count(), 1);
        ASSERT_EQ(materials->Items(0), wood);
        TGLFaceProperties* front = wood->Material()->FrontProperties();
        EXPECT_EQ(front->Diffuse()->Color(), (TColorVector{0.25f, 0.5f, 0.75f, 1}));
        EXPECT_EQ(front->Emission()->Color(), (TColorVector{0, 0, 0, 1}));
        EXPECT_EQ(front->Ambient()->Alpha(), 1.0f);
        EXPECT_EQ(front->Shininess(), 7);
        EXPECT_EQ(wood->Material()->BlendingMode(), bmOpaque);
        EXPECT_EQ(model.Meshes()->Count(), 0);
    }
}

TEST(Vrml, AMaterialStartsFromTheCurrentOneAndAGivenShininessOfZeroStays)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("wrl", "Separator { DEF A Material { diffuseColor 0 0 1 specularColor 1 1 1 }\n"
                                " Separator { DEF B Material { shininess 0 } } DEF C Material { } }"),
              "(no error)");
    TGLLibMaterials* materials = model.FreeForm()->MaterialLibrary()->Materials();
    ASSERT_EQ(materials->Count(), 3);
    // Without a shininess a material shines at 16; a child material copies the current one.
    EXPECT_EQ(materials->GetLibMaterialByName("a")->Material()->FrontProperties()->Shininess(), 16);
    TGLFaceProperties* b = materials->GetLibMaterialByName("b")->Material()->FrontProperties();
    EXPECT_EQ(b->Diffuse()->Color(), (TColorVector{0, 0, 1, 1}));
    EXPECT_EQ(b->Specular()->Color(), (TColorVector{1, 1, 1, 1}));
    EXPECT_EQ(b->Shininess(), 0);
    EXPECT_EQ(materials->GetLibMaterialByName("c")->Material()->FrontProperties()->Diffuse()->Color(),
              (TColorVector{0, 0, 1, 1}));
}

TEST(Vrml, FaceSetsWithoutCoordinatesAndCommentedBracketsAddNothing)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("wrl", "IndexedFaceSet { coordIndex [ 0 1 2 -1 ] }"), "(no error)");
    EXPECT_EQ(model.Meshes()->Count(), 0);
    // The "{" behind "#" opens no block, so the separator that follows is read.
    ASSERT_EQ(model.Load("wrl", "Cube # {\n" + Shape(cSquare, "0 1 2 -1")), "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 1);
    EXPECT_EQ(Triangles(model.Mesh()).size(), 1u);
    // Unbalanced brackets end the text quietly with what was read.
    ASSERT_EQ(model.Load("wrl", "Separator { Coordinate3 { point [ 0 0 1, 1 0 1, 0 1 1 ] }\n"
                                "IndexedFaceSet { coordIndex [ 0 1 2 -1 ] ] ] } } } }"),
              "(no error)");
    EXPECT_EQ(Triangles(model.Mesh()).size(), 1u);
    ASSERT_EQ(model.Load("wrl", "Separator { Coordinate3 { point [ 0 0 1, 1 0 1, 0 1 1 ] }\n"
                                "IndexedFaceSet { coordIndex [ 0 1 2 -1"),
              "(no error)");
    EXPECT_EQ(Triangles(model.Mesh()).size(), 1u);
}

TEST(Vrml, NormalsAreSharedBelowTheCreaseAngleAndKeptPerFaceAbove)
{
    // Two triangles folded along the edge (0, 0, 1)-(1, 0, 1) by about 0.46 radians, then by about 1.1.
    const struct {
        const char* FarPoint;
        bool Shared;
    } cases[] = {{"0.5 -1 1.5", true}, {"0.5 -0.5 2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FarPoint);
        TModelFixture model;
        ASSERT_EQ(model.Load("wrl", Shape(std::string("0 0 1, 1 0 1, 0.5 1 1, ") + c.FarPoint, "0 1 2 -1 1 0 3 -1")),
                  "(no error)");
        TMeshObject* mesh = model.Mesh();
        // Shared normals let the two corners on the fold merge: four vertices instead of six.
        EXPECT_EQ(mesh->Vertices()->Count(), c.Shared ? 4 : 6);
        // The corner (0, 0, 1): the mean of (0, 0, 1) and the far triangle's normal (0, 1, 2) / sqrt(5),
        // normalised, or the face normal.
        const TAffineVector n = mesh->Normals()->Items(0);
        const float y = c.Shared ? 1 / std::sqrt(5.0f) / 2 : 0;
        const float z = c.Shared ? (1 + 2 / std::sqrt(5.0f)) / 2 : 1;
        const float length = std::sqrt(y * y + z * z);
        EXPECT_NEAR(n[0], 0, 1e-6);
        EXPECT_NEAR(n[1], y / length, 1e-6);
        EXPECT_NEAR(n[2], z / length, 1e-6);
    }
    // Four gentle slopes around a peak: every corner on a vertex takes that vertex's one normal, so the twelve
    // corners merge into the five vertices.
    {
        TModelFixture model;
        ASSERT_EQ(
            model.Load("wrl", Shape("0 0 1.1, 1 0 1, 0 1 1, -1 0 1, 0 -1 1", "0 1 2 -1 0 2 3 -1 0 3 4 -1 0 4 1 -1")),
            "(no error)");
        EXPECT_EQ(model.Mesh()->Vertices()->Count(), 5);
        EXPECT_EQ(model.Mesh()->Normals()->Items(0), (TAffineVector{0, 0, 1}));
    }
    // A crease angle of 1.5 smooths the second fold too.
    TModelFixture model;
    ASSERT_EQ(model.Load("wrl", Shape("0 0 1, 1 0 1, 0.5 1 1, 0.5 -0.5 2", "0 1 2 -1 1 0 3 -1",
                                      "ShapeHints { creaseAngle 1.5 }")),
              "(no error)");
    EXPECT_EQ(model.Mesh()->Vertices()->Count(), 4);
}

TEST(Vrml, GivenNormalsAndTextureCoordinatesFollowTheCoordinatePolygonsCuts)
{
    // A pentagon whose normal and texture-coordinate polygons list their own entries in another order: each
    // corner keeps its own entry through the cut.
    TModelFixture model;
    ASSERT_EQ(model.Load("wrl", "Separator { Coordinate3 { point [ 0 0 1, 2 0 1, 2 2 1, 1 3 1, 0 2 1 ] }\n"
                                "Normal { vector [ 0 0 4, 0 0 3, 0 0 2, 0 0 1, 0 0 0 ] }\n"
                                "TextureCoordinate2 { point [ 4 4, 3 3, 2 2, 1 1, 0 0 ] }\n"
                                "IndexedFaceSet { coordIndex [ 0 1 2 3 4 -1 ]\n"
                                "normalIndex [ 4 3 2 1 0 -1 ] textureCoordIndex [ 4 3 2 1 0 -1 ] } }"),
              "(no error)");
    TMeshObject* mesh = model.Mesh();
    ASSERT_EQ(mesh->Vertices()->Count(), 5);
    for (int i = 0; i < 5; ++i) {
        // Vertex k of the file carries normal z = k and texture coordinate (k, k).
        const TAffineVector v = mesh->Vertices()->Items(i);
        const float k = v[0] == 0 ? (v[1] == 0 ? 0 : 4) : (v[0] == 2 ? (v[1] == 0 ? 1 : 2) : 3);
        EXPECT_EQ(mesh->Normals()->Items(i), (TAffineVector{0, 0, k})) << i;
        EXPECT_EQ(mesh->TexCoords()->Items(i), (TAffineVector{k, k, 0})) << i;
    }
}

TEST(Vrml, IndicesPastTheirListsRaise)
{
    const struct {
        std::string Text;
        const char* Error;
    } cases[] = {
        {Shape(cSquare, "0 1 99 -1"), "VRML: CoordIndexArray index 99 out of range (value 3)"},
        {Shape(cSquare, "0 1 2147483647 -1"), "VRML: CoordIndexArray index 2147483647 out of range (value 3)"},
        {Shape(cSquare, "0 1 -7 -1"), "VRML: CoordIndexArray index -7 out of range (value 3)"},
        {"Separator { Coordinate3 { point [ " + cSquare +
             " ] } Normal { vector [ 0 0 1 ] }\n"
             "IndexedFaceSet { coordIndex [ 0 1 2 -1 ] normalIndex [ 0 0 5 -1 ] } }",
         "VRML: NormalIndexArray index 5 out of range (corner 2)"},
        {"Separator { Coordinate3 { point [ " + cSquare +
             " ] } Normal { vector [ 0 0 1 ] }\n"
             "IndexedFaceSet { coordIndex [ 0 1 2 -1 ] } }",
         "VRML: NormalIndexArray index 1 out of range (corner 1)"},
        {"Separator { Coordinate3 { point [ " + cSquare +
             " ] } TextureCoordinate2 { point [ 0 0, 1 1 ] }\n"
             "IndexedFaceSet { coordIndex [ 0 1 2 -1 0 2 1 -1 ] textureCoordIndex [ 0 1 1 -1 ] } }",
         "VRML: TextureCoordIndexArray holds 3 indices for 6 corners"},
        {"Separator { Coordinate3 { point [ " + cSquare +
             " ] } Normal { vector [ 0 0 1 ] }\n"
             "IndexedFaceSet { coordIndex [ 0 1 2 3 -1 ] normalIndex [ 0 0 0 0 9 -1 ] } }",
         "VRML: NormalIndexArray index 9 out of range (value 5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TModelFixture model;
        EXPECT_EQ(model.Load("wrl", c.Text), c.Error);
        EXPECT_EQ(model.Meshes()->Count(), 0);
    }
}

} // namespace
} // namespace vx
