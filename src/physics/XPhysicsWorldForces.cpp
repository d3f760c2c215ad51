/*
 * Gives each physics body it is applied to a push proportional to that body's mass, from one owned
 * vector that publishing, the setter and the filer methods share.
 */
#include "physics/XPhysicsWorldForces.h"

#include "physics/PhysicsUnitSections.h"

namespace vx {

TWorldSimpleForce::TWorldSimpleForce()
    : forceFactor_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, csVector))
{}

TWorldSimpleForce::~TWorldSimpleForce() = default;

void TWorldSimpleForce::Publish(TPublisher& p)
{
    p.Property("ForceFactor", &TWorldSimpleForce::ForceFactor, &TWorldSimpleForce::SetForceFactor);
}

void TWorldSimpleForce::ApplyToBehaviour(TXPhysicsBehaviour* aPhysicsBehaviour)
{
    TPhysicsObject* body = aPhysicsBehaviour ? aPhysicsBehaviour->Body() : nullptr;
    if (!body)
        return;
    const TAffineVector f = forceFactor_->AsAffineVector();
    const float m = body->Mass();
    // Multiplying by the mass makes the factor an acceleration: with a factor of (0, 0, 2), a body
    // of mass 3 gets the force (0, 0, 6) and one of mass 5 gets (0, 0, 10), so both speed up
    // alike.
    body->AddForce({f[0] * m, f[1] * m, f[2] * m});
}

void TWorldSimpleForce::SetForceFactor(TGLCoordinates3* value)
{
    forceFactor_->Assign(value);
}

void TWorldSimpleForce::WriteToFiler(TWriter& writer)
{
    TWorldForce::WriteToFiler(writer);
    forceFactor_->WriteToFiler(writer);
}

void TWorldSimpleForce::ReadFromFiler(TReader& reader)
{
    // Same order as in WriteToFiler, base part first, or the vector would be read from the wrong
    // bytes.
    TWorldForce::ReadFromFiler(reader);
    forceFactor_->ReadFromFiler(reader);
}

// ---- Unit start-up ----

void XPhysicsWorldForcesInitialization()
{
    RegisterXCollectionItemClass(XCollectionItemClassOf<TWorldSimpleForce>());
}

void XPhysicsWorldForcesFinalization()
{
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TWorldSimpleForce>());
}

} // namespace vx
