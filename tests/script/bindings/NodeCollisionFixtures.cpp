#include "NodeCollisionFixtures.h"

#include "engine/effects/GLCollision.h"

namespace vx {

std::string EngineCollisionChecks(TObject* obj1, TObject* obj2)
{
    auto* a = dynamic_cast<TGLBaseSceneObject*>(obj1);
    auto* b = dynamic_cast<TGLBaseSceneObject*>(obj2);
    std::string bits;
    for (auto* check :
         {FastCheckPointVsPoint, FastCheckPointVsSphere, FastCheckPointVsEllipsoid, FastCheckPointVsCube,
          FastCheckSphereVsPoint, FastCheckSphereVsSphere, FastCheckSphereVsEllipsoid, FastCheckSphereVsCube,
          FastCheckEllipsoidVsPoint, FastCheckEllipsoidVsSphere, FastCheckEllipsoidVsEllipsoid,
          FastCheckEllipsoidVsCube, FastCheckCubeVsPoint, FastCheckCubeVsSphere, FastCheckCubeVsEllipsoid,
          FastCheckCubeVsCube, FastCheckCubeVsFace, FastCheckFaceVsCube, FastCheckFaceVsFace})
        bits += check(a, b) ? '1' : '0';
    return bits;
}

} // namespace vx
