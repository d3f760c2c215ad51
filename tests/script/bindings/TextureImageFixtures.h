// A texture holding a dynamic image for the bindings' scripts, kept apart from the script headers (the texture
// unit's names meet the compiler's).
#pragma once

#include "support/GLFixture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

class TObject;

// The picture of the last frame that a scene buffer (a TGLStageBuffer) rendered, top row first.
test::TRGBAImage SnapshotOfBuffer(TObject* buffer);

// An 8 × 8 RGBA dynamic image without pixel buffer, in a texture of its own; needs a current context.
class TDynamicImageFixture {
public:
    TDynamicImageFixture();
    ~TDynamicImageFixture();
    TDynamicImageFixture(const TDynamicImageFixture&) = delete;
    TDynamicImageFixture& operator=(const TDynamicImageFixture&) = delete;

    TObject* Image() const;
    void BeginUpdate();
    void EndUpdate();
    // Every byte of the open update's buffer.
    void Fill(uint8_t value);
    // The red byte of each texel of level 0, row 0 first.
    std::vector<uint8_t> ReadRed() const;

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

// Two noise texture images of the default settings, one for a script to change and one for the test.
class TNoiseFixture {
public:
    TNoiseFixture();
    ~TNoiseFixture();
    TNoiseFixture(const TNoiseFixture&) = delete;
    TNoiseFixture& operator=(const TNoiseFixture&) = delete;

    TObject* ScriptNoise() const;
    // The red bytes of each image's picture.
    std::vector<uint8_t> ScriptPicture() const;
    std::vector<uint8_t> OwnPicture() const;
    // The test's own image takes these leading entries of its permutation table.
    void SetOwnPermutation(const std::vector<uint8_t>& leading);

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

} // namespace vx
