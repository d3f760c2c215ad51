/*
 * Keeps at most one flat height map in the engine's physics world and moves it as the position
 * changes. Initialize adds the map and Finalize takes it out, with initialized_ telling whether
 * there is anything to undo. The position outlives the map, so it can be set or read from a stream
 * before the map exists.
 */
#include "physics/XPhysicsWorldHeightMaps.h"

#include "physics/PhysicsUnitSections.h"
#include "physics/XBHeightMaps.h"
#include "rtl/ClassesFiler.h"

namespace vx {

TWorldFloorAtZAxis::~TWorldFloorAtZAxis()
{
    Finalize();
}

void TWorldFloorAtZAxis::Publish(TPublisher& p)
{
    p.Property("Position", &TWorldFloorAtZAxis::Position, &TWorldFloorAtZAxis::SetPosition);
}

void TWorldFloorAtZAxis::Initialize()
{
    if (!engine_)
        return;
    // A second initialisation would leave the first map behind in the world.
    Finalize();
    auto* map = new TFlat_simple_heightmap;
    map->SetSize(100, 100, 1, 1);
    map->Level = position_;
    engine_->Physics()->HeightMaps.Add(map);
    heightMap_ = map;
    initialized_ = true;
}

void TWorldFloorAtZAxis::Finalize()
{
    // Makes repeated calls harmless, such as the one from the destructor after an explicit
    // Finalize.
    if (!initialized_)
        return;
    if (heightMap_ && engine_)
        engine_->Physics()->RemoveHeightMap(heightMap_);
    heightMap_ = nullptr;
    initialized_ = false;
}

void TWorldFloorAtZAxis::SetPosition(float value)
{
    position_ = value;
    // A live map follows at once; without one, the value waits in position_ for Initialize.
    if (heightMap_)
        static_cast<TFlat_simple_heightmap*>(heightMap_)->Level = value;
}

void TWorldFloorAtZAxis::WriteToFiler(TWriter& writer)
{
    TWorldHeightMap::WriteToFiler(writer);
    writer.WriteInteger(1);
    writer.WriteSingle(FrictionDynamic());
    writer.WriteSingle(position_);
}

void TWorldFloorAtZAxis::ReadFromFiler(TReader& reader)
{
    TWorldHeightMap::ReadFromFiler(reader);
    const int32_t version = reader.ReadInteger();
    SetFrictionDynamic(reader.ReadSingle());
    // A version 0 stream ends after the friction, so reading on would take bytes that belong to
    // whatever follows.
    if (version != 0)
        SetPosition(reader.ReadSingle());
}

// ---- Unit start-up ----

void XPhysicsWorldHeightMapsInitialization()
{
    RegisterXCollectionItemClass(XCollectionItemClassOf<TWorldFloorAtZAxis>());
}

void XPhysicsWorldHeightMapsFinalization()
{
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TWorldFloorAtZAxis>());
}

} // namespace vx
