/*
 * Pairs the Pascal declarations of a line particle class and its manager class with the C++ code
 * that runs when a script uses them. Free functions carry the calls that need a plain field, a
 * converted pointer or a check first, while constructors and destructors are bound by type.
 * RunBindingUnit gets the registering function at start-up, under the same unit name that
 * FinishBindingUnit gets at the end.
 */
#include "script/bindings/GLLinePFX_imp.h"

#include "engine/effects/GLLinePFX.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

using P = TGLLineParticle;
using M = TGLLinePFXManager;

void ReadFromFilerOf(TKrellSelf<P> self, TVirtualReader* reader)
{
    self->ReadFromFiler(&Referenced(reader));
}

void WriteToFilerOf(TKrellSelf<P> self, TVirtualWriter* writer)
{
    self->WriteToFiler(&Referenced(writer));
}

TAffineVector DirectionOf(TKrellSelf<P> self)
{
    return self->Direction;
}

void SetDirectionOf(TKrellSelf<P> self, const TAffineVector& Val)
{
    // The vector is stored as given: nothing here normalises it or refuses a zero one.
    self->Direction = Val;
}

float LengthOf(TKrellSelf<P> self)
{
    return self->Length;
}

void SetLengthOf(TKrellSelf<P> self, float Val)
{
    self->Length = Val;
}

// The most particles a manager's list holds: as many as the particle array type holds.
constexpr int32_t cMaxParticles = 134217727 + 1;

TGLParticle* CreateParticleOf(TKrellSelf<M> self)
{
    // The count is tested before the engine makes anything, so a refused call leaves the list as
    // it was. With 134217727 particles one more is let in; with 134217728 the call throws.
    if (self->Particles()->ItemCount() >= cMaxParticles)
        throw ERangeError();
    return self->CreateParticle();
}

// The class of the particles the manager class makes, asked of the class.
TClass ParticlesClassOf(TKrellCreation)
{
    // The argument is ignored, so the answer does not depend on the class asked.
    return TGLLineParticle::StaticClass();
}

} // namespace

void RegisterGLLinePFX(TBindingUnit& u)
{
    {
        auto& c = u.Class<P>();
        c.Method<&ReadFromFilerOf>("procedure ReadFromFiler(reader : TVirtualReader); override;");
        c.Method<&WriteToFilerOf>("procedure WriteToFiler(writer : TVirtualWriter); override;");
        c.Property<&DirectionOf, &SetDirectionOf>("Direction", "TAffineVector");
        c.Property<&LengthOf, &SetLengthOf>("Length", "Single");
    }
    {
        auto& c = u.Class<M>();
        c.Constructor<TComponent*>("constructor Create(aOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&CreateParticleOf>("function CreateParticle : TGLParticle; override;");
        c.Method<&ParticlesClassOf>("class function ParticlesClass : TGLParticleClass; override;");
    }
}

void GLLinePFX_impInitialization()
{
    RunBindingUnit("GLLinePFX_imp", RegisterGLLinePFX);
}

void GLLinePFX_impFinalization()
{
    FinishBindingUnit("GLLinePFX_imp");
}

} // namespace vx
