// libFuzzer target of the 3DS chunk tree and database: each input is loaded into a TFile3DS, and every count and
// every item of its material, object and keyframe lists is read. Errors the reader raises are expected; crashes,
// hangs and sanitizer reports are not.
#include "engine/formats/File3DS.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx::fuzz {
void File3DSStart(std::string_view variant);
int File3DSInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::File3DSStart(std::string_view) {}

int vx::fuzz::File3DSInput(const uint8_t* data, size_t size)
{
    vx::TMemoryStream stream;
    vx::fuzz::FillStream(stream, data, size);
    vx::TFile3DS file;
    auto each = [](int count, auto read) {
        for (int i = 0; i < count; ++i) {
            try {
                read(i);
            } catch (const vx::Exception&) {
            }
        }
    };
    try {
        file.LoadFromStream3DS(&stream);
    } catch (const vx::Exception&) {
        return 0;
    }
    vx::TMaterialList& materials = file.Materials();
    vx::TObjectList& objects = file.Objects();
    vx::TKeyFramer& keys = file.KeyFramer();
    try {
        each(materials.Count(), [&](int i) { materials.Material(i); });
        each(objects.MeshCount(), [&](int i) { objects.Mesh(i); });
        each(objects.OmniLightCount(), [&](int i) { objects.OmniLight(i); });
        each(objects.SpotLightCount(), [&](int i) { objects.SpotLight(i); });
        each(objects.CameraCount(), [&](int i) { objects.Camera(i); });
        each(1, [&](int) { keys.Settings(); });
        each(keys.MeshMotionCount(), [&](int i) { keys.MeshMotion(i); });
        each(keys.OmniLightMotionCount(), [&](int i) { keys.OmniLightMotion(i); });
        each(keys.SpotLightMotionCount(), [&](int i) { keys.SpotLightMotion(i); });
        each(keys.CameraMotionCount(), [&](int i) { keys.CameraMotion(i); });
    } catch (const vx::Exception&) {
    }
    return 0;
}
