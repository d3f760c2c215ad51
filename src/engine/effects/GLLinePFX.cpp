/*
 * Draws particles as flat ribbons that face the camera and run along each particle's velocity,
 * with the inner colour down the middle and the outer colour at both edges. InitializeRendering
 * has to run before the particles are drawn: it reads the camera axes from the modelview matrix,
 * and RenderParticle draws nothing outside the span that it opens and FinalizeRendering closes.
 */
#include "engine/effects/GLLinePFX.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/effects/EngineEffectsUnitSections.h"

namespace vx {

void TGLLineParticle::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    writer->WriteInteger(0);
    writer->Write(Direction.data(), sizeof Direction);
    writer->WriteFloat(Length);
}

void TGLLineParticle::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    // Version 0 is the one layout known here, so another number stops the load before its bytes
    // are taken for a direction.
    if (version != 0)
        RaiseFilerException(version);
    reader->Read(Direction.data(), sizeof Direction);
    Length = static_cast<float>(reader->ReadFloat());
}

void TGLLinePFXManager::Publish(TPublisher& p)
{
    using C = TGLLinePFXManager;
    PublishLook(p);
    p.Property("DefaultLength", &C::DefaultLength, &C::SetDefaultLength).Stored(&C::StoreDefaultLength);
}

TGLParticle* TGLLinePFXManager::CreateParticle()
{
    TGLParticle* particle = inherited::CreateParticle();
    static_cast<TGLLineParticle*>(particle)->Length = defaultLength_;
    return particle;
}

void TGLLinePFXManager::InitializeRendering(TRenderContextInfo& rci)
{
    inherited::InitializeRendering(rci);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // OpenGL stores the matrix by columns, so 0, 4, 8 and 1, 5, 9 are its first two rows: the
    // camera's right and up axes in the particles' space.
    right_ = {m[0], m[4], m[8]};
    up_ = {m[1], m[5], m[9]};
    rightNormalized_ = VectorNormalize(right_);
    upNormalized_ = VectorNormalize(up_);
    inFrame_ = true;
}

void TGLLinePFXManager::RenderParticle(TRenderContextInfo&, TGLParticle* aParticle)
{
    if (!inFrame_)
        return;
    const double age = CurrentTime() - aParticle->CreationTime;
    TColorVector inner;
    TColorVector outer;
    ColorsAtAge(age, inner, outer);
    float size = ParticleSize;
    float staged = 1;
    if (SizeFactorAtAge(age, staged))
        size = staged * ParticleSize;
    // A particle at rest has no direction: its ribbon has no length.
    const TAffineVector d = VectorNormalize(aParticle->Velocity);
    const float h = static_cast<TGLLineParticle*>(aParticle)->Length * 0.5f;
    const TAffineVector& pos = aParticle->Position;
    // A quarter turn of the direction within the camera plane gives half the ribbon's width. With
    // an unscaled matrix, motion along the camera's right at size 2 gives sideRight 0 and sideUp
    // -2, so the edges lie 2 below and above the axis.
    const float sideRight = VectorDotProduct(d, upNormalized_) * size;
    const float sideUp = -VectorDotProduct(d, rightNormalized_) * size;
    TAffineVector a, b, side;
    for (size_t c = 0; c < 3; ++c) {
        a[c] = pos[c] + d[c] * h;
        b[c] = pos[c] - d[c] * h;
        side[c] = right_[c] * sideRight + up_[c] * sideUp;
    }
    // The fan starts at the front end of the axis and goes round through the back end, so four
    // triangles share the axis.
    glBegin(GL_TRIANGLE_FAN);
    glColor4fv(inner.data());
    glVertex3fv(a.data());
    glColor4fv(outer.data());
    glVertex3f(a[0] + side[0], a[1] + side[1], a[2] + side[2]);
    glVertex3f(b[0] + side[0], b[1] + side[1], b[2] + side[2]);
    glColor4fv(inner.data());
    glVertex3fv(b.data());
    glColor4fv(outer.data());
    glVertex3f(b[0] - side[0], b[1] - side[1], b[2] - side[2]);
    glVertex3f(a[0] - side[0], a[1] - side[1], a[2] - side[2]);
    glEnd();
}

void TGLLinePFXManager::FinalizeRendering(TRenderContextInfo& rci)
{
    inFrame_ = false;
    inherited::FinalizeRendering(rci);
}

void GLLinePFXInitialization()
{
    RegisterClasses({TGLLineParticle::StaticClass(), TGLLinePFXManager::StaticClass()});
}

void GLLinePFXFinalization()
{
    UnRegisterClass(TGLLinePFXManager::StaticClass());
    UnRegisterClass(TGLLineParticle::StaticClass());
}

} // namespace vx
