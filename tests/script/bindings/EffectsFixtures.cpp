/*
 * Builds real engine effects and hands them out as plain base-class pointers, so a test can pass
 * them to scripts and read back state without including an effect header. The scene class keeps
 * its stage, objects and last picture in one hidden struct. Its constructor fills that struct,
 * Frame renders into the stored image, and Pixel and the golden check read only that image, so a
 * Frame call has to come before either.
 */
#include "EffectsFixtures.h"

#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLBlur.h"
#include "engine/effects/GLShadowVolume.h"
#include "engine/effects/GLTrail.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"

namespace vx {

std::unique_ptr<TComponent> MakeFireManager()
{
    return std::make_unique<TGLFireFXManager>(nullptr);
}

// The reference cast throws std::bad_cast for a component that is not a fire manager, so a wrong
// argument cannot pass as a count.
int32_t FireParticleCount(const TComponent& manager)
{
    return dynamic_cast<const TGLFireFXManager&>(manager).ParticleCount();
}

std::unique_ptr<TObject> NewTrail()
{
    return std::make_unique<TGLTrail>(nullptr);
}

// The pointer is dereferenced before the cast, so it must not be null; an object of another class
// throws std::bad_cast.
int32_t TrailLiveCount(const TObject* trail)
{
    return dynamic_cast<const TGLTrail&>(*trail).LiveCount();
}

struct TEffectsScene::TParts {
    test::TObjectsScene Scene;
    // Plain pointers to objects added to Scene, never deleted through here. Light and Volume stay
    // null in a scene without shadows.
    TGLLightSource* Light = nullptr;
    TGLShadowVolume* Volume = nullptr;
    TGLCube* Cube = nullptr;
    test::TRGBAImage Image;
};

namespace {

// Sets only the front faces' diffuse colour; the opaque blending mode keeps the alpha value from
// mixing the object with what lies behind it.
void Paint(TGLCustomSceneObject* object, const TColorVector& color)
{
    object->Material()->FrontProperties()->Diffuse()->SetColor(color);
    object->Material()->SetBlendingMode(bmOpaque);
}

} // namespace

TEffectsScene::TEffectsScene(bool Shadows) : parts_(std::make_unique<TParts>())
{
    test::TObjectsScene& s = parts_->Scene;
    if (!Shadows) {
        parts_->Cube = s.Add<TGLCube>("Cube");
        Paint(parts_->Cube, {1, 0, 0, 1});
        return;
    }
    // The present options are read, extended and written back, so the viewer's other options
    // survive.
    TContextOptions options = s.viewer->Buffer()->ContextOptions();
    options.Include(roStencilBuffer);
    s.viewer->Buffer()->SetContextOptions(options);
    s.viewer->Buffer()->SetLighting(true);
    // Capped volumes reach to infinity: their far caps stay in view only without a far plane.
    s.camera->SetCameraStyle(csInfinitePerspective);
    parts_->Light = s.Add<TGLLightSource>("Light");
    parts_->Light->SetLightStyle(lsOmni);
    parts_->Light->Position()->SetPoint(0, 0, 4);
    // The volume is made before the floor and the cube because both are added with it as their
    // parent.
    parts_->Volume = s.Add<TGLShadowVolume>("Volume");
    parts_->Volume->SetMode(svmAccurate);
    parts_->Volume->Capping = svcAlways;
    auto* floor = s.Add<TGLPlane>("Floor", parts_->Volume);
    floor->SetWidth(8);
    floor->SetHeight(8);
    Paint(floor, {1, 1, 1, 1});
    parts_->Cube = s.Add<TGLCube>("Cube", parts_->Volume);
    // Puts the cube between light and floor. Its upper face, 0.5 to each side at z = 2.5, is 1.5
    // below the light, so its shadow reaches 0.5 * 4 / 1.5 = 1.33 to each side on the floor, well
    // inside the floor's 4.
    parts_->Cube->Position()->SetPoint(0, 0, 2);
    Paint(parts_->Cube, {1, 0, 0, 1});
}

// Defaulted here and not in the header, since the unique_ptr can delete TParts only where that
// struct is complete.
TEffectsScene::~TEffectsScene() = default;

TObject* TEffectsScene::Stage() const
{
    return parts_->Scene.scene;
}

TObject* TEffectsScene::Light() const
{
    return parts_->Light;
}

TObject* TEffectsScene::Cube() const
{
    return parts_->Cube;
}

TObject* TEffectsScene::Volume() const
{
    return parts_->Volume;
}

void TEffectsScene::Frame()
{
    parts_->Image = parts_->Scene.Frame();
}

std::array<int, 3> TEffectsScene::Pixel(int column, int row) const
{
    const uint8_t* p = parts_->Image.Pixel(column, row);
    // Copies the first three bytes of the pixel and leaves its alpha out.
    return {p[0], p[1], p[2]};
}

bool TEffectsScene::FrameIsTheEffectsGolden(const std::string& name) const
{
    // Climbs two folders from this source file to tests, so the name "a" gives
    // tests/engine/effects/fixtures/a.png.
    const std::string file =
        (test::SourceFolder(__FILE__) / ".." / ".." / "engine" / "effects" / "fixtures" / (name + ".png")).string();
    return test::MatchesGolden(parts_->Image, file, 2, false);
}

bool MotionBlurSupportsItsExtensions()
{
    TGLMotionBlur blur(nullptr);
    return blur.SupportsRequiredExtensions();
}

} // namespace vx
