/*
 * Makes water planes and sky boxes and hands them out as plain TObject pointers, then casts such a
 * pointer back to read a water plane's state.
 */
#include "ProxyGeometryFixtures.h"

#include "engine/objects/GLWaterPlane.h"
#include "engine/terrain/GLSkyBox.h"

namespace vx {

std::unique_ptr<TObject> NewWaterPlane()
{
    return std::make_unique<TGLWaterPlane>(nullptr);
}

std::vector<size_t> KickedWaterCells(const TObject* water)
{
    // The reference cast throws std::bad_cast when the object is no water plane.
    const std::vector<float>& v = dynamic_cast<const TGLWaterPlane&>(*water).Velocities();
    std::vector<size_t> kicked;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0)
            kicked.push_back(i);
    return kicked;
}

float WaterRainForce(const TObject* water)
{
    return dynamic_cast<const TGLWaterPlane&>(*water).RainForce();
}

std::unique_ptr<TObject> NewSkyBox()
{
    return std::make_unique<TGLSkyBox>(nullptr);
}

} // namespace vx
