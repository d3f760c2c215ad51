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

#include <algorithm>
#include <cstdint>
#include <stdexcept>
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

inline int EntryCount(const TBytes& image)
{
    return IntAt(image, TablePos(image) + 4);
}

// The index of the first entry of that class, or -1.
inline int EntryOf(const TBytes& image, const std::string& className)
{
    for (int i = 0; i < EntryCount(image); ++i)
        if (EntryClass(image, i) == className)
            return i;
    return -1;
}

// The stored bytes of the index-th entry: from its stream to the nearest stream after it, or to the table.
inline TBytes ElementBytes(const TBytes& image, int index)
{
    const size_t from = EntryStreamPos(image, index);
    size_t to = TablePos(image);
    for (int i = 0; i < EntryCount(image); ++i)
        if (EntryStreamPos(image, i) > from)
            to = std::min(to, EntryStreamPos(image, i));
    return TBytes(image.begin() + static_cast<std::ptrdiff_t>(from), image.begin() + static_cast<std::ptrdiff_t>(to));
}

inline TBytes ElementBytes(const TBytes& image, const std::string& className)
{
    return ElementBytes(image, EntryOf(image, className));
}

inline bool Contains(const TBytes& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The image with the bytes from replaced by to, as long, inside the stream of the first entry of className.
inline TBytes Patched(TBytes image, const std::string& className, const std::string& from, const std::string& to)
{
    if (from.size() != to.size())
        throw std::logic_error("a patch keeps the length");
    const int index = EntryOf(image, className);
    const TBytes element = ElementBytes(image, index);
    const auto at = std::search(element.begin(), element.end(), from.begin(), from.end());
    if (at == element.end())
        throw std::logic_error(className + " has no " + from);
    std::copy(to.begin(), to.end(),
              image.begin() + static_cast<std::ptrdiff_t>(EntryStreamPos(image, index)) + (at - element.begin()));
    return image;
}

// The image with one more table entry, after the others; with a stream, which goes just before the table and is
// where the entry points, else pointing at streamPos.
inline TBytes WithEntry(const TBytes& image, const std::string& className, const TBytes& stream, size_t streamPos = 0)
{
    const size_t tablePos = TablePos(image);
    const size_t trailer = image.size() - kWorldTrailerSize;
    const int count = EntryCount(image);
    TBytes out(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(tablePos));
    out.insert(out.end(), stream.begin(), stream.end());
    const size_t newTablePos = out.size();
    out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(tablePos),
               image.begin() + static_cast<std::ptrdiff_t>(trailer));
    TWorldElementRec entry;
    entry.Used = 1;
    entry.ClassName = className;
    entry.StreamPos = static_cast<int32_t>(stream.empty() ? streamPos : tablePos);
    const auto entryBytes = entry.ToBytes();
    out.insert(out.end(), entryBytes.begin(), entryBytes.end());
    out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(trailer), image.end());
    PutIntAt(out, newTablePos + 4, count + 1);
    PutIntAt(out, newTablePos + 8, (count + 1) * kWorldElementRecSize);
    const size_t newTrailer = out.size() - kWorldTrailerSize;
    PutIntAt(out, newTrailer + 4, static_cast<int32_t>(newTablePos));
    PutIntAt(out, newTrailer + 44, static_cast<int32_t>(newTablePos));
    PutIntAt(out, newTrailer + 64, static_cast<int32_t>(out.size()));
    return out;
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

// A class that no library registers, as long as TGLCube.
inline constexpr const char* kUnregisteredCubeClass = "TXXCube";

// The sample world's image as a load gives it.
inline TBytes LoadedSampleImage()
{
    TComponent owner(nullptr);
    auto* viewer = new TGLStageViewer(&owner);
    auto* project = new TProject(&owner, XPlayerNP);
    TVelmarWorld* container = TVelmarWorld::CreateEx(&owner, project, viewer);
    FillSampleWorld(*container);
    LoadImage(*container, ImageOf(*container), kRunNothing);
    TBytes image = ImageOf(*container);
    delete container;
    return image;
}

// The world information's name with a value tag that no value has (31).
inline TBytes WithUnreadableInformation(const TBytes& image)
{
    return Patched(image, "TVelmaraxWorldInfo", "\x09WorldName\x06\x06Sample", "\x09WorldName\x1F\x06Sample");
}

// The sample world as a load gives it, with two parts that cannot be read: the scene holds the cube under a class
// that no library registers, and the world information cannot be read.
inline TBytes SampleWithUnreadableParts()
{
    const TBytes image = Patched(LoadedSampleImage(), "TGLStage", "\x07TGLCube\x0ASampleCube",
                                 std::string("\x07") + kUnregisteredCubeClass + "\x0ASampleCube");
    return WithUnreadableInformation(image);
}

} // namespace vx::test
