/*
 * Exposes the ribbon trail to scripts, with its vertex limit and mark style. The engine overloads
 * CreateMark three ways, so each form has a wrapper with its own name, and all of them are
 * registered under the one script name, told apart by their parameter lists.
 */
#include "script/bindings/GLTrail_imp.h"

#include "engine/effects/GLTrail.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// Marks a trail from two points and passes on the engine's Boolean answer; this is the only form
// of CreateMark that scripts see as a function.
bool CreateMarkPairOf(TKrellSelf<TGLTrail> self, TAffineVector p1, TAffineVector p2, double CurrentTime)
{
    return self->CreateMark(p1, p2, CurrentTime);
}

// The parameters keep the order of the Pascal declaration, position, direction, up, width, time,
// because arguments are matched to it by place. Position, direction and up share one type, so a
// swap would still compile.
void CreateMarkFrameOf(TKrellSelf<TGLTrail> self, TAffineVector APos, TAffineVector ADir, TAffineVector AUp,
                       float AWidth, double ACurrentTime)
{
    self->CreateMark(APos, ADir, AUp, AWidth, ACurrentTime);
}

// The engine reads the object's place and axes without looking.
void CreateMarkObjectOf(TKrellSelf<TGLTrail> self, TGLBaseSceneObject* obj, float width, double CurrentTime)
{
    self->CreateMark(&Referenced(obj), width, CurrentTime);
}

} // namespace

void RegisterGLTrail(TBindingUnit& u)
{
    u.IntConstant("cMaxVerts", cMaxVerts);
    u.RttiType<TMarkStyle>();
    {
        using C = TGLTrail;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&CreateMarkPairOf>("function CreateMark(p1,p2: TVector3f;CurrentTime : Double):boolean; overload;");
        c.Method<&CreateMarkFrameOf>(
            "procedure CreateMark(APos,ADir,AUp: TVector3f; AWidth: single;ACurrentTime : Double); overload;");
        c.Method<&CreateMarkObjectOf>(
            "procedure CreateMark(obj: TGlBaseSceneObject; width: single;CurrentTime : Double); overload;");
        c.Method<&C::ClearMarks>("procedure ClearMarks;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
    }
}

void GLTrail_impInitialization()
{
    RunBindingUnit("GLTrail_imp", RegisterGLTrail);
}

void GLTrail_impFinalization()
{
    FinishBindingUnit("GLTrail_imp");
}

} // namespace vx
