// The explosion effect: the split of the owner's mesh with directions and spins drawn from the run-time random
// generator in a fixed order, the per-frame turn and flight, the step limit, an owner that is no mesh, faces
// without area, the culling around the pass, and the effect's record.
#include "engine/effects/GLExplosionFx.h"
#include "engine/effects/MotionTestSupport.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "rtl/System.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace vx {
namespace {

using motiontest::Bytes;
using motiontest::Hex;
using motiontest::ReadRecord;
using motiontest::WriteRecord;
using test::TGLStub;

// Twelve triangles: a fan of faces in the z = 0 plane around the origin, each with a slight tilt so that their
// normals differ.
std::vector<TAffineVector> TwelveTriangles()
{
    std::vector<TAffineVector> corners;
    for (int i = 0; i < 12; ++i) {
        const double a = 2 * std::numbers::pi * i / 12, b = 2 * std::numbers::pi * (i + 1) / 12;
        corners.push_back({0, 0, 0.1f * float(i)});
        corners.push_back({float(2 * std::cos(a)), float(2 * std::sin(a)), 0});
        corners.push_back({float(2 * std::cos(b)), float(2 * std::sin(b)), 0});
    }
    return corners;
}

class Explosion : public testing::Test {
protected:
    Explosion()
    {
        savedSeed = RandSeed;
        RandSeed = 20261219;
        SetCorners(TwelveTriangles());
        effect = TXCollectionItem::Create<TGLBExplosionFX>(mesh->Effects());
    }
    ~Explosion() override
    {
        RandSeed = savedSeed;
        delete mesh;
    }
    void SetCorners(const std::vector<TAffineVector>& corners)
    {
        mesh->MeshObjects()->Clear();
        TMeshObject* mo = TMeshObject::CreateOwned(mesh->MeshObjects());
        mo->SetMode(momTriangles);
        for (const TAffineVector& c : corners)
            mo->Vertices()->Add(c);
    }
    void Frame()
    {
        TRenderContextInfo rci;
        effect->Render(nullptr, rci);
    }

    TGLStub stub;
    uint32_t savedSeed = 0;
    TGLFreeForm* mesh = new TGLFreeForm(nullptr);
    TGLBExplosionFX* effect = nullptr;
};

TEST_F(Explosion, HasItsCreationValues)
{
    EXPECT_FALSE(effect->Enabled);
    EXPECT_EQ(effect->Speed(), 0.0f);
    EXPECT_EQ(effect->MaxSteps(), 0);
    EXPECT_EQ(effect->Step(), 0);
    EXPECT_EQ(effect->Direction()->AsVector(), (TVector{0, 0, 0, 0}));
    EXPECT_EQ(TGLBExplosionFX::FriendlyName(), "ExplosionFx");
    EXPECT_EQ(TGLBExplosionFX::FriendlyDescription(), "Explosion FX");
    Frame();
    EXPECT_TRUE(stub.Calls().empty()) << "disabled draws nothing";
    EXPECT_EQ(mesh->MeshObjects()->Count(), 1);
}

TEST_F(Explosion, TheFirstFrameEmptiesTheMeshAndDrawsEveryFaceWithOwnDirections)
{
    const std::vector<TAffineVector> corners = TwelveTriangles();
    // The draws per face, in order: the axis, the tilt in whole degrees, then three spins in whole degrees.
    struct TDraws {
        int axis, tilt, rx, ry, rz;
    };
    std::vector<TDraws> draws;
    RandSeed = 20261219;
    for (int i = 0; i < 12; ++i) {
        TDraws d{};
        d.axis = Random(3);
        d.tilt = Random(45);
        d.rx = Random(3);
        d.ry = Random(3);
        d.rz = Random(3);
        draws.push_back(d);
    }
    RandSeed = 20261219;
    effect->Enabled = true;
    Frame();
    EXPECT_EQ(mesh->MeshObjects()->Count(), 0);
    EXPECT_EQ(effect->FaceCount(), 12);
    EXPECT_EQ(stub.Count("glVertex3f"), 36);
    EXPECT_EQ(stub.Count("glNormal3f"), 12);
    const double toRad = std::numbers::pi / 180;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const TAffineVector p1 = corners[3 * i], p2 = corners[3 * i + 1], p3 = corners[3 * i + 2];
        // The normal from the two edges at p2, turned about the drawn axis the way an axis rotation turns a row
        // vector: (0, 0, 1) by +90 degrees takes x to -y.
        auto unit = [](double x, double y, double z) {
            const double l = std::sqrt(x * x + y * y + z * z);
            return std::array<double, 3>{x / l, y / l, z / l};
        };
        const auto e1 = unit(p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]);
        const auto e2 = unit(p2[0] - p3[0], p2[1] - p3[1], p2[2] - p3[2]);
        std::array<double, 3> n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
        const double c = std::cos(draws[i].tilt * toRad), s = -std::sin(draws[i].tilt * toRad);
        const int u = (draws[i].axis + 1) % 3, v = (draws[i].axis + 2) % 3;
        const double nu = c * n[u] - s * n[v], nv = s * n[u] + c * n[v];
        n[u] = nu;
        n[v] = nv;
        n = unit(n[0], n[1], n[2]);
        const TAffineVector dir = effect->Directions()[i];
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(dir[k], n[k], 1e-5) << "component " << k;
        const TAffineVector rot = effect->Rotations()[i];
        EXPECT_FLOAT_EQ(rot[0], float(draws[i].rx * toRad));
        EXPECT_FLOAT_EQ(rot[1], float(draws[i].ry * toRad));
        EXPECT_FLOAT_EQ(rot[2], float(draws[i].rz * toRad));
        // Speed 0: the centre stays where the corners' mean was.
        const TAffineVector centre = effect->Positions()[i];
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(centre[k], (p1[k] + p2[k] + p3[k]) / 3, 1e-6);
    }
}

TEST_F(Explosion, AGivenDirectionMovesEveryFaceAlongItBySpeedPerFrame)
{
    TGLCoordinates3 up(nullptr, TVector{0, 4, 0, 0}, csVector);
    effect->SetDirection(&up);
    EXPECT_EQ(up.AsVector(), (TVector{0, 1, 0, 0})) << "the given object is normalised";
    effect->SetSpeed(0.5f);
    effect->Enabled = true;
    Frame();
    const std::vector<TAffineVector> corners = TwelveTriangles();
    // Setting the null vector back is kept as it is, not normalised into NaN.
    TGLCoordinates3 null(nullptr, TVector{0, 0, 0, 0}, csVector);
    effect->SetDirection(&null);
    EXPECT_EQ(effect->Direction()->AsVector(), (TVector{0, 0, 0, 0}));
    effect->SetDirection(&up);
    for (int frame = 1; frame <= 3; ++frame) {
        if (frame > 1)
            Frame();
        for (int i = 0; i < 12; ++i) {
            const TAffineVector centre = effect->Positions()[i];
            const float y = (corners[3 * i][1] + corners[3 * i + 1][1] + corners[3 * i + 2][1]) / 3;
            EXPECT_NEAR(centre[1], y + 0.5f * frame, 1e-5) << "face " << i << " frame " << frame;
            EXPECT_EQ(effect->Directions()[i], (TAffineVector{0, 1, 0}));
        }
    }
    EXPECT_EQ(stub.Call("glNormal3f", 0.0f, 1.0f, 0.0f), stub.Calls()[2]);
}

TEST_F(Explosion, SpeedZeroSpinsInPlace)
{
    effect->Enabled = true;
    Frame();
    const std::vector<TAffineVector> corners = TwelveTriangles();
    std::vector<TAffineVector> before(effect->Triangles().List(), effect->Triangles().List() + 36);
    Frame();
    int moved = 0;
    for (int i = 0; i < 12; ++i) {
        const TAffineVector centre = effect->Positions()[i];
        for (int k = 0; k < 3; ++k) {
            const TAffineVector now = effect->Triangles()[3 * i + k];
            // A turn about the centre keeps each corner's distance to it.
            EXPECT_NEAR(VectorDistance(now, centre), VectorDistance(corners[3 * i + k], centre), 1e-4);
            moved += now != before[3 * i + k];
        }
    }
    EXPECT_GT(moved, 0) << "some face has a spin";
}

TEST_F(Explosion, MaxStepsDrawsExactlyThatManyFramesThenDisables)
{
    effect->SetMaxSteps(10);
    effect->Enabled = true;
    for (int i = 0; i < 12; ++i)
        Frame();
    EXPECT_EQ(stub.Count("glBegin"), 10);
    EXPECT_EQ(effect->Step(), 10);
    EXPECT_FALSE(effect->Enabled);
}

TEST_F(Explosion, CullingIsOffForThePassAndOnAfterIt)
{
    effect->Enabled = true;
    Frame();
    ASSERT_GE(stub.Calls().size(), 3u);
    EXPECT_EQ(stub.Calls().front(), TGLStub::Call("glDisable", GL_CULL_FACE));
    EXPECT_EQ(stub.Calls()[1], TGLStub::Call("glBegin", GL_TRIANGLES));
    EXPECT_EQ(stub.Calls().back(), TGLStub::Call("glEnable", GL_CULL_FACE));
}

// In a frame the state cache knows whether culling is on: the pass turns it off through the cache and leaves it
// as it found it, so that the cache and OpenGL still agree afterwards (a buffer without culling stays so).
TEST_F(Explosion, CullingGoesBackAsTheStateCacheHadIt)
{
    for (const bool culling : {true, false}) {
        SCOPED_TRACE(culling ? "culling on" : "culling off");
        SetCorners(TwelveTriangles());
        effect->Reset();
        effect->Enabled = true;
        TGLStateCache states;
        if (culling)
            states.SetGLState(stCullFace);
        stub.Clear();
        TRenderContextInfo rci;
        rci.GLStates = &states;
        effect->Render(nullptr, rci);
        EXPECT_EQ(states.States().Contains(stCullFace), culling);
        int enables = 0, disables = 0;
        for (const std::string& call : stub.Calls()) {
            enables += call == TGLStub::Call("glEnable", GL_CULL_FACE);
            disables += call == TGLStub::Call("glDisable", GL_CULL_FACE);
        }
        EXPECT_EQ(enables, culling ? 1 : 0);
        EXPECT_EQ(disables, culling ? 1 : 0);
    }
}

TEST_F(Explosion, AFaceWithoutAreaOnlySpinsAndKeepsTheSequence)
{
    std::vector<TAffineVector> corners = TwelveTriangles();
    // Face 0 gets two equal corners, face 1 three corners on a line.
    corners[1] = corners[0];
    corners[3] = {0, 0, 0};
    corners[4] = {1, 0, 0};
    corners[5] = {2, 0, 0};
    SetCorners(corners);
    effect->SetSpeed(1);
    effect->Enabled = true;
    Frame();
    Frame();
    EXPECT_EQ(effect->Directions()[0], (TAffineVector{0, 0, 0}));
    EXPECT_EQ(effect->Directions()[1], (TAffineVector{0, 0, 0}));
    for (int i = 0; i < 36; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(std::isfinite(effect->Triangles()[i][k])) << i;
    // Face 2 still has the draws it would have had: five per face before it.
    RandSeed = 20261219;
    for (int i = 0; i < 10; ++i)
        Random(3);
    Random(3);
    Random(45);
    const int rx = Random(3);
    EXPECT_FLOAT_EQ(effect->Rotations()[2][0], DegToRad(float(rx)));
}

TEST_F(Explosion, AnOwnerThatIsNoMeshDisablesAtTheFirstFrame)
{
    TGLDummyCube cube(nullptr);
    auto* other = TXCollectionItem::Create<TGLBExplosionFX>(cube.Effects());
    other->Enabled = true;
    TRenderContextInfo rci;
    other->Render(nullptr, rci);
    EXPECT_FALSE(other->Enabled);
    EXPECT_TRUE(stub.Calls().empty());
}

TEST_F(Explosion, ResetLeavesTheMeshEmptyAndTheEffectIdle)
{
    effect->SetMaxSteps(5);
    effect->Enabled = true;
    Frame();
    effect->Reset();
    EXPECT_FALSE(effect->Enabled);
    EXPECT_EQ(effect->Step(), 0);
    EXPECT_EQ(effect->FaceCount(), 0);
    EXPECT_EQ(effect->Triangles().Count() + effect->Positions().Count() + effect->Rotations().Count() +
                  effect->Directions().Count(),
              0);
    stub.Clear();
    effect->Enabled = true;
    Frame();
    EXPECT_EQ(mesh->MeshObjects()->Count(), 0);
    EXPECT_EQ(stub.Count("glVertex3f"), 0) << "a restart finds nothing to burst";
}

TEST_F(Explosion, TheRecordIsTheEffectBaseAlone)
{
    effect->SetSpeed(3);
    effect->SetMaxSteps(7);
    EXPECT_EQ(Hex(WriteRecord(*effect)), "02 00");
    TGLBExplosionFX read;
    ReadRecord(read, Bytes("02 00"));
    EXPECT_THROW(ReadRecord(read, Bytes("02 01")), EAssertionFailed);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST(ExplosionStored, TheEffectsDataOfAnExplosionIsItsClassAndIntegerZero)
{
    TGLDummyCube cube(nullptr);
    auto* effect = TXCollectionItem::Create<TGLBExplosionFX>(cube.Effects());
    effect->SetSpeed(2);
    TStringStream stream;
    {
        TWriter writer(stream, 4096);
        cube.Effects()->WriteToFiler(writer);
        writer.FlushBuffer();
    }
    // One item; its class by name (String, 15 characters); the effect base's record, Integer 0.
    EXPECT_EQ(Hex(stream.DataString()), "02 01 06 0F 54 47 4C 42 45 78 70 6C 6F 73 69 6F 6E 46 58 02 00");
    TGLDummyCube other(nullptr);
    TStringStream input(stream.DataString());
    TReader reader(input, 4096);
    other.Effects()->ReadFromFiler(reader);
    ASSERT_EQ(other.Effects()->Count(), 1);
    auto* read = dynamic_cast<TGLBExplosionFX*>(other.Effects()->Items(0));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ItemClassType()->FriendlyName(), "ExplosionFx");
    EXPECT_EQ(read->Name(), "ExplosionFx") << "the name is not stored: the new item takes the friendly name";
    EXPECT_EQ(read->Speed(), 0.0f) << "not stored";
}

} // namespace
} // namespace vx
