// Light sources and the scene's eight light slots: which light drives which OpenGL light, and the light state
// sent at the start of every frame.
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "engine/base/GLUtils.h"

#include <algorithm>

namespace vx {

namespace {

// OpenGL promises at least eight lights, GL_LIGHT0 to GL_LIGHT7; slot i of the scene drives
// GL_LIGHT0 + i.
constexpr int cLightSlots = 8;

} // namespace

// ---- Light source ----

TGLLightSource::TGLLightSource(TComponent* AOwner) : TGLBaseSceneObject(AOwner)
{
    // The last component is 0, as befits a direction. The default light is white in its diffuse
    // part and black in the other two, so it adds no ambient light or highlights until told to.
    spotDirection_ = std::make_unique<TGLCoordinates>(this, TVector{0, 0, -1, 0}, csVector);
    ambient_ = std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 1});
    diffuse_ = std::make_unique<TGLColor>(this, TColorVector{1, 1, 1, 1});
    specular_ = std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 1});
}

TGLLightSource::~TGLLightSource()
{
    // The node leaves its parent, and with it its slot, before the owned values go.
    Destroying();
    if (Parent() != nullptr)
        Parent()->Remove(this, false);
    spotDirection_.reset();
    ambient_.reset();
    diffuse_.reset();
    specular_.reset();
}

void TGLLightSource::Publish(TPublisher& p)
{
    p.Property("Ambient", &TGLLightSource::Ambient, &TGLLightSource::SetAmbient);
    p.Property("ConstAttenuation", &TGLLightSource::ConstAttenuation, &TGLLightSource::SetConstAttenuation);
    p.Property("Diffuse", &TGLLightSource::Diffuse, &TGLLightSource::SetDiffuse);
    p.Property("LinearAttenuation", &TGLLightSource::LinearAttenuation, &TGLLightSource::SetLinearAttenuation);
    p.Property("QuadraticAttenuation", &TGLLightSource::QuadraticAttenuation, &TGLLightSource::SetQuadraticAttenuation);
    p.Property("Position", &TGLLightSource::Position, &TGLLightSource::SetPosition);
    p.Property("LightStyle", &TGLLightSource::LightStyle, &TGLLightSource::SetLightStyle).Default(lsSpot);
    p.Property("Shining", &TGLLightSource::Shining, &TGLLightSource::SetShining).Default(1);
    p.Property("Specular", &TGLLightSource::Specular, &TGLLightSource::SetSpecular);
    p.Property("SpotCutOff", &TGLLightSource::SpotCutOff, &TGLLightSource::SetSpotCutOff);
    p.Property("SpotDirection", &TGLLightSource::SpotDirection, &TGLLightSource::SetSpotDirection);
    p.Property("SpotExponent", &TGLLightSource::SpotExponent, &TGLLightSource::SetSpotExponent);
    p.Property("OnProgress", &TGLLightSource::OnProgress);
}

void TGLLightSource::CoordinateChanged(TGLCustomCoordinates* Sender)
{
    inherited::CoordinateChanged(Sender);
    // The spot direction is an extra coordinate set of the light, so a change to it is reported as
    // a change of transformation here.
    if (Sender == spotDirection_.get())
        TransformationChanged();
}

bool TGLLightSource::Attenuated() const
{
    // OpenGL divides by constant + linear × d + quadratic × d². The values 1, 0, 0 give 1 at any
    // distance, while 1, 0.5, 0 halve the light at d = 2. Parallel lights have no distance, so
    // their factors do not count.
    return lightStyle_ != lsParallel &&
           (constAttenuation_ != 1 || linearAttenuation_ != 0 || quadraticAttenuation_ != 0);
}

// A light has no geometry, so the request to draw itself is ignored; its effect comes from
// SetupLights. It is still a node whose children must be drawn.
void TGLLightSource::DoRender(TRenderContextInfo& rci, bool, bool renderChildren)
{
    if (renderChildren && Count() > 0)
        RenderChildren(0, Count() - 1, rci);
}

GLuint TGLLightSource::GetHandle(TRenderContextInfo&)
{
    // Zero names no display list, as there is nothing to compile.
    return 0;
}

bool TGLLightSource::RayCastIntersect(const TVector&, const TVector&, PVector, PVector)
{
    return false;
}

TGLSilhouette* TGLLightSource::GenerateSilhouette(const TGLSilhouetteParameters&)
{
    return nullptr;
}

void TGLLightSource::SetSpotDirection(TGLCoordinates* AVector)
{
    spotDirection_->SetDirectVector(AVector->AsVector());
    // For a parallel light SetupLights sends this vector as GL_POSITION, where a last component of
    // 0 makes the light directional; any other value would place it at a point.
    spotDirection_->SetW(0);
    NotifyChange(this);
}

void TGLLightSource::SetSpotExponent(float AValue)
{
    if (AssignIfChanged(spotExponent_, AValue))
        NotifyChange(this);
}

void TGLLightSource::SetSpotCutOff(float AValue)
{
    if (AValue == spotCutOff_)
        return;
    // These are the cut-off angles OpenGL accepts, 180 meaning no cone. Anything else, such as
    // 120, is dropped silently and the old angle stays.
    if ((AValue >= 0 && AValue <= 90) || AValue == 180) {
        spotCutOff_ = AValue;
        NotifyChange(this);
    }
}

void TGLLightSource::SetConstAttenuation(float AValue)
{
    if (AssignIfChanged(constAttenuation_, AValue))
        NotifyChange(this);
}

void TGLLightSource::SetLinearAttenuation(float AValue)
{
    if (AssignIfChanged(linearAttenuation_, AValue))
        NotifyChange(this);
}

void TGLLightSource::SetQuadraticAttenuation(float AValue)
{
    if (AssignIfChanged(quadraticAttenuation_, AValue))
        NotifyChange(this);
}

void TGLLightSource::SetShining(bool AValue)
{
    if (AssignIfChanged(shining_, AValue))
        NotifyChange(this);
}

void TGLLightSource::SetLightStyle(TLightStyle AValue)
{
    if (AssignIfChanged(lightStyle_, AValue))
        NotifyChange(this);
}

void TGLLightSource::SetAmbient(TGLColor* AValue)
{
    // The colour is copied into the light's own object, so the caller keeps AValue, which must not
    // be null. The notice goes out even when the colour is the same.
    ambient_->SetDirectColor(AValue->Color());
    NotifyChange(this);
}

void TGLLightSource::SetDiffuse(TGLColor* AValue)
{
    diffuse_->SetDirectColor(AValue->Color());
    NotifyChange(this);
}

void TGLLightSource::SetSpecular(TGLColor* AValue)
{
    specular_->SetDirectColor(AValue->Color());
    NotifyChange(this);
}

// ---- The scene's light slots ----

void TGLStage::AssignLightSlot(TGLLightSource* aLight)
{
    // The light list is gone while the scene is destroyed; a light already in a slot keeps it.
    if (lights_ == nullptr || lights_->IndexOf(aLight) >= 0)
        return;
    // An empty slot is a null entry, and the first one wins. When all are taken the light stays
    // without a slot, and SetupLights does not light it.
    for (int i = 0; i < lights_->Count(); ++i) {
        if (lights_->Items(i) == nullptr) {
            lights_->SetItems(i, aLight);
            aLight->lightID_ = GL_LIGHT0 + static_cast<uint32_t>(i);
            return;
        }
    }
}

void TGLStage::ReleaseLightSlot(TGLLightSource* aLight)
{
    if (lights_ == nullptr)
        return;
    const int index = lights_->IndexOf(aLight);
    // The entry is emptied rather than removed, so the other lights keep their index and the
    // OpenGL light that goes with it.
    if (index >= 0)
        lights_->SetItems(index, nullptr);
}

// Walks the whole subtree, node before children, so when slots run short the lights nearer its top
// are served first.
void TGLStage::AssignLightSlots(TGLBaseSceneObject* anObj)
{
    if (auto* light = dynamic_cast<TGLLightSource*>(anObj))
        AssignLightSlot(light);
    for (int i = 0; i < anObj->Count(); ++i)
        AssignLightSlots(anObj->Children(i));
}

void TGLStage::ReleaseLightSlots(TGLBaseSceneObject* anObj)
{
    if (auto* light = dynamic_cast<TGLLightSource*>(anObj))
        ReleaseLightSlot(light);
    for (int i = 0; i < anObj->Count(); ++i)
        ReleaseLightSlots(anObj->Children(i));
}

void TGLStage::ShutdownAllLights()
{
    // A lambda cannot name itself, so it receives itself as a parameter in order to recurse.
    // Lights are switched off whether or not they have a slot, and those with one keep it.
    auto shutdown = [](auto& self, TGLBaseSceneObject* node) -> void {
        if (auto* light = dynamic_cast<TGLLightSource*>(node))
            light->SetShining(false);
        for (int i = 0; i < node->Count(); ++i)
            self(self, node->Children(i));
    };
    if (objects_ != nullptr)
        shutdown(shutdown, objects_);
}

void TGLStage::SetupLights(int maxLights)
{
    // Limited on both sides: by the scene's slots and by what the caller says the context offers.
    const int n = std::min(cLightSlots, maxLights);
    glPushMatrix();
    for (int i = 0; i < n; ++i) {
        auto* light = static_cast<TGLLightSource*>(lights_->Items(i));
        const GLenum lightID = GL_LIGHT0 + static_cast<GLenum>(i);
        if (light == nullptr || !light->Shining()) {
            glDisable(lightID);
            continue;
        }
        glEnable(lightID);
        // Popping and pushing again returns to the matrix found on entry, so one light's
        // transformation does not carry over to the next.
        glPopMatrix();
        glPushMatrix();
        light->GetMatrix();
        if (light->LightStyle() == lsParallel) {
            // OpenGL transforms GL_POSITION by the modelview matrix of the moment, so the matrix
            // must be in place before the call. A parallel light's direction lies in its own frame
            // and takes its full absolute matrix.
            glMultMatrixf(&(*light->AbsoluteMatrixAsAddress())[0][0]);
            glLightfv(lightID, GL_POSITION, light->SpotDirection()->AsAddress());
        } else {
            // Position is expressed in the parent's frame, so the parent's matrix is the one to
            // apply; the light's own would count the position twice.
            if (light->Parent() != nullptr)
                glMultMatrixf(&(*light->Parent()->AbsoluteMatrixAsAddress())[0][0]);
            glLightfv(lightID, GL_POSITION, light->Position()->AsAddress());
        }
        glLightfv(lightID, GL_AMBIENT, light->Ambient()->AsAddress());
        glLightfv(lightID, GL_DIFFUSE, light->Diffuse()->AsAddress());
        glLightfv(lightID, GL_SPECULAR, light->Specular()->AsAddress());
        if (light->LightStyle() == lsSpot) {
            // At 180 the light shines all round and OpenGL leaves direction and exponent out of
            // the sum, so they are not sent.
            if (light->SpotCutOff() != 180) {
                glLightfv(lightID, GL_SPOT_DIRECTION, light->SpotDirection()->AsAddress());
                glLightf(lightID, GL_SPOT_EXPONENT, light->SpotExponent());
            }
            glLightf(lightID, GL_SPOT_CUTOFF, light->SpotCutOff());
        } else {
            // An OpenGL light keeps its values between frames, so a cone left by an earlier spot
            // in this slot has to be opened again.
            glLightf(lightID, GL_SPOT_CUTOFF, 180);
        }
        glLightf(lightID, GL_CONSTANT_ATTENUATION, light->ConstAttenuation());
        glLightf(lightID, GL_LINEAR_ATTENUATION, light->LinearAttenuation());
        glLightf(lightID, GL_QUADRATIC_ATTENUATION, light->QuadraticAttenuation());
    }
    glPopMatrix();
    // Lights beyond the scene's slots are switched off: with maxLights at 12, these are GL_LIGHT8
    // to GL_LIGHT11.
    for (int i = n; i < maxLights; ++i)
        glDisable(GL_LIGHT0 + static_cast<GLenum>(i));
}

} // namespace vx
