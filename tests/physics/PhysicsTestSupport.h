// Small worlds for the physics tests: unit boxes of 14 sample points (corners and face centres) and a flat floor.
#pragma once

#include "physics/XBHeightMaps.h"
#include "physics/XBPhysics.h"
#include "physics/XBPhysicsObjects.h"

#include <cmath>

namespace vx::physicstest {

// The 14 sample points of a box of edge size, in the order the engine samples a box: the corners, then the face
// centres.
inline void AddBoxPoints(TPhysicsObject* body, float size)
{
    const float x = size / 2, y = size / 2, z = size / 2;
    const TAffineVector points[14] = {{x, y, z},  {-x, y, z},  {-x, -y, z},  {x, -y, z}, {x, -y, -z},
                                      {x, y, -z}, {-x, y, -z}, {-x, -y, -z}, {0, 0, -z}, {0, y, 0},
                                      {0, 0, z},  {0, -y, 0},  {-x, 0, 0},   {x, 0, 0}};
    for (const TAffineVector& p : points)
        body->Points()->Add(p);
}

// A point-cloud box of mass 1 at position, appended to the world's bodies.
template <class T = TPhiObjectMultyPoints>
T* AddBox(TPhysics& world, const TAffineVector& position, float size = 1, float mass = 1)
{
    auto* body = new T(&world);
    AddBoxPoints(body, size);
    body->Position = position;
    const float inertia = mass * size * size / 6;
    body->SetupShape({inertia, inertia, inertia}, mass);
    world.Bodies.Add(body);
    return body;
}

inline TFlat_simple_heightmap* AddFloor(TPhysics& world, float level = 0)
{
    auto* floor = new TFlat_simple_heightmap;
    floor->SetSize(100, 100, 1, 1);
    floor->Level = level;
    world.HeightMaps.Add(floor);
    return floor;
}

inline bool Finite(const TAffineVector& v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

inline bool IsZero(const TAffineVector& v)
{
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

} // namespace vx::physicstest

namespace vx::physicstest {

// A world that frees its bodies and height maps, which the world itself does not own.
struct TTestWorld {
    TPhysics physics;
    ~TTestWorld()
    {
        while (physics.Bodies.Count() > 0)
            physics.RemoveBody(physics.Bodies[0]);
        while (physics.HeightMaps.Count() > 0)
            physics.RemoveHeightMap(physics.HeightMaps[0]);
    }
};

} // namespace vx::physicstest
