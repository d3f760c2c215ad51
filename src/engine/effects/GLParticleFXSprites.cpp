// The sprite managers: camera-facing textured squares, their texture built once from a painted picture, and the
// custom and point-light pictures.
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryScalar.h"
#include "engine/base/XOpenGL.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/scene/GLGraphics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vx {

namespace {

using TSpriteTexCoords = std::array<std::array<float, 2>, 4>;

// S, T of corners 0 (up right) to 3 (down right): the whole texture, or one quarter of it by ID and 3.
constexpr TSpriteTexCoords cOneSprite{{{1, 1}, {0, 1}, {0, 0}, {1, 0}}};
// Indexed by the low two bits of the particle's ID: 0 is the quarter with high S and high T, 1 low
// S and high T, 2 high S and low T, 3 low S and low T. Within a quarter the corners keep the order
// of corners_, since RenderParticle pairs the two by index.
constexpr std::array<TSpriteTexCoords, 4> cFourSprites{{
    {{{1, 1}, {0.5f, 1}, {0.5f, 0.5f}, {1, 0.5f}}},
    {{{0.5f, 1}, {0, 1}, {0, 0.5f}, {0.5f, 0.5f}}},
    {{{1, 0.5f}, {0.5f, 0.5f}, {0.5f, 0}, {1, 0}}},
    {{{0.5f, 0.5f}, {0, 0.5f}, {0, 0}, {0.5f, 0}}},
}};

} // namespace

// ---- TGLBaseSpritePFXManager ----

TGLBaseSpritePFXManager::TGLBaseSpritePFXManager(TComponent* aOwner)
    : TGLLifeColoredPFXManager(aOwner), texHandle_(std::make_unique<TGLTextureHandle>())
{}

TGLBaseSpritePFXManager::~TGLBaseSpritePFXManager()
{
    // The texture handle is owned and released here; shareSprites_ merely points at another
    // manager, so it is cleared and never deleted.
    texHandle_.reset();
    // The component's own end tells the managers linked to this one and drops the links.
    shareSprites_ = nullptr;
}

void TGLBaseSpritePFXManager::Publish(TPublisher& p)
{
    using C = TGLBaseSpritePFXManager;
    p.Property("AspectRatio", &C::AspectRatio, &C::SetAspectRatio).Stored(&C::StoreAspectRatio);
    p.Property("Rotation", &C::Rotation, &C::SetRotation);
    p.Property("ShareSprites", &C::ShareSprites, &C::SetShareSprites);
}

void TGLBaseSpritePFXManager::PublishColorMode(TPublisher& p, TSpriteColorMode defaultMode)
{
    using C = TGLBaseSpritePFXManager;
    p.Property("ColorMode", &C::ColorMode, &C::SetColorMode).Default(defaultMode);
}

// Kept apart from Publish so that a subclass decides whether to offer the property and with which
// default: the custom manager publishes it, the point-light one does not.
void TGLBaseSpritePFXManager::PublishSpritesPerTexture(TPublisher& p, TSpritesPerTexture defaultValue)
{
    using C = TGLBaseSpritePFXManager;
    p.Property("SpritesPerTexture", &C::SpritesPerTexture, &C::SetSpritesPerTexture).Default(defaultValue);
}

void TGLBaseSpritePFXManager::SetAspectRatio(float value)
{
    if (aspectRatio_ == value)
        return;
    // The lower bound keeps the ratio above zero, as InitializeRendering takes its square root and
    // divides by the result. A value of 0 or below becomes 0.001.
    aspectRatio_ = ClampValue(value, 1e-3f, 1e3f);
    NotifyChange(this);
}

void TGLBaseSpritePFXManager::SetRotation(float value)
{
    if (rotation_ == value)
        return;
    rotation_ = value;
    NotifyChange(this);
}

void TGLBaseSpritePFXManager::SetShareSprites(TGLBaseSpritePFXManager* value)
{
    if (shareSprites_ == value)
        return;
    // A free-notification link serves both ends: it stays while the other manager shares this one's sprites.
    if (shareSprites_ != nullptr && shareSprites_ != this && shareSprites_->shareSprites_ != this)
        shareSprites_->RemoveFreeNotification(this);
    // The pointer may be this manager itself. No notification is linked for that case, and
    // SpriteTextureOwner then returns this manager.
    shareSprites_ = value;
    if (shareSprites_ != nullptr && shareSprites_ != this)
        shareSprites_->FreeNotification(this);
}

void TGLBaseSpritePFXManager::SetSpritesPerTexture(TSpritesPerTexture value)
{
    if (spritesPerTexture_ == value)
        return;
    spritesPerTexture_ = value;
    // The picture is laid out differently for one or four sprites, so the texture is dropped;
    // UseOwnTexture finds a handle of 0 at the next use and paints again.
    texHandle_->DestroyHandle();
    NotifyChange(this);
}

void TGLBaseSpritePFXManager::SetColorMode(TSpriteColorMode value)
{
    if (colorMode_ == value)
        return;
    // The color mode affects only how the quads are drawn, so the texture stays.
    colorMode_ = value;
    NotifyChange(this);
}

void TGLBaseSpritePFXManager::Notification(TComponent* AComponent, TOperation Operation)
{
    // The manager whose sprites were shared is going away. Clearing the pointer prevents a
    // dangling access and makes this manager fall back on its own texture at the next rendering.
    if (Operation == opRemove && AComponent == shareSprites_)
        shareSprites_ = nullptr;
    inherited::Notification(AComponent, Operation);
}

// Leaves the bitmap empty, which UseOwnTexture records as a blank sprite and BeginParticles takes
// as nothing to draw.
void TGLBaseSpritePFXManager::PaintSprite(TGLBitmap32*, int32_t&) {}

// Follows the sharing links to the manager whose texture is used: for A sharing from B and B from
// C, the answer is C. In a loop where A and B share from each other, the walk started at A stops
// at A. The same start gives the same answer as long as the links stand, so the texture bound and
// the flags read in BeginParticles belong together.
TGLBaseSpritePFXManager* TGLBaseSpritePFXManager::SpriteTextureOwner()
{
    // Chains are short: a list of the managers passed is enough to stop on a loop.
    std::vector<TGLBaseSpritePFXManager*> passed;
    TGLBaseSpritePFXManager* current = this;
    while (current->shareSprites_ != nullptr) {
        passed.push_back(current);
        TGLBaseSpritePFXManager* next = current->shareSprites_;
        if (std::find(passed.begin(), passed.end(), next) != passed.end())
            return next;
        current = next;
    }
    return current;
}

void TGLBaseSpritePFXManager::UseSpriteTexture(TRenderContextInfo& rci)
{
    SpriteTextureOwner()->UseOwnTexture(rci);
}

// Binds this manager's own texture and builds it at the first use, so it needs a current OpenGL
// context.
void TGLBaseSpritePFXManager::UseOwnTexture(TRenderContextInfo& rci)
{
    // Bound through the state cache, so that the cache knows what unit 0 holds also after a build.
    auto bind = [&rci](GLuint handle) {
        if (rci.GLStates != nullptr)
            rci.GLStates->SetGLCurrentTexture(0, GL_TEXTURE_2D, static_cast<int>(handle));
        else
            glBindTexture(GL_TEXTURE_2D, handle);
    };
    if (texHandle_->Handle() != 0) {
        bind(texHandle_->Handle());
        return;
    }
    // The handle has to exist and be bound before the calls below, as the filters and the image go
    // to whichever texture is bound.
    texHandle_->AllocateHandle();
    bind(texHandle_->Handle());
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    // The unpack settings are global to the context. Values left by other code, such as a row
    // length, would make the upload read the pixels from the wrong places.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const auto bmp = std::make_unique<TGLBitmap32>();
    // A starting value that PaintSprite may replace, as the point-light manager does with
    // GL_LUMINANCE_ALPHA.
    int32_t texFormat = GL_RGBA;
    PaintSprite(bmp.get(), texFormat);
    // Kept with the texture, because managers that share it read this flag in BeginParticles.
    blankSprite_ = bmp->IsEmpty();
    if (blankSprite_) {
        // One transparent texel is a whole mipmap chain on its own.
        const uint8_t texel[4] = {0, 0, 0, 0};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    } else {
        int32_t texWidth = 0;
        int32_t texHeight = 0;
        bmp->RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinearMipmapLinear, texFormat, texWidth, texHeight);
    }
}

// Prepares the four corners of a quad around the origin, once for all particles of this rendering;
// RenderParticle only adjusts and moves a copy.
void TGLBaseSpritePFXManager::InitializeRendering(TRenderContextInfo& rci)
{
    inherited::InitializeRendering(rci);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // Width and height change in opposite directions, so the area stays the same: with a ratio of
    // 4 and a size of 1, a is 2 and b is 0.5.
    const float a = std::sqrt(aspectRatio_) * ParticleSize;
    // A size of 0 gives no quad, not a division by zero.
    const float b = a != 0 ? ParticleSize * ParticleSize / a : 0;
    // The rows of the modelview rotation are the viewer's right, up and backward axes in world
    // coordinates. Building the quad from them makes it face the camera.
    vx_ = {m[0] * a, m[4] * a, m[8] * a};
    vy_ = {m[1] * b, m[5] * b, m[9] * b};
    vz_ = {m[2], m[6], m[10]};
    corners_.resize(4);
    for (int i = 0; i < 4; ++i) {
        // The angles are 45, 135, 225 and 315 degrees, which gives up right, up left, down left
        // and down right, the order the texture coordinates rely on.
        const double angle = i * std::numbers::pi / 2 + std::numbers::pi / 4;
        const float c = static_cast<float>(std::cos(angle));
        const float s = static_cast<float>(std::sin(angle));
        corners_[static_cast<size_t>(i)] = {vx_[0] * c + vy_[0] * s, vx_[1] * c + vy_[1] * s, vx_[2] * c + vy_[2] * s};
    }
    // The turn common to all particles, about the viewing axis so that the quad stays facing the
    // camera.
    if (rotation_ != 0) {
        const TMatrix turn = CreateRotationMatrix(vz_, -rotation_);
        for (TAffineVector& v : corners_)
            v = VectorTransform(v, turn);
    }
    work_.resize(corners_.size());
}

// Sets all the state the particles need before glBegin, since OpenGL allows no binding,
// environment or blending change between glBegin and glEnd. Calls must run in the order
// InitializeRendering, BeginParticles, RenderParticle for each particle, EndParticles,
// FinalizeRendering.
void TGLBaseSpritePFXManager::BeginParticles(TRenderContextInfo& rci)
{
    UseSpriteTexture(rci);
    // Through the state cache, as the binding: the cache must know what unit 0 combines with for the next material.
    const GLint envMode = colorMode_ == scmNone ? GL_REPLACE : GL_MODULATE;
    if (rci.GLStates != nullptr)
        rci.GLStates->SetGLTextureEnvMode(0, envMode);
    else
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    SwitchToOwnBlending();
    const TGLBaseSpritePFXManager* textureOwner = SpriteTextureOwner();
    // Read after UseSpriteTexture, because building the texture is what sets blankSprite_. Missing
    // corners or a blank picture turn RenderParticle into a no-op.
    drawing_ = !corners_.empty() && !textureOwner->blankSprite_;
    fourSprites_ = textureOwner->spritesPerTexture_ == sptFour;
    // In the other modes all quads share one glBegin; scmFade needs a triangle fan for each
    // particle and opens its own.
    if (drawing_ && colorMode_ != scmFade)
        glBegin(GL_QUADS);
}

void TGLBaseSpritePFXManager::RenderParticle(TRenderContextInfo& rci, TGLParticle* aParticle)
{
    if (!drawing_)
        return;
    const double age = CurrentTime() - aParticle->CreationTime;
    // The ID chooses the quarter, so a particle keeps the same picture for life: ID 6 gives 6 & 3
    // = 2.
    const TSpriteTexCoords& tc = fourSprites_ ? cFourSprites[static_cast<size_t>(aParticle->ID() & 3)] : cOneSprite;
    work_ = corners_;
    // Turned while the corners still surround the origin; after the position is added, the quad
    // would swing around the world's origin instead.
    if (RotationsDefined() || aParticle->Rotation != 0)
        RotateCorners(work_, age, AffineVectorMake(rci.cameraDirection), aParticle->Rotation);
    const TAffineVector& pos = aParticle->Position;
    float s = 1;
    if (ScalingDefined() || aParticle->EffectScale != 1) {
        float staged = 1;
        // The two factors multiply: a staged 0.5 on an EffectScale of 2 gives the plain size. When
        // no staged factor applies at this age, EffectScale counts alone.
        s = ScalingDefined() && SizeFactorAtAge(age, staged) ? staged * aParticle->EffectScale : aParticle->EffectScale;
    }
    for (TAffineVector& v : work_)
        for (size_t c = 0; c < 3; ++c)
            v[c] = v[c] * s + pos[c];
    auto quad = [&] {
        for (size_t i = 0; i < 4; ++i) {
            xglTexCoord2fv(tc[i].data());
            glVertex3fv(work_[i].data());
        }
    };
    TColorVector inner;
    TColorVector outer;
    switch (colorMode_) {
    case scmFade: {
        ColorsAtAge(age, inner, outer);
        glBegin(GL_TRIANGLE_FAN);
        glColor4fv(inner.data());
        // The middle of two opposite corners is the centre of the picture also for a quarter: for
        // the first one, (1 + 0.5) / 2 = 0.75 in both directions.
        xglTexCoord2f((tc[0][0] + tc[2][0]) * 0.5f, (tc[0][1] + tc[2][1]) * 0.5f);
        glVertex3fv(pos.data());
        glColor4fv(outer.data());
        quad();
        // The first corner again closes the fan: centre, four corners and this one make four
        // triangles.
        xglTexCoord2fv(tc[0].data());
        glVertex3fv(work_[0].data());
        glEnd();
        break;
    }
    case scmInner:
        InnerColorAtAge(age, inner);
        glColor4fv(inner.data());
        quad();
        break;
    case scmOuter:
        OuterColorAtAge(age, outer);
        glColor4fv(outer.data());
        quad();
        break;
    case scmNone:
        quad();
        break;
    default:
        Assert(false, "Unknown sprite color mode");
    }
}

void TGLBaseSpritePFXManager::EndParticles(TRenderContextInfo&)
{
    // The same condition as in BeginParticles, so glEnd matches its glBegin; the color mode must
    // not change in between. Blending is restored afterwards, and also when nothing was drawn.
    if (drawing_ && colorMode_ != scmFade)
        glEnd();
    drawing_ = false;
    RestoreRendererBlending();
}

void TGLBaseSpritePFXManager::FinalizeRendering(TRenderContextInfo& rci)
{
    // Empty corners also make a BeginParticles without a new InitializeRendering draw nothing.
    corners_.clear();
    work_.clear();
    inherited::FinalizeRendering(rci);
}

// ---- TGLCustomSpritePFXManager ----

TGLCustomSpritePFXManager::TGLCustomSpritePFXManager(TComponent* aOwner) : TGLBaseSpritePFXManager(aOwner)
{
    // These starting values must agree with the defaults declared in Publish.
    SetColorMode(scmInner);
    SetSpritesPerTexture(sptOne);
}

TGLCustomSpritePFXManager::~TGLCustomSpritePFXManager() = default;

void TGLCustomSpritePFXManager::Publish(TPublisher& p)
{
    using C = TGLCustomSpritePFXManager;
    p.Property("OnPrepareTextureImage", &C::OnPrepareTextureImage);
    PublishColorMode(p, scmInner);
    PublishSpritesPerTexture(p, sptOne);
    PublishLook(p);
}

void TGLCustomSpritePFXManager::PaintSprite(TGLBitmap32* bmp, int32_t& texFormat)
{
    // Without a handler the bitmap stays empty and the particles are not drawn.
    if (OnPrepareTextureImage)
        OnPrepareTextureImage(this, bmp, texFormat);
}

// ---- TGLPointLightPFXManager ----

TGLPointLightPFXManager::TGLPointLightPFXManager(TComponent* aOwner) : TGLBaseSpritePFXManager(aOwner)
{
    SetColorMode(scmInner);
}

TGLPointLightPFXManager::~TGLPointLightPFXManager() = default;

void TGLPointLightPFXManager::Publish(TPublisher& p)
{
    using C = TGLPointLightPFXManager;
    p.Property("TexMapSize", &C::TexMapSize, &C::SetTexMapSize).Default(5);
    PublishColorMode(p, scmInner);
    PublishLook(p);
}

void TGLPointLightPFXManager::SetTexMapSize(int value)
{
    if (texMapSize_ == value)
        return;
    // An exponent, not a size: 3 to 9 give a side of 8 to 512 pixels, and the initial 5 in
    // Publish's default means 32.
    texMapSize_ = std::clamp(value, 3, 9);
    NotifyChange(this);
}

// Paints a round spot that fades linearly from the centre to the edge. Only one quarter is
// computed; each value is mirrored into the other three, which works without a middle row because
// the side is a power of two.
void TGLPointLightPFXManager::PaintSprite(TGLBitmap32* bmp, int32_t& texFormat)
{
    const int s = 1 << texMapSize_;
    bmp->SetWidth(s);
    bmp->SetHeight(s);
    texFormat = GL_LUMINANCE_ALPHA;
    const int h = s / 2;
    const float k = 1.0f / static_cast<float>(h);
    TGLPixel32* pixels = bmp->Data();
    auto at = [pixels, s](int x, int y) -> TGLPixel32& { return pixels[static_cast<size_t>(y) * s + x]; };
    for (int y = 0; y < h; ++y) {
        // Sampled at pixel centres and scaled so that the half side is 1. With h = 16 the
        // innermost pixel gives -0.5 / 16 = -0.03125.
        const float dy = (static_cast<float>(y) + 0.5f - static_cast<float>(h)) * k;
        const float ry = dy * dy;
        for (int x = 0; x < h; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - static_cast<float>(h)) * k;
            const float f = dx * dx + ry;
            // Pixels beyond the circle get 0, as the formula would turn negative there. The centre
            // itself is never sampled, so the result stays below 256 and fits the byte: on a 512
            // map the brightest pixel is 255.
            const uint8_t c = f < 1 ? static_cast<uint8_t>(static_cast<int>((1 - std::sqrt(f)) * 256)) : 0;
            const TGLPixel32 value{c, c, c, c};
            at(x, y) = value;
            at(x, s - 1 - y) = value;
            at(s - 1 - x, y) = value;
            at(s - 1 - x, s - 1 - y) = value;
        }
    }
}

} // namespace vx
