// Particle masks: extents from three pictures of a material library, points picked inside them and placed, names,
// angles, projections drawn from one picture into another, and what a lost library or picture leaves.
#include "engine/effects/GLEParticleMasksManager.h"
#include "engine/scene/GLTexture.h"
#include "rtl/System.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace vx {
namespace {

class ParticleMasks : public ::testing::Test {
protected:
    ParticleMasks()
    {
        savedSeed = RandSeed;
        RandSeed = 4242;
        library = new TGLMaterialLibrary(&owner);
        manager = new TGLEParticleMasksManager(&owner);
        mask = manager->ParticleMasks()->Add();
    }
    ~ParticleMasks() override { RandSeed = savedSeed; }

    // A picture of w × h in the fill colour, held by a persistent image of a new library material.
    TBitmap* AddPicture(const std::string& name, int w, int h, TColor fill)
    {
        TBitmap bmp;
        bmp.SetPixelFormat(pf24bit);
        bmp.SetSize(w, h);
        bmp.Canvas()->Brush()->SetColor(fill);
        bmp.Canvas()->FillRect(TRect{0, 0, w, h});
        TGLLibMaterial* material = library->AddTextureMaterial(name, &bmp);
        auto* image = dynamic_cast<TGLPersistentImage*>(material->Material()->Texture()->Image());
        EXPECT_NE(image, nullptr);
        return image->Picture()->Bitmap();
    }
    void UseThree(const std::string& x, const std::string& y, const std::string& z)
    {
        mask->SetMaterialLibrary(library);
        mask->SetXMask(x);
        mask->SetYMask(y);
        mask->SetZMask(z);
    }
    // The Z mask white at (10, 20), the Y mask at (10, 5) and the X mask at (5, 20): the one point (10, 20, 5).
    void OnePoint()
    {
        AddPicture("x", 64, 64, clBlack)->Canvas()->SetPixels(5, 20, clWhite);
        AddPicture("y", 64, 64, clBlack)->Canvas()->SetPixels(10, 5, clWhite);
        AddPicture("z", 64, 64, clBlack)->Canvas()->SetPixels(10, 20, clWhite);
        UseThree("x", "y", "z");
    }

    TComponent owner{nullptr};
    TGLMaterialLibrary* library = nullptr;
    TGLEParticleMasksManager* manager = nullptr;
    TGLEParticleMask* mask = nullptr;
    uint32_t savedSeed = 0;
};

void ExpectPoint(const TVector3f& actual, const TVector3f& expected, const char* what)
{
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5) << what << ", component " << i;
}

TEST_F(ParticleMasks, ThreeFullPicturesGivePointsInTheScaledAndMovedCube)
{
    EXPECT_TRUE(mask->IsBogus()) << "no library yet";
    for (const char* name : {"x", "y", "z"})
        AddPicture(name, 64, 64, clWhite);
    UseThree("x", "y", "z");
    ASSERT_FALSE(mask->IsBogus());
    EXPECT_EQ(mask->MinX(), 0);
    EXPECT_EQ(mask->MaxX(), 63);
    EXPECT_EQ(mask->LX(), 64);
    mask->Scale()->SetPoint(2, 4, 6);
    mask->Position()->SetPoint(10, 20, 30);
    const TVector3f scale{2, 4, 6};
    const TVector3f position{10, 20, 30};
    for (int i = 0; i < 200; ++i) {
        const TVector3f p = manager->CreateParticlePositionFromMask(mask->Name());
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_GE(p[c], -0.5f * scale[c] + position[c]) << i;
            EXPECT_LE(p[c], 0.5f * scale[c] + position[c]) << i;
        }
    }
}

TEST_F(ParticleMasks, TheOnePointSharedByThePicturesIsAlwaysPicked)
{
    OnePoint();
    ASSERT_FALSE(mask->IsBogus());
    EXPECT_EQ(mask->MinX(), 10);
    EXPECT_EQ(mask->MaxX(), 10);
    EXPECT_EQ(mask->MinY(), 20);
    EXPECT_EQ(mask->MinZ(), 5);
    TVector3f picked{};
    ASSERT_TRUE(mask->PickMaskPoint(picked));
    EXPECT_EQ(picked, (TVector3f{10, 20, 5}));
    // Into the cube: (32 − 10) / 64, (32 − 20) / 64, (32 − 5) / 64; then × 2 and moved by (1, 0, 0).
    mask->Scale()->SetPoint(2, 2, 2);
    mask->Position()->SetPoint(1, 0, 0);
    ExpectPoint(manager->CreateParticlePositionFromMask(mask->Name()), {1.6875f, 0.375f, 0.84375f}, "placed");
    // Half a turn about y negates x and z before the scale.
    mask->Turn(180);
    ExpectPoint(manager->CreateParticlePositionFromMask(mask->Name()), {1 - 0.6875f, 0.375f, -0.84375f}, "turned");
    mask->SetTurnAngle(0);

    // Beside a target: its position added, its scale with the mask's, its angles with the mask's.
    TGLBaseSceneObject target(nullptr);
    target.Position()->SetPoint(5, 0, 0);
    target.Scale()->SetVector(2, 1, 1);
    ExpectPoint(manager->TargetParticlePositionFromMask(&target, mask->Name()), {5 + 1.375f + 1, 0.375f, 0.84375f},
                "beside the target");
    target.SetTurnAngle(180);
    ExpectPoint(manager->TargetParticlePositionFromMask(&target, mask->Name()), {5 - 1.375f + 1, 0.375f, -0.84375f},
                "turned with the target");
    EXPECT_EQ(manager->TargetParticlePositionFromMask(nullptr, mask->Name()), (TVector3f{0, 0, 0}));

    TGLParticle particle;
    manager->SetParticlePositionFromMask(&particle, mask->Name());
    ExpectPoint(particle.Position, {1.6875f, 0.375f, 0.84375f}, "particle");
    manager->SetParticlePositionFromMaskTarget(&particle, "unknown", &target);
    EXPECT_EQ(particle.Position, (TVector3f{0, 0, 0}));
    manager->SetParticlePositionFromMask(nullptr, mask->Name());
    manager->SetParticlePositionFromMaskTarget(nullptr, mask->Name(), &target);
}

TEST_F(ParticleMasks, NamesAnglesAndAssign)
{
    TGLEParticleMask* second = manager->ParticleMasks()->Add();
    EXPECT_EQ(mask->Name(), "ParticleMask0");
    EXPECT_EQ(second->Name(), "ParticleMask1");
    try {
        second->SetName("two words");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot contain spaces or special characters.");
    }
    EXPECT_EQ(second->Name(), "ParticleMask1");
    mask->SetName("Smoke");
    second->SetName("Smoke");
    EXPECT_EQ(manager->ParticleMaskByName("Smoke"), second);
    EXPECT_EQ(manager->ParticleMaskByName("smoke"), nullptr);
    second->SetName("");
    EXPECT_EQ(second->DisplayName(), "TGLEParticleMask");
    EXPECT_EQ(manager->ParticleMaskByName("Smoke"), mask);

    mask->Pitch(30);
    mask->Pitch(30);
    mask->Roll(-10);
    mask->Turn(5);
    EXPECT_FLOAT_EQ(mask->PitchAngle(), 60);
    EXPECT_FLOAT_EQ(mask->RollAngle(), -10);
    EXPECT_FLOAT_EQ(mask->TurnAngle(), 5);

    OnePoint();
    mask->Scale()->SetPoint(3, 3, 3);
    second->Assign(mask);
    EXPECT_EQ(second->MaterialLibrary(), library);
    EXPECT_EQ(second->ZMask(), "z");
    EXPECT_EQ(second->Scale()->AsAffineVector(), (TAffineVector{3, 3, 3}));
    EXPECT_EQ(second->PitchAngle(), 0) << "angles are not copied";
    EXPECT_TRUE(second->IsBogus()) << "the extents wait for UpdateExtents";
    second->UpdateExtents();
    EXPECT_FALSE(second->IsBogus());
}

TEST_F(ParticleMasks, MissingOrForeignPicturesLeaveTheMaskBogusAndGiveTheOrigin)
{
    OnePoint();
    mask->SetYMask("nothing");
    EXPECT_TRUE(mask->IsBogus());
    EXPECT_EQ(manager->CreateParticlePositionFromMask(mask->Name()), (TVector3f{0, 0, 0}));
    mask->SetYMask("y");
    EXPECT_FALSE(mask->IsBogus());

    // A picture that is no persistent image.
    library->LibMaterialByName("y")->Material()->Texture()->SetImageClassName("TGLBlankImage");
    mask->UpdateExtents();
    EXPECT_TRUE(mask->IsBogus());
    EXPECT_EQ(mask->YMaskBitmap(), nullptr);
    // The mask colour found nowhere.
    library->LibMaterialByName("y")->Material()->Texture()->SetImageClassName("TGLPersistentImage");
    AddPicture("black", 8, 8, clBlack);
    mask->SetYMask("black");
    EXPECT_TRUE(mask->IsBogus());
}

TEST_F(ParticleMasks, PicturesThatShareNoPointGiveTheOriginSoon)
{
    AddPicture("x", 64, 64, clWhite);
    AddPicture("y", 64, 64, clBlack)->Canvas()->SetPixels(50, 5, clWhite);
    AddPicture("z", 64, 64, clBlack)->Canvas()->SetPixels(10, 20, clWhite);
    UseThree("x", "y", "z");
    ASSERT_FALSE(mask->IsBogus()) << "each picture holds the colour, but X is 10 in one and 50 in the other";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(manager->CreateParticlePositionFromMask(mask->Name()), (TVector3f{0, 0, 0}));
    const auto spent = std::chrono::steady_clock::now() - start;
    // A guard against a search without end, not a measure: a loaded machine under the sanitisers takes a second.
    EXPECT_LT(std::chrono::duration<double>(spent).count(), 20.0);
}

TEST_F(ParticleMasks, AProjectionDrawsOneLineOfDepthPixelsPerSourcePixel)
{
    // X mask 20 × 16 with mask pixels at (3, 7) and (4, 7); the target (Y) holds something else first.
    TBitmap* x = AddPicture("x", 20, 16, clBlack);
    x->Canvas()->SetPixels(3, 7, clWhite);
    x->Canvas()->SetPixels(4, 7, clWhite);
    AddPicture("y", 4, 4, clWhite);
    AddPicture("z", 20, 16, clWhite);
    UseThree("x", "y", "z");
    mask->SetBackgroundColor(clNavy);

    // Each refusal leaves the target as it was.
    const std::vector<std::pair<const char*, std::function<void()>>> refusals{
        {"onto itself", [&] { mask->GenerateMaskFromProjection(pptYMask, pptYMask, 10); }},
        {"negative depth", [&] { mask->GenerateMaskFromProjection(pptXMask, pptYMask, -1); }},
        {"missing target",
         [&] {
             mask->SetYMask("none");
             mask->GenerateMaskFromProjection(pptXMask, pptYMask, 10);
             mask->SetYMask("y");
         }},
        {"no library",
         [&] {
             mask->SetMaterialLibrary(nullptr);
             mask->GenerateMaskFromProjection(pptXMask, pptYMask, 10);
             mask->SetMaterialLibrary(library);
         }},
    };
    for (const auto& [what, refuse] : refusals) {
        refuse();
        EXPECT_EQ(mask->YMaskBitmap()->Width(), 4) << what;
        EXPECT_EQ(mask->YMaskBitmap()->Canvas()->Pixels(0, 0), clWhite) << what;
    }
    AddPicture("empty", 0, 0, clBlack);
    mask->SetXMask("empty");
    mask->GenerateMaskFromProjection(pptXMask, pptYMask, 10);
    EXPECT_EQ(mask->YMaskBitmap()->Width(), 4) << "an empty source";
    mask->SetXMask("x");

    // X → Y: from ((20 − 10) div 2, x) to ((10 + 20) div 2, x), the end point left out: columns 5 … 14 of rows 3
    // and 4.
    mask->GenerateMaskFromProjection(pptXMask, pptYMask, 10);
    TBitmap* y = mask->YMaskBitmap();
    ASSERT_EQ(y->Width(), 20);
    ASSERT_EQ(y->Height(), 16);
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 20; ++column) {
            const bool line = (row == 3 || row == 4) && column >= 5 && column <= 14;
            EXPECT_EQ(y->Canvas()->Pixels(column, row), line ? clWhite : clNavy) << column << ", " << row;
        }
    // Extents updated: the Y mask's rows 3 and 4 are world Z, as are the X mask's columns 3 and 4.
    EXPECT_EQ(mask->MinZ(), 3);
    EXPECT_EQ(mask->MaxZ(), 4);
    EXPECT_EQ(mask->LZ(), 20) << "the X mask's width and the Y mask's height";

    // Z → Y: from (x, (H − Depth) div 2) to (x, (Depth + H) div 2) with H = 16, Depth 4: rows 6 … 9.
    TBitmap* z = AddPicture("z2", 20, 16, clBlack);
    z->Canvas()->SetPixels(2, 11, clWhite);
    mask->SetZMask("z2");
    mask->GenerateMaskFromProjection(pptZMask, pptYMask, 4);
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(y->Canvas()->Pixels(2, row), row >= 6 && row <= 9 ? clWhite : clNavy) << row;
    EXPECT_EQ(y->Canvas()->Pixels(3, 7), clNavy);
}

TEST_F(ParticleMasks, AProjectionDeeperThanThePictureFillsItsLinesAcross)
{
    TBitmap* x = AddPicture("x", 20, 16, clBlack);
    x->Canvas()->SetPixels(3, 7, clWhite);
    AddPicture("y", 4, 4, clWhite);
    AddPicture("z", 20, 16, clWhite);
    UseThree("x", "y", "z");
    mask->SetBackgroundColor(clNavy);
    // From (20 - Depth) div 2, before the picture, to (Depth + 20) div 2, past it: the whole row 3 (X → Y) and the
    // whole column 3 (Y → X, the new Y mask's pixels in row 3 standing for that column).
    for (int depth : {21, 1000, INT32_MAX}) {
        SCOPED_TRACE(depth);
        mask->GenerateMaskFromProjection(pptXMask, pptYMask, depth);
        TBitmap* y = mask->YMaskBitmap();
        ASSERT_EQ(y->Width(), 20);
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 20; ++column)
                ASSERT_EQ(y->Canvas()->Pixels(column, row), row == 3 ? clWhite : clNavy) << column << ", " << row;
        mask->SetYMask("y");
    }
    AddPicture("column", 20, 16, clBlack)->Canvas()->SetPixels(5, 3, clWhite);
    mask->SetYMask("column");
    mask->GenerateMaskFromProjection(pptYMask, pptXMask, INT32_MAX);
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 20; ++column)
            ASSERT_EQ(mask->XMaskBitmap()->Canvas()->Pixels(column, row), column == 3 ? clWhite : clNavy)
                << column << ", " << row;
}

TEST_F(ParticleMasks, PicksAmongManyMaterialsSearchNoNames)
{
    // The mask's pictures sit behind a thousand others, where a walk of the library by name meets all of them.
    for (int i = 0; i < 1000; ++i)
        library->Materials()->Add()->SetName("other" + std::to_string(i));
    OnePoint();
    ASSERT_FALSE(mask->IsBogus());
    constexpr int picks = 20000;
    using Clock = std::chrono::steady_clock;
    const auto searchesStart = Clock::now();
    int found = 0;
    TGLLibMaterials& materials = *library->Materials();
    for (int i = 0; i < picks; ++i)
        for (const char* name : {"x", "y", "z"})
            for (int m = 0; m < materials.Count(); ++m)
                if (materials.Items(m)->Name() == name) {
                    ++found;
                    break;
                }
    const double searches = std::chrono::duration<double>(Clock::now() - searchesStart).count();
    ASSERT_EQ(found, 3 * picks);
    const auto picksStart = Clock::now();
    TVector3f picked{};
    for (int i = 0; i < picks; ++i)
        ASSERT_TRUE(mask->PickMaskPoint(picked)) << i;
    const double picking = std::chrono::duration<double>(Clock::now() - picksStart).count();
    // A pick that walked the library for its three names would cost at least those walks alone; one that does not
    // costs a small part of them, so half leaves room for a busy machine.
    EXPECT_LT(picking, searches / 2) << "picks " << picking << " s, the searches alone " << searches << " s";
    EXPECT_LT(picking, 5.0) << "hang guard";
}

TEST_F(ParticleMasks, APickFollowsRenamedRemovedAndReplacedMaterials)
{
    OnePoint();
    ASSERT_FALSE(mask->IsBogus());
    TGLMaterialLibrary* other = new TGLMaterialLibrary(&owner);
    // What a search by name finds: the picture of the material of that name, nil without one.
    const auto byName = [&](const std::string& name) -> TBitmap* {
        TGLMaterialLibrary* in = mask->MaterialLibrary();
        TGLLibMaterial* material = in != nullptr ? in->LibMaterialByName(name) : nullptr;
        if (material == nullptr)
            return nullptr;
        auto* image = dynamic_cast<TGLPersistentImage*>(material->Material()->Texture()->Image());
        return image != nullptr ? image->Picture()->Bitmap() : nullptr;
    };
    const auto addY = [](TGLMaterialLibrary* to, const std::string& name, bool inside) {
        TBitmap bmp;
        bmp.SetPixelFormat(pf24bit);
        bmp.SetSize(64, 64);
        bmp.Canvas()->Brush()->SetColor(clBlack);
        bmp.Canvas()->FillRect(TRect{0, 0, 64, 64});
        if (inside)
            bmp.Canvas()->SetPixels(10, 5, clWhite);
        return to->AddTextureMaterial(name, &bmp);
    };
    TGLLibMaterial* y = library->LibMaterialByName("y");
    TGLLibMaterial* empty = nullptr;
    // Each step between two picks, and whether the one point (10, 20, 5) still lies in all three pictures.
    const std::vector<std::tuple<const char*, std::function<void()>, bool>> steps{
        {"unchanged", [] {}, true},
        {"Y renamed away", [&] { y->SetName("y-old"); }, false},
        {"an empty picture takes the name", [&] { empty = addY(library, "y", false); }, false},
        {"the empty one renamed, the old one back",
         [&] {
             empty->SetName("empty");
             y->SetName("y");
         },
         true},
        {"Y removed", [&] { delete y; }, false},
        {"a new Y with the point", [&] { addY(library, "y", true); }, true},
        {"the mask names the empty one", [&] { mask->SetYMask("empty"); }, false},
        {"renamed inside an update",
         [&] {
             library->Materials()->BeginUpdate();
             empty->SetName("gone");
         },
         false},
        {"the update ends, the mask names Y again",
         [&] {
             library->Materials()->EndUpdate();
             mask->SetYMask("y");
         },
         true},
        {"another library without X",
         [&] {
             addY(other, "y", true);
             addY(other, "z", true);
             mask->SetMaterialLibrary(other);
         },
         false},
        {"back to the first library", [&] { mask->SetMaterialLibrary(library); }, true},
        {"the library emptied", [&] { library->Materials()->Clear(); }, false},
    };
    for (const auto& [what, step, inside] : steps) {
        step();
        EXPECT_EQ(mask->XMaskBitmap(), byName(mask->XMask())) << what;
        EXPECT_EQ(mask->YMaskBitmap(), byName(mask->YMask())) << what;
        EXPECT_EQ(mask->ZMaskBitmap(), byName(mask->ZMask())) << what;
        TVector3f picked{};
        EXPECT_EQ(mask->PickMaskPoint(picked), inside) << what;
        if (inside) {
            EXPECT_EQ(picked, (TVector3f{10, 20, 5})) << what;
        }
    }
}

TEST_F(ParticleMasks, AFreedLibraryLeavesNoReferenceBehind)
{
    OnePoint();
    TGLEParticleMask* second = manager->ParticleMasks()->Add();
    second->SetMaterialLibrary(library);
    second->SetMaterialLibrary(nullptr);
    second->SetMaterialLibrary(library);
    delete library;
    EXPECT_EQ(mask->MaterialLibrary(), nullptr);
    EXPECT_EQ(second->MaterialLibrary(), nullptr);
    EXPECT_TRUE(mask->IsBogus());
    EXPECT_EQ(mask->MaxX(), 0);
    EXPECT_EQ(manager->CreateParticlePositionFromMask(mask->Name()), (TVector3f{0, 0, 0}));
    mask->UpdateExtents();
    EXPECT_EQ(mask->XMaskBitmap(), nullptr);
}

} // namespace
} // namespace vx
