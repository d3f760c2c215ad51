/*
 * Draws a lens flare as additive textured squares placed relative to the viewport centre.
 * DoProgress stores the elapsed time; BuildList then projects the object's position, decides
 * whether the point can be seen, moves the current size one step up or down and draws while that
 * size is above zero. The glow and rays sit on the point, the ring slightly beyond it, and the
 * secondaries along the line through the point and the centre. The seed fixes the secondaries'
 * places and sizes, so they hold still relative to that line from frame to frame.
 */
#include "engine/effects/GLTexLensFlare.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/System.h"

namespace vx {

namespace {

// A square of half-size h around the origin, texture corners counter-clockwise from (0, 0).
void TexturedQuad(float h)
{
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-h, -h, 0);
    glTexCoord2f(1, 0);
    glVertex3f(h, -h, 0);
    glTexCoord2f(1, 1);
    glVertex3f(h, h, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-h, h, 0);
    glEnd();
}

// A part whose texture is disabled or has no image is left out; the other parts still draw.
bool Drawable(const TGLTexture& texture)
{
    return !texture.Disabled() && texture.Image() != nullptr;
}

} // namespace

TGLTextureLensFlare::TGLTextureLensFlare(TComponent* AOwner) : TGLBaseSceneObject(AOwner)
{
    Randomize();
    // Random(2000) gives 0 to 1999, so the seed lies between 465 and 2464.
    seed_ = Random(2000) + 465;
    // BuildList reads the depth buffer and moves the fade, so it has to run at each drawing
    // instead of being replayed from a display list. Culling is off because the fade-out must go
    // on after the point has left the view.
    SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw, osNoVisibilityCulling});
    texRays_ = std::make_unique<TGLTexture>(this);
    texSecondaries_ = std::make_unique<TGLTexture>(this);
    texRing_ = std::make_unique<TGLTexture>(this);
    texGlow_ = std::make_unique<TGLTexture>(this);
}

TGLTextureLensFlare::~TGLTextureLensFlare()
{
    texRays_.reset();
    texSecondaries_.reset();
    texRing_.reset();
    texGlow_.reset();
}

// A value equal to its declared default is not written to a stream, so these defaults must match
// the initial values in the class. Seed starts at random and therefore has none.
void TGLTextureLensFlare::Publish(TPublisher& p)
{
    using C = TGLTextureLensFlare;
    p.Property("Size", &C::Size, &C::SetSize).Default(50);
    p.Property("Seed", &C::Seed, &C::SetSeed).NoDefault();
    p.Property("NumSecs", &C::NumSecs, &C::SetNumSecs).Default(8);
    p.Property("AutoZTest", &C::AutoZTest, &C::SetAutoZTest).Default(true);
    p.Property("ImgGlow", &C::ImgGlow, &C::SetImgGlow);
    p.Property("ImgRays", &C::ImgRays, &C::SetImgRays);
    p.Property("ImgRing", &C::ImgRing, &C::SetImgRing);
    p.Property("ImgSecondaries", &C::ImgSecondaries, &C::SetImgSecondaries);
    p.Property("ObjectsSorting", &C::ObjectsSorting, &C::SetObjectsSorting).Default(osInherited);
    p.Property("Position", &C::Position, &C::SetPosition);
    p.Property("Visible", &C::Visible, &C::SetVisible).Default(true);
    p.Property("OnProgress", &C::OnProgress);
    p.Property("Behaviours", &C::Behaviours, &C::SetBehaviours).Stored(false);
    p.Property("Effects", &C::Effects, &C::SetEffects).Stored(false);
}

void TGLTextureLensFlare::SetSize(int32_t value)
{
    // Setting the same size again must not disturb a fade in progress, since the lines below jump
    // straight to the full size.
    if (value == size_)
        return;
    size_ = value;
    currSize_ = static_cast<float>(value);
    StructureChanged();
}

void TGLTextureLensFlare::SetSeed(int32_t value)
{
    seed_ = value;
    StructureChanged();
}

void TGLTextureLensFlare::SetNumSecs(int32_t value)
{
    if (value == numSecs_)
        return;
    numSecs_ = value;
    StructureChanged();
}

void TGLTextureLensFlare::SetAutoZTest(bool value)
{
    if (value == autoZTest_)
        return;
    autoZTest_ = value;
    StructureChanged();
}

// As in the three setters below, the flare keeps its own texture object and takes over the
// contents of the given one.
void TGLTextureLensFlare::SetImgGlow(TGLTexture* value)
{
    texGlow_->Assign(value);
    StructureChanged();
}

void TGLTextureLensFlare::SetImgRays(TGLTexture* value)
{
    texRays_->Assign(value);
    StructureChanged();
}

void TGLTextureLensFlare::SetImgRing(TGLTexture* value)
{
    texRing_->Assign(value);
    StructureChanged();
}

void TGLTextureLensFlare::SetImgSecondaries(TGLTexture* value)
{
    texSecondaries_->Assign(value);
    StructureChanged();
}

// Only stores the time: the size moves in BuildList, where it is known whether the point shows.
void TGLTextureLensFlare::DoProgress(const TProgressTimes& progressTime)
{
    deltaTime_ = progressTime.deltaTime;
    inherited::DoProgress(progressTime);
}

void TGLTextureLensFlare::BuildList(TRenderContextInfo& rci)
{
    auto* buffer = dynamic_cast<TGLStageBuffer*>(rci.buffer);
    const TVector position = AbsolutePosition();
    const float cx = static_cast<float>(rci.viewPortSize.cx);
    const float cy = static_cast<float>(rci.viewPortSize.cy);
    bool visible = false;
    TAffineVector screen{};
    // A positive dot product means that the point lies in front of the camera; only then is it
    // projected and tested against the viewport.
    if (VectorDotProduct(rci.cameraDirection, VectorSubtract(position, rci.cameraPosition)) > 0) {
        screen = buffer != nullptr ? buffer->WorldToScreen(AffineVectorMake(position)) : AffineVectorMake(position);
        visible = screen[0] >= 0 && screen[0] < cx && screen[1] >= 0 && screen[1] < cy;
    }
    if (visible && autoZTest_ && buffer != nullptr) {
        // The row is counted from the other edge for the depth read: with cy 600, a screen y of
        // 450 reads row 150. The buffer holds only what was drawn before this object, so later
        // objects do not hide the flare.
        const float z =
            buffer->GetPixelDepth(static_cast<int>(Round(screen[0])), static_cast<int>(Round(cy - screen[1])));
        // A point at depth 1 or beyond shows only where the buffer still reads 1. A nearer one
        // shows if nothing lies in front of it: 0.95 against a stored 0.98 is visible, 0.98
        // against 0.95 is hidden.
        visible = screen[2] >= 1 ? z >= 1 : screen[2] <= z;
    }
    // The size changes by 200 for each unit of time: a deltaTime of 0.02 gives a step of 4, so
    // growing from 0 to 50 takes 13 drawings.
    const auto step = static_cast<float>(deltaTime_ * 200);
    if (visible && static_cast<float>(size_) > currSize_)
        currSize_ += step;
    else if (!visible && currSize_ > 0)
        currSize_ -= step;
    // Leaves before the first push, so the matrix and attribute stacks stay balanced.
    if (currSize_ <= 0)
        return;

    const TAffineVector centre{screen[0] - cx / 2, screen[1] - cy / 2, 0};
    const float size = currSize_;
    // Expects the modelview stack to be current, since the last pop below is made on that stack.
    glPushMatrix();
    if (buffer != nullptr)
        glLoadMatrixf(buffer->BaseProjectionMatrix()[0].data());
    else
        glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Turns shifts in pixels from the viewport centre into clip units: at a width of 800, a shift
    // of 400 becomes 1, the right edge. The translations below all act on this projection matrix.
    glScalef(2 / cx, 2 / cy, 1);
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // Colours add up, so black texels leave the picture unchanged and the textures need no alpha.
    glBlendFunc(GL_ONE, GL_ONE);

    glPushMatrix();
    glTranslatef(centre[0], centre[1], 0);
    for (TGLTexture* texture : {texGlow_.get(), texRays_.get()}) {
        if (Drawable(*texture)) {
            texture->Apply(rci);
            TexturedQuad(size);
            texture->UnApply(rci);
        }
    }
    glPopMatrix();

    if (Drawable(*texRing_)) {
        glPushMatrix();
        glTranslatef(centre[0] * 1.1f, centre[1] * 1.1f, 0);
        texRing_->Apply(rci);
        TexturedQuad(size);
        texRing_->UnApply(rci);
        glPopMatrix();
    }

    if (Drawable(*texSecondaries_)) {
        // Restarts the shared random sequence, so each drawing repeats the same discs. Every disc
        // takes two numbers, first place and then size; another Random call in between would
        // change the look of every seed.
        RandSeed = static_cast<uint32_t>(seed_);
        glPushMatrix();
        texSecondaries_->Apply(rci);
        for (int32_t k = 0; k < numSecs_; ++k) {
            const float f = static_cast<float>(Random()) * 2 - 1;
            // Negative factors put a disc across the centre from the point, positive ones are
            // shortened to stay nearer than it. With centre x 200, a draw of 0.25 gives -0.5 and x
            // -100; 0.75 gives 0.5, then 0.4 and x 80.
            const float scale = f < 0 ? f : 0.8f * f;
            glPushMatrix();
            glTranslatef(centre[0] * scale, centre[1] * scale, 0);
            // The factor runs from 0.1 to just under 0.6, so a size of 50 gives half-sizes from 5
            // to just under 30.
            const float h = static_cast<float>(Random()) * 0.5f + 0.1f;
            TexturedQuad(size * h);
            glPopMatrix();
        }
        texSecondaries_->UnApply(rci);
        glPopMatrix();
    }

    glPopAttrib();
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Children come after the pops, so they are drawn with the object's own matrices and not the
    // flare's screen projection.
    if (GetCount() > 0)
        RenderChildren(0, GetCount() - 1, rci);
}

void GLTexLensFlareInitialization()
{
    RegisterClasses({TGLTextureLensFlare::StaticClass()});
}

void GLTexLensFlareFinalization()
{
    UnRegisterClass(TGLTextureLensFlare::StaticClass());
}

} // namespace vx
