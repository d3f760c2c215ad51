/*
 * Declares to the script engine a few methods of one actor class and one free-form class, through
 * a registrar that start-up hands to the binding registry.
 */
#include "script/bindings/SGLVectorFileObjects_imp.h"

#include "kernel/SGLVectorFileObjects.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterSGLVectorFileObjects(TBindingUnit& u)
{
    {
        using C = TGLXActor;
        auto& c = u.Class<C>();
        c.Method<&C::FindPlayAnimation>("function FindPlayAnimation:string;");
        // Both classes bind their own UpDateMesh, so each pointer names its own class.
        c.Method<&C::UpDateMesh>("procedure UpDateMesh;");
    }
    u.Class<TGLXFreeForm>().Method<&TGLXFreeForm::UpDateMesh>("procedure UpDateMesh;");
}

void SGLVectorFileObjects_impInitialization()
{
    RunBindingUnit("SGLVectorFileObjects_imp", RegisterSGLVectorFileObjects);
}

void SGLVectorFileObjects_impFinalization()
{
    FinishBindingUnit("SGLVectorFileObjects_imp");
}

} // namespace vx
