#include "script/bindings/Octree_imp.h"

#include "engine/base/Octree.h"
#include "script/bindings/BindingRegistry.h"

#include <memory>

namespace vx {

namespace octree_imp {

// The unit's procedure type of one Integer under its own name.
VX_EVENT_TYPE(TProcInt, void(std::int32_t))

} // namespace octree_imp

namespace {

// The procedure type of three affine vectors, described by hand: the vectors are arrays without type information.
const TTypeInfo* ProcAffineAffineAffineTypeInfo()
{
    if (const TTypeInfo* t = FindTypeInfo("TProcAffineAffineAffine"))
        return t;
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = tkMethod;
    t->Name = "TProcAffineAffineAffine";
    t->MethodKind = mkProcedure;
    for (const char* name : {"v1", "v2", "v3"})
        t->Params.push_back({pfConst, name, "TAffineVector"});
    return RegisterTypeInfo(std::move(t));
}

} // namespace

void RegisterOctree(TBindingUnit& u)
{
    u.RttiType<octree_imp::TProcInt>();
    u.RttiType(ProcAffineAffineAffineTypeInfo());

    using C = TOctree;
    auto& c = u.Class<C>();
    c.Destructor("destructor Destroy; override;");
    c.Method<CallerOwns<&C::GetTrianglesFromNodesIntersectingAABB>>(
        "function GetTrianglesFromNodesIntersectingAABB(const objAABB : TAABB) : TAffineVectorList;");
    c.Method<&C::DisposeTree>("procedure DisposeTree;");
}

void Octree_impInitialization()
{
    RunBindingUnit("Octree_imp", RegisterOctree);
}

void Octree_impFinalization()
{
    FinishBindingUnit("Octree_imp");
}

} // namespace vx
