// What component streams store of the renderer and the managers: defaults, conditional storing and the
// renderer's object style.
#include "engine/effects/GLLinePFX.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/effects/RecordingManager.h"
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Stored and not at its default: what a stream writes.
bool Written(TObject* obj, const char* name)
{
    // A name that is not published gives a null property. The expectation then fails the test and
    // the guarded return answers false, so a misspelt name cannot pass unnoticed under
    // EXPECT_FALSE.
    const TPropInfo* prop = GetPropInfo(obj, name);
    EXPECT_NE(prop, nullptr) << name;
    return prop != nullptr && IsStoredProp(obj, prop) && !IsDefaultPropValue(obj, prop);
}

// The same six names are asked before and after one assignment to each. Written needs both the
// stored condition and a value off the default, so the first pass pins the defaults and the second
// shows that no stored condition holds a changed value back.
TEST(ParticlePublished, TheRendererWritesOnlyWhatDiffersFromItsDefaults)
{
    TGLParticleFXRenderer renderer(nullptr);
    EXPECT_TRUE(renderer.ObjectStyle().Contains(osDirectDraw));
    EXPECT_TRUE(renderer.ObjectStyle().Contains(osNoVisibilityCulling));
    for (const char* name : {"ZWrite", "ZTest", "ZCull", "ZSortAccuracy", "ZMaxDistance", "BlendingMode"})
        EXPECT_FALSE(Written(&renderer, name)) << name;
    renderer.SetZWrite(true);
    renderer.SetZTest(false);
    renderer.SetZCull(false);
    renderer.SetZSortAccuracy(saLow);
    renderer.SetZMaxDistance(5);
    renderer.SetBlendingMode(bmTransparency);
    for (const char* name : {"ZWrite", "ZTest", "ZCull", "ZSortAccuracy", "ZMaxDistance", "BlendingMode"})
        EXPECT_TRUE(Written(&renderer, name)) << name;
}

TEST(ParticlePublished, ManagerDefaults)
{
    TGLLinePFXManager line(nullptr);
    EXPECT_FALSE(Written(&line, "DefaultLength"));
    line.SetDefaultLength(2);
    EXPECT_TRUE(Written(&line, "DefaultLength"));
    EXPECT_FALSE(Written(&line, "BlendingMode"));
    TGLPolygonPFXManager polygon(nullptr);
    EXPECT_FALSE(Written(&polygon, "NbSides"));
    polygon.SetNbSides(8);
    EXPECT_TRUE(Written(&polygon, "NbSides"));
    // These names are only looked up: the test pins that they are published and says nothing about
    // their defaults.
    for (const char* name :
         {"Renderer", "Cadencer", "Acceleration", "Friction", "ParticleSize", "ColorInner", "ColorOuter", "LifeColors"})
        EXPECT_NE(GetPropInfo(&polygon, name), nullptr) << name;
    test::TRecordingManager base(nullptr);
    EXPECT_EQ(GetPropInfo(&base, "BlendingMode"), nullptr) << "published from the life-coloured managers on";
}

TEST(ParticlePublished, ADesignTimeRendererDrawsNothing)
{
    std::vector<std::string> log;
    test::TRecordingManager manager(nullptr, &log);
    TGLParticleFXRenderer renderer(nullptr);
    manager.SetRenderer(&renderer);
    manager.Add(0, 0, -5);
    // The manager is registered and holds a particle, so the empty log and the count of 0 come
    // from this flag. Not even Initialize may reach a manager at design time.
    renderer.SetDesigning(true);
    TRenderContextInfo rci;
    rci.rcci.nearClippingDistance = 1;
    rci.rcci.farClippingDistance = 100;
    renderer.BuildList(rci); // no OpenGL call is made either: there is no context
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(renderer.LastParticleCount(), 0);
}

} // namespace
} // namespace vx
