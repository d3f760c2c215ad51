// World images for the world container's tests and the fuzz seeds: a world with a little of everything that the
// image carries (scene objects, world information, a first script, a time event, the cadencer, the camera and
// navigation record), and the readers of an image's fixed fields.
#pragma once

#include "engine/objects/GLObjects.h"
#include "engine/scene/GLCadencer.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/SCScriptEngine.h"
#include "kernel/STEForTimeEventEngine.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/VelmarWorld.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx::test {

using TBytes = std::vector<uint8_t>;

inline int32_t IntAt(const TBytes& bytes, size_t at)
{
    uint32_t u = 0;
    for (size_t i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(bytes.at(at + i)) << (8 * i);
    return static_cast<int32_t>(u);
}

inline void PutIntAt(TBytes& bytes, size_t at, int32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

inline TBytes ImageOf(TVelmarWorld& world)
{
    TMemoryStream* image = world.GetImageStream();
    return TBytes(image->Memory(), image->Memory() + image->Size());
}

inline void LoadImage(TVelmarWorld& world, const TBytes& bytes, int32_t runOption)
{
    TMemoryStream stream;
    if (!bytes.empty())
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    world.LoadFromStream(stream, runOption);
}

// Where the element table starts, by the trailer.
inline size_t TablePos(const TBytes& image)
{
    return static_cast<size_t>(IntAt(image, image.size() - kWorldTrailerSize + 4));
}

// The offset of the index-th table entry.
inline size_t EntryAt(const TBytes& image, int index)
{
    return TablePos(image) + 12 + static_cast<size_t>(index) * kWorldElementRecSize;
}

// The class name of the index-th table entry.
inline std::string EntryClass(const TBytes& image, int index)
{
    const size_t at = EntryAt(image, index);
    return std::string(reinterpret_cast<const char*>(&image.at(at + 2)), image.at(at + 1));
}

inline size_t EntryStreamPos(const TBytes& image, int index)
{
    return static_cast<size_t>(IntAt(image, EntryAt(image, index) + 52));
}

// Where two images first differ, with the element there as text; empty when they are the same.
inline std::string FirstDifference(const TBytes& a, const TBytes& b)
{
    if (a == b)
        return {};
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    std::string report = "first difference at " + std::to_string(at);
    for (const TBytes* image : {&a, &b}) {
        if (image->size() < kWorldHeaderSize + kWorldTrailerSize)
            continue;
        const size_t tablePos = TablePos(*image);
        const int32_t count = IntAt(*image, tablePos + 4);
        for (int32_t i = 0; i < count; ++i) {
            const size_t from = EntryStreamPos(*image, i);
            const size_t to = i + 1 < count ? EntryStreamPos(*image, i + 1) : tablePos;
            if (at < from || at >= to)
                continue;
            TMemoryStream in;
            in.WriteBuffer(image->data() + from, static_cast<int64_t>(to - from));
            in.SetPosition(0);
            TStringStream text;
            try {
                ObjectBinaryToText(in, text);
            } catch (const std::exception& e) {
                text.WriteString(e.what());
            }
            report += "\n" + EntryClass(*image, i) + ":\n" + text.DataString();
        }
    }
    return report;
}

// A world with a cube, its information named, a first script, one time event, the cadencer on and free movement.
inline void FillSampleWorld(TVelmarWorld& container)
{
    TWorld* world = container.World();
    auto* cube = new TGLCube(world->Scene());
    cube->SetName("SampleCube");
    world->Scene()->Objects()->AddChild(cube);
    cube->Position()->SetPoint(1, 2, 3);
    world->Information()->WorldName = "Sample";
    container.ScriptEngine()->FirstScript = "begin end.";
    auto* event = new TTETimeEngineStart(container.TimeEventsEngine()->TimeEvents());
    event->Engine = container.TimeEventsEngine();
    event->StartTime = 1.5;
    world->Cadencer()->SetEnabled(true);
    world->SetWorldNavigationType(WNTFreeMove);
}

} // namespace vx::test
