// The fog environment of a scene buffer: its settings and how they reach OpenGL.
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "engine/base/GLUtils.h"

namespace vx {

namespace {

// The implementation's own distance mode, read the first time fdDefault is applied; -1 until then.
GLint vDefaultFogDistanceMode = -1;

// A null owner also ends here in the exception, because dynamic_cast of a null pointer gives null.
// The result is therefore a real buffer whenever the function returns.
TGLStageBuffer* BufferOwner(TPersistent* AOwner)
{
    auto* buffer = dynamic_cast<TGLStageBuffer*>(AOwner);
    if (buffer == nullptr)
        throw EInvalidCast("Invalid class typecast");
    return buffer;
}

} // namespace

// BufferOwner runs in the initializer list, so an owner that is not a scene buffer makes
// construction throw and no fog environment exists without its buffer. The colour starts as opaque
// black; its alpha of 1 is also the density that ApplyFog uses in the exponential modes.
TGLFogEnvironment::TGLFogEnvironment(TPersistent* AOwner)
    : TGLUpdateAbleObject(AOwner), sceneBuffer_(BufferOwner(AOwner)),
      fogColor_(std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 1}))
{}

TGLFogEnvironment::~TGLFogEnvironment() = default;

void TGLFogEnvironment::Publish(TPublisher& p)
{
    p.Property("FogColor", &TGLFogEnvironment::FogColor, &TGLFogEnvironment::SetFogColor);
    p.Property("FogStart", &TGLFogEnvironment::FogStart, &TGLFogEnvironment::SetFogStart);
    p.Property("FogEnd", &TGLFogEnvironment::FogEnd, &TGLFogEnvironment::SetFogEnd);
    // The defaults declared here for the mode and the distance are the same values that
    // IsAtDefaultValues tests, so change both places together.
    p.Property("FogMode", &TGLFogEnvironment::FogMode, &TGLFogEnvironment::SetFogMode).Default(fmLinear);
    p.Property("FogDistance", &TGLFogEnvironment::FogDistance, &TGLFogEnvironment::SetFogDistance).Default(fdDefault);
}

void TGLFogEnvironment::SetFogColor(TGLColor* Value)
{
    // A null colour is ignored. Otherwise the value is assigned into the owned colour object, so
    // fogColor_ itself is not replaced.
    if (Value != nullptr) {
        fogColor_->Assign(Value);
        NotifyChange(this);
    }
}

void TGLFogEnvironment::SetFogStart(float Value)
{
    if (AssignIfChanged(fogStart_, Value))
        NotifyChange(this);
}

void TGLFogEnvironment::SetFogEnd(float Value)
{
    if (AssignIfChanged(fogEnd_, Value))
        NotifyChange(this);
}

void TGLFogEnvironment::SetFogMode(TFogMode Value)
{
    if (AssignIfChanged(fogMode_, Value))
        NotifyChange(this);
}

void TGLFogEnvironment::SetFogDistance(TFogDistance Value)
{
    if (AssignIfChanged(fogDistance_, Value))
        NotifyChange(this);
}

// Fields are written directly instead of through the setters, so one notification at the end
// covers the whole copy. A source of another type, or null, goes to the inherited version.
void TGLFogEnvironment::Assign(TPersistent* Source)
{
    if (auto* other = dynamic_cast<TGLFogEnvironment*>(Source)) {
        fogColor_->SetDirectColor(other->fogColor_->Color());
        fogStart_ = other->fogStart_;
        fogEnd_ = other->fogEnd_;
        fogMode_ = other->fogMode_;
        fogDistance_ = other->fogDistance_;
        NotifyChange(this);
        return;
    }
    inherited::Assign(Source);
}

bool TGLFogEnvironment::IsAtDefaultValues() const
{
    // The comparison is exact, without a tolerance: a start of 10.001 already counts as changed.
    const TColorVector& c = fogColor_->Color();
    return c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 1 && fogStart_ == 10 && fogEnd_ == 1000 &&
           fogMode_ == fmLinear && fogDistance_ == fdDefault;
}

void TGLFogEnvironment::ApplyFog()
{
    // The settings go to the context drawing now: the buffer's own, or the one a bitmap render made. Outside a
    // frame the buffer's is made current for the call.
    TGLContext* context = CurrentGLContext();
    if (context == nullptr)
        context = sceneBuffer_->RenderingContext();
    if (context == nullptr)
        return;
    // Only a call that had to activate the context deactivates it again. During a frame the
    // context is already active and must stay so for the drawing that follows.
    const bool activated = !context->Active();
    if (activated)
        context->Activate();
    try {
        switch (fogMode_) {
        case fmLinear:
            glFogi(GL_FOG_MODE, GL_LINEAR);
            break;
        case fmExp:
            glFogi(GL_FOG_MODE, GL_EXP);
            // The colour's alpha doubles as the fog density. With alpha 0.01, a fragment at
            // distance 100 keeps e^-1, about 37 percent, of its own colour.
            glFogf(GL_FOG_DENSITY, fogColor_->Alpha());
            break;
        case fmExp2:
            glFogi(GL_FOG_MODE, GL_EXP2);
            // The exponent is squared in this mode: with alpha 0.01, distance 200 leaves e^-4,
            // about 2 percent, where GL_EXP would leave e^-2, about 14 percent.
            glFogf(GL_FOG_DENSITY, fogColor_->Alpha());
            break;
        }
        glFogfv(GL_FOG_COLOR, fogColor_->AsAddress());
        // Start and end are sent in each mode, though OpenGL uses them only for GL_LINEAR. With 10
        // and 1000 the factor is (1000 - z) / 990, so a fragment at distance 505 is half fogged.
        glFogf(GL_FOG_START, fogStart_);
        glFogf(GL_FOG_END, fogEnd_);
        // Without this extension the distance setting has no effect and the rest of the fog still
        // applies.
        if (GL_NV_fog_distance) {
            switch (fogDistance_) {
            case fdDefault:
                // Later passes write the remembered value back, which undoes a radial or plane
                // mode set in between.
                if (vDefaultFogDistanceMode == -1)
                    glGetIntegerv(GL_FOG_DISTANCE_MODE_NV, &vDefaultFogDistanceMode);
                else
                    glFogi(GL_FOG_DISTANCE_MODE_NV, vDefaultFogDistanceMode);
                break;
            case fdEyeRadial:
                glFogi(GL_FOG_DISTANCE_MODE_NV, GL_EYE_RADIAL_NV);
                break;
            case fdEyePlane:
                glFogi(GL_FOG_DISTANCE_MODE_NV, GL_EYE_PLANE_ABSOLUTE_NV);
                break;
            default:
                Assert(false, "Unknown fog distance mode");
            }
        }
    } catch (...) {
        if (activated)
            context->Deactivate();
        throw;
    }
    if (activated)
        context->Deactivate();
}

} // namespace vx
