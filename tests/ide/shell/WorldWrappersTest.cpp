// The inspector's stand-ins for a world's rendering options and for a world that is only stored: their published
// properties, live reads, writes through the buffer's setters and the stored size in kilobytes.
#include "ide/shell/UnitIDEEngineForWappers.h"

#include "kernel/SFilesLibrary.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarProject.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Fits the buffer's notify events and counts the calls, whoever the sender is. MakeMethod binds
// the address of the instance, and these counters are destroyed before the viewers of the test, so
// each event is set back to an empty TNotifyEvent once the counts are checked.
struct TChangeCount : public TObject {
    int Count = 0;
    void Changed(TObject*) { ++Count; }
};

TEST(WorldOptionsWapper, PublishesTheThirteenOptionsInOrderWithoutDefaults)
{
    // Collected in the order the property list gives, so the one comparison below fails on a
    // missing, added or moved option alike.
    std::vector<std::string> names;
    for (const TPropInfo* prop : GetPropList(TWorldOptionsWapper::StaticClass())) {
        names.push_back(prop->Name);
        EXPECT_FALSE(prop->Default.has_value()) << prop->Name;
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"VSync", "FogEnvironment", "BackgroundColor", "AmbientColor", "ContextOptions",
                                        "AccumBufferBits", "DepthTest", "FaceCulling", "FogEnable", "Lighting",
                                        "AntiAliasing", "DepthPrecision", "ShadeModel"}));
    const TPropInfo* size = GetPropInfo(TNotLoadWorldWapper::StaticClass(), "SizeInMemory");
    ASSERT_NE(size, nullptr);
    EXPECT_FALSE(size->HasSetter);
}

TEST(WorldOptionsWapper, ReadsTheViewerLiveAndWritesThroughTheBuffersSetters)
{
    // The viewers are declared before the options and so outlive them; the opposite case, a viewer
    // that goes first, has its own test below.
    TGLStageViewer first(nullptr), second(nullptr);
    first.Buffer()->SetBackgroundColor(clRed);
    second.Buffer()->SetBackgroundColor(clBlue);
    second.Buffer()->SetShadeModel(smFlat);
    TWorldOptionsWapper options;
    options.SetSceneViewer(&first);
    EXPECT_EQ(GetOrdProp(&options, "BackgroundColor"), clRed);
    first.Buffer()->SetBackgroundColor(clLime);
    EXPECT_EQ(GetOrdProp(&options, "BackgroundColor"), clLime) << "read live, not copied";
    // Compares pointers: the options hand out the buffer's own fog object, so edits made through
    // the property land in the viewer.
    EXPECT_EQ(GetObjectProp(&options, "FogEnvironment"), first.Buffer()->FogEnvironment());

    // A structural change reaches the buffer's listeners as when set on the buffer itself (the viewer makes a new
    // context on it); an equal value changes nothing.
    TChangeCount structural;
    first.Buffer()->OnStructuralChange = MakeMethod<&TChangeCount::Changed>(&structural);
    SetEnumProp(&options, "AntiAliasing", "aa4x");
    EXPECT_EQ(first.Buffer()->AntiAliasing(), aa4x);
    EXPECT_EQ(structural.Count, 1);
    // Setting aa4x again must leave the count at 1.
    SetEnumProp(&options, "AntiAliasing", "aa4x");
    EXPECT_EQ(structural.Count, 1);
    SetOrdProp(&options, "DepthTest", 0);
    SetOrdProp(&options, "AccumBufferBits", 16);
    EXPECT_FALSE(first.Buffer()->DepthTest());
    EXPECT_EQ(first.Buffer()->AccumBufferBits(), 16);
    first.Buffer()->OnStructuralChange = TNotifyEvent();

    // VSync is the viewer's stored value alone: the buffer hears nothing.
    TChangeCount changes;
    first.Buffer()->OnChange = MakeMethod<&TChangeCount::Changed>(&changes);
    SetEnumProp(&options, "VSync", "vsmSync");
    EXPECT_EQ(first.VSync(), vsmSync);
    EXPECT_EQ(changes.Count, 0);
    first.Buffer()->OnChange = TNotifyEvent();

    // Pointed at another world's viewer, the options are that viewer's.
    options.SetSceneViewer(&second);
    EXPECT_EQ(GetOrdProp(&options, "BackgroundColor"), clBlue);
    EXPECT_EQ(GetEnumProp(&options, "ShadeModel"), "smFlat");
    // The vsmSync written above went into the first viewer. The second still shows vsmNoSync,
    // which proves that the options hold no value themselves.
    EXPECT_EQ(GetEnumProp(&options, "VSync"), "vsmNoSync");
}

TEST(WorldOptionsWapper, AFreedViewerLeavesTheOptionsWithoutOne)
{
    TWorldOptionsWapper options;
    {
        // The inner scope destroys the viewer while the options still point at it. After that a
        // write has to pass without effect and an object property has to read as null.
        TGLStageViewer viewer(nullptr);
        options.SetSceneViewer(&viewer);
    }
    EXPECT_EQ(options.SceneViewer(), nullptr);
    SetOrdProp(&options, "BackgroundColor", clRed);
    EXPECT_EQ(GetObjectProp(&options, "AmbientColor"), nullptr);
}

TEST(NotLoadWorldWapper, TheStoredSizeIsInKilobytesRoundedHalvesToEven)
{
    TComponent owner(nullptr);
    TVelmarProject* project = TVelmarProject::CreateEx(&owner, XVelmarax, nullptr);
    TFilesLibrary* worlds = project->WorldLibrary();
    ASSERT_NE(worlds, nullptr);
    // The library may already hold files, so the three new ones are addressed from this count on,
    // as first to first + 2.
    const int32_t first = worlds->Files()->Count();
    // Divided by 1024 these give about 1.499, 1.501 and exactly 2.5. The last tells the rounding
    // rules apart: halves to even gives 2, halves up would give 3.
    for (int32_t bytes : {1535, 1537, 2560}) {
        TMemoryStream data;
        data.SetSize(bytes);
        data.SetPosition(0);
        worlds->Files()->Add()->LoadFromStream(data);
    }
    TNotLoadWorldWapper world;
    world.SetProject(project);
    const char* expected[] = {"1 KBytes", "2 KBytes", "2 KBytes"};
    for (int i = 0; i < 3; ++i) {
        world.SetWorldNumber(first + i);
        EXPECT_EQ(GetStrProp(&world, "SizeInMemory"), expected[i]) << i;
    }
    // One past the last file, then below the first: an index outside the library gives an empty
    // text, not an error.
    world.SetWorldNumber(first + 3);
    EXPECT_EQ(world.SizeInMemory(), "");
    world.SetWorldNumber(-1);
    EXPECT_EQ(world.SizeInMemory(), "");
    // Deleted ahead of its owner, while the wrapper still refers to it; the wrapper must drop the
    // reference and not read a destroyed library.
    delete project;
    EXPECT_EQ(world.Project(), nullptr);
    EXPECT_EQ(world.SizeInMemory(), "");
}

} // namespace
} // namespace vx
